/*
** Feature reference record of a handle and the "strongbox" listeners.
*/
#include "modelfile/vizsbox.h"

#include <cstddef>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnotify.h"
#include "modelfile/vizattach.h"
#include "modelfile/vizdd.h"
#include "modelfile/viztag.h"
#include "modelfile/viztagcopy.h"
#include "modelfile/viztext.h"
#include "modelfile/viztoc.h"

namespace {

constexpr char kApp[] = "strongbox";
constexpr char16_t kSection[] = u"FeatRefData";
constexpr char16_t kIndentTag[] = u"IndentTag";

// Negative until the listener application has been set up through viz_strongbox_app. Removing and
// notifying check for this and do nothing, so neither creates the application.
int g_key = -1;

/* Tag flags of the section in the model file and in the graphics file. */
constexpr int kTagFlags = VIZ_TAG_RESERVED;
constexpr int kGraphicsTagFlags = VIZ_TAG_ASK_GRAPHICS | VIZ_TAG_RESERVED;

// Fills only what every field needs. Dimensions, sub-table, count and size stay zero, and the
// caller sets them where they apply.
VIZ_DD_ENTRY value_entry(const char *name, uint32_t flags, size_t offset, const char *default_text)
{
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    e.offset = int32_t(offset);
    e.default_text = default_text;
    return e;
}

// The record's data-dictionary table. Static data: the codec keeps its field
// numbers and defaults template in it.
VIZ_DD_ENTRY *featref_table()
{
    static VIZ_DD_ENTRY member_fields[2] = {};
    static VIZ_DD_ENTRY fields[4] = {};
    static VIZ_DD_ENTRY table = {};
    // Initialising this static runs the lambda exactly once, even when threads arrive together, so
    // no caller sees a half-filled table.
    static const bool made = [] {
        member_fields[0] = value_entry("tag", VIZ_T_WSTRING, offsetof(viz_featref_member, tag), "NULL");
        member_fields[0].dims[0] = VIZ_FEATREF_TAG_SIZE;
        member_fields[1] =
            value_entry("memb", uint32_t(VIZ_T_INT) | VIZ_FIXED, offsetof(viz_featref_member, memb), "0");
        member_fields[1].dims[0] = 4;
        fields[0] = value_entry("spin", VIZ_T_INT, offsetof(viz_featref, spin), "-1");
        fields[1] = value_entry("rnum", VIZ_T_INT, offsetof(viz_featref, rnum), "-1");
        fields[2] = value_entry("stud", VIZ_T_INT, offsetof(viz_featref, stud), "-1");
        fields[3] = value_entry("members", VIZ_XAR, offsetof(viz_featref, members), "NULL");
        fields[3].dims[0] = 4;
        // The sub-table describes one array element: two fields, with the structure's size as the
        // distance between elements. Changing viz_featref_member means keeping these entries in
        // step.
        fields[3].sub_table = member_fields;
        fields[3].count = 2;
        fields[3].size = int32_t(sizeof(viz_featref_member));
        table.name = "FeatRefData";
        table.flags = VIZ_POINTER;
        table.default_text = "NULL";
        table.sub_table = fields;
        table.count = 4;
        table.size = int32_t(sizeof(viz_featref));
        return true;
    }();
    (void)made;
    return &table;
}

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
    // A missing binding is remembered as well, so a host has to bind the name before the first
    // viz_write_sbox call.
    static const making_instance_fn hook =
        vyr_is_bound("making_instance") ? reinterpret_cast<making_instance_fn>(vyr_call("making_instance")) : nullptr;
    return hook;
}

} // namespace

int viz_strongbox_app(void) { return viz_listener_app(&g_key, kApp); }

int viz_strongbox_add(int event, viz_strongbox_fn fn, void *data, void *data2)
{
    // Going through viz_strongbox_app makes sure the key exists before the listener is added. The
    // function is stored under the general notify type and must be cast back before it is called.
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
        // The loop goes on after a listener has answered, so each one hears the event. The result
        // only tells whether at least one gave non-zero.
        if (reinterpret_cast<viz_strongbox_fn>(fn)(d ? d->data : nullptr, d ? d->data2 : nullptr, file, event))
            answered = 1;
    }
    return answered;
}

