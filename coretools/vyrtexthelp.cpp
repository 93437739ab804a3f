/*
** Text, file and URL helpers of the core. See vyrtexthelp.h.
**
** The percent-encoder's classes are one table over the printable ASCII
** characters; the decoder and the converters never read past a terminator
** nor write past the size they are given.
*/
#include "coretools/vyrtexthelp.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrstrtrim.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdate.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrstrlist.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaregval.h"
#include "fileaccess/pfastreamio.h"

namespace {

// One test serves the narrow and wide starts-with/ends-with entry points; a null on either side never matches.
template <class Ch> int affix_match(const Ch *text, const Ch *affix, bool at_end)
{
    if (!text || !affix)
        return 0;
    // Views are measured by their terminators, so both texts must be terminated. An empty affix
    // matches every non-null text, and an affix longer than the text never matches.
    std::basic_string_view<Ch> whole(text);
    return at_end ? whole.ends_with(affix) : whole.starts_with(affix);
}

const char kReadReporter[] = "string_read_from_file";
const char kBrowserReporter[] = "vyrtk_check_browser_is_available";
const char kBrowserKey[] = "Software\\Microsoft\\Internet Explorer";
const char kDefaultTimeFormat[] = "%x %X";
const char kFileUrlPrefix[] = "file:///";
// FILE_URL_PREFIX is the length of kFileUrlPrefix without its terminator. The ENCODE_ values are
// output lengths: the character itself, "%XX" and "%uXXXX". urlEncode sizes its block from them,
// so they must change together with what it writes.
enum { FILE_URL_PREFIX = 8, ENCODE_UNENCODED = 1, ENCODE_BYTE = 3, ENCODE_UNIT = 6 };

/* Class bits of the characters 0x20 to 0x7F. */
constexpr unsigned char classOf(int c)
{
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum)
        return 0x1F;
    // Each value is the set of CT_URL_ bits that leave the character alone. '.' lacks 0x08, which
    // is all that parts CT_URL_NO_DOT from CT_URL_WORD; '+' lacks 0x01, and '/' has CT_URL_PATH
    // alone.
    switch (c) {
    case '*':
    case '-':
    case '@':
    case '_': return 0x0F;
    case '.': return 0x07;
    case '+': return 0x06;
    case '/': return 0x04;
    default: return 0;
    }
}

// The range test comes first, so controls, bytes from 0x80 up and wide units are encoded under any
// mask. A mask of several bits keeps the union of their classes, and a mask of 0 encodes
// everything.
bool unencoded(unsigned c, int mask) { return c >= 0x20 && c < 0x80 && (classOf((int)c) & mask) != 0; }

// Guards ct_hex_value, which returns a number for any character and cannot report a bad digit
// itself.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/* The one-value formatter's buffer, shared by every call. */
constinit char g_oneValue[CT_FORMAT_BUFFER];

/* Units of a wide text; 0 for null. */
int wideLength(const wchar16 *s) { return s ? vyr_wstrlen(s) : 0; }

/* -1, 0 or 1 for a byte comparison. */
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

/* The file's contents through a record already made from path. */
char *readRecord(pfa_file *record, const wchar16 *path)
{
    // Opens, reads and closes the record but does not free it; that stays with the caller. The
    // upper size limit keeps the cast to int in the read call exact and leaves room for the extra
    // bytes of the block.
    int64_t size = 0;
    if (pfa_get_file_size(record, &size) != 0 || size < 0 || size > INT32_MAX - 4) {
        dbg_info(kReadReporter, "FAILED to get size of file %ws\n", path);
        return nullptr;
    }
    char *text = (char *)getmem((size_t)size + 4);
    if (!text)
        return nullptr;
    int got = 0, status = 0;
    // An empty file skips the read, so got stays 0 and the result is "" rather than null.
    // PFA_E_QUIT counts as success, and the bytes delivered so far are kept.
    if (pfa_fopen(record, 0, "rb") != 0 ||
        (size > 0 && (status = pfa_read_file(record, (int)size, &got, text)) != 0 && status != PFA_E_QUIT)) {
        pfa_close(record);
        rlsmem(text);
        return nullptr;
    }
    pfa_close(record);
    // The terminator goes after the bytes really read, which may be fewer than the size asked for.
    // No length is returned, so a NUL byte inside the file ends the text for callers.
    text[got < 0 ? 0 : got] = 0;
    return text;
}

