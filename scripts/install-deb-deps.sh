#!/bin/sh
# Installs what the Debian packages need on the machine itself, if missing:
# dpkg-dev (dpkg-shlibdeps, dpkg-gencontrol) to make them, lintian and
# python3-debian (a DEP-5 parser, for the copyright file) to check them.
# Uses sudo when not run as root.
exec "$(dirname "$0")/install-deps.sh" dpkg-dev lintian python3-debian
