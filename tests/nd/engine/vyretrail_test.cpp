/*
** The trail summary and the type lists: the model name of a path, the
** choice of records and values over trails built in memory, the dependency
** and instance lists over J01 model ND built in memory, then the three
** exports on model files the store's writer made (in forked children, as
** the extraction registers the engine once per process).
*/
#include "nd/engine/vyretrail.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobjdep.h"
#include "nd/engine/nddebuglog.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "platform/platoleaut.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#define ALLOCFAIL_ARMING_ONLY
#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

template <class T> using H = xrchandle<T>;

// Each UTF-16 unit is cut to one char, which keeps ASCII text only. The result labels failed
// cases, so a wrong character here would spoil a message and not a check.
std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }
std::string bstr(BSTR s) { return vyretest_bstr(s); }
std::vector<std::string> strings(SAFEARRAY *array) { return vyretest_strings(array); }

/* The five BSTR fields in one line, and frees them. */
std::string fields(NdTrailInfo &info)
{
    std::string out;
    for (BSTR *f : {&info.RevString, &info.MasterGlobalId, &info.IterationGlobalId, &info.OwnerServerId,
                    &info.ExportingServerId}) {
        out += (out.empty() ? "" : " ") + bstr(*f);
        // The pointer is nulled after the free because the same info may go into a further call,
        // as WithoutListsOrCollection does with its last extractTrailInfo. A pointer left behind
        // would hand that call a freed string.
        SysFreeString(*f);
        *f = nullptr;
    }
    return out;
}

/* A trail summary whose BSTR fields start as marks of the caller's own:
** a field the call leaves alone shows as "untouched". */
struct MarkedInfo {
    NdTrailInfo info;
    // Second copies of the pointers first put into the fields. take() compares addresses with them
    // to tell a field the call left alone, and frees the marks through this array. That relies on
    // the call replacing a field's pointer without freeing the old string.
    BSTR marks[5];

    // The one time value fills both CadTime and PdmTime. Callers pick a negative number that no
    // expected result contains, so a time the call did not write is visible in the transcript.
    explicit MarkedInfo(int32_t time) : info{time, time, nullptr, nullptr, nullptr, nullptr, nullptr}
    {
        for (int i = 0; i < 5; i++)
            *field(i) = marks[i] = SysAllocString(u"untouched");
    }
    // Safe to run after an explicit take(): that call left fields and marks null, and
    // SysFreeString ignores null. Without this call a test that returned early would leak the five
    // marks.
    ~MarkedInfo() { take(); }
    // A copy would hold the same BSTR pointers, and the two destructors would free them twice.
    MarkedInfo(const MarkedInfo &) = delete;
    MarkedInfo &operator=(const MarkedInfo &) = delete;
    // The index order here is the order in which take() prints the fields, so the expected strings
    // depend on it: revision, master, iteration, owner server, exporting server. The array is
    // local, but the returned pointer leads into info and stays valid as long as this object.
    BSTR *field(int i)
    {
        BSTR *all[] = {&info.RevString, &info.MasterGlobalId, &info.IterationGlobalId, &info.OwnerServerId,
                       &info.ExportingServerId};
        return all[i];
    }
    /* The five fields in one line; frees them and the marks. */
    std::string take()
    {
        std::string out;
        for (int i = 0; i < 5; i++) {
            BSTR *f = field(i);
            // The null test comes first because a field and its mark are both null after an
            // earlier take() and would compare equal. A field that the call itself set to null
            // therefore prints as <null>, not as untouched.
            out += (i ? " " : "") + (*f && *f == marks[i] ? std::string("untouched") : bstr(*f));
            // A replaced field holds a string of its own, which is freed here, and the mark is
            // freed in either case. When the field still is the mark, freeing both would release
            // one string twice.
            if (*f != marks[i])
                SysFreeString(*f);
            SysFreeString(marks[i]);
            *f = marks[i] = nullptr;
        }
        return out;
    }
};

/* ---- the model name of a path ---- */

