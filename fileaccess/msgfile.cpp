/*
** Message files and message lookup (see msgfile.h).
**
** The key table is open addressing with linear probing; it always keeps
** empty entries, so a probe ends at the first empty one. Keys and texts
** point into storage the module owns (copies of plain-file lines, the
** string areas of compiled files) that lives until reset.
*/
#include "fileaccess/msgfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmotranscode.h"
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
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaversname.h"

namespace {

using U16 = std::u16string;

const char *const indexDirs = "CURRENT_DIR,PROJ_LANG_TEXT_DIR,PROJ_TEXT_DIR,USER_TEXT_DIR,CUSTOM_LOCALE_FONT_DIR,"
                              "VYR_LANG_TEXT_DIR,VYR_TEXT_DIR,MACHINE_LANG_TEXT_DIR,VYR_FONT_DIR";
const char *const compiledDirs = "CURRENT_DIR,PROJ_LANG_TEXT_DIR,PROJ_TEXT_DIR,CUSTOM_LOCALE_FONT_DIR,"
                                 "VYR_LANG_TEXT_DIR,VYR_TEXT_DIR,MACHINE_LANG_TEXT_DIR,MACHINE_TEXT_DIR,VYR_FONT_DIR";

// A slot of the key index: the high half of the key's hash (the low half
// chose the slot) and its entry number, -1 when the slot is empty.
struct IndexSlot {
    uint32_t tag = 0;
    int32_t entry = -1;
};

struct Entry {
    const wchar16 *key = nullptr; // null once the key was taken out again
    const wchar16 *text = nullptr;
};

// A loaded message of an ID-based file: its wide text in the file's text
// store, or a negative offset (missing, or too long to translate).
struct IdText {
    int64_t at = -1;
    int32_t length = 0;
};
enum : int64_t { ID_MISSING = -1, ID_TOO_LONG = -2 };

// What a lookup in a read file needs, in one place.
struct IdQuick {
    const IdText *index = nullptr; // null until read
    const wchar16 *texts = nullptr;
    int64_t count = 0;
    int64_t unused = 0; // a power-of-two size for the row's address
};

struct IdFile {
    U16 name;         // full name of the file
    int next = 0;     // next file id in load order
    int count = 0;    // messages
    int64_t base = 0; // index-area size + 91
    int64_t textSize = 0;
    std::vector<IdText> index;  // count + 1 items, empty until read
    std::vector<wchar16> texts; // the decoded texts, each ended by a NUL
    bool loaded = false;        // row filled
    bool read = false;
};

// The key table keeps the slot layout of the message files (size, growth,
// the slot of every key) while lookups and the duplicate test go through a
// side index on a hash of the key's compared characters: the slot hash
// clusters keys that differ in a few characters, and probing those runs
// made loading quadratic.
struct State {
    std::vector<Entry> entries;     // in insertion order
    std::vector<int32_t> table;     // slot -> entry number, -1 when empty
    std::vector<uint32_t> freeNext; // per slot: where to look for a free one
    uint32_t used = 0;
    std::vector<IndexSlot> index; // power-of-two open addressing
    uint32_t indexed = 0;
    bool haveTable = false;
    int probeLimit = 8;
    int64_t plainLines = 0;
    int64_t compiledStrings = 0;
    int64_t hashSum = 0;
    bool slotsInvalid = false;
    bool slotsUsedThisPass = false;
    std::vector<U16> added;
    std::vector<IdFile> idFiles;
    std::vector<IdQuick> quick; // per file id, for the lookups of read files
    int firstId = -1, lastId = -1;
    std::vector<std::unique_ptr<wchar16[]>> areas;  // plain-file lines and compiled string areas
    std::vector<std::unique_ptr<wchar16[]>> blocks; // full-size line blocks in use
    std::vector<std::unique_ptr<wchar16[]>> spare;  // and kept for the next load
    bool keyEcho = false;
};

State &st()
{
    static State state;
    return state;
}

// Forgets everything loaded; the tables keep their room for the next load.
void resetState()
{
    State &t = st();
    std::vector<int32_t> table;
    std::vector<uint32_t> freeNext;
    std::vector<IndexSlot> index;
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<wchar16[]>> spare;
    spare.swap(t.spare);
    for (auto &b : t.blocks)
        spare.push_back(std::move(b));
    table.swap(t.table);
    freeNext.swap(t.freeNext);
    index.swap(t.index);
    entries.swap(t.entries);
    t = State();
    table.clear(), freeNext.clear(), index.clear(), entries.clear();
    t.table.swap(table);
    t.freeNext.swap(freeNext);
    t.index.swap(index);
    t.spare.swap(spare);
    t.entries.swap(entries);
}

bool dupFatal = false;
bool errorFlag = false;
FILE *errorFile = nullptr;
bool errorOpenReported = false;
std::mutex errorMutex;
// The recursive message mutex: inert while the threading switch is off, as
// the thread library's locks are.
thrMutex *msgMutex = nullptr;
wchar16 translateBuf[MSG_TRANSLATE_SIZE];
static_assert(MSG_TRANSLATE_SIZE % 32 == 0, "lookups copy whole 32-unit groups");
wchar16 lookupBuf[MSG_TRANSLATE_SIZE];
char narrowBuf[MSG_TRANSLATE_SIZE * 3];
int crashSwitch = -1;

// ASCII only, as the process's C locale has it.
bool isAlnum(wchar16 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
wchar16 lower(wchar16 c) { return c >= 'A' && c <= 'Z' ? (wchar16)(c + 32) : c; }
bool isDigit(wchar16 c) { return c >= '0' && c <= '9'; }

const wchar16 *skipPrefix(const wchar16 *k) { return (k && k[0] == '%' && k[1] == 'C' && k[2]) ? k + 3 : k; }

// Steps over what key comparison ignores: a '%' with a following digit, and
// any other non-alphanumeric character.
void skipIgnored(const wchar16 *&p)
{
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
}

// A hash that agrees with key comparison: keys equal by the rule hash alike.
uint64_t compareHash(const wchar16 *key)
{
    uint64_t h = 1469598103934665603ull;
    bool any = false;
    for (const wchar16 *p = key;; ++p) {
        skipIgnored(p);
        if (!*p)
            break;
        h = (h ^ lower(*p)) * 1099511628211ull;
        any = true;
    }
    if (!any) // such keys are equal only when identical
        for (const wchar16 *p = key; *p; ++p)
            h = (h ^ *p) * 1099511628211ull ^ 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

std::string narrow(const wchar16 *w) { return msg_narrow(w); }

// ASCII lines widen directly; anything else goes through the core's
// converter. Writes at most length + 1 units; the units before the NUL.
size_t widenInto(wchar16 *out, const char *s, size_t length)
{
    // Two plain loops (test, then copy) that the compiler vectorises.
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)s[i];
        ascii &= (c >= 0x20 && c < 0x7F) || c == '\t';
    }
    if (ascii) {
        for (size_t i = 0; i < length; ++i)
            out[i] = (unsigned char)s[i];
        out[length] = 0;
        return length;
    }
    if (!vyr_str_to_wstr(out, s)) { // s is NUL-terminated at length
        out[0] = 0;
        return 0;
    }
    return std::char_traits<char16_t>::length(out);
}

U16 widen(const char *s, size_t n)
{
    std::string tmp(s, n);
    std::vector<wchar16> buf(n + 1);
    widenInto(buf.data(), tmp.c_str(), n);
    return U16(buf.data());
}

FILE *openWide(const wchar16 *name, const char *mode) { return std::fopen(narrow(name).c_str(), mode); }

int64_t fileLength(FILE *f)
{
    long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    int64_t len = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return len;
}

// Reads a text file's lines (CR LF or LF ends removed, at most 260
// characters kept) in chunks, widening each into blocks of wide storage
// that the caller keeps: a line of n bytes and its end take at most n + 1
// units.
class LineReader {
public:
    // Full-size blocks come from spare (when given) and go to blocks.
    LineReader(const wchar16 *name, std::vector<std::unique_ptr<wchar16[]>> &store,
               std::vector<std::unique_ptr<wchar16[]>> *blocks = nullptr,
               std::vector<std::unique_ptr<wchar16[]>> *spare = nullptr)
        : file_(openWide(name, "rb")), store_(store), blocks_(blocks ? *blocks : store), spare_(spare)
    {
        int64_t length = file_ ? fileLength(file_) : -1;
        newBlock(length >= 0 && (size_t)length + 2 < kBlock ? (size_t)length + 2 : kBlock);
    }
    ~LineReader()
    {
        if (file_)
            std::fclose(file_);
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    bool opened() const { return file_ != nullptr; }
    int number() const { return number_; } // of the last line read
    // The next line, or null at the end.
    const wchar16 *next()
    {
        if (!file_)
            return nullptr;
        for (;;) {
            char *nl = begin_ < end_ ? (char *)std::memchr(buf_ + begin_, '\n', end_ - begin_) : nullptr;
            if (nl)
                return take(nl - buf_, nl - buf_ + 1);
            if (eof_)
                return begin_ < end_ ? take(end_, end_) : nullptr;
            if (begin_ == 0 && end_ == kCapacity) {
                // A line longer than the buffer: keep its start, skip the rest.
                size_t cut = end_;
                while (cut > 0 && ((unsigned char)buf_[cut - 1] & 0xC0) == 0x80)
                    --cut;
                const wchar16 *line = take(cut > 0 ? cut - 1 : 0, end_);
                skipRest();
                return line;
            }
            fill();
        }
    }

private:
    void newBlock(size_t units)
    {
        std::vector<std::unique_ptr<wchar16[]>> &to = units == kBlock ? blocks_ : store_;
        if (units == kBlock && spare_ && !spare_->empty()) {
            to.push_back(std::move(spare_->back()));
            spare_->pop_back();
        } else {
            to.emplace_back(new wchar16[units]);
        }
        out_ = to.back().get();
        room_ = units;
    }
    void fill()
    {
        if (begin_ > 0) {
            std::memmove(buf_, buf_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        size_t got = std::fread(buf_ + end_, 1, kCapacity - end_, file_);
        end_ += got;
        if (got == 0)
            eof_ = true;
    }
    void skipRest()
    {
        for (;;) {
            fill();
            if (begin_ == end_ && eof_)
                return;
            char *nl = (char *)std::memchr(buf_, '\n', end_);
            if (nl) {
                begin_ = nl - buf_ + 1;
                return;
            }
            begin_ = end_;
        }
    }
    // Widens buf_[begin_, stop) and moves on to resume.
    const wchar16 *take(size_t stop, size_t resume)
    {
        ++number_;
        if (stop > begin_ && buf_[stop - 1] == '\r')
            --stop;
        size_t n = stop - begin_;
        if (n + 1 > room_)
            newBlock(std::max<size_t>(n + 1, kBlock));
        char saved = buf_[stop];
        buf_[stop] = 0; // buf_ has a spare byte at its end
        wchar16 *line = out_;
        size_t units = widenInto(line, buf_ + begin_, n);
        buf_[stop] = saved;
        if (units > MSG_LINE_SIZE)
            line[units = MSG_LINE_SIZE] = 0;
        out_ += units + 1;
        room_ -= units + 1;
        begin_ = resume;
        return line;
    }

    static constexpr size_t kCapacity = 1 << 16;
    // Storage blocks stay small enough for the heap to reuse them.
    static constexpr size_t kBlock = 1 << 15;
    FILE *file_;
    std::vector<std::unique_ptr<wchar16[]>> &store_;
    std::vector<std::unique_ptr<wchar16[]>> &blocks_;
    std::vector<std::unique_ptr<wchar16[]>> *spare_;
    char buf_[kCapacity + 1];
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
    wchar16 *out_ = nullptr;
    size_t room_ = 0;
    int number_ = 0;
};

// Lines of a text file, for the first pass's count.
int64_t countLines(const wchar16 *name)
{
    FILE *f = openWide(name, "rb");
    if (!f)
        return 0;
    char buf[1 << 16];
    int64_t lines = 0;
    size_t got;
    char last = '\n';
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (const char *p = buf, *end = buf + got; (p = (const char *)std::memchr(p, '\n', end - p)); ++p)
            ++lines;
        last = buf[got - 1];
    }
    std::fclose(f);
    return lines + (last != '\n');
}

bool blankOrComment(const wchar16 *s)
{
    if (s[0] == '#')
        return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n' && *s != '\f' && *s != '\v')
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

// The three counts of a compiled file's header, when the file holds what
// they promise (an index item of 12 bytes per two strings, the string area
// and the index after the header); both passes believe them only then, so
// the table a header sizes stays within the file's own length.
struct CompiledCounts {
    int64_t strings, chars, indexBytes;
};
bool compiledCounts(FILE *f, const char *header, CompiledCounts *c)
{
    c->strings = fieldInt(header, 10, 20);
    c->chars = fieldInt(header, 30, 20);
    c->indexBytes = fieldInt(header, 50, 20);
    int64_t len = fileLength(f);
    // Compared piece by piece: a header field may hold any 64-bit number.
    int64_t room = len - MSG_HEADER_SIZE;
    return c->strings >= 0 && c->chars >= 0 && c->indexBytes >= 0 && room >= 0 && c->strings / 2 <= room / 12 &&
           c->indexBytes == c->strings / 2 * 12 && c->chars <= room / 2 && c->indexBytes <= room - c->chars * 2;
}

void refuseVersion(const char *fn, const wchar16 *name)
{
    err_fatal(fn, "Message file %ws and VyreCad are different versions.", name);
}

// First free slot at or after s (cyclically); the table has one.
uint32_t freeFrom(std::vector<uint32_t> &next, uint32_t s)
{
    uint32_t root = s;
    while (next[root] != root)
        root = next[root];
    while (next[s] != root) { // shorten the path for the next search
        uint32_t up = next[s];
        next[s] = root;
        s = up;
    }
    return root;
}

void occupy(State &t, uint32_t slot, int32_t entry)
{
    t.table[slot] = entry;
    t.freeNext[slot] = (uint32_t)((slot + 1) % t.table.size());
    ++t.used;
}

void resetSlots(State &t, size_t n)
{
    t.table.assign(n, -1);
    t.freeNext.resize(n);
    for (size_t i = 0; i < n; ++i)
        t.freeNext[i] = (uint32_t)i;
    t.used = 0;
}

// Places an entry at the first free slot from its key's slot; the number of
// occupied slots passed, or -1 when the table is full.
int64_t place(State &t, int32_t entry, bool onlyWithin, int limit)
{
    uint32_t n = (uint32_t)t.table.size();
    if (t.used >= n)
        return -1;
    uint32_t home = msg_key_slot(skipPrefix(t.entries[entry].key), n);
    uint32_t slot = freeFrom(t.freeNext, home);
    int64_t passed = slot >= home ? slot - home : (int64_t)n - home + slot;
    if (onlyWithin && passed >= limit)
        return passed;
    occupy(t, slot, entry);
    return passed;
}

void grow(State &t)
{
    size_t n = t.table.size();
    size_t bigger = (size_t)((double)n * 1.618033);
    if (bigger <= n)
        bigger = n + 1;
    std::vector<int32_t> old;
    old.swap(t.table);
    resetSlots(t, bigger);
    for (int32_t e : old)
        if (e >= 0)
            place(t, e, false, 0);
    ++t.probeLimit;
}

// Sizes the index for at least keys live keys, keeping the ones it holds.
void indexResize(State &t, size_t keys)
{
    size_t n = 64;
    while (n < 2 * keys + 2)
        n *= 2;
    std::vector<IndexSlot> old;
    if (t.indexed)
        old.swap(t.index); // else the room it has serves again
    t.index.assign(n, IndexSlot());
    t.indexed = 0;
    for (const IndexSlot &o : old)
        if (o.entry >= 0 && t.entries[o.entry].key) {
            uint64_t h = compareHash(skipPrefix(t.entries[o.entry].key));
            size_t s = h & (n - 1);
            while (t.index[s].entry >= 0)
                s = (s + 1) & (n - 1);
            t.index[s] = IndexSlot{(uint32_t)(h >> 32), o.entry};
            ++t.indexed;
        }
}

// The first live entry whose key equals bare, or -1: equal keys answer in
// insertion order whatever their places in the run. free (when given) gets
// the empty slot that ended the run.
int32_t indexFind(const State &t, const wchar16 *bare, uint64_t h, size_t *free = nullptr)
{
    if (t.index.empty())
        return -1;
    size_t mask = t.index.size() - 1;
    uint32_t tag = (uint32_t)(h >> 32);
    int32_t best = -1;
    size_t s = h & mask;
    for (; t.index[s].entry >= 0; s = (s + 1) & mask) {
        int32_t e = t.index[s].entry;
        if (t.index[s].tag == tag && (best < 0 || e < best) && t.entries[e].key &&
            msg_key_equal(skipPrefix(t.entries[e].key), bare))
            best = e;
    }
    if (free)
        *free = s;
    return best;
}

// Adds an entry at free, the empty slot indexFind gave for its hash.
void indexAdd(State &t, int32_t entry, uint64_t h, size_t free)
{
    if ((t.indexed + 1) * 2 > t.index.size()) {
        indexResize(t, t.indexed + 1);
        size_t mask = t.index.size() - 1;
        for (free = h & mask; t.index[free].entry >= 0; free = (free + 1) & mask) {
        }
    }
    t.index[free] = IndexSlot{(uint32_t)(h >> 32), entry};
    ++t.indexed;
}

void reportDuplicate(const wchar16 *key, const wchar16 *file, int line)
{
    if (dupFatal) {
        trace_printf("Duplicate message in file %ws\n", file);
        trace_printf("  %ws\n", key);
        dbg_err_crash("msg_key_insert", "Duplicate message");
    } else if (vyr_run_mode_current != 0) {
        trace_printf("Duplicate message: '%ws'\n", key);
        appendError("\nDuplicate Message: on line %d in file %s\n  %s\n", narrow(file), line, narrow(key));
    }
}

// Places a new key (its text set later); its entry number, or -1 when there
// is no table. An equal key already there is a duplicate: reported, and the
// first one keeps answering lookups.
int32_t insertKey(const wchar16 *key, const wchar16 *file, int line)
{
    State &t = st();
    if (t.table.empty())
        return -1;
    const wchar16 *bare = skipPrefix(key);
    uint64_t h = compareHash(bare);
    size_t free = 0;
    if (indexFind(t, bare, h, &free) >= 0)
        reportDuplicate(key, file, line);
    int32_t e = (int32_t)t.entries.size();
    t.entries.push_back(Entry{key, nullptr});
    for (;;) {
        bool growable = (int64_t)t.table.size() < 2 * (t.plainLines / 4 + t.compiledStrings);
        int64_t passed = place(t, e, growable, t.probeLimit);
        if (passed >= 0 && (!growable || passed < t.probeLimit))
            break;
        grow(t);
    }
    indexAdd(t, e, h, free);
    return e;
}

// Takes an entry out again; the keys after its slot move up as probing
// would have placed them without it.
void removeEntry(int32_t entry)
{
    State &t = st();
    uint32_t n = (uint32_t)t.table.size();
    uint32_t slot = 0;
    while (slot < n && t.table[slot] != entry)
        ++slot;
    t.entries[entry].key = nullptr;
    if (slot == n)
        return;
    t.table[slot] = -1;
    std::vector<int32_t> run;
    for (uint32_t s = (slot + 1) % n; t.table[s] >= 0; s = (s + 1) % n) {
        run.push_back(t.table[s]);
        t.table[s] = -1;
    }
    // Rebuild the free-slot links for what stays, then place the run again.
    std::vector<int32_t> now;
    now.swap(t.table);
    resetSlots(t, n);
    for (uint32_t s = 0; s < n; ++s)
        if (now[s] >= 0)
            occupy(t, s, now[s]);
    for (int32_t e : run)
        place(t, e, false, 0);
}

// Plain text file: groups of key, message and optional translation lines.
void compilePlain(const wchar16 *name)
{
    State &t = st();
    LineReader in(name, t.areas, &t.blocks, &t.spare);
    if (!in.opened())
        return;
    bool strict = std::getenv("MSG_COMP_STRICT") != nullptr;
    const wchar16 *key;
    while ((key = in.next())) {
        if (blankOrComment(key))
            continue;
        int keyLine = in.number();
        int32_t entry = insertKey(key, name, keyLine);
        const wchar16 *text = in.next();
        if (!text || blankOrComment(text)) {
            int lineNo = in.number();
            trace_printf("Missing message, after key string ");
            trace_printf("on line %d in file %ws\n", lineNo, name);
            trace_printf("  %ws\n", key);
            appendError("\nMissing Message (after key string): on line %d in file %s\n", narrow(name), lineNo);
            if (entry >= 0)
                removeEntry(entry);
            continue;
        }
        // A blank or comment third line is the next group's gap; a comment
        // can't start a key, so nothing is lost by skipping it.
        const wchar16 *third = in.next();
        if (third && !blankOrComment(third)) {
            text = third;
            std::string n = narrow(text);
            if (msg_check_format(n.c_str(), strict ? 1 : 0) > 0)
                msg_report_format_errors(narrow(name).c_str(), in.number(), n.c_str());
        }
        if (entry >= 0)
            t.entries[entry].text = text;
    }
}

bool readIdRow(int id);

// Legacy mode: Unicode text goes through the language's own encoding to
// wide, as its legacy text reads. A character the language lacks stops it
// (E_INVALID_CHAR_SEQUENCE, with what came before it in before); the
// conversion of the character itself has reported it.
QmoErrorT toLegacyWide(const wchar16 *text, size_t length, std::vector<wchar16> &out, U16 &before)
{
    for (size_t i = 0; i < length; ++i) {
        // A character converts when it comes back from the language's form.
        if (text[i] < 0x80)
            continue;
        const wchar16 one[2] = {text[i], 0};
        char bytes[16] = {0};
        wchar16 back[16] = {0};
        if (!vyr_wstr_to_str(bytes, one) || !vyr_str_to_wstr(back, bytes) || back[0] != text[i] || back[1]) {
            before.assign(text, i);
            return E_INVALID_CHAR_SEQUENCE;
        }
    }
    U16 whole(text, length);
    std::vector<char> mb(length * 4 + 1);
    if (!vyr_wstr_to_str(mb.data(), whole.c_str()))
        return E_ERROR;
    out.assign(std::strlen(mb.data()) + 2, 0);
    if (!vyr_str_to_wstr(out.data(), mb.data()))
        return E_ERROR;
    return E_OK;
}

// Legacy mode keeps wide texts in the running language's legacy form: each
// message text of a compiled file is converted in place (cut to its place).
void compiledToLegacy(wchar16 *area, const std::vector<uint32_t> &texts, const wchar16 *name,
                      const wchar16 *const *keys)
{
    std::vector<wchar16> out;
    for (size_t i = 0; i < texts.size(); ++i) {
        wchar16 *t = area + texts[i];
        size_t length = std::char_traits<char16_t>::length(t);
        U16 before;
        QmoErrorT rc = toLegacyWide(t, length, out, before);
        if (rc == E_OK) {
            size_t n = std::min(std::char_traits<char16_t>::length(out.data()), length);
            std::memcpy(t, out.data(), n * sizeof(wchar16));
            t[n] = 0;
            continue;
        }
        if (rc == E_INVALID_CHAR_SEQUENCE) {
            dbg_err_crash("msg_load_hash_file",
                          "untranslatable Unicode wchar, file %ws, msg %d. conversion before this point yields %ws",
                          name, (int)i, before.c_str());
        } else {
            for (size_t n = 1; n <= length; ++n) {
                std::vector<wchar16> ignored;
                U16 b;
                trace_printf("%3d wchar_t: status %3d\n", (int)n, (int)toLegacyWide(t, n, ignored, b));
            }
            dbg_err_crash("msg_load_hash_file", "revert-to-EUC failed: file %ws msg %d key '%ws', error %d", name,
                          (int)i, keys[i], (int)rc);
        }
        t[0] = 0; // a text that does not convert reads as empty
    }
}

// Outside run mode 0 every text must survive the narrow form and back.
void doubleCheck(const wchar16 *const *texts, size_t count)
{
    int mismatches = 0;
    bool list = vyr_run_mode_current == 1958;
    for (size_t i = 0; i < count; ++i) {
        size_t n = std::char_traits<char16_t>::length(texts[i]);
        std::vector<char> narrowed(n * 4 + 1);
        std::vector<wchar16> back(n * 4 + 2);
        vyr_wstr_to_str(narrowed.data(), texts[i]);
        vyr_str_to_wstr(back.data(), narrowed.data());
        if (std::char_traits<char16_t>::compare(back.data(), texts[i], n + 1) == 0)
            continue;
        ++mismatches;
        if (!list)
            break;
        for (size_t k = 0; k <= n; ++k) {
            wchar16 c = texts[i][k];
            trace_printf("%c   %02x   %02x   %016p\n", c < 128 && c >= 32 ? (int)c : '.', (c >> 8) & 0xFF, c & 0xFF,
                         (const void *)(texts[i] + k));
            trace_printf("    %02x   %02x   %016p\n", (back[k] >> 8) & 0xFF, back[k] & 0xFF,
                         (const void *)(back.data() + k));
            if (!back[k] || !c)
                break;
        }
    }
    if (!mismatches)
        return;
    if (list)
        trace_printf("msgfile_doublecheck: mismatch in %d messages.\n", mismatches);
    dbg_err_crash("msgfile_doublecheck", "Incorrectly generated message.cmp");
}

void loadHash(FILE *f, const wchar16 *name, const char *header, bool useSlots)
{
    if (!versionOk(header)) {
        refuseVersion("msg_load_hash_file:", name);
        return;
    }
    CompiledCounts counts;
    if (!compiledCounts(f, header, &counts)) {
        refuseVersion("msg_load_hash_file:", name);
        return;
    }
    const int64_t chars = counts.chars, indexBytes = counts.indexBytes, items = counts.strings / 2;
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
    // Every offset lies inside the area; the area's own terminator beyond it
    // ends every text.
    std::vector<uint32_t> textAt(items);
    std::vector<const wchar16 *> keys(items), texts(items);
    for (int64_t i = 0; i < items; ++i) {
        if (le32(i * 12) >= (uint64_t)chars || le32(i * 12 + 4) >= (uint64_t)chars) {
            refuseVersion("msg_load_hash_file:", name);
            return;
        }
        textAt[i] = le32(i * 12 + 4);
        keys[i] = area.get() + le32(i * 12);
        texts[i] = area.get() + textAt[i];
    }
    if (!qmoUnicodeIsEnabled())
        compiledToLegacy(area.get(), textAt, name, keys.data());
    if (vyr_run_mode_current != 0)
        doubleCheck(texts.data(), texts.size());
    State &t = st();
    t.areas.push_back(std::move(area));
    for (int64_t i = 0; i < items; ++i) {
        uint32_t slot = le32(i * 12 + 8);
        if (useSlots && slot < t.table.size() && t.table[slot] < 0) {
            int32_t e = (int32_t)t.entries.size();
            t.entries.push_back(Entry{keys[i], texts[i]});
            occupy(t, slot, e);
            uint64_t h = compareHash(skipPrefix(keys[i]));
            size_t free = 0;
            indexFind(t, skipPrefix(keys[i]), h, &free);
            indexAdd(t, e, h, free);
            continue;
        }
        int32_t e = insertKey(keys[i], name, (int)(i * 2));
        if (e >= 0)
            t.entries[e].text = texts[i];
    }
}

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
        fileId > 0xFFF || len < MSG_HEADER_SIZE || indexBytes > len - MSG_HEADER_SIZE ||
        textSize > len - MSG_HEADER_SIZE - indexBytes || indexBytes < (count + 1) * 2) {
        refuseVersion("msg_load_ID_file:", name);
        return;
    }
    State &t = st();
    if ((size_t)fileId + 1 > t.idFiles.size()) {
        if (vyr_run_mode_current == 1958)
            trace_printf("msg_load_ID_file:: fileID = %d : file-tbl-size = %d : incr = %d\n", (int)fileId,
                         (int)fileId + 1, 8);
        t.idFiles.resize(fileId + 1);
    }
    if (vyr_run_mode_current == 1958)
        trace_printf("msg_load_ID_file:: File with ID %d being loaded\n", (int)fileId);
    IdFile &row = t.idFiles[fileId];
    bool relink = !row.loaded;
    if (row.loaded)
        err_fatal("msg_load_ID_file:", "The file with ID == [%d] is already loaded\n", (int)fileId);
    int next = row.next;
    if ((size_t)fileId < t.quick.size())
        t.quick[fileId] = IdQuick();
    row = IdFile();
    row.name = name;
    row.next = relink ? 0 : next;
    row.count = (int)count;
    row.base = indexBytes + 91;
    row.textSize = textSize;
    row.loaded = true;
    readIdRow((int)fileId);
    if (relink) {
        if (t.lastId >= 0)
            t.idFiles[t.lastId].next = (int)fileId;
        t.lastId = (int)fileId;
        if (t.firstId < 0)
            t.firstId = (int)fileId;
    }
}

// A message's UTF-8 text as wide text at the end of out; false when it
// does not convert (legacy mode reports it).
bool decodeIdText(std::vector<wchar16> &out, const char *text, size_t length, int id, int number)
{
    size_t at = out.size();
    out.resize(at + length + 1);
    wchar16 *dst = out.data() + at;
    size_t i = 0;
    while (i < length && (unsigned char)text[i] < 0x80 && text[i])
        dst[i] = (wchar16)text[i], ++i;
    if (i == length) {
        dst[i] = 0;
        out.resize(at + length + 1);
        return true;
    }
    int written = 0;
    QmoErrorT rc = qmoStrUtf8ToWide(dst, (int)length + 1, &written, text, (int)length, 0, nullptr);
    if (rc == E_OK && qmoUnicodeIsEnabled()) {
        out.resize(at + std::min<size_t>(written, length) + 1);
        out.back() = 0;
        return true;
    }
    if (!qmoUnicodeIsEnabled()) {
        // Legacy mode: a text that is not UTF-8 is a failed conversion, a
        // character the language lacks an untranslatable one.
        std::vector<wchar16> wide;
        U16 before;
        bool decoded = rc == E_OK;
        if (decoded)
            rc = toLegacyWide(dst, std::min<size_t>(written, length), wide, before);
        if (rc == E_OK) {
            out.resize(at);
            out.insert(out.end(), wide.data(), wide.data() + std::char_traits<char16_t>::length(wide.data()) + 1);
            return true;
        }
        if (decoded && rc == E_INVALID_CHAR_SEQUENCE) {
            dbg_err_crash("msg_read_ID_file",
                          "untranslatable Unicode char, file %d, msg %d. conversion before this point yields %s", id,
                          number, narrow(before.c_str()).c_str());
        } else {
            if (vyr_run_mode_current == 1958)
                for (size_t n = 1; n <= length; ++n) {
                    std::vector<wchar16> room(length + 1);
                    int w = 0;
                    trace_printf("%3d Uchar: status %3d ", (int)n,
                                 (int)qmoStrUtf8ToWide(room.data(), (int)length + 1, &w, text, (int)n, 0, nullptr));
                    trace_printf(" %2x\n", (unsigned char)text[n - 1]);
                }
            dbg_err_crash("msg_read_ID_file", "revert of file %d msg %d to EUC failed, error %d", id, number, (int)rc);
        }
    }
    out.resize(at + 1); // a text that does not convert reads as empty
    out.back() = 0;
    return false;
}

bool readIdRow(int id)
{
    State &t = st();
    if (t.idFiles.empty()) {
        err_fatal("msg_read_ID_file:", "called for file %d on uninitialized message system", id);
        return false;
    }
    if (id < 0 || (size_t)id >= t.idFiles.size() || !t.idFiles[id].loaded) {
        err_fatal("msg_read_ID_file:", "fileID %d is out of initialized range 0 - %d", id, (int)t.idFiles.size() - 1);
        return false;
    }
    IdFile &row = t.idFiles[id];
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
        std::vector<char> all(MSG_HEADER_SIZE + indexBytes + row.textSize + 1);
        if (std::fread(all.data(), 1, all.size() - 1, f) != all.size() - 1) {
            err_fatal("msg_read_ID_file:", "Problem with reading text from file %d", id);
            break;
        }
        all.back() = 0; // every text ends inside the buffer
        std::vector<IdText> index(row.count + 1);
        const char *p = all.data() + MSG_HEADER_SIZE, *end = p + indexBytes;
        const char *text = end;
        std::vector<wchar16> texts;
        texts.reserve(row.textSize + row.count + 1);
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
            if (k == 0 || v < row.base || v - row.base >= row.textSize)
                continue;
            int64_t off = (int64_t)v - row.base;
            size_t length = std::strlen(text + off);
            if (length > MSG_TRANSLATE_SIZE - 1) {
                index[k].at = ID_TOO_LONG;
                continue;
            }
            index[k].at = (int64_t)texts.size();
            decodeIdText(texts, text + off, length, id, k);
            index[k].length = (int32_t)(texts.size() - 1 - index[k].at);
        }
        if (bad) {
            err_fatal("msg_read_ID_file:", "Problem with reading index from file %d", id);
            break;
        }
        texts.resize(texts.size() + 32, 0); // lookups copy whole 32-unit groups
        row.texts.swap(texts);
        row.index.swap(index);
        row.read = true;
        if (t.quick.size() < t.idFiles.size())
            t.quick.resize(t.idFiles.size());
        t.quick[id] = IdQuick{row.index.data(), row.texts.data(), row.count, 0};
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
    size_t n = std::min<size_t>(s.size(), (size_t)size - 1);
    std::char_traits<char16_t>::copy(out, s.c_str(), n);
    out[n] = 0;
}

void deleteMutex(int) { delete msgMutex, msgMutex = nullptr; }

// The entry of the first key equal to key, or -1.
int32_t findKey(const wchar16 *key)
{
    const State &t = st();
    if (t.table.empty() || !key)
        return -1;
    const wchar16 *bare = skipPrefix(key);
    return indexFind(t, bare, compareHash(bare));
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
        msgMutex->Lock();
}

void msg_unlock(void)
{
    if (msgMutex)
        msgMutex->Unlock();
}

int msg_key_equal(const wchar16 *a, const wchar16 *b)
try {
    if (!a || !b)
        return 0;
    const wchar16 *a0 = a, *b0 = b;
    bool compared = false;
    for (;;) {
        skipIgnored(a);
        skipIgnored(b);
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
QMO_C_CATCH(qmoNullConv)

uint32_t msg_key_slot(const wchar16 *key, uint32_t size)
try {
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
QMO_C_CATCH(qmoNullConv)

int msg_key_insert(const wchar16 *key, const wchar16 *file, int line)
try {
    return insertKey(key, file ? file : u"", line);
}
QMO_C_CATCH(qmoCrtConv)

int msg_table_size(void)
try {
    return (int)st().table.size();
}
QMO_C_CATCH(qmoNullConv)

void msg_system_reset(void)
try {
    resetState();
    errorFlag = false;
}
QMO_C_CATCH_VOID(qmoNullConv)

void msg_dup_fatal_set(int flag)
try {
    dupFatal = flag != 0;
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_dup_fatal_get(void)
try {
    return dupFatal ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

void msg_error_flag_clear(void)
try {
    errorFlag = false;
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_error_flag_get(void)
try {
    return errorFlag ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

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
try {
    std::lock_guard<std::mutex> lock(errorMutex);
    if (errorFile)
        std::fclose(errorFile);
    errorFile = nullptr;
}
QMO_C_CATCH_VOID(qmoNullConv)

int msg_addfile(const wchar16 *lineIn, int count_only)
try {
    if (!lineIn)
        return MSG_ADD_NOT_FOUND;
    U16 line = lineIn;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return MSG_ADD_NOT_FOUND;
    for (const U16 &a : st().added)
        if (a == line)
            return MSG_ADD_ALREADY;
    // Extension of the base name, with its dot.
    size_t sep = line.find_last_of(u"/\\");
    size_t dot = line.rfind(u'.');
    std::string ext;
    if (dot != U16::npos && (sep == U16::npos || dot > sep))
        ext.assign(".").append(narrow(line.c_str() + dot + 1));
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
        CompiledCounts counts;
        if (compiled) {
            int64_t strings = 0, size = 0;
            if (compiledCounts(f, header, &counts)) {
                strings = counts.strings;
                size = fieldInt(header, 70, 20);
            }
            if (strings > 0 && strings < (1 << 28))
                st().compiledStrings += strings;
            // A table size far beyond the file's strings is not believed:
            // it would only size a huge empty table.
            if (size > 0 && size < (1 << 28) && size <= 8 * std::max<int64_t>(strings, 0) + 1024) {
                if (st().hashSum > 0)
                    st().slotsInvalid = true;
                st().hashSum += size;
            }
        } else if (!idBased) {
            st().plainLines += countLines(full);
        }
        if (f)
            std::fclose(f);
        return 0;
    }
    st().added.push_back(line);
    if (compiled) {
        bool useSlots = !st().slotsUsedThisPass && !st().slotsInvalid;
        st().slotsUsedThisPass = true;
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
    st().keyEcho = std::getenv("MSG_DB_TO_TRAIL") != nullptr;
    wchar16 full[1024] = {0};
    if (!index_name || !vyr_perform_search_no_ver(index_name, ".ndx", indexDirs, 1, full)) {
        trace_printf("Cannot initialize message system; index file %ws not found.\n", index_name ? index_name : u"");
        return MSG_INIT_NO_INDEX;
    }
    if (access(narrow(full).c_str(), F_OK) != 0) {
        trace_printf("Cannot initialize message system; index file %ws not found.\n", index_name);
        return MSG_INIT_NO_INDEX;
    }
    std::vector<std::unique_ptr<wchar16[]>> store;
    std::vector<const wchar16 *> lines;
    {
        LineReader in(full, store);
        if (!in.opened()) {
            trace_printf("Cannot initialize message system.\n");
            return MSG_INIT_UNREADABLE;
        }
        while (const wchar16 *line = in.next())
            lines.push_back(line);
    }
    if (!reinit || !st().haveTable) {
        resetState();
        st().keyEcho = std::getenv("MSG_DB_TO_TRAIL") != nullptr;
    }
    for (const wchar16 *line : lines)
        if (!blankOrComment(line))
            msg_addfile(line, 1);
    if (!reinit || !st().haveTable) {
        int64_t n = st().hashSum;
        if (n == 0)
            n = (int64_t)((double)(st().plainLines + st().compiledStrings) * 2 / 1.5);
        if (n < 1)
            n = 1; // keep an empty entry so probes end
        resetSlots(st(), (size_t)n);
        // Room for the keys the counts promise (a key and a text per two lines).
        size_t keys = (size_t)std::min<int64_t>(st().plainLines / 2 + st().compiledStrings / 2, 1 << 24);
        indexResize(st(), keys);
        st().entries.reserve(keys);
        st().haveTable = true;
    }
    st().slotsUsedThisPass = false;
    for (const wchar16 *line : lines)
        if (!blankOrComment(line))
            msg_addfile(line, 0);
    if (errorFlag) {
        trace_printf("VyrIDMsgInit: errors have been written to file msgerror.txt\n");
        return MSG_INIT_LOAD_ERRORS;
    }
    if (!msgMutex) {
        msgMutex = new thrMutex(1);
        vyr_add_exit_function(deleteMutex);
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int msg_system_init(const wchar16 *index_name)
try {
    return VyrIDMsgInit(index_name, 0);
}
QMO_C_CATCH(qmoNullConv)

int msg_read_ID_file(int file_id)
try {
    return readIdRow(file_id) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

namespace {
// The rest of msg_translate: reading the file, the run modes and the errors.
__attribute__((noinline)) int translateRest(int fileId, int number)
{
    State &t = st();
    char err[600];
    bool found = false;
    if (!readIdRow(fileId)) {
        std::snprintf(err, sizeof err, "msg_translate: ERROR: message file %d not found", fileId);
    } else {
        const IdFile &row = t.idFiles[fileId];
        int64_t at = number >= 1 && number <= row.count ? row.index[number].at : ID_MISSING;
        if (at == ID_TOO_LONG)
            dbg_err_crash("msg_translate", "message %d of file %d is too long", number, fileId);
        if (at < 0) {
            std::snprintf(err, sizeof err, "msg_translate: ERROR: message %d not found in file %d (\"%s\")", number,
                          fileId, baseName(row.name).c_str());
        } else {
            const wchar16 *w = row.texts.data() + at;
            int mode = vyr_run_mode_current;
            if (mode == 43) {
                std::string prefix = baseName(row.name) + ".msg_";
                copyWide(translateBuf, MSG_TRANSLATE_SIZE, widen(prefix.data(), prefix.size()) + w);
            } else {
                copyWide(translateBuf, MSG_TRANSLATE_SIZE, U16(w, row.index[number].length));
            }
            if (mode == 744) {
                wchar16 tmp[MSG_TRANSLATE_SIZE];
                msg_test_transform(tmp, translateBuf, MSG_TRANSLATE_SIZE);
                vyr_wstrcpy(translateBuf, tmp);
            }
            found = true;
        }
    }
    if (!found) {
        U16 w = widen(err, std::strlen(err));
        copyWide(translateBuf, MSG_TRANSLATE_SIZE, w);
        if (vyr_run_mode_current != 0) {
            trace_printf("%ws. ", translateBuf);
            if (run_mode_is_regression()) {
                std::string ctx = (size_t)fileId < t.idFiles.size() ? baseName(t.idFiles[fileId].name) : "";
                U16 wctx = widen(ctx.data(), ctx.size());
                report_missing_trans_entry(translateBuf, wctx.c_str());
            } else {
                trace_printf("\n");
            }
        }
    }
    return found ? 1 : 0;
}
} // namespace

int msg_translate(int id, const wchar16 **text)
try {
    msg_lock();
    struct Unlock {
        ~Unlock() { msg_unlock(); }
    } unlock;
    if (text)
        *text = translateBuf;
    int fileId = MSG_ID_FILE(id), number = MSG_ID_NUMBER(id);
    State &t = st();
    // The common case first: a file already read, a message that is there.
    if ((size_t)fileId < t.quick.size() && vyr_run_mode_current == 0) {
        const IdQuick &q = t.quick[fileId];
        if (q.index && number >= 1 && number <= q.count && q.index[number].at >= 0) {
            const wchar16 *from = q.texts + q.index[number].at;
            // Whole 32-unit groups: the store is padded, the buffer a multiple.
            for (int32_t i = 0, units = q.index[number].length + 1; i < units; i += 32)
                __builtin_memcpy(translateBuf + i, from + i, 64);
            return 1;
        }
    }
    return translateRest(fileId, number);
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *msg_key_lookup(const wchar16 *key, int *cls, int report)
try {
    if (cls)
        *cls = -1;
    if (!st().haveTable) {
        dbg_info("msg_key_lookup", "Message DB wasn't loaded: %ws\n", key ? key : u"");
        return nullptr;
    }
    if (!key)
        return nullptr;
    msg_lock();
    int32_t entry = findKey(key);
    const wchar16 *text = entry >= 0 ? st().entries[entry].text : nullptr;
    const wchar16 *result = nullptr;
    if (text) {
        const wchar16 *stored = st().entries[entry].key;
        if (st().keyEcho && vyr_is_bound("trl_comment_ws")) {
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
    int n = (int)st().table.size();
    if (!f)
        return n;
    std::fprintf(f, "Hash table size:  %d\n", n);
    int total = 0, prev = -2;
    for (int i = 0; i < n; ++i) {
        if (st().table[i] < 0)
            continue;
        const Entry &e = st().entries[st().table[i]];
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

FILE *open_with_registered_dirs(const wchar16 *name, int number, int report)
try {
    if (!name)
        return nullptr;
    FILE *f = os_fopen_case_variant(name, "r");
    wchar16 found[PFA_NAME_SIZE];
    if (!f && pfa_registered_dir_find(name, number, found))
        f = os_fopen_case_variant(found, "r");
    if (!f && report) {
        trace_printf("Could not find file %ws\n", name);
        appendError("\nFile Not Found:\nCould not find file %s\n", narrow(name));
    }
    return f;
}
QMO_C_CATCH(qmoNullConv)
