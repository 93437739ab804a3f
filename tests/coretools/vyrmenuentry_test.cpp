/*
** Menu-file entries: labels by the menu switch, the help line by the help
** switch, comments, cuts, the run-mode descriptions, and the line helpers.
*/
#include "coretools/vyrmenuentry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "coretools/vyrlang.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Code units above ASCII come out as '?', and a null pointer gives an empty string, so an entry
// without a field can still be joined into the compared text.
std::string narrow(const wchar16 *s)
{
    std::string out;
    for (; s && *s; s++)
        out += *s < 0x80 ? (char)*s : '?';
    return out;
}

class MenuEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each setter hands back the former value, which TearDown puts back. With both switches at
        // 1, a test starts with labels and help lines in use.
        menuDirs = set_lang_menu_dirs(1);
        helpDirs = set_lang_help_dirs(1);
    }
    void TearDown() override
    {
        set_lang_menu_dirs(menuDirs);
        set_lang_help_dirs(helpDirs);
        // The run mode is set to 0, not to a saved value, so a test that changes it need not undo
        // it.
        set_run_mode(0);
    }
    /* Every entry of the text as "name|label|description". */
    std::vector<std::string> entries(const std::string &text, const char *leaf = "index.mnu")
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading. Binary mode keeps the bytes as given.
        std::ofstream(dir / leaf, std::ios::binary) << text;
        pfa_file *f = pfa_fopen_by_name_ver((dir / leaf).c_str(), "r", 0);
        // An ASSERT cannot be used in a function that returns a value. With a null file the loop
        // below ends at once, as menu_entry_read answers null with null.
        EXPECT_NE(f, nullptr);
        std::vector<std::string> out;
        while (menu_entry *e = menu_entry_read(f))
            out.push_back(narrow(menu_entry_name(e)) + "|" + narrow(menu_entry_display(e)) + "|" +
                          narrow(menu_entry_description(e)));
        pfa_dispose(&f);
        return out;
    }
    VyrTestDir dir;
    int menuDirs = 0, helpDirs = 0;
};

TEST_F(MenuEntries, LabelsByTheMenuSwitch)
{
    // The lone # is an empty help line, so "The part" stays the description. "solo#x" is a single
    // word: it has no label of its own and shows its name under every switch.
    const std::string text = "% comment\npart_a Part#A\nThe part\n#\nsolo#x\nAlone\n   \n";
    struct Case {
        int menuSwitch;
        std::vector<std::string> want;
    } cases[] = {
        {0, {"PART_A|part_a|The part", "SOLO X|solo x|Alone"}},
        {1, {"PART_A|Part A|The part", "SOLO X|solo x|Alone"}},
        {2, {"PART_A|part_a (Part A)|The part", "SOLO X|solo x|Alone"}},
    };
    for (const Case &c : cases) {
        set_lang_menu_dirs(c.menuSwitch);
        EXPECT_EQ(entries(text), c.want) << c.menuSwitch;
    }
}

TEST_F(MenuEntries, HelpLineCommentsCutsAndEnds)
{
    // With the help switch on, the third line replaces "First". The % lines are skipped, and "#
    // not help" counts as empty, so "Second" stays.
    const std::string third = "a\nFirst\nTranslated help\n%c1\n%c2\nb\nSecond\n# not help\n";
    EXPECT_EQ(entries(third), (std::vector<std::string>{"A|a|Translated help", "B|b|Second"}));
    set_lang_help_dirs(0);
    EXPECT_EQ(entries(third), (std::vector<std::string>{"A|a|First", "B|b|Second"}));
    EXPECT_EQ(entries("% only\n%comments\n"), std::vector<std::string>{});
    EXPECT_EQ(entries(""), std::vector<std::string>{});
    /* No description line: no entry. A blank first line holds no word. */
    EXPECT_EQ(entries("lonely\n"), std::vector<std::string>{});
    EXPECT_EQ(entries("   \nx\n"), std::vector<std::string>{});
    /* The last entry may lack its third line. */
    EXPECT_EQ(entries("a\nd"), (std::vector<std::string>{"A|a|d"}));
    std::string longWord(50, 'w'), longText(100, 't');
    // Names and labels are cut at 39 characters, descriptions at 79.
    EXPECT_EQ(
        entries(longWord + " " + longWord + "\n" + longText + "\n\n"),
        (std::vector<std::string>{std::string(39, 'W') + "|" + std::string(39, 'w') + "|" + std::string(79, 't')}));
    set_lang_menu_dirs(2);
    EXPECT_EQ(entries("ab cd\nx\n\n"), (std::vector<std::string>{"AB|ab (cd)|x"}));
    // The cut applies to the joined label too: 39 characters of the name fill it and " (y)" is
    // lost. Offset 40 skips the 39-character name and its bar.
    EXPECT_EQ(entries(longWord + " y\nx\n\n")[0].substr(40, 40), std::string(39, 'w') + "|");
}

