/*
 * Tests a Metamodel, a named object over its own copy of a model record: its names, its PDM fields
 * and the import of one object into another. Import tests fill a source record with the store's
 * functions, bind source and target, call import on the target and read the result back through
 * deps_of, params_of and instances_of. The result lies in the target's copy, so checks must start
 * from target.get_header() and not from the record it was made from. Source replaces parts of a
 * real object with hand-made items. The rename and inaccessible-instance switches are global, so
 * tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/depdb.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmexcept.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

// A string must not be built from a null pointer, so null becomes a visible mark. That lets a test
// compare an answer that may be null and print it when it fails.
std::string text(const char *s) { return s ? s : "<null>"; }
std::u16string wtext(const char16_t *s) { return s ? s : u"<null>"; }
int prt() { return obj_type_from_ext("PRT"); }

/* A model record with a header of its own; the merge preparation marks a
** header whose dependencies and parameters are still to merge (1 | 2). */
struct Record {
    pmeta_model *m = pmeta_model_alloc(0);
    // Without these bits an import treats the header as already merged. One test clears bit 2 to
    // see the difference for guarded parameters, and another checks that bit 1 is gone after the
    // import.
    Record() { m->p_obj->state_bits |= 3; }
    ~Record() { pmeta_model_release(&m); }
    // The destructor releases the record, so a copy would release it a second time.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    P_object *p() const { return m->p_obj; }
};

// The bytes are copied because the pointer carries no type; it must point at a full double, which
// callers make sure of by checking for type 50 first.
double real_of(const void *data)
{
    double d;
    std::memcpy(&d, data, sizeof d);
    return d;
}

/* ---- a source of hand-made items, next to the real metamodel source ---- */

struct AttrSpec {
    std::string name;
    double value;
    bool restricted = false;
    bool permission = false;
};

// An attribute over a copy of its description, so the list it came from may go away. Both flags
// come straight from the description, which lets a test combine restriction and permission freely.
class TestAttribute : public virtual Attribute {
public:
    explicit TestAttribute(const AttrSpec &s) : spec(s), value(50, &spec.value) {}
    const char *get_name() override { return spec.name.c_str(); }
    NeutralSymval *get_value() override { return &value; }
    bool reserved_query_a() override { return true; }
    bool reserved_query_b() override { return true; }
    bool is_restricted() override { return spec.restricted; }
    bool needs_permission() override { return spec.permission; }

private:
    // The description must stay declared before the value: members are initialised in this order,
    // and the value is given the address of the number inside this copy.
    AttrSpec spec;
    NeutralSymval value;
};

// Turns a list of descriptions into an iteration: Item is the interface handed out, Spec the
// description and Made the class built from it. Each step makes a new object. At the end the
// position stays put, so further calls keep returning null.
template <class Item, class Spec, class Made> class ListIterator : public PDMIterator<Item> {
public:
    explicit ListIterator(std::vector<Spec> specs) : specs_(std::move(specs)) {}
    Item *next() override { return at_ < specs_.size() ? new Made(specs_[at_++]) : nullptr; }

private:
    // The list is held by value, so the iteration does not depend on the caller's vector.
    std::vector<Spec> specs_;
    size_t at_ = 0;
};

AttributeIteration attributes_of(const std::vector<AttrSpec> &specs)
{
    return AttributeIteration(new ListIterator<Attribute, AttrSpec, TestAttribute>(specs));
}

// The texts are borrowed pointers and must outlive the iteration. The defaults describe one
// occurrence without a component id, so a short entry such as {"a.prt", 0x20} is complete.
struct DepSpec {
    const char *child;
    int type;
    int count = 1;
    int id = -1;
    const char *reason = nullptr;
    const char *old_file = nullptr;
    std::vector<AttrSpec> attributes = {};
};

// Has no child object to offer, so an import can learn the names only from get_child_name and
// get_file_name. The kind questions all answer false, whatever the type is; the import has to go
// by get_type.
class TestDependency : public virtual Dependency {
public:
    explicit TestDependency(const DepSpec &s) : spec(s) {}
    const char *get_name() override { return nullptr; }
    AttributeIteration get_attributes() override { return attributes_of(spec.attributes); }
    PDMObject *get_parent() override { return nullptr; }
    PDMObject *get_child() override { return nullptr; }
    const char *get_application() override { return "TEST"; }
    const char *get_child_name() override { return spec.child; }
    const char *get_file_name() override { return spec.old_file; }
    int get_type() override { return spec.type; }
    int get_count() override { return spec.count; }
    int get_id() override { return spec.id; }
    const char *get_reason() override { return spec.reason; }
    bool has_type_8000() override { return false; }
    bool has_type_20a0000() override { return false; }
    bool has_type_20() override { return false; }
    bool has_type_200000() override { return false; }

private:
    DepSpec spec;
};

/* A real metamodel over a record whose lock state, dependencies,
** parameters or instances a test may replace. */
class Source : public Metamodel {
public:
    // The object type is fixed to a part and the directory left null, so tests give only a name
    // and a record.
    Source(const char16_t *name, pmeta_model *record) : Metamodel(name, nullptr, prt(), record) {}
    const char *get_lock_state() override { return lock; }
    DependencyIteration get_dependencies() override
    {
        // A null pointer means the real answer of the base class, so a test can replace one part
        // and keep the rest. The lists are borrowed and must live as long as the source is used.
        if (!deps)
            return Metamodel::get_dependencies();
        return DependencyIteration(new ListIterator<Dependency, DepSpec, TestDependency>(*deps));
    }
    AttributeIteration get_attributes() override { return attrs ? attributes_of(*attrs) : Metamodel::get_attributes(); }
    InstanceIteration get_instances() override
    {
        if (!instances)
            return Metamodel::get_instances();
        // Instances are made by functions, one at each step, so a maker after a failing instance
        // is not run. This also lets one list mix objects of different classes.
        struct Made : PDMIterator<PDMObject> {
            std::vector<std::function<PDMObject *()>> makers;
            size_t at = 0;
            PDMObject *next() override { return at < makers.size() ? makers[at++]() : nullptr; }
        };
        auto *it = new Made;
        it->makers = *instances;
        return InstanceIteration(it);
    }

    const char *lock = nullptr;
    const std::vector<DepSpec> *deps = nullptr;
    const std::vector<AttrSpec> *attrs = nullptr;
    const std::vector<std::function<PDMObject *()>> *instances = nullptr;
};

/* ---- reading a header back with the store's readers ---- */

struct DepRead {
    std::u16string name;
    int model_type;
    int kind;
    int count;
    std::vector<int> members;
    std::u16string reason;
};

