/*
** Connection points (an end point named by a URI with capability bits) and
** the process-wide registry of transports.
**
** Transports are registered under a scheme name for a set of locality bits
** (1 local machine, 2 LAN, 4 and 8 further) and a security level 1..3, and
** found by name, by URI or by locality. The registry is written before
** traffic starts and read afterwards; it takes no lock. The first
** registration runs the message transport's one-time set-up.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/srccommapi/qmocommsrc.h"
#include "basictk/baselib/srcnet/qmouri.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class qmoIStream;
class qmoOStream;
class qmoAcceptor;
class qmoConnector;

typedef int SecureModeT;

enum {
    QMO_CP_LOCAL = 1,
    QMO_CP_LAN = 2,
    QMO_CP_SECURE = 4,
};

class VYR_EXPORT qmoConnectionPoint : public qmoObject {
public:
    /* The copy starts without a reference. */
    qmoObject *Clone() const override { return DoClone(); }
    QmoErrorT SerializeTo(qmoOStream *stream) const override;
    virtual qmoString GetAddress() = 0;

    qmoURI GetURI() const { return m_uri; }
    bool IsInProcess() const { return false; }
    bool IsOnLocalMachine() const { return (m_caps & QMO_CP_LOCAL) != 0; }
    bool IsOnLAN() const { return (m_caps & QMO_CP_LAN) != 0; }
    bool IsOnWAN() const { return (m_caps & (QMO_CP_LOCAL | QMO_CP_LAN)) != 0; }
    bool IsSecure() const { return (m_caps & QMO_CP_SECURE) != 0; }
    unsigned GetCapsBits() const { return m_caps; }

    static QmoErrorT CreateFromURI(qmoConnectionPoint **result, const qmoURI &uri);
    static QmoErrorT CreateFromStream(qmoConnectionPoint **result, qmoIStream *stream);

protected:
    qmoConnectionPoint() = default;
    qmoConnectionPoint(const qmoURI &uri, unsigned caps) : m_caps(caps), m_uri(uri) {}
    qmoConnectionPoint(const qmoConnectionPoint &o) : qmoObject(), m_caps(o.m_caps), m_uri(o.m_uri) {}
    virtual qmoConnectionPoint *DoClone() const = 0;
    void SetURI(const qmoURI &uri) { m_uri = uri; }
    void SetCapsBits(unsigned caps) { m_caps = caps; }

private:
    unsigned m_caps = 0;
    qmoURI m_uri;
    qmoConnectionPoint &operator=(const qmoConnectionPoint &) = delete;
};

class VYR_EXPORT qmoTransport {
public:
    virtual qmoString AddressFromURI(const qmoURI &uri) = 0;
    virtual qmoURI URIFromAddress(const char *address) = 0;
    virtual QmoErrorT DoCreateConnectionPoint(qmoConnectionPoint **result, const char *address) = 0;
    virtual ~qmoTransport() = default;
    virtual QmoErrorT DoCreateAcceptor(qmoAcceptor **result, const char *address, NtfModeT mode, bool flag) = 0;
    virtual QmoErrorT DoCreateConnector(qmoConnector **result, const char *address, NtfModeT mode, bool flag) = 0;

    QmoErrorT CreateAcceptor(qmoAcceptor **result, const char *address, NtfModeT mode, bool flag);
    QmoErrorT CreateConnector(qmoConnector **result, const char *address, NtfModeT mode, bool flag);

    static QmoErrorT RegisterNew(unsigned *id, qmoTransport *transport, const char *name, unsigned locality,
                                 SecureModeT secure, unsigned order);
    static qmoTransport *UnRegister(unsigned id);
    static qmoTransport *Select(int locality, SecureModeT secure);
    static qmoTransport *SelectByScheme(const char *name, int locality, SecureModeT secure);
    static qmoTransport *SelectByURI(const qmoURI &uri, int locality, SecureModeT secure, qmoString *address);
};

/* One registration. */
struct qmoTPEntry {
    unsigned id;
    qmoString name;
    unsigned mask;
    SecureModeT secure;
    unsigned order;
    qmoTransport *transport;
};

VYR_BEGIN_C
/* The one-time set-up; E_NOT_INITIALIZED until it has run once. */
VYR_EXPORT QmoErrorT qmoCommSetup(void);
VYR_EXPORT QmoErrorT qmoCommSetupStatus(void);
VYR_END_C

/* Replaces every entry's transport by wrap(transport) (replay). */
void qmoTransportWrapAll(qmoTransport *(*wrap)(qmoTransport *));
/* Made at registration while replay is on; set by the trail transport. */
extern qmoTransport *(*qmoTransportReplayWrapper)(qmoTransport *);
