#!/bin/sh
# Builds Pd for Windows (pd.exe and pd.dll) from Debian's own Pd source with
# mingw-w64, headless: scripts/build-windows-pd.sh DEST, the same as
# scripts/build-pd.sh --windows DEST (which tells what DEST then holds).
exec "$(dirname "$0")/build-pd.sh" --windows "$@"
