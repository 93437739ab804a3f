"""The exception-barrier check of the exported C functions, on small objects."""
import contextlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "exports"))
import check_cboundary  # noqa: E402

HEAD = """#include "basictk/rtlcore/qmocbarrier.h"
#define OUT __attribute__((visibility("default")))
"""

# Every exported C function here is in a barrier form; the rest need none.
GOOD = HEAD + """
extern "C" {
OUT int tryBlock(int a)
try {
    return a;
}
QMO_C_CATCH(qmoCrtConv)

OUT void tryBlockVoid(void) try { } QMO_C_CATCH_VOID(qmoCrtConv)

OUT BOOL
lambdaForm(int a,
           int b) { return qmoCBarrier<qmoWin32Conv>([&] { return a < b; }); }

#define MAKE(name) OUT int name(int a) try { return a + 1; } QMO_C_CATCH(qmoCrtConv)
#define MAKE_TWICE(a, b) MAKE(a) MAKE(b)
MAKE_TWICE(madeOne, madeTwo)

OUT __attribute__((noreturn)) void ends(void) try { abort(); } QMO_C_CATCH_NORETURN

int hidden(int a) { return a; }
static int local(int a) { return a; }
}
OUT int cplusplus(int a) { return local(a) + hidden(a); }
"""

# Each exported C function here escapes the barrier some way.
BAD = HEAD + """
extern "C" {
OUT int plainBody(int a) { return a; }

OUT int barrierAndMore(int a)
{
    a++;
    return qmoCBarrier<qmoCrtConv>([&] { return a; });
}

OUT int tryWithoutCatchMacro(int a)
try {
    return a;
} catch (...) {
    return -1;
}

#define MAKE(name) OUT int name(int a) { a++; return qmoCBarrier<qmoCrtConv>([&] { return a; }); }
MAKE(madeBare)
}
"""

# Optimised, the helper is inlined at the start of each exported function;
# its name ends theirs, and binutils then gives the helper's line for them.
# The empty functions come out identical, and their entries carry no code.
INLINED = HEAD + """
namespace {
bool tracing()
{
    static const bool on = getenv("FIXTURE_TRACING") != nullptr;
    return on;
}
} // namespace

extern "C" {
OUT int guarded_tracing(void)
try {
    return tracing() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

OUT int bare_tracing(void) { return tracing() ? 2 : 0; }

OUT void quietOne(void *)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

OUT void quietTwo(void *)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

OUT void quietBare(void *) {}
}
"""


class CBoundaryTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def compile(self, name, text, debug=True, optimise=False):
        src = os.path.join(self.dir.name, name + ".cpp")
        obj = os.path.join(self.dir.name, "lib.dir", name + ".cpp.o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        flags = (["-g"] if debug else []) + (["-O2"] if optimise else [])
        subprocess.run(["c++", "-std=c++20", "-fvisibility=hidden", "-c", "-I", ROOT] + flags + [src, "-o", obj],
                       check=True)
        return obj, src

    def problems(self, obj, src):
        found, _ = check_cboundary.check(["--objects", obj, src])
        return found

    def test_barrier_forms_pass(self):
        self.assertEqual(self.problems(*self.compile("good", GOOD)), [])

    def test_each_escape_is_named_with_its_line(self):
        obj, src = self.compile("bad", BAD)
        lines = BAD.split("\n")
        want = ["%s:%d: %s" % (src, next(i for i, l in enumerate(lines, 1) if l.startswith(where)), name)
                for name, where in (("barrierAndMore", "OUT int barrierAndMore"), ("madeBare", "MAKE(madeBare)"),
                                    ("plainBody", "OUT int plainBody"),
                                    ("tryWithoutCatchMacro", "OUT int tryWithoutCatchMacro"))]
        self.assertEqual([p.split(" is exported")[0] for p in self.problems(obj, src)], want)

    def test_optimised_function_is_found_at_its_declarator(self):
        obj, src = self.compile("inlined", INLINED, optimise=True)
        lines = INLINED.split("\n")
        helper = next(i for i, l in enumerate(lines, 1) if l.startswith("bool tracing()"))
        bare = [next(i for i, l in enumerate(lines, 1) if l.startswith(start))
                for start in ("OUT int bare_tracing", "OUT void quietBare")]
        # The case the check must read past: nm puts both functions at the helper.
        table = subprocess.run(["nm", "-l", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
        at = {l.split()[2]: int(l.rpartition(":")[2]) for l in table.splitlines() if "_tracing\t" in l}
        self.assertEqual(at, {"guarded_tracing": helper, "bare_tracing": helper})
        self.assertEqual([p.split(" is exported")[0] for p in self.problems(obj, src)],
                         ["%s:%d: bare_tracing" % (src, bare[0]), "%s:%d: quietBare" % (src, bare[1])])

    def test_objects_without_debug_information_fail(self):
        obj, src = self.compile("nodebug", GOOD, debug=False)
        found = self.problems(obj, src)
        self.assertEqual(len(found), 6)
        self.assertTrue(all("no debug line information" in p for p in found))

    def test_build_without_debug_information_is_skipped(self):
        obj, src = self.compile("release", GOOD, debug=False)  # as a Release build leaves it
        manifest = os.path.join(self.dir.name, "manifest.json")
        with open(manifest, "w", encoding="utf-8") as f:
            json.dump({"root": self.dir.name, "binary": self.dir.name,
                       "targets": [{"name": "lib", "kind": "library", "part_of": "", "rebuilds": "", "links": [],
                                    "objects": [obj], "sources": [src]}]}, f)
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(check_cboundary.main([manifest]), check_cboundary.SKIPPED)
            self.compile("release", BAD)
            self.assertEqual(check_cboundary.main([manifest]), 1)


if __name__ == "__main__":
    unittest.main()
