/*
** Restores the host-hook names the metadata store binds, as they were
** before a test bound them; a fixture with them bound for each test.
*/
#pragma once

#include <vector>

#include "coretools/vyrbind.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "tests/modeldata/modeldata_testutil.h"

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

/* One host function bound for the life of the object; then the name is
** bound as it was. */
class BoundFunction {
public:
    BoundFunction(const char *name, vyr_func_ptr fn) : name_(name)
    {
        vyr_bind_tool(&p_func_table, name, 0, fn, 1, 1, &was_bound_, &previous_);
    }
    ~BoundFunction() { find_func_def_entry(p_func_table, name_)->slot[0] = {was_bound_, previous_}; }
    BoundFunction(const BoundFunction &) = delete;
    BoundFunction &operator=(const BoundFunction &) = delete;

private:
    const char *name_;
    int was_bound_ = 0;
    vyr_func_ptr previous_ = nullptr;
};

/* The store's hooks bound for a test and restored after it; the current
** P_object a test left is freed. */
class BoundHooksTest : public Reports {
protected:
    void SetUp() override
    {
        Reports::SetUp();
        pmeta_bind_host_hooks();
    }
    void TearDown() override
    {
        pmeta_current_p_obj_free();
        Reports::TearDown();
    }
    HostHooks hooks_;
};

} // namespace mdtest
