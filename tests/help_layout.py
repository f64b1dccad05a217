#!/usr/bin/env python3
"""Checks from the patch file that every window of a patch fits a small
screen (1366 x 768), and that what each window holds lies inside it.

For the file's own canvas and every subpatch ("#N canvas X Y W H ..."):

- the window is at most 1000 pixels wide and 740 tall (Pd's own reference
  help patches are 575 to 740 pixels tall);
- no box covers another (a [cnv] lies under boxes and is left out);
- every box lies inside the window as it opens: nothing left of or above
  its top left corner, nothing within 4 pixels of its right or bottom
  edge, where Pd would show scroll bars. A box's
  size is worked out as Pd's GUI lays it out at zoom 1: its text broken
  into lines at the box width (60 characters when the file gives none) in
  the file's font, or the size an [bng], [tgl] or [cnv] is given, or a
  number box's width with its label beside it.

Usage: help_layout.py PATCH...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pd_patch import parse, unescape  # noqa: E402

MAX_WIDTH = 1000
MAX_HEIGHT = 740
# Pd shows scroll bars once what a window holds comes within a few pixels
# of its edge: boxes must end this far inside.
EDGE = 4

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


def faults(top):
    found = []
    for canvas in top.walk():
        _, _, width, height = canvas.window
        where = canvas.label()
        if width > MAX_WIDTH or height > MAX_HEIGHT:
            found.append(f"{where}: the window is {width} x {height}, more than "
                         f"{MAX_WIDTH} x {MAX_HEIGHT}")
        placed = []
        for box in canvas.boxes:
            rect = box_rect(box, top.font)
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
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    failed = False
    for path in sys.argv[1:]:
        top = parse(path)
        found = faults(top)
        if found:
            failed = True
            sys.stderr.write(f"FAIL: {path}\n" + "".join(f"  {f}\n" for f in found))
        else:
            sizes = ", ".join(f"{c.label()} {c.window[2]} x {c.window[3]}" for c in top.walk())
            print(f"{path}: every window fits, and holds its boxes: {sizes}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
