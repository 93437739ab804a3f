#include "coretools/vyrpfaprint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* A text file's content without its byte-order mark and carriage returns,
** which the file layer's text mode writes. */
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::erase(text, '\r');
    return text;
}

/* Writes through fn into a fresh file and answers the file's text. */
template <class Fn> std::string printed(Fn fn)
{
    VyrTestDir dir;
    pfa_file *f = pfa_fopen_by_name_ver((dir / "out.txt").c_str(), "w", 0);
    EXPECT_NE(f, nullptr);
    fn(f);
    pfa_dispose(&f);
    return slurp(dir / "out.txt");
}

TEST(PfaPrinters, IntArraysAndFormats)
{
    int values[] = {3, 4};
    EXPECT_EQ(printed([&](pfa_file *f) { pfa_print_int_array(f, "ids", values, 2); }), "ids[3, 4]\n");
    EXPECT_EQ(printed([&](pfa_file *f) { pfa_print_int_array(f, "ids", values, 0); }), "ids[]\n");
    EXPECT_EQ(printed([&](pfa_file *f) { pfa_print_int_xar(f, "p", nullptr); }), "p<NULL>\n");
    int *xs = (int *)xar_alloc(0, sizeof(int), 4);
    int v = 7;
    xar_append(&xs, 1, &v);
    xar_append(&xs, 1, &v);
    EXPECT_EQ(printed([&](pfa_file *f) { pfa_print_int_xar(f, "x=", xs); }), "x=[7, 7]\n");
    xar_free(&xs);
    short *ss = (short *)xar_alloc(1, sizeof(short), 4);
    EXPECT_EQ(printed([&](pfa_file *f) { pfa_print_int_xar(f, "s", (const int *)ss); }), "s<INVALID>\n");
    xar_free(&ss);
    EXPECT_EQ(printed([&](pfa_file *f) { vyr_pfa_printf(f, "%s-%d-%ws", "a", 5, u"w"); }), "a-5-w");
    /* Text beyond the 1004-byte buffer is cut. */
    std::string longText(3000, 'L');
    EXPECT_EQ(printed([&](pfa_file *f) { vyr_pfa_printf(f, "%s", longText.c_str()); }).size(), 1003u);
}

/* Standard error (descriptor 2) captured into a file while fn runs. */
template <class Fn> std::string onStderr(Fn fn)
{
    VyrTestDir dir;
    std::string path = dir / "err.txt";
    fflush(stderr);
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    fn();
    if (pfa_file *e = pfa_stderr())
        pfa_flush_file(e);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return slurp(path);
}

/* The writer's first report truncates the log and later ones append, so
** this is the process's only test whose log opens. */
TEST(LevelledWriter, WritesTheLogThenStandardError)
{
    VyrTestDir dir;
    int oldOutput = err_set_output(1);

    /* A log that cannot be opened: the report goes to standard error and
    ** the next report still truncates. */
    err_set_log_file((dir / "no/such/dir/err.log").c_str());
    std::string err = onStderr([] { err_level("probe", 'W', "value %d", 42); });
    EXPECT_NE(err.find("\n*** W-LEVEL ERROR in probe : ***\n\tvalue 42\n"), std::string::npos) << err;

    std::string log = dir / "err.log";
    ASSERT_TRUE(VyrTestDir::write(log, "stale text\n"));
    err_set_log_file(log.c_str());
    err_info("first_fn", "one %s", "a");
    EXPECT_EQ(slurp(log), "\n*** INFO MESSAGE from first_fn : ***\n\tone a\n");
    err_level("second_fn", 'E', "two");
    EXPECT_EQ(slurp(log), "\n*** INFO MESSAGE from first_fn : ***\n\tone a\n"
                          "\n*** E-LEVEL ERROR in second_fn : ***\n\ttwo\n");
    err_set_output(0);
    err_fatal("third_fn", "silent");
    EXPECT_EQ(slurp(log).find("third_fn"), std::string::npos);
    err_set_output(oldOutput);
    err_set_log_file("");
}

/* The locale file's rows are read once per process: this is the only test
** that reads one. */
TEST(LocaleFile, AddsRowsAndSkipsMalformedLines)
{
    VyrTestDir dir;
    std::string path = dir / "locales.res";
    ASSERT_TRUE(VyrTestDir::write(path, "! locale names of this installation\n"
                                        "JAPANESE ignored_before_section\n"
                                        "[LOCALE]\n"
                                        "! a comment\n"
                                        "{WINDOWS}\n"
                                        "JAPANESE   ja_JP_test\n"
                                        "FRENCH\tfr_FR_test\n"
                                        "GERMAN\n"
                                        "KLINGON tlh_test\n"
                                        "KOREAN ko_KR_test extra\n"
                                        "[OTHER]\n"
                                        "GREEK el_GR_test\n"));
    EXPECT_EQ(langLoadExtTbl(nullptr, 1), 100);
    EXPECT_EQ(langLoadExtTbl((dir / "missing.res").c_str(), 1), -1);
    coretest::TraceCapture capture;
    EXPECT_EQ(langLoadExtTbl(path.c_str(), 1), 0);
    std::string out = capture.take();
    EXPECT_NE(out.find("Unrecognized language \"KLINGON\" in " + path + ".\n"), std::string::npos) << out;
    EXPECT_EQ(lang_code_of_name("ja_JP_test"), 1);
    EXPECT_EQ(lang_code_of_name("fr_fr_TEST"), 2);
    EXPECT_EQ(lang_code_of_name("ko_KR_test"), 8);
    EXPECT_EQ(lang_code_of_name("ignored_before_section"), -1);
    EXPECT_EQ(lang_code_of_name("tlh_test"), -1);
    EXPECT_EQ(lang_code_of_name("el_GR_test"), -1);
    EXPECT_EQ(lang_code_of_name("german"), 3);
}

} // namespace
