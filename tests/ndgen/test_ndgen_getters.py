"""Unions whose interface reads its cases only: the label-writing setters stay on the implementation."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_ndgen import class_body, generate, write_source, ndgen  # noqa: E402

SOURCE = {
    "g.nds": "module g\nunion R, getters\n  0 Text: string\n  1 Num: int\nunion W\n  0 Text: string\n",
    "order.nds": "forcing g\nregistration g\n",
}


class GettersOnlyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.header, _ = generate(SOURCE)

    def test_interface_reads_and_implementation_writes(self):
        iface, impl = class_body(self.header, "ND_R"), class_body(self.header, "ND_R_i")
        self.assertIn("virtual xstring getText() = 0;", iface)
        self.assertIn("virtual int32_t getNum() = 0;", iface)
        self.assertNotIn("set", iface)
        self.assertIn("    xstring setText(const xstring &value) { return ndsetcase(discr, Text, value, 0); }", impl)
        self.assertIn("    void setNum(int32_t value) { ndsetcase(discr, Num, value, 1); }", impl)
        self.assertIn("virtual void rawSetNum(int32_t value)", impl)
        # Without the option both sides keep the pair.
        self.assertIn("virtual xstring setText(const xstring &value) = 0;", class_body(self.header, "ND_W"))

    def test_option_applies_to_unions_only(self):
        with tempfile.TemporaryDirectory() as d:
            write_source(d, {"a.nds": "module a\nstruct S, getters\n  A: int\n", "b.nds": "module b\n",
                             "order.nds": "forcing a\nforcing b\nregistration a\nregistration b\n"})
            with self.assertRaises(ndgen.SchemaError) as caught:
                ndgen.load(d)
        self.assertIn("option 'getters' does not apply to a struct", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
