#!/usr/bin/env python3
"""The externals export only their setup function and, when built with the
static C++ runtime, need no libstdc++ or libgcc_s at load time.

  portable_binaries.py [--static-runtime] [--glibc X.Y] [--nm NM] [--readelf READELF]
                       EXTERNAL...

Each EXTERNAL is NAME.pd_linux; the only dynamic symbol it may define is
NAME_setup (nm -D --defined-only). With --static-runtime, readelf -d must
list neither libstdc++ nor libgcc_s among its NEEDED libraries. With
--glibc, no symbol version it needs from the C library may be newer than
X.Y, the oldest glibc the README promises the externals load with. NM and
READELF are the binutils for the externals' architecture (default nm and
readelf).
"""
import argparse
import os
import re
import subprocess
import sys


def tool(*cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout.decode()


def release(version):
    return tuple(int(part) for part in version.split("."))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--static-runtime", action="store_true")
    ap.add_argument("--glibc", help="newest GLIBC_ symbol version allowed")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("externals", nargs="+")
    args = ap.parse_args()
    failures = []
    for path in args.externals:
        name = os.path.basename(path).split(".")[0]
        defined = [line.split()[-1] for line in tool(args.nm, "-D", "--defined-only", path).splitlines()
                   if line.strip()]
        if defined != [f"{name}_setup"]:
            failures.append(f"{path} exports {defined}, not only {name}_setup")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", tool(args.readelf, "-d", path))
        if not needed:
            failures.append(f"{path}: readelf lists no NEEDED libraries at all")
        if args.static_runtime:
            runtime = [lib for lib in needed if lib.startswith(("libstdc++", "libgcc_s"))]
            if runtime:
                failures.append(f"{path} needs {runtime}")
        if args.glibc:
            versions = set(re.findall(r"Name: GLIBC_([0-9.]+)",
                                      tool(args.readelf, "-V", "--wide", path)))
            newer = sorted((v for v in versions if release(v) > release(args.glibc)), key=release)
            if not versions:
                failures.append(f"{path}: readelf lists no GLIBC_ versions")
            if newer:
                failures.append(f"{path} needs glibc {newer[-1]}, newer than {args.glibc}")
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
