/*
** vyrend: the command-line client of libvyrend.so. It stands where a
** product-data-management client stands: it loads the library at run time,
** calls one exported function per sub-command and prints what comes back.
** It links nothing of the library; the public header gives it the records
** (MergePair, NdTrailInfo) and the declarations its function types are
** checked against when it is compiled.
**
** The library is the one named by --library, else the one beside this
** program (the build tree), else the installed one, found by its soname on
** the dynamic linker's search path.
**
** Exit codes: 0 success; 1 and 2 the library's codes (their meaning and the
** file on stderr); 64 usage; 69 the library or one of its exports missing.
*/
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "nd/engine/vyrend.h"

namespace {

/* The exports' types as this client calls them, held against the header's
** declarations so that a change on either side fails the build. */
typedef int (*CheckTypeFn)(const char16_t *, int *, int *, bool);
typedef int (*CheckTypeNDFn)(const char16_t *, int *, bool *, bool);
typedef int (*ExtractFn)(const char16_t *, const char16_t *, SAFEARRAY **, SAFEARRAY **, bool);
typedef int (*SupportedFn)(const char16_t *, int, bool);
typedef int (*TrailFn)(const char16_t *, NdTrailInfo *, bool);
typedef int (*TrailTypeFn)(const char16_t *, NdTrailInfo *, int *, SAFEARRAY **, SAFEARRAY **, bool *, int *, int *,
                           bool);
typedef int (*NdTypeFn)(const char16_t *, NdTrailInfo *, int *, SAFEARRAY **, SAFEARRAY **, bool *, int *, int *, int *,
                        SAFEARRAY **, int *, SAFEARRAY **, bool);
typedef int (*MergeFn)(const char16_t *, BSTR *, const MergePair *, int, bool);
typedef int (*VersionFn)(const char16_t *, int, bool);
typedef int (*SetDebugFn)(bool);
typedef uint32_t (*StringLenFn)(BSTR);
typedef void (*FreeStringFn)(BSTR);
typedef int32_t (*BoundFn)(SAFEARRAY *, uint32_t, int32_t *);
typedef int32_t (*ElementFn)(SAFEARRAY *, int32_t *, void *);
typedef int32_t (*DestroyFn)(SAFEARRAY *);

static_assert(std::is_same_v<CheckTypeFn, decltype(&VyreFileCheckType)>);
static_assert(std::is_same_v<CheckTypeNDFn, decltype(&VyreFileCheckTypeND)>);
static_assert(std::is_same_v<ExtractFn, decltype(&VyreFileExtractND)>);
static_assert(std::is_same_v<SupportedFn, decltype(&IsVyreFileSupported)>);
static_assert(std::is_same_v<TrailFn, decltype(&VyreFileExtractTrailND)>);
static_assert(std::is_same_v<TrailTypeFn, decltype(&VyreFileExtractTrailNDType)>);
static_assert(std::is_same_v<NdTypeFn, decltype(&VyreFileExtractNDType)>);
static_assert(std::is_same_v<MergeFn, decltype(&VyreFileMergeND)>);
static_assert(std::is_same_v<VersionFn, decltype(&VyreTKVersion)>);
static_assert(std::is_same_v<SetDebugFn, decltype(&SetDebug)>);
static_assert(std::is_same_v<StringLenFn, decltype(&vyreclient::SysStringLen)>);
static_assert(std::is_same_v<FreeStringFn, decltype(&vyreclient::SysFreeString)>);
static_assert(std::is_same_v<BoundFn, decltype(&vyreclient::SafeArrayGetLBound)>);
static_assert(std::is_same_v<BoundFn, decltype(&vyreclient::SafeArrayGetUBound)>);
static_assert(std::is_same_v<ElementFn, decltype(&vyreclient::SafeArrayGetElement)>);
static_assert(std::is_same_v<DestroyFn, decltype(&vyreclient::SafeArrayDestroy)>);

const int EXIT_USAGE = 64;
const int EXIT_UNAVAILABLE = 69;

/* The build gives both: this client's version (the project's) and the
** library's soname, the one file name of the interface it was built for. */
const char CLIENT_VERSION[] = VYREND_VERSION;
const char LIBRARY_SONAME[] = VYREND_SONAME;

/* Thrown for a usage error or a missing library; main turns it into the
** exit code after the message. */
struct Exit {
    int code;
};

[[noreturn]] void fail(int code, const std::string &message)
{
    std::fprintf(stderr, "vyrend: %s\n", message.c_str());
    throw Exit{code};
}

/* Strict UTF-8 to UTF-16: overlong forms, surrogates, values past U+10FFFF
** and cut sequences are refused (false). */
bool utf8_to_utf16(const std::string &in, std::u16string &out)
{
    out.clear();
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = (unsigned char)in[i];
        uint32_t cp;
        int more;
        if (c < 0x80) {
            cp = c;
            more = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            more = 3;
        } else {
            return false;
        }
        if (i + (size_t)more >= in.size())
            return false;
        for (int k = 1; k <= more; k++) {
            unsigned char d = (unsigned char)in[i + (size_t)k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 + (cp >> 10)));
            out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
        i += (size_t)more + 1;
    }
    return true;
}

