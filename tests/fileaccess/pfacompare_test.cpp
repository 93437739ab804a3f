#include <algorithm>
#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfaloc.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestpy.h"

using namespace pfatest;

namespace {

int versioningNone(pfa_file *) { return 0; }
int versioningNumbered(pfa_file *) { return PFA_VERSIONING_NUMBERED; }

std::string hex(const std::string &s)
{
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out.empty() ? "-" : out;
}

/* One line per record: location, name text in hex, the version the order
** counts (0 where the location numbers none). */
std::string key(pfa_file *f, bool numbered)
{
    return std::to_string(f->location) + " " + hex(f->name) + " " + std::to_string(numbered ? f->version : 0);
}

} // namespace

/* Records of two locations (one numbering versions), random fields from a
** small alphabet with bytes above 0x7f, sorted with pfa_compare and with
** Python's sorted over (location, name bytes, counted version). */
TEST(PfaCompare, OrdersAsPythonSortsTuples)
{
    TestLocation plain(LOC_A), numbered(LOC_B);
    plain.method(PFAM_PfaLocGetVersioning, PLM_CALL_F, versioningNone);
    numbered.method(PFAM_PfaLocGetVersioning, PLM_CALL_F, versioningNumbered);

    std::mt19937 rng(38);
    const std::string alphabet = "aAb/.\xe9\x7f";
    std::vector<pfa_file *> records;
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; i++) {
        pfa_file *f = nullptr;
        ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
        f->location = rng() % 2 ? LOC_A : LOC_B;
        for (int field = 0; field < PFA_FIELDS; field++) {
            std::string text;
            for (int n = (int)(rng() % 3); n > 0; n--)
                text += alphabet[rng() % alphabet.size()];
            ASSERT_EQ(pfa_put_field(f, field, text.c_str()), 0);
        }
        f->version = (int16_t)(rng() % 4 - 1);
        records.push_back(f);
        inputs.push_back(key(f, f->location == LOC_B));
    }
    std::vector<pfa_file *> sorted = records;
    std::sort(sorted.begin(), sorted.end(), [](pfa_file *a, pfa_file *b) { return pfa_compare(a, b) < 0; });
    std::vector<std::string> ours;
    for (pfa_file *f : sorted)
        ours.push_back(key(f, f->location == LOC_B));

    const char *script = "import sys\n"
                         "rows = []\n"
                         "for line in open(sys.argv[1]):\n"
                         "    loc, name, ver = line.split()\n"
                         "    rows.append((int(loc), b'' if name == '-' else bytes.fromhex(name), int(ver)))\n"
                         "for loc, name, ver in sorted(rows):\n"
                         "    print(loc, name.hex() or '-', ver)\n";
    std::vector<std::string> reference = testPythonLines(script, inputs);
    ASSERT_EQ(reference.size(), inputs.size());
    EXPECT_EQ(ours, reference);

    /* Null sorts first; two nulls are equal; a record equals itself. */
    EXPECT_EQ(pfa_compare(nullptr, nullptr), 0);
    EXPECT_LT(pfa_compare(nullptr, records[0]), 0);
    EXPECT_GT(pfa_compare(records[0], nullptr), 0);
    EXPECT_EQ(pfa_compare(records[0], records[0]), 0);
    for (pfa_file *&f : records)
        EXPECT_EQ(pfa_free_vyr_file(&f), 0);
}

