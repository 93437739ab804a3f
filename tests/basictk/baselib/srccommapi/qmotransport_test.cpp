/*
** The transport registry: argument rules, replacing a name, names that
** share a key list, the locality and security selection, unregistering,
** and connection points made from URIs and streams.
*/
#include <gtest/gtest.h>

#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "qmocomm_testutil.h"

namespace {

// The least a connection point needs: a fixed address and a clone. The copy constructor is
// protected, so a copy from outside is made through Clone, and it starts without a reference held
// for the caller.
class FakePoint : public qmoConnectionPoint {
public:
    FakePoint(const qmoURI &uri) : qmoConnectionPoint(uri, 1) {}
    qmoString GetAddress() override { return qmoString("addr"); }

protected:
    qmoConnectionPoint *DoClone() const override { return new FakePoint(*this); }
    FakePoint(const FakePoint &o) = default;
};

// Stands in for a real transport. The registry hands back the very pointer it was given, and the
// tests keep these objects on the stack, so a test that registers one has to unregister it before
// returning.
class FakeTransport : public qmoTransport {
public:
    // Keeps the pointer and not the text, so the scheme must outlive the object; the tests pass
    // literals.
    explicit FakeTransport(const char *scheme) : m_scheme(scheme) {}
    qmoString AddressFromURI(const qmoURI &uri) override
    {
        qmoString scheme, host, path;
        int port = 0;
        qmo_url_parse(uri, scheme, host, port, path);
        return qmoString::Format("%s:%d", host.c_str(), port);
    }
    qmoURI URIFromAddress(const char *address) override
    {
        return qmoURI(qmoString::Format("%s://%s", m_scheme, address));
    }
    QmoErrorT DoCreateConnectionPoint(qmoConnectionPoint **result, const char *address) override
    {
        // Recorded so that a test can see which address the registry code passed down.
        lastAddress = address;
        FakePoint *p = new FakePoint(URIFromAddress(address));
        // The result leaves with one reference that belongs to the caller.
        p->AddRef();
        *result = p;
        return E_OK;
    }
    QmoErrorT DoCreateAcceptor(qmoAcceptor **result, const char *, NtfModeT, bool) override
    {
        MemAcceptor *a = new MemAcceptor();
        a->AddRef();
        *result = a;
        return E_OK;
    }
    // A number the tests can recognise: it must come back unchanged through CreateConnector.
    QmoErrorT DoCreateConnector(qmoConnector **, const char *, NtfModeT, bool) override { return 293; }
    std::string lastAddress;

private:
    const char *m_scheme;
};

TEST(Registry, ArgumentRules)
{
    FakeTransport t("zq");
    unsigned id = 0;
    // In turn: a name of one letter, no name, a locality mask above 15, a security value above 3
    // and below 0, and a name with bytes outside ASCII.
    EXPECT_EQ(qmoTransport::RegisterNew(&id, &t, "z", 2, 1, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoTransport::RegisterNew(&id, &t, nullptr, 2, 1, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoTransport::RegisterNew(&id, &t, "zq", 16, 1, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoTransport::RegisterNew(&id, &t, "zq", 2, 4, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoTransport::RegisterNew(&id, &t, "zq", 2, -1, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoTransport::RegisterNew(&id, &t, "\xc3\xa9x", 2, 1, 0), E_INVALID_ARG);
    // A refused registration leaves the caller's id alone and adds no entry.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(qmoTransport::SelectByScheme("zq", -1, -1), nullptr);
    EXPECT_EQ(qmoCommSetupStatus(), E_OK); /* ran at load */
}

TEST(Registry, SameNameReplacesSharedKeyListKeepsBoth)
{
    FakeTransport first("zq"), second("zq"), neighbour("zqw");
    // "zq" and "zqw" share their first two letters, so the lookup has to compare the whole name;
    // "zqx" below shares them too and must find nothing.
    unsigned id1 = 0, id2 = 0, id3 = 0;
    ASSERT_EQ(qmoTransport::RegisterNew(&id1, &first, "zq", 2, 1, 5), E_OK);
    ASSERT_EQ(qmoTransport::RegisterNew(&id3, &neighbour, "zqw", 2, 1, 5), E_OK);
    ASSERT_EQ(qmoTransport::RegisterNew(&id2, &second, "zq", 2, 1, 5), E_OK);
    EXPECT_NE(id1, id2);
    EXPECT_EQ(qmoTransport::SelectByScheme("zq", 0, 0), &second);
    EXPECT_EQ(qmoTransport::SelectByScheme("zqw", 0, 0), &neighbour);
    EXPECT_EQ(qmoTransport::SelectByScheme("zqx", 0, 0), nullptr);
    // The replacement got an id of its own and the old id is dead, so the former owner cannot
    // remove its successor.
    EXPECT_EQ(qmoTransport::UnRegister(id1), nullptr); /* already replaced */
    EXPECT_EQ(qmoTransport::UnRegister(id2), &second);
    EXPECT_EQ(qmoTransport::UnRegister(id2), nullptr);
    EXPECT_EQ(qmoTransport::SelectByScheme("zq", 0, 0), nullptr);
    EXPECT_EQ(qmoTransport::SelectByScheme("zqw", 0, 0), &neighbour);
    qmoTransport::UnRegister(id3);
}

TEST(Registry, LocalityAndSecuritySelection)
{
    FakeTransport both("zb"), lan("zl");
    unsigned idBoth = 0, idLan = 0;
    ASSERT_EQ(qmoTransport::RegisterNew(&idBoth, &both, "zb", 3, 3, 1), E_OK);
    ASSERT_EQ(qmoTransport::RegisterNew(&idLan, &lan, "zl", 0, 0, 1), E_OK); /* becomes mask 2, secure 1 */
    EXPECT_EQ(qmoTransport::Select(1, 3), &both);
    EXPECT_EQ(qmoTransport::Select(2, 3), &both);
    // Both locality bits are asked for, and the entry must have them all; -1 accepts any security
    // value.
    EXPECT_EQ(qmoTransport::Select(3, -1), &both);
    EXPECT_EQ(qmoTransport::Select(4, 1), nullptr);
    EXPECT_EQ(qmoTransport::Select(16, 1), nullptr);
    EXPECT_EQ(qmoTransport::Select(2, 4), nullptr);
    /* Fewer locality bits come first: a mask-2 entry before the mask-3 one. */
    qmoTransport *any2 = qmoTransport::Select(2, 1);
    // Says just that the mask-3 entry loses. Which mask-2 entry wins is left open, since others
    // may be registered besides "zl".
    EXPECT_NE(any2, &both);
    // Zeros stand for mask 2 and security 1 in a query, the same defaults that registration uses.
    EXPECT_EQ(qmoTransport::Select(0, 0), any2);
    // A matching name is not enough: "zl" has mask 2 and lacks bit 1 of the 3 asked for. In the
    // same way its security 1 does not answer a request for 2.
    EXPECT_EQ(qmoTransport::SelectByScheme("zl", 3, -1), nullptr);
    EXPECT_EQ(qmoTransport::SelectByScheme("zl", 2, 2), nullptr);
    EXPECT_EQ(qmoTransport::SelectByScheme("zl", 2, -1), &lan);
    EXPECT_EQ(qmoTransport::SelectByScheme("zl", -1, 1), &lan);
    EXPECT_EQ(qmoTransport::SelectByScheme("zl", 16, 1), nullptr);
    EXPECT_EQ(qmoTransport::SelectByScheme("zb", 1, 3), &both);
    /* Unregistered: gone from the locality lists too. */
    qmoTransport::UnRegister(idBoth);
    EXPECT_EQ(qmoTransport::Select(1, 1), nullptr);
    EXPECT_EQ(qmoTransport::Select(2, 3), nullptr);
    qmoTransport::UnRegister(idLan);
}

TEST(Registry, ConnectionPointsFromURIAndStream)
{
    FakeTransport t("zp");
    unsigned id = 0;
    ASSERT_EQ(qmoTransport::RegisterNew(&id, &t, "zp", 2, 1, 0), E_OK);
    qmoConnectionPoint *p = nullptr;
    EXPECT_EQ(qmoConnectionPoint::CreateFromURI(&p, qmoURI("")), E_INVALID_ARG);
    EXPECT_EQ(qmoConnectionPoint::CreateFromURI(nullptr, qmoURI("zp://h:1")), E_INVALID_ARG);
    EXPECT_EQ(qmoConnectionPoint::CreateFromURI(&p, qmoURI("nosuch://h:1")), E_TRANSPORT_NOT_FOUND);
    ASSERT_EQ(qmoConnectionPoint::CreateFromURI(&p, qmoURI("zp://somehost:77")), E_OK);
    // The URI's scheme finds the transport, which turns the URI into an address and makes the
    // point from that. The point's URI is then built anew from scheme and address, so both
    // directions are checked here.
    EXPECT_EQ(t.lastAddress, "somehost:77");
    EXPECT_STREQ(p->GetURI(), "zp://somehost:77");
    EXPECT_TRUE(p->IsOnLocalMachine());
    EXPECT_TRUE(p->IsOnWAN());
    EXPECT_FALSE(p->IsOnLAN());
    EXPECT_FALSE(p->IsSecure());
    EXPECT_FALSE(p->IsInProcess());
    /* Written as its URI text and read back. */
    qmoMemStream mem;
    ASSERT_TRUE(mem.Open());
    EXPECT_EQ(p->SerializeTo(nullptr), E_INVALID_ARG);
    ASSERT_EQ(p->SerializeTo(&mem), E_OK);
    qmoConnectionPoint *q = nullptr;
    // Just the URI text is in the stream, so reading it looks the transport up again; it must
    // still be registered at this point.
    ASSERT_EQ(qmoConnectionPoint::CreateFromStream(&q, &mem), E_OK);
    EXPECT_STREQ(q->GetURI(), "zp://somehost:77");
    /* An exhausted stream fails. */
    EXPECT_EQ(qmoConnectionPoint::CreateFromStream(&q, &mem), E_IO_FAILURE);
    // A failed call leaves null in the slot, so there is nothing in q to release.
    EXPECT_EQ(q, nullptr);
    p->Release();
    qmoTransport::UnRegister(id);
}

TEST(Registry, CreateAcceptorAndConnector)
{
    FakeTransport t("zc");
    qmoAcceptor *a = nullptr;
    EXPECT_EQ(t.CreateAcceptor(nullptr, nullptr, 0, false), E_INVALID_ARG);
    // An acceptor may be created without an address, while a connector without one is refused
    // below.
    ASSERT_EQ(t.CreateAcceptor(&a, nullptr, 0, false), E_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->CountRefs(), 1);
    /* The slot's object is released before the next one is made. */
    ASSERT_EQ(t.CreateAcceptor(&a, nullptr, 0, false), E_OK);
    // One release is enough, for the second acceptor; the first went when the slot was filled
    // again.
    a->Release();
    qmoConnector *k = nullptr;
    EXPECT_EQ(t.CreateConnector(&k, nullptr, 0, false), E_INVALID_ARG);
    // The transport's own error code passes through unchanged, and the slot stays null.
    EXPECT_EQ(t.CreateConnector(&k, "x:1", 0, false), 293);
    EXPECT_EQ(k, nullptr);
}

} // namespace
