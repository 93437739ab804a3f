/*
** Unique object ids, the host number they carry, and the model-pointer
** accessors of a session model's P_object, ids and subclass.
*/
#include "modeldata/uobjid.h"

#include <atomic>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrclock.h"
#include "coretools/vyrnetadapter.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"

namespace {

enum { kAddressSize = 6 };

/* The number kept once derived; the source replaced only by tests. */
std::atomic<uobj_address_source_fn> g_source{nullptr};
// A separate flag is needed because -1 is also a result that can be kept, so the number alone
// cannot show whether it has been derived.
std::atomic<bool> g_known{false};
std::atomic<int32_t> g_host{-1};

int32_t host_number_of(const unsigned char *address)
{
    int i = 0;
    while (i < kAddressSize && address[i] == 0)
        i++;
    // An address of zeros only counts as no address and gives -1.
    if (i == kAddressSize)
        return -1;
    // Bytes are added as signed values in base 256, wrapping at 32 bits. Ending in 01 80 after
    // zeros, the address gives 1 * 256 - 128 = 128, not 384. In a full six-byte address the first
    // two bytes are shifted out and have no effect. Another formula would give the same host a
    // different number from the one in its existing ids.
    uint32_t value = 0;
    for (; i < kAddressSize; i++)
        value = value * 256u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(address[i])));
    return static_cast<int32_t>(value);
}

pobj_uobj_id *new_id()
{
    // The memory comes from getmem, so it has to be released through free_uobj_id, which uses the
    // matching rlsmem.
    auto *id = static_cast<pobj_uobj_id *>(getmem(sizeof(pobj_uobj_id)));
    *id = {};
    return id;
}

/* {id, object type} of a model pointer. */
void words_of(const void *model_ptr, int32_t words[2]) { memcpy(words, model_ptr, 2 * sizeof(int32_t)); }

/* The model's record: 99 for a null pointer, 100 for a type without list or
** an item without record. */
int record_of(const void *model_ptr, pmeta_model **out)
{
    *out = nullptr;
    if (!model_ptr)
        return UOBJ_BAD_ARG;
    return pmeta_model_of_ptr(model_ptr, out) ? UOBJ_OK : UOBJ_NOT_FOUND;
}

/* The model's P_object (made on first use), with the same answers. */
int p_obj_of(const void *model_ptr, P_object **out)
{
    *out = nullptr;
    if (!model_ptr)
        return UOBJ_BAD_ARG;
    *out = pmeta_ptr_get_p_obj(model_ptr);
    return *out ? UOBJ_OK : UOBJ_NOT_FOUND;
}

} // namespace

/* ---- ids ---- */

int pmeta_make_uobj_id(pobj_uobj_id **id)
{
    if (!id)
        return UOBJ_BAD_ARG;
    // An existing id is refilled in place, so pointers to it stay valid but see the new values.
    // The caller's pointer must therefore be null or a real id, not uninitialised.
    if (!*id)
        *id = new_id();
    // Only the first element of the time goes into the id; ids made within the same time value on
    // one host are told apart by the random number.
    int now[2];
    vyr_gettimeofday(now);
    (*id)->time = now[0];
    (*id)->random_num = vyr_random32();
    (*id)->hostid = uobj_host_number();
    return UOBJ_OK;
}

int copy_uobj_id(const pobj_uobj_id *source, pobj_uobj_id **target)
{
    if (!target)
        return UOBJ_BAD_ARG;
    // A null source is not an error: the target stays as it was and the answer is still UOBJ_OK.
    // An existing target is overwritten without a new allocation.
    if (source) {
        if (!*target)
            *target = new_id();
        **target = *source;
    }
    return UOBJ_OK;
}

// Zero means that all three fields agree. Otherwise the time alone decides: -1 if a is earlier,
// else 1, even when the times are equal and another field differs.
int compare_uobj_id(const pobj_uobj_id *a, const pobj_uobj_id *b)
{
    if (!a || !b)
        return UOBJ_BAD_ARG;
    if (a->time == b->time && a->random_num == b->random_num && a->hostid == b->hostid)
        return 0;
    return a->time < b->time ? -1 : 1;
}

int init_uobj_id(pobj_uobj_id *id)
{
    if (!id)
        return UOBJ_BAD_ARG;
    *id = {};
    return UOBJ_OK;
}

int uobj_id_is_set(const pobj_uobj_id *id)
{
    if (!id)
        return 0;
    // Only the two uniform patterns count as not set. A mixed id such as time 0, random number 0
    // and host -1 counts as set.
    const bool unset = id->time == -1 && id->random_num == -1 && id->hostid == -1;
    const bool zero = id->time == 0 && id->random_num == 0 && id->hostid == 0;
    return unset || zero ? 0 : 1;
}

