/*
** Value texts of fields and the transcoding between process and file text.
*/
#include "modelfile/viztext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "basictk/i18n/qmobom.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmouconv.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaconverter.h"
#include "modelfile/vizdd.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/viznum.h"

namespace {

// Turns field values into model-file text and back, copies string fields, and converts text
// between the process encoding and the file encoding. Formatting and scanning switch on the low
// four bits of the flags, and strings go on to the narrow and wide converters, which meet in
// conv_copy. It either transcodes or copies plainly, depending on converter state kept in the file
// handle. viz_setup_transcoding fills that state once, so it has to run before text that needs
// transcoding is read or written. Strings stored through pointers get new memory from the handle's
// memory manager, while scratch buffers here are freed before return.
constexpr char kNull[] = "NULL";
constexpr unsigned kSubstitute = 26; /* the substitution character of reading and UTF-8 files */
constexpr unsigned kWriteSubstitute = '_';
constexpr EncodingT kWesternFallback = ENCODING_ISO_8859_15; /* languages 6 and 11 without an encoding */

// Four bytes is the longest UTF-8 sequence, and a source character takes at least one byte, so 10
// bytes of text need at most 41 with the terminator.
size_t room_for(size_t length) { return 4 * length + 1; }

void *handle_getmem(VIZ_FILE *file, size_t size) { return viz_handle_getmem(file, size); }

/* text through the converters into out (size bytes), NUL-terminated; a
** failure is reported and what was converted stays. */
void transcode(VIZ_FILE *file, char *out, size_t size, const char *text, int reading)
{
    // Reading goes from file encoding to process encoding, writing the other way. Both converters
    // must exist, which conv_copy checks through transcoding() before it calls this.
    qmoUConverter *from = reading ? file->file_conv : file->process_conv;
    qmoUConverter *to = reading ? file->process_conv : file->file_conv;
    char *target = out;
    const char *source = text;
    // The limit is one byte short of the buffer, so the terminator written at target below has
    // room even when the output fills up.
    QmoErrorT uerr = qmoUConv_Transcode(to, &target, out + size - 1, from, &source, nullptr, 1, 1, 0);
    if (uerr != E_OK)
        dbg_err_crash("viz_conv_strcpy", "Line %d: Assertion %s failed.", __LINE__, "(uerr == QMO_E_OK)");
    *target = '\0';
}

bool transcoding(const VIZ_FILE *file)
{
    return viz_is_valid(file) && file->tc_needed && file->file_conv && file->process_conv;
}

/* text converted into out of size bytes (size 0: the sizing rule). */
char *conv_copy(VIZ_FILE *file, char *out, size_t size, const char *text, int reading)
{
    // Size 0 does not mean an empty buffer: the caller promises room for four times the text plus
    // one.
    if (!size)
        size = room_for(strlen(text));
    if (transcoding(file)) {
        transcode(file, out, size, text, reading);
    } else {
        size_t n = strlen(text);
        // A plain copy is cut to the buffer: with size 8 and 10 bytes of text, 7 bytes are copied
        // and out[7] gets the terminator.
        if (n >= size)
            n = size - 1;
        memcpy(out, text, n);
        out[n] = '\0';
    }
    return out;
}

/* The string a field holds, through its pointers. */
template <class C> const C *field_string(const void *value, int flags)
{
    if (!value)
        return nullptr;
    // Without VIZ_F_POINTER the characters sit in the field itself and VIZ_F_INDIRECT is ignored.
    // With it one pointer is loaded, and with both flags a second one.
    if (!(flags & VIZ_F_POINTER))
        return static_cast<const C *>(value);
    const void *p = *static_cast<const void *const *>(value);
    if (p && (flags & VIZ_F_INDIRECT))
        p = *static_cast<const void *const *>(p);
    return static_cast<const C *>(p);
}

/* The slot that receives a string pointer; null when an indirection is missing. */
void **pointer_slot(void *out, int flags)
{
    // The result is where to store a pointer, not the string, so this takes one step fewer than
    // field_string. With VIZ_F_INDIRECT the target must already hold the slot's address or null.
    void **slot = static_cast<void **>(out);
    if (flags & VIZ_F_INDIRECT)
        slot = static_cast<void **>(*slot);
    return slot;
}

int format_real(VIZ_FILE *file, char *out, double v, bool isFloat, double *real_out)
{
    const bool exact = viz_is_valid(file) && file->exact_numbers;
    // Floats leave here, so the rounding to zero below and real_out concern doubles only.
    if (isFloat)
        return exact ? viz_format_exact_float(out, (float)v) : viz_format_decimal_float(out, (float)v);
    // Tiny doubles become plain zero in both the text and real_out, so the two agree: 1e-31 is
    // written as 0.
    if (std::fabs(v) < 1e-30)
        v = 0.0;
    if (real_out)
        *real_out = v;
    return exact ? viz_format_exact_double(out, v) : viz_format_decimal_double(out, v);
}

/* A real in the exact form when asked, falling back to decimal text. */
template <class T>
int scan_real(VIZ_FILE *file, const char *text, bool exact, void *out, int (*scanExact)(const char *, T *),
              int (*scanDecimal)(const char *, T *))
{
    T v;
    // The value is stored only after a scan succeeds, so a failed read leaves the destination as
    // it was. memcpy asks no alignment of the field.
    if (exact && scanExact(text, &v)) {
        memcpy(out, &v, sizeof v);
        return 1;
    }
    // Text that does not scan in the exact form is not an error yet: it is traced and then tried
    // as decimal.
    if (exact)
        viz_debug_trace(file, "find . in unformatted double string", text);
    if (!scanDecimal(text, &v))
        return 0;
    memcpy(out, &v, sizeof v);
    return 1;
}

} // namespace

