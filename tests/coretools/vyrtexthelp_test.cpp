// The core's text, file and URL helpers: percent-encoding and decoding
// against Python's urllib.parse, file URLs, the one-value formatter, string
// tests, whole-file reads and writes, copies and name order, time stamps and
// the browser version rule.
#include "coretools/vyrtexthelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/vyrdate.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaregval.h"
#include "tests/coretools/coretools_reg_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Widens byte by byte, which is right for ASCII alone; the paths and expected texts passed to it
// must stay within that range.
std::u16string wide(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Hex keeps blanks, line feeds and bytes above 0x7F out of the line format: "a b" becomes
// "612062". An empty text becomes "-", since Python's split() would otherwise find two fields
// where the script unpacks three.
std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

/* Owns a getmem block. */
template <class T> struct Block {
    // The block is released once, by the destructor. A Block must not be copied, as both copies
    // would release the same memory.
    T *p;
    ~Block() { rlsmem(p); }
};

/* Python's quote with the classes' punctuation as safe; the characters
** Python never quotes ("_.-~") are quoted where the mask's classes do not
** hold them. Decoding is unquote_to_bytes. Lines "e mask hex" / "d 0 hex". */
const char kUrlReference[] = R"(
import sys
from urllib.parse import quote, unquote_to_bytes
classes = {1: '*-.@_', 2: '*-.@_+', 4: '*-.@_+/', 8: '*-@_', 16: ''}
for line in open(sys.argv[1]):
    kind, mask, data = line.split()
    b = b'' if data == '-' else bytes.fromhex(data)
    if kind == 'e':
        safe = ''.join(sorted(set(c for m, v in classes.items() if int(mask) & m for c in v)))
        q = quote(b, safe=safe)
        print(''.join('%%%02X' % ord(c) if c in '_.-~' and c not in safe else c for c in q))
    else:
        print(unquote_to_bytes(b).hex() or '-')
)";

} // namespace

// The inputs are built first and sent to Python in one run. The checks then walk texts, masks and
// encoded strings in the same order, with k as the shared position in the answers.
TEST(TextHelpUrl, EncodeAndDecodeAgreeWithPython)
{
    std::vector<std::string> texts = {"", "plain", "a b", "x/y+z.w", "~tilde", "100%", "é日本😀", "\t\x01\x7f"};
    std::string printable;
    for (int c = 0x20; c < 0x7F; c++)
        printable += (char)c;
    texts.push_back(printable);
    // Random bytes run from 1 to 255. Zero is left out because it would end the C string, and the
    // bytes need not form valid UTF-8, since the encoder works on single bytes.
    std::mt19937 rng(7);
    for (int i = 0; i < 40; i++) {
        std::string s;
        for (int n = (int)(rng() % 24); n > 0; n--)
            s += (char)(1 + rng() % 255);
        texts.push_back(s);
    }
    // Most of these contain broken escapes, which must stay in the text as they are: "%zz" comes
    // back unchanged. A '+' is not turned into a blank either, which matches unquote_to_bytes.
    std::vector<std::string> encoded = {"%41%42", "abc%", "%4",       "%zz", "%4g", "a%2Fb",
                                        "%e9%E9", "%%41", "%C3%A9+x", "%",   "%%",  "%F"};
    const std::string alphabet = "%0aF9gZ/+.";
    // Twelve fixed strings are filled up to 80. The alphabet mixes hex digits with 'g' and 'Z', so
    // valid and broken escapes both occur.
    while (encoded.size() < 80) {
        std::string s;
        for (int n = (int)(rng() % 12); n > 0; n--)
            s += alphabet[rng() % alphabet.size()];
        /* An escaped NUL ends the text in place: nothing to compare. */
        if (s.find("%00") == std::string::npos)
            encoded.push_back(s);
    }
    // Each class alone and then some unions. A character stays unquoted when any class in the mask
    // holds it, which is how the script builds its safe set.
    const int masks[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x03, 0x09, 0x1F};
    std::vector<std::string> inputs;
    for (const std::string &t : texts)
        for (int m : masks)
            inputs.push_back("e " + std::to_string(m) + " " + hexOf(t));
    for (const std::string &e : encoded)
        inputs.push_back("d 0 " + hexOf(e));
    std::vector<std::string> expected = testPythonLines(kUrlReference, inputs);
    // An ASSERT, because a missing answer would shift every later comparison or read past the end.
    ASSERT_EQ(expected.size(), inputs.size());

    size_t k = 0;
    for (const std::string &t : texts)
        for (int m : masks) {
            Block<char> got{ct_url_encode(t.c_str(), m)};
            ASSERT_NE(got.p, nullptr);
            EXPECT_EQ(got.p, expected[k]) << "mask " << m << " text " << hexOf(t);
            /* Decoding what was encoded gives the text back. */
            EXPECT_EQ(ct_url_decode(got.p), got.p);
            // The check above compares two pointers, which shows that decoding happens in place
            // and returns its argument. This one compares the text itself.
            EXPECT_EQ(std::string(got.p), t);
            k++;
        }
    for (const std::string &e : encoded) {
        // Decoding overwrites its argument, and the original string is still needed for the
        // failure message.
        std::string copy = e;
        ct_url_decode(copy.data());
        EXPECT_EQ(hexOf(copy.c_str()), expected[k]) << e;
        k++;
    }
    EXPECT_EQ(ct_url_encode(nullptr, 1), nullptr);
    EXPECT_EQ(ct_url_decode(nullptr), nullptr);
}

