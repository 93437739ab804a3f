/*
 * Checks the neutral data calls by putting logging fakes in all fourteen hook slots and comparing
 * the log with the exact sequence expected. The fakes share one Engine, reached through a global
 * pointer, which also holds the answers a test wants them to give. Two further fakes act as the
 * fetch and store methods of location A, while location B has neither. The fixture installs all
 * this before a test and takes it down afterwards; reading the log empties it, so each comparison
 * covers the calls since the last one.
 */
#include "fileaccess/pfandhooks.h"

#include <cstdint>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

/* ND objects, buffers and registries are plain numbers here. */
void *obj(intptr_t n) { return (void *)n; }
// Undoes obj(), so obj(41) shows up in the log as 41.
std::string num(const void *p) { return std::to_string((intptr_t)p); }

/* The test engine: every hook call is logged with its arguments. */
struct Engine {
    std::vector<std::string> log;
    int partners = 1;               /* hook 4's count */
    std::vector<void *> buffers;    /* hook 5's answer for several objects */
    std::vector<void *> oneBuffers; /* and for one object alone */
    intptr_t failing = 0;           /* the buffer hook 7 fails on */
    void *partnerArray[1] = {obj(900)};
    std::vector<void *> sources; /* hook 3's answer with an out slot */
};
// The hooks are plain functions without a context argument, so this pointer is their only way to
// the test's state. It is null outside a test, and a logging hook called then would dereference
// null.
Engine *engine = nullptr;

void note(const std::string &s) { engine->log.push_back(s); }

const wchar16 *h1(const wchar16 *) { return nullptr; }
// Object 77 is the extra object of a propagation; it can be followed through the logs as the
// argument of hook 5 and later of hook 9.
void *h2(int type, const char *name)
{
    note("2 " + std::to_string(type) + " " + name);
    return obj(77);
}
/* With an out slot it answers the engine's sources. */
int h3(void *reg, int n1, void *p1, int n2, void *p2)
{
    note("3 " + num(reg) + " " + std::to_string(n1) + " " + std::to_string(n2) +
         (p1 ? " " + std::string((const char *)p1) : ""));
    // The fixed 33 shows that a caller without an out slot gets the hook's own return value back.
    if (!p2)
        return 33;
    *(void ***)p2 = engine->sources.empty() ? nullptr : engine->sources.data();
    // Null entries count too: the sources 61, null, 63 give 3.
    return (int)engine->sources.size();
}
// The array is handed out whatever the count, so setting partners to 0 is enough to play a
// registry without partners.
int h4(void *reg, int type, int mask, void ***out)
{
    note("4 " + num(reg) + " " + std::to_string(type) + " " + std::to_string(mask));
    *out = engine->partnerArray;
    return engine->partners;
}
int h5(void *reg, int count, void **objects, int mask, void ***out)
{
    std::string s = "5 " + num(reg) + " " + std::to_string(count) + " " + std::to_string(mask);
    for (int i = 0; i < count; i++)
        s.append(" ").append(num(objects[i]));
    note(s);
    // One object selects a different answer from several, which lets a test give nothing for the
    // full list and a buffer for the retry with 77 alone. The pointer handed out stays good only
    // while that vector is unchanged.
    std::vector<void *> &b = count == 1 ? engine->oneBuffers : engine->buffers;
    *out = b.data();
    return (int)b.size();
}
int h6(void *) { return 6; }
int h7(void *buffer, const char *name)
{
    note("7 " + num(buffer) + " " + name);
    // 1 means success. The default failing value 0 matches none of the buffers used here, so
    // nothing fails unless a test asks for it.
    return (intptr_t)buffer != engine->failing;
}
void h8(void **buffer)
{
    // Logged before the pointer is cleared, or the entry would read 0.
    note("8 " + num(*buffer));
    *buffer = nullptr;
}
void h9(void **object)
{
    note("9 " + num(*object));
    *object = nullptr;
}
int h10(void *, void *object, int mask)
{
    note("10 " + num(object) + " " + std::to_string(mask));
    // Odd numbers are accepted and even ones refused, so of 1, 2 and 3 only 2 is left.
    return (intptr_t)object % 2;
}
// Adding to the number shows that the argument arrived: 1 comes back as 12 here and as 13 from
// hook 12.
int h11(void *, void *, int number) { return number + 11; }
int h12(void *, const char *, int number) { return number + 12; }
int h13(void *, void *, const wchar16 *) { return 13; }
int h14(void *) { return 14; }

