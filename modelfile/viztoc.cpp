/*
 * Keeps a model file's table of contents, which maps section names to offsets and lengths, both in
 * memory and as fixed-size text blocks on disk. Reading goes from the banner line to block 0, then
 * from block to block through a chaining entry in the last line, and fills the VIZ_TOC held by the
 * file handle; once viz_read_toc succeeds, look-ups use the loaded arrays. New entries change only
 * memory until viz_write_toc_to_disk refills the known blocks and add_toc_blocks appends one for
 * the overflow. Formats 1 and 2 are written as plain 81-byte lines, while format 0 passes through
 * the struct codec as a 128-line record whose lines carry a prefix. A block's start, header
 * length, line length and line count must be known before one of its lines can be sought.
 */
#include "modelfile/viztoc.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaname.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizdd.h"
#include "modelfile/vizendmark.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizswitch.h"
#include "platform/platutf.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kBannerScanSize = 16384;
constexpr int kLocateSize = 4096;
// Line buffers filled with this limit are declared two bytes longer, 261 in all, and
// go_to_viz_banner_low copies such a line into its caller's buffer, so callers need the same room.
constexpr int kBannerLineMax = 259;
constexpr int kLineMax = 1023;
// Upper bound for one read of table lines in read_R24_toc. With 81-byte lines a run is 65536 / 81
// = 809 lines, so a usual table takes a single read.
constexpr int kTocRunBytes = 65536;
// Smallest block add_toc_blocks appends in the newer formats unless told to fit exactly: 127
// entries and the chaining line.
constexpr int kChainedBlockLines = 128;
constexpr char kChainName[] = "NEXT_TOC_ENTRY";
constexpr char kReuseName[] = "EMPTY_SPACE_FOR_REUSE";
constexpr char kFeatRefName[] = "FeatRefData";
constexpr char kEndLine[] = "#END_OF_VIZ\n";
// Must stay the length of kEndLine with its newline, because go_to_end_of_data steps back by
// exactly this many bytes to compare the tail of the file.
constexpr int kEndLineLength = 12;

VIZ_TOC *toc_of(const VIZ_FILE *f) { return static_cast<VIZ_TOC *>(f->toc); }

// Such a file gets no initial block from viz_write_initial_toc, and add_toc_blocks writes neither
// a chaining line into an earlier block nor an end line for it.
bool keeps_sections(const VIZ_FILE *f) { return (f->flags & VIZ_FL_TAG_EXTERNAL) != 0; }
// For these files viz_locate_toc does not take block 0's start from the handle's position; it adds
// the length of the banner line to banner_offset instead.
bool external_read(const VIZ_FILE *f) { return (f->flags & VIZ_FL_FOREIGN_POSITIONS) != 0; }

// Folds the success flag and the position into one value: -1 means the position could not be had,
// so callers that depend on it test for a negative result.
int64_t tell(VIZ_FILE *f)
{
    int64_t p = -1;
    return viz_tell(f, &p) ? p : -1;
}

// Temporarily smaller reads for short probes.
class ScanSize {
public:
    // The new size lasts for the life of the object. changed_ and old_ are filled by the set call
    // and handed back by the destructor, so early returns restore the buffer size too.
    ScanSize(VIZ_FILE *f, int size) : f_(f), size_(size) { viz_temp_set_buffer_size(f, size, &changed_, &old_); }
    ~ScanSize() { viz_temp_restore_buffer_size(f_, size_, changed_, old_); }
    ScanSize(const ScanSize &) = delete;
    ScanSize &operator=(const ScanSize &) = delete;

private:
    VIZ_FILE *f_;
    int size_, changed_ = 0, old_ = 0;
};

bool is_banner(const char *line)
{
    // Only the leading characters count; whatever follows the prefix on the line is free to
    // differ.
    return std::strncmp(line, "#Vyr/", 5) == 0 || std::strncmp(line, "#QV/", 4) == 0 ||
           std::strncmp(line, "#FELDOR", 8) == 0;
}

bool name_is(const char16_t *name, const char *ascii)
{
    // A name shorter than ascii stops here as well, since its terminator differs from the expected
    // character, so nothing past the end of name is read.
    for (; *ascii; ++name, ++ascii)
        if (*name != char16_t(static_cast<unsigned char>(*ascii)))
            return false;
    return *name == 0;
}

bool same_name(const char16_t *a, const char16_t *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    // The loop stops at the first difference or at a's end. The units there are equal only if both
    // strings ended together.
    return *a == *b;
}

// Section names are written as UTF-8; false when the name does not fit out.
// A lone surrogate keeps its three-byte form, which utf8_to_name reads back.
bool name_to_utf8(const char16_t *name, char *out, size_t room)
{
    size_t n = 0;
    while (*name) {
        char tmp[4];
        size_t k;
        char32_t c;
        // NUL-terminated: the unit after a high surrogate is there to read.
        if (platUtf16DecodeOne(&name, name + 2, &c)) {
            k = platUtf8EncodeOne(c, tmp);
        } else {
            // Encodes the lone unit by hand as three bytes. For example 0xD800 becomes ED A0 80:
            // E0 | D, 80 | 20, 80 | 0. Dropping it instead would make the name on disk differ from
            // the one in memory.
            c = *name++;
            tmp[0] = char(0xE0 | (c >> 12)), tmp[1] = char(0x80 | ((c >> 6) & 0x3F)), tmp[2] = char(0x80 | (c & 0x3F));
            k = 3;
        }
        // The extra 1 keeps a place for the terminator. On failure out holds an unterminated part
        // of the name and must not be used.
        if (n + k + 1 > room)
            return false;
        std::memcpy(out + n, tmp, k);
        n += k;
    }
    out[n] = 0;
    return true;
}