void *viz_handle_getmem(VIZ_FILE *file, size_t size)
{
    return memmgr_getmem_clumped_null(viz_is_valid(file) ? file->memmgr : nullptr, size);
}

// Signedness follows the type: the bytes FF FF give -1 as VIZ_T_SHORT and 65535 as VIZ_T_USHORT.
// VIZ_T_CHAR is not a whole number here and gives false.
bool viz_whole_value(int flags, const void *value, int32_t *out)
{
    if (!value)
        return false;
    switch (flags & VIZ_TYPE_MASK) {
    case VIZ_T_INT:
    case VIZ_T_INT9:
    case VIZ_T_INT11: memcpy(out, value, sizeof *out); return true;
    case VIZ_T_SHORT: {
        int16_t s;
        memcpy(&s, value, sizeof s);
        *out = s;
        return true;
    }
    case VIZ_T_USHORT: {
        uint16_t s;
        memcpy(&s, value, sizeof s);
        *out = s;
        return true;
    }
    case VIZ_T_UCHAR: *out = *static_cast<const unsigned char *>(value); return true;
    default: return false;
    }
}

int viz_format(VIZ_FILE *file, char *out, int flags, const void *value, int32_t *int_out, double *real_out,
               int *kind_out)
{
    if (!out)
        return 0;
    // Every later return of 0 leaves out as an empty string.
    out[0] = '\0';
    const int type = flags & VIZ_TYPE_MASK;
    // Set before the value is looked at, so the caller learns the kind even when 0 is returned.
    // VIZ_T_INT11 keeps its own number.
    if (kind_out)
        *kind_out = (type == VIZ_T_SHORT || type == VIZ_T_UCHAR || type == VIZ_T_USHORT || type == VIZ_T_INT9)
                        ? VIZ_T_INT
                        : type;
    int32_t iv = 0;
    switch (type) {
    case 0: return 0;
    // Strings come before the null check on value, because a missing string still has a text, the
    // mark NULL, and counts as written.
    case VIZ_T_STRING: {
        const char *s = field_string<char>(value, flags);
        // An empty narrow string is also written as NULL, so the text does not tell it from a null
        // pointer.
        if (!s || !*s)
            strcpy(out, kNull);
        else
            viz_conv_strcpy(file, out, s, 0);
        return 1;
    }
    case VIZ_T_WSTRING: {
        const wchar16 *s = field_string<wchar16>(value, flags);
        // Unlike narrow strings, an empty wide string gives empty text; only a null one gives
        // NULL.
        if (!s)
            strcpy(out, kNull);
        else
            viz_format_wide(file, out, s);
        return 1;
    }
    default: break;
    }
    if (!value)
        return 0;
    switch (type) {
    case VIZ_T_DOUBLE: {
        double d;
        memcpy(&d, value, sizeof d);
        format_real(file, out, d, false, real_out);
        return 1;
    }
    case VIZ_T_FLOAT: {
        float f;
        memcpy(&f, value, sizeof f);
        format_real(file, out, f, true, nullptr);
        return 1;
    }
    // The byte is copied without transcoding. A zero byte gives empty text but still returns 1.
    case VIZ_T_CHAR:
        out[0] = *static_cast<const char *>(value);
        out[1] = '\0';
        return 1;
    default: break;
    }
    if (!viz_whole_value(type, value, &iv)) {
        dbg_err_crash("viz_format", "Bad type.");
        return 0;
    }
    if (int_out)
        *int_out = iv;
    viz_format_int(out, iv);
    return 1;
}

