/*
** Restores the host-hook names the metadata store binds, as they were
** before a test bound them.
*/
#pragma once

#include <vector>

#include "coretools/vyrbind.h"
#include "modeldata/pmetabind.h"

namespace mdtest {

class HostHooks {
public:
    HostHooks()
    {
        const pmeta_host_hook *t = pmeta_host_hook_table();
        for (int i = 0; i < PMETA_HOST_HOOK_COUNT; ++i) {
            func_def_entry *e = find_func_def_entry(p_func_table, t[i].name);
            saved_.push_back(e ? e->slot[0] : func_def_slot{0, nullptr});
        }
    }
    ~HostHooks()
    {
        const pmeta_host_hook *t = pmeta_host_hook_table();
        for (int i = 0; i < PMETA_HOST_HOOK_COUNT; ++i)
            if (func_def_entry *e = find_func_def_entry(p_func_table, t[i].name))
                e->slot[0] = saved_[size_t(i)];
    }
    HostHooks(const HostHooks &) = delete;
    HostHooks &operator=(const HostHooks &) = delete;

private:
    std::vector<func_def_slot> saved_;
};

} // namespace mdtest
