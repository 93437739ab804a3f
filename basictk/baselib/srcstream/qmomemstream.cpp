/*
** In-memory streams. See qmomemstream.h.
**
** A chunk is one block: a 32-bit header word (0) and the data area, zeroed
** when made.
*/
#include "basictk/baselib/srcstream/qmomemstream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "basictk/rtlcore/qmomem.h"

namespace {

// Keeps a growing byte sequence in fixed-size chunks and presents it as a seekable stream.
// qmoMemoryArray holds a table of chunks made on first use; qmoRandomBuf maps the standard get and
// put areas onto windows at 64-bit positions; qmoMemoryBuf supplies those windows straight from
// the chunks, and qmoMemStream owns the buffer and adds opening, seeking and text access. Written
// bytes land directly in a chunk, but the data size grows only when the put area is flushed, so
// code that needs the size has to flush or sync first. An array or buffer must be initialized
// before use.
const int kHeader = 4;

/* The largest chunk index the table may reach: growing to 2 × index + 2
** entries must stay an int. */
const int64_t kMaxIndex = INT_MAX / 2 - 2;

// Keeps null as null, so a table entry without a chunk comes out as a null data pointer.
char *dataOf(char *chunk) { return chunk ? chunk + kHeader : nullptr; }

} // namespace

/* ---- qmoMemoryArray ---- */

qmoMemoryArray::~qmoMemoryArray() { Clear(); }

// Hooks for subclasses, empty here. OnChunkFreed runs while the chunk's memory is still valid.
void qmoMemoryArray::OnChunkCreated(int, char *, void *) {}
void qmoMemoryArray::OnChunkFreed(int, char *, uint32_t) {}

// On failure the array is left cleared, with chunk size 0, and every access fails until a later
// Init succeeds. A chunkCount of 0 is valid: the table is then made by the first GetChunk.
bool qmoMemoryArray::Init(int chunkSize, int chunkCount)
{
    if (chunkSize <= 0 || chunkCount < 0) {
        Clear();
        return false;
    }
    m_chunkSize = chunkSize;
    if (!Resize(chunkCount)) {
        Clear();
        return false;
    }
    return true;
}

void qmoMemoryArray::FreeChunk(int index)
{
    char *chunk = m_table[index];
    if (!chunk)
        return;
    uint32_t header;
    memcpy(&header, chunk, sizeof header);
    OnChunkFreed(index, dataOf(chunk), header);
    qmoFree(chunk);
    // Nulling the entry lets a later GetChunk make a fresh zeroed chunk and keeps a second
    // FreeChunk harmless.
    m_table[index] = nullptr;
}

bool qmoMemoryArray::Resize(int count)
{
    if (count < 0)
        return false;
    // Shrinking frees the chunks past the new count first, while the old table can still reach
    // them.
    for (int i = count; i < m_capacity; i++)
        FreeChunk(i);
    // With 0 the chunks are gone but the table and its capacity stay, all entries null; Clear is
    // what releases the table.
    if (count == 0)
        return true;
    char **table = (char **)qmoAlloc(sizeof(char *) * (size_t)count);
    if (!table)
        return false;
    // Entries beyond the old capacity must be null, since null is what tells GetChunk to make a
    // chunk.
    memset(table, 0, sizeof(char *) * (size_t)count);
    if (m_table)
        memcpy(table, m_table, sizeof(char *) * (size_t)std::min(count, m_capacity));
    qmoFree(m_table);
    m_table = table;
    m_capacity = count;
    return true;
}

bool qmoMemoryArray::Reserve(int64_t bytes)
{
    if (m_chunkSize <= 0 || bytes < 0)
        return false;
    // Rounds up: 3000 bytes in chunks of 1024 need 3. Only the table is sized, no chunk is
    // allocated, and a count below the present capacity frees the chunks above it.
    int64_t chunks = (bytes + m_chunkSize - 1) / m_chunkSize;
    return chunks <= kMaxIndex && Resize((int)chunks);
}

char *qmoMemoryArray::GetChunk(int index)
{
    if (index < 0 || index > kMaxIndex || m_chunkSize <= 0)
        return nullptr;
    // Grows to about double, so sequential writing does not copy the table for each new chunk:
    // index 5 in a table of 4 gives 12 entries.
    if (index >= m_capacity && !Resize(2 * index + 2))
        return nullptr;
    if (!m_table[index]) {
        char *chunk = (char *)qmoAlloc((size_t)m_chunkSize + 7);
        if (!chunk)
            return nullptr;
        // Zeroing makes the header word 0 and lets bytes that were skipped over read as zeros.
        memset(chunk, 0, (size_t)m_chunkSize + 7);
        // Stored before the hook, so OnChunkCreated can already find the chunk by its index.
        m_table[index] = chunk;
        OnChunkCreated(index, dataOf(chunk), chunk);
    }
    return dataOf(m_table[index]);
}

