/*
** Files, sections and mapped views. See qmomapping.h.
*/
#include "basictk/baselib/baselibsrc/qmomapping.h"

#include <cstring>
#include <new>
#include <string>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "platform/platsection.h"
#include "platform/platsync.h"

namespace {

// Opens files and named shared sections, makes mapping objects over either, and maps views of them
// into memory. A qmoFile or qmoShMem lends its handle to a qmoMemMapping, whose MapRegion hands
// out view addresses that the caller, directly or through a qmoMappedRegion, has to unmap. A null
// handle or base means closed, and that state is set before the system call that closes. Failures
// are read from the last system error, so the conversion to a code must come straight after the
// failing call. The flat functions at the end forward to the methods or to two small templates.
DWORD protection(AccModeT mode)
{
    switch (mode) {
    case QMO_ACC_READ: return PAGE_READONLY;
    case QMO_ACC_WRITE:
    case QMO_ACC_READWRITE: return PAGE_READWRITE;
    case QMO_ACC_COPY: return PAGE_WRITECOPY;
    default: return 0;
    }
}

// The access for a view, which has to agree with the page protection chosen for the same mode. An
// unknown mode gives 0 here too, but callers have refused it through protection() before they use
// this result.
DWORD viewAccess(AccModeT mode)
{
    switch (mode) {
    case QMO_ACC_READ: return FILE_MAP_READ;
    case QMO_ACC_WRITE: return FILE_MAP_WRITE;
    case QMO_ACC_READWRITE: return FILE_MAP_READ | FILE_MAP_WRITE;
    case QMO_ACC_COPY: return FILE_MAP_COPY;
    default: return 0;
    }
}

// Null is tested first because strchr needs a string.
bool badSectionName(const char *name) { return !name || strchr(name, '\\') != nullptr; }

std::string systemName(const char *name) { return std::string("Global\\") + name; }

} // namespace

/* ---- qmoFile --------------------------------------------------------------- */

QmoErrorT qmoFile::MapRC() { return qmoErrMapLastSystemCode(); }

// A null path is refused before Close, so a file already open stays open; a bad mode is found only
// after it and leaves the object closed.
QmoErrorT qmoFile::Open(const char *path, AccModeT mode, unsigned flags)
{
    if (!path)
        return E_INVALID_ARG;
    if (QmoErrorT rc = Close())
        return rc;
    DWORD access;
    switch (mode) {
    case QMO_ACC_READ: access = GENERIC_READ; break;
    case QMO_ACC_WRITE: access = GENERIC_WRITE; break;
    case QMO_ACC_READWRITE: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return E_INVALID_ARG;
    }
    // Modes 2 and 3 carry the write bit; mode 1 does not, so creating or truncating with it ends
    // in E_ACCESS_DENIED.
    bool write = (mode & QMO_ACC_WRITE) != 0;
    bool create = flags & QMO_FILE_CREATE, exclusive = flags & QMO_FILE_EXCLUSIVE;
    DWORD disposition;
    // Truncation is decided first, as it changes what creation means. Flags 0x03 give
    // CREATE_ALWAYS, 0x0B and 0x09 CREATE_NEW, 0x02 TRUNCATE_EXISTING and 0x01 OPEN_ALWAYS. The
    // exclusive flag without the create flag has no effect.
    if (flags & QMO_FILE_TRUNCATE) {
        if (!write)
            return E_ACCESS_DENIED;
        disposition = create ? (exclusive ? CREATE_NEW : CREATE_ALWAYS) : TRUNCATE_EXISTING;
    } else if (create) {
        if (!write)
            return E_ACCESS_DENIED;
        disposition = exclusive ? CREATE_NEW : OPEN_ALWAYS;
    } else {
        disposition = OPEN_EXISTING;
    }
    // One of the two caching hints is set on each open: random access unless the sequential flag
    // is given.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL |
                       ((flags & QMO_FILE_SEQUENTIAL) ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_RANDOM_ACCESS) |
                       ((flags & QMO_FILE_WRITE_THROUGH) ? FILE_FLAG_WRITE_THROUGH : 0u);
    // The TRUE makes the handle inheritable by child processes; the structure is passed only with
    // QMO_FILE_INHERIT.
    SECURITY_ATTRIBUTES sa = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = win32CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                (flags & QMO_FILE_INHERIT) ? &sa : nullptr, disposition, attributes, nullptr);
    // CreateFile reports failure as INVALID_HANDLE_VALUE, while this class marks a closed file by
    // null. Neither value may reach m_handle, or the bool operators would give a wrong answer.
    if (h == INVALID_HANDLE_VALUE || !h)
        return MapRC();
    m_handle = h;
    return E_OK;
}

