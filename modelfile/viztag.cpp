/*
 * Reads and writes the named sections of a model file, each found through an entry of the file's
 * table of contents. A section's bytes lie in the model file itself, in the attached graphics file
 * or in a file of their own beside the model. For the last two the handle's pfa is swapped for the
 * other file's and put back when the section ends. A read goes from viz_tagstruct_begin_read
 * through the structure codec or plain byte reads to viz_end_tag_read; a write goes from
 * viz_start_write_tagstruct through the body to viz_finish_write_tagstruct, which records the
 * entry. Whole-structure calls and the portioned raw calls both run over these pairs, and what
 * must outlast one call is kept in the handle's TagState.
 */
#include "modelfile/viztag.h"

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfaversion.h"
#include "fileaccess/vyrcompress.h"
#include "modelfile/vizattach.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizendmark.h"
#include "modelfile/vizformat.h"
#include "modelfile/vizheader.h"
#include "modelfile/vizhints.h"
#include "modelfile/vizhook.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztagcopy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace {

// Caps the buffer a section may ask for at 4 * 1024 * 1024 bytes. The lengths come from the table
// in the file, so a large entry is read in several refills instead of one huge allocation.
constexpr int64_t kMaxSectionBuffer = 4194304;
constexpr int kNameLineMax = 260;
constexpr int kRunModeTrace = 2000;
// An entry whose flags are 0 does not say whether its body is compressed; a body that starts with
// these two bytes is taken as compressed.
constexpr uint8_t kCompressMagic[2] = {0x1F, 0x9D};
constexpr int kCorruptMessage = 14962741;
constexpr int kTruncatedMessage = 14962714;

// The tag flag that carries a tag-control answer into the write.
int tag_flags_for_control(int control)
{
    // Any other answer adds no flag, which leaves the section in the model file unless the
    // caller's own flags say otherwise.
    return control == VIZ_TAG_CONTROL_EXTERNAL   ? VIZ_TAG_EXTERNAL
           : control == VIZ_TAG_CONTROL_GRAPHICS ? VIZ_TAG_GRAPHICS
                                                 : 0;
}

// While this is nonzero a checksum mismatch fails the raw read of a whole section; otherwise the
// mismatch is only logged. It holds for the whole process, hence the atomic.
std::atomic<int> g_strict_sums{0};

using power_fn = void (*)(void);
using corrupt_fn = int (*)(int answer);

// What the handle keeps of the section in progress; owned by the handle
// (released with it) and made on first use.
struct TagState {
    // The section name given when a portion sequence starts, kept until portion 0 ends it. Later
    // calls are compared with it, and a different name is logged.
    char16_t name[VIZ_TOC_NAME_SIZE];
    int32_t named;
    // Set at the first corruption question and left set, so that one handle asks at most once.
    int32_t corrupt_asked;
    int64_t saved_position; // the main file's buffer position while an external one is in use
    int64_t section_start;  // where the section being written begins
    int64_t body_start;     // where the body of the section being read begins
    pfa_file *saved_tail;   // trailing user data of an old file while a section is appended
};

// The memory comes from the handle's memory manager and is zeroed here, which matters because
// named and corrupt_asked are tested before anything sets them. The handle must have passed
// viz_is_valid first.
TagState *state_of(VIZ_FILE *f)
{
    if (!f->portion) {
        auto *s = static_cast<TagState *>(memmgr_getmem(f->memmgr, sizeof(TagState)));
        std::memset(s, 0, sizeof *s);
        f->portion = s;
    }
    return static_cast<TagState *>(f->portion);
}

VIZ_TOC *toc_of(VIZ_FILE *f) { return static_cast<VIZ_TOC *>(f->toc); }

bool name_is(const char16_t *name, const char *ascii) { return viz_name_is_ascii(name, ascii) != 0; }

bool same_name(const char16_t *a, const char16_t *b) { return viz_same_name(a, b) != 0; }

// Counts UTF-16 units up to the terminator, not bytes or characters; callers multiply by
// sizeof(char16_t) when they copy.
size_t name_length(const char16_t *name)
{
    size_t n = 0;
    while (name[n])
        ++n;
    return n;
}

// Gives an empty string when the conversion fails, for instance when the result does not fit the
// local buffer.
std::string utf8(const char16_t *name)
{
    char out[4 * kNameLineMax + 4];
    if (!viz_name_to_utf8(name, out, sizeof out))
        return {};
    return out;
}

// Damage to this one section puts the corruption question to the host; for other names the same
// findings are just logged.
bool is_feat_ref(const char16_t *name) { return name_is(name, "FeatRefData"); }

// The low two bits tell which part of a sequence a call is; the reading or writing direction lies
// in other bits.
int portion_part(int portion) { return portion & 3; }

void note_corrupt_message(int number) { msg_display_by_id(number); }

// An empty buffer whose next refill reads from pos.
void restart_at(VIZ_FILE *f, int64_t pos)
{
    viz_reset_buffer(f);
    f->buf_pos = pos;
    viz_sync_file_position(f);
}

// The two checksum sums of n stored bytes from the file's current position;
// the position is put back.
bool stored_sums(pfa_file *rec, int64_t from, int64_t n, uint16_t &s1_out, uint16_t &s2_out)
{
    int64_t back = 0;
    if (pfa_get_file_position(rec, &back) != 0 || pfa_set_file_position(rec, from) != 0)
        return false;
    // s1 is the sum of the bytes and s2 the sum of the running s1 values, both kept to 16 bits.
    // Bytes 1, 2, 3 give s1 = 6 and s2 = 1 + 3 + 6 = 10; in the order 3, 2, 1 s1 is still 6 but s2
    // is 3 + 5 + 6 = 14, so swapped bytes show up too.
    uint32_t s1 = 0, s2 = 0;
    char chunk[8192];
    bool ok = true;
    while (n > 0) {
        int got = 0;
        const int want = int(std::min<int64_t>(n, sizeof chunk));
        const int st = pfa_read_file(rec, want, &got, chunk);
        // PFA_E_QUIT is accepted as long as bytes came with it, as on a last short read. No bytes
        // while some are still wanted means the file ends too early, and the sums are reported as
        // not usable.
        if ((st != 0 && st != PFA_E_QUIT) || got <= 0) {
            ok = false;
            break;
        }
        for (int i = 0; i < got; ++i) {
            s1 = (s1 + static_cast<uint8_t>(chunk[i])) & 0xFFFF;
            s2 = (s2 + s1) & 0xFFFF;
        }
        n -= got;
    }
    // Put back after a failure as well, since the caller goes on reading the body from here.
    pfa_set_file_position(rec, back);
    s1_out = uint16_t(s1);
    s2_out = uint16_t(s2);
    return ok;
}

