#!/bin/sh
# Runs a command that tests the build folder BUILD (ctest, or a check
# target of cmake --build) with the build's test host up, and fails as the
# command fails. Usage:
#
#   scripts/test-host.sh BUILD COMMAND [ARGS...]
#
# The host is the build's LOOMWORK_TEST_HOST (cmake/TestHost.cmake). Only
# wine needs anything around the command: the build's private wine prefix
# is made ready and its server started before (scripts/wine-prefix.sh), and
# the server and every process in the prefix ended after. Any other host
# runs the command as it is.
[ $# -ge 2 ] || { echo "usage: $0 BUILD COMMAND [ARGS...]" >&2; exit 2; }
build=$1
shift
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "test-host: $build is not a configured build folder" >&2; exit 2; }
host=$(sed -n 's/^LOOMWORK_TEST_HOST:[A-Z]*=//p' "$cache")
if [ "$host" != wine ]; then
    exec "$@"
fi
prefix=$(sed -n 's/^LOOMWORK_WINEPREFIX:[A-Z]*=//p' "$cache")
here=$(dirname "$0")
"$here/wine-prefix.sh" "$prefix" || exit 1
"$@"
status=$?
"$here/wine-prefix.sh" --stop "$prefix"
exit $status