// A UTF-8 name of at most 35 wide characters; false when longer or damaged.
bool utf8_to_name(const char *p, const char *end, char16_t *name)
{
    int n = 0;
    while (p < end) {
        const unsigned char b = static_cast<unsigned char>(*p);
        char32_t c;
        int k;
        if (b < 0x80)
            c = b, k = 1;
        else if ((b & 0xE0) == 0xC0)
            c = b & 0x1F, k = 2;
        else if ((b & 0xF0) == 0xE0)
            c = b & 0x0F, k = 3;
        else if ((b & 0xF8) == 0xF0)
            c = b & 0x07, k = 4;
        else
            return false;
        // A sequence cut off by the end of the name counts as damage; the continuation bytes are
        // not looked for beyond end.
        if (end - p < k)
            return false;
        for (int i = 1; i < k; ++i) {
            if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
        }
        p += k;
        // The limit counts UTF-16 units, not characters: a code point above 0xFFFF uses two of the
        // 35 places and is refused if only one is left.
        const int units = c >= 0x10000 ? 2 : 1;
        if (n + units > VIZ_TOC_NAME_SIZE - 1)
            return false;
        if (units == 2) {
            // Splits into a surrogate pair. For example 0x1F600 less 0x10000 is 0xF600; its upper
            // ten bits give 0xD83D and its lower ten give 0xDE00.
            name[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            name[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            name[n++] = char16_t(c);
        }
    }
    name[n] = 0;
    // An empty name is refused as well, so parse_entry never yields an entry without a name.
    return n > 0;
}

void ascii_name(char16_t *name, const char *ascii)
{
    int n = 0;
    for (; ascii[n]; ++n)
        name[n] = char16_t(ascii[n]);
    name[n] = 0;
}

// One whitespace-separated field; false at the end of the text or on a bad number.
template <class T> bool next_number(const char *&p, const char *end, T &out, int base)
{
    // from_chars does not skip blanks itself, so they have to be passed here. Reaching the line
    // end means the field is absent, which parse_entry treats as the end of the known fields.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p >= end || *p == '\n' || *p == '\r')
        return false;
    if (base == 16) {
        // Hex fields are unsigned 32-bit. A value with more than 32 significant bits fails with an
        // out-of-range error, and p stays in front of it.
        uint32_t v = 0;
        auto r = std::from_chars(p, end, v, 16);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        out = T(v);
    } else {
        int64_t v = 0;
        auto r = std::from_chars(p, end, v, 10);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        // Goes through uint32_t so that both signs survive: "-1" becomes 0xFFFFFFFF and then -1
        // again in a signed 32-bit field, while an unsigned field takes the same bits.
        out = T(uint32_t(v));
    }
    return true;
}

// Parses an entry line in the TOC's format; fields not reached keep the presets.
// False when the line holds no usable name.
bool parse_entry(const char *line, int length, int format, int file_version, VIZ_TOC_ENTRY &e)
{
    // Presets come first because a short line is valid: reading stops at the first missing field
    // and the later ones keep these values, or zero where none is set.
    std::memset(&e, 0, sizeof e);
    e.version = file_version;
    e.ratio = 3;
    e.count = 1;
    const char *p = line, *end = line + length;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char *name_start = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
        ++p;
    if (p == name_start || !utf8_to_name(name_start, p, e.name)) {
        dbg_order_debug("string_to_toc", "toc entry name too long or damaged: %.*s", int(p - name_start), name_start);
        return false;
    }
    // Still true: a name without offset or length is an entry, only with zeros in the missing
    // fields. The loaders judge such entries themselves.
    if (!next_number(p, end, e.offset, 16) || !next_number(p, end, e.length, 16))
        return true;
    if (format == 2) {
        // The && chain stops at the first field that is missing or bad, so later text is never
        // taken for an earlier field. In this format the third number is data_length and flags are
        // hexadecimal.
        next_number(p, end, e.data_length, 16) && next_number(p, end, e.version, 10) &&
            next_number(p, end, e.flags, 16) && next_number(p, end, e.ratio, 10) && next_number(p, end, e.sum1, 16) &&
            next_number(p, end, e.sum2, 16);
    } else {
        // Formats 0 and 1 carry count in place of data_length and write flags in decimal. Reading
        // them with the other format's rules would give plausible but wrong values, so the format
        // must be known before parsing.
        next_number(p, end, e.count, 10) && next_number(p, end, e.version, 10) && next_number(p, end, e.flags, 10) &&
            next_number(p, end, e.ratio, 10) && next_number(p, end, e.sum1, 16) && next_number(p, end, e.sum2, 16);
    }
    return true;
}

// "#" fill to 80 characters and the newline; the line's length.
int pad_line(char *out, int length)
{
    // out needs room for VIZ_TOC_LINE + 1 bytes, as a terminator follows the newline. A length
    // already at 80 gets no fill, only the newline, and the result is 81.
    for (; length < VIZ_TOC_LINE - 1; ++length)
        out[length] = '#';
    out[length++] = '\n';
    out[length] = 0;
    return length;
}

/* A space and value in base (hex: lower case, zero-filled to width), as
** printf writes it; p has room for 12 characters. */
template <class T> void put_number(char *&p, T value, int base, int width = 0)
{
    *p++ = ' ';
    // The longest case is a negative 32-bit decimal such as -2147483648 with 11 characters, which
    // with the leading blank makes the 12 the caller allows for each field.
    char digits[12];
    const int n = int(std::to_chars(digits, digits + sizeof digits, value, base).ptr - digits);
    // Zero fill only ever lengthens: 0x1f with width 4 gives 001f, while a number longer than
    // width is written whole.
    for (int i = n; i < width; ++i)
        *p++ = '0';
    std::memcpy(p, digits, size_t(n));
    p += n;
}

int write_text(VIZ_FILE *f, const char *text, int length) { return viz_write_bytes(f, text, length) == length; }

int write_block_header(VIZ_FILE *f, int format, int lines)
{
    char line[VIZ_TOC_LINE + 40];
    // Fields in the order go_from_toc_start_to_entry scans them: format, number of lines after
    // this one, line length, check value. A 32-line block of format 2 starts "#VIZ_TOC 2 32 81 "
    // and is filled to the common line length.
    const int n = std::snprintf(line, sizeof line, "%s %d %d %d %d", "#VIZ_TOC", format, lines, int(VIZ_TOC_LINE),
                                int(VIZ_TOC_MAGIC));
    return write_text(f, line, pad_line(line, n));
}

int write_empty_lines(VIZ_FILE *f, int count)
{
    char line[VIZ_TOC_LINE + 1];
    pad_line(line, 0);
    for (int i = 0; i < count; ++i)
        if (!write_text(f, line, VIZ_TOC_LINE))
            return 0;
    return 1;
}

VIZ_TOC_ENTRY chain_entry(uint32_t stored_offset, uint32_t length)
{
    // Builds the entry for a block's last line. The value-initialised struct leaves the check
    // sums, count and data_length at zero, and flags of 1 pass viz_toc_flags_valid.
    VIZ_TOC_ENTRY e{};
    ascii_name(e.name, kChainName);
    e.offset = stored_offset;
    e.length = length;
    e.version = VIZ_CURRENT_VERSION;
    e.flags = 1;
    e.ratio = -1;
    return e;
}

// Offsets of the format are 32-bit; a place past that cannot be recorded.
bool stored_offset(const VIZ_FILE *f, int64_t file_offset, uint32_t &out)
{
    // Recorded offsets count from viz_toc_base_offset, and the readers add it back when they
    // follow a chain. A place before the base or more than 32 bits behind it is refused, not cut
    // down.
    const int64_t v = file_offset - viz_toc_base_offset(f);
    if (v < 0 || v > int64_t(UINT32_MAX))
        return false;
    out = uint32_t(v);
    return true;
}

// Moves to the end line ("#END_OF_VIZ"), or to the end of the file without one.
int go_to_end_of_data(VIZ_FILE *f)
{
    if (!viz_seek_end(f))
        return 0;
    const int64_t size = tell(f);
    // Stops in front of the end line so that a new block overwrites it; add_toc_blocks writes a
    // fresh one behind the block. A file shorter than the line cannot hold it and is taken as
    // having none.
    if (size >= kEndLineLength) {
        char tail[kEndLineLength + 1] = {};
        if (viz_seek(f, size - kEndLineLength) && viz_read(f, tail, kEndLineLength, 0) == kEndLineLength &&
            std::memcmp(tail, kEndLine, kEndLineLength) == 0)
            return viz_seek(f, size - kEndLineLength);
    }
    return viz_seek(f, size);
}

int read_R24_toc(VIZ_FILE *f);
int read_old_toc(VIZ_FILE *f);

/* ---- the old form: a block is one "Toc" record of the codec ---- */

constexpr int kOldLines = 128;
constexpr int kOldLineChars = 81; // 80 characters and the terminator
// The last line of a block is kept for chaining, which leaves 127 entries to each old-form block.
constexpr int kOldEntryLines = kOldLines - 1;

struct OldTocLines {
    char16_t lines[kOldLines][kOldLineChars];
};

int postread_toc(void *record, VIZ_DD_ENTRY *entry, VIZ_FILE *f, int level);

// The table is static data; the codec keeps its field numbers and defaults
// template in it.
VIZ_DD_ENTRY *old_toc_table()
{
    static VIZ_DD_ENTRY fields[1] = {};
    static VIZ_DD_ENTRY table = {};
    // Filled once through the static initialiser, which C++ runs a single time even when threads
    // meet here. The fields must not be rebuilt later, as the codec stores its own data in them.
    static const bool made = [] {
        fields[0].name = "Toc";
        fields[0].flags = 10 | VIZ_FIXED; // wide lines
        fields[0].default_text = "#";
        fields[0].dims[0] = kOldLines;
        fields[0].dims[1] = kOldLineChars;
        fields[0].offset = 0;
        table.name = "Toc";
        table.flags = 0;
        table.size = int32_t(sizeof(OldTocLines));
        table.sub_table = fields;
        table.count = 1;
        // This hook joins the codec to the table: viz_readstruct fills an OldTocLines record and
        // postread_toc then turns it into entries.
        table.on_read_end = postread_toc;
        return true;
    }();
    (void)made;
    return &table;
}

// The state of one read of an old-form table, for the codec's callback.
struct OldTocRead {
    VIZ_FILE *file;
    // Written by postread_toc and followed by read_old_toc, which resets it to -1 before each
    // block.
    int64_t next; // file offset of the chained block; -1 none
    int error;
};
// The codec's callback has no argument for caller data, so the current read is found through this
// pointer. Being thread-local, it keeps reads on different threads apart; read_old_toc puts the
// former value back for nested reads.
thread_local OldTocRead *g_old_read = nullptr;

// Old-form blocks are always in the compact text form: the "@Toc " line is
// what finds them.
class CompactForm {
public:
    explicit CompactForm(VIZ_FILE *f) : f_(f), old_(f->body_format) { f->body_format = VIZ_BODY_COMPACT; }
    ~CompactForm() { f_->body_format = old_; }
    CompactForm(const CompactForm &) = delete;
    CompactForm &operator=(const CompactForm &) = delete;

private:
    VIZ_FILE *f_;
    int32_t old_;
};

// The prefix of a block's entry lines as the writer makes it ("2 <field
// number> "), checked against the line length the block's size gave.
bool set_written_prefix(VIZ_FILE *f, int index)
{
    VIZ_TOC_BLOCK &b = toc_of(f)->blocks[index];
    const int n = std::snprintf(b.prefix, sizeof b.prefix, "2 %d ", int(old_toc_table()->sub_table[0].number));
    // The prefix can be checked because the line length was derived from the block's size. With
    // field number 5 it is "2 5 ", 4 characters, so lines must be 4 + 81 = 85 long. On a mismatch
    // the prefix is cleared and the block counts as not written.
    if (n <= 0 || n + VIZ_TOC_LINE != b.line_length) {
        dbg_order_debug("set_toc_consts", "toc line %d != %d + %d", int(b.line_length), n, int(VIZ_TOC_LINE));
        b.prefix[0] = 0;
        b.prefix_length = 0;
        return false;
    }
    b.prefix_length = n;
    return true;
}

// The prefix (level and field) and the length of a block's entry lines,
// taken from its first entry line; the position is left after that line.
bool learn_prefix(VIZ_FILE *f, int index)
{
    VIZ_TOC_BLOCK &b = toc_of(f)->blocks[index];
    char line[kLineMax + 2];
    ScanSize scan(f, 128);
    if (!viz_seek(f, b.start + b.header_length) || !viz_read_line(f, line, kLineMax))
        return false;
    const int length = int(std::strlen(line));
    const char *p = line;
    int blanks = 0;
    // The prefix ends behind the second blank. In "2 5 Part 1a2b" that leaves p at "Part" with a
    // prefix of 4 characters.
    while (*p && *p != '\n' && blanks < 2)
        if (*p++ == ' ')
            ++blanks;
    const int prefix = int(p - line);
    // The line must be exactly prefix plus one table line and end in its newline. Later seeks
    // multiply by line_length, so a wrong length here would misplace every line after the first.
    if (blanks < 2 || prefix >= VIZ_TOC_PREFIX_SIZE || length != prefix + VIZ_TOC_LINE || line[length - 1] != '\n') {
        dbg_order_debug("go_to_first_entry_with_update", "invalid toc line %.*s", length, line);
        return false;
    }
    std::memcpy(b.prefix, line, size_t(prefix));
    b.prefix[prefix] = 0;
    b.prefix_length = prefix;
    b.line_length = length;
    return true;
}

// One entry line's text (80 characters, no prefix, no newline) as wide text.
bool entry_text_wide(VIZ_FILE *f, const VIZ_TOC_ENTRY *e, char16_t *out)
{
    char line[VIZ_TOC_LINE + VIZ_TOC_PREFIX_SIZE + 8];
    // Block index -1 asks for the text without a prefix, because the codec adds level and field
    // number itself when it writes the record.
    if (viz_format_toc_line(f, line, -1, e, 0) != VIZ_TOC_LINE)
        return false;
    for (int i = 0; i < VIZ_TOC_LINE - 1; ++i)
        out[i] = char16_t(static_cast<unsigned char>(line[i]));
    out[VIZ_TOC_LINE - 1] = 0;
    return true;
}

void empty_wide_line(char16_t *out)
{
    for (int i = 0; i < VIZ_TOC_LINE - 1; ++i)
        out[i] = u'#';
    out[VIZ_TOC_LINE - 1] = 0;
}

// Writes one old-form block of entries [first, first + count) at the
// current position and records it as block index; 0 or a status.
int write_old_block(VIZ_FILE *f, int index, int first, int count)
{
    VIZ_TOC *t = toc_of(f);
    // Taken from the file's memory manager and released on both the good and the failed path
    // before the status is returned.
    auto *rec = static_cast<OldTocLines *>(memmgr_getmem_null(f->memmgr, sizeof(OldTocLines)));
    if (!rec)
        return 65;
    int r = 0;
    for (int i = 0; i < kOldLines; ++i) {
        if (i < kOldEntryLines && i < count) {
            if (!entry_text_wide(f, &t->entries[first + i], rec->lines[i]))
                r = 92;
        } else {
            empty_wide_line(rec->lines[i]);
        }
    }
    const int64_t start = tell(f);
    if (r == 0) {
        CompactForm compact(f);
        ScanSize scan(f, kBannerScanSize);
        if (viz_writestruct(f, 0, old_toc_table(), rec, nullptr) < 0 || f->write_failed)
            r = 100;
    }
    rlsmem(rec);
    if (r != 0)
        return r;
    if (viz_flush(f) != 0)
        return 100;
    // Needs the true end of the block, hence the flush before it. The header and line lengths are
    // worked out from the byte count, as the codec decides the exact layout.
    set_toc_consts(f, index, start, tell(f), kOldLines);
    f->struct_written = 0;
    return t->blocks[index].lines == kOldLines && set_written_prefix(f, index) ? 0 : 100;
}

// Old-form blocks hold only what their fixed-width lines and the codec's
// value rows can carry back: ASCII without item separators.
bool old_line_safe(const char *text)
{
    // Expects the formatted line without its prefix. One comma, asterisk or non-ASCII byte
    // anywhere makes viz_write_toc_entry refuse the entry.
    for (const char *p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80 || *p == ',' || *p == '*')
            return false;
    return true;
}

// First entry of each name with a length above 0, over the entries it was
// built from; any change of the array (address or count) rebuilds it. Also
// the entry whose bytes lie furthest into the data, for one choice of
// entries: appends only add to what was scanned, so writing sections one
// after the other does not scan the whole table each time.
struct NameIndex {
    const VIZ_TOC_ENTRY *entries = nullptr;
    int count = -1;
    // The keys are views into the names inside the entries array, not copies. They are valid only
    // while that array stays in place, so a moved array forces a rebuild.
    std::unordered_map<std::u16string_view, int> first;
    // Which entries the map holds, and where the next look-up in table
    // order lands: a copy of every section in turn compares one name each.
    std::vector<bool> is_first;
    int next = 0;
    const VIZ_TOC_ENTRY *last_entries = nullptr;
    // -1 before the first scan would equal the choice "any entry", so a fresh index is told apart
    // by last_entries being null.
    int last_choice = -1;
    int last_scanned = 0;
    int last = -1;
};

NameIndex *index_of(VIZ_TOC *t)
{
    if (!t->index)
        t->index = new NameIndex;
    return static_cast<NameIndex *>(t->index);
}

void drop_index(VIZ_TOC *t)
{
    // The next look-up builds a new index. This is needed whenever entry contents change while the
    // array's address and count may stay the same, which find_by_index cannot notice.
    delete static_cast<NameIndex *>(t->index);
    t->index = nullptr;
}

VIZ_TOC_ENTRY *find_by_index(VIZ_TOC *t, const char16_t *name)
{
    NameIndex *ix = index_of(t);
    const int n = xar_count(&t->entries);
    // An append changes the count and a move changes the address; either leaves the map incomplete
    // or its keys dangling, so it is built again from the current array.
    if (ix->entries != t->entries || ix->count != n) {
        ix->first.clear();
        ix->first.reserve(size_t(n));
        ix->is_first.assign(size_t(n), false);
        for (int i = 0; i < n; ++i)
            if (t->entries[i].length > 0)
                ix->is_first[size_t(i)] = ix->first.emplace(std::u16string_view(t->entries[i].name), i).second;
        ix->entries = t->entries;
        ix->count = n;
    }
    // Shortcut for callers that ask in table order. The is_first test matters: without it a later
    // duplicate could be returned where the map would give the first one.
    if (ix->next < n && ix->is_first[size_t(ix->next)]) {
        VIZ_TOC_ENTRY *e = &t->entries[ix->next];
        if (e->length > 0 && same_name(e->name, name)) {
            ++ix->next;
            return e;
        }
    }
    const auto it = ix->first.find(std::u16string_view(name));
    if (it == ix->first.end())
        return nullptr;
    VIZ_TOC_ENTRY *e = &t->entries[it->second];
    // An entry changed in place since: fall back to the plain scan.
    if (e->length > 0 && same_name(e->name, name)) {
        // Sets the guess to the entry behind the hit, so after one hashed look-up a sequential
        // walk continues with single compares.
        ix->next = it->second + 1;
        return e;
    }
    for (int i = 0; i < n; ++i)
        if (t->entries[i].length > 0 && same_name(t->entries[i].name, name))
            return &t->entries[i];
    return nullptr;
}

} // namespace

extern "C" {

int viz_toc_format_for_version(int version)
{
    // Both limits belong to the older format: the last format 0 version still yields 0 and the
    // last format 1 version still yields 1.
    return version <= VIZ_TOC_FORMAT0_LAST_VERSION ? 0 : version <= VIZ_TOC_FORMAT1_LAST_VERSION ? 1 : 2;
}

int viz_initial_toc_lines(const VIZ_FILE *f)
{
    // The count includes the chaining line, so 8 lines hold 7 entries and 32 hold 31. A larger
    // first block puts off the moment a second one must be chained.
    if (!f)
        return 8;
    if (f->is_graphics)
        return 16;
    switch (f->viz_type) {
    case 1:
    case 2:
    case 7:
    case 50:
    case 51: return 32;
    case 49: return 128;
    default: return 8;
    }
}

int viz_toc_flags_valid(uint32_t flags)
{
    if (flags == 0)
        return 1;
    const uint32_t kind = flags & 7;
    // The low three bits must hold 1 to 6, and the bits in each of the pairs 0x18 and 0x60 exclude
    // each other. So 0x41 passes, 0x61 fails for both bits of 0x60, and 8 fails because its low
    // bits are 0. Zero alone is accepted above.
    return kind >= 1 && kind <= 6 && (flags & 0x18) != 0x18 && (flags & 0x60) != 0x60 && flags <= 512;
}

int viz_init_toc_struct(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 100;
    // A table already present is freed, so entry pointers taken from it are dead after this call.
    if (f->toc) {
        dbg_order_debug("viz_init_toc_struct", "viz_file->toc was not NULL");
        viz_free_toc_struct(f);
    }
    auto *t = static_cast<VIZ_TOC *>(memmgr_getmem_null(f->memmgr, sizeof(VIZ_TOC)));
    if (!t)
        return 65;
    std::memset(t, 0, sizeof *t);
    t->entries = static_cast<VIZ_TOC_ENTRY *>(memmgr_xar_alloc(f->memmgr, 0, sizeof(VIZ_TOC_ENTRY), 8));
    t->blocks = static_cast<VIZ_TOC_BLOCK *>(memmgr_xar_alloc(f->memmgr, 1, sizeof(VIZ_TOC_BLOCK), 8));
    if (!t->entries || !t->blocks) {
        xar_free(&t->entries);
        xar_free(&t->blocks);
        rlsmem(t);
        return 65;
    }
    // A start of -1 means the place on disk is unknown; viz_locate_toc then searches for the
    // banner and takes the block behind it.
    t->blocks[0].start = -1;
    t->blocks[0].header_length = -1;
    t->first_entry_offset = -1;
    t->block_count = 1;
    t->format = viz_toc_format_for_version(f->version);
    f->toc = t;
    return 0;
}

int viz_free_toc_struct(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 99;
    VIZ_TOC *t = toc_of(f);
    if (t) {
        // The index goes first, while the names its keys refer to still exist.
        drop_index(t);
        xar_free(&t->entries);
        xar_free(&t->blocks);
        rlsmem(t);
        f->toc = nullptr;
    }
    return 0;
}

int viz_copy_toc_struct(VIZ_FILE *from, VIZ_FILE *to)
{
    if (!viz_is_valid(from) || !viz_is_valid(to))
        return 92;
    // The target must not have a table yet; copying over one is refused, not merged.
    if (to->toc)
        return 92;
    if (!from->toc)
        return 99;
    const int r = viz_init_toc_struct(to);
    if (r != 0)
        return r;
    VIZ_TOC *src = toc_of(from), *dst = toc_of(to);
    // viz_init_toc_struct has just made fresh arrays; they are released so that the copies can
    // take their place. The name index is not copied, since its keys refer to the source's names,
    // and the target builds its own when asked.
    xar_free(&dst->entries);
    xar_free(&dst->blocks);
    xar_cpy(&src->entries, &dst->entries);
    xar_cpy(&src->blocks, &dst->blocks);
    dst->block_count = src->block_count;
    dst->first_entry_offset = src->first_entry_offset;
    dst->format = src->format;
    // Marks the copy as complete so that viz_read_toc will not read over it. The header flag set
    // below likewise makes viz_hdr_update_toc_offset return at once for this file.
    dst->loaded = 1;
    to->banner_offset = from->banner_offset;
    to->flags |= VIZ_FL_HEADER_WRITTEN;
    return 0;
}

int go_to_viz_banner_low(VIZ_FILE *f, char *line_out, int keep_position)
{
    // Tries the recorded offset first and scans from the start of the file only if that fails.
    // With keep_position the handle ends up behind the banner line, where the table begins,
    // otherwise at the line's first byte.
    if (!viz_is_valid(f))
        return 100;
    char line[kBannerLineMax + 2];
    if (f->banner_offset > 0) {
        if (!external_read(f) && !viz_seek(f, f->banner_offset))
            return 100;
        // The short way out needs the earlier check recorded in the flags, a caller who does not
        // want the text, and a position at the banner's start, which the seek above has just set.
        if (!line_out && !keep_position && (f->flags & VIZ_FL_BANNER_CHECKED))
            return 0;
        char *got;
        {
            ScanSize scan(f, kBannerLineMax + 1);
            got = viz_read_line(f, line, kBannerLineMax);
        }
        if (got && is_banner(line)) {
            f->flags |= VIZ_FL_BANNER_CHECKED;
            if (line_out)
                std::strcpy(line_out, line);
            if (!keep_position && !viz_seek(f, f->banner_offset))
                return 100;
            return 0;
        }
        dbg_order_debug("go_to_viz_banner_low", "invalid banner postion %d", int(f->banner_offset));
        // A recorded offset that does not lead to a banner is forgotten together with its flag, so
        // the full scan below can replace both.
        f->banner_offset = 0;
        f->flags &= ~VIZ_FL_BANNER_CHECKED;
    }
    ScanSize scan(f, kBannerScanSize);
    if (!viz_seek(f, 0))
        return 100;
    for (;;) {
        // The position is taken before the line is read, because banner_offset has to point at the
        // line's first byte. The loop ends at a banner or when no further line can be read.
        const int64_t at = tell(f);
        if (!viz_read_line(f, line, kBannerLineMax))
            return 100;
        if (!is_banner(line))
            continue;
        if (line_out)
            std::strcpy(line_out, line);
        f->banner_offset = at;
        f->flags |= VIZ_FL_BANNER_CHECKED;
        if (!keep_position && !viz_seek(f, at))
            return 100;
        return 0;
    }
}

int go_to_viz_banner(VIZ_FILE *f) { return go_to_viz_banner_low(f, nullptr, 0); }
int go_to_viz_banner_line(VIZ_FILE *f, char *line) { return go_to_viz_banner_low(f, line, 1); }

// Returns 1 or 0, not a status like most functions here. The handle must stand at the first byte
// of the block header and afterwards stands at the first entry line. A block_index of -1 checks
// the header without recording anything in the blocks array.
int go_from_toc_start_to_entry(VIZ_FILE *f, int block_index)
{
    if (!viz_is_valid(f))
        return 0;
    char line[kBannerLineMax + 2];
    const int64_t at = tell(f);
    if (!viz_read_line(f, line, kBannerLineMax))
        return 0;
    VIZ_TOC *t = toc_of(f);
    if (f->version <= VIZ_TOC_FORMAT0_LAST_VERSION) {
        if (std::strncmp(line, "@Toc ", 5) != 0 || external_read(f))
            return 0;
        // The table's name line, then its record line at level 0; the
        // reader holds the array's header line after it.
        CompactForm compact(f);
        std::snprintf(f->line, sizeof f->line, "%s", line);
        viz_process_field_name(f);
        f->level = 1;
        char record[VIZ_LINE_SIZE];
        if (!viz_get_level_line(f, record, 0) || f->level != 1)
            return 0;
        // The old heading spans several lines, so its length is taken as the distance moved. Line
        // length and line count are still open here; learn_prefix and postread_toc supply them.
        if (block_index >= 0 && t && block_index < xar_count(&t->blocks))
            t->blocks[block_index].header_length = int32_t(tell(f) - at);
        if (t)
            t->format = 0;
        return 1;
    }
    if (std::strncmp(line, "#VIZ_TOC", 8) != 0)
        return 0;
    int format = 0, lines = 0, length = -1, magic = 0;
    // At least two lines are required, as one of them is the chaining line. All four numbers have
    // to be present and the check value has to match before the geometry is stored, because later
    // seeks are computed from it.
    if (std::sscanf(line + 8, "%d %d %d %d", &format, &lines, &length, &magic) != 4 || (format != 1 && format != 2) ||
        lines <= 1 || length < 0 || magic != VIZ_TOC_MAGIC) {
        dbg_order_debug("go_from_toc_start_to_entry", "invalid data");
        return 0;
    }
    if (block_index >= 0 && t && block_index < xar_count(&t->blocks)) {
        VIZ_TOC_BLOCK &b = t->blocks[block_index];
        b.prefix[0] = 0;
        b.prefix_length = 0;
        b.header_length = int32_t(std::strlen(line));
        b.line_length = length;
        b.lines = lines;
    }
    if (t)
        t->format = format;
    f->level = 1;
    return 1;
}

int viz_locate_toc(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 99;
    if (!f->toc && viz_init_toc_struct(f) != 0)
        return 99;
    VIZ_TOC *t = toc_of(f);
    // A table located before is sought directly; failure means the recorded place can no longer be
    // reached and gives 99, while 4 stands for no banner or no valid block header.
    if (t->first_entry_offset > 0 && !viz_seek(f, t->first_entry_offset))
        return 99;
    VIZ_TOC_BLOCK &b0 = t->blocks[0];
    ScanSize scan(f, kLocateSize);
    if (b0.start <= 0) {
        char banner[kBannerLineMax + 2];
        if (go_to_viz_banner_line(f, banner) != 0)
            return 4;
        // Block 0 starts right behind the banner line, which is where the handle stands after
        // go_to_viz_banner_line.
        const int64_t start = external_read(f) ? f->banner_offset + int64_t(std::strlen(banner)) : tell(f);
        if (!go_from_toc_start_to_entry(f, 0))
            return 4;
        b0.start = start;
        t->first_entry_offset = external_read(f) ? start + b0.header_length : tell(f);
        return 0;
    }
    if (!viz_seek(f, b0.start))
        return 99;
    if (!go_from_toc_start_to_entry(f, 0))
        return 4;
    // Computed from the start and the header length just parsed, not from the handle's position.
    t->first_entry_offset = b0.start + b0.header_length;
    return 0;
}

int go_to_first_entry_with_update(VIZ_FILE *f)
{
    const int r = viz_locate_toc(f);
    VIZ_TOC *t = viz_is_valid(f) ? toc_of(f) : nullptr;
    if (!t)
        return r != 0 ? r : 99;
    // With a known line count the geometry is complete, and the locate result is all that is
    // needed. This holds for the newer formats as soon as their header is parsed, and for the old
    // form after a first read.
    if (t->blocks[0].lines > 0)
        return r;
    if (r != 0) {
        if (f->version >= VIZ_BANNER_VERSION)
            dbg_order_debug("go_to_first_entry_with_update", "can't find toc!");
        t->first_entry_offset = 0;
        return r;
    }
    if (f->version > VIZ_TOC_FORMAT0_LAST_VERSION) {
        dbg_order_debug("go_to_first_entry_with_update", "uninitialized new toc");
        return r;
    }
    // Old form: the entry lines carry the codec's level and field number.
    if (!learn_prefix(f, 0))
        return 100;
    return viz_seek(f, t->first_entry_offset) ? 0 : 99;
}

// Loads the table on first use and is cheap afterwards, so the query functions below call it
// freely. The caller's position is put back whether or not the read works.
int viz_read_toc(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || f->open_mode == 0)
        return 92;
    VIZ_TOC *t = toc_of(f);
    if (t && t->loaded)
        return 0;
    const int64_t back = tell(f);
    if (back < 0)
        return 100;
    if (!external_read(f) && !viz_seek(f, 0))
        return 99;
    int r = go_to_first_entry_with_update(f);
    if (r == 0) {
        t = toc_of(f);
        const bool old = f->version <= VIZ_TOC_FORMAT0_LAST_VERSION;
        if (old) {
            r = read_old_toc(f);
        } else {
            // The newer blocks are text even in a binary file, so the flag is lifted for the read
            // and put back afterwards on success and failure alike.
            const uint32_t binary = f->flags & VIZ_FL_BINARY;
            f->flags &= ~VIZ_FL_BINARY;
            {
                ScanSize scan(f, kBannerScanSize);
                // A failed earlier attempt may have left entries and chained blocks behind. They
                // are cut back to none and to block 0, or a second try would list them twice.
                xar_resize(&t->entries, 0);
                drop_index(t);
                if (xar_count(&t->blocks) > 1)
                    xar_resize(&t->blocks, 1);
                t->block_count = 1;
                r = read_R24_toc(f);
            }
            f->flags |= binary;
        }
        if (r != 0) {
            // loaded stays unset, so the next call tries again; bad records that the last attempt
            // failed.
            t->bad = 1;
            dbg_order_debug("read_toc_from_file_low", old ? "bad old toc." : "bad R24 TOC.");
        } else {
            t->bad = 0;
            t->loaded = 1;
            f->flags &= ~VIZ_FL_TOC_CHANGED;
        }
    }
    viz_seek(f, back);
    return r;
}

int viz_get_toc(VIZ_FILE *f, VIZ_TOC **out)
{
    if (out)
        *out = nullptr;
    if (!viz_is_valid(f) || f->open_mode == 0)
        return 92;
    const int r = viz_read_toc(f);
    // The table is handed out even when the read failed, so the return value has to be checked
    // before its entries are trusted.
    if (out)
        *out = toc_of(f);
    return r;
}

int viz_get_toc_entries(VIZ_FILE *f, int *count_out, VIZ_TOC_ENTRY **entries_out)
{
    if (count_out)
        *count_out = -1;
    if (entries_out)
        *entries_out = nullptr;
    if (!viz_is_valid(f) || viz_read_toc(f) != 0 || !f->toc)
        return 100;
    // The count and array stay owned by the table. Adding entries may move the array, so the
    // pointer should be fetched again after viz_write_toc_entry.
    if (count_out)
        *count_out = xar_count(&toc_of(f)->entries);
    if (entries_out)
        *entries_out = toc_of(f)->entries;
    return 0;
}

// Returns an index or -1. A graphics value below 0 considers both kinds, 0 only entries without
// bit 0x40, and anything above only those with it.
int viz_toc_last_data_entry(VIZ_TOC *t, int graphics)
{
    if (!t || !t->entries)
        return -1;
    NameIndex *ix = index_of(t);
    const int n = xar_count(&t->entries);
    // Another array, another choice or a shrunken table makes the remembered result useless, and
    // the scan restarts at entry 0.
    if (ix->last_entries != t->entries || ix->last_choice != graphics || ix->last_scanned > n) {
        ix->last_entries = t->entries;
        ix->last_choice = graphics;
        ix->last_scanned = 0;
        ix->last = -1;
    }
    // Continues where the last call stopped. With offsets 100, 500, 300 the answer is 1; after an
    // append at 800 only entry 3 is compared and becomes the answer. On equal offsets the earlier
    // entry stays.
    for (int i = ix->last_scanned; i < n; ++i) {
        const VIZ_TOC_ENTRY &e = t->entries[i];
        if (e.flags & 0x20u) // a file of its own
            continue;
        if (graphics >= 0 && ((e.flags & 0x40u) != 0) != (graphics != 0))
            continue;
        if (ix->last < 0 || e.offset > t->entries[ix->last].offset)
            ix->last = i;
    }
    ix->last_scanned = n;
    return ix->last;
}

VIZ_TOC_ENTRY *viz_find_toc_entry(VIZ_FILE *f, const char16_t *name)
{
    if (!name || !viz_is_valid(f) || viz_read_toc(f) != 0 || !f->toc)
        return nullptr;
    // Entries of length 0 are not found this way, and of several with one name the first is
    // returned. The pointer leads into the table's array.
    return find_by_index(toc_of(f), name);
}

int viz_has_tagstruct(VIZ_FILE *f, const char16_t *name)
{
    if (!name || !viz_is_valid(f) || viz_read_toc(f) != 0 || !f->toc)
        return 0;
    VIZ_TOC *t = toc_of(f);
    const int n = xar_count(&t->entries);
    // Unlike viz_find_toc_entry this also counts entries whose length is 0, which is why it scans
    // and does not use the index.
    for (int i = 0; i < n; ++i)
        if (same_name(t->entries[i].name, name))
            return 1;
    return 0;
}

int viz_list_tag_names(VIZ_FILE *f, int *count_out, char16_t (**names_out)[VIZ_TOC_NAME_SIZE])
{
    if (!viz_is_valid(f) || !count_out || !names_out)
        return 92;
    *count_out = 0;
    *names_out = nullptr;
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    const int r = viz_get_toc_entries(f, &count, &entries);
    if (r != 0)
        return r;
    using Slot = char16_t[VIZ_TOC_NAME_SIZE];
    Slot *names = nullptr;
    for (int i = 0; i < count; ++i) {
        const char16_t *n = entries[i].name;
        // Leaves out the table's own bookkeeping names, so that only entries standing for sections
        // are listed.
        if (name_is(n, kReuseName) || name_is(n, kChainName) || name_is(n, kFeatRefName))
            continue;
        auto *slot = static_cast<Slot *>(xar_alloc_or_append(&names, 1, sizeof(Slot), 8, n));
        if (!slot) {
            // An append that fails drops the names gathered so far; the outputs keep the zero and
            // null set at the start.
            xar_free(&names);
            return 65;
        }
    }
    *count_out = xar_count(&names);
    // An empty list is passed out as null. Otherwise the array now belongs to the caller, who has
    // to free it as an xar.
    if (*count_out == 0)
        xar_free(&names);
    *names_out = names;
    return 0;
}

int viz_read_toc_has_entries(VIZ_FILE *f)
{
    return viz_is_valid(f) && viz_read_toc(f) == 0 && f->toc && xar_count(&toc_of(f)->entries) > 0;
}

int viz_go_past_toc(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || viz_read_toc(f) != 0 || !f->toc)
        return 100;
    const VIZ_TOC_BLOCK &b = toc_of(f)->blocks[0];
    // The block ends after its header and all its lines, the chaining line included. With a header
    // of 81 and 32 lines of 81 bytes that is start + 2673. Chained blocks lie elsewhere and play
    // no part.
    return viz_seek(f, b.start + b.header_length + int64_t(b.lines) * b.line_length) ? 0 : 100;
}

