/*
 * Keeps two process-wide compression settings in atomics and probes an open record for LZW data.
 * The probe does not consult the settings. It reads forward from the record's current position and
 * does not restore it on return, so a caller that needs the old position must save it first.
 */
#include "fileaccess/vyrcompress.h"

#include <atomic>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "fileaccess/pfastreamio.h"

namespace {

std::atomic<int> compressMode{0};
std::atomic<int> compressLevel{0};

constexpr int LZW_MAGIC_1 = 0x1F, LZW_MAGIC_2 = 0x9D;

bool compressedFollows(pfa_file *record)
{
    int a = pfa_fgetc(record);
    // The second byte is read only when the first matches, so a failed test consumes one byte or
    // two.
    return a == LZW_MAGIC_1 && pfa_fgetc(record) == LZW_MAGIC_2;
}

} // namespace

extern "C" {

int vyr_compress_mode(void)
try {
    return compressMode.load(std::memory_order_relaxed);
}
QMO_C_CATCH(qmoNullConv)

int vyr_set_compress_mode(int mode)
try {
    return compressMode.exchange(mode);
}
QMO_C_CATCH(qmoNullConv)

int vyr_compress_level(void)
try {
    return compressLevel.load(std::memory_order_relaxed);
}
QMO_C_CATCH(qmoNullConv)

int vyr_set_compress_level_w(void *, const wchar16 *text)
try {
    if (!text)
        return vyr_compress_level();
    int level = 0;
    if (vyr_wsscanf(text, "%d", &level) != 1)
        level = 0;
    // "12" is stored as 9 and "-5" as -1.
    level = level < -1 ? -1 : level > 9 ? 9 : level;
    // Swaps in one atomic step, so concurrent setters each get the level they replaced.
    return compressLevel.exchange(level);
}
QMO_C_CATCH(qmoNullConv)

int vyr_header_probe(pfa_file *record, int64_t *position)
try {
    if (!record || !position)
        return PFA_E_NOT_VALID;
    *position = -1;
    int64_t start = 0;
    bool known = pfa_get_file_position(record, &start) == PFA_E_NO_ERROR;
    if (compressedFollows(record))
        return 1;
    /* The header line is looked for from where the probe began. */
    if (known)
        pfa_set_file_position(record, start);
    char line[1023];
    int got = 0;
    for (;;) {
        int r = pfa_fgets(record, (int)sizeof line, &got, line);
        if (r != PFA_E_NO_ERROR || got == 0)
            return 0;
        if (strncmp(line, "#Vyr/", 5) == 0 || strncmp(line, "#QV/", 4) == 0)
            break;
    }
    // Taken before the magic test below, which reads past the end of the header line.
    if (pfa_get_file_position(record, position) != PFA_E_NO_ERROR)
        *position = -1;
    return compressedFollows(record) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
