/*
** Character-set set-up and running mode.
**
** The set-up runs at load, so every case runs this executable again in a
** process of its own (one child test, chosen by VYR_I18N_SETUP_CASE) with an
** environment built from nothing: LOCPATH always names a directory of this
** test's own, so only the C locales and the locales the test generates with
** localedef exist for glibc there, whatever the machine has installed. The
** child's standard output holds the status print (written at load, before
** the test framework's first line) and then the facts the child reports.
*/
#include "basictk/i18n/qmocodetable.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmou8layer.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/uloc.h>
#include <unistd.h>
#include <vector>

#include "basictk/i18n/qmochclass.h"
#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/i18n/qmoutfstr.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "platform/platcodeset.h"
#include "platform/platlocale.h"
#include "platform/platmbconv.h"
#include "tests/support/vyrtestdir.h"

// Checks what the character-set set-up leaves behind by comparing a child's output with expected
// text and by letting the child examine its own dispatch slots and tables. The parent builds
// locales where a case needs them, starts the child with a case name, and splits what comes back
// into the status print and a map of facts. In the child, I18nSetupChild.Run looks the case name
// up in childCases and calls that function. A failed expectation there reaches the parent as a
// nonzero exit code, so run() must see 0. The exception is the check of the language rows against
// the runtime names, which needs no child and runs in the parent.
extern char **environ;

