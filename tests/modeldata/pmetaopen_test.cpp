/*
** Opening model files into loaded models: where the P_object comes from
** (P_OBJECT, model ND sections of either digit, "DEPDB_DATA"), the ND of
** the file pushed into the model, and the digit-1-only switch.
*/
#include "modeldata/pmetaopen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modeldata/ghostlist.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetafind.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/modeldata/pmetand_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Widens byte by byte without decoding, so it gives the right name for ASCII text only.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// One ND section to put into a test file. The digit between the colons is what the tests vary; the
// payload is plain text, which NdTarget turns into a revision number with atoi when its kind asks
// for that.
struct Nd {
    std::string section; // "ND:1:Model_L03_D"
    std::string payload;
};

// What write_model puts into a file. The tests fill it by position, as in {true, 4, {u"B12"},
// false, {}}, so a new field belongs at the end or those lists shift. The revision and the
// instances are set on the P_object in any case, but the P_OBJECT writer is passed only when
// p_object is true.
struct Spec {
    bool p_object = false;
    int revnum = 0;
    std::vector<std::u16string> instances;
    bool depdb = false;
    std::vector<Nd> nd;
    pobj_uobj_id key{}; // when set: the header's version key and the P_object's id
};

// Adapter for the untyped writer callback. The cast holds because write_model hands its own
// P_object to the output call as the object.
int write_pobj(VIZ_FILE *f, void *object) { return write_p_obj(f, static_cast<P_object *>(object)); }

// Puts the payload's length before it, as hexadecimal right-aligned in eight columns, then a
// newline. Payload "c0" becomes seven spaces, "2", a newline and "c0": 11 bytes in all.
std::string nd_body(const std::string &payload)
{
    // Eight hex digits are the most a 32-bit length needs; with the newline and the terminator
    // that is 10 of the 16 bytes.
    char head[16];
    std::snprintf(head, sizeof head, "%8X\n", unsigned(payload.size()));
    return head + payload;
}

// Builds a P_object from the spec, opens the output with it, adds the database and the ND
// sections, closes the file and returns its path. Failures are reported with EXPECT, since a
// function returning a value cannot use ASSERT.
std::string write_model(const VyrTestDir &dir, const std::string &file, const Spec &spec)
{
    const std::string path = dir / file;
    std::u16string name = w(path);
    // Pads the name with zeros to a full VIZ_WNAME_SIZE buffer, because the output call gets a
    // writable pointer to it. A longer path would be cut here.
    name.resize(VIZ_WNAME_SIZE);
    P_object *p = nullptr;
    alloc_p_obj(&p);
    p->revnum_std = spec.revnum;
    for (const auto &inst : spec.instances) {
        P_object *i = nullptr;
        alloc_p_obj(&i);
        set_p_object_name(i, inst.c_str());
        // The array's elements are pointers, hence the pointer size and the address of i rather
        // than i itself.
        xar_alloc_or_append(&p->a_inst_obj, 1, sizeof(P_object *), 5, &i); // duplicates stay
    }
    pmeta_model *model = nullptr;
    // A zero time counts as "no key": the model then stays null, and the output is opened without
    // one.
    if (spec.key.time) {
        model = pmeta_model_alloc(1);
        model->ver_key = spec.key;
        // The model holds the key by value but the P_object holds a pointer, so the second copy
        // needs a block of its own.
        p->uobj_id = static_cast<pobj_uobj_id *>(getmem(sizeof(pobj_uobj_id)));
        *p->uobj_id = spec.key;
    }
    // The P_object is passed in any case; a null writer is what marks a file meant to have no
    // P_OBJECT.
    VIZ_FILE *f =
        viz_open_output_by_name(name.data(), 1, 1474, p, model, spec.p_object ? write_pobj : nullptr, nullptr, 1, 1, 1);
    EXPECT_NE(f, nullptr);
    if (spec.depdb) {
        pmeta_dep_data *db = pmeta_alloc_dep_data(nullptr);
        pobjtest::fill_dep_db(db);
        EXPECT_EQ(
            viz_insert_tagstruct(f, u"DEPDB_DATA", pmeta_dep_db_dd_entry(), db, VIZ_TAG_NO_COMPRESS | VIZ_TAG_BINARY),
            0);
        pmeta_free_dep_data(&db);
    }
    // Sections are written in the order of the list. The digit-1 case lists digit 1 before digit
    // 0.
    for (const Nd &nd : spec.nd) {
        const std::string body = nd_body(nd.payload);
        // The size is passed explicitly and covers the length line as well as the payload, without
        // a terminator.
        EXPECT_EQ(
            viz_write_binary_tag_low(f, w(nd.section).c_str(), body.data(), int(body.size()), VIZ_PORTION_WRITING, 2),
            0);
    }
    // The output was opened with p and model, so it is closed before either is released. Closing
    // also completes the file for the open that follows.
    EXPECT_EQ(viz_close_output(f), 0);
    free_p_obj(p);
    pmeta_model_release(&model);
    return path;
}

