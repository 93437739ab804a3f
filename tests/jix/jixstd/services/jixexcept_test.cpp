/*
 * Tests the library's exception classes from two sides: their C++ accessors and the type
 * descriptors that rtti() returns. One test runs in a fresh process, because it has to publish
 * descriptors under library names before the library asks for its own; the others use the JixCore
 * fixture with its object model loaded. Exceptions are thrown as pointers with a reference count,
 * so a handler that keeps one to itself releases it, and several tests follow that count through
 * wrapping, attribute reads and releases. The transport exceptions are not counted and are
 * destroyed by hand.
 */
#include "jix/jixstd/services/jixexcept.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "tests/jix/jixstd/services/jixtest_fixture.h"

namespace {

class Exceptions : public jixtest::JixCore {};

/* Runs before anything forces the descriptors: the statement runs in a
** fresh process (the threadsafe style executes the test binary again). */
class FreshDescriptorsDeathTest : public charstest::CoreInUtf8 {};

// Returns 0 when both halves hold, otherwise the number of the check that failed, which the death
// test sees as the exit code. A struct published as jixlib::XNull has to be what jixXNull::rtti()
// returns; a struct published under the sequence name intseq has to make xintsequence::rtti()
// raise.
int adoptionOutcome()
{
    // The fixture of this test does not derive from JixCore, whose SetUp calls jix_objmodel_load,
    // so the loading is done here, ahead of the two publish calls.
    jix_xobject_load();
    xrttistruct *mine = new xrttistruct();
    mine->init("jixlib::XNull", true, 0, nullptr, 0, nullptr);
    xrtti::publish(mine);
    // The same pointer alone would not show a descriptor that was filled in on adoption, so the
    // counts check that mine still has the empty lists it was initialised with.
    if (jixXNull::rtti() != mine || mine->attrCount() != 0 || mine->baseCount() != 0)
        return 1;
    xrttistruct *wrongKind = new xrttistruct();
    wrongKind->init("intseq", true, 0, nullptr, 0, nullptr);
    xrtti::publish(wrongKind);
    // The second round shows that a failed call leaves nothing behind for the next one to return:
    // the same mismatch has to come again.
    for (int round = 0; round < 2; round++) {
        try {
            xintsequence::rtti();
            return 2;
        } catch (xthrowable *e) {
            jixXTypeMismatch *m = jixXTypeMismatch::tryNarrow(e);
            // The exception names the kind of descriptor that was wanted, not the published name
            // intseq. It is read before the release below, after which the exception may be gone.
            bool named = m && m->getTypeName() == "xrttisequence";
            xrcrelease(e);
            if (!named)
                return 3;
        }
    }
    return 0;
}

TEST_F(FreshDescriptorsDeathTest, EarlierPublishedDescriptorsAreAdoptedAndOtherKindsRaise)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child with the outcome as its status and runs no static destructors or atexit
    // handlers, so nothing after adoptionOutcome() can change the code.
    EXPECT_EXIT(std::_Exit(adoptionOutcome()), ::testing::ExitedWithCode(0), "");
}

/* Attribute facts of the descriptors: name, then "attr:type:opt" joined. */
std::string describe(xrttistruct *d)
{
    std::string out = d->nameText();
    out += d->isRefCounted() ? " counted" : " uncounted";
    out += " base=";
    // Only the first base goes into the text, so a row says nothing about further ones.
    out += d->baseCount() ? d->baseAt(0)->nameText() : "-";
    for (int i = 0; i < d->attrCount(); i++) {
        xrttiattr *a = d->attrAt(i);
        out += std::string(" ") + a->nameText() + ":" + a->type()->nameText() + (a->optional() ? ":opt" : "");
    }
    return out;
}

