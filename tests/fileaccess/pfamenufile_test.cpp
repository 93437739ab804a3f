/* Menu index and library list files in scratch directories. */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "coretools/ctwcfun/vyrtoken.h"
#include "coretools/vyrlang.h"
#include "fileaccess/pfamenufile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/searchcomp.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"

using pfatest::n;
using pfatest::w;

namespace {

// Fixture whose browser starts with root and dir both at the scratch folder lib, so a scan offers
// no UP.. entry until a test moves the root. Tests scan into the same list several times without
// freeing it in between; only TearDown frees it.
class MenuFiles : public pfatest::ScratchFiles {
protected:
    menu_list list = {};
    menu_browser browser = {};
    std::string lib;
    // Values the language setters returned in SetUp, handed back to them in TearDown so that later
    // tests in the process keep their settings.
    int menuDirs = 0, helpDirs = 0;
    void SetUp() override
    {
        ScratchFiles::SetUp();
        /* Labels are the first word and descriptions the second line. */
        menuDirs = set_lang_menu_dirs(0);
        helpDirs = set_lang_help_dirs(0);
        lib = dir / "lib";
        ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
        // The trailing slash makes the record name lib as a folder rather than as a file inside
        // the scratch directory.
        ASSERT_EQ(pfa_put_full_name(f, (lib + "/").c_str()), 0);
        browser.root = f;
        browser.dir = f;
    }
    void TearDown() override
    {
        free_menu_list(&list);
        set_lang_menu_dirs(menuDirs);
        set_lang_help_dirs(helpDirs);
        ScratchFiles::TearDown();
    }
    // The qualified call is needed: an unqualified write would find this method again and recurse.
    // A failed assertion returns from this helper only, so the calling test still runs on.
    void write(const std::string &leaf, const std::string &text)
    {
        ASSERT_TRUE(VyrTestDir::write(lib + "/" + leaf, text));
    }
    // Reads the counted entries only, in list order, so comparisons check the order as well as the
    // names.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(n(list.names[i]));
        return out;
    }
};

// An index entry is a name line, a description line and a "-" line, with % lines skipped. The
// first entry gives the title and the rest are matched against the folder's contents.
TEST_F(MenuFiles, MenuIndexEntriesKeptByTheListing)
{
    write("box.prt", "x");
    write("gearbox.asm", "x");
    ASSERT_EQ(::mkdir((lib + "/sub").c_str(), 0755), 0);
    write("index.mnu", "% a comment\n"
                       "Parts\nThe page\n-\n"
                       "box Box#One\nThe box part\n-\n"
                       "% between entries\n"
                       "/sub\nSub folder\n-\n"
                       "/GEARBOX\nnot exactly a file\n-\n"
                       "gear\nevery file beginning with GEAR\n-\n"
                       "none\nno such file\n-\n");
    // Five entries follow the title and three survive. "box" begins box.prt, "/sub" is the
    // folder's whole name, and "gear" begins gearbox.asm. "/GEARBOX" is dropped because the slash
    // demands the whole name and the file has an extension; "none" matches nothing.
    EXPECT_EQ(scan_menu_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, 0), 3);
    EXPECT_EQ(n(list.title), "PARTS ");
    // Entries keep the order and the lower case of the index, although the title is raised to
    // upper case.
    EXPECT_EQ(names(), (std::vector<std::string>{"box", "sub", "gear"}));
    EXPECT_EQ(list.types[0], PFA_TYPE_UNTYPED) << "the record is the label's: lib/box";
    EXPECT_EQ(list.types[1], PFA_TYPE_DIR);
    ASSERT_NE(list.details, nullptr);
    EXPECT_EQ(n(list.details[0]), "The box part");
    EXPECT_EQ(n(list.details[1]), "Sub folder");
    ASSERT_NE(list.detail_rows, nullptr);
    // This compares addresses: for a menu index the row is the description text itself, while
    // library lists keep arrays of cells there.
    EXPECT_EQ(list.detail_rows[2], list.details[2]);
    char full[PFA_NAME_SIZE];
    ASSERT_NE(list.records[1], nullptr);
    pfa_get_full_name(list.records[1], full);
    EXPECT_EQ(std::string(full), lib + "/sub/");
    /* Up from below the root; the title entry alone gives no entries. */
    pfatest::Rec root;
    ASSERT_EQ(pfa_put_full_name(root, (dir.path() + "/").c_str()), 0);
    // The root now lies above lib while browser.dir stays at lib, so UP.. is offered. It counts as
    // an entry, hence the result of 1, and the three rows of the earlier scan are gone.
    browser.root = root;
    write("index.mnu", "Parts\nThe page\n-\n");
    EXPECT_EQ(scan_menu_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"UP.."}));
    EXPECT_EQ(n(list.labels[0]), n(menu_up_label()));
}

