/*
 * Answers small questions about file records through the pfa calls and holds one process-wide
 * workspace registration. Registering fills the context and dropping it clears its flag, both
 * under the context's mutex. The home test reads that flag first and answers 0 while a
 * registration stands. The two neutral-data calls keep no state and give fixed empty answers.
 */
#include "fileaccess/pfaworkspace.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfamodelsearch.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"

namespace {

constexpr int kNameSize = 260;

struct WorkspaceContext {
    std::mutex lock;
    bool registered = false;
    int id = 0;
    int value = 0;
    wchar16 name[kNameSize] = {};
};

WorkspaceContext &context()
{
    static WorkspaceContext c;
    return c;
}

bool context_registered()
{
    WorkspaceContext &c = context();
    std::lock_guard<std::mutex> g(c.lock);
    return c.registered;
}

} // namespace

int pfa_obj_type_unknown(pfa_file *record)
try {
    if (!pfa_is_valid(record))
        return 0;
    const int type = pfa_get_obj_type(record);
    // Types 0 and -1 count as unset, so they answer 0 and are not looked up.
    return type != 0 && type != -1 && !obj_type_is_known(type);
}
QMO_C_CATCH(pfaConv)

int pfa_get_full_name_with_version(pfa_file *record, char *out)
try {
    if (!pfa_is_valid(record) || !out)
        return 11;
    const int r = pfa_get_full_name(record, out);
    if (r != 0)
        return r;
    const int version = pfa_get_version(record);
    if (version <= 0)
        return 0;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%c%d", '.', version);
    // Version 3 gives ".3", so k is 2: 'a.prt' ends in "rt" and becomes 'a.prt.3', while 'a.prt.3'
    // already ends in the suffix and stays as it is.
    const size_t used = std::strlen(out), k = std::strlen(suffix);
    // Locations that keep versions already name it.
    if (used >= k && std::strcmp(out + used - k, suffix) == 0)
        return 0;
    const int n = std::snprintf(out + used, kNameSize - used, "%s", suffix);
    // snprintf returns the length it wanted: 258 used plus 2 makes 260, which leaves no room for
    // the terminator, so the answer is 1 and out holds a cut name.
    return n < 0 || used + size_t(n) >= size_t(kNameSize) ? 1 : 0;
}
QMO_C_CATCH(pfaConv)

int pfa_in_list_home(pfa_file *record)
try {
    bool atHome = false, inWorkspace = false;
    if (!pfa_is_valid(record) || context_registered() || !pdm_list_home_place(record, &atHome, &inWorkspace))
        return 0;
    return atHome && !inWorkspace ? 1 : 0;
}
QMO_C_CATCH(pfaConv)

int pfa_refresh_pending_nd(pfa_file *record)
try {
    (void)record; // no neutral-data entries are kept in this layer
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_nd_find_entry(int type, const wchar16 *name, int mask, void **entry)
try {
    (void)type;
    (void)name;
    (void)mask;
    if (entry)
        *entry = nullptr;
    return 0;
}
QMO_C_CATCH(pfaConv)

int workspace_context_register(int id, int value, const wchar16 *name)
try {
    WorkspaceContext &c = context();
    std::lock_guard<std::mutex> g(c.lock);
    if (!name) {
        // The id and value stay behind; the flag alone tells whether they count.
        c.registered = false;
        c.name[0] = 0;
        return 0;
    }
    int n = 0;
    // A longer name is cut to 259 units, which keeps room for the terminator.
    for (; name[n] && n < kNameSize - 1; ++n)
        c.name[n] = name[n];
    c.name[n] = 0;
    c.id = id;
    c.value = value;
    c.registered = true;
    return 1;
}
QMO_C_CATCH(pfaConv)

int workspace_context_registered(void)
try {
    return context_registered() ? 1 : 0;
}
QMO_C_CATCH(pfaConv)
