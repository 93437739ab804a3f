/*
** The process language: locale determination row by row, each in a child
** process with an environment of its own and LOCPATH naming a directory
** where localedef made only ja_JP.UTF-8 and fr_FR.UTF-8 (so the runtime
** accepts japanese and french, and refuses every other named locale); the
** file-language checks; the locale table and the language facts.
*/
#include "coretools/vyrlang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// getenv and the locale getters can give null, which std::string must not be built from; the
// marker also keeps an unset value apart from an empty one.
std::string show(const char *s) { return s ? s : "(unset)"; }

// The compiled locales are made once and shared by the tests of this suite, which reach them only
// through LOCPATH in their child processes.
class LangLocales : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new VyrTestDir;
        // Starts true and is combined with each result, so one missing locale is enough to skip
        // the tests.
        made = true;
        for (auto [name, source] : {std::pair{"ja_JP.UTF-8", "ja_JP"}, std::pair{"fr_FR.UTF-8", "fr_FR"}}) {
            std::string out = *dir / name;
            // The command's output is thrown away and its success is not read from it; the stat of
            // LC_CTYPE below decides whether the locale was made.
            testCommandOutput("localedef --no-warnings=ascii -c -i " + std::string(source) + " -f UTF-8 '" + out +
                              "' >/dev/null 2>&1");
            struct stat st;
            made = made && stat((out + "/LC_CTYPE").c_str(), &st) == 0;
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running. Without the two locales the runtime
        // would refuse japanese and french too, and the expected rows would not hold.
        if (!made)
            GTEST_SKIP() << "localedef could not make ja_JP.UTF-8 and fr_FR.UTF-8";
    }
    /* In the child: an environment holding only LOCPATH and the given values. */
    static void environment(std::initializer_list<std::pair<const char *, const char *>> vars)
    {
        // Cleared first, so that settings of the machine running the tests cannot decide a case.
        for (const char *name : {"VYR_LANG", "LANG", "LC_ALL", "LC_CTYPE", "ALLOW_UNSUPPORTED_LOCALE",
                                 "CUSTOM_LOCALE_IS_MULTIBYTE", "CUSTOM_LOCALE_TEXT_DIR"})
            unsetenv(name);
        setenv("LOCPATH", dir->path().c_str(), 1);
        for (auto [name, value] : vars)
            if (value)
                setenv(name, value, 1);
    }
    static VyrTestDir *dir;
    static bool made;
};
VyrTestDir *LangLocales::dir;
bool LangLocales::made;

