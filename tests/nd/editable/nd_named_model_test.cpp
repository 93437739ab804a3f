/*
** Named model handles: the full model name of a J03 entry as a table, the
** constructors and assignments each model version has, and the model
** editor's sequences of them, which keep every model's reference count
** through growth, insertion and removal.
*/
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "nd/editable/ndnamedmodel.h"
#include "tests/nd/editable/ndeditstest.h"

namespace {

using ndeditstest::descriptor;

typedef named_model_xrchandle<ND_Model_J03> NamedJ03;
typedef named_model_xrchandle<ND_Model_L01> NamedL01;
typedef named_model_xrchandle<ND_Model_L03> NamedL03;

/* What each version offers, and nothing more. */
static_assert(std::is_constructible_v<NamedJ03, xrchandle<ND_Model_J03>, xstring>);
// With an explicit name, only the J03 entry can be built from a model, by handle or by pointer.
// The L01 and L03 entries below refuse it, so the tests fill their fields instead.
static_assert(std::is_constructible_v<NamedJ03, ND_Model_J03 *, xstring>);
static_assert(!std::is_constructible_v<NamedL01, xrchandle<ND_Model_L01>, xstring>);
static_assert(!std::is_constructible_v<NamedL03, ND_Model_L03 *, xstring>);
static_assert(std::is_assignable_v<NamedJ03 &, xrchandle<ND_Model_J03>>);
static_assert(std::is_assignable_v<NamedL03 &, xrchandle<ND_Model_L03>>);
// An L01 entry takes no model by assignment, unlike J03 and L03, which is why the tests below
// write to its model field directly.
static_assert(!std::is_assignable_v<NamedL01 &, xrchandle<ND_Model_L01>>);

// Keeps a null string apart from an empty one: null reads as "nil", empty as "". The name table
// depends on that difference.
std::string text(const xstring &s) { return s.IsNull() ? "nil" : std::string(xstrview(s)); }

// A null library or type becomes a null xstring, not an empty one, so that both cases can be tried
// separately.
xrchandle<ND_Model_J03> modelJ03(const char *name, const char *library, const char *type)
{
    return new ND_Model_J03_i(new ND_ModelDescriptor_J03_i(name, library ? xstring(library) : xstring(),
                                                           type ? xstring(type) : xstring(), xstring(), 1),
                              nullptr, nullptr, nullptr, nullptr, 1);
}

xrchandle<ND_Model_L01> modelL01(const char *name)
{
    return new ND_Model_L01_i(descriptor(name, "std"), nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr);
}

xrchandle<ND_Model_L03> modelL03(const char *name) { return new ND_Model_L03_i(modelL01(name)); }

TEST(NdNamedModel, TheFullName)
{
    const xstring null;
    // The suffix is the entry's name if it is not null, even when empty, and otherwise the model's
    // type. A null instance gives way to the model name N. The library appears in angle brackets
    // only when there is both a non-empty instance and a non-empty suffix. So I, L, Ty gives
    // I<L>.Ty, while an empty name gives plain I.
    struct Case {
        xstring instance, library, type, name;
        // The second expectation is the library, or the model name N when the library is null or
        // empty; the same text fills the angle brackets.
        const char *full, *libraryOrModel;
    } cases[] = {
        {null, "L", "Ty", null, "N.Ty", "L"},  {"I", "L", "Ty", null, "I<L>.Ty", "L"},
        {"I", "", "Ty", null, "I<N>.Ty", "N"}, {"I", null, "Ty", null, "I<N>.Ty", "N"},
        {"I", "L", "", null, "I", "L"},        {"I", "L", null, null, "I", "L"},
        {"", "L", "Ty", null, ".Ty", "L"},     {"I", "L", "Ty", "sfx", "I<L>.sfx", "L"},
        {"I", "L", "Ty", "", "I", "L"},        {null, "L", "", "sfx", "N.sfx", "L"},
        {null, "L", "", null, "N", "L"},       {"", "", "", null, "", "N"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.full);
        // A null xstring is turned into nullptr here so that modelJ03 makes it null again instead
        // of empty.
        xrchandle<ND_Model_J03> m = modelJ03("N", c.library.IsNull() ? nullptr : static_cast<const char *>(c.library),
                                             c.type.IsNull() ? nullptr : static_cast<const char *>(c.type));
        NamedJ03 entry(m, c.name);
        EXPECT_EQ(text(entry.fullName(c.instance)), c.full);
        EXPECT_EQ(text(entry.libraryOrModelName()), c.libraryOrModel);
    }
    // An entry without a model answers null to both questions, even when an instance is given.
    NamedJ03 empty;
    EXPECT_TRUE(empty.fullName("I").IsNull());
    EXPECT_TRUE(empty.libraryOrModelName().IsNull());
    // A model straight from the factory, with nothing set on it, gives no full name either,
    // although the entry has a name of its own.
    NamedJ03 bare(ND_Model_J03_i::factory(0), "x");
    EXPECT_TRUE(bare.fullName("I").IsNull());
}

TEST(NdNamedModel, ConstructorsAndAssignments)
{
    xrchandle<ND_Model_J03> a = modelJ03("a", "std", "part"), b = modelJ03("b", "std", "part");
    // Later counts are relative to this one. It also serves for b, which is made the same way and
    // likewise held by one local handle.
    const int32_t counts = xrcgetcount(xobjectof(a.get()));
    {
        NamedJ03 byHandle(a, "one");
        NamedJ03 byPointer(b.get(), "two");
        // The cast selects the pointer constructor. A null model is accepted and the name is still
        // kept.
        NamedJ03 none(static_cast<ND_Model_J03 *>(nullptr), "three");
        EXPECT_EQ(xrcgetcount(xobjectof(a.get())), counts + 1);
        EXPECT_TRUE(none.model.isNull());
        EXPECT_EQ(text(none.name), "three");

        NamedJ03 copy(byHandle);
        EXPECT_EQ(copy.model.get(), a.get());
        EXPECT_EQ(text(copy.name), "one");
        EXPECT_EQ(xrcgetcount(xobjectof(a.get())), counts + 2);

        // Assigning one entry to another replaces both model and name, so copy's reference on a is
        // dropped: from counts + 2 to counts + 1.
        copy = byPointer;
        EXPECT_EQ(copy.model.get(), b.get());
        EXPECT_EQ(text(copy.name), "two");
        EXPECT_EQ(xrcgetcount(xobjectof(a.get())), counts + 1);

        // Assigning a bare model handle replaces the model alone; the name stays "two".
        copy = a;
        EXPECT_EQ(copy.model.get(), a.get());
        EXPECT_EQ(text(copy.name), "two");
    }
    EXPECT_EQ(xrcgetcount(xobjectof(a.get())), counts);
    EXPECT_EQ(xrcgetcount(xobjectof(b.get())), counts);
}

TEST(NdNamedModel, ANewerEntryGivesItsTextToTheJ03Model)
{
    xrchandle<ND_Model_J03> converted = modelJ03("c", "std", "part");
    NamedL01 l01;
    l01.model = modelL01("l");
    l01.name = "kept";
    // withModel builds a J03 entry around the given model and carries over the name. Since "kept"
    // is not null it replaces the type "part" in the full name.
    NamedJ03 fromL01 = l01.withModel(converted.get());
    EXPECT_EQ(fromL01.model.get(), converted.get());
    EXPECT_EQ(text(fromL01.name), "kept");
    EXPECT_EQ(text(fromL01.fullName("I")), "I<std>.kept");

    NamedL03 l03;
    l03 = modelL03("m");
    // This entry got its model by assignment and was never named, so the J03 entry has a null
    // name. A null model passes through as null as well.
    EXPECT_TRUE(l03.withModel(converted.get()).name.IsNull());
    EXPECT_TRUE(l03.withModel(nullptr).model.isNull());
    NamedL03 other(l03);
    EXPECT_EQ(other.model.get(), l03.model.get());
}

/* Grown past its first block, an element inserted in the middle and one
** removed, the sequence holds one reference on each model it holds. */
template <class N, class M> void sequenceKeepsCounts(std::function<M()> make)
{
    // Forty models for 39 appended entries: the last one is kept for the insertion in the middle.
    std::vector<M> models;
    for (int i = 0; i < 40; i++)
        models.push_back(make());
    const int32_t alone = xrcgetcount(xobjectof(models[0].get()));
    {
        xtcsequence<N> seq;
        for (int i = 0; i < 39; i++) {
            // The entry dies at the end of each round, so afterwards the sequence alone accounts
            // for the extra reference on the model.
            N entry;
            entry.model = models[i];
            entry.name = xstring::Printf("m%d", i);
            seq.append(entry);
        }
        {
            N middle;
            middle.model = models[39];
            seq.insert(5, middle);
        }
        // Removing entry 0 shifts the rest down. The middle entry goes from 5 to 4, and m5, pushed
        // up to 6 by the insertion, returns to 5. The length is 39 + 1 - 1 = 39.
        seq.remove(0, 1);
        ASSERT_EQ(seq.length(), 39);
        EXPECT_EQ(seq.get(4).model.get(), models[39].get());
        EXPECT_TRUE(seq.get(4).name.IsNull());
        EXPECT_EQ(text(seq.get(5).name), "m5");
        // Model 0 was removed and is back at its starting count; models 1 to 39 each have one
        // more.
        EXPECT_EQ(xrcgetcount(xobjectof(models[0].get())), alone);
        for (int i = 1; i < 40; i++)
            EXPECT_EQ(xrcgetcount(xobjectof(models[i].get())), alone + 1) << i;
        // Index 45 lies past the 39 entries, so the sequence grows, and the skipped places up to
        // 44 must read as entries with null model and null name.
        seq.set(45, N());
        EXPECT_TRUE(seq.get(44).model.isNull());
        EXPECT_TRUE(seq.get(44).name.IsNull());
    }
    for (const M &m : models)
        EXPECT_EQ(xrcgetcount(xobjectof(m.get())), alone);
}

TEST(NdNamedModel, SequencesKeepEveryModelsReferenceCount)
{
    // One model type per version, because the sequence's handling of elements is instantiated
    // separately for each entry type.
    sequenceKeepsCounts<NamedJ03, xrchandle<ND_Model_J03>>([] { return modelJ03("a", "std", "part"); });
    sequenceKeepsCounts<NamedL01, xrchandle<ND_Model_L01>>([] { return modelL01("a"); });
    sequenceKeepsCounts<NamedL03, xrchandle<ND_Model_L03>>([] { return modelL03("a"); });
}

} // namespace