// The pointer is passed by value, so the owner must clear its own copy, as pmeta_ptr_drop_uobj_id
// does.
int free_uobj_id(pobj_uobj_id *id)
{
    if (!id)
        return UOBJ_BAD_ARG;
    rlsmem(id);
    return UOBJ_OK;
}

/* ---- the host number ---- */

int32_t uobj_host_number(void)
{
    // The acquire load pairs with the release store below: a thread that sees the flag set also
    // sees the host number stored before it.
    if (g_known.load(std::memory_order_acquire))
        return g_host.load(std::memory_order_relaxed);
    unsigned char address[kAddressSize] = {};
    uobj_address_source_fn source = g_source.load();
    // A source that fails may already have written some bytes. Clearing them makes the result -1
    // instead of a number from half an address, and that -1 is kept like any other result.
    if (!(source ? source(address) : net_adapter_address(address)))
        memset(address, 0, sizeof address);
    const int32_t host = host_number_of(address);
    // The number must be stored before the flag; in the other order another thread could see the
    // flag and read the old number.
    g_host.store(host, std::memory_order_relaxed);
    g_known.store(true, std::memory_order_release);
    return host;
}

uobj_address_source_fn uobj_set_address_source(uobj_address_source_fn source)
{
    uobj_address_source_fn previous = g_source.exchange(source);
    // Dropping the flag makes the next call of uobj_host_number derive the number again from the
    // new source. Ids already made keep the host number they have.
    g_known.store(false, std::memory_order_release);
    return previous;
}

/* ---- through a model pointer ---- */

P_object *pmeta_ptr_get_p_obj(const void *model_ptr)
{
    pmeta_model *m = nullptr;
    return pmeta_model_of_ptr(model_ptr, &m) ? pmeta_get_p_obj(m) : nullptr;
}

// A model that already has an id gets new values in the same memory, through pmeta_make_uobj_id.
int pmeta_ptr_new_uobj_id(const void *model_ptr)
{
    P_object *p;
    const int r = p_obj_of(model_ptr, &p);
    return r != UOBJ_OK ? r : pmeta_make_uobj_id(&p->uobj_id);
}

// Dropping an id that is not there also succeeds, so the call can be repeated.
int pmeta_ptr_drop_uobj_id(const void *model_ptr)
{
    P_object *p;
    const int r = p_obj_of(model_ptr, &p);
    if (r != UOBJ_OK)
        return r;
    if (p->uobj_id)
        free_uobj_id(p->uobj_id);
    p->uobj_id = nullptr;
    return UOBJ_OK;
}

// The caller receives its own copy and must free it. Because *out is cleared first, copy_uobj_id
// allocates instead of writing through an old pointer; an id the caller still held there is not
// freed.
int pmeta_ptr_get_uobj_id(const void *model_ptr, pobj_uobj_id **out)
{
    if (!out)
        return UOBJ_BAD_ARG;
    *out = nullptr;
    P_object *p;
    const int r = p_obj_of(model_ptr, &p);
    if (r != UOBJ_OK)
        return r;
    if (!p->uobj_id)
        return UOBJ_NONE;
    return copy_uobj_id(p->uobj_id, out);
}

// The values are copied and the caller keeps its id, unlike pmeta_ptr_take_uobj_id, which stores
// the pointer itself.
int pmeta_ptr_set_uobj_id(const void *model_ptr, const pobj_uobj_id *id)
{
    if (!id)
        return UOBJ_BAD_ARG;
    P_object *p;
    const int r = p_obj_of(model_ptr, &p);
    return r != UOBJ_OK ? r : copy_uobj_id(id, &p->uobj_id);
}

// On UOBJ_OK the model owns the id and the caller must not free it; on any other answer ownership
// stays with the caller.
int pmeta_ptr_take_uobj_id(const void *model_ptr, pobj_uobj_id *id)
{
    if (!id)
        return UOBJ_BAD_ARG;
    P_object *p;
    const int r = p_obj_of(model_ptr, &p);
    if (r != UOBJ_OK)
        return r;
    // Handing in the id the model already holds must change nothing; without this test it would be
    // freed and then stored again.
    if (p->uobj_id != id) {
        if (p->uobj_id)
            free_uobj_id(p->uobj_id);
        p->uobj_id = id;
    }
    return UOBJ_OK;
}

// Works on a separate copy, so the two models never share one id and either can drop its own. If
// the target refuses the copy, it is freed here because nobody has taken it.
int pmeta_ptr_copy_uobj_id(const void *from_ptr, const void *to_ptr)
{
    pobj_uobj_id *copy = nullptr;
    const int r = pmeta_ptr_get_uobj_id(from_ptr, &copy);
    if (r != UOBJ_OK)
        return r;
    const int taken = pmeta_ptr_take_uobj_id(to_ptr, copy);
    if (taken != UOBJ_OK)
        free_uobj_id(copy);
    return taken;
}

