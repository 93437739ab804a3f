/*
 * Checks the sequences and dictionaries directly through their classes. Sequence rules run as one
 * typed test over four element kinds, with Elem supplying samples, the empty value and the
 * expected first room. Dictionary tests compare the hash and probe step with a Python computation,
 * then use exact entry counts to reach the points where the table grows, shrinks or reuses a
 * deleted bucket. Counted objects report to a shared tally, which shows whether elements are
 * released once and at the right time. The tally is reset before each test, so its numbers belong
 * to that test alone.
 */
#include "jix/jixstd/services/xcontainer.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/jix/jixstd/services/jixtest_fixture.h"
#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

namespace {

using jixtest::Counted;
using jixtest::tally;

class Containers : public jixtest::JixCore {
protected:
    void SetUp() override
    {
        jixtest::JixCore::SetUp();
        // tally() refers to state shared between tests; without this reset, counts such as
        // "destroyed is 1" would depend on what ran before.
        tally() = jixtest::Tally();
    }
};

/* ---- Sequences: one set of index rules over four element kinds ---- */

template <class T> struct Elem;
// Each Elem specialisation ties an element type to its sequence class, and initialRoom is the
// capacity expected after the first growth. Samples here start at 100, so for the indexes used
// none equals the empty value 0.
template <> struct Elem<int32_t> {
    typedef xintsequence Seq;
    static int32_t make(int i) { return i + 100; }
    static int32_t empty() { return 0; }
    static size_t initialRoom() { return 64; }
};
template <> struct Elem<xstring> {
    typedef xstringsequence Seq;
    static xstring make(int i) { return xstring::Printf("s%d", i); }
    static xstring empty() { return xstring(); }
    static size_t initialRoom() { return 22; }
};
template <> struct Elem<xany> {
    typedef xanysequence Seq;
    // make(0) holds the integer 0, which is still distinct from the undefined xany that fills
    // gaps.
    static xany make(int i)
    {
        xany a;
        a = (int32_t)i;
        return a;
    }
    static xany empty() { return xany(); }
    static size_t initialRoom() { return 11; }
};
typedef xrchandle<Counted> CountedHandle;
// Gives the handle sequence a class of its own and inherits the constructors, so it can be created
// empty or with a given room like the others.
class CountedSeq : public xtcsequence<CountedHandle> {
public:
    using xtcsequence<CountedHandle>::xtcsequence;
};
template <> struct Elem<CountedHandle> {
    typedef CountedSeq Seq;
    // The index is ignored and each call creates a new object. Two results of make(3) are
    // therefore not the same, which is why the tests keep a sample in a variable to compare it
    // later.
    static CountedHandle make(int) { return CountedHandle(new Counted()); }
    static CountedHandle empty() { return CountedHandle(); }
    static size_t initialRoom() { return 64; }
};

bool same(int32_t a, int32_t b) { return a == b; }
// Null is tested first, so a null on the left matches just another null and a gap cannot pass for
// empty text.
bool same(const xstring &a, const xstring &b) { return a.IsNull() ? b.IsNull() : a == b; }
bool same(const xany &a, const xany &b) { return a == b; }
// Handles match when they point to the same object, not when two objects look alike.
bool same(const CountedHandle &a, const CountedHandle &b) { return a.get() == b.get(); }

template <class T> class SequenceRules : public Containers {
};
typedef ::testing::Types<int32_t, xstring, xany, CountedHandle> ElementKinds;
TYPED_TEST_SUITE(SequenceRules, ElementKinds);

TYPED_TEST(SequenceRules, IndexRulesGrowthAndRemoval)
{
    typedef Elem<TypeParam> E;
    {
        xrchandle<typename E::Seq> seq(new typename E::Seq());
        EXPECT_EQ(seq->length(), 0);
        // A new sequence has no storage until an element needs it.
        EXPECT_EQ(seq->data, nullptr);
        EXPECT_FALSE(testThrown<jixXInvalidSeqIndex>([&] { seq->get(0); }).isNull());
        auto neg = testThrown<jixXNegativeIndex>([&] { seq->get(-1); });
        ASSERT_FALSE(neg.isNull());
        EXPECT_EQ(neg->getIndex(), -1);

        TypeParam v3 = E::make(3);
        // Setting past the end extends the sequence: index 3 on an empty one gives length 4, with
        // indexes 0 to 2 filled with the empty value.
        seq->set(3, v3);
        ASSERT_EQ(seq->length(), 4);
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(same(seq->get(i), E::empty())) << i;
        EXPECT_TRUE(same(seq->get(3), v3));
        auto past = testThrown<jixXInvalidSeqIndex>([&] { seq->get(4); });
        ASSERT_FALSE(past.isNull());
        EXPECT_EQ(past->getIndex(), 4);
        EXPECT_TRUE(past->getJixObject() == static_cast<const xobject *>(seq.get()));
        past.release();

        /* insert past the end fills with empty elements */
        TypeParam v6 = E::make(6);
        // The length is 4 here, so inserting at 6 fills 4 and 5 and ends at length 7.
        seq->insert(6, v6);
        ASSERT_EQ(seq->length(), 7);
        EXPECT_TRUE(same(seq->get(4), E::empty()));
        EXPECT_TRUE(same(seq->get(6), v6));
        EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { seq->insert(-1, v6); }).isNull());
        EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { seq->set(-2, v6); }).isNull());

        /* remove in either order, clamped, and past the end */
        seq->remove(5, 3); /* removes 3 and 4 */
        // The bounds are put in order and the upper one is excluded, so two of the seven elements
        // go and v6 moves from index 6 to 4.
        ASSERT_EQ(seq->length(), 5);
        EXPECT_TRUE(same(seq->get(4), v6));
        seq->remove(7, 9);
        EXPECT_EQ(seq->length(), 5);
        // The end is clamped to the length: 4 to 100 becomes 4 to 5 and removes one element.
        seq->remove(4, 100);
        EXPECT_EQ(seq->length(), 4);
        EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { seq->remove(-1, 2); }).isNull());
        EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { seq->remove(1, -2); }).isNull());

        /* growth from the initial room doubles */
        seq->clear();
        EXPECT_EQ(seq->length(), 0);
        // Filling exactly to the initial room must not grow the storage; the add after the loop is
        // the first that needs more. For xany that means 11 elements in a room of 11, then 22.
        for (size_t i = 0; i < E::initialRoom(); i++)
            seq->append(E::make((int)i));
        EXPECT_EQ((size_t)seq->room(), E::initialRoom());
        seq->add(E::make(999));
        EXPECT_EQ((size_t)seq->room(), 2 * E::initialRoom());
        EXPECT_EQ((size_t)seq->length(), E::initialRoom() + 1);
        // Runs after the storage has grown, so it also shows that elements survived the move.
        // ASSERT stops at the first mismatch.
        for (size_t i = 0; i < E::initialRoom(); i++)
            ASSERT_TRUE(same(seq->get((int)i), seq->elementAt((int)i)));

        /* inserting a sequence, itself included */
        xrchandle<typename E::Seq> other(new typename E::Seq(10));
        // The constructor argument is capacity, not length.
        EXPECT_EQ(other->room(), 10);
        EXPECT_EQ(other->length(), 0);
        other->append(E::make(1));
        other->append(E::make(2));
        // The source is also the target, so its elements move while they are being copied. From A,
        // B, inserting at 1 must give A, A, B, B; reading the source after shifting it in place
        // would give something else.
        other->insertAll(1, other.get());
        ASSERT_EQ(other->length(), 4);
        EXPECT_TRUE(same(other->get(1), other->get(0)));
        EXPECT_TRUE(same(other->get(2), other->get(3)));
        seq->insertAll(0, other.get());
        EXPECT_TRUE(same(seq->get(0), other->get(0)));
        // The sequence held one more than its initial room and received four elements, hence the
        // 5.
        EXPECT_EQ((size_t)seq->length(), E::initialRoom() + 5);
    }
    // Compared after the inner block, once the handles, samples and sequences are gone. An element
    // released too seldom would leave the two counts unequal.
    EXPECT_EQ(tally().constructed, tally().destroyed);
}

