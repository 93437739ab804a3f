// The wide printf family: the 16-bit twin of the bounded engine, the
// wide-format stream functions and the format conversion.
#include "basictk/rtlcore/srcwrappers/qmowprintf.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platutf.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"
#include "tests/support/vyrtestdir.h"

#pragma GCC diagnostic ignored "-Wformat"

namespace {

// Formats into a fixed buffer and checks that the returned count equals the length up to the NUL,
// so the callers test the return value along with the text. A result has to fit in 2047 units and
// hold no NUL of its own.
std::u16string wfmt(const char16_t *format, ...)
{
    char16_t buf[2048];
    va_list ap;
    va_start(ap, format);
    int n = qmo_vswprintf(buf, 2048, format, ap);
    va_end(ap);
    std::u16string s(buf);
    EXPECT_EQ(n, (int)s.size());
    return s;
}

std::u16string u16(const std::string &s)
{
    std::u16string out;
    EXPECT_TRUE(platUtf8ToUtf16(s.data(), s.size(), out));
    return out;
}

} // namespace

class WidePrintf : public RtlCoreEachSuite {};

TEST_F(WidePrintf, NarrowArgumentsInAWideFormat)
{
    EXPECT_EQ(wfmt(u"%s", "abc"), u"abc");
    EXPECT_EQ(wfmt(u"%S|%ls|%ws", u"wide é", u"x", u"y"), u"wide é|x|y");
    EXPECT_EQ(wfmt(u"%.2s|", "abc"), u"ab|");
    // One bad byte drops the whole argument: the valid a before \xff is not printed either. The
    // second argument is a lead byte without its trail byte.
    EXPECT_EQ(wfmt(u"%.2s|%s|", "a\xff", "\xc3"), u"||") << "invalid multibyte text prints nothing";
    // 0x142 keeps its low byte 0x42, which is B.
    EXPECT_EQ(wfmt(u"%c%C%c", 'A', u'é', 0x142), u"AéB") << "%c takes the low byte";
    EXPECT_EQ(wfmt(u"%s", "Grüße 日本 😀"), u"Grüße 日本 😀");
    // The emoji is a surrogate pair, so a precision of 1 has no room for it and half a pair is not
    // written. A precision of 2 takes it whole and leaves out the x.
    EXPECT_EQ(wfmt(u"%.1s|%.2s|%.3S|", "😀x", "😀x", u"日本語x"), u"|😀|日本語|") << "precision counts wide units";
    EXPECT_EQ(wfmt(u"%6s|%-4S|", "日本", u"é"), u"    日本|é   |");
    EXPECT_EQ(wfmt(u"%s|%S", (char *)nullptr, (char16_t *)nullptr), u"(null)|(null)");
    // Under %pf both the backslash and the bar come out as slashes; under %pd the path stays as it
    // is.
    EXPECT_EQ(wfmt(u"%pf|%pd", "a\\b|c", "d/e"), u"a/b/c|d/e");
    std::string longText(3000, 'x');
    longText += "ü";
    EXPECT_EQ(wfmt(u"%.1000s", longText.c_str()), std::u16string(1000, u'x'));
    char16_t big[4000];
    // The ü is two bytes but one wide unit, hence 3000 + 1. The text is too long for the buffer in
    // wfmt, so it gets one of its own.
    EXPECT_EQ(qmo_swprintf(big, u"%s", longText.c_str()), 3001);
    EXPECT_EQ(std::u16string(big), std::u16string(3000, u'x') + u"ü");
}

