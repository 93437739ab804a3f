/*
** String rows of the compact binary form: plain, widened and transcoded
** strings, into a caller's buffer or into new memory of the handle.
**
** Work areas are fixed (1024 to 4096 bytes); whatever does not fit a work
** area or a destination is cut at a whole character and the handle marked,
** while the stored string is consumed to its NUL.
*/
#include <algorithm>
#include <cstring>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmouconv.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "modelfile/viz22str.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztext.h"

namespace {

constexpr int kAllocWork = 1028;    /* plain narrow strings read into new memory */
constexpr int kWideWork = 4096;     /* narrow text of a wide string */
constexpr int kConvScratch = 1024;  /* the dropped rest of a cut transcoded string */
constexpr int kConvWideWork = 2048; /* transcoded wide strings read into new memory */
constexpr int kMbWork = 1024;       /* transcoded narrow strings read into new memory */
constexpr char kReadName[] = "viz22_read_string_buf";
constexpr char kAssert[] = "(uerr == QMO_E_OK)";

using u8 = unsigned char;

void *handle_getmem(VIZ_FILE *f, size_t n) { return viz_handle_getmem(f, n); }

void mark_cut(VIZ_FILE *f, bool cut)
{
    if (cut && viz_is_valid(f))
        f->text_truncated = 1;
}

size_t wide_length(const char16_t *w, size_t bound)
{
    size_t n = 0;
    while (n < bound && w[n])
        ++n;
    return n;
}

/* Units of a wide source held in size bytes, its NUL included (0: to the NUL). */
size_t wide_units(const char16_t *w, int size)
{
    return wide_length(w, size > 0 ? size_t(size / 2 > 0 ? size / 2 - 1 : 0) : SIZE_MAX);
}

/* The narrow text of the first n units of w into out (cap bytes), cut at a
** whole character; empty when the conversion fails. */
void narrow_of(const char16_t *w, size_t n, char *out, int cap)
{
    char16_t local[kWideWork];
    const char16_t *src = w;
    if (w[n] != 0) { /* not terminated inside its field */
        n = n < size_t(kWideWork) - 1 ? n : size_t(kWideWork) - 1;
        std::memcpy(local, w, n * sizeof *w);
        local[n] = 0;
        src = local;
    }
    if (vyr_wstr_to_str_n(src, out, cap) != VYR_CONV_OK)
        out[0] = 0;
}

/* The wide text of narrow (at most kWideWork - 1 bytes) into out of cap
** units, cut at a whole character; true when cut. */
bool widen_into(const char *narrow, int utf8, char16_t *out, int cap)
{
    char16_t wide[kWideWork + 1];
    wide[0] = 0;
    if (utf8) {
        int n = 0;
        if (qmoStrUtf8ToUtf16Ex(wide, kWideWork + 1, &n, narrow, int(strlen(narrow)), 1) != E_OK)
            wide[0] = 0;
    } else if (!vyr_str_to_wstr(wide, narrow)) {
        wide[0] = 0;
    }
    if (!out || cap <= 0)
        return wide[0] != 0;
    size_t n = wide_length(wide, kWideWork);
    size_t k = n < size_t(cap) ? n : size_t(cap) - 1;
    if (k < n && k > 0 && wide[k - 1] >= 0xD800 && wide[k - 1] < 0xDC00)
        --k; /* no lone half of a pair */
    std::memcpy(out, wide, k * sizeof *out);
    out[k] = 0;
    return k < n;
}

/* A copy of wide text (with its NUL) in new memory of the handle. */
char16_t *wide_copy(VIZ_FILE *f, const char16_t *w)
{
    const size_t n = wide_length(w, SIZE_MAX);
    auto *p = static_cast<char16_t *>(handle_getmem(f, (n + 1) * sizeof *w));
    if (p)
        std::memcpy(p, w, (n + 1) * sizeof *w);
    return p;
}

char *narrow_copy(VIZ_FILE *f, const char *text, size_t extra)
{
    const size_t n = strlen(text) + 1;
    auto *p = static_cast<char *>(handle_getmem(f, n + extra));
    if (p)
        std::memcpy(p, text, n);
    return p;
}

/* Ends a cut UTF-8 text at its last whole character. */
char *trim_utf8(char *begin, char *t)
{
    char *q = t;
    while (q > begin && (u8(q[-1]) & 0xC0) == 0x80)
        --q;
    if (q == begin)
        return t;
    const u8 lead = u8(q[-1]);
    const int want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return t - (q - 1) < want ? q - 1 : t;
}

/* Ends cut UTF-16 text (t counts bytes) without a lone leading half. */
char *trim_utf16(char *begin, char *t)
{
    if (t - begin < 2)
        return t;
    char16_t last;
    std::memcpy(&last, t - 2, sizeof last);
    return last >= 0xD800 && last < 0xDC00 ? t - 2 : t;
}

/* The stored string's bytes [*first, *nul) after its first-byte rule; false
** for the empty string or after a data error. The cursor ends after the NUL. */
bool stored_string(char **cur, const char *end, const char **first, const char **nul)
{
    if (!end || *cur >= end) {
        viz_read_data_error(nullptr, kReadName, "%s", "value runs past the end of the data");
        return false;
    }
    const u8 b = u8(**cur);
    if (b == 0) {
        ++*cur;
        return false;
    }
    if (b == VIZ22C_ESCAPE)
        ++*cur;
    else if (b >= VIZ22C_DECLARATOR)
        viz_read_data_error(nullptr, kReadName, "%s", "Illegal VIZ22C");
    const char *p = *cur;
    const char *z = p < end ? static_cast<const char *>(std::memchr(p, 0, size_t(end - p))) : nullptr;
    if (!z) {
        *cur = const_cast<char *>(end);
        viz_read_data_error(nullptr, kReadName, "%s", "string without its end");
        return false;
    }
    *cur = const_cast<char *>(z) + 1;
    *first = p;
    *nul = z;
    return true;
}

} // namespace

