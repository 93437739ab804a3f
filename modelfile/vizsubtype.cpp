/*
 * Maps model subtypes between numbers, names and message texts, decides which of them an object
 * type accepts or lists, and finds the subtype or the authoring type of a file record. A subtype
 * is its row number in one constant table, with negative values for none and generic, and the
 * menus and rules further down use those row numbers directly. A file's subtype comes from a quick
 * query on its location when that answer stands, and otherwise from opening its header. Retyping
 * combines the extension with the author attribute and writes the record only when the type
 * changes.
 */
#include "modelfile/vizsubtype.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/msgfile.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfasubclass.h"
#include "modelfile/vizheader.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizswitch.h"

namespace {

struct subtype_row {
    const char *name;
    int32_t message;
};

// The position of a row is its subtype number, so BULK is 1 and CONFIGURE_ASM is 27. The lists and
// constants below hold these numbers as literals; inserting or moving a row would silently change
// their meaning. The message ids follow no order and can't be computed from the index.
constexpr subtype_row kSubtypes[VIZ_SUBTYPE_COUNT] = {
    {"", 0},
    {"BULK", 0xE4C006},
    {"INTRCH", 0xE4C007},
    {"SUBST_INTCHG", 0xE4C008},
    {"FUNC_INTCHG", 0xE4C009},
    {"REGEN_BACKUP", 0xE4C00A},
    {"REG_MFG", 0xE4C00B},
    {"SMT_MFG", 0xE4C00C},
    {"HARNESS_MFG", 0xE4C00D},
    {"MOLD", 0xE4C00E},
    {"CAST", 0xE4C00F},
    {"DIEFACE", 0xE4C010},
    {"CMM", 0xE4C011},
    {"CAV", 0xE4C012},
    {"PROCESS", 0xE4C013},
    {"SCAN_SET", 0xE4C014},
    {"ASSEM_MFG", 0xE4C015},
    {"PART_MFG", 0xE4C016},
    {"SKEL_MODEL", 0xE4C017},
    {"NC_MODEL", 0xE4C018},
    {"MOLD_TOP_ASM", 0xE4C01B},
    {"EXT_SIMP_REP", 0xE4C02A},
    {"SHEETMETAL", 0xE4C031},
    {"FIGURE", 0xE4C02D},
    {"WELDMENT", 0xE4C02E},
    {"POSEFIG", 0xE4C037},
    {"POSEFIG_SEGMENT", 0xE4C038},
    {"CONFIGURE_ASM", 0xE4C036},
};

} // namespace

extern "C" const char *viz_subtype_name(int index)
{
    return index >= 0 && index < VIZ_SUBTYPE_COUNT ? kSubtypes[index].name : "";
}

extern "C" int viz_subtype_from_name(const char *name)
{
    if (!name || !*name)
        return -1;
    // These two names are aliases for rows 25 and 26 and don't survive a round trip:
    // viz_subtype_name(25) gives "POSEFIG". The table's own names for those rows are found by the
    // loop.
    if (std::strcmp(name, "TOP_POSEFIG") == 0)
        return 25;
    if (std::strcmp(name, "SUB_POSEFIG") == 0)
        return 26;
    for (int i = 1; i < VIZ_SUBTYPE_COUNT; ++i)
        if (std::strcmp(name, kSubtypes[i].name) == 0)
            return i;
    return -1;
}

extern "C" int32_t viz_subtype_message_id(int data_type, int subtype)
{
    if (subtype == VIZ_SUBTYPE_NONE)
        return 0xE4C005;
    // The generic text depends on the object type: one for assemblies (1), one for parts (2) and a
    // shared one for the rest.
    if (subtype == VIZ_SUBTYPE_GENERIC)
        return data_type == 1 ? 0xE4C003 : data_type == 2 ? 0xE4C002 : 0xE4C004;
    // Row 0 has no message, and the range test keeps other negative values from indexing the
    // table.
    return subtype >= 1 && subtype < VIZ_SUBTYPE_COUNT ? kSubtypes[subtype].message : 0;
}

/* ---- allowed subtypes and menu lists ---- */

