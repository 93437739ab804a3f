/*
** The structure codec's text walks: exact lines in both text forms, the
** read back of every field kind, old-version rules, damaged input (each
** ending with its code and nothing allocated past the limit) and the read
** guard.
*/
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestchild.h"

namespace {

// Type codes as the tables hold them in the low bits of flags. The compact form prints them too:
// "@names 3 10" declares names with kWide, "@part 4 0" declares part with kRecord.
constexpr uint32_t kRecord = 0, kInt = 1, kDouble = 2, kString = 3, kWide = 10;

// Builds an entry for a plain value. Value initialisation leaves the members not set here zero or
// null, so dim 0 means no fixed dimension; label passes 32 for its char array.
VIZ_DD_ENTRY field(const char *name, uint32_t flags, size_t offset, int32_t dim = 0)
{
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    e.offset = (int32_t)offset;
    e.dims[0] = dim;
    return e;
}
// Builds an entry for a record. size is the size of one record and count the number of entries in
// sub; the walks here trust count, so it must change whenever a field is added to or taken from
// sub.
VIZ_DD_ENTRY record(const char *name, uint32_t flags, size_t offset, size_t size, VIZ_DD_ENTRY *sub, int count)
{
    VIZ_DD_ENTRY e = field(name, flags, offset);
    e.size = (int32_t)size;
    e.sub_table = sub;
    e.count = count;
    return e;
}
// Sets members that field() and record() have no parameter for. It takes and returns the entry by
// value, so it can stand inside a table's initialiser.
template <class Patch> VIZ_DD_ENTRY patched(VIZ_DD_ENTRY e, Patch patch)
{
    patch(e);
    return e;
}

/* ---- the example record: a count, two wide names and a nested part ---- */

struct Part {
    int32_t id;
};
struct Rec {
    int32_t count;
    char16_t **names; /* xar */
    Part part;
};

VIZ_DD_ENTRY part_fields[] = {field("id", kInt, offsetof(Part, id))};
// The order of the entries is the order of the written lines, so moving one changes the exact
// texts expected below.
VIZ_DD_ENTRY rec_fields[] = {
    field("count", kInt, offsetof(Rec, count)),
    field("names", kWide | VIZ_XAR | VIZ_POINTER, offsetof(Rec, names)),
    record("part", kRecord, offsetof(Rec, part), sizeof(Part), part_fields, 1),
};
// VIZ_POINTER on the top table makes the target of a read the address of a Rec pointer, which the
// read fills with a record it allocated. It is also why the first written line is "0 rec ->".
VIZ_DD_ENTRY rec_table = record("rec", kRecord | VIZ_POINTER, 0, sizeof(Rec), rec_fields, 3);

/* ---- a record with the other shapes the walks take ---- */

struct Node {
    int32_t v;
    Node *next;
};
// kind decides which union member is in use; select_alternative turns it into the matching table
// entry.
struct Sym {
    int32_t kind; /* 0 int, 1 double */
    union {
        int32_t i;
        double d;
    } value;
};
struct Item {
    int32_t n;
    int32_t *vals; /* xar */
    Part *sub;
    Sym sym;
    Node *list;
    char label[32];
};

// The table names itself as the sub table of next, which works because an array's address is known
// inside its own initialiser. VIZ_LINKED keeps a list flat in the text: each "next ->" line stays
// at level 1 and each node's v at level 2, however long the list is.
VIZ_DD_ENTRY node_fields[] = {
    field("v", kInt, offsetof(Node, v)),
    record("next", kRecord | VIZ_POINTER | VIZ_LINKED, offsetof(Node, next), sizeof(Node), node_fields, 2),
};
// Indexed by Sym::kind, so the order matters. Both offsets are 0 because the members of a union
// share one address. The bracketed name is joined to the field's own in the text, as in
// "value(i_val) 3".
VIZ_DD_ENTRY sym_alternatives[] = {field("(i_val)", kInt, 0), field("(d_val)", kDouble, 0)};
// The codec passes the enclosing Sym as parent. A kind other than 0 or 1 gives null, which keeps
// the index inside the two entries.
void *select_alternative(void *, void *parent)
{
    const int kind = static_cast<Sym *>(parent)->kind;
    return kind == 0 || kind == 1 ? &sym_alternatives[kind] : nullptr;
}
// kind stands before value so that its line is written first. On reading, the selector looks at
// the kind already stored in the record.
VIZ_DD_ENTRY sym_fields[] = {
    field("kind", kInt, offsetof(Sym, kind)),
    patched(record("value", kRecord | VIZ_VARIANT, offsetof(Sym, value), 0, sym_alternatives, 2),
            [](VIZ_DD_ENTRY &e) { e.select = select_alternative; }),
};
VIZ_DD_ENTRY item_fields[] = {
    field("n", kInt, offsetof(Item, n)),
    field("vals", kInt | VIZ_XAR, offsetof(Item, vals)),
    record("sub", kRecord | VIZ_POINTER, offsetof(Item, sub), sizeof(Part), part_fields, 1),
    record("sym", kRecord, offsetof(Item, sym), sizeof(Sym), sym_fields, 2),
    record("list", kRecord | VIZ_POINTER, offsetof(Item, list), sizeof(Node), node_fields, 2),
    field("label", kString, offsetof(Item, label), 32),
};
// The count of 6 must match item_fields, because both the codec and free_fields go by it.
VIZ_DD_ENTRY item_table = record("item", kRecord | VIZ_POINTER, 0, sizeof(Item), item_fields, 6);

/* Releases what a read allocated for records of these tables. */
void free_record(VIZ_DD_ENTRY *table, void *record);
// Walks the table in step with the record. An array is released as one block, a pointer record
// goes through free_record, and an embedded record is walked in place because it lies inside its
// parent's block.
void free_fields(VIZ_DD_ENTRY *table, void *record)
{
    for (int k = 0; k < table->count; k++) {
        VIZ_DD_ENTRY *f = &table->sub_table[k];
        char *addr = static_cast<char *>(record) + f->offset;
        const uint32_t type = f->flags & VIZ_DD_TYPE_MASK;
        // The alternatives in these tables are an int and a double, which own no memory. A table
        // with a string alternative would need a branch of its own here.
        if (f->flags & VIZ_VARIANT)
            continue;
        // This test comes before the record tests because on an array VIZ_POINTER describes the
        // elements: each is released first, then the block that holds their addresses. An array no
        // line was read for has a null pointer, and the element loop is skipped.
        if (f->flags & VIZ_XAR) {
            void **x = *reinterpret_cast<void ***>(addr);
            if (x && (f->flags & VIZ_POINTER))
                for (int i = 0; i < xar_count(addr); i++)
                    rlsmem(x[i]);
            xar_free(addr);
        } else if (type == kRecord && (f->flags & VIZ_POINTER)) {
            void *p = *reinterpret_cast<void **>(addr);
            // Null ends the recursion. The field entry f can serve as the table, since it carries
            // the sub table and count of the record it points to. A list is released through next,
            // one call deeper for each node.
            if (p)
                free_record(f, p);
        } else if (type == kRecord) {
            free_fields(f, addr);
        } else if (f->flags & VIZ_POINTER) {
            rlsmem(*reinterpret_cast<void **>(addr));
        }
    }
}
void free_record(VIZ_DD_ENTRY *table, void *record)
{
    // The contents go first, because the pointers to them are stored in the record itself.
    free_fields(table, record);
    rlsmem(record);
}

/* Reads the record line at level 0, then the structure. */
int read_top(VIZ_FILE *f, VIZ_DD_ENTRY *table, void *target)
{
    // viz_readstruct starts at level 1, so the level 0 line must be taken off the handle first.
    // The -1 means that no such line was found. target is the address of the caller's record
    // pointer.
    char line[VIZ_LINE_SIZE];
    if (viz_read_first_level(f) != 1 || !viz_get_level_line(f, line, 0))
        return -1;
    return viz_readstruct(f, 1, table, target);
}

// Writes the same sample record times times to one handle and returns the whole text. Used with 2
// it shows what a second top-level write adds.
std::string write_rec(int body, int times = 1)
{
    char16_t first[] = u"first", second[] = u"second";
    Rec rec{};
    rec.count = 2;
    rec.names = static_cast<char16_t **>(xar_alloc(2, sizeof(char16_t *), 4));
    // The elements point to arrays on the stack, so the clean-up below releases the pointer array
    // and leaves the strings alone.
    rec.names[0] = first;
    rec.names[1] = second;
    rec.part.id = 7;
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, body);
    for (int i = 0; i < times; i++)
        EXPECT_GE(viz_writestruct(f, 0, &rec_table, &rec, nullptr), 0);
    // Still 1 after two writes, so the member is a mark and not a count. in_struct_write must be
    // back at 0 once the last write has returned.
    EXPECT_EQ(f->struct_written, 1);
    EXPECT_EQ(f->in_struct_write, 0);
    xar_free(&rec.names);
    return h.written();
}

