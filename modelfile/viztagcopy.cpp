#include "modelfile/viztagcopy.h"

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizendmark.h"
#include "modelfile/vizformat.h"
#include "modelfile/viztag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kCopyChunk = 131072;
constexpr int64_t kPackThreshold = 51200;
constexpr int kMarkerBytes = 12;
const char kMarker[] = "#END_OF_VIZ\n";
// Sections up to this size are read through the source's buffer.
constexpr int64_t kSmallSection = 65536;
const char kFreeName[] = "EMPTY_SPACE_FOR_REUSE";
const char kNextName[] = "NEXT_TOC_ENTRY";

bool record_open(const VIZ_FILE *f) { return f->pfa && pfa_is_open(f->pfa); }

bool appends(const VIZ_FILE *f)
{
    return f->open_mode != 0 && f->open_mode != VIZ_MODE_INPUT && f->open_mode != VIZ_MODE_REMOTE_INPUT;
}

/* Overwriting in place needs a handle that may seek back. */
bool edits(const VIZ_FILE *f)
{
    return f->open_mode == VIZ_MODE_OUTPUT || f->open_mode == VIZ_MODE_APPEND || f->open_mode == VIZ_MODE_EDIT;
}

/* Whether the file holds the whole byte range, read nothing otherwise. */
bool range_in_file(VIZ_FILE *f, int64_t start, int64_t length)
{
    // A writing handle's last bytes may still wait in the record's stream,
    // unseen by the file's size.
    if (appends(f) && pfa_flush_file(f->pfa) != 0)
        return false;
    int64_t size = 0;
    return pfa_get_file_size(f->pfa, &size) == 0 && start >= 0 && start + length <= size;
}

/* Runs a write and tells whether the handle saw every byte written; an
** earlier failure stays recorded. */
template <class Write> bool written(VIZ_FILE *f, Write write)
{
    const int failed_before = f->write_failed;
    f->write_failed = 0;
    bool ok = write();
    ok = viz_flush_buffer(f, 1) == 0 && ok && f->write_failed == 0;
    if (failed_before)
        f->write_failed = failed_before;
    return ok;
}

int entry_index(VIZ_FILE *f, const char16_t *name)
{
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (viz_get_toc_entries(f, &count, &entries) != 0 || !entries)
        return -1;
    for (int i = 0; i < count; ++i)
        if (viz_same_name(entries[i].name, name))
            return i;
    return -1;
}

/* Whether the target's record stands at the end of its data with the end
** marker behind it still in the handle's buffer, as a copy leaves it: the
** next copy writes there without a seek. */
bool marker_pending(VIZ_FILE *to)
{
    int64_t at = 0, end = 0;
    return (to->flags & VIZ_FL_DIRTY) && !to->compressing && viz_tell(to, &at) && at - to->buf_pos == kMarkerBytes &&
           std::memcmp(to->buffer, kMarker, kMarkerBytes) == 0 && viz_get_end_of_data(to, &end) == 0 &&
           end == to->buf_pos;
}

/* The end marker into the target's buffer at at, written with whatever
** comes next through the handle; a following copy overwrites it unwritten. */
void pend_marker(VIZ_FILE *to, int64_t at)
{
    viz_reset_buffer(to);
    to->flags &= ~uint32_t(VIZ_FL_DIRTY);
    to->buf_pos = at;
    viz_write_bytes(to, kMarker, kMarkerBytes);
}

