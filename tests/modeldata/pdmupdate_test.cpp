/*
** A model file's metadata updated without its body: the header rewritten in
** place or through a temporary file, the P_OBJECT section replaced, the
** record banner's offset kept true, the failures and their codes, and the
** mode changes of files and directories.
*/
#include "modeldata/pdmupdate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Each byte becomes one 16-bit unit, which is right for ASCII only; the paths and names used here
// must stay within that.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Read in binary mode so that offsets and sizes match the disk. A file that cannot be opened gives
// an empty string.
std::string bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compared before and after an update to show that no temporary file stays behind. Names beginning
// with a dot are skipped, which also drops "." and "..", and a directory that cannot be opened
// gives an empty set.
std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

// Gives write_p_obj the void pointer signature that viz_open_output_by_name expects of its
// callback.
int write_pobj(VIZ_FILE *f, void *object) { return write_p_obj(f, static_cast<P_object *>(object)); }

/* The banner offset of a first line ("%08x" after the tenth blank). */
long banner_offset(const std::string &file)
{
    const std::string first = file.substr(0, file.find('\n'));
    size_t at = 0;
    // The first search starts at 0 and each later one just past the blank found before, so ten
    // rounds end on the tenth blank. In "a b c" the first two are found at 1 and 3. With fewer
    // than ten the loop stops at npos and the result is -1.
    for (int blanks = 0; blanks < 10 && at != std::string::npos; blanks++)
        at = first.find(' ', at + (blanks ? 1 : 0));
    return at == std::string::npos ? -1 : std::strtol(first.substr(at + 1, 8).c_str(), nullptr, 16);
}

/* The first line at an offset. */
std::string line_at(const std::string &file, long offset)
{
    // Accepts the -1 of banner_offset, and keeps substr from throwing on an offset past the end.
    if (offset < 0 || size_t(offset) >= file.size())
        return "";
    // For a last line without a line end, find gives npos; the difference is still larger than
    // what remains, and substr cuts it to the end of the file.
    return file.substr(size_t(offset), file.find('\n', size_t(offset)) - size_t(offset));
}

/* The file from the line beginning with prefix on. */
std::string from_line(const std::string &file, const std::string &prefix)
{
    // The line end put before the prefix ties the match to the start of a line, so the same text
    // inside a row does not count, and neither does the very first line. The + 1 drops that line
    // end from the result.
    const size_t at = file.find("\n" + prefix);
    return at == std::string::npos ? "" : file.substr(at + 1);
}

/* A part file: header of a located scope with a revision text, a P_OBJECT
** section with revnum_std 7, a table of contents and one section. */
std::string write_model(const VyrTestDir &dir, const std::string &file, const char16_t *rev = u"A")
{
    const std::string path = dir / file;
    std::u16string name = w(path);
    // Padded with zeros to the full name size, because the open call below gets a writable buffer
    // and not just a string.
    name.resize(VIZ_WNAME_SIZE);
    P_object *p = nullptr;
    alloc_p_obj(&p);
    p->revnum_std = 7;
    pmeta_model *model = pmeta_model_alloc(1);
    // This pair becomes the "#- VERS 3 1" row that the in-place test looks for, so the two must
    // change together.
    const pmeta_vers_pair pair{3, 1};
    pmeta_set_stamp(&pair, u"lab:db1", model);
    pmeta_set_rev_strings(rev, u"", model);
    // A header without one reads back with this machine's; one word, as
    // the header's row reads it.
    pmeta_set_platform_tag(u"x86_Linux_10.0_1", model);
    VIZ_FILE *f = viz_open_output_by_name(name.data(), 1, 1474, p, model, write_pobj, nullptr, 1, 1, 1);
    EXPECT_NE(f, nullptr);
    // The 5, right-aligned in eight columns, is the length of "hello"; keep it in step with the
    // text.
    const std::string body = "       5\nhello";
    EXPECT_EQ(viz_write_binary_tag_low(f, u"ND:1:Model_L03_D", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2),
              0);
    EXPECT_EQ(viz_close_output(f), 0);
    // Released only after the close, since the output was opened with both the P_object and the
    // model.
    free_p_obj(p);
    pmeta_model_release(&model);
    return path;
}

