/*
** Registry nodes: one interface over a hierarchical store of keys and named
** values, whichever back-end holds it: the Win32 registry of the platform
** layer (qmoRegistryMSNode) or a text file loaded into a tree of in-memory
** nodes (qmoRegistryUnixNode) and written back when the store closes.
**
** A qmoRegistry is one open store; a qmoRegistryKey an open key in it.
** Values are strings (kind 0), 32-bit numbers (1) or bytes (2); kind 3 is
** any other kind, only reported. Failures answer false or null and record
** a code (qmoObject::GetError) in the object called: 1 a text-file line
** does not parse, 2 the file cannot be written back or closed, 3 keys were
** still open at Close, 448-460 the QMO_REG_E_ codes below. Nothing throws.
**
** Invariants: in-memory nodes belong to their tree and count the keys that
** hold them open; a node is deleted only while no key holds it or anything
** below it. A store with open keys does not close: its tree, and so every
** open key, stays valid until the keys are closed (or the store destroyed,
** which closes them first).
*/
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/platreg.h"
#include "platform/vyrexport.h"

class qmoFileStream;
class qmoRegistry;
class qmoRegistryUnixNode;

enum {
    QMO_REG_STRING = 0,
    QMO_REG_DWORD = 1,
    QMO_REG_BINARY = 2,
    QMO_REG_OTHER = 3,
};

enum {
    QMO_REG_E_PARSE = 1,
    QMO_REG_E_WRITE = 2,
    QMO_REG_E_KEYS_OPEN = 3,
    QMO_REG_E_VALUE_NAME = 448, /* a CR or LF */
    QMO_REG_E_KEY_NAME = 449,   /* one of \ / : * ? [ ] CR LF */
    QMO_REG_E_KEY_PATH = 450,   /* one of / : * ? [ ] LF CR, or a leading backslash */
    QMO_REG_E_STRING = 451,     /* a CR or LF in a string value */
    QMO_REG_E_NO_KEY = 452,
    QMO_REG_E_NO_VALUE = 453,
    QMO_REG_E_DELETE_OPEN = 454, /* the subkey to delete does not open */
    QMO_REG_E_HAS_SUBKEYS = 455,
    QMO_REG_E_NODE_OPEN = 456,
    QMO_REG_E_KIND = 458,
    QMO_REG_E_BUFFER = 459,
    QMO_REG_E_SYSTEM = 460,
};

/* One value: kind, size and an owned copy of the bytes. */
class VYR_EXPORT qmoRegistryData {
public:
    qmoRegistryData(int kind, const void *bytes, uint32_t size);
    ~qmoRegistryData();
    int GetKind() const { return m_kind; }
    uint32_t GetSize() const { return m_size; }
    const unsigned char *GetBytes() const { return m_bytes; }

private:
    int32_t m_kind;
    uint32_t m_size;
    unsigned char *m_bytes;

    qmoRegistryData(const qmoRegistryData &) = delete;
    qmoRegistryData &operator=(const qmoRegistryData &) = delete;
};

/* Names in plain byte order (case matters). */
struct qmoRegistryNameLess {
    bool operator()(const qmoString &a, const qmoString &b) const;
};

/* Maps from name to entry; each owns its entries and deletes them with
** itself. */
class VYR_EXPORT qmoRegistryNodeMap : public std::map<qmoString, qmoRegistryUnixNode *, qmoRegistryNameLess> {
public:
    qmoRegistryNodeMap() = default;
    ~qmoRegistryNodeMap();
    qmoRegistryNodeMap(const qmoRegistryNodeMap &) = delete;
    qmoRegistryNodeMap &operator=(const qmoRegistryNodeMap &) = delete;
};
class VYR_EXPORT qmoRegistryDataMap : public std::map<qmoString, qmoRegistryData *, qmoRegistryNameLess> {
public:
    qmoRegistryDataMap() = default;
    ~qmoRegistryDataMap();
    qmoRegistryDataMap(const qmoRegistryDataMap &) = delete;
    qmoRegistryDataMap &operator=(const qmoRegistryDataMap &) = delete;
    /* Replaces any value of that name; false when out of memory. */
    bool Put(const char *name, int kind, const void *bytes, uint32_t size);
};

