/*
** Revision information of the model record: the version stamp, the
** revision texts, the PDM revision record and the forms derived from them
** (modified marks, the RTA string and the relation values).
*/
#include "modeldata/pmetarev.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfascope.h"
#include "modeldata/namelist.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"

namespace {

// Scope text that pmeta_rev_info_to_strings writes. get_scope_kind has to read it as
// SCOPE_OLDER_PDM, or later marks and splits would pass over the PDM record.
constexpr const char16_t *kOlderPdm = u"Linquor";
constexpr int32_t kModifiedBits = POBJ_CHANGED_WS | POBJ_CHANGED_SESSION | POBJ_CHANGED_8;

// Signatures of the hooks fetched by name through vyr_call. The casts there are unchecked, so each
// typedef must match the function bound under its name.
typedef int (*model_test_fn)(const void *model_ptr);
typedef P_object *(*model_p_obj_fn)(const void *model_ptr);
typedef int (*model_rta_fn)(const void *model_ptr, char *buffer);
typedef int (*rel_register_fn)(const char16_t *name, void *, void *, pmeta_relation_fn, void *, void *, void *);

char g_rta[PMETA_RTA_SIZE];
pdm_rev_info g_strings;

/* Copies src (null as empty; it may lie in the field) into a field of size
** units: 1, or 0 after the overflow report with the field emptied. */
int copy_or_empty(char16_t *field, int size, const char16_t *src)
{
    const std::u16string text = src ? src : u"";
    // The terminator needs a unit too: a field of 32 takes 31 units, and a text of 32 is refused
    // whole, not cut.
    if (text.size() >= size_t(size)) {
        field[0] = 0;
        err_fatal("WSTRCOPY_X", "OVERFLOW.");
        return 0;
    }
    memcpy(field, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return 1;
}

/* Copies at most size - 1 units of src (null as empty; it may lie in the
** field). */
void copy_cut(char16_t *field, int size, const char16_t *src)
{
    std::u16string text = src ? src : u"";
    if (text.size() >= size_t(size))
        text.resize(size_t(size) - 1);
    memcpy(field, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

pmeta_model *record_of_ptr(const void *model_ptr)
{
    pmeta_model *m = nullptr;
    pmeta_model_of_ptr(model_ptr, &m);
    return m;
}

// Derives the kind from the scope text on each call instead of storing it, so a rewritten
// scope_location decides at once whether the stamp or the PDM record counts.
int scope_kind(const pmeta_model *m) { return m ? get_scope_kind(m->scope_location) : SCOPE_NONE; }

// Bumps p and then, by recursion, the instance objects below it. p must not be null, and the
// instances must not form a cycle.
void mark_p_obj_tree(P_object *p)
{
    pobj_bump_revnum(p);
    for (int i = 0; i < xar_count(&p->a_inst_obj); ++i)
        mark_p_obj_tree(p->a_inst_obj[i]);
}

/* Steps shared by both markings: "+" behind a revision text not yet marked
** (1 when appended), then the mark on the stamp or the PDM record. */
int mark_revision(pmeta_model *m)
{
    // Kind and unmarked state are taken before anything changes: the marks set at the end would
    // make the test false and the plus would be lost.
    const int kind = scope_kind(m);
    int result = 0;
    // A located stamp is unmarked only while its number is positive; zero is no version to mark
    // and a negative one is marked already. In a PDM scope any changed bit counts as marked.
    const bool unmarked =
        (kind == SCOPE_LOCATED && m->stamp.number > 0) || (kind == SCOPE_OLDER_PDM && m->rev_info.changed == 0);
    const int length = vyr_wstrlen(m->rev_string);
    if (length > 0 && unmarked) {
        if (length + 1 < PMETA_REV_TEXT_SIZE)
            vyr_wstrcat(m->rev_string, u"+");
        result = 1;
    }
    // Only a positive number is negated, so a second call keeps the mark: 4 becomes -4 and stays
    // -4.
    if (kind == SCOPE_LOCATED && m->stamp.number > 0)
        m->stamp.number = -m->stamp.number;
    else if (kind == SCOPE_OLDER_PDM)
        m->rev_info.changed |= POBJ_CHANGED_SESSION;
    return result;
}

bool bound_hook(const char *name) { return vyr_is_bound(name) != 0; }

/* A string parameter into field (empty when missing or of another type). */
void server_string(P_object *p, const char16_t *key, char16_t *field)
{
    char16_t value[POBJ_COMMENT_SIZE] = {};
    field[0] = 0;
    if (pobj_get_param(p, key, POBJ_VALUE_STRING, value))
        copy_cut(field, PDM_REV_TEXT_SIZE, value);
}

/* Appends text narrowed and cut to 31 bytes, after "-" when the buffer
** holds something. */
void rta_append(std::string &out, const char16_t *text)
{
    // Skipping empty texts avoids double dashes: A, an empty version and main give A-main.
    if (!text || !text[0])
        return;
    char part[PMETA_REV_TEXT_SIZE];
    vyr_wstr_to_str_n(text, part, sizeof part);
    if (!out.empty())
        out += '-';
    out += part;
}

/* Cuts at max bytes without splitting a character. */
void cut_utf8(std::string &s, size_t max)
{
    if (s.size() <= max)
        return;
    size_t end = max;
    // UTF-8 continuation bytes start with the bits 10. If the first byte to drop is one, the cut
    // moves back to its lead byte: with max 30 and a two-byte character at bytes 29 and 30, 29
    // bytes remain.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    s.resize(end);
}

void rta_store(std::string s)
{
    cut_utf8(s, PMETA_RTA_SIZE - 1);
    memcpy(g_rta, s.c_str(), s.size() + 1);
}

} // namespace

/* ---- version stamp and texts ---- */

int pmeta_get_version(const void *model_ptr, pmeta_vers_pair *out)
{
    // Zeroed before any return, so a caller that ignores the result reads 0.0 and not old data.
    if (out)
        *out = {};
    const pmeta_model *m = record_of_ptr(model_ptr);
    if (!m || scope_kind(m) != SCOPE_LOCATED)
        return 0;
    if (out)
        *out = {m->stamp.number, m->stamp.version};
    return 1;
}

// Replaces stamp and scope together, since the scope decides whether the stamp counts. A null pair
// gives 0.0; a null scope, or one of 64 units or more, leaves the field empty.
void pmeta_set_stamp(const pmeta_vers_pair *pair, const char16_t *scope, void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return;
    m->stamp.number = pair ? pair->major : 0;
    m->stamp.version = pair ? pair->minor : 0;
    copy_or_empty(m->scope_location, PMETA_SCOPE_SIZE, scope);
}

// The scope pointer leads into the record itself and so shows later changes. Without a record the
// pair is zero and the pointer null.
void pmeta_get_stamp(void *handle, pmeta_vers_pair *pair, const char16_t **scope)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (pair)
        *pair = m ? pmeta_vers_pair{m->stamp.number, m->stamp.version} : pmeta_vers_pair{};
    if (scope)
        *scope = m ? m->scope_location : nullptr;
}

pmeta_model *pmeta_clear_stamp(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (m) {
        memset(&m->stamp, 0, sizeof m->stamp);
        m->scope_location[0] = 0;
    }
    return m;
}

int pmeta_get_scope_kind(const void *handle) { return scope_kind(pmeta_model_resolve(handle)); }

// A null argument leaves its text unchanged, while an empty string clears it. A text of 32 units
// or more also ends up empty, after the overflow report.
void pmeta_set_rev_strings(const char16_t *rev_string, const char16_t *rel_level, void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return;
    if (rev_string)
        copy_or_empty(m->rev_string, PMETA_REV_TEXT_SIZE, rev_string);
    if (rel_level)
        copy_or_empty(m->rel_level, PMETA_REV_TEXT_SIZE, rel_level);
}

void pmeta_get_rev_strings(void *handle, const char16_t **rev_string, const char16_t **rel_level)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (rev_string)
        *rev_string = m ? m->rev_string : nullptr;
    if (rel_level)
        *rel_level = m ? m->rel_level : nullptr;
}

void pmeta_get_rev_string(void *handle, const char16_t **rev_string)
{
    pmeta_get_rev_strings(handle, rev_string, nullptr);
}
void pmeta_get_rel_level(void *handle, const char16_t **rel_level)
{
    pmeta_get_rev_strings(handle, nullptr, rel_level);
}

void pmeta_clear_rev_strings(void *handle)
{
    if (pmeta_model *m = pmeta_model_resolve(handle))
        m->rev_string[0] = m->rel_level[0] = 0;
}

void pmeta_drop_usr_rev(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (m && m->p_obj)
        pobj_free_audit_trail(m->p_obj);
}

// Ignores the modified sign of the majors: {-4, 2} equals {4, 2}, and {-5, 0} is above {4, 9}.
int version_pair_compare_abs(pmeta_vers_pair a, pmeta_vers_pair b)
{
    // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const int64_t major =
        int64_t(a.major < 0 ? -int64_t(a.major) : a.major) - (b.major < 0 ? -int64_t(b.major) : b.major);
    if (major)
        return major < 0 ? -1 : 1;
    return pair_compare({0, a.minor}, {0, b.minor});
}

// Signed order, major first, so a modified {-4, 2} sorts below {4, 2}. Where the mark should not
// matter, version_pair_compare_abs is the one to use.
int pair_compare(pmeta_vers_pair a, pmeta_vers_pair b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    return a.minor == b.minor ? 0 : (a.minor < b.minor ? -1 : 1);
}

int version_is_modified(pmeta_vers_pair pair) { return pair.major < 0; }
int version_pair_is_zero(pmeta_vers_pair pair) { return pair.major == 0 && pair.minor == 0; }

/* ---- modified state ---- */

int pmeta_version_modified(const void *model_ptr)
{
    const pmeta_model *m = record_of_ptr(model_ptr);
    // Each scope keeps its mark in its own place: the sign of the stamp for a located one, the WS
    // bit for a PDM one. No record, or any other scope, counts as modified.
    switch (scope_kind(m)) {
    case SCOPE_LOCATED: return m->stamp.number < 0;
    case SCOPE_OLDER_PDM: return (m->rev_info.changed & POBJ_CHANGED_WS) ? 1 : 0;
    default: return 1;
    }
}

// Goes by the stamp's sign alone, whatever the scope, so in a PDM scope the answer can differ from
// pmeta_version_modified. No record counts as modified.
int pmeta_ptr_is_modified(const void *model_ptr)
{
    const pmeta_model *m = record_of_ptr(model_ptr);
    return !m || m->stamp.number < 0;
}

// Marks the model's own P_object, revision text and stamp, but no instances. The result is 1 when
// the session bit was still clear before the bump or mark_revision found an unmarked text.
int pmeta_mark_modified(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    int result = 0;
    if (m->p_obj) {
        result = (m->p_obj->changed_flags & POBJ_CHANGED_SESSION) ? 0 : 1;
        pobj_bump_revnum(m->p_obj);
    }
    return mark_revision(m) | result;
}

int pmeta_mark_modified_all(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    // Without a P_object only the stamp's sign changes, whatever the scope: no plus is added and
    // the result is 0.
    if (!m->p_obj) {
        if (m->stamp.number > 0)
            m->stamp.number = -m->stamp.number;
        return 0;
    }
    mark_p_obj_tree(m->p_obj);
    return mark_revision(m);
}

// Bumps only the first instance of that name and leaves the model's own marks alone. With no
// match, no name or no P_object, the model itself is marked through pmeta_mark_modified.
int pmeta_mark_modified_inst(void *handle, const char16_t *instance_name)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (m && m->p_obj && instance_name)
        for (int i = 0; i < xar_count(&m->p_obj->a_inst_obj); ++i) {
            P_object *inst = m->p_obj->a_inst_obj[i];
            if (inst->name && vyr_wstrcmp(inst->name, instance_name) == 0) {
                pobj_bump_revnum(inst);
                return 1;
            }
        }
    return pmeta_mark_modified(handle);
}

