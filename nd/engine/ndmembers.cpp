/*
 * Walks the dependencies of a model's ND and turns the component-like ones into member records,
 * from which a tree is built by going down through the member files. with_cached_set picks the ND
 * to read and ndmod_visit_dependencies feeds its dependencies to a callback, nd_add_member_record
 * when a tree is collected. ndmod_collect_member_tree then locates the member files and calls
 * itself for them, keeping an id path for the rules and a per-thread chain of open files that
 * stops cycles. ndmod_member_tree runs that collection once plainly and, for subclass 21, again on
 * the master file with rules.
 */
#include "nd/engine/ndmembers.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfamodelsearch.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndj01build.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/vyredriver.h"

namespace {

constexpr int kGrowth = 8;
/* Below this many levels a member tree is not followed further. */
constexpr size_t kMaxDepth = 64;

template <class Seq> int32_t length_of(const xrchandle<Seq> &seq) { return seq.isNull() ? 0 : seq->length(); }

template <class Model> auto set_of(const xrchandle<Model> &model)
{
    using Set = decltype(model->getDependencies()->getDependencies());
    if (model.isNull())
        return Set();
    auto holder = model->getDependencies();
    return holder.isNull() ? Set() : holder->getDependencies();
}

/* Visits the set's dependencies in order until one gives 0; the calls. */
template <class Set> int visit_set(const xrchandle<Set> &set, nd_dependency_visitor visitor, void *user_data)
{
    // The call that stops the walk is counted too: with five dependencies and a visitor that gives
    // 0 on the third, the result is 3.
    int calls = 0;
    for (int32_t i = 0, n = length_of(set); i < n; i++) {
        nd_any_dependency holder(set->get(i));
        ++calls;
        if (!visitor(&holder, user_data))
            break;
    }
    return calls;
}

/* Runs fn over the dependency set of the model's cached model ND, newest
** kind first; false when none of them is cached. */
template <class Fn> bool with_cached_set(void *model, Fn fn)
{
    // The first kind found ends the search, even when its dependency set is null: fn then gets an
    // empty set and the answer is still true, so ndmod_visit_dependencies builds no J01 ND for it.
    if (xrchandle<ND_Model_L03> l03 = nd_cached_l03(model, nullptr); !l03.isNull()) {
        fn(set_of(l03));
        return true;
    }
    if (xrchandle<ND_Model_L03_D> d = nd_cached_l03_d(model); !d.isNull()) {
        fn(set_of(xrchandle<ND_Model_L03>(d.get())));
        return true;
    }
    if (xrchandle<ND_Model_L03_P> p = nd_cached_l03_p(model); !p.isNull()) {
        fn(set_of(xrchandle<ND_Model_L03>(p.get())));
        return true;
    }
    if (xrchandle<ND_Model_L01> l01 = nd_cached_l01(model, nullptr); !l01.isNull()) {
        fn(set_of(l01));
        return true;
    }
    if (xrchandle<ND_Model_J03> j03 = nd_cached_j03(model, nullptr); !j03.isNull()) {
        fn(set_of(j03));
        return true;
    }
    return false;
}

void write_out(const std::string &text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

std::string narrow(const char16_t *text)
{
    char out[PFA_NAME_SIZE * 3] = {};
    if (vyr_wstr_to_str_n(text, out, (int)sizeof out) != 0)
        out[0] = 0;
    return out;
}

bool is_member_type(int32_t type)
{
    // The master bit lies outside the component mask and needs its own test. Type 2 passes since 2
    // is in the mask, type 4 does not; the sign test keeps out negative types, as -1 would match
    // every bit of the mask.
    return type == ND_MEMBER_MASTER_TYPE || (type > 0 && (type & ND_MEMBER_COMPONENT_TYPES));
}

// Each rule goes to the front, so the list ends up in reverse order: rules A, B, C are met as C,
// B, A. As nd_member_apply_rules takes the first match, the later of two rules with the same path
// wins.
template <class Rules> void prepend_rules(const xrchandle<Rules> &rules, nd_int_list_entry **list)
{
    for (int32_t i = 0, n = length_of(rules); i < n; i++) {
        auto rule = rules->get(i);
        if (rule.isNull())
            continue;
        auto action = rule->getAction();
        if (!action.isNull())
            nd_prepend_int_list(list, action->getType(), action->getRep(), rule->getRefDesignator());
    }
}

bool same_path(const int32_t *rule, const int32_t *path, int length)
{
    if (!rule || xar_count(&rule) != length)
        return false;
    for (int i = 0; i < length; i++)
        if (rule[i] != path[i])
            return false;
    return true;
}

/* The model record of a model file, loaded for reading without its stored
** ND; released with the holder. */
class retrieved_model {
public:
    explicit retrieved_model(const wchar16 *full_name)
    {
        // The scope covers the load alone and ends with the constructor. The load's status is
        // dropped, so callers must test get() for null before using the model.
        nd1_only_scope off;
        pmeta_load_model_file(full_name, &m_model, nullptr);
    }
    ~retrieved_model() { pmeta_model_release(&m_model); }
    retrieved_model(const retrieved_model &) = delete;
    retrieved_model &operator=(const retrieved_model &) = delete;
    void *get() const { return m_model; }

private:
    void *m_model = nullptr;
};

/* 0 when the name splits into directory, name and extension. */
int split_name(const wchar16 *full_name)
{
    wchar16 location[PFA_NAME_SIZE], instance[PFA_NAME_SIZE], generic[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    if (!full_name)
        return FNAME_UNPARSABLE;
    return generic_parse_filename_buffer(full_name, location, instance, generic, ext, nullptr);
}

void path_push(int32_t **path, int32_t id) { xar_alloc_or_append(path, 1, sizeof(int32_t), kGrowth, &id); }

void path_pop(int32_t **path)
{
    if (xar_count(path) > 0)
        xar_shrink(path, 1);
}

/* The model files being collected on this thread, top first. */
std::vector<std::u16string> &open_chain()
{
    static thread_local std::vector<std::u16string> chain;
    return chain;
}

// True means do not descend: the name is already open above, or 64 files are. Names are compared
// unit by unit, so two spellings of one file count as two, and the depth limit ends such a loop.
bool on_chain(const char16_t *name)
{
    for (const std::u16string &open : open_chain())
        if (open == name)
            return true;
    return open_chain().size() >= kMaxDepth;
}

class chain_entry {
public:
    explicit chain_entry(const char16_t *name) { open_chain().emplace_back(name); }
    ~chain_entry() { open_chain().pop_back(); }
    chain_entry(const chain_entry &) = delete;
    chain_entry &operator=(const chain_entry &) = delete;
};

} // namespace

/* ---- component records ---- */

bool nd_dependency_placement(const nd_any_dependency &dependency, double out[12])
{
    bool found = false;
    // Raw pointer into an object the dependency's handle owns, so it is good only while the
    // dependency is. L03 is preferred to L01, and L01 to J03; J01 is tried only when none of the
    // three is there, not when the chosen one lacks a matrix.
    ND_Dependency_J03 *newest = nullptr;
    if (!dependency.l03().isNull())
        newest = dependency.l03().get();
    else if (!dependency.l01().isNull())
        newest = dependency.l01().get();
    else
        newest = dependency.j03().get();
    if (newest) {
        xrchandle<ND_Component_J03> component = newest->getComponent();
        found = !component.isNull() && nd_comp_matrix_values(component->getMatrix(), out);
    } else if (!dependency.j01().isNull()) {
        found = nd_j01_comp_matrix_values(dependency.j01()->getParameters(), out);
    }
    if (!found)
        for (int i = 0; i < 12; i++)
            out[i] = 0;
    return found;
}

int nd_add_member_record(nd_any_dependency *dependency, void *members_var)
{
    if (!dependency || !members_var)
        return 1;
    const int32_t type = dependency->depType();
    // Other types are skipped but the walk goes on. They still count as visits, so the number of
    // calls can exceed the number of records.
    if (!is_member_type(type))
        return 1;
    nd_member_record record;
    // Leaves children null and the id, flags and scale zero, which the tree walks and
    // nd_free_member_tree rely on.
    memset(&record, 0, sizeof record);
    char name[PFA_NAME_SIZE];
    if (dependency->fileName(name, PFA_NAME_SIZE) && vyr_str_to_wstr(record.full_name, name))
        record.flags |= ND_MEMBER_FILE_FOUND;
    else
        record.full_name[0] = 0;
    /* The master keeps its type too: the walks find it by its type. */
    record.type = type;
    if (type != ND_MEMBER_MASTER_TYPE) {
        if (nd_dependency_placement(*dependency, record.placement))
            record.flags |= ND_MEMBER_TRANSFORM_FOUND;
        record.id = dependency->componentId();
    }
    xar_alloc_or_append(members_var, 1, sizeof record, kGrowth, &record);
    return 1;
}

int nd_print_component(nd_any_dependency *dependency, void *)
{
    char name[PFA_NAME_SIZE];
    if (!dependency || !dependency->fileName(name, PFA_NAME_SIZE)) {
        write_out("Failure serializing component.\n");
        return 1;
    }
    double placement[12];
    nd_dependency_placement(*dependency, placement);
    std::ostringstream out;
    out << "Component name: " << name << "\n";
    out << "Component id: " << dependency->componentId() << "\n";
    out << "Dependency type: " << dependency->depType() << "\n";
    out << "Component placement: ";
    for (double value : placement)
        out << value << ", ";
    out << "\n";
    write_out(out.str());
    return 1;
}

void nd_print_member_record(const nd_member_record *record, int depth)
{
    if (!record)
        return;
    std::string indent;
    for (int i = 0; i < depth; i++)
        indent += "    ";
    const auto yes = [&](int32_t bit, const char *on, const char *off) { return (record->flags & bit) ? on : off; };
    std::ostringstream out;
    out << indent << "_________________________\n" << indent;
    out << "Member fullname:  " << narrow(record->full_name) << "\n" << indent;
    out << "Member id:        " << record->id << "\n" << indent;
    out << "Member type:      " << record->type << "\n" << indent;
    out << "Member placement: ";
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 3; column++)
            out << record->placement[row * 3 + column] << ", ";
        out << indent << "\n" << std::string(18, ' ');
    }
    out << "File found:  " << yes(ND_MEMBER_FILE_FOUND, "True\n", "False\n") << indent;
    out << "Children found:  " << yes(ND_MEMBER_CHILDREN_FOUND, "True\n", "False\n") << indent;
    out << "Transform found:  " << yes(ND_MEMBER_TRANSFORM_FOUND, "True\n", "False\n") << indent;
    out << "LENGTH_UNIT_FOUND:  " << yes(ND_MEMBER_LENGTH_UNIT_FOUND, "Set\n", "Not set\n") << indent;
    out << "Scale:  " << record->scale << "\n" << indent;
    out << "ESR status:  ";
    if (record->flags & ND_MEMBER_EXCLUDED)
        out << "Excluded\n";
    else if (record->flags & ND_MEMBER_IN_MASTER_REP)
        out << "Included in master rep\n";
    else if (record->flags & ND_MEMBER_ASSEMBLY_ONLY)
        out << "Included assembly only\n";
    out << "\n";
    write_out(out.str());
}

