#!/usr/bin/env python3
"""Clicks every message box of a help patch in the real Pd, as a user would.

The boxes and their positions are read from the patch file, so the test
follows the patch as it changes. Pd runs headless in batch mode with the
help patch and a driver patch written for this run. The driver clicks the
boxes of the main canvas and then those of each subpatch, in order of
position (top to bottom, then left to right), two seconds of logical time
apart, so that what a click starts can play before the next one. A click is
the canvas messages "mouse X Y 1 0" and "mouseup X Y 1" at a point inside
the box; a subpatch is opened ("vis 1") while its boxes are clicked, since
a canvas that was never shown has no editor and ignores the mouse.

Every click must really activate its box. The driver adds a [print] probe
to each canvas for each box with a message for its outlet, connected to
that outlet, and a [receive] probe for the first receiver that a box
without such a message sends to ("; help-fl-mel bang"). Each click is
framed by two marks in the same logical time, and its own probe's line
must come between them. An empty box is clicked and not checked.

A box may be meant to err, to show a refused message: the comment beside
it (on its row, the nearest to its right) then quotes the console line the
click makes, from "error: " on. That line, and only that one, must come
within the click's own messages; any other fault fails the run as before.

Pd opens the patch from a copy of the library folder in a temporary folder
of its own, so that a file a click writes stays there.

The run fails on any console line that reports a fault (error, warning,
"couldn't create", "bad arguments", "no method", "no matching attribute",
...), on [formloom]'s answer to a box with nothing to play or commit
("Phrase number not available.", "No phrases committed yet.", "No data to
commit."), on a click that activated nothing, when Pd does not get through
every click (a watchdog in the driver quits with 3), on a non-zero exit and
when Pd does not quit within the time bound.

With --fakerand, rand() inside Pd returns the scripted sequence --rand
(default 1), so that what [beatloom] plays is the same on every run.

Pd is started as tests/run_pd_test.py starts it: --pd, or --pd-command and
--pd-preload-option for an emulated Pd.

Usage: help_clicks.py --pd PD --lib LIBDIR [--fakerand LIB [--rand SEQ]]
                      [--timeout SEC] HELP_PATCH   (a patch inside LIBDIR)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pd_patch import parse, unescape  # noqa: E402
from run_pd_test import add_pd_arguments, pd_command, pd_launch  # noqa: E402

GAP_MS = 2000    # logical time between two clicks
TAIL_MS = 5000   # after the last click, for what it started
MARK = "help-click"
FAULT = re.compile(
    r"error|warning|couldn't|can't|cannot|bad arg|no method|no such|not found|"
    r"out of range|no matching|improper|unknown|expected|failed|overflow|"
    r"bug|consistency|sanitizer", re.IGNORECASE)
# [formloom]'s answers to a box that found nothing to work on: in a help
# patch read top to bottom, every box that plays or commits has its phrases.
IDLE = re.compile(r"Phrase number not available|No phrases committed yet|No data to commit")
ROW_PX = 4  # how far a comment's top may lie from its box's to be beside it


def console_form(text):
    """Text as the console prints it: Pd's spacing around ';' and ',' undone."""
    return re.sub(r"\s+([;,])", r"\1", " ".join(text.split()))


def promised_error(box):
    """The console line the comment beside BOX says a click makes, or None."""
    beside = [b for b in box.canvas.boxes if b.kind == "text" and b.x > box.x
              and abs(int(b.y) - int(box.y)) <= ROW_PX]
    if not beside:
        return None
    comment = console_form(min(beside, key=lambda b: int(b.x)).text())
    return comment if comment.startswith("error: ") else None


class Click:
    """One click on one message box, and the probe line that shows it landed."""

    def __init__(self, number, box):
        self.number = number
        self.box = box
        outlet_part, sends = box.message_parts()
        self.outlet_probe = bool(outlet_part)
        self.probe = None  # the [print] name whose line must follow the click
        self.error = promised_error(box)  # the one fault this click must make
        if outlet_part:
            self.probe = f"{MARK}-{number}"
        elif sends and "$" not in sends[0][0]:
            self.probe = f"{MARK}-to-{unescape(sends[0][0])}"

    def point(self):
        return int(self.box.x) + 3, int(self.box.y) + 3


