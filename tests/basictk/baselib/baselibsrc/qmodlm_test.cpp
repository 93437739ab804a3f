/*
** Module functions against the dynamic loader's own answers (dladdr,
** /proc/self/maps, /proc/self/exe) and a module built for the test.
*/
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmodlm.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// readlink does not terminate the buffer, so the string is built from the returned byte count. A
// failed or empty read gives an empty string, which ImagePathsOfThisProcess stops on before it
// compares anything.
std::string selfExe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

/* The file /proc/self/maps names for the mapping holding address. */
std::string mapsFileOf(const void *address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    uintptr_t a = (uintptr_t)address;
    while (std::getline(maps, line)) {
        // Each maps line starts with its range in hex, "lo-hi". The end is exclusive, so an
        // address equal to hi belongs to a later mapping and the test below skips it.
        unsigned long lo, hi;
        if (sscanf(line.c_str(), "%lx-%lx", &lo, &hi) != 2 || a < lo || a >= hi)
            continue;
        // The fields before the file name hold no slash, so the first slash starts the path.
        // Anonymous mappings and entries such as [stack] have none and give an empty string.
        size_t slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return std::string();
}

// Goes through qmoString's conversion from UTF-16, so wide results can be compared with the same
// std::string as the narrow ones.
std::string narrow(const char16_t *w)
{
    qmoString s(w);
    return s.c_str();
}

} // namespace