TEST_F(LangLocales, DeterminationFromTheEnvironment)
{
    // language is what lang_get_language gives afterwards and result is what the determination
    // returned. They differ when a known language is refused: german without the allow setting
    // returns 3 but leaves 0. A result of -1 means an unknown name and -2 a blank one. Null in the
    // last three fields means that nothing is set.
    struct Case {
        const char *vyrLang, *lang, *lcAll, *allow, *customMb;
        int language, result;
        const char *langAfter, *unsupported, *utf8;
    } cases[] = {
        /* VYR_LANG wins and is written to LANG. */
        {"japanese", "french", nullptr, nullptr, nullptr, 1, 1, "japanese", nullptr, nullptr},
        {"JAPANESE", nullptr, nullptr, nullptr, nullptr, 1, 1, "JAPANESE", nullptr, nullptr},
        /* A blank VYR_LANG is ignored. */
        {" ", "french", nullptr, nullptr, nullptr, 2, 2, "french", nullptr, nullptr},
        /* No setting: the user's default language, from LC_ALL. */
        {nullptr, nullptr, "ja_JP.UTF-8", nullptr, nullptr, 1, 1, "japanese", nullptr, nullptr},
        {nullptr, nullptr, "fr_FR", nullptr, nullptr, 2, 2, "french", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, "C", nullptr, nullptr},
        {nullptr, nullptr, "xx_XX", nullptr, nullptr, 0, 0, "C", nullptr, nullptr},
        /* Blank settings. */
        {nullptr, "", nullptr, nullptr, nullptr, 0, -2, "", nullptr, nullptr},
        {nullptr, " \t", nullptr, nullptr, nullptr, 0, -2, " \t", nullptr, nullptr},
        /* Known rows the runtime refuses fall back to English. */
        {nullptr, "german", nullptr, nullptr, nullptr, 0, 3, "german", "german", nullptr},
        {nullptr, "german", nullptr, "1", nullptr, 3, 3, "german", nullptr, nullptr},
        {nullptr, "C", nullptr, nullptr, nullptr, 0, 0, "C", nullptr, nullptr},
        /* Unknown names. */
        {nullptr, "klingon", nullptr, nullptr, nullptr, 0, -1, "klingon", "klingon", nullptr},
        {nullptr, "klingon", nullptr, "1", nullptr, 11, -1, "klingon", nullptr, nullptr},
        {nullptr, "klingon", nullptr, "1", "True", 6, -1, "klingon", nullptr, nullptr},
        {nullptr, "klingon", nullptr, "1", "yes", 11, -1, "klingon", nullptr, nullptr},
        /* POSIX names by language and territory. */
        {nullptr, "en_US.UTF-8", nullptr, nullptr, nullptr, 0, 0, "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8"},
        {nullptr, "C.UTF-8", nullptr, nullptr, nullptr, 0, 0, "C.UTF-8", nullptr, "C.UTF-8"},
        {nullptr, "ja_JP.UTF-8", nullptr, nullptr, nullptr, 1, 1, "ja_JP.UTF-8", nullptr, "ja_JP.UTF-8"},
        {nullptr, "fr_FR.UTF-8", nullptr, nullptr, nullptr, 2, 2, "fr_FR.UTF-8", nullptr, "fr_FR.UTF-8"},
        {nullptr, "de_DE.UTF-8", nullptr, nullptr, nullptr, 0, 3, "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8"},
        {nullptr, "ja.UTF-8", nullptr, "1", nullptr, 1, 1, "ja.UTF-8", nullptr, "ja.UTF-8"},
    };
    for (const Case &c : cases) {
        // Each row needs a fresh process, because the determination changes the environment and
        // keeps its outcome in process state.
        std::string got = coretest::inChild([&] {
            environment({{"VYR_LANG", c.vyrLang},
                         {"LANG", c.lang},
                         {"LC_ALL", c.lcAll},
                         {"ALLOW_UNSUPPORTED_LOCALE", c.allow},
                         {"CUSTOM_LOCALE_IS_MULTIBYTE", c.customMb}});
            // Called in a statement of its own: the operands of the long + expression below have
            // no fixed order, and the getters must run after it.
            int result = lang_determine_locale();
            return std::to_string(lang_get_language()) + " " + std::to_string(result) + " [" + show(getenv("LANG")) +
                   "] [" + show(lang_get_unsupported_locale()) + "] [" + show(lang_get_utf8_locale()) + "]";
        });
        std::string want = std::to_string(c.language) + " " + std::to_string(c.result) + " [" + show(c.langAfter) +
                           "] [" + show(c.unsupported) + "] [" + show(c.utf8) + "]";
        EXPECT_EQ(got, want) << show(c.vyrLang) << " / " << show(c.lang) << " / " << show(c.lcAll);
    }
}

TEST_F(LangLocales, SetByCodeAndForceC)
{
    std::string got = coretest::inChild([] {
        environment({{"LANG", "french"}});
        // Taking the result as a parameter makes the tested call finish before the language and
        // the variables are read. The text is result, language, VYR_LANG, LANG and LC_ALL, joined
        // by colons.
        auto state = [](int result) {
            return std::to_string(result) + ":" + std::to_string(lang_get_language()) + ":" + show(getenv("VYR_LANG")) +
                   ":" + show(getenv("LANG")) + ":" + show(getenv("LC_ALL"));
        };
        // Nothing has determined the locale yet, so the 2 expected here shows that asking for the
        // language does it, from LANG.
        std::string out = state(lang_get_language());
        // A successful set writes the name to both VYR_LANG and LANG but leaves LC_ALL alone.
        out.append(" ") += state(lang_set_locale_by_code(1));
        // An unknown code returns -1 and changes neither the language nor the variables.
        out.append(" ") += state(lang_set_locale_by_code(99));
        out.append(" ") += state(lang_set_locale_by_code(0));
        // Unlike setting code 0, forcing also writes C to LC_ALL.
        out.append(" ") += state(lang_force_c_locale());
        out.append(" ") += std::to_string(lang_get_numeric_c());
        /* Forced: even a later japanese setting stays English. */
        out.append(" ") += state(lang_set_locale_by_code(1));
        return out;
    });
    EXPECT_EQ(got, "2:2:(unset):french:(unset) 1:1:japanese:japanese:(unset) -1:1:japanese:japanese:(unset) "
                   "0:0:C:C:(unset) 0:0:C:C:C 1 1:0:japanese:japanese:C");
}

