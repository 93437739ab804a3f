/*
** The bucketed hash table against a model in Python written from the
** published permutation: the same random finds, adds, duplicate adds,
** removals and iterations over every key kind must give the same slots in
** the same order. Then the edge cases one by one.
*/
#include "fileaccess/hashtable.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwstr.h"
#include "tests/support/vyrtestpy.h"

namespace {

/* The model: buckets of [key, id] in order of addition. */
const char *kModel = R"PY(
import struct, sys
kind = latin = 0
T = [
    1, 87, 49, 12, 176, 178, 102, 166, 121, 193, 6, 84, 249, 230, 44, 163,
    14, 197, 213, 181, 161, 85, 218, 80, 64, 239, 24, 226, 236, 142, 38, 200,
    110, 177, 104, 103, 141, 253, 255, 50, 77, 101, 81, 18, 45, 96, 31, 222,
    25, 107, 190, 70, 86, 237, 240, 34, 72, 242, 20, 214, 244, 227, 149, 235,
    97, 234, 57, 22, 60, 250, 82, 175, 208, 5, 127, 199, 111, 62, 135, 248,
    174, 169, 211, 58, 66, 154, 106, 195, 245, 171, 17, 187, 182, 179, 0, 243,
    132, 56, 148, 75, 128, 133, 158, 100, 130, 126, 91, 13, 153, 246, 216, 219,
    119, 68, 223, 78, 83, 88, 201, 99, 122, 11, 92, 32, 136, 114, 52, 10,
    138, 30, 48, 183, 156, 35, 61, 26, 143, 74, 251, 94, 129, 162, 63, 152,
    170, 7, 115, 167, 241, 206, 3, 150, 55, 59, 151, 220, 90, 53, 23, 131,
    125, 173, 15, 238, 79, 95, 89, 16, 105, 137, 225, 224, 217, 160, 37, 123,
    118, 73, 2, 157, 46, 116, 9, 145, 134, 228, 207, 212, 202, 215, 69, 229,
    27, 188, 67, 124, 168, 252, 42, 4, 29, 108, 21, 247, 19, 205, 39, 203,
    233, 40, 186, 147, 198, 192, 155, 33, 164, 191, 98, 204, 165, 180, 117, 76,
    140, 36, 210, 172, 41, 54, 159, 8, 185, 232, 113, 196, 231, 47, 146, 120,
    51, 65, 28, 144, 254, 221, 93, 189, 194, 139, 112, 43, 71, 109, 184, 209]
def upper(u):
    if 0x61 <= u <= 0x7A or (latin and 0xE0 <= u <= 0xFE and u != 0xF7):
        return u - 0x20
    return u

def probe(text):
    """(units hashed, stored bytes, comparable key)."""
    if kind == 0:
        units = [upper(int(text[i:i + 4], 16)) for i in range(0, len(text), 4)]
        return units, 2 * (len(units) + 1), tuple(units)
    data = bytes.fromhex(text)
    if kind == 1:
        data = data.upper()
        return list(data), len(data) + 1, data
    if kind == 3:
        return list(data), 4, struct.unpack("<f", data)[0]
    return list(data), len(data), data

def run(header, ops):
    global kind, latin
    kind, nb, keysize, latin = (int(x) for x in header.split())
    buckets = [[] for _ in range(nb)]
    next_id = 1
    for line in ops:
        if not line:
            continue
        if line == "it":
            print(" ".join(str(i) for b in buckets for _, i in b) or "-")
            continue
        mode, text = int(line[0]), line[2:]
        units, size, key = probe(text)
        h = 0
        for u in units:
            h = T[(h ^ u) & 0xFF]
        b = buckets[h % nb]
        hit = None if mode == 2 else next((n for n, (k, _) in enumerate(b) if k == key), None)
        if hit is not None:
            if mode == 3:
                del b[hit]
                print("rm " + ("empty" if not b else "kept"))
            else:
                print(b[hit][1])
        elif mode in (0, 3) or size > keysize:
            print("null")
        else:
            b.append((key, next_id))
            print(next_id)
            next_id += 1

sections = []
for line in open(sys.argv[1]).read().split("\n"):
    if line.startswith("run "):
        sections.append((line[4:], []))
    elif line:
        sections[-1][1].append(line)
for header, ops in sections:
    run(header, ops)
)PY";

