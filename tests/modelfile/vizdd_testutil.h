/*
** Small data-dictionary tables over test records, built with offsetof and
** sizeof: "rec" (a count, a dynamic array of wide-string pointers and an
** inline record), "all" (every value type and every array kind, a pointer
** record, a record array, a variant and a linked-list field) and the
** variant alternatives. A VizDdTables object holds its own copy of every
** table, so a test may patch entries (the codec writes words 19 to 23).
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "modelfile/vizdd.h"
#include "modelfile/viztext.h"

struct VizTestPart {
    int32_t id;
};

struct VizTestRec {
    int32_t count;
    char16_t **names; /* xar of wide strings */
    VizTestPart part;
};

/* The type decides which union member is live. viz_test_select_value and viz_test_free_all both go
   by it, so a new alternative needs a change in both as well as in viz_test_alternatives. */
struct VizTestValue {
    int32_t type; /* 50 double, 51 wide string, 52 int */
    union {
        double d;
        char16_t *s;
        int32_t i;
    } v;
};

/* The pointer members own their memory, apart from the wide string in value, which is owned just
   when its type is 51. A new owning member needs a release in viz_test_free_all and an entry in
   VizDdTables. */
struct VizTestAll {
    int32_t i;
    double d;
    char s[32];
    char c;
    int16_t sh;
    float f;
    uint8_t uc;
    uint16_t us;
    uint32_t u;
    char16_t w[16];
    int32_t i11;
    char *ps;
    char16_t *pw;
    double fixed[2][3];
    int32_t n_counted;
    /* Holds n_counted elements; viz_test_random_all leaves it null for a count of 0. */
    int32_t *counted;
    int32_t *alloc_fixed; /* 3 elements */
    int32_t n_virtual;
    double *alloc_virtual; /* 4 allocated, n_virtual used */
    int32_t n_inline;
    /* The first n_inline of the 8 elements are in use. */
    int16_t inline_counted[8];
    int32_t *xar_ints;
    void *har_doubles; /* a chunked array of doubles */
    char **xar_pstr;
    /* Three strings of at most 7 characters, each with its terminator. */
    char names[3][8];
    VizTestPart *ppart;
    VizTestPart *parts; /* xar of records */
    VizTestValue value;
    int32_t no_diff;
    VizTestAll *next;
};

/* One entry; dims zero-terminated. */
inline VIZ_DD_ENTRY viz_test_entry(const char *name, uint32_t flags, size_t offset,
                                   std::initializer_list<int32_t> dims = {}, const char *default_text = nullptr,
                                   const char *length_field = nullptr)
{
    /* What is not set here stays zero or null, so an entry without a sub-table, callback or cached
       number needs no further setup. */
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    e.offset = int32_t(offset);
    int i = 0;
    /* Values past the fourth are dropped. Fewer leave zeros behind them, which end the list: {2,
       3} becomes 2, 3, 0, 0. */
    for (int32_t d : dims)
        if (i < 4)
            e.dims[i++] = d;
    /* The entry keeps the pointers it is given, so the texts must live as long as the entry does. */
    e.default_text = default_text;
    e.length_field = length_field;
    return e;
}

/* A table entry over count entries of records of size bytes. */
inline VIZ_DD_ENTRY viz_test_table(const char *name, uint32_t flags, VIZ_DD_ENTRY *fields, int count, size_t size,
                                   size_t offset = 0, std::initializer_list<int32_t> dims = {},
                                   const char *default_text = nullptr)
{
    VIZ_DD_ENTRY e = viz_test_entry(name, flags, offset, dims, default_text);
    /* The fields are referred to, not copied: patching them later shows through each entry that
       names the same array, and the array must outlive the entry. */
    e.sub_table = fields;
    e.count = count;
    e.size = int32_t(size);
    return e;
}

/* The variant's alternatives, chosen by the value record's type. */
inline VIZ_DD_ENTRY viz_test_alternatives[3] = {
    viz_test_entry("(d_val)", VIZ_T_DOUBLE, offsetof(VizTestValue, v), {}, "0.0"),
    viz_test_entry("(s_val)", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER, offsetof(VizTestValue, v), {}, "NULL"),
    viz_test_entry("(i_val)", VIZ_T_INT, offsetof(VizTestValue, v), {}, "0"),
};

