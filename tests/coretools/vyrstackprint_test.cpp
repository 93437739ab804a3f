// Stack traces: printing a captured stack by name, caller names, and the
// symbol-table files searched by bisection. Compiled alone: the tests compare
// their own functions' symbol names.
#include "coretools/vyrstackprint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrlogger.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

// Global and not inlined, so that the executable's dynamic symbols name them.
extern "C" __attribute__((visibility("default"), noinline)) void coretoolsStackProbe(const char *path)
{
    pfa_file *f = pfa_fopen_by_name_ver(path, "wb", 0);
    ASSERT_NE(f, nullptr);
    // The function returns void because gtest's ASSERT macros leave it with a plain return. The
    // file is disposed of at the end, so that the test can read the finished text.
    uintptr_t frames[STACK_FRAMES];
    ASSERT_EQ(StackTrace_Capture(frames, STACK_FRAMES), 1);
    ct_stack_print(frames, "> ", f);
    pfa_dispose(&f);
}

extern "C" __attribute__((visibility("default"), noinline)) std::string coretoolsCallerAt(int depth)
{
    char *name = nullptr;
    int found = ct_stack_caller_name(0, depth, &name);
    std::string out = found && name ? name : "<none>";
    relmem((void **)&name);
    return out;
}

extern "C" __attribute__((visibility("default"), noinline)) std::vector<std::string> coretoolsCallerNames()
{
    // The slots start as null, and the names that come back belong to the caller, who releases
    // them one by one.
    char *names[4] = {};
    int n = ct_stack_caller_names(3, names);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        out.push_back(names[i] ? names[i] : "<null>");
        relmem((void **)&names[i]);
    }
    return out;
}

extern "C" __attribute__((visibility("default"), noinline)) void coretoolsChainProbe()
{
    ct_print_call_chain("chain");
    asm volatile(""); // no tail call: this frame must stay on the stack
}

/* Internal linkage: only the executable's full symbol table names it. */
static __attribute__((noinline)) int coretoolsStaticProbe(int x)
{
    // The empty asm counts as a side effect, so the compiler keeps real calls to this function
    // instead of working out the result in advance.
    asm volatile("");
    return x + 1;
}

