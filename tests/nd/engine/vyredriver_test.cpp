/*
** The extract and merge drivers over models the store's writer made: the
** registration, a buffer run over the model and its instances, the current
** registry during and between runs, exceptions of one target, the exported
** extract and merge end to end, merges from several threads, and the
** length factor.
**
** Registration happens once per process and fills the core's hook table,
** so every test that registers runs in a forked child and reports back a
** transcript that the parent compares.
*/
#include "nd/engine/vyredriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaworkspace.h"
#include "modeldata/pmetaopen.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobjmark.h"
#include "nd/engine/ndlocate.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrecheck.h"
#include "nd/engine/vyrend.h"
#include "platform/platoleaut.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

/* A part model of the store with instances in header order, written with
** its P_OBJECT and one raw section (so that it has a table of contents),
** no ND. */
bool write_part(const std::string &path, const std::vector<std::u16string> &instances)
{
    pmeta_model *model = pmeta_model_alloc(0);
    for (const std::u16string &name : instances)
        pobjtest::add_instance(model->p_obj, name.c_str());
    // Two revisions: the trail the engine derives has records.
    pobjtest::add_usr_rev(model->p_obj, 17, 2020);
    pobjtest::add_usr_rev(model->p_obj, 1000, 2021);
    return vyretest_write_pobject_model(path, model);
}

std::string bytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* Records each target it is given and the registry current at that moment. */
class CountingTrail : public ndpropagator {
public:
    const char *type_name() override { return ND_PDMTrail_L03::rtti()->nameText(); }
    bool call(xobject *, const char *target) override
    {
        seen += std::string(target) + (std::string(target).find('<') == std::string::npos ? "" : "(refused)") +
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
    } cases[] = {{1.0, false},  {0.9999999995, false}, {1.0000000005, false}, {0.0, false},
                 {-2.0, false}, {2.0, true},           {0.5, true},           {0.0254, true}};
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

    ThrowingMaker maker("I1<bracket>.prt");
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
        if (narrow(names[n]) != "I1")
            expected += narrow(names[n]) + "<bracket>.prt(refused) other; ";
        rlsmem(names[n]);
    }
    xar_free(&names);
    (void)order;
    EXPECT_EQ(counter.seen, expected);
    EXPECT_EQ(expected, "bracket.prt other; I2<bracket>.prt(refused) other; I3<bracket>.prt(refused) other; ");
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

class VyreDriverRun : public VyreDriver {};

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

TEST_F(VyreDriverRun, Registration)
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

/* ---- end to end through the exports, in a child ---- */

std::string section_list(const std::string &path)
{
    std::string out = bytes(path).find("#P_OBJECT ") != std::string::npos ? "P_OBJECT" : "";
    VIZ_FILE *f = tagfile_open_input(path);
    if (!f)
        return "<no file>";
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (viz_get_toc_entries(f, &count, &entries) == 0)
        for (int i = 0; i < count; i++)
            out += (out.empty() ? "" : ",") + narrow(entries[i].name);
    viz_close_input(f);
    return out;
}

std::string bstr(BSTR s) { return vyretest_bstr(s); }
std::vector<std::string> strings(SAFEARRAY *array) { return vyretest_strings(array); }

