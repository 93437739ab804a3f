/*
** The compress utilities as references: a command's whole standard output,
** bytes as they are.
*/
#pragma once

#include <cstdio>
#include <string>

inline std::string toolOutput(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}
