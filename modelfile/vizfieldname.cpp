/*
** Field-name table of a handle and the model-file trace.
*/
#include "modelfile/vizfieldname.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

/* Copies at most VIZ_FIELD_NAME_LEN characters of [from, from + n); true
** when all of them fit. */
bool copy_cut(char *to, const char *from, size_t n)
{
    size_t k = n < (size_t)VIZ_FIELD_NAME_LEN ? n : (size_t)VIZ_FIELD_NAME_LEN;
    memcpy(to, from, k);
    to[k] = '\0';
    return n < (size_t)VIZ_FIELD_NAME_LEN;
}

/* Makes slot index of chunk k exist, zeroed when new. A chunk's slots grow
** by doubling: most files declare a few dozen names, while a whole chunk
** would be some 400 KB to clear for every handle that reads one. */
bool grow_chunk(VIZ_FILE *file, int k, int index)
{
    const int have = file->field_chunk_slots[k];
    if (index < have && file->field_chunks[k])
        return true;
    int slots = have > 0 ? have : 64;
    while (slots <= index)
        slots *= 2;
    if (slots > VIZ_FIELD_CHUNK_SIZE)
        slots = VIZ_FIELD_CHUNK_SIZE;
    const size_t bytes = sizeof(viz_field_slot) * (size_t)slots;
    void *grown =
        file->field_chunks[k] ? relocmem(file->field_chunks[k], bytes) : memmgr_getmem_null(file->memmgr, bytes);
    if (!grown)
        return false;
    // Only the added slots are cleared. A zero first character of the name is what marks a slot as
    // unregistered, and earlier names must survive.
    const size_t kept = sizeof(viz_field_slot) * (size_t)(file->field_chunks[k] ? have : 0);
    memset(static_cast<char *>(grown) + kept, 0, bytes - kept);
    file->field_chunks[k] = grown;
    file->field_chunk_slots[k] = slots;
    return true;
}

} // namespace

// The variable is read once per process, at the first call with the run mode on; a value other
// than FALSE, even an empty one, switches the trace on. An invalid handle still gets its message,
// without file name and line.
int viz_debug_trace(VIZ_FILE *file, const char *message, const char *text)
{
    if (run_mode_is_off())
        return 0;
    static const bool on = [] {
        const char *v = getenv("VIZ_DEBUG");
        return v && strcasecmp(v, "FALSE") != 0;
    }();
    if (!on)
        return 0;
    if (viz_is_valid(file))
        vyr_printf("VIZ file %ws(%d):%s %s\n", file->wname ? file->wname : u"", file->line_number,
                   message ? message : "", text ? text : "");
    else
        trace_printf("VIZ:%s %s\n", message ? message : "", text ? text : "");
    return 1;
}

// Number 5000 goes to chunk 1, index 904. From "width(mm) 12" the name is "width" and the variant
// "(mm)", parentheses included. Registering a number again replaces the texts and clears the three
// pointers. A result of 0 for a long text still leaves a usable slot with the name cut.
int viz_register_field_name(VIZ_FILE *file, int number, const char *name)
{
    if (!viz_is_valid(file) || !name || number < 0 || number >= VIZ_FIELD_SLOTS)
        return 0;
    const int index = number % VIZ_FIELD_CHUNK_SIZE;
    if (!grow_chunk(file, number / VIZ_FIELD_CHUNK_SIZE, index))
        return 0;
    viz_field_slot *slot = static_cast<viz_field_slot *>(file->field_chunks[number / VIZ_FIELD_CHUNK_SIZE]) + index;
    size_t n = strcspn(name, " \t\r\n(");
    bool ok = copy_cut(slot->name, name, n);
    slot->variant[0] = '\0';
    if (name[n] == '(') {
        size_t v = strcspn(name + n, " \t\r\n");
        if (v < (size_t)VIZ_FIELD_NAME_LEN)
            copy_cut(slot->variant, name + n, v);
        else
            ok = false;
    }
    slot->entry = slot->variant_entry = slot->owner = nullptr;
    if (number > file->field_max)
        file->field_max = number;
    if (!ok)
        viz_debug_trace(file, "E- name too long : ", name);
    return ok ? 1 : 0;
}

// A chunk may hold fewer than VIZ_FIELD_CHUNK_SIZE slots, so the index is checked against the
// allocated count before the slot is touched. A slot with an empty name counts as unregistered.
viz_field_slot *viz_field_name_slot(VIZ_FILE *file, int number)
{
    if (!viz_is_valid(file) || number < 0 || number >= VIZ_FIELD_SLOTS)
        return nullptr;
    const int k = number / VIZ_FIELD_CHUNK_SIZE, index = number % VIZ_FIELD_CHUNK_SIZE;
    void *chunk = file->field_chunks[k];
    if (!chunk || index >= file->field_chunk_slots[k])
        return nullptr;
    viz_field_slot *slot = static_cast<viz_field_slot *>(chunk) + index;
    return slot->name[0] ? slot : nullptr;
}