/* select(record, parent): the record is the value field's own address. */
inline void *viz_test_select_value(void *record, void *)
{
    /* Without a record there is no type to read, so no alternative can be chosen. */
    if (!record)
        return nullptr;
    int32_t type;
    /* record points at v, so stepping back by the offset of v reaches the start of the
       VizTestValue, where type is the first member. This works just for a v that lies inside such
       a record. */
    memcpy(&type, static_cast<char *>(record) - offsetof(VizTestValue, v), sizeof type);
    /* The type is the index plus 50, so the array order is binding: 51 picks entry 1, the wide
       string. A type outside 50 to 52 gives null. */
    return type >= 50 && type <= 52 ? &viz_test_alternatives[type - 50] : nullptr;
}

/* The entries point into the arrays of the same object, so a test can patch one object without
   touching another. The exception is viz_test_alternatives, which all objects share. */
struct VizDdTables {
    VIZ_DD_ENTRY part_fields[1];
    VIZ_DD_ENTRY part;
    VIZ_DD_ENTRY rec_fields[3];
    VIZ_DD_ENTRY rec;
    VIZ_DD_ENTRY value_fields[2];
    /* The constructor fills 30 of the 34 slots; loops must go by all.count, since the rest is left
       unset. */
    VIZ_DD_ENTRY all_fields[34];
    VIZ_DD_ENTRY all;

