/*
** Version chains over a loaded model's cached model ND, the named wrappers
** that carry a model's name through a chain, and the converting
** instantiators over a J03 source.
*/
#include "nd/engine/ndvchain.h"

#include <new>
#include <string>

#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetafind.h"
#include "nd/engine/ndlocate.h"
#include "nd/engine/ndmodelcache.h"

/* ---- named wrappers ---- */

ndnamedinst::ndnamedinst(ndinstantiator *inner, const char *name, nd_link_filter_fn filter, int *state)
    : ndnamedinst(inner, name, filter, state, state ? nullptr : new int(0))
{
}

// owned is set only for the head of a wrapper chain that was given no state; the wrappers made in
// link_rest get null here and work on the int handed down to them.
ndnamedinst::ndnamedinst(ndinstantiator *inner, const char *name, nd_link_filter_fn filter, int *state, int *owned)
    : name(name), inner(inner), m_owned_state(owned)
{
    link_rest(filter, owned ? owned : state);
}

// Wraps the link after inner, whose constructor comes back here for the one after that, so the
// recursion is as deep as the chain is long. A filter that answers false ends the chain at this
// wrapper: links behind the refused one are not looked at. The filter is not asked about the
// head's own inner.
void ndnamedinst::link_rest(nd_link_filter_fn filter, int *state)
{
    ndinstantiator *following = inner ? inner->next : nullptr;
    if (!following || (filter && !filter(name.c_str(), following->type_name(), state)))
        return;
    // A wrapper that cannot be made ends the chain here.
    next = new (std::nothrow) ndnamedinst(following, name.c_str(), filter, state, nullptr);
}

// Null in all wrappers but an owning head, so the shared int is deleted once.
ndnamedinst::~ndnamedinst() { delete m_owned_state; }

// The caller's target name is ignored here and in call; the wrapper's own name takes its place,
// which is how one shared chain can serve many models.
bool ndnamedinst::instantiate_to_store(void *key, const char *)
{
    return inner && inner->instantiate_to_store(key, name.c_str());
}

const char *ndnamedinst::type_name() { return inner ? inner->type_name() : nullptr; }

xobject *ndnamedinst::call(const char *) { return inner ? inner->call(name.c_str()) : nullptr; }

void ndnamedinst::release(xobject **slot)
{
    // The inner instantiator took the reference in call, so it is the one to drop it.
    if (inner)
        inner->release(slot);
}

/* ---- cache readers ---- */

namespace {

/* The model's cached ND of one version for an object name: the instance's
** when the name is an instance's of a loaded generic. */
template <class T, xrchandle<T> (*cached)(void *, const char *)> T *read_cached(const char *object_name)
{
    char instance[ND_LOCATE_NAME_SIZE];
    void *model = nd_locate_model(object_name, instance, nullptr);
    // instance is read only after this test, once a model has been found; an empty one means the
    // model itself and is passed on as null.
    if (!model)
        return nullptr;
    // The cache keeps its reference: the pointer outlives the handle.
    return cached(model, instance[0] ? instance : nullptr).get();
}

} // namespace

// This reader and the three below return a borrowed pointer; callX adds the reference that its
// caller later releases.
ND_Model_J01 *nd_chain_read_j01(const char *object_name)
{
    return read_cached<ND_Model_J01, nd_cached_j01>(object_name);
}
ND_Model_J03 *nd_chain_read_j03(const char *object_name)
{
    return read_cached<ND_Model_J03, nd_cached_j03>(object_name);
}
ND_Model_L01 *nd_chain_read_l01(const char *object_name)
{
    return read_cached<ND_Model_L01, nd_cached_l01>(object_name);
}
ND_Model_L03 *nd_chain_read_l03(const char *object_name)
{
    return read_cached<ND_Model_L03, nd_cached_l03>(object_name);
}

/* ---- version chains ---- */

namespace {

enum Link { J01, J03, J03W, L01, L01W, L03 };

ndinstantiator *make_link(Link link)
{
    switch (link) {
    case J01: return new ndxtypedinst_cb<ND_Model_J01>(nd_chain_read_j01, nullptr);
    case J03: return new ndxtypedinst_cb<ND_Model_J03>(nd_chain_read_j03, nullptr);
    // Same reader as J03, but under another type name, so the same object can also be paired with
    // propagators registered for that name.
    case J03W: return new ndxtypedinst_cb<ND_Model_J03>(nd_chain_read_j03, "ndmodel_j03::Model_J03W");
    case L01: return new ndxtypedinst_cb<ND_Model_L01>(nd_chain_read_l01, nullptr);
    case L01W: return new ndxtypedinst_cb<ND_Model_L01>(nd_chain_read_l01, "ndmodel_l01::Model_L01W");
    case L03: return new ndxtypedinst_cb<ND_Model_L03>(nd_chain_read_l03, nullptr);
    }
    return nullptr;
}

/* The chains A to D, links head first; every link is an object of its own. */
struct ChainRow {
    // The number of links in use. Entries of links beyond it are zero, which equals J01, so a loop
    // must stop at length: the second row would otherwise add four more J01 links.
    int length;
    Link links[6];
};
// Each row begins with the whole row before it, so a higher index offers the same versions and
// more. nd_model_version_chain relies on this order when it picks an index.
constexpr ChainRow kChains[4] = {
    {1, {J01}},
    {2, {J01, J03}},
    {4, {J01, J03, J03W, L01}},
    {6, {J01, J03, J03W, L01, L01W, L03}},
};

ndinstantiator **chains()
{
    // Kept for the process: reachable from here until it ends.
    static ndinstantiator *made[4] = {};
    return made;
}

void build_chains()
{
    ndinstantiator **made = chains();
    // The first entry stands for all four, as they are built in one pass.
    if (made[0])
        return;
    for (int c = 0; c < 4; c++) {
        ndinstantiator *head = make_link(kChains[c].links[0]);
        for (int i = 1; i < kChains[c].length; i++)
            head->append(make_link(kChains[c].links[i]));
        made[c] = head;
    }
}

} // namespace

