#!/usr/bin/env python3
"""Build both deken packages from a build folder and check them.

  dek_check.py --build BUILD --platform TAG --version X.Y.Z --objects FILE
               [--pd PD | --pd-command CMD [--pd-preload-option OPT]]

Installs the build into a temporary folder with cmake --install, packs it
and the source tree with scripts/make-dek.py, then checks:
  - the file names loomwork[vX.Y.Z](TAG).dek, (Sources).dek, their .sha256
    (the right digest) and .txt (one "object<TAB>description" line each for
    beatloom and formloom);
  - a single top folder loomwork/ holding both externals, both help
    patches, loomwork-meta.pd, README.md, CHANGELOG.md and LICENSE, with
    the version in the meta patch, the README's title and the CHANGELOG's
    first entry;
  - for a Linux platform tag, every external in the binary package is an
    ELF file for the processor the tag names (amd64, arm64, armv7), so
    that a package never carries another architecture's binaries;
  - the sources package holds the build files and no build output;
  - the binary package, unpacked into an empty home folder's
    .local/lib/pd/extra, works in Pd through [declare -path loomwork]
    (tests/help_popup.py --dek).
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_pd_test import add_pd_arguments, pd_arguments  # noqa: E402
SOURCE = os.path.dirname(HERE)
LIBRARY_FILES = ["beatloom.pd_linux", "formloom.pd_linux", "help-beatloom-help.pd",
                 "help-formloom-help.pd", "loomwork-meta.pd", "formloom-melody.txt", "README.md", "CHANGELOG.md",
                 "LICENSE"]


# deken's CPU names and the ELF class (1: 32-bit, 2: 64-bit) and machine
# (e_machine) of a binary built for it.
ELF_MACHINES = {"amd64": (2, 62), "i386": (1, 3), "arm64": (2, 183), "armv7": (1, 40)}


def check_architecture(platform, content, failures):
    system, cpu = platform.split("-")[:2]
    if system != "Linux":
        return
    if cpu not in ELF_MACHINES:
        failures.append(f"no ELF machine known for the platform {platform}")
        return
    for name, data in content.items():
        if not name.endswith(".pd_linux"):
            continue
        if data[:4] != b"\x7fELF":
            failures.append(f"{name} is not an ELF file")
            continue
        found = (data[4], int.from_bytes(data[18:20], "little"))
        if found != ELF_MACHINES[cpu]:
            failures.append(f"{name}: ELF class and machine {found}, wanted {ELF_MACHINES[cpu]} for {cpu}")


def check_package(path, failures):
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(path + ".sha256") as f:
        if f.read() != f"{digest}  {os.path.basename(path)}\n":
            failures.append(f"{path}.sha256 does not hold the package's digest")
    with open(path + ".txt") as f:
        objects = [line.rstrip("\n").split("\t") for line in f]
    if [o[0] for o in objects] != ["beatloom", "formloom"] or any(
            len(o) != 2 or not o[1].strip() for o in objects):
        failures.append(f"{path}.txt is not one 'object<TAB>description' line per object")
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if {n.split("/")[0] for n in names} != {"loomwork"}:
            failures.append(f"{path}: top folders {sorted({n.split('/')[0] for n in names})}")
        return z, names, {n: z.read(n) for n in names}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--platform", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--objects", required=True)
    add_pd_arguments(ap)
    ap.add_argument("--cmake", default="cmake")
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        stage, out = os.path.join(tmp, "stage"), os.path.join(tmp, "out")
        env = dict(os.environ, DESTDIR="")
        subprocess.run([args.cmake, "--install", args.build, "--prefix", stage],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        make_dek = [sys.executable, os.path.join(SOURCE, "scripts", "make-dek.py"),
                    "--version", args.version, "--objects", args.objects]
        subprocess.run(make_dek + [args.platform, os.path.join(stage, "loomwork"), out], check=True)
        subprocess.run(make_dek + ["Sources", SOURCE, out], check=True)

        binary = os.path.join(out, f"loomwork[v{args.version}]({args.platform}).dek")
        sources = os.path.join(out, f"loomwork[v{args.version}](Sources).dek")
        expected = {os.path.basename(p) + s for p in (binary, sources) for s in ("", ".sha256", ".txt")}
        if set(os.listdir(out)) != expected:
            failures.append(f"package files {sorted(os.listdir(out))}, wanted {sorted(expected)}")
            return report(failures)

        _, names, content = check_package(binary, failures)
        check_architecture(args.platform, content, failures)
        missing = [f for f in LIBRARY_FILES if "loomwork/" + f not in names]
        if missing:
            failures.append(f"binary package lacks {missing}")
        else:
            meta = content["loomwork/loomwork-meta.pd"].decode()
            readme = content["loomwork/README.md"].decode().splitlines()[0]
            changes = content["loomwork/CHANGELOG.md"].decode()
            first_entry = re.search(r"^## \[?v?([0-9.]+)", changes, re.M)
            if f"VERSION {args.version};" not in meta:
                failures.append("loomwork-meta.pd does not carry the version")
            if readme != f"# loomwork {args.version}":
                failures.append(f"README.md title {readme!r}")
            if not first_entry or first_entry.group(1) != args.version:
                failures.append("CHANGELOG.md's first entry is not this version")
            for help_name in ("help-beatloom-help.pd", "help-formloom-help.pd"):
                if f"loomwork {args.version}".encode() not in content["loomwork/" + help_name]:
                    failures.append(f"{help_name} footer lacks the version")

        _, names, _ = check_package(sources, failures)
        for f in ("CMakeLists.txt", "Makefile", "scripts/make-dek.py", "beatloom/beatloom.cpp",
                  "help/help-beatloom-help.pd"):
            if "loomwork/" + f not in names:
                failures.append(f"sources package lacks {f}")
        built = [n for n in names if n.startswith("loomwork/build") or n.endswith(".pd_linux")]
        if built:
            failures.append(f"sources package holds build output {built[:3]}")

        if not failures:
            rc = subprocess.run([sys.executable, os.path.join(HERE, "help_popup.py"),
                                 *pd_arguments(args), "--dek", binary]).returncode
            if rc != 0:
                failures.append("the unpacked package does not work in Pd")
    return report(failures)


def report(failures):
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
