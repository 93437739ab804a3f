/*
 * Exercises a wrapping location, whose outer records pass their work to inner records, over real
 * files. The fixture registers the wrapper's methods and an application claim; parsing an "app:"
 * name runs the claim, which builds the inner record and attaches it to the outer one. From then
 * on the outer record owns it, and text, access, stream and directory calls are expected to reach
 * it. Other tests cover outer records with nothing behind them, debug notes in a separate process,
 * and a formatted write that raises a trap on failure.
 */
#include "fileaccess/pfawrap.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrtrap.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfauimgr.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using pfatest::field;

// The expected listings spell this value out as the 14 that ends each entry, so the two must
// change together.
constexpr int WRAP = PFAWRAP_FOLDER_LOCATION;

/* The application's side. Outer names "app:<path>" claim their directory
** part as the third location field; their inner record is the file-system
** record of <path> below appRoot. Asked again for a location field alone,
** the claim takes the leaf from the outer record's own fields. */
std::string appRoot;

// Rebuilds the leaf from the record's fields; the dot is added only when an extension is present,
// so a bare name stays bare.
std::string leafOf(pfa_file *f)
{
    std::string leaf = field(f, PFA_FIELD_NAME);
    if (pfa_field_present(f, PFA_FIELD_EXT))
        leaf += "." + field(f, PFA_FIELD_EXT);
    return leaf;
}

// Returning PFA_E_NOT_FOUND declines the text. For "app:top/a.txt" the location is "app:top/", the
// leaf is "a.txt" and the inner record is appRoot + "/top/a.txt".
int appClaim(pfa_file *f, void *textv, void *, void *consumed)
{
    const char *text = (const char *)textv;
    if (!text || strncmp(text, "app:", 4) != 0)
        return PFA_E_NOT_FOUND;
    std::string t = text;
    // The location ends just after the last slash, or after the 4 characters of "app:" when there
    // is none. In "app:top/a.txt" the slash is at 7, so end is 8.
    size_t end = t.rfind('/') == std::string::npos ? 4 : t.rfind('/') + 1;
    std::string leaf = t.size() > end ? t.substr(end) : leafOf(f);
    pfa_put_field_len(f, PFA_FIELD_LOC3, text, (int)end, 0);
    // Tells the parser how much text the location used up, leaving the rest for name and
    // extension. The pointer may be null.
    if (consumed)
        *(int *)consumed = (int)end;
    pfa_file *inner = pfa_from_name((appRoot + "/" + t.substr(4, end - 4) + leaf).c_str());
    if (!inner)
        return PFA_E_NOT_FOUND;
    // Success hands inner to the outer record. After a refusal it still belongs to this function
    // and has to be freed here.
    if (pfawrap_set_appinfo_pfa(f, inner) != 0) {
        pfa_free_vyr_file(&inner);
        return PFA_E_ERROR;
    }
    return 0;
}

/* A record disposed of (closed first) at scope end. */
struct Owned {
    pfa_file *f;
    explicit Owned(pfa_file *record = nullptr) : f(record) {}
    // Also runs with a null record, as for an Owned that is never filled.
    ~Owned() { pfa_dispose(&f); }
    // A copy would dispose of the same record a second time.
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    // Lets an Owned be passed where a plain record pointer is wanted; ownership stays here.
    operator pfa_file *() const { return f; }
    pfa_file *operator->() const { return f; }
};

std::string fullName(pfa_file *f)
{
    // Starts empty, so a name that cannot be fetched compares as an empty string.
    char buf[PFA_NAME_SIZE] = "";
    pfa_get_full_name(f, buf);
    return buf;
}

/* An outer record made by hand: location type 14, a third field, a leaf. */
pfa_file *handOuter(const std::string &loc3, const std::string &name = "", const std::string &ext = "")
{
    // Built without the parser, so no claim has run and there is no inner record yet. The caller
    // owns the result, and without a name it is typed as a directory.
    pfa_file *f = nullptr;
    EXPECT_EQ(pfa_alloc_vyr_file(&f), 0);
    f->location = WRAP;
    pfa_put_field(f, PFA_FIELD_LOC3, loc3.c_str());
    if (!name.empty())
        pfa_put_field(f, PFA_FIELD_NAME, name.c_str());
    if (!ext.empty())
        pfa_put_field(f, PFA_FIELD_EXT, ext.c_str());
    f->type = name.empty() ? PFA_TYPE_DIR : PFA_TYPE_UNTYPED;
    return f;
}

