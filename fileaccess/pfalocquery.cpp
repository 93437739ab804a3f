/* The queries that wrap one location method each, and the comparisons that
** depend on the location. A missing method reaches here as -1 from the
** dispatcher (an invalid record too), and each query maps it to its answer. */
#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

namespace {

enum { MISSING = -1 };

// The buffer is emptied and the type stored before the dispatch, so a location without the method
// still yields an empty string and the record's own type beside the -1. The type may be null; the
// buffer may not.
int locationText(pfa_file *record, int method, char *buffer, int *type)
{
    if (!pfaValid(record) || !buffer)
        return PFA_E_NOT_VALID;
    buffer[0] = '\0';
    int length = 0;
    if (type)
        *type = record->location;
    // The method is told it may fill PFA_NAME_SIZE bytes, so every caller must pass a buffer that
    // large. The length it reports is dropped.
    return pfaloc_call_FPPS(record, method, buffer, &length, (short)PFA_NAME_SIZE);
}

/* An empty host is this machine too. */
bool isThisMachine(const char *host, int n) { return n == 0 || pfaHostIsThisMachine(host, n); }

// Lengths are compared first, so both texts hold at least n bytes when they are compared and no
// terminator is needed. Two empty fields are equal.
bool sameField(const pfa_file *a, const pfa_file *b, int field, bool caseSensitive)
{
    int n = pfaFieldLen(a, field);
    if (n != pfaFieldLen(b, field))
        return false;
    return caseSensitive ? memcmp(pfaFieldText(a, field), pfaFieldText(b, field), (size_t)n) == 0
                         : qmo_strncasecmp(pfaFieldText(a, field), pfaFieldText(b, field), (size_t)n) == 0;
}

} // namespace

