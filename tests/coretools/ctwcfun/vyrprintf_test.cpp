/*
** The core's printf family: the result ring, formatting against glibc's
** snprintf over a grid of conversions, 16-bit text against Python's UTF-16
** decoder, scans against glibc's sscanf, str_ret's bound and the rings of
** several threads.
*/
#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks the printing and scanning calls mostly by giving a reference the same input: glibc for
// number and text formats and for scans, Python for 16-bit text. Results formatted without a
// destination live in a ring of buffers, so the tests copy or compare them before later calls take
// the buffer again. Other tests watch the memory manager's block counts to show that a warm ring
// allocates nothing and that a thread's ring goes with its thread. The fatal-report counter and
// the job variables are globals because plain callback functions have to reach them.
std::string viaGlibc(const char *format, ...)
{
    // Enough for the grid: its longest number, 1e21 with nine decimals, takes 32 characters or so.
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

TEST(VyrPrintfTest, ConversionGridMatchesGlibc)
{
    const char *flags[] = {"", "-", "+", " ", "0", "#", "-+"};
    const char *widths[] = {"", "1", "12"};
    const char *precisions[] = {"", ".0", ".3", ".9"};
    const int ints[] = {0, 1, -1, 42, -2147483647 - 1, 2147483647, 0x7fff};
    // The values make %g use both of its styles: 1.5 stays plain, while 1e-5 and 1e21 need an
    // exponent.
    const double doubles[] = {0.0, 1.5, -2.25, 3.14159265358979, 1e-5, 1e21, 123456789.125};
    const char *strings[] = {"", "abc", "héllo wörld", "日本語テキスト", "😀x"};
    int checked = 0;
    for (const char *f : flags)
        for (const char *w : widths)
            for (const char *p : precisions) {
                // The angle brackets make padding visible at either end of the field.
                const std::string spec = std::string("<%") + f + w + p;
                for (char conv : std::string("diuxXoc"))
                    for (int v : ints) {
                        // Of the ints only 42, the character '*', is printable. A zero would end
                        // the string early, and a precision or the 0 flag has no defined meaning
                        // for %c.
                        if (conv == 'c' && (v < 32 || v > 126 || *p || strchr(f, '0')))
                            continue;
                        std::string fmt = spec + conv + ">";
                        SCOPED_TRACE(fmt + " " + std::to_string(v));
                        EXPECT_EQ(std::string(vyr_sprintf(nullptr, fmt.c_str(), v)), viaGlibc(fmt.c_str(), v));
                        checked++;
                    }
                for (char conv : std::string("feEgG"))
                    for (double v : doubles) {
                        std::string fmt = spec + conv + ">";
                        SCOPED_TRACE(fmt + " " + std::to_string(v));
                        EXPECT_EQ(std::string(vyr_sprintf(nullptr, fmt.c_str(), v)), viaGlibc(fmt.c_str(), v));
                        checked++;
                    }
                if (*p || strchr(f, '0') || strchr(f, '#') || strchr(f, '+') || strchr(f, ' '))
                    continue; /* byte precision and numeric flags on strings are engine-specific */
                for (const char *s : strings) {
                    // Width counts bytes: at width 12, "abc" gets nine spaces, but the Japanese
                    // text is already 21 bytes long and gets none. The second, unpadded string
                    // shows that the next argument is still read correctly.
                    std::string fmt = spec + "s|%s>";
                    SCOPED_TRACE(fmt + " " + s);
                    EXPECT_EQ(std::string(vyr_sprintf(nullptr, fmt.c_str(), s, "ü")), viaGlibc(fmt.c_str(), s, "ü"));
                    checked++;
                }
            }
    // Guards against a skip condition that empties the grid and lets the test pass without
    // comparing anything.
    EXPECT_GT(checked, 1000);
}

TEST(VyrPrintfTest, WideArgumentsMatchPythonUtf16Decoding)
{
    // A fixed seed gives the same cases on each run, so a failing index can be looked up again.
    std::mt19937 rng(27);
    std::vector<std::u16string> cases = {u"", u"plain", u"ä€𝄞", u"\xFFFF\xE000"};
    for (int i = 0; i < 40; i++) {
        std::u16string s;
        int n = 1 + (int)(rng() % 12);
        // A surrogate pair adds two units at once, so a string may end one unit longer than n.
        while ((int)s.size() < n) {
            // About one in four characters lies above U+FFFF. The others stay within 1 to 0xD7FF,
            // which avoids the terminator and lone surrogates, since Python's decoder would refuse
            // those.
            unsigned c = rng() % 4 == 0 ? 0x10000 + rng() % 0xFFFFF : 1 + rng() % 0xD7FF;
            if (c >= 0x10000) {
                // Splits the code point into a surrogate pair. U+1D11E leaves 0xD11E; its upper
                // bits, 0x34, give D834 and its low ten bits, 0x11E, give DD1E.
                c -= 0x10000;
                s += (char16_t)(0xD800 + (c >> 10));
                s += (char16_t)(0xDC00 + (c & 0x3FF));
            } else {
                s += (char16_t)c;
            }
        }
        cases.push_back(s);
    }
    std::vector<std::string> hex;
    for (const std::u16string &s : cases)
        hex.push_back(testHexUtf16le(s));
    // The leading "=" keeps the line for the empty string from being blank.
    std::vector<std::string> expect =
        coretest::pythonPerLine(hex, "  print(\"=\" + b.decode(\"utf-16-le\").encode(\"utf-8\").hex())\n");
    ASSERT_EQ(expect.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const char *got = vyr_sprintf(nullptr, "%ws", cases[i].c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ("=" + testHex(got), expect[i]) << i;
    }
}

TEST(VyrPrintfTest, RingReturnsTheFirstBufferOnTheTenthCall)
{
    std::vector<char *> seen;
    for (int i = 0; i < VYR_RING_SIZE; i++)
        seen.push_back(vyr_sprintf(nullptr, "call %d", i));
    // A set drops duplicates, so the full size proves that no buffer was handed out twice in one
    // round.
    EXPECT_EQ(std::set<char *>(seen.begin(), seen.end()).size(), (size_t)VYR_RING_SIZE);
    EXPECT_STREQ(seen[1], "call 1"); /* still valid eight calls later */
    char *tenth = vyr_sprintf(nullptr, "call %d", 9);
    EXPECT_EQ(tenth, seen[0]);
    EXPECT_STREQ(seen[0], "call 9");
}

TEST(VyrPrintfTest, WarmRingTakesNoMemoryManagerBlock)
{
    // These calls go round the ring more than once with texts longer than those measured below, so
    // each buffer already has the room it needs.
    for (int i = 0; i < 20; i++)
        vyr_sprintf(nullptr, "%s/%s.%d %.17g", "directory", "file", i, 1.0 / 3);
    int64_t blocks0, bytes0, sys0, blocks1, bytes1, sys1;
    get_memory_usage(&blocks0, &bytes0, &sys0, nullptr);
    for (int i = 0; i < 1000; i++)
        vyr_sprintf(nullptr, "%s/%s.%d %.17g", "dir", "name", i, i * 0.5);
    get_memory_usage(&blocks1, &bytes1, &sys1, nullptr);
    EXPECT_EQ(blocks1, blocks0);
    EXPECT_EQ(bytes1, bytes0);
}

/* Each result is a whole byte array: its count is the text and terminator,
** and nothing is left behind it by a longer text the buffer held before,
** also where a piece makes the array grow. */
TEST(VyrPrintfTest, RingBuffersStayWellFormedArrays)
{
    std::mt19937 rng(27);
    // Mixing very short and very long pieces makes a short result follow a long one in the same
    // buffer.
    const size_t lengths[] = {0, 1, 5, 12, 150, 299, 300, 301, 600, 2000};
    for (int i = 0; i < 200; i++) {
        std::string a(lengths[rng() % 10], 'a'), b(lengths[rng() % 10], 'b');
        char *r = vyr_sprintf(nullptr, "%s/%s.%d", a.c_str(), b.c_str(), i);
        ASSERT_NE(r, nullptr);
        std::string want = a + "/" + b + "." + std::to_string(i);
        ASSERT_EQ(std::string(r), want) << i;
        // The count includes the terminator: with an empty a, five b's and i = 7 the text
        // "/bbbbb.7" has 8 bytes and the array 9.
        EXPECT_EQ(xar_count(&r), (int)want.size() + 1) << i;
        EXPECT_EQ(debug_xar_invalid(&r), 0) << i;
    }
}

TEST(VyrPrintfTest, DestinationsAndLongResults)
{
    char dst[64];
    EXPECT_EQ(vyr_sprintf(dst, "%d-%ws", 7, u"ß"), dst);
    EXPECT_STREQ(dst, "7-ß");
    /* A result far past the ring buffers' first size hint is whole. */
    std::string big(100000, 'q');
    const char *r = vyr_sprintf(nullptr, "<%s>", big.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), "<" + big + ">");
}

TEST(VyrPrintfTest, WideFormatBeyondTheLocalBuffer)
{
    std::string format(600, 'a');
    format += "%d|%ws";
    std::vector<wchar16> out(700);
    int n = vyr_swprintf(out.data(), format.c_str(), 42, u"ж");
    std::u16string expect(600, u'a');
    expect += u"42|ж";
    // The return value counts 16-bit units without the terminator: 600 + 4 = 604.
    EXPECT_EQ(n, (int)expect.size());
    EXPECT_EQ(std::u16string(out.data()), expect);
    // The ü is two bytes in the argument but one unit in the result, so the count is 8 and not 9.
    EXPECT_EQ(vyr_swprintf(out.data(), "%s and %d", "ü", -3), 8);
    EXPECT_EQ(std::u16string(out.data()), u"ü and -3");
}

int fatalReports = 0;
int countFatal(const char *name)
{
    // Other fatal reports are not counted, so the totals below belong to str_ret alone.
    if (strcmp(name, "str_ret") == 0)
        fatalReports++;
    return 0;
}

TEST(VyrPrintfTest, StrRetReportsOverTheLimitAndConvertsWhole)
{
    err_set_fatal_crash(1);
    err_fatal_callback_fn old = err_set_fatal_callback(countFatal);
    // The limit is in 16-bit units, not bytes: STR_LEN euro signs take three times as many UTF-8
    // bytes and still pass without a report.
    std::u16string at(STR_LEN, u'€'), over(STR_LEN + 1, u'€');
    fatalReports = 0;
    std::string expectAt;
    for (int i = 0; i < STR_LEN; i++)
        expectAt += "€";
    EXPECT_EQ(std::string(str_ret(at.c_str())), expectAt);
    EXPECT_EQ(fatalReports, 0);
    // One unit too many causes a report, but the text is not cut.
    EXPECT_EQ(std::string(str_ret(over.c_str())), expectAt + "€");
    EXPECT_EQ(fatalReports, 1);
    std::u16string huge(5000, u'x');
    EXPECT_EQ(strlen(str_ret(huge.c_str())), 5000u);
    EXPECT_EQ(fatalReports, 2);
    // Puts back the callback found at the start, so that later tests do not run with the counting
    // one.
    err_set_fatal_callback(old);
    err_set_fatal_crash(0);
}

struct ScanCase {
    const char *input;
    const char *format;
};

TEST(VyrPrintfTest, ScansAndConsumedCountMatchGlibc)
{
    const ScanCase cases[] = {
        {"12 34", "%d %d"}, {"  -7xyz", "%d%3s"}, {"abc 55", "%s %d"}, {"3.5e2 9", "%lf %d"},  {"ff 10", "%x %o"},
        {"", "%d"},         {"word", "%d"},       {"1,2", "%d,%d"},    {"überall 5", "%s %d"}, {"42 rest", "%d%*s"},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.format);
        char a[32] = "", b[32] = "";
        double d[2] = {0, 0};
        int i[2] = {0, 0};
        std::string fmt = c.format;
        /* The same pointers for both scanners, chosen by the conversions. */
        void *args[2];
        int k = 0;
        for (size_t p = 0; p < fmt.size() && k < 2; p++) {
            // A "%*" conversion stores nothing, so it gets no pointer.
            if (fmt[p] != '%' || fmt[p + 1] == '*')
                continue;
            // The first of these letters after the percent sign is the conversion itself: "%3s"
            // gives s and "%lf" gives f, with width and size letter passed over.
            char conv = fmt[fmt.find_first_of("dxosf", p)];
            args[k] = conv == 's' ? (void *)(k ? b : a) : conv == 'f' ? (void *)&d[k] : (void *)&i[k];
            k++;
        }
        // The added %n makes glibc report how much input it used. The count stays -1 when the scan
        // stops before reaching it.
        std::string withN = fmt + "%n";
        int glibcN = -1;
        int glibc = k == 2   ? sscanf(c.input, withN.c_str(), args[0], args[1], &glibcN)
                    : k == 1 ? sscanf(c.input, withN.c_str(), args[0], &glibcN)
                             : sscanf(c.input, withN.c_str(), &glibcN);
        // Both scanners write to the same variables, so glibc's values are saved and the variables
        // cleared. Otherwise a value our scanner failed to store would still look right.
        std::string ga = a, gb = b;
        double gd0 = d[0], gd1 = d[1];
        int gi0 = i[0], gi1 = i[1];
        a[0] = b[0] = 0;
        d[0] = d[1] = 0;
        i[0] = i[1] = 0;
        int consumed = -1;
        // The function under test takes a va_list, which only a variadic function can build, hence
        // this wrapper.
        auto scan = [&](const char *format, ...) {
            va_list ap;
            va_start(ap, format);
            int r = vyr_vsscanf_count(c.input, &consumed, format, ap);
            va_end(ap);
            return r;
        };
        int ours = k == 2 ? scan(c.format, args[0], args[1]) : scan(c.format, args[0]);
        EXPECT_EQ(ours, glibc);
        EXPECT_EQ(std::string(a), ga);
        EXPECT_EQ(std::string(b), gb);
        EXPECT_EQ(d[0], gd0);
        EXPECT_EQ(d[1], gd1);
        EXPECT_EQ(i[0], gi0);
        EXPECT_EQ(i[1], gi1);
        // For input such as "word" with "%d" glibc never reaches the %n and leaves no count to
        // compare.
        if (glibcN >= 0) {
            EXPECT_EQ(consumed, glibcN);
        }
    }
    int x = 0, y = 0;
    // "%*s" skips the Greek letter and is not counted, so the result is 2 and the sum 17 + 23.
    EXPECT_EQ(vyr_wsscanf(u"Ω 17 23", "%*s %d %d", &x, &y), 2);
    EXPECT_EQ(x + y, 40);
}

