/*
 * Exercises xany, a holder whose value can be undefined, null, boolean, integer, real, string,
 * enumeration or object. Assigning a value picks the kind, and later reads, comparisons and type
 * tests go by that kind, so the tests assign first and then look at what comes back. Reads of an
 * undefined or null holder answer the sentinel of the type asked for. Reads of a wrong kind also
 * answer the undefined sentinel, but leave a message that abortSeenText returns. Objects are
 * shared by reference count, which is checked around copies and overwrites. The last test covers
 * the string helpers on null and non-ASCII text.
 */
#include "jix/jixbase/inc/jixxobj_i.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/jix/jixstd/services/jixtest_fixture.h"
#include "tests/support/vyrtestcmd.h"

namespace {

using jixtest::Counted;

class XAny : public jixtest::JixCore {};

// Copies the eight bytes of the double into an integer and prints it as 16 hex digits, so two
// reals match here when their bits match. For example, 1.0 gives "3ff0000000000000". The 17th char
// of the buffer holds the terminator.
std::string bitsOf(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)u);
    return buf;
}

TEST_F(XAny, RealSentinelsHaveThePythonBits)
{
    // The '>d' format packs the most significant byte first, which is the digit order bitsOf
    // prints on any host.
    std::string py = testCommandOutput(
        "python3 -c \"import struct; print(struct.pack('>d', 1e126).hex(), struct.pack('>d', 9e125).hex())\"");
    ASSERT_FALSE(py.empty()) << "python3 is needed";
    EXPECT_EQ(py, bitsOf(XREAL_NULL) + " " + bitsOf(XREAL_UNDEFINED));
    // This fixed text for 1e126 keeps the expectation independent of the script.
    EXPECT_EQ(bitsOf(XREAL_NULL), "5a17a2ecc414a03f");
}

/* What each absent state reads as. */
TEST_F(XAny, UndefinedAndNullReadAsTheirSentinels)
{
    xany u;
    xany n;
    // The cast selects the object assignment; a bare nullptr could also convert to a text pointer.
    n = static_cast<xobject *>(nullptr);
    EXPECT_EQ(u.toInt(), XINT_UNDEFINED);
    EXPECT_EQ(u.toBool(), XBOOL_UNDEFINED);
    EXPECT_EQ(bitsOf(u.toReal()), bitsOf(9e125));
    EXPECT_EQ(u.toString(), "uninit");
    EXPECT_EQ(u.toObject(), XOBJECT_UNDEFINED);
    EXPECT_EQ(xanyrawtext(u), XTEXT_UNDEFINED);
    EXPECT_EQ(n.kind(), xany::Null);
    EXPECT_EQ(n.toInt(), XINT_NULL);
    EXPECT_EQ(n.toBool(), XBOOL_NULL);
    EXPECT_EQ(bitsOf(n.toReal()), bitsOf(1e126));
    EXPECT_TRUE(n.toString().IsNull());
    EXPECT_EQ(n.toObject(), nullptr);
    EXPECT_EQ(xanyrawtext(n), XTEXT_NULL);
    // The type of both absent states is "any", so gettype cannot tell them apart; kind can.
    EXPECT_EQ(u.gettype(), xrttibasic::get_any());
    EXPECT_EQ(n.gettype(), xrttibasic::get_any());
}

// One row of the assignment table. The lambdas must capture nothing, since they are stored as
// plain function pointers.
struct AssignCase {
    const char *name;
    void (*assign)(xany &);
    int kind;
};

class Assignments : public XAny, public ::testing::WithParamInterface<AssignCase> {};

TEST_P(Assignments, GiveTheKind)
{
    xany a;
    a = 7; /* something to replace */
    GetParam().assign(a);
    EXPECT_EQ(a.kind(), GetParam().kind);
}