namespace {

/* ---- running a child ---- */

std::string selfExe()
{
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so one byte of the buffer is kept back for the NUL
    // stored below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0)
        return {};
    buf[n] = 0;
    return buf;
}

/* Runs a program with its output thrown away; its exit code, -1 when it
** cannot be started or does not exit. */
int runQuiet(const std::vector<std::string> &args)
{
    // The pointers borrow the strings in args, which must outlive the spawn; args must hold at
    // least the program name, because argv[0] is what posix_spawnp looks up along PATH.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal has no exit code and counts as -1, the same as one that could
    // not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Builds locale `name` from a glibc source and charmap into dir; false when
** localedef, the source or the charmap is missing or fails. */
bool makeLocale(const std::string &dir, const char *name, const char *source, const char *charmap)
{
    // The slash in the path makes localedef write a directory of that name instead of adding to
    // the system's locale archive.
    std::string out = dir + "/" + name;
    int rc = runQuiet({"localedef", "--no-warnings=ascii", "-c", "-i", source, "-f", charmap, out});
    struct stat st;
    // The exit code is only checked for "it ran": with -c localedef writes the locale despite
    // warnings and may still exit nonzero. Whether LC_CTYPE exists decides, since that is the
    // category the character set comes from.
    return rc >= 0 && stat((out + "/LC_CTYPE").c_str(), &st) == 0;
}

// What one child run produced. A fact the child did not report reads as an empty string through
// facts[], so comparing it with an expected value fails instead of passing unnoticed.
struct Child {
    // Stays -1 when the pipe or the child could not be created; a child killed by a signal gives
    // 128 plus the signal number, for example 134 for SIGABRT (6).
    int exitCode = -1;
    std::string print; /* the status print */
    std::string rest;  /* everything after it */
    std::map<std::string, std::string> facts;
};

// Starts this executable with only the environment assembled here, reads its standard output to
// the end and takes it apart. Standard error is not redirected, so sanitizer reports and the like
// go where the parent's go.
Child runChild(const char *caseName, const std::string &locPath, const std::vector<std::string> &vars)
{
    Child child;
    std::vector<std::string> env = {std::string("VYR_I18N_SETUP_CASE=") + caseName, "LOCPATH=" + locPath,
                                    "QMO_UNICODE_PRINT_INIT_STATUS=1"};
    // Sanitizer settings are the exception to the environment built from nothing: without them the
    // child would run under other options than its parent.
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char *v = getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    /* glibc's newlocale leaks its copy of LOCPATH on every call. */
    std::string supp = locPath + "/lsan.supp";
    // The suppression file lies in the LOCPATH directory itself, beside the locales that the test
    // may have built there.
    if (FILE *f = fopen(supp.c_str(), "w")) {
        fputs("leak:__argz_add_sep\nleak:__argz_create_sep\n", f);
        fclose(f);
    }
    const char *lsan = getenv("LSAN_OPTIONS");
    // The suppression is appended to options already set, with a colon only when there are some:
    // "verbosity=1" becomes "verbosity=1:suppressions=...:print_suppressions=0", while an unset or
    // empty variable starts directly with "suppressions=".
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") + (lsan && *lsan ? ":" : "") +
                  "suppressions=" + supp + ":print_suppressions=0");
    env.insert(env.end(), vars.begin(), vars.end());
    // envp points into the strings of env, so env must not grow or change from here until the
    // spawn has returned.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = selfExe();
    // The filter restricts the child to the single test that runs a case; without it the child
    // would run the parent's tests again and start children of its own.
    std::string filter = "--gtest_filter=I18nSetupChild.Run";
    char *argv[] = {exe.data(), filter.data(), nullptr};

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on descriptor 1
    // does not inherit the flag and stays open as its standard output.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end has to be closed before reading: while it is open, read never reports
    // end of file and the loop below would hang.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        // The output is drained before waitpid, because a child that fills the pipe blocks until
        // someone reads it. A read interrupted by a signal goes round again without appending
        // anything.
        while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out.append(buf, (size_t)n);
        int status = 0;
        waitpid(pid, &status, 0);
        child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(fds[0]);
    // The framework's first line is the border between print and rest. If it is missing, as when
    // the child dies during load, find gives npos, the whole output lands in print and rest stays
    // empty.
    size_t split = out.find("Running main() from");
    child.print = out.substr(0, split);
    child.rest = split == std::string::npos ? "" : out.substr(split);
    // Picks up the lines written by fact(). In "\n@os:3042=A4A2\n" with at = 0 the '=' is at 9 and
    // the closing newline at 14, so the key is the 7 characters from 2 and the value the 4 from
    // 10. The first '=' ends the key, so a value may contain more of them; a repeated key keeps
    // its last value.
    for (size_t at = child.rest.find("\n@"); at != std::string::npos; at = child.rest.find("\n@", at + 1)) {
        size_t eq = child.rest.find('=', at), end = child.rest.find('\n', at + 1);
        // Skips a line without '=': eq is then npos or lies beyond the end of the line.
        if (eq < end)
            child.facts[child.rest.substr(at + 2, eq - at - 2)] = child.rest.substr(eq + 1, end - eq - 1);
    }
    return child;
}

/* The lines of the print that start with one of the prefixes. */
std::string linesStarting(const std::string &text, std::initializer_list<const char *> prefixes)
{
    // The result follows the order of the text, not that of the prefixes, and gives a last line
    // without a newline one. A line matching two prefixes would be added twice, so the prefixes
    // passed should not begin one another.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const char *p : prefixes)
            if (line.rfind(p, 0) == 0)
                out += line + "\n";
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// Common base of the tests that start children. The framework makes a new fixture object for each
// test, so locales built by one test are not in the directory member of the next.
class I18nSetup : public ::testing::Test {
protected:
    VyrTestDir locales; /* LOCPATH of every child: empty unless a test adds locales */

    Child run(const char *caseName, const std::vector<std::string> &vars)
    {
        Child c = runChild(caseName, locales.path(), vars);
        // The child's exit code carries the result of the expectations made inside it; its output
        // is attached so that the failing one can be read in the parent's log.
        EXPECT_EQ(c.exitCode, 0) << c.print << c.rest;
        return c;
    }

    /* Builds the locales or skips the test. */
    bool need(std::initializer_list<std::array<const char *, 3>> list)
    {
        // Stops at the first locale that cannot be built. The answer is handed back rather than
        // acted on, because GTEST_SKIP returns only from the function it stands in and so must be
        // used in the test body.
        for (const auto &l : list)
            if (!makeLocale(locales.path(), l[0], l[1], l[2]))
                return false;
        return true;
    }
};

/* ---- the print under controlled environments ---- */

/* The lines of the status print that vary between the cases; the others
** are the same in every one. */
struct PrintFacts {
    // Each field is text as it appears in the print, so compatible is "TRUE" or "FALSE" and an
    // unset variable is "(not set)".
    const char *mode, *envLang, *envVyrLang, *language, *assumedNative, *compatible, *legacy, *detected, *systemName,
        *posixName, *fallback;
};

// Rebuilds the complete print. The fixed parts state that the cases in printCases expect UTF-8 as
// native encoding and a Unicode locale, even for LANG=C or an unknown language.
std::string printText(const PrintFacts &f)
{
    return std::string("running mode = ") + f.mode + "\n" + "env LANG = " + f.envLang + "\n" +
           "env VYR_LANG = " + f.envVyrLang + "\n" + "language = " + f.language + ", multibyte\n" +
           "native encoding = UTF-8\n" + "is compatible to QVL-assumed native (" + f.assumedNative +
           ") = " + f.compatible + "\n" + "legacy QVL encoding = " + f.legacy + "\n" +
           "detected locale = " + f.detected + "\n" + "system supplied name for locale = " + f.systemName + "\n" +
           "POSIX name for locale = " + f.posixName + "\n" + "is Unicode locale = TRUE\n" +
           "fallback conversion = TRUE (" + f.fallback + ")\n" + "fallback wide chars = 0\n" + "extra wide chars = 0\n";
}

// One environment and what it must lead to: print is compared with the child's status print, while
// index, euc and lang are compared with facts the child reports after the set-up.
struct PrintCase {
    const char *title;
    std::vector<std::string> env;
    PrintFacts print;
    int index;
    EncodingT euc;
    const char *lang; /* LANG afterwards; null: not set */
};

// The env part of a print and the lang field belong together: for VYR_LANG=french with LANG=C the
// print shows "C --> french", and LANG is "french" afterwards. Where VYR_LANG equals LANG no arrow
// is expected. The legacy case gives QMO_UNICODE_DISABLED an empty value, so it is the presence of
// the variable that counts, not its content.
const PrintCase printCases[] = {
    {"VYR_LANG names the language and becomes LANG",
     {"VYR_LANG=japanese"},
     {"Unicode", "(not set) --> japanese", "japanese", "japanese (supported by QVL)", "SJIS", "FALSE",
      "IBM-954_P101-2007", "japanese", "C", "ja_JP", "on-demand"},
     2,
     50,
     "japanese"},
    {"VYR_LANG equal to LANG leaves LANG alone; a bare language gets its default country",
     {"VYR_LANG=de", "LANG=de"},
     {"Unicode", "de", "de", "german (supported by QVL)", "ISO-8859-1", "FALSE", "ISO-8859-1", "de", "C", "de_DE",
      "on-demand"},
     4,
     11,
     "de"},
    {"VYR_LANG replaces another LANG",
     {"VYR_LANG=french", "LANG=C"},
     {"Unicode", "C --> french", "french", "french (supported by QVL)", "ISO-8859-1", "FALSE", "ISO-8859-1", "french",
      "C", "fr_FR", "on-demand"},
     3,
     11,
     "french"},
    {"LANG=C is English in the C locale",
     {"LANG=C"},
     {"Unicode", "C", "(not set)", "usascii (supported by QVL)", "ISO-8859-1", "FALSE", "ISO-8859-1", "C", "C", "en_US",
      "on-demand"},
     1,
     11,
     "C"},
    {"C.UTF-8 is accepted and counts as en_US",
     {"LANG=C.UTF-8"},
     {"Unicode", "C.UTF-8", "(not set)", "usascii (supported by QVL)", "ISO-8859-1", "FALSE", "ISO-8859-1", "C.UTF-8",
      "C.UTF-8", "en_US", "on-demand"},
     1,
     11,
     "C.UTF-8"},
    {"a supported language the runtime lacks",
     {"LANG=ja_JP"},
     {"Unicode", "ja_JP", "(not set)", "japanese (supported by QVL)", "SJIS", "FALSE", "IBM-954_P101-2007", "ja_JP",
      "C", "ja_JP", "on-demand"},
     2,
     50,
     "ja_JP"},
    {"a setting neither side knows",
     {"LANG=xx_YY"},
     {"Unicode", "xx_YY", "(not set)", "invalid (neither OS nor ICU aware of it)", "UTF-8", "TRUE", "UTF-8", "xx_YY",
      "C", "en_US", "on-demand"},
     LANG_GENERIC_MB,
     0,
     "xx_YY"},
    {"no setting: ICU's default locale of the C locale",
     {},
     {"Unicode", "(not set)", "(not set)", "usascii (supported by QVL)", "ISO-8859-1", "FALSE", "ISO-8859-1", "C", "C",
      "en_US", "on-demand"},
     1,
     11,
     nullptr},
    {"legacy mode from the environment; fallback always",
     {"LANG=C", "QMO_UNICODE_DISABLED=", "QMO_UNICODE_ALWAYS_USE_FALLBACK=1"},
     {"Legacy", "C", "(not set)", "usascii (supported by QVL)", "ISO-8859-1", "FALSE", "ISO-8859-1", "C", "C", "en_US",
      "always"},
     1,
     11,
     "C"},
};

TEST_F(I18nSetup, StatusPrintAndLanguageUnderControlledEnvironments)
{
    for (const PrintCase &pc : printCases) {
        SCOPED_TRACE(pc.title);
        Child c = run("facts", pc.env);
        // The whole print is compared, so a line added, dropped or reordered in the status print
        // fails each case here until printText follows.
        EXPECT_EQ(c.print, printText(pc.print));
        EXPECT_EQ(c.facts["index"], std::to_string(pc.index));
        EXPECT_EQ(c.facts["euc"], std::to_string(pc.euc));
        // "(unset)" is the same word reportFacts uses for a missing LANG, which keeps an unset
        // variable apart from an empty one.
        EXPECT_EQ(c.facts["LANG"], pc.lang ? pc.lang : "(unset)");
        EXPECT_EQ(c.facts["utf8"], "1");
    }
}

/* Locales that exist for glibc but not as a language row. */
TEST_F(I18nSetup, LanguagesOutsideTheTable)
{
    // qq_QQ.UTF-8 is the en_US source under an invented name: the runtime can open it, but ICU has
    // no such language. That separates "the OS knows it" from "ICU knows it".
    if (!need({{{"sv_SE.UTF-8", "sv_SE", "UTF-8"}}, {{"qq_QQ.UTF-8", "en_US", "UTF-8"}}}))
        GTEST_SKIP() << "localedef could not build sv_SE.UTF-8 and qq_QQ.UTF-8 from the glibc sources";
    struct Case {
        const char *lang, *language, *detected, *system, *posix, *codeset;
    } cases[] = {
        {"sv_SE.UTF-8", "language = generic (not supported officially), multibyte", "sv_SE.UTF-8", "sv_SE.UTF-8",
         "sv_SE", "UTF-8"},
        /* The OS knows it, ICU does not: English, as for no language at all. */
        {"qq_QQ.UTF-8", "language = unknown (but OS is aware of the language), multibyte", "qq_QQ.UTF-8", "C", "en_US",
         "ANSI_X3.4-1968"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.lang);
        Child c = run("facts", {std::string("LANG=") + k.lang});
        // Only the lines that depend on the language lookup are compared; for qq_QQ.UTF-8 the
        // system name falls back to C, which is why its code set is glibc's name for the C
        // locale's, ANSI_X3.4-1968.
        EXPECT_EQ(linesStarting(c.print, {"language", "detected", "system", "POSIX"}),
                  std::string(k.language) + "\ndetected locale = " + k.detected +
                      "\nsystem supplied name for locale = " + k.system + "\nPOSIX name for locale = " + k.posix +
                      "\n");
        EXPECT_EQ(c.facts["index"], std::to_string(LANG_GENERIC_MB));
        EXPECT_EQ(c.facts["codeset"], k.codeset);
    }
    /* No setting: ICU's default follows LC_ALL; a locale outside the rows
    ** reaches the runtime through the runtime-name table. */
    Child c = run("facts", {"LC_ALL=sv_SE.UTF-8"});
    EXPECT_EQ(linesStarting(c.print, {"detected", "system", "POSIX"}),
              "detected locale = swedish\nsystem supplied name for locale = sv_SE.UTF-8\n"
              "POSIX name for locale = sv_SE\n");
}

/* ---- legacy code sets ---- */

TEST_F(I18nSetup, JapaneseEucLocaleIsTheLegacyEncoding)
{
    // With this locale the OS code page and the legacy encoding are the same EUC encoding, so both
    // tables must give the same bytes for a character: A4 A2 for U+3042.
    if (!need({{{"ja_JP.eucJP", "ja_JP", "EUC-JP"}}}))
        GTEST_SKIP() << "localedef could not build ja_JP.eucJP (ja_JP source, EUC-JP charmap)";
    /* "japanese" stands for ja_JP, which glibc's own alias table takes to
    ** ja_JP.eucJP. */
    struct {
        const char *lang, *system;
    } cases[] = {{"ja_JP.eucJP", "ja_JP.eucJP"}, {"japanese", "ja_JP"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.lang);
        Child c = run("tables", {std::string("LANG=") + k.lang});
        EXPECT_EQ(linesStarting(c.print, {"language", "native", "is compatible", "legacy", "==>", "system", "POSIX",
                                          "is Unicode", "fallback conversion"}),
                  "language = japanese (supported by QVL), multibyte\n"
                  "native encoding = IBM-954_P101-2007\n"
                  "is compatible to QVL-assumed native (SJIS) = TRUE\n"
                  "legacy QVL encoding = IBM-954_P101-2007\n"
                  "==> has Florin = FALSE\n"
                  "==> has mbEuro = TRUE\n"
                  "==> has wcEuro = FALSE\n"
                  "==> has ucEuro = FALSE\n"
                  "system supplied name for locale = " +
                      std::string(k.system) +
                      "\n"
                      "POSIX name for locale = ja_JP\n"
                      "is Unicode locale = FALSE\n"
                      "fallback conversion = FALSE\n");
        EXPECT_EQ(c.facts["index"], "2");
        EXPECT_EQ(c.facts["codeset"], "EUC-JP");
        EXPECT_EQ(c.facts["utf8"], "0");
        EXPECT_EQ(c.facts["mb"], "1");
        EXPECT_EQ(c.facts["os:3042"], "A4A2");
        EXPECT_EQ(c.facts["euc:3042"], "A4A2");
        EXPECT_EQ(c.facts["uni:3042"], "3042");
        // A lower bound shows that the table was filled with the kanji and not just the single
        // bytes, without depending on the exact size of the charmap. A missing fact makes stoi
        // throw, which the framework reports as a failure.
        EXPECT_GT(std::stoi(c.facts["osCount"]), 6000);
    }
}

// Here the OS code page and the legacy encoding differ, so the same character must have different
// bytes in the two tables and still lead to the same wide character.
TEST_F(I18nSetup, ShiftJisLocaleBuildsTheLegacyTablesThroughBothConverters)
{
    if (!need({{{"ja_JP.SJIS", "ja_JP", "SHIFT_JIS"}}}))
        GTEST_SKIP() << "localedef could not build ja_JP.SJIS (ja_JP source, SHIFT_JIS charmap)";
    Child c = run("tables", {"LANG=ja_JP.SJIS"});
    EXPECT_EQ(linesStarting(c.print, {"language", "native", "is compatible", "legacy", "is Unicode"}),
              "language = japanese (supported by QVL), multibyte\n"
              "native encoding = SHIFT_JIS\n"
              "is compatible to QVL-assumed native (SJIS) = FALSE\n"
              "legacy QVL encoding = IBM-954_P101-2007\n"
              "is Unicode locale = FALSE\n");
    EXPECT_EQ(c.facts["codeset"], "SHIFT_JIS");
    /* Hiragana A: 82 A0 in the OS code page, A4 A2 in EUC, both the runtime's U+3042. */
    EXPECT_EQ(c.facts["os:3042"], "82A0");
    EXPECT_EQ(c.facts["euc:3042"], "A4A2");
    EXPECT_EQ(c.facts["uni:3042"], "3042");
    EXPECT_EQ(c.facts["nativeSlot"], "codetable");
    // The child reports this fact only if the bytes convert back to the character they came from,
    // so a broken round trip shows up as an empty value.
    EXPECT_EQ(c.facts["native:3042"], "82A0") << "through the native slots and back";
    EXPECT_GT(std::stoi(c.facts["eucCount"]), 6000);
    EXPECT_GT(std::stoi(c.facts["uniCount"]), std::stoi(c.facts["eucCount"]));
}

// The single-byte counterpart of the Japanese cases. ISO-8859-15 replaces eight characters of
// ISO-8859-1, among them the currency sign at A4 by the euro, and the print expects 8 extra wide
// characters.
TEST_F(I18nSetup, SingleByteLocaleWithTheEuroAtA4)
{
    if (!need({{{"de_DE.ISO-8859-15", "de_DE", "ISO-8859-15"}}}))
        GTEST_SKIP() << "localedef could not build de_DE.ISO-8859-15";
    Child c = run("tables", {"LANG=de_DE.ISO-8859-15"});
    /* 256 round-trip characters, of which NUL decodes to nothing. */
    EXPECT_EQ(linesStarting(c.print, {"language", "native", "is compatible", "legacy", "ICU", "==>", "is Unicode",
                                      "fallback wide", "extra wide"}),
              "language = german (supported by QVL)\n"
              "native encoding = ISO-8859-15\n"
              "is compatible to QVL-assumed native (ISO-8859-1) = FALSE\n"
              "legacy QVL encoding = ISO-8859-1\n"
              "ICU-to-OS compatible charset size = 255 (0)\n"
              "==> has Florin = TRUE\n"
              "==> has mbEuro = TRUE\n"
              "==> has wcEuro = FALSE\n"
              "==> has ucEuro = FALSE\n"
              "is Unicode locale = FALSE\n"
              "fallback wide chars = 0\n"
              "extra wide chars = 8\n");
    EXPECT_EQ(c.facts["mb"], "0");
    // The euro is checked from three sides: the byte remembered in the state, the table lookup
    // from U+20AC to A4, and the lookup from A4 back to U+20AC.
    EXPECT_EQ(c.facts["osEuroByte"], "A4");
    EXPECT_EQ(c.facts["os:20AC"], "A4");
    EXPECT_EQ(c.facts["osb:A4"], "20AC");
    EXPECT_EQ(c.facts["os:E9"], "E9");
    EXPECT_EQ(c.facts["euc:E9"], "E9");
    EXPECT_EQ(c.facts["nativeSlot"], "codetable");
    EXPECT_EQ(c.facts["native:E9"], "E9");
    /* ISO-8859-1's 0x80 stands for the euro in the legacy table. */
    EXPECT_EQ(c.facts["eucb:80"], "20AC");
    /* Characters only ISO-8859-15 has reach Unicode. */
    EXPECT_EQ(c.facts["uni:160"], "160");
}

/* ---- the listener, counting and the running mode ---- */

TEST_F(I18nSetup, Utf8LocaleInstallsTheUtf8Functions) { run("utf8Slots", {"LANG=C.UTF-8"}); }

// The code set stays UTF-8 while the mode is legacy, so the child takes the UTF-8 branch in
// legacySlots.
TEST_F(I18nSetup, LegacyModeFromTheEnvironmentConvertsOnTheOsCodePage)
{
    run("legacySlots", {"LANG=C.UTF-8", "QMO_UNICODE_DISABLED=1"});
}

TEST_F(I18nSetup, TwoSetUpsAndOneCleanUpLeaveOneReference) { run("counting", {"LANG=C.UTF-8"}); }

TEST_F(I18nSetup, UnicodeDisableTwiceAndEnable) { run("disable", {"LANG=C.UTF-8"}); }

TEST(I18nSetupTables, EveryLanguageRowHasARuntimeLocale)
{
    // Language rows are numbered from 1, so the loop includes QMO_LANG_COUNT itself. The null
    // check is an ASSERT because the string comparison after it needs a name.
    for (int i = 1; i <= QMO_LANG_COUNT; i++) {
        const qmoLangInfo *row = qmoLangRecord(i);
        const char *posix = qmoi18nRuntimeLocalePosix(row->crtLocale);
        ASSERT_NE(posix, nullptr) << row->crtLocale;
        /* The rows' POSIX names, but the real Greek locale. */
        EXPECT_STREQ(posix, i == 12 ? "el_GR" : row->posixLocale) << row->name;
    }
    EXPECT_STREQ(qmoi18nRuntimeLocalePosix("English"), "en_US");
    EXPECT_STREQ(qmoi18nRuntimeLocalePosix("portuguese-brazilian"), "pt_BR");
    EXPECT_EQ(qmoi18nRuntimeLocalePosix("klingon"), nullptr);
    EXPECT_EQ(qmoi18nRuntimeLocalePosix(nullptr), nullptr);
}

/* ---- the child side ---- */

std::string hex(const unsigned char *b, int n)
{
    std::string s;
    char x[4];
    // Prints bytes up to the first zero or n, but always the first one: {A4, A2, 0, 0} gives
    // "A4A2", and a lone zero byte gives "00" instead of an empty string.
    for (int i = 0; i < n && (i == 0 || b[i]); i++) {
        snprintf(x, sizeof x, "%02X", b[i]);
        s += x;
    }
    return s;
}

std::string hex16(unsigned v)
{
    char x[12];
    // No padding to four digits: U+00E9 gives "E9" and U+0160 gives "160", the form the parent's
    // keys such as "os:E9" and "uni:160" rely on.
    snprintf(x, sizeof x, "%X", v);
    return x;
}

// The leading newline puts '@' at the start of a line even when earlier output did not end with
// one; runChild searches for exactly that pair. A key must not contain '=' and neither part a
// newline.
void fact(const std::string &key, const std::string &value) { printf("\n@%s=%s\n", key.c_str(), value.c_str()); }

// Reads the results after the load-time set-up has run, so LANG here is the value the set-up left,
// not necessarily the one the child was started with.
void reportFacts()
{
    const qmoI18nState &s = qmoI18n();
    const char *lang = getenv("LANG");
    fact("index", std::to_string(qmoLangGetCurrent()));
    fact("euc", std::to_string(qmoEncodingResolve(ENCODING_EUC)));
    fact("LANG", lang ? lang : "(unset)");
    fact("utf8", std::to_string(s.osIsUtf8));
    fact("mb", std::to_string(s.osIsMultibyte));
    fact("codeset", platCodeSetCurrent()->name);
    fact("icuDefault", uloc_getDefault());
}

/* Both arrays of a table in their sort orders. */
template <class E, class CmpA, class CmpB> void expectTwoOrders(const E *a, const E *b, int32_t n, CmpA cmpA, CmpB cmpB)
{
    // Compares neighbours only, which is enough for a sorted array. Equal neighbours are allowed,
    // and a table with no or one entry passes without a check.
    for (int32_t i = 1; i < n; i++) {
        EXPECT_LE(cmpA(&a[i - 1], &a[i]), 0) << i;
        EXPECT_LE(cmpB(&b[i - 1], &b[i]), 0) << i;
    }
}

void checkTables()
{
    const qmoI18nState &s = qmoI18n();
    reportFacts();
    fact("osEuroByte", hex(&s.osEuroByte, 1));
    fact("osCount", std::to_string(s.osCharMap.count));
    fact("eucCount", std::to_string(s.eucCharMap.count));
    fact("uniCount", std::to_string(s.uniCharMap.count));
    // The same entries are held twice, once per sort order, to serve lookups in either direction;
    // an array out of order would make a binary search miss entries that are there.
    expectTwoOrders(s.osCharMap.byWide, s.osCharMap.byBytes, s.osCharMap.count, qmoCharMapCompareWide,
                    qmoCharMapCompareBytes);
    expectTwoOrders(s.eucCharMap.byWide, s.eucCharMap.byBytes, s.eucCharMap.count, qmoCharMapCompareWide,
                    qmoCharMapCompareBytes);
    expectTwoOrders(s.uniCharMap.byWide, s.uniCharMap.byCode, s.uniCharMap.count, qmoUniMapCompareWide,
                    qmoUniMapCompareCode);
    /* Every OS entry is what the runtime decodes from its bytes, except the
    ** euro entry, which the table reads as U+20AC. */
    for (int32_t i = 0; i < s.osCharMap.count; i++) {
        const CharMapEntry &e = s.osCharMap.byBytes[i];
        // The unused tail of the four bytes is zero, so the last nonzero byte gives the length: 82
        // A0 00 00 is 2 bytes long, E9 00 00 00 is 1.
        int len = e.bytes[3] ? 4 : e.bytes[2] ? 3 : e.bytes[1] ? 2 : 1;
        char16_t wc = 0;
        // An ASSERT leaves checkTables at the first bad entry; the facts below are then not
        // printed, and the parent sees them as missing besides the failed exit code.
        ASSERT_EQ(platMbtowc(&wc, (const char *)e.bytes, (size_t)len), len) << hex(e.bytes, 4);
        if (e.wc != 0x20AC) {
            EXPECT_EQ(wc, e.wc) << hex(e.bytes, 4);
        }
    }
    for (char16_t wc : {u'\u3042', u'\u00E9', u'\u20AC'}) {
        // A character absent from a table produces no fact, so one list serves both the Japanese
        // and the German locale, and the parent asks only for the keys its locale must have.
        if (const CharMapEntry *e = qmoCharMapFindWide(s.osCharMap, wc))
            fact("os:" + hex16(wc), hex(e->bytes, 4));
        if (const CharMapEntry *e = qmoCharMapFindWide(s.eucCharMap, wc))
            fact("euc:" + hex16(wc), hex(e->bytes, 4));
    }
    for (int32_t cp : {0x3042, 0x160}) /* U+0160 is in ISO-8859-15, not in ISO-8859-1 */
        if (const UniMapEntry *e = qmoUniMapFindCode(s.uniCharMap, cp))
            fact("uni:" + hex16((unsigned)cp), hex16(e->wc));
    /* The native slots hold the OS code page's table converters. */
    fact("nativeSlot", qmoDispatch.qmoStrNativeToWide == qmoStrCodePageToWide &&
                               qmoDispatch.qmoStrWideToNative == qmoStrWideToCodePage
                           ? "codetable"
                           : "other");
    for (char16_t wc : {u'\u3042', u'\u00E9'}) {
        char bytes[8];
        int len = 0;
        const char16_t text[2] = {wc, 0};
        // The text is NUL-terminated and passed with length -1, while the way back uses the exact
        // byte count in len. The fact is written only if exactly one character returns and it
        // equals wc.
        if (qmoStrWideToNative(bytes, sizeof bytes, &len, text, -1) == E_OK) {
            char16_t back[4];
            int blen = 0;
            if (qmoStrNativeToWide(back, 4, &blen, bytes, len) == E_OK && blen == 1 && back[0] == wc)
                fact("native:" + hex16(wc), hex((const unsigned char *)bytes, (size_t)len));
        }
    }
    // These bytes matter for the single-byte test, where A4 is the euro in the OS table and 80 the
    // euro in the legacy table. An answer other than 1 writes no fact.
    for (unsigned char b : {0xA4, 0x80}) {
        char16_t wc;
        if (qmoCharMapBytesToWide(s.osCharMap, &b, 1, &wc) == 1)
            fact("osb:" + hex(&b, 1), hex16(wc));
        if (qmoCharMapBytesToWide(s.eucCharMap, &b, 1, &wc) == 1)
            fact("eucb:" + hex(&b, 1), hex16(wc));
    }
}

/* The slots the listener fills in Unicode mode on a UTF-8 code set. */
void expectUnicodeSlots()
{
    // Shared by the Unicode, legacy and counting cases. The MultibyteToWide and WideToMultibyte
    // slots are left out because they depend on the running mode, and the callers that care check
    // them themselves.
    EXPECT_EQ(qmoDispatch.qmo_mblen, qmo_u8clen);
    EXPECT_EQ(qmoDispatch.qmo_mbtowc, qmo_u8tou16);
    EXPECT_EQ(qmoDispatch.qmo_wctomb, qmo_u16tou8);
    EXPECT_EQ(qmoDispatch.qmo_mbstowcs, qmo_u8stou16s);
    EXPECT_EQ(qmoDispatch.qmo_wcstombs, qmo_u16stou8s);
    EXPECT_EQ(qmoDispatch.qmo_mbsstr, qmo_u8sstr);
    EXPECT_EQ(qmoDispatch.qmo_iswalpha, qmo_u16isalpha);
    EXPECT_EQ(qmoDispatch.qmo_towupper, qmo_u16toupper);
    EXPECT_EQ(qmoDispatch.qmo_wcscasecmp, qmo_u16scasecmp);
    EXPECT_EQ(qmoDispatch.qmo_strcasecmp, qmo_u8scasecmp);
    EXPECT_EQ(qmoDispatch.qmo_strcoll, qmo_u8scoll);
    EXPECT_EQ(qmoDispatch.qmoStrWideToNative, qmoStrUtf16ToUtf8);
    EXPECT_EQ(qmoDispatch.qmoStrWideToNativeAlloc, qmoStrUtf16ToUtf8Alloc);
    EXPECT_EQ(qmoDispatch.qmoStrNativeToWide, qmoStrUtf8ToUtf16);
    EXPECT_EQ(qmoDispatch.qmoStrNativeToWideAlloc, qmoStrUtf8ToUtf16Alloc);
    EXPECT_EQ(qmoDispatch.rtl_mbstowcs, qmo_u8stou16s);
    EXPECT_EQ(qmoDispatch.rtl_wcstombs, qmo_u16stou8s);
}

void expectRuntimeDefaults()
{
    // A sample of the slots that must point at the platform's own functions again, both after the
    // last clean-up and after qmoUnicodeDisable.
    EXPECT_EQ(qmoDispatch.qmo_mblen, platMblen);
    EXPECT_EQ(qmoDispatch.qmo_mbtowc, platMbtowc);
    EXPECT_EQ(qmoDispatch.qmo_iswalpha, platIswalpha);
    EXPECT_EQ(qmoDispatch.qmo_strcoll, platStrcoll);
    EXPECT_EQ(qmoDispatch.rtl_mbstowcs, qmoCrtMbsToWcs);
}

void utf8Slots()
{
    const qmoI18nState &s = qmoI18n();
    EXPECT_TRUE(s.osIsUtf8);
    EXPECT_TRUE(s.osIsMultibyte);
    // On a UTF-8 code set the converters need no tables, so the three maps must stay empty.
    EXPECT_EQ(s.osCharMap.count, 0);
    EXPECT_EQ(s.eucCharMap.count, 0);
    EXPECT_EQ(s.uniCharMap.count, 0);
    EXPECT_NE(s.converterCacheMutex, nullptr);
    EXPECT_NE(s.i18nTlsKey, nullptr);
    EXPECT_EQ(qmoEncodingRow(ENCODING_ROW_OS)->isUnicode, 1);
    EXPECT_EQ(qmoEncodingRow(ENCODING_ROW_OS)->multibyte, 1);
    EXPECT_STREQ(qmoEncodingConverterName(ENCODING_NATIVE), "UTF-8");
    expectUnicodeSlots();
    EXPECT_EQ(qmoDispatch.qmoStrMultibyteToWide, qmoStrUtf8ToUtf16);
    EXPECT_EQ(qmoDispatch.qmoStrWideToMultibyteAlloc, qmoStrUtf16ToUtf8Alloc);
    /* The file-name layer's fields. */
    EXPECT_EQ(qmoDispatch.qmo_mbrtowc, qmoU8_mbrtowc);
    EXPECT_EQ(qmoDispatch.qmo_fopen, qmoU8_fopen);
    /* Through the slot: the native form is UTF-8, beyond the BMP too. */
    char16_t out[8];
    int len = -1;
    // The input is 1 + 2 + 4 bytes for h, U+00E9 and U+1F600. The last lies beyond the BMP and
    // takes a surrogate pair, so the result is 4 UTF-16 units.
    EXPECT_EQ(qmoStrNativeToWide(out, 8, &len, "h\xC3\xA9\xF0\x9F\x98\x80", -1), E_OK);
    EXPECT_EQ(std::u16string(out, (size_t)len), u"h\u00E9\U0001F600");
    /* The standard streams start from the default stream record. */
    for (FILE *f : {stdin, stdout, stderr})
        EXPECT_EQ(memcmp(qmoStreamOpsFor(fileno(f)), qmoStreamDefaultOps(), sizeof(qmoStreamOps)), 0);
    EXPECT_NE(qmoLangCurrentRecord()->caseMap, nullptr);
}

void legacySlots()
{
    EXPECT_EQ(qmoUnicodeIsEnabled(), 0);
    // In legacy mode the multibyte encoding resolves to the language's ISO-8859-1, where disable()
    // sees UTF-8 before switching; the converter slots checked next follow the OS code page
    // instead.
    EXPECT_EQ(qmoEncodingResolve(ENCODING_MULTIBYTE), ENCODING_ISO_8859_1);
    /* The OS code page's converters: UTF-8 ones for a UTF-8 code page. */
    if (qmoI18n().osIsUtf8) {
        EXPECT_EQ(qmoDispatch.qmoStrMultibyteToWide, qmoStrUtf8ToUtf16);
        EXPECT_EQ(qmoDispatch.qmoStrWideToMultibyte, qmoStrUtf16ToUtf8);
    } else {
        EXPECT_EQ(qmoDispatch.qmoStrMultibyteToWide, qmoStrCodePageToWide);
        EXPECT_EQ(qmoDispatch.qmoStrWideToMultibyte, qmoStrWideToCodePage);
    }
    /* Everything else is installed as in Unicode mode. */
    expectUnicodeSlots();
}

/* The run-time core's references that the other load rows keep. */
int coreHeldByOthers()
{
    // The extra set-up and clean-up cancel out and serve only to read the count. One is taken off
    // for the reference this module's set-up holds: if 3 remain after the clean-up, 2 belong to
    // others. That is right only while the set-up is active.
    qmoRtlCoreSetup();
    return qmoRtlCoreCleanup() - 1;
}

void counting()
{
    /* Drop the reference taken at load: the set-up is undone; the clean-up
    ** answers the core's references left, those of the other load rows. */
    int others = coreHeldByOthers();
    EXPECT_EQ(qmoi18nCleanup(), others);
    expectRuntimeDefaults();
    EXPECT_EQ(qmoI18n().converterCacheMutex, nullptr);
    EXPECT_EQ(qmoI18n().i18nTlsKey, nullptr);
    EXPECT_EQ(qmoi18nCleanup(), 0) << "nothing to undo";
    EXPECT_EQ(qmoi18nSetup(), E_OK);
    EXPECT_EQ(qmoi18nSetup(), E_OK);
    // The answer has two meanings: while set-ups remain it is their number, here 1, and when the
    // last one is undone it is the number of core references left.
    EXPECT_EQ(qmoi18nCleanup(), 1);
    expectUnicodeSlots();
    EXPECT_NE(qmoI18n().converterCacheMutex, nullptr);
    /* The last one undoes it; the thread's file-name string goes with the key. */
    ASSERT_EQ(qmoTlsKey_SetUserPtr(qmoI18n().i18nTlsKey, qmoStrAlloc(16)), E_OK);
    EXPECT_EQ(qmoi18nCleanup(), others);
    expectRuntimeDefaults();
    /* A set-up after the last clean-up runs the body again. */
    EXPECT_EQ(qmoi18nSetup(), E_OK);
    expectUnicodeSlots();
}

void disable()
{
    EXPECT_EQ(qmoUnicodeIsEnabled(), 1);
    EXPECT_EQ(qmoEncodingResolve(ENCODING_MULTIBYTE), ENCODING_UTF8);
    qmoUnicodeDisable();
    EXPECT_EQ(qmoUnicodeIsEnabled(), 0);
    EXPECT_EQ(qmoEncodingResolve(ENCODING_MULTIBYTE), ENCODING_ISO_8859_1);
    expectRuntimeDefaults();
    // Disabling at run time puts the runtime's own converters into the slots, unlike legacy mode
    // chosen in the environment, where legacySlots expects the OS code page's converters.
    EXPECT_EQ(qmoDispatch.qmoStrMultibyteToWide, qmoCrtBytesToWide);
    EXPECT_EQ(qmoDispatch.qmoStrMultibyteToWideAlloc, qmoCrtBytesToWideAlloc);
    EXPECT_EQ(qmoDispatch.qmoStrWideToNative, qmoCrtWideToBytes);
    EXPECT_EQ(qmoDispatch.qmoStrNativeToWideAlloc, qmoCrtBytesToWideAlloc);
    /* The second call does nothing: a slot written since stays. */
    qmoDispatch.qmo_mblen = qmo_u8clen;
    qmoUnicodeDisable();
    EXPECT_EQ(qmoDispatch.qmo_mblen, qmo_u8clen);
    qmoDispatch.qmo_mblen = platMblen;
    qmoUnicodeEnable();
    // The mode stays off: calling qmoUnicodeEnable after a disable is not expected to bring
    // Unicode mode back.
    EXPECT_EQ(qmoUnicodeIsEnabled(), 0);
}

struct ChildCase {
    const char *name;
    void (*run)();
};

// The names are the strings the parent's tests pass to run(), so a new case needs an entry here as
// well as a caller.
const ChildCase childCases[] = {
    {"facts", reportFacts},       {"tables", checkTables}, {"utf8Slots", utf8Slots},
    {"legacySlots", legacySlots}, {"counting", counting},  {"disable", disable},
};

} // namespace

TEST(I18nSetupChild, Run)
{
    const char *name = getenv("VYR_I18N_SETUP_CASE");
    // In an ordinary run of the test program the variable is not set, and this test skips itself
    // instead of failing.
    if (!name)
        GTEST_SKIP() << "runs in a process started by the I18nSetup tests";
    for (const ChildCase &c : childCases)
        if (strcmp(c.name, name) == 0) {
            c.run();
            // Standard output is a pipe and therefore fully buffered; flushing now keeps the facts
            // even if the process crashes later while shutting down.
            fflush(stdout);
            return;
        }
    // Reached only when no entry matched; the failure makes the child exit nonzero, so a misspelt
    // case name cannot pass as a case without findings.
    FAIL() << "no child case " << name;
}
