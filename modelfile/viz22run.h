/*
** Array loops of the compact binary form for values of one fixed size held
** by value (integers, doubles, floats). The generic loop calls a row writer
** or reader per element through the handle's table and passes the cursor
** through the handle; these keep the cursor in a local, inline the item
** coder, and flush or refill exactly where the generic loop would, so the
** stream's bytes and the buffer's traffic are the same. Internal to the
** codec.
*/
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "modelfile/viz22.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizstruct.h"

namespace viz22_run {

/* Room a repeat and any value of fixed size need. */
constexpr int kOtherNeed = 16;

/* Flushes before a value when the cursor has passed the write limit or the
** value needs more room than is left. */
void make_room(VIZ_FILE *f, int64_t need);
/* The fill above which make_room(f, need) flushes. */
int64_t flush_fill(const VIZ_FILE *f, int64_t need);

/* count values of type T from elements step bytes apart (T's size: the
** caller checks). Encode(char **, T) writes one item. Runs of equal values
** (== on T) become repeat counts, as the generic loop makes them. */
template <class T, class Encode>
void write_values(VIZ_FILE *f, const char *element, int64_t count, int64_t step, Encode encode)
{
    char *base = f->buffer;
    char *cur = f->cursor;
    int64_t flush_at = flush_fill(f, kOtherNeed);
    T prev{};
    bool have_prev = false;
    uint32_t repeats = 0;
    for (int64_t i = 0; i < count; ++i, element += step) {
        T v;
        std::memcpy(&v, element, sizeof v);
        if (have_prev && v == prev) {
            ++repeats;
            continue;
        }
        if (cur - base > flush_at) {
            f->cursor = cur;
            make_room(f, kOtherNeed);
            base = f->buffer;
            cur = f->cursor;
            flush_at = flush_fill(f, kOtherNeed);
        }
        if (repeats) {
            /* Through a copy: the cursor itself stays in a register. */
            char *at = cur;
            viz22_write_repeat(&at, repeats);
            cur = at;
            repeats = 0;
        }
        encode(&cur, v);
        prev = v;
        have_prev = true;
    }
    f->cursor = cur;
    if (repeats) {
        make_room(f, kOtherNeed);
        viz22_write_repeat(&f->cursor, repeats);
    }
}

/* A run of repeats in progress: the element it copies and what is left. */
struct Pending {
    const char *source;
    int64_t repeats;
};

/* A Take that decodes nothing: every item goes the checked way. */
struct NoTake {
    int64_t operator()(char *&, const char *, char *, int64_t, int64_t) const { return 0; }
};

/* Signed items are decoded in blocks of up to kSignedBlock positions.
** signed_block_forms gives the forms of items at each of want positions at
** c (17 bytes readable from each) into forms (kSignedFormBytes), zeros
** after them, and beside them into pairs (kSignedPairBytes) the bytes of
** each item with the next; a form's bits 0-2 are its item's length, 0 where
** a code stands. wide: by the widest vectors the processor has, else 16
** bytes at a time. */
constexpr int64_t kSignedBlock = 1024, kSignedFormBytes = kSignedBlock + 48, kSignedPairBytes = kSignedBlock + 16;
void signed_block_forms(const char *c, int64_t want, uint8_t *forms, uint8_t *pairs, bool wide);

/* Where a word path may start an item: before the refill mark, with 16
** readable bytes (a whole item and the byte after it); null without data. */
inline const char *sure_limit(const VIZ_FILE *f, const char *mark, const char *end)
{
    if (!end)
        return nullptr;
    if (end - mark >= 16)
        return mark;
    return end - f->buffer >= 16 ? end - 16 : f->buffer;
}

/* Bytes of the buffer before the cursor that a Take may read. */
constexpr int64_t kTakeBehind = 3;

/* count values of type T into elements step bytes apart (T's size).
** Decode(const char *&cur, const char *end, T *out) decodes an item when it
** can without a check and gives true; otherwise the public reader
** read(char **, const char *end, T *) runs at the handle's cursor.
** Take(char *&cur, const char *sure, char *element, int64_t step,
** int64_t max) decodes items in a row where a whole item and the byte after
** it are known to be readable (each starting before sure), and the
** kTakeBehind bytes of the buffer before cur, at most max of them and up
** to a code, and gives how many it stored. Without carry a run must end
** inside the array. */
template <class T, class Decode, class Read, class Take = NoTake>
void read_values(VIZ_FILE *f, char *element, int64_t count, int64_t step, bool carry, Pending *pending, Decode decode,
                 Read read, Take take = {})
{
    const char *source = pending->source;
    int64_t repeats = pending->repeats;
    char *cur = f->cursor;
    const char *mark = f->refill_mark;
    const char *end = viz22_read_end(f);
    const char *sure = sure_limit(f, mark, end);
    /* A repeat after the item just read at element i. */
    auto repeat_after = [&](int64_t i) {
        if (end && cur < end) {
            const uint8_t b = uint8_t(*cur);
            if (b >= VIZ22C_REPEAT_1 && b < VIZ22C_REPEAT) {
                repeats = b - (VIZ22C_REPEAT_1 - 1);
                ++cur;
            } else if (b == VIZ22C_REPEAT) {
                f->cursor = cur;
                repeats = viz22_read_repeat(&f->cursor, end);
                cur = f->cursor;
            }
        }
        if (!carry && repeats > count - i - 1) {
            f->cursor = cur;
            viz_read_data_error(f, "viz22_read_data", "%s", "repeat count beyond the array");
            repeats = count - i - 1;
        }
    };
    for (int64_t i = 0; i < count; ++i, element += step) {
        if (repeats > 0) {
            std::memcpy(element, source, sizeof(T));
            --repeats;
            continue;
        }
        T v;
        if constexpr (!std::is_same_v<Take, NoTake>) {
            /* Before the mark no refill is due, and no check can fail for
            ** want of bytes: items follow in a row until a code (a repeat
            ** among them) or the mark, checked only for their lengths. */
            const bool room = cur < sure && cur - f->buffer >= kTakeBehind;
            if (const int64_t n = room ? take(cur, sure, element, step, count - i) : 0; n > 0) {
                i += n - 1;
                element += (n - 1) * step;
                source = element;
                if (uint8_t(uint8_t(*cur) - VIZ22C_REPEAT_1) <= VIZ22C_REPEAT - VIZ22C_REPEAT_1)
                    repeat_after(i);
                continue;
            }
        }
        if (cur >= mark) {
            f->cursor = cur;
            viz22_fill_buffer(f);
            cur = f->cursor;
            mark = f->refill_mark;
            end = viz22_read_end(f);
            sure = sure_limit(f, mark, end);
        }
        if (!decode(cur, end, &v)) {
            f->cursor = cur;
            read(&f->cursor, end, &v);
            cur = f->cursor;
        }
        std::memcpy(element, &v, sizeof v);
        source = element;
        repeat_after(i);
    }
    f->cursor = cur;
    pending->source = source;
    pending->repeats = repeats;
}

/* The loops for doubles and floats, beside their coders. */
void write_doubles(VIZ_FILE *f, const char *element, int64_t count, int64_t step);
void read_doubles(VIZ_FILE *f, char *element, int64_t count, int64_t step, bool carry, Pending *pending);
void write_floats(VIZ_FILE *f, const char *element, int64_t count, int64_t step);
void read_floats(VIZ_FILE *f, char *element, int64_t count, int64_t step, bool carry, Pending *pending);

} // namespace viz22_run
