/*
 * Checks the reference-counted text buffer that holds its text in one form, narrow or wide, and
 * makes a copy in the other form when GetData asks for it. A writer fills the data pointer it got
 * from a New or Resize call and reports later changes with DataChanged, so that a copy made before
 * is not used again. Resize calls return the buffer to go on with: the same one, or another when
 * the buffer is shared or must grow. The caller therefore continues with the result and releases
 * that. Capacities are in bytes and include the terminator.
 */
#include "basictk/rtlcore/stringsrc/qmostrbuf.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "basictk/rtlcore/qmohooks.h"
#include "platform/platerror.h"
#include "platform/wintypes.h"
#include "tests/support/qmochars_testutil.h"

namespace {

/* "Grüße 日本" */
const char kNarrow[] = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE6\x97\xA5\xE6\x9C\xAC";
// 8 units and the terminator, so sizeof gives 18 bytes. The narrow form takes 14 bytes and its
// terminator.
const char16_t kWide[] = u"Gr\u00FC\u00DFe \u65E5\u672C";

// Gives the caller a buffer with one reference, which the caller must release. The capacity
// includes the terminator that strcpy writes.
qmoStrBuf *NarrowBuf(const char *text)
{
    char *data = nullptr;
    qmoStrBuf *b = qmoStrBuf_NewNarrow((int)strlen(text) + 1, &data);
    strcpy(data, text);
    b->DataChanged();
    return b;
}

class StrBuf : public charstest::CoreUpInUtf8 {};

TEST_F(StrBuf, GetDataCheckedAcceptsOnlyTheTagText)
{
    qmoStrBuf *b = NarrowBuf("abc");
    char *n = nullptr;
    // Starts out non-null, so that the null seen after the successful call must have been written
    // by it.
    char16_t *w = reinterpret_cast<char16_t *>(1);
    EXPECT_EQ(b->GetDataChecked("J-02", &n, &w), nullptr);
    EXPECT_EQ(b->GetDataChecked(nullptr, &n, &w), nullptr);
    EXPECT_EQ(n, nullptr);
    char otherTag[] = "J-03"; /* another pointer, same text */
    EXPECT_EQ(b->GetDataChecked(otherTag, &n, &w), b);
    EXPECT_STREQ(n, "abc");
    EXPECT_EQ(w, nullptr); /* never makes the copy */
    // A null address is allowed for a form the caller does not want.
    EXPECT_EQ(b->GetDataChecked(b->GetVersion(), &n, nullptr), b);
    EXPECT_STREQ(b->GetVersion(), "J-03");
    b->Release();
}

TEST_F(StrBuf, GetDataMakesTheOtherFormOnce)
{
    ASSERT_TRUE(guard_.ok());
    qmoStrBuf *b = NarrowBuf(kNarrow);
    char16_t *w1 = nullptr, *w2 = nullptr;
    b->GetData(nullptr, &w1);
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(std::u16string(w1), kWide);
    b->GetData(nullptr, &w2);
    // The same pointer shows that the copy is kept with the buffer and not converted again.
    EXPECT_EQ(w1, w2);

    char16_t *wd = nullptr;
    qmoStrBuf *wb = qmoStrBuf_NewWide((int)sizeof kWide, &wd);
    memcpy(wd, kWide, sizeof kWide);
    char *n = nullptr;
    wb->GetData(&n, nullptr);
    EXPECT_STREQ(n, kNarrow);
    b->Release();
    wb->Release();
}

TEST_F(StrBuf, UnconvertibleTextIsSubstitutedNotFatal)
{
    ASSERT_TRUE(guard_.ok());
    qmoStrBuf *b = NarrowBuf("a\xFF"
                             "b");
    // Cleared first, so that the code read below can only come from the conversion.
    SetLastError(0);
    char16_t *w = nullptr;
    b->GetData(nullptr, &w);
    EXPECT_EQ(std::u16string(w), u"a\uFFFDb");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);

    // A low surrogate with no high one before it has no UTF-8 form. It becomes U+FFFD, the bytes
    // EF BF BD, and its neighbours stay.
    const char16_t lone[] = {u'x', 0xDC00, u'y', 0};
    char16_t *wd = nullptr;
    qmoStrBuf *wb = qmoStrBuf_NewWide((int)sizeof lone, &wd);
    memcpy(wd, lone, sizeof lone);
    char *n = nullptr;
    wb->GetData(&n, nullptr);
    EXPECT_STREQ(n, "x\xEF\xBF\xBDy");

