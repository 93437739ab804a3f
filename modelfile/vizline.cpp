/*
** Level lines of the text bodies: writers into the output buffer, the level
** reader with its held line, and the read sizes.
**
** Reader state: file->line holds the line read ahead and file->level its
** level (-1: no line held). A caller asking for a deeper level than the held
** line's gets null and leaves the line for the caller above.
*/
#include "modelfile/vizline.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/viznum.h"
#include "modelfile/viztext.h"
#include "modelfile/vizxmldoc.h"

namespace {

constexpr int kFirstStatusVersion = 256;   /* an unmarked end of file is an error from here */
constexpr int kCountLastLineVersion = 255; /* a last line without line end counts from here */
constexpr int kProbeSize = 1024;

const char kEndViz[] = "#END_OF_VIZ";
const char kEndPObject[] = "#END_OF_P_OBJECT";
const char kInstPObj[] = "#INST_P_OBJ";
const char kEndNeutral[] = "#End of Qurvix to VyreCad neutral file.";

bool starts(const char *line, const char *head) { return strncmp(line, head, strlen(head)) == 0; }

bool is_end_marker(const char *line, bool after_value)
{
    return starts(line, kEndViz) || starts(line, kEndPObject) || starts(line, kInstPObj) ||
           (after_value && starts(line, kEndNeutral));
}

bool is_compressed(const char *line)
{
    const auto *b = reinterpret_cast<const unsigned char *>(line);
    return (b[0] == 0x1F && b[1] == 0x9D) || b[0] == 0xE0;
}

bool is_empty_line(const char *line)
{
    if (line[0] != '\r' && line[0] != '\n' && line[0] != '\0')
        return false;
    const char *p = line + strspn(line, "\r");
    return p[0] == '\0' || (p[0] == '\n' && p[1] == '\0');
}

bool compact(const VIZ_FILE *f) { return f->body_format == VIZ_BODY_COMPACT; }

/* ---- output ---- */

/* Makes room for a whole line of n bytes in the buffer: flushed first when it
** already holds more than the flush mark or the line would not fit. */
void reserve(VIZ_FILE *f, int n)
{
    viz_begin_write(f);
    if (f->buf_index > VIZ_FLUSH_MARK || f->buf_index + n > f->buf_capacity)
        viz_flush_buffer(f, 0);
    if (f->buf_index + n > f->buf_capacity)
        viz_grow_buffer(f, f->buf_index + n);
}

/* Appends the pieces as one unit; gives their total length. */
int put_pieces(VIZ_FILE *f, const char *const *pieces, const int *lengths, int count)
{
    int total = 0;
    for (int i = 0; i < count; i++)
        total += lengths[i];
    reserve(f, total);
    if (count <= 0)
        return total;
    char *to = f->buffer + f->buf_index;
    for (int i = 0; i < count; i++) {
        memcpy(to, pieces[i], (size_t)lengths[i]);
        to += lengths[i];
    }
    *to = '\0';
    f->buf_index += total;
    f->cursor = to; /* the cursor follows the fill */
    f->flags |= VIZ_FL_DIRTY;
    return total;
}

int put_text(VIZ_FILE *f, const char *text)
{
    const int n = (int)strlen(text);
    return put_pieces(f, &text, &n, 1);
}

/* "level field " of a compact line into out; its length (no terminator). */
int simple_head(char *out, int level, int field_number)
{
    int n = viz_format_int(out, level);
    out[n++] = ' ';
    n += viz_format_int(out + n, field_number);
    out[n++] = ' ';
    return n;
}

/* Without a buffer the line goes straight to the file record, without its
** line end. */
int unbuffered(VIZ_FILE *f, const char *name, const char *head, const char *text)
{
    dbg_err_crash(name, "called without buffer");
    if (!f->pfa || pfa_fprintf(f->pfa, "%s%s", head, text) != 0)
        return -1;
    return (int)(strlen(head) + strlen(text));
}

/* ---- input ---- */

/* The level of the held line: a continuation is one below the last numbered
** line; otherwise the leading number, which becomes the last level. */
bool line_level(VIZ_FILE *f, int *level)
{
    if (compact(f) && f->line[0] == '$') {
        *level = f->last_level + 1;
        return true;
    }
    int32_t n;
    const char *p = f->line;
    if ((*p < '0' || *p > '9') && *p != '-')
        return false;
    if (!viz_scan_int(p, &n))
        return false;
    f->last_level = n;
    *level = n;
    return true;
}

void no_level(VIZ_FILE *f)
{
    viz_debug_trace(f, " No level found in viz_file-", f->line);
    f->status = 99;
    f->line[0] = '\0';
    f->level = -1;
}

void clear_held(VIZ_FILE *f)
{
    f->line[0] = '\0';
    f->level = -1;
}

/* Reads the next line into file->line: 1 a line, 0 the end of the input. */
int next_line(VIZ_FILE *f, bool read_ahead)
{
    int eof = 0, length = 0;
    const int got = viz_bgets(f, &eof, &length);
    if (got != 1 && length == 0)
        return 0;
    if (got == 1 || !read_ahead || f->version >= kCountLastLineVersion)
        f->line_number++;
    return 1;
}

enum class LineKind { Skip, End, Compressed, Value };

/* What the line just read is to the level reader; field-name lines are taken
** into the table here. after_value: the line follows a value line. */
LineKind classify(VIZ_FILE *f, bool after_value)
{
    if (f->line[0] == '#')
        return is_end_marker(f->line, after_value) ? LineKind::End : LineKind::Skip;
    if (f->line[0] == '@') {
        viz_process_field_name(f);
        return LineKind::Skip;
    }
    if (is_compressed(f->line))
        return LineKind::Compressed;
    return is_empty_line(f->line) ? LineKind::End : LineKind::Value;
}

/* An end marker or an empty line ends the text. */
char *end_text(VIZ_FILE *f, char *result)
{
    if (starts(f->line, kEndViz)) {
        if (!viz_check_end_of_file(f))
            f->status = 99;
    } else if (starts(f->line, kInstPObj)) {
        f->inst_seen = 1;
    }
    clear_held(f);
    return result;
}

} // namespace