/* Encodes units (bytes or 16-bit units) into a new text. */
template <class Unit> char *urlEncode(const Unit *units, int count, int mask)
{
    // The first pass adds up the exact output size and the second writes it. Both must choose the
    // same form for a unit or the block overflows. "a b" under CT_URL_WORD needs 1 + 3 + 1 and a
    // terminator, 6 bytes for "a%20b".
    size_t need = 1;
    for (int i = 0; i < count; i++) {
        unsigned u = (unsigned)units[i];
        need += unencoded(u, mask) ? ENCODE_UNENCODED : u <= 0xFF ? ENCODE_BYTE : ENCODE_UNIT;
    }
    char *out = (char *)getmem(need);
    if (!out)
        return nullptr;
    char *w = out;
    for (int i = 0; i < count; i++) {
        unsigned u = (unsigned)units[i];
        if (unencoded(u, mask)) {
            *w++ = (char)u;
        } else if (u <= 0xFF) {
            *w++ = '%';
            *w++ = ct_hex_digit((int)(u >> 4));
            *w++ = ct_hex_digit((int)(u & 0xF));
        } else {
            *w++ = '%';
            *w++ = 'u';
            // Four digits, highest first: 0x20AC is written as 2, 0, A, C and gives "%u20AC".
            for (int shift = 12; shift >= 0; shift -= 4)
                *w++ = ct_hex_digit((int)((u >> shift) & 0xF));
        }
    }
    *w = 0;
    return out;
}

/* "file:///" and the path from a leading separator on (one dropped), the
** separators turned, an encoded drive colon decoded. */
template <class Char> Char *fileUrl(const Char *path, Char *buffer, int size)
{
    if (!buffer || size <= 0)
        return nullptr;
    // Cleared before the other checks, so each later failure leaves an empty text. For the same
    // reason path must not be the buffer itself: it would be emptied before it is read.
    buffer[0] = 0;
    if (!path)
        return nullptr;
    if (*path == '/' || *path == '\\')
        path++;
    int length = 0;
    while (path[length])
        length++;
    // Prefix, path and terminator must all fit: with size 20 the path may have 11 units. For a
    // size of 8 or less the right side is not positive, so even an empty path is refused.
    if (length >= size - FILE_URL_PREFIX)
        return nullptr;
    Char *w = buffer;
    for (const char *p = kFileUrlPrefix; *p; p++)
        *w++ = (Char)*p;
    for (int i = 0; i < length; i++)
        *w++ = path[i] == '\\' ? (Char)'/' : path[i];
    *w = 0;
    // At least the terminator stands here, and the tests below stop at the first mismatch, so a
    // short path is not read past its end. Only "%3A" with a capital A is recognized; "%3a" stays
    // encoded.
    Char *drive = buffer + FILE_URL_PREFIX;
    const bool letter = (*drive >= 'A' && *drive <= 'Z') || (*drive >= 'a' && *drive <= 'z');
    if (letter && drive[1] == '%' && drive[2] == '3' && drive[3] == 'A') {
        drive[1] = ':';
        // Closes the gap of two units left by the colon: "C%3A/x" becomes "C:/x". Source and
        // target overlap, which works because the copy runs forward to a lower address, terminator
        // included.
        Char *from = drive + 4, *to = drive + 2;
        while ((*to++ = *from++) != 0) {
        }
    }
    return buffer;
}

