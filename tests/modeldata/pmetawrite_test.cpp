/*
** Writing a model file with its metadata: the parts an output gets by the
** store-P_OBJECT switch, and writes that fail inside it.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/depdb.h"
#include "modeldata/ghostlist.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modelfile/vizcopy.h"
#include "modelfile/viznd.h"
#include "modelfile/vizsbox.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"
#include "nd/engine/metamodel.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/modeldata/pmetand_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using Names = std::vector<std::string>;

std::u16string wide(const std::string &s) { return tagfile_wide(s); }
std::string nd_body(const std::string &payload)
{
    char header[16];
    std::snprintf(header, sizeof header, "%8X\n", unsigned(payload.size()));
    return header + payload;
}
std::string narrow(const char16_t *s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }

/* ---- the engine's side, played by the test ---- */

/* The model a rewrite is writing: its ghost entry under the name without
** extension. */
pmeta_model *ghost_model(const std::string &file_name, int type)
{
    const std::u16string name = wide(file_name.substr(0, file_name.rfind('.')));
    ghost_entry *g = find_in_ghost_list(name.c_str(), type);
    return g ? g->meta : nullptr;
}

/* A source that stores "<class>:<model name>", after the model's revision
** number when a rewrite is writing the model. */
class Source : public ndinstantiator {
public:
    Source(std::string type, std::string model, int obj_type)
        : type_(std::move(type)), payload_(std::string(short_nd_name(type_.c_str())) + ":" + model)
    {
        if (pmeta_model *m = ghost_model(model, obj_type); m && m->p_obj)
            payload_ = std::to_string(m->p_obj->revnum_std) + ":" + payload_;
    }
    bool instantiate_to_store(void *key, const char *) override
    {
        static_cast<qmoMemStream *>(key)->Write(payload_.data(), unsigned(payload_.size()));
        return true;
    }
    const char *type_name() override { return type_.c_str(); }
    xobject *call(const char *) override { return nullptr; }
    void release(xobject **slot) override { *slot = nullptr; }

private:
    std::string type_, payload_;
};

/* The model's ND sources by kind: the model-metadata chain L01 -> L03_D,
** the L03_P form, the PDM trail and the model chain J03 -> L01 -> L03. */
int sources_hook(void *, int type, void *name, int kinds, void *out)
{
    static std::vector<void *> made;
    const std::string model = static_cast<const char *>(name);
    made.clear();
    if (kinds & 0x40000)
        made.push_back((new Source("ndmodel_l01::Model_L01", model, type))
                           ->append(new Source("ndmodel_l03::Model_L03_D", model, type)));
    if (kinds & 0x100000)
        made.push_back(new Source("ndmodel_l03::Model_L03_P", model, type));
    if (kinds & 0x8)
        made.push_back(new Source("pdm::PdmTrail_L03", model, type));
    if (kinds & 0x2)
        made.push_back((new Source("ndmodel_j03::Model_J03", model, type))
                           ->append(new Source("ndmodel_l01::Model_L01", model, type))
                           ->append(new Source("ndmodel_l03::Model_L03", model, type)));
    *static_cast<void ***>(out) = made.data();
    return int(made.size());
}

/* The test engine: the sources above for writing, and for reading the
** targets of the store's ND test engine (a model-metadata target takes the
** payload's number as the revision number). */
class Engine {
private:
    mdtest::NdTarget model_d_{"ndmodel_l03::Model_L03_D", 0x40000};
    mdtest::NdTarget trail_{"pdm::PdmTrail_L03", 0x8};
    mdtest::NdTarget chain_{"ndmodel_l01::Model_L01", 0x2};
    mdtest::NdTarget sysparams_{"ndsys::SysParams", 0x4};
    mdtest::NdEngine engine_{{&model_d_, &trail_, &chain_, &sysparams_}, sources_hook};
};

/* ---- a file system that fails writes to one file ---- */

std::string g_fail_file;    // name and extension of the file that fails
std::string g_fail_trigger; // a write holding these bytes fails, and every later one
bool g_failing = false;
pfaloc_method_fn g_real_write = nullptr;

