/*
 * Checks how a record's version is joined to its full name, including when the result would not
 * fit, and what the type, context and entry lookups answer at their edges.
 */
#include "fileaccess/pfaworkspace.h"

#include <gtest/gtest.h>

#include <string>

#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

TEST(PfaWorkspace, FullNameCarriesTheVersion)
{
    Rec r;
    ASSERT_EQ(pfa_put_full_name(r, "/tmp/box.prt"), 0);
    char out[260];
    ASSERT_EQ(pfa_get_full_name_with_version(r, out), 0);
    EXPECT_EQ(std::string(out), "/tmp/box.prt");
    ASSERT_EQ(pfa_put_version(r, 7), 0);
    ASSERT_EQ(pfa_get_full_name_with_version(r, out), 0);
    EXPECT_EQ(std::string(out), "/tmp/box.prt.7");
    EXPECT_EQ(pfa_get_full_name_with_version(nullptr, out), 11);
    // A name that leaves no room for the suffix is reported, not overrun.
    Rec longer;
    // The path has 1 + 250 + 6 = 257 characters and fits the 260-byte buffer, but .123456 adds 7
    // and makes 264.
    const std::string path = "/" + std::string(250, 'd') + "/b.prt";
    ASSERT_EQ(pfa_put_full_name(longer, path.c_str()), 0);
    ASSERT_EQ(pfa_put_version(longer, 123456), 0);
    EXPECT_EQ(pfa_get_full_name_with_version(longer, out), 1);
}

TEST(PfaWorkspace, UnknownTypeAndContext)
{
    Rec r;
    ASSERT_EQ(pfa_put_full_name(r, "/tmp/box.prt"), 0);
    EXPECT_EQ(pfa_obj_type_unknown(r), 0);
    r->type = 987654;
    EXPECT_EQ(pfa_obj_type_unknown(r), 1);
    EXPECT_EQ(pfa_obj_type_unknown(nullptr), 0);
    EXPECT_EQ(workspace_context_register(1, 2, u"ws"), 1);
    EXPECT_EQ(workspace_context_registered(), 1);
    // Zeros and a null name withdraw the context again; the 0 returned is the new state.
    EXPECT_EQ(workspace_context_register(0, 0, nullptr), 0);
    EXPECT_EQ(workspace_context_registered(), 0);
    // Starts non-null, so the null afterwards shows that the failed lookup cleared it.
    void *entry = &r;
    EXPECT_EQ(pfa_nd_find_entry(1, u"box", 0xffff, &entry), 0);
    EXPECT_EQ(entry, nullptr);
}

} // namespace
