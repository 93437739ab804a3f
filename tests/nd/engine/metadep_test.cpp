/*
 * Tests how packed dependency records are expanded into single entries, and how iterations over a
 * record's header hand out dependencies, attributes and instances. Tables of cases call the two
 * expansion functions directly. The MetaHeader fixture fills a record through the store's own
 * functions, and walk turns an iteration into rows that can be compared. An item lives only until
 * its iteration steps on, so the tests copy what they need before the next call. The last tests
 * build single dependency objects by hand, without a header.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/metadep.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmexcept.h"
#include "tests/modelfile/viztext_testutil.h"

namespace {

using Entries = std::vector<MetaDepEntry>;

// In the new form ids and types run in parallel, one pair for each component. An expected entry is
// component id, kind and count, with id -1 where no component is named.
struct ExpandCase {
    const char *what;
    int type, count;
    std::vector<int32_t> ids, types; // types empty: the old form
    Entries expected;
};

// Listed components come first, each with count 1, and their kinds are taken out of the record's
// bits. What is left gives one entry per bit: 0x8006 with component 9 of kind 0x8000 leaves 0x6,
// so 0x2 and 0x4 follow with id -1. With a count of 3 and no components, 0x6 is not split.
TEST(MetaDepExpand, NewFormComponentsFirstThenTheRemainingKinds)
{
    const ExpandCase cases[] = {
        {"two parts held by two components", 0x2, 1, {5, 6}, {0x2, 0x2}, {{5, 0x2, 1}, {6, 0x2, 1}}},
        {"two kinds once each", 0x6, 1, {}, {}, {{-1, 0x2, 1}, {-1, 0x4, 1}}},
        {"several occurrences stay one", 0x6, 3, {}, {}, {{-1, 0x6, 3}}},
        {"a component takes only its kinds", 0x8006, 1, {9}, {0x8000}, {{9, 0x8000, 1}, {-1, 0x2, 1}, {-1, 0x4, 1}}},
        {"kinds never listed", 0x2 | 0x20 | 0x100 | 0x2000000, 1, {}, {}, {{-1, 0x2, 1}}},
        {"a negative code", -3, 4, {}, {}, {{-1, -3, 4}}},
        {"a removed record keeps its components", -2, 1, {7}, {0x8000}, {{7, 0x8000, 1}}},
        {"a skipped record keeps its components", 0x4000002, 1, {7}, {0x8000}, {{7, 0x8000, 1}}},
        {"a negative component kind takes no bits", 0x2, 1, {4}, {-1}, {{4, -1, 1}, {-1, 0x2, 1}}},
        {"the highest bit", 0x40000000, 1, {}, {}, {{-1, 0x40000000, 1}}},
    };
    for (const ExpandCase &c : cases)
        EXPECT_EQ(meta_expand_new_form(c.type, c.count, c.ids.data(), c.types.data(), int(c.ids.size())), c.expected)
            << c.what;
}

// The old form has ids without kinds, so the function must decide which bit gets them. For 0xa0000
// with count 3, 0x80000 takes one and 0x20000 the other two. For 0x8004 with ids 3, 4 and 5, bit 4
// gets an entry without an id and 0x8000 takes all three, although the count is 1.
TEST(MetaDepExpand, OldFormDealsOccurrencesToComponentIds)
{
    const ExpandCase cases[] = {
        {"a negative code", -3, 2, {}, {}, {{-1, -3, 2}}},
        {"a removed record is nothing", -2, 1, {5}, {}, {}},
        {"one id per occurrence", 0x2, 3, {5, 6, 7}, {}, {{5, 2, 1}, {6, 2, 1}, {7, 2, 1}}},
        {"occurrences beyond the ids", 0x2, 3, {5}, {}, {{5, 2, 1}, {-1, 2, 2}}},
        {"ids beyond the occurrences", 0x2, 1, {5, 6}, {}, {{5, 2, 1}, {6, 2, 1}}},
        {"no count counts as one", 0x2, 0, {}, {}, {{-1, 2, 1}}},
        {"part and 0x20000 share the count", 0x20002, 2, {}, {}, {{-1, 2, 1}, {-1, 0x20000, 1}}},
        {"0x20000 and 0x80000", 0xa0000, 3, {}, {}, {{-1, 0x20000, 2}, {-1, 0x80000, 1}}},
        {"0x80000 alone keeps its count", 0x80000, 3, {}, {}, {{-1, 0x80000, 3}}},
        {"other bits once, the first counted one takes the spare ids",
         0x8004,
         1,
         {3, 4, 5},
         {},
         {{-1, 4, 1}, {3, 0x8000, 1}, {4, 0x8000, 1}, {5, 0x8000, 1}}},
        {"kinds never listed and skipped records", 0x2 | 0x20 | 0x100 | 0x2000000 | 0x4000000, 1, {}, {}, {{-1, 2, 1}}},
        {"spare ids of a 0x20000 record", 0x20000, 1, {8, 9}, {}, {{8, 0x20000, 1}, {9, 0x20000, 1}}},
        {"spare ids without a counted kind go to the part", 0x4, 1, {8}, {}, {{-1, 4, 1}, {8, 2, 1}}},
    };
    for (const ExpandCase &c : cases)
        EXPECT_EQ(meta_expand_old_form(c.type, c.count, c.ids.data(), int(c.ids.size())), c.expected) << c.what;
}

/* A model record with its header, made and filled with the store's own
** operations. */
class MetaHeader : public ::testing::Test {
protected:
    MetaHeader() : record(pmeta_model_alloc(0)), header(pmeta_get_p_obj(record)) {}
    ~MetaHeader() override { pmeta_model_release(&record); }