std::vector<DepRead> deps_of(P_object *p)
{
    std::vector<DepRead> out;
    for (int i = 0; i < p_obj_get_dep_count(p); i++) {
        // Every field is preset, so a reader that fails leaves plain values behind, and the
        // expectation on its result reports the failure.
        const p_depend *d = nullptr;
        int type = 0, kind = 0, count = 0, members = 0;
        const int32_t *ids = nullptr;
        const wchar16 *reason = nullptr;
        EXPECT_EQ(p_obj_extract_dep(p, i, &d, &type, &kind, &count, &members, &ids, &reason), 1);
        /* The record's own member ids: the reader's list keeps only members
        ** the header names. */
        std::vector<int> all(d->comp_ids, d->comp_ids + xar_count(&d->comp_ids));
        out.push_back({d->model_name, type, kind, count, all, wtext(reason)});
    }
    return out;
}

struct ParamRead {
    // The real value is filled for type 50 only and is 0.0 otherwise, so comparing it says nothing
    // about texts, integers or flags.
    std::u16string name;
    int type;
    double real;
    int owner;
    int kind;
};

std::vector<ParamRead> params_of(P_object *p)
{
    std::vector<ParamRead> out;
    for (int i = 0; i < p_obj_get_param_count(p); i++) {
        wchar16 *name = nullptr;
        int type = 0, id = 0, kind = 0;
        void *data = nullptr;
        EXPECT_EQ(p_obj_extract_param(p, i, &name, &type, &data, &id, &kind), 1);
        out.push_back({name, type, type == 50 ? real_of(data) : 0.0, id, kind});
    }
    return out;
}

// An entry the reader refuses is left out of the list and not reported as a failure. A test that
// cares about the number of entries has to compare the whole list.
std::vector<std::u16string> instances_of(P_object *generic)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < p_obj_get_inst_count(generic); i++) {
        wchar16 *name = nullptr, *old = nullptr;
        P_object *inst = nullptr;
        if (p_obj_extract_instance(generic, i, &name, &old, &inst))
            out.push_back(wtext(name));
    }
    return out;
}

// Adds a real parameter, owned by the model unless a component id is given. A failed assertion
// here leaves only this helper; the calling test goes on.
void add_param(P_object *p, const char16_t *name, double value, int owner = -1)
{
    ASSERT_EQ(p_obj_add_parameter_low(p, name, owner, 50, &value, 1), 1);
}

/* ---- construction ---- */

TEST(MetamodelName, FullNamesGiveModelOrInstance)
{
    // The version after the extension is dropped and letters become lower case:
    // "/data/Bracket.PRT.3" gives "bracket.prt". Without a known extension the type is -6 and
    // nothing is appended to the name. The path is the directory followed directly by the name.
    const struct {
        const char16_t *full;
        const char *name;
        bool instance;
        const char16_t *generic;
        bool typed;
    } cases[] = {
        {u"/data/models/bolt<bolts>.prt", "bolt.prt", true, u"bolts", true},
        {u"/data/Bracket.PRT.3", "bracket.prt", false, u"", true},
        /* An extension that names no object type stays in the name. */
        {u"/data/Bracket.xyz", "bracket.xyz", false, u"", false},
        {u"bracket", "bracket", false, u"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.name));
        Metamodel m(c.full, nullptr);
        EXPECT_EQ(text(m.get_name()), c.name);
        EXPECT_EQ(m.is_instance(), c.instance);
        EXPECT_EQ(m.get_wgeneric_name(), c.generic);
        EXPECT_EQ(m.get_object_type(), c.typed ? prt() : -6);
        EXPECT_FALSE(m.has_model_data());
        EXPECT_EQ(text(m.get_path()), std::string(m.get_directory()) + c.name);
    }
    // A generic has the type of its instance, so bolts gets ".prt" although the full name writes
    // it without one. No former name was given, and that reads as null, not as an empty text.
    Metamodel bolt(u"/data/models/bolt<bolts>.prt", nullptr);
    EXPECT_EQ(text(bolt.get_generic()->get_name()), "bolts.prt");
    EXPECT_EQ(text(bolt.get_generic_name()), "bolts.prt");
    EXPECT_EQ(bolt.get_old_inst_name(), nullptr);
    // The former name comes before the generic in this constructor. It gets the object's extension
    // as well: "Screw" reads back as "screw.prt".
    Metamodel renamed(u"Bolt", nullptr, prt(), u"Screw", u"bolts", nullptr);
    EXPECT_EQ(text(renamed.get_old_inst_name()), "screw.prt");
}

// The constructors are wrapped in functions so that they run inside the try block. A null name
// shows as <NULL> in the message, and the name of 300 letters is repeated in full, so the text
// must not be cut. An empty name given with a type fails in the other form of init, which has its
// own signature and message.
TEST(MetamodelName, BadNamesThrow)
{
    const std::u16string long_name(300, u'a');
    const struct {
        std::function<void()> make;
        const char *where;
        std::string message;
    } cases[] = {
        {[] { Metamodel m(nullptr, nullptr); }, "Metamodel::init (const wchar_t*, Vyr_Metadata)",
         "Invalid full_name <NULL>"},
        {[&] { Metamodel m(long_name.c_str(), nullptr); }, "Metamodel::init (const wchar_t*, Vyr_Metadata)",
         "Invalid full_name " + std::string(300, 'a')},
        {[] { Metamodel m(u"", nullptr, 1, nullptr); },
         "Metamodel::init (const wchar_t*,  const wchar_t*, int, const wchar_t*, const wchar_t*, const wchar_t, "
         "Vyr_Metadata)",
         "name is NULL"},
    };
    for (const auto &c : cases) {
        try {
            c.make();
            ADD_FAILURE() << "no throw: " << c.message;
        } catch (const PDMException &e) {
            EXPECT_EQ(text(e.get_where()), c.where);
            EXPECT_EQ(text(e.get_message()), c.message);
        }
    }
}

/* ---- an object without model data ---- */

TEST(MetamodelAbstract, EveryCheckedOperationThrowsItsSignature)
{
    // The null record is what makes the object abstract. The calls below need model data and must
    // throw before they use their arguments, since some are handed null or the object itself.
    Metamodel m(u"Bolt", nullptr, prt(), nullptr);
    TestAttribute attribute({"LEN", 1.0});
    TestDependency dependency({"nut.prt", 8});
    const struct {
        const char *where;
        std::function<void()> call;
    } cases[] = {
        {"Metamodel::set_modified (bool)", [&] { m.set_modified(true); }},
        {"Metamodel::get_last_read()", [&] { m.get_last_read(); }},
        {"Metamodel::set_last_read (int)", [&] { m.set_last_read(3); }},
        {"Metamodel::get_vyre_revnum ()", [&] { m.get_vyre_revnum(); }},
        {"Metamodel::delete_attributes (AttributedObject*)", [&] { m.delete_attributes(nullptr); }},
        {"Metamodel::delete_dependencies (const char*)", [&] { m.delete_dependencies(nullptr); }},
        {"Metamodel::delete_instances (PDMObject*)", [&] { m.delete_instances(nullptr); }},
        {"Metamodel::get_revision ()", [&] { m.get_revision(); }},
        {"Metamodel::set_version (const char*)", [&] { m.set_version("v"); }},
        {"Metamodel::set_revision (const char*)", [&] { m.set_revision("r"); }},
        {"Metamodel::get_branch ()", [&] { m.get_branch(); }},
        {"Metamodel::set_branch (const char*)", [&] { m.set_branch("b"); }},
        {"Metamodel::get_release_level ()", [&] { m.get_release_level(); }},
        {"Metamodel::set_release_level (const char*)", [&] { m.set_release_level("l"); }},
        {"Metamodel::is_modified ()", [&] { m.is_modified(); }},
        {"Metamodel::upd_parameter (int, Attribute)", [&] { m.upd_parameter(&attribute, -1); }},
        {"Metamodel::import_pdm_info (PDMObject*)", [&] { m.import_pdm_info(&m); }},
        {"Metamodel::add_attribute (Attribute*)", [&] { m.add_attribute(&attribute); }},
        {"Metamodel::import_attributes (AttributedObject*)", [&] { m.import_attributes(&m, -1); }},
        /* Callers and logs match the text as it always was. */
        {"Metamodel::import_dependencies (PDMObject*", [&] { m.import_dependencies(&m); }},
        {"Metamodel::import_instances (PDMObject*)", [&] { m.import_instances(&m); }},
        {"Metamodel::add_dependency (Dependency*)", [&] { m.add_dependency(&dependency); }},
        {"Metamodel::import (PDMObject*)", [&] { m.import(&m); }},
        {"Metamodel::add_instance (PDMObject*)", [&] { m.add_instance(&m); }},
    };
    // The message is the same for each call and starts with the object's full name; only the
    // signature tells which call failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        try {
            c.call();
            ADD_FAILURE() << "no throw";
        } catch (const PDMException &e) {
            EXPECT_EQ(text(e.get_where()), c.where);
            EXPECT_EQ(text(e.get_message()), "bolt.prt: I'm abstract");
        }
    }
    /* What answers without data. */
    EXPECT_EQ(text(m.get_name()), "bolt.prt");
    // The version is null without data, while asking for the revision or the branch throws. The
    // iterations are empty instead of failing, so a caller can walk an abstract object without a
    // check.
    EXPECT_EQ(m.get_version(), nullptr);
    EXPECT_EQ(text(m.get_application()), "VYR_E");
    EXPECT_EQ(text(m.get_application_name()), "VYRE");
    EXPECT_EQ(text(m.get_sub_type()), "");
    EXPECT_EQ(text(m.get_lock_state()), "");
    EXPECT_EQ(text(m.get_generic_name()), "");
    EXPECT_EQ(m.as_metamodel(), &m);
    EXPECT_EQ(m.get_instances().next(), nullptr);
    EXPECT_EQ(m.get_dependencies().next(), nullptr);
    EXPECT_EQ(m.get_attributes().next(), nullptr);
    // These failures do not come from the missing data. The first two come from the object not
    // being an instance, and the last two operations always refuse.
    const struct {
        std::function<void()> call;
        const char *where;
        const char *message;
    } fixed[] = {
        {[&] { m.get_generic(); }, "Metamodel::get_generic()", "Sorry, but I'm not an instance (bolt.prt)"},
        {[&] { m.get_old_inst_name(); }, "Metamodel::get_old_inst_name()", "Sorry, but I'm not an instance (bolt.prt)"},
        {[&] { m.open_read(); }, "Metamodel::open_read()", "Not implemented yet"},
        {[&] { m.open_write(); }, "Metamodel::open_write()", "Not implemented yet"},
    };
    for (const auto &c : fixed) {
        try {
            c.call();
            ADD_FAILURE() << c.where;
        } catch (const PDMException &e) {
            EXPECT_EQ(text(e.get_where()), c.where);
            EXPECT_EQ(text(e.get_message()), c.message);
        }
    }
}

