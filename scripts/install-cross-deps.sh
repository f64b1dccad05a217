#!/bin/sh
# Installs what the cross builds and their emulated tests need on the
# machine itself, if missing: the Debian cross compilers for arm64 and
# armhf and the user-mode emulators. The emulated Pd and its libraries are
# not installed; scripts/fetch-pd-root.sh unpacks them under the build tree.
# Uses sudo when not run as root.
set -e
PACKAGES="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static"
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
APT="apt-get -o DPkg::Lock::Timeout=900"
if ! $SUDO $APT install -y --no-install-recommends $missing; then
    $SUDO $APT update
    $SUDO $APT install -y --no-install-recommends $missing
fi