// Each line is level, name, value. "->" announces a pointer record, a name followed by a blank
// alone announces an embedded one, and "[2]" gives an array's length before its elements, which
// stand one level deeper.
const char kRecClassic[] = "0 rec ->\n1 count 2\n1 names [2]\n2 names first\n2 names second\n1 part \n2 id 7\n";
// A name is declared once as "@name slot type" and later lines use the slot: "@count 2 1" gives
// count slot 2, and "1 2 2" is then level 1, slot 2, value 2. The second name reuses slot 3
// without a new declaration.
const char kRecCompact[] = "@rec 1 0\n0 1 ->\n@count 2 1\n1 2 2\n@names 3 10\n1 3 [2]\n2 3 first\n2 3 second\n"
                           "@part 4 0\n1 4 \n@id 5 1\n2 5 7\n";

TEST(VizStructExample, WritesTheClassicAndCompactLinesAndReadsThemBack)
{
    struct {
        int body;
        const char *text;
    } forms[] = {{VIZ_BODY_CLASSIC, kRecClassic}, {VIZ_BODY_COMPACT, kRecCompact}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.body);
        // The comparison is exact to the byte, including the blank that ends the line of an
        // embedded record.
        EXPECT_EQ(write_rec(form.body), form.text);
        VizTestHandle h;
        VIZ_FILE *f = h.read(form.text, 1474, form.body);
        Rec *got = nullptr;
        ASSERT_EQ(read_top(f, &rec_table, &got), 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->count, 2);
        ASSERT_NE(got->names, nullptr);
        ASSERT_EQ(xar_count(&got->names), 2);
        EXPECT_EQ(std::u16string(got->names[0]), u"first");
        EXPECT_EQ(std::u16string(got->names[1]), u"second");
        EXPECT_EQ(got->part.id, 7);
        free_record(&rec_table, got);

        /* The read for callers that may hand over a record gives the same. */
        VizTestHandle again;
        VIZ_FILE *g = again.read(form.text, 1474, form.body);
        char line[VIZ_LINE_SIZE];
        ASSERT_EQ(viz_read_first_level(g), 1);
        ASSERT_NE(viz_get_level_line(g, line, 0), nullptr);
        // Starts as null, so no record is handed over and the read has to supply one. The level 0
        // line was taken above, as read_top does it.
        Rec *top = nullptr;
        ASSERT_EQ(viz_readstruct_toplevel(g, 1, &rec_table, reinterpret_cast<void **>(&top)), 0);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->part.id, 7);
        EXPECT_EQ(xar_count(&top->names), 2);
        free_record(&rec_table, top);
    }
}

// The first write uses slots 1 to 5 for rec, count, names, part and id. The second goes on at 6
// and declares all five names again instead of referring back to the old slots.
TEST(VizStructExample, ANewTopLevelWriteDefinesItsFieldsAgain)
{
    const std::string twice = write_rec(VIZ_BODY_COMPACT, 2);
    EXPECT_EQ(twice, std::string(kRecCompact) +
                         "@rec 6 0\n0 6 ->\n@count 7 1\n1 7 2\n@names 8 10\n1 8 [2]\n2 8 first\n2 8 second\n"
                         "@part 9 0\n1 9 \n@id 10 1\n2 10 7\n");
}

/* ---- writing the other shapes ---- */