/* ---- PDM information ---- */

TEST(MetamodelPdmInfo, ReadsAndWritesTheRecordCopy)
{
    Record loaded;
    pmeta_set_rev_info_parts(loaded.m, nullptr, u"B", u"7", u"main", u"released", 0);
    set_p_obj_wsp_version(loaded.p(), 12, 0);
    loaded.p()->revnum_std = 4;
    Metamodel m(u"Bolt", nullptr, prt(), loaded.m);
    ASSERT_TRUE(m.has_model_data());
    // The object works on a copy of the record, so its header is a different one from the loaded
    // header.
    EXPECT_NE(m.get_header(), loaded.p());
    EXPECT_EQ(text(m.get_revision()), "B");
    EXPECT_EQ(text(m.get_version()), "7");
    EXPECT_EQ(text(m.get_branch()), "main");
    EXPECT_EQ(text(m.get_release_level()), "released");
    EXPECT_EQ(m.get_last_read(), 12);
    EXPECT_EQ(m.get_vyre_revnum(), 4);
    EXPECT_FALSE(m.is_modified());

    /* One text changes; the others stay. */
    m.set_revision("C");
    // Null leaves the stored text alone and does not clear it, so "released" is still there below.
    // Each setter writes one field and has to carry the others over.
    m.set_release_level(nullptr);
    m.set_modified(true);
    m.set_last_read(13);
    EXPECT_EQ(text(m.get_revision()), "C");
    EXPECT_EQ(text(m.get_version()), "7");
    EXPECT_EQ(text(m.get_release_level()), "released");
    EXPECT_TRUE(m.is_modified());
    EXPECT_EQ(m.get_last_read(), 13);
    m.set_modified(false);
    EXPECT_FALSE(m.is_modified());
    EXPECT_EQ(text(m.get_branch()), "main");

    /* Binding its own record again keeps it. */
    m.set_metadata(m.get_metadata());
    EXPECT_EQ(text(m.get_revision()), "C");

    /* The loaded model keeps its record until the caller copies it back. */
    const char16_t *revision = nullptr;
    // Outputs passed as null are not wanted. The loaded record still says B and 12 after the copy
    // went on to C and 13.
    pmeta_get_rev_info_strings(loaded.m, nullptr, &revision, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(wtext(revision), u"B");
    EXPECT_EQ(loaded.p()->last_read, 12);
}

TEST(MetamodelPdmInfo, RebindWithoutALoadedModelLeavesItAbstract)
{
    // The name is chosen so that no loaded model carries it. Rebinding then returns false and
    // drops the data the object had, but the name stays usable.
    Record loaded;
    Metamodel m(u"no_such_model_here", nullptr, prt(), loaded.m);
    ASSERT_TRUE(m.has_model_data());
    EXPECT_FALSE(m.rebind());
    EXPECT_FALSE(m.has_model_data());
    EXPECT_EQ(text(m.get_name()), "no_such_model_here.prt");
}

TEST(MetamodelImport, LockStateTableAndPdmInfo)
{
    // A state matches only as a whole and in its exact case, so "LOCK_read_only_model" counts as
    // no lock. A state that import does not map, such as LOCK_INACC_INST, also gives access 1 and
    // code 0.
    const struct {
        const char *lock;
        int access;
        int code;
    } cases[] = {
        {nullptr, 1, 0},
        {"", 1, 0},
        {"LOCK_READ_ONLY_MODEL", 3, 1},
        {"LOCK_BY_OTHERS", 3, 2},
        {"LOCK_NOT_AUTHORIZED_TO_MODIFY", 3, 3},
        {"LOCK_MODIFY_WITH_WARNING_MODEL", 2, 4},
        {"LOCK_UNFETCHED_INST", 3, 5},
        {"LOCK_read_only_model", 1, 0},
        {"LOCK_INACC_INST", 1, 0},
    };
    Record from;
    pmeta_set_rev_info_parts(from.m, nullptr, u"B", u"7", u"main", u"released", 2);
    set_p_obj_wsp_version(from.p(), 21, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.lock));
        Record into;
        // The values 9 and 9 occur in no expected row, so a lock that import failed to write would
        // show up even where the result is 1 and 0.
        pmeta_set_lock_info(into.m, 9, 9);
        Source source(u"Bolt", from.m);
        source.lock = c.lock;
        Metamodel target(u"Bolt", nullptr, prt(), into.m);
        ASSERT_TRUE(target.import(&source));
        int access = 0, code = 0;
        pmeta_get_lock_info(target.get_metadata(), &access, &code);
        EXPECT_EQ(access, c.access);
        EXPECT_EQ(code, c.code);
        const char16_t *t[4] = {};
        // Starts at -1 so that flags left unwritten cannot pass for the expected 1.
        int flags = -1;
        pmeta_get_rev_info_strings(target.get_metadata(), nullptr, &t[0], &t[1], &t[2], &t[3], &flags);
        EXPECT_EQ(wtext(t[0]), u"B");
        EXPECT_EQ(wtext(t[1]), u"7");
        EXPECT_EQ(wtext(t[2]), u"main");
        EXPECT_EQ(wtext(t[3]), u"released");
        /* A modified source stores flags 1, which reads as not modified. */
        EXPECT_EQ(flags, 1);
        EXPECT_FALSE(target.is_modified());
        EXPECT_EQ(target.get_header()->last_read, 21);
    }
}