    /* Resizing to the other form converts the same way. */
    char *nd = nullptr;
    qmoStrBuf *r = qmoStrBuf_NewNarrow(8, &nd);
    strcpy(nd, "\xC3(");
    char16_t *rw = nullptr;
    // The result replaces r, since the old pointer may no longer be valid. C3 lacks its second
    // byte and becomes U+FFFD, while the bracket after it is kept as a character of its own.
    r = r->ResizeWide(16, &rw, true);
    EXPECT_EQ(std::u16string(rw), u"\uFFFD(");
    b->Release();
    wb->Release();
    r->Release();
}

TEST_F(StrBuf, ResizingASharedBufferCopiesAndLeavesTheOtherHolder)
{
    qmoStrBuf *b = NarrowBuf("shared");
    char *n1 = nullptr;
    b->AddRefGetData(&n1, nullptr);
    EXPECT_EQ(b->RefCount(), 2);
    char *n2 = nullptr;
    // The resize gives up this holder's reference to b and returns a buffer of its own, so the
    // count of b falls from 2 to 1. b stays valid for the other holder, who still reads through
    // n1.
    qmoStrBuf *mine = b->ResizeNarrow(32, &n2, true);
    ASSERT_NE(mine, b);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_STREQ(n2, "shared");
    strcpy(n2, "changed");
    mine->DataChanged();
    EXPECT_STREQ(n1, "shared");
    mine->Release();
    b->Release();
}

/* A lasting buffer: holders come and go without changing its count, which
** stays above 1, so a resize hands the holder a copy and the text stays. */
TEST_F(StrBuf, ALastingBufferIsSharedUncountedAndNeverWrittenInPlace)
{
    // Kept for the process, as its users keep it.
    static qmoStrBuf *const b = [] {
        char16_t *data = nullptr;
        // One function serves both widths and returns the data as char, hence the cast for wide
        // data.
        qmoStrBuf *made = qmoStrBuf_NewLasting((int)sizeof kWide, true, reinterpret_cast<char **>(&data));
        memcpy(data, kWide, sizeof kWide);
        return made;
    }();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsWide());
    EXPECT_EQ(b->RefCount(), 2);
    char *narrow = nullptr;
    char16_t *wide = nullptr;
    for (int i = 0; i < 3; i++)
        b->AddRefGetData(nullptr, &wide);
    // With real counting, 2 plus 3 minus 5 would be 0 and the buffer would be gone. The text is
    // read again below to show that it is not.
    for (int i = 0; i < 5; i++)
        b->Release();
    EXPECT_EQ(b->RefCount(), 2);
    EXPECT_EQ(std::u16string(wide), kWide);
    b->GetData(&narrow, nullptr);
    EXPECT_STREQ(narrow, kNarrow);

    char16_t *mine = nullptr;
    // The steady count of 2 makes the buffer look shared, so even a caller that is its only user
    // gets a copy. The write to mine[0] then cannot reach the lasting text.
    qmoStrBuf *own = b->ResizeWide((int)sizeof kWide + 8, &mine, true);
    ASSERT_NE(own, b);
    EXPECT_EQ(own->RefCount(), 1);
    mine[0] = u'g';
    own->Release();
    EXPECT_EQ(b->RefCount(), 2);
    b->GetData(nullptr, &wide);
    EXPECT_EQ(std::u16string(wide), kWide);
}

TEST_F(StrBuf, NarrowToWideOnResize)
{
    ASSERT_TRUE(guard_.ok());
    /* No wide copy: the text is converted. */
    qmoStrBuf *b = NarrowBuf(kNarrow);
    char16_t *w = nullptr;
    // b is not touched after this call. Its reference has passed to r, which is the one to
    // release.
    qmoStrBuf *r = b->ResizeWide((int)sizeof kWide, &w, true);
    EXPECT_TRUE(r->IsWide());
    EXPECT_EQ(std::u16string(w), kWide);
    r->Release();

    /* With a copy present, its bytes become the data, in place. */
    qmoStrBuf *c = NarrowBuf("0123456789012345678901234567890123456789");
    char16_t *copy = nullptr;
    c->GetData(nullptr, &copy);
    char16_t *w2 = nullptr;
    // 40 digits and the terminator are 41 units, or 82 bytes, just what the text needs. GetData
    // above made the wide copy that this resize takes over.
    qmoStrBuf *r2 = c->ResizeWide(82, &w2, true);
    EXPECT_EQ(std::u16string(w2), u"0123456789012345678901234567890123456789");
    char *back = nullptr;
    r2->GetData(&back, nullptr); /* the copy was dropped: a fresh narrow one */
    EXPECT_STREQ(back, "0123456789012345678901234567890123456789");
    r2->Release();
}

