/*
** The logging configuration: file lines in both directions, the file's
** life (load, save, change, reload), the search for the file, and applying
** configurations to an active manager. Applying needs logging on, which is
** fixed per process, so those cases run in children started with it.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basictk/baselib/logging/qmologconfig.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

// Checks the logging configuration by its visible results: cases load or build a configuration,
// flatten it with dump() and compare the whole state as one string, so an unexpected field fails
// as surely as a missing one. The load sequence runs as a constructor, before main and so before
// the first case. The parsing, saving and searching cases run in this process. The applying cases
// hang on the LogConfigApplyChild fixture, which CasesPassWithLoggingOn starts in children with a
// prepared environment, and they read the manager's state straight from qmoLogG. That state is
// global to the process, and once a configuration is loaded later loads change nothing, so the
// order of calls within a case matters.
__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

namespace {

/* Every field as its configuration line ("name=line") or status
** ("name!status"), in name order, joined by "|". */
std::string dump(qmoProperties &config)
{
    // Stays empty until the first field is written, which is how the loop knows when to put the
    // "|" separator.
    std::string out;
    qmoPropIter *it = config.CreateIter();
    // A new iterator carries no reference of its own; this one keeps it alive through the loop and
    // the Release below gives it back.
    it->AddRef();
    for (it->_Reset(); !it->_IsDone(); it->_Next()) {
        // Made anew for each field, since a refused GetValueOf can still leave text behind, such
        // as "colour " for an unknown key.
        qmoString text("");
        // A field may be stored and yet have no line. report_areas is such a field and comes out
        // as "report_areas!34", 34 being the number of E_UNSUPPORTED.
        QmoErrorT status = config.GetValueOf(it->GetName(), &text);
        if (!out.empty())
            out += "|";
        out += it->GetName();
        if (status == E_OK)
            out.append("=").append(text.c_str() ? text.c_str() : "");
        else
            out.append("!").append(std::to_string(status));
    }
    it->Release();
    return out;
}

/* A configuration owned by a case. */
struct Config {
    // A new configuration starts without references, so the count is 1 while the case alone holds
    // it. The manager case relies on this when it expects 2.
    Config() : config(new qmoLogFileConfig) { config->AddRef(); }
    ~Config() { config->Release(); }
    qmoLogFileConfig *operator->() { return config; }
    // The raw pointer, for calls that take a configuration. The one reference taken in the
    // constructor belongs to this struct, so callers don't release it.
    qmoLogFileConfig *config;
};

/* Moves the process into a directory for a scope. */
class InDir {
public:
    explicit InDir(const std::string &dir)
    {
        // If getcwd fails, m_old stays empty; the chdir to "" in the destructor then fails as well
        // and is reported there.
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            m_old = cwd;
        // An EXPECT because gtest's ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDir() { EXPECT_EQ(chdir(m_old.c_str()), 0); }

private:
    std::string m_old;
};

/* Sets a file's modification time to a second of our choosing, so a change
** is seen whatever the clock's granularity. */
void setModTime(const std::string &file, time_t sec)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second. The ASSERT leaves this helper alone, so the calling case goes on after a
    // failure.
    struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

} // namespace

/* ---- lines ---- */