int failing_write(pfa_file *f, pfa_stream *s, void *data, int count, int remote)
{
    char name[PFA_NAME_SIZE] = "";
    pfa_get_file_name(f, PFA_SEL_NAME | PFA_SEL_EXT, name);
    if (name == g_fail_file && !g_failing && count > 0 &&
        std::string(static_cast<const char *>(data), size_t(count)).find(g_fail_trigger) != std::string::npos)
        g_failing = true;
    if (g_failing && name == g_fail_file)
        return 5;
    using write_fn = int (*)(pfa_file *, pfa_stream *, void *, int, int);
    return reinterpret_cast<write_fn>(g_real_write)(f, s, data, count, remote);
}

class FailingWrites {
public:
    FailingWrites(const std::string &file, const std::string &trigger)
    {
        g_fail_file = file;
        g_fail_trigger = trigger;
        g_failing = false;
        EXPECT_EQ(pfaloc_get_func_low(PfaStdFilesystem, PFAM_PfaWriteFile, PLM_CALL_FLPII, &g_real_write), 1);
        set(reinterpret_cast<pfaloc_method_fn>(&failing_write));
    }
    ~FailingWrites() { set(g_real_write); }
    FailingWrites(const FailingWrites &) = delete;
    FailingWrites &operator=(const FailingWrites &) = delete;
    static bool failed() { return g_failing; }

private:
    static void set(pfaloc_method_fn fn)
    {
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaWriteFile, PLM_CALL_FLPII, fn);
        pfa_loc_register_setup(0);
    }
};

/* ---- models and files ---- */

/* A loaded model with a parameter and a dependency in its database. */
struct Model {
    pmeta_model *record = pmeta_model_alloc(0);
    Model()
    {
        P_object *p = pmeta_get_p_obj(record);
        pobjtest::add_param(p, u"LENGTH", POBJ_VALUE_INT, 0, 42);
        int model_id = -1, dep_id = -1;
        pmeta_add_model_rec(u"BOX", 1, &p->dep_db->model_db, u"BOLT", nullptr, 1, &model_id);
        pmeta_obj_pair pair{-1, -1};
        pmeta_add_dep_rec(p->dep_db, model_id, 4, &pair, &dep_id);
    }
    ~Model() { pmeta_model_release(&record); }
    P_object *p_obj() const { return record->p_obj; }
};

/* The newest version of path ("box.prt.3"): outputs are new versions. */
std::string newest(const std::string &path)
{
    const std::filesystem::path p(path);
    std::string best;
    int best_version = -1;
    for (const auto &e : std::filesystem::directory_iterator(p.parent_path())) {
        const std::string name = e.path().filename().string(), base = p.filename().string();
        if (name.rfind(base + ".", 0) == 0 &&
            name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos &&
            std::stoi(name.substr(base.size() + 1)) > best_version) {
            best_version = std::stoi(name.substr(base.size() + 1));
            best = e.path().string();
        }
    }
    return best.empty() ? path : best;
}

Names section_names(const std::string &path)
{
    Names out;
    VIZ_FILE *f = tagfile_open_input(path);
    EXPECT_NE(f, nullptr);
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (f && viz_get_toc_entries(f, &count, &entries) == 0)
        for (int i = 0; i < count; i++)
            out.push_back(narrow(entries[i].name));
    viz_close_input(f);
    return out;
}

VIZ_FILE *open_with_meta(const std::string &path, P_object *p, void *model)
{
    std::u16string name = wide(path);
    name.resize(VIZ_WNAME_SIZE);
    return viz_open_output_with_meta(name.data(), 1, 1474, p, model, nullptr, 0);
}

class SwitchValue {
public:
    explicit SwitchValue(int value) : previous_(pmeta_set_store_p_obj(value)) {}
    ~SwitchValue() { pmeta_set_store_p_obj(previous_); }
    SwitchValue(const SwitchValue &) = delete;
    SwitchValue &operator=(const SwitchValue &) = delete;

private:
    int previous_;
};

} // namespace