int viz_scan_value_n(VIZ_FILE *file, const char *text, int flags, void *out, int size)
{
    if (!out)
        return 0;
    // The mark NULL gets no special treatment here: it would be stored as four letters, so callers
    // that mean no value have to test for it first and pass a null text.
    const int type = flags & VIZ_TYPE_MASK;
    // Both string types come before the null check on text, since for them a null text is valid:
    // it stores a null pointer or an empty string.
    if (type == VIZ_T_STRING) {
        if (flags & VIZ_F_POINTER) {
            void **slot = pointer_slot(out, flags);
            if (!slot)
                return 0;
            char *copy = nullptr;
            // On failure the slot keeps its old pointer. On success that pointer is overwritten
            // without being freed, so the caller must deal with any memory it owned.
            if (text && !viz_conv_make_scopy(file, &copy, text))
                return 0;
            *slot = copy;
            return 1;
        }
        char *field = static_cast<char *>(out);
        if (!text) {
            field[0] = '\0';
        } else if (size > 0) {
            conv_copy(file, field, (size_t)size, text, 1);
        } else {
            viz_conv_strcpy(file, field, text, 1);
        }
        return 1;
    }
    if (type == VIZ_T_WSTRING) {
        if (flags & VIZ_F_POINTER) {
            void **slot = pointer_slot(out, flags);
            if (!slot)
                return 0;
            wchar16 *copy = nullptr;
            if (text) {
                // One wide character per byte of text, plus the terminator.
                copy = static_cast<wchar16 *>(handle_getmem(file, 2 * strlen(text) + 2));
                if (!copy)
                    return 0;
                viz_scan_wide(file, copy, text);
            }
            *slot = copy;
            return 1;
        }
        wchar16 *field = static_cast<wchar16 *>(out);
        if (!text) {
            field[0] = 0;
        } else if (size > 0) {
            /* A line's text widens on the stack; longer text only comes from callers. */
            const size_t length = strlen(text);
            wchar16 local[VIZ_LINE_SIZE + 1];
            wchar16 *tmp = length <= VIZ_LINE_SIZE ? local : static_cast<wchar16 *>(getmem_null(2 * length + 2));
            if (!tmp)
                return 0;
            // viz_scan_wide takes no size, so the text is widened into a buffer that fits it whole
            // and only then cut to the field.
            viz_scan_wide(file, tmp, text);
            int n = 0;
            // size counts bytes: a 20-byte field takes 9 wide characters and the terminator.
            const int max = size / 2 - 1;
            for (; n < max && tmp[n]; n++)
                field[n] = tmp[n];
            field[n] = 0;
            if (tmp != local)
                rlsmem(tmp);
        } else {
            viz_scan_wide(file, field, text);
        }
        return 1;
    }
    // From here on the types need text: null fails and leaves the field untouched.
    if (!text)
        return 0;
    int32_t iv = 0;
    switch (type) {
    case VIZ_T_INT:
    case VIZ_T_INT9:
    case VIZ_T_INT11:
        if (!viz_scan_int(text, &iv))
            return 0;
        memcpy(out, &iv, sizeof iv);
        return 1;
    case VIZ_T_DOUBLE:
    case VIZ_T_FLOAT: {
        // VIZ_F_DECIMAL on the field overrides the handle's exact mode.
        const bool exact = viz_is_valid(file) && file->exact_numbers && !(flags & VIZ_F_DECIMAL);
        return type == VIZ_T_DOUBLE
                   ? scan_real<double>(file, text, exact, out, viz_scan_exact_double, viz_scan_decimal_double)
                   : scan_real<float>(file, text, exact, out, viz_scan_exact_float, viz_scan_decimal_float);
    }
    case VIZ_T_CHAR:
        if (!text[0])
            return 0;
        *static_cast<char *>(out) = text[0];
        return 1;
    case VIZ_T_SHORT:
    case VIZ_T_USHORT: {
        if (!viz_scan_int(text, &iv))
            return 0;
        // One cast serves both types, as only the low 16 bits are stored: 65535 becomes -1 here,
        // the same bits that viz_whole_value reads back as 65535 for VIZ_T_USHORT.
        int16_t s = (int16_t)iv;
        memcpy(out, &s, sizeof s);
        return 1;
    }
    case VIZ_T_UCHAR:
        if (!viz_scan_int(text, &iv))
            return 0;
        *static_cast<unsigned char *>(out) = (unsigned char)iv;
        return 1;
    default: return 0;
    }
}

