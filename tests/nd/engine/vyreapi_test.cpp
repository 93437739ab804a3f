/*
** The exported interface as a client calls it: the check exports over files
** the model-file writer made, the fixed answers, the lines the calls write
** to the debug log, the exception barrier, calls from several threads, the
** caller's half of strings and arrays, and the header as C.
*/
#include "nd/engine/vyrend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fileaccess/pfaobjtype.h"
#include "nd/engine/nddebuglog.h"
#include "nd/engine/vyrelock.h"
#include "platform/platoleaut.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

const std::string kUnicodeName = "d\xC3\xA9\xE9\x83\xA8/part.prt"; // a folder dé部

class VyreApi : public mdtest::BoundHooksTest {
protected:
    void SetUp() override
    {
        mdtest::BoundHooksTest::SetUp();
        ASSERT_TRUE(vyretest_write_model(dir_ / "part.prt", 1, 1));
        ASSERT_TRUE(vyretest_write_model(dir_ / "assy.asm", 2, 27));
        ASSERT_EQ(mkdir((dir_ / kUnicodeName.substr(0, kUnicodeName.find('/'))).c_str(), 0700), 0);
        ASSERT_TRUE(vyretest_write_model(dir_ / kUnicodeName, 1, 3));
        ASSERT_TRUE(VyrTestDir::write(dir_ / "bad.prt", "this is no model file\n"));
    }
    std::u16string wide(const std::string &file) const { return vyretest_wide(dir_ / file); }
    VyrTestDir dir_;
};

struct CheckCase {
    const char *file;
    int code, type, subtype;
    bool has_nd;
};
const CheckCase kCheckCases[] = {
    {"missing.prt", 1, 1, -2, false}, {"bad.prt", 2, 1, -2, false},          {"part.prt", 0, 1, 1, true},
    {"assy.asm", 0, 2, 27, true},     {kUnicodeName.c_str(), 0, 1, 3, true},
};

TEST_F(VyreApi, CheckExportsGiveCodeTypeSubtypeAndHasND)
{
    for (const CheckCase &c : kCheckCases) {
        SCOPED_TRACE(c.file);
        const std::u16string path = wide(c.file);
        int type = -99, subtype = -99;
        EXPECT_EQ(VyreFileCheckType(path.c_str(), &type, &subtype, false), c.code);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(subtype, c.subtype);
        bool has_nd = !c.has_nd;
        type = -99;
        EXPECT_EQ(VyreFileCheckTypeND(path.c_str(), &type, &has_nd, false), c.code);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(has_nd, c.has_nd);
        // Out-parameters are optional.
        EXPECT_EQ(VyreFileCheckType(path.c_str(), nullptr, nullptr, false), c.code);
        EXPECT_EQ(VyreFileCheckTypeND(path.c_str(), nullptr, nullptr, false), c.code);
    }
}

TEST_F(VyreApi, CategoryZeroIsSupportedWithoutND)
{
    VyreTestConceptExtension concept_ext;
    ASSERT_TRUE(concept_ext.ok);
    ASSERT_TRUE(vyretest_write_model(dir_ / "concept.cpt", 1, 1));
    int type = -99;
    bool has_nd = true;
    EXPECT_EQ(VyreFileCheckTypeND(wide("concept.cpt").c_str(), &type, &has_nd, false), 0);
    EXPECT_EQ(type, 0);
    EXPECT_FALSE(has_nd);
}

TEST(VyreApiFixed, VersionAndSetDebugAnswerWhateverTheyArePassed)
{
    EXPECT_EQ(VyreTKVersion(u"client", 7, false), 29);
    EXPECT_EQ(VyreTKVersion(nullptr, -1, false), 29);
    EXPECT_EQ(SetDebug(false), 1);
}

TEST(VyreApiLock, SameThreadEntersAgain)
{
    std::recursive_mutex *lock = vyre_api_lock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(vyre_api_lock(), lock);
    auto outer = vyre_api_guard();
    auto inner = vyre_api_guard();
    EXPECT_TRUE(outer.owns_lock());
    EXPECT_TRUE(inner.owns_lock());
}