    /* A dependency record; members as (id, kind) with their names. */
    p_depend *dep(const char16_t *name, int kind, int count, std::vector<std::pair<int, int>> members = {})
    {
        // Made under a kind without component ids, so the record gets none of its own.
        add_dependency(&header->depend, name, prt, 0, 0x4, nullptr, u"why", -1);
        // The new record is the last in the array, so it is fetched by count minus one. Its kind
        // and count are then written directly, which allows codes such as -3 and -2.
        p_depend *d = header->depend[xar_count(&header->depend) - 1];
        d->dep_type = kind;
        d->bom_count = count;
        for (auto [id, member_kind] : members) {
            depend_add_member(d, id, member_kind);
            // The name ends in the last digit of the id: 3 gives COMP3, but 13 would give COMP3 as
            // well. Ids in one test should therefore differ in that digit.
            add_member_name_to_pobj(header, id, (u"COMP" + std::u16string(1, char16_t(u'0' + id % 10))).c_str());
        }
        return d;
    }

    // The record must stay declared before the header, because members are initialised in this
    // order and the header is taken from the record. The header is only borrowed; releasing the
    // record ends its use.
    pmeta_model *record;
    P_object *header;
    const int prt = obj_type_from_wext(u"prt");
    const int asm_ = obj_type_from_wext(u"asm");
};

// Holds copies of the texts, with a mark in place of a null pointer, so that rows compare by value
// and outlive the dependency they came from.
struct DepSeen {
    std::string name; // component, "-" for none
    int type, id, count;
    std::string child, file_name;
    bool operator==(const DepSeen &) const = default;
};

// The test library finds this by its name and the namespace of DepSeen when a comparison fails.
// Kinds are bit masks, hence hex; the stream is set back to decimal at once, since that setting
// sticks.
void PrintTo(const DepSeen &d, std::ostream *os)
{
    *os << "{" << d.name << ", 0x" << std::hex << d.type << std::dec << ", " << d.id << ", " << d.count << ", "
        << d.child << ", " << d.file_name << "}";
}

// Uses up the iteration it is given, so every comparison needs a fresh one. Without a parent the
// parent check is left out.
std::vector<DepSeen> walk(DependencyIteration it, PDMObject *parent = nullptr)
{
    std::vector<DepSeen> seen;
    while (Dependency *d = it.next()) {
        if (parent) {
            EXPECT_EQ(d->get_parent(), parent);
        }
        EXPECT_STREQ(d->get_application(), "VYR_E");
        seen.push_back({d->get_name() ? d->get_name() : "-", d->get_type(), d->get_id(), d->get_count(),
                        d->get_child_name() ? d->get_child_name() : "<null>",
                        d->get_file_name() ? d->get_file_name() : "-"});
    }
    return seen;
}

