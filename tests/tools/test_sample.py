"""The default steps of ./run.sh (scripts/sample-extract) against one build:
the sample is made, its newest version extracted into a folder, and every
file written is well-formed XML.

BUILD names the build folder that holds vyrsample and vyrend.
"""
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ.get("BUILD", "")
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "sample-extract")


@unittest.skipUnless(BUILD, "BUILD names the build folder")
class SampleExtractTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.sample = os.path.join(self.dir.name, "sample")
        self.out = os.path.join(self.dir.name, "out")

    def run_steps(self):
        return subprocess.run([SCRIPT, BUILD, self.out, self.sample], capture_output=True, timeout=300)

    def lines(self, stdout):
        return [line.split("\t") for line in stdout.decode().splitlines()]

    def test_sample_is_made_once_and_extracts_three_documents(self):
        r = self.run_steps()
        self.assertEqual(r.returncode, 0, r.stderr)
        made = self.lines(r.stdout)
        self.assertEqual([m[0] for m in made[:2]], ["bracket.prt.1", "bracket.prt.2"])
        self.assertEqual(made[1][1], os.path.join(self.sample, "bracket.prt.2"))
        extracted = dict(made[2:])
        self.assertEqual(len(extracted), 3, r.stdout)
        self.assertEqual(sorted(os.listdir(self.out)), sorted(os.path.basename(p) for p in extracted.values()))
        self.assertIn("bracket.prt", extracted)
        for path in extracted.values():
            ElementTree.parse(path)
        # Nothing but the two versions and the folder's own files are made.
        self.assertEqual(sorted(os.listdir(self.sample)), ["bracket.prt.1", "bracket.prt.2"])

        # A second run keeps the sample and extracts again.
        with open(os.path.join(self.sample, "bracket.prt.2"), "rb") as f:
            before = f.read()
        r = self.run_steps()
        self.assertEqual(r.returncode, 0, r.stderr)
        again = self.lines(r.stdout)
        self.assertEqual(again[0], ["bracket.prt.2", os.path.join(self.sample, "bracket.prt.2")])
        self.assertEqual(dict(again[1:]), extracted)
        with open(os.path.join(self.sample, "bracket.prt.2"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(self.sample)), ["bracket.prt.1", "bracket.prt.2"])

    def test_usage_and_missing_build(self):
        r = subprocess.run([SCRIPT, BUILD], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 64)
        r = subprocess.run([SCRIPT, self.dir.name, self.out], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"is not built", r.stderr)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