char *qmoMemoryArray::ChunkData(int index) const
{
    return index >= 0 && index < m_capacity ? dataOf(m_table[index]) : nullptr;
}

bool qmoMemoryArray::ChunkHeader(int index, uint32_t *word) const
{
    if (index < 0 || index >= m_capacity || !m_table[index])
        return false;
    memcpy(word, m_table[index], sizeof *word);
    return true;
}

// Splits an offset into chunk and place, making the chunk if needed. With chunks of 100, offset
// 250 gives index 2 and place 50. The outputs may be set even when making the chunk fails, so they
// count only after true.
bool qmoMemoryArray::Locate(int64_t offset, int *index, int *inChunk)
{
    if (m_chunkSize <= 0 || offset < 0 || offset / m_chunkSize > kMaxIndex)
        return false;
    *index = (int)(offset / m_chunkSize);
    *inChunk = (int)(offset % m_chunkSize);
    return GetChunk(*index) != nullptr;
}

// Gives a pointer and the bytes left in that chunk, which is as far as the pointer may be used:
// offset 250 with chunks of 100 leaves 50.
bool qmoMemoryArray::Address(int64_t offset, char **p, int *toEnd)
{
    int index, in;
    if (!Locate(offset, &index, &in))
        return false;
    *p = ChunkData(index) + in;
    *toEnd = m_chunkSize - in;
    return true;
}

// The const counterpart of Locate: it neither grows the table nor makes a chunk, and it sets the
// outputs only on success.
bool qmoMemoryArray::LocateExisting(int64_t offset, int *index, int *inChunk) const
{
    if (m_chunkSize <= 0 || offset < 0 || offset / m_chunkSize >= m_capacity)
        return false;
    int i = (int)(offset / m_chunkSize);
    if (!m_table[i])
        return false;
    *index = i;
    *inChunk = (int)(offset % m_chunkSize);
    return true;
}

bool qmoMemoryArray::AddressExisting(int64_t offset, char **p, int *toEnd) const
{
    int index, in;
    if (!LocateExisting(offset, &index, &in))
        return false;
    *p = ChunkData(index) + in;
    *toEnd = m_chunkSize - in;
    return true;
}

void qmoMemoryArray::FreeRange(int first, int count)
{
    if (first < 0)
        first = 0;
    // Added in 64 bits so a large count cannot overflow, then limited to the table.
    int64_t end = std::min<int64_t>((int64_t)first + std::max(count, 0), m_capacity);
    for (int i = first; i < end; i++)
        FreeChunk(i);
}

void qmoMemoryArray::Clear()
{
    if (m_chunkSize == 0 && !m_table)
        return;
    for (int i = 0; i < m_capacity; i++)
        FreeChunk(i);
    qmoFree(m_table);
    m_table = nullptr;
    m_capacity = 0;
    // Chunk size 0 marks the array as uninitialized; GetChunk, Locate and Reserve refuse to work
    // until Init sets it again.
    m_chunkSize = 0;
}

/* ---- qmoRandomBuf ---- */

void qmoRandomBuf::ResetAreas()
{
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    m_getBase = m_putBase = 0;
}

// Reports the bytes written since the area was set, then leaves it empty at newBase, so the next
// character put goes through overflow. Callers that want to keep the position pass PutPos(), which
// is evaluated before the area is dropped.
void qmoRandomBuf::FlushPutArea(int64_t newBase)
{
    if (pptr() > pbase())
        FlushPut(m_putBase, pbase(), pptr() - pbase());
    m_putBase = newBase;
    setp(nullptr, nullptr);
}

void qmoRandomBuf::EmptyGetArea(int64_t at)
{
    m_getBase = at;
    setg(nullptr, nullptr, nullptr);
}

bool qmoRandomBuf::LoadGetWindow(int64_t position)
{
    // Pending output is flushed first, so bytes just written count toward the size GetWindow
    // checks and can be read back.
    FlushPutArea(PutPos());
    char *block;
    int64_t offset, available;
    if (!GetWindow(position, &block, &offset, &available)) {
        EmptyGetArea(position);
        return false;
    }
    // The area starts at the block's beginning, not at the position, so characters can be put back
    // within the block without a reload.
    setg(block, block + offset, block + offset + available);
    // The base is the position of the block's first byte: position 70 at offset 6 gives 64.
    m_getBase = position - offset;
    return true;
}

