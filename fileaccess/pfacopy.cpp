/*
 * Copies, moves and renames files through their records. A copy between two file-system files goes
 * to pfafs_copy by full name; other pairs are opened and pumped block by block through
 * pfa_copy_stream, which closes the source and leaves the target to its caller. A move first tries
 * a rename within one location and falls back on copy and delete, so it inherits the refusals of
 * pfa_copy_file. Several calls change the records they are given, settling versions and replacing
 * names in place before the location acts on them.
 */
#include "fileaccess/pfacopy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnames.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasyscall.h"
#include "fileaccess/pfatempname.h"
#include "fileaccess/pfaverlist.h"
#include "fileaccess/pfaversion.h"

namespace {

// Only the answer 1 counts as local; with any other answer pfa_copy_file skips its access tests.
bool isLocal(pfa_file *f) { return pfa_host_is_local(f) == 1; }
/* pfa_access answers -1 for a location without the test: that counts. */
bool can(pfa_file *f, int mode) { return pfa_access(f, mode) != 0; }

/* The block of a stream copy: allocated above the minimum, halving when
** memory is short, else the caller's own. */
class CopyBlock {
public:
    // Clamps the wanted size to 4096 up to 4194304 bytes and halves it after each failed
    // allocation. With 10000 wanted and no memory it tries 10000 and 5000, drops to 2500, leaves
    // the loop and settles on the 4096 bytes of local_. A want of 4096 or less does not touch the
    // heap.
    CopyBlock(int64_t want)
    {
        size_ = (int)std::clamp<int64_t>(want, PFA_COPY_MIN_BLOCK, PFA_COPY_MAX_BLOCK);
        while (size_ > PFA_COPY_MIN_BLOCK) {
            // The nothrow form is needed: a null answer leads to the next smaller try, where an
            // exception would end the copy.
            if ((heap_ = new (std::nothrow) char[(size_t)size_]))
                return;
            size_ /= 2;
        }
        size_ = PFA_COPY_MIN_BLOCK;
    }
    ~CopyBlock() { delete[] heap_; }
    CopyBlock(const CopyBlock &) = delete;
    CopyBlock &operator=(const CopyBlock &) = delete;
    char *data() { return heap_ ? heap_ : local_; }
    int size() const { return size_; }

private:
    char *heap_ = nullptr;
    int size_;
    char local_[PFA_COPY_MIN_BLOCK];
};

// out and n start as the whole block, so without a filter it is written unchanged. A filter may
// set the length to 0 to drop a block: nothing is written and the copy goes on.
int writeBlock(pfa_file *target, char *block, int length, pfa_copy_filter_fn filter, void *data)
{
    char *out = block;
    int n = length;
    if (filter)
        if (int r = filter(block, length, &out, &n, data))
            return r;
    return n > 0 ? pfa_write_file(target, n, out) : PFA_E_NO_ERROR;
}

/* The name check of a rename: too long for the type, or characters the
** type does not allow. */
bool nameAcceptable(pfa_file *record, const char *name)
{
    int n = (int)strlen(name);
    if (n > PFA_NAME_MAX)
        return false;
    // The type's own limit is asked only from 32 characters up, and it is exclusive: with a limit
    // of 40, this test passes a name of 39 and refuses one of 40.
    if (n >= 32 && n >= obj_type_get_max_name_len(record->type))
        return false;
    // An empty name passes. The character test runs only for types that restrict their characters.
    return obj_type_any_chars(record->type) || n == 0 || !name_is_invalid_narrow(name);
}

int renameThrough(pfa_file *from, pfa_file *to) { return pfaloc_call_FPP(from, PFAM_PfaRenameFile, to, nullptr); }

/* The stream of an open source goes over to the target (renamed under it). */
void handOver(pfa_file *source, pfa_file *target)
{
    const uint32_t streamFlags = PFA_FL_OPEN | PFA_FL_SUBSTITUTE | PFA_FL_REMOTE_COUNTED;
    target->stream = source->stream;
    // Only the three stream bits move; the target keeps its other flags. The source loses the
    // stream and the bits, so a later pfa_close on it answers PFA_E_INACTIVE and cannot close what
    // the target now holds.
    target->flags = (target->flags & ~streamFlags) | (source->flags & streamFlags);
    target->encoding = source->encoding;
    source->stream = nullptr;
    source->flags &= ~streamFlags;
}

/* The record's versions; -1 when the directory cannot be listed. */
int versionsOf(pfa_file *record, int **list)
{
    *list = nullptr;
    return pfa_get_versions(record, list);
}

} // namespace

