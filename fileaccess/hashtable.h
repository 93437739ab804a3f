/*
** The bucketed hash table: fixed-size slots (a key, then the caller's
** value) kept in one growable array per bucket. Keys hash with Pearson's
** 8-bit hash, so at most 256 buckets are ever used; string keys are
** upper-cased before they are hashed, compared or stored, which makes
** lookups by name case-insensitive. Iteration runs bucket by bucket, and
** within a bucket in order of addition, so the hash decides the order
** callers list entries in.
**
** The table never clears a value: a new slot's value bytes are what the
** slot store hands out. A pointer from a lookup stays valid until the next
** insertion into or removal from the same bucket. No lock: users guard the
** table where they share it.
**
** Beside the slots each bucket keeps a wider hash of every key, so a lookup
** compares keys only where those agree; with 256 buckets at most, long
** buckets are the common case.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

/* Key kinds. */
enum {
    HASH_KEY_WSTR = 0,  /* UTF-16 string; only the low 8 bits of a unit hash */
    HASH_KEY_STR = 1,   /* narrow string */
    HASH_KEY_INT = 2,   /* 32-bit integer */
    HASH_KEY_FLOAT = 3, /* 32-bit real */
    HASH_KEY_RAW = 4,   /* key-size bytes */
};

/* Access modes. */
enum { HASH_FIND = 0, HASH_FIND_OR_ADD = 1, HASH_ADD = 2, HASH_REMOVE = 3 };

struct hash_bucket {
    int32_t used;
    void *slots;      /* xar of slot-size elements; null while empty */
    uint32_t *hashes; /* xar parallel to the slots: each key's 32-bit hash */
};

/* Adding (remove 0): counts the slot in and answers the address of a new
** slot at the end of the bucket's array. Removing (remove 1): removes the
** slot at index, closing the gap, and answers the bucket's array (null once
** emptied and freed); the caller decrements the used count. */
typedef void *(*hash_slot_store_fn)(int slot_size, hash_bucket *bucket, int remove, int index);

struct hash_table {
    int32_t bucket_count;
    hash_slot_store_fn store;
    int32_t key_size;
    int32_t slot_size;
    hash_bucket *buckets; /* xar of bucket_count records */
    int32_t whole_slot;   /* results point at the key rather than the value */
    int32_t cursor_bucket;
    int32_t cursor_slot;
    int32_t hashed_kind; /* the one kind the slots' hashes were taken for; -1 none yet, -2 several */
};

VYR_BEGIN_C

/* key_length counts characters for string keys, bytes for raw ones; null
** for a bucket count below 1, a negative size or a slot of more than 65535
** bytes. */
VYR_EXPORT hash_table *hash_table_create(int value_size, int bucket_count, int key_kind, hash_slot_store_fn store,
                                         int key_length, int whole_slot);
/* The slot's result pointer, or null. A string key too long for the key
** size is never added. Removal answers the slot store's result. */
VYR_EXPORT void *hash_table_access(hash_table *table, const void *key, int key_kind, int mode);
VYR_EXPORT void hash_table_first(hash_table *table);
/* Null once every slot has been visited. */
VYR_EXPORT void *hash_table_next(hash_table *table);
VYR_EXPORT void hash_table_free(hash_table *table);
/* Pearson's hash of a key as the access stores it (strings upper-cased). */
VYR_EXPORT int hash_table_key_hash(const void *key, int key_kind, int key_size);
/* The built-in slot store. */
VYR_EXPORT void *hash_table_slot_store(int slot_size, hash_bucket *bucket, int remove, int index);

VYR_END_C

/* Pearson's permutation of 0 to 255. */
extern const uint8_t hash_table_pearson[256];
