// Full names into records, hosts, the current and home directories and the
// directory arithmetic, against Python where it can judge.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfauimgr.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestpy.h"

using namespace pfatest;

namespace {

/* path|name|ext|version|iter|type */
std::string parts(pfa_file *f)
{
    // Empty fields keep their bars, so a whole record compares as one string: "bracket.prt.7"
    // gives "|bracket|prt|7||2". The version and type come from the record's members, not from its
    // text fields.
    return field(f, 2) + "|" + field(f, 3) + "|" + field(f, 4) + "|" + std::to_string(f->version) + "|" + field(f, 5) +
           "|" + std::to_string(f->type);
}

std::string fullName(pfa_file *f)
{
    char buf[PFA_NAME_SIZE];
    return pfa_get_full_name(f, buf) ? "error" : std::string(buf);
}

class ParseTest : public Reports {
protected:
    void SetUp() override
    {
        Reports::SetUp();
        withdrawTestClaims();
    }
};

TEST_F(ParseTest, FullNamesIntoFields)
{
    // The long value has 254 characters, so "$VYR_PARSE_LONG/b.prt" is short as written but
    // expands to 254 + 6 = 260 and is refused. txtParts must outlive the table, which keeps only a
    // pointer to its characters.
    const std::string over(254, 'v'), txtParts = "|notes|txt|0|final|" + std::to_string(obj_type_from_ext("txt"));
    setenv("VYR_PARSE_DIR", "/srv/models", 1);
    setenv("VYR_PARSE_LONG", over.c_str(), 1);
    // A last part becomes the version only when it is a plain number that fits 16 bits. "m.prt.-2"
    // has version -2, but 40000 is too large, so "m.prt.40000" has the name "m.prt" and the
    // extension "40000", and its type is -6 instead of 2. "07" fails for its leading zero.
    // Backslashes are stored as slashes, while the letter case is kept.
    struct Case {
        std::string text;
        int status;
        const char *parts;
        int absolute;
    } cases[] = {
        {"bracket.prt.7", 0, "|bracket|prt|7||2", 0},
        {"bracket.prt.07", 0, "|bracket.prt|07|0||-6", 0},
        {"Bracket.prt", 0, "|Bracket|prt|0||2", 0},
        {"notes.txt|final", 0, txtParts.c_str(), 0},
        {".profile", 0, "|.profile||0||-6", 0},
        {"/home/u/models/bracket.prt.3", 0, "/home/u/models/|bracket|prt|3||2", 1},
        {"\\home\\u\\Bracket.PRT", 0, "/home/u/|Bracket|PRT|0||2", 1},
        {"/home/u/models/", 0, "/home/u/models/|||0||-5", 1},
        {"a.b.c", 0, "|a.b|c|0||-6", 0},
        {"m.prt.-2", 0, "|m|prt|-2||2", 0},
        {"m.prt.40000", 0, "|m.prt|40000|0||-6", 0},
        {"$VYR_PARSE_DIR/b.prt", 0, "/srv/models/|b|prt|0||2", 1},
        {"$VYR_PARSE_UNSET_X/b.prt", 0, "$VYR_PARSE_UNSET_X/|b|prt|0||2", 0},
        {std::string(260, 'n'), PFA_E_INVALID_INPUT, "/keep/|k||0||-6", 1},
        {"$VYR_PARSE_LONG/b.prt", PFA_E_INVALID_INPUT, "/keep/|k||0||-6", 1},
    };
    // Each record starts as "/keep/k", so the two refused texts show that a failed call leaves the
    // old name, type and absolute answer as they were.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Rec r;
        ASSERT_EQ(pfa_put_full_name(r, "/keep/k"), 0);
        EXPECT_EQ(pfa_put_full_name(r, c.text.c_str()), c.status);
        EXPECT_EQ(parts(r), c.parts);
        EXPECT_EQ(pfa_is_absolute(r), c.absolute);
    }
    /* The last '|' counts; the first is reported. */
    Rec r;
    EXPECT_EQ(pfa_put_full_name(r, "a|b|c"), 0);
    EXPECT_EQ(parts(r), "|a|b||0|c|-6");
    EXPECT_EQ(take(), crash("pfa_parse_PRIVATE_in_ctpfa", "not expecting two"));

