// Services, the user's PATH, the run policies and system error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coretools/vyrregstr.h"
#include "coretools/vyrwinsvc.h"
#include "platform/platerror.h"
#include "platform/platwin32x.h"
#include "tests/coretools/coretools_reg_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

class UserPath : public coretest::RegistryStoreTest {};
class RunPolicies : public coretest::RegistryStoreTest {};

} // namespace

TEST(Services, EveryOperationTakesItsCannotOpenAnswer)
{
    const struct {
        const char *what;
        // The lambdas capture nothing, so they convert to plain function pointers and operations
        // with different parameters fit one table.
        int (*op)();
    } cases[] = {
        {"is_running", [] { return service_is_running("vyrsvc"); }},
        {"stop", [] { return service_stop("vyrsvc"); }},
        {"start", [] { return service_start("vyrsvc"); }},
        {"exists", [] { return service_exists("vyrsvc"); }},
        {"create", [] { return service_create("vyrsvc", "/opt/v/bin/svc"); }},
        {"delete", [] { return service_delete("vyrsvc"); }},
    };
    for (const auto &c : cases) {
        // Cleared for each operation, or the code left by the one before could satisfy the check
        // below.
        SetLastError(0);
        // Even service_exists answers 0 here, so a 0 alone does not say that there is no such
        // service; the last error has to be asked.
        EXPECT_EQ(c.op(), 0) << c.what;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED) << c.what;
    }
    // The odd start value shows that a failing call still sets the state to 0.
    int state = 77;
    EXPECT_EQ(service_state("vyrsvc", &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(service_state("vyrsvc", nullptr), 0);
}

TEST(SystemErrorText, IsThePlatformsMessage)
{
    for (int code : {2, 5, 120}) {
        char expected[1024];
        // The expected text comes from the same system call, not from a literal, so line ends
        // match too. The length check prevents two empty texts from passing as equal.
        ASSERT_GT(
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)code, 0, expected, sizeof expected, nullptr),
            0u);
        EXPECT_STREQ(system_error_text(code), expected) << code;
    }
    // An unknown code gives an empty text, not a null pointer.
    EXPECT_STREQ(system_error_text(987654), "");
}

TEST_F(UserPath, AddsAnEntryUnlessItIsThere)
{
    const char *absent = nullptr;
    // Entries are compared whole: "C:\\a" is appended to "C:\\ab" although it is the start of it.
    // An empty or missing value gets no leading semicolon, an empty directory succeeds without
    // writing, and only a null one fails.
    const struct {
        const char *before; /* null: no "Path" value */
        const char *directory;
        int result;
        const char *after; /* null: still none */
    } cases[] = {
        {"C:\\ab", "C:\\a", 1, "C:\\ab;C:\\a"},
        {"C:\\ab;C:\\a;D:\\", "C:\\a", 1, "C:\\ab;C:\\a;D:\\"},
        {"C:\\x;C:\\a", "C:\\a", 1, "C:\\x;C:\\a"},
        {"", "/opt/v/bin", 1, "/opt/v/bin"},
        {absent, "C:\\a", 1, "C:\\a"},
        {"C:\\x", "", 1, "C:\\x"},
        {absent, "", 1, absent},
        {absent, nullptr, 0, absent},
    };
    for (const auto &c : cases) {
        RegDeleteValueA(HKEY_CURRENT_USER, "Environment");
        HKEY env;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &env, nullptr),
            ERROR_SUCCESS);
        // Takes away what the previous row left, so that a row with a null before really starts
        // without the value.
        RegDeleteValueA(env, "Path");
        RegCloseKey(env);
        if (c.before)
            setText(HKEY_CURRENT_USER, "Environment", "Path", c.before);
        std::string label = std::string(c.before ? c.before : "(none)") + " + " + (c.directory ? c.directory : "null");
        EXPECT_EQ(user_path_add(c.directory), c.result) << label;
        char now[VYR_REG_TEXT_SIZE];
        int present = vyr_reg_get_string(HKEY_CURRENT_USER, "Environment", "Path", now);
        EXPECT_EQ(present, c.after ? 1 : 0) << label;
        if (c.after && present) {
            EXPECT_STREQ(now, c.after) << label;
        }
    }
}

