/*
** The file stream and its file buffer.
**
** qmoFileBuf reaches a file in one of two ways. Binary mode (open-mode bit
** 32) opens through the Win32 file layer (share read and write, random
** access) and transfers through the file's descriptor with its own window
** buffer: small writes gather in the window and go out as one, seeks inside
** the window never touch the file. Text mode opens through the runtime's
** wrapped sopen and fdopen, so stdio does Windows text mode ("\n" stored as
** "\r\n", "\r\n" read as "\n"), and hands the same memory to stdio as its
** buffer.
**
** Positions, the window, the dirty range and lock offsets are 64-bit, so
** binary files and sequential text files beyond 2 GiB work; text-mode seeks
** and tells go through the runtime's 32-bit calls and fail beyond 2 GiB.
**
** Invariants: the dirty range (written, not yet stored) lies inside the
** window; the descriptor's own position is tracked and moved only when a
** transfer needs it elsewhere. A byte presented by underflow and not yet
** consumed still counts as unread for positions, seeks and writes.
**
** The OS handle a child process takes (qmoProcess::IStream / OStream) is
** the descriptor on Linux.
*/
#pragma once

#include <cstdint>
#include <cstdio>
#include <streambuf>

#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* Open-mode bits. */
enum {
    QMO_OPEN_IN = 1,
    QMO_OPEN_OUT = 2,
    QMO_OPEN_ATE = 4,
    QMO_OPEN_APP = 8,
    QMO_OPEN_TRUNC = 16,
    QMO_OPEN_BINARY = 32,
};

class VYR_EXPORT qmoFileBuf : public std::streambuf {
public:
    explicit qmoFileBuf(int bufferSize);
    qmoFileBuf(char *memory, int size);
    ~qmoFileBuf() override;

    /* Uses the caller's memory (not owned) when both are given; refused
    ** while stdio holds the current buffer (text mode). */
    virtual void SetBuffer(char *data, int size);
    virtual bool OpenFile(const char *path, int mode);
    /* A nameless read-write binary file, gone when closed. */
    virtual bool OpenTemporary(bool append);
    virtual int64_t RawRead(void *data, int64_t count);
    virtual int64_t RawWrite(const void *data, int64_t count);
    /* restore -1: the current position. */
    virtual bool Truncate(int64_t size, int64_t restore);
    virtual int64_t RawSeek(int64_t offset, int whence);
    virtual bool RawSync();
    virtual int64_t RawTell();
    virtual bool RawClose();

    /* Stores the dirty range and closes an owned file; true only when both
    ** succeeded (or there was nothing to close). */
    bool Close();
    /* The common end of every open; the position it sets. */
    int64_t SetOpenMode(int mode, bool ownsHandle);
    /* Opens without truncating, whatever the mode says (a serializer
    ** change reopening a file it already wrote). */
    bool ReopenFile(const char *path, int mode);

    bool IsOpen() const { return m_open; }
    int GetMode() const { return m_mode; }
    int GetDescriptor() const { return m_fd; }
    int64_t GetPosition() const;
    bool StoreDirty();
    void EmptyWindow();

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    std::streamsize xsgetn(char *data, std::streamsize n) override;
    std::streamsize xsputn(const char *data, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    int sync() override;

    /* For buffers that open their own way. */
    void Adopt(HANDLE handle, int fd, FILE *file);

private:
    bool Open(const char *path, int mode, bool keepContents);
    bool Binary() const { return (m_mode & QMO_OPEN_BINARY) && !m_file && m_buffer; }
    int64_t ReadBytes(char *data, int64_t n);
    int64_t WriteBytes(const char *data, int64_t n);
    bool SeekFile(int64_t offset);
    void DropGetArea();
    void ReleaseBuffer();

    HANDLE m_handle;
    int m_fd = -1;
    FILE *m_file = nullptr;
    bool m_open = false;
    bool m_ownsHandle = false;
    int m_mode = 0;
    int64_t m_position = 0;
    int64_t m_windowStart = 0, m_windowEnd = 0;
    int64_t m_dirtyStart = 0, m_dirtyEnd = 0;
    int64_t m_filePos = -1; /* the descriptor's position; -1 unknown */
    int m_bufferSize = 0;
    char *m_buffer = nullptr;
    bool m_ownsBuffer = false;
    char m_cell = 0;

    qmoFileBuf(const qmoFileBuf &) = delete;
    qmoFileBuf &operator=(const qmoFileBuf &) = delete;
};

/* The two process-stream faces of a file stream answer for their own
** direction. */
class VYR_EXPORT qmoFileStreamIn : public qmoProcess::IStream {
public:
    int GetHandle() override { return InputHandle(); }

protected:
    virtual int InputHandle() = 0;
};
class VYR_EXPORT qmoFileStreamOut : public qmoProcess::OStream {
public:
    int GetHandle() override { return OutputHandle(); }

protected:
    virtual int OutputHandle() = 0;
};

class qmoFileWriteCheck;

class VYR_EXPORT qmoFileStream : public qmoIOStream, public qmoFileStreamIn, public qmoFileStreamOut {
public:
    qmoFileStream() = default;
    ~qmoFileStream() override;

