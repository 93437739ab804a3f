/*
 * Passes each operation to the vendor key's functions after keyFor has picked the key.
 */
#include "coretools/vyrregtestval.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrregstr.h"
#include "coretools/vyrvendorreg.h"
#include "fileaccess/pfaregtest.h"

namespace {

const char *keyFor(const char *subkey)
{
    // Asked anew on each call; null means no run key, and the caller's subkey applies.
    const char *run = regtest_key_name(nullptr);
    return run ? run : subkey;
}

} // namespace

extern "C" {

int regtest_reg_set(const char *subkey, const char *name, const char *text)
try {
    return vendor_reg_set(keyFor(subkey), name, text);
}
QMO_C_CATCH(qmoNullConv)

int regtest_reg_get(const char *subkey, const char *name, char *destination, int size)
try {
    if (!destination || size <= 0)
        return 0;
    // Read at full size first, so that the fit can be judged before destination is written.
    char text[VYR_REG_TEXT_SIZE];
    int ok = vendor_reg_get(keyFor(subkey), name, text);
    size_t length = strlen(text);
    // The NUL needs a byte too: size 4 takes "abc" but refuses "abcd".
    if (!ok || length >= (size_t)size) {
        destination[0] = '\0';
        return 0;
    }
    memcpy(destination, text, length + 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int regtest_reg_delete_value(const char *subkey, const char *name)
try {
    return vendor_reg_delete_value(keyFor(subkey), name);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