TEST_F(Exceptions, DescriptorTable)
{
    // A row lists the type's own attributes only: XTypeMismatch shows TypeName and JixObject, but
    // not the Description it inherits from XException.
    const std::pair<xrttistruct *, const char *> rows[] = {
        {jix_executable_rtti(), "jixlib::Executable counted base=-"},
        {jixXArgs::rtti(), "jixlib::XArgs counted base=-"},
        {jixXException::rtti(), "jixlib::XException counted base=- Description:string:opt"},
        {jixXFunc::rtti(), "jixlib::XFunc counted base=- Name:string Args:jixlib::XArgs"},
        {jixXExternFunc::rtti(), "jixlib::XExternFunc counted base=jixlib::XException Func:jixlib::XFunc"},
        {jixXTypeMismatch::rtti(),
         "jixlib::XTypeMismatch counted base=jixlib::XException TypeName:string JixObject:any"},
        {jixXInvalidArrayIndex::rtti(),
         "jixlib::XInvalidArrayIndex counted base=jixlib::XException JixObject:any Dimension:int Index:int"},
        {jixXInvalidDictKey::rtti(),
         "jixlib::XInvalidDictKey counted base=jixlib::XException JixObject:any Key:string"},
        {jixXSerialization::rtti(),
         "jixlib::XSerialization counted base=jixlib::XException Source:jixlib::XException:opt"},
        {jixXSoapFault::rtti(), "jixlib::XSoapFault counted base=jixlib::XSerialization FaultCode:string:opt "
                                "FaultString:string:opt FaultDetail:any:opt"},
        {jixXSoapHttpTransport::rtti(),
         "jixlib::XSoapHttpTransport counted base=jixlib::XSoapTransport Status:int Reason:string:opt"},
        {xportXCannotConnect::rtti(), "jixjava::XCannotConnect uncounted base=jixlib::XException Host:string Port:int"},
        {xportXFlushFailed::rtti(), "jixjava::XFlushFailed uncounted base=jixlib::XException"},
        {xportXTimeout::rtti(), "jixjava::XTimeout uncounted base=jixlib::XException OpName:string"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(describe(r.first), r.second);
    // The second argument decides whether bases are searched: with false the inherited Description
    // is not found, with true it is.
    EXPECT_EQ(jixXTypeMismatch::rtti()->find("Description", false), nullptr);
    EXPECT_NE(jixXTypeMismatch::rtti()->find("Description", true), nullptr);
    EXPECT_EQ(jixXNull::rtti(), jixXNull::rtti());
    EXPECT_EQ(xrtti::lookup("jixlib::Executable"), jix_executable_rtti());
}

TEST_F(Exceptions, DefaultInstancesAndMessages)
{
    // A default instance already has its message, while its numbers hold the XINT_NULL sentinel
    // and its object is undefined rather than null.
    xrchandle<jixXInvalidArrayIndex> a(jixXInvalidArrayIndex::createDefault());
    EXPECT_EQ(a->getDimension(), XINT_NULL);
    EXPECT_EQ(a->getIndex(), XINT_NULL);
    EXPECT_TRUE(a->getJixObject().isUndefined());
    EXPECT_EQ(a->getDescription(), "Array index is out of range");
    xrchandle<jixXSoapHttpTransport> h(jixXSoapHttpTransport::createDefault());
    EXPECT_EQ(h->getStatus(), XINT_NULL);
    EXPECT_TRUE(h->getDescription().IsNull());
    // The constructor that takes a name also supplies an argument object; createDefault() leaves
    // Args null, so code that uses getArgs() has to expect both.
    xrchandle<jixXFunc> f(new jixXFunc("f"));
    EXPECT_FALSE(f->getArgs().isNull());
    xrchandle<jixXFunc> fd(jixXFunc::createDefault());
    EXPECT_TRUE(fd->getArgs().isNull());
    // The table holds bare pointers without a handle to own them; the loop below disposes of each
    // instance once its text is checked.
    const std::pair<jixXException *, const char *> texts[] = {
        {jixXNull::createDefault(), "Attempt to assign null to non-optional object"},
        {jixXTypeMismatch::createDefault(), "Object type mismatch"},
        {jixXInvalidSeqIndex::createDefault(), "Sequence index is out of range"},
        {jixXInvalidDictIndex::createDefault(), "Dictionary index is out of range"},
        {jixXInvalidDictKey::createDefault(), "Dictionary key is not found"},
        {jixXNegativeIndex::createDefault(), "Negative index"},
        {jixXRefCountable::createDefault(), "Object is reference countable"},
        {jixXNativeException::createDefault(), "Native exception"},
        {jixXConnectionClosed::createDefault(),
         "Attempt to communicate with client/server after connection has been closed"},
        {xportXMsgStringTooLong::createDefault(), "Message too long"},
        {xportXNullInNonOptArg::createDefault(), "Null passed to non optional parameter argument"},
        {xportXCannotConnect::createDefault(), "Cannot connect"},
    };
    for (const auto &t : texts) {
        xobject *o = t.first;
        EXPECT_EQ(t.first->getDescription(), t.second);
        xrcattach(o);
        // Attaching tells the two sorts apart. A counted exception now has a positive count, and
        // its release deletes it; an uncounted one, such as xportXCannotConnect, ignores the
        // attach and would outlive a release, so it is destroyed directly.
        if (xrcgetcount(o) > 0)
            xrcrelease(o);
        else
            xrcdestroy(o);
    }
}

// The rows fix the order of choice: a detail "x" wins over the fault string "s", an undefined
// detail leaves "s", and with neither the fault code "c" becomes the description.
TEST_F(Exceptions, SoapFaultChoosesItsDescription)
{
    struct Row {
        xany detail;
        const char *text;
        const char *expected;
    } rows[] = {{xany("x"), "s", "x"}, {xany(), "s", "s"}, {xany(), "", "c"}};
    for (Row &r : rows) {
        auto f = testThrown<jixXSoapFault>([&] { jixXSoapFault::raise("c", r.text, r.detail); });
        ASSERT_FALSE(f.isNull());
        EXPECT_EQ(f->getDescription(), r.expected);
        EXPECT_EQ(f->getFaultCode(), "c");
        EXPECT_TRUE(f->getSource().isNull());
        EXPECT_TRUE(jix_is_soap_fault(f.get()));
        EXPECT_TRUE(jix_is_serialization(f.get()));
    }
    // The predicate accepts null and answers no, so a caller need not test the pointer first.
    EXPECT_FALSE(jix_is_soap_fault(nullptr));
}

TEST_F(Exceptions, SourceKeepsItsCauseAlive)
{
    jixXException *cause = nullptr;
    try {
        jixXNativeException::raise("boom");
    } catch (xthrowable *e) {
        cause = jixXException::narrow(e);
        // The raised exception arrives with one reference, which belongs to this handler.
        EXPECT_EQ(xrcgetcount(e), 1);
        xrchandle<jixXSerialization> wrap = jixXSerialization::make("wrapped", cause);
        // This gives up the handler's reference. From here on cause is valid only because wrap
        // holds it as its Source, hence the count of 1 on the next line.
        xrcrelease(e);
        EXPECT_EQ(xrcgetcount(cause), 1);
        xany src;
        // The result is dropped on purpose: a temporary any has to give its reference back. After
        // the second read the count is 2, one for wrap and one for src; a leaked reference would
        // make it 3.
        jixXSerialization::rtti()->find("Source", false)->getValue(wrap.get());
        src = jixXSerialization::rtti()->find("Source", false)->getValue(wrap.get());
        EXPECT_EQ(src.toObject(), static_cast<xobject *>(cause));
        EXPECT_EQ(xrcgetcount(cause), 2);
    }
}

TEST_F(Exceptions, TransportExceptionsAreNeverDeleted)
{
    xportXTimeout *t = new xportXTimeout("read");
    xrcattach(t);
    xrcattach(t);
    xrcrelease(t);
    xrcrelease(t);
    // Two attaches and two releases leave the count at -1, and the object can still be read
    // afterwards. Only the explicit xrcdestroy below ends it.
    EXPECT_EQ(xrcgetcount(t), -1);
    EXPECT_EQ(t->getOpName(), "read");
    xrcdestroy(t);
}

TEST_F(Exceptions, CastsFollowTheChain)
{
    xrchandle<jixXSoapFault> f(jixXSoapFault::createDefault());
    jixXSoapFault *p = f.get();
    // xcast returns a void pointer, and a base part may lie at another address than the whole
    // object, so each result is compared with the matching static_cast.
    EXPECT_EQ(p->xcast(jixXException::rtti()), static_cast<jixXException *>(p));
    EXPECT_EQ(p->xcast(jixXSerialization::rtti()), static_cast<jixXSerialization *>(p));
    EXPECT_EQ(p->xcast(jixXSoapFault::rtti()), p);
    EXPECT_EQ(p->xcast(xrttiobject::get_object()), static_cast<xobject *>(p));
    // XSoapTransport is not among the bases of XSoapFault, and xcast answers that with null
    // instead of raising.
    EXPECT_EQ(p->xcast(jixXSoapTransport::rtti()), nullptr);
    EXPECT_EQ(p->xgettype(), jixXSoapFault::rtti());
    EXPECT_EQ(jixXTypeMismatch::narrow(nullptr), nullptr);
    // Null and the undefined sentinel both pass through narrow unchanged. The sentinel is no real
    // object, so only its pointer value is compared.
    EXPECT_EQ(reinterpret_cast<xobject *>(jixXTypeMismatch::narrow(XOBJECT_UNDEFINED)), XOBJECT_UNDEFINED);
    xrchandle<jixXNull> n(jixXNull::createDefault());
    // On an object of another class tryNarrow answers null where narrow raises; the exception then
    // carries the wanted type's name and the refused object.
    EXPECT_EQ(jixXTypeMismatch::tryNarrow(n.get()), nullptr);
    auto e = testThrown<jixXTypeMismatch>([&] { jixXTypeMismatch::narrow(n.get()); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getTypeName(), "jixlib::XTypeMismatch");
    EXPECT_EQ(e->getJixObject().toObject(), static_cast<xobject *>(n.get()));
}

TEST_F(Exceptions, AccessorsMapSentinels)
{
    xrchandle<jixXNegativeIndex> idx(jixXNegativeIndex::createDefault());
    xrttiattr *index = jixXNegativeIndex::rtti()->find("Index", false);
    // Read through the descriptor, an index that was not set is a null any, not the number kept in
    // the field.
    EXPECT_TRUE(index->getValue(idx.get()).isNull());
    idx->setIndex(5);
    EXPECT_TRUE(index->getValue(idx.get()) == 5);
    xrttiattr *desc = jixXException::rtti()->find("Description", false);
    xrchandle<jixXSoapTransport> st(new jixXSoapTransport());
    EXPECT_TRUE(desc->getValue(st.get()).isNull());
    st->setDescription("");
    xany empty = desc->getValue(st.get());
    // Once set, the description reads as a String value, even an empty one, so it stays distinct
    // from the null of a description that was not set.
    EXPECT_EQ(empty.kind(), xany::String);
    EXPECT_TRUE(empty == "");
    xrchandle<jixXSerialization> s(jixXSerialization::createDefault());
    EXPECT_TRUE(jixXSerialization::rtti()->find("Source", false)->getValue(s.get()).isNull());
    xrchandle<jixXArgs> args(new jixXArgs());
    // The getter checks the object it is given: XArgs does not derive from XException, so reading
    // Description from it raises a mismatch.
    EXPECT_FALSE(testThrown<jixXTypeMismatch>([&] { desc->getValue(args.get()); }).isNull());
}

TEST_F(Exceptions, IndexErrorsAreReattributedToAContainer)
{
    xrchandle<xintsequence> seq(new xintsequence());
    xrchandle<xintsequence> other(new xintsequence());
    auto e = testThrown<jixXInvalidSeqIndex>([&] {
        try {
            // The sequence is empty, so index 3 is out of range and the exception first names seq.
            // Raised again by the helper, it keeps the index 3 but names other as its container.
            seq->get(3);
        } catch (xthrowable *caught) {
            jix_reraise_seq_index(caught, other.get());
        }
    });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getIndex(), 3);
    EXPECT_EQ(e->getJixObject().toObject(), static_cast<xobject *>(other.get()));
    // An exception that is not about a sequence index has to come through the helper with its type
    // unchanged.
    auto n = testThrown<jixXNull>([&] {
        try {
            jixXNull::raise();
        } catch (xthrowable *caught) {
            jix_reraise_seq_index(caught, other.get());
        }
    });
    EXPECT_FALSE(n.isNull());
}

} // namespace