/* The exports over one scratch folder, each step one line. */
class Client {
public:
    explicit Client(const VyrTestDir &dir) : dir_(dir) {}
    std::u16string w(const std::string &name) const { return vyretest_wide(dir_ / name); }
    int supported(const std::string &model) { return IsVyreFileSupported(w(model).c_str(), 1, false); }
    /* The code, then name=path pairs relative to the folder. */
    std::string extract(const std::string &model, const std::string &folder)
    {
        SAFEARRAY *names = nullptr, *paths = nullptr;
        const std::u16string out = vyretest_wide(folder);
        const int code = VyreFileExtractND(w(model).c_str(), out.c_str(), &names, &paths, false);
        std::string line = std::to_string(code);
        const std::vector<std::string> n = strings(names), p = strings(paths);
        for (size_t i = 0; i < n.size(); i++)
            line +=
                " " + n[i] + "=" + (i < p.size() ? p[i].substr(std::min(p[i].size(), dir_.path().size() + 1)) : "?");
        SafeArrayDestroy(names);
        SafeArrayDestroy(paths);
        return line;
    }
    /* The code and the merged name. */
    std::string merge(const std::string &model, const std::vector<std::pair<std::string, std::string>> &pairs)
    {
        std::vector<std::u16string> texts;
        for (const auto &p : pairs) {
            texts.push_back(vyretest_wide(p.first));
            texts.push_back(p.second.empty() || p.second[0] == '/' ? vyretest_wide(p.second) : w(p.second));
        }
        std::vector<MergePair> list;
        for (size_t i = 0; i < pairs.size(); i++)
            list.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
        BSTR merged = nullptr;
        const int code = VyreFileMergeND(w(model).c_str(), &merged, list.data(), int(list.size()), false);
        std::string line = std::to_string(code) + " " + bstr(merged);
        SysFreeString(merged);
        return line;
    }

private:
    const VyrTestDir &dir_;
};

const std::string kFixture = std::string(VYR_FIXTURE_DIR) + "/xml/merge-bracket-j03.xml";

std::string famtable_instance(const std::string &name, const std::string &children)
{
    return "<item xsi:type=\"nd_famtable_j03-Instance_J03\">\n<Name>" + name +
           "</Name>\n<AsStoredName xsi:null=\"true\"/>\n<IsLocked>false</IsLocked>\n"
           "<IsExtLocked>false</IsExtLocked>\n<VerifyStatus>0</VerifyStatus>\n<CellValues xsi:null=\"true\"/>\n"
           "<CellComments xsi:null=\"true\"/>\n<Items xsi:null=\"true\"/>\n" +
           children + "</item>\n";
}

/* The fixture's model with a family table of the given instances. */
std::string write_family_fixture(const VyrTestDir &dir, const std::vector<std::string> &instances)
{
    std::string children = "<Children SOAP-ENC:arrayType=\"xsd:anyType[" + std::to_string(instances.size()) + "]\">\n";
    for (const std::string &name : instances)
        children += famtable_instance(name, "<Children xsi:null=\"true\"/>\n");
    children += "</Children>\n";
    std::string top = famtable_instance("BRACKET", children);
    top.replace(0, top.find('>') + 1, "<TopParent xsi:type=\"nd_famtable_j03-Instance_J03\">");
    top.replace(top.rfind("</item>"), 7, "</TopParent>");
    std::string text = bytes(kFixture);
    const std::string null_table = "<FamTable xsi:null=\"true\"/>";
    text.replace(text.find(null_table), null_table.size(),
                 "<FamTable xsi:type=\"nd_famtable_j03-FamilyTable_J03\">\n" + top + "</FamTable>");
    const std::string file = dir / "family.xml";
    VyrTestDir::write(file, text);
    return file;
}

/* The model ND of an ND XML file, in a few words. */
std::string model_of(const std::string &file)
{
    const xany top = deserialize_idl_from_xml(file.c_str());
    xanysequence *s = top.kind() == xany::Object ? xanysequence::tryNarrow(top.toObject()) : nullptr;
    if (!s || s->length() == 0)
        return "<no sequence>";
    ND_Model_J03 *m = ND_Model_J03::narrowOrNull(s->get(0).toObject());
    if (!m || m->getDescriptor().isNull())
        return "<no J03>";
    std::string out = std::string(xstrview(m->getDescriptor()->getName()));
    if (xrchandle<ND_ParamSet_J03> set = m->getParameters(); !set.isNull() && !set->getParameters().isNull())
        for (int32_t i = 0; i < set->getParameters()->length(); i++)
            out += " " + std::string(xstrview(set->getParameters()->get(i)->getDefinition()->getVyrEName()));
    out += s->length() > 1 ? " +trail" : "";
    return out;
}

