/*
 * Lists a directory into an array of compact name records, filtered and sorted on request.
 * list_dir_entries reads the entries one by one, packs each kept name into a shared pool through
 * allocate_vyr_dirent and collects the pointers in a static vector. Pool and vector belong to this
 * code and serve one listing at a time: the next call empties both, so a caller must copy what it
 * wants to keep and must not free the result. The mutex covers a call while it runs, not the use
 * of its result afterwards.
 */
#include "fileaccess/pfadirent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/ptrsort.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"

namespace {

enum { BLOCKS = 41, RECORD_MIN = 76, HEADER = 2 };

// Blocks fill in order from 0 and records do not move once placed, so pointers into them hold
// until resetPool.
struct Pool {
    char *blocks[BLOCKS] = {};
    int current = -1; /* the block records go into; -1 before the first */
    size_t used = 0;  /* bytes taken in the current block */
};

constinit Pool pool;
constinit thrMutex *listMutex = nullptr;

// Blocks grow with their number: 5000, 10001 and 15000 bytes, up to 205000 for block 40.
size_t blockSize(int k) { return k == 1 ? 10001 : (size_t)(k + 1) * 5000; }

/* Frees blocks 1 and up and keeps block 0 for reuse. */
void resetPool()
{
    for (int k = 1; k < BLOCKS; ++k) {
        delete[] pool.blocks[k];
        pool.blocks[k] = nullptr;
    }
    pool.current = pool.blocks[0] ? 0 : -1;
    pool.used = 0;
}

// Recursive, so a filter may call allocate_vyr_dirent_locked while the listing holds the lock.
thrMutex *lockWhileThreaded() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&listMutex) : nullptr; }

std::vector<vyr_dirent *> &listing()
{
    // *out points straight into this vector, which is why it outlives the call.
    static std::vector<vyr_dirent *> pointers;
    return pointers;
}

int byOrder(void *a, void *b, void *order)
{
    // The caller's order function travels through the sort as its data pointer and is turned back
    // here.
    return ((vyr_dirent_order_fn)order)((const vyr_dirent *)a, (const vyr_dirent *)b);
}

} // namespace

vyr_dirent *allocate_vyr_dirent(const vyr_dirent *source)
try {
    if (!source || source->length >= VYR_DIRENT_NAME_MAX)
        return nullptr;
    // Length field, name and two zero bytes: a 10-character name takes 14 bytes.
    size_t size = HEADER + source->length + 2;
    /* 76 bytes hold every record but one of a 73-character name (77). */
    if (pool.current < 0 || blockSize(pool.current) - pool.used < std::max<size_t>(RECORD_MIN, size)) {
        // The rest of a block is given up when it is under 76 bytes. With 4930 of 5000 used, 70
        // are left, so even a 14-byte record opens the next block.
        if (pool.current + 1 >= BLOCKS) {
            /* Exhausted: the records handed out stay; the next listing
            ** resets the pool. */
            trace_printf("allocate_vyr_dirent:Directory too large !\n");
            return nullptr;
        }
        int next = pool.current + 1;
        // Block 0 survives a reset and is used again here.
        if (!pool.blocks[next])
            pool.blocks[next] = new char[blockSize(next)];
        pool.current = next;
        pool.used = 0;
    }
    char *at = pool.blocks[pool.current] + pool.used;
    memcpy(at, &source->length, HEADER);
    memcpy(at + HEADER, source->name, source->length);
    at[HEADER + source->length] = 0;
    at[HEADER + source->length + 1] = 0;
    // Moves on by the real size; the 76 matters just for the room test.
    pool.used += size;
    return (vyr_dirent *)at;
}
QMO_C_CATCH(qmoNullConv)

vyr_dirent *allocate_vyr_dirent_locked(const vyr_dirent *source)
try {
    thrMutexGuard lock(lockWhileThreaded());
    return allocate_vyr_dirent(source);
}
QMO_C_CATCH(qmoNullConv)

