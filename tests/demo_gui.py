#!/usr/bin/env python3
"""The demo as a user meets it: opened in Pd with its GUI (on a virtual X
screen, Xvfb), with audio on, once as in a clone after `make` and once
with the library installed in a standard folder, found by the demo's own
[declare] each time.

  demo_gui.py --pd PD --xvfb XVFB --stage LIBDIR --build BUILD --cmake CMAKE DEMO_DIR

For each case Pd opens demo.pd beside a probe patch that turns DSP on and
reads the demo's output level ("demo-level", from its [env~]). In logical
time, the probe

  - at 4 s posts the loudest level so far, then clicks the demo's "stop";
  - from 5 s to 6.5 s records the loudest level again, and posts it;
  - at 6.6 s clicks "start", and at 9 s posts the loudest level since then
    and quits Pd.

It fails on any line that reports a fault, on silence before "stop" or
after "start", on sound or a [beatloom] bang between the stop and the
start, when the demo plays nothing after "start", and when Pd does not
quit by itself within the time bound.

The clone case copies demo/ beside a "build/loomwork" that links to the
built library folder, so the demo's "../build/loomwork" is what finds it
whatever the build folder is called. The installed case copies demo/ to a
folder of its own and installs the library with `cmake --install` into
HOME/.local/lib/pd/extra of an empty home folder, one of Pd's standard
folders, where the demo's "loomwork" finds it.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pd_patch import parse  # noqa: E402

FAULT = re.compile(r"error|couldn't|can't|cannot|bad arg|no method|no such|not found|"
                   r"warning|failed|unknown|stack overflow|consistency", re.IGNORECASE)
TIMEOUT_S = 90


def box_point(patch, text):
    """A point inside the demo's message box with this text."""
    for box in parse(patch).boxes:
        if box.kind == "msg" and box.text() == text:
            return int(box.x) + 4, int(box.y) + 4
    sys.exit(f"FAIL: no [{text}( box in {patch}")


def probe(stop, start):
    """The probe patch: DSP on, a running maximum of the demo's level, and
    the timeline above."""
    def click(point):
        x, y = point
        return f"\\; pd-demo.pd mouse {x} {y} 1 0 \\; pd-demo.pd mouseup {x} {y} 1"
    boxes, names, connections = [], {}, []

    def box(name, text):
        names[name] = len(boxes)
        boxes.append(f"#X {text}")

    def wire(source, outlet, sink, inlet):
        connections.append(f"#X connect {names[source]} {outlet} {names[sink]} {inlet}")

    box("load", "obj 10 10 loadbang")
    box("dsp", "msg 10 30 \\; pd dsp 1")
    box("level", "obj 10 50 r demo-level")
    box("max", "obj 10 70 max")
    box("reset", "msg 10 90 0")
    box("print", "obj 10 110 print probe")
    wire("load", 0, "dsp", 0)
    wire("level", 0, "max", 0)
    wire("max", 0, "max", 1)
    wire("reset", 0, "max", 1)
    # (name, when in ms, what it reads out first, what it does then)
    steps = [("a", 4000, "playing", click(stop)), ("b", 5000, None, ""),
             ("c", 6500, "stopped", None), ("d", 6600, None, click(start)),
             ("e", 9000, "restarted", "\\; pd quit")]
    for i, (name, when, reads, then) in enumerate(steps):
        x = 200 + 130 * i
        box(f"{name}-delay", f"obj {x} 10 delay {when}")
        box(f"{name}-t", f"obj {x} 30 t b b")
        wire("load", 0, f"{name}-delay", 0)
        wire(f"{name}-delay", 0, f"{name}-t", 0)
        if reads:
            # The running maximum, kept in a float of its own for this read.
            box(f"{name}-f", f"obj {x} 50 f")
            box(f"{name}-say", f"msg {x} 70 {reads} \\$1")
            wire("max", 0, f"{name}-f", 1)
            wire(f"{name}-t", 1, f"{name}-f", 0)
            wire(f"{name}-f", 0, f"{name}-say", 0)
            wire(f"{name}-say", 0, "print", 0)
        if then is not None:
            wire(f"{name}-t", 0, "reset", 0)
            if then:
                box(f"{name}-do", f"msg {x} 90 {then}")
                wire(f"{name}-t", 0, f"{name}-do", 0)
    return "#N canvas 0 50 900 300 10;\n" + "".join(l + ";\n" for l in boxes + connections)