namespace {

// Object types as pfa_get_obj_type and obj_type_from_ext give them, so they can be compared with
// those results directly.
enum : int {
    kAssembly = 1,
    kPart = 2,
    kDrawing = 4,
    kManufacturing = 37,
    kUgFile = 872,
    kUgPart = 925,
    kInventorPart = 881,
    kInventorAssembly = 882,
    kSwPart = 887,
    kSwDrawing = 889,
    kSwAssembly = 891,
    kConceptPart = 10030,
    kSecondPart = 10031,
};

// Two unrelated sets of numbers: the kSubtype values are row numbers of kSubtypes and have to
// follow it, while the kAttr values select a file attribute in fileAttribute.
enum : int {
    kSubtypeFigure = 23,
    kSubtypeWeldment = 24,
    kSubtypeSheetmetal = 22,
    kSubtypePosefig = 25,
    kSubtypeConfigure = 27,
    kAttrAuthor = 1,
    kAttrSubclass = 2,
    kAttrModelKind = 3,
};

/* The manufacturing subtypes in menu order, shared by assemblies and
** manufacturing models. */
constexpr int kMfgMenu[] = {17, 16, 12, 7, 10, 9, 11, 8, 6};

bool inList(int value, const int *list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i] == value)
            return true;
    return false;
}

// Takes the length from the array's type, so a list can grow without a count to keep in step.
template <size_t N> bool inList(int value, const int (&list)[N]) { return inList(value, list, N); }

// The copy belongs to the caller of viz_allowed_subtypes; null when the memory could not be had.
int *copyList(const int *list, int count)
{
    auto *out = (int *)getmem(sizeof(int) * (size_t)count);
    if (out)
        memcpy(out, list, sizeof(int) * (size_t)count);
    return out;
}

/* The location's file attribute as text; 0 on success. */
int fileAttribute(pfa_file *record, int attribute, char *out) { return pfa_get_property(record, attribute, out); }

} // namespace

int viz_subtype_message(int object_type, int subtype, char16_t *text_out)
{
    if (!text_out)
        return 0;
    text_out[0] = 0;
    /* -2 and -3 have messages of their own; other values outside the table
    ** have none. */
    int32_t id = viz_subtype_message_id(object_type, subtype);
    if (id == 0)
        return 0;
    const wchar16 *text = nullptr;
    msg_translate(id, &text);
    int i = 0;
    // Copies at most VIZ_SUBTYPE_TEXT_SIZE - 1 units, 259, which leaves room for the terminator. A
    // null translation gives an empty text, and the result is still 1.
    for (; text && text[i] && i < VIZ_SUBTYPE_TEXT_SIZE - 1; ++i)
        text_out[i] = text[i];
    text_out[i] = 0;
    return 1;
}

// Accepts more than viz_allowed_subtypes lists, so a value missing from a menu can still be valid.
// An assembly accepts 2, 3 and 4 whatever the interchange switch says, and 25 with the posefig
// switch off; a part accepts 26, which its menu leaves out.
int viz_subtype_allowed(int object_type, int subtype)
{
    // Tested before the type, so having no subtype is accepted even for object types without a
    // case below.
    if (subtype == VIZ_SUBTYPE_NONE)
        return 1;
    switch (object_type) {
    case kAssembly: {
        static constexpr int kAllowed[] = {2, 3, 4, 13, 14, 15, 19, 20, 21, VIZ_SUBTYPE_GENERIC, 25, 26};
        if (inList(subtype, kAllowed) || inList(subtype, kMfgMenu))
            return 1;
        // Figure and configure are left out of kAllowed because their switches decide at the time
        // of the call.
        if (subtype == kSubtypeFigure)
            return viz_figure_subtype() ? 1 : 0;
        if (subtype == kSubtypeConfigure)
            return viz_configure_subtype() ? 1 : 0;
        return 0;
    }
    case kPart: {
        static constexpr int kAllowed[] = {1, 18, 22, 26, VIZ_SUBTYPE_GENERIC};
        return inList(subtype, kAllowed) ? 1 : 0;
    }
    case kManufacturing: return inList(subtype, kMfgMenu) ? 1 : 0;
    case kInventorPart: return subtype == kSubtypeSheetmetal ? 1 : 0;
    case kInventorAssembly: return subtype == kSubtypeWeldment ? 1 : 0;
    case kConceptPart: return subtype == 18 ? 1 : 0;
    case kSecondPart: return subtype == 1 ? 1 : 0;
    default: return 0;
    }
}