TEST(TextHelpUrl, ClassesOfTheEncoder)
{
    // Mask 0x10 keeps letters and digits alone, while mask 0 quotes even those, so "x" becomes
    // "%78". The blank and '~' are in no class and are quoted even with all five bits set.
    struct Case {
        const char *text;
        int mask;
        const char *encoded;
    } cases[] = {
        {" ", 0x1F, "%20"},     {"a/b", 0x04, "a/b"},   {"a/b", 0x03, "a%2Fb"},    {"a+b", 0x02, "a+b"},
        {"a+b", 0x01, "a%2Bb"}, {"a.b", 0x08, "a%2Eb"}, {"*-@_", 0x08, "*-@_"},    {"*-@_", 0x10, "%2A%2D%40%5F"},
        {"Az09", 0x10, "Az09"}, {"~", 0x1F, "%7E"},     {"\xC3\xA9", 1, "%C3%A9"}, {"x", 0, "%78"},
    };
    for (const Case &c : cases) {
        Block<char> got{ct_url_encode(c.text, c.mask)};
        EXPECT_STREQ(got.p, c.encoded) << c.text << " " << c.mask;
    }
}

TEST(TextHelpUrl, WideUnitsAboveAByteTakeTheUForm)
{
    // 0xE9 fits a byte and becomes "%E9", not the two UTF-8 escapes the narrow encoder gives.
    // Larger units take "%u" and four digits, and a surrogate pair is written as two separate
    // units.
    const char16_t units[] = {u'a', u' ', 0xE9, 0x263A, u'/', 0xD83D, 0xDE00, 0};
    Block<char> all{ct_url_encode_wide(units, 7, 0x04)};
    EXPECT_STREQ(all.p, "a%20%E9%u263A/%uD83D%uDE00");
    /* The count, not a terminator, ends the units. */
    Block<char> two{ct_url_encode_wide(units, 2, 0x01)};
    EXPECT_STREQ(two.p, "a%20");
    // A count of 0 is valid and gives an empty block that has to be released; a null pointer or a
    // negative count gives null.
    Block<char> none{ct_url_encode_wide(units, 0, 0x01)};
    EXPECT_STREQ(none.p, "");
    EXPECT_EQ(ct_url_encode_wide(nullptr, 1, 1), nullptr);
    EXPECT_EQ(ct_url_encode_wide(units, -1, 1), nullptr);
}

