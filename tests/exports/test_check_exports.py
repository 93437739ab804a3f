"""The export map generator and the export check on a small library built here."""
import os
import subprocess
import sys
import tempfile
import unittest

import check_exports

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import vyrexports  # noqa: E402

MARK = '#define MARK __attribute__((visibility("default")))\n'
# A marked function, a marked class with a virtual base (vtable, VTT,
# typeinfo), an unmarked one, and a standard-library instantiation.
CORE = MARK + """#include <map>
#include <string>
extern "C" MARK int fixtureCount(void) { return 3; }
struct Base { virtual ~Base() {} };
class MARK Shape : public virtual Base { public: Shape(); virtual int sides(); };
Shape::Shape() {}
int Shape::sides() { return 4; }
int fixtureHidden(void) { return 5; }
MARK int fixtureCounts(const char *key) { static std::map<std::string, int> seen; return ++seen[key] * fixtureCount(); }
"""
NODE = "FIXTURE_1"
PLATFORM = MARK + 'extern "C" int fixturePlatform(void) { return 1; }\n'
LEAKY_PLATFORM = MARK + 'extern "C" MARK int fixturePlatform(void) { return 1; }\n'
RUNTIME_NAME = MARK + 'extern "C" MARK char *strdup(const char *) { return nullptr; }\n'


class ExportsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.required = os.path.join(self.dir.name, "required")
        os.mkdir(self.required)
        self.objects = {}

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def compiled(self, text):
        """The object of one unit, compiled once per test."""
        if text not in self.objects:
            src, obj = self.path(f"u{len(self.objects)}.cpp"), self.path(f"u{len(self.objects)}.o")
            with open(src, "w", encoding="utf-8") as f:
                f.write(text)
            subprocess.run(["g++", "-std=c++20", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
                            "-c", src, "-o", obj], check=True)
            self.objects[text] = obj
        return self.objects[text]

    def check(self, units, script, required=(), symbolic=True):
        """units: (library, source); script: 'generated', 'none' or text of a hand-kept one; symbolic: linked
        with -Bsymbolic-functions."""
        listing, objects = [], []
        for lib, text in units:
            objects.append(self.compiled(text))
            listing.append(f"{lib}\t{objects[-1]}\n")
        with open(self.path("objects"), "w", encoding="utf-8") as f:
            f.writelines(listing)
        with open(os.path.join(self.required, "r.txt"), "w", encoding="utf-8") as f:
            f.writelines(r + "\n" for r in required)
        link = ["g++", "-shared", "-o", self.path("lib.so")] + objects
        if symbolic:
            link.append("-Wl,-Bsymbolic-functions")
        if script == "generated":
            subprocess.run([sys.executable, vyrexports.__file__, self.path("objects"), self.path("map"), NODE],
                           check=True)
        elif script != "none":
            with open(self.path("map"), "w", encoding="utf-8") as f:
                f.write(script)
        if script != "none":
            link.append("-Wl,--version-script=" + self.path("map"))
        subprocess.run(link, check=True)
        return check_exports.problems(self.path("lib.so"), self.path("objects"), self.required, NODE)[0]

    def test_the_library_exports_exactly_its_marks(self):
        required = ["fixtureCount", "VTT for Shape", "typeinfo for Shape", "Shape::sides()"]
        cases = [  # units, version script, the problems it must report (empty: none)
            ([("core", CORE), ("vyr_platform", PLATFORM)], "generated", []),
            ([("core", CORE)], "none", ["exported without a mark: _ZNSt", "exported outside the version node "
                                        "FIXTURE_1: fixtureCount"]),
            ([("core", CORE)], "{ global: fixtureCount; _ZN5Shape*; _ZTV5Shape; _ZTI5Shape; _ZTS5Shape; local: *; };",
             ["marked but hidden: _ZTT5Shape", "marked but hidden: _Z13fixtureCounts", "missing export: VTT for Shape",
              "exported outside the version node FIXTURE_1: _ZTV5Shape"]),
            ([("core", CORE)], "FIXTURE_1 { global: fixtureCount; }; FIXTURE_2 { global: *; local: _ZNSt*; };",
             ["version node other than FIXTURE_1: FIXTURE_2", "exported outside the version node FIXTURE_1: "
              "_ZTI5Shape"]),
            ([("core", CORE), ("vyr_platform", LEAKY_PLATFORM)], "generated",
             ["platform-layer name exported: fixturePlatform"]),
            ([("core", CORE), ("core", RUNTIME_NAME)], "generated", ["runtime name exported: strdup"]),
        ]
        for units, script, expected in cases:
            with self.subTest(libs=[u[0] for u in units], script=script[:12], expected=expected):
                found = self.check(units, script, required)
                if not expected:
                    self.assertEqual(found, [])
                for e in expected:
                    self.assertTrue(any(p.startswith(e) for p in found), (e, found))
                self.assertFalse([p for p in found if "fixtureHidden" in p], found)

    def test_calls_to_own_functions_bind_inside(self):
        # fixtureCounts calls fixtureCount: through the PLT unless linked with -Bsymbolic-functions.
        found = self.check([("core", CORE)], "generated", symbolic=False)
        self.assertEqual(found, ["called through the PLT though defined here: fixtureCount"])
        self.assertEqual(self.check([("core", CORE)], "generated"), [])

    def test_names_listed_as_absent(self):
        found = self.check([("core", CORE)], "generated", ["fixtureCount", "!fixtureHidden", "!fixtureCount"])
        self.assertEqual(found, ["exported though listed as absent: fixtureCount"])


if __name__ == "__main__":
    unittest.main()