class Wrap : public pfatest::Reports {
protected:
    VyrTestDir dir;
    std::unique_ptr<pfatest::TestLocation> loc;

    void SetUp() override
    {
        Reports::SetUp();
        pfatest::withdrawTestClaims();
        // The claim reads this whenever a name is parsed, so it has to be set before the first
        // "app:" name.
        appRoot = dir.path();
        loc = std::make_unique<pfatest::TestLocation>(WRAP);
        ASSERT_TRUE(pfa_loc_register_append(WRAP));
        pfawrap_register(WRAP);
        // The cast hides the signature from the compiler, so PLM_CALL_FPPP has to match it: a
        // record and three pointers.
        pfa_loc_method_register(WRAP, PFAM_PfaClaimLocation, PLM_CALL_FPPP, (pfaloc_method_fn)appClaim);
        pfa_loc_register_setup(0);
        for (const char *d : {"top", "top/sub", "top/sub/deep"})
            ASSERT_EQ(mkdir((dir / d).c_str(), 0700), 0);
        ASSERT_TRUE(VyrTestDir::write(dir / "top/a.txt", "hello"));
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp, with the base class last.
        loc.reset();
        pfatest::withdrawTestClaims();
        Reports::TearDown();
    }

    /* Every entry of an open directory as "loc3|name|ext|type|location". */
    static std::vector<std::string> listing(pfa_file *d, std::vector<std::string> *inner = nullptr)
    {
        std::vector<std::string> out;
        // A fresh record is made on every turn, and its Owned frees it again, also on the turn
        // that breaks out.
        for (;;) {
            Owned e;
            EXPECT_EQ(pfa_alloc_vyr_file(&e.f), 0);
            int r = pfa_dir_read_next(d, e);
            if (r != 0) {
                // PFA_E_QUIT is the normal end of a directory. Another status ends the loop too,
                // but fails the test.
                EXPECT_EQ(r, PFA_E_QUIT);
                break;
            }
            EXPECT_TRUE(pfa_get_flags(e, PFA_FL_VERSION_FOUND));
            out.push_back(field(e, PFA_FIELD_LOC3) + "|" + field(e, PFA_FIELD_NAME) + "|" + field(e, PFA_FIELD_EXT) +
                          "|" + std::to_string(e->type) + "|" + std::to_string(e->location));
            if (inner) {
                pfa_file *in = pfawrap_get_appinfo_pfa(e);
                inner->push_back(in ? fullName(in) + (pfa_is_dir(in) ? " dir" : "") : "none");
            }
        }
        // Directory order is not fixed, so the results are sorted. The two lists are sorted
        // separately, so equal positions need not mean the same entry.
        std::sort(out.begin(), out.end());
        if (inner)
            std::sort(inner->begin(), inner->end());
        return out;
    }
};

TEST_F(Wrap, ParsedNamesCarryInnerRecordsAndQueriesReachThem)
{
    Owned f(pfa_from_name("app:top/a.txt")), d(pfa_from_name("app:top/"));
    ASSERT_TRUE(f.f && d.f);
    EXPECT_EQ(f->location, WRAP);
    EXPECT_EQ(field(f, PFA_FIELD_LOC3), "app:top/");
    EXPECT_EQ(leafOf(f), "a.txt");
    EXPECT_TRUE(pfa_is_dir(d));
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(fullName(in), dir / "top/a.txt");
    // A second lookup returns the same record instead of building another.
    EXPECT_EQ(pfawrap_get_appinfo_pfa(f), in);
    EXPECT_TRUE(pfa_is_dir(pfawrap_get_appinfo_pfa(d)));

    char text[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_location_string(f, text, nullptr), 0);
    EXPECT_STREQ(text, "app:top/");
    EXPECT_EQ(pfa_get_neutral_location(f, text, nullptr), 0);
    EXPECT_STREQ(text, "app:top/");
    EXPECT_EQ(pfa_access(f, 0), 1);
    EXPECT_EQ(pfa_access(f, 4), pfa_access(in, 4));
    Owned missing(pfa_from_name("app:top/none.txt"));
    EXPECT_EQ(pfa_access(missing, 0), 0);
    int64_t size = 0;
    EXPECT_EQ(pfa_get_file_size(f, &size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(pfa_loc_case_sensitive(f), pfa_loc_case_sensitive(in));
    EXPECT_EQ(pfa_loc_is_transient(f), 0);
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaIsFolder), 0);
    // A folder answers PFA_E_EXIST here, not 1, and a file answers 0.
    EXPECT_EQ(pfaloc_call_F(d, PFAM_PfaIsFolder), PFA_E_EXIST);
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaIsVirtualFolder), 1);
    EXPECT_EQ(pfaloc_call_FP(d, PFAM_PfaDirCacheEligible, text), 0);
    EXPECT_EQ(pfa_get_ui_info(f, f, nullptr, nullptr, nullptr, nullptr), 1);
    char top[PFA_NAME_SIZE], innerTop[PFA_NAME_SIZE];
    // Only the return codes are compared, not the two name buffers.
    EXPECT_EQ(pfa_top_parent_name(f, top), pfa_top_parent_name(in, innerTop));
}

