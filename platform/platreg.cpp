/*
** The registry store. See platreg.h.
**
** Text file format (UTF-8, one statement a line, '#' comments):
**
**   VYREND-REGISTRY 1
**   key HKEY_CURRENT_USER "Software" "Vyrend"      a key, by root and path
**   class "text"                                   its class, when it has one
**   time 133489756000000000                        its last write (FILETIME)
**   value "Name" 1 sz "text"                       REG_SZ-like data: text + NUL
**   value "Name" 4 hex 2a000000                    any data, as bytes
**
** Quoted text escapes '\\', '"', '\n', '\r', '\t' and uses \uXXXX for other
** controls and for 16-bit units that are not valid UTF-16 (a name may hold
** a lone surrogate); the sz form is used only when the data is exactly valid
** UTF-16 text with one closing NUL, so every value reads back byte for byte.
*/
#include "platform/platreg.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platname.h"
#include "platform/platown.h"
#include "platform/platutf.h"

namespace {

// Data is kept as raw bytes in the wide form: text arriving through an A call is converted to
// UTF-16 first (dataIn) and converted back on the way out (dataOut). The name keeps the spelling
// it was first set with; lookups fold case on both sides. An empty name is the key's default
// value.
struct RegValue {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

struct RegNode;
typedef platRef<RegNode> NodeRef;

// One key of the tree. A parent owns its children through the map, and an open handle owns its
// node through KeyObject, so a deleted key stays in memory until the last handle lets go. The link
// upward is a plain pointer, because a counted one would form a cycle and nothing would be freed.
struct RegNode {
    // The count is atomic because handles are closed without the store's lock (RegCloseKey).
    // Taking a reference needs no ordering, as the caller already holds one.
    void addRef() { __atomic_add_fetch(&refs, 1, __ATOMIC_RELAXED); }
    void release()
    {
        // Acquire-release makes what other threads did to the node before dropping their
        // references visible to the thread that deletes it.
        if (__atomic_sub_fetch(&refs, 1, __ATOMIC_ACQ_REL) == 0)
            delete this;
    }
    // Starts at 1 for the creator; platRef::adopt takes over that reference instead of adding a
    // second.
    long refs = 1;
    std::u16string name, cls;
    FILETIME lastWrite = {0, 0};
    // Set for a key that lives in memory only: writeNode leaves it out together with everything
    // below it.
    bool isVolatile = false;
    // Set by markDeleted while handles may still point here; resolve turns it into
    // ERROR_KEY_DELETED.
    bool deleted = false;
    RegNode *parent = nullptr;                  /* valid while not deleted */
    // The key is fold(name), which makes lookups case-blind and fixes the order that enumeration
    // and the file use. The spelling to show is in the child's own name.
    std::map<std::u16string, NodeRef> children; /* by folded name */
    // In the order the values were first set. RegEnumValue indexes this vector directly, so
    // erasing one moves the later ones down.
    std::vector<RegValue> values;
};

// The index is the distance from 0x80000000, the first predefined handle; rootIndex, kRootNames
// and Store::roots all rely on this numbering.
constexpr int kRoots = 6;
constexpr int kPerformanceRoot = 4; /* HKEY_PERFORMANCE_DATA: no such data here */
// The names used in the file's key lines. The null entry is kPerformanceRoot, which is neither
// saved nor loaded, so loops over the names must test for null.
const char *const kRootNames[kRoots] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", nullptr, "HKEY_CURRENT_CONFIG"};

// The lock guards the whole tree, every node's fields, and file. An empty file name means the
// registry is held in memory only.
struct Store {
    std::mutex lock;
    NodeRef roots[kRoots];
    std::string file;
};

FILETIME now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// Fills all kRoots entries, the performance one included, so code walking the array never meets a
// null reference. Roots have no name and no parent; deleteKeyT recognises them by the missing
// parent.
void newRoots(NodeRef *roots)
{
    for (int i = 0; i < kRoots; i++) {
        roots[i] = platRef<RegNode>::adopt(new RegNode());
        roots[i]->lastWrite = now();
    }
}

Store &store()
{
    // Built once, on first use, under the language's thread-safe initialisation of statics. It is
    // never destroyed, so calls made while the process exits still find it.
    static Store *s = [] {
        Store *st = new Store;
        newRoots(st->roots);
        return st;
    }();
    return *s;
}

// What an HKEY other than a predefined root refers to. The access is fixed when the handle is
// opened and checked by resolve on each use; two handles to one key can carry different rights.
class KeyObject : public platKernelObject {
public:
    KeyObject(NodeRef n, REGSAM a) : platKernelObject(PLAT_HANDLE_REGKEY), node(std::move(n)), access(a) {}
    NodeRef node;
    REGSAM access;
};

/* ---- names ---------------------------------------------------------------- */

char16_t foldUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? (char16_t)(c - 32) : c;
    // Half of a surrogate pair is not a character, so it has no case. Letters beyond U+FFFF
    // therefore match only in the same case.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    // A locale of its own keeps folding independent of the program's setlocale; otherwise map keys
    // made before and after a change could disagree. If it cannot be created, only ASCII letters
    // fold.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!utf8)
        return c;
    wint_t u = towupper_l((wint_t)c, utf8);
    // An upper-case form that does not fit in one unit is dropped and the character stays as it
    // is.
    return u <= 0xFFFF ? (char16_t)u : c;
}

std::u16string fold(const std::u16string &s)
{
    std::u16string f(s);
    for (char16_t &c : f)
        c = foldUnit(c);
    return f;
}

// The textIn and textOut overloads let the templates below serve both the A and the W calls: names
// are UTF-16 inside, and the char forms convert from and to UTF-8. A null pointer becomes an empty
// string, so a null value name means the default value.
LSTATUS textIn(const char16_t *s, std::u16string &out)
{
    out = s ? std::u16string(s) : std::u16string();
    return ERROR_SUCCESS;
}

LSTATUS textIn(const char *s, std::u16string &out)
{
    out.clear();
    if (s && !platUtf8ToUtf16(s, strlen(s), out))
        return ERROR_NO_UNICODE_TRANSLATION;
    return ERROR_SUCCESS;
}

LSTATUS textOut(const std::u16string &s, std::u16string &out)
{
    out = s;
    return ERROR_SUCCESS;
}

// Fails for a name with a lone surrogate, which UTF-8 cannot carry; such a key or value is
// reachable through the W calls only.
LSTATUS textOut(const std::u16string &s, std::string &out)
{
    return platUtf16ToUtf8(s.data(), s.size(), out) ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
}

// Splits at backslashes. An empty path gives no parts and so stands for the key itself. A leading
// or doubled separator fails with ERROR_BAD_PATHNAME, which keeps empty key names out of the tree.
LSTATUS splitPath(const std::u16string &path, std::vector<std::u16string> &parts)
{
    parts.clear();
    if (path.empty())
        return ERROR_SUCCESS;
    size_t start = 0;
    for (;;) {
        size_t sep = path.find(u'\\', start);
        std::u16string part = path.substr(start, sep == std::u16string::npos ? std::u16string::npos : sep - start);
        if (part.empty()) {
            if (sep == std::u16string::npos && !parts.empty())
                break; /* one trailing separator */
            return ERROR_BAD_PATHNAME;
        }
        parts.push_back(part);
        if (sep == std::u16string::npos)
            break;
        start = sep + 1;
        if (start == path.size())
            break;
    }
    return ERROR_SUCCESS;
}

/* ---- data ----------------------------------------------------------------- */

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Reads little-endian pairs whatever the alignment: bytes 41 00 give U+0041. An odd last byte is
// ignored, so callers that need an exact round trip must check the size first (plainText does).
std::u16string unitsOf(const std::vector<BYTE> &d)
{
    std::u16string u(d.size() / 2, u'\0');
    for (size_t i = 0; i < u.size(); i++)
        u[i] = (char16_t)(d[2 * i] | (d[2 * i + 1] << 8));
    return u;
}

std::vector<BYTE> bytesOf(const std::u16string &u)
{
    std::vector<BYTE> d(u.size() * 2);
    for (size_t i = 0; i < u.size(); i++) {
        d[2 * i] = (BYTE)(u[i] & 0xFF);
        d[2 * i + 1] = (BYTE)(u[i] >> 8);
    }
    return d;
}

/* Stored data as the caller's form sees it. */
template <class C> LSTATUS dataOut(const RegValue &v, std::vector<BYTE> &out)
{
    // Only text read through an A call is converted. The length alone bounds the conversion, so
    // the NULs between the strings of a REG_MULTI_SZ do not end it.
    if (sizeof(C) == 2 || !isText(v.type)) {
        out = v.data;
        return ERROR_SUCCESS;
    }
    std::u16string u = unitsOf(v.data);
    std::string s;
    if (!platUtf16ToUtf8(u.data(), u.size(), s))
        return ERROR_NO_UNICODE_TRANSLATION;
    out.assign(s.begin(), s.end());
    return ERROR_SUCCESS;
}

/* The caller's data as it is stored. */
template <class C> LSTATUS dataIn(DWORD type, const BYTE *data, DWORD size, std::vector<BYTE> &out)
{
    if (sizeof(C) == 2 || !isText(type)) {
        out.assign(data, data + size);
        return ERROR_SUCCESS;
    }
    std::u16string u;
    if (!platUtf8ToUtf16((const char *)data, size, u))
        return ERROR_NO_UNICODE_TRANSLATION;
    out = bytesOf(u);
    return ERROR_SUCCESS;
}

/* The query convention for data. */
LSTATUS giveData(const std::vector<BYTE> &d, DWORD type, LPDWORD typeOut, LPBYTE data, LPDWORD size)
{
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    // The type is delivered before the size check, so a caller whose buffer is too small still
    // learns it.
    if (typeOut)
        *typeOut = type;
    if (!size)
        return ERROR_SUCCESS;
    DWORD need = (DWORD)d.size();
    if (data) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        if (need)
            memcpy(data, d.data(), need);
    }
    *size = need;
    return ERROR_SUCCESS;
}

