/*
** Windows path forms on plain strings (see pfapathform.h). Wide outputs and
** work copies hold 260 units; a longer piece is cut at 259 rather than
** written past its buffer.
*/
#include "fileaccess/pfapathform.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrwstr.h"

namespace {

// Takes paths apart and puts them together by scanning strings. The wide splitters work as a pair:
// path_parse_w peels node, device and directory off the front, hands the file name to
// path_split_version_w, and splits the stem it gets back at the last dot. The narrow splitter
// keeps its pieces in one static set of buffers, so they last only until the next call.
// path_compose builds in a string and copies out only a path that fits.
template <class C> inline bool isSep(C c) { return c == '\\' || c == '/'; }

/* [from, to) into out, cut at 259 units. */
void putRange(wchar16 *out, const wchar16 *from, const wchar16 *to)
{
    // A null out means the piece is not wanted, so callers pass optional outputs on unchecked.
    if (!out)
        return;
    int n = (int)(to - from);
    if (n > PATH_FORM_SIZE - 1)
        n = PATH_FORM_SIZE - 1;
    memcpy(out, from, (size_t)n * sizeof(wchar16));
    out[n] = 0;
}

const wchar16 *lastSep(const wchar16 *s, const wchar16 *end)
{
    const wchar16 *found = nullptr;
    for (const wchar16 *p = s; p < end; ++p)
        if (isSep(*p))
            found = p;
    return found;
}

/* The separator a composed path adds after dir: the one dir is written in. */
char sepFor(const std::string &dir)
{
    return dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos ? '/' : '\\';
}

// One byte more than PATH_FORM_SIZE, because path_split_static accepts a path of exactly 260 bytes
// and needs room for its terminator.
char splitBuffers[4][PATH_FORM_SIZE + 1];

} // namespace