int viz_puts(VIZ_FILE *file, const char *text, int level)
{
    if (!viz_is_valid(file))
        return -1;
    if (!text)
        text = "";
    char head[16];
    int h = viz_format_int(head, level);
    head[h++] = ' ';
    head[h] = '\0';
    if (!file->buffer)
        return unbuffered(file, "viz_puts", head, text);
    const char *pieces[] = {head, text, "\n"};
    const int lengths[] = {h, (int)strlen(text), 1};
    return put_pieces(file, pieces, lengths, 3);
}

int viz_puts_simple(VIZ_FILE *file, int field_number, const char *text, int level)
{
    if (!viz_is_valid(file))
        return -1;
    if (!text)
        text = "";
    char head[32];
    const int h = simple_head(head, level, field_number);
    head[h] = '\0';
    if (!file->buffer)
        return unbuffered(file, "viz_puts_simple", head, text);
    const char *pieces[] = {head, text, "\n"};
    const int lengths[] = {h, (int)strlen(text), 1};
    return put_pieces(file, pieces, lengths, 3);
}

int viz_puts_simple_int(VIZ_FILE *file, int field_number, int32_t value, int level)
{
    char line[48];
    if (!viz_is_valid(file) || !file->buffer) {
        viz_format_int(line, value);
        return viz_puts_simple(file, field_number, line, level);
    }
    int n = simple_head(line, level, field_number);
    n += viz_format_int(line + n, value);
    line[n++] = '\n';
    const char *piece = line;
    return put_pieces(file, &piece, &n, 1);
}

int viz_put_raw(VIZ_FILE *file, const char *text)
{
    if (!viz_is_valid(file) || !file->buffer || !text)
        return 0;
    return put_text(file, text);
}

