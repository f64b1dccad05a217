#!/usr/bin/env python3
"""[beatloom] inside the real Pd, in batch mode (logical time as fast as it goes).

  tick     The longest clock tick of a playing default object that a `set`
           switches to the heaviest attributes (phrase length 100, density 6,
           groove 6, meter 8, consonance 6, subdivision 6, tempo 300); the
           first heavy phrase is generated inside the tick that ends the
           default one. [realtime] is started by each bang and read by a
           [delay 0] that fires right after the tick returns. Median of RUNS.
  objects  OBJECTS [beatloom] with default attributes against as many
           [delay] loops that play the same number of bangs in the same
           logical time: wall time per bang of each, and their ratio, for
           every run, with the wall-clock second each run started in (all
           objects that refill within one second draw the same phrase).

  refill   REFILLERS (16) [beatloom] objects, started at once, that use up a
           one-measure phrase together and refill in the same clock tick with
           the heaviest attributes (set before the start): the longest tick of
           the run, from the first bang of a logical instant to a [delay 0]
           that fires after the last one. All objects are created in the same
           wall-clock second, so they draw the same phrases and stay in step.
           Median and worst of RUNS.

Usage: host_bench.py --pd PD --lib LIBDIR [--runs N] [--objects N] [--refillers N]
                     [--tick-seconds S] [--objects-seconds S] [tick] [objects] [refill]
(S: logical seconds per run)
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from run_pd_test import pd_command  # noqa: E402

HEAVIEST = ["phraselength 100", "density 6", "groove 6", "meter 8", "consonance 6",
            "subdivision 6", "tempo 300"]


class Patch:
    """A Pd patch written object by object; add() returns the object's index."""

    def __init__(self):
        self.lines = ["#N canvas 0 0 900 700 12;"]
        self.count = 0

    def add(self, kind, text):
        if kind == "msg":  # the file format escapes a message's commas and semicolons
            text = text.replace(",", " \\,").replace(";", "\\;")
        self.lines.append(f"#X {kind} 10 {10 + 20 * (self.count % 30)} {text};")
        self.count += 1
        return self.count - 1

    def connect(self, src, outlet, dst, inlet):
        self.lines.append(f"#X connect {src} {outlet} {dst} {inlet};")

    def write(self, folder, name):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("\n".join(self.lines) + "\n")
        return path


def longest_tick(p, source):
    """A [max] that keeps the longest time SOURCE sends, and the [f] that
    holds it for the end; returns the [f]."""
    longest = p.add("obj", "max")
    p.connect(source, 0, longest, 0)
    p.connect(longest, 0, longest, 1)
    keep = p.add("obj", "f")
    p.connect(longest, 0, keep, 1)
    return keep


def end_after(p, order, outlet, run_ms, stop, keep):
    """After RUN_MS from ORDER's OUTLET: STOP, print what KEEP holds, quit."""
    end = p.add("obj", f"delay {run_ms}")
    p.connect(order, outlet, end, 0)
    finish = p.add("obj", "t b b b")
    p.connect(end, 0, finish, 0)
    p.connect(finish, 2, stop, 0)
    show = p.add("obj", "print longest_tick_ms")
    p.connect(finish, 1, keep, 0)
    p.connect(keep, 0, show, 0)
    quit_ = p.add("msg", "; pd quit")
    p.connect(finish, 0, quit_, 0)


def tick_patch(folder, switch_ms, run_ms):
    p = Patch()
    load = p.add("obj", "loadbang")
    order = p.add("obj", "t b b b")
    p.connect(load, 0, order, 0)
    start = p.add("msg", "1")
    loom = p.add("obj", "beatloom 4 60 1 2 1 4 8")
    p.connect(order, 2, start, 0)
    p.connect(start, 0, loom, 0)
    # Every bang starts [realtime]; [delay 0] reads it once the tick is over.
    each = p.add("obj", "t b b")
    p.connect(loom, 0, each, 0)
    after = p.add("obj", "delay 0")
    clock = p.add("obj", "realtime")
    p.connect(each, 1, after, 0)
    p.connect(each, 0, clock, 0)
    p.connect(after, 0, clock, 1)
    keep = longest_tick(p, clock)
    # The switch, while the default phrase plays.
    wait = p.add("obj", f"delay {switch_ms}")
    p.connect(order, 1, wait, 0)
    switch = p.add("msg", ", ".join("set " + s for s in HEAVIEST))
    p.connect(wait, 0, switch, 0)
    p.connect(switch, 0, loom, 0)
    stop = p.add("msg", "0")
    p.connect(stop, 0, loom, 0)
    end_after(p, order, 0, run_ms, stop, keep)
    return p.write(folder, "tick.pd")


