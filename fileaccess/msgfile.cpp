/*
** Message files and message lookup (see msgfile.h).
**
** The key table is open addressing with linear probing; it always keeps
** empty entries, so a probe ends at the first empty one. Keys and texts
** point into storage the module owns (copies of plain-file lines, the
** string areas of compiled files) that lives until reset.
*/
#include "fileaccess/msgfile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrexitfn.h"
#include "coretools/vyrrelease.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfalistsearch.h"

namespace {

using U16 = std::u16string;

const char *const indexDirs = "CURRENT_DIR,PROJ_LANG_TEXT_DIR,PROJ_TEXT_DIR,USER_TEXT_DIR,CUSTOM_LOCALE_FONT_DIR,"
                              "VYR_LANG_TEXT_DIR,VYR_TEXT_DIR,MACHINE_LANG_TEXT_DIR,VYR_FONT_DIR";
const char *const compiledDirs = "CURRENT_DIR,PROJ_LANG_TEXT_DIR,PROJ_TEXT_DIR,CUSTOM_LOCALE_FONT_DIR,"
                                 "VYR_LANG_TEXT_DIR,VYR_TEXT_DIR,MACHINE_LANG_TEXT_DIR,MACHINE_TEXT_DIR,VYR_FONT_DIR";

struct Entry {
    const wchar16 *key = nullptr;
    const wchar16 *text = nullptr;
};

struct IdFile {
    U16 name;         // full name of the file
    int next = 0;     // next file id in load order
    int count = 0;    // messages
    int64_t base = 0; // index-area size + 91
    int64_t textSize = 0;
    std::vector<int64_t> index; // count + 1 offsets, empty until read
    std::vector<char> text;     // text area + NUL, empty until read
    bool loaded = false;        // row filled
    bool read = false;
};

struct State {
    std::vector<Entry> table;
    bool haveTable = false;
    int probeLimit = 8;
    int64_t plainLines = 0;
    int64_t compiledStrings = 0;
    int64_t hashSum = 0;
    bool slotsInvalid = false;
    bool slotsUsedThisPass = false;
    std::vector<U16> added;
    std::vector<IdFile> idFiles;
    int firstId = -1, lastId = -1;
    std::deque<U16> strings;                       // copies of plain-file lines
    std::vector<std::unique_ptr<wchar16[]>> areas; // compiled string areas
    bool keyEcho = false;
};

State st;
bool dupFatal = false;
bool errorFlag = false;
FILE *errorFile = nullptr;
bool errorOpenReported = false;
std::mutex errorMutex;
std::recursive_mutex *msgMutex = nullptr;
wchar16 translateBuf[MSG_TRANSLATE_SIZE];
wchar16 lookupBuf[MSG_TRANSLATE_SIZE];
char narrowBuf[MSG_TRANSLATE_SIZE * 3];
int crashSwitch = -1;

bool isAlnum(wchar16 c) { return c < 128 && std::isalnum(c); }
wchar16 lower(wchar16 c) { return c < 128 ? (wchar16)std::tolower(c) : c; }
bool isDigit(wchar16 c) { return c >= '0' && c <= '9'; }

const wchar16 *skipPrefix(const wchar16 *k) { return (k && k[0] == '%' && k[1] == 'C' && k[2]) ? k + 3 : k; }

std::string narrow(const wchar16 *w) { return msg_narrow(w); }

U16 widen(const char *s, size_t n)
{
    std::string tmp(s, n);
    std::vector<wchar16> buf(n + 1);
    if (!vyr_str_to_wstr(buf.data(), tmp.c_str()))
        return U16();
    return U16(buf.data());
}

FILE *openWide(const wchar16 *name, const char *mode) { return std::fopen(narrow(name).c_str(), mode); }

// Reads one line of the text file (UTF-8, CR LF or LF), without its end.
bool readLine(FILE *f, U16 &out)
{
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back((char)c);
    }
    if (!any)
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    out = widen(line.data(), line.size());
    if (out.size() > MSG_LINE_SIZE)
        out.resize(MSG_LINE_SIZE);
    return true;
}