/* UTF-16 from the library to UTF-8 for printing; an unpaired surrogate
** prints as U+FFFD. */
std::string utf16_to_utf8(const char16_t *text, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back((char)cp);
        } else if (cp < 0x800) {
            out.push_back((char)(0xC0 | (cp >> 6)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back((char)(0xE0 | (cp >> 12)));
            out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            out.push_back((char)(0xF0 | (cp >> 18)));
            out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

/* A value as printed: backslash, TAB and newline escaped, so a value
** holding them keeps its line and its name<TAB>path split. */
std::string shown(const std::string &value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

std::u16string wide(const std::string &arg)
{
    std::u16string out;
    if (!utf8_to_utf16(arg, out))
        fail(EXIT_USAGE, "argument is not valid UTF-8: " + arg);
    return out;
}

/* The loaded library; exports are resolved on first use, so a command needs
** only the exports it calls. */
class Library {
public:
    explicit Library(const std::string &path)
    {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char *why = dlerror();
            std::string where =
                path.find('/') == std::string::npos ? " (it is not beside the client; --library PATH names it)" : "";
            fail(EXIT_UNAVAILABLE, "cannot load " + path + ": " + (why ? why : "unknown error") + where);
        }
    }
    // Never closed: the library's unload rows run at exit, as for any
    // library a process loads for its lifetime.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    /* The file the dynamic linker loaded, its links resolved. */
    std::string file() const
    {
        struct link_map *map = nullptr;
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
            return "unknown";
        char real[PATH_MAX];
        return realpath(map->l_name, real) ? real : map->l_name;
    }

    template <class Fn> Fn get(const char *name)
    {
        void *sym = dlsym(handle_, name);
        if (!sym)
            fail(EXIT_UNAVAILABLE, std::string("the library lacks the export ") + name);
        return reinterpret_cast<Fn>(sym);
    }

    /* Takes the BSTR, leaving null; empty text for null. */
    std::string take(BSTR &s)
    {
        if (!s)
            return std::string();
        auto len = get<StringLenFn>("SysStringLen");
        auto release = get<FreeStringFn>("SysFreeString");
        std::string out = utf16_to_utf8(s, len(s));
        release(s);
        s = nullptr;
        return out;
    }

    /* Takes a one-dimensional array of BSTR, leaving null. */
    std::vector<std::string> take(SAFEARRAY *&array)
    {
        std::vector<std::string> out;
        if (!array)
            return out;
        auto lower = get<BoundFn>("SafeArrayGetLBound");
        auto upper = get<BoundFn>("SafeArrayGetUBound");
        auto element = get<ElementFn>("SafeArrayGetElement");
        auto destroy = get<DestroyFn>("SafeArrayDestroy");
        int32_t lo = 0, hi = -1;
        if (lower(array, 1, &lo) >= 0 && upper(array, 1, &hi) >= 0) {
            for (int32_t i = lo; i <= hi; i++) {
                BSTR item = nullptr;
                int32_t index = i;
                if (element(array, &index, &item) >= 0)
                    out.push_back(take(item));
            }
        }
        destroy(array);
        array = nullptr;
        return out;
    }

private:
    void *handle_;
};

/* The library's file codes 1 and 2, per kind of call. */
struct Meaning {
    const char *one;
    const char *two;
};
const Meaning CHECK = {"cannot be reached or is not a supported model file", "does not open as a model file"};
const Meaning EXTRACT = {"is not a supported model file, does not open, or no model ND came out of it",
                         "no extraction could be set up for it"};
const Meaning TRAIL = {"cannot be reached, is not a supported model file, or holds no ND",
                       "does not open as a model file"};
const Meaning MERGE = {"is not a supported model file", "the merge failed and no new version was written"};

/* A file or folder a call is given: what it is, for a message, and its
** path as the library reads it. */
struct Given {
    std::string what;
    std::string path;
    bool folder;
};

/* Why the client sees that the library cannot use the file or folder (an
** error text as strerror gives it), or empty. The library takes '\\' as a
** separator too; a path it expands ('$', '~') is not judged. */
std::string unusable(const Given &given)
{
    std::string path = given.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.find('$') != std::string::npos || path[0] == '~')
        return std::string();
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (given.folder != S_ISDIR(st.st_mode))
        return std::strerror(given.folder ? ENOTDIR : EISDIR);
    if (!given.folder && !S_ISREG(st.st_mode))
        return "Not a regular file";
    if (access(path.c_str(), given.folder ? W_OK | X_OK : R_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

/* A failed call's code on stderr, naming the first of the model file and
** the others the call was given that the client finds unusable, else the
** model file with the code's meaning. */
int report(int code, const Meaning &meaning, const std::string &model, const std::vector<Given> &others = {})
{
    if (code == 0)
        return 0;
    std::string why = unusable(Given{"the model file", model, false});
    if (!why.empty()) {
        std::fprintf(stderr, "vyrend: %s: the model file: %s (code %d)\n", model.c_str(), why.c_str(), code);
        return code == 1 || code == 2 ? code : 1;
    }
    for (const Given &given : others) {
        why = unusable(given);
        if (!why.empty()) {
            std::fprintf(stderr, "vyrend: %s: %s: %s; model file %s (code %d)\n", given.path.c_str(),
                         given.what.c_str(), why.c_str(), model.c_str(), code);
            return code == 1 || code == 2 ? code : 1;
        }
    }
    const char *text = code == 1 ? meaning.one : code == 2 ? meaning.two : "failed";
    std::fprintf(stderr, "vyrend: %s: %s (code %d)\n", model.c_str(), text, code);
    return code == 1 || code == 2 ? code : 1;
}

struct Call {
    Library &lib;
    const std::vector<std::string> &args;
    bool debug;
};

/* The first count items (the arrays may hold more, null, elements). */
void print_list(const char *key, const std::vector<std::string> &items, int count)
{
    for (size_t i = 0; i < items.size() && i < (size_t)std::max(count, 0); i++)
        std::printf("%s: %s\n", key, shown(items[i]).c_str());
}

/* Prints the record when show (the library filled it); frees its strings
** either way. */
void print_trail(Library &lib, NdTrailInfo &info, bool show)
{
    if (show)
        std::printf("CadTime: %d\nPdmTime: %d\n", info.CadTime, info.PdmTime);
    struct {
        const char *key;
        BSTR *field;
    } fields[] = {{"RevString", &info.RevString},
                  {"MasterGlobalId", &info.MasterGlobalId},
                  {"IterationGlobalId", &info.IterationGlobalId},
                  {"OwnerServerId", &info.OwnerServerId},
                  {"ExportingServerId", &info.ExportingServerId}};
    for (auto &f : fields) {
        bool present = *f.field != nullptr;
        std::string value = lib.take(*f.field);
        if (present && show)
            std::printf("%s: %s\n", f.key, shown(value).c_str());
    }
}

int cmd_check(Call c)
{
    auto fn = c.lib.get<CheckTypeFn>("VyreFileCheckType");
    int type = 0, subtype = 0;
    int code = fn(wide(c.args[0]).c_str(), &type, &subtype, c.debug);
    std::printf("type: %d\nsubtype: %d\n", type, subtype);
    return report(code, CHECK, c.args[0]);
}

int cmd_check_nd(Call c)
{
    auto fn = c.lib.get<CheckTypeNDFn>("VyreFileCheckTypeND");
    int type = 0;
    bool hasND = false;
    int code = fn(wide(c.args[0]).c_str(), &type, &hasND, c.debug);
    std::printf("type: %d\nhas-nd: %s\n", type, hasND ? "true" : "false");
    return report(code, CHECK, c.args[0]);
}

int cmd_extract(Call c)
{
    auto fn = c.lib.get<ExtractFn>("VyreFileExtractND");
    SAFEARRAY *names = nullptr, *paths = nullptr;
    int code = fn(wide(c.args[0]).c_str(), wide(c.args[1]).c_str(), &names, &paths, c.debug);
    std::vector<std::string> n = c.lib.take(names), p = c.lib.take(paths);
    if (code == 0)
        for (size_t i = 0; i < n.size(); i++)
            std::printf("%s\t%s\n", shown(n[i]).c_str(), i < p.size() ? shown(p[i]).c_str() : "");
    return report(code, EXTRACT, c.args[0], {Given{"the output folder", c.args[1], true}});
}

int cmd_supported(Call c)
{
    std::u16string path = wide(c.args[0]);
    int type = 0;
    if (c.args.size() > 1) {
        char *end = nullptr;
        long v = std::strtol(c.args[1].c_str(), &end, 10);
        if (!*c.args[1].c_str() || *end || v < INT_MIN || v > INT_MAX)
            fail(EXIT_USAGE, "supported: TYPE is not an integer: " + c.args[1]);
        type = (int)v;
    }
    auto fn = c.lib.get<SupportedFn>("IsVyreFileSupported");
    int code = fn(path.c_str(), type, c.debug);
    std::printf("supported: %s\n", code == 0 ? "true" : "false");
    return report(code, EXTRACT, c.args[0]);
}

int cmd_trail(Call c)
{
    auto fn = c.lib.get<TrailFn>("VyreFileExtractTrailND");
    NdTrailInfo info = {};
    int code = fn(wide(c.args[0]).c_str(), &info, c.debug);
    print_trail(c.lib, info, code == 0);
    return report(code, TRAIL, c.args[0]);
}

/* The summary and type answers both type calls share. */
struct TypeAnswer {
    NdTrailInfo info = {};
    int entries = 0, type = 0, subtype = 0;
    SAFEARRAY *names = nullptr, *values = nullptr;
    bool hasND = false;

    /* The check's answers always (the library gives them on failure too);
    ** the summary and the entries when show. */
    void print(Library &lib, bool show)
    {
        print_trail(lib, info, show);
        std::vector<std::string> n = lib.take(names), v = lib.take(values);
        if (show) {
            std::printf("entries: %d\n", entries);
            for (size_t i = 0; i < n.size() && i < (size_t)std::max(entries, 0); i++)
                std::printf("entry: %s\t%s\n", shown(n[i]).c_str(), i < v.size() ? shown(v[i]).c_str() : "");
        }
        std::printf("has-nd: %s\ntype: %d\nsubtype: %d\n", hasND ? "true" : "false", type, subtype);
    }
};

int cmd_trail_type(Call c)
{
    auto fn = c.lib.get<TrailTypeFn>("VyreFileExtractTrailNDType");
    TypeAnswer a;
    int code =
        fn(wide(c.args[0]).c_str(), &a.info, &a.entries, &a.names, &a.values, &a.hasND, &a.type, &a.subtype, c.debug);
    a.print(c.lib, code == 0);
    return report(code, TRAIL, c.args[0]);
}

int cmd_extract_type(Call c)
{
    auto fn = c.lib.get<NdTypeFn>("VyreFileExtractNDType");
    TypeAnswer a;
    int dependencies = 0, instances = 0;
    SAFEARRAY *depNames = nullptr, *instNames = nullptr;
    int code = fn(wide(c.args[0]).c_str(), &a.info, &a.entries, &a.names, &a.values, &a.hasND, &a.type, &a.subtype,
                  &dependencies, &depNames, &instances, &instNames, c.debug);
    a.print(c.lib, code == 0);
    std::vector<std::string> deps = c.lib.take(depNames), insts = c.lib.take(instNames);
    if (code == 0) {
        std::printf("dependencies: %d\n", dependencies);
        print_list("dependency", deps, dependencies);
        std::printf("instances: %d\n", instances);
        print_list("instance", insts, instances);
    }
    return report(code, TRAIL, c.args[0]);
}

int cmd_merge(Call c)
{
    std::u16string path = wide(c.args[0]);
    std::vector<std::u16string> texts;
    std::vector<Given> inputs;
    texts.reserve(2 * (c.args.size() - 1));
    for (size_t i = 1; i < c.args.size(); i++) {
        size_t eq = c.args[i].find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == c.args[i].size())
            fail(EXIT_USAGE, "merge: a pair is NAME=XML: " + c.args[i]);
        texts.push_back(wide(c.args[i].substr(0, eq)));
        texts.push_back(wide(c.args[i].substr(eq + 1)));
        inputs.push_back(Given{"the merge input file of " + c.args[i].substr(0, eq), c.args[i].substr(eq + 1), false});
    }
    std::vector<MergePair> pairs;
    for (size_t i = 0; i < texts.size(); i += 2)
        pairs.push_back(MergePair{texts[i].c_str(), texts[i + 1].c_str()});
    auto fn = c.lib.get<MergeFn>("VyreFileMergeND");
    BSTR merged = nullptr;
    int code = fn(path.c_str(), &merged, pairs.data(), (int)pairs.size(), c.debug);
    std::string name = c.lib.take(merged);
    if (code == 0)
        std::printf("merged: %s\n", shown(name).c_str());
    return report(code, MERGE, c.args[0], inputs);
}

int cmd_version(Call c)
{
    auto fn = c.lib.get<VersionFn>("VyreTKVersion");
    std::printf("version: %d\n", fn(u"vyrend", 0, c.debug));
    return 0;
}

int cmd_debug(Call c)
{
    bool on;
    if (c.args[0] == "on")
        on = true;
    else if (c.args[0] == "off")
        on = false;
    else
        fail(EXIT_USAGE, "debug: say on or off");
    c.lib.get<SetDebugFn>("SetDebug")(on);
    std::printf("debug: %s\n", on ? "on" : "off");
    return 0;
}

struct Command {
    const char *name;
    const char *arguments;
    size_t least, most; /* most 0: no limit */
    int (*run)(Call);
};

const Command COMMANDS[] = {
    {"check", "FILE", 1, 1, cmd_check},
    {"check-nd", "FILE", 1, 1, cmd_check_nd},
    {"extract", "FILE FOLDER", 2, 2, cmd_extract},
    {"extract-type", "FILE", 1, 1, cmd_extract_type},
    {"supported", "FILE [TYPE]", 1, 2, cmd_supported},
    {"trail", "FILE", 1, 1, cmd_trail},
    {"trail-type", "FILE", 1, 1, cmd_trail_type},
    {"merge", "FILE NAME=XML...", 2, 0, cmd_merge},
    {"version", "", 0, 0, cmd_version},
    {"debug", "on|off", 1, 1, cmd_debug},
};

/* On stdout when asked for, else on stderr before a usage error. */
void usage(FILE *out)
{
    std::fprintf(out, "usage: vyrend [--library PATH] [--debug] COMMAND ARGS...\n"
                      "       vyrend --help | -h | help\n"
                      "       vyrend [--library PATH] --version\n"
                      "commands:\n");
    for (const Command &c : COMMANDS)
        std::fprintf(out, "  %s%s%s\n", c.name, *c.arguments ? " " : "", c.arguments);
}

/* The library named, else the one beside this program, else its soname
** for the dynamic linker's search path. */
std::string library_to_load(const std::string &named)
{
    if (!named.empty())
        return named;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, (size_t)n);
        std::string beside = path.substr(0, path.rfind('/') + 1) + LIBRARY_SONAME;
        if (access(beside.c_str(), F_OK) == 0)
            return beside;
    }
    return LIBRARY_SONAME;
}

int version(const std::string &named, bool debug)
{
    std::printf("client: %s\n", CLIENT_VERSION);
    std::fflush(stdout);
    Library lib(library_to_load(named));
    std::printf("library: %s\nversion: %d\n", lib.file().c_str(),
                lib.get<VersionFn>("VyreTKVersion")(u"vyrend", 0, debug));
    return 0;
}

int run(int argc, char **argv)
{
    std::string library;
    bool debug = false, show_version = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "--debug") == 0) {
            debug = true;
        } else if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            library = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            show_version = true;
        } else {
            usage(stderr);
            fail(EXIT_USAGE, std::string("unknown option ") + argv[i]);
        }
    }
    if (show_version) {
        if (i < argc)
            fail(EXIT_USAGE, "--version takes no command");
        return version(library, debug);
    }
    if (i >= argc) {
        usage(stderr);
        throw Exit{EXIT_USAGE};
    }
    if (std::strcmp(argv[i], "help") == 0) {
        usage(stdout);
        return 0;
    }
    const Command *command = nullptr;
    for (const Command &c : COMMANDS)
        if (std::strcmp(c.name, argv[i]) == 0)
            command = &c;
    if (!command) {
        usage(stderr);
        fail(EXIT_USAGE, std::string("unknown command ") + argv[i]);
    }
    std::vector<std::string> args(argv + i + 1, argv + argc);
    if (args.size() < command->least || (command->most && args.size() > command->most) ||
        (!command->most && !command->least && !args.empty())) {
        fail(EXIT_USAGE, std::string("usage: vyrend ") + command->name + " " + command->arguments);
    }
    for (const std::string &arg : args)
        wide(arg); // refuses bad UTF-8 before anything is loaded
    Library lib(library_to_load(library));
    int code = command->run(Call{lib, args, debug});
    std::fflush(stdout);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const Exit &e) {
        return e.code;
    }
}
