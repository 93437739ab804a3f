/*
** Fork streams, which copy everything passing through one stream into a
** second one, and the output check built on them.
**
** A fork buffer copies each block its main side took; the first copy that
** falls short marks the fork failed and puts "Writing error happened" into
** the copy, once; the main flow goes on unaffected. Neither buffer owns
** its target, source or copy, and neither touches them when destroyed.
**
** The output check keeps the last ring-size bytes written to a file in a
** ring (qmoMemoryControlOStreamBuf) and, once the file is closed, compares
** them with the file's tail. A checked file stream (qmoFileStream with
** EnableWriteCheck) writes through the fork from its open to its close or
** its first seek.
*/
#pragma once

#include <streambuf>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoForkOStreamBuf : public qmoOStreamBuf {
public:
    qmoForkOStreamBuf(std::streambuf *target, std::streambuf *copy);
    /* The count the target took, -1 when it took nothing. */
    int RawWrite(const char *data, int count) override;
    bool IsFailed() const { return m_failed; }
    std::streambuf *GetTarget() const { return m_target; }

protected:
    /* Also flushes the target and the copy. */
    int sync() override;

private:
    std::streambuf *m_target;
    std::streambuf *m_copy;
    bool m_failed = false;
};

class VYR_EXPORT qmoForkIStreamBuf : public qmoIStreamBuf {
public:
    qmoForkIStreamBuf(std::streambuf *source, std::streambuf *copy);
    /* The count read, -1 at the end. A copy that takes part of a block
    ** is given the rest until it takes nothing. */
    int RawRead(char *data, int count) override;
    bool IsFailed() const { return m_failed; }

private:
    std::streambuf *m_source;
    std::streambuf *m_copy;
    bool m_failed = false;
};

class VYR_EXPORT qmoForkOStream : public qmoOStream {
public:
    /* Writes go to main and are copied to copy; the main stream's
    ** serializer encodes them. Neither stream is owned. */
    qmoForkOStream(qmoOStream &main, qmoOStream &copy);
    ~qmoForkOStream() override;
    /* Flushes the fork, the main stream when open, then the copy. */
    bool DoClose() override;
    const qmoForkOStreamBuf &GetForkBuffer() const { return m_fork; }

private:
    qmoForkOStreamBuf m_fork;
    qmoOStream &m_main;
    qmoOStream &m_copy;
};

class VYR_EXPORT qmoForkIStream : public qmoIStream {
public:
    /* Reads come from main and are copied to copy. */
    qmoForkIStream(qmoIStream &main, qmoOStream &copy);
    ~qmoForkIStream() override;
    bool DoClose() override { return true; }
    const qmoForkIStreamBuf &GetForkBuffer() const { return m_fork; }

private:
    qmoForkIStreamBuf m_fork;
    qmoIStream &m_main;
    qmoOStream &m_copy;
};

/* Keeps the last ring-size bytes written (ring sizes of 0 or less mean
** 128). */
class VYR_EXPORT qmoMemoryControlOStreamBuf : public qmoOStreamBuf {
public:
    explicit qmoMemoryControlOStreamBuf(int ringSize);
    ~qmoMemoryControlOStreamBuf() override;
    int RawWrite(const char *data, int count) override;
    /* Whether the count bytes held, oldest first, equal data (true when
    ** none are held). Pending bytes count only after a flush. */
    bool Compare(const char *data) const;

    int GetRingSize() const { return m_ringSize; }
    int GetCount() const { return m_count; }
    int GetStart() const { return m_start; }
    const char *GetRing() const { return m_ring; }

private:
    int m_ringSize;
    char *m_ring;
    int m_count = 0;
    int m_start = 0;
};

class VYR_EXPORT qmoFileWriteCheck {
public:
    explicit qmoFileWriteCheck(int ringSize) : m_ringSize(ringSize) {}
    ~qmoFileWriteCheck();
    qmoFileWriteCheck(const qmoFileWriteCheck &) = delete;
    qmoFileWriteCheck &operator=(const qmoFileWriteCheck &) = delete;

    /* Enables the check: a fork of target with the ring as its copy. */
    void Start(const char *fileName, std::streambuf *target, qmoIOSerializer *serializer);
    /* After the file was closed: whether its tail holds the ring's bytes
    ** (true when not enabled). Disables the check. */
    bool Verify();
    /* Disables the check without verifying. The fork's pending bytes must
    ** have reached the target before. */
    void Stop();

    bool IsEnabled() const { return m_enabled; }
    int GetRingSize() const { return m_ringSize; }
    qmoForkOStreamBuf *GetForkBuffer() const { return m_fork; }
    qmoMemoryControlOStreamBuf *GetControlBuffer() const { return m_control; }

private:
    bool m_enabled = false;
    int m_ringSize;
    qmoForkOStreamBuf *m_fork = nullptr;
    qmoMemoryControlOStreamBuf *m_control = nullptr;
    qmoString m_fileName;
    qmoIOSerializer *m_serializer = nullptr;
};
