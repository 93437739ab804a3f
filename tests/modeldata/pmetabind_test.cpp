/*
** The host-hook binding of the metadata store and its header hooks, seen
** through the model-file layer: a header written from one model reads back
** into a new record.
*/
#include "modeldata/pmetabind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfafileutil.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizuserdata.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Each char becomes one char16_t by plain conversion, with no decoding, so the text must be ASCII,
// as the names and paths built here are expected to be.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The tag a new record gets when its header names no machine, worked out at the time of the call.
// A failing call is noted with EXPECT, since ASSERT cannot be used in a function that returns a
// value.
std::u16string platform_now()
{
    char16_t tag[PMETA_PLATFORM_TAG_SIZE];
    EXPECT_EQ(pmeta_make_platform_tag(tag), 0);
    return tag;
}

// The binding test compares this function's address and checks no result, so the 7 has no meaning
// of its own.
int host_unload(void *, viz_header_meta *) { return 7; }

/* Serious reports by name, none of them allowed to end the process. */
std::vector<std::string> g_fatal;
// Keeps the names in the order they arrive. The list is global because the callback is a plain
// function pointer with no place for a context.
int note_fatal(const char *name)
{
    g_fatal.push_back(name);
    return 0;
}
// Catches serious reports for the life of the object. The members are initialised in the order
// they are declared, so note_fatal is in place before the crash setting is turned on; swapping
// them would let an earlier callback answer in between.
struct FatalReports {
    err_fatal_callback_fn previous = err_set_fatal_callback(note_fatal);
    int crash = err_set_fatal_crash(1); // the callback is asked, and answers 0
    FatalReports() { g_fatal.clear(); }
    ~FatalReports()
    {
        // Undone in the reverse order: the crash setting goes back while note_fatal is still the
        // one to answer.
        err_set_fatal_crash(crash);
        err_set_fatal_callback(previous);
    }
};

class PmetaBind : public mdtest::Reports {
protected:
    // Saves the slots of the hook names when the fixture is built and writes them back when it is
    // destroyed. GoogleTest builds a new fixture for each test, so a test can bind these names
    // without undoing it.
    mdtest::HostHooks hooks_;
};

} // namespace

TEST_F(PmetaBind, BindsTheTwentyTwoNamesInOrderKeepingAHostsOwn)
{
    // The table and the expected names are compared index by index, so a hook added to the table
    // needs its name here at the same position.
    const pmeta_host_hook *t = pmeta_host_hook_table();
    const std::vector<std::string> expected = {"VyrNLRenameAddNotification",
                                               "VyrNameListAddNotification",
                                               "alloc_and_load_pmeta",
                                               "unload_pmeta",
                                               "unload_user_data",
                                               "load_user_data",
                                               "get_name_list_ptr",
                                               "first_in_name_list",
                                               "get_list_name_by_type",
                                               "get_name_list_name",
                                               "get_name_list_ptr_by_name",
                                               "next_in_name_list",
                                               "get_pdm_revision",
                                               "get_name_list_sub_class_type",
                                               "pmeta_get_sub_class",
                                               "get_name_list_id",
                                               "get_name_list_full_family_name",
                                               "get_name_list_version",
                                               "get_name_list_generic",
                                               "get_name_list_full_name",
                                               "get_name_list_home",
                                               "viz_set_uobjid"};
    for (int i = 0; i < PMETA_HOST_HOOK_COUNT; ++i)
        EXPECT_EQ(t[i].name, expected[size_t(i)]) << i;

    // Bound before the store binds its own, so that the store meets a name already taken. It must
    // leave that one alone and still return 1.
    vyr_bind("unload_pmeta", reinterpret_cast<vyr_func_ptr>(&host_unload));
    EXPECT_EQ(pmeta_bind_host_hooks(), 1);
    EXPECT_EQ(vyr_call("unload_pmeta"), reinterpret_cast<vyr_func_ptr>(&host_unload));
    for (int i = 0; i < PMETA_HOST_HOOK_COUNT; ++i) {
        EXPECT_TRUE(vyr_is_bound(t[i].name)) << t[i].name;
        // The one name whose bound function differs from the table's, because the host had it
        // first.
        if (expected[size_t(i)] != "unload_pmeta") {
            EXPECT_EQ(vyr_call(t[i].name), t[i].func) << t[i].name;
        }
    }
    // A second binding changes nothing.
    EXPECT_EQ(pmeta_bind_host_hooks(), 1);
    // One name of each kind is looked at again: the host's own and one the store bound.
    EXPECT_EQ(vyr_call("unload_pmeta"), reinterpret_cast<vyr_func_ptr>(&host_unload));
    EXPECT_EQ(vyr_call("viz_set_uobjid"), reinterpret_cast<vyr_func_ptr>(&viz_set_uobjid));
}

