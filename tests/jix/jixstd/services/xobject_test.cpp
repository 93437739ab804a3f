/*
 * Exercises object lifetime and casting: the free attach, release, destroy and dispose functions,
 * the xrchandle and xobjectref holders, and type queries by descriptor. Objects of the fixture's
 * Counted and Uncounted classes report their destruction to a shared tally, which the tests
 * compare with the reference count at each stage. Counted objects die with their last reference,
 * whereas uncounted ones answer -1 and must be ended explicitly.
 */
#include "jix/jixstd/services/xobject.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xobjectnew.h"
#include "tests/jix/jixstd/services/jixtest_fixture.h"

namespace {

using jixtest::Counted;
using jixtest::tally;
using jixtest::Uncounted;

class XObject : public jixtest::JixCore {
protected:
    void SetUp() override
    {
        jixtest::JixCore::SetUp();
        // The tally is shared state, so it is cleared before each test; otherwise earlier
        // destructions would add to the absolute numbers expected below.
        tally() = jixtest::Tally();
    }
};

/* One row per lifetime: the steps applied and the counts seen after each. */
struct LifeCase {
    const char *name;
    bool counted;
    const char *steps; /* a attach, r release, d destroy */
    // Each count is followed by a space, and steps after which the object is gone add nothing.
    const char *counts;
    int destroyedAtEnd;
};

class Lifetimes : public XObject, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(Lifetimes, FollowTheCountRules)
{
    const LifeCase &c = GetParam();
    // Both branches are cast to xobject * because the conditional needs one common type.
    xobject *o = c.counted ? static_cast<xobject *>(new Counted()) : static_cast<xobject *>(new Uncounted());
    std::string seen;
    for (const char *s = c.steps; *s; s++) {
        if (*s == 'a')
            xrcattach(o);
        else if (*s == 'r')
            xrcrelease(o);
        else
            xrcdestroy(o);
        // Once the object is destroyed, o dangles and its count must not be read. That is why
        // "aarr" has four steps but yields only "1 2 1 ".
        if (tally().destroyed == 0)
            seen += std::to_string(xrcgetcount(o)) + " ";
    }
    EXPECT_EQ(seen, c.counts);
    EXPECT_EQ(tally().destroyed, c.destroyedAtEnd);
    EXPECT_EQ(tally().beforeDelete, c.destroyedAtEnd);
    // Rows that end with a living object, such as a lone release that leaves the count at 0, have
    // to delete it here.
    if (tally().destroyed == 0)
        delete o;
}

// The closing lambda turns the row's name into the test name suffix, so names must be unique and
// made of characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(Counts, Lifetimes,
                         ::testing::Values(LifeCase{"counted", true, "aarr", "1 2 1 ", 1},
                                           LifeCase{"neverAttached", true, "r", "0 ", 0},
                                           LifeCase{"uncounted", false, "aarrr", "-1 -1 -1 -1 -1 ", 0},
                                           LifeCase{"uncountedDestroyed", false, "ad", "-1 ", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(XObject, DestroyingACountedObjectRaisesAndDeletesNothing)
{
    xrchandle<Counted> h(new Counted());
    auto e = testThrown<jixXRefCountable>([&] { xrcdestroy(h.get()); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getJixObject().toObject(), static_cast<xobject *>(h.get()));
    EXPECT_EQ(xrcgetcount(h.get()), 2); /* the handle and the exception's value */
    // The exception holds its own reference to the object, so the count falls from 2 to 1 only
    // when the exception goes.
    e.release();
    EXPECT_EQ(xrcgetcount(h.get()), 1);
    EXPECT_EQ(tally().destroyed, 0);
}

TEST_F(XObject, FreeFunctionsTakeNullAndTheMarker)
{
    xrcattach(nullptr);
    xrcrelease(nullptr);
    xrcattachany(nullptr);
    xrcreleaseany(nullptr);
    // XOBJECT_UNDEFINED is a marker and not an object. The "any" variants and dispose accept it
    // without effect, but xrcdestroy raises for it, although it ignores null.
    xrcattachany(XOBJECT_UNDEFINED);
    xrcreleaseany(XOBJECT_UNDEFINED);
    xrcdestroy(nullptr);
    xobjdispose(nullptr);
    xobjdispose(XOBJECT_UNDEFINED);
    EXPECT_EQ(xobjtype(nullptr), nullptr);
    EXPECT_EQ(xobjtype(XOBJECT_UNDEFINED), nullptr);
    xstring nullName(xobjtypename(XOBJECT_UNDEFINED), false);
    EXPECT_TRUE(nullName.IsNull());
    auto e = testThrown<jixXNotInitialized>([] { xrcdestroy(XOBJECT_UNDEFINED); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getDescription(), "Object is not initialized or has been destroyed");
}

TEST_F(XObject, FlatFunctionsAnswerTypeAndDispose)
{
    Counted *c = new Counted();
    xrcattach(c);
    EXPECT_EQ(xobjtype(c), Counted::rtti());
    xstring name(xobjtypename(c), false);
    EXPECT_EQ(name, "test::Counted");
    EXPECT_EQ(xrcgetcount(c), 1);
    // Dispose ends either kind: here it drops the single reference, and below it deletes an
    // uncounted object on which attach had no effect.
    xobjdispose(c);
    EXPECT_EQ(tally().destroyed, 1);

    Uncounted *u = new Uncounted();
    xrcattach(u);
    xobjdispose(u);
    EXPECT_EQ(tally().destroyed, 2);
}

TEST_F(XObject, CastByIdentityAndByName)
{
    xobject plain;
    // Has the name of the built-in object type but is a different descriptor. A plain xobject
    // matches by identity alone and refuses it, while Counted also matches by name and accepts it.
    xrttiobject sameName;
    sameName.init("object", true, 0, nullptr);
    EXPECT_EQ(plain.xcast(xrttiobject::get_object()), &plain);
    EXPECT_EQ(plain.xcast(&sameName), nullptr);
    EXPECT_EQ(plain.xgetfwdproxy(0), nullptr);

    Counted c;
    xrttiobject alias;
    alias.init("test::Counted", true, 0, nullptr);
    EXPECT_EQ(c.xcast(Counted::rtti()), &c);
    EXPECT_EQ(c.xcast(&alias), &c);
    EXPECT_EQ(c.xcast(&sameName), static_cast<xobject *>(&c));
    EXPECT_EQ(c.xcast(xrttibasic::get_int()), nullptr);
    EXPECT_TRUE(xisa(&c, xrttiobject::get_object()));
    // xistype asks for the object's own type, found here by name through alias; the base type
    // satisfies xisa but not xistype.
    EXPECT_TRUE(xistype(&c, &alias));
    EXPECT_FALSE(xistype(&c, xrttiobject::get_object()));
    EXPECT_TRUE(xrcisrefcounted(&c));
}

TEST_F(XObject, HandlesAttachFirstSoSelfAssignmentKeepsTheObject)
{
    Counted *c = new Counted();
    xrchandle<Counted> h(c);
    xrchandle<Counted> copy(h);
    EXPECT_EQ(xrcgetcount(c), 2);
    copy.release();
    EXPECT_TRUE(copy.isNull());
    // The handle holds the only reference here. Attaching first takes the count from 1 to 2 and
    // back to 1; releasing first would reach 0 and delete the object being assigned.
    h = c;
    h = h;
    EXPECT_EQ(xrcgetcount(c), 1);
    EXPECT_EQ(tally().destroyed, 0);
    h = static_cast<Counted *>(nullptr);
    EXPECT_EQ(tally().destroyed, 1);
}

TEST_F(XObject, MovedHandlesHandOverTheirReference)
{
    Counted *c = new Counted();
    xrchandle<Counted> h(c);
    xrchandle<Counted> moved(std::move(h));
    EXPECT_TRUE(h.isNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(xrcgetcount(c), 1);
    xrchandle<Counted> other(new Counted());
    other = std::move(moved);    // the object other held goes
    EXPECT_TRUE(moved.isNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(xrcgetcount(c), 1);
    EXPECT_EQ(tally().destroyed, 1);
    // Moving a handle onto itself must neither drop the object nor change its count.
    xrchandle<Counted> &same = other;
    other = std::move(same);
    EXPECT_EQ(other.get(), c);
    EXPECT_EQ(xrcgetcount(c), 1);

    /* A sequence takes an appended or inserted element's reference over. */
    xrchandle<xtcsequence<xrchandle<Counted>>> seq(new xtcsequence<xrchandle<Counted>>());
    // Element 50 shares c, raising its count to 2, and the insert below makes it 3. The other 99
    // elements are new objects, so releasing the sequence brings the tally from 1 to 100, and c
    // itself makes 101.
    for (int i = 0; i < 100; i++) // past the first room: the elements move
        seq->append(i == 50 ? other : xrchandle<Counted>(new Counted()));
    seq->insert(0, other);
    EXPECT_EQ(xrcgetcount(c), 3);
    seq.release();
    EXPECT_EQ(xrcgetcount(c), 1);
    EXPECT_EQ(tally().destroyed, 100);
    other.release();
    EXPECT_EQ(tally().destroyed, 101);
}

/* A maker's first reference counts the way an ordinary first attach would:
** 1 for a counted class, -1 for another; an object already counted (handed
** out by its constructor) takes an ordinary attach on top. */
TEST_F(XObject, AFreshObjectsFirstReferenceCountsLikeAnAttach)
{
    {
        xrchandle<Counted> h = xrcadoptnew(new Counted(), Counted::rtti());
        EXPECT_EQ(xrcgetcount(h.get()), 1);
        xrchandle<Counted> copy(h);
        EXPECT_EQ(xrcgetcount(h.get()), 2);
    }
    EXPECT_EQ(tally().destroyed, 1);

    Uncounted *plain = new Uncounted();
    {
        xrchandle<Uncounted> h = xrcadoptnew(plain, Uncounted::rtti());
        EXPECT_EQ(xrcgetcount(plain), -1);
    }
    // The tally is still at 1 because dropping a handle never deletes an uncounted object, so the
    // test deletes it itself.
    EXPECT_EQ(tally().destroyed, 1);
    delete plain;

    Counted *held = new Counted();
    xrchandle<Counted> first(held);
    {
        // The object already has one reference from first, so adoption adds a second, and leaving
        // the block gives back just that one.
        xrchandle<Counted> second = xrcadoptnew(held, Counted::rtti());
        EXPECT_EQ(xrcgetcount(held), 2);
    }
    EXPECT_EQ(xrcgetcount(held), 1);
    EXPECT_TRUE(xrcadoptnew(static_cast<Counted *>(nullptr), Counted::rtti()).isNull());
}

TEST_F(XObject, HolderReleasesOnlyCountedObjects)
{
    Uncounted u;
    {
        // Wraps an object on the stack, so a release that deleted it would be an error; the holder
        // must notice that it is not counted.
        xobjectref r(&u);
        EXPECT_FALSE(r.counted());
        EXPECT_EQ(xrcgetcount(&u), -1);
    }
    EXPECT_EQ(tally().destroyed, 0);

    Counted *c = new Counted();
    {
        xobjectref r(c);
        EXPECT_TRUE(r.counted());
        xobjectref other(r);
        EXPECT_EQ(xrcgetcount(c), 2);
        // Assigning the object already held keeps the count at 2. Switching r to u then lowers it
        // to 1, and the end of the block, where other goes, destroys c.
        r = c;
        EXPECT_EQ(xrcgetcount(c), 2);
        r = &u;
    }
    EXPECT_EQ(tally().destroyed, 1);
}

TEST_F(XObject, ThrowAndCatchLeavesNoReference)
{
    int destroyedBefore = tally().destroyed;
    jixXNull *kept = nullptr;
    try {
        jixXNull::raise();
    } catch (xthrowable *e) {
        kept = jixXNull::tryNarrow(e);
        ASSERT_NE(kept, nullptr);
        // The exception reaches the handler with one reference, which the handler owns and must
        // release; kept is the same object and is not valid afterwards.
        EXPECT_EQ(xrcgetcount(e), 1);
        xrcrelease(e);
    }
    EXPECT_EQ(tally().destroyed, destroyedBefore);
}

TEST_F(XObject, CorruptCountsGoToAbort)
{
    Counted c;
    // Sets an impossible count directly. Attach and release then each report to the abort hook and
    // return, and the second text holds only the release report, so each check sees the latest
    // one.
    c.refcount = -5;
    c.xrcattach();
    EXPECT_EQ(jixtest::abortSeenText(), "xrcattach: Invalid value of refcount.|jix/jixstd/services/xobject|553");
    c.xrcrelease();
    EXPECT_EQ(jixtest::abortSeenText(), "xrcrelease: Invalid value of refcount.|jix/jixstd/services/xobject|647");
    // Restores a valid count before c is destroyed at the end of the scope.
    c.refcount = 0;
}

} // namespace
