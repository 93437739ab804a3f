/*
** The model ND cache, its propagator callbacks and the host functions that
** let the store copy and free it with the model record.
*/
#include "nd/engine/ndmodelcache.h"

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"

namespace {

void free_trnparams(pobj_symval_pair ***array)
{
    if (*array)
        release_pointer_xar(array, [](void *e) { symval_pair_release(static_cast<pobj_symval_pair *>(e)); });
    *array = nullptr;
}

/* The narrow name upper-cased by the toolkit. */
qmoString instance_key(const char *instance) { return qmoString(instance).ToUpper(); }

/* Runs put on the model's record and attaches the record put answers when
** the model had another. A record made for a model the store does not know
** is deleted again, and a null answer never detaches the model's record. */
template <class Put> void with_model_record(void *model, Put put)
{
    // held is null for a model without a record, and the put functions then make one. A result
    // equal to held was changed in place and needs no attaching; a new one belongs to the model
    // once pmeta_set_pdm_object accepts it.
    ndmodelcache *held = nd_model_cache(model);
    ndmodelcache *used = put(held);
    if (used && used != held && !pmeta_set_pdm_object(model, used))
        delete used;
}

/* One kind's four operations over its own slot (none when Own is null) and
** its map by instance key. */
template <class T, xrchandle<T> ndmodelcache::*Own, ndcache_map<T> ndmodelcache::*Map> struct ndcache_kind {
    // A null instance reads the model's own slot, a name reads the map under its upper-cased form,
    // so bolt and BOLT share an entry. A kind without an own slot answers null when no instance is
    // given, as does a null cache.
    static xrchandle<T> get(const char *instance, ndmodelcache *cache)
    {
        xrchandle<T> found;
        if (!cache)
            return found;
        if (instance)
            (cache->*Map).Lookup(instance_key(instance), found);
        else if constexpr (Own != nullptr)
            found = cache->*Own;
        return found;
    }

    static ndmodelcache *put(const char *instance, ndmodelcache *cache, T *object)
    {
        // Checked before the cache is made, so that a call with nowhere to store the object does
        // not create an empty record. The null result tells with_model_record to leave the model
        // alone.
        if constexpr (Own == nullptr)
            if (!instance)
                return nullptr;
        if (!cache)
            cache = new ndmodelcache();
        if (instance)
            (cache->*Map).Insert(instance_key(instance), xrchandle<T>(object));
        else if constexpr (Own != nullptr)
            cache->*Own = object;
        return cache;
    }

    static xrchandle<T> model_get(void *model, const char *instance) { return get(instance, nd_model_cache(model)); }

    static void model_put(void *model, T *object, const char *instance)
    {
        // Keeps a reference for the whole call, so the object outlives a put that stores nothing
        // and a new record that is deleted again.
        xrchandle<T> hold(object);
        with_model_record(model, [&](ndmodelcache *cache) { return put(instance, cache, object); });
    }
};

/* The single slots' setter: the note for the object already held. */
template <class T> ndmodelcache *set_l03_slot(ndmodelcache *cache, xrchandle<T> ndmodelcache::*slot, T *object)
{
    if (!cache)
        cache = new ndmodelcache();
    // Storing the held object again is only noted in the debug log. A null object does not take
    // this branch: it goes on to clear the slot.
    if (object && (cache->*slot).get() == object) {
        dbg_order_debug("pdmobject_set_ndmodel_l03_p", "suspicious call!!!");
        return cache;
    }
    cache->*slot = object;
    return cache;
}

template <class T> ndmodelcache *set_slot(ndmodelcache *cache, xrchandle<T> ndmodelcache::*slot, T *object)
{
    if (!cache)
        cache = new ndmodelcache();
    cache->*slot = object;
    return cache;
}

template <class T> xrchandle<T> cached_slot(void *model, xrchandle<T> ndmodelcache::*slot)
{
    ndmodelcache *cache = nd_model_cache(model);
    return cache ? cache->*slot : xrchandle<T>();
}

/* Clears the core's current ND target when the callback ends, however it
** ends. */
struct target_clearer {
    target_clearer() = default;
    target_clearer(const target_clearer &) = delete;
    target_clearer &operator=(const target_clearer &) = delete;
    ~target_clearer() { pfa_nd_set_propagated_model(nullptr, nullptr); }
};

// Finds the model being propagated by name, caches the object through cache_it, then sets the
// from_pdm_nd flag, resets the mode and runs the trace hook. Nothing is stored without an object,
// a name and a model for it.
template <class T> bool store_l03(T *object, const char *name, void (*cache_it)(void *, T *))
{
    // Declared first so that the early returns below clear the propagation target as well as the
    // normal path.
    target_clearer clear;
    if (!object)
        return false;
    void *model = name ? pfa_nd_propagated_model(name) : nullptr;
    if (!model)
        return false;
    cache_it(model, object);
    // The mode must be read before the next call resets it to -1; the flag is 1 for mode 1 and 0
    // for any other.
    nd_cache_from_pdm_nd(model, pfa_nd_mode() == 1 ? 1 : 0);
    pfa_nd_set_mode(-1);
    pfa_nd_call_trace_hook(xobjectof(object), const_cast<char *>(name), 1);
    // Clearing a flag needs no header to be made for it.
    if (pmeta_model *m = pmeta_model_resolve(model); m && m->p_obj)
        set_pobj_upd_by_pre_l03_nd(m->p_obj, 0);
    return true;
}

/* ---- the host functions ---- */

void *host_make_new() { return new ndmodelcache(); }

// The record arrives as a bare pointer, so it must be one made as an ndmodelcache; the cast checks
// nothing. A null record copies to null.
void *host_copy(void *record) { return record ? new ndmodelcache(*static_cast<ndmodelcache *>(record)) : nullptr; }

void host_free(void **record)
{
    if (!record || !*record)
        return;
    delete static_cast<ndmodelcache *>(*record);
    *record = nullptr;
}

// Answers the address of the sysparams field, not the array in it, so it is usable even while the
// array is null and only as long as the record lives.
void *host_get_sysparams(void *record)
{
    return record ? static_cast<void *>(&static_cast<ndmodelcache *>(record)->sysparams) : nullptr;
}

} // namespace

