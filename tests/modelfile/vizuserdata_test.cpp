/*
** User data at the edges of a model file: the session's records written as
** "UD~" sections when an output closes and read back through the section
** reader, the origin file's sections the session never loaded carried over
** (and a damaged one left out), and the trailer of old files read into the
** session, found from the end of files whole, cut short or damaged.
*/
#include "modelfile/vizuserdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "fileaccess/pfabyname.h"
#include "modeldata/appdata.h"
#include "modeldata/namelist.h"
#include "modeldata/udsection.h"
#include "modelfile/viznum.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "tests/modeldata/pmeta_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using mdtest::Model;

// Fills the four fields a whole-number record needs. The key is copied without a length check, so
// the caller must pass one that fits. The memory comes from getmem because the records are later
// released by the name list or with nl_free_userdata.
Vyr_User_Data *int_record(const char *key, int32_t value)
{
    auto *r = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
    std::strcpy(r->key, key);
    r->kind = VYRAPPDATA_INT;
    r->size = 4;
    r->value.i = value;
    return r;
}

// Helpers shared by the section and the trailer cases: part and put build the session's side,
// write_origin and write_output make files, and ud_names and section_int read a closed file back
// through the section reader.
class UserData : public mdtest::Session {
protected:
    void TearDown() override
    {
        rs_init(); /* registrations hold the cases' model handles */
        mdtest::Session::TearDown();
    }
    // The 2 must match the type that part passes to add, or the records would be looked up in
    // another list.
    int list() const { return get_list_name_by_type(2); }
    /* A part in the session; origin (when given) is its file. */
    int part(const char16_t *name, Model *m, const std::string &origin = "")
    {
        const int id = add(name, 2, m, nullptr);
        // Without an origin the entry has no earlier file to carry sections over from, so an
        // output then holds the session's own records alone.
        if (!origin.empty()) {
            pfa_file *rec = pfa_from_wname(tagfile_wide(origin).c_str());
            put_name_list_origin(list(), id, rec, 0, 0);
            pfa_dispose(&rec);
        }
        return id;
    }
    // The cases do not free a record after handing it over here. A failed assertion leaves just
    // this helper, so the calling case runs on.
    void put(int id, Vyr_User_Data *r) { ASSERT_EQ(name_list_put_appdata(list(), id, &r, 0), 1); }
    /* The names after "UD~" of the file's sections, in table order. */
    static std::vector<std::u16string> ud_names(const std::string &path)
    {
        std::vector<std::u16string> out;
        VIZ_FILE *f = tagfile_open_input(path);
        // ASSERT_NE cannot be used in a function that returns a value, so a failed open is
        // recorded as a failure and an empty vector is returned.
        EXPECT_NE(f, nullptr);
        if (!f)
            return out;
        int count = 0;
        char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
        EXPECT_EQ(viz_list_ud_names(f, &count, &names, 0), 0);
        for (int i = 0; i < count; i++)
            out.emplace_back(names[i]);
        // The reader allocates the name table and the caller releases it. The pointer starts as
        // null, so a file without sections may leave nothing to free.
        if (names)
            xar_free(&names);
        viz_close_input(f);
        return out;
    }
    /* The int value of a section, or the reader's status negated. */
    static int32_t section_int(const std::string &path, const char *name)
    {
        // A file that does not open gives -1000, to stand apart from a negated reader status. The
        // values looked up in the cases are not 0, because 0 would also come back for a status of
        // 0 without a record.
        VIZ_FILE *f = tagfile_open_input(path);
        if (!f)
            return -1000;
        Vyr_User_Data *r = nullptr;
        const int status = viz_read_ud_section(f, name, &r);
        viz_close_input(f);
        // The value has to be taken out before the record is freed below.
        const int32_t v = status == 0 && r ? r->value.i : -status;
        if (r)
            nl_free_userdata(r);
        return v;
    }
    /* An origin file with int sections. */
    static void write_origin(const std::string &path, const std::vector<std::pair<const char *, int32_t>> &values)
    {
        VIZ_FILE *f = tagfile_open_output(path);
        ASSERT_NE(f, nullptr);
        for (const auto &[key, value] : values) {
            // The records live on the stack and go straight to the section writer, so an origin is
            // made without touching the session's name list.
            Vyr_User_Data r{};
            std::strcpy(r.key, key);
            r.kind = VYRAPPDATA_INT;
            r.size = 4;
            r.value.i = value;
            char16_t name[VIZ_TOC_NAME_SIZE];
            // Builds the table name from the key, so that "B" becomes "UD~B", the name under which
            // later cases look the entry up.
            ASSERT_EQ(viz_ud_section_name(key, name), 1);
            ASSERT_EQ(viz_insert_tagstruct(f, name, viz_user_data_dd_entry(), &r, 0), 0);
        }
        ASSERT_EQ(viz_close_output(f), 0);
    }
    /* An output of the session's model, closed through the tail writer
    ** with the user-data hook bound. */
    static void write_output(const std::string &path)
    {
        // The binding has to be alive when viz_close_output runs, since the user data is written
        // during the close. The cases give the part and the output file the same name, "ud.prt".
        mdtest::BoundFunction hook("load_user_data", reinterpret_cast<vyr_func_ptr>(&load_user_data));
        VIZ_FILE *f = tagfile_open_output(path);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(viz_close_output(f), 0);
    }
};

