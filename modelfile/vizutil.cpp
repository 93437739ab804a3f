/*
** Small model-file utilities: the data-size walk follows the compact
** writer's table rules (viz22walk.cpp) without writing anything, the dump
** is one classic text write on a handle of its own, the file helpers go
** through the file layer.
*/
#include "modelfile/vizutil.h"

#include <atomic>
#include <cstdio>

#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfamodelfile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/viz22.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizversions.h"
#include "modelfile/vizwalk.h"

namespace {

using namespace viz_walk;

constexpr const char *kSizeWho = "viz_struct_data_size";

// Shared by the callers of viz_count_calls in the whole process; atomic, so counts from several
// threads are not lost.
std::atomic<int> g_calls{0};

/* One record of table and its linked successors. */
int64_t data_size(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    int64_t total = 0;
    // Each round sizes one record; a linked successor becomes the next round's record instead of a
    // deeper call, so a long chain does not use up the stack.
    for (;;) {
        bool variant = false;
        table = writer_table(file, table, &record, parent, &variant);
        file->variant_prefix[0] = '\0'; /* names only; nothing is written */
        if (!table)
            return total;
        run_table_init(table, file);
        if (type_of(table) != kTypeRecord)
            return total + viz22_value_size(table->flags); /* a variant's value */
        // Tested after writer_table, which gets the record's address and may change it. Both this
        // return and the variant's come before on_write_begin, so no begin hook is left without
        // its end hook.
        if (!record)
            return total;
        if (table->on_write_begin)
            table->on_write_begin(record, table, file, level + 1);
        // An obsolete entry adds its type's size once, whatever its element count.
        for (int k = 0; k < table->count; k++)
            if (table->sub_table[k].flags & VIZ_OBSOLETE)
                total += viz22_value_size(table->sub_table[k].flags);

        VIZ_DD_ENTRY *deferred = nullptr;
        void *deferred_slot = nullptr;
        VIZ_DD_ENTRY *raw = nullptr;
        // next_written_field gets the address of k and may move it, so the k used below is the
        // position it settled on.
        for (int k = 0; VIZ_DD_ENTRY *f = next_written_field(table, record, &k, &raw, deferred, kSizeWho); k++) {
            int32_t dims[4];
            const int64_t elements = written_elements(file, table, f, record, dims);
            const bool array = is_array(f);
            if (elements <= 0 || ((raw->flags | f->flags) & VIZ_SKIP_DATA) || (!array && is_length_field(table, k)))
                continue;
            // Three elements of an 8-byte type add 24. For a record field this counts the field's
            // own value; the records behind it are added by the walk below.
            total += viz22_value_size(f->flags) * elements;
            if (type_of(f) != kTypeRecord)
                continue;
            each_record_element(file, table, f, record, dims, elements, &deferred, &deferred_slot, [&](void *child) {
                total += data_size(file, array ? level + 2 : level + 1, f, child, record);
            });
        }
        if (table->on_write_end)
            table->on_write_end(record, table, file, level + 1);
        if (!deferred)
            return total;
        // The old record must become the parent before record is overwritten. The slot is read
        // only now, after the end hook; a null in it ends the walk in the next round unless
        // writer_table supplies a record.
        parent = record;
        record = *static_cast<void **>(deferred_slot);
        table = deferred;
    }
}

/* A file record for a wide path, made absolute. */
pfa_file *record_of(const char16_t *path)
{
    // Null for a null path or one that cannot be made absolute; otherwise release hands the record
    // to the caller, who must own it.
    pfaOwner r(path ? pfa_from_wname(path) : nullptr);
    if (r && pfa_make_absolute(r) != 0)
        return nullptr;
    return r.release();
}

} // namespace

int viz_struct_data_size(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent, int64_t *size)
{
    if (!table || !size)
        return 100;
    *size = 0;
    // Set only when the caller passed no handle, so the dispose below never touches the caller's.
    VIZ_FILE *own = nullptr;
    if (!file) {
        int code = 0;
        if (!(own = viz_alloc_file(&code)))
            return code ? code : 100;
        own->version = viz_current_version();
        file = own;
    } else if (!viz_is_valid(file)) {
        return VIZ_INVALID;
    }
    *size = data_size(file, level, table, record, parent);
    if (own)
        viz_dispose(&own, 1);
    return 0;
}

int viz_dump_struct(const char *name, VIZ_DD_ENTRY *table, void *record, viz_dump_setup_fn setup)
{
    int code = 0;
    VIZ_FILE *f = name ? viz_new_file(&code) : viz_alloc_file(&code);
    if (!f)
        return code ? code : 100;
    int status = 0;
    if (name) {
        status = pfa_put_full_name(f->pfa, name);
        if (status == 0)
            status = pfa_fopen(f->pfa, 0, "w+");
    } else {
        f->pfa = pfa_stdout();
        if (!f->pfa)
            status = 100;
    }
    if (status == 0 && viz_alloc_buffer(f) != 1)
        status = 100;
    if (status == 0) {
        viz_set_open_mode(f, VIZ_MODE_OUTPUT);
        f->version = viz_current_version();
        f->body_format = VIZ_BODY_CLASSIC;
        // Runs after the defaults, so setup can override the version and body format, and before
        // the first byte is written.
        if (setup)
            setup(f);
        viz_writestruct(f, 0, table, record, nullptr);
        viz_flush_buffer(f, 1);
    }
    if (name) {
        if (f->pfa)
            pfa_close(f->pfa);
    } else {
        if (f->pfa)
            fflush(stdout);
        f->pfa = nullptr; /* the shared standard-output record stays */
    }
    viz_dispose(&f, 1);
    return status;
}

int viz_copy_file_wname(const char16_t *source, const char16_t *target)
{
    pfaOwner from(record_of(source));
    pfaOwner to(record_of(target));
    int ok = 0;
    if (from && to) {
        // Version 1 gives way to version 0 only when the versioned file is absent; an existing one
        // is copied as named.
        if (pfa_get_version(from) == 1 && pfa_exists(from, 0, 0) == 0)
            pfa_put_version(from, 0);
        ok = pfa_copy_file(from, 0, to, 0) == 0 ? 1 : 0;
    }
    return ok;
}

int viz_delete_file_wname(const char16_t *path)
{
    pfaOwner r(record_of(path));
    return r ? pfa_delete_file(r, 0) : PFA_E_INVALID_INPUT;
}

int viz_count_calls(int type)
{
    if (type == VIZ_COUNT_RESET) {
        g_calls.store(0);
        return 1;
    }
    if (type == VIZ_COUNT_CALL) {
        // This test keeps the counter from growing without end. Threads that pass it together may
        // push the count slightly beyond the limit, which the comparison below still answers with
        // 1. After a reset, calls 1 to 49 give 0 and the 50th gives 1.
        if (g_calls.load() >= VIZ_COUNT_LIMIT)
            return 1; /* counting stops there: the answer stays */
        return g_calls.fetch_add(1) + 1 >= VIZ_COUNT_LIMIT ? 1 : 0;
    }
    return 1;
}
