// Full names and name fields, the directory-path texts: composing, setters
// and the type rules, ".." folding and path normalisation against Python,
// wide name records against Python's encoders.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestpy.h"

using namespace pfatest;

namespace {

// Checks how a record's host, device, path, name, extension and version are set, read, joined and
// normalised. Setters may change the record's type as a side effect, so many cases look at field
// texts and type together. Raw field writes and direct member writes are used on purpose to reach
// states the setters would not leave. Path folding, path cleaning and wide encodings are compared
// with Python run on the same inputs, and reports raised by refused calls are collected with
// take(). The helper here turns a failing status into text, so one table can hold names and errors
// alike.
std::string fullName(pfa_file *f, int mask = PFA_SEL_ALL)
{
    char buf[PFA_NAME_SIZE];
    int r = pfa_get_file_name(f, mask, buf);
    return r ? "error " + std::to_string(r) : std::string(buf);
}

/* path, name, ext and version through the setters. */
void fill(pfa_file *f, const char *path, const char *name, const char *ext, int version)
{
    // A failing ASSERT_EQ leaves just this helper; the calling test goes on with a partly filled
    // record.
    ASSERT_EQ(pfa_put_path(f, path), 0);
    ASSERT_EQ(pfa_put_name(f, name), 0);
    ASSERT_EQ(pfa_put_ext(f, ext), 0);
    ASSERT_EQ(pfa_put_version(f, version), 0);
}

/* A location writing its path field alone, with neither a case rule nor a
** claim of its own. */
int plainIdx0(pfa_file *) { return 0; }
int plainIdx1(pfa_file *) { return 1; }
int plainIdx2(pfa_file *) { return 2; }
// The length is read and written: the text goes in at offset *length, which then grows by the
// characters added, so earlier parts of a name stay in front.
int plainString(pfa_file *f, void *text, void *length, short)
{
    int *n = (int *)length;
    *n += sprintf((char *)text + *n, "%s", field(f, 2).c_str());
    return 0;
}

class NameTest : public Reports {};

TEST_F(NameTest, ComposingFollowsTheMaskAndTheCaseRule)
{
    TestLocation plain(LOC_A);
    plain.method(PFAM_PfaHostIdx, PLM_CALL_F, plainIdx0)
        .method(PFAM_PfaDeviceIdx, PLM_CALL_F, plainIdx1)
        .method(PFAM_PfaPathIdx, PLM_CALL_F, plainIdx2)
        .method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, plainString);
    Rec fs, other, dir, iter, host;
    fill(fs, "/work/", "Bracket", "PRT", 3);
    ASSERT_EQ(fs->type, obj_type_from_ext("PRT"));
    ASSERT_EQ(pfa_copy_pfa(fs, other), 0);
    // The fields equal those of fs, but composing now goes through the methods of plain. This is
    // the record whose name comes out in lower case, unless PFA_FL_VERSION_FOUND is set.
    other->location = LOC_A;
    dir->type = PFA_TYPE_DIR;
    ASSERT_EQ(pfa_copy_pfa(fs, iter), 0);
    // The copy brought version 3 along; the string version takes its place in the full name,
    // giving "|A.1" instead of ".3".
    pfa_put_string_version(iter, "A.1");
    pfa_put_host(host, "srv");
    pfa_put_device(host, "c");
    pfa_put_path(host, "/a/");
    pfa_put_name(host, "m");