int viz_putfield_piece(VIZ_FILE *file, const char *text, int level, int piece, int *line_length)
{
    if (!viz_is_valid(file))
        return 0;
    if (file->body_format == VIZ_BODY_XML) {
        /* The cursor takes each value as an entry; a row's start is no value. */
        if (piece <= VIZ_PIECE_START || piece > VIZ_PIECE_TEXT_END)
            return 0;
        return xmldoc_add_array_entry(file, text ? text : "");
    }
    if (!file->buffer)
        return 0;
    if (!text)
        text = "";
    const int n = (int)strlen(text);
    char levelText[16];
    int h = viz_format_int(levelText, level);
    switch (piece) {
    case VIZ_PIECE_START: {
        if (compact(file))
            return put_text(file, text);
        const char *pieces[] = {levelText, text};
        const int lengths[] = {h, n};
        return put_pieces(file, pieces, lengths, 2);
    }
    case VIZ_PIECE_TEXT: return put_text(file, text);
    case VIZ_PIECE_TEXT_END: {
        const char *pieces[] = {text, "\n"};
        const int lengths[] = {n, 1};
        return put_pieces(file, pieces, lengths, 2);
    }
    case VIZ_PIECE_NEXT:
    case VIZ_PIECE_LAST: {
        int written;
        if (!line_length || *line_length < VIZ_WRAP_COLUMN) {
            const char *pieces[] = {",", text};
            const int lengths[] = {1, n};
            written = put_pieces(file, pieces, lengths, 2);
        } else {
            /* A classic continuation is a level line of its own: the level
            ** needs its blank, or the reader takes the value's digits for it. */
            *line_length = n + 2;
            if (!compact(file))
                levelText[h++] = ' ';
            const char *lead = compact(file) ? "$" : levelText;
            const char *pieces[] = {",\n", lead, text};
            const int lengths[] = {2, compact(file) ? 1 : h, n};
            written = put_pieces(file, pieces, lengths, 3);
        }
        if (piece == VIZ_PIECE_LAST) {
            put_text(file, "\n");
            return 1;
        }
        return written;
    }
    default: return 0;
    }
}

char *viz_get_level_line(VIZ_FILE *file, char *out, int level)
{
    if (!viz_is_valid(file) || !file->pfa || !out || (file->flags & VIZ_FL_BINARY) || file->level < level)
        return nullptr;
    VIZ_FILE *f = file;
    if (level == -1 || f->level != level) {
        for (;;) {
            if (!next_line(f, false)) {
                if (f->version >= kFirstStatusVersion)
                    f->status = 99;
                clear_held(f);
                return nullptr;
            }
            if (level == -1) {
                strcpy(out, f->line);
                return out;
            }
            const LineKind kind = classify(f, false);
            if (kind == LineKind::Skip)
                continue;
            if (kind == LineKind::End)
                return end_text(f, nullptr);
            if (kind == LineKind::Compressed) {
                clear_held(f);
                return nullptr;
            }
            int found;
            if (!line_level(f, &found)) {
                no_level(f);
                return nullptr;
            }
            f->level = found;
            if (found < level)
                return nullptr; /* the line stays for the caller above */
            if (found == level)
                break;
        }
    }

    /* The held line of the asked level; compressed data held by a read
    ** ahead ends the text whatever its last byte. */
    if (is_compressed(f->line))
        return nullptr;
    size_t len = strlen(f->line);
    if (len == 0 || f->line[len - 1] != '\n') {
        f->status = 99;
        return nullptr;
    }
    f->line[--len] = '\0';
    while (len > 0 && f->line[len - 1] == '\r')
        f->line[--len] = '\0';
    const char *text;
    if (compact(f) && f->line[0] == '$') {
        text = f->line + 1;
    } else {
        const char *blank = viz_first_blank(f->line);
        if (!blank) {
            f->status = 99;
            return nullptr;
        }
        text = blank + 1;
    }
    memmove(out, text, len - size_t(text - f->line) + 1);

    /* Read ahead, so that the caller knows what follows. */
    for (;;) {
        if (!next_line(f, true)) {
            clear_held(f);
            return out;
        }
        const LineKind kind = classify(f, true);
        if (kind == LineKind::Skip)
            continue;
        if (kind == LineKind::End)
            return end_text(f, out);
        if (kind == LineKind::Compressed)
            return out;
        int found;
        if (!line_level(f, &found)) {
            no_level(f);
            return nullptr;
        }
        f->level = found;
        return out;
    }
}

