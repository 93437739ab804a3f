/*
** The end-of-file marker: finding it, writing it again after an append, and
** the user-data block that old files keep behind it.
*/
#include "modelfile/vizendmark.h"

#include <cstring>
#include <utility>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizheader.h"
#include "modelfile/viztoc.h"

namespace {

constexpr char kMarker[] = "#END_OF_VIZ";
constexpr int kMarkerBytes = 12;
constexpr char kUserData[] = "#VIZ_USER_DATA";
constexpr char kUserDataEnd[] = "#END_OF_USER_DATA";
constexpr int kUserDataEndBytes = 18;
constexpr int kCopyChunk = 4096;
constexpr int kEndOfFile = 5; /* a read that reached the end */
constexpr int kLineMax = 259;

bool starts_with(const char *text, const char *head) { return std::strncmp(text, head, std::strlen(head)) == 0; }

// Leaves the handle at its end, so a caller that needs the old position takes it beforehand. The
// result is -1 when the seek fails or viz_tell stores nothing, hence the tests for a negative end.
int64_t file_end(VIZ_FILE *f)
{
    if (!viz_seek_end(f))
        return -1;
    int64_t end = -1;
    viz_tell(f, &end);
    return end;
}

/* The line at offset into line (kLineMax + 1 bytes); false when none. */
bool line_at(VIZ_FILE *f, int64_t offset, char *line)
{
    line[0] = 0;
    return viz_seek(f, offset) && viz_read_line(f, line, kLineMax) != nullptr;
}

} // namespace

// Writes at the current position, so the caller seeks first. The array's 11 characters go out
// without their NUL and the newline makes 12 bytes, the distance the checks below step back from
// the end of the file.
extern "C" int viz_write_end_marker(VIZ_FILE *f, int flush)
{
    if (!viz_is_valid(f))
        return 99;
    viz_write_bytes(f, kMarker, kMarkerBytes - 1);
    viz_write_bytes(f, "\n", 1);
    if (flush)
        viz_flush(f);
    return 0;
}

// The data end where the later of two things ends: the last section or the table-of-contents block
// that starts furthest on. A section at 4096 of 500 bytes with no later block gives 4596; a block
// at 5000 with an 80-byte header and 10 lines of 72 bytes gives 5000 + 80 + 720 = 5800. The handle
// needs a table of contents, otherwise the result is 100.
extern "C" int viz_get_end_of_data(VIZ_FILE *f, int64_t *end_out)
{
    if (!viz_is_valid(f) || !end_out || !f->toc)
        return 100;
    auto *t = static_cast<VIZ_TOC *>(f->toc);
    const bool graphics = (f->flags & VIZ_FL_EXTERNAL_GRAPHICS) != 0;
    const int last_index = viz_toc_last_data_entry(t, f->is_graphics ? -1 : graphics ? 1 : 0);
    const VIZ_TOC_ENTRY *last = last_index >= 0 ? &t->entries[last_index] : nullptr;
    const VIZ_TOC_BLOCK *block = nullptr;
    // Blocks need not be stored in file order, so the highest start is searched for. The index is
    // held below both the recorded count and the array's real length.
    for (int i = 0; t->blocks && i < t->block_count && i < xar_count(&t->blocks); ++i)
        if (!block || t->blocks[i].start > block->start)
            block = &t->blocks[i];
    // From VIZ_BANNER_VERSION on, section offsets count from the banner, while block starts are
    // used as they are. The base has to be added before the two are compared.
    const int64_t base = f->version < VIZ_BANNER_VERSION ? 0 : f->banner_offset;
    const int64_t entry_at = last ? base + last->offset : 0;
    // An offset of 0 counts as no section and a start of 0 as no block; with neither there is no
    // end to report.
    if ((!last || last->offset == 0) && (!block || block->start <= 0))
        return 100;
    if (last && (!block || block->start < entry_at)) {
        *end_out = entry_at + last->length;
        return 0;
    }
    if (t->blocks[0].lines <= 0 && viz_read_toc(f) != 0)
        return 100;
    *end_out = block->start + block->header_length + int64_t(block->lines) * block->line_length;
    return 0;
}

