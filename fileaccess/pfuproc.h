/*
** The portable file unit's pipes, child processes and stream sockets. Pipe
** ends become handles of kind 2 and sockets of kind 3 (pfufile.h); both
** read and write like files but cannot be positioned.
**
** A child runs the command line itself, split into arguments by the Windows
** rules, with no shell in between; it receives exactly its three standard
** channels, every other descriptor of the caller being close-on-exec. A
** listener binds the IPv4 loopback address (IPv4-mapped on a dual-stack
** socket), so nothing beyond this machine reaches it.
*/
#pragma once

#include <netinet/in.h>

#include "coretools/vyrproc.h"
#include "fileaccess/pfufile.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

enum { PFU_SPAWN_DETACHED = 0x1, PFU_SPAWN_HIDDEN_WINDOW = 0x2, PFU_CONSTANT = 14500 };

struct pfu_listener {
    int socket;
    struct sockaddr_in6 address;
};

VYR_BEGIN_C

VYR_EXPORT pfu_status pfu_make_pipe(HANDLE *read_end, HANDLE *write_end);
VYR_EXPORT pfu_status pfu_pipe(int write_mode, int read_mode, int write_size, int read_size, PF_File_Ptr *write_handle,
                               PF_File_Ptr *read_handle);

/* The command line is trimmed in place (leading blanks, everything from the
** first line feed, trailing blanks). A null channel is the caller's own. */
VYR_EXPORT pfu_status pfu_spawn(char *command, HANDLE input, HANDLE output, HANDLE error, vyr_proc_rec **process,
                                int flags);
VYR_EXPORT pfu_status pfu_spawn_with_handles(char *command, PF_File_Ptr input, PF_File_Ptr output, PF_File_Ptr error,
                                             vyr_proc_rec **process);
/* The child's standard input on a pipe whose write end is *input, its
** output and error on one whose read end is *output, for each out variable
** given (both text mode). */
VYR_EXPORT pfu_status pfu_spawn_with_pipes(char *command, void *reserved, int input_size, int output_size,
                                           PF_File_Ptr *input, PF_File_Ptr *output, vyr_proc_rec **process, int flags);
VYR_EXPORT pfu_status pfu_spawn_piped(char *command, void *reserved, int input_size, int output_size,
                                      PF_File_Ptr *input, PF_File_Ptr *output, vyr_proc_rec **process);
VYR_EXPORT pfu_status pfu_run(char *command, vyr_proc_rec **process);

/* *port 0 lets the system choose and receives its choice. */
VYR_EXPORT pfu_status pfu_listen(int backlog, int *port, pfu_listener **listener);
VYR_EXPORT pfu_status pfu_accept(pfu_listener *listener, int access, int mode, int buffer_size, PF_File_Ptr *out);
VYR_EXPORT pfu_status pfu_connect(const char *host, int port, int access, int mode, int buffer_size, PF_File_Ptr *out);
VYR_EXPORT pfu_status pfu_close_listener(pfu_listener **listener);
VYR_EXPORT pfu_status pfu_get_constant(int *number);

VYR_END_C
