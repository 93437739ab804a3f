/*
** Positions of the records of one array by the hash of their key, for
** lookups that would otherwise scan the array on every addition (imports of
** thousands of dependencies or parameters one by one). Positions of one
** hash are chained in array order, so walking a chain meets the array's
** matches in the array's order; callers compare each record they are given
** (hashes may collide).
**
** The index serves the array it was last built for; it is rebuilt when the
** count, the first or last record or the edit generation differs (an array
** freed and another allocated at its address must not inherit it; one that
** moved as it grew keeps it). Code that changes keys in place, or hands
** records out for others to change, bumps the generation; code that frees
** an array tells the indexes over its kind of record (released), so freeing
** one header's arrays does not cost every other array its index. Code that
** changes one record's key through the index asks serves before the change
** and tells rekeyed after it, which moves the record to its new chain.
*/
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "basictk/rtlcore/xar.h"

inline uint64_t g_md_edit_generation = 1;

/* Keys of records edited in place (or handed out) may have changed. */
inline void md_keys_edited() { ++g_md_edit_generation; }

/* FNV-1a over 16-bit units, seeded with an integer part of the key. */
inline uint64_t md_hash_start(int32_t value)
{
    uint64_t h = 14695981039346656037ull;
    for (int shift = 0; shift < 32; shift += 8) {
        h ^= (uint32_t(value) >> shift) & 0xFF;
        h *= 1099511628211ull;
    }
    return h;
}
inline uint64_t md_hash_unit(uint64_t h, char16_t unit)
{
    h ^= unit;
    return h * 1099511628211ull;
}

/* Chains by hash in one open-addressed table (linear probing, at most half
** full): a lookup touches one slot where a node map would chase a bucket and
** a node, and emptying it for the next array is a pass over a table sized
** to that array. */
class md_chain_table {
public:
    struct Slot {
        uint64_t hash;
        int first, last; /* first < 0: an empty slot */
    };

    Slot *find(uint64_t h)
    {
        if (used_ == 0)
            return nullptr;
        for (size_t i = home(h);; i = (i + 1) & mask_) {
            Slot &s = slots_[i];
            if (s.first < 0)
                return nullptr;
            if (s.hash == h)
                return &s;
        }
    }
    /* The slot of h, and whether it was made here with first and last. */
    std::pair<Slot *, bool> try_emplace(uint64_t h, int first, int last)
    {
        if (2 * (used_ + 1) > slots_.size())
            resize(slots_.empty() ? kMinSize : 2 * slots_.size());
        for (size_t i = home(h);; i = (i + 1) & mask_) {
            Slot &s = slots_[i];
            if (s.first < 0) {
                s = Slot{h, first, last};
                used_++;
                return {&s, true};
            }
            if (s.hash == h)
                return {&s, false};
        }
    }
    /* Backward-shift deletion: every later slot of the run stays reachable
    ** from its home. */
    void erase(Slot *slot)
    {
        size_t i = size_t(slot - slots_.data());
        slots_[i].first = -1;
        used_--;
        for (size_t j = (i + 1) & mask_; slots_[j].first >= 0; j = (j + 1) & mask_) {
            const size_t k = home(slots_[j].hash);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (stays)
                continue;
            slots_[i] = slots_[j];
            slots_[j].first = -1;
            i = j;
        }
    }
    /* Empty, sized for about expected chains. */
    void clear(size_t expected)
    {
        size_t size = kMinSize;
        while (size < 2 * expected)
            size *= 2;
        used_ = 0;
        if (size != slots_.size() && (size > slots_.size() || slots_.size() > 4 * size)) {
            slots_.clear();
            resize(size);
            return;
        }
        for (Slot &s : slots_)
            s.first = -1;
    }

private:
    static constexpr size_t kMinSize = 16;

    size_t home(uint64_t h) const { return size_t((h * 0x9E3779B97F4A7C15ull) >> shift_); }
    void resize(size_t size)
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(size, Slot{0, -1, -1});
        mask_ = size - 1;
        shift_ = 64;
        for (size_t n = size; n > 1; n >>= 1)
            shift_--;
        used_ = 0;
        for (const Slot &s : old)
            if (s.first >= 0)
                try_emplace(s.hash, s.first, s.last);
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0, used_ = 0;
    int shift_ = 64;
};

