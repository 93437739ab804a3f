/*
** File versions, long-term compatibility numbers, record banner line ends,
** the header name text and application-data values.
*/
#include "modelfile/vizversions.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfatrlvers.h"
#include "modelfile/vizheader.h"

namespace {

// The list must keep VIZ_SAVE_VERSIONS entries: a shorter one would still compile, leave zeros at
// its end, and get_save_version would hand those out as versions.
constexpr int kSaveVersions[VIZ_SAVE_VERSIONS] = {VIZ_CURRENT_VERSION, 1161, 1250, 1300, 1350, 1400, 1450};

constexpr int kNeutralType = 7;
constexpr int kIntegrProjType = 39;
constexpr int kAnyEditType = 35;

struct LongTermTable {
    viz_long_term_rec *rows;
    int count;
};

// Built once on first use (a function-local static, so concurrent first
// callers wait for one builder) and kept for the process.
const LongTermTable &long_term()
{
    static const LongTermTable table = [] {
        const int n = max_model_type() + 1;
        // The empty parentheses zero the rows, so each increment starts at 0, the state
        // dbg_check_long_term_incs expects.
        auto *rows = new viz_long_term_rec[size_t(n)]();
        for (int t = 0; t < n; ++t) {
            viz_long_term_rec &r = rows[t];
            // A number without a name still gets its figures below; only this flag makes
            // viz_long_term_row refuse it, while viz_long_term_table shows the row as it is.
            r.valid = model_type_name(t) ? 1 : 0;
            // This type alone has room for raises: 440 + 560 reaches 1000 and passes the check in
            // viz_add_long_term_vers_incs, 561 is reported. For the others base and input number
            // are equal, so any positive increment taken that far is reported.
            if (t == kNeutralType) {
                r.output_base = 440;
                r.input_number = 1000;
            } else if (t == kIntegrProjType) {
                r.output_base = r.input_number = 260;
            } else if (t == kAnyEditType) {
                r.output_base = r.input_number = 1;
            } else {
                r.output_base = r.input_number = 880;
            }
        }
        return LongTermTable{rows, n};
    }();
    return table;
}

} // namespace

viz_long_term_rec *viz_long_term_row(const char *caller, int viz_type)
{
    const LongTermTable &t = long_term();
    if (viz_type < 0 || viz_type >= t.count) {
        dbg_err_crash(caller, "no type %d", viz_type);
        return nullptr;
    }
    if (!t.rows[viz_type].valid) {
        dbg_err_crash(caller, "bad type %d", viz_type);
        return nullptr;
    }
    // This is the shared row, not a copy: a change made through it lasts for the rest of the
    // process.
    return &t.rows[viz_type];
}

namespace {

constexpr const char *kBannerPrefixes[] = {"#Vyr/", "#QV/", "#FELDOR"};

void *copy_block(const void *from, size_t n)
{
    void *to = getmem_null(n);
    if (to)
        std::memcpy(to, from, n);
    return to;
}

} // namespace

int viz_current_version(void) { return VIZ_CURRENT_VERSION; }

int get_save_version(int index)
{
    if (index < 0 || index >= VIZ_SAVE_VERSIONS) {
        dbg_err_crash("get_save_version", "bad version %d", index);
        return VIZ_CURRENT_VERSION;
    }
    return kSaveVersions[index];
}

int set_ver_num(void)
{
    dbg_info("set_ver_num", "obsoleted");
    return VIZ_CURRENT_VERSION;
}

viz_long_term_rec *viz_long_term_table(void) { return long_term().rows; }

int dbg_check_long_term_incs(void)
{
    const LongTermTable &t = long_term();
    int raised = 0;
    for (int type = 0; type < t.count; ++type)
        if (t.rows[type].increment != 0) {
            dbg_err_crash("dbg_check_long_term_incs", "long term increment not reset for data type %d", type);
            ++raised;
        }
    return raised;
}

int viz_add_long_term_vers_incs(int viz_type, const viz_long_term_inc *incs, int count, void *argument)
{
    const char name[] = "viz_add_long_term_vers_incs";
    // Checked before the raise, so increments left over from earlier calls are reported, not the
    // one set here. The count is ignored and the call goes on.
    dbg_check_long_term_incs();
    viz_long_term_rec *row = viz_long_term_row(name, viz_type);
    if (!row)
        return 0;
    // The result is the largest applying increment, not a sum: starting at 0, applying records of
    // 10, 30 and 20 end at 30, because 20 is not above the running value.
    int running = row->increment;
    for (int i = 0; incs && i < count; ++i) {
        const viz_long_term_inc &inc = incs[i];
        if (!inc.predicate)
            continue;
        // Asked before the base and size tests, so an applying record for an old trail is reported
        // even when its increment would not be used.
        const int applies = inc.predicate(argument);
        if (applies && inc.trail_version > 0 && trl_vers_is_less(inc.trail_version))
            dbg_err_crash(name, "trying to bump the long-term-version for an old trail");
        if (inc.min_base < row->output_base || inc.increment <= running)
            continue;
        // A raise past what this type can read back would write files that
        // no reader of this release accepts.
        if (inc.increment > 0 && row->output_base + inc.increment > row->input_number)
            dbg_err_crash(name, "increment %d is too large!", inc.increment);
        // Tested last, so an increment that is too large is reported whether or not its predicate
        // holds.
        if (applies)
            running = inc.increment;
    }
    // The caller can restore this earlier value with viz_clear_long_term_vers_incs.
    const int previous = row->increment;
    row->increment = running;
    return previous;
}

