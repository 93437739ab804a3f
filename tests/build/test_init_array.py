"""The .init_array check on small libraries built here, plain and sanitized."""
import os
import subprocess
import tempfile
import unittest

import check_init_array

LOAD = 'static __attribute__((constructor)) void fixtureLoad() {}\nint fixtureTable[4] = {1, 2, 3, 4};\n'
DYNAMIC = "int fixtureCount();\nint fixtureCached = fixtureCount();\nint fixtureCount() { return 3; }\n"
DESTROYED = "struct Held { ~Held(); };\nHeld::~Held() {}\nHeld fixtureHeld;\n"
CONSTANT = "struct Word { constexpr Word() : v(7) {} int v; };\nconstinit Word fixtureWord;\n"


class InitArrayTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def build(self, units, flags):
        srcs = []
        for i, text in enumerate(units):
            srcs.append(os.path.join(self.dir.name, f"unit{i}.cpp"))
            with open(srcs[-1], "w", encoding="utf-8") as f:
                f.write(text)
        lib = os.path.join(self.dir.name, "libfixture.so")
        subprocess.run(["g++", "-std=c++20", "-fPIC", "-shared", *flags, "-o", lib, *srcs], check=True)
        return check_init_array.problems(lib, "fixtureLoad()")

    def test_only_the_load_constructor_and_the_toolchain_pass(self):
        cases = [  # units, extra flags, the unit named in the failure (None: passes)
            ([LOAD, CONSTANT], [], None),
            ([LOAD, CONSTANT], ["-O2", "-fsanitize=address,undefined"], None),
            ([LOAD, DYNAMIC], [], "unit1.cpp"),
            ([LOAD, DYNAMIC], ["-fsanitize=address,undefined"], "unit1.cpp"),
            ([DESTROYED, LOAD], ["-O2"], "unit0.cpp"),
        ]
        for units, flags, culprit in cases:
            with self.subTest(flags=flags, culprit=culprit):
                found = self.build(units, flags)
                if culprit is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(f"_GLOBAL__sub_I_{culprit}", found[0])


if __name__ == "__main__":
    unittest.main()
