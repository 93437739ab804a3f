/*
 * Connects the structure codec to an XML document held by the host, through functions looked up by
 * name and cached on first use. The wrappers turn an absent function into a status, a zero count
 * or no action, so callers need no separate test. Records are read through xmldoc_field_line,
 * which moves the cursor and joins name and value into one line, or takes up the element
 * xmldoc_hold left behind. Apart from the cursor, a fixed list of document names records which
 * tables may stand at the top level.
 */
#include "modelfile/vizxmldoc.h"

#include <atomic>
#include <cstring>

#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "modelfile/vizarray.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizstruct.h"

namespace {

// These values index kHookNames, g_state and g_hooks alike, so a new hook goes before kHookCount
// with its name at the same position in kHookNames.
enum Hook {
    kPop,
    kReset,
    kAdd,
    kMove,
    kName,
    kValue,
    kArrlen,
    kVisit,
    kHookCount,
};

constexpr const char *kHookNames[kHookCount] = {
    "xmldoc_pop_active_node",        "xmldoc_reset_act_attr_idx",   "xmldoc_add_ent_and_value",
    "xmldoc_move_to_next_node",      "xmldoc_get_cur_element_name", "xmldoc_get_cur_element_value",
    "xmldoc_get_active_arrlen_attr", "xmldoc_visit_array_nodes",
};

/* Per hook: 0 not looked up yet, 1 bound (function in g_hooks), 2 absent. */
constinit std::atomic<int> g_state[kHookCount] = {};
constinit std::atomic<vyr_func_ptr> g_hooks[kHookCount] = {};

// Fn has to be the signature the host bound under that name, since the cast checks nothing.
// Threads that both find state 0 each do the lookup; there is no lock.
template <class Fn> Fn hook(Hook which)
{
    int state = g_state[which].load(std::memory_order_acquire);
    if (state == 0) {
        if (vyr_is_bound(kHookNames[which])) {
            g_hooks[which].store(vyr_call(kHookNames[which]), std::memory_order_relaxed);
            state = 1;
        } else {
            state = 2;
        }
        // Released after the pointer is stored, so a thread whose acquire load reads 1 also sees
        // the function.
        g_state[which].store(state, std::memory_order_release);
    }
    return state == 1 ? reinterpret_cast<Fn>(g_hooks[which].load(std::memory_order_relaxed)) : nullptr;
}

/* A text hook into buffer, which is emptied first and terminated after. */
int textHook(Hook which, VIZ_FILE *handle, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return VIZ_XML_NOT_BOUND;
    // Emptied before the lookup, so an absent hook still leaves a valid empty string.
    buffer[0] = '\0';
    auto fn = hook<xmldoc_text_fn>(which);
    if (!fn)
        return VIZ_XML_NOT_BOUND;
    int status = fn(handle, buffer, size);
    buffer[size - 1] = '\0';
    return status;
}

/* Array-length attribute texts: room for four "[n]" groups and more. */
constexpr int kArrlenSize = 128;
/* Element names: far more than a field's name and variant text. */
constexpr int kFieldNameSize = 256;

struct VisitContext {
    VIZ_FILE *handle;
    VIZ_DD_ENTRY *entry;
    void *record;
    const int32_t *dims;
    int rejected;
    int64_t next; /* elements come in order, each once: a string is never stored twice */
};

int visitElement(void *context, const char *text, int index)
{
    auto *c = static_cast<VisitContext *>(context);
    if (!c)
        return VIZ_XML_NO_CONTEXT;
    // Since next starts at 0, a negative index fails here too. Gaps pass: after indices 0 and 2,
    // next is 3, and a late 1 is rejected. A rejected element leaves next as it was.
    if (!text || index < c->next || !viz_store_array_element(c->handle, c->entry, c->record, c->dims, index, text)) {
        ++c->rejected;
        return VIZ_DATA_ERROR;
    }
    // Widened before the addition, so the largest int index cannot overflow.
    c->next = int64_t(index) + 1;
    return 0;
}

/* The XML document registry. */
struct DocumentRow {
    const char *name;
    // Zero bars reading only; such a row still passes the check for writing.
    int readable;
    VIZ_DD_ENTRY *table;
};

constinit DocumentRow g_documents[] = {
    {"test_entry", 0, nullptr},      {"VyrXMLInfo", 0, nullptr},         {"BomXMLConfig", 0, nullptr},
    {"XmlServersInfo", 1, nullptr},  {"XmlIntegReport", 0, nullptr},     {"XmlFavoritesInfo", 1, nullptr},
    {"XmlHistoryInfo", 1, nullptr},  {"XmlZipManifestInfo", 1, nullptr}, {"XmlExtCompInterfaces", 1, nullptr},
    {"XmlCustFile", 1, nullptr},     {"SearchToolQuery", 1, nullptr},    {"XmlCmdAnalysis", 1, nullptr},
    {"XmlAnimMovie", 0, nullptr},    {"XmlAssemDiffReport", 0, nullptr}, {"IntfProfile", 1, nullptr},
    {"XmlPlottersInfo", 1, nullptr},
};

} // namespace