TEST(LogConfigFile, LinesAsTheReaderTakesThem)
{
    // With "log_base_name " before it the line is 14 characters over the bound. The case at the
    // bound uses "// " and MAX - 3 characters, exactly the maximum, and is accepted: the line feed
    // does not count.
    const std::string longName(QMO_LOG_CONFIG_MAX_LINE, 'x');
    // The size of the array is used to build the text, less the closing NUL. Built from the
    // pointer alone, the string would end at "log_base_name a" and the case would lose its point.
    const char withNul[] = "log_base_name a\0b\nverbose_level 2\n";
    // Each row is a file's text, the status of loading it and the dump afterwards. Level words
    // become numbers while the file is read, wherever they stand: "enable INFO_AREA 2" turns into
    // "enable 2_AREA 2", because INFO is 2.
    const struct {
        const char *name;
        std::string text;
        // A bad line does not stop the load, and a good one after it does not clear the status. In
        // the last row "colour red" is unsupported, "lots" then sets E_PARSE_INT, and
        // "verbose_level 3" is still taken.
        QmoErrorT status;
        // A group whose entries were cancelled stays as an empty field, "enable=", while a key
        // that was never stored is missing from the dump altogether.
        std::string fields;
    } cases[] = {
        {"levels, comments and columns", "verbose_level DEBUG\ntime_precision 2 // ms\ncolumns date time MESSAGE\n",
         E_OK, "columns=columns \"date time MESSAGE\"|time_precision=time_precision 2|verbose_level=verbose_level 3"},
        {"quotes keep blanks and go", "log_base_name \"my app\"\nlog_base_name ''\n", E_EMPTY_STRING,
         "log_base_name=log_base_name \"my app\""},
        {"a comment at a network path", "log_dir_path //server/share\n", E_EMPTY_STRING, ""},
        {"level words anywhere", "enable INFO_AREA 2\n", E_OK, "enable=enable 2_AREA 2\n"},
        {"disable cancels enable", "enable net 3\ndisable net\n", E_OK, "enable="},
        {"disable alone is kept", "disable net\n", E_OK, "disable=disable net \n"},
        {"untie cancels tie", "tie * other.log\nuntie *\n", E_OK, "tie="},
        {"tie keys with an exclude pattern", "tie app*/app.db db.log\n", E_OK, "tie=tie app*/app.db db.log\n"},
        {"blanks only", "   \nverbose_level 4\n", E_INVALID_ARG, "verbose_level=verbose_level 4"},
        {"entries without a number are kept", "enable net verbose\nenable io 9\n", E_OK,
         "enable=enable io 9\nenable net verbose\n"},
        {"report_areas is kept but has no line", "report_areas YES\n", E_OK, "report_areas!34"},
        {"unknown key", "colour red\nverbose_level 1\n", E_UNSUPPORTED, "verbose_level=verbose_level 1"},
        {"char and bool", "tm_comp_sep ' '\nuse_local_time yes\n", E_OK,
         "tm_comp_sep=tm_comp_sep ' '|use_local_time=use_local_time YES"},
        {"a separator in quotes", "columns_sep ' | '\ntime_format \"%H:%M\"\n", E_OK,
         "columns_sep=columns_sep \" | \"|time_format=time_format \"%H:%M\""},
        {"a number that does not parse", "verbose_level lots\ntime_precision 1\n", E_PARSE_INT,
         "time_precision=time_precision 1"},
        {"a bool that does not parse", "use_local_time perhaps\n", E_PARSE_BOOL, ""},
        {"a later line replaces", "verbose_level 1\nverbose_level 2\n", E_OK, "verbose_level=verbose_level 2"},
        {"a group key alone", "enable\n", E_EMPTY_STRING, ""},
        {"disable of quoted blanks names nothing", "disable '  '\n", E_INVALID_ARG, ""},
        {"windows line ends, empty lines", "// only a comment\r\n\r\nverbose_level WARNING // warn\r\n", E_OK,
         "verbose_level=verbose_level 1"},
        {"the last line without a line feed", "verbose_level 2", E_OK, "verbose_level=verbose_level 2"},
        {"a line at the bound", "// " + std::string(QMO_LOG_CONFIG_MAX_LINE - 3, 'c') + "\nverbose_level 2\n", E_OK,
         "verbose_level=verbose_level 2"},
        {"a line over the bound", "log_base_name " + longName + "\nverbose_level 2\n", E_LIMIT_REACHED,
         "verbose_level=verbose_level 2"},
        {"a NUL byte", std::string(withNul, sizeof withNul - 1), E_INVALID_DATA, "verbose_level=verbose_level 2"},
        {"the status is the last bad line's", "colour red\nverbose_level lots\nverbose_level 3\n", E_PARSE_INT,
         "verbose_level=verbose_level 3"},
    };
    VyrTestDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(VyrTestDir::write(dir / "logging.cfg", c.text));
        // A fresh configuration for each row, so that fields of the row before cannot show up in
        // this dump.
        Config config;
        EXPECT_EQ(config->LoadFile((dir / "logging.cfg").c_str()), c.status);
        EXPECT_EQ(dump(*config.config), c.fields);
    }
}

TEST(LogConfigFile, LoadingRefusesWhatIsNoReadableFile)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "locked", "verbose_level 3\n"));
    // Without permission bits the file exists but cannot be opened, which must give another status
    // than a missing one.
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    // The table below keeps a bare pointer into this string, so it has to live as long as the
    // table.
    const std::string locked = dir / "locked";
    const struct {
        const char *path;
        QmoErrorT status;
    } cases[] = {
        {nullptr, E_INVALID_ARG},
        {"", E_NOT_FOUND},
        {"/nonexistent/logging.cfg", E_NOT_FOUND},
        {dir.path().c_str(), E_NOT_FILE},
        {locked.c_str(), E_NOT_ACCESSIBLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        if (c.status == E_NOT_ACCESSIBLE && geteuid() == 0)
            continue; /* root reads it all the same */
        Config config;
        // A field set before the load, to show that refusal differs from a bad line: nothing is
        // replaced or emptied.
        config->AddInt("verbose_level", 1);
        EXPECT_EQ(config->LoadFile(c.path), c.status);
        EXPECT_EQ(config->Count(), 1u); /* a refused file leaves the configuration alone */
        // The path of a refused file is not remembered either, so it does not become the
        // configuration's source.
        EXPECT_EQ(config->GetPath().GetLength(), 0);
    }
}

