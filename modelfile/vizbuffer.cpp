/*
 * Moves the bytes of a model file between the pfa file and one buffer per handle, for text and
 * binary forms, with optional LZW compression and an optional read-ahead thread. Writers append at
 * the fill and set the dirty flag; a flush passes the block to viz_actually_write, which
 * compresses, checksums and writes it. Readers take bytes at the index or cursor and refill
 * through viz_fill_buffer, which reads directly or swaps in the buffer the thread has filled.
 * Reading and writing share the buffer, so pending output is flushed before a read. buf_pos is the
 * file offset belonging to the buffer's start.
 */
#include "modelfile/vizbuffer.h"

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrworkers.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizformat.h"
#include "modelfile/vizlzw.h"
#include "modelfile/vizswitch.h"
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// At 131072 bytes viz_write_bytes flushes; below it an unfinished compressed section goes on
// collecting after its first block.
constexpr int kWriteBlock = 0x20000;
// Capacity a buffer is grown to when a compressed flush is put off: two write blocks.
constexpr int kCompressedFlushSize = 0x40000;
constexpr char kEndText[] = "#END_OF_VIZ";
constexpr int kEndTextLength = 11;
// Counts the newline but not the terminating zero.
constexpr int kMaxLine = 1023;
// Largest shortfall for which viz22_fill_buffer enlarges the read size to take in the rest of a
// section at once.
constexpr int kTailGrowth = 3200;
constexpr int64_t kUnknownLengthCap = 4194304; // largest read size of a section
// In thread mode 1 an uncompressed section needs more bytes left than this before a thread is
// used.
constexpr int kAheadThreshold = 655359;
constexpr uint8_t kPop[3] = {0xF4, 0x80, 0x80};

// 0 reads without a thread, 1 decides by worker count and section size, 2 uses a thread whenever a
// known number of bytes is left.
std::atomic<int> g_thread_mode{1};

bool is_binary(const VIZ_FILE *f) { return (f->flags & VIZ_FL_BINARY) != 0; }

// The fill of the buffer: the cursor stands for it in the compact binary form.
int fill_of(VIZ_FILE *f)
{
    if (is_binary(f) && f->cursor)
        f->buf_index = int(f->cursor - f->buffer);
    return f->buf_index;
}

// Sets both forms of the position, so text code using buf_index and binary code using cursor
// agree.
void set_index(VIZ_FILE *f, int index)
{
    f->buf_index = index;
    f->cursor = f->buffer ? f->buffer + index : nullptr;
}

// Leaves buf_pos and the dirty flag alone; callers that move in the file set the position
// themselves.
void empty_buffer(VIZ_FILE *f)
{
    if (f->buffer)
        f->buffer[0] = 0;
    f->buf_valid = 0;
    f->pops_placed = 0;
    set_index(f, 0);
    f->refill_mark = f->buffer;
}

bool compressing_on(const VIZ_FILE *f) { return f->compressing && f->compression && f->compression->enabled; }

// A refill overwrites the buffer, so output still waiting in it has to be written first.
void flush_before_read(VIZ_FILE *f, const char *name)
{
    if (f->flags & VIZ_FL_DIRTY) {
        dbg_order_debug(name, "Flush the buffer before read!");
        viz_flush_buffer(f, 0);
    }
}

// Appends bytes at the fill, flushing whenever the buffer is full, so no
// text ever runs past the block.
void append(VIZ_FILE *f, const char *data, int n)
{
    while (n > 0) {
        int fill = fill_of(f);
        int room = f->buf_capacity - fill;
        if (room <= 0) {
            f->flags |= VIZ_FL_DIRTY;
            // The flush either empties the buffer or, for a compressed section, merely enlarges
            // it, so fill and room are both taken anew.
            viz_flush_buffer(f, 0);
            fill = fill_of(f);
            room = f->buf_capacity - fill;
            if (room <= 0) // the flush could not make room: drop nothing silently
                viz_grow_buffer(f, f->buf_capacity + kWriteBlock), room = f->buf_capacity - fill;
        }
        const int k = std::min(room, n);
        std::memcpy(f->buffer + fill, data, size_t(k));
        fill += k;
        // Buffers are allocated with one byte more than their capacity, so this zero fits even
        // when the buffer is full.
        f->buffer[fill] = 0;
        f->buf_index = fill;
        if (is_binary(f))
            f->cursor = f->buffer + fill;
        f->flags |= VIZ_FL_DIRTY;
        data += k;
        n -= k;
    }
}

int marked_line(VIZ_FILE *f, char marker, const char *text, const char *name)
{
    if (!text)
        text = "";
    if (!f->buffer) {
        dbg_err_crash(name, "called without buffer");
        // With no buffer to append to, the line goes straight to the file.
        if (f->pfa)
            pfa_fprintf(f->pfa, "%c%s\n", marker, text);
        return 0;
    }
    // The cursor follows the fill, so bytes written after the line never
    // land on it.
    if (fill_of(f) > VIZ_FLUSH_LINE)
        viz_flush_buffer(f, 0);
    append(f, &marker, 1);
    if (fill_of(f) > VIZ_FLUSH_MARK)
        viz_flush_buffer(f, 0);
    append(f, text, int(std::strlen(text)));
    append(f, "\n", 1);
    return 0;
}