/* The switch decides between ND sections plus "DEPDB_DATA" and a P_OBJECT
** block with the model ND in its L01 form; a location that keeps ND apart
** gets the L03_P form, or no ND with the switch on. */
TEST(PmetaWrite, OutputPartsFollowTheStoreSwitch)
{
    const struct {
        int store;
        bool apart;
        Names sections;
        bool p_object;
    } cases[] = {
        {0, false, {"DEPDB_DATA", "ND:1:Model_L03_D", "ND:1:PdmTrail_L03"}, false},
        {1, false, {"ND:1:PdmTrail_L03", "ND:1:Model_L01"}, true},
        {0, true, {"DEPDB_DATA", "ND:1:Model_L03_P", "ND:1:PdmTrail_L03"}, false},
        {1, true, {}, true},
    };
    Engine engine;
    Model model;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.store + 2 * c.apart);
        VyrTestDir dir;
        const std::string path = dir / "box.prt";
        {
            SwitchValue store(c.store);
            std::unique_ptr<mdtest::NdApart> apart;
            if (c.apart)
                apart = std::make_unique<mdtest::NdApart>();
            VIZ_FILE *f = open_with_meta(path, model.p_obj(), model.record);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(viz_close_output(f), 0);
        }
        EXPECT_EQ(section_names(path), c.sections);
        const std::string bytes = VyrTestDir::read(newest(path));
        EXPECT_EQ(bytes.find("#P_OBJECT 6\n") != std::string::npos, c.p_object);

        VIZ_FILE *f = tagfile_open_input(path);
        ASSERT_NE(f, nullptr);
        if (!c.sections.empty()) {
            EXPECT_EQ(tagfile_read_raw(f, u"ND:1:PdmTrail_L03"), nd_body("PdmTrail_L03:box.prt"));
        }
        if (!c.store && !c.apart) {
            EXPECT_EQ(tagfile_read_raw(f, u"ND:1:Model_L03_D"), nd_body("Model_L03_D:box.prt"));
            pmeta_dep_data *db = nullptr;
            EXPECT_EQ(viz_read_tagstruct(f, pmeta_dep_db_dd_entry(), u"DEPDB_DATA", &db), 0);
            ASSERT_NE(db, nullptr);
            EXPECT_EQ(viz_diff_structs(pmeta_dep_db_dd_entry(), model.p_obj()->dep_db, db, 1, 0), 0);
            pmeta_free_dep_data(&db);
        }
        viz_close_input(f);
    }
}

/* A write that fails inside the metadata fails the file's close, which is
** what its writer sees; a model without a database writes no section. */
TEST(PmetaWrite, FailedMetadataWritesFailTheClose)
{
    Engine engine;
    Model model;
    VyrTestDir dir;
    for (const char *trigger : {"#DEPDB_DATA\n", "Model_L03_D:"}) {
        SCOPED_TRACE(trigger);
        FailingWrites failing("box.prt", trigger);
        VIZ_FILE *f = open_with_meta(dir / "box.prt", model.p_obj(), model.record);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(viz_close_output(f), -1);
        EXPECT_TRUE(FailingWrites::failed());
    }

    pmeta_free_dep_data(&model.p_obj()->dep_db);
    VIZ_FILE *f = open_with_meta(dir / "nodb.prt", model.p_obj(), model.record);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_EQ(section_names(dir / "nodb.prt"), (Names{"ND:1:Model_L03_D", "ND:1:PdmTrail_L03"}));
    EXPECT_EQ(viz_write_depdb(nullptr, nullptr), 100);
}

int answers_making() { return 1; }

/* While the host makes an instance its output gets the P_object whatever
** the store switch says, and no metadata or ND sections: the hook is looked
** up once per process, so this runs in a fresh one. */
TEST(PmetaWrite, AnInstanceBeingMadeGetsOnlyItsPObject)
{
    coretest::expectFromFreshProcess(
        [] {
            vyr_bind("making_instance", reinterpret_cast<vyr_func_ptr>(&answers_making));
            Engine engine;
            Model model;
            VyrTestDir dir;
            std::string out;
            for (int store : {0, 1}) {
                SwitchValue value(store);
                const std::string path = dir / ("i" + std::to_string(store) + ".prt");
                VIZ_FILE *f = open_with_meta(path, model.p_obj(), model.record);
                if (!f)
                    return std::string("not opened");
                viz_close_output(f);
                for (const std::string &name : section_names(path))
                    out += name + " ";
                out += VyrTestDir::read(newest(path)).find("#P_OBJECT 6\n") != std::string::npos ? "P_OBJECT; " : "-; ";
            }
            return out;
        },
        "P_OBJECT; P_OBJECT; ");
}