ndinstantiator *nd_version_chain(int which)
{
    if (which < 0 || which > 3)
        return nullptr;
    build_chains();
    return chains()[which];
}

ndinstantiator *nd_model_version_chain(int type, const char *model_name)
{
    // Bounds the text before it is converted into the fixed-size buffer below.
    if (!model_name || std::char_traits<char>::length(model_name) >= PFA_NAME_SIZE)
        return nullptr;
    wchar16 wide[2 * PFA_NAME_SIZE + 2];
    if (!vyr_str_to_wstr(wide, model_name))
        return nullptr;
    void *model = pmeta_lookup_model_by_name(wide, type, 0);
    if (!model)
        return nullptr;
    int which = 0;
    // Tested from the newest version down, so the first hit decides. A model with a cached L01 but
    // no L03 gets 2, the chain J01, J03, J03W, L01; one with none of the three keeps 0, J01 alone.
    if (!nd_cached_l03(model, nullptr).isNull())
        which = 3;
    else if (!nd_cached_l01(model, nullptr).isNull())
        which = 2;
    else if (!nd_cached_j03(model, nullptr).isNull())
        which = 1;
    // With no filter every link is wrapped, so index 3 gives six wrappers. They are new on each
    // call, while the chain beneath them is shared and must not be changed through them.
    return new (std::nothrow) ndnamedinst(nd_version_chain(which), model_name, nullptr, nullptr);
}

/* ---- converting instantiators ---- */

ND_Model_J03 *nd_j03_source::make(const char *file_name)
{
    if (!file_name || std::char_traits<char>::length(file_name) >= PFA_NAME_SIZE)
        return nullptr;
    wchar16 wide[2 * PFA_NAME_SIZE + 2], name[PFA_NAME_SIZE];
    // The conversion has to come first, since the path is parsed from wide; name is used only when
    // both steps succeed.
    if (!vyr_str_to_wstr(wide, file_name) || model_name_of_path(wide, name) != FNAME_OK)
        return nullptr;
    xrchandle<ND_ModelDescriptor_J03> descriptor(
        new ND_ModelDescriptor_J03_i(xstring(name), xstring(), type, xstring(), -1));
    ND_Model_J03 *model = new ND_Model_J03_i(descriptor, nullptr, nullptr, nullptr, nullptr, 1);
    // Returned bare, as a handle here would drop its reference on return; the receiver takes its
    // own, as nd_convert_j03_to_l01 does.
    return model;
}

ND_Model_J03 *nd_source_model_j03(const char *object_name, void *source)
{
    // The cast is unchecked: source must be an nd_j03_source or null.
    return source ? static_cast<nd_j03_source *>(source)->make(object_name) : nullptr;
}

ND_Model_L01 *nd_convert_j03_to_l01(const char *object_name, void *source)
{
    // The handle also lets go of the J03 model when the L01 object cannot be allocated.
    xrchandle<ND_Model_J03> j03 = nd_source_model_j03(object_name, source);
    if (j03.isNull())
        return nullptr;
    // The new model holds the J03 it was made from.
    return new (std::nothrow) ND_Model_L01_i(j03);
}

xrchandle<ND_Dependency_J03> nd_dependency_to_path(const char *path, int type, int dep_type)
{
    if (!path || std::char_traits<char>::length(path) >= PFA_NAME_SIZE)
        return nullptr;
    wchar16 wide[2 * PFA_NAME_SIZE + 2];
    wchar16 instance[PFA_NAME_SIZE], generic[PFA_NAME_SIZE];
    if (!vyr_str_to_wstr(wide, path) ||
        generic_parse_filename_buffer(wide, nullptr, instance, generic, nullptr, nullptr) != FNAME_OK || !generic[0])
        return nullptr;
    std::string ext;
    // Lowers ASCII letters only, independent of the locale: "PRT" becomes "prt". A type without an
    // extension leaves ext empty.
    if (const char *e = obj_type_get_ext(type))
        for (; *e; e++)
            ext += (*e >= 'A' && *e <= 'Z') ? char(*e - 'A' + 'a') : *e;
    // For a plain model the parser leaves instance empty and puts the name in generic. Instance A
    // of generic B thus gives name A and library B, while plain B gives name B and an empty
    // library.
    const bool of_instance = instance[0] != 0;
    const xstring name(of_instance ? instance : generic);
    const xstring library = of_instance ? xstring(generic) : xstring();
    xrchandle<ND_ModelDescriptor_J03> descriptor(
        new ND_ModelDescriptor_J03_i(name, library, xstring(ext.c_str()), xstring(), -1));
    // Name and library are the same values the descriptor got, so the two agree.
    return new ND_Dependency_J03_i(descriptor, name, library, dep_type, xstring(), XINT_NULL, XINT_NULL, nullptr,
                                   nullptr, nullptr);
}
