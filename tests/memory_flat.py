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
import subprocess
import sys


def run(pd, lib, patch, hours):
    env = dict(os.environ)
    preload = os.environ.get("LOOMWORK_PD_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload
    cmd = [pd, "-nogui", "-nosound", "-nomidi", "-nrt", "-noprefs", "-batch", "-stderr",
           "-path", lib, "-open", patch, "-send", f"hours {hours}"]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    try:
        _, err = proc.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        proc.kill()
        sys.exit("FAIL: pd did not quit")
    # communicate() reaped the child; its peak RSS is in the children's usage,
    # so each run is measured in a fresh interpreter below.
    return proc.returncode, err.decode(errors="replace")


def measured(pd, lib, patch, hours):
    code = ("import resource, sys; sys.path.insert(0, %r); import memory_flat as m; "
            "rc, err = m.run(%r, %r, %r, %r); sys.stderr.write(err); "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); sys.exit(rc)"
            % (os.path.dirname(os.path.abspath(__file__)), pd, lib, patch, hours))
    proc = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0 or "couldn't create" in err:
        sys.exit("FAIL: pd run failed\n" + err[-3000:])
    bangs = re.search(r"bangs: (\S+)", err)
    if not bangs:
        sys.exit("FAIL: the patch did not report its bangs\n" + err[-3000:])
    return int(proc.stdout.decode().strip()), float(bangs.group(1))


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