TEST_F(UserData, SessionRecordsBecomeSectionsThatReadBack)
{
    VyrTestDir dir;
    const std::string path = dir / "ud.prt";
    Model m{};
    const int id = part(u"ud.prt", &m);
    put(id, int_record("", 5)); /* no name: reported, not written */
    put(id, int_record("CLS~A", 1234));
    auto *w = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
    std::strcpy(w->key, "PLAIN");
    w->kind = VYRAPPDATA_WSTRING;
    // Seven UTF-16 units of two bytes each make 14; the terminating null is not counted.
    w->size = 14;
    w->value.w = vyr_wstrdup(u"wide \u00e9\u4e2d");
    put(id, w);
    auto *b = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
    std::strcpy(b->key, "B~S");
    b->kind = VYRAPPDATA_BYTES;
    // The length is held twice, in the record's size and in the byte value's count, and both must
    // be set.
    b->value.bytes.count = b->size = 4;
    b->value.bytes.data = getmem(4);
    // The bytes include a null, a line feed and 0xFF, which would be cut or altered if the value
    // were treated as a line of text. For the same reason they are copied by length.
    std::memcpy(b->value.bytes.data, "\0\n\xff!", 4);
    put(id, b);
    // Empties the reports gathered so far, so that the search below sees what the close itself
    // reported.
    take();
    write_output(path);
    // The number is the record's position in the list: the nameless record was put first, hence 0.
    EXPECT_NE(take().find(crash("viz_write_ud_in_toc_format", "Bad userdata 0")), std::string::npos);

    // The sections stand in the order in which the records were put, without a gap for the
    // rejected one.
    EXPECT_EQ(ud_names(path), (std::vector<std::u16string>{u"CLS~A", u"PLAIN", u"B~S"}));
    EXPECT_EQ(section_int(path, "CLS~A"), 1234);
    VIZ_FILE *f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    Vyr_User_Data *r = nullptr;
    ASSERT_EQ(viz_read_ud_section(f, "PLAIN", &r), 0);
    EXPECT_EQ(r->kind, VYRAPPDATA_WSTRING);
    EXPECT_EQ(std::u16string(r->value.w), u"wide \u00e9\u4e2d");
    nl_free_userdata(r);
    ASSERT_EQ(viz_read_ud_section(f, "B~S", &r), 0);
    ASSERT_EQ(r->value.bytes.count, 4);
    // The length is given on both sides because the first byte is a null, which would otherwise
    // end the string at once.
    EXPECT_EQ(std::string(static_cast<char *>(r->value.bytes.data), 4), std::string("\0\n\xff!", 4));
    nl_free_userdata(r);
    viz_close_input(f);
    // The end line is 12 bytes with its line feed and must still close the file after the sections
    // were added.
    EXPECT_EQ(VyrTestDir::read(path).substr(VyrTestDir::read(path).size() - 12), "#END_OF_VIZ\n");
    take();
}

