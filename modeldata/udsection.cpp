/*
** User-data sections: the Vyr_User_Data table with its value variant, the
** listing and reading of "UD~" sections, and the opening of a session
** model's origin file.
*/
#include "modeldata/udsection.h"

#include <cstddef>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "modeldata/mdtable.h"
#include "modeldata/namelist.h"
#include "modelfile/vizopen.h"
#include "modelfile/viztag.h"
#include "modelfile/viztext.h"

namespace {

using mdtab::field;
using mdtab::record;

enum { kNoUserDataBelow = 956, kAnyType = 29, kNamesGrowth = 4 };

// This pair is laid over the variant's storage when the data type is bytes, so its layout must
// agree with what the value field holds for that type.
struct StreamVal {
    int32_t length;
    unsigned char *stream;
};

// Describes an array whose element count is in another field of the same record. The link is made
// by name, so the text must match that field's row exactly, as "length" does in streamRows.
constexpr VIZ_DD_ENTRY counted(const char *name, uint32_t flags, const char *def, size_t offset, const char *length)
{
    VIZ_DD_ENTRY e = field(name, flags, def, offset);
    e.length_field = length;
    return e;
}

// Constant initialisation makes the tables ready before any dynamic initialiser runs, so other
// start-up code can already use them.
constinit VIZ_DD_ENTRY streamRows[] = {
    field("length", VIZ_T_INT, "-1", offsetof(StreamVal, length)),
    counted("stream", uint32_t(VIZ_T_UCHAR) | VIZ_COUNTED, "NULL", offsetof(StreamVal, stream), "length"),
};

/* The alternatives live in the variant's storage: offset 0. */
constinit VIZ_DD_ENTRY alternatives[] = {
    field("(int_val)", VIZ_T_INT, "0", 0),
    field("(double_val)", VIZ_T_DOUBLE, "0.0", 0),
    field("(wstr_val)", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER, "NULL", 0),
    record("(stream_val)", 0, nullptr, 0, sizeof(StreamVal), streamRows, 2),
};

/* The data type picks the alternative (1 to 4); any other type none. */
void *select_value(void *value, void *)
{
    if (!value)
        return nullptr;
    // Only the value's address is passed in, so the code steps back to the start of the enclosing
    // record and forward to its kind. The value must therefore lie inside a Vyr_User_Data; a
    // pointer to a loose value would read unrelated memory.
    int32_t type;
    std::memcpy(&type, static_cast<char *>(value) - offsetof(Vyr_User_Data, value) + offsetof(Vyr_User_Data, kind),
                sizeof type);
    // The order of the alternatives has to follow the type codes: type 1 selects entry 0, the
    // integer, and type 4 selects entry 3, the stream. The range check keeps an unknown code from
    // indexing outside the array.
    return type >= VYRAPPDATA_INT && type <= VYRAPPDATA_BYTES ? &alternatives[type - 1] : nullptr;
}

constexpr VIZ_DD_ENTRY variant()
{
    VIZ_DD_ENTRY e = record("Union_userdata", VIZ_VARIANT, "NULL", offsetof(Vyr_User_Data, value), 0, alternatives, 4);
    e.select = select_value;
    return e;
}

// The data_type row stands ahead of the variant because select_value reads the kind from the
// record itself, which must be filled in by then.
constinit VIZ_DD_ENTRY rows[] = {
    field("slot_id", VIZ_T_INT, "-1", offsetof(Vyr_User_Data, slot_id)),
    field("data_id", VIZ_T_STRING, "NULL", offsetof(Vyr_User_Data, key), VYRAPPDATA_KEY_SIZE),
    field("data_type", VIZ_T_INT, "-1", offsetof(Vyr_User_Data, kind)),
    field("data_length", VIZ_T_INT, "-1", offsetof(Vyr_User_Data, size)),
    variant(),
};

// The row count is written by hand and has to change together with the rows above.
constinit VIZ_DD_ENTRY table = record("Vyr_User_Data", VIZ_POINTER, "NULL", 0, sizeof(Vyr_User_Data), rows, 5);

} // namespace

// Returns the one shared table that viz_read_ud_section also uses, so a change made through the
// pointer affects those reads too.
VIZ_DD_ENTRY *viz_user_data_dd_entry(void) { return &table; }

