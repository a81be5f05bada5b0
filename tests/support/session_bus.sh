#!/bin/sh
# Runs a command on a private session bus of the given configuration, with the bus's socket
# under TMPDIR: dbus-daemon takes the socket's folder only from its configuration, which cannot
# read the environment, so the configuration's "unix:tmpdir=/tmp" is rewritten into a copy.
# Usage: session_bus.sh CONFIG COMMAND [ARGUMENT...]
set -eu
config=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
sed "s|unix:tmpdir=/tmp|unix:tmpdir=${TMPDIR:-/tmp}|" "$config" >"$dir/bus.conf"
status=0
dbus-run-session --config-file="$dir/bus.conf" -- "$@" || status=$?
exit "$status"