// Advances buf_pos and the checksum by the bytes as stored, so for a compressed section both
// follow the compressed data, while byte_count in viz_actually_write follows the uncompressed
// data.
int write_raw(VIZ_FILE *f, const char *bytes, int n)
{
    if (n <= 0)
        return 0;
    const int r = pfa_write_file(f->pfa, n, bytes);
    f->buf_pos += n;
    viz_update_checksum(f, bytes, n);
    return r;
}

// Decompression into a handle buffer that the decoder may enlarge, never
// past the section's data length plus one chunk.
struct GrowState {
    // buffer, capacity and read_size point at the handle's own fields or at the read-ahead ones,
    // depending on who is reading; growth updates them in place.
    VIZ_FILE *f;
    char **buffer;
    int *capacity;
    int *read_size;
    int offset; // bytes before the decoder's area: kept plus produced
    bool refused;
};

// A negative expected length means unknown and is replaced by the fixed cap. For an expected
// length of 10000 and a chunk limit of 4096 the limit is 14096 bytes.
int64_t growth_limit(const VIZ_FILE *f)
{
    const int64_t chunk = f->compression ? f->compression->chunk_limit : VIZ_READ_SIZE;
    return (f->expected_length >= 0 ? f->expected_length : kUnknownLengthCap) + chunk;
}

size_t room_fn(void *, void *context)
{
    auto *g = static_cast<GrowState *>(context);
    return size_t(std::max(0, *g->read_size - g->offset));
}

// new_size counts from the decoder's area, so the bytes in front of it are added before the limits
// are checked. Returns the area's address in the buffer, which may have moved, or null with
// refused set, which lets decompress_chunk report a size problem apart from other trouble.
void *grow_fn(void *, size_t new_size, void *context, memmgr_rec *)
{
    auto *g = static_cast<GrowState *>(context);
    const int64_t want = int64_t(g->offset) + int64_t(new_size);
    if (want > growth_limit(g->f) || want > INT32_MAX - 1) {
        g->refused = true;
        return nullptr;
    }
    if (want > *g->capacity) {
        // Grow geometrically up to the cap, so exact requests near it stay cheap.
        const int64_t grown = std::min(growth_limit(g->f), std::max(want, int64_t(*g->capacity) * 5 / 4));
        *g->buffer = static_cast<char *>(relocmem(*g->buffer, size_t(grown) + 1));
        *g->capacity = int(grown);
    }
    *g->read_size = std::max(*g->read_size, *g->capacity);
    return *g->buffer + g->offset;
}

// Allocated at the first chunk and then kept in the compression record for the following ones.
void **code_table(VIZ_FILE *f)
{
    viz_compression *c = f->compression;
    if (!c->code_table)
        c->code_table = static_cast<void **>(memmgr_getmem(f->memmgr, LZW_CODE_TABLE_SIZE * sizeof(void *)));
    return c->code_table;
}

// Decodes one chunk behind the bytes already in the buffer and returns the number of bytes
// produced, or -1. g.offset moves along with the output, so the finishing step continues where the
// chunk ended.
int decompress_chunk(VIZ_FILE *f, GrowState &g, const uint8_t *in, int length, bool exhausted)
{
    viz_compression *c = f->compression;
    int total = 0;
    if (f->flags & VIZ_FL_ZLIB_SECTION) {
        dbg_order_debug("viz_read_buffer_low", "not implemented");
        f->status = 13;
        return -1;
    }
    code_table(f);
    uint8_t *area = reinterpret_cast<uint8_t *>(*g.buffer + g.offset);
    int32_t n =
        uncompress_buffer(in, length, &area, &c->ustate, &c->code_table, &c->store, room_fn, grow_fn, &g, f->memmgr);
    c->probe = 0;
    if (n >= 0) {
        total = n;
        g.offset += n;
        // After the last input the decoder may still hold output, which the finish call delivers.
        if (exhausted) {
            // Computed again because the first call may have moved the buffer and has advanced the
            // offset.
            area = reinterpret_cast<uint8_t *>(*g.buffer + g.offset);
            n = lzw_uncompress_finish(&area, &c->ustate, &c->code_table, &c->store, room_fn, grow_fn, &g);
            if (n >= 0)
                total += n, g.offset += n;
        }
    }
    if (n < 0) {
        dbg_order_debug("viz_read_buffer_low", g.refused ? "buff size too small for uncompressed data!" : "trouble");
        if (c->ustate) {
            uint8_t *none = nullptr;
            lzw_uncompress_finish(&none, &c->ustate, &c->code_table, &c->store, nullptr, nullptr, nullptr);
        }
        return -1;
    }
    return total;
}

} // namespace