void mainSetUp() { pfa_nd_set_hooks(h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13, h14); }
// Leaves slot 2 empty, so a propagation has no source for the extra object.
void secondSetUp() { pfa_nd_set_hooks(h1, nullptr, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13, h14); }
void noSetUp()
{
    pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
}

/* The location of the tests: ND of two objects (or a failure), stored ND
** logged with the record it goes through. */
int getStatus = 0;
// Plays the location's fetch method. The answer array is static because the caller reads it after
// the return. The first partner is read without a check, so the count must be at least 1; on
// failure the caller gets count 0, a null array and the status.
int getNd(pfa_file *f, int count, void *partners, void *outCount, void *outArray)
{
    static void *answer[2] = {obj(11), obj(12)};
    note("76 " + field(f, PFA_FIELD_NAME) + " " + std::to_string(count) + " " + num(((void **)partners)[0]));
    *(int *)outCount = getStatus ? 0 : 2;
    *(void ***)outArray = getStatus ? nullptr : answer;
    return getStatus;
}
// Plays the store method; the logged name tells which record the data went through.
int putNd(pfa_file *f, int count, void *objects)
{
    std::string s = "77 " + field(f, PFA_FIELD_NAME) + " " + std::to_string(count);
    for (int i = 0; i < count; i++)
        s.append(" ").append(num(((void **)objects)[i]));
    note(s);
    return 0;
}

class NdHooksTest : public Reports {
protected:
    Engine e;
    TestLocation loc{LOC_A};
    TestLocation bare{LOC_B};
    Rec r;
    void SetUp() override
    {
        Reports::SetUp();
        engine = &e;
        mainSetUp();
        vyre_set_ndreg(obj(500));
        // Only location A gets the two methods; a record moved to LOC_B can neither fetch nor
        // store.
        loc.method(PFAM_PfaGetNeutralData, PLM_CALL_FIPPP, getNd).method(PFAM_PfaPutNeutralData, PLM_CALL_FIP, putNd);
        getStatus = 0;
        pfa_put_name(r, "bolt");
        pfa_put_ext(r, "prt");
        r->location = LOC_A;
    }
    void TearDown() override
    {
        // The record goes first, while hooks and engine are still in place: releasing it can call
        // hook 9 or the store method, and both write to the log. The one-shot records, alias and
        // pair are cleared next because they outlive a test.
        pfa_free_vyr_file(&r.var());
        set_making_instance_pfa(nullptr, nullptr);
        set_saving_instance_pfa(nullptr);
        pfa_nd_clear_name_alias();
        pfa_nd_set_propagated_model(nullptr, nullptr);
        noSetUp();
        vyre_set_ndreg(nullptr);
        engine = nullptr;
        Reports::TearDown();
    }
    // Swapping hands over the log and leaves it empty, so a second call returns only what happened
    // in between.
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        out.swap(e.log);
        return out;
    }
    using V = std::vector<std::string>;
};

