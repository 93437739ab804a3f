/*
** The model ND cache: instance keys, the single slots, copies, the
** propagator callbacks and, in children, the host functions bound by name.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndtyped.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/nd/engine/ndcachetest.h"
#include "tests/support/vyrtestchild.h"

namespace {

// The returned handle holds the object's one reference, so a count of 1 in the tests means that no
// cache holds it any more.
template <class T> xrchandle<T> made() { return xrchandle<T>(T::factory(0)); }

// The count includes the test's own handle. An object stored once therefore shows 2.
int32_t refs(xobject *o) { return xrcgetcount(o); }

using ndcachetest::Model;

// Clearing the whole record first gives the name its terminator, as the loop stops one short of
// the array's size. The record comes from getmem and passes to whoever owns the array it is put
// into.
pobj_param *param(const char16_t *name, int32_t value)
{
    auto *p = static_cast<pobj_param *>(getmem(sizeof(pobj_param)));
    *p = pobj_param{};
    for (int i = 0; name[i] && i < POBJ_NAME_SIZE - 1; i++)
        p->name[i] = name[i];
    make_param_value(&p->value, 52, &value);
    return p;
}

// The source pair and its value live on the stack, so the copy that is returned must have a value
// of its own. Pair 2 carries the value 20.
pobj_symval_pair *pair(int32_t number)
{
    pobj_value v{};
    int32_t x = number * 10;
    make_param_value(&v, 52, &x);
    pobj_symval_pair source{number, &v};
    return symval_pair_copy(&source);
}

// The array holds the pointers themselves, not copies. Once it is given to a record, array and
// elements belong to that record and the test must not free them.
template <class T> T **xar_of(std::vector<T *> elements)
{
    T **array = static_cast<T **>(xar_alloc(0, sizeof(T *), 4));
    for (T *e : elements)
        xar_append(&array, 1, &e);
    return array;
}

class NdModelCache : public mdtest::Reports {
protected:
    // The propagated target and the mode are global, so they are reset after each test and a test
    // that fails halfway cannot pass them on to the next.
    void TearDown() override
    {
        pfa_nd_set_propagated_model(nullptr, nullptr);
        pfa_nd_set_mode(-1);
        mdtest::Reports::TearDown();
    }
    // One text serves for both setters: the L03_D setter reports under the L03_P name, which the
    // single-slot test relies on.
    static std::string note() { return "pdmobject_set_ndmodel_l03_p:  suspicious call!!! (ORDER_DEBUG)\n"; }
};

TEST_F(NdModelCache, CasesOfTheRecord)
{
    struct Case {
        const char *what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"an instance put in lower case is found in upper case; a null name is the own slot",
         [] {
             auto own = made<ND_Model_J03_i>(), inst = made<ND_Model_J03_i>();
             // With no record to store into, the put makes one and returns it, and the caller owns
             // it, hence the delete at the end. Later puts return the record they were given.
             ndmodelcache *c = ndmodelcache_put_j03(nullptr, nullptr, own);
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(ndmodelcache_put_j03("inst", c, inst), c);
             EXPECT_EQ(ndmodelcache_get_j03("INST", c).get(), inst.get());
             EXPECT_EQ(ndmodelcache_get_j03("Inst", c).get(), inst.get());
             EXPECT_EQ(ndmodelcache_get_j03(nullptr, c).get(), own.get());
             EXPECT_TRUE(ndmodelcache_get_j03("other", c).isNull());
             EXPECT_TRUE(ndmodelcache_get_l03("INST", c).isNull()) << "kinds keep maps of their own";
             EXPECT_TRUE(ndmodelcache_get_j03("INST", nullptr).isNull());
             delete c;
         }},
        {"names that differ only in case keep one entry, the second object",
         [] {
             auto first = made<ND_PDMTrail_L03_i>(), second = made<ND_PDMTrail_L03_i>();
             ndmodelcache c;
             ndmodelcache_put_trail("Bolt", &c, first);
             ndmodelcache_put_trail("BOLT", &c, second);
             // "Bolt" and "BOLT" both become the upper-case key, so the second put replaces the
             // entry instead of adding one.
             EXPECT_EQ(c.trail_by_instance.GetSize(), 1u);
             EXPECT_EQ(ndmodelcache_get_trail("bolt", &c).get(), second.get());
             EXPECT_EQ(refs(first), 1) << "the replaced entry's reference is dropped";
         }},
        {"keys compare byte-wise: the map stays sorted on bytes",
         [] {
             ndmodelcache c;
             auto a = made<ND_Model_L01_i>();
             // Keys are stored in upper case and then ordered by byte. The underscore, 0x5F, comes
             // after "B", 0x42, though it would have come before a lower-case "b", 0x62.
             for (const char *n : {"b", "A", "_x", "a1"})
                 ndmodelcache_put_l01(n, &c, a);
             std::vector<std::string> keys;
             for (uint32_t i = 0; i < c.l01_by_instance.GetSize(); i++)
                 keys.push_back(c.l01_by_instance.GetKeyByIndex(i).c_str());
             EXPECT_EQ(keys, (std::vector<std::string>{"A", "A1", "B", "_X"}));
         }},
        {"increments under a null name store nothing and make no record",
         [] {
             // Increments have no slot for the model itself, unlike the other kinds, so a null
             // name leaves nowhere to store them.
             auto inc = made<ND_Model_L03_i>();
             EXPECT_EQ(ndmodelcache_put_increments(nullptr, nullptr, inc), nullptr);
             ndmodelcache c;
             EXPECT_EQ(ndmodelcache_put_increments(nullptr, &c, inc), nullptr);
             EXPECT_EQ(c.increments.GetSize(), 0u);
             EXPECT_EQ(ndmodelcache_put_increments("i1", &c, inc), &c);
             EXPECT_TRUE(ndmodelcache_get_increments(nullptr, &c).isNull());
             EXPECT_EQ(ndmodelcache_get_increments("I1", &c).get(), inc.get());
             EXPECT_TRUE(c.l03.isNull());
             // One reference is the test's handle and the other the entry "i1". The two refused
             // puts left none behind.
             EXPECT_EQ(refs(inc), 2);
         }},
        {"each kind reaches its own members",
         [] {
             ndmodelcache c;
             auto j01 = made<ND_Model_J01_i>();
             auto l03 = made<ND_Model_L03_i>();
             xrchandle<ND_ParamArray> sys(ND_ParamArray::create());
             ndmodelcache_put_j01(nullptr, &c, j01);
             ndmodelcache_put_l03("x", &c, l03);
             ndmodelcache_put_sysparams_nd(nullptr, &c, sys);
             ndmodelcache_put_sysparams_nd("x", &c, sys);
             EXPECT_EQ(c.j01.get(), j01.get());
             EXPECT_EQ(c.l03_by_instance.GetSize(), 1u);
             EXPECT_EQ(c.sysparams_nd.get(), sys.get());
             EXPECT_EQ(ndmodelcache_get_sysparams_nd("X", &c).get(), sys.get());
             // The handle, the model's own slot and the entry "x" make three.
             EXPECT_EQ(refs(sys), 3);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
    // None of the cases may report anything, not even the ones that pass null or replace an entry.
    EXPECT_EQ(take(), "");
}

TEST_F(NdModelCache, SingleSlots)
{
    ndmodelcache c;
    auto p = made<ND_Model_L03_P_i>();
    EXPECT_EQ(ndmodelcache_set_l03_p(&c, p), &c);
    EXPECT_EQ(take(), "");
    // Setting the object already in the slot is reported but does no harm: the object stays, and
    // its count remains 2 for the handle and the slot.
    EXPECT_EQ(ndmodelcache_set_l03_p(&c, p), &c);
    EXPECT_EQ(take(), note()) << "the same object again";
    EXPECT_EQ(c.l03_p.get(), p.get());
    EXPECT_EQ(refs(p), 2);
    ndmodelcache_set_l03_p(&c, nullptr);
    EXPECT_EQ(take(), "") << "null clears without a note";
    EXPECT_TRUE(c.l03_p.isNull());
    ndmodelcache_set_l03_p(&c, nullptr);
    EXPECT_EQ(take(), "");

    auto d = made<ND_Model_L03_D_i>();
    ndmodelcache_set_l03_d(&c, d);
    ndmodelcache_set_l03_d(&c, d);
    EXPECT_EQ(take(), note()) << "both setters report under one name";
    EXPECT_TRUE(c.l03_p.isNull()) << "L03_D has its own slot";

    // Like the puts, this setter makes a record when it is given none. The later setters must
    // return that same record, which the test then deletes.
    ndmodelcache *made_here = ndmodelcache_set_from_pdm_nd(nullptr, 1);
    EXPECT_EQ(ndmodelcache_get_from_pdm_nd(made_here), 1);
    EXPECT_EQ(ndmodelcache_get_from_pdm_nd(nullptr), 0);
    auto rep = made<ND_SimpRep_J03_i>();
    auto reps = made<ND_SimpRepArray_L01_i>();
    EXPECT_EQ(ndmodelcache_set_simprep_j03(made_here, rep), made_here);
    EXPECT_EQ(ndmodelcache_set_simprep_array_l01(made_here, reps), made_here);
    EXPECT_EQ(made_here->simprep_j03.get(), rep.get());
    EXPECT_EQ(made_here->simprep_array_l01.get(), reps.get());
    delete made_here;
    // Deleting the record drops its reference, and only the test's handle is left.
    EXPECT_EQ(refs(rep), 1);

    ndmodelcache t;
    // The record takes over the array. Setting another one frees the first, so the test keeps no
    // pointer to it.
    ndmodelcache_set_trnparams(&t, xar_of<pobj_symval_pair>({pair(1)}), nullptr);
    EXPECT_EQ(take(), "");
    pobj_symval_pair **second = xar_of<pobj_symval_pair>({pair(2), pair(3)});
    ndmodelcache_set_trnparams(&t, second, "inst");
    // The instance name is reported and otherwise ignored. The text names the get function
    // although this is the set.
    EXPECT_EQ(take(), crash("pdmobject_get_trnparams", "instname not supported"));
    EXPECT_EQ(t.trnparams, second) << "stored as the model's, the first freed";
}

TEST_F(NdModelCache, ModelFormsAttachTheRecordTheyMake)
{
    Model model;
    auto j03 = made<ND_Model_J03_i>();
    EXPECT_TRUE(nd_cached_j03(model.m, nullptr).isNull());
    EXPECT_EQ(nd_cached_from_pdm_nd(model.m), 0);
    // A caller may ask whether there are parameters without wanting them, by passing null for the
    // output.
    EXPECT_EQ(nd_cached_trnparams(model.m, nullptr, nullptr), 0);
    // A put that stores nothing returns null, and the model must then stay without a record.
    nd_cache_increments(model.m, made<ND_Model_L03_i>(), nullptr);
    EXPECT_EQ(model.cache(), nullptr) << "nothing stored, nothing attached";

    nd_cache_j03(model.m, j03, "Inst");
    // Kept to show that the later calls go on with this record and do not attach a new one.
    ndmodelcache *record = model.cache();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(nd_cached_j03(model.m, "INST").get(), j03.get());
    nd_cache_j03(model.m, j03, nullptr);
    EXPECT_EQ(model.cache(), record) << "later puts use the same record";
    nd_cache_increments(model.m, made<ND_Model_L03_i>(), nullptr);
    EXPECT_EQ(model.cache(), record) << "a null answer never detaches the record";

    xrchandle<ND_ParamArray> sys(ND_ParamArray::create());
    nd_cache_sysparams_nd(model.m, sys, nullptr);
    EXPECT_EQ(nd_cached_sysparams_nd(model.m, nullptr).get(), sys.get());
    // The handle returned by the getter was a temporary and is gone by now, so the count is the
    // test's handle and the slot.
    EXPECT_EQ(refs(sys), 2);

    auto d = made<ND_Model_L03_D_i>();
    nd_cache_l03_d(model.m, d);
    nd_cache_from_pdm_nd(model.m, 1);
    EXPECT_EQ(nd_cached_l03_d(model.m).get(), d.get());
    EXPECT_TRUE(nd_cached_l03_p(model.m).isNull());
    EXPECT_EQ(nd_cached_from_pdm_nd(model.m), 1);

    pobj_symval_pair **trn = xar_of<pobj_symval_pair>({pair(4)});
    ndmodelcache_set_trnparams(record, trn, nullptr);
    pobj_symval_pair **out = nullptr;
    // The instance name is reported again, and the model's parameters are still returned. The
    // output is the record's own array, not a copy, so the caller must not free it.
    EXPECT_EQ(nd_cached_trnparams(model.m, &out, "x"), 1);
    EXPECT_EQ(out, trn);
    EXPECT_EQ(take(), crash("pdmobject_get_trnparams", "instname not supported"));

    // No record is left behind without a model.
    nd_cache_j03(nullptr, j03, nullptr);
    nd_cache_l03_d(nullptr, d);
    EXPECT_EQ(refs(j03), 3) << "the two entries of the model's record";
}

TEST_F(NdModelCache, CopySharesObjectsButNotParameterArrays)
{
    ndmodelcache c;
    auto j01 = made<ND_Model_J01_i>();
    auto inst = made<ND_Model_L01_i>();
    auto p = made<ND_Model_L03_P_i>();
    // The members are set directly, so that the test covers the copy constructor and not the
    // setters.
    c.j01 = j01;
    ndmodelcache_put_l01("I", &c, inst);
    c.l03_p = p;
    c.from_pdm_nd = 1;
    c.sysparams = xar_of<pobj_param>({param(u"QVL_A", 7), param(u"QVL_B", 8)});
    c.trnparams = xar_of<pobj_symval_pair>({pair(5)});
    {
        // The inner block ends the copy's life before the counts are read again.
        ndmodelcache copy(c);
        EXPECT_EQ(copy.j01.get(), j01.get());
        EXPECT_EQ(ndmodelcache_get_l01("i", &copy).get(), inst.get());
        EXPECT_EQ(copy.l03_p.get(), p.get());
        EXPECT_EQ(copy.from_pdm_nd, 1);
        // Three references: the test's handle, the original and the copy. Objects are shared, so
        // copying only raises their counts.
        EXPECT_EQ(refs(j01), 3);
        EXPECT_EQ(refs(inst), 3);
        // The arrays have no reference counts and each record frees its own. The array, its
        // elements and the values below them must therefore all be new, or they would be freed
        // twice.
        ASSERT_NE(copy.sysparams, c.sysparams);
        ASSERT_EQ(xar_count(&copy.sysparams), 2);
        EXPECT_NE(copy.sysparams[1], c.sysparams[1]);
        EXPECT_EQ(std::u16string(copy.sysparams[1]->name), u"QVL_B");
        EXPECT_EQ(copy.sysparams[1]->value.value.i_val, 8);
        ASSERT_NE(copy.trnparams, c.trnparams);
        ASSERT_EQ(xar_count(&copy.trnparams), 1);
        EXPECT_NE(copy.trnparams[0], c.trnparams[0]);
        EXPECT_NE(copy.trnparams[0]->value, c.trnparams[0]->value);
        EXPECT_EQ(copy.trnparams[0]->number, 5);
    }
    EXPECT_EQ(refs(j01), 2) << "the copy's destruction drops its references";
    // The original's array must still be whole after the copy has freed its own.
    EXPECT_EQ(xar_count(&c.sysparams), 2);
    ndmodelcache empty;
    ndmodelcache copy_of_empty(empty);
    // Null arrays are copied as null and not as arrays of length 0.
    EXPECT_EQ(copy_of_empty.sysparams, nullptr);
    EXPECT_EQ(copy_of_empty.trnparams, nullptr);
}

TEST_F(NdModelCache, CallbacksStoreIntoTheCurrentTargetAndClearIt)
{
    Model model;
    P_object *header = pmeta_get_p_obj(model.m);
    auto d = made<ND_Model_L03_D_i>();
    auto p = made<ND_Model_L03_P_i>();

    struct Row {
        const char *what;
        const char *target;
        int mode;
        bool give;
        bool expected;
        int from_pdm_nd;
    };
    // Every call below names "box.prt". The row with "Box.prt" shows that the target is compared
    // with regard to case, unlike the instance keys.
    const Row rows[] = {
        {"no object", "box.prt", 1, false, false, 0},
        {"another target", "Box.prt", 1, true, false, 0},
        {"the target, read through the PDM path", "box.prt", 1, true, true, 1},
        {"the target, another origin", "box.prt", 0, true, true, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The same rows run for both setters, 0 for L03_D and 1 for L03_P.
        for (int kind = 0; kind < 2; kind++) {
            // Each run starts from a model without a record. The pointer has to be cleared by hand
            // after the delete, or the next call would use the freed record.
            delete model.cache();
            model.m->pdm_object = nullptr;
            // Raised before each run, so the 0 expected after a success can only come from the
            // callback. A refused call must leave it at 1.
            set_pobj_upd_by_pre_l03_nd(header, 1);
            pfa_nd_set_propagated_model(r.target, model.m);
            pfa_nd_set_mode(r.mode);
            bool got = kind == 0 ? nd_store_model_l03_d(r.give ? d.get() : nullptr, "box.prt")
                                 : nd_store_model_l03_p(r.give ? p.get() : nullptr, "box.prt");
            EXPECT_EQ(got, r.expected);
            EXPECT_EQ(pfa_nd_propagated_model(r.target), nullptr) << "the target is cleared on every path";
            EXPECT_EQ(nd_cached_from_pdm_nd(model.m), r.from_pdm_nd);
            // A stored model uses up the mode, which goes back to -1. After a refusal it keeps the
            // row's value, though the target is cleared all the same.
            EXPECT_EQ(pfa_nd_mode(), r.expected ? -1 : r.mode);
            EXPECT_EQ(Wshould_store_p_object(header), r.expected ? 0 : 1);
            if (kind == 0)
                EXPECT_EQ(nd_cached_l03_d(model.m).get(), r.expected ? d.get() : nullptr);
            else
                EXPECT_EQ(nd_cached_l03_p(model.m).get(), r.expected ? p.get() : nullptr);
        }
    }
    EXPECT_FALSE(nd_store_model_l03_d(d, nullptr));

    auto rep = made<ND_SimpRep_J03_i>();
    pfa_nd_set_propagated_model("box.prt", model.m);
    // The answer cannot be used to tell success from failure here, so the test looks into the
    // record instead.
    EXPECT_FALSE(nd_store_simprep_j03(rep, "box.prt")) << "stores and still answers false";
    EXPECT_EQ(nd_cached_simprep_j03(model.m).get(), rep.get());
    EXPECT_FALSE(nd_store_simprep_j03(nullptr, "box.prt"));
    EXPECT_FALSE(nd_store_simprep_j03(rep, "other.prt"));
    EXPECT_EQ(take(), "");
}

TEST_F(NdModelCache, CallbacksServeTheTypedPropagators)
{
    Model model;
    // The propagators take a plain object, convert it to their type and pass it to the callback,
    // so this covers the path from call to record.
    ndxtypedprop_cb<ND_Model_L03_D> d_prop(&nd_store_model_l03_d, nullptr);
    ndxtypedprop_cb<ND_Model_L03_P> p_prop(&nd_store_model_l03_p, nullptr);
    ndxtypedprop_cb<ND_SimpRep_J03> rep_prop(&nd_store_simprep_j03, nullptr);
    EXPECT_STREQ(d_prop.type_name(), "ndmodel_l03_d::Model_L03_D");
    auto d = made<ND_Model_L03_D_i>();
    auto p = made<ND_Model_L03_P_i>();
    auto rep = made<ND_SimpRep_J03_i>();

    pfa_nd_set_propagated_model("box.prt", model.m);
    EXPECT_TRUE(d_prop.call(xobjectof(d.get()), "box.prt"));
    EXPECT_EQ(pfa_nd_propagated_model("box.prt"), nullptr);
    EXPECT_EQ(nd_cached_l03_d(model.m).get(), d.get());

    // The call before has cleared the target, so it must be set again before each propagation.
    pfa_nd_set_propagated_model("box.prt", model.m);
    EXPECT_FALSE(p_prop.call(xobjectof(p.get()), "other.prt"));
    EXPECT_EQ(pfa_nd_propagated_model("box.prt"), nullptr) << "cleared after a failing call";
    EXPECT_TRUE(nd_cached_l03_p(model.m).isNull());

    pfa_nd_set_propagated_model("box.prt", model.m);
    EXPECT_TRUE(p_prop.call(xobjectof(d.get()), "box.prt")) << "an L03_D is an L03_P";
    // The slot holds a base-class pointer, whose address may differ from that of the derived
    // object. The cast makes the two comparable.
    EXPECT_EQ(nd_cached_l03_p(model.m).get(), static_cast<ND_Model_L03_P *>(d.get()));

    pfa_nd_set_propagated_model("box.prt", model.m);
    // The callback's false is passed on unchanged, although the object has been stored.
    EXPECT_FALSE(rep_prop.call(xobjectof(rep.get()), "box.prt"));
    EXPECT_EQ(nd_cached_simprep_j03(model.m).get(), rep.get());
}

/* ---- the host functions, bound in a child of their own ---- */