TEST_F(UserData, WriterSkipsBadRecordsAndRefusesFilesWithoutSections)
{
    VyrTestDir dir;
    const std::string path = dir / "direct.prt";
    Model m{};
    const int id = part(u"direct.prt", &m);
    Vyr_User_Data *good = int_record("GOOD", 7);
    Vyr_User_Data **records = nullptr;
    // Positions 0 and 1 are a null and an address that cannot be read, so the writer has to turn
    // both down by the pointer alone. Positions 2 and 3 are sound, the last with a key of 31
    // characters that must come back uncut.
    for (Vyr_User_Data *r : {static_cast<Vyr_User_Data *>(nullptr), reinterpret_cast<Vyr_User_Data *>(intptr_t(-4)),
                             good, int_record(std::string(32, 'L').substr(0, 31).c_str(), 8)})
        xar_alloc_or_append(&records, 1, sizeof r, 4, &r);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    take();
    // Bad records are reported but do not fail the call: it gives 0 and goes on to the sound ones
    // after them.
    EXPECT_EQ(viz_write_ud_in_toc_format(f, records, list(), id), 0);
    const std::string reports = take();
    EXPECT_NE(reports.find(crash("viz_write_ud_in_toc_format", "Bad userdata 0")), std::string::npos) << reports;
    EXPECT_NE(reports.find(crash("viz_write_ud_in_toc_format", "Bad userdata 1")), std::string::npos) << reports;
    EXPECT_EQ(viz_write_ud_in_toc_format(nullptr, records, list(), id), 99);
    ASSERT_EQ(viz_close_output(f), 0);
    EXPECT_EQ(ud_names(path), (std::vector<std::u16string>{u"GOOD", tagfile_wide(std::string(31, 'L'))}));
    EXPECT_EQ(section_int(path, std::string(31, 'L').c_str()), 8);

    // Type 39 files have no table of contents: nothing may be written.
    VizTestHandle h;
    // The handle is a normal writable one whose type is changed afterwards, so the refusal below
    // comes from the type and not from a failed open.
    VIZ_FILE *plain = h.write();
    plain->viz_type = 39;
    EXPECT_EQ(viz_write_ud_in_toc_format(plain, records, list(), id), 100);
    // These records were not put into the session, so the case frees them itself. Positions 0 and
    // 1 hold nothing that could be freed.
    nl_free_userdata(records[2]);
    nl_free_userdata(records[3]);
    xar_free(&records);
    take();
}