TEST_F(MenuEntries, RunModeDescriptions)
{
    // Mode 43 puts the menu file's leaf name and an underscore before the description; mode 744
    // brackets the label and the description but not the name.
    set_run_mode(43);
    EXPECT_EQ(entries("box\nParts\n\n", "index.mnu"), (std::vector<std::string>{"BOX|box|index.mnu_Parts"}));
    set_run_mode(744);
    EXPECT_EQ(entries("box\nParts\n\n"), (std::vector<std::string>{"BOX|[box]|[Parts]"}));
}

TEST_F(MenuEntries, JapaneseBlanksWideSpaces)
{
    // TearDown does not restore the language, so it is changed inside inChild and only a string
    // comes back.
    std::string got = coretest::inChild([&] {
        lang_set_language(1);
        set_lang_menu_dirs(1);
        // The text starts with a UTF-8 byte order mark, which must not end up in the name. The
        // bytes E3 80 80 are the ideographic space U+3000, which has to part the words as a blank
        // does.
        std::vector<std::string> e = entries("\xef\xbb\xbf"
                                             "one\xe3\x80\x80two\nd\n\n");
        return e.empty() ? std::string("none") : e[0];
    });
    EXPECT_EQ(got, "ONE|two|d");
}

TEST(MenuLines, HelpersAndTheRecord)
{
    std::u16string t = u"a#b\tc\nrest";
    menu_hash_to_blank(t.data());
    menu_blank_controls(t.data());
    EXPECT_EQ(t, std::u16string(u"a b c\nrest"));
    menu_line_cut(t.data());
    // The cut writes a terminator but leaves the string's size alone, hence the comparison through
    // c_str().
    EXPECT_EQ(std::u16string(t.c_str()), u"a b c");
    EXPECT_EQ(menu_line_is_empty(u"# x"), 1);
    EXPECT_EQ(menu_line_is_empty(u" \t\n"), 1);
    EXPECT_EQ(menu_line_is_empty(u""), 1);
    EXPECT_EQ(menu_line_is_empty(u" x"), 0);

    menu_entry e = {};
    menu_entry_init(&e, MENU_FORM_INLINE);
    EXPECT_EQ(e.form, 0);
    EXPECT_EQ(e.short1, 0);
    EXPECT_EQ(e.short2, 1);
    EXPECT_EQ(e.short3, -1);
    EXPECT_EQ(e.short4, 32);
    EXPECT_EQ(menu_entry_label(&e), e.name);
    std::u16string name = u"N", label = u"L", description = u"D";
    menu_entry_init(&e, MENU_FORM_POINTER);
    const wchar16 *pointers[3] = {name.c_str(), label.c_str(), description.c_str()};
    // In the pointer form the name's storage holds three pointers, in the order name, label,
    // description. memcpy puts them there without treating the character array as an array of
    // pointers.
    memcpy(e.name, pointers, sizeof pointers);
    EXPECT_EQ(menu_entry_name(&e), name.c_str());
    EXPECT_EQ(menu_entry_label(&e), label.c_str());
    EXPECT_EQ(menu_entry_description(&e), description.c_str());
    EXPECT_EQ(menu_entry_name(nullptr), nullptr);
    EXPECT_EQ(menu_entry_read(nullptr), nullptr);
}

} // namespace
