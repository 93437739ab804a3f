/*
** System information and environment. See qmosystem.h.
*/
#include "basictk/baselib/baselibsrc/qmosystem.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "basictk/baselib/baselibsrc/qmodlm.h"
#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmopipedprocess.h"
#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platcrt_files.h"
#include "platform/platsync.h"

namespace {

// Answers questions about the machine, its user and its network names, derives an instance name
// for the process, and runs a configurable external command. The getters fill a string and return
// whether they found a value; the buffer functions at the end call them and copy the result into
// the caller's memory, cutting long names but not addresses. Host, domain and full names build on
// the system's host name, the resolver and its configuration file. The external command and its
// limit are shared state under the process module's mutex, while the Windows version and the
// instance name from the environment are kept after first use.
const char *const defaultMachineType = "i486_nt";

bool hostName(std::string &out)
{
    // Zero-filled and one byte longer than the size passed, so the name ends in a null byte even
    // if it fills all 256.
    char name[257] = "";
    if (qmo_gethostname(name, 256) != 0 || !name[0])
        return false;
    out = name;
    return true;
}

/* A name of at most 256 bytes from a wrapper of the GetUserName form. */
bool nameQuery(BOOL (*query)(LPSTR, DWORD *), qmoString &out)
{
    char name[257];
    DWORD size = 256;
    if (!query(name, &size))
        return false;
    // Works whether or not the returned size counts the terminator: for "bob", size 3 ends the
    // text at index 3, and size 4 writes behind an end already there. The bound keeps the index
    // inside the 257 bytes.
    name[size < 256 ? size : 256] = '\0';
    out = name;
    return true;
}

/* At most size - 1 bytes, never splitting a UTF-8 character. */
int copyCut(const char *text, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    size_t n = strlen(text);
    if (n > size - 1) {
        n = size - 1;
        // Steps back while the first byte left out is a continuation byte. With size 4 and the
        // text "ab" plus a two-byte character, n starts at 3, text[3] is a continuation, n becomes
        // 2, and the result is "ab". A cut still returns 1.
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            --n;
    }
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 1;
}

// Returns 0 and leaves the buffer as it was when the query finds nothing.
int copyQuery(bool (*query)(qmoString &), char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    qmoString value;
    if (!query(value))
        return 0;
    return copyCut(value.c_str(), buffer, size);
}

/* Words of a configuration line, blank- or tab-separated. */
std::string word(const std::string &line, size_t &pos)
{
    // A carriage return ends a word and is not skipped, so lines ending in CR LF give clean words.
    // Past the last word the result is empty.
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r')
        ++pos;
    return line.substr(start, pos - start);
}

int hostAddressBuf(char *buffer, size_t size)
{
    qmoString address;
    if (!qmoGetCurHostAddress(address))
        return 1;
    size_t n = (size_t)address.GetLength();
    // An address is copied whole or not at all: 2 means no buffer or too little room, 1 no
    // address, 0 success.
    if (!buffer || n + 1 > size)
        return 2;
    memcpy(buffer, address.c_str(), n + 1);
    return 0;
}

int fqdnBuf(char *buffer, size_t size)
{
    if (!buffer || size < 2)
        return 0;
    qmoString host, domain;
    if (!qmoGetCurHostName(host) || !qmoGetCurDomainName(domain))
        return 0;
    // One byte is held back for the dot. With size 8, host "server" and domain "lan", the host
    // takes 6 bytes, the dot goes to index 6, and the one byte left for the domain holds only the
    // terminator: "server.".
    copyCut(host.c_str(), buffer, size - 1);
    size_t n = strlen(buffer);
    buffer[n++] = '.';
    buffer[n] = '\0';
    copyCut(domain.c_str(), buffer + n, size - n);
    return 1;
}

} // namespace

bool qmoGetPlatform(qmoString &out)
{
    if (!qmoGetEnv("VYR_MACHINE_TYPE", out))
        out = defaultMachineType;
    return true;
}

bool qmoGetOSType(qmoString &out)
{
    out = "WIN32";
    return true;
}

bool qmoGetComputerName(qmoString &out) { return nameQuery(qmoWin32GetComputerName, out); }

bool qmoGetCurHostName(qmoString &out)
{
    std::string name;
    if (!hostName(name))
        return false;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo *copy = nullptr;
    if (qmoNetGetAddrInfo(name.c_str(), nullptr, &hints, &copy) != 0)
        return false;
    // Copied before the list is freed, because ai_canonname points into it.
    std::string canonical = copy->ai_canonname ? copy->ai_canonname : "";
    qmoNetFreeAddrInfo(copy);
    if (canonical.empty())
        return false;
    // Keeps the part before the first dot, "db1" of "db1.corp.example"; without a dot, find gives
    // npos and the whole name stays.
    out = canonical.substr(0, canonical.find('.')).c_str();
    return true;
}

