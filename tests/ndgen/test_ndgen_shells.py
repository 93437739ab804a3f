"""Shells: interface-only structs whose bases are shells or "object"."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_ndgen import SCHEMA, write_source, ndgen  # noqa: E402

# (case, module b's text, expected problem text or None)
CASES = [
    ("shell chain", "module b\nstruct X, shell\nstruct Y : X, shell\nstruct Z : Y, shell\n", None),
    ("shell on object", "module b\nstruct X : object, shell\n", None),
    ("shell with further operations", "module b\nstruct X, shell, extra\n", None),
    ("shell written by hand", "module b\nstruct X, shell, hand\n", "shell X can have no attributes or hand"),
    ("struct on a shell", "module b\nstruct X, shell\nstruct Y : X\n", "base 'X' of Y is a shell"),
    ("shell on a struct", "module b\nstruct X\nstruct Y : X, shell\n", "base 'X' of Y is not a shell"),
    ("struct on object", "module b\nstruct X : object\n", "base 'object' of X is no struct"),
    ("shell on a basic type", "module b\nstruct X : int, shell\n", "base 'int' of X is no struct"),
]


class ShellTest(unittest.TestCase):
    def test_shell_bases(self):
        for case, text, problem in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as d:
                write_source(d, {"b.nds": text})
                if problem is None:
                    ndgen.load(d)
                    continue
                with self.assertRaises(ndgen.SchemaError) as cm:
                    ndgen.load(d)
                self.assertEqual(len(cm.exception.problems), 1, str(cm.exception))
                self.assertIn(problem, cm.exception.problems[0][2])

    def test_chains_of_the_real_source(self):
        s = ndgen.load(os.path.join(SCHEMA, "nd"))
        rta = s.lookup("rta_l03::RunTimeAdapter_L03")
        self.assertEqual([t.registry_name for t in rta.bases],
                         ["rta_j03::RunTimeAdapter_J03", "rta_k01::RunTimeAdapter_K01",
                          "rta_k03::RunTimeAdapter_K03", "rta_l01::RunTimeAdapter_L01"])
        info = s.lookup("modstsintf_k03::ModifyStatusInfo_K03")
        self.assertEqual((info.base, info.base_object, info.impl_name), (None, True, None))
        self.assertIn('"base": "object"', ndgen.driver.emit_dump.dump(s))


if __name__ == "__main__":
    unittest.main()
