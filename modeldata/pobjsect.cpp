/*
** The P_OBJECT section of a model file: the block between "#P_OBJECT n"
** and "#END_OF_P_OBJECT" that carries a model's header object.
**
** Body formats: 2 to 4 the old line-oriented body (written as 4, read
** through the host's scope-revision hooks), 5 one structure per object
** (read only), 6 one structure of the P_object table with the instances
** inside it, 22 the body of 6 kept in the external section file
** "P_OBJECT". The reader finds the banner by a short scan from the current
** position and puts the position back when there is none.
**
** Replacing the section of a file on disk writes the new file beside the
** target and moves it over the target only once it is complete, so a
** failure leaves the original as it was.
*/
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modeldata/pmetatables.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjint.h"
#include "modelfile/vizattach.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizline.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"
#include "modelfile/vizversions.h"

namespace {

// Carries a model's header object to and from its section of a model file. Writing picks the body
// format from the handle's version, puts the banner, the body and the end line, and then updates
// the handle's offsets. Reading finds the banner, marks the handle when the body is external, and
// hands the format number to either the structure reader or the line reader. Replacing a section
// works on the raw bytes of the whole file and calls the same writer for the new part. An external
// section file is opened after the banner and released before the handle is used for the main file
// again.
constexpr char kBanner[] = "#P_OBJECT";
constexpr char kEnd[] = "#END_OF_P_OBJECT";
constexpr char kInstance[] = "#INST_P_OBJ";
constexpr char16_t kTagName[] = u"P_OBJECT";
constexpr int kScanLimit = 405;
constexpr int kFirstDictionaryVersion = 528;
constexpr int kExternalControl = 64;
constexpr int kExternalBufferMax = 131072;
constexpr int kCompletenessReadSize = 65536;
constexpr int kModelDataType = 35;
constexpr int kOutputDataType = 48;

bool starts(const char *line, const char *prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

/* ---- the external-section mark of a handle ---- */

int g_external_kind = -1;

// Until set_external_mark has registered the kind, g_external_kind is -1 and the answer is false
// without a slot lookup.
bool external_marked(VIZ_FILE *file)
{
    return g_external_kind >= 0 && viz_attached_data_slot(file, g_external_kind, 0) != nullptr;
}

void set_external_mark(VIZ_FILE *file, bool on)
{
    attached_data_register_once(nullptr, nullptr, nullptr, &g_external_kind);
    if (on) {
        // Only the presence of the slot counts: external_marked tests the slot's address and not
        // what it holds.
        if (void **slot = viz_attached_data_slot(file, g_external_kind, 1))
            *slot = file;
    } else if (external_marked(file)) {
        viz_attached_data_remove(file, g_external_kind);
    }
}

/* ---- writing ---- */

int put_text(VIZ_FILE *file, const char *text) { return viz_write_bytes(file, text, int(strlen(text))); }

/* Line ends inside string values would break the line-oriented body. */
void prewrite_clean(P_object *p)
{
    // This changes the caller's object, not a copy, so after a write the object in memory holds
    // the spaces too. Each line-end unit is replaced by one space, so the length stays the same:
    // "a\r\nb" becomes "a", two spaces, "b".
    for (int i = 0; i < xar_count(&p->user_symbols); i++) {
        pobj_param *q = p->user_symbols[i];
        if (!q || q->value.type != POBJ_VALUE_STRING)
            continue;
        char16_t *s = q->value.value.s_val;
        for (int k = 0; k < POBJ_COMMENT_SIZE && s[k]; k++) {
            if (s[k] == u'\n' || s[k] == u'\r') {
                s[k] = u' ';
                dbg_order_debug("prewrite_p_obj_low", "CR in a string value (replaced with a space)");
            }
        }
    }
}

typedef int (*get_scope_revnum_fn)(pobj_scope *scope);
typedef int (*set_scope_revnum_fn)(pobj_scope *scope, int revnum, int flag);

/* A host hook, looked up at each section so that a host may bind it late. */
template <class Fn> Fn host_hook(const char *name)
{
    // The result of the call is itself taken as the function pointer. The cast is unchecked, so
    // whatever the host binds under this name must have the signature of Fn.
    return vyr_is_bound(name) ? reinterpret_cast<Fn>(vyr_call(name)) : nullptr;
}

/* head, the wide text in the file's narrow form, then tail. */
void put_wide(VIZ_FILE *file, const char *head, const char16_t *text, const char *tail)
{
    // Null text is written as empty, and so is text that cannot be converted. Head and tail are
    // still put out, so the number of lines agrees with the count written before them.
    char *narrow = vyr_wstr_to_new_str(text ? text : u"");
    put_text(file, head);
    put_text(file, narrow ? narrow : "");
    put_text(file, tail);
    rlsmem(narrow);
}

// Writes three counted lists in a fixed order: declarations, scopes, dependencies. read_old_body
// expects the same order. The hook is looked up before any output, so without it nothing of this
// body is written. User symbols have no place in this format.
int write_old_body(VIZ_FILE *file, P_object *p)
{
    const auto get = host_hook<get_scope_revnum_fn>("get_scope_revnum");
    if (!get) {
        dbg_order_debug("write_p_obj_low", "vyr_call for get_scope_revnum");
        return 0;
    }
    char line[64];
    // With two declarations this gives the lines "0 0" and "2". read_old_body reads the first line
    // and ignores its content, but the line must be there or the counts would be read one line
    // off.
    snprintf(line, sizeof line, "0 0\n%d\n", xar_count(&p->declaration));
    put_text(file, line);
    for (int i = 0; i < xar_count(&p->declaration); i++)
        put_wide(file, "", p->declaration[i], "\n");
    snprintf(line, sizeof line, "%d\n", xar_count(&p->scope));
    put_text(file, line);
    for (int i = 0; i < xar_count(&p->scope); i++) {
        char head[16], tail[16];
        // A scope line is type, name and revision number, such as "1 ABC 7". The reader splits it
        // at blanks, so the name has to be a single word.
        snprintf(head, sizeof head, "%d ", p->scope[i].type);
        snprintf(tail, sizeof tail, " %d\n", get(&p->scope[i]));
        put_wide(file, head, p->scope[i].name, tail);
    }
    snprintf(line, sizeof line, "%d\n", xar_count(&p->depend));
    put_text(file, line);
    for (int i = 0; i < xar_count(&p->depend); i++) {
        char16_t dep[PDEP_LINE_SIZE];
        write_dep_line(dep, p->depend[i]);
        // No tail is added here, so the line end has to be part of what write_dep_line produces;
        // the reader takes one dependency per line.
        put_wide(file, "", dep, "");
    }
    return 1;
}

// Brings the file position up to date before asking for it, and stores the offset just past the
// end line in banner_offset. read_p_obj later sizes its first buffer from that field.
void after_section(VIZ_FILE *file)
{
    viz_sync_file_position(file);
    int64_t at = 0;
    viz_tell(file, &at);
    file->banner_offset = at;
    file->flags &= ~uint32_t(VIZ_FL_HEADER_WRITTEN);
    viz_hdr_update_toc_offset(file, 0);
}

/* ---- reading ---- */

/* Scans for the banner; its format number, or 0 when there is none. */
int scan_for_banner(VIZ_FILE *file)
{
    // On success the position is left just after the banner line, where the body begins. On
    // failure it is wherever the scan stopped, and read_p_obj has to seek back.
    char line[VIZ_LINE_SIZE];
    int total = 0;
    while (viz_read_line(file, line, VIZ_LINE_SIZE - 1)) {
        if (starts(line, kBanner)) {
            // A banner without a readable number counts as format 2: "#P_OBJECT" alone gives 2,
            // "#P_OBJECT 6" gives 6. The number is not checked here; the caller tests its range.
            int format = 2;
            const char *second = strchr(line, ' ');
            if (second && sscanf(second, "%9d", &format) != 1)
                format = 2;
            return format;
        }
        if (starts(line, "#Vyr/") || starts(line, "#QV/") || starts(line, "#FELDOR"))
            return 0;
        if (starts(line, "#FAMILY")) {
            // The lines announced by the count are read and dropped, so they neither use up the
            // scan limit nor get tested as a banner.
            int count = 0;
            const char *second = strchr(line, ' ');
            if (second && sscanf(second, "%9d", &count) == 1)
                for (int i = 0; i < count && viz_read_line(file, line, VIZ_LINE_SIZE - 1); i++) {
                }
            continue;
        }
        if (line[0] == '#')
            continue;
        // Only text of lines not starting with '#' is counted, without line ends. Five lines of 81
        // characters make 405 and the scan goes on; one more character ends it.
        total += int(strcspn(line, "\r\n"));
        if (total > kScanLimit)
            return 0;
    }
    return 0;
}

/* True when an end line follows before the input ends or another part of
** the file begins; the position is put back. Only lines beginning with '#'
** matter: the others are passed over in the buffer, in larger reads than
** the body's own. */
bool body_is_complete(VIZ_FILE *file)
{
    int64_t at = 0;
    viz_tell(file, &at);
    const int read_size = file->read_size;
    // The larger size is set only when the current one is smaller, and the same test below decides
    // whether to restore it, so a buffer that was already large is left alone.
    if (read_size < kCompletenessReadSize)
        viz_set_buffer_size(file, kCompletenessReadSize);
    char line[VIZ_LINE_SIZE];
    bool complete = false;
    while (viz_skip_to_line_starting(file, '#')) {
        if (!viz_read_line(file, line, VIZ_LINE_SIZE - 1))
            break;
        // An instance line also ends the main object's body, so either line proves that this body
        // was written to its end.
        if (starts(line, kEnd) || starts(line, kInstance)) {
            complete = true;
            break;
        }
        if (starts(line, "#Vyr/") || starts(line, "#QV/") || starts(line, "#FELDOR"))
            break;
    }
    viz_seek(file, at);
    if (read_size < kCompletenessReadSize)
        viz_set_buffer_size(file, read_size);
    return complete;
}

/* A body may declare more elements than it gives; the codec leaves their
** slots null, and no user of these arrays expects one. */
template <typename T> void drop_null_slots(T **&array)
{
    // Runs from the end because a removal shifts the later elements down. For {a, null, b} it
    // keeps b, removes slot 1, then tests a, and no element is skipped.
    for (int i = xar_count(&array) - 1; i >= 0; i--)
        if (!array[i])
            xar_remove(&array, i, 1);
}

void drop_null_slots_of(P_object *p)
{
    drop_null_slots(p->declaration);
    drop_null_slots(p->user_symbols);
    drop_null_slots(p->a_inst_obj);
    // The null instances were removed above, so each element can be followed without a test.
    for (int i = 0; i < xar_count(&p->a_inst_obj); i++)
        drop_null_slots_of(p->a_inst_obj[i]);
}

/* Reads one object's structure into *target (allocated when null); the
** codec's status, 1 when the body has no structure. */
int read_dictionary_object(VIZ_FILE *file, P_object **target, int strip)
{
    const int saved_body = file->body_format;
    file->body_format = VIZ_BODY_COMPACT;
    if (!viz_read_first_level(file)) {
        file->body_format = saved_body;
        return 1;
    }
    // Skips the level number and the blanks after it. A line such as "0 P_object" then selects the
    // classic body; any other text leaves the compact one chosen above. The caller's body format
    // is restored on both ways out.
    const char *text = file->line;
    while (*text >= '0' && *text <= '9')
        text++;
    while (*text == ' ')
        text++;
    if (starts(text, "P_object"))
        file->body_format = VIZ_BODY_CLASSIC;
    char line[VIZ_LINE_SIZE];
    viz_get_level_line(file, line, 0);
    file->bytes_left = -1;
    const int neutral = viz_can_put_neutral_data(file) ? 1 : 0;
    // This setting outlives the call, so the previous value is kept and put back right after the
    // codec has run. The codec reads the structure while it is in force.
    const int previous = set_inst_without_deps(neutral);
    P_object *read = nullptr;
    const int status = viz_readstruct(file, 1, pobj_table(), &read);
    if (read) {
        drop_null_slots_of(read);
        read->state_bits = 0;
        // For neutral data the instances are marked as having no dependencies and parameters of
        // their own. The null slots are already gone here, which the direct access relies on.
        for (int i = 0; i < xar_count(&read->a_inst_obj); i++)
            read->a_inst_obj[i]->state_bits = neutral ? POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS : 0;
    }
    set_inst_without_deps(previous);
    if (read)
        pobj_fix_after_read(read, file->version, status);
    file->body_format = saved_body;
    if (status == 0 && read && !*target) {
        /* The caller has no object: the new one is its copy already. */
        *target = read;
        // Ownership has passed to the caller; clearing the pointer keeps the release below from
        // freeing the same object. When the caller brought an object, the content is copied into
        // it instead and the object read is freed.
        read = nullptr;
    } else if (status == 0 && read) {
        copy_p_obj(target, read);
    }
    if (strip && *target)
        remove_dummy_deps_from_p_obj(*target);
    if (read)
        free_p_obj(read);
    return status;
}

int read_count_line(VIZ_FILE *file, int *count)
{
    // A count must be a number of zero or more; "-1" or plain text is refused. *count may already
    // have been changed when the result is false, so callers must not use it then.
    char line[VIZ_LINE_SIZE];
    return viz_read_line(file, line, VIZ_LINE_SIZE - 1) && sscanf(line, "%9d", count) == 1 && *count >= 0;
}

/* The text of line without its line end, cut to size - 1 units. */
void wide_of_line(const char *line, char16_t *out, int size)
{
    char narrow[VIZ_LINE_SIZE];
    snprintf(narrow, sizeof narrow, "%.*s", int(strcspn(line, "\r\n")), line);
    char16_t *wide = vyr_str_to_new_wstr(narrow);
    // The text is appended, so the target has to start out empty. If the conversion fails, it
    // simply stays empty.
    out[0] = 0;
    if (wide)
        vyr_wstrncat(out, wide, size - 1);
    rlsmem(wide);
}

// Gives 100 when a line is missing, a count is bad or a scope line lacks one of its three fields.
// Elements are appended as they are read, so after a failure the object holds those read so far.
int read_old_body(VIZ_FILE *file, P_object *p, int format, int strip)
{
    const auto set = host_hook<set_scope_revnum_fn>("set_scope_revnum");
    if (!set) {
        dbg_order_debug("read_p_obj_low", "vyr_call for set_scope_revnum");
        return 0;
    }
    char line[VIZ_LINE_SIZE];
    int n = 0;
    if (!viz_read_line(file, line, VIZ_LINE_SIZE - 1) || !read_count_line(file, &n))
        return 100;
    for (int i = 0; i < n; i++) {
        if (!viz_read_line(file, line, VIZ_LINE_SIZE - 1))
            return 100;
        char16_t text[POBJ_COMMENT_SIZE];
        wide_of_line(line, text, POBJ_COMMENT_SIZE);
        char16_t *copy = vyr_wstrdup(text);
        // The array stores the pointer itself, so the duplicate is not released here.
        xar_alloc_or_append(&p->declaration, 1, sizeof(char16_t *), 4, &copy);
    }
    if (!read_count_line(file, &n))
        return 100;
    for (int i = 0; i < n; i++) {
        if (!viz_read_line(file, line, VIZ_LINE_SIZE - 1))
            return 100;
        pobj_scope scope{};
        char name[VIZ_LINE_SIZE];
        int revnum = 0;
        if (sscanf(line, "%9d %1023s %9d", &scope.type, name, &revnum) != 3)
            return 100;
        wide_of_line(name, scope.name, POBJ_NAME_SIZE);
        scope.proj_index = -1;
        set(&scope, revnum, 1);
        xar_alloc_or_append(&p->scope, 1, sizeof(pobj_scope), 4, &scope);
    }
    if (!read_count_line(file, &n))
        return 100;
    for (int i = 0; i < n; i++) {
        if (!viz_read_line(file, line, VIZ_LINE_SIZE - 1))
            return 100;
        char16_t *wide = vyr_str_to_new_wstr(line);
        // Starting from zero lets the contents be released below even when the line could not be
        // converted or parsed. Such a line is dropped without failing the read, as is one of type
        // -1 when stripping.
        p_depend dep{};
        const int parsed = wide && parse_dep_line(wide, format, &dep);
        rlsmem(wide);
        if (parsed && !(strip && dep.dep_type == -1))
            add_dependency(&p->depend, dep.model_name, dep.model_type, dep.revnum, dep.dep_type, &dep.stamp, dep.reason,
                           -1);
        pobj_free_depend_contents(&dep);
    }
    return 0;
}

/* The instances of an old body: "#INST_P_OBJ name" and the instance's body. */
int read_old_instances(VIZ_FILE *file, P_object *generic, int format, int strip)
{
    // Reads instances until a line of another kind appears. That line is put back by the seek, so
    // the end line is still unread on return. An instance whose body fails is not attached, but
    // those before it stay.
    for (;;) {
        int64_t at = 0;
        viz_tell(file, &at);
        char line[VIZ_LINE_SIZE];
        if (!viz_read_line(file, line, VIZ_LINE_SIZE - 1) || !starts(line, kInstance)) {
            viz_seek(file, at);
            return 0;
        }
        P_object *inst = nullptr;
        alloc_p_obj(&inst);
        char name[VIZ_LINE_SIZE] = "";
        sscanf(line + strlen(kInstance), " %1023s", name);
        char16_t wide[POBJ_NAME_SIZE];
        wide_of_line(name, wide, POBJ_NAME_SIZE);
        pobj_set_wfield(&inst->name, wide, POBJ_NAME_SIZE);
        const int r = read_old_body(file, inst, format, strip);
        if (strip)
            replace_names_in_p_obj(inst);
        if (r == 0)
            pobj_set_inst_p_obj(generic, inst, nullptr);
        free_p_obj(inst);
        if (r != 0)
            return r;
    }
}

} // namespace

int write_p_obj(VIZ_FILE *file, P_object *p)
{
    if (!viz_is_valid(file))
        return 0;
    // Files below version 528 get the old body: 527 gives 4, 528 gives 6, or 22 when the tag's
    // control value is 64.
    int format = 4;
    if (file->version >= kFirstDictionaryVersion)
        format = viz_get_tag_control(file, kTagName, 0) == kExternalControl ? 22 : 6;
    const int saved_compressing = file->compressing;
    // Compression is off for the whole section and is restored on the early return as well as at
    // the end.
    file->compressing = 0;
    char banner[32];
    snprintf(banner, sizeof banner, "%s %d\n", kBanner, format);
    put_text(file, banner);
    if (format == 22) {
        file->flags &= ~uint32_t(VIZ_FL_HEADER_WRITTEN);
        // The banner belongs in the main file, so it is flushed before the external file is
        // opened. That file is released again before the end line is put, for the same reason.
        viz_flush(file);
        if (viz_create_external_tag_file(file, kTagName, 1, 0) != 0) {
            file->compressing = saved_compressing;
            return 0;
        }
    }
    // A null object is allowed: the banner and end line are still written, so the file keeps its
    // section.
    if (p) {
        prewrite_clean(p);
        for (int i = 0; i < xar_count(&p->a_inst_obj); i++)
            prewrite_clean(p->a_inst_obj[i]);
    }
    if (format != 4) {
        const int saved_body = file->body_format;
        file->body_format = VIZ_BODY_COMPACT;
        viz_writestruct(file, 0, pobj_table(), p, nullptr);
        file->body_format = saved_body;
        viz_flush(file);
    } else if (p && write_old_body(file, p)) {
        for (int i = 0; i < xar_count(&p->a_inst_obj); i++) {
            P_object *inst = p->a_inst_obj[i];
            put_wide(file, "#INST_P_OBJ ", inst->name, "\n");
            write_old_body(file, inst);
        }
    }
    if (format == 22)
        viz_free_external_tag_file(file);
    put_text(file, kEnd);
    put_text(file, "\n");
    viz_flush(file);
    after_section(file);
    file->compressing = saved_compressing;
    return 1;
}

int read_p_obj(VIZ_FILE *file, P_object **p, int strip)
{
    pmeta_clear_rev_globals();
    if (!viz_is_valid(file) || !p)
        return 1;
    int64_t start = 0;
    viz_tell(file, &start);
    const int64_t banner = file->banner_offset;
    // The first buffer is fitted to the known offset: 0 or less gives 2048, 1000 gives 1006, and
    // 65536 or more gives 65535.
    viz_set_buffer_size(file, banner <= 0 ? 2048 : banner < 65536 ? int(banner + 6) : 65535);
    int format = scan_for_banner(file);
    if (format == 22) {
        set_external_mark(file, true);
        // From here on an external body is read exactly like format 6; only the mark tells them
        // apart. The other branch clears the mark, so one left by an earlier read of this handle
        // has no effect.
        format = 6;
    } else {
        set_external_mark(file, false);
    }
    // Covers both no banner (0) and unknown formats such as 7. The result is 1, the same as for an
    // invalid handle.
    if (format < 2 || format > 6) {
        viz_seek(file, start);
        reset_viz_buffer_size(file);
        return 1;
    }
    const bool external = external_marked(file);
    if (external) {
        const int r = viz_create_external_tag_file(file, kTagName, 0, 0);
        if (r != 0) {
            reset_viz_buffer_size(file);
            return r;
        }
        viz_set_buffer_size(file, kExternalBufferMax);
    }
    int result = 0;
    // An external body is not tested, because its end line stands in the main file and a scan of
    // the external one would not meet it.
    if (!external && !body_is_complete(file)) {
        /* A section cut short is refused whole: the caller's object stays. */
        result = VIZ_DATA_ERROR;
    } else if (format >= 5) {
        result = read_dictionary_object(file, p, strip);
        // In format 5 each instance is a structure of its own after the main one. inst_seen is
        // cleared before each read, so the loop ends when a read does not set it again.
        while (format == 5 && result == 0 && *p && file->inst_seen) {
            file->inst_seen = 0;
            P_object *inst = nullptr;
            result = read_dictionary_object(file, &inst, strip);
            if (inst) {
                if (strip)
                    replace_names_in_p_obj(inst);
                pobj_set_inst_p_obj(*p, inst, nullptr);
                free_p_obj(inst);
            }
        }
    } else {
        if (!*p)
            alloc_p_obj(p);
        result = read_old_body(file, *p, format, strip);
        if (result == 0)
            result = read_old_instances(file, *p, format, strip);
    }
    // Format 6, and 22 read as 6, keep their names; formats 2 to 5 have them replaced when
    // stripping.
    if (strip && *p && format <= 5)
        replace_names_in_p_obj(*p);
    if (external)
        viz_free_external_tag_file(file);
    reset_viz_buffer_size(file);
    return result;
}

/* ---- the file record ---- */

namespace {

/* path, or path "." version for a version above 0, as a new wide string. */
char16_t *versioned_name(const char16_t *path, int version)
{
    // With path "abc" and version 3 the result is "abc.3"; with 0 or less it is a plain copy.
    // Either way the caller releases it.
    if (version <= 0)
        return vyr_wstrdup(path);
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%d", version);
    char16_t *name = vyr_wstrdup(path);
    char16_t *wide = vyr_str_to_new_wstr(suffix);
    vyr_wstr_append_alloc(&name, wide);
    rlsmem(wide);
    return name;
}

} // namespace

pobj_file *gen_open_p_obj(const char16_t *path, int for_reading, int version, int file_version)
{
    if (!path)
        return nullptr;
    char16_t *name = versioned_name(path, version);
    // A record that is returned holds either a model-file handle or, when that could not be
    // opened, a plain file. The other pointer is null, and close_record relies on that to choose
    // how to close.
    auto *f = static_cast<pobj_file *>(getmem(sizeof(pobj_file)));
    f->pfa = nullptr;
    f->viz = nullptr;
    if (for_reading) {
        f->viz = viz_open_input_by_name(name, kModelDataType, nullptr, nullptr, nullptr, nullptr);
    } else {
        // Zero means the current version. The sign is only a switch: -530 opens version 530 with
        // the last argument set to 1.
        const int v = file_version != 0 ? (file_version < 0 ? -file_version : file_version) : viz_current_version();
        f->viz = viz_open_output_by_name_fmt(name, kOutputDataType, v, nullptr, nullptr, nullptr, 1, 1,
                                             file_version < 0 ? 1 : 0);
    }
    if (!f->viz) {
        char *narrow = vyr_wstr_to_new_str(name);
        if (narrow && pfa_alloc_vyr_file(&f->pfa) == 0 &&
            (pfa_put_full_name(f->pfa, narrow) != 0 || pfa_fopen(f->pfa, 0, for_reading ? "r" : "w") != 0))
            pfaOwner::drop(f->pfa);
        rlsmem(narrow);
    }
    rlsmem(name);
    if (!f->viz && !f->pfa) {
        rlsmem(f);
        return nullptr;
    }
    return f;
}

/* output: 0 input, 1 output with its tail, 2 output without. */
static int close_record(pobj_file *f, int output)
{
    // A null record closes with 0. Otherwise the record is freed even when closing reports an
    // error, so it must not be used again. A plain file is closed the same way for all three
    // output values.
    if (!f)
        return 0;
    int r = 0;
    if (f->viz)
        r = output == 0   ? viz_close_input(f->viz)
            : output == 1 ? viz_close_output(f->viz)
                          : viz_close_output_no_tail(f->viz);
    else if (f->pfa)
        r = pfa_dispose(&f->pfa);
    rlsmem(f);
    return r;
}

int pobj_file_close_input(pobj_file *f) { return close_record(f, 0); }

int pobj_file_close_output(pobj_file *f) { return close_record(f, 1); }

int pobj_file_close_output_no_tail(pobj_file *f) { return close_record(f, 2); }

/* ---- replacing the section of a file ---- */

namespace {

/* Offset of the first line beginning with prefix at or after from, or -1;
** *next receives the offset after that line. */
int64_t find_line(const char *text, int64_t size, int64_t from, const char *prefix, int64_t *next)
{
    // The last line counts even without a line end. In "ab\n#P_OBJECT 6\n" the banner is found at
    // 3 and *next becomes 15. The length test keeps the comparison inside the line; when nothing
    // is found, *next is left unset.
    const size_t n = strlen(prefix);
    for (int64_t at = from; at < size;) {
        const char *nl = static_cast<const char *>(memchr(text + at, '\n', size_t(size - at)));
        const int64_t end = nl ? nl - text + 1 : size;
        if (end - at >= int64_t(n) && memcmp(text + at, prefix, n) == 0) {
            *next = end;
            return at;
        }
        at = end;
    }
    return -1;
}

/* The header's version: the third word of the first line. */
int header_version(const char *text, int64_t size)
{
    // The precision limits the copy to the text's size and to 255 bytes, so the text needs no
    // terminator. If the third word is not a number, the current version is used.
    char first[256];
    snprintf(first, sizeof first, "%.*s", int(size < 255 ? size : 255), text);
    int version = 0;
    return sscanf(first, "%*s %*s %9d", &version) == 1 ? version : viz_current_version();
}

/* Writes prefix, the new section and rest into a new file, created
** exclusively under a temporary name in target's directory; its full name
** into temp_name. 1 on success. */
int write_beside(const char16_t *target, P_object *p, int version, const char *prefix, int64_t prefix_size,
                 const char *rest, int64_t rest_size, char *temp_name)
{
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (!f)
        return 0;
    char *narrow = vyr_wstr_to_new_str(target);
    // The target's name is set first so that the temporary name is made from its directory. The
    // "x" in the mode makes the open fail if that file already exists.
    bool ok = narrow && pfa_put_full_name(f->pfa, narrow) == 0 && pfa_make_temp_name(f->pfa, f->pfa->type) == 0 &&
              pfa_get_full_name(f->pfa, temp_name) == 0 && pfa_fopen(f->pfa, 0, "wb+x") == 0;
    rlsmem(narrow);
    if (!ok) {
        // An empty name tells the caller that no file was created here, so it does not delete one
        // that belongs to someone else.
        temp_name[0] = 0;
        viz_dispose(&f, 1);
        return 0;
    }
    viz_alloc_buffer(f);
    f->version = version;
    f->body_format = VIZ_BODY_COMPACT;
    f->exact_numbers = 1;
    ok = viz_write_bytes(f, prefix, int(prefix_size)) == int(prefix_size) && write_p_obj(f, p) == 1 &&
         viz_write_bytes(f, rest, int(rest_size)) == int(rest_size);
    // Buffered bytes may fail only now, so the failure flag is read after the flush, and an error
    // on closing also makes the result 0.
    viz_flush_buffer(f, 1);
    ok = ok && !f->write_failed;
    if (viz_dispose(&f, 1) != 0)
        ok = false;
    return ok ? 1 : 0;
}

} // namespace

int pobj_replace_section(P_object *p, const char16_t *source, const char16_t *target, int version)
{
    if (!target)
        return 0;
    char16_t *target_name = versioned_name(target, version);
    char *text = nullptr;
    int size = 0;
    int result = 0;
    char temp_name[PFA_NAME_SIZE] = "";
    // Without a source the versioned target is read and replaced in place. A given source is used
    // by its name as it stands, without the version suffix.
    if (pfa_read_whole_file_by_wname(source ? source : target_name, "rb", 0, &text, &size, nullptr) == 0 && text) {
        int64_t body = 0, after = 0;
        const int64_t banner = find_line(text, size, 0, kBanner, &body);
        const int64_t end = banner >= 0 ? find_line(text, size, body, kEnd, &after) : -1;
        // The old banner and end lines are left out of both pieces, since write_p_obj writes its
        // own. With the banner at 200 and the section ending at 700 in 1000 bytes, the first 200
        // and the last 300 are kept.
        if (end >= 0 && write_beside(target_name, p, header_version(text, size), text, banner, text + after,
                                     size - after, temp_name)) {
            char *final_name = vyr_wstr_to_new_str(target_name);
            result = final_name && std::rename(temp_name, final_name) == 0 ? 1 : 0;
            rlsmem(final_name);
        }
    }
    // Reached with a name when the write or the rename failed after the temporary file was
    // created; the half-finished file is removed and the target has not been touched.
    if (!result && temp_name[0])
        std::remove(temp_name);
    xar_free(&text);
    rlsmem(target_name);
    return result;
}

int pobj_wsp_stub_get(const char16_t *, int, int *) { return 0; }

int pobj_wsp_stub_none(void) { return -2; }

// Accepts 0 and above and -4 and below. The values -3 to -1 are refused, among them the -2 that
// pobj_wsp_stub_none returns.
int pobj_wsp_version_is_valid(int version) { return version < -3 || version >= 0 ? 1 : 0; }
