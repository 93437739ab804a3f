/*
** Dependencies, parameters and instances of a model header, handed out
** through the PDM iterations.
*/
#include "nd/engine/metadep.h"

#include <cstring>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmexcept.h"

namespace {

// DEP_NOT_LISTED contains the DEP_GENERIC bit, and DEP_BY_COMPONENT contains DEP_PART and
// DEP_0x20000 but not DEP_0x80000. DEP_REMOVED is a whole value, not a mask: as a negative number
// it has nearly all bits set, so the sign must be tested before any bit.
enum : int {
    DEP_GENERIC = 0x20,
    DEP_SKIPPED = 0x4000000,     /* a record that only carries its components */
    DEP_NOT_LISTED = 0x2000120,  /* kinds never handed out bit by bit */
    DEP_BY_COMPONENT = 0xc28002, /* kinds whose occurrences are components */
    DEP_PART = 0x2,
    DEP_0x20000 = 0x20000,
    DEP_0x80000 = 0x80000,
    DEP_REMOVED = -2,
};

/* The name field of a file name; empty when it does not parse. */
std::u16string base_name(const wchar16 *name)
{
    const size_t n = name ? std::char_traits<char16_t>::length(name) : 0;
    // A name of MDL_NAME_BUF units or more would not fit the buffer below together with its
    // terminator, so it counts as unparsable.
    if (n == 0 || n >= MDL_NAME_BUF)
        return {};
    /* The parser hands a name without structure characters back whole; the
    ** walk's names, parsed already, are all like that. */
    if (!name_needs_parsing(name))
        return std::u16string(name, n);
    wchar16 field[MDL_NAME_BUF];
    if (!name_field_of_file_name(name, field))
        return {};
    return field;
}

} // namespace

/* ---- MetaDependency ---- */

MetaDependency::MetaDependency(P_object *header_, const wchar16 *component_name_, int type_, int object_type_, int id_,
                               int count_, const wchar16 *reason_, const wchar16 *child_name_,
                               const wchar16 *child_generic_, const wchar16 *old_file_name_, Metamodel *parent_)
    : header(header_), object_type(object_type_), type(type_), count(count_), id(id_), parent(parent_)
{
    // A dependency cannot work without its parent: get_child() takes the directory from it. The
    // pointer is borrowed, so the parent must outlive this object.
    if (!parent)
        throw PDMException("MetaDependency::MetaDependency (P_object*, wchar_t*, int, int, int,int, wchar_t*, "
                           "wchar_t*, wchar_t*,wchar_t*, Metamodel*)",
                           "_parent passed in is NULL");
    // The texts are copied into the object's own strings, so the caller may reuse its buffers as
    // soon as the constructor returns; DependencyIterator does so from record to record.
    component_name = pdm_narrow(component_name_);
    reason = pdm_narrow(reason_);
    child_name = base_name(child_name_);
    child_generic = base_name(child_generic_);
    old_file_name = pdm_narrow(old_file_name_);
}

// The child handed out by get_child() dies with its dependency, so it must not be kept once the
// iteration has stepped on.
MetaDependency::~MetaDependency() { delete child_cache; }

const char *MetaDependency::get_name() { return component_name.empty() ? nullptr : component_name.c_str(); }

AttributeIteration MetaDependency::get_attributes()
{
    // The id is the owner index of the component's parameters in the header. Without a component,
    // the iteration is empty rather than a walk over parameters whose owner is -1.
    if (id == -1)
        return AttributeIteration();
    return meta_attribute_iteration(header, nullptr, id);
}

PDMObject *MetaDependency::get_parent() { return parent; }

PDMObject *MetaDependency::get_child()
{
    // The child is built on the first call and the same object is returned afterwards. If its
    // constructor throws, child_cache stays null and the next call tries again.
    if (!child_cache) {
        const std::u16string directory = pdm_widen(parent->get_directory());
        const std::u16string old_name = pdm_widen(old_file_name.c_str());
        child_cache = new Metamodel(child_name.c_str(), directory.c_str(), object_type, old_name.c_str(),
                                    child_generic.c_str(), nullptr);
    }
    return child_cache;
}