    /* Instance names, strict parses, a whole-name choice. */
    EXPECT_EQ(pfa_put_full_name(r, "b12<bracket>.prt"), 0);
    EXPECT_EQ(r->type, 2);
    EXPECT_EQ(pfa_is_instance_name(r), 1);
    // The last argument asks for the strict parse: "Bracket.prt" with its capital stays untyped,
    // though the plain parse above gives it type 2.
    EXPECT_EQ(pfa_parse_dir_entry(r, -1, "Bracket.prt", 0, 1), 0);
    EXPECT_EQ(r->type, PFA_TYPE_UNTYPED);
    EXPECT_EQ(pfa_parse_dir_entry(r, -1, "bracket.prt", 0, 1), 0);
    EXPECT_EQ(r->type, 2);
    EXPECT_EQ(pfa_parse_dir_entry(r, -1, "/a/m.prt.3", 1, 0), 0);
    EXPECT_EQ(parts(r), "/a/|m.prt.3||0||-6");
    // A leaf is not searched for directories: the slashes stay in the name "/a/m" and the path is
    // empty.
    EXPECT_EQ(pfa_parse_leaf(r, 0, "/a/m.prt"), 0);
    EXPECT_EQ(parts(r), "|/a/m|prt|0||-6");

    /* The literal form keeps "$" and "~". */
    EXPECT_EQ(pfa_put_full_name_literal(r, nullptr, "$VYR_PARSE_DIR/b.prt", PFA_DIR_ASK), 0);
    EXPECT_EQ(parts(r), "$VYR_PARSE_DIR/|b|prt|0||2");
    EXPECT_EQ(pfa_put_full_name_literal(r, nullptr, "~/b.prt", PFA_DIR_ASK), 0);
    EXPECT_EQ(parts(r), "~/|b|prt|0||2");

    /* Bar versions hidden from the claim; the switches answer their old values. */
    EXPECT_EQ(pfa_set_bar_version(1), 0);
    // The bar has to be found before the last slash is looked for; otherwise the path would run to
    // "/a/b.txt|v/" instead of "/a/".
    EXPECT_EQ(pfa_put_full_name(r, "/a/b.txt|v/1"), 0);
    EXPECT_EQ(field(r, 2) + "|" + field(r, 5), "/a/|v/1");
    EXPECT_EQ(pfa_set_bar_version(0), 1);
    // With dot names off, the dot in ".profile" separates an empty name from the extension
    // "profile". Both switches act beyond one record, so each is put back afterwards.
    EXPECT_EQ(pfa_set_dot_names(0), 1);
    EXPECT_EQ(pfa_put_full_name(r, ".profile"), 0);
    EXPECT_EQ(parts(r), "||profile|0||-6");
    EXPECT_EQ(pfa_set_dot_names(1), 0);

    /* Relative names under a directory; the current directory's record is
    ** never renamed this way. */
    Rec dir;
    ASSERT_EQ(pfa_put_full_name(dir, "/srv/d/"), 0);
    EXPECT_EQ(pfa_put_full_name_in_dir(r, dir, "sub/m.prt"), 0);
    EXPECT_EQ(fullName(r), "/srv/d/sub/m.prt");
    EXPECT_EQ(pfa_put_full_name_in_dir(r, dir, "/x/m.prt"), 0);
    EXPECT_EQ(fullName(r), "/x/m.prt");
    EXPECT_EQ(pfa_put_full_name(pfa_get_cur_dir(), "/x/"), PFA_E_INVALID_INPUT);
    // A missing record and a missing text have different codes.
    EXPECT_EQ(pfa_put_full_name(nullptr, "/x/"), PFA_E_NOT_VALID);
    EXPECT_EQ(pfa_put_full_name(r, nullptr), PFA_E_INVALID_INPUT);
    unsetenv("VYR_PARSE_DIR");
    unsetenv("VYR_PARSE_LONG");
}