bool blankOrComment(const U16 &s)
{
    if (!s.empty() && s[0] == '#')
        return true;
    for (wchar16 c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
            return false;
    return true;
}

void appendError(const char *format, const std::string &a = "", int n = 0, const std::string &b = "")
{
    char buf[2048];
    if (std::strstr(format, "%d") && std::strstr(format, "%s")) {
        // "%d ... %s ... %s" forms
        std::snprintf(buf, sizeof buf, format, n, a.c_str(), b.c_str());
    } else {
        std::snprintf(buf, sizeof buf, format, a.c_str());
    }
    std::vector<wchar16> w(std::strlen(buf) + 1);
    vyr_str_to_wstr(w.data(), buf);
    msg_append_error(w.data());
    msg_error_file_close();
}

// Version test: no second word in the field, or it holds the running stamp.
bool versionOk(const char *header)
{
    char field[23];
    std::memcpy(field, header + 70, 22);
    field[22] = 0;
    const char *p = field;
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    if (!*p)
        return true;
    const char *stamp = vyr_version_datecode_text();
    return stamp && *stamp && std::strstr(p, stamp) != nullptr;
}

int64_t fieldInt(const char *header, int at, int len)
{
    char f[24];
    std::memcpy(f, header + at, len);
    f[len] = 0;
    return std::atoll(f);
}

int64_t fileLength(FILE *f)
{
    long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    int64_t len = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return len;
}

void refuseVersion(const char *fn, const wchar16 *name)
{
    err_fatal(fn, "Message file %ws and VyreCad are different versions.", name);
}

std::vector<Entry> emptyTable(size_t n) { return std::vector<Entry>(n); }

void placeAll(std::vector<Entry> &into, const std::vector<Entry> &from)
{
    size_t n = into.size();
    for (const Entry &e : from) {
        if (!e.key)
            continue;
        size_t s = msg_key_slot(e.key, (uint32_t)n);
        while (into[s].key)
            s = (s + 1) % n;
        into[s] = e;
    }
}

void grow()
{
    size_t n = st.table.size();
    size_t bigger = (size_t)((double)n * 1.618033);
    if (bigger <= n)
        bigger = n + 1;
    std::vector<Entry> t = emptyTable(bigger);
    placeAll(t, st.table);
    st.table.swap(t);
    ++st.probeLimit;
}

// Slot of a new key, or -1 when the table has no room.
int insertKey(const wchar16 *key, const wchar16 *file, int line)
{
    if (st.table.empty())
        return -1;
    for (;;) {
        size_t n = st.table.size();
        size_t s = msg_key_slot(key, (uint32_t)n);
        int probes = 0;
        bool full = false;
        while (st.table[s].key) {
            if (msg_key_equal(skipPrefix(st.table[s].key), skipPrefix(key))) {
                if (dupFatal) {
                    trace_printf("Duplicate message in file %ws\n", file);
                    trace_printf("  %ws\n", key);
                    dbg_err_crash("msg_key_insert", "Duplicate message");
                } else if (vyr_run_mode_current != 0) {
                    trace_printf("Duplicate message: '%ws'\n", key);
                    appendError("\nDuplicate Message: on line %d in file %s\n  %s\n", narrow(file), line, narrow(key));
                }
            }
            s = (s + 1) % n;
            if (++probes >= st.probeLimit && (int64_t)n < 2 * (st.plainLines / 4 + st.compiledStrings)) {
                full = true;
                break;
            }
            if (probes > (int)n) // a full table: grow whatever the counts say
                return grow(), insertKey(key, file, line);
        }
        if (!full) {
            st.table[s].key = key;
            st.table[s].text = nullptr;
            return (int)s;
        }
        grow();
    }
}

void removeKeyAt(int slot)
{
    // Reinsert the run after the slot so probes still reach its keys.
    size_t n = st.table.size();
    st.table[slot] = Entry();
    size_t s = (slot + 1) % n;
    while (st.table[s].key) {
        Entry e = st.table[s];
        st.table[s] = Entry();
        size_t t = msg_key_slot(e.key, (uint32_t)n);
        while (st.table[t].key)
            t = (t + 1) % n;
        st.table[t] = e;
        s = (s + 1) % n;
    }
}

const wchar16 *storeCopy(const U16 &s)
{
    st.strings.push_back(s);
    return st.strings.back().c_str();
}

// Plain text file: groups of key, message and optional translation lines.
void compilePlain(const wchar16 *name)
{
    FILE *f = openWide(name, "r");
    if (!f)
        return;
    bool strict = std::getenv("MSG_COMP_STRICT") != nullptr;
    U16 line;
    int lineNo = 0;
    bool pending = false;
    U16 held;
    while (pending || readLine(f, line)) {
        if (pending) {
            line = held;
            pending = false;
        } else {
            ++lineNo;
        }
        if (blankOrComment(line))
            continue;
        const wchar16 *key = storeCopy(line);
        int slot = insertKey(key, name, lineNo);
        U16 msg;
        bool haveMsg = readLine(f, msg);
        if (haveMsg)
            ++lineNo;
        if (!haveMsg || blankOrComment(msg)) {
            trace_printf("Missing message, after key string ");
            trace_printf("on line %d in file %ws\n", lineNo, name);
            trace_printf("  %ws\n", key);
            appendError("\nMissing Message (after key string): on line %d in file %s\n", narrow(name), lineNo);
            if (slot >= 0) {
                for (size_t s = 0; s < st.table.size(); ++s)
                    if (st.table[s].key == key) {
                        removeKeyAt((int)s);
                        break;
                    }
            }
            continue;
        }
        const wchar16 *text = storeCopy(msg);
        U16 third;
        if (readLine(f, third)) {
            ++lineNo;
            if (!blankOrComment(third)) {
                text = storeCopy(third);
                std::string n = narrow(text);
                if (msg_check_format(n.c_str(), strict ? 1 : 0) > 0)
                    msg_report_format_errors(narrow(name).c_str(), lineNo, n.c_str());
            } else {
                // A blank or comment third line is the next group's gap; a
                // comment can't start a key, so nothing is lost by skipping it.
            }
        }
        // Nothing touched the table since the insertion.
        if (slot >= 0 && st.table[slot].key == key)
            st.table[slot].text = text;
    }
    std::fclose(f);
}

void loadHash(FILE *f, const wchar16 *name, const char *header, bool useSlots)
{
    if (!versionOk(header)) {
        refuseVersion("msg_load_hash_file:", name);
        return;
    }
    int64_t strings = fieldInt(header, 10, 20), chars = fieldInt(header, 30, 20), indexBytes = fieldInt(header, 50, 20);
    int64_t len = fileLength(f);
    int64_t items = strings / 2;
    if (strings < 0 || chars < 0 || indexBytes < 0 || len < 0 || indexBytes != items * 12 ||
        chars > (len - MSG_HEADER_SIZE) / 2 || MSG_HEADER_SIZE + chars * 2 + indexBytes > len) {
        refuseVersion("msg_load_hash_file:", name);
        return;
    }
    std::unique_ptr<wchar16[]> area(new wchar16[chars + 1]);
    std::vector<unsigned char> raw(chars * 2 + indexBytes);
    std::fseek(f, MSG_HEADER_SIZE, SEEK_SET);
    if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), f) != raw.size()) {
        refuseVersion("msg_load_hash_file:", name);
        return;
    }
    for (int64_t i = 0; i < chars; ++i)
        area[i] = (wchar16)(raw[2 * i] | (raw[2 * i + 1] << 8));
    area[chars] = 0;
    auto le32 = [&](int64_t at) {
        const unsigned char *p = raw.data() + chars * 2 + at;
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    };
    // An offset must start a text that ends inside the area.
    auto valid = [&](uint32_t off) {
        if (off >= (uint64_t)chars)
            return false;
        for (int64_t i = off; i < chars; ++i)
            if (!area[i])
                return true;
        return false;
    };
    for (int64_t i = 0; i < items; ++i)
        if (!valid(le32(i * 12)) || !valid(le32(i * 12 + 4))) {
            refuseVersion("msg_load_hash_file:", name);
            return;
        }
    wchar16 *base = area.get();
    st.areas.push_back(std::move(area));
    for (int64_t i = 0; i < items; ++i) {
        const wchar16 *key = base + le32(i * 12);
        const wchar16 *text = base + le32(i * 12 + 4);
        uint32_t slot = le32(i * 12 + 8);
        if (useSlots && slot < st.table.size() && !st.table[slot].key) {
            st.table[slot].key = key;
            st.table[slot].text = text;
            continue;
        }
        int s = insertKey(key, name, (int)(i * 2));
        if (s >= 0)
            st.table[s].text = text;
    }
}

