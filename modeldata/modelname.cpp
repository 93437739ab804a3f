/*
** Splitting, validating and composing the model names of a model header.
*/
#include "modeldata/modelname.h"

#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"

namespace {

// Filled by split_into and read through hand_out, which gives out pointers into these buffers, so
// a name_parts whose pointers go to a caller must outlive the call.
struct name_parts {
    wchar16 instance[MDL_NAME_BUF];
    wchar16 generic[MDL_NAME_BUF];
    int type;
};

/* The instance/generic split and the limits; false for a name that does
** not parse or breaks a limit. */
bool split_into(const wchar16 *name, name_parts &out)
{
    // Set before the first return, so a null, empty or overlong name leaves both parts empty and
    // the type -1.
    out.instance[0] = out.generic[0] = 0;
    out.type = -1;
    if (!name || !name[0] || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return false;
    wchar16 ext[MDL_NAME_BUF];
    if (generic_parse_filename_buffer(name, nullptr, out.instance, out.generic, ext, nullptr) != 0)
        return false;
    // The type stays -1 for a name without extension, which is still a valid name.
    if (ext[0])
        out.type = obj_type_from_wext(ext);
    // A name without an instance part arrives whole in generic, so an empty generic means there is
    // no name at all.
    if (!out.generic[0])
        return false;
    // The limit holds for each part by itself; a plain name has its own limit below.
    if (out.instance[0])
        return vyr_wstrlen(out.instance) <= MDL_PART_NAME_MAX && vyr_wstrlen(out.generic) <= MDL_PART_NAME_MAX;
    /* An instance form the parser could not split (a part too long) is no
    ** plain name either. */
    if (vyr_wstrchr(out.generic, u'<') || vyr_wstrchr(out.generic, u'>'))
        return false;
    return vyr_wstrlen(out.generic) <= MDL_PLAIN_NAME_MAX;
}

/* The split in caller-facing form: instance first when there is one. */
void hand_out(name_parts &p, bool ok, const wchar16 **first, const wchar16 **second, int *type)
{
    // "A<B>" gives first A and second B, plain "A" gives first A and second null. A failed split
    // gives null, null and -1, so half-filled parts never reach the caller. Each out pointer may
    // be null.
    if (first)
        *first = !ok ? nullptr : p.instance[0] ? p.instance : p.generic;
    if (second)
        *second = ok && p.instance[0] ? p.generic : nullptr;
    if (type)
        *type = ok ? p.type : -1;
}

} // namespace

int split_model_name(const wchar16 *name, const wchar16 **first, const wchar16 **second, int *type)
{
    // The pointers handed out point in here: they hold until the next call, and a caller that
    // keeps a part must copy it.
    static name_parts parts;
    const bool ok = split_into(name, parts);
    hand_out(parts, ok, first, second, type);
    return ok;
}

int is_valid_model_name(const wchar16 *name)
{
    // A local buffer, so validating a name does not disturb the parts an earlier split_model_name
    // handed out.
    name_parts parts;
    return split_into(name, parts);
}

// Splits at the first "!": "OLD!NEW" gives former OLD and current NEW, while "NEW" gives current
// NEW and former null. An empty former part ("!NEW") is an empty string, not null, which
// parse_dep_model_name relies on to tell the two apart.
int split_at_bang(const wchar16 *name, const wchar16 **current, const wchar16 **former)
{
    // Overwritten by the next call, including the one parse_dep_model_name makes.
    static wchar16 cur[MDL_NAME_BUF], old[MDL_NAME_BUF];
    if (current)
        *current = nullptr;
    if (former)
        *former = nullptr;
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return 0;
    const wchar16 *bang = vyr_wstrchr(name, u'!');
    if (!bang) {
        vyr_wstrcpy(cur, name);
    } else {
        const int n = int(bang - name);
        vyr_wstrncpy(old, name, n);
        old[n] = 0;
        vyr_wstrcpy(cur, bang + 1);
        if (former)
            *former = old;
    }
    if (current)
        *current = cur;
    return 1;
}

int parse_dep_model_name(const wchar16 *name, const wchar16 **current_first, const wchar16 **former_first,
                         const wchar16 **current_second, const wchar16 **former_second, int *current_type,
                         int *former_type)
{
    // Separate from the buffer of split_model_name, so the results of the two functions can be
    // used side by side; a second call here overwrites the first one's.
    static name_parts cur, old;
    /* Most names have no structure character: then there is no former
    ** name, no instance part and no extension, and the whole name is the
    ** current one, within the plain name's limit. */
    if (name && !name_needs_parsing(name)) {
        const size_t n = std::char_traits<char16_t>::length(name);
        const bool ok = n > 0 && n <= MDL_PLAIN_NAME_MAX;
        cur.instance[0] = 0;
        cur.type = -1;
        // n + 1 takes the terminator along. A rejected name copies one unit only, since its length
        // may exceed the buffer and hand_out will not show it.
        std::char_traits<char16_t>::copy(cur.generic, name, ok ? n + 1 : 1);
        hand_out(cur, ok, current_first, current_second, current_type);
        hand_out(old, false, former_first, former_second, former_type);
        return ok;
    }
    const wchar16 *cur_text = nullptr, *old_text = nullptr;
    const bool split = split_at_bang(name, &cur_text, &old_text);
    const bool cur_ok = split && split_into(cur_text, cur);
    const bool old_ok = split && old_text && split_into(old_text, old);
    hand_out(cur, cur_ok, current_first, current_second, current_type);
    hand_out(old, old_ok, former_first, former_second, former_type);
    // A former name that is present but does not parse fails the whole, yet the current parts have
    // been handed out by then: "!NEW" returns 0 with NEW in current_first.
    return cur_ok && (!old_text || old_ok);
}

// Gives 1 when the parser accepts source. The target is emptied first, so a null, empty or
// overlong source leaves an empty string there.
int name_field_of_file_name(const wchar16 *source, wchar16 *target)
{
    if (!target)
        return 0;
    target[0] = 0;
    if (!source || !source[0] || vyr_wstrlen(source) >= MDL_NAME_BUF)
        return 0;
    return parse_filename_buffer(source, nullptr, target, nullptr, nullptr) == 0;
}

const wchar16 *make_dep_model_name(const wchar16 *model_name, const wchar16 *former_name, const wchar16 *generic_name)
{
    // Room for two names of MDL_NAME_BUF - 1 units, the "!" and the terminator. The next call
    // overwrites it, so callers copy what they keep.
    static wchar16 result[2 * MDL_NAME_BUF + 2];
    /* Read only up to their terminators: no need to clear them whole. */
    wchar16 model[MDL_NAME_BUF], former[MDL_NAME_BUF], generic[MDL_NAME_BUF];
    model[0] = former[0] = generic[0] = 0;
    // True with out left empty for a null or empty part, which counts as absent; false makes the
    // whole composition give null.
    const auto field = [](const wchar16 *s, wchar16 *out) {
        if (!s || !s[0])
            return true;
        /* The parser hands a name without structure characters back whole. */
        if (name_needs_parsing(s))
            return name_field_of_file_name(s, out) != 0;
        const size_t n = std::char_traits<char16_t>::length(s);
        if (n >= MDL_NAME_BUF)
            return false;
        std::char_traits<char16_t>::copy(out, s, n + 1);
        return true;
    };
    if (!field(model_name, model) || !field(former_name, former) || !field(generic_name, generic))
        return nullptr;
    wchar16 combined[MDL_NAME_BUF];
    if (generic[0]) {
        if (build_inst_name(model, generic, combined) != FNAME_OK)
            return nullptr;
    } else {
        vyr_wstrcpy(combined, model);
    }
    result[0] = 0;
    // A former name equal to the new one but for case is no rename and gets no "!": former "bolt"
    // with model "BOLT" gives "BOLT", former "OLD" gives "OLD!BOLT".
    if (former[0] && vyr_wstrcasecmp(former, combined) != 0) {
        vyr_wstrcpy(result, former);
        vyr_wstrcat(result, u"!");
    }
    vyr_wstrcat(result, combined);
    return result;
}

int dependency_name_object_type(const wchar16 *name)
{
    wchar16 ext[MDL_NAME_BUF];
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF || parse_filename_buffer(name, nullptr, nullptr, ext, nullptr) != 0)
        return 0;
    return obj_type_from_wext(ext);
}

