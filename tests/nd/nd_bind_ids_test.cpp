/*
** ND type ids as the reader resolves them in registered mode, and the
** failures of the field callbacks and of the union reader, each as one table.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/binding/ndbind.h"
#include "nd/gen/nds11nall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"

namespace {

using ndbindtest::read;
using ndbindtest::readFailure;
using ndbindtest::registeredNaming;
using ndbindtest::replaced;
using ndbindtest::write;

// Common front of the registered names. The rows below give just module and class, and the full
// key is this prefix plus the id, without "vuro:".
const std::string kIdPrefix = "org.vyrend.vyrtk.impl.nd.";

using ndbindtest::obj;

// A null object gives "(none)", which equals no schema type in the table, so a lost object fails
// the comparison instead of crashing it.
std::string typeOf(const xany &v) { return v.toObject() ? xstrview(v.toObject()->xgettype()->getName()) : "(none)"; }

// Each row is tried twice, first as a direct lookup in the type map and then through a document,
// so that the map and the reader are seen to agree on both spellings.
TEST(NdBindIds, RegisteredIdsResolveAndNearSpellingsDoNot)
{
    // The value is a function, so each object is made when its row runs. In the first row the id
    // says ndmodel_l03_d although the schema type is in ndmodel_l03_p: the id cannot be derived
    // from the schema name.
    const struct {
        const char *what;
        std::function<xany()> value;
        const char *schemaType;
        const char *id;   /* module.class as written */
        const char *near; /* a spelling the registrations do not know */
    } rows[] = {
        {"parametric model under the detailed module", [] { return obj(ND_Model_L03_P_i::factory(0)); },
         "ndmodel_l03_p::Model_L03_P", "ndmodel_l03_d.Model_L03_P_i", "ndmodel_l03_p.Model_L03_P_i"},
        {"record list with its lower-case l",
         [] {
             // One record is appended so that the list is not written empty.
             ND_PDMTRecordList_l03 *list = ND_PDMTRecordList_l03::create();
             list->append(xrchandle<ND_PDMTRecord_L03>(ND_PDMTRecord_L03_i::factory(0)));
             return obj(list);
         },
         "pdmtrail_l03::PDMTRecordList_l03", "nd_pdmtrail_l03.PDMTRecordList_l03_i",
         "nd_pdmtrail_l03.PDMTRecordList_L03_i"},
        {"trail record under its id module", [] { return obj(ND_PDMTRecord_VyrE_L03_i::factory(0)); },
         "pdmtrail_vyre_l03::PDMTRecord_VyrE_L03", "nd_pdmtrail_vyre_l03.PDMTRecord_VyrE_L03_i",
         "pdmtrail_vyre_l03.PDMTRecord_VyrE_L03_i"},
    };
    jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap(ND_S11N_URI);
    ASSERT_NE(map, nullptr);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_NE(map->find((kIdPrefix + r.id).c_str()), nullptr);
        EXPECT_EQ(map->find((kIdPrefix + r.near).c_str()), nullptr);
        std::string doc = write(r.value(), registeredNaming());
        const std::string qualified = "\"vuro:" + kIdPrefix + r.id + "\"";
        // Stops the test when the id is absent, since the replacement further down relies on
        // finding this text. The quotes are part of the pattern, so an id that merely begins the
        // same way does not match.
        ASSERT_NE(doc.find("xsi:type=" + qualified), std::string::npos) << doc;
        EXPECT_NE(doc.find("xmlns:vuro=\"http://www.vyrend.org/mesaline/soap/rpc/message/\""), std::string::npos);
        // The id has to lead back to the schema type: "ndmodel_l03_d.Model_L03_P_i" must read as
        // ndmodel_l03_p::Model_L03_P.
        EXPECT_EQ(typeOf(read(doc)), r.schemaType);
        // Only the type attribute changes; the rest of the document stays as the writer made it,
        // so the failure can be put down to the spelling.
        std::string nearDoc = replaced(doc, qualified, "\"vuro:" + kIdPrefix + r.near + "\"");
        EXPECT_NE(readFailure(nearDoc).find("Failed to determine JIX type for XML type vuro:" + kIdPrefix + r.near),
                  std::string::npos)
            << readFailure(nearDoc);
    }
    EXPECT_EQ(std::string(xstrview(jixS11nPrefixOfUri(ND_S11N_URI))), "vuro");
    EXPECT_STREQ(ND_S11N_URI, "http://www.vyrend.org/mesaline/soap/rpc/message/");
}

