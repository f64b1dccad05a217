#!/usr/bin/env python3
"""The externals export only their setup function and, when built with the
static C++ runtime, need no libstdc++ or libgcc_s at load time.

  portable_binaries.py [--static-runtime] [--glibc X.Y] [--nm NM] [--readelf READELF]
                       [--floatsize 32|64 --cpu CPU] EXTERNAL...

Each EXTERNAL is NAME.pd_linux (NAME.linux-CPU-64.so with --floatsize 64);
the only dynamic symbol it may define is NAME_setup (nm -D --defined-only).
With --static-runtime, readelf -d must list neither libstdc++ nor libgcc_s
among its NEEDED libraries. With --glibc, no symbol version it needs from
the C library may be newer than X.Y, the oldest glibc the README promises
the externals load with. NM and READELF are the binutils for the externals'
architecture (default nm and readelf).

With --floatsize and --cpu (deken's name of the processor: amd64, arm64,
armv7) the file must also carry the name Pd looks for in a Pd of that float
size, be an ELF file of that processor's class and machine, and register
its class through the entry of that float size: class_new for 32-bit
floats, class_new64 for 64-bit ones (m_pd.h renames the call), never the
other, which Pd refuses.
"""
import argparse
import os
import re
import subprocess
import sys


def tool(*cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout.decode()


# deken's CPU names and the ELF class (1: 32-bit, 2: 64-bit) and machine
# (e_machine) of a binary built for it.
ELF_MACHINES = {"amd64": (2, 62), "i386": (1, 3), "arm64": (2, 183), "armv7": (1, 40)}

# The entry that registers a class in a Pd of each float size.
CLASS_NEW = {32: "class_new", 64: "class_new64"}


def elf_machine(data):
    """(ELF class, machine) of the file's first bytes, or None for no ELF file."""
    if data[:4] != b"\x7fELF":
        return None
    return data[4], int.from_bytes(data[18:20], "little")


def file_name(name, floatsize, cpu):
    """The file name Pd looks for the external NAME under."""
    return f"{name}.linux-{cpu}-64.so" if floatsize == 64 else f"{name}.pd_linux"


def check_float_flavour(path, name, floatsize, cpu, undefined, failures):
    """The name, processor and class registration of a build for FLOATSIZE."""
    if os.path.basename(path) != file_name(name, floatsize, cpu):
        failures.append(f"{path}: wanted the name {file_name(name, floatsize, cpu)}")
    with open(path, "rb") as f:
        found = elf_machine(f.read(20))
    if found != ELF_MACHINES.get(cpu):
        failures.append(f"{path}: ELF class and machine {found}, wanted {ELF_MACHINES.get(cpu)} for {cpu}")
    other = CLASS_NEW[96 - floatsize]
    if CLASS_NEW[floatsize] not in undefined:
        failures.append(f"{path} does not import {CLASS_NEW[floatsize]}")
    if other in undefined:
        failures.append(f"{path} imports {other}, which a {floatsize}-bit Pd refuses")


def release(version):
    return tuple(int(part) for part in version.split("."))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--static-runtime", action="store_true")
    ap.add_argument("--glibc", help="newest GLIBC_ symbol version allowed")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--floatsize", type=int, choices=sorted(CLASS_NEW))
    ap.add_argument("--cpu", choices=sorted(ELF_MACHINES))
    ap.add_argument("externals", nargs="+")
    args = ap.parse_args()
    if (args.floatsize is None) != (args.cpu is None):
        ap.error("--floatsize and --cpu go together")
    failures = []
    for path in args.externals:
        name = os.path.basename(path).split(".")[0]
        if args.floatsize:
            undefined = [line.split()[-1].split("@")[0] for line in
                         tool(args.nm, "-D", "--undefined-only", path).splitlines() if line.strip()]
            check_float_flavour(path, name, args.floatsize, args.cpu, undefined, failures)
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
