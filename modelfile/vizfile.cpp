/*
 * Creates, configures and releases the handle that the model-file functions share. A handle is
 * allocated with its defaults and a valid tag, given an open mode, and finally emptied by viz_free
 * and released by viz_dispose. The tag is the test for a usable handle, and the accessors return a
 * neutral value when it is wrong. Buffers for compression are added on request and kept for reuse
 * until the handle is freed. The count of opening instances is apart from this: one atomic value
 * for the whole process.
 */
#include "modelfile/vizfile.h"

#include "basictk/i18n/qmouconv.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/viz22.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizddstate.h"
#include "modelfile/vizlzw.h"
#include "modelfile/vizputfield.h"
#include "modelfile/vizsbox.h"
#include "modelfile/viztoc.h"
#include <atomic>
#include <cstring>

namespace {

constexpr int kNoMemory = 26;
constexpr int kWorkSize = 262400;
constexpr int kOutputSize = 0x40004;
constexpr int kChunkLimit = 131072;
constexpr int kNoLocation = 100;

constinit std::atomic<int> g_opening_instances{0};

// Takes the pointer by reference and clears it, so releasing the same field twice does nothing the
// second time. The casts let it serve fields that point to const data.
template <class T> void release_field(T *&p)
{
    if (p)
        rlsmem(const_cast<void *>(static_cast<const void *>(p)));
    p = nullptr;
}

// Deletes a temporary copy by its narrow name and releases the name.
void drop_copy(char *&name)
{
    if (!name)
        return;
    // Deleting works on a file record, so one is made just for this name and freed by its owner.
    // An empty name deletes nothing but is still released.
    if (pfaOwner rec; *name && pfa_alloc_vyr_file(rec.put()) == 0 && pfa_put_full_name(rec, name) == 0)
        pfa_delete_file(rec, 0);
    release_field(name);
}

} // namespace