TEST_F(Containers, PlainGapsReadAsZero)
{
    xrchandle<xintsequence> seq(new xintsequence());
    // The rounds matter: each ends by writing -1 everywhere and clearing, so the next may meet old
    // values in kept storage. Gaps must be written as zero rather than assumed zero.
    for (int round = 0; round < 3; round++) {
        // Leaves a gap at 0 to 199, and the insert after it another at 201 to 299.
        seq->set(200, 7);
        seq->insert(300, 8);
        for (int i = 0; i < 200; i++)
            ASSERT_EQ(seq->get(i), 0) << i;
        for (int i = 201; i < 300; i++)
            ASSERT_EQ(seq->get(i), 0) << i;
        for (int i = 0; i < seq->length(); i++)
            seq->set(i, -1);
        seq->clear();
    }
}

TEST_F(Containers, AssigningAHandleItsOwnObjectKeepsIt)
{
    xrchandle<CountedSeq> seq(new CountedSeq());
    seq->append(CountedHandle(new Counted()));
    // A borrowed pointer: the temporary handle from get is gone after this line, leaving the
    // sequence as sole owner with a count of 1.
    Counted *c = seq->get(0).get();
    EXPECT_EQ(xrcgetcount(c), 1);
    // The argument may be the very slot being written. Releasing the old object before holding the
    // new one would destroy it, as the sequence has the last hold.
    seq->set(0, seq->elementAt(0));
    seq->elementAt(0) = seq->elementAt(0);
    EXPECT_EQ(xrcgetcount(c), 1);
    EXPECT_EQ(tally().destroyed, 0);
    seq->clear();
    // The object is gone now and c must not be used, so the tally is read instead of the reference
    // count.
    EXPECT_EQ(tally().destroyed, 1);
    // Clearing a sequence destroys its elements but keeps its room.
    EXPECT_EQ(seq->room(), 64);
}

