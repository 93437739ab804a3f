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

struct VizTestValue {
    int32_t type; /* 50 double, 51 wide string, 52 int */
    union {
        double d;
        char16_t *s;
        int32_t i;
    } v;
};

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
    int32_t *counted;
    int32_t *alloc_fixed; /* 3 elements */
    int32_t n_virtual;
    double *alloc_virtual; /* 4 allocated, n_virtual used */
    int32_t n_inline;
    int16_t inline_counted[8];
    int32_t *xar_ints;
    void *har_doubles; /* a chunked array of doubles */
    char **xar_pstr;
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
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    e.offset = int32_t(offset);
    int i = 0;
    for (int32_t d : dims)
        if (i < 4)
            e.dims[i++] = d;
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
    if (!record)
        return nullptr;
    int32_t type;
    memcpy(&type, static_cast<char *>(record) - offsetof(VizTestValue, v), sizeof type);
    return type >= 50 && type <= 52 ? &viz_test_alternatives[type - 50] : nullptr;
}

struct VizDdTables {
    VIZ_DD_ENTRY part_fields[1];
    VIZ_DD_ENTRY part;
    VIZ_DD_ENTRY rec_fields[3];
    VIZ_DD_ENTRY rec;
    VIZ_DD_ENTRY value_fields[2];
    VIZ_DD_ENTRY all_fields[34];
    VIZ_DD_ENTRY all;

    VizDdTables()
    {
        part_fields[0] = viz_test_entry("id", VIZ_T_INT, offsetof(VizTestPart, id), {}, "0");
        part = viz_test_table("part", 0, part_fields, 1, sizeof(VizTestPart), offsetof(VizTestRec, part));

        rec_fields[0] = viz_test_entry("count", VIZ_T_INT, offsetof(VizTestRec, count), {}, "0");
        rec_fields[1] = viz_test_entry("names", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER | VIZ_XAR,
                                       offsetof(VizTestRec, names), {}, "NULL");
        rec_fields[2] = part;
        rec = viz_test_table("rec", VIZ_POINTER, rec_fields, 3, sizeof(VizTestRec), 0, {}, "NULL");

        value_fields[0] = viz_test_entry("type", VIZ_T_INT, offsetof(VizTestValue, type), {}, "0");
        value_fields[1] = viz_test_table("value", VIZ_VARIANT, viz_test_alternatives, 3, 0, offsetof(VizTestValue, v));
        value_fields[1].select = viz_test_select_value;

        using A = VizTestAll;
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
        const int n = int(f - all_fields);
        all = viz_test_table("all", VIZ_POINTER, all_fields, n, sizeof(VizTestAll), 0, {}, "NULL");
        all_fields[n - 1].count = n;
    }
    VizDdTables(const VizDdTables &) = delete;
    VizDdTables &operator=(const VizDdTables &) = delete;

    /* The entry named name among table's fields. */
    static VIZ_DD_ENTRY *field(VIZ_DD_ENTRY &table, const char *name)
    {
        for (int i = 0; i < table.count; ++i)
            if (table.sub_table[i].name && strcmp(table.sub_table[i].name, name) == 0)
                return &table.sub_table[i];
        return nullptr;
    }
};
