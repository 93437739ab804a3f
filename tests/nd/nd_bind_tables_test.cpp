/*
** The record modules' bindings as tables: the fields each type writes, in
** order, as Python reads them from our XML; documents that read back as the
** types and values they name, one of them written by Python with prefixes of
** its own; and documents each reader failure must refuse with its message.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/comp_info_k01.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/nd_designate_k01.h"
#include "nd/gen/nd_explstate_l01.h"
#include "nd/gen/nd_explstate_l01_s11n.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_famtable_j03_s11n.h"
#include "nd/gen/nd_layerstate_l01.h"
#include "nd/gen/nd_mfgenc_j03.h"
#include "nd/gen/nd_mfgenc_j03_s11n.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_process_steps_l01.h"
#include "nd/gen/nd_refonly_state_l01.h"
#include "nd/gen/nd_refonly_state_l01_s11n.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "nd/gen/nd_unit_k01.h"
#include "nd/gen/nd_view_mgr_l01.h"
#include "nd/gen/nd_view_mgr_l01_s11n.h"
#include "nd/gen/nd_view_mgr_l01_v2.h"
#include "nd/gen/nd_view_mgr_l03.h"
#include "nd/gen/nds11nall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestpy.h"

namespace {

using ndbindtest::expectSameGraph;
using ndbindtest::read;

/* What a failing read reports: the serializer's error, its text and, when it
** passes on the object library's type mismatch, that error's type name. */
struct Failure {
    // Set only when the thrown object narrows to jixXSerialization, so false covers both a read
    // that succeeded and one that threw something else.
    bool serialization = false;
    std::string text;
    // Set only when the serialization error has a source that is itself a jixXTypeMismatch;
    // typeName stays empty otherwise.
    bool typeMismatch = false;
    std::string typeName;
};

// Reads with the default configuration and turns the outcome into a Failure instead of letting it
// escape. A read that succeeds leaves serialization false and puts "(no failure)" in the text, so
// the caller's expectation fails and shows why. A thrown xthrowable that is no serialization error
// leaves the flags false and the text empty.
Failure readFailure(const std::string &bytes)
{
    Failure f;
    // What the read writes to stderr is captured and dropped, so that only the Failure speaks for
    // it. GoogleTest allows one stderr capture at a time, so each one must be ended before the
    // next call of this function starts another.
    testing::internal::CaptureStderr();
    try {
        read(bytes);
        f.text = "(no failure)";
    } catch (xthrowable *e) {
        // Exceptions are thrown as pointers. The handle is taken before the thrown reference is
        // released, so the object can still be read until this block ends; swapping these two
        // lines could destroy it too early.
        xrchandle<xthrowable> hold(e);
        xrcrelease(xobjectof(e));
        if (jixXSerialization *x = jixXSerialization::tryNarrow(xobjectof(e))) {
            f.serialization = true;
            f.text = xstrview(x->getDescription());
            jixXException *source = x->getSource();
            // A serialization error need not have a source. The null test comes before the
            // narrowing, and without a source the mismatch members keep their defaults.
            if (jixXTypeMismatch *m = source ? jixXTypeMismatch::tryNarrow(xobjectof(source)) : nullptr) {
                f.typeMismatch = true;
                f.typeName = xstrview(m->getTypeName());
            }
        }
    }
    testing::internal::GetCapturedStderr();
    return f;
}

/* The child element names of a document's top element, as ElementTree
** reads them. */
std::string topChildren(const std::string &doc)
{
    // Works on parsedTree's listing, one line for each element with its depth and tag as the first
    // two words; the rest of a line is ignored.
    std::istringstream lines(soaptest::parsedTree(doc));
    std::string line, names;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string depth, tag;
        words >> depth >> tag;
        // Depth counts from the envelope: Envelope 0, Body 1, the top element 2, its fields 3.
        // Elements inside a field lie deeper and are passed over, so a field with content of its
        // own still adds just one name.
        if (depth == "3")
            names += (names.empty() ? "" : ",") + tag;
    }
    return names;
}

// Start of a registered type id up to the module name. The first five characters are the prefix
// "vuro:", which the last test skips with kTypeId + 5 to get the id without its prefix, so a
// change of prefix length must be made there too.
const char kTypeId[] = "vuro:org.vyrend.vyrtk.impl.nd.";

/* A document whose Body holds the given top element. */
std::string doc(const std::string &top)
{
    // The head is borrowed from the golden file so that its namespace declarations cover the
    // prefixes used in the tests' fragments. 16 is the length of the Body start tag with its
    // newline; the golden must have the tag in exactly that form, directly followed by a line end.
    std::string gold = ndbindtest::golden("sysparams");
    std::string head = gold.substr(0, gold.find("<SOAP-ENV:Body>\n") + 16);
    return head + top + "\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
}

/* A top element of the given XML type holding the given children. */
std::string element(const std::string &type, const std::string &children)
{
    // The type serves as the tag and as the xsi:type value. The children go in as they are,
    // without escaping, so callers must hand over finished XML; an empty string gives an element
    // without content.
    return doc("<" + type + " xsi:type=\"" + type + "\">" + children + "</" + type + ">");
}

// The value must hold an object. The name is that of its run-time type, as module::class without
// the "_i" of the implementation class, and its module can differ from the one in the type id: an
// id under nd_process_steps_fi_l01 reads as nd_process_steps_l01::ProcessSteps_L01.
std::string typeName(const xany &v) { return v.toObject()->xgettype()->nameText(); }

/* ---- Field order ---- */

struct FieldRow {
    // Used only as the trace label of a failing row; the object comes from make.
    const char *type;
    std::function<xobject *()> make;
    // Names joined by commas without blanks. The string is compared as a whole, so order counts as
    // much as presence.
    const char *fields;
};

// Gives a maker, not an object: the factory runs only when a row calls make, and the caller must
// then hold the result in a handle.
template <class T> std::function<xobject *()> fresh()
{
    return [] { return xobjectof(T::factory(0)); };
}

/* The descriptor's attributes in walk order, bases first. */
std::string descriptorFields(xobject *o)
{
    // The sequence belongs to the caller and is destroyed below, after the names have been copied
    // into the string. No attribute is filtered out here, so a row fits only a type whose
    // attributes are all written as elements.
    xrttiattrseq *attrs = xrttistruct::narrow(o->xgettype())->allAttributes(true);
    std::string names;
    for (int32_t i = 0; i < attrs->length(); i++)
        names += std::string(i ? "," : "") + attrs->get(i)->nameText();
    xrcdestroy(attrs);
    return names;
}