/* The enumeration convention for names: *size units in, the length out. */
template <class C> LSTATUS giveName(const std::u16string &name, C *buffer, LPDWORD size)
{
    std::basic_string<C> s;
    LSTATUS st = textOut(name, s);
    if (st != ERROR_SUCCESS)
        return st;
    // The closing NUL must fit but is not counted in the length returned: "Run" needs *size to be
    // at least 4 and sets it to 3. On failure *size is left alone. The caller must have checked
    // that size is not null.
    if (s.size() + 1 > *size)
        return ERROR_MORE_DATA;
    memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(C));
    *size = (DWORD)s.size();
    return ERROR_SUCCESS;
}

/* ---- keys ----------------------------------------------------------------- */

int rootIndex(HKEY key)
{
    intptr_t v = (intptr_t)key;
    // The 32-bit constant may reach a 64-bit pointer either way: root 1 is accepted as
    // 0xFFFFFFFF80000001 (sign-extended) and as 0x80000001 (zero-extended).
    for (int i = 0; i < kRoots; i++)
        if (v == (intptr_t)(int32_t)(0x80000000u + i) || (uintptr_t)v == 0x80000000u + i)
            return i;
    return -1;
}

// Turns the rights asked for into the rights the handle will carry. Generic bits and
// MAXIMUM_ALLOWED are expanded here because resolve compares specific bits only. Nothing is
// refused: there are no security descriptors, so a caller gets what it asks for.
REGSAM grantedFor(REGSAM desired)
{
    REGSAM g = desired;
    if (desired & (MAXIMUM_ALLOWED | 0x10000000u /* GENERIC_ALL */))
        g |= KEY_ALL_ACCESS;
    if (desired & 0x80000000u) /* GENERIC_READ */
        g |= KEY_READ;
    if (desired & 0x40000000u) /* GENERIC_WRITE */
        g |= KEY_WRITE;
    if (desired & 0x20000000u) /* GENERIC_EXECUTE */
        g |= KEY_EXECUTE;
    return g;
}

