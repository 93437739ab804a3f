/*
** The small model-file utilities: the data size of a record against a sum
** by hand, the dump against the classic text of the same record, copying
** and deleting by wide path in scratch folders, and the call counter.
*/
#include "modelfile/vizutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizversions.h"
#include "platform/platutf.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

constexpr int64_t kPointer = sizeof(void *);

/* The sum by hand of what one VizTestAll record and its successors hold. */
int64_t hand_size(const VizTestAll *a)
{
    int64_t n = 0;
    for (; a; a = a->next) {
        n += 4 + 8 + 0 + 1 + 2 + 4 + 1 + 2 + 4 + 0 + 0; /* i d s c sh f uc us u w i11 */
        n += kPointer + kPointer;                       /* ps pw */
        n += 8 * 6;                                     /* fixed[2][3] */
        n += a->counted ? 4 * a->n_counted : 0;         /* counted; n_counted is its length */
        n += a->alloc_fixed ? 4 * 3 : 0;
        n += a->alloc_virtual ? 8 * a->n_virtual : 0;
        n += 2 * a->n_inline;
        n += 4 * xar_count(&a->xar_ints);
        n += 8 * har_total(&a->har_doubles);
        n += kPointer * xar_count(&a->xar_pstr);
        n += 0;                                                                  /* names: strings */
        n += kPointer + (a->ppart ? 4 : 0);                                      /* the pointer, and the record's id */
        n += 4 * xar_count(&a->parts);                                           /* each part's id */
        n += 4 + (a->value.type == 50 ? 8 : a->value.type == 51 ? kPointer : 4); /* type and the alternative */
        n += 4;                                                                  /* no_diff */
        n += kPointer;                                                           /* next */
    }
    return n;
}

TEST(VizStructDataSize, EqualsTheSumOfTheValuesByHand)
{
    VizDdTables tables;
    std::mt19937 rng(31);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        VizTestAll *a = viz_test_random_all(rng, round % 3);
        int64_t size = -1;
        ASSERT_EQ(viz_struct_data_size(nullptr, 0, &tables.all, a, nullptr, &size), 0);
        EXPECT_EQ(size, hand_size(a));
        VizTestHandle h;
        int64_t with_handle = -1;
        ASSERT_EQ(viz_struct_data_size(h.write(), 0, &tables.all, a, nullptr, &with_handle), 0);
        EXPECT_EQ(with_handle, size);
        EXPECT_EQ(h.file()->variant_prefix[0], '\0');
        viz_test_free_all(a);
    }
}

struct Small {
    int32_t a;
    double b;
};

TEST(VizStructDataSize, ObsoleteEntriesCountTheirTypeAndAVariantWithoutSelectorEndsTheWalk)
{
    VIZ_DD_ENTRY fields[] = {
        viz_test_entry("a", VIZ_T_INT, offsetof(Small, a)),
        viz_test_entry("old", uint32_t(VIZ_T_DOUBLE) | VIZ_OBSOLETE, 0),
        viz_test_entry("b", VIZ_T_DOUBLE, offsetof(Small, b)),
    };
    VIZ_DD_ENTRY table = viz_test_table("small", 0, fields, 3, sizeof(Small));
    Small s{1, 2.0};
    int64_t size = 0;
    ASSERT_EQ(viz_struct_data_size(nullptr, 0, &table, &s, nullptr, &size), 0);
    EXPECT_EQ(size, 4 + 8 + 8);

    VIZ_DD_ENTRY variant = viz_test_table("v", VIZ_VARIANT, viz_test_alternatives, 3, 0);
    ASSERT_EQ(viz_struct_data_size(nullptr, 0, &variant, &s, nullptr, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(viz_struct_data_size(nullptr, 0, nullptr, &s, nullptr, &size), 100);
    EXPECT_EQ(viz_struct_data_size(nullptr, 0, &table, &s, nullptr, nullptr), 100);
}

/* The classic text a handle of the test writes for record, with the
** handle's exact numbers as given. */
std::string classic_text(VIZ_DD_ENTRY *table, void *record, int exact)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write(viz_current_version(), VIZ_BODY_CLASSIC);
    f->exact_numbers = exact;
    viz_writestruct(f, 0, table, record, nullptr);
    return h.written();
}

/* A text file's text as the file layer reads it back: without the mark of
** its encoding, and its carriage returns before line feeds dropped. */
std::string as_text(const std::string &bytes)
{
    std::string out;
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t i = start; i < bytes.size(); i++)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            out += bytes[i];
    return out;
}

int g_setups = 0;