// The ND objects are shared with the source through their handles; only the two raw arrays are
// duplicated, in the body. The list is written out by hand, so a new field must be added here or
// copies will lack it.
ndmodelcache::ndmodelcache(const ndmodelcache &other)
    : j01(other.j01), j01_by_instance(other.j01_by_instance), j03(other.j03), j03_by_instance(other.j03_by_instance),
      l01(other.l01), l01_by_instance(other.l01_by_instance), l03(other.l03), l03_by_instance(other.l03_by_instance),
      l03_d(other.l03_d), l03_p(other.l03_p), from_pdm_nd(other.from_pdm_nd), increments(other.increments),
      trail(other.trail), trail_by_instance(other.trail_by_instance), sysparams_nd(other.sysparams_nd),
      sysparams_nd_by_instance(other.sysparams_nd_by_instance), simprep_j03(other.simprep_j03),
      simprep_array_l01(other.simprep_array_l01)
{
    // Each record frees its own arrays in the destructor, so a shared pointer would be freed
    // twice.
    if (other.sysparams)
        sysparams = reinterpret_cast<pobj_param **>(
            xar_map_copy(reinterpret_cast<void *const *>(other.sysparams),
                         [](void *e) -> void * { return pobj_copy_param(static_cast<pobj_param *>(e)); }));
    if (other.trnparams)
        trnparams = reinterpret_cast<pobj_symval_pair **>(
            xar_map_copy(reinterpret_cast<void *const *>(other.trnparams),
                         [](void *e) -> void * { return symval_pair_copy(static_cast<pobj_symval_pair *>(e)); }));
}

