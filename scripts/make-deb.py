#!/usr/bin/env python3
"""Pack a build's library folder as a Debian package, pd-loomwork.

  make-deb.py --build BUILD --version X.Y.Z [--strip STRIP] [--target-root ROOT] OUTDIR

Writes OUTDIR/pd-loomwork_X.Y.Z-R_ARCH.deb, laid out as Debian's own Pd
library packages are:
  /usr/lib/pd/extra/loomwork/         the externals, help patches, example
                                      file and meta patch (cmake --install)
  /usr/share/doc/pd-loomwork/         README.md, copyright (Debian's
                                      machine-readable format, from LICENSE),
                                      changelog.Debian.gz
  /usr/share/lintian/overrides/pd-loomwork

ARCH (amd64, arm64, armhf) is read from the externals themselves. The
control file comes from packaging/deb: dpkg-shlibdeps computes the C
library dependency, dpkg-gencontrol writes DEBIAN/control, dpkg-deb builds
the package. A cross build names with --target-root the root that
scripts/fetch-pd-root.sh unpacked (DIR/root, its .deb files in DIR/debs):
the target's libc6 package is unpacked beside the tree as a package build
tree, where dpkg-shlibdeps (-S) finds the library and its symbols file.
STRIP (the build's binutils strip) strips the externals as Debian's
dh_strip does.

Two runs on the same commit give the same bytes: every time stamp is
SOURCE_DATE_EPOCH (from the environment, else the date of the source
tree's last commit), owners are root, modes fixed, the changelog is
compressed with gzip -n, and the compressor runs on one thread.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PACKAGE = "pd-loomwork"
# The packaging's revision. A package made outside Debian takes a revision
# below Debian's "-1" ("-0<vendor>N", as Ubuntu and PPAs do), so that a
# pd-loomwork Debian itself may ship one day supersedes it; N is raised
# when the package changes while the library's version stays.
REVISION = "0loomwork1"
LIBRARY_DIR = "usr/lib/pd/extra"
DOC_DIR = f"usr/share/doc/{PACKAGE}"
OVERRIDES = f"usr/share/lintian/overrides/{PACKAGE}"
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(SOURCE, "packaging", "deb")

# ELF class (1: 32-bit, 2: 64-bit) and machine of each architecture's
# binaries; armhf is 32-bit ARM with the hard-float ABI flag.
ELF_ARCHES = {(2, 62): "amd64", (2, 183): "arm64", (1, 40): "armhf"}
EF_ARM_ABI_FLOAT_HARD = 0x400


def fail(message):
    sys.exit(f"make-deb: {message}")


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, **kwargs)


def source_date_epoch():
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        fail("no SOURCE_DATE_EPOCH and no git commit to take it from")


def elf_arch(path):
    with open(path, "rb") as f:
        header = f.read(52)
    if header[:4] != b"\x7fELF" or header[5] != 1:
        fail(f"{path} is not a little-endian ELF file")
    arch = ELF_ARCHES.get((header[4], int.from_bytes(header[18:20], "little")))
    if arch == "armhf":
        flags = int.from_bytes(header[36:40], "little")
        if not flags & EF_ARM_ABI_FLOAT_HARD:
            fail(f"{path} is 32-bit ARM without the hard-float ABI (not armhf)")
    if arch is None:
        fail(f"{path}: no Debian architecture known for its ELF machine")
    return arch


def rfc2822(epoch):
    """The date as Debian's changelog writes it, in UTC, whatever the locale."""
    t = time.gmtime(epoch)
    day = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[t.tm_wday]
    month = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
             "Dec")[t.tm_mon - 1]
    return f"{day}, {t.tm_mday:02d} {month} {t.tm_year} {t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} +0000"


def control_field(name):
    with open(os.path.join(PACKAGING, "control")) as f:
        match = re.search(rf"^{name}:\s*(.+)$", f.read(), re.M)
    return match.group(1).strip()


def changelog(version, epoch):
    return (f"{PACKAGE} ({version}) unstable; urgency=medium\n\n"
            f"  * loomwork {version.rsplit('-', 1)[0]}, packaged from the project's own build\n"
            "    (make deb) for Debian, Ubuntu and Raspberry Pi OS.\n\n"
            f" -- {control_field('Maintainer')}  {rfc2822(epoch)}\n")


def copyright_file():
    """Debian's machine-readable copyright file, with the notice and the
    license text of LICENSE."""
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        lines = f.read().splitlines()
    notice = next(l for l in lines if l.startswith("Copyright"))
    holder = re.sub(r"^Copyright\s*(\(c\))?\s*", "", notice).replace(",", "", 1)
    start = next(i for i, l in enumerate(lines) if l.startswith("Redistribution"))
    body = "\n".join(" " + l if l.strip() else " ." for l in lines[start:]).rstrip()
    with open(os.path.join(PACKAGING, "copyright.in")) as f:
        return f.read().replace("@COPYRIGHT@", holder).replace("@LICENSE@", body)


def write_gzip_n(path, text):
    """TEXT compressed into PATH by gzip -9n: no file name, no time stamp."""
    with open(path, "wb") as out:
        run(["gzip", "-9n"], input=text.encode(), stdout=out)


