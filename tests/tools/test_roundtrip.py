"""The sample model through the vyrend client, one child process per call:
extraction, unchanged and edited merges and extraction again, the trail and
type answers, and every sub-command under the build's sanitizers.

VYREND names the client (it finds libvyrend.so beside itself), VYRSAMPLE
the sample maker; VYR_SANITIZE is the build's sanitizer setting.
"""
import copy
import hashlib
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

VYREND = os.environ.get("VYREND", "")
VYRSAMPLE = os.environ.get("VYRSAMPLE", "")
SANITIZED = os.environ.get("VYR_SANITIZE", "") == "address"
XMLLINT = shutil.which("xmllint")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")

XSI = "{http://www.w3.org/2001/XMLSchema-instance}"
ENC = "{http://schemas.xmlsoap.org/soap/encoding/}"

# What the sample maker writes into bracket.prt.2 (one place for every
# expectation below).
SAMPLE = {
    "model": "bracket.prt",
    "instances": ["BRACKET_S", "BRACKET_L"],
    # The names extraction gives the model's and the instances' documents.
    "instance_documents": ["bracket_s<bracket>.prt", "bracket_l<bracket>.prt"],
    # The header's names, as the type answers give them.
    "instance_names": ["bracket_l", "bracket_s"],
    "dependencies": ["bolt.prt", "nut.prt"],
    "trail": {
        # The latest of the three audit entries: 2026-01-20 11:45:10 UTC.
        "CadTime": ["1768909510"],
        # The PDM client's check-in, with its revision and identifiers.
        "PdmTime": ["1769940000"],
        "RevString": ["B.2"],
        "MasterGlobalId": ["bracket-0001"],
        "IterationGlobalId": ["bracket-0001.2"],
        "OwnerServerId": ["pdm-main"],
        "ExportingServerId": ["pdm-main"],
    },
    # The description parameter first, then the check-in's other values.
    "entries": ["Description\tWall bracket", "Lifecycle\tReleased"],
    # Trail records per document: the audit entries, and the check-in in
    # the model's.
    "trail_records": {"bracket.prt": 4, "bracket_s<bracket>.prt": 3, "bracket_l<bracket>.prt": 3},
}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def local(tag):
    return tag.rsplit("}", 1)[-1]


def xsi_type(element):
    return element.get(XSI + "type", "")


def children(element, name):
    return [c for c in element if local(c.tag) == name]


def child(element, name):
    found = children(element, name)
    return found[0] if found else None


def of_type(root, suffix):
    """Elements whose xsi:type ends with suffix, in document order."""
    return [e for e in root.iter() if xsi_type(e).endswith(suffix)]


def tree_difference(a, b, path=""):
    """The first place two trees differ, or None. Whitespace-only text
    between elements does not count."""
    here = path + "/" + local(a.tag)
    if a.tag != b.tag:
        return "%s: element %s against %s" % (path, a.tag, b.tag)
    if a.attrib != b.attrib:
        return "%s: attributes %s against %s" % (here, a.attrib, b.attrib)
    if (a.text or "").strip() != (b.text or "").strip():
        return "%s: text %r against %r" % (here, a.text, b.text)
    if len(a) != len(b):
        return "%s: %d children against %d" % (here, len(a), len(b))
    for n, (x, y) in enumerate(zip(a, b)):
        found = tree_difference(x, y, "%s[%d]" % (here, n))
        if found:
            return found
    return None


def load(file):
    """The document, its namespace prefixes registered for writing back."""
    for _, (prefix, uri) in ET.iterparse(file, events=("start-ns",)):
        ET.register_namespace(prefix, uri)
    return ET.parse(file)


def save(tree, original, file):
    """Writes tree with the envelope's start tag of original, so that every
    prefix declared there (also those used only in attribute values, such
    as "xsd") stays declared."""
    with open(original, encoding="utf-8") as f:
        head = re.search(r"<SOAP-ENV:Envelope[^>]*>", f.read()).group(0)
    text = ET.tostring(tree.getroot(), encoding="unicode")
    text = re.sub(r"^<SOAP-ENV:Envelope[^>]*>", lambda m: head, text)
    with open(file, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + text)