TEST(LogConfigFile, KeysTypesAndLinesOfSingleFields)
{
    Config config;
    QmoTypeT type = QMO_TYPE_UNDEFINED;
    // The type belongs to the key and not to a stored value: the configuration is still empty here
    // and answers all the same.
    EXPECT_EQ(config->GetTypeOf("time_precision", &type), E_OK);
    EXPECT_EQ(type, QMO_TYPE_INT);
    EXPECT_EQ(config->GetTypeOf("untie", &type), E_OK);
    EXPECT_EQ(type, QMO_TYPE_GROUP);
    EXPECT_EQ(config->GetTypeOf("colour", &type), E_UNSUPPORTED);
    EXPECT_EQ(config->GetTypeOf("", &type), E_INVALID_ARG);
    EXPECT_EQ(config->GetTypeOf("columns", nullptr), E_INVALID_ARG);
    EXPECT_TRUE(config->IsAwareOf("suppress_mute_loggers"));
    // Keys are compared with their case, unlike the column names in a columns line.
    EXPECT_FALSE(config->IsAwareOf("Verbose_Level"));
    EXPECT_FALSE(config->IsAwareOf(nullptr));

    qmoString text("old");
    // A known key without a value is E_NOT_FOUND, an unknown key E_UNSUPPORTED; callers can tell
    // the two apart.
    EXPECT_EQ(config->GetValueOf("verbose_level", &text), E_NOT_FOUND);
    EXPECT_EQ(config->GetValueOf("enable", &text), E_NOT_FOUND);
    EXPECT_EQ(config->GetValueOf("colour", &text), E_UNSUPPORTED);
    // The key and a blank have replaced "old" although the call failed, so the text means nothing
    // unless the status is E_OK.
    EXPECT_STREQ(text.c_str(), "colour ");
    EXPECT_EQ(config->SetValueOf("report_areas", "no"), E_OK);
    EXPECT_EQ(config->GetValueOf("report_areas", &text), E_UNSUPPORTED);
    EXPECT_STREQ(text.c_str(), "report_areas ");
    EXPECT_EQ(config->GetValueOf("", &text), E_INVALID_ARG);
    EXPECT_EQ(config->GetValueOf("columns", nullptr), E_INVALID_ARG);

    EXPECT_EQ(config->SetValueOf("colour", "red"), E_UNSUPPORTED);
    EXPECT_EQ(config->SetValueOf(nullptr, "red"), E_INVALID_ARG);
    EXPECT_EQ(config->SetValueOf("columns", nullptr), E_INVALID_ARG);
    // Quotes are taken off before the value is parsed, so 'NO' in quotes is a bool like any other
    // and is written back without them.
    EXPECT_EQ(config->SetValueOf("use_local_time", "'NO'"), E_OK);
    EXPECT_EQ(config->GetValueOf("use_local_time", &text), E_OK);
    EXPECT_STREQ(text.c_str(), "use_local_time NO");

    // Only the four group keys make groups, and groups hold none.
    QmoErrorT status = E_OK;
    EXPECT_EQ(config->CreateNestedGroup("verbose_level", &status), nullptr);
    EXPECT_EQ(status, E_UNSUPPORTED);
    // Set back to E_OK, so that the E_UNSUPPORTED expected further down comes from the nested call
    // and not from the one above.
    status = E_OK;
    qmoProperties *tie = config->CreateNestedGroup("tie", &status);
    ASSERT_NE(tie, nullptr);
    // The tie group has a class of its own, which the cast checks because the call returns the
    // base type.
    EXPECT_NE(dynamic_cast<qmoLogLevel2Config *>(tie), nullptr);
    EXPECT_EQ(tie->CreateNestedGroup("inner", &status), nullptr);
    EXPECT_EQ(status, E_UNSUPPORTED);

    // A copy keeps the classes and the groups' entries.
    EXPECT_EQ(config->SetValueOf("enable", "net 3"), E_OK);
    qmoProperties *copy = config->Clone();
    ASSERT_NE(copy, nullptr);
    // Like a new configuration, the copy comes without a reference; taking one lets the Release
    // below end its life.
    copy->AddRef();
    EXPECT_NE(dynamic_cast<qmoLogFileConfig *>(copy), nullptr);
    // By now the configuration holds a bool, a field without a line, an empty tie group and an
    // enable entry, so the comparison covers each of these kinds.
    EXPECT_EQ(dump(*copy), dump(*config.config));
    copy->Release();
}

