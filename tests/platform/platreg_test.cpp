/*
 * Exercises a registry store that lives in memory and can be tied to a text file, through the wide
 * and narrow Win32 calls. For each test the fixture makes a key named after it, and the test works
 * through that handle; the teardown closes it, deletes the whole test tree and detaches the file.
 * The tests go from names, values and enumeration to access rights, and end with a save and reload
 * that must return the same values byte for byte. Attaching a file replaces the contents, so keys
 * opened before become unusable and have to be opened again.
 */
#include "platform/platreg.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "tests/support/vyrtestdir.h"

namespace {

// n counts bytes, also for char16_t arrays, whose sizeof already includes the literal's closing
// NUL.
std::vector<BYTE> bytes(const void *p, size_t n) { return std::vector<BYTE>((const BYTE *)p, (const BYTE *)p + n); }

// One UTF-16 unit takes 2 bytes, so "ab" gives (2 + 1) * 2 = 6.
std::vector<BYTE> wideBytes(const std::u16string &s) /* with its NUL */ { return bytes(s.c_str(), (s.size() + 1) * 2); }

/* Every test works below a key of its own and removes it afterwards. */
class Registry : public ::testing::Test {
protected:
    // TextFileRoundTrip closes and reopens this key on its way; the teardown closes whichever
    // handle it holds last.
    HKEY base = nullptr;
    std::u16string baseName;

