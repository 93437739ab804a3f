/*
 * Plays scripted sequences of debug-flag calls and compares, for each case, one string with the
 * text expected: call results ended by semicolons, mixed with the trace text written between them.
 * A case is a row of environment variables and a body. The loop at the end starts a child, sets
 * the variables there, turns the run mode on, opens a trace capture and then calls the body. That
 * order matters because a flag takes its value from the environment at its first read and keeps it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "coretools/vyrrunmode.h"
#include "numerics/numdbgflags.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

struct FlagCase {
    const char *what;
    // Set in the child before the body runs, so the first read of a flag already sees them.
    std::vector<std::pair<std::string, std::string>> env;
    /* Appends results and trace text to out. */
    std::function<void(std::string &out, coretest::TraceCapture &trace)> body;
    std::string expected;
};

// The semicolon keeps neighbouring results apart: 3, 3 and -1 give 3;3;-1; and a trace line after
// them stays distinguishable.
std::string n(int v) { return std::to_string(v) + ";"; }

/* The result, then the trace it wrote (the call is made before the take). */
std::string step(int v, coretest::TraceCapture &t) { return n(v) + t.take(); }

/* Each case in a child of its own: the table and the environment are
** process-wide. */
TEST(DebugFlags, InDebugRunMode)
{
    const std::string longName(300, 'L');
    const std::vector<FlagCase> cases = {
        {"read once from its variable",
         {{"DEBUG_FLAG_3", "7"}},
         [](std::string &out, coretest::TraceCapture &t) {
             out += step(get_debug_flag(3, "X"), t);
             // The second read returns the stored 7 and traces nothing, which is why the expected
             // text ends in a bare 7;.
             out += step(get_debug_flag(3, "X"), t);
         },
         "7;get_debug_flag: DEBUG_FLAG_3: 7  (X)\n7;"},
        {"the variable named after the flag when the numbered one is unset",
         {{"MY_SWITCH", "12abc"}},
         [](std::string &out, coretest::TraceCapture &t) { out += step(get_debug_flag(0, "MY_SWITCH"), t); },
         "12;get_debug_flag: DEBUG_FLAG_0: 12  (MY_SWITCH)\n"},
        {"run mode 0 reads 0 even after a set",
         {{"DEBUG_FLAG_5", "4"}},
         [](std::string &out, coretest::TraceCapture &t) {
             // No read came before, so the previous value is -1 and not the 4 of the environment.
             out += step(set_debug_flag(5, 9), t);
             set_run_mode(0);
             out += step(get_debug_flag(5, "Y"), t);
         },
         "-1;set_debug_flag: flag_number:5, ((null)), prev_val:-1, val:9\n0;"},
        {"toggle reads an unread flag and stores 1",
         {},
         [](std::string &out, coretest::TraceCapture &t) {
             out += step(toggle_debug_flag(4), t);
             // The empty name given by the toggle counts as the first one, so the listing shows ()
             // and not (later).
             out += step(get_debug_flag(4, "later"), t);
             list_debug_flags();
             out += t.take();
         },
         "0;get_debug_flag: DEBUG_FLAG_4: 0  ()\nset_debug_flag: flag_number:4, (), prev_val:0, val:1\n1;"
         "*** Used debug_flags: ***\n#  4, (), val:1\n"},
        {"five-digit numbers and long names give whole lines",
         {{"DEBUG_FLAG_123456", "42"}, {longName, "5"}},
         [longName](std::string &out, coretest::TraceCapture &t) {
             out += step(get_debug_flag(123456, "big"), t);
             out += step(get_debug_flag(9, longName.c_str()), t);
         },
         "42;get_debug_flag: DEBUG_FLAG_123456: 42  (big)\n5;get_debug_flag: DEBUG_FLAG_9: 5  (" + longName + ")\n"},
        {"the name is copied, the first name stays",
         {},
         [](std::string &out, coretest::TraceCapture &t) {
             char name[] = "alpha";
             get_debug_flag(2, name);
             strcpy(name, "omega");
             get_debug_flag(2, "beta");
             // Flag 7 gets no name and is therefore absent from the listing below.
             get_debug_flag(7, nullptr);
             t.take();
             list_debug_flags();
             out += t.take();
         },
         "*** Used debug_flags: ***\n#  2, (alpha), val:0\n"},
        {"a freed table starts again",
         {{"DEBUG_FLAG_1", "3"}},
         [](std::string &out, coretest::TraceCapture &t) {
             out += n(get_debug_flag(1, "one"));
             out += n(set_debug_flag(1, 8));
             // After this the stored 8 is gone: the next set reports -1 as the previous value
             // again.
             free_debug_flags();
             t.take();
             out += step(set_debug_flag(1, 6), t);
             list_debug_flags();
             out += t.take();
             free_debug_flags();
         },
         "3;3;-1;set_debug_flag: flag_number:1, ((null)), prev_val:-1, val:6\n*** Used debug_flags: ***\n"},
        {"negative numbers read 0 and change nothing",
         {{"DEBUG_FLAG_-1", "9"}},
         [](std::string &out, coretest::TraceCapture &t) {
             out += n(get_debug_flag(-1, "neg"));
             out += n(set_debug_flag(-1, 3));
             // This take covers all three calls, so the expected text also shows that none of them
             // traced anything.
             out += step(toggle_debug_flag(-1), t);
         },
         "0;-1;-1;"},
    };
    for (const FlagCase &c : cases) {
        std::string got = coretest::inChild([&c] {
            for (const auto &[k, v] : c.env)
                setenv(k.c_str(), v.c_str(), 1);
            set_run_mode(1);
            coretest::TraceCapture trace;
            std::string out;
            c.body(out, trace);
            set_run_mode(0);
            return out;
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

} // namespace