def run_case(args, label, demo, home, display):
    failures = []
    with tempfile.TemporaryDirectory(prefix="demo-probe-") as tmp:
        probe_path = os.path.join(tmp, "probe.pd")
        with open(probe_path, "w") as f:
            f.write(probe(box_point(demo, "stop"), box_point(demo, "start")))
        env = dict(os.environ, HOME=home, DISPLAY=display)
        cmd = [args.pd, "-nosound", "-nomidi", "-noprefs", "-nrt", "-stderr",
               "-open", demo, "-open", probe_path]
        try:
            proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                  timeout=TIMEOUT_S, cwd=tmp)
        except subprocess.TimeoutExpired as e:
            return [f"{label}: Pd did not quit within {TIMEOUT_S} s"], \
                (e.stderr or b"").decode(errors="replace")
    console = proc.stderr.decode(errors="replace")
    lines = console.splitlines()
    for line in lines:
        if FAULT.search(line):
            failures.append(f"{label}: console: {line!r}")

    def level(word):
        found = [l for l in lines if l.startswith(f"probe: {word} ")]
        return float(found[0].split()[-1]) if found else None

    playing, stopped, restarted = level("playing"), level("stopped"), level("restarted")
    if playing is None or restarted is None or stopped is None:
        failures.append(f"{label}: the probe did not get through (levels {playing}, {stopped}, "
                        f"{restarted})")
    else:
        if not playing > 0:
            failures.append(f"{label}: silent while playing (level {playing})")
        if stopped != 0:
            failures.append(f"{label}: sound after stop (level {stopped})")
        if not restarted > 0:
            failures.append(f"{label}: silent after start (level {restarted})")
        at = {w: next(i for i, l in enumerate(lines) if l.startswith(f"probe: {w} "))
              for w in ("playing", "stopped", "restarted")}
        between = [l for l in lines[at["playing"]:at["stopped"]] if l.startswith("beatloom: ")]
        # The bang the stop click lands on may still print; none later.
        if len(between) > 1:
            failures.append(f"{label}: [beatloom] played on after stop: {between[:3]}")
        if not any(l.startswith("beatloom: ") for l in lines[at["stopped"]:at["restarted"]]):
            failures.append(f"{label}: [beatloom] played nothing after start")
        if not any(l.startswith("beatloom: ") for l in lines[:at["playing"]]):
            failures.append(f"{label}: [beatloom] played nothing on load")
        if not any(l.startswith("formloom-demo: time ") for l in lines[:at["playing"]]):
            failures.append(f"{label}: [formloom-demo] played nothing on load")
    if proc.returncode != 0:
        failures.append(f"{label}: Pd exited with {proc.returncode}")
    return failures, console


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pd", required=True)
    ap.add_argument("--xvfb", required=True)
    ap.add_argument("--stage", required=True, help="the built library folder")
    ap.add_argument("--build", required=True, help="the build folder, for cmake --install")
    ap.add_argument("--cmake", required=True)
    ap.add_argument("demo_dir")
    args = ap.parse_args()
    failures, consoles = [], []
    with tempfile.TemporaryDirectory(prefix="demo-gui-") as tmp:
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen([args.xvfb, "-displayfd", str(write_fd), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_fd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            with os.fdopen(read_fd) as f:
                number = f.readline().strip()
            if not number:
                sys.exit("FAIL: Xvfb did not start")
            display = ":" + number

            # As in a clone after make: demo/ beside build/loomwork.
            clone = os.path.join(tmp, "clone")
            shutil.copytree(args.demo_dir, os.path.join(clone, "demo"))
            os.makedirs(os.path.join(clone, "build"))
            os.symlink(os.path.abspath(args.stage), os.path.join(clone, "build", "loomwork"))
            empty_home = os.path.join(tmp, "empty-home")
            os.makedirs(empty_home)
            found, console = run_case(args, "clone", os.path.join(clone, "demo", "demo.pd"),
                                      empty_home, display)
            failures += found
            consoles.append(console)

            # Installed: the library in HOME/.local/lib/pd/extra, the demo elsewhere.
            home = os.path.join(tmp, "home")
            extra = os.path.join(home, ".local", "lib", "pd", "extra")
            subprocess.run([args.cmake, "--install", args.build, "--prefix", extra],
                           check=True, stdout=subprocess.DEVNULL)
            alone = os.path.join(tmp, "somewhere", "demo")
            shutil.copytree(args.demo_dir, alone)
            found, console = run_case(args, "installed", os.path.join(alone, "demo.pd"), home,
                                      display)
            failures += found
            consoles.append(console)
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=30)
    if failures:
        sys.stderr.write("FAIL:\n" + "".join(f"  {f}\n" for f in failures))
        for c in consoles:
            sys.stderr.write("---- console ----\n" + c[-4000:])
        return 1
    print("the demo opened with its GUI from a clone and from an installed library: "
          "it played, stopped and played again, with no fault on the console")
    return 0


if __name__ == "__main__":
    sys.exit(main())