ndmodelcache::~ndmodelcache()
{
    pobj_free_user_symbols(&sysparams);
    free_trnparams(&trnparams);
}

// Only looks: a model without a record gives null and none is made. The pointer is borrowed, as
// the record belongs to the model.
ndmodelcache *nd_model_cache(void *model)
{
    void *held = nullptr;
    return model && pmeta_get_pdm_object(model, &held) ? static_cast<ndmodelcache *>(held) : nullptr;
}

// Four functions for each kind: get and put work on a cache in hand, nd_cached_ and nd_cache_
// start from the model. A put result must be kept by the caller, whereas nd_cache_ attaches a new
// record itself. own may be null for a kind stored by instance only.
#define ND_MODEL_CACHE_DEFINE(kind, T, own, map)                                                                       \
    xrchandle<T> ndmodelcache_get_##kind(const char *instance, ndmodelcache *cache)                                    \
    {                                                                                                                  \
        return ndcache_kind<T, own, map>::get(instance, cache);                                                        \
    }                                                                                                                  \
    ndmodelcache *ndmodelcache_put_##kind(const char *instance, ndmodelcache *cache, T *object)                        \
    {                                                                                                                  \
        return ndcache_kind<T, own, map>::put(instance, cache, object);                                                \
    }                                                                                                                  \
    xrchandle<T> nd_cached_##kind(void *model, const char *instance)                                                   \
    {                                                                                                                  \
        return ndcache_kind<T, own, map>::model_get(model, instance);                                                  \
    }                                                                                                                  \
    void nd_cache_##kind(void *model, T *object, const char *instance)                                                 \
    {                                                                                                                  \
        ndcache_kind<T, own, map>::model_put(model, object, instance);                                                 \
    }
ND_MODEL_CACHE_KINDS(ND_MODEL_CACHE_DEFINE)
#undef ND_MODEL_CACHE_DEFINE

ndmodelcache *ndmodelcache_set_l03_d(ndmodelcache *cache, ND_Model_L03_D *object)
{
    return set_l03_slot(cache, &ndmodelcache::l03_d, object);
}

void nd_cache_l03_d(void *model, ND_Model_L03_D *object)
{
    with_model_record(model, [&](ndmodelcache *cache) { return ndmodelcache_set_l03_d(cache, object); });
}

ndmodelcache *ndmodelcache_set_l03_p(ndmodelcache *cache, ND_Model_L03_P *object)
{
    return set_l03_slot(cache, &ndmodelcache::l03_p, object);
}

void nd_cache_l03_p(void *model, ND_Model_L03_P *object)
{
    with_model_record(model, [&](ndmodelcache *cache) { return ndmodelcache_set_l03_p(cache, object); });
}

ndmodelcache *ndmodelcache_set_from_pdm_nd(ndmodelcache *cache, int flag)
{
    if (!cache)
        cache = new ndmodelcache();
    // Kept in one byte, so values from 0 to 255 come back unchanged; store_l03 passes 0 or 1.
    cache->from_pdm_nd = (unsigned char)flag;
    return cache;
}

void nd_cache_from_pdm_nd(void *model, int flag)
{
    with_model_record(model, [&](ndmodelcache *cache) { return ndmodelcache_set_from_pdm_nd(cache, flag); });
}

int ndmodelcache_get_from_pdm_nd(const ndmodelcache *cache) { return cache ? cache->from_pdm_nd : 0; }

int nd_cached_from_pdm_nd(void *model) { return ndmodelcache_get_from_pdm_nd(nd_model_cache(model)); }

ndmodelcache *ndmodelcache_set_simprep_j03(ndmodelcache *cache, ND_SimpRep_J03 *object)
{
    return set_slot(cache, &ndmodelcache::simprep_j03, object);
}

void nd_cache_simprep_j03(void *model, ND_SimpRep_J03 *object)
{
    with_model_record(model, [&](ndmodelcache *cache) { return ndmodelcache_set_simprep_j03(cache, object); });
}

