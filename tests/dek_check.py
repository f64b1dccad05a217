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

A Windows package (--suffix .dll) holds beatloom.dll and formloom.dll; it
is checked in Pd for Windows, started by --pd-command (under wine): both
help patches of the unpacked package open with exactly the console of
tests/help (tests/run_pd_test.py). That check alone, on a package made
elsewhere (make dek):

  dek_check.py --dek FILE --pd-command CMD [--legacy-suffix SUFFIX]

--suffix names the externals' file name ending, e.g. .linux-amd64-64.so
for a double-precision package. --legacy-suffix SUFFIX: the Pd that checks
the package looks for the externals under that older ending only (Pd 0.53
built with 64-bit floats), so the unpacked package gets a copy of each
external under it before Pd opens it. --no-pd checks the files alone, for
a package no Pd of its platform is at hand for; with --dek, the files of
that package (digest, object list, folder, externals and their processor):

  dek_check.py --dek FILE --suffix SUFFIX --no-pd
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
from portable_binaries import ELF_MACHINES, elf_machine  # noqa: E402
from run_pd_test import add_pd_arguments, pd_arguments, stage_legacy_names  # noqa: E402
SOURCE = os.path.dirname(HERE)
HELP_PATCHES = ["help-beatloom-help", "help-formloom-help"]


def library_files(suffix):
    """The files of the library folder whose externals end in SUFFIX."""
    return (["beatloom" + suffix, "formloom" + suffix] + [h + ".pd" for h in HELP_PATCHES] +
            ["loomwork-meta.pd", "formloom-melody.txt", "README.md", "CHANGELOG.md", "LICENSE"])


def works_in_pd_for_windows(dek, pd_options, suffix, legacy_suffix):
    """Whether both help patches of the unpacked DEK open cleanly in the Pd
    that PD_OPTIONS start, with the package's folder on Pd's path."""
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        with zipfile.ZipFile(dek) as z:
            z.extractall(tmp)
        library = os.path.join(tmp, "loomwork")
        if legacy_suffix:
            stage_legacy_names(library, suffix, legacy_suffix)
        for name in HELP_PATCHES:
            rc = subprocess.run([sys.executable, os.path.join(HERE, "run_pd_test.py"), *pd_options,
                                 "--lib", library, "--timeout", "300",
                                 "--expected", os.path.join(HERE, "help", name + ".expected"),
                                 "--send", "pd quit", os.path.join(library, name + ".pd")]).returncode
            ok = ok and rc == 0
    return ok


def check_architecture(platform, content, suffix, failures):
    system, cpu = platform.split("-")[:2]
    if system != "Linux":
        return
    if cpu not in ELF_MACHINES:
        failures.append(f"no ELF machine known for the platform {platform}")
        return
    for name, data in content.items():
        if not name.endswith(suffix):
            continue
        found = elf_machine(data)
        if found is None:
            failures.append(f"{name} is not an ELF file")
            continue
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


def check_binary_package(path, platform, suffix, failures):
    """The package's digest, object list, folder, externals and their
    processor; its names and contents, or None for both when files lack."""
    _, names, content = check_package(path, failures)
    check_architecture(platform, content, suffix, failures)
    missing = [f for f in library_files(suffix) if "loomwork/" + f not in names]
    if missing:
        failures.append(f"binary package lacks {missing}")
        return None, None
    return names, content


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build")
    ap.add_argument("--platform")
    ap.add_argument("--version")
    ap.add_argument("--objects")
    add_pd_arguments(ap)
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--suffix", default=".pd_linux", help="file name suffix of the externals")
    ap.add_argument("--legacy-suffix", help="file name ending the checking Pd looks for instead")
    ap.add_argument("--no-pd", action="store_true", help="check the package's files only")
    ap.add_argument("--dek", help="only check that this Windows package works in Pd for Windows")
    args = ap.parse_args()
    failures = []
    if args.dek and args.no_pd:
        platform = re.search(r"\(([^()]+)\)\.dek$", args.dek)
        if not platform:
            ap.error(f"no platform tag in the package name {args.dek}")
        check_binary_package(args.dek, platform.group(1), args.suffix, failures)
        return report(failures)
    if args.dek:
        if not works_in_pd_for_windows(args.dek, pd_arguments(args), args.suffix, args.legacy_suffix):
            failures.append("the unpacked package does not work in Pd for Windows")
        return report(failures)
    if not (args.build and args.platform and args.version and args.objects):
        ap.error("--build, --platform, --version and --objects are needed")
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

        names, content = check_binary_package(binary, args.platform, args.suffix, failures)
        if names is not None:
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
        built = [n for n in names if n.startswith("loomwork/build") or
                 n.endswith((".pd_linux", ".so", ".dll", ".m_amd64"))]
        if built:
            failures.append(f"sources package holds build output {built[:3]}")

        legacy = ["--legacy-suffix", args.suffix, args.legacy_suffix] if args.legacy_suffix else []
        if failures or args.no_pd:
            pass
        elif args.suffix.endswith(".dll"):
            if not works_in_pd_for_windows(binary, pd_arguments(args), args.suffix, args.legacy_suffix):
                failures.append("the unpacked package does not work in Pd for Windows")
        else:
            rc = subprocess.run([sys.executable, os.path.join(HERE, "help_popup.py"),
                                 *pd_arguments(args), *legacy, "--dek", binary]).returncode
            if rc != 0:
                failures.append("the unpacked package does not work in Pd")
    return report(failures)


def report(failures):
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
