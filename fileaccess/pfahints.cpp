/*
 * Attaches content hints to file records (a model name, a dependency type, flags, a category and a
 * few properties) and answers questions about PDM locations. Setting hints registers the
 * attachment kind on first use, fills the record's own block and then informs the record's
 * location; getting them hands out pointers into that block. Callbacks free the hints with the
 * record and give a copied record its own. Companion files get hints that name their model. The
 * location questions all rest on one lookup of the location string's prefix.
 */
#include "fileaccess/pfahints.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaversion.h"

namespace {

enum { RUN_MODE_HINT_NOTES = 7324468, RUN_MODE_SAMPLE_CONTENTS = 58467, PDM_LOCATION = 2 };
enum : unsigned { WORKSPACE = 0x1, OLDER_PDM = 0x2, KVB = 0x4, SERVER = 0x8 };

struct Prefix {
    const char *text;
    unsigned properties;
};
// None of these texts is the beginning of another, so at most one row matches and their order does
// not matter.
const Prefix kPrefixes[] = {
    {"kvb:", WORKSPACE | KVB}, {"lqws:", WORKSPACE | OLDER_PDM}, {"lqcs:", OLDER_PDM}, {"cvws:", WORKSPACE | SERVER},
    {"cvpub:", SERVER},
};

// One kind serves all records. As long as it is -1 no record can have hints.
constinit int hintsKind = -1;

size_t wideLen(const wchar16 *s) { return std::char_traits<char16_t>::length(s); }
// Copies the terminator too and checks no room. pfa_set_content_hints therefore limits both texts
// to PFA_NAME_MAX before they get here.
void wideCopy(wchar16 *dst, const wchar16 *src) { std::char_traits<char16_t>::copy(dst, src, wideLen(src) + 1); }

bool notesOn() { return vyr_run_mode_current == PFA_TRACE_MODE || vyr_run_mode_current == RUN_MODE_HINT_NOTES; }

/* The property array and its texts are one block. */
void freeProps(pfa_content_hints *h)
{
    // The text pointers lead into this same block, so no text may be released by itself.
    rlsmem(h->props);
    h->props = nullptr;
    h->prop_count = 0;
}

int freeHints(void *value)
{
    auto *h = (pfa_content_hints *)value;
    // A slot can exist before hints are put in it, so a null value is accepted.
    if (h) {
        freeProps(h);
        rlsmem(h);
    }
    return 0;
}

/* Bytes of the block of count properties (lengths[i]: text i's bytes with
** its terminator, 0 for none). */
size_t propsBytes(int count, const size_t *lengths)
{
    // For two properties, one with the text "abc" and one without, this gives two array entries
    // plus 4 bytes.
    size_t bytes = sizeof(pfa_content_prop) * (size_t)count;
    for (int i = 0; i < count; i++)
        bytes += lengths[i];
    return bytes;
}

bool insideBlock(const void *p, const void *block, size_t bytes)
{
    // Compared as integers, because C++ leaves the order of pointers into different objects
    // unspecified. The end is exclusive, and a block of 0 bytes contains nothing.
    return (uintptr_t)p >= (uintptr_t)block && (uintptr_t)p < (uintptr_t)block + bytes;
}

/* The record's properties become count of props (0: none). The block of
** the ones it has takes them when they fit and are not read from it, as
** setting the same hints again is common; otherwise a new block is made
** before the old one goes, so that props may come from the record's own. */
void storeProps(pfa_content_hints *h, int count, const pfa_content_prop *props)
{
    // These arrays are fixed, so count must not exceed PFA_HINT_PROPS_MAX. pfa_set_content_hints
    // sees to that, and copyHints passes a count stored earlier.
    size_t lengths[PFA_HINT_PROPS_MAX], held[PFA_HINT_PROPS_MAX];
    for (int i = 0; i < count; i++)
        lengths[i] = props[i].text ? strlen(props[i].text) + 1 : 0;
    for (int i = 0; i < h->prop_count; i++)
        held[i] = h->props[i].text ? strlen(h->props[i].text) + 1 : 0;
    const size_t bytes = propsBytes(count, lengths);
    // Measured from the present texts, not from the size once allocated. After shorter texts were
    // stored this can be below the block's real size, which at worst costs a new allocation.
    const size_t heldBytes = h->props ? propsBytes(h->prop_count, held) : 0;
    bool reuse = count > 0 && bytes <= heldBytes && !insideBlock(props, h->props, heldBytes);
    for (int i = 0; reuse && i < count; i++)
        reuse = !insideBlock(props[i].text, h->props, heldBytes);
    pfa_content_prop *block = nullptr;
    if (reuse)
        block = h->props;
    else if (count > 0)
        block = (pfa_content_prop *)getmem(bytes);
    // The texts lie one after another behind the array: with "ab" and "c", the first starts right
    // after the two entries and the second 3 bytes later.
    char *next = (char *)block + sizeof(pfa_content_prop) * (size_t)count;
    for (int i = 0; i < count; i++) {
        block[i].id = props[i].id;
        block[i].text = nullptr;
        if (props[i].text) {
            memcpy(next, props[i].text, lengths[i]);
            block[i].text = next;
            next += lengths[i];
        }
    }
    if (!reuse)
        freeProps(h);
    h->props = block;
    h->prop_count = count;
}

void copyHints(void *value, void **copyWord)
{
    auto *src = (pfa_content_hints *)value;
    if (!src) {
        *copyWord = nullptr;
        return;
    }
    auto *h = (pfa_content_hints *)getmem(sizeof(pfa_content_hints));
    *h = *src;
    // The assignment above also copied the source's block pointer. Unless it is cleared,
    // storeProps would take that block for the copy's own and release it under the source.
    h->props = nullptr;
    h->prop_count = 0;
    if (src->prop_count > 0 && src->props)
        storeProps(h, src->prop_count, src->props);
    *copyWord = h;
}

/* The copy's location learns of its hints once every attachment exists. */
void afterCopyHints(void *, void **, void *context) { pfaloc_call_F((pfa_file *)context, PFAM_PfaSetContentHints); }

bool hintsRegistered()
{
    return hintsKind >= 0 || attached_data_register_once(freeHints, copyHints, afterCopyHints, &hintsKind);
}

pfa_content_hints *hintsOf(pfa_file *record)
{
    // Reading does not register the kind: without a registration there are no hints to find.
    if (hintsKind < 0)
        return nullptr;
    void **slot = pfa_attached_slot(record, hintsKind, 0);
    return slot ? (pfa_content_hints *)*slot : nullptr;
}

/* Whether the type of the text after the last dot folds names. */
bool extensionFolds(const wchar16 *model)
{
    const wchar16 *dot = nullptr;
    for (const wchar16 *p = model; *p; p++)
        if (*p == u'.')
            dot = p;
    // A name without a dot, or one that ends in it, has no extension and keeps its letter case.
    if (!dot || !dot[1])
        return false;
    char ext[OBJ_TYPE_TEXT_MAX];
    size_t n = 0;
    // Plain ASCII is copied directly: "bracket.drw" gives "drw". The loop stops early at a
    // character from 0x80 up or when ext is full; then a character remains, and the converter
    // decides.
    for (; dot[1 + n] && dot[1 + n] < 0x80 && n + 1 < sizeof ext; n++)
        ext[n] = (char)dot[1 + n];
    ext[n] = '\0';
    /* Other extensions go through the converter. */
    if (dot[1 + n] && vyr_wstr_to_str_buf(dot + 1, ext, sizeof ext) != 0)
        return false;
    int type = obj_type_from_ext(ext);
    return type >= 0 && !obj_type_keeps_case(type);
}

/* The core's lower case of the text; false when it would change length. */
bool lowerCase(const wchar16 *model, wchar16 *out)
{
    size_t n = 0;
    while (model[n] && model[n] < 0x80)
        n++;
    if (!model[n]) { /* ASCII: no conversion needed */
        // Runs up to and including n, so the terminator is copied along.
        for (size_t i = 0; i <= n; i++)
            out[i] = model[i] >= u'A' && model[i] <= u'Z' ? (wchar16)(model[i] + 32) : model[i];
        return true;
    }
    // Lower case can take more bytes than upper case outside ASCII, hence the double room. A text
    // whose length changed is refused below, which keeps the folded name within the limit checked
    // for the original.
    char narrow[PFA_NAME_SIZE], lower[2 * PFA_NAME_SIZE];
    if (vyr_wstr_to_str_buf(model, narrow, PFA_NAME_SIZE) != 0)
        return false;
    vyr_str_tolower(narrow, lower);
    return strlen(lower) == strlen(narrow) && vyr_str_to_wstr(out, lower);
}

/* The model name as stored: folded when its extension's type folds names. */
void storeModel(const wchar16 *model, wchar16 *out)
{
    out[0] = 0;
    if (!model || !model[0])
        return;
    // lowerCase may fail after writing to out; wideCopy then overwrites it with the unchanged
    // name.
    if (extensionFolds(model) && lowerCase(model, out))
        return;
    dbg_info("pfa_set_content_hints", "leaving %ws alone", model);
    wideCopy(out, model);
}

unsigned pdmProperties(pfa_file *record)
{
    char text[PFA_NAME_SIZE];
    int type = 0;
    if (!pfaValid(record) || pfa_get_location_string(record, text, &type) != 0 || type != PDM_LOCATION)
        return 0;
    // The added 0x100 marks the match itself, so the result is nonzero for a known prefix whatever
    // its property bits. pfa_is_pdm_location relies on that.
    for (const Prefix &p : kPrefixes)
        if (strncmp(text, p.text, strlen(p.text)) == 0)
            return p.properties | 0x100;
    return 0;
}

// All wanted bits must be there: for SERVER and WORKSPACE together "cvws:" passes, while "cvpub:",
// with SERVER alone, does not.
bool hasAll(pfa_file *record, unsigned wanted) { return (pdmProperties(record) & wanted) == wanted; }

/* A relative name that stays inside the model's directory. */
bool insideDir(const char *name)
{
    if (!name[0] || name[0] == '/' || name[0] == '\\' || strchr(name, ':'))
        return false;
    std::string s = name;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = s.size();
        // Parts are compared whole, with either slash as separator: "a/../b" is refused, while
        // "a..b" is an ordinary name.
        if (s.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

/* Lists of names and types grown one entry at a time. */
struct NameList {
    // There is no destructor, because the arrays and the duplicated names are handed to the caller
    // of pfa_get_content_names.
    char **names = nullptr;
    int *types = nullptr;
    int count = 0;
    void add(const char *name, int type)
    {
        names = (char **)relocmem(names, sizeof(char *) * (size_t)(count + 1));
        types = (int *)relocmem(types, sizeof(int) * (size_t)(count + 1));
        names[count] = vyr_strdup(name);
        types[count] = type;
        count++;
    }
};

void sampleFileSystem(NameList &list)
{
    static const char *const names[] = {"bushing.igs", "bushing.drw", "bushing.dxf"};
    static const int types[] = {4, 1, 4};
    for (int i = 0; i < 3; i++)
        list.add(names[i], types[i]);
}

/* Candidates beside a PDM-server model that exist, each with its zipped
** form, given hints naming the model. */
void samplePdm(pfa_file *record, NameList &list)
{
    static const char *const suffixes[] = {"drw", "igs", "dxf"};
    char base[PFA_NAME_SIZE];
    if (pfa_get_base_name(record, base) != 0)
        return;
    bool first = true;
    for (const char *suffix : suffixes) {
        std::string plain = std::string(base) + "." + suffix;
        for (const std::string &candidate : {plain, plain + ".zip"}) {
            // Just the very first candidate gets type 1, whether or not it exists. For the base
            // "bracket" that is "bracket.drw"; "bracket.drw.zip" and the four others get 4.
            int type = first ? 1 : 4;
            first = false;
            // Making the companion also sets its hints and informs its location, so this has
            // happened by the time pfa_access asks for the file.
            pfa_file *companion = pfa_make_companion(record, candidate.c_str(), -1, 0);
            if (companion && pfa_access(companion, 0))
                list.add(candidate.c_str(), type);
            pfa_free_vyr_file(&companion);
        }
    }
}

} // namespace

extern "C" {

int pfa_set_content_hints(pfa_file *record, const wchar16 *model, int dep_type, int flags, const wchar16 *category,
                          int count, const pfa_content_prop *props)
try {
    if (!pfaValid(record))
        return PFA_E_INVALID_INPUT;
    if ((dep_type >= 2 && dep_type <= 4) && (!model || !model[0]))
        return PFA_E_INVALID_INPUT;
    if ((model && wideLen(model) > PFA_NAME_MAX) || (category && wideLen(category) > PFA_NAME_MAX))
        return PFA_E_INVALID_INPUT;
    if (!hintsRegistered())
        return PFA_E_CANT_OPEN;
    void **slot = pfa_attached_slot(record, hintsKind, 1);
    if (!slot)
        return PFA_E_CANT_OPEN;
    auto *h = (pfa_content_hints *)*slot;
    if (h) {
        dbg_info("pfa_set_content_hints", "overwriting existing data");
    } else {
        h = (pfa_content_hints *)getmem_null(sizeof(pfa_content_hints));
        if (!h) {
            // Takes the empty slot away again, so that a failed call leaves no attachment behind.
            attached_data_remove(&record->attached, hintsKind);
            return PFA_E_NO_SPACE;
        }
        // storeProps reads both fields to find an earlier block, so they need values before its
        // first use.
        h->props = nullptr;
        h->prop_count = 0;
        *slot = h;
    }
    /* Texts read from these very hints stay whole while they are rewritten. */
    wchar16 modelCopy[PFA_NAME_SIZE], categoryCopy[PFA_NAME_SIZE];
    // Such pointers come from pfa_get_content_hints. storeModel empties its target first, so
    // without the copy the model would be read back as an empty text. The length check above
    // guarantees that the copy fits.
    if (model && insideBlock(model, h, sizeof *h)) {
        wideCopy(modelCopy, model);
        model = modelCopy;
    }
    if (category && insideBlock(category, h, sizeof *h)) {
        wideCopy(categoryCopy, category);
        category = categoryCopy;
    }
    storeModel(model, h->model);
    h->category[0] = 0;
    if (category)
        wideCopy(h->category, category);
    h->dep_type = dep_type;
    h->flags = flags;
    // A bad count costs the properties but not the call: the other hints are stored and the result
    // is still 0.
    if (count < 0 || count > PFA_HINT_PROPS_MAX) {
        dbg_err_crash("pfa_set_content_hints", "unexpected number of properties");
        count = 0;
    }
    if (count > 0 && !props) {
        dbg_err_crash("pfa_set_content_hints", "NULL properties");
        count = 0;
    }
    // Also called with 0, which removes the properties of earlier hints.
    storeProps(h, count, props);
    if (notesOn())
        dbg_info("pfa_set_content_hints", "setting %ws %ws %d %d for %s", h->model, h->category, dep_type, flags,
                 record->name);
    // Comes last, when all fields are in place for a location that reads them.
    pfaloc_call_F(record, PFAM_PfaSetContentHints);
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_get_content_hints(pfa_file *record, const wchar16 **model, int *dep_type, int *flags, const wchar16 **category,
                          int *count, const pfa_content_prop **props)
try {
    if (!pfaValid(record) || !model || !dep_type || !flags)
        return PFA_E_INVALID_INPUT;
    // Without hints the outputs are still set, to null and 0, along with PFA_E_NOT_FOUND. The
    // pointers given out belong to the record and hold until its hints are set again or freed.
    pfa_content_hints *h = hintsOf(record);
    *model = h && h->model[0] ? h->model : nullptr;
    *dep_type = h ? h->dep_type : 0;
    *flags = h ? h->flags : 0;
    if (category)
        *category = h && h->category[0] ? h->category : nullptr;
    if (count)
        *count = h ? h->prop_count : 0;
    if (props)
        *props = h ? h->props : nullptr;
    if (notesOn()) {
        if (h)
            dbg_info("pfa_get_content_hints", "model %ws dep %d flags %d", h->model, h->dep_type, h->flags);
        else
            dbg_info("pfa_get_content_hints", "clueless");
    }
    return h ? 0 : PFA_E_NOT_FOUND;
}
QMO_C_CATCH(pfaConv)

int pfa_has_content_hints(pfa_file *record, int *has)
try {
    if (has)
        *has = 0;
    if (!pfaValid(record))
        return PFA_E_INVALID_INPUT;
    if (has)
        *has = hintsOf(record) != nullptr;
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_is_secondary_content(pfa_file *record)
try {
    pfa_content_hints *h = pfaValid(record) ? hintsOf(record) : nullptr;
    // Just the low three bits of the type are compared, so higher bits make no difference.
    return h && (h->dep_type & 7) == PFA_DEP_SECONDARY;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_content_names(pfa_file *record, char ***names, int **types, int *count, char **message)
try {
    int r = pfaloc_call_FPPPP(record, PFAM_PfaGetContentNames, names, types, count, message);
    // A successful answer from the location always stands. Samples replace a failed one in a
    // single run mode, and otherwise the failure is returned.
    if (r == 0 || vyr_run_mode_current != RUN_MODE_SAMPLE_CONTENTS || !pfaValid(record) || !names || !types || !count)
        return r;
    NameList list;
    if (record->location == PfaStdFilesystem)
        sampleFileSystem(list);
    else if (pfa_is_pdm_location(record))
        samplePdm(record, list);
    else
        return r;
    *names = list.names;
    *types = list.types;
    *count = list.count;
    if (message)
        *message = nullptr;
    return 0;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_make_companion(pfa_file *model, const char *name, int type, int hints_flags)
try {
    // A null name is allowed: the companion then keeps the model's own name and directory.
    if (!pfaValid(model) || (name && !insideDir(name)))
        return nullptr;
    wchar16 owner[PFA_NAME_SIZE];
    char ownerName[PFA_NAME_SIZE];
    // The hints name the model by file name and extension, without its directory.
    if (pfa_get_file_name(model, PFA_SEL_NAME | PFA_SEL_EXT, ownerName) != 0 || !vyr_str_to_wstr(owner, ownerName))
        return nullptr;
    pfa_file *companion = pfa_duplicate(model);
    pfa_file *dir = name ? pfa_dir_of_file(model) : nullptr;
    bool ok = companion && (!name || (dir && pfa_put_full_name_in_dir(companion, dir, name) == 0));
    pfa_free_vyr_file(&dir);
    if (ok && type != -1)
        ok = pfa_put_obj_type(companion, type) == 0;
    if (ok)
        ok = pfa_make_absolute(companion) == 0 &&
             pfa_set_content_hints(companion, owner, PFA_DEP_SECONDARY, hints_flags, nullptr, 0, nullptr) == 0;
    // The return below counts on this call clearing the pointer, so that a failure gives null.
    if (!ok)
        pfa_free_vyr_file(&companion);
    return companion;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_pdm_location(pfa_file *record)
try {
    return pdmProperties(record) != 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_pdm_workspace(pfa_file *record)
try {
    return hasAll(record, WORKSPACE);
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_older_pdm_location(pfa_file *record)
try {
    return hasAll(record, OLDER_PDM);
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_kvb_location(pfa_file *record)
try {
    return hasAll(record, KVB);
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_server_location(pfa_file *record)
try {
    return hasAll(record, SERVER);
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_server_workspace(pfa_file *record)
try {
    return hasAll(record, SERVER | WORKSPACE);
}
QMO_C_CATCH(qmoNullConv)

int pfa_pdm_space_name(pfa_file *record, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    out[0] = 0;
    if (!pfa_is_pdm_location(record))
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE];
    int type = 0;
    if (pfa_get_location_string(record, text, &type) != 0)
        return PFA_E_ERROR;
    const char *colon = strchr(text, ':');
    if (!colon)
        return PFA_E_ERROR;
    const char *start = colon + 1 + strspn(colon + 1, "/\\");
    std::string space(start, strcspn(start, "/\\"));
    return vyr_str_to_wstr(out, space.c_str()) ? 0 : PFA_E_ERROR;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