// The engine keeps bare pointers to its targets. As fixture members they outlive any engine made
// in a test body, and each test passes just the ones it wants answered.
class PmetaOpen : public mdtest::BoundHooksTest {
protected:
    mdtest::NdTarget model_d_{"ndmodel::Model_L03_D", PMETA_ND_MODEL_D};
    // Its payload must not touch the revision: in the P_OBJECT case "t" would read as 0, yet 7 is
    // expected.
    mdtest::NdTarget trail_{"ndpdm::PdmTrail", PMETA_ND_PDM_TRAIL};
    // The type name must equal LocationSource's letter for letter, since nd_buffers pairs source
    // and target by comparing these strings.
    mdtest::NdTarget chain_{"ndmodel::Model_L01", PMETA_ND_CHAIN};
};

/* The model, its P_object and the engine's log after one open. */
struct Opened {
    pmeta_model *model = nullptr;
    // Borrowed from the model, so the destructor releases the model alone.
    P_object *p = nullptr;
    bool opened = false;
    std::vector<std::string> log;
    ~Opened() { pmeta_model_release(&model); }
};

// Opens the file, closes it again at once and leaves the results in o. In the tests o is declared
// after the engine, so the model is released while the engine's hooks are still installed.
void open_into(const std::string &path, int type, Opened &o, mdtest::NdEngine &engine)
{
    VIZ_FILE *f = viz_open_input_pmeta(w(path).c_str(), type, nullptr, &o.model, &o.p, nullptr, nullptr);
    o.opened = f != nullptr;
    if (f)
        viz_close_input(f);
    // Copied after the close, so it covers open and close together. A copy is needed because the
    // engine's log is shared static state, emptied whenever an engine is made or destroyed.
    o.log = engine.log();
}

/* A model chain source of the location's own: its object is the text. */
class LocationSource : public ndinstantiator {
public:
    const char *type_name() override { return "ndmodel::Model_L01"; }
    // The object has to be a heap std::string behind the cast, because NdTarget::call reads it as
    // one. The text "7" is what the log later shows as the payload.
    xobject *call(const char *) override { return reinterpret_cast<xobject *>(new std::string("7")); }
    void release(xobject **slot) override
    {
        // Deleted under the type it was created with; deleting through xobject would be undefined.
        delete reinterpret_cast<std::string *>(*slot);
        *slot = nullptr;
    }
};

// Makes a new source on each call. The engine's release hook deletes what it is given, so one
// shared object would be deleted twice.
std::vector<void *> location_sources() { return {new LocationSource}; }

} // namespace