// An entry without an id must have an empty name and must not be filed in the map, whereas a named
// entry is filed exactly once.
TEST(NdBindIds, TheSimpleValueEntriesHaveNoId)
{
    jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap(ND_S11N_URI);
    ASSERT_NE(map, nullptr);
    const struct {
        jixS11nRttiDictEntry *entry;
        const char *id; /* "" for none */
    } rows[] = {
        {s11n_entry_SimpleValueDict_J03_i(), ""},
        {s11n_entry_SimpleValueDict_L03_i(), ""},
        {s11n_entry_ValueDict_J03_i(), "nd_famtable_j03.ValueDict_J03Entry_i"},
        {s11n_entry_ParameAccessTbl_i(), "nd_parameter_j03.ParameAccessTblEntry_i"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.id);
        // Null and empty are kept apart: a null name becomes "(null)" and fails the row, because
        // entries without an id are expected to have "".
        std::string name = r.entry->getTypeName().IsNull() ? "(null)" : xstrview(r.entry->getTypeName());
        EXPECT_EQ(name, *r.id ? "vuro:" + kIdPrefix + r.id : std::string());
        // Counts by descriptor pointer over all slots instead of looking up a name, so an entry
        // filed under an unexpected key, such as the empty one, is found too.
        int32_t filed = 0;
        for (int32_t i = 0; i < map->slotCount(); i++) {
            jixS11nRtti *d = nullptr;
            if (map->getValueAt(i, &d) && d == r.entry)
                filed++;
        }
        EXPECT_EQ(filed, *r.id ? 1 : 0);
    }
}

/* The type name of the jixXTypeMismatch that f raises, "" when none. */
std::string mismatchOf(const std::function<void()> &f)
{
    // The exception arrives as a pointer and has to be released here. The name is copied into a
    // std::string first, as the text belongs to the exception. Another kind of exception gives
    // "(other)", which matches no declared type.
    try {
        f();
    } catch (xthrowable *e) {
        jixXTypeMismatch *m = jixXTypeMismatch::tryNarrow(xobjectof(e));
        std::string name = m ? (const char *)m->getTypeName() : "(other)";
        xrcrelease(xobjectof(e));
        return name;
    }
    return "";
}

