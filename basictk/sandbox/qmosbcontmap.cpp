/*
** The content map's file. See qmosbcontmap.h.
*/
#include "basictk/sandbox/qmosbcontmap.h"

#include <sys/stat.h>

#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"

namespace {

/* Bytes from the current position to the end of the file; -1 unknown. */
long bytesLeft(FILE *file, long size)
{
    long at = ftell(file);
    return size < 0 || at < 0 ? -1 : size - at;
}

long fileSize(FILE *file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return (long)st.st_size;
}

/* The rest of the line without its end, of any length; false at the end of
** the file before a line end (a cut line). */
bool readRestOfLine(FILE *file, std::string &out)
{
    out.clear();
    for (;;) {
        int c = getc(file);
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        out.push_back((char)c);
    }
}

} // namespace

qmoSbMapRead qmoSbReadContentMap(FILE *file, qmoSbContentMap &map, int *line)
{
    long size = fileSize(file);
    int lineNo = 1;
    int counter = 0;
    /* Every content id appears in the file, in six digits or more. */
    if (qmo_fscanf(file, "%d\n", &counter) != 1 || counter < 0 || (size >= 0 && counter > size / 6)) {
        if (line)
            *line = lineNo;
        return QMO_SB_MAP_NO_COUNTER;
    }
    map.counter = counter;
    std::vector<int> ids;
    std::string path;
    for (;;) {
        ++lineNo;
        char kind = 0;
        int n = 0;
        int got = qmo_fscanf(file, "%c,%d", &kind, &n);
        if (got == EOF)
            return QMO_SB_MAP_OK;
        bool good = got == 2 && n >= 0;
        /* Every earlier id takes at least two bytes (",0"). */
        long left = bytesLeft(file, size);
        if (good && left >= 0 && n > left / 2)
            good = false;
        ids.clear();
        for (int i = 0; good && i < n; i++) {
            int id = 0;
            good = qmo_fscanf(file, ",%d", &id) == 1;
            ids.push_back(id);
        }
        int current = 0;
        if (good) {
            /* "%n" after the literal tells whether "=" was there too. */
            int used = -1;
            good = qmo_fscanf(file, ",%d=%n", &current, &used) == 1 && used >= 0;
        }
        if (good)
            good = readRestOfLine(file, path);
        if (!good) {
            if (line)
                *line = lineNo;
            return QMO_SB_MAP_BAD_LINE;
        }
        qmoSbContEntry entry;
        entry.kind = kind;
        if (n > 0) {
            entry.id = ids[0];
            entry.later.assign(ids.begin() + 1, ids.end());
            entry.later.push_back(current);
        } else {
            entry.id = current;
        }
        map.entries[path] = std::move(entry);
    }
}

bool qmoSbWriteContentMap(FILE *file, const qmoSbContentMap &map)
{
    bool ok = qmo_fprintf(file, "%d\n", map.counter) >= 0;
    for (const auto &[path, e] : map.entries) {
        ok = qmo_fprintf(file, "%c,%d", e.kind, (int)e.later.size()) >= 0 && ok;
        for (int id : e.later)
            ok = qmo_fprintf(file, ",%06d", id) >= 0 && ok;
        ok = qmo_fprintf(file, ",%06d=%s\n", e.id, path.c_str()) >= 0 && ok;
    }
    return ok;
}
