/*
** Writing a model file with its metadata: the parts an output gets by the
** store-P_OBJECT switch, and writes that fail inside it.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/depdb.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobject.h"
#include "modelfile/vizcopy.h"
#include "modelfile/viznd.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztoc.h"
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

/* A source that stores "<class>:<model name>". */
class Source : public ndinstantiator {
public:
    Source(std::string type, std::string model)
        : type_(std::move(type)), payload_(std::string(short_nd_name(type_.c_str())) + ":" + model)
    {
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
int sources_hook(void *, int, void *name, int kinds, void *out)
{
    static std::vector<void *> made;
    const std::string model = static_cast<const char *>(name);
    made.clear();
    if (kinds & 0x40000)
        made.push_back(
            (new Source("ndmodel_l01::Model_L01", model))->append(new Source("ndmodel_l03::Model_L03_D", model)));
    if (kinds & 0x100000)
        made.push_back(new Source("ndmodel_l03::Model_L03_P", model));
    if (kinds & 0x8)
        made.push_back(new Source("pdm::PdmTrail_L03", model));
    if (kinds & 0x2)
        made.push_back((new Source("ndmodel_j03::Model_J03", model))
                           ->append(new Source("ndmodel_l01::Model_L01", model))
                           ->append(new Source("ndmodel_l03::Model_L03", model)));
    *static_cast<void ***>(out) = made.data();
    return int(made.size());
}

class Engine {
public:
    Engine() : previous_(vyre_set_ndreg(&registry_))
    {
        pfa_nd_set_hooks(nullptr, nullptr, sources_hook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
    }
    ~Engine()
    {
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        vyre_set_ndreg(previous_);
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

private:
    int registry_ = 0;
    void *previous_;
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
** block with the model ND in its L01 form. */
TEST(PmetaWrite, OutputPartsFollowTheStoreSwitch)
{
    const struct {
        int store;
        Names sections;
        bool p_object;
    } cases[] = {
        {0, {"DEPDB_DATA", "ND:1:Model_L03_D", "ND:1:PdmTrail_L03"}, false},
        {1, {"ND:1:PdmTrail_L03", "ND:1:Model_L01"}, true},
    };
    Engine engine;
    Model model;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.store);
        VyrTestDir dir;
        const std::string path = dir / "box.prt";
        {
            SwitchValue store(c.store);
            VIZ_FILE *f = open_with_meta(path, model.p_obj(), model.record);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(viz_close_output(f), 0);
        }
        EXPECT_EQ(section_names(path), c.sections);
        const std::string bytes = VyrTestDir::read(newest(path));
        EXPECT_EQ(bytes.find("#P_OBJECT 6\n") != std::string::npos, c.p_object);

        VIZ_FILE *f = tagfile_open_input(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(tagfile_read_raw(f, u"ND:1:PdmTrail_L03"), nd_body("PdmTrail_L03:box.prt"));
        if (!c.store) {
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