int viz_allowed_subtypes(int object_type, int **list_out)
{
    if (!list_out)
        return 0;
    *list_out = nullptr;
    // The fullest case is an assembly with every switch on: 2 + 8 + 3 + 9 = 22 of the 40 slots.
    // The add helper doesn't test the bound, so longer menus must be counted against it.
    int list[40];
    int n = 0;
    auto add = [&](std::initializer_list<int> values) {
        for (int v : values)
            list[n++] = v;
    };
    switch (object_type) {
    case kAssembly:
        add({VIZ_SUBTYPE_NONE, VIZ_SUBTYPE_GENERIC});
        // The switch swaps the interchange entries: 3 and 4 when it is on, 2 alone when it is off.
        if (pfa_interchange_switch())
            add({3, 4, 13, 14, 15, 19, 20, 21});
        else
            add({2, 13, 14, 15, 19, 20, 21});
        if (viz_posefig_subtype())
            add({kSubtypePosefig});
        if (viz_figure_subtype())
            add({kSubtypeFigure});
        if (viz_configure_subtype())
            add({kSubtypeConfigure});
        for (int v : kMfgMenu)
            list[n++] = v;
        break;
    case kPart: add({VIZ_SUBTYPE_NONE, VIZ_SUBTYPE_GENERIC, 18, 1, 22}); break;
    case kManufacturing:
        add({VIZ_SUBTYPE_NONE});
        for (int v : kMfgMenu)
            list[n++] = v;
        break;
    case kInventorPart: add({VIZ_SUBTYPE_NONE, kSubtypeSheetmetal}); break;
    case kInventorAssembly: add({VIZ_SUBTYPE_NONE, kSubtypeWeldment}); break;
    case kConceptPart:
    case kSecondPart: add({VIZ_SUBTYPE_NONE}); break;
    default: return 0;
    }
    *list_out = copyList(list, n);
    // A failed allocation looks like a type without a list: count 0 and a null pointer.
    return *list_out ? n : 0;
}

int viz_default_subtype(int object_type)
{
    // Other types give 0, the empty row, and not VIZ_SUBTYPE_NONE.
    return object_type == kConceptPart ? 18 : object_type == kSecondPart ? 1 : 0;
}

int viz_type_has_subtypes(int object_type) { return obj_type_has_subclasses(object_type) ? 1 : 0; }

/* ---- the subtype of a file ---- */

namespace {

/* The quick answer of the location: 1 when it stands. */
bool quickSubtype(pfa_file *record, int *subtype, int check_attribute, bool pdm)
{
    int quick = 0;
    if (pfa_get_file_subclass_quickly(record, &quick) != 0)
        return false;
    // For an assembly at a PDM location, with the check requested, an answer of 0 or below stands
    // only when attribute 2 begins with a number from 1 to 29. Text such as "" or "30" gives
    // false, which sends viz_get_file_subtype on to the header.
    if (pdm && check_attribute && pfa_get_obj_type(record) == kAssembly && quick <= 0) {
        char text[PFA_NAME_SIZE] = {};
        if (fileAttribute(record, kAttrSubclass, text) != 0)
            return false;
        char *end = nullptr;
        long number = strtol(text, &end, 10);
        if (end == text || number < 1 || number > 29)
            return false;
    }
    *subtype = quick;
    return true;
}

/* The subtype the header names; false when it cannot be read. */
bool headerSubtype(pfa_file *record, int *subtype)
{
    pfaOwner generic;
    // For an instance the header of its generic is read instead. The owner has to live until the
    // open has returned, since the open uses its record.
    if (pfa_is_instance_name(record)) {
        generic.reset(pfa_find_generic_of_instance(record));
        if (!generic)
            return false;
    }
    int read = VIZ_SUBTYPE_NONE;
    VIZ_FILE *file =
        viz_open_input_retrieve(generic ? generic : record, VIZ_TYPE_ANY_HEADER, nullptr, nullptr, nullptr, &read);
    generic.reset();
    if (!file)
        return false;
    viz_close_input(file);
    /* A header without a subtype part reads as -1: the file has none. */
    *subtype = read > 0 ? read : VIZ_SUBTYPE_NONE;
    return true;
}

} // namespace

