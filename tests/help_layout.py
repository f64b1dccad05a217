#!/usr/bin/env python3
"""Checks from the patch file that every window of a patch fits a small
screen (1366 x 768), and that what each window holds lies inside it.

For the file's own canvas and every subpatch ("#N canvas X Y W H ..."):

- the window fits a 1366 x 768 screen with Pd's menu bar and the window's
  title bar above it: its top edge y plus its height is at most 680, its
  left edge x plus its width at most 1366, and it is at most 1000 pixels
  wide;
- no box covers another (a [cnv] lies under boxes and is left out);
- every box lies inside the window as it opens: nothing left of or above
  its top left corner, nothing within 6 pixels of its right or bottom
  edge, where Pd would show scroll bars. A box's
  size is worked out as Pd's GUI lays it out at zoom 1: its text broken
  into lines at the box width (60 characters when the file gives none) in
  the file's font, or the size an [bng], [tgl] or [cnv] is given, or a
  number box's width with its label beside it;
- no wire runs over a comment's text, and (with --no-crossings, which the
  demo's check gives) no wire crosses another. A wire runs
  straight from its outlet to its inlet, placed along the box's edge as Pd
  places them; the count of a box's inlets and outlets comes from its
  class, or from the wires that reach it when the class is not known.

Usage: help_layout.py [--no-crossings] PATCH...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pd_patch import parse, unescape  # noqa: E402

MAX_WIDTH = 1000
MAX_BOTTOM = 680  # y + height: 768 less the menu bar, the title bar and a margin
MAX_RIGHT = 1366
# Pd shows scroll bars once what a window holds comes within a few pixels
# of its edge (5 pixels below a [cnv] rule already do it): boxes must end
# this far inside.
EDGE = 6

# Pd's fonts at zoom 1: point size -> (character width, line height).
FONTS = {8: (5, 11), 10: (6, 13), 12: (7, 16), 16: (10, 19), 24: (14, 29), 36: (22, 44)}
DEFAULT_BOX_WIDTH = 60  # characters in a line when the box gives no width
# Margins around a box's text: left + right, top + bottom.
TEXT_MARGIN_X = 4
TEXT_MARGIN_Y = 5


def font_metrics(size):
    """The font Pd uses for a size: the largest of its fonts not above it."""
    fitting = [s for s in FONTS if s <= size] or [min(FONTS)]
    return FONTS[max(fitting)]


def box_text(atoms):
    """A box's text as Pd's GUI shows it: atoms between spaces, no space
    before a ',' or ';', and a line break after each ';'."""
    text = ""
    for atom in atoms:
        if atom in ("\\,", "\\;", ",", ";"):
            text = text.rstrip(" ") + atom[-1] + ("\n" if atom[-1] == ";" else " ")
        else:
            text += unescape(atom) + " "
    return text.rstrip(" ")


def text_lines(text, limit):
    """The lines Pd breaks TEXT into for a box LIMIT characters wide: at a
    line break, else at the last space that leaves at most LIMIT characters
    before it, else after LIMIT characters."""
    lines = []
    while text:
        newline = text.find("\n", 0, limit)
        if newline >= 0:
            lines.append(text[:newline])
            text = text[newline + 1:]
        elif len(text) > limit:
            space = text.rfind(" ", 0, limit + 1)
            if space < 0:
                lines.append(text[:limit])
                text = text[limit:]
            else:
                lines.append(text[:space])
                text = text[space + 1:]
        else:
            lines.append(text)
            text = ""
    return lines or [""]


def box_rect(box, font):
    """The box's left, top, right and bottom edges in the canvas, in pixels."""
    char_w, line_h = font_metrics(font)
    x, y = int(box.x), int(box.y)
    name = box.class_name() if box.kind == "obj" else ""
    number = lambda i: int(float(box.atoms[i]))  # noqa: E731
    if name in ("bng", "tgl") and len(box.atoms) > 1:
        return x, y, x + number(1), y + number(1)
    if name == "cnv" and len(box.atoms) > 3:
        return x, y, x + number(2), y + number(3)
    if box.kind in ("floatatom", "symbolatom", "listbox"):
        width = number(0) or (5 if box.kind == "floatatom" else 10)
        left, top = x, y
        right, bottom = x + width * char_w + TEXT_MARGIN_X, y + line_h + TEXT_MARGIN_Y
        label = unescape(box.atoms[4]) if len(box.atoms) > 4 else "-"
        if label not in ("-", "empty", ""):
            place = number(3)
            label_w = len(label) * char_w
            if place == 0:
                left -= label_w + char_w
            elif place == 1:
                right += label_w + char_w
            elif place == 2:
                top -= line_h
            elif place == 3:
                bottom += line_h
            if place in (2, 3):
                right = max(right, x + label_w)
        return left, top, right, bottom
    atoms = box.atoms if box.kind != "restore" else box.atoms
    lines = text_lines(box_text(atoms), box.width or DEFAULT_BOX_WIDTH)
    columns = box.width or max(len(line) for line in lines)
    return (x, y, x + columns * char_w + TEXT_MARGIN_X,
            y + len(lines) * line_h + TEXT_MARGIN_Y)