template <class Record> class md_key_index {
public:
    using hash_fn = uint64_t (*)(const Record *record);

    explicit md_key_index(hash_fn hash_of) : hash_of_(hash_of) {}

    /* The first position of hash h in array, or -1; then next(position). */
    int first(Record *const *array, uint64_t h)
    {
        refresh(array);
        const md_chain_table::Slot *at = chains_.find(h);
        return at ? at->first : -1;
    }
    int next(int position) const { return next_[size_t(position)]; }

    /* The record at index was appended to array (already counted). */
    void appended(Record *const *array, int index)
    {
        if (!current(array, index)) {
            forget();
            return;
        }
        last_hash_ = add(array, index);
        count_ = index + 1;
        last_ = array[index];
        if (index == 0)
            first_ = array[0];
    }
    void forget() { array_ = nullptr; }
    /* The index answers for array as it stands. */
    bool serves(Record *const *array) { return current(array, xar_count(&array)); }
    /* The key of the record at index changed in place from old_hash;
    ** serving is what serves said before the change. */
    void rekeyed(Record *const *array, int index, uint64_t old_hash, bool serving)
    {
        if (!serving) {
            released(array);
            return;
        }
        const uint64_t h = hash_of_(array[index]);
        if (index == count_ - 1)
            last_hash_ = h;
        if (h != old_hash && (!unlink(old_hash, index) || !link(h, index)))
            forget();
    }
    /* array and its records are about to be freed: forget it if it is the
    ** one served, known by its address or, when it moved since (additions
    ** need not be announced), by its first record, which only it owns. */
    void released(Record *const *array)
    {
        if (array_ && array && (array == array_ || (xar_count(&array) > 0 && array[0] == first_)))
            forget();
    }

private:
    /* Takes position out of chain h; false when it is not there. */
    bool unlink(uint64_t h, int position)
    {
        md_chain_table::Slot *chain = chains_.find(h);
        if (!chain)
            return false;
        int before = -1, at = chain->first;
        while (at >= 0 && at != position) {
            before = at;
            at = next_[size_t(at)];
        }
        if (at < 0)
            return false;
        const int after = next_[size_t(position)];
        next_[size_t(position)] = -1;
        if (before < 0 && after < 0)
            chains_.erase(chain);
        else if (before < 0)
            chain->first = after;
        else {
            next_[size_t(before)] = after;
            if (chain->last == position)
                chain->last = before;
        }
        return true;
    }
    /* Puts position into chain h at its place in array order. */
    bool link(uint64_t h, int position)
    {
        auto [chain, fresh] = chains_.try_emplace(h, position, position);
        if (fresh)
            return true;
        int &first = chain->first, &last = chain->last;
        if (position > last) {
            next_[size_t(last)] = position;
            last = position;
        } else if (position < first) {
            next_[size_t(position)] = first;
            first = position;
        } else {
            int before = first;
            while (next_[size_t(before)] >= 0 && next_[size_t(before)] < position)
                before = next_[size_t(before)];
            if (next_[size_t(before)] == position || before == position)
                return false;
            next_[size_t(position)] = next_[size_t(before)];
            next_[size_t(before)] = position;
        }
        return true;
    }
    /* Gives the record's hash, 0 for a null record. */
    uint64_t add(Record *const *array, int index)
    {
        next_.push_back(-1);
        if (!array[index])
            return 0;
        const uint64_t h = hash_of_(array[index]);
        auto [at, fresh] = chains_.try_emplace(h, index, index);
        if (!fresh) {
            next_[size_t(at->last)] = index;
            at->last = index;
        }
        return h;
    }
    void refresh(Record *const *array)
    {
        const int n = xar_count(&array);
        if (current(array, n))
            return;
        chains_.clear(size_t(n));
        next_.clear();
        uint64_t h = 0;
        for (int i = 0; i < n; i++)
            h = add(array, i);
        array_ = array;
        count_ = n;
        generation_ = g_md_edit_generation;
        first_ = n ? array[0] : nullptr;
        last_ = n ? array[n - 1] : nullptr;
        last_hash_ = h;
    }
    /* The same records in the same count: the array itself may have moved
    ** as it grew. */
    bool current(Record *const *array, int n)
    {
        if (!array_ || count_ != n || generation_ != g_md_edit_generation || first_ != (n ? array[0] : nullptr) ||
            last_ != (n ? array[n - 1] : nullptr) || (last_ && hash_of_(last_) != last_hash_))
            return false;
        array_ = array;
        return true;
    }

    hash_fn hash_of_;
    const void *array_ = nullptr;
    int count_ = -1;
    uint64_t generation_ = 0;
    const Record *first_ = nullptr;
    const Record *last_ = nullptr;
    uint64_t last_hash_ = 0; /* a last record freed and another allocated in its place */
    md_chain_table chains_;  /* first and last position of each hash */
    std::vector<int> next_;
};