TEST(VizStructWrite, NullPointersEmptyArraysOneElementVariantsAndLists)
{
    // Built from the tail so that each node can point to one that exists. The nodes live on the
    // stack and are not released.
    Node n3{3, nullptr}, n2{2, &n3}, n1{1, &n2};
    int32_t *one = static_cast<int32_t *>(xar_alloc(1, sizeof(int32_t), 4));
    one[0] = 5;
    Item item{};
    item.n = 4;
    item.sym.kind = 0;
    item.sym.value.i = 3;
    item.list = &n1;
    strcpy(item.label, "tag");
    // The two texts differ in vals alone. A null array leaves no line at all, while the null
    // record pointer sub is written as NULL. With one element the header "1 vals [1]" is followed
    // by "2 vals 5". The list closes with "1 next NULL".
    struct {
        const char *name;
        int32_t *vals;
        const char *text;
    } cases[] = {
        {"empty array", nullptr,
         "0 item ->\n1 n 4\n1 sub NULL\n1 sym \n2 kind 0\n2 value(i_val) 3\n1 list ->\n2 v 1\n1 next ->\n2 v 2\n"
         "1 next ->\n2 v 3\n1 next NULL\n1 label tag\n"},
        {"one element", one,
         "0 item ->\n1 n 4\n1 vals [1]\n2 vals 5\n1 sub NULL\n1 sym \n2 kind 0\n2 value(i_val) 3\n1 list ->\n"
         "2 v 1\n1 next ->\n2 v 2\n1 next ->\n2 v 3\n1 next NULL\n1 label tag\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        item.vals = c.vals;
        VizTestHandle h;
        VIZ_FILE *f = h.write(1474, VIZ_BODY_CLASSIC);
        viz_writestruct(f, 0, &item_table, &item, nullptr);
        EXPECT_EQ(h.written(), c.text);
    }
    // item.vals merely borrowed this array, so it is released once, after both cases have been
    // written.
    xar_free(&one);
}

/* ---- reading: one table of inputs and what they must give ---- */

struct ReadCase {
    const char *name;
    int version;
    int body;
    const char *text;
    // What read_top must return. A failing case still runs its check, on the part of the record
    // that was filled before the damage.
    int rc;
    // May be null when the return code is all a case has to show. The record is still alive during
    // the call and is released afterwards.
    void (*check)(const Item *item, const VIZ_FILE *f);
};

// 300 characters for a label of 32 bytes. The n line after it shows that the rest of the long
// value is not taken for a further line.
std::string long_label_text() { return "0 item ->\n1 label " + std::string(300, 'x') + "\n1 n 9\n"; }

const ReadCase read_cases[] = {
    {"null pointer record, variant, list of three", 1474, VIZ_BODY_CLASSIC,
     "0 item ->\n1 n 4\n1 sub NULL\n1 sym \n2 kind 0\n2 value(i_val) 3\n1 list ->\n2 v 1\n1 next ->\n2 v 2\n"
     "1 next ->\n2 v 3\n1 next NULL\n1 label tag\n",
     0,
     [](const Item *it, const VIZ_FILE *) {
         EXPECT_EQ(it->n, 4);
         EXPECT_EQ(it->sub, nullptr);
         EXPECT_EQ(it->vals, nullptr); /* no line: left as the defaults left it */
         EXPECT_EQ(it->sym.value.i, 3);
         ASSERT_NE(it->list, nullptr);
         ASSERT_NE(it->list->next, nullptr);
         ASSERT_NE(it->list->next->next, nullptr);
         EXPECT_EQ(it->list->next->next->next, nullptr);
         // The digits give the order as well as the values: 1 * 100 + 2 * 10 + 3 = 123.
         EXPECT_EQ(it->list->v * 100 + it->list->next->v * 10 + it->list->next->next->v, 123);
         EXPECT_STREQ(it->label, "tag");
     }},
    {"double alternative, pointer record", 1474, VIZ_BODY_CLASSIC,
     "0 item ->\n1 sub ->\n2 id 8\n1 sym \n2 kind 1\n2 value(d_val) 2.5\n1 n 1\n", 0,
     [](const Item *it, const VIZ_FILE *) {
         // The lines come in another order than the table, sub and sym before n, and each still
         // finds its field.
         ASSERT_NE(it->sub, nullptr);
         EXPECT_EQ(it->sub->id, 8);
         // Kind 1 selects the second alternative. 2.5 has an exact binary form, so plain equality
         // is good enough.
         EXPECT_EQ(it->sym.value.d, 2.5);
         EXPECT_EQ(it->n, 1);
     }},
    {"one-element array", 1474, VIZ_BODY_CLASSIC, "0 item ->\n1 vals [1]\n2 vals 5\n1 n 2\n", 0,
     [](const Item *it, const VIZ_FILE *) {
         ASSERT_NE(it->vals, nullptr);
         ASSERT_EQ(xar_count(&it->vals), 1);
         EXPECT_EQ(it->vals[0], 5);
         EXPECT_EQ(it->n, 2);
     }},
    {"viz_xar_len at version 19", 19, VIZ_BODY_CLASSIC,
     "0 item ->\n1 viz_xar_len 5\n1 vals \n2 vals 1\n2 vals 2\n2 vals 3\n2 vals 4\n2 vals 5\n1 n 6\n", 0,
     [](const Item *it, const VIZ_FILE *) {
         // The length comes from a line of its own ahead of the array, "viz_xar_len 5", and the
         // line of the array itself carries no brackets.
         ASSERT_NE(it->vals, nullptr);
         ASSERT_EQ(xar_count(&it->vals), 5);
         EXPECT_EQ(it->vals[4], 5);
         EXPECT_EQ(it->n, 6);
     }},
    {"999 at version 9, shrunk", 9, VIZ_BODY_CLASSIC, "0 item ->\n1 vals \n2 vals 1\n2 vals 2\n2 vals 3\n1 n 4\n", 0,
     [](const Item *it, const VIZ_FILE *) {
         // The text gives no length anywhere, so the count has to come down to the three element
         // lines that were really there.
         ASSERT_NE(it->vals, nullptr);
         ASSERT_EQ(xar_count(&it->vals), 3);
         EXPECT_EQ(it->vals[2], 3);
         EXPECT_EQ(it->n, 4);
     }},
    {"unknown field skipped with its lines", 1474, VIZ_BODY_CLASSIC, "0 item ->\n1 bogus 5\n2 deeper 6\n1 n 4\n", 0,
     [](const Item *it, const VIZ_FILE *) { EXPECT_EQ(it->n, 4); }},
    {"compact form", 1474, VIZ_BODY_COMPACT,
     "@item 1 0\n0 1 ->\n@n 2 1\n1 2 4\n@sym 3 0\n1 3 \n@kind 4 1\n2 4 0\n@value(i_val) 5 1\n2 5 3\n", 0,
     [](const Item *it, const VIZ_FILE *) {
         // An alternative is declared under its joined name, "@value(i_val) 5 1", and is then used
         // through slot 5 like any other field.
         EXPECT_EQ(it->n, 4);
         EXPECT_EQ(it->sym.value.i, 3);
     }},
    {"names of 36 characters and more are cut, not copied past their slot", 1474, VIZ_BODY_CLASSIC,
     "0 item ->\n1 nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn 5\n1 sym \n2 kind 0\n"
     "2 value(i_vaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaal) 3\n1 n 4\n",
     0,
     [](const Item *it, const VIZ_FILE *) {
         // The overlong names match no field and no alternative, so nothing is stored for them:
         // the union stays 0, and the n line after them is still read.
         EXPECT_EQ(it->n, 4);
         EXPECT_EQ(it->sym.value.i, 0);
     }},
    /* damaged input */
    {"dimensions past the limit", 1474, VIZ_BODY_CLASSIC, "0 item ->\n1 n 3\n1 vals [2147483647][4]\n2 vals 1\n",
     VIZ_DATA_ERROR,
     [](const Item *it, const VIZ_FILE *) {
         // 2147483647 * 4 is 8589934588, more than 32 bits can hold. The read stops at the header:
         // n from the line before is kept, and no array has been stored.
         EXPECT_EQ(it->n, 3);
         EXPECT_EQ(it->vals, nullptr);
     }},
    {"slot number past the name table", 1474, VIZ_BODY_COMPACT, "@item 1 0\n0 1 ->\n@n 500000 1\n1 500000 4\n",
     VIZ_DATA_ERROR, [](const Item *it, const VIZ_FILE *) { EXPECT_EQ(it->n, 0); }},
    {"undeclared slot number", 1474, VIZ_BODY_COMPACT, "@item 1 0\n0 1 ->\n1 77 4\n", VIZ_DATA_ERROR, nullptr},
    {"line without level", 1474, VIZ_BODY_CLASSIC, "0 item ->\n1 n 4\n1 label a\nn 5\n", 99,
     [](const Item *it, const VIZ_FILE *) { EXPECT_EQ(it->n, 4); }},
};

TEST(VizStructRead, ReadsEachShapeAndRefusesDamagedInput)
{
    for (const ReadCase &c : read_cases) {
        SCOPED_TRACE(c.name);
        VizTestHandle h;
        VIZ_FILE *f = h.read(c.text, c.version, c.body);
        Item *item = nullptr;
        // A plain expectation, so that a wrong code does not leave the test before the record is
        // released.
        EXPECT_EQ(read_top(f, &item_table, &item), c.rc);
        // Holds for the damaged cases too: the record is allocated before its fields are read and
        // stays with the caller after an error, who has to release it.
        ASSERT_NE(item, nullptr);
        if (c.check)
            c.check(item, f);
        free_record(&item_table, item);
    }
}

TEST(VizStructRead, ALongNarrowValueIsCutAndTheHandleMarked)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read(long_label_text(), 1474, VIZ_BODY_CLASSIC);
    Item *item = nullptr;
    EXPECT_EQ(f->text_truncated, 0);
    ASSERT_EQ(read_top(f, &item_table, &item), 0);
    // 32 bytes hold 31 characters and the closing zero.
    EXPECT_EQ(std::string(item->label), std::string(31, 'x'));
    EXPECT_EQ(item->n, 9);
    // The cut is reported through the handle alone; the return code above stays 0.
    EXPECT_EQ(f->text_truncated, 1);
    free_record(&item_table, item);
}