/* The PDM layer's open takes the P_object of the handle's record, never
** making one; a null handle writes no database. */
TEST(PmetaWrite, OpenOutputForAHandle)
{
    Engine engine;
    Model model;
    VyrTestDir dir;
    const struct {
        void *handle;
        Names sections;
    } cases[] = {
        {model.record, {"DEPDB_DATA", "ND:1:Model_L03_D", "ND:1:PdmTrail_L03"}},
        {nullptr, {"ND:1:Model_L03_D", "ND:1:PdmTrail_L03"}},
    };
    for (const auto &c : cases) {
        std::u16string name = wide(dir / "h.prt");
        name.resize(VIZ_WNAME_SIZE);
        VIZ_FILE *f = pmeta_viz_open_output(name.data(), 1, 1474, c.handle, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(viz_close_output(f), 0);
        EXPECT_EQ(section_names(dir / "h.prt"), c.sections);
    }
}

namespace {

/* ---- the merge rewrite ---- */

const std::string kBodyX = std::string(5000, 'x') + "XMARK";
const std::string kBodyY = "the second section";

/* An input with sections X, Y, "FeatRefData", the model's metadata as ND
** (revision 7) and ND of another kind, or, untagged, with a TOC block and no entries. */
std::string write_input(const VyrTestDir &dir, bool tagged)
{
    const std::string path = dir / "in.prt";
    std::u16string name = wide(path);
    name.resize(VIZ_WNAME_SIZE);
    pmeta_model *model = pmeta_model_alloc(1);
    VIZ_FILE *f = viz_open_output_by_name_fmt(name.data(), 1, 1474, nullptr, model, nullptr, 1, 1, 1);
    pmeta_model_release(&model);
    EXPECT_NE(f, nullptr);
    if (tagged) {
        const std::pair<const char16_t *, std::string> sections[] = {{u"X", kBodyX},
                                                                     {u"YSECT", kBodyY},
                                                                     {u"ND:1:Model_L03_D", nd_body("7")},
                                                                     {u"ND:1:SysParams", nd_body("system")}};
        for (const auto &[name, body] : sections)
            EXPECT_EQ(viz_write_binary_tag_low(f, name, body.data(), int(body.size()), VIZ_PORTION_WRITING, 2), 0);
        auto *rec = static_cast<viz_featref *>(getmem(sizeof(viz_featref)));
        *rec = {3, 4, 5, static_cast<viz_featref_member *>(xar_alloc(0, sizeof(viz_featref_member), 4))};
        viz_featref_member member{u"EDGE", {1, 2, 3, 4}};
        xar_append(&rec->members, 1, &member);
        f->featref = rec;
        EXPECT_EQ(viz_write_sbox(f), 0);
    }
    EXPECT_EQ(viz_close_output(f), 0);
    return path;
}

/* The bytes of a section in a file, name line included. */
std::string section_bytes(const std::string &path, const char16_t *name)
{
    VIZ_FILE *f = tagfile_open_input(path);
    EXPECT_NE(f, nullptr);
    const VIZ_TOC_ENTRY *e = f ? viz_find_toc_entry(f, name) : nullptr;
    std::string out = "<none>";
    if (e)
        out = VyrTestDir::read(newest(path)).substr(size_t(int64_t(e->offset) + viz_toc_base_offset(f)), e->length);
    viz_close_input(f);
    return out;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

/* The caller's edit: a new revision number and a dependency more. */
struct Edit {
    int answer = 0;
    bool pre_l03 = false;
    P_object *seen = nullptr;
};

int edit_model(void *model, void *data)
{
    auto *edit = static_cast<Edit *>(data);
    P_object *p = pmeta_get_p_obj(model);
    p->revnum_std = 8;
    if (!p->dep_db)
        p->dep_db = pmeta_alloc_dep_data(nullptr);
    int model_id = -1, dep_id = -1;
    pmeta_add_model_rec(u"OUT", 1, &p->dep_db->model_db, u"NUT", nullptr, 1, &model_id);
    pmeta_obj_pair pair{-1, -1};
    pmeta_add_dep_rec(p->dep_db, model_id, 4, &pair, &dep_id);
    if (edit->pre_l03)
        set_pobj_upd_by_pre_l03_nd(p, 1);
    // Kept for the comparison: the caller takes its own reference.
    alloc_p_obj(&edit->seen);
    copy_p_obj(&edit->seen, p);
    return edit->answer;
}

class PmetaRewrite : public mdtest::BoundHooksTest {
protected:
    int rewrite(const std::string &in, const std::string &out, Edit &edit, char *name = nullptr)
    {
        return viz_rewrite_model_file(wide(in).c_str(), 1, wide(out).c_str(), edit_model, &edit, name);
    }
    Engine engine_;
    VyrTestDir dir_;
};

/* The loaded model of a file, opened the engine's way. */
struct Reopened {
    pmeta_model *model = nullptr;
    explicit Reopened(const std::string &path)
    {
        VIZ_FILE *f = viz_open_input_pmeta(wide(path).c_str(), 1, nullptr, &model, nullptr, nullptr, nullptr);
        EXPECT_NE(f, nullptr);
        viz_close_input(f);
    }
    ~Reopened() { pmeta_model_release(&model); }
    P_object *p() const { return model ? model->p_obj : nullptr; }
};

} // namespace

/* Metadata written anew, every other section copied byte for byte, the
** feature references and the input's model ND left behind. */
TEST_F(PmetaRewrite, MergedOutputHoldsTheEditedMetadataAndTheCopiedSections)
{
    const struct {
        const char *what;
        bool pre_l03, apart;
        Names sections;
        bool p_object;
    } cases[] = {
        {"ND metadata",
         false,
         false,
         {"DEPDB_DATA", "ND:1:Model_L03_D", "ND:1:PdmTrail_L03", "X", "YSECT", "ND:1:SysParams"},
         false},
        {"updated from old ND",
         true,
         false,
         {"ND:1:PdmTrail_L03", "ND:1:Model_L01", "X", "YSECT", "ND:1:SysParams"},
         true},
        // Every low kind of ND is the location's: none is copied.
        {"ND kept apart", false, true, {"DEPDB_DATA", "ND:1:Model_L03_P", "ND:1:PdmTrail_L03", "X", "YSECT"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<mdtest::NdApart> apart;
        if (c.apart)
            apart = std::make_unique<mdtest::NdApart>();
        VyrTestDir dir;
        const std::string in = write_input(dir, true), out = dir / "out.prt";
        const std::string before = VyrTestDir::read(in);
        Edit edit;
        edit.pre_l03 = c.pre_l03;
        char name[PMETA_OUTPUT_NAME_SIZE] = "?";
        ASSERT_EQ(rewrite(in, out, edit, name), 0);
        EXPECT_STREQ(name, "out.prt.1");
        EXPECT_EQ(VyrTestDir::read(in), before);
        EXPECT_EQ(section_names(in).back(), "FeatRefData");
        EXPECT_EQ(section_names(out), c.sections);
        for (const char16_t *copied : {u"X", u"YSECT"})
            EXPECT_TRUE(section_bytes(out, copied) == section_bytes(in, copied));
        const std::string bytes = VyrTestDir::read(newest(out));
        EXPECT_EQ(count_of(bytes, "#END_OF_VIZ\n"), 1u);
        EXPECT_EQ(bytes.substr(bytes.size() - 12), "#END_OF_VIZ\n");
        EXPECT_EQ(bytes.find("#P_OBJECT 6\n") != std::string::npos, c.p_object);
        // The rewrite's own references are gone; the switches are back.
        EXPECT_EQ(find_in_ghost_list(u"in", 1), nullptr);
        EXPECT_EQ(find_in_ghost_list(u"out", 1), nullptr);
        EXPECT_EQ(pmeta_get_store_p_obj(), 0);
        EXPECT_EQ(get_register_dependency_renames(), 1);

        if (c.apart) {
            free_p_obj(edit.seen);
            continue;
        }
        Reopened back(out);
        ASSERT_NE(back.p(), nullptr);
        EXPECT_EQ(back.p()->revnum_std, 8);
        ASSERT_NE(back.p()->dep_db, nullptr);
        EXPECT_EQ(viz_diff_structs(pmeta_dep_db_dd_entry(), edit.seen->dep_db, back.p()->dep_db, 1, 0), 0);
        if (c.p_object) {
            EXPECT_EQ(viz_diff_structs(pobj_table(), edit.seen, back.p(), 1, 0), 0);
        }
        free_p_obj(edit.seen);
    }
}

/* Without TOC entries the output is the header and P_OBJECT, then the
** input's own text from its banner: its end line is the only one. */
TEST_F(PmetaRewrite, UntaggedInputKeepsItsTextAfterTheBanner)
{
    const std::string in = write_input(dir_, false), out = dir_ / "out.prt";
    Edit edit;
    ASSERT_EQ(rewrite(in, out, edit), 0);
    free_p_obj(edit.seen);
    const std::string input = VyrTestDir::read(in), output = VyrTestDir::read(newest(out));
    const size_t in_banner = input.find("\n#Vyr") + 1, out_banner = output.find("\n#Vyr") + 1;
    ASSERT_NE(out_banner, 0u);
    EXPECT_EQ(output.substr(out_banner), input.substr(in_banner));
    EXPECT_NE(output.substr(0, out_banner).find("#P_OBJECT 6\n"), std::string::npos);
    EXPECT_EQ(count_of(output, "#END_OF_VIZ\n"), 1u);
    Reopened back(out);
    ASSERT_NE(back.p(), nullptr);
    EXPECT_EQ(back.p()->revnum_std, 8);
}

/* A refusal or a failed write leaves no output and the input as it was. */
TEST_F(PmetaRewrite, FailuresLeaveNoOutput)
{
    const std::string in = write_input(dir_, true), out = dir_ / "out.prt";
    const std::string before = VyrTestDir::read(in);
    const struct {
        const char *what;
        const char *trigger; // bytes whose write to the output fails
        int answer;          // the callback's
        int want;
    } cases[] = {
        {"callback", nullptr, 5, 5},
        {"inside DEPDB_DATA", "#DEPDB_DATA\n", 0, 100},
        {"inside the model ND", "8:Model_L03_D:", 0, 100},
        {"inside the section copy", "XMARK", 0, 100},
        {"inside the close", "YSECT ", 0, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Edit edit;
        edit.answer = c.answer;
        char name[PMETA_OUTPUT_NAME_SIZE] = "?";
        {
            std::unique_ptr<FailingWrites> failing;
            if (c.trigger)
                failing = std::make_unique<FailingWrites>("out.prt", c.trigger);
            EXPECT_EQ(rewrite(in, out, edit, name), c.want);
            if (c.trigger) {
                EXPECT_TRUE(FailingWrites::failed());
            }
        }
        free_p_obj(edit.seen);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(newest(out), out);
        EXPECT_FALSE(VyrTestDir::exists(out));
        EXPECT_EQ(VyrTestDir::read(in), before);
        EXPECT_EQ(find_in_ghost_list(u"out", 1), nullptr);
    }
}

int refuse(void *, const wchar16 *, const wchar16 *) { return 0; }

TEST_F(PmetaRewrite, RefusalsAndMissingFiles)
{
    const std::string in = write_input(dir_, true);
    Edit edit;
    pmeta_set_rewrite_hook(refuse);
    EXPECT_EQ(rewrite(in, dir_ / "out.prt", edit), 100);
    pmeta_clear_rewrite_hook();
    EXPECT_EQ(edit.seen, nullptr); // the callback was not called
    EXPECT_EQ(rewrite(dir_ / "missing.prt", dir_ / "out.prt", edit), 9);
    EXPECT_EQ(rewrite(in, dir_ / "no/such/dir/out.prt", edit), 127);
    free_p_obj(edit.seen);
    EXPECT_FALSE(VyrTestDir::exists(dir_ / "out.prt"));
    EXPECT_EQ(get_register_dependency_renames(), 1);

    pfa_file *part = pfa_from_name((dir_ / "in.prt").c_str());
    pfa_file *drawing = pfa_from_name((dir_ / "in.drw").c_str());
    EXPECT_EQ(viz_rewrite_inst_pair(part, drawing, edit_model, &edit), 24);
    EXPECT_EQ(viz_rewrite_inst_pair(part, nullptr, edit_model, &edit), 24);
    pfa_free_vyr_file(&part);
    pfa_free_vyr_file(&drawing);
}
