#include "fileaccess/pfafileutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaname.h"

namespace {
using notFoundConv = qmoReturnedConv<100, 100>;
}

int find_in_path(const char *program, char *out)
try {
    if (!out)
        return 100;
    out[0] = 0;
    const char *path = getenv("PATH");
    if (!path || !program)
        return 100;
    pfa_file *record = pfa_from_name_no_dir_check(program);
    if (!record)
        return 100;
    char base[PFA_NAME_SIZE] = {}, ext[PFA_NAME_SIZE] = {};
    pfa_get_base_name(record, base);
    pfa_get_ext(record, ext);
    int result = 4;
    if (!base[0] && !ext[0])
        result = 100;
    else if (pfa_access_quiet(record, 0) != 0)
        result = pfa_get_full_name(record, out) == 0 ? 0 : 4;
    else {
        /* Every entry of PATH counts, however long it is. */
        std::string leaf = ext[0] ? std::string(base) + "." + ext : std::string(base);
        for (const char *start = path;;) {
            const char *end = strchr(start, ':');
            std::string dir(start, end ? (size_t)(end - start) : strlen(start));
            if (!dir.empty()) {
                pfa_file *candidate = pfa_from_name_no_dir_check((dir + "/" + leaf).c_str());
                bool found = candidate && pfa_access_quiet(candidate, 0) != 0 && pfa_get_full_name(candidate, out) == 0;
                if (candidate)
                    pfa_free_vyr_file(&candidate);
                if (found) {
                    result = 0;
                    break;
                }
            }
            if (!end)
                break;
            start = end + 1;
        }
    }
    pfa_free_vyr_file(&record);
    if (result)
        out[0] = 0;
    return result;
}
QMO_C_CATCH(notFoundConv)

char *format_byte_size(uint32_t size, char *out)
try {
    if (!out)
        return nullptr;
    if (size < 1024)
        snprintf(out, 32, "%u bytes", size);
    else if (size <= 0xFFFFF)
        snprintf(out, 32, "%u Kbytes", size / 1024);
    else if (size <= 0x3FFFFFFF)
        snprintf(out, 32, "%u Mbytes", size >> 20);
    else
        snprintf(out, 32, "%u Gbytes", size >> 30);
    return out;
}
QMO_C_CATCH(qmoNullConv)
