/*
** Stream serializers: the encodings of the toolkit streams.
**
** A serializer reads and writes bytes, characters, 32-bit integers, doubles
** and strings on a standard stream buffer and answers each call with a
** small status (qmoSerStatus). Four encodings: text (qmoAsciiSerializer),
** text whose string reads drop a UTF-8 byte-order mark (qmoUtfSerializer),
** the native byte image (qmoBinarySerializer, little-endian here) and
** big-endian XDR-style values without padding (qmoXDRSerializer).
**
** Serializers hold no per-stream state: each kind exists once per process,
** made on first request under the serializers' library guard and never
** destroyed, and is shared by every stream and thread. Text values are read
** and written in the classic locale whatever the host's global locale is.
**
** Length-prefixed strings (binary, byte, XDR) are outside input: a negative
** prefix or one beyond QMO_SER_MAX_STRING is a format error, and the bytes
** are read in chunks, so a damaged prefix never sizes an allocation beyond
** the data that actually arrives.
*/
#pragma once

#include <cstdint>
#include <streambuf>

#include "platform/vyrexport.h"

class qmoString;

/* Results of every read and write. */
enum qmoSerStatus {
    QMO_SER_OK = 0,
    QMO_SER_INCOMPLETE = 1, /* CL streams only */
    QMO_SER_END = 2,        /* fewer bytes than needed could be read */
    QMO_SER_WRITE_FAIL = 3, /* the buffer took fewer bytes, or went bad during a text read */
    QMO_SER_FORMAT = 4,     /* text that does not parse as the value; a damaged length prefix */
    QMO_SER_NO_BUFFER = 5,  /* CL streams only */
};

/* The longest string a length prefix may announce. */
enum { QMO_SER_MAX_STRING = 0x10000000 };

/* Flag bit: files opened for this serializer are opened in binary mode. */
enum { QMO_SER_BINARY = 1 };

class VYR_EXPORT qmoIOSerializer {
public:
    int GetFlags() const { return m_flags; }
    bool IsBinary() const { return (m_flags & QMO_SER_BINARY) != 0; }

    virtual ~qmoIOSerializer();
    /* The number of bytes read. */
    virtual unsigned ReadBytes(void *data, unsigned count, std::streambuf *buf) = 0;
    virtual int WriteBytes(const void *data, unsigned count, std::streambuf *buf) = 0;
    virtual int ReadChar(char *c, std::streambuf *buf) = 0;
    virtual int WriteChar(char c, std::streambuf *buf) = 0;
    virtual int SizeOfChar(char c) = 0;
    virtual int ReadInt(int32_t *value, std::streambuf *buf) = 0;
    virtual int WriteInt(int32_t value, std::streambuf *buf) = 0;
    virtual int SizeOfInt(int32_t value) = 0;
    virtual int ReadDouble(double *value, std::streambuf *buf) = 0;
    virtual int WriteDouble(double value, std::streambuf *buf) = 0;
    virtual int SizeOfDouble(double value) = 0;
    /* Delimiter 0: text serializers stop at white space. */
    virtual int ReadString(qmoString *s, std::streambuf *buf, char delimiter) = 0;
    virtual int WriteString(const char *text, std::streambuf *buf) = 0;
    virtual int SizeOfString(const char *text) = 0;

protected:
    explicit qmoIOSerializer(int flags) : m_flags(flags) {}

private:
    int m_flags;
};

/* Raw bytes and characters; strings as a length by the integer slots and
** the bytes. */
class VYR_EXPORT qmoByteSerializer : public qmoIOSerializer {
public:
    unsigned ReadBytes(void *data, unsigned count, std::streambuf *buf) override;
    int WriteBytes(const void *data, unsigned count, std::streambuf *buf) override;
    int ReadChar(char *c, std::streambuf *buf) override;
    int WriteChar(char c, std::streambuf *buf) override;
    int SizeOfChar(char c) override;
    int ReadString(qmoString *s, std::streambuf *buf, char delimiter) override;
    int WriteString(const char *text, std::streambuf *buf) override;
    int SizeOfString(const char *text) override;

protected:
    explicit qmoByteSerializer(int flags) : qmoIOSerializer(flags) {}
};

class VYR_EXPORT qmoAsciiSerializer : public qmoByteSerializer {
public:
    static qmoAsciiSerializer *GetInstance();
    /* Text encoding, but files opened for it are binary (flags 1). */
    static qmoAsciiSerializer *GetBinaryInstance();

    int ReadChar(char *c, std::streambuf *buf) override;
    int WriteChar(char c, std::streambuf *buf) override;
    int SizeOfChar(char c) override;
    int ReadInt(int32_t *value, std::streambuf *buf) override;
    int WriteInt(int32_t value, std::streambuf *buf) override;
    int SizeOfInt(int32_t value) override;
    int ReadDouble(double *value, std::streambuf *buf) override;
    int WriteDouble(double value, std::streambuf *buf) override;
    int SizeOfDouble(double value) override;
    int ReadString(qmoString *s, std::streambuf *buf, char delimiter) override;
    int WriteString(const char *text, std::streambuf *buf) override;
    int SizeOfString(const char *text) override;

protected:
    explicit qmoAsciiSerializer(int flags) : qmoByteSerializer(flags) {}
    friend struct qmoSerializerMaker;
};

class VYR_EXPORT qmoUtfSerializer : public qmoAsciiSerializer {
public:
    static qmoUtfSerializer *GetInstance();
    int ReadString(qmoString *s, std::streambuf *buf, char delimiter) override;

protected:
    qmoUtfSerializer() : qmoAsciiSerializer(0) {}
    friend struct qmoSerializerMaker;
};

class VYR_EXPORT qmoBinarySerializer : public qmoIOSerializer {
public:
    static qmoBinarySerializer *GetInstance();

    unsigned ReadBytes(void *data, unsigned count, std::streambuf *buf) override;
    int WriteBytes(const void *data, unsigned count, std::streambuf *buf) override;
    int ReadChar(char *c, std::streambuf *buf) override;
    int WriteChar(char c, std::streambuf *buf) override;
    int SizeOfChar(char c) override;
    int ReadInt(int32_t *value, std::streambuf *buf) override;
    int WriteInt(int32_t value, std::streambuf *buf) override;
    int SizeOfInt(int32_t value) override;
    int ReadDouble(double *value, std::streambuf *buf) override;
    int WriteDouble(double value, std::streambuf *buf) override;
    int SizeOfDouble(double value) override;
    int ReadString(qmoString *s, std::streambuf *buf, char delimiter) override;
    int WriteString(const char *text, std::streambuf *buf) override;
    int SizeOfString(const char *text) override;

protected:
    qmoBinarySerializer() : qmoIOSerializer(QMO_SER_BINARY) {}
    friend struct qmoSerializerMaker;
};

class VYR_EXPORT qmoXDRSerializer : public qmoByteSerializer {
public:
    static qmoXDRSerializer *GetInstance();

    int ReadInt(int32_t *value, std::streambuf *buf) override;
    int WriteInt(int32_t value, std::streambuf *buf) override;
    int SizeOfInt(int32_t value) override;
    int ReadDouble(double *value, std::streambuf *buf) override;
    int WriteDouble(double value, std::streambuf *buf) override;
    int SizeOfDouble(double value) override;
    int ReadString(qmoString *s, std::streambuf *buf, char delimiter) override;
    int WriteString(const char *text, std::streambuf *buf) override;
    int SizeOfString(const char *text) override;

protected:
    qmoXDRSerializer();
    friend struct qmoSerializerMaker;

private:
    bool m_hostBigEndian;
};