// Sentinels turn into kinds here, but not uniformly: byte 0x81 and real 9e125 become Undefined,
// while the int 0x80000001 stays an Int. A NaN is an ordinary Real, and empty text is a String
// where a null xstring is Null. The last lambda uses the row name as the test's suffix, so names
// must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, Assignments,
    ::testing::Values(AssignCase{"int80000001", [](xany &a) { a = (int32_t)0x80000001; }, xany::Int},
                      AssignCase{"int80000000", [](xany &a) { a = (int32_t)0x80000000; }, xany::Null},
                      AssignCase{"byte81", [](xany &a) { a = (unsigned char)0x81; }, xany::Undefined},
                      AssignCase{"byte80", [](xany &a) { a = (unsigned char)0x80; }, xany::Null},
                      AssignCase{"byte1", [](xany &a) { a = (unsigned char)1; }, xany::Bool},
                      AssignCase{"real9e125", [](xany &a) { a = 9e125; }, xany::Undefined},
                      AssignCase{"real1e126", [](xany &a) { a = 1e126; }, xany::Null},
                      AssignCase{"realNaN", [](xany &a) { a = std::nan(""); }, xany::Real},
                      AssignCase{"marker", [](xany &a) { a = XOBJECT_UNDEFINED; }, xany::Undefined},
                      AssignCase{"nullObject", [](xany &a) { a = static_cast<xobject *>(nullptr); }, xany::Null},
                      AssignCase{"text1", [](xany &a) { a.assignText(XTEXT_NULL); }, xany::Null},
                      AssignCase{"text2", [](xany &a) { a.assignText(XTEXT_UNDEFINED); }, xany::Undefined},
                      AssignCase{"textEmpty", [](xany &a) { a = ""; }, xany::String},
                      AssignCase{"nullXstring", [](xany &a) { a = xstring(); }, xany::Null},
                      AssignCase{"xstring", [](xany &a) { a = xstring("x"); }, xany::String}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(XAny, ObjectsAreHeldOnceAndSelfAssignmentKeepsThem)
{
    Counted *c = new Counted();
    // This handle outlives the inner block, so the object is still there when its count is read at
    // the end.
    xrchandle<Counted> h(c);
    {
        xany a(static_cast<xobject *>(c));
        EXPECT_EQ(xrcgetcount(c), 2);
        a = a;
        // Self-assignment is repeated through a reference, as happens when caller and callee share
        // one holder. The count must stay at 2: one for h and one for a.
        xany &alias = a;
        a = alias;
        EXPECT_EQ(xrcgetcount(c), 2);
        xany b(a);
        EXPECT_EQ(xrcgetcount(c), 3);
        EXPECT_TRUE(a == b);
        EXPECT_TRUE(a == static_cast<const xobject *>(c));
        // Overwriting b with an undefined value has to give up its hold, taking the count from 3
        // back to 2.
        b.assignText(XTEXT_UNDEFINED);
        EXPECT_TRUE(b.isUndefined());
        EXPECT_EQ(xrcgetcount(c), 2);
        EXPECT_EQ(a.gettype(), Counted::rtti());
    }
    EXPECT_EQ(xrcgetcount(c), 1);
    // The object marker is a pointer value that stands for undefined, so it compares equal to
    // itself and differs from null.
    xany marker;
    marker = XOBJECT_UNDEFINED;
    EXPECT_TRUE(marker == static_cast<const xobject *>(XOBJECT_UNDEFINED));
    EXPECT_FALSE(marker == static_cast<const xobject *>(nullptr));
}

TEST_F(XAny, EqualityFollowsKindAndValue)
{
    xrchandle<Counted> c1(new Counted()), c2(new Counted());
    // Objects compare by identity: two separately created Counted objects differ.
    EXPECT_FALSE(xany(static_cast<xobject *>(c1.get())) == xany(static_cast<xobject *>(c2.get())));
    xany s1("abc"), s2(xstring("abc")), i;
    i = 5;
    EXPECT_TRUE(s1 == s2);
    EXPECT_TRUE(s1 == "abc");
    EXPECT_FALSE(s1 == i);
    // An undefined holder has no value type, so it equals the undefined marker of text and of int
    // alike. The null checks below show the same for null.
    EXPECT_TRUE(xany() == XTEXT_UNDEFINED);
    EXPECT_TRUE(i == 5);
    EXPECT_TRUE(xany() == XINT_UNDEFINED);
    xany n;
    n = XINT_NULL;
    EXPECT_TRUE(n == XINT_NULL);
    EXPECT_TRUE(n == XTEXT_NULL);
}

TEST_F(XAny, EnumerationValuesReadAsIntegers)
{
    static const char *const labels[] = {"red", "green"};
    // gettype returns the address of this descriptor, so it must outlive the values made with it.
    xrttienum colour("test::Colour", 2, labels);
    EXPECT_EQ(xany(1, &colour).kind(), xany::Enum);
    EXPECT_EQ(xany(1, &colour).toInt(), 1);
    EXPECT_EQ(xany(1, &colour).gettype(), &colour);
    // With two labels, value 1 is an Enum, while 2 equals the label count, lies outside the range
    // and turns into Null.
    EXPECT_EQ(xany(2, &colour).kind(), xany::Null);
    EXPECT_EQ(xany(XINT_UNDEFINED, &colour).kind(), xany::Undefined);
    EXPECT_TRUE(xany(1, &colour) == xany(1, &colour));
    // Although toInt reads the enumeration value as 1, it does not equal the plain integer 1,
    // because the kinds differ.
    EXPECT_FALSE(xany(1, &colour) == 1);
}

TEST_F(XAny, WrongReadsGoToAbortAndAnswerUndefined)
{
    xany i;
    i = 1;
    EXPECT_EQ(i.toBool(), XBOOL_UNDEFINED);
    // A wrong read does not throw, so the test goes on and takes the message before the next wrong
    // read leaves its own. The match is exact, including the file name and number after the bars.
    EXPECT_EQ(jixtest::abortSeenText(), "Can not convert xany to xbool.|jix/jixbase/inc/jixxobj_i|188");
    EXPECT_EQ(bitsOf(i.toReal()), bitsOf(9e125));
    EXPECT_EQ(jixtest::abortSeenText(), "Can not convert xany to xreal.|jix/jixbase/inc/jixxobj_i|204");
    EXPECT_EQ(i.toString(), "uninit");
    EXPECT_EQ(jixtest::abortSeenText(), "Can not convert xany to xrstring.|jix/jixbase/inc/jixxobj_i|228");
    EXPECT_EQ(i.toObject(), XOBJECT_UNDEFINED);
    EXPECT_EQ(jixtest::abortSeenText(), "Can not convert xany to xobject.|jix/jixbase/inc/jixxobj_i|260");
    EXPECT_EQ(xanyrawtext(i), XTEXT_UNDEFINED);
    EXPECT_EQ(jixtest::abortSeenText(), "Can not convert xany to xrstring.|jix/jixbase/inc/jixxobj_i|244");
    xany s("a");
    EXPECT_EQ(s.toInt(), XINT_UNDEFINED);
    EXPECT_EQ(jixtest::abortSeenText(), "Can not convert xany to xint.|jix/jixbase/inc/jixxobj_i|172");
}

TEST_F(XAny, IsaAndCheck)
{
    xany n;
    n = XINT_NULL;
    // The second argument says whether null is accepted: with true a null passes as an int, with
    // false it does not.
    EXPECT_TRUE(n.isa(xrttibasic::get_int(), true));
    EXPECT_FALSE(n.isa(xrttibasic::get_int(), false));
    xany u;
    EXPECT_TRUE(u.isa(xrttibasic::get_any(), false));
    EXPECT_FALSE(u.isa(xrttibasic::get_int(), false));
    xany i;
    i = 3;
    EXPECT_TRUE(i.isa(xrttibasic::get_int(), false));
    EXPECT_FALSE(i.isa(xrttiobject::get_object(), false));
    // check reports failure by throwing, so these two calls pass simply by returning.
    i.check(xrttibasic::get_int(), false);
    n.check(xrttibasic::get_int(), true);
    EXPECT_FALSE(testThrown<jixXNull>([&] { n.check(xrttibasic::get_int(), false); }).isNull());
    auto e = testThrown<jixXTypeMismatch>([&] { i.check(xrttibasic::get_string(), false); });
    ASSERT_FALSE(e.isNull());
    // The exception names the type that was asked for, "string", and carries the value that
    // failed, here the integer 3.
    EXPECT_EQ(e->getTypeName(), "string");
    EXPECT_TRUE(e->getJixObject() == 3);
    xstring name;
    EXPECT_EQ(i.gettypename(name), "int");
}

TEST_F(XAny, StringHelpers)
{
    EXPECT_EQ(xstring("ab") + "c", "abc");
    EXPECT_EQ("a" + xstring("bc"), "abc");
    EXPECT_EQ(xstring("a") + xstring("b"), "ab");
    // A null xstring is viewed as empty text, so callers of the narrow and wide views get a
    // readable pointer.
    EXPECT_STREQ(xstrview(xstring()), "");
    EXPECT_STREQ(xstrview(xstring("é")), "é");
    EXPECT_EQ(std::u16string(xstrwview(xstring())), u"");
    // Null sorts before empty text, and two nulls are equal.
    EXPECT_EQ(xstrcmp3(nullptr, ""), -1);
    EXPECT_EQ(xstrcmp3(nullptr, nullptr), 0);
    EXPECT_EQ(xstrcmp3("", nullptr), 1);
    // Bytes compare as unsigned: 0x80 is 128 and 'z' is 122, so the answer is 1. Signed chars
    // would make it -128 and reverse the order.
    EXPECT_EQ(xstrcmp3("\x80", "z"), 1);
    EXPECT_EQ(xstrcmp3("ab", "abc"), -1);
    EXPECT_EQ(xstrcmp3("abc", "abc"), 0);
}

} // namespace
