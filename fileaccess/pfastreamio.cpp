/*
 * Reads, writes and positions open files while converting between the file's encoding and the
 * process's, with all real input and output going through the pfaloc_call functions. The first
 * read or write settles the encoding in pfa_setup_transcoding, which either leaves the stream
 * plain or gives it a pair of converters. A converting read takes raw bytes into a UTF-16 pivot
 * and from there into the caller's buffer; a character cut by the end of that buffer waits in the
 * stream's held bytes. A converting write runs the other way, and the converters keep an
 * incomplete character between writes. Because reads run ahead of the caller, pivot_base,
 * pivot_fed and the offsets record where the reader really stands, and pfa_switch_stream_op must
 * run before the direction changes.
 */
#include "fileaccess/pfastreamio.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "basictk/i18n/qmobom.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmouconv.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfafsstream.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

namespace {

// One size serves two measures: units in the pivot, and bytes in the raw and output buffers on the
// stack.
constexpr int CHUNK = PFA_PIVOT_UNITS;
constexpr unsigned SUBSTITUTE = 26;
/* The most bytes one UTF-16 unit makes in a process encoding (UTF-8 or an
** EUC encoding). */
constexpr int MAX_BYTES_PER_UNIT = 3;
/* Languages whose plain line reads give back a cut character. */
constexpr int CUT_LANGUAGES[] = {1, 6, 11};

// Presence alone counts, so a variable set to 0 turns its switch on too.
bool hasEnv(const char *name) { return qmo_getenv(name) != nullptr; }

bool writeUnicodeSet()
{
    // Looked up once, at the first call; a later change to the environment has no effect in this
    // process.
    static const bool on = hasEnv("PFA_WRITE_UNICODE");
    return on;
}

bool alwaysTranscode()
{
    static const bool on = hasEnv("PFA_ALWAYS_TRANSCODE");
    return on;
}

int eucEncoding() { return qmoLangEucEncoding(qmoLangGetCurrent()); }
int processEncoding() { return qmoUnicodeIsEnabled() ? ENCODING_UTF8 : eucEncoding(); }
// Differs from processEncoding when PFA_WRITE_UNICODE is set in a process without Unicode: files
// with no stated encoding are then written as UTF-8, so the write converts from the EUC encoding.
int defaultWriteEncoding() { return qmoUnicodeIsEnabled() || writeUnicodeSet() ? ENCODING_UTF8 : eucEncoding(); }
// The range tests here and in isWideUtf rely on the numbering of the constants: UTF-8 lies below
// UTF16LE, and UTF32BE closes the range.
bool isUtf(int code) { return code >= ENCODING_UTF8 && code <= ENCODING_UTF32BE; }
bool isWideUtf(int code) { return code >= ENCODING_UTF16LE && code <= ENCODING_UTF32BE; }
bool isUtf16(int code) { return code == ENCODING_UTF16LE || code == ENCODING_UTF16BE; }
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Turns the symbolic codes into real encodings by the language current at the call, so the same
// code can give another answer after a language change. ENC_T_UNKNOWN has to be settled before it
// gets here; it is reported and then treated as the process encoding.
int normalized(int code)
{
    switch (code) {
    case PFA_ENC_NATIVE: return qmoLangNativeEncoding(qmoLangGetCurrent());
    case PFA_ENC_EUC: return eucEncoding();
    case ENC_T_UNKNOWN: dbg_err_crash("pfa_normalize_encoding", "ENC_T_UNKNOWN not allowed"); return processEncoding();
    case PFA_ENC_DEFAULT: return processEncoding();
    default: return code;
    }
}

bool sameEncoding(int a, int b) { return a == b || normalized(a) == normalized(b); }

/* 11 invalid or directory, 10 not open, else 0. */
int checkOpen(const pfa_file *f)
{
    if (!pfaValid(f) || f->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (!(f->flags & PFA_FL_OPEN) || !f->stream)
        return PFA_E_INACTIVE;
    return PFA_E_NO_ERROR;
}

bool traced() { return get_run_mode() == PFA_TRACE_MODE; }

int locPosition(pfa_file *f, int64_t *at) { return pfaloc_call_FLP(f, PFAM_PfaGetFilePosition, at); }
int locSetPosition(pfa_file *f, int64_t at) { return pfaloc_call_FLP(f, PFAM_PfaSetFilePosition, &at); }
int locWrite(pfa_file *f, const char *data, int count, int remote)
{
    return pfaloc_call_FLPII(f, PFAM_PfaWriteFile, (void *)data, count, remote);
}

// Read-ahead and held bytes are lost here, so a caller that still needs the reader's position must
// take it first. pivot_base keeps its old value until the next set-up or switch to reading.
void freeBuffers(pfa_stream *s)
{
    rlsmem(s->pivot);
    rlsmem(s->offsets);
    s->pivot = s->pivot_read = s->pivot_fill = s->pivot_end = nullptr;
    s->offsets = nullptr;
    s->held_start = s->held_end = nullptr;
    s->pivot_fed = 0;
}

void allocBuffers(pfa_stream *s)
{
    // An existing pivot may hold unread units, so it is kept as it is.
    if (s->pivot)
        return;
    s->pivot = (char16_t *)getmem(CHUNK * sizeof(char16_t));
    s->offsets = (int32_t *)getmem(CHUNK * sizeof(int32_t));
    s->pivot_read = s->pivot_fill = s->pivot;
    s->pivot_end = s->pivot + CHUNK;
    s->pivot_fed = 0;
}

// Moves the base over the bytes that the used-up units came from: with base 100 and 40 bytes fed,
// the base becomes 140 and the next raw chunk starts there.
void emptyPivot(pfa_stream *s)
{
    s->pivot_base += s->pivot_fed;
    s->pivot_fed = 0;
    s->pivot_read = s->pivot_fill = s->pivot;
}

bool holding(const pfa_stream *s) { return s->held_start && s->held_start < s->held_end; }

/* Held bytes first: 1 when some did not fit. */
int pfa_deliver_held_output(pfa_stream *s, char **out, char *limit)
{
    if (!s->held_start)
        return 0;
    size_t n = std::min((size_t)(s->held_end - s->held_start), (size_t)(limit - *out));
    memcpy(*out, s->held_start, n);
    *out += n;
    s->held_start += n;
    if (s->held_start < s->held_end)
        return 1;
    s->held_start = s->held_end = nullptr;
    return 0;
}

/* The bytes of one character that did not reach the caller wait in the
** stream for the next read; at is the file offset of the character. */
void hold(pfa_stream *s, const char *bytes, int n, int64_t at)
{
    // Overwrites whatever was held before, so earlier held bytes must have been delivered;
    // pfa_convert_pivot_to_output does that first.
    memcpy(s->held_area, bytes, (size_t)n);
    s->held_start = s->held_area;
    s->held_end = s->held_area + n;
    s->held_pos = at;
}

// File offset of the character a pivot unit came from. In UTF-16 it is arithmetic: with base 100
// the unit at index 2 lies at 104. Other encodings use the offset stored with the unit. An offset
// that cannot be right is reported and answered with the base.
int64_t unitPosition(const pfa_stream *s, const char16_t *unit)
{
    int32_t offset = isUtf16(s->file_encoding) ? (int32_t)(unit - s->pivot) * 2 : s->offsets[unit - s->pivot];
    if (offset < 0) {
        dbg_err_crash("pfa_get_file_position", "UConverter did not supply offsets");
        return s->pivot_base;
    }
    if (offset > s->pivot_fed) {
        dbg_err_crash("pfa_get_file_position", "offset %d too large for %d fread", offset, (int)s->pivot_fed);
        return s->pivot_base;
    }
    return s->pivot_base + offset;
}

/* Pivot units into the output, never past limit: runs that cannot overflow
** go straight in; the character at the edge goes through a small buffer and
** what does not fit is held (a line read in a UTF-8 process holds all of
** it, so a line never ends inside a character). Status 68 when the output
** filled or the range stopped after a newline. */
void pfa_convert_pivot_to_output(pfa_file *f, int stopAtNewline, int lineRead, char **outp, char *limit, int *status)
{
    pfa_stream *s = f->stream;
    char *out = *outp;
    *status = PFA_E_NO_ERROR;
    // Held bytes come before the pivot's units in the text, so nothing is converted until they
    // have all gone out.
    if (pfa_deliver_held_output(s, &out, limit)) {
        *outp = out;
        *status = E_BUFFER_OVERFLOW;
        return;
    }
    if (!s->pivot || s->pivot_read == s->pivot_fill) {
        // A chunk can be fed without making a unit, when it holds just part of a character; the
        // base still has to move past it.
        if (s->pivot && s->pivot_fed)
            emptyPivot(s);
        *outp = out;
        return;
    }
    const char16_t *end = s->pivot_fill;
    bool stopped = false;
    // The end unit itself belongs to the range, so the caller gets the newline. A zero unit ends
    // the range in the same way.
    if (stopAtNewline)
        for (const char16_t *p = s->pivot_read; p < s->pivot_fill; p++)
            if (*p == u'\n' || *p == 0) {
                end = p + 1;
                stopped = true;
                break;
            }
    bool full = false;
    const bool utf8 = processEncoding() == ENCODING_UTF8;
    while (s->pivot_read < end && !full) {
        int room = (int)(limit - out);
        if (room <= 0) {
            full = true;
            break;
        }
        const char16_t *src = s->pivot_read;
        // With 10 bytes of room this takes 3 units, at most 9 bytes. When the room drops below 3,
        // or a lone high surrogate is taken off, units becomes 0 and the character goes through
        // the edge step below.
        int units = std::min((int)(end - src), room / MAX_BYTES_PER_UNIT);
        if (units > 0 && src + units < end && isHigh(src[units - 1]))
            units--; /* a pair stays whole */
        if (units > 0) {
            /* Into UTF-8 the Unicode kernel gives the converter's bytes for
            ** every well-formed run; the converter takes what it stops at. */
            if (utf8) {
                u16stou8sConvertLow(&out, limit, &src, src + units);
                // src has moved on, so units shrinks by the same amount and src + units still
                // names the same end for the converter.
                units -= (int)(src - s->pivot_read);
                s->pivot_read = (char16_t *)src;
                if (units == 0)
                    continue;
            }
            QmoErrorT e = qmoUConv_FromPivot(s->process_conv, &out, limit, &src, src + units, 1);
            if (e != E_OK && e != E_BUFFER_OVERFLOW && traced())
                dbg_info("pfa_convert_pivot_to_output", "uerr = %d", e);
            s->pivot_read = (char16_t *)src;
            continue;
        }
        /* The edge: one character. */
        int n = (isHigh(src[0]) && src + 1 < end && isLow(src[1])) ? 2 : 1;
        char bytes[16];
        char *b = bytes;
        // Taken before the conversion moves src, since the held bytes must report the start of
        // their character as the file position.
        int64_t at = unitPosition(s, src);
        qmoUConv_FromPivot(s->process_conv, &b, bytes + sizeof bytes, &src, src + n, 1);
        s->pivot_read = (char16_t *)src;
        int len = (int)(b - bytes);
        int fits = std::min(len, room);
        // A three-byte character with 2 bytes of room: a line read in UTF-8 writes none of it and
        // holds all 3, while a counted read writes 2 and holds 1.
        if (lineRead && fits < len && processEncoding() == ENCODING_UTF8) {
            if (traced())
                dbg_info("pfa_convert_pivot_to_output", "partial output char");
            fits = 0;
        }
        memcpy(out, bytes, (size_t)fits);
        out += fits;
        if (fits < len) {
            hold(s, bytes + fits, len - fits, at);
            full = true;
        }
    }
    bool reached = s->pivot_read >= end;
    // Emptied once every unit is used. Units behind a newline stay for the next line, together
    // with the base and offsets that locate them.
    if (s->pivot_read == s->pivot_fill)
        emptyPivot(s);
    *outp = out;
    if (full || out >= limit || (stopped && reached))
        *status = E_BUFFER_OVERFLOW;
}

/* The first raw read of an open decides its encoding: 20 hands the rest to
** plain reads, -1 starts the pass again, 0 converts what was read. */
int pfa_first_read_setup(pfa_file *f, char *raw, int n, int64_t saved, int count, int stop, int rawStatus, char **out,
                         char *limit, int *mark)
{
    pfa_stream *s = f->stream;
    pfa_setup_transcoding(s, f->encoding, 1, (unsigned char *)raw, n, mark);
    if (!s->file_conv) {
        // With no mark nothing has to be skipped, so the bytes go back and a plain read takes them
        // again. This is needed when the four-byte probe took more than the caller asked for, or
        // when a line read must find its own end.
        if (*mark == 0 && (stop || n > count)) {
            locSetPosition(f, saved);
            return 20;
        }
        // Reading 10 bytes of a UTF-8 file with a 3-byte mark leaves 7 to copy. As 7 is below the
        // count, the answer is 20 and a plain read fetches the other 3. Bytes that do not fit go
        // back to the file.
        int behind = n - *mark;
        int k = std::min(behind, (int)(limit - *out));
        memcpy(*out, raw + *mark, (size_t)std::max(k, 0));
        *out += std::max(k, 0);
        if (k < behind)
            locSetPosition(f, saved + *mark + k);
        return k < count && rawStatus == 0 ? 20 : rawStatus;
    }
    bool lineEnd = false;
    for (int i = 0; i < std::min(3, n); i++)
        lineEnd = lineEnd || raw[i] == 0 || raw[i] == '\n';
    // The probe may have run past the count or into the second line, so the file goes back and the
    // next pass picks its read by the encoding now known. A line end in the fourth byte needs no
    // return, because nothing behind it was taken. After a mark the bytes are kept instead, as a
    // second pass would read the mark as text.
    if (*mark == 0 && (n > count || (stop && lineEnd))) {
        locSetPosition(f, saved);
        s->pivot_base = saved;
        return -1;
    }
    s->pivot_base = saved + *mark;
    return 0;
}

/* The converting read: raw chunks of the file through the pivot into the
** caller's buffer. 20: the rest is for plain reads. */
int pfa_read_and_convert(pfa_file *f, int count, int *got, char *buffer, int stop)
{
    pfa_stream *s = f->stream;
    char *out = buffer;
    // A line read keeps one byte for the terminator: a count of 10 gives at most 9 bytes of text,
    // and a count of 1 gives an empty line without touching the file.
    char *limit = buffer + count - (stop ? 1 : 0);
    char raw[CHUNK];
    int rawStatus = 0, lastGot = -1, lastRequest = 0;
    bool readMade = false, endOfInput = false;
    *got = 0;
    for (;;) {
        pfa_switch_stream_op(f, PFA_OP_READ);
        // Bytes of an unfinished character that the converter took from an earlier chunk. They lie
        // just before the next raw read, so the request size and the offsets below must allow for
        // them.
        int pending = s->file_conv ? qmoUConv_CountPendingToPivot(s->file_conv) : 0;
        if (s->ready && s->pivot) {
            char *before = out;
            int drained;
            // A chunk fetched by a line read already ends at its newline, so the pivot is searched
            // for one just when the chunk came from a block read.
            pfa_convert_pivot_to_output(f, stop && s->read_method != PFAM_PfaFgets, stop, &out, limit, &drained);
            if (drained == E_BUFFER_OVERFLOW)
                break;
            // A read was made and gave no output, so the input is at its end. The exception is a
            // chunk that merely added to an unfinished character: then pending is not 0, lastGot
            // is positive and the loop reads on.
            if (out == before && readMade && (pending == 0 || lastGot == 0)) {
                if (rawStatus != 0 && rawStatus != PFA_E_QUIT)
                    dbg_err_crash("pfa_read_and_convert", "unexpected result %d", rawStatus);
                break;
            }
            if (endOfInput)
                break;
            // The line is complete at its newline. A line read shorter than its request also ends
            // it, which covers a last line without a newline.
            if (stop && out > buffer &&
                (out[-1] == '\n' || (s->read_method == PFAM_PfaFgets && lastGot >= 0 && lastGot < lastRequest - 1)))
                break;
            if (s->pivot_read != s->pivot_fill)
                dbg_err_crash("pfa_read_and_convert",
                              "about to read from file, but there's still data in pivot buffer!");
        }
        if (out >= limit)
            break;

        // In UTF-16 and UTF-32 a byte of value 10 can be half of another character, as in U+010A,
        // and a newline contains zero bytes. A line read by bytes would stop in the wrong place,
        // so these files are read in blocks and the pivot is searched instead.
        int method = stop && !isWideUtf(s->file_encoding) ? PFAM_PfaFgets : PFAM_PfaReadFile;
        int request;
        int64_t saved = 0;
        if (!s->ready) {
            // pfa_first_read_setup goes back to this place if the probe took too much.
            locPosition(f, &saved);
            if (method == PFAM_PfaFgets || count < 4) {
                method = PFAM_PfaReadFile;
                // Four bytes are enough for the longest mark and keep a line read from running far
                // ahead before the encoding is known.
                request = 4;
            } else {
                request = std::max(4, std::min(CHUNK - 1, (int)(limit - out)));
            }
        } else {
            /* Each raw byte makes at most one unit beyond the pending ones,
            ** so the empty pivot never overflows. */
            request = CHUNK - 1 - pending;
            if (request <= 0) {
                dbg_err_crash("pfa_read_and_convert", "too many partial chars");
                request = 1;
            }
            // The request stays within what the caller still wants, to keep read-ahead small. A
            // count of 1, as from pfa_fgetc, takes a full chunk instead, so reading byte by byte
            // does not go to the file each time.
            if (count != 1)
                request = std::min(request, (int)(limit - out) + (method == PFAM_PfaFgets ? 1 : 0));
            // A line read counts its terminator in the request, so 2 is the least that can bring
            // in a byte.
            if (method == PFAM_PfaFgets)
                request = std::max(request, 2);
        }
        int n = 0;
        rawStatus = pfaloc_call_FLPPI(f, method, raw, &n, request);
        readMade = true;
        s->read_method = method;
        lastRequest = request;
        if (rawStatus != 0 || n < 0)
            n = 0;
        lastGot = n;
        if (n == 0) {
            if (pending == 0)
                break;
            // The converter is still called, with no bytes and the end of input set, so that it
            // can finish with what it holds.
            dbg_err_crash("pfa_read_and_convert", "partial chars at end of input?");
        }
        const char *src = raw;
        int64_t sourceAt = s->pivot_base;
        if (!s->ready) {
            int mark = 0;
            int answer = pfa_first_read_setup(f, raw, n, saved, count, stop, rawStatus, &out, limit, &mark);
            if (answer < 0) {
                // The bytes went back to the file, so this pass must not count as a read in the
                // end-of-input test above.
                readMade = false;
                continue;
            }
            if (answer != 0 || out - buffer >= count) {
                *got = (int)(out - buffer);
                // A 3-byte mark and a newline fill the four-byte probe, so the first line is
                // already complete. Answering 20 here would append the second line to it.
                if (stop && answer == 20 && *got == 1 && buffer[0] == '\n')
                    return PFA_E_NO_ERROR;
                return answer;
            }
            src = raw + mark;
            sourceAt = s->pivot_base;
        }
        // A full line read brings request - 1 bytes because of its terminator. A shorter one met a
        // newline or the end of the file, and the converter need not wait for more.
        endOfInput = method == PFAM_PfaFgets ? n < request - 1 : n == 0;
        const char *srcEnd = raw + n;
        char16_t *target = s->pivot_fill;
        int32_t *offsets = s->offsets + (s->pivot_fill - s->pivot);
        const char *from = src;
        QmoErrorT e;
        if (isUtf16(s->file_encoding)) { /* two bytes a unit: offsets by arithmetic */
            e = qmoUConv_ToPivot(s->file_conv, &target, s->pivot_end, &from, srcEnd, endOfInput);
        } else {
            e = qmoUConv_ToPivotWithOffsets(s->file_conv, &target, s->pivot_end, &from, srcEnd, offsets, endOfInput);
            /* Offsets count from the first pending byte, which lies just
            ** before this call's source. */
            for (int32_t *o = offsets, *oe = offsets + (target - s->pivot_fill); o < oe; o++)
                *o = *o < 0 ? 0 : *o + pending;
        }
        // The base steps back over the pending bytes, as the first new unit may start in them.
        // With the source at 100, 1 byte pending and 10 taken, the base is 99 and 11 bytes are
        // fed, so the next chunk starts at 110.
        s->pivot_base = sourceAt - pending;
        s->pivot_fed = pending + (from - src);
        s->pivot_fill = target;
        if (s->pivot_fill == s->pivot_read)
            emptyPivot(s);
        if (from < srcEnd) {
            if (e == E_BUFFER_OVERFLOW && pending == 0 && from == src)
                dbg_err_crash("pfa_read_and_convert", "pivot buffer too small");
            /* What the converter did not take goes back to the file. */
            locSetPosition(f, sourceAt + (from - src));
            // Bytes remain to be read again, so neither the loop nor the converter may treat this
            // chunk as the last.
            endOfInput = false;
        }
    }
    *got = (int)(out - buffer);
    // Bytes were delivered, so this read succeeds; the end of the file is reported by a later read
    // that gets nothing.
    if (rawStatus == PFA_E_QUIT && *got > 0)
        rawStatus = PFA_E_NO_ERROR;
    return rawStatus;
}

bool cutLanguage()
{
    int language = lang_get_language();
    for (int l : CUT_LANGUAGES)
        if (language == l)
            return true;
    return false;
}

/* A plain line read gives back a character it cut: 0 kept, 11 when the
** first character is cut. */
int giveBackCutCharacter(pfa_file *f, char *line, int *n, int64_t before)
{
    // Walks the line character by character. With 9 bytes read and a two-byte character starting
    // at index 8, the walk stops at 8, the line is cut to 8 bytes and the file goes back to before
    // + 8.
    int i = 0;
    while (i < *n) {
        // The length is at least 1, so the walk moves on whatever the table answers.
        int len = std::max(1, vyr_mb_char_len((unsigned char)line[i]));
        if (i + len > *n)
            break;
        i += len;
    }
    if (i >= *n)
        return PFA_E_NO_ERROR;
    if (i == 0) {
        *n = 0;
        line[0] = '\0';
        return PFA_E_NOT_VALID;
    }
    locSetPosition(f, before + i);
    *n = i;
    line[i] = '\0';
    return PFA_E_NO_ERROR;
}

int vprint(pfa_file *f, const char *format, va_list args)
{
    if (int r = checkOpen(f))
        return r;
    const char *text = vyr_vsprintf(nullptr, format, args);
    if (!text)
        return PFA_E_ERROR;
    // The text goes through pfa_write_file and is converted like other output. An empty result
    // counts as success, and a zero character made by the format ends the text.
    return pfa_write_file(f, (int)strlen(text), text);
}

// Needs a value of its own, because PFA_E_NO_ERROR is already a final answer for a count of 0.
constexpr int GO_ON = -1;

/* The answer of a write that goes no further, or GO_ON. */
int writeChecks(const pfa_file *f, int count, const char *data)
{
    if (!pfaValid(f) || f->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    // Comes before the open check, so writing nothing succeeds even on a closed file.
    if (count == 0)
        return PFA_E_NO_ERROR;
    if (!(f->flags & PFA_FL_OPEN) || !f->stream)
        return PFA_E_INACTIVE;
    return count < 0 || !data ? PFA_E_INVALID_INPUT : GO_ON;
}

/* The converters over [*src, end) into the file: the bytes of every
** complete character out, a character cut at end kept in the converters for
** the next write (never flushed: a write is no end of the text); the mark
** goes before the first bytes. */
int transcodeRange(pfa_file *f, const char **src, const char *end, char *output, int *mark, int remote, bool *wrote)
{
    pfa_stream *s = f->stream;
    char16_t pivot[CHUNK];
    char16_t *pivotRead = pivot, *pivotFill = pivot;
    for (;;) {
        // The mark already lies at the start of output and the text is placed behind it, so both
        // leave in one write: 2 mark bytes and 6 text bytes go out as 8.
        char *target = output + *mark;
        QmoErrorT e = qmoUConv_TranscodeEx(s->file_conv, &target, output + CHUNK, s->process_conv, src, end, pivot,
                                           &pivotRead, &pivotFill, pivot + CHUNK, 0, 0, 0);
        if (e != E_OK && e != E_BUFFER_OVERFLOW && traced())
            dbg_info("pfa_write_file", "uerr = %d", e);
        int produced = (int)(target - output);
        // No text came out, so the mark stays unwritten and counted; the caller sends it later.
        if (produced == *mark)
            return PFA_E_NO_ERROR;
        if (int r = locWrite(f, output, produced, remote))
            return r;
        *wrote = true;
        *mark = 0;
        // Goes round again while source is left or the output buffer filled up, since the
        // converters may then have more to give.
        if (!(*src < end || e == E_BUFFER_OVERFLOW))
            return PFA_E_NO_ERROR;
    }
}

/* UTF-8 into a UTF-16 file: well-formed runs go through the Unicode kernel,
** which gives the converters' units for them; what it stops at (an
** ill-formed character, or one cut by the end of the write) and whatever a
** converter holds part of go to the converters in short windows. */
constexpr int KERNEL_UNITS = 8192;
constexpr int CONVERTER_WINDOW = 16;

bool kernelWrites(const pfa_stream *s)
{
    return processEncoding() == ENCODING_UTF8 && isUtf16(normalized(s->file_encoding));
}

// The kernel keeps no state. Running it while a converter holds part of a character would write
// the following text ahead of that character.
bool convertersIdle(const pfa_stream *s)
{
    return qmoUConv_CountPendingToPivot(s->process_conv) == 0 && qmoUConv_CountPendingFromPivot(s->file_conv) == 0;
}

/* Kernel runs from *src until the kernel stops; the mark (whole units)
** goes first. */
int kernelRun(pfa_file *f, const char **src, const char *end, const char *output, int *mark, int remote, bool *wrote)
{
    // The kernel makes units in the machine's byte order, so they are swapped when the file's
    // order differs: on a little-endian machine a UTF-16BE file needs 0x0041 turned into 0x4100.
    const bool swap =
        (normalized(f->stream->file_encoding) == ENCODING_UTF16BE) == (std::endian::native == std::endian::little);
    char16_t units[KERNEL_UNITS];
    while (*src < end) {
        // The mark is already in file order, so it is copied in front and left out of the swap.
        // Dividing by 2 needs an even mark, which pfa_write_file checks first.
        char16_t *first = units + *mark / 2, *o = first;
        memcpy(units, output, (size_t)*mark);
        int rc = u8stou16sConvertLow(&o, units + KERNEL_UNITS, src, end);
        if (o == first)
            return PFA_E_NO_ERROR;
        if (swap)
            for (char16_t *u = first; u < o; u++)
                *u = (char16_t)(*u << 8 | *u >> 8);
        if (int r = locWrite(f, (const char *)units, (int)((char *)o - (char *)units), remote))
            return r;
        *wrote = true;
        *mark = 0;
        // -E2BIG just means the unit buffer is full, so the loop goes on. Other negative answers
        // mean a character the converters must take.
        if (rc < 0 && rc != -E2BIG)
            return PFA_E_NO_ERROR;
    }
    return PFA_E_NO_ERROR;
}

int simple(pfa_file *f, int method)
{
    if (int r = checkOpen(f))
        return r;
    return pfaloc_call_FL(f, method);
}

} // namespace

/* ---- the layer's steps ---- */

void pfa_setup_transcoding(pfa_stream *s, int code, int reading, unsigned char *data, int length, int *mark)
{
    if (mark)
        *mark = 0;
    // The first decision stands; a repeated call leaves the stream alone and reports no mark.
    if (s->ready)
        return;
    // Raw needs no look at the data, so a call without data settles it too. An unknown encoding on
    // a binary stream counts as raw.
    if (code == PFA_ENC_RAW || (code == ENC_T_UNKNOWN && s->binary)) {
        s->file_encoding = PFA_ENC_RAW;
        s->ready = 1;
        return;
    }
    bool always = alwaysTranscode();
    int found = 0;
    if (reading) {
        // Without the first bytes a mark cannot be looked for. The stream stays undecided until
        // the call is repeated with data.
        if (!data)
            return;
        if (code == ENC_T_UNKNOWN)
            code = PFA_ENC_EUC;
        int type = code;
        found = qmoUtfTypeFromBOM(&type, data, (unsigned)std::clamp(length, 0, 4));
        // A mark in the file wins over the encoding that was asked for.
        if (found)
            code = type;
    } else {
        if (code == ENC_T_UNKNOWN)
            code = defaultWriteEncoding();
        if (isUtf(code)) {
            // The UTF encodings need a place for their mark, so they wait for a call with a 4-byte
            // buffer. Other encodings are settled even without one.
            if (!data)
                return;
            found = qmoUtfTypeToBOM(data, 4, code);
        }
    }
    // Length of the mark in bytes; pfa_rewind_file returns to this place rather than to the first
    // byte.
    s->text_start = found;
    if (mark)
        *mark = found;
    s->file_encoding = code;
    s->ready = 1;
    int process = processEncoding();
    // Equal encodings need no converters, and the stream then counts as plain.
    // PFA_ALWAYS_TRANSCODE forces the converting path even so.
    if (!always && sameEncoding(code, process))
        return;
    qmoUConverter *file = nullptr, *proc = nullptr;
    qmoUConv_Create(&file, normalized(code), SUBSTITUTE);
    qmoUConv_Create(&proc, process, SUBSTITUTE);
    if (!file || !proc) { /* half a conversion is none: bytes pass through */
        qmoUConv_Dispose(&file);
        qmoUConv_Dispose(&proc);
        return;
    }
    s->file_conv = file;
    s->process_conv = proc;
    // Writes use a pivot on the stack, so the stream's own buffers are made for reading alone.
    if (reading)
        allocBuffers(s);
}

// Before the encoding is settled this answers true for everything but raw. Callers then enter the
// converting path, where the first bytes decide.
bool pfa_is_transcoding(const pfa_file *f)
{
    const pfa_stream *s = f->stream;
    if (!s)
        return false;
    return s->ready ? s->file_conv != nullptr : f->encoding != PFA_ENC_RAW;
}

// Must run before a read or write that may change direction. Gives 1 when the operation is the
// same as the last one, else 0.
int pfa_switch_stream_op(pfa_file *f, int op)
{
    pfa_stream *s = f->stream;
    if (s->last_op == op)
        return 1;
    int previous = s->last_op;
    s->last_op = op;
    if (!s->ready || !s->file_conv)
        return 0;
    if (op == PFA_OP_READ && !s->pivot) {
        allocBuffers(s);
        int64_t at = 0;
        if (locPosition(f, &at) == 0 && previous == PFA_OP_WRITTEN)
            locSetPosition(f, at); /* a stream turns from writing to reading at a seek */
        s->pivot_base = at;
    } else if (s->pivot && previous != PFA_OP_POSITIONED) {
        /* Read-ahead is dropped: the location goes where the reader stands. */
        int64_t at = 0;
        // The position must be worked out while the pivot still exists; setting it then discards
        // the read-ahead.
        if (pfa_get_file_position(f, &at) == 0)
            pfa_set_file_position(f, at);
        // Setting the position has marked the stream as positioned, so the new operation is
        // recorded again.
        s->last_op = op;
    }
    // Without a pivot, positions come straight from the location. The next switch to reading makes
    // a new pivot and takes its base from there.
    if (op == PFA_OP_WRITTEN)
        freeBuffers(s);
    return 0;
}

// Forgets unfinished characters, held bytes and read-ahead after or just before a move. A negative
// position means the new place is not known, and the location is asked for it.
void pfa_reset_transcoding(pfa_file *f, int64_t position)
{
    pfa_stream *s = f->stream;
    if (checkOpen(f) || !s->ready || !s->file_conv)
        return;
    qmoUConv_Reset(s->file_conv);
    qmoUConv_Reset(s->process_conv);
    s->held_start = s->held_end = nullptr;
    s->pivot_fed = 0;
    if (s->pivot) {
        s->pivot_read = s->pivot_fill = s->pivot;
        int64_t at = position;
        if (at < 0 && locPosition(f, &at) != 0)
            at = 0;
        s->pivot_base = at;
    }
    // Tells the next switch that the location already stands where the reader does, so it need not
    // seek again.
    s->last_op = PFA_OP_POSITIONED;
}

void pfa_put_encode_raw(pfa_file *f)
{
    pfa_stream *s = f->stream;
    if (s && s->ready && s->file_conv) {
        /* The location moves to where the reader stands. */
        pfa_switch_stream_op(f, PFA_OP_POSITIONED);
        // The converters go after the move, because the position counts the bytes they still hold.
        qmoUConv_Dispose(&s->file_conv);
        qmoUConv_Dispose(&s->process_conv);
        freeBuffers(s);
        s->file_encoding = PFA_ENC_RAW;
    }
    f->encoding = PFA_ENC_RAW;
}

// Decides the encoding of an append from up to four bytes at the start of the existing file. It
// needs a file that can be read, and leaves the handle closed and null, so the file has to be
// opened again before the write.
void pfa_probe_append_encoding(pfa_file *f)
{
    pfa_stream *s = f->stream;
    unsigned char first[4];
    int n = 0;
    /* An empty file decides nothing: the first write writes the mark. */
    if (pfaloc_call_FLPPI(f, PFAM_PfaReadFile, first, &n, 4) == 0 && n > 0) {
        int code = f->encoding;
        int type = code;
        int markLength = qmoUtfTypeFromBOM(&type, first, (unsigned)n);
        if (markLength)
            code = type;
        // Existing text without a mark is taken as EUC, as a read would take it, and not as the
        // default for new files.
        if (code == ENC_T_UNKNOWN)
            code = eucEncoding();
        /* Ready for writing; the mark the set-up makes is not written. */
        unsigned char scratch[4];
        pfa_setup_transcoding(s, code, 0, scratch, 4, nullptr);
        // Replaces the value from the set-up, which counts the mark it made: a UTF-8 file without
        // a mark would otherwise be left with 3 instead of 0.
        s->text_start = markLength;
    }
    pfaloc_call_FL(f, PFAM_PfaCloseFile);
    s->handle = nullptr;
}

void pfa_release_transcoding(pfa_stream *s)
{
    if (!s)
        return;
    qmoUConv_Dispose(&s->file_conv);
    qmoUConv_Dispose(&s->process_conv);
    freeBuffers(s);
}

extern "C" {

/* ---- encoding control ---- */

int pfa_put_encode(pfa_file *f, int code)
try {
    if (!pfaValid(f))
        return PFA_E_NOT_VALID;
    pfa_stream *s = f->stream;
    if (s && s->ready) {
        if (code == PFA_ENC_RAW) {
            pfa_put_encode_raw(f);
            return PFA_E_NO_ERROR;
        }
        // Once settled, the converters and the pivot belong to one encoding, so a change other
        // than to raw is refused.
        dbg_err_crash("pfa_put_encode", "can't change encoding in mid-stream");
        return PFA_E_NOT_ALLOWED;
    }
    if (f->type == PFA_TYPE_DIR)
        return PFA_E_INVALID_INPUT;
    f->encoding = code;
    // Matters for ENC_T_UNKNOWN: with binary still set, the set-up would turn it into raw.
    if (s && code != PFA_ENC_RAW && s->binary)
        s->binary = 0;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_get_encode(pfa_file *f)
try {
    if (!pfaValid(f))
        return -1;
    if (traced())
        dbg_info("pfa_get_encode", "Getting the encode from a structure");
    // Once settled this is the encoding in use, which a mark may have changed; before that it is
    // the one asked for.
    if (f->stream && f->stream->ready)
        return f->stream->file_encoding;
    return f->encoding;
}
QMO_C_CATCH(qmoNullConv)

int pfa_normalize_encoding(int code)
try {
    return normalized(code);
}
QMO_C_CATCH(qmoNullConv)

/* ---- reading ---- */

int pfa_read_file_low(pfa_file *f, int count, int *got, char *buffer, int stop)
try {
    int ignored;
    if (!got)
        got = &ignored;
    if (!pfaValid(f) || f->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (count == 0) {
        *got = 0;
        return PFA_E_NO_ERROR;
    }
    if (!(f->flags & PFA_FL_OPEN) || !f->stream)
        return PFA_E_INACTIVE;
    *got = 0;
    if (count < 0 || !buffer)
        return PFA_E_INVALID_INPUT;
    pfa_stream *s = f->stream;
    // With no data this can settle a raw stream and nothing else; other streams are decided by the
    // first converting read.
    pfa_setup_transcoding(s, f->encoding, 1, nullptr, 0, nullptr);
    int delivered = 0, status;
    if (pfa_is_transcoding(f)) {
        status = pfa_read_and_convert(f, count, &delivered, buffer, stop);
        if (status != 20) {
            *got = delivered;
            if (stop && delivered < count)
                buffer[delivered] = '\0';
            return status;
        }
    }
    // After status 20 the bytes already delivered stay in front and the plain read fills the rest.
    char *at = buffer + delivered;
    int left = count - delivered;
    int n = 0;
    if (stop) {
        bool cut = cutLanguage();
        int64_t before = 0;
        // The place is noted before the line is read, so that a cut character can be handed back
        // by its offset.
        if (cut)
            locPosition(f, &before);
        status = pfaloc_call_FLPPI(f, PFAM_PfaFgets, at, &n, left);
        if (n < 0)
            n = 0;
        if (status == 0 && cut)
            status = giveBackCutCharacter(f, at, &n, before);
    } else {
        status = left > 0 ? pfaloc_call_FLPPI(f, PFAM_PfaReadFile, at, &n, left) : 0;
        if (n < 0)
            n = 0;
    }
    *got = delivered + n;
    // The end of the file was met after some bytes had been delivered, so this call still
    // succeeds.
    if (status == PFA_E_QUIT && delivered > 0)
        status = PFA_E_NO_ERROR;
    if (stop && *got < count)
        buffer[*got] = '\0';
    return status;
}
QMO_C_CATCH(pfaConv)

int pfa_read_file(pfa_file *f, int count, int *got, char *buffer)
try {
    return pfa_read_file_low(f, count, got, buffer, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_fgets(pfa_file *f, int count, int *got, char *buffer)
try {
    return pfa_read_file_low(f, count, got, buffer, '\n');
}
QMO_C_CATCH(pfaConv)

int pfa_fgetc(pfa_file *f)
try {
    if (!pfaValid(f) || !f->stream)
        return -1;
    if (!pfa_is_transcoding(f))
        return pfaloc_call_FL(f, PFAM_PfaFgetc);
    char c;
    int got = 0;
    int r = pfa_read_file(f, 1, &got, &c);
    // One byte of the process encoding, not one character: the rest of a longer character comes
    // with the next calls. The cast keeps a byte of 255 apart from the -1 of a failure.
    if (got == 1)
        return (unsigned char)c;
    if (r != PFA_E_QUIT)
        dbg_err_crash("pfa_fgetc", "couldn't read 1 char");
    return -1;
}
QMO_C_CATCH(pfaCallConv)

int pfa_ungetc(int c, pfa_file *f)
try {
    if (!pfaValid(f) || !f->stream)
        return -1;
    pfa_stream *s = f->stream;
    if (pfa_is_transcoding(f) && s->ready) {
        if (qmoUConv_CountPendingToPivot(s->process_conv) > 0)
            dbg_err_crash("pfa_ungetc", "partial chars in buffer, how to push this one?");
        // With nothing held, the byte is turned back into a unit and stored over the last one
        // read, and the file position steps back with pivot_read. A byte that does not make
        // exactly one unit, such as part of a longer character, is refused.
        if (!holding(s) && s->pivot && s->pivot_read > s->pivot) {
            char16_t *unit = s->pivot_read - 1;
            char byte = (char)c;
            const char *src = &byte;
            char16_t *target = unit;
            QmoErrorT e = qmoUConv_ToPivot(s->process_conv, &target, unit + 1, &src, &byte + 1, 1);
            if (e == E_BUFFER_OVERFLOW)
                dbg_err_crash("pfa_ungetc", "need to put back a surrogate?");
            if (e == E_OK && target == unit + 1) {
                s->pivot_read = unit;
                return PFA_E_NO_ERROR;
            }
            return PFA_E_ERROR;
        }
        /* The byte goes in front of the held output: the file's bytes are
        ** not the process's. */
        int held = holding(s) ? (int)(s->held_end - s->held_start) : 0;
        // The area holds the waiting bytes and the pushed ones together, so this is the limit on
        // repeated calls.
        if (held >= (int)sizeof s->held_area) {
            dbg_err_crash("pfa_ungetc", "no room for ungetc in pivot buffer?");
            return PFA_E_ERROR;
        }
        int64_t at = 0;
        // Read before the byte is stored: from then on the stream is holding, and held_pos answers
        // for the position. Bytes already held keep the position they had.
        if (!held && pfa_get_file_position(f, &at) != PFA_E_NO_ERROR)
            at = 0;
        char *end = s->held_area + sizeof s->held_area;
        // Waiting bytes move to the end of the area to make room in front. With 2 held they take
        // the last two places and the new byte the third from the end. The ranges can overlap,
        // hence memmove.
        if (held)
            memmove(end - held, s->held_start, (size_t)held);
        s->held_start = end - held - 1;
        s->held_end = end;
        *s->held_start = (char)c;
        if (!held)
            s->held_pos = at;
        return PFA_E_NO_ERROR;
    }
    return pfaloc_call_FLI(f, PFAM_PfaUngetc, c);
}
QMO_C_CATCH(pfaConv)

int pfa_fscanf(pfa_file *f, const char *format, ...)
try {
    char line[STR_LEN];
    int got = 0;
    // Scans a single line of at most STR_LEN - 1 bytes. Items on the next line are not found, and
    // whatever the format leaves of this line is used up.
    int r = pfa_fgets(f, STR_LEN, &got, line);
    if (r != PFA_E_NO_ERROR && r != PFA_E_QUIT)
        return r;
    // An empty line yields no items, so the end of the file comes back as PFA_E_ERROR.
    if (r == PFA_E_QUIT)
        line[0] = '\0';
    va_list args;
    va_start(args, format);
    int items = vyr_vsscanf(line, format, args);
    va_end(args);
    return items <= 0 ? PFA_E_ERROR : r;
}
QMO_C_CATCH(pfaConv)

/* ---- writing ---- */

int pfa_write_file(pfa_file *f, int count, const char *data)
try {
    if (int r = writeChecks(f, count, data); r != GO_ON)
        return r;
    pfa_stream *s = f->stream;
    // The flag is trusted once PFA_FL_REMOTE_CACHED is set; otherwise the question is asked again
    // for this write.
    int remote = (f->flags & PFA_FL_REMOTE_CACHED) ? ((f->flags & PFA_FL_REMOTE) ? 1 : 0) : pfa_is_remote_mounted(f);
    pfa_setup_transcoding(s, f->encoding, 0, nullptr, 0, nullptr);
    if (!pfa_is_transcoding(f))
        return locWrite(f, data, count, remote);
    char output[CHUNK];
    int mark = 0;
    if (!s->ready) {
        pfa_setup_transcoding(s, f->encoding, 0, (unsigned char *)output, 4, &mark);
        // The encodings turned out equal, as with a UTF-8 file in a UTF-8 process: the mark goes
        // out by itself and the data follows unchanged.
        if (!s->file_conv) {
            if (mark)
                locWrite(f, output, mark, 0);
            return locWrite(f, data, count, remote);
        }
    }
    // Comes after the set-up, because the switch does its work just on a stream that has
    // converters. It brings the location back from any read-ahead before bytes are written.
    pfa_switch_stream_op(f, PFA_OP_WRITTEN);
    const char *src = data, *end = data + count;
    bool wrote = false;
    /* The converters keep their state from the last write: a character that
    ** write left incomplete is completed here. */
    if (kernelWrites(s) && mark % 2 == 0) {
        while (src < end) {
            // The kernel may run when no part of a character is waiting. Otherwise a short window
            // goes to the converters first, and the kernel is tried again on the next round.
            if (convertersIdle(s)) {
                if (int r = kernelRun(f, &src, end, output, &mark, remote, &wrote))
                    return r;
                if (src == end)
                    break;
            }
            const char *from = src;
            if (int r = transcodeRange(f, &src, std::min(end, src + CONVERTER_WINDOW), output, &mark, remote, &wrote))
                return r;
            if (src == from)
                break; /* the converter refused it */
        }
    } else if (int r = transcodeRange(f, &src, end, output, &mark, remote, &wrote)) {
        return r;
    }
    if (mark) /* the mark is decided: it goes out alone */
        locWrite(f, output, mark, 0);
    // Bytes of text must have reached the file for success. A write holding just the first byte of
    // a longer character gives PFA_E_INVALID_INPUT, though the converters keep that byte and the
    // next write completes it.
    return wrote ? PFA_E_NO_ERROR : PFA_E_INVALID_INPUT;
}
QMO_C_CATCH(pfaConv)

int pfa_write_raw(pfa_file *f, int count, const char *data)
try {
    if (int r = writeChecks(f, count, data); r != GO_ON)
        return r;
    // The data is neither converted nor given a mark, but read-ahead still has to be dropped so
    // that it lands where the reader stands.
    pfa_switch_stream_op(f, PFA_OP_WRITTEN);
    return locWrite(f, data, count, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_fputs(pfa_file *f, const char *text)
try {
    if (int r = checkOpen(f))
        return r;
    if (!text)
        return PFA_E_INVALID_INPUT;
    // Settles the streams that need no mark, so that a plain one can go straight to the location's
    // own call.
    pfa_setup_transcoding(f->stream, f->encoding, 0, nullptr, 0, nullptr);
    if (pfa_is_transcoding(f))
        return pfa_write_file(f, (int)strlen(text), text);
    return pfaloc_call_FLP(f, PFAM_PfaFputs, (void *)text);
}
QMO_C_CATCH(pfaConv)

int pfa_fputc(int c, pfa_file *f)
try {
    char byte = (char)c;
    return pfa_write_file(f, 1, &byte);
}
QMO_C_CATCH(pfaConv)

int pfa_fprintf(pfa_file *f, const char *format, ...)
try {
    va_list args;
    va_start(args, format);
    int r = vprint(f, format, args);
    va_end(args);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_vfprintf(pfa_file *f, const char *format, va_list args)
try {
    return vprint(f, format, args);
}
QMO_C_CATCH(pfaConv)

int pfa_flush_file(pfa_file *f)
try {
    return simple(f, PFAM_PfaFlushFile);
}
QMO_C_CATCH(pfaConv)

/* ---- positions ---- */

int pfa_get_file_position(pfa_file *f, int64_t *position)
try {
    if (int r = checkOpen(f))
        return r;
    if (!position)
        return PFA_E_INVALID_INPUT;
    pfa_stream *s = f->stream;
    if (s->ready && s->file_conv && s->pivot) {
        // The location runs ahead of the reader, so the nearest waiting text answers: held bytes
        // first, then the next unit in the pivot. With both empty, base 0, 100 bytes fed and 1
        // pending give 99.
        if (holding(s))
            *position = s->held_pos;
        else if (s->pivot_read != s->pivot_fill)
            *position = unitPosition(s, s->pivot_read);
        else /* bytes the converter holds belong to the next character */
            *position = s->pivot_base + s->pivot_fed - qmoUConv_CountPendingToPivot(s->file_conv);
        return PFA_E_NO_ERROR;
    }
    return locPosition(f, position);
}
QMO_C_CATCH(pfaConv)

int pfa_set_file_position(pfa_file *f, int64_t position)
try {
    if (int r = checkOpen(f))
        return r;
    if (position < 0)
        return PFA_E_INVALID_INPUT;
    // Positions count the file's own bytes, so 0 lies before a mark. A place inside a character is
    // not detected here, so pass values taken from pfa_get_file_position.
    pfa_reset_transcoding(f, position);
    return locSetPosition(f, position);
}
QMO_C_CATCH(pfaConv)

int pfa_rewind_file(pfa_file *f)
try {
    if (int r = checkOpen(f))
        return r;
    pfa_stream *s = f->stream;
    // Rewinding goes to the start of the text, behind the mark, so that the mark is not read as a
    // character.
    int r = s->text_start > 0 ? locSetPosition(f, s->text_start) : pfaloc_call_FL(f, PFAM_PfaRewindFile);
    // If the move failed, the location is asked where it stands, and the pivot's base follows that
    // answer.
    pfa_reset_transcoding(f, r == 0 ? s->text_start : -1);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_unwind_file(pfa_file *f)
try {
    if (int r = checkOpen(f))
        return r;
    int r = pfaloc_call_FL(f, PFAM_PfaUnwindFile);
    // Where this call and pfa_fseek end up is known to the location alone, so -1 has the reset ask
    // for it.
    pfa_reset_transcoding(f, -1);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_fseek(pfa_file *f, void *buffer, int offset, int size, int extra)
try {
    if (int r = checkOpen(f))
        return r;
    int r = pfaloc_call_FLPIII(f, PFAM_PfaFseek, buffer, offset, size, extra);
    pfa_reset_transcoding(f, -1);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_setbuf(pfa_file *f, char *buffer)
try {
    if (int r = checkOpen(f))
        return r;
    return pfaloc_call_FLP(f, PFAM_PfaSetbuf, buffer);
}
QMO_C_CATCH(pfaConv)

int pfa_setvbuf(pfa_file *f, char *buffer, int mode, int size)
try {
    if (int r = checkOpen(f))
        return r;
    return pfaloc_call_FLPII(f, PFAM_PfaSetvbuf, buffer, mode, size);
}
QMO_C_CATCH(pfaConv)

int pfa_truncate_file(pfa_file *f, void *length)
try {
    // All failed checks give PFA_E_ERROR here, unlike the separate codes of checkOpen.
    if (!pfaValid(f) || !(f->flags & PFA_FL_OPEN) || !f->stream)
        return PFA_E_ERROR;
    return pfaloc_call_FLP(f, PFAM_PfaTruncateFile, length);
}
QMO_C_CATCH(pfaConv)

int pfa_copy_through_cookie(pfa_file *source, pfa_file *target, void *cookie, void *out)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    // A single call on the source's location handles both files, so they must share it.
    if (source->location != target->location) {
        dbg_err_crash("pfa_copy_through_cookie", "tried to call with different locations %d and %d", source->location,
                      target->location);
        return PFA_E_NOT_VALID;
    }
    return pfaloc_call_FLFLPP(source, PFAM_PfaCopyThruCookie, target, cookie, out);
}
QMO_C_CATCH(pfaConv)

int pfa_copy_file_range(pfa_file *source, int64_t from_at, pfa_file *target, int64_t count, int64_t *copied)
try {
    if (!copied)
        return PFA_E_INVALID_INPUT;
    *copied = 0;
    if (int r = checkOpen(source))
        return r;
    if (int r = checkOpen(target))
        return r;
    if (from_at < 0 || count < 0)
        return PFA_E_INVALID_INPUT;
    // Copying bytes directly would bypass the conversion. A stream not yet settled is refused as
    // well unless its encoding is raw.
    if (pfa_is_transcoding(source) || pfa_is_transcoding(target))
        return PFA_E_NOT_ALLOWED;
    int64_t to_at = 0;
    // The range copy works on the files themselves, so bytes still buffered for either one have to
    // be written out first.
    if (int r = pfa_flush_file(source))
        return r;
    if (int r = pfa_flush_file(target))
        return r;
    if (int r = pfa_get_file_position(target, &to_at))
        return r;
    const int r = pfafs_copy_range(source, from_at, target, to_at, count, copied);
    // Neither position has been moved yet, so the caller can still copy by ordinary reads and
    // writes.
    if (r == PFA_E_NOT_ALLOWED)
        return r;
    // Both files advance by what was really copied, even after an error: 1000 bytes copied from
    // 100 leave the source at 1100. The copy's own error is answered first, then the target's,
    // then the source's.
    const int moved = pfa_set_file_position(target, to_at + *copied);
    const int read = pfa_set_file_position(source, from_at + *copied);
    return r != 0 ? r : moved != 0 ? moved : read;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
