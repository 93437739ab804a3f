/*
** Registry nodes, keys and stores. See qmoregistry.h.
**
** The text file, a line at a time (lines end with a line feed; characters
** are bytes):
**   [\Software\Tools\]            a key line: the path between "[\" and the
**                                 first "]", opened or created below the
**                                 root ("[\]" is the root itself)
**   "Name"="text"                 a string
**   "Name"=dword:0000001f         a 32-bit number, read with %x
**   "Name"=hex:01,ab              bytes, two hexadecimal digits each
** Other lines are skipped; a value line before any key line, or one that
** does not parse, stops the load with code 1. Names and texts escape a
** double quote as \" and a backslash as \\ (a line feed is written as \"
** too: it cannot be stored). Writing goes depth first from the root, each
** key's values and then its subkeys in byte order, an empty line after
** each key's values. The file is written in text mode like every text file
** of the toolkit, and replaced whole when a store closes (Save).
*/
#include "basictk/baselib/baselibsrc/qmoregistry.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platown.h"

namespace {

bool hasAny(const char *text, const char *set) { return text && strpbrk(text, set) != nullptr; }

bool badValueName(const char *name) { return !name || hasAny(name, "\r\n"); }
bool badKeyName(const char *name) { return !name || !*name || hasAny(name, "\\/:*?[]\r\n"); }
bool badKeyPath(const char *path) { return !path || hasAny(path, "/:*?[]\n\r") || path[0] == '\\'; }

/* A path's words between backslashes; runs of them and ends count once. */
std::vector<std::string> words(const char *path)
{
    std::vector<std::string> out;
    const char *p = path;
    while (*p) {
        while (*p == '\\')
            p++;
        const char *start = p;
        while (*p && *p != '\\')
            p++;
        if (p > start)
            out.emplace_back(start, (size_t)(p - start));
    }
    return out;
}

int kindOfType(DWORD type)
{
    switch (type) {
    case REG_SZ: return QMO_REG_STRING;
    case REG_BINARY: return QMO_REG_BINARY;
    case REG_DWORD: return QMO_REG_DWORD;
    default: return QMO_REG_OTHER;
    }
}

void *copyBlock(const void *bytes, uint32_t size)
{
    void *block = qmoAlloc(size ? size : 1);
    if (block && size)
        memcpy(block, bytes, size);
    return block;
}

/* ---- the text file ---- */

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/* A quoted text starting after its opening quote: \" stands for a quote,
** \\ for a backslash, any other backslash for itself. Sets *end past the
** closing quote; false when there is none. */
bool unquote(const char *p, std::string &out, const char **end)
{
    out.clear();
    for (; *p; p++) {
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) {
            out += *++p;
        } else if (*p == '"') {
            *end = p + 1;
            return true;
        } else {
            out += *p;
        }
    }
    return false;
}

/* The writing escape, in its order: quotes become line feeds, backslashes
** double, line feeds become \". */
std::string escape(const char *text, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        char c = text[i] == '"' ? '\n' : text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* "hex:" items: two hexadecimal digits each, separated by single commas;
** nothing at all is no bytes (what an empty value writes). */
bool parseHex(const char *p, std::string &bytes)
{
    bytes.clear();
    const char *end = p + strlen(p);
    while (end > p && isBlank(end[-1]))
        end--;
    if (end == p)
        return true;
    for (;;) {
        if (end - p < 2 || hexDigit(p[0]) < 0 || hexDigit(p[1]) < 0)
            return false;
        unsigned value = 0;
        char item[3] = {p[0], p[1], 0};
        sscanf(item, "%x", &value);
        bytes += (char)value;
        const char *comma = (const char *)memchr(p, ',', (size_t)(end - p));
        if (!comma)
            return true;
        p = comma + 1;
    }
}

/* One value line into (name, kind, bytes); false when it does not parse. */
bool parseValue(const char *line, std::string &name, int &kind, std::string &bytes)
{
    const char *p = line;
    while (isBlank(*p))
        p++;
    if (*p != '"' || !unquote(p + 1, name, &p) || badValueName(name.c_str()))
        return false;
    while (isBlank(*p))
        p++;
    if (*p != '=')
        return false;
    p++;
    if (!strncmp(p, "dword:", 6)) {
        unsigned value = 0;
        if (sscanf(p + 6, "%x", &value) != 1)
            return false;
        uint32_t v = value;
        kind = QMO_REG_DWORD;
        bytes.assign((const char *)&v, 4);
        return true;
    }
    if (!strncmp(p, "hex:", 4)) {
        kind = QMO_REG_BINARY;
        return parseHex(p + 4, bytes);
    }
    while (isBlank(*p))
        p++;
    const char *rest;
    kind = QMO_REG_STRING;
    return *p == '"' && unquote(p + 1, bytes, &rest);
}

} // namespace

