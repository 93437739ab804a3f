/*
** The ghost list of model records loaded for reference.
*/
#include "modeldata/ghostlist.h"

#include <memory>
#include <vector>

#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "modeldata/pmetamodel.h"

namespace {

/* Entries stay where they are while others come and go: find hands out
** their addresses. */
std::vector<std::unique_ptr<ghost_entry>> &ghosts()
{
    static std::vector<std::unique_ptr<ghost_entry>> list;
    return list;
}

bool matches(const ghost_entry &e, const wchar16 *name, int type)
{
    return e.type == type && vyr_wstrcasecmp(e.file_name, name) == 0;
}

} // namespace

int add_to_ghost_list(const wchar16 *file_name, int type, void *meta)
{
    // The length must stay below 260 because the entry's buffer also holds the terminator: 259
    // characters fit, 260 are refused. The copy below relies on this check.
    if (!file_name || vyr_wstrlen(file_name) >= GHOST_NAME_SIZE)
        return 0;
    if (!pmeta_model_resolve(meta))
        return 0;
    if (find_in_ghost_list(file_name, type)) {
        dbg_err_crash("add_to_ghost_list", "ghost %ws already exist", file_name);
        return 0;
    }
    auto e = std::make_unique<ghost_entry>();
    vyr_wstrcpy(e->file_name, file_name);
    e->type = type;
    // The reference is taken only after every refusal has been passed, so a return of 0 leaves the
    // record's count alone.
    e->meta = pmeta_model_add_ref(meta);
    ghosts().push_back(std::move(e));
    return 1;
}

ghost_entry *find_in_ghost_list(const wchar16 *file_name, int type)
{
    if (!file_name)
        return nullptr;
    for (auto &e : ghosts())
        if (matches(*e, file_name, type))
            return e.get();
    return nullptr;
}

void remove_from_ghost_list(const wchar16 *file_name, int type)
{
    if (!file_name)
        return;
    auto &list = ghosts();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!matches(**it, file_name, type))
            continue;
        // The pointer is copied out first because the erase destroys the entry that holds it.
        pmeta_model *m = (*it)->meta;
        // A reverse iterator's base lies one element further on. For a match at index 1, it.base()
        // is index 2, so stepping once more gives index 1, the entry to erase.
        list.erase(std::next(it).base());
        pmeta_model_release(&m);
        return;
    }
}
