/*
** Status code names and the Win32 error mapping.
**
** The name index is built once and kept for the life of the process: the
** table it points into is constant, so a later set-up has nothing to redo.
*/
#include "basictk/rtlcore/qmoerr.h"

#include <atomic>
#include <new>

#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platerror.h"

// The # operator spells the name exactly as the enumerator is written, so a row's text and its
// number come from one token and cannot drift apart. The macro is undefined right after the table.
#define ROW(name)                                                                                                      \
    {                                                                                                                  \
        name, #name                                                                                                    \
    }

// Rows must stay in strictly ascending code order, without duplicates. qmoErrBuildNameIndex walks
// them with one cursor that moves on only when the current row's code comes up, so a row out of
// order would hold the cursor and leave it and every row behind it reading as "E_UNKNOWN". A new
// code needs its enumerator in the header, a row here in the matching place and a new count in the
// static_assert below.
const qmoErrCodeEntry qmoErrCodeTable[] = {
    ROW(E_OK),
    ROW(E_ERROR),
    ROW(E_INTERNAL_ERROR),
    ROW(E_NOT_IMPLEMENTED),
    ROW(E_NOT_INITIALIZED),
    ROW(E_UNSUPPORTED),
    ROW(E_INVALID_ARG),
    ROW(E_INVALID_POINTER),
    ROW(E_INVALID_SIZE),
    ROW(E_INVALID_FORMAT),
    ROW(E_WRONG_TYPE),
    ROW(E_TYPE_MISMATCH),
    ROW(E_INVALID_NAME),
    ROW(E_INVALID_DATA),
    ROW(E_NOT_FOUND),
    ROW(E_INIT_FAILED),
    ROW(E_INVALID_STATE),
    ROW(E_SUBSYS_IS_NOT_INITIALIZED),
    ROW(E_SUBSYS_IS_NOT_AVAILABLE),
    ROW(E_UNDERFLOW),
    ROW(E_OVERFLOW),
    ROW(E_OUT_OF_RANGE),
    ROW(E_LIMIT_REACHED),
    ROW(E_BUFFER_OVERFLOW),
    ROW(E_NOT_UNIQUE),
    ROW(E_INVALID_HANDLE),
    ROW(E_TOO_MANY_HANDLES),
    ROW(E_NO_MEMORY),
    ROW(E_MEMORY_CORRUPTED),
    ROW(E_BAD_ALIGNMENT),
    ROW(E_SIGNALED),
    ROW(E_ABANDONED),
    ROW(E_DEADLOCK),
    ROW(E_TIMEDOUT),
    ROW(E_NON_RECOVERABLE),
    ROW(E_NOT_LOCKED),
    ROW(E_ALREADY_LOCKED),
    ROW(E_LOCK_FAILED),
    ROW(E_RESOURCE_IS_BUSY),
    ROW(E_TOO_MANY_THREADS),
    ROW(E_EXEC_FAILED),
    ROW(E_FORK_FAILED),
    ROW(E_TOO_MANY_PROCESSES),
    ROW(E_PROCESS_NOT_FOUND),
    ROW(E_DLL_LOAD_FAILED),
    ROW(E_DLL_FUNC_LOOKUP_FAILED),
    ROW(E_INVALID_MODULE_TYPE),
    ROW(E_TOO_MANY_MODULES),
    ROW(E_MODULE_NOT_FOUND),
    ROW(E_CANCELLED),
    ROW(E_NO_CHANGE),
    ROW(E_IN_PROGRESS),
    ROW(E_DATA_PENDING),
    ROW(E_FINISHED),
    ROW(E_TRY_AGAIN),
    ROW(E_EMPTY),
    ROW(E_NOT_ACCESSIBLE),
    ROW(E_ACCESS_DENIED),
    ROW(E_AUTORIZATION_REQUIRED),
    ROW(E_NOT_OWNER),
    ROW(E_SECURITY_VIOLATION),
    ROW(E_SHARING_VIOLATION),
    ROW(E_ACCESS_REVOKED),
    ROW(E_SECURITY_ELEVATION_REQUIRED),
    ROW(E_INVALID_IO_MODE),
    ROW(E_IO_FAILURE),
    ROW(E_EOF),
    ROW(E_PREMATURELY_ENDED),
    ROW(E_NOT_STREAM),
    ROW(E_TOO_MANY_STREAMS),
    ROW(E_STREAM_CLOSED),
    ROW(E_CANT_CREATE_STREAM),
    ROW(E_BAD_STREAM_STATE),
    ROW(E_FILE_IS_STREAM),
    ROW(E_OPEN_FAILED),
    ROW(E_QUOTA_EXHOSTED),
    ROW(E_DISK_FULL),
    ROW(E_SEEK_ERROR),
    ROW(E_FILE_IS_EMPTY),
    ROW(E_INVALID_FILE),
    ROW(E_NOT_FILE),
    ROW(E_NOT_FOLDER),
    ROW(E_NOT_SYMLINK),
    ROW(E_SYMLINK_LOOPED),
    ROW(E_PATH_NOT_FOUND),
    ROW(E_ALREADY_EXISTS),
    ROW(E_TOO_MANY_FILES),
    ROW(E_FILE_TOO_BIG),
    ROW(E_STALE_NFS_HANDLE),
    ROW(E_DIFFERENT_FILESYSTEMS),
    ROW(E_READ_ONLY_LOCATION),
    ROW(E_REMOTE_LOCATION),
    ROW(E_INVALID_LOCATION),
    ROW(E_NOT_EMPTY),
    ROW(E_INVALID_PATH),
    ROW(E_PATH_TOO_LONG),
    ROW(E_FILE_SYSTEM_ERROR),
    ROW(E_FILE_NOT_FOUND),
    ROW(E_CREATE_FAILED),
    ROW(E_CURRENT_DIRECTORY),
    ROW(E_INVALID_NETADDR),
    ROW(E_INVALID_PORT),
    ROW(E_NETADDR_IN_USE),
    ROW(E_PORT_IN_USE),
    ROW(E_NOT_CONNECTED),
    ROW(E_CANT_CONNECT),
    ROW(E_CONN_LOST),
    ROW(E_CONN_RESET),
    ROW(E_NETWORK_IS_DOWN),
    ROW(E_NO_ROUTE),
    ROW(E_TRANSPORT_NOT_FOUND),
    ROW(E_INVALID_NETNAME),
    ROW(E_NETNAME_NOT_FOUND),
    ROW(E_NETWORK_IO_FAILURE),
    ROW(E_NETWORK_ERROR),
    ROW(E_PROTO_UNSUPPORTED),
    ROW(E_PROTO_NOT_COMPATIBLE),
    ROW(E_SERVER_EXITED),
    ROW(E_SERVER_IS_STARTING_UP),
    ROW(E_INCOMPATIBLE_SERVER),
    ROW(E_SERVER_IS_NOT_RUNNING),
    ROW(E_INVALID_REQUEST),
    ROW(E_INVALID_RESPONSE),
    ROW(E_BAD_PARENT),
    ROW(E_NO_PARENT),
    ROW(E_LOOPED),
    ROW(E_INVALID_CHAR_SEQUENCE),
    ROW(E_OOE_CHAR),
    ROW(E_NOT_NULL_TERMINATED),
    ROW(E_CHARCONV_INIT_ERROR),
    ROW(E_SYSTEM_IS_GOING_DOWN),
    ROW(E_VERSION_MISMATCH),
    ROW(E_ENCRYPTION_ERROR),
    ROW(E_PARSE_ERROR),
    ROW(E_PARSE_BOOL),
    ROW(E_PARSE_CHAR),
    ROW(E_PARSE_INT),
    ROW(E_PARSE_LONG),
    ROW(E_PARSE_DOUBLE),
    ROW(E_PARSE_POINTER),
    ROW(E_EMPTY_STRING),
    ROW(E_PERMISSION_REDUCED),
    ROW(E_NO_PERMISSION),
    ROW(E_NO_PERMISSION_FOR_DESTINATION),
    ROW(E_NOT_ALLOWED),
    ROW(E_QNSD_NOT_RUNNING),
    ROW(E_COULD_NOT_REGISTER),
};

