/*
** Building, writing, reading and parsing the header text of a model file,
** and the tail line.
*/
#include "modelfile/vizheader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfascope.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizrev.h"
#include "modelfile/vizsubtype.h"
#include "platform/platutf.h"

namespace {

constexpr char kHeaderEnd[] = "#-END_OF_VIZ_HEADER";
constexpr char kTail[] = "#END_OF_VIZ";
constexpr int kCutText = 31;
constexpr int kTypeNameMax = 64;

enum row_kind { ROW_WIDE, ROW_INTS, ROW_COUNTED, ROW_CHUNKED };

struct header_row {
    const char *name;
    const char *format;
    row_kind kind;
    int expected;
    bool written;
};

constexpr header_row header_line_table[] = {
    {"PROC", "#- PROD %ws", ROW_WIDE, 1, false},   {"VERS", "#- VERS %d %d", ROW_INTS, 2, true},
    {"HOST", "#- HOST %ws", ROW_WIDE, 1, true},    {"LINK", "#- LINK %ws", ROW_WIDE, 1, true},
    {"DBID", "#- DBID %ws", ROW_WIDE, 1, true},    {"REVS", "#- REVS %d,", ROW_COUNTED, 1, true},
    {"RELL", "#- RELL %d,", ROW_COUNTED, 1, true}, {"UOBJ_ID", "#- UOBJ_ID %d %d %d", ROW_INTS, 3, true},
    {"MACH", "#- MACH %ws", ROW_WIDE, 1, true},    {"CMNM", "#- CMNM %03x", ROW_CHUNKED, 1, true},
};
constexpr int kRowCount = int(sizeof header_line_table / sizeof header_line_table[0]);

bool starts_with(const char *text, const char *head) { return std::strncmp(text, head, std::strlen(head)) == 0; }

std::string printf_string(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return {};
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    std::string out(size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(size_t(n));
    return out;
}

size_t u16len(const char16_t *s)
{
    size_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}

void u16copy(char16_t *dst, size_t size, const char16_t *src, size_t max)
{
    size_t n = 0;
    for (; src && src[n] && n < max && n + 1 < size; ++n)
        dst[n] = src[n];
    dst[n] = 0;
}

/* Wide text in the file's encoding: UTF-8, or the process encoding. */
std::string to_file_text(const char16_t *text, bool utf8)
{
    std::string out;
    if (!text)
        return out;
    if (utf8) {
        /* A lone surrogate is written as U+FFFD. NUL-terminated: the unit
        ** after a high surrogate is there to read. */
        char buf[4];
        for (const char16_t *p = text; *p;) {
            char32_t c;
            if (!platUtf16DecodeOne(&p, p + 2, &c)) {
                c = 0xFFFD;
                ++p;
            }
            out.append(buf, platUtf8EncodeOne(c, buf));
        }
        return out;
    }
    std::string buf(4 * u16len(text) + 1, '\0');
    if (vyr_wstr_to_str_n(text, buf.data(), int(buf.size())) != 0)
        return out;
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

/* Narrow file text widened into dst (size characters). */
void from_file_text(const char *text, bool utf8, char16_t *dst, size_t size)
{
    size_t n = 0;
    dst[0] = 0;
    if (!text || size == 0)
        return;
    if (!utf8) {
        std::u16string buf(2 * std::strlen(text) + 2, u'\0');
        if (vyr_str_to_wstr(buf.data(), text))
            u16copy(dst, size, buf.c_str(), size);
        return;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && n + 2 < size) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= 0x3F >> more;
        else if (c >= 0x80)
            c = 0xFFFD;
        for (; more > 0; --more) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            dst[n++] = char16_t(0xD800 + (c >> 10));
            dst[n++] = char16_t(0xDC00 + (c & 0x3FF));
        } else {
            dst[n++] = char16_t(c);
        }
    }
    dst[n] = 0;
}

/* One "#-" line: the text cut to the row width at a character boundary,
** blank-padded, then "\" and a line end. */
void append_row(std::string &out, std::string text, bool utf8)
{
    if (text.size() > VIZ_HEADER_ROW_WIDTH) {
        size_t cut = VIZ_HEADER_ROW_WIDTH;
        if (utf8)
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
        text.resize(cut);
    }
    text.resize(VIZ_HEADER_ROW_WIDTH, ' ');
    out += text;
    out += "\\\n";
}

/* The model's metadata through "unload_pmeta"; all empty without it. */
void get_header_metadata(void *model, viz_header_meta *meta)
{
    std::memset(meta, 0, sizeof *meta);
    if (model && vyr_is_bound("unload_pmeta")) {
        auto hook = reinterpret_cast<viz_unload_pmeta_fn>(vyr_call("unload_pmeta"));
        hook(model, meta);
        meta->scope[VIZ_META_TEXT - 1] = meta->rev_text[VIZ_META_TEXT - 1] = 0;
        meta->release[VIZ_META_TEXT - 1] = meta->machine[VIZ_META_TEXT - 1] = 0;
        meta->common_name[VIZ_META_NAME - 1] = 0;
    }
    if (!meta->scope[0])
        meta->revision = meta->version = 0;
}

/* The scope text's location and name parts, each cut to 31 characters. */
void split_scope(const char16_t *scope, char16_t *location, char16_t *name)
{
    location[0] = name[0] = 0;
    if (!scope[0])
        return;
    std::u16string loc(u16len(scope) + 1, u'\0'), nm(u16len(scope) + 1, u'\0');
    parse_scope_location(scope, nm.data(), loc.data());
    u16copy(location, kCutText + 1, loc.c_str(), kCutText);
    u16copy(name, kCutText + 1, nm.c_str(), kCutText);
}

std::string make_header_tail_lines(const viz_header_meta &meta, bool utf8)
{
    char16_t location[kCutText + 1], name[kCutText + 1], rev[kCutText + 1], rel[kCutText + 1];
    split_scope(meta.scope, location, name);
    u16copy(rev, sizeof rev / 2, meta.rev_text, kCutText);
    u16copy(rel, sizeof rel / 2, meta.release, kCutText);
    std::string out;
    int lines = 1; /* the first line */
    auto add = [&](std::string text) {
        if (lines >= VIZ_HEADER_MAX_LINES)
            return;
        append_row(out, std::move(text), utf8);
        ++lines;
    };
    add(printf_string("#- VERS %d %d", meta.revision, meta.version));
    add("#- HOST " + to_file_text(location, utf8));
    add("#- LINK ");
    add("#- DBID " + to_file_text(name, utf8));
    const std::string revs = to_file_text(rev, utf8), rell = to_file_text(rel, utf8);
    add(printf_string("#- REVS %d,", int(revs.size())) + revs);
    add(printf_string("#- RELL %d,", int(rell.size())) + rell);
    add(printf_string("#- UOBJ_ID %d %d %d", meta.uobj[0], meta.uobj[1], meta.uobj[2]));
    add("#- MACH " + to_file_text(meta.machine, utf8));
    /* The common name goes in chunks of whole characters; each chunk's
    ** count is its byte length. */
    const size_t total = u16len(meta.common_name);
    for (size_t at = 0; at < total && lines < VIZ_HEADER_MAX_LINES;) {
        constexpr size_t room = VIZ_HEADER_ROW_WIDTH - 11; /* after "#- CMNM xyz" */
        size_t take = total - at < size_t(VIZ_CMNM_CHUNK) ? total - at : size_t(VIZ_CMNM_CHUNK);
        std::string bytes;
        for (; take > 0; --take) {
            if (take < total - at && meta.common_name[at + take - 1] >= 0xD800 &&
                meta.common_name[at + take - 1] < 0xDC00)
                continue; /* keep a surrogate pair together */
            bytes = to_file_text(std::u16string(meta.common_name + at, take).c_str(), utf8);
            if (bytes.size() <= room)
                break;
        }
        if (take == 0)
            break;
        add(printf_string("#- CMNM %03x", unsigned(bytes.size())) + bytes);
        at += take;
    }
    return out;
}

char *copy_out(const std::string &text)
{
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // namespace

extern "C" int make_header_tail(const viz_header_meta *meta, char *out)
{
    viz_header_meta none{};
    if (!meta)
        meta = &none;
    char16_t location[kCutText + 1], name[kCutText + 1];
    split_scope(meta->scope, location, name);
    std::string text = printf_string("%-5d%-5d", meta->revision, meta->version);
    text += to_file_text(location, true) + ":" + to_file_text(name, true);
    if (text.size() > VIZ_TAIL_WIDTH - 1) {
        dbg_order_debug("make_header_tail", "data is too long, truncated");
        text.resize(VIZ_TAIL_WIDTH - 1);
    }
    text.resize(VIZ_TAIL_WIDTH, ' ');
    std::memcpy(out, text.c_str(), VIZ_TAIL_WIDTH + 1);
    return VIZ_TAIL_WIDTH;
}

extern "C" char *make_file_header_lines(const char *magic, int form, const char *type_name, int version, int ltc,
                                        int language, int exact, int body, int64_t offset, void *model_handle,
                                        const viz_header_triple *extra, int *length_out)
{
    if (length_out)
        *length_out = 0;
    if (!magic || !type_name)
        return nullptr;
    std::string name = type_name;
    if (name.size() >= kTypeNameMax) {
        dbg_err_crash("WSTRCOPY_X", "OVERFLOW.");
        name.clear();
    }
    if (model_handle) {
        if (vyr_is_bound("pmeta_get_sub_class")) {
            auto hook = reinterpret_cast<viz_get_sub_class_fn>(vyr_call("pmeta_get_sub_class"));
            const char *sub = viz_subtype_name(hook(model_handle));
            if (*sub) {
                name = name.substr(0, name.find('/'));
                name += "/";
                name += sub;
            }
        } else {
            dbg_order_debug("make_file_header_lines", "data_type_name must have any subclasses pre-appended");
        }
    }
    const viz_header_triple triple = extra ? *extra : viz_header_triple_default();
    const uint32_t banner = uint32_t(offset); /* the caller keeps offsets below 4 GiB */
    viz_header_meta meta;
    get_header_metadata(model_handle, &meta);
    const bool utf8 = language >= 800;
    std::string text;
    if (form == 2) {
        if (version < VIZ_BANNER_VERSION)
            text = printf_string("%s:%d %s %d %d %d %d %d %d %d %d \\", magic, form, name.c_str(), version, ltc,
                                 language, exact, body, triple.value[0], triple.value[1], triple.value[2]);
        else
            text = printf_string("%s:%d %s %d %d %d %d %d %d %d %d %08x \\", magic, form, name.c_str(), version, ltc,
                                 language, exact, body, triple.value[0], triple.value[1], triple.value[2], banner);
        text += "\n";
        text += make_header_tail_lines(meta, utf8);
        text += kHeaderEnd;
    } else {
        char tail[VIZ_TAIL_WIDTH + 1];
        make_header_tail(&meta, tail);
        if (version < VIZ_BANNER_VERSION)
            text = printf_string("%s:%d %s %d %d %d %d %d @%s", magic, form, name.c_str(), version, ltc, language,
                                 exact, body, tail);
        else
            text = printf_string("%s:%d %s %d %d %d %d %d %08x @%s", magic, form, name.c_str(), version, ltc, language,
                                 exact, body, banner, tail);
    }
    char *out = copy_out(text);
    if (out && length_out)
        *length_out = int(text.size());
    return out;
}

extern "C" void viz_free_header_text(char *text) { std::free(text); }

extern "C" int write_header_text(VIZ_FILE *f, const char *text)
{
    if (!text)
        return -1;
    if (!viz_is_valid(f))
        return 0;
    const int n = int(std::strlen(text));
    viz_write_bytes(f, text, n);
    if (n == 0 || text[n - 1] != '\n')
        viz_write_bytes(f, "\n", 1);
    if (!(f->flags & VIZ_FL_TAG_EXTERNAL))
        viz_flush(f);
    return 0;
}

extern "C" int write_header_line(pfa_file *pfa, const char *text)
{
    if (!pfa || !text)
        return -1;
    const size_t n = std::strlen(text);
    const int rc = pfa_fprintf(pfa, n && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    if (rc != 0 || pfa_flush_file(pfa) != 0)
        return -1;
    return 0;
}

extern "C" int viz_write_tail(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    if ((f->flags & VIZ_FL_WRITE_TAIL) && f->pfa && pfa_is_open(f->pfa)) {
        if (!f->buffer) {
            dbg_err_crash("viz_write_tail", "no buffer");
        } else {
            if (f->buf_index > VIZ_FLUSH_LINE)
                viz_flush(f);
            if (f->buf_index > VIZ_FLUSH_MARK)
                viz_flush(f);
            viz_write_bytes(f, kTail, int(sizeof kTail - 1));
            viz_write_bytes(f, "\n", 1);
        }
    }
    viz_flush(f);
    if (!f->pfa || !pfa_is_open(f->pfa))
        return 0;
    if (vyr_is_bound("load_user_data")) {
        auto hook = reinterpret_cast<viz_load_user_data_fn>(vyr_call("load_user_data"));
        hook(f);
        viz_flush(f);
    }
    return 0;
}

/* ---------------------------------------------------------------- reading */

namespace {

void set_error(char *error_out, const char16_t *wname, const char *format)
{
    if (!error_out)
        return;
    char name[VIZ_WNAME_SIZE * 4 + 1] = "";
    if (wname)
        vyr_wstr_to_str_n(wname, name, int(sizeof name));
    std::snprintf(error_out, 256, format, name);
}

/* The n-th blank-separated word of text (0-based) into out (size bytes). */
bool nth_word(const char *text, int n, char *out, size_t size)
{
    const char *p = text;
    for (int i = 0;; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '\n' || *p == '\r')
            return false;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        if (i == n) {
            const size_t len = std::min(size_t(p - start), size - 1);
            std::memcpy(out, start, len);
            out[len] = 0;
            return true;
        }
    }
}

/* One line of at most max characters; false at the end or on failure. The
** line end is dropped; *cr tells whether a carriage return preceded it. */
bool read_line(pfa_file *pfa, char *out, int max, bool *cr)
{
    int got = 0;
    out[0] = 0;
    if (pfa_fgets(pfa, max + 1, &got, out) != 0 && got <= 0)
        return false;
    if (got <= 0 && !out[0])
        return false;
    size_t n = std::strlen(out);
    if (n && out[n - 1] == '\n')
        out[--n] = 0;
    *cr = n && out[n - 1] == '\r';
    if (*cr)
        out[--n] = 0;
    return true;
}

} // namespace

extern "C" int viz_generic_name_ok(const char16_t *name)
{
    if (!name || !name[0])
        return 0;
    for (size_t i = 0; name[i]; ++i) {
        if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':')
            return 0;
        if (name[i] == u'.' && name[i + 1] == u'.')
            return 0;
    }
    return 1;
}

extern "C" int header_file(const char16_t *wname, pfa_file *pfa, int limit, char *line_buf, char *header_out,
                           char *magic_out, int *form_out, char16_t *generic_out, int *version_out, char *error_out,
                           const char *pre_read, int *cr_out)
{
    if (error_out)
        error_out[0] = 0;
    if (cr_out)
        *cr_out = 0;
    if (!pfa || !line_buf || !header_out)
        return 0;
    if (limit <= 0 || limit > VIZ_HEADER_LIMIT)
        limit = VIZ_HEADER_LIMIT;
    header_out[0] = 0;
    /* 1. the first line, the pre-read text first */
    const size_t pre = pre_read ? std::strlen(pre_read) : 0;
    if (pre >= VIZ_HEADER_FIRST_LINE) {
        set_error(error_out, wname, "%s  : can not open for reading\n");
        return 0;
    }
    std::memcpy(line_buf, pre_read ? pre_read : "", pre + 1);
    bool cr = false;
    if (!read_line(pfa, line_buf + pre, VIZ_HEADER_FIRST_LINE - int(pre), &cr) && pre == 0) {
        set_error(error_out, wname, "%s  : can not open for reading\n");
        return 0;
    }
    if (cr_out)
        *cr_out = cr;
    /* 2. the magic word and form */
    char word[VIZ_HEADER_FIRST_LINE + 1], type[VIZ_HEADER_FIRST_LINE + 1];
    int version = 0;
    if (!nth_word(line_buf, 0, word, sizeof word))
        return 0;
    int form = 0;
    if (char *colon = std::strchr(word, ':')) {
        *colon = 0;
        form = std::atoi(colon + 1);
    }
    if (std::strcmp(word, "#VIZ") != 0)
        return 0;
    if (std::sscanf(line_buf, "%*s %255s %d", type, &version) != 2) {
        set_error(error_out, wname, "%s  : can not open for reading, bad magic number\n");
        return 0;
    }
    if (magic_out)
        std::strcpy(magic_out, word);
    if (form_out)
        *form_out = form;
    if (version_out)
        *version_out = version;
    /* 4. an instance file names its generic */
    if (version == -1 || version == -2) {
        char generic[VIZ_HEADER_LINE + 1] = "";
        bool ok = version == -1 ? nth_word(line_buf, 3, generic, sizeof generic) : false;
        if (version == -2) {
            char next[VIZ_HEADER_LINE + 1];
            bool next_cr = false;
            ok = read_line(pfa, next, VIZ_HEADER_LINE, &next_cr) && nth_word(next, 0, generic, sizeof generic);
        }
        if (!ok) {
            set_error(error_out, wname, "%s  : can not open for reading\n");
            return 0;
        }
        if (generic_out)
            from_file_text(generic, true, generic_out, VIZ_WNAME_SIZE);
        std::snprintf(header_out, size_t(limit), "%s", line_buf);
        return -1;
    }
    size_t length = std::strlen(line_buf) + 1;
    if (length >= size_t(limit)) {
        set_error(error_out, wname, "Error in header_file\n");
        return 0;
    }
    std::memcpy(header_out, line_buf, length - 1);
    header_out[length - 1] = '\n';
    header_out[length] = 0;
    /* 3. the "#-" lines of form 2 */
    if (form == 2) {
        char line[VIZ_HEADER_LINE + 1];
        for (;;) {
            bool line_cr = false;
            if (!read_line(pfa, line, VIZ_HEADER_LINE, &line_cr) || line[0] != '#') {
                set_error(error_out, wname, "Error in header_file\n");
                return 0;
            }
            if (starts_with(line, kHeaderEnd))
                break;
            if (!starts_with(line, "#-"))
                continue;
            const size_t n = std::strlen(line);
            if (length + n + 1 >= size_t(limit)) {
                set_error(error_out, wname, "Error in header_file\n");
                return 0;
            }
            std::memcpy(header_out + length, line, n);
            length += n;
            header_out[length++] = '\n';
            header_out[length] = 0;
        }
    }
    return int(length);
}

namespace {

/* Applies one "#-" line to the values; false when no row matched. */
bool parse_header_line(const char *line, int row, viz_header_meta &meta, char16_t *host, char16_t *dbid,
                       std::string &common, bool utf8)
{
    const header_row &r = header_line_table[row];
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "#- %s ", row == 0 ? "PROD" : r.name);
    if (!starts_with(line, prefix))
        return false;
    const char *rest = line + std::strlen(prefix);
    switch (r.kind) {
    case ROW_WIDE: {
        char word[VIZ_HEADER_LINE + 1];
        if (std::sscanf(rest, "%256s", word) != 1)
            return false;
        char16_t *target = row == 2 ? host : row == 4 ? dbid : row == 8 ? meta.machine : nullptr;
        /* The machine text has blanks of its own (processor and system
        ** names): it is the rest of the line, the row padding already gone. */
        if (target)
            from_file_text(row == 8 ? rest : word, utf8, target, VIZ_META_TEXT);
        return true;
    }
    case ROW_INTS: {
        int a = 0, b = 0, c = 0;
        if (row == 1) {
            if (std::sscanf(rest, "%d %d", &a, &b) != 2)
                return false;
            meta.revision = a;
            meta.version = b;
        } else {
            if (std::sscanf(rest, "%d %d %d", &a, &b, &c) != 3)
                return false;
            meta.uobj[0] = a;
            meta.uobj[1] = b;
            meta.uobj[2] = c;
        }
        return true;
    }
    case ROW_COUNTED: {
        int count = 0, used = 0;
        if (std::sscanf(rest, "%d,%n", &count, &used) != 1 || used == 0)
            return false;
        const char *text = rest + used;
        /* The count is trusted only as far as the line goes. */
        size_t take = count < 0 ? 0 : size_t(count);
        take = take > 255 ? 255 : take;
        take = take > std::strlen(text) ? std::strlen(text) : take;
        std::string value(text, take);
        from_file_text(value.c_str(), utf8, row == 5 ? meta.rev_text : meta.release, VIZ_META_TEXT);
        return true;
    }
    case ROW_CHUNKED: {
        unsigned count = 0;
        if (std::sscanf(rest, "%3x", &count) != 1 || std::strlen(rest) < 3)
            return false;
        const char *text = rest + 3;
        size_t take = count > std::strlen(text) ? std::strlen(text) : count;
        common.append(text, take);
        return true;
    }
    }
    return false;
}

/* The "#-" lines after the first line, matched against the row table
** starting after the last matched row and wrapping around. */
void parse_header_rows(const char *rows, viz_header_meta &meta, bool utf8)
{
    char16_t host[VIZ_META_TEXT] = u"", dbid[VIZ_META_TEXT] = u"";
    std::string common;
    int current = 0;
    int lines = 1;
    for (const char *p = rows; *p && lines < VIZ_HEADER_MAX_LINES; ++lines) {
        const char *end = std::strchr(p, '\n');
        size_t n = end ? size_t(end - p) : std::strlen(p);
        std::string line(p, std::min(n, size_t(VIZ_HEADER_FIRST_LINE)));
        p += n + (end ? 1 : 0);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.back() == '\\')
            line.back() = ' ';
        for (int k = 0; k < kRowCount; ++k) {
            const int row = (current + k + (header_line_table[current].kind == ROW_CHUNKED ? 0 : 1)) % kRowCount;
            /* The row padding is not part of a value; a chunk says its length. */
            std::string candidate = line;
            if (header_line_table[row].kind != ROW_CHUNKED)
                while (!candidate.empty() && candidate.back() == ' ')
                    candidate.pop_back();
            if (parse_header_line(candidate.c_str(), row, meta, host, dbid, common, utf8)) {
                current = row;
                break;
            }
        }
    }
    for (char16_t *c = host; *c; ++c)
        if (*c == u'!') {
            *c = 0;
            break;
        }
    if (host[0]) {
        std::u16string scope = host;
        scope += u':';
        scope += dbid;
        u16copy(meta.scope, VIZ_META_TEXT, scope.c_str(), VIZ_META_TEXT - 1);
    } else {
        u16copy(meta.scope, VIZ_META_TEXT, dbid, VIZ_META_TEXT - 1);
    }
    from_file_text(common.c_str(), utf8, meta.common_name, VIZ_META_NAME);
}

