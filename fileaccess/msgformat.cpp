/*
** Message formatting, classes and display (see msgformat.h). Numeric
** conversions go through the core's formatting engine; the display state
** (last template, last text) is guarded by the message mutex.
*/
#include "fileaccess/msgformat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "coretools/vyrworkers.h"
#include "fileaccess/msgfile.h"

namespace {

using U16 = std::u16string;

// One message class: ch is the code that lookups hand back as cls, label the two-character prefix,
// name the spelled-out form that msg_class_from_name accepts.
struct ClassRow {
    int ch;
    const char *label;
    const char *name;
};
// Row 0 must stay the unclassed one: label lookup falls back to it, and name lookups start at row
// 1. In the other rows ch must equal the first letter of name, because msg_class_row_of_name finds
// the row through that letter. The loops over this table run to a literal 9, so a new row means
// changing them too.
const ClassRow classes[] = {{-1, "U:", "Unclassed"}, {'P', "P:", "Prompt"}, {'I', "I:", "Info"},
                            {'W', "W:", "Warning"},  {'E', "E:", "Error"},  {'C', "C:", "Critical"},
                            {'D', "D:", "Default"},  {'L', "L:", "Label"},  {'Q', "Q:", "Query"}};

// The index is the error code passed to addError and to scanWidth's fail, so the order is fixed
// and a new text belongs at the end, together with the upper bound in msg_format_error_text.
const char *const formatErrors[] = {"Use '%%' to display a '%'",
                                    "Missing argument index in format",
                                    "Missing precision specifier in format",
                                    "Missing ')' in format width/precision specifier",
                                    "Empty format width/precision specifier",
                                    "Missing conversion character",
                                    "Illegal conversion character",
                                    "Message color spec should start message",
                                    "Format is not VyreCad compliant"};

struct FormatError {
    int code, column;
};
// Result of the latest msg_check_format. errorsCount goes on counting after the array is full, so
// readers must bound an index by both the count and MSG_FORMAT_ERRORS_KEPT.
FormatError errorsKept[MSG_FORMAT_ERRORS_KEPT];
int errorsCount = 0;

bool enabled = true;
bool trailOn = true;
msg_putwstr_fn putFn = nullptr;
msg_hook2_fn hook2 = nullptr;
// The last displayed template and its formatted text.
struct Last {
    // The starting "-" stands for no message yet, so a first message with an ordinary template is
    // not taken for a repeat. An empty string means the opposite: msg_display then treats the next
    // message as a repeat.
    U16 tmpl = u"-";
    U16 formatted;
};
Last &last()
{
    static Last state;
    return state;
}
// One unit longer than the text limit, for the terminator. When a "|||" was found, the buffer
// holds the visible part, a zero, and then the trail part that lastTrail points to.
wchar16 lastDisplayed[MSG_DISPLAY_SIZE + 1];
// Points into lastDisplayed or is null, so it has to be set again whenever that buffer is
// rewritten or cleared.
const wchar16 *lastTrail = nullptr;
int misclassified = -1;

bool tailRead = false;
bool replaceVowels = false;
U16 &tail()
{
    static U16 text;
    return text;
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isFlag(int c) { return c == '-' || c == '0' || c == '+' || c == ' ' || c == '#'; }

// A field wider or more precise than any message is malformed; it also keeps
// every field inside what the engine's 16-bit widths hold.
enum { FIELD_MAX = 9999 };

// The width part "(" flags width ["." precision] ["l"] ")" of an argument
// specification, read the same way by the formatter and the compile check.
// Templates come from message files, so only this grammar reaches the engine:
// the file never chooses a conversion, an argument position or "%n".
struct WidthPart {
    std::string spec;  // the flags, width and precision as the engine reads them
    size_t resume = 0; // offset from "(" past the part, or where reading stopped
    // Two slots are enough: an empty part records one error and stops, and the other path can
    // record a missing precision (2) followed by a missing ")" (3).
    struct {
        int code;
        size_t at;
    } errors[2];
    int nErrors = 0;
};

// Reads the digits at s[i...]; false at the digit that takes the value past
// FIELD_MAX (the part is not closed where it should end).
template <class C> bool readField(const C *s, size_t &i, std::string &spec)
{
    int value = 0;
    for (; isDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - '0');
        // Testing after each digit keeps value far from overflow. For "12345" the value 1234
        // passes and 12345 fails, leaving i on the 5, which scanWidth then reports as a missing
        // ")".
        if (value > FIELD_MAX)
            return false;
    }
    // Writes the number back from its value, so leading zeros vanish. Called with no digit at
    // s[i], it appends "0", which completes the spec after a missing precision.
    spec += std::to_string(value);
    return true;
}

// open must point at the "(". For "(-8.3l)" the spec becomes "-8.3" and resume is 7, just past the
// ")". For "(8.x)" errors 2 and 3 are both recorded at offset 3 and resume is 3, where reading
// stopped.
template <class C> WidthPart scanWidth(const C *open)
{
    WidthPart w;
    auto fail = [&w](int code, size_t at) { w.errors[w.nErrors++] = {code, at}; };
    size_t i = 1;
    // Blanks are skipped here just to recognise an empty part such as "( )". A blank is also a
    // flag, so the real reading starts again at offset 1.
    while (open[i] == ' ')
        ++i;
    if (open[i] == ')') {
        fail(4, 0);
        w.resume = i + 1;
        return w;
    }
    for (i = 1; isFlag(open[i]); ++i) {
        // A repeated flag is stored once, so a long run of flags in a template cannot lengthen the
        // spec.
        if (w.spec.find((char)open[i]) == std::string::npos)
            w.spec += (char)open[i];
    }
    bool fits = !isDigit(open[i]) || readField(open, i, w.spec);
    if (fits && open[i] == '.') {
        w.spec += '.';
        if (!isDigit(open[++i]))
            fail(2, i);
        fits = readField(open, i, w.spec);
    }
    // The 'l' is passed over without being added to the spec; copying it would make the engine
    // expect a wider argument than the int32_t that msg_fmt_va reads.
    if (fits && open[i] == 'l') // an 'l' applies to the 32-bit argument as plain %d
        ++i;
    if (open[i] != ')') {
        fail(3, i);
        w.resume = i;
        return w;
    }
    w.resume = i + 1;
    return w;
}

U16 widen(const char *s)
{
    std::string tmp(s);
    // One unit per byte plus a terminator is enough, since UTF-8 text does not need more UTF-16
    // units than it has bytes. s must not be null, as std::string is built from it.
    std::u16string out(tmp.size() + 1, u'\0');
    if (!vyr_str_to_wstr(out.data(), tmp.c_str()))
        return U16();
    out.resize(vyr_wstrlen(out.c_str()));
    return out;
}

std::string narrow(const wchar16 *w) { return msg_narrow(w); }

// One numeric or string conversion by the engine, whole: its fields are
// bounded by FIELD_MAX, so is the text.
template <class T> U16 engineText(const std::string &format, T value)
{
    // The first call measures and the second writes into a buffer of exactly that size plus the
    // terminator. A zero or negative length gives an empty text. The type of value must match the
    // conversion that ends format.
    int need = qmo_snprintf(nullptr, 0, format.c_str(), value);
    std::string text(need > 0 ? need + 1 : 1, '\0');
    if (need > 0)
        qmo_snprintf(text.data(), text.size(), format.c_str(), value);
    return widen(text.c_str());
}

void copyCut(wchar16 *out, int size, const U16 &s)
{
    if (size <= 0)
        return;
    // Keeps one unit for the terminator, so with size 4 the text "abcdef" becomes "abc". With a
    // size of zero or less, out is left untouched.
    size_t n = std::min<size_t>(s.size(), (size_t)size - 1);
    std::memcpy(out, s.data(), n * sizeof(wchar16));
    out[n] = 0;
}

// The leading "%Q" marks a quoted answer: its markers become U+0003 + digit.
void markQuoted(wchar16 *out)
{
    if (out[0] != '%' || out[1] != 'Q')
        return;
    U16 r;
    const wchar16 *p = out + 2;
    // The rewritten text fits in the same buffer because nothing grows: "%Q" stays two units,
    // "%1q" shrinks from three to two, and the leading "%Q" is dropped. "%QOK%1q" becomes "OK",
    // the marker and "1".
    while (*p) {
        if (p[0] == '%' && p[1] == 'Q') {
            r += (wchar16)MSG_MARKER;
            r += vyr_run_mode_current == 1010 ? u'3' : u'2';
            p += 2;
        } else if (p[0] == '%' && isDigit(p[1]) && (p[2] == 'q' || p[2] == 'Q')) {
            r += (wchar16)MSG_MARKER;
            r += p[1];
            p += 3;
        } else {
            r += *p++;
        }
    }
    std::memcpy(out, r.c_str(), (r.size() + 1) * sizeof(wchar16));
}

// Splits in place at the first "|||" by putting a zero over its first bar. The returned trail part
// lives in the same buffer and is valid as long as that is; null means there was no separator, or
// no text.
wchar16 *cutAtTrail(wchar16 *text)
{
    for (wchar16 *p = text; p && *p; ++p)
        if (p[0] == '|' && p[1] == '|' && p[2] == '|') {
            *p = 0;
            return p + 3;
        }
    return nullptr;
}

void addError(int code, int column)
{
    if (errorsCount < MSG_FORMAT_ERRORS_KEPT)
        errorsKept[errorsCount] = {code, column};
    ++errorsCount;
}

// Owns copies of its strings, so neither the shared lookup buffer nor the caller's arguments are
// needed once it is built. processMessage casts the bare pointer back to this type, so the address
// handed over must be that of a DisplayTask.
struct DisplayTask {
    vyr_task_fn fn;
    U16 text, tmpl, key;
    int cls, id, repeat;
};

void processMessage(void *task)
{
    auto *t = static_cast<DisplayTask *>(task);
    msg_display_ws_low(t->text.c_str(), t->cls, t->tmpl.c_str(), t->key.c_str(), t->id, t->repeat, 1, 0);
}

// Common path of the display calls: look up, format, compare with the previous template, then hand
// over to the main thread under the name process_message. The message mutex is held throughout,
// including the hand-over. Returns 0 when handed over or when messages are disabled, and -1 when
// the lookup or the formatting fails.
int msg_display(int byId, const void *keyOrId, va_list args)
{
    msg_lock();
    struct Unlock {
        ~Unlock() { msg_unlock(); }
    } unlock;
    if (!enabled)
        return 0;
    int cls = -1, id = 0;
    const wchar16 *tmpl = nullptr;
    U16 wideKey;
    const void *arg = keyOrId;
    if (!byId) {
        // The lookup takes wide keys. wideKey must outlive the lookup because arg points into it;
        // for a message reached by id it stays empty.
        wideKey = widen(static_cast<const char *>(keyOrId));
        arg = wideKey.c_str();
    }
    if (!msg_get_text(byId, arg, &cls, &tmpl, &id) || !tmpl)
        return -1;
    U16 templ = tmpl; // the lookup buffer is shared
    if (vyr_is_bound("stop_action"))
        ((void (*)(void))vyr_call("stop_action"))();
    wchar16 text[MSG_DISPLAY_SIZE];
    va_list copy;
    // Formatting consumes an argument list, so it works on a copy and the caller remains
    // responsible for ending its own.
    va_copy(copy, args);
    int rc = msg_fmt_va(text, MSG_DISPLAY_SIZE, templ.c_str(), copy);
    va_end(copy);
    if (rc != 0)
        return -1;
    // The comparison uses the template, not the formatted text, so the same message with other
    // arguments counts as a repeat. Templates that differ just beyond MSG_TEMPLATE_SIZE units
    // count as equal.
    U16 cut = templ.substr(0, MSG_TEMPLATE_SIZE);
    Last &l = last();
    int repeat = (cut == l.tmpl || l.tmpl.empty()) ? 1 : 0;
    l.tmpl = cut;
    l.formatted = U16(text).substr(0, MSG_TEMPLATE_SIZE);
    DisplayTask task{processMessage, text, templ, wideKey, cls, id, repeat};
    MainThread_do_task("process_message", &task, 1);
    return 0;
}

} // namespace

