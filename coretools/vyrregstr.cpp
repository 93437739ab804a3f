/*
 * Reads and writes single registry strings and builds a file type's registration from them.
 * Reading goes through vyrRegReadText, which accepts only a string value that fits whole; writing
 * goes through writeText. vyr_register_mime_type checks its arguments first, then adds the
 * extension keys, the content type, the program id and the icon, testing with keyExists so that
 * existing keys keep their values.
 */
#include "coretools/vyrregstr.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "fileaccess/pfaregval.h"

namespace {

/* The file layer's string writer: creates the key, stores text and NUL. */
bool writeText(HKEY root, const std::string &key, const char *name, const char *text)
{
    // The length passed on includes the NUL.
    return reg_set_string(root, key.c_str(), name, (int)strlen(text) + 1, text) != 0;
}

bool keyExists(HKEY root, const std::string &key)
{
    HKEY k;
    // Any failure to open counts as absence, not only a missing key.
    if (win32RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    win32RegCloseKey(k);
    return true;
}

/* An exception in the registration counts as a failed write. */
using MimeConv = qmoReturnedConv<VYR_MIME_REG_ERROR, VYR_MIME_REG_ERROR>;

} // namespace

LSTATUS vyrRegReadText(HKEY key, const char *name, char *text)
{
    text[0] = '\0';
    // bytes goes in as the buffer's size and comes back as the size of the stored value.
    DWORD type = REG_NONE, bytes = VYR_REG_TEXT_SIZE;
    LSTATUS r = win32RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)text, &bytes);
    if (r == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        r = ERROR_INVALID_DATA;
    /* Without its NUL a text filling the whole buffer would lose a byte. */
    else if (r == ERROR_SUCCESS && bytes == VYR_REG_TEXT_SIZE && text[bytes - 1] != '\0')
        r = ERROR_MORE_DATA;
    if (r != ERROR_SUCCESS) {
        text[0] = '\0';
        return r;
    }
    // Stored data need not end in a NUL: 5 bytes without one get it at text[5]. A full 1024 bytes
    // passed the check above, so the last byte is already NUL.
    text[bytes < VYR_REG_TEXT_SIZE ? bytes : VYR_REG_TEXT_SIZE - 1] = '\0';
    return ERROR_SUCCESS;
}

extern "C" {

int vyr_reg_get_string(HKEY root, const char *subkey, const char *name, char *destination)
try {
    if (!destination)
        return 0;
    HKEY key;
    if (win32RegOpenKeyA(root, subkey, &key) != ERROR_SUCCESS)
        return 0;
    char text[VYR_REG_TEXT_SIZE];
    LSTATUS r = vyrRegReadText(key, name, text);
    win32RegCloseKey(key);
    // After a failed read text is empty, so this copy also clears the destination.
    memcpy(destination, text, strlen(text) + 1);
    return r == ERROR_SUCCESS ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_reg_set_string(HKEY root, const char *subkey, const char *name, const char *text)
try {
    // The null tests come first because a std::string cannot be built from a null subkey.
    return text && subkey && writeText(root, subkey, name, text) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_register_mime_type(const char *content_type, const char *program, const char *description,
                           const char *program_id, const char *icon, const char *const *extensions, int count)
try {
    if (count == 0)
        return 0;
    if (count < 0 || !content_type || !program || !description || !program_id || !extensions)
        return VYR_MIME_BAD_COUNT;
    // All extensions are checked before the first write, so a bad list leaves the registry as it
    // was.
    for (int i = 0; i < count; i++)
        if (!extensions[i])
            return VYR_MIME_BAD_COUNT;
    const HKEY root = HKEY_CLASSES_ROOT;
    for (int i = count - 1; i >= 0; i--) {
        std::string key = std::string(".") + extensions[i];
        // An extension already registered, or listed twice, is passed over.
        if (keyExists(root, key))
            continue;
        if (!writeText(root, key, nullptr, program_id) || !writeText(root, key, "Content Type", content_type))
            return VYR_MIME_REG_ERROR;
    }
    std::string mime = std::string("MIME\\Database\\Content Type\\") + content_type;
    // Only the first extension is recorded for the content type: for "abc" and "def" it is ".abc".
    if (!keyExists(root, mime) && !writeText(root, mime, "Extension", (std::string(".") + extensions[0]).c_str()))
        return VYR_MIME_REG_ERROR;
    if (!keyExists(root, program_id)) {
        // The quotes keep a program path with spaces in one piece.
        std::string command = std::string("\"") + program + "\" %1";
        if (!writeText(root, program_id, nullptr, description) ||
            !writeText(root, std::string(program_id) + "\\shell\\open\\command", nullptr, command.c_str()))
            return VYR_MIME_REG_ERROR;
    }
    if (!icon)
        return 0;
    // The icon has its own test, so it can still be added to a program id that already exists.
    std::string iconKey = std::string(program_id) + "\\DefaultIcon";
    if (!keyExists(root, iconKey) && !writeText(root, iconKey, nullptr, icon))
        return VYR_MIME_REG_ERROR;
    return 0;
}
QMO_C_CATCH(MimeConv)

} // extern "C"