/* ---- dependencies ---- */

TEST(MetamodelImport, DependenciesByType)
{
    Record from, into;
    // Kinds 0x20, 0x100 and 0x2000000 are skipped, and so is 0x2000008, although 0x8 alone is kept
    // for the washer. NUT's three occurrences become three records, so with WASHER and E five
    // remain. The negative code stays a single record in spite of its count of 2.
    const std::vector<DepSpec> deps = {
        {"nut.prt", 0x80000, 3, -1, nullptr, nullptr, {{"TORQUE", 4.5}}},
        {"a.prt", 0x20},
        {"b.prt", 0x100},
        {"c.prt", 0x2000000},
        {"d.prt", 0x2000008},
        {"washer.prt", 0x8, 1, -1, "spare", nullptr, {{"GAP", 0.5}}},
        {"e.prt", -3, 2},
    };
    Source source(u"Box", from.m);
    source.deps = &deps;
    Metamodel target(u"Box", nullptr, prt(), into.m);
    ASSERT_TRUE(target.import(&source));
    P_object *p = target.get_header();
    const std::vector<DepRead> read = deps_of(p);
    ASSERT_EQ(read.size(), 5u);
    // Each occurrence of NUT must get a component id of its own. The three comparisons below cover
    // every pair, so no two occurrences may share one.
    std::vector<int> nut_ids;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].name, u"NUT");
        EXPECT_EQ(read[i].model_type, prt());
        EXPECT_EQ(read[i].kind, 0x80000);
        ASSERT_EQ(read[i].members.size(), 1u);
        nut_ids.push_back(read[i].members[0]);
    }
    EXPECT_NE(nut_ids[0], nut_ids[1]);
    EXPECT_NE(nut_ids[1], nut_ids[2]);
    EXPECT_NE(nut_ids[0], nut_ids[2]);
    EXPECT_EQ(read[3].name, u"WASHER");
    EXPECT_EQ(read[3].kind, 0x8);
    EXPECT_EQ(read[3].reason, u"spare");
    EXPECT_EQ(read[4].name, u"E");
    EXPECT_EQ(read[4].kind, -3);

    /* The dependency's parameters: once per occurrence, under its id. */
    std::vector<int> torque_owners;
    for (const ParamRead &q : params_of(p)) {
        if (q.name == u"TORQUE") {
            torque_owners.push_back(q.owner);
            EXPECT_EQ(q.real, 4.5);
        } else {
            /* A dependency without a component id gives model parameters. */
            EXPECT_TRUE(q.name == u"GAP" || q.name == u"QVL_COMMON_NAME");
            EXPECT_EQ(q.owner, -1);
        }
    }
    // Equal lists show more than equal sets: the parameters were added in the order of the
    // occurrences, one for each id.
    EXPECT_EQ(torque_owners, nut_ids);
    /* Dependencies were merged. */
    EXPECT_FALSE(p_obj_state_test(p, 1));
}

/* Imports deps through a source over from into target with the rename
** switch at renames; the switch is restored. */
bool import_with_renames(Metamodel &target, Record &from, const std::vector<DepSpec> &deps, int renames)
{
    // The source's dependencies are the given list, whatever the record holds; its other answers
    // still come from the record.
    Source source(u"Box", from.m);
    source.deps = &deps;
    // The old setting is put back before the result is returned, so a failed import does not leave
    // the switch changed for later tests.
    const int previous = set_register_dependency_renames(renames);
    const bool ok = target.import(&source);
    set_register_dependency_renames(previous);
    return ok;
}

