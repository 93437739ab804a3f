/*
** Stream serializers. See qmoserializer.h.
**
** Text extraction runs a temporary input stream in the classic locale over
** the caller's buffer and turns its state into the status: no bit 0, end of
** file 2 (also when a value was stored and the end came while parsing it),
** failure alone 4, anything else 3. Text insertion formats into a 32-byte
** stack buffer with to_chars, which is locale-independent and gives the
** standard stream's default form (general notation, 6 significant digits).
*/
#include "basictk/baselib/srcstream/qmoserializer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>
#include <locale>
#include <new>
#include <string>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/i18n/qmocodetable.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmocrtconv.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"

namespace {

/* ---- the shared instances and their guard ---- */

MT_LIBRARY_GUARD *serializerGuard = nullptr;

// A failed allocation leaves the guard null instead of throwing out of the load step.
void guardLoad() { serializerGuard = new (std::nothrow) MT_LIBRARY_GUARD; }

void guardExit()
{
    delete serializerGuard;
    serializerGuard = nullptr;
}

/* A thread that still makes an instance at unload finishes before the guard
** goes. */
void guardDrain() { thrMutexGuard g(serializerGuard); }

// These slots are read without the lock on the fast path of qmoSerializerMaker::Get, so every
// access there goes through an atomic load or store.
qmoAsciiSerializer *asciiInstance = nullptr;
qmoAsciiSerializer *asciiBinaryInstance = nullptr;
qmoUtfSerializer *utfInstance = nullptr;
qmoBinarySerializer *binaryInstance = nullptr;
qmoXDRSerializer *xdrInstance = nullptr;

// The acquire load pairs with the release store in Get: a thread that sees a non-null pointer also
// sees the fully constructed object behind it.
template <class T> T *loadInstance(T *const &slot) { return __atomic_load_n(&slot, __ATOMIC_ACQUIRE); }

/* ---- raw transfers ---- */

int rawRead(void *data, std::streamsize n, std::streambuf *buf)
{
    // A short read answers QMO_SER_END even when some bytes came; those bytes are consumed and not
    // put back.
    return buf->sgetn((char *)data, n) == n ? QMO_SER_OK : QMO_SER_END;
}

int rawWrite(const void *data, std::streamsize n, std::streambuf *buf)
{
    return buf->sputn((const char *)data, n) == n ? QMO_SER_OK : QMO_SER_WRITE_FAIL;
}

// Fills from the last byte backwards, taking the low byte each time, so 0x01020304 becomes 01 02
// 03 04 whatever the host's byte order.
void putBig32(uint32_t v, unsigned char *p)
{
    for (int i = 3; i >= 0; i--, v >>= 8)
        p[i] = (unsigned char)v;
}
// The casts come before the shift by 24 because a byte of 0x80 or more, promoted to int, would
// overflow there. The shifts by 8 and 16 stay within range.
uint32_t getBig32(const unsigned char *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | p[2] << 8 | p[3]; }
void putLittle32(uint32_t v, unsigned char *p)
{
    for (int i = 0; i < 4; i++, v >>= 8)
        p[i] = (unsigned char)v;
}
uint32_t getLittle32(const unsigned char *p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | p[1] << 8 | p[0]; }

/* 32-bit and 64-bit values in either byte order. */
int readInt32(int32_t *value, std::streambuf *buf, bool big)
{
    unsigned char b[4];
    int st = rawRead(b, 4, buf);
    // The value is assigned only after all four bytes arrived, so a short read leaves the caller's
    // variable as it was.
    if (st == QMO_SER_OK)
        *value = (int32_t)(big ? getBig32(b) : getLittle32(b));
    return st;
}

int writeInt32(int32_t value, std::streambuf *buf, bool big)
{
    unsigned char b[4];
    if (big)
        putBig32((uint32_t)value, b);
    else
        putLittle32((uint32_t)value, b);
    return rawWrite(b, 4, buf);
}

int readDouble64(double *value, std::streambuf *buf, bool big)
{
    unsigned char b[8];
    int st = rawRead(b, 8, buf);
    if (st == QMO_SER_OK) {
        // The two 32-bit halves are swapped as well as the bytes within them: big-endian data has
        // the high word first, little-endian data has it at offset 4. For 1.0 (0x3FF0000000000000)
        // the big form starts 3F F0 and the little form ends F0 3F.
        uint64_t bits =
            big ? (uint64_t)getBig32(b) << 32 | getBig32(b + 4) : (uint64_t)getLittle32(b + 4) << 32 | getLittle32(b);
        memcpy(value, &bits, 8);
    }
    return st;
}

int writeDouble64(double value, std::streambuf *buf, bool big)
{
    uint64_t bits;
    // memcpy takes the bit pattern without breaking the aliasing rules, so NaNs, infinities and
    // negative zero travel as their bits.
    memcpy(&bits, &value, 8);
    unsigned char b[8];
    if (big) {
        putBig32((uint32_t)(bits >> 32), b);
        putBig32((uint32_t)bits, b + 4);
    } else {
        putLittle32((uint32_t)bits, b);
        putLittle32((uint32_t)(bits >> 32), b + 4);
    }
    return rawWrite(b, 8, buf);
}

// Unlike rawRead, a short read is no error here: the caller gets the number of bytes that came and
// compares it with count itself.
unsigned readSome(void *data, unsigned count, std::streambuf *buf)
{
    std::streamsize n = buf->sgetn((char *)data, (std::streamsize)count);
    return n > 0 ? (unsigned)n : 0;
}

/* ---- text ---- */

bool isSpaceC(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The order of the tests decides mixed states: bad wins over end, and end over failure. Reading an
// int from "42" at the very end of the data stores 42 yet answers QMO_SER_END, and an empty buffer
// answers the same; "abc" followed by nothing read past it answers QMO_SER_FORMAT.
int textStatus(std::ios_base::iostate st)
{
    if (st == std::ios_base::goodbit)
        return QMO_SER_OK;
    if (st & std::ios_base::badbit)
        return QMO_SER_WRITE_FAIL;
    if (st & std::ios_base::eofbit)
        return QMO_SER_END;
    return QMO_SER_FORMAT;
}

/* An input stream in the classic locale over buf; the locale is set before
** the buffer so the buffer's own locale stays as it was. */
struct ClassicIn : std::istream {
    explicit ClassicIn(std::streambuf *buf) : std::istream(nullptr)
    {
        imbue(std::locale::classic());
        // The base was built with a null buffer, which sets badbit. Setting the real buffer also
        // clears the state; without this step every extraction would fail.
        rdbuf(buf);
    }
};

template <class T> int textExtract(T *out, std::streambuf *buf)
{
    ClassicIn in(buf);
    // Extraction goes into a temporary because a failed numeric read can still store something,
    // such as zero or the limit of the type. The caller's value changes only on success.
    T v{};
    in >> v;
    if (!in.fail())
        *out = v;
    return textStatus(in.rdstate());
}

/* The text of an int or double; its length. */
int intText(int32_t v, char (&text)[32]) { return (int)(std::to_chars(text, text + sizeof text, v).ptr - text); }
int doubleText(double v, char (&text)[32])
{
    // The result has no terminating zero, so callers must use the returned length. Six significant
    // digits turn 1234567.0 into "1.23457e+06", 11 characters, well within the 32 bytes.
    return (int)(std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr - text);
}

/* Collects bytes from c on until end of data or a terminator (consumed, not
** stored), in chunks of at most 127 bytes. */
void collectText(qmoString *s, std::streambuf *buf, int c, char delimiter)
{
    typedef std::char_traits<char> tr;
    char chunk[128];
    int n = 0;
    while (c != tr::eof()) {
        // sbumpc answers bytes as 0 to 255, so the delimiter is widened through unsigned char; a
        // delimiter of 0x80 or more would otherwise never match where char is signed.
        if (delimiter == 0 ? isSpaceC(c) : c == (unsigned char)delimiter)
            break;
        chunk[n++] = (char)c;
        // At 127 bytes the last slot of the array is kept for the zero. A text of 130 bytes is
        // appended as one piece of 127 and one of 3.
        if (n == 127) {
            chunk[n] = 0;
            *s += chunk;
            n = 0;
        }
        c = buf->sbumpc();
    }
    chunk[n] = 0;
    if (n)
        *s += chunk;
}

/* Skips white space as the input sentry does; the status of its failure,
** or OK. */
int skipSpace(std::streambuf *buf)
{
    // Building the sentry does the skipping and leaves the first other character in the buffer. If
    // the data ends first, the sentry fails and the status is QMO_SER_END.
    ClassicIn in(buf);
    std::istream::sentry ok(in);
    return ok ? QMO_SER_OK : textStatus(in.rdstate());
}

/* ---- length-prefixed strings ---- */

int readCounted(qmoIOSerializer *ser, std::streambuf *buf, std::string &out)
{
    int32_t len = 0;
    // The prefix is read through the serializer's own ReadInt, so the byte order follows the
    // encoding: little-endian for binary, big-endian for XDR.
    int st = ser->ReadInt(&len, buf);
    if (st != QMO_SER_OK)
        return st;
    if (len < 0 || len > QMO_SER_MAX_STRING)
        return QMO_SER_FORMAT;
    /* In chunks: the allocation follows the bytes that arrive. */
    const int32_t chunk = 65536;
    // The size of out is the progress counter, so out must be empty on entry. A prefix of 150000
    // gives steps of 65536, 65536 and 18928 bytes; a prefix of 0 skips the loop and succeeds.
    while ((int32_t)out.size() < len) {
        size_t have = out.size();
        size_t want = (size_t)std::min<int32_t>(chunk, len - (int32_t)have);
        out.resize(have + want);
        // On a short read out keeps its enlarged size with only part of it filled, so callers must
        // not use it unless the status is OK.
        if (buf->sgetn(&out[have], (std::streamsize)want) != (std::streamsize)want)
            return QMO_SER_END;
    }
    return QMO_SER_OK;
}

/* A length-prefixed string into s; s stays as it was on failure. */
int readCountedString(qmoIOSerializer *ser, std::streambuf *buf, qmoString *s)
{
    std::string bytes;
    int st = readCounted(ser, buf, bytes);
    if (st == QMO_SER_OK)
        *s = bytes.c_str();
    return st;
}

int writeCounted(qmoIOSerializer *ser, std::streambuf *buf, const char *bytes, size_t n)
{
    int st = ser->WriteInt((int32_t)n, buf);
    // An empty string is just its prefix. Returning here also means bytes may be null when n is 0,
    // which is how a null text is written.
    if (st != QMO_SER_OK || n == 0)
        return st;
    return rawWrite(bytes, (std::streamsize)n, buf);
}

size_t textLength(const char *text) { return text ? strlen(text) : 0; }

/* The legacy wire form of process text (EUC of the process language);
** false when a step fails and the text is to go unconverted. */
bool toLegacy(const char *text, std::string &out)
{
    char16_t *wide = qmoCrtMbsToWcsAlloc(text);
    // A conversion counts as failed when errno is set, even if a pointer came back; the pointer is
    // then freed here.
    if (!wide || errno != 0) {
        qmoStrFree(wide);
        return false;
    }
    char *euc = nullptr;
    int len = 0;
    QmoErrorT rc = qmoStrWideToEucAlloc(&euc, &len, wide, -1);
    qmoStrFree(wide);
    bool ok = rc == E_OK && euc;
    // The bytes are copied by length before euc is freed; out stays untouched on failure.
    if (ok)
        out.assign(euc, (size_t)len);
    qmoStrFree(euc);
    return ok;
}

/* The way back; false leaves the raw bytes to be used. */
bool fromLegacy(const std::string &euc, std::string &out)
{
    char16_t *wide = nullptr;
    int len = 0;
    QmoErrorT rc = qmoStrEucToWideAlloc(&wide, &len, euc.c_str(), (int)euc.size());
    if (rc != E_OK || !wide) {
        qmoStrFree(wide);
        return false;
    }
    char *mb = qmoCrtWcsToMbsAlloc(wide);
    // errno is read before the frees below, which could change it.
    bool ok = mb && errno == 0;
    qmoStrFree(wide);
    if (ok)
        out = mb;
    qmoStrFree(mb);
    return ok;
}

// Asked again for each XDR string, so the choice of wire form is not stored in the shared
// serializer.
bool legacyMode() { return !qmoUnicodeIsEnabled(); }

} // namespace

QMO_LOAD_ROW(qmoLoadRowSerializerGuard, QMO_LOAD_SERIALIZER_GUARD, guardLoad, guardExit);
// This row does nothing at load. Its unload step must run before guardExit, since guardDrain locks
// the guard that guardExit deletes.
QMO_LOAD_ROW(qmoLoadRowSerializerDrain, QMO_LOAD_SERIALIZER_DRAIN, nullptr, guardDrain);

/* Makes the instances; the constructors are protected. */
struct qmoSerializerMaker {
    // Double-checked creation: an instance that exists is normally returned without locking, and
    // make runs at most once per slot under the guard. With alwaysLock the lock is taken on every
    // call, but the result is the same pointer.
    template <class T> static T *Get(T *&slot, bool alwaysLock, T *(*make)())
    {
        T *p = loadInstance(slot);
        if (p && !alwaysLock)
            return p;
        thrMutexGuard g(serializerGuard);
        // Looked up again under the lock, because another thread may have filled the slot while
        // this one waited; without this, two instances could be made.
        p = loadInstance(slot);
        if (!p) {
            p = make();
            // Published only after make has returned, so a reader outside the lock cannot meet a
            // half-built object.
            __atomic_store_n(&slot, p, __ATOMIC_RELEASE);
        }
        return p;
    }
    static qmoAsciiSerializer *Ascii() { return new qmoAsciiSerializer(0); }
    static qmoAsciiSerializer *AsciiBinary() { return new qmoAsciiSerializer(QMO_SER_BINARY); }
    static qmoUtfSerializer *Utf() { return new qmoUtfSerializer; }
    static qmoBinarySerializer *Binary() { return new qmoBinarySerializer; }
    static qmoXDRSerializer *Xdr() { return new qmoXDRSerializer; }
};

qmoIOSerializer::~qmoIOSerializer() = default;

/* ---- qmoByteSerializer ---- */

unsigned qmoByteSerializer::ReadBytes(void *data, unsigned count, std::streambuf *buf)
{
    return readSome(data, count, buf);
}

int qmoByteSerializer::WriteBytes(const void *data, unsigned count, std::streambuf *buf)
{
    return rawWrite(data, (std::streamsize)count, buf);
}

int qmoByteSerializer::ReadChar(char *c, std::streambuf *buf) { return rawRead(c, 1, buf); }
int qmoByteSerializer::WriteChar(char c, std::streambuf *buf) { return rawWrite(&c, 1, buf); }
int qmoByteSerializer::SizeOfChar(char) { return 1; }

// The delimiter is ignored here, since the length prefix tells where the string ends.
int qmoByteSerializer::ReadString(qmoString *s, std::streambuf *buf, char) { return readCountedString(this, buf, s); }

int qmoByteSerializer::WriteString(const char *text, std::streambuf *buf)
{
    return writeCounted(this, buf, text, textLength(text));
}

int qmoByteSerializer::SizeOfString(const char *text)
{
    size_t n = textLength(text);
    // SizeOfInt is virtual, so the prefix is counted in the subclass's own encoding; with a 4-byte
    // prefix, a 5-byte text takes 9.
    return (int)n + SizeOfInt((int32_t)n);
}

/* ---- qmoAsciiSerializer ---- */

qmoAsciiSerializer *qmoAsciiSerializer::GetInstance()
{
    return qmoSerializerMaker::Get(asciiInstance, false, qmoSerializerMaker::Ascii);
}

qmoAsciiSerializer *qmoAsciiSerializer::GetBinaryInstance()
{
    return qmoSerializerMaker::Get(asciiBinaryInstance, true, qmoSerializerMaker::AsciiBinary);
}

// Formatted extraction skips leading white space, so a blank written by WriteChar is not read back
// by this method.
int qmoAsciiSerializer::ReadChar(char *c, std::streambuf *buf) { return textExtract(c, buf); }
int qmoAsciiSerializer::WriteChar(char c, std::streambuf *buf) { return rawWrite(&c, 1, buf); }
int qmoAsciiSerializer::SizeOfChar(char) { return 1; }
int qmoAsciiSerializer::ReadInt(int32_t *value, std::streambuf *buf) { return textExtract(value, buf); }

// No separator is written: 12 followed by 34 gives "1234", which reads back as one number. Callers
// must put white space or another delimiter between values.
int qmoAsciiSerializer::WriteInt(int32_t value, std::streambuf *buf)
{
    char text[32];
    return rawWrite(text, intText(value, text), buf);
}

// Formats the number just to count its characters, so it agrees with WriteInt by construction; -15
// gives 3.
int qmoAsciiSerializer::SizeOfInt(int32_t value)
{
    char text[32];
    return intText(value, text);
}

int qmoAsciiSerializer::ReadDouble(double *value, std::streambuf *buf) { return textExtract(value, buf); }

// Only six significant digits are kept, so 3.14159265 is written as "3.14159" and does not read
// back exactly.
int qmoAsciiSerializer::WriteDouble(double value, std::streambuf *buf)
{
    char text[32];
    return rawWrite(text, doubleText(value, text), buf);
}

int qmoAsciiSerializer::SizeOfDouble(double value)
{
    char text[32];
    return doubleText(value, text);
}

int qmoAsciiSerializer::ReadString(qmoString *s, std::streambuf *buf, char delimiter)
{
    // White space is skipped only when it is also the terminator. With an explicit delimiter,
    // leading blanks belong to the string, and a delimiter as the first byte gives an empty string
    // with status OK.
    if (delimiter == 0) {
        int st = skipSpace(buf);
        if (st != QMO_SER_OK)
            return st;
    }
    // The first byte is taken before s is cleared, so s keeps its value when there is no data.
    // Once one byte was read, reaching the end merely finishes the string and the status is OK.
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof())
        return QMO_SER_END;
    *s = "";
    collectText(s, buf, c, delimiter);
    return QMO_SER_OK;
}

