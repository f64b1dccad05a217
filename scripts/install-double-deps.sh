#!/bin/sh
# Installs what building the double-precision Pd for the tests needs, if
# missing: dpkg-source for apt-get source, the C compiler and the autotools
# for Debian's Pd source. Uses sudo when not run as root.
exec "$(dirname "$0")/install-deps.sh" dpkg-dev gcc autoconf automake libtool make
