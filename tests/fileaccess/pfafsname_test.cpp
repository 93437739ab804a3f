// Names on the file-system and UNC locations: claims, location strings and
// neutral locations read back through the claim, parents, folders, helpers.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "fileaccess/pfafsname.h"
#include "fileaccess/pfaname.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

/* The location type's own claim on a fresh record: its answer and the
** length it consumed. */
int claimBy(int type, const char *text, int *consumed)
{
    // A new record for every claim, so no fields from an earlier text can influence the answer or
    // be mistaken for this one's.
    Rec r;
    // The location type set here decides whose claim method the call below reaches, so it must be
    // set before the call.
    r->location = type;
    *consumed = -1;
    // The claim also receives a pointer to the first colon in the text. strchr gives null when
    // there is none, as for "/a/b", so the claim methods must accept a null colon pointer.
    return pfaloc_call_FPPP(r, PFAM_PfaClaimLocation, (void *)text, (void *)strchr(text, ':'), consumed);
}

// Composes the location text of a record in its ordinary or its neutral form and returns it as a
// string, so that callers can compare two results without keeping two buffers.
std::string location(pfa_file *f, bool neutral)
{
    char buf[PFA_NAME_SIZE];
    EXPECT_EQ(neutral ? pfa_get_neutral_location(f, buf, nullptr) : pfa_get_location_string(f, buf, nullptr), 0);
    return buf;
}

/* Claims by any location type meet only the built-in locations. */
class ClaimFixture : public ::testing::Test {
protected:
    void SetUp() override { withdrawTestClaims(); }
};
using FsClaim = ClaimFixture;
using FsMethods = ClaimFixture;
using FsHelpers = ClaimFixture;