// Assigns instead of adding, so other changed bits set before are dropped.
void p_obj_set_changed_ws(pmeta_model *record)
{
    if (record && record->p_obj)
        record->p_obj->changed_flags = POBJ_CHANGED_WS;
}

/* ---- the PDM revision record ---- */

int pmeta_get_pdm_rev_info(const void *model_ptr, P_object *p, pdm_rev_info *out)
{
    if (!model_ptr || !out)
        return 0;
    // Models the host reports in this mode take their revision from P_object parameters, and p
    // goes unused. If that fails the result is 0, with no fallback to the model's record.
    if (bound_hook("is_vqd_model_in_vqd_mode") &&
        reinterpret_cast<model_test_fn>(vyr_call("is_vqd_model_in_vqd_mode"))(model_ptr))
        return pmeta_get_server_rev_info(model_ptr, out);
    pmeta_model *m = record_of_ptr(model_ptr);
    return m ? pmeta_get_rev_info(m, p, out) : 0;
}

// The QVL_WM_REVISION parameter is the sign of a server revision. The other texts may be missing
// and then read as empty.
int pmeta_has_server_rev(P_object *p)
{
    return p && p->ref_count > 0 && param_index_by_name(p->user_symbols, u"QVL_WM_REVISION") >= 0;
}

