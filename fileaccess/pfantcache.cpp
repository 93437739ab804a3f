#include "fileaccess/pfantcache.h"

#include "basictk/rtlcore/qmocbarrier.h"

extern "C" {

void *nt_cache_drive(int)
try {
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_drive_is_remote(int letter)
try {
    return nt_cache_drive(letter) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
