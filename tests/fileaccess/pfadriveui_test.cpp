/* Drive and network browsing entries of the file-system locations. */
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfadriveui.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaregval.h"
#include "fileaccess/pfauimgr.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"
#include "tests/support/vyrtestchild.h"

using pfatest::n;

namespace {

/* The methods are registered once per process: the cases run in children. */
const char CHILD[] = "VYR_DRIVE_UI_CHILD";
const char EXPLORER[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

TEST(DriveUiDriver, InChildren) { testExpectChildrenPass("DriveUi", std::string(CHILD) + "=1"); }

// Set-up registers the browsing methods and then replaces the image names, so the cases expect
// "pc2" and "net2" where the first call gave "pc" and "net".
class DriveUi : public pfatest::Reports {
protected:
    void SetUp() override
    {
        if (!getenv(CHILD))
            GTEST_SKIP() << "runs in a child";
        Reports::SetUp();
        // The answer is 1 only for the first call in a process. Two cases run in the same process
        // would fail here at the second set-up.
        ASSERT_EQ(set_drive_ui_images("pc", "net", "rem", "f35", "flop", "netdrv", "cd", "ram", "hd", nullptr), 1);
        EXPECT_EQ(set_drive_ui_images("pc2", "net2", "rem", "f35", "flop", "netdrv", "cd", "ram", "hd", nullptr), 0)
            << "the second call replaces the names only";
    }
    // Joins the location number and the location string, so one comparison covers both: the drives
    // folder reads "1:pfafs:drives".
    static std::string location(pfa_file *r)
    {
        char text[PFA_NAME_SIZE] = "";
        int type = 0;
        pfa_get_location_string(r, text, &type);
        return std::to_string(type) + ":" + text;
    }
    // A failed call gives an empty vector, and the list is freed on either path.
    static std::vector<std::string> topLevel()
    {
        pfa_file **list = nullptr;
        std::vector<std::string> out;
        if (pfa_top_level_folders(&list, nullptr) == 0)
            for (int i = 0; i < xar_count(&list); ++i)
                out.push_back(location(list[i]));
        pfa_free_record_list(&list);
        return out;
    }
};

TEST_F(DriveUi, TopLevelFoldersAndPolicies)
{
    std::vector<std::string> folders = topLevel();
    ASSERT_EQ(folders.size(), 2u);
    // Unescaped, this is 4:\\, the root of the network, listed ahead of the drives folder.
    EXPECT_EQ(folders[0], "4:\\\\");
    EXPECT_EQ(folders[1], "1:pfafs:drives");

    // The policy takes away the network entry alone; the drives folder stays.
    ASSERT_EQ(reg_set_dword(HKEY_CURRENT_USER, EXPLORER, "NoNetHood", 1), 1);
    EXPECT_EQ(network_browsing_allowed(PfaUNC), 0);
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"1:pfafs:drives"}));
    ASSERT_EQ(reg_set_dword(HKEY_CURRENT_USER, EXPLORER, "NoNetHood", 0), 1);
    EXPECT_EQ(network_browsing_allowed(PfaUNC), 1);
    // The switch wins over the policy: the value was just set to 0, which allows browsing, yet the
    // answer turns to 0.
    EXPECT_EQ(set_network_browsing_off(1), 0);
    EXPECT_EQ(network_browsing_allowed(PfaUNC), 0);
    set_network_browsing_off(0);
    // With a callback given, its answer decides. It allows location 7 and refuses PfaUNC, although
    // neither the policy nor the switch forbids it now. The plus sign turns the lambda into a
    // plain function pointer.
    set_drive_ui_images(
        "pc", "net", "rem", "f35", "flop", "netdrv", "cd", "ram", "hd",
        +[](int location) { return location == 7 ? 1 : 0; });
    EXPECT_EQ(network_browsing_allowed(7), 1);
    EXPECT_EQ(network_browsing_allowed(PfaUNC), 0);
}

