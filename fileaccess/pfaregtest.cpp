/*
 * Gives a regression run a registry key name of its own, built on first request from the tail of
 * the current directory's full name and reused afterwards. The mode is tested on each call, so a
 * name made earlier is withheld once the mode ends.
 */
#include "fileaccess/pfaregtest.h"

#include <cstring>
#include <mutex>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfaname.h"

namespace {
/* "regtest\" (8), 32 characters of the directory, the terminator. */
char regtestKey[8 + 32 + 1];
std::once_flag regtestKeyMade;

void makeRegtestKey()
{
    char full[PFA_NAME_SIZE] = {};
    pfa_file *cur = pfa_get_cur_dir();
    if (cur)
        pfa_get_full_name(cur, full);
    size_t len = strlen(full);
    // A 40-character name is kept from index 8 on; with no current directory the key is just the
    // prefix.
    const char *tail = len > 32 ? full + len - 32 : full;
    char *out = regtestKey + snprintf(regtestKey, sizeof regtestKey, "regtest\\");
    /* Either separator would open a sub-key. */
    for (; *tail; ++tail, ++out)
        *out = *tail == '\\' || *tail == '/' ? ' ' : *tail;
    *out = 0;
}
} // namespace

int regression_mode_active(void)
try {
    return run_mode_is_regression() || run_mode_is_active(-151) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

const char *regtest_key_name(const char **out)
try {
    if (!regression_mode_active())
        return nullptr;
    std::call_once(regtestKeyMade, makeRegtestKey);
    if (out)
        *out = regtestKey;
    return regtestKey;
}
QMO_C_CATCH(qmoNullConv)
