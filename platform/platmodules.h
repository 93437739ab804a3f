/*
** The objects loaded into this process (the executable and its shared
** libraries), walked with dl_iterate_phdr: for each, the address range its
** loadable segments cover and its path.
*/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct platModule {
    uintptr_t base;   /* lowest address of its loaded segments */
    uintptr_t end;    /* first address past them */
    std::string path; /* empty for the executable when the loader names none */
};

/* In the loader's order; false when nothing could be walked. */
bool platListModules(std::vector<platModule> &modules);