void nd_print_member_tree(const nd_member_record *array, int depth)
{
    for (int i = 0, n = xar_count(&array); i < n; i++) {
        nd_print_member_record(&array[i], depth);
        nd_print_member_tree(array[i].children, depth + 1);
    }
}

void nd_free_member_tree(nd_member_record **array)
{
    if (!array || !*array)
        return;
    // Children first: the pointers to them are in the records that xar_free gives up.
    for (int i = 0, n = xar_count(array); i < n; i++)
        nd_free_member_tree(&(*array)[i].children);
    xar_free(array);
}

void nd_definition_rep_rules(void *model, nd_int_list_entry **list)
{
    if (!list)
        return;
    if (xrchandle<ND_SimpRep_J03> rep = nd_cached_simprep_j03(model); !rep.isNull()) {
        prepend_rules(rep->getRules(), list);
        return;
    }
    xrchandle<ND_SimpRepArray_L01> array = nd_cached_simprep_array_l01(model);
    xrchandle<ND_SimpRepSeq_L01> reps = array.isNull() ? nullptr : array->getSimpRepsArray();
    for (int32_t i = 0, n = length_of(reps); i < n; i++) {
        xrchandle<ND_SimpRep_L01> rep = reps->get(i);
        if (rep.isNull())
            continue;
        xstring name = rep->getSimpRepName();
        // The name must match exactly, case included. There is no break, so each representation of
        // that name adds its rules.
        if (!name.IsNull() && strcmp(static_cast<const char *>(name), "DEFINITION REP") == 0)
            prepend_rules(rep->getRules(), list);
    }
}