TEST_F(FsClaim, ClaimsSplitNamesIntoLocationFields)
{
    // These two lengths sit on either side of the host limit: 31 characters are accepted, 32 are
    // refused with status 2 in slash, colon and double-backslash form alike. The table keeps
    // host31.c_str(), so the strings must live as long as the table.
    const std::string host31(31, 'h'), host32(32, 'h');
    // A row gives one text and the fields it must be split into. The file name is not part of the
    // location: "/home/u/x.prt" consumes the 8 characters of "/home/u/" and leaves "x.prt" to the
    // caller.
    struct Case {
        std::string text;
        int status; /* of pfa_put_location_string with any type */
        int type;
        const char *host, *device, *path;
        // Counts characters of the text as given, not of the stored path. "./x/.\y/.." consumes
        // all 10 of its characters although the path kept from it, "x/y/../", has only 7.
        int consumed;
    } cases[] = {
        {"/home/u/x.prt", 0, PfaStdFilesystem, "", "", "/home/u/", 8},
        {"/data/a:b/x.prt", 0, PfaStdFilesystem, "", "", "/data/a:b/", 10},
        {"/srv/h::x/y", 0, PfaStdFilesystem, "", "", "/srv/h::x/", 10},
        {"\\\\h\\c$\\a\\b.prt", 0, PfaStdFilesystem, "h", "c", "/a/", 9},
        {"\\\\h\\share\\b.prt", 0, PfaUNC, "//h", "/share", "/", 10},
        {"//h/share/b.prt", 0, PfaUNC, "//h", "/share", "/", 10},
        {"//h/share", 0, PfaUNC, "//h", "/share", "/", 9},
        {"//h", 0, PfaUNC, "//h", "", "", 3},
        {"\\\\", 0, PfaUNC, "//", "", "", 2},
        {"kvb://x", 0, PfaStdFilesystem, "", "", "kvb://", 6},
        {"cvws://x", 0, PfaStdFilesystem, "", "", "cvws://", 7},
        {"groove://x", 0, PfaStdFilesystem, "", "", "groove://", 9},
        {"grooves://x", 0, PfaStdFilesystem, "grooves", "", "//", 10},
        {"c:\\a\\b.prt", 0, PfaStdFilesystem, "", "", "c:/a/", 5},
        {"pfafs:drives", 0, PfaStdFilesystem, "", "/", "", 12},
        {"srv::x.prt", 0, PfaStdFilesystem, "srv", "", "", 5},
        {"srv::$vol/a/b.prt", 0, PfaStdFilesystem, "srv", "vol", "/a/", 12},
        {"srv:$vol/a/b.prt", 0, PfaStdFilesystem, "", "", "srv:$vol/a/", 11},
        {"/////srv/a/b", 0, PfaStdFilesystem, "srv", "", "/a/", 11},
        {"/////srv///vol/a/", 0, PfaStdFilesystem, "srv", "vol", "/a/", 17},
        {"/////srv|m.prt", 0, PfaStdFilesystem, "srv", "", "", 9},
        {"///vol/a/", 0, PfaStdFilesystem, "", "vol", "/a/", 9},
        {"////a/b", 0, PfaStdFilesystem, "", "", "/a/", 6},
        {"./x/.\\y/..", 0, PfaStdFilesystem, "", "", "x/y/../", 10},
        {"m.prt", 0, PfaStdFilesystem, "", "", "", 0},
        {"/////" + host31 + "/a/", 0, PfaStdFilesystem, host31.c_str(), "", "/a/", 39},
        {"/////" + host32 + "/a/", 2, 0, "", "", "", -1},
        {host32 + ":/a/", 2, 0, "", "", "", -1},
        {"\\\\" + host32 + "\\c$\\a", 2, 0, "", "", "", -1},
        {"/////|a", 2, 0, "", "", "", -1},
        {"\\\\h\\c$x\\a", 0, PfaUNC, "//h", "/c$x", "/", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Rec r;
        r->location = UniFilesystem; /* restored on refusal */
        ASSERT_EQ(pfa_put_location_string(r, c.text.c_str(), -1), c.status);
        if (c.status) {
            EXPECT_EQ(r->location, UniFilesystem);
            int consumed;
            // A refused row names no type, so the file system's claim is asked directly and must
            // refuse the text as well.
            EXPECT_EQ(claimBy(PfaStdFilesystem, c.text.c_str(), &consumed), PFA_E_INVALID_INPUT);
            continue;
        }
        EXPECT_EQ(r->location, c.type);
        EXPECT_EQ(field(r, 0), c.host);
        EXPECT_EQ(field(r, 1), c.device);
        EXPECT_EQ(field(r, 2), c.path);
        int consumed;
        // The claim of the expected type is asked again on its own, because only this call reports
        // the consumed length.
        EXPECT_EQ(claimBy(c.type, c.text.c_str(), &consumed), 0);
        EXPECT_EQ(consumed, c.consumed);
    }
    int consumed;
    /* The admin share is the file system's even when UNC is asked first;
    ** other double-backslash names are UNC's. */
    EXPECT_EQ(claimBy(PfaUNC, "\\\\h\\c$\\a\\b.prt", &consumed), PFA_E_INVALID_INPUT);
    EXPECT_EQ(claimBy(PfaStdFilesystem, "\\\\h\\share\\b.prt", &consumed), PFA_E_INVALID_INPUT);
    // Exactly two leading slashes make a UNC name. One slash is a plain path, and three introduce
    // a device, as the "///vol/a/" row shows.
    EXPECT_EQ(claimBy(PfaUNC, "/a/b", &consumed), PFA_E_INVALID_INPUT);
    EXPECT_EQ(claimBy(PfaUNC, "///a/b", &consumed), PFA_E_INVALID_INPUT);
}

/* Each row of the location-string table, composed, claimed back and composed
** again. */
TEST_F(FsClaim, LocationTextsReadBackThroughTheClaim)
{
    // Host, device and path are stored directly and both texts are composed from them. In the
    // neutral form five slashes introduce a host and three a device, and a bar closes a location
    // that has no path: host "srv" with device "c" gives "/////srv///c|", and with path "/a/" it
    // gives "/////srv///c/a/".
    struct Case {
        int type;
        const char *host, *device, *path;
        const char *string, *neutral;
    } cases[] = {
        {PfaStdFilesystem, "", "/", "", "pfafs:drives", "pfafs:drives"},
        {PfaStdFilesystem, "srv", "", "/a/b/", "srv:/a/b/", "/////srv/a/b/"},
        {PfaStdFilesystem, "srv", "c", "/a/", "\\\\srv\\c$/a/", "/////srv///c/a/"},
        {PfaStdFilesystem, "srv", "c", "", "\\\\srv\\c$", "/////srv///c|"},
        {PfaStdFilesystem, "", "vol", "/a/", "vol:/a/", "///vol/a/"},
        {PfaStdFilesystem, "", "", "/a//b/../c/", "/a/c/", "/a//c/"},
        {PfaStdFilesystem, "", "", "/", "/", "/"},
        {PfaStdFilesystem, "", "", "", "", ""},
        {PfaStdFilesystem, "", "", "x/../", "", ""},
        {PfaUNC, "//h", "/share", "/a/", "\\\\h\\share/a/", "//h/share/a/"},
        {PfaUNC, "//h", "", "", "\\\\h", "//h|"},
        {PfaUNC, "//", "", "", "\\\\", "//|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.string) + " " + c.neutral);
        Rec r;
        r->location = c.type;
        pfa_put_field(r, 0, c.host);
        pfa_put_field(r, 1, c.device);
        pfa_put_field(r, 2, c.path);
        EXPECT_EQ(location(r, false), c.string);
        EXPECT_EQ(location(r, true), c.neutral);
        // Texts are compared here, not fields, because a text may come back split differently. In
        // the claim table above, the drive of "c:\a\b.prt" lands in the path and the device stays
        // empty, yet composing again must give the same text.
        for (bool neutral : {false, true}) {
            std::string text = location(r, neutral);
            Rec back;
            ASSERT_EQ(pfa_put_location_string(back, text.c_str(), -1), 0) << text;
            EXPECT_EQ(location(back, neutral), text);
        }
    }
}

TEST_F(FsClaim, LocationTextThatDoesNotFitFailsTheFullName)
{
    Rec r;
    pfa_put_host(r, "srv");
    pfa_put_device(r, "c");
    // The path has 251 characters and the prefix "\\srv\c$" adds 8, which makes 259 before any
    // file name. The full name must then fail rather than come back cut short.
    pfa_put_path(r, ("/" + std::string(250, 'd')).c_str());
    char buf[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_full_name(r, buf), PFA_E_ERROR);
}

TEST_F(FsMethods, RegistrationRows)
{
    pfa_file *f;
    ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
    pfa_free_vyr_file(&f);
    // Methods are registered by location type, method number and call code. Only the first two are
    // known here, so each call code is tried in turn and the first function found is returned;
    // null means that no code has an entry.
    auto has = [](int type, int method) {
        pfaloc_method_fn fn = nullptr;
        for (int code = 0; code < PLM_CALL_CODES; code++)
            if (pfaloc_get_func_low(type, method, code, &fn))
                return fn;
        return (pfaloc_method_fn) nullptr;
    };
    for (int m : {0, 1, 2, 3, 4, 5, 48, 49})
        EXPECT_NE(has(PfaStdFilesystem, m), nullptr) << m;
    EXPECT_EQ(has(PfaStdFilesystem, PFAM_PfaLocDisallowsDrafix), nullptr);
    for (int m : {3, 4, 5, 48, 49})
        EXPECT_NE(has(PfaUNC, m), has(PfaStdFilesystem, m)) << m;
    // Equal pointers mean that both location types run the same function for these methods, so a
    // change to one of them affects file-system and UNC names together.
    for (int m : {0, 1, 2})
        EXPECT_EQ(has(PfaUNC, m), has(PfaStdFilesystem, m)) << m;
    EXPECT_NE(has(PfaUNC, PFAM_PfaLocDisallowsDrafix), nullptr);
}

TEST_F(FsMethods, ParentsAndFolders)
{
    // A root has no parent, but what counts as a root differs. A device's "/" still leads up to
    // the drives list, and a share leads to its host, then to "\\", and only there is
    // PFA_E_ROOT_DIR answered. The rows answering 1 still have a folder in their path.
    struct Case {
        int type;
        const char *host, *device, *path;
        int parent;
        const char *out; /* the out record's location string */
    } cases[] = {
        {PfaStdFilesystem, "", "", "/a/b/", 1, ""},
        {PfaStdFilesystem, "", "", "/", PFA_E_ROOT_DIR, ""},
        {PfaStdFilesystem, "", "/", "", PFA_E_ROOT_DIR, ""},
        {PfaStdFilesystem, "srv", "", "/", PFA_E_ROOT_DIR, ""},
        {PfaStdFilesystem, "", "vol", "/", 0, "pfafs:drives"},
        {PfaUNC, "//h", "/s", "/a/", 1, "\\\\h\\s/a/"},
        {PfaUNC, "//h", "/s", "/", 0, "\\\\h"},
        {PfaUNC, "//h", "", "", 0, "\\\\"},
        {PfaUNC, "//", "", "", PFA_E_ROOT_DIR, "\\\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + c.device + c.path);
        Rec r, out;
        r->location = c.type;
        pfa_put_field(r, 0, c.host);
        pfa_put_field(r, 1, c.device);
        pfa_put_field(r, 2, c.path);
        r->type = PFA_TYPE_DIR;
        EXPECT_EQ(pfaloc_call_FF(r, PFAM_PfaMakeParent, out), c.parent);
        // The UNC rows state the out record for every answer, even where there is no parent.
        // File-system rows are compared only when the answer is 0; their empty text is otherwise
        // just a filler.
        if (c.parent == 0 || c.type == PfaUNC) {
            EXPECT_EQ(location(out, false), c.out);
            EXPECT_EQ(out->type, PFA_TYPE_DIR);
        }
    }

    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "f.prt", "x"));
    Rec d, file, unc;
    ASSERT_EQ(pfa_put_path(d, (dir.path() + "/").c_str()), 0);
    d->type = PFA_TYPE_DIR;
    // A folder is reported as PFA_E_EXIST and anything else as 0, so a zero answer here means no.
    EXPECT_EQ(pfaloc_call_F(d, PFAM_PfaIsFolder), PFA_E_EXIST);
    ASSERT_EQ(pfa_put_path(file, dir.path().c_str()), 0);
    pfa_put_name(file, "f");
    pfa_put_ext(file, "prt");
    EXPECT_EQ(pfaloc_call_F(file, PFAM_PfaIsFolder), 0);
    // The path still names an existing local directory, but with a host set it must no longer be
    // taken for a folder.
    pfa_put_host(d, "elsewhere");
    EXPECT_EQ(pfaloc_call_F(d, PFAM_PfaIsFolder), 0);

    ASSERT_EQ(pfa_put_location_string(unc, "//", -1), 0);
    EXPECT_EQ(pfaloc_call_F(unc, PFAM_PfaIsFolder), PFA_E_EXIST);
    EXPECT_EQ(pfaloc_call_F(unc, PFAM_PfaLocDisallowsDrafix), 0);
    /* A share is never looked at on the local disk. */
    ASSERT_EQ(pfa_put_location_string(unc, ("/" + dir.path() + "/").c_str(), -1), 0);
    // The directory's path already starts with a slash, so the one put in front makes two and the
    // text is claimed as UNC.
    EXPECT_EQ(unc->location, PfaUNC);
    EXPECT_EQ(pfaloc_call_F(unc, PFAM_PfaIsFolder), 0);
    EXPECT_EQ(pfaloc_call_F(unc, PFAM_PfaLocDisallowsDrafix), 1);
}

TEST_F(FsHelpers, DrivesDirectoriesAndNetworks)
{
    EXPECT_EQ(pfafs_drive_number('c'), 3);
    EXPECT_EQ(pfafs_drive_number('C'), 3);
    EXPECT_EQ(pfafs_drive_number('z'), 26);
    EXPECT_EQ(pfafs_drive_number('3'), -1);
    // In ASCII '[' directly follows 'Z', so this checks the upper end of the letter range.
    EXPECT_EQ(pfafs_drive_number('['), -1);

    Rec posix, dev, rooted, drives;
    pfa_put_path(posix, "/a/");
    pfa_put_device(dev, "vol");
    pfa_put_path(dev, "a/");
    pfa_put_device(rooted, "vol");
    pfa_put_path(rooted, "/a/");
    pfa_put_location_string(drives, "pfafs:drives", -1);
    // Drive-relative needs both a device and a path that does not start with a slash. The drives
    // list has "/" in its device field and an empty path, and still does not count.
    EXPECT_EQ(pfafs_is_drive_relative(posix), 0);
    EXPECT_EQ(pfafs_is_drive_relative(dev), 1);
    EXPECT_EQ(pfafs_is_drive_relative(rooted), 0);
    EXPECT_EQ(pfafs_is_drive_relative(drives), 0);

    char path[PFA_NAME_SIZE] = "/x/y";
    EXPECT_EQ(pfafs_add_current_drive(path, posix), 0);
    EXPECT_STREQ(path, "/x/y");
    // The answer 1 tells that the text was changed: the record's device and a colon were put in
    // front. A path that already starts with two slashes is left alone, as the next call shows.
    EXPECT_EQ(pfafs_add_current_drive(path, rooted), 1);
    EXPECT_STREQ(path, "vol:/x/y");
    strcpy(path, "//x");
    EXPECT_EQ(pfafs_add_current_drive(path, rooted), 0);

    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "f", "x"));
    std::string withSlash = dir.path() + "/";
    EXPECT_EQ(os_is_directory(withSlash.data()), 1);
    // The function writes into its argument: the trailing slash is overwritten with a zero byte.
    // The string keeps its length, so the expected value needs an explicit zero character at the
    // end. Callers must pass writable memory.
    EXPECT_EQ(withSlash, dir.path() + std::string(1, '\0'));
    std::string file = dir / "f", missing = dir / "none/";
    EXPECT_EQ(os_is_directory(file.data()), 0);
    EXPECT_EQ(os_is_directory(missing.data()), 0);
    char root[] = "/";
    EXPECT_EQ(os_is_directory(root), 1);
    // For the root the slash is the whole name, so it must survive the call.
    EXPECT_STREQ(root, "/");
    EXPECT_EQ(pfafs_network_can_enumerate("\\\\h"), 0);
}

} // namespace