// Finds the marker in one of three ways: from the table of contents for types with sections, from
// the last 12 bytes of the file, or by reading line by line. The first way computes the place and
// does not check that a marker stands there. When the search fails, the old position is put back.
extern "C" int viz_go_to_end_marker(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 100;
    int64_t back = 0;
    viz_tell(f, &back);
    int64_t place = -1;
    char line[kLineMax + 1];
    if (f->toc && viz_type_has_sections(f->viz_type)) {
        if (viz_get_end_of_data(f, &place) != 0) {
            viz_seek(f, back);
            return 100;
        }
    } else {
        const int64_t end = file_end(f);
        if (end < 0) {
            viz_seek(f, back);
            return 100;
        }
        if (end <= kMarkerBytes)
            return 0;
        // The quick case is a marker that is the last line. With user data behind it the last 12
        // bytes are the tail of "#END_OF_USER_DATA", so the test fails and the scan below takes
        // over.
        if (line_at(f, end - kMarkerBytes, line) && starts_with(line, kMarker)) {
            place = end - kMarkerBytes;
        } else {
            /* Without a table of contents nothing says where the data end:
            ** the scan starts at the top instead of failing. */
            int64_t from = 0;
            // Starting behind the data keeps the scan from taking a line inside a section for the
            // marker, and saves reading the sections.
            if ((f->toc && viz_get_end_of_data(f, &from) != 0) || !viz_seek(f, from)) {
                viz_seek(f, back);
                return 100;
            }
            for (;;) {
                int64_t at = 0;
                // The offset is taken before each read, because reading moves past the line and
                // the result must be the marker's first byte.
                viz_tell(f, &at);
                if (!viz_read_line(f, line, kLineMax)) {
                    viz_seek(f, back);
                    return 100;
                }
                if (starts_with(line, kMarker)) {
                    place = at;
                    break;
                }
            }
        }
    }
    viz_reset_buffer(f);
    return viz_seek(f, place) ? 0 : 100;
}

// Looks at the last 12 bytes only, so a marker with user data behind it does not count as present.
// The position is not kept: after writing a marker the handle stands at offset 0, otherwise behind
// the marker line it has read.
extern "C" int viz_ensure_end_marker(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 99;
    char line[kLineMax + 1];
    const int64_t end = file_end(f);
    const bool present = end >= kMarkerBytes && line_at(f, end - kMarkerBytes, line) && starts_with(line, kMarker);
    if (!present) {
        viz_seek_end(f);
        viz_write_end_marker(f, 0);
        viz_seek(f, 0);
    }
    return 0;
}

// A record that is open with a mode set is left open and only positioned again. In the other cases
// it is closed if need be and opened "rb+", which keeps the contents where "wb+" would empty the
// file.
extern "C" int viz_reopen_for_update(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 100;
    // Pending output goes out and the offset is taken before the record may be closed, since a new
    // opening starts without either. Here viz_tell reports failure with 0.
    viz_flush(f);
    int64_t at = 0;
    if (viz_tell(f, &at) == 0)
        return 100;
    if (!(f->pfa && pfa_is_open(f->pfa) && f->open_mode != 0)) {
        if (f->pfa && pfa_is_open(f->pfa))
            pfa_close(f->pfa);
        f->open_mode = VIZ_MODE_EDIT;
        std::strcpy(f->mode_str, "rb+");
        if (!f->pfa || pfa_fopen(f->pfa, 0, "rb+") != 0)
            return 100;
        viz_reset_buffer(f);
    }
    return viz_seek(f, at) ? 0 : 100;
}

// For n = 10000 the loop asks for 4096, 4096 and 1808 bytes. It counts what was really read, so
// short reads are made up by further rounds. A source that ends early stops the copy and the
// result is still 0; the target is left at its end.
extern "C" int viz_copy_bytes(VIZ_FILE *from, VIZ_FILE *to, int64_t n)
{
    if (!viz_is_valid(from) || !viz_is_valid(to))
        return 99;
    char chunk[kCopyChunk];
    for (int64_t done = 0; done < n;) {
        const int want = n - done < kCopyChunk ? int(n - done) : kCopyChunk;
        const int got = viz_read(from, chunk, want, 0);
        if (got <= 0)
            break;
        viz_write_bytes(to, chunk, got);
        done += got;
    }
    viz_flush(to);
    viz_seek_end(to);
    return 0;
}

// Tests the last 18 bytes first, which spares most of the work when the closing line is absent.
// Only then is the marker located and the line behind it compared. Once the version test has
// passed, the caller's position is put back on every path.
extern "C" int viz_has_trailing_user_data(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || f->version >= VIZ_BANNER_VERSION)
        return 99;
    int64_t back = 0;
    viz_tell(f, &back);
    char line[kLineMax + 1];
    const int64_t end = file_end(f);
    if (end < kUserDataEndBytes || !line_at(f, end - kUserDataEndBytes, line) || !starts_with(line, kUserDataEnd) ||
        viz_go_to_end_marker(f) != 0) {
        viz_seek(f, back);
        return -1;
    }
    const bool marker = viz_read_line(f, line, kLineMax) && starts_with(line, kMarker);
    const bool user = marker && viz_read_line(f, line, kLineMax) && starts_with(line, kUserData);
    viz_seek(f, back);
    return user ? 105 : -1;
}

// On success the handle stands at the first byte of the "#VIZ_USER_DATA" line, so a copy made from
// there includes the heading. When the marker is found but no such line follows, the old position
// is restored.
extern "C" int viz_go_to_trailing_user_data(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 100;
    int64_t back = 0;
    viz_tell(f, &back);
    const int r = viz_go_to_end_marker(f);
    if (r != 0)
        return r;
    char line[kLineMax + 1];
    viz_read_line(f, line, kLineMax);
    int64_t q = 0;
    viz_tell(f, &q);
    if (viz_read_line(f, line, kLineMax) && starts_with(line, kUserData))
        return viz_seek(f, q) ? 0 : 100;
    viz_seek(f, back);
    return 100;
}