    struct Case {
        pfa_file *f;
        // Bits 1, 2 and 4 select host, device and path. 24 selects name and extension, and 56 adds
        // 32 for the version.
        int mask;
        bool listed; /* PFA_FL_VERSION_FOUND */
        const char *expected;
    } cases[] = {
        {fs, PFA_SEL_ALL, false, "/work/Bracket.PRT.3"},
        {other, PFA_SEL_ALL, false, "/work/bracket.prt.3"},
        {other, PFA_SEL_ALL, true, "/work/Bracket.PRT.3"},
        {fs, 24, false, "Bracket.PRT"},
        {fs, 56, false, "Bracket.PRT.3"},
        {dir, PFA_SEL_ALL, false, "./"},
        {iter, PFA_SEL_ALL, false, "/work/Bracket.PRT|A.1"},
        {iter, 56, false, "Bracket.PRT"},
        {host, 0x3, false, "\\\\srv\\c$"},
        {host, 0x6 | PFA_SEL_NAME, false, "c:/a/m"},
        {host, 0x1 | PFA_SEL_NAME, false, "srv:m"},
        {other, 0x3, false, "error 9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // The flag stays on the record between cases and other appears with both values, so it is
        // written each time.
        pfa_set_flag(c.f, PFA_FL_VERSION_FOUND, c.listed);
        EXPECT_EQ(fullName(c.f, c.mask), c.expected);
    }
    // One report is expected from the whole table. It comes from the last case, which asks a
    // non-standard location for host and device without the path.
    EXPECT_EQ(take(), crash("pfa_get_file_name_mixed_case", "can't split non-standard location"));
    char buf[PFA_NAME_SIZE];
    // 0x5 takes host and path but skips the device between them, which even the standard location
    // refuses.
    EXPECT_EQ(pfa_get_full_name_low(fs, buf, 0, 0x5), PFA_E_INVALID_INPUT);
    EXPECT_EQ(take(), crash("pfa_get_full_name_low", "can't split location"));
    EXPECT_EQ(pfa_get_full_name(nullptr, buf), PFA_E_NOT_VALID);
    EXPECT_EQ(pfa_get_full_name(fs, nullptr), PFA_E_NOT_VALID);
    // A negative version is not dropped: it is composed as it stands, giving ".-2".
    pfa_put_version(fs, -2);
    EXPECT_EQ(fullName(fs), "/work/Bracket.PRT.-2");

    /* Neutral names fold unless untyped; an empty directory is "./". */
    EXPECT_EQ(pfa_get_neutral_name(dir, buf), 0);
    EXPECT_STREQ(buf, "./");
    EXPECT_EQ(pfa_get_neutral_name(fs, buf), 0);
    EXPECT_STREQ(buf, "/work/bracket.prt.-2");
    Rec undetermined;
    EXPECT_EQ(pfa_get_neutral_name(undetermined, buf), PFA_E_NOT_VALID);

    /* The name stops at 259 characters with what fitted. */
    Rec longName;
    // The setter adds a final slash, so the path has 1 + 200 + 1 = 202 characters and the name
    // brings it to 258. The version text ".12" would make 261, so it is left out whole and the
    // length stays 258.
    pfa_put_path(longName, std::string(1, '/').append(200, 'p').c_str());
    pfa_put_name(longName, std::string(56, 'n').c_str());
    pfa_put_version(longName, 12);
    EXPECT_EQ(pfa_get_full_name(longName, buf), PFA_E_ERROR);
    EXPECT_EQ(strlen(buf), 258u);
}

TEST(NameFields, GettersOfParts)
{
    Rec f, d, root;
    fill(f, "/a/b/", "m", "prt", 0);
    char buf[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_base_name(f, buf), 0);
    EXPECT_STREQ(buf, "m");
    pfa_put_path(d, "/a/b/");
    d->type = PFA_TYPE_DIR;
    EXPECT_EQ(pfa_get_base_name(d, buf), 0);
    EXPECT_STREQ(buf, "b");
    // The path "/" has no last component to offer, so the host serves as the base name.
    pfa_put_path(root, "/");
    pfa_put_host(root, "srv");
    root->type = PFA_TYPE_DIR;
    EXPECT_EQ(pfa_get_base_name(root, buf), 0);
    EXPECT_STREQ(buf, "srv");

    EXPECT_EQ(pfa_get_ext(f, buf), 0);
    EXPECT_STREQ(buf, "prt");
    pfa_put_ext(f, "abcde");
    EXPECT_EQ(f->type, PFA_TYPE_UNTYPED);
    EXPECT_EQ(pfa_get_ext(f, buf), 0);
    // Writing the member directly skips the type rule of pfa_put_ext. The same "abcde" that was
    // readable while untyped is now refused.
    f->type = obj_type_from_ext("PRT");
    EXPECT_EQ(pfa_get_ext(f, buf), PFA_E_NOT_VALID);

    EXPECT_EQ(pfa_get_host(root, buf), 0);
    EXPECT_STREQ(buf, "srv");
    EXPECT_EQ(pfa_get_device(root, buf), 0);
    EXPECT_STREQ(buf, "");
    // 31 characters are still accepted as a host and 32 are not.
    EXPECT_EQ(pfa_put_host(root, std::string(31, 'h').c_str()), 0);
    EXPECT_EQ(pfa_put_host(root, std::string(32, 'h').c_str()), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_get_host(nullptr, buf), PFA_E_NOT_VALID);

    int host = 7, device = 7, path = 7;
    EXPECT_EQ(pfa_get_location_field_numbers(f, &host, &device, &path), 0);
    // The three indices are packed as digits: 0 * 100 + 1 * 10 + 2 = 12. The starting value 7
    // would show up in any digit left unwritten.
    EXPECT_EQ(host * 100 + device * 10 + path, 12);
    EXPECT_EQ(pfa_get_obj_type(nullptr), -1);
    EXPECT_EQ(pfa_get_obj_type(d), PFA_TYPE_DIR);

    Rec os;
    pfa_put_path(os, "/a//b/../c/");
    pfa_put_name(os, "x");
    EXPECT_EQ(pfa_get_os_path(os, buf), 0);
    EXPECT_STREQ(buf, "/a/c/");
    // pfa_put_field stores the text raw, without the cleaning of pfa_put_path. The first ".."
    // cancels "a", the second has nothing left to cancel and stays, and "x" after the last slash
    // is cut off.
    pfa_put_field(os, 2, "/a/../../b/x");
    EXPECT_EQ(pfa_get_os_path(os, buf), 0);
    EXPECT_STREQ(buf, "/../b/");
    // Without a slash there is no directory part, so the result is empty.
    pfa_put_field(os, 2, "rel");
    EXPECT_EQ(pfa_get_os_path(os, buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(NameFields, SingleFieldOperations)
{
    Rec a, b;
    fill(a, "/p/", "Name", "prt", 0);
    fill(b, "/p/", "nAME", "prt", 0);
    char c = 0;
    EXPECT_EQ(pfa_get_field_first_char(a, PFA_FIELD_LOC3, &c), 0);
    EXPECT_EQ(c, '/');
    EXPECT_EQ(pfa_get_field_last_char(a, PFA_FIELD_NAME, &c), 0);
    EXPECT_EQ(c, 'e');
    // An empty field has no first character; that is reported as not found, while a null record is
    // not valid.
    EXPECT_EQ(pfa_get_field_first_char(a, PFA_FIELD_ITER, &c), PFA_E_NOT_FOUND);
    EXPECT_EQ(pfa_get_field_first_char(nullptr, 0, &c), PFA_E_NOT_VALID);

    EXPECT_EQ(pfa_compare_field(a, PFA_FIELD_NAME, "Name", -1), 0);
    // A length of -1 compares the whole text, so the longer field ranks above its own prefix
    // "Nam".
    EXPECT_EQ(pfa_compare_field(a, PFA_FIELD_NAME, "Nam", -1), 1);
    EXPECT_LT(pfa_compare_field(a, PFA_FIELD_NAME, "Nbme", 4), 0);
    EXPECT_EQ(pfa_compare_field(a, PFA_FIELD_ITER, "", -1), 0);
    EXPECT_NE(pfa_compare_fields(a, b, PFA_FIELD_NAME), 0);
    EXPECT_EQ(pfa_casecmp_fields(a, b, PFA_FIELD_NAME), 0);
    EXPECT_EQ(pfa_casecmp_field(a, PFA_FIELD_NAME, "NAMEX", -1), -1);

    /* Appends move the later fields. */
    EXPECT_EQ(pfa_append_to_field(a, PFA_FIELD_LOC3, "q/"), 0);
    EXPECT_EQ(pfa_append_char_to_field(a, PFA_FIELD_NAME, '2'), 0);
    EXPECT_EQ(field(a, PFA_FIELD_LOC3), "/p/q/");
    EXPECT_EQ(field(a, PFA_FIELD_NAME), "Name2");
    EXPECT_EQ(field(a, PFA_FIELD_EXT), "prt");
    // The fields hold "/p/q/", "Name2" and "prt", 13 characters together. Another 250 do not fit,
    // and the append is refused whole rather than cut, leaving the field empty.
    EXPECT_EQ(pfa_append_to_field(a, PFA_FIELD_ITER, std::string(250, 'x').c_str()), PFA_E_ERROR);
    EXPECT_EQ(field(a, PFA_FIELD_ITER), "");

    char buf[16] = "ab";
    int length = 2;
    // Writing starts at length, not at the terminator's position found by search: 2 characters
    // plus "name2" make 7.
    EXPECT_EQ(pfa_append_field_to_buf_folded(a, PFA_FIELD_NAME, buf, &length, sizeof buf, 1), 0);
    EXPECT_STREQ(buf, "abname2");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(pfa_append_field_to_buf(a, PFA_FIELD_ITER, buf, &length, sizeof buf), 0);
    // 7 + 5 characters need 13 bytes with the terminator, so a size of 12 fails. Buffer and length
    // stay as they were, which lets the next call succeed from the same point.
    EXPECT_EQ(pfa_append_field_to_buf(a, PFA_FIELD_LOC3, buf, &length, 12), PFA_E_ERROR);
    EXPECT_EQ(pfa_append_field_to_buf(a, PFA_FIELD_LOC3, buf, &length, sizeof buf), 0);
    EXPECT_STREQ(buf, "abname2/p/q/");
    EXPECT_EQ(pfa_append_field_to_buf(a, 0, nullptr, &length, 4), PFA_E_NOT_VALID);

    char last[PFA_NAME_SIZE];
    struct {
        const char *path;
        const char *component;
    } components[] = {{"/a/bc/", "bc"}, {"/a/bc", "bc"}, {"bc/", "bc"}, {"/", ""}, {"//", ""}};
    for (auto &k : components) {
        // The raw setter is needed because pfa_put_path would add the final slash that "/a/bc" is
        // meant to lack.
        pfa_put_field(b, PFA_FIELD_LOC3, k.path);
        EXPECT_EQ(pfa_get_field_last_component(b, PFA_FIELD_LOC3, '/', last), 0);
        EXPECT_STREQ(last, k.component) << k.path;
    }
}

TEST(NameFields, NamePartsBothWays)
{
    char host[PFA_HOST_SIZE], device[PFA_HOST_SIZE], path[PFA_NAME_SIZE], name[PFA_NAME_SIZE] = "-",
                                                                          ext[PFA_NAME_SIZE] = "-";
    Rec f;
    // With a null name and extension, both are split off the path text: "/a/b/m.prt" gives
    // "/a/b/", "m" and "prt".
    ASSERT_EQ(pfa_put_name_parts(f, "srv", "c", "/a/b/m.prt", nullptr, nullptr), 0);
    EXPECT_EQ(field(f, 0) + "|" + field(f, 1) + "|" + field(f, 2) + "|" + field(f, 3) + "|" + field(f, 4),
              "srv|c|/a/b/|m|prt");
    ASSERT_EQ(pfa_get_name_parts(f, host, device, path, name, ext), 0);
    EXPECT_EQ(std::string(host) + "|" + device + "|" + path + "|" + name + "|" + ext, "srv|c|/a/b/|m|prt");

    // A dot in a directory name starts no extension; the search for one is limited to what follows
    // the last slash.
    ASSERT_EQ(pfa_put_name_parts(f, "", "", "/a.d/m", nullptr, nullptr), 0);
    EXPECT_EQ(field(f, 2) + "|" + field(f, 3) + "|" + field(f, 4), "/a.d/|m|");
    ASSERT_EQ(pfa_put_name_parts(f, "", "", "/a/", "m", "asm"), 0);
    EXPECT_EQ(field(f, 2) + "|" + field(f, 3) + "|" + field(f, 4), "/a/|m|asm");

    /* A long name goes into the path buffer. */
    std::string longName(32, 'n');
    ASSERT_EQ(pfa_put_name_parts(f, "", "", "/a/", longName.c_str(), "prt"), 0);
    // The marker shows that the name buffer is not touched when the 32-character name travels in
    // the path buffer instead.
    strcpy(name, "-");
    ASSERT_EQ(pfa_get_name_parts(f, host, device, path, name, ext), 0);
    EXPECT_EQ(std::string(path), "/a/" + longName + ".prt");
    EXPECT_STREQ(name, "-");
}

TEST_F(NameTest, TypesFollowExtensionsNamesAndDirectories)
{
    Rec f;
    // An unknown extension is no error: it is stored and the record becomes untyped.
    EXPECT_EQ(pfa_put_ext(f, "nosuchext"), 0);
    EXPECT_EQ(f->type, PFA_TYPE_UNTYPED);
    EXPECT_EQ(pfa_put_ext(f, "prt"), 0);
    EXPECT_EQ(f->type, obj_type_from_ext("PRT"));
    EXPECT_EQ(f->type, 2);
    EXPECT_EQ(pfa_put_ext(f, nullptr), 0);
    EXPECT_EQ(f->type, PFA_TYPE_UNTYPED);

    /* A 40-character name is too long for a part, not for a directory. */
    std::string forty(40, 'n');
    // Setting the extension first makes the record typed again, so the untyped result below comes
    // from the name setter.
    pfa_put_ext(f, "prt");
    EXPECT_EQ(pfa_put_name(f, forty.c_str()), 0);
    EXPECT_EQ(f->type, PFA_TYPE_UNTYPED);
    Rec d;
    d->type = PFA_TYPE_DIR;
    EXPECT_EQ(pfa_put_name(d, forty.c_str()), 0);
    EXPECT_EQ(d->type, PFA_TYPE_DIR);
    // The type is restored here too, so that the blank in "bad name" alone accounts for losing it.
    pfa_put_ext(f, "prt");
    EXPECT_EQ(pfa_put_name(f, "bad name"), 0);
    EXPECT_EQ(f->type, PFA_TYPE_UNTYPED);

    /* A file made a directory and back. */
    Rec m;
    fill(m, "/x/", "m", "prt", 3);
    // Turning a file into a directory joins name, extension and version into one last path
    // component, "m.prt.3", and resets the version to 0.
    ASSERT_EQ(pfa_put_obj_type(m, PFA_TYPE_DIR), 0);
    EXPECT_EQ(field(m, 2) + "|" + field(m, 3) + "|" + field(m, 4), "/x/m.prt.3/||DIR");
    EXPECT_EQ(m->version, 0);
    EXPECT_EQ(m->type, PFA_TYPE_DIR);
    /* A type without an extension is refused and changes nothing. */
    EXPECT_EQ(pfa_put_obj_type(m, -1), PFA_E_INVALID_INPUT);
    EXPECT_EQ(field(m, 2) + "|" + field(m, 3) + "|" + field(m, 4), "/x/m.prt.3/||DIR");
    // The way back is not an inverse. The last component becomes the name as a whole, so "m.prt.3"
    // is not split again and "prt" is added as a fresh extension.
    ASSERT_EQ(pfa_put_obj_type(m, 2), 0);
    EXPECT_EQ(field(m, 2) + "|" + field(m, 3) + "|" + field(m, 4), "/x/|m.prt.3|prt");
    EXPECT_EQ(m->type, 2);
    ASSERT_EQ(pfa_put_obj_type(m, PFA_TYPE_DIR), 0);
    // The component is now "m.prt.3.prt"; for an undetermined type it becomes the name and the
    // extension stays empty.
    EXPECT_EQ(pfa_put_obj_type(m, PFA_TYPE_UNDETERMINED), 0);
    EXPECT_EQ(field(m, 2) + "|" + field(m, 3) + "|" + field(m, 4), "/x/|m.prt.3.prt|");

    Rec k;
    pfa_put_ext(k, "prt");
    // Unlike pfa_put_obj_type, this setter never rewrites the extension. A type that contradicts
    // "prt" is reported and refused, while -1 is accepted below.
    EXPECT_EQ(pfa_put_obj_type_keep_ext(k, obj_type_from_ext("ASM")), PFA_E_ERROR);
    EXPECT_EQ(take(), crash("pfa_put_obj_type_keep_ext", "extension mismatch"));
    EXPECT_EQ(k->type, 2);
    EXPECT_EQ(pfa_put_obj_type_keep_ext(k, -1), 0);
    EXPECT_EQ(k->type, -1);
    EXPECT_EQ(field(k, PFA_FIELD_EXT), "prt");

    Rec c;
    fill(c, "/y/", "z", "asm", 0);
    // A version is put on the target first, to show that copying name and type clears it. The
    // source is the first argument.
    pfa_put_version(m, 9);
    EXPECT_EQ(pfa_copy_name_and_type(c, m, 0), 0);
    EXPECT_EQ(field(m, 3) + "|" + field(m, 4) + "|" + std::to_string(m->type) + "|" + std::to_string(m->version),
              "z|asm|1|0");
    EXPECT_EQ(pfa_copy_location(c, m), 0);
    EXPECT_EQ(field(m, 2), "/y/");
}

/* Claims by any location type meet only the built-in locations. */
class ClaimFixture : public ::testing::Test {
protected:
    void SetUp() override { withdrawTestClaims(); }
};
using NamePaths = ClaimFixture;
using NameWide = ClaimFixture;

TEST_F(NamePaths, SettersOfTheLocation)
{
    Rec f;
    EXPECT_EQ(pfa_put_path(f, "c:\\a\\.\\b"), 0);
    EXPECT_EQ(field(f, 2), "c:/a/b/");
    // The added final slash would make this 260 characters. The refused calls leave the earlier
    // path in place, as the check below shows.
    EXPECT_EQ(pfa_put_path(f, std::string(259, 'p').c_str()), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_put_path(f, std::string(260, 'p').c_str()), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_put_path(f, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(field(f, 2), "c:/a/b/");
    EXPECT_EQ(pfa_put_location_type(f, PfaList), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_put_location_type(f, PfaUNC), 0);
    // Clearing the location by hand shows that setting a device brings back the standard file
    // system.
    f->location = NoLocation;
    EXPECT_EQ(pfa_put_device(f, "vol"), 0);
    EXPECT_EQ(f->location, PfaStdFilesystem);
    EXPECT_EQ(pfa_has_location(f, nullptr), 1);
    Rec none;
    // The odd start value proves that the type is written even when the answer is 0.
    int type = -9;
    EXPECT_EQ(pfa_has_location(none, &type), 0);
    EXPECT_EQ(type, PfaStdFilesystem);
    EXPECT_EQ(pfa_has_location(nullptr, &type), 0);
    EXPECT_EQ(type, 0);

    struct {
        const char *location;
        int absolute;
    } absolutes[] = {{"/a/", 1}, {"a/", 0}, {"", 0}, {"srv:/a/", 1}, {"//h/s/", 1}, {"///vol/a/", 1}};
    for (auto &k : absolutes) {
        Rec r;
        ASSERT_EQ(pfa_put_location_string(r, k.location, -1), 0);
        EXPECT_EQ(pfa_is_absolute(r), k.absolute) << k.location;
    }
    EXPECT_EQ(pfa_put_device(f, "vol"), 0);
    // A device does not make a relative path absolute; the path itself has to start at the root.
    pfa_put_path(f, "a/");
    EXPECT_EQ(pfa_is_absolute(f), 0);
}

TEST_F(NamePaths, AppendingRelativePathsToDirectories)
{
    // The table keeps only a pointer into this string, so the string must outlive it.
    static const std::string tooLong(258, 'p');
    struct Case {
        const char *dir, *path;
        // Climbing from "/a/" with ".." arrives at the root and is refused, while "/x/a/" still
        // has "/x/" to land in. A relative directory may climb past its start: "a/" with "../../b"
        // gives "../b/".
        int status;
        const char *location;
    } cases[] = {
        {"/x/a/", "../b", 0, "/x/b/"},
        {"/a/", "../b", PFA_E_ROOT_DIR, ""},
        {"/x/a/b/", "../x..y/z", 0, "/x/a/x..y/z/"},
        {"/x/a/b/", "../../c/", 0, "/x/c/"},
        {"/x/", "sub/x", 0, "/x/sub/x/"},
        {"", "sub/x", 0, "sub/x/"},
        {"a/", "../../b", 0, "../b/"},
        {"/x/", "", 0, "/x/"},
        {"//h/s/a/", "../t", 0, "\\\\h\\s/t/"},
        {"/x/", tooLong.c_str(), PFA_E_INVALID_NAME, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.path);
        Rec dir, target;
        ASSERT_EQ(pfa_put_location_string(dir, c.dir, -1), 0);
        dir->type = PFA_TYPE_DIR;
        EXPECT_EQ(pfa_put_dir_path(dir, target, c.path), c.status);
        if (c.status == 0) {
            char buf[PFA_NAME_SIZE];
            pfa_get_location_string(target, buf, nullptr);
            EXPECT_STREQ(buf, c.location);
        }
        Rec copy;
        // The name is there to be lost: a successful append makes the record a directory, which
        // has no name field of its own.
        pfa_put_name(copy, "stays");
        EXPECT_EQ(pfa_dir_append_path(dir, c.path, copy), c.status);
        if (c.status == 0) {
            EXPECT_EQ(field(copy, PFA_FIELD_NAME), "");
        }
    }
    Rec file, target;
    // A record that is no directory is refused by both calls, but with different codes.
    EXPECT_EQ(pfa_put_dir_path(file, target, "a"), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_dir_append_path(file, "a", target), PFA_E_NOT_VALID);
}

TEST_F(NamePaths, DotDotFoldingAgainstPosixpath)
{
    struct {
        const char *in, *out;
        // This is the return value, 1 when the text was changed. A ".." with nothing before it to
        // cancel is kept and counts as unchanged, and "x..y" or "..b" are ordinary names.
        int changed;
    } cases[] = {{"/a/b/../c/", "/a/c/", 1},  {"/a/b/..", "/a/", 1},     {"/a/../../b/", "/../b/", 1},
                 {"/x/../y", "/y", 1},        {"../y", "../y", 0},       {"/../y", "/../y", 0},
                 {"/a/x..y/", "/a/x..y/", 0}, {"/a/..b/", "/a/..b/", 0}, {"a/..", "", 1}};
    for (auto &k : cases) {
        char buf[PFA_NAME_SIZE];
        strcpy(buf, k.in);
        EXPECT_EQ(pfa_path_resolve_dotdot(buf), k.changed) << k.in;
        EXPECT_STREQ(buf, k.out) << k.in;
    }

    /* Random absolute paths that never climb above the root. */
    std::mt19937 rng(40);
    std::vector<std::string> inputs;
    while (inputs.size() < 400) {
        std::string p;
        int depth = 0;
        for (int n = 1 + rng() % 8; n > 0; n--) {
            int pick = rng() % 3;
            // At depth 0 a ".." is replaced by "/a" or "/b". Python drops a ".." at the root,
            // where this code keeps it, so such paths could not be compared.
            if (pick == 2 && depth == 0)
                pick = rng() % 2;
            p += pick == 0 ? "/a" : pick == 1 ? "/b" : "/..";
            depth += pick == 2 ? -1 : 1;
        }
        inputs.push_back(p + (rng() % 2 ? "/" : ""));
    }
    std::vector<std::string> ref = testPythonLines("import posixpath, sys\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "    print(posixpath.normpath(line.rstrip('\\n')))\n",
                                                   inputs);
    ASSERT_EQ(ref.size(), inputs.size());
    /* Ours keeps a final '/' where the last step was a directory. */
    auto bare = [](std::string s) { return s.size() > 1 && s.back() == '/' ? s.substr(0, s.size() - 1) : s; };
    for (size_t i = 0; i < inputs.size(); i++) {
        char buf[PFA_NAME_SIZE];
        strcpy(buf, inputs[i].c_str());
        pfa_path_resolve_dotdot(buf);
        EXPECT_EQ(bare(buf), ref[i]) << inputs[i];
    }
}

TEST_F(NamePaths, PutPathAgainstAModelOfItsRule)
{
    // At most 7 pieces of up to 3 characters make 21, so the length limit does not come into play.
    const char *pieces[] = {"a", "b", ".", "..", "/", "\\", "./", ".\\", "x.y"};
    std::mt19937 rng(41);
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; i++) {
        std::string p;
        for (int n = 1 + rng() % 7; n > 0; n--)
            p += pieces[rng() % 9];
        inputs.push_back(p);
    }
    // The model turns backslashes into slashes, removes "./" at the start or after a slash until
    // none is left, and adds a final slash. ".." is not folded, and a closing "." keeps its place:
    // "a/." becomes "a/./".
    std::vector<std::string> ref =
        testPythonLines("import sys, re\n"
                        "for line in open(sys.argv[1]):\n"
                        "    p = line.rstrip('\\n').replace('\\\\', '/')\n"
                        "    while True:\n"
                        "        q = re.sub(r'(^|/)\\./', r'\\1', p, count=1)\n"
                        "        if q == p: break\n"
                        "        p = q\n"
                        "    print('[' + (p if not p or p.endswith('/') else p + '/') + ']')\n",
                        inputs);
    ASSERT_EQ(ref.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        Rec f;
        ASSERT_EQ(pfa_put_path(f, inputs[i].c_str()), 0);
        // The brackets keep an empty result, such as the one from "./", visible as a line of its
        // own.
        EXPECT_EQ(std::string("[").append(field(f, 2)).append("]"), ref[i]) << inputs[i];
    }
}

std::string hex16(const wchar16 *s)
{
    std::string out;
    char b[8];
    for (; *s; s++) {
        // The low byte goes first, to match the order of Python's utf-16-le.
        snprintf(b, sizeof b, "%02x%02x", *s & 0xFF, *s >> 8);
        out += b;
    }
    return out;
}

TEST_F(NameWide, RecordsBothWaysAgainstPythonEncodings)
{
    // The last four bytes of the name encode U+1D11E, which lies beyond 16 bits. It must become
    // the pair D834 DD1E, seen as "34d81edd" in the hex text.
    const std::string dir = "/d\xC3\xBC"
                            "r/\xE2\x82\xAC/",
                      name = "B\xC3\xA4r\xF0\x9D\x84\x9E";
    std::vector<std::string> ref = testPythonLines("import sys\n"
                                                   "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                                   "    print(line.rstrip('\\n').encode('utf-16-le').hex())\n",
                                                   {dir, name, "prt"});
    ASSERT_EQ(ref.size(), 3u);
    Rec f;
    fill(f, dir.c_str(), name.c_str(), "prt", 4);
    pfa_wide_name_rec w;
    // The filler makes the empty host and device and the terminators count as written, not as left
    // over from zeroed memory.
    memset(&w, 0x55, sizeof w);
    ASSERT_EQ(pfa_to_wide_name_rec(f, &w), 0);
    EXPECT_EQ(hex16(w.path), ref[0]);
    EXPECT_EQ(hex16(w.name), ref[1]);
    EXPECT_EQ(hex16(w.ext), ref[2]);
    EXPECT_EQ(w.host[0], 0);
    EXPECT_EQ(w.device[0], 0);
    EXPECT_EQ(w.version, 4);

    Rec back;
    ASSERT_EQ(pfa_from_wide_name_rec(&w, back), 0);
    EXPECT_EQ(fullName(back), dir + name + ".prt.4");
    EXPECT_EQ(back->type, 2);

    /* With a host the fields are set one by one; texts filling their arrays
    ** without a terminator are read up to the array's end. */
    vyr_str_to_wstr(w.host, "srv");
    for (wchar16 &c : w.ext)
        c = u'x';
    ASSERT_EQ(pfa_from_wide_name_rec(&w, back), 0);
    EXPECT_EQ(field(back, 0), "srv");
    // The array holds ten characters, and reading stops there although no terminator follows.
    EXPECT_EQ(field(back, PFA_FIELD_EXT), std::string(10, 'x'));
    EXPECT_EQ(back->type, PFA_TYPE_UNTYPED);

    Rec longName;
    // 80 characters do not fit the wide record's name array, and the conversion reports an error.
    pfa_put_name(longName, std::string(80, 'n').c_str());
    EXPECT_EQ(pfa_to_wide_name_rec(longName, &w), PFA_E_ERROR);
}

} // namespace