// Two models without ids are not the same: both ids must exist and agree. A null argument gives
// UOBJ_BAD_ARG, so callers should test for exactly 1.
int pmeta_ptr_same_uobj_id(const void *a, const void *b)
{
    if (!a || !b)
        return UOBJ_BAD_ARG;
    P_object *pa = pmeta_ptr_get_p_obj(a);
    P_object *pb = pmeta_ptr_get_p_obj(b);
    return pa && pb && pa->uobj_id && pb->uobj_id && compare_uobj_id(pa->uobj_id, pb->uobj_id) == 0 ? 1 : 0;
}

// Compares the model with the one named ##temp## in the list for its own type. Only types 1 and 2
// qualify, on both sides, and every failure, a null pointer included, is answered with 0.
int pmeta_same_as_temp_model(const void *model_ptr)
{
    if (!model_ptr)
        return 0;
    int32_t words[2];
    words_of(model_ptr, words);
    if (words[1] != 1 && words[1] != 2)
        return 0;
    const void *temp = get_name_list_ptr_by_name(get_list_name_by_type(words[1]), u"##temp##");
    if (!temp)
        return 0;
    int32_t temp_words[2];
    words_of(temp, temp_words);
    if (temp_words[1] != 1 && temp_words[1] != 2)
        return 0;
    return pmeta_ptr_same_uobj_id(model_ptr, temp) == 1 ? 1 : 0;
}

int pmeta_ptr_new_ver_key(const void *model_ptr)
{
    pmeta_model *m;
    const int r = record_of(model_ptr, &m);
    return r != UOBJ_OK ? r : pmeta_new_ver_key(m);
}

// When the record is not found, *out is left untouched. After that point it holds a new id
// whatever status pmeta_get_ver_key returns, so the caller has to free it.
int pmeta_ptr_get_ver_key(const void *model_ptr, pobj_uobj_id **out)
{
    if (!out)
        return UOBJ_BAD_ARG;
    pmeta_model *m;
    const int r = record_of(model_ptr, &m);
    if (r != UOBJ_OK)
        return r;
    *out = new_id();
    return pmeta_get_ver_key(m, *out);
}

// Both records are resolved before anything is copied, and the source is looked up first, so its
// error is the one returned if both are missing.
int pmeta_ptr_copy_ver_key(const void *from_ptr, const void *to_ptr)
{
    pmeta_model *from, *to;
    int r = record_of(from_ptr, &from);
    if (r == UOBJ_OK)
        r = record_of(to_ptr, &to);
    return r != UOBJ_OK ? r : pmeta_copy_ver_key(from, to);
}

int pmeta_ptr_set_sub_class(const void *model_ptr, int subclass)
{
    pmeta_model *m;
    const int r = record_of(model_ptr, &m);
    if (r == UOBJ_OK)
        pmeta_set_sub_class(m, subclass);
    return r;
}

// Reads the subclass from the name list by type and id, without going through the model's record
// as the setter does.
int pmeta_ptr_get_sub_class(const void *model_ptr)
{
    if (!model_ptr)
        return -1;
    int32_t words[2];
    words_of(model_ptr, words);
    return get_name_list_sub_class_type(get_list_name_by_type(words[1]), words[0]);
}

// A null model still writes -1 to *out along with the -2 answer, so the output is defined whenever
// out itself is given.
int model_ptr_get_id(const void *model_ptr, int *out)
{
    if (!out)
        return -2;
    int32_t words[2] = {-1, -1};
    if (model_ptr)
        words_of(model_ptr, words);
    *out = words[0];
    return model_ptr ? 0 : -2;
}

int model_ptr_get_type(const void *model_ptr, int *out)
{
    if (!out)
        return -2;
    int32_t words[2] = {-1, -1};
    if (model_ptr)
        words_of(model_ptr, words);
    *out = words[1];
    return model_ptr ? 0 : -2;
}

/* ---- predicates ---- */

int is_model_object_type(int type)
{
    // The accepted types are listed one by one, so a new model type answers 0 until it is added
    // here.
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 7:
    case 11:
    case 19:
    case 27:
    case 33:
    case 37:
    case 105:
    case 112:
    case 113:
    case 116:
    case 121:
    case 122:
    case 132: return 1;
    default: return 0;
    }
}

int model_name_in_session(int type, const wchar16 *name)
{
    if (!name || !*name)
        return 0;
    const int list = get_list_name_by_type(type);
    // The list is checked first so that a type without a list is not used for a lookup; an id of 0
    // counts as found.
    return list >= 0 && get_name_list_id(list, name) >= 0 ? 1 : 0;
}
