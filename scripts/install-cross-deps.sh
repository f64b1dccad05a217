#!/bin/sh
# Installs what the cross builds and their emulated tests need on the
# machine itself, if missing: the Debian cross compilers for arm64 and
# armhf and the user-mode emulators. The emulated Pd and its libraries are
# not installed; scripts/fetch-pd-root.sh unpacks them under the build tree.
# Uses sudo when not run as root.
exec "$(dirname "$0")/install-deps.sh" g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