def overlap(a, b):
    """Whether two boxes cover each other beyond their margins: Pd sets
    lines of comments 18 pixels apart, closer than a box with its margins
    is tall."""
    m = 2
    return (a[0] + m < b[2] - m and b[0] + m < a[2] - m and
            a[1] + m < b[3] - m and b[1] + m < a[3] - m)


# Inlets and outlets of the classes the patches use: name -> (inlets,
# outlets), or a function of the box's arguments.
IOLETS = {
    "beatloom": (1, 1), "print": (1, 0), "s": (1, 0), "send": (1, 0),
    "r": (0, 1), "receive": (0, 1), "loadbang": (0, 1), "inlet": (0, 1),
    "outlet": (1, 0), "bng": (1, 1), "tgl": (1, 1), "timer": (2, 1),
    "delay": (2, 1), "del": (2, 1), "metro": (2, 1), "osc~": (2, 1),
    "noise~": (1, 1), "*~": (2, 1), "+~": (2, 1), "vline~": (3, 1),
    "dac~": (2, 0), "env~": (1, 1), "list": (2, 1), "f": (2, 1),
    "float": (2, 1), "+": (2, 1), "-": (2, 1), "mod": (2, 1),
    "sel": (2, 2), "select": (2, 2), "spigot": (2, 1), "pdcontrol": (1, 1),
    "declare": (0, 0), "cnv": (0, 0), "text": (0, 0),
    "t": lambda args: (1, max(len(args), 1)),
    "trigger": lambda args: (1, max(len(args), 1)),
    "unpack": lambda args: (1, max(len(args), 2)),
    "pack": lambda args: (max(len(args), 2), 1),
    "formloom": lambda args: (
        {"melody": 3, "harmony": 6, "rhythm": 2}.get(args[0].lower() if args else "", 1),
        3 if args and args[0].lower() in ("melody", "harmony", "rhythm") else 0),
}
IOWIDTH = 7  # an inlet's or outlet's width in pixels
IOMIDDLE = 3


def iolet_counts(canvas, box):
    """The box's inlets and outlets."""
    if box.kind in ("msg", "floatatom", "symbolatom", "listbox"):
        known = (1, 1)
    elif box.kind == "text":
        known = (0, 0)
    elif box.kind == "restore":
        sub = next((c for c in canvas.subpatches if box.atoms[1:2] == [c.name]), None)
        names = [b.class_name() for b in sub.boxes] if sub else []
        known = (names.count("inlet") + names.count("inlet~"),
                 names.count("outlet") + names.count("outlet~"))
    else:
        entry = IOLETS.get(box.class_name())
        known = entry(box.atoms[1:]) if callable(entry) else entry
    used_in = 1 + max((i for _, _, sink, i in canvas.connections if sink == box.index), default=-1)
    used_out = 1 + max((o for source, o, _, _ in canvas.connections if source == box.index),
                       default=-1)
    if known is None:
        return used_in, used_out
    return max(known[0], used_in), max(known[1], used_out)


def iolet_x(rect, index, count):
    """The middle of inlet or outlet INDEX of COUNT along a box's edge."""
    left, _, right, _ = rect
    if count <= 1:
        return left + IOMIDDLE
    return left + (right - left - IOWIDTH) * index / (count - 1) + IOMIDDLE


