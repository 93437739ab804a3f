/*
** The PDM trail records of a model's audit entries: the action map, the
** record fields, the time against Python's own conversions (universal, and
** local across the daylight-saving changes of a zone), appending to a trail,
** and the trail made afresh over a cached one, which keeps other records,
** replaces the derived ones and leaves the cached trail as it was.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdate.h"
#include "modeldata/pmetamodel.h"
#include "nd/engine/ndtrail.h"

namespace {

// One audit entry as a test spells it out. The comment and revision texts are not here because
// TrailModel gives every entry the same ones.
struct Entry {
    // The text and its terminator have to fit the name array of pobj_usr_rev, since TrailModel
    // takes the copy length from the text.
    const char16_t *user;
    int action;
    pobj_time time;
};

/* A model record with a header holding the entries. */
struct TrailModel {
    // Entries are appended in the order given, so usr_rev[i] of the model belongs to entries[i];
    // the fill test compares times by that index.
    explicit TrailModel(const std::vector<Entry> &entries = {}) : m(pmeta_model_alloc(0))
    {
        for (const Entry &e : entries) {
            pobj_usr_rev r{};
            std::u16string user(e.user);
            // The extra unit copies the terminating zero along with the text.
            std::memcpy(r.name, user.c_str(), sizeof(char16_t) * (user.size() + 1));
            // These two texts are set so that the fill test can show they do not reach the record.
            std::memcpy(r.comment, u"a comment", sizeof u"a comment");
            std::memcpy(r.rev_string, u"B.2", sizeof u"B.2");
            r.action = e.action;
            r.mod_time = e.time;
            // The array goes in by the address of its pointer, so the first entry can create it
            // and later ones extend it.
            xar_alloc_or_append(&m->p_obj->usr_rev, 1, sizeof(pobj_usr_rev), 5, &r);
        }
    }
    ~TrailModel() { pmeta_model_release(&m); }
    // The destructor releases m, so a copy would release the same model twice.
    TrailModel(const TrailModel &) = delete;
    TrailModel &operator=(const TrailModel &) = delete;
    pmeta_model *m;
};

// A null string reads "<null>" and an empty one reads "", so a test can tell them apart.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : std::string(static_cast<const char *>(s)); }

// Gives null when record i is of another record type. The pointer holds no reference of its own:
// it is good as long as the trail keeps the record.
ND_PDMTRecord_VyrE_L03 *own(ND_PDMTrail_L03 *trail, int i)
{
    return ND_PDMTRecord_VyrE_L03::narrowOrNull(xobjectof(trail->getRecords()->get(i).get()));
}

// A trail may have no record list at all, which counts as 0. The trail itself must not be null.
int count(ND_PDMTrail_L03 *trail)
{
    xrchandle<ND_PDMTRecordList_l03> records = trail->getRecords();
    return records.isNull() ? 0 : records->length();
}

/* Python's answer, one integer per line. */
std::vector<long long> python(const std::string &tz, const std::string &program)
{
    // The shell sees the program in single quotes, so it must contain none itself, and tz must be
    // a single plain word. The TZ setting reaches the child process and leaves this one alone.
    const std::string command = "TZ=" + tz + " python3 -c '" + program + "'";
    std::vector<long long> out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    long long value;
    // Reading stops at the end or at the first text that is no integer. A failed run therefore
    // gives a short list, which the callers notice by its size.
    while (std::fscanf(pipe, "%lld", &value) == 1)
        out.push_back(value);
    pclose(pipe);
    return out;
}