// Takes a structure's own line (level 0) so that the codec starts at its
// first field; field-name lines before the first one are registered. The
// record's value ("->", "NULL" or empty) goes to value_out (16 bytes).
// False when the body holds no further structure.
bool take_record_line(VIZ_FILE *f, bool first, char *value_out)
{
    if (first) {
        // The positioning read the body's first line without looking at it.
        while (f->line[0] == '@') {
            viz_process_field_name(f);
            int eof = 0, got = 0;
            if (viz_bgets(f, &eof, &got) != 1 && got == 0)
                return false;
        }
        // The line must start with the number 0 followed by a blank. A line without digits, with
        // another level, or with anything else straight after the number is not a structure's own
        // line.
        char *end = nullptr;
        const long level = std::strtol(f->line, &end, 10);
        if (end == f->line || level != 0 || *end != ' ')
            return false;
        f->level = 0;
    } else if (f->level != 0) {
        // After an earlier structure f->level must be back at 0 for another one to follow; any
        // other level ends the body.
        return false;
    }
    char text[VIZ_LINE_SIZE];
    if (!viz_get_level_line(f, text, 0))
        return false;
    // After the level: the field (name or number), a blank and the value.
    const char *blank = std::strchr(text, ' ');
    // For a text such as "name ->" this stores "->"; without a blank the value is empty. Longer
    // values are cut to 15 characters, which is enough to tell "NULL" apart.
    std::snprintf(value_out, 16, "%s", blank ? blank + 1 : "");
    return true;
}

// Reads count structures of the section now positioned.
int read_structures(VIZ_FILE *f, VIZ_DD_ENTRY *table, void *out, int count, bool binary)
{
    // For a pointer entry out is the address of a pointer. A stored "NULL" is then answered here
    // by clearing it, and the codec is not called.
    const bool pointer = table && (table->flags & VIZ_POINTER);
    // The binary form has no level lines to take off, so it goes straight to the codec in one call
    // and count is not looked at.
    if (binary)
        return viz_readstruct(f, 1, table, out);
    for (int i = 0; i < count; ++i) {
        char value[16];
        if (!take_record_line(f, i == 0, value)) {
            if (i > 0)
                return 0; // fewer structures than counted: those there are read
            dbg_order_debug("viz_read_tagstruct", "no structure line");
            // The codec's own status is passed on when there is one, so that 99 stands for a body
            // without any structure line.
            return f->status != 0 ? f->status : 99;
        }
        if (pointer && std::strcmp(value, "NULL") == 0) {
            *static_cast<void **>(out) = nullptr;
        } else {
            const int r = viz_readstruct(f, 1, table, out);
            if (r != 0)
                return r;
        }
        // A second structure into the same pointer would orphan the first.
        if (pointer && i + 1 < count) {
            dbg_order_debug("viz_read_tagstruct", "%d structures for one record", count);
            return 0;
        }
    }
    return 0;
}

} // namespace