TEST_F(MenuFiles, IndexNamesAndTheLanguageFile)
{
    std::string lang = sc_language_name();
    // The language files written below carry the language name in lower case.
    for (char &c : lang)
        c = (char)tolower((unsigned char)c);
    write("index.mnu", "Plain\nd\n-\n");
    if (!lang.empty())
        write("lib-" + lang + ".mnu", "Language\nd\n-\n");
    wchar16 title[32];
    // Switched on to show that the setting alone does not bring the language file forward; the
    // returned value is put back after the check.
    int old = set_lang_menu_index(1);
    std::u16string wlib = w(lib + "/");
    EXPECT_EQ(dir_has_menu_index(wlib.c_str(), title), 1);
    // This title is in upper case too, but has no blank after it, unlike the title a scan stores
    // in a list.
    EXPECT_EQ(n(title), "PLAIN") << "language first only on a product-data-management location";
    set_lang_menu_index(old);
    write("index.lst", "Index title\np\nP\npath\n");
    write("lib.lst", "Base title  \np\nP\npath\n");
    pfa_file *opened = nullptr;
    // index.lst and lib.lst both exist here, so opening lib.lst shows that the list named after
    // the folder comes before the generic one.
    ASSERT_EQ(open_index_file(&opened, f, 1), 0);
    char full[PFA_NAME_SIZE];
    pfa_get_full_name(opened, full);
    EXPECT_EQ(std::string(full), lib + "/lib.lst");
    pfa_close(opened);
    pfa_free_vyr_file(&opened);
    if (!lang.empty()) {
        write("lib-" + lang + ".lst", "Language title\np\nP\npath\n");
        // With three candidates present the language list wins, without any setting being switched
        // on as was done for the menu index.
        ASSERT_EQ(open_index_file(&opened, f, 1), 0);
        pfa_get_full_name(opened, full);
        EXPECT_EQ(std::string(full), lib + "/lib-" + lang + ".lst");
        pfa_close(opened);
        pfa_free_vyr_file(&opened);
    }
    std::u16string missing = w(dir / "missing/");
    // A folder that does not exist counts as having no index, and the title buffer may be null.
    EXPECT_EQ(dir_has_menu_index(missing.c_str(), nullptr), 0);
}

TEST_F(MenuFiles, LibraryListRowsColumnsAndNotes)
{
    write("box.prt", "x");
    // The lines are title, column keys, column titles, column types, then one line per row. A ">"
    // splits a field: "float>metric" is type and unit, "box.prt>Box" is file and shown name. The
    // last row has five fields for four columns.
    write("lib.lst", "My Library   \r\n"
                     "path,mass,count,pic\r\n"
                     "Path,Mass,Count,Picture\r\n"
                     "path,float>metric,int,fileicon\r\n"
                     "box.prt>Box,1.5,-3,box_icon\r\n"
                     "gear.prt,\"2,5\",7,gear_icon,extra\r\n");
    EXPECT_EQ(scan_vyrlib_l01_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, nullptr),
              2);
    EXPECT_EQ(n(list.title), "My Library");
    EXPECT_EQ(names(), (std::vector<std::string>{"Box", "gear.prt"}));
    ASSERT_EQ(list.columns, 4);
    // The entry after the last row holds the column definitions, so with two rows they are at
    // index 2 and need a different cast from the rows.
    auto *columns = (menu_column *)list.detail_rows[2];
    EXPECT_STREQ(columns[1].key, "mass");
    EXPECT_EQ(n(columns[1].title), "Mass");
    EXPECT_EQ(columns[1].kind, MENU_COL_REAL);
    EXPECT_EQ(columns[1].unit, MENU_UNIT_METRIC);
    EXPECT_EQ(columns[2].kind, MENU_COL_INT);
    EXPECT_EQ(columns[3].kind, MENU_COL_ICON);
    EXPECT_EQ(columns[3].icon_mark, MENU_COL_FILE_ICON);
    EXPECT_EQ(columns[0].icon_mark, MENU_COL_MARK);
    auto *first = (menu_cell *)list.detail_rows[0], *second = (menu_cell *)list.detail_rows[1];
    double mass;
    // A real cell keeps the bytes of a double in its integer value field, so they are copied out;
    // a plain conversion would turn the bit pattern into a number.
    memcpy(&mass, &first[1].value, sizeof mass);
    EXPECT_EQ(mass, 1.5);
    EXPECT_EQ(first[2].value, -3);
    EXPECT_EQ(first[3].value, -1);
    // The quotes keep the comma inside one cell; unquoted, "2,5" would split and push the later
    // cells one column along.
    EXPECT_EQ(n(second[1].text), "2,5");
    ASSERT_NE(list.icons, nullptr);
    EXPECT_STREQ(list.icons[1], "gear_icon");
    // The surplus field is only reported: the row was still counted in the result of 2.
    EXPECT_NE(take().find("too many columns"), std::string::npos);

    write("lib.lst", "T\nk\nK\nname\nx.prt\n");
    EXPECT_EQ(scan_vyrlib_l01_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_NE(take().find("first column must have type path"), std::string::npos) << "still read";
    write("lib.lst", "T\nk\nK\n");
    EXPECT_EQ(scan_vyrlib_l01_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, nullptr), 0)
        << "a missing line";
}