TEST(TextHelpUrl, WideDecodeWritesBackOnlyAShorterText)
{
    // The escapes C3 A9 are joined as UTF-8 into one unit, while the broken "%zz" stays. The text
    // shrinks from 16 units to 9 in place, so the results are read through c_str(), which stops at
    // the new terminator.
    std::u16string text = u"caf%C3%A9 %41%zz";
    ct_url_decode_wide(text.data());
    EXPECT_EQ(std::u16string(text.c_str()), u"café A%zz");
    std::u16string plain = u"é-nothing";
    ct_url_decode_wide(plain.data());
    EXPECT_EQ(std::u16string(plain.c_str()), u"é-nothing");
    EXPECT_EQ(ct_url_decode_wide(nullptr), nullptr);
}

TEST(TextHelpUrl, FileUrls)
{
    struct Case {
        const char *path;
        const char *url;
    } cases[] = {
        {"C%3A\\dir\\a.txt", "file:///C:/dir/a.txt"},
        {"c:\\x", "file:///c:/x"},
        {"/tmp/a b", "file:///tmp/a b"},
        {"rel/x", "file:///rel/x"},
        {"9%3A\\x", "file:///9%3A/x"},
        {"\\\\host\\share", "file:////host/share"},
        {"", "file:///"},
    };
    for (const Case &c : cases) {
        char buffer[64];
        EXPECT_STREQ(ct_file_url(c.path, buffer, sizeof buffer), c.url) << c.path;
        char16_t wbuffer[64];
        const char16_t *w = ct_file_url_wide(wide(c.path).c_str(), wbuffer, 64);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::u16string(w), wide(c.url)) << c.path;
    }
    /* The path and eight characters must fit with the terminator. */
    char small[13];
    // "abcd" needs 4 + 8 + 1 = 13, so a size of 12 is refused. The result is then null and the
    // buffer is emptied, not left with a partial URL.
    EXPECT_EQ(ct_file_url("abcd", small, 12), nullptr);
    EXPECT_STREQ(small, "");
    EXPECT_STREQ(ct_file_url("abcd", small, 13), "file:///abcd");
    EXPECT_EQ(ct_file_url(nullptr, small, 13), nullptr);
}

