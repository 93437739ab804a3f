/*
** Short labels for long paths (see pfashortlabel.h). The tail (from the
** last separator) is always kept; leading directories are taken first,
** then directories before the tail, while the budget lasts. Work copies
** grow with the path, so a path past 260 characters is labelled as well.
*/
#include "fileaccess/pfashortlabel.h"

#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"

extern "C" {

int wstr_sep_distance(const wchar16 *start, const wchar16 *end, wchar16 separator)
try {
    if (!start || !end)
        return 0;
    if (end > start) {
        for (const wchar16 *p = start + 1; p < end; ++p)
            if (*p == separator)
                return (int)(p - start);
    } else {
        for (const wchar16 *p = start - 1; p > end; --p)
            if (*p == separator)
                return (int)(p - start);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int mru_short_label(const wchar16 *path, wchar16 *dest, int max)
try {
    if (!path || !dest || max <= 0) {
        dbg_err_crash("mru_short_label", "invalid input");
        return 0;
    }
    std::u16string whole(path, (size_t)vyr_wstrlen(path));
    const int length = (int)whole.size();
    if (length <= max) {
        if (dest != path)
            vyr_wstrcpy(dest, path);
        return 0;
    }
    const wchar16 *s = whole.c_str();
    wchar16 sep = u'\\';
    const wchar16 *tail = vyr_wstrrchr(s, sep);
    if (!tail) {
        sep = u'/';
        tail = vyr_wstrrchr(s, sep);
    }
    bool ellipsis = tail != nullptr;
    if (!tail)
        tail = s;
    int budget = max - ((length - (int)(tail - s)) + 3) - 1;
    const wchar16 *head = s;
    while (budget > 0 && head < tail) {
        int d = wstr_sep_distance(head, tail, sep);
        if (d != 0 && d <= budget) {
            head += d;
            budget -= d;
            continue;
        }
        d = wstr_sep_distance(tail, head, sep);
        if (d != 0 && -d <= budget) {
            tail += d;
            budget += d;
            continue;
        }
        break;
    }
    if (head + 1 == tail) {
        head = tail = s;
        ellipsis = false;
    }
    std::u16string label;
    if (head != tail)
        label.assign(s, (size_t)(head - s) + 1);
    if (ellipsis)
        label += u"...";
    label += tail;
    if ((int)label.size() > max) {
        label.resize(max > 3 ? (size_t)(max - 3) : 0);
        label += u"...";
        if ((int)label.size() > max)
            label.resize((size_t)max);
    }
    vyr_wstrcpy(dest, label.c_str());
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
