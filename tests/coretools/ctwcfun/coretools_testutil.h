/*
** Helpers of the core-services tests: hex forms of text and Python as the
** reference over a file of hex lines or of plain input lines.
*/
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

namespace coretest {

/* Runs a Python body over the hex lines given (each line's bytes as `b`),
** which prints one line per input; returns those lines. */
inline std::vector<std::string> pythonPerLine(const std::vector<std::string> &hexLines, const std::string &body)
{
    VyrTestDir dir;
    const std::string path = dir / "inputs";
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return {};
    for (const std::string &h : hexLines)
        fprintf(f, "%s\n", h.c_str());
    fclose(f);
    std::string script = "import sys\nfor line in open(sys.argv[1]):\n  b=bytes.fromhex(line.strip())\n" + body;
    std::istringstream lines(testCommandOutput("python3 -c '" + script + "' '" + path + "'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

/* Runs the Python script with the path of a file holding the input lines
** as its argument; returns the lines it prints. */
inline std::vector<std::string> pythonScript(const std::string &script, const std::vector<std::string> &inputs)
{
    VyrTestDir dir;
    const std::string code = dir / "script.py", data = dir / "inputs";
    FILE *f = fopen(code.c_str(), "w"), *g = fopen(data.c_str(), "w");
    if (f)
        fputs(script.c_str(), f);
    for (const std::string &line : inputs)
        if (g)
            fprintf(g, "%s\n", line.c_str());
    if (f)
        fclose(f);
    if (g)
        fclose(g);
    std::istringstream lines(testCommandOutput("python3 '" + code + "' '" + data + "'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

/* Each of our result lines equals the line the script prints for the same
** input. */
inline void expectPythonAgrees(const std::string &script, const std::vector<std::string> &inputs,
                               const std::vector<std::string> &ours)
{
    std::vector<std::string> want = pythonScript(script, inputs);
    ASSERT_EQ(inputs.size(), want.size()) << "python3 is needed as the reference";
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], ours[i]) << inputs[i];
}

} // namespace coretest
