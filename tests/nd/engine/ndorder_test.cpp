/*
** The ND orders: names ignoring case with the empty name first, the
** dependency and instance orders, the sorted search and insert, sorted
** copies against inserting one by one, and the overlay of two L03 models.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basictk/i18n/qmochclass.h"
#include "tests/nd/engine/ndordertest.h"

namespace {

using namespace ndordertest;

TEST(NdOrder, NamesCompareIgnoringCaseWithTheEmptyNameFirst)
{
    struct Row {
        const char *a, *b;
        int sign;
    } rows[] = {
        {"abc", "ABC", 0},
        {"", "a", -1},
        {nullptr, "", 0},
        {nullptr, "A", -1},
        {"b", "A", 1},
        {"a_", "aB", -1},
        {"\xc3\xa9", "\xc3\x89", 0},
        {"Z", "a", 1},
        {"a", "ab", -1},
        {"a_very_long_parameter_name_1", "A_VERY_LONG_PARAMETER_NAME_1", 0},
        {"a_very_long_parameter_name_1", "A_VERY_LONG_PARAMETER_NAME_2", -1},
        {"b", "\xc3\xa9", -1},
        {"\xc3\xa9x", "\xc3\x89X", 0},
        {"[", "a", -1},
        {"@", "a", -1},
        {"z{", "Z", 1},
    };
    for (const Row &r : rows) {
        xstring a = r.a ? xstring(r.a) : xstring(), b = r.b ? xstring(r.b) : xstring();
        int c = nd_compare_names(a, b);
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << (r.a ? r.a : "(null)") << " vs " << (r.b ? r.b : "(null)");
    }
}

/* Short ASCII names compare through their folded form: it must agree with
** the toolkit's case-insensitive comparison on every pair of characters. */
TEST(NdOrder, FoldedAsciiNamesAgreeWithTheToolkitComparison)
{
    for (char16_t a = 1; a < 0x80; a++)
        for (char16_t b = 1; b < 0x80; b++) {
            const char16_t x[] = {u'q', a, 0}, y[] = {u'q', b, u'z', 0};
            int expected = qmo_u16scasecmp(x, y), got = nd_compare_names(xstring(x), xstring(y));
            ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0)) << (int)a << " " << (int)b;
        }
}

TEST(NdOrder, ParametersSortByNameWithTheEmptyNameFirst)
{
    auto seq = sequence<ND_ParamArray_K01>({paramK01("b"), paramK01("A"), paramK01("")});
    EXPECT_EQ(paramNames(nd_sorted_copy(seq.get()).get()), ",A,b");

    xrchandle<ND_ParamArray> j03(new ND_ParamArray());
    for (const char *n : {"b", "A", ""})
        EXPECT_TRUE(nd_sorted_insert(j03.get(), paramJ03(n)));
    EXPECT_EQ(paramNames(j03.get()), ",A,b");
}

TEST(NdOrder, SearchGivesTheInsertionPointOrTheEqualElement)
{
    xrchandle<ND_ParamArray_K01> empty(new ND_ParamArray_K01());
    int32_t index = -1;
    EXPECT_FALSE(nd_sorted_search(empty.get(), paramK01("x").get(), &index));
    EXPECT_EQ(index, 0);
    index = -1;
    EXPECT_FALSE(nd_sorted_search(static_cast<ND_ParamArray_K01 *>(nullptr), paramK01("x").get(), &index));
    EXPECT_EQ(index, 0);

    auto seq = sequence<ND_ParamArray_K01>({paramK01("B"), paramK01("d"), paramK01("F"), paramK01("h")});
    struct Row {
        const char *name;
        bool found;
        int32_t index;
    } rows[] = {{"a", false, 0}, {"b", true, 0},  {"C", false, 1}, {"D", true, 1},  {"e", false, 2},
                {"f", true, 2},  {"g", false, 3}, {"H", true, 3},  {"z", false, 4}, {"", false, 0}};
    for (const Row &r : rows) {
        index = -1;
        EXPECT_EQ(nd_sorted_search(seq.get(), paramK01(r.name).get(), &index), r.found) << r.name;
        EXPECT_EQ(index, r.index) << r.name;
    }
}

