/*
** The UTF-8 forms without a Linux meaning: each checks its text like its
** siblings, then fails with ERROR_CALL_NOT_IMPLEMENTED. One row per call:
** a good call, and a call with one bad argument and the error it gives.
*/
#include "basictk/i18n/qmou8layer_nolinux.h"

#include <functional>
#include <gtest/gtest.h>

#include "platform/platerror.h"

namespace {

const char kBad[] = "\xC3\x28"; /* a lead byte without its trail */

// The same lambda runs twice per row, once with good text and once with kBad. Both runs must fail;
// only the last error tells them apart, and that shows the text is looked at before the call gives
// up as not implemented.
TEST(U8LayerNoLinux, EachCallChecksItsTextThenIsNotImplemented)
{
    HANDLE h = reinterpret_cast<HANDLE>(1);
    DWORD size = 8;
    // Starts non-empty so that the GetProfileString row can see the call empty it.
    char buf[8] = "x";
    INT use = 0;
    // The broken string comes second, so a check that stops after the first element would miss it.
    LPCSTR good2[] = {"a", "b"}, bad2[] = {"a", kBad};
    // Two strings, "ok" and the lone byte FF; the literal's own closing NUL supplies the empty
    // string that ends the list.
    const char badList[] = "ok\0\xFF\0";
    /* Each row: a call with a good or bad argument; true when it failed. */
    struct Row {
        const char *name;
        // Takes the text under test and returns true when the call gave its failure value, which
        // differs by call: null, FALSE, zero, or the caller's default.
        std::function<bool(const char *)> call;
        // The last error expected for kBad: ERROR_INVALID_NAME where the text is a path or file
        // name, ERROR_NO_UNICODE_TRANSLATION for other text.
        DWORD badError;
    } rows[] = {
        {"CopyEnhMetaFile", [&](const char *s) { return !qmoUtf8CopyEnhMetaFile(h, s); }, ERROR_INVALID_NAME},
        {"CreateEnhMetaFile", [&](const char *s) { return !qmoUtf8CreateEnhMetaFile(h, s, nullptr, "app\0pic\0"); },
         ERROR_INVALID_NAME},
        {"CreateMetaFile", [&](const char *s) { return !qmoUtf8CreateMetaFile(s); }, ERROR_INVALID_NAME},
        {"OpenSCManager", [&](const char *s) { return !qmoUtf8OpenSCManager(nullptr, s, 0); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"OpenService", [&](const char *s) { return !qmoUtf8OpenService(h, s, 0); }, ERROR_NO_UNICODE_TRANSLATION},
        {"CreateService",
         [&](const char *s) {
             return !qmoUtf8CreateService(h, "svc", s, 0, 0, 0, 0, "/bin/true", nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"CreateService path",
         [&](const char *s) {
             // Here the path is the bad argument, not the display name, so the same function gives
             // the other error. The "dep\0" literal is a complete list: one string, its NUL and
             // the literal's closing NUL.
             return !qmoUtf8CreateService(h, "svc", "Svc", 0, 0, 0, 0, s, nullptr, nullptr, "dep\0", nullptr, nullptr);
         },
         ERROR_INVALID_NAME},
        {"StartService", [&](const char *s) { return !qmoUtf8StartService(h, 2, s == kBad ? bad2 : good2); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"RegisterServiceCtrlHandler", [&](const char *s) { return !qmoUtf8RegisterServiceCtrlHandler(s, nullptr); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"ReportEvent",
         [&](const char *s) {
             return !qmoUtf8ReportEvent(h, 1, 0, 7, nullptr, 2, 0, s == kBad ? bad2 : good2, nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"SHGetFileInfo", [&](const char *s) { return qmoUtf8SHGetFileInfo(s, 0, nullptr, 0, 0) == 0; },
         ERROR_INVALID_NAME},
        {"ShellExecute",
         [&](const char *s) {
             // ShellExecute reports success with a value above 32, so the returned handle is
             // compared as a number.
             return reinterpret_cast<intptr_t>(qmoUtf8ShellExecute(nullptr, "open", s, nullptr, nullptr, 1)) <= 32;
         },
         ERROR_INVALID_NAME},
        {"ShellExecute operation",
         [&](const char *s) {
             return reinterpret_cast<intptr_t>(qmoUtf8ShellExecute(nullptr, s, "a.txt", nullptr, nullptr, 1)) <= 32;
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"LookupAccountName",
         [&](const char *s) { return !qmoUtf8LookupAccountName(nullptr, s, nullptr, &size, buf, &size, &use); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"LookupAccountSid",
         [&](const char *s) { return !qmoUtf8LookupAccountSid(s, nullptr, buf, &size, buf, &size, &use); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"DefineDosDevice", [&](const char *s) { return !qmoUtf8DefineDosDevice(0, "X:", s); }, ERROR_INVALID_NAME},
        {"GetProfileInt", [&](const char *s) { return qmoUtf8GetProfileInt("sec", s, 42) == 42; },
         ERROR_NO_UNICODE_TRANSLATION},
        {"GetProfileString",
         [&](const char *s) { return qmoUtf8GetProfileString("sec", "key", s, buf, sizeof buf) == 0 && !buf[0]; },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Row &r : rows) {
        // Cleared before each call so that the code left by the previous one cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_TRUE(r.call("fine \xC3\xA7")) << r.name;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED) << r.name;
        SetLastError(0);
        // The array itself must be passed, not a copy of its text: the StartService and
        // ReportEvent rows compare s with kBad by address to choose their string array.
        EXPECT_TRUE(r.call(kBad)) << r.name << " bad";
        EXPECT_EQ(GetLastError(), r.badError) << r.name << " bad";
    }

    /* Lists are checked string by string; a counted array needs its strings. */
    SetLastError(0);
    // The first string in the list is valid, so this fails only if the check goes on to the second
    // one.
    EXPECT_EQ(qmoUtf8CreateEnhMetaFile(h, "f.emf", nullptr, badList), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
    // A count of 1 with no array is a parameter error, not a text error. The last error is not
    // cleared first, but the code expected here differs from the one just checked.
    EXPECT_FALSE(qmoUtf8StartService(h, 1, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

} // namespace
