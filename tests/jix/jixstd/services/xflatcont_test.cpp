/*
 * Exercises the flat functions over the same containers, where raw pointers replace handles and a
 * failure is stored as the last exception while the call answers an undefined value. A macro
 * builds one row of functions per element type, and two typed tests run the same steps over the
 * bool, int, real and string rows. Values are turned into text so that one comparison serves the
 * four types. After a failure the tests check the answer and the stored exception's name, then
 * make a successful call that must empty the slot. The final test covers the type tests on null,
 * the undefined marker and real objects.
 */
#include "jix/jixstd/services/xflatcont.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "jix/jixstd/services/jixfwdproxy.h"
#include "tests/jix/jixstd/services/jixtest_fixture.h"

namespace {

/* What the slot holds: the exception's type name, "" when empty. */
std::string lastName()
{
    if (!jixHasLastException())
        return "";
    // The exception comes with a hold that must be released here. Its type name is copied into a
    // std::string first, so nothing points into the object afterwards.
    xthrowable *e = jixGetLastException();
    std::string name = static_cast<const char *>(xobjectof(e)->xgettype()->getName());
    xrcrelease(e);
    return name;
}

/* One row per element type: its functions and a way to make and read its
** plain values. */
#define FLAT_ROW(E, In, Out, Elem, SeqT, DictT)                                                                        \
    struct E##Row {                                                                                                    \
        typedef SeqT Seq;                                                                                              \
        typedef DictT Dict;                                                                                            \
        typedef In InT;                                                                                                \
        typedef Out OutT;                                                                                              \
        static constexpr auto seqnew = x##E##seqnew;                                                                   \
        static constexpr auto seqlength = x##E##seqlength;                                                             \
        static constexpr auto seqget = x##E##seqget;                                                                   \
        static constexpr auto seqset = x##E##seqset;                                                                   \
        static constexpr auto seqremove = x##E##seqremove;                                                             \
        static constexpr auto seqinsert = x##E##seqinsert;                                                             \
        static constexpr auto seqinsertseq = x##E##seqinsertseq;                                                       \
        static constexpr auto dictnew = x##E##dictnew;                                                                 \
        static constexpr auto dictlookup = x##E##dictlookup;                                                           \
        static constexpr auto dictgetvalueat = x##E##dictgetvalueat;                                                   \
        static constexpr auto dictgetkeyat = x##E##dictgetkeyat;                                                       \
        static constexpr auto dictset = x##E##dictset;                                                                 \
        static constexpr auto dictsetvalueat = x##E##dictsetvalueat;                                                   \
        static constexpr auto dictremove = x##E##dictremove;                                                           \
        static constexpr auto dictremoveat = x##E##dictremoveat;                                                       \
    };
// Pastes each element name into the function names, so int gives xintseqnew, xintseqget and so on,
// and creates the rows used below. The overloads that take a row must come after this line.
XFLAT_ELEMENTS(FLAT_ROW)

/* Plain values: samples in, readings out (a string view is adopted). */
unsigned char sampleOf(boolRow, int i) { return (unsigned char)(i & 1); }
// The row argument carries no data; it just selects the overload for the element type.
int32_t sampleOf(intRow, int i) { return 1000 + i; }
double sampleOf(realRow, int i) { return 0.5 + i; }
const char *sampleOf(stringRow, int i)
{
    // The first text has a non-ASCII character and the third is empty, so the tests also see that
    // empty text does not come back as null.
    static const char *const texts[] = {"caf\xc3\xa9", "b", "", "d"};
    return texts[i % 4];
}
std::string read(unsigned char v) { return std::to_string(v); }
std::string read(int32_t v) { return std::to_string(v); }
std::string read(double v)
{
    // Walks the copied bytes from the last to the first, which on a little-endian machine prints
    // the most significant byte first and matches the hex that Python gives. Comparing bits avoids
    // rounding in a decimal text.
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    std::string hex;
    char two[3];
    for (int i = 7; i >= 0; i--) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}
