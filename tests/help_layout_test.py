#!/usr/bin/env python3
"""help_layout.py on small patches: where a window may open, and which
wires it reports running over a comment or crossing another."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from help_layout import faults  # noqa: E402
from pd_patch import parse  # noqa: E402

# A message wired straight down into a [print], a comment beside it.
BODY = ("#X msg 20 20 bang;\n#X obj 20 120 print;\n#X text 100 60 a comment, f 20;\n"
        "#X connect 0 0 1 0;\n")
# Two wires that cross: left box to right box, right box to left box.
CROSS = ("#X msg 20 20 a;\n#X msg 200 20 b;\n#X obj 20 120 print l;\n#X obj 200 120 print r;\n"
         "#X connect 0 0 3 0;\n#X connect 1 0 2 0;\n")
# Two wires from one outlet, and two into one inlet: they meet but do not cross.
FANS = ("#X msg 20 20 a;\n#X obj 20 120 print l;\n#X obj 200 120 print r;\n"
        "#X msg 200 200 b;\n#X obj 100 300 print m;\n#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n"
        "#X connect 3 0 4 0;\n#X connect 0 0 4 0;\n")
WIRE_OVER = "the wire from [bang] at 20.0 20.0 in the main canvas to [print] at 20.0 120.0 in " \
            "the main canvas runs over the comment [a comment] at {x} 60.0 in the main canvas"


def window(x, y, w, h, body):
    return f"#N canvas {x} {y} {w} {h} 12;\n{body}"


def subpatch(x, y, w, h, body):
    return f"#N canvas {x} {y} {w} {h} sub 0;\n{body}#X restore 300 300 pd sub;\n"


# (label, patch, crossings checked, the faults reported)
CASES = [
    ("a window that fits, its wire clear of the comment", window(0, 0, 400, 400, BODY), False, []),
    ("y + height at 680 fits", window(100, 80, 1000, 600, BODY), False, []),
    ("y + height past 680", window(100, 81, 400, 600, BODY), False,
     ["the main canvas: the window is 400 x 600 at 100 81: wider than 1000, or reaching past "
      "1366 across or 680 down"]),
    ("x + width past 1366", window(400, 0, 1000, 400, BODY), False,
     ["the main canvas: the window is 1000 x 400 at 400 0: wider than 1000, or reaching past "
      "1366 across or 680 down"]),
    ("wider than 1000", window(0, 0, 1001, 400, BODY), False,
     ["the main canvas: the window is 1001 x 400 at 0 0: wider than 1000, or reaching past "
      "1366 across or 680 down"]),
    ("a subpatch past 680", window(0, 0, 400, 400, BODY + subpatch(0, 100, 300, 600, "")), False,
     ["[pd sub]: the window is 300 x 600 at 0 100: wider than 1000, or reaching past "
      "1366 across or 680 down"]),
    ("a wire over a comment", window(0, 0, 400, 400, BODY.replace("text 100 60", "text 10 60")),
     False, [WIRE_OVER.format(x="10.0")]),
    ("a wire over a comment in a subpatch",
     window(0, 0, 500, 500, "#X text 10 10 top;\n" + subpatch(0, 0, 400, 400, BODY.replace(
         "text 100 60", "text 15 60"))), False,
     [WIRE_OVER.format(x="15.0").replace("the main canvas", "[pd sub]")]),
    ("crossing wires, not checked", window(0, 0, 400, 400, CROSS), False, []),
    ("crossing wires, checked", window(0, 0, 400, 400, CROSS), True,
     ["the wire from [a] at 20.0 20.0 in the main canvas to [print r] at 200.0 120.0 in the "
      "main canvas crosses the wire from [b] at 200.0 20.0 in the main canvas to [print l] at "
      "20.0 120.0 in the main canvas"]),
    ("wires that share an outlet or an inlet", window(0, 0, 400, 400, FANS), True, []),
]


class HelpLayout(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            for label, text, crossings, expected in CASES:
                with self.subTest(label):
                    path = os.path.join(folder, "case.pd")
                    with open(path, "w") as f:
                        f.write(text)
                    self.assertEqual(faults(parse(path), crossings), expected)


if __name__ == "__main__":
    unittest.main()
