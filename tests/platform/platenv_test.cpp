/*
 * Checks the expansion of %NAME% references and the queries for computer and user name, in their
 * narrow and wide forms. Expected names come from uname and the id command, not from constants, so
 * the tests hold on whichever host runs them. Much of the checking concerns sizes: what is
 * returned or stored on success and when the buffer is too small.
 */
#include "platform/platenv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/utsname.h>

#include "platform/platerror.h"
#include "platform/platutf.h"
#include "tests/support/vyrtestcmd.h"

namespace {

TEST(ExpandEnvironment, ExpandsKnownReferencesAndKeepsTheRest)
{
    setenv("VYR_A", "alpha", 1);
    setenv("VYR_B", "βeta", 1);
    unsetenv("VYR_NOPE");
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"%VYR_A%/x", "alpha/x"},
        {"%VYR_A%%VYR_B%", "alphaβeta"},
        {"%VYR_NOPE%", "%VYR_NOPE%"},
        {"%VYR_NOPE%%VYR_A%", "%VYR_NOPE%alpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"a%VYR_A", "a%VYR_A"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[128];
        EXPECT_EQ(ExpandEnvironmentStringsA(c.in, buf, sizeof buf), strlen(c.out) + 1) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    char small[4] = "zz";
    // "alpha" and its NUL need 6 bytes; the call answers that number though only 4 are offered.
    EXPECT_EQ(ExpandEnvironmentStringsA("%VYR_A%", small, sizeof small), 6u);
    EXPECT_STREQ(small, "zz") << "too small: untouched";
    WCHAR wbuf[32];
    // Brackets and "βeta" are 6 UTF-16 units, plus the NUL; in UTF-8 the β alone would take two
    // bytes.
    EXPECT_EQ(ExpandEnvironmentStringsW(u"[%VYR_B%]", wbuf, 32), 7u) << "units, with the NUL";
    EXPECT_EQ(std::u16string(wbuf), u"[βeta]");
    EXPECT_EQ(ExpandEnvironmentStringsA(nullptr, small, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 0xC3 opens a two-byte UTF-8 sequence that the string ends without completing.
    EXPECT_EQ(ExpandEnvironmentStringsA("bad\xC3", small, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(MachineAndUser, ComputerNameIsTheHostsShortName)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Without a dot, find gives npos and substr keeps the whole name.
    std::string want = std::string(u.nodename).substr(0, std::string(u.nodename).find('.'));
    if (want.size() > MAX_COMPUTERNAME_LENGTH)
        want.resize(MAX_COMPUTERNAME_LENGTH);
    char buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof buf;
    ASSERT_TRUE(GetComputerNameA(buf, &size));
    EXPECT_EQ(std::string(buf), want);
    // On success the size leaves out the NUL; on failure, below, it is the room needed with the
    // NUL.
    EXPECT_EQ(size, want.size());
    size = (DWORD)want.size(); /* no room for the NUL */
    EXPECT_FALSE(GetComputerNameA(buf, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, want.size() + 1);
    WCHAR wbuf[MAX_COMPUTERNAME_LENGTH + 1];
    size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(wbuf, &size));
    EXPECT_EQ(size, want.size());
}

TEST(MachineAndUser, UserNameAgreesWithId)
{
    std::string want = testCommandOutput("id -un");
    ASSERT_FALSE(want.empty());
    char buf[256];
    DWORD size = sizeof buf;
    ASSERT_TRUE(GetUserNameA(buf, &size));
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(size, want.size() + 1) << "the size counts the NUL";
    // Unlike the computer name, the user name's size counts the NUL on success and on failure
    // alike.
    size = 1;
    EXPECT_FALSE(GetUserNameA(buf, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, want.size() + 1);
    WCHAR wbuf[256];
    size = 256;
    ASSERT_TRUE(GetUserNameW(wbuf, &size));
    std::string back;
    platUtf16ToUtf8(wbuf, platU16Len(wbuf), back);
    EXPECT_EQ(back, want);
    EXPECT_FALSE(GetUserNameW(wbuf, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
