/*
** Feature reference record of a handle and the "strongbox" listeners.
*/
#include "modelfile/vizsbox.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnotify.h"
#include "modelfile/vizattach.h"
#include "modelfile/viztoc.h"

namespace {

constexpr char kApp[] = "strongbox";
constexpr char16_t kSection[] = u"FeatRefData";
constexpr char16_t kIndentTag[] = u"IndentTag";

int g_key = -1;

viz_featref *record_of(const VIZ_FILE *f) { return static_cast<viz_featref *>(f->featref); }

// Tells a location that takes tag hints which sections this record lives in.
void hint_location(VIZ_FILE *f)
{
    if (!viz_location_supports_tag_hint(f))
        return;
    const char16_t *names[2] = {kSection, kIndentTag};
    viz_location_tag_call(f, 2, names);
}

using making_instance_fn = int (*)(VIZ_FILE *);

// Bound by a host that makes instances from a generic's file; looked up once.
making_instance_fn making_instance_hook()
{
    static const making_instance_fn hook =
        vyr_is_bound("making_instance") ? reinterpret_cast<making_instance_fn>(vyr_call("making_instance")) : nullptr;
    return hook;
}

} // namespace

int viz_strongbox_app(void) { return viz_listener_app(&g_key, kApp); }

int viz_strongbox_add(int event, viz_strongbox_fn fn, void *data, void *data2)
{
    return viz_listener_add(viz_strongbox_app(), event, reinterpret_cast<vyr_notify_fn>(fn), data, data2);
}

void viz_strongbox_remove(int event, viz_strongbox_fn fn)
{
    if (g_key >= 0)
        vyr_notification_remove(g_key, event, reinterpret_cast<vyr_notify_fn>(fn));
}

void viz_strongbox_remove_id(int event, int id)
{
    if (g_key >= 0)
        vyr_notification_remove_id(g_key, event, id);
}

int viz_notify_strongbox(VIZ_FILE *file, int event)
{
    if (g_key < 0)
        return 0;
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(g_key, event, &pos);
    vyr_notify_fn fn = nullptr;
    int id = -1;
    void *word = nullptr;
    int answered = 0;
    while (vyr_notifications_get_next(g_key, event, &pos, &fn, &id, &word)) {
        if (!fn)
            continue;
        const auto *d = static_cast<const viz_listener_data *>(word);
        if (reinterpret_cast<viz_strongbox_fn>(fn)(d ? d->data : nullptr, d ? d->data2 : nullptr, file, event))
            answered = 1;
    }
    return answered;
}

int viz_read_featref(VIZ_FILE *file)
{
    if (!viz_is_valid(file) || file->version < VIZ_FEATREF_VERSION || file->featref)
        return 1;
    if (viz_has_tagstruct(file, kIndentTag))
        hint_location(file);
    // Until the structure codec reads the record, a present section is left
    // in the file, where the section copies carry it unchanged.
    return 1;
}

int viz_write_sbox(VIZ_FILE *file)
{
    making_instance_fn making_instance = making_instance_hook();
    if (!viz_is_valid(file))
        return 0;
    if (!file->featref &&
        (file->struct_written || file->version < VIZ_FEATREF_VERSION || (making_instance && making_instance(file))))
        return 0;
    hint_location(file);
    viz_notify_strongbox(file, VIZ_SBOX_BEFORE_WRITE);
    const viz_featref *rec = record_of(file);
    if (!rec || xar_count(&rec->members) == 0)
        return 0;
    dbg_info("viz_write_sbox", "record kept in memory only: no writer for it");
    return 0;
}

int viz_copy_featref(const VIZ_FILE *from, VIZ_FILE *to)
{
    if (!viz_is_valid(from))
        return 0;
    const viz_featref *src = record_of(from);
    if (!src)
        return 1;
    if (!viz_is_valid(to) || to->featref)
        return 0;
    auto *rec = static_cast<viz_featref *>(memmgr_getmem_null(to->memmgr, sizeof(viz_featref)));
    if (!rec)
        return 0;
    *rec = *src;
    rec->members = nullptr;
    const int n = xar_count(&src->members);
    if (src->members) {
        rec->members =
            static_cast<viz_featref_member *>(memmgr_xar_alloc(to->memmgr, n, sizeof(viz_featref_member), 4));
        if (!rec->members) {
            rlsmem(rec);
            return 0;
        }
        if (n > 0)
            std::memcpy(rec->members, src->members, sizeof(viz_featref_member) * size_t(n));
    }
    to->featref = rec;
    return 1;
}

int viz_free_featref(VIZ_FILE *file)
{
    if (!viz_is_valid(file) || !file->featref)
        return 0;
    viz_featref *rec = record_of(file);
    if (rec->members)
        xar_free(&rec->members);
    rlsmem(rec);
    file->featref = nullptr;
    return 1;
}