TEST(MetamodelImport, RenamedDependencyFollowsTheRenameSwitch)
{
    const std::vector<DepSpec> deps = {{"nut.prt", 8, 1, -1, nullptr, "oldnut.prt"}};
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        Record from, into;
        pmeta_dep_data *db = into.p()->dep_db;
        ASSERT_NE(db, nullptr);
        // A start value below zero makes the assertion fail if the store does not fill in the id.
        // The id is then used as an index into the model table.
        int id = -9;
        pmeta_add_model_rec(u"BOX.PRT", prt(), &db->model_db, u"OLDNUT", nullptr, prt(), &id);
        ASSERT_GE(id, 0);
        Metamodel target(u"Box", nullptr, prt(), into.m);
        ASSERT_TRUE(import_with_renames(target, from, deps, on));
        const std::vector<DepRead> read = deps_of(target.get_header());
        ASSERT_EQ(read.size(), 1u);
        // The stored name records the rename with either setting. The switch decides only whether
        // the model table's own entry changes from OLDNUT to NUT.
        EXPECT_EQ(read[0].name, u"OLDNUT!NUT");
        pmeta_dep_data *copied = target.get_header()->dep_db;
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(wtext(copied->model_db[id]->model_name), on ? u"NUT" : u"OLDNUT");
    }
    // The setting was 1 before and must be 1 again after both rounds.
    EXPECT_EQ(get_register_dependency_renames(), 1);
}

/* Each dependency's stored name is what the store composes from its child
** and former file names, whatever shape they have: plain names, case,
** dots, spaces, long names, former names equal to the child's or not. */
TEST(MetamodelImport, StoredNamesAreTheStoresComposition)
{
    const std::string long_name(40, 'q');
    const std::vector<std::pair<const char *, const char *>> names = {
        {"nut.prt", nullptr},
        {"NUT_2.PRT", "nut_2.prt"},
        {"a-b_c.asm", "old-b.asm"},
        {"with.dots.prt", nullptr},
        {"has space.prt", "has space.prt"},
        {"bolt2.prt", "bolt2.prt.3"},
        {"Mixed_Case.prt", "MIXED.prt"},
        {"d.prt", "d.prt"},
    };
    std::vector<std::string> children;
    for (const auto &n : names)
        children.push_back(n.first);
    // Must come before any pointer is taken from the list: growing the vector may move the
    // strings, and the dependencies below keep plain pointers into them. This ninth name has no
    // partner in the table, so it gets no former name.
    children.push_back(long_name + ".prt");
    std::vector<DepSpec> deps;
    for (size_t i = 0; i < children.size(); i++)
        deps.push_back({children[i].c_str(), 8, 1, -1, nullptr, i < names.size() ? names[i].second : nullptr, {}});
    for (int renames : {1, 0}) {
        SCOPED_TRACE(renames);
        Record from, into;
        Metamodel target(u"Box", nullptr, prt(), into.m);
        ASSERT_TRUE(import_with_renames(target, from, deps, renames));
        const std::vector<DepRead> read = deps_of(target.get_header());
        ASSERT_EQ(read.size(), deps.size());
        for (size_t i = 0; i < deps.size(); i++) {
            SCOPED_TRACE(deps[i].child);
            const std::u16string child = pdm_widen(deps[i].child);
            const std::u16string former = pdm_widen(deps[i].old_file);
            // The expected name comes from the store's own composition, so the test holds for any
            // shape without spelling out the result.
            const wchar16 *composed = make_dep_model_name(child.c_str(), former.c_str(), u"");
            ASSERT_NE(composed, nullptr);
            std::u16string expected = composed;
            // Only a to z are raised, on both sides, so the comparison ignores ASCII case and
            // leaves every other character as it is.
            for (char16_t &c : expected)
                if (c >= u'a' && c <= u'z')
                    c = char16_t(c - u'a' + u'A');
            std::u16string got = read[i].name;
            for (char16_t &c : got)
                if (c >= u'a' && c <= u'z')
                    c = char16_t(c - u'a' + u'A');
            EXPECT_EQ(got, expected);
        }
    }
}

/* The parser gives back "name.ext" as its name and extension for short
** names of letters, digits, '_' and '-' and a known extension: the import
** takes such names apart itself and hands the name field to the store's
** composition in place of the file name. */
TEST(MetamodelImport, PlainFileNamesParseToTheirParts)
{
    // Six names with four extensions give 24 file names. The longest name has 31 characters.
    for (const char16_t *name : {u"nut", u"NUT", u"Model_00001", u"a-b_c", u"x", u"abcdefghijklmnopqrstuvwxyz01234"})
        for (const char16_t *ext : {u"prt", u"PRT", u"asm", u"drw"}) {
            const std::u16string file = std::u16string(name) + u"." + ext;
            SCOPED_TRACE(std::string(file.begin(), file.end()));
            wchar16 base[MDL_NAME_BUF], parsed_ext[MDL_NAME_BUF];
            ASSERT_EQ(parse_filename_buffer(file.c_str(), nullptr, base, parsed_ext, nullptr), 0);
            EXPECT_EQ(std::u16string(base), std::u16string(name));
            EXPECT_EQ(obj_type_from_wext(parsed_ext), obj_type_from_wext(ext));
            const wchar16 *from_file = make_dep_model_name(file.c_str(), nullptr, nullptr);
            ASSERT_NE(from_file, nullptr);
            // The result is copied at once, so the second call to the same function cannot change
            // what is compared.
            const std::u16string composed = from_file;
            const wchar16 *from_field = make_dep_model_name(name, nullptr, nullptr);
            ASSERT_NE(from_field, nullptr);
            EXPECT_EQ(composed, std::u16string(from_field));
        }
}

/* ---- a metamodel source read back field by field ---- */