int viz_has_toc_block(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    // A block whose line count is known has been parsed or written already, so the file need not
    // be probed.
    if (f->toc && toc_of(f)->blocks[0].lines > 0)
        return 1;
    const int64_t back = tell(f);
    const int64_t start = viz_toc_base_offset(f);
    char line[kBannerLineMax + 2];
    ScanSize scan(f, kLocateSize);
    if (viz_seek(f, start)) {
        // The records begin with the banner line; the block header follows it.
        if (viz_read_line(f, line, kBannerLineMax) && is_banner(line) && !viz_read_line(f, line, kBannerLineMax))
            line[0] = 0;
        if (std::strncmp(line, "@Toc ", 5) == 0 || std::strncmp(line, "#VIZ_TOC", 8) == 0)
            return 1;
    }
    viz_seek(f, back);
    return 0;
}

// Records where a block lies and how its bytes divide, from its two ends. A start of -1 keeps the
// start already recorded. Calls with fewer than two lines or an empty range are ignored, leaving
// the block as it was.
void set_toc_consts(VIZ_FILE *f, int i, int64_t start, int64_t end, int lines)
{
    if (!viz_is_valid(f) || !f->toc || lines <= 1)
        return;
    VIZ_TOC *t = toc_of(f);
    if (i < 0 || i >= xar_count(&t->blocks))
        return;
    VIZ_TOC_BLOCK &b = t->blocks[i];
    if (start == -1) {
        if (b.start <= 0)
            return;
        start = b.start;
    }
    if (start >= end)
        return;
    b.lines = lines;
    const int64_t size = end - start;
    if (f->version > VIZ_TOC_FORMAT0_LAST_VERSION) {
        b.prefix[0] = 0;
        b.prefix_length = 0;
        b.header_length = VIZ_TOC_LINE;
        b.line_length = VIZ_TOC_LINE;
        // Header and entry lines are equally long in these formats, so 32 lines make 33 * 81 =
        // 2673 bytes. A different size is only reported; the constants are stored all the same.
        if (size != int64_t(VIZ_TOC_LINE) * lines + VIZ_TOC_LINE)
            dbg_order_debug("set_toc_consts", "%d != %d + %d * %d", int(size), int(VIZ_TOC_LINE), lines,
                            int(VIZ_TOC_LINE));
    } else {
        // Splits an old block's size into 128 equal lines and a heading. With 10910 bytes the
        // lines are 10910 / 128 = 85 long and the heading has the remaining 30. This holds as long
        // as the heading is shorter than 128 bytes.
        b.header_length = int32_t(size % 128);
        b.line_length = int32_t(size / 128);
    }
    b.start = start;
    if (i == 0)
        t->first_entry_offset = start + b.header_length;
}

