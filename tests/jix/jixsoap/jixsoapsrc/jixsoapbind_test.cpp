/*
 * Checks the descriptors that connect sequence, dictionary and exception types to XML
 * serialization. On the writing side, a descriptor's marshal function runs against a serializer
 * that only records its calls, so the tests compare the order, names and values of those calls
 * instead of XML text. On the reading side, objects are created through the descriptors and filled
 * by their text and object setters, where unfit input has to raise an exception that names the
 * expected type. The last test looks descriptors up by type id, runtime type and element type, and
 * expects the same descriptor by every route it tries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapapi.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"

namespace {

class Bindings : public soaptest::SoapCore {};

/* Records each call as "op name value". */
class RecordingApi : public jixXMLSerializerAPI {
public:
    // Calls of different kinds share this one list, so their relative order can be compared as
    // well as their content.
    std::vector<std::string> calls;
    void writeAny(const char *n, const xany &v) override
    {
        // Only null and undefined are told apart. An any holding a real value leaves just its
        // name, so its content can't be checked through this recorder.
        calls.push_back(std::string("any ") + n + (v.isNull() ? " null" : v.isUndefined() ? " undefined" : ""));
    }
    void writeBool(const char *n, unsigned char v) override
    {
        // The byte is promoted to int by to_string, so 0x80 is recorded as 128 and not as a
        // character.
        calls.push_back(std::string("bool ") + n + " " + std::to_string(v));
    }
    void writeInt(const char *n, int32_t v) override
    {
        calls.push_back(std::string("int ") + n + " " + std::to_string(v));
    }
    void writeReal(const char *n, double v) override
    {
        char t[JIX_SIMPLE_TEXT_MAX];
        // formatReal writes into the caller's buffer, which must hold JIX_SIMPLE_TEXT_MAX
        // characters.
        formatReal(v, t);
        calls.push_back(std::string("real ") + n + " " + t);
    }
    void writeString(const char *n, const xstring &v) override
    {
        // A null string becomes "(null)", while an empty one leaves nothing after the space, so
        // the two stay distinct in the record.
        calls.push_back(std::string("string ") + n + " " + (v.IsNull() ? "(null)" : (const char *)v));
    }
    void writeObject(const char *n, xobject *v) override
    {
        // Records only whether a pointer was passed; the object itself is not followed.
        calls.push_back(std::string("object ") + n + (v ? " set" : " null"));
    }
    void writeUnion(const char *n, xobject *) override { calls.push_back(std::string("union ") + n); }
    void writeArray(const char *n, xobject *) override { calls.push_back(std::string("array ") + n); }
    void writeSequence(const char *n, xobject *, int32_t) override { calls.push_back(std::string("seq ") + n); }
    void writeDictionary(const char *n, xobject *, int32_t) override { calls.push_back(std::string("dict ") + n); }
    void beginItem() override { calls.push_back("begin"); }
    void endItem() override { calls.push_back("end"); }
};

/* The type name of the jixXTypeMismatch that f raises, "" when none. */
template <class F> std::string mismatchOf(F f)
{
    // Exceptions arrive as pointers that this handler must release. The type name is copied into a
    // std::string first, because the exception may be gone after the release. An xthrowable of
    // another class gives "(other)", which keeps it apart from the empty result for no exception.
    try {
        f();
    } catch (xthrowable *e) {
        jixXTypeMismatch *m = jixXTypeMismatch::tryNarrow(e);
        std::string name = m ? (const char *)m->getTypeName() : "(other)";
        xrcrelease(e);
        return name;
    }
    return "";
}

// Marshals o through d with a fresh recorder, so nothing from an earlier call can appear in the
// result.
std::vector<std::string> written(jixS11nRtti *d, xobject *o)
{
    RecordingApi api;
    d->getMarshal()(o, &api);
    return api.calls;
}

