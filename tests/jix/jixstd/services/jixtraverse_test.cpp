/*
 * Tests the walk over object graphs and the printer and comparer built on it. The graphs are
 * Nodes: one class that takes its type as a pointer and keeps its members in slots, which the
 * getters of the hand-built descriptors in Types read. A printing test gives a value and an
 * indentation step to printed(); the step-code test replaces the printer with a Recorder that
 * lists the callbacks and answers one of them with a chosen code. Nodes are counted, so a test
 * that builds a cycle has to break it before the descriptors go away in TearDown.
 */
#include "jix/jixstd/services/jixtraverse.h"

#include <cstdio>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "tests/jix/jixstd/services/jixtest_fixture.h"

namespace {

/* An object of any hand-built struct, union or array type: its members are
** the slots. */
class Node : public virtual xobject {
public:
    explicit Node(xrttiobject *t) : type(t) {}
    xrttiobject *xgettype() override { return type; }
    xrttiobject *type;
    // Eight slots are the limit for the values given to Types::make, which does not check their
    // number; the grid is the largest user here with six.
    xany v[8];
};

xany I(int32_t v)
{
    xany a;
    a = v;
    return a;
}

// The getter for slot I, in the form xrttiattr expects: it fills out and returns it. dynamic_cast
// is needed because xobject is a virtual base of Node, from which static_cast cannot go down.
template <int I> xany &slot(xany &out, xobject *o)
{
    out = dynamic_cast<Node *>(o)->v[I];
    return out;
}
// Needs no return value because raise() does not come back. This getter fails with a library
// exception, the next one with a plain int, so both kinds of handler are reached.
xany &failsInLibrary(xany &, xobject *) { jixXNull::raise(); }
xany &failsOtherwise(xany &, xobject *) { throw 42; }
// Cells lie row by row with three to a row: [1][2] is slot 1 * 3 + 2 = 5, the last one.
xany gridCell(xobject *o, const int32_t *at) { return dynamic_cast<Node *>(o)->v[at[0] * 3 + at[1]]; }

const char *const kColors[] = {"red", "green", "blue"};
const int32_t kChoiceLabels[] = {1, 2};
const int32_t kGridDims[] = {2, 3};

/* The hand-built types the tests walk. */
struct Types {
    xrttiattr a{"a", xrttibasic::get_int(), true, slot<0>};
    xrttiattr b{"b", xrttibasic::get_string(), true, slot<1>};
    // Of type any, so that a test can put a number, an enumeration value or a whole nested object
    // in it.
    xrttiattr c{"c", xrttibasic::get_any(), true, slot<2>};
    xrttiattr broken{"broken", xrttibasic::get_int(), true, failsInLibrary};
    xrttiattr odd{"odd", xrttibasic::get_int(), true, failsOtherwise};
    xrttiattr next{"next", xrttibasic::get_any(), true, slot<0>};
    xrttiattr kind{"kind", xrttibasic::get_int(), true, slot<0>};
    xrttiattr number{"number", xrttibasic::get_int(), true, slot<1>};
    xrttiattr text{"text", xrttibasic::get_string(), true, slot<2>};
    xrttienum color{"test::Color", 3, kColors};
    // These arrays hold addresses of members of this same object, so a copy of Types would still
    // point into the original.
    xrttiattr *pairAttrs[2] = {&a, &b};
    xrttiattr *tripleAttrs[1] = {&c};
    xrttiattr *faultyAttrs[3] = {&a, &broken, &odd};
    xrttiattr *linkAttrs[1] = {&next};
    xrttiattr *oddAttrs[1] = {&odd};
    // In step with kChoiceLabels: label 1 selects number in slot 1, label 2 selects text in slot
    // 2. Slot 0 holds the discriminator.
    xrttiattr *cases[2] = {&number, &text};
    xrttistruct pair, triple, nameless, faulty, link, oddOne;
    xrttiobject *pairBase[1] = {&pair};
    xrttiunion choice;
    xrttiarray grid;