void nd_free_int_list(nd_int_list_entry **list)
{
    if (!list || !*list)
        return;
    for (int i = 0, n = xar_count(list); i < n; i++)
        xar_free(&(*list)[i].array);
    xar_free(list);
}

void nd_member_apply_rules(nd_member_record *record, int32_t *const *path, const nd_int_list_entry *rules)
{
    if (!record)
        return;
    // With path {-2001, 5, 7} and a rule for {-2001, 5}, length 3 matches nothing and length 2
    // takes that rule. When no length matches, the flags stay as they were.
    int length = path ? xar_count(path) : 0;
    if (length == 0) {
        record->flags |= ND_MEMBER_EXCLUDED;
        return;
    }
    /* The path, then each shorter one down to a single id. */
    for (; length >= 1; length--)
        for (int i = 0, n = xar_count(&rules); i < n; i++)
            if (same_path(rules[i].array, *path, length)) {
                record->flags |= rules[i].flags;
                return;
            }
}

/* ---- the walks ---- */

int ndmod_visit_dependencies(void *model, const wchar16 *full_name, nd_dependency_visitor visitor, void *user_data)
{
    if (!visitor)
        return 0;
    int calls = 0;
    try {
        if (with_cached_set(model, [&](auto set) { calls = visit_set(set, visitor, user_data); }))
            return calls;
        pmeta_model *record = pmeta_model_resolve(model);
        if (!record)
            return 0;
        Metamodel source(full_name ? full_name : u"", record);
        xrchandle<ND_ModelDependencies_J01> dependencies = nd_j01_dependencies_from_pdm(&source);
        return visit_set(dependencies.isNull() ? nullptr : dependencies->getDependencies(), visitor, user_data);
    } catch (...) {
        /* A model ND that cannot be read only shortens the walk. */
        return calls;
    }
}