// Like Node, but its table does not set VIZ_LINKED, so each child goes one level deeper in the
// text and in the read.
struct Tree {
    int32_t v;
    Tree *child;
};
VIZ_DD_ENTRY tree_fields[] = {
    field("v", kInt, offsetof(Tree, v)),
    record("child", kRecord | VIZ_POINTER, offsetof(Tree, child), sizeof(Tree), tree_fields, 2),
};
VIZ_DD_ENTRY tree_table = record("tree", kRecord | VIZ_POINTER, 0, sizeof(Tree), tree_fields, 2);

TEST(VizStructRead, NestingFromAFileIsBounded)
{
    // For 20 the text runs from "1 child ->" to "20 child ->" and ends with "21 v 7". The two
    // depths lie on either side of the bound and do not fix its exact value.
    for (int depth : {20, 1000}) {
        SCOPED_TRACE(depth);
        std::string text = "0 tree ->\n";
        for (int level = 1; level <= depth; level++)
            text += std::to_string(level) + " child ->\n";
        text += std::to_string(depth + 1) + " v 7\n";
        VizTestHandle h;
        VIZ_FILE *f = h.read(text, 1474, VIZ_BODY_CLASSIC);
        Tree *tree = nullptr;
        // The 100 here just tells the two cases apart; it is not the limit of the codec.
        EXPECT_EQ(read_top(f, &tree_table, &tree), depth < 100 ? 0 : VIZ_DATA_ERROR);
        ASSERT_NE(tree, nullptr);
        if (depth < 100) {
            const Tree *t = tree;
            // Follows as many child pointers as there were child lines, so t ends on the record
            // that holds v. A chain that is too short gives null instead of a crash.
            for (int level = 0; level < depth; level++)
                t = t ? t->child : nullptr;
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->v, 7);
        }
        // After the refusal the tree holds the levels read so far, and these are released in the
        // same way.
        free_record(&tree_table, tree);
    }
}

