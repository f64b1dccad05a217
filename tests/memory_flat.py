#!/usr/bin/env python3
"""A [beatloom] playing for hours of logical time must not grow.

Runs the same patch in the real Pd for a short and for a ten times longer
stretch of logical time. rand() and time() are scripted through the
fakerand preload, so every phrase of both runs is the same phrase and the
two runs differ only in how many phrases they play.

  rss    compares the peak resident memory of the two runs: a leak per
         phrase or per bang shows as a difference that grows with the
         length of the run. Meant for the plain (Release) build; under
         AddressSanitizer freed memory sits in quarantine and peak RSS
         grows with the amount of work.
  leaks  runs the long stretch once with LeakSanitizer on and fails on any
         report. Meant for the sanitizer build.

Usage: memory_flat.py --pd PD --lib LIBDIR --fakerand LIB --mode rss|leaks
                      [--max-growth KB] PATCH SHORT_HOURS LONG_HOURS
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_pd_test import pd_command  # noqa: E402


def measured(args, hours, extra_env):
    """Plays the patch for HOURS; returns (peak RSS in kB, bangs played, console)."""
    env = dict(os.environ)
    env.update(extra_env)
    env["LOOMWORK_RAND"] = "1"
    preloads = [os.environ["LOOMWORK_PD_PRELOAD"]] if os.environ.get("LOOMWORK_PD_PRELOAD") else []
    preloads.append(os.path.abspath(args.fakerand))
    env["LD_PRELOAD"] = " ".join(preloads)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.dup2(write_end, 2)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.close(read_end)
        cmd = pd_command([args.pd], args.lib, args.patch, [f"hours {hours}"])
        os.execvpe(cmd[0], cmd, env)
    os.close(write_end)
    with os.fdopen(read_end, errors="replace") as stream:
        err = stream.read()
    # wait4 gives the peak memory of this one child.
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0 or "couldn't create" in err:
        sys.exit("FAIL: pd run failed\n" + err[-3000:])
    bangs = re.search(r"bangs: (\S+)", err)
    if not bangs:
        sys.exit("FAIL: the patch did not report its bangs\n" + err[-3000:])
    return usage.ru_maxrss, float(bangs.group(1)), err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pd", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--fakerand", required=True)
    ap.add_argument("--mode", choices=["rss", "leaks"], required=True)
    ap.add_argument("--max-growth", type=int, default=512, help="kB")
    ap.add_argument("patch")
    ap.add_argument("short_hours")
    ap.add_argument("long_hours")
    args = ap.parse_args()

    if args.mode == "leaks":
        options = os.environ.get("ASAN_OPTIONS", "").replace("detect_leaks=0", "")
        _, bangs, err = measured(args, args.long_hours,
                                 {"ASAN_OPTIONS": options.strip(":") + ":detect_leaks=1"})
        print(f"{args.long_hours} h: {bangs:.0f} bangs")
        if "LeakSanitizer" in err or "leaked in" in err:
            sys.exit("FAIL: LeakSanitizer reported a leak\n" + err[-6000:])
        return

    short_rss, short_bangs, _ = measured(args, args.short_hours, {})
    long_rss, long_bangs, _ = measured(args, args.long_hours, {})
    print(f"{args.short_hours} h: {short_bangs:.0f} bangs, peak {short_rss} kB; "
          f"{args.long_hours} h: {long_bangs:.0f} bangs, peak {long_rss} kB")
    if long_bangs <= short_bangs * 5:
        sys.exit("FAIL: the long run did not play proportionally longer")
    if long_rss - short_rss > args.max_growth:
        sys.exit(f"FAIL: memory grew by {long_rss - short_rss} kB")


if __name__ == "__main__":
    main()