/* The key behind a handle, when it is open, not deleted and allows `need`;
** *granted receives the access the handle carries. */
LSTATUS resolve(Store &s, HKEY key, REGSAM need, NodeRef &node, REGSAM *granted = nullptr)
{
    int root = rootIndex(key);
    // Predefined roots carry full access; a handle's own rights replace this below.
    REGSAM access = KEY_ALL_ACCESS;
    if (root >= 0) {
        if (root == kPerformanceRoot)
            return ERROR_INVALID_HANDLE;
        node = s.roots[root];
    } else {
        auto k = platHandleRefAs<KeyObject>((HANDLE)key, PLAT_HANDLE_REGKEY);
        if (!k)
            return ERROR_INVALID_HANDLE;
        node = k->node;
        access = k->access;
    }
    // The handle's reference keeps a deleted node in memory, so the flag is the only sign that it
    // has left the tree.
    if (node->deleted)
        return ERROR_KEY_DELETED;
    // All bits of `need` must be present; with `need` 0 any open handle passes.
    if ((access & need) != need)
        return ERROR_ACCESS_DENIED;
    if (granted)
        *granted = access;
    return ERROR_SUCCESS;
}

LSTATUS openHandle(const NodeRef &node, REGSAM access, PHKEY result)
{
    HANDLE h = platHandleOpen(platRef<KeyObject>::adopt(new KeyObject(node, access)));
    if (!h)
        return (LSTATUS)GetLastError();
    *result = (HKEY)h;
    return ERROR_SUCCESS;
}

// Null when there is no such child. The lock must be held, here and in findValue.
NodeRef child(const NodeRef &node, const std::u16string &name)
{
    auto it = node->children.find(fold(name));
    return it == node->children.end() ? nullptr : it->second;
}

// A linear search that folds each name. The pointer goes into the vector, so it is good only until
// a value is added or erased.
RegValue *findValue(const NodeRef &node, const std::u16string &name)
{
    std::u16string f = fold(name);
    for (RegValue &v : node->values)
        if (fold(v.name) == f)
            return &v;
    return nullptr;
}

/* A new key `name` below node; the store's lock must be held. */
NodeRef addChild(const NodeRef &node, const std::u16string &name, bool isVolatile)
{
    NodeRef next = platRef<RegNode>::adopt(new RegNode());
    next->name = name;
    next->isVolatile = isVolatile;
    next->parent = node.get();
    next->lastWrite = now();
    node->children.emplace(fold(name), next);
    return next;
}

// Marks the whole subtree, so handles open on any key in it fail from now on. Parent pointers are
// cleared because a handle can keep a child alive longer than its parent.
void markDeleted(RegNode *node)
{
    node->deleted = true;
    node->parent = nullptr;
    for (auto &c : node->children)
        markDeleted(c.second.get());
}

/* ---- the text file -------------------------------------------------------- */

void putQuoted(std::string &out, const std::u16string &s)
{
    out += '"';
    char buf[8];
    for (size_t i = 0; i < s.size(); i++) {
        char16_t c = s[i];
        const char16_t *p = s.data() + i;
        char32_t cp;
        if (c >= 0xD800 && c <= 0xDBFF && platUtf16DecodeOne(&p, s.data() + s.size(), &cp)) {
            out.append(buf, platUtf8EncodeOne(cp, buf));
            i++;
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
            snprintf(buf, sizeof buf, "\\u%04X", (unsigned)c);
            out += buf;
        } else {
            out.append(buf, platUtf8EncodeOne(c, buf));
        }
    }
    out += '"';
}