TEST(VyreTrailName, DirectoryEndsAtEitherSeparatorAndTheVersionGoes)
{
    // The directory ends at the last separator of either kind, even when a path mixes them. What
    // stays is the text up to the second dot, not the name less its last part: a.b.c.d gives a.b,
    // while box.asm and noext have nothing to cut.
    const struct {
        const char16_t *path;
        const char *name; // null: the null string
    } cases[] = {
        {u"C:\\data\\box.prt.12", "box.prt"},
        {u"/home/u/bracket.prt.12", "bracket.prt"},
        {u"/home/u\\x/bracket.prt.3", "bracket.prt"},
        {u"a\\b/c.asm.1", "c.asm"},
        {u"bracket.prt.7", "bracket.prt"},
        {u"box.asm", "box.asm"},
        {u"noext", "noext"},
        {u"a.b.c.d", "a.b"},
        {u"/home/u/.prt.2", ".prt"},
        {u"/home/u/", nullptr},
        {u"C:\\data\\", nullptr},
        {u"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        const xstring name = vyre_trail_model_name(c.path);
        // A std::u16string cannot be built from a null pointer, so the null path gets a label of
        // its own before narrow() is called.
        const std::string shown = c.path ? narrow(c.path) : "<null path>";
        // A path with no file name must give the null string. An empty string would not do, which
        // is why IsNull is asked instead of comparing with an empty text.
        if (!c.name)
            EXPECT_TRUE(name.IsNull()) << shown;
        else
            EXPECT_EQ(std::string(xstrview(name)), c.name) << shown;
    }
}

/* ---- the trail summary over trails built in memory ---- */

constexpr int kCad = 1, kPdm = 4;

// Describes one trail record for make_trail. With kvb false the record is a plain one, and
// extra_values and ids are then ignored, since make_trail moves on before it looks at them.
struct Record {
    int app;
    int time;
    const char *rev;
    bool kvb = false;
    int extra_values = 0; // V000.. with the text x000..
    bool ids = false;     // the four identifiers, OwnerServerId an integer
};

H<ND_SimpleValue_L03_i> text_value(const std::string &text)
{
    H<ND_SimpleValue_L03_i> v(ND_SimpleValue_L03_i::factory(0));
    v->setString(text.c_str());
    return v;
}

/* The trail's records in order; the PDM client's carry values. */
H<ND_PDMTrail_L03_i> make_trail(const std::vector<Record> &records)
{
    H<ND_PDMTrail_L03_i> trail(new ND_PDMTrail_L03_i());
    for (const Record &r : records) {
        // A plain record has nowhere to put values, so it is finished here. With kPdm as its
        // application it gives the case of a PDM record that must not count as the client's.
        if (!r.kvb) {
            trail->addRecord(new ND_PDMTRecord_L03_i(r.app, 7, r.time, r.rev));
            continue;
        }
        H<ND_Application_J03_i> app(new ND_Application_J03_i());
        app->setName(r.app);
        H<ND_SimpleValueDict_L03> values(ND_SimpleValueDict_L03::create());
        // The three-digit keys are exactly four characters long, V000 and up, and mismatched()
        // recognises them by that length. More than 1000 extra values would widen the keys and
        // make it report them.
        char key[16], text[16];
        for (int n = 0; n < r.extra_values; n++) {
            snprintf(key, sizeof key, "V%03d", n);
            snprintf(text, sizeof text, "x%03d", n);
            values->set(key, text_value(text).get());
        }
        if (r.ids) {
            values->set("MasterGlobalId", text_value("M-1").get());
            values->set("IterationGlobalId", text_value("I-2").get());
            values->set("ExportingServerId", text_value("E-4").get());
            // Not text: its text member is null, so the field stays unwritten.
            H<ND_SimpleValue_L03_i> number(ND_SimpleValue_L03_i::factory(0));
            number->setInteger(3);
            values->set("OwnerServerId", number.get());
            // Exact keys only: this one is an ordinary value.
            values->set("masterglobalid", text_value("low").get());
        }
        H<ND_PDMTRecord_Kvb_L03_i> kvb(ND_PDMTRecord_Kvb_L03_i::factory(0));
        kvb->setApplicationId(app.get());
        kvb->setApplicationInstanceId(9);
        kvb->setTime(r.time);
        kvb->setRevString(r.rev);
        kvb->setValues(values.get());
        kvb->setVersion(1);
        trail->addRecord(kvb.get());
    }
    return trail;
}

/* Entries whose value does not belong to their name, or repeated names. */
std::string mismatched(const std::vector<std::string> &names, const std::vector<std::string> &values, int count)
{
    // Collects complaints and returns an empty string when all is well. Entries may come in any
    // order, because the order in which the dictionary hands out its values is not part of what is
    // checked here.
    std::string out;
    std::set<std::string> seen;
    for (int i = 0; i < count; i++) {
        const std::string &n = names[size_t(i)], &v = values[size_t(i)];
        // A value must carry the digits of its own key: V012 goes with x012. This catches names
        // and values that are written at different indexes, which a check of the count alone would
        // miss.
        const bool pairs = (n == "Description" && v == "A bracket") || (n == "masterglobalid" && v == "low") ||
                           (n.size() == 4 && n[0] == 'V' && v == "x" + n.substr(1));
        if (!pairs || !seen.insert(n).second)
            out += " " + n + "=" + v;
    }
    // Slots from count onwards must be null in both arrays, so the count covers everything that
    // was written. With count 3, the entries from index 3 to the end of the array are looked at.
    for (size_t i = size_t(count); i < names.size(); i++)
        if (names[i] != "<null>" || values[i] != "<null>")
            out += " past the count: " + names[i];
    return out;
}

TEST(VyreTrailInfo, LatestRecordsOfEachKindAndTheirValues)
{
    // Expected lines read: found, CadTime, PdmTime, the five BSTR fields, count. In the case of
    // the PDM client's revision, the CAD times 20 and 15 give 20, the PDM record gives time 10 and
    // revision pdm, and the count is 3 for V000, V001 and masterglobalid. The exact identifier
    // keys go to the summary and not to the lists, and OwnerServerId, which is no text, shows up
    // in neither.
    const struct {
        const char *what;
        std::vector<Record> records;
        const char *lookup;
        int start_count; // 1: a description took entry 0
        const char *expected;
    } cases[] = {
        {"equal CAD times keep the first",
         {{kCad, 5, "A"}, {kCad, 9, "B"}, {kCad, 9, "C"}, {kCad, 2, "D"}},
         "bracket.prt",
         0,
         "1 9 0 B untouched untouched untouched untouched 0"},
        {"the PDM client's revision wins over a later CAD record",
         {{kCad, 20, "cad"}, {kPdm, 10, "pdm", true, 2, true}, {kCad, 15, "old"}},
         "bracket.prt",
         0,
         "1 20 10 pdm M-1 I-2 untouched E-4 3"},
        {"equal PDM times keep the first",
         {{kPdm, 10, "first", true}, {kPdm, 10, "second", true}, {kPdm, 4, "older", true}},
         "BRACKET.PRT",
         0,
         "1 0 10 first untouched untouched untouched untouched 0"},
        {"a PDM record without values is not the client's",
         {{kPdm, 30, "plain"}, {kCad, 3, "c"}, {2, 40, "other"}},
         "bracket.prt",
         0,
         "1 3 0 c untouched untouched untouched untouched 0"},
        {"120 values give 100 entries",
         {{kPdm, 1, "r", true, 120}},
         "bracket.prt",
         0,
         "1 0 1 r untouched untouched untouched untouched 100"},
        {"99 after a description",
         {{kPdm, 1, "r", true, 120, true}},
         "bracket.prt",
         1,
         "1 0 1 r M-1 I-2 untouched E-4 100"},
        {"no records", {}, "bracket.prt", 0, "0 0 0 untouched untouched untouched untouched untouched 0"},
        {"another model's trail",
         {{kCad, 5, "A"}},
         "other.prt",
         0,
         "0 0 0 untouched untouched untouched untouched untouched 0"},
    };
    for (const auto &c : cases) {
        // A new collection for each case, so that no trail of an earlier case can be found. The
        // trail is filed under Bracket.prt while the cases ask for bracket.prt and BRACKET.PRT,
        // which checks that the lookup ignores case.
        KvbNdMergePropagator trail(ND_PDMTrail_L03::rtti());
        H<ND_PDMTrail_L03_i> t = make_trail(c.records);
        trail.call(xobjectof(t.get()), "Bracket.prt");
        BstrArray names(VYRE_TRAIL_ENTRIES), values(VYRE_TRAIL_ENTRIES);
        // The count is read as well as written: it tells the call the first free entry. Starting
        // at 1 with the description in entry 0, 120 values and the lower-case key still end at
        // 100, so 99 of them are taken and the description survives.
        int count = c.start_count;
        if (count)
            names.put(0, xstring("Description")), values.put(0, xstring("A bracket"));
        // Times of -1 show that the call resets both to 0 even when it finds no trail, while the
        // BSTR fields keep their marks in that case.
        MarkedInfo marked(-1);
        const bool found = extractTrailInfo(&trail, &marked.info, c.lookup, &names, &values, &count);
        std::ostringstream line;
        line << found << " " << marked.info.CadTime << " " << marked.info.PdmTime << " " << marked.take() << " "
             << count;
        EXPECT_EQ(line.str(), c.expected) << c.what;
        EXPECT_EQ(mismatched(strings(names.get()), strings(values.get()), count), "") << c.what;
    }
}

TEST(VyreTrailInfo, WithoutListsOrCollection)
{
    KvbNdMergePropagator empty(ND_PDMTrail_L03::rtti());
    // The times start at 5 and 6 so that the zeros expected below can only come from the call.
    NdTrailInfo info{5, 6, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_FALSE(extractTrailInfo(&empty, &info, "bracket.prt", nullptr, nullptr, nullptr));
    EXPECT_EQ(info.CadTime, 0);
    EXPECT_EQ(info.PdmTime, 0);

    // Values without a list to take them: only the summary is filled.
    KvbNdMergePropagator trail(ND_PDMTrail_L03::rtti());
    H<ND_PDMTrail_L03_i> t = make_trail({{kPdm, 8, "r", true, 3, true}});
    trail.call(xobjectof(t.get()), "bracket.prt");
    EXPECT_TRUE(extractTrailInfo(&trail, &info, "bracket.prt", nullptr, nullptr, nullptr));
    EXPECT_EQ(info.PdmTime, 8);
    // The fourth field reads <null> and not untouched because this info started with null pointers
    // instead of marks. OwnerServerId was stored as an integer, so the call had no text to write.
    EXPECT_EQ(fields(info), "r M-1 I-2 <null> E-4");
    // A null model name finds nothing.
    EXPECT_FALSE(extractTrailInfo(&trail, &info, xstring(), nullptr, nullptr, nullptr));
}

/* ---- the dependency and instance lists ---- */

H<ND_ModelDescriptor_J01_i> descriptor(const char *name, const char *library, const char *type)
{
    // A null argument gives a null xstring and an empty literal gives an empty one. The two are
    // kept apart so that the lists can be checked with both: bolt has no library and washer an
    // empty one, and both are listed without angle brackets.
    H<ND_ModelDescriptor_J01_i> d(ND_ModelDescriptor_J01_i::factory(0));
    d->setName(name ? xstring(name) : xstring());
    d->setLibraryName(library ? xstring(library) : xstring());
    d->setType(type ? xstring(type) : xstring());
    return d;
}

struct Dep {
    const char *name, *library, *type;
};

// With dependencies false the model gets no dependency object at all, which differs from one
// holding an empty set. The family table is set in both cases, so the instance list does not
// depend on this switch.
H<ND_Model_J01_i> model_with(const std::vector<Dep> &deps, const std::vector<const char *> &instances,
                             bool dependencies = true)
{
    H<ND_Model_J01_i> model(ND_Model_J01_i::factory(0));
    model->setDescriptor(descriptor("bracket", "", "prt").get());
    if (dependencies) {
        H<ND_DependencySet> set(ND_DependencySet::create());
        for (const Dep &d : deps) {
            H<ND_Dependency_J01_i> dep(ND_Dependency_J01_i::factory(0));
            dep->setToModelDescriptor(descriptor(d.name, d.library, d.type).get());
            set->append(dep.get());
        }
        model->setDependencies(new ND_ModelDependencies_J01_i(set));
    }
    H<ND_InstanceRelationshipSet> rels(ND_InstanceRelationshipSet::create());
    for (const char *name : instances)
        rels->append(
            new ND_GenericInstanceRelationship_J01_i(name ? xstring(name) : xstring(), xstring(), H<ND_Model_J01>()));
    model->setFamilyTable(new ND_ModelFamilyTable_J01_i(rels));
    return model;
}

TEST(VyreTrailLists, DependenciesAndInstancesByName)
{
    // The count is the number of names written, not the array's length. In the first case six
    // dependencies make six slots; the one without a name and the one without a type are skipped,
    // so the count is 4 and two nulls end the array. When nothing can be named the count is 0 and
    // no array is made, shown as a dash.
    const struct {
        const char *what;
        H<ND_Model_J01_i> model;
        const char *expected;
    } cases[] = {
        {"every form",
         model_with({{"bolt", nullptr, "prt"},
                     {"nut", "hw", "prt"},
                     {"washer", "", "prt"},
                     {nullptr, "hw", "prt"},
                     {"pin", "hw", nullptr},
                     {"i1", "bracket", "prt"}},
                    {"I1", nullptr, "I2"}),
         "4 bolt.prt nut<hw>.prt washer.prt i1<bracket>.prt <null> <null>; 2 I1 I2 <null>"},
        {"nothing named", model_with({{nullptr, nullptr, "prt"}}, {nullptr}), "0 -; 0 -"},
        {"empty lists", model_with({}, {}), "0 -; 0 -"},
        {"no dependencies at all", model_with({}, {"A"}, false), "0 -; 1 A"},
    };
    for (const auto &c : cases) {
        int deps = -1, insts = -1;
        SAFEARRAY *dep_names = nullptr, *inst_names = nullptr;
        deps = insts = 0;
        vyre_type_lists(c.model.get(), &deps, &dep_names, &insts, &inst_names);
        std::string line = std::to_string(deps);
        for (const std::string &s : strings(dep_names))
            line += " " + s;
        // strings() gives nothing for a null array, just as it does for an empty one, so the dash
        // is what tells the two apart.
        line += std::string(dep_names ? "" : " -") + "; " + std::to_string(insts);
        for (const std::string &s : strings(inst_names))
            line += " " + s;
        line += inst_names ? "" : " -";
        EXPECT_EQ(line, c.expected) << c.what;
        // The caller owns both arrays. The line already holds copies of their texts, so they can
        // go before the next case.
        SafeArrayDestroy(dep_names);
        SafeArrayDestroy(inst_names);
    }
}

/* ---- the exports on model files ---- */

class VyreTrailExport : public mdtest::BoundHooksTest {
protected:
    VyrTestDir dir;
    std::u16string w(const std::string &name) const { return vyretest_wide(dir / name); }
};

/* The caller's variables of the type calls, set to values no call makes,
** so that what a call leaves alone shows. */
struct TypeOut {
    MarkedInfo marked{-7};
    // Refers into marked, so marked has to be declared before it. A copied TypeOut would still
    // refer to the source's info, one more reason why copying is deleted.
    NdTrailInfo &info = marked.info;
    int count = -7, type = -7, subtype = -7, deps = -7, insts = -7;
    // A bool has no spare value to serve as a mark, so it starts as true. A has-nd 1 beside a type
    // of -7 therefore means that the call did not write it, and a has-nd 0 that it did.
    bool hasND = true;
    bool debug = false;
    SAFEARRAY *names = nullptr, *values = nullptr, *dep_names = nullptr, *inst_names = nullptr;

    TypeOut() = default;
    TypeOut(const TypeOut &) = delete;
    TypeOut &operator=(const TypeOut &) = delete;
    // The arrays handed out belong to the caller and are released here. The tests use a new
    // TypeOut for each call, so that no array pointer is overwritten and the -7 marks are still in
    // place.
    ~TypeOut()
    {
        for (SAFEARRAY *a : {names, values, dep_names, inst_names})
            SafeArrayDestroy(a);
    }

    // Passes nothing but the summary, so count, type and the lists must keep their marks after it.
    // trail_type adds the values and the type, and nd_type also the dependency and instance lists.
    int trail(const std::u16string &path) { return VyreFileExtractTrailND(path.c_str(), &info, debug); }
    int trail_type(const std::u16string &path)
    {
        return VyreFileExtractTrailNDType(path.c_str(), &info, &count, &names, &values, &hasND, &type, &subtype, debug);
    }
    int nd_type(const std::u16string &path)
    {
        return VyreFileExtractNDType(path.c_str(), &info, &count, &names, &values, &hasND, &type, &subtype, &deps,
                                     &dep_names, &insts, &inst_names, debug);
    }
    /* Everything in one line; the BSTR fields are freed. */
    std::string line()
    {
        std::ostringstream out;
        out << "times " << info.CadTime << " " << info.PdmTime << "; " << marked.take() << "; count " << count;
        const std::vector<std::string> n = strings(names), v = strings(values);
        // An untouched count of -7 makes the loop run zero times. The second condition stops it at
        // the array's end when the count is larger than the array or when there is no array.
        for (int i = 0; i < count && size_t(i) < n.size(); i++)
            out << " " << n[size_t(i)] << "=" << v[size_t(i)];
        out << (names ? "" : " (no arrays)") << "; has-nd " << hasND << " type " << type << " subtype " << subtype
            << "; deps " << deps;
        for (const std::string &s : strings(dep_names))
            out << " " << s;
        out << "; instances " << insts;
        for (const std::string &s : strings(inst_names))
            out << " " << s;
        return out.str();
    }
};

TEST_F(VyreTrailExport, CategoryZeroFileHasNoNd)
{
    // The object lives to the end of the test, so the extension is in force both while the file is
    // written and while it is checked; its destructor then puts prt back for the tests that
    // follow.
    VyreTestConceptExtension concept_ext;
    ASSERT_TRUE(concept_ext.ok);
    ASSERT_TRUE(vyretest_write_model(dir / "concept.cpt", 1, 1));
    TypeOut out;
    // The file is written as category 1 but reached through an extension whose type has category
    // 0, and the call reports type 0. It succeeds with 0 and sets the counts to 0, yet leaves the
    // times and the BSTR fields alone.
    EXPECT_EQ(out.nd_type(w("concept.cpt")), 0);
    EXPECT_EQ(out.line(), "times -7 -7; untouched untouched untouched untouched untouched; count 0 (no arrays); "
                          "has-nd 0 type 0 subtype -2; deps 0; instances 0");
}

TEST_F(VyreTrailExport, MissingFileWritesOnlyTheCheck)
{
    // One object per export, because each leaves different marks behind. All three return 1 and
    // keep the times at -7; trail writes nothing, trail_type sets count, has-nd, type and subtype,
    // and nd_type also sets the two list counts to 0.
    TypeOut trail, trail_type, nd_type;
    EXPECT_EQ(trail.trail(w("none.prt.1")), 1);
    EXPECT_EQ(trail.line(), "times -7 -7; untouched untouched untouched untouched untouched; count -7 (no arrays); "
                            "has-nd 1 type -7 subtype -7; deps -7; instances -7");
    EXPECT_EQ(trail_type.trail_type(w("none.prt.1")), 1);
    EXPECT_EQ(trail_type.line(), "times -7 -7; untouched untouched untouched untouched untouched; count 0 (no "
                                 "arrays); has-nd 0 type 1 subtype -2; deps -7; instances -7");
    EXPECT_EQ(nd_type.nd_type(w("none.prt.1")), 1);
    EXPECT_EQ(nd_type.line(), "times -7 -7; untouched untouched untouched untouched untouched; count 0 (no arrays); "
                              "has-nd 0 type 1 subtype -2; deps 0; instances 0");
    // Null out-pointers are tolerated.
    EXPECT_EQ(VyreFileExtractNDType(w("none.prt.1").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, false),
              1);
    EXPECT_EQ(VyreFileExtractTrailND(w("none.prt.1").c_str(), nullptr, false), 1);
}

/* A part with instances and a description parameter, P_OBJECT and one raw
** section; with
** audited, two audit entries (2000 and 2001) the trail is derived from. */
bool write_model(const std::string &path, bool audited, bool instances = true)
{
    // With instances false the dependencies are left out as well, further down. Such a model
    // carries just its description, which is why plain.prt shows deps 0 and instances 0 in the
    // transcripts.
    pmeta_model *model = pmeta_model_alloc(0);
    for (const char16_t *name : {u"I1", u"I2"})
        if (instances)
            pobjtest::add_instance(model->p_obj, name);
    pobjtest::add_param(model->p_obj, u"DESCRIPTION", POBJ_VALUE_STRING, 0, 0, u"A bracket");
    // A plain part and an instance of a generic part.
    for (const char16_t *name : {u"BOLT.PRT", u"M8<NUT>.PRT"})
        if (instances)
            add_p_object_dependency(model->p_obj, name, obj_type_from_ext("PRT"), 0, 4, nullptr, nullptr);
    // Without these entries the file yields no trail: the exports still return 0 for it, but with
    // both times 0 and the fields untouched.
    if (audited) {
        pobjtest::add_usr_rev(model->p_obj, 1003, 100);
        pobjtest::add_usr_rev(model->p_obj, 1, 101);
    }
    // The helper releases the model whether or not the file could be opened, so the pointer must
    // not be used after this call.
    return vyretest_write_pobject_model(path, model);
}

/* The three exports on one file, a line each. */
void three_calls(std::ostream &out, const std::u16string &path)
{
    TypeOut a, b, c;
    // The export has to run before line() reads and frees its results. This holds within one
    // statement because the operands of a chain of shifts are evaluated from left to right since
    // C++17.
    out << "trail " << a.trail(path) << ": " << a.line() << "\n";
    out << "trail-type " << b.trail_type(path) << ": " << b.line() << "\n";
    out << "extract-type " << c.nd_type(path) << ": " << c.line() << "\n";
}

/* Merges the fixture's model ND with a trail of a CAD record (time 50) and
** a PDM client's (time 40, revision B.3, two values and the identifiers)
** into plain.prt.1: the code and the merged name. */
std::string merge_pdm_trail(const VyrTestDir &dir)
{
    const std::string fixture = std::string(VYR_FIXTURE_DIR) + "/xml/merge-bracket-j03.xml";
    const xany input = deserialize_idl_from_xml(fixture.c_str());
    xanysequence *sequence = input.kind() == xany::Object ? xanysequence::tryNarrow(input.toObject()) : nullptr;
    if (!sequence)
        return "fixture does not read";
    H<ND_PDMTrail_L03_i> trail = make_trail({{kCad, 50, "cad"}, {kPdm, 40, "B.3", true, 2, true}});
    // The sequence is the object inside input and not a copy, so the appended trail is part of
    // what is serialized below.
    sequence->append(xany(xobjectof(trail.get())));
    const std::string edited = dir / "edited.xml";
    serialize_idl_to_xml(edited.c_str(), input);
    // MergePair holds bare pointers into these two strings, so they are named variables that
    // outlive the merge; temporaries would be gone before the call.
    const std::u16string model = u"plain.prt", file = vyretest_wide(edited);
    const MergePair pair{model.c_str(), file.c_str()};
    BSTR merged = nullptr;
    // The merge reads plain.prt.1 and names plain.prt.2 as its result. The callers go on with that
    // second version, since it is the one that holds the PDM client's record.
    const int code = VyreFileMergeND(vyretest_wide(dir / "plain.prt.1").c_str(), &merged, &pair, 1, false);
    const std::string line = std::to_string(code) + " " + vyretest_bstr(merged);
    SysFreeString(merged);
    return line;
}

std::string real_model_transcript(const VyrTestDir &dir)
{
    if (!write_model(dir / "bracket.prt", false) || !write_model(dir / "audited.prt", true) ||
        !write_model(dir / "plain.prt", false, false))
        return "no model written";
    std::ostringstream out;
    three_calls(out, vyretest_wide(dir / "bracket.prt.1"));
    three_calls(out, vyretest_wide(dir / "audited.prt.1"));
    // The PDM client's record reaches the file through a merge.
    out << "merge " << merge_pdm_trail(dir) << "\n";
    three_calls(out, vyretest_wide(dir / "plain.prt.2"));
#if defined(__SANITIZE_ADDRESS__)
    // Taken in the child after the three_calls objects are gone, so the results they owned are
    // already released and what the check finds was left behind by the calls.
    out << "leaks " << __lsan_do_recoverable_leak_check() << "\n";
#endif
    return out.str();
}

TEST_F(VyreTrailExport, PObjectOnlyModel)
{
    const std::string out = coretest::inChild([&] { return real_model_transcript(dir); });
    // No trail: 0, times 0, fields untouched; the J01 model ND still gives
    // the description, the dependencies (an instance's as name<generic>.type)
    // and the instances.
    const std::string untrailed = "times 0 0; untouched untouched untouched untouched untouched";
    const std::string type = "; has-nd 1 type 1 subtype -1";
    const std::string description = "count 1 Description=A bracket";
    // What follows the summary for the trail export, which has no parameters for the rest:
    // everything after the five fields keeps its starting value.
    const std::string calls_only = "; count -7 (no arrays); has-nd 1 type -7 subtype -7; deps -7; instances -7\n";
    // The header's audit entries give CAD records (2000 and 2001): no
    // revision text.
    const std::string audited = "times 991623721 0; untouched untouched untouched untouched untouched";
    // The PDM client's record gives the revision, three identifiers (the
    // fourth is not text) and the values beside the description.
    const std::string pdm = "times 50 40; B.3 M-1 I-2 untouched E-4";
    // The count is 4: the description in entry 0, two extra values and the lower-case key. Unlike
    // mismatched(), this text fixes the order in which the dictionary gives its values, so a
    // change of that order fails here first.
    const std::string values = "count 4 Description=A bracket V000=x000 masterglobalid=low V001=x001";
    // The lines follow the order of calls in real_model_transcript. Names written as BOLT.PRT and
    // I1 come back in lower case, whereas vyre_type_lists keeps I1 as it is for a model built in
    // memory, so the case changes before the lists are made.
    EXPECT_EQ(out, "trail 0: " + untrailed + calls_only +                                                       //
                       "trail-type 0: " + untrailed + "; " + description + type + "; deps -7; instances -7\n" + //
                       "extract-type 0: " + untrailed + "; " + description + type +
                       "; deps 2 bolt.prt m8<nut>.prt; instances 2 i1 i2\n" + "trail 0: " + audited + calls_only + //
                       "trail-type 0: " + audited + "; " + description + type + "; deps -7; instances -7\n" +      //
                       "extract-type 0: " + audited + "; " + description + type +
                       "; deps 2 bolt.prt m8<nut>.prt; instances 2 i1 i2\n" + "merge 0 plain.prt.2\n" + //
                       "trail 0: " + pdm + calls_only +                                                 //
                       "trail-type 0: " + pdm + "; " + values + type + "; deps -7; instances -7\n" +    //
                       "extract-type 0: " + pdm + "; " + values + type + "; deps 0; instances 0\n"
#if defined(__SANITIZE_ADDRESS__)
                       + "leaks 0\n"
#endif
    );
}

/* Instances are listed by the names the file holds, names of dots too. */
TEST_F(VyreTrailExport, InstancesAreListedByTheNamesTheFileHolds)
{
    pmeta_model *model = pmeta_model_alloc(0);
    for (const char16_t *name : {u"..", u"I.1", u"I2"})
        pobjtest::add_instance(model->p_obj, name);
    ASSERT_TRUE(vyretest_write_pobject_model(dir / "odd.prt", model));
    TypeOut out;
    ASSERT_EQ(out.nd_type(w("odd.prt.1")), 0);
    const std::string line = out.line();
    // Just the end of the line is compared. I.1 must keep its digit, which could pass for a
    // version number, and the name of two dots must not be dropped or read as a directory.
    EXPECT_EQ(line.substr(line.find("; instances")), "; instances 3 .. i.1 i2");
}

/* The lines the calls write to the debug log, in order, each found after
** the one before; the first missing one is named. */
std::string log_transcript(const VyrTestDir &dir)
{
    if (!write_model(dir / "bracket.prt", false) || !write_model(dir / "audited.prt", true))
        return "no model written";
    const std::string logs = dir / "logs";
    mkdir(logs.c_str(), 0700);
    // The variable and the debug switch are changed in the child process and end with it, so
    // neither is put back here.
    setenv("TMP", logs.c_str(), 1);
    SetDebug(true);
    const std::string bracket = dir / "bracket.prt.1", audited = dir / "audited.prt.1", none = dir / "none.prt.1";
    {
        TypeOut a, b, c, d, e;
        a.debug = b.debug = c.debug = d.debug = e.debug = true;
        a.trail(vyretest_wide(none));
        b.trail_type(vyretest_wide(none));
        c.trail(vyretest_wide(bracket));
        d.nd_type(vyretest_wide(bracket));
        e.trail_type(vyretest_wide(audited));
    }
    // The path is asked for while the log is still open, and the file is read after the log is
    // closed.
    const std::string path = nd_api_log().path();
    close_log();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // The blank after a function name matters: without it, VyreFileExtractTrailND would also match
    // the lines of VyreFileExtractTrailNDType. The failure lines for bracket.prt.1 are expected
    // although its calls return 0, because a file without a trail is logged but is no error.
    const std::string expected[] = {
        " VyreFileExtractTrailND " + none,
        "VyreFileExtractTrailND fails for " + none,
        " VyreFileExtractTrailNDType " + none,
        " FileExtractNDTrailCommon " + none,
        "FileExtractNDTrailCommon vyre_file_check_type fails for " + none + " ugctype=1 err=1",
        " VyreFileExtractTrailND " + bracket,
        "VyreFileExtractTrailND extractTrailInfo fails for " + bracket,
        " VyreFileExtractNDType " + bracket,
        " FileExtractNDTrailCommon " + bracket,
        "FileExtractNDTrailCommon extractTrailInfo fails for " + bracket,
        " VyreFileExtractTrailNDType " + audited,
        "Model audited.prt VyrE time: 991623721   Kvb time: 0",
    };
    size_t at = 0;
    for (const std::string &line : expected) {
        at = log.find(line, at);
        if (at == std::string::npos)
            return "missing: " + line + "\n" + log;
        // The search goes on behind the match, so one line of the log cannot satisfy two
        // expectations and the order is checked too. Other lines may stand in between.
        at += line.size();
    }
    return "all lines";
}

TEST_F(VyreTrailExport, DebugLogLines)
{
    EXPECT_EQ(coretest::inChild([&] { return log_transcript(dir); }), "all lines");
}

/* Allocations made to fail across one type call on a model with a PDM
** client's trail: a call either answers (the check may answer 1 or 2) or
** writes its exception line and returns 1 with no array handed out, and the
** next call answers in full, the stored trail included. */
std::string exception_transcript(const VyrTestDir &dir)
{
    if (!write_model(dir / "plain.prt", false, false))
        return "no model written";
    if (merge_pdm_trail(dir) != "0 plain.prt.2")
        return "no merge";
    const std::u16string path = vyretest_wide(dir / "plain.prt.2");
    const std::string logs = dir / "logs";
    mkdir(logs.c_str(), 0700);
    setenv("TMP", logs.c_str(), 1);
    SetDebug(true);
    // Counts the exception lines in the whole log, not those of the last call, so the loop
    // compares with the count of the round before. The line break in the pattern ties a match to
    // the start of a line.
    auto exception_lines = [] {
        const std::string text = VyrTestDir::read(nd_api_log().path());
        size_t count = 0;
        for (size_t at = 0; (at = text.find("\r\nException in VyreFileExtractNDType", at)) != std::string::npos; at++)
            count++;
        return count;
    };
    std::string out;
    size_t lines = 0;
    int thrown = 0;
    // Every allocation of the first hundred, then a sparser sample.
    for (long n = 1; n < 2000000; n = n < 100 ? n + 1 : n + n / 8) {
        // The failing allocation moves through 1 to 100 one at a time, then 112, 126, 141 and so
        // on, each step adding an eighth, which keeps the number of rounds small for a call with
        // many allocations.
        TypeOut t;
        t.debug = true;
        // Armed directly before the call and disarmed directly after it, so that the allocations
        // of the test itself, such as reading the log, cannot be the ones that fail.
        allocFailArm(n);
        const int code = t.nd_type(path);
        const bool reached = allocFailDisarm();
        const size_t now = exception_lines();
        // A new line in the log means the exception reached the export. There must then be exactly
        // one line, the code 1 and four null arrays. Without a new line the failure was handled
        // further down, and a code from 0 to 2 is accepted.
        if (now > lines) {
            thrown++;
            if (now != lines + 1 || code != 1 || t.names || t.values || t.dep_names || t.inst_names)
                out += "not one line, 1 and no arrays at " + std::to_string(n) + ";";
        } else if (code < 0 || code > 2) {
            out += "code " + std::to_string(code) + " at " + std::to_string(n) + ";";
        }
        lines = now;
        // The call finished with fewer than n allocations, so nothing failed in this round and a
        // larger n would not fail either.
        if (!reached)
            break;
    }
    // Guards against an empty pass: if no round produced an exception line, the checks above on
    // code and arrays would never have run.
    if (thrown == 0)
        out += "no exception reached a call;";
    // One more call with nothing armed. Its full line must equal the normal answer for this file,
    // which shows that the failed rounds damaged neither the state kept in the process nor the
    // stored trail.
    TypeOut last;
    const int code = last.nd_type(path);
    out += std::to_string(code) + " " + last.line();
    close_log();
    return out;
}

TEST_F(VyreTrailExport, AnExceptionGivesOneAndNoArrays)
{
    // The model-file layers below the call do not free what they opened when
    // an allocation fails inside them, so leaks are not counted here.
    const std::string out = coretest::inChild([&] { return exception_transcript(dir); });
    EXPECT_EQ(out, "0 times 50 40; B.3 M-1 I-2 untouched E-4; count 4 Description=A bracket V000=x000 "
                   "masterglobalid=low V001=x001; has-nd 1 type 1 subtype -1; deps 0; instances 0");
}

} // namespace
