/*
** Neutral values and transient parameters.
**
** Where a value kind keeps its data in a neutral value:
**
**   discriminator  kind  value area
**   1 Bool          53   the bool
**   2 Integer       52   the int
**   3 Real          50   the double
**   4 String,       51   the text itself (at most 80 units)
**   5 TimeString
**   6 Icon          60   icon: Name (narrow copy), Description (wide copy or null)
**   7 Link          61   link: label kind (1 text, 2 icon, 0 none), label or
**                        icon name (wide copy), URL (wide copy)
**   8 User          62   user: FullName, Email (wide copies)
*/
#include "nd/engine/ndneutral.h"

#include <cstring>
#include <new>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "fileaccess/pfandhooks.h"
#include "nd/gen/nd_value_restr_l03.h"

namespace {

// Both numbers go to the file layer as the kind in fetchKind, once to ask for the ND and again
// when instance ND is propagated. Each has its own holder, so a load clears and reads only the
// handle of its kind.
enum { TRANS_PARAMS_KIND = 0x200000, GLOBAL_DEFS_KIND = 0x100000 };

/* A wide copy in core memory; null for the null string. */
char16_t *wideCopy(const xstring &text)
{
    // The copy belongs to whoever receives it and goes back through rlsmem. Null stays null
    // instead of becoming an empty text, so fromWide and fromNarrow can tell the two apart on the
    // way back.
    return text.IsNull() ? nullptr : vyr_wstrdup(static_cast<const char16_t *>(text));
}

char *narrowCopy(const xstring &text) { return text.IsNull() ? nullptr : vyr_strdup(static_cast<const char *>(text)); }

xstring fromWide(const char16_t *text) { return text ? xstring(text) : xstring(); }
xstring fromNarrow(const char *text) { return text ? xstring(text) : xstring(); }

/* A label's kind (1 text, 2 icon, 0 neither or no label) and a wide copy of
** its text or icon name. */
int32_t labelOf(const xrchandle<ND_ParamLabel_L03> &label, char16_t **text)
{
    const int32_t kind = label.isNull() ? 0 : label->getDiscr();
    // Leaves before *text is written, so for kind 0 the caller's pointer keeps the value it had;
    // callers pass a field that is still fresh or just cleared.
    if (kind != 1 && kind != 2)
        return 0;
    *text = wideCopy(kind == 1 ? label->getLabel() : label->getIcon());
    return kind;
}

// The object is built by placement new in getmem storage, so delete must not be used on it:
// nd_neutral_free runs the destructor and then rlsmem.
NeutralSymval *newNeutral() { return new (getmem(sizeof(NeutralSymval))) NeutralSymval(NEUTRAL_NONE, nullptr); }

/* Fills a fresh neutral value (kind 58) from the simple value; false for a
** discriminator without a neutral form. */
bool fill(NeutralSymval *n, ND_SimpleValue_L03 *simple)
{
    // The plain kinds construct a second object over the first without destroying it, which is
    // fine only while n owns no text. Calling this on a value already filled with an icon, link or
    // user would lose its copies.
    switch (simple->getDiscr()) {
    case 1: {
        // The constructor overload picks the neutral kind, so the argument's type matters: a real
        // bool here, and the cast to int in the next case, select kinds 53 and 52.
        const bool b = simple->getBool() != 0;
        new (n) NeutralSymval(b);
        return true;
    }
    case 2: new (n) NeutralSymval(int(simple->getInteger())); return true;
    case 3: new (n) NeutralSymval(simple->getReal()); return true;
    case 4:
    case 5: {
        // The local string must outlive the construction below, since the pointer handed over
        // points into it. Both cases end as kind 51, and a null string becomes an empty text
        // rather than a missing value.
        const xstring text = simple->getDiscr() == 4 ? simple->getString() : simple->getTimeString();
        new (n) NeutralSymval(text.IsNull() ? u"" : static_cast<const char16_t *>(text));
        return true;
    }
    case 6: {
        n->kind = NEUTRAL_ICON;
        xrchandle<ND_Icon_L03> icon = simple->getIcon();
        // A missing icon still counts as converted: the kind is 60 and the pointers stay as
        // newNeutral left them. Links and users follow the same rule.
        if (!icon.isNull()) {
            n->value.icon.name = narrowCopy(icon->getName());
            n->value.icon.description = wideCopy(icon->getDescription());
        }
        return true;
    }
    case 7: {
        n->kind = NEUTRAL_LINK;
        xrchandle<ND_Link_L03> link = simple->getLink();
        if (link.isNull())
            return true;
        n->value.link.label_kind = labelOf(link->getTag(), &n->value.link.label);
        n->value.link.url = wideCopy(link->getURL());
        return true;
    }
    case 8: {
        n->kind = NEUTRAL_USER;
        xrchandle<ND_User_L03> user = simple->getUser();
        if (!user.isNull()) {
            n->value.user.full_name = wideCopy(user->getFullName());
            n->value.user.email = wideCopy(user->getEmail());
        }
        return true;
    }
    // Nothing was written, so the value still has kind 58 and the caller can release it as it is.
    default: return false;
    }
}

void releaseTexts(NeutralSymval *n)
{
    // The kind says which pointers in the value area are meaningful, so these cases must match the
    // ones in fill that make copies. A text value keeps its characters inside the value and has
    // nothing extra to release.
    switch (n->kind) {
    case NEUTRAL_ICON:
        rlsmem(n->value.icon.name);
        rlsmem(n->value.icon.description);
        break;
    case NEUTRAL_LINK:
        rlsmem(n->value.link.label);
        rlsmem(n->value.link.url);
        break;
    case NEUTRAL_USER:
        rlsmem(n->value.user.full_name);
        rlsmem(n->value.user.email);
        break;
    default: break;
    }
}

xrchandle<ND_SimpleValue_L03> simpleOf(const NeutralSymval &n)
{
    xrchandle<ND_SimpleValue_L03_i> s(new ND_SimpleValue_L03_i());
    switch (n.kind) {
    case NEUTRAL_REAL: s->setReal(n.value.real); break;
    case NEUTRAL_TEXT: s->setString(xstring(n.value.text)); break;
    case NEUTRAL_INT: s->setInteger(n.value.integer); break;
    case NEUTRAL_BOOL: s->setBool(n.value.boolean ? 1 : 0); break;
    case NEUTRAL_ICON:
        s->setIcon(new ND_Icon_L03_i(fromNarrow(n.value.icon.name), fromWide(n.value.icon.description)));
        break;
    case NEUTRAL_LINK: {
        // The link gets a tag object in every case; with label kind 0 it carries neither text nor
        // icon.
        xrchandle<ND_ParamLabel_L03_i> tag(new ND_ParamLabel_L03_i());
        if (n.value.link.label_kind == 1)
            tag->setLabel(fromWide(n.value.link.label));
        else if (n.value.link.label_kind == 2)
            tag->setIcon(fromWide(n.value.link.label));
        s->setLink(new ND_Link_L03_i(tag.get(), fromWide(n.value.link.url)));
        break;
    }
    case NEUTRAL_USER:
        s->setUser(new ND_User_L03_i(fromWide(n.value.user.full_name), fromWide(n.value.user.email)));
        break;
    default: return nullptr;
    }
    // The returned handle takes its own reference before s gives up the one it holds, so the
    // object survives the return.
    return s.get();
}

/* The holders: released by the unload row. */
struct Holders {
    xrchandle<ND_TransParamSet_L03> trans;
    xrchandle<ND_GlobalParamDefSet_L03> globals;
};

Holders &holders()
{
    // Allocated once and not deleted, so no destructor runs on it at process exit. The unload row
    // only nulls the two handles, after which a further call still finds a valid, empty pair.
    static Holders *held = new Holders;
    return *held;
}

void holders_unload()
{
    holders().trans = nullptr;
    holders().globals = nullptr;
}

/* Asks the file's location for the ND of the kind; without any, the ND of
** its family-table instance is propagated instead. */
void fetchKind(pfa_file *record, int kind)
{
    // Nothing is returned here: the ND comes back when the fetch leads to a call of
    // nd_store_trans_params or nd_store_global_param_defs, and the callers then read the holder.
    pfa_nd_fetch(record, kind);
    int count = 0, type = -1;
    void **array = nullptr;
    const char *file_name = nullptr;
    // A failed query, a null array and a count of 0 all lead to the family-table fallback.
    if (pfa_get_instance_info(record, &count, &array, nullptr, nullptr, &type, &file_name) == 0 && array && count > 0)
        pfa_nd_propagate(count, array, type, file_name, kind, nullptr);
    else
        nd_propagate_instance_nd(record);
}

} // namespace

