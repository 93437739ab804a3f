/*
** A blocking FTP client: commands and numbered replies on the control
** connection, one passive data connection per transfer, listings parsed
** from the long UNIX form and from the Windows servers' form.
**
** Every operation takes a time budget and a reply record and answers one of
** the FTP_* results; multi-step operations spend one budget. Arguments with
** CR, LF or NUL are refused; data connections go only to the control
** connection's peer; the trace never shows a password or an account.
*/
#pragma once

#include <vector>

#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/srcnet/qmonetaddress.h"
#include "basictk/baselib/srcnet/qmosockstream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

enum {
    FTP_NO_CONNECTION = 0,
    FTP_NO_DATA_CONNECTION = 1,
    FTP_FAILED = 2,
    FTP_TIMEOUT = 3,
    FTP_END_OF_DATA = 4,
    FTP_OK = 5,
    FTP_NEGATIVE = 6,
    FTP_UNEXPECTED = 7
};

/* Bounds of one reply on the control connection: its lines, and its bytes
** (line ends counted). A reply past either fails with FTP_FAILED and ends
** the control connection. A value of 0 or less restores the default. */
enum { FTP_REPLY_LINES_DEFAULT = 1000, FTP_REPLY_BYTES_DEFAULT = 256 * 1024 };
VYR_EXPORT void ftpSetReplyLimits(int lines, int bytes);
VYR_EXPORT void ftpGetReplyLimits(int &lines, int &bytes);

VYR_EXPORT void ftpSetTrace(bool on);
VYR_EXPORT bool ftpGetTrace();

struct VYR_EXPORT ftpCommand {
    ftpCommand(const char *name, const char *argument = "", bool urgent = false)
        : name(name), argument(argument ? argument : ""), urgent(urgent)
    {
    }
    qmoString name;
    qmoString argument;
    int urgent;
};

struct VYR_EXPORT ftpReply {
    int code = 0;
    std::vector<qmoString> lines;
    bool IsPreliminary() const { return code / 100 == 1; }
    bool IsCompletion() const { return code / 100 == 2; }
    bool IsIntermediate() const { return code / 100 == 3; }
};

struct VYR_EXPORT ftpDirEntry {
    int kind = 0; /* 'd', '-', 'l' or the listing's own first character */
    qmoString name;
    qmoString linkTarget;
    int permissions = 0; /* owner's: 4 read, 2 write, 1 execute */
    int permissionMask = 0;
    int size = 0;
    qmoTime modified{0};
};

class VYR_EXPORT ftpConnection {
public:
    ftpConnection() = default;
    ftpConnection(const ftpConnection &) = delete;
    ftpConnection &operator=(const ftpConnection &) = delete;
    virtual ~ftpConnection();

    virtual bool GetAnonymousLogin(qmoString &user, qmoString &password, qmoString &account);

    bool ReadReply(const qmoTimeval &timeout, ftpReply &reply);
    int SendCommand(const ftpCommand &command, const qmoTimeval &timeout, ftpReply &reply);
    int Command(const ftpCommand &command, const qmoTimeval &timeout, ftpReply &reply);

    int Connect(const char *host, int port, const qmoTimeval &timeout, ftpReply &reply);
    int Open(const char *host, int port, const qmoTimeval &timeout, ftpReply &reply);
    void Reset();
    int Reconnect(bool onlyIfLost, const qmoTimeval &timeout, ftpReply &reply);
    bool DrainReplies();
    int Quit(const qmoTimeval &timeout, ftpReply &reply);

    int Login(const char *user, const char *password, const char *account, const qmoTimeval &timeout, ftpReply &reply);
    int LogIn(const char *user, const char *password, const char *account, const qmoTimeval &timeout, ftpReply &reply);
    int AnonymousLogIn(const qmoTimeval &timeout, ftpReply &reply);