/* The process time zone for a scope. */
class Zone {
public:
    explicit Zone(const char *tz)
    {
        const char *old = std::getenv("TZ");
        // An unset TZ and an empty one mean different things, so whether it was set is kept apart
        // from the text. The text is copied at once because setenv may invalidate the pointer from
        // getenv.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the changed variable; setenv alone does not promise that.
        tzset();
        // The core remembers the daylight flag of its last local conversion;
        // a conversion it answers early forgets it, so each case starts clean.
        ptime early{0, 0, 0, 1, 0, 60, 1}, out{};
        ptime_to_utc(&early, &out);
    }
    ~Zone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// 17 and 27 are translated to 1006 and 1007, while 1000 and 1002 to 1005 pass through. 1006 as an
// input gives -1, so a mapped action must not be mapped a second time.
TEST(NdTrail, ActionMap)
{
    const int cases[][2] = {{17, 1006},   {27, 1007},   {1000, 1000}, {1001, -1}, {1002, 1002}, {1003, 1003},
                            {1004, 1004}, {1005, 1005}, {1006, -1},   {5, -1},    {0, -1},      {-1, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(nd_trail_action(c[0]), c[1]) << c[0];
}

// Python works out the expected seconds once, read as universal time and as New York time. The
// universal ones must then hold under each process zone, the local ones under New York.
TEST(NdTrail, TimeMatchesPythonInUniversalAndLocalTime)
{
    // {sec, min, hour, mday, mon 0-11, year since 1900}; around the 2021
    // changes of New York (14 March, 7 November), and past 2038.
    const int dates[][6] = {
        {0, 0, 0, 1, 0, 70},    {59, 59, 23, 31, 11, 99}, {0, 30, 1, 14, 2, 121}, {0, 30, 3, 14, 2, 121},
        {0, 0, 12, 13, 2, 121}, {0, 30, 0, 7, 10, 121},   {0, 0, 12, 7, 10, 121}, {7, 14, 3, 19, 0, 138},
        {8, 14, 3, 19, 0, 138}, {0, 0, 0, 1, 0, 140},
    };
    // Python wants full years and months from 1, so {0, 0, 12, 13, 2, 121} becomes
    // (2021,3,13,12,0,0). The comma after the last tuple is legal in a Python list.
    std::string tuples;
    for (const auto &d : dates)
        tuples += "(" + std::to_string(d[5] + 1900) + "," + std::to_string(d[4] + 1) + "," + std::to_string(d[3]) +
                  "," + std::to_string(d[2]) + "," + std::to_string(d[1]) + "," + std::to_string(d[0]) + "),";
    // Record times are compared as signed 32-bit values, so low() wraps Python's result the same
    // way: 03:14:08 on 19 January 2038 is 2147483648 and becomes -2147483648.
    const std::string low32 = "def low(v):\n v = int(v) & 0xffffffff\n return v - (1 << 32) if v >= 1 << 31 else v\n";
    const std::vector<long long> universal = python("UTC", "import calendar\n" + low32 + "for t in [" + tuples +
                                                               "]: print(low(calendar.timegm(t + (0, 0, 0))))");
    // The closing -1 leaves it to mktime to find out whether daylight saving applies on that date.
    const std::vector<long long> local = python("America/New_York", "import time\n" + low32 + "for t in [" + tuples +
                                                                        "]: print(low(time.mktime(t + (0, 0, -1))))");
    ASSERT_EQ(universal.size(), std::size(dates)) << "python3 must run";
    ASSERT_EQ(local.size(), std::size(dates));

    for (const char *tz : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        Zone zone(tz);
        for (size_t i = 0; i < std::size(dates); i++) {
            const auto &d = dates[i];
            pobj_usr_rev entry{};
            entry.mod_time = {d[0], d[1], d[2], d[3], d[4], d[5], 0};
            EXPECT_EQ(nd_trail_time(&entry), universal[i]) << tz << " universal " << i;
            // The local list was computed for New York, so it says nothing about the other two
            // zones. Setting tm_wday to 1 turns the same fields from universal into local time.
            if (std::string(tz) == "America/New_York") {
                entry.mod_time.tm_wday = 1;
                EXPECT_EQ(nd_trail_time(&entry), local[i]) << "local " << i;
            }
        }
    }
}

TEST(NdTrail, FillAppendsOneRecordPerEntryAfterThoseThere)
{
    // The actions come out as 1006, 1003 and -1: an entry whose action has no mapping still gets
    // its record.
    TrailModel model({{u"ann", 17, {1, 2, 3, 4, 5, 110, 0}},
                      {u"bob", 1003, {1, 2, 3, 4, 5, 111, 0}},
                      {u"cy", 5, {1, 2, 3, 4, 5, 112, 0}}});
    xrchandle<ND_PDMTrail_L03_i> trail(new ND_PDMTrail_L03_i());
    trail->addRecord(new ND_PDMTRecord_L03_i(7, 3, 100, "rev"));

    // The result counts the records appended, not the length of the trail, which is 4 with the one
    // already there.
    EXPECT_EQ(nd_fill_pdm_trail(model.m, trail.get()), 3);
    ASSERT_EQ(count(trail.get()), 4);
    EXPECT_EQ(own(trail.get(), 0), nullptr) << "the record there stays first";
    const char *users[] = {"ann", "bob", "cy"};
    const int actions[] = {1006, 1003, -1};
    for (int i = 0; i < 3; i++) {
        ND_PDMTRecord_VyrE_L03 *r = own(trail.get(), i + 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getApplicationId()->getName(), 1);
        EXPECT_EQ(r->getApplicationInstanceId(), XINT_NULL);
        EXPECT_EQ(r->getTime(), nd_trail_time(&model.m->p_obj->usr_rev[i]));
        EXPECT_EQ(text(r->getRevString()), "<null>") << "entry texts other than the user stay out";
        EXPECT_EQ(text(r->getComment()), "<null>");
        EXPECT_EQ(text(r->getUserName()), users[i]);
        EXPECT_EQ(r->getAction(), actions[i]);
        EXPECT_EQ(r->getStoredInKLX(), 1);
    }

    TrailModel empty, headerless;
    pmeta_model *bare = pmeta_model_alloc(1);
    EXPECT_EQ(nd_fill_pdm_trail(empty.m, trail.get()), 0);
    EXPECT_EQ(nd_fill_pdm_trail(bare, trail.get()), 0);
    EXPECT_EQ(nd_fill_pdm_trail(nullptr, trail.get()), 0);
    EXPECT_EQ(nd_fill_pdm_trail(model.m, nullptr), 0);
    // The calls that returned 0 also left the trail as it was.
    EXPECT_EQ(count(trail.get()), 4);
    pmeta_model_release(&bare);
}

TEST(NdTrail, MadeTrailReplacesDerivedRecordsAndLeavesTheCachedOne)
{
    TrailModel model({{u"ann", 17, {1, 2, 3, 4, 5, 110, 0}}, {u"bob", 27, {1, 2, 3, 4, 5, 111, 0}}});
    xrchandle<ND_PDMTrail_L03_i> cached(new ND_PDMTrail_L03_i());
    cached->setOwnerIdx(2);
    cached->setLastSaveIdx(5);
    xrchandle<ND_PDMTRecord_L03> foreign(new ND_PDMTRecord_L03_i(7, 3, 100, "rev"));
    // This record has the same application id, null instance id and final 1 that the fill test
    // finds on filled records. The client record below has instance 4 and a final 0, and it must
    // survive.
    xrchandle<ND_PDMTRecord_L03> derived(
        new ND_PDMTRecord_VyrE_L03_i(1, XINT_NULL, 5, xstring(), "old", xstring(), 1006, 1));
    xrchandle<ND_PDMTRecord_L03> client(new ND_PDMTRecord_VyrE_L03_i(1, 4, 6, "A", "dee", "note", 1000, 0));
    cached->addRecord(foreign);
    cached->addRecord(derived);
    cached->addRecord(client);

    xrchandle<ND_PDMTrail_L03> made = nd_make_pdm_trail(model.m, cached.get());
    ASSERT_FALSE(made.isNull());
    EXPECT_NE(made.get(), static_cast<ND_PDMTrail_L03 *>(cached.get()));
    EXPECT_EQ(made->getOwnerIdx(), 2);
    EXPECT_EQ(made->getLastSaveIdx(), 5);
    ASSERT_EQ(count(made.get()), 4);
    // Kept records are the same objects in both trails, not copies, and keep their order. The
    // records for the model's entries follow them.
    EXPECT_EQ(made->getRecords()->get(0).get(), foreign.get());
    EXPECT_EQ(made->getRecords()->get(1).get(), client.get());
    EXPECT_EQ(text(own(made.get(), 2)->getUserName()), "ann");
    EXPECT_EQ(text(own(made.get(), 3)->getUserName()), "bob");
    EXPECT_EQ(own(made.get(), 3)->getAction(), 1007);

    ASSERT_EQ(count(cached.get()), 3) << "the cached trail is not changed";
    EXPECT_EQ(cached->getRecords()->get(1).get(), derived.get());

    // Run after run, over its own result, the trail keeps its length.
    xrchandle<ND_PDMTrail_L03> again = made;
    // Each run drops the two derived records of the run before and adds two, so 2 + 2 stays 4.
    // Plain appending would reach 10 after three runs.
    for (int run = 0; run < 3; run++)
        again = nd_make_pdm_trail(model.m, again.get());
    EXPECT_EQ(count(again.get()), 4);

    // Without a cached trail, just the entries; without a header, just the kept records.
    EXPECT_EQ(count(nd_make_pdm_trail(model.m, nullptr).get()), 2);
    pmeta_model *bare = pmeta_model_alloc(1);
    // The derived record goes even though the model has no entries to put in its place; the
    // foreign and the client record remain.
    EXPECT_EQ(count(nd_make_pdm_trail(bare, cached.get()).get()), 2);
    // count() calls through the pointer, so this also needs a trail object, not null, when both
    // inputs are null.
    EXPECT_EQ(count(nd_make_pdm_trail(nullptr, nullptr).get()), 0);
    pmeta_model_release(&bare);
}

} // namespace