// Loads a file's metadata and releases it at the end of the scope. A load that fails leaves m
// null, so each test asserts on it before reading any field.
struct Loaded {
    explicit Loaded(const std::string &path) { pmeta_load_model(w(path).c_str(), reinterpret_cast<void **>(&m)); }
    ~Loaded() { pmeta_model_release(&m); }
    pmeta_model *m = nullptr;
};

// Replaces one digit by another, 1 by 2, so the header keeps its length and can be overwritten
// where it stands. The 1 returned tells the updater that the record has changed.
int minor_to_2(void *model, void *)
{
    pmeta_model_resolve(model)->stamp.version = 2;
    return 1;
}
/* A common name adds a "#-" row: the header grows. */
int common_name(void *model, void *)
{
    pmeta_set_common_name(u"Bracket", model);
    return 1;
}
// Touches the P_object only, so the change can reach the file only when the P_OBJECT section is
// written anew.
int revnum_9(void *model, void *)
{
    pmeta_get_p_obj(model)->revnum_std = 9;
    return 1;
}
// With 0 the updater succeeds without writing; the -1 of refuse ends the update with PDMU_REFUSED.
int no_change(void *, void *) { return 0; }
int refuse(void *, void *) { return -1; }

class PdmUpdate : public mdtest::BoundHooksTest {};

} // namespace

TEST_F(PdmUpdate, AnEqualLengthHeaderIsWrittenOverTheOldOne)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt");
    const std::string before = bytes(path);
    const auto listed = entries(dir.path());
    // A null target means the input file itself is updated.
    ASSERT_EQ(pdmu_update_file_meta(w(path).c_str(), nullptr, 1, minor_to_2, nullptr), PDMU_OK);
    const std::string after = bytes(path);
    ASSERT_EQ(after.size(), before.size());
    const size_t vers = before.find("#- VERS 3 1");
    ASSERT_NE(vers, std::string::npos);
    // The row is 11 characters long, so its last digit sits at vers + 10. That is the one position
    // the loop below skips.
    EXPECT_EQ(after.substr(vers, 11), "#- VERS 3 2");
    // Nothing else changed: the rest of the header and the whole body.
    for (size_t i = 0; i < after.size(); i++) {
        if (i == vers + 10)
            continue;
        ASSERT_EQ(after[i], before[i]) << "at " << i;
    }
    EXPECT_EQ(entries(dir.path()), listed);
    Loaded back(path);
    ASSERT_NE(back.m, nullptr);
    // The field called version holds the second number of the pair, the minor one.
    EXPECT_EQ(back.m->stamp.version, 2);
    EXPECT_EQ(std::u16string(back.m->rev_string), u"A");
    take();
}

TEST_F(PdmUpdate, ALongerHeaderGoesThroughATemporaryFileAndMovesTheBanner)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt");
    const std::string before = bytes(path);
    const auto listed = entries(dir.path());
    ASSERT_EQ(pdmu_update_file_meta(w(path).c_str(), nullptr, 1, common_name, nullptr), PDMU_OK);
    const std::string after = bytes(path);
    // The temporary file must have taken the model's place or been removed, so the directory lists
    // the same names as before.
    EXPECT_EQ(entries(dir.path()), listed);
    const long grown = long(after.size()) - long(before.size());
    EXPECT_EQ(grown, 71); // one row of 69 characters, "\\" and a line end
    // The rest of the file is moved but not changed: from the P_OBJECT section on, both files
    // agree byte for byte.
    EXPECT_EQ(from_line(after, "#P_OBJECT"), from_line(before, "#P_OBJECT"));
    const long old_banner = banner_offset(before), new_banner = banner_offset(after);
    ASSERT_GT(old_banner, 0);
    // The offset stored in the first line has to grow with the header. A banner at 0x200, for
    // example, would now be at 0x247, as 71 is 0x47; without the correction the offset would point
    // 71 bytes too early.
    EXPECT_EQ(new_banner, old_banner + grown);
    EXPECT_EQ(line_at(after, new_banner), line_at(before, old_banner));
    Loaded back(path);
    ASSERT_NE(back.m, nullptr);
    wchar16 name[PMETA_COMMON_NAME_SIZE] = u"";
    pmeta_get_common_name(back.m, name);
    EXPECT_EQ(std::u16string(name), u"Bracket");
    EXPECT_EQ(std::u16string(back.m->rev_string), u"A");
    // The stamp was not touched by the callback and must survive the rewrite with its old minor
    // number.
    EXPECT_EQ(back.m->stamp.version, 1);
    take();
}