TEST_F(UserData, AKindWithoutAlternativeIsWrittenWithoutValue)
{
    VyrTestDir dir;
    const std::string path = dir / "kinds.prt";
    {
        VIZ_FILE *f = tagfile_open_output(path);
        ASSERT_NE(f, nullptr);
        Vyr_User_Data one{}, five{};
        std::strcpy(one.key, "ONE");
        one.kind = VYRAPPDATA_INT;
        one.value.i = 11;
        std::strcpy(five.key, "FIVE");
        // Kind 5 selects no alternative of the value. The 99 set below is there to show that it
        // does not reach the file.
        five.kind = 5;
        five.size = 4;
        five.value.i = 99;
        ASSERT_EQ(viz_insert_tagstruct(f, u"UD~ONE", viz_user_data_dd_entry(), &one, 0), 0);
        ASSERT_EQ(viz_insert_tagstruct(f, u"UD~FIVE", viz_user_data_dd_entry(), &five, 0), 0);
        ASSERT_EQ(viz_close_output(f), 0);
    }
    const std::string bytes = VyrTestDir::read(path);
    const size_t one = bytes.find("(int_val)");
    ASSERT_NE(one, std::string::npos);
    // "(int_val)" is 9 characters, so the search starts right behind it. ONE is written before
    // FIVE, so a second "_val)" would mean that FIVE had been given a value too.
    EXPECT_EQ(bytes.find("_val)", one + 9), std::string::npos) << bytes;
    VIZ_FILE *f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    Vyr_User_Data *r = nullptr;
    ASSERT_EQ(viz_read_ud_section(f, "FIVE", &r), 0);
    EXPECT_EQ(r->kind, 5);
    EXPECT_EQ(r->size, 4);
    // Key, kind and size survive, while the value reads as 0 and not as the 99 that was set.
    EXPECT_EQ(r->value.i, 0);
    r->kind = VYRAPPDATA_INT; /* no value to release */
    nl_free_userdata(r);
    viz_close_input(f);
    take();
}

TEST_F(UserData, OriginSectionsTheSessionLacksAreCarriedOver)
{
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        VyrTestDir dir;
        // Origin and output share the file name "ud.prt", so they need a folder each.
        ASSERT_EQ(mkdir((dir / "o").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "n").c_str(), 0700), 0);
        const std::string origin = dir / "o/ud.prt", output = dir / "n/ud.prt";
        write_origin(origin, {{"A", 1}, {"B", 2}, {"K~S", 3}});
        Model m{};
        const int id = part(u"ud.prt", &m, origin);
        // The session's A is 10 and the origin's is 1, so the value in the output tells which of
        // the two was written.
        put(id, int_record("A", 10));
        int index = -1;
        if (registered) { /* the Registry Service then knows K's slot S only */
            ASSERT_EQ(rs_register_model(&m, &index, nullptr), 0);
        }
        take();
        write_output(output);
        // The unloaded B is carried over when the model is not registered, but dropped when it is.
        // K~S names a slot the registry knows, so it is carried over in both rounds.
        const auto expected =
            registered ? std::vector<std::u16string>{u"A", u"K~S"} : std::vector<std::u16string>{u"A", u"B", u"K~S"};
        EXPECT_EQ(ud_names(output), expected);
        EXPECT_EQ(section_int(output, "A"), 10);
        EXPECT_EQ(section_int(output, "K~S"), 3);
        if (!registered) {
            EXPECT_EQ(section_int(output, "B"), 2);
        }
        const std::string bytes = VyrTestDir::read(output);
        EXPECT_EQ(bytes.substr(bytes.size() - 12), "#END_OF_VIZ\n");
        // The registration holds the address of m, which ends with this round of the loop. Waiting
        // for TearDown would leave it pointing at a dead model during the next round.
        rs_init();
        take();
    }
}

