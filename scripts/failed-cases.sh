#!/usr/bin/env bash
# After a failed test run, repeats the lines in which the failed tests named their failed cases.
# An end-to-end journey or the page's test suite holds many cases in one test, and the end of the
# log is all that a CI summary may keep. Usage: failed-cases.sh BUILD_DIR
set -u
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
echo "Failed cases, as their tests reported them:"
awk '
  /^[0-9]+\/[0-9]+ Test: / { test = $3; detail = 0; next }
  detail { print "    " $0; detail = 0 }
  /^ ?FAIL / { print test ": " $0; detail = 1 }
' "$log" | tail -n 40