void ndmod_print_dependencies(void *model)
{
    const int count = ndmod_visit_dependencies(model, nullptr, &nd_print_component, nullptr);
    write_out("Dependencies visited: " + std::to_string(count) + "\n");
}

int ndmod_find_master_file(void *model, wchar16 *buffer)
{
    if (!buffer)
        return 0;
    buffer[0] = 0;
    int found = 0;
    try {
        // The answer of with_cached_set is not needed: without a cached ND, found stays 0. Unlike
        // the visit above, no J01 ND is built here.
        with_cached_set(model, [&](auto set) {
            for (int32_t i = 0, n = length_of(set); i < n && !found; i++)
                found = nd_any_dependency(set->get(i)).exists(buffer) == 1;
        });
    } catch (...) {
        found = 0;
    }
    if (!found)
        buffer[0] = 0;
    return found;
}

int ndmod_collect_member_tree(const wchar16 *full_name, int recurse, int32_t *flags, double *scale, int32_t **path,
                              const nd_int_list_entry *rules, nd_member_record **members)
{
    if (!members || split_name(full_name) != 0)
        return 0;
    retrieved_model model(full_name);
    if (!model.get())
        return 0;
    // Entered only after a successful load and before any descent, so that on_chain sees this file
    // for all members below it.
    chain_entry entry(full_name);
    if (flags)
        *flags |= ND_MEMBER_CHILDREN_FOUND;
    if (scale) {
        // 1.0 is the starting value for a model that yields no factor; scale is written either
        // way, and the flag tells the cases apart.
        double factor = 1.0;
        if (nd_length_factor(model.get(), &factor) && flags)
            *flags |= ND_MEMBER_LENGTH_UNIT_FOUND;
        *scale = factor;
    }
    const int calls = ndmod_visit_dependencies(model.get(), full_name, &nd_add_member_record, members);
    // Counts the whole array, since skipped types also count as calls; records already in *members
    // on entry are included.
    int total = calls > 0 ? xar_count(members) : 0;
    // Without recursion the names stay as the ND gave them and no rule is applied.
    if (!recurse || total <= 0)
        return total;

    const int count = xar_count(members);
    std::vector<const wchar16 *> names(count);
    for (int i = 0; i < count; i++)
        names[i] = (*members)[i].full_name;
    pfa_file **found = nullptr;
    vyr_search_files_to_pfa(count, names.data(), &found);
    const bool with_rules = rules && path;
    for (int i = 0; i < count; i++) {
        // Stays valid through the recursion, which appends to m->children and not to this array.
        nd_member_record *m = &(*members)[i];
        pfa_file *file = i < xar_count(&found) ? found[i] : nullptr;
        if (file && pfa_get_full_wname(file, m->full_name) == 0) {
            // A located master is left out of descent and rules; ndmod_member_tree collects its
            // file in a separate pass.
            if (m->type == ND_MEMBER_MASTER_TYPE)
                continue;
            // Pushed before the descent so that deeper members are matched by their full path. The
            // other branch pushes as well, because a member whose file is not found still gets a
            // status and the pop below expects its id.
            if (with_rules)
                path_push(path, m->id);
            if (!on_chain(m->full_name))
                total +=
                    ndmod_collect_member_tree(m->full_name, recurse, &m->flags, &m->scale, path, rules, &m->children);
        } else if (with_rules) {
            path_push(path, m->id);
        }
        if (with_rules) {
            // The descent has taken its own ids off again, so the path ends with this member:
            // {-2001} grows to {-2001, 5}, then {-2001, 5, 7} for a child, and is back at {-2001,
            // 5} here.
            nd_member_apply_rules(m, path, rules);
            path_pop(path);
        }
    }
    for (int i = 0, n = xar_count(&found); i < n; i++)
        if (found[i])
            pfa_free_vyr_file(&found[i]);
    xar_free(&found);
    return total;
}

