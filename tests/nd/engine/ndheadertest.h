/*
** Helpers of the tests that carry values between a model's header and its
** ND: a model record with a header of its own, and a model spelled out.
*/
#pragma once

#include <string>

#include "modeldata/pmetamodel.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/ndbindtest.h"

namespace ndheadertest {

/* A model record with a header of its own, released at the end of the scope. */
struct Record {
    pmeta_model *m = pmeta_model_alloc(0);
    Record() = default;
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    ~Record() { pmeta_model_release(&m); }
    P_object *header() const { return m->p_obj; }
};

/* The whole graph spelled out through its descriptors. */
inline std::string dump(const xrchandle<ND_Model_L03> &m) { return ndbindtest::describe(ndbindtest::obj(m.get())); }

} // namespace ndheadertest