bool qmoGetCurHostAddress(qmoString &out)
{
    std::string name;
    return hostName(name) && qmoNetHostToAddressText(name.c_str(), out);
}

bool qmoGetCurUserName(qmoString &out) { return nameQuery(qmoWin32GetUserName, out); }

bool qmoReadResolverConf(const char *path, qmoString &domain, qmoStringArray &servers)
{
    // Both results are emptied first, so a file that can't be opened leaves no old values behind.
    domain = "";
    servers.RemoveAt(0, servers.GetSize());
    FILE *f = path ? fopen(path, "re") : nullptr;
    if (!f)
        return false;
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n')
            if (line.size() < 4096) /* a longer line is cut, never read past */
                line += (char)c;
        // Set before the line is parsed, so a last line without a newline still counts.
        more = c != EOF;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        size_t pos = 0;
        std::string key = word(line, pos);
        std::string value = word(line, pos);
        if (value.empty())
            continue;
        // Only the first word after the key is used, and a later domain or search line replaces an
        // earlier one.
        if (key == "domain" || key == "search")
            domain = value.c_str();
        else if (key == "nameserver")
            servers.Add(qmoString(value.c_str()));
    }
    fclose(f);
    // True only if a server was listed; domain may be filled even when this is false.
    return servers.GetSize() > 0;
}

bool qmoGetDNSInfo(qmoString &domain, qmoStringArray &servers)
{
    return qmoReadResolverConf("/etc/resolv.conf", domain, servers);
}

bool qmoGetCurDomainName(qmoString &out)
{
    qmoString domain;
    qmoStringArray servers;
    bool found = qmoGetDNSInfo(domain, servers);
    // Judged by the domain itself, not by found, since the file may name a domain but no server.
    if (domain.GetLength() > 0) {
        out = domain;
        return true;
    }
    std::string name;
    if (hostName(name)) {
        size_t dot = name.find('.');
        // The fallback takes what follows the first dot: "corp.example" from "db1.corp.example". A
        // name that ends in its only dot gives nothing.
        if (dot != std::string::npos && dot + 1 < name.size()) {
            out = name.substr(dot + 1).c_str();
            return true;
        }
    }
    out = "";
    return found;
}

bool qmoGetWindowsVersion(qmoWindowsVersion &version)
{
    static std::mutex lock;
    static bool computed = false;
    static qmoWindowsVersion cached = 0;
    std::lock_guard<std::mutex> g(lock);
    if (!computed) {
        OSVERSIONINFOEXA info;
        memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
        // Tries the extended structure first, then the plain one by its smaller size. A failure is
        // not remembered, so the next call asks again.
        if (!qmoWin32GetVersionEx(&info)) {
            info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
            if (!qmoWin32GetVersionEx(&info))
                return false;
        }
        if (info.dwPlatformId != VER_PLATFORM_WIN32_NT)
            return false;
        // Versions 3 and 4 give 1; 5.0, 5.1 and 5.2 give 2, 3 and 4. Others keep 0 and still count
        // as success.
        if (info.dwMajorVersion == 3 || info.dwMajorVersion == 4)
            cached = 1;
        else if (info.dwMajorVersion == 5 && info.dwMinorVersion <= 2)
            cached = 2 + (int)info.dwMinorVersion;
        computed = true;
    }
    version = cached;
    return true;
}

void qmoSleep(int seconds) { Sleep((DWORD)seconds * 1000u); }

int qmoGetNumberOfProcessors() { return thrGetNumberOfProcessors(); }

bool qmoGetSystemInfo(qmoSystemRecord &record)
{
    qmoGetPlatform(record.machineType);
    record.processors = qmoGetNumberOfProcessors();
    // The address is not asked for if the computer name fails; machine type and processor count
    // are filled either way.
    return qmoGetComputerName(record.computerName) && qmoGetCurHostAddress(record.hostAddress);
}

QmoErrorT qmoGetInstanceName(qmoString *out)
{
    if (!out)
        return E_INVALID_ARG;
    static std::once_flag once;
    static qmoString *fromEnv = nullptr;
    // The variable is read once; changing it later in the process has no effect.
    std::call_once(once, [] {
        qmoString value;
        if (qmoGetEnv("QMO_INSTANCE_NAME", value) && value.GetLength() > 0)
            fromEnv = new qmoString(value); /* kept for the process's life */
    });
    if (fromEnv) {
        *out = *fromEnv;
        return E_OK;
    }
    qmoString path;
    if (QmoErrorT rc = qmoDlmGetToolkitPath(path))
        return rc;
    std::string file = path.c_str();
    // Without a slash, find_last_of gives npos and adding 1 wraps to 0, so the whole text is kept.
    file = file.substr(file.find_last_of('/') + 1);
    // The base library's own name says nothing about the instance. A library context with index 3
    // gives "actor.3"; without a positive index, the file name of the process image is used.
    if (qmoString(file.c_str()).Match("baselib*.so")) {
        qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
        if (ctx && ctx->libIndex > 0) {
            *out = ("actor." + std::to_string(ctx->libIndex)).c_str();
            return E_OK;
        }
        if (QmoErrorT rc = qmoDlmGetCurProcessImagePath(path))
            return rc;
        file = path.c_str();
        file = file.substr(file.find_last_of('/') + 1);
    }
    // Drops only the last suffix: "tool.1.so" becomes "tool.1". A name such as ".so" becomes empty
    // and ends as "app".
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file.resize(dot);
    *out = file.empty() ? "app" : file.c_str();
    return E_OK;
}

