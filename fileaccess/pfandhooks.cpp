/*
 * Moves ND between three parties: a record's location, the record itself, and the engine behind
 * the hook table. For reading, pfa_nd_fetch asks the engine for partners, hands them to the
 * location and attaches the answer to the record; the propagate calls then turn those objects into
 * buffers, run each one and release it. For writing, objects wait on the record under a second
 * attached-data kind whose release callback does the storing. Hooks and registry must be set
 * first, or the calls quietly answer 0. The making and saving records and the name alias are
 * shared statics that redirect the next fetch or store.
 */
#include "fileaccess/pfandhooks.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrstrtrim.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"

namespace {

// Up to this many buffers are copied to the stack in ndinst_propagate; 33 or more take a heap
// array.
enum { PROPAGATE_LOCAL_BUFFERS = 32 };

// The member order must match the parameter order of pfa_nd_set_hooks, which fills the table by
// position. The initial table is all null, so each caller tests its hook before using it.
struct Hooks {
    pfa_nd_dirvar_hook dirvar;
    pfa_nd_extra_hook extra;
    pfa_nd_query_hook query;
    pfa_nd_partners_hook partners;
    pfa_nd_buffers_hook buffers;
    pfa_nd_instantiate_hook instantiate;
    pfa_nd_buffer_propagate_hook propagate;
    pfa_nd_release_buffer_hook releaseBuffer;
    pfa_nd_release_object_hook releaseObject;
    pfa_nd_accepts_hook accepts;
    pfa_nd_trace_hook trace;
    pfa_nd_pobj_loaded_hook pobjLoaded;
    pfa_nd_model_query_hook modelQuery;
    pfa_nd_merge_pdm_hook mergePdm;
};

// The model is only borrowed: nothing here releases it, so whoever sets a pair must clear it
// before the model goes away.
struct ModelPair {
    bool set;
    char name[PFA_NAME_SIZE];
    void *model;
};

/* Neutral data to store: a copy of the record and the caller's objects. */
struct StoreData {
    // A duplicate, not the record the data hangs on, because the store runs while that record's
    // attached data is being released.
    pfa_file *record;
    void **objects; /* the array is ours, the objects are not */
    int count;
};

constinit Hooks hooks{};
constinit void *currentRegistry = nullptr;
constinit ModelPair propagated{};
constinit ModelPair modelAlias{};
constinit int modeWord = -1;

// The flag is separate from the record because a name alone can be set, and because a fetch clears
// the flag but leaves the record in place.
constinit bool makingSet = false;
constinit pfa_file *makingRecord = nullptr;
constinit wchar16 makingName[PFA_NAME_SIZE] = {};
constinit bool savingSet = false;
constinit pfa_file *savingRecord = nullptr;

constinit char aliasName[PFA_NAME_SIZE] = "";
constinit wchar16 aliasValue[PFA_NAME_SIZE] = {};

// Both kinds stay at -1 until their first use registers them; the number then serves for the rest
// of the process.
constinit int ndListKind = -1;
constinit int storeKind = -1;

void setPair(ModelPair &pair, const char *name, void *model)
{
    pair.set = name != nullptr;
    pair.model = name ? model : nullptr;
    pair.name[0] = '\0';
    if (name) {
        // strncpy writes no terminator when the name fills the whole length, so the last place is
        // set by hand.
        strncpy(pair.name, name, PFA_NAME_MAX);
        pair.name[PFA_NAME_MAX] = '\0';
    }
}

void *pairModel(const ModelPair &pair, const char *name)
{
    return pair.set && name && strcmp(pair.name, name) == 0 ? pair.model : nullptr;
}

// Takes at most PFA_NAME_MAX units and then writes a terminator, so dst needs room for one more
// than that. A null source gives an empty text.
void copyWide(wchar16 *dst, const wchar16 *src)
{
    int n = 0;
    if (src)
        for (; src[n] && n < PFA_NAME_MAX; n++)
            dst[n] = src[n];
    dst[n] = 0;
}

/* ---- the ND list kind ---- */

void releaseObjects(void **objects, int count)
{
    for (int i = 0; i < count; i++)
        if (objects[i])
            pfa_nd_release_object(&objects[i]);
}

// Serves both as the release callback of the ND list kind and as a direct call, hence the untyped
// argument and the result of 0. Null is accepted, which detachInfo and attachInfo rely on.
int freeInfo(void *value)
{
    auto *info = (pfa_nd_info *)value;
    if (info) {
        if (info->nd)
            releaseObjects(info->nd, info->count);
        rlsmem(info->nd);
        rlsmem(info);
    }
    return 0;
}

bool ndListRegistered()
{
    return ndListKind >= 0 || attached_data_register_once(freeInfo, nullptr, nullptr, &ndListKind);
}

pfa_nd_info *attachedInfo(pfa_file *record)
{
    if (!ndListRegistered())
        return nullptr;
    // The last argument 0 only looks the slot up; attachInfo passes 1 to have it made when it is
    // absent.
    void **slot = pfa_attached_slot(record, ndListKind, 0);
    return slot ? (pfa_nd_info *)*slot : nullptr;
}

/* Gives the record the info, releasing an earlier one; false (the info not
** taken) when the slot cannot be made. */
bool attachInfo(pfa_file *record, pfa_nd_info *info)
{
    if (!ndListRegistered())
        return false;
    void **slot = pfa_attached_slot(record, ndListKind, 1);
    if (!slot)
        return false;
    // The new info is in the slot before the old one is freed, so a release hook that looks at the
    // record never finds the info being destroyed. The info given must not be the one already
    // attached, as it would then be freed while still in use.
    auto *old = (pfa_nd_info *)*slot;
    *slot = info;
    freeInfo(old);
    return true;
}

/* The record gives up its info without releasing it. */
pfa_nd_info *detachInfo(pfa_file *record)
{
    if (!ndListRegistered())
        return nullptr;
    void **slot = pfa_attached_slot(record, ndListKind, 0);
    if (!slot)
        return nullptr;
    auto *info = (pfa_nd_info *)*slot;
    *slot = nullptr;
    // The slot was emptied first, so the release callback has nothing to free when the entry is
    // removed. In the other order the info about to be returned would be destroyed.
    attached_data_remove(&record->attached, ndListKind);
    return info;
}

// Copies the array of pointers, not the objects; once attached, the info answers for releasing
// them. With withArray false, nd stays null and count 0, whatever count was passed. The memset
// also leaves the three texts empty.
pfa_nd_info *newInfo(int type, int count, void **objects, bool withArray)
{
    auto *info = (pfa_nd_info *)getmem(sizeof(pfa_nd_info));
    memset(info, 0, sizeof *info);
    info->type = type;
    if (withArray) {
        /* An empty array still tells success from failure. */
        info->nd = (void **)getmem(sizeof(void *) * (size_t)(count > 0 ? count : 1));
        if (count > 0)
            memcpy(info->nd, objects, sizeof(void *) * (size_t)count);
        info->count = count > 0 ? count : 0;
    }
    return info;
}

void fileNameOf(pfa_file *record, char *out)
{
    if (pfa_get_file_name(record, PFA_SEL_NAME | PFA_SEL_EXT, out) != 0)
        out[0] = '\0';
}

/* ---- the neutral-data-to-store kind ---- */

void discardStore(StoreData *data)
{
    // Only the array and the duplicated record go; the objects still belong to whoever attached
    // them.
    rlsmem(data->objects);
    pfa_dispose(&data->record);
    rlsmem(data);
}

// Release callback of the store kind, so removing the entry from a record is what sends the data
// to its location. The location's status is dropped: the answer is 0 even when the store fails.
int storeAndFree(void *value)
{
    auto *data = (StoreData *)value;
    if (!data)
        return 0;
    pfa_file *target = data->record;
    // One-shot redirection: the first store after set_saving_instance_pfa uses up the flag and
    // goes to the saving record if that is valid, else to its own duplicate. The saving record is
    // not freed here; it stays until it is taken or replaced.
    if (savingSet) {
        savingSet = false;
        if (pfaValid(savingRecord))
            target = savingRecord;
    }
    pfaloc_call_FIP(target, PFAM_PfaPutNeutralData, data->count, data->objects);
    discardStore(data);
    return 0;
}

bool storeRegistered()
{
    return storeKind >= 0 || attached_data_register_once(storeAndFree, nullptr, nullptr, &storeKind);
}

// Asks whether the record's location serves the method with this exact call signature, so a later
// pfaloc_call with the same pair has something to reach.
bool hasMethod(pfa_file *record, int method, int code)
{
    pfaloc_method_fn fn;
    return pfaloc_get_func_low(record->location, method, code, &fn) != 0;
}

int propagateInfo(pfa_nd_info *info, int mask)
{
    if (!info || !info->nd || info->count <= 0)
        return 0;
    return pfa_nd_propagate(info->count, info->nd, info->type, info->file_name, mask, nullptr);
}

} // namespace

