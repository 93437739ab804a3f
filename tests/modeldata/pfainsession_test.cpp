/*
** The in-session location: its claim of "insession:", records resolved to
** name-list items (at their version), the listing in type order, the access
** and version answers and the subclass hook, as a host reaches them after
** name_list_init.
*/
#include "modeldata/pfainsession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "tests/modeldata/modeldata_testutil.h"

namespace {

// The name list is handed a pointer to one of these as the model itself, so it has to outlive its
// entry. The id is known only after registration, when add() writes it back.
struct Model {
    int32_t id;
    int32_t type;
};

// A failed call comes back as the text "<error>", so a comparison in a case fails with something
// readable instead of an empty name.
std::string fullName(pfa_file *record)
{
    char name[PFA_NAME_SIZE] = "";
    return pfa_get_full_name(record, name) == 0 ? name : "<error>";
}

/* A record a case frees at its end. */
struct Named {
    // Version 0 means none is put on the record, and a name that gives no record is left as null
    // for the case to check.
    explicit Named(const char *name, int version = 0) : f(pfa_from_name(name))
    {
        if (f && version)
            pfa_put_version(f, version);
    }
    // The record has one owner. Copying is deleted because two holders would each free the same
    // record.
    ~Named() { pfa_free_vyr_file(&f); }
    Named(const Named &) = delete;
    Named &operator=(const Named &) = delete;
    pfa_file *f;
};

/* Lists holding a drawing, a part (added after it, at version 2) and a
** manufacturing model; each case removes them again. */
class InSession : public mdtest::Reports {
protected:
    // The order of the add() calls fixes the indexes the cases use: 0 is the drawing, 1 the part,
    // 2 the manufacturing model. The part gets version 2 through ids[1], so that call has to
    // follow the adds. The last take() collects what set-up reported, because one case compares
    // the report text exactly.
    void SetUp() override
    {
        mdtest::Reports::SetUp();
        ASSERT_EQ(name_list_init(), 0);
        ASSERT_EQ(name_list_init(), 0) << "a second set-up registers nothing again";
        add(u"/tmp/vyrins_Sheet.drw", &sheet);
        add(u"/tmp/vyrins_Bolt.prt", &bolt);
        add(u"/tmp/vyrins_mill.mfg", &mill);
        put_name_list_version(get_list_name_by_type(2), ids[1], 2);
        take();
    }
    void TearDown() override
    {
        // The models are members of the fixture and not heap blocks, so the entries are removed by
        // the call that keeps the model.
        for (size_t i = 0; i < ids.size(); i++)
            remove_name_list_keep_model(lists[i], ids[i]);
        take();
        mdtest::Reports::TearDown();
    }
    void add(const char16_t *path, Model *model)
    {
        const int id = add_new_object_to_namelist(path, model, model->type);
        ASSERT_GE(id, 0);
        model->id = id;
        // Both vectors grow together and only after a good id, so TearDown can pair lists[i] with
        // ids[i] and removes just what was registered.
        lists.push_back(get_list_name_by_type(model->type));
        ids.push_back(id);
    }
    /* This fixture's entries of the folder's listing, as "full name;version". */
    std::vector<std::string> listing(pfa_file *dir, void *filter = nullptr, void *data = nullptr)
    {
        std::vector<std::string> seen;
        pfa_file *entry = nullptr;
        EXPECT_EQ(pfa_alloc_vyr_file(&entry), 0);
        for (;;) {
            // The plain read takes no filter, so a filtered listing goes through the location's
            // own read method, with the filter and its data passed as untyped pointers.
            const int r = filter ? pfaloc_call_FLPPPI(dir, PFAM_PfaDirReadNext, entry, filter, data, 0)
                                 : pfa_dir_read_next(dir, entry);
            if (r != 0) {
                // Any non-zero answer ends the loop, so an unexpected error cannot make it spin.
                // Only PFA_E_QUIT counts as the proper end of the folder.
                EXPECT_EQ(r, PFA_E_QUIT);
                break;
            }
            // The name list belongs to the whole process and may hold other models, so only names
            // with this fixture's marker are kept.
            const std::string name = fullName(entry);
            if (name.find("vyrins_") != std::string::npos)
                seen.push_back(name + ";" + std::to_string(pfa_get_version(entry)));
        }
        pfa_free_vyr_file(&entry);
        return seen;
    }
    // Types 4, 2 and 37 are drawing, part and manufacturing model. The drawing is registered
    // before the part, so a listing in order of registration would differ from one in type order.
    Model sheet{0, 4}, bolt{0, 2}, mill{0, 37};
    std::vector<int> lists, ids;
};

TEST_F(InSession, ClaimsTheInSessionTextAndNothingElse)
{
    pfa_file *r = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&r), 0);
    // The location is set by hand because the claim method is reached through the record's
    // location.
    r->location = PfaInSession;
    // The used column is the number of characters the claim takes: "insession:" is 10, and one
    // slash after it makes 11. A refused text answers 1 and leaves the output alone, hence -1.
    const struct {
        const char *text;
        bool rest;
        int answer, used;
    } cases[] = {
        {"insession:vyrins_bolt.prt", true, 0, 10},
        {"insession:/vyrins_bolt.prt", true, 0, 11},
        {"insession:", true, 0, 10},
        {"insession:vyrins_bolt.prt", false, 1, -1}, /* no remainder given */
        {"insessio:bolt.prt", true, 1, -1},
        {"/tmp/insession:bolt.prt", true, 1, -1},
        {"INSESSION:bolt.prt", true, 1, -1},
    };
    for (const auto &c : cases) {
        int used = -1;
        // The remainder starts at the colon, not after it. In "/tmp/insession:bolt.prt" it looks
        // just like a good one, so the refusal has to come from the text before the colon.
        const char *rest = c.rest ? std::strchr(c.text, ':') : nullptr;
        EXPECT_EQ(pfaloc_call_FPPP(r, PFAM_PfaClaimLocation, (void *)c.text, (void *)rest, &used), c.answer) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    pfa_free_vyr_file(&r);

    /* Through the name parser: the location text, then the model's name. */
    Named bolt("insession:/vyrins_bolt.prt");
    ASSERT_NE(bolt.f, nullptr);
    EXPECT_EQ(bolt.f->location, PfaInSession);
    EXPECT_EQ(pfa_get_obj_type(bolt.f), 2);
    // The slash accepted after the colon is dropped, so both spellings lead to the same full name.
    EXPECT_EQ(fullName(bolt.f), "insession:vyrins_bolt.prt");
    char location[PFA_NAME_SIZE];
    int type = -1;
    EXPECT_EQ(pfa_get_location_string(bolt.f, location, &type), 0);
    EXPECT_STREQ(location, "insession:");
    EXPECT_EQ(pfa_get_neutral_location(bolt.f, location, &type), 0);
    EXPECT_STREQ(location, "insession:");
    EXPECT_EQ(pfa_loc_versioning(bolt.f), PFA_VERSIONING_NUMBERED);
    EXPECT_EQ(pfa_is_remote_mounted(bolt.f), 0);
}