TEST(NdOrder, InsertKeepsTheFirstOfEqualElements)
{
    auto first = paramK01("Mass"), second = paramK01("MASS");
    xrchandle<ND_ParamArray_K01> seq(new ND_ParamArray_K01());
    EXPECT_TRUE(nd_sorted_insert(seq.get(), first));
    EXPECT_FALSE(nd_sorted_insert(seq.get(), second));
    EXPECT_FALSE(nd_sorted_insert(static_cast<ND_ParamArray_K01 *>(nullptr), second));
    ASSERT_EQ(seq->length(), 1);
    EXPECT_EQ(seq->get(0).get(), first.get());

    auto copy = nd_sorted_copy(sequence<ND_ParamArray_K01>({paramK01("z"), second, first}).get());
    ASSERT_EQ(copy->length(), 2);
    EXPECT_EQ(copy->get(0).get(), second.get());
}

TEST(NdOrder, DependenciesSortByTypeThenNamesAndMembersByComponent)
{
    // 4 and 2 without components: the higher type first whatever the names.
    auto t2 = depL03(2, "a"), t4 = depL03(4, "z");
    auto members = nd_sorted_copy(sequence<ND_DependencySet_L03>({t2, t4}).get());
    EXPECT_EQ(members->get(0).get(), t4.get());

    // A member with a component sorts after every non-member, by Id.
    auto m7 = depL03(2, "a", 7), m3 = depL03(2, "z", 3), plain = depL03(4, "m", 9), other = depL03(1, "b");
    auto sorted = nd_sorted_copy(sequence<ND_DependencySet_L03>({m7, m3, plain, other}).get());
    ASSERT_EQ(sorted->length(), 4);
    EXPECT_EQ(sorted->get(0).get(), plain.get());
    EXPECT_EQ(sorted->get(1).get(), other.get());
    EXPECT_EQ(sorted->get(2).get(), m3.get());
    EXPECT_EQ(sorted->get(3).get(), m7.get());

    // Same type: by the descriptor's type, then name, then library.
    auto asm_ = depL03(4, "a", -1, nullptr, "asm"), prtB = depL03(4, "B"), prta = depL03(4, "a");
    sorted = nd_sorted_copy(sequence<ND_DependencySet_L03>({prtB, prta, asm_}).get());
    EXPECT_EQ(sorted->get(0).get(), asm_.get());
    EXPECT_EQ(sorted->get(1).get(), prta.get());
    EXPECT_EQ(sorted->get(2).get(), prtB.get());

    // The stored name stands before the descriptor's.
    xrchandle<ND_Dependency_L03> stored(new ND_Dependency_L03_i(descriptor("zz"), xstring("A0"), xstring(""), 4,
                                                                xstring(""), 0, 1, nullptr, nullptr, nullptr, nullptr));
    int32_t index = -1;
    EXPECT_FALSE(nd_sorted_search(sorted.get(), stored.get(), &index));
    EXPECT_EQ(index, 2);

    // An L01 dependency is found in an L03 set.
    EXPECT_TRUE(nd_sorted_search(sorted.get(), depL01(4, "b").get(), &index));
    EXPECT_EQ(index, 2);
}

