/*
 * Opens PE library images and hands out pointers to the resources inside them, walking the
 * resource directory itself. resource_dll_load picks a path, checks the headers there, then tries
 * mapping the file and after that reading it whole; the way that works fills the function table in
 * the library block. ct_resource_fetch turns the caller's name and type into keys and goes through
 * that table to ct_resource_walk, which descends from type to name to language. The bytes it
 * returns lie in the image itself, so they hold only until the library is unloaded or reloaded. A
 * separate map keeps reference counts by name.
 */
#include "coretools/vyrreslib.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_chars.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfastreamio.h"
#include "platform/platfile.h"
#include "platform/plathandle.h"
#include "platform/platsection.h"

namespace {

const char kLoad[] = "resource_dll_load";

/* ---- reading an image: every read is checked against its size ---- */

struct image_view {
    const uint8_t *data;
    uint64_t size;
    // Tests at first and then subtracts, since at + n could wrap for offsets taken from the file.
    // With size 100, at 98 and n 4, the second test is 4 <= 2 and fails.
    bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
    // On failure *v is left as it was, so a caller that ignores the result must set it beforehand.
    bool u16(uint64_t at, uint32_t *v) const
    {
        if (!has(at, 2))
            return false;
        *v = data[at] | (uint32_t)data[at + 1] << 8;
        return true;
    }
    bool u32(uint64_t at, uint32_t *v) const
    {
        // The value is put together byte by byte, low byte first, so the offset needs no alignment
        // and the host's byte order does not matter: 10 20 00 00 (hex) reads as 0x2010.
        if (!has(at, 4))
            return false;
        *v = data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16 | (uint32_t)data[at + 3] << 24;
        return true;
    }
};

/* The resource tree of one section: offsets inside the tree are relative
** to its root; data addresses are virtual and lie in the same section. */
struct res_tree {
    image_view img;
    uint64_t root; /* file offset of the root directory */
    uint32_t va;   /* the section's virtual address */
    uint64_t raw;  /* the section's raw data pointer */
};

struct res_entry {
    uint32_t name; /* id, or name offset with the high bit */
    uint32_t data; /* subdirectory offset with the high bit, or a data entry offset */
};

// Reads the two counts in the 16-byte directory header and checks that all the 8-byte entries
// after it fit: 2 named and 3 ids need 40 bytes from dir + 16. Each count is at most 65535, so
// their sum also fits an int in findEntry.
bool dirCounts(const res_tree &t, uint64_t dir, uint32_t *named, uint32_t *ids)
{
    return t.img.u16(dir + 12, named) && t.img.u16(dir + 14, ids) && t.img.has(dir + 16, ((uint64_t)*named + *ids) * 8);
}

res_entry entryAt(const res_tree &t, uint64_t dir, uint32_t index)
{
    res_entry e = {0, 0};
    // The read results are ignored because callers first pass dirCounts and keep the index below
    // named + ids; past the image the entry would stay all zero.
    t.img.u32(dir + 16 + 8 * (uint64_t)index, &e.name);
    t.img.u32(dir + 20 + 8 * (uint64_t)index, &e.data);
    return e;
}

/* Compares a named entry's text with a key: plain lexicographic order of
** units, a text that begins the other sorting first. -2 when unreadable. */
int compareName(const res_tree &t, uint32_t nameField, ct_res_key key)
{
    // The high bit only marks the field as a text; the rest counts from the root of the tree, not
    // from the directory holding the entry.
    uint64_t at = t.root + (nameField & 0x7FFFFFFF);
    uint32_t len;
    // The stored text is a unit count followed by the units, without a terminator. Checking the
    // whole length here means the reads in the loop cannot fail.
    if (!t.img.u16(at, &len) || !t.img.has(at + 2, 2 * (uint64_t)len))
        return -2;
    for (uint32_t i = 0;; i++) {
        // Both ends are tested before any unit is compared, so neither side is read past its end.
        // The name "AB" against the key "ABC" stops at i = 2 with -1.
        bool endName = i == len, endKey = key[i] == 0;
        if (endName || endKey)
            return endName && endKey ? 0 : endName ? -1 : 1;
        uint32_t u = 0;
        t.img.u16(at + 2 + 2 * (uint64_t)i, &u);
        if (u != key[i])
            return u < key[i] ? -1 : 1;
    }
}

/* The entry with the key at one level, by bisection taking the upper
** middle, or false. A text is looked up among the named entries, an id
** among the id entries. */
bool findEntry(const res_tree &t, uint64_t dir, ct_res_key key, res_entry *out)
{
    uint32_t named, ids;
    if (!dirCounts(t, dir, &named, &ids))
        return false;
    // Named entries come first and id entries after them, so with 3 named and 4 ids a text
    // searches 0 to 2 and an id 3 to 6. An empty half gives hi = lo - 1 and the loop does not run.
    bool byId = ct_res_is_id(key);
    int lo = byId ? (int)named : 0, hi = byId ? (int)(named + ids) - 1 : (int)named - 1;
    while (lo <= hi) {
        // For lo 3 and hi 6 this picks 5. Every miss leaves mid out of the next range, so the loop
        // ends; the entries must be sorted or a present key can be missed.
        int mid = lo + (hi - lo + 1) / 2;
        res_entry e = entryAt(t, dir, (uint32_t)mid);
        int c;
        if (byId)
            c = (e.name & 0x80000000u) ? -2 : (e.name < (uintptr_t)key ? -1 : e.name > (uintptr_t)key ? 1 : 0);
        else
            c = (e.name & 0x80000000u) ? compareName(t, e.name, key) : -2;
        // An entry of the wrong kind for its half, or a name outside the image, ends the search,
        // since the order can no longer be relied on.
        if (c == -2)
            return false;
        if (c == 0) {
            *out = e;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

// In the data field the high bit tells a subdirectory from a data entry; both offsets count from
// the tree's root.
bool isDir(const res_entry &e) { return (e.data & 0x80000000u) != 0; }
uint64_t subdir(const res_tree &t, const res_entry &e) { return t.root + (e.data & 0x7FFFFFFF); }

/* Name then language under one type directory. */
const void *findUnderType(const res_tree &t, uint64_t typeDir, ct_res_key name, int *size)
{
    res_entry byName;
    if (!findEntry(t, typeDir, name, &byName) || !isDir(byName))
        return nullptr;
    uint64_t langDir = subdir(t, byName);
    uint32_t named, ids;
    if (!dirCounts(t, langDir, &named, &ids) || ids == 0)
        return nullptr;
    /* Language 0 matches any: the middle id entry. */
    res_entry lang = entryAt(t, langDir, named + ids / 2);
    if (isDir(lang))
        return nullptr;
    uint64_t dataEntry = t.root + lang.data;
    uint32_t rva, bytes;
    // The data entry starts with the virtual address and the byte count. An address below the
    // section is refused here because the unsigned subtraction that follows would wrap.
    if (!t.img.u32(dataEntry, &rva) || !t.img.u32(dataEntry + 4, &bytes) || rva < t.va)
        return nullptr;
    // Turns the virtual address into a file offset: address 0x5010 in a section at 0x5000 whose
    // raw data starts at 0x1200 gives 0x1210. The check after it is against the whole image, not
    // the section.
    uint64_t at = t.raw + (rva - t.va);
    if (!t.img.has(at, bytes))
        return nullptr;
    // Written only on success, so callers need a starting value of their own.
    if (size)
        *size = (int)bytes;
    return t.img.data + at;
}

const void *findInTree(const res_tree &t, ct_res_key name, ct_res_key type, int *size)
{
    // Without a type the id types are tried in directory order and the first that holds the name
    // wins; named types are not searched.
    if (type) {
        res_entry e;
        if (!findEntry(t, t.root, type, &e) || !isDir(e))
            return nullptr;
        return findUnderType(t, subdir(t, e), name, size);
    }
    uint32_t named, ids;
    if (!dirCounts(t, t.root, &named, &ids))
        return nullptr;
    for (uint32_t i = named; i < named + ids; i++) {
        res_entry e = entryAt(t, t.root, i);
        if (!isDir(e))
            break;
        if (const void *found = findUnderType(t, subdir(t, e), name, size))
            return found;
    }
    return nullptr;
}

/* ---- the table of functions, per way of loading ---- */

void *noImage(void *, ct_res_key) { return nullptr; }

// The null test matters after a failed reload, when the block is still alive but closeMapped has
// cleared its image.
const void *findInImage(ctResourceLibrary *lib, ct_res_key name, ct_res_key type, int *size)
{
    return lib && lib->image ? ct_resource_walk(lib->image, lib->size, name, type, size) : nullptr;
}

// Frees the bytes but not the library block, which stays with the caller.
int unloadRaw(ctResourceLibrary *lib)
{
    xar_free(&lib->image);
    lib->size = 0;
    return 1;
}

// Answering 0 tells ct_resource_fetch that there is nothing to reload; bytes held in memory do not
// depend on the file any more.
int reloadRaw(ctResourceLibrary *) { return 0; }

// Works on a half-opened library as well, since each handle is tested on its own, and clearing the
// fields makes a second call harmless. It does not unmap the view: callers do that first, because
// the pointer is lost here.
void closeMapped(ctResourceLibrary *lib)
{
    if (lib->mapping && lib->mapping != INVALID_HANDLE_VALUE)
        CloseHandle(lib->mapping);
    if (lib->file && lib->file != INVALID_HANDLE_VALUE)
        CloseHandle(lib->file);
    lib->mapping = lib->file = nullptr;
    lib->image = nullptr;
    lib->size = 0;
}

/* Opens and maps the library's file; on failure closes what it opened. */
bool mapFile(ctResourceLibrary *lib, const char16_t *wpath)
{
    // Sharing for writing lets others change the file while it is mapped, which is why
    // resourceBacked has to look at its size again.
    lib->file = CreateFileW((LPCWSTR)wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (lib->file == INVALID_HANDLE_VALUE) {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE; storing null instead keeps one
        // value for "not open".
        lib->file = nullptr;
        return false;
    }
    LARGE_INTEGER size;
    // An empty file cannot be mapped, so it leaves a null mapping and takes the same failure path
    // as an unsuccessful call.
    lib->mapping = GetFileSizeEx(lib->file, &size) && size.QuadPart > 0
                       ? CreateFileMappingW(lib->file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                       : nullptr;
    if (lib->mapping == INVALID_HANDLE_VALUE)
        lib->mapping = nullptr;
    lib->image = lib->mapping ? MapViewOfFile(lib->mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!lib->image) {
        closeMapped(lib);
        return false;
    }
    lib->size = size.QuadPart;
    return true;
}

int unloadMapped(ctResourceLibrary *lib)
{
    // The result is taken before closeMapped clears the image. A library with no view counts as
    // unloaded.
    int ok = !lib->image || UnmapViewOfFile(lib->image) ? 1 : 0;
    closeMapped(lib);
    // The path is released here and not in closeMapped, because reloadMapped closes everything and
    // then still needs the name.
    rlsmem(lib->path);
    lib->path = nullptr;
    return ok;
}

// Drops the view and maps the file again from the kept path. Pointers into the old view are dead
// afterwards, even on success, since the new view may lie elsewhere; on failure the image is null.
int reloadMapped(ctResourceLibrary *lib)
{
    if (!lib->path)
        return 0;
    if (lib->image)
        UnmapViewOfFile(lib->image);
    closeMapped(lib);
    return mapFile(lib, lib->path) ? 1 : 0;
}

/* Whether every byte of a mapped resource is still backed by its file: a
** file that shrank under its view would fault on the touch, which is the
** paging error the fetch reloads after. Raw images are always there. */
bool resourceBacked(ctResourceLibrary *lib, const void *bytes, int size)
{
    // The Reload pointer set by fillTable doubles as the mark of a mapped library, so a new way of
    // loading must be considered here too.
    if (lib->Reload != reloadMapped)
        return true;
    LARGE_INTEGER now;
    if (!lib->file || !GetFileSizeEx(lib->file, &now))
        return false;
    // Offset in the image plus length, compared with the file's present size: a resource at 4096
    // of 1000 bytes needs 5096, so a file cut to 5000 answers false.
    uint64_t end = (uint64_t)((const uint8_t *)bytes - (const uint8_t *)lib->image) + (uint64_t)size;
    return end <= (uint64_t)now.QuadPart;
}

/* Both ways walk the directory themselves and have no window system. */
void fillTable(ctResourceLibrary *lib, ct_res_unload_fn unload, ct_res_reload_fn reload)
{
    lib->first = lib;
    lib->Unload = unload;
    lib->Reload = reload;
    lib->FindResource = findInImage;
    lib->LoadBitmap = lib->LoadIcon = lib->LoadCursor = noImage;
}

// Makes a getmem copy of the path, the wide one winning when both are given. unloadMapped later
// releases it with rlsmem, so the caller's own text must not be stored.
char16_t *widePath(const char *path, const char16_t *wpath)
{
    if (wpath) {
        size_t n = 0;
        while (wpath[n])
            n++;
        char16_t *copy = (char16_t *)getmem(2 * (n + 1));
        memcpy(copy, wpath, 2 * (n + 1));
        return copy;
    }
    char16_t *wide = nullptr;
    int len = 0;
    if (!path || qmoStrUtf8ToUtf16Alloc(&wide, &len, path, -1) != 0 || !wide)
        return nullptr;
    // The converted text belongs to another allocator and is freed with qmoStrFree, hence the
    // second copy. Only len units are copied, so the terminator is added by hand.
    char16_t *copy = (char16_t *)getmem(2 * ((size_t)len + 1));
    memcpy(copy, wide, 2 * (size_t)len);
    copy[len] = 0;
    qmoStrFree(wide);
    return copy;
}

/* The directory prefix from RESOURCE_DLL_PATH, read once ("" for none). */
const std::string &resourcePrefix()
{
    static const std::string prefix = [] {
        std::string p;
        const char *dir = qmo_getenv("RESOURCE_DLL_PATH");
        pfa_file *record = dir && *dir ? pfa_from_name(dir) : nullptr;
        char location[PFA_NAME_SIZE];
        // A value that does not name a directory leaves the prefix empty, and resource_dll_load
        // then looks only at the caller's path.
        if (record && pfa_is_dir(record) && pfa_get_file_name(record, PFA_SEL_LOCATION, location) == 0)
            p = location;
        pfa_dispose(&record);
        return p;
    }();
    return prefix;
}

// Built on first use, so it is ready even for a call made while other static objects are still
// being constructed.
std::map<std::string, int32_t> &refCounts()
{
    static std::map<std::string, int32_t> counts;
    return counts;
}

} // namespace

extern "C" {

ct_res_key ct_resource_name(const char *name)
{
    // A null name passes as id 0 and comes back as null, the same answer as a failed conversion.
    if (ct_res_is_id((ct_res_key)name))
        return (ct_res_key)name;
    if (name[0] == '#') {
        // strtol stops at the first character that is no digit, so "#12ab" is id 12, while
        // "#70000" is out of range and gives null.
        long id = strtol(name + 1, nullptr, 10);
        return id >= 0 && id <= 0xFFFF ? ct_res_id((unsigned)id) : nullptr;
    }
    char16_t *wide = nullptr;
    int len = 0;
    if (qmoStrUtf8ToUtf16Alloc(&wide, &len, name, -1) != 0 || !wide)
        return nullptr;
    // compareName distinguishes case, so "logo" can only match an entry stored as "LOGO".
    for (int i = 0; i < len; i++)
        wide[i] = (char16_t)qmo_towupper((qmo_wint_t)wide[i]);
    return wide;
}

void ct_resource_name_free(ct_res_key key)
{
    // Ids, null among them, were never allocated; only the converted texts are.
    if (!ct_res_is_id(key))
        qmoStrFree((void *)key);
}

const void *ct_resource_walk(const void *image, int64_t size, ct_res_key name, ct_res_key type, int *out_size)
{
    if (!image || size <= 0 || !name)
        return nullptr;
    image_view img = {(const uint8_t *)image, (uint64_t)size};
    uint32_t headers, sections, magic, dirRva;
    // Offset 60 of the DOS header leads to the PE header, which has the section count at 6 and the
    // optional header's magic at 24.
    if (!img.u32(60, &headers) || !img.u16((uint64_t)headers + 6, &sections) ||
        !img.u16((uint64_t)headers + 24, &magic))
        return nullptr;
    // PE32+ has a longer optional header, 240 bytes against 224, so the section table starts at 24
    // + 240 = 264 or 24 + 224 = 248. The resource directory's address moves with it, to 152 or
    // 136; zero there means the image has no resources.
    bool wide = magic == 0x20B;
    uint64_t table = (uint64_t)headers + (wide ? 264 : 248);
    if (!img.u32((uint64_t)headers + (wide ? 152 : 136), &dirRva) || dirRva == 0)
        return nullptr;
    for (uint32_t s = 0; s < sections; s++) {
        uint64_t at = table + 40 * (uint64_t)s;
        uint32_t va, rawSize, raw;
        if (!img.u32(at + 12, &va) || !img.u32(at + 16, &rawSize) || !img.u32(at + 20, &raw))
            return nullptr;
        // Looks for the section holding the directory. The first test keeps the subtraction from
        // wrapping, and the raw size is the limit because only those bytes exist in the file.
        if (dirRva < va || dirRva - va >= rawSize)
            continue;
        res_tree t = {img, (uint64_t)raw + (dirRva - va), va, raw};
        if (const void *found = findInTree(t, name, type, out_size))
            return found;
    }
    return nullptr;
}

// Reads only the headers. *kind is written on success alone, so a failed try leaves the caller's
// value alone.
int ct_pe_image_kind(const char *path, int *kind)
{
    pfa_file *f = path ? pfa_fopen_by_name_ver(path, "rb", 0) : nullptr;
    if (!f)
        return 0;
    int result = 0;
    unsigned char dos[64], pe[26];
    int got = 0;
    if (pfa_read_file(f, 64, &got, (char *)dos) == 0 && got == 64 && dos[0] == 'M' && dos[1] == 'Z') {
        uint32_t at = dos[60] | (uint32_t)dos[61] << 8 | (uint32_t)dos[62] << 16 | (uint32_t)dos[63] << 24;
        got = 0;
        // The 26 bytes are the 4-byte signature, the 20-byte file header and the 2-byte magic. Bit
        // 0x2000 of the characteristics at 22 marks a DLL, so a plain executable is refused.
        if (at && pfa_set_file_position(f, at) == 0 && pfa_read_file(f, 26, &got, (char *)pe) == 0 && got == 26 &&
            memcmp(pe, "PE\0\0", 4) == 0 && (pe[22] | pe[23] << 8) & 0x2000) {
            unsigned magic = pe[24] | pe[25] << 8;
            int k = magic == 0x10B ? CT_PE_KIND_32 : magic == 0x20B ? CT_PE_KIND_64 : 0;
            if (k) {
                if (kind)
                    *kind = k;
                result = 1;
            }
        }
    }
    pfa_dispose(&f);
    return result;
}

int ct_resource_native_load(const char *, const char16_t *, ctResourceLibrary *) { return 0; }

int ct_resource_map_load(const char *path, const char16_t *wpath, ctResourceLibrary *library)
{
    if (!library)
        return 0;
    char16_t *name = widePath(path, wpath);
    if (!name || !mapFile(library, name)) {
        rlsmem(name);
        return 0;
    }
    // From here the library owns the name; on the failure path above it was still this function's
    // to release.
    library->path = name;
    fillTable(library, unloadMapped, reloadMapped);
    return 1;
}

int ct_resource_raw_load(const char *path, ctResourceLibrary *library)
{
    if (!library || !path)
        return 0;
    char *bytes = nullptr;
    int size = 0;
    if (pfa_read_whole_file_by_name(path, "rb", 0, &bytes, &size, nullptr) != 0 || !bytes) {
        xar_free(&bytes);
        return 0;
    }
    // The array passes to the library, and unloadRaw frees it.
    library->image = bytes;
    library->size = size;
    fillTable(library, unloadRaw, reloadRaw);
    return 1;
}

ctResourceLibrary *resource_dll_load(const char *path)
{
    if (!path)
        return nullptr;
    const std::string &prefix = resourcePrefix();
    std::string chosen;
    int kind = 0;
    if (!prefix.empty()) {
        pfa_file *record = pfa_from_name(path);
        char leaf[PFA_NAME_SIZE];
        if (record && pfa_get_file_name(record, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, leaf) == 0) {
            // The two parts are joined as they are, with no separator added. The twin is used only
            // if it is a library image itself; otherwise the caller's path gets its turn.
            std::string candidate = prefix + leaf;
            if (ct_pe_image_kind(candidate.c_str(), &kind))
                chosen = candidate;
        }
        pfa_dispose(&record);
    }
    if (chosen.empty()) {
        if (!ct_pe_image_kind(path, &kind))
            return nullptr;
        chosen = path;
    }
    ctResourceLibrary *lib = (ctResourceLibrary *)getmem(sizeof(ctResourceLibrary));
    // The zeroed block matters: a null image is what sends control on to the next way of loading.
    memset(lib, 0, sizeof *lib);
    lib->first = lib;
    // Only a 32-bit image is offered to the native loader; a 64-bit one starts with mapping.
    if (kind == CT_PE_KIND_32 && !ct_resource_native_load(chosen.c_str(), nullptr, lib)) {
        dbg_info(kLoad, "resource_dll_native_load: failed loading dll file %s", chosen.c_str());
        lib->image = nullptr;
    }
    if (!lib->image && !ct_resource_map_load(chosen.c_str(), nullptr, lib)) {
        dbg_info(kLoad, "resource_dll_map_load: failed loading dll file %s", chosen.c_str());
        lib->image = nullptr;
    }
    if (!lib->image && !ct_resource_raw_load(chosen.c_str(), lib)) {
        dbg_info(kLoad, "resource_dll_raw_load: failed loading dll file %s", chosen.c_str());
        // Only the block is left to free, since each failed loader has already given back what it
        // opened.
        rlsmem(lib);
        return nullptr;
    }
    return lib;
}

const void *ct_resource_fetch(ctResourceLibrary *library, const char *name, const char *type, int *size)
{
    if (!library || !name)
        return nullptr;
    ct_res_key n = ct_resource_name(name);
    ct_res_key t = type ? ct_resource_name(type) : nullptr;
    const void *bytes = nullptr;
    for (int count = CT_RES_FETCH_ATTEMPTS; count > 0 && n; count--) {
        int found = 0;
        // The lookup sits inside the loop because a reload can move the view, and a pointer found
        // before it no longer holds.
        bytes = library->FindResource ? library->FindResource(library, n, t, &found) : nullptr;
        /* The size goes with the bytes, an empty resource's too. */
        if (size)
            *size = bytes ? found : 0;
        // Nothing found, or a resource of no bytes: there is nothing whose backing could be
        // checked.
        if (!bytes || !found)
            break;
        if (resourceBacked(library, bytes, found))
            break;
        trace_fprintf(stderr, "EXCEPTION_IN_PAGE_ERROR, count = %d\n", count);
        if (!library->Reload || !library->Reload(library)) {
            bytes = nullptr; /* the view is gone: nothing left to hand out */
            if (size)
                *size = 0;
            break;
        }
    }
    if (n)
        ct_resource_name_free(n);
    if (t)
        ct_resource_name_free(t);
    return bytes;
}

// Shared body of the three image calls; the member pointer picks the slot of the table. The key is
// freed right after the call, so a loader must not keep it.
static void *loadImage(ctResourceLibrary *library, const char *name, ct_res_image_fn ctResourceLibrary::*which)
{
    if (!library || !name)
        return nullptr;
    ct_res_key key = ct_resource_name(name);
    ct_res_image_fn fn = library->*which;
    void *handle = key && fn ? fn(library->first, key) : nullptr;
    if (key)
        ct_resource_name_free(key);
    return handle;
}

void *ct_resource_load_bitmap(ctResourceLibrary *library, const char *name)
{
    return loadImage(library, name, &ctResourceLibrary::LoadBitmap);
}

void *ct_resource_load_icon(ctResourceLibrary *library, const char *name)
{
    return loadImage(library, name, &ctResourceLibrary::LoadIcon);
}

void *ct_resource_load_cursor(ctResourceLibrary *library, const char *name)
{
    return loadImage(library, name, &ctResourceLibrary::LoadCursor);
}

int ref_counter_get(const char *name)
{
    // Uses find rather than [], so asking about a name does not create an entry. A null name
    // counts as "".
    auto it = refCounts().find(name ? name : "");
    return it == refCounts().end() ? 0 : it->second;
}

// A new name starts at 0 in the map, so the first call returns 1.
int ref_counter_add(const char *name) { return ++refCounts()[name ? name : ""]; }

int ref_counter_release(const char *name)
{
    std::string key = name ? name : "";
    int count = ref_counter_get(key.c_str());
    if (count == 0)
        dbg_err_crash("ref_counter_release", "%s not found!", key.c_str());
    // The last release removes the entry: a count of 2 is stored and returned as 1, a count of 1
    // is erased and returns 0. If dbg_err_crash comes back for an unknown name, the result is -1.
    if (count <= 1)
        refCounts().erase(key);
    else
        refCounts()[key] = count - 1;
    return count - 1;
}

} // extern "C"