/* Data that the sz form carries exactly. */
bool plainText(const RegValue &v, std::u16string &text)
{
    if ((v.type != REG_SZ && v.type != REG_EXPAND_SZ) || v.data.size() < 2 || v.data.size() % 2)
        return false;
    std::u16string u = unitsOf(v.data);
    if (u.back() != 0)
        return false;
    u.pop_back();
    if (u.find(u'\0') != std::u16string::npos)
        return false;
    std::string scratch;
    if (!platUtf16ToUtf8(u.data(), u.size(), scratch))
        return false;
    text = u;
    return true;
}

// Writes a key, then its children, each with its full path, by recursion. A parent thus precedes
// its children, and class, time and value lines belong to the key line above them, which is how
// loadFile reads them.
void writeNode(std::string &out, const RegNode *node, const std::string &path)
{
    // Leaves out the whole subtree. Nothing is lost by that, since createKeyT allows only volatile
    // keys below a volatile one.
    if (node->isVolatile)
        return;
    out += "key " + path + "\n";
    if (!node->cls.empty()) {
        out += "class ";
        putQuoted(out, node->cls);
        out += "\n";
    }
    uint64_t t = ((uint64_t)node->lastWrite.dwHighDateTime << 32) | node->lastWrite.dwLowDateTime;
    char num[32];
    snprintf(num, sizeof num, "time %llu\n", (unsigned long long)t);
    out += num;
    for (const RegValue &v : node->values) {
        out += "value ";
        putQuoted(out, v.name);
        snprintf(num, sizeof num, " %u", (unsigned)v.type);
        out += num;
        std::u16string text;
        if (plainText(v, text)) {
            out += " sz ";
            putQuoted(out, text);
        } else {
            out += " hex ";
            static const char digits[] = "0123456789abcdef";
            for (BYTE b : v.data) {
                out += digits[b >> 4];
                out += digits[b & 15];
            }
        }
        out += "\n";
    }
    for (const auto &c : node->children) {
        std::string sub = path + " ";
        putQuoted(sub, c.second->name);
        writeNode(out, c.second.get(), sub);
    }
}

// Writes the whole tree, not just the change, to a temporary file and renames it over the real
// one, so a reader finds either the old or the new contents in full. The store's lock must be held
// throughout.
LSTATUS saveLocked(Store &s)
{
    if (s.file.empty())
        return ERROR_SUCCESS;
    std::string text = "VYREND-REGISTRY 1\n";
    for (int i = 0; i < kRoots; i++)
        if (kRootNames[i])
            writeNode(text, s.roots[i].get(), kRootNames[i]);
    // The temporary file is put in the target's own directory because rename cannot cross file
    // systems.
    std::string tmpl = platPathDir(s.file) + "/." + platPathBase(s.file) + ".XXXXXX";
    // mkostemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer; the
    // rename later reads the real name from it.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    platFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return ERROR_REGISTRY_IO_FAILED;
    platUncommittedFile written(name.data());
    bool ok = true;
    for (size_t off = 0; ok && off < text.size();) {
        // write may take only part of the text, so the loop goes on from off. An interrupted call
        // is repeated; a result of 0 counts as failure, which also keeps the loop from spinning.
        ssize_t n = write(fd.get(), text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        off += n > 0 ? (size_t)n : 0;
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = fsync(fd.get()) == 0 && ok;
    // release gives up ownership first, so the descriptor is not closed a second time by fd.
    ok = close(fd.release()) == 0 && ok; /* a failed close may be a lost write */
    if (!ok || rename(name.data(), s.file.c_str()) != 0)
        return ERROR_REGISTRY_IO_FAILED;
    // Reached only when the rename has succeeded, as the temporary name is gone by then; both
    // failure returns leave it uncommitted.
    written.commit();
    return ERROR_SUCCESS;
}

/* A change to a key is done: its write time, then the file. */
LSTATUS changed(Store &s, const NodeRef &node)
{
    node->lastWrite = now();
    // A volatile key is not in the file, so a change to it needs no save.
    return node->isVolatile ? (LSTATUS)ERROR_SUCCESS : saveLocked(s);
}

// Reads one line of the file from left to right, with i as the next unread position. It holds a
// reference to the line, which must outlive it.
struct Cursor {
    const std::string &line;
    size_t i = 0;
    void blanks()
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
    }
    bool atEnd()
    {
        blanks();
        return i >= line.size();
    }
    // Returns an empty string at the end of the line; callers treat that as a missing field or,
    // after hex, as empty data.
    std::string word()
    {
        blanks();
        size_t j = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            i++;
        return line.substr(j, i - j);
    }
    // Decimal digits only, as strtoull alone would accept signs. The largest 64-bit value,
    // 18446744073709551615, has 20 digits; a larger number of 20 digits is caught through errno.
    bool number(uint64_t &v)
    {
        std::string w = word();
        if (w.empty() || w.size() > 20 || w.find_first_not_of("0123456789") != std::string::npos)
            return false;
        errno = 0;
        v = strtoull(w.c_str(), nullptr, 10);
        return errno == 0;
    }
    // Reads one quoted string and leaves i behind its closing quote. It returns false for a
    // missing quote, an unknown or cut-off escape, or bad UTF-8; out may then hold part of the
    // text.
    bool quoted(std::u16string &out)
    {
        blanks();
        out.clear();
        if (i >= line.size() || line[i] != '"')
            return false;
        i++;
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\') {
                if (++i >= line.size())
                    return false;
                char e = line[i++];
                switch (e) {
                case '\\': out += u'\\'; break;
                case '"': out += u'"'; break;
                case 'n': out += u'\n'; break;
                case 'r': out += u'\r'; break;
                case 't': out += u'\t'; break;
                case 'u': {
                    if (i + 4 > line.size())
                        return false;
                    std::string hex = line.substr(i, 4);
                    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                        return false;
                    // Taken as a bare unit with no pairing check, which is how a lone surrogate
                    // comes back.
                    out += (char16_t)strtoul(hex.c_str(), nullptr, 16);
                    i += 4;
                    break;
                }
                default: return false;
                }
                continue;
            }
            // Any other character is decoded whole from UTF-8 and stored as one or two units; i
            // moves by the bytes used.
            const unsigned char *base = (const unsigned char *)line.data();
            const unsigned char *p = base + i, *end = base + line.size();
            char32_t cp;
            if (!platUtf8DecodeOne(&p, end, &cp))
                return false;
            i = (size_t)(p - base);
            char16_t units[2];
            out.append(units, platUtf16EncodeOne(cp, units));
        }
        if (i >= line.size())
            return false;
        i++;
        return true;
    }
};

