/*
** A model record of the store for the engine's cache tests, with a header of
** its own when asked; whatever cache it holds is deleted with it, as the
** bound "pdmobject_free" would (test processes bind nothing).
*/
#pragma once

#include "modeldata/pmetamodel.h"
#include "nd/engine/ndmodelcache.h"

namespace ndcachetest {

struct Model {
    Model() : m(pmeta_model_alloc(1)) {}
    /* header true: a record with a header of its own. */
    explicit Model(bool header) : m(pmeta_model_alloc(header ? 0 : 1)) {}
    /* no_p_obj 0: a record with a header of its own. */
    explicit Model(int no_p_obj) : m(pmeta_model_alloc(no_p_obj)) {}
    ~Model()
    {
        delete nd_model_cache(m);
        m->pdm_object = nullptr;
        pmeta_model_release(&m);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;
    ndmodelcache *cache() const { return nd_model_cache(m); }
    P_object *header() const { return m->p_obj; }
    pmeta_model *m;
};

} // namespace ndcachetest