// Gives the child's texts without building a Metamodel. On false both outputs are left untouched,
// so the caller must look at the result first.
bool MetaDependency::child_texts(std::string &name_text, std::string &generic_text) const
{
    if (child_name.empty())
        return false;
    /* As get_child() builds it: the child is an instance when it has a
    ** generic, whose abstract metamodel has the child's object type. */
    metamodel_name_text(child_name, object_type, name_text);
    // A caller may reuse the string for several dependencies; without the clear, a child without a
    // generic would show the previous one's.
    generic_text.clear();
    if (!child_generic.empty())
        metamodel_name_text(child_generic, object_type, generic_text);
    return true;
}

const char *MetaDependency::get_file_name() { return old_file_name.empty() ? nullptr : old_file_name.c_str(); }

void MetaDependency::set_parent(const PDMObject &)
{
    throw PDMException("MetaDependency::set_parent (const PDMObject&)", "Not implemented");
}

void MetaDependency::set_child(const PDMObject &)
{
    throw PDMException("MetaDependency::set_child (const PDMObject&)", "Not implemented");
}

/* ---- MetaAttribute ---- */

MetaAttribute::MetaAttribute(const wchar16 *name_, int type_code, const void *value_, bool restricted_)
    : value(new NeutralSymval(type_code, value_)), name(pdm_narrow(name_)), restricted(restricted_)
{
}

MetaAttribute::~MetaAttribute() { delete value; }

/* ---- expansions of one record ---- */