extern "C" {

int path_is_absolute_w(const wchar16 *path)
try {
    if (!path)
        return 0;
    // A colon at the end is followed by the terminator, which is no separator, so "c:" gives 0.
    if (const wchar16 *colon = vyr_wstrchr(path, u':'))
        return isSep(colon[1]) ? 1 : 0;
    while (*path == u' ' || *path == u'\t' || *path == u'\n' || *path == u'\r' || *path == u'\f' || *path == u'\v')
        ++path;
    return isSep(*path) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int path_split_static(const char *path, char **dir, char **name, char **type, char **version)
try {
    char **outs[4] = {dir, name, type, version};
    // Done before any check, so the early returns leave no piece of an earlier call behind.
    for (int i = 0; i < 4; ++i) {
        splitBuffers[i][0] = '\0';
        if (outs[i])
            *outs[i] = nullptr;
    }
    if (!path)
        return PATH_FORM_OK;
    size_t length = strlen(path);
    if (length > PATH_FORM_SIZE)
        return PATH_FORM_TOO_LONG;
    const char *file = path;
    // file ends up behind the last separator, so the directory piece keeps its trailing one.
    for (const char *p = path; *p; ++p)
        if (isSep(*p))
            file = p + 1;
    memcpy(splitBuffers[0], path, (size_t)(file - path));
    splitBuffers[0][file - path] = '\0';
    // The first dot ends the name, except one in first place, which belongs to it: ".a.b.3" gives
    // name ".a", type "b" and version "3".
    const char *dot = strchr(file, '.');
    if (dot == file)
        dot = strchr(file + 1, '.');
    if (!dot) {
        strcpy(splitBuffers[1], file);
    } else {
        memcpy(splitBuffers[1], file, (size_t)(dot - file));
        splitBuffers[1][dot - file] = '\0';
        const char *rest = dot + 1;
        // A second dot takes precedence over a semicolon: "a.b;3" gives version "3", but "a.b.3;1"
        // gives "3;1". The version is plain text and is not checked for digits.
        const char *mark = strchr(rest, '.');
        if (!mark)
            mark = strchr(rest, ';');
        if (mark) {
            memcpy(splitBuffers[2], rest, (size_t)(mark - rest));
            splitBuffers[2][mark - rest] = '\0';
            strcpy(splitBuffers[3], mark + 1);
        } else {
            strcpy(splitBuffers[2], rest);
        }
    }
    for (int i = 0; i < 4; ++i)
        if (outs[i] && splitBuffers[i][0])
            *outs[i] = splitBuffers[i];
    return PATH_FORM_OK;
}
QMO_C_CATCH(qmoNullConv)

int path_compose(const char *node, const char *device, const char *dir, const char *name, const char *type, int version,
                 char *dest)
try {
    if (!dest)
        return PATH_FORM_NO_DEST;
    auto given = [](const char *s) { return s && *s; };
    std::string out;
    if (!given(node) && !given(device) && !given(dir)) {
        out = name ? name : "";
    } else {
        /* No current drive here: a device stands only where one is given. */
        std::string dev = given(device) ? device : "";
        std::string directory;
        char buffer[PATH_FORM_SIZE];
        if (!given(dir)) {
            if (!qmo_getcwd(buffer, sizeof buffer)) {
                dest[0] = '\0';
                return PATH_FORM_TOO_LONG;
            }
            directory = buffer;
        } else if (isSep(dir[0])) {
            // A rooted directory is used as written; only a relative one goes through
            // qmo_fullpath.
            directory = dir;
        } else {
            if (!qmo_fullpath(buffer, dir, sizeof buffer)) {
                dest[0] = '\0';
                return PATH_FORM_TOO_LONG;
            }
            directory = buffer;
        }
        std::string between;
        // Added only where the directory does not end in a separator, so "/a/" and "/a" both give
        // "/a/b" for the name "b".
        if (directory.empty() || !isSep(directory.back()))
            between = sepFor(directory);
        // Node "n", device "d" and directory "\x" give "\\n\d\x\" before the name. In the drive
        // form the colon is added here, so the device is given without one.
        if (given(node))
            out = std::string("\\\\") + node + "\\" + dev + directory + between + (name ? name : "");
        else
            out = (dev.empty() ? "" : dev + ":") + directory + between + (name ? name : "");
    }
    if (type && *type) {
        out += '.';
        out += type;
    }
    // Zero and negative versions add no suffix.
    if (version > 0) {
        out += '.';
        out += std::to_string(version);
    }
    if (out.size() > PATH_FORM_SIZE - 1) {
        dest[0] = '\0';
        return PATH_FORM_TOO_LONG;
    }
    memcpy(dest, out.c_str(), out.size() + 1);
    return PATH_FORM_OK;
}
QMO_C_CATCH(qmoNullConv)

void path_split_version_w(const wchar16 *name, int *version, wchar16 *base)
try {
    if (version)
        *version = 0;
    if (!name) {
        if (base)
            base[0] = 0;
        return;
    }
    const wchar16 *end = name + vyr_wstrlen(name);
    // A semicolon anywhere hides the dots: "a;b.3" has no version, since "b" follows the
    // semicolon.
    const wchar16 *sep = vyr_wstrrchr(name, u';');
    if (!sep)
        sep = vyr_wstrrchr(name, u'.');
    const wchar16 *cut = end;
    // "x.prt.12" gives 12 and the base "x.prt", while "x.0" gives 0 and keeps its suffix.
    if (sep && sep != name && ((sep[1] >= u'0' && sep[1] <= u'9') || sep[1] == u'-')) {
        int value = vyr_wtoi(sep + 1);
        if (version)
            *version = value;
        if (value != 0)
            cut = sep;
    }
    putRange(base, name, cut);
}
QMO_C_CATCH_VOID(qmoNullConv)

void path_parse_w(const wchar16 *path, wchar16 *node, wchar16 *device, wchar16 *dir, wchar16 *name, wchar16 *type,
                  int *version)
try {
    for (wchar16 *out : {node, device, dir, name, type})
        if (out)
            out[0] = 0;
    if (version)
        *version = 0;
    if (!path)
        return;
    const wchar16 *rest = path;
    const wchar16 *end = path + vyr_wstrlen(path);
    // Without a node output the leading separators are not treated as UNC and stay in the
    // directory.
    if (node && isSep(path[0]) && isSep(path[1])) {
        const wchar16 *server = path + 2;
        const wchar16 *p = server;
        while (p < end && !isSep(*p))
            ++p;
        if (p == end)
            return; /* a server alone names nothing */
        putRange(node, server, p);
        const wchar16 *share = p + 1;
        const wchar16 *q = share;
        while (q < end && !isSep(*q))
            ++q;
        putRange(device, share, q);
        // rest starts at the separator behind the share, so the directory stays rooted.
        rest = q;
    }
    if (device) {
        // A colon found here replaces a device taken from the share.
        if (const wchar16 *colon = vyr_wstrchr(rest, u':')) {
            putRange(device, rest, colon);
            rest = colon + 1;
        } else if (rest[0] == u'$') {
            // "$dev/dir/f" gives device "dev" and directory "dir/"; the separator after the device
            // is dropped. Without one, the "$" text is treated as a file name.
            const wchar16 *p = rest + 1;
            while (p < end && !isSep(*p))
                ++p;
            if (p < end) {
                putRange(device, rest + 1, p);
                rest = p + 1;
            }
        }
    }
    const wchar16 *file = rest;
    if (const wchar16 *sep = lastSep(rest, end))
        file = sep + 1;
    putRange(dir, rest, file);
    // Type and version are filled in only when the name is wanted too.
    if (!name)
        return;
    wchar16 stem[PATH_FORM_SIZE];
    int v = 0;
    path_split_version_w(file, &v, stem);
    if (version)
        *version = v;
    // The version is already gone, so the last dot introduces the type: "x.prt.3" leaves "x.prt",
    // then "x" and "prt". A leading dot stays in the name.
    wchar16 *dot = vyr_wstrrchr(stem, u'.');
    if (dot && dot != stem) {
        putRange(type, dot + 1, stem + vyr_wstrlen(stem));
        putRange(name, stem, dot);
    } else {
        putRange(name, stem, stem + vyr_wstrlen(stem));
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