// Eight bytes for each value, of which the tests use only id. Together with the key this sets the
// slot size, for example 2 + 8 = 10 for a two-byte raw key.
struct Value {
    int32_t id;
    int32_t spare;
};

std::string hex(const void *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = ((const unsigned char *)p)[i];
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

/* One key kind's run: keys drawn from a small set so that finds hit,
** duplicates meet and buckets empty out. */
struct ModelRun {
    // The kind numbers are written to the model as they are, so the enumerators must keep matching
    // the numbers its script tests. keyLength counts units for wide keys and bytes for narrow and
    // raw ones, and is 0 for integers and floats.
    int kind, buckets, keyLength;
    std::vector<std::string> lines; /* for the model */
    // The table's answers, worded exactly as the model prints them: an id, "null", "rm kept", "rm
    // empty" or a list of ids. Each operation adds one entry here and one to lines, while the
    // "run" header adds to lines alone.
    std::vector<std::string> ours;

    /* The key bytes as the table reads them, and its text for the model. */
    void key(std::mt19937 &rng, std::u16string &wide, std::string &bytes, std::string &text)
    {
        // Picked for the awkward cases: accented letters that fold only when Latin case is
        // enabled, the division sign, which lies among them but has no upper case, and U+0141,
        // whose low byte equals 'A' so that the two hash alike yet must stay different keys.
        static const char16_t wideChars[] = u"abAB\u00e9\u00c9\u0101\u0141\u00f71";
        static const char narrowChars[] = "abAB1z";
        int length = 1 + (int)(rng() % 4);
        wide.clear();
        bytes.clear();
        switch (kind) {
        case HASH_KEY_WSTR:
            /* Now and then one too long for the key size. */
            if (rng() % 40 == 0)
                length = keyLength + 2;
            // The array's size in bytes divided by 2 counts the units, and the - 1 leaves out the
            // terminator. A length of 4 already overflows a key size of 4 units, since the
            // terminator needs room too: 2 * (4 + 1) = 10 bytes against 8.
            for (int i = 0; i < length; i++)
                wide += wideChars[rng() % (sizeof wideChars / 2 - 1)];
            text.clear();
            for (char16_t c : wide) {
                char u[8];
                // The fixed width matters because the model cuts the text into groups of four
                // digits; 'a' must arrive as 0061. Four digits and the terminator fit in u.
                snprintf(u, sizeof u, "%04x", (unsigned)c);
                text += u;
            }
            return;
        case HASH_KEY_STR:
            for (int i = 0; i < length; i++)
                bytes += narrowChars[rng() % (sizeof narrowChars - 1)];
            text = hex(bytes.data(), bytes.size());
            return;
        case HASH_KEY_INT: {
            // The values differ in different bytes, so a hash or comparison that skipped part of
            // the integer would show. The modulus below must follow the number of entries.
            static const int32_t ints[] = {0, 1, -1, 255, 256, 65537, INT32_MIN, 7};
            int32_t v = ints[rng() % 8];
            bytes.assign((const char *)&v, 4);
            break;
        }
        case HASH_KEY_FLOAT: {
            // Here equality and bytes disagree. NAN never equals itself, so it is never found and
            // each find-or-add makes another slot. The two zeros compare equal but hash from
            // different bytes, so they meet only if both land in the same bucket.
            static const float floats[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e10f, NAN, 3.0f};
            float v = floats[rng() % 7];
            bytes.assign((const char *)&v, 4);
            break;
        }
        default:
            // Zero bytes are drawn on purpose: a raw key has to be hashed and compared over its
            // whole length, not up to a terminator.
            for (int i = 0; i < keyLength; i++)
                bytes += (char)("\x00\x01\xff"[rng() % 3]);
        }
        text = hex(bytes.data(), bytes.size());
    }

    void run(unsigned seed, int ops)
    {
        // The last argument, whole, is 0, so results point at the value behind the key, and the
        // ids can be written and read there directly.
        hash_table *t = hash_table_create(sizeof(Value), buckets, kind, nullptr, keyLength, 0);
        ASSERT_NE(t, nullptr);
        // The model compares sizes in bytes, so wide lengths are doubled: 4 units become 8.
        // Integers and floats are 4 bytes whatever keyLength says.
        int keySize = kind == HASH_KEY_WSTR ? 2 * keyLength : kind == 2 || kind == 3 ? 4 : keyLength;
        lines.push_back("run " + std::to_string(kind) + " " + std::to_string(buckets) + " " + std::to_string(keySize) +
                        " " + std::to_string(vyr_latin_case_enabled() ? 1 : 0));
        // A fixed seed gives the same operations on every run, so a failure can be repeated.
        std::mt19937 rng(seed);
        int nextId = 1;
        for (int i = 0; i < ops; i++) {
            unsigned pick = rng() % 20;
            // The last operation is an iteration whatever was drawn, so the final contents and
            // order of the table are compared too.
            if (pick == 0 || i == ops - 1) {
                lines.push_back("it");
                std::string order;
                // Puts the cursor back at the start; hash_table_next then walks the buckets in
                // order, and the slots within each in order of addition, as the model does.
                hash_table_first(t);
                while (void *v = hash_table_next(t)) {
                    int32_t id;
                    memcpy(&id, v, 4);
                    order += (order.empty() ? "" : " ") + std::to_string(id);
                }
                ours.push_back(order.empty() ? "-" : order);
                continue;
            }
            // Out of 20 draws, 0 iterates, 1 to 6 find, 7 to 12 find or add, 13 and 14 add a
            // duplicate and 15 to 19 remove. Frequent removals keep buckets emptying and filling
            // again.
            int mode = pick < 7 ? HASH_FIND : pick < 13 ? HASH_FIND_OR_ADD : pick < 15 ? HASH_ADD : HASH_REMOVE;
            std::u16string wide;
            std::string bytes, text;
            key(rng, wide, bytes, text);
            const void *k = kind == HASH_KEY_WSTR ? (const void *)wide.c_str() : (const void *)bytes.c_str();
            lines.push_back(std::to_string(mode) + " " + text);
            // A removal answers null both when the key is absent and when it empties the bucket,
            // so only a find beforehand can tell them apart. The extra find is not sent to the
            // model, which is fine because a find changes nothing. HASH_ADD makes a new slot in
            // any case and needs no lookup.
            bool existed = mode != HASH_ADD && hash_table_access(t, k, kind, HASH_FIND);
            void *r = hash_table_access(t, k, kind, mode);
            if (mode == HASH_REMOVE)
                ours.push_back(!existed ? "null" : r ? "rm kept" : "rm empty");
            else if (!r)
                ours.push_back("null");
            else {
                /* Raw keys of odd sizes leave values unaligned. */
                int32_t id;
                // A result for a key that was not there means a new slot. It gets the next number,
                // and the counter moves only then, in step with the model's next_id; existing
                // slots just give back the number stored earlier.
                if (!existed) {
                    id = nextId++;
                    memcpy(r, &id, 4);
                }
                memcpy(&id, r, 4);
                ours.push_back(std::to_string(id));
            }
        }
        hash_table_free(t);
    }
};

TEST(HashTable, AgreesWithModelOverEveryKeyKind)
{
    // The bucket counts cover the extremes: with 1 all keys share a bucket, with 256 the hash is
    // the bucket number, and with 300 the buckets above 255 can never be reached, since a hash is
    // one byte.
    const ModelRun runs[] = {
        {HASH_KEY_WSTR, 7, 4, {}, {}}, {HASH_KEY_WSTR, 256, 6, {}, {}}, {HASH_KEY_STR, 13, 5, {}, {}},
        {HASH_KEY_INT, 5, 0, {}, {}},  {HASH_KEY_FLOAT, 3, 0, {}, {}},  {HASH_KEY_RAW, 300, 2, {}, {}},
        {HASH_KEY_RAW, 1, 3, {}, {}},
    };
    /* One model run for all: starting Python is the slow part. */
    std::vector<std::string> input, ours;
    unsigned seed = 1;
    // Taken by value because the array is const and run() appends to both lists.
    for (ModelRun r : runs) {
        r.run(seed++, 700);
        input.insert(input.end(), r.lines.begin(), r.lines.end());
        ours.insert(ours.end(), r.ours.begin(), r.ours.end());
    }
    std::vector<std::string> model = testPythonLines(kModel, input);
    ASSERT_EQ(model.size(), ours.size());
    size_t op = 0;
    for (size_t i = 0; i < model.size(); i++, op++) {
        // Headers have no answer, so op skips them while i counts answers only. With 700
        // operations per run, ours[0] belongs to input[1] and ours[700] to input[702].
        while (input[op].compare(0, 4, "run ") == 0)
            op++;
        ASSERT_EQ(ours[i], model[i]) << "op " << op << ": " << input[op];
    }
}

TEST(HashTable, PermutationAsPublished)
{
    const uint8_t first[] = {1, 87, 49, 12, 176, 178, 102, 166};
    EXPECT_EQ(memcmp(hash_table_pearson, first, sizeof first), 0);
    // 256 distinct values in a byte table mean that each occurs exactly once, so it is a
    // permutation.
    std::set<int> seen(hash_table_pearson, hash_table_pearson + 256);
    EXPECT_EQ(seen.size(), 256u);
    // The hash starts at 0 and an empty key mixes in nothing, so 0 is the result for either text
    // kind.
    EXPECT_EQ(hash_table_key_hash(u"", HASH_KEY_WSTR, 0), 0);
    EXPECT_EQ(hash_table_key_hash("", HASH_KEY_STR, 0), 0);
    /* One unit: T[unit], the wide key's high byte taking no part. */
    EXPECT_EQ(hash_table_key_hash(u"\u0141", HASH_KEY_WSTR, 0), hash_table_pearson[0x41]);
    // Text is folded to upper case before hashing, and wide and narrow forms of the same ASCII
    // text agree.
    EXPECT_EQ(hash_table_key_hash(u"a", HASH_KEY_WSTR, 0), hash_table_key_hash("A", HASH_KEY_STR, 0));
}

// Owns the table and frees it at the end of the scope, also when an ASSERT leaves the test early.
// It must not be copied, or the table would be freed twice.
struct Table {
    hash_table *t;
    Table(int kind, int keyLength, int whole, int buckets = 4, hash_slot_store_fn store = nullptr)
        : t(hash_table_create(sizeof(Value), buckets, kind, store, keyLength, whole))
    {
    }
    ~Table() { hash_table_free(t); }
    // The cast holds only for tables made with whole set to 0. Otherwise the result points at the
    // key, and such tests call hash_table_access themselves.
    Value *at(const void *key, int kind, int mode) { return (Value *)hash_table_access(t, key, kind, mode); }
};

TEST(HashTable, CaseFoldsWideKeysIntoOneUpperCaseSlot)
{
    // With whole set, results point at the start of the slot, where the key is stored, so it can
    // be read as text. "dirName" takes 7 units and the terminator, exactly the 8 allowed.
    Table w(HASH_KEY_WSTR, 8, 1);
    auto *slot = (wchar16 *)hash_table_access(w.t, u"dirName", HASH_KEY_WSTR, HASH_FIND_OR_ADD);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::u16string(slot), u"DIRNAME");
    EXPECT_EQ(hash_table_access(w.t, u"DIRNAME", HASH_KEY_WSTR, HASH_FIND), slot);
    EXPECT_EQ(hash_table_access(w.t, u"dirname", HASH_KEY_WSTR, HASH_FIND_OR_ADD), slot);
    hash_table_first(w.t);
    EXPECT_EQ(hash_table_next(w.t), slot);
    EXPECT_EQ(hash_table_next(w.t), nullptr);
}