TEST_F(ParseTest, ExistingDirectoriesBecomeDirectoryRecords)
{
    VyrTestDir d;
    ASSERT_EQ(mkdir((d / "sub").c_str(), 0700), 0);
    Rec r;
    EXPECT_EQ(pfa_put_full_name(r, (d / "sub").c_str()), 0);
    EXPECT_EQ(r->type, PFA_TYPE_DIR);
    EXPECT_EQ(fullName(r), d / "sub/");
    // The mode overrides what is on disk: NEVER leaves an existing directory untyped, and ALWAYS
    // makes a directory record of a path that does not exist.
    EXPECT_EQ(pfa_put_full_name_low(r, nullptr, (d / "sub").c_str(), PFA_DIR_NEVER), 0);
    EXPECT_EQ(r->type, PFA_TYPE_UNTYPED);
    EXPECT_EQ(pfa_put_full_name_low(r, nullptr, (d / "none").c_str(), PFA_DIR_ALWAYS), 0);
    EXPECT_EQ(r->type, PFA_TYPE_DIR);
}

TEST(ParseNumbers, VersionNumbersReadAsSixteenBits)
{
    // Zero is also the answer for text that is not a number, so a caller can't tell "0" from "1x"
    // or an overflow. The 16-bit range passes whole, from -32768 to 32767, and 32768 already gives
    // 0. Leading zeros and leading spaces are refused too.
    struct {
        const char *text;
        int value;
    } cases[] = {{"7", 7},     {"-12", -12}, {"32767", 32767}, {"-32768", -32768}, {"32768", 0},
                 {"40000", 0}, {"012", 0},   {"0", 0},         {"-0", 0},          {"", 0},
                 {"-", 0},     {"1x", 0},    {" 1", 0},        {"99999999999", 0}};
    for (auto &c : cases)
        EXPECT_EQ(pfu_atoi_short(c.text), c.value) << c.text;
    EXPECT_EQ(pfu_atoi_short(nullptr), 0);
}

TEST(ParseExpand, EnvironmentAndWideNames)
{
    setenv("VYR_EXPAND_A", "/a/b", 1);
    char out[32];
    // A variable's name ends at the slash or at the end of the text, and a second use in mid-text
    // is expanded as well.
    EXPECT_EQ(pfa_expand_env("$VYR_EXPAND_A/x.$VYR_EXPAND_A", out, sizeof out), 1);
    EXPECT_STREQ(out, "/a/b/x./a/b");
    EXPECT_EQ(pfa_expand_env("$/x$", out, sizeof out), 1);
    EXPECT_STREQ(out, "$/x$");
    setenv("VYR_EXPAND_B", std::string(40, 'b').c_str(), 1);
    // The 40 characters do not fit into the 32 bytes, so the call answers 0 and leaves just the
    // text before the variable, still terminated.
    EXPECT_EQ(pfa_expand_env("pre/$VYR_EXPAND_B/x", out, sizeof out), 0);
    EXPECT_STREQ(out, "pre/");
    EXPECT_EQ(pfa_expand_home("a~/b", out, sizeof out), 1);
    EXPECT_STREQ(out, "a~/b");
    EXPECT_EQ(pfa_expand_home("~user/b", out, sizeof out), 1);
    EXPECT_STREQ(out, "~user/b");

    wchar16 wout[64];
    EXPECT_EQ(pfa_expand_wname(u"$VYR_EXPAND_A/\u00e9.prt", wout, 64), 1);
    EXPECT_EQ(std::u16string(wout), u"/a/b/\u00e9.prt");
    // Unlike the narrow form, a failure here leaves the unexpanded text, cut to the 7 characters
    // that fit into 8 units with their terminator.
    EXPECT_EQ(pfa_expand_wname(u"$VYR_EXPAND_A/\u00e9.prt", wout, 8), 0);
    EXPECT_EQ(std::u16string(wout), u"$VYR_EX");
    unsetenv("VYR_EXPAND_A");
    unsetenv("VYR_EXPAND_B");
}

/* ---- the home directory, in children with their own environment ---- */

