/* Drive records, visible drives and the image-type lists; the drive
** query recorded and replayed by the OS-call sandbox. */
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "basictk/sandbox/qmosbmode.h"
#include "fileaccess/pfadrive.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaregval.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

const char POLICY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

TEST(DriveInfo, RecordLayoutIsFixed)
{
    EXPECT_EQ(offsetof(vyr_drive_record, host), 260u);
    EXPECT_EQ(offsetof(vyr_drive_record, share), 520u);
    EXPECT_EQ(offsetof(vyr_drive_record, file_system), 780u);
    EXPECT_EQ(offsetof(vyr_drive_record, letter), 812u);
    EXPECT_EQ(offsetof(vyr_drive_record, drive_type), 816u);
    EXPECT_EQ(offsetof(vyr_drive_record, media_type), 820u);
    EXPECT_EQ(offsetof(vyr_drive_record, media_size), 824u);
}

TEST(DriveInfo, NoLetterHasARoot)
{
    vyr_drive_record record;
    memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(get_win32_drive_info('C', &record, 1), DRIVE_INFO_NO_ROOT);
    const unsigned char *bytes = (const unsigned char *)&record;
    for (size_t i = 0; i < sizeof record; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i << " of a record without a root";
    EXPECT_EQ(removable_media_type('A'), 0);
}

TEST(DriveInfo, VisibleDrivesAppendNothingWhateverThePolicy)
{
    vyr_drive_record *drives = nullptr;
    EXPECT_EQ(list_visible_drives(&drives), 0);
    ASSERT_NE(drives, nullptr);
    vyr_drive_record kept = {};
    kept.letter = 'Z';
    xar_append(&drives, 1, &kept);
    ASSERT_EQ(reg_set_dword(HKEY_CURRENT_USER, POLICY, "NoDrives", 4), 1);
    EXPECT_EQ(list_visible_drives(&drives), 1) << "records already held stay";
    EXPECT_EQ(drives[0].letter, 'Z');
    HKEY key;
    if (win32RegOpenKeyExA(HKEY_CURRENT_USER, POLICY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        win32RegDeleteValueA(key, "NoDrives");
        win32RegCloseKey(key);
    }
    xar_free(&drives);
}

TEST(DriveInfo, MediaSizeClasses)
{
    struct Case {
        int media, size;
    } cases[] = {{1, 5},  {2, 3},  {3, 3},  {5, 3},  {6, 5},  {8, 5},  {10, 5},  {11, -1}, {12, -1},
                 {13, 3}, {15, 5}, {16, 5}, {19, 5}, {21, 3}, {22, 8}, {23, -1}, {0, -1},  {-3, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(media_size_class(c.media), c.size) << c.media;
}

TEST(DriveInfo, ImageTypesPerUseMatchTheTypeTable)
{
    /* The rows of the first four ids name their own extensions in the type
    ** table; the others are the image rows of these extensions. */
    const char *exts[] = {nullptr, nullptr, nullptr, nullptr, "TIF", "TGA", "PIC", "RGB",
                          "JPG",   "RLA",   "GIF",   "BMP",   "PNG", "SHD", "HDR"};
    const int *list = nullptr;
    int count = -1;
    ASSERT_EQ(image_types_for_use(0, &list, &count), 0);
    ASSERT_EQ(count, 15);
    for (int i = 0; i < 15; ++i) {
        ASSERT_NE(obj_type_get_ext(list[i]), nullptr) << list[i];
        if (exts[i]) {
            EXPECT_STREQ(obj_type_get_ext(list[i]), exts[i]) << list[i];
        }
    }
    EXPECT_EQ(list[1], 588);
    ASSERT_EQ(image_types_for_use(1, &list, &count), 0);
    EXPECT_EQ(count, 13);
    for (int use : {2, 3}) {
        ASSERT_EQ(image_types_for_use(use, &list, &count), 0);
        EXPECT_EQ(count, 12);
        EXPECT_EQ(image_type_fits_use(use, 588), 0);
        EXPECT_EQ(image_type_fits_use(use, obj_type_from_ext("PNG")), 1);
        EXPECT_EQ(image_type_fits_use(use, obj_type_from_ext("SHD")), 0);
    }
    ASSERT_EQ(image_types_for_use(4, &list, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(image_type_fits_use(4, 644), 1);
    EXPECT_EQ(image_type_fits_use(1, 644), 0);
    EXPECT_EQ(image_types_for_use(5, &list, &count), IMAGE_USE_UNKNOWN);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(image_type_fits_use(-1, 563), 0);
}

/* ---- the drive query under the OS-call sandbox ---- */

struct DriveChild {
    int status = -1; /* the shell's: 134 after abort */
    std::string err;
    std::vector<std::string> lines; /* the child's "> " lines */
};

/* Runs DriveSandboxChild.QueriesDrives in a child with the sandbox on,
** recording into <dir>/<out> and, when given, replaying <dir>/<in>; it
** asks for the drives named by letters. */
DriveChild runUnderSandbox(const VyrTestDir &dir, const std::string &letters, const std::string &out,
                           const std::string &in = "")
{
    VyrTestDir io;
    std::string cmd = "cd '" + dir.path() +
                      "' && env -u VYR_SANDBOX -u VYR_SBX_OUTPUT_ROOT -u VYR_SBX_INPUT_ROOT -u VYR_SBX_TMPDIR"
                      " -u VYR_SBX_WORKSPACE -u QMO_INSTANCE_NAME QMO_SBX_TIMESTAMP=2026_01_02_03_04_05"
                      " VYR_SANDBOX=true QMO_INSTANCE_NAME=qtop VYR_DRIVE_SB_CHILD=" +
                      letters + " 'VYR_SBX_OUTPUT_ROOT=" + dir / out + "'";
    if (!in.empty())
        cmd += " 'VYR_SBX_INPUT_ROOT=" + dir / in + "'";
    cmd += " timeout 60 '" + testSelfPath() + "' --gtest_filter=DriveSandboxChild.QueriesDrives >'" + io / "out" +
           "' 2>'" + io / "err" + "'; echo $?";
    DriveChild r;
    r.status = std::stoi("0" + testCommandOutput(cmd));
    r.err = VyrTestDir::read(io / "err");
    std::istringstream lines(VyrTestDir::read(io / "out"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("> ", 0) == 0)
            r.lines.push_back(line.substr(2));
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    return r;
}

/* The recorded drive events of an actor's files: "letter result flag
** length record-hex" per event, as Python's struct reads them. With "patch"
** after the actor's path, the first event's record and result become a
** network drive's. */
const char *const kDriveEvents = R"(import struct, sys
given = open(sys.argv[1]).read().split()
root = given[0]
ev = open(root + '.events', 'rb').read()
args = bytearray(open(root + '.args', 'rb').read())
at = a = 0
patched = False
while at < len(ev):
    d, i, s, n = struct.unpack_from('<iiii', ev, at); at += 16
    name = ev[at:at + n].decode(); at += n
    q, l = struct.unpack_from('<ii', ev, at); at += 8
    if name == 'get_win32_drive_info':
        value, flag, length = struct.unpack_from('<ici', args, a)
        record = bytes(args[a + 9:a + 9 + length])
        result, err, last = struct.unpack_from('<iiI', args, a + 9 + length)
        print(chr(value), result, flag.decode(), length, record.hex())
        if len(given) > 1 and not patched:
            new = struct.pack('<260s260s260s32sc3xiii', b'DATA', b'srv', b'share\\sub', b'NTFS', b'C', 4, 0, 0)
            args[a + 9:a + 9 + length] = new
            struct.pack_into('<i', args, a + 9 + length, 0)
            open(root + '.args', 'wb').write(args)
            patched = True
    a += l
)";

/* The drive events of the recording under <dir>/<root>. */
std::vector<std::string> driveEvents(const VyrTestDir &dir, const std::string &root, bool patch = false)
{
    std::vector<std::string> in = {dir / (root + "/actors/qtop/0.qtop")};
    if (patch)
        in.push_back("patch");
    return testPythonLines(kDriveEvents, in);
}

const std::string kNoRoot = std::string(828 * 2, '0');

} // namespace

/* A recording keeps each query's letter, record and result; its replay
** answers the same, and recording the replay again gives the same events. */
TEST(DriveSandbox, RecordedQueriesReplay)
{
    VyrTestDir dir;
    DriveChild rec = runUnderSandbox(dir, "Cz", "rec");
    ASSERT_EQ(rec.status, 0) << rec.err;
    const std::vector<std::string> lines = {"mode 1", "C 4 [] [] [] [] 0 0 0 0", "z 4 [] [] [] [] 0 0 0 0"};
    EXPECT_EQ(rec.lines, lines);
    const std::vector<std::string> events = {"C 4 t 828 " + kNoRoot, "z 4 t 828 " + kNoRoot};
    EXPECT_EQ(driveEvents(dir, "rec"), events);

    DriveChild again = runUnderSandbox(dir, "Cz", "again", "rec");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.lines, (std::vector<std::string>{"mode 3", lines[1], lines[2]}));
    EXPECT_EQ(driveEvents(dir, "again"), events);
}

/* The replay answers from the recording, not from this machine: a recorded
** network drive comes back whole, though no drive letter has a root here. */
TEST(DriveSandbox, ReplayGivesTheRecordedDrive)
{
    VyrTestDir dir;
    ASSERT_EQ(runUnderSandbox(dir, "Cz", "rec").status, 0);
    ASSERT_EQ(driveEvents(dir, "rec", true).size(), 2u);
    DriveChild r = runUnderSandbox(dir, "Cz", "again", "rec");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, (std::vector<std::string>{"mode 3", "C 0 [DATA] [srv] [share\\sub] [NTFS] 67 4 0 0",
                                                 "z 4 [] [] [] [] 0 0 0 0"}));
}

/* A replay that asks for another drive than the recording holds stops the
** process (abort) at that query, as every sandbox reader does when a
** recorded argument differs. */
TEST(DriveSandbox, ReplayOfAnotherDriveStops)
{
    VyrTestDir dir;
    ASSERT_EQ(runUnderSandbox(dir, "Cz", "rec").status, 0);
    DriveChild r = runUnderSandbox(dir, "Cy", "again", "rec");
    EXPECT_EQ(r.status, 134) << r.err;
    EXPECT_EQ(r.lines, (std::vector<std::string>{"mode 3", "C 4 [] [] [] [] 0 0 0 0"}));
}

/* The child: one line per drive letter asked for. */
TEST(DriveSandboxChild, QueriesDrives)
{
    const char *letters = getenv("VYR_DRIVE_SB_CHILD");
    if (!letters)
        GTEST_SKIP() << "runs in a child";
    printf("> mode %u\n", qmoSbGetMode());
    for (const char *c = letters; *c; c++) {
        vyr_drive_record r;
        int result = get_win32_drive_info(*c, &r, 1);
        printf("> %c %d [%.259s] [%.259s] [%.259s] [%.31s] %d %d %d %d\n", *c, result, r.volume, r.host, r.share,
               r.file_system, r.letter, r.drive_type, r.media_type, r.media_size);
    }
    fflush(stdout);
}