// Neither a length nor a terminator is written; a null or empty text writes nothing and succeeds.
// The caller must write the delimiter that ReadString will look for.
int qmoAsciiSerializer::WriteString(const char *text, std::streambuf *buf)
{
    size_t n = textLength(text);
    return n ? rawWrite(text, (std::streamsize)n, buf) : QMO_SER_OK;
}

int qmoAsciiSerializer::SizeOfString(const char *text) { return (int)textLength(text); }

/* ---- qmoUtfSerializer ---- */

qmoUtfSerializer *qmoUtfSerializer::GetInstance()
{
    return qmoSerializerMaker::Get(utfInstance, false, qmoSerializerMaker::Utf);
}

int qmoUtfSerializer::ReadString(qmoString *s, std::streambuf *buf, char delimiter)
{
    typedef std::char_traits<char> tr;
    static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    auto terminator = [delimiter](int c) { return delimiter == 0 ? isSpaceC(c) : c == (unsigned char)delimiter; };

    if (delimiter == 0) {
        int st = skipSpace(buf);
        if (st != QMO_SER_OK)
            return st;
    }
    int c = buf->sbumpc();
    if (c == tr::eof())
        return QMO_SER_END;
    *s = "";
    char partial[4];
    int matched = 0;
    // Matches the mark one byte at a time and keeps the matched bytes, because a stream buffer
    // need not allow several bytes to be put back. The terminator test comes first, so a delimiter
    // that equals a mark byte still ends the string.
    while (matched < 3 && c != tr::eof() && !terminator(c) && c == mark[matched]) {
        partial[matched++] = (char)c;
        c = buf->sbumpc();
    }
    // An incomplete match was ordinary text, so it goes into the string: after EF BB 41 the string
    // starts with EF BB, and 41 is still in c for collectText. A complete mark is dropped.
    if (matched < 3) {
        partial[matched] = 0;
        *s = partial;
    }
    // If the data ends inside the mark, the one or two bytes already matched are the string and
    // the status is OK. If it ends right after a whole mark, s is empty and the status is
    // QMO_SER_END.
    if (c == tr::eof())
        return matched < 3 && matched > 0 ? QMO_SER_OK : QMO_SER_END;
    if (delimiter != 0 && c == (unsigned char)delimiter)
        return QMO_SER_OK;
    // White space after a whole mark counts as leading space, so the mark followed by " abc" gives
    // "abc". After an incomplete mark it ends the string instead, since collectText stops on it at
    // once.
    if (delimiter == 0 && matched == 3 && isSpaceC(c)) {
        int st = skipSpace(buf);
        if (st != QMO_SER_OK)
            return st;
        c = buf->sbumpc();
        if (c == tr::eof())
            return QMO_SER_END;
    }
    collectText(s, buf, c, delimiter);
    return QMO_SER_OK;
}