/* ---- the file's life ---- */

TEST(LogConfigFile, SavedLinesReadBackTheSame)
{
    VyrTestDir dir;
    Config config;
    // The lines go in one by one without the file reader, so "enable io INFO" keeps its word here.
    // Net is added before io, yet the saved file lists io first.
    for (const char *line : {"verbose_level 3", "log_base_name \"my app\"", "enable net 3", "enable io INFO",
                             "use_local_time YES", "tm_comp_sep T", "report_areas YES", "disable old"})
        EXPECT_EQ(config->SetNameValue(line, " \t"), E_OK) << line;
    // report_areas has no line: its status is the result and nothing of it
    // is written; lines end as in every text file the system writes.
    EXPECT_EQ(config->SaveFile((dir / "saved.cfg").c_str()), E_UNSUPPORTED);
    // A group's text already ends its last entry with a line feed, and the field's own line end
    // follows. That is where the empty line after each group comes from: "disable old \n" plus one
    // more end.
    EXPECT_EQ(VyrTestDir::read(dir / "saved.cfg"), "disable old \r\n\r\n"
                                                   "enable io INFO\r\nenable net 3\r\n\r\n"
                                                   "log_base_name \"my app\"\r\n"
                                                   "tm_comp_sep 'T'\r\n"
                                                   "use_local_time YES\r\n"
                                                   "verbose_level 3\r\n");
    Config back;
    // E_OK although saving reported a status: the field without a line never reached the file.
    // INFO has become 2 in the dump because this time the reader took the line.
    EXPECT_EQ(back->LoadFile((dir / "saved.cfg").c_str()), E_OK);
    EXPECT_EQ(dump(*back.config),
              "disable=disable old \n|enable=enable io 2\nenable net 3\n|log_base_name=log_base_name "
              "\"my app\"|tm_comp_sep=tm_comp_sep 'T'|use_local_time=use_local_time "
              "YES|verbose_level=verbose_level 3");

    EXPECT_EQ(config->SaveFile(dir.path().c_str()), E_NOT_ACCESSIBLE);
    EXPECT_EQ(config->SaveFile(nullptr), E_INVALID_ARG);
}