/* n bytes of the source from from_at onto the target's record, which
** stands at to_at with an empty buffer, and the end marker behind them:
** in the same writes, or left in the target's buffer when pending. Small
** sections come through the source's buffer, which reads many of them at
** once, and gather in the record's stream buffer, which writes many at
** once; large ones are copied by the kernel between the two files, or else
** straight from the source's record. A byte copy needs neither the target
** buffer's copy nor its running sums. False on a short read or a failed
** write; a pending marker then stands at to_at again. */
bool copy_section_bytes(VIZ_FILE *from, int64_t from_at, VIZ_FILE *to, int64_t to_at, int64_t n, bool pending)
{
    const bool direct = n > kSmallSection && !from->compressing;
    const int marker = pending ? 0 : kMarkerBytes;
    pfa_setvbuf(to->pfa, nullptr, _IOFBF, kCopyChunk);
    // Whether the bytes went out without passing through the chunk.
    bool sent = false, ok = true;
    int64_t done = 0;
    if (direct) {
        ok = viz_flush_buffer(from, 1) == 0;
        viz_reset_buffer(from);
        if (ok) {
            const int r = pfa_copy_file_range(from->pfa, from_at, to->pfa, n, &done);
            sent = r != PFA_E_NOT_ALLOWED;
            if (sent)
                ok = r == 0 && done == n && (!marker || pfa_write_file(to->pfa, kMarkerBytes, kMarker) == 0);
            else
                ok = pfa_set_file_position(from->pfa, from_at) == 0;
        }
    } else if ((ok = viz_seek(from, from_at) != 0) && !from->compressing && n > 0 &&
               from->buf_valid - from->buf_index >= n) {
        // Already read: written from the source's buffer.
        sent = true;
        ok = pfa_write_file(to->pfa, int(n), from->buffer + from->buf_index) == 0 &&
             (!marker || pfa_write_file(to->pfa, kMarkerBytes, kMarker) == 0);
        if (ok) {
            done = n;
            from->buf_index += int(n);
            from->cursor = from->buffer + from->buf_index;
        }
    }
    if (!sent) {
        // Every byte is read before it is written: no need to clear the chunk.
        const auto chunk =
            std::make_unique_for_overwrite<char[]>(size_t(std::min<int64_t>(n, kCopyChunk) + kMarkerBytes));
        while (ok && done < n) {
            const int want = int(std::min<int64_t>(n - done, kCopyChunk));
            int got = 0;
            if (direct)
                pfa_read_file(from->pfa, want, &got, chunk.get());
            else
                got = viz_read(from, chunk.get(), want, 0);
            const bool last = done + want == n;
            if (last)
                std::memcpy(chunk.get() + want, kMarker, kMarkerBytes);
            ok = got == want && pfa_write_file(to->pfa, want + (last ? marker : 0), chunk.get()) == 0;
            if (ok)
                done += want;
        }
        if (n == 0 && !pending)
            ok = ok && pfa_write_file(to->pfa, kMarkerBytes, kMarker) == 0;
    }
    if (direct)
        from->buf_pos = from_at + done;
    if (!ok)
        viz_sync_file_position(from);
    viz_reset_buffer(to);
    if (pending) {
        if (!ok) {
            to->buf_pos = to_at;
            viz_sync_file_position(to);
        }
        pend_marker(to, ok ? to_at + n : to_at);
        return ok;
    }
    to->buf_pos = to_at + done + (ok ? kMarkerBytes : 0);
    if (!ok)
        viz_sync_file_position(to);
    return ok;
}