int viz_read_first_level(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return 0;
    int changed = 0, old = 0;
    viz_temp_set_buffer_size(file, kProbeSize, &changed, &old);
    int answer = 0;
    while (next_line(file, false)) {
        if (file->line[0] == '#')
            continue;
        if (file->line[0] == '@') {
            viz_process_field_name(file);
            answer = 1;
            continue;
        }
        int found;
        if (line_level(file, &found)) {
            file->level = found;
            answer = 1;
        } else {
            no_level(file);
            answer = 0;
        }
        break;
    }
    viz_temp_restore_buffer_size(file, kProbeSize, changed, old);
    return answer;
}

int viz_process_field_name(VIZ_FILE *file)
{
    if (!viz_is_valid(file) || file->line[0] != '@')
        return 0;
    const char *p = file->line + 1;
    size_t n = strcspn(p, " \t\r\n");
    /* A declared name is short; anything past the line's own size is cut. */
    char name[VIZ_LINE_SIZE];
    memcpy(name, p, n);
    name[n] = '\0';
    p += n;
    while (*p == ' ')
        p++;
    int32_t number = 0;
    if (*p < '0' || *p > '9' || !viz_scan_int(p, &number)) {
        dbg_order_debug("viz_process_field_name", "invalid field name line %s at line %d", file->line,
                        file->line_number);
        number = 0;
    }
    return viz_register_field_name(file, number, name);
}

void viz_temp_set_buffer_size(VIZ_FILE *file, int size, int *changed_out, int *old_out)
{
    int changed = 0, old = 0;
    if (viz_is_valid(file)) {
        old = file->read_size;
        if (size > 0 && size < file->read_size) {
            file->read_size = size;
            changed = 1;
        }
    }
    if (changed_out)
        *changed_out = changed;
    if (old_out)
        *old_out = old;
}

void viz_temp_restore_buffer_size(VIZ_FILE *file, int, int changed, int old)
{
    if (!changed || !viz_is_valid(file))
        return;
    if (old > file->buf_capacity) {
        dbg_err_crash("viz_temp_restore_buffer_size", "incoming size too big");
        old = file->buf_capacity;
    }
    if (old < file->read_size) {
        dbg_err_crash("viz_temp_restore_buffer_size", "incoming size strangely small");
        viz_reset_buffer(file);
    }
    file->read_size = old;
}

int reset_viz_buffer_size(VIZ_FILE *file)
{
    if (!viz_is_valid(file) || !file->buffer)
        return 0;
    if (file->flags & VIZ_FL_DIRTY) {
        dbg_err_crash("reset_viz_buffer_size", "Flush the buffer before read!");
        viz_flush_buffer(file, 0);
    }
    if (file->flags & VIZ_FL_FOREIGN_POSITIONS) {
        if (run_mode_is_active(2000))
            dbg_info("reset_viz_buffer_size", "skipping filepos code");
    } else {
        int64_t pos = 0;
        viz_tell(file, &pos);
        viz_reset_buffer(file);
        file->buf_pos = pos;
        viz_sync_file_position(file);
    }
    file->read_size = VIZ_READ_SIZE;
    return 1;
}

int viz_set_buffer_size(VIZ_FILE *file, int size)
{
    if (!viz_is_valid(file) || !file->buffer || size <= 0)
        return 0;
    if (file->flags & VIZ_FL_DIRTY) {
        dbg_err_crash("viz_set_buffer_size", "Flush the buffer before read!");
        viz_flush_buffer(file, 0);
    }
    if (!viz_grow_buffer(file, size))
        return 0;
    file->read_size = size;
    file->refill_mark = file->buffer + (size < VIZ_LOOKBACK ? 0 : size - VIZ_LOOKBACK);
    file->buffer[file->buf_capacity] = '\0';
    return 1;
}

int viz_grow_block(char **block, int *capacity, int size)
{
    if (!block || !capacity)
        return 0;
    if (size <= *capacity && *block)
        return 1;
    void *grown = *block ? relocmem(*block, (size_t)size + 1) : getmem_null((size_t)size + 1);
    if (!grown)
        return 0;
    *block = static_cast<char *>(grown);
    *capacity = size;
    return 1;
}