TEST(TextHelpFormat, OneValueOfOneConversion)
{
    // The value arrives as text and is converted to the type the format asks for; "abc" read as a
    // number gives 0. A format must hold exactly one accepted conversion, with "%%" not counted,
    // or the result is empty. Refusing "%*d" and "%n" matters, since the first expects another
    // argument and the second writes through a pointer.
    struct Case {
        const char *format, *value, *result;
    } cases[] = {
        {"%d%%", "42", "42%"},      {"%d %d", "1", ""},
        {"%x", "255", ""},          {"val=%5.2f", "3.14159", "val= 3.14"},
        {"%s!", "abc", "abc!"},     {"%-4u|", "12", "12  |"},
        {"%ld", "-7", "-7"},        {"%lld", "-8", "-8"},
        {"%lf", "2.5", "2.500000"}, {"%i", "abc", "0"},
        {"%%%s", "x", "%x"},        {"no conversion", "1", ""},
        {"100%", "1", ""},          {"%*d", "5", ""},
        {"%hd", "5", ""},           {"%n", "5", ""},
        {"%ls", "5", ""},           {"%s", nullptr, ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(ct_format_one_value(c.format, c.value), c.result) << c.format;
    /* Longer results are cut to the shared buffer. */
    std::string longText(400, 'x');
    // The 400 characters are cut to one below CT_FORMAT_BUFFER, which leaves room for the
    // terminator. As the buffer is shared, a result has to be used before the next call.
    EXPECT_EQ(strlen(ct_format_one_value("%s", longText.c_str())), (size_t)CT_FORMAT_BUFFER - 1);
    EXPECT_STREQ(ct_format_one_value(nullptr, "1"), "");
}

TEST(TextHelpStrings, TestsAndEdits)
{
    EXPECT_EQ(ct_str_starts_with("model.prt", "model"), 1);
    EXPECT_EQ(ct_str_starts_with("mo", "model"), 0);
    // An empty prefix matches any text, but a null text matches nothing, not even an empty prefix.
    EXPECT_EQ(ct_str_starts_with("x", ""), 1);
    EXPECT_EQ(ct_str_starts_with(nullptr, ""), 0);
    EXPECT_EQ(ct_str_ends_with("model.prt", ".prt"), 1);
    EXPECT_EQ(ct_str_ends_with("model.prt", ".PRT"), 0);
    EXPECT_EQ(ct_str_ends_with("rt", ".prt"), 0);
    EXPECT_EQ(ct_str_ends_with("x", nullptr), 0);
    EXPECT_EQ(ct_wstr_starts_with(u"Über", u"Üb"), 1);
    EXPECT_EQ(ct_wstr_starts_with(u"Über", u"üb"), 0);
    // Case folding reaches beyond ASCII: U-umlaut and u-umlaut count as the same letter here,
    // unlike in the exact test above.
    EXPECT_EQ(ct_wstr_starts_with_nocase(u"Über", u"üB"), 1);
    EXPECT_EQ(ct_wstr_starts_with_nocase(u"Ü", u"üb"), 0);
    EXPECT_EQ(ct_wstr_ends_with(u"a.prt", u".prt"), 1);
    EXPECT_EQ(ct_wstr_ends_with(u"t", u".prt"), 0);
    EXPECT_EQ(ct_wstr_ends_with(nullptr, u""), 0);

    const char16_t *text = u"abcabc";
    // The result points into the searched text itself. An empty search text finds nothing, where
    // strstr would return the start.
    EXPECT_EQ(ct_wstr_find(text, u"ca"), text + 2);
    EXPECT_EQ(ct_wstr_find(text, u"x"), nullptr);
    EXPECT_EQ(ct_wstr_find(text, u""), nullptr);
    EXPECT_EQ(ct_wstr_find(nullptr, u"a"), nullptr);

    char narrow[] = "a\\b\\c";
    EXPECT_STREQ(ct_str_replace_char(narrow, '\\', '/'), "a/b/c");
    std::u16string w = u"a|b|c";
    EXPECT_EQ(std::u16string(ct_wstr_replace_char(w.data(), u'|', u'é')), u"aébéc");
    EXPECT_EQ(ct_str_replace_char(nullptr, 'a', 'b'), nullptr);

    EXPECT_EQ(ct_wstr_is_blank(u" \t\n"), 1);
    EXPECT_EQ(ct_wstr_is_blank(u""), 1);
    // Null counts as blank, and further down as ASCII, so neither answer proves that there is a
    // text to read.
    EXPECT_EQ(ct_wstr_is_blank(nullptr), 1);
    EXPECT_EQ(ct_wstr_is_blank(u" x "), 0);
    EXPECT_EQ(ct_wstr_is_ascii(u"plain ~"), 1);
    EXPECT_EQ(ct_wstr_is_ascii(nullptr), 1);
    EXPECT_EQ(ct_wstr_is_ascii(u"café"), 0);

    EXPECT_EQ(ct_hex_digit(0), '0');
    EXPECT_EQ(ct_hex_digit(9), '9');
    EXPECT_EQ(ct_hex_digit(10), 'A');
    EXPECT_EQ(ct_hex_digit(15), 'F');
    // Values outside 0 to 15 give a NUL character, which would end any text it is written into.
    EXPECT_EQ(ct_hex_digit(16), '\0');
    EXPECT_EQ(ct_hex_digit(-1), '\0');
    EXPECT_EQ(ct_hex_value('7'), 7);
    EXPECT_EQ(ct_hex_value('C'), 12);
    EXPECT_EQ(ct_hex_value('c'), 12);
    // ct_hex_value does not reject other letters: 'z' gives 122 - 87 = 35, by the same rule that
    // makes 'c' 12. A caller must know that it has a hex digit.
    EXPECT_EQ(ct_hex_value('z'), 'z' - 87);
}

TEST(TextHelpStrings, BoundedCopiesStayInTheirBuffers)
{
    // The limit of this append counts characters without the terminator, so limit 7 needs an array
    // of 8. The fixed copies below take the full size of their buffer instead.
    char text[8] = "abc";
    /* Limit 7: four more characters fit, then the terminator. */
    EXPECT_STREQ(ct_str_append_bounded(text, "defghij", 7), "abcdefg");
    EXPECT_STREQ(ct_str_append_bounded(text, "x", 7), "abcdefg");
    char shortText[8] = "ab";
    EXPECT_STREQ(ct_str_append_bounded(shortText, "cd", 7), "abcd");

    char narrow[6];
    // Filled with 'Z' so that a missing terminator would show up in the comparison.
    memset(narrow, 'Z', sizeof narrow);
    EXPECT_STREQ(ct_wstr_to_str_fixed(narrow, u"abcdefgh", 6), "abcde");
    /* "é" is two bytes: never cut in half. */
    EXPECT_STREQ(ct_wstr_to_str_fixed(narrow, u"abcdé", 6), "abcd");
    // The two bytes fit on their own. In the case above they would follow four others and, with
    // the terminator, need seven places out of six, so the whole character is dropped.
    EXPECT_STREQ(ct_wstr_to_str_fixed(narrow, u"é", 6), "\xC3\xA9");
    EXPECT_STREQ(ct_wstr_to_str_fixed(narrow, nullptr, 6), "");

    // Room for three units and a terminator. The e-acute counts as one unit although it is two
    // bytes in the source.
    char16_t units[4];
    ct_str_to_wstr_fixed(units, "h\xC3\xA9llo", 4);
    EXPECT_EQ(std::u16string(units), u"hél");
    ct_str_to_wstr_fixed(units, "ok", 4);
    EXPECT_EQ(std::u16string(units), u"ok");
}

TEST(TextHelpStrings, ListsOwnTheirCopies)
{
    char **list = nullptr;
    // EXPECT_EQ takes list by reference, so it is compared after the call has set it: the function
    // returns the list it has just created.
    EXPECT_EQ(ct_str_list_add(&list, 2, "one"), list);
    std::string second = "two";
    ct_str_list_add(&list, 2, second.c_str());
    ct_str_list_add(&list, 2, "three");
    // Changes the source after adding it; the entry must still read "two", because the list keeps
    // its own copy.
    second[0] = 'X';
    ASSERT_EQ(xar_count(&list), 3);
    EXPECT_STREQ(list[1], "two");
    EXPECT_STREQ(list[2], "three");
    EXPECT_EQ(ct_str_list_add(&list, 2, nullptr), nullptr);
    EXPECT_EQ(ct_str_list_add(nullptr, 2, "x"), nullptr);
    xar_free_ptrs(&list);

    char16_t **wlist = nullptr;
    ct_wstr_list_add(&wlist, 0, u"é");
    ct_wstr_list_add(&wlist, 0, u"ß");
    ASSERT_EQ(xar_count(&wlist), 2);
    EXPECT_EQ(std::u16string(wlist[1]), u"ß");
    xar_free_ptrs(&wlist);
}

TEST(TextHelpBits, FlagsAndReleases)
{
    uint32_t word = 0x0F;
    // The return value is the word before the change. A last argument of 1 sets the bits, 0x0F to
    // 0x3F, and 0 clears them, 0x3F to 0x3C.
    EXPECT_EQ(ct_flags_change(&word, 0x30, 1), 0x0Fu);
    EXPECT_EQ(word, 0x3Fu);
    EXPECT_EQ(ct_flags_change(&word, 0x03, 0), 0x3Fu);
    EXPECT_EQ(word, 0x3Cu);
    EXPECT_EQ(ct_flags_change(nullptr, 1, 1), 0u);
    EXPECT_EQ(ct_flags_any(0x6, 0x3), 1);
    EXPECT_EQ(ct_flags_any(0x4, 0x3), 0);
    /* Taken as signed, a shared top bit is not "above 0". */
    EXPECT_EQ(ct_flags_any(0x80000000u, 0x80000000u), 0);

    // Static, so that the lambda can use it without a capture. It is set to 0 separately because a
    // static keeps its value when the test is repeated in one process.
    static int released;
    released = 0;
    auto make = [](int (*fn)(void *)) {
        // The block must come from getmem, since ct_release_and_free gives it back itself when the
        // release succeeds.
        ct_release_block *b = (ct_release_block *)getmem(sizeof(ct_release_block));
        b->release = fn;
        b->data = &released;
        return (void *)b;
    };
    void *ok = make([](void *data) { return ++*(int *)data; });
    EXPECT_EQ(ct_release_and_free(&ok), 1);
    EXPECT_EQ(ok, nullptr);
    EXPECT_EQ(released, 1);
    // A release function that returns 0 refuses. The block and the pointer then stay with the
    // caller, as they do when there is no release function, so both blocks are released by hand
    // below.
    void *refused = make([](void *) { return 0; });
    EXPECT_EQ(ct_release_and_free(&refused), 0);
    ASSERT_NE(refused, nullptr);
    void *none = make(nullptr);
    EXPECT_EQ(ct_release_and_free(&none), 0);
    rlsmem(refused);
    rlsmem(none);
    void *null = nullptr;
    EXPECT_EQ(ct_release_and_free(&null), 0);
    EXPECT_EQ(ct_release_and_free(nullptr), 0);
}

TEST(TextHelpFiles, WholeFilesReadAndWritten)
{
    VyrTestDir dir;
    // Contains a CR LF and a two-byte character, to show that line ends pass through unchanged and
    // that just the wide read decodes the UTF-8.
    ASSERT_TRUE(VyrTestDir::write(dir / "in.txt", "line one\r\nh\xC3\xA9\n"));
    Block<char> text{string_read_from_file(wide(dir / "in.txt").c_str())};
    ASSERT_NE(text.p, nullptr);
    EXPECT_EQ(std::string(text.p), std::string("line one\r\nh\xC3\xA9\n"));
    Block<char16_t> wtext{ct_read_file_wide(wide(dir / "in.txt").c_str())};
    ASSERT_NE(wtext.p, nullptr);
    EXPECT_EQ(std::u16string(wtext.p), u"line one\r\nhé\n");

    ASSERT_TRUE(VyrTestDir::write(dir / "empty.txt", ""));
    // An empty file gives an empty text that must be released, while null means that the file
    // could not be read.
    Block<char> empty{string_read_from_file(wide(dir / "empty.txt").c_str())};
    ASSERT_NE(empty.p, nullptr);
    EXPECT_STREQ(empty.p, "");
    EXPECT_EQ(string_read_from_file(wide(dir / "missing.txt").c_str()), nullptr);
    EXPECT_EQ(string_read_from_file(nullptr), nullptr);
    EXPECT_EQ(ct_read_file_wide(wide(dir / "missing.txt").c_str()), nullptr);

    /* Written in the running default encoding (UTF-8 behind its mark), line
    ** ends as given; read back raw, the mark included. */
    EXPECT_EQ(ct_write_file_wide(u"h\u00e9llo\n\u65e5", wide(dir / "out.txt").c_str()), 1);
    EXPECT_EQ(VyrTestDir::read(dir / "out.txt"), "\xEF\xBB\xBFh\xC3\xA9llo\n\xE6\x97\xA5");
    Block<char16_t> back{ct_read_file_wide(wide(dir / "out.txt").c_str())};
    ASSERT_NE(back.p, nullptr);
    // The mark is not stripped on reading: it comes back as U+FEFF in front of the text, and a
    // caller that wants the bare text has to skip it.
    EXPECT_EQ(std::u16string(back.p), u"\uFEFFh\u00e9llo\n\u65e5");
    EXPECT_EQ(ct_write_file_wide(u"x", u""), 0);
    EXPECT_EQ(ct_write_file_wide(u"x", nullptr), 0);
    EXPECT_EQ(ct_write_file_wide(nullptr, wide(dir / "n.txt").c_str()), 0);
    /* A file that cannot be opened is a failure, not a success. */
    EXPECT_EQ(ct_write_file_wide(u"x", wide(dir / "no/such/dir/f.txt").c_str()), 0);
}

TEST(TextHelpFiles, CopiesGoToTheNextFreeVersion)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "src.txt", "payload"));
    pfa_file *target = pfa_from_dir_name(dir.path().c_str());
    ASSERT_NE(target, nullptr);
    // Receives the full name of the copy, which can differ from the requested one. Both buffers
    // have PFA_NAME_SIZE units, since the call takes no size.
    char16_t first[PFA_NAME_SIZE], second[PFA_NAME_SIZE];
    // Here 0 means success, the reverse of ct_write_file_wide. A null source or name gives 1, and
    // a missing source some other value than 0.
    ASSERT_EQ(ct_copy_file_to_dir(wide(dir / "src.txt").c_str(), u"copy.txt", target, first), 0);
    ASSERT_EQ(ct_copy_file_to_dir(wide(dir / "src.txt").c_str(), u"copy.txt", target, second), 0);
    std::u16string a(first), b(second);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, dir.path().size()), wide(dir.path()));
    EXPECT_EQ(VyrTestDir::read(std::string(a.begin(), a.end())), "payload");
    EXPECT_EQ(VyrTestDir::read(std::string(b.begin(), b.end())), "payload");
    // The source and two copies: the second call added a file and did not overwrite the first.
    EXPECT_EQ(VyrTestDir::list(dir.path()).size(), 3u);

    EXPECT_NE(ct_copy_file_to_dir(wide(dir / "missing").c_str(), u"c2.txt", target, nullptr), 0);
    EXPECT_EQ(ct_copy_file_to_dir(nullptr, u"c2.txt", target, nullptr), 1);
    EXPECT_EQ(ct_copy_file_to_dir(wide(dir / "src.txt").c_str(), nullptr, target, nullptr), 1);
    pfa_free_vyr_file(&target);
}