def refill_patch(folder, objects, run_ms):
    p = Patch()
    load = p.add("obj", "loadbang")
    order = p.add("obj", "t b b b b")
    p.connect(load, 0, order, 0)
    heavy = p.add("msg", ", ".join("set " + s for s in HEAVIEST))
    start = p.add("msg", "1")
    stop = p.add("msg", "0")
    # Every bang: a bang in a later logical instant than the one before
    # restarts [realtime]; [delay 0] reads it after the instant's last tick.
    each = p.add("obj", "t b b b")
    logical = p.add("obj", "timer")
    later = p.add("obj", "> 0")
    first = p.add("obj", "sel 1")
    clock = p.add("obj", "realtime")
    after = p.add("obj", "delay 0")
    p.connect(each, 2, logical, 1)
    p.connect(logical, 0, later, 0)
    p.connect(later, 0, first, 0)
    p.connect(first, 0, clock, 0)
    p.connect(each, 1, logical, 0)
    p.connect(each, 0, after, 0)
    p.connect(after, 0, clock, 1)
    # The instant of the start, which is also the end of loading, is left out.
    gate = p.add("obj", "spigot")
    p.connect(clock, 0, gate, 0)
    opening = p.add("obj", "delay 0.5")
    open_ = p.add("msg", "1")
    p.connect(opening, 0, open_, 0)
    p.connect(open_, 0, gate, 1)
    keep = longest_tick(p, gate)
    p.connect(order, 2, opening, 0)
    for _ in range(objects):
        loom = p.add("obj", "beatloom 4 60 1 2 1 4 1")  # a one-measure first phrase
        p.connect(heavy, 0, loom, 0)
        p.connect(start, 0, loom, 0)
        p.connect(stop, 0, loom, 0)
        p.connect(loom, 0, each, 0)
    p.connect(order, 3, heavy, 0)
    p.connect(order, 2, start, 0)
    end_after(p, order, 1, run_ms, stop, keep)
    return p.write(folder, "refill.pd")


def many_patch(folder, name, objects, run_ms, make_player):
    """OBJECTS players started together; prints wall ms and bangs at the end."""
    p = Patch()
    load = p.add("obj", "loadbang")
    order = p.add("obj", "t b b b")
    p.connect(load, 0, order, 0)
    clock = p.add("obj", "realtime")
    count = p.add("obj", "f")
    plus = p.add("obj", "+ 1")
    p.connect(count, 0, plus, 0)
    p.connect(plus, 0, count, 1)
    start, stop = make_player(p, None, None, count)  # message boxes shared by all
    for _ in range(objects):
        make_player(p, start, stop, count)
    p.connect(order, 2, clock, 0)
    p.connect(order, 1, start, 0)
    end = p.add("obj", f"delay {run_ms}")
    p.connect(order, 0, end, 0)
    finish = p.add("obj", "t b b b b")
    p.connect(end, 0, finish, 0)
    p.connect(finish, 3, stop, 0)
    wall = p.add("obj", "print wall_ms")
    p.connect(finish, 2, clock, 1)
    p.connect(clock, 0, wall, 0)
    bangs = p.add("obj", "print bangs")
    shown = p.add("obj", "f")
    p.connect(plus, 0, shown, 1)
    p.connect(finish, 1, shown, 0)
    p.connect(shown, 0, bangs, 0)
    quit_ = p.add("msg", "; pd quit")
    p.connect(finish, 0, quit_, 0)
    return p.write(folder, name)


def beatloom_player(p, start, stop, count):
    if start is None:
        return p.add("msg", "1"), p.add("msg", "0")
    loom = p.add("obj", "beatloom 4 60 1 2 1 4 8")
    p.connect(start, 0, loom, 0)
    p.connect(stop, 0, loom, 0)
    p.connect(loom, 0, count, 0)


