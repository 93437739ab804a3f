/*
 * Keeps process-wide records of the current directory, its first value and the home directory,
 * each made on demand and then reused. pfa_get_cur_dir makes the first of them through
 * pfa_set_cur_dir_record, which fills a record from an absolute argument or from the operating
 * system, publishes its pointer and saves a duplicate of the first result. Writers take the layer
 * mutex, while pfa_cur_dir_record reads the pointer with an atomic load. The two current-directory
 * getters let a listener answer in place of the stored record. The UNC check stands apart and
 * reads the registry on each call.
 */
#include "fileaccess/pfacurdir.h"

#include <cstring>
#include <string>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfacurdir_slot.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"

namespace {

/* Kept for the process: reachable from here to the end. */
constinit pfa_file *curDir = nullptr;
constinit pfa_file *origCurDir = nullptr;
constinit pfa_file *homeDir = nullptr;
constinit thrMutex *layerMutex = nullptr;

// One thread needs no lock, so the guards then receive null; the mutex itself is made on first
// use.
thrMutex *layerLock() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&layerMutex) : nullptr; }

/* A listener's answer for a directory record, else the record. */
pfa_file *answered(pfa_file *record)
{
    pfa_file *other = nullptr;
    if (record && ctpfaRaise(CTPFA_EVENT_CUR_DIR, record, &other) && other)
        return other;
    return record;
}

/* The operating system's current directory as a directory name. */
int readOsCurDir(pfa_file *f)
{
    char text[PFA_NAME_SIZE + 1];
    // A failed read leaves an empty text, which the next step turns into "/".
    if (!qmo_getcwd(text, PFA_NAME_MAX))
        text[0] = '\0';
    size_t n = strlen(text);
    // The closing slash marks the text as a directory: "/home/u" becomes "/home/u/".
    if (n == 0 || text[n - 1] != '/')
        strcat(text, "/");
    if (int r = pfa_parse_PRIVATE_in_ctpfa(f, -1, text, 1, 0, 0))
        return r;
    f->version = 0;
    return PFA_E_NO_ERROR;
}

} // namespace

pfa_file **pfa_cur_dir_slot(void) { return &curDir; }

extern "C" {

pfa_file *pfa_cur_dir_record(void)
try {
    // Pairs with the release store in pfa_set_cur_dir_record, so a reader that sees the pointer
    // also sees the first filling of the record.
    return __atomic_load_n(&curDir, __ATOMIC_ACQUIRE);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_get_cur_dir(void)
try {
    if (!pfa_cur_dir_record() && pfa_set_cur_dir_record(nullptr) != PFA_E_NO_ERROR)
        return nullptr;
    return answered(pfa_cur_dir_record());
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_cur_dir_record(pfa_file *record)
try {
    thrMutexGuard lock(layerLock());
    // An existing record is refilled in place, so pointers handed out earlier stay good but show
    // the new directory.
    pfa_file *f = curDir;
    if (!f) {
        if (int r = pfa_alloc_vyr_file(&f))
            return r;
    }
    int r = PFA_E_NO_ERROR;
    // Passing the valid current record itself matches neither branch and changes nothing. A
    // relative record falls to the second branch and gets the operating system's directory.
    if (pfaValid(record) && record != f && pfa_is_absolute(record)) {
        r = pfa_copy_pfa(record, f);
        f->flags &= ~PFA_FL_OPEN;
    } else if (record != f || !pfaValid(record)) {
        r = readOsCurDir(f);
    }
    // A record made in this call was not published yet and is freed; an older one stays in place.
    if (r) {
        if (!curDir)
            pfa_free_vyr_file(&f);
        return r;
    }
    __atomic_store_n(&curDir, f, __ATOMIC_RELEASE);
    // Set once, as a duplicate, because later calls overwrite the current record in place.
    if (!origCurDir)
        origCurDir = pfa_duplicate(f);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_get_orig_cur_dir(void)
try {
    return origCurDir ? answered(origCurDir) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_home_dir(pfa_file *out)
try {
    if (!pfaValid(out))
        return PFA_E_NOT_VALID;
    {
        thrMutexGuard lock(layerLock());
        // A success is kept, so later changes of the variables are not seen; after a failure the
        // next call tries again.
        if (!homeDir) {
            std::string text;
            if (const char *home = qmo_getenv("HOME")) {
                text = home;
            } else {
                const char *drive = qmo_getenv("HOMESHARE");
                if (!drive)
                    drive = qmo_getenv("HOMEDRIVE");
                const char *path = qmo_getenv("HOMEPATH");
                if (!drive || !path)
                    return PFA_E_ERROR;
                text = std::string(drive) + path;
            }
            if (text.empty() || text.size() >= PFA_NAME_SIZE)
                return PFA_E_ERROR;
            pfa_file *f = nullptr;
            if (pfa_alloc_vyr_file(&f))
                return PFA_E_ERROR;
            /* The variable is taken as it stands: no expansion. */
            if (pfa_put_full_name_literal(f, nullptr, text.c_str(), PFA_DIR_NEVER) ||
                pfa_put_obj_type(f, PFA_TYPE_DIR)) {
                pfa_free_vyr_file(&f);
                return PFA_E_ERROR;
            }
            homeDir = f;
        }
    }
    return pfa_copy_pfa(homeDir, out);
}
QMO_C_CATCH(pfaConv)

int pfa_cmd_unc_check_disabled(void)
try {
    HKEY key;
    if (win32RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Command Processor", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return 0;
    DWORD value = 0, size = sizeof value, type = 0;
    LSTATUS r = win32RegQueryValueExA(key, "DisableUNCCheck", nullptr, &type, (LPBYTE)&value, &size);
    win32RegCloseKey(key);
    // A value longer than 4 bytes makes the query fail, and a shorter one fails the size test;
    // both give 0.
    return r == ERROR_SUCCESS && size == sizeof value && value != 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

thrMutex *pfa_layer_lock(void) { return layerLock(); }
