#!/usr/bin/env python3
"""Pack a Pd library folder as a deken package.

  make-dek.py --version X.Y.Z [--objects FILE] [--name loomwork] PLATFORM FOLDER OUTDIR

PLATFORM is deken's platform tag, e.g. Linux-amd64-32, Linux-arm64-32 or
Windows-amd64-32, or "Sources" for a source package; a package whose
binaries are for several platforms (macOS's universal files) gives their
tags joined by "+" (Darwin-amd64-32+Darwin-arm64-32), and its name carries
each in parentheses. FOLDER is the staged
library folder (the folder that `cmake --install` writes), or for Sources
the source tree: the files git tracks or would track when it is a git
checkout, else every file outside .git and CMake build folders.

Writes to OUTDIR:
  NAME[vX.Y.Z](PLATFORM).dek         a zip whose single top folder is NAME/
  NAME[vX.Y.Z](PLATFORM).dek.sha256  its SHA-256, as sha256sum prints it
  NAME[vX.Y.Z](PLATFORM).dek.txt     the object list (a copy of --objects:
                                     one object per line, a tab, a short
                                     description)

The zip is reproducible: entries sorted, one fixed timestamp, permissions
kept (executable or not).
"""
import argparse
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def source_files(tree):
    """Files of a source tree, relative to it: git's list when possible."""
    try:
        out = subprocess.run(["git", "-C", tree, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        files = [f for f in out.decode().split("\0") if f]
        return [f for f in files if os.path.isfile(os.path.join(tree, f))]
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for root, dirs, names in os.walk(tree):
        # leave out version control and every CMake build folder
        dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build")
                   and not os.path.exists(os.path.join(root, d, "CMakeCache.txt"))]
        files += [os.path.relpath(os.path.join(root, n), tree) for n in names]
    return files


def folder_files(folder):
    files = []
    for root, dirs, names in os.walk(folder):
        files += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return files


def write_zip(path, folder, files, top):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for rel in sorted(files):
            src = os.path.join(folder, rel)
            info = zipfile.ZipInfo(top + "/" + rel.replace(os.sep, "/"), FIXED_TIME)
            mode = 0o755 if os.stat(src).st_mode & stat.S_IXUSR else 0o644
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(src, "rb") as f:
                z.writestr(info, f.read())


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--version", required=True)
    ap.add_argument("--objects", help="object list: NAME<TAB>description per line")
    ap.add_argument("--name", default="loomwork")
    ap.add_argument("platform")
    ap.add_argument("folder")
    ap.add_argument("outdir")
    args = ap.parse_args()

    if not re.fullmatch(r"[0-9]+(\.[0-9]+)*", args.version):
        sys.exit(f"make-dek: bad version {args.version!r}")
    if not re.fullmatch(r"Sources|[A-Za-z0-9]+-[A-Za-z0-9_]+-(32|64)(\+[A-Za-z0-9]+-[A-Za-z0-9_]+-(32|64))*",
                        args.platform):
        sys.exit(f"make-dek: bad platform tag {args.platform!r} (e.g. Linux-amd64-32)")
    if not os.path.isdir(args.folder):
        sys.exit(f"make-dek: no folder {args.folder}")

    files = source_files(args.folder) if args.platform == "Sources" else folder_files(args.folder)
    if not files:
        sys.exit(f"make-dek: nothing to pack in {args.folder}")

    os.makedirs(args.outdir, exist_ok=True)
    tags = "".join(f"({tag})" for tag in args.platform.split("+"))
    base = os.path.join(args.outdir, f"{args.name}[v{args.version}]{tags}.dek")
    write_zip(base, args.folder, files, args.name)
    with open(base, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(base + ".sha256", "w") as f:
        f.write(f"{digest}  {os.path.basename(base)}\n")
    if args.objects:
        shutil.copyfile(args.objects, base + ".txt")
    print(f"make-dek: wrote {base} ({len(files)} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