extern "C" {

int viz_is_valid(const VIZ_FILE *file) { return file && file->tag == VIZ_TAG; }

// The handle comes from the calling thread's memory manager, which it remembers for its later
// allocations. It has no file record yet; viz_new_file adds one. Null means no memory, with the
// reason in *code when code is given.
VIZ_FILE *viz_alloc_file(int *code)
{
    /* The compact binary form's code tables, once per process. */
    viz22_setup_once();
    memmgr_rec *mgr = memmgr_for_current_thread();
    auto *f = mgr ? static_cast<VIZ_FILE *>(memmgr_getmem_null(mgr, sizeof(VIZ_FILE))) : nullptr;
    if (!f) {
        if (code)
            *code = kNoMemory;
        return nullptr;
    }
    std::memset(f, 0, sizeof *f);
    // After the clearing, fields for which 0 would be a real value start at -1.
    f->level = -1;
    f->flags = VIZ_FL_WRITE_TAIL;
    f->bytes_left = -1;
    f->expected_length = -1;
    f->data_type = -1;
    f->ltc = -1;
    f->last_level = -1;
    f->tag_version = -1;
    f->read_size = VIZ_READ_SIZE;
    f->file_encoding = -1;
    static constexpr char16_t kNull[] = u"NULL";
    std::memcpy(f->model_name, kNull, sizeof kNull);
    f->tag = VIZ_TAG;
    f->memmgr = mgr;
    if (code)
        *code = 0;
    return f;
}

VIZ_FILE *viz_new_file(int *code)
{
    VIZ_FILE *f = viz_alloc_file(code);
    if (!f)
        return nullptr;
    // The handle owns nothing else at this point, so clearing the tag and releasing the block
    // undoes it completely.
    if (pfa_alloc_vyr_file(&f->pfa) != 0 || !f->pfa) {
        f->tag = 0;
        rlsmem(f);
        if (code)
            *code = kNoMemory;
        return nullptr;
    }
    return f;
}

// May be called again on the same handle: existing buffers are kept, the state flags are set anew
// and pending bytes are dropped. A later call with with_output adds the output buffer if the first
// one had none.
viz_compression *viz_init_compression_record(VIZ_FILE *file, int with_output)
{
    if (!viz_is_valid(file))
        return nullptr;
    viz_compression *c = file->compression;
    if (!c) {
        c = static_cast<viz_compression *>(memmgr_getmem(file->memmgr, sizeof(viz_compression)));
        std::memset(c, 0, sizeof *c);
        c->chunk_limit = kChunkLimit;
        file->compression = c;
    }
    if (!c->work) {
        c->work = static_cast<uint8_t *>(memmgr_getmem(file->memmgr, kWorkSize));
        c->work_size = kWorkSize;
    }
    c->enabled = 1;
    c->probe = 1;
    c->fresh = 1;
    c->pending_length = 0;
    if (with_output && !c->output)
        c->output = static_cast<uint8_t *>(memmgr_getmem(file->memmgr, kOutputSize));
    return c;
}

// The coder states are finished first, because ending the decoder takes the addresses of the code
// table and the store. Those are tested and given back only afterwards, with whatever value the
// finish left in them.
void viz_free_compression_record(VIZ_FILE *file)
{
    if (!file || !file->compression)
        return;
    viz_compression *c = file->compression;
    if (c->cstate) {
        // Finishing releases the encoder; its last bytes go nowhere.
        uint8_t tail[256];
        uint8_t *scratch = tail;
        lzw_compress_finish(&scratch, &c->cstate);
    }
    if (c->ustate) {
        uint8_t *scratch = nullptr;
        lzw_uncompress_finish(&scratch, &c->ustate, &c->code_table, &c->store, nullptr, nullptr, nullptr);
    }
    if (c->store)
        lzw_give_store(c->store);
    release_field(c->code_table);
    release_field(c->work);
    release_field(c->output);
    rlsmem(c);
    file->compression = nullptr;
}

// Empties the handle but releases neither its own block nor the file records, which viz_dispose
// still needs. The result is 1, 0 when the table of contents could not be freed, or VIZ_INVALID.
int viz_free(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    // Comes first, so that the thread is stopped before the buffers and records below are
    // released.
    viz_stop_thread(file);
    if (file->graphics_file)
        viz_dispose(&file->graphics_file, 1);
    const int result = viz_free_toc_struct(file) == 0 ? 1 : 0;
    // Closed before the copies are deleted, since the open file can be the temporary copy itself.
    if (file->pfa && pfa_is_open(file->pfa))
        pfa_close(file->pfa);
    std::memset(file->mode_str, 0, sizeof file->mode_str);
    drop_copy(file->temp_name);
    drop_copy(file->remote_copy_name);
    viz_free_compression_record(file);
    release_field(file->wname);
    release_field(file->header_line);
    viz_free_featref(file);
    {
        // Values go through their kinds' free functions, not as plain blocks.
        attached_pair *attached = static_cast<attached_pair *>(file->attached);
        attached_data_free_all(&attached);
        file->attached = nullptr;
    }
    release_field(file->portion);
    for (void *&chunk : file->field_chunks)
        release_field(chunk);
    memset(file->field_chunk_slots, 0, sizeof file->field_chunk_slots);
    viz_release_read_trace(file);
    viz_free_prefix_list(file);
    xar_free(&file->v22_fields);
    file->field_max = 0;
    if (file->file_conv)
        qmoUConv_Dispose(&file->file_conv);
    if (file->process_conv)
        qmoUConv_Dispose(&file->process_conv);
    if (file->wide_conv)
        qmoUConv_Dispose(&file->wide_conv);
    file->value_types[0] = file->value_types[1] = nullptr;
    viz_release_buffer(file);
    if (file->paused)
        dbg_info("viz_free", "file is paused");
    // Cleared last, because the calls above still receive the handle as a valid one. From here on
    // viz_is_valid refuses it.
    file->tag = 0;
    return result;
}

// Turns the 1 of viz_free into 0 and its other results into 100. An invalid handle is reported and
// left alone, pointer included; a null one gives 0. With free_pfa_records 0 the three file records
// are not dropped, so the caller must hold its own pointers to them.
int viz_dispose(VIZ_FILE **file, int free_pfa_records)
{
    if (!file || !*file)
        return 0;
    VIZ_FILE *f = *file;
    if (!viz_is_valid(f)) {
        dbg_err_crash("viz_dispose", "invalid file");
        return VIZ_INVALID;
    }
    const int r = viz_free(f);
    if (free_pfa_records) {
        pfaOwner::drop(f->pfa);
        pfaOwner::drop(f->main_pfa);
        pfaOwner::drop(f->orig_pfa);
    }
    rlsmem(f);
    *file = nullptr;
    return r == 1 ? 0 : 100;
}

// The mode is set once; only VIZ_MODE_EDIT may replace an earlier one. Both tests come before the
// first assignment, so a refused call changes nothing.
int viz_set_open_mode(VIZ_FILE *file, int mode)
{
    if (!viz_is_valid(file))
        return 0;
    const char *text = nullptr;
    switch (mode) {
    case VIZ_MODE_INPUT:
    case VIZ_MODE_REMOTE_INPUT: text = "rb"; break;
    case VIZ_MODE_OUTPUT_APART: text = "wb"; break;
    case VIZ_MODE_OUTPUT: text = "wb+"; break;
    case VIZ_MODE_APPEND:
    case VIZ_MODE_EDIT: text = "rb+"; break;
    default: dbg_err_crash("viz_set_open_mode", "invalid input"); return 0;
    }
    if (file->open_mode != 0 && mode != VIZ_MODE_EDIT) {
        dbg_err_crash("viz_set_open_mode", "form already set");
        return 0;
    }
    file->open_mode = mode;
    std::strcpy(file->mode_str, text);
    // Marks the tag as external, which makes viz_prepare_append leave out the end marker.
    if (mode == VIZ_MODE_OUTPUT_APART)
        file->flags |= VIZ_FL_TAG_EXTERNAL;
    return 1;
}

int viz_get_version(const VIZ_FILE *f) { return viz_is_valid(f) ? f->version : -1; }
int viz_get_uobj_number(const VIZ_FILE *f) { return viz_is_valid(f) ? f->uobj_number : -1; }
int viz_get_viz_type(const VIZ_FILE *f) { return viz_is_valid(f) ? f->viz_type : -1; }
int viz_get_data_type(const VIZ_FILE *f) { return viz_is_valid(f) ? f->data_type : -1; }
int viz_get_hdr_value(const VIZ_FILE *f) { return viz_is_valid(f) ? f->hdr_value : -1; }
const char16_t *viz_get_wname(const VIZ_FILE *f) { return viz_is_valid(f) ? f->wname : nullptr; }
const char *viz_get_mode_str(const VIZ_FILE *f) { return viz_is_valid(f) && f->mode_str[0] ? f->mode_str : nullptr; }
DbmsOp_Info *viz_get_dbmsop(const VIZ_FILE *f) { return viz_is_valid(f) ? f->dbmsop : nullptr; }
int viz_get_user_value(const VIZ_FILE *f) { return viz_is_valid(f) ? f->user_value : 0; }

// Returns the previous value, so a caller can restore it. The 0 for an invalid handle looks the
// same as a previous value of 0.
int viz_set_user_value(VIZ_FILE *f, int value)
{
    if (!viz_is_valid(f))
        return 0;
    const int old = f->user_value;
    f->user_value = value;
    return old;
}

int viz_get_line_too_long(const VIZ_FILE *f) { return viz_is_valid(f) ? f->line_too_long : 0; }
int viz_get_status(const VIZ_FILE *f) { return viz_is_valid(f) ? f->status : VIZ_INVALID; }

int viz_set_status(VIZ_FILE *f, int status)
{
    if (!viz_is_valid(f))
        return 0;
    f->status = status;
    return 1;
}

// A negative version only asks: the stored value is returned and stays. A new handle answers -1,
// as does an invalid one.
int viz_set_tag_version(VIZ_FILE *f, int version)
{
    if (!viz_is_valid(f))
        return -1;
    const int old = f->tag_version;
    if (version >= 0)
        f->tag_version = version;
    return old;
}

int viz_is_memory_map(const VIZ_FILE *f) { return viz_is_valid(f) && f->body_format == VIZ_BODY_MEMORY_MAP; }
int viz_is_tag_external(const VIZ_FILE *f) { return viz_is_valid(f) && (f->flags & VIZ_FL_TAG_EXTERNAL) != 0; }
int viz_is_writing_tag(const VIZ_FILE *f) { return viz_is_valid(f) && (f->flags & VIZ_FL_WRITING_TAG) != 0; }
int viz_is_plain_memory(const VIZ_FILE *f) { return viz_is_valid(f) && !f->pfa && f->body_format != 0; }

// While a copy is being read, f->pfa stands for the copy. Questions about the file's location must
// go to the original record, which is why the three functions below start from here.
pfa_file *viz_get_pfa(const VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return nullptr;
    if (f->temp_name || f->remote_copy_name) // a copy is read in place of the file
        return f->orig_pfa;
    return f->pfa;
}

int viz_can_put_neutral_data(const VIZ_FILE *f)
{
    pfa_file *rec = viz_get_pfa(f);
    return pfa_is_valid(rec) && pfaloc_supports_method(rec, PFAM_PfaPutNeutralData) != 0;
}

int viz_location_supports_tag_hint(const VIZ_FILE *f)
{
    pfa_file *rec = viz_get_pfa(f);
    return pfa_is_valid(rec) && pfaloc_supports_method(rec, PFAM_PfaLocVizTagHint) != 0;
}

int viz_location_tag_call(VIZ_FILE *f, int count, const char16_t **names)
{
    pfa_file *rec = viz_get_pfa(f);
    return rec ? pfaloc_put_viz_tag_hints(rec, count, names) : kNoLocation;
}

int viz_opening_instances(void) { return g_opening_instances.load(); }
// Exchanges in one atomic step and returns the old count, so no change by another thread is lost
// between reading and writing.
int viz_set_opening_instances(int value) { return g_opening_instances.exchange(value); }

} // extern "C"
