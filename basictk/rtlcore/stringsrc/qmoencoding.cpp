/*
** Encoding function sets. See qmoencoding.h.
*/
#include "basictk/rtlcore/stringsrc/qmoencoding.h"

#include <cstring>

// Negative counts become 0. A plain cast would turn -1 into the largest size_t and remove the
// bound from the calls below.
static inline size_t countArg(int n) { return n > 0 ? (size_t)n : 0; }

/* ---- Multibyte set ----------------------------------------------------- */

int qmoMBSFunc::CharLen(const char *text) { return qmo_mbcharlen1(text); }

int qmoMBSFunc::Compare(const char *a, const char *b) { return qmo_mbcharcmp(a, b); }

int qmoMBSFunc::CharCount(const char *text)
{
    // The null destination asks for a count without storing anything. The failure value is tested
    // as size_t before the narrowing cast, and callers see it as -1.
    size_t n = qmo_mbstowcs(nullptr, text, QMO_MBS_COUNT_LIMIT);
    return n == (size_t)-1 ? -1 : (int)n;
}

int qmoMBSFunc::Collate(const char *a, const char *b) { return qmo_strcoll(a, b); }

int qmoMBSFunc::ByteCountOfChars(const char *text, int n) { return (int)qmo_mbsnbcnt(text, countArg(n)); }

int qmoMBSFunc::CharCountOfBytes(const char *text, int n) { return (int)qmo_mbsnccnt(text, countArg(n)); }

/* The text itself, whatever position the slot's function returns. */
char *qmoMBSFunc::Upper(char *text)
{
    qmo_mbsupr(text);
    return text;
}

char *qmoMBSFunc::Lower(char *text)
{
    qmo_mbslwr(text);
    return text;
}

const char *qmoMBSFunc::Find(const char *text, const char *pattern) { return qmo_mbsfind(text, pattern); }

int qmoMBSFunc::Span(const char *text, const char *set) { return (int)qmo_mbsspn(text, set); }

int qmoMBSFunc::ComplSpan(const char *text, const char *set) { return (int)qmo_mbscspn(text, set); }

bool qmoMBSFunc::IsMultibyte() { return true; }

/* ---- Single-byte set --------------------------------------------------- */

int qmoSBSFunc::CharLen(const char *) { return 1; }

int qmoSBSFunc::Compare(const char *a, const char *b)
{
    // Only the first byte of each text is compared. The unsigned casts put bytes from 0x80 up
    // after ASCII: 0xE9 against 'z' is 233 against 122 and gives 1, where a signed char would be
    // -23 and give -1.
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    return (x > y) - (x < y);
}

// Each byte is one character here, so this count has no failure value, unlike the multibyte one.
int qmoSBSFunc::CharCount(const char *text) { return (int)strlen(text); }

int qmoSBSFunc::Collate(const char *a, const char *b) { return qmo_strcmp3(a, b); }

// Bytes and characters coincide, so both count conversions are the same bounded length: for "abc",
// n = 2 gives 2, n = 5 gives 3 and n = -1 gives 0.
int qmoSBSFunc::ByteCountOfChars(const char *text, int n) { return (int)strnlen(text, countArg(n)); }

int qmoSBSFunc::CharCountOfBytes(const char *text, int n) { return (int)strnlen(text, countArg(n)); }

char *qmoSBSFunc::Upper(char *text)
{
    qmo_strupr(text);
    return text;
}

char *qmoSBSFunc::Lower(char *text)
{
    qmo_strlwr(text);
    return text;
}

const char *qmoSBSFunc::Find(const char *text, const char *pattern) { return strstr(text, pattern); }

int qmoSBSFunc::Span(const char *text, const char *set) { return (int)strspn(text, set); }

int qmoSBSFunc::ComplSpan(const char *text, const char *set) { return (int)strcspn(text, set); }

bool qmoSBSFunc::IsMultibyte() { return false; }

/* ---- The active set ---------------------------------------------------- */

qmoOBSFunc *qmoMBStrFunc::mbsMode = nullptr;

static inline qmoOBSFunc *activeSet()
{
    // The acquire load pairs with the release when a set is installed, so the object is seen fully
    // constructed. The second load is needed because the set in place may be one another thread
    // installed.
    qmoOBSFunc *set = __atomic_load_n(&qmoMBStrFunc::mbsMode, __ATOMIC_ACQUIRE);
    if (!set) {
        qmoMBStrFunc::EnsureMode();
        set = __atomic_load_n(&qmoMBStrFunc::mbsMode, __ATOMIC_ACQUIRE);
    }
    return set;
}

void qmoMBStrFunc::EnsureMode()
{
    if (__atomic_load_n(&mbsMode, __ATOMIC_ACQUIRE))
        return;
    qmoOBSFunc *made = new qmoMBSFunc;
    qmoOBSFunc *expected = nullptr;
    // Only a null pointer is replaced. If two threads get here together, one installs its set and
    // the other deletes its own, so a mode already chosen through SetMode is not overwritten.
    if (!__atomic_compare_exchange_n(&mbsMode, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        delete made;
}

qmoOBSFunc *qmoMBStrFunc::SetMode(bool multibyte)
{
    // The cast gives both branches a common type, as the two derived pointers do not convert to
    // each other.
    qmoOBSFunc *made = multibyte ? static_cast<qmoOBSFunc *>(new qmoMBSFunc) : new qmoSBSFunc;
    // The new set is in place before the old one is deleted. The returned pointer stays owned by
    // mbsMode and is valid until the next SetMode, so callers must not delete it.
    qmoOBSFunc *old = __atomic_exchange_n(&mbsMode, made, __ATOMIC_ACQ_REL);
    delete old;
    return made;
}

// The forwarding calls fetch the set anew each time, so a mode change takes effect from the next
// call.
int qmoMBStrFunc::CharLen(const char *text) { return activeSet()->CharLen(text); }

int qmoMBStrFunc::Compare(const char *a, const char *b) { return activeSet()->Compare(a, b); }

int qmoMBStrFunc::CharCount(const char *text) { return activeSet()->CharCount(text); }

int qmoMBStrFunc::Collate(const char *a, const char *b) { return activeSet()->Collate(a, b); }

int qmoMBStrFunc::ByteCountOfChars(const char *text, int n) { return activeSet()->ByteCountOfChars(text, n); }

int qmoMBStrFunc::CharCountOfBytes(const char *text, int n) { return activeSet()->CharCountOfBytes(text, n); }

const char *qmoMBStrFunc::Find(const char *text, const char *pattern) { return activeSet()->Find(text, pattern); }

int qmoMBStrFunc::Span(const char *text, const char *set) { return activeSet()->Span(text, set); }

int qmoMBStrFunc::ComplSpan(const char *text, const char *set) { return activeSet()->ComplSpan(text, set); }

bool qmoMBStrFunc::IsMultibyte()
{
    qmoOBSFunc *set = __atomic_load_n(&mbsMode, __ATOMIC_ACQUIRE);
    // Asking for the mode does not create a set. The answer without one has to match the multibyte
    // default that EnsureMode installs.
    return set ? set->IsMultibyte() : true;
}
