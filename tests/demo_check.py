#!/usr/bin/env python3
"""The demo plays in a Pd session without ending it; the headless wrapper
that `make demo` runs ends Pd when the demo is over.

  demo_check.py [--pd PD | --pd-command CMD [--pd-preload-option OPT]] --lib LIBDIR DEMO_DIR

1. demo.pd beside a watchdog patch that prints a line at 40 s of logical
   time and then quits: the demo must have stopped [beatloom] at 30 s
   ("demo: stopped after 30 s") and Pd must still be running at 40 s.
2. demo-headless.pd alone: Pd quits by itself with status 0 after the
   demo's last line.

Both run on a copy of the demo folder, so that the demo's own
[declare -path ../build/loomwork] finds nothing and the library comes from
LIBDIR alone (a cross build's tests must not load the native build's
externals from the source tree's build/).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_pd_test import add_pd_arguments, pd_launch  # noqa: E402

WATCHDOG = """#N canvas 0 50 300 120 10;
#X obj 10 10 loadbang;
#X obj 10 35 delay 40000;
#X msg 10 60 still running at 40 s;
#X obj 10 85 print watchdog;
#X msg 150 60 \\; pd quit;
#X connect 0 0 1 0;
#X connect 1 0 2 0;
#X connect 2 0 3 0;
#X connect 1 0 4 0;
"""
FLAGS = ["-nogui", "-nosound", "-nomidi", "-nrt", "-noprefs", "-batch", "-stderr"]


def run(args, *patches):
    pd_env = {}
    if os.environ.get("LOOMWORK_PD_PRELOAD"):
        pd_env["LD_PRELOAD"] = os.environ["LOOMWORK_PD_PRELOAD"]
    pd, env = pd_launch(args, pd_env)
    cmd = pd + FLAGS + ["-path", os.path.abspath(args.lib)]
    for p in patches:
        cmd += ["-open", p]
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                          timeout=120)
    return proc.returncode, proc.stderr.decode(errors="replace").splitlines()


def main():
    ap = argparse.ArgumentParser()
    add_pd_arguments(ap)
    ap.add_argument("--lib", required=True)
    ap.add_argument("demo_dir")
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        demo_dir = shutil.copytree(args.demo_dir, os.path.join(tmp, "demo"))
        watchdog = os.path.join(tmp, "watchdog.pd")
        with open(watchdog, "w") as f:
            f.write(WATCHDOG)
        rc, lines = run(args, os.path.join(demo_dir, "demo.pd"), watchdog)
        if any("couldn't create" in l or "error" in l for l in lines):
            failures.append("demo.pd: faults on the console")
        if "demo: stopped after 30 s" not in lines:
            failures.append("demo.pd did not stop [beatloom] after 30 s")
        if "watchdog: still running at 40 s" not in lines:
            failures.append("demo.pd ended Pd before 40 s of logical time")
        else:
            after = lines[lines.index("watchdog: still running at 40 s"):]
            if any(l.startswith("beatloom:") for l in after):
                failures.append("[beatloom] still plays after the demo stopped it")
        rc, lines = run(args, os.path.join(demo_dir, "demo-headless.pd"))
    if rc != 0 or not lines or lines[-1] != "demo: stopped after 30 s":
        failures.append(f"demo-headless.pd: exit {rc}, last line {lines[-1:] }")
    if any("couldn't create" in l or "error" in l for l in lines):
        failures.append("demo-headless.pd: faults on the console")
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