class VYR_EXPORT qmoRegistryNode : public qmoObject {
public:
    ~qmoRegistryNode() override;
    /* An existing key below this one; null with 452 when missing. */
    virtual qmoRegistryNode *OpenNode(const char *path, bool readOnly) = 0;
    /* Opens or creates the key. */
    virtual qmoRegistryNode *CreateNode(const char *path) = 0;
    /* Deletes a direct subkey. */
    virtual bool DeleteNode(const char *name) = 0;
    virtual bool CloseNode() = 0;
    virtual bool SetValue(const char *name, const void *bytes, uint32_t size, int kind) = 0;
    /* *bytes: a new block (free with qmoFree). */
    virtual bool GetValue(const char *name, void **bytes, uint32_t *size, int *kind) = 0;
    virtual bool QueryValue(const char *name, uint32_t *size, int *kind) = 0;
    virtual bool DeleteValue(const char *name) = 0;
    virtual bool CountSubKeys(int *count) = 0;
    virtual bool CountValues(int *count) = 0;
    /* The subkey names (nodes may be null) and the values; whether the
    ** caller deletes the map is the back-end's rule. */
    virtual qmoRegistryNodeMap *SubKeyMap() = 0;
    virtual qmoRegistryDataMap *ValueMap() = 0;
    /* The last Win32 registry result; 0 for in-memory nodes. */
    virtual int LastSystemError() = 0;
    /* Whether a key that opened this node deletes it on closing. */
    virtual bool KeyOwnsNode() = 0;

protected:
    qmoRegistryNode() = default;
};

/* Over a Win32 key handle; the maps it gives are the caller's to delete. */
class VYR_EXPORT qmoRegistryMSNode : public qmoRegistryNode {
public:
    explicit qmoRegistryMSNode(HKEY key);
    ~qmoRegistryMSNode() override;
    qmoRegistryNode *OpenNode(const char *path, bool readOnly) override;
    qmoRegistryNode *CreateNode(const char *path) override;
    bool DeleteNode(const char *name) override;
    bool CloseNode() override;
    bool SetValue(const char *name, const void *bytes, uint32_t size, int kind) override;
    bool GetValue(const char *name, void **bytes, uint32_t *size, int *kind) override;
    bool QueryValue(const char *name, uint32_t *size, int *kind) override;
    bool DeleteValue(const char *name) override;
    bool CountSubKeys(int *count) override;
    bool CountValues(int *count) override;
    qmoRegistryNodeMap *SubKeyMap() override;
    qmoRegistryDataMap *ValueMap() override;
    int LastSystemError() override { return m_lastError; }
    bool KeyOwnsNode() override { return true; }

private:
    /* Stores the result; a failure records code (460 unless given). */
    bool Result(LSTATUS result, int notFoundCode = QMO_REG_E_SYSTEM);
    bool Info(DWORD *subKeys, DWORD *maxSubKeyLen, DWORD *values, DWORD *maxValueNameLen, DWORD *maxValueLen);

    HKEY m_key;
    int32_t m_lastError = 0;
};

/* One key of a text-file store; the tree owns its nodes and the maps it
** gives are the node's own. */
class VYR_EXPORT qmoRegistryUnixNode : public qmoRegistryNode {
public:
    qmoRegistryUnixNode() = default;
    ~qmoRegistryUnixNode() override;
    qmoRegistryNode *OpenNode(const char *path, bool readOnly) override;
    qmoRegistryNode *CreateNode(const char *path) override;
    bool DeleteNode(const char *name) override;
    bool CloseNode() override;
    bool SetValue(const char *name, const void *bytes, uint32_t size, int kind) override;
    bool GetValue(const char *name, void **bytes, uint32_t *size, int *kind) override;
    bool QueryValue(const char *name, uint32_t *size, int *kind) override;
    bool DeleteValue(const char *name) override;
    bool CountSubKeys(int *count) override;
    bool CountValues(int *count) override;
    qmoRegistryNodeMap *SubKeyMap() override { return &m_subKeys; }
    qmoRegistryDataMap *ValueMap() override { return &m_values; }
    int LastSystemError() override { return 0; }
    bool KeyOwnsNode() override { return false; }