bool readIdRow(int id);

void loadId(const wchar16 *name)
{
    FILE *f = openWide(name, "rb");
    char header[MSG_HEADER_SIZE + 1];
    if (!f || std::fread(header, 1, MSG_HEADER_SIZE, f) != MSG_HEADER_SIZE) {
        err_fatal("msg_load_ID_file:", "Can't find, open, and/or read message file %ws", name);
        if (f)
            std::fclose(f);
        return;
    }
    header[MSG_HEADER_SIZE] = 0;
    int64_t count = fieldInt(header, 10, 20), textSize = fieldInt(header, 30, 20);
    int64_t indexBytes = fieldInt(header, 50, 20), fileId = fieldInt(header, 70, 20);
    int64_t len = fileLength(f);
    std::fclose(f);
    if (!versionOk(header) || count < 0 || count > 0xFFF || textSize < 0 || indexBytes < 0 || fileId < 0 ||
        fileId > 0xFFF || len < 0 || MSG_HEADER_SIZE + indexBytes + textSize > len || indexBytes < (count + 1) * 2) {
        refuseVersion("msg_load_ID_file:", name);
        return;
    }
    if ((size_t)fileId + 1 > st.idFiles.size())
        st.idFiles.resize(fileId + 1);
    IdFile &row = st.idFiles[fileId];
    if (row.loaded)
        err_fatal("msg_load_ID_file:", "The file with ID == [%d] is already loaded\n", (int)fileId);
    bool relink = !row.loaded;
    row = IdFile();
    row.name = name;
    row.count = (int)count;
    row.base = indexBytes + 91;
    row.textSize = textSize;
    row.loaded = true;
    readIdRow((int)fileId);
    if (relink) {
        if (st.lastId >= 0)
            st.idFiles[st.lastId].next = (int)fileId;
        st.lastId = (int)fileId;
        if (st.firstId < 0)
            st.firstId = (int)fileId;
    }
}

