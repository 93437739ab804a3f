// String values of the registry: the two helpers, the file-type
// registration, and the values under the vendor key with their probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coretools/vyrregstr.h"
#include "coretools/vyrregtestval.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrvendorreg.h"
#include "fileaccess/pfaregtest.h"
#include "tests/coretools/coretools_reg_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

using coretest::RegSlots;

namespace {

class RegistryHelpers : public coretest::RegistryStoreTest {};
class VendorValues : public coretest::RegistryStoreTest {};

// Opens for reading instead of creating, so the question itself cannot bring the key into being.
bool keyExists(HKEY root, const char *path)
{
    HKEY k;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// Reads through vyr_reg_get_string and drops its result, so the text alone tells the cases apart:
// "(untouched)" means the key could not be opened, while an empty text means the value is missing,
// not text or too long.
std::string textOf(HKEY root, const char *path, const char *name)
{
    char buf[VYR_REG_TEXT_SIZE] = "(untouched)";
    vyr_reg_get_string(root, path, name, buf);
    return buf;
}

} // namespace

TEST_F(RegistryHelpers, StringValueReadBackAndMissingCases)
{
    // The bytes c3 a4 are one UTF-8 letter; they must survive both the read through the API and
    // the store's text file checked below.
    EXPECT_EQ(vyr_reg_set_string(HKEY_CURRENT_USER, "Software\\A\\B", "Name", "wert \xc3\xa4"), 1);
    char buf[VYR_REG_TEXT_SIZE] = "sentinel";
    EXPECT_EQ(vyr_reg_get_string(HKEY_CURRENT_USER, "Software\\A\\B", "Name", buf), 1);
    EXPECT_STREQ(buf, "wert \xc3\xa4");
    // The file holds a key path as separately quoted parts, not as one text with backslashes.
    EXPECT_NE(fileText().find("key HKEY_CURRENT_USER \"Software\" \"A\" \"B\"\ntime "), std::string::npos);
    // The 1 is the type REG_SZ; the vendor values further down are stored as 2, REG_EXPAND_SZ.
    EXPECT_NE(fileText().find("value \"Name\" 1 sz \"wert \xc3\xa4\"\n"), std::string::npos);

    /* A missing value under an existing key: 0 and the empty text. */
    strcpy(buf, "sentinel");
    EXPECT_EQ(vyr_reg_get_string(HKEY_CURRENT_USER, "Software\\A\\B", "Other", buf), 0);
    EXPECT_STREQ(buf, "");
    /* A key that cannot be opened leaves the destination untouched. */
    strcpy(buf, "sentinel");
    EXPECT_EQ(vyr_reg_get_string(HKEY_CURRENT_USER, "Software\\Missing", "Name", buf), 0);
    EXPECT_STREQ(buf, "sentinel");
    /* A value that is not text, and one too long for the buffer. */
    setText(HKEY_CURRENT_USER, "Software\\A", "Dword", "abc", REG_BINARY);
    EXPECT_EQ(textOf(HKEY_CURRENT_USER, "Software\\A", "Dword"), "");
    // The NUL counts against the buffer. With a size of 1024, 1024 characters need 1025 bytes and
    // read as empty rather than cut, while the 1023 of "Fits" fill the buffer exactly.
    setText(HKEY_CURRENT_USER, "Software\\A", "Long", std::string(VYR_REG_TEXT_SIZE, 'x').c_str());
    EXPECT_EQ(textOf(HKEY_CURRENT_USER, "Software\\A", "Long"), "");
    setText(HKEY_CURRENT_USER, "Software\\A", "Fits", std::string(VYR_REG_TEXT_SIZE - 1, 'y').c_str());
    EXPECT_EQ(textOf(HKEY_CURRENT_USER, "Software\\A", "Fits"), std::string(VYR_REG_TEXT_SIZE - 1, 'y'));
    EXPECT_EQ(vyr_reg_set_string(HKEY_CURRENT_USER, "Software\\A", "N", nullptr), 0);
}

TEST_F(RegistryHelpers, FileTypeRegistrationWritesMissingKeysOnly)
{
    const char *exts[] = {"vyr", "vyx"};
    // A count of 0 succeeds but writes no extension key; the negative count below is refused with
    // 100.
    EXPECT_EQ(vyr_register_mime_type("model/x-vyr", "/opt/v/bin/view", "Vyr model", "Vyr.Model", nullptr, exts, 0), 0);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, ".vyr"));
    EXPECT_EQ(vyr_register_mime_type("model/x-vyr", "/opt/v/bin/view", "Vyr model", "Vyr.Model", nullptr, exts, -1),
              100);

    /* An extension key that exists already keeps its values. */
    setText(HKEY_CLASSES_ROOT, ".vyx", nullptr, "Other.Class");
    EXPECT_EQ(
        vyr_register_mime_type("model/x-vyr", "/opt/v/bin/view", "Vyr model", "Vyr.Model", "/opt/v/icon.ico", exts, 2),
        0);
    // The test for existing data is made per key, not per value: .vyr was missing and gets both
    // values, while .vyx was there and does not even receive the "Content Type" it lacks.
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, ".vyr", nullptr), "Vyr.Model");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, ".vyr", "Content Type"), "model/x-vyr");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, ".vyx", nullptr), "Other.Class");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, ".vyx", "Content Type"), "");
    // The MIME entry has room for one extension and takes the first of the two in exts.
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\model/x-vyr", "Extension"), ".vyr");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "Vyr.Model", nullptr), "Vyr model");
    // The program path is stored in quotes, so that a path with blanks still reads as one word of
    // the command.
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "Vyr.Model\\shell\\open\\command", nullptr), "\"/opt/v/bin/view\" %1");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "Vyr.Model\\DefaultIcon", nullptr), "/opt/v/icon.ico");

    /* A second registration changes none of the existing keys. */
    EXPECT_EQ(vyr_register_mime_type("model/x-vyr", "/other", "Changed", "Vyr.Model", "/other.ico", exts, 2), 0);
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "Vyr.Model", nullptr), "Vyr model");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "Vyr.Model\\DefaultIcon", nullptr), "/opt/v/icon.ico");

    /* A write that fails answers 355. */
    const char *other[] = {"vyz"};
    // Registry calls for which the predicate answers true fail. The extension, class and MIME type
    // below are all new, because existing keys would be skipped and the failing write never tried.
    RegSlots::install([](const char *name, DWORD) { return std::string(name) == "Content Type"; });
    EXPECT_EQ(vyr_register_mime_type("model/x-z", "/p", "Z", "Vyr.Z", nullptr, other, 1), 355);
}