TEST(HashTable, ModesOnOneKey)
{
    Table n(HASH_KEY_STR, 8, 0);
    EXPECT_EQ(n.at("key", HASH_KEY_STR, HASH_FIND), nullptr);
    hash_table_first(n.t);
    EXPECT_EQ(hash_table_next(n.t), nullptr) << "a find adds nothing";
    Value *first = n.at("key", HASH_KEY_STR, HASH_FIND_OR_ADD);
    ASSERT_NE(first, nullptr);
    first->id = 1;
    EXPECT_EQ(n.at("KEY", HASH_KEY_STR, HASH_FIND_OR_ADD), first);
    // HASH_ADD does not look for an equal key, so "Key" gets a second slot behind "key" although
    // the two fold to the same text.
    Value *second = n.at("Key", HASH_KEY_STR, HASH_ADD);
    ASSERT_NE(second, nullptr);
    second->id = 2;
    // Looked up again after the add, so nothing below relies on the earlier address still being
    // good.
    first = n.at("key", HASH_KEY_STR, HASH_FIND);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 1) << "the first of two equal keys";
    EXPECT_NE(n.at("key", HASH_KEY_STR, HASH_REMOVE), nullptr) << "the bucket keeps the second";
    EXPECT_EQ(n.at("key", HASH_KEY_STR, HASH_FIND)->id, 2);
    // Null here reports success: the slot went and left the bucket empty. The same call on the
    // missing key two lines below also gives null, so a caller cannot tell the cases apart by the
    // result.
    EXPECT_EQ(n.at("key", HASH_KEY_STR, HASH_REMOVE), nullptr) << "emptied";
    EXPECT_EQ(n.at("key", HASH_KEY_STR, HASH_FIND), nullptr);
    EXPECT_EQ(n.at("key", HASH_KEY_STR, HASH_REMOVE), nullptr);
    // An emptied bucket must have given up its slot array as well, not just set its count to zero.
    for (int b = 0; b < n.t->bucket_count; b++) {
        EXPECT_EQ(n.t->buckets[b].used, 0);
        EXPECT_EQ(n.t->buckets[b].slots, nullptr);
    }
}

