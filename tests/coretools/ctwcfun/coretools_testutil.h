/*
** Helpers of the core-services tests: hex forms of text and Python as the
** reference over a file of hex lines.
*/
#pragma once

#include <cstdio>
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

} // namespace coretest
