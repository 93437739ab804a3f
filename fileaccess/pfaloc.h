/*
** Location types and method dispatch. A file-access record reaches its file
** through its location type: a row of 98 methods in a process-wide registry
** of 15 rows. The layer never calls a file system itself; it looks the
** method up for the record's location type and calls it through the typed
** dispatcher of the method's calling sequence (pfaloc_call_FL, ...). A
** location leaves a method it lacks empty; the dispatcher then answers -1
** and each caller has its own answer for that.
**
** Registration opens one type at a time (pfa_loc_register_setup (t) ...
** pfa_loc_register_setup (0)) and holds the registration lock meanwhile.
** Lookups take no lock: the rows are filled before concurrent use and a
** slot is one word.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum {
    NoLocation = 0,
    PfaStdFilesystem = 1,
    UniFilesystem = 2,
    PfaWorkspace = 3,
    PfaUNC = 4,
    PfaInSession = 5,
    PfaLedgerway = 6,
    PfaList = 7,
    PfaStdio = 8,
    PfaCommonspace = 9,
    PfaFavorites = 10,
    PfaZip = 11,
    PfaIdeas = 12,
    PfaSandbox = 13,
    PFA_LOC_TYPES = 15, /* row 14 has no name */
};

/* PLM_CALL_F = 0, ... PLM_CALL_FIIIPP = 35. */
enum {
#define PLM_SEQ(code, letters, form, params, args) PLM_CALL_##letters = code,
#include "fileaccess/pfaloc_calls.def"
    PLM_CALL_CODES
};

/* PFAM_PfaDeviceIdx = 0, ... PFAM_PfaGetIconPaths = 97. */
enum {
#define PFA_METHOD(number, name, seq, stream) PFAM_##name = number,
#include "fileaccess/pfaloc_methods.def"
    PFA_METHODS
};

/* Bits of PfaLocGetVersioning. */
enum { PFA_VERSIONING_1 = 0x1, PFA_VERSIONING_NUMBERED = 0x2, PFA_VERSIONING_INSTANCE_OF_GENERIC = 0x4 };

/* A registry slot; each dispatcher casts it back to its calling sequence,
** which registration has checked against the method table. (The type any
** function pointer converts to and from without a cast warning.) */
typedef void (*pfaloc_method_fn)(void);

#define PLM_UNPAREN(...) __VA_ARGS__
#define PLM_AFTER_COMMA(first, ...) __VA_ARGS__
#define PLM_FN_REC(params) (pfa_file * f PLM_UNPAREN params)
#define PLM_FN_STREAM(params) (pfa_file * f, pfa_stream * s PLM_UNPAREN params)
#define PLM_FN_TWO(params) (pfa_file * f, pfa_stream * s, pfa_file * g, pfa_stream * gs PLM_UNPAREN params)
#define PLM_FN_STANDBY(params) (pfa_file * f, pfa_stream * s, pfa_file * g PLM_UNPAREN params)
#define PLM_FN_LOC(params) (PLM_AFTER_COMMA params)
/* The method types: pfaloc_FL_fn, ... */
#define PLM_SEQ(code, letters, form, params, args) typedef int(*pfaloc_##letters##_fn) PLM_FN_##form(params);
#include "fileaccess/pfaloc_calls.def"

VYR_BEGIN_C

/* ---- registration: 1 done, 0 refused (each refusal reported) ---- */

/* Opens registration of a new type 1 to 14; 0 closes the open one. */
VYR_EXPORT int pfa_loc_register_setup(int type);
/* Re-opens a registered type to add methods. */
VYR_EXPORT int pfa_loc_register_append(int type);
VYR_EXPORT void pfa_loc_method_register(int type, int method, int code, pfaloc_method_fn fn);
VYR_EXPORT void pfa_loc_method_unregister(int type, int method);
/* Whether `type`, being registered, may take methods of `from`. */
VYR_EXPORT int pfa_loc_type_inherit_methods(int type, int from);
VYR_EXPORT int pfa_loc_inherit_all_methods(int type, int from);
/* 1 when the copied slot holds a method. */
VYR_EXPORT int pfa_loc_inherit_method(int type, int from, int method);
/* Empties a registered row but PfaClaimLocation; PfaAccess answers 0. */
VYR_EXPORT int pfa_location_unregister(int type);
VYR_EXPORT int pfa_loc_is_registered(int type);

/* ---- lookup ---- */

