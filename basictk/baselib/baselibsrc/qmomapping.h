/*
** Handle-owning wrappers over files, named shared-memory sections and
** mapped views: qmoFile, qmoShMem, qmoMemMapping and qmoMappedRegion, with
** their flat entry points (class, underscore, operation).
**
** Results are QmoErrorT codes; system failures are the mapped last system
** error, except that mapping an empty file answers E_FILE_IS_EMPTY. An
** object that is opened again closes first; a failed open leaves it closed.
** Sections are POSIX shared memory created with mode 0600 (exclusively when
** asked); qmoShMem::Unlink removes the name, as nothing else would on Linux.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* Access modes; 4 (copy on write) for sections and mappings only. */
typedef int AccModeT;
enum { QMO_ACC_READ = 1, QMO_ACC_WRITE = 2, QMO_ACC_READWRITE = 3, QMO_ACC_COPY = 4 };

/* qmoFile::Open flags. */
enum {
    QMO_FILE_CREATE = 0x01,
    QMO_FILE_TRUNCATE = 0x02,
    QMO_FILE_EXCLUSIVE = 0x08,
    QMO_FILE_INHERIT = 0x10,
    QMO_FILE_SEQUENTIAL = 0x20,
    QMO_FILE_WRITE_THROUGH = 0x80,
};
/* qmoShMem::Open flags. */
enum { QMO_SHM_CREATE = 0x01, QMO_SHM_EXCLUSIVE = 0x08 };

class VYR_EXPORT qmoFile {
public:
    qmoFile() = default;
    ~qmoFile() { Close(); }
    QmoErrorT Open(const char *path, AccModeT mode, unsigned flags);
    QmoErrorT Close();
    /* -1 on failure, with the code in *error when given. */
    int64_t GetSize(QmoErrorT *error = nullptr) const;
    static QmoErrorT MapRC();

    operator HANDLE() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator!() const { return m_handle == nullptr; }

private:
    qmoFile(const qmoFile &) {}
    qmoFile &operator=(const qmoFile &) { return *this; }
    bool operator==(const qmoFile &) const { return false; }

    HANDLE m_handle = nullptr;
};

class VYR_EXPORT qmoShMem {
public:
    qmoShMem() = default;
    ~qmoShMem() { Close(); }
    /* name: no backslash; the system name is "Global\" + name. */
    QmoErrorT Open(const char *name, AccModeT mode, unsigned flags, uint32_t size);
    QmoErrorT Close();
    static QmoErrorT Unlink(const char *name);

    HANDLE GetHandle() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    qmoShMem(const qmoShMem &) {}
    qmoShMem &operator=(const qmoShMem &) { return *this; }
    bool operator==(const qmoShMem &) const { return false; }

    HANDLE m_handle = nullptr;
};

class VYR_EXPORT qmoMemMapping {
public:
    qmoMemMapping() = default;
    ~qmoMemMapping() { Close(); }
    /* The flag is not used. */
    QmoErrorT InitMappingOfFile(const qmoFile &file, AccModeT mode, bool flag);
    /* duplicate: an owned copy of the section's handle; else it is borrowed. */
    QmoErrorT InitMappingOfSharedMemory(const qmoShMem &section, AccModeT mode, bool duplicate);
    QmoErrorT MapRegion(void **address, size_t length, uint32_t offsetLow, uint32_t offsetHigh);
    QmoErrorT MapRegion64(void **address, size_t length, int64_t offset);
    static QmoErrorT UnmapRegion(void *address, size_t length);
    static QmoErrorT FlushRegion(void *address, size_t length);
    static QmoErrorT InvalidateRegion(void *address, size_t length);
    QmoErrorT Close();
    /* E_FILE_IS_EMPTY for an empty file, else the mapped last error. */
    static QmoErrorT MapRC();

    HANDLE GetHandle() const { return m_handle; }
    bool OwnsHandle() const { return m_owns; }

private:
    qmoMemMapping(const qmoMemMapping &) {}
    qmoMemMapping &operator=(const qmoMemMapping &) { return *this; }
    bool operator==(const qmoMemMapping &) const { return false; }

    HANDLE m_handle = nullptr;
    DWORD m_access = 0;
    bool m_owns = true;
};

class VYR_EXPORT qmoMappedRegion {
public:
    qmoMappedRegion() = default;
    /* Does not unmap. */
    ~qmoMappedRegion() = default;
    QmoErrorT Map(qmoMemMapping &mapping, size_t length, uint32_t offsetLow, uint32_t offsetHigh);
    QmoErrorT Map64(qmoMemMapping &mapping, size_t length, int64_t offset);
    QmoErrorT Unmap();
    QmoErrorT Flush();
    QmoErrorT Invalidate();
    void *Base() const { return m_base; }
    size_t Length() const { return m_length; }

private:
    qmoMappedRegion(const qmoMappedRegion &) {}
    qmoMappedRegion &operator=(const qmoMappedRegion &) { return *this; }
    bool operator==(const qmoMappedRegion &) const { return false; }

    void *m_base = nullptr;
    size_t m_length = 0;
};

VYR_BEGIN_C
VYR_EXPORT QmoErrorT qmoFile_New(qmoFile **out);
VYR_EXPORT QmoErrorT qmoFile_Open(qmoFile *file, const char *path, AccModeT mode, unsigned flags);
VYR_EXPORT QmoErrorT qmoFile_Close(qmoFile *file);
VYR_EXPORT int64_t qmoFile_GetSize(qmoFile *file);
VYR_EXPORT void qmoFile_Dispose(qmoFile **file);
VYR_EXPORT QmoErrorT qmoShMem_New(qmoShMem **out);
VYR_EXPORT QmoErrorT qmoShMem_Open(qmoShMem *section, const char *name, AccModeT mode, unsigned flags, uint32_t size);
VYR_EXPORT QmoErrorT qmoShMem_Close(qmoShMem *section);
VYR_EXPORT QmoErrorT qmoShMem_Unlink(const char *name);
VYR_EXPORT void qmoShMem_Dispose(qmoShMem **section);
VYR_EXPORT QmoErrorT qmoMemMapping_New(qmoMemMapping **out);
VYR_EXPORT QmoErrorT qmoMemMapping_InitMappingOfFile(qmoMemMapping *mapping, qmoFile *file, AccModeT mode, int flag);
VYR_EXPORT QmoErrorT qmoMemMapping_InitMappingOfSharedMemory(qmoMemMapping *mapping, qmoShMem *section, AccModeT mode,
                                                             int duplicate);
VYR_EXPORT QmoErrorT qmoMemMapping_MapRegion(void **address, qmoMemMapping *mapping, size_t length, uint32_t offsetLow,
                                             uint32_t offsetHigh);
VYR_EXPORT QmoErrorT qmoMemMapping_MapRegion64(void **address, qmoMemMapping *mapping, size_t length, int64_t offset);
VYR_EXPORT QmoErrorT qmoMemMapping_UnmapRegion(void *address, size_t length);
VYR_EXPORT QmoErrorT qmoMemMapping_FlushRegion(void *address, size_t length);
VYR_EXPORT QmoErrorT qmoMemMapping_InvalidateRegion(void *address, size_t length);
VYR_EXPORT QmoErrorT qmoMemMapping_Close(qmoMemMapping *mapping);
VYR_EXPORT void qmoMemMapping_Dispose(qmoMemMapping **mapping);
VYR_END_C