extern "C" {

int pfa_copy_file(pfa_file *source, int source_choice, pfa_file *target, int target_choice)
try {
    if (!pfaValid(source) || source->type == PFA_TYPE_DIR || !pfaValid(target) || source_choice < 0 ||
        source_choice > 1 || target_choice < 0 || target_choice > 2)
        return PFA_E_NOT_VALID;
    if (source->flags & PFA_FL_OPEN) {
        dbg_order_debug("pfa_copy_file", "Cannot copy from an opened file");
        return PFA_E_NOT_ALLOWED;
    }
    if (target->flags & PFA_FL_OPEN) {
        dbg_order_debug("pfa_copy_file", "Cannot copy to an opened file");
        return PFA_E_NOT_ALLOWED;
    }
    int r;
    // The version is settled before the access tests, so they look at the very file that will be
    // copied.
    if (source_choice == 1 && (r = pfa_set_version_by_choice(source, 1, nullptr)) != 0)
        return r;
    if (isLocal(source)) {
        if (!can(source, PFA_ACCESS_EXISTS))
            return PFA_E_NOT_FOUND;
        if (!can(source, PFA_ACCESS_READ))
            return PFA_E_NO_ACCESS;
    }
    bool targetDir = target->type == PFA_TYPE_DIR;
    if (target_choice != 0 && !targetDir && (r = pfa_set_version_by_choice(target, target_choice, nullptr)) != 0)
        return r;
    if (isLocal(target)) {
        if (targetDir) {
            if (!can(target, PFA_ACCESS_WRITE))
                return PFA_E_NO_ACCESS;
            // The caller's directory record itself takes over the source's name and type, so the
            // tests and the copy below see it as the new file.
            if ((r = pfa_copy_name_and_type(source, target, target_choice)) != 0)
                return r;
        }
        // Only definite answers refuse here: a location without the access test answers -1 and the
        // copy goes on.
        if (pfa_access(target, PFA_ACCESS_EXISTS) == 1 && pfa_access(target, PFA_ACCESS_WRITE) == 0)
            return PFA_E_EXIST;
    } else if (target_choice != 0) {
        return PFA_E_NOT_ALLOWED;
    }
    if (source->location == PfaStdFilesystem && target->location == PfaStdFilesystem) {
        char from[PFA_NAME_SIZE], to[PFA_NAME_SIZE];
        if (pfa_get_full_name(source, from) || pfa_get_full_name(target, to))
            return PFA_E_NOT_VALID;
        r = pfafs_copy(from, to, FALSE) == 0 ? PFA_E_NO_ERROR : PFA_E_ERROR;
        pfa_dir_cache_forget_dir(target, 0);
    } else {
        // When the two flags agree, both set or both clear, the copy runs with direct access on
        // for both records; when they differ, each keeps its own setting. The saved bits are put
        // back below, so the caller's flags come out unchanged.
        const uint32_t sourceFlag = source->flags & PFA_FL_DIRECT_ACCESS;
        const uint32_t targetFlag = target->flags & PFA_FL_DIRECT_ACCESS;
        const bool direct = sourceFlag == targetFlag;
        if (direct) {
            source->flags |= PFA_FL_DIRECT_ACCESS;
            target->flags |= PFA_FL_DIRECT_ACCESS;
        }
        if ((r = pfa_fopen(source, 0, "rb")) == 0) {
            if ((r = pfa_fopen(target, 0, "wb")) != 0) {
                pfa_close(source);
            } else {
                // The source is already closed when this returns, so only the target is closed
                // here. That close can still fail, and its status becomes the result when the copy
                // itself went well.
                r = pfa_copy_stream(source, target, nullptr, nullptr);
                int closed = pfa_close(target);
                if (r == 0)
                    r = closed;
            }
        }
        if (direct) {
            source->flags = (source->flags & ~PFA_FL_DIRECT_ACCESS) | sourceFlag;
            target->flags = (target->flags & ~PFA_FL_DIRECT_ACCESS) | targetFlag;
        }
    }
    if (r == 0)
        ctpfaRaise(CTPFA_EVENT_COPIED, source, target);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_copy_stream(pfa_file *source, pfa_file *target, pfa_copy_filter_fn filter, void *data)
try {
    // A size that is unknown or 0 gives a block of 131072 bytes; otherwise the file's own size is
    // wanted, so a file of 1000000 bytes asks for a block of just that size.
    int64_t size = 0;
    if (pfa_get_file_size(source, &size) != 0 || size <= 0)
        size = PFA_COPY_DEFAULT_BLOCK;
    CopyBlock block(size);
    int r;
    for (;;) {
        // The end answer, PFA_E_QUIT, may come with a last partial block. The count starts at 0
        // for each read, so a count from the read before cannot cause old bytes to be written
        // again.
        int got = 0;
        r = pfa_read_file(source, block.size(), &got, block.data());
        if (r != 0) {
            /* The last block goes through the filter like every other. */
            if (r == PFA_E_QUIT)
                r = got > 0 ? writeBlock(target, block.data(), got, filter, data) : PFA_E_NO_ERROR;
            break;
        }
        if ((r = writeBlock(target, block.data(), got, filter, data)) != 0)
            break;
    }
    // Reached from every way out of the loop, after errors too. The target stays open, since its
    // caller still has to close it and look at that status.
    pfa_close(source);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_copy_open_files(pfa_file *source, pfa_file *target)
try {
    // pfa_copy_stream checks neither record, so the tests of type and open state have to stand
    // here.
    if (!pfaValid(source) || !pfaValid(target) || source->type == PFA_TYPE_DIR || target->type == PFA_TYPE_DIR ||
        !(source->flags & PFA_FL_OPEN) || !(target->flags & PFA_FL_OPEN))
        return PFA_E_NOT_VALID;
    return pfa_copy_stream(source, target, nullptr, nullptr);
}
QMO_C_CATCH(pfaConv)

int pfa_copy_bytes(pfa_file *source, pfa_file *target, int64_t count)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    // A count of 0 or less runs no pass and only flushes the target. With full reads and the
    // largest block, 10000000 bytes go in steps of 4194304, 4194304 and 1611392. Both records stay
    // open.
    CopyBlock block(count);
    int r = PFA_E_NO_ERROR;
    while (count > 0 && r == 0) {
        int want = (int)std::min<int64_t>(count, block.size()), got = 0;
        if (pfa_read_file(source, want, &got, block.data()) != 0 || got <= 0 ||
            pfa_write_file(target, got, block.data()) != 0)
            r = PFA_E_ERROR;
        count -= got;
    }
    if (pfa_flush_file(target) != 0 && r == 0)
        r = PFA_E_ERROR;
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_move_file(pfa_file *source, pfa_file *target)
try {
    if (!pfaValid(source) || source->type == PFA_TYPE_DIR || !pfaValid(target))
        return PFA_E_NOT_VALID;
    if (pfa_access(source, PFA_ACCESS_EXISTS) == 0)
        return PFA_E_NOT_FOUND;
    if (source->flags & PFA_FL_SUBSTITUTE) {
        dbg_err_crash("pfa_move_file", "substitute stream");
        return PFA_E_NOT_ALLOWED;
    }
    char base[PFA_NAME_SIZE], name[PFA_NAME_SIZE];
    if (pfa_get_base_name(source, base) != 0 || pfa_get_full_name(source, name) != 0)
        return PFA_E_NOT_VALID;
    pfa_file *made = nullptr;
    if (target->type == PFA_TYPE_DIR) {
        if (pfa_same_location(source, target)) {
            dbg_info("pfa_move_file", "can't copy to itself");
            return PFA_E_NOT_ALLOWED;
        }
        // The caller's directory record is left alone: a duplicate becomes the target file and is
        // freed before the return.
        if (!(made = pfa_dup_dir(target))) {
            dbg_info("pfa_move_file", "can't allocate");
            return PFA_E_ERROR;
        }
        int r = pfa_copy_name_and_type(source, made, 0);
        if (r != 0) {
            pfa_free_vyr_file(&made);
            return r;
        }
        target = made;
    }
    // Here -1 means that the target has a usable name and nothing has been tried yet.
    int r = pfa_get_full_name(target, name) == 0 ? -1 : PFA_E_NOT_VALID;
    bool renamed = false;
    if (r == -1) {
        // Whatever the reason for a failed rename, the copy takes over. Since pfa_copy_file
        // refuses an open source, an open file can be moved by rename alone.
        if (source->location == target->location)
            renamed = (r = renameThrough(source, target)) == 0;
        if (!renamed) {
            // The source is deleted only after a successful copy. If the delete then fails, both
            // files exist and the delete's status is returned.
            r = pfa_copy_file(source, 0, target, 0);
            if (r == 0)
                r = pfa_delete_file(source, 0);
        }
    }
    if (renamed) {
        if (source->flags & PFA_FL_OPEN) {
            handOver(source, target);
            /* A record made here for a directory target ends with this
            ** call: its stream is closed rather than lost. */
            if (made)
                pfa_close(made);
        }
        pfa_put_field(source, PFA_FIELD_NAME, base);
    }
    if (source->location != PfaStdFilesystem) {
        pfa_dir_cache_forget_dir(source, 0);
        pfa_dir_cache_forget_dir(target, 0);
    }
    // A move done by copying raises two events, the copied one inside pfa_copy_file and then this
    // one. It must come before made is freed, because target may be that record.
    if (r == 0)
        ctpfaRaise(CTPFA_EVENT_MOVED, source, target);
    if (made)
        pfa_free_vyr_file(&made);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_rename_file(pfa_file *record, const char *new_name, int mode)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!new_name || !nameAcceptable(record, new_name))
        return PFA_E_INVALID_NAME;
    if (mode < 0 || mode > 3)
        return PFA_E_INVALID_INPUT;
    int r;
    int *versions = nullptr;
    int count = 0;
    const int kept = record->version;
    if (mode == 3) {
        /* Listed before anything changes: a listing that fails leaves the
        ** record as it was. */
        if ((count = versionsOf(record, &versions)) < 0)
            return PFA_E_NO_ACCESS;
        if (count == 0) {
            xar_free(&versions);
            return PFA_E_NOT_FOUND;
        }
        pfa_put_version(record, 0);
    } else if (mode == 1 && (r = pfa_set_version_by_choice(record, 1, nullptr)) != 0) {
        return r;
    }
    // old keeps the present name, as record is given the new one below and the location needs
    // both.
    pfa_file *old = pfa_duplicate(record);
    if (!old) {
        xar_free(&versions);
        return PFA_E_OUT_OF_MEMORY;
    }
    // A directory record is first set to its parent, so that the new name lands beside the old
    // directory and not inside it.
    if (record->type == PFA_TYPE_DIR)
        r = pfa_get_parent_dir(record, record);
    else
        r = 0;
    if (r == 0)
        r = pfa_put_name(record, new_name);
    // The next version is sought once the new name is in place, so it is the next one of that
    // name. An answer of 0 becomes version 1.
    if (r == 0 && mode == 2 && (r = pfa_set_next_version(record)) == 0 && record->version == 0)
        pfa_put_version(record, 1);
    if (r == 0 && mode != 3) {
        r = renameThrough(old, record);
    } else if (r == 0) {
        // Both records step through the list together: for versions 3 and 5 there are two renames,
        // 3 to 3 and 5 to 5, so numbers and gaps survive.
        for (int i = 0; i < count; i++) {
            pfa_put_version(old, versions[i]);
            pfa_put_version(record, versions[i]);
            r = renameThrough(old, record);
        }
        pfa_put_version(record, kept);
    }
    xar_free(&versions);
    pfa_free_vyr_file(&old);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_rename_files(pfa_file **records, const char *const *new_names, void *argument)
try {
    if (!records || !records[0])
        return PFA_E_NO_ERROR;
    if (!new_names)
        return PFA_E_INVALID_INPUT;
    if (!pfaValid(records[0]))
        return PFA_E_NOT_VALID;
    if (!pfaloc_supports_method(records[0], PFAM_PfaRenameFiles))
        return PFA_E_ROOT_DIR;
    const int type = records[0]->location;
    int n = 0;
    // One method call handles the whole list, so the records must share a location. This loop ends
    // before any record is changed: a list refused here leaves them all as they were.
    for (; records[n]; n++) {
        if (!pfaValid(records[n]))
            return PFA_E_NOT_VALID;
        if (records[n]->location != type)
            return PFA_E_INVALID_INPUT;
        if (!new_names[n] || !nameAcceptable(records[n], new_names[n]))
            return PFA_E_INVALID_NAME;
    }
    /* Null-terminated lists of the old and the new full names. */
    char **olds = new (std::nothrow) char *[(size_t)n + 1]();
    // The empty parentheses fill the arrays with nulls: the extra slot ends each list, and the
    // cleanup can delete entries that were not reached.
    char **news = new (std::nothrow) char *[(size_t)n + 1]();
    int r = olds && news ? 0 : PFA_E_OUT_OF_MEMORY;
    for (int i = 0; i < n && r == 0; i++) {
        olds[i] = new char[PFA_NAME_SIZE];
        news[i] = new char[PFA_NAME_SIZE];
        // One record yields both names, read before and after the new name is put in. For a record
        // at /a/x and the new name y, olds gets /a/x and news gets /a/y.
        if ((r = pfa_get_full_name(records[i], olds[i])) == 0 && (r = pfa_put_name(records[i], new_names[i])) == 0)
            r = pfa_get_full_name(records[i], news[i]);
    }
    if (r == 0)
        r = pfaloc_call_PPPP(type, PFAM_PfaRenameFiles, records, olds, news, argument);
    for (int i = 0; i < n; i++) {
        if (olds)
            delete[] olds[i];
        if (news)
            delete[] news[i];
    }
    delete[] olds;
    delete[] news;
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_make_temp_name(pfa_file *record, int type)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    char dir[PFA_NAME_SIZE];
    bool haveDir = false;
    // The record's own directory is used only for a local record with a settled type, and only
    // when it has a name and the write test does not refuse it; otherwise make_temp_name gets a
    // null directory.
    if (record->type != PFA_TYPE_UNDETERMINED && isLocal(record)) {
        if (pfa_file *d = pfa_dir_of_file(record)) {
            haveDir = pfa_get_full_name(d, dir) == 0 && dir[0] && can(d, PFA_ACCESS_WRITE);
            pfa_free_vyr_file(&d);
        }
    }
    char suffix[PFA_NAME_SIZE] = "";
    if (type != PFA_TYPE_DIR && type != PFA_TYPE_UNTYPED && type != PFA_TYPE_UNDETERMINED) {
        const char *ext = obj_type_get_ext(type);
        // The limit leaves room for the dot and the closing null. An extension ABC gives the
        // suffix .abc.
        if (ext && *ext && strlen(ext) < sizeof suffix - 1) {
            suffix[0] = '.';
            for (size_t i = 0; ext[i]; i++)
                suffix[i + 1] = (char)tolower((unsigned char)ext[i]);
            suffix[strlen(ext) + 1] = '\0';
        }
    }
    char name[PFA_NAME_SIZE + 1];
    if (!make_temp_name(haveDir ? dir : nullptr, nullptr, suffix[0] ? suffix : nullptr, name))
        return PFA_E_ERROR;
    if (type == PFA_TYPE_DIR) {
        // The slash has to fit as well: the longest name accepted has PFA_NAME_SIZE - 2 characters
        // before it is added.
        if (strlen(name) + 1 >= PFA_NAME_SIZE)
            return PFA_E_ERROR;
        strcat(name, "/");
    }
    /* The drawn name is taken as it stands: nothing in it expands. */
    if (int r = pfa_put_full_name_literal(record, nullptr, name, type == PFA_TYPE_DIR ? PFA_DIR_ALWAYS : PFA_DIR_NEVER))
        return r;
    return pfa_put_obj_type(record, type);
}
QMO_C_CATCH(pfaConv)

int pfa_set_direct_access(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    // Nothing is opened here. Set on just one of two records, the flag makes pfa_copy_file keep
    // each record's own setting instead of turning direct access on for both.
    record->flags |= PFA_FL_DIRECT_ACCESS;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int uncompress_thru_cookie(pfa_file *source, pfa_file *target, int *reached_end)
try {
    if (!pfaValid(source) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    if (source->location != target->location) {
        dbg_err_crash("uncompress_thru_cookie", "the hard way not implemented");
        return PFA_E_NO_ERROR;
    }
    static const unsigned char magic[2] = {0x1F, 0x9D};
    // The cast only fits the parameter's type: magic is constant, so nothing may write through
    // this pointer.
    return pfa_copy_through_cookie(source, target, (void *)magic, reached_end);
}
QMO_C_CATCH(pfaConv)

} // extern "C"