TEST(VyrPrintfTest, LineScansAndStreamWrites)
{
    VyrTestDir dir;
    std::string path = dir / "lines";
    FILE *f = fopen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vyr_fputs("5 six\n", f), 6);
    std::string longLine(700, '9');
    fputs((longLine + "\n").c_str(), f);
    // A stream opened for both needs a reposition between writing and reading; this also returns
    // to the first line.
    rewind(f);
    int n = 0;
    char word[16];
    EXPECT_EQ(vyr_fscanf(f, "%d %15s", &n, word), 2);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(word, "six");
    char part[600];
    EXPECT_EQ(vyr_fscanf(f, "%599s", part), 1);
    EXPECT_EQ(strlen(part), 511u) << "one line is at most 511 bytes";
    // Reads what is left of the long line, 700 - 511 = 189 digits, up to the end of the file, so
    // that the next scan has no input and gives -1.
    while (vyr_fscanf(f, "%599s", part) == 1) {
    }
    EXPECT_EQ(vyr_fscanf(f, "%d", &n), -1);
    fclose(f);
}

TEST(VyrPrintfTest, PrintGoesToTraceOutput)
{
    coretest::TraceCapture capture;
    // The count is in bytes: the ä takes two, which makes 7 for six characters.
    EXPECT_EQ(vyr_printf("%s=%d %ws\n", "x", 3, u"ä"), 7);
    EXPECT_EQ(vyr_fprintf(nullptr, "to %s\n", "stderr"), 10);
    // The line written with a null stream is absent, so that call does not go to trace output.
    EXPECT_EQ(capture.take(), "x=3 ä\n");
}

