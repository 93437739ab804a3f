/*
** The engine's typed parameter value, NeutralSymval, and small helpers the
** PDM layer, the converters and the builders share: model full names, PDM
** reserved attribute names, ND type names with a final "W", the state-icon
** value, the conversion of a J01 parameter value, user symbols of a model
** header, dependency-type tests and two process-wide values.
**
** Only the thread of the exported interface comes here, under its lock.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "modeldata/pobject.h"

class ND_ParamValue_J01;

enum {
    NEUTRAL_REAL = 50,
    NEUTRAL_TEXT = 51,
    NEUTRAL_INT = 52,
    NEUTRAL_BOOL = 53,
    NEUTRAL_NONE = 58,
    NEUTRAL_ICON = 60,
    NEUTRAL_LINK = 61,
    NEUTRAL_USER = 62,
    NEUTRAL_TEXT_MAX = 80,    /* characters of a text value; its terminator sits at 80 */
    NEUTRAL_VALUE_UNITS = 84, /* the value area in UTF-16 units */
    PDM_FULL_NAME_MAX = 260,  /* a full name's buffer, terminator included */
};

/* The texts of kinds 60 to 62: copies in core memory the value area points
** to (see ndneutral.h). */
struct nd_neutral_icon {
    char *name;
    char16_t *description;
};
struct nd_neutral_link {
    int32_t label_kind; /* 1 a text label, 2 an icon label, 0 none */
    char16_t *label;
    char16_t *url;
};
struct nd_neutral_user {
    char16_t *full_name;
    char16_t *email;
};

/* A kind and a value area: a double (50), a text of at most 80 UTF-16
** units (51), an int (52), a bool in one byte (53); 58 has no value. The
** converters keep kinds 60 to 62 in the same area in a layout of their own.
** A copy moves 8 value bytes for 50, two per character plus two for 51, 4
** for 52, 2 for 53 and none for other kinds. */
class NeutralSymval {
public:
    /* A kind outside 50 to 53 other than 58 is reported and becomes 58. For
    ** 51 value is a UTF-16 text; for 53 one byte is read. */
    NeutralSymval(int kind, const void *value);
    explicit NeutralSymval(const char16_t *text);
    /* The multibyte text in wide form. */
    explicit NeutralSymval(const char *text);
    explicit NeutralSymval(int value);
    explicit NeutralSymval(double value);
    explicit NeutralSymval(bool value);
    NeutralSymval(const NeutralSymval &other);
    NeutralSymval &operator=(const NeutralSymval &) = delete;

    /* The value bytes a copy moves for this value. */
    int value_bytes() const;

    int32_t kind;
    union {
        double real;
        char16_t text[NEUTRAL_VALUE_UNITS];
        int32_t integer;
        bool boolean;
        nd_neutral_icon icon;
        nd_neutral_link link;
        nd_neutral_user user;
        unsigned char bytes[2 * NEUTRAL_VALUE_UNITS];
    } value;

private:
    void set_text(const char16_t *text);
};

/* Copies text (null as empty) into dst, which holds units UTF-16 units:
** at most units - 1 of them, then the terminator; a cut never keeps the
** first half of a surrogate pair. True when the text was cut. */
bool nd_copy_wide_cut(char16_t *dst, const char16_t *text, int units);

/* Read by the J01 builder and the ND-backed PDM objects; 1 at load. The
** setter answers the previous value. */
int nd_j01_instances_by_name();
int nd_set_j01_instances_by_name(int value);

/* Splits NAME<GENERIC>.TYPE: the text ends at the first "<", the first ">"
** and the first ".", each looked for in the whole text; name runs from the
** start, generic from after "<" and extension from after "." to the next
** end. A missing part is empty. A null name or one of 260 characters or more
** gives three empty parts. */
void nd_split_pdm_name(const char *full_name, xstring &name, xstring &generic, xstring &extension);
/* name (null as empty), "<" generic ">" when generic is not empty, "."
** extension when one is given. */
qmoString nd_build_pdm_name(const char *name, const char *generic, const char *extension);

/* 1 for the attribute names the PDM keeps for itself, exact and
** case-sensitive; "QVL_COMMON_NAME" only while the store's common-name
** switch is on. */
int nd_is_pdm_reserved_name(const char *name);
int nd_is_pdm_reserved_name(const char *name, int common_name_switch);

/* 1 when the names are equal, or a ends in "W", is one character longer
** than b and agrees with it in the others. */
int nd_type_name_matches(const char *a, const char *b);

/* The neutral form of a J01 parameter value, or null for a null value or a
** null text. The result is one process-wide value, valid until the next
** call, which deletes it. */
NeutralSymval *nd_param_value_j01_to_neutral(ND_ParamValue_J01 *value);

/* A new value record of the store (kind 60; free it with symval_release):
** the icon of a state that allows or does not allow a new version, and the
** message text describing it. */
pobj_value *nd_state_icon_value(bool allowed);
/* For "QVL_PP_STATE_ICON", *out becomes the state-icon value and the answer
** is true; false for other names. */
bool nd_state_icon_param(const char *name, bool allowed, pobj_value **out);

/* Every user symbol of the model's header of kind 3 gets kind 1. */
void nd_reset_user_symbol_kinds(void *model);
/* Appends a symbol of kind 3 to the model's header: the name cut to 31
** characters, the value from neutral (none for null). The new record, or
** null when the model has no header. */
pobj_param *nd_add_user_symbol(void *model, const char16_t *name, const NeutralSymval *neutral);
/* The int value of the model's symbol of that name; 0 when absent. */
int nd_user_symbol_value(void *model, const char16_t *name);

/* Propagates the ND attached to a record for a family-table instance, with
** kind mask 0x300000. */
void nd_propagate_instance_nd(pfa_file *record);

const char *nd_xstring_text_or_null(const xstring &text);
const char *nd_xstring_text_or_empty(const xstring &text);

/* Whether a dependency type above 0 has a bit of the mask. */
template <int Mask> bool nd_dep_type_has(int type) { return type > 0 && (type & Mask) != 0; }
inline bool nd_dep_type_has_0x8000(int type) { return nd_dep_type_has<0x8000>(type); }
inline bool nd_dep_type_has_0x20a0000(int type) { return nd_dep_type_has<0x20a0000>(type); }
inline bool nd_dep_type_has_0x20(int type) { return nd_dep_type_has<0x20>(type); }
inline bool nd_dep_type_has_0x200000(int type) { return nd_dep_type_has<0x200000>(type); }

/* True when the stored full name (the library between "<" and ">" when
** not empty) equals name ignoring case and the current full name does
** not. */
bool nd_dependency_name_matches(const char16_t *stored_name, const char16_t *stored_library,
                                const char16_t *current_name, const char16_t *current_library, const char16_t *name);