// Each row's object is written to XML and its top children listed, then its type's attributes are
// walked; both lists must equal the row.
TEST(NdBindRecordTables, FieldsComeOutInTableOrderThroughTheBases)
{
    // The objects come straight from their factories, so the rows also state that a field gets its
    // element without having been set. Fields of a base stand before those of the derived type:
    // VMCombState_L01_v2 starts with Id,Type,Name, goes on with BaseTypeList and ends with its own
    // ShouldExplod, while PICombState_L01 has just the three of the base.
    const FieldRow rows[] = {
        {"VMCombState_L01_v2", fresh<ND_VMCombState_L01_v2_i>(), "Id,Type,Name,BaseTypeList,ShouldExplod"},
        {"VMCombState_L03", fresh<ND_VMCombState_L03_i>(), "Id,Type,Name,BaseTypeList,Flag"},
        {"PICombState_L01", fresh<ND_PICombState_L01_i>(), "Id,Type,Name"},
        {"ExplStateRule_L01", fresh<ND_ExplStateRule_L01_i>(),
         "Id,Type,Name,ExpStateType,ExpStateCompArr,ExpStateOlineArr,DefOLineGenInfo"},
        {"BaseGenInfo_L01", fresh<ND_BaseGenInfo_L01_i>(), "OffLine_Font,OffLine_Color,OffLine_width"},
        {"CompInfo_K01", fresh<INFO_CompInfo_K01_i>(),
         "ComponentName,ParentName,CompNumInParent,FeatNum,InternalFeatId"},
        {"DsgntItem_K01", fresh<ND_DsgntItem_K01_i>(),
         "Id,Type,SubType,Name,intName,OwnerId,OwnerType,ModelLikeAttr,FeatureStatus,FeatureInStockAttr,Symbols"},
        {"UnitDef_K01", fresh<ND_UnitDef_K01_i>(), "Type,System,Scale,Offset,Name,Expression"},
        {"QuantType_K01", fresh<ND_QuantType_K01_i>(),
         "Length,Time,Mass,Temperature,Current,Luminosity,Angle,Divider,Name"},
    };
    for (const FieldRow &row : rows) {
        SCOPED_TRACE(row.type);
        xrchandle<xobject> o(row.make());
        // One list checks the writer here and the type's attribute walk on the next line. If both
        // fail with the same names the row is out of date; if one fails, writer and type
        // description disagree.
        EXPECT_EQ(topChildren(ndbindtest::write(xany(o.get()))), row.fields);
        EXPECT_EQ(descriptorFields(o.get()), row.fields) << "the descriptor's walk order";
    }
}

/* ---- Reading ---- */

struct ReadRow {
    const char *name;
    std::string document;
    jixXMLSoapConfig options;
    // Called only after the value is known to be an object, which is why the checks use toObject()
    // without asking first.
    std::function<void(const xany &)> check;
};

// The module is the one in the type id, which need not be the module that declares the C++ class.
// For example nd_refonly_state and RefOnlyStateRule_L01_i give
// vuro:org.vyrend.vyrtk.impl.nd.nd_refonly_state.RefOnlyStateRule_L01_i, while the class itself is
// declared in nd_refonly_state_l01.
std::string registeredTop(const char *module, const char *cls, const std::string &children)
{
    return element(std::string(kTypeId) + module + "." + cls, children);
}

/* The list of a base-state representation: a base type and a combination
** state, each written with its own type. */
ND_VMBaseRep_L01_i *mixedList()
{
    // The result is a bare pointer, so the caller must put it in a handle. The second element has
    // a derived class and an empty list of its own, which lets the test see whether an item keeps
    // its class when the list is declared for the base.
    ND_VMBaseTypeList_L01 *list = ND_VMBaseTypeList_L01::create();
    list->append(new ND_VMBaseType_L01_i(1, 0, xstring("Master")));
    list->append(new ND_VMCombState_L01_i(2, 1, xstring("Combined"), ND_VMBaseTypeList_L01::create()));
    return new ND_VMBaseRep_L01_i(1, list);
}

// Each document is read with its row's options, and the row's check then looks at the type and
// values that came out.
TEST(NdBindRecordTables, DocumentsReadAsTheTypesAndValuesTheyName)
{
    // Must stay declared before the rows: one check holds a reference to this handle and compares
    // the value read with the object that was written.
    xrchandle<ND_VMBaseRep_L01_i> rep(mixedList());
    // Two different numbers, so that a mix-up of the two fields would show in the check for 5.
    const std::string steps = "<Step_id>4</Step_id><Step_num>5</Step_num>";
    const std::string rule =
        "<RefDesignator SOAP-ENC:arrayType=\"xsd:int[1]\"><item>6</item></RefDesignator><Status>2</Status>";
    const ReadRow rows[] = {
        {"process steps under their id module", registeredTop("nd_process_steps_fi_l01", "ProcessSteps_L01_i", steps),
         ndbindtest::registeredNaming(),
         [](const xany &v) {
             EXPECT_EQ(typeName(v), "nd_process_steps_l01::ProcessSteps_L01");
             EXPECT_EQ(ND_ProcessSteps_L01::narrow(v.toObject())->getStep_num(), 5);
         }},
        {"reference-only rule under its id module", registeredTop("nd_refonly_state", "RefOnlyStateRule_L01_i", rule),
         ndbindtest::registeredNaming(),
         [](const xany &v) {
             EXPECT_EQ(typeName(v), "nd_refonly_state_l01::RefOnlyStateRule_L01");
             ND_RefOnlyStateRule_L01 *r = ND_RefOnlyStateRule_L01::narrow(v.toObject());
             EXPECT_EQ(r->getStatus(), 2);
             // An ASSERT inside a lambda returns from that lambda only. It keeps get(0) off an
             // empty sequence, and the rows after this one still run.
             ASSERT_EQ(r->getRefDesignator()->length(), 1);
             EXPECT_EQ(r->getRefDesignator()->get(0), 6);
         }},
        {"a list of a base type and a derived type", ndbindtest::write(xany(xobjectof(rep.get()))), jixXMLSoapConfig(),
         [&rep](const xany &v) {
             // The list is held by a handle of its own while its elements are looked at.
             xrchandle<ND_VMBaseTypeList_L01> list = ND_VMBaseRep_L01::narrow(v.toObject())->getBaseStateList();
             ASSERT_EQ(list->length(), 2);
             EXPECT_STREQ(xobjectof(list->get(0).get())->xgettype()->nameText(), "nd_view_mgr_l01::VMBaseType_L01");
             EXPECT_STREQ(xobjectof(list->get(1).get())->xgettype()->nameText(), "nd_view_mgr_l01::VMCombState_L01");
             // The type names above show only the classes; this compares the values and the
             // structure below them with the original as well.
             expectSameGraph(xany(xobjectof(rep.get())), v);
         }},
        {"an application code as int", element("nd_application_j03-Application_J03", "<Name>7</Name>"),
         jixXMLSoapConfig(), [](const xany &v) { EXPECT_EQ(ND_Application_J03::narrow(v.toObject())->getName(), 7); }},
        {"a case-variant field skipped on request",
         element("nd_explstate_l01-BaseGenInfo_L01",
                 "<OffLine_Font>1</OffLine_Font><OffLine_Width>9</OffLine_Width><OffLine_width>3</OffLine_width>"),
         [] {
             // OffLine_Width and the declared OffLine_width differ in one letter's case, which
             // makes the first an undeclared element. With this option it is skipped, so its 9
             // must not reach the field and the 3 after it must. Without the option such an
             // element fails the read, as a row of the failure table shows.
             jixXMLSoapConfig c;
             c.setSkipUndeclaredElements(true);
             return c;
         }(),
         [](const xany &v) {
             ND_BaseGenInfo_L01 *g = ND_BaseGenInfo_L01::narrow(v.toObject());
             EXPECT_EQ(g->getOffLine_Font(), 1);
             EXPECT_EQ(g->getOffLine_width(), 3);
             // The document has no OffLine_Color, and a missing int field must read as the null
             // int, not as 0.
             EXPECT_EQ(g->getOffLine_Color(), XINT_NULL);
         }},
    };
    for (const ReadRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Both this read and the kind test stand in the test body itself, so a throw or a value
        // that is not an object ends the whole test and the later rows don't run.
        xany v = read(row.document, row.options);
        ASSERT_EQ(v.kind(), xany::Object);
        row.check(v);
    }
}