TEST_F(DriveUi, InformationOfTheDrivesFolderTheNetworkAndADirectory)
{
    pfatest::Rec drives, net, host, sub;
    ASSERT_EQ(pfa_put_location_string(drives, "pfafs:drives", PfaStdFilesystem), 0);
    drives->type = PFA_TYPE_DIR;
    char loc[PFA_NAME_SIZE], icon[PFA_NAME_SIZE];
    wchar16 label[PFA_NAME_SIZE], full[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_ui_info(drives, drives, loc, label, icon, full), 0);
    EXPECT_STREQ(loc, "pfafs:drives");
    EXPECT_STREQ(icon, "pc2");
    char name[256] = "";
    DWORD size = sizeof name;
    // `size` carries the buffer length in. The drives folder is labelled with this computer's name
    // in lower case, so the expected text is built from the machine and not written out.
    ASSERT_TRUE(win32GetComputerNameA(name, &size));
    std::string lower = name;
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    EXPECT_EQ(n(label), lower);
    EXPECT_EQ(pfa_top_parent_name(drives, loc), 0);
    EXPECT_STREQ(loc, "pfafs:drives");

    ASSERT_EQ(pfa_put_location_string(net, "\\\\", PfaUNC), 0);
    net->type = PFA_TYPE_DIR;
    ASSERT_EQ(pfa_get_ui_info(net, net, loc, label, icon, full), 0);
    EXPECT_STREQ(loc, "\\\\");
    EXPECT_STREQ(icon, "net2");

    // Slashes become backslashes, the host name goes to lower case and the final slash is dropped:
    // //Srv/ gives \\srv.
    ASSERT_EQ(pfa_put_location_string(host, "//Srv/", PfaUNC), 0);
    host->type = PFA_TYPE_DIR;
    ASSERT_EQ(pfa_get_ui_info(host, host, loc, label, icon, full), 0);
    EXPECT_STREQ(loc, "\\\\srv");
    EXPECT_STREQ(icon, "pc2");

    char cwd[PFA_NAME_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Nothing creates these directories; the name alone is enough. Below the working directory the
    // location is given relative to it, beginning with a dot, and the label is the last directory.
    ASSERT_EQ(pfa_put_full_name(sub, (std::string(cwd) + "/below/deeper/").c_str()), 0);
    ASSERT_EQ(pfa_get_ui_info(sub, sub, loc, label, icon, full), 0);
    EXPECT_EQ(std::string(loc).substr(0, 1), ".");
    EXPECT_NE(std::string(loc).find("below/deeper"), std::string::npos);
    EXPECT_STREQ(icon, "UI dir closed image");
    EXPECT_EQ(n(label), "deeper");
    pfatest::Rec far;
    ASSERT_EQ(pfa_put_full_name(far, "/"), 0);
    ASSERT_EQ(pfa_put_full_name(far, "/no/such/place/far/"), 0);
    // Holds when the working directory is at least two levels deep. From /a/b the far directory is
    // reached by going up twice, which is answered with 1; from /a one step up would do, so the
    // check is left out.
    if (std::string(cwd).find('/', 1) != std::string::npos) {
        EXPECT_EQ(pfa_get_ui_info(far, far, loc, label, icon, full), 1) << "two levels up or more";
    }
}

TEST_F(DriveUi, DriveLabels)
{
    vyr_drive_record d = {};
    d.letter = 'C';
    d.drive_type = DRIVE_FIXED;
    strcpy(d.volume, "Data");
    wchar16 out[260];
    drive_label(out, &d);
    EXPECT_EQ(n(out), "Data (C:)");
    d = {};
    d.letter = 'A';
    d.drive_type = DRIVE_REMOVABLE;
    // For a removable drive without a volume name only the letter is checked, as the rest of the
    // wording is left open.
    d.media_type = MEDIA_TYPE_UNKNOWN_REMOVABLE;
    drive_label(out, &d);
    EXPECT_NE(n(out).find("A"), std::string::npos);
}

} // namespace