extern "C" {

/* ---- output ---- */

int viz_alloc_buffer(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    // A buffer already present is kept with whatever capacity it has grown to, but its contents,
    // including unwritten output, are dropped.
    if (!f->buffer) {
        f->buffer = static_cast<char *>(memmgr_getmem(f->memmgr, VIZ_BUFFER_CAPACITY + 1));
        f->buf_capacity = VIZ_BUFFER_CAPACITY;
    }
    f->read_size = VIZ_READ_SIZE;
    f->flags &= ~VIZ_FL_DIRTY;
    empty_buffer(f);
    return 1;
}

// The read-ahead thread fills ahead_buffer, so viz_stop_thread has to run before this.
void viz_release_buffer(VIZ_FILE *f)
{
    if (!f)
        return;
    if (f->buffer)
        rlsmem(f->buffer);
    if (f->ahead_buffer)
        rlsmem(f->ahead_buffer);
    f->buffer = f->ahead_buffer = nullptr;
    f->cursor = f->refill_mark = nullptr;
    f->buf_capacity = f->buf_valid = f->buf_index = 0;
    f->pops_placed = 0;
    f->ahead_capacity = f->ahead_read_size = 0;
}

// Makes room for size bytes plus the terminating zero and raises read_size to match; it never
// shrinks the buffer. Pointers into the old buffer held by callers become invalid when it moves.
int viz_grow_buffer(VIZ_FILE *f, int size)
{
    if (!viz_is_valid(f) || !f->buffer)
        return 0;
    if (size > f->buf_capacity) {
        // The block may move, so cursor and mark are carried over as offsets.
        const ptrdiff_t cursor = f->cursor ? f->cursor - f->buffer : 0;
        const ptrdiff_t mark = f->refill_mark ? f->refill_mark - f->buffer : 0;
        f->buffer = static_cast<char *>(relocmem(f->buffer, size_t(size) + 1));
        f->buf_capacity = size;
        f->cursor = f->buffer + cursor;
        f->refill_mark = f->buffer + mark;
    }
    f->read_size = std::max(f->read_size, size);
    return 1;
}

// Writes pending output; write_through marks the last flush of a section and also ends the
// encoder's stream. Returns 0 when there is nothing to write or the flush is put off, else the
// write's result.
int viz_flush_buffer(VIZ_FILE *f, int write_through)
{
    if (!viz_is_valid(f) || !f->buffer)
        return 0;
    const int fill = fill_of(f);
    if (fill == 0 || f->buf_capacity == 0 || !(f->flags & VIZ_FL_DIRTY))
        return 0;
    // A compressed section is fed to the encoder in whole blocks; the last
    // flush of a section writes whatever is left.
    const viz_compression *c = f->compression;
    // The first block, with probe set, is written at any size. Later, a fill of 70000 makes the
    // buffer grow and stays pending with the dirty flag set, while 131072 or more is written.
    if (!write_through && f->compressing && c && c->enabled && !c->probe && fill < kWriteBlock) {
        viz_grow_buffer(f, kCompressedFlushSize);
        return 0;
    }
    f->flags &= ~VIZ_FL_DIRTY;
    int r = viz_actually_write(f, 1, write_through);
    // The failure is recorded on the handle and globally, and the buffer is emptied all the same,
    // so these bytes are not tried again.
    if (r != 0) {
        f->write_failed = -1;
        viz_set_write_error();
    }
    empty_buffer(f);
    return r;
}

int viz_flush(VIZ_FILE *f) { return viz_flush_buffer(f, 0); }

// Splits the data at write-block boundaries. With room for a full block and a fill of 131000, 200
// bytes go in as 72, a flush, then 128. Returns length even when a flush fails; that shows in
// write_failed.
int viz_write_bytes(VIZ_FILE *f, const void *bytes, int length)
{
    if (!viz_is_valid(f) || !f->buffer || length <= 0)
        return 0;
    viz_begin_write(f);
    const char *p = static_cast<const char *>(bytes);
    int left = length;
    while (left > 0) {
        const int fill = fill_of(f);
        const int k = std::min(left, std::max(0, kWriteBlock - fill));
        if (k > 0)
            append(f, p, k);
        p += k;
        left -= k;
        if (fill_of(f) >= kWriteBlock)
            viz_flush_buffer(f, 0);
        if (k == 0 && fill_of(f) >= kWriteBlock) // grown for a compressed block
            append(f, p, left), left = 0;
    }
    return length;
}

// Switches the handle from reading to writing. The file itself stands behind the bytes read ahead,
// so with buf_pos 1000 and 40 bytes consumed, writing has to start at 1040.
void viz_begin_write(VIZ_FILE *f)
{
    if (!(f->flags & VIZ_FL_DIRTY) && (f->buf_valid > 0 || fill_of(f) > 0)) {
        // Bytes read, not written: write from the logical position.
        const int64_t pos = f->buf_pos + fill_of(f);
        // Emptied before the seek: otherwise viz_seek would find the offset inside the buffer and
        // just move the index, leaving the read bytes in place.
        empty_buffer(f);
        viz_seek(f, pos);
    }
}

int viz_comment(VIZ_FILE *f, const char *text)
{
    if (!viz_is_valid(f))
        return 0;
    return marked_line(f, '#', text, "viz_comment");
}

int viz_field_name(VIZ_FILE *f, const char *text)
{
    if (!viz_is_valid(f))
        return 0;
    return marked_line(f, '@', text, "viz_field_name");
}

/* ---- positions ---- */

int viz_tell(VIZ_FILE *f, int64_t *out)
{
    if (!viz_is_valid(f) || !out)
        return 0;
    *out = f->buf_pos + fill_of(f);
    return 1;
}

// The file has to stand behind the buffered bytes, where the next read continues; with an empty
// buffer that is buf_pos itself. Returns 0 for a handle that cannot seek.
int viz_sync_file_position(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || f->no_seek)
        return 0;
    return pfa_set_file_position(f->pfa, f->buf_pos + f->buf_valid) == 0;
}

