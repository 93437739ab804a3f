/*
** The trail of user revisions of the model header: one record per user and
** host for ordinary saves, refreshed on each save; every other action
** appends a record of its own and tells the host through its trail hook.
*/
#include <cstring>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrhostinfo.h"
#include "fileaccess/msgformat.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjint.h"
#include "modeldata/pobjmark.h"

namespace {

constexpr int kTrailGrowth = 5;
constexpr const char *kFreed = "P_object is already freed";
constexpr const char *kTrailHook = "Update_ND_PDMTrail";

// The action stays in force for all models and calls until it is set again or reset, so a caller
// that changes it for one update must put it back afterwards.
int g_action = POBJ_ACTION_SAVE;

/* The comment naming this host. */
void host_comment(char16_t (&out)[POBJ_COMMENT_SIZE])
{
    out[0] = 0;
    msg_fmt(out, POBJ_COMMENT_SIZE, u"Hostname: '%0w'", vyr_host_name_cached());
}

int trail_count(const P_object *p) { return xar_count(&p->usr_rev); }

/* The last record of an ordinary save, or null. */
pobj_usr_rev *last_save(P_object *p)
{
    // The search runs from the end and passes over other actions: in a trail of save, 1002 it
    // still finds record 0. A later save by the same author then refreshes that older record in
    // place, and the 1002 record stays last.
    for (int i = trail_count(p) - 1; i >= 0; --i)
        if (p->usr_rev[i].action == POBJ_ACTION_SAVE)
            return &p->usr_rev[i];
    return nullptr;
}

// The comment takes part because it names the host: the same user saving from a second host gets a
// second record. Once pobj_mark_skipped_deps has replaced a comment, the next ordinary save no
// longer matches unless the texts are equal.
bool same_author(const pobj_usr_rev &a, const pobj_usr_rev &b)
{
    return vyr_wstrcmp(a.name, b.name) == 0 && vyr_wstrcmp(a.comment, b.comment) == 0;
}

} // namespace

// Returns the action it replaces so that the caller can restore it with a second call.
int pobj_set_usr_rev_action(int action)
{
    const int old = g_action;
    g_action = action;
    return old;
}
int pobj_get_usr_rev_action(void) { return g_action; }
void pobj_reset_usr_rev_action(void) { g_action = POBJ_ACTION_SAVE; }

// Returns 1 once a record is refreshed or appended, 0 without a live P_object. The record handed
// out lies inside the trail and is not a copy, so later appends or removals can make the pointer
// stale.
int update_user_rev_low(void *model_handle, void *, pobj_usr_rev **out)
{
    if (out)
        *out = nullptr;
    P_object *p = pmeta_get_p_obj(model_handle);
    if (!p || pobj_freed(p, "update_user_rev_low", kFreed))
        return 0;
    pobj_usr_rev mine{};
    vyr_wstrncat(mine.name, vyr_get_user_name_upper(), POBJ_NAME_SIZE - 1);
    host_comment(mine.comment);
    mine.action = g_action;

    // For actions other than a save the record stays null, which forces the append below even if
    // the author is unchanged.
    pobj_usr_rev *record = g_action == POBJ_ACTION_SAVE ? last_save(p) : nullptr;
    if (!record || !same_author(*record, mine)) {
        // A new record inherits its levels from the last record, whatever that record's action;
        // the model header supplies them only for an empty trail. A refreshed save keeps the
        // levels it already has.
        if (const int n = trail_count(p)) {
            memcpy(mine.rel_level, p->usr_rev[n - 1].rel_level, sizeof mine.rel_level);
            memcpy(mine.rev_string, p->usr_rev[n - 1].rev_string, sizeof mine.rev_string);
        } else if (const pmeta_model *m = pmeta_model_resolve(model_handle)) {
            memcpy(mine.rel_level, m->rel_level, sizeof mine.rel_level);
            memcpy(mine.rev_string, m->rev_string, sizeof mine.rev_string);
        }
        xar_alloc_or_append(&p->usr_rev, 1, sizeof(pobj_usr_rev), kTrailGrowth, &mine);
        // The append may move the array, so the record is fetched again by index, not through a
        // pointer taken earlier.
        record = &p->usr_rev[trail_count(p) - 1];
    }
    ptime now{};
    ptime_now_utc(&now);
    record->mod_time = {now.tm_sec, now.tm_min, now.tm_hour, now.tm_mday, now.tm_mon, now.tm_year, 0};
    // The hook runs last so that it sees the record with its time filled in, and it is called only
    // when the host has bound it.
    if (record->action != POBJ_ACTION_SAVE && vyr_is_bound(kTrailHook))
        reinterpret_cast<pobj_trail_hook_fn>(vyr_call(kTrailHook))(model_handle, record);
    if (out)
        *out = record;
    return 1;
}