/* ---- Dictionaries ---- */

TEST_F(Containers, HashAndProbeMatchAnIndependentComputation)
{
    // The empty key must stay first and be the sole one: its hex text is empty, the shell drops it
    // from the arguments, and the script puts b'' back in front. The last key is split in two
    // literals because the 'e' would otherwise be read as part of the hex escape.
    const std::vector<std::string> keys = {"",
                                           "a",
                                           "key",
                                           "\xC3\xA9",
                                           "\xE6\x97\xA5\xE6\x9C\xAC",
                                           "\xFF\xFE",
                                           "hello world",
                                           "jixlib::XNull",
                                           "Gr\xC3\xB6\xC3\x9F"
                                           "e"};
    std::ostringstream hex;
    for (const std::string &k : keys)
        hex << testHex(k) << ' ';
    /* The formula written out again in Python, over signed bytes. */
    std::string py =
        testCommandOutput("python3 - " + hex.str() +
                          " <<'EOF'\n"
                          "import sys\n"
                          "M=0xffffffff\n"
                          "def sb(b): return b-256 if b>127 else b\n"
                          "out=[]\n"
                          "keys=[bytes.fromhex(a) for a in sys.argv[1:]]\n"
                          "keys=[b''] + keys\n"
                          "for k in keys:\n"
                          "    h=0\n"
                          "    for c in k: h=(h*31+sb(c))&M\n"
                          "    h=(h+(~(h<<9)&M))&M; h^=h>>14; h=(h+(h<<4))&M; h^=h>>10\n"
                          "    n=len(k)\n"
                          "    s=1 if n==0 else (2*sb(k[0])+1 if n<=2 else 2*(sb(k[n//2+1])^sb(k[n-2])^sb(k[1]))+1)\n"
                          "    out.append('%08x/%08x/%d' % (h, s&M, h%32))\n"
                          "print(' '.join(out))\n"
                          "EOF");
    ASSERT_FALSE(py.empty()) << "python3 is needed";
    std::ostringstream ours;
    for (size_t i = 0; i < keys.size(); i++) {
        uint32_t h = xbasedictionary::hash(keys[i].data(), keys[i].size());
        // The step has the form 2x + 1 and is thus odd, so in a table whose slot count is a power
        // of two a probe visits each bucket before repeating. For "key" the script's formula
        // reduces to 'y', 121, giving 243.
        uint32_t s = xbasedictionary::probeStep(keys[i].data(), keys[i].size());
        char b[40];
        // Must print in the same layout as the script, since the two results are compared as whole
        // strings.
        std::snprintf(b, sizeof b, "%08x/%08x/%u", h, s, h % 32);
        ours << (i ? " " : "") << b;
    }
    EXPECT_EQ(ours.str(), py);
    /* A few values kept here too, so a change of the script cannot hide one. */
    EXPECT_EQ(xbasedictionary::hash("a", 1), 0xfff7296au);
    EXPECT_EQ(xbasedictionary::hash("\xC3\xA9", 2), 0x01067274u);
    // For one or two bytes the first byte alone decides: 0xC3 is -61 as a signed char, and 2 * -61
    // + 1 = -121, which is 0xffffff87 in 32 bits.
    EXPECT_EQ(xbasedictionary::probeStep("\xC3\xA9", 2), 0xffffff87u);
    EXPECT_EQ(xbasedictionary::hash("\xFF\xFE", 2), 0x00045ed8u);
}