int viz_seek(VIZ_FILE *f, int64_t offset)
{
    if (!viz_is_valid(f) || offset < 0)
        return 0;
    // Flushed before the range test, because a flush moves buf_pos.
    if (f->flags & VIZ_FL_DIRTY)
        viz_flush_buffer(f, 0);
    // With buf_pos 1000 and 500 valid bytes, offset 1499 just moves the index; 1500 empties the
    // buffer and repositions the file.
    if (offset >= f->buf_pos && offset < f->buf_pos + f->buf_valid) {
        set_index(f, int(offset - f->buf_pos));
        return 1;
    }
    empty_buffer(f);
    f->buf_pos = offset;
    return viz_sync_file_position(f);
}

int viz_seek_end(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    if (f->flags & VIZ_FL_DIRTY)
        viz_flush_buffer(f, 0);
    if (f->no_seek)
        return 0;
    const int r = pfa_unwind_file(f->pfa);
    int64_t pos = 0;
    pfa_get_file_position(f->pfa, &pos);
    empty_buffer(f);
    f->buf_pos = pos;
    return r == 0;
}

// Discards the contents without writing them and without moving buf_pos.
void viz_reset_buffer(VIZ_FILE *f)
{
    if (viz_is_valid(f))
        empty_buffer(f);
}

int viz_is_open(const VIZ_FILE *f) { return viz_is_valid(f) && f->pfa && pfa_is_open(f->pfa); }

/* ---- reading ---- */

int viz_read_buffer_low(VIZ_FILE *f, char **buffer, int *capacity, int *read_size, const char *keep_from,
                        int keep_length)
{
    flush_before_read(f, "viz_read_buffer_low");
    char *buf = *buffer;
    // bytes_left counts the stored bytes left in the section: 0 is its end, negative means no
    // limit. Binary reads go on past this test and read nothing.
    if (f->bytes_left == 0 && !is_binary(f)) {
        if (f->flags & VIZ_FL_RAW_SECTION)
            return 0;
        // The end of a text section reads as an end marker.
        std::memcpy(buf, kEndText, kEndTextLength + 1);
        return kEndTextLength;
    }
    int kept = 0;
    if (is_binary(f) && keep_from && keep_length > 0) {
        // The kept bytes may lie in this same buffer and overlap their new place, so memmove is
        // needed.
        std::memmove(buf, keep_from, size_t(keep_length));
        kept = keep_length;
    }
    const int room = std::max(0, std::min(*read_size, *capacity) - kept);
    const bool decompress = compressing_on(f);
    char *dest;
    int n;
    if (decompress) {
        viz_compression *c = f->compression;
        // Compressed input goes to the work area first. Its size is held to the chunk limit, the
        // bytes left, the room and the work area: with a chunk limit of 4096 and 10000 bytes left,
        // at most 4096 are read.
        dest = reinterpret_cast<char *>(c->work);
        n = (f->bytes_left < 0 || f->bytes_left > c->chunk_limit) ? c->chunk_limit : int(f->bytes_left);
        n = std::min(n, std::min(room, c->work_size));
    } else {
        dest = buf + kept;
        n = f->bytes_left < 0 ? room : int(std::min<int64_t>(f->bytes_left, room));
    }
    int got = 0;
    const int st = n > 0 ? pfa_read_file(f->pfa, n, &got, dest) : 0;
    // PFA_E_QUIT is the end of the file, not a failure; bytes that came with it still count.
    if (st != 0 && st != PFA_E_QUIT)
        return -1;
    if (f->bytes_left >= 0)
        f->bytes_left -= got;
    int result = got;
    if (decompress && got > 0) {
        GrowState g{f, buffer, capacity, read_size, kept, false};
        // Either end, of the file or of the section, means no more input, so the decoder is told
        // to finish.
        const bool exhausted = st == PFA_E_QUIT || f->bytes_left == 0;
        result = decompress_chunk(f, g, reinterpret_cast<const uint8_t *>(dest), got, exhausted);
        if (result < 0)
            return -1;
        // Decoding may have replaced the buffer.
        buf = *buffer;
    }
    if (kept + result <= *capacity)
        buf[kept + result] = 0;
    return result;
}

