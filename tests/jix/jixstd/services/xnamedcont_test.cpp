/*
 * Checks the named sequence and dictionary classes from two sides: through their own members, and
 * through the runtime descriptors that their rtti() calls return. The tests fill a container with
 * append or set, then hand it as a plain object to a descriptor callback, which narrows it and
 * delivers elements as xany values. Between the two sides, stored sentinel values must turn into
 * null or undefined. A last test covers xstrsplit, whose result is one of these sequences.
 */
#include "jix/jixstd/services/xnamedcont.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/jix/jixstd/services/jixtest_fixture.h"

namespace {

class NamedContainers : public jixtest::JixCore {};

TEST_F(NamedContainers, Descriptors)
{
    // Pairs a descriptor with its registered name and the type of its elements or values, so one
    // loop can check sequences and dictionaries alike.
    struct Row {
        xrttiobject *d;
        const char *name;
        xrtti *elem;
    } rows[] = {{xboolsequence::rtti(), "booleanseq", xrttibasic::get_bool()},
                {xintsequence::rtti(), "intseq", xrttibasic::get_int()},
                {xrealsequence::rtti(), "realseq", xrttibasic::get_real()},
                {xstringsequence::rtti(), "stringseq", xrttibasic::get_string()},
                {xanysequence::rtti(), "anyseq", xrttibasic::get_any()},
                {xbooldictionary::rtti(), "booleandict", xrttibasic::get_bool()},
                {xintdictionary::rtti(), "intdict", xrttibasic::get_int()},
                {xrealdictionary::rtti(), "realdict", xrttibasic::get_real()},
                {xstringdictionary::rtti(), "stringdict", xrttibasic::get_string()},
                {xanydictionary::rtti(), "anydict", xrttibasic::get_any()}};
    for (const Row &r : rows) {
        EXPECT_STREQ(r.d->nameText(), r.name);
        EXPECT_TRUE(r.d->isRefCounted());
        EXPECT_EQ(r.d->baseCount(), 0);
        EXPECT_EQ(xrtti::lookup(r.name), r.d);
        // A null from tryNarrow means the row is not a sequence, so the other branch narrows it to
        // a dictionary.
        if (xrttisequence *s = xrttisequence::tryNarrow(r.d)) {
            EXPECT_EQ(s->elemType(), r.elem);
            EXPECT_FALSE(s->elemOptional());
        } else {
            xrttidictionary *d = xrttidictionary::narrow(r.d);
            EXPECT_EQ(d->valueType(), r.elem);
            EXPECT_FALSE(d->valueOptional());
        }
    }
}

TEST_F(NamedContainers, CastsAndNarrow)
{
    xrchandle<xintsequence> ints(xintsequence_new());
    xrchandle<xrealsequence> reals(xrealsequence_new(0));
    EXPECT_EQ(ints->xcast(xintsequence::rtti()), ints.get());
    EXPECT_EQ(ints->xcast(xrttiobject::get_object()), ints.get());
    EXPECT_EQ(ints->xcast(xrealsequence::rtti()), nullptr);
    EXPECT_EQ(xintsequence::tryNarrow(reals.get()), nullptr);
    // On the same mismatch tryNarrow returns null, while narrow raises an exception that carries
    // the wanted type name and the rejected object.
    auto e = testThrown<jixXTypeMismatch>([&] { xintsequence::narrow(reals.get()); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getTypeName(), "intseq");
    EXPECT_EQ(e->getJixObject().toObject(), static_cast<xobject *>(reals.get()));
    // A negative length gives an empty sequence with no storage instead of an error.
    xrchandle<xintsequence> none(xintsequence_new(-5));
    EXPECT_EQ(none->data, nullptr);
    EXPECT_EQ(none->length(), 0);
}

TEST_F(NamedContainers, SequenceCallbacksMapSentinels)
{
    xrchandle<xboolsequence> b(new xboolsequence());
    // The bytes 0x80 and 0x81 are stored like other elements, but the callback reports them as
    // null and undefined; 1 comes back as an ordinary Bool.
    b->append(0x80);
    b->append(0x81);
    b->append(1);
    xrttisequence *bd = xboolsequence::rtti();
    EXPECT_EQ(bd->length(b.get()), 3);
    EXPECT_TRUE(bd->elementAt(b.get(), 0).isNull());
    EXPECT_TRUE(bd->elementAt(b.get(), 1).isUndefined());
    EXPECT_EQ(bd->elementAt(b.get(), 2).kind(), xany::Bool);
    // With three elements the valid indexes are 0 to 2; -1 and 3 raise different exception types.
    EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { bd->elementAt(b.get(), -1); }).isNull());
    EXPECT_FALSE(testThrown<jixXInvalidSeqIndex>([&] { bd->elementAt(b.get(), 3); }).isNull());