/* The first system-parameter record of the golden, rewritten by Python's
** ElementTree: its own prefixes, the envelope's URI without the final slash,
** registered type ids under a prefix of its own for the message URI. */
TEST(NdBindRecordTables, ASystemParameterDocumentOfPythonReadsAsOurs)
{
    // ElementTree maps prefixes in tag and attribute names but leaves attribute values alone, so
    // prefixes inside values need care. "m" gets declared because the tag Parameters is in that
    // namespace; "s" occurs only in arrayType values and is declared by hand. typeid turns
    // nd_sysparam_j03-SystemParameters_J03 into
    // m:org.vyrend.vyrtk.impl.nd.nd_sysparam_j03.SystemParameters_J03_i and needs exactly one
    // hyphen in each type. Text is copied only for elements without children, which drops the
    // golden's indentation.
    const std::string script = "import sys, xml.etree.ElementTree as ET\n"
                               "ENV = 'http://schemas.xmlsoap.org/soap/envelope/'\n"
                               "ENC = 'http://schemas.xmlsoap.org/soap/encoding/'\n"
                               "XSI = 'http://www.w3.org/2001/XMLSchema-instance'\n"
                               "MSG = 'http://www.vyrend.org/mesaline/soap/rpc/message/'\n"
                               "gold = ET.parse(open(sys.argv[1]).read().split()[0]).getroot()\n"
                               "record = gold.find('{%s}Body' % ENV)[0][0]\n"
                               "ENV2 = ENV.rstrip('/')\n"
                               "for p, u in (('e', ENV2), ('enc', ENC), ('i', XSI), ('m', MSG)):\n"
                               "    ET.register_namespace(p, u)\n"
                               "def typeid(t):\n"
                               "    module, cls = t.split('-')\n"
                               "    return 'm:org.vyrend.vyrtk.impl.nd.%s.%s_i' % (module, cls)\n"
                               "def copy(src, tag):\n"
                               "    dst = ET.Element(tag)\n"
                               "    for k, v in src.attrib.items():\n"
                               "        if k == '{%s}type' % XSI:\n"
                               "            v = typeid(v)\n"
                               "        elif k == '{%s}arrayType' % ENC:\n"
                               "            v = v.replace('xsd:', 's:')\n"
                               "        dst.set(k, v)\n"
                               "    dst.text = src.text if len(src) == 0 else None\n"
                               "    for c in src:\n"
                               "        dst.append(copy(c, c.tag))\n"
                               "    return dst\n"
                               "env = ET.Element('{%s}Envelope' % ENV2)\n"
                               "env.set('xmlns:s', 'http://www.w3.org/2001/XMLSchema')\n"
                               "body = ET.SubElement(env, '{%s}Body' % ENV2)\n"
                               "body.append(copy(record, '{%s}Parameters' % MSG))\n"
                               "print(ET.tostring(env, encoding='unicode'))\n";
    // The script receives the fixture's path as the first word of the file named by its argument,
    // so the path must not contain blanks. It prints the document as a single line, and a line
    // break inside any copied text would make the count below fail.
    std::vector<std::string> lines = testPythonLines(script, {std::string(VYR_FIXTURE_DIR) + "/xml/nd/sysparams.xml"});
    ASSERT_EQ(lines.size(), 1u);
    const std::string &python = lines[0];
    // These three look at the document before it is read: the slash is gone from the envelope's
    // URI, the type id is rewritten, and no SOAP-ENV prefix is left. Otherwise the comparison
    // could succeed on a document that is too close to our own to prove anything.
    EXPECT_NE(python.find("xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope\""), std::string::npos) << python;
    EXPECT_NE(python.find("m:org.vyrend.vyrtk.impl.nd.nd_sysparam_j03.SystemParameters_J03_i"), std::string::npos);
    EXPECT_EQ(python.find("SOAP-ENV"), std::string::npos);

    xany ours = read(ndbindtest::golden("sysparams"));
    // The golden holds a sequence, and its element 0 is the record the script took as the first
    // child of the Body's first element. Both sides must pick the same record.
    xany first = xanysequence::narrow(ours.toObject())->get(0);
    xany theirs = read(python);
    EXPECT_EQ(typeName(theirs), "nd_sysparam_j03::SystemParameters_J03");
    expectSameGraph(first, theirs);
}

/* ---- Failures ---- */

struct FailRow {
    const char *name;
    // Read with the default configuration, since readFailure takes no options.
    std::string document;
    // Each part must occur somewhere in the message; their order and the words between them are
    // not checked.
    std::vector<std::string> text; /* what the serializer's message holds */
    // Null means that the source error is not looked at, not that there must be none.
    const char *typeName;          /* the object library error's type, or null */
};