// Refills the handle's buffer, placing the kept bytes first in the binary form. Returns the number
// of new bytes without the kept ones, 0 at the end or negative on failure. buf_index is left as
// the caller set it, and the cursor is derived from it.
int viz_fill_buffer(VIZ_FILE *f, const char *keep_from, int keep_length)
{
    if (!viz_is_valid(f) || !f->buffer)
        return -1;
    int got;
    if (f->thread_state == 2) {
        // Once sem_ready is posted the thread waits on sem_go, so the fields can be swapped
        // without a lock. The swap also hands the used buffer over for the next fill.
        thrSemaphore_Wait(f->sem_ready);
        std::swap(f->buffer, f->ahead_buffer);
        std::swap(f->buf_capacity, f->ahead_capacity);
        std::swap(f->read_size, f->ahead_read_size);
        f->buf_pos = f->ahead_pos;
        got = f->ahead_count;
        // Nothing is left to read ahead: the thread stays parked on sem_go and is counted as idle
        // until viz_maybe_start_thread wakes it or viz_stop_thread ends it.
        if (f->bytes_left == 0) {
            f->thread_state = 0;
            thrAddIdleThreads(1);
        } else {
            thrSemaphore_Post(f->sem_go);
        }
    } else {
        if (!(f->flags & VIZ_FL_FOREIGN_POSITIONS)) {
            int64_t pos = 0;
            // Asked before the read, so it is the offset of the first new byte.
            if (pfa_get_file_position(f->pfa, &pos) != 0)
                return -1;
            f->buf_pos = pos;
        }
        got = viz_read_buffer_low(f, &f->buffer, &f->buf_capacity, &f->read_size, keep_from, keep_length);
        // State 1 means a thread may be used: the first fill is read directly, then the thread
        // starts on the one after it.
        if (f->thread_state == 1)
            viz_maybe_start_thread(f);
    }
    const int kept = is_binary(f) && keep_from ? keep_length : 0;
    f->buf_valid = got < 0 ? 0 : kept + got;
    f->pops_placed = 0;
    f->cursor = f->buffer + f->buf_index;
    f->refill_mark = f->buffer + std::max(0, f->buf_valid - VIZ_LOOKBACK);
    return got;
}

// Drops everything in the buffer, so callers use up or copy the remaining bytes first.
int viz_refill_buffer(VIZ_FILE *f, int *eof_out)
{
    if (!viz_is_valid(f))
        return -1;
    empty_buffer(f);
    const int got = viz_fill_buffer(f, nullptr, 0);
    if (got == 0 && eof_out)
        *eof_out = 1;
    return got;
}

// Reads one line, newline included, into the handle's line buffer, joining pieces across refills.
// Returns 1 when a newline was found; 0 at the end, at the end marker or for a line that is too
// long, with the text so far in the line buffer.
int viz_bgets(VIZ_FILE *f, int *eof_out, int *length_out)
{
    if (!viz_is_valid(f) || is_binary(f))
        return 0;
    flush_before_read(f, "viz_bgets");
    int len = 0;
    char *line = f->line;
    for (;;) {
        if (f->buf_index >= f->buf_valid) {
            if (viz_refill_buffer(f, eof_out) <= 0) {
                line[len] = 0;
                if (length_out)
                    *length_out = len;
                return 0;
            }
        }
        const char *from = f->buffer + f->buf_index;
        const int avail = std::min(f->buf_valid - f->buf_index, kMaxLine - len);
        const char *nl = static_cast<const char *>(std::memchr(from, '\n', size_t(avail)));
        const int n = nl ? int(nl - from) + 1 : avail;
        std::memcpy(line + len, from, size_t(n));
        f->buf_index += n;
        len += n;
        line[len] = 0;
        if (nl) {
            if (length_out)
                *length_out = len;
            return 1;
        }
        // The marker that viz_read_buffer_low supplies at the end of a section has no newline, so
        // it is recognised here.
        if (n >= kEndTextLength && std::memcmp(from, kEndText, kEndTextLength) == 0) {
            if (length_out)
                *length_out = len;
            return 0;
        }
        // A line of 1500 bytes stops after 1023; the rest stays in the buffer. Old format versions
        // just log this, newer ones also set the status.
        if (len >= kMaxLine) {
            f->line_too_long = 1;
            if (f->version <= VIZ_TOC_FORMAT0_LAST_VERSION) {
                dbg_info("viz_bgets", "line too long at line %d", f->line_number);
            } else {
                f->status = 99;
                dbg_order_debug("viz_bgets", "line too long at line %d", f->line_number);
            }
            if (length_out)
                *length_out = kMaxLine;
            return 0;
        }
    }
}

// Returns dest with the newline included, or null when no newline turns up within max bytes or
// after one refill. The terminating zero follows the text, so dest needs max + 1 bytes.
char *viz_read_line(VIZ_FILE *f, char *dest, int max)
{
    if (!viz_is_valid(f) || !dest || !f->buffer)
        return nullptr;
    if (max == -1)
        max = kMaxLine;
    if (max <= 0 || max > VIZ_LINE_SIZE)
        return nullptr;
    flush_before_read(f, "viz_read_line");
    int len = 0;
    for (int pass = 0;; ++pass) {
        const int index = fill_of(f);
        const char *from = f->buffer + index;
        const int avail = std::max(0, std::min(f->buf_valid - index, max - len));
        const char *nl = static_cast<const char *>(std::memchr(from, '\n', size_t(avail)));
        const int n = nl ? int(nl - from) + 1 : avail;
        std::memcpy(dest + len, from, size_t(n));
        len += n;
        set_index(f, index + n);
        if (nl) {
            dest[len] = 0;
            return dest;
        }
        if (len >= max || pass == 1)
            return nullptr;
        // Outside a section, pull no more than the line can take.
        const bool unlimited = f->bytes_left < 0;
        // With max 1023 and 23 bytes already copied, the refill may read at most 1000.
        if (unlimited)
            f->bytes_left = max - len;
        const int got = viz_refill_buffer(f, nullptr);
        // Restored before the result is tested, so a failed refill also leaves the handle without
        // a limit.
        if (unlimited)
            f->bytes_left = -1;
        if (got <= 0)
            return nullptr;
    }
}