    Types()
    {
        pair.init("test::Pair", true, 0, nullptr, 2, pairAttrs);
        // Has pair as its base and adds only c, so a walk meets a, b and c in slots 0, 1 and 2.
        triple.init("test::Triple", true, 1, pairBase, 1, tripleAttrs);
        nameless.init("", true, 1, pairBase, 0, nullptr);
        faulty.init("test::Faulty", true, 0, nullptr, 3, faultyAttrs);
        link.init("test::Link", true, 0, nullptr, 1, linkAttrs);
        oddOne.init("test::Odd", true, 0, nullptr, 1, oddAttrs);
        choice.init("test::Choice", true, 0, nullptr, &kind, 2, kChoiceLabels, cases, nullptr);
        grid.init("test::Grid", true, 2, kGridDims, xrttibasic::get_int(), false, gridCell);
    }

    // Fills the slots from 0 upwards in the order given and leaves the rest undefined. The node
    // comes back as a bare pointer; callers put it in an xany, which then keeps it alive.
    Node *make(xrttiobject *t, std::initializer_list<xany> values)
    {
        Node *n = new Node(t);
        int i = 0;
        for (const xany &v : values)
            n->v[i++] = v;
        return n;
    }
    xany pairOf(int32_t av, const char *bv) { return xany(make(&pair, {I(av), xany(bv)})); }
    xany tripleOf(int32_t av, const char *bv, const xany &cv) { return xany(make(&triple, {I(av), xany(bv), cv})); }
    xany choiceOf(int32_t k, const xany &value)
    {
        Node *n = make(&choice, {I(k)});
        // A label other than 1 or 2 puts its value in slot 1 as well, though no case reads it
        // then: this is how the unknown case is built.
        n->v[k == 2 ? 2 : 1] = value;
        return xany(n);
    }
    xany gridOf(int32_t changed)
    {
        Node *n = new Node(&grid);
        // The values are 0, 1, 2 and 10, 11, 12. Only the last cell takes changed, so gridOf(1)
        // ends in 13 and a comparison has to reach the end to see it.
        for (int i = 0; i < 6; i++)
            n->v[i] = (i / 3) * 10 + i % 3 + (i == 5 ? changed : 0);
        return xany(n);
    }
    /* A chain of depth links, the last one carrying last. */
    xany chain(int depth, int32_t last)
    {
        xany head = I(last);
        for (int i = 0; i < depth; i++)
            head = xany(make(&link, {head}));
        return head;
    }
};

xany intDict(std::initializer_list<std::pair<const char *, int32_t>> entries)
{
    xintdictionary *d = xintdictionary_new();
    for (auto &e : entries)
        d->set(e.first, e.second);
    return xany(d);
}

xany intSeq(std::initializer_list<int32_t> items)
{
    xintsequence *s = xintsequence_new();
    for (int32_t i : items)
        s->append(i);
    return xany(s);
}

// A step of 0 or more is the indentation per level; the tests pass -1 to get everything on one
// line.
std::string printed(const xany &v, int32_t step)
{
    std::ostringstream out;
    xprint(v, out, step);
    return out.str();
}

class Traversal : public jixtest::JixCore {
protected:
    /* The descriptors live between the core's set-up and its clean-up, which
    ** counts what is left. */
    void SetUp() override
    {
        jixtest::JixCore::SetUp();
        new (&t) Types();
    }
    void TearDown() override
    {
        t.~Types();
        jixtest::JixCore::TearDown();
    }
    // Raw storage, because an ordinary member would be built with the fixture, before SetUp, and
    // destroyed after TearDown. The reference below is bound early but is used only once SetUp has
    // built the object in place.
    alignas(Types) unsigned char storage[sizeof(Types)];
    Types &t = *reinterpret_cast<Types *>(storage);
};

/* ---- Printing ---- */

TEST_F(Traversal, PrintsAStructIndentedAndOnOneLine)
{
    xany p = t.pairOf(1, "x");
    EXPECT_EQ(printed(p, 2), "test::Pair\n{\n  a : 1\n  b : \"x\"\n}");
    EXPECT_EQ(printed(p, -1), "test::Pair { a : 1 b : \"x\" }");
    /* A nested object opens on its own lines at the grown indentation. */
    xany outer = t.tripleOf(2, "y", p);
    EXPECT_EQ(printed(outer, 2), "test::Triple\n{\n  a : 2\n  b : \"y\"\n  c : test::Pair\n  {\n    a : 1\n"
                                 "    b : \"x\"\n  }\n}");
    /* A type without a name is named by its bases, last first; an undefined
    ** member is announced but has no value. */
    Node *anon = t.make(&t.nameless, {I(7)});
    EXPECT_EQ(printed(xany(anon), -1), "test::Pair  { a : 7 b :  }");
}

TEST_F(Traversal, PrintsPlainObjectsCyclesAndValues)
{
    xrchandle<jixtest::Counted> plain(new jixtest::Counted());
    EXPECT_EQ(printed(xany(plain.get()), 2), "test::Counted\n{\n}");

    Node *self = t.make(&t.link, {});
    xany held(self);
    // The node now holds a reference to itself. Printing has to notice that it is already inside
    // this object, and writes a marker instead of descending again.
    self->v[0] = held;
    EXPECT_EQ(printed(held, -1), "test::Link { next : <printed> }");
    // Breaks the cycle; otherwise the node would keep itself alive after held is gone.
    self->v[0] = xany();

    /* Shared without a cycle: printed each time it is met. */
    xany shared = t.pairOf(1, "x");
    // Slot 1 belongs to b, which is declared a string, yet it holds a struct and is printed as
    // one: the printer goes by the value and not by the attribute's type.
    xany both = xany(t.make(&t.triple, {I(0), shared, shared}));
    EXPECT_EQ(printed(both, -1),
              "test::Triple { a : 0 b : test::Pair { a : 1 b : \"x\" } c : test::Pair { a : 1 b : \"x\" } }");

    EXPECT_EQ(printed(xany(), 2), "");
    EXPECT_EQ(printed(xany((xobject *)nullptr), 2), "nil");
    xany yes;
    yes = (unsigned char)1;
    EXPECT_EQ(printed(yes, 2), "true");
    // An enumeration value prints as the name at its index, so 1 is "green". Without a descriptor
    // there is no name to find, and the error text appears instead.
    EXPECT_EQ(printed(xany(1, &t.color), 2), "green");
    EXPECT_EQ(printed(xany(5, nullptr), 2), "<ERROR: Invalid enum value>");
}

TEST_F(Traversal, PrintsDictionaryEntriesInBucketOrder)
{
    xany d = intDict({{"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}});
    xintdictionary *dict = xintdictionary::narrow(d.toObject());
    std::string expected = "intdict {";
    // Bucket order depends on the hash, so the expected text is built by the same walk over the
    // slots; those without an entry answer false and are passed over.
    for (int32_t i = 0; i < dict->slotCount(); i++) {
        xstring key;
        int32_t value = 0;
        if (dict->getKeyAt(i, &key) && dict->getValueAt(i, &value))
            expected += std::string(" \"") + static_cast<const char *>(key) + "\" : " + std::to_string(value);
    }
    expected += " }";
    EXPECT_EQ(printed(d, -1), expected);
    // Guards the check above: if the walk found no entries, both texts could agree on an empty
    // dictionary.
    EXPECT_NE(expected.find("\"three\" : 3"), std::string::npos);
}

TEST_F(Traversal, PrintsUnionsArraysAndSequences)
{
    EXPECT_EQ(printed(t.choiceOf(1, I(7)), 2), "test::Choice\n{\n  kind : 1\n  number : 7\n}");
    EXPECT_EQ(printed(t.choiceOf(2, xany("s")), -1), "test::Choice { kind : 2 text : \"s\" }");
    // Neither label matches 9, so the discriminator is still printed and a notice stands in for
    // the member.
    EXPECT_EQ(printed(t.choiceOf(9, I(7)), 2), "test::Choice\n{\n  kind : 9\n  Unknown union attribute\n}");
    EXPECT_EQ(printed(t.gridOf(0), 2), "test::Grid\n[\n"
                                       "  0 : [\n    0 : 0\n    1 : 1\n    2 : 2\n  ]\n"
                                       "  1 : [\n    0 : 10\n    1 : 11\n    2 : 12\n  ]\n]");
    EXPECT_EQ(printed(intSeq({4, 5}), -1), "intseq [ 0 : 4 1 : 5 ]");
}

TEST_F(Traversal, ReadingFailuresBecomeErrorVisits)
{
    // A failed read does not end the walk: broken gets an error text and odd is still visited. The
    // two texts differ because one getter raises a library exception and the other throws an int.
    xany f(t.make(&t.faulty, {I(3)}));
    EXPECT_EQ(printed(f, -1),
              "test::Faulty { a : 3 broken : <ERROR: JIX exception> odd : <ERROR: Unknown exception> }");
}

TEST_F(Traversal, RealsPrintAsPrintfG)
{
    // Chosen around the six significant digits of %g and its change to exponents: 123456789.0
    // gives 1.23457e+08 and 1e10 + 7 loses the 7, while 100000.0 stays in plain form and 1e-5 does
    // not.
    const double reals[] = {0.1, 1.0 / 3, 123456789.0, -2.5e-7, 1e10 + 7, 100000.0, 1e-5, 42.0};
    for (double r : reals) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", r);
        xany v;
        v = r;
        EXPECT_EQ(printed(v, 2), expected) << r;
        EXPECT_EQ(std::string(static_cast<const char *>(xtostring(v))), expected) << r;
    }
}

struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(Traversal, OwnStreamsKeepTheClassicLocaleUnderACommaGlobal)
{
    // The locale takes over the facet and deletes it with its last copy, so there is no delete
    // here.
    std::locale comma(std::locale::classic(), new CommaDecimal);
    std::locale previous = std::locale::global(comma);
    xany v;
    v = 2.5;
    // xtostring makes its own stream while the comma locale is global and still has to write a
    // point; xprint below writes to the caller's stream and has to respect the comma set on it.
    std::string own = static_cast<const char *>(xtostring(v));
    std::ostringstream callers;
    callers.imbue(comma);
    xprint(v, callers, 2);
    // Put back before the checks, so that neither their messages nor later tests run under the
    // comma locale.
    std::locale::global(previous);
    EXPECT_EQ(own, "2.5");
    EXPECT_EQ(callers.str(), "2,5");
}

TEST_F(Traversal, PrintObjToStandardOutput)
{
    testing::internal::CaptureStdout();
    xprintobj(nullptr);
    xprintobj(XOBJECT_UNDEFINED);
    xany p = t.pairOf(1, "x");
    xprintobj(p.toObject());
    // The three calls write one after another with nothing between them: "nil" for null, "uninit"
    // for the undefined sentinel, then the struct, without a closing line break.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "niluninittest::Pair\n{\n  a : 1\n  b : \"x\"\n}");

    testing::internal::CaptureStderr();
    xdumpobj(p.toObject());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "test::Pair\n{\n  a : 1\n  b : \"x\"\n}");

    std::ostringstream out;
    out << p.toObject();
    EXPECT_EQ(out.str(), "test::Pair\n{\n  a : 1\n  b : \"x\"\n}");
}

/* ---- Step codes ---- */

class Recorder : public jixTraverser {
public:
    std::vector<std::string> seen;
    std::string answerAt;
    int32_t answer = JIX_TRAVERSE_CONTINUE;

    // Each callback overridden here ends in this method, which records the step and returns answer
    // at the step named by answerAt and the continue code elsewhere.
    int32_t note(const std::string &what)
    {
        seen.push_back(what);
        return what == answerAt ? answer : JIX_TRAVERSE_CONTINUE;
    }
    // The number is the value's kind; in the expected lists 2 is the int a and 5 the string b.
    int32_t visitValue(const xany &v) override { return note("value " + std::to_string(v.kind())); }
    int32_t beginObject(xrttiobject *, xobject *) override { return note("beginObject"); }
    int32_t endObject(xrttiobject *, xobject *) override { return note("endObject"); }
    int32_t beginStruct(xrttistruct *, xobject *) override { return note("beginStruct"); }
    int32_t endStruct(xrttistruct *, xobject *) override { return note("endStruct"); }
    int32_t beginAttribute(xrttistruct *, xrttiattr *a, xobject *) override
    {
        return note(std::string("begin ") + a->nameText());
    }
    int32_t endAttribute(xrttistruct *, xrttiattr *a, xobject *) override
    {
        return note(std::string("end ") + a->nameText());
    }
};

TEST_F(Traversal, StepCodesSkipLeaveAndStop)
{
    // At "begin a", code 2 skips the value but still ends the attribute, while 3 leaves the
    // struct: b is not visited and "end a" is not called, but the struct and the object are ended.
    // Code 4 stops at once without further calls. When beginStruct or beginObject itself answers
    // 2, no end calls follow, not even for the object already begun.
    struct Case {
        const char *at;
        int32_t code;
        std::vector<std::string> expected;
    } cases[] = {
        {"",
         1,
         {"beginObject", "beginStruct", "begin a", "value 2", "end a", "begin b", "value 5", "end b", "endStruct",
          "endObject"}},
        {"begin a",
         2,
         {"beginObject", "beginStruct", "begin a", "end a", "begin b", "value 5", "end b", "endStruct", "endObject"}},
        {"begin a", 3, {"beginObject", "beginStruct", "begin a", "endStruct", "endObject"}},
        {"end a", 3, {"beginObject", "beginStruct", "begin a", "value 2", "end a", "endStruct", "endObject"}},
        {"beginStruct", 2, {"beginObject", "beginStruct"}},
        {"beginObject", 2, {"beginObject"}},
        {"value 2", 4, {"beginObject", "beginStruct", "begin a", "value 2"}},
    };
    xany p = t.pairOf(1, "x");
    for (const Case &c : cases) {
        Recorder r;
        r.answerAt = c.at;
        r.answer = c.code;
        jixTraverse(p, r);
        EXPECT_EQ(r.seen, c.expected) << c.at << " " << c.code;
    }
}

/* ---- Comparing ---- */

TEST_F(Traversal, CompareTable)
{
    // Two separate nodes, each holding itself: the comparison has to recognise a pair it is
    // already comparing, or it would not end.
    Node *selfA = t.make(&t.link, {});
    Node *selfB = t.make(&t.link, {});
    xany cycleA(selfA), cycleB(selfB);
    selfA->v[0] = cycleA;
    selfB->v[0] = cycleB;
    xany nullObject((xobject *)nullptr);

    // Comparing walks the first value and checks it against the second, so uneven pairs are listed
    // in both orders: derived and base, extra and missing key, undefined and set. The equal
    // dictionaries were filled in opposite orders.
    struct Case {
        const char *name;
        xany a, b;
        bool equal;
    } cases[] = {
        {"equal ints", I(5), I(5), true},
        {"different ints", I(5), I(6), false},
        {"equal distinct structs", t.pairOf(1, "x"), t.pairOf(1, "x"), true},
        {"one attribute differs", t.pairOf(1, "x"), t.pairOf(1, "y"), false},
        {"object and null", t.pairOf(1, "x"), nullObject, false},
        {"sequences of other lengths", intSeq({1, 2}), intSeq({1, 2, 3}), false},
        {"equal sequences", intSeq({1, 2}), intSeq({1, 2}), true},
        {"derived and base", t.tripleOf(1, "x", xany()), t.pairOf(1, "x"), false},
        {"base and derived", t.pairOf(1, "x"), t.tripleOf(1, "x", xany()), false},
        {"dictionary with extra keys", intDict({{"k", 1}}), intDict({{"k", 1}, {"l", 2}}), false},
        {"dictionary missing a key", intDict({{"k", 1}, {"l", 2}}), intDict({{"k", 1}}), false},
        {"equal dictionaries", intDict({{"k", 1}, {"l", 2}}), intDict({{"l", 2}, {"k", 1}}), true},
        {"cycles", cycleA, cycleB, true},
        {"union with another case", t.choiceOf(1, I(7)), t.choiceOf(2, xany("7")), false},
        {"equal unions", t.choiceOf(2, xany("s")), t.choiceOf(2, xany("s")), true},
        {"equal 2 by 3 arrays", t.gridOf(0), t.gridOf(0), true},
        {"arrays with one cell apart", t.gridOf(0), t.gridOf(1), false},
        {"equal enumerations", t.tripleOf(1, "x", xany(2, &t.color)), t.tripleOf(1, "x", xany(2, &t.color)), true},
        {"other enumerations", t.tripleOf(1, "x", xany(2, &t.color)), t.tripleOf(1, "x", xany(1, &t.color)), false},
        {"undefined against a value", t.tripleOf(1, "x", xany()), t.tripleOf(1, "x", I(3)), false},
        {"value against undefined", t.tripleOf(1, "x", I(3)), t.tripleOf(1, "x", xany()), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xcompare(c.a, c.b), c.equal) << c.name;
    // Both cycles are broken here so that the nodes can be released when the test ends.
    selfA->v[0] = xany();
    selfB->v[0] = xany();
}

TEST_F(Traversal, CompareThrowsReadingFailuresAgain)
{
    // Both hold 3 in a, so the walk gets past it to broken. Unlike the printer, which turns the
    // failure into text, xcompare lets the getter's exception reach its caller.
    xany f1(t.make(&t.faulty, {I(3)})), f2(t.make(&t.faulty, {I(3)}));
    bool caught = false;
    try {
        xcompare(f1, f2);
    } catch (xthrowable *e) {
        caught = jixXNull::tryNarrow(e) != nullptr;
        xrcrelease(e);
    }
    EXPECT_TRUE(caught);

    // A type with odd as its only attribute is needed, since in faulty the library exception of
    // broken would come first. The int has to arrive as it was thrown.
    xany o1(t.make(&t.oddOne, {})), o2(t.make(&t.oddOne, {}));
    int foreign = 0;
    try {
        xcompare(o1, o2);
    } catch (int e) {
        foreign = e;
    }
    EXPECT_EQ(foreign, 42);
    /* A walk fault that is no exception (an enumeration without its
    ** descriptor) makes the values differ. */
    EXPECT_FALSE(xcompare(t.tripleOf(1, "x", xany(5, nullptr)), t.tripleOf(1, "x", xany(5, nullptr))));
}

TEST_F(Traversal, DeepGraphsPrintAndCompare)
{
    // The chains differ at most in their innermost number, so telling a from c takes a walk
    // through all 1000 links.
    xany a = t.chain(1000, 7), b = t.chain(1000, 7), c = t.chain(1000, 8);
    std::string text = printed(a, -1);
    EXPECT_EQ(text.substr(0, 27), "test::Link { next : test::L");
    EXPECT_NE(text.find(": 7 }"), std::string::npos);
    // Used directly and not through xcompare, because the test also asks the traverser how much
    // stack it made room for: at least one place for each link. A result of 1 means equal.
    jixCompareTraverser deep(b);
    jixTraverse(a, deep);
    EXPECT_EQ(deep.result(), 1);
    EXPECT_GE(deep.stackRoom(), 1000u);
    EXPECT_FALSE(xcompare(a, c));
}

} // namespace