TEST_F(Wrap, LookupFollowsTheVersionAndAsksTheClaimAgain)
{
    Owned f(pfa_from_name("app:top/a.txt"));
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    ASSERT_NE(in, nullptr);
    // The version is set on the outer record alone; the next lookup carries it over to the same
    // inner record.
    pfa_put_version(f, 3);
    EXPECT_EQ(pfawrap_get_appinfo_pfa(f), in);
    EXPECT_EQ(pfa_get_version(in), 3);

    /* Made by hand, it has no inner record until the claim makes one from
    ** its third field. */
    Owned g(handOuter("app:top/", "a", "txt"));
    // The claim is given only "app:top/", which ends at its slash, so it takes the leaf "a.txt"
    // from the fields of g.
    pfa_file *made = pfawrap_get_appinfo_pfa(g);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fullName(made), dir / "top/a.txt");
    EXPECT_EQ(pfawrap_get_appinfo_pfa(g), made);

    // appClaim declines text without "app:", so the lookup finds nobody to build an inner record
    // and returns null.
    Owned none(handOuter("elsewhere:top/", "a", "txt"));
    EXPECT_EQ(pfawrap_get_appinfo_pfa(none), nullptr);
    EXPECT_EQ(pfawrap_get_appinfo_pfa(nullptr), nullptr);

    /* A new inner record replaces (and frees) the one before. */
    pfa_file *other = pfa_from_name((dir / "top/").c_str());
    // From here on made points to a freed record and must not be used.
    EXPECT_EQ(pfawrap_set_appinfo_pfa(g, other), 0);
    EXPECT_EQ(pfawrap_get_appinfo_pfa(g), other);
    // A record cannot be its own inner record, and null cannot be attached. After these refusals
    // other still belongs to g.
    EXPECT_EQ(pfawrap_set_appinfo_pfa(g, g), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfawrap_set_appinfo_pfa(g, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfawrap_set_appinfo_pfa(nullptr, other), PFA_E_NOT_VALID);
}

TEST_F(Wrap, CopyingAnOuterRecordDuplicatesItsInnerRecord)
{
    Owned f(pfa_from_name("app:top/a.txt"));
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    // The duplicate needs an inner record of its own: if both outer records shared one, freeing
    // the first would leave the second with a dead pointer.
    Owned g(pfa_duplicate(f));
    ASSERT_TRUE(in && g.f);
    pfa_file *copy = pfawrap_get_appinfo_pfa(g);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, in);
    EXPECT_EQ(fullName(copy), fullName(in));
    /* Each goes with its own outer record. */
    pfa_free_vyr_file(&f.f);
    EXPECT_EQ(fullName(pfawrap_get_appinfo_pfa(g)), dir / "top/a.txt");
}

