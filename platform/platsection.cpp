/*
** Sections and views. See platsection.h.
*/
#include "platform/platsection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platown.h"
#include "platform/platutf.h"

namespace {

// The kernel object behind a section handle, made by createMapping and openMapping and looked up
// again by MapViewOfFileEx and platSectionSize. It holds what a later view needs: a descriptor to
// map, the size that bounds the view, and the protection that decides whether a shared writable
// view may be made.
class SectionObject : public platKernelObject {
public:
    // Takes over a raw descriptor: callers pass the result of release(), so from here on the
    // object is its one holder and the caller must not close it.
    SectionObject(int descriptor, int64_t bytes, DWORD protection)
        : platKernelObject(PLAT_HANDLE_SECTION), fd(descriptor), size(bytes), protect(protection)
    {
    }
    platFd fd;
    // Fixed when the object is made. View offsets and lengths are checked against this number, not
    // against the file's present length.
    int64_t size;
    DWORD protect;
};

// Guards both the pointer below and the map it points to. Take it before reading either.
std::mutex viewLock;
// Null until the first successful MapViewOfFileEx creates the map, so code that reads it has to
// allow for null.
std::map<uintptr_t, size_t> *views = nullptr; /* base -> length; kept for the process's life */

// Sets the error and returns null, so a caller can leave in one statement. MapViewOfFileEx uses it
// as well, since its failure value is also a null pointer.
HANDLE fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

/* "Global\x" or "Local\x" or "x" to "/x"; empty when the name cannot be one. */
std::string shmName(const std::string &name)
{
    std::string rest = name;
    // At most one prefix is dropped, and the match is case-sensitive. "Global\a" and "Local\a"
    // both become "/a" and so name the same object, while "Global\Local\a" keeps a backslash and
    // is refused below.
    for (const char *prefix : {"Global\\", "Local\\"})
        if (rest.compare(0, strlen(prefix), prefix) == 0) {
            rest.erase(0, strlen(prefix));
            break;
        }
    // shm_open wants a single leading slash and no other, and a file name has at most 255 bytes,
    // which the limit of 250 stays under. The empty result tells callers to report
    // ERROR_INVALID_NAME.
    if (rest.empty() || rest.size() > 250 || rest.find_first_of("/\\") != std::string::npos)
        return std::string();
    return "/" + rest;
}

bool narrowName(LPCSTR name, std::string &out)
{
    out = name;
    return true;
}

// Converting to UTF-8 lets the wide calls reach the same object as the narrow ones when those are
// given the same name in UTF-8. This overload sets the error itself, so callers just return null.
bool narrowName(LPCWSTR name, std::string &out)
{
    if (!platUtf16ToUtf8(name, platU16Len(name), out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// PAGE_WRITECOPY does not count: writes to a private view stay in memory, so neither a writable
// descriptor nor growing the file is called for.
bool writableProtection(DWORD protect) { return protect == PAGE_READWRITE; }

template <class C>
HANDLE createMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low, const C *name)
{
    // The values are compared whole, so a protection combined with any further flag bit is refused
    // too.
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY)
        return fail(ERROR_INVALID_PARAMETER);
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low
    // 0 give 4294967296 bytes.
    int64_t wanted = (int64_t)(((uint64_t)high << 32) | low);
    int cloexec = sa && sa->bInheritHandle ? 0 : O_CLOEXEC;
    if (file != INVALID_HANDLE_VALUE) {
        if (name)
            return fail(ERROR_NOT_SUPPORTED);
        int source = platFileDescriptor(file);
        if (source < 0)
            return nullptr;
        int flags = fcntl(source, F_GETFL);
        if (flags < 0)
            return fail(platSetLastErrorFromErrno(errno));
        // Even a read-only mapping needs a readable descriptor, so a write-only file is refused
        // for each protection. Checking now reports the mismatch at creation instead of at the
        // first view.
        if ((flags & O_ACCMODE) == O_WRONLY || (writableProtection(protect) && (flags & O_ACCMODE) != O_RDWR))
            return fail(ERROR_ACCESS_DENIED);
        struct stat st;
        if (fstat(source, &st) != 0)
            return fail(platSetLastErrorFromErrno(errno));
        int64_t size = wanted ? wanted : (int64_t)st.st_size;
        if (size == 0)
            return fail(ERROR_FILE_INVALID); /* an empty file cannot be mapped */
        // With a 1000-byte file and 4096 wanted, PAGE_READWRITE extends the file to 4096 with
        // zeros and the other protections fail. Without the growth, touching a page wholly past
        // the file's end would raise SIGBUS.
        if (size > st.st_size) {
            if (!writableProtection(protect))
                return fail(ERROR_NOT_ENOUGH_MEMORY);
            if (ftruncate(source, size) != 0)
                return fail(platSetLastErrorFromErrno(errno));
        }
        // The duplicate shares the open file description, so the access mode checked above holds
        // for it as well.
        platFd own(fcntl(source, cloexec ? F_DUPFD_CLOEXEC : F_DUPFD, 0));
        if (!own)
            return fail(platSetLastErrorFromErrno(errno));
        auto object = platRef<SectionObject>::adopt(new SectionObject(own.release(), size, protect));
        return platHandleOpen(object);
    }
    // Catches zero, and also a high word with its top bit set, which turns the 64-bit value
    // negative.
    if (wanted <= 0)
        return fail(ERROR_INVALID_PARAMETER);
    bool existed = false;
    platFd fd;
    if (!name) {
        fd.reset(memfd_create("vyr-section", cloexec ? MFD_CLOEXEC : 0));
        if (!fd)
            return fail(platSetLastErrorFromErrno(errno));
    } else {
        std::string narrow;
        if (!narrowName(name, narrow))
            return nullptr;
        std::string shm = shmName(narrow);
        if (shm.empty())
            return fail(ERROR_INVALID_NAME);
        // O_EXCL makes the kernel decide in one step whether this call created the name. That
        // answer picks the size below and the last-error value a successful caller sees.
        fd.reset(shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!fd && errno == EEXIST) {
            existed = true;
            fd.reset(shm_open(shm.c_str(), O_RDWR | O_NOFOLLOW, 0));
        }
        if (!fd)
            return fail(platSetLastErrorFromErrno(errno));
        // shm_open sets FD_CLOEXEC on its own, so an inheritable handle needs it cleared
        // afterwards.
        if (!cloexec)
            fcntl(fd.get(), F_SETFD, 0);
    }
    int64_t size = wanted;
    // An existing section keeps its size whatever was asked for: a request for 8192 bytes on a
    // 4096-byte section yields 4096. Resizing it here would change the memory under views other
    // processes hold.
    if (existed) {
        struct stat st;
        if (fstat(fd.get(), &st) != 0)
            return fail(platSetLastErrorFromErrno(errno));
        size = st.st_size;
    } else if (ftruncate(fd.get(), size) != 0) {
        return fail(platSetLastErrorFromErrno(errno));
    }
    auto object = platRef<SectionObject>::adopt(new SectionObject(fd.release(), size, protect));
    HANDLE h = platHandleOpen(object);
    // Set on success too, since the last error is how a caller tells a new section from one that
    // was already there. When no handle could be opened, the error is left alone.
    if (h)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

template <class C> HANDLE openMapping(DWORD access, BOOL inherit, const C *name)
{
    if (!name)
        return fail(ERROR_INVALID_PARAMETER);
    std::string narrow;
    if (!narrowName(name, narrow))
        return nullptr;
    std::string shm = shmName(narrow);
    if (shm.empty())
        return fail(ERROR_INVALID_NAME);
    // FILE_MAP_ALL_ACCESS includes this bit. FILE_MAP_COPY alone does not, and a read-only
    // descriptor is enough for a private view.
    bool write = (access & FILE_MAP_WRITE) != 0;
    platFd fd(shm_open(shm.c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | (inherit ? 0 : O_CLOEXEC), 0));
    if (!fd)
        return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : platSetLastErrorFromErrno(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        return fail(platSetLastErrorFromErrno(errno));
    auto object = platRef<SectionObject>::adopt(
        new SectionObject(fd.release(), st.st_size, write ? PAGE_READWRITE : PAGE_READONLY));
    return platHandleOpen(object);
}

/* The view holding address, under viewLock: its base, or 0. */
uintptr_t viewHolding(uintptr_t address, size_t *length)
{
    if (!views || views->empty())
        return 0;
    // upper_bound finds the first view starting after address, so the one before it is the only
    // candidate. With a view at 0x10000 of length 0x2000, address 0x11000 steps back to it and
    // matches, while 0x12000 is one past its end and gives 0.
    auto it = views->upper_bound(address);
    if (it == views->begin())
        return 0;
    --it;
    if (address >= it->first + it->second)
        return 0;
    *length = it->second;
    return it->first;
}

} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low, LPCSTR name)
{
    return createMapping(file, sa, protect, high, low, name);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low, LPCWSTR name)
{
    return createMapping(file, sa, protect, high, low, name);
}

HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) { return openMapping(access, inherit, name); }

HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name) { return openMapping(access, inherit, name); }