// Gives -1 when the type has no list, the name is not in it, its entry has no user data, or the
// model is not of kind 0 or has no p_obj.
int pmeta_revnum_by_name(const wchar16 *name, int type)
{
    const int list = get_list_name_by_type(type);
    if (list < 0 || !name)
        return -1;
    const int id = get_name_list_id(list, name);
    void *meta = nullptr;
    if (id < 0 || !get_name_list_userdata(list, id, &meta) || !meta)
        return -1;
    const auto *model = static_cast<const pmeta_model *>(meta);
    const P_object *p = model->kind == 0 ? model->p_obj : nullptr;
    return p ? p->revnum_std : -1;
}

namespace {

/* name split as base < generic > # suffix; each part cut to the buffer. */
struct name_split {
    wchar16 base[MDL_NAME_BUF];
    wchar16 generic[MDL_NAME_BUF];
    wchar16 suffix[MDL_NAME_BUF];
    // Tells "A#", whose suffix is empty, from "A", which has none.
    bool has_suffix;
};

// Copies from up to but not including to, which must not lie before from. out must hold
// MDL_NAME_BUF units.
void copy_span(wchar16 *out, const wchar16 *from, const wchar16 *to)
{
    int n = int(to - from);
    if (n >= MDL_NAME_BUF)
        n = MDL_NAME_BUF - 1;
    for (int i = 0; i < n; i++)
        out[i] = from[i];
    out[n] = 0;
}

// "A<B>#7" gives base A, generic B, suffix 7. stop_after_generic drops the suffix only when both
// brackets are there; "A#7" keeps its suffix either way.
void split_for_mapping(const wchar16 *name, bool stop_after_generic, name_split &out)
{
    out.base[0] = out.generic[0] = out.suffix[0] = 0;
    out.has_suffix = false;
    const wchar16 *end = name + vyr_wstrlen(name);
    const wchar16 *lt = vyr_wstrchr(name, u'<');
    const wchar16 *gt = lt ? vyr_wstrchr(lt, u'>') : nullptr;
    // Searched from ">" on, so a "#" before or inside the brackets is no suffix: "A#1<B>" has base
    // A#1.
    const wchar16 *hash = vyr_wstrchr(gt ? gt : name, u'#');
    if (lt && gt) {
        copy_span(out.base, name, lt);
        copy_span(out.generic, lt + 1, gt);
        if (stop_after_generic)
            return;
    } else {
        copy_span(out.base, name, hash ? hash : end);
    }
    if (hash) {
        out.has_suffix = true;
        copy_span(out.suffix, hash + 1, end);
    }
}

/* The part of a name before "<". */
void base_of(const wchar16 *name, wchar16 *out)
{
    // Unlike split_for_mapping this needs no ">" and leaves a "#" in the base.
    const wchar16 *lt = vyr_wstrchr(name, u'<');
    copy_span(out, name, lt ? lt : name + vyr_wstrlen(name));
}

} // namespace

