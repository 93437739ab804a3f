#include "fileaccess/pfafileutil.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "tests/fileaccess/pfa_scratch_testutil.h"

namespace {

TEST(FileUtil, ByteSizesAtTheirBounds)
{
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
    std::string saved = old ? old : "";
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write(dir / "b/tool", "#!/bin/sh\n"));
    setenv("PATH", (dir / "a" + ":" + dir / "b").c_str(), 1);
    char out[PFA_NAME_SIZE];
    EXPECT_EQ(find_in_path("tool", out), 0);
    EXPECT_EQ(std::string(out), dir / "b/tool");
    EXPECT_EQ(find_in_path("missing", out), 4);
    EXPECT_STREQ(out, "");
    unsetenv("PATH");
    EXPECT_EQ(find_in_path("tool", out), 100);
    setenv("PATH", saved.c_str(), 1);
}

} // namespace