void xmldoc_pop_active_node(VIZ_FILE *handle)
{
    if (auto fn = hook<xmldoc_node_fn>(kPop))
        fn(handle);
}

void xmldoc_reset_act_attr_idx(VIZ_FILE *handle)
{
    if (auto fn = hook<xmldoc_node_fn>(kReset))
        fn(handle);
}

int xmldoc_add_ent_and_value(VIZ_FILE *handle, const char *name, const char *value, int marks, VIZ_DD_ENTRY *entry)
{
    auto fn = hook<xmldoc_add_fn>(kAdd);
    if (!fn)
        return VIZ_XML_NOT_BOUND;
    if (entry && (entry->flags & VIZ_XML_ATTRIBUTE))
        marks |= VIZ_XML_ATTRIBUTE_MARK;
    return fn(handle, name, value, marks);
}

int xmldoc_add_array_entry(VIZ_FILE *handle, const char *value)
{
    // With no entry whose flags could add the attribute mark, it is passed directly.
    return xmldoc_add_ent_and_value(handle, "entry", value, VIZ_XML_ATTRIBUTE_MARK, nullptr);
}

int xmldoc_move_to_next_node(VIZ_FILE *handle, int first)
{
    auto fn = hook<xmldoc_move_fn>(kMove);
    return fn ? fn(handle, first) : VIZ_XML_NOT_BOUND;
}

int xmldoc_get_cur_element_name(VIZ_FILE *handle, char *buffer, int size)
{
    return textHook(kName, handle, buffer, size);
}

int xmldoc_get_cur_element_value(VIZ_FILE *handle, char *buffer, int size)
{
    return textHook(kValue, handle, buffer, size);
}

int xmldoc_next_value(VIZ_FILE *handle, char *buffer, int size, int first)
{
    int status = xmldoc_move_to_next_node(handle, first);
    // A failed move leaves buffer untouched, so callers must test the status before using the
    // text.
    if (status == 0)
        xmldoc_get_cur_element_value(handle, buffer, size);
    return status;
}

int xmldoc_field_line(VIZ_FILE *handle, char *line, int size, int level, int first)
{
    // The smallest size accepted is 258: the longest usable name, 254 characters, and the blank
    // then leave 3 bytes for the value. Refused arguments return 4, just as the end of a record
    // does.
    if (!viz_is_valid(handle) || !line || size <= kFieldNameSize + 1)
        return VIZ_XML_NOT_BOUND;
    line[0] = '\0';
    int status;
    // A held element stands in for a move to the next sibling only; a descent to a first child has
    // to move the cursor.
    if (handle->xml_held && !first && handle->xml_held_depth == level) {
        status = handle->xml_held_status;
    } else {
        // The move hook takes the depth from the handle, so it must be set before the call.
        handle->xml_depth = level;
        status = xmldoc_move_to_next_node(handle, first);
    }
    // Cleared even when the held element was not used, so one left for another depth cannot turn
    // up in a later call.
    handle->xml_held = 0;
    if (status == 0) {
        char name[kFieldNameSize];
        // A name of 255 characters fills the buffer and may have been cut, and a blank inside a
        // name would blur where the value starts. Both become an empty name, and the line then
        // begins with the separating blank.
        if (xmldoc_get_cur_element_name(handle, name, kFieldNameSize) != 0 ||
            strlen(name) >= size_t(kFieldNameSize - 1) || name[strcspn(name, " \t\r\n")])
            name[0] = '\0';
        const size_t n = strlen(name);
        // For the name "radius", n is 6: the blank goes to line[6] and the value starts at line[7]
        // with size - 7 bytes left.
        memcpy(line, name, n);
        line[n] = ' ';
        status = xmldoc_get_cur_element_value(handle, line + n + 1, size - int(n) - 1);
        if (status == VIZ_XML_NOT_BOUND)
            status = 0; /* no value hook: every value empty */
        if (status != 0)
            line[0] = '\0';
    }
    // Status 4 is the normal end of a record and is not kept. An earlier error on the handle is
    // not overwritten.
    if (status != 0 && status != VIZ_XML_NOT_BOUND && !handle->status)
        handle->status = status;
    return status;
}