TEST_F(VendorValues, ValuesAreExpandableTextWithTheirNul)
{
    EXPECT_EQ(vendor_reg_set("Regress\\Run", "Last", "/data/m.prt"), 1);
    char buf[VYR_REG_TEXT_SIZE];
    // The buffer starts without a value, so the comparison below depends entirely on what this
    // read stores.
    EXPECT_EQ(vendor_reg_get("Regress\\Run", "Last", buf), 1);
    EXPECT_STREQ(buf, "/data/m.prt");
    const std::string text = fileText();
    EXPECT_NE(text.find("key HKEY_CURRENT_USER \"Software\" \"QVL\" \"Regress\" \"Run\"\n"), std::string::npos);
    EXPECT_NE(text.find("value \"Last\" 2 sz \"/data/m.prt\"\n"), std::string::npos) << text;
    /* The probe's volatile key never reaches the file. */
    EXPECT_EQ(text.find("volatile_portmap"), std::string::npos) << text;

    /* Plain forms reach the same key. */
    EXPECT_EQ(vendor_reg_get_plain("Regress\\Run", "Last", buf), 1);
    EXPECT_STREQ(buf, "/data/m.prt");
    EXPECT_EQ(vendor_reg_set_plain("Regress\\Run", "Plain", "p"), 1);
    // Written by the plain form and read by the probing one, the reverse of the pair above, so
    // both directions are covered.
    EXPECT_EQ(vendor_reg_get("Regress\\Run", "Plain", buf), 1);
    EXPECT_STREQ(buf, "p");

    /* A missing key or value: 0 and an empty destination. */
    strcpy(buf, "junk");
    EXPECT_EQ(vendor_reg_get("Missing", "Last", buf), 0);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "junk");
    EXPECT_EQ(vendor_reg_get_plain("Regress\\Run", "Missing", buf), 0);
    EXPECT_STREQ(buf, "");

    /* Reads fill at most 1024 bytes, NUL included. */
    EXPECT_EQ(vendor_reg_set("Regress", "Fits", std::string(VYR_REG_TEXT_SIZE - 1, 'f').c_str()), 1);
    EXPECT_EQ(vendor_reg_get("Regress", "Fits", buf), 1);
    EXPECT_EQ(strlen(buf), (size_t)VYR_REG_TEXT_SIZE - 1);
    // The limit is on the reading side only: 1024 characters are stored without complaint, but
    // with their NUL they no longer fit the buffer, and the read answers 0 with an empty text.
    EXPECT_EQ(vendor_reg_set("Regress", "Long", std::string(VYR_REG_TEXT_SIZE, 'l').c_str()), 1);
    EXPECT_EQ(vendor_reg_get("Regress", "Long", buf), 0);
    EXPECT_STREQ(buf, "");

    /* Deleting values and keys. */
    EXPECT_EQ(vendor_reg_delete_value("Regress\\Run", "Last"), 1);
    // Deleting a value that is already gone is a failure, not a silent success.
    EXPECT_EQ(vendor_reg_delete_value("Regress\\Run", "Last"), 0);
    EXPECT_EQ(vendor_reg_delete_value_plain("Regress\\Run", "Plain"), 1);
    // Keys must be deleted from the innermost outwards. Only subkeys stand in the way, not values:
    // "Regress" still holds "Fits" and "Long" when it is deleted below.
    EXPECT_EQ(vendor_reg_delete_key("Regress"), 0) << "it still has a subkey";
    EXPECT_EQ(vendor_reg_delete_key("Regress\\Run"), 1);
    EXPECT_EQ(vendor_reg_delete_key_plain("Regress"), 1);
    EXPECT_EQ(vendor_reg_get("Regress", "Fits", buf), 0);
}