def set_array_count(array):
    array.attrib.pop(XSI + "null", None)
    array.set(ENC + "arrayType", "xsd:anyType[%d]" % len(array))


# The edits: each changes a document's tree in place.
def set_parameter(name, text):
    def edit(root):
        for p in of_type(root, "Parameter_J03"):
            if p.find("Definition/VyrEName").text == name:
                simple = p.find("Value/Value")
                simple.find("String" if simple.find("String") is not None else "Real").text = text
                return
        raise AssertionError("no parameter " + name)

    return edit


def add_dependency(name, extension):
    """A member dependency (type 0x80000): the kind the header takes from
    model ND, beside the modeler's own."""

    def edit(root):
        deps = child(of_type(root, "ModelDependencies_J03")[0], "Dependencies")
        item = copy.deepcopy(deps[-1])
        item.find("ToModelDescriptor/Name").text = name
        item.find("ToModelDescriptor/Type").text = extension
        item.find("DepType").text = str(0x80000)
        deps.append(item)
        set_array_count(deps)

    return edit


def drop_dependency(name):
    def edit(root):
        for deps in of_type(root, "ModelDependencies_J03"):
            items = child(deps, "Dependencies")
            for item in [i for i in items if i.find("ToModelDescriptor/Name").text == name]:
                items.remove(item)
            set_array_count(items)

    return edit


def set_cell(instance, parameter, real):
    def edit(root):
        top = of_type(root, "FamilyTable_J03")[0].find("TopParent")
        row = [i for i in top.find("Children") if i.find("Name").text == instance][0]
        cells = row.find("CellValues")
        for item in cells:
            if item.find("key").text == parameter:
                item.find("value/Value/Real").text = real
                return
        cells.append(ET.fromstring(
            '<item xmlns:xsi="%s"><key>%s</key><value xsi:type="nd_value_j03-Value_J03">'
            '<Value xsi:type="nd_value_j03-SimpleValue_J03"><discr>3</discr><Real>%s</Real></Value>'
            '<DoubleEpsilon xsi:null="true"/></value></item>' % (XSI[1:-1], parameter, real)))
        set_array_count(cells)

    return edit


def run(*args, env=None, cwd=None):
    return subprocess.run([VYREND, *args], capture_output=True, timeout=300, env=env, cwd=cwd)


def answers(stdout):
    """'key: value' lines as a dict of lists."""
    out = {}
    for line in stdout.decode().splitlines():
        key, _, value = line.partition(": ")
        out.setdefault(key, []).append(value)
    return out


def sanitizer_report(stderr):
    text = stderr.decode(errors="replace")
    for mark in ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"):
        if mark in text:
            return text
    return None


SAMPLE_DIR = None  # the sample maker's folder, made once for the module