TEST_F(Wrap, StreamMethodsForwardToTheInnerRecord)
{
    Owned f(pfa_from_name("app:top/new.bin"));
    // Opened for both writing and reading, because the test reads back through the same stream.
    ASSERT_EQ(pfa_fopen(f, 0, "wb+"), 0);
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(pfa_is_open(in));
    // The outer stream's handle is the inner record itself, which is how the stream methods reach
    // it.
    EXPECT_EQ(f->stream->handle, in);
    EXPECT_EQ(pfa_fputs(f, "line one\n"), 0);
    EXPECT_EQ(pfa_write_file(f, 4, "abcd"), 0);
    EXPECT_EQ(pfa_fputc('\n', f), 0);
    EXPECT_EQ(pfa_flush_file(f), 0);
    // Read from disk while the stream is still open, so this depends on the flush just before.
    EXPECT_EQ(VyrTestDir::read(dir / "top/new.bin"), "line one\nabcd\n");
    int64_t at = -1;
    EXPECT_EQ(pfa_get_file_position(f, &at), 0);
    // 9 bytes from the first line, 4 from the write and 1 newline make 14.
    EXPECT_EQ(at, 14);
    EXPECT_EQ(pfa_set_file_position(f, 5), 0);
    // Offset 5 in "line one" is the o. It is pushed back next, so the read of 3 bytes starts with
    // it and gives "one".
    EXPECT_EQ(pfa_fgetc(f), 'o');
    EXPECT_EQ(pfa_ungetc('o', f), 0);
    char buf[64];
    int got = 0;
    EXPECT_EQ(pfa_read_file(f, 3, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), "one");
    EXPECT_EQ(pfa_rewind_file(f), 0);
    EXPECT_EQ(pfa_fgets(f, sizeof buf, &got, buf), 0);
    EXPECT_STREQ(buf, "line one\n");
    // Moves to the end, the opposite of rewind: the position is 14 again and the next read reports
    // PFA_E_QUIT.
    EXPECT_EQ(pfa_unwind_file(f), 0);
    EXPECT_EQ(pfa_get_file_position(f, &at), 0);
    EXPECT_EQ(at, 14);
    EXPECT_EQ(pfa_read_file(f, 3, &got, buf), PFA_E_QUIT);
    EXPECT_EQ(pfa_setbuf(f, nullptr), 0);
    EXPECT_EQ(pfa_close(f), 0);
    /* Closed, not freed: the inner record stays the outer one's. */
    EXPECT_FALSE(pfa_is_open(in));
    EXPECT_EQ(pfawrap_get_appinfo_pfa(f), in);
    EXPECT_EQ(VyrTestDir::read(dir / "top/new.bin"), "line one\nabcd\n");

    /* Copying up to a cookie between two outer records. */
    ASSERT_TRUE(VyrTestDir::write(dir / "top/src.bin", "head##tail"));
    Owned src(pfa_from_name("app:top/src.bin")), dst(pfa_from_name("app:top/dst.bin"));
    ASSERT_EQ(pfa_fopen(src, 0, "rb"), 0);
    ASSERT_EQ(pfa_fopen(dst, 0, "wb"), 0);
    int reached = 0;
    // Copying stops in front of the cookie, so "head" arrives and "##" does not.
    EXPECT_EQ(pfa_copy_through_cookie(src, dst, (void *)"##", &reached), 0);
    EXPECT_EQ(pfa_close(dst), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "top/dst.bin"), "head");

    /* The descriptor opener too. */
    Owned h(pfa_from_name("app:top/a.txt"));
    // A stream opened by descriptor is read through the same wrapper methods as one opened by
    // pfa_fopen.
    ASSERT_EQ(pfa_open(h, 0, 0, 0), 0);
    EXPECT_EQ(pfa_read_file(h, sizeof buf, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), "hello");
}

/* A location whose own opener puts a record of its making in the stream;
** the wrapper's stream methods read it and close it with dispose. */
int ownFopen(pfa_file *f, pfa_stream *s, void *, void *mode, int, void *, int, int)
{
    pfa_file *in = pfa_from_name((appRoot + "/top/a.txt").c_str());
    if (!in || pfa_fopen(in, 0, (const char *)mode) != 0) {
        // Reached with a null record when parsing failed, and with an unopened one when the open
        // failed.
        pfa_free_vyr_file(&in);
        return PFA_E_CANT_OPEN;
    }
    s->handle = in;
    // In this case the same record sits both in the stream and in the outer record, so closing has
    // to clear both or it would be freed twice.
    if (field(f, PFA_FIELD_NAME) == "attached")
        pfawrap_set_appinfo_pfa(f, in);
    return 0;
}

TEST_F(Wrap, DisposeOnCloseFreesTheInnerRecord)
{
    // Declared before the records, so it is destroyed after them and their methods are still
    // registered when they are disposed of.
    pfatest::TestLocation own(pfatest::LOC_E);
    ASSERT_TRUE(pfa_loc_register_append(pfatest::LOC_E));
    // The 1 selects dispose on close. Under WRAP, by contrast, the inner record is only closed and
    // stays attached.
    pfawrap_register_stream_methods(pfatest::LOC_E, 1);
    pfa_loc_method_register(pfatest::LOC_E, PFAM_PfaFopen, PLM_CALL_FLPPIPII, (pfaloc_method_fn)ownFopen);
    pfa_loc_register_setup(0);
    for (const char *name : {"plain", "attached"}) {
        SCOPED_TRACE(name);
        Owned f(handOuter("own:", name, "bin"));
        // handOuter sets WRAP, so the location has to be changed before the open picks its
        // methods.
        f->location = pfatest::LOC_E;
        ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
        char buf[8];
        int got = 0;
        EXPECT_EQ(pfa_read_file(f, sizeof buf, &got, buf), 0);
        EXPECT_EQ(std::string(buf, (size_t)got), "hello");
        EXPECT_EQ(pfa_close(f), 0);
        /* The outer record no longer holds what was freed. */
        EXPECT_EQ(pfawrap_get_appinfo_pfa(f), nullptr);
    }
}

