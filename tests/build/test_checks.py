"""The build checks themselves, each shown failing on a small wrong tree."""
import os
import subprocess
import tempfile
import unittest

import check_layering
import check_sources
from vyrmanifest import Manifest


class Tree:
    """A throw-away source tree with two libraries, low (below) and high."""

    def __init__(self, root):
        self.root = root
        self.targets = {}
        self.files = {}

    def write(self, rel, text=""):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def target(self, name, sources, kind="library", links=(), part_of="", rebuilds="", objects=(), private=()):
        self.targets[name] = {"name": name, "kind": kind, "part_of": part_of, "rebuilds": rebuilds,
                              "links": list(links), "objects": list(objects),
                              "sources": [os.path.join(self.root, s) for s in sources],
                              "private_headers": [os.path.join(self.root, s) for s in private]}

    def manifest(self):
        return Manifest({"root": self.root, "binary": os.path.join(self.root, "build"),
                         "targets": list(self.targets.values())})

    def layering(self, text):
        return self.write("cmake/layering.txt", text)


LAYERS = "layer low\nlayer high\n"


class ChecksTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        t = self.tree = Tree(self.dir.name)
        t.write("low/low.h", "int low(void);\n")
        t.write("low/low.cpp", '#include "low/low.h"\nint low(void) { return 1; }\n')
        t.write("high/high.h", "int high(void);\n")
        t.write("high/high.cpp", '#include "low/low.h"\n#include "high.h"\nint high(void) { return low(); }\n')
        t.write("tests/low/low_test.cpp")
        t.target("low", ["low/low.cpp"])
        t.target("high", ["high/high.cpp"], links=["low"])
        t.target("low_tests", ["tests/low/low_test.cpp"], kind="executable")

    def tearDown(self):
        self.dir.cleanup()

    def sources(self):
        return check_sources.problems(self.tree.manifest())

    def layering(self, text=LAYERS, symbols=False):
        return check_layering.problems(self.tree.manifest(), self.tree.layering(text), symbols)

    def test_clean_tree_passes_both_checks(self):
        self.assertEqual(self.sources(), [])
        self.assertEqual(self.layering(), [])

    def test_sources_owned_by_no_target_or_by_two_fail(self):
        self.tree.write("high/orphan.cpp")
        self.tree.write("tests/low/orphan_test.cpp")
        self.tree.target("high_tests", ["tests/low/low_test.cpp"], kind="executable")
        self.assertEqual(self.sources(), [
            "high/orphan.cpp: belongs to no target",
            "tests/low/low_test.cpp: compiled by several targets: high_tests, low_tests",
            "tests/low/orphan_test.cpp: belongs to no target",
        ])

    def test_header_claimed_by_two_libraries_or_none_fails(self):
        self.tree.write("low/extra.cpp")
        self.tree.target("high", ["high/high.cpp", "low/extra.cpp"], links=["low"])
        self.tree.write("lonely/lonely.h")
        self.assertEqual(self.sources(), [
            "lonely/lonely.h: belongs to no target",
            "low/low.h: claimed by several libraries: high, low",
            "low/: compiled into several libraries: high, low",
        ])

    def test_folder_compiled_into_two_libraries_fails(self):
        self.tree.write("shared/a.cpp")
        self.tree.write("shared/b.cpp")
        self.tree.target("low", ["low/low.cpp", "shared/a.cpp"])
        self.tree.target("high", ["high/high.cpp", "shared/b.cpp"], links=["low"])
        self.assertEqual(self.sources(), ["shared/: compiled into several libraries: high, low"])

    def test_rebuilt_part_and_parts_of_one_library_are_one_owner(self):
        t = self.tree
        t.write("low/pool.cpp")
        t.target("low_pool", ["low/pool.cpp"], part_of="low")
        t.write("tests/pool/pool_test.cpp")
        t.target("pool_tests", ["tests/pool/pool_test.cpp", "low/pool.cpp"], kind="executable",
                 rebuilds="low_pool")
        self.assertEqual(self.sources(), [])

    def test_upward_include_fails_unless_allowed(self):
        self.tree.write("low/low.cpp", '#include "high/high.h"\n')
        self.assertEqual(self.layering(), ["low/low.cpp:1: low includes high/high.h of high"])
        self.assertEqual(self.layering(LAYERS + "allow low -> high: a hook\n"), [])

    def test_private_header_included_by_another_library_or_a_public_header_fails(self):
        t = self.tree
        t.write("low/detail.h", "int detail(void);\n")
        t.target("low", ["low/low.cpp"], private=["low/detail.h"])
        t.write("low/low.cpp", '#include "low/detail.h"\n')
        t.write("tests/low/low_test.cpp", '#include "low/detail.h"\n')
        self.assertEqual(self.layering(), [], "its own sources and the tests may")
        t.write("high/high.cpp", '#include "low/low.h"\n#include "low/detail.h"\n')
        t.write("low/low.h", '#include "detail.h"\n')
        self.assertEqual(self.layering(), [
            "high/high.cpp:2: high includes low/detail.h, private to low",
            "low/low.h:1: public header includes detail.h, private to low",
        ])

    def test_upward_link_and_library_in_no_layer_fail(self):
        self.tree.target("low", ["low/low.cpp"], links=["high"])
        self.assertEqual(self.layering("layer high\n"), [
            "low: in no layer of the layering file",
        ])
        self.assertIn("low links high, which is not below it", self.layering())

    def test_upward_symbol_fails_and_unused_allowance_is_reported(self):
        t = self.tree
        t.write("low/low.cpp", "int high(void);\nint low(void) { return high(); }\n")
        objects = {}
        for name, src in (("low", "low/low.cpp"), ("high", "high/high.cpp")):
            obj = os.path.join(self.dir.name, name + ".o")
            subprocess.run(["c++", "-c", "-I", self.dir.name, os.path.join(self.dir.name, src), "-o", obj],
                           check=True)
            objects[name] = obj
        t.target("low", ["low/low.cpp"], objects=[objects["low"]])
        t.target("high", ["high/high.cpp"], links=["low"], objects=[objects["high"]])
        self.assertEqual(self.layering(symbols=True), ["low calls high: high() (low.o)"])
        allowing = LAYERS + "allow low -> high: a hook\n"
        self.assertEqual(self.layering(allowing, symbols=True), [])
        t.target("low", ["low/low.cpp"])  # the call is gone
        self.assertEqual(self.layering(allowing, symbols=True), ["allowed edge low -> high is not used any more"])

if __name__ == "__main__":
    unittest.main()