class ParseHomeSetChild : public ParseTest {
protected:
    // The skip returns before ParseTest::SetUp(), and the test body is not run either, so an
    // ordinary run does not judge these tests by the caller's HOME. The children started below set
    // the variable that lets them run.
    void SetUp() override
    {
        if (!getenv("VYR_PARSE_HOME_CHILD"))
            GTEST_SKIP() << "needs its own environment: runs in a child";
        ParseTest::SetUp();
    }
};
using ParseHomeUnsetChild = ParseHomeSetChild;
using ParseHomeDriveChild = ParseHomeSetChild;

TEST(ParseHome, HomeFromTheEnvironment)
{
    // The three suite names are aliases of one fixture, kept apart so that each child can pick its
    // own tests for its own environment.
    testExpectChildrenPass("ParseHomeSetChild", "VYR_PARSE_HOME_CHILD=1 HOME=/srv/homes/u");
    testExpectChildrenPass("ParseHomeUnsetChild",
                           "env -u HOME -u HOMESHARE -u HOMEDRIVE -u HOMEPATH VYR_PARSE_HOME_CHILD=1");
    testExpectChildrenPass("ParseHomeDriveChild",
                           "env -u HOME -u HOMESHARE VYR_PARSE_HOME_CHILD=1 HOMEDRIVE=c: HOMEPATH='\\Users\\x'");
}

TEST_F(ParseHomeSetChild, ExpandsHomeAndTilde)
{
    Rec r, home;
    ASSERT_EQ(pfa_get_home_dir(home), 0);
    EXPECT_EQ(fullName(home), "/srv/homes/u/");
    EXPECT_EQ(home->type, PFA_TYPE_DIR);
    for (const char *text : {"$HOME/x.prt", "~/x.prt"}) {
        EXPECT_EQ(pfa_put_full_name(r, text), 0) << text;
        EXPECT_EQ(fullName(r), "/srv/homes/u/x.prt") << text;
    }
    // A tilde alone names the directory itself, with the closing slash of a directory name.
    EXPECT_EQ(pfa_put_full_name(r, "~"), 0);
    EXPECT_EQ(fullName(r), "/srv/homes/u/");
}

TEST_F(ParseHomeUnsetChild, LeavesTheTextsOrRefuses)
{
    Rec r, home;
    EXPECT_EQ(pfa_get_home_dir(home), PFA_E_ERROR);
    // An unset variable is left as text and the call succeeds, but a tilde has no such fallback
    // and the name is refused.
    EXPECT_EQ(pfa_put_full_name(r, "$HOME/x.prt"), 0);
    EXPECT_EQ(parts(r), "$HOME/|x|prt|0||2");
    EXPECT_EQ(pfa_put_full_name(r, "~/x.prt"), PFA_E_INVALID_INPUT);
}

TEST_F(ParseHomeDriveChild, DriveAndPath)
{
    Rec home;
    ASSERT_EQ(pfa_get_home_dir(home), 0);
    EXPECT_EQ(fullName(home), "c:/Users/x/");
}

/* ---- hosts ---- */

TEST(ParseHosts, LocalHostsWithoutResolvingRecordHosts)
{
    char name[256] = "";
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    std::string label(name, strcspn(name, "."));
    std::string upper = label;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    // Letter case does not matter. The first 15 characters of the label also count, which shows
    // only with longer labels: one of 20 characters matches by its first 15, while a shorter one
    // just repeats the label case. One character more than the label makes another host.
    struct {
        std::string host;
        int local;
    } cases[] = {{"", 1},
                 {"x", 1},
                 {label, 1},
                 {upper, 1},
                 {label.substr(0, 15), 1},
                 {"localhost", 1},
                 {"LocalHost", 1},
                 {"no-such-host.invalid", 0},
                 {label + "x", 0}};
    for (auto &c : cases) {
        Rec r;
        pfa_put_host(r, c.host.c_str());
        EXPECT_EQ(pfa_host_is_local(r), c.local) << c.host;
    }
    Rec unc;
    // The location decides here: a PfaUNC record counts as local even though its host is not this
    // machine's name.
    unc->location = PfaUNC;
    pfa_put_field(unc, 0, "//far");
    EXPECT_EQ(pfa_host_is_local(unc), 1);
    EXPECT_EQ(pfa_host_is_local(nullptr), -1);
}

