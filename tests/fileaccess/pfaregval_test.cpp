// Registry values over the platform's store, and the versioned file-type
// registration: the mark, the skipped numbers, existing keys, missing
// prerequisites.
#include <gtest/gtest.h>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "fileaccess/pfaregval.h"

namespace {

const char VENDOR[] = "Software\\QVL";

/* ".v", built by appending: g++ 12 misreads literal plus temporary. */
std::string extension(int v)
{
    std::string ext = ".";
    ext += std::to_string(v);
    return ext;
}

bool extensionExists(int v)
{
    HKEY key;
    std::string ext = extension(v);
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ext.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A null value name reads the key's default value, which is where the registration puts its texts.
std::string defaultValue(const std::string &key)
{
    char text[260];
    reg_get_string(HKEY_CLASSES_ROOT, key.c_str(), nullptr, sizeof text, text);
    return text;
}

// Starts each test without the vendor key, without the extension keys .1 to .139 and with the
// remembered mark forgotten; teardown repeats the same steps.
class FileTypeRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, VENDOR);
        for (int v = 1; v < 140; v++)
            RegDeleteKeyA(HKEY_CLASSES_ROOT, extension(v).c_str());
        // The mark stays in memory after its first read, so deleting keys alone would let one
        // test's mark reach the next.
        pfaRegisteredMarkForget();
    }
    void TearDown() override { SetUp(); }
    static void prerequisites()
    {
        // The length counts the characters without a terminator: open "%1" has 9 and icon.ico has
        // 8.
        ASSERT_EQ(reg_set_string(HKEY_CURRENT_USER, VENDOR, "vyremsg", 9, "open \"%1\""), 1);
        ASSERT_EQ(reg_set_string(HKEY_CURRENT_USER, VENDOR, "qvlicon", 8, "icon.ico"), 1);
    }
};

} // namespace

TEST_F(FileTypeRegistration, ValuesKeepTheirTypes)
{
    DWORD v = 0;
    EXPECT_EQ(reg_set_dword(HKEY_CURRENT_USER, VENDOR, "n", 0x12345678), 1);
    EXPECT_EQ(reg_get_dword(HKEY_CURRENT_USER, VENDOR, "n", &v), 1);
    EXPECT_EQ(v, 0x12345678u);
    char text[16] = "junk";
    // A value of the other type is refused with 0, and the text buffer is emptied rather than left
    // with its old "junk".
    EXPECT_EQ(reg_get_string(HKEY_CURRENT_USER, VENDOR, "n", sizeof text, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(reg_set_string(HKEY_CURRENT_USER, VENDOR, "s", 5, "hello"), 1);
    EXPECT_EQ(reg_get_dword(HKEY_CURRENT_USER, VENDOR, "s", &v), 0);
    EXPECT_EQ(reg_get_string(HKEY_CURRENT_USER, VENDOR, "s", sizeof text, text), 1);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(reg_get_string(HKEY_CURRENT_USER, "Software\\Nothing", "s", sizeof text, text), 0);
}

TEST_F(FileTypeRegistration, MarkAndSkippedNumbers)
{
    prerequisites();
    ASSERT_EQ(registered_versions_set(120), 1);
    EXPECT_EQ(register_versioned_file_types(125), 125);
    // With the mark at 120 the range runs from 121 to 125; 123 is passed over and 120 lies at the
    // mark, so neither gets a key.
    for (int v : {121, 122, 124, 125})
        EXPECT_TRUE(extensionExists(v)) << v;
    EXPECT_FALSE(extensionExists(123));
    EXPECT_FALSE(extensionExists(120));
    EXPECT_EQ(registered_versions_get(), 125);
    EXPECT_EQ(defaultValue(".124"), "vyreFile");
    EXPECT_EQ(defaultValue("vyreFile"), "VYRECAD Versioned File");
    EXPECT_EQ(defaultValue("vyreFile\\DefaultIcon"), "icon.ico");
    EXPECT_EQ(defaultValue("vyreFile\\shell"), "Open");
    EXPECT_EQ(defaultValue("vyreFile\\shell\\Open\\command"), "open \"%1\"");
    /* At or below the mark nothing is to be done. */
    EXPECT_EQ(register_versioned_file_types(3), 0);
    EXPECT_EQ(register_versioned_file_types(125), 0);
}

TEST_F(FileTypeRegistration, ExistingExtensionKeyIsKept)
{
    prerequisites();
    ASSERT_EQ(registered_versions_set(5), 1);
    ASSERT_EQ(reg_set_string(HKEY_CLASSES_ROOT, ".7", nullptr, 5, "other"), 1);
    // From the mark 5 the call covers 6, 7 and 8. The key .7 is there already and keeps its value,
    // yet the call still returns 8.
    EXPECT_EQ(register_versioned_file_types(8), 8);
    EXPECT_EQ(defaultValue(".7"), "other");
    EXPECT_EQ(defaultValue(".8"), "vyreFile");
    EXPECT_EQ(register_version_extension(1000, "vyreFile", 8), 0);
}

TEST_F(FileTypeRegistration, NothingWithoutTheOpenCommand)
{
    ASSERT_EQ(reg_set_string(HKEY_CURRENT_USER, VENDOR, "qvlicon", 8, "icon.ico"), 1);
    EXPECT_EQ(register_versioned_file_types(4), 0);
    EXPECT_FALSE(extensionExists(1));
    /* The mark was read once (0) and is not read again. */
    ASSERT_EQ(registered_versions_set(10), 1);
    prerequisites();
    // With the mark still held as 0, registering up to 2 has work to do; a fresh read would give
    // 10, and the call would return 0.
    EXPECT_EQ(register_versioned_file_types(2), 2);
    EXPECT_TRUE(extensionExists(1));
}
