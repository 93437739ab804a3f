/*
** The content map: every tracked absolute path with its content ids, and
** its text file "content.map".
**
** File form: the counter line "%d\n", then per entry "%c,%d" (kind, number
** of earlier ids), that many ",%06d" oldest first, and ",%06d=%s\n" (the
** current id and the path). Read back, an entry with earlier ids starts at
** the first of them and queues the rest, then the id before "=", so a
** playback walks the versions in the recorded order.
**
** The file is outside input: counts are checked against the bytes left
** before anything is sized by them.
*/
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

/* One tracked path. */
struct qmoSbContEntry {
    int id = -1;            /* the current content id */
    std::vector<int> later; /* recording: earlier ids, oldest first; playback: the ids still to come */
    int cursor = -1;        /* playback: index into `later` of the id in use */
    char kind = '?';        /* 'f' file, 'd' folder, '?' not yet known */
};

struct qmoSbContentMap {
    int counter = 0; /* content ids given out, and the next free one */
    std::map<std::string, qmoSbContEntry> entries;
};

/* How a read ended. */
enum qmoSbMapRead {
    QMO_SB_MAP_OK = 0,         /* read to its end */
    QMO_SB_MAP_NO_COUNTER = 1, /* the counter line is missing or bad */
    QMO_SB_MAP_BAD_LINE = 2,   /* a line is cut or malformed; the lines before it are kept */
};

/* Reads the file into map (entries are added, the counter replaced). On a
** bad line, *line gets its number (the counter line is 1). */
qmoSbMapRead qmoSbReadContentMap(FILE *file, qmoSbContentMap &map, int *line);
/* Writes the whole map; false when a write failed. */
bool qmoSbWriteContentMap(FILE *file, const qmoSbContentMap &map);
