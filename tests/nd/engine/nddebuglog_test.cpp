/*
** The interface's debug log: its states, its file's name against Python's
** clock, the line prefixes, the closing line, the safe creation of the file
** (links, the root, names taken) and eight threads sharing one file.
*/
#include "nd/engine/nddebuglog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "jix/jixstd/services/jixtraverse.h"
#include "nd/gen/ndmodel_l03.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Matches a time such as 12:00:00,7: the milliseconds carry no padding, so 7 passes and 007 does
// not. The group is non-capturing on purpose, because the thread test reads its own groups as m[1]
// and m[2] from a pattern that begins with this one.
const char kStamp[] = R"(\d\d:\d\d:\d\d,(?:0|[1-9]\d{0,2}))";

// Opens in binary so that CR LF pairs reach the comparisons byte for byte. A file that cannot be
// opened reads as empty text, the same as an empty file.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Entries come in whatever order readdir gives, without those that start with a dot. A directory
// that cannot be opened looks the same as an empty one.
std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

/* A log whose temporary directory is a scratch directory of its own. */
class DebugLog : public ::testing::Test {
protected:
    // The order of these three members matters: the directory must exist before its path goes into
    // TMP, and destruction runs backwards, so the log goes first and the directory last.
    VyrTestDir dir;
    VyrTestEnv tmp{"TMP", dir.path().c_str()};
    nd_debug_log log;

    /* What the log writes for one call, after the opening line. */
    template <class... A> std::string written(const char *format, A... args)
    {
        // On the first call this opens the file and writes the opening line, so it has to come
        // before the size is taken. Only then is the text after that size exactly what the one
        // log_line call added. The file is read while the log still has it open, so a line must
        // have reached the file by the time log_line returns.
        log.apply_debug_flag(true);
        EXPECT_TRUE(log.opened());
        size_t before = slurp(log.path()).size();
        log.log_line(format, args...);
        return slurp(log.path()).substr(before);
    }
};

TEST_F(DebugLog, StatesFollowTheDebugFlagsAndTheFileIsNeverReopened)
{
    struct Step {
        bool debug;
        const char *line;
        bool opened, enabled;
    } steps[] = {
        {false, " before", false, false}, /* no file before the first debug call */
        {true, " one", true, true},       {false, " muted", true, false},
        {true, " two", true, true},       {true, " three", true, true},
    };
    // Holds the path seen at the first step that opens the file; later steps must report the same
    // one, even after the flag was off in between.
    std::string path;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line);
        log.apply_debug_flag(s.debug);
        log.log_line(s.line);
        EXPECT_EQ(log.opened(), s.opened);
        EXPECT_EQ(log.enabled(), s.enabled);
        if (!s.opened)
            EXPECT_TRUE(names(dir.path()).empty());
        else if (path.empty())
            path = log.path();
        else
            EXPECT_EQ(log.path(), path);
    }
    log.close_log();
    EXPECT_FALSE(log.opened() || log.enabled());
    EXPECT_EQ(names(dir.path()).size(), 1u);
    std::string body = slurp(path);
    // Expected content as one pattern: the opening line ends with its own CR LF and each logged
    // line starts with one, so a blank line follows the opening line. The muted text and the one
    // from before the opening must be absent, since the whole body has to match.
    std::string want = std::string("\r\n") + kStamp + " A file logging is started into \\[" + path + "\\]\r\n";
    for (const char *l : {" one", " two", " three"})
        want += std::string("\r\n") + kStamp + l;
    want += std::string("\r\n") + kStamp + " Debug has been finished\r\n";
    EXPECT_TRUE(std::regex_match(body, std::regex(want))) << body;

    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the file would fail the regular
    // file check.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Python reads the clock once before and once after the log opens, so the number in the log's name
// must lie between the two readings. One second of slack is allowed on each side for clocks that
// round differently: readings of 100 and 101 accept names from 99 to 102.
TEST_F(DebugLog, NameIsTheLowWordOfPythonsClockInHex)
{
    const char *script = "import time\nprint('%x' % (int(time.time()) & 0xffffffff))\n";
    std::vector<std::string> before = testPythonLines(script, {});
    log.apply_debug_flag(true);
    std::vector<std::string> after = testPythonLines(script, {});
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    std::smatch m;
    std::string path = log.path();
    ASSERT_TRUE(std::regex_match(path, m, std::regex(".*/kfs_dbg_mrg_log\\.([0-9a-f]+)\\.txt")));
    EXPECT_EQ(path.rfind(dir.path() + "/", 0), 0u);
    EXPECT_NE(m[1].str()[0], '0') << "no leading zeros";
    uint32_t name = (uint32_t)std::stoul(m[1].str(), nullptr, 16);
    EXPECT_LE((uint32_t)(std::stoul(before[0], nullptr, 16) - 1), name);
    EXPECT_LE(name, (uint32_t)(std::stoul(after[0], nullptr, 16) + 1));
    EXPECT_EQ((uint32_t)log.open_time(), name);
}