/* ---- values and maps ---- */

qmoRegistryData::qmoRegistryData(int kind, const void *bytes, uint32_t size)
    : m_kind(kind), m_size(size), m_bytes(new unsigned char[size ? size : 1])
{
    if (size)
        memcpy(m_bytes, bytes, size);
}

qmoRegistryData::~qmoRegistryData() { delete[] m_bytes; }

bool qmoRegistryNameLess::operator()(const qmoString &a, const qmoString &b) const
{
    return strcmp(a.c_str() ? a.c_str() : "", b.c_str() ? b.c_str() : "") < 0;
}

qmoRegistryNodeMap::~qmoRegistryNodeMap()
{
    for (auto &e : *this)
        delete e.second;
}

qmoRegistryDataMap::~qmoRegistryDataMap()
{
    for (auto &e : *this)
        delete e.second;
}

bool qmoRegistryDataMap::Put(const char *name, int kind, const void *bytes, uint32_t size)
try {
    qmoRegistryData *data = new qmoRegistryData(kind, bytes, size);
    qmoRegistryData *&slot = (*this)[qmoString(name)];
    delete slot;
    slot = data;
    return true;
} catch (const std::bad_alloc &) {
    return false;
}

qmoRegistryNode::~qmoRegistryNode() = default;

/* ---- the Win32 form ---- */

qmoRegistryMSNode::qmoRegistryMSNode(HKEY key) : m_key(key) {}

qmoRegistryMSNode::~qmoRegistryMSNode()
{
    if (m_key)
        win32RegCloseKey(m_key);
}

bool qmoRegistryMSNode::Result(LSTATUS result, int notFoundCode)
{
    m_lastError = result;
    if (result == ERROR_SUCCESS)
        return true;
    SetError(result == ERROR_FILE_NOT_FOUND ? notFoundCode : QMO_REG_E_SYSTEM);
    return false;
}

/* Read-only opens ask for reading; everything else for all access. */
qmoRegistryNode *qmoRegistryMSNode::OpenNode(const char *path, bool readOnly)
{
    HKEY key = nullptr;
    if (!Result(qmoWin32RegOpenKeyEx(m_key, path, 0, readOnly ? KEY_READ : KEY_ALL_ACCESS, &key), QMO_REG_E_NO_KEY))
        return nullptr;
    return new qmoRegistryMSNode(key);
}

qmoRegistryNode *qmoRegistryMSNode::CreateNode(const char *path)
{
    HKEY key = nullptr;
    if (!Result(qmoWin32RegCreateKeyEx(m_key, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                       nullptr)))
        return nullptr;
    return new qmoRegistryMSNode(key);
}

bool qmoRegistryMSNode::DeleteNode(const char *name) { return Result(qmoWin32RegDeleteKey(m_key, name)); }

bool qmoRegistryMSNode::CloseNode()
{
    bool ok = Result(win32RegCloseKey(m_key));
    m_key = nullptr;
    return ok;
}

