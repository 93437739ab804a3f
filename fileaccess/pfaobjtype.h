/*
** The object-type table: one row per kind of file the layer names, with its
** extension, display name, name limits, model-file type and flags, and the
** lookups by type id, extension, display name and model-file type.
**
** The static rows (pfaobjtype.def) live for the process; rows added at run
** time are never freed. A sorted array of row pointers (by type id, equal
** ids in table order) is built on the first lookup, the extension index (by
** extension, equal extensions in type-id order) on the first lookup by
** extension; both are re-sorted after every change. An unknown type id is
** never an error: the "All File" row of type -1 answers.
**
** The table, its indexes and the process-wide result buffers are unlocked:
** they are changed from one thread. The registered directory lists take
** their own mutex while several threads run.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* Flag bits of a row. */
enum {
    OBJ_TYPE_FOLDS_CASE = 0x1,      /* names are folded to lower case */
    OBJ_TYPE_ANY_CHARS = 0x2,       /* names may hold any character */
    OBJ_TYPE_OTHER_VENDOR = 0x4,    /* a format of other vendors */
    OBJ_TYPE_FLAG_8 = 0x8,          /* set on a few rows; nothing reads it */
    OBJ_TYPE_EXT_ALLOCATED = 0x10,  /* the extension text is a run-time copy */
    OBJ_TYPE_SHARED_EXT = 0x20,     /* the extension does not decide the type */
    OBJ_TYPE_FLAG_40 = 0x40,        /* set on a few rows; nothing reads it */
    OBJ_TYPE_NAME_GIVEN = 0x80,     /* a display name was given with the switch off */
    OBJ_TYPE_SUBCLASSES = 0x100,    /* files of the type have subclasses */
    OBJ_TYPE_INSTANCES = 0x200,     /* names may name a family-table instance */
    OBJ_TYPE_NAME_ALLOCATED = 0x400 /* the display name is a run-time copy */
};

enum {
    OBJ_TYPE_NONE = -1,             /* the "All File" row's type */
    OBJ_TYPE_NO_EXT = -2,           /* no row has the extension */
    OBJ_TYPE_DYNAMIC_BASE = 750000, /* run-time ids follow it */
    OBJ_TYPE_TEXT_MAX = 260,        /* extension and pattern buffers, terminator included */
    OBJ_TYPE_REGISTERED_LISTS = 7   /* registered directory lists 1 to 7 */
};

struct obj_type {
    int32_t type;
    const char *ext; /* upper case, no dot; "" when none */
    const char *display_name;
    int32_t max_name_len;
    int32_t obj_class;   /* 0 sketch, 1 part, 2 assembly, 3 drawing-like, ...; -1 */
    int32_t namelist_id; /* -1 when none */
    const char *icon;    /* null or "" when none */
    int32_t viz_type;    /* the model file format's type; 0 when none */
    uint32_t flags;
    int32_t primary_type; /* derived on first use of obj_type_primary_type */
};

typedef int (*obj_type_map_fn)(int type);
typedef int (*obj_type_icon_fn)(int type, const char *icon, const char *display_name, void *data);

VYR_BEGIN_C

/* The row of the type; the type -1 row when there is none. Never null. */
obj_type *search_by_type(int type);

const char *obj_type_get_ext(int type);
const char *obj_type_get_display_name(int type);
int obj_type_get_max_name_len(int type);
int obj_type_get_class(int type);
int obj_type_get_namelist_id(int type);
/* The row's icon; with use_generic a row without one answers
** "generic_nonqvl" for another vendor's format, else "generic_qvl". */
const char *obj_type_get_icon(int type, int use_generic);
int obj_type_get_viz_type(int type);
/* The category that model files are written and opened with: the model-file
** type, 0 when none (never the class). */
int obj_type_get_category(int type);
/* 1 when names of the type keep their case (flag 0x1 clear). */
int obj_type_keeps_case(int type);
int obj_type_any_chars(int type);
int obj_type_is_other_vendor(int type);
int obj_type_has_flag_8(int type);
int obj_type_shares_ext(int type);
int obj_type_has_flag_40(int type);
int obj_type_display_name_given(int type);
int obj_type_has_subclasses(int type);
int obj_type_allows_instances(int type);
/* 1 when the type has a row of its own (not the type -1 row). */
int obj_type_is_known(int type);
/* 1 for a present type added at run time. */
int obj_type_is_runtime(int type);
/* The type the row's extension maps to; the row's own for a shared
** extension or none. Computed for all rows on first use. */
int obj_type_primary_type(int type);

