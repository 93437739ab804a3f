/*
** Cases that run only in a child process of their own executable. Their
** suites are named *Child, which CTest never registers by themselves; a
** driver test finds the suite's cases in this executable's test list and
** runs each one in a child.
*/
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestcmd.h"

inline std::string testSelfPath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : std::string();
}

/* The names of the cases of `suite` in this executable. */
inline std::vector<std::string> testChildCases(const std::string &suite)
{
    std::istringstream lines(testCommandOutput(std::string("'").append(testSelfPath()) +
                                               "' --gtest_list_tests '--gtest_filter=" + suite + ".*'"));
    std::vector<std::string> cases;
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, 2, "  ") == 0)
            cases.push_back(line.substr(2, line.find(' ', 2) - 2)); /* less a parameter comment */
    return cases;
}

/* Runs each case of `suite` alone in a child whose command starts with the
** environment assignments `env`, and expects it to pass; answers each case's
** output. */
inline std::map<std::string, std::string> testExpectChildrenPass(const std::string &suite, const std::string &env)
{
    std::map<std::string, std::string> outputs;
    std::vector<std::string> cases = testChildCases(suite);
    EXPECT_FALSE(cases.empty()) << "no case in " << suite;
    for (const std::string &c : cases) {
        SCOPED_TRACE(c);
        std::string out = testCommandOutput(env + " '" + testSelfPath() + "' '--gtest_filter=" + suite + "." + c +
                                            "' 2>&1; echo \"exit $?\"");
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
        outputs[c] = out;
    }
    return outputs;
}