int viz_scan_value(VIZ_FILE *file, const char *text, int flags, void *out)
{
    return viz_scan_value_n(file, text, flags, out, 0);
}

size_t viz_text_length(const void *text, int unit, size_t limit)
{
    if (unit == 1)
        return strnlen(static_cast<const char *>(text), limit);
    const wchar16 *w = static_cast<const wchar16 *>(text);
    size_t n = 0;
    // The limit is tested before the character, so nothing at or past limit is read.
    while (n < limit && w[n])
        ++n;
    return n;
}

int viz_copy_field_value(VIZ_FILE *file, const void *source, int flags, int declared_length, void *target)
{
    if (!source || !target)
        return 0;
    const int type = flags & VIZ_TYPE_MASK;
    switch (type) {
    case VIZ_T_INT:
    case VIZ_T_FLOAT:
    case VIZ_T_INT9:
    case VIZ_T_INT11: memcpy(target, source, 4); return 1;
    case VIZ_T_DOUBLE: memcpy(target, source, 8); return 1;
    case VIZ_T_CHAR:
    case VIZ_T_UCHAR: memcpy(target, source, 1); return 1;
    case VIZ_T_SHORT:
    case VIZ_T_USHORT: memcpy(target, source, 2); return 1;
    case VIZ_T_STRING:
    case VIZ_T_WSTRING: break;
    default: dbg_err_crash("viz_copy_field", "Bad type."); return 0;
    }
    const size_t unit = type == VIZ_T_WSTRING ? 2 : 1;
    const bool byPointer = (flags & (VIZ_F_POINTER | VIZ_F_ARRAY_SLOT)) != 0;
    if (!byPointer) {
        /* Inline arrays: copied as strings, within the declared length when
        ** known (and then read no further: an unterminated one ends there). */
        size_t n;
        if (declared_length > 0) {
            n = viz_text_length(source, int(unit), size_t(declared_length));
            // Reaching the limit means no terminator was found, so the last character gives way to
            // one: with a declared length of 8, 7 are copied and the eighth becomes zero.
            if (n == size_t(declared_length))
                n--;
        } else {
            n = unit == 1 ? strlen(static_cast<const char *>(source))
                          : size_t(vyr_wstrlen(static_cast<const wchar16 *>(source)));
        }
        // memmove allows source and target to overlap. Target bytes after the terminator keep
        // their old content.
        memmove(target, source, n * unit);
        memset(static_cast<char *>(target) + n * unit, 0, unit);
        return 1;
    }
    // An array slot holds a pointer even when VIZ_F_POINTER is not set, so the bit is added to
    // make field_string load it. Only the address matters here, hence char for wide strings too.
    const void *s = field_string<char>(source, (flags & VIZ_F_ARRAY_SLOT) ? (flags | VIZ_F_POINTER) : flags);
    void **slot = pointer_slot(target, flags);
    if (!slot)
        return 0;
    // A null string is copied as a null pointer and counts as success.
    if (!s) {
        *slot = nullptr;
        return 1;
    }
    const size_t length =
        unit == 1 ? strlen(static_cast<const char *>(s)) : (size_t)vyr_wstrlen(static_cast<const wchar16 *>(s));
    // A declared length fixes the block size whatever the string: with 20 declared, 5 characters
    // are followed by 15 zeros, and a string of 30 is cut to 19 plus the terminator.
    size_t count = declared_length > 0 ? (size_t)declared_length : length + 1;
    void *copy = handle_getmem(file, count * unit);
    // The slot is written only once the copy is complete, so running out of memory leaves the
    // target pointer unchanged.
    if (!copy)
        return 0;
    const size_t n = length < count ? length : count - 1;
    memcpy(copy, s, n * unit);
    memset(static_cast<char *>(copy) + n * unit, 0, (count - n) * unit);
    *slot = copy;
    return 1;
}