TEST(HashTable, ResultsPointAtKeyOrValue)
{
    const int32_t key = 42;
    for (int whole : {0, 1}) {
        Table t(HASH_KEY_INT, 0, whole);
        char *r = (char *)hash_table_access(t.t, &key, HASH_KEY_INT, HASH_FIND_OR_ADD);
        ASSERT_NE(r, nullptr);
        // Finds the slot by the table's own rule, hash modulo the bucket count, where 4 is Table's
        // default. Being the only key, it sits first in its bucket.
        char *slot = (char *)t.t->buckets[hash_table_key_hash(&key, HASH_KEY_INT, 4) % 4].slots;
        // A slot holds the key and then the value, so the value of a 4-byte integer key begins at
        // slot + 4.
        EXPECT_EQ(r, whole ? slot : slot + 4);
        int32_t stored;
        memcpy(&stored, slot, 4);
        EXPECT_EQ(stored, key);
    }
}

TEST(HashTable, RefusesWhatCannotBeUsed)
{
    Table w(HASH_KEY_WSTR, 4, 0);
    EXPECT_NE(w.at(u"abc", HASH_KEY_WSTR, HASH_FIND_OR_ADD), nullptr) << "three and the terminator fit";
    // Four units and the terminator need 10 bytes and the key size is 8. Cutting the key would
    // make it collide with "abc" or others, so it is refused even when adding is allowed.
    EXPECT_EQ(w.at(u"abcd", HASH_KEY_WSTR, HASH_FIND_OR_ADD), nullptr) << "never cut to fit";
    EXPECT_EQ(w.at(u"abcd", HASH_KEY_WSTR, HASH_ADD), nullptr);
    EXPECT_EQ(w.at(nullptr, HASH_KEY_WSTR, HASH_FIND_OR_ADD), nullptr);
    EXPECT_EQ(hash_table_access(nullptr, u"a", HASH_KEY_WSTR, HASH_FIND_OR_ADD), nullptr);
    EXPECT_EQ(hash_table_create(8, 0, HASH_KEY_INT, nullptr, 0, 0), nullptr);
    // The value alone is 65535 bytes and the integer key adds 4, and creation must fail rather
    // than return a table with such slots.
    EXPECT_EQ(hash_table_create(65535, 1, HASH_KEY_INT, nullptr, 0, 0), nullptr);
    hash_table_first(nullptr);
    EXPECT_EQ(hash_table_next(nullptr), nullptr);
    hash_table_free(nullptr);
}