TEST_F(MetaHeader, DependenciesInBothFormsAndTheirChildren)
{
    dep(u"GEAR.PRT", 0x2, 2, {{1, 0x2}, {2, 0x2}});
    dep(u"NUT.PRT", 0x6, 1);
    dep(u"SPECIAL.PRT", -3, 4);
    dep(u"GONE.PRT", -2, 1, {{3, 0x8000}});
    dep(u"OLD<LIB>!M8<BOLTS>.PRT", 0x4, 1);
    Metamodel owner(u"top", u"/data/", asm_, nullptr);
    PDMObject *parent = &owner;

    // GEAR's two components each take kind 0x2, so no row without a component is left for it.
    // NUT's 0x6 falls apart into two rows. In the last name the part before "!" becomes the former
    // file name and the part after it the child, m8 of the generic bolts.
    std::vector<DepSeen> expected{
        {"COMP1", 0x2, 1, 1, "gear.prt", "-"},       {"COMP2", 0x2, 2, 1, "gear.prt", "-"},
        {"-", 0x2, -1, 1, "nut.prt", "-"},           {"-", 0x4, -1, 1, "nut.prt", "-"},
        {"-", -3, -1, 4, "special.prt", "-"},        {"COMP3", 0x8000, 3, 1, "gone.prt", "-"},
        {"-", 0x4, -1, 1, "m8.prt", "old<lib>.prt"},
    };
    EXPECT_EQ(walk(meta_dependency_iteration(header, &owner, true), parent), expected);
    // The old layout makes nothing of a removed record, not even its components.
    expected.erase(expected.begin() + 5);
    // The row erased, at index 5, is COMP3 of GONE.PRT. All the others are the same in both forms;
    // GEAR's count of 2, for instance, is dealt to its ids 1 and 2.
    EXPECT_EQ(walk(meta_dependency_iteration(header, &owner, false), parent), expected);

    // The same records written into a header section and read back by the store.
    std::string bytes;
    {
        // The inner scopes end the writing handle before the reading one is made, so only the
        // bytes pass between them. Both sides must be given the same number and body form.
        VizTestHandle out;
        ASSERT_EQ(write_p_obj(out.write(1474, VIZ_BODY_COMPACT), header), 1) << "written";
        bytes = out.written();
    }
    P_object *back = nullptr;
    {
        VizTestHandle in;
        ASSERT_EQ(read_p_obj(in.read(bytes, 1474, VIZ_BODY_COMPACT), &back, 0), 0);
    }
    for (bool form : {true, false})
        EXPECT_EQ(walk(meta_dependency_iteration(back, &owner, form)),
                  walk(meta_dependency_iteration(header, &owner, form)))
            << form;
    // The reader made this header apart from any record, so the test frees it itself.
    free_p_obj(back);

    // The child of an instance dependency: an abstract instance of its generic.
    for (DependencyIteration again = meta_dependency_iteration(header, &owner, true); Dependency *d = again.next();)
        if (d->get_file_name()) {
            // Only the renamed entry has a file name, so this body runs for one dependency. Its
            // child takes the directory from the owner and has no record, which is why asking for
            // a revision throws.
            PDMObject *child = d->get_child();
            EXPECT_EQ(d->get_child(), child) << "built once";
            EXPECT_TRUE(child->is_instance());
            EXPECT_STREQ(child->get_generic_name(), "bolts.prt");
            EXPECT_STREQ(child->get_directory(), "/data/");
            EXPECT_THROW(child->get_revision(), PDMException);
        }
}

TEST_F(MetaHeader, AnInstancesFirstDependencyIsItsGeneric)
{
    dep(u"NUT.PRT", 0x2, 1);
    Metamodel instance(u"m8", u"", prt, nullptr, u"bolts", nullptr);
    // The header holds NUT alone. The first row comes from the instance's generic name, as kind
    // 0x20 without a component.
    EXPECT_EQ(walk(meta_dependency_iteration(header, &instance, true), &instance),
              (std::vector<DepSeen>{{"-", 0x20, -1, 1, "bolts.prt", "-"}, {"-", 0x2, -1, 1, "nut.prt", "-"}}));
    DependencyIteration it = meta_dependency_iteration(header, &instance, true);
    Dependency *generic = it.next();
    ASSERT_NE(generic, nullptr);
    EXPECT_TRUE(generic->has_type_20());
    EXPECT_FALSE(generic->has_type_8000());
    EXPECT_EQ(generic->get_reason(), std::string());
    EXPECT_EQ(generic->get_attributes().next(), nullptr);
}

