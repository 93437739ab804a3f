/*
 * Reads and writes single registry values, opening and closing the key within each call, and
 * builds on that the registration of numeric file extensions. register_versioned_file_types drives
 * the sequence: under the lock it loads the mark, fetches the command and icon texts, writes the
 * file class, adds the extension keys in rising order and stores how far it came. The class goes
 * first because the extension keys refer to it by name. The mark is shared by all threads, so it
 * is touched under markLock.
 */
#include "fileaccess/pfaregval.h"

#include <cstdio>
#include <cstring>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrdebug.h"

namespace {

const char VENDOR_KEY[] = "Software\\QVL";
const char CLASS_NAME[] = "vyreFile";
enum { TEXT_SIZE = 260, HIGHEST_VERSION = 1000 };

// -1 means not loaded yet; a missing stored value loads as 0, so registration then starts at
// version 1.
int mark = -1;
thrMutex *markMutex = nullptr;

thrMutex *markLock() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&markMutex) : nullptr; }

/* Version numbers that never get an extension key. */
bool skipped(int v) { return v == 123 || v == 323 || v == 386; }

/* The default value of root\key; the length counts bytes written. */
bool setDefault(const char *key, const char *text, int length)
{
    return reg_set_string(HKEY_CLASSES_ROOT, key, nullptr, length, text) != 0;
}

} // namespace

void pfaRegisteredMarkForget()
{
    thrMutexGuard lock(markLock());
    mark = -1;
}

extern "C" {

int reg_get_dword(HKEY root, const char *subkey, const char *name, DWORD *out)
try {
    HKEY key;
    if (win32RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    // size goes in as the capacity and comes back as the stored size, which lets the test below
    // turn away data that is not exactly one DWORD.
    DWORD type = REG_NONE, value = 0, size = sizeof value;
    LSTATUS r = win32RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)&value, &size);
    win32RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return 0;
    if (out)
        *out = value;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int reg_set_dword(HKEY root, const char *subkey, const char *name, DWORD value)
try {
    HKEY key;
    DWORD disposition;
    if (win32RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                             &disposition) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = win32RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
    win32RegCloseKey(key);
    return r == ERROR_SUCCESS ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int reg_get_string(HKEY root, const char *subkey, const char *name, int size, char *buffer)
try {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    HKEY key;
    if (win32RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    // bytes is the capacity going in and the stored length coming out. Five bytes stored without a
    // NUL get one at index 5; a text that fills the whole buffer gives up its last byte for it.
    DWORD type = REG_NONE, bytes = (DWORD)size;
    LSTATUS r = win32RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)buffer, &bytes);
    win32RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buffer[0] = '\0';
        return 0;
    }
    /* A stored text need not carry its NUL. */
    buffer[bytes < (DWORD)size ? bytes : (DWORD)size - 1] = '\0';
    return buffer[0] ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int reg_set_string(HKEY root, const char *subkey, const char *name, int length, const char *text)
try {
    if (!text || length < 0)
        return 0;
    HKEY key;
    DWORD disposition;
    if (win32RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                             &disposition) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = win32RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)length);
    win32RegCloseKey(key);
    return r == ERROR_SUCCESS ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int registered_versions_get(void)
try {
    DWORD v = 0;
    return reg_get_dword(HKEY_CURRENT_USER, VENDOR_KEY, "vyreFileVers", &v) ? (int)v : 0;
}
QMO_C_CATCH(qmoNullConv)

int registered_versions_set(int version)
try {
    return reg_set_dword(HKEY_CURRENT_USER, VENDOR_KEY, "vyreFileVers", (DWORD)version);
}
QMO_C_CATCH(qmoNullConv)

int register_file_class(void *, const char *command, const char *icon, char *key, int *key_length)
try {
    if (!command || !icon || !key)
        return 0;
    static const char description[] = "VYRECAD Versioned File";
    // No size is passed for key, so the caller must provide at least 9 bytes: the 8 characters of
    // the class name and the NUL.
    strcpy(key, CLASS_NAME);
    int base = (int)strlen(key);
    if (key_length)
        *key_length = base;
    char sub[TEXT_SIZE];
    // The first failed write ends the function, and the values written before it stay in place.
    if (!setDefault(key, description, (int)strlen(description)))
        return 0;
    snprintf(sub, sizeof sub, "%s\\DefaultIcon", key);
    if (!setDefault(sub, icon, (int)strlen(icon)))
        return 0;
    snprintf(sub, sizeof sub, "%s\\shell", key);
    if (!setDefault(sub, "Open", (int)sizeof "Open")) /* with its NUL, as the class was always written */
        return 0;
    snprintf(sub, sizeof sub, "%s\\shell\\Open", key);
    static const char openWith[] = "Open with VYRECAD";
    if (!setDefault(sub, openWith, (int)strlen(openWith)))
        return 0;
    snprintf(sub, sizeof sub, "%s\\shell\\Open\\command", key);
    return setDefault(sub, command, (int)strlen(command)) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int register_version_extension(int version, const char *class_name, int class_length)
try {
    if (version >= HIGHEST_VERSION || !class_name || class_length < 0)
        return 0;
    char ext[16];
    snprintf(ext, sizeof ext, ".%d", version);
    HKEY key;
    // An extension that already has a key counts as success, so the loop in
    // register_versioned_file_types moves past it instead of stopping there.
    if (win32RegOpenKeyExA(HKEY_CLASSES_ROOT, ext, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        win32RegCloseKey(key); /* an existing key is left alone */
        return 1;
    }
    return setDefault(ext, class_name, class_length) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int register_versioned_file_types(int version)
try {
    thrMutexGuard lock(markLock());
    if (mark < 0)
        mark = registered_versions_get();
    if (mark >= version)
        return 0;
    char command[TEXT_SIZE], icon[TEXT_SIZE];
    // Leaving here does not move the mark, so a later call tries again once both texts are
    // present.
    if (!reg_get_string(HKEY_CURRENT_USER, VENDOR_KEY, "vyremsg", sizeof command, command) ||
        !reg_get_string(HKEY_CURRENT_USER, VENDOR_KEY, "qvlicon", sizeof icon, icon))
        return 0;
    char key[TEXT_SIZE];
    int keyLength = 0;
    if (!register_file_class(nullptr, command, icon, key, &keyLength))
        return 0;
    // With mark 121 and version 124, 122 is written, 123 is passed over but counts as handled, and
    // 124 is written. Asking for 1005 with mark 998 stops at 1000, which the extension writer
    // refuses.
    int v = mark + 1;
    for (; v <= version; v++)
        if (!skipped(v) && !register_version_extension(v, key, keyLength))
            break;
    // v is one past the last number handled, whether the loop ran out or broke off: a failure at
    // 124 gives 123. If the very first new number fails, last equals the mark, nothing is stored
    // and the old mark is returned.
    int last = v - 1;
    if (last > mark) {
        registered_versions_set(last);
        mark = last;
    }
    return last;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
