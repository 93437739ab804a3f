/*
** vyrsample: makes the project's sample model files.
**
**   vyrsample OUTDIR [XMLFILE]
**       bracket.prt.1 (the store's writer) and bracket.prt.2 (XMLFILE merged
**       in through the library; by default the hand-written bracket.prt.xml
**       of the sources).
**   vyrsample --sized DEPENDENCIES PARAMETERS INSTANCES OUTDIR
**       the same part with that many of each; its model ND is made in code
**       and left beside as bracket.prt.nd.xml.
**
** Prints one line per file written: name, tab, path. Exit codes: 0 success;
** 1 failure (the reason on stderr); 64 usage.
*/
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/vyrsample/vyrsample.h"

namespace {

const int EXIT_USAGE = 64;

int usage(const char *why)
{
    std::fprintf(stderr,
                 "vyrsample: %s\n"
                 "usage: vyrsample OUTDIR [XMLFILE]\n"
                 "       vyrsample --sized DEPENDENCIES PARAMETERS INSTANCES OUTDIR\n",
                 why);
    return EXIT_USAGE;
}

/* A count from 0 to limit; false for anything else. */
bool count(const char *text, int limit, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > limit)
        return false;
    *out = int(v);
    return true;
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv)
{
    VyrSampleModel model = vyrsample_bracket();
    std::string folder, xml = VYRSAMPLE_XML;
    if (argc >= 2 && std::strcmp(argv[1], "--sized") == 0) {
        int deps = 0, params = 0, insts = 0;
        if (argc != 6)
            return usage("--sized takes three counts and a folder");
        if (!count(argv[2], 100000, &deps) || !count(argv[3], 100000, &params) || params < 1 ||
            !count(argv[4], 10000, &insts))
            return usage("counts are whole numbers (dependencies to 100000, parameters 1 to 100000, instances to "
                         "10000)");
        model = vyrsample_sized(deps, params, insts);
        folder = argv[5];
        xml.clear();
    } else if (argc == 2 || argc == 3) {
        if (argv[1][0] == '-')
            return usage((std::string("unknown option ") + argv[1]).c_str());
        folder = argv[1];
        if (argc == 3)
            xml = argv[2];
    } else {
        return usage("wrong number of arguments");
    }
    if (folder.empty())
        return usage("empty folder name");
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "vyrsample: %s: not a folder\n", folder.c_str());
        return 1;
    }
    std::string first, second, error;
    if (!vyrsample_make(model, folder, xml, &first, &second, &error)) {
        std::fprintf(stderr, "vyrsample: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\t%s\n%s\t%s\n", base_name(first).c_str(), first.c_str(), base_name(second).c_str(), second.c_str());
    return 0;
}
