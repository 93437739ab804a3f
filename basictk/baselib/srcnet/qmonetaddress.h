/*
** qmoNetAddress: a reference-counted host-and-port value, as the socket
** streams and the socket transport name their peers.
**
** The host is looked up lazily: an address made without a host (or from
** ":port") takes the local host name on the first GetHost, and tries again
** on the next call when that lookup failed.
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoNetAddress : public virtual qmoObject {
public:
    qmoNetAddress();
    /* The host is set only when a text is given. */
    qmoNetAddress(int port, const char *host);
    /* "host:port", "host" or ":port"; null gives the default state. A text
    ** whose last ':' follows another ':' (an IPv6 literal) is all host. */
    explicit qmoNetAddress(const char *text);
    qmoNetAddress(const qmoNetAddress &other);
    ~qmoNetAddress() override;

    qmoString GetHost();
    int GetPort() const { return m_port; }
    /* Host (set from here on) and port. */
    void Set(int port, const char *host);

private:
    qmoNetAddress &operator=(const qmoNetAddress &) = delete;

    int m_port = 0;
    qmoString m_host;
    bool m_hostSet = false;
};