// Ranks the sources by giving each a different number. With P_OBJECT (7) present, the model ND (5)
// is not pushed and "DEPDB_DATA" is not read, but the trail still is. Without it, digit 1 (5)
// beats digit 0 (6). With neither, an empty P_object with revision -1 results.
TEST_F(PmetaOpen, MetadataComesFromTheBestSourceTheFileHas)
{
    struct Case {
        const char *what;
        Spec spec;
        int state_bits; // of 0x4 | 0x8
        int revnum;     // from P_OBJECT or the model ND
        bool depdb;     // the database read from "DEPDB_DATA"
        bool current;   // a copy made the current P_object
        std::vector<std::string> log;
    } cases[] = {
        {"nothing", {}, 0, -1, false, false, {"loaded box.prt keep 0 revnum -1"}},
        {"database only", {false, 0, {}, true, {}}, 0, -1, true, false, {"loaded box.prt keep 0 revnum -1"}},
        {"P_OBJECT",
         {true, 7, {}, true, {{"ND:1:Model_L03_D", "5"}, {"ND:1:PdmTrail", "t"}}},
         0x4,
         7,
         false,
         true,
         {"ndpdm::PdmTrail@box.prt=t mode -1"}},
        {"digit-1 model ND",
         {false, 0, {}, true, {{"ND:1:Model_L03_D", "5"}, {"ND:0:Model_L03_D", "6"}, {"ND:1:PdmTrail", "t"}}},
         0,
         5,
         true,
         false,
         {"ndmodel::Model_L03_D@box.prt=5 mode 0", "ndpdm::PdmTrail@box.prt=t mode 0",
          "loaded box.prt keep 0 revnum 5"}},
        {"digit-0 model ND only",
         {false, 0, {}, false, {{"ND:0:Model_L03_D", "6"}}},
         0,
         6,
         false,
         false,
         {"ndmodel::Model_L03_D@box.prt=6 mode 1", "loaded box.prt keep 0 revnum 6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VyrTestDir dir;
        const std::string path = write_model(dir, "box.prt", c.spec);
        // Made after the file is written, so its hooks are not in place during writing and the log
        // holds the open alone.
        mdtest::NdEngine engine({&model_d_, &trail_});
        Opened o;
        open_into(path, 1, o, engine);
        ASSERT_TRUE(o.opened);
        ASSERT_NE(o.model, nullptr);
        ASSERT_EQ(o.p, o.model->p_obj);
        // The mask 0xC is 0x4 and 0x8 together; other state bits are left out of the comparison.
        EXPECT_EQ(o.p->state_bits & 0xC, c.state_bits);
        EXPECT_EQ(o.p->revnum_std, c.revnum);
        // A database that exists but lists no models counts as not read.
        EXPECT_EQ(o.p->dep_db != nullptr && xar_count(&o.p->dep_db->model_db) > 0, c.depdb);
        P_object *current = pmeta_current_p_obj();
        EXPECT_EQ(current != nullptr, c.current);
        // The current one is the model's own header, shared, not a copy.
        EXPECT_TRUE(current == nullptr || current == o.p);
        // Compares the order too: the model ND is pushed first, then the other sections, and the
        // loaded call comes last.
        EXPECT_EQ(o.log, c.log);
        // The current P_object is global, so it is dropped here to let the next case start without
        // one.
        pmeta_current_p_obj_free();
    }
}

// The file's sole ND section has digit 0. With the switch on, nothing is pushed; with it off, "c0"
// arrives after the loaded call.
TEST_F(PmetaOpen, TheDigitOneOnlySwitchKeepsDigitZeroSectionsOutOfThePreload)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt", {false, 0, {}, false, {{"ND:0:Model_L01", "c0"}}});
    for (int only : {1, 0}) {
        SCOPED_TRACE(only);
        // The setter returns the former value. It is 1 in both rounds because each round puts it
        // back.
        const int before = pmeta_set_nd1_only(only);
        EXPECT_EQ(before, 1);
        mdtest::NdEngine engine({&chain_});
        Opened o;
        open_into(path, 1, o, engine);
        // Restored before the first ASSERT, which could leave the test early and pass the changed
        // switch on to later tests.
        pmeta_set_nd1_only(before);
        ASSERT_TRUE(o.opened);
        std::vector<std::string> expected = {"loaded box.prt keep 0 revnum -1"};
        if (!only)
            expected.push_back("ndmodel::Model_L01@box.prt=c0 mode -1");
        EXPECT_EQ(o.log, expected);
    }
    EXPECT_EQ(pmeta_get_nd1_only(), 1);
}

// Three instances go in, I1 twice; two come out in their old order, and the notice counts the one
// removed.
TEST_F(PmetaOpen, RepeatedInstanceNamesAreRemovedAndNoted)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt", {true, 1, {u"I1", u"I1", u"I2"}, false, {}});
    mdtest::NdEngine engine({});
    Opened o;
    open_into(path, 1, o, engine);
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(pobjtest::instance_names(o.p), (std::vector<std::u16string>{u"I1", u"I2"}));
    EXPECT_NE(take().find("viz_read_propagate_pobj:  1 duplicate instances removed"), std::string::npos);
}

TEST_F(PmetaOpen, WrongTypeGivesNullAndNoSlotLeavesNothingBehind)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt", {true, 3, {}, false, {}});
    mdtest::NdEngine engine({});
    Opened o;
    // The same kind of file opens with type 1 elsewhere in these tests; asking for type 2 must
    // give no file.
    open_into(path, 2, o, engine);
    EXPECT_FALSE(o.opened);
    take();

    P_object *p = nullptr;
    // Without a model slot the P_object comes back alone. It stays readable after the file is
    // closed, and the caller frees it.
    VIZ_FILE *f = viz_open_input_pmeta(w(path).c_str(), 1, nullptr, nullptr, &p, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    viz_close_input(f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->revnum_std, 3);
    free_p_obj(p);
}