std::string first_row_transcript(const VyrTestDir &dir)
{
    std::ostringstream out;
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {}))
        return "no model written";
    out << "p_object only: supported " << client.supported("bracket.prt.1") << "; extract "
        << client.extract("bracket.prt.1", dir / "out") << "\n";
    out << "merge " << client.merge("bracket.prt.1", {{"bracket.prt", kFixture}}) << "\n";
    out << "files " << ::testing::PrintToString(VyrTestDir::list(dir.path())) << "\n";
    out << "sections " << section_list(dir / "bracket.prt.2") << "\n";
    mkdir((dir / "out").c_str(), 0700);
    out << "extract " << client.extract("bracket.prt.2", dir / "out") << "\n";
    out << "model " << model_of(dir / "out/bracket.prt.xml") << "\n";
    out << "current env " << (vyre_get_ndreg() == nd_env_registry) << "\n";
    return out.str();
}

TEST_F(VyreDriverRun, MergedJ03ComesBackOut)
{
    EXPECT_EQ(coretest::inChild([&] { return first_row_transcript(dir); }),
              "p_object only: supported 1; extract 1\n"
              "merge 0 bracket.prt.2\n"
              "files { \"bracket.prt.1\", \"bracket.prt.2\" }\n"
              "sections P_OBJECT,ND:1:Model_J03,ND:1:PDMTrail_L03,BODY\n"
              "extract 0 bracket.prt=out/bracket.prt.xml\n"
              "model bracket MATERIAL\n"
              "current env 1\n");
}

/* Failed merges leave no new version and the input as it was. */
std::string failed_merges_transcript(const VyrTestDir &dir)
{
    std::ostringstream out;
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {}))
        return "no model written";
    const std::string before = bytes(dir / "bracket.prt.1");
    VyrTestDir::write(dir / "broken.xml", "<SOAP-ENV:Envelope");
    xrchandle<xanysequence> trail_only(xanysequence_new());
    trail_only->append(xany(static_cast<xobject *>(new ND_PDMTrail_L03_i())));
    serialize_idl_to_xml((dir / "trail.xml").c_str(), xany(static_cast<xobject *>(trail_only.get())));
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {"zero pairs", {}},
        {"unreadable", {{"bracket.prt", kFixture}, {"bracket.prt", "broken.xml"}}},
        {"missing file", {{"bracket.prt", "none.xml"}}},
        {"no model ND", {{"bracket.prt", "trail.xml"}}},
        {"no name matches", {{"other.prt", kFixture}}},
    };
    for (const auto &c : cases)
        out << c.what << " " << client.merge("bracket.prt.1", c.pairs) << "; ";
    out << "\nfiles " << ::testing::PrintToString(VyrTestDir::list(dir.path())) << " input unchanged "
        << (bytes(dir / "bracket.prt.1") == before) << "\n";
    out << "unsupported " << client.merge("missing.prt", {{"missing.prt", kFixture}}) << "\n";
    return out.str();
}

TEST_F(VyreDriverRun, FailedMergesWriteNothing)
{
    EXPECT_EQ(coretest::inChild([&] { return failed_merges_transcript(dir); }),
              "zero pairs 2 <null>; unreadable 2 <null>; missing file 2 <null>; no model ND 2 <null>; "
              "no name matches 2 <null>; \n"
              "files { \"bracket.prt.1\", \"broken.xml\", \"trail.xml\" } input unchanged 1\n"
              "unsupported 1 <null>\n");
}

/* A model with instances: one file per model and instance, names from the
** header kept inside the folder. */
std::string instances_transcript(const VyrTestDir &dir)
{
    std::ostringstream out;
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {u"I1", u"I2", u"../../EVIL"}))
        return "no model written";
    const std::string family = write_family_fixture(dir, {"I1", "I2", "../../EVIL"});
    out << "merge " << client.merge("bracket.prt.1", {{"bracket.prt", family}}) << "\n";
    mkdir((dir / "out").c_str(), 0700);
    // No '/' at the end: the folder still gets one.
    out << "extract " << client.extract("bracket.prt.2", dir / "out") << "\n";
    out << "out " << ::testing::PrintToString(VyrTestDir::list(dir / "out")) << "\n";
    out << "top " << ::testing::PrintToString(VyrTestDir::list(dir.path())) << "\n";
    return out.str();
}

