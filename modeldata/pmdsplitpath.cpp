/*
** The fill hands out core blocks the record owns until
** vyr_splitpath_release: name (256 bytes), location and version text (520
** bytes each). A fill over a record that still holds texts gives the old
** blocks back first, so a second fill does not leak them. A name longer than
** the name block gets a block of its own length rather than being cut: a
** cut name would name another file when the record is read back.
*/
#include "modeldata/pmdsplitpath.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafile.h"

namespace {

using fillConv = qmoReturnedConv<PFA_E_OUT_OF_MEMORY, PFA_E_ERROR>;

/* Version texts come in a narrow buffer this large. */
constexpr int kVersionBytes = 264;

wchar16 *emptyBlock(size_t bytes)
{
    auto *block = (wchar16 *)getmem(bytes);
    if (block)
        memset(block, 0, bytes);
    return block;
}

void copyRecord(pfa_file *source, pfa_file **target)
{
    if (!source)
        return;
    if (pfa_recycle_vyr_file(target) == 0)
        pfa_copy_pfa(source, *target);
}

/* The version text as a new 520-byte block, or null when there is none or
** it cannot be converted. */
wchar16 *versionBlock(pfa_file *file)
{
    char text[kVersionBytes] = {};
    if (pfa_get_string_version(file, text) != 0 || !text[0])
        return nullptr;
    /* At most 259 bytes: as UTF-16 never more units than bytes. */
    wchar16 *block = emptyBlock(VYR_SPLITPATH_LOCATION_BYTES);
    if (block && !vyr_str_to_wstr(block, text))
        relmem((void **)&block);
    return block;
}

} // namespace

int vyr_splitpath_copy(vyr_splitpath *source, vyr_splitpath **target)
try {
    if (!source || !target)
        return 0;
    if (!*target) {
        auto *made = (vyr_splitpath *)getmem(sizeof(vyr_splitpath));
        if (!made)
            return 0;
        memset(made, 0, sizeof *made);
        *target = made;
    }
    /* Re-initialising the target's records in place would wipe the source. */
    if (*target == source)
        return 1;
    copyRecord(source->dir_pfa, &(*target)->dir_pfa);
    copyRecord(source->file_pfa, &(*target)->file_pfa);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_fill(vyr_splitpath *sp)
try {
    if (!sp)
        return 0;
    sp->version = vyr_splitpath_get_version(sp);
    relmem((void **)&sp->name);
    relmem((void **)&sp->location);
    sp->name = emptyBlock(VYR_SPLITPATH_NAME_BYTES);
    sp->location = emptyBlock(VYR_SPLITPATH_LOCATION_BYTES);
    if (!sp->file_pfa)
        return 1;

    wchar16 name[PFA_NAME_SIZE] = {};
    if (vyr_splitpath_get_name(sp, name) == 1 && sp->name) {
        size_t units = (size_t)vyr_wstrlen(name) + 1;
        if (units * sizeof(wchar16) > VYR_SPLITPATH_NAME_BYTES) {
            relmem((void **)&sp->name);
            sp->name = emptyBlock(units * sizeof(wchar16));
        }
        if (sp->name)
            vyr_wstrcpy(sp->name, name);
    }

    if (wchar16 *version = versionBlock(sp->file_pfa)) {
        relmem((void **)&sp->string_version);
        sp->string_version = version;
    }

    if (!sp->location)
        return PFA_E_NOT_VALID;
    int status = vyr_splitpath_get_location(sp, sp->location);
    if (status != 0)
        sp->location[0] = 0;
    return status;
}
QMO_C_CATCH(fillConv)