std::string read(__xstring_c v)
{
    // Passing false takes over the hold that came with the string, and s releases it on return. A
    // returned string must therefore be read exactly once: skipping it leaks, and reading it twice
    // releases it twice.
    xstring s(v, false);
    return s.IsNull() ? "<null>" : std::string(static_cast<const char *>(s));
}
std::string expectedOf(unsigned char v) { return read(v); }
std::string expectedOf(int32_t v) { return read(v); }
std::string expectedOf(double v) { return read(v); }
// Input strings are borrowed literals and must not go through read, which would adopt them.
std::string expectedOf(const char *v) { return v; }

/* The undefined answers as their bits: 9e125's from Python's
** struct.pack('>d', 9e125).hex(). */
std::string undefinedText(boolRow) { return "129"; }
// The bit pattern 0x80000001 prints as -2147483647.
std::string undefinedText(intRow) { return std::to_string((int32_t)0x80000001); }
std::string undefinedText(realRow) { return "5a1545d516df5d06"; }
// For strings a failed call shows up as a null, which stays distinct from the empty sample.
std::string undefinedText(stringRow) { return "<null>"; }

template <class R> class FlatContainers : public jixtest::JixCore {
};
typedef testing::Types<boolRow, intRow, realRow, stringRow> Rows;
TYPED_TEST_SUITE(FlatContainers, Rows);

TYPED_TEST(FlatContainers, SequenceOperationsAndFailures)
{
    typedef TypeParam R;
    R row;
    typename R::Seq *seq = R::seqnew();
    ASSERT_NE(seq, nullptr);
    // A new container arrives with one hold that belongs to the caller.
    EXPECT_EQ(xrcgetcount(seq), 1);
    EXPECT_EQ(R::seqlength(seq), 0);
    R::seqinsert(seq, 0, sampleOf(row, 0));
    // Index 1 equals the current length, so this set extends the sequence from one element to two.
    R::seqset(seq, 1, sampleOf(row, 1));
    EXPECT_EQ(R::seqlength(seq), 2);
    EXPECT_EQ(read(R::seqget(seq, 0)), expectedOf(sampleOf(row, 0)));
    EXPECT_EQ(read(R::seqget(seq, 1)), expectedOf(sampleOf(row, 1)));
    typename R::Seq *other = R::seqnew();
    R::seqinsert(other, 0, sampleOf(row, 2));
    // Gives the order sample 0, sample 2, sample 1.
    R::seqinsertseq(seq, 1, other);
    EXPECT_EQ(R::seqlength(seq), 3);
    EXPECT_EQ(read(R::seqget(seq, 1)), expectedOf(sampleOf(row, 2)));
    // The end index is excluded, so sample 0 alone goes and samples 2 and 1 remain. The failure
    // cases below rely on this length of 2.
    R::seqremove(seq, 0, 1);
    EXPECT_EQ(read(R::seqget(seq, 0)), expectedOf(sampleOf(row, 2)));
    EXPECT_EQ(lastName(), "");

    // A failing call, its answer as text, and the exception type it must store. Calls without a
    // result return the undefined text themselves, so for them the stored exception is the real
    // check.
    struct Failure {
        const char *what;
        std::function<std::string()> call;
        const char *stored;
    } failures[] = {
        {"get -1", [&] { return read(R::seqget(seq, -1)); }, "jixlib::XNegativeIndex"},
        {"get length", [&] { return read(R::seqget(seq, R::seqlength(seq))); }, "jixlib::XInvalidSeqIndex"},
        {"set -1",
         [&] {
             R::seqset(seq, -1, sampleOf(row, 0));
             return undefinedText(row);
         },
         "jixlib::XNegativeIndex"},
        {"insert -1",
         [&] {
             R::seqinsert(seq, -1, sampleOf(row, 0));
             return undefinedText(row);
         },
         "jixlib::XNegativeIndex"},
        {"remove -1",
         [&] {
             R::seqremove(seq, -1, 0);
             return undefinedText(row);
         },
         "jixlib::XNegativeIndex"},
        {"insertseq -1",
         [&] {
             R::seqinsertseq(seq, -1, other);
             return undefinedText(row);
         },
         "jixlib::XNegativeIndex"},
        {"length of null", [&] { return std::to_string(R::seqlength(nullptr)); }, "jixlib::XNull"},
        {"get of null", [&] { return read(R::seqget(nullptr, 0)); }, "jixlib::XNull"},
        {"set of null",
         [&] {
             R::seqset(nullptr, 0, sampleOf(row, 0));
             return undefinedText(row);
         },
         "jixlib::XNull"},
    };
    for (const Failure &f : failures) {
        std::string answer = f.call();
        // The length is an int32_t for each row, so its failure answer is the integer one whatever
        // the element type.
        if (std::string(f.what) == "length of null")
            EXPECT_EQ(answer, std::to_string((int32_t)0x80000001)) << f.what;
        else
            EXPECT_EQ(answer, undefinedText(row)) << f.what;
        EXPECT_EQ(lastName(), f.stored) << f.what;
        /* The next successful call empties the slot. */
        EXPECT_EQ(R::seqlength(seq), 2) << f.what;
        EXPECT_EQ(lastName(), "") << f.what;
    }
    /* A read in range after a failure empties the slot too (plain elements
    ** read without the barrier only while the slot is empty). */
    for (int32_t index : {-1, 2}) {
        // The result is not compared, but it still passes through read so that a string answer
        // would be released.
        read(R::seqget(seq, index));
        EXPECT_NE(lastName(), "") << index;
        EXPECT_EQ(read(R::seqget(seq, 1)), expectedOf(sampleOf(row, 1))) << index;
        EXPECT_EQ(lastName(), "") << index;
    }
    /* Every call gave its hold back. */
    EXPECT_EQ(xrcgetcount(seq), 1);
    EXPECT_EQ(xrcgetcount(other), 1);
    // These are raw pointers with no handle around them, so the test has to give back its own
    // holds.
    xrcrelease(seq);
    xrcrelease(other);
}