TEST(VyrPrintfTest, RingsOfFourThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; i++) {
                char *r = vyr_sprintf(nullptr, "%d:%d:%ws", t, i, u"ü");
                if (std::string(r) != std::to_string(t) + ":" + std::to_string(i) + ":ü")
                    bad[t]++;
            }
        });
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

int64_t liveBlocks()
{
    int64_t blocks = 0, bytes = 0, system = 0;
    get_memory_usage(&blocks, &bytes, &system, nullptr);
    return blocks;
}

void formatOnce(thrThread *) { vyr_sprintf(nullptr, "%d %ws", 1, u"x"); }

int ringBlocks[2];
pid_t ringThreads[2];
// Set before a job's thread starts and left alone until that thread has been waited for, so the
// job can read it as its index.
int job = 0;

/* Formats on a library thread: the blocks its ring adds, and the thread. */
void formatAndCount(thrThread *)
{
    // Taken before the thread's first format call, so the difference is what its ring costs.
    int64_t before = liveBlocks();
    formatOnce(nullptr);
    ringBlocks[job] = (int)(liveBlocks() - before);
    ringThreads[job] = gettid();
    // Formats once more from the same ring. A wrong text stores -1, which fails the final check
    // that counts are positive and equal.
    if (strcmp(vyr_sprintf(nullptr, "%s-%d", "job", job), job ? "job-1" : "job-0") != 0)
        ringBlocks[job] = -1;
}