TEST_F(PdmUpdate, WithoutMetadataUpdateTheSectionIsRewrittenFromTheRecord)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt");
    const std::string out = dir / "copy.prt";
    const std::string before = bytes(path);
    pfa_file *in = pfa_from_wname(w(path).c_str());
    pfa_file *target = pfa_from_wname(w(out).c_str());
    // With 0 as the third argument the P_OBJECT section is written from the changed record, and
    // the given target receives the result instead of the input.
    ASSERT_EQ(pdmu_update_pfa_meta(in, target, 0, revnum_9, nullptr), PDMU_OK);
    // Both handles remain the caller's after the call and are freed here.
    pfa_free_vyr_file(&in);
    pfa_free_vyr_file(&target);
    EXPECT_EQ(bytes(path), before); // the input is left alone
    const std::string after = bytes(out);
    P_object *p = nullptr;
    ASSERT_EQ(pmeta_read_file_p_obj(w(out).c_str(), 0, &p), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->revnum_std, 9);
    free_p_obj(p);
    // Everything from the banner on is the input's; the banner offset
    // points at it.
    const long old_banner = banner_offset(before), new_banner = banner_offset(after);
    ASSERT_GT(new_banner, 0);
    // The section may change its length, so each file is cut at its own banner offset and not at a
    // common position.
    EXPECT_EQ(after.substr(size_t(new_banner)), before.substr(size_t(old_banner)));
    // Only the lengths of the headers are compared, because the first line contains the banner
    // offset, whose digits may differ.
    EXPECT_EQ(after.substr(0, after.find("#P_OBJECT")).size(), before.substr(0, before.find("#P_OBJECT")).size());
    take();
}

TEST_F(PdmUpdate, NothingIsWrittenWithoutAChangeAndFailuresHaveTheirCodes)
{
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt");
    const std::string before = bytes(path);
    const std::string text = dir / "notes.prt";
    std::ofstream(text, std::ios::binary) << "just some text\n";
    // Each row runs against files that must come out unchanged, so the rows can share them and
    // their order does not matter.
    struct Case {
        const char *what;
        std::string path;
        pdmu_meta_callback_fn callback;
        int result;
        const char *report; // a part of the report, or ""
    } cases[] = {
        {"no change", path, no_change, PDMU_OK, ""},
        {"refused", path, refuse, PDMU_REFUSED, ""},
        {"no callback", path, nullptr, PDMU_BAD_ARGS, "Bad args"},
        {"missing", dir / "gone.prt", minor_to_2, PDMU_BAD_ARGS, ""},
        {"no header", text, minor_to_2, PDMU_BAD_HEADER, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The helper runs the call and returns what was reported meanwhile, so the result code and
        // the message are checked together.
        const std::string log = mdtest::reported(
            [&] { EXPECT_EQ(pdmu_update_file_meta(w(c.path).c_str(), nullptr, 1, c.callback, nullptr), c.result); });
        EXPECT_NE(log.find(c.report), std::string::npos) << log;
    }
    // Stands outside the table because w() needs a real string to convert and cannot pass on a
    // null path.
    EXPECT_EQ(pdmu_update_file_meta(nullptr, nullptr, 1, minor_to_2, nullptr), PDMU_BAD_ARGS);
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(bytes(text), "just some text\n");

    // A read-only file stays read-only and unchanged: never unlocked.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string log = mdtest::reported(
        [&] { EXPECT_EQ(pdmu_update_file_meta(w(path).c_str(), nullptr, 1, minor_to_2, nullptr), PDMU_BAD_ARGS); });
    EXPECT_NE(log.find("pdmu_update_pfa_meta_no_body : ***\n\tFAILS: no write permission <" + path + ">"),
              std::string::npos)
        << log;
    // The mode is read back because an updater that unlocked the file, failed and left it writable
    // would still pass the checks on its content.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(bytes(path), before);

    // In place, leaving the input's body out would lose it.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    pfa_file *in = pfa_from_wname(w(path).c_str());
    // The file is writable again by now, so this refusal comes from the arguments and not from the
    // permission. The callback would report a change, yet nothing may be written.
    EXPECT_EQ(pdmu_update_pfa_meta_no_body(in, nullptr, 1, 1, common_name, nullptr), PDMU_BAD_ARGS);
    pfa_free_vyr_file(&in);
    EXPECT_EQ(bytes(path), before);
    take();
}