TYPED_TEST(FlatContainers, DictionaryOperationsAndFailures)
{
    typedef TypeParam R;
    R row;
    typename R::Dict *dict = R::dictnew();
    ASSERT_NE(dict, nullptr);
    R::dictset(dict, "k", sampleOf(row, 0));
    // Receives the result of a lookup. In the string row each fill brings a string to adopt, so
    // the value is read once after each call that writes it.
    typename R::OutT value{};
    EXPECT_EQ(R::dictlookup(dict, "k", &value), 1);
    EXPECT_EQ(read(value), expectedOf(sampleOf(row, 0)));
    // A missing key is not an error: the answer is 0, and the output pointer may be null.
    EXPECT_EQ(R::dictlookup(dict, "missing", nullptr), 0);

    int32_t slot = -1;
    // Stops at the first occupied bucket; the dictionary holds just "k", so that is its slot.
    for (int32_t i = 0; i < dict->slotCount() && slot < 0; i++) {
        // Left without a value on purpose of the check below: for a free bucket the function
        // answers 0 and still has to write a null key.
        __xstring_c key;
        if (R::dictgetkeyat(dict, i, &key)) {
            EXPECT_EQ(read(key), "k");
            slot = i;
        } else {
            EXPECT_EQ(read(key), "<null>");
        }
    }
    ASSERT_GE(slot, 0);
    R::dictsetvalueat(dict, slot, sampleOf(row, 1));
    EXPECT_EQ(R::dictgetvalueat(dict, slot, &value), 1);
    EXPECT_EQ(read(value), expectedOf(sampleOf(row, 1)));
    EXPECT_EQ(lastName(), "");

    // The slot count is the first index past the end.
    int32_t past = dict->slotCount();
    // Here the answer is a number with three outcomes: 1 for found, 0 for not found and 0x81 for a
    // failed call. Lambdas around calls without a result return 0x81 themselves, leaving the
    // stored exception as the check.
    struct Failure {
        const char *what;
        std::function<int()> call;
        const char *stored;
    } failures[] = {
        {"lookup null key", [&] { return (int)R::dictlookup(dict, nullptr, nullptr); }, "jixlib::XNull"},
        {"getvalueat -1", [&] { return (int)R::dictgetvalueat(dict, -1, nullptr); }, "jixlib::XNegativeIndex"},
        {"getkeyat -1", [&] { return (int)R::dictgetkeyat(dict, -1, nullptr); }, "jixlib::XNegativeIndex"},
        {"setvalueat past",
         [&] {
             R::dictsetvalueat(dict, past, sampleOf(row, 0));
             return 0x81;
         },
         "jixlib::XInvalidDictIndex"},
        {"removeat past",
         [&] {
             R::dictremoveat(dict, past);
             return 0x81;
         },
         "jixlib::XInvalidDictIndex"},
        {"set null key",
         [&] {
             R::dictset(dict, nullptr, sampleOf(row, 0));
             return 0x81;
         },
         "jixlib::XNull"},
        {"lookup in null", [&] { return (int)R::dictlookup(nullptr, "k", nullptr); }, "jixlib::XNull"},
        {"remove in null",
         [&] {
             R::dictremove(nullptr, "k");
             return 0x81;
         },
         "jixlib::XNull"},
    };
    for (const Failure &f : failures) {
        EXPECT_EQ(f.call(), 0x81) << f.what;
        EXPECT_EQ(lastName(), f.stored) << f.what;
        // A successful lookup after each failure shows that the entry survived and empties the
        // slot for the next case.
        EXPECT_EQ(R::dictlookup(dict, "k", nullptr), 1) << f.what;
        EXPECT_EQ(lastName(), "") << f.what;
    }
    // Uses the slot found earlier, which stays valid because no key has been added or removed
    // since.
    R::dictremoveat(dict, slot);
    EXPECT_EQ(R::dictlookup(dict, "k", nullptr), 0);
    R::dictset(dict, "j", sampleOf(row, 2));
    R::dictremove(dict, "j");
    EXPECT_EQ(R::dictlookup(dict, "j", nullptr), 0);
    EXPECT_EQ(xrcgetcount(dict), 1);
    xrcrelease(dict);
}