extern "C" {

/* ---- options ---- */

viz_tag_options viz_tag_options_for(VIZ_FILE *f, int tag_flags)
{
    // Both viz_start_write_tagstruct and viz_finish_write_tagstruct work the options out here, the
    // second time to fill the entry's flags. The process switches and the caller's flags therefore
    // have to stay the same from start to finish, or the entry would describe the body wrongly.
    viz_tag_options o{};
    o.raw = (tag_flags & VIZ_TAG_RAW) != 0;
    o.graphics = (tag_flags & VIZ_TAG_GRAPHICS) != 0;
    o.external = (tag_flags & VIZ_TAG_EXTERNAL) != 0;
    const bool switches = viz_compress_tags() || viz_binary_tags();
    const bool callback = f && f->notify_fn;
    // The first rule that fits decides. A request to compress counts only while one of the two
    // switches is on; with both off it falls through, and the refusal flag or the global compress
    // mode settles it.
    if ((tag_flags & VIZ_TAG_COMPRESS) && switches)
        o.compress = 1;
    else if (tag_flags & VIZ_TAG_NO_COMPRESS)
        o.compress = 0;
    else if (callback && switches)
        o.compress = 1;
    else
        o.compress = vyr_compress_mode() == 1;
    o.zlib = 0; // the zlib stream is not written by this layer
    // Raw sections and handles with a notify callback get no binary form, whatever the flags ask.
    // Compression must be settled before this, because VIZ_TAG_NO_BINARY_PLAIN rules out binary
    // only for uncompressed sections.
    if (o.raw || callback || ((tag_flags & VIZ_TAG_NO_BINARY_PLAIN) && !o.compress))
        o.binary = 0;
    else if (tag_flags & VIZ_TAG_BINARY)
        o.binary = 1;
    else
        o.binary = viz_binary_tags() ? 1 : 0;
    return o;
}

// Puts the options into the form the table stores. Graphics wins over external when both are set,
// so an entry written here carries at most one of the two places.
uint32_t viz_entry_flags(const viz_tag_options *o)
{
    uint32_t flags = !o->compress ? VIZ_ENTRY_KIND_PLAIN : o->zlib ? VIZ_ENTRY_KIND_ZLIB : VIZ_ENTRY_KIND_LZW;
    if (o->binary)
        flags |= VIZ_ENTRY_BINARY;
    if (o->raw)
        flags |= VIZ_ENTRY_RAW;
    if (o->graphics)
        flags |= VIZ_ENTRY_GRAPHICS;
    else if (o->external)
        flags |= VIZ_ENTRY_EXTERNAL;
    return flags;
}

// Tells where a section belongs: 0 for the model file, otherwise the graphics file or a file of
// its own. The answer comes from the handle when a graphics file is attached and the version is
// new enough, else from the file's location.
int viz_get_tag_control(VIZ_FILE *f, const char16_t *name, int tag_flags)
{
    if (!viz_is_valid(f))
        return 0;
    if (name && f->version > VIZ_GRAPHICS_READ_VERSION && f->graphics_file) {
        // Tested from left to right, so a shorter name stops at its terminator and nothing behind
        // it is read. "ND:x" matches, "ND" does not.
        const bool nd = name[0] == u'N' && name[1] == u'D' && name[2] == u':';
        return ((tag_flags & VIZ_TAG_ASK_GRAPHICS) || nd || name_is(name, "DEPDB_DATA")) ? VIZ_TAG_CONTROL_GRAPHICS : 0;
    }
    // Files of these versions have no graphics file to ask about.
    if (!name && tag_flags == VIZ_TAG_ASK_GRAPHICS && f->version >= 1 && f->version <= VIZ_GRAPHICS_READ_VERSION)
        return 0;
    // While another file is in use f->pfa is that file, so the question goes to the model's record
    // in main_pfa. That way the later portions of one section ask about the same file as the
    // first.
    pfa_file *rec = (f->flags & VIZ_FL_EXTERNAL_FILE) && f->main_pfa ? f->main_pfa : f->pfa;
    if (!rec)
        return 0;
    const int r = pfaloc_viz_tag_control(rec, const_cast<char16_t *>(name), tag_flags);
    // Just 0, 64 and 128 are passed on; another result is logged and treated as no special place.
    if (r != 0 && r != 64 && r != 128) {
        dbg_order_debug("viz_get_tag_control", "invalid result %d", r);
        return 0;
    }
    return r;
}

// Tells whether a section name may become part of a file name. Refused are null, empty and dot-led
// names, control characters, both slashes and two dots in a row: "a.b" passes, "a..b" and ".a" do
// not.
int viz_tag_name_is_safe(const char16_t *name)
{
    if (!name || !name[0] || name[0] == u'.')
        return 0;
    for (const char16_t *p = name; *p; ++p) {
        if (*p < 0x20 || *p == 0x7F || *p == u'/' || *p == u'\\')
            return 0;
        // At the last character p[1] is the terminator, so looking one ahead stays inside the
        // name.
        if (p[0] == u'.' && p[1] == u'.')
            return 0;
    }
    return 1;
}

// Any nonzero value is stored as 1, and the old value is returned so that a caller can put it
// back.
int viz_set_strict_tag_sums(int value) { return g_strict_sums.exchange(value ? 1 : 0); }
int viz_strict_tag_sums(void) { return g_strict_sums.load(); }

/* ---- portion ---- */

int viz_set_cur_portion(VIZ_FILE *f, int portion, const char16_t *name)
{
    // The state lives in the table of contents; without one nothing is recorded and the part bits
    // are handed back.
    if (!viz_is_valid(f) || !f->toc)
        return portion & 3;
    TagState *s = state_of(f);
    // The checks in this function only log. Whatever they find, the new state is stored at the end
    // and the result is 0.
    if (s->named && name && !same_name(s->name, name))
        dbg_order_debug("viz_set_cur_portion", "tag mismatch");
    if (portion == 0) {
        s->named = 0;
        s->name[0] = 0;
    } else if (!s->named && name) {
        const size_t n = std::min<size_t>(name_length(name), VIZ_TAG_NAME_MAX);
        std::memcpy(s->name, name, n * sizeof(char16_t));
        s->name[n] = 0;
        s->named = 1;
    }
    VIZ_TOC *t = toc_of(f);
    const int old = t->portion;
    if (portion == 0 || (portion & (VIZ_PORTION_READING | VIZ_PORTION_WRITING))) {
        if ((portion & VIZ_PORTION_WRITING) && (old & VIZ_PORTION_READING))
            dbg_order_debug("viz_set_cur_portion", "writing while reading");
        else if ((portion & VIZ_PORTION_READING) && (old & VIZ_PORTION_WRITING))
            dbg_order_debug("viz_set_cur_portion", "reading while writing");
        const int old_part = portion_part(old);
        const int part = portion_part(portion);
        // An open sequence may go on only with a middle or an end part. Begin, middle, end and
        // then 0 passes without a message; begin followed by a whole section logs "supposed to be
        // working".
        if (old != 0 && (old_part == VIZ_PORTION_BEGIN || old_part == VIZ_PORTION_MIDDLE)) {
            if (portion == 0)
                dbg_order_debug("viz_set_cur_portion", "reset encountered");
            else if (part != VIZ_PORTION_MIDDLE && part != VIZ_PORTION_END)
                dbg_order_debug("viz_set_cur_portion", "supposed to be working");
        } else if (old != 0) {
            // After a whole section or an end part the next state has to be 0, which is why the
            // callers reset the portion when a section is finished and on their failure paths.
            if (portion != 0)
                dbg_order_debug("viz_set_cur_portion", "supposed to be finishing");
        } else if (part == VIZ_PORTION_MIDDLE || part == VIZ_PORTION_END) {
            dbg_order_debug("viz_set_cur_portion", "can't start in the middle");
        }
    } else {
        dbg_order_debug("viz_set_cur_portion", "invalid state");
    }
    t->portion = portion;
    return 0;
}

/* ---- corrupt files ---- */

int viz_corrupt_file_check(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 1;
    TagState *s = state_of(f);
    // Once the question has been asked, later calls on the same handle answer 0, that is, go on.
    if (s->corrupt_asked)
        return 0;
    s->corrupt_asked = 1;
    note_corrupt_message(kCorruptMessage);
    const corrupt_fn hook = viz_host_hook<corrupt_fn>("corruptfile_main");
    // Stopping is the default unless the process is set to continue on corruption. A host hook
    // receives this default, and its answer replaces it.
    int stop = viz_continue_on_corruption() ? 0 : 1;
    if (hook)
        stop = hook(stop);
    return stop ? 1 : 0;
}

/* ---- external files ---- */

pfa_file *viz_make_tag_file_record(pfa_file *model, const char16_t *name)
{
    // A null name asks for the graphics file. The result belongs to the caller, who must drop it;
    // null means that no acceptable name could be built.
    if (!model || (name && !viz_tag_name_is_safe(name)))
        return nullptr;
    char full[PFA_NAME_SIZE * 4];
    if (pfa_get_full_name(model, full) != 0)
        return nullptr;
    std::string path(full);
    // The version the model file's name may carry is not part of the name.
    const size_t slash = path.rfind('/');
    // Only a last extension made of digits alone is cut off. "/m/part.prt.7" with the name "AB"
    // becomes "/m/part.prt.AB.tag", and with a null name "/m/part.prt.pgl"; "/m/part.prt" keeps
    // its extension. The dot must come after the last slash, so a directory such as "/m.7/" is
    // left alone.
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size() &&
        path.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        path.resize(dot);
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (name) {
        path += '.';
        path += utf8(name);
        path += ".tag";
    } else {
        path += ".pgl";
    }
    // The limit counts UTF-8 bytes of the full path, suffix included, so a name with non-ASCII
    // letters reaches it sooner.
    if (path.size() >= 260)
        return nullptr;
    // The name must not lead out of the model file's directory.
    if (path.compare(0, dir.size(), dir) != 0 || path.find('/', dir.size()) != std::string::npos)
        return nullptr;
    pfaOwner rec;
    if (pfa_alloc_vyr_file(rec.put()) != 0 || !rec || pfa_put_full_name_literal(rec, nullptr, path.c_str(), 0) != 0)
        return nullptr;
    return rec.release();
}

// Points the handle at another file: f->pfa becomes the graphics file or the section's own file
// and main_pfa keeps the model's. A call that succeeds must be followed by
// viz_free_external_tag_file, which undoes the swap.
int viz_create_external_tag_file(VIZ_FILE *f, const char16_t *name, int for_write, int graphics)
{
    if (!viz_is_valid(f))
        return 92;
    if (f->flags & VIZ_FL_EXTERNAL_GRAPHICS) {
        dbg_order_debug("viz_create_external_tag_file", "unexpected secondary");
        f->flags &= ~VIZ_FL_EXTERNAL_GRAPHICS;
    }
    if (f->flags & VIZ_FL_EXTERNAL_FILE) {
        dbg_order_debug("viz_create_external_tag_file", "unexpected external");
        f->flags &= ~VIZ_FL_EXTERNAL_FILE;
    }
    pfa_file *rec = nullptr;
    if (graphics) {
        if (!f->graphics_file || !f->graphics_file->pfa) {
            dbg_order_debug("viz_create_external_tag_file", "no graphics file");
            return 100;
        }
        // Borrowed from the graphics handle, which goes on owning it; VIZ_FL_EXTERNAL_GRAPHICS
        // marks this so that the release does not drop the record.
        rec = f->graphics_file->pfa;
        viz_flush(f);
        f->flags |= VIZ_FL_EXTERNAL_FILE | VIZ_FL_EXTERNAL_GRAPHICS;
    } else {
        if (!name) {
            dbg_order_debug("viz_create_external_tag_file", "invalid input");
            return 92;
        }
        if (!viz_tag_name_is_safe(name))
            return 92;
        pfaOwner made(viz_make_tag_file_record(f->main_pfa ? f->main_pfa : f->pfa, name));
        if (!made)
            return 11;
        // Pending bytes belong to the model file and have to go out before f->pfa changes.
        viz_flush(f);
        f->flags |= VIZ_FL_EXTERNAL_FILE;
        if (pfa_fopen(made, 0, for_write ? "wb+" : "rb") != 0) {
            made.reset();
            // The swap has not happened yet, so taking the flag back is enough to leave the handle
            // on the model file.
            f->flags &= ~VIZ_FL_EXTERNAL_FILE;
            return 9;
        }
        rec = made.release();
    }
    TagState *s = state_of(f);
    int64_t pos = 0;
    // Asked before the swap, because the position to return to is the model file's.
    viz_tell(f, &pos);
    s->saved_position = pos;
    f->main_pfa = f->pfa;
    f->pfa = rec;
    // Bytes buffered from the model file must not be taken for the start of the other file.
    viz_reset_buffer(f);
    f->buf_pos = 0;
    pfa_set_file_position(rec, 0);
    if (graphics && f->graphics_file && !f->graphics_file->toc)
        viz_read_toc(f->graphics_file);
    return 0;
}

// Brings the handle back to the model file at the position saved when the other file was opened.
// With nothing swapped it returns 0, so it may be called without checking first.
int viz_free_external_tag_file(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 92;
    if (!f->main_pfa && !(f->flags & VIZ_FL_EXTERNAL_FILE))
        return 0;
    if (!f->main_pfa) {
        dbg_order_debug("viz_free_external_tag_file", "no pfa");
        f->flags &= ~(VIZ_FL_EXTERNAL_FILE | VIZ_FL_EXTERNAL_GRAPHICS);
        return 0;
    }
    if (!(f->flags & (VIZ_FL_EXTERNAL_FILE | VIZ_FL_EXTERNAL_GRAPHICS)))
        dbg_order_debug("viz_free_external_tag_file", "flag mismatch");
    // Has to run while f->pfa is still the other file, so that its last bytes land there.
    viz_flush(f);
    if (f->flags & VIZ_FL_EXTERNAL_GRAPHICS) {
        f->flags &= ~VIZ_FL_EXTERNAL_GRAPHICS;
    } else {
        // A section file's record was made for this use and is owned here, unlike the graphics
        // file's record.
        pfaOwner::drop(f->pfa);
    }
    f->flags &= ~VIZ_FL_EXTERNAL_FILE;
    f->pfa = f->main_pfa;
    f->main_pfa = nullptr;
    viz_reset_buffer(f);
    f->buf_pos = state_of(f)->saved_position;
    viz_sync_file_position(f);
    return 0;
}

// Moves the graphics file along when a model gets a new name. The model record carries new_name
// afterwards even when the move fails.
int viz_rename_graphics_file(pfa_file *model, const char *old_name, const char *new_name)
{
    if (!model || !old_name || !new_name)
        return 92;
    // The old name is set just long enough to build the old graphics path; the target path is then
    // built from the new name.
    pfa_put_name(model, old_name);
    pfaOwner rec(viz_make_tag_file_record(model, nullptr));
    pfa_put_name(model, new_name);
    if (!rec)
        return 11;
    // The size is not used; the query shows whether a file can be reached under the old name, and
    // -1 says it can not.
    int64_t size = 0;
    if (pfa_get_file_size(rec, &size) != 0)
        return -1;
    // The graphics file's name under the model record's name.
    pfaOwner target(viz_make_tag_file_record(model, nullptr));
    return target ? pfa_move_file(rec, target) : 11;
}

int viz_delete_tag_file(VIZ_FILE *f, const char16_t *name)
{
    if (!viz_is_valid(f) || !viz_tag_name_is_safe(name))
        return 92;
    // While another file is in use f->pfa is not the model, so main_pfa is preferred as the base
    // of the name.
    pfaOwner rec(viz_make_tag_file_record(f->main_pfa ? f->main_pfa : f->pfa, name));
    if (!rec)
        return 11;
    int version = 0;
    pfa_set_version_by_choice(rec, 1, &version); // the newest one
    return pfa_delete_file(rec, 0) == 0 ? 0 : 100;
}

int viz_copy_tag_file(VIZ_FILE *from, VIZ_FILE *to, const char16_t *name_from, const char16_t *name_to)
{
    if (!viz_is_valid(from) || !viz_is_valid(to) || !viz_tag_name_is_safe(name_from) || !viz_tag_name_is_safe(name_to))
        return 92;
    pfaOwner a(viz_make_tag_file_record(from->main_pfa ? from->main_pfa : from->pfa, name_from));
    pfaOwner b(viz_make_tag_file_record(to->main_pfa ? to->main_pfa : to->pfa, name_to));
    if (!a || !b)
        return 11;
    // From the newest version to the name readers open.
    return pfa_copy_file(a, 1, b, 0) == 0 ? 0 : 100;
}

/* ---- reading ---- */

int viz_check_toc_error(VIZ_FILE *f, const char16_t *name, int error, int64_t start, int64_t end)
{
    // Sorts out a failed section read. 1 means that the handle or file can not supply the range, 0
    // that no such cause was found; differing lengths are just logged.
    if (!viz_is_valid(f))
        return 1;
    dbg_order_debug("viz_check_toc_error", "e_error %d for tag %ws", error, name ? name : u"");
    if (!f->pfa) {
        dbg_order_debug("viz_check_toc_error", "file %ws has invalid pfa", f->wname ? f->wname : u"");
        return 1;
    }
    int64_t size = 0;
    if (pfa_get_file_size(f->pfa, &size) != 0)
        return 0;
    // 0 stands for an unknown length and switches off the comparison at the end.
    int64_t expected = 0;
    if (f->toc && viz_get_end_of_data(f, &expected) == 0)
        expected += 12;
    else
        expected = 0;
    // A read up to 1500 in a file of 1200 bytes is reported as truncated, with a message to the
    // user.
    if (size < end) {
        dbg_order_debug("viz_check_toc_error", "file %ws truncated at %lu of %ld, reading %ld to %ld",
                        f->wname ? f->wname : u"", (unsigned long)size, (long)expected, (long)start, (long)end);
        note_corrupt_message(kTruncatedMessage);
        return 1;
    }
    if (expected != 0 && size != expected)
        dbg_order_debug("viz_check_toc_error", "file %ws actual length %lu != expected length %ld",
                        f->wname ? f->wname : u"", (unsigned long)size, (long)expected);
    return 0;
}

int viz_tagstruct_begin_read(VIZ_FILE *f, const char16_t *name, VIZ_TOC_ENTRY **entry_inout, int *compressed_out)
{
    // The hook is looked up at the first call and kept for the life of the process, so one
    // registered later is not seen.
    static const power_fn power = viz_host_hook<power_fn>("gfn_check_for_power_message");
    if (power)
        power();
    if (!viz_is_valid(f) || !f->open_mode)
        return 99;
    if (f->toc && toc_of(f)->bad && is_feat_ref(name) && viz_corrupt_file_check(f))
        return 11;
    // A caller that already has the entry passes it in and saves the search; otherwise the one
    // found is handed back. The result 4 means there is no such section.
    VIZ_TOC_ENTRY *e = entry_inout ? *entry_inout : nullptr;
    if (!e) {
        e = viz_find_toc_entry(f, name);
        if (!e)
            return 4;
        if (entry_inout)
            *entry_inout = e;
    }
    if (!viz_toc_flags_valid(e->flags)) {
        dbg_order_debug("viz_tagstruct_begin_read", "invalid TOC format");
        return 99;
    }
    // A file left over from an earlier section is put away first, since the offsets below would
    // otherwise be applied to it.
    if ((f->flags & VIZ_FL_EXTERNAL_FILE) && !f->is_graphics) {
        dbg_order_debug("viz_tagstruct_begin_read", "unexpected pfa");
        viz_free_external_tag_file(f);
    }
    int compressed = 0;
    if (compressed_out)
        *compressed_out = 0;
    // When the handle is itself the graphics file, a graphics entry lies in its own file and is
    // read like a section in the model.
    const bool graphics = !f->is_graphics && (e->flags & VIZ_ENTRY_GRAPHICS);
    const bool own_file = !graphics && (e->flags & VIZ_ENTRY_EXTERNAL);
    const bool raw = (e->flags & VIZ_ENTRY_RAW) != 0;
    int64_t length = e->length;
    int64_t start = 0;
    bool external = false;
    if (graphics || own_file) {
        if (graphics && viz_get_tag_control(f, nullptr, 256) != 128)
            dbg_order_debug("viz_tagstruct_begin_read", "unexpected external file for tag %ws", e->name);
        // A section file is named after the entry: it is only opened where
        // the location asks for section files, and only for a name that
        // stays a plain file name.
        if (own_file && (viz_get_tag_control(f, e->name, 0) <= 0 || !viz_tag_name_is_safe(e->name))) {
            dbg_order_debug("viz_tagstruct_begin_read", "unexpected external file for tag %ws", e->name);
            return 92;
        }
        if (viz_create_external_tag_file(f, e->name, 0, graphics ? 1 : 0) != 0)
            return 4;
        external = true;
        // A section file holds one section from its first byte, so its entry can have no other
        // offset than 0.
        if (own_file && e->offset != 0) {
            dbg_order_debug("viz_tagstruct_begin_read", "nonzero offset");
            viz_free_external_tag_file(f);
            return 100;
        }
        // Graphics offsets count from the graphics file's banner offset, while those in the model
        // count from viz_toc_base_offset. viz_finish_write_tagstruct subtracts the same bases.
        start = e->offset + (graphics && f->graphics_file ? f->graphics_file->banner_offset : 0);
        // For a raw section file the real size replaces the table's length, so a file changed
        // since the entry was written is read to its actual end.
        if (own_file && (run_mode_is_active(kRunModeTrace) || raw)) {
            int64_t size = 0;
            if (pfa_get_file_size(f->pfa, &size) != 0) {
                dbg_order_debug("viz_tagstruct_begin_read", "can't get filesize");
            } else if (size != length) {
                dbg_order_debug("viz_tagstruct_begin_read", "filesize %l != toc length %l", (long)size, (long)length);
                length = size;
            }
        }
    } else {
        if (!f->pfa || !pfa_is_open(f->pfa))
            return 99;
        start = e->offset + viz_toc_base_offset(f);
    }
    // The entry must lie inside its file before anything is read.
    int64_t file_size = 0;
    // With start 900 and length 200 the section would end at 1100, so a file of 1000 bytes gives
    // 100 here. From this point on a failure also has to put the model file back.
    if (pfa_get_file_size(f->pfa, &file_size) == 0 && start + length > file_size) {
        viz_check_toc_error(f, e->name, 100, start, start + length);
        if (external)
            viz_free_external_tag_file(f);
        return 100;
    }
    if (!viz_seek(f, start)) {
        if (external)
            viz_free_external_tag_file(f);
        return 99;
    }
    if (e->flags == 0) {
        // Such an entry has no name line to check. The two bytes looked at belong to the body, so
        // the restart below goes back to them; without the magic the length is taken as 4 less
        // than the table says.
        uint8_t head[2] = {0, 0};
        if (viz_read(f, head, 2, 1) == 2 && head[0] == kCompressMagic[0] && head[1] == kCompressMagic[1]) {
            compressed = 1;
            viz_reset_buffer(f);
        } else {
            length -= 4;
        }
        restart_at(f, start);
    } else if (!(own_file && raw)) {
        const std::string want = utf8(e->name);
        // The line is '#', the name in UTF-8 and a newline, so the name "ABC" takes 5 bytes.
        const int expect = int(want.size()) + 2;
        viz_set_buffer_size(f, expect);
        char line[kNameLineMax + 2] = {};
        int got = 0;
        if (viz_read_line(f, line, kNameLineMax)) {
            got = int(std::strlen(line));
            // got keeps counting the newline although it is cut from the text, because got is also
            // what separates the body from the start of the section.
            if (got > 0 && line[got - 1] == '\n')
                line[got - 1] = 0;
        }
        if (got != expect || line[0] != '#' || want != line + 1) {
            char shown[kNameLineMax + 2];
            int k = 0;
            // The text comes from the file and may be anything; the log shows it up to the first
            // character that is not printable ASCII.
            for (; line[k] && k < kNameLineMax && static_cast<unsigned char>(line[k]) >= 0x20 &&
                   static_cast<unsigned char>(line[k]) < 0x7F;
                 ++k)
                shown[k] = line[k];
            shown[k] = 0;
            dbg_order_debug("viz_tagstruct_begin_read", "looking for tag %ws, found %s", e->name, shown);
            if (is_feat_ref(e->name) && viz_corrupt_file_check(f)) {
                if (external)
                    viz_free_external_tag_file(f);
                return 11;
            }
        }
        // The low three bits of the flags hold the kind of storage.
        if ((e->flags & 7) != VIZ_ENTRY_KIND_PLAIN)
            compressed = 1;
        // With the name "ABC" a section of 105 bytes leaves a body of 100 that begins 5 bytes
        // further on.
        length -= got;
        start += got;
    }
    // The body is read from its first byte through an empty buffer, so that
    // the section limit counts every byte taken from the file.
    restart_at(f, start);
    // Kept for the callers, who need the body's place for the checksums and for reporting the
    // range that failed.
    state_of(f)->body_start = start;
    // An entry shorter than its name line, or than the 4 bytes taken off above, would give a
    // negative limit; it is read as an empty body.
    if (length < 0)
        length = 0;
    // Bounds the section so that reading does not run on into the next one. viz_end_tag_read sets
    // it back to -1.
    f->bytes_left = length;
    // The stored value is looked at as signed: 0 or a value with the top bit set means that the
    // length is not known, kept as -1.
    f->expected_length = int32_t(e->data_length) > 0 ? int64_t(e->data_length) : -1;
    if (compressed) {
        viz_init_compression_record(f, 0);
        f->compressing = 1;
        // The decoder's output grows the buffer as it needs, up to the data
        // length and one chunk.
        const int64_t want = std::min<int64_t>(std::max<int64_t>(e->data_length, 1), kMaxSectionBuffer);
        viz_set_buffer_size(f, int(want));
    } else {
        int64_t size = std::min<int64_t>(std::max<int64_t>(length, 1), kMaxSectionBuffer);
        if (e->flags & VIZ_ENTRY_BINARY)
            size += VIZ_POP_BYTES;
        viz_set_buffer_size(f, int(size));
        if (e->flags != 17 && int32_t(e->data_length) > 0 && int64_t(e->data_length) != length)
            dbg_order_debug("viz_tagstruct_begin_read", "data %d != struct %d", int(e->data_length), int(length));
    }
    f->level = 1;
    if (raw) {
        f->flags |= VIZ_FL_RAW_SECTION;
    } else if (!(e->flags & VIZ_ENTRY_BINARY)) {
        // A text body has its first line fetched here, and take_record_line relies on finding it
        // in f->line. Raw and binary bodies are left untouched for their readers.
        int eof = 0, got = 0;
        viz_bgets(f, &eof, &got);
    }
    if ((e->flags & 7) == VIZ_ENTRY_KIND_ZLIB)
        f->flags |= VIZ_FL_ZLIB_SECTION;
    if (compressed_out)
        *compressed_out = compressed;
    return 0;
}

// Undoes what viz_tagstruct_begin_read set up, and has to follow each begin that succeeded. The
// compressed argument is the value that begin handed out.
int viz_end_tag_read(VIZ_FILE *f, int compressed)
{
    if (!viz_is_valid(f))
        return 92;
    if ((f->flags & VIZ_FL_EXTERNAL_FILE) && !f->is_graphics)
        viz_free_external_tag_file(f);
    if (compressed) {
        viz_compression *c = f->compression;
        if (!f->compressing || !c)
            dbg_order_debug("viz_finish_compress", "not compressing");
        else if (c->ustate)
            dbg_order_debug("viz_finish_compress", "not finished!");
        viz_free_compression_record(f);
        f->compressing = 0;
    }
    f->flags &= ~(VIZ_FL_RAW_SECTION | VIZ_FL_ZLIB_SECTION);
    reset_viz_buffer_size(f);
    f->bytes_left = -1;
    f->expected_length = -1;
    return 0;
}

// Returns the number of bytes read, or -1. A section is read either whole in one call or by a
// begin part, any number of middle parts and an end part, between which it stays open on the
// handle.
int viz_read_binary_tagstruct_low(VIZ_FILE *f, const char16_t *name, void *buffer, int length, int portion)
{
    if (!viz_is_valid(f) || !name || !name[0] || (!buffer && length > 0) || (portion & VIZ_PORTION_WRITING))
        return -1;
    if (viz_read_toc(f) != 0)
        return -1;
    const int part = portion_part(portion);
    viz_set_cur_portion(f, VIZ_PORTION_READING | part, name);
    TagState *s = state_of(f);
    if (part == VIZ_PORTION_WHOLE || part == VIZ_PORTION_BEGIN) {
        VIZ_TOC_ENTRY *e = nullptr;
        int compressed = 0;
        int r = viz_tagstruct_begin_read(f, name, &e, &compressed);
        // Only entries marked raw may be read as bytes. The section is already open at this point,
        // so it has to be closed before the refusal.
        if (r == 0 && !(e->flags & VIZ_ENTRY_RAW)) {
            dbg_order_debug("viz_read_binary_tagstruct_low", "%ws has no nonugc flag", name);
            viz_end_tag_read(f, compressed);
            r = 92;
        }
        // Two zero sums mean that none were recorded. Portions are not checked, as a single part
        // does not cover the whole body.
        if (r == 0 && part == VIZ_PORTION_WHOLE && (e->sum1 || e->sum2)) {
            // The sums cover the body as stored, from here to its end.
            uint16_t s1 = 0, s2 = 0;
            const int64_t at = s->body_start;
            // For a compressed section these are the compressed bytes, not the decoded ones. If
            // the sums can not be worked out, the read goes on without the check.
            if (stored_sums(f->pfa, at, f->bytes_left, s1, s2) && (s1 != e->sum1 || s2 != e->sum2)) {
                dbg_order_debug("viz_read_binary_tagstruct_low", "checksum mismatch for tag %ws", name);
                if (viz_strict_tag_sums()) {
                    viz_end_tag_read(f, compressed);
                    r = 100;
                }
            }
        }
        if (r != 0) {
            viz_set_cur_portion(f, 0, name);
            return -1;
        }
    }
    int got = 0;
    if (!buffer) {
        // An end part may come without a buffer, just to close the section.
        if (part != VIZ_PORTION_END)
            dbg_order_debug("viz_read_binary_tagstruct_low", "No buffer for %ws", name);
    } else if (length > 0) {
        got = viz_read(f, buffer, length, 0);
    }
    // A whole section that ends before its data length was cut short (a
    // compressed stream cut at a code boundary decodes without complaint).
    if (part == VIZ_PORTION_WHOLE && got >= 0 && f->expected_length > 0 && got < length && got < f->expected_length) {
        // A small buffer alone is no error: with 100 bytes expected, a length of 40 and 40 read
        // pass, while a length of 100 and 70 read give -1.
        dbg_order_debug("viz_read_binary_tagstruct_low", "data %d != struct %d", int(f->expected_length), got);
        got = -1;
    }
    if (part == VIZ_PORTION_WHOLE || part == VIZ_PORTION_END) {
        viz_end_tag_read(f, f->compressing ? 1 : 0);
        viz_set_cur_portion(f, 0, name);
    }
    return got;
}

int64_t viz_binary_tag_length(VIZ_FILE *f, const char16_t *name)
{
    if (!viz_is_valid(f))
        return -1;
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, name);
    if (!e || !(e->flags & VIZ_ENTRY_RAW))
        return -1;
    // The recorded data length is used whenever there is one. A table of format 2 or a compressed
    // entry gives back what it holds, even 0, since the stored length would say nothing about the
    // decoded one.
    if (e->data_length > 0 || !f->toc || toc_of(f)->format == 2 || (e->flags & 7) != VIZ_ENTRY_KIND_PLAIN)
        return int64_t(e->data_length);
    // Older tables carry no data length: a stored section holds its name
    // line and its bytes (a section file only its bytes).
    if ((e->flags & VIZ_ENTRY_EXTERNAL) && !(e->flags & VIZ_ENTRY_GRAPHICS))
        return int64_t(e->length);
    // Takes off the name line that viz_tagstruct_begin_read skips: for "ABC" a stored length of
    // 105 gives 100.
    const int64_t line = int64_t(utf8(e->name).size()) + 2;
    return int64_t(e->length) > line ? int64_t(e->length) - line : 0;
}

