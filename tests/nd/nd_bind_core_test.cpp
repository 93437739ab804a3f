/*
** The binding machinery on a few types: what the builders make, the order of
** the fields, one round trip under each naming, and what the load row leaves.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nd/gen/nds11nall.h"
#include "tests/nd/ndbindtest.h"

namespace {

// The walk starts from a null s, so a descriptor that is no struct records a failure at the EXPECT
// and gives back an empty list instead of dereferencing null.
std::vector<std::string> fieldNames(jixS11nRtti *d)
{
    jixS11nRttiStruct *s = nullptr;
    EXPECT_TRUE(d->isStruct(&s));
    std::vector<std::string> names;
    for (int32_t i = 0; s && i < s->getFieldCount(); i++)
        names.push_back((const char *)s->getField(i)->getName());
    return names;
}

// Identity is compared by pointer: a second build call has to hand back d itself, and the type's
// rtti and the namespace map have to lead to that same object.
TEST(NdBindCore, ABuilderMakesItsDescriptorOnceAndHangsItOnTheType)
{
    jixS11nRtti *d = s11n_build_CompInfo_K01_i();
    EXPECT_EQ(s11n_build_CompInfo_K01_i(), d);
    EXPECT_EQ(jixS11nGetDescriptor(INFO_CompInfo_K01::rtti()), d);
    EXPECT_STREQ(d->typeNameText(), "vuro:org.vyrend.vyrtk.impl.nd.comp_info_k01.CompInfo_K01_i");
    // The map is keyed by the bare name; the "vuro:" seen in typeNameText is not part of the key.
    EXPECT_EQ(jixS11nFindTypeMap(ND_S11N_URI)->find("org.vyrend.vyrtk.impl.nd.comp_info_k01.CompInfo_K01_i"), d);
    EXPECT_STREQ((const char *)jixS11nPrefixOfUri(ND_S11N_URI), "vuro");
    jixS11nRttiInterface *i = nullptr;
    EXPECT_TRUE(d->isInterface(&i));
    EXPECT_EQ(d->getMarshal(), &s11n_marshal_CompInfo_K01_i);
    EXPECT_EQ(s11n_entry_ValueDict_J03_i(), s11n_entry_ValueDict_J03_i());
    EXPECT_STREQ(s11n_entry_SimpleValueDict_J03_i()->typeNameText(), "");
}

TEST(NdBindCore, FieldsFollowTheWalkOrderWithoutComputedAttributes)
{
    struct Row {
        jixS11nRtti *(*build)();
        std::vector<std::string> fields;
    };
    // The last row takes its expected list from another builder, so it states that Model_L03_D_i
    // has the fields of Model_L03_i in the same order, whatever they are.
    const Row rows[] = {
        {s11n_build_CompInfo_K01_i, {"ComponentName", "ParentName", "CompNumInParent", "FeatNum", "InternalFeatId"}},
        {s11n_build_Dependency_J03_i,
         {"ToModelDescriptor", "ToModelNameAsStored", "ToLibraryNameAsStored", "DepType", "Reason", "Flags",
          "CompCount", "Component", "IndirectMember", "Parameters"}},
        {s11n_build_Model_L03_D_i, fieldNames(s11n_build_Model_L03_i())},
    };
    for (const Row &r : rows) {
        jixS11nRtti *d = r.build();
        SCOPED_TRACE(d->typeNameText());
        EXPECT_EQ(fieldNames(d), r.fields);
    }
    std::vector<std::string> rule = fieldNames(s11n_build_ExplStateRule_L01_i());
    // ASSERT rather than EXPECT, because the next statement forms begin() + 3, which is undefined
    // on a shorter vector.
    ASSERT_GE(rule.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rule.begin(), rule.begin() + 3),
              (std::vector<std::string>{"Id", "Type", "Name"}));
}

// The path is rebuilt for each naming, so neither pass sees objects of the other. Fields left
// unset on purpose show that null survives the trip as null.
TEST(NdBindCore, APathRoundTripsUnderBothNamings)
{
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered type ids" : "type names");
        xrchandle<INFO_CompPath_K01_i> path(INFO_CompPath_K01_i::factory(0));
        path->setExtractAsmName("asm <1> & \"2\"");
        xrchandle<INFO_ExtractPath_K01> elems(INFO_ExtractPath_K01::create());
        // The two elements cover the edges: i = 0 gives a two-byte UTF-8 character and type -1, i
        // = 1 gives an empty name and type 0.
        for (int32_t i = 0; i < 2; i++) {
            xrchandle<INFO_ExtractPathElem_K01_i> e(INFO_ExtractPathElem_K01_i::factory(0));
            e->setComponentName(i ? "" : "c\xc3\xa9");
            e->setType(i - 1);
            elems->append(xrchandle<INFO_ExtractPathElem_K01>(e.get()));
        }
        path->setExtractPath(elems);
        std::string xml = ndbindtest::write(xany(xobjectof(path.get())),
                                            registered ? ndbindtest::registeredNaming() : jixXMLSoapConfig());
        EXPECT_NE(xml.find(registered ? "xsi:type=\"vuro:org.vyrend.vyrtk.impl.nd.compath_info_k01.CompPath_K01_i\""
                                      : "xsi:type=\"compath_info_k01-CompPath_K01\""),
                  std::string::npos)
            << xml;
        xany back = ndbindtest::read(xml);
        INFO_CompPath_K01 *p = INFO_CompPath_K01::narrow(back.toObject());
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ((const char *)p->getExtractAsmName(), "asm <1> & \"2\"");
        // Never set above, so it must come back null. An empty string is a different result: the
        // second element's name was set to "" and must still be "".
        EXPECT_TRUE(p->getExtractCompName().IsNull());
        xrchandle<INFO_ExtractPath_K01> got = p->getExtractPath();
        ASSERT_EQ(got->length(), 2);
        EXPECT_STREQ((const char *)got->get(0)->getComponentName(), "c\xc3\xa9");
        EXPECT_EQ(got->get(0)->getType(), -1);
        EXPECT_STREQ((const char *)got->get(1)->getComponentName(), "");
        EXPECT_EQ(got->get(1)->getInternalFeatId(), XINT_NULL);
    }
}

} // namespace

namespace {

// At namespace scope because the registration callbacks take no arguments and can reach the names
// in no other way.
xloadstring g_first, g_second;
std::vector<std::string> g_seen;

// Copies the names as they stand at the moment of registration, so a name made too late would show
// up in g_seen.
void recordNames() { g_seen.push_back(std::string((const char *)g_first) + "+" + (const char *)g_second); }
void failRegistration() { jixXTypeMismatch::raise("int", xany(xstring("boom"))); }

// The failing unit stands first, so the test also proves that its exception does not keep the
// second unit from being registered.
TEST(NdBindCore, EachUnitMakesItsNamesBeforeItsRegistrationAndUnloadClearsThem)
{
    const ndbindname names[] = {{&g_first, "Id"}, {&g_second, "Name"}};
    const ndbindunit failing = {"m_failing", nullptr, 0, failRegistration};
    const ndbindunit unit = {"m_names", names, 2, recordNames};
    const ndbindunit *const units[] = {&failing, &unit};
    g_seen.clear();
    testing::internal::CaptureStderr();
    // One of the two units raises, and the result is 1.
    EXPECT_EQ(ndbindall(units, 2), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the ND bindings of module m_failing were not registered"), std::string::npos) << err;
    EXPECT_EQ(g_seen, (std::vector<std::string>{"Id+Name"}));
    ndbindunload(units, 2);
    EXPECT_TRUE(g_first.str().IsNull());
    EXPECT_TRUE(g_second.str().IsNull());
}

} // namespace