void call_load_pmeta(void *model, const viz_header_meta &meta)
{
    if (model && vyr_is_bound("alloc_and_load_pmeta")) {
        auto hook = reinterpret_cast<viz_load_pmeta_fn>(vyr_call("alloc_and_load_pmeta"));
        hook(model, &meta);
    }
}

} // namespace

extern "C" int parse_header_fields(const char *header, viz_header_fields *out, void *model_handle, VIZ_FILE *file)
{
    if (!header || !out)
        return 0;
    std::memset(out, 0, sizeof *out);
    out->ltc = out->language = -1;
    out->offset = -1;
    out->subtype = -1;
    const char *end = std::strchr(header, '\n');
    std::string first(header, end ? size_t(end - header) : std::strlen(header));
    if (first.size() > VIZ_HEADER_FIRST_LINE)
        first.resize(VIZ_HEADER_FIRST_LINE);
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    if (!first.empty() && first.back() == '\\')
        first.back() = ' ';
    char magic[VIZ_HEADER_FIRST_LINE + 1];
    if (std::sscanf(first.c_str(), "%255s %255s %d", magic, out->type_name, &out->version) != 3)
        return 0;
    if (const char *colon = std::strchr(magic, ':'))
        out->form = std::atoi(colon + 1);
    if (const char *slash = std::strchr(out->type_name, '/'))
        out->subtype = viz_subtype_from_name(slash + 1);
    const char *line = first.c_str();
    int used = 0, n = 0;
    int *e = out->extra.value;
    unsigned offset = 0;
    int fields = 3;
    char rev_text[VIZ_HEADER_FIRST_LINE + 1] = "", ver_text[VIZ_HEADER_FIRST_LINE + 1] = "";
    switch (out->form) {
    case 1:
        if (out->version < VIZ_BANNER_VERSION)
            n = std::sscanf(line, "%*s %*s %*d %d %d %d %d%n", &out->ltc, &out->language, &out->exact, &out->body,
                            &used);
        else
            n = std::sscanf(line, "%*s %*s %*d %d %d %d %d %8x%n", &out->ltc, &out->language, &out->exact, &out->body,
                            &offset, &used);
        fields += n > 0 ? n : 0;
        if (n == 5)
            out->offset = offset;
        break;
    case 2:
        if (out->version < VIZ_BANNER_VERSION)
            n = std::sscanf(line, "%*s %*s %*d %d %d %d %d %d %d %d%n", &out->ltc, &out->language, &out->exact,
                            &out->body, &e[0], &e[1], &e[2], &used);
        else
            n = std::sscanf(line, "%*s %*s %*d %d %d %d %d %d %d %d %8x%n", &out->ltc, &out->language, &out->exact,
                            &out->body, &e[0], &e[1], &e[2], &offset, &used);
        fields += n > 0 ? n : 0;
        if (n == 8)
            out->offset = offset;
        break;
    default:
        n = std::sscanf(line, "%*s %*s %*d %255s %255s %d %d %d %d%n", rev_text, ver_text, &out->ltc, &out->language,
                        &out->exact, &out->body, &used);
        fields += n > 2 ? n - 2 : 0;
        break;
    }
    if (n < 0)
        n = 0;
    const bool utf8 = out->language >= 800;
    viz_header_meta &meta = out->meta;
    const char *tail = fields > 6 && used > 0 ? line + used : nullptr;
    if (out->form == 0 && tail) {
        VYR_REVVER rv{};
        if (revver_from_text(rev_text, &rv) == 0) {
            meta.revision = revver_number(&rv);
        }
        meta.version = std::atoi(ver_text);
        char name[VIZ_HEADER_FIRST_LINE + 1] = "";
        if (std::sscanf(tail, " @%255s", name) == 1)
            from_file_text(name, utf8, meta.scope, VIZ_META_TEXT);
        meta.subclass = out->subtype;
        call_load_pmeta(model_handle, meta);
    } else if (out->form == 1 && tail) {
        char name[VIZ_HEADER_FIRST_LINE + 1] = "";
        if (std::sscanf(tail, " @%5d%5d%255s", &meta.revision, &meta.version, name) != 3)
            meta.revision = meta.version = 0;
        if (char *bang = std::strchr(name, '!'))
            *bang = 0;
        from_file_text(name, utf8, meta.scope, VIZ_META_TEXT);
        meta.subclass = out->subtype;
        call_load_pmeta(model_handle, meta);
    } else if (out->form == 2) {
        parse_header_rows(end ? end + 1 : "", meta, utf8);
        meta.subclass = out->subtype;
        std::memcpy(out->uobj, meta.uobj, sizeof out->uobj);
        if (viz_is_valid(file))
            file->uobj_number = meta.uobj[1];
        call_load_pmeta(model_handle, meta);
    }
    return fields;
}
