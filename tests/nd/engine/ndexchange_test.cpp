/*
 * Checks chains of instantiators and propagators, and the ndbuffer that joins one of each.
 * TestInst and TestProp add an entry to a shared Log when they are called, released or deleted,
 * and the tests compare the whole list, so a call too many fails just like one out of order. The
 * links hold the Log by reference and write to it from their destructors, so a test has to declare
 * the Log before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nd/engine/ndexchange.h"

namespace {

// Records what happens to a chain so a test can see the order of events.
struct Log {
    std::vector<std::string> events;
};

class TestInst : public ndinstantiator {
public:
    TestInst(Log &log, std::string name, xobject *made) : log_(log), name_(std::move(name)), made_(made) {}
    ~TestInst() override { log_.events.push_back("delete " + name_); }
    const char *type_name() override { return name_.c_str(); }
    xobject *call(const char *target) override
    {
        log_.events.push_back("call " + name_ + " " + (target ? target : "<null>"));
        return made_;
    }
    void release(xobject **slot) override
    {
        log_.events.push_back("release " + name_);
        *slot = nullptr;
    }

private:
    Log &log_;
    std::string name_;
    xobject *made_;
};

class TestProp : public ndpropagator {
public:
    TestProp(Log &log, std::string name, bool accepts) : log_(log), name_(std::move(name)), accepts_(accepts) {}
    ~TestProp() override { log_.events.push_back("delete " + name_); }
    const char *type_name() override { return name_.c_str(); }
    bool call(xobject *, const char *target) override
    {
        log_.events.push_back("push " + name_ + " " + target);
        return accepts_;
    }

private:
    Log &log_;
    std::string name_;
    bool accepts_;
};

// The address is only compared, passed on and tested for null here, and nothing may dereference
// it. TestInst can therefore "release" it by just clearing the slot.
xobject *fake_object() { return reinterpret_cast<xobject *>(static_cast<uintptr_t>(0x1000)); }

TEST(NdExchange, AppendWalksToTheEndAndDeletingTheHeadDeletesTheChain)
{
    Log log;
    auto *head = new TestInst(log, "J01", nullptr);
    auto *j03 = new TestInst(log, "J03", nullptr);
    auto *l01 = new TestInst(log, "L01", nullptr);
    EXPECT_EQ(head->append(j03), head);
    EXPECT_EQ(head->append(l01), head);
    EXPECT_EQ(head->next, j03);
    EXPECT_EQ(j03->next, l01);
    EXPECT_EQ(l01->next, nullptr);
    // The head owns the links behind it, so this one delete frees all three. Each derived
    // destructor logs before its base part runs, which puts the head first.
    delete head;
    EXPECT_EQ(log.events, (std::vector<std::string>{"delete J01", "delete J03", "delete L01"}));

    auto *p = new TestProp(log, "P1", true);
    p->append(new TestProp(log, "P2", true));
    log.events.clear();
    delete p;
    EXPECT_EQ(log.events, (std::vector<std::string>{"delete P1", "delete P2"}));
}

TEST(NdExchange, BaseOperationsAnswerNothing)
{
    Log log;
    TestInst inst(log, "A", nullptr);
    EXPECT_FALSE(inst.instantiate_to_store(nullptr, "m"));
    TestProp prop(log, "A", true);
    EXPECT_EQ(prop.fetch(nullptr), nullptr);
    EXPECT_FALSE(prop.store(fake_object(), nullptr));
    xobject *slot = fake_object();
    // TestProp does not override release, so this runs the base version, which leaves the slot as
    // it was.
    prop.release(&slot);
    EXPECT_EQ(slot, fake_object());
}

TEST(NdExchange, BufferCachesTheInstantiationUntilReset)
{
    Log log;
    TestInst inst(log, "A", fake_object());
    TestProp prop(log, "A", true);
    {
        // The inner scope ends the buffer's life before the log is compared. The last "release A"
        // comes from its destructor, the first from reset().
        ndbuffer buffer(&inst, &prop);
        EXPECT_FALSE(buffer.instantiated);
        EXPECT_TRUE(buffer.propagate("one"));
        EXPECT_TRUE(buffer.propagate("two"));
        buffer.reset();
        EXPECT_FALSE(buffer.instantiated);
        EXPECT_TRUE(buffer.propagate("three"));
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"call A one", "push A one", "push A two", "release A",
                                                    "call A three", "push A three", "release A"}));
}

TEST(NdExchange, BufferWithoutObjectNeverCallsThePropagator)
{
    Log log;
    TestInst inst(log, "A", nullptr);
    TestProp prop(log, "A", true);
    ndbuffer buffer(&inst, &prop);
    EXPECT_FALSE(buffer.propagate("one"));
    EXPECT_FALSE(buffer.propagate("two"));
    // The flag records that the attempt was made, not that it gave an object. That is why "two"
    // adds no second call to the log.
    EXPECT_TRUE(buffer.instantiated);
    EXPECT_EQ(log.events, (std::vector<std::string>{"call A one"}));

    TestInst made(log, "B", fake_object());
    TestProp refuses(log, "B", false);
    ndbuffer second(&made, &refuses);
    // Here an object exists, so the false is the propagator's own refusal passed on.
    EXPECT_FALSE(second.propagate("x"));
}

} // namespace