// With VIZ_LIST_SAME_LEVEL the fields of the following node stay at the level of the "next ->"
// line, level 1 here, where node_fields expects them one deeper. The flag stands on next and on
// the top table.
VIZ_DD_ENTRY flat_node_fields[] = {
    field("v", kInt, offsetof(Node, v)),
    record("next", kRecord | VIZ_POINTER | VIZ_LINKED | VIZ_LIST_SAME_LEVEL, offsetof(Node, next), sizeof(Node),
           flat_node_fields, 2),
};
VIZ_DD_ENTRY flat_list_table =
    record("list", kRecord | VIZ_POINTER | VIZ_LIST_SAME_LEVEL, 0, sizeof(Node), flat_node_fields, 2);

TEST(VizStructRead, AListMarkedSameLevelContinuesAtTheLevelOfItsFields)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("0 list ->\n1 v 1\n1 next ->\n1 v 2\n1 next ->\n1 v 3\n1 next NULL\n", 1474, VIZ_BODY_CLASSIC);
    Node *list = nullptr;
    ASSERT_EQ(read_top(f, &flat_list_table, &list), 0);
    int values = 0, count = 0;
    // Each step appends a digit, so nodes 1, 2, 3 give 123, and a lost or swapped node gives
    // another number.
    for (const Node *n = list; n; n = n->next, count++)
        values = values * 10 + n->v;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values, 123);
    free_record(&flat_list_table, list);
}

TEST(VizStructRead, RefusesTheMemoryMapAndTheBinaryFormInTheTextOnlyEntry)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("0 item ->\n1 n 4\n", 1474, VIZ_BODY_CLASSIC);
    Item *item = nullptr;
    struct {
        int body;
        uint32_t flags;
        int rc;
    } refusals[] = {{VIZ_BODY_MEMORY_MAP, 0, VIZ_DATA_ERROR}, {VIZ_BODY_MEMORY_MAP, VIZ_FL_BINARY, VIZ_DATA_ERROR}};
    for (const auto &r : refusals) {
        // The handle was opened for the classic form; changing its members by hand is enough to
        // reach the refusals, which come before any line is read.
        f->body_format = r.body;
        f->flags |= r.flags;
        EXPECT_EQ(viz_readstruct(f, 1, &item_table, &item), r.rc);
        EXPECT_EQ(viz_readstruct_toplevel(f, 1, &item_table, reinterpret_cast<void **>(&item)), r.rc);
        // The write must refuse as well, with the same code as the two reads.
        Item blank{};
        EXPECT_EQ(viz_writestruct(f, 0, &item_table, &blank, nullptr), r.rc);
        // Takes back the flags of this case, because the handle is shared by all of them.
        f->flags &= ~r.flags;
        // Still null, so the refusal came before a record was allocated.
        EXPECT_EQ(item, nullptr);
    }
    /* The compact binary form has a walk of its own, which the text-only
    ** entry does not take. */
    f->body_format = VIZ_BODY_CLASSIC;
    f->flags |= VIZ_FL_BINARY;
    EXPECT_EQ(viz_readstruct_toplevel(f, 1, &item_table, reinterpret_cast<void **>(&item)), 100);
    f->flags &= ~VIZ_FL_BINARY;
    EXPECT_EQ(item, nullptr);
}

TEST(VizStructLines, NamesAndTextAfterTheBlank)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("0 item ->\n", 1474, VIZ_BODY_CLASSIC);
    // The name has to match as a whole: "counter" begins with "count" and is still another field.
    EXPECT_EQ(viz_line_names_field(f, "count 2", "count"), 1);
    EXPECT_EQ(viz_line_names_field(f, "counter 2", "count"), 0);
    char out[32];
    // Copying starts after the first blank, and later blanks belong to the value.
    EXPECT_EQ(viz_copy_after_blank(out, "count 2 3"), 1);
    EXPECT_STREQ(out, "2 3");
    // Without a blank the result is 0 and the output is emptied. out still held "2 3" from the
    // call before, so the check shows that it was cleared.
    EXPECT_EQ(viz_copy_after_blank(out, "nothing"), 0);
    EXPECT_STREQ(out, "");
}

// The hook is a plain function without a context argument, so the slots it gets are collected
// here. The test empties the list before it reads.
std::vector<int> g_toc_slots;
void note_toc_slot(VIZ_FILE *, int slot) { g_toc_slots.push_back(slot); }
VIZ_DD_ENTRY toc_table = record("toc", kRecord | VIZ_POINTER | VIZ_TOC_LEVEL, 0, sizeof(Part), part_fields, 1);

TEST(VizStructLines, ATableMarkedForTheTocHandsOnEachLinesSlot)
{
    // The setter returns the hook it replaces. The test keeps that and puts it back at the end, as
    // the hook outlives the handle.
    viz_toc_level_fn old = viz_set_toc_level_hook(note_toc_slot);
    g_toc_slots.clear();
    VizTestHandle h;
    VIZ_FILE *f = h.read("@toc 1 0\n0 1 ->\n@id 7 1\n1 7 4\n1 7 5\n", 1474, VIZ_BODY_COMPACT);
    Part *part = nullptr;
    EXPECT_EQ(read_top(f, &toc_table, &part), 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->id, 5);
    // One entry for each of the two id lines, both with slot 7. Slot 1 of the level 0 line is not
    // among them.
    EXPECT_EQ(g_toc_slots, (std::vector<int>{7, 7}));
    // Part holds no pointers, so releasing the block is enough.
    rlsmem(part);
    EXPECT_EQ(viz_set_toc_level_hook(old), note_toc_slot);
}

/* ---- the guard ---- */

struct GuardProbe {
    VIZ_FILE *inner = nullptr;
    int inner_rc = -1;
    bool signals_same = true;
};
GuardProbe *g_probe = nullptr;

struct Dispositions {
    struct sigaction segv {
    }, fpe{}, bus{};
    // Given a null new action, sigaction reports the current disposition and changes nothing, so
    // taking a snapshot does not disturb the guard.
    Dispositions()
    {
        sigaction(SIGSEGV, nullptr, &segv);
        sigaction(SIGFPE, nullptr, &fpe);
        sigaction(SIGBUS, nullptr, &bus);
    }
    bool operator==(const Dispositions &o) const
    {
        return segv.sa_handler == o.segv.sa_handler && fpe.sa_handler == o.fpe.sa_handler &&
               bus.sa_handler == o.bus.sa_handler && segv.sa_flags == o.segv.sa_flags && fpe.sa_flags == o.fpe.sa_flags;
    }
};

