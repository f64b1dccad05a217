#!/bin/sh
# Installs the Debian packages the build and the tests need, if missing, or
# the packages named as arguments instead. Uses sudo when not run as root.
# Downloads nothing else.
set -e
PACKAGES="puredata-core puredata-dev cmake make g++ googletest libgtest-dev libbenchmark-dev libfast-float-dev python3 puredata-gui xvfb"
[ $# -gt 0 ] && PACKAGES="$*"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing missing Debian packages:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt or dpkg run to finish instead of failing on its lock.
APT="apt-get -o DPkg::Lock::Timeout=900"
if ! $SUDO $APT install -y --no-install-recommends $missing; then
    $SUDO $APT update
    $SUDO $APT install -y --no-install-recommends $missing
fi