def delay_player(interval_ms):
    def make(p, start, stop, count):
        if start is None:
            return p.add("msg", "bang"), p.add("msg", "stop")
        loop = p.add("obj", f"delay {interval_ms}")
        p.connect(start, 0, loop, 0)
        p.connect(stop, 0, loop, 0)
        p.connect(loop, 0, loop, 0)
        p.connect(loop, 0, count, 0)
    return make


def run(args, patch, env=None):
    cmd = pd_command([args.pd], args.lib, patch)
    second = int(time.time())
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=args.timeout, env=env)
    err = done.stderr
    if done.returncode != 0 or "couldn't create" in err:
        sys.exit("FAIL: pd run failed\n" + err[-3000:])
    values = {key: float(v) for key, v in re.findall(r"^(\w+): (\S+)$", err, re.M)}
    values["second"] = second
    values["warnings"] = err.count("error: time error")
    return values


def bench_tick(args, folder):
    patch = tick_patch(folder, 5000, args.tick_seconds * 1000)
    longest = []
    for i in range(args.runs):
        v = run(args, patch)
        longest.append(v["longest_tick_ms"])
        print(f"tick run {i + 1}: longest tick {v['longest_tick_ms']:.3f} ms")
        if v["longest_tick_ms"] < 0.01:  # a default phrase takes some 5 µs, a heavy one 30 or more
            print("  (no heavy phrase was generated: give the run more --tick-seconds)")
    print(f"tick: median of {args.runs} runs {statistics.median(longest):.3f} ms, "
          f"worst {max(longest):.3f} ms (one audio block of 64 samples at 48 kHz: 1.333 ms)")


def bench_objects(args, folder):
    run_ms = args.objects_seconds * 1000
    looms = many_patch(folder, "looms.pd", args.objects, run_ms, beatloom_player)
    ratios = []
    for i in range(args.runs):
        b = run(args, looms)
        # [delay] loops with the mean interval of the beatloom run play as
        # many bangs in the same logical time.
        interval = args.objects * run_ms / b["bangs"]
        delays = many_patch(folder, "delays.pd", args.objects, run_ms, delay_player(interval))
        d = run(args, delays)
        per_loom = b["wall_ms"] * 1000 / b["bangs"]
        per_delay = d["wall_ms"] * 1000 / d["bangs"]
        ratios.append(per_loom / per_delay)
        print(f"objects run {i + 1} (second {b['second'] % 100000}): "
              f"beatloom {b['bangs']:.0f} bangs in {b['wall_ms']:.0f} ms = {per_loom:.3f} us/bang, "
              f"delay {d['bangs']:.0f} bangs in {d['wall_ms']:.0f} ms = {per_delay:.3f} us/bang, "
              f"ratio {ratios[-1]:.2f}, time warnings {b['warnings']}")
    print(f"objects: {args.objects} [beatloom] against {args.objects} [delay] loops, "
          f"wall time per bang ratio median {statistics.median(ratios):.2f}, "
          f"range {min(ratios):.2f} to {max(ratios):.2f}")


def bench_refill(args, folder):
    # The one-measure phrases take at most a few seconds of logical time; the
    # heavy phrases that follow last far longer than the run.
    patch = refill_patch(folder, args.refillers, 60 * 1000)
    longest = []
    for i in range(args.runs):
        v = run(args, patch)
        longest.append(v["longest_tick_ms"])
        print(f"refill run {i + 1}: {args.refillers} heavy refills in one tick, "
              f"longest tick {v['longest_tick_ms']:.3f} ms")
    print(f"refill: median of {args.runs} runs {statistics.median(longest):.3f} ms, "
          f"worst {max(longest):.3f} ms (one audio block of 64 samples at 48 kHz: 1.333 ms)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pd", default="pd")
    ap.add_argument("--lib", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--objects", type=int, default=1000)
    ap.add_argument("--refillers", type=int, default=16)
    # The switch is heard when the first default phrase ends, after up to some
    # 150 s (each new measure is timed with those before it); a heavy phrase
    # then plays for an hour and more.
    ap.add_argument("--tick-seconds", type=float, default=600)
    ap.add_argument("--objects-seconds", type=float, default=300)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("which", nargs="*", default=["tick", "objects", "refill"])
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        if "tick" in args.which:
            bench_tick(args, folder)
        if "objects" in args.which:
            bench_objects(args, folder)
        if "refill" in args.which:
            bench_refill(args, folder)


if __name__ == "__main__":
    main()