// Each object first gets a valid child; then the generated callback is called with an object of
// another type. The callback has to raise before it stores anything, which the pointer comparison
// in unchanged() proves.
TEST(NdBindIds, AChildOfAnotherTypeFailsNamingTheDeclaredOneAndLeavesTheAttribute)
{
    xrchandle<ND_Component_J03_i> component(ND_Component_J03_i::factory(0));
    xrchandle<ND_CompMatrix> matrix(ND_CompMatrix_i::factory(0));
    component->setMatrix(matrix);
    xrchandle<ND_PDMTRecordList_l03> list(ND_PDMTRecordList_l03::create());
    xrchandle<ND_PDMTRecord_L03> record(ND_PDMTRecord_L03_i::factory(0));
    list->append(record);
    xrchandle<ND_Dependency_J03_i> dependency(ND_Dependency_J03_i::factory(0));
    xrchandle<xintsequence> members(xintsequence_new());
    dependency->setIndirectMember(members);
    xrchandle<ND_Instance_L03_i> instance(ND_Instance_L03_i::factory(0));
    xrchandle<xstringdictionary> comments(xstringdictionary_new());
    instance->setCellComments(comments);

    // The wrong children. Handles keep them alive across the whole table, because the lambdas
    // capture by reference and run later in the loop.
    xrchandle<ND_ModelDescriptor_J03> descriptor(ND_ModelDescriptor_J03_i::factory(0));
    xrchandle<ND_PDMTrail_L03> trail(ND_PDMTrail_L03_i::factory(0));
    xrchandle<xstringsequence> strings(xstringsequence_new());
    xrchandle<xintdictionary> ints(xintdictionary_new());
    // Covers four kinds of target: an object attribute, an element of a list, an integer sequence
    // and a string dictionary. The last two get a container of the other element type.
    const struct {
        const char *declared;
        std::function<void()> set;
        std::function<bool()> unchanged;
    } rows[] = {
        {"ndmoddeps_j03::CompMatrix",
         [&] { s11n_set_Component_J03_i_Matrix(component.get(), xobjectof(descriptor.get())); },
         [&] { return component->getMatrix().get() == matrix.get(); }},
        {"pdmtrail_l03::PDMTRecord_L03",
         [&] { s11n_setElement_PDMTRecordList_l03_i(list.get(), 0, xobjectof(trail.get())); },
         [&] { return list->length() == 1 && list->get(0).get() == record.get(); }},
        {"intseq", [&] { s11n_set_Dependency_J03_i_IndirectMember(dependency.get(), strings.get()); },
         [&] { return dependency->getIndirectMember().get() == members.get(); }},
        {"stringdict", [&] { s11n_set_Instance_L03_i_CellComments(instance.get(), ints.get()); },
         [&] { return instance->getCellComments().get() == comments.get(); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.declared);
        EXPECT_EQ(mismatchOf(r.set), r.declared);
        EXPECT_TRUE(r.unchanged());
    }

    /* The same child in a document: the read fails naming the field's type. */
    std::string doc = write(obj(component.get()));
    ASSERT_NE(doc.find("xsi:type=\"ndmoddeps_j03-CompMatrix\""), std::string::npos) << doc;
    // The replacement names a type the bindings also have, so the mismatch is between that type
    // and the field, and the message has to name CompMatrix, the declared one.
    std::string wrong =
        replaced(doc, "xsi:type=\"ndmoddeps_j03-CompMatrix\"", "xsi:type=\"ndmoddeps_j03-ModelDescriptor_J03\"");
    EXPECT_NE(readFailure(wrong).find("ndmoddeps_j03::CompMatrix"), std::string::npos) << readFailure(wrong);
}

TEST(NdBindIds, UnionDiscriminators)
{
    // The first argument is only compared with the unset value 0x80000000; any other number leads
    // to setInteger, which fixes the discriminator itself. simple(2, 3) thus writes 3 with the
    // discriminator 2 that belongs to the integer case.
    auto simple = [](int32_t discr, int32_t value) {
        ND_SimpleValue_J03_i *u = ND_SimpleValue_J03_i::factory(0);
        if (discr != (int32_t)0x80000000)
            u->setInteger(value);
        xrchandle<ND_Value_J03_i> v(ND_Value_J03_i::factory(0));
        v->setValue(xrchandle<ND_SimpleValue_J03>(u));
        return write(obj(v.get()));
    };
    // A missing union gives -7, which is neither the integer case nor the unset value, so a lost
    // value cannot pass for either.
    auto discrOf = [](const xany &v) {
        xrchandle<ND_SimpleValue_J03> u = ND_Value_J03::narrow(v.toObject())->getValue();
        return u ? u->getDiscr() : -7;
    };
    std::string set = simple(2, 3);
    ASSERT_NE(set.find("<discr>2</discr>"), std::string::npos) << set;
    EXPECT_EQ(discrOf(read(set)), 2);
    /* Never set: a null "discr", read back unset. */
    std::string unset = simple((int32_t)0x80000000, 0);
    // The unset discriminator is written as null, not as the number -2147483648, and the reader
    // has to turn that null back into the unset value.
    ASSERT_NE(unset.find("<discr xsi:null=\"true\"/>"), std::string::npos) << unset;
    EXPECT_EQ(discrOf(read(unset)), (int32_t)0x80000000);
    /* Text that does not parse is refused. */
    EXPECT_NE(readFailure(replaced(set, "<discr>2</discr>", "<discr>x</discr>"))
                  .find("Union discriminator must be a non-optional integer value"),
              std::string::npos);
}

} // namespace