TEST(TextHelpFiles, NamesOrderByBaseLocationAndExtension)
{
    VyrTestDir dir;
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
    // The base name decides first, so b/x comes before a/y in spite of its directory. With equal
    // base names the directory decides, and in the same directory the extension, "asm" before
    // "prt".
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"a/x.prt", "a/y.prt", -1}, {"b/x.prt", "a/y.prt", -1}, {"a/x.prt", "b/x.prt", -1},
        {"b/x.prt", "a/x.prt", 1},  {"a/x.asm", "a/x.prt", -1}, {"a/x.prt", "a/x.prt", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ct_compare_file_names(wide(dir / c.a).c_str(), wide(dir / c.b).c_str()), c.order)
            << c.a << " " << c.b;

    qmoString out;
    // The directory is removed, while extension and version stay when present. A name without them
    // gets no trailing dots.
    EXPECT_EQ(ct_file_name_ext_ver(u"/tmp/box.prt.7", out), 0);
    EXPECT_STREQ(out.c_str(), "box.prt.7");
    EXPECT_EQ(ct_file_name_ext_ver(u"/tmp/box", out), 0);
    EXPECT_STREQ(out.c_str(), "box");
    EXPECT_EQ(ct_file_name_ext_ver(u"/tmp/bracket.asm", out), 0);
    EXPECT_STREQ(out.c_str(), "bracket.asm");
}