int pobj_mark_skipped_deps(P_object *p)
{
    if (!p || pobj_freed(p, "pobj_mark_skipped_deps", kFreed))
        return 0;
    const int n = trail_count(p);
    // Zero stands for an empty trail. It has to differ from the three accepted codes, because the
    // code below indexes record n - 1.
    const int action = n ? p->usr_rev[n - 1].action : 0;
    if (action != POBJ_ACTION_SAVE && action != POBJ_ACTION_1002 && action != POBJ_ACTION_1003) {
        dbg_order_debug("pobj_mark_skipped_deps", "unexpected call");
        return 0;
    }
    pobj_usr_rev &last = p->usr_rev[n - 1];
    /* Without the message files the comment stays as it was. */
    char16_t text[POBJ_COMMENT_SIZE];
    if (msg_format_id(text, POBJ_COMMENT_SIZE, POBJ_MSG_SKIPPED_DEPS, vyr_host_name_cached()))
        memcpy(last.comment, text, sizeof text);
    // With its new comment the last save may equal the one before it, and then the older one goes.
    // Two saves by one author, the first already marked and the second just marked, leave one
    // record. The reference last must not be used after the removal, since the records have
    // shifted.
    if (n >= 2 && action == POBJ_ACTION_SAVE && p->usr_rev[n - 2].action == POBJ_ACTION_SAVE &&
        same_author(p->usr_rev[n - 2], last))
        xar_remove(&p->usr_rev, n - 2, 1);
    return 1;
}

int p_obj_last_trail_entry(const P_object *p, char16_t *name, vyr_compact_date *date)
{
    if (!p || pobj_freed(p, "p_obj_last_trail_entry", kFreed))
        return 0;
    for (int i = trail_count(p) - 1; i >= 0; --i) {
        const pobj_usr_rev &r = p->usr_rev[i];
        // Seconds of -1 mark a record without a time; such records and nameless ones are passed
        // over in favour of an older save. If none qualifies, name and date are left untouched.
        if (r.action != POBJ_ACTION_SAVE || !r.name[0] || r.mod_time.tm_sec == -1)
            continue;
        // The whole fixed-size field is copied, so the caller's buffer must be as large as the
        // record's name field, however short the name is.
        if (name)
            memcpy(name, r.name, sizeof r.name);
        if (date) {
            struct tm t {};
            t.tm_sec = r.mod_time.tm_sec;
            t.tm_min = r.mod_time.tm_min;
            t.tm_hour = r.mod_time.tm_hour;
            t.tm_mday = r.mod_time.tm_mday;
            t.tm_mon = r.mod_time.tm_mon;
            t.tm_year = r.mod_time.tm_year;
            vyr_compact_from_tm(&t, date);
        }
        return 1;
    }
    return 0;
}

// Hands out the live array, which still belongs to the P_object.
pobj_usr_rev *pobj_get_audit_trail(P_object *p)
{
    return p && !pobj_freed(p, "pobj_get_audit_trail", kFreed) ? p->usr_rev : nullptr;
}

int pobj_free_audit_trail(P_object *p)
{
    if (!p || pobj_freed(p, "pobj_free_audit_trail", kFreed))
        return 0;
    xar_free(&p->usr_rev);
    return 1;
}
