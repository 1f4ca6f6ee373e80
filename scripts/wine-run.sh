#!/bin/sh
# Runs one Windows program under Wine for ctest (the cross-build's emulator), inside the private
# prefix scripts/test-windows.sh prepares. Wine's helper processes inherit the output of the
# program that starts them and outlive it, so Wine never gets the caller's pipe: the output goes
# to a file first and is passed on once the program has ended.
set -u
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: no WINEPREFIX; run the Windows tests through scripts/test-windows.sh" >&2
  exit 2
fi
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 2
/usr/lib/wine/wine64 "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  # Wine itself, or a program that died before its first line: the status is all there is.
  echo "wine-run.sh: $(basename "$1") ended with status $status and wrote nothing" >&2
fi
rm -f "$out"
exit "$status"
