/*
 * Reads, writes and deletes string values below one vendor key of the current user. The exported
 * functions first choose a root, either through the probe or directly, and then pass it to the
 * shared helpers, which build the full path, open the key, do one thing and close it again. A null
 * root from a failed probe needs no special handling by the exported functions, because the
 * helpers turn it into 0. The probe's answer is the module's shared state and is guarded by its
 * own lock, while the registry operations themselves run outside that lock.
 */
#include "coretools/vyrvendorreg.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrregstr.h"
#include "coretools/vyrtrace.h"

namespace {

enum { USER_NAME_SIZE = 257 };
// The operations here ask for this one mask, so a passed probe stays valid between them. A caller
// of vendor_registry_root with another mask makes the next operation probe again.
constexpr REGSAM kMask = KEY_ALL_ACCESS;
const char kCommSubkey[] = "VYR_COMM_MSG_EXE";
const char kCommVersion[] = "CommVersion";

// root and mask mean something only while usable is true. The lock covers all three, so that a
// reader never pairs one probe's root with another's mask.
struct Probe {
    std::mutex lock;
    bool usable = false;
    REGSAM mask = 0;
    HKEY root = nullptr;
};

Probe &probe()
{
    static Probe p;
    return p;
}

/* Runs the probe for mask; the caller holds the lock. */
void runProbe(Probe &p, REGSAM mask)
{
    char user[USER_NAME_SIZE];
    DWORD size = sizeof user;
    if (!qmoWin32GetUserName(user, &size))
        strcpy(user, "anonymous");
    // The vendor key is created first as a non-volatile key, and its result is ignored because the
    // test below decides. Were it missing, the volatile create would make it volatile too, and
    // Windows refuses non-volatile keys below a volatile parent, which would break later settings.
    HKEY key;
    if (win32RegCreateKeyExA(HKEY_CURRENT_USER, VYR_VENDOR_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, mask, nullptr,
                             &key, nullptr) == ERROR_SUCCESS)
        win32RegCloseKey(key);
    std::string test = std::string(VYR_VENDOR_KEY "\\volatile_portmap\\") + user;
    if (win32RegCreateKeyExA(HKEY_CURRENT_USER, test.c_str(), 0, nullptr, REG_OPTION_VOLATILE, mask, nullptr, &key,
                             nullptr) != ERROR_SUCCESS)
        return;
    win32RegCloseKey(key);
    // Creating the key is not enough: it must also open again with the same mask before the probe
    // counts as passed.
    if (win32RegOpenKeyExA(HKEY_CURRENT_USER, test.c_str(), 0, mask, &key) == ERROR_SUCCESS) {
        p.usable = true;
        p.mask = mask;
        p.root = HKEY_CURRENT_USER;
        win32RegCloseKey(key);
    }
    // The test key goes away whether or not it could be opened. Only the user's own level is
    // deleted; volatile_portmap stays.
    win32RegDeleteKeyA(HKEY_CURRENT_USER, test.c_str());
}

std::string vendorPath(const char *subkey) { return std::string(VYR_VENDOR_KEY "\\") + subkey; }

// destination must hold VYR_REG_TEXT_SIZE bytes. It is emptied before the key is opened, so a null
// root or a missing key leaves "" behind.
int getValue(HKEY root, const std::string &path, const char *name, char *destination)
{
    destination[0] = '\0';
    HKEY key;
    if (!root || win32RegOpenKeyExA(root, path.c_str(), 0, kMask, &key) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = vyrRegReadText(key, name, destination);
    win32RegCloseKey(key);
    return r == ERROR_SUCCESS ? 1 : 0;
}

int getVendorValue(bool probed, const char *subkey, const char *name, char *destination)
{
    if (!destination)
        return 0;
    // Emptied before subkey is checked, so a null subkey also leaves "".
    destination[0] = '\0';
    if (!subkey)
        return 0;
    HKEY root = probed ? vendor_registry_root(kMask) : vendor_registry_root_plain(kMask);
    return getValue(root, vendorPath(subkey), name, destination);
}

// text must not be null, which both callers check. The stored size counts the NUL: "abc" is
// written as 4 bytes.
int writeValue(HKEY key, const char *name, const char *text)
{
    return win32RegSetValueExA(key, name, 0, REG_EXPAND_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
}

int setValue(HKEY root, const char *subkey, const char *name, const char *text)
{
    HKEY key;
    // The order of the tests matters: vendorPath builds a std::string from subkey, which must not
    // be null by then. The create call opens an existing key or makes a missing one, including
    // missing levels in between.
    if (!root || !subkey || !text ||
        win32RegCreateKeyExA(root, vendorPath(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kMask, nullptr,
                             &key, nullptr) != ERROR_SUCCESS)
        return 0;
    int ok = writeValue(key, name, text);
    win32RegCloseKey(key);
    return ok;
}

int deleteKey(HKEY root, const char *subkey)
{
    // The && chain is the condition of the ?:, so a null root or subkey gives 0 before vendorPath
    // is reached.
    return root && subkey && win32RegDeleteKeyA(root, vendorPath(subkey).c_str()) == ERROR_SUCCESS ? 1 : 0;
}

int deleteValue(HKEY root, const char *subkey, const char *name)
{
    HKEY key;
    // The key is opened, not created, so deleting a value of a missing key answers 0 and leaves no
    // empty key behind.
    if (!root || !subkey || win32RegOpenKeyExA(root, vendorPath(subkey).c_str(), 0, kMask, &key) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = win32RegDeleteValueA(key, name);
    win32RegCloseKey(key);
    return r == ERROR_SUCCESS ? 1 : 0;
}

// Version 2 gives "CommVersion2". The 16 bytes hold the longest 32-bit number, "-2147483648", with
// its terminator.
std::string commKey(int version)
{
    char number[16];
    snprintf(number, sizeof number, "%d", version);
    return std::string(kCommVersion) + number;
}

} // namespace

// Clearing usable alone forces a new probe; the mask and root are reset with it so that the record
// returns to its initial state.
void vendorRegistryForget()
{
    Probe &p = probe();
    std::lock_guard<std::mutex> guard(p.lock);
    p.usable = false;
    p.mask = 0;
    p.root = nullptr;
}

extern "C" {

HKEY vendor_registry_root(REGSAM mask)
try {
    Probe &p = probe();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        // Another mask voids the earlier answer. A failed probe is not remembered: p.mask keeps
        // its old value and usable stays false, so the next call probes again, even with the
        // earlier mask.
        if (mask != p.mask)
            p.usable = false;
        if (!p.usable)
            runProbe(p, mask);
        if (p.usable)
            return p.root;
    }
    /* The store cannot hold the port map's volatile keys; the caller fails
    ** instead of the process ending. */
    trace_printf("Can not use registry for rpc mapping. portmapper must run\n");
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

HKEY vendor_registry_root_plain(REGSAM)
try {
    return HKEY_CURRENT_USER;
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_get(const char *subkey, const char *name, char *destination)
try {
    return getVendorValue(true, subkey, name, destination);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_get_plain(const char *subkey, const char *name, char *destination)
try {
    return getVendorValue(false, subkey, name, destination);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_set(const char *subkey, const char *name, const char *text)
try {
    return setValue(vendor_registry_root(kMask), subkey, name, text);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_set_plain(const char *subkey, const char *name, const char *text)
try {
    return setValue(vendor_registry_root_plain(kMask), subkey, name, text);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_set_nested(const char *subkey, const char *key_path, const char *name, const char *text)
try {
    // Both names must be non-empty here, while key_path may be null or empty and then the value
    // goes into subkey itself.
    if (!subkey || !name || !text || !*subkey || !*name)
        return 0;
    HKEY root = vendor_registry_root(kMask);
    HKEY key;
    if (!root || win32RegCreateKeyExA(root, vendorPath(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kMask,
                                      nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    const char *part = key_path ? key_path : "";
    // Takes one level per turn. For "a\b", the first turn creates "a" and moves part to "b"; the
    // second finds no backslash, creates "b" and leaves part on the terminator. Empty levels, as
    // in "a\\b" with a doubled backslash, are skipped.
    while (*part) {
        const char *end = strchr(part, '\\');
        std::string level = end ? std::string(part, (size_t)(end - part)) : std::string(part);
        part = end ? end + 1 : part + level.size();
        if (level.empty())
            continue;
        HKEY next;
        LSTATUS r = win32RegCreateKeyExA(key, level.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kMask, nullptr, &next,
                                         nullptr);
        // The parent is closed as soon as the child call returns, whatever its result, so one
        // handle is open between turns and the failure return leaks none. Levels already created
        // stay.
        win32RegCloseKey(key);
        if (r != ERROR_SUCCESS)
            return 0;
        key = next;
    }
    int ok = writeValue(key, name, text);
    win32RegCloseKey(key);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_get_nested(const char *subkey, const char *second, const char *name, char *destination)
try {
    if (!subkey || !name || !destination || !*subkey || !*name)
        return 0;
    destination[0] = '\0';
    std::string path = vendorPath(subkey);
    // The whole path is opened in one call, so second may itself hold several levels.
    if (second)
        path += std::string("\\") + second;
    return getValue(vendor_registry_root(kMask), path, name, destination);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_delete_key(const char *subkey)
try {
    return deleteKey(vendor_registry_root(kMask), subkey);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_delete_key_plain(const char *subkey)
try {
    return deleteKey(vendor_registry_root(kMask), subkey);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_delete_value(const char *subkey, const char *name)
try {
    return deleteValue(vendor_registry_root(kMask), subkey, name);
}
QMO_C_CATCH(qmoNullConv)

int vendor_reg_delete_value_plain(const char *subkey, const char *name)
try {
    return deleteValue(vendor_registry_root_plain(kMask), subkey, name);
}
QMO_C_CATCH(qmoNullConv)

int comm_msg_exe_get(int version, char *destination)
try {
    return destination ? vendor_reg_get_nested(kCommSubkey, commKey(version).c_str(), "FileName", destination) : 0;
}
QMO_C_CATCH(qmoNullConv)

int comm_msg_exe_set(const char *program)
try {
    // The setter and comm_msg_exe_delete work on version 2 only, while the getter reads the
    // version it is given.
    return program ? vendor_reg_set_nested(kCommSubkey, commKey(2).c_str(), "FileName", program) : 0;
}
QMO_C_CATCH(qmoNullConv)

int comm_msg_exe_delete(void)
try {
    // Removes the version's key together with its FileName value; the VYR_COMM_MSG_EXE key above
    // it remains.
    return vendor_reg_delete_key((std::string(kCommSubkey) + "\\" + commKey(2)).c_str());
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
