#!/bin/sh
# Runs a test binary as an unprivileged user when started as root (CI runs as root, and root
# reads everything, so permission-denied cases need another user); as itself otherwise.
bin=$1
shift
if [ "$(id -u)" = 0 ]; then
  exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp "$bin" "$@"
fi
exec "$bin" "$@"