/* ---- qmoBinarySerializer ---- */

qmoBinarySerializer *qmoBinarySerializer::GetInstance()
{
    return qmoSerializerMaker::Get(binaryInstance, false, qmoSerializerMaker::Binary);
}

unsigned qmoBinarySerializer::ReadBytes(void *data, unsigned count, std::streambuf *buf)
{
    return readSome(data, count, buf);
}

int qmoBinarySerializer::WriteBytes(const void *data, unsigned count, std::streambuf *buf)
{
    return rawWrite(data, (std::streamsize)count, buf);
}

int qmoBinarySerializer::ReadChar(char *c, std::streambuf *buf) { return rawRead(c, 1, buf); }
int qmoBinarySerializer::WriteChar(char c, std::streambuf *buf) { return rawWrite(&c, 1, buf); }
int qmoBinarySerializer::SizeOfChar(char) { return 1; }

// The byte order is fixed by the false argument and not taken from the host, so 1 is always stored
// as 01 00 00 00.
int qmoBinarySerializer::ReadInt(int32_t *value, std::streambuf *buf) { return readInt32(value, buf, false); }

int qmoBinarySerializer::WriteInt(int32_t value, std::streambuf *buf) { return writeInt32(value, buf, false); }

int qmoBinarySerializer::SizeOfInt(int32_t) { return 4; }