TEST(VizDumpStruct, WritesTheClassicTextOfTheRecord)
{
    VizDdTables tables;
    std::mt19937 rng(8);
    VizTestAll *a = viz_test_random_all(rng, 1);
    VyrTestDir dir;
    const std::string path = dir / "dump.txt";
    ASSERT_EQ(viz_dump_struct(path.c_str(), &tables.all, a, nullptr), 0);
    const std::string dumped = VyrTestDir::read(path);
    EXPECT_NE(dumped.find("0 all ->\r\n1 i "), std::string::npos); /* a text file: "w+" */
    EXPECT_EQ(as_text(dumped), classic_text(&tables.all, a, 0));

    // The set-up sees the handle before the write and may change it.
    g_setups = 0;
    ASSERT_EQ(viz_dump_struct(path.c_str(), &tables.all, a,
                              [](VIZ_FILE *f) {
                                  ++g_setups;
                                  EXPECT_EQ(f->body_format, VIZ_BODY_CLASSIC);
                                  f->exact_numbers = 1;
                              }),
              0);
    EXPECT_EQ(g_setups, 1);
    EXPECT_EQ(as_text(VyrTestDir::read(path)), classic_text(&tables.all, a, 1));

    // Without a name: standard output, which stays open.
    const std::string out = dir / "stdout.txt";
    fflush(stdout);
    const int saved = dup(1);
    FILE *capture = fopen(out.c_str(), "wb");
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(dup2(fileno(capture), 1), 1);
    const int rc = viz_dump_struct(nullptr, &tables.all, a, nullptr);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(capture);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(as_text(VyrTestDir::read(out)), classic_text(&tables.all, a, 0));
    EXPECT_EQ(pfa_is_open(pfa_stdout()), 1);

    EXPECT_NE(viz_dump_struct((dir / "missing/dump.txt").c_str(), &tables.all, a, nullptr), 0);
    viz_test_free_all(a);
}

/* UTF-16 of a UTF-8 path. */
std::u16string wide(const std::string &s)
{
    std::u16string w;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    char32_t c;
    while (p < end && platUtf8DecodeOne(&p, end, &c)) {
        if (c >= 0x10000) {
            w += char16_t(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        w += char16_t(c);
    }
    return w;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

TEST(VizFileWname, CopyDropsAMissingVersionOneAndDeleteRemovesTheNamedFile)
{
    VyrTestDir from, to;
    const std::string name = "pi\xc3\xa8"
                             "ce.prt"; /* a name beyond ASCII */
    ASSERT_TRUE(VyrTestDir::write(from / name, "plain"));

    // Version 1 does not exist: the file without a version is copied.
    EXPECT_EQ(viz_copy_file_wname(wide(from / (name + ".1")).c_str(), wide(to / "copy.prt").c_str()), 1);
    EXPECT_EQ(VyrTestDir::read(to / "copy.prt"), "plain");
    // Version 1 exists: it is the one copied.
    ASSERT_TRUE(VyrTestDir::write(from / (name + ".1"), "first"));
    EXPECT_EQ(viz_copy_file_wname(wide(from / (name + ".1")).c_str(), wide(to / "one.prt").c_str()), 1);
    EXPECT_EQ(VyrTestDir::read(to / "one.prt"), "first");
    // Any other missing version is missing.
    EXPECT_EQ(viz_copy_file_wname(wide(from / (name + ".2")).c_str(), wide(to / "two.prt").c_str()), 0);
    EXPECT_FALSE(exists(to / "two.prt"));
    EXPECT_EQ(viz_copy_file_wname(nullptr, wide(to / "x.prt").c_str()), 0);

    EXPECT_EQ(viz_delete_file_wname(wide(to / "copy.prt").c_str()), 0);
    EXPECT_FALSE(exists(to / "copy.prt"));
    EXPECT_TRUE(exists(to / "one.prt"));
    EXPECT_NE(viz_delete_file_wname(wide(to / "copy.prt").c_str()), 0);
    EXPECT_EQ(viz_delete_file_wname(wide(from / (name + ".1")).c_str()), 0);
    EXPECT_FALSE(exists(from / (name + ".1")));
    EXPECT_TRUE(exists(from / name));
    EXPECT_NE(viz_delete_file_wname(nullptr), 0);
}

TEST(VizCountCalls, AnswersOneFromTheFiftiethCallAfterAReset)
{
    EXPECT_EQ(viz_count_calls(VIZ_COUNT_RESET), 1);
    for (int call = 1; call < 50; call++)
        ASSERT_EQ(viz_count_calls(VIZ_COUNT_CALL), 0) << call;
    EXPECT_EQ(viz_count_calls(VIZ_COUNT_CALL), 1);
    EXPECT_EQ(viz_count_calls(VIZ_COUNT_CALL), 1);
    EXPECT_EQ(viz_count_calls(1), 1);
    EXPECT_EQ(viz_count_calls(VIZ_COUNT_RESET), 1);
    EXPECT_EQ(viz_count_calls(VIZ_COUNT_CALL), 0);
}

} // namespace