// Formats one line, an entry or with a null e an empty one, and on request writes it at the
// current position. Returns the length including any block prefix, or -1. out needs room for the
// prefix, 81 characters and a terminator.
int viz_format_toc_line(VIZ_FILE *f, char *out, int block_index, const VIZ_TOC_ENTRY *e, int write)
{
    if (!viz_is_valid(f) || !out)
        return -1;
    const VIZ_TOC *t = toc_of(f);
    const int format = t ? t->format : viz_toc_format_for_version(f->version);
    int n = 0;
    // Only the older formats can have a prefix, and it belongs to the block, not to the entry, so
    // the right index must be passed when the line goes to disk. With -1 the bare text is
    // produced.
    if (format < 2 && t && block_index >= 0 && block_index < xar_count(&t->blocks)) {
        std::memcpy(out, t->blocks[block_index].prefix, size_t(t->blocks[block_index].prefix_length));
        n = t->blocks[block_index].prefix_length;
    }
    const int text_start = n;
    if (e) {
        // The name and nine fields of at most 11 characters always fit.
        char text[VIZ_TOC_NAME_SIZE * 4 + 9 * 12];
        if (!name_to_utf8(e->name, text, VIZ_TOC_NAME_SIZE * 4))
            return -1;
        char *p = text + std::strlen(text);
        put_number(p, e->offset, 16);
        put_number(p, e->length, 16);
        if (format == 2) {
            put_number(p, e->data_length, 16);
            put_number(p, e->version, 10);
            put_number(p, e->flags, 16);
        } else {
            put_number(p, e->count, 10);
            put_number(p, e->version, 10);
            // Written as signed, so flags with the top bit set appear negative; next_number turns
            // them back into the same 32 bits.
            put_number(p, int(e->flags), 10);
        }
        put_number(p, e->ratio, 10);
        put_number(p, e->sum1, 16, 4);
        put_number(p, e->sum2, 16, 4);
        *p = 0;
        const int k = int(p - text);
        // A longer line would run into the next one.
        if (k < 0 || k > VIZ_TOC_LINE - 1) {
            dbg_order_debug("viz_format_toc_line", "toc entry too long: %s", text);
            return -1;
        }
        std::memcpy(out + n, text, size_t(k));
        n += k;
    }
    // The fill is counted from behind the prefix, so the table text is 80 characters in every
    // block while the whole line may be longer.
    n = text_start + pad_line(out + text_start, n - text_start);
    if (write && !write_text(f, out, n))
        return -1;
    return n;
}