TEST_F(UserData, SectionReachingPastTheOriginsEndIsNotCopied)
{
    VyrTestDir dir;
    ASSERT_EQ(mkdir((dir / "o").c_str(), 0700), 0);
    const std::string origin = dir / "o/ud.prt", output = dir / "ud.prt";
    write_origin(origin, {{"A", 1}, {"B", 2}, {"C", 3}});
    // The patched entry claims bytes far beyond the end of this small file: 7fffff is 8388607 in
    // decimal. The entries of A and C stay as written.
    ASSERT_TRUE(tagfile_patch_entry(origin, "UD~B", 2, "7fffff"));
    Model m{};
    // No record is put into the session, so whatever the output holds was copied from the origin.
    part(u"ud.prt", &m, origin);
    take();
    write_output(output);
    EXPECT_EQ(ud_names(output), (std::vector<std::u16string>{u"A", u"C"}));
    EXPECT_EQ(section_int(output, "A"), 1);
    EXPECT_EQ(section_int(output, "C"), 3);

    // The copy on its own: the damaged entry gives 100 and leaves the
    // target as it was; a sound one is appended.
    VIZ_FILE *src = tagfile_open_input(origin);
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(viz_read_toc(src), 0);
    const std::string again = dir / "again.prt";
    VIZ_FILE *dst = tagfile_open_output(again);
    ASSERT_NE(dst, nullptr);
    viz_read_toc(dst);
    EXPECT_EQ(viz_copy_ud_section(src, dst, viz_find_toc_entry(src, u"UD~B")), 100);
    EXPECT_EQ(viz_copy_ud_section(src, dst, viz_find_toc_entry(src, u"UD~C")), 0);
    // A copy of the entry is changed, so the table held by src keeps its own flags.
    VIZ_TOC_ENTRY elsewhere = *viz_find_toc_entry(src, u"UD~A");
    elsewhere.flags |= VIZ_ENTRY_GRAPHICS;
    EXPECT_EQ(viz_copy_ud_section(src, dst, &elsewhere), 100);
    // The same flagged entry gives 100 with a target and 92 without one, so the missing target is
    // noticed before the flag.
    EXPECT_EQ(viz_copy_ud_section(src, nullptr, &elsewhere), 92);
    // The sections were copied by hand and not by the tail writer, so the case puts the end line
    // after them itself before closing.
    viz_write_bytes(dst, "#END_OF_VIZ\n", 12);
    viz_close_input(src);
    ASSERT_EQ(viz_close_output(dst), 0);
    EXPECT_EQ(ud_names(again), (std::vector<std::u16string>{u"C"}));
    EXPECT_EQ(section_int(again, "C"), 3);
    take();
}

TEST_F(UserData, LoadedMarksTellWhetherTheFileHoldsSections)
{
    VyrTestDir dir;
    const std::string with = dir / "with.prt";
    write_origin(with, {{"A", 1}});
    Model a{}, b{};
    const int ia = part(u"a.prt", &a), ib = part(u"b.prt", &b);
    VIZ_FILE *f = tagfile_open_input(with);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_mark_ud_loaded(f, list(), ia), 1);
    EXPECT_EQ(name_list_is_ud_present(list(), ia), 1);
    EXPECT_EQ(viz_ud_loaded_without_sections(list(), ia), 0);
    viz_close_input(f);
    VizTestHandle h;
    VIZ_FILE *none = h.read("0 body\n#END_OF_VIZ\n");
    // The answer needs both facts, loaded and without sections. Part b has not been marked yet, so
    // it is 0 here and turns to 1 after the marks below.
    EXPECT_EQ(viz_ud_loaded_without_sections(list(), ib), 0);
    EXPECT_EQ(viz_mark_ud_loaded(none, list(), ib), 0);
    EXPECT_EQ(viz_mark_ud_loaded(none, list(), ib), 1); /* already loaded */
    EXPECT_EQ(viz_ud_loaded_without_sections(list(), ib), 1);
    take();
}

TEST(UserDataRawLine, LinesAndPiecesOfLongOnes)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read("ab\n" + std::string(300, 'x') + "\nc");
    char buffer[256];
    std::vector<int> counts;
    // 301 bytes of the long line, its line feed included, come as 256 and 45. A full piece fills
    // the whole buffer and leaves no room for a terminator, so callers must go by the count. The
    // last line has no line feed and counts 1.
    for (int n; (n = viz_read_raw_line(f, buffer, int(sizeof buffer))) > 0;)
        counts.push_back(n);
    EXPECT_EQ(counts, (std::vector<int>{3, 256, 45, 1}));
    EXPECT_EQ(viz_read_raw_line(nullptr, buffer, 10), -1);
    EXPECT_EQ(viz_read_raw_line(f, buffer, 0), -1);
}

