#include "modelfile/vizheader.h"

#include <gtest/gtest.h>

#include <string>

#include "coretools/vyrbind.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaobjtype_impl.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "tests/support/vyrtestdir.h"

namespace {

int g_sentinel;
int g_kind_asked = -1;
void *g_seen_by_writer = nullptr;

void *notification_get(int kind)
{
    g_kind_asked = kind;
    return &g_sentinel;
}

int record_notify(VIZ_FILE *f, void *)
{
    g_seen_by_writer = f->notify_fn;
    return 0;
}

// The host's notification callback is handed to the header writer and left
// on the handle for its caller.
TEST(VizHeaderNotify, CallbackSeenByTheWriterAndKept)
{
    // Bound for this test only: a callback left behind turns later output
    // handles' sections into plain text.
    vyr_func_ptr previous = nullptr;
    ASSERT_EQ(vyr_rebind("VyrIntnotificationGet", reinterpret_cast<vyr_func_ptr>(&notification_get), &previous), 1);
    struct Restore {
        vyr_func_ptr fn;
        ~Restore() { vyr_rebind("VyrIntnotificationGet", fn, nullptr); }
    } restore{previous};
    VyrTestDir dir;
    const std::string path = dir / "hook.prt";
    int code = -1;
    VIZ_FILE *f = viz_new_file(&code);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(pfa_put_full_name(f->pfa, path.c_str()), 0);
    ASSERT_EQ(pfa_fopen(f->pfa, 0, "wb+"), 0);
    ASSERT_EQ(viz_alloc_buffer(f), 1);
    f->version = 1474;
    f->viz_type = 1;
    EXPECT_EQ(viz_put_header_through_toc(f, 1, 1474, nullptr, nullptr, &record_notify), 1);
    EXPECT_EQ(g_kind_asked, 20);
    EXPECT_EQ(g_seen_by_writer, &g_sentinel);
    EXPECT_EQ(f->notify_fn, &g_sentinel);
    viz_dispose(&f, 1);
}

} // namespace

namespace {

// What max_model_type has the file layer check on first use: every object
// type names the model type this table gives it.
TEST(VizModelTypeCheck, ObjectTypesAgreeWithTheModelTypeTable)
{
    EXPECT_EQ(max_model_type(), 64);
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(rows[i]->viz_type, data_type_model_type(rows[i]->type)) << rows[i]->type;
}

} // namespace