    void SetUp() override
    {
        baseName = u"Software\\VyrTest\\" + std::u16string(u"T");
        // Test names are plain ASCII identifiers, so widening them char by char is a full
        // conversion. A name of its own keeps a test away from the others' keys.
        for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            baseName += (char16_t)c;
        DWORD disp = 0;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, baseName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &base, &disp),
            ERROR_SUCCESS);
        // A key that already existed could bring old values along and spoil the counts and orders
        // checked later.
        EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
    }
    void TearDown() override
    {
        RegCloseKey(base);
        deleteTree(HKEY_CURRENT_USER, u"Software\\VyrTest");
        // Detached last, so the next test does not start with this one's file attached.
        platRegUseFile(nullptr);
    }
    // Works depth first, because RegDeleteKeyW refuses a key that still has subkeys. A path that
    // cannot be opened ends the call quietly, so a missing tree is no error.
    static void deleteTree(HKEY root, const std::u16string &path)
    {
        HKEY k;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
            return;
        WCHAR name[256];
        for (;;) {
            // The variable carries the room in and the length out, so it is set again for each
            // call.
            DWORD n = 256;
            // Index 0 is asked for each time, since deleting a child moves the next one to the
            // front; a rising index would skip keys.
            if (RegEnumKeyExW(k, 0, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            deleteTree(k, name);
        }
        RegCloseKey(k);
        RegDeleteKeyW(root, path.c_str());
    }
};

TEST_F(Registry, CreateOpenAndCaseInsensitiveNames)
{
    HKEY k;
    DWORD disp = 0;
    // One call makes all three keys, missing parents included; disp speaks for the last one.
    ASSERT_EQ(RegCreateKeyExW(base, u"Größe\\Ünter\\Blatt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyExW(base, u"GRÖSSE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY) << "ß does not fold to SS unit by unit";
    RegCloseKey(k);
    // Folding covers Ö and Ü as well, and a single backslash at the end is accepted, while an
    // empty part in the middle of a path is an error, as checked below.
    ASSERT_EQ(RegOpenKeyExW(base, u"gRÖßE\\üNTER\\blatt\\", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // The narrow form takes UTF-8 and must arrive at the keys made with UTF-16 names.
    ASSERT_EQ(RegCreateKeyExA(base, "größe\\ünter", 0, nullptr, 0, KEY_READ, nullptr, &k, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);

    EXPECT_EQ(RegOpenKeyExW(base, u"Größe\\Nope", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // k still held the value of a closed key; a failed open has to overwrite it with null, so that
    // no stale handle gets used.
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(RegOpenKeyExW(base, u"a\\\\b", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW((HKEY)(uintptr_t)0x7ffffff0, u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_PERFORMANCE_DATA, nullptr, 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
    // The byte 0xFF never occurs in UTF-8, so the name is reported as untranslatable and not as
    // missing.
    EXPECT_EQ(RegOpenKeyExA(base, "bad\xFF", 0, KEY_READ, &k), ERROR_NO_UNICODE_TRANSLATION);

    HKEY same;
    // This is no second handle: closing it would close the fixture's key, so the test leaves it
    // alone.
    EXPECT_EQ(RegOpenKeyA(base, nullptr, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, base) << "RegOpenKey of no subkey gives the key itself";
    // A predefined root may be passed to the close call, but null may not.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ValuesOfEveryTypeAndShortBuffers)
{
    const std::u16string text = u"Grüße 𝄞";
    // The clef lies outside the basic plane and takes two units, so the text has 8 units and, with
    // its NUL, 18 bytes.
    std::vector<BYTE> sz = wideBytes(text);
    // A multi-string ends with an empty string; the literal's own NUL supplies it, which makes 11
    // units or 22 bytes.
    const char16_t multi[] = u"eins\0zwei\0";
    DWORD dword = 0x2A;
    const BYTE blob[] = {0, 1, 2, 0xFF};
    struct Case {
        // A null name stands for the key's default value, as in the last case.
        const char16_t *name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"Text", REG_SZ, sz},
        {u"Expand", REG_EXPAND_SZ, wideBytes(u"%HOME%/x")},
        {u"Number", REG_DWORD, bytes(&dword, 4)},
        {u"Blob", REG_BINARY, bytes(blob, sizeof blob)},
        {u"Multi", REG_MULTI_SZ, bytes(multi, sizeof multi)},
        {u"Empty", REG_BINARY, {}},
        {nullptr, REG_SZ, wideBytes(u"default")},
    };
    for (const Case &c : cases)
        ASSERT_EQ(RegSetValueExW(base, c.name, 0, c.type, c.data.data(), (DWORD)c.data.size()), ERROR_SUCCESS);
    for (const Case &c : cases) {
        DWORD type = 0, size = 0;
        EXPECT_EQ(RegQueryValueExW(base, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());
        // One byte more than needed, filled with 0xEE, so a wrong size or an untouched buffer
        // shows up in the comparison. It also gives the empty value a real buffer to pass.
        std::vector<BYTE> got(size + 1, 0xEE);
        size = (DWORD)got.size();
        EXPECT_EQ(RegQueryValueExW(base, c.name, nullptr, nullptr, got.data(), &size), ERROR_SUCCESS);
        got.resize(size);
        EXPECT_EQ(got, c.data);
        if (!c.data.empty()) {
            // With one byte too few the call must fail and still report the full size and the
            // type, so that a caller can enlarge the buffer and repeat.
            size = (DWORD)c.data.size() - 1;
            EXPECT_EQ(RegQueryValueExW(base, c.name, nullptr, &type, got.data(), &size), ERROR_MORE_DATA);
            EXPECT_EQ(size, c.data.size());
            EXPECT_EQ(type, c.type);
        }
    }
    BYTE one;
    // Without a size the call cannot know how much fits, so a buffer alone is refused.
    EXPECT_EQ(RegQueryValueExW(base, u"text", nullptr, nullptr, &one, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(base, u"Missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(base, u"TEXT", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
        << "value names ignore case";

    /* Overwriting keeps the value's place. */
    DWORD seven = 7;
    ASSERT_EQ(RegSetValueExW(base, u"text", 0, REG_DWORD, (BYTE *)&seven, 4), ERROR_SUCCESS);
    WCHAR name[32];
    DWORD n = 32;
    // The first spelling stays as well: rewritten as "text", the value is still listed as "Text"
    // at index 0, although its type and data are new.
    EXPECT_EQ(RegEnumValueW(base, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Text");

    EXPECT_EQ(RegDeleteValueW(base, u"BLOB"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(base, u"Blob"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NarrowFormsConvertTextData)
{
    const char text[] = "Größe 日本";
    // sizeof counts the NUL, so the terminator is stored with the text.
    ASSERT_EQ(RegSetValueExA(base, "Name", 0, REG_SZ, (const BYTE *)text, sizeof text), ERROR_SUCCESS);
    std::vector<BYTE> wide = wideBytes(u"Größe 日本");
    std::vector<BYTE> got(64);
    DWORD size = 64, type;
    ASSERT_EQ(RegQueryValueExW(base, u"Name", nullptr, &type, got.data(), &size), ERROR_SUCCESS);
    got.resize(size);
    EXPECT_EQ(got, wide) << "stored as UTF-16";

    char back[64];
    size = 0;
    EXPECT_EQ(RegQueryValueExA(base, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Stored are 9 units, or 18 bytes. The narrow form counts 15: ö and ß take 2 bytes each, the
    // two ideographs 3 each, the other three characters and the NUL 1 each.
    EXPECT_EQ(size, sizeof text) << "sizes in UTF-8 bytes";
    size = 5;
    EXPECT_EQ(RegQueryValueExA(base, "name", nullptr, &type, (BYTE *)back, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    size = sizeof back;
    EXPECT_EQ(RegQueryValueExA(base, "name", nullptr, &type, (BYTE *)back, &size), ERROR_SUCCESS);
    EXPECT_STREQ(back, text);

    const char multi[] = "α\0β\0";
    ASSERT_EQ(RegSetValueExA(base, "Multi", 0, REG_MULTI_SZ, (const BYTE *)multi, sizeof multi), ERROR_SUCCESS);
    size = 64;
    got.assign(64, 0);
    ASSERT_EQ(RegQueryValueExW(base, u"Multi", nullptr, &type, got.data(), &size), ERROR_SUCCESS);
    got.resize(size);
    // The inner and closing NULs must survive the conversion: 7 bytes of UTF-8 become 5 units, or
    // 10 bytes.
    const char16_t wm[] = u"α\0β\0";
    EXPECT_EQ(got, bytes(wm, sizeof wm));

    DWORD v = 5;
    ASSERT_EQ(RegSetValueExA(base, "Num", 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_SUCCESS);
    size = 4;
    DWORD r = 0;
    EXPECT_EQ(RegQueryValueExA(base, "Num", nullptr, &type, (BYTE *)&r, &size), ERROR_SUCCESS);
    EXPECT_EQ(r, 5u) << "other types pass through";
    const char bad[] = "ab\xFF";
    EXPECT_EQ(RegSetValueExA(base, "Bad", 0, REG_SZ, (const BYTE *)bad, sizeof bad), ERROR_NO_UNICODE_TRANSLATION);
    // A text that cannot be converted must leave nothing behind, not even an empty value.
    EXPECT_EQ(RegQueryValueExA(base, "Bad", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EnumerationAndKeyInformation)
{
    for (const char16_t *k : {u"beta", u"Alpha", u"GAMMA", u"älter"}) {
        HKEY h;
        ASSERT_EQ(RegCreateKeyExW(base, k, 0, (LPWSTR)u"Klasse", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    std::vector<std::u16string> keys;
    WCHAR name[64], cls[64];
    for (DWORD i = 0;; i++) {
        // Both counts hold the room in characters on entry and the length without the NUL on
        // return, so they are set again in each round.
        DWORD n = 64, c = 64;
        FILETIME ft;
        LSTATUS st = RegEnumKeyExW(base, i, name, &n, nullptr, cls, &c, &ft);
        if (st == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        EXPECT_EQ(n, std::u16string(name).size());
        EXPECT_EQ(std::u16string(cls), u"Klasse");
        keys.push_back(name);
    }
    // Keys are listed in sorted order without regard to case, not in the order they were made.
    // "älter" comes last because Ä (U+00C4) lies behind the ASCII letters.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA", u"älter"}));
    // "Alpha" needs 5 characters and a NUL, so room for 4 is too little.
    DWORD n = 4;
    EXPECT_EQ(RegEnumKeyExW(base, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    char narrow[8];
    n = 6; /* "älter" is 6 UTF-8 bytes: no room for the NUL */
    EXPECT_EQ(RegEnumKeyExA(base, 3, narrow, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Room for 7 takes the 6 bytes and the NUL; the length returned leaves the NUL out again.
    n = 7;
    EXPECT_EQ(RegEnumKeyExA(base, 3, narrow, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(n, 6u);

    // Each value holds "12345" and its NUL, 6 units or 12 bytes, the size expected below. Values
    // keep the order in which they were made, unlike keys.
    for (const char16_t *v : {u"zeta", u"Eta", u"theta"})
        ASSERT_EQ(RegSetValueExW(base, v, 0, REG_SZ, (const BYTE *)u"12345", 12), ERROR_SUCCESS);
    std::vector<std::u16string> values;
    for (DWORD i = 0;; i++) {
        DWORD nn = 64, type, size = 0;
        LSTATUS st = RegEnumValueW(base, i, name, &nn, nullptr, &type, nullptr, &size);
        if (st == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        EXPECT_EQ(size, 12u);
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"zeta", u"Eta", u"theta"})) << "creation order";
    BYTE data[4];
    DWORD nn = 64, size = sizeof data;
    // The 12 bytes do not fit into 4, and the size needed is reported as for a query by name.
    EXPECT_EQ(RegEnumValueW(base, 0, name, &nn, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    nn = 3;
    EXPECT_EQ(RegEnumValueW(base, 0, name, &nn, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    DWORD subKeys, maxSub, maxCls, vals, maxName, maxData, sec;
    ASSERT_EQ(RegQueryInfoKeyW(base, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxCls, &vals, &maxName, &maxData,
                               &sec, nullptr),
              ERROR_SUCCESS);
    // The maxima use two measures: names and classes count characters without the NUL ("theta" 5,
    // "Klasse" 6), data counts bytes with it (12).
    EXPECT_EQ(subKeys, 4u);
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(maxCls, 6u);
    EXPECT_EQ(vals, 3u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 12u);
    // The narrow form measures the converted text, so buffers sized from its answer suit the
    // narrow calls.
    ASSERT_EQ(RegQueryInfoKeyA(base, nullptr, nullptr, nullptr, nullptr, &maxSub, nullptr, nullptr, nullptr, &maxData,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(maxSub, 6u) << "UTF-8 bytes of \"älter\"";
    EXPECT_EQ(maxData, 6u) << "\"12345\" and its NUL in UTF-8";
    // A class buffer without its size is refused, as a data buffer without one is in
    // RegQueryValueExW.
    EXPECT_EQ(RegQueryInfoKeyW(base, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, DeletionAccessAndVolatileKeys)
{
    HKEY child, grand;
    ASSERT_EQ(RegCreateKeyExW(base, u"c\\g", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &grand, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(base, u"c"), ERROR_ACCESS_DENIED) << "it has a subkey";
    EXPECT_EQ(RegDeleteKeyW(base, u"C\\G"), ERROR_SUCCESS);
    // grand was open while its key was deleted: a write through it now reports the deletion, but
    // the handle still has to be closed.
    EXPECT_EQ(RegSetValueExW(grand, u"v", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    RegCloseKey(grand);
    EXPECT_EQ(RegDeleteKeyW(base, u"c\\g"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED) << "a root stays";

    ASSERT_EQ(RegOpenKeyExW(base, u"c", 0, KEY_READ, &child), ERROR_SUCCESS);
    // Rights belong to the handle, not to the key: opened with KEY_READ, child can neither set
    // values nor create subkeys, though base may do so. The query for key information needs no
    // more than reading.
    EXPECT_EQ(RegSetValueExW(child, u"v", 0, REG_BINARY, nullptr, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(child, u"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &grand, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryInfoKeyW(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);

    HKEY vol, sub;
    ASSERT_EQ(RegCreateKeyExW(base, u"vol", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol, nullptr),
              ERROR_SUCCESS);
    // Volatile keys are left out of the file, so a lasting key below one would lose its parent on
    // saving; the call refuses it.
    EXPECT_EQ(RegCreateKeyExW(vol, u"stays", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(RegCreateKeyExW(vol, u"link", 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_NOT_SUPPORTED);
    RegCloseKey(vol);

    /* A file handle is no key, and a key handle closes once. */
    VyrTestDir dir;
    HANDLE f = CreateFileA((dir / "f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    // The refused close must leave the file open, which the CloseHandle that follows confirms.
    EXPECT_EQ(RegCloseKey((HKEY)f), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(f));
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(base, nullptr, 0, KEY_READ, &k), ERROR_SUCCESS);
    // With no subkey the Ex form gives a new handle, with rights and a close of its own, where
    // RegOpenKeyA returned the same one.
    EXPECT_NE(k, base);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ConnectToTheLocalMachineOnly)
{
    HKEY k;
    // A null machine name means the local machine.
    EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegConnectRegistryA("localhost", HKEY_USERS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // The current user depends on the calling process, so this root cannot be reached through a
    // connection, not even a local one.
    EXPECT_EQ(RegConnectRegistryA(nullptr, HKEY_CURRENT_USER, &k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegConnectRegistryA("\\\\vyr-some-other-host", HKEY_LOCAL_MACHINE, &k), ERROR_BAD_NETPATH);
    EXPECT_EQ(k, nullptr);
}

TEST_F(Registry, TextFileRoundTrip)
{
    VyrTestDir dir;
    std::string file = dir / "registry.txt";
    // The file does not exist yet, which is no error: the store starts without the fixture's key,
    // and the test has to make it again.
    ASSERT_EQ(platRegUseFile(file.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(base, u"x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED)
        << "keys open before belong to the old contents";
    RegCloseKey(base);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, baseName.c_str(), 0, (LPWSTR)u"Klasse \"q\"", 0, KEY_ALL_ACCESS,
                              nullptr, &base, nullptr),
              ERROR_SUCCESS);

    std::u16string odd = u"lone";
    // A low surrogate without its partner is not valid UTF-16 and cannot be written as plain
    // UTF-8, yet the name must come back unchanged.
    odd.push_back((char16_t)0xDC00);
    const char16_t multi[] = u"a\0b\0";
    const BYTE blob[] = {0, 0xFF, 0x0A};
    DWORD num = 0xDEADBEEF;
    // These are the UTF-16 bytes of "ab" with no NUL behind them. A string value may be stored
    // like that, and the reload must not add one.
    std::vector<BYTE> unterminated = {'a', 0, 'b', 0};
    // The values aim at what a text format could lose: backslashes, quotes, line breaks and tabs,
    // an empty name, inner NULs, a type outside the named ones and a value without data.
    struct Value {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    } values[] = {
        {u"Pfad\\mit \"Zeichen\"\n", REG_SZ, wideBytes(u"C:\\Programme\\Größe\t𝄞")},
        {u"", REG_EXPAND_SZ, wideBytes(u"%TMP%")},
        {u"Zahl", REG_DWORD, bytes(&num, 4)},
        {u"Blob", REG_BINARY, bytes(blob, sizeof blob)},
        {u"Multi", REG_MULTI_SZ, bytes(multi, sizeof multi)},
        {odd, REG_SZ, unterminated},
        {u"Typ99", 99, {}},
    };
    for (const Value &v : values)
        ASSERT_EQ(RegSetValueExW(base, v.name.c_str(), 0, v.type, v.data.data(), (DWORD)v.data.size()), ERROR_SUCCESS);
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(base, u"Leer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
    // The last write time noted here must come back after the reload, so the volatile key made
    // next must not show in the saved time.
    FILETIME before;
    ASSERT_EQ(RegQueryInfoKeyW(base, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &before),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(base, u"Flüchtig", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, (const BYTE *)&num, 4), ERROR_SUCCESS);
    RegCloseKey(k);
    // No flush or close comes before this read: a change must be in the file once its call has
    // returned.
    std::string text = VyrTestDir::read(file);
    // Backslash, quote, line feed and tab are escaped as in C, while letters outside ASCII stand
    // as plain UTF-8. The 1 is the number of REG_SZ.
    EXPECT_NE(text.find("value \"Pfad\\\\mit \\\"Zeichen\\\"\\n\" 1 sz \"C:\\\\Programme\\\\Größe\\t𝄞\""),
              std::string::npos)
        << text;

    /* Detached, a change stays in memory only; reading the file back gives
    ** the saved contents. */
    ASSERT_EQ(platRegUseFile(nullptr), ERROR_SUCCESS);
    // base still works here: detaching keeps the contents and the open keys, where attaching a
    // file replaces them. The reload must bring the deleted value back.
    ASSERT_EQ(RegDeleteValueW(base, u"Zahl"), ERROR_SUCCESS);
    // Closed before the reload, after which it would be a key of the replaced contents.
    RegCloseKey(base);
    ASSERT_EQ(platRegUseFile(file.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, baseName.c_str(), 0, KEY_ALL_ACCESS, &base), ERROR_SUCCESS);
    for (const Value &v : values) {
        // 64 bytes are enough for the longest value, the path, with 22 units or 44 bytes.
        std::vector<BYTE> got(64);
        DWORD type, size = 64;
        ASSERT_EQ(RegQueryValueExW(base, v.name.c_str(), nullptr, &type, got.data(), &size), ERROR_SUCCESS);
        got.resize(size);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(got, v.data);
    }
    WCHAR cls[32];
    DWORD clsSize = 32, subKeys;
    FILETIME after;
    ASSERT_EQ(RegQueryInfoKeyW(base, cls, &clsSize, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &after),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(cls), u"Klasse \"q\"");
    EXPECT_EQ(subKeys, 1u) << "the volatile key is not saved";
    // A FILETIME counts steps of 100 ns in two halves. Both must match, so the time may not be
    // rounded on its way through the file.
    EXPECT_EQ(after.dwLowDateTime, before.dwLowDateTime);
    EXPECT_EQ(after.dwHighDateTime, before.dwHighDateTime);

    /* A damaged file is refused and the store stays as it was. */
    std::string bad = dir / "bad.txt";
    // Each text has a defect of its own: no header line, a value before any key, an odd number of
    // hex digits, an unknown root and a line break inside a quoted name.
    for (const char *content :
         {"not a registry\n", "VYREND-REGISTRY 1\nvalue \"x\" 1 hex 00\n",
          "VYREND-REGISTRY 1\nkey HKEY_CURRENT_USER \"a\"\nvalue \"x\" 1 hex 0\n",
          "VYREND-REGISTRY 1\nkey HKEY_NOWHERE\n", "VYREND-REGISTRY 1\nkey HKEY_USERS \"x\nq\"\n"}) {
        ASSERT_TRUE(VyrTestDir::write(bad, content));
        EXPECT_EQ(platRegUseFile(bad.c_str()), ERROR_BADDB) << content;
    }
    // Taking over a file makes open keys unusable, so a base that still finds its value shows that
    // none of the refused files replaced the contents.
    EXPECT_EQ(RegQueryValueExW(base, u"Blob", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

} // namespace