/* File-system records whose host is empty, this machine's name in any case,
** or another machine, with the location answering case-blind and not. */
TEST(PfaCompare, SameLocation)
{
    char computer[64] = "";
    DWORD size = sizeof computer;
    ASSERT_TRUE(win32GetComputerNameA(computer, &size));
    std::string local = computer, upper = local, lower = local;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    char whole[256] = "";
    ASSERT_EQ(gethostname(whole, sizeof whole), 0);
    std::string label(whole, strcspn(whole, "."));

    Rec a, b; /* the first allocation registers the file system */
    ASSERT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
    pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaCaseSensitiveLoc, PLM_CALL_F, (pfaloc_method_fn)versioningNone);
    pfa_loc_register_setup(0);

    struct Case {
        std::string host1, host2, path1, path2;
        int blind, sensitive; /* the answer with a case-blind and a case-sensitive location */
    } cases[] = {
        {"", "", "/a/", "/a/", 1, 1},
        {"", "", "/a/", "/A/", 1, 0},
        {"", "", "/a/", "/b/", 0, 0},
        {"", local, "/a/", "/a/", 1, 1},
        {upper, "", "/a/", "/a/", 1, 1},
        {lower, upper, "/a/", "/a/", 1, 1},
        {label, "", "/a/", "/a/", 1, 1},
        {"", "elsewhere-host", "/a/", "/a/", 0, 0},
        {"elsewhere-host", "ELSEWHERE-HOST", "/a/", "/a/", 1, 0},
        {"elsewhere-host", "elsewhere-host", "/a/", "/a/", 1, 1},
        {local, "elsewhere-host", "/a/", "/a/", 0, 0},
    };
    for (int sensitive : {0, 1}) {
        if (sensitive) {
            pfa_loc_register_append(PfaStdFilesystem);
            pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaCaseSensitiveLoc);
            pfa_loc_register_setup(0);
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.host1 + " | " + c.host2 + " | " + c.path1 + " | " + c.path2);
            ASSERT_EQ(pfa_put_field(a, PFA_FIELD_LOC1, c.host1.c_str()), 0);
            ASSERT_EQ(pfa_put_field(b, PFA_FIELD_LOC1, c.host2.c_str()), 0);
            ASSERT_EQ(pfa_put_field(a, PFA_FIELD_LOC2, "c"), 0);
            ASSERT_EQ(pfa_put_field(b, PFA_FIELD_LOC2, sensitive ? "c" : "C"), 0);
            ASSERT_EQ(pfa_put_field(a, PFA_FIELD_LOC3, c.path1.c_str()), 0);
            ASSERT_EQ(pfa_put_field(b, PFA_FIELD_LOC3, c.path2.c_str()), 0);
            EXPECT_EQ(pfa_same_location(a, b), sensitive ? c.sensitive : c.blind);
        }
    }
    /* Other locations compare the host field alone; types must agree. */
    ASSERT_EQ(pfa_put_field(a, PFA_FIELD_LOC1, ""), 0);
    ASSERT_EQ(pfa_put_field(b, PFA_FIELD_LOC1, local.c_str()), 0);
    a->location = b->location = PfaUNC;
    EXPECT_EQ(pfa_same_location(a, b), 0);
    b->location = PfaStdFilesystem;
    EXPECT_EQ(pfa_same_location(a, b), 0);
    a->location = PfaStdFilesystem;
    EXPECT_EQ(pfa_same_location(a, b), 1);
    EXPECT_EQ(pfa_same_location(a, nullptr), 0);
}

/* The command processor's UNC check, read from the platform's registry
** store, decides whether a UNC record is on the local file system. */
TEST(PfaCompare, LocalFileSystem)
{
    const char *key = "Software\\Microsoft\\Command Processor";
    Rec f;
    EXPECT_EQ(pfa_cmd_unc_check_disabled(), 0);
    EXPECT_EQ(pfa_is_local_fs(f), 1);
    f->location = PfaUNC;
    EXPECT_EQ(pfa_is_local_fs(f), 0);
    HKEY k;
    ASSERT_EQ(win32RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    for (DWORD value : {1u, 0u, 7u}) {
        ASSERT_EQ(win32RegSetValueExA(k, "DisableUNCCheck", 0, REG_DWORD, (const BYTE *)&value, sizeof value),
                  ERROR_SUCCESS);
        EXPECT_EQ(pfa_cmd_unc_check_disabled(), value ? 1 : 0) << value;
        EXPECT_EQ(pfa_is_local_fs(f), value ? 1 : 0) << value;
    }
    /* A value of another size does not count. */
    const BYTE two[2] = {1, 0};
    ASSERT_EQ(win32RegSetValueExA(k, "DisableUNCCheck", 0, REG_BINARY, two, 2), ERROR_SUCCESS);
    EXPECT_EQ(pfa_cmd_unc_check_disabled(), 0);
    win32RegCloseKey(k);
    EXPECT_EQ(win32RegDeleteKeyA(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
    f->location = PfaStdio;
    EXPECT_EQ(pfa_is_local_fs(f), 0);
    EXPECT_EQ(pfa_is_local_fs(nullptr), 0);
}