TEST_F(VendorValues, NestedKeysAndTheMessageProgram)
{
    // The subkey may have several levels; "a\\b" becomes two nested keys below the top one.
    EXPECT_EQ(vendor_reg_set_nested("VYR_COMM_MSG_EXE", "a\\b", "FileName", "/x"), 1);
    EXPECT_NE(fileText().find("key HKEY_CURRENT_USER \"Software\" \"QVL\" \"VYR_COMM_MSG_EXE\" \"a\" \"b\"\n"),
              std::string::npos);
    char buf[VYR_REG_TEXT_SIZE];
    EXPECT_EQ(vendor_reg_get_nested("VYR_COMM_MSG_EXE", "a\\b", "FileName", buf), 1);
    EXPECT_STREQ(buf, "/x");
    // A null or an empty subkey puts the value directly on the top key, which the read of "W"
    // through the form without nesting confirms.
    EXPECT_EQ(vendor_reg_set_nested("Top", nullptr, "V", "t"), 1);
    EXPECT_EQ(vendor_reg_get_nested("Top", nullptr, "V", buf), 1);
    EXPECT_STREQ(buf, "t");
    EXPECT_EQ(vendor_reg_set_nested("Top", "", "W", "w"), 1);
    EXPECT_EQ(vendor_reg_get("Top", "W", buf), 1);

    /* Arguments that are missing or empty. */
    EXPECT_EQ(vendor_reg_set_nested(nullptr, "a", "V", "t"), 0);
    EXPECT_EQ(vendor_reg_set_nested("", "a", "V", "t"), 0);
    EXPECT_EQ(vendor_reg_set_nested("Top", "a", "", "t"), 0);
    EXPECT_EQ(vendor_reg_set_nested("Top", "a", "V", nullptr), 0);
    EXPECT_EQ(vendor_reg_get_nested("Top", nullptr, "V", nullptr), 0);
    EXPECT_EQ(vendor_reg_get_nested("", nullptr, "V", buf), 0);

    /* The message program: written for version 2, read for any. */
    EXPECT_EQ(comm_msg_exe_set("/opt/v/bin/msg"), 1);
    // The version is part of the key name, so each version has an entry of its own. Version 3
    // therefore answers 0 until the test writes "CommVersion3" by hand, since comm_msg_exe_set
    // only fills version 2.
    EXPECT_NE(fileText().find("\"VYR_COMM_MSG_EXE\" \"CommVersion2\"\n"), std::string::npos);
    EXPECT_NE(fileText().find("value \"FileName\" 2 sz \"/opt/v/bin/msg\"\n"), std::string::npos);
    EXPECT_EQ(comm_msg_exe_get(2, buf), 1);
    EXPECT_STREQ(buf, "/opt/v/bin/msg");
    EXPECT_EQ(comm_msg_exe_get(3, buf), 0);
    EXPECT_EQ(vendor_reg_set_nested("VYR_COMM_MSG_EXE", "CommVersion3", "FileName", "/three"), 1);
    EXPECT_EQ(comm_msg_exe_get(3, buf), 1);
    EXPECT_STREQ(buf, "/three");
    EXPECT_EQ(comm_msg_exe_get(2, nullptr), 0);
    EXPECT_EQ(comm_msg_exe_set(nullptr), 0);
    // Removes the entry for version 2; the read after it finds nothing, and a second delete has
    // nothing left to remove and answers 0.
    EXPECT_EQ(comm_msg_exe_delete(), 1);
    EXPECT_EQ(comm_msg_exe_get(2, buf), 0);
    EXPECT_EQ(comm_msg_exe_delete(), 0);
}

