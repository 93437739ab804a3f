/*
** QmoErrorT: the status code of the whole base toolkit.
**
** 0 is success, every other code is positive. Codes come in blocks of 16 by
** area; numbers without a row carry no code. Names are looked up through an
** index the run-time core builds at set-up; before that every code reads as
** "E_UNKNOWN".
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

typedef int32_t QmoErrorT;

enum {
    E_OK = 0,
    E_ERROR = 1,
    E_INTERNAL_ERROR = 2,

    E_NOT_IMPLEMENTED = 32,
    E_NOT_INITIALIZED = 33,
    E_UNSUPPORTED = 34,
    E_INVALID_ARG = 35,
    E_INVALID_POINTER = 36,
    E_INVALID_SIZE = 37,
    E_INVALID_FORMAT = 38,
    E_WRONG_TYPE = 39,
    E_TYPE_MISMATCH = 40,
    E_INVALID_NAME = 41,
    E_INVALID_DATA = 42,
    E_NOT_FOUND = 43,
    E_INIT_FAILED = 44,
    E_INVALID_STATE = 45,
    E_SUBSYS_IS_NOT_INITIALIZED = 46,
    E_SUBSYS_IS_NOT_AVAILABLE = 47,

    E_UNDERFLOW = 64,
    E_OVERFLOW = 65,
    E_OUT_OF_RANGE = 66,
    E_LIMIT_REACHED = 67,
    E_BUFFER_OVERFLOW = 68,
    E_NOT_UNIQUE = 69,

    E_INVALID_HANDLE = 96,
    E_TOO_MANY_HANDLES = 97,

    E_NO_MEMORY = 112,
    E_MEMORY_CORRUPTED = 113,
    E_BAD_ALIGNMENT = 114,

    E_SIGNALED = 128,
    E_ABANDONED = 129,
    E_DEADLOCK = 130,
    E_TIMEDOUT = 131,
    E_NON_RECOVERABLE = 132,
    E_NOT_LOCKED = 133,
    E_ALREADY_LOCKED = 134,
    E_LOCK_FAILED = 135,
    E_RESOURCE_IS_BUSY = 136,
    E_TOO_MANY_THREADS = 137,

    E_EXEC_FAILED = 144,
    E_FORK_FAILED = 145,
    E_TOO_MANY_PROCESSES = 146,
    E_PROCESS_NOT_FOUND = 147,
    E_DLL_LOAD_FAILED = 152,
    E_DLL_FUNC_LOOKUP_FAILED = 153,
    E_INVALID_MODULE_TYPE = 154,
    E_TOO_MANY_MODULES = 155,
    E_MODULE_NOT_FOUND = 156,

    E_CANCELLED = 160,
    E_NO_CHANGE = 161,
    E_IN_PROGRESS = 162,
    E_DATA_PENDING = 163,
    E_FINISHED = 164,
    E_TRY_AGAIN = 165,
    E_EMPTY = 166,

    E_NOT_ACCESSIBLE = 192,
    E_ACCESS_DENIED = 193,
    E_AUTORIZATION_REQUIRED = 194,
    E_NOT_OWNER = 195,
    E_SECURITY_VIOLATION = 196,
    E_SHARING_VIOLATION = 197,
    E_ACCESS_REVOKED = 198,
    E_SECURITY_ELEVATION_REQUIRED = 199,

    E_INVALID_IO_MODE = 224,
    E_IO_FAILURE = 225,
    E_EOF = 226,
    E_PREMATURELY_ENDED = 227,
    E_NOT_STREAM = 232,
    E_TOO_MANY_STREAMS = 233,
    E_STREAM_CLOSED = 234,
    E_CANT_CREATE_STREAM = 235,
    E_BAD_STREAM_STATE = 236,

    E_FILE_IS_STREAM = 240,
    E_OPEN_FAILED = 241,
    E_QUOTA_EXHOSTED = 248,
    E_DISK_FULL = 249,
    E_SEEK_ERROR = 250,
    E_FILE_IS_EMPTY = 251,
    E_INVALID_FILE = 252,

    E_NOT_FILE = 256,
    E_NOT_FOLDER = 257,
    E_NOT_SYMLINK = 258,
    E_SYMLINK_LOOPED = 259,
    E_PATH_NOT_FOUND = 260,
    E_ALREADY_EXISTS = 261,
    E_TOO_MANY_FILES = 262,
    E_FILE_TOO_BIG = 263,
    E_STALE_NFS_HANDLE = 264,
    E_DIFFERENT_FILESYSTEMS = 265,
    E_READ_ONLY_LOCATION = 266,
    E_REMOTE_LOCATION = 267,
    E_INVALID_LOCATION = 268,
    E_NOT_EMPTY = 269,
    E_INVALID_PATH = 270,
    E_PATH_TOO_LONG = 271,

    E_FILE_SYSTEM_ERROR = 272,
    E_FILE_NOT_FOUND = 273,
    E_CREATE_FAILED = 274,
    E_CURRENT_DIRECTORY = 275,

    E_INVALID_NETADDR = 288,
    E_INVALID_PORT = 289,
    E_NETADDR_IN_USE = 290,
    E_PORT_IN_USE = 291,
    E_NOT_CONNECTED = 292,
    E_CANT_CONNECT = 293,
    E_CONN_LOST = 294,
    E_CONN_RESET = 295,
    E_NETWORK_IS_DOWN = 296,
    E_NO_ROUTE = 297,
    E_TRANSPORT_NOT_FOUND = 298,
    E_INVALID_NETNAME = 299,
    E_NETNAME_NOT_FOUND = 300,
    E_NETWORK_IO_FAILURE = 301,
    E_NETWORK_ERROR = 302,

    E_PROTO_UNSUPPORTED = 320,
    E_PROTO_NOT_COMPATIBLE = 321,

    E_SERVER_EXITED = 336,
    E_SERVER_IS_STARTING_UP = 337,
    E_INCOMPATIBLE_SERVER = 338,
    E_SERVER_IS_NOT_RUNNING = 339,
    E_INVALID_REQUEST = 340,
    E_INVALID_RESPONSE = 341,

    E_BAD_PARENT = 352,
    E_NO_PARENT = 353,
    E_LOOPED = 354,

    E_INVALID_CHAR_SEQUENCE = 368,
    E_OOE_CHAR = 369,
    E_NOT_NULL_TERMINATED = 370,
    E_CHARCONV_INIT_ERROR = 371,

    E_SYSTEM_IS_GOING_DOWN = 400,

    E_VERSION_MISMATCH = 416,
    E_ENCRYPTION_ERROR = 417,

    E_PARSE_ERROR = 432,
    E_PARSE_BOOL = 433,
    E_PARSE_CHAR = 434,
    E_PARSE_INT = 435,
    E_PARSE_LONG = 436,
    E_PARSE_DOUBLE = 437,
    E_PARSE_POINTER = 438,
    E_EMPTY_STRING = 439,

    E_PERMISSION_REDUCED = 448,
    E_NO_PERMISSION = 449,
    E_NO_PERMISSION_FOR_DESTINATION = 450,
    E_NOT_ALLOWED = 451,

    E_QNSD_NOT_RUNNING = 464,
    E_COULD_NOT_REGISTER = 465,
};

/* One row of the code table. */
struct qmoErrCodeEntry {
    int code;
    const char *name;
};

/* The code table, sorted by code; its last row carries the highest code. */
extern const qmoErrCodeEntry qmoErrCodeTable[];
extern const int qmoErrCodeCount;      /* 147 */
extern const int qmoErrMaxCode;        /* 465 */
extern const char qmoErrUnknownName[]; /* "E_UNKNOWN" */

/* Builds the code -> name index; the run-time core set-up calls it. Later
** calls keep the index already built. Returns false when it cannot be
** allocated. */
bool qmoErrBuildNameIndex();

VYR_BEGIN_C

/* The name of a code; "E_UNKNOWN" for numbers without a row, for codes out of
** range and for every code before the first set-up. Never null. */
VYR_EXPORT const char *qmoErrGetDisplayName(int code);

/* Win32 error number -> status code; unlisted numbers (0 among them) give
** E_ERROR. */
VYR_EXPORT QmoErrorT qmoErrMapSystemCode(uint32_t win32Error);

/* qmoErrMapSystemCode(GetLastError()). */
VYR_EXPORT QmoErrorT qmoErrMapLastSystemCode(void);

VYR_END_C
