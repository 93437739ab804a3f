/*
** The two registry instances live in static storage of their own and are
** constructed by their load rows, not by load-time initialisers, so that
** they exist exactly between the rows that make and unmake them.
*/
#include "nd/engine/ndregistry.h"

#include <new>

#include "modeldata/namelist.h"

ndregistry *nd_main_registry = nullptr;
ndregistry *nd_env_registry = nullptr;

namespace {

alignas(ndregistry) unsigned char g_main_storage[sizeof(ndregistry)];
alignas(ndregistry) unsigned char g_env_storage[sizeof(ndregistry)];

void make(ndregistry *&slot, unsigned char *storage)
{
    if (!slot)
        slot = new (storage) ndregistry(nd_key_match);
}

// The registry has no virtual destructor: it is destroyed as itself.
void unmake(ndregistry *&slot)
{
    if (!slot)
        return;
    slot->~ndregistry();
    slot = nullptr;
}

} // namespace

int nd_key_match(int registered, int requested)
{
    if (requested == ND_KEY_ANY)
        return 1;
    if (requested == ND_KEY_ANY_MODEL)
        return registered == ND_KEY_ANY_MODEL ? 1 : 0;
    if (registered == ND_KEY_ANY_MODEL)
        return get_list_name_by_type(requested) != -1 ? 1 : 0;
    if (registered == ND_KEY_ANY)
        return 1;
    return registered == requested ? 1 : 0;
}

void nd_main_registry_load(void) { make(nd_main_registry, g_main_storage); }
void nd_main_registry_unload(void) { unmake(nd_main_registry); }
void nd_env_registry_load(void) { make(nd_env_registry, g_env_storage); }
void nd_env_registry_unload(void) { unmake(nd_env_registry); }
