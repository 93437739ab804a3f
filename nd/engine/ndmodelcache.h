/*
** The ND a loaded model carries: one record per model, held by the store in
** the model record's PDM-object slot as an opaque pointer. Builders put the
** ND they make into it and read back what an earlier merge left; merge
** propagators put incoming ND into it.
**
** Per model ND version, and for the instance increments, the trail and the
** system parameters, the record keeps the model's own object and a map by
** instance key. The key of an instance name is the narrow name upper-cased
** by the toolkit, compared byte-wise, so look-ups ignore letter case. Every
** handle holds one reference; the record owns its arrays and handles.
**
** Every kind has four operations, made from one table by one template:
**   ndmodelcache_get_<kind>(instance or null, cache)       -> handle
**   ndmodelcache_put_<kind>(instance or null, cache, obj)  -> cache used
**   nd_cached_<kind>(model, instance or null)              -> handle
**   nd_cache_<kind>(model, obj, instance or null)
** for the kinds j01, j03, l01, l03, increments, trail and sysparams_nd. A
** put on a null cache makes a new record; a model put attaches a record it
** made to the model. The increments have no own-model slot: without an
** instance name they store nothing and give null.
**
** Only the thread of the exported interface comes here, under its lock.
*/
#pragma once

#include "basictk/rtlcore/stringsrc/qmostrcontainers.h"
#include "modeldata/pobjparam.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_simprep_j03.h"
#include "nd/gen/nd_simprep_l01.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndmodel_l03_d.h"
#include "nd/gen/ndmodel_l03_p.h"
#include "nd/gen/ndpobject_j01.h"
#include "nd/gen/pdmtrail_l03.h"

/* Instance key -> handle. */
template <class T> using ndcache_map = qmoStringMap<xrchandle<T>>;

class ndmodelcache {
public:
    ndmodelcache() = default;
    /* Shares every ND object (one more reference each); the parameter arrays
    ** are copied record by record. */
    ndmodelcache(const ndmodelcache &other);
    ndmodelcache &operator=(const ndmodelcache &) = delete;
    ~ndmodelcache();

    xrchandle<ND_Model_J01> j01;
    ndcache_map<ND_Model_J01> j01_by_instance;
    xrchandle<ND_Model_J03> j03;
    ndcache_map<ND_Model_J03> j03_by_instance;
    xrchandle<ND_Model_L01> l01;
    ndcache_map<ND_Model_L01> l01_by_instance;
    xrchandle<ND_Model_L03> l03;
    ndcache_map<ND_Model_L03> l03_by_instance;
    xrchandle<ND_Model_L03_D> l03_d;
    xrchandle<ND_Model_L03_P> l03_p;
    /* The last L03_D or L03_P stored came through the core's PDM ND path. */
    unsigned char from_pdm_nd = 0;
    ndcache_map<ND_Model_L03> increments;
    xrchandle<ND_PDMTrail_L03> trail;
    ndcache_map<ND_PDMTrail_L03> trail_by_instance;
    /* xar of owned parameter records of the store: the system parameters
    ** the store reads through "pdmobject_get_sysparams". */
    pobj_param **sysparams = nullptr;
    /* xar of owned {number, value} records: the transient parameters. */
    pobj_symval_pair **trnparams = nullptr;
    xrchandle<ND_ParamArray> sysparams_nd;
    ndcache_map<ND_ParamArray> sysparams_nd_by_instance;
    xrchandle<ND_SimpRep_J03> simprep_j03;
    xrchandle<ND_SimpRepArray_L01> simprep_array_l01;
};

/* The kinds with a map by instance: (name, ND class, own slot or nullptr,
** map). */
#define ND_MODEL_CACHE_KINDS(X)                                                                                        \
    X(j01, ND_Model_J01, &ndmodelcache::j01, &ndmodelcache::j01_by_instance)                                           \
    X(j03, ND_Model_J03, &ndmodelcache::j03, &ndmodelcache::j03_by_instance)                                           \
    X(l01, ND_Model_L01, &ndmodelcache::l01, &ndmodelcache::l01_by_instance)                                           \
    X(l03, ND_Model_L03, &ndmodelcache::l03, &ndmodelcache::l03_by_instance)                                           \
    X(increments, ND_Model_L03, nullptr, &ndmodelcache::increments)                                                    \
    X(trail, ND_PDMTrail_L03, &ndmodelcache::trail, &ndmodelcache::trail_by_instance)                                  \
    X(sysparams_nd, ND_ParamArray, &ndmodelcache::sysparams_nd, &ndmodelcache::sysparams_nd_by_instance)