TEST_F(WidePrintf, BoundsInWideUnits)
{
    char16_t buf[8];
    std::fill(buf, buf + 8, u'Z');
    // A size of 3 holds two units and the NUL, while the result is the full length of 1234.
    EXPECT_EQ(qmo_snwprintf(buf, 3, u"%d", 1234), 4);
    EXPECT_EQ(std::u16string(buf), u"12");
    std::fill(buf, buf + 8, u'Z');
    EXPECT_EQ(qmo_snwprintf(buf, 0, u"%s", "abc"), 3);
    EXPECT_EQ(buf[0], u'Z');
    EXPECT_EQ(qmo_swprintf(buf, 5u, u"%s-%d", "ab", 99), 5);
    EXPECT_EQ(std::u16string(buf), u"ab-9");
    // With no buffer the call only measures: 0.10000000000000001 is 19 units long.
    EXPECT_EQ(qmo_snwprintf(nullptr, 0, u"%.17g", 0.1), 19);
}

/* The wide engine is the narrow engine on other units: same output for the
** same format and arguments. */
TEST_F(WidePrintf, TwinOfTheNarrowEngine)
{
    std::mt19937_64 rng(99);
    // The position in this table picks the argument list in the switch below (i % 9), so a new or
    // moved format needs its case and the modulus changed with it.
    const char *formats[] = {"%d|%5.3x|%-#8o|%+i", "%e|%.3E|%#g|%G", "%10.4f|%-12.1e|%08.2f",
                             "%2$s %1$d %3$*4$c|", "%%|%c|%5s|%.2s", "%lld|%hhu|%zx|%#llX",
                             "%.17g|%.0f|%g|%f",   "abc%",           "%d-%q"};
    for (int i = 0; i < 2000; i++) {
        const char *f = formats[i % 9];
        std::u16string wf = u16(f);
        char narrow[512];
        char16_t wide[512];
        int a, b;
        int64_t iv = (int64_t)rng();
        double dv;
        // Random bits read as a double also give infinities, subnormals and huge values. Near
        // 1e308, %.0f and %f need over 300 digits each, so the line outgrows 512 and the truncated
        // texts are compared too.
        uint64_t bits = rng();
        memcpy(&dv, &bits, sizeof dv);
        if (std::isnan(dv))
            dv = 1.0 / 3;
        switch (i % 9) {
        case 0:
        case 7:
        case 8:
            a = qmo_snprintf(narrow, 512, f, (int)iv, (int)(iv >> 8), (int)(iv >> 16), (int)(iv >> 24));
            b = qmo_snwprintf(wide, 512, wf.c_str(), (int)iv, (int)(iv >> 8), (int)(iv >> 16), (int)(iv >> 24));
            break;
        case 1:
        case 2:
        case 6:
            a = qmo_snprintf(narrow, 512, f, dv, dv * 3, dv / 7, dv);
            b = qmo_snwprintf(wide, 512, wf.c_str(), dv, dv * 3, dv / 7, dv);
            break;
        // The arguments are numbered: %3$*4$c prints argument 3, the q, in a width taken from
        // argument 4, which is 5.
        case 3:
            a = qmo_snprintf(narrow, 512, f, (int)iv, "str", 'q', 5);
            b = qmo_snwprintf(wide, 512, wf.c_str(), (int)iv, "str", 'q', 5);
            break;
        case 4:
            a = qmo_snprintf(narrow, 512, f, 'z', "ab", "xyz");
            b = qmo_snwprintf(wide, 512, wf.c_str(), 'z', "ab", "xyz");
            break;
        default:
            a = qmo_snprintf(narrow, 512, f, (long long)iv, (int)iv, (size_t)iv, (long long)iv);
            b = qmo_snwprintf(wide, 512, wf.c_str(), (long long)iv, (int)iv, (size_t)iv, (long long)iv);
            break;
        }
        ASSERT_EQ(a, b) << f;
        ASSERT_EQ(u16(narrow), std::u16string(wide)) << f;
    }
}

