/*
** Server locations (see pfaserverloc.h). The '/' ending a location goes on
** a copy: the stored directory variables stay as the host set them.
*/
#include "fileaccess/pfaserverloc.h"

#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfamodelsearch.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfascandir.h"
#include "fileaccess/searchcomp.h"

namespace {

using U16 = std::u16string;

// Picks the directory for a file that has no location, by trying candidates in a fixed order while
// the answer is still empty. resolve_server_location does the choosing and copyOut alone adds the
// closing separator; pfa_put_server_location applies the result to a record. Directory variables
// are read afresh on each call, so a fallback set through set_fallback_server_location counts from
// the next one. The only state kept here is this mark, which goes to 1 and is not cleared again.
int g_fallbackMarked = 0;

// An unset variable becomes an empty string, so callers test both cases with empty().
U16 variable(const char16_t *name)
{
    const wchar16 *path = search_component_get(name);
    return path ? U16(path) : U16();
}

bool startsWith(const U16 &text, const char16_t *prefix)
{
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

bool isServerPath(const U16 &path) { return startsWith(path, u"kvb://") || startsWith(path, u"zqb://"); }

/* An empty path tests the current directory. */
bool writable(const U16 &path)
{
    pfa_file *dir = pfa_from_dir_wname(path.empty() ? u"." : path.c_str());
    if (!dir)
        return false;
    bool ok = pfa_access(dir, PFA_ACCESS_WRITE) == 1;
    pfa_free_vyr_file(&dir);
    return ok;
}

U16 locationOf(pfa_file *record)
{
    wchar16 text[PFA_NAME_SIZE];
    int type = 0;
    if (pfa_get_location_wstring(record, text, &type) != 0)
        return U16();
    return U16(text);
}

/* The folder where the server workspace keeps the model, when its library
** search knows it. */
U16 serverFolderOf(const U16 &workspace, pfa_file *model, const wchar16 *name, int type)
{
    // The search runs on a fresh probe holding just the model's name and extension, so the
    // caller's record keeps its state and its location cannot steer the result.
    pfa_file *dir = pfa_from_dir_wname(workspace.c_str());
    pfa_file *probe = nullptr;
    if (model) {
        char nameExt[PFA_NAME_SIZE];
        if (pfa_get_file_name(model, PFA_SEL_NAME | PFA_SEL_EXT, nameExt) == 0)
            probe = pfa_from_name(nameExt);
    } else {
        probe = pfa_from_wname(name);
        // Callers without a type pass -1, which must not reach the probe.
        if (probe && type > 0)
            pfa_put_obj_type(probe, type);
    }
    U16 answer;
    if (dir && probe && pfa_library_search(dir, probe, nullptr) == 0)
        answer = locationOf(probe);
    pfa_free_vyr_file(&probe);
    pfa_free_vyr_file(&dir);
    return answer;
}

int copyOut(wchar16 *out, U16 answer)
{
    // Room is kept for the separator and the terminator: 258 units become 259 plus the zero and
    // fill the buffer, while 259 are refused whole instead of cut.
    if (answer.empty() || answer.size() + 1 >= SERVER_LOCATION_SIZE) {
        out[0] = 0;
        return 0;
    }
    if (answer.back() != u'/' && answer.back() != u'\\')
        answer += u'/';
    answer.copy(out, answer.size());
    out[answer.size()] = 0;
    return 1;
}

} // namespace

int resolve_server_location(wchar16 *out, pfa_file *file, pfa_file *model, const wchar16 *model_name, int type,
                            int require_writable, int workspace_last)
try {
    if (!out)
        return 0;
    out[0] = 0;
    U16 workspace = variable(u"PDM_WORKSPACE");
    if (workspace.empty())
        return 0;
    U16 answer;
    // A plain workspace settles the matter here: every later step needs an empty answer, so
    // neither the related file nor write access is looked at.
    if (!isServerPath(workspace))
        answer = workspace;
    if (answer.empty() && (model || (model_name && *model_name))) {
        answer = serverFolderOf(workspace, model, model_name, type);
        if (answer.empty() && type == PFA_TYPE_FORMAT) {
            U16 formats = variable(u"VYR_FORMAT_DIR");
            if (startsWith(formats, u"kvb://") && writable(formats))
                answer = formats;
        }
    }
    if (answer.empty() && file) {
        U16 at = locationOf(file);
        // The related file's directory must be longer than the workspace text; the workspace
        // itself is left to the last step.
        if ((!require_writable || writable(at)) && at.size() > workspace.size() &&
            at.compare(0, workspace.size(), workspace) == 0)
            answer = at;
    }
    // The variable is looked up before writable sees it, since an unset one would arrive as an
    // empty path and test the current directory.
    if (answer.empty() && require_writable && search_component_get(u"PDM_SERVER_TARGET")) {
        U16 target = variable(u"PDM_SERVER_TARGET");
        if (writable(target))
            answer = target;
    }
    if (answer.empty() && require_writable && !workspace_last) {
        wchar16 fallback[SERVER_LOCATION_SIZE];
        if (fallback_server_location(fallback))
            answer = fallback;
    }
    // With require_writable set and workspace_last clear, the workspace is not offered and the
    // result is an empty out with 0.
    if (answer.empty() && (workspace_last || !require_writable))
        answer = workspace;
    return copyOut(out, answer);
}
QMO_C_CATCH(qmoNullConv)

int fallback_server_location(wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    U16 fallback = variable(u"DM_FALLBACK_SERVER_LOCATION");
    U16 workspace = variable(u"PDM_WORKSPACE");
    if (fallback.empty() || workspace.empty() || fallback.compare(0, workspace.size(), workspace) != 0)
        return 0;
    if (!pdm_workspace_is_server() || !writable(fallback) || fallback.size() >= SERVER_LOCATION_SIZE)
        return 0;
    fallback.copy(out, fallback.size());
    out[fallback.size()] = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_put_server_location(pfa_file *record)
try {
    if (!pfaValid(record))
        return 92;
    wchar16 at[SERVER_LOCATION_SIZE];
    // Two cases share this branch, so the location is asked for again: a record that has one is
    // left alone, one for which nothing was found is made absolute.
    if (pfa_has_location(record, nullptr) || !resolve_server_location(at, nullptr, record, nullptr, -1, 1, 0))
        return pfa_has_location(record, nullptr) ? PFA_E_NO_ERROR : pfa_make_absolute(record);
    return pfa_put_location_wstring(record, at, -1);
}
QMO_C_CATCH(pfaConv)

int set_fallback_server_location(const wchar16 *path)
try {
    // A null path stores an empty text, which fallback_server_location treats as no fallback.
    return search_component_set_dir(u"DM_FALLBACK_SERVER_LOCATION", path ? path : u"");
}
QMO_C_CATCH(qmoNullConv)

int set_fallback_server_location_marked(void *, const wchar16 *path)
try {
    int r = set_fallback_server_location(path);
    g_fallbackMarked = 1;
    return r;
}
QMO_C_CATCH(qmoNullConv)

int fallback_server_location_marked(void)
try {
    return g_fallbackMarked;
}
QMO_C_CATCH(qmoNullConv)

int strip_file_url(const wchar16 **url)
try {
    if (!url || !*url)
        return 0;
    const wchar16 *u = *url;
    const char16_t scheme[] = u"file://";
    for (int i = 0; i < 7; ++i)
        if (u[i] != scheme[i])
            return 0;
    const wchar16 *rest = u + 7;
    bool drive = ((rest[0] >= u'a' && rest[0] <= u'z') || (rest[0] >= u'A' && rest[0] <= u'Z')) && rest[1] == u':';
    *url = (rest[0] == u'/' || drive) ? rest : u + 5;
    return 1;
}
QMO_C_CATCH(qmoNullConv)
