// Message formatting, checks, classes, pseudo-translation and display.
#include "fileaccess/msgformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/msgfile.h"
#include "tests/support/vyrtestdir.h"

namespace {

using U16 = std::u16string;

// Three bytes for each unit is the most that UTF-8 needs, and one more holds the terminator. Null
// becomes "<null>", so a call that gives no text can be compared like any other.
std::string n(const wchar16 *s)
{
    if (!s)
        return "<null>";
    std::string b(vyr_wstrlen(s) * 3 + 1, '\0');
    vyr_wstr_to_str_buf(s, b.data(), (int)b.size());
    return b.c_str();
}

// Arguments are passed as pointers: numbers by address, strings and `%p` values as the pointer
// itself. `size` counts the terminator too, so the default leaves room for 199 units.
std::string fmt(const char16_t *tmpl, const void *a0 = nullptr, const void *a1 = nullptr, int size = 200)
{
    std::vector<wchar16> out(size);
    if (msg_fmt(out.data(), size, tmpl, a0, a1) != 0)
        return "<malformed>";
    return n(out.data());
}

// Gives the expected text from the C library for the same value. The result must fit in 127
// characters; the tests with wide fields use larger buffers of their own.
std::string glibc(const char *format, double v)
{
    char b[128];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string glibc(const char *format, int v)
{
    char b[128];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

TEST(MsgFmt, EdgeCases)
{
    int three = 3, neg = -42;
    double twoHalf = 2.5;
    // The digit after `%` picks the argument, so "%1d and %0d" prints the second one first. An `l`
    // after the width is accepted and changes nothing. In the last case `%%Q` vanishes and `%%0q`
    // becomes character 3 and the digit 0. That expected text is split in two literals because
    // `\x03` would otherwise take the 0 as a further hex digit.
    struct Case {
        const char16_t *tmpl;
        const void *a0, *a1;
        std::string want;
    } cases[] = {
        {u"%0d files", &three, nullptr, "3 files"},
        {u"%0(5.2)f", &twoHalf, nullptr, " 2.50"},
        {u"%1d and %0d", &three, &neg, "-42 and 3"},
        {u"100%% sure", nullptr, nullptr, "100% sure"},
        {u"ends with %", nullptr, nullptr, "<malformed>"},
        {u"%x", nullptr, nullptr, "<malformed>"},
        {u"%0x", &three, nullptr, "<malformed>"},
        {u"%0(5.2f", &twoHalf, nullptr, "<malformed>"},
        {u"%0s and %1w", "narrow", u"wide \u00e9", "narrow and wide \xC3\xA9"},
        {u"%0(-6)s|", "ab", nullptr, "ab    |"},
        {u"%0(5l)d", &three, nullptr, "    3"},
        {u"%%Qdelete?%%0q", nullptr, nullptr,
         "delete?\x03"
         "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmt(c.tmpl, c.a0, c.a1), c.want) << n(c.tmpl);
}

TEST(MsgFmt, NumbersMatchGlibc)
{
    const double values[] = {0.0, 2.5, -3.25, 123456.5, 123456.56789, 1e17, 0.00001234, 12345.678901, -0.75};
    for (double v : values) {
        EXPECT_EQ(fmt(u"%0(8.3)f", &v), glibc("%8.3f", v)) << v;
        EXPECT_EQ(fmt(u"%0(+.2)e", &v), glibc("%+.2e", v)) << v;
        EXPECT_EQ(fmt(u"%0g", &v), glibc("%g", v)) << v;
        // Without a width part, e is printed as `%4.4e`, whereas g stays plain.
        EXPECT_EQ(fmt(u"%0e", &v), glibc("%4.4e", v)) << v;
    }
    // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
    // It shows whether the sign is handled without negating the value.
    for (int v : {0, 7, -7, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(fmt(u"%0d", &v), glibc("%d", v));
        // A minus sign overrides the zero flag in C, so the field is filled with blanks on the
        // right.
        EXPECT_EQ(fmt(u"%0(-08)d|", &v), glibc("%-08d|", v));
        EXPECT_EQ(fmt(u"%0(+06)d", &v), glibc("%+06d", v));
    }
    // Default f keeps "%4.4f" unless the value is huge or tiny with a fraction.
    double whole = 123456.5, fractional = 123456.56789, huge = 2e16;
    EXPECT_EQ(fmt(u"%0f", &whole), glibc("%4.4f", whole));
    // Four decimals would cut 123456.56789 short, so it turns into 1.2346e+05, while 123456.5 is
    // complete as 123456.5000.
    EXPECT_EQ(fmt(u"%0f", &fractional), glibc("%4.4e", fractional));
    EXPECT_EQ(fmt(u"%0f", &huge), glibc("%4.4e", huge));
    void *p = &whole;
    char b[64];
    std::snprintf(b, sizeof b, "%p", p);
    // The pointer itself is the argument here; passing its address, as for numbers, would print
    // another value.
    EXPECT_EQ(fmt(u"%0p", p), b);
}

TEST(MsgFmt, CutsToTheGivenSize)
{
    // Five units leave room for four characters and the terminator. The next check has the cut
    // fall inside an argument, after two characters of template text.
    EXPECT_EQ(fmt(u"abcdefgh", nullptr, nullptr, 5), "abcd");
    EXPECT_EQ(fmt(u"ab%0s", "cdefgh", nullptr, 5), "abcd");
    std::vector<wchar16> out(2000);
    U16 longText(1500, u'x');
    ASSERT_EQ(msg_fmt(out.data(), 2000, u"%0w", longText.c_str()), 0);
    // The output has 2000 units, so the limit met here is the one on a single text argument.
    EXPECT_EQ(vyr_wstrlen(out.data()), 1039); // a text argument is cut to 1040 less one
}

// Templates come from message files: only the width grammar reaches the
// engine, and the compile check refuses exactly what the formatter refuses.
TEST(MsgFmt, HostileWidthPartsAreRefusedAndCheckedAlike)
{
    int three = 3;
    std::vector<U16> hostile;
    // Conversion letters, length letters and signs are tried alone and after a digit. The letter l
    // is absent because a width may be followed by it, as in "5l".
    for (char c : std::string("diouxXeEfFgGaAcCsSpnmhjzqtLwWZI*$%'")) {
        hostile.push_back(u"%0(" + U16(1, c) + u")d");
        hostile.push_back(u"%0(5" + U16(1, c) + u")d");
    }
    const char16_t *fixed[] = {u"%0(5$s)d",    u"%0(1$n)d",    u"%0(n)d",
                               u"%0(*)d",      u"%0(*.*)d",    u"%0(.*)f",
                               u"%0(5",        u"%0(",         u"%0(5.2",
                               u"%0(5l",       u"%0(ll)d",     u"%0(5.2.3)f",
                               u"%0(-5-)d",    u"%0(5 )d",     u"%0()d",
                               u"%0(  )d",     u"%0(5.)f",     u"%0(.)f",
                               u"%0(10000)d",  u"%0(.10000)f", u"%0(99999999999999999999)d",
                               u"%0(5\u0130)d"};
    for (const char16_t *t : fixed)
        hostile.push_back(t);
    // Very long digit runs must be refused without overflowing the number or copying the run into
    // a fixed buffer.
    hostile.push_back(u"%0(" + U16(100000, u'9') + u")d");
    hostile.push_back(u"%0(." + U16(100000, u'7') + u")s");
    hostile.push_back(u"%0(" + U16(100000, u'5'));
    for (const U16 &t : hostile) {
        std::vector<wchar16> out(64, u'#');
        EXPECT_EQ(msg_fmt(out.data(), (int)out.size(), t.c_str(), &three, &three), -1) << n(t.c_str());
        // The check sees the template as narrow text, the formatter as wide, and both have to
        // refuse it.
        EXPECT_GT(msg_check_format(n(t.c_str()).c_str(), 0), 0) << n(t.c_str());
    }
}

TEST(MsgFmt, WidthGrammarFormatsAsGlibc)
{
    const char *parts[] = {"5",    "-5", "05", "+5",  " 5",   "#5",    "-+ #05", "--5",    "5.2",       ".3",
                           "12.0", "0",  "5l", ".3l", "9999", ".9999", "+.12",   "-+08.3", "00007.0002"};
    const int ints[] = {0, 7, -7, 123456, 2147483647, -2147483647 - 1};
    const double doubles[] = {0.0, 2.5, -3.25, 1e-5, 123456.56789, 1e300};
    // Each part has to give the same result as the C library, so these cases fix what the refusals
    // above must leave working.
    for (const char *part : parts) {
        std::string glibcPart;
        for (const char *c = part; *c; ++c)
            if (*c != 'l')
                glibcPart += *c;
        U16 wpart(part, part + std::strlen(part));
        for (int v : ints) {
            // The longest result is 1e300 with 9999 decimals: 301 digits, the point and the
            // decimals make 10301 characters, well within 20000. Comparing through `c_str()`
            // ignores the rest of the string.
            std::string want(20000, '\0');
            std::snprintf(want.data(), want.size(), ("%" + glibcPart + "d|").c_str(), v);
            EXPECT_EQ(fmt((u"%0(" + wpart + u")d|").c_str(), &v, nullptr, 20000), want.c_str()) << part;
        }
        for (double v : doubles) {
            for (char conv : {'f', 'e', 'g'}) {
                std::string want(20000, '\0');
                std::snprintf(want.data(), want.size(), ("%" + glibcPart + conv).c_str(), v);
                U16 t = u"%0(" + wpart + u")" + U16(1, conv);
                EXPECT_EQ(fmt(t.c_str(), &v, nullptr, 20000), want.c_str()) << part << conv << " " << v;
            }
        }
        // C leaves the flags #, +, blank and 0 undefined or without effect for %s, so there is no
        // dependable result to compare with. The test looks for the characters anywhere, so parts
        // with a 0 in their digits, such as "12.0", are left out too.
        if (!std::strchr(part, '#') && !std::strchr(part, '+') && !std::strchr(part, ' ') && !std::strchr(part, '0')) {
            std::string want(20000, '\0');
            std::snprintf(want.data(), want.size(), ("%" + glibcPart + "s|").c_str(), "text");
            EXPECT_EQ(fmt((u"%0(" + wpart + u")s|").c_str(), "text", nullptr, 20000), want.c_str()) << part;
        }
        EXPECT_EQ(msg_check_format(("%0(" + std::string(part) + ")d").c_str(), 1), 0) << part;
    }
    // A wide field is cut to the output, not to an internal buffer.
    int seven = 7;
    std::string wide = fmt(u"%0(-9999)d|", &seven, nullptr, 3000);
    // Of 10000 characters, 2999 fit beside the terminator, starting with the left-aligned 7.
    EXPECT_EQ(wide.size(), 2999u);
    EXPECT_EQ(wide.substr(0, 3), "7  ");
    // Many repeated flags are still one field.
    EXPECT_EQ(fmt((u"%0(" + U16(5000, u'-') + u"4)d|").c_str(), &seven), "7   |");
}

TEST(MsgCheckFormat, CodesAndColumns)
{
    // Columns count from 1. In "value %1x here" the `%` is at 7 and the faulty x at 9. Code -1
    // marks a text without errors, and "%12d" passes or fails depending on `strict`.
    struct Case {
        const char *text;
        int strict, count, code, column;
    } cases[] = {
        {"50% off", 0, 1, 0, 3},
        {"value %1x here", 0, 1, 6, 9},
        {"%12d", 0, 0, -1, 0},
        {"%12d", 1, 1, 8, 3},
        {"%0(5.2)f and %1w", 1, 0, -1, 0},
        {"%0(.)f", 0, 1, 2, 5},
        {"%0( )d", 0, 1, 4, 3},
        {"%0(5.2f", 0, 1, 3, 7},
        {"%0 ", 0, 1, 5, 3},
        {"%z", 0, 1, 1, 2},
        {"x %Q", 0, 1, 7, 3},
        {"%Q%%0q ok 100%%", 0, 0, -1, 0},
        {"%0ws", 1, 1, 8, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(msg_check_format(c.text, c.strict), c.count) << c.text;
        int code = -1, column = 0;
        // Error details are fetched only where the check counted an error, so the -1 and 0 of the
        // other cases are never compared.
        if (c.count) {
            ASSERT_EQ(msg_format_error_get(0, &code, &column), 1) << c.text;
            EXPECT_EQ(code, c.code) << c.text;
            EXPECT_EQ(column, c.column) << c.text;
        }
    }
    EXPECT_STREQ(msg_format_error_text(0), "Use '%%' to display a '%'");
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "%z";
    EXPECT_EQ(msg_check_format(many.c_str(), 0), 60); // counted beyond the 50 kept
    // Index 55 lies among the errors counted but not kept, so it is answered with 0, and the null
    // pointers are accepted.
    EXPECT_EQ(msg_format_error_get(55, nullptr, nullptr), 0);
}

TEST(MsgClasses, Table)
{
    wchar16 label[4];
    // The result is the label's length without its terminator.
    EXPECT_EQ(msg_class_label('W', label), 2);
    EXPECT_EQ(n(label), "W:");
    msg_class_label('z', label);
    EXPECT_EQ(n(label), "U:");
    // No class (-1) has a row of its own, 0, but no name. An unknown letter has row -1, although
    // its label is still "U:".
    EXPECT_EQ(msg_class_row(-1), 0);
    EXPECT_EQ(msg_class_row('Q'), 8);
    EXPECT_EQ(msg_class_row('z'), -1);
    EXPECT_STREQ(msg_class_name('E'), "Error");
    EXPECT_EQ(msg_class_name(-1), nullptr);
    EXPECT_EQ(msg_class_from_name("Critical"), 'C');
    // A name has to match in full. The letter lookup fails with 0 and the row lookup with -1,
    // because 0 is a valid row.
    EXPECT_EQ(msg_class_from_name("Crit"), 0);
    EXPECT_EQ(msg_class_row_of_name("Prompt"), 1);
    EXPECT_EQ(msg_class_row_of_name("Pro"), -1);
}

TEST(MsgMarkers, StripReadWriteAndTabs)
{
    wchar16 text[32] = u"a\u00032b\u00030c", out[32];
    EXPECT_EQ(msg_has_marker(text), 1);
    msg_strip_markers(text, out);
    EXPECT_EQ(n(out), "abc");
    int digit = -1;
    const wchar16 *next = nullptr;
    EXPECT_EQ(msg_read_marker(text + 1, &digit, &next), 1);
    EXPECT_EQ(digit, 2);
    // The marker begins at index 1 and takes two units, so reading goes on at index 3, the b.
    EXPECT_EQ(next, text + 3);
    wchar16 tabs[16] = u"a\tb\uA1A1c\nrest";
    msg_tabs_to_blanks(tabs);
    EXPECT_EQ(n(tabs), "a b c");
    wchar16 split[32] = u"shown|||trail";
    // Cuts the text at the bars and returns the part behind them. This call has to come before the
    // next check, which looks at the shortened text.
    EXPECT_EQ(n(msg_split_trail(split)), "trail");
    EXPECT_EQ(n(split), "shown");
}

TEST(MsgTestTransform, BracketsTailAndAnswers)
{
    wchar16 out[300];
    // An answer word is put in capitals and gets no brackets; result 0 tells it from ordinary
    // text, which gives 1.
    EXPECT_EQ(msg_test_transform(out, u"yes", 300), 0);
    EXPECT_EQ(n(out), "YES");
    EXPECT_EQ(msg_test_transform(out, u"TBQ ANSWER NO", 300), 0);
    EXPECT_EQ(n(out), "NO");
    EXPECT_EQ(msg_test_transform(out, u"abcd", 300), 1);
    EXPECT_EQ(n(out), "[abcd]");
    U16 fifty(50, u'x');
    EXPECT_EQ(msg_test_transform(out, fifty.c_str(), 300), 1);
    const U16 tail = u"\u30BD\u2116\u5341\u7533\u52C9\u5F37\u906E\u7E2E\u7C9B";
    // The tail grows with the text: none for 4 characters, two for the 5 of "shown", nine for 50.
    EXPECT_EQ(U16(out), u"[" + fifty + tail + u"]");
    EXPECT_EQ(msg_test_transform(out, u"shown|||trail", 300), 1);
    // Brackets and tail enclose the shown part only, so the trail can still be split off
    // afterwards.
    EXPECT_EQ(U16(out), U16(u"[shown\u30BD\u2116]|||trail"));
    // "[abcd]" needs 7 units with its terminator. With 6 the text is copied as it is, but the
    // result is still 1.
    EXPECT_EQ(msg_test_transform(out, u"abcd", 6), 1); // no room for brackets
    EXPECT_EQ(n(out), "abcd");
}

struct Shown {
    std::string text;
    int cls, repeat;
};
std::vector<Shown> shown;
// A plain function, so what it receives goes to the global list. The text is copied at once, since
// the pointer may not stay valid after the call.
void capture(const wchar16 *text, int, int cls, int repeat) { shown.push_back({n(text), cls, repeat}); }

TEST(MsgDisplay, RepeatFlagAndClassesThroughTheHost)
{
    msg_system_reset();
    VyrTestDir dir;
    VyrTestDir::write(dir / "d.txt", "%CWDisk full\nDisk %0s is full|||detail\n\nPlain note\nNote %0d\n");
    VyrTestDir::write(dir / "d.ndx", dir / "d.txt");
    std::vector<wchar16> index(4096);
    vyr_str_to_wstr(index.data(), (dir / "d.ndx").c_str());
    ASSERT_EQ(VyrIDMsgInit(index.data(), 0), 0);
    shown.clear();
    msg_set_putwstr(capture);
    // Without this, the first display could count as a repeat of a template shown by an earlier
    // test.
    msg_forget_last_template();
    int seven = 7;
    EXPECT_EQ(msg_display_by_key("Disk full", "C"), 0);
    // The argument differs from the first call but the template is the same, and that makes it a
    // repeat.
    EXPECT_EQ(msg_display_by_key("Disk full", "D"), 0);
    EXPECT_EQ(msg_display_by_key("Plain note", &seven), 0);
    // Clearing does not make the template new again: the next display still arrives with repeat 1.
    msg_clear_last_template();
    EXPECT_EQ(msg_display_by_key("Plain note", &seven), 0);
    EXPECT_EQ(msg_display_by_key("No such key"), -1);
    // The unknown key returned -1 and did not reach the host, so four of the five calls are
    // recorded.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "Disk C is full");
    EXPECT_EQ(shown[0].cls, 'W');
    EXPECT_EQ(shown[0].repeat, 0);
    EXPECT_EQ(shown[1].repeat, 1);
    EXPECT_EQ(shown[2].text, "Note 7");
    EXPECT_EQ(shown[2].cls, -1);
    EXPECT_EQ(shown[2].repeat, 0);
    EXPECT_EQ(shown[3].repeat, 1);
    EXPECT_EQ(n(msg_last_text()), "Note 7");
    msg_disable();
    // A disabled display reports success, but the host is not called and the count stays at four.
    EXPECT_EQ(msg_display_by_key("Plain note", &seven), 0);
    EXPECT_EQ(shown.size(), 4u);
    msg_enable();
    // Formatting into a caller's buffer: by key, a missing key formats itself.
    wchar16 out[64];
    EXPECT_EQ(n(msg_format_key(out, 64, u"Disk full", "E")), "Disk E is full");
    // Here the part behind the bars stays in the result, while `msg_format_key` above cuts it off.
    EXPECT_EQ(n(msg_format(1, 0, out, 64, u"Disk full", "E")), "Disk E is full|||detail");
    EXPECT_EQ(n(msg_format_key(out, 64, u"Unknown %0d", &seven)), "Unknown 7");
    EXPECT_EQ(msg_format_id(out, 64, 5 << 20), nullptr);
    // The host function and the loaded messages hold for the whole process, and no fixture puts
    // them back here.
    msg_set_putwstr(nullptr);
    msg_system_reset();
}

} // namespace