qmoRandomBuf::int_type qmoRandomBuf::underflow()
{
    // A window can run out before the data does, and the data can grow after an end was reported;
    // in both cases the next call loads again from the current position.
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!LoadGetWindow(GetPos()))
        return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

qmoRandomBuf::int_type qmoRandomBuf::overflow(int_type c)
{
    int64_t pos = PutPos();
    FlushPutArea(pos);
    // Putting eof sets the end of the data to the put position, which cuts off what lies behind
    // it.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        SetEnd(pos);
        // A get window reaching past the new end would still deliver the cut bytes, so it is
        // dropped with the read position kept.
        if (m_getBase + (egptr() - eback()) > pos)
            EmptyGetArea(GetPos());
        // The caller only needs a value that differs from eof, which would mean failure.
        return 120;
    }
    char *p;
    int64_t room;
    if (!PutWindow(pos, &p, &room) || room <= 0)
        return traits_type::eof();
    setp(p, p + room);
    m_putBase = pos;
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

qmoRandomBuf::int_type qmoRandomBuf::pbackfail(int_type c)
{
    int64_t pos = GetPos();
    // Reloading at pos - 1 is what moves back by one, including across a chunk border. At position
    // 0 there is nothing before.
    if (pos == 0 || !LoadGetWindow(pos - 1))
        return traits_type::eof();
    // With eof the caller wants only the step back; any other character is written over the byte
    // in the block.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *gptr() = traits_type::to_char_type(c);
    return c;
}

int qmoRandomBuf::sync()
{
    // Both areas are dropped but their positions kept, so the next read or write asks for a new
    // window.
    FlushPutArea(PutPos());
    EmptyGetArea(GetPos());
    return 0;
}

qmoRandomBuf::pos_type qmoRandomBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    const bool in = (which & std::ios_base::in) != 0, out = (which & std::ios_base::out) != 0;
    int64_t target;
    if (dir == std::ios_base::beg) {
        target = off;
    } else if (dir == std::ios_base::cur) {
        // Reading and writing have separate positions, so "current" is clear only when exactly one
        // side is named.
        if (in == out)
            return pos_type(off_type(-1));
        target = (in ? GetPos() : PutPos()) + off;
        // A plain position query returns here and leaves both areas in place.
        if (off == 0)
            return pos_type(target);
    } else {
        // Brings the size up to date with bytes still in the put area before the end is asked for.
        sync();
        target = GetEnd() + off;
    }
    if (target < 0)
        return pos_type(off_type(-1));
    // A tied buffer moves both positions whichever side is named. There is no upper limit on the
    // target; a write behind the end leaves a gap of zeros.
    if (in || m_tied)
        EmptyGetArea(target);
    if (out || m_tied)
        FlushPutArea(target);
    return pos_type(target);
}

qmoRandomBuf::pos_type qmoRandomBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

/* ---- qmoMemoryBuf ---- */

qmoMemoryBuf::~qmoMemoryBuf()
{
    if (m_initialized)
        m_array.Clear();
}

qmoMemoryBuf *qmoMemoryBuf::Init(int chunkSize, int64_t initialBytes)
{
    // Starting with no chunks also drops the contents of an earlier Init.
    if (!m_array.Init(chunkSize, 0))
        return nullptr;
    m_chunkSize = chunkSize;
    if (initialBytes > 0 && !m_array.Reserve(initialBytes)) {
        m_array.Clear();
        return nullptr;
    }
    m_dataSize = 0;
    m_initialized = true;
    ResetAreas();
    return this;
}

bool qmoMemoryBuf::FlushPut(int64_t position, const char *, int64_t count)
{
    // The put area is the chunk itself, so no bytes need copying and only the size may grow. With
    // size 100, 10 bytes written at 20 leave it at 100, while 10 bytes at 95 make it 105.
    m_dataSize = std::max(m_dataSize, position + count);
    return true;
}

bool qmoMemoryBuf::PutWindow(int64_t position, char **p, int64_t *room)
{
    int toEnd;
    // May create the chunk but does not change the size; that waits for FlushPut.
    if (!m_initialized || !m_array.Address(position, p, &toEnd))
        return false;
    *room = toEnd;
    return true;
}

