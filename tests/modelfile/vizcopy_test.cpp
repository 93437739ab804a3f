/*
 * Checks deep copying and comparison of C records that are described by tables of VIZ_DD_ENTRY.
 * make_all builds a record with strings, counted arrays, nested records and a variant, and the
 * tests copy it with viz_copystruct, compare the pair with viz_diff_structs and free both sides
 * separately. Small hand-built tables cover skipped records, a failing allocator, global fields
 * and strings without a terminator. The last test looks at the scratch handle and the data
 * attached to it.
 */
#include "modelfile/vizcopy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrattach.h"
#include "modelfile/vizddentry.h"
#include "tests/modelfile/vizdd_testutil.h"

namespace {

// The storage comes from getmem because the strings become part of a record and are released with
// rlsmem.
char *dup(const char *s)
{
    char *p = static_cast<char *>(getmem(strlen(s) + 1));
    strcpy(p, s);
    return p;
}

// n counts 16-bit units including the terminator, so 2 * n is the size in bytes.
char16_t *wdup(const char16_t *s)
{
    const size_t n = std::u16string(s).size() + 1;
    char16_t *p = static_cast<char16_t *>(getmem(2 * n));
    memcpy(p, s, 2 * n);
    return p;
}

/* A record with every field set, and a list of `more` further records. */
VizTestAll *make_all(VizDdTables &t, int more = 0)
{
    auto *r = static_cast<VizTestAll *>(getmem(sizeof(VizTestAll)));
    // Fields not set below must be zero: next in particular stays null and ends the list.
    memset(r, 0, sizeof *r);
    r->i = INT_MIN;
    r->d = 1.25;
    strcpy(r->s, "narrow");
    r->c = 'q';
    r->sh = -7;
    r->f = 0.5f;
    // This and the next two unsigned values lie above the signed maximum of their width, so
    // handling them as signed would change them.
    r->uc = 200;
    r->us = 60000;
    r->u = 4000000000u;
    // Four characters and a terminator, two bytes each.
    memcpy(r->w, u"wide", 10);
    r->i11 = 11;
    r->ps = dup("pointer");
    r->pw = wdup(u"wide pointer");
    r->fixed[1][2] = 6.5;
    // The table takes the length of counted from this field, so the two have to agree.
    r->n_counted = 2;
    r->counted = static_cast<int32_t *>(getmem(2 * sizeof(int32_t)));
    r->counted[0] = 1;
    r->counted[1] = 2;
    r->alloc_fixed = static_cast<int32_t *>(getmem(3 * sizeof(int32_t)));
    r->alloc_fixed[2] = 3;
    // The count is smaller than the room: one element counts, four are allocated.
    r->n_virtual = 1;
    r->alloc_virtual = static_cast<double *>(getmem(4 * sizeof(double)));
    r->alloc_virtual[0] = 9.5;
    r->n_inline = 1;
    r->inline_counted[0] = 5;
    // The array is allocated through its table entry, and the pointer is stored in the record
    // passed last. That is why the next line can already index it.
    viz_alloc_array(nullptr, VizDdTables::field(t.all, "xar_ints"), 2, r);
    r->xar_ints[1] = 8;
    viz_alloc_array(nullptr, VizDdTables::field(t.all, "har_doubles"), 1, r);
    viz_alloc_array(nullptr, VizDdTables::field(t.all, "xar_pstr"), 2, r);
    r->xar_pstr[0] = dup("a*b");
    strcpy(r->names[2], "third");
    r->ppart = static_cast<VizTestPart *>(getmem(sizeof(VizTestPart)));
    r->ppart->id = 4;
    viz_alloc_array(nullptr, VizDdTables::field(t.all, "parts"), 1, r);
    r->parts[0].id = 5;
    // The type tells which member of the variant is live, so it has to match the string stored
    // next.
    r->value.type = 51;
    r->value.v.s = wdup(u"variant");
    // Each level adds one record: with more = 2 the list has three.
    if (more > 0)
        r->next = make_all(t, more - 1);
    return r;
}

TEST(VizCopy, DeepCopyOwnsEverythingAndComparesEqual)
{
    VizDdTables t;
    VizTestAll *a = make_all(t, 2);
    // The comma operator frees the string first and then stores null in its place. Only the head
    // of the list is changed.
    a->ps = (rlsmem(a->ps), nullptr); // a null pointer stays null
    VizTestAll *b = nullptr;
    ASSERT_EQ(viz_copystruct(a, nullptr, &t.all, &b), 0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    EXPECT_EQ(b->ps, nullptr);
    // The loop runs while either list has a record and then demands both, so lists of unequal
    // length fail instead of ending early.
    for (VizTestAll *x = a, *y = b; x || y; x = x->next, y = y->next) {
        ASSERT_TRUE(x && y);
        // Different addresses show that the copy has its own storage, and the content checks below
        // show that it was filled.
        EXPECT_NE(y->pw, x->pw);
        EXPECT_NE(y->counted, x->counted);
        EXPECT_NE(y->xar_pstr[0], x->xar_pstr[0]);
        EXPECT_NE(y->ppart, x->ppart);
        EXPECT_NE(y->parts, x->parts);
        EXPECT_NE(y->value.v.s, x->value.v.s);
        EXPECT_EQ(std::u16string(y->value.v.s), u"variant");
        EXPECT_EQ(y->n_counted, 2);
        EXPECT_EQ(y->counted[1], 2);
        EXPECT_EQ(y->alloc_virtual[0], 9.5);
    }
    EXPECT_EQ(viz_diff_structs(&t.all, a, b, 1, 0), 0);
    b->next->next->parts[0].id = 6; // deep in the list
    EXPECT_NE(viz_diff_structs(&t.all, a, b, 1, 0), 0);
    // The same changed pair counts as equal when the fourth argument is 0, because the change sits
    // in a record reached only through pointers.
    EXPECT_EQ(viz_diff_structs(&t.all, a, b, 0, 0), 0); // records not followed
    viz_test_free_all(a);
    viz_test_free_all(b); // the leak checker sees anything shared or lost
}

TEST(VizCopy, ErrorsAndSkips)
{
    VizDdTables t;
    VizTestAll *a = make_all(t);
    EXPECT_EQ(viz_copystruct(a, nullptr, &t.all, nullptr), 92);

    // on_copy_begin answering 26 skips the record.
    VIZ_DD_ENTRY skip = t.part;
    // The hook is set on a copy of the table entry, so the shared tables stay unchanged. The skip
    // counts as success, and to.id keeps 0 instead of becoming 3.
    skip.on_copy_begin = [](void *, void *, VIZ_DD_ENTRY *, VIZ_FILE *, int) { return 26; };
    VizTestPart from{3}, to{0};
    EXPECT_EQ(viz_copystruct(&from, nullptr, &skip, &to), 0);
    EXPECT_EQ(to.id, 0);

    // A failing allocator gives 100.
    VIZ_DD_ENTRY nomem = t.all;
    nomem.allocate = [](int, VIZ_DD_ENTRY *, VIZ_FILE *) -> void * { return nullptr; };
    VizTestAll *b = nullptr;
    // t.all describes a pointer to a record, so the target is the address of a pointer. The plain
    // table above took the record itself. After the failure b is still null.
    EXPECT_EQ(viz_copystruct(a, nullptr, &nomem, &b), 100);
    EXPECT_EQ(b, nullptr);

    // A global field is no part of the record: its offset holds other data.
    static char16_t *global_text = nullptr;
    struct Two {
        int64_t id;
        int64_t more;
    } two_from{7, 8}, two_to{};
    // The global entry has offset 0, the same as id. Treated as part of the record, the number 7
    // there would be taken for a string pointer.
    VIZ_DD_ENTRY fields[2] = {viz_test_entry("id", VIZ_T_INT, 0),
                              viz_test_entry("g", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER | VIZ_GLOBAL, 0)};
    fields[1].global_address = &global_text;
    VIZ_DD_ENTRY two = viz_test_table("two", 0, fields, 2, sizeof(Two));
    EXPECT_EQ(viz_copystruct(&two_from, nullptr, &two, &two_to), 0);
    EXPECT_EQ(two_to.id, 7);
    EXPECT_EQ(two_to.more, 8);

    // A null source of a pointer table gives a null target.
    b = a;
    EXPECT_EQ(viz_copystruct(nullptr, nullptr, &t.all, &b), 0);
    EXPECT_EQ(b, nullptr);
    viz_test_free_all(a);
}

/* Strings, an embedded record and arrays of numbers: the kinds a copy
** handles without the general field walk. */
struct TextRec {
    // The array sizes here must match the lengths in the table, since those decide where a copied
    // string is cut.
    char16_t name[4];
    char s[4];
    struct Inner {
        int32_t n;
        char16_t t[3];
    } inner;
    int32_t *ids;     /* xar */
    int32_t *none;    /* xar, empty */
    char16_t both[8]; /* two overlapping strings */
};

struct TextTables {
    // Declared before fields because the entry for inner points here, and members are initialised
    // in order of declaration.
    VIZ_DD_ENTRY inner_fields[2] = {
        viz_test_entry("n", VIZ_T_INT, offsetof(TextRec::Inner, n)),
        viz_test_entry("t", VIZ_T_WSTRING, offsetof(TextRec::Inner, t), {3}),
    };
    // Two entries share the offset of both, with lengths 8 and 4, and their order decides the
    // result. The obsolete entry lies over s: copying it as a wide string of two units would clear
    // the last two bytes and turn "xyz" into "xy".
    VIZ_DD_ENTRY fields[8] = {
        viz_test_entry("name", VIZ_T_WSTRING, offsetof(TextRec, name), {4}),
        viz_test_entry("s", VIZ_T_STRING, offsetof(TextRec, s), {4}),
        viz_test_table("inner", 0, inner_fields, 2, sizeof(TextRec::Inner), offsetof(TextRec, inner)),
        viz_test_entry("ids", uint32_t(VIZ_T_INT) | VIZ_XAR, offsetof(TextRec, ids), {4}),
        viz_test_entry("none", uint32_t(VIZ_T_INT) | VIZ_XAR, offsetof(TextRec, none), {4}),
        viz_test_entry("long", VIZ_T_WSTRING, offsetof(TextRec, both), {8}),
        viz_test_entry("short", VIZ_T_WSTRING, offsetof(TextRec, both), {4}),
        viz_test_entry("obsolete", uint32_t(VIZ_T_WSTRING) | VIZ_OBSOLETE, offsetof(TextRec, s), {2}),
    };
};

TEST(VizCopy, StringsEndInTheirRoomAndArraysGetTheirOwn)
{
    TextTables t;
    TextRec a{};
    // All four units hold text, so the copy has to give up the last one for the terminator and
    // yields "abc". In the same way "pqr" becomes "pq".
    memcpy(a.name, u"abcd", sizeof a.name); // no terminator
    strcpy(a.s, "xyz");
    a.inner.n = 42;
    memcpy(a.inner.t, u"pqr", sizeof a.inner.t); // no terminator
    const int32_t ids[3] = {1, 2, 3};
    // The array carries its own count, which xar_count reads back from the copy, so the record
    // needs no length field for it.
    a.ids = static_cast<int32_t *>(xar_alloc(3, sizeof(int32_t), 4));
    memcpy(a.ids, ids, sizeof ids);
    a.none = static_cast<int32_t *>(xar_alloc(0, sizeof(int32_t), 4));
    memcpy(a.both, u"abcdefg", sizeof a.both);
    // Copied whole (the record's bytes first), and field by field (a table
    // without a size copies no bytes; the embedded record still copies its own).
    for (const size_t size : {sizeof(TextRec), size_t(0)}) {
        SCOPED_TRACE(size);
        VIZ_DD_ENTRY table = viz_test_table("text", 0, t.fields, 8, size);
        TextRec b{};
        ASSERT_EQ(viz_copystruct(&a, nullptr, &table, &b), 0);
        EXPECT_EQ(std::u16string(b.name), u"abc");
        EXPECT_STREQ(b.s, "xyz");
        EXPECT_EQ(b.inner.n, 42);
        EXPECT_EQ(std::u16string(b.inner.t), u"pq");
        ASSERT_NE(b.ids, nullptr);
        EXPECT_NE(b.ids, a.ids);
        ASSERT_EQ(xar_count(&b.ids), 3);
        EXPECT_EQ(memcmp(b.ids, ids, sizeof ids), 0);
        EXPECT_EQ(b.none, nullptr); // an empty array gets no storage
        // Each string is copied from the source in turn: the shorter one
        // cuts the longer one's copy.
        EXPECT_EQ(std::u16string(b.both, 8), std::u16string(u"abc\0efg\0", 8));
        // Each round makes a new array, so it is freed before b goes out of scope.
        xar_free(&b.ids);
    }
    // The source is left as it was.
    EXPECT_EQ(std::u16string(a.name, 4), u"abcd");
    EXPECT_EQ(std::u16string(a.inner.t, 3), u"pqr");
    xar_free(&a.ids);
    xar_free(&a.none);
}

TEST(VizDiff, ValuesByType)
{
    const double one = 1.0, tiny = 1.0 + 1e-16, more = 1.0001;
    const float fone = 1.0f, fmore = 1.001f;
    // INT_MIN - 1 and INT_MAX + 1 do not fit an int, so the expected results are held at INT_MIN
    // and INT_MAX instead of wrapping.
    const int32_t imin = INT_MIN, ione = 1, imax = INT_MAX, ineg = -1;
    // Read as a signed number 4000000000 would be negative and sort below 1.
    const uint32_t ubig = 4000000000u, uone = 1;
    const int16_t s1 = -5, s2 = 5;
    const char *n1 = "abc", *n2 = "abd", *none = nullptr, *empty = "";
    const char16_t *w1 = u"b", *w2 = u"a";
    struct Case {
        uint32_t flags;
        const void *a, *b;
        int sign;  /* -1, 0, 1 */
        // Strings leave this 0, so only the sign of their result is fixed. For the doubles the 10
        // is no measure of the distance: 1.0 against 1.0001 gives -10. The shorts give the plain
        // difference, -5 - 5 = -10.
        int exact; /* the exact result when not 0 */
    } cases[] = {
        {VIZ_T_DOUBLE, &one, &tiny, 0, 0},
        {VIZ_T_DOUBLE, &one, &more, -1, -10},
        {VIZ_T_DOUBLE, &more, &one, 1, 10},
        {VIZ_T_FLOAT, &fmore, &fone, 1, 10},
        {VIZ_T_INT, &imin, &ione, -1, INT_MIN},
        {VIZ_T_INT, &imax, &ineg, 1, INT_MAX},
        {VIZ_T_INT11, &ione, &imin, 1, INT_MAX},
        {VIZ_T_INT9, &ubig, &uone, 1, INT_MAX}, // unsigned values compare as unsigned
        {VIZ_T_SHORT, &s1, &s2, -1, -10},
        {uint32_t(VIZ_T_STRING) | VIZ_POINTER, &n1, &n2, -1, 0},
        {uint32_t(VIZ_T_STRING) | VIZ_POINTER, &none, &empty, 0, 0}, // null counts as empty
        {uint32_t(VIZ_T_WSTRING) | VIZ_POINTER, &w1, &w2, 1, 0},
        {0, &one, &more, 0, 0},
        {12, &one, &more, 0, 0},
    };
    for (const Case &c : cases) {
        VIZ_DD_ENTRY e = viz_test_entry("v", c.flags, 0);
        const int d = viz_diff_value(nullptr, &e, c.a, c.b);
        // Reduces the result to -1, 0 or 1.
        EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.flags;
        if (c.exact) {
            EXPECT_EQ(d, c.exact) << c.flags;
        }
    }
    VIZ_DD_ENTRY e = viz_test_entry("v", VIZ_T_INT, 0);
    EXPECT_EQ(viz_diff_value(nullptr, &e, nullptr, nullptr), 0);
}

TEST(VizDiff, RecordsFieldByField)
{
    VizDdTables t;
    VizTestAll *a = make_all(t, 1);
    VizTestAll *b = nullptr;
    ASSERT_EQ(viz_copystruct(a, nullptr, &t.all, &b), 0);
    struct Case {
        const char *what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(VizTestAll *);
        bool differs;
    } cases[] = {
        {"no_diff field", [](VizTestAll *r) { r->no_diff = 99; }, false},
        {"double within tolerance", [](VizTestAll *r) { r->d += 1e-17; }, false},
        {"double", [](VizTestAll *r) { r->d += 0.1; }, true},
        {"inline string", [](VizTestAll *r) { r->s[0] = 'N'; }, true},
        {"fixed array", [](VizTestAll *r) { r->fixed[0][1] = 1; }, true},
        {"length field", [](VizTestAll *r) { r->n_counted = 1; }, true},
        {"character array", [](VizTestAll *r) { r->names[2][0] = 'T'; }, true},
        {"pointer string element", [](VizTestAll *r) { r->xar_pstr[0][0] = 'A'; }, true},
        {"variant value", [](VizTestAll *r) { r->value.v.s[0] = u'V'; }, true},
        {"list length", [](VizTestAll *r) { r->next->next = r->next; }, true},
    };
    for (const Case &c : cases) {
        // These are shallow copies. They bring back numbers, inline arrays and links, but not
        // characters behind pointers, which are therefore saved separately below.
        VizTestAll saved = *b;
        VizTestAll saved_next = *b->next;
        char saved_p = b->xar_pstr[0][0];
        char16_t saved_v = b->value.v.s[0];
        // The list length case links the second record to itself. It has to be undone before the
        // records are freed, or the walk along the list would not end.
        c.change(b);
        EXPECT_EQ(viz_diff_structs(&t.all, a, b, 1, 0) != 0, c.differs) << c.what;
        b->xar_pstr[0][0] = saved_p;
        b->value.v.s[0] = saved_v;
        *b->next = saved_next;
        *b = saved;
        // Fatal, because a change left in place would falsify each later case.
        ASSERT_EQ(viz_diff_structs(&t.all, a, b, 1, 0), 0) << c.what;
    }
    // With the top flag the list after the top record is not compared.
    b->next->i = 5;
    EXPECT_EQ(viz_diff_structs(&t.all, a, b, 1, 1), 0);
    EXPECT_NE(viz_diff_structs(&t.all, a, b, 1, 0), 0);
    b->next->i = a->next->i;

    // Presence: one side null.
    EXPECT_EQ(viz_diff_structs(&t.all, a, nullptr, 1, 0), 1);
    EXPECT_EQ(viz_diff_structs(&t.all, nullptr, a, 1, 0), -1);
    viz_test_free_all(a);
    viz_test_free_all(b);
}

TEST(VizScratch, OneHandleForTheProcess)
{
    VIZ_FILE *s = viz_scratch_handle();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(viz_scratch_handle(), s);
    EXPECT_TRUE(viz_is_scratch_handle(s));
    int code;
    VIZ_FILE *other = viz_alloc_file(&code);
    EXPECT_FALSE(viz_is_scratch_handle(other));
    viz_dispose(&other, 0);

    // Attached data of the scratch handle: one slot per kind, freed through it.
    static int kind = -1;
    static int freed = 0;
    attached_data_register_once(
        [](void *value) {
            ++freed;
            rlsmem(value);
            return 0;
        },
        nullptr, nullptr, &kind);
    // Reset for the same reason, as a repeated run would start with the old count.
    freed = 0;
    EXPECT_EQ(viz_scratch_attached_slot(kind, 0), nullptr);
    // With 1 the slot is created if needed, while 0 only looks for it.
    void **slot = viz_scratch_attached_slot(kind, 1);
    ASSERT_NE(slot, nullptr);
    *slot = getmem(8);
    EXPECT_EQ(viz_scratch_attached_slot(kind, 0), slot);
    // Removing runs the registered callback on the stored value, which frees it and counts once.
    // The slot goes too, so the old slot pointer must not be used afterwards.
    viz_scratch_attached_remove(kind);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(viz_scratch_attached_slot(kind, 0), nullptr);
}

} // namespace