TEST_F(PdmUpdate, TheSourcesStampAndTextsAreTakenOverWhereSet)
{
    // The count is one for each part taken over, with the version pair as a single part: {5, 2},
    // scope, revision and release give 4. A source with nothing set is the exception: it clears
    // every part of the record and counts 1.
    struct Case {
        const char *what;
        pmeta_vers_pair pair;
        const char16_t *scope, *rev, *rel;
        int count;
        // The pair is taken as a whole once one of its numbers is set: {5, 0} over {3, 1} gives
        // {5, 0}, not {5, 1}.
        pmeta_vers_pair want_pair;
        const char16_t *want_scope, *want_rev, *want_rel;
    } cases[] = {
        {"nothing: cleared", {0, 0}, u"", u"", u"", 1, {0, 0}, u"", u"", u""},
        {"all", {5, 2}, u"srv:db9", u"B", u"R2", 4, {5, 2}, u"srv:db9", u"B", u"R2"},
        {"versions and revision", {5, 0}, u"", u"B", u"", 2, {5, 0}, u"lab:db1", u"B", u"R1"},
        {"release level alone", {0, 0}, u"", u"", u"R3", 1, {3, 1}, u"lab:db1", u"A", u"R3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pmeta_model *source = pmeta_model_alloc(1), *record = pmeta_model_alloc(1);
        pmeta_set_stamp(&c.pair, c.scope, source);
        pmeta_set_rev_strings(c.rev, c.rel, source);
        // The record starts with the same values in every row, so a wanted 3, 1, lab:db1, A or R1
        // means that part was kept.
        const pmeta_vers_pair own{3, 1};
        pmeta_set_stamp(&own, u"lab:db1", record);
        pmeta_set_rev_strings(u"A", u"R1", record);
        // The function has the signature of an update callback, and its positive count doubles as
        // the sign that the record changed.
        EXPECT_EQ(upd_ugcfile_pmeta_cb(record, source), c.count);
        pmeta_vers_pair pair{};
        const char16_t *scope = nullptr, *rev = nullptr, *rel = nullptr;
        pmeta_get_stamp(record, &pair, &scope);
        pmeta_get_rev_strings(record, &rev, &rel);
        // The texts are compared before the record is released, since the getters only hand out
        // pointers.
        EXPECT_EQ(pair.major, c.want_pair.major);
        EXPECT_EQ(pair.minor, c.want_pair.minor);
        EXPECT_EQ(std::u16string(scope), c.want_scope);
        EXPECT_EQ(std::u16string(rev), c.want_rev);
        EXPECT_EQ(std::u16string(rel), c.want_rel);
        pmeta_model_release(&source);
        pmeta_model_release(&record);
    }

    // Through a file: the header takes the source's revision.
    VyrTestDir dir;
    const std::string path = write_model(dir, "box.prt");
    pmeta_model *source = pmeta_model_alloc(1);
    // Only the revision is set, so the header must take C while the scope written by write_model
    // stays as it was.
    pmeta_set_rev_strings(u"C", nullptr, source);
    pfa_file *in = pfa_from_wname(w(path).c_str());
    const std::string log = mdtest::reported([&] { EXPECT_EQ(upd_ugcfile_pmeta(in, nullptr, source, 1), PDMU_OK); });
    pfa_free_vyr_file(&in);
    pmeta_model_release(&source);
    EXPECT_NE(log.find("upd_ugcfile_pmeta : ***\n\tupdate deps NOT IMPLEMENTED."), std::string::npos) << log;
    Loaded back(path);
    ASSERT_NE(back.m, nullptr);
    EXPECT_EQ(std::u16string(back.m->rev_string), u"C");
    EXPECT_EQ(std::u16string(back.m->scope_location), u"lab:db1");
}

TEST_F(PdmUpdate, ModesChangeOnTheFileAndItsDirectory)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    std::ofstream(path, std::ios::binary) << "x";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    pfa_file *f = pfa_from_wname(w(path).c_str());
    // A failed stat gives -1, which has all bits set, so the checks for missing write bits cannot
    // pass by mistake.
    auto file_mode = [&] {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    int old = 0;
    // The third argument clears (0) or sets (1) the given bits, and old receives the mode from
    // before the change. Starting at 0644, the write bit is therefore still seen in old but is
    // gone from the file.
    EXPECT_EQ(pdmu_change_file_mode(f, 0222, 0, 1, &old), 1);
    EXPECT_NE(old & PDMU_MODE_WRITE, 0);
    EXPECT_EQ(file_mode() & 0222, 0);
    EXPECT_EQ(pdmu_change_file_mode(f, PDMU_MODE_WRITE, 1, 1, &old), 1);
    EXPECT_EQ(old & PDMU_MODE_WRITE, 0);
    // Only the owner's write bit is looked at, as this call need not open the file to group or
    // others.
    EXPECT_NE(file_mode() & 0200, 0);
    // Without apply the bits are the mode itself.
    EXPECT_EQ(pdmu_change_file_mode(f, 0444, 1, 0, nullptr), 1);
    EXPECT_EQ(file_mode() & 0222, 0);
    EXPECT_EQ(pdmu_change_file_mode(f, 0666, 1, 0, &old), 1);
    // old shows the 0444 state left by the call before, not the 0666 just asked for.
    EXPECT_EQ(old & 0222, 0);

    // The directory reports itself; a directory's write bits are its own
    // (a read-only mark does not apply to directories).
    EXPECT_EQ(pdmu_change_dir_mode(f, PDMU_MODE_WRITE, 1, 1, &old), 1);
    // 040000 is the directory type bit of a Unix mode. It proves that old describes the directory,
    // although the handle passed in names the file.
    EXPECT_EQ(old & 040000, 040000);
    EXPECT_NE(old & PDMU_MODE_WRITE, 0);
    pfa_free_vyr_file(&f);

    pfa_file *missing = pfa_from_wname(w(dir / "no_such_dir/box.prt").c_str());
    // A value no mode can have: if it is still there after both failing calls, a failure leaves
    // the caller's variable alone.
    old = -7;
    EXPECT_EQ(pdmu_change_dir_mode(missing, PDMU_MODE_WRITE, 1, 1, &old), 0);
    EXPECT_EQ(pdmu_change_file_mode(missing, PDMU_MODE_WRITE, 1, 1, &old), 0);
    EXPECT_EQ(old, -7);
    pfa_free_vyr_file(&missing);
    // Null handles are refused with the same 0 as a path that does not exist.
    EXPECT_EQ(pdmu_change_file_mode(nullptr, PDMU_MODE_WRITE, 1, 1, &old), 0);
    EXPECT_EQ(pdmu_change_dir_mode(nullptr, PDMU_MODE_WRITE, 1, 1, &old), 0);
    take();
}
