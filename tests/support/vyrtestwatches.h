/*
** The kernel watches on an inotify descriptor of this process, counted in
** its /proc fdinfo ("inotify wd:" lines); 0 for -1.
*/
#pragma once

#include <fstream>
#include <string>

inline int testInotifyWatches(int fd)
{
    if (fd < 0)
        return 0;
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind("inotify wd:", 0) == 0;
    return n;
}