    /* A serializer with the binary flag opens in binary mode; none means
    ** the text serializer. */
    bool Open(const char *path, int mode, qmoIOSerializer *serializer = nullptr);
    bool OpenForRead(const char *path, qmoIOSerializer *serializer = nullptr)
    {
        return Open(path, QMO_OPEN_IN, serializer);
    }
    bool OpenForWrite(const char *path, qmoIOSerializer *serializer = nullptr)
    {
        return Open(path, QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_TRUNC, serializer);
    }
    bool OpenForAppend(const char *path, qmoIOSerializer *serializer = nullptr)
    {
        return Open(path, QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP, serializer);
    }
    bool OpenTemporary(qmoIOSerializer *serializer = nullptr, bool append = false);

    /* Checks the output of the next opens for writing: the last ringSize
    ** bytes written (0 or less: 128) are compared with the file's tail when
    ** the stream closes, and a mismatch fails the close. A seek, or a change
    ** of serializer that reopens the file, ends the check. */
    void EnableWriteCheck(int ringSize);
    qmoFileWriteCheck *GetWriteCheck() const { return m_check; }

    /* Both directions; failure sets bit 1, success clears it. Position -1
    ** is the end. */
    virtual void SeekPos(int64_t position);
    virtual void SeekOff(int64_t offset, int whence);
    virtual bool OnOpened(const char *path, int mode, qmoIOSerializer *serializer);
    virtual qmoFileBuf *CreateFileBuf();

    int64_t Tell();
    /* Only with the out bit. */
    bool Resize(int64_t size);
    /* Type 2 exclusive, else shared; without wait a taken range fails at
    ** once. A length of 0 or less locks to the end of every file. */
    bool Lock(int type, int64_t position, int64_t length, bool wait);
    bool Unlock();

    int GetMode() const { return m_mode; }
    const qmoString &GetFileName() const { return m_name; }
    qmoFileBuf *GetFileBuf() const { return m_fileBuf; }

    bool DoClose() override;
    void OnSerializerChanged(qmoIOSerializer *serializer) override;

    /* Writes clear the end bit first, so reading to the end does not block
    ** writing. */
    void Flush() override;
    void Write(const void *data, unsigned count) override;
    qmoOStream &operator<<(Manipulator f) override;
    qmoOStream &operator<<(qmoIStream &in) override;
    qmoOStream &operator<<(const qmoString &s) override;
    qmoOStream &operator<<(const char *text) override;
    qmoOStream &operator<<(double value) override;
    qmoOStream &operator<<(int32_t value) override;
    qmoOStream &operator<<(char c) override;

protected:
    int InputHandle() override;
    int OutputHandle() override;

private:
    void Seeked(std::streampos result);
    /* Ends the check, its pending bytes written through first. */
    void StopWriteCheck();

    qmoFileWriteCheck *m_check = nullptr;
    int m_mode = 0;
    int m_stdHandle = -1;
    qmoString m_name;
    qmoFileBuf *m_fileBuf = nullptr;
    bool m_locked = false;
    int64_t m_lockOffset = 0;
    int64_t m_lockLength = 0;
};