/* The extension as wide text in a process-wide buffer the next call
** overwrites. */
const wchar16 *obj_type_get_wext(int type);
/* The extension into out (OBJ_TYPE_TEXT_MAX units); 1 when the type is known,
** 0 when not or for a null out. */
int obj_type_copy_wext(int type, wchar16 *out);

/* A file-name pattern for the types in a process-wide buffer the next call
** overwrites: "*.EXT*" for one type, "*{.EXT1,.EXT2}*" for several. */
const char *obj_type_pattern(const int *types, int count);
/* "*.ext*" for one type into out (OBJ_TYPE_TEXT_MAX bytes, cut to fit); with
** the switch a shared extension loses its last character to the star; type
** 37 gets the assembly pattern first. 1, or 0 and "" without extension. */
int obj_type_wildcard(int type, char *out, int shared_switch);
/* The same as wide text, or "/|/" for a positive type without extension;
** at most size units (1 to 260), terminated. 1 for a non-empty text, 0
** otherwise (nothing written for a bad size). */
int obj_type_wildcard_w(int type, wchar16 *out, int size);

int obj_type_is_known_wext(const wchar16 *ext);
/* -2 for null or an extension no row has. */
int obj_type_from_wext(const wchar16 *ext);

/* Row orders: by type id, then table order; by extension in byte order,
** then by type id. Arguments are row pointers. */
int obj_type_compare_type(const void *a, const void *b);
int obj_type_compare_ext(const void *a, const void *b);

/* Report each row whose value differs from fn's as a serious internal
** error; 1. */
int obj_type_verify_namelist_ids(obj_type_map_fn fn);
int obj_type_verify_viz_types(obj_type_map_fn fn);
/* fn for every row with an icon, in type order; the count of non-zero
** answers. */
int obj_type_for_each_icon(obj_type_icon_fn fn, void *data);
/* 1 for the geometry kernel's application file types. */
int obj_type_is_kernel_app(int type);
/* The other vendors' formats (826 first, then each such type in type
** order) into out, which holds at least the count; the count. A null out
** answers the count alone. */
int obj_type_other_vendor_list(int *out);
/* 1 when the row's flag 0x4 changed; 0 for an unknown type or no change. */
int obj_type_set_other_vendor(int type, int on);
/* A new row for an extension no row has: its type id (from 750001), or -1
** with an information note. */
int add_obj_type(const wchar16 *ext, const wchar16 *display_name, int other_vendor);

/* The type of the first row with the extension (upper-cased first); -2 for
** null or none. "" finds the type -1 row. */
int obj_type_from_ext(const char *ext);
/* The first row in type order whose display name matches ignoring case; -1
** when none. */
int obj_type_from_display_name(const char *display_name);
/* The first row in type order with the model-file type; -1 when none. */
int obj_type_from_file_type(int viz_type);
/* Gives the row a copy of the upper-cased extension and, when given, of the
** display name (flag 0x80 set with the switch 0, cleared otherwise). 0. */
int obj_type_set_ext(int type, const char *ext, const char *display_name, int name_switch);

/* Registered directory lists 1 to 7 (names of at most 259 units). add: 1
** when the number exists (the directory added unless present); remove: 1
** when the directory was found and removed. */
int pfa_registered_dir_add(int number, const wchar16 *dir);
int pfa_registered_dir_remove(int number, const wchar16 *dir);
/* 1 and the file joined to the first directory of the list, in order of
** addition, that holds it (any case of name and extension); else 0. out
** holds 260 units. */
int pfa_registered_dir_find(const wchar16 *file, int number, wchar16 *out);

VYR_END_C