    xrchandle<xrealsequence> r(new xrealsequence());
    // Reals use 1e126 for null and 9e125 for undefined, so neither can be read back as a number
    // through the descriptor.
    r->append(1e126);
    r->append(9e125);
    r->append(2.5);
    xrttisequence *rd = xrealsequence::rtti();
    EXPECT_TRUE(rd->elementAt(r.get(), 0).isNull());
    EXPECT_TRUE(rd->elementAt(r.get(), 1).isUndefined());
    EXPECT_EQ(rd->elementAt(r.get(), 2).toReal(), 2.5);

    xrchandle<xstringsequence> s(new xstringsequence());
    s->append(xstring());
    s->append(xstring(""));
    EXPECT_TRUE(xstringsequence::rtti()->elementAt(s.get(), 0).isNull());
    EXPECT_EQ(xstringsequence::rtti()->elementAt(s.get(), 1).kind(), xany::String);
    xrchandle<xintsequence> i(new xintsequence());
    i->append(XINT_NULL);
    EXPECT_TRUE(xintsequence::rtti()->elementAt(i.get(), 0).isNull());
    // The real sequence's callback narrows its argument first, so an int sequence is refused
    // rather than misread.
    EXPECT_FALSE(testThrown<jixXTypeMismatch>([&] { rd->length(i.get()); }).isNull());
}

TEST_F(NamedContainers, DictionaryCallbacks)
{
    xrchandle<xbooldictionary> b(new xbooldictionary());
    xrttidictionary *bd = xbooldictionary::rtti();
    // No buckets exist until the first set, which makes 32.
    EXPECT_EQ(bd->bucketCount(b.get()), 0);
    b->set("only", 1);
    EXPECT_EQ(bd->bucketCount(b.get()), 32);
    int occupied = 0;
    // The key may land in any bucket, so the loop visits all 32 and requires keyAt and valueAt to
    // agree on which one is filled.
    for (int i = 0; i < 32; i++) {
        xstring key;
        xany value;
        bool k = bd->keyAt(b.get(), i, key);
        EXPECT_EQ(bd->valueAt(b.get(), i, value), k);
        if (k) {
            occupied++;
            EXPECT_EQ(key, "only");
            EXPECT_EQ(value.toBool(), 1);
        }
    }
    EXPECT_EQ(occupied, 1);
    xstring none;
    // An index past the last bucket just returns false, while a negative one raises.
    EXPECT_FALSE(bd->keyAt(b.get(), 32, none));
    EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { bd->keyAt(b.get(), -1, none); }).isNull());

    xrchandle<xstringdictionary> s(new xstringdictionary());
    s->set("nothing", xstring());
    xrttidictionary *sd = xstringdictionary::rtti();
    xany out;
    // The preset 42 shows that a failed lookup leaves the output untouched. A stored null string
    // is a successful lookup and overwrites it with null.
    out = 42;
    EXPECT_FALSE(sd->lookup(s.get(), "absent", out));
    EXPECT_TRUE(out == 42);
    EXPECT_TRUE(sd->lookup(s.get(), "nothing", out));
    EXPECT_TRUE(out.isNull());
    EXPECT_FALSE(testThrown<jixXNull>([&] { sd->lookup(s.get(), nullptr, out); }).isNull());
}

TEST_F(NamedContainers, Split)
{
    struct Row {
        const char *text, *seps, *escape;
        // Separators are returned as elements of their own. With a backslash as escape, "a\,b,c"
        // gives "a,b", "," and "c": the escaped comma stays in its part and the backslash is
        // dropped.
        std::vector<std::string> parts;
    } rows[] = {{"a,,b", ",", "", {"a", ",", "", ",", "b"}},
                {"a\\,b,c", ",", "\\", {"a,b", ",", "c"}},
                {"a,b,", ",", "", {"a", ",", "b", ",", ""}},
                {"abc", "", "", {"abc"}},
                {"", ",", "", {}}};
    for (const Row &r : rows) {
        xrchandle<xstringsequence> seq = xstrsplit(r.text, r.seps, r.escape);
        std::vector<std::string> got;
        for (int i = 0; i < seq->length(); i++)
            got.push_back(static_cast<const char *>(seq->get(i)));
        EXPECT_EQ(got, r.parts) << r.text;
    }
}

} // namespace
