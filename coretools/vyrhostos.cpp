/*
 * Queries the platform version on the first call and keeps the answer in a static; a failed query
 * also gives 0.
 */
#include "coretools/vyrhostos.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platwin32x.h"

extern "C" {

int vyr_is_win9x(void)
try {
    static const int answer = [] {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        return GetVersionExA(&info) && info.dwPlatformId != VER_PLATFORM_WIN32_NT ? 1 : 0;
    }();
    return answer;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
