"""The ND schema generator: parser and checks on good and bad snippets, the real source, determinism."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA = os.path.join(ROOT, "schema")
sys.path.insert(0, SCHEMA)

import ndgen  # noqa: E402
from ndgen import driver, model  # noqa: E402

# A small valid source; each case below replaces or adds files.
BASE = {
    "a.nds": """\
module a
# a comment, then a blank line

struct Base
  Id: int
  Name: string, optional
union U, discr -1
  0 Int: int
  0x1 Obj: Base, optional
sequence Seq of Base
dictionary Dict of U, flag 1, entry DictEntry_i
""",
    "b.nds": """\
module b
prefix INFO
force D
struct Item
  Owner: a::Base, set
  Tags: stringseq
struct D : a::Base, id nd_b.D_impl, hand, extra, nomemberwise
  Items: a::Seq, computed
""",
    "order.nds": """\
forcing a
forcing b
registration b
registration a
""",
}

# (case, files to replace (None deletes), expected problems as (file, line, text in message))
BAD = [
    ("unknown type", {"b.nds": "module b\nstruct X\n  Y: Nope\n"}, [("b.nds", 3, "unknown type 'Nope'")]),
    ("unknown module", {"b.nds": "module b\nstruct X\n  Y: zz::Base\n"}, [("b.nds", 3, "unknown module 'zz'")]),
    ("unknown type of a known module", {"b.nds": "module b\nstruct X : a::Nope\n"},
     [("b.nds", 2, "unknown type 'a::Nope'")]),
    ("duplicate type", {"b.nds": "module b\nstruct X\nunion X\n  1 A: int\n"},
     [("b.nds", 3, "duplicate type 'X' (first at line 2)")]),
    ("duplicate attribute", {"b.nds": "module b\nstruct X\n  A: int\n  A: bool\n"},
     [("b.nds", 4, "duplicate attribute 'A'")]),
    ("base is a union", {"b.nds": "module b\nstruct X : a::U\n"}, [("b.nds", 2, "base 'a::U' of X is no struct")]),
    ("base is a sequence", {"b.nds": "module b\nstruct X : a::Seq\n"}, [("b.nds", 2, "is no struct")]),
    ("base is basic", {"b.nds": "module b\nstruct X : int\n"}, [("b.nds", 2, "base 'int' of X is no struct")]),
    ("base loops", {"b.nds": "module b\nstruct X : Y\nstruct Y : Z\nstruct Z : X\n"},
     [("b.nds", 2, "base of X loops"), ("b.nds", 3, "base of Y loops"), ("b.nds", 4, "base of Z loops")]),
    ("base is itself", {"b.nds": "module b\nstruct X : X\n"}, [("b.nds", 2, "loops: b::X -> b::X")]),
    ("label twice", {"b.nds": "module b\nunion X\n  1 A: int\n  2 B: int\n  0x1 C: int\n"},
     [("b.nds", 5, "label 1 twice in X (first at line 3)")]),
    ("module missing from an order", {"order.nds": "forcing a\nforcing b\nregistration a\n"},
     [("b.nds", 1, "module 'b' is missing from the registration order")]),
    ("module twice in an order", {"order.nds": "forcing a\nforcing b\nforcing a\nregistration a\nregistration b\n"},
     [("order.nds", 3, "module 'a' twice in the forcing order (first at line 1)")]),
    ("unknown module in an order", {"order.nds": BASE["order.nds"] + "forcing c\n"},
     [("order.nds", 5, "unknown module 'c' in the forcing order")]),
    ("no order file", {"order.nds": None}, [("order.nds", 0, "missing")]),
    ("module name differs from file", {"b.nds": "module c\n"}, [("b.nds", 1, "file named for 'b'")]),
    ("no module statement", {"b.nds": "struct X\n"}, [("b.nds", 1, "first statement must be 'module")]),
    ("second module statement", {"b.nds": "module b\nmodule b\n"}, [("b.nds", 2, "second module")]),
    ("unreadable line", {"b.nds": "module b\nstruct X\n  A int\n"}, [("b.nds", 3, "cannot read 'A int'")]),
    ("attribute before any type", {"b.nds": "module b\nA: int\n"}, [("b.nds", 2, "attribute outside")]),
    ("attribute of a sequence", {"b.nds": "module b\nsequence S of int\n  A: int\n"},
     [("b.nds", 3, "attribute outside")]),
    ("case without label", {"b.nds": "module b\nunion X\n  A: int\n"}, [("b.nds", 3, "needs a label")]),
    ("struct attribute with label", {"b.nds": "module b\nstruct X\n  1 A: int\n"}, [("b.nds", 3, "takes no label")]),
    ("union without cases", {"b.nds": "module b\nunion X\n"}, [("b.nds", 2, "union X has no cases")]),
    ("unknown type option", {"b.nds": "module b\nstruct X, fancy\n"}, [("b.nds", 2, "unknown type option 'fancy'")]),
    ("option for another kind", {"b.nds": "module b\nstruct X, discr -1\nunion Y, shell\n  1 A: int\n"},
     [("b.nds", 2, "'discr' does not apply to a struct"), ("b.nds", 3, "'shell' does not apply to a union")]),
    ("option twice", {"b.nds": "module b\nstruct X, hand, hand\n"}, [("b.nds", 2, "'hand' given twice")]),
    ("option without its value", {"b.nds": "module b\nsequence S of int, flag\n"}, [("b.nds", 2, "needs a value")]),
    ("option with a stray value", {"b.nds": "module b\nstruct X, uncounted 1\n"}, [("b.nds", 2, "takes no value")]),
    ("flag out of range", {"b.nds": "module b\nsequence S of int, flag 256\n"}, [("b.nds", 2, "not 0 to 255")]),
    ("discriminator not an integer", {"b.nds": "module b\nunion X, discr none\n  1 A: int\n"},
     [("b.nds", 2, "is no integer")]),
    ("discriminator out of range", {"b.nds": "module b\nunion X, discr 0x80000000\n  1 A: int\n"},
     [("b.nds", 2, "out of the int range")]),
    ("label out of range", {"b.nds": "module b\nunion X\n  4294967296 A: int\n"}, [("b.nds", 3, "out of the int")]),
    ("type id without a dot", {"b.nds": "module b\nstruct X, id nd_b\n"}, [("b.nds", 2, "is not <module>.<Class>")]),
    ("unknown attribute option", {"b.nds": "module b\nstruct X\n  A: int, required\n"},
     [("b.nds", 3, "unknown attribute option 'required'")]),
    ("setter option on a union case", {"b.nds": "module b\nunion X\n  1 A: int, set\n"},
     [("b.nds", 3, "'set' does not apply to a union case")]),
    ("shell with attributes", {"b.nds": "module b\nstruct X, shell\n  A: int\n"},
     [("b.nds", 2, "shell X can have no attributes")]),
    ("shell as a base", {"b.nds": "module b\nstruct X, shell\nstruct Y : X\n"}, [("b.nds", 3, "is a shell")]),
    ("force of an unknown type", {"b.nds": "module b\nforce Nope\n"}, [("b.nds", 2, "unknown type 'Nope'")]),
    ("force of a basic type", {"b.nds": "module b\nforce int\n"}, [("b.nds", 2, "'int' is no schema type")]),
    ("prefix after a type", {"b.nds": "module b\nstruct X\nprefix INFO\n"}, [("b.nds", 3, "prefix must come")]),
    ("sequence of object", {"b.nds": "module b\nsequence S of object\n"}, [("b.nds", 2, "needs a typed element")]),
    ("module file not UTF-8", {"b.nds": b"module b\nstruct X\n  A: int # \xff\n"}, [("b.nds", 3, "not UTF-8")]),
    ("order file not UTF-8", {"order.nds": b"\xfe"}, [("order.nds", 1, "not UTF-8")]),
    ("computed without a hand-written class", {"b.nds": "module b\nstruct X\n  A: int\n  F: bool, computed\n"},
     [("b.nds", 4, "computed attribute 'F' of X needs a hand-written implementation")]),
    ("computed with a setter", {"b.nds": "module b\nstruct X, hand\n  F: bool, computed, set\n"},
     [("b.nds", 3, "computed attribute 'F' of X can have no setter")]),
    ("binding after a type", {"b.nds": "module b\nstruct X\nbinding nd_b\n"}, [("b.nds", 3, "binding must come")]),
    ("binding twice", {"b.nds": "module b\nbinding nd_b\nbinding nd_c\n"}, [("b.nds", 3, "second binding")]),
    ("binding named twice", {"b.nds": "module b\nbinding a\n"}, [("b.nds", 2, "binding 'a' also names module")]),
    ("bound type naming an unbound one", {"a.nds": "module a\nbinding none\nstruct Base\n",
                                          "b.nds": "module b\nstruct X : a::Base\n",
                                          "order.nds": "forcing a\nforcing b\nregistration b\n"},
     [("b.nds", 2, "names a::Base, which has no binding")]),
    ("default constructor over a base without one", {"b.nds": "module b\nstruct X, nodefault\n  A: int\n"
                                                            "struct Y : X, nodefault\nstruct Z : X\n"},
     [("b.nds", 5, "Z gets a default constructor but its base b::X has none")]),
    ("member-wise constructor over a base without one",
     {"b.nds": "module b\nstruct X, nomemberwise\n  A: int\nstruct Y : X\n  B: int\n"},
     [("b.nds", 4, "Y gets a member-wise constructor but its base b::X has none")]),
    ("both forms over a base of another module", {"a.nds": "module a\nstruct Base, nodefault, nomemberwise\n  Id: int\n",
                                                  "b.nds": "module b\nstruct X : a::Base\n"},
     [("b.nds", 2, "X gets a default constructor but its base a::Base"),
      ("b.nds", 2, "X gets a member-wise constructor but its base a::Base")]),
    ("unbound module registered", {"a.nds": "module a\nbinding none\nstruct Base\n", "b.nds": "module b\n"},
     [("order.nds", 4, "module 'a' has no binding to register")]),
    ("type id of an unbound type", {"a.nds": "module a\nbinding none\nstruct Base, id x.Y_i\n",
                                    "b.nds": "module b\n", "order.nds": "forcing a\nforcing b\nregistration b\n"},
     [("a.nds", 3, "type id but no binding")]),
    ("type id twice", {"b.nds": "module b\nbinding nd_b\nstruct X\nstruct Y, id nd_b.X_i\n"},
     [("b.nds", 4, "type id 'nd_b.X_i' is also b::X's"), ("b.nds", 4, "type-id class 'X_i' is also b::X's")]),
    ("problems in two files all reported",
     {"a.nds": "module a\nstruct Base\n  A: Nope\n", "b.nds": "module b\nstruct X : Gone\n"},
     [("a.nds", 3, "unknown type 'Nope'"), ("b.nds", 2, "unknown type 'Gone'")]),
]


def write_source(d, replace):
    files = dict(BASE)
    files.update(replace)
    for name, text in files.items():
        if text is not None:
            with open(os.path.join(d, name), "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode("utf-8"))


class SnippetTest(unittest.TestCase):
    def load(self, replace):
        with tempfile.TemporaryDirectory() as d:
            write_source(d, replace)
            return ndgen.load(d)

    def test_bad_snippets(self):
        for case, replace, expected in BAD:
            with self.subTest(case):
                with self.assertRaises(ndgen.SchemaError) as cm:
                    self.load(replace)
                got = cm.exception.problems
                self.assertEqual(len(got), len(expected), str(cm.exception))
                for (gfile, gline, gmsg), (efile, eline, etext) in zip(got, expected):
                    self.assertEqual((gfile, gline), (efile, eline), str(cm.exception))
                    self.assertIn(etext, gmsg)
                    self.assertIn("%s:%d: " % (efile, eline), str(cm.exception))

    def test_good_source_reads_into_the_model(self):
        s = self.load({})
        a, b = s.module("a"), s.module("b")
        self.assertEqual([m.name for m in s.modules], ["a", "b"])
        self.assertEqual(s.registration_order, ["b", "a"])
        base, u, seq, dct = a.types
        self.assertEqual([(x.name, x.type.name, x.optional) for x in base.attributes],
                         [("Id", "int", False), ("Name", "string", True)])
        self.assertEqual((base.class_name, base.impl_name, base.type_id_module, base.type_id_class),
                         ("ND_Base", "ND_Base_i", "a", "Base_i"))
        self.assertEqual(u.discr_default, -1)
        self.assertEqual([(c.label, c.name, c.optional) for c in u.attributes], [(0, "Int", False), (1, "Obj", True)])
        self.assertIs(u.attributes[1].type, base)
        self.assertEqual(model.DISCR_UNSET, model.Type(kind="union", name="V", module=a).discr_default)
        self.assertEqual((seq.element, seq.flag, seq.impl_name), (base, 0, None))
        self.assertEqual((dct.element, dct.flag, dct.entry), (u, 1, "DictEntry_i"))
        item, d = b.types
        self.assertEqual((item.class_name, item.impl_name), ("INFO_Item", "INFO_Item_i"))
        self.assertIs(item.attributes[0].type, base)
        self.assertTrue(item.attributes[0].set)
        self.assertIs(item.attributes[1].type, model.BUILTINS["stringseq"])
        self.assertEqual((d.base, d.bases, d.hand, d.extra, d.no_memberwise, d.no_default),
                         (base, [base], True, True, True, False))
        self.assertEqual((d.type_id_module, d.type_id_class), ("nd_b", "D_impl"))
        self.assertTrue(d.attributes[0].computed)
        self.assertEqual([x.name for x in d.all_attributes], ["Id", "Name", "Items"])
        # `force D` stands before both definitions.
        self.assertEqual([t.name for t in b.forcing], ["D", "Item", "D"])
        self.assertEqual(b.uses, [a])
        self.assertEqual(s.dependants(a), [b])
        self.assertIs(s.lookup("b::D"), d)


class RealSourceTest(unittest.TestCase):
    """The committed source loads; a few facts that the format must carry through."""

    @classmethod
    def setUpClass(cls):
        cls.s = ndgen.load(os.path.join(SCHEMA, "nd"))

    def test_facts(self):
        s = self.s
        self.assertEqual(len(s.modules), len([f for f in os.listdir(os.path.join(SCHEMA, "nd"))
                                              if f.endswith(".nds") and f != "order.nds"]))
        v2 = s.lookup("nd_view_mgr_l01_v2::VMCombState_L01_v2")
        self.assertEqual([t.registry_name for t in v2.bases],
                         ["nd_view_mgr_l01::VMBaseType_L01", "nd_view_mgr_l01::VMCombState_L01"])
        self.assertEqual([t.name for t in s.module("nd_value_restr_l03").forcing],
                         ["RangeRestriction_L03", "EnumRestriction_L03", "NameList_L03", "RelOperand_L03",
                          "SR_UnOperation_L03", "SR_BinOperation_L03", "SR_Switch_L03", "StructRelation_L03",
                          "RelOperand_L03", "ValueRestriction_L03"])
        self.assertFalse(s.lookup("pdmlocj03::pdmtxnmsg_j03").counted)
        self.assertIsNone(s.lookup("pdmlocj03::pdmtxnmsg_j03").impl_name)
        self.assertEqual(s.lookup("compath_info_k01::ExtractPath_K01").class_name, "INFO_ExtractPath_K01")
        self.assertEqual(sorted(t.name for t in s.types if t.kind == "dictionary" and t.flag == 1),
                         ["ValueDict_J03", "ValueDict_K01", "ValueDict_L03"])


# A hand-written struct with a computed attribute, a generated struct deriving from it.
HAND = {
    "h.nds": """\