TEST(TextHelpTime, FormatsLocalTimeLikeStrftime)
{
    EXPECT_STREQ(ct_default_time_format(), "%x %X");
    const int64_t when = 1700000000; /* 2023-11-14 22:13:20 UTC */
    ptime t;
    ptime_from_time(&t, when);
    char expected[64];
    // The expected text comes from localtime_r and strftime for the same instant, so the test
    // holds in any time zone.
    time_t tt = (time_t)when;
    struct tm local;
    localtime_r(&tt, &local);
    strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    char16_t buffer[64];
    ASSERT_EQ(ct_format_time(&t, "%Y-%m-%d %H:%M:%S", buffer, 64), 1);
    EXPECT_EQ(std::u16string(buffer), wide(expected));
    strftime(expected, sizeof expected, "%x %X", &local);
    // A null format selects the default "%x %X". An empty format is refused further down.
    ASSERT_EQ(ct_format_time(&t, nullptr, buffer, 64), 1);
    EXPECT_EQ(std::u16string(buffer), wide(expected));

    /* The text and its terminator must fit. */
    EXPECT_EQ(ct_format_time(&t, "%Y", buffer, 4), 0);
    // A four-digit year and its terminator take five units, so 4 fails and 5 is enough.
    // ct_time_text_length gives the length without the terminator, so a buffer needs one more.
    EXPECT_EQ(ct_format_time(&t, "%Y", buffer, 5), 1);
    EXPECT_EQ(ct_format_time(nullptr, "%Y", buffer, 64), 0);
    EXPECT_EQ(ct_format_time(&t, "", buffer, 64), 0);

    EXPECT_EQ(ct_time_text_length("%Y"), 4);
    EXPECT_EQ(ct_time_text_length("%Y-%m-%d"), 10);
}