    int GetOpenCount() const { return m_openCount; }

private:
    qmoRegistryNode *Walk(const char *path, bool create);
    bool HeldOpen() const;
    /* The named value, or end() with code 453 recorded. */
    qmoRegistryDataMap::iterator FindValue(const char *name);

    qmoRegistryNodeMap m_subKeys;
    qmoRegistryDataMap m_values;
    int32_t m_openCount = 0;
};

class VYR_EXPORT qmoRegistryKey : public qmoObject {
public:
    qmoRegistryKey() = default;
    /* Closes the key when it is still open. */
    ~qmoRegistryKey() override;

    /* Path and name checks come first: 450 for a path, 449 for a key name,
    ** 448 for a value name (null counts as invalid). A key that is open is
    ** closed before it opens again. */
    bool Open(qmoRegistryKey &parent, const char *path);
    bool Create(qmoRegistryKey &parent, const char *path);
    /* True when nothing is open; does nothing for a store's root key. */
    bool Close();
    bool DeleteSubKey(const char *name);
    bool GetString(const char *name, qmoString &value);
    bool SetString(const char *name, const char *value);
    bool GetDword(const char *name, int &value);
    bool SetDword(const char *name, int value);
    /* size: the buffer's on entry, the value's on success; 459 (nothing
    ** copied) when the buffer is smaller. */
    bool GetBinary(const char *name, void *buffer, uint32_t &size);
    bool SetBinary(const char *name, const void *bytes, uint32_t size);
    bool GetValueSize(const char *name, uint32_t &size);
    bool GetValueKind(const char *name, int &kind);
    bool DeleteValue(const char *name);
    bool HasSubKeys();
    bool HasValues();

    bool IsOpen() const { return m_node != nullptr; }
    qmoRegistryNode *GetNode() const { return m_node; }
    qmoRegistry *GetRegistry() const { return m_registry; }

private:
    friend class qmoRegistry;
    bool OpenWith(qmoRegistryKey &parent, const char *path, bool create);
    bool Fail(int code);
    bool NodeFailed();
    bool Get(const char *name, int kind, void **bytes, uint32_t *size);
    bool Set(const char *name, const void *bytes, uint32_t size, int kind);
    bool Query(const char *name, uint32_t *size, int *kind);
    /* Drops the key from its store without asking the node (the store is
    ** going). */
    void Detach();

    qmoRegistry *m_registry = nullptr;
    qmoRegistryNode *m_node = nullptr;
    bool m_ownsNode = false;
};

class VYR_EXPORT qmoRegistry : public qmoObject {
public:
    qmoRegistry();
    /* Closes what is still open; open keys are closed first. */
    ~qmoRegistry() override;

    /* mode 0 read-write (a text file is written back on Close), 1 read-only,
    ** other values read-write without writing back. */
    bool OpenClassesRoot(int mode);
    bool OpenCurrentUser(int mode);
    bool OpenLocalMachine(int mode);
    /* False without a code when the file does not open; 1 when a line does
    ** not parse. */
    bool OpenFile(const char *path, int mode);
    /* Writes a read-write text store back (mode 0), then deletes the tree.
    ** The new text is written beside the file and renamed over it (keeping
    ** its mode and, where allowed, its owner), so a reader finds the old
    ** store or the new one, whole; a failed write leaves the old file as it
    ** was (code 2). With keys still open: 3, and nothing changes. */
    bool Close();

    qmoRegistryKey &GetRootKey() { return m_root; }
    int GetMode() const { return m_mode; }
    bool IsReadOnly() const { return m_mode == 1; }
    int CountOpenKeys() const { return m_openKeys; }

private:
    friend class qmoRegistryKey;
    bool OpenPredefined(HKEY key, int mode);
    bool Load(qmoFileStream &in);
    bool Save();
    void DropTree();
    void CloseStreams();

    int32_t m_mode = 0;
    int32_t m_openKeys = 0;
    qmoRegistryKey m_root;
    qmoFileStream *m_in = nullptr;
    qmoFileStream *m_inout = nullptr;
    /* The read-write file's own path, links resolved, for the rename. */
    std::string m_path;
    /* The open keys, so a destroyed store can close them. */
    std::vector<qmoRegistryKey *> m_keys;
};