    VizDdTables()
    {
        part_fields[0] = viz_test_entry("id", VIZ_T_INT, offsetof(VizTestPart, id), {}, "0");
        /* Must be complete before rec_fields[2] copies it. The copy and the original then share
           part_fields but are separate entries, so one can be replaced while the other stays. */
        part = viz_test_table("part", 0, part_fields, 1, sizeof(VizTestPart), offsetof(VizTestRec, part));

        rec_fields[0] = viz_test_entry("count", VIZ_T_INT, offsetof(VizTestRec, count), {}, "0");
        rec_fields[1] = viz_test_entry("names", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER | VIZ_XAR,
                                       offsetof(VizTestRec, names), {}, "NULL");
        rec_fields[2] = part;
        rec = viz_test_table("rec", VIZ_POINTER, rec_fields, 3, sizeof(VizTestRec), 0, {}, "NULL");

        value_fields[0] = viz_test_entry("type", VIZ_T_INT, offsetof(VizTestValue, type), {}, "0");
        /* A variant has no size of its own here: the select callback, set on the next line,
           returns the alternative to use for a given record. */
        value_fields[1] = viz_test_table("value", VIZ_VARIANT, viz_test_alternatives, 3, 0, offsetof(VizTestValue, v));
        value_fields[1].select = viz_test_select_value;

        using A = VizTestAll;
        /* The order of the entries fixes their indexes, and tests rely on it: "d" has to be entry
           1. Each count, such as n_counted, also stands before the array that names it as its
           length field. */
        VIZ_DD_ENTRY *f = all_fields;
        *f++ = viz_test_entry("i", VIZ_T_INT, offsetof(A, i), {}, "-1");
        *f++ = viz_test_entry("d", VIZ_T_DOUBLE, offsetof(A, d), {}, "0.5");
        *f++ = viz_test_entry("s", VIZ_T_STRING, offsetof(A, s), {32}, "NULL");
        *f++ = viz_test_entry("c", VIZ_T_CHAR, offsetof(A, c), {}, "x");
        *f++ = viz_test_entry("sh", VIZ_T_SHORT, offsetof(A, sh), {}, "0");
        *f++ = viz_test_entry("f", VIZ_T_FLOAT, offsetof(A, f), {}, "0.0");
        *f++ = viz_test_entry("uc", VIZ_T_UCHAR, offsetof(A, uc), {}, "0");
        *f++ = viz_test_entry("us", VIZ_T_USHORT, offsetof(A, us), {}, "0");
        *f++ = viz_test_entry("u", VIZ_T_INT9, offsetof(A, u), {}, "0");
        *f++ = viz_test_entry("w", uint32_t(VIZ_T_WSTRING) | VIZ_TRUNCATE, offsetof(A, w), {16}, "NULL");
        *f++ = viz_test_entry("i11", VIZ_T_INT11, offsetof(A, i11), {}, "0");
        *f++ = viz_test_entry("ps", uint32_t(VIZ_T_STRING) | VIZ_POINTER, offsetof(A, ps), {}, "NULL");
        *f++ = viz_test_entry("pw", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER, offsetof(A, pw), {}, "NULL");
        *f++ = viz_test_entry("fixed", uint32_t(VIZ_T_DOUBLE) | VIZ_FIXED, offsetof(A, fixed), {2, 3}, "0.0");
        *f++ = viz_test_entry("n_counted", VIZ_T_INT, offsetof(A, n_counted), {}, "0");
        *f++ =
            viz_test_entry("counted", uint32_t(VIZ_T_INT) | VIZ_COUNTED, offsetof(A, counted), {}, "NULL", "n_counted");
        *f++ =
            viz_test_entry("alloc_fixed", uint32_t(VIZ_T_INT) | VIZ_ALLOC_FIXED, offsetof(A, alloc_fixed), {3}, "NULL");
        *f++ = viz_test_entry("n_virtual", VIZ_T_INT, offsetof(A, n_virtual), {}, "0");
        *f++ = viz_test_entry("alloc_virtual", uint32_t(VIZ_T_DOUBLE) | VIZ_ALLOC_VIRTUAL, offsetof(A, alloc_virtual),
                              {4}, "NULL", "n_virtual");
        *f++ = viz_test_entry("n_inline", VIZ_T_INT, offsetof(A, n_inline), {}, "0");
        *f++ = viz_test_entry("inline_counted", uint32_t(VIZ_T_SHORT) | VIZ_INLINE_COUNTED, offsetof(A, inline_counted),
                              {8}, "0", "n_inline");
        *f++ = viz_test_entry("xar_ints", uint32_t(VIZ_T_INT) | VIZ_XAR, offsetof(A, xar_ints), {4}, "NULL");
        *f++ = viz_test_entry("har_doubles", uint32_t(VIZ_T_DOUBLE) | VIZ_HAR, offsetof(A, har_doubles), {4}, "NULL");
        *f++ = viz_test_entry("xar_pstr", uint32_t(VIZ_T_STRING) | VIZ_POINTER | VIZ_XAR, offsetof(A, xar_pstr), {4},
                              "NULL");
        *f++ = viz_test_entry("names", uint32_t(VIZ_T_STRING) | VIZ_FIXED, offsetof(A, names), {3, 8}, "NULL");
        *f++ =
            viz_test_table("ppart", VIZ_POINTER, part_fields, 1, sizeof(VizTestPart), offsetof(A, ppart), {}, "NULL");
        *f++ = viz_test_table("parts", VIZ_XAR, part_fields, 1, sizeof(VizTestPart), offsetof(A, parts), {4}, "NULL");
        *f++ = viz_test_table("value", 0, value_fields, 2, sizeof(VizTestValue), offsetof(A, value));
        *f++ = viz_test_entry("no_diff", uint32_t(VIZ_T_INT) | VIZ_NO_DIFF, offsetof(A, no_diff), {}, "0");
        *f++ = viz_test_table("all", VIZ_POINTER | VIZ_LINKED, all_fields, 0, sizeof(VizTestAll), offsetof(A, next), {},
                              "NULL");
        /* The distance the cursor moved is the number of entries written, 30 here, so adding a
           line above needs no count to be changed. */
        const int n = int(f - all_fields);
        all = viz_test_table("all", VIZ_POINTER, all_fields, n, sizeof(VizTestAll), 0, {}, "NULL");
        /* The entry for next describes the same record as the table holding it. It was built with
           count 0 because n was not known yet, and it is found as entry n - 1, so it must stay the
           last one. */
        all_fields[n - 1].count = n;
    }
    /* A copied object would still have sub_table pointers into the arrays of the first one, so
       copying is ruled out. */
    VizDdTables(const VizDdTables &) = delete;
    VizDdTables &operator=(const VizDdTables &) = delete;