TEST_F(LangLocales, FileLanguageChecks)
{
    const std::string loadWarning =
        "Warning:: Loading a non-english file into another non-english session\nData integrity is not guaranteed\n";
    const std::string saveWarning =
        "Warning:: A non-english file is saved under a non-english session\nData integrity is not guaranteed\n";
    // Rows give the session language, the file's language and the keep-session flag, then the
    // outcome. A french session with a german file warns in both checks; the save records the
    // session's 2 when the flag is set and the file's 3 when it is not. English files never warn
    // here, and neither does the unknown code 99: the save records the session's language for
    // them.
    struct Case {
        int session, file, keep;
        // In an english session a japanese file returns 1 and switches the language to 1. A file
        // of generic code 6 also returns 1 but leaves it at 0, and a korean one (8) returns 0
        // without a switch.
        int result, after; /* the check's result and the language after it */
        bool warns;
        int recorded; /* by the save check */
    } cases[] = {
        {0, 0, 1, 0, 0, false, 0}, {2, 2, 1, 0, 2, false, 2}, {2, 3, 1, 0, 2, true, 2},   {2, 3, 0, 0, 2, true, 3},
        {1, 0, 1, 0, 1, false, 1}, {1, 0, 0, 0, 1, false, 1}, {2, 99, 1, 0, 2, false, 2}, {0, 2, 1, 0, 0, false, 2},
        {0, 1, 1, 1, 1, false, 1}, {0, 6, 1, 1, 0, false, 6}, {0, 8, 1, 0, 0, false, 8},  {1, 8, 0, 0, 1, true, 8},
    };
    for (const Case &c : cases) {
        // Both checks run on the same row, each in its own child, so the language switch of one
        // cannot affect the other.
        for (bool save : {false, true}) {
            std::string got = coretest::inChild([&] {
                environment({{"LANG", "C"}});
                // The locale is settled from LANG first, and the row's session language is then
                // put over it.
                lang_determine_locale();
                lang_set_language(c.session);
                lang_set_keep_session(c.keep);
                // Starts after the setup, so the captured text holds only what the check itself
                // writes.
                coretest::TraceCapture trace;
                int result = save ? lang_check_save(c.file) : lang_check_load(c.file);
                return std::to_string(result) + " " + std::to_string(lang_get_language()) + " " +
                       std::to_string(lang_get_file_language()) + " " + trace.take();
            });
            // Only the save check records a file language. After a load in a fresh process the
            // value is still -1.
            std::string want = std::to_string(c.result) + " " + std::to_string(c.after) + " " +
                               std::to_string(save ? c.recorded : -1) + " " +
                               (c.warns ? (save ? saveWarning : loadWarning) : "");
            EXPECT_EQ(got, want) << c.session << " " << c.file << " keep " << c.keep << (save ? " save" : " load");
        }
    }
}

TEST(LangTable, RowsNamesAndFacts)
{
    // Names match without regard to case, and a string of control characters and blanks counts as
    // blank (-2), while null is unknown (-1). For hex names the low byte alone does not decide:
    // 0x540a gives 7 but 0x5c0a gives -1, and 0x0404 gives 9 but 0x1404 gives 10. POSIX names are
    // refused here, though the determination accepts them.
    struct Name {
        const char *name;
        int code;
    } names[] = {
        {"usascii", 0},
        {"C", 0},
        {"c", 0},
        {"JAPANESE", 1},
        {"cht", 9},
        {"chs", 10},
        {"chinese-traditional", 9},
        {"english", 0},
        {"slovak", 20},
        {"0x0411", 1},
        {"0x540a", 7},
        {"0x0c0a", 7},
        {"0x3009", 0},
        {"0x0816", 19},
        {"0x0404", 9},
        {"0x1404", 10},
        {"0x0424", 18},
        {"ja_JP", -1},
        {"", -2},
        {"\x01 ", -2},
        {nullptr, -1},
        {"0x5c0a", -1},
    };
    for (const Name &n : names)
        EXPECT_EQ(lang_code_of_name(n.name), n.code) << show(n.name);

    // Indexed by code. Codes 6 and 11 share the name usascii, which looks up as 0, so going from
    // code to name and back does not always return the same code.
    const char *canonical[] = {"C",       "japanese", "french", "german",    "russian",   "italian",    "usascii",
                               "spanish", "korean",   "cht",    "chs",       "usascii",   "hebrew",     "greek",
                               "turkish", "czech",    "polish", "hungarian", "slovenian", "portuguese", "slovak"};
    // Also indexed by code. 0 means that the row names no code page of its own; it does not mean
    // single-byte, as code 6 is multibyte and has 0.
    const int pages[] = {0, 932,   0,    0,    1251, 0,    0,    0,    949, 950, 936,
                         0, 28598, 1253, 1254, 1250, 1250, 1250, 1250, 0,   1250};
    // Codes run from 0 to 20 without gaps. The two generic codes differ in width: 6 is multibyte,
    // 11 is not.
    for (int code = 0; code <= 20; code++) {
        EXPECT_STREQ(lang_name_of_code(code), canonical[code]) << code;
        EXPECT_EQ(lang_row_of_code(code)->code, code);
        EXPECT_TRUE(lang_code_is_known(code));
        EXPECT_EQ(lang_code_page(code), pages[code]) << code;
        EXPECT_EQ(lang_is_multibyte(code), code == 1 || code == 6 || code == 8 || code == 9 || code == 10) << code;
        EXPECT_EQ(lang_is_generic(code), code == 6 || code == 11) << code;
    }
    // One past the last row: the row lookup gives null, so callers must test it before reading a
    // field, whereas the name lookup gives an empty string for a bad code.
    EXPECT_EQ(lang_row_of_code(21), nullptr);
    EXPECT_STREQ(lang_name_of_code(-1), "");
    EXPECT_FALSE(lang_code_is_known(21));

    // U+05D0 to U+05EA, the 27 Hebrew letters, are 1488 to 1514. As single bytes they start at 224
    // and end at 224 + 26 = 250, so 251 is the first one outside.
    EXPECT_TRUE(lang_is_hebrew_char(1488));
    EXPECT_TRUE(lang_is_hebrew_char(1514));
    EXPECT_FALSE(lang_is_hebrew_char(1515));
    EXPECT_TRUE(lang_is_hebrew_byte(224, 0));
    EXPECT_FALSE(lang_is_hebrew_byte(251, 0));
    // The same two-byte value is a blank in korean (8) and not in japanese (1), so the language
    // has to be passed with it.
    EXPECT_TRUE(lang_is_wide_blank(0xA1A1, 8));
    EXPECT_FALSE(lang_is_wide_blank(0xA1A1, 1));
    EXPECT_EQ(vyr_machine_type(), 29);
}