module h
struct Dep, hand
  Target: string
  Kind: int
  Flag: bool, computed
  Link: Dep, optional
struct Dep2 : Dep
  Extra: int
""",
    "order.nds": "forcing h\nregistration h\n",
}


def generate(files):
    """The header and unit that the C++ emitter writes for a one-module source."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "src"), os.path.join(d, "out")
        os.mkdir(src)
        for fname, text in files.items():
            with open(os.path.join(src, fname), "w") as f:
                f.write(text)
        driver.run(src, out)
        name = [n for n in files if n != "order.nds"][0][:-4]
        texts = []
        for rel in (name + ".h", name + ".cpp"):
            with open(os.path.join(out, "nd/gen", rel)) as f:
                texts.append(f.read())
        return texts


def class_body(text, cls):
    body = text[text.index("class %s " % cls):]
    return body[:body.index("};")]


class HandSeamTest(unittest.TestCase):
    """What the C++ emitter writes around a hand-written implementation class."""

    @classmethod
    def setUpClass(cls):
        cls.header, cls.unit = generate(HAND)

    def test_header_includes_the_hand_class_and_generates_none(self):
        h = self.header
        self.assertIn('#include "nd/schema/h_hand.h"', h)
        self.assertNotIn("class ND_Dep_i", h)
        # The interface still has every getter, the computed one too, and no setter.
        self.assertIn("virtual unsigned char getFlag() = 0;", h)
        self.assertNotIn("setFlag", h)
        # The factory's unset setters: the stored non-string attributes, in order.
        self.assertIn("template <> struct ndimplsetters<ND_Dep_i> : ndsetters<&ND_Dep_i::setKind, &ND_Dep_i::setLink> {};",
                      h)
        self.assertLess(h.index("h_hand.h"), h.index("class ND_Dep2_i"))

    def test_unit_names_every_stored_setter(self):
        checks = [line for line in self.unit.splitlines() if line.startswith("static_assert(ndhassetter")]
        self.assertEqual(checks, [
            "static_assert(ndhassetter<ND_Dep_i, const xstring &>(&ND_Dep_i::setTarget));",
            "static_assert(ndhassetter<ND_Dep_i, int32_t>(&ND_Dep_i::setKind));",
            "static_assert(ndhassetter<ND_Dep_i, xrchandle<ND_Dep>>(&ND_Dep_i::setLink));",
        ])
        self.assertIn("ND_Dep_i *ND_Dep_i::factory(int32_t tag) { return ndstructfactory<ND_Dep_i>(tag); }",
                      self.unit)

    def test_derived_class_has_only_the_factory_constructor(self):
        body = class_body(self.header, "ND_Dep2_i")
        self.assertIn("public virtual ND_Dep_i", body)
        self.assertIn("typedef ND_Dep_i ndbaseimpl;", body)
        ctors = [line.strip() for line in body.splitlines() if line.strip().startswith("ND_Dep2_i(")
                 or line.strip().startswith("explicit ND_Dep2_i(")]
        self.assertEqual(ctors, ["ND_Dep2_i(ndfactory_t f, int32_t tag) : ND_Dep_i(f, tag), Extra(XINT_NULL) {}"])