class FlatObjects : public jixtest::JixCore {};

TEST_F(FlatObjects, TypeTestsOnNullMarkerAndObjects)
{
    xrchandle<xintsequence> seq(xintsequence_new());
    // The object's own type, a base type and an unrelated sequence type, so the answers for null
    // and the marker are seen not to depend on the type asked for.
    xrtti *types[] = {xintsequence::rtti(), xrttiobject::get_object(), xrealsequence::rtti()};
    for (xrtti *type : types) {
        // Null passes as an instance of each of these types, while the undefined marker passes as
        // none of them.
        EXPECT_EQ(xobjistype(nullptr, type), 1);
        EXPECT_EQ(xobjisa(nullptr, type), 1);
        EXPECT_EQ(xobjistype(XOBJECT_UNDEFINED, type), 0);
        EXPECT_EQ(xobjisa(XOBJECT_UNDEFINED, type), 0);
    }
    EXPECT_EQ(xobjistype(seq, xintsequence::rtti()), 1);
    // xobjistype wants the exact type, so the base type fails here, while xobjisa on the next line
    // accepts it.
    EXPECT_EQ(xobjistype(seq, xrttiobject::get_object()), 0);
    EXPECT_EQ(xobjisa(seq, xrttiobject::get_object()), 1);
    EXPECT_EQ(xobjisa(seq, xrealsequence::rtti()), 0);
}

} // namespace
