/*
** The trail transport: in replay every registered transport is wrapped,
** and the connectors, acceptors and connections it hands out answer from
** the recorded events and data files instead of a peer. What the program
** writes to a replayed connection is dropped.
*/
#pragma once

#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoTrlTransport : public qmoTransport {
public:
    explicit qmoTrlTransport(qmoTransport *wrapped) : m_wrapped(wrapped) {}
    qmoString AddressFromURI(const qmoURI &uri) override { return m_wrapped->AddressFromURI(uri); }
    qmoURI URIFromAddress(const char *address) override { return m_wrapped->URIFromAddress(address); }
    QmoErrorT DoCreateConnectionPoint(qmoConnectionPoint **result, const char *address) override;
    QmoErrorT DoCreateAcceptor(qmoAcceptor **result, const char *address, NtfModeT mode, bool flag) override;
    QmoErrorT DoCreateConnector(qmoConnector **result, const char *address, NtfModeT mode, bool flag) override;
    qmoTransport *GetWrapped() const { return m_wrapped; }

    /* A new wrapper, or the transport itself when none can be made. */
    static qmoTransport *Wrap(qmoTransport *transport);

private:
    qmoTransport *m_wrapped;
};

class VYR_EXPORT qmoTrlConnectionPoint : public qmoConnectionPoint {
public:
    /* Takes a reference to the wrapped point. */
    explicit qmoTrlConnectionPoint(qmoConnectionPoint *wrapped);
    ~qmoTrlConnectionPoint() override;
    qmoString GetAddress() override { return m_wrapped->GetAddress(); }

protected:
    qmoConnectionPoint *DoClone() const override;

private:
    qmoConnectionPoint *m_wrapped;
};

class VYR_EXPORT qmoTrlConnection : public qmoConnection {
public:
    /* Reads "%04d.dat" of its trail id from the input trail folder. */
    qmoTrlConnection(unsigned trailId, qmoConnectionPoint *peer);
    ~qmoTrlConnection() override;
    qmoFileStream &GetDataStream() { return m_data; }

protected:
    QmoErrorT DoWait(const qmoTimeval &timeout) override;
    QmoErrorT DoCreateOutputStream(OStream **result, unsigned *id) override;
    QmoErrorT DoQueueForOutput(qmoIStream *stream, unsigned *id) override;
    QmoErrorT DoOpenInputStream(IStream **result) override;
    QmoErrorT DoClose() override;
    QmoErrorT OnTransactionBoundary() override;

private:
    friend class qmoTrlDummyOStream;
    qmoFileStream m_data;
    unsigned m_sequence = 0;
};