int pmeta_get_server_rev_info(const void *model_ptr, pdm_rev_info *out)
{
    if (!model_ptr || !out || !bound_hook("get_model_p_object"))
        return 0;
    P_object *p = reinterpret_cast<model_p_obj_fn>(vyr_call("get_model_p_object"))(model_ptr);
    if (!pmeta_has_server_rev(p))
        return 0;
    // Cleared only once a revision is known to exist, so a 0 result leaves the caller's record as
    // it was.
    pdm_rev_info_clear(out);
    server_string(p, u"QVL_WM_REVISION", out->revision);
    server_string(p, u"QVL_WM_ITERATION", out->version);
    server_string(p, u"QVL_WM_BRANCH", out->branch);
    server_string(p, u"QVL_WM_LIFECYCLE", out->release_level);
    int32_t modified = 0;
    out->changed = pobj_get_param(p, u"QVL_MODIFIED", POBJ_VALUE_BOOL, &modified) ? modified : 0;
    return 1;
}

// Joins two sources: the texts come from the record, the changed bits from p or, when p is null,
// from the model's P_object. If neither object exists the result is 0, although out already holds
// the record's copy.
int pmeta_get_rev_info(void *handle, P_object *p, pdm_rev_info *out)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !out)
        return 0;
    pdm_rev_info_copy(&m->rev_info, out);
    const P_object *source = p ? p : m->p_obj;
    if (!source)
        return 0;
    out->changed = source->changed_flags;
    return 1;
}