// Gives the space taken in storage rather than the data length: the table's length, name line
// included, or the actual size of the section's own file.
int64_t viz_binary_tag_file_length(VIZ_FILE *f, const char16_t *name)
{
    if (!viz_is_valid(f))
        return -1;
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, name);
    if (!e || !(e->flags & VIZ_ENTRY_RAW))
        return -1;
    if (!(e->flags & VIZ_ENTRY_EXTERNAL))
        return e->length;
    pfaOwner rec(viz_make_tag_file_record(f->main_pfa ? f->main_pfa : f->pfa, e->name));
    int64_t size = -1;
    if (!rec || pfa_get_file_size(rec, &size) != 0)
        return -1;
    return size;
}

/* ---- writing ---- */

int viz_start_write_tagstruct(VIZ_FILE *f, const char16_t *name, int tag_flags)
{
    // Leaves the handle standing where the body goes. viz_finish_write_tagstruct must follow with
    // the same name and flags, as the entry is not written until then.
    if (!viz_is_valid(f) || !name || !name[0])
        return 92;
    const viz_tag_options o = viz_tag_options_for(f, tag_flags);
    if (name_length(name) > VIZ_TAG_NAME_MAX) {
        dbg_order_debug("viz_start_write_tagstruct", "TagName is > %d \n", VIZ_TAG_NAME_MAX);
        return 92;
    }
    const bool in_model = !o.external && !o.graphics;
    if (!f->pfa || !pfa_is_open(f->pfa) || (in_model && !f->open_mode))
        return 99;
    f->compressing = 0;
    viz_set_buffer_size(f, kNameLineMax);
    if (f->version <= 0)
        return 100;
    VIZ_TOC *t = nullptr;
    if (viz_get_toc(f, &t) != 0 || !t) {
        reset_viz_buffer_size(f);
        return 99;
    }
    if (!in_model) {
        const int r = viz_create_external_tag_file(f, name, 1, o.graphics);
        if (r != 0)
            return r;
    }
    int64_t start = 0;
    if (o.external && !o.graphics) {
        viz_seek(f, 0);
    } else {
        // A new section goes where the end marker stands, so user data behind the marker is set
        // aside first and put back by the finish, or right here if the marker can not be found.
        if (in_model && viz_save_trailing_user_data(f, &state_of(f)->saved_tail) != 0)
            return 100;
        if (viz_go_to_end_marker(f) != 0) {
            if (!in_model)
                viz_free_external_tag_file(f);
            else
                viz_restore_trailing_user_data(f, &state_of(f)->saved_tail);
            return 100;
        }
        viz_tell(f, &start);
    }
    viz_begin_write(f);
    // A raw section file holds the bare bytes; all other sections get the name line that reading
    // checks.
    if (!(o.raw && o.external && !o.graphics)) {
        const std::string line = utf8(name);
        viz_comment(f, line.c_str());
        // The line must be out before compression is switched on, as it is stored uncompressed and
        // read before the decoder starts.
        viz_flush(f);
    }
    // Cleared after the name line, so that byte_count gives the length of the body alone.
    f->byte_count = 0;
    reset_viz_buffer_size(f);
    if (o.zlib)
        f->flags |= VIZ_FL_ZLIB_SECTION;
    if (o.compress) {
        viz_compression *c = viz_init_compression_record(f, 0);
        c->max_ratio = 2;
        f->compressing = 1;
    }
    if (o.binary)
        f->flags |= VIZ_FL_BINARY;
    if (o.raw)
        f->flags |= VIZ_FL_RAW_SECTION;
    // Likewise cleared here, so that the sums cover the stored body without its name line.
    f->sum1 = f->sum2 = 0;
    // The position before the name line, so the entry's offset and length include that line.
    state_of(f)->section_start = start;
    return 0;
}

