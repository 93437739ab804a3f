/*
** Test helpers that ask a real program: a shell command's output, and
** Python's strict UTF-8 decoder as the reference for our decoders.
*/
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"

/* Everything the command writes to standard output, trailing newlines
** removed; empty when it cannot be run. */
inline std::string testCommandOutput(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

/* Python's verdict on one byte string: valid, and the UTF-16LE bytes (hex)
** of the decoded text, or of the valid prefix before the first fault. */
struct PyUtf8Verdict {
    bool ok;
    std::string utf16leHex;
};

/* One verdict per input, in order; fewer when python3 cannot be run. */
inline std::vector<PyUtf8Verdict> pythonStrictUtf8(const std::vector<std::string> &inputs)
{
    std::vector<PyUtf8Verdict> out;
    VyrTestDir dir;
    const std::string path = dir / "inputs";
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return out;
    for (const std::string &s : inputs)
        fprintf(f, "%s\n", testHex(s).c_str());
    fclose(f);
    std::istringstream lines(
        testCommandOutput(std::string("python3 -c \"import sys\n"
                                      "for line in open(sys.argv[1]):\n"
                                      "  b=bytes.fromhex(line.strip())\n"
                                      "  try:\n"
                                      "    print('ok', b.decode('utf-8').encode('utf-16-le').hex())\n"
                                      "  except UnicodeDecodeError as e:\n"
                                      "    print('bad', b[:e.start].decode('utf-8').encode('utf-16-le').hex())\n"
                                      "\" '") +
                          path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::string verdict, hex;
        ls >> verdict >> hex;
        out.push_back({verdict == "ok", hex});
    }
    return out;
}