TEST(MetamodelImport, FromAMetamodelSourceFieldByField)
{
    Record from, into;
    pmeta_set_rev_info_parts(from.m, nullptr, u"C", u"2", u"dev", u"wip", 0);
    pmeta_set_common_name(u"Box", from.m);
    P_object *g = from.p();
    ASSERT_EQ(p_obj_import_dependency(g, u"NUT", prt(), u"r", -1, 8), -1);
    add_param(g, u"LEN", 2.0);
    add_param(g, u"SIZE", 3.0);
    // The instance has its own LEN of 5.0 against the generic's 2.0, and an EXTRA that the generic
    // lacks. SIZE exists on the generic alone.
    P_object *i1 = p_obj_add_instance_by_name(g, u"BOX_A", nullptr);
    ASSERT_NE(i1, nullptr);
    add_param(i1, u"LEN", 5.0);
    add_param(i1, u"EXTRA", 9.0);
    /* Something the import must clear: an instance the source no longer has. */
    ASSERT_NE(p_obj_add_instance_by_name(into.p(), u"GONE", nullptr), nullptr);

    Metamodel source(u"Box", nullptr, prt(), from.m);
    Metamodel target(u"Box", nullptr, prt(), into.m);
    ASSERT_TRUE(target.import(&source));
    P_object *p = target.get_header();

    const std::vector<DepRead> deps = deps_of(p);
    ASSERT_EQ(deps.size(), 1u);
    EXPECT_EQ(deps[0].name, u"NUT");
    EXPECT_EQ(deps[0].kind, 8);
    EXPECT_EQ(deps[0].reason, u"r");

    std::vector<std::u16string> names;
    for (const ParamRead &q : params_of(p))
        names.push_back(q.name);
    // The common name is added after the parameters of the source, so it closes the list here and
    // for the instance below.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"LEN", u"SIZE", u"QVL_COMMON_NAME"}));

    // One entry shows both that BOX_A arrived and that GONE, present in the target before, was
    // cleared.
    EXPECT_EQ(instances_of(p), std::vector<std::u16string>{u"BOX_A"});
    P_object *inst = find_name_in_p_obj(p, u"BOX_A");
    ASSERT_NE(inst, nullptr);
    const std::vector<ParamRead> inst_params = params_of(inst);
    /* Only what the generic has: not EXTRA. */
    ASSERT_EQ(inst_params.size(), 2u);
    // The instance keeps its own value and does not take over the generic's. SIZE is missing
    // because the source instance had no value for it.
    EXPECT_EQ(inst_params[0].name, u"LEN");
    EXPECT_EQ(inst_params[0].real, 5.0);
    EXPECT_EQ(inst_params[1].name, u"QVL_COMMON_NAME");

    EXPECT_EQ(text(target.get_revision()), "C");
    EXPECT_EQ(text(target.get_branch()), "dev");
}

TEST(MetamodelImport, ParameterValuesOfEveryKind)
{
    // One parameter for each value type, 50 to 53. The text is long and outside ASCII, so a short
    // buffer or a narrowing on the way would change it.
    Record from, into;
    const double real = -2.25;
    const int32_t integer = 77;
    const int16_t flag = 1;
    const std::u16string long_text(80, u'\u00e4');
    ASSERT_EQ(p_obj_add_parameter_low(from.p(), u"R", -1, 50, &real, 1), 1);
    ASSERT_EQ(p_obj_add_parameter_low(from.p(), u"T", -1, 51, long_text.c_str(), 3), 1);
    ASSERT_EQ(p_obj_add_parameter_low(from.p(), u"I", -1, 52, &integer, 1), 1);
    ASSERT_EQ(p_obj_add_parameter_low(from.p(), u"B", -1, 53, &flag, 1), 1);
    Metamodel source(u"Box", nullptr, prt(), from.m);
    Metamodel target(u"Box", nullptr, prt(), into.m);
    ASSERT_TRUE(target.import(&source));
    P_object *p = target.get_header();
    ASSERT_EQ(p_obj_get_param_count(p), 5); /* and the common name */
    // Stops after four because the fifth entry is the common name. The order of the entries does
    // not matter, since the type chooses what is compared.
    for (int i = 0; i < 4; i++) {
        wchar16 *name = nullptr;
        int type = 0, id = 0, kind = 0;
        void *data = nullptr;
        ASSERT_EQ(p_obj_extract_param(p, i, &name, &type, &data, &id, &kind), 1);
        // The same pointer is read as a double, text, integer or flag depending on the type, so a
        // field may be used only under its own type. The flag goes in as a 16-bit value.
        const auto *v = static_cast<const pobj_value_data *>(data);
        switch (type) {
        case 50: EXPECT_EQ(v->d_val, real); break;
        case 51:
            EXPECT_EQ(std::u16string(v->s_val), long_text);
            EXPECT_EQ(kind, 3);
            break;
        case 52: EXPECT_EQ(v->i_val, integer); break;
        case 53: EXPECT_EQ(v->l_val, 1); break;
        default: ADD_FAILURE() << type;
        }
    }
}

TEST(MetamodelImport, RenamedInstanceTakesItsNewName)
{
    Record from, into;
    add_param(from.p(), u"LEN", 2.0);
    // The source entry carries both names: NEWI now, OLDI before. The target knows the instance
    // only as OLDI.
    P_object *renamed = p_obj_add_instance_by_name(from.p(), u"NEWI", u"OLDI");
    ASSERT_NE(renamed, nullptr);
    add_param(renamed, u"LEN", 7.0);
    ASSERT_NE(p_obj_add_instance_by_name(into.p(), u"OLDI", nullptr), nullptr);
    Metamodel source(u"Box", nullptr, prt(), from.m);
    Metamodel target(u"Box", nullptr, prt(), into.m);
    ASSERT_TRUE(target.import(&source));
    // One entry must remain: the old one may neither survive beside NEWI nor keep its name. The
    // value 7.0 shows that the parameters arrived under the new name.
    EXPECT_EQ(instances_of(target.get_header()), std::vector<std::u16string>{u"NEWI"});
    P_object *inst = pmeta_find_inst_p_obj(target.get_header(), u"NEWI");
    ASSERT_NE(inst, nullptr);
    const std::vector<ParamRead> read = params_of(inst);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0].name, u"LEN");
    EXPECT_EQ(read[0].real, 7.0);
}

/* ---- a failure part-way ---- */

class NotAnInstance : public Metamodel {
public:
    // Has no generic name, so asking it for its former instance name throws. That makes it a
    // failing item in a list of instances.
    NotAnInstance() : Metamodel(u"Odd", nullptr, prt(), nullptr) {}
};

TEST(MetamodelImport, SecondInstanceFailingKeepsWhatCameBefore)
{
    coretest::TraceCapture::path();
    Record from, into;
    P_object *g = from.p();
    ASSERT_EQ(p_obj_import_dependency(g, u"NUT", prt(), nullptr, -1, 8), -1);
    add_param(g, u"LEN", 2.0);
    ASSERT_NE(p_obj_add_instance_by_name(g, u"FIRST", nullptr), nullptr);
    // The second maker yields the failing object, so the third is not reached. The first and third
    // are proper instances of box over the source record.
    const std::vector<std::function<PDMObject *()>> instances = {
        [&] { return new Metamodel(u"first", nullptr, prt(), nullptr, u"box", from.m); },
        [] { return new NotAnInstance; },
        [&] { return new Metamodel(u"third", nullptr, prt(), nullptr, u"box", from.m); },
    };
    Source source(u"Box", from.m);
    source.instances = &instances;
    Metamodel target(u"Box", nullptr, prt(), into.m);
    coretest::TraceCapture capture;
    // Import catches the exception, writes it out as a warning and returns false; nothing is
    // thrown to the caller. The trace must hold exactly this one line.
    EXPECT_FALSE(target.import(&source));
    EXPECT_EQ(capture.take(), "MDIMPEX WARNING: Metamodel::get_old_inst_name() : Sorry, but I'm not an instance "
                              "(odd.prt)\n");
    P_object *p = target.get_header();
    // Dependencies and parameters are merged before the instances, and no step is taken back. So
    // NUT, LEN with the common name, and FIRST all stay.
    EXPECT_EQ(deps_of(p).size(), 1u);
    ASSERT_EQ(params_of(p).size(), 2u);
    EXPECT_EQ(params_of(p)[0].name, u"LEN");
    EXPECT_EQ(instances_of(p), std::vector<std::u16string>{u"FIRST"});
}