TEST_F(VyreDriverRun, EachInstanceGetsAFileInsideTheFolder)
{
    // The header's "../../EVIL" names its instance by its last part only.
    EXPECT_EQ(coretest::inChild([&] { return instances_transcript(dir); }),
              "merge 0 bracket.prt.2\n"
              "extract 0 evil<bracket>.prt=out/evil.bracket.prt.xml i1<bracket>.prt=out/i1.bracket.prt.xml "
              "bracket.prt=out/bracket.prt.xml i2<bracket>.prt=out/i2.bracket.prt.xml\n"
              "out { \"bracket.prt.xml\", \"evil.bracket.prt.xml\", \"i1.bracket.prt.xml\", \"i2.bracket.prt.xml\" }\n"
              "top { \"bracket.prt.1\", \"bracket.prt.2\", \"family.xml\", \"out\" }\n");
}

/* Extract and merge back in turn: the trail keeps its record count. */
std::string cycles_transcript(const VyrTestDir &dir, int cycles, bool leaks)
{
    std::ostringstream out;
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {}))
        return "no model written";
    // The client's input carries a trail of three records beside the model.
    const xany model = deserialize_idl_from_xml(kFixture.c_str());
    const xany trail = deserialize_idl_from_xml((std::string(VYR_FIXTURE_DIR) + "/xml/nd/nd-trail.xml").c_str());
    xanysequence *input = model.kind() == xany::Object ? xanysequence::tryNarrow(model.toObject()) : nullptr;
    if (!input || trail.kind() != xany::Object)
        return "fixtures do not read";
    input->append(trail);
    serialize_idl_to_xml((dir / "withtrail.xml").c_str(), model);
    out << "merge " << client.merge("bracket.prt.1", {{"bracket.prt", "withtrail.xml"}}) << "\n";
    mkdir((dir / "out").c_str(), 0700);
    std::vector<std::string> records;
    for (int n = 2; n < cycles + 2; n++) {
        const std::string version = "bracket.prt." + std::to_string(n);
        const std::string code = client.extract(version, dir / "out/");
        const xany top = deserialize_idl_from_xml((dir / "out/bracket.prt.xml").c_str());
        xanysequence *s = top.kind() == xany::Object ? xanysequence::tryNarrow(top.toObject()) : nullptr;
        ND_PDMTrail_L03 *t = s && s->length() > 1 ? ND_PDMTrail_L03::narrowOrNull(s->get(1).toObject()) : nullptr;
        const int count = t && !t->getRecords().isNull() ? t->getRecords()->length() : -1;
        const std::string record = code.substr(0, 1) + ":" + std::to_string(count);
        if (records.empty() || records.back() != record)
            records.push_back(record);
        const std::string merged = client.merge(version, {{"bracket.prt", "out/bracket.prt.xml"}});
        if (merged.substr(0, 1) != "0")
            return out.str() + "cycle " + std::to_string(n) + " merge " + merged;
        remove((dir / version).c_str());
    }
    out << "records";
    for (const std::string &r : records)
        out << " " << r;
    out << "\n";
#if defined(__SANITIZE_ADDRESS__)
    if (leaks)
        out << "leaks " << __lsan_do_recoverable_leak_check() << "\n";
#else
    (void)leaks;
#endif
    return out.str();
}

TEST_F(VyreDriverRun, TrailKeepsItsRecordCountOverCycles)
{
    // One record count for every cycle, each extraction 0.
    const std::string out = coretest::inChild([&] { return cycles_transcript(dir, 3, false); });
    // The client's two records (its third was derived from the header's
    // audit entries, which the header no longer has) every cycle.
    EXPECT_EQ(out, "merge 0 bracket.prt.2\nrecords 0:2\n");
}