TEST_F(VendorValues, ProbeRunsOncePerMask)
{
    // Without a predicate no call is made to fail; the slots only count the calls that go through
    // them.
    RegSlots::install();
    // Needs a process state in which this mask is not yet confirmed, or the count below would stay
    // at 0. An earlier test that leaves the confirmation in place would break it.
    EXPECT_EQ(vendor_registry_root(KEY_ALL_ACCESS), HKEY_CURRENT_USER);
    EXPECT_GT(RegSlots::calls(), 0);
    RegSlots::calls() = 0;
    EXPECT_EQ(vendor_registry_root(KEY_ALL_ACCESS), HKEY_CURRENT_USER);
    EXPECT_EQ(RegSlots::calls(), 0) << "a confirmed mask asks nothing";
    EXPECT_EQ(vendor_registry_root(KEY_READ | KEY_WRITE), HKEY_CURRENT_USER);
    EXPECT_GT(RegSlots::calls(), 0) << "another mask probes again";
    RegSlots::calls() = 0;
    // The plain form returns the root without any registry call, whatever the probe has found so
    // far.
    EXPECT_EQ(vendor_registry_root_plain(0), HKEY_CURRENT_USER);
    EXPECT_EQ(RegSlots::calls(), 0);
    /* The probe's key for the user is gone again. */
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QVL\\volatile_portmap", 0, KEY_READ, &k), ERROR_SUCCESS);
    // Preset to a count the query will not return, so that a query which leaves it alone cannot
    // pass as "no subkeys".
    DWORD subkeys = 99;
    EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    RegCloseKey(k);
}