// A proper instance in every way but its name, which reads as null. This reaches the failure for a
// missing name and not the one for a missing generic.
class Unnamed : public Metamodel {
public:
    explicit Unnamed(pmeta_model *r) : Metamodel(u"x", nullptr, prt(), nullptr, u"box", r) {}
    const char *get_name() override { return nullptr; }
};

TEST(MetamodelImport, AnInstanceWithoutANameAddsNoEntry)
{
    coretest::TraceCapture::path();
    Record from, into;
    const std::vector<std::function<PDMObject *()>> instances = {[&] { return new Unnamed(from.m); }};
    Source source(u"Box", from.m);
    source.instances = &instances;
    Metamodel target(u"Box", nullptr, prt(), into.m);
    coretest::TraceCapture capture;
    EXPECT_FALSE(target.import(&source));
    // Only the end of the warning is matched, so the test does not depend on which function
    // reports it. No half-made entry may be left behind.
    EXPECT_NE(capture.take().find(" : name is NULL\n"), std::string::npos);
    EXPECT_EQ(p_obj_get_inst_count(target.get_header()), 0);
}

TEST(MetamodelImport, InaccessibleInstancesFollowTheSwitch)
{
    Record from;
    // The entry exists in the source record; what makes the instance inaccessible is only the lock
    // state answered by the class below.
    ASSERT_NE(p_obj_add_instance_by_name(from.p(), u"HIDDEN_AWAY", nullptr), nullptr);
    class Inaccessible : public Metamodel {
    public:
        explicit Inaccessible(pmeta_model *r) : Metamodel(u"hidden_away", nullptr, prt(), nullptr, u"box", r) {}
        const char *get_lock_state() override { return "LOCK_INACC_INST"; }
    };
    const std::vector<std::function<PDMObject *()>> instances = {[&] { return new Inaccessible(from.m); }};
    Source source(u"Box", from.m);
    source.instances = &instances;
    for (bool on : {true, false}) {
        Record into;
        // The switch is set around a single import and put back before the checks. Skipping an
        // inaccessible instance is no failure, so import returns true with either setting.
        const bool previous = set_import_inaccessible_instances(on);
        Metamodel target(u"Box", nullptr, prt(), into.m);
        const bool ok = target.import(&source);
        set_import_inaccessible_instances(previous);
        EXPECT_TRUE(ok);
        EXPECT_EQ(instances_of(target.get_header()).size(), on ? 1u : 0u) << on;
    }
    // Both rounds have restored the switch, so it must be on again.
    EXPECT_TRUE(get_import_inaccessible_instances());
}

TEST(MetamodelImport, ParametersNeedingPermission)
{
    // GUARDED is both restricted and in need of permission. The first flag shows up later as kind
    // 3 against OPEN's kind 1, the second decides whether it is imported at all.
    const std::vector<AttrSpec> attrs = {{"OPEN", 1.0}, {"GUARDED", 2.0, true, true}};
    for (bool allowed : {true, false}) {
        Record from, into;
        // With bit 2 cleared in the target, the guarded parameter is left out and the open one
        // still comes across. The bit must be cleared before the target is bound, because the
        // target takes a copy of the record.
        if (!allowed)
            p_obj_state_clear(into.p(), 2);
        Source source(u"Box", from.m);
        source.attrs = &attrs;
        Metamodel target(u"Box", nullptr, prt(), into.m);
        ASSERT_TRUE(target.import(&source));
        const std::vector<ParamRead> read = params_of(target.get_header());
        // The hand-made list replaces all attributes of the source, so no common name adds to the
        // count here.
        ASSERT_EQ(read.size(), allowed ? 2u : 1u);
        EXPECT_EQ(read[0].kind, 1);
        if (allowed) {
            EXPECT_EQ(read[1].name, u"GUARDED");
            EXPECT_EQ(read[1].kind, 3);
        }
    }
}

/* ---- the walk's own shortcuts against the general path ---- */

/* A dependency seen through another object: the import asks its child for
** the names instead of reading the walk's own fields. */
class Forwarded : public virtual Dependency {
public:
    // Passes each question on to the wrapped dependency except get_child_name, for which the base
    // class's answer stands. Being another class, it also keeps the import from using the fields
    // of the walk's own items.
    explicit Forwarded(Dependency *inner) : d(inner) {}
    const char *get_name() override { return d->get_name(); }
    AttributeIteration get_attributes() override { return d->get_attributes(); }
    PDMObject *get_parent() override { return d->get_parent(); }
    PDMObject *get_child() override { return d->get_child(); }
    const char *get_application() override { return d->get_application(); }
    const char *get_file_name() override { return d->get_file_name(); }
    int get_type() override { return d->get_type(); }
    int get_count() override { return d->get_count(); }
    int get_id() override { return d->get_id(); }
    const char *get_reason() override { return d->get_reason(); }
    bool has_type_8000() override { return d->has_type_8000(); }
    bool has_type_20a0000() override { return d->has_type_20a0000(); }
    bool has_type_20() override { return d->has_type_20(); }
    bool has_type_200000() override { return d->has_type_200000(); }

private:
    Dependency *d; /* the inner iteration's item, deleted when it steps on */
};

/* A metamodel of a derived class, whose dependencies and instances (again
** of this class) reach the import only through the general interfaces. */
class Roundabout : public Metamodel {
public:
    // Empty texts are turned into null pointers, because the constructor takes null to mean that
    // there is no former name or no generic. The original record is remembered too, so that
    // instances can be made over it later.
    Roundabout(const std::u16string &name, const std::u16string &generic, const std::u16string &old_name,
               pmeta_model *record)
        : Metamodel(name.c_str(), nullptr, prt(), old_name.empty() ? nullptr : old_name.c_str(),
                    generic.empty() ? nullptr : generic.c_str(), record),
          source(record)
    {
    }
    DependencyIteration get_dependencies() override
    {
        struct Wrap : PDMIterator<Dependency> {
            explicit Wrap(DependencyIteration i) : inner(std::move(i)) {}
            Dependency *next() override
            {
                // Stepping the inner iteration deletes its previous item, so a Forwarded made
                // earlier must not be used after this call.
                Dependency *d = inner.next();
                return d ? new Forwarded(d) : nullptr;
            }
            DependencyIteration inner;
        };
        // The base class is named explicitly; a plain call would come back to this override
        // without end.
        return DependencyIteration(new Wrap(Metamodel::get_dependencies()));
    }
    InstanceIteration get_instances() override
    {
        struct Wrap : PDMIterator<PDMObject> {
            Wrap(InstanceIteration i, pmeta_model *r) : inner(std::move(i)), record(r) {}
            PDMObject *next() override
            {
                PDMObject *i = inner.next();
                Metamodel *m = i ? i->as_metamodel() : nullptr;
                // The new object copies the three names, so it does not depend on the inner item,
                // which goes away at the next step. Its class is Roundabout again, so the import
                // meets no plain Metamodel on this path. An item that is no metamodel would end
                // the walk.
                return m ? new Roundabout(m->get_wname(), m->get_wgeneric_name(), m->get_wold_name(), record) : nullptr;
            }
            InstanceIteration inner;
            pmeta_model *record;
        };
        return InstanceIteration(new Wrap(Metamodel::get_instances(), source));
    }

private:
    pmeta_model *source;
};