/* ---- the current directory and "ctpfa" ---- */

int answerWith(void *data, void *data2, void *record, void *out, void *)
{
    // data is the record to answer with and data2 the place to note the event's own record, so the
    // test can check both sides of the exchange.
    EXPECT_NE(record, nullptr);
    *(void **)data2 = record;
    *(pfa_file **)out = (pfa_file *)data;
    return 1;
}

using ParseCurDir = ParseTest;

TEST_F(ParseCurDir, FollowsChdirAndListeners)
{
    std::string here = testCommandOutput("python3 -c 'import os; print(os.getcwd())'");
    pfa_get_cur_dir();
    pfa_file *orig = pfa_get_orig_cur_dir();
    ASSERT_NE(orig, nullptr);
    std::string origName = fullName(orig);
    VyrTestDir d;
    {
        VyrTestCwd cwd(d.path());
        std::string py = testCommandOutput("python3 -c 'import os; print(os.getcwd())'");
        ASSERT_FALSE(py.empty());
        // A null argument makes the record follow the process's working directory again; the
        // original directory's record keeps its name through the change.
        ASSERT_EQ(pfa_set_cur_dir_record(nullptr), 0);
        EXPECT_EQ(fullName(pfa_get_cur_dir()), py + "/");
        EXPECT_EQ(pfa_get_cur_dir()->type, PFA_TYPE_DIR);
        EXPECT_EQ(fullName(pfa_get_orig_cur_dir()), origName);

        /* Relative records are made absolute against it. */
        Rec rel;
        ASSERT_EQ(pfa_put_full_name_low(rel, nullptr, "sub/m.prt", PFA_DIR_NEVER), 0);
        ASSERT_EQ(pfa_make_absolute(rel), 0);
        std::string joined =
            testCommandOutput("python3 -c 'import os; print(os.path.join(os.getcwd(), \"sub/m.prt\"))'");
        EXPECT_EQ(fullName(rel), joined);

        Rec other;
        pfa_put_full_name(other, "/elsewhere/");
        void *seen = nullptr;
        int id = ctpfa_notification_add(CTPFA_EVENT_CUR_DIR, answerWith, (pfa_file *)other, &seen);
        ASSERT_GE(id, 0);
        EXPECT_EQ(pfa_get_cur_dir(), (pfa_file *)other);
        EXPECT_EQ(seen, pfa_cur_dir_record());
        ctpfa_notification_remove_id(CTPFA_EVENT_CUR_DIR, id);
        EXPECT_EQ(pfa_get_cur_dir(), pfa_cur_dir_record());
        // The original directory is put to the same listeners. The listener holds plain pointers
        // to other and seen, which end with this block, so it has to be removed before then, this
        // time by its function.
        ASSERT_GE(ctpfa_notification_add(CTPFA_EVENT_CUR_DIR, answerWith, (pfa_file *)other, &seen), 0);
        EXPECT_EQ(pfa_get_orig_cur_dir(), (pfa_file *)other);
        ctpfa_notification_remove(CTPFA_EVENT_CUR_DIR, answerWith);
        EXPECT_EQ(pfa_get_cur_dir(), pfa_cur_dir_record());
    }
    ASSERT_EQ(pfa_set_cur_dir_record(nullptr), 0);
    EXPECT_EQ(fullName(pfa_get_cur_dir()), here + "/");
    EXPECT_EQ(ctpfa_app_id(), ctpfa_app_id());
}

/* ---- directory arithmetic ---- */

class ParseDirs : public ParseTest {};