namespace {

/* The name ct_stack_symbol_name gives an address, "<none>" for none. */
std::string nameOf(uintptr_t address)
{
    char *name = nullptr;
    // Both the result and the pointer are checked before the name is used, and it is released
    // after the copy is made.
    int found = ct_stack_symbol_name(address, &name);
    std::string out = found && name ? name : "<none>";
    relmem((void **)&name);
    return out;
}

TEST(VyrStackPrint, NamesExportedHiddenAndStaticFunctions)
{
    // With this variable set, names are looked up in symbol-table files. Clearing it makes the
    // test use the symbols of the loaded modules.
    unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
    EXPECT_EQ(coretoolsStaticProbe(1), 2);
    // The offsets 4 and 2 point into the function bodies, so a name must be found for an address
    // within a function and not just for its start. C++ names are expected demangled with their
    // parameter types, C names bare.
    struct {
        uintptr_t address;
        const char *name;
    } cases[] = {
        {(uintptr_t)&vyr_logger_init, "vyr_logger_init"},                          /* exported, C */
        {(uintptr_t)&ct_symbol_file_path + 4, "ct_symbol_file_path(char const*)"}, /* exported, C++ */
        {(uintptr_t)&LogfileUpdate + 2, "LogfileUpdate(thrThread*)"},              /* hidden */
        {(uintptr_t)&coretoolsStaticProbe, "coretoolsStaticProbe(int)"},           /* static */
    };
    for (const auto &c : cases)
        EXPECT_EQ(nameOf(c.address), c.name);
    // No module is loaded at so low an address, so the lookup must report that there is no name.
    EXPECT_EQ(nameOf(0x10), "<none>");
}

TEST(VyrStackPrint, TraceNamesTheCallingFunction)
{
    unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
    VyrTestDir dir;
    std::string path = dir / "trace.txt";
    coretoolsStackProbe(path.c_str());
    std::string text = VyrTestDir::read(path);
    // The capture's own frame is skipped; the first printed one is the probe.
    EXPECT_EQ(text.rfind("> coretoolsStackProbe + 0x", 0), 0u) << text;
    EXPECT_EQ(text.find("StackTrace_Capture"), std::string::npos) << text;
}

TEST(VyrStackPrint, CallerNames)
{
    unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
    EXPECT_EQ(coretoolsCallerAt(0), "StackTrace_Capture");
    // A negative depth acts like 0 and gives the innermost frame.
    EXPECT_EQ(coretoolsCallerAt(-3), "StackTrace_Capture");
    EXPECT_EQ(coretoolsCallerAt(1), "ct_stack_caller_name");
    EXPECT_EQ(coretoolsCallerAt(2), "coretoolsCallerAt");

    std::vector<std::string> names = coretoolsCallerNames();
    ASSERT_EQ(names.size(), 3u);
    // Here the list begins with the function that asked, which ct_stack_caller_name would give at
    // depth 2. The two calls count from different frames.
    EXPECT_EQ(names[0], "coretoolsCallerNames");

    char *name = nullptr;
    EXPECT_EQ(ct_stack_symbol_name((uintptr_t)&coretoolsStackProbe, &name), 1);
    EXPECT_STREQ(name, "coretoolsStackProbe");
    relmem((void **)&name);
}

// The base class supplies the capture used below. Its take() hands over the text reported since
// the last call.
class VyrStackReports : public coretest::ReportsOnTest {};

TEST_F(VyrStackReports, CallChainAndUnnamedFrames)
{
    unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
    coretoolsChainProbe();
    // The frames outside coretoolsChainProbe belong to the test framework, so just the first two
    // names and the closing newline are checked.
    std::string text = capture.take();
    // The chain starts at the function that asks for it.
    EXPECT_EQ(text.rfind("chain: ct_print_call_chain ; coretoolsChainProbe ; ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');

    VyrTestDir dir;
    std::string path = dir / "frame.txt";
    pfa_file *f = pfa_fopen_by_name_ver(path.c_str(), "wb", 0);
    ASSERT_NE(f, nullptr);
    // The pointer starts out non-null, so the check below proves that ct_stack_print_frame itself
    // sets it to null for a frame without a name.
    char *name = (char *)1;
    ct_stack_print_frame(0x10, "- ", f, &name);
    EXPECT_EQ(name, nullptr);
    pfa_dispose(&f);
    EXPECT_EQ(VyrTestDir::read(path), "- UnNamed : 0x10\n");
}

/* Lines as the symbol-table files hold them: the number, then the name from
** the eighth character. */
std::string symbolLine(long number, const std::string &name)
{
    char head[16];
    // The number is padded on the right to seven characters, so 100 is followed by four blanks and
    // the name starts at the eighth. A number of more than seven digits would push the name out of
    // its column.
    snprintf(head, sizeof head, "%-7ld", number);
    return std::string(head) + name + "\n";
}

TEST_F(VyrStackReports, SymbolFileBisection)
{
    VyrTestDir dir;
    std::string path = dir / "symbols";
    std::vector<long> numbers;
    std::string text;
    // Lines of uneven length, enough of them to need many windows.
    for (long n = 100, i = 0; i < 300; i++, n += 7 + (i * 13) % 40) {
        numbers.push_back(n);
        text += symbolLine(n, "sym_" + std::to_string(n) + std::string((size_t)(i % 5) * 3, 'x'));
    }
    ASSERT_TRUE(VyrTestDir::write(path, text));
    pfa_file *f = nullptr;
    int64_t size = 0;
    ASSERT_EQ(ct_symbol_file_open(path.c_str(), &f, &size), 1);
    EXPECT_EQ(size, (int64_t)text.size());
    char window[CT_SYMBOL_WINDOW + 1];
    // The range covers values below the first line, exact hits, the gaps between lines and 49
    // values past the last. For example 99 has no line, 100 to 119 belong to the first line and
    // 120 to the second.
    for (long v = 1; v < numbers.back() + 50; v++) {
        // The reference: the last line whose number is not above v.
        long want = -1;
        for (size_t i = 0; i < numbers.size(); i++)
            if (numbers[i] <= v)
                want = (long)i;
        // The buffer is the caller's and is used again in each round, so the result is compared
        // before the next search.
        const char *got = ct_symbol_file_find(f, size, v, window);
        if (want < 0) {
            EXPECT_EQ(got, nullptr) << v;
        } else {
            ASSERT_NE(got, nullptr) << v;
            long n = numbers[(size_t)want];
            // The suffix is worked out again from the line's index, by the same rule that wrote
            // it.
            EXPECT_EQ(std::string(got), "sym_" + std::to_string(n) + std::string((size_t)(want % 5) * 3, 'x')) << v;
        }
    }
    pfa_dispose(&f);

    std::string missing = dir / "none";
    // A file that cannot be opened gives 0 and a single report with its path.
    EXPECT_EQ(ct_symbol_file_open(missing.c_str(), &f, &size), 0);
    EXPECT_EQ(capture.take(), "ERROR : Cannot open " + missing + " \n");
}

TEST_F(VyrStackReports, SymbolTableRoute)
{
    VyrTestDir dir;
    ModuleSymbolList *tables = ct_symbol_tables();
    ASSERT_NE(tables, nullptr);
    ModuleSymbolRecord *module = tables->FindByAddress((uintptr_t)&coretoolsStackProbe);
    ASSERT_NE(module, nullptr);
    const char *slash = strrchr(module->name.c_str(), '/');
    // The path of the symbol file uses the module's name without its directory, so that part is
    // cut off here.
    std::string file = slash ? slash + 1 : module->name.c_str();
    // An address the dynamic symbols would name otherwise, and one without a line.
    uintptr_t a = module->base + 120, b = module->base + 260, below = module->base + 3;

    const char *oldTmp = getenv("TMPDIR");
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    // Afterwards oldTmp just tells whether the variable was set at all.
    std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(std::string(ct_symbol_file_path(file.c_str()).c_str()),
              dir.path() + "/sym_tbl_" + std::to_string(getpid()) + "_dll_" + file);
    // The file name holds the process id, so processes running at the same time do not share a
    // file. A null module name selects the "Main" form.
    EXPECT_EQ(std::string(ct_symbol_file_path(nullptr).c_str()),
              dir.path() + "/sym_tbl_" + std::to_string(getpid()) + "Main");
    // The file must be in place before the variable switches the lookup to it and the first
    // address is resolved.
    ASSERT_TRUE(VyrTestDir::write(ct_symbol_file_path(file.c_str()).c_str(),
                                  symbolLine(100, "alpha") + symbolLine(200, "beta") + symbolLine(300, "gamma")));
    setenv("STACK_TRACE_SYMBOL_FILE_ENV", "1", 1);

    std::string out = dir / "route.txt";
    pfa_file *f = pfa_fopen_by_name_ver(out.c_str(), "wb", 0);
    ASSERT_NE(f, nullptr);
    // The stack is a list of addresses ended by 0.
    uintptr_t stack[] = {a, below, b, 0};
    ct_stack_print(stack, "* ", f);
    pfa_dispose(&f);
    char *name = nullptr;
    EXPECT_EQ(ct_stack_symbol_name(b, &name), 1);
    std::string named = name ? name : "";
    relmem((void **)&name);

    // The environment is restored before the output is checked, so a failed check cannot leave it
    // changed for other tests.
    unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");

    char expected[200];
    // The frame without a line is left out but keeps its number, so [02] follows [00].
    snprintf(expected, sizeof expected, "* [00] %016lx alpha \n* [02] %016lx beta \n", (unsigned long)a,
             (unsigned long)b);
    EXPECT_EQ(VyrTestDir::read(out), expected);
    EXPECT_EQ(named, "beta");
    // Cached: the file is no longer read.
    qmoString text;
    // By now the variable is unset and TMPDIR is back to its old state, so the answer has to come
    // from what the earlier lookups left in the tables.
    EXPECT_TRUE(ct_symbol_tables_lookup(tables, a, text));
    EXPECT_STREQ(text.c_str(), "alpha");
}

} // namespace
