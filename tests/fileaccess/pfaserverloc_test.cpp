#include "fileaccess/pfaserverloc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/searchcomp.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

// Widens char by char without decoding, so it and n() below suit ASCII text only.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string n(const wchar16 *s)
{
    std::string out;
    for (; s && *s; ++s)
        out += (char)*s;
    return out;
}

const char16_t *const VARS[] = {u"PDM_WORKSPACE", u"PDM_SERVER_TARGET", u"DM_FALLBACK_SERVER_LOCATION",
                                u"VYR_FORMAT_DIR"};

/* The variables the rules read, emptied before and after each test. */
class ServerLocations : public Reports {
protected:
    VyrTestDir dir;
    void SetUp() override
    {
        Reports::SetUp();
        clear();
        mkdir((dir / "ws").c_str(), 0755);
        mkdir((dir / "ws/sub").c_str(), 0755);
        mkdir((dir / "target").c_str(), 0755);
    }
    void TearDown() override
    {
        clear();
        Reports::TearDown();
    }
    // Covers the names in VARS. A test that sets another variable has to add it there, or the
    // value stays set for later tests.
    static void clear()
    {
        for (const char16_t *v : VARS)
            search_component_set_dir(v, u"");
    }
    static void set(const char16_t *var, const std::string &path) { search_component_set_dir(var, w(path).c_str()); }
    /* resolve_server_location's answer ("" for none). */
    static std::string resolve(pfa_file *file, const char *name, int writable, int last)
    {
        // Starts as "junk" so that an answer of "none" has to empty the buffer. The check below
        // ties the result to it: 1 with a text, 0 with an empty one.
        wchar16 out[SERVER_LOCATION_SIZE] = u"junk";
        int r = resolve_server_location(out, file, nullptr, name ? w(name).c_str() : nullptr, -1, writable, last);
        EXPECT_EQ(r, out[0] ? 1 : 0);
        return n(out);
    }
};

TEST_F(ServerLocations, PlainWorkspaceForEveryFile)
{
    EXPECT_EQ(resolve(nullptr, "a.prt", 1, 0), "") << "no workspace";
    /* Not a directory here, so the variable holds it as given. */
    std::string ws = dir / "plainws";
    set(u"PDM_WORKSPACE", ws);
    std::string before = n(search_component_get(u"PDM_WORKSPACE"));
    Rec file;
    ASSERT_EQ(pfa_put_full_name(file, (dir / "elsewhere/x.prt").c_str()), 0);
    for (int writable : {0, 1})
        for (int last : {0, 1}) {
            // A plain directory as workspace overrides the other inputs: file, name, writable and
            // last make no difference. The '/' is added in the answer, while the variable keeps
            // its form.
            EXPECT_EQ(resolve(nullptr, nullptr, writable, last), before + "/");
            EXPECT_EQ(resolve(file, "x.prt", writable, last), before + "/");
        }
    EXPECT_EQ(before, ws);
    EXPECT_EQ(pfa_put_server_location(nullptr), 92);
    EXPECT_EQ(n(search_component_get(u"PDM_WORKSPACE")), ws) << "the stored value keeps its form";
}

/* A location claiming "kvb://" texts up to their last '/', whose library
** search knows "bolt.prt" in a folder of the server. */
int kvbClaim(pfa_file *f, void *name, void *, void *consumed)
{
    const char *text = (const char *)name;
    if (strncmp(text, "kvb://", 6) != 0)
        return PFA_E_INVALID_INPUT;
    int length = (int)(strrchr(text, '/') - text) + 1;
    pfa_put_field_len(f, PFA_FIELD_LOC3, text, length, 0);
    if (consumed)
        *(int *)consumed = length;
    return 0;
}
// Gives back the text that kvbClaim stored in the same field, so a claimed name can be put
// together again.
int kvbLocation(pfa_file *f, void *text, void *length, short limit)
{
    pfa_get_field_text(f, PFA_FIELD_LOC3, (char *)text, limit);
    *(int *)length = (int)strlen((char *)text);
    return 0;
}
// Answers in place: a known name is overwritten with its full server path, so the caller's buffer
// needs room for 30 bytes. The result is 0 for known and 2 for unknown.
int kvbLibrarySearch(pfa_file *, int count, void *names, void *, void *results)
{
    char **list = (char **)names;
    for (int i = 0; i < count; ++i) {
        bool known = strcmp(list[i], "bolt.prt") == 0;
        ((int *)results)[i] = known ? 0 : 2;
        if (known)
            strcpy(list[i], "kvb://srv/ws/folder7/bolt.prt");
    }
    return 0;
}