TEST_F(MetaHeader, AttributesOfTheModelEndWithTheCommonName)
{
    const double d = 2.5;
    const int32_t i = 7;
    const int16_t b = 1;
    // Values are passed as untyped pointers, so each variable's type must fit the kind given with
    // it: double, 32-bit integer, and 16-bit integer for the flag. MAKER's last argument, 3, is
    // what makes it restricted in the expected rows.
    p_obj_add_parameter_low(header, u"LENGTH", -1, POBJ_VALUE_DOUBLE, &d, 1);
    p_obj_add_parameter_low(header, u"MAKER", -1, POBJ_VALUE_STRING, u"acme", 3);
    p_obj_add_parameter_low(header, u"NOTHING", -1, POBJ_VALUE_NONE, nullptr, 1);
    p_obj_add_parameter_low(header, u"COUNT", -1, POBJ_VALUE_INT, &i, 1);
    p_obj_add_parameter_low(header, u"FLAG", -1, POBJ_VALUE_BOOL, &b, 1);
    p_obj_add_parameter_low(header, u"TORQUE", 4, POBJ_VALUE_INT, &i, 1); // a component's, and the last
    dep(u"NUT.PRT", 0x8000, 1, {{4, 0x8000}});

    struct Seen {
        std::string name;
        int kind;
        bool restricted;
        bool operator==(const Seen &) const = default;
    };
    auto attributes = [](AttributeIteration it) {
        std::vector<Seen> seen;
        while (Attribute *a = it.next()) {
            EXPECT_TRUE(a->reserved_query_a() && a->reserved_query_b());
            EXPECT_FALSE(a->needs_permission());
            seen.push_back({a->get_name(), a->get_value()->kind, a->is_restricted()});
        }
        return seen;
    };
    // NOTHING has no value and TORQUE belongs to component 4, so neither appears. The common name
    // is listed even while it is empty.
    const std::vector<Seen> model{{"LENGTH", 50, false},
                                  {"MAKER", 51, true},
                                  {"COUNT", 52, false},
                                  {"FLAG", 53, false},
                                  {"QVL_COMMON_NAME", 51, false}};
    EXPECT_EQ(attributes(meta_attribute_iteration(header, record, -1)), model) << "with an empty common name";
    pmeta_set_common_name(u"Hex nut", record);
    EXPECT_EQ(attributes(meta_attribute_iteration(header, record, -1)), model);
    {
        AttributeIteration it = meta_attribute_iteration(header, record, -1);
        Attribute *a = nullptr;
        // The common name is the fifth and last attribute, so five steps reach it; the rows above
        // compare kinds, not texts.
        for (int k = 0; k < 5; k++)
            a = it.next();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::u16string(a->get_value()->value.text), u"Hex nut");
    }
    // Without a record no common name; a component's own parameters only.
    EXPECT_EQ(attributes(meta_attribute_iteration(header, nullptr, -1)).size(), 4u);
    EXPECT_EQ(attributes(meta_attribute_iteration(header, record, 4)),
              (std::vector<Seen>{{"TORQUE", 52, false}, {"QVL_COMMON_NAME", 51, false}}));
    Metamodel owner(u"top", u"", asm_, nullptr);
    DependencyIteration deps = meta_dependency_iteration(header, &owner, true);
    Dependency *component = deps.next();
    ASSERT_NE(component, nullptr);
    // A component's attributes reached through its dependency end without the common name, unlike
    // the same id asked for with the record.
    EXPECT_EQ(attributes(component->get_attributes()), (std::vector<Seen>{{"TORQUE", 52, false}}));
}

TEST_F(MetaHeader, InstancesSkipHiddenEntries)
{
    p_obj_add_instance_by_name(header, u"ONE", nullptr);
    pobj_set_inst_hidden(p_obj_add_instance_by_name(header, u"TWO", nullptr), 1);
    p_obj_add_instance_by_name(header, u"THREE", u"TRES");
    std::vector<std::string> seen;
    // Names come back in lower case with the extension of the type passed in, and in the order
    // they were added.
    for (InstanceIteration it = meta_instance_iteration(header, record, u"bolts", u"/lib/", prt);
         PDMObject *i = it.next();) {
        EXPECT_TRUE(i->is_instance());
        EXPECT_STREQ(i->get_generic_name(), "bolts.prt");
        EXPECT_STREQ(i->get_directory(), "/lib/");
        seen.push_back(i->get_name() + std::string("|") + (i->get_old_inst_name() ? i->get_old_inst_name() : "-"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"one.prt|-", "three.prt|tres.prt"}));
}

