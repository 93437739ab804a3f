/*
** The model information record: object names and their long names, deep
** copies, and the export and import between a model record and the
** record, with renamed dependencies and hidden instances.
*/
#include "modeldata/pmetainfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjparam.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pobject_testutil.h"

namespace {

using pobjtest::add_instance;
using pobjtest::add_param;
using pobjtest::add_usr_rev;
using pobjtest::text;

// Turns a null pointer into "<null>", since building a std::string from null is undefined. A
// missing text then fails with a readable value, and two missing texts compare equal.
std::string str(const char *s) { return s ? s : "<null>"; }

// Owns one exported info. The destructor also runs after an ASSERT has left the test early, when p
// may still be null. Copying is deleted because two holders would free the same info twice.
struct Info {
    pmeta_model_info *p = nullptr;
    Info() = default;
    explicit Info(pmeta_model_info *taken) : p(taken) {}
    ~Info() { pmeta_model_info_free(&p); }
    Info(const Info &) = delete;
    Info &operator=(const Info &) = delete;
    pmeta_model_info *operator->() const { return p; }
};

// Allocating with 0 makes the P_object at once, so p() needs no null check. Pass it by reference,
// as fill does: a copy would release the same record a second time.
struct Record {
    pmeta_model *m = pmeta_model_alloc(0);
    ~Record() { pmeta_model_release(&m); }
    P_object *p() const { return m->p_obj; }
};

class PmetaInfo : public mdtest::Reports {};

TEST_F(PmetaInfo, ObjectNamesGiveUpperCaseLongNames)
{
    // The long name is upper case and loses its extension, which gives the type instead: 2 for
    // .prt, 1 for .asm. An instance goes in front with the generic in brackets, so box.prt with
    // a1.prt gives A1<BOX>. A name without an extension fails.
    struct {
        const char *name, *inst;
        const char16_t *long_name;
        int type, ok;
    } cases[] = {
        {"box.prt", nullptr, u"BOX", 2, 1},
        {"box.prt", "a1.prt", u"A1<BOX>", 2, 1},
        {"Top.asm", nullptr, u"TOP", 1, 1},
        {"box", nullptr, u"", -2, 0},
    };
    for (const auto &c : cases) {
        vyrobj obj{c.name, c.inst};
        // The filling shows that a failing call empties the buffer rather than leaving it as it
        // was.
        char16_t out[260] = u"junk";
        int type = 0;
        EXPECT_EQ(pom_vyrobj_to_wlongname(&obj, out, &type), c.ok) << c.name;
        EXPECT_EQ(std::u16string(out), c.long_name) << c.name;
        if (c.ok) {
            EXPECT_EQ(type, c.type) << c.name;
        }
    }
    // The whole collected text is compared, so the three good names must not add a report.
    EXPECT_EQ(take(), crash("pom_vyrobj_to_wlongname", "wrong QVL object name box."));
}

TEST_F(PmetaInfo, ModelNamesBecomeObjectNames)
{
    vyrobj obj{};
    // The conversion runs backwards here: the part before the bracket becomes the instance, the
    // part inside it the object, and both get the extension of the type, so type 2 gives BOX.PRT
    // and A1.PRT.
    ASSERT_EQ(pom_model_name_to_vyrobj(u"A1<BOX>", 2, &obj), 1);
    EXPECT_EQ(str(obj.name), "BOX.PRT");
    EXPECT_EQ(str(obj.inst_name), "A1.PRT");
    // The names are allocated for the caller, so obj has to be freed before it is filled again.
    vyrobj_free(&obj);
    ASSERT_EQ(pom_model_name_to_vyrobj(u"TOP", 1, &obj), 1);
    EXPECT_EQ(str(obj.name), "TOP.ASM");
    EXPECT_EQ(obj.inst_name, nullptr);
    vyrobj_free(&obj);

    // From a path the directory is dropped and the case of the name is kept; just the extension
    // comes out in upper case.
    EXPECT_EQ(pmeta_name_to_vyrobj(u"/models/a1<box>.prt", &obj), 1);
    EXPECT_EQ(str(obj.name), "box.PRT");
    EXPECT_EQ(str(obj.inst_name), "a1.PRT");
    vyrobj_free(&obj);
    char16_t name[260];
    int type = 0;
    EXPECT_EQ(pmeta_name_to_type(u"top.asm", name, &type), 1);
    EXPECT_EQ(std::u16string(name), u"top");
    EXPECT_EQ(pmeta_name_to_vyrobj(u"noext", &obj), 0);

    EXPECT_EQ(pom_model_name_to_vyrobj(u"", 2, &obj), 0);
    EXPECT_EQ(take(), mdtest::Reports::info("pom_model_name_to_vyrobj", "Bad name "));
}

TEST_F(PmetaInfo, CompareOrdersNullBeforeSetAndNameFirst)
{
    // These names are string literals and must not reach vyrobj_free; only the copy made further
    // down is freed.
    vyrobj gen{"box.prt", nullptr}, inst{"box.prt", "a.prt"}, other{"abc.prt", "z.prt"}, none{};
    EXPECT_LT(vyrobj_compare(&gen, &inst), 0);
    EXPECT_GT(vyrobj_compare(&inst, &gen), 0);
    // The object name decides before the instance: box.prt sorts after abc.prt although a.prt
    // sorts before z.prt.
    EXPECT_GT(vyrobj_compare(&inst, &other), 0);
    EXPECT_LT(vyrobj_compare(&none, &gen), 0);
    EXPECT_EQ(vyrobj_compare(&none, &none), 0);
    EXPECT_EQ(vyrobj_compare(&gen, &gen), 0);
    // A null argument returns 0, the same as equality, so only the report tells the two apart.
    EXPECT_EQ(vyrobj_compare(nullptr, &gen), 0);
    EXPECT_EQ(take(), crash("vyrobj_compare", "bad args"));

    vyrobj copy{};
    EXPECT_EQ(vyrobj_copy(&inst, &copy), 1);
    EXPECT_EQ(vyrobj_compare(&copy, &inst), 0);
    EXPECT_NE(copy.name, inst.name);
    vyrobj_free(&copy);
    EXPECT_EQ(vyrobj_copy(nullptr, &copy), 0);
}

/* A record with a located scope, two dependencies (one renamed), a
** parameter, a user revision and a visible and a hidden instance. */
void fill(Record &r)
{
    // The negative major part is what later puts the plus sign into the revision text "3.2+".
    const pmeta_vers_pair pair{-3, 2};
    pmeta_set_stamp(&pair, u"VAULT:PROJ", r.m);
    P_object *p = r.p();
    p->revnum_std = 7;
    p->changed_flags = 2;
    VYR_REVVER stamp{};
    stamp.number = 4;
    stamp.version = 1;
    add_p_object_dependency(p, u"BOLT.PRT", 2, 5, 4, &stamp, nullptr);
    // The part before the exclamation mark is the former name and the part after it the present
    // one, so the export names this dependency NUT.PRT.
    add_p_object_dependency(p, u"OLDNUT!NUT", 2, 6, 8, &stamp, nullptr);
    p->depend[0]->revnum = 5;
    add_param(p, u"MASS", POBJ_VALUE_DOUBLE, 2.5);
    add_usr_rev(p, 1, 99, u"ANN");
    add_instance(p, u"V1");
    P_object *hidden = add_instance(p, u"H1");
    pobj_set_inst_hidden(hidden, 1);
}

TEST_F(PmetaInfo, ExportTakesStampDepsAndVisibleInstances)
{
    Record r;
    fill(r);
    Info info(pmeta_model_info_from_model(r.m));
    ASSERT_NE(info.p, nullptr);
    EXPECT_EQ(info->major_vers, -3);
    EXPECT_EQ(info->minor_vers, 2);
    // The text is built from the stamp -3, 2: the major part without its sign, a dot, the minor
    // part, and a plus because the major part is negative.
    EXPECT_EQ(str(info->rev_string), "3.2+");
    EXPECT_EQ(info->rel_level, nullptr);
    // The scope VAULT:PROJ is split at the colon into its location and its name.
    EXPECT_EQ(str(info->scope_location_part), "VAULT");
    EXPECT_EQ(str(info->scope_name_part), "PROJ");
    EXPECT_EQ(info->revnum_std, 7);
    EXPECT_EQ(info->changed_flags, 2);
    ASSERT_EQ(xar_count(&info->deps), 2);
    EXPECT_EQ(str(info->deps[0]->obj.name), "BOLT.PRT");
    EXPECT_EQ(info->deps[0]->dep_type, 4);
    EXPECT_EQ(info->deps[0]->revnum, 5);
    EXPECT_EQ(info->deps[0]->major_vers, 4);
    EXPECT_EQ(str(info->deps[1]->obj.name), "NUT.PRT");
    ASSERT_EQ(xar_count(&info->params), 1);
    EXPECT_EQ(text(info->params[0]->name), u"MASS");
    ASSERT_EQ(xar_count(&info->usr_rev), 1);
    EXPECT_EQ(text(info->usr_rev[0]->name), u"ANN");
    // The record holds V1 and H1, but a hidden instance is left out of the export.
    ASSERT_EQ(xar_count(&info->instances), 1);
    EXPECT_EQ(str(info->instances[0]->name), "V1");

    std::vector<std::u16string> sys;
    for (int i = 0; i < xar_count(&info->sysparams); i++) {
        sys.push_back(info->sysparams[i]->name);
        EXPECT_EQ(info->sysparams[i]->value.type, POBJ_VALUE_STRING);
        EXPECT_EQ(info->sysparams[i]->class_, 3);
        EXPECT_EQ(info->sysparams[i]->changed, 1);
    }
    // System parameters are kept in a list apart from MASS, and the comparison fixes their order
    // as well as their names.
    EXPECT_EQ(sys, (std::vector<std::u16string>{u"VYRI_REVISION", u"VYRI_VERSION", u"VYRI_BRANCH", u"VYRI_RELEASE",
                                                u"QVL_COMMON_NAME"}));
    pobj_param *found = nullptr;
    // The search ignores case. With -1 it finds MASS, with 3 it does not and sets the result to
    // null. With 99 it also reaches the system parameters, although those carry class 3.
    EXPECT_EQ(pmeta_model_info_find_param(info.p, u"mass", -1, &found), 1);
    EXPECT_EQ(found, info->params[0]);
    EXPECT_EQ(pmeta_model_info_find_param(info.p, u"mass", 3, &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(pmeta_model_info_find_param(info.p, u"vyri_branch", 99, &found), 1);
}

TEST_F(PmetaInfo, RevisionTextFromStamp)
{
    struct {
        int major, minor;
        // A major part of 9999 with either sign gives question marks, and 0 gives no text at all.
        // Otherwise the sign decides on the plus: 5 and 3 give "5.3", -1 and 0 give "1.0+".
        const char *text;
    } cases[] = {{9999, 1, "???"}, {-9999, 1, "???"}, {5, 3, "5.3"}, {-1, 0, "1.0+"}, {0, 4, nullptr}};
    for (const auto &c : cases) {
        Record r;
        const pmeta_vers_pair pair{c.major, c.minor};
        pmeta_set_stamp(&pair, u"", r.m);
        Info info(pmeta_model_info_from_model(r.m));
        EXPECT_EQ(str(info->rev_string), str(c.text)) << c.major;
    }
    Record r;
    pmeta_set_rev_strings(u"B.2", u"RELEASED", r.m);
    Info info(pmeta_model_info_from_model(r.m));
    EXPECT_EQ(str(info->rev_string), "B.2");
    EXPECT_EQ(str(info->rel_level), "RELEASED");
}

TEST_F(PmetaInfo, DuplicateIsDeepAndOutlivesTheSource)
{
    Record r;
    fill(r);
    pmeta_model_info *source = pmeta_model_info_from_model(r.m);
    ASSERT_NE(source, nullptr);
    auto *inst_dep = static_cast<pmeta_info_dep *>(getmem(sizeof(pmeta_info_dep)));
    inst_dep->obj = {vyr_strdup("pin.prt"), nullptr};
    inst_dep->old_obj = {vyr_strdup("peg.prt"), nullptr};
    // The array stores the pointer, so the dependency now belongs to the instance and is freed
    // along with the source.
    xar_alloc_or_append(&source->instances[0]->deps, 1, sizeof(void *), 2, &inst_dep);
    Info copy(pmeta_model_info_dup(source));
    // The source goes before the checks, so that a pointer still shared with the copy would show
    // up as a read of freed memory.
    pmeta_model_info_free(&source);
    EXPECT_EQ(source, nullptr);
    ASSERT_NE(copy.p, nullptr);
    EXPECT_EQ(str(copy->rev_string), "3.2+");
    EXPECT_EQ(str(copy->scope_name_part), "PROJ");
    ASSERT_EQ(xar_count(&copy->deps), 2);
    EXPECT_EQ(str(copy->deps[1]->obj.name), "NUT.PRT");
    ASSERT_EQ(xar_count(&copy->instances), 1);
    ASSERT_EQ(xar_count(&copy->instances[0]->deps), 1);
    EXPECT_EQ(str(copy->instances[0]->deps[0]->old_obj.name), "peg.prt");
    EXPECT_EQ(xar_count(&copy->sysparams), 5);
    EXPECT_EQ(pmeta_model_info_copy(nullptr, copy.p), 0);
    // Clearing empties the info but leaves the structure itself, which the Info destructor frees
    // later.
    pmeta_model_info_clear(copy.p);
    EXPECT_EQ(copy->deps, nullptr);
    EXPECT_EQ(copy->obj.name, nullptr);
}

TEST_F(PmetaInfo, ImportWritesStampDepsRenamesAndInstances)
{
    Record from;
    fill(from);
    Info info(pmeta_model_info_from_model(from.m));
    // The names must be heap copies, because the info frees them. The import stores this one as
    // the old name GEAR.
    info->obj = {vyr_strdup("gear.prt"), nullptr};
    pmeta_info_dep *renamed = info->deps[1];
    // Giving the dependency an old name makes the import join both again: oldnut.prt and NUT.PRT
    // become OLDNUT!NUT in the record.
    renamed->old_obj = {vyr_strdup("oldnut.prt"), nullptr};
    rlsmem(info->rel_level);
    info->rel_level = vyr_strdup("WIP");

    Record to;
    ASSERT_EQ(pmeta_set_model_info(info.p, to.m), 1);
    pmeta_vers_pair pair{};
    const char16_t *scope = nullptr;
    pmeta_get_stamp(to.m, &pair, &scope);
    EXPECT_EQ(pair.major, -3);
    EXPECT_EQ(pair.minor, 2);
    EXPECT_EQ(text(scope), u"VAULT:PROJ");
    const char16_t *rev = nullptr, *rel = nullptr;
    pmeta_get_rev_strings(to.m, &rev, &rel);
    // The revision text derived from the stamp is written to the record as a text of its own, next
    // to the stamp.
    EXPECT_EQ(text(rev), u"3.2+");
    EXPECT_EQ(text(rel), u"WIP");
    P_object *p = to.p();
    EXPECT_EQ(text(p->old_name), u"GEAR");
    ASSERT_EQ(xar_count(&p->depend), 2);
    EXPECT_EQ(text(p->depend[0]->model_name), u"BOLT");
    EXPECT_EQ(p->depend[0]->model_type, 2);
    EXPECT_EQ(p->depend[0]->revnum, 5);
    // The stamp number comes back from the major_vers of the exported dependency, which was 4.
    EXPECT_EQ(p->depend[0]->stamp.number, 4);
    EXPECT_EQ(text(p->depend[1]->model_name), u"OLDNUT!NUT");
    EXPECT_EQ(p->depend[1]->dep_type, 8);
    ASSERT_EQ(xar_count(&p->user_symbols), 1);
    EXPECT_EQ(text(p->user_symbols[0]->name), u"MASS");
    ASSERT_EQ(xar_count(&p->usr_rev), 1);
    ASSERT_EQ(xar_count(&p->a_inst_obj), 1);
    EXPECT_EQ(text(p->a_inst_obj[0]->name), u"V1");

    // Export of the imported record gives the same exchange data back.
    Info again(pmeta_model_info_from_model(to.m));
    ASSERT_EQ(xar_count(&again->deps), 2);
    EXPECT_EQ(str(again->deps[1]->obj.name), "NUT.PRT");
    EXPECT_EQ(str(again->rev_string), "3.2+");
    EXPECT_EQ(str(again->rel_level), "WIP");
}

TEST_F(PmetaInfo, ImportWithoutParamsAndKeepingHidden)
{
    Record from;
    fill(from);
    Info info(pmeta_model_info_from_model(from.m));

    Record to;
    fill(to);
    P_object *p = to.p();
    // The target now has V1, hidden H1 and GONE. The import should drop GONE, which the info does
    // not list, and keep H1 because it is hidden.
    add_instance(p, u"GONE");
    add_param(p, u"KEEP", POBJ_VALUE_INT, 0, 3);
    ASSERT_EQ(pmeta_set_model_info_keep_hidden(info.p, to.m), 1);
    std::vector<std::u16string> names;
    for (int i = 0; i < xar_count(&p->a_inst_obj); i++)
        names.push_back(text(p->a_inst_obj[i]->name) + (p->a_inst_obj[i]->inst_hidden ? u"*" : u""));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H1*", u"V1"}));
    // KEEP is not in the info either, yet it survives: this import does not remove parameters that
    // the info lacks.
    EXPECT_EQ(pobjtest::param_names(p), (std::vector<std::u16string>{u"MASS", u"KEEP"}));

    // Unlike the call before it, this variant does not spare hidden instances, so H1 disappears
    // and V1 alone is left.
    ASSERT_EQ(pmeta_set_model_info_no_params(info.p, to.m), 1);
    ASSERT_EQ(xar_count(&p->a_inst_obj), 1);
    EXPECT_EQ(text(p->a_inst_obj[0]->name), u"V1");

    info->revnum_std = 41;
    info->changed_flags = 3;
    EXPECT_EQ(pmeta_set_model_info_ver(info.p, to.m), 1);
    EXPECT_EQ(p->revnum_std, 41);
    EXPECT_EQ(p->changed_flags, 3);
    EXPECT_EQ(pmeta_model_info_to_model(nullptr, 1, 0, to.m), 0);
}

TEST_F(PmetaInfo, OverLongRevisionTextIsDropped)
{
    Record from;
    Info info(pmeta_model_info_from_model(from.m));
    // 31 characters are the most that fit. The text of 32 is dropped whole, not cut, while the one
    // of 31 arrives complete.
    info->rev_string = vyr_strdup(std::string(32, 'R').c_str());
    info->rel_level = vyr_strdup(std::string(31, 'L').c_str());
    Record to;
    ASSERT_EQ(pmeta_set_model_info(info.p, to.m), 1);
    const char16_t *rev = nullptr, *rel = nullptr;
    pmeta_get_rev_strings(to.m, &rev, &rel);
    EXPECT_EQ(text(rev), u"");
    EXPECT_EQ(text(rel), std::u16string(31, u'L'));
}

TEST_F(PmetaInfo, FileModelInfoOfMissingFileIsNull)
{
    EXPECT_EQ(pmeta_file_model_info(u"/nonexistent/dir/none.prt"), nullptr);
    EXPECT_EQ(pmeta_file_model_info(nullptr), nullptr);
    EXPECT_EQ(model_to_vyr_mdl(u"none.prt", nullptr, nullptr), 0);
    // Reports of the failed reads are collected here without being compared.
    take();
}

} // namespace
