"""Bad input through the vyrend client, one table: every row runs the client
as a child process on something broken (a file, a folder, a merge input)
and checks the exit code, that stderr names the file, that nothing is
written anywhere (the scratch tree, its TMPDIR and the working folder are
listed before and after) and that every input keeps its bytes (SHA-256).

VYREND names the client (it finds libvyrend.so.1 beside itself); VYRSAMPLE
names the sample maker, which writes bracket.prt.1 and bracket.prt.2 into
the folder it is given.
"""
import hashlib
import os
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import unittest

VYREND = os.environ.get("VYREND", "")
VYRSAMPLE = os.environ.get("VYRSAMPLE", "")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "xml")
ROOT = os.geteuid() == 0
# A hand-written model ND of bracket.prt that merges.
MERGE_FIXTURE = os.path.join(FIXTURES, "merge-bracket-j03.xml")

# The sample maker's output, made once for the whole run.
SAMPLE_DIR = None


def setUpModule():
    global SAMPLE_DIR
    if not (VYREND and VYRSAMPLE):
        return
    SAMPLE_DIR = tempfile.mkdtemp(prefix="badinput-sample-")
    r = subprocess.run([VYRSAMPLE, SAMPLE_DIR], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("the sample maker failed: %r" % r.stderr)


def tearDownModule():
    if SAMPLE_DIR:
        shutil.rmtree(SAMPLE_DIR, ignore_errors=True)


def sample(name):
    with open(os.path.join(SAMPLE_DIR, name), "rb") as f:
        return f.read()


def snapshot(top):
    """Every entry under top: kind and, for files, the SHA-256 of the bytes
    (for links, where they point)."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for d in dirs:
            seen[os.path.relpath(os.path.join(folder, d), top) + "/"] = "folder"
        for f in files:
            path = os.path.join(folder, f)
            if os.path.islink(path):
                seen[os.path.relpath(path, top)] = "link to " + os.readlink(path)
                continue
            if not stat.S_ISREG(os.lstat(path).st_mode):
                # Opening a FIFO would wait for a writer.
                seen[os.path.relpath(path, top)] = "special"
                continue
            try:
                with open(path, "rb") as stream:
                    seen[os.path.relpath(path, top)] = hashlib.sha256(stream.read()).hexdigest()
            except OSError as e:
                seen[os.path.relpath(path, top)] = "unreadable %d" % e.errno
    return seen


# ---- the model file's layout: banner, table of contents, sections ----

def banner_offset(data):
    """Where the record banner line starts; section offsets count from it."""
    for mark in (b"#Vyr/", b"#QV/"):
        at = data.find(b"\n" + mark)
        if at >= 0:
            return at + 1
    raise AssertionError("no banner in the model file")


def toc_entry(data, name):
    """(start of the entry line, its fields) of the section called name."""
    at = data.find(b"\n" + name.encode() + b" ")
    if at < 0:
        raise AssertionError("no TOC entry for " + name)
    line = data[at + 1:at + 81]
    return at + 1, line.split(b"#", 1)[0].split(b" ")


def section_span(data, name):
    """(first byte, length) of a section in the file."""
    _, fields = toc_entry(data, name)
    return banner_offset(data) + int(fields[1], 16), int(fields[2], 16)


def with_entry_field(data, name, index, value):
    """The file with one field of a TOC entry replaced, the '#' fill kept."""
    start, fields = toc_entry(data, name)
    fields[index] = value
    line = b" ".join(fields)
    assert len(line) <= 80
    return data[:start] + line.ljust(80, b"#") + data[start + 80:]


ND_SECTION = "ND:1:Model_J03"


def cut_at_half(data):
    return data[:len(data) // 2]


def cut_in_toc(data):
    start, _ = toc_entry(data, ND_SECTION)
    return data[:start + 30]


def cut_in_nd(data):
    first, length = section_span(data, ND_SECTION)
    return data[:first + length // 2]


def flip_nd_payload(data):
    first, length = section_span(data, ND_SECTION)
    body = bytearray(data)
    # Past the payload's length line, a run in the middle of the text.
    for at in range(first + length // 3, first + length // 3 + 16):
        body[at] ^= 0x5A
    return bytes(body)


def toc_past_end(data):
    return with_entry_field(data, ND_SECTION, 1, b"%x" % (len(data) + 4096))


# ---- ND XML inputs of a merge ----

NOT_XML = b"this is no XML at all: <<< & >>>\n"
# A document type whose entity would read a local file.
DOCTYPE = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
           b'<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY secret SYSTEM "file:///etc/passwd">]>\n')


def with_doctype(xml):
    body = xml.split(b"?>", 1)[1]
    return DOCTYPE + body.replace(b"<Name>bracket</Name>", b"<Name>&secret;</Name>", 1)


def with_entity(xml):
    # A reference to an entity no document type declares.
    return xml.replace(b"<Name>bracket</Name>", b"<Name>&bracket;</Name>", 1)


def trail_only(xml):
    """The sequence with its model ND taken out and only the trail left."""
    start = xml.find(b'<item xsi:type="ndmodel_j03-Model_J03">')
    end = xml.find(b'<item xsi:type="pdmtrail_l03-PDMTrail_L03">')
    if start < 0 or end < start:
        raise AssertionError("the extracted document holds no model ND then a trail")
    rest = xml[:start] + xml[end:]
    return rest.replace(b'arrayType="xsd:anyType[2]"', b'arrayType="xsd:anyType[1]"', 1)


def run(args, cwd, env, preexec=None, timeout=300):
    return subprocess.run([VYREND, *args], cwd=cwd, env=env, capture_output=True, timeout=timeout,
                          preexec_fn=preexec)


def small_file_limit():
    """In the child: writes past 2 KiB fail (EFBIG) instead of ending it."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))


@unittest.skipUnless(VYREND, "VYREND names the client")
class BadInputTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="badinput-")
        self.addCleanup(self.cleanup)
        self.work = os.path.join(self.top, "work")
        self.tmp = os.path.join(self.top, "tmp")
        os.mkdir(self.work)
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp, TMP=self.tmp, TEMP=self.tmp)

    def cleanup(self):
        for folder, dirs, _ in os.walk(self.top):
            for d in dirs:
                os.chmod(os.path.join(folder, d), 0o700)
        shutil.rmtree(self.top, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data, mode=None):
        with open(self.path(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.path(name), mode)
        return self.path(name)

    def check_row(self, what, args, code, named, preexec=None, timeout=300):
        """Runs the client; the code, the file (or each of a tuple of texts)
        named on stderr (on a failure), nothing written and every input
        unchanged."""
        before = snapshot(self.top)
        r = run(args, self.work, self.env, preexec, timeout)
        after = snapshot(self.top)
        self.assertEqual(r.returncode, code, "%s: %r" % (what, r.stderr))
        for text in (named if isinstance(named, tuple) else (named,)) if code != 0 else ():
            self.assertIn(text.encode(), r.stderr, what)
        if code in (1, 2):
            self.assertIn(b"(code %d)" % code, r.stderr, what)
        elif code != 0:
            self.assertTrue(r.stderr.startswith((b"vyrend: ", b"usage: ")), what)
        self.assertNotIn(b"Sanitizer", r.stderr, what)
        self.assertEqual(sorted(after), sorted(before), "%s: files written or removed" % what)
        self.assertEqual(after, before, "%s: an input changed" % what)

    # ---- the table ----

    def test_unreachable_models(self):
        """Missing and unreadable model files, every command that reads one.
        A file that exists but does not read is reachable: the calls that
        open its header say 2."""
        commands = ["check", "check-nd", "supported", "extract", "extract-type", "trail", "trail-type", "merge"]
        not_there = dict.fromkeys(commands, 1)
        missing = self.path("missing.prt.2")
        if ROOT:
            # Mode 000 does not stop root: a folder where the model should be.
            unreadable = self.path("bracket.prt.7")
            os.mkdir(unreadable)
            unreadable_codes = not_there
        else:
            unreadable = self.write("bracket.prt.7", b"#Vyr/ not to be read\n", 0o000)
            unreadable_codes = dict(not_there, **{"check": 2, "check-nd": 2, "extract-type": 2, "trail-type": 2,
                                                  "merge": 2})
        os.mkdir(self.path("out"))
        extra = {"extract": [self.path("out")], "merge": ["bracket.prt=" + MERGE_FIXTURE]}
        for model, codes in ((missing, not_there), (unreadable, unreadable_codes)):
            for command in commands:
                with self.subTest(model=os.path.basename(model), command=command):
                    self.check_row(command, [command, model, *extra.get(command, [])], codes[command],
                                   (model + ": the model file: ",))

    @unittest.skipUnless(VYRSAMPLE, "VYRSAMPLE names the sample maker")
    def test_special_files(self):
        """A FIFO, a device, a socket or a folder as the model or as a merge
        input: refused at once (a FIFO would block its open), the FIFO and
        the device as an unreadable file is, the socket and the folder as a
        missing one (they are no file to reach)."""
        commands = ["check", "check-nd", "supported", "extract", "extract-type", "trail", "trail-type", "merge"]
        missing = dict.fromkeys(commands, 1)
        unreadable = dict(missing, **{"check": 2, "check-nd": 2, "extract-type": 2, "trail-type": 2, "merge": 2})
        os.mkfifo(self.path("fifo.prt.2"))
        os.symlink("/dev/zero", self.path("device.prt.2"))
        os.mkdir(self.path("folder.prt.2"))
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(self.path("socket.prt.2"))
        os.mkdir(self.path("out"))
        model = self.write("bracket.prt.2", sample("bracket.prt.2"))
        extra = {"extract": [self.path("out")], "merge": ["bracket.prt=" + MERGE_FIXTURE]}
        for kind, codes in (("fifo", unreadable), ("device", unreadable), ("socket", missing), ("folder", missing)):
            special = self.path(kind + ".prt.2")
            for command in commands:
                with self.subTest(kind=kind, command=command):
                    self.check_row(kind, [command, special, *extra.get(command, [])], codes[command], special,
                                   timeout=60)
            with self.subTest(kind=kind, command="merge input"):
                self.check_row(kind, ["merge", model, "bracket.prt=" + special], 2,
                               (special + ": the merge input file of bracket.prt: ", model), timeout=60)

    @unittest.skipUnless(VYRSAMPLE, "VYRSAMPLE names the sample maker")
    def test_damaged_models(self):
        """Models cut or damaged: the header check tells whether the header
        still opens; extraction finds no model ND and writes nothing; the
        merge refuses a model it cannot copy, and over a damaged ND section
        (which it replaces) writes a sound new version."""
        good = sample("bracket.prt.2")
        extracted = self.extract_sample()
        os.mkdir(self.path("out"))
        REBUILT = "rebuilt"
        header_fails = {"check": 2, "check-nd": 2, "trail": 1, "trail-type": 2, "extract-type": 2}
        header_reads = {"check": 0, "check-nd": 0, "trail": 0, "trail-type": 0, "extract-type": 0}
        rows = [
            # (what, damage, codes of the reading commands, extract code, merge)
            ("cut at half", cut_at_half, header_fails, 1, 2),
            ("cut inside the TOC", cut_in_toc, header_fails, 1, 2),
            ("cut inside the ND section", cut_in_nd, header_reads, 1, 2),
            ("flipped bytes in the ND payload", flip_nd_payload, header_reads, 1, REBUILT),
            ("a TOC entry past the end", toc_past_end, header_reads, 1, REBUILT),
        ]
        for what, damage, reading, extract_code, merge in rows:
            model = self.write("bracket.prt.2", damage(good))
            for command, code in reading.items():
                with self.subTest(what=what, command=command):
                    self.check_row(what, [command, model], code, model)
            with self.subTest(what=what, command="extract"):
                self.check_row(what, ["extract", model, self.path("out")], extract_code, model)
            with self.subTest(what=what, command="merge"):
                args = ["merge", model, "bracket.prt=" + extracted]
                if merge != REBUILT:
                    self.check_row(what, args, merge, model)
                else:
                    self.check_rebuilt(what, args, model, extracted)

    def check_rebuilt(self, what, args, model, extracted):
        """The merge wrote bracket.prt.3 and nothing else, left the input
        as it was, and the new version gives back the client's ND."""
        before = snapshot(self.top)
        r = run(args, self.work, self.env)
        self.assertEqual((r.returncode, r.stdout), (0, b"merged: bracket.prt.3\n"), "%s: %r" % (what, r.stderr))
        after = snapshot(self.top)
        new = os.path.relpath(model[:-1] + "3", self.top)
        self.assertEqual(sorted(set(after) - set(before)), [new], what)
        self.assertEqual({k: v for k, v in after.items() if k != new}, before, what)
        again = os.path.join(self.top, "again")
        os.mkdir(again)
        r = run(["extract", model[:-1] + "3", again], self.work, self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(again, "bracket.prt.xml"), "rb") as a, open(extracted, "rb") as b:
            self.assertEqual(a.read(), b.read(), what)
        shutil.rmtree(again)
        os.remove(model[:-1] + "3")

    @unittest.skipUnless(VYRSAMPLE, "VYRSAMPLE names the sample maker")
    def test_bad_merge_input(self):
        """ND XML the merge cannot take: 2 and no new version."""
        extracted = self.extract_sample()
        with open(extracted, "rb") as f:
            xml = f.read()
        model = self.write("bracket.prt.2", sample("bracket.prt.2"))
        with open(os.path.join(FIXTURES, "nd", "nd-trail.xml"), "rb") as f:
            single_trail = f.read()
        rows = [
            ("not XML", "bracket.prt", NOT_XML),
            ("a DOCTYPE", "bracket.prt", with_doctype(xml)),
            ("an entity", "bracket.prt", with_entity(xml)),
            ("only a trail", "bracket.prt", trail_only(xml)),
            ("only a trail, older form", "bracket.prt", single_trail),
            ("empty file", "bracket.prt", b""),
            ("names only another model", "other.prt", xml),
        ]
        for what, name, text in rows:
            with self.subTest(what=what):
                nd = self.write("input.xml", text)
                self.check_row(what, ["merge", model, name + "=" + nd], 2, model)

    @unittest.skipUnless(VYRSAMPLE, "VYRSAMPLE names the sample maker")
    def test_unusable_folders(self):
        """Extraction into a folder it cannot write, merge beside a model
        whose folder takes no new version."""
        extracted = self.extract_sample()
        model = self.write("bracket.prt.2", sample("bracket.prt.2"))
        missing = self.path("absent")
        if ROOT:
            # A read-only folder does not stop root: a file where the folder
            # should be.
            self.write("readonly", b"a file, not a folder\n")
        else:
            os.mkdir(self.path("readonly"))
            os.chmod(self.path("readonly"), 0o555)
        for what, folder in (("missing folder", missing), ("read-only folder", self.path("readonly"))):
            with self.subTest(what=what):
                self.check_row(what, ["extract", model, folder], 1, (folder + ": the output folder: ", model))
        # A merge input that is not there, or that cannot be read.
        unreadable = self.write("unreadable.xml", b"<x/>", 0o000)
        for what, xml in (("missing merge input", self.path("absent.xml")), ("unreadable merge input", unreadable)):
            if ROOT and xml == unreadable:
                continue  # mode 000 does not stop root
            with self.subTest(what=what):
                self.check_row(what, ["merge", model, "other.prt=" + extracted, "bracket.prt=" + xml], 2,
                               (xml + ": the merge input file of bracket.prt: ", model))
        # Links planted under the names the extraction writes: no write
        # follows them out of the folder.
        os.mkdir(self.path("linked"))
        victim = self.write("victim.txt", b"not to be overwritten\n")
        for name in os.listdir(os.path.dirname(extracted)):
            if name.endswith(".xml"):
                os.symlink(victim, os.path.join(self.path("linked"), name))
        self.check_row("links under the output names", ["extract", model, self.path("linked")], 1, model)
        # Writes that fail part way (a full disk): no cut document is left.
        os.mkdir(self.path("out"))
        self.check_row("extraction that cannot write whole", ["extract", model, self.path("out")], 1, model,
                       small_file_limit)
        # Beside a read-only model in a read-only folder; as root, where
        # neither stops a write, the file size limit stops the new version.
        shelf = os.path.join(self.top, "shelf")
        os.mkdir(shelf)
        beside = os.path.join(shelf, "bracket.prt.2")
        shutil.copyfile(self.path("bracket.prt.2"), beside)
        os.chmod(beside, 0o444)
        os.chmod(shelf, 0o555)
        self.check_row("merge beside a read-only model", ["merge", beside, "bracket.prt=" + extracted], 2, beside,
                       small_file_limit if ROOT else None)

    def test_usage_and_library(self):
        """Usage errors and a library that is no library; test_vyrend.py has
        the rest."""
        text = self.write("notes.txt", b"not a library\n")
        rows = [
            (["extract", "bracket.prt.2"], 64, "extract"),
            (["extract", "a", "b", "c"], 64, "extract"),
            (["extract-type"], 64, "extract-type"),
            (["trail", "a", "b"], 64, "trail"),
            (["trail-type"], 64, "trail-type"),
            (["check-nd"], 64, "check-nd"),
            (["supported", "a", "1", "2"], 64, "supported"),
            (["supported", "a", "99999999999"], 64, "99999999999"),
            (["--debug"], 64, "usage"),
            (["merge", "a.prt", "b=c", "=d"], 64, "=d"),
            (["extract", b"bad\xffname", "out"], 64, "UTF-8"),
            (["--library", text, "check", "a.prt"], 69, text),
            (["--library", self.path("none.so"), "check", "a.prt"], 69, "none.so"),
        ]
        for args, code, named in rows:
            with self.subTest(args=args):
                self.check_row(str(args), args, code, named)

    def extract_sample(self):
        """The sample's model ND extracted into scratch/nd/bracket.prt.xml."""
        nd = os.path.join(self.top, "nd")
        os.mkdir(nd)
        shutil.copyfile(os.path.join(SAMPLE_DIR, "bracket.prt.2"), os.path.join(nd, "bracket.prt.2"))
        r = run(["extract", os.path.join(nd, "bracket.prt.2"), nd], nd, self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return os.path.join(nd, "bracket.prt.xml")


if __name__ == "__main__":
    unittest.main()
