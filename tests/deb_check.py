#!/usr/bin/env python3
"""Check a Debian package of scripts/make-deb.py, and build it once more.

  deb_check.py (--deb FILE | --deb-dir DIR) --version X.Y.Z --source SRC --build BUILD
               [--readelf READELF] [--pd PD | --pd-command CMD [--pd-preload-option OPT]]
               -- MAKE-DEB-ARGUMENTS

Checks, each failure reported:
  - lintian: no error and no warning, no override that lintian did not
    use, and a reason (a comment) above every override;
  - the copyright file as Debian's DEP-5 parser (python3-debian) reads it:
    no warning, the format's URL, the upstream name, one Files paragraph
    for every file with the notice of LICENSE, and its license's full
    text, LICENSE's terms, in a License paragraph of its own;
  - dpkg-deb --contents: exactly the folders and files of the layout
    below, owned by root, folders 0755 and files 0644, no link, every time
    stamp the date of the package's changelog entry;
  - dpkg-deb --info: the control members (control, md5sums), the fields
    (name, version X.Y.Z-*, the architecture of the externals as readelf
    reads them, Section sound, a synopsis and a long description naming
    both objects), Depends on libc6 no older than the newest GLIBC_ symbol
    version the externals need and on "puredata-core (>= V) | pd" with
    Breaks: puredata-core (<< V), an Installed-Size that holds the files,
    md5sums matching every file; and the file name from those fields;
  - no file of the package, the changelog uncompressed, holds the path of
    the source tree or of the build folder;
  - the unpacked package works in Pd of its architecture: the help_popup
    test with its usr/lib/pd/extra as a standard folder, both objects made
    through [declare -path loomwork] and both help patches opened by
    right-click Help;
  - scripts/make-deb.py MAKE-DEB-ARGUMENTS, run again into another folder
    with another time zone, locale and umask, gives the same bytes.
"""
import argparse
import gzip
import hashlib
import logging
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_pd_test import add_pd_arguments, pd_arguments  # noqa: E402
SOURCE = os.path.dirname(HERE)

PACKAGE = "pd-loomwork"
LIBRARY = "usr/lib/pd/extra/loomwork"
DOC = f"usr/share/doc/{PACKAGE}"
FOLDERS = ["", "usr", "usr/lib", "usr/lib/pd", "usr/lib/pd/extra", LIBRARY, "usr/share",
           "usr/share/doc", DOC, "usr/share/lintian", "usr/share/lintian/overrides"]
EXTERNALS = [f"{LIBRARY}/beatloom.pd_linux", f"{LIBRARY}/formloom.pd_linux"]
FILES = EXTERNALS + [f"{LIBRARY}/{n}" for n in (
    "help-beatloom-help.pd", "help-formloom-help.pd", "formloom-melody.txt", "loomwork-meta.pd")] + [
    f"{DOC}/{n}" for n in ("README.md", "copyright", "changelog.Debian.gz")] + [
    f"usr/share/lintian/overrides/{PACKAGE}"]
CONTROL_MEMBERS = ["control", "md5sums"]
# readelf -h's machine, and for 32-bit ARM the float ABI, of each architecture.
READELF_ARCHES = {"amd64": ("Advanced Micro Devices X86-64", None), "arm64": ("AArch64", None),
                  "armhf": ("ARM", "hard-float ABI")}


def tool(*cmd, env=None):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, env=env).stdout.decode()


def release(version):
    return tuple(int(p) for p in re.findall(r"[0-9]+", version))