TEST_F(VyreDriverRun, HundredCyclesLeaveNoLeak)
{
    const std::string out = coretest::inChild([&] { return cycles_transcript(dir, 100, true); });
    EXPECT_EQ(out.find("leaks 1"), std::string::npos) << out;
    EXPECT_NE(out.find("records"), std::string::npos) << out;
}

/* J01-only input pairs at J01 and is imported; beside J03 input it is
** refused. */
std::string j01_transcript(const VyrTestDir &dir)
{
    std::ostringstream out;
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {}))
        return "no model written";
    const std::string j01 = std::string(VYR_FIXTURE_DIR) + "/xml/nd/nd-pobject.xml";
    out << "mixed " << client.merge("bracket.prt.1", {{"bracket.prt", kFixture}, {"bracket.prt", j01}}) << "\n";
    out << "j01 " << client.merge("bracket.prt.1", {{"bracket.prt", j01}}) << "\n";
    out << "parameter before " << (bytes(dir / "bracket.prt.1").find("LENGTH") != std::string::npos) << " after "
        << (bytes(dir / "bracket.prt.2").find("LENGTH") != std::string::npos) << "\n";
    return out.str();
}

TEST_F(VyreDriverRun, J01OnlyInputIsImported)
{
    EXPECT_EQ(coretest::inChild([&] { return j01_transcript(dir); }),
              "mixed 2 <null>\nj01 0 bracket.prt.2\nparameter before 0 after 1\n");
}

/* Plants a file at the version the first output open chose, after its
** scan: another writer taking the name in between. */
std::atomic<bool> planted{false};

int plant_at_first_output(void *, void *, void *record, void *mode, void *)
{
    char name[PFA_NAME_SIZE] = "";
    if (static_cast<const char *>(mode)[0] == 'w' && !planted.exchange(true) &&
        pfa_get_full_name_with_version(static_cast<pfa_file *>(record), name) == 0)
        VyrTestDir::write(name, "planted");
    return 0;
}

/* Merges of distinct edits from several threads into one model, a file
** planted on the way: each merge writes a version of its own that holds its
** edit, and the planted file keeps its bytes. */
std::string concurrent_transcript(const VyrTestDir &dir)
{
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {}))
        return "no model written";
    constexpr int kThreads = 4;
    const std::string fixture = bytes(kFixture), steel = "<String>steel</String>";
    auto material = [](int n) { return "<String>alloy" + std::to_string(n) + "</String>"; };
    for (int n = 0; n < kThreads; n++)
        VyrTestDir::write(dir / ("edit" + std::to_string(n) + ".xml"),
                          std::string(fixture).replace(fixture.find(steel), steel.size(), material(n)));
    const int listener = ctpfa_notification_add(CTPFA_EVENT_FOPEN, plant_at_first_output, nullptr, nullptr);
    std::vector<std::string> merged(kThreads);
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; n++)
        threads.emplace_back([&, n] {
            merged[n] = client.merge("bracket.prt.1", {{"bracket.prt", "edit" + std::to_string(n) + ".xml"}});
        });
    for (std::thread &t : threads)
        t.join();
    ctpfa_notification_remove_id(CTPFA_EVENT_FOPEN, listener);
    std::ostringstream out;
    std::vector<std::string> versions;
    for (int n = 0; n < kThreads; n++) {
        const std::string version = merged[n].substr(merged[n].find(' ') + 1), folder = dir / ("out" + version);
        mkdir(folder.c_str(), 0700);
        const std::string code = client.extract(version, folder);
        out << merged[n].substr(0, 1) << code.substr(0, 1)
            << (bytes(folder + "/bracket.prt.xml").find(material(n)) != std::string::npos) << " ";
        versions.push_back(version);
    }
    std::sort(versions.begin(), versions.end());
    out << ::testing::PrintToString(versions) << " planted "
        << (VyrTestDir::read(dir / "bracket.prt.2") == "planted" ? "kept" : "overwritten");
    return out.str();
}