/* Runs an inner read over damaged data while the outer read is in progress. */
int read_inner(void *, void *, VIZ_DD_ENTRY *, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    // Being static, this is taken on the first call, while the outer read is running. It shows the
    // signals as they are inside a read, unlike the snapshot the test takes outside.
    static const Dispositions before;
    Item *inner = nullptr;
    g_probe->inner_rc = read_top(g_probe->inner, &item_table, &inner);
    g_probe->signals_same = g_probe->signals_same && Dispositions() == before;
    // The damaged inner read still leaves a record behind, which belongs to this function.
    if (inner)
        free_record(&item_table, inner);
    // 0 lets the outer read go on to its next field.
    return 0;
}

// The callback sits on n, the first field, so the inner read starts while m is still to come.
// Offsets 0 and 4 and the record size of 8 describe two int32_t, which the test reads as rec[0]
// and rec[1].
VIZ_DD_ENTRY outer_fields[] = {
    patched(field("n", kInt | VIZ_VALUE_CALLBACK, 0),
            [](VIZ_DD_ENTRY &e) {
                // read_inner has another parameter list than viz_dd_record_fn. The cast is well
                // defined only if the codec converts the pointer back to the real type before
                // calling it, so the parameters of read_inner must stay as the codec passes them.
                e.on_read_end = reinterpret_cast<viz_dd_record_fn>(reinterpret_cast<void (*)()>(read_inner));
            }),
    field("m", kInt, 4),
};
VIZ_DD_ENTRY outer_table = record("outer", kRecord | VIZ_POINTER, 0, 8, outer_fields, 2);

int g_hook_calls = 0;
// Adds the value it is handed, so the total matches the number of reports as long as each passes
// 1.
void count_hook(int value) { g_hook_calls += value; }

TEST(VizStructGuard, AnInnerReadOverDamagedDataEndsAloneWithoutSignalChanges)
{
    const Dispositions before;
    VizTestHandle outer, inner;
    VIZ_FILE *fo = outer.read("0 outer ->\n1 n 1\n1 m 2\n", 1474, VIZ_BODY_CLASSIC);
    GuardProbe probe;
    probe.inner = inner.read("0 item ->\n1 vals [2147483647][4]\n", 1474, VIZ_BODY_CLASSIC);
    g_probe = &probe;
    int32_t *rec = nullptr;
    EXPECT_EQ(read_top(fo, &outer_table, &rec), 0);
    g_probe = nullptr;
    EXPECT_EQ(probe.inner_rc, VIZ_DATA_ERROR);
    EXPECT_TRUE(probe.signals_same);
    EXPECT_TRUE(Dispositions() == before);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[0], 1);
    // m comes after the callback, so 2 here shows that the outer read went on after the inner one
    // had failed.
    EXPECT_EQ(rec[1], 2);
    rlsmem(rec);
}

TEST(VizStructGuard, AHookTakesTheReportAndTheReadStillEnds)
{
    viz_data_error_fn old = viz_set_data_error_hook(count_hook);
    g_hook_calls = 0;
    VizTestHandle h;
    VIZ_FILE *f = h.read("0 item ->\n1 n 3\n1 vals [2147483647][4]\n1 n 5\n", 1474, VIZ_BODY_CLASSIC);
    Item *item = nullptr;
    EXPECT_EQ(read_top(f, &item_table, &item), VIZ_DATA_ERROR);
    // The hook returned normally, yet the read ended there: n is 3 from before the damage, and the
    // "1 n 5" after it was not read.
    EXPECT_EQ(g_hook_calls, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->n, 3);
    free_record(&item_table, item);
    /* Outside a read a report returns. */
    viz_report_data_error(1, "test", "bad %s", "thing");
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_EQ(viz_set_data_error_hook(old), count_hook);
    // The counter runs on for the whole process, so the test compares with its earlier value
    // instead of a fixed number.
    const int calls = viz_readstruct_handler_calls();
    EXPECT_EQ(viz_readstruct_crash_wrapper("test", "no read in progress"), 0);
    EXPECT_EQ(viz_readstruct_handler_calls(), calls + 1);
}

// Set-up makes a point the active one and hands back the point that was active before; clean-up
// takes that saved pointer and makes it active again. Points must therefore be taken down in the
// reverse order of their set-up.
TEST(VizStructGuard, ResultsOfSetUpAndCleanUp)
{
    viz_guard_point outer{}, inner{};
    // Starts as a non-null pointer, so the check for null below proves that set-up wrote to it.
    viz_guard_point *saved_outer = &inner, *saved_inner = nullptr;
    ASSERT_EQ(viz_readstruct_signal_setup(&saved_outer, &outer), 0);
    EXPECT_EQ(saved_outer, nullptr);
    ASSERT_EQ(viz_readstruct_signal_setup(&saved_inner, &inner), 0);
    EXPECT_EQ(saved_inner, &outer);
    // Stands for coming back to the point after an error. Set-up then returns the error code and
    // takes inner off the chain itself, so inner gets no clean-up call below.
    inner.resumed = 1;
    EXPECT_EQ(viz_readstruct_signal_setup(&saved_inner, &inner), VIZ_DATA_ERROR);
    viz_guard_point probe{};
    viz_guard_point *saved_probe = nullptr;
    EXPECT_EQ(viz_readstruct_signal_setup(&saved_probe, &probe), 0);
    EXPECT_EQ(saved_probe, &outer); /* the outer point is active again */
    viz_readstruct_cleanup(saved_probe);
    // saved_outer is null, so no point is active after this. The next set-up confirms it by
    // handing back null.
    viz_readstruct_cleanup(saved_outer);
    EXPECT_EQ(viz_readstruct_signal_setup(&saved_probe, &probe), 0);
    EXPECT_EQ(saved_probe, nullptr);
    viz_readstruct_cleanup(saved_probe);
}

