/*
** In-memory streams: a growable chunked byte store (qmoMemoryArray), a
** random-access stream buffer that asks a storage class for windows
** (qmoRandomBuf), its memory form (qmoMemoryBuf) and the toolkit stream
** over it (qmoMemStream).
**
** qmoRandomBuf keeps one window for reading and one for writing, each a
** span of the storage plus the absolute position of the span's first byte
** (the get and put bases). Written bytes become final, and move the end of
** the data, only when the put area is flushed: before every window change,
** in sync, and when a read needs a new window. Storage grows chunk by chunk
** and is never copied; only the chunk table grows, at least doubling.
**
** Positions are 64-bit; a chunk index that would not fit the table's int
** range fails as want of memory does (null, false or EOF), never wraps.
*/
#pragma once

#include <cstdint>
#include <streambuf>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoMemoryArray {
public:
    qmoMemoryArray() = default;
    virtual ~qmoMemoryArray();

    /* Hooks of subclasses; nothing here. */
    virtual void OnChunkCreated(int index, char *data, void *chunk);
    virtual void OnChunkFreed(int index, char *data, uint32_t header);

    /* On failure everything is cleared. */
    bool Init(int chunkSize, int chunkCount);
    /* Frees the chunks from count on; the table keeps count entries. */
    bool Resize(int count);
    bool Reserve(int64_t bytes);
    /* Creates a missing chunk (zeroed), growing the table to 2 × index + 2
    ** entries when needed; null on failure. */
    char *GetChunk(int index);
    /* Without creating. */
    char *ChunkData(int index) const;
    bool ChunkHeader(int index, uint32_t *word) const;
    /* Chunk and offset of a byte offset; create the chunk. */
    bool Locate(int64_t offset, int *index, int *inChunk);
    bool Address(int64_t offset, char **p, int *toEnd);
    /* The same without creating: false when the chunk does not exist. */
    bool LocateExisting(int64_t offset, int *index, int *inChunk) const;
    bool AddressExisting(int64_t offset, char **p, int *toEnd) const;
    void FreeRange(int first, int count);
    void Clear();

    int GetChunkSize() const { return m_chunkSize; }
    int GetCapacity() const { return m_capacity; }

private:
    void FreeChunk(int index);

    int m_chunkSize = 0;
    char **m_table = nullptr;
    int m_capacity = 0;

    qmoMemoryArray(const qmoMemoryArray &) = delete;
    qmoMemoryArray &operator=(const qmoMemoryArray &) = delete;
};

class VYR_EXPORT qmoRandomBuf : public std::streambuf {
public:
    /* With the tied flag every seek moves both positions. */
    void SetTied(bool tied) { m_tied = tied ? 1 : 0; }

protected:
    qmoRandomBuf() = default;

    int_type overflow(int_type c) override;
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override { return 0; }
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    int sync() override;

    /* The storage's side. */
    virtual bool FlushPut(int64_t position, const char *data, int64_t count) = 0;
    virtual bool PutWindow(int64_t position, char **p, int64_t *room) = 0;
    /* False at or past the end. */
    virtual bool GetWindow(int64_t position, char **block, int64_t *offset, int64_t *available) = 0;
    virtual int64_t SetEnd(int64_t position) = 0;
    virtual int64_t GetEnd() = 0;

    void ResetAreas();

private:
    int64_t GetPos() const { return m_getBase + (gptr() - eback()); }
    int64_t PutPos() const { return m_putBase + (pptr() - pbase()); }
    void FlushPutArea(int64_t newBase);
    void EmptyGetArea(int64_t at);
    bool LoadGetWindow(int64_t position);

    int32_t m_tied = 0;
    int64_t m_getBase = 0;
    int64_t m_putBase = 0;
};

class VYR_EXPORT qmoMemoryBuf : public qmoRandomBuf {
public:
    qmoMemoryBuf() = default;
    ~qmoMemoryBuf() override;

    /* This buffer, or null when the initial bytes cannot be reserved. */
    qmoMemoryBuf *Init(int chunkSize, int64_t initialBytes);
    int64_t GetDataSize() const { return m_dataSize; }
    int GetChunkSize() const { return m_chunkSize; }
    const qmoMemoryArray &GetArray() const { return m_array; }

protected:
    bool FlushPut(int64_t position, const char *data, int64_t count) override;
    bool PutWindow(int64_t position, char **p, int64_t *room) override;
    bool GetWindow(int64_t position, char **block, int64_t *offset, int64_t *available) override;
    int64_t SetEnd(int64_t position) override;
    int64_t GetEnd() override { return m_dataSize; }

private:
    bool m_initialized = false;
    int64_t m_dataSize = 0;
    int m_chunkSize = 0;
    qmoMemoryArray m_array;
};

class VYR_EXPORT qmoMemStream : public qmoIOStream {
public:
    qmoMemStream() = default;
    /* The stream owns the buffer; a null serializer means the binary one. */
    qmoMemStream(std::streambuf *buffer, qmoIOSerializer *serializer);
    ~qmoMemStream() override;

    /* A new memory buffer of chunkSize-byte chunks; binary by default. */
    bool Open(int chunkSize, qmoIOSerializer *serializer = nullptr);
    bool Open(qmoIOSerializer *serializer = nullptr) { return Open(1024, serializer); }
    void Attach(std::streambuf *buffer, qmoIOSerializer *serializer);
    /* Gives the buffer back and closes the stream without deleting it. */
    std::streambuf *Detach();
    /* Deletes the attached buffer. */
    bool DoClose() override;

    int64_t GetSize();
    /* The bytes of an attached memory buffer, as text. */
    qmoString GetText();

    int64_t Tell(std::ios_base::openmode which = std::ios_base::in);
    /* An invalid position sets bit 4, a valid one clears bit 1. */
    void SeekTo(int64_t position, std::ios_base::openmode which = std::ios_base::in);
    void SeekBy(int64_t offset, std::ios_base::seekdir dir, std::ios_base::openmode which = std::ios_base::in);

private:
    void Seeked(std::streampos result);
    std::streambuf *m_buffer = nullptr;
};