int viz_get_file_subtype(pfa_file *record, int *subtype_out, int check_attribute, int pdm_from_file)
{
    if (!record || !subtype_out)
        return 0;
    *subtype_out = VIZ_SUBTYPE_NONE;
    const bool pdm = pfa_is_pdm_location(record) != 0;
    // The quick query is skipped only when the location is PDM, the caller asks for the file's own
    // answer and the switch agrees. Both helpers write their result on success alone, so a failure
    // leaves the -2 stored above.
    if (!(pdm && pdm_from_file && viz_pdm_subtype_from_file()) &&
        quickSubtype(record, subtype_out, check_attribute, pdm))
        return 1;
    return headerSubtype(record, subtype_out) ? 1 : 0;
}

int viz_inventor_icon_name(pfa_file *record, char *name_out)
{
    if (!record || !name_out)
        return 0;
    const int type = pfa_get_obj_type(record);
    int subtype = 0;
    // Only the quick answer is used, so choosing an icon never opens the file; when the location
    // can't answer there is no icon.
    if (!obj_type_has_subclasses(type) || pfa_get_file_subclass_quickly(record, &subtype) != 0)
        return 0;
    const char *name = nullptr;
    // A part has an icon for subtypes 22 and 24 only, while an assembly falls back to the plain
    // assembly icon for everything but 24.
    if (type == kInventorPart)
        name = subtype == kSubtypeSheetmetal ? "vqd_adesk_inv_smtpart"
               : subtype == kSubtypeWeldment ? "vqd_adesk_inv_part"
                                             : nullptr;
    else if (type == kInventorAssembly)
        name = subtype == kSubtypeWeldment ? "vqd_adesk_inv_weldasm" : "vqd_adesk_inv_asm";
    if (!name)
        return 0;
    // The longest name has 21 characters, so it fits VIZ_ICON_NAME_SIZE with its terminator. On a
    // return of 0 name_out is left untouched.
    strcpy(name_out, name);
    return 1;
}

/* ---- retyping by author ---- */

namespace {

// Matches type and author together, with exact case; 0 means no row applies and lets the caller
// keep the current type.
int typeByAuthor(int type, const char *author)
{
    struct Row {
        int type;
        const char *author;
        int result;
    };
    static constexpr Row kRows[] = {
        {kPart, "VYRE", kPart},
        {kPart, "SOLIDWORKS", kSwPart},
        {kPart, "UG", kUgFile},
        {kAssembly, "VYRE", kAssembly},
        {kAssembly, "SOLIDWORKS", kSwAssembly},
        {kDrawing, "VYRE", kDrawing},
        {kDrawing, "SOLIDWORKS", kSwDrawing},
    };
    for (const Row &r : kRows)
        if (r.type == type && strcmp(r.author, author) == 0)
            return r.result;
    return 0;
}

int ugKind(const char *kind)
{
    static constexpr struct {
        const char *name;
        int type;
    } kKinds[] = {{"Assembly", 926}, {"Drawing", 927}, {"Manufacturing", 928}, {"Analysis", 929}};
    for (const auto &k : kKinds)
        if (strcmp(k.name, kind) == 0)
            return k.type;
    // An unknown or empty kind counts as a part.
    return kUgPart;
}

} // namespace

int pfa_set_type_by_author(pfa_file *record)
{
    char author[PFA_NAME_SIZE] = {};
    int status = fileAttribute(record, kAttrAuthor, author);
    if (status != 0)
        return status;
    char ext[PFA_NAME_SIZE] = {};
    if (pfa_get_ext(record, ext) != 0) {
        dbg_err_crash("pfa_set_type_by_author", "couldn't get extension");
        return 1;
    }
    const int current = pfa_get_obj_type(record);
    // The lookup starts from the type the extension implies, not the record's current one, so a
    // record already retyped is judged the same way again. A part extension with author
    // "SOLIDWORKS" gives 887.
    int type = typeByAuthor(obj_type_from_ext(ext), author);
    if (type == 0)
        type = current;
    // Refines the general type 872 by the model kind: "Drawing" gives 927, and an attribute that
    // can't be read gives 925. This also applies when 872 was the record's current type and no row
    // matched.
    if (type == kUgFile && viz_distinguish_UG_types()) {
        char kind[PFA_NAME_SIZE] = {};
        type = ugKind(fileAttribute(record, kAttrModelKind, kind) == 0 ? kind : "");
    }
    // An unchanged type is success without touching the record.
    if (type == current)
        return 0;
    status = pfa_put_obj_type_keep_ext(record, type);
    if (status != 0)
        dbg_err_crash("pfa_set_type_by_author", "couldn't set type");
    return status;
}