namespace {

/* The expansions into out (emptied first): the dependency walk reuses one
** vector for every record. */
void expand_new_form(std::vector<MetaDepEntry> &out, int type, int count, const int32_t *ids, const int32_t *types,
                     int components)
{
    out.clear();
    // The sign test matters: a negative type other than DEP_REMOVED may also have the DEP_SKIPPED
    // bit set, yet it is not skipped. Skipped records still hand out their components in the loop
    // below.
    const bool skipped = type == DEP_REMOVED || (type > 0 && (type & DEP_SKIPPED));
    int rest = type;
    for (int i = 0; ids && types && i < components; i++) {
        out.push_back({ids[i], types[i], 1});
        // What the components already cover is taken out of the record's kind. With type 0x8002
        // and one component of kind 0x2, rest becomes 0x8000 and, for a count of 1, gives one more
        // entry without a component.
        if (rest > 0 && types[i] > 0)
            rest &= ~types[i];
    }
    if (skipped || rest == 0)
        return;
    // A negative kind cannot be split into bits, and a count above 1 cannot be shared out among
    // them, so the remainder stays one entry: type 0x8002 with count 3 and no components gives
    // {-1, 0x8002, 3}.
    if (rest < 0 || count > 1) {
        out.push_back({-1, rest, count});
        return;
    }
    // The bit is unsigned so that the last shift, from 0x40000000 to 0x80000000, is well defined
    // and ends the loop.
    for (unsigned bit = 1; bit <= 0x40000000u; bit <<= 1)
        if ((rest & bit) && !(bit & DEP_NOT_LISTED))
            out.push_back({-1, (int)bit, 1});
}

// The old form has ids but no kind per id, so the ids are dealt out in order to the kinds that are
// counted by component. The order of the append calls below therefore decides which kind each id
// gets.
void expand_old_form(std::vector<MetaDepEntry> &out, int type, int count, const int32_t *ids, int components)
{
    out.clear();
    if (!ids)
        components = 0;
    // Shared by all append calls: an id that has been dealt out is not used again.
    int next_id = 0;
    /* n occurrences of kind t: components while ids are left for a kind
    ** counted by component, the rest as one dependency of no component. */
    auto append = [&](int t, int n) {
        // A kind that is present stands for at least one occurrence, even when the count left for
        // it is 0 or less.
        if (n < 1)
            n = 1;
        if (t > 0 && (t & DEP_BY_COMPONENT)) {
            // With two ids left, three occurrences of kind 0x2 become two entries with a component
            // and one entry {-1, 0x2, 1}.
            for (; n > 0 && next_id < components; n--)
                out.push_back({ids[next_id++], t, 1});
            if (n == 0)
                return;
        }
        out.push_back({-1, t, n});
    };
    // Negative types go no further than this, so their ids are not dealt out unless the type has
    // entries of its own. DEP_REMOVED gives nothing here, while the new form still hands out its
    // components.
    if (type < 0) {
        if (type != DEP_REMOVED)
            append(type, count);
        return;
    }
    const bool part = type & DEP_PART, b20000 = type & DEP_0x20000, b80000 = type & DEP_0x80000;
    int n = count;
    // These three kinds share the record's count. DEP_PART takes what is left after one for each
    // of the others: type 0xa0002 with count 5 gives 3 parts, one 0x20000 and one 0x80000.
    if (part) {
        n -= (b80000 ? 1 : 0) + (b20000 ? 1 : 0);
        append(DEP_PART, n);
    }
    if (b20000) {
        // Without a part, this kind takes the remainder instead: type 0xa0000 with count 4 gives 3
        // of 0x20000 and one of 0x80000.
        if (part)
            n = 1;
        else if (b80000)
            n--;
        append(DEP_0x20000, n);
    }
    if (b80000) {
        if (part || b20000)
            n = 1;
        append(DEP_0x80000, n);
    }
    int first_by_component = 0;
    for (unsigned bit = 1; bit <= 0x40000000u; bit <<= 1) {
        if (!(type & bit) || (bit & (DEP_NOT_LISTED | DEP_SKIPPED | DEP_PART | DEP_0x20000 | DEP_0x80000)))
            continue;
        int m = 1;
        if (!first_by_component && (bit & DEP_BY_COMPONENT)) {
            first_by_component = (int)bit;
            // The first further kind counted by component takes the ids beyond the count. With
            // type 0x8002, count 2 and 5 ids, the part takes two ids and 0x8000 the other three.
            // Later kinds get one occurrence each.
            m = components - count > 0 ? components - count : 1;
        }
        append((int)bit, m);
    }
    // Ids still left go to a kind that the record has, or to DEP_PART when none fits. Each
    // possible choice is counted by component, so every id gets its own entry: type 0x20000 with
    // count 1 and 3 ids gives three entries of 0x20000.
    if (next_id < components) {
        const int f = first_by_component ? first_by_component : (part || !b20000) ? DEP_PART : DEP_0x20000;
        append(f, components - next_id);
    }
}

} // namespace

// A fresh vector for callers that expand a single record. The arrays must hold at least as many
// elements as components says; nothing here measures them.
std::vector<MetaDepEntry> meta_expand_new_form(int type, int count, const int32_t *ids, const int32_t *types,
                                               int components)
{
    std::vector<MetaDepEntry> out;
    expand_new_form(out, type, count, ids, types, components);
    return out;
}

std::vector<MetaDepEntry> meta_expand_old_form(int type, int count, const int32_t *ids, int components)
{
    std::vector<MetaDepEntry> out;
    expand_old_form(out, type, count, ids, components);
    return out;
}

/* ---- the iterations ---- */

namespace {

/* The parameters of one owner index, then the common name once. */
class AttributeIterator : public PDMIterator<Attribute> {
public:
    AttributeIterator(P_object *header, pmeta_model *record, int owner)
        : header_(header), record_(record), owner_(owner), count_(p_obj_get_param_count(header))
    {
    }

