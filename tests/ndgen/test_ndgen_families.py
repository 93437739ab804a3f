"""Family tables of the editable layer: good rows read into the model and
generate wrappers; bad rows are refused with file and line."""

import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "schema"))

import ndgen  # noqa: E402
from ndgen import driver, emit_editable  # noqa: E402

MODULE = """\
module m
struct Leaf
  Id: int
  Name: string, optional
  Owner: object, optional
struct Box
  Size: int
  Part: Leaf, optional
  Parts: LeafSeq, optional
  Cells: LeafDict, optional
  Note: Note, optional
struct Note
  Text: string, set
sequence LeafSeq of Leaf
dictionary LeafDict of Leaf
union Choice, getters
  0 Text: string
  1 Count: int
"""
ORDER = "forcing m\nregistration m\n"
GOOD = """\
# a comment
wrapper m::Leaf, leaf
  Name: copied
  Id: copied
  Owner: shared
  build memberwise Id Name Owner

wrapper m::Box, composite, nullcopy
  Parts: collection
  Size: copied
  Part: wrapped
  Cells: collection
  Note: shared
"""


def load(families):
    with tempfile.TemporaryDirectory() as d:
        for name, text in (("m.nds", MODULE), ("order.nds", ORDER), ("f.ndw", families)):
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        return ndgen.load(d)


def box(lines):
    return "wrapper m::Leaf, leaf\n  Id: copied\n  Name: copied\n  Owner: shared\n  build setters\n" + lines


# (case, .ndw text, [(line, text in message)])
BAD = [
    ("unknown attribute", box("wrapper m::Box, composite\n  Size: copied\n  Part: wrapped\n  Parts: collection\n"
                              "  Cells: collection\n  Note: shared\n  Colour: copied\n"), [(12, "unknown attribute 'Colour'")]),
    ("a scalar held as a sub-wrapper", box("wrapper m::Box, composite\n  Size: wrapped\n  Part: wrapped\n"
                                           "  Parts: collection\n  Cells: collection\n  Note: shared\n"),
     [(7, "'Size' is a scalar")]),
    ("an object copied", "wrapper m::Leaf, leaf\n  Id: copied\n  Name: copied\n  Owner: copied\n  build setters\n",
     [(4, "'Owner' is an object")]),
    ("a wrapped type without a row", "wrapper m::Box, composite\n  Size: copied\n  Part: wrapped\n  Parts: shared\n"
                                     "  Cells: shared\n  Note: shared\n", [(3, "m::Leaf has no wrapper")]),
    ("a collection that is no collection", box("wrapper m::Box, composite\n  Size: copied\n  Part: collection\n"
                                               "  Parts: collection\n  Cells: collection\n  Note: shared\n"),
     [(8, "'Part' is no schema sequence or dictionary")]),
    ("an unknown member kind", "wrapper m::Leaf, leaf\n  Id: copied\n  Name: borrowed\n  Owner: shared\n"
                               "  build setters\n", [(3, "unknown member kind 'borrowed'")]),
    ("a missing attribute", "wrapper m::Leaf, leaf\n  Id: copied\n  Owner: shared\n  build setters\n",
     [(1, "attribute 'Name' of m::Leaf is not listed")]),
    ("a leaf holding a sub-wrapper", box("wrapper m::Box, leaf\n  Size: copied\n  Part: wrapped\n  Parts: shared\n"
                                         "  Cells: shared\n  Note: shared\n  build setters\n"),
     [(8, "a leaf copy holds no wrapped attribute")]),
    ("a leaf without a build line", "wrapper m::Leaf, leaf\n  Id: copied\n  Name: copied\n  Owner: shared\n",
     [(1, "a leaf copy needs a build line")]),
    ("a build naming an unknown attribute", "wrapper m::Leaf, leaf\n  Id: copied\n  Name: copied\n  Owner: shared\n"
                                            "  build memberwise Id Nme\n", [(5, "unknown attribute 'Nme'")]),
    ("setters not said", box("wrapper m::Note, leaf\n  Text: copied\n  build setters\n"), [(6, "has setters")]),
    ("no copy kind", "wrapper m::Note, set copy\n  Text: copied\n", [(1, "needs a copy kind")]),
    ("an unknown type", "wrapper m::Nope, leaf\n", [(1, "'m::Nope' is no struct")]),
    ("a row twice", box("wrapper m::Leaf, leaf\n  Id: copied\n  Name: copied\n  Owner: shared\n  build setters\n"),
     [(6, "second wrapper of 'm::Leaf'")]),
    ("a line outside a row", "  Id: copied\n", [(1, "outside a wrapper")]),
    ("a composite union", "wrapper m::Choice, composite\n  Text: copied\n  Count: copied\n",
     [(1, "a union's copy is a leaf or written by hand")]),
    ("a composite built with arguments", box("wrapper m::Box, composite\n  Size: copied\n  Part: wrapped\n"
                                             "  Parts: collection\n  Cells: collection\n  Note: shared\n"
                                             "  build hand Size\n"), [(12, "only a leaf copy has a build line")]),
    ("extra with a value", "wrapper m::Note, leaf, set copy, extra yes\n  Text: copied\n  build setters\n",
     [(1, "unknown wrapper option 'extra yes'")]),
    ("a scalar held as nothing", box("wrapper m::Box, composite\n  Size: null\n  Part: wrapped\n"
                                     "  Parts: collection\n  Cells: collection\n  Note: shared\n"),
     [(7, "'Size' is a scalar")]),
    ("a leaf holding nothing of an object", "wrapper m::Leaf, leaf\n  Id: copied\n  Name: copied\n  Owner: null\n"
                                            "  build setters\n", [(4, "a leaf copy holds no null attribute")]),
]