// Checks the entry completely before anything is changed, then stores it in memory only. An index
// of -1 appends, any other value replaces an existing entry. The disk copy follows with
// viz_write_toc_to_disk.
int viz_write_toc_entry(VIZ_FILE *f, const VIZ_TOC_ENTRY *e, int index)
{
    if (!viz_is_valid(f))
        return 92;
    if (!e) {
        dbg_order_debug("viz_write_toc_entry", "no toc to write with!");
        return 92;
    }
    if (!f->toc) {
        dbg_order_debug("viz_write_toc_entry", "no toc to write to!");
        return 92;
    }
    if (!viz_toc_flags_valid(e->flags)) {
        dbg_order_debug("viz_write_toc_entry", "invalid format %d", int(e->flags));
        return 92;
    }
    // Refuse at once what could never be written out.
    char line[VIZ_TOC_LINE + VIZ_TOC_PREFIX_SIZE + 8];
    // A trial run without prefix or output. An overlong name or line is thus refused here and not
    // in the middle of rewriting the blocks.
    if (viz_format_toc_line(f, line, -1, e, 0) < 0)
        return 92;
    if (toc_of(f)->format == 0 && !old_line_safe(line)) {
        dbg_order_debug("viz_write_toc_entry", "name not possible in an old toc");
        return 92;
    }
    const bool graphics_only = (e->flags & 0x40) && name_is(e->name, kFeatRefName);
    // Entries with bit 0x40 are also appended to the separate graphics file's table, whatever
    // index was given for this one. One named FeatRefData goes there alone, and an error there
    // leaves this table untouched.
    if ((e->flags & 0x40) && f->graphics_file && f->graphics_file->toc) {
        const int r = viz_write_toc_entry(f->graphics_file, e, -1);
        if (r != 0 || graphics_only)
            return r;
    }
    VIZ_TOC *t = toc_of(f);
    const int count = xar_count(&t->entries);
    VIZ_TOC_ENTRY *slot;
    if (index != -1) {
        if (index < 0 || index >= count) {
            dbg_order_debug("viz_write_toc_entry", "can't write to nonexistent entry");
            return 92;
        }
        slot = &t->entries[index];
    } else {
        if (count >= xar_max_count_get(int(sizeof(VIZ_TOC_ENTRY)))) {
            dbg_order_debug("viz_write_toc_entry", "xarray is full");
            viz_set_write_error();
            return 65;
        }
        slot = static_cast<VIZ_TOC_ENTRY *>(xar_extend(&t->entries, 1));
        if (!slot)
            return 65;
    }
    *slot = *e;
    // An appended entry is seen by the look-ups through the count.
    if (index != -1)
        drop_index(t);
    f->flags |= VIZ_FL_TOC_CHANGED;
    f->struct_written = 0;
    return 0;
}