// Rewrites name in place, so it must have room for MDL_NAME_BUF units. The first dependency that
// answers wins; with MDL_REPL_NONE or MDL_REPL_BAD_ARG name is unchanged. For example, "OLD#7"
// with a dependency "OLD!NEW" of the same type becomes "NEW#7".
int repl_model_name_from_p_obj(wchar16 *name, int type, P_object *p_obj, int flags)
{
    using new_name_fn = const wchar16 *(*)(const wchar16 *name, int type);
    // Looked up once, at the first call; a hook bound after that is not seen.
    static const new_name_fn hook = vyr_is_bound("VyrGetNewSourceObjectName")
                                        ? reinterpret_cast<new_name_fn>(vyr_call("VyrGetNewSourceObjectName"))
                                        : nullptr;
    if (!p_obj || !name)
        return MDL_REPL_BAD_ARG;
    if (p_obj->ref_count <= 0) {
        dbg_err_crash("repl_model_name_from_p_obj", "already freed");
        return MDL_REPL_BAD_ARG;
    }
    if (vyr_wstrlen(name) >= MDL_NAME_BUF)
        return MDL_REPL_NONE;
    name_split n;
    split_for_mapping(name, (flags & MDL_REPL_NO_SUFFIX) != 0, n);
    for (int i = 0, count = xar_count(&p_obj->depend); i < count; i++) {
        const p_depend *d = p_obj->depend[i];
        if (!d || ((flags & MDL_REPL_ONLY_DUMMY) && d->dep_type != -1))
            continue;
        // The hook comes before the dependency's own names and type are looked at, but it is asked
        // only when some dependency passes the filter above.
        if (hook) {
            const wchar16 *mapped = hook(name, type);
            if (mapped) {
                name[0] = 0;
                vyr_wstrncat(name, mapped, MDL_NAME_BUF - 1);
                return MDL_REPL_BY_HOST;
            }
        }
        const wchar16 *bang = vyr_wstrchr(d->model_name, u'!');
        if (d->model_type != type || !bang)
            continue;
        wchar16 old_name[MDL_NAME_BUF], old_base[MDL_NAME_BUF];
        copy_span(old_name, d->model_name, bang);
        base_of(old_name, old_base);
        // Only the bases are compared, with case: the generic part of name plays no role in the
        // match.
        if (vyr_wstrcmp(old_base, n.base) != 0)
            continue;
        name_split fresh;
        split_for_mapping(bang + 1, true, fresh);
        // An overlong new base ends the search; later dependencies are not tried.
        if (vyr_wstrlen(fresh.base) >= MDL_PART_NAME_MAX + 1)
            return MDL_REPL_NONE;
        wchar16 result[MDL_NAME_BUF];
        vyr_wstrcpy(result, fresh.base);
        if (n.has_suffix) {
            /* The whole stays within 31 characters: the base gives way. */
            const int suffix = vyr_wstrlen(n.suffix) + 1;
            // The "#" is counted in suffix: for "#12" that is 3, so keep is 28 and a base of 30
            // characters loses its last two.
            int keep = MDL_PART_NAME_MAX - suffix;
            if (keep < 0)
                keep = 0;
            if (vyr_wstrlen(result) > keep)
                result[keep] = 0;
            vyr_wstrcat(result, u"#");
            vyr_wstrncat(result, n.suffix, MDL_PART_NAME_MAX);
        }
        // The generic comes from the new name; the one name had is not carried over.
        if (fresh.generic[0]) {
            wchar16 combined[MDL_NAME_BUF];
            if (build_inst_name(result, fresh.generic, combined) != FNAME_OK)
                return MDL_REPL_NONE;
            vyr_wstrcpy(result, combined);
        }
        vyr_wstrcpy(name, result);
        return MDL_REPL_FROM_DEP;
    }
    return MDL_REPL_NONE;
}