// The base address argument is ignored and the kernel picks the place. A view does not depend on
// the section handle: a mapping stays valid after its descriptor is closed.
LPVOID MapViewOfFileEx(HANDLE section, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes, LPVOID)
{
    auto object = platHandleRefAs<SectionObject>(section, PLAT_HANDLE_SECTION);
    if (!object)
        return nullptr;
    int64_t offset = (int64_t)(((uint64_t)offsetHigh << 32) | offsetLow);
    if (offset < 0 || offset % sysconf(_SC_PAGESIZE) != 0)
        return fail(ERROR_MAPPED_ALIGNMENT);
    // Offset is compared first, so the subtraction cannot go negative, and no sum is formed that
    // could overflow. For a section of 10000 bytes and offset 8192, bytes 0 maps the remaining
    // 1808 and bytes 2000 is refused. Bytes 0 exactly at the end would be an empty mapping, which
    // mmap rejects.
    if (offset > object->size || (bytes == 0 && offset == object->size) ||
        (bytes && (uint64_t)bytes > (uint64_t)(object->size - offset)))
        return fail(ERROR_ACCESS_DENIED); /* beyond the section, as Windows answers */
    size_t length = bytes ? bytes : (size_t)(object->size - offset);
    int prot = PROT_READ, flags = MAP_SHARED;
    // Compared whole rather than as a bit, because FILE_MAP_ALL_ACCESS contains the same bit and
    // must give a shared view.
    if (access == FILE_MAP_COPY) {
        prot |= PROT_WRITE;
        flags = MAP_PRIVATE;
    } else if (access & FILE_MAP_WRITE) {
        if (object->protect != PAGE_READWRITE)
            return fail(ERROR_ACCESS_DENIED);
        prot |= PROT_WRITE;
    } else if (!(access & FILE_MAP_READ)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    void *base = mmap(nullptr, length, prot, flags, object->fd.get(), (off_t)offset);
    if (base == MAP_FAILED)
        return fail(platSetLastErrorFromErrno(errno));
    // If the kernel hands out an address that UnmapViewOfFile has just released, this lock makes
    // the new entry wait until the old one is erased.
    std::lock_guard<std::mutex> g(viewLock);
    if (!views)
        views = new std::map<uintptr_t, size_t>;
    (*views)[(uintptr_t)base] = length;
    return base;
}

LPVOID MapViewOfFile(HANDLE section, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    return MapViewOfFileEx(section, access, offsetHigh, offsetLow, bytes, nullptr);
}

BOOL UnmapViewOfFile(LPCVOID base)
{
    std::lock_guard<std::mutex> g(viewLock);
    // The default iterator only fills the type when there is no table; the test of views below
    // comes first, so it is not compared.
    auto it = views ? views->find((uintptr_t)base) : std::map<uintptr_t, size_t>::iterator();
    if (!views || it == views->end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // A failed munmap leaves the entry in the table, so the view can still be flushed or unmapped
    // later.
    if (munmap((void *)it->first, it->second) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    views->erase(it);
    return TRUE;
}

// The lock is held through msync so that UnmapViewOfFile cannot remove the view meanwhile. Other
// map and unmap calls wait for the write to finish.
BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes)
{
    std::lock_guard<std::mutex> g(viewLock);
    size_t length = 0;
    uintptr_t base = viewHolding((uintptr_t)address, &length);
    if (!base) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    // msync needs a page-aligned start. With 4096-byte pages, address 0x11010 and bytes 0x20 sync
    // from 0x11000 to 0x11030. Views begin on a page boundary, so rounding down cannot leave the
    // view.
    uintptr_t start = (uintptr_t)address & ~(page - 1);
    uintptr_t end = base + length;
    // A count reaching past the view is cut to the view's end rather than refused.
    if (bytes && (uintptr_t)address + bytes < end)
        end = (uintptr_t)address + bytes;
    if (msync((void *)start, end - start, MS_SYNC) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// The prefix is dropped as at creation, so either form removes the same name. After that, creating
// the name again makes a new section, separate from the one still mapped or open.
BOOL platDeleteSection(LPCSTR name)
{
    std::string shm = name ? shmName(name) : std::string();
    if (shm.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (shm_unlink(shm.c_str()) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : platSetLastErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// For a section over a file this is the size recorded at creation, even if the file has changed
// since. A null size pointer returns FALSE without an error being set here.
BOOL platSectionSize(HANDLE section, int64_t *size)
{
    auto object = platHandleRefAs<SectionObject>(section, PLAT_HANDLE_SECTION);
    if (!object || !size)
        return FALSE;
    *size = object->size;
    return TRUE;
}