QMO_LOAD_ROW(ndLoadRowParamHolders, QMO_LOAD_ND_PARAM_HOLDERS, nullptr, holders_unload);

/* ---- values ---- */

bool nd_value_to_neutral(const xrchandle<ND_Value_L03> &value, NeutralSymval **out)
{
    // Nulled before any test, so the caller finds null after each false return and may pass it to
    // nd_neutral_free regardless.
    if (out)
        *out = nullptr;
    xrchandle<ND_SimpleValue_L03> simple = value.isNull() ? nullptr : value->getValue();
    if (!out || simple.isNull())
        return false;
    NeutralSymval *n = newNeutral();
    if (!fill(n, simple.get())) {
        nd_neutral_free(&n);
        return false;
    }
    *out = n;
    return true;
}

xrchandle<ND_Value_L03> &nd_neutral_to_value(const NeutralSymval *neutral, xrchandle<ND_Value_L03> &out)
{
    out = nullptr;
    if (!neutral)
        return out;
    xrchandle<ND_SimpleValue_L03> simple = simpleOf(*neutral);
    if (simple.isNull())
        return out;
    xrchandle<ND_Value_L03_i> made(new ND_Value_L03_i());
    made->setValue(simple);
    out = made.get();
    return out;
}

void nd_neutral_free(NeutralSymval **value)
{
    if (!value || !*value)
        return;
    // The texts go first, because their pointers and the kind that identifies them lie in the
    // storage released last.
    releaseTexts(*value);
    (*value)->~NeutralSymval();
    rlsmem(*value);
    *value = nullptr;
}