TEST_F(ServerLocations, ServerWorkspaceRules)
{
    TestLocation kvb(LOC_A);
    kvb.method(PFAM_PfaClaimLocation, PLM_CALL_FPPP, kvbClaim)
        .method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, kvbLocation)
        .method(PFAM_PfaLibrarySearch, PLM_CALL_FIPPP, kvbLibrarySearch);
    set(u"PDM_WORKSPACE", "kvb://srv/ws");
    // The library search knows bolt.prt, and the answer is the folder of the path it returned,
    // without the name. nut.prt is unknown to it and so reaches the later rules.
    EXPECT_EQ(resolve(nullptr, "bolt.prt", 0, 0), "kvb://srv/ws/folder7/");
    EXPECT_EQ(resolve(nullptr, nullptr, 0, 0), "kvb://srv/ws/") << "the workspace itself";
    EXPECT_EQ(resolve(nullptr, "nut.prt", 1, 1), "kvb://srv/ws/");

    /* A file below the workspace gives its own folder; one at the workspace
    ** path itself does not. */
    Rec below, at;
    ASSERT_EQ(pfa_put_full_name(below, "kvb://srv/ws/sub/x.prt"), 0);
    ASSERT_EQ(pfa_put_full_name(at, "kvb://srv/ws/x.prt"), 0);
    // For x.prt in sub the file's own folder is used, although nut.prt itself was not found
    // anywhere.
    EXPECT_EQ(resolve(below, "nut.prt", 0, 0), "kvb://srv/ws/sub/");
    EXPECT_EQ(resolve(at, "nut.prt", 0, 0), "kvb://srv/ws/");

    /* Writable files need a writable target; then the fallback, which must
    ** lie below the workspace. */
    std::string target = dir / "target";
    set(u"PDM_SERVER_TARGET", target);
    /* An existing directory is held with its '/'. */
    EXPECT_EQ(resolve(nullptr, "nut.prt", 1, 0), target + "/");
    EXPECT_EQ(n(search_component_get(u"PDM_SERVER_TARGET")), target + "/");
    set(u"PDM_SERVER_TARGET", dir / "missing");
    // A writable request does not drop to the workspace by itself: with last at 0 the answer is
    // empty, and the same call with last at 1 gives the workspace.
    EXPECT_EQ(resolve(nullptr, "nut.prt", 1, 0), "") << "a target that cannot be written";
    EXPECT_EQ(resolve(nullptr, "nut.prt", 1, 1), "kvb://srv/ws/") << "the workspace comes last";
    set(u"PDM_SERVER_TARGET", "");
    set_fallback_server_location(w(dir / "ws/sub").c_str());
    EXPECT_EQ(resolve(nullptr, "nut.prt", 1, 0), "") << "a fallback outside the workspace prefix";
    wchar16 out[SERVER_LOCATION_SIZE] = u"junk";
    EXPECT_EQ(fallback_server_location(out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(set_fallback_server_location_marked(nullptr, u""), 0);
    EXPECT_EQ(fallback_server_location_marked(), 1);
}

TEST(StripFileUrl, Forms)
{
    const struct {
        const char16_t *url;
        int result;
        const char *rest;
    } cases[] = {
        {u"file:///home/u/x.prt", 1, "/home/u/x.prt"},
        {u"file://c:/x", 1, "c:/x"},
        {u"file://host/share/x", 1, "//host/share/x"},
        {u"http://x", 0, "http://x"},
        {u"file:/x", 0, "file:/x"},
    };
    for (const auto &c : cases) {
        // The call moves the pointer forward and does not edit the text, so a copy is passed and
        // c.url still points at the start.
        const wchar16 *p = c.url;
        EXPECT_EQ(strip_file_url(&p), c.result);
        EXPECT_EQ(n(p), c.rest);
    }
    const wchar16 *none = nullptr;
    EXPECT_EQ(strip_file_url(&none), 0);
    EXPECT_EQ(strip_file_url(nullptr), 0);
}

} // namespace