int viz_clear_long_term_vers_incs(int viz_type, int value)
{
    viz_long_term_rec *row = viz_long_term_row("viz_clear_long_term_vers_incs", viz_type);
    if (!row)
        return 0;
    row->increment = value;
    // Runs after the store, so setting a value other than 0 is itself reported, along with
    // leftovers of other types.
    dbg_check_long_term_incs();
    return 1;
}

int viz_check_record_banner_dossed(VIZ_FILE *file, const char *line)
{
    if (!viz_is_valid(file))
        return 0;
    if (file->flags & VIZ_FL_CR_TESTED)
        return (file->flags & VIZ_FL_CR_LINE_ENDS) ? 1 : 0;
    // Comes after the flag test, so a handle already marked answers even for a null line.
    if (!line)
        return 0;
    const size_t n = std::strlen(line);
    // The length test comes first because n - 2 would wrap for a line of one character.
    const int dossed = n > 1 && line[n - 2] == '\r' && line[n - 1] == '\n';
    for (const char *prefix : kBannerPrefixes)
        if (std::strncmp(line, prefix, std::strlen(prefix)) == 0) {
            file->flags |= VIZ_FL_CR_TESTED;
            if (dossed)
                file->flags |= VIZ_FL_CR_LINE_ENDS;
            else
                file->flags &= ~uint32_t(VIZ_FL_CR_LINE_ENDS);
            return dossed;
        }
    // The handle stays unmarked here, so the next call examines its line afresh.
    dbg_order_debug("viz_check_record_banner_dossed", "called with fishy banner line %s", line);
    return dossed;
}

int viz_set_header_name(VIZ_FILE *file, const char16_t *name)
{
    if (!viz_is_valid(file) || !name)
        return 0;
    int i = 0;
    // Stops one short of the array to leave room for the terminator; a longer name is cut.
    for (; i < VIZ_MODEL_NAME_SIZE - 1 && name[i]; ++i)
        file->model_name[i] = name[i];
    file->model_name[i] = 0;
    return 1;
}

int viz_get_header_name(const VIZ_FILE *file, char16_t *buffer)
{
    if (!viz_is_valid(file) || !buffer)
        return 0;
    // Copies the whole array however short the name, so buffer must hold VIZ_MODEL_NAME_SIZE
    // characters.
    std::memcpy(buffer, file->model_name, sizeof file->model_name);
    buffer[VIZ_MODEL_NAME_SIZE - 1] = 0;
    return 1;
}

int vyrappdata_value(const vyrappdata_rec *item, int *kind, int *size, void **value, int copy)
{
    if (!item || !value)
        return 100;
    if (kind)
        *kind = item->kind;
    if (size)
        *size = item->size;
    switch (item->kind) {
    // Numbers sit inside the record, so the caller gets a block of its own whatever copy says.
    case VYRAPPDATA_INT: *value = copy_block(&item->value.i, sizeof item->value.i); break;
    case VYRAPPDATA_DOUBLE: *value = copy_block(&item->value.d, sizeof item->value.d); break;
    case VYRAPPDATA_WSTRING: {
        const char16_t *w = item->value.w;
        if (copy && w) {
            // Counts without the terminator, which the + 1 below adds: three characters take four
            // units.
            size_t n = 0;
            while (w[n])
                ++n;
            *value = copy_block(w, (n + 1) * sizeof(char16_t));
        } else {
            *value = const_cast<char16_t *>(w);
        }
        break;
    }
    case VYRAPPDATA_BYTES: {
        // Bytes carry no terminator, so the caller could not tell their length without size. The
        // count then replaces the record's general size.
        if (!size)
            return 100;
        *size = item->value.bytes.count;
        if (*size <= 0)
            *value = nullptr;
        else if (copy)
            *value = item->value.bytes.data ? copy_block(item->value.bytes.data, size_t(*size)) : nullptr;
        else
            *value = item->value.bytes.data;
        break;
    }
    // Another kind leaves *value untouched although the result is 0, so the kind tells whether it
    // was filled.
    default: break;
    }
    return 0;
}

int vyrappdata_copy_value(const vyrappdata_rec *item, int *kind, int *size, void **value)
{
    return vyrappdata_value(item, kind, size, value, 1);
}

int vyrappdata_take_value(vyrappdata_rec **holder, int *kind, int *size, void **value)
{
    if (!holder)
        return 100;
    const int r = vyrappdata_value(*holder, kind, size, value, 0);
    // Released even when the result is 100, so the holder must not be used again. Strings and
    // bytes handed out are still the record's own blocks.
    rlsmem(holder);
    return r;
}
