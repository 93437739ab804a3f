/*
** The ND environment's set-up and the engine's side of the core's hook
** table. The table is one constant, a row per slot; every row goes through
** a guard that keeps exceptions inside the engine, so the core only ever
** sees a hook's plain answer.
*/
#include "nd/engine/ndenv.h"

#include <new>
#include <type_traits>

#include "coretools/vyrdebug.h"
#include "fileaccess/searchcomp.h"
#include "nd/engine/ndimport.h"
#include "nd/engine/ndpndupdate.h"
#include "nd/engine/ndprint.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/ndstore.h"
#include "nd/engine/ndtrace.h"
#include "nd/engine/ndvchain.h"

namespace {

/* The hooks' result arrays: each call empties and refills its own. Kept
** until the process ends. */
qmoXArray<ndinstantiator *> &instantiator_array()
{
    static qmoXArray<ndinstantiator *> array(4);
    return array;
}
qmoXArray<ndpropagator *> &propagator_array()
{
    static qmoXArray<ndpropagator *> array(4);
    return array;
}
qmoXArray<ndbuffer *> &buffer_array()
{
    static qmoXArray<ndbuffer *> array(4);
    return array;
}

// The release hooks cast each void * straight back to ndbuffer * or ndinstantiator *, so the
// arrays must hold pointers of exactly those base types. A wrapper is therefore converted to
// ndinstantiator * before it is stored.
template <class T> void **elements(qmoXArray<T *> &array) { return reinterpret_cast<void **>(array.GetData()); }

/* The name an exception out of slot N is noted under. */
constexpr const char *kSlotNames[15] = {
    nullptr,
    "pfa_config_dir_lookup",
    "nd_model_version_chain",
    "nd_reg_get_instantiators",
    "nd_reg_get_propagators",
    "nd_reg_get_buffers",
    "ndbuffer_instantiate",
    "ndbuffer_propagate",
    "nd_release_buffer",
    "nd_release_instantiator",
    "nd_reg_can_propagate",
    "nd_debug_print",
    "ndmod_merge_prepare",
    "ndmod_merge_instance",
    "update_pnd_with_pdm_nd",
};

/* Slot N's function F, answering 0 (or nothing) after an exception. */
template <int N, auto F> struct guarded;
// R and A are deduced from F, so call has exactly F's parameters and result. Guarded slot 10, for
// example, is an int (void *, void *, int) function, and a row whose type does not fit its table
// field fails to compile.
template <int N, class R, class... A, R (*F)(A...)> struct guarded<N, F> {
    static R call(A... args) noexcept
    {
        try {
            return F(args...);
        } catch (...) {
            // N indexes the names directly, which is why entry 0 is an unused null. What F wrote
            // before throwing stays written; hooks 3, 4 and 5 null *out early, so the core finds
            // no stale array after a caught exception.
            dbg_order_debug(kSlotNames[N], "%s", "exception caught, hook answers 0");
        }
        // R() gives 0 for an int and null for a pointer. Slots 8 and 9 return void and need no
        // value here.
        if constexpr (!std::is_void_v<R>)
            return R();
    }
};

/* Slots whose engine function has another C++ signature than the core's. */
void *version_chain(int type, const char *model_name) { return nd_model_version_chain(type, model_name); }
int instantiators(void *registry, int key, void *model_name, int mask, void *out)
{
    return nd_reg_get_instantiators(registry, key, static_cast<const char *>(model_name), mask,
                                    static_cast<void ***>(out));
}
int debug_print(void *object, void *model_name, int direction)
{
    return nd_debug_print(static_cast<xobject *>(object), static_cast<const char *>(model_name), direction);
}
int merge_prepare(void *model, const char *full_name, int header_only)
{
    return ndmod_merge_prepare(model, full_name, header_only) ? 1 : 0;
}

// The rows fill nd_hook_table by position, so their order must follow its fields. N must be the
// same slot number, or an exception is noted under another hook's name.
constexpr nd_hook_table kHooks = {
    guarded<1, search_component_get>::call,
    guarded<2, version_chain>::call,
    guarded<3, instantiators>::call,
    guarded<4, nd_reg_get_propagators>::call,
    guarded<5, nd_reg_get_buffers>::call,
    guarded<6, ndbuffer_instantiate>::call,
    guarded<7, ndbuffer_propagate>::call,
    guarded<8, nd_release_buffer>::call,
    guarded<9, nd_release_instantiator>::call,
    guarded<10, nd_reg_can_propagate>::call,
    guarded<11, debug_print>::call,
    guarded<12, merge_prepare>::call,
    guarded<13, ndmod_merge_instance>::call,
    guarded<14, nd_update_pnd_with_pdm_nd>::call,
};

void install(const nd_hook_table &h)
{
    pfa_nd_set_hooks(h.dir_variable, h.version_chain, h.instantiators, h.propagators, h.buffers, h.instantiate,
                     h.propagate, h.release_buffer, h.release_instance, h.can_propagate, h.debug_print, h.apply_pdm_nd,
                     h.instance_from_generic, h.update_pnd);
}

/* The store, then the tracers: the rest of the set-up after the hooks. */
void finish_setup()
{
    nd_install_store(new ndstore());
    nd_attach_tracers();
}

} // namespace