    int GetCurrentDir(qmoString &dir, const qmoTimeval &timeout, ftpReply &reply);
    int ChangeDir(const char *path, const qmoTimeval &timeout, ftpReply &reply);
    int ChangeDirUp(const qmoTimeval &timeout, ftpReply &reply);
    int MakeDir(const char *path, const qmoTimeval &timeout, ftpReply &reply);
    int RemoveDir(const char *path, const qmoTimeval &timeout, ftpReply &reply);
    int Delete(const char *path, const qmoTimeval &timeout, ftpReply &reply);
    int Noop(const qmoTimeval &timeout, ftpReply &reply);
    int Rename(const char *from, const char *to, const qmoTimeval &timeout, ftpReply &reply);
    int Passive(qmoNetAddress *address, const qmoTimeval &timeout, ftpReply &reply);
    int Port(qmoNetAddress &address, const qmoTimeval &timeout, ftpReply &reply);

    int OpenTransfer(const ftpCommand &command, int restartOffset, const qmoTimeval &timeout, ftpReply &reply);
    int Retrieve(const char *path, const qmoTimeval &timeout, ftpReply &reply, int offset = -1);
    int Store(const char *path, const qmoTimeval &timeout, ftpReply &reply, int offset = -1);
    int Append(const char *path, const qmoTimeval &timeout, ftpReply &reply, int offset = -1);
    int StoreUnique(const char *prefix, qmoString *name, const qmoTimeval &timeout, ftpReply &reply);
    int ReadData(void *buffer, int size, int &count, const qmoTimeval &timeout);
    int EndTransfer(const qmoTimeval &timeout, ftpReply &reply);
    int Abort(const qmoTimeval &timeout, ftpReply &reply);
    int ListDirectory(const char *path, std::vector<ftpDirEntry> *entries, const qmoTimeval &timeout, ftpReply &reply);
    int ListNames(const char *path, std::vector<qmoString> *names, const qmoTimeval &timeout, ftpReply &reply);

    /* One listing line; false when it does not parse. Decides the listing
    ** form on the first line of a connection. */
    bool ParseListLine(const char *line, ftpDirEntry &entry);

    void SetBinary(bool binary) { m_binary = binary; }
    bool IsBinary() const { return m_binary; }
    /* The open transfer's stream, for writing what a store sends. */
    qmoSocketStream *GetDataConnection() const { return m_data; }
    const qmoString &GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    const qmoString &GetUser() const { return m_user; }
    const qmoString &GetCurrentDirText() const { return m_currentDir; }
    const qmoString &GetHomeDir() const { return m_homeDir; }
    bool IsRestartSupported() const { return m_restart != 0; }
    int GetServerKind() const { return m_serverKind; }
    int GetListingForm() const { return m_listingForm; }
    void SetServerKind(int kind) { m_serverKind = kind; }

private:
    class Budget;
    bool HasPending();
    /* 1 a line, 0 the connection ended, -1 timed out. */
    /* 1 a line, 0 the end, -1 the time-out, -2 more than limit bytes. */
    int ReadLine(std::string &line, const qmoTimeval &timeout, size_t limit);
    int ReadReplyNow(const qmoTimeval &timeout, ftpReply &reply);
    bool WriteCommand(const ftpCommand &command);
    int Change(const ftpCommand &command, const qmoTimeval &timeout, ftpReply &reply);
    void DropControl();
    void DropData();
    int CheckListingError(const char *path, const std::string &text, const qmoTimeval &timeout, ftpReply &reply);
    template <class Sink> int ReadListing(const char *path, const qmoTimeval &timeout, ftpReply &reply, Sink sink);

    qmoString m_host{""};
    qmoString m_user{""}, m_password{""}, m_account{""};
    int m_port = -1;
    qmoString m_currentDir{""}, m_homeDir{""};
    int m_restart = 0;
    int m_serverKind = 0;
    int m_listingForm = 0;
    qmoSocketStream *m_control = nullptr;
    qmoSocketStream *m_data = nullptr;
    int m_binary = 0;
};