TEST(LogConfigFile, ChangesAreSeenAndReadAgain)
{
    VyrTestDir dir;
    const std::string file = dir / "logging.cfg";
    Config config;
    // Without a loaded file there is no source to compare with, so nothing counts as changed and a
    // reload leaves things alone.
    EXPECT_FALSE(config->IsModified());
    EXPECT_EQ(config->Reload(), E_NO_CHANGE);

    ASSERT_TRUE(VyrTestDir::write(file, "verbose_level 1\n"));
    // The two versions of the file get times five seconds apart, so the change does not depend on
    // how fast the case runs.
    setModTime(file, 1000000000);
    ASSERT_EQ(config->LoadFile(file.c_str()), E_OK);
    EXPECT_STREQ(config->GetPath().c_str(), file.c_str());
    EXPECT_EQ(config->GetModTime().tv_sec, 1000000000);
    EXPECT_FALSE(config->IsModified());

    ASSERT_TRUE(VyrTestDir::write(file, "verbose_level 2\ncolour red\n"));
    setModTime(file, 1000000005);
    EXPECT_TRUE(config->IsModified());
    EXPECT_EQ(config->Reload(), E_UNSUPPORTED); /* the bad line's status; the rest is read */
    EXPECT_EQ(dump(*config.config), "verbose_level=verbose_level 2");
    EXPECT_FALSE(config->IsModified()); /* what was read is the file as it is */

    if (geteuid() != 0) {
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        // chmod leaves the modification time as it was, so the check looks at more than that time.
        // The reload then keeps the fields: an unreadable file, unlike a missing one, does not
        // empty the configuration.
        EXPECT_TRUE(config->IsModified());
        EXPECT_EQ(config->Reload(), E_NO_CHANGE);
        EXPECT_EQ(dump(*config.config), "verbose_level=verbose_level 2");
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_TRUE(config->IsModified());
    EXPECT_EQ(config->Reload(), E_OK); /* gone: the configuration empties */
    EXPECT_EQ(config->Count(), 0u);
    // The loss of the file was taken in by the reload before, so a second one finds nothing new.
    EXPECT_EQ(config->Reload(), E_NO_CHANGE);
}

/* ---- the search ---- */

TEST(LogConfigSearch, PlacesInOrderAndFilesOthersCouldWrite)
{
    // The case fills the places from the last searched to the first: the text folder under
    // VYR_DIRECTORY, the caller's directory, HOME, the current directory. Each new file must win
    // over those already there.
    VyrTestDir cwd, home, fallback, root;
    ASSERT_EQ(mkdir((root / "text").c_str(), 0755), 0);
    // Declared after the directories and so destroyed before them: the process has left cwd when
    // that directory's own destructor runs.
    InDir in(cwd.path());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // Asked of the system because getcwd resolves symbolic links, and the path found is expected
    // to start with that form.
    const std::string current = here;
    VyrTestEnv homeEnv("HOME", home.path().c_str()), rootEnv("VYR_DIRECTORY", root.path().c_str());
    // Puts status and path into one string, so a check covers both. "43:" stands for nothing
    // usable found, "193:" for a file passed over because others could write it.
    auto found = [](const char *name, const char *directory) {
        qmoString path("");
        QmoErrorT status = qmoLogFindConfigFile(name, directory, &path);
        return std::to_string(status) + ":" + (path.c_str() ? path.c_str() : "");
    };
    auto ok = [](const std::string &file) { return "0:" + file; };

    EXPECT_EQ(found("logging.cfg", nullptr), "43:");
    ASSERT_TRUE(VyrTestDir::write(root / "text/logging.cfg", "x"));
    EXPECT_EQ(found("logging.cfg", nullptr), ok(root / "text/logging.cfg"));
    ASSERT_TRUE(VyrTestDir::write(fallback / "logging.cfg", "x"));
    EXPECT_EQ(found("logging.cfg", fallback.path().c_str()), ok(fallback / "logging.cfg"));
    ASSERT_TRUE(VyrTestDir::write(home / "logging.cfg", "x"));
    // Of a relative name with folders just the last part is searched for: "cfg/logging.cfg" finds
    // home/logging.cfg, ahead of the file in the caller's directory.
    EXPECT_EQ(found("cfg/logging.cfg", fallback.path().c_str()), ok(home / "logging.cfg"));
    ASSERT_TRUE(VyrTestDir::write(cwd / "logging.cfg", "x"));
    // A backslash separates folders as a slash does.
    EXPECT_EQ(found("cfg\\logging.cfg", nullptr), ok(current + "/logging.cfg"));

    // A file others could write is passed over; alone, it is reported.
    ASSERT_EQ(chmod((cwd / "logging.cfg").c_str(), 0664), 0);
    EXPECT_EQ(found("logging.cfg", nullptr), ok(home / "logging.cfg"));
    ASSERT_TRUE(VyrTestDir::write(cwd / "other.cfg", "x"));
    // Mode 0646 lets others write, 0664 above lets the group; either is enough to have the file
    // refused.
    ASSERT_EQ(chmod((cwd / "other.cfg").c_str(), 0646), 0);
    EXPECT_EQ(found("other.cfg", nullptr), "193:");
    // So is a folder of that name.
    ASSERT_EQ(mkdir((cwd / "folder.cfg").c_str(), 0755), 0);
    EXPECT_EQ(found("folder.cfg", nullptr), "43:");

    // An absolute path of an existing entry is taken as it is, or not at all.
    EXPECT_EQ(found((fallback / "logging.cfg").c_str(), nullptr), ok(fallback / "logging.cfg"));
    EXPECT_EQ(found((cwd / "other.cfg").c_str(), nullptr), "193:");
    EXPECT_EQ(found((cwd / "folder.cfg").c_str(), nullptr), "43:");
    // An absolute path to nothing falls back to the search by its last part. The file in cwd is
    // still writable by its group, so the one in home is the answer.
    EXPECT_EQ(found((fallback / "none/logging.cfg").c_str(), nullptr), ok(home / "logging.cfg"));

    // Without HOME the Windows pair stands in, within its bounds.
    ASSERT_EQ(unlink((root / "text/logging.cfg").c_str()), 0);
    // With these two gone, home is the one place left that can supply the file, and it can be
    // reached just through HOMEPATH.
    ASSERT_EQ(unlink((fallback / "logging.cfg").c_str()), 0);
    VyrTestEnv noHome("HOME", nullptr), drive("HOMEDRIVE", ""), path("HOMEPATH", home.path().c_str());
    EXPECT_EQ(found("logging.cfg", nullptr), ok(home / "logging.cfg"));
    VyrTestEnv longDrive("HOMEDRIVE", "abcd");
    // The four characters of "abcd" are past the bound for a drive, so the pair is not used. What
    // remains is the group-writable file in cwd, hence 193 and not 43.
    EXPECT_EQ(found("logging.cfg", nullptr), "193:"); /* only the refused one is left */
}

/* ---- applying: children with logging on ---- */

TEST(LogConfigApply, CasesPassWithLoggingOn)
{
    VyrTestDir logs, home;
    // The first argument has to match the name of the fixture below. HOME points to an empty
    // directory and the other variables are unset, so no configuration of the machine can slip in;
    // the quotes keep paths with blanks whole.
    testExpectChildrenPass("LogConfigApplyChild", "QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + logs.path() + "' HOME='" +
                                                      home.path() +
                                                      "' env -u VYR_DIRECTORY -u QVL_LOG_CONFIG "
                                                      "-u QVL_LOG_BASENAME -u QMO_LOG_INIT_LOGMANAGER");
}

// Runs in a process that has logging on and gives each case an empty current directory. The
// helpers turn the manager's ties into strings that can be compared.
class LogConfigApplyChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without active logging the cases would have no manager state to look at, so a run in the
        // wrong environment stops here.
        ASSERT_FALSE(qmoLogInactive);
        ASSERT_EQ(chdir(m_cwd.path().c_str()), 0); /* no stray logging.cfg */
    }
    // The root tie is the first one in the list, which is why Ties() starts counting at 1.
    static std::string RootStream() { return (*qmoLogG.ties)[0]->stream->GetName(); }
    static QmoErrorT Apply(qmoLogConfig *config)
    {
        // The area lock is held for the whole call, since applying is done here directly and not
        // through one of the load functions.
        thrMutexGuard guard(qmoLogG.areaLock);
        return qmoLogApplyConfigs(config);
    }
    /* The manager's ties after the root one, as "include/exclude>stream". */
    static std::string Ties()
    {
        std::string out;
        for (uint32_t i = 1; i < qmoLogG.ties->GetSize(); i++) {
            const qmoLogTie *tie = (*qmoLogG.ties)[i];
            out += out.empty() ? "" : " ";
            // The stream is reduced to its file name, so expectations need no temporary path:
            // "app/app.db>db.log" has an exclude pattern, "keep/>keep.log" has none.
            out += std::string(tie->include.c_str()) + "/" + tie->exclude.c_str() + ">" +
                   qmoFSEntry(tie->stream->GetName()).GetName().c_str();
        }
        return out;
    }

    VyrTestDir m_cwd, m_dir;
};

