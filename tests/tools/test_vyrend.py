"""The vyrend client as a user runs it: a child process per call, its exit
code, what it prints, and that it writes nothing it was not asked to.

The client's path comes in VYREND; it finds libvyrend.so.1 beside itself.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

VYREND = os.environ.get("VYREND", "")
COMMANDS = ["check", "check-nd", "extract", "extract-type", "supported", "trail", "trail-type", "merge", "version",
            "debug"]


def run(*args, cwd=None, env=None, client=None):
    return subprocess.run([client or VYREND, *args], cwd=cwd, env=env, capture_output=True, timeout=120)


@unittest.skipUnless(VYREND, "VYREND names the client")
class ClientTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def listing(self):
        return sorted(os.listdir(self.dir.name))

    def test_version_and_debug(self):
        r = run("version", cwd=self.dir.name)
        self.assertEqual((r.returncode, r.stdout), (0, b"version: 29\n"), r.stderr)
        for state in ("on", "off"):
            r = run("debug", state, cwd=self.dir.name)
            self.assertEqual((r.returncode, r.stdout), (0, b"debug: " + state.encode() + b"\n"), r.stderr)

    def test_library_codes_name_the_file(self):
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("not a model\n")
        broken = self.path("bracket.prt.1")
        with open(broken, "wb") as f:
            f.write(b"\x00\x01garbage that is no model file header\n")
        cases = [
            # (arguments, exit code, subtype printed)
            (["check", self.path("missing.prt")], 1, b"subtype: -2\n"),
            (["check", text], 1, b"subtype: -2\n"),
            (["check", broken], 2, None),
        ]
        before = self.listing()
        for args, code, subtype in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir.name)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(args[-1].encode(), r.stderr)
                self.assertIn(b"(code %d)" % code, r.stderr)
                if subtype:
                    self.assertIn(subtype, r.stdout)
        self.assertEqual(self.listing(), before)
        with open(broken, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x00\x01garbage"))

    def test_help_and_version(self):
        for args in (["--help"], ["-h"], ["help"], ["--debug", "--help"]):
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir.name)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertTrue(r.stdout.startswith(b"usage: vyrend "), r.stdout)
                listed = re.findall(rb"^  (\S+)", r.stdout, re.M)
                self.assertEqual([c.decode() for c in listed], COMMANDS)
        library = os.path.realpath(os.path.join(os.path.dirname(VYREND), "libvyrend.so.1"))
        r = run("--version", cwd=self.dir.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"\Aclient: \d+\.\d+\.\d+\nlibrary: %s\nversion: 29\n\Z"
                         % re.escape(library))
        self.assertRegex(library, r"libvyrend\.so\.1\.\d+\.\d+$")
        self.assertEqual(self.listing(), [])

    def test_library_on_the_search_path(self):
        # Alone in a folder, the client loads the library by its soname
        # through the dynamic linker's search path, and says where to look
        # when it is not there.
        shutil.copy(VYREND, self.path("vyrend"))
        built = os.path.dirname(VYREND)
        r = run("--version", client=self.path("vyrend"), env=dict(os.environ, LD_LIBRARY_PATH=built))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"library: " + os.path.realpath(os.path.join(built, "libvyrend.so.1")).encode(), r.stdout)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        r = run("--version", client=self.path("vyrend"), env=env)
        if r.returncode == 0:
            # An installed library on the system's search path.
            self.assertNotIn(b"library: " + os.path.realpath(built).encode() + b"/", r.stdout)
        else:
            self.assertEqual(r.returncode, 69, r.stderr)
            self.assertIn(b"cannot load libvyrend.so.1", r.stderr)
            self.assertIn(b"--library PATH", r.stderr)

    def test_usage_errors(self):
        cases = [
            [],
            ["frobnicate"],
            ["--verbose", "version"],
            ["--library"],
            ["--version", "check", "a.prt"],
            ["-x", "version"],
            ["check"],
            ["check", "a", "b"],
            ["version", "extra"],
            ["debug", "maybe"],
            ["supported", "a.prt", "seven"],
            ["merge", "a.prt"],
            ["merge", "a.prt", "no-equals-sign"],
            ["merge", "a.prt", "=b.xml"],
            ["merge", "a.prt", "a.prt="],
            ["check", b"bad\xff\xfeutf8.prt"],
            ["check", b"surrogate\xed\xa0\x80.prt"],
            ["check", b"overlong\xc0\xaf.prt"],
            ["check", b"cut\xe2\x82"],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir.name)
                self.assertEqual(r.returncode, 64, r.stderr)
                self.assertTrue(r.stderr.startswith(b"vyrend: ") or r.stderr.startswith(b"usage: "), r.stderr)
                self.assertEqual(r.stdout, b"")
        self.assertEqual(self.listing(), [])

    def test_library_unavailable(self):
        cases = [
            (["--library", self.path("absent.so"), "version"], b"cannot load"),
            # A real library that lacks the exports.
            (["--library", "libm.so.6", "version"], b"VyreTKVersion"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir.name)
                self.assertEqual(r.returncode, 69, r.stderr)
                self.assertIn(message, r.stderr)

    def test_utf8_arguments_reach_the_library(self):
        # A name outside the BMP survives the conversion both ways: the
        # library reports the path it could not reach, and the client names
        # the file as given.
        name = self.path("b\u00e9\U0001F600.prt")
        r = run("check", name, cwd=self.dir.name)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(name.encode(), r.stderr)


if __name__ == "__main__":
    unittest.main()