// Expands "%" digit ["(" width ")"] conversion into out. Arguments are numbered from 0 and must
// all be passed as pointers, numbers included. Returns 0, or -1 on a malformed template, in which
// case out holds the text produced before the fault. Text that does not fit is cut and still
// returns 0.
int msg_fmt_va(wchar16 *out, int size, const wchar16 *tmpl, va_list args)
try {
    if (!out || size <= 0 || !tmpl)
        return -1;
    // Ten slots cover the single index digit, 0 to 9.
    void *taken[10];
    int nTaken = 0;
    int at = 0;
    const wchar16 *p = tmpl;
    auto append = [&](const U16 &s, const char *note) {
        // The loop condition guarantees at least one free unit besides the terminator, so room is
        // positive here. note is itself a format, and its %d receives the number of units dropped.
        int room = size - 1 - at;
        int n = (int)s.size();
        if (n > room) {
            dbg_order_debug("msg_fmt_va", note, n - room);
            n = room;
        }
        std::memcpy(out + at, s.data(), n * sizeof(wchar16));
        at += n;
    };
    while (*p && size - at > 1) {
        if (*p != '%') {
            out[at++] = *p++;
            continue;
        }
        if (p[1] == '%') {
            out[at++] = '%';
            p += 2;
            continue;
        }
        if (!isDigit(p[1])) {
            if (vyr_run_mode_current == 1958)
                dbg_err_crash(" msg_fmt", "Missing digit after %% in message: \"%ws\"\n", tmpl);
            else
                trace_printf("msg_fmt: Missing digit after %% in message: \"%ws\"\n", tmpl);
            out[at] = 0;
            return -1;
        }
        int n = p[1] - '0';
        p += 2;
        // A va_list can be read only in order, so the arguments up to n are fetched and kept. "%1s
        // %0d" fetches 0 and 1 at the first specification and takes 0 from the array at the
        // second. The caller must therefore pass every argument below the highest index used.
        while (nTaken <= n)
            taken[nTaken++] = va_arg(args, void *);
        void *arg = taken[n];
        std::string width;
        bool hasWidth = false;
        if (*p == '(') {
            WidthPart part = scanWidth(p);
            if (part.nErrors) {
                trace_printf(" msg_fmt : %s\n", formatErrors[part.errors[0].code]);
                trace_printf(" check messages text file ");
                out[at] = 0;
                return -1;
            }
            // Recorded apart from the spec, because the default precision and the switch to
            // exponent form apply just to specifications written without a width part.
            hasWidth = true;
            width = part.spec;
            p += part.resume;
        }
        wchar16 conv = *p;
        if (!conv) {
            out[at] = 0;
            return -1;
        }
        ++p;
        switch (conv) {
        case 'd':
            // The argument must point to a 32-bit integer; a null pointer prints as 0.
            append(engineText("%" + width + "d", arg ? *static_cast<int32_t *>(arg) : 0),
                   "truncating(2) msg by %d wchar");
            break;
        case 'f':
        case 'e':
        case 'g': {
            double v = arg ? *static_cast<double *>(arg) : 0.0;
            std::string f = "%";
            // Without a width part, f and e get "4.4" and g keeps the engine's default.
            f += hasWidth ? width : std::string(conv == 'g' ? "" : "4.4");
            f += (char)conv;
            if (conv == 'f' && !hasWidth) {
                // Switches to exponent form when four decimals would lose digits of a very small
                // or large value. 12345.67891 scales to 123456789.1, whose fraction 0.1 lies
                // between the limits, so it prints as 1.2346e+04; 12345.5 leaves no fraction and
                // prints as 12345.5000. The margins of 0.05 absorb rounding noise. Above 1e16 a
                // double has no fraction to test, so size alone decides.
                double m = std::fabs(v), scaled = m * 10000.0, frac = scaled - std::floor(scaled);
                if (m > 1e16 || ((m < 0.0001 || m > 10000) && frac > 0.05 && frac < 0.95))
                    f = "%4.4e";
            }
            append(engineText(f, v), "truncating(2) msg by %d wchar");
            break;
        }
        case 's':
            append(engineText("%" + width + "s", arg ? static_cast<const char *>(arg) : "(null)"),
                   "truncating(2) msg by %d wchar");
            break;
        case 'p': append(engineText("%" + width + "p", arg), "truncating(2) msg by %d wchar"); break;
        case 'S':
        case 'W':
        case 'w': {
            // S takes a narrow key and W a wide one; both insert the translation, or the key
            // itself when none is found, and W also asks the lookup to report. w inserts its wide
            // text as it is. The result is copied into t, and a width part has no effect on these
            // three.
            U16 t;
            if (conv == 'S') {
                const char *k = arg ? static_cast<const char *>(arg) : "";
                U16 wk = widen(k);
                const wchar16 *found = msg_key_lookup(wk.c_str(), nullptr, 0);
                t = found ? U16(found) : wk;
            } else if (conv == 'W') {
                const wchar16 *k = arg ? static_cast<const wchar16 *>(arg) : u"";
                const wchar16 *found = msg_key_lookup(k, nullptr, 1);
                t = found ? found : k;
            } else {
                t = arg ? static_cast<const wchar16 *>(arg) : u"";
            }
            if (t.size() > MSG_FORMAT_SIZE - 1) {
                std::string head = narrow(t.substr(0, 50).c_str());
                dbg_order_debug("vyre_conv_spec_proc", "Message truncated by %d char(s):\n  %s ...",
                                (int)(t.size() - (MSG_FORMAT_SIZE - 1)), head.c_str());
                t.resize(MSG_FORMAT_SIZE - 1);
            }
            append(t, "truncating(3) msg by %d wchar");
            break;
        }
        default:
            trace_printf(" msg_fmt : %%%c : unknown type\n", (int)conv);
            trace_printf(" check messages text file ");
            out[at] = 0;
            return -1;
        }
    }
    out[at] = 0;
    // Works on the finished text, where a template's "%%Q" has already become "%Q".
    markQuoted(out);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int msg_fmt(wchar16 *out, int size, const wchar16 *tmpl, ...)
try {
    va_list ap;
    va_start(ap, tmpl);
    int rc = msg_fmt_va(out, size, tmpl, ap);
    va_end(ap);
    return rc;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *msg_format_va(int no_split, int by_id, wchar16 *out, int size, const void *key_or_id, va_list args)
try {
    // out may hold partial text when null is returned after a formatting failure, so callers must
    // test the result and not the buffer.
    if (!out)
        return nullptr;
    // A size of -1 promises that out has room for MSG_FORMAT_SIZE units.
    if (size == -1)
        size = MSG_FORMAT_SIZE;
    msg_lock();
    struct Unlock {
        ~Unlock() { msg_unlock(); }
    } unlock;
    const wchar16 *t = nullptr;
    int cls, id;
    U16 templ;
    // The text is copied while the mutex is held, because the lookup result sits in a shared
    // buffer. A key without an entry serves as its own template, whereas an unknown id has no text
    // to fall back on and gives null.
    if (msg_get_text(by_id, key_or_id, &cls, &t, &id) && t)
        templ = t;
    else if (by_id)
        return nullptr;
    else
        templ = static_cast<const wchar16 *>(key_or_id) ? static_cast<const wchar16 *>(key_or_id) : u"";
    // Turns a backslash followed by n into one newline before formatting, so text inserted from
    // arguments is not altered.
    for (size_t i = 0; i + 1 < templ.size(); ++i)
        if (templ[i] == '\\' && templ[i + 1] == 'n')
            templ.replace(i, 2, u"\n");
    va_list copy;
    va_copy(copy, args);
    int rc = msg_fmt_va(out, size, templ.c_str(), copy);
    va_end(copy);
    if (rc != 0)
        return nullptr;
    // The trail part is dropped from the caller's view unless no_split is set; the key and id
    // wrappers pass 0.
    if (!no_split)
        cutAtTrail(out);
    return out;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_format(int no_split, int by_id, wchar16 *out, int size, const void *key_or_id, ...)
try {
    va_list ap;
    va_start(ap, key_or_id);
    wchar16 *r = msg_format_va(no_split, by_id, out, size, key_or_id, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_format_key_va(wchar16 *out, int size, const wchar16 *key, va_list args)
try {
    return msg_format_va(0, 0, out, size, key, args);
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_format_id_va(wchar16 *out, int size, int id, va_list args)
try {
    return msg_format_va(0, 1, out, size, (const void *)(intptr_t)id, args);
}
QMO_C_CATCH(qmoNullConv)

#define MSG_VARIADIC(call, last)                                                                                       \
    va_list ap;                                                                                                        \
    va_start(ap, last);                                                                                                \
    auto r = call;                                                                                                     \
    va_end(ap);                                                                                                        \
    return r

wchar16 *msg_format_key(wchar16 *out, int size, const wchar16 *key, ...)
try {
    // MSG_VARIADIC declares ap itself, which is why the call can name it, and it ends with a
    // return, so nothing placed after it would run.
    MSG_VARIADIC(msg_format_key_va(out, size, key, ap), key);
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_format_key_def(wchar16 *out, const wchar16 *key, ...)
try {
    // No size is passed in, so out must have room for MSG_FORMAT_SIZE units.
    MSG_VARIADIC(msg_format_key_va(out, MSG_FORMAT_SIZE, key, ap), key);
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_format_id(wchar16 *out, int size, int id, ...)
try {
    MSG_VARIADIC(msg_format_id_va(out, size, id, ap), id);
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_format_id_def(wchar16 *out, int id, ...)
try {
    // As with the key form, out must have room for MSG_FORMAT_SIZE units.
    MSG_VARIADIC(msg_format_id_va(out, MSG_FORMAT_SIZE, id, ap), id);
}
QMO_C_CATCH(qmoNullConv)

namespace {
int fputsFormatted(FILE *file, wchar16 *r, const wchar16 *buf)
{
    // r is null when formatting failed; buf may then hold partial text and is not written.
    if (!r || !file)
        return -1;
    std::fputs(narrow(buf).c_str(), file);
    return 0;
}
} // namespace

int msg_fputs_key(FILE *file, const wchar16 *key, ...)
try {
    wchar16 buf[MSG_FPUTS_SIZE];
    va_list ap;
    va_start(ap, key);
    wchar16 *r = msg_format_key_va(buf, MSG_FPUTS_SIZE, key, ap);
    va_end(ap);
    return fputsFormatted(file, r, buf);
}
QMO_C_CATCH(qmoCrtConv)

int msg_fputs_id(FILE *file, int id, ...)
try {
    wchar16 buf[MSG_FPUTS_SIZE];
    va_list ap;
    va_start(ap, id);
    wchar16 *r = msg_format_id_va(buf, MSG_FPUTS_SIZE, id, ap);
    va_end(ap);
    return fputsFormatted(file, r, buf);
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *msg_split_trail(wchar16 *text)
try {
    return cutAtTrail(text);
}
QMO_C_CATCH(qmoNullConv)

int msg_check_format(const char *text, int strict)
try {
    // Each check starts afresh, so the errors of one text must be fetched or reported before the
    // next is checked. The return value counts all errors, including those beyond the kept ones.
    errorsCount = 0;
    if (!text)
        return 0;
    const char *s = text;
    for (const char *p = s; *p; ++p) {
        if (*p != '%')
            continue;
        int col = (int)(p - s) + 1;
        char c = p[1];
        if (c == '%') {
            ++p;
            continue;
        }
        if (c && isSpace(c)) {
            addError(0, col);
            continue;
        }
        if (c == 'Q') {
            // "%Q" is accepted at the very start of the text; elsewhere it is error 7.
            if (p != s)
                addError(7, col);
            ++p;
            continue;
        }
        if (!isDigit(c)) {
            addError(1, col + 1);
            continue;
        }
        const char *q = p + 2;
        if (isDigit(*q)) {
            if (strict)
                addError(8, (int)(q - s) + 1);
            while (isDigit(*q))
                ++q;
        }
        if (*q == '(') {
            WidthPart part = scanWidth(q);
            // Turns an offset from the "(" into a column counted from 1. In "%0(8.x)d" the "(" is
            // at offset 2 and the errors at 3, so both are reported in column 6.
            for (int i = 0; i < part.nErrors; ++i)
                addError(part.errors[i].code, (int)(q - s + part.errors[i].at) + 1);
            // A sole missing precision still leaves a closed part, so the conversion after it is
            // checked as usual. After other errors the scan goes on where reading stopped; the -1
            // makes up for the loop's own increment.
            if (part.nErrors && part.errors[part.nErrors - 1].code != 2) {
                p = q + part.resume - 1;
                continue;
            }
            q += part.resume;
        } else if (isDigit(*q) || *q == '.' || *q == '-') {
            if (strict)
                addError(8, (int)(q - s) + 1);
            while (isDigit(*q) || *q == '.' || *q == '-' || *q == 'l')
                ++q;
        }
        // The end of the text must be tested before strchr, which would find the string's
        // terminator and accept it as a conversion.
        if (!*q || isSpace(*q)) {
            addError(5, (int)(q - s) + 1);
        } else if (!std::strchr("fdsweg"
                                "pSW",
                                *q)) {
            addError(6, (int)(q - s) + 1);
        } else if (*q == 'w' && q[1] == 's' && strict) {
            addError(8, (int)(q - s) + 1);
        }
        // Stepping back at the end of the text lets the loop's increment land on the terminator
        // and not beyond it.
        p = *q ? q : q - 1;
    }
    return errorsCount;
}
QMO_C_CATCH(qmoNullConv)

int msg_format_error_get(int i, int *code, int *column)
try {
    // Returns 0 for an error that was counted but not kept. Either output pointer may be null.
    if (i < 0 || i >= errorsCount || i >= MSG_FORMAT_ERRORS_KEPT)
        return 0;
    if (code)
        *code = errorsKept[i].code;
    if (column)
        *column = errorsKept[i].column;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

const char *msg_format_error_text(int code)
try {
    return code >= 0 && code <= 8 ? formatErrors[code] : nullptr;
}
QMO_C_CATCH(qmoNullConv)

void msg_report_format_errors(const char *file, int line, const char *text)
try {
    std::string all;
    char head[600];
    std::snprintf(head, sizeof head, "\n**** %s Compile Errors ****\n", file ? file : "");
    trace_printf("%s", head);
    all += head;
    // Reports what the last msg_check_format left behind, so it must run before another check.
    int kept = std::min(errorsCount, (int)MSG_FORMAT_ERRORS_KEPT);
    for (int i = 0; i < kept; ++i) {
        char prefix[600];
        int n = std::snprintf(prefix, sizeof prefix, "   %s(%-d): ", file ? file : "", line);
        std::string e = std::string(formatErrors[errorsKept[i].code]) + "\n" + prefix + (text ? text : "") + "\n";
        e += std::string(n + errorsKept[i].column - 1, ' ') + "^\n";
        all += e;
    }
    U16 w = widen(all.c_str());
    msg_append_error(w.c_str());
    msg_error_file_close();
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_read_marker(const wchar16 *at, int *digit, const wchar16 **next)
try {
    // A marker takes two units, so one standing last in the text, with no unit after it, is not
    // accepted.
    if (!at || at[0] != MSG_MARKER || !at[1])
        return 0;
    if (digit)
        *digit = at[1] - '0';
    if (next)
        *next = at + 2;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

wchar16 *msg_write_marker(wchar16 *out, int digit)
try {
    // Writes two units and no terminator; the caller continues at the returned position and ends
    // the text. digit must be 0 to 9 to fit one character.
    out[0] = MSG_MARKER;
    out[1] = (wchar16)('0' + digit);
    return out + 2;
}
QMO_C_CATCH(qmoNullConv)

int msg_has_marker(const wchar16 *text)
try {
    for (const wchar16 *p = text; p && *p; ++p)
        if (msg_read_marker(p, nullptr, nullptr))
            return 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

void msg_strip_markers(const wchar16 *text, wchar16 *out)
try {
    if (!text || !out)
        return;
    // out may be the same buffer as text, since the write position never gets ahead of the read
    // position.
    while (*text) {
        const wchar16 *next;
        if (msg_read_marker(text, nullptr, &next))
            text = next;
        else
            *out++ = *text++;
    }
    *out = 0;
}
QMO_C_CATCH_VOID(qmoNullConv)

void msg_tabs_to_blanks(wchar16 *text)
try {
    for (wchar16 *p = text; p && *p; ++p) {
        // Just the first line survives: the text is cut at its first newline.
        if (*p == '\n') {
            *p = 0;
            return;
        }
        if (*p == '\t' || *p == 0xA1A1)
            *p = ' ';
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_class_row(int cls)
try {
    // -1 is a valid class and gives row 0; an unknown class gives -1. Callers use row >= 1 to ask
    // for a named class.
    for (int i = 0; i < 9; ++i)
        if (classes[i].ch == cls)
            return i;
    return -1;
}
QMO_C_CATCH(qmoNullConv)

int msg_class_label(int cls, wchar16 *out)
try {
    // out needs three units; the result is the label length without the terminator. An unknown
    // class is labelled like an unclassed one.
    int row = msg_class_row(cls);
    const char *l = classes[row < 0 ? 0 : row].label;
    out[0] = (wchar16)l[0];
    out[1] = (wchar16)l[1];
    out[2] = 0;
    return 2;
}
QMO_C_CATCH(qmoNullConv)

const char *msg_class_name(int cls)
try {
    int row = msg_class_row(cls);
    return row >= 1 ? classes[row].name : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int msg_class_from_name(const char *name)
try {
    // The match is case-sensitive. A null or unknown name gives 0, and so does "Unclassed",
    // because row 0 is skipped.
    for (int i = 1; name && i < 9; ++i)
        if (std::strcmp(name, classes[i].name) == 0)
            return classes[i].ch;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int msg_class_row_of_name(const char *name)
try {
    if (!name || !name[0])
        return -1;
    // The first letter selects the row and the full comparison confirms it, so "Permit" reaches
    // the Prompt row and is then refused.
    int row = msg_class_row((unsigned char)name[0]);
    return row >= 1 && std::strcmp(name, classes[row].name) == 0 ? row : -1;
}
QMO_C_CATCH(qmoNullConv)

int msg_display_by_id_va(int id, va_list args)
try {
    return msg_display(1, (const void *)(intptr_t)id, args);
}
QMO_C_CATCH(qmoCrtConv)

int msg_display_by_key_va(const char *key, va_list args)
try {
    if (!key)
        return -1;
    return msg_display(0, key, args);
}
QMO_C_CATCH(qmoCrtConv)

int msg_display_by_id(int id, ...)
try {
    MSG_VARIADIC(msg_display_by_id_va(id, ap), id);
}
QMO_C_CATCH(qmoCrtConv)

int msg_display_by_key(const char *key, ...)
try {
    MSG_VARIADIC(msg_display_by_key_va(key, ap), key);
}
QMO_C_CATCH(qmoCrtConv)

int msg_enable(void)
try {
    // Returns the previous state so that a caller can restore it. The switch is read by
    // msg_display; the msg_format calls work regardless.
    int was = enabled;
    enabled = true;
    return was;
}
QMO_C_CATCH(qmoNullConv)

int msg_disable(void)
try {
    int was = enabled;
    enabled = false;
    return was;
}
QMO_C_CATCH(qmoNullConv)

int msg_set_trail(int flag)
try {
    int was = trailOn;
    trailOn = flag != 0;
    return was;
}
QMO_C_CATCH(qmoNullConv)

int msg_get_trail(void)
try {
    return trailOn ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

void msg_set_putwstr(msg_putwstr_fn fn)
try {
    putFn = fn;
}
QMO_C_CATCH_VOID(qmoNullConv)

void msg_set_host_hook2(msg_hook2_fn fn)
try {
    hook2 = fn;
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_host_hook2(int arg)
try {
    return hook2 ? hook2(arg) : 0;
}
QMO_C_CATCH(qmoNullConv)

void msg_putwstr(const wchar16 *text, int zero, int cls, int repeat)
try {
    // Without an output function the text is dropped, leaving just a debug note.
    if (!putFn) {
        dbg_order_debug("msg_putwstr", "Function is NULL");
        return;
    }
    putFn(text, zero, cls, repeat);
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_display_ws_low(const wchar16 *text, int cls, const wchar16 *tmpl, const wchar16 *key, int id, int repeat,
                       int trail, int)
try {
    (void)tmpl;
    U16 shown;
    // In this run mode the two-character class label goes in front of the text and counts towards
    // the display limit.
    if (vyr_run_mode_current == 674257) {
        wchar16 label[4];
        msg_class_label(cls, label);
        shown = label;
    }
    shown += text ? text : u"";
    // shown is a full copy, cut so that text and terminator fit exactly in lastDisplayed.
    copyCut(lastDisplayed, MSG_DISPLAY_SIZE + 1, shown.substr(0, MSG_DISPLAY_SIZE));
    lastTrail = cutAtTrail(lastDisplayed);
    // Label and default texts are not meant to be displayed as messages. With the environment
    // check on, this is reported as a crash; otherwise L is turned into D before the output
    // function and the trail see the class.
    if (cls == 'L' || cls == 'D') {
        if (msg_misclassified_check_init()) {
            dbg_order_debug("msg_display_ws_low", "%ws", lastDisplayed);
            dbg_order_debug("msg_display_ws_low", "%ws %d", key ? key : u"", id);
            dbg_err_crash("msg_display_ws_low", "Default or Label classification");
        }
        cls = 'D';
    }
    msg_putwstr(lastDisplayed, 0, cls, repeat);
    // Three conditions must hold: the caller asks for it, the global switch is on, and a trail
    // writer is bound. "Done|||part A" shows "Done" but is recorded as "Done [part A]".
    if (trail && trailOn && vyr_is_bound("msg_put_in_trl")) {
        U16 t = lastDisplayed;
        if (lastTrail)
            t += U16(u" [") + lastTrail + u"]";
        ((void (*)(const wchar16 *, int))vyr_call("msg_put_in_trl"))(t.c_str(), cls);
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void msg_bell(void)
try {
    if (vyr_is_bound("stop_action"))
        ((void (*)(void))vyr_call("stop_action"))();
    // Rebuilds the full text in a separate string, since msg_display_ws_low overwrites
    // lastDisplayed and splits at "|||" again. Its trail argument is 0, so the repeated message is
    // not recorded a second time.
    U16 again = lastDisplayed;
    if (lastTrail)
        again += U16(u"|||") + lastTrail;
    msg_display_ws_low(again.c_str(), 'D', u"", u"", 0, 1, 0, 0);
    if (vyr_is_bound("ui_beep"))
        ((void (*)(void))vyr_call("ui_beep"))();
}
QMO_C_CATCH_VOID(qmoNullConv)

const wchar16 *msg_last_text(void)
try {
    // The pointer refers to the live buffer, whose content changes with the next display;
    // msg_copy_last_text gives a lasting copy.
    return lastDisplayed;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *msg_last_trail_part(void)
try {
    return lastTrail;
}
QMO_C_CATCH(qmoNullConv)

void msg_copy_last_text(wchar16 *out, int size)
try {
    copyCut(out, size, lastDisplayed);
}
QMO_C_CATCH_VOID(qmoNullConv)

void msg_clear_last_text(void)
try {
    // lastTrail points into the buffer, so the two are cleared together.
    lastDisplayed[0] = 0;
    lastTrail = nullptr;
}
QMO_C_CATCH_VOID(qmoNullConv)

void msg_forget_last_template(void)
try {
    // Makes the next message count as new, even when its template equals the last one.
    last().tmpl.assign(1, u'-');
}
QMO_C_CATCH_VOID(qmoNullConv)

void msg_clear_last_template(void)
try {
    // Makes the next message count as a repeat, whatever its template.
    last().tmpl.clear();
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_misclassified_check_init(void)
try {
    // The variable is read again on each call, so a change takes effect at the next label or
    // default message. Just the first letter is tested, in either case.
    const char *v = std::getenv("VYR_CRASH_ON_MISCLASSIFIED_MSGS");
    misclassified = v && (v[0] == 'Y' || v[0] == 'y') ? 1 : 0;
    return misclassified;
}
QMO_C_CATCH(qmoNullConv)

int msg_test_transform(wchar16 *out, const wchar16 *text, int size)
try {
    if (!out || size <= 0)
        return 0;
    if (!text)
        text = u"";
    // The two environment variables are read once, at the first call; later changes to them have
    // no effect.
    if (!tailRead) {
        tailRead = true;
        const char *t = std::getenv("PIGLATIN_TAIL");
        tail() = t && *t ? widen(t) : U16(u"\u30BD\u2116\u5341\u7533\u52C9\u5F37\u906E\u7E2E\u7C9B\u5DCC\u63E1");
        replaceVowels = std::getenv("PIGLATIN_REPLACE_CHARS") != nullptr;
    }
    U16 in = text;
    // Answers to yes/no questions come back in plain form with result 0, because brackets or
    // replaced vowels would keep them from being recognised as answers.
    if (in == u"yes" || in == u"YES" || in == u"TBQ ANSWER YES") {
        copyCut(out, size, u"YES");
        return 0;
    }
    if (in == u"no" || in == u"NO" || in == u"TBQ ANSWER NO") {
        copyCut(out, size, u"NO");
        return 0;
    }
    U16 s = in.substr(0, (size_t)size - 1);
    size_t marker = s.find(u"|||");
    if (replaceVowels) {
        // The strings pair up by position, so they must keep the same length and order.
        static const U16 from = u"aioueAIUOE", to = u"\u00E1\u00ED\u00F3\u00FC\u00E9\u00C1\u00CD\u00DA\u00D3\u00C9";
        size_t end = marker == U16::npos ? s.size() : marker;
        for (size_t i = 0; i < end;) {
            if (isSpace(s[i])) {
                ++i;
                continue;
            }
            // Format specifications such as "%0d" and words opening with "<" are passed over up to
            // the next blank, since a changed letter there would break them.
            bool skipWord =
                (s[i] == '<' && i + 1 < end && s[i + 1] != ' ') || (s[i] == '%' && i + 1 < end && s[i + 1] != '%');
            if (skipWord) {
                while (i < end && !isSpace(s[i]))
                    ++i;
                continue;
            }
            size_t v = from.find(s[i]);
            if (v != U16::npos)
                s[i] = to[v];
            ++i;
        }
    }
    int len = (int)s.size();
    // Two brackets and the terminator need three units beyond the text; with less room it is
    // copied without brackets.
    if (size < len + 3) {
        copyCut(out, size, s);
        return 1;
    }
    // The tail is a fifth of the length, between 1 and 10 units, and no more than the room left.
    // For 24 units, 25 * 20 / 100 gives 5.
    int t = (len + 1) * 20 / 100;
    t = std::max(1, std::min(10, t));
    t = std::min(t, size - len - 2);
    U16 r = u"[";
    if (marker == U16::npos) {
        // The closing bracket counts as part of the tail here: 24 units with t = 5 get 4 tail
        // units and "]", 30 in all with the opening bracket.
        r += s + tail().substr(0, std::max(0, t - 1)) + u"]";
    } else {
        // The tail and bracket go in front of the "|||", so the brackets enclose the visible part
        // and the separator still works.
        r += s.substr(0, marker) + tail().substr(0, t) + u"]" + s.substr(marker);
    }
    copyCut(out, size, r);
    return 1;
}
QMO_C_CATCH(qmoNullConv)
