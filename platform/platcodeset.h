/*
** The process code set: what narrow text means to the runtime-library
** defaults of the wrapped calls (the multibyte functions, the runtime
** converters, collation, case and time formatting).
**
** It comes from the environment's locale through newlocale; the library never
** calls setlocale, so the host's own locale is left alone. A UTF-8 code set,
** and an ASCII one (the C and POSIX locales), puts the code set in UTF-8 mode:
** the character steps below encode and decode UTF-8 themselves through the
** one codec of platutf.h, surrogate pairs beyond the BMP included, and the
** locale's character classes are those of C.UTF-8. Any other code set is a
** legacy one: its characters go through glibc's conversions under uselocale,
** on the calling thread only.
**
** Invariants: a code set record never changes once published and is never
** freed, so a pointer taken at the start of a call stays valid while another
** thread selects a new code set. Bytes below 0x80 always stand for
** themselves, as in every Windows code page.
*/
#pragma once

#include <clocale>
#include <cstddef>
#include <mutex>

/* Room a caller gives one encoded character (glibc's MB_LEN_MAX). */
enum { PLAT_MB_MAX = 16 };

struct platCodeSet {
    bool utf8;       /* UTF-8 or ASCII: our own codec */
    int mbCurMax;    /* bytes of the longest character */
    locale_t locale; /* collation, case, time names; C.UTF-8 classes in UTF-8 mode */
    char name[48];   /* the code set as the locale names it */
    /* Byte kinds of a legacy code set (_mbbtype), built on first use. */
    std::once_flag kindsOnce;
    unsigned char kinds[256];
    platCodeSet *next; /* every record ever made, kept reachable */
};

enum { PLAT_BYTE_LEAD = 1, PLAT_BYTE_TRAIL = 2, PLAT_BYTE_SINGLE = 4 };

/* The current code set; the environment's until platCodeSetSelect. Never null. */
const platCodeSet *platCodeSetCurrent();

/* A UTF-8 code set whatever the current one, for narrow text that is UTF-8
** always. Never null. */
const platCodeSet *platCodeSetUtf8();

/* Makes the code set of the named locale current (null: the environment's
** locale again). False, and nothing changes, when the locale cannot be had.
** For the language set-up and tests; must not race the conversions' callers
** in a way that matters to them (each call works on the record it took). */
bool platCodeSetSelect(const char *localeName);

/* One character of narrow text at p (p < end) to UTF-16: stores 1 or 2 units
** in out, sets *units and returns the bytes taken; -42 (EILSEQ negated) for an
** invalid sequence or one the bound cuts short. */
int platCsDecode(const platCodeSet *cs, const char *p, const char *end, char16_t out[2], int *units);

/* One character of UTF-16 at p (p < end; a surrogate pair is one character)
** to narrow text: stores its bytes in out (PLAT_MB_MAX bytes of room), sets
** *taken to the units used and returns the byte count; -42 for a lone
** surrogate or a character the code set lacks. */
int platCsEncode(const platCodeSet *cs, const char16_t *p, const char16_t *end, char *out, int *taken);

/* Bytes of the character at p, at least 1 and never across a NUL: an
** invalid or cut sequence counts as one single-byte character. p must not
** point at the NUL. */
size_t platCsCharLen(const platCodeSet *cs, const unsigned char *p);

/* PLAT_BYTE_LEAD, _TRAIL and _SINGLE (a whole character by itself) bits of
** a byte in the code set. */
int platCsByteKind(const platCodeSet *cs, unsigned char b);

/* Runs the code set's locale on this thread while it lives (legacy only). */
class platCsScope {
public:
    explicit platCsScope(const platCodeSet *cs) : old_(cs->utf8 ? (locale_t)0 : uselocale(cs->locale)) {}
    ~platCsScope()
    {
        if (old_)
            uselocale(old_);
    }
    platCsScope(const platCsScope &) = delete;
    platCsScope &operator=(const platCsScope &) = delete;

private:
    locale_t old_;
};