bool qmoRegistryMSNode::SetValue(const char *name, const void *bytes, uint32_t size, int kind)
{
    static const DWORD types[] = {REG_SZ, REG_DWORD, REG_BINARY};
    if (kind < 0 || kind > QMO_REG_BINARY) {
        SetError(QMO_REG_E_KIND);
        return false;
    }
    return Result(qmoWin32RegSetValueEx(m_key, name, 0, types[kind], (const BYTE *)bytes, size));
}

bool qmoRegistryMSNode::QueryValue(const char *name, uint32_t *size, int *kind)
{
    DWORD type = 0, n = 0;
    if (!Result(qmoWin32RegQueryValueEx(m_key, name, nullptr, &type, nullptr, &n), QMO_REG_E_NO_VALUE))
        return false;
    if (size)
        *size = n;
    if (kind)
        *kind = kindOfType(type);
    return true;
}

/* Asks for the size, then the data; a value that grew in between is asked
** for again. A size reported first may be an upper bound (narrow text): the
** data's own size counts, so the loop cannot go on for ever. */
bool qmoRegistryMSNode::GetValue(const char *name, void **bytes, uint32_t *size, int *kind)
{
    for (;;) {
        uint32_t want = 0;
        int k = 0;
        if (!QueryValue(name, &want, &k))
            return false;
        void *block = qmoAlloc(want ? want : 1);
        if (!block) {
            SetError(QMO_REG_E_SYSTEM);
            return false;
        }
        DWORD type = 0, got = want;
        LSTATUS rc = qmoWin32RegQueryValueEx(m_key, name, nullptr, &type, (LPBYTE)block, &got);
        if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && got > want)) {
            qmoFree(block);
            continue;
        }
        if (!Result(rc, QMO_REG_E_NO_VALUE)) {
            qmoFree(block);
            return false;
        }
        *bytes = block;
        *size = got;
        *kind = kindOfType(type);
        return true;
    }
}

bool qmoRegistryMSNode::DeleteValue(const char *name)
{
    return Result(qmoWin32RegDeleteValue(m_key, name), QMO_REG_E_NO_VALUE);
}

bool qmoRegistryMSNode::Info(DWORD *subKeys, DWORD *maxSubKeyLen, DWORD *values, DWORD *maxValueNameLen,
                             DWORD *maxValueLen)
{
    return Result(qmoWin32RegQueryInfoKey(m_key, nullptr, nullptr, nullptr, subKeys, maxSubKeyLen, nullptr, values,
                                          maxValueNameLen, maxValueLen, nullptr, nullptr));
}

bool qmoRegistryMSNode::CountSubKeys(int *count)
{
    DWORD n = 0;
    if (!Info(&n, nullptr, nullptr, nullptr, nullptr))
        return false;
    *count = (int)n;
    return true;
}

bool qmoRegistryMSNode::CountValues(int *count)
{
    DWORD n = 0;
    if (!Info(nullptr, nullptr, &n, nullptr, nullptr))
        return false;
    *count = (int)n;
    return true;
}

