#!/bin/sh
# Runs a command with a fresh, unlocked gnome-keyring on the current D-Bus session bus (start it
# under `dbus-run-session`), in a throw-away HOME so no real keyring is ever touched.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
# A blank line on stdin creates and unlocks the login keyring (with no input at all the daemon
# creates none and would prompt, with no display to show the prompt).
eval "$(echo '' | gnome-keyring-daemon --unlock --components=secrets)"
export ZEPHLANE_TEST_KEYRING=1
"$@"