TEST_F(UserPath, NeverReplacesAValueItCannotRead)
{
    // Readable by itself, but 1020 characters, a semicolon and the 10 of "C:\\toolong" make 1031,
    // beyond the 1024-byte limit for reading it back.
    const std::string full(VYR_REG_TEXT_SIZE - 4, 'p');
    setText(HKEY_CURRENT_USER, "Environment", "Path", full.c_str());
    EXPECT_EQ(user_path_add("C:\\toolong"), 0) << "the result would not be readable";
    const std::string tooLong(VYR_REG_TEXT_SIZE + 10, 'q');
    // A value too long to read must not be taken for a missing one, because a missing one is
    // simply written anew, as the table above shows.
    setText(HKEY_CURRENT_USER, "Environment", "Path", tooLong.c_str());
    EXPECT_EQ(user_path_add("C:\\a"), 0);
    setText(HKEY_CURRENT_USER, "Environment", "Path", "bytes", REG_BINARY);
    EXPECT_EQ(user_path_add("C:\\a"), 0);
    HKEY env;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_READ, &env), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Asks for type and size only. A type that is still REG_BINARY shows that no text was written
    // over the value.
    EXPECT_EQ(RegQueryValueExA(env, "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_BINARY);
    RegCloseKey(env);
}

TEST_F(RunPolicies, CmdExeAllowedByTheListsAndTheirFreeLines)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // Names match in any case. Being disallowed refuses, and so does a restrict list without
    // cmd.exe; in the last row it is on both lists and allowed, so the restrict list decides. The
    // traces show the disallow list freed first.
    const struct {
        std::vector<const char *> disallow, restrict;
        int allowed;
        const char *freed;
    } cases[] = {
        {{}, {}, 1, ""},
        {{"cmd.exe"}, {}, 0, "free (cmd.exe)\n"},
        {{"CMD.EXE"}, {}, 0, "free (CMD.EXE)\n"},
        {{"regedit.exe"}, {}, 1, "free (regedit.exe)\n"},
        {{}, {"notepad.exe"}, 0, "free (notepad.exe)\n"},
        {{"cmd.exe"}, {"notepad.exe", "Cmd.Exe"}, 1, "free (cmd.exe)\nfree (notepad.exe)\nfree (Cmd.Exe)\n"},
    };
    for (const auto &c : cases) {
        for (const char *key : {VYR_POLICY_DISALLOW_RUN, VYR_POLICY_RESTRICT_RUN})
            RegDeleteKeyA(HKEY_CURRENT_USER, key);
        // Runs on across both lists, so in the last row the restrict values are named 2 and 3; the
        // names need not start at 1.
        int n = 1;
        for (const char *p : c.disallow)
            setText(HKEY_CURRENT_USER, VYR_POLICY_DISALLOW_RUN, std::to_string(n++).c_str(), p);
        for (const char *p : c.restrict)
            setText(HKEY_CURRENT_USER, VYR_POLICY_RESTRICT_RUN, std::to_string(n++).c_str(), p);
        // Drops what the setup may have traced, leaving only the lines of the call under test.
        capture.take();
        EXPECT_EQ(cmd_exe_allowed(), c.allowed) << c.freed;
        EXPECT_EQ(capture.take(), c.freed);
    }
}

TEST_F(RunPolicies, ListsHoldTheTextValuesOnly)
{
    // A pointer that is not null, only to show that the call resets it to null when there is no
    // list.
    char **list = (char **)1;
    EXPECT_EQ(policy_disallow_run(&list), 0);
    EXPECT_EQ(list, nullptr);
    setText(HKEY_CURRENT_USER, VYR_POLICY_RESTRICT_RUN, "1", "a.exe");
    setText(HKEY_CURRENT_USER, VYR_POLICY_RESTRICT_RUN, "2", "not text", REG_BINARY);
    setText(HKEY_CURRENT_USER, VYR_POLICY_RESTRICT_RUN, "3", "%windir%\\b.exe", REG_EXPAND_SZ);
    setText(HKEY_CURRENT_USER, VYR_POLICY_RESTRICT_RUN, "4", std::string(300, 'x').c_str());
    setText(HKEY_CURRENT_USER, VYR_POLICY_RESTRICT_RUN, "5", "c.exe");
    // The binary value, the expandable one and the 300 characters are passed over. The two that
    // remain, 1 and 5, stand next to each other without gaps.
    EXPECT_EQ(policy_restrict_run(&list), 2);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[0], "a.exe");
    EXPECT_STREQ(list[1], "c.exe");
    // The caller owns the list and returns it here; null is accepted as well.
    policy_list_free(list);
    policy_list_free(nullptr);
    EXPECT_EQ(policy_list_read(nullptr, &list), 0);
}