TEST(Modules, LoadLookUpAndClose)
{
    // A non-null start value: finding nullptr after the failed open proves that the call itself
    // cleared the handle.
    void *m = reinterpret_cast<void *>(1);
    EXPECT_NE(qmoDlmOpen(&m, "/nonexistent/libvyr_none.so"), E_OK);
    EXPECT_EQ(m, nullptr);
    ASSERT_EQ(qmoDlmOpen(&m, "libm.so.6"), E_OK);
    ASSERT_NE(m, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(qmoDlmGetSymPtr(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    // volatile keeps the compiler from working out std::cos(x) at build time. Both sides then
    // compute at run time, and exact equality is a fair demand.
    volatile double x = 0.5;
    EXPECT_EQ(cosine(x), std::cos(x));
    EXPECT_EQ(qmoDlmGetSymPtr(m, "no_such_symbol_vyr"), nullptr);
    EXPECT_EQ(qmoDlmGetSymPtr(nullptr, "cos"), nullptr);
    EXPECT_EQ(qmoDlmGetSymPtr(m, nullptr), nullptr);

    /* The file holding cos, as the loader and the kernel name it. */
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void *>(cosine), &info), 0);
    char real[PATH_MAX];
    // The loader may name the library through a symbolic link, while the kernel's maps show the
    // resolved file. Both paths therefore go through realpath before they are compared.
    ASSERT_NE(realpath(info.dli_fname, real), nullptr);
    qmoString path;
    ASSERT_EQ(qmoDlmGetImagePathByAddr(reinterpret_cast<void *>(cosine), path), E_OK);
    char ours[PATH_MAX];
    ASSERT_NE(realpath(path.c_str(), ours), nullptr);
    EXPECT_STREQ(ours, real);
    EXPECT_EQ(std::string(ours), mapsFileOf(reinterpret_cast<void *>(cosine)));

    // The wide open gets a handle variable of its own, as m is still open. Each successful open is
    // paired with one close.
    void *m2 = nullptr;
    ASSERT_EQ(qmoDlmOpenW(&m2, u"libm.so.6"), E_OK);
    EXPECT_EQ(qmoDlmClose(m2), E_OK);
    EXPECT_EQ(qmoDlmClose(m), E_OK);
    EXPECT_EQ(qmoDlmClose(nullptr), E_INVALID_ARG);
}

TEST(Modules, ImagePathsOfThisProcess)
{
    // The kernel's own answer is the expected value for every path query in this test, narrow or
    // wide, buffer or string object.
    const std::string exe = selfExe();
    ASSERT_FALSE(exe.empty());
    char buf[4096];
    char16_t wbuf[4096];
    /* An address in this executable. */
    EXPECT_EQ(qmoDlmGetImagePathByAddr(reinterpret_cast<void *>(&selfExe), buf, sizeof buf), E_OK);
    EXPECT_EQ(buf, exe);
    EXPECT_EQ(mapsFileOf(reinterpret_cast<void *>(&selfExe)), exe);
    EXPECT_EQ(qmoDlmGetImagePathByAddrW(reinterpret_cast<void *>(&selfExe), wbuf, 4096), E_OK);
    EXPECT_EQ(narrow(wbuf), exe);
    /* Too small: empty, overflow. */
    strcpy(buf, "junk");
    // exe.size() leaves no room for the terminator: a path of 20 characters needs 21 bytes. The
    // junk written before shows that the overflow empties the buffer.
    EXPECT_EQ(qmoDlmGetImagePathByAddr(reinterpret_cast<void *>(&selfExe), buf, exe.size()), E_BUFFER_OVERFLOW);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qmoDlmGetImagePathByAddr(nullptr, buf, sizeof buf), E_INVALID_ARG);
    // With size 0 not even an empty string fits, so this is an argument error and not an overflow.
    EXPECT_EQ(qmoDlmGetImagePathByAddr(reinterpret_cast<void *>(&selfExe), buf, 0), E_INVALID_ARG);
    int local = 0;
    EXPECT_EQ(qmoDlmGetImagePathByAddr(&local, buf, sizeof buf), E_MODULE_NOT_FOUND); /* the stack */

    EXPECT_EQ(qmoDlmGetCurProcessImagePath(buf, sizeof buf), E_OK);
    EXPECT_EQ(buf, exe);
    EXPECT_EQ(qmoDlmGetCurProcessImagePathW(wbuf, 4096), E_OK);
    EXPECT_EQ(narrow(wbuf), exe);
    qmoString s;
    qmoWString w;
    EXPECT_EQ(qmoDlmGetCurProcessImagePath(s), E_OK);
    EXPECT_EQ(std::string(s.c_str()), exe);
    EXPECT_EQ(qmoDlmGetCurProcessImagePathW(w), E_OK);
    EXPECT_EQ(narrow(w.c_str()), exe);
    // The value of GetCurrentProcess is refused here, while the opened handle further down is
    // accepted. w still held the path from the call before, so its zero length shows that a
    // failure empties the result.
    EXPECT_EQ(qmoDlmGetProcessImagePathW(GetCurrentProcess(), w), E_INVALID_ARG);
    EXPECT_EQ(w.GetLength(), 0);
    /* A real process handle to this process. */
    HANDLE self = OpenProcess(0, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(qmoDlmGetProcessImagePathW(self, w), E_OK);
    EXPECT_EQ(narrow(w.c_str()), exe);
    EXPECT_EQ(qmoDlmGetProcessImagePath(self, buf, 3), E_BUFFER_OVERFLOW);
    EXPECT_STREQ(buf, "");
    CloseHandle(self);

    qmoString toolkit;
    EXPECT_EQ(qmoDlmGetToolkitPath(toolkit), E_OK);
    EXPECT_EQ(std::string(toolkit.c_str()), exe); /* linked into this executable */
}

TEST(Modules, VersionTexts)
{
    // Only three numbers are compared: the fourth in "5.1.2600.0" goes nowhere, and third stays 0.
    // A single comma is not enough ("7,0" fails), an empty or non-numeric field counts as 0, and
    // trailing letters are dropped. In "1, 2, 3" the blanks after the commas make the later fields
    // read as 0.
    struct {
        const char16_t *text;
        QmoErrorT rc;
        int major, minor, build;
    } cases[] = {
        {u"5.1.2600.0", E_OK, 5, 1, 2600},
        {u"7,0", E_PARSE_ERROR, 0, 0, 0},
        {u"1, 2, 3", E_OK, 1, 0, 0},
        {u"1,2,3", E_OK, 1, 2, 3},
        {u"10.0.19041abc", E_OK, 10, 0, 19041},
        {u"", E_PARSE_ERROR, 0, 0, 0},
        {u"4..9", E_OK, 4, 0, 9},
        {u"x.y.z", E_OK, 0, 0, 0},
    };
    for (auto &c : cases) {
        // The fields start at -1, so a 0 found afterwards was written by the parser. After a parse
        // error they are not looked at.
        qmoDlmVersionT v = {-1, -1, -1, -1};
        EXPECT_EQ(qmoDlmParseVersionText(c.text, &v), c.rc) << narrow(c.text);
        if (c.rc == E_OK) {
            EXPECT_EQ(v.major, c.major) << narrow(c.text);
            EXPECT_EQ(v.minor, c.minor) << narrow(c.text);
            EXPECT_EQ(v.third, 0);
            EXPECT_EQ(v.build, c.build) << narrow(c.text);
        }
    }
}

TEST(Modules, VersionFromTheExport)
{
    qmoDlmVersionT v;
    // LoadLookUpAndClose opens this same library, so the file is there. A module without the
    // export and a missing file give the same status.
    EXPECT_EQ(qmoDlmGetImageVersion("libm.so.6", &v), E_MODULE_NOT_FOUND); /* no export */
    EXPECT_EQ(qmoDlmGetImageVersion("/nonexistent/libvyr.so", &v), E_MODULE_NOT_FOUND);
    EXPECT_EQ(qmoDlmGetImageVersion(nullptr, &v), E_INVALID_ARG);

    VyrTestDir dir;
    const std::string src = dir / "mod.c", lib = dir / "libvermod.so";
    // The module answers only when the caller has set the first field to 20, the size of five
    // 4-byte unsigned values. A caller that leaves the size out gets -1 and no version.
    ASSERT_TRUE(VyrTestDir::write(src, "typedef struct { unsigned s, ma, mi, b, p; } I;\n"
                                       "int DllGetVersion(I *i) { if (i->s != 20) return -1;"
                                       " i->ma = 6; i->mi = 3; i->b = 9600; return 0; }\n"));
    // The compiler's result is not looked at here; whether the library file exists afterwards
    // decides between going on and skipping.
    testCommandOutput("cc -shared -fPIC -o '" + lib + "' '" + src + "' 2>/dev/null");
    if (!VyrTestDir::exists(lib))
        GTEST_SKIP() << "no C compiler to build the module";
    ASSERT_EQ(qmoDlmGetImageVersion(lib.c_str(), &v), E_OK);
    EXPECT_TRUE(v.major == 6 && v.minor == 3 && v.third == 0 && v.build == 9600);
}
