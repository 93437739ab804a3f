/*
** The model look-up behind the engine's callbacks: targets of a generic,
** of its instances, of a model kept only as a ghost, file names with a
** directory and version, and the names that must find nothing.
*/
#include <gtest/gtest.h>

#include <string>

#include "modeldata/ghostlist.h"
#include "modeldata/pmetamodel.h"
#include "nd/engine/ndlocate.h"
#include "tests/modeldata/pmeta_testutil.h"

namespace {

// Casts unit by unit, so the result is faithful for ASCII text alone, which is what the versions
// compared below hold. The pointer must not be null and the string must end in a zero.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; *s; s++)
        out += char(*s);
    return out;
}

// Gear and box are registered with the session under file names, while ghost is reachable through
// the ghost list alone. The model pointers are public because the table in the first test forms
// &NdLocate::gear, and a derived test class may not form that pointer to a protected member.
class NdLocate : public mdtest::Session {
protected:
    void SetUp() override
    {
        mdtest::Session::SetUp();
        add(u"/tmp/vyrloc_gear.prt", 2, &gearId, gear);
        add(u"/tmp/vyrloc_box.asm", 1, &boxId, box);
        ASSERT_EQ(add_to_ghost_list(u"BIG<vyrloc_other>", 2, ghost), 1);
        take();
    }
    void TearDown() override
    {
        // The ghost entry goes before the model it points to, so the list never holds a released
        // model. The name and type must match those given in SetUp.
        remove_from_ghost_list(u"BIG<vyrloc_other>", 2);
        pmeta_model_release(&gear);
        pmeta_model_release(&box);
        pmeta_model_release(&ghost);
        mdtest::Session::TearDown();
    }

public:
    pmeta_model *gear = pmeta_model_alloc(1), *box = pmeta_model_alloc(1), *ghost = pmeta_model_alloc(1);
    mdtest::Model gearId{}, boxId{};
};

TEST_F(NdLocate, FindsLoadedModelsWithTheirInstanceAndVersionParts)
{
    struct Case {
        const char *name;
        // A pointer to member rather than a model, since the models belong to the fixture object
        // and are read from it through this->* in the loop.
        pmeta_model *NdLocate::*model; // null member: nothing found
        const char *instance;
        const char *version;
    } cases[] = {
        {"vyrloc_gear.prt", &NdLocate::gear, "", ""},
        {"VYRLOC_GEAR.prt", &NdLocate::gear, "", ""},
        {"vyrloc_box.asm", &NdLocate::box, "", ""},
        {"small<vyrloc_gear>.prt", &NdLocate::gear, "small", ""},
        {"/elsewhere/vyrloc_gear.prt.7", &NdLocate::gear, "", "7"},
        // An instance kept on its own is its own model: no instance key.
        {"big<vyrloc_other>.prt", &NdLocate::ghost, "", ""},
        {"vyrloc_gear.asm", nullptr, "", ""},
        {"vyrloc_none.prt", nullptr, "", ""},
        {"vyrloc_gear.vyrxyz", nullptr, "", ""},
        {"vyrloc_gear", nullptr, "", ""},
        {"", nullptr, "", ""},
        // 25 three-byte characters: 75 bytes fit; 27 (81 bytes) do not.
        {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac"
         "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac<vyrloc_gear>.prt",
         &NdLocate::gear,
         "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac"
         "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac",
         ""},
        {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac"
         "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac<vyrloc_gear>.prt",
         nullptr, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both buffers start as junk, so an empty expected string proves that the look-up wrote a
        // terminator, also in the rows where it finds nothing.
        char instance[ND_LOCATE_NAME_SIZE] = "junk";
        wchar16 version[ND_LOCATE_NAME_SIZE] = u"junk";
        void *expected = c.model ? this->*c.model : nullptr;
        EXPECT_EQ(nd_locate_model(c.name, instance, version), expected);
        EXPECT_EQ(std::string(instance), c.instance);
        EXPECT_EQ(narrow(version), c.version);

        // The two named forms are the same look-up.
        char inst2[ND_LOCATE_NAME_SIZE] = "junk";
        // This form reports the instance and has no place for a version, and the next one does the
        // reverse. Each must still reach the same model as the full call.
        EXPECT_EQ(nd_find_loaded_model(inst2, c.name), expected);
        EXPECT_EQ(std::string(inst2), c.instance);
        wchar16 ver2[ND_LOCATE_NAME_SIZE] = u"junk";
        EXPECT_EQ(findSessionModelByFileName(c.name, ver2), expected);
        EXPECT_EQ(narrow(ver2), c.version);
        // The output buffers are optional: passing null must not change which model is found.
        EXPECT_EQ(nd_find_loaded_model(nullptr, c.name), expected);
        EXPECT_EQ(findSessionModelByFileName(c.name, nullptr), expected);
    }
    take();
}

TEST_F(NdLocate, RefusesMissingAndOverlongNames)
{
    // A null name has to clear the caller's buffer as well as return null, or a caller would go on
    // with the old text.
    char instance[ND_LOCATE_NAME_SIZE] = "junk";
    EXPECT_EQ(nd_find_loaded_model(instance, nullptr), nullptr);
    EXPECT_STREQ(instance, "");
    // 300 letters and the extension make 304 characters, which both forms must refuse instead of
    // cutting the name short.
    const std::string longName = std::string(300, 'a') + ".prt";
    EXPECT_EQ(nd_find_loaded_model(instance, longName.c_str()), nullptr);
    EXPECT_EQ(findSessionModelByFileName(longName.c_str(), nullptr), nullptr);
    take();
}

} // namespace