/* ---- trailers ---- */

std::string exact(double v)
{
    char text[64];
    // The exact form lets the case compare the double read back with ==.
    viz_format_exact_double(text, v);
    return text;
}

// Each case has one part that takes the trailers of all the files it reads, so a case that reads
// several must call clear between them.
class Trailer : public UserData {
protected:
    /* Reads the trailer of an old file "model.prt" holding body and the
    ** given tail; gives viz_unload_trailing_user_data's result. */
    int unload(const std::string &tail)
    {
        // The part is added on first use and kept, so later calls do not add a second "model.prt".
        if (id_ < 0)
            id_ = part(u"model.prt", &m_);
        VizTestHandle h;
        VIZ_FILE *f = h.read("0 body\n#END_OF_VIZ\n" + tail, 900);
        // -1 marks a file that did not open, apart from the results 0 and 1 of the unload.
        return f ? viz_unload_trailing_user_data(f) : -1;
    }
    Vyr_User_Data *record(const char *key) { return name_list_find_appdata(list(), id_, key); }
    void clear()
    {
        // Freeing goes through a local copy of the pointer, so the entry's own pointer must be
        // reset afterwards or it would still refer to the freed records.
        Vyr_User_Data **records = name_list_get_appdata_list(list(), id_);
        name_list_free_appdata(&records);
        name_list_set_appdata_list(list(), id_, nullptr);
    }
    // A member and not a local of the case, so the model still exists when TearDown drops the
    // registrations that point at it.
    Model m_{};
    int id_ = -1;
};

TEST_F(Trailer, BlocksBecomeRecordsAndSlots)
{
    // A head line gives a name and a type number: 1 for a whole number, 2 for a double, 3 for
    // text, 4 for bytes. A name with "~" goes to a slot of the class before it, by number as in
    // CLS~1 or by name as in CLS~NAME; the others become records of the part.
    const std::string tail = "#VIZ_USER_DATA TXT 3\nab\ncd\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA NUM 1\n-42\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA DBL 2\n" +
                             exact(2.5) +
                             "\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA EMPTY 1\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA RAW 4\n" +
                             std::string(600, 'x') + "\nz\n#END_OF_USER_DATA\n" +
                             "#VIZ_USER_DATA CLS~1 1\n7\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA CLS~NAME 3\nhi\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA CLS~E 1\n#END_OF_USER_DATA\n"
                             "#VIZ_USER_DATA LONG 1\n12" +
                             std::string(700, ' ') + "\n#END_OF_USER_DATA\n";
    EXPECT_EQ(unload(tail), 1);
    Vyr_User_Data *txt = record("TXT");
    ASSERT_NE(txt, nullptr);
    EXPECT_EQ(txt->kind, VYRAPPDATA_WSTRING);
    // The lines of a block are joined with line feeds and the last one is dropped. That leaves
    // five UTF-16 units, hence the size of 10.
    EXPECT_EQ(std::u16string(txt->value.w), u"ab\ncd");
    EXPECT_EQ(txt->size, 10);
    ASSERT_NE(record("NUM"), nullptr);
    EXPECT_EQ(record("NUM")->value.i, -42);
    ASSERT_NE(record("DBL"), nullptr);
    EXPECT_EQ(record("DBL")->value.d, 2.5);
    EXPECT_EQ(record("EMPTY"), nullptr); /* recorded empty, deleted at the end */
    Vyr_User_Data *raw = record("RAW");
    ASSERT_NE(raw, nullptr);
    // 600 characters, one line feed and the "z" make 602; the line feed before the end line is not
    // part of the value.
    ASSERT_EQ(raw->value.bytes.count, 602); /* the long line joined whole */
    EXPECT_EQ(std::string(static_cast<char *>(raw->value.bytes.data), 602), std::string(600, 'x') + "\nz");
    // TXT, NUM, DBL and EMPTY take 1 to 4, so RAW gets 5.
    EXPECT_EQ(raw->slot_id, 5);         /* the running number counts the empty value too */
    ASSERT_NE(record("LONG"), nullptr); /* a number line longer than a read */
    EXPECT_EQ(record("LONG")->value.i, 12);
    EXPECT_EQ(record("LONG")->size, 4);

    int type = 0, size = 0;
    void *value = nullptr;
    // The value handed back belongs to the caller, who releases it with rlsmem.
    ASSERT_EQ(vyrappdata_read_data(&m_, "CLS", VAD_BY_ID, 1, nullptr, &type, &size, &value), 0);
    EXPECT_EQ(*static_cast<int32_t *>(value), 7);
    rlsmem(value);
    ASSERT_EQ(vyrappdata_read_data(&m_, "CLS", VAD_BY_NAME, 0, "NAME", &type, &size, &value), 0);
    EXPECT_EQ(std::u16string(static_cast<char16_t *>(value)), u"hi");
    rlsmem(value);
    int count = 0;
    int32_t *ids = nullptr;
    ASSERT_EQ(vyrappdata_get_slots(&m_, "CLS", 1, &count, &ids, nullptr), 0);
    EXPECT_EQ(std::vector<int>(ids, ids + count), (std::vector<int>{1, 2})); /* the empty slot is gone */
    xar_free(&ids);
    EXPECT_EQ(name_list_is_ud_loaded(list(), id_), 1);
    EXPECT_EQ(name_list_is_ud_present(list(), id_), 1);
    take();
}