extern "C" {

int pfa_get_location_string(pfa_file *record, char *buffer, int *type)
try {
    return locationText(record, PFAM_PfaGetLocationString, buffer, type);
}
QMO_C_CATCH(pfaConv)

int pfa_get_neutral_location(pfa_file *record, char *buffer, int *type)
try {
    return locationText(record, PFAM_PfaGetNeutralLocation, buffer, type);
}
QMO_C_CATCH(pfaConv)

int pfaloc_viz_tag_control(pfa_file *record, void *hint, int kind)
try {
    int r = pfaloc_call_FIP(record, PFAM_PfaLocVIZTagControl, kind, hint);
    // Only 0, 64 and 128 pass. A missing method is an ordinary 0, while any other answer, 32 for
    // example, is reported before it becomes 0.
    if (r == MISSING || r == 0 || r == 64 || r == 128)
        return r == MISSING ? 0 : r;
    dbg_err_crash("pfaloc_viz_tag_control", "invalid result %d", r);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_remote_mounted(pfa_file *record)
try {
    // PFA_FL_REMOTE means something only while PFA_FL_REMOTE_CACHED is set. Without that bit the
    // location is asked, and its answer is not stored here.
    if (pfaValid(record) && (record->flags & PFA_FL_REMOTE_CACHED))
        return (record->flags & PFA_FL_REMOTE) ? 1 : 0;
    return pfaloc_call_F(record, PFAM_PfaIsRemoteMounted);
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_case_sensitive(pfa_file *record)
try {
    int r = pfaloc_call_F(record, PFAM_PfaCaseSensitiveLoc);
    // Without the method, property 11 decides. If that cannot be read either, the location counts
    // as case sensitive; if it can, only the exact text "true" does.
    if (r != MISSING)
        return r;
    char value[PFA_NAME_SIZE];
    if (pfa_get_property(record, 11, value) != PFA_E_NO_ERROR)
        return 1;
    return strcmp(value, "true") == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_is_transient(pfa_file *record)
try {
    int r = pfaloc_call_F(record, PFAM_PfaLocIsTransient);
    return r == MISSING ? 0 : r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_versioning(pfa_file *record)
try {
    int r = pfaloc_call_F(record, PFAM_PfaLocGetVersioning);
    // The default is 1 | 2 = 3, so pfa_compare also orders by version where a location does not
    // answer this query.
    return r == MISSING ? PFA_VERSIONING_1 | PFA_VERSIONING_NUMBERED : r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_allows_drafix(pfa_file *record)
try {
    // Only an explicit 0 from the location allows it: the -1 of a missing method gives 0 here.
    return pfaloc_call_F(record, PFAM_PfaLocDisallowsDrafix) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_property(pfa_file *record, int property, char *out)
try {
    if (property < 1 || property > 11 || !out)
        return PFA_E_INVALID_INPUT;
    // Emptied first, so the caller finds a terminated string even when the method is missing.
    out[0] = '\0';
    int r = pfaloc_call_FIP(record, PFAM_PfaGetProperty, property, out);
    return r == MISSING ? PFA_E_NOT_VALID : r;
}
QMO_C_CATCH(pfaConv)

int pfa_loc_property_5(pfa_file *record)
try {
    char value[PFA_NAME_SIZE];
    int r = pfaloc_call_FIP(record, PFAM_PfaGetProperty, 5, value);
    // The dispatcher is called directly because pfa_get_property would turn the missing method
    // into PFA_E_NOT_VALID, a code the method itself might give. The value is read only after
    // PFA_E_NO_ERROR, as nothing has initialised it before.
    if (r == MISSING)
        return pfa_is_pdm_workspace(record) ? 0 : 1;
    return r == PFA_E_NO_ERROR && strcmp(value, "true") == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_is_logically_online(pfa_file *record)
try {
    // As with drafix, a missing method gives 0; only a location that answers 0 counts as online.
    return pfaloc_call_F(record, PFAM_PfaLocIsLogicalOffline) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_icon_paths(pfa_file *record, void *list, int *count)
try {
    if (!list || !count)
        return PFA_E_INVALID_INPUT;
    int r = pfaloc_call_FPP(record, PFAM_PfaGetIconPaths, list, count);
    return r == MISSING ? PFA_E_NOT_VALID : r;
}
QMO_C_CATCH(pfaConv)

int pfa_get_2nd_content_msg(pfa_file *record, void *a, void *b, void *c, void **out, void *d)
try {
    if (!out)
        return 0;
    int r = pfaloc_call_FPPPPP(record, PFAM_PfaGet2ndContentMsg, a, b, c, out, d);
    // A missing method writes nothing, so the output is cleared here. For any other failure its
    // content is left to the method.
    if (r == MISSING)
        *out = nullptr;
    return r == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_transaction_owner(pfa_file *record, pfa_file *owner)
try {
    int r = pfaloc_call_FF(record, PFAM_PfaGetTransactionOwner, owner);
    return r == MISSING ? PFA_E_NOT_FOUND : r;
}
QMO_C_CATCH(pfaConv)

int pfa_open_transaction(pfa_file *record, int number, void *pointer)
try {
    int r = pfaloc_call_FIP(record, PFAM_PfaOpenTransaction, number, pointer);
    return r == MISSING ? 0 : r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_add_transaction_hints(pfa_file *record, int number, void *pointer)
try {
    int r = pfaloc_call_FIP(record, PFAM_PfaAddTransactionHints, number, pointer);
    return r == MISSING ? 0 : r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_test_transaction(pfa_file *record, int number, void *pointer, int *out1, int *out2)
try {
    // Both outputs are zeroed before the call because a missing method also returns 0, and the
    // caller could not tell that they were never written.
    if (out1)
        *out1 = 0;
    if (out2)
        *out2 = 0;
    int r = pfaloc_call_FIPPP(record, PFAM_PfaTestTransaction, number, pointer, out1, out2);
    return r == MISSING ? 0 : r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_close_transaction(pfa_file *record, int number, int *out1, int *out2)
try {
    if (out1)
        *out1 = 0;
    if (out2)
        *out2 = 0;
    int r = pfaloc_call_FIPP(record, PFAM_PfaCloseTransaction, number, out1, out2);
    return r == MISSING ? 0 : r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_txn_msg_get_info(int type, void *a, void *b, void *c, void *d)
try {
    // These two message calls go by location type, having no record, and hand the -1 of a missing
    // method on unchanged.
    return pfaloc_call_PPPP(type, PFAM_PfaTxnMsgGetInfo, a, b, c, d);
}
QMO_C_CATCH(pfaCallConv)

int pfa_txn_msg_free(int type, void *a)
try {
    return pfaloc_call_P(type, PFAM_PfaTxnMsgFree, a);
}
QMO_C_CATCH(pfaCallConv)

int pfa_same_location(pfa_file *a, pfa_file *b)
try {
    if (!pfaValid(a) || !pfaValid(b) || a->location != b->location)
        return 0;
    bool caseSensitive = pfa_loc_case_sensitive(a) != 0;
    // These two fields must match in every case; the allowance for host names further down covers
    // LOC1 alone.
    if (!sameField(a, b, PFA_FIELD_LOC3, caseSensitive) || !sameField(a, b, PFA_FIELD_LOC2, caseSensitive))
        return 0;
    if (sameField(a, b, PFA_FIELD_LOC1, caseSensitive))
        return 1;
    // Different hosts still match on the standard file system if both mean this machine: an empty
    // host against this machine's name gives 1, but against another machine's name 0.
    return a->location == PfaStdFilesystem &&
                   isThisMachine(pfaFieldText(a, PFA_FIELD_LOC1), pfaFieldLen(a, PFA_FIELD_LOC1)) &&
                   isThisMachine(pfaFieldText(b, PFA_FIELD_LOC1), pfaFieldLen(b, PFA_FIELD_LOC1))
               ? 1
               : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_compare(pfa_file *a, pfa_file *b)
try {
    // Null sorts first: a null against a record gives 0 - 1 = -1, the reverse 1, and two nulls 0.
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    if (a->location != b->location)
        return a->location < b->location ? -1 : 1;
    if (int c = strcmp(a->name, b->name))
        return c < 0 ? -1 : 1;
    // The location is asked only when the versions differ. Versions 3 and 5 give -1 if the
    // numbered bit is set, otherwise the records compare equal.
    if (a->version != b->version && (pfa_loc_versioning(a) & PFA_VERSIONING_NUMBERED))
        return a->version < b->version ? -1 : 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_local_fs(pfa_file *record)
try {
    if (!pfaValid(record))
        return 0;
    if (record->location == PfaStdFilesystem)
        return 1;
    // A UNC record counts as local only while the UNC check is disabled.
    return record->location == PfaUNC && pfa_cmd_unc_check_disabled() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