#undef ROW

// Taken from the array itself, so it follows the table when rows are added; the cast keeps
// comparisons with the int cursor signed.
const int qmoErrCodeCount = (int)(sizeof(qmoErrCodeTable) / sizeof(qmoErrCodeTable[0]));
// The name index is sized and bounded by E_COULD_NOT_REGISTER directly, not by this constant. A
// code above 465 means changing this line, the allocation, the fill loop and the range test in
// qmoErrGetDisplayName together.
const int qmoErrMaxCode = E_COULD_NOT_REGISTER;
const char qmoErrUnknownName[] = "E_UNKNOWN";

// Stops the build when a row is lost or added without the count being updated. It sees only the
// number of rows, not their order.
static_assert(sizeof(qmoErrCodeTable) / sizeof(qmoErrCodeTable[0]) == 147, "the toolkit has 147 status codes");

// Null until an index is published. Once set it is never replaced or freed, so readers may keep
// using the pointer without a lock.
static std::atomic<const char *const *> nameIndex{nullptr};

// Fills a private array first and publishes it with one atomic step, so a reader sees either no
// index or a complete one. Concurrent callers may each build an array, but only one of them is
// kept.
bool qmoErrBuildNameIndex()
{
    if (nameIndex.load(std::memory_order_acquire))
        return true;
    // One slot for each number from 0 to 465, 466 in all, so a lookup is a plain subscript and
    // gaps between blocks cost only a pointer. The nothrow form turns lack of memory into the
    // false result.
    const char **idx = new (std::nothrow) const char *[E_COULD_NOT_REGISTER + 1];
    if (!idx)
        return false;
    int row = 0;
    // Numbers and rows advance together in a single pass. For n = 0, 1, 2 the first three rows
    // match; for 3 to 31 the cursor waits on E_NOT_IMPLEMENTED (32) and the slots get the unknown
    // name; at 32 the row matches and the cursor moves on.
    for (int n = 0; n <= E_COULD_NOT_REGISTER; n++) {
        // The bound is tested first, so the table is not read past its last row once the cursor
        // has used them all.
        if (row < qmoErrCodeCount && qmoErrCodeTable[row].code == n)
            idx[n] = qmoErrCodeTable[row++].name;
        else
            idx[n] = qmoErrUnknownName;
    }
    // The exchange succeeds only while the pointer is still null. Its release half makes the
    // filled slots visible to threads that load the pointer with acquire.
    const char *const *expected = nullptr;
    if (!nameIndex.compare_exchange_strong(expected, idx, std::memory_order_acq_rel))
        delete[] idx; /* another thread built it first */
    // A thread that lost the race also reports success, since an index with the same contents is
    // in place.
    return true;
}

