/*
 * Gives pipes, child processes and TCP sockets the same PF_File handles that files have.
 * pfu_make_pipe is the base of both pipe functions, and the calls that start a child all end in
 * pfu_spawn, which keeps the process handle in a vyr_proc_rec. Connections come from pfu_connect,
 * or from pfu_accept on a listener that pfu_listen made, and both go through wrapSocket. Ownership
 * moves in steps: a raw handle or descriptor belongs to the running function until a PF_File, a
 * listener or a process record holds it, and error paths close what has not moved yet.
 */
#include "fileaccess/pfuproc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrstrlist.h"
#include "platform/platfile.h"
#include "platform/platproc.h"
#include "platform/platwin32x.h"

using pfuConv = qmoReturnedConv<PFU_S_NO_MEMORY, PFU_S_TRAP>;

namespace {

// Nulls the variable as well as closing it, so a second call on it does nothing. Callers rely on
// this in reverse too: they null a handle they have passed on, and the closing calls at the end
// then skip it.
void closeIf(HANDLE &h)
{
    if (h) {
        CloseHandle(h);
        h = nullptr;
    }
}

/* A socket closed on every path that does not hand it on. */
struct SocketGuard {
    // Negative means that nothing is owned, either because no socket was obtained or because
    // release gave it away.
    int fd;
    ~SocketGuard()
    {
        if (fd >= 0) {
            // close may overwrite errno; the value left by the call that failed is put back for a
            // caller that looks at it after the return.
            int saved = errno;
            close(fd);
            errno = saved;
        }
    }
    int release()
    {
        int r = fd;
        fd = -1;
        return r;
    }
};

// Both socket paths end here. The descriptor goes in as the second argument of pfu_fdopen, with no
// HANDLE, whereas pipe ends are passed the other way round. On failure the guard still owns the
// descriptor, so it is closed when the calling function returns.
pfu_status wrapSocket(SocketGuard &s, int access, int mode, int buffer_size, PF_File_Ptr *out)
{
    PF_File_Ptr f = nullptr;
    pfu_fdopen(PF_NULL_Handle, s.fd, nullptr, access, PFU_INET_Socket, mode, buffer_size, &f);
    if (!f)
        return PFU_S_NO_MEMORY;
    // Released only once the PF_File exists. Released earlier, the descriptor would have no owner
    // if pfu_fdopen failed; never released, it would be closed under the handle just returned.
    s.release();
    *out = f;
    return PFU_S_SUCCESS;
}

} // namespace