def canvas_names(top, patch_name):
    """The name each canvas that holds message boxes is bound to in Pd."""
    names = {}
    for canvas in top.walk():
        if not any(b.kind == "msg" for b in canvas.boxes):
            continue
        name = f"pd-{patch_name}" if canvas.name is None else f"pd-{canvas.name}"
        if not re.fullmatch(r"[A-Za-z0-9_.+-]+", name):
            sys.exit(f"FAIL: cannot address {canvas.label()} by its name {name!r}")
        if name in names.values():
            sys.exit(f"FAIL: two canvases are named {name}: a click would reach both")
        names[canvas] = name
    return names


def plan(top, patch_name):
    """The clicks in order, and the qlist lines that add the outlet probes
    and make the clicks (a line that is a number waits that long)."""
    clicks, lines = [], ["1"]  # the help patch has finished loading by then
    for canvas, name in canvas_names(top, patch_name).items():
        boxes = sorted((b for b in canvas.boxes if b.kind == "msg"), key=lambda b: (b.y, b.x))
        here = [Click(len(clicks) + i + 1, box) for i, box in enumerate(boxes)]
        clicks += here
        # Each probe is a new box at the end of the canvas, far off the boxes.
        probe_index = len(canvas.boxes)
        for click in (c for c in here if c.outlet_probe):
            lines.append(f"{name} obj -4000 {40 * click.number} print {click.probe}")
            lines.append(f"{name} connect {click.box.index} 0 {probe_index} 0")
            probe_index += 1
        if canvas.name is not None:
            lines.append(f"{name} vis 1")
        for click in here:
            x, y = click.point()
            lines += [f"{MARK} {click.number}", f"{name} mouse {x} {y} 1 0",
                      f"{name} mouseup {x} {y} 1", f"{MARK} after {click.number}", str(GAP_MS)]
        if canvas.name is not None:
            lines.append(f"{name} vis 0")
    lines += [str(TAIL_MS), f"{MARK} done", "pd quit"]
    return clicks, lines


def receiver_probes(clicks):
    """The [print] names of the probes that listen to a receiver, in order."""
    return list(dict.fromkeys(c.probe for c in clicks if c.probe and not c.outlet_probe))


def driver(lines, probes, watchdog_ms):
    """A patch that plays LINES through a [qlist] (a line that is a number
    waits that long), with a [receive] probe for each name in PROBES."""
    adds, pending = [], ""
    for line in lines:
        if line.isdigit():
            pending = line + " "
        else:
            adds.append(f"add {pending}{line}")
            pending = ""
    boxes = [
        "#X obj 10 10 loadbang",
        "#X msg 10 40 " + " \\, ".join(adds + ["bang"]),
        "#X obj 10 70 qlist",
        f"#X obj 10 100 r {MARK}",
        f"#X obj 10 130 print {MARK}",
        f"#X obj 200 10 delay {watchdog_ms}",
        f"#X msg 200 40 \\; {MARK} watchdog \\; pd quit 3",
    ]
    connects = ["0 0 1 0", "1 0 2 0", "3 0 4 0", "0 0 5 0", "5 0 6 0"]
    for probe in probes:
        name = probe[len(f"{MARK}-to-"):]
        boxes += [f"#X obj 400 {10 + 60 * len(connects)} r {name}",
                  f"#X obj 400 {40 + 60 * len(connects)} print {probe}"]
        connects.append(f"{len(boxes) - 2} 0 {len(boxes) - 1} 0")
    return ("#N canvas 0 50 600 400 12;\n" + ";\n".join(boxes) + ";\n"
            + "".join(f"#X connect {c};\n" for c in connects))