// Stores a PDM record in a fixed order: the changed bits go into the P_object, the record into the
// model, and then texts, stamp and scope are derived from it. With no P_object at all, nothing
// changes.
int pmeta_set_rev_info(void *handle, P_object *p, const pdm_rev_info *record)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !record)
        return 0;
    P_object *target = p ? p : m->p_obj;
    if (!target)
        return 0;
    target->changed_flags = record->changed;
    if (record != &m->rev_info)
        pdm_rev_info_copy(record, &m->rev_info);
    pmeta_rev_info_to_strings(m, &m->rev_info);
    return 1;
}

int pmeta_set_rev_info_of_ptr(const void *model_ptr, P_object *p, const pdm_rev_info *record)
{
    pmeta_model *m = record_of_ptr(model_ptr);
    return m && pmeta_set_rev_info(m, p, record) ? 1 : 0;
}

// Builds the text as branch.revision.version: main, A and 3 with a changed bit give main.A.3+. An
// empty version is written as 0, so A alone becomes A.0.
void pmeta_rev_info_to_strings(void *handle, const pdm_rev_info *record)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !record)
        return;
    std::u16string text;
    // Without a revision the stamp and the level are reset, and the text is empty, or a lone plus
    // when a changed bit is set.
    if (!record->revision[0]) {
        memset(&m->stamp, 0, sizeof m->stamp);
        m->rel_level[0] = 0;
    } else {
        /* No leading dot without a branch: the split reads both forms alike. */
        if (record->branch[0])
            text = std::u16string(record->branch) + u".";
        text += std::u16string(record->revision) + u"." + (record->version[0] ? record->version : u"0");
        copy_cut(m->rel_level, PMETA_REV_TEXT_SIZE, record->release_level);
    }
    if (record->changed & kModifiedBits)
        text += u"+";
    copy_cut(m->rev_string, PMETA_REV_TEXT_SIZE, text.c_str());
    // Any non-empty text turns the scope into the PDM one; a fully empty record leaves the scope
    // as it was.
    if (record->revision[0] || record->version[0] || record->branch[0] || record->release_level[0])
        copy_cut(m->scope_location, PMETA_SCOPE_SIZE, kOlderPdm);
}