TEST_F(NdHooksTest, NothingPropagatesBeforeTheSetUp)
{
    noSetUp();
    // The setter returns the registry it replaces, here the 500 from SetUp.
    EXPECT_EQ(vyre_set_ndreg(nullptr), obj(500));
    void *objects[] = {obj(1), obj(2)};
    EXPECT_EQ(pfa_nd_propagate(2, objects, 2, "bolt.prt", 0x2, obj(3)), 0);
    EXPECT_EQ(take(), "vyre_get_ndreg:  NOT REGISTERED (ORDER_DEBUG)\n");
    EXPECT_EQ(pfa_nd_fetch_all(r), 0);
    EXPECT_EQ(pfa_get_instance_info(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    /* Every empty slot answers 0. */
    EXPECT_EQ(pfa_nd_reg_query(1, nullptr, 2, nullptr), 0);
    EXPECT_EQ(pfa_nd_call_trace_hook(nullptr, nullptr, 1), 0);
    EXPECT_EQ(pfa_nd_pobj_loaded(nullptr, "m", 1), 0);
    EXPECT_EQ(pfa_nd_hook_13(nullptr, nullptr, u"x"), 0);
    EXPECT_EQ(update_pnd_with_pdm_nd(nullptr), 0);
    EXPECT_EQ(pfa_nd_call_instantiate(nullptr), 0);
    EXPECT_EQ(pfa_nd_dir_variable(u"PDM_WORKSPACE"), nullptr);
    void *b = obj(4);
    pfa_nd_release_buffer(&b);
    pfa_nd_release_object(&b);
    // With no hook to release it, the pointer is left as it was rather than cleared.
    EXPECT_EQ(b, obj(4));
    EXPECT_TRUE(calls().empty());
}

TEST_F(NdHooksTest, HookCallersPassTheirArgumentsThrough)
{
    // The registry is not an argument here; the 500 in the log is the current one.
    EXPECT_EQ(pfa_nd_reg_query(1, nullptr, 2, nullptr), 33);
    EXPECT_EQ(pfa_nd_reg_has_partners(5, 0xff), 1);
    EXPECT_EQ(calls(), (V{"3 500 1 2", "4 500 5 255"}));
    EXPECT_EQ(pfa_nd_call_trace_hook(nullptr, nullptr, 1), 12);
    EXPECT_EQ(pfa_nd_pobj_loaded(nullptr, "m", 1), 13);
    EXPECT_EQ(pfa_nd_hook_13(nullptr, nullptr, u"x"), 13);
    EXPECT_EQ(update_pnd_with_pdm_nd(nullptr), 14);
    EXPECT_EQ(pfa_nd_call_instantiate(nullptr), 6);
}

TEST_F(NdHooksTest, SourcesComeFromHookThreeWithTheCurrentRegistry)
{
    void *dummy = obj(1);
    // Starts out non-null so that the null expected below proves the call cleared it.
    void **list = &dummy;
    EXPECT_EQ(pfa_nd_get_sources(1, "bolt.prt", 0xfff5, &list), 0);
    EXPECT_EQ(list, nullptr);
    e.sources = {obj(61), nullptr, obj(63)};
    EXPECT_EQ(pfa_nd_get_sources(1, "bolt.prt", 0xfff5, &list), 3);
    // The caller gets the hook's own array, not a copy.
    EXPECT_EQ(list, e.sources.data());
    EXPECT_EQ(calls(), (V{"3 500 1 65525 bolt.prt", "3 500 1 65525 bolt.prt"}));
    /* Sources nobody could delete are not made. */
    EXPECT_EQ(pfa_nd_get_sources(1, "bolt.prt", 0xfff5, nullptr), 0);
    EXPECT_TRUE(calls().empty());
    noSetUp();
    list = &dummy;
    EXPECT_EQ(pfa_nd_get_sources(1, "bolt.prt", 0xfff5, &list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(NdHooksTest, PropagationRetriesWithTheExtraObjectOnlyAfterTheMainSetUp)
{
    void *objects[] = {obj(1), obj(2)};
    e.oneBuffers = {obj(41)};
    // Hook 2 makes 77, hook 5 finds nothing for objects 1 and 2, and bit 0x2 allows a second try
    // with 77 alone. That yields buffer 41, which is instantiated and released; 77 is released
    // last, and the result counts the one success. Model 3 is then stored under the name, which is
    // matched with case.
    EXPECT_EQ(pfa_nd_propagate(2, objects, 2, "bolt.prt", 0x2, obj(3)), 1);
    EXPECT_EQ(calls(), (V{"2 2 bolt.prt", "5 500 2 2 1 2", "5 500 1 2 77", "7 41 bolt.prt", "8 41", "9 77"}));
    EXPECT_EQ(pfa_nd_propagated_model("bolt.prt"), obj(3));
    EXPECT_EQ(pfa_nd_propagated_model("Bolt.prt"), nullptr);

    /* Without bit 0x2 no retry, and no pair set without a model. */
    pfa_nd_set_propagated_model(nullptr, nullptr);
    // Model 3 is passed here as well, but with no retry and a result of 0 the pair stays empty.
    // The extra object is still made and released.
    EXPECT_EQ(pfa_nd_propagate(2, objects, 2, "bolt.prt", 0x4, obj(3)), 0);
    EXPECT_EQ(calls(), (V{"2 2 bolt.prt", "5 500 2 4 1 2", "9 77"}));
    EXPECT_EQ(pfa_nd_propagated_model("bolt.prt"), nullptr);

    secondSetUp();
    // Bit 0x2 is set again, yet without hook 2 there is no 77 to retry with, so hook 5 is asked
    // once.
    EXPECT_EQ(pfa_nd_propagate(2, objects, 2, "bolt.prt", 0x2, nullptr), 0);
    EXPECT_EQ(calls(), (V{"5 500 2 2 1 2"}));
    EXPECT_EQ(take(), "");
}

TEST_F(NdHooksTest, FailuresAreCountedAndReportedOnce)
{
    void *objects[] = {obj(1)};
    e.oneBuffers = {obj(41), obj(42), obj(43)};
    e.failing = 42;
    // The registry 600 is given by the caller and used instead of the current 500. Buffer 42
    // fails, but the loop goes on to 43 and releases all three, giving 3 - 1 = 2.
    EXPECT_EQ(ndinst_propagate(obj(600), 1, objects, 2, "nut.prt", 0x8, nullptr, nullptr), 2);
    EXPECT_EQ(calls(), (V{"5 600 1 8 1", "7 41 nut.prt", "8 41", "7 42 nut.prt", "8 42", "7 43 nut.prt", "8 43"}));
    EXPECT_EQ(take(), "ndinst_propagate:  1 out of 3 ND instantiators failed for nut.prt (ORDER_DEBUG)\n");
}

TEST_F(NdHooksTest, FetchAttachesTheLocationsNd)
{
    // Hook 4 is asked first with mask 0x30, logged as 48, and its partner 900 is what the
    // location's method receives.
    EXPECT_EQ(pfa_nd_fetch(r, 0x30), 0);
    EXPECT_EQ(calls(), (V{"4 500 " + std::to_string(r->type) + " 48", "76 bolt 1 900"}));
    int count, type;
    void **array;
    const wchar16 *instance, *generic;
    const char *fileName;
    ASSERT_EQ(pfa_get_instance_info(r, &count, &array, &instance, &generic, &type, &fileName), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(array[1], obj(12));
    EXPECT_EQ(type, r->type);
    EXPECT_STREQ(fileName, "bolt.prt");
    EXPECT_EQ(std::u16string(generic), u"bolt");
    EXPECT_EQ(std::u16string(instance), u"");

    /* A failing location still attaches, without an array; the earlier ND goes. */
    getStatus = 3;
    EXPECT_EQ(pfa_nd_fetch_all(r), 3);
    // The old objects 11 and 12 are released before the new fetch starts, and the full mask 0xffff
    // reads 65535.
    EXPECT_EQ(calls(), (V{"9 11", "9 12", "4 500 " + std::to_string(r->type) + " 65535", "76 bolt 1 900"}));
    ASSERT_EQ(pfa_get_instance_info(r, &count, &array, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(array, nullptr);

    /* No partners, or a location without the method: nothing attached. */
    e.partners = 0;
    EXPECT_EQ(pfa_nd_fetch_all(r), 0);
    // The variables still hold values from the earlier queries, so -1 and null show that a query
    // with nothing attached resets them.
    EXPECT_EQ(pfa_get_instance_info(r, &count, &array, &instance, &generic, &type, &fileName), 2);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(fileName, nullptr);
    e.partners = 1;
    r->location = LOC_B;
    EXPECT_EQ(pfa_nd_fetch_all(r), 0);
    EXPECT_EQ(pfa_get_instance_info(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    calls();
}

TEST_F(NdHooksTest, FetchAsksTheMakingInstanceOnceOrTheAliasCopy)
{
    Rec making;
    pfa_put_name(making, "bracket");
    pfa_put_ext(making, "prt");
    making->location = LOC_A;
    ASSERT_EQ(pfa_make_instance_name(making, "b12"), 0);
    // The second argument replaces only the file name: the location is asked for b12<bracket>,
    // while the attached information gets b12x.prt. The fetch uses the setting up, although it is
    // made for another record, r.
    set_making_instance_pfa(making, u"b12x");
    EXPECT_EQ(pfa_has_making_instance(), 1);
    EXPECT_EQ(pfa_nd_fetch_all(r), 0);
    EXPECT_EQ(pfa_has_making_instance(), 0);
    const wchar16 *instance, *generic;
    const char *fileName;
    ASSERT_EQ(pfa_get_instance_info(r, nullptr, nullptr, &instance, &generic, nullptr, &fileName), 0);
    EXPECT_EQ(calls().back(), "76 b12<bracket> 1 900");
    EXPECT_EQ(std::u16string(instance), u"b12");
    EXPECT_EQ(std::u16string(generic), u"bracket");
    EXPECT_STREQ(fileName, "b12x.prt");

    /* The alias applies by base name, ignoring case, to a copy. */
    pfa_nd_set_name_alias("BOLT", u"nut");
    EXPECT_EQ(pfa_nd_fetch_all(r), 0);
    ASSERT_EQ(pfa_get_instance_info(r, nullptr, nullptr, &instance, &generic, nullptr, &fileName), 0);
    EXPECT_EQ(calls().back(), "76 bolt 1 900");
    EXPECT_STREQ(fileName, "nut.prt");
    EXPECT_EQ(std::u16string(instance), u"");
    // The alias nut reaches the attached file name only; the record itself and the name the
    // location is asked for remain bolt.
    EXPECT_EQ(field(r, PFA_FIELD_NAME), "bolt");
}

TEST_F(NdHooksTest, InfoMovesTakesAndPropagatesWithEachCallersMask)
{
    void *objects[] = {obj(1), obj(2), obj(3)};
    ASSERT_EQ(pfa_nd_attach_array(r, 3, objects), 0);
    e.buffers = {};
    // The mask 65525 is 0xfff5, which lacks bits 0x2 and 0x8, so an empty answer from hook 5 is
    // not retried with 77.
    EXPECT_EQ(pfa_nd_propagate_record(r), 0);
    EXPECT_EQ(calls(), (V{"2 " + std::to_string(r->type) + " bolt.prt", "5 500 3 65525 1 2 3", "9 77"}));
    Rec other;
    EXPECT_EQ(pfa_nd_move_info(r, other), 0);
    EXPECT_EQ(pfa_get_instance_info(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    // Hook 10 accepts 1 and 3, which are released and counted; object 2 stays attached for the
    // steps below.
    EXPECT_EQ(pfa_nd_drop_accepted(other, 0x10), 2);
    EXPECT_EQ(calls(), (V{"10 1 16", "9 1", "10 2 16", "10 3 16", "9 3"}));
    pfa_nd_info *info = nullptr;
    ASSERT_EQ(pfa_nd_take_info(other, &info), 1);
    // Filled with a stale pointer so that the failed take can be seen to null it.
    pfa_nd_info *none = info;
    EXPECT_EQ(pfa_nd_take_info(other, &none), 0);
    EXPECT_EQ(none, nullptr);
    // Here the mask is 65533, or 0xfffd, again without the retry bit. The call also releases
    // object 2, so the test does not release the information itself.
    EXPECT_EQ(pfa_nd_propagate_info(info), 0);
    EXPECT_EQ(calls(), (V{"2 " + std::to_string(r->type) + " bolt.prt", "5 500 1 65533 2", "9 77", "9 2"}));
    EXPECT_EQ(pfa_nd_move_info(r, other), 2);
    EXPECT_EQ(pfa_nd_attach_array(nullptr, 0, nullptr), 11);
}

TEST_F(NdHooksTest, InfoIsReleasedWithItsRecordAndNotCopied)
{
    void *objects[] = {obj(5)};
    ASSERT_EQ(pfa_nd_attach_array(r, 1, objects), 0);
    pfa_file *copy = pfa_duplicate(r);
    // If the copy shared the information, object 5 would be released twice, once with each record.
    EXPECT_EQ(pfa_get_instance_info(copy, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    pfa_free_vyr_file(&copy);
    EXPECT_TRUE(calls().empty());
    pfa_free_vyr_file(&r.var());
    EXPECT_EQ(calls(), (V{"9 5"}));
}

TEST_F(NdHooksTest, NeutralDataIsStoredWhenItsRecordGoes)
{
    void *first[] = {obj(1)}, *second[] = {obj(2), obj(3)};
    EXPECT_EQ(pfa_attach_neutral_data(r, 1, first), 0);
    EXPECT_EQ(pfa_attach_neutral_data(r, 2, second), 0); /* the first is dropped unstored */
    pfa_file *copy = pfa_duplicate(r);
    pfa_free_vyr_file(&copy); /* a copy carries none */
    EXPECT_TRUE(calls().empty());
    pfa_free_vyr_file(&r.var());
    EXPECT_EQ(calls(), (V{"77 bolt 2 2 3"}));

    /* Through the saving-instance record, once. */
    Rec a, saving;
    pfa_put_name(a, "a");
    a->location = LOC_A;
    pfa_put_name(saving, "saver");
    saving->location = LOC_A;
    // The saving record serves one store: the first detach goes through saver and uses it up, the
    // second goes through a itself.
    set_saving_instance_pfa(saving);
    EXPECT_EQ(pfa_has_saving_instance(), 1);
    EXPECT_EQ(pfa_attach_neutral_data(a, 1, first), 0);
    EXPECT_EQ(pfa_detach_neutral_data(a), 0);
    EXPECT_EQ(pfa_has_saving_instance(), 0);
    EXPECT_EQ(pfa_attach_neutral_data(a, 1, first), 0);
    EXPECT_EQ(pfa_detach_neutral_data(a), 0);
    EXPECT_EQ(calls(), (V{"77 saver 1 1", "77 a 1 1"}));

    /* A location that does not store, or nothing to store: nothing attached. */
    a->location = LOC_B;
    EXPECT_EQ(pfa_attach_neutral_data(a, 1, first), 0);
    // The location is looked at when attaching: going back to LOC_A before the detach does not
    // bring the refused data back.
    a->location = LOC_A;
    EXPECT_EQ(pfa_attach_neutral_data(a, 0, first), 0);
    EXPECT_EQ(pfa_detach_neutral_data(a), 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(NdHooksTest, OneShotRecordsReportASecondSetUp)
{
    Rec one, two;
    pfa_put_name(one, "one");
    pfa_put_name(two, "two");
    set_making_instance_pfa(one, u"i1");
    // The second set-up is reported but still wins, and its null name is later read back as an
    // empty string.
    set_making_instance_pfa(two, nullptr);
    EXPECT_EQ(take(), crash("set_making_instance_pfa", "already set up"));
    pfa_file *kept = nullptr;
    wchar16 name[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_take_making_instance(&kept, name), 1);
    EXPECT_EQ(field(kept, PFA_FIELD_NAME), "two");
    // The record taken is separate from two and belongs to the caller, who frees it; two itself is
    // used again below.
    EXPECT_EQ(std::u16string(name), u"");
    pfa_free_vyr_file(&kept);
    EXPECT_EQ(pfa_take_making_instance(&kept, name), 0);
    EXPECT_EQ(kept, nullptr);

    set_saving_instance_pfa(one);
    set_saving_instance_pfa(two);
    EXPECT_EQ(take(), crash("set_saving_instance_pfa", "already set up"));
    EXPECT_EQ(pfa_take_saving_instance(&kept), 1);
    EXPECT_EQ(field(kept, PFA_FIELD_NAME), "two");
    pfa_free_vyr_file(&kept);
    // Clearing an empty slot is not a second set-up, so nothing is reported.
    set_saving_instance_pfa(nullptr);
    EXPECT_EQ(take(), "");
}

TEST_F(NdHooksTest, PairsModeAndNameAlias)
{
    pfa_nd_set_model_alias("m.prt", obj(8));
    EXPECT_EQ(pfa_nd_model_alias("m.prt"), obj(8));
    EXPECT_EQ(pfa_nd_model_alias("M.prt"), nullptr);
    // TearDown does not clear this pair, so the test has to do it.
    pfa_nd_set_model_alias(nullptr, nullptr);
    EXPECT_EQ(pfa_nd_model_alias("m.prt"), nullptr);
    // The mode outlives the test and TearDown leaves it alone, hence the saving and restoring.
    int before = pfa_nd_mode();
    pfa_nd_set_mode(1);
    EXPECT_EQ(pfa_nd_mode(), 1);
    pfa_nd_set_mode(before);

    const wchar16 *value = u"junk";
    // Without an alias the result is 4 and the junk value is overwritten with null.
    EXPECT_EQ(pfa_nd_name_alias("bolt", &value), 4);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(pfa_nd_has_name_alias(), 0);
    pfa_nd_set_name_alias("Bolt", u"nut");
    EXPECT_EQ(pfa_nd_has_name_alias(), 1);
    // Unlike the model pairs above, the alias name is compared without regard to case.
    EXPECT_EQ(pfa_nd_name_alias("bOLT", &value), 0);
    EXPECT_EQ(std::u16string(value), u"nut");
    pfa_nd_clear_name_alias();
    EXPECT_EQ(pfa_nd_name_alias("bolt", &value), 4);
}

} // namespace
