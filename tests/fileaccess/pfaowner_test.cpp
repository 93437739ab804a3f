#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "coretools/vyrattach.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaloc.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

int ownerCloses, ownerReleases;

int ownerCountClose(pfa_file *, pfa_stream *)
{
    ownerCloses++;
    return 0;
}
int ownerFailClose(pfa_file *, pfa_stream *)
{
    ownerCloses++;
    return PFA_E_CANT_WRITE;
}
/* Runs when a record carrying the kind is freed: the proof of a release. */
int ownerKindFree(void *)
{
    ownerReleases++;
    return 0;
}
void ownerKindCopy(void *value, void **word) { *word = value; }

char ownerMark[] = "owned";

int ownerKind()
{
    static int kind = -1;
    attached_data_register_once(ownerKindFree, ownerKindCopy, nullptr, &kind);
    return kind;
}

/* A fresh record whose release the kind counts, on location type `loc`. */
pfa_file *counted(int loc = 1)
{
    pfa_file *f = nullptr;
    EXPECT_EQ(pfa_alloc_vyr_file(&f), 0);
    if (f) {
        f->location = loc;
        *pfa_attached_slot(f, ownerKind(), 1) = ownerMark;
    }
    return f;
}

class Owner : public Reports {
protected:
    void SetUp() override
    {
        Reports::SetUp();
        ASSERT_GE(ownerKind(), 0);
        ownerCloses = ownerReleases = 0;
    }
};

} // namespace

TEST_F(Owner, FreesAtScopeEndUnlessReleased)
{
    pfa_file *kept = nullptr;
    {
        pfaOwner a(counted());
        pfaOwner b(counted());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->magic, PFA_MAGIC);
        kept = b.release();
        EXPECT_EQ(b.get(), nullptr);
    }
    EXPECT_EQ(ownerReleases, 1);
    ASSERT_TRUE(pfa_is_valid(kept));
    EXPECT_EQ(pfa_free_vyr_file(&kept), 0);
    EXPECT_EQ(ownerReleases, 2);
    {
        pfaOwner none;
        pfaOwner null(nullptr);
    }
    EXPECT_EQ(take(), "");
}

TEST_F(Owner, ResetPutAndMoveFreeWhatWasHeld)
{
    pfaOwner a(counted());
    pfa_file *second = counted();
    a.reset(second);
    EXPECT_EQ(ownerReleases, 1);
    EXPECT_EQ(a.get(), second);

    /* put() frees first, then takes an allocator's answer. */
    ASSERT_EQ(pfa_alloc_vyr_file(a.put()), 0);
    EXPECT_EQ(ownerReleases, 2);
    ASSERT_TRUE(pfa_is_valid(a));
    *pfa_attached_slot(a, ownerKind(), 1) = ownerMark;

    pfaOwner b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(ownerReleases, 2);
    pfaOwner c(counted());
    c = std::move(b);
    EXPECT_EQ(ownerReleases, 3) << "the record moved over goes";
    EXPECT_EQ(b.get(), nullptr);
    pfaOwner &same = c;
    c = std::move(same);
    EXPECT_TRUE(pfa_is_valid(c)) << "a move onto itself keeps the record";
    c.reset();
    EXPECT_EQ(ownerReleases, 4);
    EXPECT_EQ(c.get(), nullptr);
    EXPECT_EQ(take(), "");
}

/* pfa_free_vyr_file refuses an open record and keeps it (a leak when the
** caller goes on); the owner closes it first, so the stream and the record
** both go, without a report. Leak detection checks the stream's block. */
TEST_F(Owner, AnOpenRecordIsClosedThenFreed)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaCloseFile, PLM_CALL_FL, ownerCountClose);
    TestLocation failing(LOC_B);
    failing.method(PFAM_PfaCloseFile, PLM_CALL_FL, ownerFailClose);
    for (int type : {loc.type(), failing.type()}) {
        ownerCloses = ownerReleases = 0;
        {
            pfaOwner f(counted(type));
            openWith(f, nullptr);
            ASSERT_TRUE(pfa_is_open(f));
        }
        EXPECT_EQ(ownerCloses, 1) << type;
        EXPECT_EQ(ownerReleases, 1) << "a failed close still ends the open, " << type;
        EXPECT_EQ(take(), "") << type;
    }
    /* The same through drop on a plain variable, which ends null. */
    ownerCloses = ownerReleases = 0;
    pfa_file *plain = counted(loc.type());
    openWith(plain, nullptr);
    pfaOwner::drop(plain);
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(ownerCloses, 1);
    EXPECT_EQ(ownerReleases, 1);
    pfaOwner::drop(plain);
    EXPECT_EQ(take(), "") << "a null variable is left alone";
}

/* What pfa_free_vyr_file refuses stays refused, reported as it reports it. */
TEST_F(Owner, RefusalsAreThoseOfTheFree)
{
    pfa_file fake = {};
    pfa_file *var = &fake;
    pfaOwner::drop(var);
    EXPECT_NE(take().find("Not freeing invalid pfa at: 0x"), std::string::npos);
}