// Each document goes through readFailure, which must report a serialization error whose message
// holds the row's parts. The checks in the loop are EXPECTs, so one row that fails does not hide
// the others.
TEST(NdBindRecordTables, ReadsFailWithTheirMessages)
{
    const std::string mismatch = "Object type mismatch";
    const std::string elemType = "defined in XML type attribute of XML element";
    std::string items3;
    // Three valid items, placed below in an array declared with size 2. The items themselves are
    // in order, so the refusal must come from the third one passing the declared size.
    for (int i = 0; i < 3; i++)
        items3 +=
            "<item xsi:type=\"compath_info_k01-ExtractPathElem_K01\"><Type>" + std::to_string(i) + "</Type></item>";
    std::string matrix;
    // Builds the 16 cells L_00 to L_33 row by row. For k = 6 the name is L_12, from 6 / 4 = 1 and
    // 6 % 4 = 2, and this one cell holds "half"; the other 15 are valid reals, so the mismatch can
    // only come from it.
    for (int k = 0; k < 16; k++) {
        std::string name = "L_" + std::to_string(k / 4) + std::to_string(k % 4);
        matrix += "<" + name + ">" + (k == 6 ? "half" : "0.5") + "</" + name + ">";
    }
    // The rows fall into groups: a declared type that the field or list cannot hold, where the
    // message names the expected class; text that is no number; a type id that does not resolve;
    // an undeclared element; and too many items. Where a wrong container is declared with size [0]
    // it has no content, so its class alone must cause the refusal.
    const FailRow rows[] = {
        {"a named ND sequence as reference designator",
         element("nd_refonly_state_l01-RefOnlyStateRule_L01",
                 "<RefDesignator xsi:type=\"nd_refonly_state_l01-RefOnlyStateRuleArray_L01\" "
                 "SOAP-ENC:arrayType=\"xsd:anyType[0]\"/>"),
         {elemType, "\"RefDesignator\"", "intseq"},
         nullptr},
        {"an int sequence as manufacturing data",
         element("nd_mfgenc_j03-MfgEnc_J03",
                 "<MiscData xsi:type=\"intseq\" SOAP-ENC:arrayType=\"xsd:int[1]\"><item>1</item></MiscData>"),
         {elemType, "\"MiscData\"", "stringseq"},
         nullptr},
        {"an int dictionary as cell comments",
         element("nd_famtable_j03-Instance_J03",
                 "<CellComments xsi:type=\"intdict\" SOAP-ENC:arrayType=\"xsd:anyType[0]\"/>"),
         {elemType, "\"CellComments\"", "stringdict"},
         nullptr},
        {"another sequence as a list field",
         element("nd_view_mgr_l01-VMCombState_L01", "<BaseTypeList xsi:type=\"nd_layerstate_l01-LayerStatusSeq_L01\" "
                                                    "SOAP-ENC:arrayType=\"xsd:anyType[0]\"/>"),
         {elemType, "\"BaseTypeList\"", "nd_view_mgr_l01::VMBaseTypeList_L01"},
         nullptr},
        {"a vector in a list of base types",
         element("nd_view_mgr_l01-VMBaseRep_L01", "<BaseStateList SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item "
                                                  "xsi:type=\"nd_explstate_l01-BaseVector_L01\"/></BaseStateList>"),
         {"nd_view_mgr_l01::VMBaseType_L01"},
         nullptr},
        {"half in a view matrix", element("nd_namedview_l01-ViewMatrix", matrix), {mismatch}, "real"},
        {"letters as an application code",
         element("nd_application_j03-Application_J03", "<Name>abc</Name>"),
         {mismatch},
         "int"},
        {"process steps under their schema module",
         registeredTop("nd_figure_l01", "Figure_L01_i",
                       std::string("<ProcessSteps xsi:type=\"") + kTypeId +
                           "nd_process_steps_l01.ProcessSteps_L01_i\"/>"),
         {"Failed to determine JIX type for XML type", "nd_process_steps_l01.ProcessSteps_L01_i"},
         nullptr},
        {"a reference-only state under its schema module",
         registeredTop("nd_refonly_state", "RefOnlyStateArray_L01_i",
                       std::string("<RefOnlyStatesArray SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item xsi:type=\"") +
                           kTypeId + "nd_refonly_state_l01.RefOnlyState_L01_i\"/></RefOnlyStatesArray>"),
         {"Failed to determine JIX type for XML type", "nd_refonly_state_l01.RefOnlyState_L01_i"},
         nullptr},
        {"the message URI without its final slash",
         [] {
             // Takes the slash off the URI that the document head declares for the message
             // namespace. The search text includes the closing quote, so it matches only where the
             // URI ends, and replace throws if it isn't found. The type id stays the same but no
             // longer resolves, whereas the envelope's URI may lack its slash, as the Python
             // document above shows.
             std::string d = registeredTop("nd_process_steps_fi_l01", "ProcessSteps_L01_i", "");
             std::string uri = "/soap/rpc/message/\"";
             return d.replace(d.find(uri), uri.size(), "/soap/rpc/message\"");
         }(),
         {"Failed to determine JIX type for XML type", "nd_process_steps_fi_l01.ProcessSteps_L01_i"},
         nullptr},
        {"a field name off by letter case",
         element("nd_explstate_l01-BaseGenInfo_L01", "<OffLine_Width>2</OffLine_Width>"),
         {"Missing s11n descriptor for attribute with XML name \"OffLine_Width\" of JIX interface type"},
         nullptr},
        {"three items in a path declared with two",
         element("compath_info_k01-CompPath_K01",
                 "<ExtractPath SOAP-ENC:arrayType=\"xsd:anyType[2]\">" + items3 + "</ExtractPath>"),
         {"Number of elements in SOAP array corresponding to JIX sequence type", "exceeds array size specified"},
         nullptr},
    };
    for (const FailRow &row : rows) {
        SCOPED_TRACE(row.name);
        Failure f = readFailure(row.document);
        // Prints the text so that a document which was read after all shows up as "(no failure)".
        EXPECT_TRUE(f.serialization) << f.text;
        for (const std::string &part : row.text)
            EXPECT_NE(f.text.find(part), std::string::npos) << f.text;
        // Only rows that name a type ask for the inner error: "real" for the matrix cell, "int"
        // for the application code.
        if (row.typeName) {
            EXPECT_TRUE(f.typeMismatch);
            EXPECT_EQ(f.typeName, row.typeName);
        }
    }
}