int qmoBinarySerializer::ReadDouble(double *value, std::streambuf *buf) { return readDouble64(value, buf, false); }

int qmoBinarySerializer::WriteDouble(double value, std::streambuf *buf) { return writeDouble64(value, buf, false); }

int qmoBinarySerializer::SizeOfDouble(double) { return 8; }

int qmoBinarySerializer::ReadString(qmoString *s, std::streambuf *buf, char) { return readCountedString(this, buf, s); }

int qmoBinarySerializer::WriteString(const char *text, std::streambuf *buf)
{
    return writeCounted(this, buf, text, textLength(text));
}

// The 4 is the integer prefix that writeCounted puts first, so a null or empty text takes 4 bytes.
int qmoBinarySerializer::SizeOfString(const char *text) { return (int)textLength(text) + 4; }

/* ---- qmoXDRSerializer ---- */

qmoXDRSerializer::qmoXDRSerializer() : qmoByteSerializer(QMO_SER_BINARY)
{
    unsigned char b[4];
    uint32_t v = 1998, host;
    putBig32(v, b);
    memcpy(&host, b, 4);
    m_hostBigEndian = host == v;
}

qmoXDRSerializer *qmoXDRSerializer::GetInstance()
{
    return qmoSerializerMaker::Get(xdrInstance, false, qmoSerializerMaker::Xdr);
}