// Ends the section opened by viz_start_write_tagstruct: empties the buffers, renews the end
// marker, returns to the model file and adds the table entry. It carries on after a failure so
// that the handle is put back in order, and reports the first error met.
int viz_finish_write_tagstruct(VIZ_FILE *f, const char16_t *name, int tag_flags)
{
    if (!viz_is_valid(f) || !name)
        return 92;
    viz_tag_options o = viz_tag_options_for(f, tag_flags);
    const bool in_model = !o.external && !o.graphics;
    const int64_t start = state_of(f)->section_start;
    f->struct_written = 0;
    int result = viz_flush_buffer(f, 1) != 0 ? 100 : 0;
    // The flags may ask for compression while the handle is not compressing; the entry must then
    // say plain, as the body is.
    if (o.compress && (!f->compression || !f->compressing))
        o.compress = 0;
    int max_ratio = 2;
    if (o.compress) {
        // What the compressor still holds has to be written before its record is freed below.
        if (f->compression->cstate && viz_actually_write(f, 0, 1) != 0 && result == 0)
            result = 100;
        if (f->compression)
            max_ratio = f->compression->max_ratio;
        viz_reset_buffer(f);
    }
    // Sums and byte count are taken before the end marker is written, since the marker is not part
    // of the section.
    const uint16_t sum1 = f->sum1, sum2 = f->sum2;
    const int64_t data_length = f->byte_count;
    f->byte_count = 0;
    viz_free_compression_record(f);
    f->compressing = 0;
    // Also taken before the marker, for the same reason: end - start is the name line and the
    // stored body.
    int64_t end = 0;
    viz_tell(f, &end);
    if (end < start)
        dbg_order_debug("viz_finish_write_tagstruct", "wrote less than nothing?");
    int64_t stored = 0;
    if (in_model || o.graphics) {
        if (!(f->flags & VIZ_FL_TAG_EXTERNAL)) {
            if (viz_write_end_marker(f, 1) != 0 && result == 0)
                result = 100;
        }
        // The inverse of the sum made when reading: with a base of 100 a section starting at 1100
        // is stored with offset 1000. A section file keeps 0.
        stored = start - (o.graphics && f->graphics_file ? f->graphics_file->banner_offset : viz_toc_base_offset(f));
    }
    // The table belongs to the model file, so the handle must be back there before the entry is
    // written.
    if (!in_model)
        viz_free_external_tag_file(f);
    VIZ_TOC_ENTRY e{};
    const size_t n = std::min<size_t>(name_length(name), VIZ_TAG_NAME_MAX);
    std::memcpy(e.name, name, n * sizeof(char16_t));
    const int64_t length = end - start;
    e.offset = uint32_t(stored);
    e.length = uint32_t(length);
    e.data_length = uint32_t(data_length);
    e.count = 1;
    e.version = f->tag_version > 0 ? f->tag_version : VIZ_CURRENT_VERSION;
    e.flags = viz_entry_flags(&o);
    // The ratio is data length over stored length, held between 1 and 99, with -1 for an
    // uncompressed section. 1000 bytes stored in 250 give 4; 100 stored in 150 give 1; 100000
    // stored in 500 give 99, as 500 is below 100000 / 99 = 1010. Without any data the compressor's
    // max_ratio is used.
    if (!o.compress)
        e.ratio = -1;
    else if (data_length <= 0)
        e.ratio = max_ratio;
    else if (data_length < length)
        e.ratio = 1;
    else if (length < data_length / 99)
        e.ratio = 99;
    else
        e.ratio = int32_t(data_length / std::max<int64_t>(length, 1));
    e.sum1 = sum1;
    e.sum2 = sum2;
    f->flags &= ~(VIZ_FL_BINARY | VIZ_FL_RAW_SECTION | VIZ_FL_ZLIB_SECTION);
    state_of(f)->section_start = 0;
    int r = viz_write_toc_entry(f, &e, -1);
    if (result == 0)
        result = r;
    if (in_model) {
        // Done after the table entry, and in failure cases too, so the user data set aside at the
        // start is put back either way.
        r = viz_restore_trailing_user_data(f, &state_of(f)->saved_tail);
        if (result == 0)
            result = r;
    }
    return result;
}