/* ---- plain narrow strings ---- */

void viz22_write_string_row(char **cur, const void *value, VIZ_FILE *, int size)
{
    const char *text = static_cast<const char *>(value);
    const size_t n = size > 0 ? strnlen(text, size_t(size) - 1) : strlen(text);
    if (n && u8(text[0]) >= VIZ22C_DECLARATOR)
        *(*cur)++ = char(VIZ22C_ESCAPE);
    std::memcpy(*cur, text, n);
    *cur += n;
    *(*cur)++ = 0;
}

void viz22_read_string_buf_row(char **cur, void *dest, VIZ_FILE *file, int size)
{
    mark_cut(file, viz22_read_string_cut(cur, viz22_read_end(file), static_cast<char *>(dest), size, kReadName));
}

void viz22_read_string_alloc(char **cur, void *dest, VIZ_FILE *file, int)
{
    char work[kAllocWork];
    mark_cut(file, viz22_read_string_cut(cur, viz22_read_end(file), work, kAllocWork, "viz22_read_string_alloc"));
    char *p = narrow_copy(file, work, 1);
    std::memcpy(dest, &p, sizeof p);
}

/* ---- wide strings as process text ---- */

void viz22_write_wstring(char **cur, const void *value, VIZ_FILE *file, int size)
{
    const auto *w = static_cast<const char16_t *>(value);
    char work[kWideWork];
    narrow_of(w, wide_units(w, size), work, kWideWork);
    viz22_write_string_row(cur, work, file, 0);
}

namespace {

/* The stored narrow string widened into dest (cap units) or new memory. */
void read_wide(char **cur, void *dest, VIZ_FILE *file, int cap_units, int utf8, bool alloc)
{
    char work[kWideWork];
    bool cut = viz22_read_string_cut(cur, viz22_read_end(file), work, kWideWork, kReadName) != 0;
    if (alloc) {
        char16_t wide[kWideWork];
        cut |= widen_into(work, utf8, wide, kWideWork);
        char16_t *p = wide_copy(file, wide);
        std::memcpy(dest, &p, sizeof p);
    } else {
        cut |= widen_into(work, utf8, static_cast<char16_t *>(dest), cap_units);
    }
    mark_cut(file, cut);
}

} // namespace