const nd_hook_table &nd_env_hooks(void) { return kHooks; }

void vyre_nd_env_init(void)
{
    install(kHooks);
    vyre_set_ndreg(nd_env_registry);
    finish_setup();
}

void vyre_nd_env_init_no_vchain(void)
{
    // The constant table is copied, so nd_env_hooks still shows slot 2 filled after this set-up.
    nd_hook_table hooks = kHooks;
    hooks.version_chain = nullptr;
    install(hooks);
    finish_setup();
}

int nd_reg_get_instantiators(void *registry, int key, const char *model_name, int mask, void ***out)
{
    qmoXArray<ndinstantiator *> &result = instantiator_array();
    // Dropped without deleting, since the wrappers of the previous call belong to the caller. This
    // comes before the argument checks, so even a failed call ends the life of the array handed
    // out earlier.
    result.Clear();
    if (out)
        *out = nullptr;
    qmoXArray<ndinstantiator *> chains(4);
    if (!registry || !out || !static_cast<ndregistry *>(registry)->instantiators_for(key, mask, chains))
        return 0;
    // A wrapper that could not be allocated is added as null, keeping one entry per chain: with
    // three chains and the second allocation failing, the answer is 3 and entry 1 is null.
    for (uint32_t i = 0; i < chains.GetSize(); i++) {
        // Each wrapper chain keeps a filter state of its own.
        ndinstantiator *wrapper =
            new (std::nothrow) ndnamedinst(chains[i], model_name, nd_stored_version_filter, nullptr);
        // When the array cannot take an entry, the new wrapper is in no array yet and is deleted
        // on its own, then the earlier ones. The caller gets 0 and a null *out, never a partial
        // list.
        if (!result.Add(wrapper)) {
            delete wrapper;
            for (uint32_t j = 0; j < result.GetSize(); j++)
                delete result[j];
            result.Clear();
            return 0;
        }
    }
    *out = elements(result);
    return (int)result.GetSize();
}

int nd_reg_get_propagators(void *registry, int key, int mask, void ***out)
{
    qmoXArray<ndpropagator *> &result = propagator_array();
    if (out)
        *out = nullptr;
    // On failure the array is emptied without deleting anything, because these propagators stay
    // the registry's, unlike the new buffers of hook 5.
    if (!registry || !out || !static_cast<ndregistry *>(registry)->propagators_for(key, mask, result)) {
        result.Clear();
        return 0;
    }
    *out = elements(result);
    return (int)result.GetSize();
}

int nd_reg_get_buffers(void *registry, int count, void **instantiators, int mask, void ***out)
{
    qmoXArray<ndbuffer *> &result = buffer_array();
    // Earlier buffers are the caller's to release. They must be gone from the array before the
    // query, since the failure path below deletes whatever it holds.
    result.Clear();
    if (out)
        *out = nullptr;
    if (!registry || !out)
        return 0;
    qmoXArray<ndinstantiator *> given(4);
    // Null entries are skipped and the rest close up: {a, null, b} with count 3 gives {a, b}. A
    // null array or a count of 0 leaves the list empty, and the registry is still asked.
    for (int i = 0; instantiators && i < count; i++)
        if (instantiators[i] && !given.Add(static_cast<ndinstantiator *>(instantiators[i])))
            return 0;
    if (!static_cast<ndregistry *>(registry)->buffers_for_merge(given, mask, result)) {
        // The buffers made so far are ours to delete.
        for (uint32_t j = 0; j < result.GetSize(); j++)
            delete result[j];
        result.Clear();
        return 0;
    }
    *out = elements(result);
    return (int)result.GetSize();
}

void nd_release_buffer(void **buffer)
{
    // Nulling the caller's pointer makes a second release through it do nothing; other copies of
    // the pointer are not reached.
    if (!buffer || !*buffer)
        return;
    delete static_cast<ndbuffer *>(*buffer);
    *buffer = nullptr;
}

void nd_release_instantiator(void **instantiator)
{
    if (!instantiator || !*instantiator)
        return;
    delete static_cast<ndinstantiator *>(*instantiator);
    *instantiator = nullptr;
}

int nd_reg_can_propagate(void *registry, void *instantiator, int mask)
{
    // A null registry answers 0 without a call; the instantiator is passed on as given, null
    // included.
    return registry &&
                   static_cast<ndregistry *>(registry)->can_propagate(static_cast<ndinstantiator *>(instantiator), mask)
               ? 1
               : 0;
}