TEST(HashTable, KindsMixOnOneTable)
{
    /* An integer and its four bytes as a raw key hash and compare alike. */
    Table t(HASH_KEY_INT, 0, 0, 3);
    const int32_t seven = 7, nine = 9;
    void *slot = hash_table_access(t.t, &seven, HASH_KEY_INT, HASH_FIND_OR_ADD);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(hash_table_access(t.t, &seven, HASH_KEY_RAW, HASH_FIND), slot);
    // The other direction: added as raw bytes, then found as an integer.
    void *second = hash_table_access(t.t, &nine, HASH_KEY_RAW, HASH_FIND_OR_ADD);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(hash_table_access(t.t, &nine, HASH_KEY_INT, HASH_FIND), second);
    EXPECT_EQ(hash_table_access(t.t, &seven, HASH_KEY_INT, HASH_FIND), slot);
}

/* A caller's store: the built-in one, with each call written down. */
std::vector<std::string> storeCalls;
void *recordingStore(int slotSize, hash_bucket *bucket, int remove, int index)
{
    // Written down before the built-in store runs, so "used" is the count before the change. The
    // index is recorded for removals only.
    storeCalls.push_back(std::to_string(slotSize) + (remove ? " remove " + std::to_string(index) : " add") + " used " +
                         std::to_string(bucket->used));
    return hash_table_slot_store(slotSize, bucket, remove, index);
}

TEST(HashTable, CallersStoreServesTheSlots)
{
    storeCalls.clear();
    // A single bucket puts both keys side by side, which makes the indexes and counts predictable.
    Table t(HASH_KEY_RAW, 2, 0, 1, recordingStore);
    const char a[] = "aa", b[] = "bb";
    ASSERT_NE(t.at(a, HASH_KEY_RAW, HASH_FIND_OR_ADD), nullptr);
    ASSERT_NE(t.at(b, HASH_KEY_RAW, HASH_FIND_OR_ADD), nullptr);
    ASSERT_NE(t.at(a, HASH_KEY_RAW, HASH_REMOVE), nullptr);
    EXPECT_EQ(t.at(b, HASH_KEY_RAW, HASH_REMOVE), nullptr);
    // Slots are 10 bytes, a 2-byte key and an 8-byte value. Removing "aa" at index 0 moves "bb"
    // down, so its own removal is again at index 0, now with one slot in use.
    const std::vector<std::string> expected = {"10 add used 0", "10 add used 1", "10 remove 0 used 2",
                                               "10 remove 0 used 1"};
    EXPECT_EQ(storeCalls, expected);
    EXPECT_EQ(t.t->buckets[0].used, 0);
}

} // namespace
