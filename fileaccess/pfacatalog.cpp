/*
 * Finds a model's directory through a sorted index file by binary search over fixed-width lines.
 * catalogue_lookup derives the index's name from the directory, turns the directory's record into
 * the index's and hands it to catalogue_find. That opens it, reads count and width from the header
 * line and has binary_srch_obj seek from record to record. The path in the matching record is then
 * checked, joined to the index's own location and written to the target as the last step.
 */
#include "fileaccess/pfacatalog.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"

namespace {

using notFoundConv = qmoReturnedConv<1, 1>;
using noRecordConv = qmoReturnedConv<-1, -1>;

/* Tokens of a header or record line are at most a line long. */
enum { LINE = PFA_NAME_SIZE + 2 };

bool separator(char c) { return c == '/' || c == '\\'; }

/* A record's path is relative to the catalogue's directory and stays below
** it: the catalogue is outside input, and a ".." component would point the
** model anywhere. */
bool staysBelow(const char *path)
{
    // Components are compared whole: "a/../b" is refused, while "a..b/c" passes, as do empty
    // components.
    for (const char *p = path; *p;) {
        const char *end = p;
        while (*end && !separator(*end))
            end++;
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

/* The record's line as (type, name, path); false when it cannot be read. */
bool readRecord(pfa_file *catalogue, int number, int width, int *type, char *name, char *path)
{
    // With width 256, record 2 starts at byte 65 and record 3 at 1 * 257 + 65 = 322. The cast
    // makes the product 64-bit, so large record numbers do not overflow.
    int64_t at = (int64_t)(number - 2) * (width + 1) + CATALOGUE_RECORDS_AT;
    char line[LINE];
    int got = 0;
    if (pfa_set_file_position(catalogue, at) != PFA_E_NO_ERROR ||
        pfa_fgets(catalogue, sizeof line, &got, line) != PFA_E_NO_ERROR || got == 0)
        return false;
    // The 261 in the format is LINE less the terminator, so name and path must be buffers of LINE
    // bytes and the two numbers must change together.
    return std::sscanf(line, "%d%261s%261s", type, name, path) == 3;
}

} // namespace

extern "C" {

int catalogue_name_of_dir(char *out, pfa_file *dir)
try {
    if (!out)
        return 1;
    out[0] = '\0';
    char location[PFA_NAME_SIZE];
    int type = 0;
    if (pfa_get_location_string(dir, location, &type) != 0)
        return 1;
    size_t end = std::strlen(location);
    if (end == 0 || !separator(location[end - 1]))
        return 1;
    // For "/lib/std.parts/" end is 15; start moves from 14 back to 5, and the 9 characters between
    // become "std_parts".
    size_t start = end - 1;
    while (start > 0 && !separator(location[start - 1]))
        start--;
    if (start == 0)
        return 1;
    std::string name(location + start, end - 1 - start);
    for (char &c : name)
        if (c == '.')
            c = '_';
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 0;
}
QMO_C_CATCH(notFoundConv)

int binary_srch_obj(int low, int high, int type, const char *name, pfa_file *catalogue, int width)
try {
    if (!name)
        return -1;
    while (high >= low) {
        int mid = low + (high - low) / 2;
        int recordType = 0;
        char recordName[LINE], path[LINE];
        if (!readRecord(catalogue, mid, width, &recordType, recordName, path)) {
            dbg_info("binary_srch_obj", "read failed");
            // A bad record compares as later than the type sought, so the search goes on below it:
            // in the range 2 to 6, a bad record 4 sets high to 3.
            recordType = CATALOGUE_BAD_TYPE;
        } else if (std::strlen(recordName) >= CATALOGUE_NAME_LIMIT) {
            dbg_info("binary_srch_obj", "name too long");
            recordType = CATALOGUE_BAD_TYPE;
        }
        int order = type == recordType ? std::strcmp(name, recordName) : type < recordType ? -1 : 1;
        if (order == 0)
            return mid;
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return -1;
}
QMO_C_CATCH(noRecordConv)

int catalogue_find(pfa_file *catalogue, pfa_file *target)
try {
    if (!pfa_is_valid(target) || pfa_fopen(catalogue, 0, "rb") != PFA_E_NO_ERROR)
        return 0;
    int found = 0;
    char line[LINE], word[LINE];
    int got = 0, count = 0, width = 0;
    if (pfa_fgets(catalogue, sizeof line, &got, line) == PFA_E_NO_ERROR &&
        std::sscanf(line, "%261s%d%d", word, &count, &width) == 3) {
        if (width < CATALOGUE_WIDTH_MIN || width > CATALOGUE_WIDTH_MAX)
            width = CATALOGUE_WIDTH_DEFAULT;
        char name[PFA_NAME_SIZE];
        int type = pfa_get_obj_type(target);
        /* The last record's number must stay an int. */
        if (count > INT_MAX - 2)
            count = INT_MAX - 2;
        if (count > 0 && pfa_get_base_name(target, name) == 0) {
            // Numbering starts at 2, so 5 records are searched as 2 to 6.
            int number = binary_srch_obj(2, count + 1, type, name, catalogue, width);
            int recordType = 0;
            char recordName[LINE], path[LINE], location[PFA_NAME_SIZE];
            int locationType = 0;
            if (number >= 0 && readRecord(catalogue, number, width, &recordType, recordName, path) &&
                staysBelow(path) && pfa_get_location_string(catalogue, location, &locationType) == 0) {
                std::string text = location;
                if (text.empty() || !separator(text.back()))
                    text += '/';
                text += path;
                if (!separator(text.back()))
                    text += '/';
                /* A directory that leaves the model no full name is no answer. */
                char leaf[PFA_NAME_SIZE];
                // The location is written only after the length check: with 250 bytes of location,
                // a leaf of 9 fits and one of 10 does not.
                found = pfa_get_file_name(target, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, leaf) == 0 &&
                        text.size() + std::strlen(leaf) < PFA_NAME_SIZE &&
                        pfa_put_location_string(target, text.c_str(), locationType) == 0;
            }
        }
    }
    pfa_close(catalogue);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int catalogue_lookup(pfa_file *dir, pfa_file *target, int *found)
try {
    if (found)
        *found = 0;
    // The directory must open before its record is rewritten; it is closed again once the name is
    // taken.
    if (pfa_dir_open(dir) != PFA_E_NO_ERROR)
        return 1;
    char name[PFA_NAME_SIZE];
    int named = catalogue_name_of_dir(name, dir);
    pfa_close(dir);
    if (named != 0)
        return 1;
    // From here dir is turned into the catalogue's record and is not restored, so a caller that
    // still needs the directory must keep another record of it.
    if (pfa_put_obj_type(dir, PFA_TYPE_UNTYPED) != 0 || pfa_put_name(dir, name) != 0 || pfa_put_ext(dir, "ctg") != 0 ||
        pfa_put_version(dir, 1) != 0)
        return 1;
    int result = catalogue_find(dir, target);
    if (found)
        *found = result;
    return result ? 0 : 1;
}
QMO_C_CATCH(notFoundConv)

} // extern "C"