TEST_F(InSession, ListsPartsBeforeDrawingsInLowerCaseAndSkipsManufacturing)
{
    pfa_file *dir = pfa_from_dir_name("insession:");
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(dir->location, PfaInSession);
    // For this method PFA_E_EXIST is the answer "yes, a folder"; a model record gets 0 further
    // down.
    EXPECT_EQ(pfaloc_call_F(dir, PFAM_PfaIsFolder), PFA_E_EXIST);
    ASSERT_EQ(pfa_dir_open(dir), 0);
    // Bolt was added second but has type 2, so it precedes the drawing of type 4. Its version
    // shows both as the ".2" suffix and as the record's version, while version 0 adds no suffix.
    // Type 37 does not appear.
    const std::vector<std::string> all = {"insession:vyrins_bolt.prt.2;2", "insession:vyrins_sheet.drw;0"};
    EXPECT_EQ(listing(dir), all);
    /* Read again from the start: the same models. */
    ASSERT_EQ(pfa_dir_rewind(dir), 0);
    EXPECT_EQ(listing(dir), all);

    /* A filter that answers non-zero skips the candidate file name. */
    ASSERT_EQ(pfa_dir_rewind(dir), 0);
    std::vector<std::string> asked;
    // The filter sees the bare file name, without location or version. It notes each of the
    // fixture's names before deciding, so the list also holds the part it then skips.
    const auto skipParts = [](pfa_file *, const char *name, int is_dir, void *data) -> int {
        EXPECT_EQ(is_dir, 0);
        auto *names = static_cast<std::vector<std::string> *>(data);
        if (std::string(name).find("vyrins_") != std::string::npos)
            names->push_back(name);
        return std::strstr(name, ".prt") != nullptr;
    };
    // A lambda without captures converts to a plain function pointer, and only that pointer, not
    // the lambda object, can be cast to void * for the call.
    int (*filter)(pfa_file *, const char *, int, void *) = skipParts;
    EXPECT_EQ(listing(dir, (void *)filter, &asked), std::vector<std::string>{"insession:vyrins_sheet.drw;0"});
    EXPECT_EQ(asked, (std::vector<std::string>{"vyrins_bolt.prt", "vyrins_sheet.drw"}));
    EXPECT_EQ(pfa_close(dir), 0);
    pfa_free_vyr_file(&dir);

    /* A model record is no folder and opens no listing. */
    Named bolt("insession:vyrins_bolt.prt");
    EXPECT_EQ(pfaloc_call_F(bolt.f, PFAM_PfaIsFolder), 0);
    EXPECT_NE(pfa_dir_open(bolt.f), 0);
}

