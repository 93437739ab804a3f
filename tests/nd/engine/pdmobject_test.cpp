/*
 * Tests who owns what while PDM attributes are iterated, and the default answers of PDM objects
 * and dependencies. A list iterator makes a new attribute on each step, and both it and the
 * attributes note their deletion in a ledger that the test reads afterwards. The iteration wrapper
 * under test owns its current and peeked items and shares the iterator with its copies. The ledger
 * is declared before the inner scope that holds the iterations, because destructors still write to
 * it when that scope closes. The remaining tests use fixed-answer objects to reach the base class
 * defaults.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nd/engine/pdmobject.h"

namespace {

// Counts deletions per item so a double delete or a leak shows by name.
struct Ledger {
    // A name that was not deleted has no entry at all, so comparing the whole map proves both
    // which items went and that each went exactly once.
    std::map<std::string, int> deleted;
    int iterators_deleted = 0;
};

class TestAttribute : public virtual Attribute {
public:
    TestAttribute(Ledger &ledger, std::string name) : ledger_(ledger), name_(std::move(name)) {}
    // Runs through the base class's virtual destructor when the iteration deletes the item, so the
    // ledger must still be alive then.
    ~TestAttribute() override { ++ledger_.deleted[name_]; }
    const char *get_name() override { return name_.c_str(); }
    NeutralSymval *get_value() override { return nullptr; }
    bool reserved_query_a() override { return true; }
    bool reserved_query_b() override { return true; }

private:
    Ledger &ledger_;
    std::string name_;
};

class ListIterator : public PDMIterator<Attribute> {
public:
    ListIterator(Ledger &ledger, std::vector<std::string> names) : ledger_(ledger), names_(std::move(names)) {}
    ~ListIterator() override { ++ledger_.iterators_deleted; }
    // Each call hands over a new heap object that the caller has to delete. Past the last name the
    // index stays put, so further calls keep returning null.
    Attribute *next() override { return next_ < names_.size() ? new TestAttribute(ledger_, names_[next_++]) : nullptr; }

private:
    Ledger &ledger_;
    std::vector<std::string> names_;
    size_t next_ = 0;
};

// Gives null a printable form, so a wrong end of the iteration fails as a readable text mismatch
// and not as a crash.
std::string nameOf(Attribute *a) { return a ? a->get_name() : "<end>"; }

TEST(PdmIteration, AdvancingDeletesThePreviousItemAndTheEndDeletesTheLast)
{
    Ledger ledger;
    {
        AttributeIteration it(new ListIterator(ledger, {"a", "b", "c"}));
        EXPECT_EQ(nameOf(it.next()), "a");
        // The first step has no previous item, so nothing may be deleted yet.
        EXPECT_TRUE(ledger.deleted.empty());
        EXPECT_EQ(nameOf(it.next()), "b");
        EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}}));
        EXPECT_EQ(nameOf(it.current()), "b");
        EXPECT_EQ(nameOf(it.next()), "c");
        EXPECT_EQ(ledger.deleted.count("b"), 1u);
        // Stepping past the end deletes c at once, but the iterator itself lives until the
        // iteration goes out of scope, as the zero count below shows.
        EXPECT_EQ(it.next(), nullptr);
        EXPECT_EQ(ledger.deleted.count("c"), 1u);
        EXPECT_EQ(it.next(), nullptr);
        EXPECT_EQ(ledger.iterators_deleted, 0);
    }
    EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
    EXPECT_EQ(ledger.iterators_deleted, 1);
}

TEST(PdmIteration, ResetOrDestructionDeletesTheLastItemOnce)
{
    Ledger ledger;
    {
        AttributeIteration it(new ListIterator(ledger, {"a", "b"}));
        it.next();
        it.reset();
        // Only a appears: b was not yet produced when the reset came, so there was nothing of it
        // to delete.
        EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}}));
        EXPECT_EQ(ledger.iterators_deleted, 1);
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_EQ(it.next(), nullptr); // a reset iteration is empty
        it.reset();                    // and resets again harmlessly
    }
    EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}}));
    EXPECT_EQ(ledger.iterators_deleted, 1);
}

TEST(PdmIteration, PeekKeepsTheCurrentItemAndHandsTheSameItemNext)
{
    Ledger ledger;
    {
        AttributeIteration it(new ListIterator(ledger, {"a", "b", "c"}));
        Attribute *a = it.next();
        Attribute *b = it.peek();
        EXPECT_EQ(nameOf(b), "b");
        // A second peek returns the pending item and does not advance; otherwise c would be
        // produced here and b lost.
        EXPECT_EQ(it.peek(), b);
        EXPECT_TRUE(ledger.deleted.empty()); // a still valid
        EXPECT_EQ(nameOf(a), "a");
        // The pending item becomes the current one, and only now is a deleted.
        EXPECT_EQ(it.next(), b);
        EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}}));
        it.peek(); // c pending, b current: both go at destruction
    }
    EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

TEST(PdmIteration, CopiesShareTheIteratorButNotTheItems)
{
    Ledger ledger;
    {
        AttributeIteration first(new ListIterator(ledger, {"a", "b", "c"}));
        // Both objects draw from one shared position, so the names a, b and c are dealt out in the
        // order of the calls, whichever object makes them.
        AttributeIteration copy(first);
        EXPECT_EQ(nameOf(first.next()), "a");
        // A copy after a step shares the producer only: no item is owned twice.
        AttributeIteration late(first);
        EXPECT_EQ(late.current(), nullptr);
        EXPECT_EQ(nameOf(copy.next()), "b");
        EXPECT_EQ(nameOf(late.next()), "c");
        // The shared list is used up, so first gets null and lets go of a, its own last item.
        EXPECT_EQ(first.next(), nullptr);
        first.reset();
        // The reset drops one reference only; copy and late still hold the iterator, so it must
        // survive.
        EXPECT_EQ(ledger.iterators_deleted, 0);
        copy = late; // drops copy's item and its reference
        EXPECT_EQ(ledger.deleted.count("b"), 1u);
        AttributeIteration moved(std::move(late));
        EXPECT_EQ(nameOf(moved.current()), "c");
        // The move took both the item and the reference to the iterator, leaving late as an empty
        // iteration that can still be asked.
        EXPECT_EQ(late.next(), nullptr);
    }
    EXPECT_EQ(ledger.deleted, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
    EXPECT_EQ(ledger.iterators_deleted, 1);
}

TEST(PdmIteration, AnIterationOverNothingYieldsNullAndDeletesNothing)
{
    Ledger ledger;
    AttributeIteration empty;
    EXPECT_EQ(empty.peek(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);
    AttributeIteration fromNull(nullptr);
    EXPECT_EQ(fromNull.next(), nullptr);
    {
        AttributeIteration none(new ListIterator(ledger, {}));
        EXPECT_EQ(none.next(), nullptr);
    }
    EXPECT_TRUE(ledger.deleted.empty());
    // The iterator is deleted even though it produced no item. The two iterations over nothing add
    // no deletion.
    EXPECT_EQ(ledger.iterators_deleted, 1);
}

// A PDM object answering fixed names; everything the defaults do not use throws.
class NamedObject : public virtual PDMObject {
public:
    // A generic makes the object an instance; without one it is a model. Neither pointer is owned,
    // so the name and the generic must outlive the object.
    NamedObject(const char *name, NamedObject *generic = nullptr) : name_(name), generic_(generic) {}
    const char *get_name() override { return name_; }
    AttributeIteration get_attributes() override { return AttributeIteration(); }
    InstanceIteration get_instances() override { return InstanceIteration(); }
    DependencyIteration get_dependencies() override { return DependencyIteration(); }
    void open_read() override {}
    const char *get_revision() override { return nullptr; }
    const char *get_version() override { return nullptr; }
    const char *get_branch() override { return nullptr; }
    const char *get_release_level() override { return nullptr; }
    int get_last_read() override { return 0; }
    bool is_modified() override { return false; }
    const char *get_application() override { return "test"; }
    bool is_instance() override { return generic_ != nullptr; }
    PDMObject *get_generic() override { return generic_; }
    const char *get_old_inst_name() override { return nullptr; }
    const char *get_application_name() override { return "test"; }
    const char *get_directory() override { return ""; }
    const char *get_path() override { return name_; }

private:
    const char *name_;
    NamedObject *generic_;
};

TEST(PdmObjectDefaults, AModelAnswersTheDefaultTextsAndValues)
{
    NamedObject model("Bolts.prt");
    EXPECT_STREQ(model.get_generic_name(), "");
    EXPECT_STREQ(model.get_lock_state(), "");
    EXPECT_STREQ(model.get_sub_type(), "");
    EXPECT_EQ(model.get_vyre_revnum(), -1);
    EXPECT_EQ(model.reserved_lookup(7), nullptr);
    EXPECT_EQ(model.as_metamodel(), nullptr);
    EXPECT_STREQ(model.get_file_name(), "Bolts.prt"); // a model's name as it is
    NamedObject unnamed(nullptr);
    // A missing name is passed on as null and does not become an empty file name.
    EXPECT_EQ(unnamed.get_file_name(), nullptr);
}

TEST(PdmObjectDefaults, AnInstanceFileNameIsItsLowerCasedInstanceForm)
{
    // The extension comes from the generic, not from the instance: M8 with BOLTS.ASM gives
    // m8<bolts>.asm, while x.prt with the bare name bolts loses its own extension and gives
    // x<bolts>.
    struct Case {
        const char *instance, *generic, *file_name;
    } cases[] = {
        {"Bolt.prt", "Bolts.prt", "bolt<bolts>.prt"},
        {"M8", "BOLTS.ASM", "m8<bolts>.asm"},
        {"m8<bolts>.prt", "bolts.prt", "m8<bolts>.prt"}, // an instance-form name keeps its instance part
        {"x.prt", "bolts", "x<bolts>"},                  // no extension: none in the result
    };
    for (const Case &c : cases) {
        NamedObject generic(c.generic);
        NamedObject instance(c.instance, &generic);
        // The generic's name keeps its case here; only the file name is lowered.
        EXPECT_STREQ(instance.get_generic_name(), c.generic) << c.instance;
        EXPECT_STREQ(instance.get_file_name(), c.file_name) << c.instance;
    }
}

class ChildDependency : public virtual Dependency {
public:
    // The child is borrowed and may be null, and the default child name has to cope with both.
    explicit ChildDependency(PDMObject *child) : child_(child) {}
    const char *get_name() override { return nullptr; }
    AttributeIteration get_attributes() override { return AttributeIteration(); }
    PDMObject *get_parent() override { return nullptr; }
    PDMObject *get_child() override { return child_; }
    const char *get_application() override { return "test"; }
    const char *get_file_name() override { return nullptr; }
    int get_type() override { return 2; }
    int get_count() override { return 1; }
    int get_id() override { return -1; }
    const char *get_reason() override { return nullptr; }
    bool has_type_8000() override { return false; }
    bool has_type_20a0000() override { return false; }
    bool has_type_20() override { return false; }
    bool has_type_200000() override { return false; }

private:
    PDMObject *child_;
};

TEST(PdmObjectDefaults, ADependencysChildNameIsTheChildsName)
{
    NamedObject child("washer.prt");
    EXPECT_STREQ(ChildDependency(&child).get_child_name(), "washer.prt");
    EXPECT_EQ(ChildDependency(nullptr).get_child_name(), nullptr);
}

} // namespace