TEST(NdModelCacheChild, RecordsLiveAndDieWithTheirModel)
{
    ASSERT_TRUE(nd_bind_pdmobject_functions());
    ASSERT_TRUE(nd_bind_pdmobject_functions()) << "binds nothing the second time";
    ASSERT_TRUE(vyr_is_bound("pdmobject_free"));

    auto j03 = made<ND_Model_J03_i>();
    pmeta_model *m = pmeta_model_alloc(1);
    // What comes back is the address of the record's own field, so writing through it puts the
    // array into the record, which then owns it.
    auto **sys = static_cast<pobj_param ***>(pmeta_get_sysparams(m));
    ASSERT_NE(sys, nullptr) << "a record made on demand";
    ndmodelcache *record = nd_model_cache(m);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(sys, &record->sysparams);
    *sys = xar_of<pobj_param>({param(u"QVL_A", 1)});
    nd_cache_j03(m, j03, "I");
    nd_cache_j03(m, j03, nullptr);
    ndmodelcache_set_trnparams(record, xar_of<pobj_symval_pair>({pair(1)}), nullptr);
    // The handle, the entry "I" and the model's own slot.
    EXPECT_EQ(refs(j03), 3);

    pmeta_model *copy = pmeta_model_new_empty();
    // Copying the model with this flag also copies its record. The new one adds two references,
    // for its entry and its slot, which takes the count from 3 to 5.
    pmeta_model_copy(m, copy, nullptr, PMETA_COPY_PDM);
    ndmodelcache *copied = nd_model_cache(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, record);
    EXPECT_NE(copied->sysparams, record->sysparams);
    EXPECT_EQ(refs(j03), 5);

    // The model owns the record it is given and frees the one it had, so the two references added
    // by the copy go, 5 back to 3.
    pmeta_set_pdm_object(copy, new ndmodelcache());
    EXPECT_EQ(refs(j03), 3) << "the replaced record was freed";
    pmeta_model_release(&copy);
    // Releasing the model frees its record too and sets the caller's pointer to null. The count
    // falls from 3 to the handle's 1.
    pmeta_model_release(&m);
    EXPECT_EQ(refs(j03), 1) << "the record went with its model";
    EXPECT_EQ(m, nullptr);
}

// Binding by name changes the state of the whole process, so the test above runs in a child and
// the other tests here never see the bound functions.
TEST(NdModelCacheHost, BoundFunctionsInChildren) { testExpectChildrenPass("NdModelCacheChild", ""); }

} // namespace