// Leaves the position on c itself, so the next read returns that line whole. The current position
// is taken to be the start of a line.
int viz_skip_to_line_starting(VIZ_FILE *f, char c)
{
    if (!viz_is_valid(f) || !f->buffer || is_binary(f))
        return 0;
    flush_before_read(f, "viz_skip_to_line_starting");
    bool line_start = true; /* the byte before p ends a line */
    for (;;) {
        const int index = fill_of(f);
        const char *const base = f->buffer;
        const char *p = base + index;
        const char *const end = base + std::max(index, f->buf_valid);
        /* c is rare inside lines, so the search is for c, not for line ends */
        while (const char *hit = static_cast<const char *>(std::memchr(p, c, size_t(end - p)))) {
            // At the start of the search range the byte before is not looked at, so line_start
            // answers for it. Searching "ab#\n#x" for '#', the hit at 2 follows 'b' and is passed
            // over; the one at 4 follows the newline and is taken.
            if (hit == p ? line_start : hit[-1] == '\n') {
                set_index(f, int(hit - base));
                return 1;
            }
            p = hit + 1;
            line_start = false;
        }
        // Carries over whether the next buffer begins a line; an empty range leaves the earlier
        // answer standing.
        if (end > p)
            line_start = end[-1] == '\n';
        set_index(f, int(end - base));
        if (viz_refill_buffer(f, nullptr) <= 0)
            return 0;
    }
}

// Copies up to n bytes and returns their number, which is smaller when the data ends first. With
// peek set the position goes back to where it was.
int viz_read(VIZ_FILE *f, void *dest, int n, int peek)
{
    if (!viz_is_valid(f) || !dest || n < 0 || !f->buffer)
        return -1;
    flush_before_read(f, "viz_read");
    // Called for its side effect: in the binary form it brings buf_index up to the cursor.
    fill_of(f);
    if (f->buf_index >= f->buf_valid) {
        const int r = viz_refill_buffer(f, nullptr);
        if (r <= 0)
            return r;
    }
    const int64_t start = f->buf_pos + f->buf_index;
    char *out = static_cast<char *>(dest);
    int copied = 0;
    int eof = 0;
    bool refilled = false;
    // With 30 bytes buffered and n 100, this copies 30 and refills; the copy after the loop takes
    // the remaining 70.
    while (!eof && f->buf_valid - f->buf_index < n - copied) {
        const int avail = f->buf_valid - f->buf_index;
        std::memcpy(out + copied, f->buffer + f->buf_index, size_t(avail));
        copied += avail;
        refilled = true;
        const int r = viz_refill_buffer(f, &eof);
        if (r < 0)
            return r;
    }
    const int last = std::min(f->buf_valid - f->buf_index, n - copied);
    std::memcpy(out + copied, f->buffer + f->buf_index, size_t(last));
    copied += last;
    set_index(f, f->buf_index + last);
    if (peek) {
        // After a refill the start is no longer in the buffer, so a real seek is needed.
        if (refilled)
            viz_seek(f, start);
        else
            set_index(f, int(start - f->buf_pos));
    }
    return copied;
}

const char *viz_lookback_region(VIZ_FILE *f, int *length_out)
{
    const int len = viz_is_valid(f) && f->buffer ? std::min<int>(f->buf_valid, VIZ_LOOKBACK) : 0;
    if (length_out)
        *length_out = len;
    return len > 0 ? f->buffer + f->buf_valid - len : nullptr;
}

