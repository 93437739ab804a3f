/*
** The PDM metadata text file against a hand-written fixture, read back
** field by field, damaged files (cut short, lying counts, over-long
** texts), and the dumps of a P_object and of a dependency database.
*/
#include "modeldata/pmdtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "modeldata/depdb.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "tests/modeldata/pmeta_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Binary mode keeps CR and the byte-order mark as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An earlier file of that name is replaced, and the stream closes on return, so the code under
// test finds all bytes on disk.
void spit(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/* A text file as the file layer writes it: a byte-order mark and CR LF
** line ends. */
std::string as_text_file(const std::string &lf)
{
    // For example "a\n" becomes six bytes: the three of the mark, then a, CR and LF.
    std::string out = "\xEF\xBB\xBF";
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
std::string text_of(const std::string &bytes)
{
    std::string out;
    // The search is pinned to position 0, so only a mark at the very start is skipped and bytes
    // without one pass through. Each CR is dropped, wherever it stands.
    for (size_t i = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; i < bytes.size(); i++)
        if (bytes[i] != '\r')
            out += bytes[i];
    return out;
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// Null becomes "<null>", which keeps it apart from an empty text in a comparison and in the
// failure message.
std::string str(const char *s) { return s ? s : "<null>"; }
std::u16string w(const char16_t *s) { return s ? s : u"<null>"; }

// Copies the terminator too, so "MASS" moves five units. The target array must have room for that.
void set_w(char16_t *dst, const char16_t *src) { std::memcpy(dst, src, sizeof(char16_t) * (w(src).size() + 1)); }

pmd_parameter param(const char16_t *name, int owner, int owner_type, int type)
{
    // Starting from zero leaves the value clear, so a caller sets only the member that fits the
    // type.
    pmd_parameter p{};
    set_w(p.name, name);
    p.owner_id = owner;
    p.owner_type = owner_type;
    p.type = type;
    return p;
}

/* The record the fixture describes. */
void fill(pmd_metadata &r)
{
    // The strings are heap copies because pmd_free_metadata releases them with the record.
    r.object_name = {vyr_strdup("box.prt"), nullptr};
    r.origin = {1, vyr_wstrdup(u"/data/my box.prt")};
    pdm_rev_info_fill(&r.rev_info, u"A", u"3", u"main", u"W\u00eeP", 1);
    pmd_dependency dep{};
    dep.object_name = {vyr_strdup("bolt.prt"), vyr_strdup("b1.prt")};
    dep.dep_type = 4;
    dep.component_count = 2;
    // The array takes a copy of the element, so the local can go out of scope. Its strings then
    // belong to the array's copy and must not be freed here.
    xar_alloc_or_append(&r.deps, 1, sizeof dep, 2, &dep);
    // The count is a separate field and is not updated by the append, so it has to be kept in step
    // by hand.
    r.dep_count = 1;
    // The type number selects the member of the value: 50 goes with d_val, 51 with s_val, 52 with
    // i_val and 53 with b_val.
    pmd_parameter p = param(u"MASS", 1, 2, 50);
    p.value.d_val = 2.5;
    xar_alloc_or_append(&r.params, 1, sizeof p, 2, &p);
    p = param(u"NOTE", 0, 0, PMD_VALUE_NONE);
    // The array holds its own copy, so p can be filled again for the next parameter.
    xar_append(&r.params, 1, &p);
    p = param(u"TEXT", 0, 0, 51);
    set_w(p.value.s_val, u"two words");
    xar_append(&r.params, 1, &p);
    r.param_count = 3;
    // An instance is a whole metadata record nested in the first one, with its own names,
    // parameters and count. Once appended, its parameter array belongs to the outer record.
    pmd_metadata inst{};
    inst.object_name = {vyr_strdup("box.prt"), vyr_strdup("v1.prt")};
    pmd_parameter len = param(u"LEN", -1, 0, 52);
    len.value.i_val = 7;
    xar_alloc_or_append(&inst.params, 1, sizeof len, 2, &len);
    inst.param_count = 1;
    xar_alloc_or_append(&r.instances, 1, sizeof inst, 2, &inst);
    r.instance_count = 1;
}

class PmdText : public mdtest::Reports {
protected:
    VyrTestDir dir;
    std::string fixture() const { return slurp(std::string(VYR_FIXTURE_DIR) + "/modeldata/pmd_metadata.txt"); }
};

TEST_F(PmdText, WrittenFileMatchesTheFixture)
{
    pmd_metadata r{};
    fill(r);
    // Each write makes a new version of the file.
    const std::string path = dir / "meta.txt";
    ASSERT_EQ(pmd_write_metadata_file(&r, wide(path).c_str()), 1);
    EXPECT_EQ(slurp(path + ".1"), as_text_file(fixture()));
    // The second write must give the same bytes, which shows that writing does not alter the
    // record. It lands in ".2" and leaves ".1" in place.
    ASSERT_EQ(pmd_write_metadata_file(&r, wide(path).c_str()), 1);
    EXPECT_EQ(slurp(path + ".2"), as_text_file(fixture()));
    pmd_free_metadata(&r);
    EXPECT_EQ(take(), "");
}

TEST_F(PmdText, FixtureReadsBackIntoEveryField)
{
    const std::string path = dir / "meta.txt";
    // The file is placed under the plain name, without a version suffix, and the reader has to
    // find it there.
    spit(path, as_text_file(fixture()));
    pmd_metadata r{};
    ASSERT_EQ(pmd_read_metadata_file(&r, wide(path).c_str()), 1);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(str(r.object_name.name), "box.prt");
    // A name that was never set reads back as null, not as an empty text; the old name and the
    // dependency's reason follow the same rule.
    EXPECT_EQ(r.object_name.inst_name, nullptr);
    EXPECT_EQ(r.old_name.name, nullptr);
    EXPECT_EQ(r.origin.type, 1);
    EXPECT_EQ(w(r.origin.path), u"/data/my box.prt");
    // This text has a character outside ASCII, so it also proves the encoding of the file on the
    // way in.
    EXPECT_EQ(w(r.rev_info.release_level), u"W\u00eeP");
    EXPECT_EQ(r.rev_info.changed, 1);
    ASSERT_EQ(r.dep_count, 1);
    EXPECT_EQ(str(r.deps[0].object_name.inst_name), "b1.prt");
    EXPECT_EQ(r.deps[0].dep_type, 4);
    EXPECT_EQ(r.deps[0].component_count, 2);
    EXPECT_EQ(r.deps[0].reason, nullptr);
    ASSERT_EQ(r.param_count, 3);
    EXPECT_EQ(r.params[0].value.d_val, 2.5);
    EXPECT_EQ(r.params[0].owner_type, 2);
    EXPECT_EQ(r.params[1].type, PMD_VALUE_NONE);
    EXPECT_EQ(w(r.params[2].value.s_val), u"two words");
    ASSERT_EQ(r.instance_count, 1);
    EXPECT_EQ(str(r.instances[0].object_name.inst_name), "v1.prt");
    ASSERT_EQ(r.instances[0].param_count, 1);
    EXPECT_EQ(r.instances[0].params[0].value.i_val, 7);

    // Written again, the same bytes.
    const std::string again = dir / "again.txt";
    ASSERT_EQ(pmd_write_metadata_file(&r, wide(again).c_str()), 1);
    // The record just read is the source here, so a field lost in reading would show up as a
    // difference from the fixture.
    EXPECT_EQ(text_of(slurp(again + ".1")), fixture());
    pmd_free_metadata(&r);
    EXPECT_EQ(r.deps, nullptr);
}

TEST_F(PmdText, FeaturesRoundTripAndOwnTheirArrays)
{
    pmd_metadata r{};
    pmd_feature f{};
    f.type = 12; /* not the owning type: a record read from a file owns it anyway */
    f.model = {vyr_strdup("gear.prt"), nullptr};
    pmd_parameter b = param(u"FLAG", 3, 4, 53);
    b.value.b_val = 1;
    xar_alloc_or_append(&f.params, 1, sizeof b, 2, &b);
    f.param_count = 1;
    // The count is set with no constraints behind it. The writer prints the number as given, while
    // the reader comes back with 0 because it finds no entries.
    f.constraint_count = 5;
    xar_alloc_or_append(&r.features, 1, sizeof f, 2, &f);
    r.feature_count = 1;
    const std::string path = dir / "feat.txt";
    ASSERT_EQ(pmd_write_metadata_file(&r, wide(path).c_str()), 1);
    pmd_metadata back{};
    ASSERT_EQ(pmd_read_metadata_file(&back, wide(path).c_str()), 1);
    ASSERT_EQ(back.feature_count, 1);
    EXPECT_EQ(back.features[0].type, 12);
    EXPECT_EQ(str(back.features[0].model.name), "gear.prt");
    ASSERT_EQ(back.features[0].param_count, 1);
    EXPECT_EQ(back.features[0].params[0].value.b_val, 1);
    EXPECT_EQ(back.features[0].constraint_count, 0);
    const std::string written = text_of(slurp(path + ".1"));
    EXPECT_NE(written.find("  Feature #0\n    Type                       : 12\n"), std::string::npos);
    EXPECT_NE(written.find("    Constraint Number          : 5\n"), std::string::npos);
    pmd_free_metadata(&back);
    // The type set above does not own its arrays, so the parts of this hand-built record are freed
    // one by one, the inner ones before the array that holds them. The record read from the file
    // goes through pmd_free_metadata.
    xar_free(&r.features[0].params);
    rlsmem(const_cast<char *>(r.features[0].model.name));
    xar_free(&r.features);
    EXPECT_EQ(take(), "");
}

TEST_F(PmdText, DamagedFilesAreReadWithoutOverrun)
{
    const std::string text = as_text_file(fixture());
    struct {
        const char *what;
        std::string bytes;
        int reports_at_least;
    } cases[] = {
        {"cut inside the dependencies", text.substr(0, text.find("    Dep. Type")), 5},
        {"a count far above the records",
         [&] {
             std::string t = text;
             // The count is raised from 1 to 999999999 while one entry is present, so a reader
             // that trusted it would allocate or loop far too much.
             const std::string from = "Dependency Number              : 1";
             t.replace(t.find(from), from.size(), "Dependency Number              : 999999999");
             return t;
         }(),
         1},
        {"an over-long revision text",
         [&] {
             std::string t = text;
             const std::string from = "Revision String              : A";
             // The revision becomes 101 characters, the A and a hundred more, to overrun a fixed
             // field if it were copied unchecked.
             t.replace(t.find(from), from.size(), from + std::string(100, 'R'));
             return t;
         }(),
         1},
        {"an over-long line", std::string(5000, 'x') + "\n" + text, 1},
        {"an empty file", "", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "bad.txt";
        spit(path, c.bytes);
        pmd_metadata r{};
        // Damage is reported but does not fail the call: even the empty file answers 1.
        ASSERT_EQ(pmd_read_metadata_file(&r, wide(path).c_str()), 1);
        const std::string reports = take();
        int n = 0;
        // Counts how often the message occurs by searching on from one past the last hit. The rows
        // give lower limits, so extra reports do not break the case.
        for (size_t at = reports.find("Error reading metadata file."); at != std::string::npos;
             at = reports.find("Error reading metadata file.", at + 1))
            n++;
        EXPECT_GE(n, c.reports_at_least);
        EXPECT_LT(r.dep_count, 10); /* bounded by the lines present */
        pmd_free_metadata(&r);
    }
    pmd_metadata r{};
    // No file of this name was written, so this is the missing file, and it is the one that
    // answers 0. The record is still all zero afterwards and serves for the next read.
    ASSERT_EQ(pmd_read_metadata_file(&r, wide(dir / "empty.txt").c_str()), 0);
    spit(dir / "short.txt", "Object Name\n");
    ASSERT_EQ(pmd_read_metadata_file(&r, wide(dir / "short.txt").c_str()), 1);
    EXPECT_EQ(r.dep_count, 0);
    pmd_free_metadata(&r);
    take();
}

TEST_F(PmdText, DumpOfAPObjectAppendsNumberedBlocks)
{
    pobjtest::Obj p;
    p->changed_flags = 2;
    p->revnum_std = 6;
    VYR_REVVER stamp{};
    stamp.number = 3;
    stamp.version = 1;
    add_p_object_dependency(p.p, u"BOLT.PRT", 2, 5, 4, &stamp, u"why");
    // Set directly on the stored dependency, since the dump's "revnum: 5" line is expected to show
    // this field.
    p->depend[0]->revnum = 5;
    pobjtest::add_param(p.p, u"MASS", POBJ_VALUE_DOUBLE, 2.5);
    // The block number runs on across dumps in the process, so without the reset "#1" would depend
    // on which cases ran earlier.
    pmeta_dump_counter_reset();
    const std::string path = dir / "dump.txt";
    EXPECT_EQ(pmeta_dump_p_obj(path.c_str(), p.p), 0);
    EXPECT_EQ(pmeta_dump_p_obj(path.c_str(), p.p), 0);
    EXPECT_EQ(pmeta_dump_counter(), 2);
    // Read under the plain path: the dump appends to one file, unlike the metadata writer, which
    // makes a new version each time.
    const std::string out = text_of(slurp(path));
    const std::string depend =
        "[Depend 0]:\n model_name: BOLT.PRT\n model_type: 2\n revnum: 5\n count: 0\n dep_type: 4\n"
        " Vers_stamp: \n  Major_ver:\n   vers: 3\n   alias_name: \n  Minor_ver: 1\n reason: why\n"
        " 0 comp_ids:\n\n";
    const std::string head = "             |------ <P_Object #1> ------|\n\n"
                             "[declaration]: obsolete\n\n[scope]: obsolete \n\n" +
                             depend + "[name]: null\n\n[inst_hidden]: 0\n\n[0 instances]: (listed below)\n\n";
    // The start of the file is compared exactly, which fixes the order of the first sections. The
    // later ones are only searched for, so text between them may change.
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("Symb_info 1:\nclass: 1\naccess: 1\nchanged: 0\ncopy of generic: 0\nname: MASS\n"
                       "symbol_value (double): 2.50000000 \nid: -1\ntype: -1\n"),
              std::string::npos);
    EXPECT_NE(out.find("[revnum_info]: \n revnum_std: 6 \n changed_flag: 2(Changed in Session)\n\n"),
              std::string::npos);
    EXPECT_NE(out.find("[usr_rev]:\nnull\n\n\n\n"), std::string::npos);
    EXPECT_NE(out.find("|------ <P_Object #2> ------|"), std::string::npos);
    // A file that cannot be opened gives 100 and a missing object 99. Neither uses up a block
    // number, so the counter still stands at 2.
    EXPECT_EQ(pmeta_dump_p_obj((dir / "no/such/dir/d.txt").c_str(), p.p), 100);
    EXPECT_EQ(pmeta_dump_p_obj(path.c_str(), nullptr), 99);
    EXPECT_EQ(pmeta_dump_counter(), 2);
    take();
}

// Uses the session fixture because the dump finds its model through the name list, so the model
// has to be registered there.
class PmdDump : public mdtest::Session {};

TEST_F(PmdDump, DependencyDatabaseToStandardOutput)
{
    mdtest::Model m{};
    pmeta_model *record = pmeta_model_alloc(0);
    add(u"dumpdb.prt", 2, &m, record);
    // An id that was never registered. The dump answers 100 before it needs either callback, so
    // both may be null.
    mdtest::Model absent{0x7FFFF, 2};
    EXPECT_EQ(pmeta_dump_model_db(&absent, nullptr, nullptr), 100);

    P_object *p = pmeta_get_p_obj(record);
    if (!p->dep_db)
        p->dep_db = pmeta_alloc_dep_data(nullptr);
    // Filled before the capture starts, so that only the dump's own output is compared.
    pobjtest::fill_dep_db(p->dep_db);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pmeta_dump_model_db(
                  &m, [](void *) -> const wchar16 * { return u"RT"; },
                  [](void *, const void *pair, int, void **source, int **dep_id) -> int {
                      // Static because the dump reads the id through the pointer after the
                      // callback has returned.
                      static int id = 42;
                      *source = const_cast<void *>(pair);
                      *dep_id = &id;
                      // Only the pair with object id 11 is claimed. That record prints "src model
                      // RT" and dependency id 42, and the other one falls back to "src model
                      // NULL".
                      return static_cast<const pmeta_obj_pair *>(pair)->obj_id == 11;
                  }),
              0);
    // The element counts include the holes: two models are ID 0, printed as NULL, and ID 1, and
    // three records are one hole and two entries.
    const std::string out = testing::internal::GetCapturedStdout();
    // The filled database lost model 0 and record 0 (holes) and its last
    // model and record (trimmed).
    const std::string expected = ">>>>>>>>>>>>>>>>> model_db<<<<<<<<<<<<<<<<<<<\n"
                                 "model_db N ELEM 2\n"
                                 "---model_db--ID 0 NULL-------------\n"
                                 "--model_db--ID 1 ->\nmodel_t_type 2 :\nmodel_name I1 :\ngeneric_name GEN :\n"
                                 "run_time_ptr NULL:\n------------------------------------\n"
                                 "&&&&&&&&&&&&&&&&&& dep_db &&&&&&&&&&&&&&&&&&&\n"
                                 "dep_db N ELEM 3\n"
                                 "--dep_db-ID 0 NULL-------------\n"
                                 "-dep_db----ID 1 ->\nto_model_id 1 :\nVyr_Dep_Type 524288 :\n"
                                 "src model RT:\nits DEP_ID 42:\n------------------------------------\n"
                                 "-dep_db----ID 2 ->\nto_model_id -3 :\nVyr_Dep_Type 2 :\nsrc model NULL:\n";
    EXPECT_EQ(text_of(out), expected); /* the stream's first write may bring a byte-order mark */
    take();
    // The list entry must drop its pointer to the record before the record is released.
    put_name_list_userdata_quiet(get_list_name_by_type(2), m.id, nullptr);
    pmeta_model_release(&record);
}

} // namespace