TEST_F(Containers, DictionaryGrowsAtTheBoundaries)
{
    xrchandle<xintdictionary> d(new xintdictionary());
    // No buckets exist before the first key is set.
    EXPECT_EQ(d->slotCount(), 0);
    char key[16];
    for (int i = 0; i < 30; i++) {
        std::snprintf(key, sizeof key, "k%d", i);
        d->set(key, i);
    }
    EXPECT_EQ(d->slotCount(), 32); /* the 30th key: 29 * 100 / 32 = 90, not above 90 */
    d->set("k0", 1000);            /* 30 entries: 93 > 90, doubles though the key exists */
    EXPECT_EQ(d->slotCount(), 64);
    int32_t v = 0;
    EXPECT_TRUE(d->lookup("k0", &v));
    EXPECT_EQ(v, 1000);

    xrchandle<xintdictionary> e(new xintdictionary());
    for (int i = 0; i < 31; i++) {
        std::snprintf(key, sizeof key, "k%d", i);
        e->set(key, i);
    }
    EXPECT_EQ(e->slotCount(), 64); /* the 31st key doubles first */
    // Growing changes the bucket of many keys, so each one is looked up again to show that
    // rehashing lost none.
    for (int i = 0; i < 31; i++) {
        std::snprintf(key, sizeof key, "k%d", i);
        ASSERT_TRUE(e->lookup(key, &v));
        EXPECT_EQ(v, i);
    }

    xrchandle<xintdictionary> hundred(xintdictionary_new(100));
    // Room for 100 entries gives 128 buckets. The last insertion sees 99 * 100 / 128 = 77, so
    // filling it causes no growth.
    EXPECT_EQ(hundred->slotCount(), 128);
    for (int i = 0; i < 100; i++) {
        std::snprintf(key, sizeof key, "n%d", i);
        hundred->set(key, i);
    }
    EXPECT_EQ(hundred->slotCount(), 128);
}

