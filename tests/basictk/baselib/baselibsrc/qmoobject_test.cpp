/*
** qmoObject: counting, destruction and the base slots.
*/
#include "basictk/baselib/baselibsrc/qmoobject.h"

#include <gtest/gtest.h>

namespace {

// Puts an object through short runs of AddRef, Release and FreeRef and checks whether it was
// destroyed and what count is left. Destruction is seen through this counter, which the derived
// class's destructor raises and each case sets back to 0. A second test reads the base class's
// default answers and its stored error code.
int g_destroyed = 0;

class Counted : public qmoObject {
public:
    using qmoObject::FreeRef;
    using qmoObject::SetError;
    ~Counted() override { g_destroyed++; }
};

enum Step { ADD, RELEASE, FREEREF };

struct ObjectCase {
    const char *what;
    std::vector<Step> steps;
    int count; /* CountRefs afterwards, when alive */
    bool destroyed;
    // Stays 0 in cases without a FREEREF step, which matches the initial value of the local it is
    // compared with.
    int lastFreeRef;
};

} // namespace

TEST(QmoObject, CountingAndDestructionFollowTheOwnershipRule)
{
    const ObjectCase cases[] = {
        {"new object", {}, 0, false, 0},
        {"AddRef then Release destroys", {ADD, RELEASE}, 0, true, 0},
        {"two AddRefs, one Release keep it", {ADD, ADD, RELEASE}, 1, false, 0},
        {"Release without AddRef destroys", {RELEASE}, 0, true, 0},
        {"FreeRef on a new object gives -1, keeps it", {FREEREF}, -1, false, -1},
        {"FreeRef to 0 never destroys", {ADD, FREEREF}, 0, false, 0},
    };
    for (const ObjectCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_destroyed = 0;
        Counted *o = new Counted;
        int freeRef = 0;
        for (Step s : c.steps) {
            if (s == ADD)
                EXPECT_EQ(o->AddRef(), o);
            else if (s == RELEASE)
                o->Release();
            else
                freeRef = o->FreeRef();
        }
        EXPECT_EQ(g_destroyed, c.destroyed ? 1 : 0);
        // A destroyed object must not be touched, so the count is read from survivors only, and
        // these are deleted here by hand.
        if (!c.destroyed) {
            EXPECT_EQ(o->CountRefs(), c.count);
            EXPECT_EQ(freeRef, c.lastFreeRef);
            delete static_cast<Counted *>(o);
        }
    }
}

TEST(QmoObject, BaseSlotsAndErrorCode)
{
    Counted *o = new Counted;
    EXPECT_EQ(o->GetError(), 0);
    EXPECT_FALSE(o->IsError());
    EXPECT_EQ(o->Clone(), nullptr);
    EXPECT_EQ(o->SerializeTo(nullptr), E_NOT_IMPLEMENTED);
    o->SetError(E_INVALID_ARG);
    EXPECT_TRUE(o->IsError());
    EXPECT_EQ(o->GetError(), E_INVALID_ARG);
    // The count goes 0, 1, 0, and the Release destroys the object, so no delete follows.
    o->AddRef();
    o->Release();
}