    Attribute *next() override
    {
        while (next_ < count_) {
            wchar16 *name = nullptr;
            void *data = nullptr;
            int type = POBJ_VALUE_NONE, owner = -1, kind = 0;
            // next_ moves on even when the extraction fails, so an unreadable parameter is stepped
            // over rather than tried again.
            if (!p_obj_extract_param(header_, next_++, &name, &type, &data, &owner, &kind))
                continue;
            // Parameters of other owners and of types outside this range are left out without
            // ending the walk.
            if (owner == owner_ && type >= POBJ_VALUE_DOUBLE && type <= POBJ_VALUE_BOOL)
                return new MetaAttribute(name, type, data, kind == 3);
        }
        // next_ equals count_ exactly once: the increment below takes it past the end, so later
        // calls return null. A component's attributes come without a record and so without a
        // common name.
        if (next_ == count_ && record_ && pmeta_common_name_switch()) {
            next_++;
            wchar16 common[PMETA_COMMON_NAME_SIZE] = {};
            pmeta_get_common_name(record_, common);
            return new MetaAttribute(u"QVL_COMMON_NAME", POBJ_VALUE_STRING, common, false);
        }
        return nullptr;
    }

private:
    P_object *header_;
    pmeta_model *record_;
    int owner_;
    int count_;
    int next_ = 0;
};

/* A new metamodel per visible instance entry. */
class InstanceIterator : public PDMIterator<PDMObject> {
public:
    // The name and directory are copied, so the caller's texts need not outlive the walk; the
    // header and record are borrowed and must.
    InstanceIterator(P_object *header, pmeta_model *record, const wchar16 *model_name, const wchar16 *directory,
                     int object_type)
        : header_(header), record_(record), name_(model_name ? model_name : u""),
          directory_(directory ? directory : u""), object_type_(object_type), count_(p_obj_get_inst_count(header))
    {
    }

    PDMObject *next() override
    {
        while (next_ < count_) {
            wchar16 *name = nullptr, *old_name = nullptr;
            P_object *entry = nullptr;
            if (!p_obj_extract_instance(header_, next_++, &name, &old_name, &entry))
                continue; /* hidden */
            try {
                // The model whose header is walked is the generic of each instance, so its name
                // goes in as the generic name.
                return new Metamodel(name, directory_.c_str(), object_type_, old_name, name_.c_str(), record_);
            } catch (const PDMException &e) {
                /* An entry without a usable name: reported, and the walk goes on. */
                report_pdm_exception(e);
            }
        }
        return nullptr;
    }

private:
    P_object *header_;
    pmeta_model *record_;
    std::u16string name_;
    std::u16string directory_;
    int object_type_;
    int count_;
    int next_ = 0;
};

/* The generic of an instance first, then the dependencies of the records
** as they were when the iteration was made. What each dependency needs is
** copied then (a consumer may change the header while it walks, as an
** import into the same header does); the objects themselves are made one
** at a time, as the consumer asks: the iteration deletes each one when it
** steps on, so the walk keeps a single dependency alive, not the header's
** whole list. */
class DependencyIterator : public PDMIterator<Dependency> {
public:
    DependencyIterator(P_object *header, Metamodel *owner, bool new_form) : header_(header), owner_(owner)
    {
        if (owner->is_instance()) {
            // A generic name that is already known spares building the generic's metamodel;
            // generic_dependency() then works from the text alone.
            if (const char *known = owner->known_generic_name()) {
                generic_text_ = known;
                has_generic_ = true;
            } else {
                generic_ = owner->get_generic();
                has_generic_ = generic_ != nullptr;
            }
        }
        // Runs in the constructor, so the records are fixed before the consumer sees the first
        // dependency.
        collect(new_form);
    }

