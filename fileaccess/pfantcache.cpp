#include "fileaccess/pfantcache.h"

extern "C" {

void *nt_cache_drive(int) { return nullptr; }

int nt_cache_drive_is_remote(int letter) { return nt_cache_drive(letter) ? 1 : 0; }

} // extern "C"