/* 1 and *fn when the type has the method under that calling sequence. */
VYR_EXPORT int pfaloc_get_func_low(int type, int method, int code, pfaloc_method_fn *fn);
/* The same for the record in *record: 1 found, 0 not, 21 when a substituted
** record lacks its stream. A method that needs the stream replaces *record
** by the donor its stream holds, as often as the donors are substituted. */
VYR_EXPORT int pfaloc_get_func(pfa_file **record, int method, int code, pfaloc_method_fn *fn);
/* 0 invalid or out of range, 0 for an empty slot; else the location's own
** PfaLocSupportsMethod answer, -1 (true) when it has none. */
VYR_EXPORT int pfaloc_supports_method(pfa_file *record, int method);

/* ---- the typed dispatchers: -1 when the method is missing, 21 when a
** stream it needs is missing, else the method's answer ---- */
#define PLM_DISPATCH_REC(letters, params) int pfaloc_call_##letters(pfa_file *f, int method PLM_UNPAREN params)
#define PLM_DISPATCH_STREAM PLM_DISPATCH_REC
#define PLM_DISPATCH_TWO(letters, params)                                                                              \
    int pfaloc_call_##letters(pfa_file *f, int method, pfa_file *g PLM_UNPAREN params)
#define PLM_DISPATCH_STANDBY PLM_DISPATCH_TWO
#define PLM_DISPATCH_LOC(letters, params) int pfaloc_call_##letters(int type, int method PLM_UNPAREN params)
#define PLM_SEQ(code, letters, form, params, args) VYR_EXPORT PLM_DISPATCH_##form(letters, params);
#include "fileaccess/pfaloc_calls.def"

/* ---- query wrappers ---- */

/* The location string into buffer (260 bytes) and the type into *type: 0 or
** the method's code, 11 invalid, -1 without the method. */
VYR_EXPORT int pfa_get_location_string(pfa_file *record, char *buffer, int *type);
VYR_EXPORT int pfa_get_neutral_location(pfa_file *record, char *buffer, int *type);
/* 0, 64 or 128. */
VYR_EXPORT int pfaloc_viz_tag_control(pfa_file *record, void *hint, int kind);
/* The cached answer, else the location's; -1 (true) without the method. */
VYR_EXPORT int pfa_is_remote_mounted(pfa_file *record);
VYR_EXPORT int pfa_loc_case_sensitive(pfa_file *record);
VYR_EXPORT int pfa_loc_is_transient(pfa_file *record);
/* PFA_VERSIONING_ bits. */
VYR_EXPORT int pfa_loc_versioning(pfa_file *record);
VYR_EXPORT int pfa_loc_allows_drafix(pfa_file *record);
/* Property 1 to 11 as text into out (260 bytes): the method's code, 9 for a
** bad number or null out, 11 without the method. */
VYR_EXPORT int pfa_get_property(pfa_file *record, int property, char *out);
VYR_EXPORT int pfa_loc_property_5(pfa_file *record);
VYR_EXPORT int pfa_loc_is_logically_online(pfa_file *record);
VYR_EXPORT int pfa_get_icon_paths(pfa_file *record, void *list, int *count);
VYR_EXPORT int pfa_get_2nd_content_msg(pfa_file *record, void *a, void *b, void *c, void **out, void *d);
VYR_EXPORT int pfa_get_transaction_owner(pfa_file *record, pfa_file *owner);
VYR_EXPORT int pfa_open_transaction(pfa_file *record, int number, void *pointer);
VYR_EXPORT int pfa_add_transaction_hints(pfa_file *record, int number, void *pointer);
VYR_EXPORT int pfa_test_transaction(pfa_file *record, int number, void *pointer, int *out1, int *out2);
VYR_EXPORT int pfa_close_transaction(pfa_file *record, int number, int *out1, int *out2);
VYR_EXPORT int pfa_txn_msg_get_info(int type, void *a, void *b, void *c, void *d);
VYR_EXPORT int pfa_txn_msg_free(int type, void *a);

/* ---- comparisons that depend on the location ---- */

/* 1 when both lie in the same place (a file-system host may be this
** machine's name or empty on either side). */
VYR_EXPORT int pfa_same_location(pfa_file *a, pfa_file *b);
/* Null first, then location type, name text, and the version where the
** location numbers versions. */
VYR_EXPORT int pfa_compare(pfa_file *a, pfa_file *b);
VYR_EXPORT int pfa_is_local_fs(pfa_file *record);

VYR_END_C

/* Names for reports; "?" for a number outside the tables. */
const char *pfaloc_method_name(int method);
const char *pfaloc_type_name(int type);
const char *pfaloc_call_name(int code);

/* pfa_loc_method_register for a method declared noexcept: the dispatchers
** reach it without the exception barrier's frame. */
void pfa_loc_method_register_nothrow(int type, int method, int code, pfaloc_method_fn fn);
template <class... A> inline void pfa_loc_method_register(int type, int method, int code, int (*fn)(A...) noexcept)
{
    pfa_loc_method_register_nothrow(type, method, code, (pfaloc_method_fn)fn);
}