int viz_write_initial_toc(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 92;
    // The header comes first because this call can move the handle: when it has to search for the
    // banner and patches the first line, it ends at the end of the file, and that is where block 0
    // then goes.
    if (!keeps_sections(f)) {
        const int r = viz_hdr_update_toc_offset(f, f->banner_offset <= 0);
        if (r != 0)
            return r;
    }
    const int64_t p = tell(f);
    if (p < 0)
        return 100;
    const int r = viz_init_toc_struct(f);
    if (r != 0)
        return r;
    VIZ_TOC *t = toc_of(f);
    t->blocks[0].start = p;
    // The table in memory is the true one from now on, so viz_read_toc must not try to load the
    // empty block from disk.
    t->loaded = 1;
    if (keeps_sections(f)) {
        t->block_count = 0;
        return 0;
    }
    if (f->version <= VIZ_TOC_FORMAT0_LAST_VERSION) {
        // A count of 0 writes a block of 128 empty lines, which later writes fill in place.
        const int r0 = write_old_block(f, 0, 0, 0);
        if (r0 == 0)
            t->first_entry_offset = t->blocks[0].start + t->blocks[0].header_length;
        return r0;
    }
    const int lines = viz_initial_toc_lines(f);
    int ok;
    {
        ScanSize scan(f, kBannerScanSize);
        // Reserves the whole block now. Sections are written behind it, so it cannot grow later
        // and further entries need a chained block.
        ok = write_block_header(f, t->format, lines) && write_empty_lines(f, lines);
    }
    set_toc_consts(f, 0, p, tell(f), lines);
    f->struct_written = 0;
    viz_flush(f);
    return ok ? 0 : 100;
}

int viz_write_toc_to_disk(VIZ_FILE *f, int no_fill, int grow_to_fit)
{
    if (!viz_is_valid(f))
        return 92;
    if (!f->toc) {
        dbg_order_debug("viz_write_toc_to_disk", "no toc to write!");
        return 100;
    }
    f->struct_written = 0;
    const uint32_t binary = f->flags & VIZ_FL_BINARY;
    // The blocks are text, so binary mode is lifted for the duration and put back on each way out.
    // The two external flags are cleared for good.
    f->flags &= ~(VIZ_FL_BINARY | VIZ_FL_EXTERNAL_FILE | VIZ_FL_EXTERNAL_GRAPHICS);
    VIZ_TOC *t = toc_of(f);
    const int n = xar_count(&t->entries);
    int capacity = 0;
    // Each block offers one entry less than its lines, the last being kept for chaining.
    for (int i = 0; i < t->block_count && i < xar_count(&t->blocks); ++i)
        capacity += t->blocks[i].lines > 0 ? t->blocks[i].lines - 1 : 0;
    // True when one old block less would still do: a capacity of 254 for 100 entries leaves 254 -
    // 127 = 127, which is enough.
    if (t->format == 0 && n > 0 && capacity - kOldEntryLines >= n)
        dbg_order_debug("viz_write_toc_to_disk", "file has too many tocs");
    int in_place = n;
    // What does not fit goes to add_toc_blocks. With one 8-line block and 10 entries, 7 are
    // written in place and entries 7 to 9 move to a new block.
    if (capacity < n) {
        in_place = capacity;
        if (vyr_run_mode_current == 2000)
            dbg_order_debug("viz_write_toc_to_disk", "creating a new toc");
    }
    int r = 0;
    if (!keeps_sections(f)) {
        r = go_to_first_entry_with_update(f);
        if (r != 0) {
            f->flags |= binary;
            return r;
        }
    }
    char line[VIZ_TOC_LINE + VIZ_TOC_PREFIX_SIZE + 8];
    int block = 0, in_block = 0;
    for (int i = 0; i < in_place && r == 0; ++i) {
        // Moves on when a block has only its chaining line left. in_block then becomes 0, which
        // makes the code below seek to the next block's first entry line; within a block the lines
        // simply follow one another.
        while (block < t->block_count && in_block >= t->blocks[block].lines - 1) {
            ++block;
            in_block = 0;
        }
        const VIZ_TOC_BLOCK &b = t->blocks[block];
        if (in_block == 0 && !viz_seek(f, b.start + b.header_length))
            r = 99;
        else if (viz_format_toc_line(f, line, block, &t->entries[i], 1) < 0)
            r = 100;
        ++in_block;
    }
    if (r == 0 && in_place < n) {
        // Continue on the last block's chaining line. A location that keeps
        // the sections has no block on disk yet: the new one goes where the
        // handle stands.
        if (!keeps_sections(f)) {
            // Stands at the final line of the last known block, where add_toc_blocks will put the
            // chaining entry.
            const VIZ_TOC_BLOCK &b = t->blocks[t->block_count - 1];
            if (!viz_seek(f, b.start + b.header_length + int64_t(b.lines - 1) * b.line_length))
                r = 99;
        }
        if (r == 0)
            r = add_toc_blocks(f, in_place, n, grow_to_fit);
    } else if (r == 0 && !no_fill) {
        // With entries the handle already stands behind the last one written; without any, the
        // loop above never sought and it has to be done here.
        if (in_place == 0 && !viz_seek(f, t->blocks[0].start + t->blocks[0].header_length))
            r = 99;
        // Blanks out old entries behind the last one, the chaining line included, or a reader
        // would still find them. With 8 lines and 3 entries, capacity is 7 and 7 - 3 + 1 = 5 lines
        // are cleared.
        for (int i = 0; r == 0 && i < capacity - n + 1; ++i)
            if (viz_format_toc_line(f, line, block, nullptr, 1) < 0)
                r = 100;
    }
    if (viz_flush(f) != 0 && r == 0)
        r = 100;
    f->flags |= binary;
    // On failure the flag stays set, so the table still counts as unsaved.
    if (r == 0)
        f->flags &= ~VIZ_FL_TOC_CHANGED;
    return r;
}

// Appends the entries [first, end) in new blocks at the end of the data and links them to the last
// block. Unless the file keeps its sections, the handle must stand at that block's chaining line
// on entry.
int add_toc_blocks(VIZ_FILE *f, int first, int end, int grow_to_fit)
{
    if (!viz_is_valid(f) || !f->toc || first < 0 || first >= end)
        return 99;
    VIZ_TOC *t = toc_of(f);
    const bool old = t->format == 0;
    const int k = end - first;
    // Old-form blocks have 128 lines, one of them the chaining line.
    const int count = old ? (k + kOldEntryLines - 1) / kOldEntryLines : 1;
    // Three newer entries get 128 lines, leaving room for later ones, or just 4 with grow_to_fit.
    // From 128 entries on, the block always has one line more than there are entries.
    const int lines = old ? kOldLines : (grow_to_fit || k + 1 > kChainedBlockLines) ? k + 1 : kChainedBlockLines;
    if (vyr_run_mode_current == 2000)
        dbg_order_debug("add_toc_blocks", "adding %d entries in %ws %d %s", k, f->wname ? f->wname : u"<NULL>",
                        f->version, f->is_graphics ? "(graphics)" : "");
    if (keeps_sections(f) && count > 1) {
        dbg_order_debug("add_toc_blocks", "not possible");
        return 99;
    }
    char line[VIZ_TOC_LINE + VIZ_TOC_PREFIX_SIZE + 8];
    // The chaining line's length: the new block's size for the newer forms.
    const int64_t block_bytes = old ? 0 : int64_t(VIZ_TOC_LINE) * lines + VIZ_TOC_LINE;
    if (!keeps_sections(f) && !f->is_graphics && viz_reopen_for_update(f) != 0)
        return 127;
    // Old files keep user data behind the end line; it is put back after the new block.
    pfa_file *trailer = nullptr;
    if (keeps_sections(f)) {
        xar_shrink(&t->blocks, 1);
        --t->block_count;
    } else {
        // Remembers the chaining line's place, since finding the end of the data moves the handle
        // away from it.
        const int64_t p = tell(f);
        const int block_of_last = t->block_count - 1;
        if (viz_save_trailing_user_data(f, &trailer) != 0)
            return 100;
        if (trailer ? viz_go_to_end_marker(f) != 0 : !go_to_end_of_data(f)) {
            viz_restore_trailing_user_data(f, &trailer);
            return 100;
        }
        const int64_t start = tell(f);
        uint32_t stored = 0;
        int refused = 0;
        // Checked before anything is written: both the new block's start and its end with the end
        // line must be within reach of a 32-bit offset from the base.
        if (start < 0 || !stored_offset(f, start, stored) || block_bytes > int64_t(UINT32_MAX) ||
            start + block_bytes + kEndLineLength > int64_t(UINT32_MAX) + viz_toc_base_offset(f))
            refused = 65;
        const VIZ_TOC_ENTRY chain = chain_entry(stored, uint32_t(block_bytes));
        if (!refused &&
            (!viz_seek(f, p) || viz_format_toc_line(f, line, block_of_last, &chain, 1) < 0 || !viz_seek(f, start)))
            refused = 100;
        if (refused) {
            // The user data was taken off the end of the file, so it has to be put back even when
            // no block is added.
            viz_restore_trailing_user_data(f, &trailer);
            return refused;
        }
    }
    const int first_new = t->block_count;
    int ok = 1;
    for (int j = 0; ok && j < count; ++j) {
        const int64_t start = tell(f);
        auto *b = static_cast<VIZ_TOC_BLOCK *>(xar_extend(&t->blocks, 1));
        if (!b) {
            ok = 0;
            break;
        }
        b->start = start;
        const int index = t->block_count++;
        if (old) {
            const int from = first + j * kOldEntryLines;
            ok = write_old_block(f, index, from, std::min(kOldEntryLines, end - from)) == 0;
            continue;
        }
        ok = write_block_header(f, t->format, lines);
        for (int i = 0; ok && i < lines; ++i)
            ok = viz_format_toc_line(f, line, index,
                                     i < lines - 1 && first + i < end ? &t->entries[first + i] : nullptr, 1) >= 0;
        set_toc_consts(f, index, start, tell(f), lines);
        f->struct_written = 0;
    }
    // Kept because writing the links below moves the handle back into the blocks, while the end
    // line belongs behind the last one.
    const int64_t block_end = tell(f);
    // Each new block but the last names the one after it.
    for (int i = first_new; ok && i + 1 < t->block_count; ++i) {
        const VIZ_TOC_BLOCK &b = t->blocks[i];
        uint32_t stored = 0;
        ok = stored_offset(f, t->blocks[i + 1].start, stored) &&
             viz_seek(f, b.start + b.header_length + int64_t(b.lines - 1) * b.line_length);
        const VIZ_TOC_ENTRY chain = chain_entry(stored, 0);
        ok = ok && viz_format_toc_line(f, line, i, &chain, 1) >= 0;
    }
    if (ok && !viz_seek(f, block_end))
        ok = 0;
    if (ok && !keeps_sections(f))
        ok = write_text(f, kEndLine, kEndLineLength);
    // The flush comes before the saved user data is put back, and that step runs even after a
    // failure so the data is not lost with it.
    if (viz_flush(f) != 0)
        ok = 0;
    if (trailer && viz_restore_trailing_user_data(f, &trailer) != 0)
        ok = 0;
    return ok ? 0 : 100;
}

