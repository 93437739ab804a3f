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
#include <unordered_map>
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

template <class Record> class md_key_index {
public:
    using hash_fn = uint64_t (*)(const Record *record);

    explicit md_key_index(hash_fn hash_of) : hash_of_(hash_of) {}

    /* The first position of hash h in array, or -1; then next(position). */
    int first(Record *const *array, uint64_t h)
    {
        refresh(array);
        const auto at = chains_.find(h);
        return at == chains_.end() ? -1 : at->second.first;
    }
    int next(int position) const { return next_[size_t(position)]; }

    /* The record at index was appended to array (already counted). */
    void appended(Record *const *array, int index)
    {
        if (!current(array, index)) {
            forget();
            return;
        }
        add(array, index);
        count_ = index + 1;
        last_ = array[index];
        last_hash_ = last_ ? hash_of_(last_) : 0;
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
        const auto chain = chains_.find(h);
        if (chain == chains_.end())
            return false;
        int before = -1, at = chain->second.first;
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
            chain->second.first = after;
        else {
            next_[size_t(before)] = after;
            if (chain->second.second == position)
                chain->second.second = before;
        }
        return true;
    }
    /* Puts position into chain h at its place in array order. */
    bool link(uint64_t h, int position)
    {
        auto [chain, fresh] = chains_.try_emplace(h, position, position);
        if (fresh)
            return true;
        auto &[first, last] = chain->second;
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
    void add(Record *const *array, int index)
    {
        next_.push_back(-1);
        if (!array[index])
            return;
        auto [at, fresh] = chains_.try_emplace(hash_of_(array[index]), index, index);
        if (!fresh) {
            next_[size_t(at->second.second)] = index;
            at->second.second = index;
        }
    }
    void refresh(Record *const *array)
    {
        const int n = xar_count(&array);
        if (current(array, n))
            return;
        chains_.clear();
        next_.clear();
        for (int i = 0; i < n; i++)
            add(array, i);
        array_ = array;
        count_ = n;
        generation_ = g_md_edit_generation;
        first_ = n ? array[0] : nullptr;
        last_ = n ? array[n - 1] : nullptr;
        last_hash_ = last_ ? hash_of_(last_) : 0;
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
    std::unordered_map<uint64_t, std::pair<int, int>> chains_; /* first and last position */
    std::vector<int> next_;
};