// Binary refill that keeps the tail of the old buffer in front of the new bytes, so a reader can
// still look back. Returns all valid bytes, kept ones included, or a negative value on failure.
int viz22_fill_buffer(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->buffer)
        return -1;
    int consumed = int(f->cursor - f->buffer);
    if (consumed > f->buf_valid) {
        // A cursor past the data is worth a message while more bytes remain; at the section's end
        // the pops placed there allow it.
        if (f->bytes_left != 0)
            dbg_order_debug("viz22_fill_buffer", "read past buffer end...");
        consumed = f->buf_valid;
    }
    const int unread = f->buf_valid - consumed;
    int kept = 0;
    viz_lookback_region(f, &kept);
    kept = std::max(kept, unread); // never drop bytes not yet read
    const int running = f->thread_state == 2;
    // When the rest of the section misses the read size by a little, one larger fill takes it all.
    // A running thread owns the other buffer and its sizes, so nothing is grown then.
    if (f->bytes_left >= 0 && !running) {
        const int64_t want = int64_t(kept) + f->bytes_left + VIZ_POP_BYTES;
        if (f->read_size < want && want - f->read_size <= kTailGrowth)
            viz_grow_buffer(f, int(want));
    }
    // Taken after the growth, which may move the buffer.
    const char *region = kept > 0 ? f->buffer + f->buf_valid - kept : nullptr;
    set_index(f, 0);
    const int got = viz_fill_buffer(f, region, kept);
    if (unread > 0)
        f->buf_pos -= kept;
    // Puts the cursor on the first unread byte: 1000 valid bytes with 990 consumed and 64 kept
    // leave 10 unread, so it stands at 54.
    set_index(f, kept - unread);
    if (got < 0)
        return got;
    if (!running && f->thread_state != 2 && f->bytes_left == 0 && f->buf_valid + VIZ_POP_BYTES < f->buf_capacity) {
        // The whole rest of the section is here: pops let a walk that runs
        // past the data unwind.
        char *p = f->buffer + f->buf_valid;
        for (int i = 0; i < 4; ++i, p += sizeof kPop)
            std::memcpy(p, kPop, sizeof kPop);
        *p = 0;
        // The pops are not counted in buf_valid. The refill mark moves to the end of the data, as
        // nothing more is left to fetch.
        f->pops_placed = 1;
        f->refill_mark = f->buffer + f->buf_valid;
    }
    return f->buf_valid;
}

/* ---- writing ---- */

void viz_update_checksum(VIZ_FILE *f, const void *bytes, int64_t n)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    // Both sums are modulo 2^16, so they may run modulo 2^32 and be cut at
    // the end; a block of bytes then adds to the second sum its weighted
    // total (the first byte counted for every later step) in one step.
    constexpr int kBlock = 16;
    // Continues from the stored sums, so data may be handed over in pieces of any size.
    uint32_t s1 = f->sum1, s2 = f->sum2;
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint32_t total = 0, weighted = 0;
        for (int j = 0; j < kBlock; ++j) {
            total += p[i + j];
            weighted += uint32_t(kBlock - j) * p[i + j];
        }
        // s2 goes first because it needs s1 from before the block. From zero sums, sixteen bytes
        // of 1 give total 16 and weighted 136, which is 1 + 2 + ... + 16, as the byte loop would.
        s2 += kBlock * s1 + weighted;
        s1 += total;
    }
    for (; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
    f->sum1 = uint16_t(s1);
    f->sum2 = uint16_t(s2);
}

int viz_compress(VIZ_FILE *f, uint8_t *out)
{
    const int fill = fill_of(f);
    if (fill <= 0)
        return 0;
    if (f->flags & VIZ_FL_ZLIB_SECTION) {
        dbg_order_debug("viz_compress", "not implemented");
        return 0;
    }
    // The encoder state lives in the compression record and runs on from block to block until
    // viz_compress_finish.
    const int32_t n = lzw_compress(&out, reinterpret_cast<const uint8_t *>(f->buffer), &f->compression->cstate, fill,
                                   is_binary(f) ? LZW_MODE_COUNTED : LZW_MODE_FIXED);
    return std::max(0, n);
}

int viz_compress_finish(VIZ_FILE *f, uint8_t *out)
{
    if (f->flags & VIZ_FL_ZLIB_SECTION) {
        dbg_order_debug("viz_compress_finish", "not implemented");
        return 0;
    }
    return std::max(0, lzw_compress_finish(&out, &f->compression->cstate));
}

// Writes the buffer's contents, compressed if the section asks for it, and returns 0 or the error
// of the write or file flush. It neither empties the buffer nor clears the dirty flag;
// viz_flush_buffer does both.
int viz_actually_write(VIZ_FILE *f, int compress_now, int last)
{
    if (!viz_is_valid(f) || !f->pfa)
        return PFA_E_NOT_VALID;
    const int fill = f->buffer ? fill_of(f) : 0;
    f->byte_count += fill;
    if (!f->compressing)
        return write_raw(f, f->buffer, fill);
    viz_compression *c = f->compression ? f->compression : viz_init_compression_record(f, 0);
    // The first non-empty block decides whether compression pays; clearing probe makes the test
    // happen once.
    const bool probe = c->probe && fill > 0;
    if (fill > 0)
        c->probe = 0;
    if (!c->enabled)
        return write_raw(f, f->buffer, fill);
    // The encoder needs twice the block plus room for its finish.
    const int need = 2 * fill + 512;
    if (c->work_size < need) {
        c->work = static_cast<uint8_t *>(relocmem(c->work, size_t(need)));
        c->work_size = need;
    }
    int produced = 0;
    // With last set and compress_now zero, the encoder is just finished and no new block is fed to
    // it.
    if (!(last && !compress_now))
        produced = viz_compress(f, c->work);
    if (last)
        produced += viz_compress_finish(f, c->work + produced);
    // For a fill of 10000, more than 9000 bytes of output means the block is stored raw.
    if (probe && double(fill) * 0.9 < double(produced)) {
        // The first block hardly shrinks: the section is stored as it is.
        if (!last)
            viz_compress_finish(f, c->work);
        // The record and its work area are gone after this, so the write takes the untouched bytes
        // in the buffer; compressing 0 sends later blocks the same way.
        viz_free_compression_record(f);
        f->compressing = 0;
        return write_raw(f, f->buffer, fill);
    }
    // Whole-number ratio rounded up past the quotient: 100000 bytes packed into 30000 give 3 + 1 =
    // 4.
    if (produced > 0 && fill > 0)
        c->max_ratio = std::max(c->max_ratio, fill / produced + 1);
    // The encoder may hold back all its output until a later block or the finish.
    if (produced <= 0)
        return 0;
    int r = write_raw(f, reinterpret_cast<const char *>(c->work), produced);
    const int fr = pfa_flush_file(f->pfa);
    return r != 0 ? r : fr;
}