class TextHelpBrowser : public coretest::RegistryStoreTest {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left behind would change the
        // rule for tests that run later.
        unsetenv("USE_LESSER_IE_VERSION");
        coretest::RegistryStoreTest::TearDown();
    }
};

TEST_F(TextHelpBrowser, VersionRule)
{
    qmoString version;
    // Nothing has been stored yet: a missing version gives -1, and the browser counts as
    // unavailable.
    EXPECT_EQ(ct_browser_major_version(version), -1);
    EXPECT_EQ(vyrtk_check_browser_is_available(), 0);

    // Major version 6 or above is accepted. With the variable set, 5.50 is accepted too, but 5.49
    // and 5.0 are not, and neither is 4.72 with its higher minor number. Text that does not start
    // with a number gives -1.
    struct Case {
        const char *value;
        bool lesser;
        int major, available;
    } cases[] = {
        {"6.0.2900.2180", false, 6, 1}, {"11.0.9600", false, 11, 1}, {"5.50.4807", false, 5, 0},
        {"5.50.4807", true, 5, 1},      {"5.0.3700", true, 5, 0},    {"5.49", true, 5, 0},
        {"4.72", true, 4, 0},           {"beta", false, -1, 0},      {"6", false, 6, 1},
    };
    for (const Case &c : cases) {
        setText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", c.value);
        if (c.lesser)
            setenv("USE_LESSER_IE_VERSION", "1", 1);
        else
            unsetenv("USE_LESSER_IE_VERSION");
        // Emptied so that the text left by the previous case cannot satisfy the check below.
        version = "";
        EXPECT_EQ(ct_browser_major_version(version), c.major) << c.value;
        if (c.major >= 0) {
            EXPECT_STREQ(version.c_str(), c.value);
        }
        EXPECT_EQ(vyrtk_check_browser_is_available(), c.available) << c.value << " " << c.lesser;
    }
}