bool readIdRow(int id)
{
    if (st.idFiles.empty()) {
        err_fatal("msg_read_ID_file:", "called for file %d on uninitialized message system", id);
        return false;
    }
    if (id < 0 || (size_t)id >= st.idFiles.size() || !st.idFiles[id].loaded) {
        err_fatal("msg_read_ID_file:", "fileID %d is out of initialized range 0 - %d", id, (int)st.idFiles.size() - 1);
        return false;
    }
    IdFile &row = st.idFiles[id];
    if (row.read)
        return true;
    FILE *f = openWide(row.name.c_str(), "rb");
    if (!f) {
        err_fatal("msg_read_ID_file:", "file with ID %d cannot be open", id);
        return false;
    }
    bool ok = false;
    do {
        int64_t indexBytes = row.base - 91;
        std::vector<char> all(MSG_HEADER_SIZE + indexBytes + row.textSize);
        if (std::fread(all.data(), 1, all.size(), f) != all.size()) {
            err_fatal("msg_read_ID_file:", "Problem with reading text from file %d", id);
            break;
        }
        std::vector<int64_t> index(row.count + 1);
        const char *p = all.data() + MSG_HEADER_SIZE, *end = p + indexBytes;
        bool bad = false;
        for (int k = 0; k <= row.count; ++k) {
            char line[MSG_LINE_SIZE + 1];
            int n = 0;
            while (p < end && *p != '\n' && n < MSG_LINE_SIZE)
                line[n++] = *p++;
            line[n] = 0;
            if (p < end && *p == '\n')
                ++p;
            char *stop = nullptr;
            long long v = std::strtoll(line, &stop, 10);
            if (stop == line) {
                bad = true;
                break;
            }
            int64_t off = (int64_t)v - row.base;
            index[k] = off >= row.textSize ? -1 : off;
        }
        if (bad) {
            err_fatal("msg_read_ID_file:", "Problem with reading index from file %d", id);
            break;
        }
        row.text.assign(all.begin() + MSG_HEADER_SIZE + indexBytes, all.end());
        row.text.push_back(0); // every text ends inside the buffer
        row.index.swap(index);
        row.read = true;
        ok = true;
    } while (false);
    std::fclose(f);
    return ok;
}

