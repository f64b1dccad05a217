#!/bin/sh
# The private wine prefix of the Windows tests.
#
#   scripts/wine-prefix.sh PREFIX          make it ready for headless runs
#   scripts/wine-prefix.sh --wait PREFIX   wait until its wine server is gone
#
# A new prefix is set up once with wineboot; the script returns only when
# the wine server has finished with it, so that the tests that follow never
# meet a half-made prefix. WINEDLLOVERRIDES keeps wine from offering to
# install Mono and Gecko, which would need a display. Pd's start-up mark is
# cleared each time, in case an earlier Pd was killed while starting.
set -e
wait_only=no
if [ "$1" = --wait ]; then wait_only=yes; shift; fi
[ $# -eq 1 ] || { echo "usage: $0 [--wait] PREFIX" >&2; exit 2; }
mkdir -p "$1"
WINEPREFIX=$(cd "$1" && pwd)
WINEARCH=win64
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ $wait_only = yes ]; then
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