// One open file is asked three times: before it has an object type, then with no slot for the
// result, and last with both in place. Only the third call returns 1.
TEST_F(PmetaOpen, ReadPObjNdWithoutAModel)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt", {false, 0, {}, true, {{"ND:1:Model_L03_D", "9"}}});
    mdtest::NdEngine engine({&model_d_});
    VIZ_FILE *f = viz_open_input_by_name(w(path).c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_is_session_model_file(f), 0); // no object type yet: taken as it stands
    P_object *bare = nullptr;
    // A result of 0 still hands out a P_object, marked with POBJ_STATE_MARK_4, so the caller must
    // free it even then.
    EXPECT_EQ(viz_read_p_obj_nd(f, &bare, 0), 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->state_bits & POBJ_STATE_MARK_4, POBJ_STATE_MARK_4);
    free_p_obj(bare);
    // Setting the type is what turns the session check from 0 to 1 and lets the last read go
    // through.
    pfa_put_obj_type_keep_ext(viz_get_pfa(f), 2);
    EXPECT_EQ(viz_is_session_model_file(f), 1);
    EXPECT_EQ(viz_read_p_obj_nd(f, nullptr, 0), 0);
    P_object *p = nullptr;
    EXPECT_EQ(viz_read_p_obj_nd(f, &p, 0), 1);
    ASSERT_NE(p, nullptr);
    // The 9 is the section's payload. It is written by the target, so a model could be found for
    // the push although the caller gave none.
    EXPECT_EQ(p->revnum_std, 9);
    EXPECT_NE(p->dep_db, nullptr);
    EXPECT_EQ(engine.log().back(), "loaded box.prt keep 0 revnum 9");
    viz_close_input(f);
    free_p_obj(p);
}