/* Stored names of every shape (plain, mixed case, instance forms, renames,
** dots, spaces, long, non-ASCII) and object types: importing them from a
** metamodel gives the records, parameters, instances and renames that the
** general path gives. */
TEST(MetamodelImport, WalkShortcutsAgreeWithTheGeneralPath)
{
    const int asm_type = obj_type_from_ext("ASM"), drw = obj_type_from_ext("DRW");
    const std::u16string long32(32, u'L'), long60(60, u'Q');
    const struct {
        std::u16string name;
        int type;
        int kind;
        const char16_t *reason;
    } stored[] = {
        {u"NUT", prt(), 8, nullptr},
        {u"Mixed_Case", prt(), 8, u"why"},
        {u"a-b_c", asm_type, 2, nullptr},
        {u"drawing1", drw, 0x80000, nullptr},
        {u"BOLT<BOLTS>", prt(), 8, nullptr},
        {u"OLDNUT!NUT2", prt(), 8, nullptr},
        {u"OLDI<G>!NEWI<G>", prt(), 8, nullptr},
        {u"with.dots", prt(), 8, nullptr},
        {u"has space", prt(), 8, nullptr},
        {long32, prt(), 8, nullptr},
        {long60, asm_type, 8, nullptr},
        {u"B\u00c4R", prt(), 8, nullptr},
        {u"skipped", prt(), 0x100, nullptr},
    };
    Record from;
    P_object *g = from.p();
    // The names are stored directly in the record, so forms such as "OLDI<G>!NEWI<G>" reach the
    // import as the store keeps them.
    for (const auto &s : stored)
        p_obj_import_dependency(g, s.name.c_str(), s.type, s.reason, -1, s.kind);
    add_param(g, u"LEN", 2.0);
    P_object *inst = p_obj_add_instance_by_name(g, u"BOX_A", nullptr);
    ASSERT_NE(inst, nullptr);
    add_param(inst, u"LEN", 5.0);
    ASSERT_NE(p_obj_add_instance_by_name(g, u"BOX_B", nullptr), nullptr);

    // Everything an import may change, gathered in plain values, so that the two paths can be
    // compared after their targets are gone.
    struct Result {
        std::vector<DepRead> deps;
        std::vector<ParamRead> params;
        std::vector<std::u16string> instances;
        std::vector<std::u16string> models;
    };
    const auto import_from = [&](Metamodel &source) {
        // Each path gets a fresh target with the same two old names in its model table. Both
        // renames among the stored names then have an entry to act on, and the table afterwards
        // shows what each path did.
        Record into;
        pmeta_dep_data *db = into.p()->dep_db;
        int id = -9;
        for (const char16_t *old : {u"OLDNUT", u"OLDI<G>"})
            pmeta_add_model_rec(u"BOX.PRT", prt(), &db->model_db, old, nullptr, prt(), &id);
        Metamodel target(u"Box", nullptr, prt(), into.m);
        EXPECT_TRUE(target.import(&source));
        Result r;
        P_object *p = target.get_header();
        r.deps = deps_of(p);
        r.params = params_of(p);
        r.instances = instances_of(p);
        // The instances' parameters are appended after the model's, always in the order BOX_A,
        // BOX_B, so one list covers all three headers.
        for (const char16_t *name : {u"BOX_A", u"BOX_B"}) {
            P_object *entry = find_name_in_p_obj(p, name);
            EXPECT_NE(entry, nullptr);
            if (entry)
                for (ParamRead &q : params_of(entry))
                    r.params.push_back(q);
        }
        pmeta_dep_data *copied = p->dep_db;
        // Free slots are listed too, so the paths must agree on the positions in the table and not
        // only on the names.
        for (int i = 0; copied && i < xar_count(&copied->model_db); i++)
            r.models.push_back(copied->model_db[i] ? wtext(copied->model_db[i]->model_name) : u"<free>");
        return r;
    };
    Metamodel direct(u"Box", nullptr, prt(), from.m);
    Roundabout general(u"Box", u"", u"", from.m);
    // The plain Metamodel lets the import use its shortcuts, while the Roundabout over the same
    // record forces the general interfaces.
    const Result fast = import_from(direct), slow = import_from(general);
    ASSERT_EQ(fast.deps.size(), slow.deps.size());
    // Of the 13 stored names only "skipped", of kind 0x100, is left out. Checking the number
    // guards against both paths losing the same records and still agreeing.
    EXPECT_EQ(fast.deps.size(), std::size(stored) - 1);
    for (size_t i = 0; i < fast.deps.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fast.deps[i].name, slow.deps[i].name);
        EXPECT_EQ(fast.deps[i].model_type, slow.deps[i].model_type);
        EXPECT_EQ(fast.deps[i].kind, slow.deps[i].kind);
        EXPECT_EQ(fast.deps[i].count, slow.deps[i].count);
        EXPECT_EQ(fast.deps[i].members, slow.deps[i].members);
        EXPECT_EQ(fast.deps[i].reason, slow.deps[i].reason);
    }
    // The lengths are asserted first because the loop indexes both lists by the size of one.
    ASSERT_EQ(fast.params.size(), slow.params.size());
    for (size_t i = 0; i < fast.params.size(); i++) {
        EXPECT_EQ(fast.params[i].name, slow.params[i].name);
        EXPECT_EQ(fast.params[i].real, slow.params[i].real);
        EXPECT_EQ(fast.params[i].owner, slow.params[i].owner);
    }
    EXPECT_EQ(fast.instances, slow.instances);
    // Compared with fixed names as well, since two empty lists would also be equal.
    EXPECT_EQ(fast.instances, (std::vector<std::u16string>{u"BOX_A", u"BOX_B"}));
    EXPECT_EQ(fast.models, slow.models);
}

} // namespace