void xmldoc_hold(VIZ_FILE *handle, int level, int status)
{
    if (!viz_is_valid(handle))
        return;
    handle->xml_held = 1;
    handle->xml_held_depth = level;
    handle->xml_held_status = status;
}

int xmldoc_get_active_arrlen_attr(VIZ_FILE *handle, int32_t *dims)
{
    if (!dims)
        return 0;
    auto fn = hook<xmldoc_text_fn>(kArrlen);
    if (!fn)
        return 0;
    char text[kArrlenSize] = {};
    // Here zero means no attribute, unlike the other text hooks, where zero is success.
    if (!fn(handle, text, kArrlenSize))
        return 0;
    text[kArrlenSize - 1] = '\0';
    const char *open = strchr(text, '[');
    if (!open || !strchr(open + 1, ']'))
        return 0;
    // Cleared only once a bracket pair is found; the returns above leave the caller's dims
    // unchanged.
    memset(dims, 0, 4 * sizeof *dims);
    return viz_parse_index_suffix(text, dims) ? 1 : 0;
}

int xmldoc_visit_array_nodes(VIZ_FILE *handle, VIZ_DD_ENTRY *entry, const int32_t *dims, int level, void *record)
{
    (void)level;
    auto fn = hook<xmldoc_visit_fn>(kVisit);
    if (!fn || !entry || !dims)
        return 0;
    VisitContext context{handle, entry, record, dims, 0, 0};
    const int visited = fn(handle, &visitElement, &context, 0);
    // Packs the positive dimensions to the front for the count: {3, 0, 4, 0} becomes {3, 4, 0, 0}.
    int32_t positive[4] = {};
    for (int i = 0, n = 0; i < 4; ++i)
        if (dims[i] > 0)
            positive[n++] = dims[i];
    // A differing count alone is only traced; the handle's status changes only when an element was
    // rejected.
    if (visited != viz_dims_count(positive) || context.rejected)
        viz_debug_trace(handle, " array element - does not match ", entry->name ? entry->name : "");
    /* An element outside the array is malformed input, not a short array. */
    if (context.rejected && viz_is_valid(handle))
        handle->status = VIZ_DATA_ERROR;
    return visited;
}

int xml_ddt_register_entry(const char *name, VIZ_DD_ENTRY *table)
{
    if (!name)
        return VIZ_XML_NOT_BOUND;
    for (DocumentRow &row : g_documents) {
        if (strcmp(row.name, name) != 0)
            continue;
        // A row takes one table until the registry is cleared, even if the same table is passed
        // again.
        if (row.table) {
            dbg_info("xml_ddt_register_entry", "Attempt to register same entry twice");
            dbg_raise_error();
        }
        row.table = table;
        return 0;
    }
    return VIZ_XML_NOT_BOUND;
}

int check_if_xml_ddt_entry_registered(VIZ_FILE *handle, VIZ_DD_ENTRY *table, int level, int reading)
{
    if (!viz_is_valid(handle) || handle->body_format != VIZ_BODY_XML || level != 0)
        return 1;
    // The row.table test keeps a null table from matching an unregistered row.
    for (const DocumentRow &row : g_documents)
        if (row.table && row.table == table && (!reading || row.readable))
            return 1;
    dbg_info("check_if_xml_ddt_entry_registered", "Call xml_ddt_register_entry to register table.");
    dbg_raise_error();
}

void xmldoc_forget_hooks(void)
{
    // Relaxed stores give other threads no ordering, so no hook should be in use meanwhile.
    for (int i = 0; i < kHookCount; ++i) {
        g_state[i].store(0, std::memory_order_relaxed);
        g_hooks[i].store(nullptr, std::memory_order_relaxed);
    }
}

void xml_ddt_clear_registry(void)
{
    // Names and readable flags stay; with the tables null, each name can be registered again.
    for (DocumentRow &row : g_documents)
        row.table = nullptr;
}