int ndmod_member_tree(const wchar16 *full_name, int recurse, int32_t *flags, double *scale, nd_member_record **members)
{
    int32_t *path = nullptr;
    // Plain pass for models of every kind; its count is dropped, and a bad name or unreadable
    // model is reported by the checks below.
    int status = ndmod_collect_member_tree(full_name, recurse, flags, scale, nullptr, nullptr, members);
    // Id paths in the second pass start with this mark, so a rule matches only if its own path
    // does too.
    path_push(&path, ND_MEMBER_ESR_MARK);
    const int parsed = split_name(full_name);
    if (parsed != 0) {
        xar_free(&path);
        return parsed;
    }
    retrieved_model model(full_name);
    if (!model.get()) {
        xar_free(&path);
        return 4;
    }
    status = 0;
    // -1 stays if the query sets nothing, so such a model ends here with status 0 and the members
    // of the plain pass.
    int subclass = -1;
    pmeta_get_sub_class(model.get(), &subclass);
    if (subclass == 21 && members) {
        nd_int_list_entry *rules = nullptr;
        nd_definition_rep_rules(model.get(), &rules);
        wchar16 master[PFA_NAME_SIZE] = {};
        ndmod_find_master_file(model.get(), master);
        nd_member_record *sub = nullptr;
        // flags and scale are passed again, so scale ends as the master's when its file can be
        // loaded.
        status = ndmod_collect_member_tree(master, recurse, flags, scale, &path, rules, &sub);
        nd_member_record *holder = nullptr;
        for (int i = 0, n = xar_count(members); i < n && !holder; i++)
            if ((*members)[i].type == ND_MEMBER_MASTER_TYPE)
                holder = &(*members)[i];
        // The append copies the records but not the arrays they point to, hence xar_free below and
        // not nd_free_member_tree, which would free the children now shared with holder.
        if (holder && xar_count(&sub) > 0) {
            xar_alloc_or_append(&holder->children, xar_count(&sub), sizeof(nd_member_record), kGrowth, sub);
            holder->flags |= ND_MEMBER_CHILDREN_FOUND;
            xar_free(&sub); /* the records, children and all, live on in holder */
        } else {
            // Nothing took the records over, so the whole subtree is freed; status keeps its
            // count.
            nd_free_member_tree(&sub);
        }
        nd_free_int_list(&rules);
    }
    xar_free(&path);
    return status;
}