// Takes no lock and allocates nothing: one acquire load and a subscript. The strings returned are
// constants, so callers must not free them.
const char *qmoErrGetDisplayName(int code)
try {
    const char *const *idx = nameIndex.load(std::memory_order_acquire);
    // Both ends of the range are tested because code is used as a subscript into 466 slots; -1 and
    // 466 both give the unknown name.
    if (!idx || code < 0 || code > E_COULD_NOT_REGISTER)
        return qmoErrUnknownName;
    return idx[code];
}
// Supplies the handler for the function try block above, so it has to follow the closing brace
// directly.
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoErrMapSystemCode(uint32_t e)
try {
    // Many numbers fold into one status, so the original number cannot be recovered from the
    // result; a caller that needs it must keep it. No case yields E_OK, which means the result
    // cannot serve as a test for success.
    switch (e) {
    case 2: return E_FILE_NOT_FOUND;
    case 3:
    case 51:
    case 53:
    case 55:
    case 64: return E_PATH_NOT_FOUND;
    case 4: return E_TOO_MANY_FILES;
    case 5: return E_ACCESS_DENIED;
    case 6:
    case 114:
    case 278: return E_INVALID_HANDLE;
    case 8:
    case 14: return E_NO_MEMORY;
    case 11:
    case 129:
    case 190:
    case 191:
    case 192:
    case 193:
    case 216: return E_INVALID_MODULE_TYPE;
    case 19: return E_READ_ONLY_LOCATION;
    case 23:
    case 27:
    case 29:
    case 30:
    case 31: return E_IO_FAILURE;
    case 25:
    case 131:
    case 132: return E_SEEK_ERROR;
    case 32: return E_SHARING_VIOLATION;
    case 38: return E_EOF;
    case 39:
    case 112: return E_DISK_FULL;
    case 50: return E_UNSUPPORTED;
    case 54:
    case 142:
    case 148:
    case 170:
    case 231: return E_RESOURCE_IS_BUSY;
    case 66:
    case 67:
    case 123:
    case 161:
    case 267: return E_INVALID_PATH;
    case 80:
    case 183: return E_ALREADY_EXISTS;
    case 87:
    case 160:
    case 186: return E_INVALID_ARG;
    case 89: return E_TOO_MANY_PROCESSES;
    case 105: return E_ABANDONED;
    case 111:
    case 122: return E_BUFFER_OVERFLOW;
    case 120: return E_NOT_IMPLEMENTED;
    case 121:
    case 258: return E_TIMEDOUT;
    case 126: return E_MODULE_NOT_FOUND;
    case 127: return E_DLL_FUNC_LOOKUP_FAILED;
    case 155:
    case 164: return E_TOO_MANY_THREADS;
    case 182:
    case 188:
    case 189:
    case 194:
    case 195:
    case 196:
    case 198:
    case 199:
    case 201:
    case 202: return E_EXEC_FAILED;
    case 214: return E_TOO_MANY_MODULES;
    case 254:
    case 255:
    case 275:
    case 276:
    case 277:
    case 282: return E_FILE_SYSTEM_ERROR;
    case 288: return E_NOT_OWNER;
    case 534: return E_OVERFLOW;
    case 1006: return E_INVALID_FILE;
    case 1816: return E_QUOTA_EXHOSTED;
    // The parameter is unsigned, so a -1 converted to uint32_t arrives as this value and gives
    // E_FILE_TOO_BIG instead of falling to the default.
    case 0xFFFFFFFFu: return E_FILE_TOO_BIG;
    default: return E_ERROR;
    }
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoErrMapLastSystemCode(void)
try {
    // The last error belongs to the calling thread and later Win32 calls may overwrite it, so this
    // has to run straight after the call that failed.
    return qmoErrMapSystemCode(GetLastError());
}
QMO_C_CATCH(qmoStatusConv)