/* The entry's bytes, read through from at from_base plus its offset,
** appended to the target's own data under a rebased entry. */
int copy_in_file(VIZ_FILE *from, int64_t from_base, VIZ_FILE *to, VIZ_TOC_ENTRY entry)
{
    if (!appends(to))
        return 99;
    VIZ_TOC *t = nullptr;
    if (viz_get_toc(to, &t) != 0 || !t)
        return 99;
    const int64_t start = int64_t(entry.offset) + from_base;
    // A small section is read at once and fails short before anything is
    // written: larger ones, which the kernel copies as far as the file
    // goes, and sources still writing need the file's size first.
    if ((entry.length > kSmallSection || appends(from)) && !range_in_file(from, start, entry.length))
        return 100;
    pfa_file *tail = nullptr;
    if (viz_save_trailing_user_data(to, &tail) != 0)
        return 100;
    // The marker behind the copied bytes keeps them inside the data a later
    // append or a reader sees, even before the target is closed; without
    // user data behind it, it waits in the target's buffer for the next
    // copy to write over it.
    const bool pending = !tail && !to->compressing;
    int64_t dest = 0;
    if (pending && marker_pending(to)) {
        dest = to->buf_pos;
    } else if (viz_go_to_end_marker(to) != 0 || !viz_tell(to, &dest)) {
        viz_restore_trailing_user_data(to, &tail);
        return 100;
    }
    const int was_compressing = to->compressing;
    to->compressing = 0;
    const bool ok = copy_section_bytes(from, start, to, dest, entry.length, pending);
    to->compressing = was_compressing;
    int result = 0;
    if (!ok) {
        dbg_order_debug("viz_copy_tagstruct", "problem copying tag");
        result = 100;
    } else {
        entry.offset = uint32_t(dest - viz_toc_base_offset(to));
        result = viz_write_toc_entry(to, &entry, -1);
    }
    const int r = viz_restore_trailing_user_data(to, &tail);
    return result != 0 ? result : r;
}

/* A section kept in the source's graphics file lands in the target's own
** data: its bytes come from the graphics file, and the entry no longer
** points there. Without the graphics file nothing is copied. */
int copy_from_graphics(VIZ_FILE *from, VIZ_FILE *to, VIZ_TOC_ENTRY entry)
{
    entry.flags &= ~uint32_t(VIZ_ENTRY_GRAPHICS);
    // A handle reading the graphics file alone holds those bytes itself.
    if (from->is_graphics)
        return copy_in_file(from, viz_toc_base_offset(from), to, entry);
    VIZ_FILE *g = from->graphics_file;
    if (!viz_is_valid(g) || !record_open(g)) {
        dbg_order_debug("viz_copy_tagstruct", "no graphics file");
        return 100;
    }
    // The model's handle writes graphics sections past the graphics handle's
    // buffer, which may still hold the end marker they replaced; closing
    // writes the tail where the graphics handle stands.
    int64_t back = 0;
    if (viz_flush_buffer(g, 1) != 0 || !viz_tell(g, &back))
        return 100;
    viz_reset_buffer(g);
    const int r = copy_in_file(g, g->banner_offset, to, entry);
    viz_reset_buffer(g);
    g->buf_pos = back;
    viz_sync_file_position(g);
    return r;
}

/* Entries whose bytes lie outside the model file's own data. */
bool outside(const VIZ_TOC_ENTRY &e) { return (e.flags & (VIZ_ENTRY_EXTERNAL | VIZ_ENTRY_GRAPHICS)) != 0; }

/* n bytes from an offset down to a lower one, through the handle. */
bool move_down(VIZ_FILE *f, int64_t from, int64_t to, int64_t n)
{
    std::vector<char> chunk(size_t(std::min<int64_t>(n, kCopyChunk)));
    for (int64_t done = 0; done < n;) {
        const int want = int(std::min<int64_t>(n - done, kCopyChunk));
        if (!viz_seek(f, from + done) || viz_read(f, chunk.data(), want, 0) != want || !viz_seek(f, to + done))
            return false;
        viz_begin_write(f);
        if (!written(f, [&] { return viz_write_bytes(f, chunk.data(), want), true; }))
            return false;
        done += want;
    }
    return true;
}

