/*
 * Checks how viz_set_pfa_context turns the state of a VIZ_FILE into the content hints of its
 * pfa_file. One table drives the work: a row sets retrieve mode, lock, hint override and handle
 * flags on a fresh handle, the call is made, and hints_of reads the hints back for comparison. The
 * operation descriptor is a local lent to the handle, so it has to be detached before it is
 * cleared.
 */
#include "modelfile/vizhints.h"

#include <gtest/gtest.h>

#include <string>

#include "coretools/vyrrelease.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfaparse.h"
#include "modeldata/dbmsop.h"

namespace {

struct Hints {
    std::u16string model;
    // The -1 defaults match no row's wanted value, so a number that the getter leaves unset shows
    // up as a failure.
    int dep = -1, flags = -1, count = -1;
    std::string props;
};

Hints hints_of(pfa_file *pfa)
{
    const wchar16 *model = nullptr, *category = nullptr;
    const pfa_content_prop *props = nullptr;
    Hints h;
    EXPECT_EQ(pfa_get_content_hints(pfa, &model, &h.dep, &h.flags, &category, &h.count, &props), 0);
    h.model = model ? model : u"";
    // Properties are joined in array order, so a changed order fails the comparison as well as a
    // changed text.
    for (int i = 0; i < h.count; i++)
        h.props += std::to_string(props[i].id) + "=" + (props[i].text ? props[i].text : "") + ";";
    return h;
}

TEST(VizHints, ReadingAndWriting)
{
    const std::string release = vyr_release_name(VYR_RELEASE_ROWS - 1);
    // Mode 2 with the lock is wanted as 0x12, the mode plus 0x10; the same pair gives flags 0 when
    // writing.
    const struct {
        const char *what;
        int reading, mode, locked, hint_flags;
        const char16_t *hint_model;
        uint32_t handle_flags;
        int graphics;
        Hints want;
    } cases[] = {
        {"no descriptor hints: own name, flags 1", 1, 0, 0, 0, nullptr, 0, 0, {u"box.prt", 1, 0, 0, ""}},
        {"retrieve mode and lock", 1, 2, 1, 0, nullptr, 0, 0, {u"box.prt", 1, 0x12, 0, ""}},
        {"descriptor's model and kind", 1, 1, 0, 4, u"owner.asm", 0, 0, {u"owner.asm", 4, 1, 0, ""}},
        {"external graphics section", 1, 0, 0, 0, nullptr, VIZ_FL_EXTERNAL_FILE, 0, {u"box.prt", 11, 0, 0, ""}},
        {"graphics handle", 1, 0, 0, 0, nullptr, 0, 1, {u"box.prt", 11, 0, 0, ""}},
        {"sections apart", 1, 0, 0, 0, nullptr, VIZ_FL_TAG_EXTERNAL, 0, {u"box.prt", 9, 0, 0, ""}},
        {"writing: product and release", 0, 2, 1, 0, nullptr, 0, 0, {u"box.prt", 1, 0, 2, "1=VYRE;2=" + release + ";"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int code = -1;
        VIZ_FILE *f = viz_new_file(&code);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(pfa_put_full_name(f->pfa, "/tmp/box.prt"), 0);
        DbmsOp_Info op;
        dbmsop_retr_init(&op, 2, u"box.prt", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, c.mode);
        dbmsop_retr_set_locked_flag(&op, c.locked);
        if (c.hint_flags || c.hint_model)
            dbmsop_info_set_content_hints(&op, c.hint_flags, c.hint_model);
        f->dbmsop = &op;
        f->flags |= c.handle_flags;
        f->is_graphics = c.graphics;
        EXPECT_EQ(viz_set_pfa_context(f, f->pfa, c.reading), 0);
        const Hints got = hints_of(f->pfa);
        EXPECT_EQ(got.model, c.want.model);
        EXPECT_EQ(got.dep, c.want.dep);
        EXPECT_EQ(got.flags, c.want.flags);
        EXPECT_EQ(got.count, c.want.count);
        EXPECT_EQ(got.props, c.want.props);
        // Detached first, since viz_dispose below would otherwise meet a pointer to a cleared
        // descriptor.
        f->dbmsop = nullptr;
        dbmsop_info_clear(&op);
        viz_dispose(&f, 1);
    }
    EXPECT_EQ(viz_set_pfa_context(nullptr, nullptr, 1), VIZ_INVALID);
}

} // namespace