TEST_F(LogConfigApplyChild, TheFileFoundIsLoadedAndAppliedOnce)
{
    // io and old exist before the file is applied, while net, gone and vague are first asked for
    // afterwards. Both ways must end at the configured level.
    qmoLogArea *io = qmoLogGetArea("io", "made before the configuration");
    qmoLogArea *old = qmoLogGetArea("old", "");
    // The file does not name this area; the level set here is expected to drop to DISABLED when
    // the file is applied.
    qmoLogSetAreaLevel(old, INFO);
    ASSERT_TRUE(VyrTestDir::write(m_dir / "app.cfg", "log_dir_path " + (m_dir / "out") +
                                                         "\n"
                                                         "log_base_name app\n"
                                                         "verbose_level DEBUG\n"
                                                         "time_precision 7\n"
                                                         "columns MSGTYPE LogId message bogus\n"
                                                         "columns_sep ' | '\n"
                                                         "enable net 9\n"
                                                         "enable io INFO\n"
                                                         "enable gone 2\n"
                                                         "disable gone\n"
                                                         "enable vague loud\n"
                                                         "tie netlog* net.log\n"));
    QmoErrorT status = E_OK;
    // The folder "elsewhere" is dropped and app.cfg is found in the directory passed as the second
    // argument.
    EXPECT_EQ(qmoLogFindAndLoadConfig("elsewhere/app.cfg", m_dir.path().c_str(), &status), qmoLogG.current);
    EXPECT_EQ(status, E_OK);
    EXPECT_TRUE(qmoLogG.configLoaded);
    ASSERT_EQ(qmoLogG.configs->GetSize(), 1u);

    qmoString text;
    EXPECT_EQ(qmoLogGetLogDir(&text), E_OK);
    EXPECT_EQ(std::string(text.c_str()), m_dir / "out");
    EXPECT_EQ(qmoLogGetBaseName(text), 0);
    EXPECT_STREQ(text.c_str(), "app");
    EXPECT_EQ(qmoLogG.format->verbose, DEBUG);
    EXPECT_EQ(qmoLogPrimaryArea->configured, DEBUG);
    // The 7 in the file is brought down to 3 digits.
    EXPECT_EQ(qmoLogG.subSecondDigits, 3);
    // Column names match in any case, and the unknown "bogus" is left out without spoiling the
    // status.
    EXPECT_EQ(qmoLogG.format->columns, QMO_LOG_COL_MSGTYPE | QMO_LOG_COL_LOGID | QMO_LOG_COL_MESSAGE);
    EXPECT_STREQ(qmoLogG.format->columnSep.c_str(), " | ");

    EXPECT_EQ(io->configured, INFO);
    EXPECT_EQ(old->configured, DISABLED);
    // The 9 is brought down to the highest level, TRACE. Below, "loud" is no level at all and
    // leaves its area disabled.
    EXPECT_EQ(qmoLogGetArea("net", "")->configured, TRACE);
    EXPECT_EQ(qmoLogGetArea("gone", "")->configured, DISABLED);
    EXPECT_EQ(qmoLogGetArea("vague", "")->configured, DISABLED);
    EXPECT_EQ(RootStream(), m_dir / "out/app.log");
    EXPECT_EQ(Ties(), "netlog*/>net.log");

    // Records reach the files the configuration names, in its columns.
    for (const char *name : {"netlog", "other"}) {
        qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger(name, "", nullptr);
        qmoLogger::OStream *record = logger->GetStream(qmoLogFindArea("net"), INFO);
        *record << "hello";
        record->Release();
        logger->Release();
    }
    // The tie decides by logger name: "netlog" matches netlog* and goes to net.log, "other" falls
    // to the root tie. The records are found in the files with ".1" after the stream's name.
    for (const auto &[file, line] : {std::pair<std::string, std::string>{"out/net.log.1", "I | netlog | hello"},
                                     {"out/app.log.1", "I | other | hello"}}) {
        // The line is searched for and not compared with the whole file, which may hold other
        // lines as well.
        std::vector<std::string> lines = logTestLines(m_dir / file);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << file;
    }

    // Loaded once: later calls only answer the manager.
    ASSERT_TRUE(VyrTestDir::write(m_cwd / "logging.cfg", "verbose_level 1\n"));
    EXPECT_EQ(qmoLogLoadDefaultConfig(&status), qmoLogG.current);
    EXPECT_EQ(qmoLogG.format->verbose, DEBUG);
    // A value the call would not leave by chance: it is still there afterwards, so the status is
    // not touched once a configuration is loaded.
    status = E_ERROR;
    EXPECT_EQ(qmoLogLoadConfig("logging.cfg", &status), qmoLogG.dummyManager);
    EXPECT_EQ(status, E_ERROR);
    EXPECT_EQ(qmoLogG.configs->GetSize(), 1u);
}