    Dependency *next() override
    {
        // The exchange clears the flag while reading it, so the generic is handed out once, ahead
        // of the records.
        if (std::exchange(has_generic_, false))
            return generic_dependency();
        while (next_ < pending_.size()) {
            const Pending &p = pending_[next_++];
            // The entries of one record lie next to each other in pending_, so each record is
            // parsed once, when the walk reaches its first entry.
            if (p.record != parsed_record_)
                parse(p.record);
            if (!names_ok_)
                continue;
            const Record &r = records_[p.record];
            return new MetaDependency(header_, text(p.component), p.type, r.object_type, p.id, p.count, text(r.reason),
                                      name_.c_str(), generic_name_.c_str(), old_wide_.c_str(), owner_);
        }
        return nullptr;
    }

private:
    // Doubles as the start value of parsed_record_, which makes the first entry trigger a parse.
    static constexpr uint32_t k_none = UINT32_MAX;

    /* Texts live in one pool, by offset (k_none: null). */
    struct Record {
        uint32_t name;
        uint32_t reason;
        int object_type;
    };
    struct Pending {
        uint32_t record;
        uint32_t component;
        int type;
        int count;
        int id;
    };

    // Returns an offset and not a pointer, because a later append may move the pool. The added
    // terminator lets text() hand out plain strings: "AB" kept in an empty pool gets offset 0 and
    // the next text offset 3.
    uint32_t keep(const wchar16 *text)
    {
        if (!text)
            return k_none;
        const auto at = uint32_t(pool_.size());
        pool_.append(text);
        pool_.push_back(u'\0');
        return at;
    }
    // The pointer holds until the next keep(). Only collect() calls that, so pointers stay good
    // during the walk.
    const wchar16 *text(uint32_t at) const { return at == k_none ? nullptr : pool_.c_str() + at; }

    /* From the generic's name alone when it was known without building
    ** the generic (then it is no instance itself). */
    Dependency *generic_dependency()
    {
        PDMObject *generic = generic_;
        const std::u16string full = pdm_widen(generic ? generic->get_name() : generic_text_.c_str());
        std::u16string head(full.size() + 1, u'\0'), tail(full.size() + 1, u'\0');
        split_at_last_dot(full.c_str(), head.data(), tail.data());
        // Without an extension the type stays unknown, as -1. For "A.B.prt" the split at the last
        // dot leaves "prt" to be looked up.
        int object_type = tail[0] ? obj_type_from_wext(tail.c_str()) : -1;
        std::u16string generic_of_generic, old_name;
        // Only a generic that is itself an instance has a generic and an old instance name to pass
        // on; otherwise both stay empty.
        if (generic && generic->is_instance()) {
            generic_of_generic = pdm_widen(generic->get_generic_name());
            old_name = pdm_widen(generic->get_old_inst_name());
        }
        return new MetaDependency(header_, nullptr, DEP_GENERIC, object_type, -1, 1, nullptr, head.c_str(),
                                  generic_of_generic.c_str(), old_name.c_str(), owner_);
    }

    void collect(bool new_form)
    {
        const int n = p_obj_get_dep_count(header_);
        // A negative count must not reach reserve(), where it would turn into a huge size.
        records_.reserve(size_t(n > 0 ? n : 0));
        pending_.reserve(size_t(n > 0 ? n : 0));
        std::vector<MetaDepEntry> entries;
        for (int i = 0; i < n; i++) {
            const p_depend *record = nullptr;
            int object_type = 0, kind = 0, bom = 0, members = 0;
            const int32_t *ids = nullptr, *kinds = nullptr;
            const wchar16 *reason = nullptr;
            if (new_form) {
                if (!new_p_obj_extract_dep(header_, i, &record, &object_type, &kind, &bom, &members, &ids, &kinds,
                                           &reason))
                    continue;
                // Cuts the member count to the length of the id array, so that the expansion
                // cannot read past its end: 5 members with 3 ids count as 3.
                if (xar_count(&ids) < members)
                    members = ids ? xar_count(&ids) : 0;
                expand_new_form(entries, kind, bom, ids, kinds, members);
            } else {
                if (!p_obj_extract_dep(header_, i, &record, &object_type, &kind, &bom, &members, &ids, &reason))
                    continue;
                expand_old_form(entries, kind, bom, ids, ids ? members : 0);
            }
            // A record without entries stores nothing, not even its texts.
            if (entries.empty())
                continue;
            // Taken before the push, this is the index of the record about to be added, which its
            // entries refer to.
            const auto at = uint32_t(records_.size());
            records_.push_back({keep(record->model_name), keep(reason), object_type});
            for (const MetaDepEntry &e : entries) {
                // The member name is looked up now and not during the walk, because the header may
                // have changed by then.
                const uint32_t component = e.id != -1 ? keep(p_obj_get_member_name(header_, e.id)) : k_none;
                pending_.push_back({at, component, e.type, e.count, e.id});
            }
        }
    }