// Round trip: wstr_quote_token writes the cells and the list scan has to give back the same text,
// including commas, quotes, outer blanks and ">".
TEST_F(MenuFiles, ListCellsComeBackExactlyAsQuoted)
{
    const std::vector<std::u16string> cells = {u"plain", u"with, comma", u"say \"hi\"", u"  blanks  ", u"x>y"};
    std::string body = "Round\npath,a,b,c,d\nPath,A,B,C,D\npath,text,text,text,text\n";
    std::u16string row = u"a.prt";
    // Starts at 1 because column 0 is the path, already in row; that way cells[i] lands in column
    // i.
    for (size_t i = 1; i < cells.size(); ++i) {
        wchar16 quoted[128];
        ASSERT_EQ(wstr_quote_token(cells[i].c_str(), u",", 128, quoted), 0);
        row += u",";
        row += quoted;
    }
    body += n(row.c_str()) + "\n";
    write("lib.lst", body);
    ASSERT_EQ(scan_vyrlib_l01_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, nullptr),
              1);
    auto *cellsRead = (menu_cell *)list.detail_rows[0];
    for (size_t i = 1; i < cells.size(); ++i)
        EXPECT_EQ(std::u16string(cellsRead[i].text), cells[i]) << i;
}

TEST(MenuEntries, MatchingAgainstAListing)
{
    std::vector<vyr_dirent> store(2);
    const char *files[] = {"Gear.prt", "gearbox.asm"};
    std::vector<vyr_dirent *> listing;
    for (int i = 0; i < 2; ++i) {
        // The length is set by hand since the memcpy below brings no terminator. The listing holds
        // pointers into store, so store must not grow afterwards.
        store[(size_t)i].length = (uint16_t)strlen(files[i]);
        memcpy(store[(size_t)i].name, files[i], strlen(files[i]));
        listing.push_back(&store[(size_t)i]);
    }
    menu_entry entry = {};
    // Copies the terminator as well, hence the + 1. The name is set again after a match because
    // matching can overwrite it.
    auto set = [&](const char16_t *name) {
        std::char_traits<char16_t>::copy(entry.name, name, std::char_traits<char16_t>::length(name) + 1);
    };
    set(u"/GEAR.PRT");
    EXPECT_EQ(menu_entry_matches_files(nullptr, &entry, listing.data(), 2), 1);
    EXPECT_EQ(n(entry.name), "/Gear.prt") << "the file's own name";
    set(u"/GEAR");
    EXPECT_EQ(menu_entry_matches_files(nullptr, &entry, listing.data(), 2), 0);
    set(u"GEAR");
    // Without the slash a beginning is enough: GEAR fits Gear.prt, whereas /GEAR above did not.
    EXPECT_EQ(menu_entry_matches_files(nullptr, &entry, listing.data(), 2), 1);
    set(u"gear");
    EXPECT_EQ(menu_entry_matches_files(nullptr, &entry, listing.data(), 2), 0) << "names are upper case";
    // The same lower-case name that just failed is accepted when there is no listing to check
    // against.
    EXPECT_EQ(menu_entry_matches_files(nullptr, &entry, nullptr, 0), 1);
    // Patterns are separated by commas, one match suffices and case is ignored; an empty pattern
    // list accepts every name.
    EXPECT_EQ(name_matches_patterns(u"BOX.PRT", u"*.asm,*.prt"), 1);
    EXPECT_EQ(name_matches_patterns(u"BOX.DRW", u"*.asm,*.prt"), 0);
    EXPECT_EQ(name_matches_patterns(u"anything", u""), 1);
}

} // namespace