TEST_F(Bindings, SequencesWriteTheirElementsInOrder)
{
    xrchandle<xintsequence> empty(xintsequence_new());
    // An empty sequence makes no calls at all, not even a begin and end pair.
    EXPECT_TRUE(written(xintsequence_s11nRtti(), empty.get()).empty());
    xrchandle<xintsequence> ints(xintsequence_new());
    for (int32_t v : {3, -1, 7})
        ints->append(v);
    // Elements are written under an empty name, which is why two spaces stand between kind and
    // value: "int " + "" + " " + "3".
    EXPECT_EQ(written(xintsequence_s11nRtti(), ints.get()), (std::vector<std::string>{"int  3", "int  -1", "int  7"}));
    xrchandle<xboolsequence> bools(xboolsequence_new());
    bools->append(1);
    // 0x80 is neither 0 nor 1. It has to pass through unchanged, since it is also the value a null
    // text gives in ElementSettersParseOrRaise.
    bools->append(0x80);
    EXPECT_EQ(written(xboolsequence_s11nRtti(), bools.get()), (std::vector<std::string>{"bool  1", "bool  128"}));
    /* Another class is refused before anything is written. */
    RecordingApi api;
    // The mismatch names the type the writer wanted, realseq, and not the type of the object it
    // was given.
    EXPECT_EQ(mismatchOf([&] { xrealsequence_s11nWrite(ints.get(), &api); }), "realseq");
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(Bindings, DictionariesWriteKeyThenValueInBucketOrder)
{
    xrchandle<xintdictionary> d(xintdictionary_new());
    d->set("one", 1);
    d->set("two", 2);
    std::vector<std::string> expected;
    // Walks the slots by position and skips those that yield no key or value. The expected order
    // therefore comes from the dictionary itself and doesn't depend on how the keys hash.
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        int32_t v;
        if (d->getKeyAt(i, &key) && d->getValueAt(i, &v))
            expected.insert(expected.end(), {"begin", std::string("string key ") + (const char *)key,
                                             "int value " + std::to_string(v), "end"});
    }
    // Two entries of four calls each make 8. Without this check, an empty walk and an empty result
    // would compare as equal.
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(written(xintdictionary_s11nRtti(), d.get()), expected);
}

