/*
** Full names and name fields (see pfaname.h). Composition appends into a
** 260-byte buffer and stops at the first piece that does not fit, leaving
** what was written before it. Setters that change several fields check the
** whole before changing anything.
*/
#include "fileaccess/pfaname.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnames.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaversion.h"

namespace {

/* ".N" for a version number: names are composed for every record made,
** so no formatted print. */
int versionSuffix(char *out, size_t size, int version)
{
    // std::to_chars writes no terminator, so the range it gets ends one byte short of the buffer
    // and the '\0' goes in by hand. Version 12 gives ".12" and the length 3, the dot counted.
    out[0] = '.';
    char *end = std::to_chars(out + 1, out + size - 1, version).ptr;
    *end = '\0';
    return (int)(end - out);
}

// MISSING is also what a location call answers when the location lacks the method, so it must stay
// apart from every PFA_E_ code. Names of LONG_NAME units or more are measured against the limit of
// their type; an unknown extension of EXT_LONG units or more makes a record untyped.
enum { MISSING = -1, LONG_NAME = 32, EXT_LONG = 4 };

/* A text growing in a caller's buffer of `cap` bytes. */
struct Text {
    // The terminator is not counted in len, and p[len] is '\0' after each add that succeeds. Code
    // that writes through p directly has to restore both, as addLocation does.
    char *p;
    int len;
    int cap;
    bool add(const char *s, int n)
    {
        // One byte is held back for the terminator: with a cap of 260 the text can reach 259
        // bytes. A piece that does not fit is refused whole, never cut.
        if (len + n + 1 > cap)
            return false;
        memcpy(p + len, s, (size_t)n);
        len += n;
        p[len] = '\0';
        return true;
    }
    bool add(const char *s) { return add(s, (int)strlen(s)); }
};

/* The field's text lower-cased when asked, terminated, in out (260 bytes). */
int foldedField(const pfa_file *f, int field, bool fold, char *out)
{
    // Fields lie end to end in the record without terminators, so the text is taken by length and
    // closed here. The length is measured again after folding because callers append by the
    // returned count.
    int n = pfaFieldLen(f, field);
    memcpy(out, pfaFieldText(f, field), (size_t)n);
    out[n] = '\0';
    if (fold) {
        vyr_str_tolower(out, out);
        n = (int)strlen(out);
    }
    return n;
}

inline bool isDir(const pfa_file *f) { return f->type == PFA_TYPE_DIR; }

/* The field number a location gives for its host, device or path; -1 when
** it gives none or an impossible one. */
int locField(pfa_file *f, int method)
{
    // Answers outside the three location fields are dropped, so a location can never direct a
    // caller to the name, the extension or an index outside the spans.
    int r = pfaloc_call_F(f, method);
    return r >= PFA_FIELD_LOC1 && r <= PFA_FIELD_LOC3 ? r : MISSING;
}

/* The last component of a text: one separator at its end skipped, the text
** after the separator before that. */
void lastComponent(const char *text, int n, char sep, const char **start, int *length)
{
    // For "/a/b/" the end moves to 4 and the start to 3, giving "b"; "/a/b" gives the same. A lone
    // separator or an empty text gives length 0. The result points into the given text and is not
    // terminated.
    int end = n > 0 && text[n - 1] == sep ? n - 1 : n;
    int from = end;
    while (from > 0 && text[from - 1] != sep)
        from--;
    *start = text + from;
    *length = end - from;
}

int copyOut(const char *s, int n, char *buffer, int size)
{
    // A text too long for the buffer leaves an empty string and an error, so a caller never works
    // with a shortened name.
    if (n + 1 > size) {
        buffer[0] = '\0';
        return PFA_E_ERROR;
    }
    memcpy(buffer, s, (size_t)n);
    buffer[n] = '\0';
    return PFA_E_NO_ERROR;
}

/* Replaces fields first..last of f by the texts in `texts` (lengths in
** `lens`) at once: 9 and nothing changed when the name would not fit. */
int putFieldRun(pfa_file *f, int first, int last, const char *const *texts, const int *lens)
{
    // The end of the last field is the used length of the whole name. With 20 units in use,
    // replacing a field of 4 by one of 7 makes 23. The sum over the whole run is checked before
    // any field moves, which makes the change all or nothing.
    int total = f->spans[PFA_FIELD_ITER][1];
    for (int i = first; i <= last; i++)
        total += lens[i - first] - pfaFieldLen(f, i);
    if (total > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    /* Empty fields that stay empty (every location claim tried clears the
    ** location first) move no text: only the end mark and the flag change,
    ** as a replacement would. */
    bool empty = first <= last;
    for (int i = first; i <= last && empty; i++)
        empty = lens[i - first] == 0 && pfaFieldLen(f, i) == 0;
    if (empty) {
        f->name[f->spans[PFA_FIELD_ITER][1]] = '\0';
        f->flags &= ~PFA_FL_VERSION_FOUND;
        return PFA_E_NO_ERROR;
    }
    char copies[PFA_FIELDS][PFA_NAME_SIZE]; /* the texts may lie in the record */
    for (int i = first; i <= last; i++)
        memcpy(copies[i - first], texts[i - first], (size_t)lens[i - first]);
    // Each replacement shifts the fields behind it, so pointers into the record taken before this
    // loop are stale after it; the loop reads the copies only.
    for (int i = first; i <= last; i++)
        pfaReplaceField(f, i, copies[i - first], lens[i - first]);
    return PFA_E_NO_ERROR;
}

// A run of one field, so single puts keep the same length check and may also take text from the
// record itself.
int putField(pfa_file *f, int field, const char *text, int n) { return putFieldRun(f, field, field, &text, &n); }

const obj_type *rowOf(int type) { return search_by_type(type); }

/* What composes the location (method 4 or 5) into t; an answer other than
** 0 or a missing method fails the name, whose location would be cut. */
bool addLocation(pfa_file *f, int method, Text &t)
{
    // The location method writes straight into the text and moves its length forward. The
    // terminator is set here afterwards, so later pieces join at the right place even when the
    // method is missing and nothing was written.
    int r = pfaloc_call_FPPS(f, method, t.p, &t.len, (short)t.cap);
    if (r != PFA_E_NO_ERROR && r != MISSING)
        return false;
    t.p[t.len] = '\0';
    return true;
}

// Pieces go in fixed order: location, name, "." and extension, then "|" and the iteration text or
// "." and the version. Location "/a/", name "bolt", extension "abc" and version 3 make
// "/a/bolt.abc.3" when the mask asks for all of them.
int composeLow(pfa_file *f, char *buffer, bool fold, int mask)
{
    Text t{buffer, 0, PFA_NAME_SIZE};
    buffer[0] = '\0';
    // A record whose version was found keeps its spelling whatever the caller asked. The test is
    // repeated here because callers may pass their own fold choice instead of the one from
    // pfa_name_folds_case.
    if (f->flags & PFA_FL_VERSION_FOUND)
        fold = false;
    char piece[PFA_NAME_SIZE];
    if (mask & PFA_SEL_LOCATION) {
        if (!addLocation(f, PFAM_PfaGetLocationString, t))
            return PFA_E_ERROR;
        /* An empty directory is the current one. */
        if (isDir(f) && t.len == 0 && !t.add("./"))
            return PFA_E_ERROR;
    }
    if (mask & PFA_SEL_NAME) {
        int n = foldedField(f, PFA_FIELD_NAME, fold, piece);
        if (!t.add(piece, n))
            return PFA_E_ERROR;
    }
    // A directory does carry an extension in its field, put there when its type is set, but it is
    // a mark of the type and no part of the name.
    if ((mask & PFA_SEL_EXT) && pfaFieldLen(f, PFA_FIELD_EXT) > 0 && !isDir(f)) {
        int n = foldedField(f, PFA_FIELD_EXT, fold, piece);
        if (!t.add(".", 1) || !t.add(piece, n))
            return PFA_E_ERROR;
    }
    // The iteration text wins over the number: with both present and both asked for, only "|" and
    // the text are written. The number appears when the text is empty or the mask leaves it out.
    // Version 0 means none and adds nothing.
    if ((mask & PFA_SEL_ITER) && pfaFieldLen(f, PFA_FIELD_ITER) > 0) {
        if (!t.add("|", 1) || !t.add(pfaFieldText(f, PFA_FIELD_ITER), pfaFieldLen(f, PFA_FIELD_ITER)))
            return PFA_E_ERROR;
    } else if ((mask & PFA_SEL_VERSION) && f->version != 0) {
        int n = versionSuffix(piece, sizeof piece, f->version);
        if (!t.add(piece, n))
            return PFA_E_ERROR;
    }
    return PFA_E_NO_ERROR;
}

/* A closed copy of the record without attachments, for composing parts. */
void scratchCopy(const pfa_file *f, pfa_file *s)
{
    // The copy must not share the open stream or the attachments with the original. It lives on
    // the caller's stack and is never closed, so its flags and pointers may not claim anything
    // that needs releasing.
    memcpy(s, f, sizeof *s);
    s->flags &= ~(PFA_FL_OPEN | PFA_FL_SUBSTITUTE | PFA_FL_DIR_BORROWED | PFA_FL_DIR_LENT);
    s->stream = nullptr;
    s->attached = nullptr;
}

int fieldCompare(pfa_file *f, int field, const char *text, int length, bool caseBlind)
{
    // An invalid record or field number counts as an empty field and a null text as an empty text,
    // so comparing the two gives 0. A negative length asks for the text to be measured.
    int n = pfaValid(f) && field >= 0 && field < PFA_FIELDS ? pfaFieldLen(f, field) : 0;
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int)strlen(text);
    // Length decides before content, so the result is good for equality but is no alphabetical
    // order: "zz" against "abc" gives 2 - 3 = -1.
    if (n != length)
        return n - length;
    if (n == 0)
        return 0;
    const char *own = pfaFieldText(f, field);
    return caseBlind ? qmo_strncasecmp(own, text, (size_t)n) : strncmp(own, text, (size_t)n);
}

int fieldChar(pfa_file *f, int field, char *out, bool last)
{
    if (!pfaValid(f))
        return PFA_E_NOT_VALID;
    int n = pfa_field_len(f, field);
    if (n == 0)
        return PFA_E_NOT_FOUND;
    // A null out is allowed: the call then only tells by its result whether the field holds
    // anything.
    if (out)
        *out = pfaFieldText(f, field)[last ? n - 1 : 0];
    return PFA_E_NO_ERROR;
}

int appendToBuf(pfa_file *f, int field, char *buffer, int *length, int size, bool fold)
{
    if (!buffer || !length || !pfaValid(f) || field < 0 || field >= PFA_FIELDS)
        return PFA_E_NOT_VALID;
    // An empty field succeeds before the length is looked at and leaves the buffer as it was,
    // without adding a terminator.
    if (pfaFieldLen(f, field) == 0)
        return PFA_E_NO_ERROR;
    char piece[PFA_NAME_SIZE];
    int n = foldedField(f, field, fold, piece);
    // The caller's length is both the place to write and the count so far. A refusal leaves the
    // buffer and the length unchanged, so the caller still holds what was composed before.
    if (*length < 0 || *length + n + 1 > size)
        return PFA_E_ERROR;
    memcpy(buffer + *length, piece, (size_t)n);
    *length += n;
    buffer[*length] = '\0';
    return PFA_E_NO_ERROR;
}

int putLocField(pfa_file *f, int method, const char *text, int limit)
{
    // The type of the location decides which field holds which part, so a record without one
    // becomes a standard file-system record before the field number is asked for.
    if (f->location == NoLocation)
        f->location = PfaStdFilesystem;
    int field = locField(f, method);
    if (field == MISSING)
        return PFA_E_NOT_VALID;
    if (!text)
        text = "";
    size_t n = strlen(text);
    // The limit counts the terminator, so a text accepted here fits the buffer of the same size
    // that getLocField fills.
    if (n >= (size_t)limit)
        return PFA_E_INVALID_INPUT;
    return putField(f, field, text, (int)n);
}

int getLocField(pfa_file *f, int method, char *buffer)
{
    if (!pfaValid(f) || !buffer)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    int field = locField(f, method);
    // A location without such a part is no error: the caller gets an empty string and success.
    if (field == MISSING)
        return PFA_E_NO_ERROR;
    return copyOut(pfaFieldText(f, field), pfaFieldLen(f, field), buffer, PFA_HOST_SIZE);
}

/* Narrow text of at most size - 1 units into a wide array. */
int toWide(const char *s, wchar16 *out, int size)
{
    // Conversion goes into a full-size buffer first, so a text too long for the target array is
    // noticed before that array is touched. An array of 80 takes at most 79 units.
    wchar16 wide[PFA_NAME_SIZE];
    if (!vyr_str_to_wstr(wide, s))
        return PFA_E_INVALID_NAME;
    int n = 0;
    while (wide[n])
        n++;
    if (n + 1 > size)
        return PFA_E_ERROR;
    memcpy(out, wide, (size_t)(n + 1) * sizeof(wchar16));
    return PFA_E_NO_ERROR;
}

/* A wide array of `size` units (terminated or not) as narrow text. */
int toNarrow(const wchar16 *s, int size, char *out)
{
    wchar16 wide[PFA_NAME_SIZE];
    int n = 0;
    while (n < size && s[n])
        n++;
    memcpy(wide, s, (size_t)n * sizeof(wchar16));
    wide[n] = 0;
    int r = vyr_wstr_to_str_buf(wide, out, PFA_NAME_SIZE);
    // Text that cannot be converted and text that is too long are told apart: the first is an
    // invalid name, the second a plain error.
    return r == VYR_CONV_OK ? PFA_E_NO_ERROR : r == VYR_CONV_NO_ROOM ? PFA_E_ERROR : PFA_E_INVALID_NAME;
}

} // namespace

