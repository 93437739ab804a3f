/*
** Neutral parameter values and the engine's small shared helpers.
*/
#include "nd/engine/ndsymval.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjparam.h"
#include "nd/gen/ndpobject_j01.h"

namespace {

const char *const CTOR = "NeutralSymval::NeutralSymval";

/* Units of text up to limit + 1, so a longer text is seen without reading
** past what it needs. */
int bounded_length(const char16_t *text, int limit)
{
    // With limit 3, "ab" gives 2 and "abcdef" gives 4, so a result above limit means too long;
    // text[limit] is the last unit that can be read.
    int n = 0;
    while (n <= limit && text[n])
        n++;
    return n;
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

int &j01_instances_by_name_value()
{
    static int value = 1;
    return value;
}

NeutralSymval *&last_j01_value()
{
    static NeutralSymval *value = nullptr;
    return value;
}

P_object *header_of(void *model)
{
    pmeta_model *m = pmeta_model_resolve(model);
    return m ? m->p_obj : nullptr;
}

} // namespace

/* ---- NeutralSymval ---- */

bool nd_copy_wide_cut(char16_t *dst, const char16_t *text, int units)
{
    // With no room even for the terminator, dst is left untouched and the result tells whether any
    // text was lost.
    if (units <= 0)
        return text && *text;
    // One unit is kept for the terminator: with units 4, "abcdef" has room 3, bounded_length stops
    // at 4, and "abc" is stored with true returned.
    const int room = units - 1;
    int n = text ? bounded_length(text, room) : 0;
    const bool cut = n > room;
    if (cut) {
        n = room;
        // Never keep half of a surrogate pair.
        if (n > 0 && is_high_surrogate(text[n - 1]))
            n--;
    }
    if (n)
        std::memcpy(dst, text, size_t(n) * sizeof(char16_t));
    dst[n] = 0;
    return cut;
}

void NeutralSymval::set_text(const char16_t *text)
{
    if (nd_copy_wide_cut(value.text, text, NEUTRAL_TEXT_MAX + 1))
        dbg_order_debug(CTOR, "too long string value truncated");
    value.text[NEUTRAL_TEXT_MAX] = 0;
}

// kind decides how many bytes are read from source and as what, so a source that is not null must
// point at a value of that kind. The numbers go through memcpy, which asks no alignment of source.
NeutralSymval::NeutralSymval(int kind_, const void *source) : kind(kind_), value{}
{
    // A missing value reads as zero (or the empty text) instead of through null.
    static const double zero = 0;
    // The eight zero bytes serve each kind: 0.0, integer 0, false, or a text whose first unit is
    // already its terminator.
    if (!source)
        source = &zero;
    switch (kind) {
    case NEUTRAL_REAL: std::memcpy(&value.real, source, sizeof value.real); break;
    case NEUTRAL_TEXT: set_text(static_cast<const char16_t *>(source)); break;
    case NEUTRAL_INT: std::memcpy(&value.integer, source, sizeof value.integer); break;
    // A bool is one byte: reading the two bytes a copy moves would read past it.
    case NEUTRAL_BOOL: value.boolean = *static_cast<const unsigned char *>(source) != 0; break;
    case NEUTRAL_NONE: break;
    default:
        dbg_order_debug(CTOR, "bad type: %d (assuming NONE)", kind);
        kind = NEUTRAL_NONE;
        break;
    }
}

NeutralSymval::NeutralSymval(const char16_t *text) : kind(NEUTRAL_TEXT), value{} { set_text(text); }

NeutralSymval::NeutralSymval(const char *text) : kind(NEUTRAL_TEXT), value{}
{
    VyrWideArg wide(text);
    set_text(wide.Text());
}

NeutralSymval::NeutralSymval(int v) : kind(NEUTRAL_INT), value{} { value.integer = v; }

NeutralSymval::NeutralSymval(double v) : kind(NEUTRAL_REAL), value{} { value.real = v; }

NeutralSymval::NeutralSymval(bool v) : kind(NEUTRAL_BOOL), value{} { value.boolean = v; }

NeutralSymval::NeutralSymval(const NeutralSymval &other) : kind(other.kind), value{}
{
    // Only the bytes in use are copied, none for NEUTRAL_NONE, so value_bytes must cover the whole
    // value of a kind or its copies lose data.
    std::memcpy(value.bytes, other.value.bytes, size_t(other.value_bytes()));
}

int NeutralSymval::value_bytes() const
{
    switch (kind) {
    case NEUTRAL_REAL: return 8;
    // Terminator included: "abc" takes 2 * 3 + 2 = 8 bytes. The limit makes the count stop at
    // NEUTRAL_TEXT_MAX, so the size cannot exceed NEUTRAL_TEXT_MAX + 1 units.
    case NEUTRAL_TEXT: return 2 * bounded_length(value.text, NEUTRAL_TEXT_MAX - 1) + 2;
    case NEUTRAL_INT: return 4;
    case NEUTRAL_BOOL: return 2;
    default: return 0;
    }
}

/* ---- process-wide values ---- */

int nd_j01_instances_by_name() { return j01_instances_by_name_value(); }

int nd_set_j01_instances_by_name(int v)
{
    int previous = j01_instances_by_name_value();
    j01_instances_by_name_value() = v;
    return previous;
}

// The result belongs to this function and lives until the next call, which deletes it even when
// source is null. A caller that needs it longer must copy it, and must not delete it.
NeutralSymval *nd_param_value_j01_to_neutral(ND_ParamValue_J01 *source)
{
    NeutralSymval *&last = last_j01_value();
    delete last;
    last = nullptr;
    if (!source)
        return nullptr;
    switch (source->getDiscr()) {
    case 0: {
        xstring text = source->getStringValue();
        if (!text.IsNull())
            last = new NeutralSymval(static_cast<const char16_t *>(text));
        break;
    }
    case 1: last = new NeutralSymval(int(source->getIntValue())); break;
    // The comparison yields a bool and so picks the bool constructor; an int argument would be
    // stored as NEUTRAL_INT.
    case 2: last = new NeutralSymval(source->getBoolValue() != 0); break;
    case 3: last = new NeutralSymval(source->getDoubleValue()); break;
    // A date is carried as NEUTRAL_TEXT. A null text here or in case 0 gives a null result,
    // whereas an unknown discriminator gives a value of kind NEUTRAL_NONE.
    case 4: {
        xstring text = source->getDateValue();
        if (!text.IsNull())
            last = new NeutralSymval(static_cast<const char *>(text));
        break;
    }
    default: last = new NeutralSymval(NEUTRAL_NONE, nullptr); break;
    }
    return last;
}

/* ---- names ---- */

void nd_split_pdm_name(const char *full_name, xstring &name, xstring &generic, xstring &extension)
{
    // Cleared first, so that a refused name leaves all three empty and not with old contents.
    name = "";
    generic = "";
    extension = "";
    // A longer name would be cut into a wrong one: refused.
    if (!full_name || std::strlen(full_name) >= PDM_FULL_NAME_MAX)
        return;
    char buffer[PDM_FULL_NAME_MAX];
    std::strcpy(buffer, full_name);
    // All three marks are found before any is overwritten, since a zero written at '<' would hide
    // the rest from strchr. "bolt<screw>.prt" gives "bolt", "screw" and "prt"; the first dot
    // counts, so "a.b.c" gives "a" and "b.c".
    char *lt = std::strchr(buffer, '<');
    char *gt = std::strchr(buffer, '>');
    char *dot = std::strchr(buffer, '.');
    for (char *end : {lt, gt, dot})
        if (end)
            *end = 0;
    name = buffer;
    if (lt)
        generic = lt + 1;
    if (dot)
        extension = dot + 1;
}

qmoString nd_build_pdm_name(const char *name, const char *generic, const char *extension)
{
    qmoString out(name ? name : "");
    if (generic && *generic) {
        out += "<";
        out += generic;
        out += ">";
    }
    if (extension && *extension) {
        out += ".";
        out += extension;
    }
    return out;
}

int nd_is_pdm_reserved_name(const char *name) { return nd_is_pdm_reserved_name(name, pmeta_common_name_switch()); }

int nd_is_pdm_reserved_name(const char *name, int common_name_switch)
{
    static const char *const reserved[] = {"VYRI_REVISION", "VYRI_VERSION",    "VYRI_BRANCH",     "VYRI_RELEASE",
                                           "VYRI_MODIFIED", "QVL_COMP_NUMBER", "QVL_COMP_REVNUM", "QVL_MODIFIED"};
    if (!name)
        return 0;
    for (const char *r : reserved)
        if (std::strcmp(name, r) == 0)
            return 1;
    return common_name_switch && std::strcmp(name, "QVL_COMMON_NAME") == 0 ? 1 : 0;
}

int nd_type_name_matches(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    if (std::strcmp(a, b) == 0)
        return 1;
    size_t na = std::strlen(a), nb = std::strlen(b);
    // One-sided: a may be b plus a final W, so "NodeW" matches "Node" but "Node" does not match
    // "NodeW".
    return na == nb + 1 && a[nb] == 'W' && std::strncmp(a, b, nb) == 0 ? 1 : 0;
}

/* ---- the state icon ---- */

pobj_value *nd_state_icon_value(bool allowed)
{
    auto *v = static_cast<pobj_value *>(getmem(sizeof(pobj_value)));
    std::memset(v, 0, sizeof *v);
    v->type = NEUTRAL_ICON;
    // Both texts are duplicated, so the result refers to neither a literal nor the local
    // description buffer.
    v->value.nw.text = vyr_strdup(allowed ? "feat_new_16x16.bif" : "not_allowed_new_16x16.bif");
    wchar16 description[NEUTRAL_TEXT_MAX + 1] = {};
    if (!msg_format_id(description, NEUTRAL_TEXT_MAX + 1, allowed ? 0x84c008 : 0x84c009))
        description[0] = 0;
    v->value.nw.wtext = vyr_wstrdup(description);
    return v;
}

bool nd_state_icon_param(const char *name, bool allowed, pobj_value **out)
{
    if (!name || std::strcmp(name, "QVL_PP_STATE_ICON") != 0)
        return false;
    if (out)
        *out = nd_state_icon_value(allowed);
    return true;
}

/* ---- user symbols ---- */

void nd_reset_user_symbol_kinds(void *model)
{
    P_object *p = header_of(model);
    pobj_param **symbols = nullptr;
    int n = p ? pobj_get_user_symbols(p, &symbols) : 0;
    // Class 3 is what nd_add_user_symbol gives its symbols; this turns it into 1 and leaves other
    // classes alone.
    for (int i = 0; i < n; i++)
        if (symbols[i] && symbols[i]->class_ == 3)
            symbols[i]->class_ = 1;
}

pobj_param *nd_add_user_symbol(void *model, const char16_t *name, const NeutralSymval *neutral)
{
    P_object *p = header_of(model);
    if (!p)
        return nullptr;
    auto *q = static_cast<pobj_param *>(getmem(sizeof(pobj_param)));
    std::memset(q, 0, sizeof *q);
    for (int i = 0; name && name[i] && i < POBJ_PARAM_NAME_MAX; i++)
        q->name[i] = name[i];
    q->class_ = 3;
    q->id = -1;
    q->type = -1;
    q->changed = 1;
    if (!neutral) {
        make_param_value(&q->value, NEUTRAL_NONE, nullptr);
    } else if (neutral->kind == NEUTRAL_BOOL) {
        // The flag is passed as a 16-bit 0 or 1, where the other kinds pass the address of the
        // value itself.
        int16_t flag = neutral->value.boolean ? 1 : 0;
        make_param_value(&q->value, NEUTRAL_BOOL, &flag);
    } else {
        make_param_value(&q->value, neutral->kind, &neutral->value);
    }
    // The record is freed here only when the header refuses it, and the caller then gets null.
    if (!p_obj_add_param(p, q)) {
        rlsmem(q);
        return nullptr;
    }
    return q;
}

int nd_user_symbol_value(void *model, const char16_t *name)
{
    P_object *p = header_of(model);
    if (!p || !name)
        return 0;
    pobj_param **symbols = nullptr;
    int n = pobj_get_user_symbols(p, &symbols);
    int at = p_obj_find_param(p, name);
    // The index comes from a separate search, so it is checked against the symbol count before
    // use. A result of 0 also stands for a missing symbol, so a caller cannot tell that from a
    // stored 0.
    return at >= 0 && at < n && symbols[at] ? symbols[at]->value.value.i_val : 0;
}

/* ---- records and texts ---- */

void nd_propagate_instance_nd(pfa_file *record)
{
    int count = 0, type = -1;
    void **array = nullptr;
    const char *file_name = nullptr;
    // A nonzero result, a null array or no instances means there is nothing to propagate, and the
    // caller is not told.
    if (pfa_get_instance_info(record, &count, &array, nullptr, nullptr, &type, &file_name) == 0 && array && count > 0)
        pfa_nd_propagate(count, array, type, file_name, 0x300000, nullptr);
}

const char *nd_xstring_text_or_null(const xstring &text)
{
    return text.IsNull() || text.IsEmpty() ? nullptr : static_cast<const char *>(text);
}

const char *nd_xstring_text_or_empty(const xstring &text)
{
    const char *s = nd_xstring_text_or_null(text);
    return s ? s : "";
}

bool nd_dependency_name_matches(const char16_t *stored_name, const char16_t *stored_library,
                                const char16_t *current_name, const char16_t *current_library, const char16_t *name)
{
    const auto full = [](const char16_t *n, const char16_t *library) {
        std::u16string s(n ? n : u"");
        if (library && *library)
            s.append(u"<").append(library).append(u">");
        return s;
    };
    if (!name)
        return false;
    // True for a name that was the stored one and is no longer the current one. Stored
    // bolt<screw>, current nut<screw> and name "bolt<screw>" give true; were the current one still
    // bolt<screw>, the result would be false.
    return vyr_wstrcasecmp(full(stored_name, stored_library).c_str(), name) == 0 &&
           vyr_wstrcasecmp(full(current_name, current_library).c_str(), name) != 0;
}