/* In a fresh process whose temporary directory is dir: the debug log's
** lines after calls, "|"-separated, a time stamp shown as "<t>" and the
** log's own path as "<log>". */
std::string log_after(const std::string &dir, const std::function<void()> &calls)
{
    setenv("TMP", dir.c_str(), 1);
    calls();
    const std::string path = nd_api_log().path();
    std::string text = VyrTestDir::read(path), out;
    for (size_t at; (at = text.find(path)) != std::string::npos;)
        text.replace(at, path.size(), "<log>");
    for (size_t at; (at = text.find(dir)) != std::string::npos;)
        text.replace(at, dir.size(), "<dir>");
    static const std::regex stamp("^[0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]+ ");
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find("\r\n", from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!line.empty())
            out += std::regex_replace(line, stamp, "<t> ") + "|";
        if (end == std::string::npos)
            break;
        from = end + 2;
    }
    return out;
}

TEST_F(VyreApi, CallsWriteTheirLinesWhileDebugIsOn)
{
    coretest::expectFromFreshProcess(
        [&] {
            return log_after(dir_.path(), [&] {
                int type = 0, subtype = 0;
                bool has_nd = false;
                VyreTKVersion(u"client", 7, true);
                VyreFileCheckType(wide("part.prt").c_str(), &type, &subtype, true);
                VyreFileCheckTypeND(wide(kUnicodeName).c_str(), &type, &has_nd, true);
                VyreFileCheckType(wide("part.prt").c_str(), &type, &subtype, false); // muted
                SetDebug(true);
                VyreTKVersion(u"again", 8, true);
            });
        },
        "<t> A file logging is started into [<log>]|<t> Application client Version 7|"
        "<t> VyreFileCheckType <dir>/part.prt|<t> VyreFileCheckTypeND <dir>/" +
            kUnicodeName + "|<t> Application again Version 8|");
}

/* Every operator-new allocation of a check made to fail in turn: the call
** either answers as without the failure or writes its exception line and
** returns 1, leaving the caller's variables alone; the next call runs. */
TEST_F(VyreApi, AnExceptionGivesItsLineAndOneAndTheNextCallRuns)
{
    const std::u16string path = wide("part.prt");
    coretest::expectFromFreshProcess(
        [&] {
            setenv("TMP", dir_.path().c_str(), 1);
            SetDebug(true);
            std::string out;
            int thrown = 0;
            auto exception_lines = [] {
                const std::string text = VyrTestDir::read(nd_api_log().path());
                size_t count = 0;
                for (size_t at = 0; (at = text.find("\r\nException in VyreFileCheckType", at)) != std::string::npos;
                     at++)
                    count++;
                return count;
            };
            size_t lines = 0;
            for (long n = 1; n < 10000; n++) {
                int type = -99, subtype = -99;
                bool has_nd = false;
                allocFailArm(n);
                const int code = (n % 2) ? VyreFileCheckType(path.c_str(), &type, &subtype, true)
                                         : VyreFileCheckTypeND(path.c_str(), &type, &has_nd, true);
                if (!allocFailDisarm())
                    break;
                const size_t now = exception_lines();
                if (now > lines) {
                    thrown++;
                    if (now != lines + 1 || code != 1 || type != -99 || subtype != -99)
                        out += "not one line, 1 and untouched variables at " + std::to_string(n) + ";";
                } else if (code == 0 && type != 1) {
                    out += "wrong answer at " + std::to_string(n) + ";";
                }
                lines = now;
            }
            int type = 0, subtype = 0;
            if (VyreFileCheckType(path.c_str(), &type, &subtype, false) != 0 || subtype != 1)
                out += "the next call failed;";
            if (thrown == 0)
                out += "no exception reached a call;";
            return out;
        },
        "");
}

/* Eight threads check the same files at once (the lock serialises them;
** the first calls may meet at the lock's making) and get equal answers. */
TEST_F(VyreApi, ThreadsCheckingTogetherGetEqualAnswers)
{
    std::vector<std::u16string> paths;
    for (const CheckCase &c : kCheckCases)
        paths.push_back(wide(c.file));
    std::vector<std::string> answers(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < answers.size(); t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; round++)
                for (size_t i = 0; i < paths.size(); i++) {
                    int type = 0, subtype = 0;
                    bool has_nd = false;
                    const int code = VyreFileCheckType(paths[i].c_str(), &type, &subtype, false);
                    VyreFileCheckTypeND(paths[i].c_str(), &type, &has_nd, false);
                    if (round == 0)
                        answers[t] += std::to_string(code) + "/" + std::to_string(type) + "/" +
                                      std::to_string(subtype) + "/" + std::to_string(has_nd) + " ";
                }
        });
    for (std::thread &t : threads)
        t.join();
    std::string expected;
    for (const CheckCase &c : kCheckCases)
        expected += std::to_string(c.code) + "/" + std::to_string(c.type) + "/" + std::to_string(c.subtype) + "/" +
                    std::to_string(c.has_nd) + " ";
    for (const std::string &a : answers)
        EXPECT_EQ(a, expected);
}