TEST_F(DebugLog, PrefixesChooseLineEndAndTimeStamp)
{
    std::string longText;
    for (int i = 0; i < 1500; i++)
        longText += "é"; /* 3000 bytes: byte 2047 would split a character */
    struct Case {
        const char *what;
        std::string format, arg, want;
    } cases[] = {
        {"blank: line end and time stamp", " Check %s", "a.prt", std::string("\r\n") + kStamp + " Check a\\.prt"},
        {"no blank: line end only", "Exception: %s", "boom", "\r\nException: boom"},
        {"tab: nothing before it", "\tpart %s", "x", "\tpart x"},
        {"0x02: skipped, nothing before", "\x02more %s", "x", "more x"},
        {"0x02 then blank: time stamp only", "\x02 late %s", "x", std::string(kStamp) + " late x"},
        {"line ends inside become CR LF", "a\n%s\n", "b", "\r\na\r\nb\r\n"},
        {"a percent in an argument stays text", "%s", "100%d", "\r\n100%d"},
        {"cut at 2047 bytes on a character boundary", "%s", longText, "\r\n" + longText.substr(0, 2046)},
    };
    // All cases share one log, and written() returns only what its own call added, so no case sees
    // the text of another. The wanted text is a pattern, which is why the dot in a.prt is escaped.
    // In the last case each character takes two bytes, so the cut falls back from 2047 to 2046
    // bytes, which is 1023 whole characters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = written(c.format.c_str(), c.arg.c_str());
        EXPECT_TRUE(std::regex_match(got, std::regex(c.want))) << got;
    }
    EXPECT_EQ(written("%S|%d", u"Grüße 部", 7), "\r\nGrüße 部|7") << "%S takes UTF-16";
}

// The last flag before closing decides: true then false leaves a file without the closing line,
// while a further true brings it back. With no true flag at all there is no file.
TEST_F(DebugLog, ClosingLineOnlyWhileEnabled)
{
    struct Case {
        std::vector<bool> flags;
        bool file, closing;
    } cases[] = {
        {{}, false, false},           {{false}, false, false},           {{true}, true, true},
        {{true, false}, true, false}, {{true, false, true}, true, true},
    };
    for (const Case &c : cases) {
        // A directory for each case, so that the file count below belongs to that case alone.
        VyrTestDir own;
        VyrTestEnv tmpHere("TMP", own.path().c_str());
        nd_debug_log one;
        for (bool f : c.flags)
            one.apply_debug_flag(f);
        // Taken before closing, so that reading the file does not depend on what path() gives
        // afterwards.
        std::string path = one.path();
        one.close_log();
        one.close_log(); /* a second close does nothing */
        ASSERT_EQ(names(own.path()).size(), c.file ? 1u : 0u);
        if (c.file) {
            EXPECT_EQ(slurp(path).find(" Debug has been finished\r\n") != std::string::npos, c.closing);
        }
    }
}

TEST_F(DebugLog, PlantedLinksAndTakenNamesAreStepPast)
{
    VyrTestDir elsewhere;
    const std::string victim = elsewhere / "victim";
    ASSERT_TRUE(VyrTestDir::write(victim, "keep"));
    /* The names of this second and the next few, each a link to the victim
    ** or an existing file. */
    uint32_t now = (uint32_t)time(nullptr);
    // Five seconds of names are taken, so the test still holds if the clock ticks before the log
    // opens.
    for (uint32_t t = now; t < now + 5; t++) {
        char name[64];
        snprintf(name, sizeof name, "kfs_dbg_mrg_log.%x.txt", t);
        ASSERT_EQ(symlink(victim.c_str(), (dir / name).c_str()), 0);
        snprintf(name, sizeof name, "kfs_dbg_mrg_log.%x.1.txt", t);
        ASSERT_TRUE(VyrTestDir::write(dir / name, "older"));
    }
    log.apply_debug_flag(true);
    ASSERT_TRUE(log.opened());
    log.log_line(" secret");
    // Had the log written through one of the links, its lines would show up in the victim. With
    // the plain name and the .1 name both taken, the .2 name is the first one free.
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_TRUE(std::regex_match(log.path(), std::regex(".*/kfs_dbg_mrg_log\\.[0-9a-f]+\\.2\\.txt"))) << log.path();
    EXPECT_NE(slurp(log.path()).find(" secret"), std::string::npos);
}