int viz_copy_field(VIZ_FILE *file, const void *source, const VIZ_DD_ENTRY *field, void *target)
{
    if (!field) {
        dbg_err_crash("viz_copy_field", "Bad type.");
        return 0;
    }
    const uint32_t f = field->flags;
    const bool pointer = (f & VIZ_POINTER) != 0;
    int capacity = 0;
    if (!pointer) {
        // Ends with the last dimension before the first one that is zero or less: 10, 32, 0 gives
        // 32, the characters of one string rather than the number of strings.
        for (int32_t d : field->dims) {
            if (d <= 0)
                break;
            capacity = d;
        }
    } else if (!(f & VIZ_ANY_ARRAY) && field->dims[0] > 0) {
        capacity = field->dims[0];
    }
    /* In a dictionary entry 0x1000 means global storage: an inline string
    ** there holds characters, not a pointer. */
    const int flags = int(f & (VIZ_DD_TYPE_MASK | VIZ_POINTER | (pointer ? VIZ_XAR : 0u)));
    return viz_copy_field_value(file, source, flags, capacity, target);
}

void viz_setup_transcoding(VIZ_FILE *file, int language, int utf8, int writing)
{
    // The first call decides for the life of the handle; later calls with another language or
    // direction change nothing.
    if (!viz_is_valid(file) || file->tc_setup_done)
        return;
    // The environment is read once per process, and the variable counts as set even when its value
    // is empty.
    static const bool always = getenv("VIZ_ALWAYS_TRANSCODE") != nullptr;
    EncodingT process, wide = 0;
    if (qmoUnicodeIsEnabled()) {
        process = ENCODING_UTF8;
        wide = qmoUtfTypeUsedAsWide();
    } else {
        process = qmoLangEucEncoding(qmoLangGetCurrent());
    }
    EncodingT encoding;
    // The utf8 argument outranks the language, which is looked at only without it.
    if (utf8) {
        encoding = ENCODING_UTF8;
    } else {
        const int index = qmoLangFromVyrLang(language);
        const EncodingT e = index > 0 ? qmoLangEucEncoding(index) : ENCODING_NATIVE;
        if (e != ENCODING_NATIVE)
            encoding = e;
        else if (language == 6 || language == 11)
            encoding = kWesternFallback;
        else
            encoding = process;
    }
    // The underscore is used only when writing a file that is not UTF-8; reading and UTF-8 files
    // get character 26.
    const unsigned subst = writing && encoding != ENCODING_UTF8 ? kWriteSubstitute : kSubstitute;
    // Conversion needs UTF-8 on exactly one side: a UTF-8 process with an ISO 8859-15 file
    // transcodes, while two differing encodings that are both not UTF-8 are copied byte for byte.
    // Equal encodings go through the converters only when the environment variable is set.
    const bool needed = (encoding == process && always) ||
                        ((encoding == ENCODING_UTF8 || process == ENCODING_UTF8) && encoding != process);
    file->file_encoding = encoding;
    file->tc_needed = 0;
    if (needed) {
        file->file_conv = pfa_make_converter(encoding, subst);
        file->process_conv = pfa_make_converter(process, subst);
        if (wide)
            file->wide_conv = pfa_make_converter(wide, subst);
        // Both converters are required; with one lacking, the problem is reported and text is
        // copied plainly. The wide converter has no say in this.
        file->tc_needed = file->file_conv && file->process_conv ? 1 : 0;
        if (!file->tc_needed)
            dbg_err_crash("viz_setup_transcoding", "no converter for encoding %d", (int)encoding);
    }
    // Set after a converter failure too, so the setup is not tried again.
    file->tc_setup_done = 1;
}