/* ---- whole structures ---- */

int viz_read_tagstruct(VIZ_FILE *f, VIZ_DD_ENTRY *table, const char16_t *name, void *out)
{
    if (!viz_is_valid(f))
        return 99;
    if (!table || !name || !out)
        return 92;
    if (f->paused) {
        dbg_order_debug("viz_read_tagstruct", "file is paused");
        return 100;
    }
    // Copied now because the file may be found closed after the codec has run; it is then opened
    // again in the same mode.
    char mode[sizeof f->mode_str];
    std::memcpy(mode, f->mode_str, sizeof mode);
    viz_set_cur_portion(f, VIZ_PORTION_READING | VIZ_PORTION_WHOLE, name);
    VIZ_TOC_ENTRY *e = nullptr;
    int compressed = 0;
    int r = viz_tagstruct_begin_read(f, name, &e, &compressed);
    if (r != 0) {
        viz_set_cur_portion(f, 0, name);
        return r;
    }
    // Reading uses up bytes_left, so the body's extent is noted first for the error report.
    const int64_t left = f->bytes_left;
    const int64_t start = state_of(f)->body_start;
    const int version = f->version;
    const bool own_file = !f->is_graphics && (e->flags & VIZ_ENTRY_EXTERNAL) && !(e->flags & VIZ_ENTRY_GRAPHICS);
    const bool binary = (e->flags & VIZ_ENTRY_BINARY) != 0;
    const int count = e->count > 0 ? e->count : 1;
    if (e->flags & VIZ_ENTRY_RAW) {
        // A raw body has no structures to decode. The code still runs on to the common end,
        // because the section has been opened.
        dbg_order_debug("viz_read_tagstruct", "%ws has raw data", name);
        r = 92;
    } else {
        // The codec reads by the version the section was written with; the handle's own version is
        // put back after it.
        if (e->version > 0)
            f->version = e->version;
        if (f->thread_state == 0)
            f->thread_state = 1;
        if (binary) {
            // The compact binary reader works on the buffer through its cursor.
            f->flags |= VIZ_FL_BINARY;
            f->cursor = f->buffer + f->buf_index;
            f->refill_mark = f->buffer + std::max(0, f->buf_valid - int(VIZ_LOOKBACK));
        }
        if (own_file)
            f->flags |= VIZ_FL_FOREIGN_POSITIONS;
        r = read_structures(f, table, out, count, binary);
        f->flags &= ~(VIZ_FL_FOREIGN_POSITIONS | VIZ_FL_BINARY);
        // Called for its log and its message to the user; r stays the codec's result.
        if (r != 0)
            viz_check_toc_error(f, name, r, start, start + (left > 0 ? left : 0));
    }
    f->version = version;
    if (f->pfa && !pfa_is_open(f->pfa) && !(f->flags & VIZ_FL_EXTERNAL_FILE))
        pfa_fopen(f->pfa, 0, mode);
    // The flag was cleared after the codec and is set again just for closing the section file.
    if (own_file)
        f->flags |= VIZ_FL_FOREIGN_POSITIONS;
    viz_end_tag_read(f, compressed);
    f->flags &= ~VIZ_FL_FOREIGN_POSITIONS;
    f->level = -1;
    viz_set_cur_portion(f, 0, name);
    return r;
}