TEST_F(Trailer, IncompleteOrOddBlocks)
{
    // A head inside an open block gives 0, and the block it starts is not recorded. An unknown
    // type is reported and skipped, yet the result is 1. A stray line between blocks gives 0, but
    // the A read before it stays. An extra number line is reported and the first number, 5, is
    // kept. A head without name and type, with too long a name, or with a type that is no number
    // gives 0.
    struct Case {
        const char *tail;
        int result;
        const char *report; /* expected in the reports, or null */
        const char *kept;   /* a record that stays, or null */
    } cases[] = {
        {"#VIZ_USER_DATA A 1\n5\n#VIZ_USER_DATA B 1\n6\n#END_OF_USER_DATA\n", 0, nullptr, nullptr},
        {"#VIZ_USER_DATA Q 9\nfoo\n#END_OF_USER_DATA\n", 1, "Unknown user data type", nullptr},
        {"#VIZ_USER_DATA A 1\n5\n#END_OF_USER_DATA\nstray\n#END_OF_USER_DATA\n", 0, "Unheaded User Data", "A"},
        {"#VIZ_USER_DATA A 1\n5\n6\n#END_OF_USER_DATA\n", 1, "extra line", "A"},
        {"#VIZ_USER_DATA\n5\n#END_OF_USER_DATA\n", 0, nullptr, nullptr},
        {"#VIZ_USER_DATA AN_OVERLONG_NAME_OF_THIRTY_TWO_CH 1\n5\n#END_OF_USER_DATA\n", 0, nullptr, nullptr},
        {"#VIZ_USER_DATA A x\n5\n#END_OF_USER_DATA\n", 0, nullptr, nullptr},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        // Drops the reports of the case before, so that an expected text cannot be found there.
        take();
        EXPECT_EQ(unload(c.tail), c.result);
        const std::string reports = take();
        if (c.report) {
            EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
        }
        if (c.kept) {
            ASSERT_NE(record(c.kept), nullptr);
            EXPECT_EQ(record(c.kept)->value.i, 5);
        }
        EXPECT_EQ(record("B"), nullptr);
        EXPECT_EQ(record("Q"), nullptr);
        // The part is shared by all cases; an A left over here would satisfy a later check for a
        // kept record.
        clear();
    }
}