std::string baseName(const U16 &full)
{
    std::string n = narrow(full.c_str());
    size_t s = n.find_last_of("/\\");
    if (s != std::string::npos)
        n = n.substr(s + 1);
    size_t dot = n.find('.');
    if (dot != std::string::npos)
        n = n.substr(0, dot);
    return n;
}

void copyWide(wchar16 *out, int size, const U16 &s)
{
    int n = (int)std::min<size_t>(s.size(), (size_t)size - 1);
    std::memcpy(out, s.data(), n * sizeof(wchar16));
    out[n] = 0;
}

void deleteMutex(int) { delete msgMutex, msgMutex = nullptr; }

const wchar16 *findKey(const wchar16 *key, int *slotOut)
{
    size_t n = st.table.size();
    if (!n || !key)
        return nullptr;
    const wchar16 *bare = skipPrefix(key);
    size_t s = msg_key_slot(bare, (uint32_t)n);
    for (size_t probes = 0; probes < n && st.table[s].key; ++probes, s = (s + 1) % n)
        if (msg_key_equal(skipPrefix(st.table[s].key), bare)) {
            if (slotOut)
                *slotOut = (int)s;
            return st.table[s].text;
        }
    return nullptr;
}

} // namespace

std::string msg_narrow(const wchar16 *w)
{
    if (!w)
        return std::string();
    std::string out(vyr_wstrlen(w) * 3 + 1, '\0');
    vyr_wstr_to_str_buf(w, out.data(), (int)out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

void msg_lock(void)
{
    if (msgMutex)
        msgMutex->lock();
}

void msg_unlock(void)
{
    if (msgMutex)
        msgMutex->unlock();
}

int msg_key_equal(const wchar16 *a, const wchar16 *b)
{
    if (!a || !b)
        return 0;
    const wchar16 *a0 = a, *b0 = b;
    auto skip = [](const wchar16 *&p) {
        for (;;) {
            if (*p == '%') {
                ++p;
                if (isDigit(*p))
                    ++p;
            } else if (*p && !isAlnum(*p)) {
                ++p;
            } else {
                return;
            }
        }
    };
    bool compared = false;
    for (;;) {
        skip(a);
        skip(b);
        if (!*a || !*b)
            break;
        if (*a != *b && lower(*a) != lower(*b))
            return 0;
        compared = true;
        ++a, ++b;
    }
    if (*a || *b)
        return 0;
    return compared || vyr_wstrcmp(a0, b0) == 0;
}

uint32_t msg_key_slot(const wchar16 *key, uint32_t size)
{
    if (!size || !key)
        return 0;
    key = skipPrefix(key);
    uint32_t w = 11, sum = 0;
    for (const wchar16 *p = key; *p;) {
        if (*p == '%') {
            ++p;
            if (!*p)
                break;
            bool digit = isDigit(*p);
            ++p;
            if (digit && *p)
                ++p;
        } else {
            if (isAlnum(*p)) {
                w += 7;
                sum += w * (uint32_t)lower(*p);
            }
            ++p;
        }
    }
    return sum % size;
}

int msg_key_insert(const wchar16 *key, const wchar16 *file, int line)
try {
    return insertKey(key, file ? file : u"", line);
}
QMO_C_CATCH(qmoCrtConv)

int msg_table_size(void) { return (int)st.table.size(); }

void msg_system_reset(void)
{
    st = State();
    errorFlag = false;
}

void msg_dup_fatal_set(int flag) { dupFatal = flag != 0; }
int msg_dup_fatal_get(void) { return dupFatal ? 1 : 0; }
void msg_error_flag_clear(void) { errorFlag = false; }
int msg_error_flag_get(void) { return errorFlag ? 1 : 0; }

int msg_append_error(const wchar16 *text)
try {
    std::lock_guard<std::mutex> lock(errorMutex);
    errorFlag = true;
    if (!errorFile)
        errorFile = std::fopen("msgerror.txt", "a");
    if (!errorFile) {
        if (!errorOpenReported)
            dbg_order_debug("msg_append_error", "Cannot open file to log errors!");
        errorOpenReported = true;
        return 0;
    }
    std::string n = narrow(text);
    std::fputs(n.c_str(), errorFile);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void msg_error_file_close(void)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    if (errorFile)
        std::fclose(errorFile);
    errorFile = nullptr;
}

int msg_addfile(const wchar16 *lineIn, int count_only)
try {
    if (!lineIn)
        return MSG_ADD_NOT_FOUND;
    U16 line = lineIn;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return MSG_ADD_NOT_FOUND;
    for (const U16 &a : st.added)
        if (a == line)
            return MSG_ADD_ALREADY;
    // Extension of the base name, with its dot.
    size_t sep = line.find_last_of(u"/\\");
    size_t dot = line.rfind(u'.');
    std::string ext;
    if (dot != U16::npos && (sep == U16::npos || dot > sep))
        ext = "." + narrow(line.c_str() + dot + 1);
    std::string lowerExt = ext;
    for (char &c : lowerExt)
        c = (char)std::tolower((unsigned char)c);
    const char *dirs = lowerExt == ".cmp" ? compiledDirs : indexDirs;
    wchar16 full[1024] = {0};
    if (!vyr_perform_search_no_ver(line.c_str(), ext.empty() ? nullptr : ext.c_str(), dirs, 1, full)) {
        if (vyr_run_mode_current != 0)
            trace_printf("File %ws with extension %s was not found in any of %s\n", line.c_str(), ext.c_str(), dirs);
        return MSG_ADD_NOT_FOUND;
    }
    FILE *f = openWide(full, "rb");
    if (!f)
        return MSG_ADD_CANNOT_OPEN;
    char header[MSG_HEADER_SIZE + 1] = {0};
    size_t got = std::fread(header, 1, MSG_HEADER_SIZE, f);
    bool compiled = got == MSG_HEADER_SIZE && std::memcmp(header, "#compiled", 9) == 0;
    bool idBased = got == MSG_HEADER_SIZE && std::memcmp(header, "#ID-based", 9) == 0;
    if (count_only) {
        if (vyr_run_mode_current == 1958)
            trace_printf("msg_addfile:: %s \n", header);
        if (compiled) {
            int64_t strings = fieldInt(header, 10, 20), size = fieldInt(header, 70, 20);
            if (strings > 0 && strings < (1 << 28))
                st.compiledStrings += strings;
            if (size > 0 && size < (1 << 28)) {
                if (st.hashSum > 0)
                    st.slotsInvalid = true;
                st.hashSum += size;
            }
        } else if (!idBased) {
            std::fclose(f);
            f = openWide(full, "r");
            U16 l;
            while (f && readLine(f, l))
                ++st.plainLines;
        }
        if (f)
            std::fclose(f);
        return 0;
    }
    st.added.push_back(line);
    if (compiled) {
        bool useSlots = !st.slotsUsedThisPass && !st.slotsInvalid;
        st.slotsUsedThisPass = true;
        loadHash(f, full, header, useSlots);
        std::fclose(f);
    } else if (idBased) {
        std::fclose(f);
        loadId(full);
    } else {
        std::fclose(f);
        compilePlain(full);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int VyrIDMsgInit(const wchar16 *index_name, int reinit)
try {
    msg_error_flag_clear();
    st.keyEcho = std::getenv("MSG_DB_TO_TRAIL") != nullptr;
    wchar16 full[1024] = {0};
    if (!index_name || !vyr_perform_search_no_ver(index_name, ".ndx", indexDirs, 1, full)) {
        trace_printf("Cannot initialize message system; index file %ws not found.\n", index_name ? index_name : u"");
        return MSG_INIT_NO_INDEX;
    }
    if (access(narrow(full).c_str(), F_OK) != 0) {
        trace_printf("Cannot initialize message system; index file %ws not found.\n", index_name);
        return MSG_INIT_NO_INDEX;
    }
    FILE *f = openWide(full, "r");
    if (!f) {
        trace_printf("Cannot initialize message system.\n");
        return MSG_INIT_UNREADABLE;
    }
    if (!reinit || !st.haveTable) {
        st = State();
        st.keyEcho = std::getenv("MSG_DB_TO_TRAIL") != nullptr;
    }
    U16 line;
    while (readLine(f, line))
        if (!blankOrComment(line))
            msg_addfile(line.c_str(), 1);
    if (!reinit || !st.haveTable) {
        int64_t n = st.hashSum;
        if (n == 0)
            n = (int64_t)((double)(st.plainLines + st.compiledStrings) * 2 / 1.5);
        if (n < 1)
            n = 1; // keep an empty entry so probes end
        st.table = emptyTable((size_t)n);
        st.haveTable = true;
    }
    std::rewind(f);
    st.slotsUsedThisPass = false;
    while (readLine(f, line))
        if (!blankOrComment(line))
            msg_addfile(line.c_str(), 0);
    std::fclose(f);
    if (errorFlag) {
        trace_printf("VyrIDMsgInit: errors have been written to file msgerror.txt\n");
        return MSG_INIT_LOAD_ERRORS;
    }
    if (!msgMutex) {
        msgMutex = new std::recursive_mutex;
        vyr_add_exit_function(deleteMutex);
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int msg_system_init(const wchar16 *index_name) { return VyrIDMsgInit(index_name, 0); }

int msg_read_ID_file(int file_id)
try {
    return readIdRow(file_id) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int msg_translate(int id, const wchar16 **text)
try {
    msg_lock();
    int fileId = MSG_ID_FILE(id), number = MSG_ID_NUMBER(id);
    char err[600];
    bool found = false;
    if (!readIdRow(fileId)) {
        std::snprintf(err, sizeof err, "msg_translate: ERROR: message file %d not found", fileId);
    } else {
        IdFile &row = st.idFiles[fileId];
        int64_t off = number >= 1 && number <= row.count ? row.index[number] : -1;
        if (off < 0) {
            std::snprintf(err, sizeof err, "msg_translate: ERROR: message %d not found in file %d (\"%s\")", number,
                          fileId, baseName(row.name).c_str());
        } else {
            const char *t = row.text.data() + off;
            size_t len = std::strlen(t);
            if (len > MSG_TRANSLATE_SIZE - 1) {
                dbg_err_crash("msg_translate", "message %d of file %d is too long", number, fileId);
                std::snprintf(err, sizeof err, "msg_translate: ERROR: message %d not found in file %d (\"%s\")", number,
                              fileId, baseName(row.name).c_str());
            } else {
                int mode = vyr_run_mode_current;
                if (mode == 43) {
                    U16 w = widen(t, len);
                    w = widen((baseName(row.name) + ".msg_").c_str(), baseName(row.name).size() + 5) + w;
                    copyWide(translateBuf, MSG_TRANSLATE_SIZE, w);
                } else if (!vyr_str_to_wstr(translateBuf, t)) {
                    translateBuf[0] = 0; // a text that is not UTF-8 reads as empty
                }
                if (mode == 744) {
                    wchar16 tmp[MSG_TRANSLATE_SIZE];
                    msg_test_transform(tmp, translateBuf, MSG_TRANSLATE_SIZE);
                    vyr_wstrcpy(translateBuf, tmp);
                }
                found = true;
            }
        }
    }
    if (!found) {
        U16 w = widen(err, std::strlen(err));
        copyWide(translateBuf, MSG_TRANSLATE_SIZE, w);
        if (vyr_run_mode_current != 0) {
            trace_printf("%ws. ", translateBuf);
            if (run_mode_is_regression()) {
                U16 ctx = (size_t)fileId < st.idFiles.size() ? st.idFiles[fileId].name : U16();
                report_missing_trans_entry(translateBuf, ctx.c_str());
            } else {
                trace_printf("\n");
            }
        }
    }
    if (text)
        *text = translateBuf;
    msg_unlock();
    return found ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *msg_key_lookup(const wchar16 *key, int *cls, int report)
try {
    if (cls)
        *cls = -1;
    if (!st.haveTable) {
        dbg_info("msg_key_lookup", "Message DB wasn't loaded: %ws\n", key ? key : u"");
        return nullptr;
    }
    if (!key)
        return nullptr;
    msg_lock();
    int slot = -1;
    const wchar16 *text = findKey(key, &slot);
    const wchar16 *result = nullptr;
    if (text) {
        const wchar16 *stored = st.table[slot].key;
        if (st.keyEcho && vyr_is_bound("trl_comment_ws")) {
            auto echo = (void (*)(const wchar16 *))vyr_call("trl_comment_ws");
            U16 a = U16(u"MSG_DB KEY ") + stored, b = U16(u"MSG_DB MSG ") + text;
            a.resize(std::min<size_t>(a.size(), 245));
            b.resize(std::min<size_t>(b.size(), 245));
            echo(a.c_str());
            echo(b.c_str());
        }
        int c = (stored[0] == '%' && stored[1] == 'C' && stored[2]) ? stored[2] : -1;
        if (cls)
            *cls = c;
        int mode = vyr_run_mode_current;
        if (mode == 744) {
            msg_test_transform(lookupBuf, text, 263);
            result = lookupBuf;
        } else if (mode == 43) {
            U16 w = U16(u"hash-based_") + text;
            copyWide(lookupBuf, MSG_TRANSLATE_SIZE, w);
            result = lookupBuf;
        } else if (mode == 6742571) {
            wchar16 label[8];
            msg_class_label(c, label);
            copyWide(lookupBuf, MSG_TRANSLATE_SIZE, U16(label) + text);
            result = lookupBuf;
        } else {
            result = text;
        }
    } else if (report && vyr_run_mode_current != 0) {
        report_missing_trans_entry(key, u"hash-based message lookup");
        appendError("Message '%s' not found.\n", narrow(key));
    }
    msg_unlock();
    return result;
}
QMO_C_CATCH(qmoNullConv)

const char *msg_key_lookup_narrow(const char *key, int *cls)
try {
    if (!key)
        return nullptr;
    U16 w = widen(key, std::strlen(key));
    const wchar16 *t = msg_key_lookup(w.c_str(), cls, 1);
    if (!t)
        return nullptr;
    vyr_wstr_to_str_buf(t, narrowBuf, sizeof narrowBuf);
    return narrowBuf;
}
QMO_C_CATCH(qmoNullConv)

int msg_get_text(int by_id, const void *key_or_id, int *cls, const wchar16 **text, int *id)
try {
    if (by_id) {
        int mid = (int)(intptr_t)key_or_id;
        if (id)
            *id = mid;
        if (cls)
            *cls = MSG_ID_CLASS(mid);
        const wchar16 *t = nullptr;
        int found = msg_translate(mid, &t);
        if (text)
            *text = found ? t : nullptr;
        return found;
    }
    if (id)
        *id = 0;
    const wchar16 *t = msg_key_lookup((const wchar16 *)key_or_id, cls, 1);
    if (text)
        *text = t;
    return t ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int report_missing_trans_entry(const wchar16 *item, const wchar16 *context)
try {
    dbg_info("MISSING_TRANS_ENTRY", "Item '%ws' is missing from the language version of %ws", item ? item : u"",
             context ? context : u"");
    if (crashSwitch < 0) {
        crashSwitch = 0;
        const char *v = std::getenv("CRASH_ON_MISSING_TRANS_ENTRY");
        if (v && std::strlen(v) < 32 && strcasecmp(v, "true") == 0) {
            crashSwitch = 1;
            dbg_info("MISSING_TRANS_ENTRY", "Crash on missing translation entries enabled.");
        }
    }
    if (crashSwitch == 1)
        dbg_err_crash("MISSING_TRANS_ENTRY", "Missing translation entry, forcing application to crash.");
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int msg_table_dump(void)
try {
    FILE *f = std::fopen("hshtbl.dat", "w");
    int n = (int)st.table.size();
    if (!f)
        return n;
    std::fprintf(f, "Hash table size:  %d\n", n);
    int total = 0, prev = -2;
    for (int i = 0; i < n; ++i) {
        const Entry &e = st.table[i];
        if (!e.key)
            continue;
        ++total;
        int slot = (int)msg_key_slot(skipPrefix(e.key), (uint32_t)n);
        std::fprintf(f, "Hash Table Entry: %d  Hash (%d)\n", i, slot);
        if (slot != i && i != 0) {
            if (prev == i - 1)
                std::fprintf(f, "  **BANG** Collision resolution\n");
            else
                std::fprintf(f, "  **OOPS!!** hash = (%d), not due to collision resolution\n", slot);
        }
        std::fprintf(f, "  Ref: %s\n", narrow(e.key).c_str());
        std::fprintf(f, "  For: %s\n", narrow(e.text).c_str());
        prev = i;
    }
    std::fprintf(f, "Total number of entries: %d\n", total);
    std::fclose(f);
    return n;
}
QMO_C_CATCH(qmoNullConv)