QmoErrorT qmoFile::Close()
{
    // The member is cleared before the system call, so even a failed close leaves the object
    // closed and a second Close answers E_OK.
    HANDLE h = m_handle;
    m_handle = nullptr;
    if (h && !win32CloseFileHandle(h))
        return MapRC();
    return E_OK;
}

int64_t qmoFile::GetSize(QmoErrorT *error) const
{
    LARGE_INTEGER size;
    // Without a handle the size call is skipped, and the last error is set by hand so that MapRC
    // has a fitting error to convert.
    if (!m_handle || !GetFileSizeEx(m_handle, &size)) {
        if (!m_handle)
            SetLastError(ERROR_INVALID_HANDLE);
        if (error)
            *error = MapRC();
        return -1;
    }
    if (error)
        *error = E_OK;
    return size.QuadPart;
}

/* ---- qmoShMem -------------------------------------------------------------- */

QmoErrorT qmoShMem::Open(const char *name, AccModeT mode, unsigned flags, uint32_t size)
{
    // A bad name is refused before Close and leaves an open section as it is; a bad mode is found
    // after it.
    if (badSectionName(name))
        return E_INVALID_ARG;
    if (QmoErrorT rc = Close())
        return rc;
    DWORD protect = protection(mode);
    if (!protect)
        return E_INVALID_ARG;
    std::string full = systemName(name);
    if (flags & QMO_SHM_CREATE) {
        // INVALID_HANDLE_VALUE in place of a file asks for a section with no file behind it. The
        // size goes in the low half and the high half is 0, so a section stays below 4 GiB.
        HANDLE h = qmoWin32CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, full.c_str());
        if (!h)
            return qmoErrMapLastSystemCode();
        // Creating a name that exists succeeds with a handle to the existing section and sets
        // ERROR_ALREADY_EXISTS. The error must therefore be read before any other system call, and
        // the handle closed when exclusiveness was asked for; otherwise the existing section is
        // accepted.
        if ((flags & QMO_SHM_EXCLUSIVE) && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            return E_ALREADY_EXISTS;
        }
        m_handle = h;
        return E_OK;
    }
    // Without QMO_SHM_CREATE the section must exist already, and size is not used.
    HANDLE h = OpenFileMappingA(viewAccess(mode), FALSE, full.c_str());
    if (!h)
        return qmoErrMapLastSystemCode();
    m_handle = h;
    return E_OK;
}

QmoErrorT qmoShMem::Close()
{
    HANDLE h = m_handle;
    m_handle = nullptr;
    if (h && !CloseHandle(h))
        return qmoErrMapLastSystemCode();
    return E_OK;
}