TEST_F(InSession, AccessFindsListedAndUnlistedTypes)
{
    pfa_file *dir = pfa_from_dir_name("insession:");
    Named bolt("insession:vyrins_bolt.prt"), mill("insession:vyrins_mill.mfg"), none("insession:vyrins_none.prt"),
        sheet("insession:VYRINS_SHEET.drw");
    // Modes 0 and 4 are granted for whatever is found, mode 2 is refused even for the folder
    // itself. The upper-case sheet name still finds its item, so case does not matter in the
    // look-up.
    const struct {
        pfa_file *record;
        int mode, answer;
    } cases[] = {
        {bolt.f, 0, 1}, {bolt.f, 4, 1},  {bolt.f, 2, 0}, {mill.f, 0, 1}, /* type 37: not listed, still found */
        {none.f, 0, 0}, {sheet.f, 4, 1}, {dir, 0, 1},    {dir, 2, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pfaloc_call_FII(c.record, PFAM_PfaAccess, c.mode, 0), c.answer)
            << fullName(c.record) << " mode " << c.mode;
    pfa_free_vyr_file(&dir);

    // Both outputs start at -7, a value neither look-up gives, so each write to them shows.
    int list = -7, id = -7;
    EXPECT_EQ(pfainsession_resolve(mill.f, &list, &id), 1);
    EXPECT_EQ(list, 10);
    EXPECT_EQ(id, ids[2]);
    EXPECT_EQ(pfainsession_resolve(none.f, &list, &id), 0);
    EXPECT_EQ(list, 2) << "the list is set though nothing matched";
    EXPECT_EQ(id, -1);
    void *const model = get_name_list_ptr(lists[1], ids[1]);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(pfainsession_get_model_ptr(bolt.f, 0), model);
    EXPECT_EQ(pfainsession_get_model_ptr(none.f, 0), nullptr);

    /* Off the in-session location only a forced look-up answers. */
    Named onDisk("/tmp/vyrins_bolt.prt");
    ASSERT_NE(onDisk.f->location, PfaInSession);
    EXPECT_EQ(pfainsession_get_model_ptr(onDisk.f, 0), nullptr);
    // The forced look-up ignores where the record points and matches by name, so a path on disk
    // reaches the model held in session.
    EXPECT_EQ(pfainsession_get_model_ptr(onDisk.f, 1), model);
}

TEST_F(InSession, VersionsComeFromTheItem)
{
    Named bolt("insession:vyrins_bolt.prt"), second("insession:vyrins_bolt.prt", 2),
        third("insession:vyrins_bolt.prt", 3), none("insession:vyrins_none.prt");
    char text[PFA_NAME_SIZE] = "";
    // Mode 1 gives the item's version, 2, and mode 2 the one after it, 3. A record that names a
    // version must agree with the item: 2 is accepted and 3 answers 2, the same as an unknown
    // name. An unknown mode answers 9.
    const struct {
        pfa_file *record;
        int mode, answer, version; /* version: what the output holds after, from 99 */
    } cases[] = {
        {bolt.f, 1, 0, 2},  {second.f, 1, 0, 2}, {bolt.f, 2, 0, 3},
        {bolt.f, 0, 0, 99}, {bolt.f, 7, 9, 99},  {third.f, 1, 2, 99}, /* version 3 of an item at 2: no such model */
        {none.f, 1, 2, 99},
    };
    for (const auto &c : cases) {
        // Set anew for each row, so that 99 afterwards proves the call wrote nothing.
        int version = 99;
        EXPECT_EQ(pfaloc_call_FIPP(c.record, PFAM_PfaGetFileVersion, c.mode, &version, text), c.answer)
            << fullName(c.record) << " mode " << c.mode;
        EXPECT_EQ(version, c.version) << fullName(c.record) << " mode " << c.mode;
    }
    // The seven calls together leave exactly these two reports, in this order, so moving or adding
    // rows can change the expected text.
    EXPECT_EQ(take(), info("pfainmem_get_file_vers", "Do we really want to write?") +
                          info("pfainmem_get_file_vers", "Should never get here"));
    EXPECT_EQ(pfainmem_get_file_vers(bolt.f, 1, nullptr, nullptr), 9);
    EXPECT_EQ(pfainmem_get_file_vers(nullptr, 1, text, nullptr), 9);
    EXPECT_EQ(pfainsession_next_entry(nullptr), -2);
}

TEST_F(InSession, SubclassComesFromTheBoundHook)
{
    /* The store's own function, as its binding would give it. */
    vyr_bind("get_name_list_sub_class_type", reinterpret_cast<vyr_func_ptr>(&get_name_list_sub_class_type));
    pmeta_model *meta = pmeta_model_alloc(0);
    ASSERT_EQ(put_name_list_userdata(lists[1], ids[1], meta), 1);
    Named bolt("insession:vyrins_bolt.prt"), none("insession:vyrins_none.prt");
    int subclass = 55;
    EXPECT_EQ(pfaloc_call_FP(bolt.f, PFAM_PfaQuickSubclassCheck, &subclass), 0);
    EXPECT_EQ(subclass, get_name_list_sub_class_type(lists[1], ids[1]));
    // Without this check an output left at 55 would pass if the store happened to answer 55 as
    // well.
    EXPECT_NE(subclass, 55);
    subclass = 55;
    EXPECT_EQ(pfaloc_call_FP(none.f, PFAM_PfaQuickSubclassCheck, &subclass), 2);
    EXPECT_EQ(pfaloc_call_FP(bolt.f, PFAM_PfaQuickSubclassCheck, nullptr), 2);
    EXPECT_EQ(subclass, 55);
    // The item must let go of the metadata before it is released, since TearDown still works on
    // that item.
    put_name_list_userdata(lists[1], ids[1], nullptr);
    pmeta_model_release(&meta);
    take();
}

} // namespace
