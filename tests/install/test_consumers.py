"""libvyrend as Linux programs use it: each program runs as a child process on
the sample model and must answer as the client's check and extract commands
do (the same lines, and the same bytes in every file extracted).

InTreeTest: HOST, a C program that defines namesakes of functions the library
exports and calls itself (they must replace nothing inside it), and
CXX_CONSUMER, both built in this build.
InstalledTreeTest: `cmake --install BUILD --prefix P` into a scratch prefix,
which must hold what a caller needs and nothing else; the same two programs
built against P alone (the C one by CC with pkg-config, the C++ one as a
CMake project that finds the package); and the installed client, which finds
its library under P.

VYREND and VYRSAMPLE name the client and the sample maker; CMAKE, PKG_CONFIG,
CC, CXX and GENERATOR the tools InstalledTreeTest builds with.
"""
import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = os.environ
NAMESAKES = ["pfa_from_name", "getmem"]  # namesake.c
SAMPLE_DIR = None
CLIENT = {}  # the client's answers on the sample, once


def setUpModule():
    global SAMPLE_DIR
    if ENV.get("VYRSAMPLE"):
        SAMPLE_DIR = tempfile.mkdtemp(prefix="consumers-sample-")
        run([ENV["VYRSAMPLE"], SAMPLE_DIR])


def tearDownModule():
    if SAMPLE_DIR:
        shutil.rmtree(SAMPLE_DIR, ignore_errors=True)


def run(args, **kwargs):
    """Runs a program to success; its standard output."""
    r = subprocess.run(args, capture_output=True, timeout=300, **kwargs)
    if r.returncode != 0:
        raise AssertionError("%r exited with %d: %s" % (args, r.returncode, r.stderr.decode(errors="replace")))
    return r.stdout.decode()


class ConsumerCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="consumers-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.model = os.path.join(SAMPLE_DIR, "bracket.prt.2")
        if not CLIENT:
            keep = os.path.join(SAMPLE_DIR, "client")
            os.mkdir(keep)
            CLIENT["answers"] = self.answers([ENV["VYREND"], "check", self.model],
                                             [ENV["VYREND"], "extract", self.model], top=keep)
        self.expected = CLIENT["answers"]

    def answers(self, *commands, env=None, top=None):
        """What the commands print, and the files they write: each command
        but `check` is given a new output folder after its own arguments,
        printed as FOLDER."""
        printed, files = "", {}
        for command in commands:
            args = list(command)
            folder = None
            if args[1:2] != ["check"]:
                folder = tempfile.mkdtemp(dir=top or self.dir)
                args.append(folder)
            out = run(args, env=env)
            if folder:
                printed += out.replace(folder + "/", "FOLDER/")
                for name in os.listdir(folder):
                    files[name] = os.path.join(folder, name)
            else:
                printed += out
        return printed, files

    def assertAnswersAsClient(self, program, env=None):
        printed, files = self.answers([program, self.model], env=env)
        self.assertEqual(printed, self.expected[0])
        self.assertIn("bracket.prt\tFOLDER/bracket.prt.xml\n", printed)
        self.assertEqual(sorted(files), sorted(self.expected[1]))
        for name, path in files.items():
            self.assertTrue(filecmp.cmp(path, self.expected[1][name], shallow=False), name)


def exported(binary):
    """The defined names of a binary's dynamic symbol table."""
    out = run(["nm", "-D", "--defined-only", binary])
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}


@unittest.skipUnless(ENV.get("HOST") and ENV.get("CXX_CONSUMER") and ENV.get("VYREND") and ENV.get("VYRSAMPLE"),
                     "HOST, CXX_CONSUMER, VYREND and VYRSAMPLE name the programs")
class InTreeTest(ConsumerCase):
    def test_host_namesakes_replace_nothing_in_the_library(self):
        # The host's functions are in its dynamic table, where they would
        # take every call the library made to those names through its PLT.
        self.assertLessEqual(set(NAMESAKES), exported(ENV["HOST"]))
        self.assertAnswersAsClient(ENV["HOST"])

    def test_cxx_program_answers_as_client(self):
        self.assertAnswersAsClient(ENV["CXX_CONSUMER"])


@unittest.skipUnless(all(ENV.get(k) for k in ("BUILD", "CMAKE", "PKG_CONFIG", "CC", "CXX", "GENERATOR", "VYREND",
                                               "VYRSAMPLE")),
                     "BUILD, CMAKE, PKG_CONFIG, CC, CXX, GENERATOR, VYREND and VYRSAMPLE name the build and tools")