    /* The names of a record's dependencies; none of them is handed out
    ** when its model name does not parse. */
    void parse(uint32_t at)
    {
        // Set before the parse, so a failure is remembered too: the record's other entries are
        // skipped without parsing again.
        parsed_record_ = at;
        names_ok_ = false;
        const Record &r = records_[at];
        const wchar16 *current = nullptr, *former = nullptr, *current_generic = nullptr, *former_generic = nullptr;
        int former_type = -1;
        if (!parse_dep_model_name(text(r.name), &current, &former, &current_generic, &former_generic, nullptr,
                                  &former_type))
            return;
        /* The parser's outputs are overwritten by the next parse: keep them
        ** (in buffers the walk reuses). */
        name_.assign(current ? current : u"");
        generic_name_.assign(current_generic ? current_generic : u"");
        old_wide_.clear();
        // Only a record with a former name gives an old file name; otherwise old_wide_ stays empty
        // and get_file_name() returns null.
        if (former && *former) {
            wchar16 composed[MDL_NAME_BUF] = {}, lower[MDL_NAME_BUF] = {};
            // A former type of -1 means that the parser found none, so the record's own object
            // type is used.
            build_inst_file_name(former, former_generic, former_type == -1 ? r.object_type : former_type, composed);
            vyr_wstr_tolower(composed, lower);
            old_wide_ = pdm_widen(pdm_narrow(lower).c_str());
        }
        // Set last, so that an early return leaves the record's names marked as unusable.
        names_ok_ = true;
    }

    P_object *header_;
    // Becomes the parent of each dependency and is not owned, so it must outlive the walk and the
    // objects it hands out.
    Metamodel *owner_;
    // Stays null when the generic's name was known, and is not deleted here.
    PDMObject *generic_ = nullptr;
    std::string generic_text_;
    bool has_generic_ = false;
    std::u16string pool_;
    std::vector<Record> records_;
    std::vector<Pending> pending_;
    size_t next_ = 0;
    uint32_t parsed_record_ = k_none;
    bool names_ok_ = false;
    std::u16string name_, generic_name_, old_wide_;
};

} // namespace

InstanceIteration meta_instance_iteration(P_object *header, pmeta_model *record, const wchar16 *model_name,
                                          const wchar16 *directory, int object_type)
{
    // No header means an empty iteration, so callers can loop over the result without a test.
    if (!header)
        return InstanceIteration();
    return InstanceIteration(new InstanceIterator(header, record, model_name, directory, object_type));
}

AttributeIteration meta_attribute_iteration(P_object *header, pmeta_model *record, int owner_index)
{
    if (!header)
        return AttributeIteration();
    return AttributeIteration(new AttributeIterator(header, record, owner_index));
}

DependencyIteration meta_dependency_iteration(P_object *header, Metamodel *owner, bool new_form)
{
    // The iterator's constructor uses the owner at once, and MetaDependency throws on a null
    // parent, so a missing owner ends here as an empty iteration.
    if (!header || !owner)
        return DependencyIteration();
    return DependencyIteration(new DependencyIterator(header, owner, new_form));
}
