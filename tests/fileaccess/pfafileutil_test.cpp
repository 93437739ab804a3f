/*
 * Checks the file utilities against real directories, the PATH variable and the registry, since
 * their results depend on what the system holds. FindInPath and ByNames take the scratch directory
 * dir from ScratchFiles; a test builds its files there, calls the utility, then looks at the
 * return code, the output buffer or the disk. PATH is shared by the whole process, so the tests
 * that change it put the earlier text back at the end.
 */
#include "fileaccess/pfafileutil.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"

#include "tests/fileaccess/pfa_scratch_testutil.h"

namespace {

TEST(FileUtil, ByteSizesAtTheirBounds)
{
    // Sizes are cut, not rounded: 1048575 / 1024 is just under 1024 and shows as 1023 Kbytes, and
    // 0xFFFFFFFF stays at 3 Gbytes.
    struct Case {
        uint32_t size;
        const char *text;
    } cases[] = {{0, "0 bytes"},        {1023, "1023 bytes"},        {1024, "1 Kbytes"},     {1048575, "1023 Kbytes"},
                 {1048576, "1 Mbytes"}, {0x3FFFFFFF, "1023 Mbytes"}, {1u << 30, "1 Gbytes"}, {0xFFFFFFFF, "3 Gbytes"}};
    for (const Case &c : cases) {
        char out[32];
        EXPECT_STREQ(format_byte_size(c.size, out), c.text) << c.size;
    }
}

class FindInPath : public pfatest::ScratchFiles {};

TEST_F(FindInPath, LastEntryWithoutTrailingColon)
{
    const char *old = getenv("PATH");
    // Copied before setenv, which may overwrite the text getenv points to; a std::string can't be
    // built from null, hence the test.
    std::string saved = old ? old : "";
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write(dir / "b/tool", "#!/bin/sh\n"));
    // The empty directory a comes first, so the search has to go on to b, whose entry ends at the
    // terminator and not at a colon.
    setenv("PATH", (dir / "a" + ":" + dir / "b").c_str(), 1);
    char out[PFA_NAME_SIZE];
    EXPECT_EQ(find_in_path("tool", out), 0);
    EXPECT_EQ(std::string(out), dir / "b/tool");
    // A miss with PATH set gives 4 and empties the buffer; with PATH unset the code is 100.
    EXPECT_EQ(find_in_path("missing", out), 4);
    EXPECT_STREQ(out, "");
    unsetenv("PATH");
    EXPECT_EQ(find_in_path("tool", out), 100);
    setenv("PATH", saved.c_str(), 1);
}

} // namespace

namespace {

std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

TEST_F(FindInPath, ProgramDirectoryIsTheOneHoldingIt)
{
    const char *old = getenv("PATH");
    std::string saved = old ? old : "";
    ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write(dir / "bin/tool", "#!/bin/sh\n"));
    setenv("PATH", (dir / "none:" + dir / "bin").c_str(), 1);
    char out[PFA_NAME_SIZE];
    EXPECT_EQ(program_dir_in_path("tool", out), 0);
    EXPECT_EQ(std::string(out), dir / "bin/");
    // A miss is 100 here, where find_in_path gives 4 for the same case.
    EXPECT_EQ(program_dir_in_path("missing", out), 100);
    EXPECT_STREQ(out, "");
    setenv("PATH", saved.c_str(), 1);
}

TEST(FileUtil, MachineIdJoinsFourCutTexts)
{
    EXPECT_EQ(header_machine_id(nullptr), 92);
    wchar16 out[92];
    int n = header_machine_id(out);
    std::u16string id(out);
    ASSERT_EQ(n, (int)id.size() + 1);
    /* Processor, the system family "Windows NT", its version and build. */
    size_t at = id.find(u"_Windows NT_10.0_");
    ASSERT_NE(at, std::u16string::npos) << std::string(id.begin(), id.end());
    EXPECT_GT(at, 0u);
    EXPECT_LE(at, 15u);
    // 17 is the length of "_Windows NT_10.0_", so the remainder is the build text, at most 15
    // characters.
    EXPECT_LE(id.size() - at - 17, 15u);
}

TEST(FileUtil, HiddenFilesSettingReadOnce)
{
    HKEY key;
    ASSERT_EQ(win32RegCreateKeyExA(HKEY_CURRENT_USER,
                                   "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD value = 2;
    ASSERT_EQ(win32RegSetValueExA(key, "Hidden", 0, REG_DWORD, (const BYTE *)&value, sizeof value), ERROR_SUCCESS);
    // Has to be the first call in the process, because the answer is kept: changing the value from
    // 2 to 1 below does not alter it.
    EXPECT_EQ(ctreg_get_display_hidden(), 0);
    value = 1;
    ASSERT_EQ(win32RegSetValueExA(key, "Hidden", 0, REG_DWORD, (const BYTE *)&value, sizeof value), ERROR_SUCCESS);
    EXPECT_EQ(ctreg_get_display_hidden(), 0) << "the first answer is kept";
    win32RegDeleteValueA(key, "Hidden");
    win32RegCloseKey(key);
}

class ByNames : public pfatest::ScratchFiles {};

TEST_F(ByNames, MoveReplaceAndDelete)
{
    ASSERT_TRUE(dir.write(dir / "a.prt", "A"));
    EXPECT_EQ(file_move_by_names((dir / "a.prt").c_str(), (dir / "b.prt").c_str()), 0);
    struct stat st;
    EXPECT_NE(stat((dir / "a.prt").c_str(), &st), 0);
    EXPECT_EQ(stat((dir / "b.prt").c_str(), &st), 0);
    EXPECT_NE(file_move_by_names((dir / "a.prt").c_str(), (dir / "c.prt").c_str()), 0);
    EXPECT_EQ(file_move_by_names(nullptr, (dir / "c.prt").c_str()), 9);

    ASSERT_EQ(mkdir((dir / "src").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write(dir / "src/new", "N"));
    ASSERT_EQ(mkdir((dir / "dst").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write(dir / "dst/old", "O"));
    // The source takes the target's place as a whole: old is gone, not merged with new, and src no
    // longer exists.
    EXPECT_EQ(replace_dir_by_move((dir / "src").c_str(), (dir / "dst").c_str()), 0);
    EXPECT_EQ(stat((dir / "dst/new").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "dst/old").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "src").c_str(), &st), 0);
    EXPECT_EQ(replace_dir_by_move(nullptr, (dir / "dst").c_str()), 9);

    /* The flat form leaves a directory with contents alone. */
    EXPECT_EQ(delete_dir_by_name_flat((dir / "dst").c_str(), 0), 0);
    EXPECT_EQ(stat((dir / "dst/new").c_str(), &st), 0);
    // The deleting functions return 1 for done and 0 for not done, the reverse of the moves above,
    // where 0 is success.
    EXPECT_EQ(delete_dir_by_name((dir / "dst").c_str(), 0), 1);
    EXPECT_NE(stat((dir / "dst").c_str(), &st), 0);
    ASSERT_EQ(mkdir((dir / "w").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write(dir / "w/x", "X"));
    EXPECT_EQ(delete_dir_by_wname(wide(dir / "w").c_str(), 0), 1);
    EXPECT_NE(stat((dir / "w").c_str(), &st), 0);
    ASSERT_EQ(mkdir((dir / "e").c_str(), 0755), 0);
    EXPECT_EQ(delete_dir_by_name_flat((dir / "e").c_str(), 0), 1);
    EXPECT_EQ(delete_dir_by_name((dir / "missing").c_str(), 0), 0);
}

} // namespace