TEST_F(Containers, DictionaryShrinksOnlyBelowBothLimits)
{
    xrchandle<xintdictionary> d(new xintdictionary());
    char key[16];
    // The 31st key doubles the table to 64, and the 45th sees 44 * 100 / 64 = 68, so it stays
    // there.
    for (int i = 0; i < 45; i++) {
        std::snprintf(key, sizeof key, "k%d", i);
        d->set(key, i);
    }
    ASSERT_EQ(d->slotCount(), 64);
    /* 44 left: 68 < 70 but 44 * 100 / 32 = 137 is not under 90 */
    EXPECT_TRUE(d->remove("k0"));
    EXPECT_EQ(d->slotCount(), 64);
    // Removes k1 to k15, fifteen keys, taking the count from 44 to 29.
    for (int i = 1; i < 16; i++) {
        std::snprintf(key, sizeof key, "k%d", i);
        d->remove(key);
    }
    EXPECT_EQ(d->slotCount(), 64); /* 29 left: 29 * 100 / 32 = 90, not under 90 */
    d->remove("k16");              /* 28 left: 43 < 70 and 87 < 90 */
    // Both limits hold for the first time, so the table halves. The second limit keeps the smaller
    // table from being above its own growth limit at once.
    EXPECT_EQ(d->slotCount(), 32);
    int entries = 0;
    // Counts occupied buckets by walking the table, which shows that halving it kept the 28
    // entries.
    for (int i = 0; i < d->slotCount(); i++)
        entries += d->getKeyAt(i, nullptr);
    EXPECT_EQ(entries, 28);
    for (int i = 17; i < 45; i++) {
        std::snprintf(key, sizeof key, "k%d", i);
        d->remove(key);
    }
    // Even with no entries left the table does not go below 32 buckets.
    EXPECT_EQ(d->slotCount(), 32);
    EXPECT_FALSE(d->remove("k1"));
    // Removing a null key answers false like a missing one, whereas lookup and set throw on null.
    EXPECT_FALSE(d->remove(nullptr));
}

TEST_F(Containers, NewKeysTakeTheLastDeletedBucketOnTheirPath)
{
    xrchandle<xintdictionary> d(new xintdictionary());
    /* Keys on one probe path: same hash start found by search. */
    std::vector<std::string> path;
    char key[16];
    const std::string target = "t";
    uint32_t start = xbasedictionary::hash("t", 1) % 32;
    // For "t", 116, the step is 2 * 116 + 1 = 233, so its second bucket lies 9 after the first,
    // modulo 32.
    uint32_t step = xbasedictionary::probeStep("t", 1);
    for (int i = 0; path.size() < 2 && i < 100000; i++) {
        std::snprintf(key, sizeof key, "p%d", i);
        uint32_t h = xbasedictionary::hash(key, std::strlen(key)) % 32;
        // The first key found must start in t's first bucket and the second key in t's second
        // bucket. Each then sits in its own home bucket, and together they cover the start of t's
        // path.
        if (h == (start + step * path.size()) % 32)
            path.push_back(key);
    }
    ASSERT_EQ(path.size(), 2u);
    d->set(path[0].c_str(), 1);
    d->set(path[1].c_str(), 2);
    int32_t slot0, slot1, found;
    ASSERT_TRUE(d->find(path[0].c_str(), &slot0));
    ASSERT_TRUE(d->find(path[1].c_str(), &slot1));
    EXPECT_EQ((uint32_t)slot0, start);
    // Leaves two deleted buckets in a row on t's path. Taking the first one would put "t" in
    // slot0, so the final check can tell the two policies apart.
    d->remove(path[0].c_str());
    d->remove(path[1].c_str());
    d->set("t", 3);
    ASSERT_TRUE(d->find("t", &found));
    EXPECT_EQ(found, slot1); /* the last deleted bucket passed wins */
}