int qmoXDRSerializer::ReadInt(int32_t *value, std::streambuf *buf) { return readInt32(value, buf, true); }

int qmoXDRSerializer::WriteInt(int32_t value, std::streambuf *buf) { return writeInt32(value, buf, true); }

int qmoXDRSerializer::SizeOfInt(int32_t) { return 4; }

int qmoXDRSerializer::ReadDouble(double *value, std::streambuf *buf) { return readDouble64(value, buf, true); }

int qmoXDRSerializer::WriteDouble(double value, std::streambuf *buf) { return writeDouble64(value, buf, true); }

int qmoXDRSerializer::SizeOfDouble(double) { return 8; }

int qmoXDRSerializer::ReadString(qmoString *s, std::streambuf *buf, char)
{
    std::string bytes;
    int st = readCounted(this, buf, bytes);
    if (st != QMO_SER_OK)
        return st;
    std::string text;
    // In legacy mode the bytes are converted from EUC to process text. A failed conversion is not
    // reported: the raw bytes become the string and the status is still OK.
    if (legacyMode() && !bytes.empty() && fromLegacy(bytes, text))
        *s = text.c_str();
    else
        *s = bytes.c_str();
    return QMO_SER_OK;
}

int qmoXDRSerializer::WriteString(const char *text, std::streambuf *buf)
{
    std::string wire;
    // The prefix holds the length of the converted bytes, not of text, as the two can differ. When
    // the conversion fails, the text goes out unconverted.
    if (legacyMode() && text && *text && toLegacy(text, wire))
        return writeCounted(this, buf, wire.data(), wire.size());
    return writeCounted(this, buf, text, textLength(text));
}

int qmoXDRSerializer::SizeOfString(const char *text)
{
    std::string wire;
    // Runs the same conversion under the same conditions as WriteString, so that both agree on the
    // length; a change to one must be made in the other.
    if (legacyMode() && text && *text && toLegacy(text, wire))
        return (int)wire.size() + 4;
    return (int)textLength(text) + 4;
}