// Same derivation, but the caller's scope has the last word, so it is written after
// pmeta_rev_info_to_strings may have set its own. A null scope empties the field.
void pmeta_set_rev_info_scope(void *handle, const pdm_rev_info *record, const char16_t *scope)
{
    const std::u16string kept = scope ? scope : u""; /* the derivation may rewrite the field it lies in */
    pmeta_rev_info_to_strings(handle, record);
    if (pmeta_model *m = pmeta_model_resolve(handle))
        copy_cut(m->scope_location, PMETA_SCOPE_SIZE, kept.c_str());
}

// Inverse of pmeta_rev_info_to_strings: takes the text apart and stores the parts through
// pmeta_set_rev_info, which writes the text anew. Other scopes have nothing to split and count as
// success.
int pmeta_split_rev_string(void *handle, P_object *p)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    if (scope_kind(m) != SCOPE_OLDER_PDM)
        return 1;
    std::u16string text = m->rev_string;
    pdm_rev_info record{};
    // The plus comes off first, or it would end up in the last part.
    if (!text.empty() && text.back() == u'+') {
        text.pop_back();
        record.changed = POBJ_CHANGED_WS;
    }
    // The outer two dots separate the parts, and dots between them stay in the revision. A.3 gives
    // revision A and version 3, main.A.3 adds the branch main, and main.A.1.3 gives revision A.1.
    // Without a dot the whole text is the revision.
    const size_t first = text.find(u'.'), last = text.rfind(u'.');
    std::u16string branch, revision = text, version;
    if (first != std::u16string::npos && first == last) {
        revision = text.substr(0, first);
        version = text.substr(first + 1);
    } else if (first != std::u16string::npos) {
        branch = text.substr(0, first);
        revision = text.substr(first + 1, last - first - 1);
        version = text.substr(last + 1);
    }
    // rel_level is copied into record here, before pmeta_set_rev_info writes to that same field.
    pdm_rev_info_fill(&record, revision.c_str(), version.c_str(), branch.c_str(), m->rel_level, record.changed);
    return pmeta_set_rev_info(m, p, &record);
}

// Empties the record only; the texts derived from it, the scope and the P_object's changed bits
// stay.
int pmeta_clear_rev_info(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    pdm_rev_info_clear(&m->rev_info);
    return 1;
}

int pmeta_get_rev_info_strings(void *handle, P_object *p, const char16_t **revision, const char16_t **version,
                               const char16_t **branch, const char16_t **release_level, int *changed)
{
    const bool ok = pmeta_get_rev_info(handle, p, &g_strings) != 0;
    if (revision)
        *revision = ok ? g_strings.revision : nullptr;
    if (version)
        *version = ok ? g_strings.version : nullptr;
    if (branch)
        *branch = ok ? g_strings.branch : nullptr;
    if (release_level)
        *release_level = ok ? g_strings.release_level : nullptr;
    if (changed)
        *changed = ok ? g_strings.changed : 0;
    return ok ? 1 : 0;
}