/* A FIFO where a model should be is refused as an unreadable file is, and
** holds no other thread's call on a good file. */
TEST_F(VyreApi, AFifoIsRefusedWithoutHoldingAnotherThreadsCall)
{
    const std::string fifo = dir_ / "pipe.prt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string pipe = wide("pipe.prt"), good = wide("part.prt");
    std::promise<int> on_pipe, on_good;
    std::future<int> pipe_code = on_pipe.get_future(), good_code = on_good.get_future();
    std::thread pipe_caller([&] { on_pipe.set_value(VyreFileCheckType(pipe.c_str(), nullptr, nullptr, false)); });
    std::thread good_caller([&] {
        int codes = 0;
        for (int i = 0; i < 20; i++)
            codes |= VyreFileCheckType(good.c_str(), nullptr, nullptr, false);
        on_good.set_value(codes);
    });
    // A guard against a hang, not a measure: an open that blocks is
    // released by a writer, so the test ends either way.
    const bool ended = good_code.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                       pipe_code.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    while (pipe_code.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
            close(writer);
    pipe_caller.join();
    good_caller.join();
    EXPECT_TRUE(ended) << "a call blocked on the FIFO";
    EXPECT_EQ(pipe_code.get(), 2);
    EXPECT_EQ(good_code.get(), 0);
}

/* The caller's half over an array the library made: bounds, element copies,
** lengths, and the frees (the sanitizers see a double or missed one). */
TEST(VyreApiStrings, CallerFreesWhatItReceives)
{
    SAFEARRAY *array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(array, nullptr);
    const char16_t *texts[] = {u"bracket.prt", u"d\u00e9\u90e8"};
    for (int32_t i = 0; i < 2; i++) {
        BSTR s = SysAllocString(texts[i]);
        ASSERT_EQ(SafeArrayPutElement(array, &i, s), S_OK);
        ::SysFreeString(s);
    }
    int32_t low = -1, high = -1;
    EXPECT_EQ(vyreclient::SafeArrayGetLBound(array, 1, &low), 0);
    EXPECT_EQ(vyreclient::SafeArrayGetUBound(array, 1, &high), 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);
    EXPECT_LT(vyreclient::SafeArrayGetLBound(array, 2, &low), 0); // one dimension only
    for (int32_t i = low; i <= high; i++) {
        BSTR got = nullptr;
        ASSERT_EQ(vyreclient::SafeArrayGetElement(array, &i, &got), 0);
        EXPECT_EQ(std::u16string(got, vyreclient::SysStringLen(got)), texts[i]);
        vyreclient::SysFreeString(got);
    }
    EXPECT_EQ(vyreclient::SysStringLen(nullptr), 0u);
    vyreclient::SysFreeString(nullptr);
    EXPECT_EQ(vyreclient::SafeArrayDestroy(array), 0);
}

/* The public header is C: a C11 translation unit that includes it and calls
** through it compiles without a warning. */
TEST(VyreApiHeader, CompilesAsC)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "client.c", "#include \"nd/engine/vyrend.h\"\n"
                                                    "int check(const char16_t *path) {\n"
                                                    "    int type = 0, subtype = 0; bool nd = false;\n"
                                                    "    NdTrailInfo info = {0}; MergePair pair = {path, path};\n"
                                                    "    (void)info; (void)pair;\n"
                                                    "    SysFreeString(0);\n"
                                                    "    return VyreFileCheckType(path, &type, &subtype, false)\n"
                                                    "         + VyreFileCheckTypeND(path, &type, &nd, true);\n"
                                                    "}\n"));
    const std::string root = std::string(VYR_FIXTURE_DIR) + "/../..";
    const std::string out = testCommandOutput("cc -std=c11 -Wall -Wextra -Werror -fsyntax-only -I'" + root + "' '" +
                                              (dir / "client.c") + "' 2>&1; echo \"exit $?\"");
    EXPECT_EQ(out, "exit 0");
}

} // namespace