def check_lintian(deb, failures):
    proc = subprocess.run(["lintian", "--display-info", "--show-overrides", "--tag-display-limit", "0",
                           deb], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.decode().splitlines()
    if proc.returncode not in (0, 2):  # 2: tags that fail, listed below
        failures.append(f"lintian ended with {proc.returncode}: {proc.stderr.decode()[-2000:]}")
    for line in out:
        if line.startswith(("E:", "W:")) or re.search(r"\b(unused|mismatched)-override\b", line):
            failures.append(f"lintian: {line}")


def check_overrides(path, failures):
    """Every override has a comment, its reason, right above it."""
    with open(path) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.strip() and not line.startswith("#") and (i == 0 or not lines[i - 1].startswith("#")):
            failures.append(f"lintian override without a reason above it: {line}")


def dep5_parser():
    """debian.copyright, from Debian's python3-debian: where the Python in
    use has no module of that name (one not of Debian's), from the folder
    Debian's Python 3 takes its packages from."""
    try:
        from debian import copyright
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        from debian import copyright
    return copyright


def check_copyright(path, failures):
    copyright = dep5_parser()
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        license_lines = f.read().splitlines()
    notice = next(l for l in license_lines if l.startswith("Copyright"))
    start = next(i for i, l in enumerate(license_lines) if l.startswith("Redistribution"))
    terms = "\n".join(license_lines[start:]).strip()
    # The parser mends some faults (a Format URL of http:) with a warning
    # to its logger only.
    warned = []
    handler = logging.Handler(logging.WARNING)
    handler.emit = lambda record: warned.append(record.getMessage())
    logger = logging.getLogger(copyright.__name__)
    logger.addHandler(handler)
    try:
        with open(path) as f:
            parsed = copyright.Copyright(f, strict=True)
    except (copyright.Error, ValueError) as e:
        failures.append(f"copyright: the DEP-5 parser refuses it: {e}")
        return
    finally:
        logger.removeHandler(handler)
    for message in warned:
        failures.append(f"copyright: DEP-5 parser warning: {message}")
    if parsed.header.format != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
        failures.append(f"copyright: Format {parsed.header.format!r}")
    if parsed.header.upstream_name != "loomwork":
        failures.append(f"copyright: Upstream-Name {parsed.header.upstream_name!r}")
    files = list(parsed.all_files_paragraphs())
    if [p.files for p in files] != [("*",)]:
        failures.append(f"copyright: Files paragraphs {[p.files for p in files]}, not one for *")
    else:
        holder = re.sub(r"^Copyright\s*(\(c\))?\s*", "", notice).replace(",", "", 1)
        if files[0].copyright != holder:
            failures.append(f"copyright: Copyright {files[0].copyright!r}, not {holder!r}")
        synopsis = files[0].license.synopsis
        texts = [p.license.text for p in parsed.all_license_paragraphs() if p.license.synopsis == synopsis]
        if synopsis != "BSD-3-Clause" or texts != [terms]:
            failures.append(f"copyright: no License paragraph of {synopsis!r} with LICENSE's terms")


def contents(deb):
    """(mode, owner, time, path, link) of each member, times in UTC."""
    out = tool("dpkg-deb", "--contents", deb, env=dict(os.environ, TZ="UTC0"))
    entries = []
    for line in out.splitlines():
        mode, owner, _size, day, clock, path = line.split(None, 5)
        path, _, link = path.partition(" -> ")
        entries.append((mode, owner, f"{day} {clock}", path, link))
    return entries


def check_contents(deb, stamp, failures):
    entries = contents(deb)
    wanted = {"./" + f + "/" if f else "./": "drwxr-xr-x" for f in FOLDERS}
    wanted.update({"./" + f: "-rw-r--r--" for f in FILES})
    found = {e[3]: e[0] for e in entries}
    if sorted(found) != sorted(wanted):
        failures.append(f"contents: extra {sorted(set(found) - set(wanted))}, "
                        f"missing {sorted(set(wanted) - set(found))}")
    for mode, owner, when, path, link in entries:
        if path in wanted and mode != wanted[path]:
            failures.append(f"{path}: mode {mode}, wanted {wanted[path]}")
        if owner != "root/root":
            failures.append(f"{path}: owner {owner}")
        if link:
            failures.append(f"{path} is a link to {link}")
        if when != stamp:
            failures.append(f"{path}: time {when}, not the changelog's {stamp}")


def fields(deb):
    out = tool("dpkg-deb", "--field", deb)
    result, name = {}, None
    for line in out.splitlines():
        if line[:1] in (" ", "\t") and name:
            result[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            result[name] = value.strip()
    return result


def elf_arch(readelf, path):
    header = tool(readelf, "-h", path)
    machine = re.search(r"Machine:\s*(.+)", header).group(1).strip()
    flags = re.search(r"Flags:\s*(.*)", header).group(1)
    for arch, (name, flag) in READELF_ARCHES.items():
        if machine == name and (flag is None or flag in flags):
            return arch
    return f"unknown ({machine}; {flags})"


def check_fields(deb, info, version, tree, readelf, failures):
    members = re.findall(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s+(\S+)", tool("dpkg-deb", "--info", deb), re.M)
    if members != CONTROL_MEMBERS:
        failures.append(f"control members {members}, wanted {CONTROL_MEMBERS}")
    arches = {elf_arch(readelf, os.path.join(tree, e)) for e in EXTERNALS}
    expected = {"Package": PACKAGE, "Architecture": arches.pop() if len(arches) == 1 else str(arches),
                "Section": "sound", "Priority": "optional"}
    for name, value in expected.items():
        if info.get(name) != value:
            failures.append(f"{name}: {info.get(name)!r}, wanted {value!r}")
    if not info.get("Version", "").startswith(version + "-"):
        failures.append(f"Version {info.get('Version')!r} is not {version}-<revision>")
    name = f"{PACKAGE}_{info.get('Version')}_{info.get('Architecture')}.deb"
    if os.path.basename(deb) != name:
        failures.append(f"file name {os.path.basename(deb)}, wanted {name}")
    if not info.get("Maintainer"):
        failures.append("no Maintainer")

    synopsis, _, long = info.get("Description", "").partition("\n")
    if not synopsis or len(synopsis) > 80 or len(long.splitlines()) < 2 or not all(
            l.startswith(" ") for l in long.splitlines()):
        failures.append(f"Description is not a synopsis and a long description: {synopsis!r}")
    for obj in ("[beatloom]", "[formloom]"):
        if obj not in long:
            failures.append(f"the long description does not name {obj}")

    depends = [group.strip() for group in info.get("Depends", "").split(",")]
    glibc = set()
    for e in EXTERNALS:
        glibc |= set(re.findall(r"Name: GLIBC_([0-9.]+)", tool(readelf, "-V", "--wide", os.path.join(tree, e))))
    newest = max(glibc, key=release) if glibc else None
    libc = [re.fullmatch(r"libc6 \(>= ([^)]+)\)", g) for g in depends]
    libc = [m.group(1) for m in libc if m]
    if len(libc) != 1 or not newest or release(libc[0]) < release(newest):
        failures.append(f"Depends {depends}: not one libc6 (>= V) with V at least {newest}, "
                        "the newest GLIBC_ version the externals need")
    pd = [re.fullmatch(r"puredata-core \(>= ([^)]+)\) \| pd", g) for g in depends]
    pd = [m.group(1) for m in pd if m]
    if len(pd) != 1 or info.get("Breaks") != f"puredata-core (<< {pd[0]})":
        failures.append(f"Depends {depends} and Breaks {info.get('Breaks')!r}: not "
                        "puredata-core (>= V) | pd with Breaks: puredata-core (<< V)")

    sizes = sum(os.path.getsize(os.path.join(tree, f)) for f in FILES)
    if not info.get("Installed-Size", "").isdigit() or int(info["Installed-Size"]) * 1024 < sizes:
        failures.append(f"Installed-Size {info.get('Installed-Size')!r} KiB for {sizes} bytes of files")


def check_md5sums(control, tree, failures):
    with open(os.path.join(control, "md5sums")) as f:
        listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
    if sorted(listed) != sorted(FILES):
        failures.append(f"md5sums lists {sorted(listed)}")
    for path, digest in listed.items():
        full = os.path.join(tree, path)
        if os.path.isfile(full):
            with open(full, "rb") as f:
                if hashlib.md5(f.read()).hexdigest() != digest:
                    failures.append(f"md5sums: wrong digest for {path}")


def check_no_build_paths(folders, paths, failures):
    needles = {os.fsencode(p) for p in paths} | {os.fsencode(os.path.realpath(p)) for p in paths}
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in names:
                full = os.path.join(top, name)
                with open(full, "rb") as f:
                    data = f.read()
                if name.endswith(".gz"):
                    data = gzip.decompress(data)
                for needle in needles:
                    if needle in data:
                        failures.append(f"{os.path.relpath(full, folder)} holds the path {needle.decode()}")


def changelog_stamp(tree):
    """The time of the changelog's entry, as dpkg-deb --contents shows times."""
    with gzip.open(os.path.join(tree, DOC, "changelog.Debian.gz"), "rt") as f:
        trailer = [l for l in f.read().splitlines() if l.startswith(" -- ")][0]
    date = trailer.split("  ")[-1]
    return time.strftime("%Y-%m-%d %H:%M", time.strptime(date, "%a, %d %b %Y %H:%M:%S %z"))


def rebuild_identical(deb, make_deb_args, failures):
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, TZ="Pacific/Kiritimati", LC_ALL="C", LANG="C")
        cmd = [sys.executable, os.path.join(SOURCE, "scripts", "make-deb.py"), *make_deb_args, out]
        umask = os.umask(0o077)
        try:
            rc = subprocess.run(cmd, env=env, cwd=out, stdout=subprocess.DEVNULL).returncode
        finally:
            os.umask(umask)
        if rc != 0:
            failures.append(f"make-deb.py failed the second time ({rc})")
            return None
        again = os.path.join(out, os.path.basename(deb))
        if not os.path.isfile(again):
            failures.append(f"a second build wrote {os.listdir(out)}, not {os.path.basename(deb)}")
            return None
        digests = []
        for path in (deb, again):
            with open(path, "rb") as f:
                digests.append(hashlib.sha256(f.read()).hexdigest())
        if digests[0] != digests[1]:
            failures.append(f"a second build differs: {digests[0]} and {digests[1]}")
        return digests[0]


def main():
    ap = argparse.ArgumentParser()
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--deb", help="the package")
    where.add_argument("--deb-dir", help="a folder holding the package alone")
    ap.add_argument("--version", required=True)
    ap.add_argument("--source", required=True, help="the source tree the package was built from")
    ap.add_argument("--build", required=True, help="the build folder it was packed from")
    ap.add_argument("--readelf", default="readelf")
    add_pd_arguments(ap)
    ap.add_argument("make_deb_args", nargs=argparse.REMAINDER,
                    help="after --: the arguments of make-deb.py that built DEB, but its OUTDIR")
    args = ap.parse_args()
    make_deb_args = args.make_deb_args[1:] if args.make_deb_args[:1] == ["--"] else args.make_deb_args
    if args.deb_dir:
        debs = [n for n in os.listdir(args.deb_dir) if n.endswith(".deb")]
        if len(debs) != 1:
            sys.exit(f"FAIL: {args.deb_dir} holds {debs}, not one package")
        args.deb = os.path.join(args.deb_dir, debs[0])
    failures = []
    check_lintian(args.deb, failures)
    with tempfile.TemporaryDirectory() as tmp:
        tree, control = os.path.join(tmp, "tree"), os.path.join(tmp, "control")
        subprocess.run(["dpkg-deb", "--extract", args.deb, tree], check=True)
        subprocess.run(["dpkg-deb", "--control", args.deb, control], check=True)
        if all(os.path.isfile(os.path.join(tree, f)) for f in FILES):
            check_contents(args.deb, changelog_stamp(tree), failures)
            check_fields(args.deb, fields(args.deb), args.version, tree, args.readelf, failures)
            check_md5sums(control, tree, failures)
            check_overrides(os.path.join(tree, "usr/share/lintian/overrides", PACKAGE), failures)
            check_copyright(os.path.join(tree, DOC, "copyright"), failures)
            check_no_build_paths([tree, control], [args.source, args.build], failures)
            rc = subprocess.run([sys.executable, os.path.join(HERE, "help_popup.py"), *pd_arguments(args),
                                 "--extra", os.path.join(tree, "usr/lib/pd/extra"),
                                 "--timeout", "120"]).returncode
            if rc != 0:
                failures.append("the unpacked package does not work in Pd")
        else:
            check_contents(args.deb, "", failures)
    digest = rebuild_identical(args.deb, make_deb_args, failures)
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    if not failures:
        print(f"deb_check: {os.path.basename(args.deb)} passes; sha256 {digest}, the same when built again")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