int pfaClaimLocationText(pfa_file *record, const char *text, int type, int *consumed)
{
    if (consumed)
        *consumed = 0;
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!text)
        return PFA_E_INVALID_INPUT;
    int previous = record->location;
    const char *colon = strchr(text, ':');
    // With type -1 the loop runs from the highest location number down to 1, so the first claim
    // wins and higher numbers have precedence. With a given type both bounds are equal and just
    // that one is tried.
    int first = type == -1 ? PFA_LOC_TYPES - 1 : type, last = type == -1 ? 1 : type;
    for (int t = first; t >= last; t--) {
        // Numbers out of range and unregistered locations are passed over, so asking for one of
        // them ends as not found.
        if (t < 1 || t >= PFA_LOC_TYPES || !pfa_loc_is_registered(t))
            continue;
        /* Fields a refused claim set go before the next location tries. */
        static const char *const empty[3] = {"", "", ""};
        static const int none[3] = {0, 0, 0};
        putFieldRun(record, PFA_FIELD_LOC1, PFA_FIELD_LOC3, empty, none);
        // The claim method is reached through the record, so the record must carry the candidate's
        // number before the call.
        record->location = t;
        int used = 0;
        if (pfaloc_call_FPPP(record, PFAM_PfaClaimLocation, (void *)text, (void *)colon, &used) == 0) {
            if (consumed)
                *consumed = used;
            return PFA_E_NO_ERROR;
        }
    }
    record->location = previous;
    return PFA_E_NOT_FOUND;
}