QmoErrorT qmoShMem::Unlink(const char *name)
{
    if (badSectionName(name))
        return E_INVALID_ARG;
    /* A name already gone is the state asked for. */
    if (!platDeleteSection(systemName(name).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return qmoErrMapLastSystemCode();
    return E_OK;
}

/* ---- qmoMemMapping --------------------------------------------------------- */

QmoErrorT qmoMemMapping::MapRC()
{
    // ERROR_FILE_INVALID is what the system reports for mapping a file of length zero. The cast
    // gives both arms of the conditional one type.
    return GetLastError() == ERROR_FILE_INVALID ? (QmoErrorT)E_FILE_IS_EMPTY : qmoErrMapLastSystemCode();
}

QmoErrorT qmoMemMapping::InitMappingOfFile(const qmoFile &file, AccModeT mode, bool)
{
    if (!file)
        return E_NOT_INITIALIZED;
    if (QmoErrorT rc = Close())
        return rc;
    DWORD protect = protection(mode);
    if (!protect)
        return E_INVALID_ARG;
    // Both size halves are 0, which makes the mapping as large as the file is now; this is also
    // why an empty file fails here.
    HANDLE h = qmoWin32CreateFileMapping((HANDLE)file, nullptr, protect, 0, 0, nullptr);
    if (!h)
        return MapRC();
    m_handle = h;
    m_access = viewAccess(mode);
    m_owns = true;
    return E_OK;
}

QmoErrorT qmoMemMapping::InitMappingOfSharedMemory(const qmoShMem &section, AccModeT mode, bool duplicate)
{
    if (!section)
        return E_NOT_INITIALIZED;
    if (QmoErrorT rc = Close())
        return rc;
    // The protection was fixed when the section was created, so it is computed here only to reject
    // an unknown mode.
    if (!protection(mode))
        return E_INVALID_ARG;
    HANDLE h = section.GetHandle();
    if (duplicate) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return MapRC();
        h = copy;
    }
    m_handle = h;
    // A borrowed handle is not closed by Close, so the section must stay open for as long as this
    // mapping is used. A duplicate has a life of its own.
    m_owns = duplicate;
    m_access = viewAccess(mode);
    return E_OK;
}

QmoErrorT qmoMemMapping::MapRegion(void **address, size_t length, uint32_t offsetLow, uint32_t offsetHigh)
{
    if (!address || length == 0)
        return E_INVALID_ARG;
    if (!m_handle)
        return E_NOT_INITIALIZED;
    *address = nullptr;
    // The system call takes the high half of the offset before the low half, the reverse of this
    // method's parameters. The null last argument lets the system choose the address.
    void *base = MapViewOfFileEx(m_handle, m_access, offsetHigh, offsetLow, length, nullptr);
    if (!base)
        return MapRC();
    *address = base;
    return E_OK;
}

QmoErrorT qmoMemMapping::MapRegion64(void **address, size_t length, int64_t offset)
{
    // The offset is split into halves: 0x100010000 becomes low 0x10000 and high 1.
    return MapRegion(address, length, (uint32_t)offset, (uint32_t)((uint64_t)offset >> 32));
}

QmoErrorT qmoMemMapping::UnmapRegion(void *address, size_t length)
{
    if (!address || length == 0)
        return E_INVALID_ARG;
    // The length is only checked; the system unmaps the whole view that starts at the address.
    return UnmapViewOfFile(address) ? E_OK : MapRC();
}

QmoErrorT qmoMemMapping::FlushRegion(void *address, size_t length)
{
    if (!address || length == 0)
        return E_INVALID_ARG;
    return FlushViewOfFile(address, length) ? E_OK : MapRC();
}

QmoErrorT qmoMemMapping::InvalidateRegion(void *address, size_t length)
{
    // Checks the arguments and does nothing to the view.
    return (!address || length == 0) ? E_INVALID_ARG : E_OK;
}

QmoErrorT qmoMemMapping::Close()
{
    if (!m_handle)
        return E_OK;
    HANDLE h = m_handle;
    // Ownership is copied out first, because the members go back to their initial values before
    // the handle is closed.
    bool owned = m_owns;
    m_handle = nullptr;
    m_access = 0;
    m_owns = true;
    if (owned && !CloseHandle(h))
        return MapRC();
    return E_OK;
}

/* ---- qmoMappedRegion ------------------------------------------------------- */

QmoErrorT qmoMappedRegion::Map(qmoMemMapping &mapping, size_t length, uint32_t offsetLow, uint32_t offsetHigh)
{
    // The region holds one view at a time. The old one is given up first, so a failed Map leaves
    // the region empty.
    Unmap();
    void *base = nullptr;
    QmoErrorT rc = mapping.MapRegion(&base, length, offsetLow, offsetHigh);
    if (rc == E_OK) {
        m_base = base;
        m_length = length;
    }
    return rc;
}

QmoErrorT qmoMappedRegion::Map64(qmoMemMapping &mapping, size_t length, int64_t offset)
{
    return Map(mapping, length, (uint32_t)offset, (uint32_t)((uint64_t)offset >> 32));
}

QmoErrorT qmoMappedRegion::Unmap()
{
    if (!m_base)
        return E_OK;
    void *base = m_base;
    size_t length = m_length;
    // Cleared before the system call, so a repeated Unmap finds no base and answers E_OK.
    m_base = nullptr;
    m_length = 0;
    if (length == 0)
        return E_INVALID_ARG;
    return UnmapViewOfFile(base) ? E_OK : qmoMemMapping::MapRC();
}

QmoErrorT qmoMappedRegion::Flush()
{
    if (!m_base)
        return E_OK;
    if (m_length == 0)
        return E_INVALID_ARG;
    return FlushViewOfFile(m_base, m_length) ? E_OK : qmoMemMapping::MapRC();
}

// Nothing is done to the memory; a region without a view answers E_OK.
QmoErrorT qmoMappedRegion::Invalidate() { return (m_base && m_length == 0) ? E_INVALID_ARG : E_OK; }

/* ---- flat entry points ----------------------------------------------------- */

namespace {

// The nothrow form yields null instead of an exception, so *out is null whenever E_NO_MEMORY is
// returned.
template <class T> QmoErrorT newObject(T **out)
{
    if (!out)
        return E_INVALID_ARG;
    *out = new (std::nothrow) T;
    return *out ? E_OK : E_NO_MEMORY;
}

// The destructor closes what the object holds, and its result is lost; call Close first to learn
// of a failure. The caller's pointer is nulled, so a second dispose does nothing.
template <class T> void disposeObject(T **object)
{
    if (object && *object) {
        delete *object;
        *object = nullptr;
    }
}

} // namespace

QmoErrorT qmoFile_New(qmoFile **out)
try {
    return newObject(out);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoFile_Open(qmoFile *file, const char *path, AccModeT mode, unsigned flags)
try {
    return file ? file->Open(path, mode, flags) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoFile_Close(qmoFile *file)
try {
    return file ? file->Close() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

int64_t qmoFile_GetSize(qmoFile *file)
try {
    // No error pointer is passed, so a caller sees only -1, for a null file as for a failed query.
    return file ? file->GetSize() : -1;
}
QMO_C_CATCH(qmoCrtConv)

void qmoFile_Dispose(qmoFile **file)
try {
    disposeObject(file);
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoShMem_New(qmoShMem **out)
try {
    return newObject(out);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoShMem_Open(qmoShMem *section, const char *name, AccModeT mode, unsigned flags, uint32_t size)
{
    // Open builds the full name in a std::string, which can throw, so the call runs inside the
    // barrier.
    return qmoCBarrier<qmoStatusConv>(
        [&]() -> QmoErrorT { return section ? section->Open(name, mode, flags, size) : E_INVALID_ARG; });
}

QmoErrorT qmoShMem_Close(qmoShMem *section)
try {
    return section ? section->Close() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoShMem_Unlink(const char *name)
{
    return qmoCBarrier<qmoStatusConv>([&] { return qmoShMem::Unlink(name); });
}

void qmoShMem_Dispose(qmoShMem **section)
try {
    disposeObject(section);
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoMemMapping_New(qmoMemMapping **out)
try {
    return newObject(out);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_InitMappingOfFile(qmoMemMapping *mapping, qmoFile *file, AccModeT mode, int flag)
try {
    if (!mapping || !file)
        return E_INVALID_ARG;
    // Only the value 1 counts as true; 2, for example, is passed on as false.
    return mapping->InitMappingOfFile(*file, mode, flag == 1);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_InitMappingOfSharedMemory(qmoMemMapping *mapping, qmoShMem *section, AccModeT mode,
                                                  int duplicate)
try {
    if (!mapping || !section)
        return E_INVALID_ARG;
    // As above, only 1 asks for an owned copy; any other value borrows the section's handle.
    return mapping->InitMappingOfSharedMemory(*section, mode, duplicate == 1);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_MapRegion(void **address, qmoMemMapping *mapping, size_t length, uint32_t offsetLow,
                                  uint32_t offsetHigh)
try {
    return mapping ? mapping->MapRegion(address, length, offsetLow, offsetHigh) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_MapRegion64(void **address, qmoMemMapping *mapping, size_t length, int64_t offset)
try {
    return mapping ? mapping->MapRegion64(address, length, offset) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_UnmapRegion(void *address, size_t length)
try {
    // No mapping object is needed, since a view is known by its address alone.
    return qmoMemMapping::UnmapRegion(address, length);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_FlushRegion(void *address, size_t length)
try {
    return qmoMemMapping::FlushRegion(address, length);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_InvalidateRegion(void *address, size_t length)
try {
    return qmoMemMapping::InvalidateRegion(address, length);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMemMapping_Close(qmoMemMapping *mapping)
try {
    return mapping ? mapping->Close() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

void qmoMemMapping_Dispose(qmoMemMapping **mapping)
try {
    disposeObject(mapping);
}
QMO_C_CATCH_VOID(qmoCrtConv)