/* The entry at index becomes free space: '#' lines over its bytes, or its
** section file removed. */
int free_section(VIZ_FILE *f, int index)
{
    VIZ_TOC *t = nullptr;
    if (viz_get_toc(f, &t) != 0 || !t)
        return 99;
    VIZ_TOC_ENTRY e = t->entries[index];
    if (e.flags & VIZ_ENTRY_GRAPHICS) {
        // Its bytes lie in the graphics file: overwriting the model file at
        // that offset would destroy another section.
        dbg_order_debug("viz_delete_tagstruct", "not supported yet");
        return 99;
    }
    if (e.flags & VIZ_ENTRY_EXTERNAL) {
        if (e.offset != 0)
            dbg_order_debug("viz_delete_tagstruct", "only supports one tag per file");
        viz_delete_tag_file(f, e.name);
        xar_remove(&t->entries, index, 1);
        f->flags |= VIZ_FL_TOC_CHANGED;
        return 0;
    }
    const int64_t start = int64_t(e.offset) + viz_toc_base_offset(f);
    // Closing writes the tail where the handle stands: it goes back there.
    int64_t back = 0;
    if (viz_flush_buffer(f, 1) != 0 || !viz_tell(f, &back) || !range_in_file(f, start, e.length) || !viz_seek(f, start))
        return 99;
    const int was_compressing = f->compressing;
    f->compressing = 0;
    viz_begin_write(f);
    char line[83];
    std::memset(line, '#', sizeof line);
    const bool ok = written(f, [&] {
        for (int64_t left = e.length; left > 0;) {
            // 82 bytes make one line rather than a full line and a bare newline.
            const int bytes = left > 82 ? 81 : int(left);
            line[bytes - 1] = '\n';
            viz_write_bytes(f, line, bytes);
            line[bytes - 1] = '#';
            left -= bytes;
        }
        return true;
    });
    f->compressing = was_compressing;
    viz_seek(f, back);
    if (!ok)
        return 100;
    VIZ_TOC_ENTRY freed{};
    for (size_t i = 0; kFreeName[i]; ++i)
        freed.name[i] = char16_t(kFreeName[i]);
    freed.offset = e.offset;
    freed.length = e.length;
    freed.version = VIZ_CURRENT_VERSION;
    freed.flags = 1;
    freed.ratio = -1;
    return viz_write_toc_entry(f, &freed, index);
}

/* The checks a copy starts with: *found the source entry when the copy
** goes on, else null and the result (0 for a reserved target name, which
** copies nothing). */
int copy_source(VIZ_FILE *from, const char16_t *name_from, VIZ_FILE *to, const char16_t *name_to, bool same_names,
                const VIZ_TOC_ENTRY **found)
{
    *found = nullptr;
    if (!viz_is_valid(from) || !viz_is_valid(to) || !name_from || !name_to)
        return 92;
    if (from == to || !record_open(from) || !record_open(to))
        return 99;
    if (viz_is_reserved_tag_name(name_to))
        return 0;
    if (same_names && !viz_same_name(name_from, name_to))
        return 92;
    *found = viz_find_toc_entry(from, name_from);
    return *found ? 0 : 4;
}

} // namespace

extern "C" int viz_is_reserved_tag_name(const char16_t *name)
{
    return name && (viz_name_is_ascii(name, kFreeName) || viz_name_is_ascii(name, kNextName)) ? 1 : 0;
}

extern "C" int viz_copy_tagstruct(VIZ_FILE *from, const char16_t *name_from, VIZ_FILE *to, const char16_t *name_to)
{
    // The copied bytes carry the source's name line.
    const VIZ_TOC_ENTRY *found = nullptr;
    const int checked = copy_source(from, name_from, to, name_to, true, &found);
    if (!found)
        return checked;
    const VIZ_TOC_ENTRY entry = *found;
    if (entry.flags & VIZ_ENTRY_GRAPHICS)
        return copy_from_graphics(from, to, entry);
    if (entry.flags & VIZ_ENTRY_EXTERNAL) {
        if (entry.offset != 0) {
            dbg_order_debug("viz_copy_tagstruct", "only supports one tag per file");
            return 100;
        }
        VIZ_TOC *t = nullptr;
        if (viz_get_toc(to, &t) != 0 || !t)
            return 99;
        const int r = viz_copy_tag_file(from, to, name_from, name_to);
        return r != 0 ? r : viz_write_toc_entry(to, &entry, -1);
    }
    return copy_in_file(from, viz_toc_base_offset(from), to, entry);
}

