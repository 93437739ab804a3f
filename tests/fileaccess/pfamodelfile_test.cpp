/*
** The file-layer questions of the model lookup: existence, instance
** neutral data, directories and normalised names.
*/
#include "fileaccess/pfamodelfile.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

// Runs the lookup's file questions against a scratch directory, and the expected numbers are the
// functions' own return codes. Each test builds its files first, then asks through a record or a
// wide path and compares both the code and the output buffer. Paths are widened one byte per
// character here, which is right for ASCII text only.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class ModelFileQuestions : public ScratchFiles {};

TEST_F(ModelFileQuestions, ExistenceByAccessMode)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "box.prt", "x"));
    ASSERT_EQ(chmod((dir / "box.prt").c_str(), 0444), 0);
    struct {
        const char *leaf;
        // The mode bits work as in access(): 0 asks for existence, 4 for reading and 2, further
        // down, for writing.
        int mode, expected;
    } cases[] = {
        {"box.prt", 0, 1}, {"box.prt", 4, 1}, {"none.prt", 0, 0}, {"", 0, 1}, /* the directory itself */
    };
    for (const auto &c : cases) {
        Rec r;
        name(r, c.leaf);
        EXPECT_EQ(pfa_exists(r, 0, c.mode), c.expected) << c.leaf << " mode " << c.mode;
    }
    // Root may write to a 0444 file, so the refusal can be checked only under another user.
    if (geteuid() != 0) {
        name(f, "box.prt");
        EXPECT_EQ(pfa_exists(f, 0, 2), 0) << "read-only";
    }
    EXPECT_EQ(pfa_exists(nullptr, 0, 0), 0);
}

TEST_F(ModelFileQuestions, DirectoriesAndNormalisedNames)
{
    wchar16 out[PFA_NAME_SIZE], cwd[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_cwd_wname(cwd), 1);
    ASSERT_EQ(resolve_directory(nullptr, out), 1);
    EXPECT_EQ(std::u16string(out), std::u16string(cwd));
    ASSERT_EQ(resolve_directory(u"", out), 1);
    ASSERT_EQ(resolve_directory(w(dir.path()).c_str(), out), 1);
    // The directory goes in without a final slash and comes out with one.
    EXPECT_EQ(std::u16string(out), w(dir / ""));
    ASSERT_TRUE(VyrTestDir::write(dir / "plain", ""));
    EXPECT_EQ(resolve_directory(w(dir / "plain").c_str(), out), 0);
    EXPECT_EQ(resolve_directory(w(dir / "none").c_str(), out), 0);

    // Backslashes turn into slashes and the "." step drops out, so "<dir>\.\a.prt" ends as
    // "<dir>/a.prt".
    ASSERT_EQ(normalize_file_name(w(dir.path() + "\\.\\a.prt").c_str(), out, 1), 1);
    EXPECT_EQ(std::u16string(out), w(dir / "a.prt"));
    /* In place, and a stored name's "$" stays text. */
    setenv("VYR_NORM_TEST", "elsewhere", 1);
    const std::u16string stored = w(dir / "$VYR_NORM_TEST/b.prt");
    vyr_wstrcpy(out, stored.c_str());
    ASSERT_EQ(normalize_file_name(out, out, 1), 1);
    EXPECT_EQ(std::u16string(out), stored);
    ASSERT_EQ(normalize_file_name(stored.c_str(), out, 0), 1);
    EXPECT_EQ(std::u16string(out), w(dir / "elsewhere/b.prt")) << "a caller's own name is expanded";
    unsetenv("VYR_NORM_TEST");

    EXPECT_EQ(normalize_file_name(nullptr, out, 1), 0);
    EXPECT_EQ(out[0], 0);
    const std::u16string too_long(300, u'a');
    // 300 characters do not fit: the call fails, yet out holds the leading PFA_NAME_SIZE - 1 of
    // them.
    EXPECT_EQ(normalize_file_name(too_long.c_str(), out, 1), 0);
    EXPECT_EQ(std::u16string(out), too_long.substr(0, PFA_NAME_SIZE - 1));
}

TEST_F(ModelFileQuestions, InstanceCheckWithoutEngine)
{
    name(f, "bracket.prt");
    const int prt = pfa_get_obj_type(f);
    EXPECT_EQ(pfa_instance_check(nullptr, prt), 11);
    EXPECT_EQ(pfa_instance_check(f, prt + 1), 9);
    /* No registry partners: accepted, nothing attached. */
    EXPECT_EQ(pfa_instance_check(f, prt), 0);
    // Starting at -1 shows that the call itself writes the 0, although it returns 2.
    int count = -1;
    EXPECT_EQ(pfa_get_instance_info(f, &count, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pfa_resolve_instance_file(f), nullptr) << "not an instance";
    EXPECT_EQ(pfa_resolve_instance_file(nullptr), nullptr);
}

} // namespace
