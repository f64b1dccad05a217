#!/bin/sh
# The private wine prefix of the Windows tests.
#
#   scripts/wine-prefix.sh PREFIX          make it ready, start its server
#   scripts/wine-prefix.sh --stop PREFIX   end its server and every process in it
#
# A new prefix is set up once with wineboot, and Pd's start-up mark in the
# registry is cleared each time, in case an earlier Pd was killed while
# starting. Then the prefix's wine server and services are started for the
# tests, detached from this terminal, and kept running (for at most a minute
# after the last program ends): each test's wine then starts in a fraction
# of a second. WINEDLLOVERRIDES keeps wine from offering to install Mono
# and Gecko, which would need a display, and from writing menu entries into
# the home folder.
set -e
stop=no
if [ "$1" = --stop ]; then stop=yes; shift; fi
[ $# -eq 1 ] || { echo "usage: $0 [--stop] PREFIX" >&2; exit 2; }
mkdir -p "$1"
WINEPREFIX=$(cd "$1" && pwd)
WINEARCH=win64
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ $stop = yes ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    exit 0
fi
ready="$WINEPREFIX/loomwork-ready"
log="$WINEPREFIX/wineboot.log"
if [ ! -f "$ready" ]; then
    "$wine" wineboot --init >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    "$wineserver" -w
    : >"$ready"
fi
"$wine" reg add 'HKCU\Software\Pure-Data' /v loading /t REG_SZ /d no /f >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
"$wineserver" -w
"$wineserver" -p60 </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