TEST_F(VendorValues, UnusableStoreFailsTheCallWithoutEndingTheProcess)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // Only calls that ask for a volatile key fail. That hits the probe and spares ordinary keys,
    // which is why the plain write at the end still succeeds.
    RegSlots::install([](const char *, DWORD options) { return (options & REG_OPTION_VOLATILE) != 0; });
    char buf[VYR_REG_TEXT_SIZE] = "junk";
    EXPECT_EQ(vendor_registry_root(KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(vendor_reg_set("S", "V", "t"), 0);
    EXPECT_EQ(vendor_reg_get("S", "V", buf), 0);
    EXPECT_STREQ(buf, "");
    // Three calls give three lines: a failed probe is not remembered as an answer, and each call
    // that depends on it reports again.
    EXPECT_EQ(capture.take(), "Can not use registry for rpc mapping. portmapper must run\n"
                              "Can not use registry for rpc mapping. portmapper must run\n"
                              "Can not use registry for rpc mapping. portmapper must run\n");
    /* The plain forms do not depend on the probe. */
    EXPECT_EQ(vendor_reg_set_plain("S", "V", "t"), 1);
}

namespace {

class RegressionValues : public coretest::RegistryStoreTest {
protected:
    void TearDown() override
    {
        // The run mode is process-wide and would otherwise carry over into whichever test runs
        // next.
        set_run_mode(0);
        coretest::RegistryStoreTest::TearDown();
    }
    // Goes straight to the registry instead of through the regtest functions, to show which key
    // really holds the value. The two markers keep a missing key apart from a value that is
    // missing or not REG_EXPAND_SZ. Building the string relies on the NUL stored with the text.
    static std::string rawText(const std::string &path, const char *name)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "(no key)";
        char buf[VYR_REG_TEXT_SIZE];
        DWORD size = sizeof buf, type = 0;
        LSTATUS r = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)buf, &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS && type == REG_EXPAND_SZ ? std::string(buf) : "(no value)";
    }
};

} // namespace

TEST_F(RegressionValues, RegressionRunsUseTheirOwnKey)
{
    set_run_mode(0);
    EXPECT_EQ(regtest_reg_set("Runs", "Last", "plain"), 1);
    EXPECT_EQ(rawText("Software\\QVL\\Runs", "Last"), "plain");

    // From here on the run's own key takes the place of "Runs", although the calls still pass that
    // name.
    set_run_mode(9029);
    const char *run = regtest_key_name(nullptr);
    ASSERT_NE(run, nullptr);
    const std::string runKey = std::string("Software\\QVL\\") + run;
    EXPECT_EQ(regtest_reg_set("Runs", "Last", "in the run"), 1);
    EXPECT_EQ(rawText(runKey, "Last"), "in the run");
    // The same call in a run must leave the value of ordinary use alone.
    EXPECT_EQ(rawText("Software\\QVL\\Runs", "Last"), "plain");
    char buf[32] = "junk";
    EXPECT_EQ(regtest_reg_get("Runs", "Last", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "in the run");
    /* A destination too small gets nothing rather than a cut text. */
    strcpy(buf, "junk");
    // "in the run" has 10 characters and needs 11 bytes, so a size of 10 is short by just the NUL.
    EXPECT_EQ(regtest_reg_get("Runs", "Last", buf, 10), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(regtest_reg_get("Runs", "Last", buf, 0), 0);
    EXPECT_EQ(regtest_reg_delete_value("Runs", "Last"), 1);
    // The marker is "(no value)" and not "(no key)": the delete takes the value and leaves the
    // run's key standing.
    EXPECT_EQ(rawText(runKey, "Last"), "(no value)");

    set_run_mode(0);
    // The delete made during the run did not reach this value, so it is still there once the mode
    // is 0 again.
    EXPECT_EQ(regtest_reg_get("Runs", "Last", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "plain");
    EXPECT_EQ(regtest_reg_delete_value("Runs", "Last"), 1);
    EXPECT_EQ(regtest_reg_get("Runs", "Last", buf, sizeof buf), 0);
}