TEST_F(StrBuf, ResizesOfASoleHolder)
{
    ASSERT_TRUE(guard_.ok());
    qmoStrBuf *b = NarrowBuf("grow me");
    char16_t *w = nullptr;
    b->GetData(nullptr, &w);
    char *n = nullptr;
    qmoStrBuf *g = b->ResizeNarrow(4000, &n, true);
    EXPECT_STREQ(n, "grow me");
    char16_t *w2 = nullptr;
    strcpy(n, "grown");
    // The wide copy of "grow me" was made before the resize. Reading "grown" here, with no
    // DataChanged after the write, shows that the resize dropped that copy.
    g->GetData(nullptr, &w2);
    EXPECT_EQ(std::u16string(w2), u"grown");

    // A marker address. A resize to less than the present capacity returns the same buffer and
    // leaves the out pointer unwritten, so a caller must not rely on it being set.
    char *untouched = reinterpret_cast<char *>(0x10);
    qmoStrBuf *same = g->ResizeNarrow(100, &untouched, true);
    EXPECT_EQ(same, g);
    EXPECT_EQ(untouched, reinterpret_cast<char *>(0x10));
    EXPECT_STREQ(static_cast<char *>(same->Data()), "grown");
    same->Release();
}

/* The copy is converted into a block sized from the capacity: a short
** text in a large buffer, and text that takes more than three bytes a unit
** (GB18030 codes U+00C0 in four), both come out whole. */
TEST_F(StrBuf, ConvertedCopyIsWholeWhateverItsSize)
{
    ASSERT_TRUE(guard_.ok());
    char16_t *wd = nullptr;
    qmoStrBuf *big = qmoStrBuf_NewWide(4096, &wd);
    memcpy(wd, kWide, sizeof kWide);
    char *n = nullptr;
    big->GetData(&n, nullptr);
    EXPECT_STREQ(n, kNarrow);
    big->Release();

    charstest::GeneratedLocale gb("zh_CN", "GB18030", "zh_CN.GB18030");
    if (gb.name().empty())
        GTEST_SKIP() << "localedef or the zh_CN sources are not installed";
    ASSERT_TRUE(gb.select());
    // Eight units with the terminator are 9 units. At three bytes a unit that makes 27 bytes, but
    // the GB18030 text needs 8 times 4 and a terminator, 33 in all.
    const std::u16string wide(8, u'\u00C0');
    qmoStrBuf *b = qmoStrBuf_NewWide((int)(2 * wide.size() + 2), &wd);
    memcpy(wd, wide.c_str(), 2 * wide.size() + 2);
    SetLastError(0);
    b->GetData(&n, nullptr);
    std::string want;
    for (int i = 0; i < 8; i++)
        want += "\x81\x30\x86\x38";
    EXPECT_EQ(std::string(n), want);
    // No error code means the text was converted in full, with no character substituted.
    EXPECT_EQ(GetLastError(), 0u);
    b->Release();
}

// The abort hook is a plain function without a context argument, so it leaves what it was told in
// these globals.
std::string g_abortMessage, g_abortSource;
int g_abortLine;
// Returning 0 lets the failed call come back to its caller, which then gets a null buffer instead
// of the process ending.
int CancelAbort(const char *message, const char *source, int line)
{
    g_abortMessage = message;
    g_abortSource = source;
    g_abortLine = line;
    return 0;
}

using StrBufMisuse = StrBuf;

TEST_F(StrBufMisuse, ZeroCapacityGoesToTheAbortHook)
{
    // The hook stays set until it is replaced, so the old one is kept and put back for the tests
    // that follow.
    qmoAbortHookFn old = qmoGetAbortHook();
    qmoSetAbortHook(CancelAbort);
    EXPECT_EQ(qmoStrBuf_NewNarrow(0, nullptr), nullptr);
    EXPECT_EQ(g_abortMessage, "Buffer capacity cannot be zero");
    EXPECT_EQ(g_abortSource, "basictk/rtlcore/stringsrc/qmostrbuf");
    EXPECT_EQ(g_abortLine, 238);
    qmoStrBuf *b = NarrowBuf("x");
    // A refused resize returns null but leaves b and its reference with the caller, which still
    // releases it below.
    EXPECT_EQ(b->ResizeNarrow(0, nullptr, true), nullptr);
    EXPECT_EQ(g_abortLine, 260);
    qmoSetAbortHook(old);
    b->Release();
}

} // namespace
