/*
** Fixtures of the revision tests: a host function bound for one scope and a
** model record reachable through a session name-list item.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "coretools/vyrbind.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"

namespace revtest {

/* Binds fn under name; the former binding (or none) comes back at the end. */
class Hook {
public:
    template <class Fn> Hook(const char *name, Fn fn) : name_(name)
    {
        was_bound_ = vyr_is_bound(name) != 0;
        vyr_rebind(name, reinterpret_cast<vyr_func_ptr>(fn), &previous_);
    }
    ~Hook()
    {
        if (was_bound_) {
            vyr_rebind(name_, previous_, nullptr);
        } else if (func_def_entry *entry = find_func_def_entry(p_func_table, name_)) {
            entry->slot[0].bound = 0;
            entry->slot[0].func = nullptr;
        }
    }
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;

private:
    const char *name_;
    bool was_bound_ = false;
    vyr_func_ptr previous_ = nullptr;
};

/* A model pointer {id, type} in the session list of its type whose item
** holds a model record with its P_object. */
struct SessionModel {
    struct Ptr {
        int32_t id;
        int32_t type;
    } ptr{-1, 2};
    pmeta_model *record = pmeta_model_alloc(0);
    int list = -1;

    explicit SessionModel(const char16_t *path, int type = 2)
    {
        name_list_init();
        ptr.type = type;
        ptr.id = add_new_object_to_namelist(path, &ptr, type);
        list = get_list_name_by_type(type);
        EXPECT_GE(ptr.id, 0);
        put_name_list_userdata(list, ptr.id, record);
    }
    ~SessionModel()
    {
        if (ptr.id >= 0) {
            put_name_list_userdata(list, ptr.id, nullptr);
            remove_name_list(list, ptr.id);
        }
        pmeta_model_release(&record);
    }
    SessionModel(const SessionModel &) = delete;
    SessionModel &operator=(const SessionModel &) = delete;
};

} // namespace revtest