def verdict(console, returncode, clicks):
    """The faults found in one run, as lines for the report."""
    faults, seen = [], set()
    by_number = {str(c.number): c for c in clicks}
    clicked, in_click = None, False  # the last click; whether its messages are still running
    for line in console.splitlines():
        if line.startswith(f"{MARK}: "):
            mark = line.split(": ", 1)[1].split()
            in_click = mark[0] in by_number
            clicked = mark[-1]
            continue
        if line.startswith(f"{MARK}-"):
            # Only a probe line within the click's own messages counts:
            # a box that playback triggers later does not answer for it.
            if in_click:
                seen.add((clicked, line.split(":", 1)[0]))
            continue
        if FAULT.search(line) or IDLE.search(line):
            promised = by_number[clicked].error if in_click else None
            if promised is not None and console_form(line) == promised:
                seen.add((clicked, promised))
                continue
            if clicked is None:
                where = "while the patch opened"
            elif clicked in by_number:
                where = f"after click {clicked} on {by_number[clicked].box}"
            else:
                where = f"after {clicked!r}"
            faults.append(f"console: {line!r} {where}")
    for click in clicks:
        if click.probe and (str(click.number), click.probe) not in seen:
            x, y = click.point()
            faults.append(f"click {click.number} at {x} {y} did not activate {click.box}")
        if click.error and (str(click.number), click.error) not in seen:
            faults.append(f"click {click.number} on {click.box} did not post {click.error!r}, "
                          "as the comment beside it says")
    if f"{MARK}: done" not in console.splitlines():
        faults.append("the clicks did not run to the end")
    if returncode != 0:
        faults.append(f"pd exited with {returncode}")
    return faults


def main():
    ap = argparse.ArgumentParser()
    add_pd_arguments(ap)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--fakerand")
    ap.add_argument("--rand", default="1")
    ap.add_argument("patch")
    args = ap.parse_args()

    patch = os.path.abspath(args.patch)
    if os.path.dirname(patch) != os.path.abspath(args.lib):
        sys.exit(f"FAIL: {patch} is not in the library folder {args.lib}")
    top = parse(patch)
    clicks, lines = plan(top, os.path.basename(patch))
    if not clicks:
        sys.exit(f"FAIL: no message box found in {patch}")
    watchdog_ms = GAP_MS * len(clicks) + TAIL_MS + 10000

    pd_env = {}
    preloads = [os.environ["LOOMWORK_PD_PRELOAD"]] if os.environ.get("LOOMWORK_PD_PRELOAD") else []
    if args.fakerand:
        preloads.append(os.path.abspath(args.fakerand))
        pd_env["LOOMWORK_RAND"] = args.rand
    if preloads:
        pd_env["LD_PRELOAD"] = " ".join(preloads)
    pd, env = pd_launch(args, pd_env)
    with tempfile.TemporaryDirectory(prefix="help-clicks-") as tmp:
        # A copy of the library folder: what a click writes stays in this run.
        lib = shutil.copytree(args.lib, os.path.join(tmp, "lib"))
        driver_path = os.path.join(tmp, "help-click-driver.pd")
        with open(driver_path, "w") as f:
            f.write(driver(lines, receiver_probes(clicks), watchdog_ms))
        help_copy = os.path.join(lib, os.path.basename(patch))
        cmd = pd_command(pd, lib, help_copy) + ["-open", driver_path]
        try:
            proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=env, timeout=args.timeout, cwd=tmp)
        except subprocess.TimeoutExpired as e:
            sys.stderr.write(f"FAIL: pd did not quit within {args.timeout} s\n")
            sys.stderr.write((e.stderr or b"").decode(errors="replace")[-4000:])
            return 1

    console = proc.stderr.decode(errors="replace")
    faults = verdict(console, proc.returncode, clicks)
    for click in clicks:
        print(f"click {click.number}: {click.box}")
    if faults:
        sys.stderr.write("FAIL:\n" + "".join(f"  {f}\n" for f in faults))
        sys.stderr.write("---- console ----\n" + console[-8000:])
        return 1
    print(f"{len(clicks)} message boxes clicked, each one answered, no fault on the console")
    return 0


if __name__ == "__main__":
    sys.exit(main())
