#!/usr/bin/env python3
"""cmake --install of a build folder, as `make install` runs it.

  install_check.py --build BUILD [--pd PD | --pd-command CMD [--pd-preload-option OPT]]
                   [--cmake CMAKE]

Three installs into temporary folders:
  - into a folder that is not one of Pd's standard ones: the install says
    to use [declare -path FOLDER/loomwork], and a patch holding exactly
    that declare creates both objects in Pd with no -path;
  - into the standard ~/.local/lib/pd/extra of an empty HOME: the install
    says [declare -path loomwork], and that declare works;
  - with DESTDIR: the files land under DESTDIR, and the install names the
    folder without DESTDIR.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_pd_test import add_pd_arguments, pd_launch  # noqa: E402

FILES = ["beatloom.pd_linux", "formloom.pd_linux", "help-beatloom-help.pd", "help-formloom-help.pd",
         "loomwork-meta.pd", "formloom-melody.txt", "README.md", "CHANGELOG.md", "LICENSE"]
BANNERS = ["[beatloom] a rhythmic generator v .02", "formloom version: 0.01"]


def install(args, prefix, home, destdir=""):
    env = dict(os.environ, HOME=home, DESTDIR=destdir)
    out = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], env=env,
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
    declares = re.findall(r"\[declare -path ([^\]]+)\]", out)
    return out, declares


def objects_load(args, tmp, home, declared):
    """Creates both objects in Pd through [declare -path DECLARED] alone."""
    patch_dir = tempfile.mkdtemp(dir=tmp)
    with open(os.path.join(patch_dir, "load.pd"), "w") as f:
        f.write("#N canvas 0 50 400 200 10;\n"
                f"#X declare -path {declared};\n"
                f"#X obj 10 10 declare -path {declared};\n"
                "#X obj 10 40 beatloom 4;\n#X obj 10 70 formloom rhythm;\n")
    pd_env = {"HOME": home}
    if os.environ.get("LOOMWORK_PD_PRELOAD"):
        pd_env["LD_PRELOAD"] = os.environ["LOOMWORK_PD_PRELOAD"]
    pd, env = pd_launch(args, pd_env)
    proc = subprocess.run(pd + ["-nogui", "-nosound", "-nomidi", "-nrt", "-noprefs", "-batch",
                           "-stderr", "-open", os.path.join(patch_dir, "load.pd"), "-send", "pd quit"],
                          env=env, cwd=patch_dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=60)
    return proc.stderr.decode(errors="replace").splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    add_pd_arguments(ap)
    ap.add_argument("--cmake", default="cmake")
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)

        custom = os.path.join(tmp, "pd-libs")
        out, declares = install(args, custom, home)
        folder = os.path.join(custom, "loomwork")
        missing = [f for f in FILES if not os.path.isfile(os.path.join(folder, f))]
        if missing:
            failures.append(f"install into {custom} lacks {missing}")
        if declares != [folder]:
            failures.append(f"install into a custom folder says {declares}, not [{folder}]:\n{out}")
        else:
            lines = objects_load(args, tmp, home, folder)
            if lines != BANNERS:
                failures.append("[declare -path FOLDER/loomwork] does not load both objects:\n  "
                                + "\n  ".join(lines))

        standard = os.path.join(home, ".local", "lib", "pd", "extra")
        out, declares = install(args, standard, home)
        if declares != ["loomwork"]:
            failures.append(f"install into the standard folder says {declares}:\n{out}")
        else:
            lines = objects_load(args, tmp, home, "loomwork")
            if lines != BANNERS:
                failures.append("[declare -path loomwork] does not load both objects:\n  "
                                + "\n  ".join(lines))

        dest = os.path.join(tmp, "dest")
        out, declares = install(args, "/opt/pd-libs", home, dest)
        staged = os.path.join(dest, "opt", "pd-libs", "loomwork")
        if sorted(os.listdir(staged)) != sorted(FILES):
            failures.append(f"DESTDIR install holds {sorted(os.listdir(staged))}")
        if declares != ["/opt/pd-libs/loomwork"]:
            failures.append(f"DESTDIR install says {declares}:\n{out}")
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