/* A copy of the value with the one conversion of format; false when the
** format has no conversion of the allowed kinds or more than one. */
bool formatOneValue(const char *format, const char *value, char *out, size_t size)
{
    // The whole format is scanned before anything is printed, because a second conversion would
    // read an argument that is not passed. "%%" is skipped as a pair, so "%d%%" has one
    // conversion.
    const char *conversion = nullptr;
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        if (conversion)
            return false;
        conversion = p;
    }
    if (!conversion || !conversion[1])
        return false;
    /* Flags, width and precision as digits; '*' and '$' would take
    ** arguments we do not have. */
    const char *p = conversion + 1;
    // The test of *p is needed: strchr also finds the terminator, and the loop would run past the
    // end of the format.
    while (*p && strchr("-+ #0", *p))
        p++;
    while (*p >= '0' && *p <= '9')
        p++;
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9';)
            p++;
    // At most two are taken. A third 'l', like any other length modifier, is left for the switch,
    // which rejects it.
    int longs = 0;
    while (*p == 'l' && longs < 2) {
        longs++;
        p++;
    }
    if (!value)
        value = "";
    /* The argument follows the conversion character, so "%ld" gets a long
    ** and "%lf" a double. */
    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
        // The value goes through atoi whatever the length modifier, so "%lld" widens the argument
        // but not the range of values read. Text without a leading number gives 0, as does a null
        // value.
        if (longs == 0)
            qmo_snprintf(out, size, format, atoi(value));
        else if (longs == 1)
            qmo_snprintf(out, size, format, (long)atoi(value));
        else
            qmo_snprintf(out, size, format, (long long)atoi(value));
        return true;
    case 'f':
        if (longs > 1)
            return false;
        qmo_snprintf(out, size, format, atof(value));
        return true;
    case 's':
        // "%ls" would expect a wide text, while value is narrow.
        if (longs > 0)
            return false;
        qmo_snprintf(out, size, format, value);
        return true;
    default: return false;
    }
}

/* Appends a copy of text to the pointer xar *list. */
template <class Char> Char **listAdd(Char ***list, int capacity, const Char *text, Char *(*copy)(const Char *))
{
    // The list stores the pointer, so the copy belongs to the list once the append succeeds; until
    // then it is released here. The append gets the address of the list variable and may change
    // it, so *list is read again for the result.
    if (!list || !text)
        return nullptr;
    Char *item = copy(text);
    if (!item || !xar_alloc_or_append(list, 1, sizeof(Char *), capacity > 0 ? capacity : 1, &item)) {
        rlsmem(item);
        return nullptr;
    }
    return *list;
}

/* Major version and text of the browser, "" when none. */
int browserVersion(qmoString &version)
{
    char value[CT_BROWSER_VERSION_SIZE] = "";
    // Both failure paths return before version is assigned, so the caller's string keeps what it
    // held.
    if (!reg_get_string(HKEY_LOCAL_MACHINE, kBrowserKey, "Version", (int)sizeof value, value))
        return -1;
    if (value[0] < '0' || value[0] > '9') {
        dbg_info(kBrowserReporter, "Unexpected key value: %s", value);
        return -1;
    }
    version = value;
    // The first dot-separated word is the major number: "9.11" gives 9.
    return atoi(version.GetWord(0, ".", 0).c_str());
}

} // namespace

