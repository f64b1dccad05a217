#!/usr/bin/env python3
"""Checks the wiring of a help patch, read from the file, in every canvas:

- every [beatloom] and [formloom] box has a connection coming in, so that
  the patch can reach it, and every one of its outlets is connected, so
  that what the object sends shows somewhere. A box without any
  connection, in or out, only names the object (as at the head of a help
  patch) and is left alone;
- every message box with a message for its outlet (anything before its
  first ';') is connected, so that a click reaches the object.

A patch without a wired [beatloom] or [formloom] box fails too.

Usage: help_wiring.py HELP_PATCH
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pd_patch import parse, unescape  # noqa: E402

FORMLOOM_TYPES = {"melody", "Melody", "harmony", "Harmony", "rhythm", "Rhythm"}


def outlet_count(box):
    """How many outlets a [beatloom] or [formloom] box has; None for other boxes."""
    name = box.class_name()
    if name == "beatloom":
        return 1
    if name == "formloom":
        typed = len(box.atoms) > 1 and unescape(box.atoms[1]) in FORMLOOM_TYPES
        return 3 if typed else 0
    return None


def faults(top):
    found, looms = [], 0
    for canvas in top.walk():
        for box in canvas.boxes:
            connected = canvas.connected_outlets(box)
            outlets = outlet_count(box)
            if outlets is not None and canvas.is_wired(box):
                looms += 1
                if not canvas.connected_inlets(box):
                    found.append(f"no connection comes into {box}")
                for outlet in range(outlets):
                    if outlet not in connected:
                        found.append(f"outlet {outlet} of {box} is not connected")
            if box.kind == "msg" and box.message_parts()[0] and 0 not in connected:
                found.append(f"message box {box} is not connected")
    if looms == 0:
        found.append("no wired [beatloom] or [formloom] box in the patch")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = faults(parse(sys.argv[1]))
    if found:
        sys.stderr.write(f"FAIL: {sys.argv[1]}\n" + "".join(f"  {f}\n" for f in found))
        return 1
    print(f"{sys.argv[1]}: every object is wired in and out, every message box is connected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