TEST_F(PmetaBind, EmptySlotGetsARecordWithZeroKeyAndThisPlatform)
{
    // Without a place to put the record the call returns 0 and makes nothing.
    EXPECT_EQ(alloc_and_load_pmeta(nullptr, nullptr), 0);
    viz_header_meta meta{};
    meta.revision = 3;
    meta.version = 4;
    meta.subclass = 2;
    // The null pointer is the empty slot: the call allocates the record and the test has to
    // release it.
    pmeta_model *m = nullptr;
    EXPECT_EQ(alloc_and_load_pmeta(&m, &meta), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->p_obj, nullptr);
    EXPECT_EQ(m->stamp.number, 3);
    EXPECT_EQ(m->stamp.version, 4);
    EXPECT_EQ(m->subclass, 2);
    EXPECT_EQ(m->rev_string[0], 0);
    EXPECT_EQ(m->rel_level[0], 0);
    // The OR is 0 only if all three parts of the key are 0.
    EXPECT_EQ(m->ver_key.time | m->ver_key.random_num | m->ver_key.hostid, 0);
    EXPECT_EQ(std::u16string(m->platform_tag), platform_now());
    pmeta_model_release(&m);
    EXPECT_EQ(take(), "");
}

TEST_F(PmetaBind, OverlongTextsAreReportedAndLeftEmpty)
{
    // The lengths sit on both sides of each limit. A scope of 63 units is kept and one of 64
    // refused; a revision text of 31 is kept and one of 32 refused, so one place goes to the
    // terminator.
    struct Case {
        const char *field;
        size_t length;
        bool reported;
    } cases[] = {{"scope", 63, false}, {"scope", 64, true}, {"rev", 31, false},
                 {"rev", 32, true},    {"rel", 32, true},   {"machine", 64, true}};
    FatalReports fatal;
    for (const Case &c : cases) {
        // Reports pile up in the global list, so each case starts with an empty one.
        g_fatal.clear();
        viz_header_meta meta{};
        const std::u16string text(c.length, u'A');
        // Held as a std::string so that the comparisons below are of text and not of pointers.
        const std::string field = c.field;
        char16_t *target = field == "scope" ? meta.scope
                           : field == "rev" ? meta.rev_text
                           : field == "rel" ? meta.release
                                            : meta.machine;
        std::copy(text.begin(), text.end(), target);
        pmeta_model *m = nullptr;
        EXPECT_EQ(alloc_and_load_pmeta(&m, &meta), 0);
        const char16_t *got = field == "scope" ? m->scope_location
                              : field == "rev" ? m->rev_string
                              : field == "rel" ? m->rel_level
                                               : m->platform_tag;
        if (c.reported) {
            EXPECT_EQ(g_fatal, std::vector<std::string>{"WSTRCOPY_X"}) << c.field << c.length;
            // A refused text is dropped whole, not cut short. For the machine the record then
            // holds the running platform's tag instead of an empty one.
            EXPECT_EQ(std::u16string(got), field == "machine" ? platform_now() : u"") << c.field;
        } else {
            EXPECT_TRUE(g_fatal.empty());
            EXPECT_EQ(std::u16string(got), text) << c.field;
        }
        pmeta_model_release(&m);
    }
}

TEST_F(PmetaBind, UnloadGivesTheRecordOrNeutralValues)
{
    pmeta_model *m = pmeta_model_alloc(1);
    m->stamp.number = 5;
    m->stamp.version = 6;
    std::u16string scope = u"HOME:box";
    std::copy(scope.begin(), scope.end() + 1, m->scope_location);
    m->subclass = 9;
    // Negative parts make the key incomplete, which the checks on uobj and viz_set_uobjid below
    // rely on.
    m->ver_key = {-1, -1, -1};
    pmeta_set_common_name(u"Bracket", m);
    viz_header_meta meta{};
    // A mark that shows whether the call wrote here.
    meta.uobj[0] = 11;
    EXPECT_EQ(unload_pmeta(m, &meta), 1);
    EXPECT_EQ(meta.revision, 5);
    EXPECT_EQ(meta.version, 6);
    EXPECT_EQ(std::u16string(meta.scope), scope);
    EXPECT_EQ(meta.subclass, 9);
    EXPECT_EQ(meta.uobj[0], 11); // an incomplete key leaves the out alone
    EXPECT_EQ(std::u16string(meta.common_name), u"Bracket");
    EXPECT_EQ(viz_set_uobjid(nullptr, m), 0);
    m->ver_key = {1, 4242, 3};
    // With a complete key the answer is its random_num, 4242 here; with the incomplete one above
    // it was 0.
    EXPECT_EQ(viz_set_uobjid(nullptr, m), 4242);
    pmeta_model_release(&m);

    viz_header_meta none{};
    // Set beforehand so that a field the call clears can be told from one it did not touch.
    // Without a record uobj is cleared, unlike with an incomplete key.
    none.scope[0] = u'x';
    none.uobj[1] = 8;
    EXPECT_EQ(unload_pmeta(nullptr, &none), 1);
    EXPECT_EQ(none.scope[0], 0);
    EXPECT_EQ(none.subclass, -1);
    EXPECT_EQ(none.uobj[1], 0);
    EXPECT_EQ(std::u16string(none.machine), platform_now());
}