int viz_read_featref(VIZ_FILE *file)
{
    // Nothing to do counts as success. Testing featref keeps a second read from overwriting, and
    // so losing, a record already attached.
    if (!viz_is_valid(file) || file->version < VIZ_FEATREF_VERSION || file->featref)
        return 1;
    if (viz_has_tagstruct(file, kIndentTag))
        hint_location(file);
    void *record = nullptr;
    const int r = viz_read_tagstruct(file, featref_table(), kSection, &record);
    // Attached before the result is checked, because the clean-up after a failure finds the record
    // through the handle.
    file->featref = record;
    // Result 4 is a success too, but listeners are not told and user_value keeps its value.
    if (r == 4)
        return 1;
    if (r != 0) {
        // A failed read leaves no half-read record behind.
        viz_free_featref(file);
        return 0;
    }
    const int answered = viz_notify_strongbox(file, VIZ_SBOX_AFTER_READ);
    // Fetched after the listeners have run, since they receive the handle and may have changed its
    // record.
    const viz_featref *rec = record_of(file);
    if (rec && rec->stud == VIZ_FEATREF_MODIFIED)
        dbg_info("VyrVIZWriteDatumPre", "data may have been modified");
    file->user_value = 0;
    // A listener's answer turns the result into 0, although the record stays attached.
    return answered ? 0 : 1;
}

int viz_write_sbox(VIZ_FILE *file)
{
    making_instance_fn making_instance = making_instance_hook();
    if (!viz_is_valid(file))
        return 0;
    // These conditions matter only without a record; a handle that has one goes on to the
    // listeners regardless.
    if (!file->featref &&
        (file->struct_written || file->version < VIZ_FEATREF_VERSION || (making_instance && making_instance(file))))
        return 0;
    hint_location(file);
    viz_notify_strongbox(file, VIZ_SBOX_BEFORE_WRITE);
    // Looked up only now, so a record attached by a listener during the event is written too. One
    // without members is not written.
    viz_featref *rec = record_of(file);
    if (!rec || xar_count(&rec->members) == 0)
        return 0;
    if (viz_has_tagstruct(file, kSection))
        viz_delete_tagstruct(file, kSection);
    // Must come before the inserts, as the mark travels inside the record; viz_read_featref looks
    // for it and logs a message.
    if (file->value_edited)
        rec->stud = VIZ_FEATREF_MODIFIED;
    const int r = viz_insert_tagstruct(file, kSection, featref_table(), rec, kTagFlags);
    // The graphics copy is secondary: its failure is only logged, and the caller gets the result
    // of the first insert.
    if (file->graphics_file && viz_insert_tagstruct(file, kSection, featref_table(), rec, kGraphicsTagFlags) != 0)
        dbg_order_debug("viz_write_sbox", "couldn't write for graphics");
    return r;
}

int viz_copy_featref(const VIZ_FILE *from, VIZ_FILE *to)
{
    if (!viz_is_valid(from))
        return 0;
    const viz_featref *src = record_of(from);
    if (!src)
        return 1;
    // A target that already has a record is refused rather than replaced. A source without one has
    // already returned 1, whatever the target is.
    if (!viz_is_valid(to) || to->featref)
        return 0;
    auto *rec = static_cast<viz_featref *>(memmgr_getmem_null(to->memmgr, sizeof(viz_featref)));
    if (!rec)
        return 0;
    *rec = *src;
    // The structure copy also took over the source's array pointer. It is cleared so that the two
    // records never share, and later free, the same array.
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
    // Attached last, so a failed allocation leaves the target without a record.
    to->featref = rec;
    return 1;
}

int viz_free_featref(VIZ_FILE *file)
{
    if (!viz_is_valid(file) || !file->featref)
        return 0;
    viz_featref *rec = record_of(file);
    // The array goes first, since its pointer lives in the record. Clearing featref afterwards
    // makes a second call return 0 and lets viz_read_featref load again.
    if (rec->members)
        xar_free(&rec->members);
    rlsmem(rec);
    file->featref = nullptr;
    return 1;
}