    /* The entry named name among table's fields. */
    static VIZ_DD_ENTRY *field(VIZ_DD_ENTRY &table, const char *name)
    {
        /* Compares names from the first entry on and skips unnamed ones. It needs no handle and so
           leaves the lookup cursor of viz_find_dd_entry alone. */
        for (int i = 0; i < table.count; ++i)
            if (table.sub_table[i].name && strcmp(table.sub_table[i].name, name) == 0)
                return &table.sub_table[i];
        return nullptr;
    }
};

/* Releases what a VizTestAll record owns, the next records of its list too. */
inline void viz_test_free_all(VizTestAll *r)
{
    while (r) {
        /* Read before the record is released, as r can't be used after that. */
        VizTestAll *next = r->next;
        /* Random records may leave counted and ppart null, so the releases here count on rlsmem
           accepting null. */
        rlsmem(r->ps);
        rlsmem(r->pw);
        rlsmem(r->counted);
        rlsmem(r->alloc_fixed);
        rlsmem(r->alloc_virtual);
        xar_free(&r->xar_ints);
        har_free(&r->har_doubles);
        /* The strings go first, because the array holding their pointers is gone after xar_free. A
           null array has to count as 0 elements. */
        for (int i = 0; i < xar_count(&r->xar_pstr); ++i)
            rlsmem(r->xar_pstr[i]);
        xar_free(&r->xar_pstr);
        rlsmem(r->ppart);
        xar_free(&r->parts);
        /* For the other types the union holds a number, which must not be released as a pointer. */
        if (r->value.type == 51)
            rlsmem(r->value.v.s);
        /* The record itself must come from the memory manager; a VizTestAll on the stack can't be
           passed to this function. */
        rlsmem(r);
        r = next;
    }
}