# Further members by hand: a struct, a union, a struct deriving from the first.
EXTRA = {
    "e.nds": """\
module e
struct Set, extra, nodefault
  Items: intseq
union Val, extra
  1 Num: int
struct Plain
  Id: int
struct Sub : Set, extra, nodefault, nomemberwise
  Flag: bool
""",
    "order.nds": "forcing e\nregistration e\n",
}


class ExtraSeamTest(unittest.TestCase):
    """Where the C++ emitter puts a type's hand-declared further members."""

    @classmethod
    def setUpClass(cls):
        cls.header, cls.unit = generate(EXTRA)

    def test_header_includes_the_declarations_after_the_forward_ones(self):
        h = self.header
        self.assertEqual(h.count('#include "nd/schema/e_extra.h"'), 1)
        self.assertLess(h.index("class ND_Sub;"), h.index("e_extra.h"))
        self.assertLess(h.index("e_extra.h"), h.index("class ND_Set "))
        # A missing declaration list is named, not left to a parse error.
        self.assertIn('#ifndef ND_Val_i_EXTRA\n#error "nd/schema/e_extra.h declares no ND_Val_i_EXTRA"\n#endif', h)

    def test_each_class_of_an_extra_type_expands_its_own_list(self):
        for cls in ("ND_Set", "ND_Set_i", "ND_Val", "ND_Val_i", "ND_Sub", "ND_Sub_i"):
            with self.subTest(cls=cls):
                body = class_body(self.header, cls)
                self.assertEqual(body.count("_EXTRA"), 1)
                self.assertIn("\n    %s_EXTRA\n" % cls, body)
                # Public, with the generated members, before the private cache.
                self.assertNotIn("private:", body[:body.index("_EXTRA")])
        self.assertNotIn("_EXTRA", class_body(self.header, "ND_Plain_i"))
        self.assertNotIn("ND_Plain", self.header[:self.header.index("class ND_Set ")].replace("class ND_Plain;", ""))

    def test_options_remove_the_generated_forms_the_hand_replaces(self):
        ctors = lambda cls: [line.strip() for line in class_body(self.header, cls).splitlines()
                             if line.strip().startswith(("%s(" % cls, "explicit %s(" % cls))]
        self.assertEqual(ctors("ND_Set_i"), ["ND_Set_i(ndfactory_t, int32_t) {}",
                                             "explicit ND_Set_i(xrchandle<xintsequence> Items) : Items(Items) {}"])
        self.assertEqual(ctors("ND_Sub_i"), ["ND_Sub_i(ndfactory_t f, int32_t tag) : ND_Set_i(f, tag), Flag(XBOOL_NULL) {}"])
        self.assertEqual(len(ctors("ND_Val_i")), 2)

    def test_a_module_without_extra_includes_no_declarations(self):
        header, _ = generate({"p.nds": "module p\nstruct X\n  A: int\n", "order.nds": "forcing p\nregistration p\n"})
        self.assertNotIn("_extra.h", header)
        self.assertNotIn("_EXTRA", header)

    def test_a_hand_written_class_takes_interface_members_only(self):
        header, _ = generate({"q.nds": "module q\nstruct X, hand, extra\n  A: int\n",
                              "order.nds": "forcing q\nregistration q\n"})
        self.assertIn("#ifndef ND_X_EXTRA", header)
        self.assertNotIn("ND_X_i_EXTRA", header)