ndmodelcache *ndmodelcache_set_simprep_array_l01(ndmodelcache *cache, ND_SimpRepArray_L01 *object)
{
    return set_slot(cache, &ndmodelcache::simprep_array_l01, object);
}

void nd_cache_simprep_array_l01(void *model, ND_SimpRepArray_L01 *object)
{
    with_model_record(model, [&](ndmodelcache *cache) { return ndmodelcache_set_simprep_array_l01(cache, object); });
}

ndmodelcache *ndmodelcache_set_trnparams(ndmodelcache *cache, pobj_symval_pair **array, const char *instance)
{
    if (instance)
        dbg_err_crash("pdmobject_get_trnparams", "instname not supported");
    if (!cache)
        cache = new ndmodelcache();
    // Passing the array already held must not free it, as it would then be stored dangling. A null
    // array frees the held one and leaves none.
    if (cache->trnparams != array) {
        free_trnparams(&cache->trnparams);
        cache->trnparams = array;
    }
    return cache;
}

// 1 means that the model has a cache, not that there are pairs: *out can still be null. With 0,
// *out is untouched. The array stays the cache's, so it must not be freed or used after a
// replacement.
int nd_cached_trnparams(void *model, pobj_symval_pair ***out, const char *instance)
{
    ndmodelcache *cache = nd_model_cache(model);
    if (!cache)
        return 0;
    if (instance)
        dbg_err_crash("pdmobject_get_trnparams", "instname not supported");
    if (out)
        *out = cache->trnparams;
    return 1;
}

xrchandle<ND_Model_L03_D> nd_cached_l03_d(void *model) { return cached_slot(model, &ndmodelcache::l03_d); }
xrchandle<ND_Model_L03_P> nd_cached_l03_p(void *model) { return cached_slot(model, &ndmodelcache::l03_p); }
xrchandle<ND_SimpRep_J03> nd_cached_simprep_j03(void *model) { return cached_slot(model, &ndmodelcache::simprep_j03); }
xrchandle<ND_SimpRepArray_L01> nd_cached_simprep_array_l01(void *model)
{
    return cached_slot(model, &ndmodelcache::simprep_array_l01);
}

bool nd_store_model_l03_p(ND_Model_L03_P *object, const char *name) { return store_l03(object, name, &nd_cache_l03_p); }

bool nd_store_model_l03_d(ND_Model_L03_D *object, const char *name) { return store_l03(object, name, &nd_cache_l03_d); }

bool nd_store_simprep_j03(ND_SimpRep_J03 *object, const char *name)
{
    // Without an object or a name no model is sought. The target, the mode and the from_pdm_nd
    // flag stay as they are, unlike in store_l03.
    void *model = object && name ? pfa_nd_propagated_model(name) : nullptr;
    if (!model)
        return false;
    nd_cache_simprep_j03(model, object);
    pfa_nd_call_trace_hook(xobjectof(object), const_cast<char *>(name), 1);
    return false;
}

bool nd_bind_pdmobject_functions()
{
    struct binding {
        const char *name;
        vyr_func_ptr func;
    };
    // The casts drop the signatures, so each function's parameters must match what the host calls
    // under that name.
    const binding bindings[] = {
        {"pdmobject_copy", reinterpret_cast<vyr_func_ptr>(&host_copy)},
        {"pdmobject_free", reinterpret_cast<vyr_func_ptr>(&host_free)},
        {"pdmobject_make_new", reinterpret_cast<vyr_func_ptr>(&host_make_new)},
        {"pdmobject_get_sysparams", reinterpret_cast<vyr_func_ptr>(&host_get_sysparams)},
    };
    bool all = true;
    // A name already bound is left alone and counts as done, so a later call can still give true.
    // A failed bind does not stop the rest.
    for (const binding &b : bindings)
        if (!vyr_is_bound(b.name) && !vyr_bind(b.name, b.func))
            all = false;
    return all;
}