TEST(NdOrder, InstancesSortByStoredNameElseName)
{
    auto byName = instanceL03("b", ""), byStored = instanceL03("z", "a"), nullStored = instanceL03("C", nullptr);
    auto sorted = nd_sorted_copy(sequence<ND_InstanceSeq_L03>({byName, nullStored, byStored}).get());
    ASSERT_EQ(sorted->length(), 3);
    EXPECT_EQ(sorted->get(0).get(), byStored.get());
    EXPECT_EQ(sorted->get(1).get(), byName.get());
    EXPECT_EQ(sorted->get(2).get(), nullStored.get());

    xrchandle<ND_InstanceSeq_J03> j03(new ND_InstanceSeq_J03());
    EXPECT_TRUE(nd_sorted_insert(j03.get(), instanceJ03("b", "")));
    EXPECT_TRUE(nd_sorted_insert(j03.get(), instanceJ03("z", "a")));
    EXPECT_FALSE(nd_sorted_insert(j03.get(), instanceJ03("B", nullptr)));
    int32_t index = -1;
    EXPECT_TRUE(nd_sorted_search(j03.get(), instanceJ03("x", "B").get(), &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(nd_sorted_insert(sorted.get(), instanceL03("d", "")));
    EXPECT_EQ(narrow(sorted->get(3)->getName()), "d");
}

TEST(NdOrder, NullElementsSortAsUnsetAndAreNeverRead)
{
    auto seq = sequence<ND_ParamArray_K01>({paramK01("b"), nullptr, paramK01(nullptr)});
    auto copy = nd_sorted_copy(seq.get());
    ASSERT_EQ(copy->length(), 2);
    EXPECT_TRUE(copy->get(0).isNull());
    auto deps = nd_sorted_copy(sequence<ND_DependencySet_L03>({depL03(2, "a", 1), nullptr}).get());
    EXPECT_EQ(deps->length(), 2);
}

/* A sorted copy must give exactly what inserting one by one gives. */
template <class Seq> void expectSameAsInserting(Seq *seq)
{
    auto copy = nd_sorted_copy(seq);
    xrchandle<Seq> inserted(new Seq());
    for (int32_t i = 0; i < seq->length(); i++)
        nd_sorted_insert(inserted.get(), seq->get(i));
    ASSERT_EQ(copy->length(), inserted->length());
    for (int32_t i = 0; i < copy->length(); i++)
        ASSERT_EQ(copy->get(i).get(), inserted->get(i).get()) << i;
}

/* Sorted copies must give exactly what inserting one by one gives, equal
** elements and the dependency sets on which the order is not transitive
** included. */
TEST(NdOrder, SortedCopyEqualsInsertingOneByOne)
{
    std::mt19937 random(7);
    const char *names[] = {"a",
                           "A",
                           "b",
                           "B",
                           "",
                           "ab",
                           "aB",
                           "c_",
                           "cd",
                           "\xc3\xa9",
                           "\xc3\x89",
                           "[x",
                           "c\xc3\xa9",
                           "a_very_long_parameter_name_xx",
                           "A_VERY_LONG_PARAMETER_NAME_XX",
                           "a_very_long_parameter_name",
                           "abcdefghijklmnopq1",
                           "ABCDEFGHIJKLMNOPQ2",
                           "abcdefghijklmnopq"};
    /* Type names long enough that the names after them are compared past
    ** a sort's key prefix. */
    const char *types[] = {"prt", "asm", "", "a_type_of_sixteen"};
    /* Every third round only short ASCII names, whose keys a sort's prefix
    ** holds whole. */
    const size_t allNames = sizeof names / sizeof names[0], shortNames = 9;
    for (int round = 0; round < 40; round++) {
        const size_t count = round % 3 ? allNames : shortNames;
        xrchandle<ND_ParamArray_K01> params(new ND_ParamArray_K01());
        xrchandle<ND_DependencySet_L03> deps(new ND_DependencySet_L03());
        for (int i = 0, size = round % 4 == 3 ? 400 : 30; i < size; i++) {
            params->append(paramK01(names[random() % count]));
            int32_t type = (int32_t[]){2, 4, 1, 0x8000, 2}[random() % 5];
            int32_t comp = round % 2 ? (int32_t)(random() % 4) - 1 : (type == 2 ? (int32_t)(random() % 4) : -1);
            deps->append(depL03(type, names[random() % count], comp, nullptr, types[random() % (round % 3 ? 4 : 3)]));
        }
        expectSameAsInserting(params.get());
        expectSameAsInserting(deps.get());
    }
}

/* Large sets, so that the sort distributes on several bytes at once: names
** sharing long beginnings, differing in case, crossing the inline length of
** a folded name and the end of a sort's key prefix, equal, and non-ASCII. */
TEST(NdOrder, LargeSortedCopiesEqualInsertingOneByOne)
{
    std::mt19937 random(11);
    auto pick = [&random](const char *from) { return from[random() % strlen(from)]; };
    auto randomCase = [&random](std::string s) {
        for (char &c : s)
            if (random() % 2)
                c = (char)toupper((unsigned char)c);
        return s;
    };
    typedef std::function<std::string()> Maker;
    const Maker makers[] = {
        // Numbered as a model's parameters are, in two cases.
        [&] { return randomCase("param_") + std::to_string(100000 + random() % 3000).substr(1); },
        // Few distinct short names: long runs of equal keys.
        [&] { return std::string(1 + random() % 3, pick("aAbB")); },
        // Lengths around the inline limit of 20 units and beyond.
        [&] { return randomCase(std::string(17 + random() % 6, 'n') + pick("ab_[")); },
        // Equal beginnings that fill a dependency's prefix (5 + "prt" + 0
        // bytes before the name) up to and past its end.
        [&] { return randomCase(std::string(12 + random() % 4, 'q') + pick("az") + pick("09")); },
        // Non-ASCII names among ASCII ones, some equal but for case.
        [&] {
            return std::string(random() % 2 ? "\xc3\xa9" : "\xc3\x89") + pick("xyz") +
                   (random() % 3 ? "" : std::string(1, pick("aB")));
        },
        [&] { return randomCase(std::string(random() % 8, pick("mn")) + pick("abc\x7e")); },
    };
    const char *types[] = {"prt", "asm", "", "a_type_of_sixteen"};
    for (int round = 0; round < 12; round++) {
        xrchandle<ND_ParamArray_K01> params(new ND_ParamArray_K01());
        xrchandle<ND_DependencySet_L03> deps(new ND_DependencySet_L03());
        xrchandle<ND_InstanceSeq_L03> instances(new ND_InstanceSeq_L03());
        const size_t kinds = 1 + round % 6, size = 300 + 400 * (round % 4);
        for (size_t i = 0; i < size; i++) {
            // Mostly one kind of name, with others mixed in.
            const Maker &make = makers[random() % 4 ? round % 6 : random() % kinds];
            params->append(paramK01(make().c_str()));
            int32_t type = (int32_t[]){4, 4, 1, 0x20, 2}[random() % 5];
            // Even rounds: members with components only (a consistent set).
            int32_t comp = round % 2 ? (int32_t)(random() % 4) - 1 : (type == 2 ? (int32_t)(random() % 40) : -1);
            deps->append(depL03(type, make().c_str(), comp, nullptr, types[random() % (round < 6 ? 1 : 4)]));
            instances->append(instanceL03(make().c_str(), random() % 3 ? "" : make().c_str()));
        }
        SCOPED_TRACE(round);
        expectSameAsInserting(params.get());
        expectSameAsInserting(deps.get());
        expectSameAsInserting(instances.get());
    }
}

/* Numbered names that a sort's first distribution leaves each alone in its
** bucket, so that the copy takes the sort's order of indexes, with one name
** more that the distribution still separates, or one with an equal key or
** without an encoding, so that the records are sorted and equal keys
** dropped. */
TEST(NdOrder, SortedCopiesOfNamesTheFirstDistributionSeparates)
{
    const char *extras[] = {
        nullptr,                    // none
        "param_000731",             // an equal name
        "PARAM_000731",             // equal but for case
        "param_00073",              // a name ending where another goes on
        "param_000731_tail",        // an equal beginning, going on
        "param_000731_a_long_tail", // too long to fold inline: no encoding
    };
    for (const char *extra : extras) {
        SCOPED_TRACE(extra ? extra : "none");
        std::vector<std::string> names;
        for (int i = 0; i < 1000; i++) {
            char text[32];
            snprintf(text, sizeof text, i % 3 ? "param_%06d" : "PARAM_%06d", i);
            names.push_back(text);
        }
        if (extra)
            names.push_back(extra);
        std::shuffle(names.begin(), names.end(), std::mt19937(3));
        xrchandle<ND_ParamArray_K01> params(new ND_ParamArray_K01());
        xrchandle<ND_DependencySet_L03> deps(new ND_DependencySet_L03());
        xrchandle<ND_InstanceSeq_L03> instances(new ND_InstanceSeq_L03());
        for (const std::string &name : names) {
            params->append(paramK01(name.c_str()));
            deps->append(depL03(4, name.c_str()));
            instances->append(instanceL03(name.c_str(), ""));
        }
        expectSameAsInserting(params.get());
        expectSameAsInserting(deps.get());
        expectSameAsInserting(instances.get());
    }
}

xrchandle<ND_Model_L03> modelL03(const char *name, xrchandle<ND_ParamSet_K01> params,
                                 xrchandle<ND_ModelDependencies_L03> deps)
{
    ND_Model_L03_i *m = new ND_Model_L03_i(descriptor(name), nullptr, deps, params, new ND_FamilyTable_L03_i(),
                                           new ND_UobjId_L03_i(1, 2, 3), nullptr, 1, nullptr);
    return m;
}

TEST(NdOrder, OverlayTakesTheOverridesOfBaseElementsOnly)
{
    auto a = paramK01("A"), b = paramK01("B"), b2 = paramK01("b"), c = paramK01("C");
    auto d1 = depL03(4, "one"), d2 = depL03(4, "two"), d2o = depL03(4, "TWO"), d3 = depL03(4, "three");
    auto baseSet = sequence<ND_DependencySet_L03>({d1, d2});
    auto base = modelL03("base", paramSetK01({a, b}), new ND_ModelDependencies_L03_i(baseSet));
    auto over = modelL03("over", paramSetK01({b2, c}),
                         new ND_ModelDependencies_L03_i(sequence<ND_DependencySet_L03>({d3, d2o})));

    auto out = nd_model_l03_overlay(base, over);
    ASSERT_FALSE(out.isNull());
    auto params = out->getParameters()->getParameters();
    ASSERT_EQ(params->length(), 2);
    EXPECT_EQ(params->get(0).get(), a.get());
    EXPECT_EQ(params->get(1).get(), b2.get());
    auto deps = out->getDependencies()->getDependencies();
    ASSERT_EQ(deps->length(), 2);
    EXPECT_EQ(deps->get(0).get(), d1.get());
    EXPECT_EQ(deps->get(1).get(), d2o.get());
    EXPECT_EQ(out->getDescriptor().get(), over->getDescriptor().get());
    EXPECT_TRUE(out->getFamTable().isNull());
    EXPECT_TRUE(out->getVerKey().isNull());
    EXPECT_EQ(out->getVerified(), 1);
    // The inputs keep their own sequences.
    EXPECT_EQ(paramNames(base->getParameters()->getParameters().get()), "A,B");
    EXPECT_EQ(baseSet->get(1).get(), d2.get());

    EXPECT_TRUE(nd_model_l03_overlay(base, nullptr).isNull());
    EXPECT_TRUE(nd_model_l03_overlay(nullptr, over).isNull());
}

TEST(NdOrder, OverlayKeepsTheBaseWhereTheOverridesHaveNothing)
{
    auto baseParams = paramSetK01({paramK01("A")});
    auto baseDeps = new ND_ModelDependencies_L03_i(sequence<ND_DependencySet_L03>({depL03(4, "one")}));
    auto base = modelL03("base", baseParams, baseDeps);
    ND_ParamSet_K01_i *noArray = new ND_ParamSet_K01_i();
    noArray->setParameters(nullptr);
    auto over = modelL03("over", noArray, nullptr);
    auto out = nd_model_l03_overlay(base, over);
    EXPECT_EQ(out->getParameters().get(), baseParams.get());
    EXPECT_EQ(out->getDependencies().get(), static_cast<ND_ModelDependencies_L03 *>(baseDeps));
}

} // namespace
