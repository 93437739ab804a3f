/*
 * Implements a hash table of fixed-size slots, each holding the key bytes followed by the value. A
 * probe key is first normalized, then a one-byte hash picks the bucket, and the bucket's slots are
 * searched in order. Beside its slots a bucket keeps an array of 32-bit hashes, where entry i must
 * belong to slot i, so additions and removals change both. Slots are obtained and removed through
 * a store function the creator may replace. The walk position lives in the table itself, so a
 * table supports one walk at a time.
 */
#include "fileaccess/hashtable.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrcase.h"

// Indexed by the running hash mixed with the next key byte. Changing an entry moves keys to other
// buckets and changes what hash_table_key_hash returns.
const uint8_t hash_table_pearson[256] = {
    1,   87,  49,  12,  176, 178, 102, 166, 121, 193, 6,   84,  249, 230, 44,  163, //
    14,  197, 213, 181, 161, 85,  218, 80,  64,  239, 24,  226, 236, 142, 38,  200, //
    110, 177, 104, 103, 141, 253, 255, 50,  77,  101, 81,  18,  45,  96,  31,  222, //
    25,  107, 190, 70,  86,  237, 240, 34,  72,  242, 20,  214, 244, 227, 149, 235, //
    97,  234, 57,  22,  60,  250, 82,  175, 208, 5,   127, 199, 111, 62,  135, 248, //
    174, 169, 211, 58,  66,  154, 106, 195, 245, 171, 17,  187, 182, 179, 0,   243, //
    132, 56,  148, 75,  128, 133, 158, 100, 130, 126, 91,  13,  153, 246, 216, 219, //
    119, 68,  223, 78,  83,  88,  201, 99,  122, 11,  92,  32,  136, 114, 52,  10,  //
    138, 30,  48,  183, 156, 35,  61,  26,  143, 74,  251, 94,  129, 162, 63,  152, //
    170, 7,   115, 167, 241, 206, 3,   150, 55,  59,  151, 220, 90,  53,  23,  131, //
    125, 173, 15,  238, 79,  95,  89,  16,  105, 137, 225, 224, 217, 160, 37,  123, //
    118, 73,  2,   157, 46,  116, 9,   145, 134, 228, 207, 212, 202, 215, 69,  229, //
    27,  188, 67,  124, 168, 252, 42,  4,   29,  108, 21,  247, 19,  205, 39,  203, //
    233, 40,  186, 147, 198, 192, 155, 33,  164, 191, 98,  204, 165, 180, 117, 76,  //
    140, 36,  210, 172, 41,  54,  159, 8,   185, 232, 113, 196, 231, 47,  146, 120, //
    51,  65,  28,  144, 254, 221, 93,  189, 194, 139, 112, 43,  71,  109, 184, 209, //
};