TEST_F(ParseDirs, RelativePathsAndParentsAgainstPosixpath)
{
    VyrTestDir d;
    for (const char *sub : {"a", "a/b", "a/b/d", "a/c", "e"})
        ASSERT_EQ(mkdir((d / sub).c_str(), 0700), 0);
    ASSERT_TRUE(VyrTestDir::write(d / "a/c/m.prt", "x"));
    ASSERT_TRUE(VyrTestDir::write(d / "a/b/n.prt.3", "x"));
    const std::string root = d.path() + "/";
    struct {
        const char *from, *to;
    } pairs[] = {{"a/b/", "a/c/m.prt"}, {"a/b/", "a/b/"}, {"a/b/", "a/b/d/"}, {"a/b/d/", "e/"},
                 {"a/", "a/b/n.prt.3"}, {"e/", "a/c/"},   {"a/b/d/", "a/"},   {"", "a/b/d/"}};
    std::vector<std::string> inputs;
    // The script splits each line at white space, so the target comes first and neither path may
    // contain a space.
    for (auto &p : pairs)
        inputs.push_back(root + p.to + " " + root + p.from);
    std::vector<std::string> rel = testPythonLines("import posixpath, sys\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "    to, frm = line.split()\n"
                                                   "    print(posixpath.relpath(to, frm))\n",
                                                   inputs);
    ASSERT_EQ(rel.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE(inputs[i]);
        Rec from, to;
        ASSERT_EQ(pfa_put_full_name(from, (root + pairs[i].from).c_str()), 0);
        ASSERT_EQ(pfa_put_full_name(to, (root + pairs[i].to).c_str()), 0);
        bool dir = pfa_is_dir(to);
        // Python's answer lacks the "./" in front and the slash behind a directory, so both are
        // added. From "a/" to "a/b/n.prt.3" it prints "b/n.prt.3", wanted as "./b/n.prt.3"; from
        // "a/b/d/" to "a/" it prints "../..", wanted as "../../". The same directory, ".", becomes
        // "./" and not "././".
        std::string want = rel[i] == "." ? "./" : (rel[i].rfind("..", 0) == 0 ? "" : "./") + rel[i] + (dir ? "/" : "");
        char out[PFA_NAME_SIZE];
        EXPECT_EQ(pfa_generate_relative_path(from, to, out), 0);
        EXPECT_EQ(std::string(out), want);
    }

    std::vector<std::string> names = {"a/b/d/", "a/c/m.prt", "a/", "a/b/n.prt.3"};
    inputs.clear();
    // The closing slash is cut off because dirname("a/b/d/") is "a/b/d" itself, while the parent
    // wanted is "a/b".
    for (const std::string &n : names)
        inputs.push_back(root + (n.back() == '/' ? n.substr(0, n.size() - 1) : n));
    std::vector<std::string> parents = testPythonLines("import posixpath, sys\n"
                                                       "for line in open(sys.argv[1]):\n"
                                                       "    print(posixpath.dirname(line.rstrip('\\n')))\n",
                                                       inputs);
    ASSERT_EQ(parents.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) {
        Rec r, parent;
        ASSERT_EQ(pfa_put_full_name(r, (root + names[i]).c_str()), 0);
        EXPECT_EQ(pfa_get_parent_dir(r, parent), 0) << names[i];
        EXPECT_EQ(fullName(parent), parents[i] + "/") << names[i];
        EXPECT_EQ(parent->type, PFA_TYPE_DIR);
    }
}