int nd_neutral_kind_of_value_type(int value_type)
{
    switch (value_type) {
    case 1: return NEUTRAL_BOOL;
    case 2: return NEUTRAL_INT;
    case 3: return NEUTRAL_REAL;
    case 4:
    case 5: return NEUTRAL_TEXT;
    case 6: return NEUTRAL_ICON;
    case 7: return NEUTRAL_LINK;
    case 8: return NEUTRAL_USER;
    default: return -1;
    }
}

/* ---- definitions ---- */

bool nd_param_def_to_neutral(const xrchandle<ND_ParameterDef_L03> &definition, nd_neutral_param_def *out)
{
    if (!out)
        return false;
    // Clearing comes before the null test, so a missing definition leaves a zeroed record. It also
    // releases what the record points to, so uninitialised memory must not be passed in.
    nd_neutral_param_def_clear(out);
    if (definition.isNull())
        return false;
    const xstring name = definition->getVyrEName();
    // The field holds 32 units with the terminator, so a name of 40 units keeps at most 31.
    nd_copy_wide_cut(out->name, name.IsNull() ? nullptr : static_cast<const char16_t *>(name), ND_NEUTRAL_NAME_UNITS);
    out->_class = definition->get_Class();
    out->value_kind = nd_neutral_kind_of_value_type(definition->getValueType());
    out->label_kind = labelOf(definition->getLabel(), &out->label);
    out->db_name = wideCopy(definition->getDBName());
    xrchandle<ND_ValueRestriction_L03> restriction = definition->getRestriction();
    // Only discriminator 2, the enumeration, is carried over; with another restriction the call
    // succeeds and the restriction stays null.
    if (restriction.isNull() || restriction->getDiscr() != 2)
        return true;
    auto *r = static_cast<nd_neutral_restriction *>(getmem(sizeof(nd_neutral_restriction)));
    r->count = 1;
    r->values = static_cast<NeutralSymval **>(xar_alloc(0, sizeof(NeutralSymval *), 8));
    // Attached before the values are converted, so nd_neutral_param_def_clear can release the list
    // however far the loop got.
    out->restriction = r;
    bool converted = true;
    if (xrchandle<ND_EnumRestriction_L03> values = restriction->getEnum(); !values.isNull())
        for (int32_t i = 0; i < values->length(); i++) {
            NeutralSymval *n = nullptr;
            converted = nd_value_to_neutral(values->get(i), &n);
            // A value without a neutral form is not appended, so the list can be shorter than the
            // enumeration. Use xar_count for its length; count stays 1.
            if (converted)
                xar_append(&r->values, 1, &n);
        }
    return converted;
}