namespace {

/* Scratch bounds of an upper-cased probe key, terminator included. */
enum { WIDE_SCRATCH = 268, NARROW_SCRATCH = 536, MAX_SLOT = 65535, HASH_GROWTH = 8 };

/* The probe as the table stores it: string keys upper-cased into the
** caller's scratch; bytes is the key's stored size (terminator included). */
struct Probe {
    const void *key;
    int bytes;
};

// The result may point into the scratch buffers or at the caller's key, so both must outlive it.
// "abc" becomes "ABC" with 4 bytes as a narrow key and 8 bytes as a wide one.
Probe prepare(const void *key, int kind, int keySize, wchar16 *wide, char *narrow)
{
    switch (kind) {
    case HASH_KEY_WSTR:
        vyr_wstrn_toupper((const wchar16 *)key, wide, WIDE_SCRATCH);
        return {wide, (vyr_wstrlen(wide) + 1) * (int)sizeof(wchar16)};
    case HASH_KEY_STR: {
        size_t n = strnlen((const char *)key, NARROW_SCRATCH - 1);
        memcpy(narrow, key, n);
        narrow[n] = 0;
        vyr_str_toupper(narrow, narrow);
        return {narrow, (int)strlen(narrow) + 1};
    }
    case HASH_KEY_INT:
    case HASH_KEY_FLOAT: return {key, 4};
    default: return {key, keySize};
    }
}

uint8_t pearson(const void *key, int kind, int bytes)
{
    uint8_t h = 0;
    if (kind == HASH_KEY_WSTR) {
        // Only the low byte of each character is mixed in, which keeps the index below 256.
        // Characters that differ in the high byte alone collide here and are told apart by the key
        // compare.
        for (const wchar16 *p = (const wchar16 *)key; *p; p++)
            h = hash_table_pearson[(h ^ *p) & 0xFF];
    } else if (kind == HASH_KEY_STR) {
        for (const unsigned char *p = (const unsigned char *)key; *p; p++)
            h = hash_table_pearson[h ^ *p];
    } else {
        const unsigned char *p = (const unsigned char *)key;
        for (int i = 0; i < bytes; i++)
            h = hash_table_pearson[h ^ p[i]];
    }
    return h;
}

bool sameKey(const void *slot, const Probe &probe, int kind, int keySize)
{
    switch (kind) {
    case HASH_KEY_WSTR:
    // The terminator is part of the compare, so "AB" does not match a stored "ABC". The caller
    // must have checked that the probe fits the key size, or this would read into the value.
    case HASH_KEY_STR: return memcmp(slot, probe.key, probe.bytes) == 0;
    case HASH_KEY_INT: {
        // Copied out because slots follow each other at arbitrary sizes, so a key may not be
        // aligned for a direct read.
        int32_t a, b;
        memcpy(&a, slot, 4);
        memcpy(&b, probe.key, 4);
        return a == b;
    }
    case HASH_KEY_FLOAT: {
        float a, b;
        memcpy(&a, slot, 4);
        memcpy(&b, probe.key, 4);
        return a == b;
    }
    default: return memcmp(slot, probe.key, keySize) == 0;
    }
}

/* FNV-1a over the stored key bytes: a filter before the key compare. */
uint32_t wideHash(const Probe &probe)
{
    uint32_t h = 2166136261u;
    const unsigned char *p = (const unsigned char *)probe.key;
    for (int i = 0; i < probe.bytes; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

/* Equal keys have equal bytes for every kind but reals (0 and -0). */
bool filters(const hash_table *t, int kind) { return kind != HASH_KEY_FLOAT && t->hashed_kind == kind; }

// With a key size of 4, the caller gets slot + 4, the value, unless the table was created to hand
// out whole slots.
void *result(const hash_table *t, char *slot) { return t->whole_slot ? slot : slot + t->key_size; }

} // namespace

extern "C" {

void *hash_table_slot_store(int slot_size, hash_bucket *bucket, int remove, int index)
try {
    if (!remove) {
        // The array may move when it grows, so a pointer handed out earlier should not be kept
        // across additions to the same bucket.
        void *slot = bucket->slots ? xar_extend(&bucket->slots, 1) : (bucket->slots = xar_alloc(1, slot_size, 1));
        if (slot)
            bucket->used++;
        return slot;
    }
    // Adding raises the used count here, but removing leaves it to hash_table_access. A
    // replacement store must follow the same split, or the count drifts from the slots.
    xar_remove(&bucket->slots, index, 1);
    if (xar_count(&bucket->slots) == 0)
        xar_free(&bucket->slots);
    return bucket->slots;
}
QMO_C_CATCH(qmoNullConv)

hash_table *hash_table_create(int value_size, int bucket_count, int key_kind, hash_slot_store_fn store, int key_length,
                              int whole_slot)
try {
    // For wide strings key_length counts characters, terminator included: 32 gives 64 key bytes
    // and room for 31 characters. Integer and real keys take 4 bytes whatever key_length says.
    int keySize = key_kind == HASH_KEY_WSTR                                ? 2 * key_length
                  : key_kind == HASH_KEY_INT || key_kind == HASH_KEY_FLOAT ? 4
                                                                           : key_length;
    if (bucket_count < 1 || value_size < 0 || keySize < 0 || keySize + value_size > MAX_SLOT)
        return nullptr;
    hash_table *t = (hash_table *)xar_alloc(1, sizeof(hash_table), 1);
    if (!t)
        return nullptr;
    t->bucket_count = bucket_count;
    t->store = store ? store : hash_table_slot_store;
    t->key_size = keySize;
    t->slot_size = keySize + value_size;
    t->buckets = (hash_bucket *)xar_alloc(bucket_count, sizeof(hash_bucket), 1);
    if (!t->buckets) {
        xar_free(&t);
        return nullptr;
    }
    t->whole_slot = whole_slot;
    t->cursor_bucket = 0;
    // One before the first slot, because hash_table_next advances before it looks.
    t->cursor_slot = -1;
    // -1 means no key added yet; later it holds the kind of the keys, or -2 once kinds were mixed.
    t->hashed_kind = -1;
    return t;
}
QMO_C_CATCH(qmoNullConv)

int hash_table_key_hash(const void *key, int key_kind, int key_size)
try {
    if (!key)
        return 0;
    wchar16 wide[WIDE_SCRATCH];
    char narrow[NARROW_SCRATCH];
    Probe probe = prepare(key, key_kind, key_size, wide, narrow);
    return pearson(probe.key, key_kind, probe.bytes);
}
QMO_C_CATCH(qmoCrtZeroConv)

void *hash_table_access(hash_table *table, const void *key, int key_kind, int mode)
try {
    if (!table || !key)
        return nullptr;
    wchar16 wide[WIDE_SCRATCH];
    char narrow[NARROW_SCRATCH];
    Probe probe = prepare(key, key_kind, table->key_size, wide, narrow);
    // The hash is one byte, so a hash of 200 with 64 buckets gives bucket 8, and buckets beyond
    // the first 256 are not reached.
    hash_bucket *bucket = &table->buckets[pearson(probe.key, key_kind, probe.bytes) % table->bucket_count];
    /* A string longer than the key size matches no stored key. */
    bool fits = probe.bytes <= table->key_size;
    uint32_t wide32 = wideHash(probe);
    // HASH_ADD skips the search and so can store a key twice; a later search then finds the
    // earlier slot.
    if (bucket->slots && mode != HASH_ADD && fits) {
        // Stored hashes are compared only if the keys were all added under this kind, since the
        // hashed bytes depend on the kind. Otherwise the key compare decides alone.
        bool filter = filters(table, key_kind);
        char *slot = (char *)bucket->slots;
        for (int i = 0; i < bucket->used; i++, slot += table->slot_size) {
            if ((filter && bucket->hashes[i] != wide32) || !sameKey(slot, probe, key_kind, table->key_size))
                continue;
            if (mode != HASH_REMOVE)
                return result(table, slot);
            // A removal returns the store's answer, not the removed value, so a caller that needs
            // the value must read it first.
            void *after = table->store(table->slot_size, bucket, 1, i);
            // Removed at the same index as the slot, or the hashes after it would belong to the
            // wrong slots.
            xar_remove(&bucket->hashes, i, 1);
            if (--bucket->used == 0) {
                bucket->slots = nullptr;
                xar_free(&bucket->hashes);
            }
            return after;
        }
    }
    if (mode != HASH_FIND_OR_ADD && mode != HASH_ADD)
        return nullptr;
    /* Never cut to fit: a string that long would run into the value. */
    if (!fits)
        return nullptr;
    char *slot = (char *)table->store(table->slot_size, bucket, 0, 0);
    if (!slot)
        return nullptr;
    if (!xar_alloc_or_append(&bucket->hashes, 1, sizeof wide32, HASH_GROWTH, &wide32)) {
        // Takes back the slot just added, so slots and hashes stay equally long. The store already
        // raised the count, which makes used - 1 the new slot's index.
        table->store(table->slot_size, bucket, 1, bucket->used - 1);
        if (--bucket->used == 0)
            bucket->slots = nullptr;
        return nullptr;
    }
    // The first key sets the kind; a different kind turns it into -2, which matches no kind and
    // switches the filter off for good.
    if (table->hashed_kind != key_kind)
        table->hashed_kind = table->hashed_kind == -1 ? key_kind : -2;
    // Copies just the probe's bytes; a short string leaves the rest of the key field as it was,
    // which the compare does not look at. Filling a new value is the caller's task.
    memcpy(slot, probe.key, probe.bytes);
    return result(table, slot);
}
QMO_C_CATCH(qmoNullConv)

void hash_table_first(hash_table *table)
try {
    if (!table)
        return;
    table->cursor_bucket = 0;
    table->cursor_slot = -1;
}
QMO_C_CATCH_VOID(qmoNullConv)

void *hash_table_next(hash_table *table)
try {
    if (!table)
        return nullptr;
    table->cursor_slot++;
    // Skips empty buckets: with used counts 0 and 2, the first call moves on to bucket 1, slot 0,
    // and the next gives slot 1. Removing entries during a walk renumbers slots, so one may be
    // passed over.
    while (table->cursor_bucket < table->bucket_count &&
           table->cursor_slot >= table->buckets[table->cursor_bucket].used) {
        table->cursor_bucket++;
        table->cursor_slot = 0;
    }
    // The cursor stays past the end, so further calls also return null until hash_table_first
    // resets it.
    if (table->cursor_bucket >= table->bucket_count)
        return nullptr;
    char *slots = (char *)table->buckets[table->cursor_bucket].slots;
    return result(table, slots + (size_t)table->cursor_slot * table->slot_size);
}
QMO_C_CATCH(qmoNullConv)

void hash_table_free(hash_table *table)
try {
    if (!table)
        return;
    // Frees the arrays alone; whatever the stored values point to remains the caller's to release.
    for (int i = 0; i < table->bucket_count; i++) {
        xar_free(&table->buckets[i].slots);
        xar_free(&table->buckets[i].hashes);
    }
    xar_free(&table->buckets);
    xar_free(&table);
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
