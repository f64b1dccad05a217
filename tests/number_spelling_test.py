#!/usr/bin/env python3
"""The runner makes the C runtimes' spellings of numbers glibc's, and
changes nothing else."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_pd_test import one_number_spelling  # noqa: E402


class NumberSpelling(unittest.TestCase):
    def test_other_spellings_become_glibcs(self):
        cases = [
            ("out: 3.2963e+012", "out: 3.2963e+12"),
            ("out: 1e-005 2.5E+010", "out: 1e-05 2.5E+10"),
            ("formloom: transposing phrase -1.#IND00 by 2.000000",
             "formloom: transposing phrase nan by 2.000000"),
            ("fl-out: 1.#QNAN 1.#IND -1.#QNAN0 1.#SNAN", "fl-out: nan nan nan nan"),
            ("fl-out: 0 -nan", "fl-out: 0 nan"),
        ]
        for other, glibc in cases:
            with self.subTest(other=other):
                self.assertEqual(one_number_spelling(other), glibc)

    def test_real_differences_stay(self):
        cases = [
            ("out: 3.2963e+012", "out: 3.2964e+12"),
            ("out: 1e+012", "out: 1e+120"),
            ("out: nan", "out: inf"),
            ("out: 1.#INF00", "out: nan"),
            ("out: 1.#IND00", "out: 1.000000"),
        ]
        for a, b in cases:
            with self.subTest(a=a, b=b):
                self.assertNotEqual(one_number_spelling(a), one_number_spelling(b))

    def test_everything_else_is_left_alone(self):
        for line in ["out: 1e+100 1e+12 12 012", "banana nanny", "e+012 alone", "version 0.01",
                     "x1.#INDEX", "----: rhythm and harmony with NaN durations", "out: inf -inf"]:
            with self.subTest(line=line):
                self.assertEqual(one_number_spelling(line), line)


if __name__ == "__main__":
    unittest.main()
