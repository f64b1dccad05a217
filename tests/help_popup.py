#!/usr/bin/env python3
"""Right-click Help on both objects, as the Pd GUI asks for it.

Creates [beatloom] and [formloom] in a patch and sends the canvas the
message the GUI sends for the Help item of an object's context menu
("done-popup 2 X Y" on the object's box). With -verbose Pd names the help
file it opened ("tried DIR/FILE and succeeded"); the test wants each help
patch opened from the library folder, and nothing on the console but the
objects' banners and Pd's verbose lines: no "couldn't create", no missing
help patch, no error or warning from the help patches once open.

  --lib DIR   the library folder, put on Pd's path with -path
  --dek FILE  a deken package: unpacked where a user's Pd looks for
              libraries (HOME is an empty folder, the package goes into its
              .local/lib/pd/extra), the patch loads it with
              [declare -path loomwork] and Pd gets no -path
  --extra DIR a folder holding loomwork/ as a package installs it (e.g.
              usr/lib/pd/extra of an unpacked Debian package): the empty
              HOME's .local/lib/pd/extra is a link to it, and the patch
              loads it with [declare -path loomwork], Pd getting no -path
  --legacy-suffix SUFFIX OLD
              the package's externals end in SUFFIX, and the Pd that
              checks it looks for them ending in OLD only: each gets a copy
              under that name once unpacked (Pd 0.53 with 64-bit floats)

HOME is always an empty temporary folder, so nothing installed on the
machine takes part. LOOMWORK_PD_PRELOAD (a sanitizer runtime) is preloaded
into Pd when set. Pd is started as tests/run_pd_test.py starts it (--pd,
or --pd-command and --pd-preload-option for an emulated Pd).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_pd_test import add_pd_arguments, pd_launch, stage_legacy_names  # noqa: E402

BANNERS = {"[beatloom] a rhythmic generator v .02", "formloom version: 0.01"}
HELP_FILES = ("help-beatloom-help.pd", "help-formloom-help.pd")

# Object boxes at known places; done-popup hits a box by canvas coordinates.
PATCH = """#N canvas 0 50 500 300 10;
#X obj 30 30 beatloom 4;
#X obj 30 90 formloom melody;
#X obj 250 30 loadbang;
#X msg 250 60 \\; pd-popup.pd done-popup 2 36 36 \\; pd-popup.pd done-popup 2 36 96;
#X obj 250 120 delay 500;
#X msg 250 150 \\; pd quit;
#X obj 250 200 delay 30000;
#X msg 250 230 \\; pd quit 3;
#X connect 2 0 3 0;
#X connect 2 0 4 0;
#X connect 4 0 5 0;
#X connect 2 0 6 0;
#X connect 6 0 7 0;
"""


def pd_header(line):
    """Lines Pd itself prints at start-up under -verbose."""
    return line.startswith(("Pd-", "float precision", "verbose(", "tried "))


def run(args, patch_dir, lib, home, timeout):
    pd_env = {"HOME": home}
    if os.environ.get("LOOMWORK_PD_PRELOAD"):
        pd_env["LD_PRELOAD"] = os.environ["LOOMWORK_PD_PRELOAD"]
    pd, env = pd_launch(args, pd_env)
    cmd = pd + ["-nogui", "-nosound", "-nomidi", "-nrt", "-noprefs", "-batch",
           "-stderr", "-verbose"]
    if lib:
        cmd += ["-path", lib]
    cmd += ["-open", os.path.join(patch_dir, "popup.pd")]
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          env=env, cwd=patch_dir, timeout=timeout)
    return proc.returncode, proc.stderr.decode(errors="replace").splitlines()


def main():
    ap = argparse.ArgumentParser()
    add_pd_arguments(ap)
    ap.add_argument("--timeout", type=float, default=60.0)
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--lib")
    where.add_argument("--dek")
    where.add_argument("--extra")
    ap.add_argument("--legacy-suffix", nargs=2, metavar=("SUFFIX", "OLD"))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        patch_dir = os.path.join(tmp, "patch")
        os.makedirs(home)
        os.makedirs(patch_dir)
        patch = PATCH
        if args.dek or args.extra:
            extra = os.path.join(home, ".local", "lib", "pd", "extra")
            if args.extra:
                os.makedirs(os.path.dirname(extra))
                os.symlink(os.path.abspath(args.extra), extra)
            else:
                os.makedirs(extra)
                with zipfile.ZipFile(args.dek) as z:
                    tops = {name.split("/")[0] for name in z.namelist()}
                    if tops != {"loomwork"}:
                        sys.stderr.write(f"FAIL: top folders of the package are {sorted(tops)}\n")
                        return 1
                    z.extractall(extra)
                # zipfile drops the permission bits; a user's unzip keeps them.
                for root, _, names in os.walk(extra):
                    for n in names:
                        os.chmod(os.path.join(root, n), 0o755 if n.endswith((".pd_linux", ".so")) else 0o644)
            lib_dir = os.path.join(extra, "loomwork")
            if args.legacy_suffix:
                stage_legacy_names(lib_dir, *args.legacy_suffix)
            lib = None
            # as Pd saves a [declare -path loomwork] box: the canvas message
            # that adds the path before any object is created, and the box
            # (last, so that the connections keep their numbers)
            patch = patch.replace("10;\n", "10;\n#X declare -path loomwork;\n", 1)
            patch += "#X obj 30 150 declare -path loomwork;\n"
        else:
            lib_dir = os.path.abspath(args.lib)
            lib = lib_dir
        with open(os.path.join(patch_dir, "popup.pd"), "w") as f:
            f.write(patch)
        try:
            rc, lines = run(args, patch_dir, lib, home, args.timeout)
        except subprocess.TimeoutExpired:
            sys.stderr.write(f"FAIL: pd did not quit within {args.timeout} s\n")
            return 1

        failures = []
        if rc != 0:
            failures.append(f"pd exited with {rc}")
        opened = {os.path.realpath(m.group(1)) for m in
                  (re.search(r"tried (.*) and succeeded$", l) for l in lines) if m}
        for name in HELP_FILES:
            if os.path.realpath(os.path.join(lib_dir, name)) not in opened:
                failures.append(f"{name} was not opened from {lib_dir}")
        others = [l for l in lines if not pd_header(l) and l not in BANNERS]
        if others:
            failures.append("unexpected console lines:\n  " + "\n  ".join(others))
        for banner in BANNERS:
            if banner not in lines:
                failures.append(f"missing banner {banner!r} (object not loaded)")
        if failures:
            sys.stderr.write("FAIL: " + "\nFAIL: ".join(failures) + "\n")
            sys.stderr.write("---- console ----\n" + "\n".join(
                l for l in lines if "and failed" not in l) + "\n")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
