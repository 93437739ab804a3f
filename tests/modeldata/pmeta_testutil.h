/*
** Session models for the tests of model records: items of the session
** name lists whose user data a test sets, cleared and removed at its end.
*/
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "modeldata/namelist.h"
#include "tests/modeldata/modeldata_testutil.h"

namespace mdtest {

/* The session's model object: its id in its list and its object type. */
struct Model {
    int32_t id;
    int32_t type;
};

class Session : public Reports {
protected:
    void SetUp() override
    {
        Reports::SetUp();
        name_list_init();
        take();
    }
    void TearDown() override
    {
        for (auto [list, id] : added) {
            put_name_list_userdata_quiet(list, id, nullptr);
            remove_name_list(list, id);
        }
        take();
        Reports::TearDown();
    }
    /* An item of the path's type holding record (or none); model gets its
    ** id and type. */
    int add(const char16_t *path, int type, Model *model, void *record)
    {
        const int id = add_new_object_to_namelist(path, model, type);
        EXPECT_GE(id, 0);
        const int list = get_list_name_by_type(type);
        *model = {id, type};
        if (record)
            put_name_list_userdata_quiet(list, id, record);
        added.push_back({list, id});
        return id;
    }
    std::vector<std::pair<int, int>> added;
};

} // namespace mdtest