TEST_F(ParseDirs, EdgeCasesOfTheArithmetic)
{
    auto dir = [](pfa_file *f, const char *text) {
        ASSERT_EQ(pfa_put_location_string(f, text, -1), 0);
        f->type = PFA_TYPE_DIR;
    };
    Rec a, abc, out, aNoSlash, other;
    dir(a, "/a/");
    dir(abc, "/a/b/c/");
    EXPECT_EQ(pfa_dir_relative_to(a, abc, out), 0);
    EXPECT_EQ(field(out, 2), "b/c/");
    EXPECT_EQ(out->type, PFA_TYPE_DIR);
    pfa_put_field(aNoSlash, 2, "/a");
    aNoSlash->type = PFA_TYPE_DIR;
    // The missing slash is added to the first record itself, so the call changes its input.
    EXPECT_EQ(pfa_dir_relative_to(aNoSlash, abc, out), 0);
    EXPECT_EQ(field(aNoSlash, 2), "/a/");
    EXPECT_EQ(field(out, 2), "b/c/");
    dir(other, "/////far/a/b/");
    // The leading slashes introduce a host, so other is "/a/b/" on "far" and does not lie below
    // the local "/a/". The next call has its two directories the wrong way round.
    EXPECT_EQ(pfa_dir_relative_to(a, other, out), PFA_E_ERROR);
    EXPECT_EQ(pfa_dir_relative_to(abc, a, out), PFA_E_ERROR);

    char text[PFA_NAME_SIZE];
    // No relative path leads to another host, but the buffer still receives the target's full
    // name.
    EXPECT_EQ(pfa_generate_relative_path(a, other, text), PFA_E_INVALID_NAME);
    EXPECT_STREQ(text, "far:/a/b/");
    Rec rel;
    dir(rel, "x/");
    EXPECT_EQ(pfa_generate_relative_path(rel, a, text), PFA_E_INVALID_INPUT);

    /* Roots: "/" has no parent; a host's root neither. */
    Rec root, parent;
    dir(root, "/");
    EXPECT_EQ(pfa_get_parent_dir(root, parent), PFA_E_ROOT_DIR);
    EXPECT_EQ(pfa_get_parent_dir(other, parent), 0);
    EXPECT_EQ(fullName(parent), "far:/a/");

    /* Joining and resolving. */
    Rec sub, joined;
    dir(sub, "s/t/");
    EXPECT_EQ(pfa_join_dirs(abc, sub, joined), 0);
    EXPECT_EQ(fullName(joined), "/a/b/c/s/t/");
    EXPECT_EQ(pfa_join_dirs(abc, a, joined), PFA_E_ROOT_DIR);
    Rec file, resolved, empty;
    pfa_put_full_name(file, "m.prt");
    EXPECT_EQ(pfa_resolve_in_dir(abc, file, resolved), 0);
    EXPECT_EQ(fullName(resolved), "/a/b/c/m.prt");
    // An empty record is accepted as the directory and leaves the name relative, but
    // pfa_resolve_against() below refuses it. A file record in the directory's place is refused as
    // well.
    EXPECT_EQ(pfa_resolve_in_dir(empty, file, resolved), 0);
    EXPECT_EQ(fullName(resolved), "m.prt");
    EXPECT_EQ(pfa_resolve_in_dir(file, file, resolved), PFA_E_NOT_VALID);
    EXPECT_EQ(pfa_resolve_against(empty, file), PFA_E_INVALID_NAME);

    /* A drive-relative record has no drive directory to go by. */
    Rec drive;
    pfa_put_device(drive, "vol");
    pfa_put_path(drive, "a/");
    EXPECT_EQ(pfa_make_absolute(drive), PFA_E_ERROR);
}

// Answers a fixed directory that could not come from the record's own path, so the test can tell
// that the hook was used.
int parentHook(pfa_file *, pfa_file *target)
{
    pfa_put_location_string(target, "/hooked/", -1);
    target->type = PFA_TYPE_DIR;
    return 0;
}

TEST_F(ParseDirs, InterfaceManagerAnswersForParents)
{
    Rec d, parent;
    ASSERT_EQ(pfa_put_full_name(d, "/a/b/"), 0);
    pfa_register_ui_mgr(nullptr, nullptr, nullptr, parentHook);
    pfa_register_ui_mgr(nullptr, nullptr, nullptr, parentHook);
    EXPECT_EQ(take(), crash("pfa_register_ui_mgr", "tried to register multiple ui mgrs"));
    EXPECT_EQ(pfa_get_parent_dir(d, parent), 0);
    EXPECT_EQ(fullName(parent), "/hooked/");
    // The hook is not tied to one record, so it is taken away here; parents then come from the
    // path again, and later tests do not get "/hooked/".
    pfa_register_ui_mgr(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pfa_get_parent_dir(d, parent), 0);
    EXPECT_EQ(fullName(parent), "/a/");
}

} // namespace