// The suite name is the string that OffInRunModeMinus151 passes on, so the two must be changed
// together.
TEST(VizStructGuardOffChild, DataErrorsStillEndTheRead)
{
    run_mode_add_active(-151);
    viz_guard_point point{};
    viz_guard_point *saved = nullptr;
    // With the run mode active, set-up reports that the guard is off. The read below must still
    // stop at the oversized array and keep the n read before it.
    EXPECT_EQ(viz_readstruct_signal_setup(&saved, &point), VIZ_GUARD_OFF);
    VizTestHandle h;
    VIZ_FILE *f = h.read("0 item ->\n1 n 3\n1 vals [2147483647][4]\n1 n 5\n", 1474, VIZ_BODY_CLASSIC);
    Item *item = nullptr;
    EXPECT_EQ(read_top(f, &item_table, &item), VIZ_DATA_ERROR);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->n, 3);
    free_record(&item_table, item);
    // Takes the mode back, so that tests run later in the same process have the guard again.
    run_mode_remove_active(-151);
}

TEST(VizStructGuard, OffInRunModeMinus151) { testExpectChildrenPass("VizStructGuardOffChild", ""); }

} // namespace

/* ---- every value type and array kind, written and read back ---- */

namespace {

TEST(VizStructRoundTrip, RandomRecordsOfEveryKindReadBackEqualInBothForms)
{
    VizDdTables tables;
    // The fixed seed makes each run produce the same records, so a failure can be repeated.
    std::mt19937 rng(69);
    for (int round = 0; round < 8; round++) {
        VizTestAll *source = viz_test_random_all(rng, (int)(rng() % 3));
        // Both forms are written from the same source record, which is released after the inner
        // loop; each got belongs to one pass.
        for (int body : {VIZ_BODY_CLASSIC, VIZ_BODY_COMPACT}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " body " << body);
            VizTestHandle out;
            VIZ_FILE *w = out.write(1474, body);
            viz_writestruct(w, 0, &tables.all, source, nullptr);
            const std::string text = out.written();
            VizTestHandle in;
            VIZ_FILE *r = in.read(text, 1474, body);
            VizTestAll *got = nullptr;
            ASSERT_EQ(read_top(r, &tables.all, &got), 0) << text;
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(viz_diff(r, &tables.all, source, got, nullptr, nullptr, 1, 0, 0), 0) << text;
            // Without this a viz_diff that reported equality for everything would pass the check
            // above. The strings and the array compared below are not touched by the change.
            got->fixed[1][2] += 1.0; /* the comparison sees a change */
            EXPECT_NE(viz_diff(r, &tables.all, source, got, nullptr, nullptr, 1, 0, 0), 0);
            EXPECT_EQ(std::string(got->s), std::string(source->s));
            EXPECT_EQ(xar_count(&got->xar_pstr), xar_count(&source->xar_pstr));
            for (int k = 0; k < xar_count(&got->xar_pstr); k++)
                EXPECT_STREQ(got->xar_pstr[k], source->xar_pstr[k]);
            viz_test_free_all(got);
        }
        viz_test_free_all(source);
    }
}

/* A field given twice in one record: the later line's value stays and what
** the earlier one stored is released (the leak checker sees the rest). */
struct RepeatCase {
    const char *name;
    const char *text;
    // Default text for pw in this case; null leaves the table as it was built.
    const char *pw_default;
    void (*check)(const VizTestAll *a);
};

// ReleasedRecordsPassTheirTablesReleaseHook uses the entry at index 2, the pointer record and
// record array. Keep it there when adding cases, or change that test with it.
const RepeatCase repeat_cases[] = {
    {"array", "0 all ->\n1 xar_ints [3]\n2 xar_ints 1,2,3\n1 xar_ints [2]\n2 xar_ints 7,8\n", nullptr,
     [](const VizTestAll *a) {
         // The second array is shorter than the first, so a count of 2 shows that it replaced the
         // block and was not appended. 7 * 10 + 8 = 78.
         ASSERT_EQ(xar_count(&a->xar_ints), 2);
         EXPECT_EQ(a->xar_ints[0] * 10 + a->xar_ints[1], 78);
     }},
    {"pointer strings and their arrays",
     "0 all ->\n1 ps first\n1 pw one\n1 xar_pstr [2]\n2 xar_pstr a\n2 xar_pstr b\n1 ps second\n1 pw two\n"
     "1 xar_pstr [1]\n2 xar_pstr c\n",
     nullptr,
     [](const VizTestAll *a) {
         EXPECT_STREQ(a->ps, "second");
         ASSERT_NE(a->pw, nullptr);
         EXPECT_EQ(std::u16string(a->pw), u"two");
         ASSERT_EQ(xar_count(&a->xar_pstr), 1);
         EXPECT_STREQ(a->xar_pstr[0], "c");
     }},
    {"pointer record and record array",
     "0 all ->\n1 ppart ->\n2 id 1\n1 parts [2]\n2 parts \n3 id 4\n2 parts \n3 id 5\n1 ppart ->\n2 id 2\n"
     "1 parts [1]\n2 parts \n3 id 6\n",
     nullptr,
     [](const VizTestAll *a) {
         ASSERT_NE(a->ppart, nullptr);
         // Both the pointer record and the array came twice. Ids 2 and 6 are from the later lines;
         // 1, 4 and 5 belong to records that had to be released.
         EXPECT_EQ(a->ppart->id, 2);
         ASSERT_EQ(xar_count(&a->parts), 1);
         EXPECT_EQ(a->parts[0].id, 6);
     }},
    {"plain and chunked blocks",
     "0 all ->\n1 n_counted 2\n1 counted [2]\n2 counted 1,2\n1 counted [1]\n2 counted 3\n1 har_doubles [2]\n"
     "2 har_doubles 1.0,2.0\n1 har_doubles [1]\n2 har_doubles 3.0\n1 n_counted 1\n",
     nullptr,
     [](const VizTestAll *a) {
         ASSERT_NE(a->counted, nullptr);
         EXPECT_EQ(a->counted[0], 3);
         EXPECT_EQ(har_total(&a->har_doubles), 1);
     }},
    {"a record holding a string, and a string alternative replaced",
     "0 all ->\n1 value \n2 type 51\n2 value(s_val) abc\n1 value \n2 type 51\n2 value(s_val) def\n"
     "2 value(i_val) 3\n2 type 52\n",
     nullptr, [](const VizTestAll *a) { EXPECT_EQ(a->value.v.i, 3); }},
    {"an alternative its selector does not name is cleared",
     "0 all ->\n1 value \n2 type 51\n2 value(i_val) 3\n1 value \n2 type 52\n2 value(s_val) abc\n", nullptr,
     [](const VizTestAll *a) {
         // Type 51 comes with i_val and type 52 with s_val, the reverse of the pairing in the case
         // before. The type is kept, and the union ends as zero instead of holding a value of the
         // wrong kind.
         EXPECT_EQ(a->value.type, 52);
         EXPECT_EQ(a->value.v.i, 0);
     }},
    {"a string over its default", "0 all ->\n1 pw one\n1 pw two\n", "dflt",
     [](const VizTestAll *a) {
         ASSERT_NE(a->pw, nullptr);
         EXPECT_EQ(std::u16string(a->pw), u"two");
     }},
    {"a default kept", "0 all ->\n1 ps one\n1 ps two\n", "dflt",
     [](const VizTestAll *a) {
         ASSERT_NE(a->pw, nullptr);
         // No line names pw, so the default stays, converted to wide characters. Giving ps twice
         // must not disturb it.
         EXPECT_EQ(std::u16string(a->pw), u"dflt");
         EXPECT_STREQ(a->ps, "two");
     }},
    {"a successor given as a field, then as the list's next", "0 all ->\n1 i 1\n1 all ->\n2 i 2\n0 all ->\n1 i 3\n",
     nullptr,
     [](const VizTestAll *a) {
         ASSERT_NE(a->next, nullptr);
         // "1 all ->" stores a successor with i 2 through the field, then "0 all ->" continues the
         // list at the top level and replaces it with the one holding 3.
         EXPECT_EQ(a->next->i, 3);
         EXPECT_EQ(a->next->next, nullptr);
     }},
};