TEST_F(LogConfigApplyChild, WithoutAFileTheRootTieWritesToTheBaseNameLog)
{
    const std::string logs = getenv("QVL_LOG_DIR");
    QmoErrorT status = E_OK;
    // Finding no file is no error. The status stays E_OK, but configLoaded stays false and so a
    // later call may still load one.
    EXPECT_EQ(qmoLogLoadDefaultConfig(&status), qmoLogG.current);
    EXPECT_EQ(status, E_OK);
    EXPECT_FALSE(qmoLogG.configLoaded);
    EXPECT_EQ(RootStream(), logs + "/applog.log");

    // A file refused as others could write it is reported, not loaded.
    ASSERT_TRUE(VyrTestDir::write(m_cwd / "logging.cfg", "verbose_level 2\n"));
    ASSERT_EQ(chmod((m_cwd / "logging.cfg").c_str(), 0666), 0);
    EXPECT_EQ(qmoLogLoadDefaultConfig(&status), qmoLogG.current);
    EXPECT_EQ(status, E_ACCESS_DENIED);
    EXPECT_FALSE(qmoLogG.configLoaded);

    // A file that fails to load is not applied; a later call searches again.
    ASSERT_EQ(chmod((m_cwd / "logging.cfg").c_str(), 0644), 0);
    // One bad line is enough to keep the whole file from being applied: verbose_level 2 is read,
    // yet the level stays at ERROR.
    ASSERT_TRUE(VyrTestDir::write(m_cwd / "logging.cfg", "verbose_level 2\ncolour red\n"));
    status = E_OK;
    qmoLogLoadDefaultConfig(&status);
    EXPECT_EQ(status, E_UNSUPPORTED);
    EXPECT_FALSE(qmoLogG.configLoaded);
    EXPECT_EQ(qmoLogG.configs->GetSize(), 0u);
    EXPECT_EQ(qmoLogG.format->verbose, ERROR);

    // The failed attempts left configLoaded false, so this call searches again and applies the
    // corrected file.
    ASSERT_TRUE(VyrTestDir::write(m_cwd / "logging.cfg", "verbose_level 2\n"));
    status = E_OK;
    qmoLogLoadDefaultConfig(&status);
    EXPECT_EQ(status, E_OK);
    EXPECT_TRUE(qmoLogG.configLoaded);
    EXPECT_EQ(qmoLogG.format->verbose, INFO);
}