def stage(build, root):
    """cmake --install of BUILD into ROOT's Pd library folder; the library
    folder's README moves to the documentation folder, and its LICENSE and
    CHANGELOG.md stay out (the copyright file carries the license)."""
    prefix = os.path.join(root, LIBRARY_DIR)
    run(["cmake", "--install", build, "--prefix", prefix], env=dict(os.environ, DESTDIR=""),
        stdout=subprocess.DEVNULL)
    library = os.path.join(prefix, "loomwork")
    doc = os.path.join(root, DOC_DIR)
    os.makedirs(doc)
    shutil.move(os.path.join(library, "README.md"), os.path.join(doc, "README.md"))
    for name in ("LICENSE", "CHANGELOG.md"):
        os.remove(os.path.join(library, name))
    return library, doc


def target_libc(target_root, scratch):
    """The target's libc6 package, unpacked as a package build tree."""
    with open(os.path.join(target_root, ".packages")) as f:
        names = [n for n in f.read().split() if n.startswith("libc6_")]
    if len(names) != 1:
        fail(f"{target_root}/.packages names {len(names)} libc6 packages")
    deb = os.path.join(os.path.dirname(os.path.abspath(target_root)), "debs", names[0])
    tree = os.path.join(scratch, "libc6")
    run(["dpkg-deb", "--raw-extract", deb, tree])
    return tree


def fix_tree(root, epoch):
    """Modes 0755 for folders and 0644 for files, every time stamp EPOCH."""
    for top, dirs, files in os.walk(root):
        for name in files:
            os.chmod(os.path.join(top, name), 0o644)
        for name in dirs:
            os.chmod(os.path.join(top, name), 0o755)
    os.chmod(root, 0o755)
    for top, dirs, files in os.walk(root, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(top, name), (epoch, epoch), follow_symlinks=False)
    os.utime(root, (epoch, epoch))


def md5sums(root):
    lines = []
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not (top == root and d == "DEBIAN"))
        for name in sorted(files):
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                lines.append(f"{hashlib.md5(f.read()).hexdigest()}  {os.path.relpath(path, root)}\n")
    return "".join(sorted(lines, key=lambda l: l.split("  ", 1)[1]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="the CMake build folder")
    ap.add_argument("--version", required=True, help="the library's version")
    ap.add_argument("--strip", help="strip of the build's binutils")
    ap.add_argument("--target-root", help="a cross build's unpacked Debian root (fetch-pd-root.sh)")
    ap.add_argument("outdir")
    args = ap.parse_args()
    if not re.fullmatch(r"[0-9]+(\.[0-9]+)*", args.version):
        fail(f"bad version {args.version!r}")
    version = f"{args.version}-{REVISION}"
    epoch = source_date_epoch()

    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "root")
        library, doc = stage(os.path.abspath(args.build), root)
        externals = sorted(os.path.join(library, n) for n in os.listdir(library)
                           if n.endswith(".pd_linux"))
        if not externals:
            fail(f"no externals installed from {args.build}")
        arches = {elf_arch(e) for e in externals}
        if len(arches) != 1:
            fail(f"externals of several architectures: {sorted(arches)}")
        arch = arches.pop()
        if args.strip:
            run([args.strip, "--strip-unneeded", "--remove-section=.comment",
                 "--remove-section=.note"] + externals)

        with open(os.path.join(doc, "copyright"), "w") as f:
            f.write(copyright_file())
        write_gzip_n(os.path.join(doc, "changelog.Debian.gz"), changelog(version, epoch))
        os.makedirs(os.path.dirname(os.path.join(root, OVERRIDES)))
        shutil.copyfile(os.path.join(PACKAGING, "lintian-overrides"), os.path.join(root, OVERRIDES))
        os.makedirs(os.path.join(root, "DEBIAN"))
        with open(os.path.join(root, "DEBIAN", "md5sums"), "w") as f:
            f.write(md5sums(root))

        # dpkg-shlibdeps and dpkg-gencontrol read a debian/ folder.
        src = os.path.join(scratch, "src")
        debian = os.path.join(src, "debian")
        os.makedirs(debian)
        shutil.copyfile(os.path.join(PACKAGING, "control"), os.path.join(debian, "control"))
        shutil.copyfile(os.path.join(PACKAGING, "substvars"), os.path.join(debian, "substvars"))
        with open(os.path.join(debian, "changelog"), "w") as f:
            f.write(changelog(version, epoch))
        env = dict(os.environ, DEB_HOST_ARCH=arch, SOURCE_DATE_EPOCH=str(epoch), LC_ALL="C.UTF-8")
        shlibdeps = ["dpkg-shlibdeps", "-Tdebian/substvars"]
        if args.target_root:
            shlibdeps.append("-S" + target_libc(args.target_root, scratch))
        run(shlibdeps + [os.path.relpath(e, src) for e in externals], cwd=src, env=env)
        run(["dpkg-gencontrol", f"-p{PACKAGE}", "-P" + os.path.relpath(root, src),
             "-Tdebian/substvars", "-fdebian/files"], cwd=src, env=env)

        fix_tree(root, epoch)
        os.makedirs(args.outdir, exist_ok=True)
        deb = os.path.join(args.outdir, f"{PACKAGE}_{version}_{arch}.deb")
        run(["dpkg-deb", "--root-owner-group", "--threads-max=1", "-Zxz", "--build", root, deb],
            env=env, stdout=subprocess.DEVNULL)
    print(f"make-deb: wrote {deb}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