extern "C" {

pfu_status pfu_make_pipe(HANDLE *read_end, HANDLE *write_end)
try {
    if (!read_end || !write_end)
        return PFU_S_INVALID_ARG;
    *read_end = *write_end = nullptr;
    /* Not inheritable: a child gets an end only as a standard channel. */
    if (!CreatePipe(read_end, write_end, nullptr, 0))
        return pfu_last_error_status();
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_pipe(int write_mode, int read_mode, int write_size, int read_size, PF_File_Ptr *write_handle,
                    PF_File_Ptr *read_handle)
try {
    if (!write_handle || !read_handle)
        return PFU_S_INVALID_ARG;
    *write_handle = *read_handle = nullptr;
    HANDLE r = nullptr, w = nullptr;
    pfu_status st = pfu_make_pipe(&r, &w);
    if (st != PFU_S_SUCCESS)
        return st;
    // Success is judged by the out variables, not by a return value, which is why both were nulled
    // above.
    pfu_fdopen(w, PF_NULL_Descriptor, nullptr, PFU_ACC_WRITE, PFU_Pipe, write_mode, write_size, write_handle);
    pfu_fdopen(r, PF_NULL_Descriptor, nullptr, PFU_ACC_READ, PFU_Pipe, read_mode, read_size, read_handle);
    // Either end may have failed on its own. A wrapped end is closed through its PF_File, an
    // unwrapped one is still a bare handle; choosing one way per end keeps it from being closed
    // twice.
    if (!*write_handle || !*read_handle) {
        if (*write_handle)
            pfu_fclose(write_handle);
        else
            closeIf(w);
        if (*read_handle)
            pfu_fclose(read_handle);
        else
            closeIf(r);
        return PFU_S_NO_MEMORY;
    }
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_spawn(char *command, HANDLE input, HANDLE output, HANDLE error, vyr_proc_rec **process, int flags)
try {
    if (process)
        *process = nullptr;
    if (!command)
        return PFU_S_INVALID_ARG;
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    // With the hidden-window flag, wShowWindow counts, and it is still 0 from the memset, which is
    // SW_HIDE.
    si.dwFlags = STARTF_USESTDHANDLES | ((flags & PFU_SPAWN_HIDDEN_WINDOW) ? (DWORD)STARTF_USESHOWWINDOW : 0u);
    // STARTF_USESTDHANDLES makes all three fields count, so a channel the caller left null must be
    // filled in with this process's own.
    si.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = output ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = error ? error : GetStdHandle(STD_ERROR_HANDLE);
    char *line = str_trim_line(command);
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    /* No handle inheritance: the child receives its three channels alone. */
    DWORD creation = (flags & PFU_SPAWN_HIDDEN_WINDOW) ? 0u : (DWORD)DETACHED_PROCESS;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, creation, nullptr, nullptr, &si, &pi))
        return pfu_last_error_status();
    // Only the process handle is kept, for the record; the thread handle has no further use here.
    CloseHandle(pi.hThread);
    vyr_proc_rec *rec = vyr_proc_record_new(VYR_PROC_PROCESS, (int)pi.dwProcessId, pi.hProcess);
    // The child is already running by now. Closing the handle gives up this process's reference to
    // it and does not end it.
    if (!rec) {
        CloseHandle(pi.hProcess);
        return PFU_S_NO_MEMORY;
    }
    // Without an out variable nobody could close the record later, so it is closed here.
    if (process)
        *process = rec;
    else
        vyr_proc_close(&rec);
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_spawn_with_handles(char *command, PF_File_Ptr input, PF_File_Ptr output, PF_File_Ptr error,
                                  vyr_proc_rec **process)
try {
    // The handles are only lent to pfu_spawn: the three files stay open and remain the caller's to
    // close. A null file becomes a null handle and so the caller's own channel.
    return pfu_spawn(command, input ? input->os_handle : nullptr, output ? output->os_handle : nullptr,
                     error ? error->os_handle : nullptr, process, PFU_SPAWN_DETACHED);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_spawn_with_pipes(char *command, void *reserved, int input_size, int output_size, PF_File_Ptr *input,
                                PF_File_Ptr *output, vyr_proc_rec **process, int flags)
try {
    (void)reserved;
    if (input)
        *input = nullptr;
    if (output)
        *output = nullptr;
    // Pipe a carries the child's input and pipe b its output. The child gets aRead and bWrite;
    // aWrite and bRead stay on this side.
    HANDLE aRead = nullptr, aWrite = nullptr, bRead = nullptr, bWrite = nullptr;
    pfu_status st = PFU_S_SUCCESS;
    if (input)
        st = pfu_make_pipe(&aRead, &aWrite);
    if (st == PFU_S_SUCCESS && output)
        st = pfu_make_pipe(&bRead, &bWrite);
    // A pipe that was not asked for has left its handles null, so pfu_spawn falls back to the
    // caller's channel there. bWrite is passed twice, which merges error text into the output
    // stream.
    if (st == PFU_S_SUCCESS)
        st = pfu_spawn(command, aRead, bWrite, bWrite, process, flags);
    // The child's ends must be closed here whether or not it started. While this process still
    // held bWrite, a reader of *output would never see end of file, even after the child had
    // exited.
    closeIf(aRead);
    closeIf(bWrite);
    if (st == PFU_S_SUCCESS && input) {
        // Once the PF_File owns the end, the local variable is nulled so that the closing calls
        // below leave it alone.
        pfu_fdopen(aWrite, PF_NULL_Descriptor, nullptr, PFU_ACC_WRITE, PFU_Pipe, PFU_Text, input_size, input);
        if (*input)
            aWrite = nullptr;
        else
            st = PFU_S_NO_MEMORY;
    }
    if (st == PFU_S_SUCCESS && output) {
        pfu_fdopen(bRead, PF_NULL_Descriptor, nullptr, PFU_ACC_READ, PFU_Pipe, PFU_Text, output_size, output);
        if (*output)
            bRead = nullptr;
        else
            st = PFU_S_NO_MEMORY;
    }
    // Closes only what found no owner: after a failed pipe, a failed spawn or a failed wrap.
    closeIf(aWrite);
    closeIf(bRead);
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_spawn_piped(char *command, void *reserved, int input_size, int output_size, PF_File_Ptr *input,
                           PF_File_Ptr *output, vyr_proc_rec **process)
try {
    return pfu_spawn_with_pipes(command, reserved, input_size, output_size, input, output, process, PFU_SPAWN_DETACHED);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_run(char *command, vyr_proc_rec **process)
try {
    return pfu_spawn(command, nullptr, nullptr, nullptr, process, PFU_SPAWN_DETACHED);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_listen(int backlog, int *port, pfu_listener **listener)
try {
    if (!port || !listener || *port < 0 || *port > 65535)
        return PFU_S_INVALID_ARG;
    *listener = nullptr;
    SocketGuard s{socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        return pfu_errno_status();
    // An IPv6 socket takes IPv4-mapped addresses only with IPV6_V6ONLY off, and the address bound
    // below is such a one.
    int off = 0;
    setsockopt(s.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    struct sockaddr_in6 address;
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons((uint16_t)*port);
    /* Loopback only: ::ffff:127.0.0.1. */
    address.sin6_addr.s6_addr[10] = 0xFF;
    address.sin6_addr.s6_addr[11] = 0xFF;
    // Bytes 13 and 14 are 0 from the memset, so bytes 12 to 15 read 127.0.0.1.
    address.sin6_addr.s6_addr[12] = 127;
    address.sin6_addr.s6_addr[15] = 1;
    if (bind(s.fd, (struct sockaddr *)&address, sizeof address) != 0)
        return pfu_errno_status();
    // The chosen port is known only after bind. getsockname overwrites address, so both *port and
    // the listener's copy report the real number.
    if (*port == 0) {
        socklen_t len = sizeof address;
        if (getsockname(s.fd, (struct sockaddr *)&address, &len) != 0)
            return pfu_errno_status();
    }
    if (listen(s.fd, backlog) != 0)
        return pfu_errno_status();
    pfu_listener *l = (pfu_listener *)getmem(sizeof(pfu_listener));
    if (!l)
        return PFU_S_NO_MEMORY;
    // From here the listener owns the socket. *port and *listener are written only after the last
    // step that can fail, so an error leaves *port as the caller passed it.
    l->socket = s.release();
    l->address = address;
    *port = ntohs(address.sin6_port);
    *listener = l;
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_accept(pfu_listener *listener, int access, int mode, int buffer_size, PF_File_Ptr *out)
try {
    if (!listener || !out)
        return PFU_S_INVALID_ARG;
    *out = nullptr;
    SocketGuard s{-1};
    // A signal may interrupt the wait, which is no failure, so the call is repeated. accept4 sets
    // close-on-exec itself because an accepted socket does not inherit that flag from the
    // listening one.
    do
        s.fd = accept4(listener->socket, nullptr, nullptr, SOCK_CLOEXEC);
    while (s.fd < 0 && errno == EINTR);
    if (s.fd < 0)
        return pfu_errno_status();
    return wrapSocket(s, access, mode, buffer_size, out);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_connect(const char *host, int port, int access, int mode, int buffer_size, PF_File_Ptr *out)
try {
    if (!out || port < 0 || port > 65535)
        return PFU_S_INVALID_ARG;
    *out = nullptr;
    SocketGuard s{socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        return pfu_errno_status();
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Either address family will do, since both are turned into one sockaddr_in6 below. Only the
    // first address found is tried.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (!host || qmoNetGetAddrInfo(host, nullptr, &hints, &found) != 0 || !found) {
        qmoNetFreeAddrInfo(found);
        return PFU_S_NOT_EXIST;
    }
    struct sockaddr_in6 address;
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons((uint16_t)port);
    /* An IPv4 address goes in its IPv4-mapped form. */
    if (found->ai_family == AF_INET) {
        const struct sockaddr_in *v4 = (const struct sockaddr_in *)found->ai_addr;
        address.sin6_addr.s6_addr[10] = 0xFF;
        address.sin6_addr.s6_addr[11] = 0xFF;
        memcpy(&address.sin6_addr.s6_addr[12], &v4->sin_addr, 4);
    } else if (found->ai_family == AF_INET6) {
        address.sin6_addr = ((const struct sockaddr_in6 *)found->ai_addr)->sin6_addr;
        // A link-local address is ambiguous without its interface, which the scope id names.
        address.sin6_scope_id = ((const struct sockaddr_in6 *)found->ai_addr)->sin6_scope_id;
    } else {
        qmoNetFreeAddrInfo(found);
        return PFU_S_NOT_EXIST;
    }
    // The address has been copied by now, so the list can go before connect, which may block for
    // long.
    qmoNetFreeAddrInfo(found);
    if (connect(s.fd, (struct sockaddr *)&address, sizeof address) != 0)
        return pfu_errno_status();
    return wrapSocket(s, access, mode, buffer_size, out);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_close_listener(pfu_listener **listener)
try {
    // Nothing to close counts as success, so clean-up code may call this without testing first.
    if (!listener || !*listener)
        return PFU_S_SUCCESS;
    // The descriptor is read from the record, so it must be closed before the memory is released.
    close((*listener)->socket);
    relmem((void **)listener);
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_get_constant(int *number)
try {
    if (number)
        *number = PFU_CONSTANT;
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

} // extern "C"