int viz_ud_section_name(const char *name, char16_t out[VIZ_TOC_NAME_SIZE])
{
    out[0] = 0;
    const size_t n = name ? std::strlen(name) : 0;
    // The test leaves room for the terminator: the longest name accepted is VIZ_TOC_NAME_SIZE - 4
    // bytes, three units being taken by the prefix and one by the final zero.
    if (n == 0 || n + UD_PREFIX_LENGTH >= VIZ_TOC_NAME_SIZE)
        return 0;
    out[0] = u'U';
    out[1] = u'D';
    out[2] = u'~';
    // The loop includes index n and so copies the terminator. The unsigned cast stops sign
    // extension: byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
    for (size_t i = 0; i <= n; i++)
        out[UD_PREFIX_LENGTH + i] = static_cast<unsigned char>(name[i]);
    return 1;
}

int viz_is_ud_section_name(const char16_t *name)
{
    // The comparisons stop at the first difference, so a name shorter than three units is not read
    // past its terminator.
    return name && name[0] == u'U' && name[1] == u'D' && name[2] == u'~';
}

int viz_has_ud_sections(VIZ_FILE *file)
{
    // A file that is too old or whose table cannot be read gets the same answer as one without
    // such sections.
    if (!file || viz_get_version(file) < kNoUserDataBelow || viz_read_toc(file) != 0)
        return 0;
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (viz_get_toc_entries(file, &count, &entries) != 0 || !entries)
        return 0;
    for (int i = 0; i < count; i++)
        if (viz_is_ud_section_name(entries[i].name))
            return 1;
    return 0;
}

int viz_read_ud_section(VIZ_FILE *file, const char *name, Vyr_User_Data **out)
{
    if (!file || !name || !out)
        return 100;
    *out = nullptr;
    char16_t section[VIZ_TOC_NAME_SIZE];
    if (!viz_ud_section_name(name, section))
        return 92;
    const int r = viz_read_tagstruct(file, &table, section, out);
    // A failed read may leave a partly filled record; it is freed here so that the caller has
    // something to free only on status 0.
    if (r != 0 && *out) {
        nl_free_userdata(*out);
        *out = nullptr;
    }
    return r;
}

int viz_list_ud_names(VIZ_FILE *file, int *count, char16_t (**names)[VIZ_TOC_NAME_SIZE], int hint)
{
    if (!file || !count || !names)
        return 92;
    *count = 0;
    *names = nullptr;
    int n = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    if (viz_read_toc(file) != 0 || viz_get_toc_entries(file, &n, &entries) != 0)
        return 92;
    const bool hints = hint && viz_location_supports_tag_hint(file);
    const char16_t **full = nullptr;
    for (int i = 0; i < n; i++) {
        if (!viz_is_ud_section_name(entries[i].name))
            continue;
        // Each slot is zeroed and appended at full size, and the copy stops one unit short, so the
        // names stay terminated.
        char16_t slot[VIZ_TOC_NAME_SIZE] = {};
        vyr_wstrncpy(slot, entries[i].name + UD_PREFIX_LENGTH, VIZ_TOC_NAME_SIZE - 1);
        xar_alloc_or_append(names, 1, sizeof slot, kNamesGrowth, slot);
        if (hints) {
            // Only the pointer is stored, so the hint list depends on the table entries and must
            // be used while they are still there.
            const char16_t *name = entries[i].name;
            xar_alloc_or_append(&full, 1, sizeof name, kNamesGrowth, &name);
        }
    }
    if (full) {
        // All full section names go to the location in one call after the loop; freeing the list
        // afterwards releases the pointers, not the names.
        viz_location_tag_call(file, xar_count(&full), full);
        xar_free(&full);
    }
    *count = xar_count(names);
    if (!*count && *names) {
        xar_free(names);
        *names = nullptr;
    }
    return 0;
}

VIZ_FILE *viz_open_origin_model(const void *model)
{
    if (!model)
        return nullptr;
    const auto *words = static_cast<const int32_t *>(model);
    const int type = words[1];
    const int list = get_list_name_by_type(type);
    // The item is checked before its origin is asked for, so an unknown type or an id no longer in
    // the list ends here with null.
    if (list < 0 || !get_name_list_item(list, words[0]))
        return nullptr;
    if (pfa_file *origin = get_name_list_origin(list, words[0]))
        return viz_open_input_retrieve(origin, kAnyType, nullptr, nullptr, nullptr, nullptr);
    // Reached only when the list keeps no origin for the item: a file record is then built from
    // the list item itself and opened in the same way.
    pfaOwner record;
    if (pfa_alloc_vyr_file(record.put()) != 0 || !name_list_item_to_pfa(type, words[0], record, nullptr))
        return nullptr;
    return viz_open_input_retrieve(record, kAnyType, nullptr, nullptr, nullptr, nullptr);
}
