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

} // namespace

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

int viz_register_field_name(VIZ_FILE *file, int number, const char *name)
{
    if (!viz_is_valid(file) || !name || number < 0 || number >= VIZ_FIELD_SLOTS)
        return 0;
    void *&chunk = file->field_chunks[number / VIZ_FIELD_CHUNK_SIZE];
    if (!chunk) {
        chunk = memmgr_getmem_null(file->memmgr, sizeof(viz_field_slot) * VIZ_FIELD_CHUNK_SIZE);
        if (!chunk)
            return 0;
        memset(chunk, 0, sizeof(viz_field_slot) * VIZ_FIELD_CHUNK_SIZE);
    }
    viz_field_slot *slot = static_cast<viz_field_slot *>(chunk) + number % VIZ_FIELD_CHUNK_SIZE;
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

viz_field_slot *viz_field_name_slot(VIZ_FILE *file, int number)
{
    if (!viz_is_valid(file) || number < 0 || number >= VIZ_FIELD_SLOTS)
        return nullptr;
    void *chunk = file->field_chunks[number / VIZ_FIELD_CHUNK_SIZE];
    if (!chunk)
        return nullptr;
    viz_field_slot *slot = static_cast<viz_field_slot *>(chunk) + number % VIZ_FIELD_CHUNK_SIZE;
    return slot->name[0] ? slot : nullptr;
}