extern "C" int viz_copy_tag_data(VIZ_FILE *from, const char16_t *name_from, VIZ_FILE *to, const char16_t *name_to)
{
    const VIZ_TOC_ENTRY *found = nullptr;
    const int checked = copy_source(from, name_from, to, name_to, false, &found);
    if (!found)
        return checked;
    const uint32_t flags = found->flags;
    // A section file of a text or compact section starts with its name line,
    // which a reader only skips for it when it does not take the body as raw.
    if ((flags & VIZ_ENTRY_EXTERNAL) && !(flags & (VIZ_ENTRY_RAW | VIZ_ENTRY_GRAPHICS))) {
        dbg_order_debug("viz_copy_tag_data", "couldn't read");
        return 99;
    }
    // The body is read as the bytes it holds, whatever its form; the source's
    // own entry stays as it is.
    VIZ_TOC_ENTRY entry = *found;
    entry.flags = (flags & ~uint32_t(VIZ_ENTRY_BINARY)) | VIZ_ENTRY_RAW;
    VIZ_TOC_ENTRY *reading = &entry;
    int compressed = 0;
    int r = viz_tagstruct_begin_read(from, name_from, &reading, &compressed);
    if (r != 0) {
        dbg_order_debug("viz_copy_tag_data", "couldn't read");
        return r;
    }
    int tag_flags = (flags & VIZ_ENTRY_BINARY) ? VIZ_TAG_BINARY : VIZ_TAG_NO_BINARY_PLAIN;
    if ((flags & 7) == VIZ_ENTRY_KIND_LZW)
        tag_flags |= VIZ_TAG_COMPRESS;
    if (flags & VIZ_ENTRY_RAW)
        tag_flags |= VIZ_TAG_RAW;
    r = viz_start_write_tagstruct(to, name_to, tag_flags);
    if (r != 0) {
        dbg_order_debug("viz_copy_tag_data", "couldn't start write");
        viz_end_tag_read(from, compressed);
        return r;
    }
    // Without a data length (old files) the body runs to the end of what
    // the section gives; with one, fewer bytes are a failure.
    const int64_t want = int32_t(entry.data_length) > 0 ? int64_t(entry.data_length) : -1;
    const int chunk_size = std::clamp(from->buf_capacity, 4096, kCopyChunk);
    std::vector<char> chunk(size_t(want >= 0 ? std::min<int64_t>(want, chunk_size) : chunk_size) + 1);
    const int failed_before = to->write_failed;
    to->write_failed = 0;
    bool ok = true;
    for (int64_t done = 0; want < 0 || done < want;) {
        const int n = want < 0 ? chunk_size : int(std::min<int64_t>(want - done, chunk_size));
        const int got = viz_read(from, chunk.data(), n, 0);
        if (got < 0 || (want >= 0 && got != n)) {
            dbg_order_debug("viz_copy_tag_data", "couldn't read chunk");
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (viz_write_bytes(to, chunk.data(), got) != got || to->write_failed) {
            dbg_order_debug("viz_copy_tag_data", "couldn't write chunk");
            ok = false;
            break;
        }
        done += got;
    }
    viz_end_tag_read(from, compressed);
    r = viz_finish_write_tagstruct(to, name_to, tag_flags);
    if (to->write_failed)
        ok = false;
    to->write_failed |= failed_before;
    if (ok)
        return r;
    // A part of the data is no copy: its entry becomes free space where the
    // target can be rewritten, and the copy fails either way.
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (r == 0 && edits(to) && viz_get_toc_entries(to, &count, &entries) == 0 && count > 0 &&
        viz_same_name(entries[count - 1].name, name_to))
        free_section(to, count - 1);
    return 100;
}

extern "C" int viz_delete_tagstruct(VIZ_FILE *f, const char16_t *name)
{
    if (!viz_is_valid(f) || !name)
        return 92;
    if (!record_open(f) || !edits(f))
        return 99;
    if (f->version <= 0)
        return 100;
    const int index = entry_index(f, name);
    if (index < 0)
        return 4;
    return free_section(f, index);
}

extern "C" int viz_pack_viz_file(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 92;
    if (!record_open(f) || !edits(f))
        return 99;
    const int control = viz_get_tag_control(f, nullptr, 0);
    if (control == 64)
        return 0;
    if (control == 128) {
        dbg_order_debug("viz_pack_viz_file", "Not supported yet");
        return 0;
    }
    VIZ_TOC *t = nullptr;
    int r = viz_get_toc(f, &t);
    if (r != 0)
        return r;
    if (!t || xar_count(&t->blocks) < 1)
        return 99;
    std::vector<VIZ_TOC_ENTRY> sorted(t->entries, t->entries + xar_count(&t->entries));
    std::stable_sort(sorted.begin(), sorted.end(), [](const VIZ_TOC_ENTRY &a, const VIZ_TOC_ENTRY &b) {
        if (outside(a) != outside(b))
            return outside(a);
        return !outside(a) && a.offset < b.offset;
    });
    const int64_t base = viz_toc_base_offset(f);
    int64_t free_bytes = 0, to_move = 0, first_free = -1;
    for (const auto &e : sorted) {
        if (outside(e) || !viz_is_reserved_tag_name(e.name))
            continue;
        free_bytes += e.length;
        if (first_free < 0 && viz_name_is_ascii(e.name, kFreeName))
            first_free = base + e.offset;
    }
    if (first_free < 0)
        return 0;
    for (const auto &e : sorted)
        if (!outside(e) && !viz_is_reserved_tag_name(e.name) && base + int64_t(e.offset) > first_free)
            to_move += e.length;
    if (!(free_bytes > kPackThreshold || to_move < kPackThreshold))
        return 0;
    if (viz_reopen_for_update(f) != 0)
        return 100;

    pfa_file *tail = nullptr;
    if (viz_save_trailing_user_data(f, &tail) != 0)
        return 100;
    int64_t d = first_free;
    if (t->block_count > 1 && xar_count(&t->blocks) > 1 && t->blocks[1].start < d)
        d = t->blocks[1].start;
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [](const VIZ_TOC_ENTRY &e) { return viz_is_reserved_tag_name(e.name) != 0; }),
                 sorted.end());
    const int was_compressing = f->compressing;
    f->compressing = 0;
    bool ok = true, any_in_file = false;
    for (auto &e : sorted) {
        if (outside(e))
            continue;
        any_in_file = true;
        const int64_t start = base + e.offset;
        if (d < start) {
            if (!move_down(f, start, d, e.length)) {
                ok = false;
                break;
            }
            e.offset = uint32_t(d - base);
            d += e.length;
        } else {
            d = std::max<int64_t>(d, start + e.length);
        }
    }
    const VIZ_TOC_BLOCK &b0 = t->blocks[0];
    const int64_t end = any_in_file ? d : b0.start + b0.header_length + int64_t(b0.lines) * b0.line_length;

    // What moved is in the TOC from here on, even when a later move failed.
    xar_resize(&t->entries, int(sorted.size()));
    if (!sorted.empty())
        std::memcpy(t->entries, sorted.data(), sorted.size() * sizeof(VIZ_TOC_ENTRY));
    xar_resize(&t->blocks, 1);
    t->block_count = 1;
    f->flags |= VIZ_FL_TOC_CHANGED;

    int64_t cut = end + kMarkerBytes;
    if (ok) {
        ok = viz_seek(f, end) != 0;
        if (ok) {
            viz_begin_write(f);
            ok = written(f, [&] { return viz_write_end_marker(f, 1) == 0; }) && pfa_truncate_file(f->pfa, &cut) == 0;
            viz_reset_buffer(f);
        }
    }
    f->compressing = was_compressing;
    if (viz_restore_trailing_user_data(f, &tail) != 0)
        ok = false;
    r = viz_write_toc_to_disk(f, 0, 0);
    // Closing writes the tail where the handle stands, over the marker.
    viz_seek_end(f);
    return ok ? r : 100;
}
