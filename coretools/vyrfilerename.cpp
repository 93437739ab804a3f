/*
 * Moves one file, or a numbered run of its versions, from one wide name to another. The source is
 * split at its version dot; the literal suffix ".*" selects the run, and then the highest existing
 * version bounds an ascending loop that keeps the numbers. Names stay wide until a file call needs
 * them narrow. Nothing is rolled back, so after a failure the versions already moved remain at the
 * destination.
 */
#include "coretools/vyrfilerename.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "fileaccess/pfafileutil.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfaversname.h"

namespace {

using wstr = std::u16string;

enum { NAME_MAX_UNITS = 256 };

std::string narrow(const wstr &text)
{
    // Three bytes a unit holds even UTF-8, where a surrogate pair takes four bytes for two units.
    // The spare tail is cut at the terminator below.
    std::string out(text.size() * 3 + 1, '\0');
    vyr_wstr_to_str_buf(text.c_str(), out.data(), (int)out.size());
    out.resize(strlen(out.c_str()));
    return out;
}

wstr decimal(int i)
{
    std::string text = std::to_string(i);
    return wstr(text.begin(), text.end());
}

/* The position of the dot that begins the version: the second dot of the
** file's own name (a dotted directory above it does not count); npos when
** there is none. */
size_t versionDot(const wstr &name)
{
    // For "/a.b/m.prt.3" the separator is at 4, the first dot at 6 and the result is 10.
    size_t sep = name.find_last_of(u"/\\");
    size_t first = name.find(u'.', sep == wstr::npos ? 0 : sep + 1);
    return first == wstr::npos ? wstr::npos : name.find(u'.', first + 1);
}

bool exists(const wstr &name) { return pfa_access_by_name(narrow(name).c_str(), 0) > 0; }

bool move(const wstr &from, const wstr &to)
{
    return file_move_by_names(narrow(from).c_str(), narrow(to).c_str()) == 0;
}

} // namespace

int File_rename(const wchar16 *source, const wchar16 *destination)
try {
    if (!source || !destination)
        return 0;
    wstr src(source), dst(destination);
    if (src.size() > NAME_MAX_UNITS || dst.size() > NAME_MAX_UNITS) {
        vyr_printf("File_rename: invalid filenames :\n %ws \n %ws\n", source, destination);
        return 0;
    }
    size_t dot = versionDot(src);
    // The whole suffix must be ".*": "m.*" has one dot only and is moved as an ordinary name.
    if (dot == wstr::npos || src.compare(dot, wstr::npos, u".*") != 0)
        return move(src, dst) ? 1 : 0;
    wstr base = src.substr(0, dot);
    int highest = vyr_get_highest_version(base.c_str());
    if (highest <= 0)
        return 0;
    size_t dstDot = versionDot(dst);
    // Any version on the destination is dropped and the dot kept, so "n.prt", "n.prt.7" and
    // "n.prt.*" all give "n.prt.".
    wstr target = dstDot == wstr::npos ? dst + u"." : dst.substr(0, dstDot + 1);
    /* The first failure ends the run: later versions stay where they are. */
    for (int i = 1; i <= highest; ++i) {
        wstr from = base + u"." + decimal(i), to = target + decimal(i);
        // Gaps in the numbering are passed over without failing. The unnumbered file is tried only
        // when version 1 is absent, so the two never compete for one target.
        if (exists(from)) {
            if (!move(from, to))
                return 0;
        } else if (i == 1 && exists(base)) {
            if (!move(base, to))
                return 0;
        }
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)