extern "C" {

/* ---- the hook table and its callers ---- */

void pfa_nd_set_hooks(pfa_nd_dirvar_hook h1, pfa_nd_extra_hook h2, pfa_nd_query_hook h3, pfa_nd_partners_hook h4,
                      pfa_nd_buffers_hook h5, pfa_nd_instantiate_hook h6, pfa_nd_buffer_propagate_hook h7,
                      pfa_nd_release_buffer_hook h8, pfa_nd_release_object_hook h9, pfa_nd_accepts_hook h10,
                      pfa_nd_trace_hook h11, pfa_nd_pobj_loaded_hook h12, pfa_nd_model_query_hook h13,
                      pfa_nd_merge_pdm_hook h14)
try {
    hooks = Hooks{h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13, h14};
}
QMO_C_CATCH_VOID(qmoNullConv)

const wchar16 *pfa_nd_dir_variable(const wchar16 *name)
try {
    return hooks.dirvar ? hooks.dirvar(name) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_call_query(void *registry, int n1, void *p1, int n2, void *p2)
try {
    return hooks.query ? hooks.query(registry, n1, p1, n2, p2) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_call_partners(void *registry, int type, int mask, void ***out)
try {
    // Cleared before the hook runs, so a missing hook or one that writes nothing cannot leave the
    // caller with a stale pointer.
    if (out)
        *out = nullptr;
    return hooks.partners ? hooks.partners(registry, type, mask, out) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_call_buffers(void *registry, int count, void **objects, int mask, void ***out)
try {
    if (out)
        *out = nullptr;
    return hooks.buffers ? hooks.buffers(registry, count, objects, mask, out) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_call_instantiate(void *buffer)
try {
    return hooks.instantiate ? hooks.instantiate(buffer) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_call_propagate(void *buffer, const char *model_name)
try {
    return hooks.propagate ? hooks.propagate(buffer, model_name) : 0;
}
QMO_C_CATCH(qmoNullConv)

void pfa_nd_release_buffer(void **buffer)
try {
    if (hooks.releaseBuffer)
        hooks.releaseBuffer(buffer);
}
QMO_C_CATCH_VOID(qmoNullConv)

void pfa_nd_release_object(void **object)
try {
    if (hooks.releaseObject)
        hooks.releaseObject(object);
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_nd_call_accepts(void *registry, void *object, int mask)
try {
    return hooks.accepts ? hooks.accepts(registry, object, mask) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_call_trace_hook(void *model, void *pointer, int number)
try {
    return hooks.trace ? hooks.trace(model, pointer, number) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_pobj_loaded(void *model, const char *name, int number)
try {
    return hooks.pobjLoaded ? hooks.pobjLoaded(model, name, number) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_hook_13(void *model, void *other, const wchar16 *text)
try {
    return hooks.modelQuery ? hooks.modelQuery(model, other, text) : 0;
}
QMO_C_CATCH(qmoNullConv)

int update_pnd_with_pdm_nd(void *model)
try {
    return hooks.mergePdm ? hooks.mergePdm(model) : 0;
}
QMO_C_CATCH(qmoNullConv)

/* ---- the current registry ---- */

void *vyre_set_ndreg(void *registry)
try {
    // Handing back the old registry lets a caller install its own for a while and then restore the
    // former one.
    void *previous = currentRegistry;
    currentRegistry = registry;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

void *vyre_get_ndreg(void)
try {
    // Only a report: the null registry is still returned, and the callers here pass it on to the
    // hooks.
    if (!currentRegistry)
        dbg_order_debug("vyre_get_ndreg", "NOT REGISTERED");
    return currentRegistry;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_reg_query(int n1, void *p1, int n2, void *p2)
try {
    return pfa_nd_call_query(vyre_get_ndreg(), n1, p1, n2, p2);
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_reg_partners(int type, int mask, void ***out)
try {
    // A local place for the array means the hook gets a valid pointer even when the caller wants
    // only the count, as pfa_nd_reg_has_partners does.
    void **array = nullptr;
    int n = pfa_nd_call_partners(vyre_get_ndreg(), type, mask, &array);
    if (out)
        *out = array;
    return n;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_reg_has_partners(int type, int mask)
try {
    return pfa_nd_reg_partners(type, mask, nullptr);
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_get_sources(int type, const char *model_name, int kinds, void ***out)
try {
    // The wrappers are made for the caller to delete: without a place for
    // them none are asked for.
    if (!out)
        return 0;
    *out = nullptr;
    void **list = nullptr;
    // In the general query, the first number and pointer carry the type and model name, the second
    // pair the kinds and the place for the list. The cast is needed because the hook takes a plain
    // void pointer.
    const int n = pfa_nd_reg_query(type, const_cast<char *>(model_name), kinds, &list);
    if (n <= 0 || !list)
        return 0;
    *out = list;
    return n;
}
QMO_C_CATCH(qmoNullConv)

/* ---- the pairs ---- */

void pfa_nd_set_propagated_model(const char *name, void *model)
try {
    setPair(propagated, name, model);
}
QMO_C_CATCH_VOID(qmoNullConv)

void *pfa_nd_propagated_model(const char *name)
try {
    return pairModel(propagated, name);
}
QMO_C_CATCH(qmoNullConv)

void pfa_nd_set_model_alias(const char *name, void *model)
try {
    setPair(modelAlias, name, model);
}
QMO_C_CATCH_VOID(qmoNullConv)

void *pfa_nd_model_alias(const char *name)
try {
    return pairModel(modelAlias, name);
}
QMO_C_CATCH(qmoNullConv)

void pfa_nd_set_mode(int value)
try {
    modeWord = value;
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_nd_mode(void)
try {
    return modeWord;
}
QMO_C_CATCH(qmoNullConv)

/* ---- propagation ---- */

int ndinst_propagate(void *registry, int count, void **objects, int type, const char *model_name, int mask, void *model,
                     void *extra)
try {
    (void)type;
    // Set before any buffer is made, because the engine's callbacks read the pair. Mask 0xffff
    // holds 0x8 and 0x2 and sets it; 0xfff5 holds none of the three bits and does not. The pair is
    // not cleared afterwards and lasts until it is next set.
    if ((mask & (0x40000 | 0x8 | 0x2)) && model)
        pfa_nd_set_propagated_model(model_name, model);
    void **engineBuffers = nullptr;
    int made = pfa_nd_call_buffers(registry, count, objects, mask, &engineBuffers);
    // When the objects yield no buffer, the extra object is tried alone as a list of one, but only
    // if the mask has 0x2. The masks 0xfffd and 0xfff5 lack that bit, so propagating an info or a
    // record never comes here.
    if ((mask & 0x2) && made <= 0 && extra)
        made = pfa_nd_call_buffers(registry, 1, &extra, mask, &engineBuffers);
    if (made <= 0 || !engineBuffers)
        return 0;
    /* The engine's array may change under the callbacks. */
    void *local[PROPAGATE_LOCAL_BUFFERS];
    void **buffers = made <= PROPAGATE_LOCAL_BUFFERS ? local : (void **)getmem(sizeof(void *) * (size_t)made);
    memcpy(buffers, engineBuffers, sizeof(void *) * (size_t)made);
    // Read once before the loop, so every buffer meets the same two functions even if a callback
    // replaces the hook table.
    pfa_nd_buffer_propagate_hook propagate = hooks.propagate;
    pfa_nd_release_buffer_hook release = hooks.releaseBuffer;
    int succeeded = 0;
    for (int i = 0; i < made; i++) {
        // Without a propagate hook no buffer counts as succeeded, yet each is still released
        // below.
        if (propagate && propagate(buffers[i], model_name) != 0)
            succeeded++;
        if (release)
            release(&buffers[i]);
    }
    if (buffers != local)
        rlsmem(buffers);
    // With 5 buffers made and 3 propagated, this reports 2 out of 5 and the function returns 3.
    if (succeeded < made)
        dbg_order_debug("ndinst_propagate", "%d out of %d ND instantiators failed for %s", made - succeeded, made,
                        model_name ? model_name : "");
    return succeeded;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_propagate(int count, void **objects, int type, const char *model_name, int mask, void *model)
try {
    void *extra = hooks.extra ? hooks.extra(type, model_name) : nullptr;
    int n = ndinst_propagate(vyre_get_ndreg(), count, objects, type, model_name, mask, model, extra);
    // The extra object was obtained for this call alone, and can be released only now because
    // buffers may have been built from it.
    if (extra)
        pfa_nd_release_object(&extra);
    return n;
}
QMO_C_CATCH(qmoNullConv)

/* ---- ND info of a record ---- */

int pfa_nd_fetch(pfa_file *record, int mask)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    // The earlier info goes first, so whichever way the fetch ends the record never shows ND from
    // a previous one.
    if (ndListRegistered())
        attached_data_remove(&record->attached, ndListKind);
    void **partners = nullptr;
    int partnerCount = pfa_nd_reg_partners(record->type, mask, &partners);
    // This return comes before the making flag is read, so a pending instance survives for a later
    // fetch that does find partners.
    if (partnerCount <= 0)
        return 0;

    pfa_file *asked = record;
    pfa_file *copy = nullptr;
    int type = record->type;
    const wchar16 *replacement = nullptr;
    wchar16 generic[PFA_NAME_SIZE] = {}, instance[PFA_NAME_SIZE] = {};
    bool splitDone = false;
    const wchar16 *alias = nullptr;
    char base[PFA_NAME_SIZE];
    bool making = makingSet;
    makingSet = false; /* consumed even when only a name was set */
    if (making && pfaValid(makingRecord)) {
        // The kept record is asked directly and copy stays null, so the clean-up at the end does
        // not free it.
        asked = makingRecord;
        type = makingRecord->type;
        wchar16 g[32], i[32];
        if (pfa_split_instance_wname31(makingRecord, g, i) == 0) {
            copyWide(generic, g);
            copyWide(instance, i);
        }
        // Set even when the split failed: generic and instance then stay empty, and the fallback
        // split further down is skipped.
        splitDone = true;
        replacement = makingName;
    } else if (aliasName[0] && pfa_get_base_name(record, base) == 0 && pfa_nd_name_alias(base, &alias) == 0) {
        // A duplicate is used because the name is changed below, and the caller's record must keep
        // its own.
        copy = pfa_duplicate(record);
        if (copy) {
            asked = copy;
            replacement = alias;
        }
    }

    if (!hasMethod(asked, PFAM_PfaGetNeutralData, PLM_CALL_FIPPP)) {
        pfa_free_vyr_file(&copy);
        return 0;
    }
    int gotCount = 0;
    void **got = nullptr;
    int status = pfaloc_call_FIPPP(asked, PFAM_PfaGetNeutralData, partnerCount, partners, &gotCount, &got);
    // An info is made even when the location fails, with a null array, so the record still carries
    // its type and names and pfa_get_instance_info answers 0. A success without objects has a
    // non-null array and count 0.
    pfa_nd_info *info = newInfo(type, gotCount, got, status == 0);
    if (!splitDone) {
        wchar16 unused[PFA_NAME_SIZE];
        // Only the generic part is kept here; the instance text is filled solely from a making
        // record.
        pfa_split_instance_wname(asked, generic, unused);
    }
    copyWide(info->generic, generic);
    // The rename follows the location call on purpose of order: the location sees the original
    // name and only the info shows the replacement. A record part.ext with the alias value other
    // is asked for as part.ext, and its info then says other.ext.
    if (asked != record && replacement && replacement[0]) {
        char narrow[PFA_NAME_SIZE];
        if (vyr_wstr_to_str_buf(replacement, narrow, PFA_NAME_SIZE) == 0)
            pfa_put_name(asked, narrow);
    }
    fileNameOf(asked, info->file_name);
    copyWide(info->instance, instance);
    pfa_free_vyr_file(&copy);
    // An info that could not be attached is still ours, so it is released together with its
    // objects; the location's status is returned all the same.
    if (!attachInfo(record, info))
        freeInfo(info);
    return status;
}
QMO_C_CATCH(pfaConv)

int pfa_nd_fetch_all(pfa_file *record)
try {
    return pfa_nd_fetch(record, PFA_ND_MASK_ALL);
}
QMO_C_CATCH(pfaConv)

int pfa_get_instance_info(pfa_file *record, int *count, void ***array, const wchar16 **instance,
                          const wchar16 **generic, int *type, const char **file_name)
try {
    pfa_nd_info *info = pfaValid(record) ? attachedInfo(record) : nullptr;
    if (count)
        *count = info ? info->count : 0;
    if (array)
        *array = info ? info->nd : nullptr;
    if (instance)
        *instance = info ? info->instance : nullptr;
    if (generic)
        *generic = info ? info->generic : nullptr;
    if (type)
        *type = info ? info->type : -1;
    if (file_name)
        *file_name = info ? info->file_name : nullptr;
    return info ? 0 : PFA_E_NOT_FOUND;
}
QMO_C_CATCH(pfaConv)

int pfa_nd_take_info(pfa_file *record, pfa_nd_info **out)
try {
    if (out)
        *out = nullptr;
    pfa_nd_info *info = pfaValid(record) ? detachInfo(record) : nullptr;
    if (!info)
        return 0;
    // With no place to put it, the info is released rather than lost, and the answer is still 1.
    if (out)
        *out = info;
    else
        freeInfo(info);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void pfa_nd_free_info(pfa_nd_info *info)
try {
    freeInfo(info);
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_nd_move_info(pfa_file *from, pfa_file *to)
try {
    if (!pfaValid(from) || !pfaValid(to))
        return PFA_E_NOT_VALID;
    if (from == to)
        return attachedInfo(from) ? 0 : PFA_E_NOT_FOUND;
    pfa_nd_info *info = detachInfo(from);
    if (!info)
        return PFA_E_NOT_FOUND;
    if (!attachInfo(to, info)) {
        // The source has already given the info up and does not get it back: after this failure
        // neither record has it and its objects are released.
        freeInfo(info);
        return PFA_E_OUT_OF_MEMORY;
    }
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_nd_attach_array(pfa_file *record, int count, void **objects)
try {
    if (!pfaValid(record) || count < 0 || (count > 0 && !objects))
        return PFA_E_NOT_VALID;
    // For count 0 the array stays null, unlike the empty array of a successful fetch.
    pfa_nd_info *info = newInfo(record->type, count, objects, count > 0);
    fileNameOf(record, info->file_name);
    if (!attachInfo(record, info)) {
        // Freed piece by piece instead of through freeInfo, which would release the objects too;
        // on failure they remain the caller's.
        rlsmem(info->nd);
        rlsmem(info);
        return PFA_E_OUT_OF_MEMORY;
    }
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_nd_propagate_info(pfa_nd_info *info)
try {
    int n = propagateInfo(info, PFA_ND_MASK_INFO);
    // The info is used up whatever the result, even when nothing was propagated, so the caller
    // must not touch it again.
    freeInfo(info);
    return n;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_propagate_record(pfa_file *record)
try {
    return pfaValid(record) ? propagateInfo(attachedInfo(record), PFA_ND_MASK_RECORD) : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_nd_drop_accepted(pfa_file *record, int mask)
try {
    pfa_nd_info *info = pfaValid(record) ? attachedInfo(record) : nullptr;
    if (!info || !info->nd)
        return 0;
    void *registry = vyre_get_ndreg();
    // Closes the gaps in place: with objects A, B, C of which only B is accepted, the array
    // becomes A, C, the count 2 and the answer 1. Null elements are never offered to the hook and
    // are kept.
    int kept = 0, dropped = 0;
    for (int i = 0; i < info->count; i++) {
        void *object = info->nd[i];
        if (object && pfa_nd_call_accepts(registry, object, mask)) {
            pfa_nd_release_object(&object);
            dropped++;
        } else {
            info->nd[kept++] = info->nd[i];
        }
    }
    info->count = kept;
    return dropped;
}
QMO_C_CATCH(qmoNullConv)

/* ---- neutral data to store ---- */

int pfa_attach_neutral_data(pfa_file *record, int count, void **objects)
try {
    // Tests for the same method and signature that storeAndFree will call, so nothing is attached
    // that could not be stored. A refusal also answers 0, so the result does not tell whether the
    // data was taken.
    if (!pfaValid(record) || count <= 0 || !objects || !hasMethod(record, PFAM_PfaPutNeutralData, PLM_CALL_FIP))
        return 0;
    if (!storeRegistered())
        return 0;
    pfa_file *copy = pfa_duplicate(record);
    if (!copy)
        return 0;
    auto *data = (StoreData *)getmem(sizeof(StoreData));
    data->record = copy;
    data->count = count;
    data->objects = (void **)getmem(sizeof(void *) * (size_t)count);
    memcpy(data->objects, objects, sizeof(void *) * (size_t)count);
    void **slot = pfa_attached_slot(record, storeKind, 1);
    if (!slot) {
        discardStore(data);
        return 0;
    }
    if (*slot)
        discardStore((StoreData *)*slot);
    *slot = data;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_detach_neutral_data(pfa_file *record)
try {
    // A kind still at -1 means no record ever had data attached. Otherwise the removal runs
    // storeAndFree, which does the actual storing.
    if (pfaValid(record) && storeKind >= 0)
        attached_data_remove(&record->attached, storeKind);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

/* ---- the instance being made and being saved ---- */

void set_making_instance_pfa(pfa_file *record, const wchar16 *name)
try {
    // A name without a record counts as given; null for both clears the state and never trips the
    // check below.
    bool given = record || name;
    if (given && makingSet)
        dbg_err_crash("set_making_instance_pfa", "already set up");
    makingSet = given;
    // Freed whether or not the flag was still set, since a fetch uses up the flag and leaves the
    // record behind.
    pfa_free_vyr_file(&makingRecord);
    if (record)
        makingRecord = pfa_duplicate(record);
    copyWide(makingName, name);
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_take_making_instance(pfa_file **record, wchar16 *name)
try {
    int was = makingSet;
    makingSet = false;
    // The record is handed over even when the flag was already cleared, so a caller must deal with
    // a non-null record whatever the answer is. Without a place for it, the record stays here
    // until the next set.
    if (record) {
        *record = makingRecord;
        makingRecord = nullptr;
    }
    if (name)
        copyWide(name, makingName);
    return was;
}
QMO_C_CATCH(qmoNullConv)

int pfa_has_making_instance(void)
try {
    return makingSet;
}
QMO_C_CATCH(qmoNullConv)

void set_saving_instance_pfa(pfa_file *record)
try {
    // A second record may be set only after the first was used by a store, taken, or cleared with
    // null.
    if (record && savingSet)
        dbg_err_crash("set_saving_instance_pfa", "already set up");
    pfa_free_vyr_file(&savingRecord);
    if (record)
        savingRecord = pfa_duplicate(record);
    // Follows the argument, not the outcome of the duplication, which is why storeAndFree checks
    // the record again before using it.
    savingSet = record != nullptr;
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_take_saving_instance(pfa_file **record)
try {
    int was = savingSet;
    savingSet = false;
    if (record) {
        *record = savingRecord;
        savingRecord = nullptr;
    }
    return was;
}
QMO_C_CATCH(qmoNullConv)

int pfa_has_saving_instance(void)
try {
    return savingSet;
}
QMO_C_CATCH(qmoNullConv)

/* ---- the name substitution ---- */

void pfa_nd_set_name_alias(const char *name, const wchar16 *value)
try {
    // An empty name means no alias, so a null name switches the substitution off even though the
    // value is still copied.
    aliasName[0] = '\0';
    if (name) {
        strncpy(aliasName, name, PFA_NAME_MAX);
        aliasName[PFA_NAME_MAX] = '\0';
    }
    copyWide(aliasValue, value);
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_nd_name_alias(const char *name, const wchar16 **value)
try {
    // Case is ignored here, unlike in the model pairs, and an unset alias matches nothing, not
    // even an empty name.
    bool match = name && aliasName[0] && str_compare_nocase(name, aliasName) == 0;
    // The pointer leads into the static buffer, so the next set or clear of the alias changes the
    // text behind it.
    if (value)
        *value = match ? aliasValue : nullptr;
    return match ? 0 : PFA_E_INVALID_NAME;
}
QMO_C_CATCH(pfaConv)

void pfa_nd_clear_name_alias(void)
try {
    aliasName[0] = '\0';
    aliasValue[0] = 0;
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_nd_has_name_alias(void)
try {
    return aliasName[0] != '\0';
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