extern "C" {

// An invalid record answers 1, which is harmless to the callers here: they pass the answer on to
// composing functions that refuse such a record themselves.
int pfa_name_folds_case(pfa_file *record)
try {
    if (!pfaValid(record))
        return 1;
    /* The file-system locations are case-sensitive: a composed name is the
    ** name the file has. */
    if (record->location == PfaStdFilesystem || record->location == PfaUNC)
        return 0;
    if ((record->flags & PFA_FL_VERSION_FOUND) || record->type == PFA_TYPE_UNTYPED ||
        record->type == PFA_TYPE_UNDETERMINED)
        return 0;
    return (rowOf(record->type)->flags & OBJ_TYPE_FOLDS_CASE) ? 1 : 0;
}
// Functions whose result is a value or a comparison use this conversion; those that return PFA_E_
// codes use pfaConv. A new function has to pick the one that matches its result.
QMO_C_CATCH(qmoNullConv)

int pfa_get_full_name_low(pfa_file *record, char *buffer, int fold, int mask)
try {
    if (!pfaValid(record) || !buffer)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    // The location is composed by a single method as one string, so its three mask bits must be
    // all set or all clear. A part of it can be had through pfa_get_file_name_mixed_case.
    int loc = mask & PFA_SEL_LOCATION;
    if (loc != 0 && loc != PFA_SEL_LOCATION) {
        dbg_err_crash("pfa_get_full_name_low", "can't split location");
        return PFA_E_INVALID_INPUT;
    }
    return composeLow(record, buffer, fold != 0, mask);
}
QMO_C_CATCH(pfaConv)

int pfa_get_full_name(pfa_file *record, char *buffer)
try {
    return pfa_get_full_name_low(record, buffer, pfa_name_folds_case(record), PFA_SEL_ALL);
}
QMO_C_CATCH(pfaConv)

int pfa_get_file_name_mixed_case(pfa_file *record, int mask, char *buffer, int fold)
try {
    if (!pfaValid(record) || !buffer)
        return PFA_E_NOT_VALID;
    // With no path asked for and no name in the record, the base name stands in, and the extension
    // and version bits are ignored. A directory with the path "/a/b/" answers "b" this way.
    if (!(mask & PFA_SEL_PATH) && pfaFieldLen(record, PFA_FIELD_NAME) == 0)
        return pfa_get_base_name(record, buffer);
    int loc = mask & PFA_SEL_LOCATION;
    if (loc == 0 || loc == PFA_SEL_LOCATION)
        return pfa_get_full_name_low(record, buffer, fold, mask);
    buffer[0] = '\0';
    if (record->location != PfaStdFilesystem) {
        dbg_err_crash("pfa_get_file_name_mixed_case", "can't split non-standard location");
        return PFA_E_INVALID_INPUT;
    }
    pfa_file scratch;
    // A partial location is made by emptying the unwanted fields in a copy and then composing the
    // location whole, so separators still come from the location's own method.
    scratchCopy(record, &scratch);
    // The order matters: entry i belongs to mask bit 1 << i, so host, device and path have to stay
    // in the order of the selection bits.
    static const int methods[3] = {PFAM_PfaHostIdx, PFAM_PfaDeviceIdx, PFAM_PfaPathIdx};
    for (int bit = 0; bit < 3; bit++) {
        int field = locField(&scratch, methods[bit]);
        if (!(mask & (1 << bit)) && field != MISSING)
            putField(&scratch, field, "", 0);
    }
    return composeLow(&scratch, buffer, fold != 0, mask | PFA_SEL_LOCATION);
}
QMO_C_CATCH(pfaConv)

int pfa_get_file_name(pfa_file *record, int mask, char *buffer)
try {
    return pfa_get_file_name_mixed_case(record, mask, buffer, pfa_name_folds_case(record));
}
QMO_C_CATCH(pfaConv)

int pfa_get_neutral_name(pfa_file *record, char *buffer)
try {
    if (!pfaValid(record) || !buffer || record->type == PFA_TYPE_UNDETERMINED)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    Text t{buffer, 0, PFA_NAME_SIZE};
    if (!addLocation(record, PFAM_PfaGetNeutralLocation, t))
        return PFA_E_ERROR;
    if (isDir(record) && t.len == 0 && !t.add("./"))
        return PFA_E_ERROR;
    // Typed names are folded whatever the location and even when the version was found, unlike in
    // pfa_get_full_name: "Bolt.ABC" becomes "bolt.abc" here. Untyped names keep their case.
    bool fold = record->type != PFA_TYPE_UNTYPED;
    char piece[PFA_NAME_SIZE];
    int n = foldedField(record, PFA_FIELD_NAME, fold, piece);
    if (!t.add(piece, n))
        return PFA_E_ERROR;
    if (!isDir(record) && pfaFieldLen(record, PFA_FIELD_EXT) > 0) {
        n = foldedField(record, PFA_FIELD_EXT, fold, piece);
        if (!t.add(".", 1) || !t.add(piece, n))
            return PFA_E_ERROR;
    }
    // The iteration text is not looked at here, so a neutral name carries at most a number.
    if (record->version != 0) {
        n = versionSuffix(piece, sizeof piece, record->version);
        if (!t.add(piece, n))
            return PFA_E_ERROR;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_get_base_name(pfa_file *record, char *buffer)
try {
    if (!pfaValid(record) || !buffer)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    if (!isDir(record))
        return copyOut(pfaFieldText(record, PFA_FIELD_NAME), pfaFieldLen(record, PFA_FIELD_NAME), buffer,
                       PFA_NAME_SIZE);
    // The fields are walked from the last one back, passing over empty ones and a bare "/". With
    // the third field "/" and the second empty, a first field "srv" gives "srv". If nothing is
    // left, the result is an empty string and success.
    for (int field = PFA_FIELD_LOC3; field >= PFA_FIELD_LOC1; field--) {
        int n = pfaFieldLen(record, field);
        const char *text = pfaFieldText(record, field);
        if (n == 0 || (n == 1 && text[0] == '/'))
            continue;
        const char *start;
        int length;
        lastComponent(text, n, '/', &start, &length);
        return copyOut(start, length, buffer, PFA_NAME_SIZE);
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_get_ext(pfa_file *record, char *buffer)
try {
    if (!pfaValid(record) || !buffer)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    int n = pfaFieldLen(record, PFA_FIELD_EXT);
    // Extensions of up to 4 units are always handed out. A longer one needs an untyped record or a
    // type whose own extension is at least as long: 6 units on a type with a 3-unit extension are
    // refused, with the buffer empty.
    if (n < 5 || record->type == PFA_TYPE_UNTYPED || (int)strlen(rowOf(record->type)->ext) >= n)
        return copyOut(pfaFieldText(record, PFA_FIELD_EXT), n, buffer, PFA_NAME_SIZE);
    return PFA_E_NOT_VALID;
}
QMO_C_CATCH(pfaConv)

int pfa_get_host(pfa_file *record, char *buffer)
try {
    return getLocField(record, PFAM_PfaHostIdx, buffer);
}
QMO_C_CATCH(pfaConv)

int pfa_get_device(pfa_file *record, char *buffer)
try {
    return getLocField(record, PFAM_PfaDeviceIdx, buffer);
}
QMO_C_CATCH(pfaConv)

int pfa_get_os_path(pfa_file *record, char *buffer)
try {
    if (!pfaValid(record) || !buffer)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    int field = locField(record, PFAM_PfaPathIdx);
    if (field == MISSING)
        return PFA_E_NO_ERROR;
    char path[PFA_NAME_SIZE];
    int n = pfaFieldLen(record, field);
    memcpy(path, pfaFieldText(record, field), (size_t)n);
    // What follows the last slash is not part of the directory: "/a/b/c" gives "/a/b/", and a text
    // without a slash gives an empty path.
    while (n > 0 && path[n - 1] != '/')
        n--;
    path[n] = '\0';
    // This works in place, hence the local copy; the record's own field stays as it is.
    pfa_path_resolve_dotdot(path);
    int out = 0;
    // Runs of slashes shrink to one, after the ".." step so that any it leaves are caught too:
    // "/a//b/" becomes "/a/b/".
    for (int i = 0; path[i]; i++)
        if (path[i] != '/' || out == 0 || buffer[out - 1] != '/')
            buffer[out++] = path[i];
    buffer[out] = '\0';
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_get_obj_type(pfa_file *record)
try {
    if (__builtin_expect(vyr_run_mode_current == PFA_TRACE_MODE, 0))
        trace_printf("Getting the object type\n");
    // An invalid record gives -1, not an error code, since the result is a type number.
    return pfaValid(record) ? record->type : -1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_put_name(pfa_file *record, const char *name)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!name)
        name = "";
    size_t n = strlen(name);
    if (n > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    const obj_type *row = rowOf(record->type);
    // The type's limit is exclusive and only looked at from 32 units on. With a limit of 32, a
    // name of 31 keeps the type and one of 32 makes the record untyped. Such a name is still
    // stored and the extension text stays, so the file can be named without being taken for a
    // model.
    if ((n >= LONG_NAME && (int)n >= row->max_name_len) ||
        (!(row->flags & OBJ_TYPE_ANY_CHARS) && n > 0 && name_is_invalid_narrow(name)))
        record->type = PFA_TYPE_UNTYPED;
    return putField(record, PFA_FIELD_NAME, name, (int)n);
}
QMO_C_CATCH(pfaConv)

int pfa_put_ext(pfa_file *record, const char *ext)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    size_t n = ext ? strlen(ext) : 0;
    if (n > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    if (int r = putField(record, PFA_FIELD_EXT, n ? ext : "", (int)n))
        return r;
    // The zeros switch off the checks on the name: the type follows from the new extension alone.
    return pfa_derive_type(record, 0, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_derive_type(pfa_file *record, int name_length, int check_chars)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int n = pfaFieldLen(record, PFA_FIELD_EXT);
    if (n == 0) {
        record->type = PFA_TYPE_UNTYPED;
        return PFA_E_NO_ERROR;
    }
    char ext[PFA_NAME_SIZE];
    memcpy(ext, pfaFieldText(record, PFA_FIELD_EXT), (size_t)n);
    ext[n] = '\0';
    int type = obj_type_from_ext(ext);
    // An unknown extension of one to three units goes on with OBJ_TYPE_NONE and its table row; one
    // of four or more makes the record untyped at once.
    if (type == OBJ_TYPE_NO_EXT || (type == OBJ_TYPE_NONE && n >= EXT_LONG)) {
        record->type = PFA_TYPE_UNTYPED;
        return PFA_E_NO_ERROR;
    }
    const obj_type *row = rowOf(type);
    // Instances pass without limits. Otherwise the name must be under 32 units or under the type's
    // limit, and check_chars demands a type that takes any characters. A length of 40 passes with
    // a limit of 80 and fails with one of 32.
    bool keep = (record->flags & PFA_FL_INSTANCE) || ((name_length < LONG_NAME || name_length < row->max_name_len) &&
                                                      (!check_chars || (row->flags & OBJ_TYPE_ANY_CHARS)));
    // An extension never turns a record into a directory; that takes pfa_put_obj_type_low, which
    // also moves the name into the path.
    if (!keep || type == PFA_TYPE_DIR) {
        record->type = PFA_TYPE_UNTYPED;
        return PFA_E_NO_ERROR;
    }
    // This has to run before the type is stored, because the function does nothing on a record
    // that is no longer a directory.
    if (isDir(record))
        pfa_dir_to_file_name(record, type);
    record->type = type;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_to_file_name(pfa_file *record, int type)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int field = locField(record, PFAM_PfaPathIdx);
    // Nothing to move counts as success. A name already present is kept, so a second call cannot
    // overwrite it.
    if (!isDir(record) || field == MISSING || pfaFieldLen(record, field) == 0 ||
        pfaFieldLen(record, PFA_FIELD_NAME) > 0)
        return PFA_E_NO_ERROR;
    const char *path = pfaFieldText(record, field), *start;
    int length;
    lastComponent(path, pfaFieldLen(record, field), '/', &start, &length);
    // A component of 32 units or more stays in the path when the target is a real type; only
    // untyped and undetermined records take it as a name.
    if (length >= LONG_NAME && type != PFA_TYPE_UNTYPED && type != PFA_TYPE_UNDETERMINED)
        return PFA_E_NO_ERROR;
    // The component lies inside the path field that is about to shrink, so it is saved before the
    // first put. For "/a/b/" keep is 3: the path becomes "/a/" and the name "b".
    char name[PFA_NAME_SIZE];
    memcpy(name, start, (size_t)length);
    int keep = (int)(start - path);
    /* Shortening the path first frees the room the name takes. */
    putField(record, field, path, keep);
    putField(record, PFA_FIELD_NAME, name, length);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_put_obj_type_low(pfa_file *record, int type, int lower_ext)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    // The same type returns at once, so an extension that differs from the type's own is not
    // rewritten.
    if (record->type == type)
        return PFA_E_NO_ERROR;
    // Becoming untyped changes no text: the extension stays as the only trace of what the file was
    // called.
    if (type == PFA_TYPE_UNTYPED || (type == PFA_TYPE_UNDETERMINED && record->type == PFA_TYPE_UNTYPED)) {
        record->type = type;
        return PFA_E_NO_ERROR;
    }
    if (type == PFA_TYPE_DIR) {
        // The leaf is composed before the fields are emptied and the version is cleared, since it
        // needs all three: "bolt.abc.3" becomes the last directory of the path as one component.
        char leaf[PFA_NAME_SIZE];
        if (int r = pfa_get_file_name(record, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, leaf))
            return r;
        static const char *const empty[2] = {"", ""};
        static const int none[2] = {0, 0};
        putFieldRun(record, PFA_FIELD_NAME, PFA_FIELD_EXT, empty, none);
        record->version = 0;
        record->type = PFA_TYPE_DIR;
        // A record without a name has no leaf, so its path already is the directory.
        if (leaf[0])
            if (int r = pfa_dir_append_path(record, leaf, record))
                return r;
        const char *ext = obj_type_get_ext(PFA_TYPE_DIR);
        return putField(record, PFA_FIELD_EXT, ext, (int)strlen(ext));
    }
    char ext[PFA_NAME_SIZE];
    snprintf(ext, sizeof ext, "%s", obj_type_get_ext(type));
    if (lower_ext)
        vyr_str_tolower(ext, ext);
    /* Checked before the directory gives up its name, so a refusal leaves
    ** the record as it was. */
    if (!ext[0] && !(type == PFA_TYPE_UNDETERMINED && isDir(record)))
        return PFA_E_INVALID_INPUT;
    if (isDir(record))
        pfa_dir_to_file_name(record, type);
    if (int r = putField(record, PFA_FIELD_EXT, ext, (int)strlen(ext)))
        return r;
    // The type goes in last, after the extension was accepted; pfa_dir_to_file_name above also
    // still needs to see the directory type.
    record->type = type;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_put_obj_type(pfa_file *record, int type)
try {
    return pfa_put_obj_type_low(record, type, 1);
}
QMO_C_CATCH(pfaConv)

int pfa_put_obj_type_keep_ext(pfa_file *record, int type)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    const char *now = obj_type_get_ext(record->type), *next = obj_type_get_ext(type);
    // The extensions compared are those of the two types, not the text in the record. Types are
    // exchangeable when these are equal or when either has none.
    if (now[0] && next[0] && strcmp(now, next) != 0) {
        dbg_err_crash("pfa_put_obj_type_keep_ext", "extension mismatch");
        return PFA_E_ERROR;
    }
    record->type = type;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_put_version(pfa_file *record, int version)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    record->version = (int16_t)version;
    // The flag belongs to a version that was found on disk; left set, it would keep composeLow
    // from folding the name. The version itself is stored in 16 bits, so callers keep to that
    // range.
    record->flags &= ~PFA_FL_VERSION_FOUND;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_put_string_version(pfa_file *record, const char *text)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    size_t n = text ? strlen(text) : 0;
    if (n > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    if (int r = putField(record, PFA_FIELD_ITER, text ? text : "", (int)n))
        return r;
    // The number is dropped so that the text is the only version the record has. A null or empty
    // text therefore leaves the record with no version at all.
    record->version = 0;
    record->flags &= ~PFA_FL_VERSION_FOUND;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_put_host(pfa_file *record, const char *text)
try {
    // putLocField reads the location without a check of its own, so validity is settled here.
    return pfaValid(record) ? putLocField(record, PFAM_PfaHostIdx, text, PFA_HOST_SIZE) : PFA_E_NOT_VALID;
}
QMO_C_CATCH(pfaConv)

int pfa_put_device(pfa_file *record, const char *text)
try {
    return pfaValid(record) ? putLocField(record, PFAM_PfaDeviceIdx, text, PFA_HOST_SIZE) : PFA_E_NOT_VALID;
}
QMO_C_CATCH(pfaConv)

int pfa_put_path(pfa_file *record, const char *path)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (record->location == NoLocation)
        record->location = PfaStdFilesystem;
    int field = locField(record, PFAM_PfaPathIdx);
    if (field == MISSING)
        return PFA_E_NOT_VALID;
    if (!path || strlen(path) >= PFA_NAME_SIZE)
        return PFA_E_INVALID_INPUT;
    // One byte more than a name, because a path of 259 units may still gain a closing slash before
    // the length is checked.
    char out[PFA_NAME_SIZE + 1];
    int n = 0;
    // Backslashes turn into slashes and "./" is dropped at the start or after a slash: ".\a\./b"
    // comes out as "a/b". In "../" neither dot qualifies, the first because a dot follows it and
    // the second because a dot precedes it, so parent steps are kept.
    for (int i = 0; path[i]; i++) {
        char c = path[i] == '\\' ? '/' : path[i];
        bool atStart = n == 0 || out[n - 1] == '/';
        if (c == '.' && atStart && (path[i + 1] == '/' || path[i + 1] == '\\')) {
            i++; /* "./" goes */
            continue;
        }
        out[n++] = c;
    }
    // A stored path ends in a slash, which pfa_get_os_path relies on: without it the last
    // directory would be cut as a file name. An empty path stays empty.
    if (n > 0 && out[n - 1] != '/')
        out[n++] = '/';
    if (n > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    return putField(record, field, out, n);
}
QMO_C_CATCH(pfaConv)

int pfa_put_location_string(pfa_file *record, const char *text, int type)
try {
    return pfaClaimLocationText(record, text, type, nullptr);
}
QMO_C_CATCH(pfaConv)

int pfa_put_location_type(pfa_file *record, int type)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!pfa_loc_is_registered(type))
        return PFA_E_INVALID_INPUT;
    // Only the type changes; the three fields keep their text and are read by the rules of the new
    // location from here on.
    record->location = type;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_copy_location(pfa_file *source, pfa_file *target)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    // An open record has a stream tied to where the file lies, so its location may not change
    // under it.
    if (target->flags & PFA_FL_OPEN)
        return PFA_E_ERROR;
    const char *texts[3];
    int lens[3];
    // The loop index serves as the field number, which holds as long as the location fields are
    // the first three of the record.
    for (int i = 0; i < 3; i++) {
        texts[i] = pfaFieldText(source, i);
        lens[i] = pfaFieldLen(source, i);
    }
    if (int r = putFieldRun(target, PFA_FIELD_LOC1, PFA_FIELD_LOC3, texts, lens))
        return r;
    target->location = source->location;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_copy_name_and_type(pfa_file *source, pfa_file *target, int version_choice)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    // Choice 0 takes over the source's version; 1 and 2 leave it to pfa_set_version_by_choice,
    // which runs last because the target has its new name and type by then.
    if (version_choice < 0 || version_choice > 2)
        return PFA_E_INVALID_INPUT;
    const char *texts[2] = {pfaFieldText(source, PFA_FIELD_NAME), pfaFieldText(source, PFA_FIELD_EXT)};
    int lens[2] = {pfaFieldLen(source, PFA_FIELD_NAME), pfaFieldLen(source, PFA_FIELD_EXT)};
    if (int r = putFieldRun(target, PFA_FIELD_NAME, PFA_FIELD_EXT, texts, lens))
        return r;
    target->type = source->type;
    if (version_choice == 0) {
        target->version = source->version;
        return PFA_E_NO_ERROR;
    }
    return pfa_set_version_by_choice(target, version_choice, nullptr);
}
QMO_C_CATCH(pfaConv)

int pfa_to_wide_name_rec(pfa_file *record, pfa_wide_name_rec *wide)
try {
    if (!pfaValid(record) || !wide)
        return PFA_E_NOT_VALID;
    char host[PFA_NAME_SIZE] = "", device[PFA_NAME_SIZE] = "", path[PFA_NAME_SIZE] = "";
    int r = PFA_E_NO_ERROR;
    // Only the standard file system is split into host, device and path. Any other location
    // travels as one string in the path, with host and device empty, and pfa_from_wide_name_rec
    // tells the two forms apart by that.
    if (record->location == PfaStdFilesystem) {
        r = pfa_get_host(record, host);
        if (!r)
            r = pfa_get_device(record, device);
        if (!r)
            r = pfa_get_os_path(record, path);
    } else {
        r = pfa_get_location_string(record, path, nullptr);
        if (r == MISSING)
            r = PFA_E_NO_ERROR;
    }
    char name[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    if (!r)
        r = pfa_get_base_name(record, name);
    if (!r)
        r = pfa_get_ext(record, ext);
    if (r)
        return r;
    // The sizes count the terminator, so a name takes up to 79 units and an extension 9. The first
    // part that fails ends the chain, and parts before it are already written.
    if ((r = toWide(host, wide->host, 80)) || (r = toWide(device, wide->device, 20)) ||
        (r = toWide(path, wide->path, 260)) || (r = toWide(name, wide->name, 80)) || (r = toWide(ext, wide->ext, 10)))
        return r;
    wide->version = record->version;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_from_wide_name_rec(const pfa_wide_name_rec *wide, pfa_file *record)
try {
    if (!pfaValid(record) || !wide)
        return PFA_E_NOT_VALID;
    char host[PFA_NAME_SIZE], device[PFA_NAME_SIZE], path[PFA_NAME_SIZE], name[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    int r;
    if ((r = toNarrow(wide->host, 80, host)) || (r = toNarrow(wide->device, 20, device)) ||
        (r = toNarrow(wide->path, 260, path)) || (r = toNarrow(wide->name, 80, name)) ||
        (r = toNarrow(wide->ext, 10, ext)))
        return r;
    // A host or device shows that the parts were split, so they are stored one by one. Otherwise
    // the path may be the string of any location, and each registered one is offered it.
    if (host[0] || device[0]) {
        if ((r = pfa_put_host(record, host)) || (r = pfa_put_device(record, device)) ||
            (r = pfa_put_path(record, path)))
            return r;
    } else if ((r = pfa_put_location_string(record, path, -1))) {
        return r;
    }
    // The name goes first because pfa_put_ext derives the type afresh from the extension and so
    // has the last word on it.
    if ((r = pfa_put_name(record, name)) || (r = pfa_put_ext(record, ext)))
        return r;
    return pfa_put_version(record, wide->version);
}
QMO_C_CATCH(pfaConv)

int pfa_get_name_parts(pfa_file *record, char *host, char *device, char *path, char *name, char *ext)
try {
    if (!pfaValid(record) || !host || !device || !path || !name || !ext)
        return PFA_E_NOT_VALID;
    // Texts too long for their buffer are cut here without an error, unlike in the single getters.
    auto cut = [&](int field, char *out, int size) {
        int n = pfaFieldLen(record, field);
        if (n > size - 1)
            n = size - 1;
        memcpy(out, pfaFieldText(record, field), (size_t)n);
        out[n] = '\0';
    };
    cut(PFA_FIELD_LOC1, host, PFA_HOST_SIZE);
    cut(PFA_FIELD_LOC2, device, PFA_HOST_SIZE);
    cut(PFA_FIELD_LOC3, path, PFA_NAME_SIZE);
    int nameLen = pfaFieldLen(record, PFA_FIELD_NAME), extLen = pfaFieldLen(record, PFA_FIELD_EXT);
    // Short names go out in separate parts. From 32 units of name or 4 of extension on, both are
    // appended to the path instead, and then only the path buffer holds them; the name and ext
    // buffers are not written.
    if (nameLen < LONG_NAME && extLen < EXT_LONG) {
        cut(PFA_FIELD_NAME, name, PFA_NAME_SIZE);
        cut(PFA_FIELD_EXT, ext, PFA_NAME_SIZE);
        return PFA_E_NO_ERROR;
    }
    /* The fields fit the record, so the path buffer holds them all. */
    Text t{path, (int)strlen(path), PFA_NAME_SIZE};
    t.add(pfaFieldText(record, PFA_FIELD_NAME), nameLen);
    if (extLen > 0) {
        t.add(".", 1);
        t.add(pfaFieldText(record, PFA_FIELD_EXT), extLen);
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_put_name_parts(pfa_file *record, const char *host, const char *device, const char *path, const char *name,
                       const char *ext)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    auto text = [](const char *s) { return s ? s : ""; };
    const char *p = text(path), *n = text(name), *e = text(ext);
    int pl = (int)strlen(p), nl = (int)strlen(n), el = (int)strlen(e);
    const char *texts[5] = {text(host), text(device), p, n, e};
    int lens[5] = {(int)strlen(texts[0]), (int)strlen(texts[1]), pl, nl, el};
    // The counterpart of the joined form above: a path that does not end in a slash, with neither
    // name nor extension given, is taken to end in the file name. For "/a/long.abc" leaf is 3, so
    // the fields get "/a/", "long" and "abc".
    if (!(pl == 0 || p[pl - 1] == '/' || nl > 0 || el > 0)) {
        const char *slash = strrchr(p, '/');
        int leaf = slash ? (int)(slash - p) + 1 : 0;
        // The search starts behind the last slash, so a dot in a directory name is not taken for
        // the start of an extension.
        const char *dot = strrchr(p + leaf, '.');
        lens[2] = leaf;
        texts[3] = p + leaf;
        lens[3] = dot ? (int)(dot - (p + leaf)) : pl - leaf;
        texts[4] = dot ? dot + 1 : "";
        lens[4] = dot ? (int)strlen(dot + 1) : 0;
    }
    // Each length is limited before putFieldRun adds them up, which keeps the sum small; that
    // function then checks the total.
    for (int i = 0; i < 5; i++)
        if (lens[i] > PFA_NAME_MAX)
            return PFA_E_INVALID_INPUT;
    return putFieldRun(record, PFA_FIELD_LOC1, PFA_FIELD_EXT, texts, lens);
}
QMO_C_CATCH(pfaConv)

int pfa_get_field_last_component(pfa_file *record, int field, int separator, char *buffer)
try {
    if (!pfaValid(record) || !buffer || field < 0 || field >= PFA_FIELDS)
        return PFA_E_NOT_VALID;
    const char *start;
    int length;
    lastComponent(pfaFieldText(record, field), pfaFieldLen(record, field), (char)separator, &start, &length);
    return copyOut(start, length, buffer, PFA_NAME_SIZE);
}
QMO_C_CATCH(pfaConv)

int pfa_get_field_first_char(pfa_file *record, int field, char *out)
try {
    return fieldChar(record, field, out, false);
}
QMO_C_CATCH(pfaConv)

int pfa_get_field_last_char(pfa_file *record, int field, char *out)
try {
    return fieldChar(record, field, out, true);
}
QMO_C_CATCH(pfaConv)

int pfa_append_to_field(pfa_file *record, int field, const char *text)
try {
    if (!pfaValid(record) || !text || field < 0 || field >= PFA_FIELDS)
        return PFA_E_INVALID_INPUT;
    size_t add = strlen(text);
    int n = pfaFieldLen(record, field);
    // The room left depends on the whole name, not on this field: with 250 units in use, at most 9
    // more can be added to any field.
    if (record->spans[PFA_FIELD_ITER][1] + add > PFA_NAME_MAX)
        return PFA_E_ERROR;
    char joined[PFA_NAME_SIZE];
    // The old text lies in the record that the replacement rearranges, so the joined text is built
    // outside it.
    memcpy(joined, pfaFieldText(record, field), (size_t)n);
    memcpy(joined + n, text, add);
    pfaReplaceField(record, field, joined, n + (int)add);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_append_char_to_field(pfa_file *record, int field, int c)
try {
    // A c of 0 makes an empty text, so nothing is added and the call succeeds.
    char text[2] = {(char)c, '\0'};
    return pfa_append_to_field(record, field, text);
}
QMO_C_CATCH(pfaConv)

int pfa_compare_field(pfa_file *record, int field, const char *text, int length)
try {
    return fieldCompare(record, field, text, length, false);
}
QMO_C_CATCH(qmoNullConv)

int pfa_compare_fields(pfa_file *a, pfa_file *b, int field)
try {
    bool ok = pfaValid(a) && field >= 0 && field < PFA_FIELDS;
    // The result is that of b against a: with "abc" in a and "ab" in b it is -1. The length is
    // passed along because a field has no terminator of its own.
    return fieldCompare(b, field, ok ? pfaFieldText(a, field) : "", ok ? pfaFieldLen(a, field) : 0, false);
}
QMO_C_CATCH(qmoNullConv)

int pfa_casecmp_field(pfa_file *record, int field, const char *text, int length)
try {
    return fieldCompare(record, field, text, length, true);
}
QMO_C_CATCH(qmoNullConv)

int pfa_casecmp_fields(pfa_file *a, pfa_file *b, int field)
try {
    bool ok = pfaValid(a) && field >= 0 && field < PFA_FIELDS;
    return fieldCompare(b, field, ok ? pfaFieldText(a, field) : "", ok ? pfaFieldLen(a, field) : 0, true);
}
QMO_C_CATCH(qmoNullConv)

int pfa_append_field_to_buf(pfa_file *record, int field, char *buffer, int *length, int size)
try {
    return appendToBuf(record, field, buffer, length, size, false);
}
QMO_C_CATCH(pfaConv)

int pfa_append_field_to_buf_folded(pfa_file *record, int field, char *buffer, int *length, int size, int fold)
try {
    return appendToBuf(record, field, buffer, length, size, fold != 0);
}
QMO_C_CATCH(pfaConv)

int pfa_get_location_field_numbers(pfa_file *record, int *host, int *device, int *path)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    // The location's answers are passed on as they come, without the range check of locField, so a
    // caller has to test for -1 before using one as a field number.
    if (host)
        *host = pfaloc_call_F(record, PFAM_PfaHostIdx);
    if (device)
        *device = pfaloc_call_F(record, PFAM_PfaDeviceIdx);
    if (path)
        *path = pfaloc_call_F(record, PFAM_PfaPathIdx);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