#define ND_MODEL_CACHE_DECLARE(kind, T, own, map)                                                                      \
    xrchandle<T> ndmodelcache_get_##kind(const char *instance, ndmodelcache *cache);                                   \
    ndmodelcache *ndmodelcache_put_##kind(const char *instance, ndmodelcache *cache, T *object);                       \
    xrchandle<T> nd_cached_##kind(void *model, const char *instance);                                                  \
    void nd_cache_##kind(void *model, T *object, const char *instance);
ND_MODEL_CACHE_KINDS(ND_MODEL_CACHE_DECLARE)
#undef ND_MODEL_CACHE_DECLARE

/* The model's record; null when it has none or the model is unknown. */
ndmodelcache *nd_model_cache(void *model);

/* ---- single slots: a record form that makes the record when needed, and a
** model form that attaches a record it made ---- */

/* Setting the object already held writes an ORDER_DEBUG note and changes
** nothing. */
ndmodelcache *ndmodelcache_set_l03_d(ndmodelcache *cache, ND_Model_L03_D *object);
void nd_cache_l03_d(void *model, ND_Model_L03_D *object);
ndmodelcache *ndmodelcache_set_l03_p(ndmodelcache *cache, ND_Model_L03_P *object);
void nd_cache_l03_p(void *model, ND_Model_L03_P *object);

ndmodelcache *ndmodelcache_set_from_pdm_nd(ndmodelcache *cache, int flag);
void nd_cache_from_pdm_nd(void *model, int flag);
int ndmodelcache_get_from_pdm_nd(const ndmodelcache *cache);
/* 0 when the model has no record. */
int nd_cached_from_pdm_nd(void *model);

ndmodelcache *ndmodelcache_set_simprep_j03(ndmodelcache *cache, ND_SimpRep_J03 *object);
void nd_cache_simprep_j03(void *model, ND_SimpRep_J03 *object);
ndmodelcache *ndmodelcache_set_simprep_array_l01(ndmodelcache *cache, ND_SimpRepArray_L01 *object);
void nd_cache_simprep_array_l01(void *model, ND_SimpRepArray_L01 *object);

/* Frees the held array with its records and keeps array (which the record
** then owns). There is one array per model: an instance name is reported
** and the array stored as the model's. */
ndmodelcache *ndmodelcache_set_trnparams(ndmodelcache *cache, pobj_symval_pair **array, const char *instance);
/* 0 when the model has no record (*out untouched); else 1 and *out the
** record's array, still the record's. An instance name is reported and
** ignored. */
int nd_cached_trnparams(void *model, pobj_symval_pair ***out, const char *instance);

/* The slot's object with one new reference; null without a record. */
xrchandle<ND_Model_L03_D> nd_cached_l03_d(void *model);
xrchandle<ND_Model_L03_P> nd_cached_l03_p(void *model);
xrchandle<ND_SimpRep_J03> nd_cached_simprep_j03(void *model);
xrchandle<ND_SimpRepArray_L01> nd_cached_simprep_array_l01(void *model);

/* ---- propagator callbacks: store incoming ND into the record of the
** core's current ND target when its name equals name ---- */

/* True when stored. The current ND target is cleared on every path. */
bool nd_store_model_l03_p(ND_Model_L03_P *object, const char *name);
bool nd_store_model_l03_d(ND_Model_L03_D *object, const char *name);
/* Stores the representation and still answers false. */
bool nd_store_simprep_j03(ND_SimpRep_J03 *object, const char *name);

/* Binds "pdmobject_make_new", "pdmobject_copy", "pdmobject_free" and
** "pdmobject_get_sysparams", each only when nothing is bound under the name
** yet; true when every binding made succeeded. */
bool nd_bind_pdmobject_functions();