// The two readers report differently: a file without a key and a missing file both give 100 for
// the version key, while the unique id gives 4 for the first and 100 for the second.
TEST_F(PmetaOpen, VersionKeyAndUniqueIdAreReadWithoutLoading)
{
    VyrTestDir dir;
    Spec spec{true, 2, {}, false, {}};
    // The order is time, random number, host id. The time must not be zero, or write_model would
    // store no key.
    spec.key = {1700000000, 4242, 77};
    const std::string keyed = write_model(dir, "box.prt", spec);
    const std::string plain = write_model(dir, "plain.prt", {true, 2, {}, false, {}});
    struct Case {
        std::string path;
        int ver_key_result;
        int uobj_result;
    } cases[] = {{keyed, 0, 0}, {plain, 100, 4}, {dir / "missing.prt", 100, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        pfa_file *record = nullptr;
        // The record gets a name only and no open file; the reader has to reach the header from
        // that.
        ASSERT_EQ(pfa_alloc_vyr_file(&record), 0);
        ASSERT_EQ(pfa_put_full_name(record, c.path.c_str()), 0);
        pobj_uobj_id *key = nullptr;
        EXPECT_EQ(viz_read_file_ver_key(record, &key), c.ver_key_result);
        // A key is handed out exactly when the result is 0; the caller then releases it with
        // rlsmem.
        EXPECT_EQ(key != nullptr, c.ver_key_result == 0);
        if (key) {
            EXPECT_EQ(key->time, spec.key.time);
            EXPECT_EQ(key->random_num, 4242);
            EXPECT_EQ(key->hostid, 77);
        }
        rlsmem(key);
        pfa_free_vyr_file(&record);
        pobj_uobj_id *id = nullptr;
        EXPECT_EQ(viz_read_file_uobj_id(w(c.path).c_str(), &id, nullptr), c.uobj_result);
        if (id) {
            EXPECT_EQ(id->random_num, 4242);
        }
        rlsmem(id);
    }
    // A missing argument gives 99, apart from the 100 for a file that yields nothing. The next
    // line shows that a missing result slot is enough.
    EXPECT_EQ(viz_read_file_ver_key(nullptr, nullptr), 99);
    EXPECT_EQ(viz_read_file_uobj_id(u"x", nullptr, nullptr), 99);
    take();
}

// Just bracket.prt is on disk; the instance names lead to it. The lower-case "b12" finds B12,
// whereas "b99" fails although the generic's file exists.
TEST_F(PmetaOpen, AnInstanceNameLoadsTheInstancesOwnRecord)
{
    VyrTestDir dir;
    write_model(dir, "bracket.prt", {true, 4, {u"B12", u"B13"}, false, {}});
    mdtest::NdEngine engine({});
    struct Case {
        std::string name;
        bool loaded;
        std::u16string p_obj_name; // of the record's P_object
    } cases[] = {{"bracket.prt", true, u"<null>"},
                 {"b12<bracket>.prt", true, u"B12"},
                 {"b99<bracket>.prt", false, u""},
                 {"missing.prt", false, u""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *record = nullptr;
        EXPECT_EQ(pmeta_load_model(w(dir / c.name).c_str(), &record), c.loaded ? 1 : 0);
        EXPECT_EQ(record != nullptr, c.loaded);
        if (!record)
            continue;
        pmeta_model *m = pmeta_model_resolve(record);
        ASSERT_NE(m->p_obj, nullptr);
        EXPECT_EQ(pobjtest::text(m->p_obj->name), c.p_obj_name);
        // Its own, the generic's record gone; the current P_object shares a model's own header.
        EXPECT_EQ(m->p_obj->ref_count, m->p_obj == pmeta_current_p_obj() ? 2 : 1);
        // Only loading the generic makes its header the current P_object, and that shared hold is
        // the second reference counted above.
        EXPECT_EQ(m->p_obj == pmeta_current_p_obj(), c.p_obj_name == u"<null>");
        pmeta_model_release(&record);
    }
    EXPECT_EQ(pmeta_load_model(nullptr, nullptr), 0);
    take();
}

TEST_F(PmetaOpen, TheCurrentAndANamedFilesPObjectAreReadWithoutAModel)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "bracket.prt", {true, 4, {u"B12"}, false, {}});
    P_object *p = nullptr;
    EXPECT_EQ(pmeta_read_file_p_obj(w(path).c_str(), 0, &p), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->revnum_std, 4);
    EXPECT_EQ(pobjtest::instance_names(p), std::vector<std::u16string>{u"B12"});
    free_p_obj(p);
    p = nullptr;
    EXPECT_EQ(pmeta_read_file_p_obj(w(dir / "missing.prt").c_str(), 0, &p), 0);
    free_p_obj(p);
    EXPECT_EQ(pmeta_read_file_p_obj(nullptr, 0, &p), 0);

    // The same open file serves all the reads below, so each is preceded by a seek back to the
    // start.
    VIZ_FILE *f = viz_open_input_by_name(w(path).c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    struct Case {
        int version;
        bool read;
    } cases[] = {{102, false}, {103, true}};
    // The file does not change between the rounds; the version passed in decides alone. 102 leaves
    // no current P_object, 103 reads one.
    for (const Case &c : cases) {
        viz_seek(f, 0);
        pmeta_viz_read_current(f, nullptr, c.version);
        EXPECT_EQ(pmeta_current_p_obj() != nullptr, c.read) << c.version;
        if (pmeta_current_p_obj()) {
            EXPECT_EQ(pmeta_current_p_obj()->revnum_std, 4);
        }
        pmeta_current_p_obj_free();
    }
    viz_seek(f, 0);
    // This variant takes no version and reads the P_object of the same file.
    pmeta_viz_read_current_any(f, nullptr);
    EXPECT_NE(pmeta_current_p_obj(), nullptr);
    pmeta_current_p_obj_free();
    viz_close_input(f);
    take();
}

// The file is written by hand to carry version 102 in its header. Its P_OBJECT is passed over: the
// revision is -1, as for a file with no metadata, and the loaded call is still made.
TEST_F(PmetaOpen, AVersion102FileGivesAnEmptyPObject)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    {
        // Binary mode keeps the line ends as written, and the enclosing block closes the stream
        // before the file is opened for reading.
        std::ofstream out(path, std::ios::binary);
        out << "#VIZ:2 PART 102 880 0 1 1 0 0 0 \\\n#-END_OF_VIZ_HEADER\n"
            << "#P_OBJECT 6\n@revnum_std 2 1\n0 1 ->\n1 2 5\n#END_OF_P_OBJECT\n";
    }
    mdtest::NdEngine engine({&model_d_});
    Opened o;
    open_into(path, 1, o, engine);
    ASSERT_TRUE(o.opened);
    ASSERT_NE(o.p, nullptr);
    EXPECT_EQ(o.p->revnum_std, -1);
    EXPECT_EQ(o.p->state_bits & 0xC, 0);
    EXPECT_EQ(o.log, std::vector<std::string>{"loaded box.prt keep 0 revnum -1"});
    take();
}