void nd_neutral_param_def_clear(nd_neutral_param_def *definition)
{
    if (!definition)
        return;
    rlsmem(definition->label);
    rlsmem(definition->db_name);
    // Each value is released before the array, which holds the pointers to them, and the array
    // before its record. The final reset to zeros makes a second clear harmless and the record
    // reusable.
    if (nd_neutral_restriction *r = definition->restriction) {
        for (int i = 0; i < xar_count(&r->values); i++)
            nd_neutral_free(&r->values[i]);
        xar_free(&r->values);
        rlsmem(r);
    }
    *definition = nd_neutral_param_def{};
}

bool nd_param_defs_to_neutral(const xrchandle<ND_GlobalParamDefSet_L03> &set, nd_neutral_param_def **array)
{
    if (!array)
        return true;
    // Made before the set is looked at, so a null set gives an empty array, not a null one.
    if (!*array)
        *array = static_cast<nd_neutral_param_def *>(xar_alloc(0, sizeof(nd_neutral_param_def), 8));
    xrchandle<ND_ParamDefArr_L03> definitions = set.isNull() ? nullptr : set->getParamDefs();
    if (definitions.isNull())
        return true;
    for (int32_t i = 0; i < definitions->length(); i++) {
        // Must start zeroed, because the conversion first clears the record and would otherwise
        // release stray pointers.
        nd_neutral_param_def record{};
        nd_param_def_to_neutral(definitions->get(i), &record);
        // The array takes over the texts and restriction, so the local record is not cleared. It
        // is appended whatever the conversion answered; a null definition gives a zeroed entry,
        // keeping positions in step with the set.
        xar_append(array, 1, &record);
    }
    return true;
}

void nd_neutral_param_defs_free(nd_neutral_param_def **array)
{
    if (!array || !*array)
        return;
    for (int i = 0; i < xar_count(array); i++)
        nd_neutral_param_def_clear(&(*array)[i]);
    xar_free(array);
    *array = nullptr;
}

/* ---- J03 to L03 ---- */

xrchandle<ND_SimpleValue_L03> &nd_simple_value_j03_to_l03(xrchandle<ND_SimpleValue_L03> &out,
                                                          const xrchandle<ND_SimpleValue_J03> &value)
{
    out = nullptr;
    if (value.isNull())
        return out;
    xrchandle<ND_SimpleValue_L03_i> made(new ND_SimpleValue_L03_i());
    switch (value->getDiscr()) {
    case 1: made->setBool(value->getBool()); break;
    case 2: made->setInteger(value->getInteger()); break;
    case 3: made->setReal(value->getReal()); break;
    case 4: made->setString(value->getString()); break;
    case 5: made->setTimeString(value->getTimeString()); break;
    // out was nulled at the top, so an unknown case drops the fresh object and answers null.
    default: return out;
    }
    out = made.get();
    return out;
}

