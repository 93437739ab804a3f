/*
** Source chains attached to model-file records, and the authoring-
** application instantiator.
*/
#include "nd/engine/ndattach.h"

#include <mutex>
#include <new>

#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"

namespace {

/* Name and extension: the name the location knows the model's ND by. */
constexpr int kNameAndExt = PFA_SEL_NAME | PFA_SEL_EXT;

ndinstantiator *make_source_chain(nd_j03_source *source)
{
    ndinstantiator *head = new ndxconvinst_cb<ND_Model_J03>(nd_source_model_j03, source, nullptr);
    head->append(new ndxconvinst_cb<ND_Model_J03>(nd_source_model_j03, source, "ndmodel_j03::Model_J03W"));
    head->append(new ndxconvinst_cb<ND_Model_L01>(nd_convert_j03_to_l01, source, nullptr));
    head->append(new ndxconvinst_cb<ND_Model_L01>(nd_convert_j03_to_l01, source, "ndmodel_l01::Model_L01W"));
    return head;
}

/* Hands the chain to the file's location under the file's name. */
int attach_named(pfa_file *file, ndinstantiator *chain)
{
    char name[PFA_NAME_SIZE];
    if (const int r = pfa_get_file_name(file, kNameAndExt, name))
        return r;
    ndnamedinst *wrapper = new ndnamedinst(chain, name, nullptr, nullptr);
    void *objects[1] = {wrapper};
    pfa_attach_neutral_data(file, 1, objects);
    const int r = pfa_detach_neutral_data(file);
    // The file layer keeps no pointer to it once detached.
    delete wrapper;
    return r;
}

/* One attach at a time: the shared sources keep their values until the
** location has taken the ND, and the file layer's records, attachments and
** pools, unguarded while threading is off, see one caller. Recursive, for a
** location that attaches again from its store callback. */
std::recursive_mutex &attach_lock()
{
    static std::recursive_mutex *lock = new std::recursive_mutex;
    return *lock;
}

} // namespace

ND_Model_J03 *nd_single_dependency_source::make(const char *file_name)
{
    return nd_single_dependency_model_j03(file_name, path.c_str(), type, dep_type);
}

ND_Model_J03 *nd_single_dependency_model_j03(const char *file_name, const char *path, int type, int dep_type)
{
    if (!file_name || std::char_traits<char>::length(file_name) >= PFA_NAME_SIZE)
        return nullptr;
    wchar16 wide[2 * PFA_NAME_SIZE + 2], name[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    if (!vyr_str_to_wstr(wide, file_name) || parse_filename_buffer(wide, nullptr, name, ext, nullptr) != 0)
        return nullptr;
    xrchandle<ND_Dependency_J03> dependency = nd_dependency_to_path(path, type, dep_type);
    if (dependency.isNull())
        return nullptr;
    xrchandle<ND_ModelDescriptor_J03> descriptor(
        new ND_ModelDescriptor_J03_i(xstring(name), xstring(), xstring(ext), xstring(), -1));
    xrchandle<ND_DependencySet_J03> set(new ND_DependencySet_J03(1));
    set->append(dependency);
    xrchandle<ND_ModelDependencies_J03> dependencies(new ND_ModelDependencies_J03_i(set));
    return new ND_Model_J03_i(descriptor, nullptr, dependencies, nullptr, nullptr, 1);
}

int nd_attach_source_chain(pfa_file *file, nd_j03_source *source, ndinstantiator **slot)
{
    if (!slot)
        return PFA_E_INVALID_INPUT;
    std::lock_guard<std::recursive_mutex> hold(attach_lock());
    if (!*slot)
        *slot = make_source_chain(source);
    return attach_named(file, *slot);
}

int nd_attach_descriptor_model(pfa_file *file, const char *type)
{
    // Kept for the process: the chain below points at it.
    static nd_j03_source *source = new nd_j03_source(xstring());
    static ndinstantiator *chain = nullptr;
    std::lock_guard<std::recursive_mutex> hold(attach_lock());
    source->type = xstring(type);
    return nd_attach_source_chain(file, source, &chain);
}

int nd_attach_dependency_model(pfa_file *file, const char *path, int type, int dep_type)
{
    static nd_single_dependency_source *source = new nd_single_dependency_source;
    static ndinstantiator *chain = nullptr;
    std::lock_guard<std::recursive_mutex> hold(attach_lock());
    source->path = path ? path : "";
    source->type = type;
    source->dep_type = dep_type;
    return nd_attach_source_chain(file, source, &chain);
}

ND_AuthApp_L01 *nd_make_authapp(const char *, void *record)
{
    const auto *r = static_cast<const nd_authapp_record *>(record);
    return r ? new (std::nothrow) ND_AuthApp_L01_i(xstring(r->name), xstring(r->version)) : nullptr;
}

/* Record and chain belong to the call: the location takes the ND before the
** detach, while the caller's texts are alive. Only the file layer's part is
** shared with other calls, under the lock. */
int nd_attach_authapp(pfa_file *file, const char *name, const char *version)
{
    nd_authapp_record record{name, version};
    ndxconvinst_cb<ND_AuthApp_L01> chain(nd_make_authapp, &record, nullptr);
    std::lock_guard<std::recursive_mutex> hold(attach_lock());
    return attach_named(file, &chain);
}