// Puts the banner's offset as eight hex digits into the file's first line. It works once per file,
// as the header flag ends later calls, and does nothing for versions before the banner. With
// find_banner the banner is searched for and the handle ends at the end of the file; otherwise the
// position is kept.
int viz_hdr_update_toc_offset(VIZ_FILE *f, int find_banner)
{
    if (!viz_is_valid(f))
        return 99;
    if (f->version < VIZ_BANNER_VERSION || (f->flags & VIZ_FL_HEADER_WRITTEN))
        return 0;
    if (keeps_sections(f) && (find_banner || !f->header_line)) {
        dbg_order_debug("viz_hdr_update_toc_offset", "not possible");
        return 100;
    }
    // Pending output has to be in the file before the banner is searched for by reading.
    if (find_banner)
        viz_flush(f);
    const int64_t back = tell(f);
    if (find_banner) {
        if (go_to_viz_banner(f) != 0)
            return 100;
        f->banner_offset = tell(f);
    }
    char text[VIZ_LINE_SIZE + 1];
    if (keeps_sections(f) || f->header_line) {
        std::snprintf(text, sizeof text, "%s", keeps_sections(f) ? f->line : f->header_line);
    } else {
        ScanSize scan(f, kBannerLineMax + 1);
        if (!viz_seek(f, 0) || !viz_read_line(f, text, VIZ_LINE_SIZE - 1)) {
            viz_seek(f, back);
            return 100;
        }
    }
    /* The offset field follows the tenth blank of a form-2 first line and
    ** the seventh of a one-line form-1 header, whose "@" tail comes after it. */
    const size_t magic_end = std::strcspn(text, " \n");
    // The number behind the colon in the first word tells the header form. The search stops at the
    // end of that word, so a colon further along the line is not mistaken for it.
    const char *colon = static_cast<const char *>(std::memchr(text, ':', magic_end));
    const int blanks = colon && std::atoi(colon + 1) == 1 ? 7 : 10;
    char *blank = text;
    // Steps from blank to blank; each search after the first starts one character on, or it would
    // find the same blank again. A line with too few blanks ends with null and is refused below.
    for (int i = 0; i < blanks && blank; ++i)
        blank = std::strchr(i == 0 ? blank : blank + 1, ' ');
    uint32_t stored = 0;
    // At least eight characters must follow the blank, since the digits overwrite what is there
    // and do not insert.
    if (!blank || std::strlen(blank + 1) < 8 || f->banner_offset < 0 || f->banner_offset > int64_t(UINT32_MAX)) {
        viz_seek(f, back);
        return 100;
    }
    stored = uint32_t(f->banner_offset);
    char digits[16];
    // Always eight digits, so the line keeps its length: an offset of 4660 is written as 00001234.
    std::snprintf(digits, sizeof digits, "%08x", stored);
    std::memcpy(blank + 1, digits, 8);
    // Keeps the cached header in step with the disk. The terminator is not copied, as the text has
    // not changed in length.
    if (f->header_line && !keeps_sections(f))
        std::memcpy(f->header_line, text, std::strlen(text));
    if (!keeps_sections(f)) {
        const char *nl = std::strchr(text, '\n');
        // The newline is left out, so only the text of the first line is overwritten and nothing
        // behind it moves.
        const int length = nl ? int(nl - text) : int(std::strlen(text));
        viz_reset_buffer(f);
        if (!viz_seek(f, 0) || !write_text(f, text, length) || viz_flush_buffer(f, 1) != 0 || !viz_seek_end(f))
            return 100;
        if (back >= 0 && !find_banner)
            viz_seek(f, back);
    }
    f->flags |= VIZ_FL_HEADER_WRITTEN;
    return 0;
}

} // extern "C"

namespace {

// One line of length bytes whose only newline (and no NUL) ends it.
bool whole_line(const char *line, int length)
{
    // length must be at least 1, which the caller checks. An inner newline or NUL means the line
    // length in the header does not fit the data.
    return line[length - 1] == '\n' && !std::memchr(line, '\n', size_t(length - 1)) &&
           !std::memchr(line, 0, size_t(length - 1));
}

// Reads block 0 at the current position and every block chained from it.
int read_R24_toc(VIZ_FILE *f)
{
    VIZ_TOC *t = toc_of(f);
    // The starts of the blocks read so far. Block 0 is in from the outset, so a link back to it is
    // caught too.
    std::vector<int64_t> visited{t->blocks[0].start};
    const int64_t back_from_chain = -1;
    int64_t back = back_from_chain;
    std::vector<char> run;
    for (int depth = 0, index = 0;; ++depth) {
        if (depth > 0) {
            auto *nb = static_cast<VIZ_TOC_BLOCK *>(xar_extend(&t->blocks, 1));
            if (!nb)
                return 65;
            nb->start = tell(f);
            index = xar_count(&t->blocks) - 1;
            if (!go_from_toc_start_to_entry(f, index))
                return 11;
            ++t->block_count;
        }
        // A copy, not a reference: further blocks are added to the array, which may move it.
        const VIZ_TOC_BLOCK b = t->blocks[index];
        // Every line of a block is whole, of the block's length: one that is
        // not runs past the file. Lines are read in runs, a few reads for a
        // long table, and never more of them than the file gives.
        const int length = b.line_length;
        if (length <= 0 || length > kLineMax)
            return 4;
        const int per_run = std::max(1, kTocRunBytes / length);
        // Sized by the smaller of the block's line count and one run, so a huge count in a damaged
        // header does not lead to a huge allocation.
        run.resize(size_t(std::min(b.lines, per_run)) * size_t(length));
        bool last_held = false;
        for (int i = 0; i < b.lines;) {
            const int k = std::min(b.lines - i, per_run);
            const int got = viz_read(f, run.data(), k * length, 0);
            for (int j = 0; j < k; ++j, ++i) {
                const char *line = run.data() + size_t(j) * size_t(length);
                // A line counts only if the read delivered all its bytes. With 200 bytes got and
                // 81-byte lines, the third would need 243 and the table is refused.
                if ((j + 1) * length > got || !whole_line(line, length))
                    return 4;
                last_held = false;
                // An entry line starts with its name, so a leading "#" marks an unused line. The
                // scan goes on, as entries may follow it.
                if (line[0] == '#')
                    continue;
                if (xar_count(&t->entries) >= xar_max_count_get(int(sizeof(VIZ_TOC_ENTRY)))) {
                    dbg_order_debug("string_to_toc", "no room in xarray");
                    return 65;
                }
                VIZ_TOC_ENTRY e;
                if (!parse_entry(line, length, t->format, f->version, e))
                    continue;
                if (!xar_alloc_or_append(&t->entries, 1, sizeof e, 8, &e))
                    return 65;
                // Becomes true only when the very last line of the block holds an entry, whatever
                // its name. That entry is the link to the next block.
                last_held = i == b.lines - 1;
            }
        }
        if (!last_held)
            break;
        if (vyr_run_mode_current == 2000)
            dbg_order_debug("read_R24_toc", depth == 0 ? "file contains 2 tocs" : "file contains more than 2 tocs!");
        if (depth == 0)
            back = tell(f);
        // The link was stored like any other entry; its offset is taken first and then it is
        // removed, so it does not show up as a section.
        const int64_t next = viz_toc_base_offset(f) + static_cast<VIZ_TOC_ENTRY *>(xar_last(&t->entries))->offset;
        xar_shrink(&t->entries, 1);
        // A chain that comes back to a block already read is damage, not a table.
        for (int64_t seen : visited)
            if (seen == next)
                return 11;
        visited.push_back(next);
        if (!viz_seek(f, next))
            return 100;
    }
    // Returns to the place behind block 0, as if no chain had been followed.
    if (back != back_from_chain)
        viz_seek(f, back);
    return 0;
}

// Turns a "Toc" record just read into entries; a filled last line names
// the next block (kept in the read's state for the caller to follow).
int postread_toc(void *record, VIZ_DD_ENTRY *, VIZ_FILE *f, int)
{
    OldTocRead *ctx = g_old_read;
    // The hook acts only for a read started by read_old_toc on this very file; a "Toc" record read
    // in any other way is left alone.
    if (!ctx || ctx->file != f || !record)
        return 0;
    if (!f->toc && viz_init_toc_struct(f) != 0) {
        ctx->error = 65;
        return 0;
    }
    VIZ_TOC *t = toc_of(f);
    t->format = 0;
    // Completes the geometry of the block being read, which is the last in the array since
    // read_old_toc adds blocks one at a time.
    t->blocks[xar_count(&t->blocks) - 1].lines = kOldLines;
    const auto *rec = static_cast<const OldTocLines *>(record);
    bool chained = false;
    for (int i = 0; i < kOldLines; ++i) {
        char16_t wide[kOldLineChars];
        std::memcpy(wide, rec->lines[i], sizeof wide);
        // Forces an end on the fixed-width line, which may be filled to the last place.
        wide[kOldLineChars - 1] = 0;
        char line[kOldLineChars * 4];
        if (!name_to_utf8(wide, line, sizeof line))
            line[0] = 0;
        if (line[0] == '#' || line[0] == 0)
            continue;
        if (xar_count(&t->entries) >= xar_max_count_get(int(sizeof(VIZ_TOC_ENTRY)))) {
            dbg_order_debug("string_to_toc", "no room in xarray");
            ctx->error = 65;
            return 0;
        }
        VIZ_TOC_ENTRY e;
        const bool parsed = parse_entry(line, int(std::strlen(line)), 0, f->version, e);
        if (i == kOldLines - 1) {
            // The chaining line: without a usable entry it leads nowhere.
            chained = true;
            // A filled last line must lead somewhere. Taking it as the end of the table would
            // silently lose the entries behind it, so the read fails. The status travels in ctx,
            // while the hook itself returns 0.
            if (!parsed || e.offset == 0) {
                dbg_order_debug("postread_toc", "toc line corrupted! Can't get next toc offset in %ws, %d",
                                f->wname && f->wname[0] ? f->wname : u"<NULL>", f->version);
                ctx->error = 100;
                return 0;
            }
            if (vyr_run_mode_current == 2000)
                dbg_order_debug("postread_toc", "file contains multiple tocs");
            ctx->next = viz_toc_base_offset(f) + int64_t(e.offset);
            continue;
        }
        if (!parsed)
            continue;
        // Flags of 0 also occur when the line ends before that field, and such entries are kept.
        // Others with an impossible combination are skipped without failing the table.
        if (e.flags != 0 && !viz_toc_flags_valid(e.flags)) {
            dbg_order_debug("postread_toc", "invalid format");
            continue;
        }
        if (!xar_alloc_or_append(&t->entries, 1, sizeof e, 8, &e)) {
            ctx->error = 65;
            return 0;
        }
    }
    if (!chained)
        ctx->next = -1;
    return 0;
}

// Reads the old-form blocks from block 0 on through their chain.
int read_old_toc(VIZ_FILE *f)
{
    VIZ_TOC *t = toc_of(f);
    xar_resize(&t->entries, 0);
    if (xar_count(&t->blocks) > 1)
        xar_resize(&t->blocks, 1);
    t->block_count = 1;
    auto *rec = static_cast<OldTocLines *>(memmgr_getmem_null(f->memmgr, sizeof(OldTocLines)));
    if (!rec)
        return 65;
    CompactForm compact(f);
    OldTocRead ctx{f, -1, 0};
    // Saved and put back at the end, so a read nested in another one does not leave the outer read
    // without its state.
    OldTocRead *outer = g_old_read;
    g_old_read = &ctx;
    // The codec reports problems through the status as well. It is cleared to see only those of
    // this read; on success the old value returns, on failure the new one stays.
    const int32_t status = f->status;
    f->status = 0;
    std::vector<int64_t> visited{t->blocks[0].start};
    int r = 0;
    for (int index = 0;; ++index) {
        if (index > 0) {
            auto *nb = static_cast<VIZ_TOC_BLOCK *>(xar_extend(&t->blocks, 1));
            if (!nb) {
                r = 65;
                break;
            }
            nb->start = ctx.next;
            ++t->block_count;
        }
        const int64_t start = t->blocks[index].start;
        if (!viz_seek(f, start)) {
            r = 100;
            break;
        }
        if (!go_from_toc_start_to_entry(f, index)) {
            r = 11;
            break;
        }
        const int64_t first = tell(f);
        // Must come before the read below: it sets line_length, from which the size handed to the
        // codec is computed. It also moves the handle, which is why first was noted before.
        if (!learn_prefix(f, index)) {
            r = 11;
            break;
        }
        // The codec reads the block and nothing beyond it.
        viz_reset_buffer(f);
        f->buf_pos = first;
        viz_sync_file_position(f);
        // The limit covers the 128 entry lines only; lines of 85 characters give 10880 bytes. It
        // is lifted with -1 right after the read, or later reads would stop short.
        f->bytes_left = int64_t(kOldLines) * t->blocks[index].line_length;
        f->expected_length = -1;
        ctx.next = -1;
        r = viz_readstruct(f, 1, old_toc_table(), rec);
        f->bytes_left = -1;
        // The codec's own result comes first, then what the hook noted, then the file's status, so
        // the earliest cause is the one returned.
        if (r == 0)
            r = ctx.error;
        if (r == 0 && f->status != 0)
            r = f->status;
        if (r != 0 || ctx.next < 0)
            break;
        // A chain that comes back to a block already read is damage, not a table.
        for (int64_t seen : visited)
            if (seen == ctx.next)
                r = 11;
        if (r != 0)
            break;
        visited.push_back(ctx.next);
    }
    g_old_read = outer;
    f->status = r == 0 ? status : f->status;
    f->level = -1;
    rlsmem(rec);
    return r;
}

// The two leading words of an old-form line (level and field), then
// "name offset length count version flags ..."; false when it is no entry.
struct OldLine {
    int prefix; // characters of the two leading words and their blanks
    int name_start, name_end;
    int offset_start, offset_end;
    uint32_t offset;
};

// Notes positions within the line so that the offset can be replaced in place. For "2 5 Part 1a2b
// 300" the name is 4 to 8, the offset text 9 to 13 and its value 0x1a2b.
bool split_old_line(const char *line, int length, OldLine &out)
{
    const char *p = line, *end = line + length;
    int blanks = 0;
    while (p < end && *p != '\n' && blanks < 2)
        if (*p++ == ' ')
            ++blanks;
    if (blanks < 2)
        return false;
    out.prefix = int(p - line);
    out.name_start = out.prefix;
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    out.name_end = int(p - line);
    // A "#" in the name's place is an unused line. A name with no blank behind it has no offset to
    // move and is refused as well.
    if (out.name_end == out.name_start || line[out.name_start] == '#' || p >= end || *p != ' ')
        return false;
    ++p;
    out.offset_start = int(p - line);
    uint32_t v = 0;
    const auto r = std::from_chars(p, end, v, 16);
    if (r.ec != std::errc() || r.ptr == p)
        return false;
    out.offset = v;
    out.offset_end = int(r.ptr - line);
    return true;
}

} // namespace

