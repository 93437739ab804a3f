/*
** Writes from UTF-8 into UTF-16 files: well-formed runs take the Unicode
** kernel, ill-formed bytes and characters cut between writes the converters.
** Each case is compared with ICU decoding the same writes as one stream
** (ill-formed bytes widened to the units of their values, as the process
** converter has them).
*/
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <vector>

#include "basictk/i18n/qmolang.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

void widen(const void *, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
           UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    std::vector<UChar> units;
    for (int32_t i = 0; i < length; i++)
        units.push_back((unsigned char)bytes[i]);
    if (!units.empty())
        ucnv_cbToUWriteUChars(args, units.data(), (int32_t)units.size(), 0, err);
}

struct Expected {
    std::string bytes; /* the file after the mark */
    std::vector<int> answers;
};

/* ICU over the writes as one stream, then into the file's encoding; a write
** whose bytes give no unit yet answers 9. */
Expected icuWrites(const std::vector<std::string> &writes, const char *encoding)
{
    Expected x;
    std::u16string text;
    UErrorCode e = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open("UTF-8", &e);
    ucnv_setToUCallBack(cnv, widen, nullptr, nullptr, nullptr, &e);
    EXPECT_TRUE(U_SUCCESS(e));
    for (const std::string &w : writes) {
        std::vector<UChar> units(w.size() * 2 + 8);
        UChar *t = units.data();
        const char *s = w.data();
        ucnv_toUnicode(cnv, &t, units.data() + units.size(), &s, w.data() + w.size(), nullptr, false, &e);
        EXPECT_TRUE(U_SUCCESS(e));
        x.answers.push_back(t > units.data() ? PFA_E_NO_ERROR : PFA_E_INVALID_INPUT);
        text.append(units.data(), t);
    }
    ucnv_close(cnv);
    x.bytes.resize(text.size() * 4 + 8);
    int32_t n = ucnv_convert(encoding, "UTF-16LE", x.bytes.data(), (int32_t)x.bytes.size(), (const char *)text.data(),
                             (int32_t)(text.size() * 2), &e);
    EXPECT_TRUE(U_SUCCESS(e));
    x.bytes.resize((size_t)n);
    return x;
}

/* Mixed scripts with supplementary characters, n bytes or a little more. */
std::string mixedText(size_t n)
{
    const char *pieces[] = {"plain ascii, ", "caf\xC3\xA9 ", "\xE4\xB8\xAD\xE6\x96\x87 ", "\xF0\x9D\x84\x9E",
                            "\xF0\x9F\x98\x80\n"};
    std::string t;
    for (size_t i = 0; t.size() < n; i++)
        t += pieces[i * 7 % 5];
    return t;
}

/* Cuts text into writes at random places, inside characters too. */
std::vector<std::string> cut(const std::string &text, unsigned seed, size_t most)
{
    std::mt19937 rng(seed);
    std::vector<std::string> writes;
    for (size_t at = 0; at < text.size();) {
        size_t n = std::min(text.size() - at, (size_t)(rng() % most) + 1);
        writes.push_back(text.substr(at, n));
        at += n;
    }
    return writes;
}

/* Well-formed characters with ill-formed bytes strewn among them. */
std::string strewn(unsigned seed, size_t n)
{
    const char *bad[] = {"\xFF",     "\x80",         "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\xE4\xB8", "\xF0\x9F\x98", "\xC3"};
    std::mt19937 rng(seed);
    std::string t;
    while (t.size() < n)
        t += rng() % 4 ? mixedText(rng() % 40) : std::string(bad[rng() % 8]);
    return t + "end";
}

class WriteUtf16 : public ScratchFiles {};

TEST_F(WriteUtf16, KernelAndConverterRunsAgainstIcu)
{
    const std::string longText = mixedText(40000); /* past the kernel's block and the converters' chunk */
    struct Case {
        const char *title;
        std::vector<std::string> writes;
    } cases[] = {
        {"ascii", {"plain text"}},
        {"mixed in one write", {mixedText(300)}},
        {"long in one write", {longText}},
        {"long cut anywhere", cut(longText, 1, 3000)},
        {"long cut into small writes", cut(mixedText(5000), 2, 7)},
        {"ill-formed bytes",
         {"a\xFF"
          "b\x80"
          "c\xC0\x80"
          "d\xED\xA0\x80"
          "e\xF4\x90\x80\x80"
          "f\xE4\xB8"
          "g\xF0\x9F\x98"
          "h"}},
        {"ill-formed runs longer than a window", {mixedText(50) + std::string(40, '\xFF') + mixedText(50)}},
        {"ill-formed at the edges", {std::string("\xFF") + mixedText(100) + "\xE4\xB8"}},
        {"ill-formed around long runs", {longText + "\xF8" + longText}},
        {"a pair split 1+3, 2+2, 3+1", {"x\xF0", "\x9F\x98\x80y\xF0\x9F", "\x98\x80z\xF0\x9F\x98", "\x80"}},
        {"a lone lead completed next", {"\xE4", "\xB8\xAD", "d"}},
        {"a truncated character ended by the next write", {"\xE4\xB8", "A"}},
        {"a long write ending inside a character", {longText + "\xF0\x9F", "\x98\x80 tail"}},
        {"strewn in one write", {strewn(3, 3000)}},
        {"strewn cut anywhere", cut(strewn(4, 3000), 5, 13)},
    };
    /* The UTF-32 files take the converters alone. */
    struct File {
        int code;
        const char *icuName, *mark;
    } files[] = {
        {ENCODING_UTF16LE, "UTF-16LE", "\xFF\xFE"},
        {ENCODING_UTF16BE, "UTF-16BE", "\xFE\xFF"},
        {ENCODING_UTF32LE, "UTF-32LE", "\xFF\xFE\0\0"},
        {ENCODING_UTF32BE, "UTF-32BE", "\0\0\xFE\xFF"},
    };
    for (const File &file : files) {
        const std::string mark(file.mark, file.code >= ENCODING_UTF32LE ? 4 : 2);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.title) + " in " + file.icuName);
            Expected x = icuWrites(c.writes, file.icuName);
            Rec r;
            name(r, "out");
            r->encoding = file.code;
            ASSERT_EQ(pfa_fopen(r, 0, "wb"), 0);
            std::vector<int> answers;
            for (const std::string &w : c.writes)
                answers.push_back(pfa_write_file(r, (int)w.size(), w.data()));
            ASSERT_EQ(pfa_close(r), 0);
            EXPECT_EQ(answers, x.answers);
            std::string bytes = VyrTestDir::read(dir / "out");
            ASSERT_GE(bytes.size(), mark.size());
            EXPECT_EQ(bytes.substr(0, mark.size()), mark);
            std::string body = bytes.substr(mark.size());
            EXPECT_EQ(body.size(), x.bytes.size());
            EXPECT_TRUE(body == x.bytes)
                << "first difference at byte "
                << std::mismatch(body.begin(), body.end(), x.bytes.begin(), x.bytes.end()).first - body.begin();
        }
    }
}

} // namespace
