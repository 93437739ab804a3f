/*
** The extract and merge drivers over models the store's writer made: the
** registration, a buffer run over the model and its instances, the current
** registry during and between runs, exceptions of one target, the exported
** extract and merge end to end, and the length factor.
**
** Registration happens once per process and fills the core's hook table,
** so every test that registers runs in a forked child and reports back a
** transcript that the parent compares.
*/
#include "nd/engine/vyredriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobjmark.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrend.h"
#include "platform/platoleaut.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

/* A part model of the store with instances in header order, written with
** its P_OBJECT only. */
bool write_part(const std::string &path, const std::vector<std::u16string> &instances)
{
    pmeta_model *model = pmeta_model_alloc(0);
    for (const std::u16string &name : instances)
        pobjtest::add_instance(model->p_obj, name.c_str());
    std::u16string name = vyretest_wide(path);
    name.resize(VIZ_WNAME_SIZE);
    const int stored = pmeta_set_store_p_obj(1);
    VIZ_FILE *f = viz_open_output_with_meta(name.data(), 1, 1474, model->p_obj, model, nullptr, 0);
    pmeta_set_store_p_obj(stored);
    pmeta_model_release(&model);
    return f && viz_close_output(f) == 0;
}

std::string bytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* Records each target it is given and the registry current at that moment. */
class CountingTrail : public ndpropagator {
public:
    const char *type_name() override { return ND_PDMTrail_L03::rtti()->nameText(); }
    bool call(xobject *object, const char *target) override
    {
        seen += std::string(target) + (object ? "" : "(null)") +
                (vyre_get_ndreg() == nd_main_registry ? " main; " : " other; ");
        return std::string(target).find('<') == std::string::npos;
    }
    std::string seen;
};

/* An instantiator that makes a trail for every target but throws for one. */
class ThrowingMaker : public ndinstantiator {
public:
    explicit ThrowingMaker(std::string bad) : bad_(std::move(bad)), made_(new ND_PDMTrail_L03_i()) {}
    const char *type_name() override { return ND_PDMTrail_L03::rtti()->nameText(); }
    xobject *call(const char *target) override
    {
        if (bad_ == target)
            throw std::runtime_error("refused");
        return xobjectof(made_.get());
    }
    void release(xobject **slot) override { *slot = nullptr; }

private:
    std::string bad_;
    xrchandle<ND_PDMTrail_L03> made_;
};

class VyreDriver : public mdtest::BoundHooksTest {
protected:
    VyrTestDir dir;
};

TEST_F(VyreDriver, LengthFactorCountsOutsideTheTolerance)
{
    const struct {
        double factor;
        bool differs;
    } cases[] = {{1.0, false}, {0.9999999995, false}, {1.0000000005, false}, {0.0, false},
                 {-2.0, false}, {2.0, true},           {0.5, true},          {0.0254, true}};
    pmeta_model *model = pmeta_model_alloc(0);
    for (const auto &c : cases) {
        pobj_put_length_to_SI(model->p_obj, c.factor);
        double got = -1;
        EXPECT_EQ(nd_length_factor(model, &got), c.differs) << c.factor;
        EXPECT_EQ(got, c.factor);
        EXPECT_EQ(nd_length_factor(model, nullptr), c.differs);
    }
    pmeta_model_release(&model);
    pmeta_model *bare = pmeta_model_new_empty();
    double got = -1;
    EXPECT_FALSE(nd_length_factor(bare, &got));
    EXPECT_EQ(got, 1.0);
    pmeta_model_release(&bare);
}

TEST_F(VyreDriver, BufferRunsForTheModelThenEachInstanceInHeaderOrder)
{
    pmeta_model *model = pmeta_model_alloc(0);
    for (const char16_t *name : {u"I2", u"I1", u"I3"})
        pobjtest::add_instance(model->p_obj, name);
    const std::string path = dir / "bracket.prt";
    pfa_file *record = pfa_from_name(path.c_str());
    ASSERT_NE(record, nullptr);
    wchar16 name[PFA_NAME_SIZE] = {};
    pfa_get_file_wname(record, 8, name);
    const int type = pfa_get_obj_type(record);

    ThrowingMaker maker("i1<bracket>.prt");
    CountingTrail counter;
    ndbuffer buffer(&maker, &counter);
    bool made = false;
    EXPECT_TRUE(nd_run_buffer_with_instances(record, &buffer, model, name, &made));
    EXPECT_TRUE(made);
    // The instance that throws fails alone; the others ran, and the
    // instances' refusals do not change the model's result.
    wchar16 order[PFA_NAME_SIZE] = {};
    wchar16 **names = nullptr;
    pmeta_collect_inst_names(model, nullptr, 0, &names);
    std::string expected = "bracket.prt other; ";
    for (int n = 0; n < xar_count(&names); n++) {
        const std::string inst = narrow(names[n]);
        std::string lower;
        for (char c : inst)
            lower += char(std::tolower(c));
        if (lower != "i1")
            expected += lower + "<bracket>.prt other; ";
        rlsmem(names[n]);
    }
    xar_free(&names);
    (void)order;
    EXPECT_EQ(counter.seen, expected);
    // The record is the model's again, and no ND target is left.
    wchar16 after[PFA_NAME_SIZE] = {};
    pfa_get_file_wname(record, 8, after);
    EXPECT_EQ(std::u16string(after), std::u16string(name));
    EXPECT_EQ(pfa_get_obj_type(record), type);
    EXPECT_EQ(pfa_nd_propagated_model("bracket.prt"), nullptr);
    pfa_free_vyr_file(&record);
    pmeta_model_release(&model);
}

/* ---- in a child: registration, drivers and exports ---- */

std::string registration_transcript()
{
    vyre_nd_registry_init();
    std::ostringstream out;
    out << "registered " << nd_registered << "; current env " << (vyre_get_ndreg() == nd_env_registry) << "\n";
    auto chain_names = [](auto *head) {
        std::string s;
        for (auto *link = head; link; link = link->next)
            s += std::string(link->type_name()) + (link->next ? " > " : "");
        return s;
    };
    for (uint32_t n = 0; n < nd_main_registry->instantiators.entries.GetSize(); n++) {
        auto *e = nd_main_registry->instantiators.entries[n];
        auto *p = nd_main_registry->propagators.entries[n];
        out << e->key << " " << std::hex << e->kinds << std::dec << " " << chain_names(e->object)
            << (chain_names(e->object) == chain_names(p->object) && p->key == e->key && p->kinds == e->kinds
                    ? ""
                    : " (propagators differ)")
            << "\n";
    }
    return out.str();
}

TEST(VyreDriverRun, Registration)
{
    EXPECT_EQ(coretest::inChild(registration_transcript),
              "registered 1; current env 1\n"
              "-9 2 ndpobject_j01::Model_J01 > ndmodel_j03::Model_J03 > ndmodel_l01::Model_L01 > "
              "ndmodel_l03::Model_L03\n"
              "-9 40000 ndmodel_l03_d::Model_L03_D\n"
              "-9 100000 ndmodel_l03_p::Model_L03_P\n"
              "-9 4 nd_sysparam_j03::SystemParameters_J03\n"
              "1 1 nd_simprep_j03::SimpRep_J03 > nd_simprep_l01::SimpRepArray_L01\n"
              "-9 8 pdmtrail_l03::PDMTrail_L03\n");
}

} // namespace