extern "C" int viz_update_file_offsets(VIZ_FILE *from, VIZ_FILE *to)
{
    if (vyr_run_mode_current == 2000) {
        char a[PFA_NAME_SIZE * 4] = "PFA ERROR", b[PFA_NAME_SIZE * 4] = "PFA ERROR";
        if (viz_is_valid(from) && from->pfa && pfa_get_full_name(from->pfa, a) != 0)
            std::strcpy(a, "PFA ERROR");
        if (viz_is_valid(to) && to->pfa && pfa_get_full_name(to->pfa, b) != 0)
            std::strcpy(b, "PFA ERROR");
        dbg_order_debug("viz_update_file_offsets", "%s to %s", a, b);
    }
    if (!viz_is_valid(from) || !viz_is_valid(to) || !viz_is_open(from) || !viz_is_open(to) || from->open_mode == 0)
        return 100;
    const int m = to->open_mode;
    if (m != VIZ_MODE_OUTPUT && m != VIZ_MODE_OUTPUT_APART && m != VIZ_MODE_APPEND && m != VIZ_MODE_EDIT)
        return 100;
    // Only files from before the banner are changed; for the others the call succeeds without
    // touching anything.
    if (to->version >= VIZ_BANNER_VERSION)
        return 0;
    if (viz_locate_toc(from) != 0 || viz_locate_toc(to) != 0)
        return 100;
    // Sections are taken to lie equally far behind the first entry line in both files. With first
    // entries at 300 and 420 the delta is 120, and an offset of 1a2b becomes 1aa3.
    const int64_t delta = toc_of(to)->first_entry_offset - toc_of(from)->first_entry_offset;
    if (delta == 0)
        return 0;
    // Holds the block starts already visited in the target, to notice a chain that returns.
    std::vector<int64_t> visited{toc_of(to)->blocks[0].start};
    int64_t pos = toc_of(to)->first_entry_offset;
    char line[kLineMax + 2];
    char out[kLineMax + 2];
    int r = 0;
    // Covers at most the 128 lines of one block; following a chain starts the count again. A line
    // that is no entry ends the walk without an error.
    for (int in_block = 0; r == 0 && in_block < kOldLines; ++in_block) {
        if (!viz_seek(to, pos) || !viz_read_line(to, line, kLineMax))
            break;
        const int length = int(std::strlen(line));
        OldLine l;
        if (line[length - 1] != '\n' || !split_old_line(line, length, l))
            break;
        const int64_t moved = int64_t(l.offset) + delta;
        if (moved <= 0 || moved > int64_t(UINT32_MAX)) {
            r = 100;
            break;
        }
        // The line keeps its length: the new offset goes in, the fill follows.
        char hex[16];
        const int h = std::snprintf(hex, sizeof hex, "%x", uint32_t(moved));
        int rest_end = length - 1;
        // Takes off the "#" fill to see how much room there is. A longer offset uses up fill: ff0
        // moved by 120 becomes 1068 and takes one character. Without enough fill the line is
        // refused, as it must not grow.
        while (rest_end > l.offset_end && line[rest_end - 1] == '#')
            --rest_end;
        const int text = l.offset_start + h + (rest_end - l.offset_end);
        if (text > length - 1) {
            r = 100;
            break;
        }
        std::memcpy(out, line, size_t(l.offset_start));
        std::memcpy(out + l.offset_start, hex, size_t(h));
        std::memcpy(out + l.offset_start + h, line + l.offset_end, size_t(rest_end - l.offset_end));
        std::memset(out + text, '#', size_t(length - 1 - text));
        out[length - 1] = '\n';
        viz_begin_write(to);
        if (!viz_seek(to, pos) || viz_write_bytes(to, out, length) != length || viz_flush(to) != 0) {
            r = 100;
            break;
        }
        // Compares the length as well as the bytes, so a longer name that merely starts the same
        // is not taken for a link.
        const bool chain = l.name_end - l.name_start == int(sizeof kChainName - 1) &&
                           std::memcmp(line + l.name_start, kChainName, sizeof kChainName - 1) == 0;
        if (!chain) {
            pos += length;
            continue;
        }
        for (int64_t seen : visited)
            if (seen == moved)
                r = 100;
        visited.push_back(moved);
        // moved is already the link's corrected value, so this goes to the next block in the
        // target file. Index -1 leaves the target's block records alone and only steps over the
        // header.
        if (r != 0 || !viz_seek(to, moved) || !go_from_toc_start_to_entry(to, -1)) {
            r = 100;
            break;
        }
        pos = tell(to);
        // The loop's increment makes this 0, giving the next block its full 128 lines.
        in_block = -1;
    }
    to->level = -1;
    return r;
}

extern "C" int viz_name_to_utf8(const char16_t *name, char *out, size_t room)
{
    // Gives outside callers the same conversion with null checks in front. A result of 0 also
    // covers a name that does not fit, and out is then not to be used.
    return name && out && room > 0 && name_to_utf8(name, out, room) ? 1 : 0;
}

extern "C" int viz_name_is_ascii(const char16_t *name, const char *ascii)
{
    return name && ascii && name_is(name, ascii) ? 1 : 0;
}

extern "C" int viz_same_name(const char16_t *a, const char16_t *b) { return a && b && same_name(a, b) ? 1 : 0; }
