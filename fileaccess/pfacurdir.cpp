#include "fileaccess/pfacurdir.h"

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "fileaccess/pfacurdir_slot.h"
#include "fileaccess/pfainternal.h"

namespace {

constinit pfa_file *curDir = nullptr;

} // namespace

pfa_file **pfa_cur_dir_slot(void) { return &curDir; }

extern "C" {

pfa_file *pfa_cur_dir_record(void)
try {
    return __atomic_load_n(&curDir, __ATOMIC_ACQUIRE);
}
QMO_C_CATCH(qmoNullConv)

int pfa_cmd_unc_check_disabled(void)
try {
    HKEY key;
    if (win32RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Command Processor", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return 0;
    DWORD value = 0, size = sizeof value, type = 0;
    LSTATUS r = win32RegQueryValueExA(key, "DisableUNCCheck", nullptr, &type, (LPBYTE)&value, &size);
    win32RegCloseKey(key);
    return r == ERROR_SUCCESS && size == sizeof value && value != 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
