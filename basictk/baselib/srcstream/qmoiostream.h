/*
** The toolkit's streams: a standard stream buffer plus a serializer
** (qmoserializer.h) that decides the encoding of every value.
**
** A stream keeps an open flag and a state of the standard iostate bits:
** 1 end of data, 2 failure (a value did not parse), 4 bad (the medium
** failed); 0 is good. Serializer statuses become bits (2 → 1, 3 → 4,
** 4 → 2). Once the state is not 0 every read and write does nothing until
** an attach with a serializer clears it. Nothing here throws.
**
** Class tree: qmoStreamBase (virtual base qmoObject); qmoIStream and
** qmoOStream each derive virtually from qmoStreamBase, so qmoIOStream has
** one base with one serializer, open flag and state. A concrete stream
** closes itself in its own destructor: the base's destructor cannot reach
** the class's close any more.
*/
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

class qmoString;
class qmoIStream;
class qmoOStream;

/* State bits. */
enum {
    QMO_STREAM_EOF = 1,
    QMO_STREAM_FAIL = 2,
    QMO_STREAM_BAD = 4,
};

class VYR_EXPORT qmoStreamBase : public virtual qmoObject {
public:
    qmoStreamBase() = default;
    explicit qmoStreamBase(qmoIOSerializer *serializer) : m_serializer(serializer), m_open(true) {}
    ~qmoStreamBase() override;

    /* False in every stream class of the toolkit. */
    virtual bool IsSpecialStream() const { return false; }
    /* The class's own close. */
    virtual bool DoClose() = 0;
    /* Called after a new serializer is stored. */
    virtual void OnSerializerChanged(qmoIOSerializer *serializer);
    virtual void SetState(int bits) { m_state |= bits; }

    void SetSerializer(qmoIOSerializer *serializer);
    qmoIOSerializer *GetSerializer() const { return m_serializer; }
    /* DoClose when open; true when there was nothing to close. */
    bool Close();
    bool IsOpen() const { return m_open; }
    int GetState() const { return m_state; }
    void ClearState(int bits) { m_state &= ~bits; }
    /* Turns a serializer status into state bits; returns the status. */
    int SetStateFromStatus(int status);

    /* The stream when open and good, else null. */
    operator void *() const { return m_open && m_state == 0 ? (void *)this : nullptr; }
    bool operator!() const { return !m_open || m_state != 0; }

protected:
    void MarkOpen(qmoIOSerializer *serializer)
    {
        m_serializer = serializer;
        m_open = true;
        m_state = 0;
    }
    void MarkClosed() { m_open = false; }

private:
    qmoIOSerializer *m_serializer = nullptr;
    bool m_open = false;
    int m_state = 0;
};

class VYR_EXPORT qmoIStream : public virtual qmoStreamBase {
public:
    /* A null serializer stores only the buffer. */
    void Attach(std::streambuf *buffer, qmoIOSerializer *serializer);
    std::streambuf *GetInputBuffer() const { return m_ibuf; }

    /* 0 at once for count 0 or a bad state; a read of nothing sets bit 1. */
    unsigned Read(void *data, unsigned count);
    qmoIStream &operator>>(char &c);
    qmoIStream &operator>>(int32_t &value);
    qmoIStream &operator>>(double &value);
    /* Text serializers stop at white space. */
    qmoIStream &operator>>(qmoString &s);
    qmoIStream &ReadString(qmoString &s, char delimiter);
    /* Moves the read position by count bytes. */
    void Skip(int count);
    /* The rest of the input in chunks of 1024 bytes. */
    void CopyTo(qmoOStream &out);
    void CopyTo(std::ostream &out);
    /* Not implemented: each stops the process. */
    void Ignore();
    bool WouldDataLost();

protected:
    qmoIStream() = default;
    std::streambuf *m_ibuf = nullptr;
};

class VYR_EXPORT qmoOStream : public virtual qmoStreamBase {
public:
    typedef qmoOStream &(*Manipulator)(qmoOStream &);

    void Attach(std::streambuf *buffer, qmoIOSerializer *serializer);
    std::streambuf *GetOutputBuffer() const { return m_obuf; }

    virtual void Flush();
    virtual void Write(const void *data, unsigned count);
    virtual qmoOStream &operator<<(Manipulator f);
    /* Copies the rest of in. */
    virtual qmoOStream &operator<<(qmoIStream &in);
    virtual qmoOStream &operator<<(const qmoString &s);
    virtual qmoOStream &operator<<(const char *text);
    virtual qmoOStream &operator<<(double value);
    virtual qmoOStream &operator<<(int32_t value);
    virtual qmoOStream &operator<<(char c);

protected:
    qmoOStream() = default;
    std::streambuf *m_obuf = nullptr;
};

VYR_EXPORT qmoOStream &qmoFlush(qmoOStream &out);
/* A line feed, then a flush. */
VYR_EXPORT qmoOStream &qmoEndl(qmoOStream &out);

class VYR_EXPORT qmoIOStream : public qmoIStream, public qmoOStream {
public:
    /* The same buffer for both parts. */
    void Attach(std::streambuf *buffer, qmoIOSerializer *serializer);

protected:
    qmoIOStream() = default;
};

/* Copies up to maxBytes bytes (the largest unsigned: everything); a source
** that ends early is a success with the shorter count. E_INVALID_ARG for a
** null stream, E_STREAM_CLOSED when either state is not good, E_IO_FAILURE
** when writing fails or reading fails other than by ending. */
VYR_EXPORT QmoErrorT qmoStreamCopy(qmoOStream *out, qmoIStream *in, unsigned maxBytes, unsigned *copied);