TEST_F(Bindings, NullValuedEntriesAreWrittenAndCounted)
{
    /* A null value keeps its key: key and a null value, like any entry. */
    xrchandle<xstringdictionary> s(xstringdictionary_new());
    s->set("a", xstring("x"));
    s->set("b", xstring());
    xrchandle<xanydictionary> a(xanydictionary_new());
    xany none;
    none.assignText(XTEXT_NULL);
    a->set("n", none);
    xrchandle<xintdictionary> i(xintdictionary_new());
    // XINT_NULL is an ordinary int32_t, the smallest one, so it appears in the record as
    // -2147483648.
    i->set("z", XINT_NULL);
    // The expected entries are listed in sorted order, because the recorded ones are sorted before
    // the comparison.
    const struct {
        jixS11nRtti *descriptor;
        xobject *dictionary;
        std::vector<std::string> entries;
    } cases[] = {
        {xstringdictionary_s11nRtti(), s.get(), {"string key a|string value x", "string key b|string value (null)"}},
        {xanydictionary_s11nRtti(), a.get(), {"string key n|any value null"}},
        {xintdictionary_s11nRtti(), i.get(), {"string key z|int value -2147483648"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> calls = written(c.descriptor, c.dictionary), entries;
        // One entry takes four calls: begin, key, value, end. Testing k + 3 against the size keeps
        // the index in range and avoids a subtraction that would wrap on an empty list.
        for (size_t k = 0; k + 3 < calls.size() && calls[k] == "begin"; k += 4) {
            EXPECT_EQ(calls[k + 3], "end");
            entries.push_back(calls[k + 1] + "|" + calls[k + 2]);
        }
        // Catches calls left over when the loop stops early. Five calls holding one whole entry
        // would give 5 against 4.
        EXPECT_EQ(calls.size(), 4 * entries.size());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        xrttidictionary *type = xrttidictionary::tryNarrow(c.dictionary->xgettype());
        ASSERT_NE(type, nullptr);
        // The count obtained from the type alone must agree with the number of entries written,
        // null values included.
        EXPECT_EQ(jixXMLSerializationHelper::countEntries(type, c.dictionary), (int32_t)entries.size());
    }
}

TEST_F(Bindings, ElementSettersParseOrRaise)
{
    jixS11nRttiSequence *bs = xboolsequence_s11nRtti();
    // The cast relies on the descriptor creating exactly the class it describes.
    xrchandle<xboolsequence> b(static_cast<xboolsequence *>(bs->createSized(0, 2)));
    bs->setItemText(b.get(), 0, "true");
    // A null text is accepted and stored as 0x80, distinct from both true and false, whereas an
    // unknown word such as "maybe" raises.
    bs->setItemText(b.get(), 1, nullptr);
    EXPECT_EQ(b->length(), 2);
    EXPECT_EQ(b->get(0), 1);
    EXPECT_EQ(b->get(1), 0x80);
    EXPECT_EQ(mismatchOf([&] { bs->setItemText(b.get(), 0, "maybe"); }), "bool");
    jixS11nRttiSequence *is = xintsequence_s11nRtti();
    xrchandle<xintsequence> i(static_cast<xintsequence *>(is->createSized(0, 3)));
    for (int32_t k = 0; k < 3; k++)
        is->setItemText(i.get(), k, "42");
    EXPECT_EQ(i->length(), 3);
    // For an element that can't be parsed, the mismatch names the element type, not the sequence
    // type.
    EXPECT_EQ(mismatchOf([&] { is->setItemText(i.get(), 0, "x"); }), "int");
    jixS11nRttiDictionary *sd = xstringdictionary_s11nRtti();
    xrchandle<xstringdictionary> s(static_cast<xstringdictionary *>(sd->createSized(0, 4)));
    // The dictionary setter takes a key where the sequence setter takes an index.
    sd->setItemText(s.get(), "k", "v");
    xstring v;
    EXPECT_TRUE(s->lookup("k", &v));
    EXPECT_EQ(v, "v");
    bool isNull = false;
    try {
        // A null key is refused with jixXNull, unlike a null element text. The flag is set only in
        // the handler, so no exception and one of another class both fail the test.
        sd->setItemText(s.get(), nullptr, "v");
    } catch (xthrowable *e) {
        isNull = jixXNull::tryNarrow(e) != nullptr;
        xrcrelease(e);
    }
    EXPECT_TRUE(isNull);
}

TEST_F(Bindings, ExceptionFieldsAndWrites)
{
    jixS11nRttiStruct *fault = jixXSoapFault_s11nRtti();
    std::vector<std::string> names;
    for (int32_t i = 0; i < fault->getFieldCount(); i++)
        names.push_back((const char *)fault->getField(i)->getName());
    // The order matters as well as the names, because the marshal function below writes the fields
    // in this same order.
    EXPECT_EQ(names, (std::vector<std::string>{"Description", "Source", "FaultCode", "FaultString", "FaultDetail"}));
    EXPECT_TRUE(fault->isException());
    EXPECT_TRUE(jixXFunc_s11nRtti()->isInterface());
    EXPECT_EQ(jixXFunc_s11nRtti()->getFieldCount(), 2);
    // A type with no fields of its own to list has a null table, so callers must not index it
    // without checking.
    EXPECT_EQ(jixXArgs_s11nRtti()->getFieldTable(), nullptr);
    EXPECT_EQ(jixXSoapHttpTransport_s11nRtti()->getFieldCount(), 3);

    // The arguments are description, fault code, fault string and detail. No source is given, so
    // Source is written as a null object and not left out.
    xrchandle<jixXSoapFault> f(new jixXSoapFault("d", "c", "s", xany()));
    EXPECT_EQ(written(fault, f.get()),
              (std::vector<std::string>{"string Description d", "object Source null", "string FaultCode c",
                                        "string FaultString s", "any FaultDetail undefined"}));
    xrchandle<jixXInvalidArrayIndex> a(new jixXInvalidArrayIndex(xany(), 2, 5));
    std::vector<std::string> calls = written(jixXInvalidArrayIndex_s11nRtti(), a.get());
    ASSERT_EQ(calls.size(), 4u);
    // Compares only the first 18 characters, the length of "string Description", since the message
    // text after them is not under test here.
    EXPECT_EQ(calls[0].substr(0, 18), "string Description");
    EXPECT_EQ(calls[1], "any JixObject undefined");
    EXPECT_EQ(calls[2], "int Dimension 2");
    EXPECT_EQ(calls[3], "int Index 5");
}

TEST_F(Bindings, ExceptionSettersParseOrRaise)
{
    jixS11nRttiStruct *neg = jixXNegativeIndex_s11nRtti();
    xrchandle<jixXNegativeIndex> n(static_cast<jixXNegativeIndex *>(neg->create(0)));
    // A newly created object holds INT32_MIN as its index, the same value as XINT_NULL, so an
    // index that was never set can be recognised.
    EXPECT_EQ(n->getIndex(), INT32_MIN);
    jixS11nRttiField *index = neg->getField(1);
    ASSERT_EQ(index->getName(), "Index");
    index->setText(n.get(), "12");
    EXPECT_EQ(n->getIndex(), 12);
    EXPECT_EQ(mismatchOf([&] { index->setText(n.get(), "x"); }), "int");
    // The failed parse must leave the earlier 12 in place, so the setter may store only after the
    // text has been accepted.
    EXPECT_EQ(n->getIndex(), 12);

    jixS11nRttiStruct *func = jixXFunc_s11nRtti();
    xrchandle<jixXFunc> fn(static_cast<jixXFunc *>(func->create(0)));
    jixS11nRttiField *args = func->getField(1);
    ASSERT_EQ(args->getName(), "Args");
    xrchandle<jixXNull> wrong(new jixXNull());
    // An object of the wrong class raises a mismatch naming the class the field requires.
    EXPECT_EQ(mismatchOf([&] { args->setObject(fn.get(), wrong.get()); }), "jixlib::XArgs");
    xrchandle<jixXArgs> right(jixXArgs::createDefault());
    args->setObject(fn.get(), right.get());
    // The field refers to the very object passed in, not to a copy.
    EXPECT_EQ(fn->getArgs().get(), right.get());
    // XOBJECT_UNDEFINED is a marker and not a real object. The setter must turn it into a null
    // reference instead of keeping the pointer.
    args->setObject(fn.get(), XOBJECT_UNDEFINED);
    EXPECT_EQ(fn->getArgs().get(), nullptr);
}

TEST_F(Bindings, EveryTypeIdResolvesAfterLoad)
{
    // The ids omit the "org.vyrend." they share, which the loop adds. Dictionary entries have ids
    // of their own beside those of the dictionaries.
    const char *const ids[] = {"jixjava.booleanseq_i",
                               "jixjava.intseq_i",
                               "jixjava.realseq_i",
                               "jixjava.stringseq_i",
                               "jixjava.anyseq_i",
                               "jixjava.booleandict_i",
                               "jixjava.realdict_i",
                               "jixjava.intdict_i",
                               "jixjava.stringdict_i",
                               "jixjava.anydict_i",
                               "Implementation.jixjava.booleandictEntry_i",
                               "Implementation.jixjava.realdictEntry_i",
                               "Implementation.jixjava.intdictEntry_i",
                               "Implementation.jixjava.stringdictEntry_i",
                               "Implementation.jixjava.anydictEntry_i",
                               "jixjava.XException_i",
                               "jixjava.XArgs_i",
                               "jixjava.XFunc_i",
                               "jixjava.XExternFunc_i",
                               "jixjava.XNull_i",
                               "jixjava.XTypeMismatch_i",
                               "jixjava.XInvalidArrayIndex_i",
                               "jixjava.XInvalidSeqIndex_i",
                               "jixjava.XInvalidDictIndex_i",
                               "jixjava.XInvalidDictKey_i",
                               "jixjava.XNegativeIndex_i",
                               "jixjava.XNotInitialized_i",
                               "jixjava.XRefCountable_i",
                               "jixjava.XNativeException_i",
                               "jixjava.XConnectionClosed_i",
                               "jixjava.XSerialization_i",
                               "jixjava.XSoapFault_i",
                               "jixjava.XSoapTransport_i",
                               "jixjava.XSoapHttpTransport_i"};
    // Stops the test if an id is dropped from the list by accident, which would otherwise narrow
    // the check silently.
    ASSERT_EQ(sizeof ids / sizeof ids[0], 34u);
    jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap("http://www.vyrend.org/encodings/2003/jix/");
    ASSERT_NE(map, nullptr);
    for (const char *id : ids) {
        std::string local = std::string("org.vyrend.") + id;
        jixS11nRtti *d = map->find(local.c_str());
        ASSERT_NE(d, nullptr) << id;
        // The map is searched by the local name, but the descriptor's own name carries the "jix:"
        // prefix.
        EXPECT_EQ(d->getTypeName(), ("jix:" + local).c_str());
    }
    EXPECT_EQ(map->find("org.vyrend.jixjava.intseq_i"), xintsequence_s11nRtti());
    EXPECT_EQ(xintsequence_s11nRtti()->getTypeName(), "jix:org.vyrend.jixjava.intseq_i");
    EXPECT_EQ(jixS11nGetDescriptor(xintsequence::rtti()), xintsequence_s11nRtti());
    EXPECT_EQ(jixS11nGetDescriptor(jixXSoapFault::rtti()), jixXSoapFault_s11nRtti());
    // Goes from an element's type name to the collection that holds it: xsd:int leads to the int
    // sequence, and a dictionary entry type leads to its dictionary.
    EXPECT_EQ(jixS11nFindDefaultCollection("xsd:int"), xintsequence_s11nRtti());
    EXPECT_EQ(jixS11nFindDefaultCollection("jix:org.vyrend.Implementation.jixjava.booleandictEntry_i"),
              xbooldictionary_s11nRtti());
    EXPECT_EQ(jixS11nPrefixOfUri("http://www.vyrend.org/encodings/2003/jix/"), "jix");
}

} // namespace