bool qmoMemoryBuf::GetWindow(int64_t position, char **block, int64_t *offset, int64_t *available)
{
    int index, in;
    // The size test comes before Locate, so reading at the end creates no chunk. A gap inside the
    // data gets a zeroed chunk here.
    if (!m_initialized || position < 0 || position >= m_dataSize || !m_array.Locate(position, &index, &in))
        return false;
    *block = m_array.ChunkData(index);
    *offset = in;
    *available = std::min<int64_t>(m_chunkSize - in, m_dataSize - position);
    return true;
}

int64_t qmoMemoryBuf::SetEnd(int64_t position)
{
    m_dataSize = position;
    return position;
}

/* ---- qmoMemStream ---- */

qmoMemStream::qmoMemStream(std::streambuf *buffer, qmoIOSerializer *serializer) { Attach(buffer, serializer); }

qmoMemStream::~qmoMemStream() { Close(); }

void qmoMemStream::Attach(std::streambuf *buffer, qmoIOSerializer *serializer)
{
    // Attaching the same buffer again, for example to change the serializer, must not delete it.
    if (m_buffer && m_buffer != buffer)
        delete m_buffer; /* the stream owns what it was given */
    m_buffer = buffer;
    // The fallback to the binary serializer means one is always passed on, so each attach also
    // opens the stream and clears its state.
    qmoIOStream::Attach(buffer, serializer ? serializer : qmoBinarySerializer::GetInstance());
}

bool qmoMemStream::Open(int chunkSize, qmoIOSerializer *serializer)
{
    qmoMemoryBuf *buf = new (std::nothrow) qmoMemoryBuf;
    // The new buffer is fully set up before Attach, so a failed Open leaves the present buffer and
    // its contents alone.
    if (!buf || !buf->Init(chunkSize, 0)) {
        delete buf;
        return false;
    }
    Attach(buf, serializer);
    return true;
}

std::streambuf *qmoMemStream::Detach()
{
    std::streambuf *buf = m_buffer;
    // Must be cleared before Close, or DoClose would delete the buffer that is being handed to the
    // caller, who now owns it.
    m_buffer = nullptr;
    Close();
    // Needed for a stream that was not open, where Close returns without running DoClose.
    m_ibuf = m_obuf = nullptr;
    return buf;
}

bool qmoMemStream::DoClose()
{
    delete m_buffer;
    m_buffer = nullptr;
    m_ibuf = m_obuf = nullptr;
    return true;
}

int64_t qmoMemStream::GetSize()
{
    if (!m_buffer)
        return 0;
    // Finding the end moves the read position, so it is noted here and put back afterwards.
    std::streampos here = m_buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    std::streampos end = m_buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    m_buffer->pubseekpos(here, std::ios_base::in);
    return (int64_t)end;
}

qmoString qmoMemStream::GetText()
{
    // Any stream buffer can be attached, but only a qmoMemoryBuf has chunks to read; others give
    // an empty text.
    qmoMemoryBuf *mem = dynamic_cast<qmoMemoryBuf *>(m_buffer);
    if (!mem)
        return qmoString("");
    mem->pubsync(); /* bytes still in the put area count */
    std::string text;
    const qmoMemoryArray &a = mem->GetArray();
    const int cs = mem->GetChunkSize();
    for (int64_t pos = 0; pos < mem->GetDataSize(); pos += cs) {
        const char *data = a.ChunkData((int)(pos / cs));
        // The last chunk counts only up to the data size: 100 bytes in chunks of 64 give 64 and
        // then 36.
        if (data)
            text.append(data, (size_t)std::min<int64_t>(cs, mem->GetDataSize() - pos));
    }
    return qmoString(text.c_str());
}

// A successful seek clears only the end bit, so reading can go on after a move back; failure and
// bad bits stay.
void qmoMemStream::Seeked(std::streampos result)
{
    if (result == std::streampos(-1))
        SetState(QMO_STREAM_BAD);
    else
        ClearState(QMO_STREAM_EOF);
}

int64_t qmoMemStream::Tell(std::ios_base::openmode which)
{
    // The buffer serves both sides, so which selects the position asked for. A qmoRandomBuf needs
    // exactly one side here and otherwise gives -1, the same result as having no buffer.
    return m_ibuf ? (int64_t)m_ibuf->pubseekoff(0, std::ios_base::cur, which) : -1;
}

void qmoMemStream::SeekTo(int64_t position, std::ios_base::openmode which)
{
    // A negative position is turned into a failed seek without asking the buffer.
    Seeked(m_ibuf && position >= 0 ? m_ibuf->pubseekpos(position, which) : std::streampos(-1));
}

void qmoMemStream::SeekBy(int64_t offset, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    Seeked(m_ibuf ? m_ibuf->pubseekoff(offset, dir, which) : std::streampos(-1));
}