// Maps the part before "_DTM" as a name of type 1 and puts "_DTM" back: "OLD_DTM" becomes
// "NEW_DTM" when OLD maps to NEW. Other types than 2 give 0.
int repl_dtm_model_name(wchar16 *name, int type, P_object *p_obj, int flags)
{
    static constexpr wchar16 kDtm[] = u"_DTM";
    const int at_index = name && type == 2 ? vyr_wstrstr_index(name, kDtm) : -1;
    if (at_index < 0)
        return 0;
    const wchar16 *at = name + at_index;
    wchar16 head[MDL_NAME_BUF];
    copy_span(head, name, at);
    // Works on the copy, so name stays as it was when nothing is found or the result would not
    // fit.
    const int r = repl_model_name_from_p_obj(head, 1, p_obj, flags);
    // The 4 is the length of "_DTM"; the terminator needs one unit more, hence >=.
    if ((r != MDL_REPL_FROM_DEP && r != MDL_REPL_BY_HOST) || vyr_wstrlen(head) + 4 >= MDL_NAME_BUF)
        return 0;
    vyr_wstrcpy(name, head);
    vyr_wstrcat(name, kDtm);
    return 1;
}

int type_or_default(int value)
{
    enum { kDefaultType = 2 };
    // Only 0 is replaced; negative values come back unchanged.
    return value ? value : kDefaultType;
}