// Reads one text structure from a handle that already stands at it, with the first line in
// f->line. No section is opened or closed here, so that remains the caller's task.
int viz_read_text_structures(VIZ_FILE *f, VIZ_DD_ENTRY *table, void *out)
{
    if (!viz_is_valid(f))
        return 99;
    if (!table || !out)
        return 92;
    const int r = read_structures(f, table, out, 1, false);
    f->level = -1;
    return r;
}

int viz_insert_tagstruct(VIZ_FILE *f, const char16_t *name, VIZ_DD_ENTRY *table, void *data, int tag_flags)
{
    if (!viz_is_valid(f) || !name || !table)
        return 92;
    if (f->paused) {
        dbg_order_debug("viz_insert_tagstruct", "file is paused");
        return 100;
    }
    // Listeners see the flags in their value word and may replace them.
    void *value = reinterpret_cast<void *>(intptr_t(tag_flags));
    // A nonzero answer from a listener cancels the insert before anything is written.
    if (viz_ops_notify(f, VIZ_OPS_BEFORE_INSERT, name, &value) != 0)
        return 138;
    tag_flags = int(reinterpret_cast<intptr_t>(value));
    // The codec writes nothing in the memory-map form: no empty section for it.
    if (viz_is_memory_map(f))
        return 26;
    viz_set_cur_portion(f, VIZ_PORTION_WRITING | VIZ_PORTION_WHOLE, name);
    // Asked with the flags as the listeners left them, so a replaced value also decides where the
    // section goes.
    const int control = viz_get_tag_control(f, name, tag_flags);
    tag_flags |= tag_flags_for_control(control);
    int r = viz_start_write_tagstruct(f, name, tag_flags);
    if (r == 0) {
        const int version = f->version;
        // Compared with the value after the body, so that a write failure from before this section
        // is not blamed on it.
        const int failed = f->write_failed;
        int64_t before = 0, after = 0;
        viz_tell(f, &before);
        f->version = f->tag_version > 0 ? f->tag_version : VIZ_CURRENT_VERSION;
        viz_writestruct(f, 0, table, data, nullptr);
        f->version = version;
        viz_tell(f, &after);
        // Every structure writes at least its own line: nothing written means
        // the codec refused the form.
        const bool body_failed = f->write_failed != failed || after == before;
        // Run after a failed body as well, because it closes the section file, clears the section
        // flags and puts the trailing user data back.
        r = viz_finish_write_tagstruct(f, name, tag_flags);
        // A body that did not reach the file is no section, whatever the
        // finish says: its entry becomes free space.
        if (r == 0 && body_failed) {
            viz_delete_tagstruct(f, name);
            r = 100;
        }
    }
    viz_set_cur_portion(f, 0, name);
    return r;
}