def wires(canvas, rects):
    """Every wire of the canvas as (source box, sink box, start, end)."""
    found = []
    for source, outlet, sink, inlet in canvas.connections:
        if source >= len(canvas.boxes) or sink >= len(canvas.boxes):
            continue
        a, b = canvas.boxes[source], canvas.boxes[sink]
        ra, rb = rects[source], rects[sink]
        start = (iolet_x(ra, outlet, iolet_counts(canvas, a)[1]), ra[3])
        end = (iolet_x(rb, inlet, iolet_counts(canvas, b)[0]), rb[1])
        found.append((a, b, start, end))
    return found


def segments_cross(p, q, r, s):
    """Whether segment p-q crosses segment r-s at a point inside both."""
    def side(a, b, c):
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    d1, d2, d3, d4 = side(r, s, p), side(r, s, q), side(p, q, r), side(p, q, s)
    return d1 * d2 < 0 and d3 * d4 < 0


def segment_hits_rect(p, q, rect):
    """Whether segment p-q passes through RECT's inside (its margins left out)."""
    m = 2
    left, top, right, bottom = rect[0] + m, rect[1] + m, rect[2] - m, rect[3] - m
    if left >= right or top >= bottom:
        return False
    inside = lambda pt: left < pt[0] < right and top < pt[1] < bottom  # noqa: E731
    if inside(p) or inside(q):
        return True
    corners = [(left, top), (right, top), (right, bottom), (left, bottom)]
    return any(segments_cross(p, q, corners[i], corners[(i + 1) % 4]) for i in range(4))


def wire_faults(canvas, rects, crossings):
    found = []
    lines = wires(canvas, rects)
    for a, b, start, end in lines:
        for box, rect in zip(canvas.boxes, rects):
            if box.kind == "text" and segment_hits_rect(start, end, rect):
                found.append(f"the wire from {a} to {b} runs over the comment {box}")
    for i, (a, b, start, end) in enumerate(lines if crossings else []):
        for c, d, other_start, other_end in lines[i + 1:]:
            if segments_cross(start, end, other_start, other_end):
                found.append(f"the wire from {a} to {b} crosses the wire from {c} to {d}")
    return found


def faults(top, crossings=False):
    found = []
    for canvas in top.walk():
        x, y, width, height = canvas.window
        where = canvas.label()
        if width > MAX_WIDTH or y + height > MAX_BOTTOM or x + width > MAX_RIGHT:
            found.append(f"{where}: the window is {width} x {height} at {x} {y}: wider than "
                         f"{MAX_WIDTH}, or reaching past {MAX_RIGHT} across or {MAX_BOTTOM} down")
        placed = []
        rects = [box_rect(box, top.font) for box in canvas.boxes]
        found.extend(wire_faults(canvas, rects, crossings))
        for box, rect in zip(canvas.boxes, rects):
            left, top_edge, right, bottom = rect
            if left < 0 or top_edge < 0 or right > width - EDGE or bottom > height - EDGE:
                found.append(f"{box} reaches {left} {top_edge} to {right} {bottom}, "
                             f"outside its {width} x {height} window")
            # A [cnv] is a background or a rule that boxes may lie on.
            if box.class_name() == "cnv":
                continue
            for other, other_rect in placed:
                if overlap(rect, other_rect):
                    found.append(f"{box} covers {other}")
            placed.append((box, rect))
    return found


def main():
    args = sys.argv[1:]
    crossings = "--no-crossings" in args
    paths = [a for a in args if a != "--no-crossings"]
    if not paths:
        sys.exit(__doc__)
    failed = False
    for path in paths:
        top = parse(path)
        found = faults(top, crossings)
        if found:
            failed = True
            sys.stderr.write(f"FAIL: {path}\n" + "".join(f"  {f}\n" for f in found))
        else:
            sizes = ", ".join(f"{c.label()} {c.window[2]} x {c.window[3]} at {c.window[0]} "
                              f"{c.window[1]}" for c in top.walk())
            print(f"{path}: every window fits, and holds its boxes: {sizes}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
