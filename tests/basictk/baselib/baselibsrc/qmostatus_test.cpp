/*
** Status texts, last-error mappings, exception names and path lists.
*/
#include "basictk/baselib/baselibsrc/qmostatus.h"

#include <gtest/gtest.h>
#include <string>

#include "basictk/baselib/baselibsrc/qmostacktrace.h"
#include "basictk/rtlcore/qmomem.h"
#include "platform/platerror.h"
#include "tests/support/vyrtestdir.h"

TEST(QmoStatus, TextsByCode)
{
    // The rows take in both ends of the range, the gap at 41 and 42, and codes just outside it (70
    // and -1). A code without a text gives "UNDEFINED STATUS", not null. Texts are compared
    // exactly, spelling included.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "Internal Error (0)"},
        {1, "Success"},
        {36, "o/iPipeStream is already attached to pipe"},
        {40, "Could not set I/O"},
        {41, "UNDEFINED STATUS"},
        {42, "UNDEFINED STATUS"},
        {43, "Command is unknown"},
        {54, "The address is already in use"},
        {59, "Can not Open file for writting"},
        {65, "No Stream resource or sream buffer deadlock"},
        {69, "Socket is not connected or reset or some other failure"},
        {70, "UNDEFINED STATUS"},
        {-1, "UNDEFINED STATUS"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(qmoStatusText(c.code), c.text) << c.code;
}

TEST(QmoStatus, LastErrorMappings)
{
    // The same error can map differently in each function: 11 is 38 for files but 4 elsewhere, and
    // 10054 is 69 for sockets alone. An error without a mapping, such as 12345, gives 4, and so
    // does 0.
    const struct {
        DWORD error;
        int plain, file, socket;
    } cases[] = {
        {0, 4, 4, 4},        {2, 5, 5, 5},       {3, 34, 34, 34},           {11, 4, 38, 4},
        {145, 33, 33, 33},   {1816, 9, 9, 9},    {0x8007000Eu, 20, 20, 20}, {0x80030020u, 25, 25, 25},
        {10004, 22, 22, 22}, {10038, 4, 52, 52}, {10040, 4, 50, 50},        {10054, 4, 4, 69},
        {10022, 4, 4, 16},   {10045, 4, 4, 66},  {10050, 4, 4, 68},         {10055, 4, 4, 65},
        {10093, 4, 4, 67},   {12345, 4, 4, 4},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.error);
        // Set once for three calls, so none of the mapping functions may change the last error.
        SetLastError(c.error);
        EXPECT_EQ(qmoStatusFromLastError(), c.plain);
        EXPECT_EQ(qmoFileStatusFromLastError(), c.file);
        EXPECT_EQ(qmoSocketStatusFromLastError(), c.socket);
    }
}

TEST(QmoStatus, ExceptionNames)
{
    EXPECT_STREQ(qmoExceptionName(0xC0000005u), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(qmoExceptionName(0x80000001u), "EXCEPTION_GUARD_PAGE");
    EXPECT_STREQ(qmoExceptionName(0xC00000FDu), "EXCEPTION_STACK_OVERFLOW");
    EXPECT_STREQ(qmoExceptionName(0xC0000094u), "EXCEPTION_INT_DIVIDE_BY_ZERO");
    // A code without a name gives null, so callers must test the result before printing it.
    EXPECT_EQ(qmoExceptionName(0), nullptr);

    // The signal alone does not decide: SIGILL becomes an illegal or a privileged instruction
    // depending on si_code. SIGTERM is no fault and gives 0.
    const struct {
        int sig, code;
        DWORD ex;
    } signals[] = {
        {SIGSEGV, SEGV_MAPERR, EXCEPTION_ACCESS_VIOLATION},  {SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
        {SIGILL, ILL_ILLOPC, EXCEPTION_ILLEGAL_INSTRUCTION}, {SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
        {SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO},  {SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW},
        {SIGTRAP, TRAP_BRKPT, EXCEPTION_BREAKPOINT},         {SIGTERM, 0, 0},
    };
    for (auto &s : signals) {
        siginfo_t info = {};
        info.si_code = s.code;
        EXCEPTION_RECORD record;
        // Both context pointers are null, as only the exception record is wanted here.
        platExceptionFromSignal(s.sig, &info, nullptr, &record, nullptr);
        EXPECT_EQ(record.ExceptionCode, s.ex) << s.sig << "/" << s.code;
    }
}

TEST(QmoPathList, AppendRemoveAndFindOnARealTree)
{
    VyrTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string a = dir / "a", b = dir / "b";
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
    ASSERT_TRUE(VyrTestDir::write(b + "/found.txt", "x"));
    // The same name in both directories makes the search order visible.
    ASSERT_TRUE(VyrTestDir::write(a + "/both.txt", "x"));
    ASSERT_TRUE(VyrTestDir::write(b + "/both.txt", "x"));

    qmoPathList list;
    EXPECT_EQ(list.Get(), nullptr);
    // An empty or null path adds nothing, and the list, still empty, is returned as null.
    EXPECT_EQ(list.Append(""), nullptr);
    EXPECT_EQ(list.Append(nullptr), nullptr);
    EXPECT_STREQ(list.Append(a.c_str()), a.c_str());
    // Append returns the whole list, with its entries joined by single spaces.
    EXPECT_EQ(std::string(list.Append(b.c_str())), a + " " + b);

    // FindDir answers with the directory that holds the file, FindFile with the file's full path.
    // Both return memory that the caller must release with qmoFree, and null when nothing matches.
    char *found = list.FindDir("found.txt");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), b);
    qmoFree(found);
    char *file = list.FindFile("both.txt"); /* list order decides */
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file), a + "/both.txt");
    qmoFree(file);
    EXPECT_EQ(list.FindFile("missing.txt"), nullptr);
    EXPECT_EQ(list.FindDir(""), nullptr);

    // The list is now a, b, a, so removing a has to take out the first and the last entry.
    list.Append(a.c_str());
    EXPECT_EQ(std::string(list.Remove(a.c_str())), b); /* every copy goes */
    // Removing the last entry leaves null, as in a new list, and not an empty string.
    EXPECT_EQ(list.Remove(b.c_str()), nullptr);
    list.Set("x y");
    list.Set(list.Get()); /* its own text: copied before the old one goes */
    EXPECT_STREQ(list.Get(), "x y");
    list.Clear();
    EXPECT_EQ(list.Get(), nullptr);
}
