/*
** Instantiator chains over the model ND a loaded model carries in its ND
** cache, and the named wrappers through which every chain handed to the
** file core carries the name of the model it runs for.
**
** Version chains: four process-wide chains, built on first use and never
** freed, whose links hand out the model's cached model ND oldest version
** first. The core asks for one (hook 2) when none of its instantiators pairs
** with a registered propagator; the chain chosen ends at the newest version
** the model has:
**   A  J01                                  nothing newer cached
**   B  J01 J03                              J03
**   C  J01 J03 J03W L01                     L01
**   D  J01 J03 J03W L01 L01W L03            L03
** "W" links carry the same ND under the type names "ndmodel_j03::Model_J03W"
** and "ndmodel_l01::Model_L01W" (the model-file writer picks links by name).
**
** A wrapper chain mirrors the wrapped chain link for link and passes its
** own name to every call; with a filter it stops before the first link
** after the head that the filter rejects. Wrappers own the wrappers after
** them, never the wrapped links.
**
** Converting instantiators carry a function and a data pointer: a J03
** source (an object that makes a J03 model ND for a file name) offered as
** J03 and, converted, as L01. A chain of them lives as long as the source.
**
** One thread: the interface's caller, under the API lock.
*/
#pragma once

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "nd/engine/ndtyped.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"

/* (object name, type name of the next link, shared state) -> whether the
** wrapper chain goes on to that link. */
typedef bool (*nd_link_filter_fn)(const char *object_name, const char *type_name, int *state);

class ndnamedinst : public ndinstantiator {
public:
    /* A wrapper over inner and, link by link, over the rest of its chain
    ** while filter (when given) accepts the next link. A null state: one
    ** integer starting at 0, shared by this wrapper chain. */
    ndnamedinst(ndinstantiator *inner, const char *name, nd_link_filter_fn filter, int *state);
    ~ndnamedinst() override;

    bool instantiate_to_store(void *key, const char *ignored) override;
    const char *type_name() override;
    xobject *call(const char *ignored) override;
    void release(xobject **slot) override;

    qmoString name;
    ndinstantiator *inner;

private:
    ndnamedinst(ndinstantiator *inner, const char *name, nd_link_filter_fn filter, int *state, int *owned);
    void link_rest(nd_link_filter_fn filter, int *state);
    int *m_owned_state = nullptr;
};

/* Hook 2: a new wrapper, named name, over the version chain of the loaded
** model of that name and object type; null when it is not loaded. */
ndinstantiator *nd_model_version_chain(int type, const char *model_name);

/* The version chain A to D (0 to 3), built on first use. */
ndinstantiator *nd_version_chain(int which);

/* The cache readers of the links: the loaded model's own cached model ND
** of that version, or null (the cache keeps its reference). */
ND_Model_J01 *nd_chain_read_j01(const char *object_name);
ND_Model_J03 *nd_chain_read_j03(const char *object_name);
ND_Model_L01 *nd_chain_read_l01(const char *object_name);
ND_Model_L03 *nd_chain_read_l03(const char *object_name);

/* ---- converting instantiators ---- */

/* Makes a J03 model ND for a file name. */
class nd_j03_source {
public:
    explicit nd_j03_source(const xstring &type) : type(type) {}
    nd_j03_source(const nd_j03_source &) = delete;
    nd_j03_source &operator=(const nd_j03_source &) = delete;
    /* A new model ND with only a descriptor: the name part of the file
    ** name, Type the held type, RevNum -1, Verified true; null for a name
    ** that does not parse. Not yet referenced: the caller takes it. */
    virtual ND_Model_J03 *make(const char *file_name);
    virtual ~nd_j03_source() = default;

    xstring type;
};

/* A typed instantiator whose callback also receives a data pointer it does
** not own. */
template <class T> class ndxconvinst_cb : public ndxtypedinst_cb<T> {
public:
    typedef T *(*function_fn)(const char *object_name, void *data);

    ndxconvinst_cb(function_fn function, void *data, const char *type_name)
        : ndxtypedinst_cb<T>(nullptr, type_name), function(function), data(data)
    {
    }
    T *invoke(const char *object_name) override { return function ? function(object_name, data) : nullptr; }

    function_fn function;
    void *data;
};

/* The source's J03 model ND for the name (data: an nd_j03_source). */
ND_Model_J03 *nd_source_model_j03(const char *object_name, void *source);
/* The same converted up to L01; null when the source gives none. */
ND_Model_L01 *nd_convert_j03_to_l01(const char *object_name, void *source);

/* A new dependency on the model a path names: descriptor Name the model
** (instance) name, LibraryName the generic of an instance, Type the object
** type's extension in lower case, RevNum -1; the names as stored likewise;
** DepType dep_type; no reason, component, indirect members or parameters.
** Null for a path that does not parse. */
xrchandle<ND_Dependency_J03> nd_dependency_to_path(const char *path, int type, int dep_type);