TEST_F(Wrap, ListingShowsFoldersAsDirectoriesContinuingTheOuterPath)
{
    const std::string dirExt = obj_type_get_ext(PFA_TYPE_DIR);
    Owned d(pfa_from_name("app:top/"));
    ASSERT_EQ(pfa_dir_open(d), 0);
    pfa_file *in = pfawrap_get_appinfo_pfa(d);
    EXPECT_TRUE(pfa_is_open(in));
    std::vector<std::string> inner;
    Owned probe;
    // A folder's name moves into the location: sub under "app:top/" becomes "app:top/sub/" with an
    // empty name, the directory extension and type -5. A file keeps the location of its parent.
    EXPECT_EQ(listing(d, &inner),
              (std::vector<std::string>{"app:top/sub/||" + dirExt + "|-5|14",
                                        "app:top/|a|txt|" + std::to_string(obj_type_from_ext("txt")) + "|14"}));
    EXPECT_EQ(inner, (std::vector<std::string>{dir / "top/a.txt", dir / "top/sub/ dir"}));
    EXPECT_EQ(pfa_close(d), 0);
    EXPECT_FALSE(pfa_is_open(in));

    /* A listed folder lists in turn; a listed file opens and reads. */
    Owned sub(handOuter("app:top/sub/"));
    ASSERT_EQ(pfa_dir_open(sub), 0);
    EXPECT_EQ(listing(sub), (std::vector<std::string>{"app:top/sub/deep/||" + dirExt + "|-5|14"}));
    Owned e;
    ASSERT_EQ(pfa_dir_open(d), 0);
    ASSERT_EQ(pfa_alloc_vyr_file(&e.f), 0);
    // Entries come in no fixed order, so the same record is refilled until one is not a directory.
    // The loop also ends when the listing does, which the next check would catch.
    while (pfa_dir_read_next(d, e) == 0 && pfa_is_dir(e))
        ;
    ASSERT_EQ(leafOf(e), "a.txt");
    ASSERT_EQ(pfa_fopen(e, 0, "rb"), 0);
    char buf[8];
    int got = 0;
    EXPECT_EQ(pfa_read_file(e, sizeof buf, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), "hello");
}

TEST_F(Wrap, DrivesListTheirLettersAsDrives)
{
    for (const char *d : {"drv", "drv/C", "drv/CD"})
        ASSERT_EQ(mkdir((dir / d).c_str(), 0700), 0);
    ASSERT_TRUE(VyrTestDir::write(dir / "drv/x", ""));
    Owned drives(handOuter("pfafs:drives"));
    // The claim takes only "app:" text, so the inner directory is attached by hand; the new record
    // goes straight into the outer one's ownership.
    ASSERT_EQ(pfawrap_set_appinfo_pfa(drives, pfa_from_name((dir / "drv/").c_str())), 0);
    ASSERT_EQ(pfa_dir_open(drives), 0);
    const std::string dirExt = obj_type_get_ext(PFA_TYPE_DIR);
    // The one-letter folder C becomes "c:", in lower case. CD has two letters and continues the
    // path, with a slash put in since "pfafs:drives" has none. The file x keeps the parent's
    // location unchanged.
    EXPECT_EQ(listing(drives),
              (std::vector<std::string>{"c:||" + dirExt + "|-5|14", "pfafs:drives/CD/||" + dirExt + "|-5|14",
                                        "pfafs:drives|x||-6|14"}));
}

/* The methods of an inner location that count how often its directory
** closes. */
int innerCloses = 0;
// Only its address matters, as a non-null handle for the open directory.
int innerMarker = 0;
int innerDirOpen(pfa_file *, pfa_stream *s, void *, void *, void *, int)
{
    s->handle = &innerMarker;
    // Still counts as opened: pfa_dir_open is expected to return 0 for this location.
    return PFA_E_NOT_CACHABLE;
}
int innerDirClose(pfa_file *, pfa_stream *s)
{
    innerCloses++;
    s->handle = nullptr;
    return 0;
}
int innerLocation(pfa_file *f, void *text, void *length, short size)
{
    // Appends to the caller's buffer, with the length and the size limit passed on.
    return pfa_append_field_to_buf(f, PFA_FIELD_LOC3, (char *)text, (int *)length, size);
}