char *viz_conv_strcpy(VIZ_FILE *file, char *out, const char *text, int reading)
{
    if (!out)
        return nullptr;
    // A null text is taken as an empty one, so out ends up terminated.
    return conv_copy(file, out, 0, text ? text : "", reading);
}

char *viz_conv_make_scopy(VIZ_FILE *file, char **out, const char *text)
{
    char *copy = nullptr;
    if (text) {
        // Worst-case room is taken only when transcoding: 10 bytes of text ask for 41 bytes then
        // and 11 otherwise.
        const size_t size = transcoding(file) ? room_for(strlen(text)) : strlen(text) + 1;
        copy = static_cast<char *>(handle_getmem(file, size));
        if (copy)
            conv_copy(file, copy, size, text, 1);
    }
    // Null results from a null text as well as from lack of memory, so a caller that must tell
    // them apart checks text first, as viz_scan_value_n does.
    if (out)
        *out = copy;
    return copy;
}

char *viz_format_wide(VIZ_FILE *file, char *out, const wchar16 *wide_text)
{
    if (!out)
        return nullptr;
    out[0] = '\0';
    if (!wide_text)
        return out;
    /* Wide text becomes process text, which the converters take to the file's. */
    const size_t size = room_for((size_t)vyr_wstrlen(wide_text));
    char local[1024]; /* names and short values, field after field */
    // Up to 255 wide characters fit on the stack, needing 1021 bytes; 256 need 1025 and go to the
    // heap.
    char *narrow = size <= sizeof local ? local : static_cast<char *>(getmem_null(size));
    if (!narrow)
        return out;
    // When narrowing fails nothing is copied and out stays the empty string set above.
    if (vyr_wstr_to_str(narrow, wide_text))
        conv_copy(file, out, 0, narrow, 0);
    if (narrow != local)
        rlsmem(narrow);
    return out;
}

wchar16 *viz_scan_wide(VIZ_FILE *file, wchar16 *wide_out, const char *text)
{
    if (!wide_out)
        return nullptr;
    wide_out[0] = 0;
    if (!text)
        return wide_out;
    /* Without transcoding the text is already process text; a line's worth
    ** of transcoded text fits on the stack. */
    if (!transcoding(file)) {
        // A failed conversion may have left part of its output, so the result is reset to empty.
        if (!vyr_str_to_wstr(wide_out, text))
            wide_out[0] = 0;
        return wide_out;
    }
    const size_t size = room_for(strlen(text));
    char local[4 * VIZ_LINE_SIZE + 1];
    char *narrow = size <= sizeof local ? local : static_cast<char *>(getmem_null(size));
    if (!narrow)
        return wide_out;
    // The text first becomes process text, the form that vyr_str_to_wstr gets in the branch
    // without transcoding too.
    conv_copy(file, narrow, size, text, 1);
    if (!vyr_str_to_wstr(wide_out, narrow))
        wide_out[0] = 0;
    if (narrow != local)
        rlsmem(narrow);
    return wide_out;
}