extern "C" {

/* ---- files ---- */

char *string_read_from_file(const wchar16 *path)
try {
    pfa_file *record = path ? pfa_from_wname(path) : nullptr;
    if (!record) {
        // An empty text stands in for a null path, so that "%ws" gets a pointer it can read.
        dbg_info(kReadReporter, "FAILED to open file %ws\n", path ? path : u"");
        return nullptr;
    }
    char *text = readRecord(record, path);
    pfa_free_vyr_file(&record);
    return text;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *ct_read_file_wide(const wchar16 *path)
try {
    // The narrow text is only an intermediate and is released whether or not the conversion
    // worked. The conversion sees a terminated text, so it ends at the first NUL byte of the file.
    char *narrow = string_read_from_file(path);
    if (!narrow)
        return nullptr;
    wchar16 *wide = vyr_str_to_new_wstr(narrow);
    rlsmem(narrow);
    return wide;
}
QMO_C_CATCH(qmoNullConv)

int ct_write_file_wide(const wchar16 *text, const wchar16 *path)
try {
    if (!path || !*path || !text)
        return 0;
    pfa_file *record = pfa_from_wname(path);
    if (!record) {
        dbg_info("ct_write_file_wide", "Failed to create the file %ws\n", path);
        return 0;
    }
    int ok = 0;
    // An empty text is not refused above: the file is still opened for writing, which replaces its
    // earlier contents.
    if (pfa_fopen(record, 0, "wb") == 0) {
        ok = pfa_put_encode(record, ENC_T_UNKNOWN) == 0 && pfa_fprintf(record, "%ws", text) == 0;
        // The close stands first in the condition so that it runs even after a failed write. Its
        // own failure turns a good write into 0.
        ok = pfa_close(record) == 0 && ok;
    }
    pfa_free_vyr_file(&record);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int ct_copy_file_to_dir(const wchar16 *source, const wchar16 *target_name, pfa_file *dir, wchar16 *target_full)
try {
    if (!dir)
        dir = pfa_get_cur_dir();
    pfa_file *from = source ? pfa_from_wname(source) : nullptr;
    // The target name is resolved inside dir, the source name on its own. dir is not freed here,
    // whether it was passed in or is the current directory.
    pfa_file *to = dir && target_name ? pfa_from_wname_in_dir(dir, target_name) : nullptr;
    int status = 1;
    if (from && to) {
        status = pfa_copy_file(from, 0, to, 2);
        if (status == 0 && target_full) {
            // The copy is already made, so failing to get its name does not change the status: the
            // result is 0 with target_full empty. When the copy itself fails, target_full is not
            // touched.
            char full[PFA_NAME_SIZE];
            if (pfa_get_full_name(to, full) != 0 || str_to_wstr_fit(full, PFA_NAME_SIZE, target_full) != 0)
                target_full[0] = 0;
        }
    }
    pfa_free_vyr_file(&from);
    pfa_free_vyr_file(&to);
    return status;
}
QMO_C_CATCH(qmoNullConv)

int ct_compare_file_names(const wchar16 *a, const wchar16 *b)
try {
    pfa_file *ra = a ? pfa_from_wname(a) : nullptr;
    pfa_file *rb = b ? pfa_from_wname(b) : nullptr;
    int order;
    if (!ra || !rb) {
        order = sign(vyr_wstrcmp_null(a, b));
    } else {
        // The statuses of the queries are not checked. The buffers start empty, and are emptied
        // again before each reuse, so a part that is not delivered compares as "" and not as the
        // part before it.
        char x[PFA_NAME_SIZE] = "", y[PFA_NAME_SIZE] = "";
        pfa_get_base_name(ra, x);
        pfa_get_base_name(rb, y);
        order = sign(strcmp(x, y));
        if (order == 0) {
            int tx = 0, ty = 0;
            x[0] = y[0] = 0;
            pfa_get_location_string(ra, x, &tx);
            pfa_get_location_string(rb, y, &ty);
            // Not reduced to -1 or 1 as the text comparisons are, so callers may rely only on the
            // sign of the result. No version is asked for at any step.
            order = tx - ty;
            if (order == 0)
                order = sign(strcmp(x, y));
        }
        if (order == 0) {
            x[0] = y[0] = 0;
            pfa_get_ext(ra, x);
            pfa_get_ext(rb, y);
            order = sign(strcmp(x, y));
        }
    }
    pfa_free_vyr_file(&ra);
    pfa_free_vyr_file(&rb);
    return order;
}
QMO_C_CATCH(qmoNullConv)

/* ---- strings ---- */

int ct_str_starts_with(const char *text, const char *prefix)
try {
    return affix_match(text, prefix, false);
}
QMO_C_CATCH(qmoNullConv)

int ct_str_ends_with(const char *text, const char *suffix)
try {
    return affix_match(text, suffix, true);
}
QMO_C_CATCH(qmoNullConv)

int ct_wstr_starts_with(const wchar16 *text, const wchar16 *prefix)
try {
    return affix_match(text, prefix, false);
}
QMO_C_CATCH(qmoNullConv)

int ct_wstr_ends_with(const wchar16 *text, const wchar16 *suffix)
try {
    return affix_match(text, suffix, true);
}
QMO_C_CATCH(qmoNullConv)

int ct_wstr_starts_with_nocase(const wchar16 *text, const wchar16 *prefix)
try {
    return text && prefix && vyr_wstrncasecmp(text, prefix, vyr_wstrlen(prefix)) == 0;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *ct_wstr_find(const wchar16 *text, const wchar16 *pattern)
try {
    if (!text || !pattern)
        return nullptr;
    int at = wstr_find(text, pattern);
    // Points into the caller's text, not into a copy, so it lives as long as that text. The cast
    // drops const: write through it only when the text itself is writable.
    return at < 0 ? nullptr : const_cast<wchar16 *>(text) + at;
}
QMO_C_CATCH(qmoNullConv)

char *ct_str_replace_char(char *text, char from, char to)
try {
    // The pointer moves on before the next test, so with a NUL as the replacement the loop still
    // runs to the original terminator: "a,b,c" becomes three terminated pieces.
    for (char *p = text; p && *p; p++)
        if (*p == from)
            *p = to;
    return text;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *ct_wstr_replace_char(wchar16 *text, wchar16 from, wchar16 to)
try {
    for (wchar16 *p = text; p && *p; p++)
        if (*p == from)
            *p = to;
    return text;
}
QMO_C_CATCH(qmoNullConv)

int ct_wstr_is_blank(const wchar16 *text)
try {
    // Null and empty texts never enter the loop and so count as blank.
    for (const wchar16 *p = text; p && *p; p++)
        if (!qmo_iswspace(*p))
            return 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int ct_wstr_is_ascii(const wchar16 *text)
try {
    for (const wchar16 *p = text; p && *p; p++)
        if (!qmo_iswascii(*p))
            return 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

char *ct_str_append_bounded(char *text, const char *source, int limit)
try {
    if (!text || !source)
        return text;
    size_t length = strlen(text);
    if (limit > 0 && length < (size_t)limit) {
        // limit does not count the terminator, so the buffer needs limit + 1 bytes. "abc" with
        // limit 5 has room for 2 and takes "xy" of "xyz". A text already at the limit is left as
        // it is. Source is not read past the room.
        size_t room = (size_t)limit - length, n = strnlen(source, room);
        memcpy(text + length, source, n);
        text[length + n] = 0;
    }
    return text;
}
QMO_C_CATCH(qmoNullConv)

char *ct_wstr_to_str_fixed(char *buffer, const wchar16 *text, int size)
try {
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = 0;
    char *narrow = text ? vyr_wstr_to_new_str(text) : nullptr;
    if (narrow) {
        // With size 4 and "ab" followed by a two-byte UTF-8 character, n starts at 3, on the
        // second byte of that character. The loop steps back to its first byte at 2, and only "ab"
        // is copied.
        size_t n = strnlen(narrow, (size_t)size - 1);
        /* Never leave half a character at the cut. */
        if (narrow[n] != 0)
            while (n > 0 && ((unsigned char)narrow[n] & 0xC0) == 0x80)
                n--;
        memcpy(buffer, narrow, n);
        buffer[n] = 0;
        rlsmem(narrow);
    }
    return buffer;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *ct_str_to_wstr_fixed(wchar16 *buffer, const char *text, int size)
try {
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = 0;
    wchar16 *wide = text ? vyr_str_to_new_wstr(text) : nullptr;
    if (wide) {
        vyr_wstrncpy(buffer, wide, size);
        // Written in every case, because a bounded copy that fills the buffer may leave no
        // terminator.
        buffer[size - 1] = 0;
        rlsmem(wide);
    }
    return buffer;
}
QMO_C_CATCH(qmoNullConv)

char **ct_str_list_add(char ***list, int capacity, const char *text)
try {
    return listAdd(list, capacity, text, vyr_strdup);
}
QMO_C_CATCH(qmoNullConv)

wchar16 **ct_wstr_list_add(wchar16 ***list, int capacity, const wchar16 *text)
try {
    return listAdd(list, capacity, text, vyr_wstrdup);
}
QMO_C_CATCH(qmoNullConv)

char ct_hex_digit(int value)
try {
    if (value >= 0 && value <= 9)
        return (char)('0' + value);
    if (value >= 10 && value <= 15)
        return (char)('A' + value - 10);
    // The NUL would end an encoded text early. urlEncode never gets here, since it passes four
    // bits at a time.
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int ct_hex_value(int c)
try {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 'a' is 97 and gives 10. Other characters give numbers outside 0 to 15 or without meaning, so
    // callers test with isHex first.
    return c - 87;
}
QMO_C_CATCH(qmoNullConv)

/* ---- one value ---- */

const char *ct_format_one_value(const char *format, const char *value)
try {
    // Cleared before value is read, so an earlier result of this function cannot be passed as
    // value: it would arrive empty. A null format returns this empty text.
    g_oneValue[0] = 0;
    if (format && !formatOneValue(format, value, g_oneValue, sizeof g_oneValue))
        g_oneValue[0] = 0;
    return g_oneValue;
}
QMO_C_CATCH(qmoNullConv)

/* ---- URLs ---- */

char *ct_url_encode(const char *text, int mask)
try {
    if (!text)
        return nullptr;
    // Without the unsigned cast a byte such as 0xE9 could widen to a negative number and take the
    // "%u" form instead of "%E9".
    return urlEncode((const unsigned char *)text, (int)strlen(text), mask);
}
QMO_C_CATCH(qmoNullConv)

char *ct_url_encode_wide(const wchar16 *units, int count, int mask)
try {
    if (!units || count < 0)
        return nullptr;
    // The count rules here, not a terminator: a zero unit is encoded as "%00", and a count of 0
    // gives an empty text.
    return urlEncode(units, count, mask);
}
QMO_C_CATCH(qmoNullConv)

char *ct_url_decode(char *text)
try {
    if (!text)
        return nullptr;
    // Three characters become one, so the writer never overtakes the reader and the text can be
    // its own target. Decoded characters are not scanned again: "%2541" gives "%41". '+' stays,
    // and so does "%uXXXX", since 'u' is no hexadecimal digit.
    char *w = text;
    for (const char *r = text; *r;) {
        if (r[0] == '%' && isHex(r[1]) && isHex(r[2])) {
            *w++ = (char)(ct_hex_value(r[1]) * 16 + ct_hex_value(r[2]));
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return text;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *ct_url_decode_wide(wchar16 *text)
try {
    if (!text)
        return nullptr;
    // Decoding works on the narrow form so that the escapes of one multibyte character are joined
    // before they are made wide again.
    char *narrow = vyr_wstr_to_new_str(text);
    if (!narrow)
        return text;
    size_t before = strlen(narrow);
    ct_url_decode(narrow);
    // An escape shortens the text by two bytes, so an equal length means nothing was decoded. The
    // caller's text is then left alone rather than sent through two conversions.
    if (strlen(narrow) < before) {
        /* Each escape becomes one byte and so at most one unit: the result
        ** fits where the text was; checked all the same. */
        wchar16 *wide = vyr_str_to_new_wstr(narrow);
        if (wide && vyr_wstrlen(wide) <= wideLength(text))
            vyr_wstrcpy(text, wide);
        rlsmem(wide);
    }
    rlsmem(narrow);
    return text;
}
QMO_C_CATCH(qmoNullConv)

char *ct_file_url(const char *path, char *buffer, int size)
try {
    return fileUrl(path, buffer, size);
}
QMO_C_CATCH(qmoNullConv)

wchar16 *ct_file_url_wide(const wchar16 *path, wchar16 *buffer, int size)
try {
    return fileUrl(path, buffer, size);
}
QMO_C_CATCH(qmoNullConv)

/* ---- time stamps ---- */

const char *ct_default_time_format(void)
try {
    return kDefaultTimeFormat;
}
QMO_C_CATCH(qmoNullConv)

int ct_format_time(const ptime *t, const char *format, wchar16 *buffer, int size)
try {
    ptime local;
    if (!t || !buffer || size <= 0 || !ptime_to_local(t, &local))
        return 0;
    qmoTime stamp(0);
    // The record counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
    if (!stamp.Set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                   -1))
        return 0;
    qmoString text = stamp.Format(format ? format : kDefaultTimeFormat, false);
    if (!text.c_str() || !*text.c_str())
        return 0;
    wchar16 *wide = vyr_str_to_new_wstr(text.c_str());
    // Strictly less, to leave a unit for the terminator. A stamp that does not fit is not cut: the
    // result is 0 and buffer stays untouched, as on every other failure.
    int ok = wide && vyr_wstrlen(wide) < size;
    if (ok)
        vyr_wstrcpy(buffer, wide);
    rlsmem(wide);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int ct_time_text_length(const char *format)
try {
    // Measures one sample stamp in wide units, without the terminator. A format with month or day
    // names can give another length for another time.
    qmoString text = qmoTime().Format(format ? format : kDefaultTimeFormat, false);
    wchar16 *wide = text.c_str() ? vyr_str_to_new_wstr(text.c_str()) : nullptr;
    int length = wideLength(wide);
    rlsmem(wide);
    return length;
}
QMO_C_CATCH(qmoNullConv)

/* ---- browser ---- */

int vyrtk_check_browser_is_available(void)
try {
    qmoString version;
    int major = browserVersion(version);
    if (major == -1) {
        dbg_info(kBrowserReporter, "IE 6 or above is not installed on this machine");
        return 0;
    }
    bool pass = major >= 6;
    // The variable only has to exist; its value is not looked at. The second word of the version
    // then decides: "5.50" passes with 50, "5.00" does not.
    if (!pass && major == 5 && getenv("USE_LESSER_IE_VERSION"))
        pass = atoi(version.GetWord(1, ".", 0).c_str()) >= 50;
    if (pass)
        return 1;
    dbg_info(kBrowserReporter, "IE version is %s", version.c_str());
    dbg_info(kBrowserReporter, "IE 6 or above is not installed on this machine");
    return 0;
}
QMO_C_CATCH(qmoNullConv)

/* ---- bits and releases ---- */

uint32_t ct_flags_change(uint32_t *word, uint32_t bits, int set)
try {
    if (!word)
        return 0;
    // The old word is returned so that a caller can put it back. Clearing 0x2 in 0x6 stores 0x4
    // and returns 0x6.
    uint32_t old = *word;
    *word = set ? old | bits : old & ~bits;
    return old;
}
QMO_C_CATCH(qmoNullConv)

int ct_flags_any(uint32_t a, uint32_t b)
try {
    return (int32_t)(a & b) > 0;
}
QMO_C_CATCH(qmoNullConv)

int ct_release_and_free(void **block)
try {
    if (!block || !*block)
        return 0;
    // The function pointer and the data pointer live inside the block, so the data must be
    // released first. A missing or refusing function leaves the block as it was, and the call can
    // be repeated.
    ct_release_block *b = (ct_release_block *)*block;
    if (!b->release || !b->release(b->data))
        return 0;
    relmem(block);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

int ct_browser_major_version(qmoString &version)
try {
    return browserVersion(version);
}
QMO_C_CATCH(qmoNullConv)

int ct_file_name_ext_ver(const wchar16 *path, qmoString &out)
try {
    wchar16 location[PFA_NAME_SIZE], base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], version[PFA_NAME_SIZE];
    int status = parse_filename_buffer(path, location, base, ext, version);
    if (status != 0)
        return status;
    // The location is dropped, and out is not touched when parsing fails. "part", "prt" and "3"
    // give "part.prt.3"; without an extension the version follows the name directly, as in
    // "part.3".
    out = base;
    if (ext[0]) {
        out += ".";
        out += ext;
    }
    if (version[0]) {
        out += ".";
        out += version;
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)