/* Name lengths come in 16-bit units; the narrow names take up to three
** bytes for each. */
qmoRegistryNodeMap *qmoRegistryMSNode::SubKeyMap()
try {
    DWORD count = 0, longest = 0;
    if (!Info(&count, &longest, nullptr, nullptr, nullptr))
        return nullptr;
    auto *map = new qmoRegistryNodeMap;
    std::vector<char> name((longest + 1) * 3);
    for (DWORD i = 0; i < count; i++) {
        DWORD n = (DWORD)name.size();
        if (qmoWin32RegEnumKeyEx(m_key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            (*map)[qmoString(name.data())] = nullptr;
    }
    return map;
} catch (const std::bad_alloc &) {
    SetError(QMO_REG_E_SYSTEM);
    return nullptr;
}

qmoRegistryDataMap *qmoRegistryMSNode::ValueMap()
try {
    DWORD count = 0, longestName = 0, longestData = 0;
    if (!Info(nullptr, nullptr, &count, &longestName, &longestData))
        return nullptr;
    auto *map = new qmoRegistryDataMap;
    std::vector<char> name((longestName + 1) * 3);
    std::vector<BYTE> data(longestData * 3 + 1);
    for (DWORD i = 0; i < count; i++) {
        DWORD n = (DWORD)name.size(), size = (DWORD)data.size(), type = 0;
        if (qmoWin32RegEnumValue(m_key, i, name.data(), &n, nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
            !map->Put(name.data(), kindOfType(type), data.data(), size))
            throw std::bad_alloc();
    }
    return map;
} catch (const std::bad_alloc &) {
    SetError(QMO_REG_E_SYSTEM);
    return nullptr;
}

/* ---- the in-memory form ---- */

qmoRegistryUnixNode::~qmoRegistryUnixNode() = default;

qmoRegistryNode *qmoRegistryUnixNode::Walk(const char *path, bool create)
try {
    qmoRegistryUnixNode *node = this;
    for (const std::string &w : words(path ? path : "")) {
        auto it = node->m_subKeys.find(qmoString(w.c_str()));
        if (it != node->m_subKeys.end()) {
            node = it->second;
        } else if (create) {
            auto *child = new qmoRegistryUnixNode;
            node->m_subKeys[qmoString(w.c_str())] = child;
            node = child;
        } else {
            SetError(QMO_REG_E_NO_KEY);
            return nullptr;
        }
    }
    node->m_openCount++;
    return node;
} catch (const std::bad_alloc &) {
    SetError(QMO_REG_E_SYSTEM);
    return nullptr;
}

qmoRegistryNode *qmoRegistryUnixNode::OpenNode(const char *path, bool) { return Walk(path, false); }

qmoRegistryNode *qmoRegistryUnixNode::CreateNode(const char *path) { return Walk(path, true); }

bool qmoRegistryUnixNode::HeldOpen() const
{
    if (m_openCount > 0)
        return true;
    for (const auto &e : m_subKeys)
        if (e.second->HeldOpen())
            return true;
    return false;
}

/* A node that a key, or a key below it, still holds is not deleted: the
** key would be left on freed memory. */
bool qmoRegistryUnixNode::DeleteNode(const char *name)
{
    auto it = m_subKeys.find(qmoString(name ? name : ""));
    if (it == m_subKeys.end()) {
        SetError(QMO_REG_E_NO_KEY);
        return false;
    }
    if (it->second->HeldOpen()) {
        SetError(QMO_REG_E_NODE_OPEN);
        return false;
    }
    delete it->second;
    m_subKeys.erase(it);
    return true;
}

bool qmoRegistryUnixNode::CloseNode()
{
    if (m_openCount > 0)
        m_openCount--;
    return true;
}

bool qmoRegistryUnixNode::SetValue(const char *name, const void *bytes, uint32_t size, int kind)
{
    if (!m_values.Put(name ? name : "", kind, bytes, size)) {
        SetError(QMO_REG_E_SYSTEM);
        return false;
    }
    return true;
}

qmoRegistryDataMap::iterator qmoRegistryUnixNode::FindValue(const char *name)
{
    auto it = m_values.find(qmoString(name ? name : ""));
    if (it == m_values.end())
        SetError(QMO_REG_E_NO_VALUE);
    return it;
}

bool qmoRegistryUnixNode::QueryValue(const char *name, uint32_t *size, int *kind)
{
    auto it = FindValue(name);
    if (it == m_values.end())
        return false;
    if (size)
        *size = it->second->GetSize();
    if (kind)
        *kind = it->second->GetKind();
    return true;
}

bool qmoRegistryUnixNode::GetValue(const char *name, void **bytes, uint32_t *size, int *kind)
{
    auto it = FindValue(name);
    if (it == m_values.end())
        return false;
    const qmoRegistryData *data = it->second;
    if (size)
        *size = data->GetSize();
    if (kind)
        *kind = data->GetKind();
    *bytes = copyBlock(data->GetBytes(), data->GetSize());
    if (!*bytes) {
        SetError(QMO_REG_E_SYSTEM);
        return false;
    }
    return true;
}

bool qmoRegistryUnixNode::DeleteValue(const char *name)
{
    auto it = FindValue(name);
    if (it == m_values.end())
        return false;
    delete it->second;
    m_values.erase(it);
    return true;
}

bool qmoRegistryUnixNode::CountSubKeys(int *count)
{
    *count = (int)m_subKeys.size();
    return true;
}

bool qmoRegistryUnixNode::CountValues(int *count)
{
    *count = (int)m_values.size();
    return true;
}

/* ---- keys ---- */

qmoRegistryKey::~qmoRegistryKey()
{
    if (m_registry && &m_registry->m_root != this)
        Close();
}

bool qmoRegistryKey::Fail(int code)
{
    SetError(code);
    return false;
}

bool qmoRegistryKey::NodeFailed() { return Fail(m_node->GetError()); }

bool qmoRegistryKey::OpenWith(qmoRegistryKey &parent, const char *path, bool create)
{
    if (badKeyPath(path))
        return Fail(QMO_REG_E_KEY_PATH);
    /* A store's root key stays its root. */
    if (!parent.m_node || !parent.m_registry || &parent == this || (m_registry && &m_registry->m_root == this))
        return Fail(QMO_REG_E_NO_KEY);
    if (m_node && !Close())
        return false;
    qmoRegistry *store = parent.m_registry;
    qmoRegistryNode *node =
        create ? parent.m_node->CreateNode(path) : parent.m_node->OpenNode(path, store->IsReadOnly());
    if (!node)
        return Fail(parent.m_node->GetError());
    try {
        store->m_keys.push_back(this);
    } catch (const std::bad_alloc &) {
        if (node->KeyOwnsNode())
            delete node;
        else
            node->CloseNode();
        return Fail(QMO_REG_E_SYSTEM);
    }
    m_registry = store;
    m_node = node;
    m_ownsNode = node->KeyOwnsNode();
    store->m_openKeys++;
    ClearError();
    return true;
}

bool qmoRegistryKey::Open(qmoRegistryKey &parent, const char *path) { return OpenWith(parent, path, false); }

bool qmoRegistryKey::Create(qmoRegistryKey &parent, const char *path) { return OpenWith(parent, path, true); }

void qmoRegistryKey::Detach()
{
    auto &keys = m_registry->m_keys;
    keys.erase(std::remove(keys.begin(), keys.end(), this), keys.end());
    m_registry->m_openKeys--;
    if (m_ownsNode)
        delete m_node;
    m_registry = nullptr;
    m_node = nullptr;
    m_ownsNode = false;
}

bool qmoRegistryKey::Close()
{
    if (!m_node || !m_registry || &m_registry->m_root == this)
        return true;
    bool ok = m_node->CloseNode();
    int code = ok ? 0 : m_node->GetError();
    Detach();
    return ok || Fail(code);
}

bool qmoRegistryKey::DeleteSubKey(const char *name)
{
    if (badKeyName(name))
        return Fail(QMO_REG_E_KEY_NAME);
    if (!m_node)
        return Fail(QMO_REG_E_NO_KEY);
    qmoRegistryKey sub;
    if (!sub.Open(*this, name))
        return Fail(QMO_REG_E_DELETE_OPEN);
    int count = 0;
    if (!sub.m_node->CountSubKeys(&count))
        return Fail(sub.m_node->GetError());
    if (count > 0)
        return Fail(QMO_REG_E_HAS_SUBKEYS);
    sub.Close();
    return m_node->DeleteNode(name) || NodeFailed();
}

bool qmoRegistryKey::Get(const char *name, int kind, void **bytes, uint32_t *size)
{
    if (badValueName(name))
        return Fail(QMO_REG_E_VALUE_NAME);
    if (!m_node)
        return Fail(QMO_REG_E_NO_KEY);
    int k = 0;
    if (!m_node->GetValue(name, bytes, size, &k))
        return NodeFailed();
    if (k != kind || (kind == QMO_REG_DWORD && *size != 4)) {
        qmoFree(*bytes);
        *bytes = nullptr;
        return Fail(QMO_REG_E_KIND);
    }
    return true;
}

bool qmoRegistryKey::Set(const char *name, const void *bytes, uint32_t size, int kind)
{
    if (badValueName(name))
        return Fail(QMO_REG_E_VALUE_NAME);
    if (!m_node)
        return Fail(QMO_REG_E_NO_KEY);
    return m_node->SetValue(name, bytes, size, kind) || NodeFailed();
}

/* The Win32 form may keep a terminator with the text: it is not part of
** the string. */
bool qmoRegistryKey::GetString(const char *name, qmoString &value)
{
    void *bytes = nullptr;
    uint32_t size = 0;
    if (!Get(name, QMO_REG_STRING, &bytes, &size))
        return false;
    const char *text = (const char *)bytes;
    while (size > 0 && text[size - 1] == 0)
        size--;
    value = qmoString(std::string(text, size).c_str());
    qmoFree(bytes);
    return true;
}

bool qmoRegistryKey::SetString(const char *name, const char *value)
{
    if (badValueName(name))
        return Fail(QMO_REG_E_VALUE_NAME);
    if (!value || hasAny(value, "\r\n"))
        return Fail(QMO_REG_E_STRING);
    return Set(name, value, (uint32_t)strlen(value), QMO_REG_STRING);
}

bool qmoRegistryKey::GetDword(const char *name, int &value)
{
    void *bytes = nullptr;
    uint32_t size = 0;
    if (!Get(name, QMO_REG_DWORD, &bytes, &size))
        return false;
    int32_t v;
    memcpy(&v, bytes, 4);
    value = v;
    qmoFree(bytes);
    return true;
}

bool qmoRegistryKey::SetDword(const char *name, int value)
{
    int32_t v = value;
    return Set(name, &v, 4, QMO_REG_DWORD);
}

bool qmoRegistryKey::GetBinary(const char *name, void *buffer, uint32_t &size)
{
    void *bytes = nullptr;
    uint32_t have = 0;
    if (!Get(name, QMO_REG_BINARY, &bytes, &have))
        return false;
    bool fits = have <= size;
    if (fits) {
        if (have)
            memcpy(buffer, bytes, have);
        size = have;
    }
    qmoFree(bytes);
    return fits || Fail(QMO_REG_E_BUFFER);
}

bool qmoRegistryKey::SetBinary(const char *name, const void *bytes, uint32_t size)
{
    if (!bytes && size)
        return Fail(QMO_REG_E_BUFFER);
    return Set(name, bytes, size, QMO_REG_BINARY);
}

bool qmoRegistryKey::Query(const char *name, uint32_t *size, int *kind)
{
    if (badValueName(name))
        return Fail(QMO_REG_E_VALUE_NAME);
    if (!m_node)
        return Fail(QMO_REG_E_NO_KEY);
    return m_node->QueryValue(name, size, kind) || NodeFailed();
}

bool qmoRegistryKey::GetValueSize(const char *name, uint32_t &size) { return Query(name, &size, nullptr); }

bool qmoRegistryKey::GetValueKind(const char *name, int &kind) { return Query(name, nullptr, &kind); }

bool qmoRegistryKey::DeleteValue(const char *name)
{
    if (badValueName(name))
        return Fail(QMO_REG_E_VALUE_NAME);
    if (!m_node)
        return Fail(QMO_REG_E_NO_KEY);
    return m_node->DeleteValue(name) || NodeFailed();
}

bool qmoRegistryKey::HasSubKeys()
{
    int n = 0;
    return m_node && m_node->CountSubKeys(&n) && n > 0;
}

bool qmoRegistryKey::HasValues()
{
    int n = 0;
    return m_node && m_node->CountValues(&n) && n > 0;
}

/* ---- stores ---- */

namespace {

/* Where the open file really is (links resolved, separators as the file
** layer read them), so the new text replaces that file. */
std::string openedPath(qmoFileStream &stream, const char *given)
{
    char link[64], buffer[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", stream.GetFileBuf()->GetDescriptor());
    ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    if (n > 0 && buffer[0] == '/')
        return std::string(buffer, (size_t)n);
    char *real = realpath(given, nullptr);
    std::string out = real ? real : given;
    free(real);
    return out;
}

} // namespace

qmoRegistry::qmoRegistry() = default;

qmoRegistry::~qmoRegistry()
{
    while (!m_keys.empty()) {
        qmoRegistryKey *key = m_keys.back();
        key->m_node->CloseNode();
        key->Detach();
    }
    Close();
}

bool qmoRegistry::OpenPredefined(HKEY key, int mode)
{
    if (m_root.m_node && !Close())
        return false;
    m_mode = mode;
    m_root.m_registry = this;
    m_root.m_node = new qmoRegistryMSNode(key);
    m_root.m_ownsNode = true;
    ClearError();
    return true;
}

bool qmoRegistry::OpenClassesRoot(int mode) { return OpenPredefined(HKEY_CLASSES_ROOT, mode); }
bool qmoRegistry::OpenCurrentUser(int mode) { return OpenPredefined(HKEY_CURRENT_USER, mode); }
bool qmoRegistry::OpenLocalMachine(int mode) { return OpenPredefined(HKEY_LOCAL_MACHINE, mode); }

bool qmoRegistry::OpenFile(const char *path, int mode)
{
    if (m_root.m_node && !Close())
        return false;
    ClearError();
    if (!path)
        return false;
    qmoFileStream *stream = new qmoFileStream;
    bool opened = mode == 1 ? stream->Open(path, QMO_OPEN_IN)
                            : stream->Open(path, QMO_OPEN_IN | QMO_OPEN_OUT) ||
                                  stream->Open(path, QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_TRUNC);
    if (!opened) {
        delete stream;
        return false;
    }
    (mode == 1 ? m_in : m_inout) = stream;
    if (mode != 1)
        m_path = openedPath(*stream, path);
    m_mode = mode;
    m_root.m_registry = this;
    m_root.m_node = new qmoRegistryUnixNode;
    m_root.m_ownsNode = true;
    if (!Load(*stream)) {
        DropTree();
        CloseStreams();
        return false;
    }
    return true;
}

bool qmoRegistry::Load(qmoFileStream &in)
{
    qmoRegistryKey current;
    bool ok = true;
    std::string name, bytes;
    while (ok) {
        qmoString line;
        in.ReadString(line, '\n');
        if (in.GetState() != 0 && line.IsNull())
            break;
        const char *text = line.c_str() ? line.c_str() : "";
        const char *p = text;
        while (isBlank(*p))
            p++;
        if (*p == '[') {
            std::string key(p);
            while (!key.empty() && isBlank(key.back()))
                key.pop_back();
            size_t close = key.find(']');
            ok = key.compare(0, 2, "[\\") == 0 && close != std::string::npos && close >= 2 && current.Close() &&
                 current.Create(m_root, key.substr(2, close - 2).c_str());
        } else if (*p == '"') {
            int kind = 0;
            ok = current.IsOpen() && parseValue(p, name, kind, bytes) &&
                 current.m_node->SetValue(name.c_str(), bytes.data(), (uint32_t)bytes.size(), kind);
        }
        if (in.GetState() != 0)
            break;
    }
    current.Close();
    if (!ok)
        SetError(QMO_REG_E_PARSE);
    return ok;
}

namespace {

void saveNode(std::string &text, qmoRegistryUnixNode *node, const std::string &path)
{
    text += "[" + path + "\\]\n";
    char number[16];
    for (const auto &e : *node->ValueMap()) {
        const qmoRegistryData *d = e.second;
        const char *name = e.first.c_str();
        const char *bytes = (const char *)d->GetBytes();
        /* Another kind has no form in the file: its line would make the
        ** whole file unreadable. */
        if (d->GetKind() < QMO_REG_STRING || d->GetKind() > QMO_REG_BINARY)
            continue;
        text += '"';
        text += escape(name, strlen(name));
        text += "\"=";
        if (d->GetKind() == QMO_REG_STRING) {
            text += '"';
            text += escape(bytes, d->GetSize());
            text += '"';
        } else if (d->GetKind() == QMO_REG_DWORD) {
            uint32_t v = 0;
            memcpy(&v, bytes, std::min<uint32_t>(d->GetSize(), 4));
            snprintf(number, sizeof number, "%08x", v);
            text += std::string("dword:") + number;
        } else {
            text += "hex:";
            for (uint32_t i = 0; i < d->GetSize(); i++) {
                snprintf(number, sizeof number, i ? ",%02x" : "%02x", (unsigned char)bytes[i]);
                text += number;
            }
        }
        text += "\n";
    }
    text += "\n";
    for (const auto &e : *node->SubKeyMap())
        saveNode(text, e.second, path + "\\" + e.first.c_str());
}

/* The directory part of a path, with its slash ("" for a bare name). */
std::string directoryOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void syncDirectory(const std::string &dir)
{
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

/* The whole text is written, in text mode, to a new file of its own in the
** store's directory, stored to the disk and renamed over the old file: no
** reader and no failure ever sees a mix of the two. The new file takes the
** old one's mode, and its owner where the process may give it. */
bool qmoRegistry::Save()
try {
    std::string text;
    saveNode(text, static_cast<qmoRegistryUnixNode *>(m_root.m_node), "");
    struct stat old;
    if (fstat(m_inout->GetFileBuf()->GetDescriptor(), &old) != 0)
        return false;
    std::string dir = directoryOf(m_path);
    std::string temp = dir + ".reg.XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    platUncommittedFile written(temp);
    FILE *f = qmo_fdopen(fd, "w");
    if (!f) {
        close(fd);
        return false;
    }
    bool ok = qmo_fwrite(text.data(), 1, text.size(), f) == text.size() && qmo_fflush(f) == 0;
    if (ok && fchown(fd, old.st_uid, old.st_gid) != 0) {
        /* Only a privileged process gives a file away: the owner stays ours. */
    }
    ok = ok && fchmod(fd, old.st_mode & 07777) == 0 && fsync(fd) == 0;
    ok = qmo_fclose(f) == 0 && ok; /* a failed close may be a lost write */
    if (!ok || rename(temp.c_str(), m_path.c_str()) != 0)
        return false;
    written.commit();
    syncDirectory(dir);
    return true;
} catch (const std::bad_alloc &) {
    return false;
}

void qmoRegistry::DropTree()
{
    delete m_root.m_node;
    m_root.m_node = nullptr;
    m_root.m_registry = nullptr;
    m_root.m_ownsNode = false;
}

void qmoRegistry::CloseStreams()
{
    delete m_in;
    delete m_inout;
    m_in = m_inout = nullptr;
    m_path.clear();
}

bool qmoRegistry::Close()
{
    if (m_openKeys > 0) {
        SetError(QMO_REG_E_KEYS_OPEN);
        return false;
    }
    bool ok = true;
    if (m_inout && m_mode == 0 && m_root.m_node)
        ok = Save();
    if (m_inout)
        ok = m_inout->Close() && ok;
    if (m_in)
        m_in->Close();
    if (!ok)
        SetError(QMO_REG_E_WRITE);
    CloseStreams();
    DropTree();
    return ok;
}