class DriverTest(unittest.TestCase):
    def run_cli(self, src, out, *extra, seed="0"):
        env = dict(os.environ, PYTHONHASHSEED=seed, PYTHONDONTWRITEBYTECODE="1")
        return subprocess.run([sys.executable, os.path.join(SCHEMA, "ndgen", "ndgen.py"), src, out, *extra],
                              capture_output=True, text=True, env=env)

    @staticmethod
    def snapshot(d):
        out = {}
        for root, _, files in os.walk(d):
            for f in files:
                p = os.path.join(root, f)
                with open(p, "rb") as fh:
                    out[os.path.relpath(p, d)] = (fh.read(), os.stat(p).st_mtime_ns)
        return out

    def test_two_runs_identical_and_unchanged_files_untouched(self):
        src = os.path.join(SCHEMA, "nd")
        with tempfile.TemporaryDirectory() as d:
            one, two = os.path.join(d, "one"), os.path.join(d, "two")
            r1 = self.run_cli(src, one, seed="1")
            r2 = self.run_cli(src, two, seed="2")
            self.assertEqual((r1.returncode, r2.returncode), (0, 0), r1.stderr + r2.stderr)
            a, b = self.snapshot(one), self.snapshot(two)
            self.assertIn(driver.emit_dump.DUMP_FILE, a)
            self.assertEqual({k: v[0] for k, v in a.items()}, {k: v[0] for k, v in b.items()})
            # Back-date the outputs, run again: nothing is rewritten.
            for rel in a:
                os.utime(os.path.join(one, rel), ns=(10**18, 10**18))
            r3 = self.run_cli(src, one, seed="3")
            self.assertEqual(r3.returncode, 0, r3.stderr)
            self.assertTrue(all(m == 10**18 for _, m in self.snapshot(one).values()))
            listed = self.run_cli(src, os.path.join(d, "none"), "--list-outputs")
            self.assertEqual(sorted(listed.stdout.split()), sorted(a))
            self.assertFalse(os.path.exists(os.path.join(d, "none")))

    def test_a_changed_output_is_rewritten_and_only_it(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            w = driver.run(os.path.join(SCHEMA, "nd"), out)
            self.assertEqual(sorted(w.written), sorted(w.outputs))
            victim = os.path.join(out, w.outputs[0])
            with open(victim, "ab") as f:
                f.write(b"x")
            self.assertEqual(driver.run(os.path.join(SCHEMA, "nd"), out).written, [w.outputs[0]])

    def test_an_error_writes_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "src"), os.path.join(d, "out")
            os.mkdir(src)
            write_source(src, {"b.nds": "module b\nstruct X\n  Y: Nope\n"})
            r = self.run_cli(src, out)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr, "b.nds:3: unknown type 'Nope'\n")
            self.assertFalse(os.path.exists(out))
            r = self.run_cli(os.path.join(d, "absent"), out)
            self.assertEqual((r.returncode, r.stderr), (1, os.path.join(d, "absent") + ":0: no such directory\n"))


if __name__ == "__main__":
    unittest.main()