TEST_F(TextHelpBrowser, FailuresAreNotedInOrder)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // These switches are shared by the process and are turned off again at the end. The checks in
    // between are EXPECTs, which do not leave the function, so that end is reached even after a
    // failure.
    dbg_enable_reporters(1);
    set_run_mode(1);
    setText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", "5.0.3700");
    EXPECT_EQ(vyrtk_check_browser_is_available(), 0);
    std::string notes = capture.take();
    // Both notes must be present before their order means anything, since find returns npos for a
    // missing one. The version found is noted ahead of the verdict on it.
    size_t version = notes.find("IE version is 5.0.3700"), missing = notes.find("IE 6 or above is not installed");
    EXPECT_NE(version, std::string::npos) << notes;
    EXPECT_NE(missing, std::string::npos) << notes;
    EXPECT_LT(version, missing) << notes;
    setText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", "x6");
    EXPECT_EQ(vyrtk_check_browser_is_available(), 0);
    // Each take is expected to return the notes since the previous one, so every search looks at
    // the step just made.
    notes = capture.take();
    EXPECT_NE(notes.find("Unexpected key value: x6"), std::string::npos) << notes;
    EXPECT_EQ(string_read_from_file(u"/no/such/dir/file.txt"), nullptr);
    notes = capture.take();
    EXPECT_NE(notes.find("FAILED to"), std::string::npos) << notes;
    set_run_mode(0);
    dbg_enable_reporters(0);
}