TEST_F(PmetaBind, SubclassOfANameListItem)
{
    name_list_init();
    // An id that is not in the list and a negative list number both give -1.
    EXPECT_EQ(get_name_list_sub_class_type(0, 12345), -1);
    EXPECT_EQ(get_name_list_sub_class_type(-1, 0), -1);
}

TEST_F(PmetaBind, HeaderValuesWrittenFromOneModelReadBackIntoANewRecord)
{
    // Has to come before the files are opened, as the model-file layer reaches the store through
    // the bound names.
    pmeta_bind_host_hooks();
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    pmeta_model *m = pmeta_model_alloc(0);
    m->stamp.number = 12;
    m->stamp.version = 3;
    const std::u16string scope = u"HOME:box";
    std::copy(scope.begin(), scope.end() + 1, m->scope_location);
    m->ver_key = {1700000000, 987654, 0x010203};
    const std::u16string common(120, u'c');
    pmeta_set_common_name(common.c_str(), m);
    // A fixed tag, so that one made anew from the running platform while reading would not pass
    // for the one written.
    pmeta_set_platform_tag(u"x86_64_Linux_6.1_1", m);
    std::u16string name = w(path);
    VIZ_FILE *out = viz_open_output_by_name(name.data(), 1, 1474, nullptr, m, nullptr, nullptr, 1, 1, 1);
    ASSERT_NE(out, nullptr);
    // The file's object number is the key's random_num.
    EXPECT_EQ(viz_get_uobj_number(out), 987654);
    EXPECT_EQ(viz_close_output(out), 0);
    // The first record is gone before the file is read, so the values checked below come from the
    // file.
    pmeta_model_release(&m);

    pmeta_model *back = nullptr;
    VIZ_FILE *in = viz_open_input_by_name(w(path).c_str(), 1, nullptr, &back, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    // The record belongs to the caller and is still used after the file is closed.
    viz_close_input(in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->stamp.number, 12);
    EXPECT_EQ(back->stamp.version, 3);
    EXPECT_EQ(std::u16string(back->scope_location), scope);
    EXPECT_EQ(back->ver_key.time, 1700000000);
    EXPECT_EQ(back->ver_key.random_num, 987654);
    EXPECT_EQ(back->ver_key.hostid, 0x010203);
    EXPECT_EQ(std::u16string(back->platform_tag), u"x86_64_Linux_6.1_1");
    EXPECT_EQ(std::u16string(back->common_name), common);
    pmeta_model_release(&back);
}

TEST_F(PmetaBind, UserDataHooksAnswerZeroWhileTheSessionListsNoModel)
{
    name_list_init();
    VyrTestDir dir;
    std::u16string name = w(dir / "box.prt");
    // Pads the name with zeros to the full buffer size, since it is passed as a writable buffer.
    name.resize(VIZ_WNAME_SIZE);
    VIZ_FILE *out = viz_open_output_by_name(name.data(), 1, 1474, nullptr, nullptr, nullptr, nullptr, 1, 1, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(load_user_data(nullptr), 0);
    EXPECT_EQ(load_user_data(out), 0);
    // One line that opens user data and one that does not. With no model in the session both are
    // answered with 0, as is a null file.
    char head[] = "#VIZ_USER_DATA box 3", other[] = "#END_OF_VIZ", model[260] = "";
    EXPECT_EQ(unload_user_data(model, out, head, 1023), 0);
    EXPECT_EQ(unload_user_data(model, out, other, 1023), 0);
    EXPECT_EQ(unload_user_data(model, nullptr, head, 1023), 0);
    EXPECT_EQ(viz_close_output(out), 0);
}