TEST_F(Containers, DictionaryIndexErrorsAndKeyCopies)
{
    xrchandle<xstringdictionary> d(new xstringdictionary());
    char text[] = "key";
    d->set(text, xstring("v"));
    // Changing the caller's buffer after set must not alter the entry, so the dictionary needs its
    // own copy of the key.
    text[0] = 'X';
    xstring v;
    EXPECT_TRUE(d->lookup("key", &v));
    EXPECT_EQ(v, "v");
    EXPECT_FALSE(d->lookup("Xey", &v));
    EXPECT_FALSE(testThrown<jixXNull>([&] { d->lookup(nullptr, &v); }).isNull());
    EXPECT_FALSE(testThrown<jixXNull>([&] { d->set(XTEXT_NULL, xstring()); }).isNull());
    EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { d->getKeyAt(-1, nullptr); }).isNull());
    // An index equal to the slot count is past the end. getKeyAt answers false there, while
    // removeAt and setValueAt throw.
    EXPECT_FALSE(d->getKeyAt(32, nullptr));
    auto e = testThrown<jixXInvalidDictIndex>([&] { d->removeAt(32); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getIndex(), 32);
    EXPECT_FALSE(testThrown<jixXInvalidDictIndex>([&] { d->setValueAt(32, xstring()); }).isNull());
    int occupied = -1;
    for (int i = 0; i < d->slotCount(); i++)
        if (d->getKeyAt(i, nullptr))
            occupied = i;
    ASSERT_GE(occupied, 0);
    // With a single entry the neighbouring bucket is free, and setting a value there answers false
    // instead of creating an entry. The modulo wraps from 31 to 0.
    EXPECT_FALSE(d->setValueAt((occupied + 1) % 32, xstring("w")));
    EXPECT_TRUE(d->setValueAt(occupied, xstring("w")));
    EXPECT_TRUE(d->lookup("key", &v));
    EXPECT_EQ(v, "w");
    d->clear();
    // Unlike a sequence, a cleared dictionary gives up its buckets.
    EXPECT_EQ(d->slotCount(), 0);
}

TEST_F(Containers, DictionaryValuesReleaseTheirObjects)
{
    {
        xrchandle<xanydictionary> d(new xanydictionary());
        char key[16];
        for (int i = 0; i < 100; i++) {
            std::snprintf(key, sizeof key, "k%d", i);
            d->set(key, xany(static_cast<xobject *>(new Counted())));
        }
        // The table has grown several times by now, and moving entries must not release their
        // objects.
        EXPECT_EQ(tally().destroyed, 0);
        d->remove("k5");
        EXPECT_EQ(tally().destroyed, 1);
        xrchandle<xanydictionary> copy(new xanydictionary());
        // The copy holds the same objects, so both dictionaries and the looked-up value must let
        // go before the counts can match after the block.
        copy->copyFrom(*d);
        EXPECT_EQ(copy->slotCount(), d->slotCount());
        xany a;
        EXPECT_TRUE(copy->lookup("k7", &a));
    }
    EXPECT_EQ(tally().destroyed, tally().constructed);
}

TEST_F(Containers, AFailedKeyCopyThrowsAndChangesNothing)
{
    xrchandle<xstringdictionary> d(new xstringdictionary());
    d->set("a", xstring("1"));
    // Created before the failure is armed, so that its own allocation is not the one that fails.
    xstring two("2");
    bool threw = false;
    allocFailArm(1);
    try {
        d->set("b", two);
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    // Disarms before the remaining checks, which may allocate, and also confirms that the armed
    // failure took place.
    EXPECT_TRUE(allocFailDisarm());
    EXPECT_TRUE(threw);
    EXPECT_EQ(d->count, 1u);
    EXPECT_FALSE(d->lookup("b", nullptr));
    xstring v;
    EXPECT_TRUE(d->lookup("a", &v));
    EXPECT_EQ(v, "1");
    // Setting the same key again must work, so the failed attempt may not leave a half-made entry
    // behind.
    d->set("b", two);
    EXPECT_EQ(d->count, 2u);
}

} // namespace