TEST(MetaDependencyObject, ChildTextsAgreeWithTheBuiltChild)
{
    Metamodel owner(u"top", u"/d/", -6, nullptr);
    const int prt = obj_type_from_ext("PRT"), asm_type = obj_type_from_ext("ASM");
    struct Case {
        const char16_t *child, *generic;
        int object_type;
    } cases[] = {
        {u"MODEL_00001.PRT", nullptr, prt}, {u"Bolt", u"Bolts", prt},      {u"b\u00fcgel", u"G\u00c4NSE", asm_type},
        {u"nut.xyz", nullptr, -6},          {u"Inst", u"gen", -6},         {u"odd name-1", u"x", 9999},
        {u"/lib/part.prt.3", nullptr, prt}, {u"wide\u4e2d", nullptr, prt},
    };
    // child_texts gives the names without the child object, so it must follow the same rules as
    // building one. The cases mix case, umlauts, a path with a version, unknown types and a
    // character outside Latin-1. The generic is expected to be empty when the child is no
    // instance.
    for (const Case &c : cases) {
        MetaDependency d(nullptr, nullptr, 2, c.object_type, -1, 1, nullptr, c.child, c.generic, nullptr, &owner);
        std::string name, generic;
        ASSERT_TRUE(d.child_texts(name, generic));
        PDMObject *child = d.get_child();
        EXPECT_EQ(name, child->get_name()) << name;
        EXPECT_EQ(generic, child->is_instance() ? child->get_generic_name() : "") << name;
    }
    MetaDependency unnamed(nullptr, nullptr, 2, prt, -1, 1, nullptr, u"", nullptr, nullptr, &owner);
    std::string name, generic;
    EXPECT_FALSE(unnamed.child_texts(name, generic));
}

TEST(MetaDependencyObject, FixedAnswersAndFailures)
{
    Metamodel owner(u"top", u"", -6, nullptr);
    // A dependency cannot exist without an owner, so the constructor itself throws. The signature
    // text is compared letter by letter, uneven blanks included.
    try {
        MetaDependency(nullptr, nullptr, 2, 2, -1, 1, nullptr, u"A.PRT", nullptr, nullptr, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PDMException &e) {
        EXPECT_STREQ(e.get_where(), "MetaDependency::MetaDependency (P_object*, wchar_t*, int, int, int,int, wchar_t*, "
                                    "wchar_t*, wchar_t*,wchar_t*, Metamodel*)");
        EXPECT_STREQ(e.get_message(), "_parent passed in is NULL");
    }
    // Empty texts for the name and the former file read as null, while an empty reason stays an
    // empty text. The child's base name loses its directory and extension, and a generic of "/"
    // comes out empty. Type -1 answers false to all four questions although all its bits are set.
    MetaDependency none(nullptr, u"", -1, 2, -1, 1, nullptr, u"dir/A.PRT", u"/", u"", &owner);
    EXPECT_EQ(none.get_name(), nullptr);
    EXPECT_EQ(none.get_file_name(), nullptr);
    EXPECT_STREQ(none.get_reason(), "");
    EXPECT_EQ(none.get_child_base_name(), u"A");
    EXPECT_EQ(none.get_child_generic(), u"");
    EXPECT_FALSE(none.has_type_8000() || none.has_type_20a0000() || none.has_type_20() || none.has_type_200000());
    EXPECT_EQ(none.get_attributes().next(), nullptr);
    for (auto set : {&MetaDependency::set_parent, &MetaDependency::set_child}) {
        try {
            (none.*set)(owner);
            ADD_FAILURE() << "no exception";
        } catch (const PDMException &e) {
            EXPECT_STREQ(e.get_message(), "Not implemented");
        }
    }
    // Each question tests the type against the mask in its name. 0x20a0000 is made of 0x2000000,
    // 0x80000 and 0x20000, so 0x80000 alone is enough for a yes, while 0x20 and 0x200000 lie
    // outside it.
    struct Bits {
        int type;
        bool b8000, b20a0000, b20, b200000;
    } bits[] = {{-2, true, true, true, true}, // every bit of a negative code but -1
                {0x8000, true, false, false, false}, {0x80000, false, true, false, false},
                {0x20, false, false, true, false},   {0x200000, false, false, false, true},
                {0, false, false, false, false}};
    for (const Bits &b : bits) {
        MetaDependency d(nullptr, u"C", b.type, 2, 5, 1, u"r", u"A.PRT", nullptr, u"a.prt", &owner);
        EXPECT_EQ(d.has_type_8000(), b.b8000) << b.type;
        EXPECT_EQ(d.has_type_20a0000(), b.b20a0000) << b.type;
        EXPECT_EQ(d.has_type_20(), b.b20) << b.type;
        EXPECT_EQ(d.has_type_200000(), b.b200000) << b.type;
        EXPECT_STREQ(d.get_name(), "C");
        EXPECT_STREQ(d.get_file_name(), "a.prt");
    }
}

} // namespace
