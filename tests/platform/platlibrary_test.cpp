/*
** Library handles and process image files.
*/
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platproc.h"
#include "platform/platsync.h"
#include "platform/platutf.h"

TEST(PlatLibrary, SymbolsAndImageFiles)
{
    HMODULE m = LoadLibraryA("libm.so.6");
    ASSERT_NE(m, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(1.0), std::cos(1.0));
    EXPECT_EQ(GetProcAddress(m, "vyr_missing"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(nullptr));

    char exe[4096];
    // readlink adds no terminating zero, so the length n is passed on to the conversion.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    std::u16string want;
    ASSERT_TRUE(platUtf8ToUtf16(exe, (size_t)n, want));
    char16_t buf[4096];
    // The returned length leaves out the terminator, and building a string from buf below checks
    // that the terminator was written.
    EXPECT_EQ(GetProcessImageFileNameW(GetCurrentProcess(), buf, 4096), (DWORD)want.size());
    EXPECT_EQ(std::u16string(buf), want);
    // A buffer of exactly want.size() units has no room for the terminator, so the call fails
    // instead of cutting the path short.
    EXPECT_EQ(GetProcessImageFileNameW(GetCurrentProcess(), buf, (DWORD)want.size()), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetProcessImageFileNameW((HANDLE)(intptr_t)12345678, buf, 4096), 0u);
}