class InstalledTreeTest(ConsumerCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="consumers-install-")
        cls.prefix = os.path.join(cls.top, "prefix")
        run([ENV["CMAKE"], "--install", ENV["BUILD"], "--prefix", cls.prefix])
        found = [os.path.relpath(d, cls.prefix) for d, _, files in os.walk(cls.prefix) if "vyrend.pc" in files]
        cls.libdir = os.path.join(cls.prefix, os.path.dirname(found[0])) if len(found) == 1 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.assertIsNotNone(self.libdir, "no single vyrend.pc under the prefix")
        self.version = re.search(r"^Version: (\d+)\.(\d+)\.(\d+)$", self.pc(), re.M).groups()

    def pc(self):
        with open(os.path.join(self.libdir, "pkgconfig", "vyrend.pc"), encoding="utf-8") as f:
            return f.read()

    def test_prefix_holds_what_a_caller_needs(self):
        major, full = self.version[0], ".".join(self.version)
        lib = os.path.relpath(self.libdir, self.prefix)
        expected = {
            "bin/vyrend": "file",
            "include/vyrend/vyrend.h": "file",
            "include/vyrend/platform/vyrexport.h": "file",
            lib + "/libvyrend.so": "link to libvyrend.so." + major,
            lib + "/libvyrend.so." + major: "link to libvyrend.so." + full,
            lib + "/libvyrend.so." + full: "file",
            lib + "/pkgconfig/vyrend.pc": "file",
            lib + "/cmake/vyrend/vyrendConfig.cmake": "file",
            lib + "/cmake/vyrend/vyrendConfigVersion.cmake": "file",
            lib + "/cmake/vyrend/vyrendTargets.cmake": "file",
        }
        found = {}
        for folder, _, files in os.walk(self.prefix):
            for name in files:
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, self.prefix)
                found[rel] = "link to " + os.readlink(path) if os.path.islink(path) else "file"
        configs = [p for p in found if re.fullmatch(re.escape(lib) + r"/cmake/vyrend/vyrendTargets-\w+\.cmake", p)]
        self.assertEqual(len(configs), 1, sorted(found))
        del found[configs[0]]
        self.assertEqual(found, expected)
        self.assertIn("prefix=%s\n" % self.prefix, self.pc())
        dynamic = run(["readelf", "-dW", os.path.join(self.libdir, "libvyrend.so." + full)])
        self.assertIn("Library soname: [libvyrend.so.%s]" % major, dynamic)
        # The client loads the library, and finds it relative to itself.
        dynamic = run(["readelf", "-dW", os.path.join(self.prefix, "bin", "vyrend")])
        self.assertNotIn("libvyrend", re.sub(r"R(UN)?PATH.*", "", dynamic))
        self.assertIn("[$ORIGIN/../%s]" % lib, dynamic)

    def test_c_program_through_pkg_config(self):
        env = dict(ENV, PKG_CONFIG_LIBDIR=os.path.join(self.libdir, "pkgconfig"))
        env.pop("PKG_CONFIG_PATH", None)
        flags = run([ENV["PKG_CONFIG"], "--cflags", "--libs", "vyrend"], env=env).split()
        self.assertIn("-lvyrend", flags)
        program = os.path.join(self.top, "c-consumer")
        run([ENV["CC"], "-std=c11", "-Wall", "-Wextra", "-Werror", "-o", program, os.path.join(HERE, "consumer.c"),
             os.path.join(HERE, "namesake.c")] + flags)
        self.assertLessEqual(set(NAMESAKES), exported(program))
        self.assertAnswersAsClient(program, env=dict(ENV, LD_LIBRARY_PATH=self.libdir))

    def test_cxx_program_through_find_package(self):
        build = os.path.join(self.top, "cxx-consumer")
        run([ENV["CMAKE"], "-S", os.path.join(HERE, "consumer"), "-B", build, "-G", ENV["GENERATOR"],
             "-DCMAKE_CXX_COMPILER=" + ENV["CXX"], "-DCMAKE_PREFIX_PATH=" + self.prefix,
             "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF", "-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF"])
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            self.assertIn("vyrend_DIR:PATH=%s/cmake/vyrend\n" % self.libdir, f.read())
        run([ENV["CMAKE"], "--build", build])
        self.assertAnswersAsClient(os.path.join(build, "consumer"))

    def test_installed_client_loads_the_installed_library(self):
        installed = os.path.join(self.prefix, "bin", "vyrend")
        library = os.path.realpath(os.path.join(self.libdir, "libvyrend.so." + self.version[0]))
        self.assertEqual(run([installed, "--version"]),
                         "client: %s\nlibrary: %s\nversion: 29\n" % (".".join(self.version), library))
        printed, files = self.answers([installed, "check", self.model], [installed, "extract", self.model])
        self.assertEqual((printed, sorted(files)), (self.expected[0], sorted(self.expected[1])))
        # Alone in a folder, without a run path: the dynamic linker's search path.
        alone = os.path.join(self.top, "alone")
        os.makedirs(alone, exist_ok=True)
        shutil.copy(ENV["VYREND"], alone)
        out = run([os.path.join(alone, "vyrend"), "--version"], env=dict(ENV, LD_LIBRARY_PATH=self.libdir))
        self.assertIn("library: %s\n" % library, out)


if __name__ == "__main__":
    unittest.main()
