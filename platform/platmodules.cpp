/*
 * Lists the address ranges of the loaded objects: dl_iterate_phdr calls visit for each one, and
 * visit appends to the caller's vector, handed through the data pointer.
 */
#include "platform/platmodules.h"

#include <link.h>

namespace {

int visit(struct dl_phdr_info *info, size_t, void *data)
{
    auto *modules = static_cast<std::vector<platModule> *>(data);
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        low = start < low ? start : low;
        high = start + ph.p_memsz > high ? start + ph.p_memsz : high;
    }
    // An object without a PT_LOAD segment leaves low above high and is skipped.
    if (low < high)
        modules->push_back({low, high, info->dlpi_name ? info->dlpi_name : ""});
    // A nonzero result would end the walk early.
    return 0;
}

} // namespace

bool platListModules(std::vector<platModule> &modules)
{
    modules.clear();
    dl_iterate_phdr(visit, &modules);
    return !modules.empty();
}