/* ---- read-ahead ---- */

int set_viz_thread_mode(int mode)
{
    // An invalid mode turns read-ahead off. The previous mode is returned so the caller can
    // restore it.
    if (mode < 0 || mode > 2) {
        dbg_order_debug("set_viz_thread_mode", "invalid %d", mode);
        mode = 0;
    }
    return g_thread_mode.exchange(mode);
}

int get_viz_thread_mode(void) { return g_thread_mode.load(); }

namespace {

// Thread body: each round fills the ahead buffer, posts sem_ready and sleeps until sem_go asks for
// the next. It ends when the handle's thread field no longer names it.
void ahead_main(thrThread *thread)
{
    auto *f = static_cast<VIZ_FILE *>(thread->userData);
    const void *self = f->thread;
    while (f->thread == self) {
        int64_t pos = -1;
        if (pfa_get_file_position(f->pfa, &pos) != 0)
            pos = -1;
        int keep = 0;
        // Binary data needs the tail of the buffer now in use in front of the new bytes, as in
        // viz22_fill_buffer.
        const char *region = is_binary(f) ? viz_lookback_region(f, &keep) : nullptr;
        f->ahead_pos = pos;
        f->ahead_count =
            pos < 0 ? 0
                    : viz_read_buffer_low(f, &f->ahead_buffer, &f->ahead_capacity, &f->ahead_read_size, region, keep);
        thrSemaphore_Post(f->sem_ready);
        thrSemaphore_Wait(f->sem_go);
    }
}

} // namespace

// Decides after a direct fill whether the next one is read ahead, and leaves thread_state at 2 if
// so, else 0. A thread from an earlier section is reused.
void viz_maybe_start_thread(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return;
    const int mode = get_viz_thread_mode();
    bool wanted = false;
    if (mode == 2)
        wanted = f->bytes_left > 0;
    else if (mode == 1)
        wanted = vyr_worker_count() >= 2 && ((f->compressing && f->bytes_left > 0) || f->bytes_left > kAheadThreshold);
    if (!wanted || !thrIsThreadingEnabled()) {
        f->thread_state = 0;
        return;
    }
    // The parked thread was counted idle by viz_fill_buffer; that is undone before it is woken.
    if (f->thread) {
        thrRemoveIdleThreads(1);
        f->thread_state = 2;
        thrSemaphore_Post(f->sem_go);
        return;
    }
    f->sem_ready = thrSemaphore_New();
    f->sem_go = thrSemaphore_New();
    // Same sizes as the main buffer, since the two trade places at each swap.
    f->ahead_capacity = f->buf_capacity;
    f->ahead_read_size = f->read_size;
    f->ahead_buffer = static_cast<char *>(memmgr_getmem(f->memmgr, size_t(f->ahead_capacity) + 1));
    thrCThread *t = thrCThread_New(0);
    // Set before the start, because ahead_main reads it at once to learn its own identity.
    f->thread = t;
    if (t) {
        thrCThread_SetFunc(t, ahead_main);
        thrCThread_SetData(t, f);
    }
    if (!t || !t->Start()) {
        // Without a thread, reading simply goes on with direct fills.
        dbg_order_debug("viz_maybe_start_thread", "failed to start thread");
        thrSemaphore_Delete(f->sem_ready);
        thrSemaphore_Delete(f->sem_go);
        f->sem_ready = f->sem_go = nullptr;
        if (t)
            thrCThread_Delete(t);
        f->thread = nullptr;
        f->thread_state = 0;
        return;
    }
    f->thread_state = 2;
}

void viz_stop_thread(VIZ_FILE *f)
{
    if (!f)
        return;
    if (auto *t = static_cast<thrCThread *>(f->thread)) {
        // Any state but 2 means the thread is parked and still in the idle count.
        if (f->thread_state != 2)
            thrRemoveIdleThreads(1);
        // Cleared before the post, so the woken thread sees the change and leaves its loop.
        f->thread = nullptr;
        thrSemaphore_Post(f->sem_go);
        // The semaphores and the thread object may be deleted only after the thread has ended.
        thrThread_Wait(t);
        thrCThread_Delete(t);
    }
    if (f->sem_ready)
        thrSemaphore_Delete(f->sem_ready);
    if (f->sem_go)
        thrSemaphore_Delete(f->sem_go);
    f->sem_ready = f->sem_go = nullptr;
    f->thread_state = 0;
}

} // extern "C"
