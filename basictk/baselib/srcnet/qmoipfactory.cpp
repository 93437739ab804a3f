/*
** IP address factories. See qmoipfactory.h.
*/
#include "basictk/baselib/srcnet/qmoipfactory.h"

#include <cstring>

// Asks the source for a finished address first, then for names: a numeric name is only parsed, a
// host name goes through the resolver, and when neither kind is left the pass ends. The loop lets
// a name that fails to convert give way to the next one.
bool qmoIPAddressFactory::Next(qmoNetStorage &storage)
{
    if (NextAddress(storage))
        return true;
    for (;;) {
        qmoString name("");
        bool converted;
        if (NextNumericName(name))
            converted = qmoNetParseNumericAddress(&storage, name.c_str());
        else if (!NextHostName(name))
            return false;
        else
            converted = qmoNetResolveName(&storage, name.c_str());
        if (converted || NextAddress(storage))
            return true;
    }
}

// A derived source overrides just the hook it can serve; the false of the others makes Next fall
// through to that one.
bool qmoIPAddressFactory::NextHostName(qmoString &) { return false; }
bool qmoIPAddressFactory::NextNumericName(qmoString &) { return false; }
bool qmoIPAddressFactory::NextAddress(qmoNetStorage &) { return false; }

/* ---- one address ------------------------------------------------------------------- */

qmoOneIPAddressFactory::qmoOneIPAddressFactory() { memset(&m_storage, 0, sizeof m_storage); }

bool qmoOneIPAddressFactory::Start()
{
    // Re-arms the address, so a later Start hands it out again; NextAddress clears the flag, which
    // is what ends the pass.
    m_pending = m_valid;
    return m_valid;
}

void qmoOneIPAddressFactory::Stop() { m_pending = false; }

void qmoOneIPAddressFactory::SetAddress(const qmoNetStorage &storage)
{
    m_storage = storage;
    m_valid = true;
}

void qmoOneIPAddressFactory::SetAddressText(const char *text)
{
    // A null or unparsable text also revokes an address set earlier: Start then fails until a
    // valid one is set.
    m_valid = text && qmoNetParseNumericAddress(&m_storage, text);
}

bool qmoOneIPAddressFactory::NextAddress(qmoNetStorage &storage)
{
    if (!m_pending)
        return false;
    m_pending = false;
    storage = m_storage;
    return true;
}

/* ---- file -------------------------------------------------------------------------- */

bool qmoFileIPAddressFactory::Start() { return m_stream.OpenForRead(m_path.c_str()); }

void qmoFileIPAddressFactory::Stop() { m_stream.Close(); }

bool qmoFileIPAddressFactory::NextHostName(qmoString &name)
{
    if (!m_stream) /* never opened, or the pass is over */
        return false;
    m_stream >> name;
    return !!m_stream && name.GetLength() > 0;
}

/* ---- list -------------------------------------------------------------------------- */

bool qmoListIPAddressFactory::Start()
{
    m_at = 0;
    return true;
}

bool qmoListIPAddressFactory::NextHostName(qmoString &name)
{
    if (m_at >= m_names.GetSize())
        return false;
    // The index moves on before the name is resolved, so a failing name is not tried again in this
    // pass.
    name = m_names[m_at++];
    return true;
}

/* ---- domain ------------------------------------------------------------------------ */

qmoDomainIPAddressFactory::qmoDomainIPAddressFactory(const char *domain) : m_domain(domain)
{
    memset(&m_own, 0, sizeof m_own);
    qmoNetParseNumericAddress(&m_own, "127.0.0.1");
}

bool qmoDomainIPAddressFactory::Start() { return m_transfer.Start(m_domain.c_str(), 10, 0); }

void qmoDomainIPAddressFactory::Stop() { m_transfer.Release(); }

bool qmoDomainIPAddressFactory::NextAddress(qmoNetStorage &storage)
{
    qmoNetStorage found;
    // Loopback records are skipped within the call, because returning false for one would make
    // Next end the pass.
    while (m_transfer.NextAddress(found, nullptr))
        if (!qmoNetSameAddress(&found, &m_own)) {
            storage = found;
            return true;
        }
    return false;
}
