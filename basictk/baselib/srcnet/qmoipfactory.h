/*
** IP address factories: sources of socket addresses that a caller drains
** one by one with the same pass protocol (Start, Next until false, Stop):
** one fixed address, the hosts named in a file or a set of names, or the
** IPv4 hosts of a DNS domain found by a zone transfer.
*/
#pragma once

#include "basictk/baselib/srcnet/qmodns.h"
#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/rtlcore/stringsrc/qmostrcontainers.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoIPAddressFactory {
public:
    virtual ~qmoIPAddressFactory() = default;
    virtual bool Start() = 0;
    /* The next address of the pass; false when the pass is over. Names that
    ** do not resolve are passed over. */
    bool Next(qmoNetStorage &storage);
    virtual void Stop() = 0;

protected:
    virtual bool NextHostName(qmoString &name);
    virtual bool NextNumericName(qmoString &name);
    virtual bool NextAddress(qmoNetStorage &storage);
};

/* One address, once per Start. */
class VYR_EXPORT qmoOneIPAddressFactory : public qmoIPAddressFactory {
public:
    qmoOneIPAddressFactory();
    bool Start() override;
    void Stop() override;
    void SetAddress(const qmoNetStorage &storage);
    /* Valid when the text is a numeric address. */
    void SetAddressText(const char *text);

protected:
    bool NextAddress(qmoNetStorage &storage) override;

private:
    bool m_pending = false;
    bool m_valid = false;
    qmoNetStorage m_storage;
};

class VYR_EXPORT qmoLocalIPAddressFactory : public qmoOneIPAddressFactory {
public:
    qmoLocalIPAddressFactory() { SetAddressText("127.0.0.1"); }
};

class VYR_EXPORT qmoBroadcastIPAddressFactory : public qmoOneIPAddressFactory {
public:
    qmoBroadcastIPAddressFactory() { SetAddressText("255.255.255.255"); }
};

class VYR_EXPORT qmoMulticastIPAddressFactory : public qmoOneIPAddressFactory {
public:
    qmoMulticastIPAddressFactory() { SetAddressText("224.0.0.1"); }
};

/* The white-space separated host names of a file. */
class VYR_EXPORT qmoFileIPAddressFactory : public qmoIPAddressFactory {
public:
    explicit qmoFileIPAddressFactory(const char *path) : m_path(path) {}
    bool Start() override;
    void Stop() override;

protected:
    bool NextHostName(qmoString &name) override;

private:
    qmoFileStream m_stream;
    qmoString m_path;
};

/* The names of a set, in its order. */
class VYR_EXPORT qmoListIPAddressFactory : public qmoIPAddressFactory {
public:
    explicit qmoListIPAddressFactory(const qmoStringSet &names) : m_names(names) {}
    explicit qmoListIPAddressFactory(const char *name) { m_names.Add(qmoString(name)); }
    bool Start() override;
    void Stop() override {}

protected:
    bool NextHostName(qmoString &name) override;

private:
    qmoStringSet m_names;
    uint32_t m_at = 0;
};

/* The IPv4 hosts of a domain's zone, except this machine's loopback. */
class VYR_EXPORT qmoDomainIPAddressFactory : public qmoIPAddressFactory {
public:
    explicit qmoDomainIPAddressFactory(const char *domain);
    bool Start() override;
    void Stop() override;

protected:
    bool NextAddress(qmoNetStorage &storage) override;

private:
    qmoString m_domain;
    qmoDNSZoneTransfer m_transfer;
    qmoNetStorage m_own;
};