/* The setters of the object-model and list fields narrow what they are
** given to the declared class and leave the attribute as it was. */
TEST(NdBindRecordTables, ObjectSettersNameTheirDeclaredClassAndKeepTheAttribute)
{
    xrchandle<ND_RefOnlyStateRule_L01_i> rule(ND_RefOnlyStateRule_L01_i::factory(0));
    xrchandle<xintsequence> designator(xintsequence_new());
    // This attribute gets a value beforehand, and its check compares pointers, so both clearing
    // and replacing it would be noticed. The attributes of the other objects start out null and
    // must still be null afterwards.
    rule->RefDesignator = designator;
    xrchandle<ND_MfgEnc_J03_i> mfg(ND_MfgEnc_J03_i::factory(0));
    xrchandle<ND_Instance_J03_i> instance(ND_Instance_J03_i::factory(0));
    xrchandle<ND_VMCombState_L01_i> comb(ND_VMCombState_L01_i::factory(0));
    xrchandle<ND_ExplState_Member_L01_i> member(ND_ExplState_Member_L01_i::factory(0));
    // Starts empty. The refused element must leave the length at 0, which means the class has to
    // be checked before the list grows; the accepted one at the end of the test relies on that and
    // also goes in at index 0.
    xrchandle<ND_VMBaseTypeList_L01> list(ND_VMBaseTypeList_L01::create());

    // Arguments of the wrong class, held by handles so that they outlive the calls. namedSeq is a
    // sequence too, but one of rule objects, where the attribute wants the plain int sequence:
    // being some sequence is not enough.
    xrchandle<ND_RefOnlyStateRuleArray_L01> namedSeq(ND_RefOnlyStateRuleArray_L01::create());
    xrchandle<xintsequence> intSeq(xintsequence_new());
    xrchandle<xintdictionary> intDict(xintdictionary_new());
    xrchandle<ND_LayerStatusSeq_L01> statusSeq(ND_LayerStatusSeq_L01::create());
    xrchandle<xstringsequence> stringSeq(xstringsequence_new());
    xrchandle<ND_BaseVector_L01_i> vector(ND_BaseVector_L01_i::factory(0));
    // The lambdas refer to the handles above, so the table must not outlive them. typeName is the
    // declared class that the exception has to name, not the class of the object passed in.
    struct Row {
        const char *name;
        std::function<void()> call;
        const char *typeName;
        std::function<bool()> unchanged;
    } rows[] = {
        {"RefDesignator", [&] { s11n_set_RefOnlyStateRule_L01_i_RefDesignator(rule.get(), xobjectof(namedSeq.get())); },
         "intseq", [&] { return rule->RefDesignator.get() == designator.get(); }},
        {"MiscData", [&] { s11n_set_MfgEnc_J03_i_MiscData(mfg.get(), xobjectof(intSeq.get())); }, "stringseq",
         [&] { return mfg->MiscData.isNull(); }},
        {"CellComments", [&] { s11n_set_Instance_J03_i_CellComments(instance.get(), xobjectof(intDict.get())); },
         "stringdict", [&] { return instance->CellComments.isNull(); }},
        {"BaseTypeList", [&] { s11n_set_VMCombState_L01_i_BaseTypeList(comb.get(), xobjectof(statusSeq.get())); },
         "nd_view_mgr_l01::VMBaseTypeList_L01", [&] { return comb->BaseTypeList.isNull(); }},
        {"MembPath", [&] { s11n_set_ExplState_Member_L01_i_MembPath(member.get(), xobjectof(stringSeq.get())); },
         "intseq", [&] { return member->MembPath.isNull(); }},
        {"a list element", [&] { s11n_setElement_VMBaseTypeList_L01_i(list.get(), 0, xobjectof(vector.get())); },
         "nd_view_mgr_l01::VMBaseType_L01", [&] { return list->length() == 0; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        xrchandle<jixXTypeMismatch> e = testThrown<jixXTypeMismatch>(row.call);
        // A null handle means that the call threw no type mismatch. The test stops here because
        // the next line reads the exception.
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(std::string(xstrview(e->getTypeName())), row.typeName);
        EXPECT_TRUE(row.unchanged());
    }

    /* A record of another module that derives from the base type stands in the list. */
    xrchandle<ND_LayerStatus_L01_i> status(ND_LayerStatus_L01_i::factory(0));
    // Index 0 equals the length of the still empty list, so this call adds an element.
    // LayerStatus_L01 belongs to another module but extends VMBaseType_L01, and the pointer
    // comparison below shows that the list holds this very object and not a copy.
    s11n_setElement_VMBaseTypeList_L01_i(list.get(), 0, xobjectof(status.get()));
    ASSERT_EQ(list->length(), 1);
    EXPECT_EQ(xobjectof(list->get(0).get()), xobjectof(status.get()));
}

/* ---- The rows ---- */

/* A type's binding in the tables' words: the kind, then for a struct each
** field as name:kind (name:kind:class for objects and containers), for a
** sequence its element class, for a dictionary its value class and entry id
** class. Classes without module; the object library's containers by their
** descriptor names. */
struct Row {
    // The module as written in the type id, which is not always the C++ module: process steps
    // stand under nd_process_steps_fi_l01 although their class is in nd_process_steps_l01.
    const char *module;
    // Last part of the type id, with its "_i". The classes named inside the fields column come
    // from the type descriptions and have no such ending, except for a dictionary's entry.
    const char *cls;
    const char *kind;
    // Compared as one string with what describe() returns, so order and separators count. For the
    // dictionary MemberDict_i it is "Member_J03:MemberDictEntry_i": the value class, then the last
    // part of the entry's id. It is empty for an entry.
    const char *fields;
};

// The order of the rows matters. Rows of one module stay together and follow the registration
// list, and an entry row comes directly after its dictionary, because the test checks it against
// the row before. The order of the modules among themselves is free.
const Row kRows[] = {
    {"nd_process_steps_fi_l01", "ProcessSteps_L01_i", "struct", "Step_id:int,Step_num:int"},
    {"nd_refonly_state", "RefOnlyStateRule_L01_i", "struct", "RefDesignator:sequence:intseq,Status:int"},
    {"nd_refonly_state", "RefOnlyStateRuleArray_L01_i", "sequence", "RefOnlyStateRule_L01"},
    {"nd_refonly_state", "RefOnlyState_L01_i", "struct",
     "Rules:sequence:RefOnlyStateRuleArray_L01,RefOnlyStateName:string,RefOnlyStateId:int,GenAttrs:int,AppAttrs:int"},
    {"nd_refonly_state", "RefOnlyStateSeq_L01_i", "sequence", "RefOnlyState_L01"},
    {"nd_refonly_state", "RefOnlyStateArray_L01_i", "struct", "RefOnlyStatesArray:sequence:RefOnlyStateSeq_L01"},
    {"nd_simprep_global_l01", "SubstituteStruct_L01_i", "struct", "StateId:int,Type:int,StateName:string"},
    {"nd_simprep_j03", "SimpRepAction_J03_i", "struct", "Type:int,Rep:int,Status:bool"},
    {"nd_simprep_j03", "SimpRepRule_J03_i", "struct", "RefDesignator:sequence:intseq,Action:object:SimpRepAction_J03"},
    {"nd_simprep_j03", "Member_J03_i", "struct",
     "ModelDescriptor:object:ModelDescriptor_J03,ModelProps:object:ModelProperties_J03,Component:object:Component_J03"},
    {"nd_simprep_j03", "SimpRepRuleArray_i", "sequence", "SimpRepRule_J03"},
    {"nd_simprep_j03", "MemberDict_i", "dictionary", "Member_J03:MemberDictEntry_i"},
    {"nd_simprep_j03", "MemberDictEntry_i", "entry", ""},
    {"nd_simprep_j03", "SimpRep_J03_i", "struct",
     "Rules:sequence:SimpRepRuleArray,RefDesig_Comp_Map:dictionary:MemberDict"},
    {"nd_simprep_l01", "SimpRepAction_L01_i", "struct", "Type:int,Rep:int"},
    {"nd_simprep_l01", "SimpRepRule_L01_i", "struct",
     "RefDesignator:sequence:intseq,Action:object:SimpRepAction_L01,SubstIdTab:sequence:intseq,Substitute:object:"
     "SubstituteStruct_L01,SetBy:int,Attrs:int"},
    {"nd_simprep_l01", "SimpRepRuleArray_L01_i", "sequence", "SimpRepRule_L01"},
    {"nd_simprep_l01", "SimpRep_L01_i", "struct",
     "Rules:sequence:SimpRepRuleArray_L01,SimpRepName:string,SimpRepId:int,GenAttrs:int,AppAttrs:int"},
    {"nd_simprep_l01", "SimpRepSeq_L01_i", "sequence", "SimpRep_L01"},
    {"nd_simprep_l01", "SimpRepArray_L01_i", "struct", "SimpRepsArray:sequence:SimpRepSeq_L01,MasterRepId:int"},
    {"nd_style_l01", "StyleAction_L01_i", "struct", "Type:int,Rep:int"},
    {"nd_style_l01", "StyleRule_L01_i", "struct",
     "RefDesignator:sequence:intseq,Action:object:StyleAction_L01,SubstIdTab:sequence:intseq,Substitute:object:"
     "SubstituteStruct_L01,SetBy:int,Attrs:int"},
    {"nd_style_l01", "StyleRuleArray_L01_i", "sequence", "StyleRule_L01"},
    {"nd_style_l01", "Style_L01_i", "struct",
     "Rules:sequence:StyleRuleArray_L01,StyleName:string,StyleId:int,GenAttrs:int,AppAttrs:int"},
    {"nd_style_l01", "StyleSeq_L01_i", "sequence", "Style_L01"},
    {"nd_style_l01", "StylesArray_L01_i", "struct", "StylesArray:sequence:StyleSeq_L01"},
    {"nd_sysparam_j03", "SystemParameters_J03_i", "struct", "Parameters:object:ParamSet_J03"},
    {"nd_thumbnail_fi_l01", "Thumbnail_L01_i", "struct", "Width:int,Height:int,Image:string"},
    {"nd_unit_k01", "QuantType_K01_i", "struct",
     "Length:int,Time:int,Mass:int,Temperature:int,Current:int,Luminosity:int,Angle:int,Divider:int,Name:string"},
    {"nd_unit_k01", "UnitDef_K01_i", "struct",
     "Type:object:QuantType_K01,System:int,Scale:real,Offset:real,Name:string,Expression:string"},
    {"nd_view_mgr_l01", "VMBaseType_L01_i", "struct", "Id:int,Type:int,Name:string"},
    {"nd_view_mgr_l01", "VMBaseTypeList_L01_i", "sequence", "VMBaseType_L01"},
    {"nd_view_mgr_l01", "VMBaseRep_L01_i", "struct", "ActiveId:int,BaseStateList:sequence:VMBaseTypeList_L01"},
    {"nd_view_mgr_l01", "VMCombState_L01_i", "struct",
     "Id:int,Type:int,Name:string,BaseTypeList:sequence:VMBaseTypeList_L01"},
    {"nd_view_mgr_l01", "VMCombRep_L01_i", "struct", "ActiveId:int,BaseStateList:sequence:VMBaseTypeList_L01"},
    {"nd_view_mgr_l01", "PICombState_L01_i", "struct", "Id:int,Type:int,Name:string"},
    {"nd_view_mgr_l01_v2", "VMCombState_L01_v2_i", "struct",
     "Id:int,Type:int,Name:string,BaseTypeList:sequence:VMBaseTypeList_L01,ShouldExplod:bool"},
    {"nd_view_mgr_l01_v2", "VMCombRep_L01_v2_i", "struct", "ActiveId:int,BaseStateList:sequence:VMBaseTypeList_L01"},
    {"nd_view_mgr_l03", "VMCombState_L03_i", "struct",
     "Id:int,Type:int,Name:string,BaseTypeList:sequence:VMBaseTypeList_L01,Flag:int"},
    {"nd_view_mgr_l03", "VMCombRep_L03_i", "struct", "ActiveId:int,BaseStateList:sequence:VMBaseTypeList_L01"},
    {"comp_info_k01", "CompInfo_K01_i", "struct",
     "ComponentName:string,ParentName:string,CompNumInParent:int,FeatNum:int,InternalFeatId:int"},
    {"compath_info_k01", "ExtractPathElem_K01_i", "struct",
     "ComponentName:string,Type:int,InternalFeatId:int,Flag:int,Shift:int"},
    {"compath_info_k01", "ExtractPath_K01_i", "sequence", "ExtractPathElem_K01"},
    {"compath_info_k01", "CompPath_K01_i", "struct",
     "ExtractAsmName:string,ExtractCompName:string,ExtractPath:sequence:ExtractPath_K01"},
    {"nd_application_j03", "Application_J03_i", "struct", "Name:int"},
    {"nd_canvas_size_l01", "CanvasSize_L01_i", "struct", "Width:int,Height:int"},
    {"nd_designate_k01", "DsgntItemArray_i", "sequence", "DsgntItem_K01"},
    {"nd_designate_k01", "DesignateData_K01_i", "struct", "DesignatedItems:sequence:DsgntItemArray"},
    {"nd_designate_k01", "DsgntItem_K01_i", "struct",
     "Id:int,Type:int,SubType:int,Name:string,intName:string,OwnerId:int,OwnerType:int,ModelLikeAttr:int,FeatureStatus:"
     "int,FeatureInStockAttr:bool,Symbols:object:ParamSet_J03"},
    {"nd_mfgenc_j03", "MfgEnc_J03_i", "struct", "MfgModelXML:string,MiscData:sequence:stringseq"},
    {"nd_modelprop_j03", "ReferenceControl_J03_i", "struct",
     "GeomRestr:int,IsGeomRestrRecursive:bool,Scope:int,ViolRestriction:int"},
    {"nd_modelprop_j03", "ModelProperties_J03_i", "struct",
     "DbkeySize:int,ReferenceControl:object:ReferenceControl_J03"},
    {"nd_explstate_l01", "BaseVector_L01_i", "struct", "X_Point:real,Y_Point:real,Z_Point:real"},
    {"nd_explstate_l01", "BaseMatrix43_L01_i", "struct",
     "X_Vect:object:BaseVector_L01,Y_Vect:object:BaseVector_L01,Z_Vect:object:BaseVector_L01,Origin_Coords:object:"
     "BaseVector_L01"},
    {"nd_explstate_l01", "BaseGenInfo_L01_i", "struct", "OffLine_Font:int,OffLine_Color:int,OffLine_width:int"},
    {"nd_explstate_l01", "ExplStateJog_L01_i", "struct", "SegmentIdx:int,JogBreakPoint:object:BaseVector_L01"},
    {"nd_explstate_l01", "ESOlineJogArr_L01_i", "sequence", "ExplStateJog_L01"},
    {"nd_explstate_l01", "ESOlinePointArr_L01_i", "sequence", "BaseVector_L01"},
    {"nd_explstate_l01", "ExplState_OlineSel3d_i", "struct", "MembPath:sequence:intseq,SelType:int,SelId:int"},
    {"nd_explstate_l01", "ExplState_OffLine_L01_i", "struct",
     "OffLineID:int,JogPointArr:sequence:ESOlineJogArr_L01,OffLineFirstRef:object:ExplState_OlineSel3d,"
     "OffLineSecondRef:object:ExplState_OlineSel3d,OLineStartLength:real,OLineEndLength:real,OLinePointArr:sequence:"
     "ESOlinePointArr_L01,OLineGenInfo:object:BaseGenInfo_L01"},
    {"nd_explstate_l01", "ESOlineArr_L01_i", "sequence", "ExplState_OffLine_L01"},
    {"nd_explstate_l01", "ExplState_Member_L01_i", "struct",
     "MembPath:sequence:intseq,MembLocalSys:object:BaseMatrix43_L01,MembFlag:int"},
    {"nd_explstate_l01", "ExplStateMembArr_i", "sequence", "ExplState_Member_L01"},
    {"nd_explstate_l01", "ExplStateRule_L01_i", "struct",
     "Id:int,Type:int,Name:string,ExpStateType:int,ExpStateCompArr:sequence:ExplStateMembArr,ExpStateOlineArr:sequence:"
     "ESOlineArr_L01,DefOLineGenInfo:object:BaseGenInfo_L01"},
    {"nd_explstate_l01", "ExplStateTotalArr_i", "sequence", "ExplStateRule_L01"},
    {"nd_explstate_l01", "ExplStates_L01_i", "struct", "ExplStatesArr:sequence:ExplStateTotalArr"},
    {"nd_layerstate_l01", "LayerStatus_L01_i", "struct", "Id:int,Type:int,Name:string,DisplayStatus:int"},
    {"nd_layerstate_l01", "LayerStatusSeq_L01_i", "sequence", "LayerStatus_L01"},
    {"nd_layerstate_l01", "LayerStateItem_L01_i", "struct",
     "Id:int,Type:int,Name:string,LayerStatusList:sequence:LayerStatusSeq_L01"},
    {"nd_layerstate_l01", "LayerStateItemSeq_L01_i", "sequence", "LayerStateItem_L01"},
    {"nd_layerstate_l01", "LayerStates_L01_i", "struct", "LayerStateList:sequence:LayerStateItemSeq_L01"},
    {"nd_famtable_j03", "InstanceSeq_J03_i", "sequence", "Instance_J03"},
    {"nd_famtable_j03", "ItemSeq_J03_i", "sequence", "Item_J03"},
    {"nd_famtable_j03", "ValueDict_J03_i", "dictionary", "Value_J03:ValueDict_J03Entry_i"},
    {"nd_famtable_j03", "ValueDict_J03Entry_i", "entry", ""},
    {"nd_famtable_j03", "Instance_J03_i", "struct",
     "Name:string,AsStoredName:string,IsLocked:bool,IsExtLocked:bool,VerifyStatus:int,CellValues:dictionary:ValueDict_"
     "J03,CellComments:dictionary:stringdict,Items:sequence:ItemSeq_J03,Children:sequence:InstanceSeq_J03"},
    {"nd_famtable_j03", "Item_J03_i", "struct", "Name:string,Type:int,Title:string,Attribute:int"},
    {"nd_famtable_j03", "FamilyTable_J03_i", "struct", "TopParent:object:Instance_J03"},
    {"nd_figure_l01", "Figure_L01_i", "struct",
     "Id:int,Label:string,CanvasSize:object:CanvasSize_L01,Thumbnail:object:Thumbnail_L01,FilmStripHolder:object:"
     "FigureList_L01,CombState:object:PICombState_L01,ProcessSteps:object:ProcessSteps_L01"},
    {"nd_figure_l01", "FigureSeq_L01_i", "sequence", "Figure_L01"},
    {"nd_figure_l01", "FigureList_L01_i", "struct", "FigureSeq:sequence:FigureSeq_L01"},
    {"nd_namedview_l01", "ViewMatrix_i", "struct",
     "L_00:real,L_01:real,L_02:real,L_03:real,L_10:real,L_11:real,L_12:real,L_13:real,L_20:real,L_21:real,L_22:real,L_"
     "23:real,L_30:real,L_31:real,L_32:real,L_33:real"},
    {"nd_namedview_l01", "PanZoomMatrix_i", "struct",
     "PZ_00:real,PZ_01:real,PZ_02:real,PZ_03:real,PZ_10:real,PZ_11:real,PZ_12:real,PZ_13:real,PZ_20:real,PZ_21:real,PZ_"
     "22:real,PZ_23:real,PZ_30:real,PZ_31:real,PZ_32:real,PZ_33:real"},
    {"nd_namedview_l01", "NamedView_L01_i", "struct",
     "Id:int,Type:int,Name:string,VMatrix:object:ViewMatrix,PZMatrix:object:PanZoomMatrix"},
    {"nd_namedview_l01", "NamedViewList_L01_i", "sequence", "NamedView_L01"},
    {"nd_namedview_l01", "NamedViewSet_L01_i", "struct", "NamedViewList:sequence:NamedViewList_L01"},
};

// Cuts the module off: nd_view_mgr_l01::VMBaseType_L01 becomes VMBaseType_L01. A name without
// "::", such as intseq, is returned whole.
std::string shortName(xrtti *t)
{
    std::string name = t->nameText();
    size_t at = name.find("::");
    return at == std::string::npos ? name : name.substr(at + 2);
}

// The four basic types are recognized by the identity of their description, the containers and
// unions by narrowing. A scalar gives just its kind; the others add their class after a colon.
std::string fieldKind(xrtti *t)
{
    if (t == xrttibasic::get_int())
        return "int";
    if (t == xrttibasic::get_real())
        return "real";
    if (t == xrttibasic::get_bool())
        return "bool";
    if (t == xrttibasic::get_string())
        return "string";
    if (xrttisequence::tryNarrow(t))
        return "sequence:" + shortName(t);
    if (xrttidictionary::tryNarrow(t))
        return "dictionary:" + shortName(t);
    if (xrttiunion::tryNarrow(t))
        return "union:" + shortName(t);
    // What none of the tests above matched counts as an object, so this return has to stay last.
    return "object:" + shortName(t);
}

/* The descriptor in the tables' words (see Row). */
std::string describe(jixS11nRtti *d, std::string &kind)
{
    jixS11nRttiStruct *st = nullptr;
    jixS11nRttiSequence *sq = nullptr;
    jixS11nRttiDictionary *dc = nullptr;
    if (d->isStruct(&st)) {
        // "struct?" equals no kind in the table, so a struct descriptor that is not marked as an
        // interface fails the comparison even when its fields are right.
        kind = d->isInterface() ? "struct" : "struct?";
        std::string out;
        // The names and types are taken from the descriptor's own field table, not from the type's
        // attribute walk. The rows expect inherited fields in it as well, ahead of the type's own.
        jixS11nRttiFieldTable *table = st->getFieldTable();
        for (int32_t i = 0; i < table->count; i++)
            out += std::string(i ? "," : "") + xstrview(table->fields[i]->getName()) + ":" +
                   fieldKind(table->fields[i]->getAttribute()->type());
        return out;
    }
    if (d->isSequence(&sq)) {
        kind = "sequence";
        return shortName(xrttisequence::narrow(d->getRtti())->elemType());
    }
    if (d->isDictionary(&dc)) {
        kind = "dictionary";
        // A dictionary without an entry gives an empty id. Then rfind finds no dot and returns
        // npos, npos + 1 wraps to 0, and the empty string is returned whole; the result
        // "Member_J03:" differs from its row. With an id, only the part after the last dot is
        // kept.
        std::string entry = dc->getEntry() ? std::string(xstrview(dc->getEntry()->getTypeName())) : "";
        return shortName(xrttidictionary::narrow(d->getRtti())->valueType()) + ":" + entry.substr(entry.rfind('.') + 1);
    }
    // "?" likewise matches no row, so a descriptor of a kind not handled here, a union for
    // example, fails visibly.
    kind = d->isDictEntry() ? "entry" : "?";
    return "";
}

/* Every row resolves under the message URI by its local id to a descriptor
** carrying the qualified id, of the row's kind and with its fields; the
** rows of a module register in table order, and an entry id names the entry
** descriptor of its dictionary. */
TEST(NdBindRecordTables, EveryRowOfTheTablesIsBoundAsWritten)
{
    // The final slash is part of the key: the same URI without it resolves no type, as the failure
    // table shows.
    jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap("http://www.vyrend.org/mesaline/soap/rpc/message/");
    ASSERT_NE(map, nullptr);
    std::vector<jixS11nRtti *> registered;
// Collects the descriptors in the order of the registration list; the position in this vector is
// what the order check below compares.
#define ND_COLLECT(T, build) registered.push_back(build());
    ND_EACH_BINDING(ND_COLLECT)
#undef ND_COLLECT
    std::string module;
    // Position of the latest row that is not an entry. The 0 it starts with is never compared,
    // because the module is still empty at the first row.
    size_t last = 0;
    for (const Row &row : kRows) {
        // The map's keys have no prefix, so the "vuro:" at the front of kTypeId is skipped here
        // and put back for the comparison with the descriptor's full name.
        std::string local = std::string(kTypeId + 5) + row.module + "." + row.cls;
        SCOPED_TRACE(local);
        jixS11nRtti *d = nullptr;
        ASSERT_TRUE(map->lookup(local.c_str(), &d));
        EXPECT_EQ(std::string(xstrview(d->getTypeName())), "vuro:" + local);
        std::string kind;
        // Must run before the next line, since describe() is what fills kind.
        EXPECT_EQ(describe(d, kind), row.fields);
        EXPECT_EQ(kind, row.kind);
        if (kind == "entry") {
            /* the entry id names the entry descriptor of the dictionary row above */
            jixS11nRttiDictionary *dict = nullptr;
            // Works only while the entry's row directly follows its dictionary's row, for then
            // last is the dictionary's position. The cast brings the entry to the base class so
            // that both pointers have the same type.
            ASSERT_TRUE(registered[last]->isDictionary(&dict));
            EXPECT_EQ(static_cast<jixS11nRtti *>(dict->getEntry()), d);
            // Entries come from a registration list of their own, so they are not searched for
            // below. Leaving module and last alone lets the next row compare with the dictionary:
            // SimpRep_J03_i is checked against MemberDict_i, not against the entry between them.
            continue;
        }
        // For a descriptor that is not in the list, find gives the end and the index equals the
        // size. The ASSERT stops there, before the index could be kept in last and used to read
        // the vector.
        size_t at = std::find(registered.begin(), registered.end(), d) - registered.begin();
        ASSERT_LT(at, registered.size()) << "not in the registration list";
        if (module == row.module) {
            // Strictly greater, so a row that appears twice in a module fails as well as one in
            // the wrong place. Gaps are allowed.
            EXPECT_GT(at, last) << "registered before the row above";
        }
        module = row.module;
        last = at;
    }
}

} // namespace