// A root TMP gives no log at all, even though TMPDIR names a usable directory; only an unset or
// empty TMP falls back to TMPDIR. Several slashes count as the root too.
TEST_F(DebugLog, DirectoryIsNeverTheRoot)
{
    struct Case {
        const char *tmp, *tmpdir;
        bool opens, here;
    } cases[] = {
        {nullptr, "scratch", true, true}, /* TMP unset: TMPDIR */
        {"", "scratch", true, true},      /* TMP empty: TMPDIR */
        {"/", "scratch", false, false},   /* the root: no log */
        {"///", "scratch", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmp ? c.tmp : "(unset)");
        VyrTestEnv t("TMP", c.tmp);
        VyrTestEnv td("TMPDIR", dir.path().c_str());
        nd_debug_log one;
        one.apply_debug_flag(true);
        EXPECT_EQ(one.opened(), c.opens);
        if (c.here) {
            EXPECT_EQ(one.path().rfind(dir.path() + "/kfs_dbg_mrg_log.", 0), 0u) << one.path();
        }
        // POSIX lets an open file be unlinked. Removing it here keeps a later case that opens
        // within the same second from finding the name taken.
        if (one.opened())
            unlink(one.path().c_str());
        one.close_log();
    }
}

TEST_F(DebugLog, ObjectDumpIsItsPrintBetweenLineEnds)
{
    xrchandle<ND_Model_L03_i> model(ND_Model_L03_i::factory(0));
    std::stringbuf print;
    xprint(xany((xobject *)model.get()), &print, 2);
    // The wanted text comes from the same printer the test calls directly, with each LF turned
    // into CR LF, so only the framing and the line ends are fixed here.
    std::string want = "\r\nModel_L03\r\n" + std::regex_replace(print.str(), std::regex("\n"), "\r\n") + "\r\n";
    // Guards against an empty print, with which the comparison would prove very little.
    ASSERT_GT(print.str().size(), 20u);
    log.dump_object("before", (xobject *)model.get()); /* off: nothing */
    log.apply_debug_flag(true);
    size_t before = slurp(log.path()).size();
    log.dump_object("Model_L03", (xobject *)model.get());
    EXPECT_EQ(slurp(log.path()).substr(before), want);
    log.apply_debug_flag(false);
    log.dump_object("muted", (xobject *)model.get());
    EXPECT_EQ(slurp(log.path()).substr(before), want);
}

TEST_F(DebugLog, EightThreadsOpenOneFileAndKeepTheirLinesWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([this, t] {
            log.apply_debug_flag(true);
            // Each thread has its own letter and length, from 300 characters of a up to 580 of h,
            // so lines that were mixed or cut would fail to match.
            std::string filler(300 + 40 * t, (char)('a' + t));
            for (int i = 0; i < 50; i++)
                log.log_line(" thread %d line %d %s end", t, i, filler.c_str());
        });
    for (std::thread &th : threads)
        th.join();
    ASSERT_EQ(names(dir.path()).size(), 1u);
    std::string body = slurp(log.path());
    std::regex line(std::string(kStamp) + " thread ([0-7]) line \\d+ ([a-h]+) end");
    // Skips the opening line, the only one that ends in a bracket and CR LF. From there each
    // record starts with CR LF and runs to the next CR LF, or to the end of the file for the last
    // one. The log is still open, so no closing line gets in the way.
    size_t count = 0, at = body.find("]\r\n") + 3;
    for (size_t next; at < body.size(); at = next) {
        ASSERT_EQ(body.compare(at, 2, "\r\n"), 0);
        next = body.find("\r\n", at + 2);
        if (next == std::string::npos)
            next = body.size();
        std::string text = body.substr(at + 2, next - at - 2);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        int t = m[1].str()[0] - '0';
        EXPECT_EQ(m[2].str(), std::string(300 + 40 * t, (char)('a' + t)));
        count++;
    }
    EXPECT_EQ(count, 400u);
}

TEST_F(DebugLog, ProcessLogIsReachedThroughTheFreeFunctions)
{
    // The process log is shared by all tests in this program, so one that opens it must also close
    // it.
    ASSERT_FALSE(nd_api_log().opened()) << "another test left the process log open";
    log_line(" not yet");
    apply_debug_flag(true);
    ASSERT_TRUE(nd_api_log().opened());
    std::string path = nd_api_log().path();
    log_line(" %s", "free");
    dump_object("nothing", nullptr);
    close_log();
    EXPECT_FALSE(nd_api_log().opened());
    std::string body = slurp(path);
    EXPECT_EQ(body.find("not yet"), std::string::npos);
    // A null object is dumped as nil, after its label and between line ends like any other print.
    EXPECT_NE(body.find(" free\r\nnothing\r\nnil\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find(" Debug has been finished\r\n"), std::string::npos);
}

} // namespace