// An empty word is valid and gives no bytes: that is how a value without data is written.
bool hexBytes(const std::string &w, std::vector<BYTE> &out)
{
    if (w.size() % 2 || w.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out.clear();
    for (size_t i = 0; i < w.size(); i += 2)
        out.push_back((BYTE)strtoul(w.substr(i, 2).c_str(), nullptr, 16));
    return true;
}

// Builds a new tree in roots and leaves the live store untouched, so a bad file costs nothing. The
// first statement must be the header; after that each line acts on the key named last.
LSTATUS loadFile(const std::string &path, NodeRef *roots)
{
    newRoots(roots);
    platFileStream f(fopen(path.c_str(), "re"));
    // A file that does not exist yet is an empty registry, and the first save creates it. An
    // existing file without a header is ERROR_BADDB.
    if (!f)
        return errno == ENOENT ? (LSTATUS)ERROR_SUCCESS : (LSTATUS)platWin32ErrorFromErrno(errno);
    LSTATUS st = ERROR_SUCCESS;
    bool header = false;
    // The key that class, time and value lines apply to; null until the first key line, so such a
    // line before it is an error.
    NodeRef current;
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t len;
    while (st == ERROR_SUCCESS && (len = getline(&buf, &cap, f.get())) >= 0) {
        std::string line(buf, (size_t)len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        Cursor c{line};
        // atEnd has already skipped the blanks, so c.i is at the first character that counts, and
        // comments may be indented.
        if (c.atEnd() || line[c.i] == '#')
            continue;
        std::string what = c.word();
        if (!header) {
            uint64_t version = 0;
            header = what == "VYREND-REGISTRY" && c.number(version) && version == 1 && c.atEnd();
            if (!header)
                st = ERROR_BADDB;
            continue;
        }
        if (what == "key") {
            std::string rootName = c.word();
            current = nullptr;
            for (int r = 0; r < kRoots; r++)
                if (kRootNames[r] && rootName == kRootNames[r])
                    current = roots[r];
            std::u16string part;
            while (current && !c.atEnd()) {
                // A backslash is refused because splitPath could never produce such a name, so no
                // call could open the key.
                if (!c.quoted(part) || part.empty() || part.find(u'\\') != std::u16string::npos) {
                    current = nullptr;
                    break;
                }
                NodeRef next = child(current, part);
                // Missing parents are created on the way, and a path seen before leads to the same
                // node, so a file edited by hand need not list every level.
                current = next ? next : addChild(current, part, false);
            }
            if (!current)
                st = ERROR_BADDB;
        } else if (what == "class" && current) {
            if (!c.quoted(current->cls) || !c.atEnd())
                st = ERROR_BADDB;
        } else if (what == "time" && current) {
            uint64_t t = 0;
            if (!c.number(t) || !c.atEnd()) {
                st = ERROR_BADDB;
            } else {
                // The reverse of the join in writeNode. It replaces the load time that addChild
                // put there, so write times survive a restart.
                current->lastWrite.dwLowDateTime = (DWORD)t;
                current->lastWrite.dwHighDateTime = (DWORD)(t >> 32);
            }
        } else if (what == "value" && current) {
            RegValue v;
            uint64_t type = 0;
            std::string form;
            if (!c.quoted(v.name) || !c.number(type) || type > 0xFFFFFFFFu) {
                st = ERROR_BADDB;
                break;
            }
            v.type = (DWORD)type;
            form = c.word();
            std::u16string text;
            if (form == "sz" && c.quoted(text)) {
                // Restores the closing NUL that plainText took off.
                text.push_back(u'\0');
                v.data = bytesOf(text);
            } else if (!(form == "hex" && hexBytes(c.word(), v.data))) {
                st = ERROR_BADDB;
                break;
            }
            // Besides trailing text, this refuses a second value whose name differs only in case;
            // lookups would find just the first.
            if (!c.atEnd() || findValue(current, v.name)) {
                st = ERROR_BADDB;
                break;
            }
            current->values.push_back(std::move(v));
        } else {
            st = ERROR_BADDB;
        }
    }
    // getline allocates this buffer and reuses it for all lines. Every error inside the loop
    // leaves by break or by st, not by return, so it is freed on each path.
    free(buf);
    // getline returns -1 for a read error as well as at the end; without this test a half-read
    // file would pass for a complete one.
    if (st == ERROR_SUCCESS && ferror(f.get()))
        st = ERROR_REGISTRY_IO_FAILED;
    if (st == ERROR_SUCCESS && !header)
        st = ERROR_BADDB;
    return st;
}

/* ---- the operations ------------------------------------------------------- */

/* A sub-key argument as its path components. */
template <class C> LSTATUS subKeyPath(const C *subKey, std::vector<std::u16string> &parts)
{
    std::u16string sub;
    LSTATUS st = textIn(subKey, sub);
    return st == ERROR_SUCCESS ? splitPath(sub, parts) : st;
}

/* op(s, node) under the store's lock, on the open key behind `key` that
** allows `need`. */
template <class F> LSTATUS withKey(HKEY key, REGSAM need, F op)
{
    Store &s = store();
    std::lock_guard<std::mutex> g(s.lock);
    NodeRef node;
    LSTATUS st = resolve(s, key, need, node);
    return st == ERROR_SUCCESS ? op(s, node) : st;
}

/* op(s, node) under the store's lock, on the existing key at subKey below key. */
template <class C, class F> LSTATUS withSubKey(HKEY key, const C *subKey, F op)
{
    std::vector<std::u16string> parts;
    LSTATUS st = subKeyPath(subKey, parts);
    if (st != ERROR_SUCCESS)
        return st;
    return withKey(key, 0, [&](Store &s, NodeRef &node) {
        for (const std::u16string &p : parts)
            if (!(node = child(node, p)))
                return (LSTATUS)ERROR_FILE_NOT_FOUND;
        return op(s, node);
    });
}

// A null or empty subKey opens a second, independent handle to the same key, with its own rights.
template <class C> LSTATUS openKeyT(HKEY key, const C *subKey, REGSAM desired, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return withSubKey(key, subKey,
                      [&](Store &, NodeRef &node) { return openHandle(node, grantedFor(desired), result); });
}

template <class C>
LSTATUS createKeyT(HKEY key, const C *subKey, const C *keyClass, DWORD options, REGSAM desired, PHKEY result,
                   LPDWORD disposition)
{
    // Unlike opening, creating needs a subKey pointer; an empty string is accepted and opens the
    // key itself.
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options & REG_OPTION_CREATE_LINK)
        return ERROR_NOT_SUPPORTED;
    std::u16string cls;
    std::vector<std::u16string> parts;
    LSTATUS st = subKeyPath(subKey, parts);
    if (st == ERROR_SUCCESS)
        st = textIn(keyClass, cls);
    if (st != ERROR_SUCCESS)
        return st;
    bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
    Store &s = store();
    std::lock_guard<std::mutex> g(s.lock);
    NodeRef node;
    REGSAM parentAccess;
    if ((st = resolve(s, key, 0, node, &parentAccess)) != ERROR_SUCCESS)
        return st;
    // Walks down the part of the path that exists. With A present and A\B\C asked for, have stops
    // at 1, and B and C are then created.
    size_t have = 0;
    while (have < parts.size()) {
        NodeRef next = child(node, parts[have]);
        if (!next)
            break;
        node = next;
        have++;
    }
    bool created = have < parts.size();
    if (created) {
        // The right is taken from the handle passed in, not from the key where the new part
        // begins.
        if (!(parentAccess & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // writeNode skips everything below a volatile key, so a lasting key placed there would
        // silently miss the file.
        if (node->isVolatile && !isVolatile)
            return ERROR_CHILD_MUST_BE_VOLATILE;
        // Remembers the existing key that gains a child, as node moves down to the last new key.
        // Only that last key gets the class.
        NodeRef top = node;
        for (; have < parts.size(); have++)
            node = addChild(node, parts[have], isVolatile);
        node->cls = cls;
        top->lastWrite = now();
    }
    if ((st = openHandle(node, grantedFor(desired), result)) != ERROR_SUCCESS)
        return st;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    if (created && !isVolatile)
        return saveLocked(s);
    return ERROR_SUCCESS;
}

template <class C> LSTATUS deleteKeyT(HKEY key, const C *subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    // No right is asked of the handle. The children must be gone already: this does not delete a
    // tree.
    return withSubKey(key, subKey, [](Store &s, NodeRef &node) -> LSTATUS {
        if (!node->parent || !node->children.empty())
            return ERROR_ACCESS_DENIED; /* a root, or a key with subkeys */
        RegNode *p = node->parent;
        bool wasVolatile = node->isVolatile;
        // The map's reference goes here; withKey's own reference keeps the node alive for
        // markDeleted. The parent was read before, because markDeleted clears that pointer.
        p->children.erase(fold(node->name));
        markDeleted(node.get());
        p->lastWrite = now();
        return wasVolatile ? (LSTATUS)ERROR_SUCCESS : saveLocked(s);
    });
}

template <class C> LSTATUS deleteValueT(HKEY key, const C *valueName)
{
    std::u16string name;
    LSTATUS st = textIn(valueName, name);
    if (st != ERROR_SUCCESS)
        return st;
    return withKey(key, KEY_SET_VALUE, [&](Store &s, NodeRef &node) -> LSTATUS {
        RegValue *v = findValue(node, name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        // findValue returned a pointer into the vector; its distance from data() gives the
        // position to erase.
        node->values.erase(node->values.begin() + (v - node->values.data()));
        return changed(s, node);
    });
}

template <class C>
LSTATUS enumKeyT(HKEY key, DWORD index, C *name, LPDWORD nameSize, C *keyClass, LPDWORD classSize, PFILETIME lastWrite)
{
    if (!name || !nameSize || (keyClass && !classSize))
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KEY_ENUMERATE_SUB_KEYS, [&](Store &, NodeRef &node) -> LSTATUS {
        if (index >= node->children.size())
            return ERROR_NO_MORE_ITEMS;
        auto it = node->children.begin();
        // The index counts in folded-name order and the walk is linear. Adding or deleting keys
        // between calls shifts the positions, so a caller that deletes while enumerating should
        // count down or stay at index 0.
        std::advance(it, index);
        const RegNode &c = *it->second;
        // Works on a copy, so *nameSize changes only once both the name and the class have fitted.
        DWORD nameUnits = *nameSize;
        LSTATUS st;
        if ((st = giveName(c.name, name, &nameUnits)) != ERROR_SUCCESS)
            return st;
        if (keyClass && (st = giveName(c.cls, keyClass, classSize)) != ERROR_SUCCESS)
            return st;
        *nameSize = nameUnits;
        if (lastWrite)
            *lastWrite = c.lastWrite;
        return ERROR_SUCCESS;
    });
}

template <class C>
LSTATUS enumValueT(HKEY key, DWORD index, C *name, LPDWORD nameSize, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (!name || !nameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KEY_QUERY_VALUE, [&](Store &, NodeRef &node) -> LSTATUS {
        if (index >= node->values.size())
            return ERROR_NO_MORE_ITEMS;
        const RegValue &v = node->values[index];
        std::vector<BYTE> d;
        LSTATUS st;
        // The data is converted before any output is written, so text that has no UTF-8 form fails
        // with the caller's buffers untouched.
        if ((st = dataOut<C>(v, d)) != ERROR_SUCCESS)
            return st;
        DWORD nameUnits = *nameSize;
        if ((st = giveName(v.name, name, &nameUnits)) != ERROR_SUCCESS)
            return st;
        *nameSize = nameUnits;
        return giveData(d, v.type, type, data, dataSize);
    });
}

template <class C>
LSTATUS queryInfoT(HKEY key, C *keyClass, LPDWORD classSize, LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                   LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptorSize,
                   PFILETIME lastWrite)
{
    if (keyClass && !classSize)
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KEY_QUERY_VALUE, [&](Store &, NodeRef &node) -> LSTATUS {
        // Maximum lengths are in the caller's units, without the NUL for names and classes: a key
        // named "é" counts 1 for W and 2 for A. Entries that cannot be converted to the caller's
        // form are left out.
        DWORD maxName = 0, maxCls = 0, maxVName = 0, maxData = 0;
        std::basic_string<C> t;
        for (const auto &c : node->children) {
            if (textOut(c.second->name, t) == ERROR_SUCCESS && t.size() > maxName)
                maxName = (DWORD)t.size();
            if (textOut(c.second->cls, t) == ERROR_SUCCESS && t.size() > maxCls)
                maxCls = (DWORD)t.size();
        }
        std::vector<BYTE> d;
        for (const RegValue &v : node->values) {
            if (textOut(v.name, t) == ERROR_SUCCESS && t.size() > maxVName)
                maxVName = (DWORD)t.size();
            if (dataOut<C>(v, d) == ERROR_SUCCESS && d.size() > maxData)
                maxData = (DWORD)d.size();
        }
        // Handled before the other outputs, so when the class does not fit only *classSize has
        // been written. A null keyClass with a classSize asks for the length alone.
        if (classSize) {
            std::basic_string<C> cls;
            LSTATUS st = textOut(node->cls, cls);
            if (st != ERROR_SUCCESS)
                return st;
            if (keyClass) {
                if (cls.size() + 1 > *classSize) {
                    *classSize = (DWORD)cls.size();
                    return ERROR_MORE_DATA;
                }
                memcpy(keyClass, cls.c_str(), (cls.size() + 1) * sizeof(C));
            }
            *classSize = (DWORD)cls.size();
        }
        if (subKeys)
            *subKeys = (DWORD)node->children.size();
        if (maxSubKeyLen)
            *maxSubKeyLen = maxName;
        if (maxClassLen)
            *maxClassLen = maxCls;
        if (values)
            *values = (DWORD)node->values.size();
        if (maxValueNameLen)
            *maxValueNameLen = maxVName;
        if (maxValueLen)
            *maxValueLen = maxData;
        if (securityDescriptorSize)
            *securityDescriptorSize = 0;
        if (lastWrite)
            *lastWrite = node->lastWrite;
        return ERROR_SUCCESS;
    });
}

template <class C> LSTATUS queryValueT(HKEY key, const C *valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string name;
    LSTATUS st = textIn(valueName, name);
    if (st != ERROR_SUCCESS)
        return st;
    return withKey(key, KEY_QUERY_VALUE, [&](Store &, NodeRef &node) -> LSTATUS {
        const RegValue *v = findValue(node, name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        std::vector<BYTE> d;
        LSTATUS dst = dataOut<C>(*v, d);
        return dst == ERROR_SUCCESS ? giveData(d, v->type, type, data, dataSize) : dst;
    });
}

template <class C> LSTATUS setValueT(HKEY key, const C *valueName, DWORD type, const BYTE *data, DWORD dataSize)
{
    // Null data is allowed with size 0 and stores an empty value.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string name;
    std::vector<BYTE> stored;
    LSTATUS st = textIn(valueName, name);
    if (st == ERROR_SUCCESS)
        st = dataIn<C>(type, data, dataSize, stored);
    if (st != ERROR_SUCCESS)
        return st;
    return withKey(key, KEY_SET_VALUE, [&](Store &s, NodeRef &node) {
        // Setting an existing value keeps its position and the spelling of its name; only type and
        // data change. A new one goes to the end.
        RegValue *v = findValue(node, name);
        if (v) {
            v->type = type;
            v->data = std::move(stored);
        } else {
            node->values.push_back(RegValue{name, type, std::move(stored)});
        }
        return changed(s, node);
    });
}

template <class C> LSTATUS connectT(const C *machineName, HKEY key, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string machine;
    if (machineName && !platTextIn(machineName, machine))
        return ERROR_INVALID_NAME;
    if (!platIsLocalMachine(machine))
        return ERROR_BAD_NETPATH;
    // Only these two roots are given for a machine name. The result is a real handle with full
    // access, which the caller must close, unlike the predefined root it stands for.
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS)
        return ERROR_INVALID_HANDLE;
    Store &s = store();
    std::lock_guard<std::mutex> g(s.lock);
    return openHandle(s.roots[rootIndex(key)], KEY_ALL_ACCESS, result);
}

} // namespace

LSTATUS RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result) { return connectT(machineName, key, result); }

LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result) { return connectT(machineName, key, result); }

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    // With no sub-key this form hands back the same handle, not a new one, so a single RegCloseKey
    // ends both. The key is still resolved, so a bad or deleted one fails and gives null.
    if (result && (!subKey || !*subKey)) {
        LSTATUS st = withKey(key, 0, [](Store &, NodeRef &) { return (LSTATUS)ERROR_SUCCESS; });
        *result = st == ERROR_SUCCESS ? key : nullptr;
        return st;
    }
    return openKeyT(key, subKey, MAXIMUM_ALLOWED, result);
}

LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    if (result && (!subKey || !*subKey))
        return RegOpenKeyA(key, nullptr, result);
    return openKeyT(key, subKey, MAXIMUM_ALLOWED, result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    return openKeyT(key, subKey, desired, result);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    return openKeyT(key, subKey, desired, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR keyClass, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    return createKeyT(key, subKey, (LPCSTR)keyClass, options, desired, result, disposition);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    return createKeyT(key, subKey, (LPCWSTR)keyClass, options, desired, result, disposition);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return deleteKeyT(key, subKey); }

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return deleteKeyT(key, subKey); }

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) { return deleteValueT(key, valueName); }

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return deleteValueT(key, valueName); }

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass, LPDWORD classSize,
                      PFILETIME lastWriteTime)
{
    return enumKeyT(key, index, name, nameSize, keyClass, classSize, lastWriteTime);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass, LPDWORD classSize,
                      PFILETIME lastWriteTime)
{
    return enumKeyT(key, index, name, nameSize, keyClass, classSize, lastWriteTime);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    return enumValueT(key, index, name, nameSize, type, data, dataSize);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    return enumValueT(key, index, name, nameSize, type, data, dataSize);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                         LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
{
    return queryInfoT(key, keyClass, classSize, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                      maxValueLen, securityDescriptorSize, lastWriteTime);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                         LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime)
{
    return queryInfoT(key, keyClass, classSize, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                      maxValueLen, securityDescriptorSize, lastWriteTime);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return queryValueT(key, valueName, type, data, dataSize);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return queryValueT(key, valueName, type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE *data, DWORD dataSize)
{
    return setValueT(key, valueName, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE *data, DWORD dataSize)
{
    return setValueT(key, valueName, type, data, dataSize);
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined roots are not kernel objects; closing one succeeds and changes nothing.
    if (rootIndex(key) >= 0)
        return ERROR_SUCCESS;
    // Checks the type first, because CloseHandle takes other kinds of handle too, and a file
    // handle passed by mistake must stay open.
    if (!platHandleRef((HANDLE)key, PLAT_HANDLE_REGKEY))
        return ERROR_INVALID_HANDLE;
    return CloseHandle((HANDLE)key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Swaps the registry for the one in the file, or with null detaches from the file and keeps the
// present contents in memory.
LSTATUS platRegUseFile(const char *path)
{
    Store &s = store();
    std::lock_guard<std::mutex> g(s.lock);
    if (!path) {
        s.file.clear();
        return ERROR_SUCCESS;
    }
    // Loaded aside, so on failure the old tree, its open handles and the old file name all stay in
    // use.
    NodeRef roots[kRoots];
    LSTATUS st = loadFile(path, roots);
    if (st != ERROR_SUCCESS)
        return st;
    for (int i = 0; i < kRoots; i++) {
        // Handles opened on the old tree now fail with ERROR_KEY_DELETED instead of changing keys
        // that would no longer be saved.
        markDeleted(s.roots[i].get());
        s.roots[i] = roots[i];
    }
    s.file = path;
    return ERROR_SUCCESS;
}