def setUpModule():
    global SAMPLE_DIR
    if not (VYREND and VYRSAMPLE):
        return
    SAMPLE_DIR = tempfile.TemporaryDirectory()
    r = subprocess.run([VYRSAMPLE, SAMPLE_DIR.name], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError("the sample maker failed: %r" % r.stderr)


def tearDownModule():
    if SAMPLE_DIR:
        SAMPLE_DIR.cleanup()


@unittest.skipUnless(VYREND and VYRSAMPLE, "VYREND and VYRSAMPLE name the client and the sample maker")
class RoundTrip(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name
        shutil.copy(os.path.join(SAMPLE_DIR.name, "bracket.prt.2"), self.path("bracket.prt.2"))
        # The client's temporary folder (its debug log) is in the scratch
        # folder; leaks are checked at its exit whatever the caller's options.
        os.mkdir(self.path("tmp"))
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=1"]))
        self.env = dict(os.environ, TMP=self.path("tmp"), TMPDIR=self.path("tmp"), ASAN_OPTIONS=asan)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def call(self, *args, code=0):
        """Runs the client; every file it reads keeps its bytes."""
        inputs = [a.split("=", 1)[-1] for a in args if os.path.isfile(a.split("=", 1)[-1])]
        before = {f: sha256(f) for f in inputs}
        r = run(*args, env=self.env, cwd=self.dir)
        self.assertEqual(r.returncode, code, "%s: %s" % (args, r.stderr.decode(errors="replace")))
        self.assertIsNone(sanitizer_report(r.stderr), args)
        self.assertEqual({f: sha256(f) for f in inputs}, before, args)
        return r

    def extract(self, model, folder):
        """name -> path of the documents written, each well-formed."""
        os.mkdir(self.path(folder))
        r = self.call("extract", self.path(model), self.path(folder))
        written = dict(line.split("\t", 1) for line in r.stdout.decode().splitlines())
        for name, file in written.items():
            self.assertEqual(os.path.dirname(file), self.path(folder), name)
            ET.parse(file)
            if XMLLINT:
                lint = subprocess.run([XMLLINT, "--noout", file], capture_output=True)
                self.assertEqual(lint.returncode, 0, lint.stderr)
        self.assertEqual(sorted(os.listdir(self.path(folder))), sorted(os.path.basename(f) for f in written.values()))
        return written

    def merge(self, model, documents, expected):
        pairs = ["%s=%s" % (name, file) for name, file in sorted(documents.items())]
        r = self.call("merge", self.path(model), *pairs)
        self.assertEqual(r.stdout.decode(), "merged: %s\n" % expected)
        self.assertTrue(os.path.isfile(self.path(expected)))
        return expected

    def assertSameDocuments(self, first, second):
        self.assertEqual(sorted(first), sorted(second))
        for name in first:
            with self.subTest(document=name):
                self.assertIsNone(tree_difference(ET.parse(first[name]).getroot(), ET.parse(second[name]).getroot()))

    def trail_records(self, documents):
        """name -> number of trail records in that document."""
        counts = {}
        for name, file in documents.items():
            trails = of_type(ET.parse(file).getroot(), "PDMTrail_L03")
            records = child(trails[0], "Records") if trails else None
            counts[name] = len(records) if records is not None else -1
        return counts

    def test_unchanged_round_trips_keep_every_document(self):
        first = self.extract("bracket.prt.2", "out2")
        self.assertEqual(sorted(first), sorted([SAMPLE["model"]] + SAMPLE["instance_documents"]))
        records = self.trail_records(first)
        self.assertEqual(records, SAMPLE["trail_records"])
        documents = first
        for version in (3, 4, 5):
            merged = self.merge("bracket.prt.%d" % (version - 1), documents, "bracket.prt.%d" % version)
            documents = self.extract(merged, "out%d" % version)
            with self.subTest(version=version):
                self.assertSameDocuments(first, documents)
                self.assertEqual(self.trail_records(documents), records)

    def type_lists(self, model):
        a = answers(self.call("extract-type", self.path(model)).stdout)
        return {key: a.get(key, []) for key in ("entry", "dependency", "instance")}

    def test_edits_come_back_and_nothing_else_changes(self):
        model, small, large = SAMPLE["model"], *SAMPLE["instance_documents"]
        first = self.extract("bracket.prt.2", "out")
        lists = self.type_lists("bracket.prt.2")
        rows = [
            # (what, the edit of the model's document, the same edits expected
            #  in other documents, what may come in addition (taken out of a
            #  document before the comparison), the lists extract-type then
            #  prints)
            ("a parameter value", set_parameter("DESCRIPTION", "Corner bracket"),
             # The instances take the generic's value.
             {name: set_parameter("DESCRIPTION", "Corner bracket") for name in first}, {},
             dict(lists, entry=["Description\tCorner bracket"] + lists["entry"][1:])),
            # The instances' documents, made from the header, may list the
            # new member too.
            ("a dependency added", add_dependency("washer", "prt"), {model: add_dependency("washer", "prt")},
             {small: drop_dependency("washer"), large: drop_dependency("washer")},
             dict(lists, dependency=lists["dependency"] + ["washer.prt"])),
            ("an instance's cell", set_cell(SAMPLE["instances"][0], "THICKNESS", "6"),
             {model: set_cell(SAMPLE["instances"][0], "THICKNESS", "6"), small: set_parameter("THICKNESS", "6")}, {},
             lists),
        ]
        for n, (what, edit, expected, extra, type_lists) in enumerate(rows):
            with self.subTest(edit=what):
                folder = "edit%d" % n
                os.mkdir(self.path(folder))
                edited = dict(first, **{model: self.path(folder, "bracket.prt.xml")})
                tree = load(first[model])
                edit(tree.getroot())
                save(tree, first[model], edited[model])
                version = "bracket.prt.%d" % (n + 3)
                self.merge("bracket.prt.2", edited, version)
                after = self.extract(version, folder + "out")
                self.assertEqual(sorted(after), sorted(first))
                for name in first:
                    want, got = load(first[name]).getroot(), load(after[name]).getroot()
                    expected.get(name, lambda root: None)(want)
                    extra.get(name, lambda root: None)(got)
                    self.assertIsNone(tree_difference(want, got), name)
                got = self.type_lists(version)
                self.assertEqual({k: sorted(v) for k, v in got.items()}, {k: sorted(v) for k, v in type_lists.items()})

    def test_trail_and_type_answers_of_the_sample(self):
        model = self.path("bracket.prt.2")
        trail = SAMPLE["trail"]
        self.assertEqual(answers(self.call("trail", model).stdout), trail)
        described = dict(trail, entries=[str(len(SAMPLE["entries"]))], entry=SAMPLE["entries"],
                         **{"has-nd": ["true"], "type": ["1"], "subtype": ["-1"]})
        self.assertEqual(answers(self.call("trail-type", model).stdout), described)
        typed = dict(described, dependencies=[str(len(SAMPLE["dependencies"]))], dependency=SAMPLE["dependencies"],
                     instances=[str(len(SAMPLE["instance_names"]))], instance=SAMPLE["instance_names"])
        got = answers(self.call("extract-type", model).stdout)
        self.assertEqual({k: sorted(v) for k, v in got.items()}, {k: sorted(v) for k, v in typed.items()})
        # Another version of the same model finds the same trail: the model
        # name drops the version.
        shutil.copy(model, self.path("bracket.prt.12"))
        self.assertEqual(answers(self.call("trail", self.path("bracket.prt.12")).stdout), trail)

    def test_tab_newline_and_backslash_print_escaped(self):
        """An instance name holding a TAB, and a folder holding a TAB, a
        newline and a backslash: printed escaped, so every name<TAB>path line
        splits once and every value keeps its line."""
        documents = self.extract("bracket.prt.2", "out")
        model, small = SAMPLE["model"], SAMPLE["instance_documents"][0]
        tabbed = SAMPLE["instances"][0].replace("_", "\t", 1)
        # The header's name, same length, so every offset in the file holds;
        # the model's document names the instance the same way.
        with open(self.path("bracket.prt.2"), "rb") as f:
            data = f.read()
        self.assertEqual(data.count(SAMPLE["instances"][0].encode()), 1)
        with open(self.path("bracket.prt.2"), "wb") as f:
            f.write(data.replace(SAMPLE["instances"][0].encode(), tabbed.encode()))
        with open(documents[model], "rb") as f:
            xml = f.read().replace(SAMPLE["instances"][0].encode(), tabbed.replace("\t", "&#9;").encode())
        with open(self.path("model.xml"), "wb") as f:
            f.write(xml)
        self.merge("bracket.prt.2", {model: self.path("model.xml")}, "bracket.prt.3")
        folder = self.path("o\tu\nt\\x")
        os.mkdir(folder)
        r = self.call("extract", self.path("bracket.prt.3"), folder)
        shown = lambda text: text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
        lines = [line.split("\t") for line in r.stdout.decode().split("\n")[:-1]]
        self.assertEqual(sorted(len(fields) for fields in lines), [2] * len(documents))
        self.assertEqual(sorted(name for name, _ in lines),
                         sorted([model, SAMPLE["instance_documents"][1], shown(small.replace("_", "\t", 1))]))
        self.assertEqual({os.path.dirname(path) for _, path in lines}, {shown(folder)})
        got = answers(self.call("extract-type", self.path("bracket.prt.3")).stdout)
        self.assertEqual(sorted(got["instance"]), sorted([shown(tabbed.lower()), SAMPLE["instance_names"][0]]))

    def test_every_sub_command_on_the_sample(self):
        if SANITIZED:
            # The ASan runtime is in the client and the library it loads, so
            # LeakSanitizer checks the whole process at exit.
            for binary in (VYREND, os.path.join(os.path.dirname(VYREND), "libvyrend.so")):
                with open(binary, "rb") as f:
                    self.assertIn(b"__asan_init", f.read(), binary)
        model = self.path("bracket.prt.2")
        documents = self.extract("bracket.prt.2", "out")
        pairs = ["%s=%s" % item for item in sorted(documents.items())]
        rows = [
            # (arguments, lines the output holds)
            (["check", model], ["type: 1", "subtype: "]),
            (["check-nd", model], ["type: 1", "has-nd: true"]),
            (["extract", model, self.path("again")], ["bracket.prt\t" + self.path("again", "bracket.prt.xml")]),
            (["extract-type", model], ["has-nd: true", "dependencies: %d" % len(SAMPLE["dependencies"])]),
            (["supported", model], ["supported: true"]),
            (["supported", model, "1"], ["supported: true"]),
            (["trail", model], ["CadTime: " + SAMPLE["trail"]["CadTime"][0]]),
            (["trail-type", model], ["has-nd: true", "type: 1"]),
            (["merge", model, *pairs], ["merged: bracket.prt.3"]),
            (["version"], ["version: 29"]),
            (["debug", "on"], ["debug: on"]),
            (["debug", "off"], ["debug: off"]),
            (["--debug", "check", model], ["type: 1"]),
        ]
        os.mkdir(self.path("again"))
        for args, lines in rows:
            with self.subTest(args=args[:2]):
                r = self.call(*args)
                out = r.stdout.decode().splitlines()
                for line in lines:
                    self.assertTrue(any(o.startswith(line) for o in out), "%s not in %s" % (line, out))
        # The debug log went to the client's temporary folder; nothing else
        # was written beside the model.
        logs = os.listdir(self.path("tmp"))
        self.assertTrue(logs and all(re.fullmatch(r"kfs_dbg_mrg_log\.[0-9a-f]+(\.\d+)?\.txt", f) for f in logs), logs)
        self.assertEqual(sorted(os.listdir(self.dir)), ["again", "bracket.prt.2", "bracket.prt.3", "out", "tmp"])

    def test_a_merge_of_some_pairs_keeps_the_others(self):
        """Every non-empty subset of the pairs, unchanged and edited: the new
        version extracts, the documents not supplied as they were. An
        instance's document is made from the generic's, so only the model's
        edit is looked for."""
        first = self.extract("bracket.prt.2", "out")
        model = SAMPLE["model"]
        os.mkdir(self.path("edited"))
        edited = {}
        for name, edit in [(model, add_dependency("washer", "prt"))] + [
                (name, set_parameter("THICKNESS", "7")) for name in SAMPLE["instance_documents"]]:
            edited[name] = self.path("edited", os.path.basename(first[name]))
            tree = load(first[name])
            edit(tree.getroot())
            save(tree, first[name], edited[name])
        cases = [(names, kind, documents) for size in (1, 2, 3) for names in itertools.combinations(sorted(first), size)
                 for kind, documents in (("unchanged", first), ("edited", edited))]
        for n, (names, kind, documents) in enumerate(cases):
            with self.subTest(pairs=names, kind=kind):
                if os.path.exists(self.path("bracket.prt.3")):
                    os.remove(self.path("bracket.prt.3"))
                self.merge("bracket.prt.2", {name: documents[name] for name in names}, "bracket.prt.3")
                after = self.extract("bracket.prt.3", "out%d" % n)
                self.assertEqual(sorted(after), sorted(first))
                for name in first:
                    if name in names and name != model:
                        continue
                    want = documents[name] if name in names else first[name]
                    self.assertIsNone(tree_difference(load(want).getroot(), load(after[name]).getroot()), name)
        # A J01 model ND cannot stand in for the stored one: the merge fails
        # and leaves no new version.
        os.remove(self.path("bracket.prt.3"))
        j01 = os.path.join(FIXTURES, "xml", "nd", "nd-pobject-edited.xml")
        r = self.call("merge", self.path("bracket.prt.2"), "%s=%s" % (model, j01), code=2)
        self.assertEqual(r.stdout, b"")
        self.assertFalse(os.path.exists(self.path("bracket.prt.3")))

    def test_stored_nd_of_other_kinds_outlives_a_merge_of_the_model(self):
        """A merge that supplies the model's own ND replaces the stored one;
        system parameters stored beside it stay, whether the merge brings
        them or not."""
        first = self.extract("bracket.prt.2", "out")
        model = SAMPLE["model"]
        tree = load(first[model])
        sequence = of_type(tree.getroot(), "anyseq")[0]
        fixture = load(os.path.join(FIXTURES, "xml", "nd", "sysparams.xml"))
        sequence.append(of_type(fixture.getroot(), "SystemParameters_J03")[0])
        set_array_count(sequence)
        with_parameters = self.path("with-parameters.xml")
        save(tree, first[model], with_parameters)
        self.merge("bracket.prt.2", {model: with_parameters}, "bracket.prt.3")
        self.merge("bracket.prt.3", {model: first[model]}, "bracket.prt.4")
        for version in ("bracket.prt.3", "bracket.prt.4"):
            with open(self.path(version), "rb") as f:
                self.assertIn(b"#ND:1:SystemParameters_J03", f.read(), version)
        self.assertSameDocuments(first, self.extract("bracket.prt.4", "out4"))

    def test_concurrent_merges_write_versions_of_their_own(self):
        """Merges from several processes at once, each with its own edit:
        each reports a version of its own that holds its edit."""
        first = self.extract("bracket.prt.2", "out")
        model = SAMPLE["model"]
        materials = ["alloy%d" % n for n in range(8)]
        procs = []
        for material in materials:
            tree = load(first[model])
            set_parameter("MATERIAL", material)(tree.getroot())
            save(tree, first[model], self.path(material + ".xml"))
            procs.append(subprocess.Popen([VYREND, "merge", self.path("bracket.prt.2"),
                                           "%s=%s" % (model, self.path(material + ".xml"))],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, cwd=self.dir))
        reported = {}
        for material, p in zip(materials, procs):
            out, err = p.communicate(timeout=300)
            self.assertEqual(p.returncode, 0, err)
            self.assertIsNone(sanitizer_report(err))
            reported[material] = out.decode().removeprefix("merged: ").strip()
        self.assertEqual(sorted(reported.values()), sorted("bracket.prt.%d" % n for n in range(3, 3 + len(materials))))
        for material, version in reported.items():
            with self.subTest(version=version):
                documents = self.extract(version, "out-" + material)
                want = load(first[model]).getroot()
                set_parameter("MATERIAL", material)(want)
                self.assertIsNone(tree_difference(want, load(documents[model]).getroot()))


if __name__ == "__main__":
    unittest.main()
