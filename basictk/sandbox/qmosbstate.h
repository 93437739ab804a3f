/*
** The sandbox's process-wide state: the folders of the recording and of the
** playback, the content map and its version tables, the shared tables of
** the file, handle and socket records, and the asynchronous-callback
** registry. The set-up fills it once; it lives until the process ends.
*/
#pragma once

#include <map>
#include <string>
#include <vector>

#include "basictk/sandbox/qmosbcontmap.h"
#include "platform/wintypes.h"

class qmoSpinLock;
class qmoFileStream;

/* What the sandbox remembers of an open descriptor, stream or file handle. */
struct qmoSbFInfo {
    int flags = 0;          /* bit 0: marked */
    std::string path;       /* the content-map path */
    std::string openedName; /* the name the file was really opened under */
    int folderLength = -1;
    intptr_t words[2] = {0, 0}; /* handed on when the file closes */
};

typedef void (*qmoSbAsyncFn)(void);

struct qmoSbState {
    std::string instance;

    /* Recording: root, actors, files, data, streams; all set or no recording. */
    std::string recRoot, recActors, recFiles, recData, recStreams;
    bool recFolders = false;
    /* Playback: root, actors, files, data, streams, temporary and work folders. */
    std::string playRoot, playActors, playFiles, playData, playStreams, playTemp, playWork;
    bool playFolders = false;

    int recordedPid = 0;

    qmoSbContentMap contents;
    std::vector<int> playVersions; /* per content id: the version placed in the work folder */
    std::vector<int> recVersions;  /* per content id: the last version saved */

    /* Created when the mode is not 0. */
    std::vector<qmoSbFInfo> descriptors; /* descriptor -2 .. 2047 at index descriptor + 2 */
    std::map<HANDLE, qmoSbFInfo> handles;
    std::map<uintptr_t, int> socketIds;
    int socketCounter = 0;                                    /* the next socket id */
    std::map<int, qmoFileStream *> socketInput, socketOutput; /* one reference each */
    qmoSpinLock *contentLock = nullptr;
    qmoSpinLock *handleLock = nullptr;
    qmoSpinLock *socketLock = nullptr;
    std::map<std::string, qmoSbAsyncFn> asyncCallbacks;

    int notifyId = -1; /* the "sandbox" set-up announcement */
};

/* The descriptor record of fd, or null outside the table's range. */
qmoSbFInfo *qmoSbDescriptorRecord(int fd);
/* Empties a record: no texts, bits 0 and 1 clear, folder length -1. */
void qmoSbResetRecord(qmoSbFInfo &record);

/* The one state of this copy. */
qmoSbState &qmoSbGetState();

/* Writes the content map file, the process-id file and the exit marker of
** a recording (the clean-up's step; tests call it directly). */
void qmoSbWriteRecordingFiles();