int pmeta_set_rev_info_parts(void *handle, P_object *p, const char16_t *revision, const char16_t *version,
                             const char16_t *branch, const char16_t *release_level, int changed)
{
    pdm_rev_info record;
    pdm_rev_info_fill(&record, revision, version, branch, release_level, changed);
    return pmeta_set_rev_info(handle, p, &record);
}

void pdm_rev_info_fill(pdm_rev_info *record, const char16_t *revision, const char16_t *version, const char16_t *branch,
                       const char16_t *release_level, int changed)
{
    if (!record)
        return;
    /* The texts may lie in the record itself. */
    pdm_rev_info made{};
    copy_cut(made.revision, PDM_REV_TEXT_SIZE, revision);
    copy_cut(made.version, PDM_REV_TEXT_SIZE, version);
    copy_cut(made.branch, PDM_REV_TEXT_SIZE, branch);
    copy_cut(made.release_level, PDM_REV_TEXT_SIZE, release_level);
    made.changed = changed;
    *record = made;
}

void pdm_rev_info_copy(const pdm_rev_info *source, pdm_rev_info *target)
{
    if (source && target && source != target)
        *target = *source;
}

void pdm_rev_info_clear(pdm_rev_info *record)
{
    if (record)
        *record = pdm_rev_info{};
}

int pmeta_in_cvws(const void *model_ptr)
{
    if (!model_ptr)
        return 0;
    // The model has to begin with two 32-bit integers, its id and then its type. memcpy reads them
    // whatever the pointer's alignment.
    int32_t words[2];
    memcpy(words, model_ptr, sizeof words);
    char16_t home[260];
    if (!get_name_list_home(get_list_name_by_type(words[1]), words[0], nullptr, home))
        return 0;
    /* The file layer keeps one slash of "cvws://". */
    return vyr_wstrncmp(home, u"cvws:/", 6) == 0;
}

/* ---- RTA string, relations and the host function ---- */

const char *pmeta_rta_version_string(const void *model_ptr, int *found)
{
    g_rta[0] = 0;
    if (found)
        *found = 0;
    // The host's own string wins and goes out as it is, apart from the forced terminator. On a
    // zero result rta_store later replaces whatever the hook left in the buffer.
    if (bound_hook("get_model_rta_version_string") &&
        reinterpret_cast<model_rta_fn>(vyr_call("get_model_rta_version_string"))(model_ptr, g_rta)) {
        g_rta[PMETA_RTA_SIZE - 1] = 0;
        if (found)
            *found = 1;
        return g_rta;
    }
    std::string text;
    bool have = false;
    pdm_rev_info record;
    // The parts go in as revision, version, branch, level: A, 3, no branch and Released with a
    // changed bit give A-3-Released+. The plus is left out when the text already fills the 30
    // bytes.
    if (pmeta_get_pdm_rev_info(model_ptr, nullptr, &record)) {
        rta_append(text, record.revision);
        rta_append(text, record.version);
        rta_append(text, record.branch);
        rta_append(text, record.release_level);
        cut_utf8(text, PMETA_RTA_MAX);
        if (record.changed && !text.empty() && text.size() < PMETA_RTA_MAX)
            text += '+';
        have = !text.empty();
    }
    const pmeta_model *m = record_of_ptr(model_ptr);
    // Second choice, for a located scope when the PDM record gave no text: the revision text or,
    // if that is empty, the stamp. Number -4 and version 2 give 4.2+.
    if (text.empty() && scope_kind(m) == SCOPE_LOCATED) {
        char narrow[PMETA_RTA_SIZE];
        vyr_wstr_to_str_n(m->rev_string, narrow, sizeof narrow);
        text = narrow;
        if (text.empty()) {
            const int32_t major = m->stamp.number;
            text = std::to_string(major < 0 ? -int64_t(major) : major) + "." + std::to_string(m->stamp.version);
        }
        have = true;
        // The revision text may already end in the plus from mark_revision and must not get a
        // second one.
        if (!text.empty() && text.size() < PMETA_RTA_MAX && m->stamp.number < 0 && text.back() != '+')
            text += '+';
    }
    rta_store(text);
    if (found)
        *found = have ? 1 : 0;
    return g_rta;
}

