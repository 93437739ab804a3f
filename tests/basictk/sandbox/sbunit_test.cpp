/*
** The sandbox's pieces inside one process: the decision for the first and
** for a later toolkit copy, the content map's reader on damaged input, the
** bounded item reader, and the shapes' item lists.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontmap.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "tests/support/vyrtestenv.h"

namespace {

FILE *fileWith(const std::string &text)
{
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

} // namespace

TEST(SandboxDecide, FirstCopyReadsTheVariableLaterCopiesFollowItsMark)
{
    qmoLibCtx root(nullptr);
    {
        VyrTestEnv v("VYR_SANDBOX", "tRuE");
        EXPECT_FALSE(qmoSbDecide(&root, "other"));
        EXPECT_STREQ(getenv("VYR_SANDBOX"), "tRuE"); /* left as it was */
        EXPECT_TRUE(qmoSbDecide(&root, "qtop"));
        EXPECT_STREQ(getenv("VYR_SANDBOX"), "false");
        EXPECT_FALSE(qmoSbDecide(&root, "qtop")); /* a later process or copy sees "false" */
    }
    qmoLibCtx before(&root);
    root.flags |= 4; /* the first copy's published mark */
    qmoLibCtx after(&root);
    VyrTestEnv v("VYR_SANDBOX", "true");
    EXPECT_FALSE(qmoSbDecide(&before, "qtop")); /* joined before the mark */
    EXPECT_TRUE(qmoSbDecide(&after, "anything"));
    EXPECT_STREQ(getenv("VYR_SANDBOX"), "true"); /* a later copy never touches it */
    EXPECT_FALSE(qmoSbDecide(nullptr, "qtop"));
}

TEST(SandboxContentMapReader, DamagedInput)
{
    struct Case {
        const char *text;
        qmoSbMapRead result;
        int line;
        size_t entries;
    } cases[] = {
        {"2\nf,0,000001=/a\nd,1,000000,000002=/b c\n", QMO_SB_MAP_OK, 0, 2},
        {"", QMO_SB_MAP_NO_COUNTER, 1, 0},
        {"x\n", QMO_SB_MAP_NO_COUNTER, 1, 0},
        {"-1\n", QMO_SB_MAP_NO_COUNTER, 1, 0},
        {"99\nf,0,000001=/a\n", QMO_SB_MAP_NO_COUNTER, 1, 0}, /* more ids than the file could name */
        {"2\nf,0,000001=/a\nf", QMO_SB_MAP_BAD_LINE, 3, 1},
        {"2\nf,0,000001=/a\nf,1,000001\n", QMO_SB_MAP_BAD_LINE, 3, 1},
        {"2\nf,0,000001/a\n", QMO_SB_MAP_BAD_LINE, 2, 0},
        {"2\nf,-1,000001=/a\n", QMO_SB_MAP_BAD_LINE, 2, 0},
        {"2\nf,2147483647,000001=/a\n", QMO_SB_MAP_BAD_LINE, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FILE *f = fileWith(c.text);
        qmoSbContentMap map;
        int line = 0;
        EXPECT_EQ(qmoSbReadContentMap(f, map, &line), c.result);
        fclose(f);
        if (c.result != QMO_SB_MAP_OK) {
            EXPECT_EQ(line, c.line);
        }
        EXPECT_EQ(map.entries.size(), c.entries);
    }
    /* Turned ids, and a path with blanks and commas kept whole. */
    FILE *f = fileWith("3\nd,1,000000,000002=/b c,=d\n");
    qmoSbContentMap map;
    ASSERT_EQ(qmoSbReadContentMap(f, map, nullptr), QMO_SB_MAP_OK);
    fclose(f);
    const qmoSbContEntry &e = map.entries.at("/b c,=d");
    EXPECT_EQ(e.kind, 'd');
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.later, std::vector<int>{2});
    EXPECT_EQ(e.cursor, -1);
}

TEST(SandboxItems, ReadsStayInsideTheRecord)
{
    qmoMemStream m;
    ASSERT_TRUE(m.Open());
    qmoSbPutInt(&m, 7);
    qmoSbPutText(&m, "abc");
    qmoSbPutOptBuffer(&m, "xy", 2);
    qmoSbPutInt(&m, 100000); /* a text count beyond the limit */
    qmoSbPutInt(&m, 1);
    m.SeekTo(0);
    int64_t size = m.GetSize();
    EXPECT_EQ(size, 4 + 7 + 7 + 8);

    qmoSbItems in(&m, size);
    int32_t v = 0;
    std::string t;
    char flag = 0;
    char buf[2];
    ASSERT_TRUE(in.GetInt(&v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(in.GetText(&t));
    EXPECT_EQ(t, "abc");
    ASSERT_TRUE(in.GetFlag(&flag));
    EXPECT_EQ(flag, 't');
    ASSERT_TRUE(in.GetInt(&v));
    ASSERT_TRUE(in.GetBytes(buf, v));
    EXPECT_EQ(std::string(buf, 2), "xy");
    EXPECT_FALSE(in.GetText(&t)); /* 100000 bytes announced, 4 left */
    EXPECT_FALSE(in.GetInt(&v));  /* and it stays failed */

    m.SeekTo(0);
    qmoSbItems shortRecord(&m, 6); /* a record of 6 bytes: the text's count is cut */
    ASSERT_TRUE(shortRecord.GetInt(&v));
    EXPECT_FALSE(shortRecord.GetText(&t));
    EXPECT_FALSE(qmoSbItems().GetInt(&v)); /* no stream */
}

TEST(SandboxShapesList, ItemCodes)
{
    /* Every shape's items are known codes; the table the writers and readers
    ** walk has one entry per shape. */
    for (int s = 0; s < QMO_SB_SHAPE_COUNT; s++)
        for (const char *c = qmoSbShapeItems((qmoSbShape)s); *c; c++)
            EXPECT_NE(strchr("sioberl", *c), nullptr) << s;
    EXPECT_STREQ(qmoSbShapeItems(QMO_SB_SHAPE_ISI), "sirel");
    EXPECT_STREQ(qmoSbShapeItems(QMO_SB_SHAPE_IID), "ibrel");
    EXPECT_STREQ(qmoSbShapeItems(QMO_SB_SHAPE_PLAIN), "");
}

TEST(SandboxOffPath, EveryEntryReturnsAtOnce)
{
    ASSERT_EQ(qmoSbGetMode(), 0u);
    EXPECT_EQ(qmoSbGetController(), nullptr);
    qmoSbLock("x");
    qmoSbSync("y");
    qmoSbUnlock();
    EXPECT_TRUE(qmoSbAsyncCbBegin("z"));
    qmoSbAsyncCbEnd();
    qmoSbRegisterAsyncCb("z", [] {});
    EXPECT_EQ(qmo_getpid_sb(), (int)getpid());
    EXPECT_EQ(qmoSbPlaybackActorFolder(), nullptr);
}