TEST(VizStructRead, AFieldGivenTwiceKeepsTheLaterValueAndReleasesTheEarlier)
{
    for (const RepeatCase &c : repeat_cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a default text set for one does not reach the next.
        VizDdTables tables;
        if (c.pw_default)
            VizDdTables::field(tables.all, "pw")->default_text = c.pw_default;
        VizTestHandle h;
        VIZ_FILE *f = h.read(c.text, 1474, VIZ_BODY_CLASSIC);
        VizTestAll *got = nullptr;
        EXPECT_EQ(read_top(f, &tables.all, &got), 0);
        ASSERT_NE(got, nullptr);
        c.check(got);
        viz_test_free_all(got);
    }
}

/* A table's release hook sees each record the codec releases, before its
** contents go, and no record the read keeps. */
std::vector<int32_t> g_released;

TEST(VizStructRead, ReleasedRecordsPassTheirTablesReleaseHook)
{
    VizDdTables tables;
    for (const char *name : {"ppart", "parts"})
        VizDdTables::field(tables.all, name)->on_release = [](void *record, VIZ_DD_ENTRY *, VIZ_FILE *) {
            g_released.push_back(static_cast<VizTestPart *>(record)->id);
        };
    g_released.clear();
    VizTestHandle h;
    VIZ_FILE *f = h.read(repeat_cases[2].text, 1474, VIZ_BODY_CLASSIC);
    VizTestAll *got = nullptr;
    EXPECT_EQ(read_top(f, &tables.all, &got), 0);
    ASSERT_NE(got, nullptr);
    repeat_cases[2].check(got);
    // ppart 1 goes when the second ppart line arrives, then 4 and 5 with the first array. The kept
    // records 2 and 6 are missing from the list. The check comes before viz_test_free_all, whose
    // releases are not part of the test.
    EXPECT_EQ(g_released, (std::vector<int32_t>{1, 4, 5}));
    viz_test_free_all(got);
}

/* Allocated arrays and their length fields: a length line after its array
** is not taken (the array's block holds no more), and an allocated array
** without its block is written as no array at all. */
TEST(VizStructRead, ALengthFieldAfterItsArrayKeepsTheArraysLength)
{
    struct {
        int body;
        const char *text;
    } forms[] = {
        {VIZ_BODY_CLASSIC, "0 all ->\n1 counted [2]\n2 counted 1,2\n1 n_counted 5\n1 alloc_virtual [2]\n"
                           "2 alloc_virtual 1.,2.\n1 n_virtual 9\n1 inline_counted [2]\n2 inline_counted 3,4\n"
                           "1 n_inline 100\n"},
        {VIZ_BODY_COMPACT, "@all 1 0\n0 1 ->\n@counted 2 1\n1 2 [2]\n$1,2\n@n_counted 3 1\n1 3 5\n"},
    };
    VizDdTables tables;
    for (const auto &form : forms) {
        SCOPED_TRACE(form.body);
        VizTestHandle h;
        VizTestAll *got = nullptr;
        ASSERT_EQ(read_top(h.read(form.text, 1474, form.body), &tables.all, &got), 0);
        ASSERT_NE(got, nullptr);
        // The array gave 2 and the later line says 5. Taking the 5 would let a walk over counted
        // run past the two elements of its block.
        EXPECT_EQ(got->n_counted, 2);
        EXPECT_EQ(got->counted[1], 2);
        // The compact text holds counted alone, so the other two lengths are checked for the
        // classic text, where the later lines say 9 and 100.
        if (form.body == VIZ_BODY_CLASSIC) {
            EXPECT_EQ(got->n_virtual, 2);
            EXPECT_EQ(got->n_inline, 2);
        }
        rlsmem(got->alloc_fixed);
        // Cleared to give the write an allocated array without its block, and to keep
        // viz_test_free_all from releasing the same block twice.
        got->alloc_fixed = nullptr;
        VizTestHandle out;
        viz_writestruct(out.write(1474, VIZ_BODY_CLASSIC), 0, &tables.all, got, nullptr);
        const std::string text = out.written();
        // The write goes by the kept length 2, so the array comes out as it was read.
        EXPECT_NE(text.find("1 counted [2]\n2 counted 1,2\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("alloc_fixed"), std::string::npos) << text;
        viz_test_free_all(got);
    }
}

} // namespace