TEST_F(LangLocales, GenericLanguageTextDirectoryAndHebrewBytes)
{
    std::string got = coretest::inChild([] {
        // An unknown name with the allow setting makes the language generic, code 11, which is
        // what gives the custom text directory a meaning.
        environment({{"LANG", "klingon"}, {"ALLOW_UNSUPPORTED_LOCALE", "1"}, {"CUSTOM_LOCALE_TEXT_DIR", "tlh"}});
        char dir[32] = "";
        std::string out = std::to_string(lang_custom_text_dir(dir)) + dir;
        // 32 characters and a terminator need 33 bytes, one more than dir holds, and the call
        // returns 0.
        setenv("CUSTOM_LOCALE_TEXT_DIR", std::string(32, 'x').c_str(), 1);
        out.append(" ") += std::to_string(lang_custom_text_dir(dir));
        /* Decided once: a later setting changes nothing. */
        setenv("CUSTOM_LOCALE_IS_MULTIBYTE", "true", 1);
        // Still 11: the language was already determined by the calls above. The same setting made
        // before the determination gives 6, as the klingon rows of the determination test show.
        out.append(" ") += std::to_string(lang_generic_mb());
        // With 1 as second argument the answer depends on the current language: byte 230 is no
        // Hebrew letter under code 11 and is one after the switch to hebrew, 12. The two digits
        // together form the 01 in the expected text.
        out.append(" ") += std::to_string(lang_is_hebrew_byte(230, 1));
        lang_set_language(12);
        out += std::to_string(lang_is_hebrew_byte(230, 1));
        lang_set_language(0);
        out.append(" ") += std::to_string(lang_custom_text_dir(dir));
        return out;
    });
    EXPECT_EQ(got, "1tlh 0 11 01 0");
}

TEST_F(LangLocales, GuardedStaticsReportWhenDeclaredMtSafe)
{
    std::string got = coretest::inChild([] {
        environment({{"LANG", "C"}});
        // Must be in place before the first guarded call, as the report is read from this capture.
        coretest::TraceCapture trace;
        dbg_enable_reporters(1);
        set_run_mode(7);
        // Turned off so that the report does not end the child, which still has to make the second
        // call and return its text.
        dbg_set_crash_on_error(0);
        // While the name "language" is in the set, changing the language is reported. The change
        // after the removal is the counter-check and must stay silent.
        thrMTSafeStaticsSet_Add("language");
        lang_set_language(2);
        thrMTSafeStaticsSet_Remove("language");
        lang_set_language(3);
        return std::to_string(lang_get_language()) + " " + trace.take();
    });
    EXPECT_NE(got.find("The program uses static/global data (language) in an unproper way"), std::string::npos) << got;
    // Searches on from just behind the first hit, so together with the check above it demands
    // exactly one report.
    EXPECT_EQ(got.find("unproper", got.find("unproper") + 1), std::string::npos) << got;
    // The later call took effect, so the report did not stop the setter from working afterwards.
    EXPECT_EQ(got.substr(0, 2), "3 ");
}

} // namespace