TEST_F(Trailer, SearchFromTheEndOnWholeCutAndDamagedFiles)
{
    // A trailer longer than a search step, behind a long body.
    std::string body;
    for (int i = 0; i < 200; i++)
        body += "1 line " + std::to_string(i) + "\n";
    std::string big = "#VIZ_USER_DATA BIG 4\n";
    // 40 lines of 61 bytes make 2440 bytes between head and end line.
    for (int i = 0; i < 40; i++)
        big += std::string(60, char('a' + i % 26)) + "\n";
    big += "#END_OF_USER_DATA\n";
    struct Case {
        std::string bytes;
        int found;
        const char *head; /* the head line found */
        int unloaded;
    } cases[] = {
        {"0 x\n" + body + "#END_OF_VIZ\n" + big, 1, "#VIZ_USER_DATA BIG 4\n", 1},
        // The trailer is nearly all of the file: the search reaches its start.
        {"#END_OF_VIZ\n" + big, 1, "#VIZ_USER_DATA BIG 4\n", 1},
        // No line feed after the last line.
        {"0 x\n#END_OF_VIZ\n#VIZ_USER_DATA N 1\n3\n#END_OF_USER_DATA", 1, "#VIZ_USER_DATA N 1\n", 1},
        // Cut inside the trailer: found, but not taken.
        {"0 x\n" + body + "#END_OF_VIZ\n#VIZ_USER_DATA N 1\n12", 1, "#VIZ_USER_DATA N 1\n", 0},
        // No end line before the trailer.
        {"0 x\n" + body + "#VIZ_USER_DATA N 1\n3\n#END_OF_USER_DATA\n", 0, "", 0},
        // The end line last: nothing follows it.
        {"0 x\n" + body + "#END_OF_VIZ", 0, "", 0},
        {"#END_OF_USER_DATA", 0, "", 0},
        {"", 0, "", 0},
        {std::string("\0\n#\xff", 4) + "#END_OF_USER_DATA\n", 0, "", 0},
    };
    // The search needs the open handle itself, so the case does not go through unload and has to
    // add the part on its own.
    if (id_ < 0)
        id_ = part(u"model.prt", &m_);
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        VizTestHandle h;
        VIZ_FILE *f = h.read(c.bytes, 900);
        ASSERT_NE(f, nullptr);
        // Filled beforehand, so the cases that find nothing also prove that the line is set to
        // empty and not left as it was.
        char line[260] = "junk";
        EXPECT_EQ(viz_find_user_data_trailer(f, line, int(sizeof line)), c.found);
        EXPECT_STREQ(line, c.head);
        // Runs on the handle the search has just used, so it must not depend on the position the
        // search left behind.
        EXPECT_EQ(viz_unload_trailing_user_data(f), c.unloaded);
        // A buffer of one byte cannot hold a head line, so the answer is 0 even for the files
        // whose trailer was found above.
        EXPECT_EQ(viz_find_user_data_trailer(f, line, 1), 0);
        clear();
    }
    EXPECT_EQ(viz_find_user_data_trailer(nullptr, nullptr, 0), 0);
    EXPECT_EQ(viz_unload_trailing_user_data(nullptr), 0);
    take();
}

TEST_F(Trailer, BigBlockIsTakenWhole)
{
    std::string big = "#VIZ_USER_DATA BIG 4\n", expected;
    // The line feeds go between the lines: 40 times 60 characters and 39 separators make 2439
    // bytes. The line feed added after the last line below must not be counted in the value.
    for (int i = 0; i < 40; i++)
        expected += (i ? "\n" : "") + std::string(60, char('a' + i % 26));
    big += expected + "\n#END_OF_USER_DATA\n";
    EXPECT_EQ(unload(big), 1);
    Vyr_User_Data *r = record("BIG");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->value.bytes.count, int(expected.size()));
    EXPECT_EQ(std::string(static_cast<char *>(r->value.bytes.data), expected.size()), expected);
    take();
}

} // namespace