TEST_F(LogConfigApplyChild, ConfigurationsAccumulateNewestFirst)
{
    const std::string logs = getenv("QVL_LOG_DIR");
    Config first, second;
    for (const char *line :
         {"verbose_level 2", "time_precision 1", "use_local_time yes", "tm_comp_sep ' '", "time_format %H.%M.%S",
          "enable net 3", "enable io 1", "tie * first.log", "tie app/app.db db.log", "tie keep keep.log"})
        EXPECT_EQ(first->SetNameValue(line, " \t"), E_OK) << line;
    EXPECT_EQ(Apply(first.config), E_OK);
    EXPECT_EQ(qmoLogG.subSecondDigits, 1);
    EXPECT_TRUE(qmoLogG.format->useLocalTime);
    EXPECT_EQ(qmoLogG.format->timeCompSep, ' ');
    EXPECT_STREQ(qmoLogG.format->timeFormat.c_str(), "%H.%M.%S");
    // A tie for "*" gives the root tie another file and adds no entry of its own, so Ties() lists
    // just the other two.
    EXPECT_EQ(RootStream(), logs + "/first.log");
    EXPECT_EQ(Ties(), "app/app.db>db.log keep/>keep.log");

    // An untie has to name the same include and exclude pair as the tie it cancels, here
    // "app/app.db". The tie for keep is not mentioned and survives.
    for (const char *line : {"verbose_level 4", "disable io", "untie app/app.db", "untie *", "enable net x"})
        EXPECT_EQ(second->SetNameValue(line, " \t"), E_OK) << line;
    EXPECT_EQ(Apply(second.config), E_OK);
    EXPECT_EQ(qmoLogG.configs->GetSize(), 2u);
    EXPECT_EQ(qmoLogG.format->verbose, TRACE);     /* the newest decides */
    EXPECT_EQ(qmoLogG.subSecondDigits, 1);         /* kept from the older */
    EXPECT_EQ(RootStream(), logs + "/applog.log"); /* the untie left the base name's file */
    EXPECT_EQ(Ties(), "keep/>keep.log");
    LogLevelT level = DISABLED;
    EXPECT_TRUE(qmoLogG.areaLevels->Lookup("net", level));
    EXPECT_EQ(level, DEBUG); /* "x" is no level */
    // Disabling io takes the older configuration's level 1 out of the table, so the lookup fails
    // instead of giving DISABLED.
    EXPECT_FALSE(qmoLogG.areaLevels->Lookup("io", level));
    EXPECT_EQ(qmoLogGetArea("io", "")->configured, DISABLED);
}

TEST_F(LogConfigApplyChild, CallersConfigurationIsReadAgainWhenChanged)
{
    QmoErrorT status = E_OK;
    EXPECT_EQ(qmoLogUseConfig(nullptr, &status), qmoLogG.dummyManager);
    EXPECT_EQ(status, E_INVALID_ARG);

    // A source that went and left nothing to read ends the call.
    Config gone;
    ASSERT_TRUE(VyrTestDir::write(m_dir / "gone.cfg", ""));
    ASSERT_EQ(gone->LoadFile((m_dir / "gone.cfg").c_str()), E_OK);
    // Removed after loading, so the configuration has a source that no longer exists and no fields
    // to fall back on.
    ASSERT_EQ(unlink((m_dir / "gone.cfg").c_str()), 0);
    status = E_OK;
    EXPECT_EQ(qmoLogUseConfig(gone.config, &status), qmoLogG.dummyManager);
    EXPECT_EQ(status, E_NO_CHANGE);
    EXPECT_FALSE(qmoLogG.configLoaded);

    Config config;
    ASSERT_TRUE(VyrTestDir::write(m_dir / "mine.cfg", "verbose_level 1\n"));
    setModTime(m_dir / "mine.cfg", 1000000000);
    ASSERT_EQ(config->LoadFile((m_dir / "mine.cfg").c_str()), E_OK);
    ASSERT_TRUE(VyrTestDir::write(m_dir / "mine.cfg", "verbose_level 3\n"));
    // A minute later than the version that was loaded. The call must notice this and read again,
    // or the level would be 1 and not DEBUG.
    setModTime(m_dir / "mine.cfg", 1000000060);
    status = E_OK;
    EXPECT_EQ(qmoLogUseConfig(config.config, &status), qmoLogG.current);
    EXPECT_EQ(status, E_OK);
    EXPECT_TRUE(qmoLogG.configLoaded);
    EXPECT_EQ(qmoLogG.format->verbose, DEBUG);
    EXPECT_EQ(config.config->CountRefs(), 2); /* the manager keeps it */
    // The same configuration that gave the dummy manager before now gets the current one: with a
    // configuration loaded it is neither examined nor added, and the count stays 1.
    EXPECT_EQ(qmoLogUseConfig(gone.config, &status), qmoLogG.current);
    EXPECT_EQ(qmoLogG.configs->GetSize(), 1u);
}
