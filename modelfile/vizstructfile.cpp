/*
 * Writes one structure as the sole section of a new file and reads such a section back, either
 * decoded into a structure or as a raw block. A write opens an output handle, inserts the section,
 * closes the handle and deletes the file if either step failed. The reads turn a name or record
 * into an input handle, release the record at once, and pass through a single close once the
 * handle exists. No state is shared between calls.
 */
#include "modelfile/vizstructfile.h"

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizline.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "modelfile/vizversions.h"

#include <cstring>

namespace {

// The section flags of a structure file: compact text, as the file says.
constexpr int kTextSection = VIZ_TAG_NO_COMPRESS | VIZ_TAG_NO_BINARY_PLAIN;

// A name that yields no record is skipped silently, so a failed cleanup doesn't hide the status of
// the write.
void delete_file(const char16_t *wname)
{
    if (pfaOwner rec{pfa_from_wname(wname)})
        pfa_delete_file(rec, 0);
}

} // namespace

extern "C" {

int viz_write_struct_file(const char16_t *wname, int viz_type, const char16_t *tag_name, VIZ_DD_ENTRY *table,
                          void *structure, viz_header_writer_fn writer)
{
    if (!wname || !wname[0] || !tag_name || !table)
        return 9;
    char16_t name[VIZ_WNAME_SIZE];
    size_t n = 0;
    for (; wname[n] && n + 1 < VIZ_WNAME_SIZE; ++n)
        name[n] = wname[n];
    // The copy stops at VIZ_WNAME_SIZE - 1 units, so a unit left over means the name is too long.
    // It is refused, since a cut name would create a different file.
    if (wname[n])
        return 9;
    name[n] = 0;
    VIZ_FILE *f = viz_open_output_by_name(name, viz_type, VIZ_CURRENT_VERSION, structure, nullptr, writer, nullptr,
                                          VIZ_BODY_COMPACT, 1, 0);
    if (!f)
        return 9;
    // The name the file was made under, versioned as the location gives it.
    char16_t made[VIZ_WNAME_SIZE] = {};
    // Taken before the close, because the handle is not used after viz_close_output.
    if (f->wname)
        std::memcpy(made, f->wname, sizeof made);
    made[VIZ_WNAME_SIZE - 1] = 0;
    const int r = viz_insert_tagstruct(f, tag_name, table, structure, kTextSection);
    // Runs even when the section failed, so the handle is released before the file is deleted.
    const int closed = viz_close_output(f);
    if (r == 0 && closed == 0)
        return 0;
    delete_file(made[0] ? made : name);
    return r != 0 ? r : 65;
}

int viz_read_struct_file(const char16_t *wname, int viz_type, const char16_t *tag_name, VIZ_DD_ENTRY *table, void *out,
                         viz_post_fn post_func, int first_tag_version, int *version_out)
{
    if (version_out)
        *version_out = -1;
    pfaOwner rec(wname && wname[0] ? pfa_from_wname(wname) : nullptr);
    if (!rec)
        return VIZ_STRUCT_FILE_NOT_OPENED;
    VIZ_FILE *f = viz_open_input_retrieve(rec, viz_type, nullptr, nullptr, post_func, nullptr);
    rec.reset();
    if (!f)
        return VIZ_STRUCT_FILE_NOT_OPENED;
    if (version_out)
        *version_out = f->version;
    int r;
    // The file's version picks the layout: with first_tag_version 900, a file of version 900 is
    // searched by tag, while one of 899 is read from its body and needs no tag_name.
    if (f->version >= first_tag_version) {
        r = tag_name && table && out ? viz_read_tagstruct(f, table, tag_name, out) : 92;
    } else if (!table || !out) {
        // A table of contents stands ahead of the body, so it has to be passed before the first
        // structure's line can be read.
        r = 92;
    } else if (viz_has_toc_block(f) && viz_go_past_toc(f) != 0) {
        r = 100;
    } else {
        // The body's first structure, from its own line at level 0.
        r = viz_read_first_level(f) ? viz_read_text_structures(f, table, out) : 99;
    }
    viz_close_input(f);
    return r;
}

int viz_read_binary_tag_file(const char16_t *wname, pfa_file *pfa, const char16_t *tag_name, char **data_out,
                             int64_t *size_out)
{
    // Cleared before anything can fail, so every failing return leaves null and 0.
    if (data_out)
        *data_out = nullptr;
    if (size_out)
        *size_out = 0;
    // The owner releases what it holds, so a record passed in is duplicated and stays the
    // caller's.
    pfaOwner rec(pfa ? pfa_duplicate(pfa) : wname && wname[0] ? pfa_from_wname(wname) : nullptr);
    if (!rec)
        return VIZ_STRUCT_FILE_NOT_OPENED;
    VIZ_FILE *f = viz_open_input_retrieve(rec, VIZ_TYPE_ANY_HEADER, nullptr, nullptr, nullptr, nullptr);
    rec.reset();
    if (!f)
        return VIZ_STRUCT_FILE_NOT_OPENED;
    int r = 0;
    const int64_t size = tag_name ? viz_binary_tag_length(f, tag_name) : -1;
    const VIZ_TOC_ENTRY *e = size > 0 ? viz_find_toc_entry(f, tag_name) : nullptr;
    if (!data_out || !size_out) {
        r = 92;
    } else if (size <= 0 || !e) {
        r = 4;
    } else if (size > VIZ_MAX_ARRAY_BYTES || ((e->flags & 7) == VIZ_ENTRY_KIND_PLAIN && size > int64_t(e->length))) {
        // The size comes from the file: more than a stored section holds, or
        // more than any block a read may take, is damage.
        dbg_order_debug("viz_read_binary_tag_file", "size %ld for tag %ws", long(size), tag_name);
        r = 100;
    } else {
        // One byte more than the section for the terminator: a size of 10 allocates 11 and sets
        // data[10]. The size test above has to come before this allocation and the narrowing to
        // int.
        char *data = static_cast<char *>(getmem_null(size_t(size) + 1));
        const int got = data ? viz_read_binary_tagstruct_low(f, tag_name, data, int(size), 0) : -1;
        if (data && got == size) {
            data[size] = 0;
            *data_out = data;
            *size_out = size;
        } else {
            if (data)
                rlsmem(data);
            // Read before the close, while the handle still exists: 65 for no memory, then the
            // handle's own status, then 100 for a short read that set none.
            r = !data ? 65 : f->status != 0 ? f->status : 100;
        }
    }
    viz_close_input(f);
    return r;
}

} // extern "C"
