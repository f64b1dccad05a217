#!/usr/bin/env python3
"""A Windows external exports only its setup function and imports only from
Windows' own DLLs and the host's pd.dll, as `objdump -p` reads its tables.

Usage: windows_dll_tables.py --objdump OBJDUMP --export NAME DLL
"""
import argparse
import re
import subprocess
import sys

# DLLs every Windows installation has. A C++ runtime (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) must not be among the imports:
# it is linked in statically.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "ole32.dll", "advapi32.dll",
               "user32.dll", "ws2_32.dll"}
HOST_DLL = "pd.dll"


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
    ap.add_argument("dll")
    args = ap.parse_args()

    out = subprocess.run([args.objdump, "-p", args.dll], check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    exports, imports = tables(out)
    failed = False
    if exports != [args.export]:
        print(f"FAIL: exports {exports}, expected only {args.export}")
        failed = True
    if HOST_DLL not in [i.lower() for i in imports]:
        print(f"FAIL: {HOST_DLL} not imported: {imports}")
        failed = True
    foreign = [i for i in imports if i.lower() not in SYSTEM_DLLS | {HOST_DLL}]
    if foreign:
        print(f"FAIL: imports DLLs that are neither Windows' nor Pd's: {foreign}")
        failed = True
    print(f"exports: {' '.join(exports)}\nimports: {' '.join(imports)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