class FamilyTest(unittest.TestCase):
    def test_bad_rows_are_refused_with_file_and_line(self):
        for case, text, expected in BAD:
            with self.subTest(case):
                with self.assertRaises(ndgen.SchemaError) as cm:
                    load(text)
                got = cm.exception.problems
                self.assertEqual(len(got), len(expected), str(cm.exception))
                for (gfile, gline, gmsg), (eline, etext) in zip(got, expected):
                    self.assertEqual((gfile, gline), ("f.ndw", eline), str(cm.exception))
                    self.assertIn(etext, gmsg)

    def test_good_rows_read_into_the_model(self):
        s = load(GOOD)
        leaf, boxrow = s.families
        self.assertEqual((leaf.wrapper, leaf.copy_class, leaf.copy, leaf.build, leaf.build_args),
                         ("ND_Leaf_m", "ND_Leaf_mi", "leaf", "memberwise", ["Id", "Name", "Owner"]))
        self.assertEqual([(m.name, m.kind) for m in boxrow.members],
                         [("Parts", "collection"), ("Size", "copied"), ("Part", "wrapped"), ("Cells", "collection"),
                          ("Note", "shared")])
        self.assertTrue(boxrow.nullcopy)
        self.assertFalse(leaf.nullcopy)

    def test_generated_copy_keeps_member_and_constructor_orders(self):
        s = load(GOOD)
        fams = emit_editable.by_type(s)
        header = emit_editable.emit_header("f", s.families, fams)
        unit = emit_editable.emit_unit("f", s.families, fams)
        # Constructor in schema order, members in the row's order.
        self.assertIn("ND_Box_mi(int32_t Size, xrchandle<ND_Leaf_m> Part, xrchandle<xtcseq_m<ND_LeafSeq, ND_Leaf_m>> "
                      "Parts, xrchandle<xtcdict_m<ND_LeafDict, ND_Leaf, ND_Leaf_m>> Cells, xrchandle<ND_Note> Note);",
                      header)
        members = header[header.index("class ND_Box_mi"):]
        self.assertLess(members.index(" Parts;"), members.index(" Size;"))
        self.assertIn("    : Parts(Parts), Size(Size), Part(Part), Cells(Cells), Note(Note)", unit)
        # A copy over nothing holds no collection; a leaf is built in the row's order.
        self.assertIn("    if (source)\n        Parts = new xtcseq_m<ND_LeafSeq, ND_Leaf_m>(source->getParts());", unit)
        self.assertIn("new ND_Leaf_mi(source->getId(), source->getName(), source->getOwner())", unit)
        self.assertIn("class ND_Leaf_mi : public ND_Leaf_i {", header)
        self.assertIn("class ND_Box_mi : public virtual ND_Box {", header)

    def test_a_hand_copy_generates_the_wrapper_only(self):
        s = load(GOOD.replace("wrapper m::Box, composite, nullcopy", "wrapper m::Box, hand"))
        fams = emit_editable.by_type(s)
        header = emit_editable.emit_header("f", s.families, fams)
        unit = emit_editable.emit_unit("f", s.families, fams)
        self.assertIn("class ND_Box_m : public ndwrapper<ND_Box_m, ND_Box, ND_Box_mi> {", header)
        self.assertNotIn("class ND_Box_mi :", header)
        self.assertLess(header.index("class ND_Box_mi;"), header.index("class ND_Box_m :"))
        self.assertIn('#include "nd/editable/nd_box_mi.h"', header)
        self.assertNotIn("ND_Box_m::makecopy", unit)

    def test_extra_rows_declare_hand_members_and_unions_answer_the_discriminator(self):
        s = load(GOOD.replace("wrapper m::Box, composite, nullcopy", "wrapper m::Box, composite, extra")
                 .replace("  Note: shared\n", "  Note: shared\n  build hand\n")
                 + "wrapper m::Choice, hand\n  Text: copied\n  Count: copied\n")
        fams = emit_editable.by_type(s)
        header = emit_editable.emit_header("f", s.families, fams)
        unit = emit_editable.emit_unit("f", s.families, fams)
        self.assertLess(header.index("class ND_Choice_mi;"), header.index('#include "nd/editable/f_extra.h"'))
        self.assertLess(header.index('#include "nd/editable/f_extra.h"'), header.index("class ND_Leaf_m :"))
        wrapper = header[header.index("class ND_Box_m :"):header.index("class ND_Choice_m :")]
        self.assertIn("    ND_Box_m_EXTRA\n};", wrapper)
        self.assertIn("    ND_Box_mi_EXTRA\n", header[header.index("class ND_Box_mi :"):])
        self.assertNotIn("ND_Leaf_m_EXTRA", header)
        self.assertNotIn("ND_Box_m::makecopy", unit)
        self.assertIn("int32_t getDiscr() override;", header[header.index("class ND_Choice_m :"):])
        self.assertIn("int32_t ND_Choice_m::getDiscr() { return ndforward(current(), &ND_Choice::getDiscr); }", unit)

    def test_a_null_member_is_held_by_nobody_and_answers_null(self):
        s = load(GOOD.replace("  Part: wrapped\n", "  Part: null\n"))
        fams = emit_editable.by_type(s)
        header = emit_editable.emit_header("f", s.families, fams)
        unit = emit_editable.emit_unit("f", s.families, fams)
        copy = header[header.index("class ND_Box_mi"):]
        self.assertNotIn(" Part;", copy)
        self.assertIn("ND_Box_mi(int32_t Size, xrchandle<xtcseq_m<ND_LeafSeq, ND_Leaf_m>> Parts,", copy)
        self.assertIn("xrchandle<ND_Leaf> ND_Box_m::getPart() { return xrchandle<ND_Leaf>(); }", unit)
        self.assertIn("xrchandle<ND_Leaf> ND_Box_mi::getPart() { return xrchandle<ND_Leaf>(); }", unit)
        self.assertIn("    : Parts(Parts), Size(Size), Cells(Cells), Note(Note)", unit)
        self.assertNotIn("getPart()))", unit)

    def test_the_real_tables_generate(self):
        with tempfile.TemporaryDirectory() as d:
            w = driver.run(os.path.join(ROOT, "schema", "nd"), d)
            self.assertIn("nd/gen/editable/editable_j03.h", w.outputs)
            self.assertIn("nd/gen/editable/editable_j03.cpp", w.outputs)
            self.assertIn("nd/gen/editable/editable_j01.h", w.outputs)
            self.assertIn("nd/gen/editable/editable_l03.h", w.outputs)


if __name__ == "__main__":
    unittest.main()