extern "C" int viz_prepare_append(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 99;
    // With the tag external the sections are not in this file, so neither the marker nor the tail
    // flag is touched.
    if (!(f->flags & VIZ_FL_TAG_EXTERNAL)) {
        viz_ensure_end_marker(f);
        f->flags &= ~uint32_t(VIZ_FL_WRITE_TAIL);
    }
    return f->toc ? 0 : viz_init_toc_struct(f);
}

namespace {

/* The copy is closed before it is deleted; the owner frees it. */
void drop_temp(pfaOwner temp, bool remove)
{
    if (!temp || !remove)
        return;
    if (pfa_is_open(temp))
        pfa_close(temp);
    pfa_delete_file(temp, 0);
}

} // namespace

// On success with user data, the caller owns the record in *temp_out, still open for reading and
// writing. The slot is set to null first, so it holds nothing on the paths that fail or find no
// block.
extern "C" int viz_save_trailing_user_data(VIZ_FILE *f, pfa_file **temp_out)
{
    if (!temp_out)
        return 99;
    *temp_out = nullptr;
    if (!viz_is_valid(f))
        return 99;
    if (viz_has_trailing_user_data(f) != 105)
        return 0;
    int64_t back = 0;
    viz_tell(f, &back);
    pfaOwner temp;
    // The steps depend on each other in this order: the source is positioned, then the record is
    // made, named and opened. The first failure skips the rest, the copy loop included.
    bool ok = viz_go_to_trailing_user_data(f) == 0 && pfa_alloc_vyr_file(temp.put()) == 0 && temp &&
              pfa_make_temp_name(temp, -6) == 0 && pfa_fopen(temp, 0, "wb+") == 0;
    char chunk[kCopyChunk];
    while (ok) {
        const int got = viz_read(f, chunk, kCopyChunk, 0);
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        ok = pfa_write_file(temp, got, chunk) == 0;
    }
    ok = ok && pfa_unwind_file(temp) == 0;
    // Put back on success and failure alike, since the copy has moved the source to its end.
    viz_seek(f, back);
    if (!ok) {
        drop_temp(std::move(temp), true);
        return 100;
    }
    *temp_out = temp.release();
    return 0;
}

// The record stays the caller's, who also decides whether the temporary file is deleted. The
// target must have its end marker by now, because the block is placed by reading past that line.
extern "C" int viz_append_trailing_user_data(VIZ_FILE *f, pfa_file *temp)
{
    if (!viz_is_valid(f) || !temp)
        return 99;
    if (viz_reopen_for_update(f) != 0)
        return 127;
    char line[kLineMax + 1];
    if (viz_go_to_end_marker(f) != 0 || !viz_read_line(f, line, kLineMax))
        return 100;
    /* The block goes right after the marker line, and the file is cut
    ** behind it: an append shorter than the old block would otherwise
    ** leave the old block's tail in front of the new copy. */
    int64_t end = 0;
    viz_tell(f, &end);
    if (!viz_seek(f, end) || pfa_rewind_file(temp) != 0)
        return 100;
    viz_begin_write(f);
    // Cleared so that the flag shows failures of this copy alone. An earlier failure is put back
    // afterwards, so it is not lost to whoever tests the flag later.
    const int failed_before = f->write_failed;
    f->write_failed = 0;
    bool ok = true;
    char chunk[kCopyChunk];
    for (;;) {
        int got = 0;
        const int r = pfa_read_file(temp, kCopyChunk, &got, chunk);
        if (got <= 0) {
            ok = r == 0 || r == kEndOfFile;
            break;
        }
        viz_write_bytes(f, chunk, got);
        // Follows the write position to give the length for the cut: a marker line ending at 5012
        // and 300 saved bytes give 5312.
        end += got;
    }
    // Buffered bytes must reach the file before it is cut through its own record, and a failure of
    // this last write must show in write_failed.
    viz_flush(f);
    ok = ok && f->write_failed == 0;
    if (failed_before)
        f->write_failed = failed_before;
    if (!ok || pfa_truncate_file(f->pfa, &end) != 0)
        return 100;
    viz_reset_buffer(f);
    return viz_seek_end(f) ? 0 : 100;
}

extern "C" int viz_restore_trailing_user_data(VIZ_FILE *f, pfa_file **slot)
{
    if (!slot || !*slot)
        return 0;
    // Ownership moves here and the slot is emptied at once, so a second call finds nothing and
    // returns 0.
    pfaOwner temp(*slot);
    *slot = nullptr;
    viz_flush(f);
    const int r = viz_append_trailing_user_data(f, temp);
    viz_flush(f);
    // After a failed append the temporary file may hold the only whole copy of the user data, so
    // it stays on disk.
    drop_temp(std::move(temp), r == 0);
    return r;
}
