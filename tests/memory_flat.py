#!/usr/bin/env python3
"""A [beatloom] playing for hours of logical time must not grow.

Runs the same patch in the real Pd for a short and for a ten times longer
stretch of logical time and compares the peak resident memory of the two
runs. A leak per phrase or per bang shows as a difference that grows with
the length of the run.

Usage: memory_flat.py PD LIBDIR PATCH SHORT_HOURS LONG_HOURS MAX_GROWTH_KB
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_pd_test import pd_command  # noqa: E402


def measured(pd, lib, patch, hours):
    """Plays the patch for HOURS; returns (peak RSS in kB, bangs played)."""
    env = dict(os.environ)
    if os.environ.get("LOOMWORK_PD_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["LOOMWORK_PD_PRELOAD"]
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.dup2(write_end, 2)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.close(read_end)
        cmd = pd_command(pd, lib, patch, [f"hours {hours}"])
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
    return usage.ru_maxrss, float(bangs.group(1))


def main():
    pd, lib, patch, short_h, long_h, max_growth = sys.argv[1:7]
    short_rss, short_bangs = measured(pd, lib, patch, short_h)
    long_rss, long_bangs = measured(pd, lib, patch, long_h)
    print(f"{short_h} h: {short_bangs:.0f} bangs, peak {short_rss} kB; "
          f"{long_h} h: {long_bangs:.0f} bangs, peak {long_rss} kB")
    if long_bangs <= short_bangs * 5:
        sys.exit("FAIL: the long run did not play proportionally longer")
    if long_rss - short_rss > int(max_growth):
        sys.exit(f"FAIL: memory grew by {long_rss - short_rss} kB")


if __name__ == "__main__":
    main()