TEST_F(Wrap, FreeingAnOuterRecordClosesItsOpenInnerDirectory)
{
    // Lives longer than the Owned further down, so the inner location's methods are still there
    // when that record is disposed of.
    pfatest::TestLocation inner(pfatest::LOC_A);
    inner.method(PFAM_PfaDirOpen, PLM_CALL_FLPPPI, innerDirOpen)
        .method(PFAM_PfaDirClose, PLM_CALL_FL, innerDirClose)
        .method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, innerLocation);
    // Gives a raw record that nobody owns until pfawrap_set_appinfo_pfa attaches it to an outer
    // one.
    auto innerDir = [] {
        pfa_file *r = handOuter("/inner/");
        r->location = pfatest::LOC_A;
        return r;
    };
    innerCloses = 0;
    pfa_file *outer = handOuter("app:x/");
    pfa_file *in = innerDir();
    ASSERT_EQ(pfawrap_set_appinfo_pfa(outer, in), 0);
    // Opened directly, so the outer record has no open stream of its own. Freeing it must still
    // find the open directory and close it.
    ASSERT_EQ(pfa_dir_open(in), 0);
    EXPECT_EQ(pfa_free_vyr_file(&outer), 0);
    EXPECT_EQ(innerCloses, 1);

    /* Through the outer record: opening it opens the inner directory. */
    Owned o(handOuter("app:x/"));
    in = innerDir();
    ASSERT_EQ(pfawrap_set_appinfo_pfa(o, in), 0);
    // Now the open goes through the outer record, whose handle becomes the inner one. The counter
    // is not reset, so the close brings it to 2.
    ASSERT_EQ(pfa_dir_open(o), 0);
    EXPECT_TRUE(pfa_is_open(in));
    EXPECT_EQ(o->stream->handle, in);
    EXPECT_EQ(pfa_close(o), 0);
    EXPECT_FALSE(pfa_is_open(in));
    EXPECT_EQ(innerCloses, 2);
}

