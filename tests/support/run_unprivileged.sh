#!/bin/sh
# Runs a test binary as an unprivileged user when started as root (CI runs as root, and root
# reads everything, so permission-denied cases need another user); as itself otherwise. That user
# may be unable to reach the build folder (a clone in root's own 0700 home), so it runs a copy
# from a fresh folder made under TMPDIR, which also holds the home it is given as HOME and TMPDIR.
set -eu
bin=$1
shift
if [ "$(id -u)" != 0 ]; then
  exec "$bin" "$@"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
copy="$dir/$(basename "$bin")"
cp "$bin" "$copy"
mkdir "$dir/home"
chown 65534:65534 "$dir/home"
chmod 755 "$dir" "$copy"
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$dir/home" TMPDIR="$dir/home" "$copy" "$@" || status=$?
exit "$status"
