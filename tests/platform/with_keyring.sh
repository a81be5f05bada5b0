#!/bin/sh
# Runs a command with a fresh, unlocked gnome-keyring on the current D-Bus session bus (start it
# under `dbus-run-session`), in a throw-away HOME so no real keyring is ever touched.
#   with_keyring.sh [--prompter PROGRAM ANSWER] COMMAND [ARGUMENT...]
# With --prompter, PROGRAM (the stand-in prompter) serves the keyring's unlock prompts and answers
# them as ANSWER says ("unlock" or "decline"); the command finds ANSWER in
# ZEPHLANE_TEST_PROMPTER_ANSWER, and in ZEPHLANE_TEST_PROMPTS a file with a line for each prompt
# shown.
set -eu
home=$(mktemp -d)
prompter_pid=
trap 'if [ -n "$prompter_pid" ]; then kill "$prompter_pid" 2>/dev/null || true; fi; rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"

# Waits up to 10 s for a command to succeed; WHAT names it when it never does.
wait_for() {
  what=$1
  shift
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      echo "with_keyring.sh: $what" >&2
      exit 1
    fi
    sleep 0.05
  done
}

secret_service_named() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

if [ "${1:-}" = --prompter ]; then
  : >"$home/prompts"
  "$2" "$3" "$home/prompts" >"$home/prompter" &
  prompter_pid=$!
  export ZEPHLANE_TEST_PROMPTER_ANSWER="$3" ZEPHLANE_TEST_PROMPTS="$home/prompts"
  shift 3
  # The daemon asks the prompter by its bus name, which the prompter prints once it serves.
  wait_for "the prompter never started" test -s "$home/prompter"
  GNOME_KEYRING_TEST_PROMPTER=$(cat "$home/prompter")
  export GNOME_KEYRING_TEST_PROMPTER
fi
# A blank line on stdin creates and unlocks the login keyring (with no input at all the daemon
# creates none and would prompt, with no display to show the prompt).
eval "$(echo '' | gnome-keyring-daemon --unlock --components=secrets)"
# The daemon takes its bus name after it has answered; a call before that would start another
# one on demand, with a keyring it cannot unlock.
wait_for "the keyring never took its bus name" secret_service_named
export ZEPHLANE_TEST_KEYRING=1
"$@"
