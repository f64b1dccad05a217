#!/bin/sh
# Installs what the Windows build and its tests need, if missing: Debian's
# mingw-w64 compiler, what builds Pd for Windows from Debian's Pd source
# (dpkg-source for apt-get source, the autotools for its configure), and
# wine to run it. Uses sudo when not run as root.
exec "$(dirname "$0")/install-deps.sh" g++-mingw-w64-x86-64-posix dpkg-dev autoconf automake \
    libtool make wine64
