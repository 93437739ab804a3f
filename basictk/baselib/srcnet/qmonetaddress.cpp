/*
** Host-and-port values. See qmonetaddress.h.
*/
#include "basictk/baselib/srcnet/qmonetaddress.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/baselib/baselibsrc/qmosystem.h"

qmoNetAddress::qmoNetAddress() : m_host(qmoString::GetEmpty()) {}

qmoNetAddress::qmoNetAddress(int port, const char *host)
    : m_port(port), m_host(host ? qmoString(host) : qmoString::GetEmpty()), m_hostSet(host != nullptr)
{
}

// The last ':' splits the text: "box:80" gives host "box" and port 80, while "::1" stays whole.
// ":80" sets only the port and leaves m_hostSet false, so GetHost looks the name up. A text ending
// in ':' is kept entirely as host.
qmoNetAddress::qmoNetAddress(const char *text) : m_host(qmoString::GetEmpty())
{
    if (!text)
        return;
    const char *colon = strrchr(text, ':');
    if (!colon || colon[1] == '\0' || (colon > text && colon[-1] == ':')) {
        m_host = text;
        m_hostSet = true;
        return;
    }
    m_port = atoi(colon + 1);
    if (colon > text) {
        m_host = qmoString(std::string(text, (size_t)(colon - text)).c_str());
        m_hostSet = true;
    }
}

qmoNetAddress::qmoNetAddress(const qmoNetAddress &other)
    : qmoObject(), m_port(other.m_port), m_host(other.m_host), m_hostSet(other.m_hostSet)
{
}

qmoNetAddress::~qmoNetAddress() = default;

qmoString qmoNetAddress::GetHost()
{
    if (!m_hostSet)
        m_hostSet = qmoGetCurHostName(m_host);
    return m_host;
}

// Unlike the constructor, a null host here counts as set: GetHost then returns the empty text and
// does no lookup.
void qmoNetAddress::Set(int port, const char *host)
{
    m_port = port;
    m_host = host ? host : "";
    m_hostSet = true;
}
