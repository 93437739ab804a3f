/*
** A Python reference run over a table: the script reads the input file named
** by sys.argv[1] (one case a line) and prints one answer a line. Used where
** Python's standard library is the reference for a whole table of cases.
*/
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

/* The script's output lines; fewer than expected when python3 fails. The
** environment assignments (e.g. "TZ=UTC LC_ALL=C") prefix the command. */
inline std::vector<std::string> testPythonLines(const std::string &script, const std::vector<std::string> &inputs,
                                                const std::string &env = "")
{
    std::vector<std::string> out;
    VyrTestDir dir;
    const std::string scriptPath = dir / "ref.py";
    const std::string inputPath = dir / "inputs";
    FILE *f = fopen(scriptPath.c_str(), "w");
    if (!f)
        return out;
    fputs(script.c_str(), f);
    fclose(f);
    f = fopen(inputPath.c_str(), "w");
    if (!f)
        return out;
    for (const std::string &s : inputs)
        fprintf(f, "%s\n", s.c_str());
    fclose(f);
    std::istringstream lines(testCommandOutput(env + " python3 '" + scriptPath + "' '" + inputPath + "'"));
    std::string line;
    while (std::getline(lines, line))
        out.push_back(line);
    return out;
}