xrchandle<ND_Value_L03> &nd_value_j03_to_l03(xrchandle<ND_Value_L03> &out, const xrchandle<ND_Value_J03> &value)
{
    out = nullptr;
    if (value.isNull())
        return out;
    xrchandle<ND_SimpleValue_L03> simple;
    nd_simple_value_j03_to_l03(simple, value->getValue());
    xrchandle<ND_Value_L03_i> made(new ND_Value_L03_i());
    // The simple value may be null here, for an unknown case; the result is then still a new
    // value, with only the tolerance set.
    made->setValue(simple);
    made->setDoubleEpsilon(value->getDoubleEpsilon());
    out = made.get();
    return out;
}

/* ---- look-ups ---- */

namespace {

bool sameName(const xstring &text, const char *name)
{
    // The null tests must come first, since strcmp needs two real strings. A null name therefore
    // matches nothing, not even an unnamed definition.
    return name && !text.IsNull() && std::strcmp(static_cast<const char *>(text), name) == 0;
}

} // namespace

xrchandle<ND_ParameterDef_L03> nd_find_param_def_l03(const xrchandle<ND_ParamDefArr_L03> &definitions, const char *name)
{
    if (!definitions.isNull())
        for (int32_t i = 0; i < definitions->length(); i++) {
            xrchandle<ND_ParameterDef_L03> d = definitions->get(i);
            // Null entries are skipped, and with duplicate names the first one wins.
            if (!d.isNull() && sameName(d->getVyrEName(), name))
                return d;
        }
    return nullptr;
}

bool nd_find_param_value_j03(const xrchandle<ND_ParamArray> &parameters, const char *name, xrchandle<ND_Value_L03> &out)
{
    if (!parameters.isNull())
        for (int32_t i = 0; i < parameters->length(); i++) {
            xrchandle<ND_Parameter_J03> p = parameters->get(i);
            xrchandle<ND_ParameterDef_J03> d = p.isNull() ? nullptr : p->getDefinition();
            if (!d.isNull() && sameName(d->getVyrEName(), name)) {
                // True means the parameter was found, not that it has a value: out is null if its
                // value is. When no name matches, out keeps what it held.
                nd_value_j03_to_l03(out, p->getValue());
                return true;
            }
        }
    return false;
}

/* ---- the process-wide holders ---- */

bool nd_store_trans_params(const xrchandle<ND_TransParamSet_L03> &set)
{
    holders().trans = set;
    return true;
}

xrchandle<ND_TransParamSet_L03> &nd_load_trans_params(xrchandle<ND_TransParamSet_L03> &out, pfa_file *record)
{
    // Dropped first so that, if the fetch stores nothing, the answer is null and not the set of a
    // file loaded earlier.
    holders().trans = nullptr;
    fetchKind(record, TRANS_PARAMS_KIND);
    out = holders().trans;
    return out;
}

void nd_store_global_param_defs(const xrchandle<ND_GlobalParamDefSet_L03> &set) { holders().globals = set; }

// The caller gets a reference of its own, so the set stays alive even if the holder is replaced or
// cleared meanwhile.
xrchandle<ND_GlobalParamDefSet_L03> nd_global_param_defs() { return holders().globals; }

int nd_list_global_param_defs(pfa_file *record, nd_neutral_param_def **array)
{
    holders().globals = nullptr;
    fetchKind(record, GLOBAL_DEFS_KIND);
    if (!holders().globals.isNull())
        nd_param_defs_to_neutral(holders().globals, array);
    // Counts the whole array, including entries it held before: 3 already there and 2 fetched give
    // 5. If nothing was fetched, a null *array stays null and the answer is 0.
    return array && *array ? xar_count(array) : 0;
}

void nd_clear_global_param_defs() { holders().globals = nullptr; }