inline std::string viz_test_alnum(std::mt19937 &rng, int min, int max)
{
    static const char set[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    /* The length runs from min to max, both included: for 1 and 7 the remainder is 0 to 6, giving
       1 to 7 characters. max must not be less than min. */
    std::string s((size_t)(min + (int)(rng() % (unsigned)(max - min + 1))), 'a');
    /* Subtracting 1 leaves out the terminator of set, so the index covers its 62 letters and
       digits. */
    for (char &c : s)
        c = set[rng() % (sizeof set - 1)];
    return s;
}
/* Returns a block with the terminator included, which the caller releases with rlsmem. */
inline char *viz_test_narrow_copy(const std::string &s)
{
    char *p = static_cast<char *>(getmem(s.size() + 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}
inline char16_t *viz_test_wide_copy(const std::string &s)
{
    char16_t *p = static_cast<char16_t *>(getmem(2 * (s.size() + 1)));
    /* Runs up to and including s.size() to copy the terminator. The cast through unsigned char
       keeps a byte of 0x80 or more from being sign-extended. */
    for (size_t i = 0; i <= s.size(); i++)
        p[i] = (char16_t)(unsigned char)s.c_str()[i];
    return p;
}
/* The remainder is 0 to 4000, so the result runs from -500.0 to 500.0 in steps of 0.25; 2001 gives
   0.25. */
inline double viz_test_quarter(std::mt19937 &rng) { return (double)((int)(rng() % 4001) - 2000) / 4.0; }

/* A record of every kind with random values (exact in every form: doubles
** are quarters, strings alphanumeric) and more records linked after it. */
inline VizTestAll *viz_test_random_all(std::mt19937 &rng, int more)
{
    auto *a = static_cast<VizTestAll *>(getmem_null(sizeof(VizTestAll)));
    /* The steps below skip empty arrays, so their pointers must already be null for
       viz_test_free_all. */
    memset(a, 0, sizeof *a);
    /* The same seed gives the same record just as long as the draws keep their order; a draw added
       in the middle changes the values after it. */
    a->i = (int32_t)rng();
    a->d = viz_test_quarter(rng);
    /* At most 31 characters, which with the terminator fill s exactly. */
    strcpy(a->s, viz_test_alnum(rng, 0, 31).c_str());
    a->c = (char)('a' + rng() % 26);
    a->sh = (int16_t)rng();
    a->f = (float)viz_test_quarter(rng);
    a->uc = (uint8_t)rng();
    /* Stays within 0 to 32767, so the value would fit a signed short too. */
    a->us = (uint16_t)(rng() % 32768);
    a->u = (uint32_t)rng();
    const std::string w = viz_test_alnum(rng, 0, 15);
    /* Up to 15 characters and the terminator fit the 16 units of w. */
    for (size_t k = 0; k <= w.size(); k++)
        a->w[k] = (char16_t)w.c_str()[k];
    a->i11 = (int32_t)rng();
    a->ps = viz_test_narrow_copy(viz_test_alnum(rng, 1, 40));
    a->pw = viz_test_wide_copy(viz_test_alnum(rng, 1, 40));
    for (auto &row : a->fixed)
        for (double &x : row)
            x = viz_test_quarter(rng);
    /* 0 to 4 elements; for 0 no block is allocated. */
    a->n_counted = (int32_t)(rng() % 5);
    if (a->n_counted) {
        a->counted = static_cast<int32_t *>(getmem(sizeof(int32_t) * (size_t)a->n_counted));
        for (int k = 0; k < a->n_counted; k++)
            a->counted[k] = (int32_t)rng();
    }
    a->alloc_fixed = static_cast<int32_t *>(getmem(3 * sizeof(int32_t)));
    for (int k = 0; k < 3; k++)
        a->alloc_fixed[k] = (int32_t)rng();
    /* Four elements are allocated whatever the count, and the first n_virtual, 1 to 4, get values. */
    a->n_virtual = 1 + (int32_t)(rng() % 4);
    a->alloc_virtual = static_cast<double *>(getmem_null(4 * sizeof(double)));
    for (int k = 0; k < a->n_virtual; k++)
        a->alloc_virtual[k] = viz_test_quarter(rng);
    /* 0 to 8, so the array can be empty or full to its capacity. */
    a->n_inline = (int32_t)(rng() % 9);
    for (int k = 0; k < a->n_inline; k++)
        a->inline_counted[k] = (int16_t)(rng() % 5); /* runs repeat */
    /* For 0 the pointer stays null, so an empty array is stored as no array at all. The last
       argument, 4, equals the dimension of xar_ints in VizDdTables. */
    if (int n = (int)(rng() % 6)) {
        a->xar_ints = static_cast<int32_t *>(xar_alloc(n, sizeof(int32_t), 4));
        for (int k = 0; k < n; k++)
            a->xar_ints[k] = (int32_t)(rng() % 3);
    }
    if (int n = (int)(rng() % 6)) {
        a->har_doubles = har_alloc(sizeof(double), 4);
        for (int k = 0; k < n; k++) {
            const double x = viz_test_quarter(rng);
            har_append(&a->har_doubles, 1, &x);
        }
    }
    if (int n = (int)(rng() % 4)) {
        a->xar_pstr = static_cast<char **>(xar_alloc(n, sizeof(char *), 4));
        /* Strings after the first end in "*x", so they hold a character that viz_test_alnum never
           yields. */
        for (int k = 0; k < n; k++)
            a->xar_pstr[k] = viz_test_narrow_copy(viz_test_alnum(rng, 1, 12) + (k ? "*x" : ""));
    }
    for (auto &name : a->names)
        strcpy(name, viz_test_alnum(rng, 1, 7).c_str());
    if (rng() % 2) {
        a->ppart = static_cast<VizTestPart *>(getmem(sizeof(VizTestPart)));
        a->ppart->id = (int32_t)rng();
    }
    if (int n = (int)(rng() % 4)) {
        a->parts = static_cast<VizTestPart *>(xar_alloc(n, sizeof(VizTestPart), 4));
        for (int k = 0; k < n; k++)
            a->parts[k].id = (int32_t)rng();
    }
    /* Chosen before the union is filled, so that the type and the live member agree. */
    a->value.type = 50 + (int32_t)(rng() % 3);
    if (a->value.type == 50)
        a->value.v.d = viz_test_quarter(rng);
    else if (a->value.type == 51)
        a->value.v.s = viz_test_wide_copy(viz_test_alnum(rng, 1, 20));
    else
        a->value.v.i = (int32_t)rng();
    a->no_diff = (int32_t)rng();
    /* Each level makes one record and passes on one less: more = 2 gives a list of three.
       viz_test_free_all on the first record releases the whole list. */
    a->next = more > 0 ? viz_test_random_all(rng, more - 1) : nullptr;
    return a;
}