QmoErrorT qmoGetInstanceName(qmoString &out) { return qmoGetInstanceName(&out); }

/* ---- External command hook ------------------------------------------------ */

namespace {

/* The command (null: none, as this system sets) and the collecting limit,
** under the module mutex of processes. */
constinit char *extCommand = nullptr;
// In seconds; it applies to qmoExtCmdCollect, while qmoExtCmdRun waits without limit.
constinit int32_t extLimit = 30;

// Copies both settings under the mutex, so the command runs without holding it and a concurrent
// change can't free the text in use. An empty command counts as none.
bool extSettings(std::string &command, int32_t &limit)
{
    thrMutexGuard g(qmoProcessModuleMutex());
    if (!extCommand || !*extCommand)
        return false;
    command = extCommand;
    limit = extLimit;
    return true;
}

} // namespace

void qmoExtCmdSetCommand(const char *command, int32_t limitSeconds)
{
    // Copied before anything is changed: when memory runs out, the old command and limit stay in
    // force.
    char *copy = command ? strdup(command) : nullptr;
    if (command && !copy)
        throw std::bad_alloc();
    thrMutexGuard g(qmoProcessModuleMutex());
    free(extCommand);
    extCommand = copy;
    extLimit = limitSeconds;
}

int qmoExtCmdRun()
{
    std::string command;
    int32_t limit;
    if (!extSettings(command, limit))
        return -1;
    qmoProcess process;
    if (!process.Start(command.c_str(), "", QMO_PROCESS_SHELL))
        return -1;
    // INT_MAX seconds is the time value for waiting without limit.
    process.WaitForExit(qmoTimeval(INT_MAX, 0));
    int32_t code;
    return process.GetExitCode(code) ? code : -1;
}

void qmoExtCmdCollect(qmoString &out)
{
    out = "";
    std::string command;
    int32_t limit;
    if (!extSettings(command, limit))
        return;
    qmoPipedProcess process;
    if (!process.Start(command.c_str(), "", QMO_PROCESS_SHELL | QMO_PROCESS_PIPE_STDOUT))
        return;
    qmoMemStream collected;
    if (!collected.Open())
        return;
    qmoIPipeStream &output = process.GetStdout();
    char piece[1024];
    unsigned n;
    // The output is read to its end before the wait, as a child facing a full pipe would block and
    // never exit. The limit therefore starts counting after the output has ended.
    while ((n = output.Read(piece, sizeof piece)) > 0)
        collected.Write(piece, n);
    if (!process.WaitForExit(qmoTimeval(limit, 0))) {
        process.Kill();
        return;
    }
    int32_t code;
    // Output of a command that failed is dropped; out then stays empty.
    if (process.GetExitCode(code) && code == 0)
        out = collected.GetText();
}

int qmoGetCurHostAddressBuf(char *buffer, size_t size)
try {
    try {
        return hostAddressBuf(buffer, size);
    } catch (...) {
        // An exception gives the same answer as a missing address, so it does not reach the outer
        // handler.
        return 1; /* no address to be had */
    }
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetCurUserNameBuf(char *buffer, size_t size)
{
    return qmoCBarrier<qmoWin32Conv>([&] { return copyQuery(qmoGetCurUserName, buffer, size); });
}

int qmoGetCurHostNameBuf(char *buffer, size_t size)
{
    return qmoCBarrier<qmoWin32Conv>([&] { return copyQuery(qmoGetCurHostName, buffer, size); });
}

int qmoGetCurDomainNameBuf(char *buffer, size_t size)
{
    return qmoCBarrier<qmoWin32Conv>([&] { return copyQuery(qmoGetCurDomainName, buffer, size); });
}

int qmoGetTempDirBuf(char *buffer, size_t size)
{
    // A path too long for the buffer is cut and still reported as 1; 0 means no buffer or size 0.
    return qmoCBarrier<qmoWin32Conv>([&] { return copyCut(platTempDir().c_str(), buffer, size); });
}

int qmoGetCurHostFQDNBuf(char *buffer, size_t size)
{
    return qmoCBarrier<qmoWin32Conv>([&] { return fqdnBuf(buffer, size); });
}
