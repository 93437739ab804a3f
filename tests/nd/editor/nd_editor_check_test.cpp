/*
** Which names an editor lets a client assign: the access tables, the
** instance path's items, new names, repeated names and the empty cases.
*/
#include "tests/nd/editor/ndeditortest.h"

using namespace ndeditortest;

namespace {

// Runs the editor's assign checks on a gear model and compares each answer with a string of '1'
// and '0', one character per asked name. A row's context goes into the editor's constructor, its
// path and names into both the many-name and the one-name check, which have to agree on the first
// name. The later tests call helpers such as findInstance and checkInstanceItems directly, to pin
// down which instance's items are used and what null input gives.
const std::vector<const char *> kNoPath{};
const std::vector<const char *> kA{"a"};
const std::vector<const char *> kA1{"a", "a1"};
const std::vector<const char *> kMissing{"zz"};

struct CheckRow {
    const char *what;
    int32_t context;
    // A pointer, so that a row can tell "no path given" (null) from "a path of no steps"
    // (kNoPath); the two are expected to act alike.
    const std::vector<const char *> *path;
    std::vector<const char *> names;
    const char *flags;
};

// The two path rows show whose items count. For path a, the items of the top hold D and K but not
// E, so D K E X gives "1100"; for a/a1, the items of a hold E but not D, so D E gives "01".
const CheckRow kRows[] = {
    {"no table grants, \"0\" rules, own entry refuses, new name passes",
     2,
     nullptr,
     {"D", "L", "W", "K", "X"},
     "10011"},
    {"\"0\" of 1 refuses even where the context's entry is 2", 2, nullptr, {"L"}, "0"},
    {"a context without an entry is granted", 3, nullptr, {"W"}, "1"},
    {"context 5 looks up \"0\" only", 5, nullptr, {"W", "L", "E"}, "101"},
    {"context -1 looks up \"0\" only", -1, nullptr, {"W", "L"}, "10"},
    {"context 4 finds its own entry, which refuses", 4, nullptr, {"E", "W"}, "01"},
    {"an empty path is no path", 2, &kNoPath, {"X"}, "1"},
    {"with a path: items of the parent decide, new names refused", 2, &kA, {"D", "K", "E", "X"}, "1100"},
    {"deeper path: the items of a", 2, &kA1, {"D", "E"}, "01"},
    {"no granted name: the instance step is skipped", 2, &kA, {"L", "X"}, "00"},
    {"a path naming no instance leaves the model's flags", 2, &kMissing, {"D", "E"}, "11"},
    {"a repeated name is matched at its first position", 2, &kA, {"D", "D"}, "10"},
    {"a repeated name without a path counts as new", 2, nullptr, {"D", "D"}, "11"},
    {"no names", 2, nullptr, {}, ""},
};

TEST(NdEditorCheck, CanAssignParametersFollowsAccessPathAndItems)
{
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.what);
        xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(row.context));
        xrchandle<xstringsequence> names(xstringsequence_new());
        for (const char *n : row.names)
            names->append(xstring(n));
        ND_ModelEditor_J03 *j03 = editor.get();
        EXPECT_EQ(flagsText(j03->canAssignParameters(gear(), pathOf(row.path), names)), row.flags);
        // The row without names has no first name or flag to compare, and names[0] on an empty
        // vector would be undefined.
        if (!row.names.empty()) {
            EXPECT_EQ(j03->canAssignParameter(gear(), pathOf(row.path), row.names[0]), row.flags[0] == '1');
        }
        // Checking changes nothing.
        EXPECT_EQ(editor->getModelNames()->length(), 0);
        EXPECT_EQ(editor->getAssignments()->length(), 0);
    }
}

TEST(NdEditorCheck, NullModelOrNullNamesGiveNoFlags)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    // The answer is an empty sequence and not null, so its length can be read without a check.
    EXPECT_EQ(editor->canAssignParameters(ND_NamedModel_J03(), nullptr, strings({"D"}))->length(), 0);
    EXPECT_EQ(editor->canAssignParameters(gear(), nullptr, nullptr)->length(), 0);
    // Asked of no model, one name is simply not assignable.
    EXPECT_FALSE(editor->canAssignParameter(ND_NamedModel_J03(), nullptr, "D"));
    EXPECT_FALSE(allTrue(nullptr));
    // No flags at all do not count as all true, so an empty answer never reads as a permission.
    EXPECT_FALSE(allTrue(editor->canAssignParameters(gear(), nullptr, strings({}))));
}

TEST(NdEditorCheck, ItemsOfTheInstanceWhenNoParentItemsAreKnown)
{
    // Without the parent's items, a name with a cell but no own item of
    // the instance reports true; the last such name decides.
    xrchandle<ND_Instance_J03> top = gearTable()->getTopParent();
    xrchandle<ND_Instance_J03> a1 = top->getChildren()->get(0)->getChildren()->get(0);
    xrchandle<ND_Instance_J03> a2 = top->getChildren()->get(0)->getChildren()->get(1);
    struct {
        xrchandle<ND_Instance_J03> instance;
        std::vector<const char *> names;
        bool any;
    } rows[] = {{a1, {"D"}, true}, {a2, {"D"}, false}, {a1, {"X"}, false}, {top, {"D", "K"}, false}};
    for (const auto &row : rows) {
        xrchandle<xstringsequence> names(xstringsequence_new());
        xrchandle<xboolsequence> flags(xboolsequence_new());
        for (const char *n : row.names) {
            names->append(xstring(n));
            flags->append(1);
        }
        EXPECT_EQ(checkInstanceItems(row.instance, names, nullptr, flags), row.any) << row.names[0];
        // The flags go in as 1 and stay 1 in each row: without parent items the helper answers
        // through its result alone.
        EXPECT_EQ(flagsText(flags), std::string(row.names.size(), '1'));
    }
}

TEST(NdEditorCheck, FindInstanceGivesTheParentsItems)
{
    xrchandle<ND_ItemSeq_J03> items;
    xrchandle<ND_Instance_J03> found = findInstance(gear(), pathOf(&kA1), items);
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(std::string(found->getName()), "a1");
    ASSERT_FALSE(items.isNull());
    // E is an item of a, the parent, while the instance returned is a1.
    EXPECT_EQ(std::string(items->get(0)->getName()), "E");
    EXPECT_TRUE(findInstance(gear(), pathOf(&kMissing), items).isNull());
    EXPECT_TRUE(findInstance(gear("GEN", "prt", xstring(), false), nullptr, items).isNull());
    // With b at positions 1 and 2 the first one wins; a missing name and a null sequence both give
    // -1.
    EXPECT_EQ(indexOfName("b", strings({"a", "b", "b"})), 1);
    EXPECT_EQ(indexOfName("c", strings({"a"})), -1);
    EXPECT_EQ(indexOfName("a", nullptr), -1);
}

} // namespace
