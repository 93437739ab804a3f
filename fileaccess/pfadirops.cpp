/*
 * Changes the current directory and makes, lists, deletes, moves and copies directories through
 * records. Temporary changes keep the directories left behind on a small stack that the undo pops.
 * Tree work starts from listEntries, which reads a whole directory before anything in it is
 * touched. Deletion tests the tree, then recurses between pfa_delete_dir_low and deleteContents. A
 * move first tries the location's own method; when that answers 8 it shares the copy path, where
 * pfa_move_or_copy_dir and copyEntries call each other, and the source is deleted last.
 */
#include "fileaccess/pfadirops.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasyscall.h"
#include "fileaccess/pfatempname.h"

namespace {

/* The temporary changes: process-wide like the current directory itself,
** and changed from one thread. */
pfa_file *saved[PFA_CHDIR_DEPTH];
// Slots 0 to depth - 1 hold duplicates that this stack owns; depth is the next free slot.
int depth = 0;

void trace(const char *text)
{
    if (vyr_run_mode_current == PFA_TRACE_MODE)
        trace_printf("%s\n", text);
}

bool isDirRecord(const pfa_file *f) { return pfaValid(f) && f->type == PFA_TYPE_DIR; }
bool exists(pfa_file *f) { return pfa_access(f, PFA_ACCESS_EXISTS) == 1; }
bool writable(pfa_file *f) { return pfa_access(f, PFA_ACCESS_WRITE) != 0; }

/* A new record; null when memory is out. */
pfa_file *newRecord()
{
    pfa_file *f = nullptr;
    pfa_alloc_vyr_file(&f);
    return f;
}

/* The system path of a file-system record without a closing '/'; empty
** for other locations. */
std::string fsPath(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    if (f->location != PfaStdFilesystem || pfa_get_full_name(f, name) != 0)
        return std::string();
    std::string s = name;
    // With a closing '/' lstat would follow a link to its target, so isLink could not see it.
    // "/a/b//" becomes "/a/b"; "/" alone stays.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

/* 1 when the entry is a symbolic link on the file system. */
bool isLink(pfa_file *f)
{
    std::string p = fsPath(f);
    struct stat st;
    return !p.empty() && lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/* The entries of a directory as records of their own (directories typed
** -5), read at once so that changes in the directory do not disturb them. */
int listEntries(pfa_file *dir, std::vector<pfa_file *> &out)
{
    pfaOwner open(pfa_duplicate(dir));
    if (!open.get())
        return PFA_E_OUT_OF_MEMORY;
    // The duplicate is opened in place of the caller's record, whose flags stay as they are; it
    // must not start out marked open.
    open.get()->flags &= ~PFA_FL_OPEN;
    if (pfa_dir_open(open) != 0)
        return PFA_E_NO_ACCESS;
    int r;
    for (;;) {
        pfa_file *e = nullptr;
        if ((r = pfa_alloc_vyr_file(&e)) != 0)
            break;
        // Also the way out at the end of the directory, with PFA_E_QUIT; the last record holds no
        // entry, so it is freed and not handed on.
        if ((r = pfa_dir_read_next(open, e)) != 0) {
            pfa_free_vyr_file(&e);
            break;
        }
        /* The listing names every entry as a file: the location says
        ** which are folders. A link is never taken for one. */
        if (!isLink(e)) {
            e->type = PFA_TYPE_UNDETERMINED;
            pfa_finish_type(e, PFA_DIR_ASK, PFA_TYPE_UNDETERMINED);
        }
        out.push_back(e);
    }
    pfa_close(open);
    // The end of the listing is success. After another error out still holds the entries read so
    // far.
    return r == PFA_E_QUIT ? PFA_E_NO_ERROR : r;
}

void freeEntries(std::vector<pfa_file *> &entries)
{
    for (pfa_file *&e : entries)
        pfa_free_vyr_file(&e);
    entries.clear();
}

/* Modes changed for a walk, given back at the end. */
struct ModeChange {
    pfa_file *record;
    int mode;
};

/* Every entry of the tree may be written, or with make_writable can be
** made so (its mode is given back afterwards). Links are not looked at. */
int checkTree(pfa_file *dir, bool makeWritable)
{
    std::vector<pfa_file *> entries;
    int r = listEntries(dir, entries);
    for (size_t i = 0; r == 0 && i < entries.size(); i++) {
        pfa_file *e = entries[i];
        if (isLink(e))
            continue;
        if (!writable(e)) {
            int mode = 0;
            if (!makeWritable || pfa_get_mode(e, &mode) != 0 || pfa_chmod(e, PFA_MODE_ALL) != 0)
                r = PFA_E_NO_ACCESS;
            else {
                // A chmod that succeeds does not prove access, so the entry is asked again while
                // its mode is open. The old mode goes back at once: this walk only tests, and
                // deleteContents changes modes itself.
                bool now = writable(e);
                pfa_chmod(e, mode);
                if (!now)
                    r = PFA_E_NO_ACCESS;
            }
        }
        if (r == 0 && e->type == PFA_TYPE_DIR)
            r = checkTree(e, makeWritable) ? PFA_E_NO_ACCESS : 0;
    }
    freeEntries(entries);
    return r;
}

int removeLink(pfa_file *e)
{
    std::string p = fsPath(e);
    return pfa_announce_unlink(p.c_str()) == 0 ? PFA_E_NO_ERROR : PFA_E_ERROR;
}

int deleteContents(pfa_file *dir, bool makeWritable)
{
    std::vector<pfa_file *> entries;
    int r = listEntries(dir, entries);
    if (r != 0)
        return PFA_E_NO_ACCESS;
    // The loop goes on after a failure, so the other entries are still removed and the directory
    // is left with what could not be.
    for (pfa_file *e : entries) {
        int d;
        if (isLink(e)) {
            d = removeLink(e);
        } else {
            // Without makeWritable checkTree has already refused a tree with such an entry; here
            // the mode is opened for good, as the entry is about to go.
            if (!writable(e))
                pfa_chmod(e, PFA_MODE_ALL);
            d = e->type == PFA_TYPE_DIR ? pfa_delete_dir_low(e, 1, 1, makeWritable) : pfa_delete_file(e, 0);
        }
        /* The first failure is the answer: a later success must not hide it. */
        if (r == 0)
            r = d;
    }
    freeEntries(entries);
    return r;
}

/* The last component of a directory's path with its closing '/'. */
std::string lastComponent(pfa_file *dir)
{
    char buffer[PFA_NAME_SIZE];
    // When the name cannot be had, the empty text makes the new directory the target itself, and
    // pfa_move_or_copy_dir then answers 12 because that exists.
    if (pfa_get_base_name(dir, buffer) != 0)
        return std::string();
    return std::string(buffer) + "/";
}

/* The symbolic link e recreated in newDir, pointing where it points. */
int copyLink(pfa_file *e, pfa_file *newDir)
{
    std::string from = fsPath(e), to = fsPath(newDir);
    char target[4096];
    ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
    if (n < 0 || to.empty())
        return PFA_E_ERROR;
    target[n] = '\0';
    // The slash comes with the name: "/src/l" and "/dst" give "/dst/l".
    to += from.substr(from.find_last_of('/'));
    if (symlink(target, to.c_str()) != 0)
        return PFA_E_ERROR;
    pfa_dir_cache_forget_file(to.c_str());
    return PFA_E_NO_ERROR;
}

/* Hands the source's open stream to the target. */
void takeOver(pfa_file *source, pfa_file *target, pfa_file *newDir)
{
    pfa_stream *stream = source->stream;
    const uint32_t open = source->flags & PFA_FL_OPEN;
    // The source lets go first, so that the stream has one owner when the target is closed or
    // overwritten.
    source->stream = nullptr;
    source->flags &= ~PFA_FL_OPEN;
    if (target->flags & PFA_FL_OPEN)
        pfa_close(target);
    pfa_copy_pfa(newDir, target);
    target->stream = stream;
    target->flags |= open;
}

// One level of a copy (mode 1) or of a move by hand (mode 0); subdirectories go back through
// pfa_move_or_copy_dir. The first failure ends the loop.
int copyEntries(pfa_file *source, pfa_file *newDir, int mode)
{
    std::vector<pfa_file *> entries;
    int r = listEntries(source, entries);
    for (size_t i = 0; r == 0 && i < entries.size(); i++) {
        pfa_file *e = entries[i];
        if (isLink(e)) {
            // In a move too the old link stays for now; it goes when pfa_move_or_copy_dir deletes
            // the source.
            r = copyLink(e, newDir);
            continue;
        }
        int kept = 0;
        bool madeWritable = !writable(e) && pfa_get_mode(e, &kept) == 0;
        if (e->type == PFA_TYPE_DIR) {
            if (madeWritable)
                pfa_chmod(e, PFA_MODE_ALL);
            // A duplicate, because a move rewrites its target record and newDir is needed for the
            // next entries. newDir exists, so the entry lands below it under its own last name.
            pfaOwner into(pfa_duplicate(newDir));
            r = into.get() ? pfa_move_or_copy_dir(e, into, mode) : PFA_E_OUT_OF_MEMORY;
            // After a move, into names the directory at its new place; after a failure or a copy
            // the entry is still at e.
            if (madeWritable && r == 0 && mode == 0)
                pfa_chmod(into, kept);
            else if (madeWritable)
                pfa_chmod(e, kept);
            continue;
        }
        pfaOwner f(pfa_dup_dir(newDir));
        if (!f.get() || (r = pfa_copy_name_and_type(e, f, 0)) != 0) {
            // r is still 0 when the record itself could not be made.
            r = r ? r : PFA_E_OUT_OF_MEMORY;
            break;
        }
        if (mode == 1) {
            r = pfa_copy_file(e, 0, f, 0);
            if (r == 0 && madeWritable)
                pfa_chmod(f, kept);
        } else {
            if (madeWritable)
                pfa_chmod(e, PFA_MODE_ALL);
            r = pfa_move_file(e, f);
            if (madeWritable)
                pfa_chmod(r == 0 ? f.get() : e, kept);
        }
    }
    freeEntries(entries);
    return r;
}

} // namespace

extern "C" {

int pfa_chdir(pfa_file *dir)
try {
    pfa_file *other = nullptr;
    if (ctpfaRaise(CTPFA_EVENT_CHDIR, dir, &other) && other)
        dir = other;
    if (!isDirRecord(dir))
        return PFA_E_NOT_VALID;
    if (pfa_host_is_local(dir) != 1)
        return PFA_E_NO_ACCESS;
    if (!pfa_is_local_fs(dir))
        return PFA_E_NOT_VALID;
    char text[PFA_NAME_SIZE];
    if (pfa_get_full_name(dir, text) != 0)
        return PFA_E_INVALID_NAME;
    /* Linux has no drives: the path goes to the system as it is. */
    if (!text[0])
        return PFA_E_NO_ERROR;
    if (!pfafs_set_current_directory(text))
        return PFA_E_ERROR;
    return pfa_set_cur_dir_record(dir) == 0 ? PFA_E_NO_ERROR : PFA_E_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_chdir_temp(pfa_file *dir)
try {
    if (!isDirRecord(dir)) {
        dbg_err_crash("pfa_chdir_temp", "invalid PFA");
        return PFA_E_INVALID_INPUT;
    }
    if (depth >= PFA_CHDIR_DEPTH) {
        dbg_err_crash("pfa_chdir_temp", "called too recursively");
        return PFA_E_NOT_ALLOWED;
    }
    pfa_file *cur = pfa_get_cur_dir();
    if (!isDirRecord(cur)) {
        dbg_err_crash("pfa_chdir_temp", "bad CWD");
        return PFA_E_ERROR;
    }
    if (cur != pfa_cur_dir_record())
        dbg_info("pfa_chdir_temp", "cur_dir was overridden");
    if (depth > 0 && pfa_compare(saved[depth - 1], dir) == 0)
        dbg_info("pfa_chdir_temp", "setting to same dir");
    // Copied before pfa_chdir replaces the current record, and pushed only once the change has
    // succeeded, so a failed call needs no undo.
    pfa_file *copy = pfa_duplicate(cur);
    if (!copy)
        return PFA_E_ERROR;
    if (pfa_chdir(dir) != 0) {
        dbg_info("pfa_chdir_temp", "pfa_chdir() failed");
        pfa_free_vyr_file(&copy);
        return PFA_E_ERROR;
    }
    saved[depth++] = copy;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_chdir_undo(pfa_file *dir)
try {
    if (!isDirRecord(dir)) {
        dbg_err_crash("pfa_chdir_undo", "invalid PFA");
        return PFA_E_INVALID_INPUT;
    }
    if (depth == 0) {
        dbg_err_crash("pfa_chdir_undo", "nothing to undo");
        return PFA_E_INVALID_INPUT;
    }
    // The level is used up here, even when the change back fails below.
    pfa_file *top = saved[--depth];
    saved[depth] = nullptr;
    // The saved record serves for comparison alone; the change goes to the directory the caller
    // passes.
    if (pfa_compare(top, dir) != 0)
        dbg_err_crash("pfa_chdir_undo", "path mismatch");
    pfa_free_vyr_file(&top);
    if (pfa_chdir(dir) != 0) {
        dbg_err_crash("pfa_chdir_undo", "couldn't change back");
        return PFA_E_ERROR;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_get_user_cur_dir(void)
try {
    if (depth > 0 && isDirRecord(saved[0])) {
        dbg_info("pfa_get_user_cur_dir", "returning original");
        // The stack owns this record: the undo of the first change frees it, so the caller must
        // not free or keep it.
        return saved[0];
    }
    return pfa_get_cur_dir();
}
QMO_C_CATCH(qmoNullConv)

int pfa_make_dir(pfa_file *dir)
try {
    trace("Creating a new directory on disk.");
    if (!pfaValid(dir))
        return PFA_E_NOT_VALID;
    if (dir->type != PFA_TYPE_DIR)
        return PFA_E_INVALID_INPUT;
    // The caller's own record becomes absolute and stays so.
    if (int r = pfa_make_absolute(dir))
        return r;
    if (exists(dir))
        return PFA_E_EXIST;
    pfaOwner parent(newRecord());
    if (!parent.get())
        return PFA_E_OUT_OF_MEMORY;
    if (int r = pfa_get_parent_dir(dir, parent))
        return r;
    // Climbs to the nearest existing ancestor: with only /a present, /a/b/c first makes /a/b. The
    // comparison stops the climb at a directory that is its own parent. Parents made stay when a
    // later step fails.
    if (pfa_compare(parent, dir) != 0 && !exists(parent)) {
        int r = pfa_make_dir(parent);
        if (r != 0 && r != PFA_E_EXIST)
            return r;
    }
    if (!writable(parent))
        return PFA_E_NO_ACCESS;
    int r = pfaloc_call_F(dir, PFAM_PfaMakeDir);
    if (r == 0)
        pfa_dir_cache_forget_dir(dir, 1);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_make_temp_dir(pfa_file *record)
try {
    trace("Creating a temp directory on disk.");
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    /* Created exclusively: a name taken meanwhile sends us to another. */
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        if (int r = pfa_make_temp_name(record, PFA_TYPE_DIR))
            return r;
        if (record->location == PfaStdFilesystem) {
            std::string path = fsPath(record);
            if (path.empty())
                return PFA_E_INVALID_NAME;
            // mkdir tests and creates in one step and sets the mode with it; only EEXIST is worth
            // another name.
            if (mkdir(path.c_str(), PFA_MODE_TEMP_DIR) == 0) {
                pfa_dir_cache_forget_dir(record, 1);
                return PFA_E_NO_ERROR;
            }
            if (errno != EEXIST)
                return PFA_E_ERROR;
            continue;
        }
        int r = pfa_make_dir(record);
        if (r == PFA_E_EXIST)
            continue;
        return r ? r : pfa_chmod(record, PFA_MODE_TEMP_DIR);
    }
    return PFA_E_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_read_next(pfa_file *dir, pfa_file *entry)
try {
    if (!isDirRecord(dir) || !pfaValid(entry))
        return PFA_E_NOT_VALID;
    if (!(dir->flags & PFA_FL_OPEN))
        return PFA_E_INACTIVE;
    int r = pfaloc_call_FLPPPI(dir, PFAM_PfaDirReadNext, entry, nullptr, nullptr, 0);
    if (r == 0) {
        if (!pfa_has_location(entry, nullptr)) {
            entry->type = PFA_TYPE_UNDETERMINED;
            pfa_copy_location(dir, entry);
        }
        entry->flags |= PFA_FL_VERSION_FOUND;
    }
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_delete_dir(pfa_file *dir, int recursive, int make_writable)
try {
    return pfa_delete_dir_low(dir, recursive, 1, make_writable);
}
QMO_C_CATCH(pfaConv)

int pfa_delete_dir_tree(pfa_file *dir, int make_writable)
try {
    return pfa_delete_dir_low(dir, 1, 0, make_writable);
}
QMO_C_CATCH(pfaConv)

int pfa_delete_dir_low(pfa_file *dir, int recursive, int remove_itself, int make_writable)
try {
    trace("Remove this directory.");
    if (!isDirRecord(dir))
        return PFA_E_NOT_VALID;
    if (dir->flags & PFA_FL_OPEN)
        return PFA_E_NOT_ALLOWED;
    pfa_file *cur = pfa_get_cur_dir();
    // deleteContents returns here for each subdirectory, so a working directory deeper in the tree
    // is kept too; the 8 then keeps the directories above it from being removed.
    if (cur && pfa_same_location(dir, cur)) {
        dbg_err_crash("pfa_delete_dir", "refusing to delete the working directory");
        return PFA_E_NOT_ALLOWED;
    }
    if (dir->location == PfaStdFilesystem) {
        char path[PFA_NAME_SIZE];
        // An absolute path of one character is the root. A relative directory "a" is as short and
        // passes.
        if (pfa_get_os_path(dir, path) != 0 || !path[0] || (pfa_is_absolute(dir) && strlen(path) < 2)) {
            dbg_err_crash("pfa_delete_dir", "refusing to delete root dir");
            return PFA_E_NOT_ALLOWED;
        }
    }
    /* A link named as the directory is never walked: its target lies
    ** outside what is being removed. */
    if (isLink(dir)) {
        dbg_err_crash("pfa_delete_dir", "refusing to delete through a link");
        return PFA_E_NOT_ALLOWED;
    }
    // checkTree looks only at what lies below, so the directory itself is made writable here.
    if (make_writable && pfa_chmod(dir, PFA_MODE_ALL) != 0)
        return PFA_E_NO_ACCESS;
    if (!writable(dir))
        return PFA_E_NO_ACCESS;
    int r = PFA_E_NO_ERROR;
    if (recursive) {
        // The whole tree is tested before the first removal, so an entry that may not be written
        // is found while the tree is still complete.
        if (checkTree(dir, make_writable != 0) != 0)
            return PFA_E_NO_ACCESS;
        r = deleteContents(dir, make_writable != 0);
    }
    // The directory goes only when its contents went without failure. With recursive 0 the
    // contents are not touched, and the location's method decides about a directory that is not
    // empty.
    if (r == 0 && remove_itself) {
        r = pfaloc_call_F(dir, PFAM_PfaRemoveDir);
        pfa_dir_cache_forget_dir(dir, 1);
    }
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_move_dir(pfa_file *source, pfa_file *target)
try {
    trace("Move directory to a new name or place.");
    return pfa_move_or_copy_dir(source, target, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_copy_dir(pfa_file *source, pfa_file *target)
try {
    trace("Copy directory to a new name or place.");
    return pfa_move_or_copy_dir(source, target, 1);
}
QMO_C_CATCH(pfaConv)

int pfa_move_or_copy_dir(pfa_file *source, pfa_file *target, int mode)
try {
    if (!isDirRecord(source) || !pfaValid(target) ||
        (target->type != PFA_TYPE_DIR && target->type != PFA_TYPE_UNTYPED) || (mode != 0 && mode != 1))
        return PFA_E_NOT_VALID;
    if (!exists(source))
        return PFA_E_NOT_FOUND;
    if (source->flags & PFA_FL_SUBSTITUTE) {
        dbg_err_crash("pfa_move_or_copy_dir", "substitute stream");
        return PFA_E_NOT_ALLOWED;
    }
    pfaOwner newDir(newRecord()), parent(newRecord());
    if (!newDir.get() || !parent.get())
        return PFA_E_OUT_OF_MEMORY;
    int r;
    // Source /a/s into an existing /b gives /b/s with parent /b; a missing /b/n is itself the new
    // place. An untyped target naming an existing directory takes the second branch and ends with
    // 12 below.
    if (target->type == PFA_TYPE_DIR && exists(target)) {
        if ((r = pfa_dir_append_path(target, lastComponent(source).c_str(), newDir)) != 0 ||
            (r = pfa_copy_pfa(target, parent)) != 0)
            return r;
    } else {
        // One more than a full name needs, for the '/' added below.
        char name[PFA_NAME_SIZE + 1];
        if ((r = pfa_get_full_name(target, name)) != 0)
            return r;
        if (target->type != PFA_TYPE_DIR)
            strcat(name, "/");
        if ((r = pfa_put_full_name_literal(newDir, nullptr, name, PFA_DIR_ALWAYS)) != 0 ||
            (r = pfa_put_obj_type(newDir, PFA_TYPE_DIR)) != 0 || (r = pfa_get_parent_dir(newDir, parent)) != 0)
            return r;
    }
    // Set, this flag would make pfa_delete_dir_low refuse newDir, and takeOver would carry it into
    // the target.
    newDir.get()->flags &= ~PFA_FL_OPEN;
    if (exists(newDir))
        return PFA_E_EXIST;
    if (!writable(parent) || pfa_host_is_local(source) != 1 || pfa_host_is_local(newDir) != 1)
        return PFA_E_NO_ACCESS;
    int kept = 0;
    bool haveMode = pfa_get_mode(source, &kept) == 0;
    if (mode == 0) {
        // 8 stands for "not by this method", as for two different location types, and leads to
        // copying and deleting; another error is final.
        r = source->location == newDir.get()->location ? pfaloc_call_FF(source, PFAM_PfaMoveDir, newDir)
                                                       : PFA_E_NOT_ALLOWED;
        if (r == 0) {
            if (source->location != PfaStdFilesystem) {
                pfa_dir_cache_forget_dir(source, 1);
                pfa_dir_cache_forget_dir(newDir, 1);
            }
            takeOver(source, target, newDir);
            return PFA_E_NO_ERROR;
        }
        if (r != PFA_E_NOT_ALLOWED)
            return r;
        // A move by hand ends with deleting the source, so whether that can be done is tested
        // before anything is made.
        if (checkTree(source, true) != 0)
            return PFA_E_NO_ACCESS;
        pfa_chmod(source, PFA_MODE_ALL);
    }
    if ((r = pfa_make_dir(newDir)) != 0) {
        if (mode == 0 && haveMode)
            pfa_chmod(source, kept);
        return r;
    }
    r = copyEntries(source, newDir, mode);
    if (r != 0) {
        pfa_delete_dir_low(newDir, 1, 1, 1);
    } else {
        // Set only after the contents are in: a read-only directory could not be filled.
        if (haveMode)
            pfa_chmod(newDir, kept);
        // Moved files and folders have left already; what remains to delete are the links and the
        // source itself.
        if (mode == 0)
            r = pfa_delete_dir_low(source, 1, 1, 1);
    }
    if (mode == 0) {
        if (r != 0 && haveMode)
            pfa_chmod(source, kept);
        takeOver(source, target, newDir);
    }
    return r;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
