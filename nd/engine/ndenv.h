/*
** The ND environment: the file core reaches the engine only through a table
** of fourteen hooks, which the set-up here fills once per process (at the
** end of the first registration), together with the current registry, the
** ND object store and the trace objects.
**
** The table is data, one row per slot (nd_env_hooks); rows whose engine
** function has another C++ signature than the core's slot go through a thin
** adapter. Hooks 3, 4 and 5 answer arrays that stay the engine's: each call
** empties and refills its own array, so the storage handed out is valid
** until the next call of the same hook. No exception leaves a hook: it is
** caught, noted under the hook's name (ORDER_DEBUG) and the hook answers 0.
**
** Outside the drivers' runs the current registry is nd_env_registry, which
** is always empty: hooks 3 and 4 then answer nothing.
**
** One thread: the interface's caller, under the API lock.
*/
#pragma once

#include "fileaccess/pfandhooks.h"

/* The fourteen slots in the core's order. */
struct nd_hook_table {
    pfa_nd_dirvar_hook dir_variable;               /* 1 */
    pfa_nd_extra_hook version_chain;               /* 2 */
    pfa_nd_query_hook instantiators;               /* 3 */
    pfa_nd_partners_hook propagators;              /* 4 */
    pfa_nd_buffers_hook buffers;                   /* 5 */
    pfa_nd_instantiate_hook instantiate;           /* 6 */
    pfa_nd_buffer_propagate_hook propagate;        /* 7 */
    pfa_nd_release_buffer_hook release_buffer;     /* 8 */
    pfa_nd_release_object_hook release_instance;   /* 9 */
    pfa_nd_accepts_hook can_propagate;             /* 10 */
    pfa_nd_trace_hook debug_print;                 /* 11 */
    pfa_nd_pobj_loaded_hook apply_pdm_nd;          /* 12 */
    pfa_nd_model_query_hook instance_from_generic; /* 13 */
    pfa_nd_merge_pdm_hook update_pnd;              /* 14 */
};

/* The engine's table. */
const nd_hook_table &nd_env_hooks(void);

/* Installs the table, makes nd_env_registry current (the previous registry
** is dropped), installs a new ND object store (deleting the one before)
** and attaches the trace objects. */
void vyre_nd_env_init(void);
/* The same with slot 2 empty and the current registry left as it is. */
void vyre_nd_env_init_no_vchain(void);

/* Hook 3: the count of the registry's instantiator chains for (key, mask);
** *out the hook's array of new wrappers, one per chain, named model_name
** and cut by the stored-version filter (null where a wrapper could not be
** made; the caller deletes each). A failed query: 0 and *out null. */
int nd_reg_get_instantiators(void *registry, int key, const char *model_name, int mask, void ***out);
/* Hook 4: the registry's propagator chains for (key, mask) in the hook's
** array (the registry still owns them). */
int nd_reg_get_propagators(void *registry, int key, int mask, void ***out);
/* Hook 5: new buffers pairing the non-null given instantiators, in order,
** with the registry's propagators under mask, in the hook's array. */
int nd_reg_get_buffers(void *registry, int count, void **instantiators, int mask, void ***out);
/* Hook 8: deletes the buffer and nulls the pointer; nothing for null. */
void nd_release_buffer(void **buffer);
/* Hook 9: deletes the instantiator with the rest of its chain and nulls the
** pointer; nothing for null. */
void nd_release_instantiator(void **instantiator);
/* Hook 10: 1 when the registry is set and one of its propagator chains
** under mask pairs with the instantiator. */
int nd_reg_can_propagate(void *registry, void *instantiator, int mask);
