/*
 * Checks the system information and environment calls against what the host itself reports through
 * the getconf tool, getenv and the environ array. The environment tests change the variables of
 * the running process, so each works on its own variable name and removes it before it finishes.
 */
#include "platform/platsys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/platerror.h"
#include "tests/support/vyrtestcmd.h"

extern char **environ;

namespace {

long getconf(const char *name)
{
    std::string out = testCommandOutput(std::string("getconf ") + name);
    char *end;
    long v = strtol(out.c_str(), &end, 10);
    // strtol leaves end at the start when the output holds no number, so an empty or textual
    // answer becomes -1 instead of a plausible 0.
    return end == out.c_str() ? -1 : v;
}

TEST(SystemInfo, AgreesWithGetconf)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ((long)si.dwPageSize, getconf("PAGESIZE"));
    EXPECT_EQ((long)si.dwNumberOfProcessors, getconf("_NPROCESSORS_ONLN"));
    EXPECT_NE(si.dwActiveProcessorMask, 0u);
}

TEST(Environment, NarrowFormsFollowWin32SizeRules)
{
    ASSERT_TRUE(SetEnvironmentVariableA("VYR_TEST_ENV", "Grüße"));
    char buf[64];
    // The length counts UTF-8 bytes without the NUL: ü and ß take two each, which makes 7. A
    // buffer of 7 is one short, so the call answers 8, the size needed; a buffer of 8 fits and the
    // answer is 7.
    const DWORD len = (DWORD)strlen("Grüße");
    EXPECT_EQ(GetEnvironmentVariableA("VYR_TEST_ENV", buf, sizeof buf), len);
    EXPECT_STREQ(buf, "Grüße");
    EXPECT_EQ(GetEnvironmentVariableA("VYR_TEST_ENV", buf, len), len + 1) << "too small: size needed with NUL";
    EXPECT_EQ(GetEnvironmentVariableA("VYR_TEST_ENV", buf, len + 1), len);

    ASSERT_TRUE(SetEnvironmentVariableA("VYR_TEST_ENV", nullptr));
    EXPECT_EQ(getenv("VYR_TEST_ENV"), nullptr) << "a null value removes, it does not set empty";
    EXPECT_EQ(GetEnvironmentVariableA("VYR_TEST_ENV", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
    EXPECT_FALSE(SetEnvironmentVariableA("", "x"));
}

TEST(Environment, WideFormsRoundTripNonAsciiText)
{
    const char16_t *value = u"Ω≈ç \U0001F600 end";
    ASSERT_TRUE(SetEnvironmentVariableW(u"VYR_TEST_WENV", value));
    EXPECT_STREQ(getenv("VYR_TEST_WENV"), "Ω≈ç \xF0\x9F\x98\x80 end");
    char16_t buf[64];
    DWORD n = GetEnvironmentVariableW(u"VYR_TEST_WENV", buf, 64);
    EXPECT_EQ(std::u16string(buf, n), std::u16string(value));

    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(SetEnvironmentVariableW(u"VYR_TEST_WENV", lone));
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    // The block is taken after the rejected lone surrogate, so finding the old value also shows
    // that a failed set leaves the variable as it was.
    char16_t *block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    bool found = false;
    // Entries stand end to end, each with its own NUL, and an empty entry ends the block; the
    // extra 1 steps over the NUL.
    for (char16_t *p = block; *p; p += std::char_traits<char16_t>::length(p) + 1)
        found |= std::u16string(p) == std::u16string(u"VYR_TEST_WENV=") + value;
    EXPECT_TRUE(found);
    FreeEnvironmentStringsW(block);
    SetEnvironmentVariableW(u"VYR_TEST_WENV", nullptr);
}

TEST(Environment, NarrowBlockListsEveryVariable)
{
    setenv("VYR_TEST_BLOCK", "1", 1);
    char *block = GetEnvironmentStringsA();
    ASSERT_NE(block, nullptr);
    int count = 0;
    bool found = false;
    for (char *p = block; *p; p += strlen(p) + 1) {
        count++;
        found |= strcmp(p, "VYR_TEST_BLOCK=1") == 0;
    }
    int expected = 0;
    for (char **e = environ; *e; e++)
        expected++;
    EXPECT_TRUE(found);
    EXPECT_EQ(count, expected);
    FreeEnvironmentStringsA(block);
    unsetenv("VYR_TEST_BLOCK");
}

} // namespace