void viz22_read_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size)
{
    read_wide(cur, dest, file, size / 2, 0, false);
}

void viz22_read_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int) { read_wide(cur, dest, file, 0, 0, true); }

void viz22_read_utf8_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size)
{
    read_wide(cur, dest, file, size / 2, 1, false);
}

void viz22_read_utf8_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int)
{
    read_wide(cur, dest, file, 0, 1, true);
}

/* ---- transcoded strings ---- */

namespace {

/* The start of the character at or before p: in UTF-16 text (unit 2) or in
** UTF-8 text (unit 1). */
const char *char_start(const char *begin, const char *p, int unit)
{
    if (unit == 2) {
        p = begin + ((p - begin) & ~ptrdiff_t(1));
        char16_t c = 0;
        if (p > begin)
            std::memcpy(&c, p, sizeof c);
        return c >= 0xDC00 && c < 0xE000 ? p - 2 : p;
    }
    while (p > begin && (u8(*p) & 0xC0) == 0x80)
        --p;
    return p;
}

QmoErrorT transcode_into(char *start, char *limit, char **t, qmoUConverter *target, qmoUConverter *from,
                         const char *source, const char *end)
{
    *t = start;
    const char *s = source;
    return qmoUConv_Transcode(target, t, limit, from, &s, end, 1, 1, 0);
}

/* Writes the transcoded string; unit names the source's character
** boundaries (2 UTF-16, 1 UTF-8, 0 unknown), so that a string cut to the
** limit ends with a whole character. */
void conv_write(char **cur, const char *source, const char *source_end, qmoUConverter *target, qmoUConverter *from,
                int unit)
{
    *(*cur)++ = char(VIZ22C_ESCAPE);
    char *const start = *cur;
    char *const limit = start + VIZ22_CONV_LIMIT - 1; /* room for the NUL */
    const char *end = source_end ? source_end : source + strlen(source);
    char *t = start;
    if (!target || !from) {
        const size_t k = std::min(size_t(end - source), size_t(limit - start));
        std::memcpy(t, source, k);
        t += k;
    } else {
        const QmoErrorT uerr = transcode_into(start, limit, &t, target, from, source, end);
        if (uerr != E_OK)
            dbg_err_crash("viz22_conv_write_str_low", "assertion failed: %s", kAssert);
        if (uerr == E_BUFFER_OVERFLOW && unit) {
            /* The longest run of whole characters whose text fits. */
            const char *lo = source, *hi = end;
            for (;;) {
                const char *mid = char_start(source, lo + (hi - lo) / 2, unit);
                if (mid <= lo)
                    break;
                if (transcode_into(start, limit, &t, target, from, source, mid) == E_OK)
                    lo = mid;
                else
                    hi = mid;
            }
            transcode_into(start, limit, &t, target, from, source, lo);
        }
    }
    *t = 0;
    *cur = t + 1;
}

} // namespace

void viz22_conv_write_str_low(char **cur, const char *source, const char *source_end, qmoUConverter *target,
                              qmoUConverter *from)
{
    conv_write(cur, source, source_end, target, from, qmoUnicodeIsEnabled() ? 1 : 0);
}

void viz22_conv_write_str(char **cur, const void *value, VIZ_FILE *file, int size)
{
    const char *text = static_cast<const char *>(value);
    const char *end = size > 0 ? text + strnlen(text, size_t(size) - 1) : nullptr;
    viz22_conv_write_str_low(cur, text, end, file->file_conv, file->process_conv);
}

void viz22_conv_write_wstr(char **cur, const void *value, VIZ_FILE *file, int size)
{
    const auto *w = static_cast<const char16_t *>(value);
    const char *begin = reinterpret_cast<const char *>(w);
    const char *end = reinterpret_cast<const char *>(w + wide_units(w, size));
    if (file->wide_conv)
        conv_write(cur, begin, end, file->file_conv, file->wide_conv, 2);
    else
        viz22_mbconv_write_wstr(cur, value, file, size);
}

void viz22_mbconv_write_wstr(char **cur, const void *value, VIZ_FILE *file, int size)
{
    const auto *w = static_cast<const char16_t *>(value);
    char work[kWideWork];
    narrow_of(w, wide_units(w, size), work, kWideWork);
    viz22_conv_write_str_low(cur, work, nullptr, file->file_conv, file->process_conv);
}