TEST_F(WidePrintf, OverlapWithTheWideBuffer)
{
    // Static, because the hook is a lambda without captures and can only reach the text this way.
    static std::string seen;
    qmoSetAbortHook([](const char *m, const char *, int) {
        seen = m;
        return 0;
    });
    char16_t buf[16] = u"ab";
    // The argument starts where the output starts, so each unit is written over itself and the
    // hook stays silent.
    EXPECT_EQ(qmo_swprintf(buf, u"%S.x", buf), 4);
    EXPECT_EQ(std::u16string(buf), u"ab.x");
    EXPECT_EQ(seen, "");
    // Here the dash overwrites buf[0] before %S reads it, so the old text is lost. The hook gets
    // the message, and as it returns 0 the call still finishes, with two dashes.
    EXPECT_EQ(qmo_swprintf(buf, u"-%S", buf), 2);
    EXPECT_EQ(std::u16string(buf), u"--");
    EXPECT_EQ(seen, "qmo_vswprintf: I/O buffers overlapping is not allowed");
    qmoSetAbortHook(nullptr);
}

TEST_F(WidePrintf, StrictModeNamesTheWideEngine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set in the child process only. The matcher reads stderr, so stdout is
    // flushed and then pointed there. If the call returned, exit(0) would fail the expected code
    // 1.
    EXPECT_EXIT(
        {
            setenv("QMO_USE_STRICT_PRINTF", "1", 1);
            fflush(stdout);
            dup2(2, 1);
            char16_t buf[8];
            qmo_snwprintf(buf, 8, u"%hs", "x");
            exit(0);
        },
        ::testing::ExitedWithCode(1), "qmo_vswprintf: invalid modifier and specifier combination");
}

TEST_F(WidePrintf, StreamFunctionsWriteMultibyte)
{
    ::testing::internal::CaptureStdout();
    // The count is in bytes written: 7 + 1 + 6 + 1 + 2 + 1 + 1 + 1 = 20.
    EXPECT_EQ(qmo_wprintf(u"%s|%S|%C|%d\n", "Grüße", u"日本", u'é', 5), 20);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Grüße|日本|é|5\n");

    VyrTestDir dir;
    const std::string path = dir / "out";
    FILE *f = qmo_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmo_fwprintf(f, u"first %s;", "één"), 12);
    EXPECT_EQ(qmo_fwprintf(f, u"%.2f %S", 2.5, u"two"), 8) << "the second format is converted afresh";
    std::u16string longFormat(400, u'ö');
    longFormat += u"%d";
    EXPECT_EQ(qmo_fwprintf(f, longFormat.c_str(), 7), 801);
    EXPECT_EQ(qmo_fwprintf(f, u"bad\xD800%d", 1), 0) << "a format that does not convert prints nothing";
    // Closing flushes the stream, so the file has to be closed before it is read back.
    qmo_fclose(f);
    std::string want = "first één;2.50 two";
    for (int i = 0; i < 400; i++)
        want += "ö";
    want += "7";
    EXPECT_EQ(VyrTestDir::read(path), want);
}

TEST_F(WidePrintf, FormatConversionBelongsToTheCallingThread)
{
    // The yields between conversion and comparison give the other thread time to convert its own
    // format. With a shared buffer the text would change under this pointer. The flags are read
    // only after the joins.
    auto worker = [](const char16_t *format, const char *want, bool *ok) {
        for (int i = 0; i < 2000; i++) {
            const char *narrow = qmoFmtWideToNarrow(format);
            for (int spin = 0; spin < 10; spin++)
                std::this_thread::yield();
            if (strcmp(narrow, want) != 0) {
                *ok = false;
                return;
            }
        }
        *ok = true;
    };
    bool ok1 = false, ok2 = false;
    std::thread a(worker, u"first %d é", "first %d é", &ok1);
    std::thread b(worker, u"%s second format, longer than the first one", "%s second format, longer than the first one",
                  &ok2);
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
    const char *p1 = qmoFmtWideToNarrow(u"short");
    EXPECT_STREQ(p1, "short");
    // The second call overwrites what p1 points to, so a converted format is good only until the
    // thread's next conversion.
    EXPECT_EQ(qmoFmtWideToNarrow(u"again"), p1) << "one buffer per thread, reused";
    EXPECT_STREQ(qmoFmtWideToNarrow(u"x\xDC00"), "");
}