TEST_F(Wrap, AnswersWithoutAnInnerRecord)
{
    /* Nothing claims "elsewhere:": no inner record, and an open stream
    ** without a handle. */
    pfatest::Rec f, g;
    pfa_put_field(f, PFA_FIELD_LOC3, "elsewhere:");
    f->location = g->location = WRAP;
    // Marks the record open with a null handle, so the stream methods run but find no inner record
    // to forward to.
    pfatest::openWith(f, nullptr);
    pfatest::openWith(g, nullptr);
    char buf[PFA_NAME_SIZE] = "";
    int n = 0;
    int64_t at = 0;
    struct Case {
        const char *what;
        int expected;
        // A std::function because the method slots take different argument lists; the lambdas use
        // the locals above by reference.
        std::function<int()> call;
    };
    // These calls go straight to the method slots and not through the pfa_ functions, so the
    // numbers are the wrapper's own answers: -1 for single characters, 9 for the other stream
    // methods, 3 for the openers and 0 for most yes-or-no questions. IsVirtualFolder is still 1.
    const Case cases[] = {
        {"Fgetc", -1, [&] { return pfaloc_call_FL(f, PFAM_PfaFgetc); }},
        {"Ungetc", -1, [&] { return pfaloc_call_FLI(f, PFAM_PfaUngetc, 'a'); }},
        {"ReadFile", 9, [&] { return pfaloc_call_FLPPI(f, PFAM_PfaReadFile, buf, &n, 4); }},
        {"Fgets", 9, [&] { return pfaloc_call_FLPPI(f, PFAM_PfaFgets, buf, &n, 4); }},
        {"WriteFile", 9, [&] { return pfaloc_call_FLPII(f, PFAM_PfaWriteFile, buf, 1, 0); }},
        {"Fputs", 9, [&] { return pfaloc_call_FLP(f, PFAM_PfaFputs, (void *)"x"); }},
        {"FlushFile", 9, [&] { return pfaloc_call_FL(f, PFAM_PfaFlushFile); }},
        {"CopyThruCookie", 9, [&] { return pfaloc_call_FLFLPP(f, PFAM_PfaCopyThruCookie, g, (void *)"##", &n); }},
        {"Setbuf", 9, [&] { return pfaloc_call_FLP(f, PFAM_PfaSetbuf, nullptr); }},
        {"GetFilePosition", 9, [&] { return pfaloc_call_FLP(f, PFAM_PfaGetFilePosition, &at); }},
        {"SetFilePosition", 9, [&] { return pfaloc_call_FLP(f, PFAM_PfaSetFilePosition, &at); }},
        {"RewindFile", 9, [&] { return pfaloc_call_FL(f, PFAM_PfaRewindFile); }},
        {"UnwindFile", 9, [&] { return pfaloc_call_FL(f, PFAM_PfaUnwindFile); }},
        {"Fseek", 9, [&] { return pfaloc_call_FLPIII(f, PFAM_PfaFseek, buf, 0, 0, 0); }},
        {"CloseFile", 9, [&] { return pfaloc_call_FL(f, PFAM_PfaCloseFile); }},
        {"GetLocationString", 1, [&] { return pfaloc_call_FPPS(f, PFAM_PfaGetLocationString, buf, &n, 260); }},
        {"GetNeutralLocation", 1, [&] { return pfaloc_call_FPPS(f, PFAM_PfaGetNeutralLocation, buf, &n, 260); }},
        {"Access", 0, [&] { return pfaloc_call_FII(f, PFAM_PfaAccess, 0, 0); }},
        {"DirOpen", 1, [&] { return pfaloc_call_FLPPPI(f, PFAM_PfaDirOpen, buf, nullptr, nullptr, 0); }},
        {"DirClose", 1, [&] { return pfaloc_call_FL(f, PFAM_PfaDirClose); }},
        {"DirReadNext", 1, [&] { return pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, g, nullptr, nullptr, 0); }},
        {"DirCacheEligible", 0, [&] { return pfaloc_call_FP(f, PFAM_PfaDirCacheEligible, buf); }},
        {"IsVirtualFolder", 1, [&] { return pfaloc_call_F(f, PFAM_PfaIsVirtualFolder); }},
        {"TopParentName", 1, [&] { return pfaloc_call_FP(f, PFAM_PfaTopParentName, buf); }},
        {"GetUIInfo", 1,
         [&] { return pfaloc_call_FFPPPP(f, PFAM_PfaGetUIInfo, g, nullptr, nullptr, nullptr, nullptr); }},
        {"IsFolder", 0, [&] { return pfaloc_call_F(f, PFAM_PfaIsFolder); }},
        {"LocIsTransient", 0, [&] { return pfaloc_call_F(f, PFAM_PfaLocIsTransient); }},
        {"CaseSensitiveLoc", 0, [&] { return pfaloc_call_F(f, PFAM_PfaCaseSensitiveLoc); }},
        {"GetFileSize", 1, [&] { return pfaloc_call_FP(f, PFAM_PfaGetFileSize, &at); }},
        /* Nothing opened is a failure to open. */
        {"Open", 3, [&] { return pfaloc_call_FLPIII(f, PFAM_PfaOpen, buf, 0, 0, 0); }},
        {"Fopen", 3, [&] { return pfaloc_call_FLPPIPII(f, PFAM_PfaFopen, buf, (void *)"rb", 0, nullptr, 0, 0); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The CloseFile row went to the slot alone, which leaves the open flag of the record as it
    // was.
    EXPECT_TRUE(pfa_get_flags(f, PFA_FL_OPEN));

    Owned closed(handOuter("elsewhere:", "a", "txt"));
    // Through the normal opener the failure has to be undone as well: no open flag and no stream
    // left on the record.
    EXPECT_EQ(pfa_fopen(closed, 0, "rb"), PFA_E_CANT_OPEN);
    EXPECT_FALSE(pfa_is_open(closed));
    EXPECT_EQ(closed->stream, nullptr);
    EXPECT_EQ(pfa_access(closed, 0), 0);
    Owned closedDir(handOuter("elsewhere:"));
    // A directory without an inner record fails with PFA_E_INVALID_NAME, where a file gives
    // PFA_E_CANT_OPEN.
    EXPECT_EQ(pfa_dir_open(closedDir), PFA_E_INVALID_NAME);
    EXPECT_EQ(take().find("crash"), std::string::npos);
}

/* The wrapper's notes in run mode 57168, which it asks once per process. */
TEST_F(Wrap, NotesInItsDebugMode)
{
    // The mode is asked once per process, so switching it on has an effect only before the first
    // question; hence the separate process.
    coretest::expectFromFreshProcess(
        [&] {
            run_mode_add_active(PFAWRAP_DEBUG_MODE);
            // Throws away what was reported so far, so that only the notes from the calls below
            // are compared.
            take();
            Owned none(handOuter("elsewhere:"));
            // Gives the first two notes: the lookup tries the claim, then reports that nobody took
            // the text.
            pfawrap_get_appinfo_pfa(none);
            pfa_file *outer = handOuter("app:top/");
            pfa_file *in = pfawrap_get_appinfo_pfa(outer);
            // Left open on purpose: freeing the outer record while its inner directory is open
            // gives the last note.
            pfa_dir_open(in);
            pfa_free_vyr_file(&outer);
            return take();
        },
        "pfawrap_get_appinfo_pfa:  regenerating for elsewhere: (INFO MESSAGE)\n"
        "pfawrap_get_appinfo_pfa:  no one claims elsewhere: (INFO MESSAGE)\n"
        "pfawrap_get_appinfo_pfa:  regenerating for app:top/ (INFO MESSAGE)\n"
        "pfawrap_free_appinfo:  dir is still open (INFO MESSAGE)\n");
}

/* ---- pfa_fprintf_or_trap ---- */

/* No C++ object lives in these frames: the trap lands in them by longjmp. */
int writeUnderTrap(pfa_file *f, uint32_t mask, int *status)
{
    // Changed only after the landing, never between setjmp and the jump, so its value is well
    // defined in both branches.
    int landed = 0;
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        thrTrapPush(jb, mask);
        *status = pfa_fprintf_or_trap(f, "%s=%d\n", "value", 42);
        thrTrapPop();
    } else {
        // The frame has to be popped on this path too, since the jump skipped the pop in the other
        // branch.
        thrTrapPop();
        landed = 1;
    }
    return landed;
}

int landsOutside(pfa_file *f, int *status)
{
    jmp_buf jb;
    if (setjmp(jb) == 0) {
        // This frame accepts write traps while the inner one, with mask 2, does not, so a failed
        // write lands here and 1 is returned.
        thrTrapPush(jb, PFA_TRAP_WRITE);
        writeUnderTrap(f, 2, status);
        thrTrapPop();
        return 0;
    }
    thrTrapPop();
    return 1;
}

TEST(PfaFprintfOrTrap, WritesOrRaisesTrap8)
{
    VyrTestDir dir;
    Owned f(pfa_fopen_by_name_ver((dir / "out.bin").c_str(), "wb", 0));
    ASSERT_NE(f.f, nullptr);
    // Written only when the call returns, so a value still at -1 afterwards shows that control
    // left by the trap.
    int status = -1;
    EXPECT_EQ(writeUnderTrap(f, PFA_TRAP_WRITE, &status), 0);
    EXPECT_EQ(status, 0);
    // No trap frame is active here, and a write that succeeds needs none. %ws takes a UTF-16
    // string and %s a narrow one.
    EXPECT_EQ(pfa_fprintf_or_trap(f, "%ws|%s", u"wide", "narrow"), 0);
    EXPECT_EQ(pfa_close(f), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "out.bin"), "value=42\nwide|narrow");

    /* A write the location refuses (a file open for reading) and a record
    ** that is not open. */
    Owned r(pfa_fopen_by_name_ver((dir / "out.bin").c_str(), "rb", 0));
    ASSERT_NE(r.f, nullptr);
    // f was closed but not freed, so its record is still valid to pass. Status is set back to -1
    // for both records.
    for (pfa_file *bad : {r.f, f.f}) {
        status = -1;
        EXPECT_EQ(writeUnderTrap(bad, PFA_TRAP_WRITE, &status), 1);
        EXPECT_EQ(status, -1);
        /* A frame for other traps is passed by. */
        EXPECT_EQ(landsOutside(bad, &status), 1);
        EXPECT_EQ(status, -1);
    }
    /* With no frame the failure's status comes back. */
    EXPECT_EQ(pfa_fprintf_or_trap(f, "x"), PFA_E_INACTIVE);
    // Only a nonzero status is required here, while the closed record must give exactly
    // PFA_E_INACTIVE.
    EXPECT_NE(pfa_fprintf_or_trap(r, "x"), 0);
    // The refused writes have left the file as it was.
    EXPECT_EQ(VyrTestDir::read(dir / "out.bin"), "value=42\nwide|narrow");
}

} // namespace