int viz_replace_tagstruct(VIZ_FILE *f, const char16_t *name, VIZ_DD_ENTRY *table, void *data)
{
    if (!viz_is_valid(f) || !name || !table)
        return 92;
    if (viz_has_tagstruct(f, name)) {
        const int r = viz_delete_tagstruct(f, name);
        // A result of 4 does not stop the insert; any other failure does, and nothing new is
        // written.
        if (r != 0 && r != 4)
            return r;
    }
    return viz_insert_tagstruct(f, name, table, data, 0);
}

// Writes raw bytes as one whole section or in begin, middle and end parts. The options are worked
// out again at the end, so every part must bring the same name and flags.
int viz_write_binary_tag_low(VIZ_FILE *f, const char16_t *name, const void *data, int length, int portion,
                             int tag_flags)
{
    if (!viz_is_valid(f) || !name || !name[0] || (!data && length > 0) || (portion & VIZ_PORTION_READING))
        return 92;
    // The binary flag belongs to encoded structures; plain bytes carry the raw marking instead.
    if (tag_flags & VIZ_TAG_BINARY) {
        dbg_order_debug("viz_write_binary_tag_low", "Invalid tag_flag");
        tag_flags &= ~VIZ_TAG_BINARY;
    }
    tag_flags |= (tag_flags & VIZ_TAG_COMPRESS) ? 0x28 : 0x2A;
    const int control = viz_get_tag_control(f, name, tag_flags);
    tag_flags |= tag_flags_for_control(control);
    // Checked before the first write, since the name becomes part of a file name when the section
    // gets a file of its own.
    if (tag_flags & VIZ_TAG_EXTERNAL && !(tag_flags & VIZ_TAG_GRAPHICS) && !viz_tag_name_is_safe(name))
        return 92;
    int r = viz_read_toc(f);
    if (r != 0)
        return r;
    const int part = portion_part(portion);
    viz_set_cur_portion(f, VIZ_PORTION_WRITING | part, name);
    if (part == VIZ_PORTION_WHOLE || part == VIZ_PORTION_BEGIN) {
        r = viz_start_write_tagstruct(f, name, tag_flags);
        if (r != 0) {
            viz_set_cur_portion(f, 0, name);
            return r;
        }
    }
    if (length > 0)
        viz_write_bytes(f, data, length);
    else if (part != VIZ_PORTION_END)
        dbg_order_debug("viz_write_binary_tag_low", "No data for %ws", name);
    // The section stays open for the next part; the entry is written only after a whole or an end
    // part.
    if (part == VIZ_PORTION_BEGIN || part == VIZ_PORTION_MIDDLE)
        return 0;
    r = viz_finish_write_tagstruct(f, name, tag_flags);
    viz_set_cur_portion(f, 0, name);
    return r;
}

} // extern "C"