int pdmrev_relation(void *model_ptr, const char16_t *name, void *, pobj_value *out)
{
    if (!model_ptr || !name || !out)
        return PMETA_RELATION_FAILED;
    out->type = POBJ_VALUE_STRING;
    out->value.s_val[0] = 0;
    // Answered before the record is fetched, because the RTA string can also come from the host or
    // the stamp. An empty string is a valid answer here.
    if (vyr_wstrcmp(name, u"PDMREV") == 0) {
        char16_t wide[PMETA_RTA_SIZE];
        vyr_str_to_wstr(wide, pmeta_rta_version_string(model_ptr, nullptr));
        copy_cut(out->value.s_val, POBJ_COMMENT_SIZE, wide);
        return 0;
    }
    pdm_rev_info record;
    if (!pmeta_get_pdm_rev_info(model_ptr, nullptr, &record))
        return PMETA_RELATION_FAILED;
    const struct {
        const char16_t *name;
        const char16_t *text;
    } texts[] = {{u"PDM_REVISION", record.revision},
                 {u"PDM_VERSION", record.version},
                 {u"PDM_BRANCH", record.branch},
                 {u"PDM_RELEASE", record.release_level}};
    for (const auto &t : texts)
        if (vyr_wstrcmp(name, t.name) == 0) {
            copy_cut(out->value.s_val, POBJ_COMMENT_SIZE, t.text);
            return 0;
        }
    if (vyr_wstrcmp(name, u"PDM_MODIFIED") == 0) {
        out->type = POBJ_VALUE_INT;
        out->value.i_val = record.changed;
        return 0;
    }
    if (vyr_wstrcmp(name, u"PDMDB") == 0) {
        const pmeta_model *m = record_of_ptr(model_ptr);
        if (!m)
            return PMETA_RELATION_FAILED;
        char16_t part[PMETA_SCOPE_SIZE];
        // A located scope yields the part that parse_scope_location splits off, any other kind the
        // whole text, and no scope an empty string, still with result 0.
        const int kind = parse_scope_location(m->scope_location, part, nullptr);
        if (kind == SCOPE_LOCATED)
            copy_cut(out->value.s_val, POBJ_COMMENT_SIZE, part);
        else if (kind != SCOPE_NONE)
            copy_cut(out->value.s_val, POBJ_COMMENT_SIZE, m->scope_location);
        return 0;
    }
    return PMETA_RELATION_FAILED;
}

int pdmrev_register_relations(void)
{
    if (!bound_hook("rel_register_function"))
        return 0;
    // One callback serves all seven names and tells them apart by the name it is passed. A name
    // added here needs a branch in pdmrev_relation, which fails unknown ones.
    auto reg = reinterpret_cast<rel_register_fn>(vyr_call("rel_register_function"));
    for (const char16_t *name :
         {u"PDM_REVISION", u"PDM_VERSION", u"PDM_BRANCH", u"PDM_MODIFIED", u"PDM_RELEASE", u"PDMREV", u"PDMDB"})
        reg(name, nullptr, nullptr, pdmrev_relation, nullptr, nullptr, nullptr);
    return 0;
}

int get_pdm_revision(int type, const char16_t *model_name, char16_t *out)
{
    if (!out)
        return 0;
    out[0] = 0;
    const int list = get_list_name_by_type(type);
    const int id = list >= 0 && model_name ? get_name_list_id(list, model_name) : -1;
    void *model_ptr = id >= 0 ? get_name_list_ptr(list, id) : nullptr;
    int found = 0;
    const char *text = model_ptr ? pmeta_rta_version_string(model_ptr, &found) : nullptr;
    if (!found)
        return 0;
    char16_t wide[PMETA_RTA_SIZE];
    vyr_str_to_wstr(wide, text);
    // The RTA string can be 259 bytes long while out holds 32 units, so at most 31 are kept.
    copy_cut(out, PMETA_REV_TEXT_SIZE, wide);
    return 1;
}