void viz22_conv_read_string_buf_low(char **cur, char *dest, qmoUConverter *target, qmoUConverter *from, int capacity,
                                    int wide, VIZ_FILE *file)
{
    const int term = wide ? 2 : 1;
    if (wide)
        capacity &= ~1;
    const bool room = dest && capacity >= term;
    if (room)
        std::memset(dest, 0, size_t(term));
    const char *p = nullptr, *nul = nullptr;
    if (!stored_string(cur, viz22_read_end(file), &p, &nul) || !room)
        return;
    char *const limit = dest + capacity - term;
    char *t = dest;
    bool cut = false;
    if (!target || !from) {
        const size_t n = size_t(nul - p), k = n < size_t(limit - dest) ? n : size_t(limit - dest);
        std::memcpy(dest, p, k);
        t += k;
        cut = k < n;
    } else {
        const char *s = p;
        QmoErrorT uerr = qmoUConv_Transcode(target, &t, limit, from, &s, nul, 1, 1, 0);
        if (uerr == E_BUFFER_OVERFLOW) {
            /* The rest is converted and dropped, so the converters end clean. */
            cut = true;
            char scratch[kConvScratch];
            for (int progress = 1; uerr == E_BUFFER_OVERFLOW && progress;) {
                char *u = scratch;
                const char *before = s;
                uerr = qmoUConv_Transcode(target, &u, scratch + sizeof scratch, from, &s, nul, 0, 1, 0);
                progress = u != scratch || s != before;
            }
            t = wide ? trim_utf16(dest, t) : qmoUnicodeIsEnabled() ? trim_utf8(dest, t) : t;
        }
        if (uerr != E_OK && uerr != E_BUFFER_OVERFLOW)
            viz_read_data_error(file, "viz22_conv_read_string_buf_low", "assertion failed: %s", kAssert);
    }
    std::memset(t, 0, size_t(term));
    mark_cut(file, cut);
}

void viz22_conv_read_string_buf(char **cur, void *dest, VIZ_FILE *file, int size)
{
    viz22_conv_read_string_buf_low(cur, static_cast<char *>(dest), file->process_conv, file->file_conv, size, 0, file);
}

void viz22_conv_read_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size)
{
    viz22_conv_read_string_buf_low(cur, static_cast<char *>(dest), file->wide_conv, file->file_conv, size, 1, file);
}

void viz22_conv_read_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int)
{
    char16_t work[kConvWideWork / 2];
    viz22_conv_read_string_buf_low(cur, reinterpret_cast<char *>(work), file->wide_conv, file->file_conv, kConvWideWork,
                                   1, file);
    char16_t *p = wide_copy(file, work);
    std::memcpy(dest, &p, sizeof p);
}

void viz22_mbconv_read_string_alloc(char **cur, void *dest, VIZ_FILE *file, int)
{
    char work[kMbWork];
    viz22_conv_read_string_buf_low(cur, work, file->process_conv, file->file_conv, kMbWork, 0, file);
    char *p = narrow_copy(file, work, 0);
    std::memcpy(dest, &p, sizeof p);
}

namespace {

void mbconv_read_wide(char **cur, void *dest, VIZ_FILE *file, int cap_units, bool alloc)
{
    char work[kWideWork];
    viz22_conv_read_string_buf_low(cur, work, file->process_conv, file->file_conv, kWideWork, 0, file);
    if (alloc) {
        char16_t wide[kWideWork];
        mark_cut(file, widen_into(work, 0, wide, kWideWork));
        char16_t *p = wide_copy(file, wide);
        std::memcpy(dest, &p, sizeof p);
    } else {
        mark_cut(file, widen_into(work, 0, static_cast<char16_t *>(dest), cap_units));
    }
}

} // namespace

void viz22_mbconv_read_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size)
{
    mbconv_read_wide(cur, dest, file, size / 2, false);
}

void viz22_mbconv_read_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int)
{
    mbconv_read_wide(cur, dest, file, 0, true);
}
