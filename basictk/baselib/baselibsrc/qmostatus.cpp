/*
** Status texts, last-error mapping and path lists. See qmostatus.h.
*/
#include "basictk/baselib/baselibsrc/qmostatus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platerror.h"

namespace {

/* Texts by code; 41 and 42 have none. The wording, typos included, is what
** callers and logs have always shown. */
const char *const kTexts[] = {
    "Internal Error (0)",
    "Success",
    "No Change",
    "End of File",
    "Internal Error (Trap)",
    "Entry Does Not Exist",
    "IO Error",
    "Entry Already Exists",
    "Access Denied",
    "Quota Exhausted",
    "Symbolic link loop",
    "Path/Name Too Long",
    "Disk Full",
    "Read-Only File System",
    "Entry Is Not a Directory",
    "Fork Failed",
    "Internal Error (Invalid Arg)",
    "Internal Error (Invalid Ptr)",
    "Too Many Processes or Open Files",
    "Too Many Open Files",
    "Out of Memory",
    "Internal Error (Bad Descriptor)",
    "Signal Issued",
    "Record Locked",
    "Dead Lock",
    "NFS File System",
    "No Lock",
    "Too Big File",
    "Is a Pipe",
    "Root Directory Has No Parent",
    "Not Owner",
    "Text is Busy",
    "File is Busy",
    "Directory Is Not Empty",
    "Cannot Find the Path Specified",
    "Different File Systems",
    "o/iPipeStream is already attached to pipe",
    "Pipe was not created",
    "Thread was not created",
    "Could not start a process",
    "Could not set I/O",
    nullptr,
    nullptr,
    "Command is unknown",
    "Need to Hop to multiple remote machines",
    "Connection to remote machine for file no longer exists",
    "Server cannot continue",
    "Not implemented",
    "No connection to remote host established",
    "Unknown IO control mode passed",
    "Too large to store in buffer",
    "No Thread is found to cancel",
    "Not Socket",
    "A stale NFS file handle exists",
    "The address is already in use",
    "Socket Connection Timeout",
    "Server Exited before Connection",
    "Unable to decipher Command",
    "Can not Open file for reading",
    "Can not Open file for writting",
    "Can not Write in Random mode",
    "Can not Read in Random mode",
    "Can not Seek in Random mode",
    "Can not Get File Position in Random mode",
    "Open File (Random) operation failed",
    "No Stream resource or sream buffer deadlock",
    "Socket is not a SOCK_STREAM",
    "Winsock is not initialized",
    "Network is down",
    "Socket is not connected or reset or some other failure",
};

// Pairs a system error code with an index into kTexts. Codes are unsigned so that HRESULT values
// such as 0x80070005 compare without a sign change.
struct ErrorMap {
    unsigned code;
    int status;
};

// The general table, and the fallback of the other two. For example, 2 gives 5, "Entry Does Not
// Exist", and both 5 and 0x80070005 give 8, "Access Denied".
const ErrorMap kLastError[] = {
    {2u, 5},           {1751u, 5},        {1761u, 5},        {3u, 34},          {5u, 8},           {12u, 8},
    {65u, 8},          {994u, 8},         {0x80030005u, 8},  {0x80070005u, 8},  {6u, 17},          {9u, 17},
    {13u, 17},         {114u, 17},        {0x80004003u, 17}, {0x80030009u, 17}, {0x80080009u, 17}, {19u, 13},
    {0x80030013u, 13}, {33u, 23},         {108u, 23},        {212u, 23},        {1055u, 23},       {0x80030021u, 23},
    {36u, 19},         {0x80030004u, 19}, {38u, 3},          {39u, 12},         {112u, 12},        {0x80030070u, 12},
    {80u, 7},          {183u, 7},         {1760u, 7},        {87u, 16},         {160u, 16},        {0x80020007u, 16},
    {0x80070057u, 16}, {111u, 11},        {154u, 11},        {206u, 11},        {1382u, 11},       {1743u, 11},
    {145u, 33},        {148u, 32},        {158u, 26},        {162u, 22},        {10004u, 22},      {267u, 14},
    {995u, 6},         {996u, 6},         {997u, 6},         {1016u, 6},        {1117u, 6},        {0x80028CA2u, 6},
    {1005u, 35},       {1131u, 24},       {1307u, 30},       {1338u, 21},       {1361u, 21},       {1344u, 20},
    {0x80004008u, 20}, {0x80030008u, 20}, {0x8007000Eu, 20}, {1816u, 9},        {0x80030020u, 25},
};

// Consulted before kLastError for file errors: 10038 gives 52 here, while qmoStatusFromLastError
// alone would answer 4 for it.
const ErrorMap kFileError[] = {{11u, 38}, {10038u, 52}, {10040u, 50}};

const ErrorMap kSocketError[] = {
    {10004u, 22}, {10013u, 69}, {10014u, 69}, {10035u, 69}, {10036u, 69}, {10052u, 69},
    {10053u, 69}, {10054u, 69}, {10057u, 69}, {10058u, 69}, {10022u, 16}, {10038u, 52},
    {10040u, 50}, {10045u, 66}, {10050u, 68}, {10055u, 65}, {10093u, 67},
};

template <size_t N> bool lookUp(const ErrorMap (&table)[N], unsigned code, int *status)
{
    for (const ErrorMap &m : table)
        if (m.code == code) {
            *status = m.status;
            return true;
        }
    // On a miss *status is left untouched; qmoStatusFromLastError relies on this to keep its
    // default.
    return false;
}

char *copyOf(const std::string &s)
{
    // One byte more than the length, for the terminating zero. The block is released with qmoFree;
    // null means out of memory.
    char *p = (char *)qmoAlloc(s.size() + 1);
    if (p)
        memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

/* Calls f with each blank-separated word of the list until it returns true. */
template <class F> void forEachWord(const char *list, F f)
{
    // Only blanks separate words, and runs of them count as one: " a  b " yields "a" and "b". The
    // p > start test drops the empty word that trailing blanks would otherwise produce.
    const char *p = list;
    while (*p) {
        while (*p == ' ')
            p++;
        const char *start = p;
        while (*p && *p != ' ')
            p++;
        if (p > start && f(std::string(start, (size_t)(p - start))))
            return;
    }
}

} // namespace

const char *qmoStatusText(int code)
{
    // The valid indexes are 0 to 69. Negative codes, 70 and above, and the null entries 41 and 42
    // all get the fixed text, so the result is never null.
    if (code < 0 || code >= (int)(sizeof kTexts / sizeof kTexts[0]) || !kTexts[code])
        return "UNDEFINED STATUS";
    return kTexts[code];
}

qmoStatus qmoStatusFromLastError()
{
    // The answer for a code missing from the table: 4, "Internal Error (Trap)".
    int status = 4;
    lookUp(kLastError, GetLastError(), &status);
    return status;
}

qmoStatus qmoFileStatusFromLastError()
{
    int status;
    // Status is read only after a hit, which is when lookUp has set it. After a miss the fallback
    // fetches the last error again, so nothing that could change it may come between.
    return lookUp(kFileError, GetLastError(), &status) ? status : qmoStatusFromLastError();
}

qmoStatus qmoSocketStatusFromLastError()
{
    int status;
    return lookUp(kSocketError, GetLastError(), &status) ? status : qmoStatusFromLastError();
}

void qmoPathList::Set(const char *list)
{
    /* Copied before the old list goes: list may be Get() itself. */
    char *copy = list && *list ? copyOf(list) : nullptr;
    // A null or empty list ends as a null m_list, so the other methods need only one test for an
    // empty list. If the copy fails, the old list is gone as well and the result is empty.
    Clear();
    m_list = copy;
}

void qmoPathList::Clear()
{
    qmoFree(m_list);
    m_list = nullptr;
}

const char *qmoPathList::Append(const char *directory)
{
    if (!directory || !*directory)
        return m_list;
    // The temporary string lives until Set returns, and Set has copied it by then. Duplicates are
    // kept, and a directory containing a blank will later be read as several words. The returned
    // pointer lasts until the list next changes.
    Set(m_list ? (std::string(m_list) + " " + directory).c_str() : directory);
    return m_list;
}

const char *qmoPathList::Remove(const char *directory)
{
    if (!m_list || !directory)
        return m_list;
    std::string kept;
    // Whole words are compared and every match goes: removing "a" from "a b a" leaves "b", while
    // "ab" would stay. Returning false keeps the walk going to the end.
    forEachWord(m_list, [&](const std::string &word) {
        if (word != directory)
            kept += (kept.empty() ? "" : " ") + word;
        return false;
    });
    // When no word is left, Set gets an empty string and the method returns null.
    Set(kept.c_str());
    return m_list;
}

char *qmoPathList::FindDir(const char *name) const
{
    if (!name || !*name || !m_list)
        return nullptr;
    char *found = nullptr;
    forEachWord(m_list, [&](const std::string &dir) {
        // A directory matches when the file in it opens for reading, so one that exists but cannot
        // be read is passed over. The first match in list order wins.
        if (FILE *f = qmo_fopen((dir + "/" + name).c_str(), "r")) {
            qmo_fclose(f);
            found = copyOf(dir);
            return true;
        }
        return false;
    });
    // The caller releases this copy with qmoFree; null means no match or no memory.
    return found;
}

char *qmoPathList::FindFile(const char *name) const
{
    char *dir = FindDir(name);
    if (!dir)
        return nullptr;
    // Joined with a slash just as FindDir did, so the path is the one that opened. The directory
    // copy has served its purpose after this; the caller owns the new path.
    char *path = copyOf(std::string(dir) + "/" + name);
    qmoFree(dir);
    return path;
}