TEST_F(VyreDriverRun, ConcurrentMergesWriteVersionsOfTheirOwn)
{
    EXPECT_EQ(
        coretest::inChild([&] { return concurrent_transcript(dir); }),
        "001 001 001 001 { \"bracket.prt.3\", \"bracket.prt.4\", \"bracket.prt.5\", \"bracket.prt.6\" } planted kept");
}

} // namespace

namespace {

/* ---- the makers and the L01 importer, in a child ---- */

/* A caller's chain pairs with a registered one link by link from its head,
** and its buffer runs on the last link that pairs: a chain of these, the
** given types in order, reaches the maker of its last type. Each link notes
** what it is given in the sink. */
class Collector : public ndpropagator {
public:
    Collector(const char *type, std::string *sink) : type_(type), sink_(sink) {}
    const char *type_name() override { return type_; }
    bool call(xobject *object, const char *target) override
    {
        *sink_ += target;
        *sink_ += ": " + summary(object) + "; ";
        return true;
    }
    static ndpropagator *chain(std::initializer_list<const char *> types, std::string *sink)
    {
        ndpropagator *head = nullptr;
        for (const char *t : types)
            if (head)
                head->append(new Collector(t, sink));
            else
                head = new Collector(t, sink);
        return head;
    }
    static std::string parameters(xrchandle<ND_ParamArray_K01> array)
    {
        std::string s;
        for (int32_t i = 0; !array.isNull() && i < array->length(); i++)
            (s += " ") += std::string(xstrview(array->get(i)->getDefinition()->getVyrEName()));
        return s;
    }
    static std::string summary(xobject *object)
    {
        if (!object)
            return "nothing";
        if (ND_Model_L03 *m = ND_Model_L03::narrowOrNull(object)) {
            std::string s = "L03 ";
            s += std::string(xstrview(m->getDescriptor()->getName()));
            if (xrchandle<ND_ParamSet_K01> set = m->getParameters(); !set.isNull())
                s += parameters(set->getParameters());
            return s;
        }
        if (ND_Model_L01 *m = ND_Model_L01::narrowOrNull(object)) {
            std::string s = "L01 ";
            s += std::string(xstrview(m->getDescriptor()->getName()));
            if (xrchandle<ND_ParamSet_J03> set = m->getParameters(); !set.isNull() && !set->getParameters().isNull())
                for (int32_t i = 0; i < set->getParameters()->length(); i++) {
                    xrchandle<ND_Parameter_J03> p = set->getParameters()->get(i);
                    ((s += " ") += std::string(xstrview(p->getDefinition()->getVyrEName()))) += "=";
                    s += std::string(xstrview(p->getValue()->getValue()->getString()));
                }
            return s;
        }
        return "other";
    }

private:
    const char *type_;
    std::string *sink_;
};

/* An instantiator handing out one object it keeps (null: none). */
class Given : public ndinstantiator {
public:
    Given(const char *type, xobject *object, std::string *asked) : type_(type), object_(object), asked_(asked) {}
    const char *type_name() override { return type_; }
    xobject *call(const char *target) override
    {
        *asked_ += std::string(type_) + " for " + target + "; ";
        return object_.get();
    }
    void release(xobject **slot) override { *slot = nullptr; }

private:
    const char *type_;
    xrchandle<xobject> object_;
    std::string *asked_;
};

constexpr const char *kJ01 = "ndpobject_j01::Model_J01", *kJ03 = "ndmodel_j03::Model_J03",
                     *kL01 = "ndmodel_l01::Model_L01", *kL03 = "ndmodel_l03::Model_L03";

/* The fixture's J03 model with its material replaced, as an L01 model. */
xrchandle<ND_Model_L01> l01_with_material(const VyrTestDir &dir, const std::string &material)
{
    std::string text = bytes(kFixture);
    const std::string steel = "<String>steel</String>";
    text.replace(text.find(steel), steel.size(), "<String>" + material + "</String>");
    VyrTestDir::write(dir / "l01.xml", text);
    const xany top = deserialize_idl_from_xml((dir / "l01.xml").c_str());
    xanysequence *s = top.kind() == xany::Object ? xanysequence::tryNarrow(top.toObject()) : nullptr;
    ND_Model_J03 *j03 = s && s->length() ? ND_Model_J03::narrowOrNull(s->get(0).toObject()) : nullptr;
    return j03 ? xrchandle<ND_Model_L01>(new ND_Model_L01_i(xrchandle<ND_Model_J03>(j03))) : nullptr;
}

/* One extraction with caller chains ending at L01, at L03 and at each
** simplified representation: what each chain's last link saw. */
std::string extract_forms(const std::string &path)
{
    std::string l01, l03, simprep, simpreps;
    ndpropagator *chains[] = {
        Collector::chain({kJ01, kJ03, kL01}, &l01),
        Collector::chain({kJ01, kJ03, kL01, kL03}, &l03),
        Collector::chain({"nd_simprep_j03::SimpRep_J03"}, &simprep),
        Collector::chain({"nd_simprep_j03::SimpRep_J03", "nd_simprep_l01::SimpRepArray_L01"}, &simpreps),
    };
    const int code = vyre_nd_extract_file(path.c_str(), 4, chains);
    for (ndpropagator *c : chains)
        delete c;
    return std::to_string(code) + " [" + l01 + "] [" + l03 + "] [" + simprep + "] [" + simpreps + "]";
}

std::string makers_transcript(const VyrTestDir &dir)
{
    std::ostringstream out;
    Client client(dir);
    if (!write_part(dir / "bracket.prt", {}))
        return "no model written";
    /* No ND stored yet: nothing to build from. */
    out << "bare " << extract_forms(dir / "bracket.prt.1") << "\n";
    /* From the stored J03 model ND of a merge the L01 and L03 makers build
    ** their forms, for the model and its instance. */
    out << "merge " << client.merge("bracket.prt.1", {{"bracket.prt", write_family_fixture(dir, {"SMALL"})}}) << "\n";
    out << "stored " << extract_forms(dir / "bracket.prt.2") << "\n";

    /* The L01 importer takes an L01 model into a new version. */
    xrchandle<ND_Model_L01> edited = l01_with_material(dir, "alloyL01");
    if (edited.isNull())
        return out.str() + "no L01 model";
    std::string asked;
    ndinstantiator *chain = new Given(kJ01, nullptr, &asked);
    chain->append(new Given(kJ03, nullptr, &asked));
    chain->append(new Given(kL01, xobjectof(edited.get()), &asked));
    char name[VYRE_MERGE_NAME_SIZE] = "";
    out << "import " << vyre_nd_merge_file((dir / "bracket.prt.2").c_str(), 1, &chain, name) << " " << name << " ["
        << asked << "]\n";
    delete chain;
    out << "sections " << section_list(dir / "bracket.prt.3") << "\n";
    out << "back " << extract_forms(dir / "bracket.prt.3") << "\n";
    return out.str();
}

TEST_F(VyreDriverRun, L01AndL03MakersAndTheL01Importer)
{
    /* The L03 form of an instance needs the instance's increments, which a
    ** J03 merge does not store. */
    EXPECT_EQ(coretest::inChild([&] { return makers_transcript(dir); }),
              "bare 0 [] [] [] []\n"
              "merge 0 bracket.prt.2\n"
              "stored 0 [bracket.prt: L01 bracket MATERIAL=steel; SMALL<bracket>.prt: L01 small MATERIAL=steel; ] "
              "[bracket.prt: L03 bracket MATERIAL; ] [] []\n"
              "import 0 bracket.prt.3 [ndmodel_l01::Model_L01 for bracket.prt; "
              "ndmodel_l01::Model_L01 for SMALL<bracket>.prt; ]\n"
              "sections P_OBJECT,ND:1:Model_L01,ND:1:PDMTrail_L03,BODY\n"
              "back 0 [bracket.prt: L01 bracket MATERIAL=alloyL01; ] [bracket.prt: L03 bracket MATERIAL; ] [] []\n");
}

} // namespace
