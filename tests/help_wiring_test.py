#!/usr/bin/env python3
"""help_wiring.py on small patches: which wiring it passes and which it
reports, on the main canvas and in subpatches."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from help_wiring import faults  # noqa: E402
from pd_patch import parse  # noqa: E402

HEAD = "#N canvas 0 0 600 400 12;\n#X obj 20 12 beatloom 4;\n"
# A wired [beatloom] on the main canvas: message -> object -> print.
WIRED = ("#X msg 20 60 1;\n#X obj 20 90 beatloom;\n#X obj 20 120 print;\n"
         "#X connect 1 0 2 0;\n#X connect 2 0 3 0;\n")


def subpatch(body, name="sub"):
    return f"#N canvas 0 0 400 300 {name} 0;\n{body}#X restore 300 12 pd {name};\n"


# (label, patch, the faults reported, in order)
CASES = [
    ("wired in and out", HEAD + WIRED, []),
    ("only an outgoing connection", HEAD + "#X obj 20 90 beatloom;\n#X obj 20 120 print;\n"
     "#X connect 1 0 2 0;\n", ["no connection comes into [beatloom] at 20.0 90.0 in the main canvas"]),
    ("only an incoming connection", HEAD + "#X msg 20 60 1;\n#X obj 20 90 beatloom;\n"
     "#X connect 1 0 2 0;\n", ["outlet 0 of [beatloom] at 20.0 90.0 in the main canvas is not connected"]),
    ("a subpatch box with only an outgoing connection",
     HEAD + WIRED + subpatch("#X obj 10 10 beatloom 3;\n#X obj 10 40 print;\n#X connect 0 0 1 0;\n"),
     ["no connection comes into [beatloom 3] at 10.0 10.0 in [pd sub]"]),
    ("a subpatch wired in and out, one level further in",
     HEAD + WIRED + subpatch(subpatch("#X msg 10 10 reset;\n#X obj 10 40 beatloom 3;\n"
                                      "#X obj 10 70 print;\n#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n",
                                      "inner")), []),
    # The main canvas's connections number the main canvas's boxes only:
    # box 1 there is the message, not the subpatch's [beatloom].
    ("connections of the canvas around a subpatch", HEAD + subpatch(
        "#X obj 10 10 beatloom 3;\n#X obj 10 40 print;\n#X connect 0 0 1 0;\n") +
     "#X msg 20 60 1;\n#X obj 20 90 print;\n#X connect 2 0 3 0;\n",
     ["no connection comes into [beatloom 3] at 10.0 10.0 in [pd sub]"]),
    ("formloom fed on one inlet, every outlet connected", HEAD +
     "#X msg 20 60 commit;\n#X obj 20 90 formloom melody;\n#X obj 20 120 print a;\n"
     "#X obj 120 120 print b;\n#X obj 220 120 print c;\n#X connect 1 0 2 0;\n#X connect 2 0 3 0;\n"
     "#X connect 2 1 4 0;\n#X connect 2 2 5 0;\n", []),
    ("formloom with outgoing connections only", HEAD +
     "#X obj 20 90 formloom rhythm;\n#X obj 20 120 print a;\n#X obj 120 120 print b;\n"
     "#X obj 220 120 print c;\n#X connect 1 0 2 0;\n#X connect 1 1 3 0;\n#X connect 1 2 4 0;\n",
     ["no connection comes into [formloom rhythm] at 20.0 90.0 in the main canvas"]),
    ("no wired object at all", HEAD, ["no wired [beatloom] or [formloom] box in the patch"]),
]


class HelpWiring(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            for label, text, expected in CASES:
                with self.subTest(label):
                    path = os.path.join(folder, "case.pd")
                    with open(path, "w") as f:
                        f.write(text)
                    self.assertEqual(faults(parse(path)), expected)


if __name__ == "__main__":
    unittest.main()