// No location supplies ND here, so an empty and a filled other name must behave alike: no alias is
// left set and the P_object is read as usual.
TEST_F(PmetaOpen, ADescriptorsOtherNameAliasesOnlyForTheLocationsNeutralData)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt", {true, 3, {}, false, {}});
    mdtest::NdEngine engine({&chain_});
    for (const char16_t *other : {u"", u"OTHER"}) {
        DbmsOp_Info info;
        dbmsop_info_init(&info, DBMSOP_RETRIEVE, 2, w(path).c_str(), nullptr);
        info.u.retrieve.dbms_oth_name = other;
        pmeta_model *m = nullptr;
        VIZ_FILE *f = viz_open_input_pmeta(w(path).c_str(), 1, nullptr, &m, nullptr, nullptr, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(pfa_nd_has_name_alias(), 0);
        EXPECT_EQ(m->p_obj->revnum_std, 3);
        // The descriptor was given to the open, so it is cleared only once the file is closed.
        viz_close_input(f);
        dbmsop_info_clear(&info);
        pmeta_model_release(&m);
    }
    take();
}

TEST_F(PmetaOpen, LookupsLoadAModelFileTheSessionDoesNotList)
{
    name_list_init();
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt", {true, 3, {}, false, {}});
    mdtest::NdEngine engine({});
    const std::u16string wdir = w(dir.path());
    void *m = pmeta_find_or_load_model(u"box", 2, wdir.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pmeta_get_p_obj(m)->revnum_std, 3);
    EXPECT_EQ(pmeta_find_or_load_model(u"box.prt", 2, wdir.c_str()), m); // kept once, as a ghost
    EXPECT_EQ(pmeta_find_or_load_model(u"none", 2, wdir.c_str()), nullptr);
    // Takes the ghost away again, so that the lookups by path below start with the model unlisted.
    // The null from the first of them depends on this.
    remove_from_ghost_list(u"box", 2);

    wchar16 instance[MDL_NAME_BUF];
    EXPECT_EQ(pmeta_find_or_load_by_name(2, w(path).c_str(), 0, instance), nullptr);
    // The third argument allows loading: with 0 the same path gave null just above. The instance
    // buffer comes back empty because the name has no instance part.
    void *loaded = pmeta_find_or_load_by_name(2, w(path).c_str(), 1, instance);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(instance[0], 0);
    EXPECT_EQ(pmeta_get_p_obj(loaded)->revnum_std, 3);
    // The instance buffer may be left out, and a repeated lookup returns the model already loaded.
    EXPECT_EQ(pmeta_find_or_load_by_name(2, w(path).c_str(), 1, nullptr), loaded);
    remove_from_ghost_list(u"box", 2);
    take();
}

/* A location that keeps ND apart supplies the model chain. For an instance
** being made, the generic's chain is asked first, the P_object counts as the
** generic's, and the location's ND goes to the instance; otherwise all of it
** goes to the file's own model. */
TEST_F(PmetaOpen, ALocationsNdGoesToTheInstanceBeingMade)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "bracket.prt", {false, 0, {u"B12"}, false, {}});
    mdtest::NdEngine engine({&chain_});
    // Declared after the engine, so the file system gets its method back before the engine's hooks
    // are removed.
    mdtest::NdApart apart(location_sources);
    const struct {
        bool making;
        std::vector<std::string> log;
    } cases[] = {
        {false, {"loaded bracket.prt keep 0 revnum -1", "ndmodel::Model_L01@bracket.prt=7 mode -1"}},
        {true, {"loaded bracket.prt keep 0 revnum -1", "ndmodel::Model_L01@b12<bracket>.prt=7 mode -1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.making);
        pfa_file *making = nullptr;
        if (c.making) {
            making = pfa_from_name(path.c_str());
            ASSERT_NE(making, nullptr);
            ASSERT_EQ(pfa_make_instance_name(making, "b12"), 0);
            set_making_instance_pfa(making, nullptr);
        }
        // One engine serves both cases, so lines from before this open have to go.
        engine.log().clear();
        Opened o;
        open_into(path, 1, o, engine);
        EXPECT_TRUE(o.opened);
        EXPECT_EQ(o.log, c.log);
        // Nothing in the test ends the making state, so the open itself must have done so. The
        // record is freed only after this check.
        EXPECT_EQ(pfa_has_making_instance(), 0);
        pfa_free_vyr_file(&making);
    }
    take();
}
