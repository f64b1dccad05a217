#!/usr/bin/env python3
"""A Windows external exports only its setup function and imports only from
Windows' own DLLs and the host's pd.dll, as `objdump -p` reads its tables.

Usage: windows_dll_tables.py --objdump OBJDUMP --export NAME [--floatsize 32|64] DLL

With --floatsize the external is also checked for the Pd of that float
size: a 64-bit (x86-64) image named NAME.dll (32-bit floats) or
NAME.windows-amd64-64.dll (64-bit floats, as Pd 0.54 and later look for it),
importing from pd.dll or from Pd64's pd64.dll, and registering its class
through class_new or class_new64, never the other, which Pd refuses.
"""
import argparse
import os
import re
import subprocess
import sys

# DLLs every Windows installation has. A C++ runtime (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) must not be among the imports:
# it is linked in statically.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "ole32.dll", "advapi32.dll",
               "user32.dll", "ws2_32.dll"}
HOST_DLL = {32: "pd.dll", 64: "pd64.dll"}
CLASS_NEW = {32: "class_new", 64: "class_new64"}


def file_name(name, floatsize):
    return f"{name}.windows-amd64-64.dll" if floatsize == 64 else f"{name}.dll"


def imported_functions(objdump_output, dll):
    """The names the image imports from DLL, from `objdump -p` output."""
    names = []
    in_dll = False
    for line in objdump_output.splitlines():
        found = re.match(r"^\s*DLL Name:\s*(\S+)", line)
        if found:
            in_dll = found.group(1).lower() == dll
            continue
        if in_dll:
            entry = re.match(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)", line)
            if entry:
                names.append(entry.group(1))
            elif not line.strip().startswith("vma:"):
                in_dll = False
    return names


def tables(objdump_output):
    """(exported names, imported DLL names) from `objdump -p` output."""
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)", objdump_output, re.MULTILINE)
    exports = []
    in_names = False
    for line in objdump_output.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_names = True
            continue
        if in_names:
            entry = re.match(r"^\s*\[\s*\d+\]\s+(\S+)", line)
            if not entry:
                break
            exports.append(entry.group(1))
    return exports, imports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--export", required=True, help="the one name the DLL must export")
    ap.add_argument("--floatsize", type=int, choices=sorted(CLASS_NEW), default=32)
    ap.add_argument("dll")
    args = ap.parse_args()

    out = subprocess.run([args.objdump, "-p", args.dll], check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    exports, imports = tables(out)
    host_dll = HOST_DLL[args.floatsize]
    failed = False
    if exports != [args.export]:
        print(f"FAIL: exports {exports}, expected only {args.export}")
        failed = True
    if host_dll not in [i.lower() for i in imports]:
        print(f"FAIL: {host_dll} not imported: {imports}")
        failed = True
    name = args.export[:-len("_setup")]
    if os.path.basename(args.dll) != file_name(name, args.floatsize):
        print(f"FAIL: named {os.path.basename(args.dll)}, not {file_name(name, args.floatsize)}")
        failed = True
    if not re.search(r"file format pei-x86-64\b", out):
        print("FAIL: not a 64-bit x86-64 image")
        failed = True
    from_host = imported_functions(out, host_dll)
    wanted, other = CLASS_NEW[args.floatsize], CLASS_NEW[96 - args.floatsize]
    if wanted not in from_host or other in from_host:
        print(f"FAIL: wanted {wanted} and not {other} among the imports from {host_dll}")
        failed = True
    foreign = [i for i in imports if i.lower() not in SYSTEM_DLLS | {host_dll}]
    if foreign:
        print(f"FAIL: imports DLLs that are neither Windows' nor Pd's: {foreign}")
        failed = True
    print(f"exports: {' '.join(exports)}\nimports: {' '.join(imports)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
