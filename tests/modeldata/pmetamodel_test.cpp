/*
** The model record: handle forms, life cycle, copies and views, the
** identity and lock fields, the PDM-object slot, features, the operations
** forwarded to its P_object, the visits and dependencies in memory.
*/
#include "modeldata/pmetamodel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfafileutil.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmdrecord.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "tests/modeldata/pmeta_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

namespace {

using pobjtest::add_instance;
using pobjtest::text;

using mdtest::Model;
using mdtest::reported;

/* Releases a record at the end of the scope (unless it was released). */
struct Rec {
    // The release takes the address of m and sets it to null, and it accepts a null m. A test may
    // therefore release the record early and still leave the scope normally.
    pmeta_model *m;
    explicit Rec(pmeta_model *taken) : m(taken) {}
    ~Rec() { pmeta_model_release(&m); }
    Rec(const Rec &) = delete;
    Rec &operator=(const Rec &) = delete;
    pmeta_model *operator->() const { return m; }
};

using PmetaModel = mdtest::Session;

/* A feature array of one owning feature with two parameters. */
void *make_features()
{
    // The caller owns the result until it hands it to pmeta_set_features. The element is zeroed
    // first so that the fields not set below are null when the feature is freed, and param_count
    // has to match the length of the params array.
    auto *features = static_cast<pmd_feature *>(xar_alloc(1, sizeof(pmd_feature), 1));
    memset(features, 0, sizeof(pmd_feature));
    features[0].type = PMD_FEATURE_OWNING;
    features[0].param_count = 2;
    features[0].params = static_cast<pmd_parameter *>(xar_alloc(2, sizeof(pmd_parameter), 2));
    features[0].constraints = xar_alloc(3, sizeof(int32_t), 3);
    return features;
}

TEST_F(PmetaModel, HandlesAndRecords)
{
    // Each case is a function of its own, so a failing ASSERT leaves that case only and the
    // following ones still run. SCOPED_TRACE names the case in the failure message.
    struct Case {
        const char *what;
        std::function<void()> run;
    } cases[] = {
        {"forms of handles",
         [&] {
             // Allocating with 1 gives a record without a P_object; with 0 the P_object is there
             // from the start.
             Rec r(pmeta_model_alloc(1));
             Model with{}, without{};
             add(u"/tmp/pmrwith.prt", 2, &with, r.m);
             add(u"/tmp/pmrwithout.prt", 2, &without, nullptr);
             // A reference holds just a kind, a type and an id. Resolving it looks up the session
             // model and returns the record attached to it, whereas a record passed as the handle
             // is returned unchanged.
             pmeta_model_ref *ref = pmeta_model_ref_new(2, with.id);
             EXPECT_EQ(ref->kind, 1);
             EXPECT_EQ(pmeta_model_resolve(ref), r.m);
             EXPECT_EQ(pmeta_model_resolve(r.m), r.m);
             pmeta_model_release(&ref);
             EXPECT_EQ(ref, nullptr);

             // The model exists in the session but has no record, so both lookups give null
             // instead of making one.
             pmeta_model_ref *none = pmeta_model_ref_new(2, without.id);
             EXPECT_EQ(pmeta_model_resolve(none), nullptr);
             EXPECT_EQ(pmeta_get_p_obj(none), nullptr);
             pmeta_model_release(&none);

             // The first number is the kind of the handle. With 7 it is rejected although the type
             // and id after it are valid.
             const int32_t other[3] = {7, 2, with.id};
             EXPECT_EQ(pmeta_model_resolve(other), nullptr);
             EXPECT_EQ(pmeta_model_resolve(nullptr), nullptr);
             // The session model must let go of the record before Rec releases it, or the name
             // list would be left with a pointer to freed memory.
             put_name_list_userdata_quiet(2, with.id, nullptr);
         }},
        {"the P_object is made once",
         [&] {
             Rec r(pmeta_model_alloc(1));
             EXPECT_EQ(r->p_obj, nullptr);
             EXPECT_EQ(pmeta_has_p_obj(r.m), 0);
             // The first call makes the P_object and later calls return the same one. The count
             // stays at 1, so the caller gets no reference of its own and must not release it.
             P_object *p = pmeta_get_p_obj(r.m);
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(pmeta_get_p_obj(r.m), p);
             EXPECT_EQ(p->ref_count, 1);
             Rec made(pmeta_model_alloc(0));
             EXPECT_NE(made->p_obj, nullptr);
             EXPECT_EQ(pmeta_get_p_obj(nullptr), nullptr);
         }},
        {"release with count 2",
         [&] {
             pmeta_model *m = pmeta_model_alloc(0);
             pmeta_set_features(m, 1, make_features());
             pmeta_origin origin{1, vyr_wstrdup(u"/tmp/origin.prt")};
             pmeta_set_origin(m, &origin);
             // The record made its own copy of the path, since the type is 1, and the caller frees
             // its original.
             rlsmem(origin.path);
             pmeta_model *second = pmeta_model_add_ref(m);
             EXPECT_EQ(second, m);
             EXPECT_EQ(m->ref_count, 2);
             // Each holder releases through its own pointer, which is set to null. The record and
             // its P_object stay until the count of 2 has gone down to 0.
             pmeta_model_release(&second);
             EXPECT_EQ(second, nullptr);
             EXPECT_EQ(m->ref_count, 1);
             EXPECT_NE(m->p_obj, nullptr);
             /* The last release frees the P_object, path and features:
             ** the leak checker sees any that stays. */
             pmeta_model_release(&m);
             EXPECT_EQ(m, nullptr);
             // Neither a pointer that is already null nor a null address is an error.
             pmeta_model_release(&m);
             pmeta_model_release(nullptr);
         }},
        {"a new empty record",
         [&] {
             Rec r(pmeta_model_new_empty());
             EXPECT_EQ(r->p_obj, nullptr);
             EXPECT_EQ(r->subclass, -1);
             EXPECT_EQ(r->ref_count, 1);
             EXPECT_EQ(r->scope_location[0], 0);
         }},
        {"copy with flags 1 is independent, with 0 shared",
         [&] {
             Rec source(pmeta_model_alloc(0));
             pmeta_set_sub_class(source.m, 5);
             pmeta_set_common_name(u"Bracket", source.m);
             set_p_object_name(source->p_obj, u"SRC");
             Rec deep(pmeta_model_new_empty());
             EXPECT_EQ(pmeta_model_copy(source.m, deep.m, nullptr, PMETA_COPY_DEEP), 1);
             ASSERT_NE(deep->p_obj, nullptr);
             EXPECT_NE(deep->p_obj, source->p_obj);
             EXPECT_EQ(text(deep->p_obj->name), u"SRC");
             EXPECT_EQ(deep->subclass, 5);
             EXPECT_EQ(text(deep->common_name), u"Bracket");
             // The target keeps its own count; a copy must not bring over the holders of the
             // source.
             EXPECT_EQ(deep->ref_count, 1);
             set_p_object_name(deep->p_obj, u"OTHER");
             EXPECT_EQ(text(source->p_obj->name), u"SRC");

             Rec shared(pmeta_model_new_empty());
             // Without the deep flag the target only takes a reference, so the one P_object now
             // counts 2 and a change through either record shows in both.
             EXPECT_EQ(pmeta_model_copy(source.m, shared.m, nullptr, 0), 1);
             EXPECT_EQ(shared->p_obj, source->p_obj);
             EXPECT_EQ(source->p_obj->ref_count, 2);

             /* A deep copy into a sharing record leaves the other holder alone. */
             EXPECT_EQ(pmeta_model_copy(source.m, shared.m, nullptr, PMETA_COPY_DEEP), 1);
             EXPECT_NE(shared->p_obj, source->p_obj);
             EXPECT_EQ(source->p_obj->ref_count, 1);
         }},
        {"copy by an instance renamed from A to B",
         [&] {
             Rec source(pmeta_model_alloc(0));
             // The instance is now called B and was formerly A. Copying by instance searches the
             // present names and ignores case, so "b" finds it.
             add_instance(source->p_obj, u"B", u"A");
             add_instance(source->p_obj, u"C");
             Rec by_new(pmeta_model_new_empty());
             pmeta_model_copy(source.m, by_new.m, u"b", PMETA_COPY_DEEP);
             ASSERT_NE(by_new->p_obj, nullptr);
             EXPECT_EQ(text(by_new->p_obj->name), u"B");
             // This target starts with a P_object. When the name is not found the copy still drops
             // it and leaves null, so the caller has to check for that.
             Rec by_old(pmeta_model_alloc(0));
             pmeta_model_copy(source.m, by_old.m, u"A", PMETA_COPY_DEEP);
             EXPECT_EQ(by_old->p_obj, nullptr) << "A is only the former name";
             EXPECT_EQ(pmeta_find_inst_p_obj(source->p_obj, u"c"), find_new_name_in_p_obj(source->p_obj, u"C"));
             EXPECT_EQ(pmeta_find_inst_p_obj(source->p_obj, u"D"), nullptr);
         }},
        {"a version key with a -1 part",
         [&] {
             Rec r(pmeta_model_alloc(1));
             pobj_uobj_id key{};
             struct {
                 // Reading a key returns -1 as soon as one part is -1, but still hands the key
                 // out. The test for having a key says no only when all parts are -1 or all are 0.
                 // So 5, -1, 7 reads as -1 and yet counts as present, and neither call can stand
                 // in for the other.
                 pobj_uobj_id set;
                 int result, has;
             } keys[] = {{{5, -1, 7}, -1, 1}, {{-1, -1, -1}, -1, 0}, {{0, 0, 0}, 0, 0}, {{5, 6, 7}, 0, 1}};
             for (auto &k : keys) {
                 EXPECT_EQ(pmeta_set_ver_key(&k.set, r.m), 0);
                 EXPECT_EQ(pmeta_get_ver_key(r.m, &key), k.result) << k.set.time << " " << k.set.random_num;
                 EXPECT_EQ(key.random_num, k.set.random_num);
                 EXPECT_EQ(pmeta_has_ver_key(r.m), k.has);
             }
         }},
        {"counts",
         [&] {
             // Null gives -1, which keeps "no object" apart from an object with no entries, where
             // the count is 0.
             EXPECT_EQ(p_obj_get_dep_count(nullptr), -1);
             EXPECT_EQ(p_obj_get_param_count(nullptr), -1);
             EXPECT_EQ(p_obj_get_inst_count(nullptr), -1);
             pobjtest::Obj o;
             EXPECT_EQ(p_obj_get_dep_count(o.p), 0);
             EXPECT_EQ(p_obj_get_param_count(o.p), 0);
             EXPECT_EQ(p_obj_get_inst_count(o.p), 0);
             add_instance(o.p, u"I");
             EXPECT_EQ(p_obj_get_inst_count(o.p), 1);
         }},
        {"PDM-object functions unbound",
         [&] {
             // The case depends on nothing being bound in this process, which is why the tests
             // that bind functions run in children.
             ASSERT_EQ(vyr_is_bound("pdmobject_make_new"), 0);
             Rec r(pmeta_model_alloc(1));
             EXPECT_EQ(pmeta_get_sysparams(r.m), nullptr);
             EXPECT_EQ(r->pdm_object, nullptr);
             int fake = 0;
             // The address of a local is enough, because no bound function will touch it. The copy
             // then ends up without an object, even though all flags are set.
             r->pdm_object = &fake;
             Rec copy(pmeta_model_new_empty());
             pmeta_model_copy(r.m, copy.m, nullptr, PMETA_COPY_ALL);
             EXPECT_EQ(copy->pdm_object, nullptr);
             // Filled beforehand to show that the call sets the output to null when there is no
             // object.
             void *out = &fake;
             EXPECT_EQ(pmeta_get_pdm_object(copy.m, &out), 0);
             EXPECT_EQ(out, nullptr);
             // The slot is emptied before the record is released, so that the release never meets
             // an address on the stack.
             r->pdm_object = nullptr;
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

/* ---- the engine's functions bound by a host, in a child ---- */

int g_freed = 0;
// The test that uses these counters compares totals, so they have to start at zero and count its
// calls alone.
int g_made = 0;

void fake_free(void **object)
{
    // Gets the address of the slot rather than the object, so it can set the slot to null after
    // freeing.
    g_freed++;
    rlsmem(*object);
    *object = nullptr;
}
void *fake_make()
{
    g_made++;
    return getmem(8);
}
// Ignores the source and makes a new block, so a copy raises g_made too and can be told apart by
// its address.
void *fake_copy(void *) { return fake_make(); }
// One byte into the object: an address that shows which object it came from. It is only compared,
// never read.
void *fake_sysparams(void *object) { return static_cast<char *>(object) + 1; }
int solid(void *) { return 1; }
// Any name starting with H counts as hidden; a null name is visible.
int invisible(const wchar16 *name) { return name && name[0] == u'H'; }

TEST(PmetaModelChild, PdmObjectThroughBoundFunctions)
{
    // The cast removes the type, so the compiler can't check that a fake has the signature its
    // caller expects. A changed signature has to be followed by hand in the fakes.
    vyr_bind("pdmobject_free", reinterpret_cast<vyr_func_ptr>(&fake_free));
    vyr_bind("pdmobject_make_new", reinterpret_cast<vyr_func_ptr>(&fake_make));
    vyr_bind("pdmobject_copy", reinterpret_cast<vyr_func_ptr>(&fake_copy));
    vyr_bind("pdmobject_get_sysparams", reinterpret_cast<vyr_func_ptr>(&fake_sysparams));

    pmeta_model *m = pmeta_model_alloc(1);
    // The record has no PDM object yet. Asking for the system parameters makes one, and a second
    // call uses the same one.
    void *sys = pmeta_get_sysparams(m);
    ASSERT_NE(m->pdm_object, nullptr);
    EXPECT_EQ(sys, static_cast<char *>(m->pdm_object) + 1);
    EXPECT_EQ(pmeta_get_sysparams(m), sys) << "made once";
    EXPECT_EQ(g_made, 1);

    void *held = m->pdm_object;
    // Setting the object already held must not free it first, or the record would keep a pointer
    // to freed memory.
    EXPECT_EQ(pmeta_set_pdm_object(m, held), 1);
    EXPECT_EQ(g_freed, 0) << "the same object again is kept";
    void *out = nullptr;
    EXPECT_EQ(pmeta_get_pdm_object(m, &out), 1);
    EXPECT_EQ(out, held);

    pmeta_model *copy = pmeta_model_new_empty();
    // The first copy makes the second object. Repeating it makes a third and frees the second,
    // which the target held, so g_freed becomes 1.
    pmeta_model_copy(m, copy, nullptr, PMETA_COPY_PDM);
    EXPECT_NE(copy->pdm_object, nullptr);
    EXPECT_NE(copy->pdm_object, held);
    pmeta_model_copy(m, copy, nullptr, PMETA_COPY_PDM);
    EXPECT_EQ(g_freed, 1) << "the copy's previous object";

    // The fourth object replaces the first one in m, which brings g_freed to 2. Releasing both
    // records then frees the last two, so made and freed both end at 4.
    EXPECT_EQ(pmeta_set_pdm_object(m, fake_make()), 1);
    EXPECT_EQ(g_freed, 2);
    pmeta_model_release(&m);
    pmeta_model_release(&copy);
    EXPECT_EQ(g_freed, 4);
    EXPECT_EQ(g_made, 4);
}

TEST(PmetaModelChild, HostAnswersForSolidsAndHiddenNames)
{
    vyr_bind("is_solid", reinterpret_cast<vyr_func_ptr>(&solid));
    vyr_bind("is_user_invis_name", reinterpret_cast<vyr_func_ptr>(&invisible));
    // The plain TEST has no session fixture, so the name list is set up here and the model taken
    // off it at the end. The list was given the address of a local, which must not stay behind.
    name_list_init();
    Model model{};
    model.id = add_new_object_to_namelist(u"/tmp/pmrsolid.prt", &model, 2);
    model.type = 2;
    pmeta_model *m = pmeta_model_alloc(0);
    pmeta_set_features(m, 1, make_features());
    // With 1 as the last argument the features are freed once applied, and the record no longer
    // points to them.
    EXPECT_EQ(pmeta_apply_features(m, &model, 1), 1);
    EXPECT_EQ(m->features, nullptr);

    // Neither instance carries the hidden mark. HIDDEN is left out because the bound function
    // answers for its first letter.
    add_instance(m->p_obj, u"HIDDEN");
    add_instance(m->p_obj, u"SHOWN");
    wchar16 **names = nullptr;
    EXPECT_EQ(pmeta_collect_inst_names(m, nullptr, 0, &names), 1);
    ASSERT_EQ(xar_count(&names), 1);
    EXPECT_EQ(text(names[0]), u"SHOWN");
    // The caller owns the result: first each name, then the array that holds them.
    rlsmem(names[0]);
    xar_free(&names);
    pmeta_model_release(&m);
    remove_name_list(2, model.id);
}

// Bindings made in the children do not reach this process, where the case with unbound functions
// asserts that none exists.
TEST(PmetaModelHost, BoundFunctionsInChildren) { testExpectChildrenPass("PmetaModelChild", ""); }

/* ---- fields ---- */

TEST_F(PmetaModel, IdentityLockAndOriginFields)
{
    Rec r(pmeta_model_alloc(1));
    wchar16 buf[PMETA_COMMON_NAME_SIZE];

    /* The platform tag is the machine id of model file headers. */
    wchar16 machine[92];
    ASSERT_GT(header_machine_id(machine), 1);
    // A null tag means the tag of this machine. It is cut to 63 characters, and the current-tag
    // check still accepts it in that form.
    EXPECT_EQ(pmeta_set_platform_tag(nullptr, r.m), 0);
    EXPECT_EQ(pmeta_get_platform_tag(r.m, buf), 0);
    EXPECT_EQ(text(buf), text(machine).substr(0, 63));
    EXPECT_EQ(pmeta_is_platform_tag_current(r.m), 1);
    // 70 characters are cut to 63 as well, and the call still returns 0, so a caller isn't told
    // that the text was shortened.
    const std::u16string seventy(70, u'x');
    EXPECT_EQ(pmeta_set_platform_tag(seventy.c_str(), r.m), 0);
    pmeta_get_platform_tag(r.m, buf);
    EXPECT_EQ(text(buf), seventy.substr(0, 63));
    EXPECT_EQ(pmeta_is_platform_tag_current(r.m), 0) << "another machine's record";

    /* The common name and its explicit mark. */
    struct {
        // A null name is stored as an empty one. The explicit mark is kept as given, even when
        // there is no name to go with it.
        const char16_t *name;
        int is_explicit;
        std::u16string stored;
    } names[] = {{u"Bracket", 1, u"Bracket"}, {u"Gear", 0, u"Gear"}, {nullptr, 1, u""}, {u"", 0, u""}};
    for (auto &n : names) {
        EXPECT_EQ(pmeta_set_common_name_ex(n.name, r.m, n.is_explicit), 0);
        int is_explicit = -1;
        EXPECT_EQ(pmeta_get_common_name_ex(r.m, buf, &is_explicit), 0);
        EXPECT_EQ(text(buf), n.stored);
        EXPECT_EQ(is_explicit, n.is_explicit);
    }
    EXPECT_EQ(pmeta_common_name_switch(), 1);
    // Common names have a larger limit: of 300 characters the first 259 are stored.
    const std::u16string long_name(300, u'n');
    pmeta_set_common_name(long_name.c_str(), r.m);
    pmeta_get_common_name(r.m, buf);
    EXPECT_EQ(text(buf), long_name.substr(0, 259));

    /* Lock information is stored and returned only. */
    int access = -1, reason = -1;
    EXPECT_EQ(pmeta_set_lock_info(r.m, 3, 2), 1);
    EXPECT_EQ(pmeta_get_lock_info(r.m, &access, &reason), 1);
    EXPECT_EQ(access, 3);
    EXPECT_EQ(reason, 2);
    // For a null record both outputs are set to 0, so the values 3 and 2 read before do not
    // linger.
    EXPECT_EQ(pmeta_get_lock_info(nullptr, &access, &reason), 0);
    EXPECT_EQ(access, 0);
    EXPECT_EQ(reason, 0);

    /* Origins: a path of type 1 is the record's own, a text of type 2 shared. */
    std::u16string path = u"/tmp/model.prt";
    // Type 1 makes the record copy the path. Type 2 stores the caller's pointer, so that text has
    // to stay alive while the origin refers to it.
    pmeta_origin owned{1, path.data()}, borrowed{2, path.data()};
    EXPECT_EQ(pmeta_set_origin(r.m, &owned), 1);
    EXPECT_NE(r->origin.path, path.data());
    EXPECT_EQ(text(r->origin.path), path);
    EXPECT_EQ(pmeta_set_origin(r.m, &borrowed), 1);
    EXPECT_EQ(r->origin.path, path.data());
    EXPECT_EQ(pmeta_replace_origin(r.m, &owned), 1);
    // Replacing with null clears the origin and succeeds, while setting null is refused with 0 and
    // can't be used for clearing.
    EXPECT_EQ(pmeta_replace_origin(r.m, nullptr), 1);
    EXPECT_EQ(r->origin.type, 0);
    EXPECT_EQ(r->origin.path, nullptr);
    EXPECT_EQ(pmeta_set_origin(r.m, nullptr), 0);

    /* Bad arguments. */
    pobj_uobj_id key{};
    // The calls run while the table is built; the loop only compares. Failure has no common value:
    // the key, tag and name calls return 99, the check for a key and the lock call 0, and the
    // subclass call -1.
    struct {
        const char *what;
        int got, expected;
    } bad[] = {
        {"get key", pmeta_get_ver_key(nullptr, &key), 99},
        {"get key without out", pmeta_get_ver_key(r.m, nullptr), 99},
        {"set key", pmeta_set_ver_key(&key, nullptr), 99},
        {"clear key", pmeta_clear_ver_key(nullptr), 99},
        {"new key", pmeta_new_ver_key(nullptr), 99},
        {"copy key", pmeta_copy_ver_key(r.m, nullptr), 99},
        {"has key", pmeta_has_ver_key(nullptr), 0},
        {"make tag", pmeta_make_platform_tag(nullptr), 99},
        {"set tag", pmeta_set_platform_tag(nullptr, nullptr), 99},
        {"get tag", pmeta_get_platform_tag(r.m, nullptr), 99},
        {"set name", pmeta_set_common_name(u"x", nullptr), 99},
        {"get name", pmeta_get_common_name(nullptr, buf), 99},
        {"set lock", pmeta_set_lock_info(nullptr, 1, 1), 0},
        {"get subclass", pmeta_get_sub_class(nullptr, nullptr), -1},
    };
    for (auto &b : bad)
        EXPECT_EQ(b.got, b.expected) << b.what;

    /* A new version key: set, and copied between records. */
    EXPECT_EQ(pmeta_new_ver_key(r.m), 0);
    EXPECT_EQ(pmeta_has_ver_key(r.m), 1);
    Rec other(pmeta_model_alloc(1));
    EXPECT_EQ(pmeta_copy_ver_key(r.m, other.m), 0);
    EXPECT_EQ(memcmp(&other->ver_key, &r->ver_key, sizeof key), 0);
    EXPECT_EQ(pmeta_clear_ver_key(other.m), 0);
    EXPECT_EQ(pmeta_has_ver_key(other.m), 0);
    int subclass = 0;
    // Returns the record itself, not a status.
    EXPECT_EQ(pmeta_set_sub_class(other.m, 7), other.m);
    EXPECT_EQ(pmeta_get_sub_class(other.m, &subclass), 7);
    EXPECT_EQ(subclass, 7);
    // Nothing in this test may report, which includes the calls refused for null arguments.
    EXPECT_EQ(take(), "");
}

TEST_F(PmetaModel, CopiesOfRevisionsAndViews)
{
    Rec source(pmeta_model_alloc(0));
    std::u16string rev = u"B.1.3";
    // Four bytes are the letter B and its terminator, as a character takes two bytes here. The
    // revision text below is copied by the same rule, with one character added for the terminator.
    memcpy(source->rev_info.revision, u"B", 4);
    source->rev_info.changed = 2;
    memcpy(source->rev_string, rev.c_str(), (rev.size() + 1) * 2);
    source->lock_access = 3;
    // The origin is written directly, so the path has to be a heap copy: type 1 makes the record
    // its owner.
    source->origin = {1, vyr_wstrdup(u"/tmp/src.prt")};

    // All three variants must carry over the revision, lock and origin data, and each target must
    // own a separate path and P_object.
    for (auto copy : {pmeta_model_copy_all, pmeta_model_copy_all_rev, pmeta_model_copy_deep}) {
        Rec target(pmeta_model_new_empty());
        EXPECT_EQ(copy(source.m, target.m), 1);
        EXPECT_EQ(text(target->rev_info.revision), u"B");
        EXPECT_EQ(target->rev_info.changed, 2);
        EXPECT_EQ(text(target->rev_string), rev);
        EXPECT_EQ(target->lock_access, 3);
        EXPECT_NE(target->origin.path, source->origin.path);
        EXPECT_EQ(text(target->origin.path), u"/tmp/src.prt");
        EXPECT_NE(target->p_obj, nullptr);
        EXPECT_NE(target->p_obj, source->p_obj) << "all flags copy the P_object deeply";
    }
    EXPECT_EQ(pmeta_model_copy(nullptr, source.m, nullptr, 0), 0);

    P_object *inst = add_instance(source->p_obj, u"I");
    // The view is a plain structure on the stack that borrows the instance and the path of the
    // source. It takes no references, so it must not outlive the source and is not released.
    pmeta_model view;
    pmeta_model_view(source.m, inst, &view);
    EXPECT_EQ(view.p_obj, inst);
    EXPECT_EQ(view.ref_count, 1);
    EXPECT_EQ(view.origin.path, source->origin.path);
    // A view counts as a record when resolved, so it can be passed where a handle is expected.
    EXPECT_EQ(pmeta_model_resolve(&view), &view);
}

TEST_F(PmetaModel, TakingFromARecordAboutToGoMovesAnObjectHeldOnce)
{
    Rec source(pmeta_model_alloc(0));
    source->lock_access = 3;
    add_instance(source->p_obj, u"I");
    Rec target(pmeta_model_alloc(0));
    P_object *held = source->p_obj;
    // The source is the only holder, so its P_object is moved, not copied: the same address, a
    // count of 1, and null left in the source.
    EXPECT_EQ(pmeta_model_take_deep(source.m, target.m), 1);
    EXPECT_EQ(target->p_obj, held);
    EXPECT_EQ(held->ref_count, 1);
    EXPECT_EQ(source->p_obj, nullptr);
    EXPECT_EQ(target->lock_access, 3);
    EXPECT_NE(pmeta_find_inst_p_obj(target->p_obj, u"I"), nullptr);

    /* One another record shares is copied, and stays with both. */
    Rec sharing(pmeta_model_alloc(1));
    // The count of 2 now forbids moving, because the other record would lose its object. The third
    // record gets a copy, and the original stays with target and sharing.
    pmeta_share_p_obj(sharing.m, held);
    EXPECT_EQ(held->ref_count, 2);
    Rec third(pmeta_model_alloc(1));
    EXPECT_EQ(pmeta_model_take_deep(target.m, third.m), 1);
    EXPECT_EQ(target->p_obj, held);
    EXPECT_NE(third->p_obj, nullptr);
    EXPECT_NE(third->p_obj, held);
    EXPECT_NE(pmeta_find_inst_p_obj(third->p_obj, u"I"), nullptr);
    EXPECT_EQ(held->ref_count, 2);
    EXPECT_EQ(pmeta_model_take_deep(nullptr, third.m), 0);
}

TEST_F(PmetaModel, TakingOverTheCurrentHeaderMakesTheNewOneCurrent)
{
    // Handed over or copied, the header replaced is not left to the current slot.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        Rec source(pmeta_model_alloc(0));
        add_instance(source->p_obj, u"I");
        Rec sharing(pmeta_model_alloc(1));
        // A second holder forces a copy, while without it the P_object is handed over. Both ways
        // have to update the current slot.
        if (shared)
            pmeta_share_p_obj(sharing.m, source->p_obj);
        Rec target(pmeta_model_alloc(0));
        P_object *replaced = target->p_obj;
        // The slot takes a reference of its own, so the P_object of the target counts 2: one for
        // the record and one for the slot.
        ASSERT_EQ(reference_p_obj(pmeta_current_p_obj_slot(), replaced), 1);
        ASSERT_EQ(replaced->ref_count, 2);
        EXPECT_EQ(pmeta_model_take_deep(source.m, target.m), 1);
        EXPECT_NE(target->p_obj, replaced);
        EXPECT_EQ(pmeta_current_p_obj(), target->p_obj);
        // The slot has moved to the new P_object together with the target and holds a reference to
        // it. Freeing the slot gives back that one only, and the count returns to 1.
        EXPECT_EQ(target->p_obj->ref_count, 2);
        EXPECT_NE(pmeta_find_inst_p_obj(pmeta_current_p_obj(), u"I"), nullptr);
        pmeta_current_p_obj_free();
        EXPECT_EQ(target->p_obj->ref_count, 1);
    }
    // A target whose header is not the current one leaves that alone.
    pmeta_current_p_obj_new();
    P_object *current = pmeta_current_p_obj();
    Rec source(pmeta_model_alloc(0));
    Rec target(pmeta_model_alloc(0));
    EXPECT_EQ(pmeta_model_take_deep(source.m, target.m), 1);
    EXPECT_EQ(pmeta_current_p_obj(), current);
    // The current P_object belongs to neither record, so the take must leave both the slot and its
    // count alone.
    EXPECT_EQ(current->ref_count, 1);
    pmeta_current_p_obj_free();
}

TEST_F(PmetaModel, SettingFeaturesAgainFreesTheHeldOnes)
{
    Rec r(pmeta_model_alloc(1));
    Model model{};
    add(u"/tmp/pmrfeat.prt", 2, &model, nullptr);
    EXPECT_EQ(pmeta_set_features(r.m, 1, make_features()), 1);
    void *second = make_features();
    // Setting a different array while one is held succeeds but gives this report. Setting the same
    // array again changes nothing.
    EXPECT_EQ(reported([&] { EXPECT_EQ(pmeta_set_features(r.m, 1, second), 1); }),
              "\n*** A-LEVEL ERROR in pmeta_set_features : ***\n\talready set; memory leak\n");
    EXPECT_EQ(r->features, second);
    EXPECT_EQ(pmeta_set_features(r.m, 1, second), 1) << "the same array again is kept";
    take();

    // Without a session model nothing is applied and the features stay in the record, so the call
    // can be repeated with a model.
    EXPECT_EQ(pmeta_apply_features(r.m, nullptr, 1), 0);
    EXPECT_EQ(r->features, second) << "kept without a session model";
    // With 0 as the last argument the record forgets the array without freeing it, and the duty to
    // free goes back to the caller.
    EXPECT_EQ(pmeta_apply_features(r.m, &model, 0), 1);
    EXPECT_EQ(r->features, nullptr);
    EXPECT_EQ(r->feature_count, 0);
    /* Not freed: the caller still holds it. */
    pmd_free_feature(static_cast<pmd_feature *>(second));
    // The contents of the feature go first, then the array, since the parameters are reached
    // through it.
    xar_free(&second);

    pmeta_set_features(r.m, 1, make_features());
    EXPECT_EQ(pmeta_apply_features(r.m, &model, 1), 1);
    EXPECT_EQ(r->features, nullptr);
}

/* ---- forwarding ---- */

TEST_F(PmetaModel, ForwardingWithoutAndWithAPObject)
{
    Rec r(pmeta_model_alloc(1));
    wchar16 name[MDL_NAME_BUF] = u"A.PRT";
    struct {
        const char *what;
        std::function<int()> call;
        // The result expected while the record has no P_object: -1 for the dependencies and the
        // revision number, 92 for the rename and 0 for the rest.
        int without;
    } ops[] = {
        {"dependencies",
         [&] {
             p_depend **d;
             return pmeta_get_dependencies(r.m, &d);
         },
         -1},
        {"revnum", [&] { return pmeta_get_revnum(r.m); }, -1},
        {"set changed", [&] { return pmeta_set_changed_flag(r.m, POBJ_CHANGED_SESSION); }, 0},
        {"check changed", [&] { return pmeta_chk_changed_flag(r.m, POBJ_CHANGED_SESSION); }, 0},
        {"flag", [&] { return pmeta_get_flag(r.m); }, 0},
        {"modified", [&] { return pmeta_is_modified(r.m, nullptr); }, 0},
        {"wsp version",
         [&] {
             int v;
             return pmeta_get_wsp_version(r.m, &v);
         },
         0},
        {"rename", [&] { return pmeta_rename_model(name, 2, r.m, 0); }, 92},
        {"components", [&] { return pmeta_deps_have_components(r.m); }, 0},
        {"ver key", [&] { return pmeta_get_p_obj_ver_key(r.m) ? 1 : 0; }, 0},
        {"drop uobj id", [&] { return pmeta_drop_p_obj_uobj_id(r.m); }, 0},
    };
    for (auto &op : ops)
        EXPECT_EQ(op.call(), op.without) << op.what;
    EXPECT_EQ(r->p_obj, nullptr) << "no operation makes the P_object";

    P_object *p = pmeta_get_p_obj(r.m);
    pmeta_set_changed_flag(r.m, POBJ_CHANGED_SESSION);
    EXPECT_EQ(p->changed_flags, POBJ_CHANGED_SESSION);
    EXPECT_EQ(pmeta_chk_changed_flag(r.m, POBJ_CHANGED_SESSION), 1);
    // Without an instance name the answer is the one p_obj_needs_store gives for the P_object
    // itself.
    EXPECT_EQ(pmeta_is_modified(r.m, nullptr), p_obj_needs_store(p));
    pmeta_unset_changed_flag(r.m, POBJ_CHANGED_SESSION);
    EXPECT_EQ(p->changed_flags, 0);

    P_object *inst = add_instance(p, u"I");
    pobj_set_changed_flag(inst, POBJ_CHANGED_SESSION);
    // With a name the instance alone is asked. An unknown name gives -1, which is not zero either,
    // so the result can't be used as a plain yes or no.
    EXPECT_EQ(pmeta_is_modified(r.m, u"I"), 1);
    EXPECT_EQ(pmeta_is_modified(r.m, u"NONE"), -1);

    // The version is also passed on to the instances, where it appears as last_read.
    EXPECT_EQ(pmeta_set_wsp_version(r.m, 7), 1);
    int version = 0;
    EXPECT_EQ(pmeta_get_wsp_version(r.m, &version), 1);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(inst->last_read, 7);

    add_p_object_dependency(p, u"GEAR.PRT", 2, 0, 4, nullptr, nullptr);
    p_depend **deps = nullptr;
    EXPECT_EQ(pmeta_get_dependencies(r.m, &deps), 1);
    // The output is the array of the P_object, not a copy, so the caller must not free it.
    EXPECT_EQ(deps, p->depend);
    EXPECT_EQ(pmeta_deps_have_components(r.m), 0) << "no dependency lists members";
    depend_add_member(p->depend[0], 12, 4);
    EXPECT_EQ(pmeta_deps_have_components(r.m), 1);

    // Allocated with getmem because the P_object takes ownership: dropping the id frees it and
    // sets the field to null.
    p->uobj_id = static_cast<pobj_uobj_id *>(getmem(sizeof(pobj_uobj_id)));
    EXPECT_EQ(pmeta_get_p_obj_ver_key(r.m), p->uobj_id);
    EXPECT_EQ(pmeta_drop_p_obj_uobj_id(r.m), 0);
    EXPECT_EQ(p->uobj_id, nullptr);

    Rec other(pmeta_model_alloc(1));
    EXPECT_EQ(pmeta_share_p_obj_of(other.m, r.m), 1);
    EXPECT_EQ(other->p_obj, p);
    EXPECT_EQ(p->ref_count, 2);
    EXPECT_EQ(pmeta_share_p_obj_of(r.m, nullptr), 0);
    pmeta_current_p_obj_new();
    // Sharing another P_object first gives up the one held so far, which takes the count of p from
    // 2 back to 1.
    EXPECT_EQ(pmeta_share_current_p_obj(other.m), 1);
    EXPECT_EQ(other->p_obj, pmeta_current_p_obj());
    EXPECT_EQ(p->ref_count, 1);
    pmeta_current_p_obj_free();
}

/* ---- visits ---- */

TEST_F(PmetaModel, InstanceVisitorAndNameCollection)
{
    Rec r(pmeta_model_alloc(0));
    add_instance(r->p_obj, u"ONE");
    P_object *hidden = add_instance(r->p_obj, u"TWO");
    pobj_set_inst_hidden(hidden, 1);
    P_object *changed = add_instance(r->p_obj, u"THREE");
    pobj_set_changed_flag(changed, 0x8);
    Model one{};
    // This model stands for instance ONE of the generic gen, so the visit can hand it over. THREE
    // has no session model and gets null.
    add(u"/tmp/one<gen>.prt", 2, &one, nullptr);

    struct Seen {
        std::string name, inst_name;
        P_object *p_obj;
        void *model;
    };
    std::vector<Seen> seen;
    vyrobj_name generic{"gen.prt", nullptr};
    auto visit = [](const vyrobj_name *n, pmeta_model *view, void *model, void *data) {
        // The names are copied into strings and only the P_object is kept from the view, as the
        // results are read after the visit has ended.
        static_cast<std::vector<Seen> *>(data)->push_back({n->name, n->inst_name, view->p_obj, model});
        return 1;
    };
    // The result matches the two visible instances; the hidden TWO is not visited.
    EXPECT_EQ(pmeta_visit_instances(&generic, r.m, nullptr, visit, &seen), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "gen.prt");
    EXPECT_EQ(seen[0].inst_name, "ONE.prt");
    EXPECT_EQ(seen[0].p_obj, find_new_name_in_p_obj(r->p_obj, u"ONE"));
    EXPECT_EQ(seen[0].model, &one);
    EXPECT_EQ(seen[1].inst_name, "THREE.prt");
    EXPECT_EQ(seen[1].model, nullptr);
    EXPECT_EQ(r->ref_count, 1);

    struct {
        pmeta_inst_filter_fn filter;
        int skip_changed;
        std::vector<std::u16string> names;
    } collections[] = {
        {nullptr, 0, {u"ONE", u"THREE", u"TWO"}},
        {nullptr, 1, {u"ONE", u"TWO"}},
        {[](P_object *p) { return p->name[1] == u'W' ? 1 : 0; }, 0, {u"TWO"}},
        {[](P_object *) { return 0; }, 0, {}},
    };
    for (auto &c : collections) {
        // A pointer that can't be valid: the call has to overwrite it even when it finds nothing,
        // or the count below would read from address 1.
        wchar16 **names = reinterpret_cast<wchar16 **>(1);
        EXPECT_EQ(pmeta_collect_inst_names(r.m, c.filter, c.skip_changed, &names), c.names.empty() ? 0 : 1);
        std::vector<std::u16string> got;
        for (int i = 0; i < xar_count(&names); i++) {
            got.push_back(names[i]);
            rlsmem(names[i]);
        }
        xar_free(&names);
        EXPECT_EQ(got, c.names);
    }
    Rec bare(pmeta_model_alloc(1));
    wchar16 **names = nullptr;
    EXPECT_EQ(pmeta_collect_inst_names(bare.m, nullptr, 0, &names), 0);
    EXPECT_EQ(pmeta_visit_instances(&generic, bare.m, nullptr, visit, &seen), 0);
}

TEST_F(PmetaModel, LongNamesOfObjectNames)
{
    struct {
        const char *name, *inst_name;
        std::u16string long_name;
        int type;
    } cases[] = {
        {"bracket.prt", nullptr, u"BRACKET", 2},
        {"/models/gen.prt.3", "small.prt", u"SMALL<GEN>", 2},
        {"noext", nullptr, u"", -1},
        {nullptr, nullptr, u"", -2},
    };
    for (auto &c : cases) {
        vyrobj_name name{c.name, c.inst_name};
        wchar16 out[MDL_NAME_BUF] = u"junk";
        int type = 0;
        EXPECT_EQ(pom_vyrobj_to_wlongname(&name, out, &type), c.long_name.empty() ? 0 : 1) << (c.name ? c.name : "");
        EXPECT_EQ(text(out), c.long_name);
        EXPECT_EQ(type, c.type) << (c.name ? c.name : "");
    }
    take();
}

TEST_F(PmetaModel, DependencyVisitWithMembers)
{
    Rec r(pmeta_model_alloc(0));
    VYR_REVVER stamp{};
    // The former name before the exclamation mark is not passed on. The visit reports GEN.prt as
    // the object and SMALL<GEN>.prt as the instance, with the extension in lower case.
    add_p_object_dependency(r->p_obj, u"OLD!SMALL<GEN>.PRT", 2, 0, 4, &stamp, u"why");
    add_p_object_dependency(r->p_obj, u"PLAIN.PRT", 2, 0, 8, &stamp, nullptr);
    depend_add_member(r->p_obj->depend[0], 11, 4);
    depend_add_member(r->p_obj->depend[0], 12, 16);

    struct Call {
        std::string name, inst_name;
        int dep_type, member, kind;
        std::u16string reason;
    };
    struct Visit {
        std::vector<Call> calls;
        // The visit stops once this many calls have been made. With 0 it never stops, as the size
        // is at least 1 when it is compared.
        size_t stop_at;
    };
    auto record = [](pmd_dependency *d, int member, int kind, void *data) {
        auto *v = static_cast<Visit *>(data);
        v->calls.push_back({d->object_name.name ? d->object_name.name : "",
                            d->object_name.inst_name ? d->object_name.inst_name : "", d->dep_type, member, kind,
                            text(d->reason)});
        // A nonzero return ends the visit, and the record of calls then holds exactly the calls
        // made up to that point.
        return v->calls.size() == v->stop_at ? 1 : 0;
    };
    Visit all{{}, 0};
    EXPECT_EQ(pmeta_visit_deps(r.m, record, &all), 0);
    // A dependency is first visited itself, with member -1, and then once for each member. OLD has
    // two members and PLAIN none, so 3 and 1 make 4.
    ASSERT_EQ(all.calls.size(), 4u);
    EXPECT_EQ(all.calls[0].name, "GEN.prt");
    EXPECT_EQ(all.calls[0].inst_name, "SMALL<GEN>.prt");
    EXPECT_EQ(all.calls[0].reason, u"why");
    EXPECT_EQ(all.calls[0].member, -1);
    EXPECT_EQ(all.calls[1].member, 11);
    EXPECT_EQ(all.calls[1].kind, 4);
    EXPECT_EQ(all.calls[2].member, 12);
    EXPECT_EQ(all.calls[2].kind, 16);
    EXPECT_EQ(all.calls[3].name, "PLAIN.prt");
    EXPECT_EQ(all.calls[3].inst_name, "");
    EXPECT_EQ(all.calls[3].dep_type, 8);
    EXPECT_EQ(all.calls[3].reason, u"<null>");
    EXPECT_EQ(r->ref_count, 1);

    Visit stopped{{}, 2};
    // Stopping early also returns 0, so the caller has to keep track of it in its own data, as
    // stop_at does here.
    EXPECT_EQ(pmeta_visit_deps(r.m, record, &stopped), 0);
    EXPECT_EQ(stopped.calls.size(), 2u);

    Rec bare(pmeta_model_alloc(1));
    // A record without a P_object and a missing callback both give 92, not an empty visit.
    EXPECT_EQ(pmeta_visit_deps(bare.m, record, &all), 92);
    EXPECT_EQ(pmeta_visit_deps(r.m, nullptr, &all), 92);
}

TEST_F(PmetaModel, DependencyInMemoryOnASessionModel)
{
    Rec target(pmeta_model_alloc(1));
    // The target needs a record with a stamp but no P_object: this number is copied into the new
    // dependency, along with the name and type of the session model.
    target->stamp.number = 3;
    Model gear{}, bare{};
    add(u"/tmp/pmrgear.prt", 2, &gear, target.m);
    add(u"/tmp/pmrbare.prt", 2, &bare, nullptr);
    Rec owner(pmeta_model_alloc(0));
    EXPECT_EQ(pmeta_add_mem_dep(owner.m, &gear, 4), 1);
    ASSERT_EQ(p_obj_get_dep_count(owner->p_obj), 1);
    const p_depend *d = owner->p_obj->depend[0];
    EXPECT_EQ(text(d->model_name), u"PMRGEAR");
    EXPECT_EQ(d->model_type, 2);
    EXPECT_EQ(d->dep_type, 4);
    EXPECT_EQ(d->stamp.number, 3);
    EXPECT_EQ(pmeta_add_mem_dep(owner.m, &bare, 4), 0) << "the target has no record";

    // A record without a P_object can't take the dependency. The call reports this and returns 0
    // without making one.
    Rec limited(pmeta_model_alloc(1));
    EXPECT_NE(reported([&] {
                  EXPECT_EQ(pmeta_add_mem_dep(limited.m, &gear, 4), 0);
              }).find("pmeta_add_mem_dep : ***\n\tlimited-type metadata.\n"),
              std::string::npos);
    EXPECT_EQ(limited->p_obj, nullptr);
    put_name_list_userdata_quiet(2, gear.id, nullptr);
}

} // namespace