wchar16 *dirent_name_wide(wchar16 *out, const vyr_dirent *record)
try {
    if (!out)
        return nullptr;
    out[0] = 0;
    // A null or overlong record gives an empty string. The name is copied first so that a zero
    // surely ends it before it is widened.
    if (record && record->length < VYR_DIRENT_NAME_MAX) {
        char name[VYR_DIRENT_NAME_MAX];
        memcpy(name, record->name, record->length);
        name[record->length] = 0;
        vyr_str_to_wstr(out, name);
    }
    return out;
}
QMO_C_CATCH(qmoNullConv)

int list_dir_entries(const wchar16 *dir, vyr_dirent ***out, vyr_dirent_filter_fn filter, vyr_dirent_order_fn order,
                     void *data1, void *data2)
try {
    thrMutexGuard lock(lockWhileThreaded());
    // Ends the life of the previous listing, even if this call is then refused for a null
    // argument.
    if (pool.current > 0 || pool.used)
        resetPool();
    std::vector<vyr_dirent *> &pointers = listing();
    pointers.clear();
    if (!out || !dir)
        return -1;
    *out = nullptr;
    std::u16string text(dir);
    // The closing separator makes the last part parse as a directory and not as a file name; an
    // empty text becomes "/".
    if (text.empty() || (text.back() != u'/' && text.back() != u'\\'))
        text += u'/';
    pfa_file *record = pfa_from_wname(text.c_str());
    pfa_file *entry = nullptr;
    if (!record || pfa_dir_open(record) != 0 || pfa_alloc_vyr_file(&entry) != 0) {
        pfa_free_vyr_file(&entry);
        pfa_free_vyr_file(&record);
        return -1;
    }
    bool exhausted = false;
    for (;;) {
        if (pfa_recycle_vyr_file(&entry) != 0)
            break;
        int r = pfa_dir_read_next(record, entry);
        /* The end, or a listing that can give no more. */
        if (r == PFA_E_QUIT || r == PFA_E_NOT_VALID || r == PFA_E_INACTIVE)
            break;
        // A failure on a single entry skips just that entry, and reading goes on.
        if (r != 0)
            continue;
        vyr_dirent source{};
        char name[PFA_NAME_SIZE];
        if (pfa_get_file_name(entry, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, name) != 0)
            continue;
        size_t length = strlen(name);
        // Names too long for a record are left out of the listing without an error.
        if (length >= VYR_DIRENT_NAME_MAX)
            continue;
        if (length && (name[length - 1] == '/' || name[length - 1] == '\\'))
            name[--length] = 0;
        if (filter) {
            wchar16 wide[PFA_NAME_SIZE];
            vyr_str_to_wstr(wide, name);
            // The filter gets the directory as the caller wrote it and the name without its
            // closing slash; 0 rejects the entry.
            if (!filter(dir, wide, data1, data2))
                continue;
        }
        source.length = (uint16_t)length;
        // Takes the closing zero along with the name.
        memcpy(source.name, name, length + 1);
        vyr_dirent *kept = allocate_vyr_dirent(&source);
        if (!kept) {
            exhausted = true;
            break;
        }
        pointers.push_back(kept);
    }
    pfa_close(record);
    pfa_free_vyr_file(&entry);
    pfa_free_vyr_file(&record);
    if (exhausted) {
        /* No partial listing: -1, and the pool is kept until the next one. */
        pointers.clear();
        return -1;
    }
    // Reorders the pointers alone; the records stay where they are in the pool.
    if (order && !pointers.empty())
        sort_pointers_with_data((int)pointers.size(), byOrder, (void **)pointers.data(), (void *)order);
    // Nothing was kept, so the pool goes back to its start. The result is then 0, and *out must
    // not be read through.
    if (pointers.empty())
        resetPool();
    *out = pointers.data();
    return (int)pointers.size();
}
QMO_C_CATCH(qmoCrtConv)
