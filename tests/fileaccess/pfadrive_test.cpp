/* Drive records, visible drives and the image-type lists. */
#include <cstddef>
#include <gtest/gtest.h>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfadrive.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaregval.h"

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

} // namespace
