#!/bin/sh
# Runs a Windows program under wine for a test: wine-run.sh PROGRAM [ARGS...]
# Its output goes through a file and is printed once it exits, so that the
# test ends with the program even when a process wine started for it (its
# server, its services) keeps the descriptors it inherited open.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
out=$(mktemp) || exit 1
"$wine" "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