/* A thread's ring goes when the thread ends, whoever started it; a parked
** library thread's next job makes a ring of its own rather than using the
** one its previous job released. */
TEST(VyrPrintfThreads, RingReleasedAtThreadEnd)
{
    formatOnce(nullptr); /* this thread's ring and the manager's own set-up */
    int64_t before = liveBlocks();
    // This thread is not made by the thread library, yet its ring must be released too.
    std::thread([] { formatOnce(nullptr); }).join();
    EXPECT_EQ(liveBlocks(), before);

    // In this style the child runs the test binary anew rather than going on from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            thrEnableThreading();
            formatOnce(nullptr);
            int64_t start = liveBlocks();
            for (job = 0; job < 2; job++) {
                // Before the second job, waits up to 500 times one millisecond for the first
                // thread to park. Without the wait the library might start another thread and the
                // reuse would go untested.
                for (int i = 0; i < 500 && job && thrParkedThreadCount() < 1; i++)
                    usleep(1000);
                thrCThread *t = thrCThread_New(0);
                thrCThread_SetFunc(t, formatAndCount);
                thrCThread_Start(t, THR_MODE_JOINABLE);
                // The wait must come before the delete and before job changes, since the running
                // thread still uses both.
                thrThread_Wait(t);
                thrCThread_Delete(t);
            }
            if (ringThreads[0] != ringThreads[1])
                _exit(2); /* the second job did not reuse the parked thread */
            bool ok = ringBlocks[0] > 0 && ringBlocks[1] == ringBlocks[0] && liveBlocks() == start;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
