/*
** The user-data hooks of the tail writer and the line reader, and the
** section work behind them. The session keeps user data in the name-list
** item of a model; the item is found by the object type's list and the
** model's name. A file whose model no list holds gets nothing written, and
** its trailer is not taken.
**
** Writing: one "UD~" section per record, then each "UD~" section of the
** model's origin file whose value the session does not hold, copied byte
** for byte with a fresh end line behind it. Reading a trailer: blocks of a
** head line, data lines and an end line; a value's lines are joined with a
** line feed between them (a wide one for wide text). Lines longer than the
** caller's buffer are read in pieces and joined without one.
*/
#include "modelfile/vizuserdata.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "modeldata/appdata.h"
#include "modeldata/namelist.h"
#include "modeldata/namelistacc.h"
#include "modeldata/udsection.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizendmark.h"
#include "modelfile/vizformat.h"
#include "modelfile/vizheader.h"
#include "modelfile/viznum.h"
#include "modelfile/vizopen.h"
#include "modelfile/viztag.h"

namespace {

constexpr char kHead[] = "#VIZ_USER_DATA";
constexpr char kEndBlock[] = "#END_OF_USER_DATA";
constexpr char kEnd[] = "#END_OF_VIZ";
constexpr char kEndLine[] = "#END_OF_VIZ\n";
constexpr int kTrailerSteps = 16;
constexpr int kTrailerLine = 260;
/* A record slot of this value marks an entry to skip. */
constexpr intptr_t kMarker = -4;

bool starts_with(const char *text, const char *head) { return std::strncmp(text, head, std::strlen(head)) == 0; }

/* The model's item id in the list of the file's object type, -1 when the
** session lists no such model. name (when given and not empty) names it,
** else the file's base name. */
int session_item(VIZ_FILE *f, const char *name, int *list_out)
{
    pfa_file *pfa = viz_get_pfa(f);
    if (!pfa)
        return -1;
    const int list = get_list_name_by_type(pfa_get_obj_type(pfa));
    if (list < 0)
        return -1;
    *list_out = list;
    wchar16 base[PFA_NAME_SIZE] = u"";
    if (name && *name) {
        if (std::strlen(name) >= PFA_NAME_SIZE)
            return -1;
        vyr_str_to_wstr(base, name);
    } else {
        char full[PFA_NAME_SIZE * 4] = "";
        wchar16 wide[PFA_NAME_SIZE * 4];
        if (pfa_get_full_name(pfa, full) != 0 || std::strlen(full) >= PFA_NAME_SIZE)
            return -1;
        vyr_str_to_wstr(wide, full);
        if (parse_filename_buffer(wide, nullptr, base, nullptr, nullptr) != 0)
            return -1;
    }
    return get_name_list_id(list, base);
}

bool usable(const vyrappdata_rec *r) { return r && reinterpret_cast<intptr_t>(r) != kMarker; }

/* The value's name of a section name after "UD~", back in narrow form (the
** section names carry one byte per unit); false when it has other units. */
bool narrow_ud_name(const char16_t *section, char *out, size_t size)
{
    size_t n = 0;
    for (const char16_t *p = section + UD_PREFIX_LENGTH; *p; p++) {
        if (*p > 0xFF || n + 1 >= size)
            return false;
        out[n++] = char(*p);
    }
    out[n] = 0;
    return true;
}

bool session_holds(vyrappdata_rec **records, int count, const char *name)
{
    for (int i = 0; i < count; i++)
        if (usable(records[i]) && std::strncmp(records[i]->key, name, VYRAPPDATA_KEY_SIZE) == 0)
            return true;
    return false;
}

/* The bytes of the file's last line, without its line feed. */
std::string last_line(VIZ_FILE *f, int64_t length)
{
    const int64_t from = length > int64_t(sizeof kEndBlock) ? length - int64_t(sizeof kEndBlock) : 0;
    char line[sizeof kEndBlock + 1] = "";
    if (!viz_seek(f, from))
        return {};
    const int n = viz_read(f, line, int(length - from), 0);
    if (n <= 0)
        return {};
    std::string s(line, size_t(n));
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    const size_t lf = s.rfind('\n');
    return lf == std::string::npos ? s : s.substr(lf + 1);
}

/* ---- the trailer reader ---- */

/* An empty value, deleted again once the trailer is read: a plain value
** by its name, a numbered slot by its number, a named one by its name. */
struct EmptySlot {
    char name[VYRAPPDATA_KEY_SIZE]; /* the class, or the plain value's name */
    const char *slot;               /* the slot's name; null for a plain value */
    int number;                     /* the slot's number; -1 for a named one */
};

class TrailerReader {
public:
    TrailerReader(VIZ_FILE *f, int list, int id) : f_(f), list_(list), id_(id), model_(get_name_list_ptr(list, id)) {}

    /* Takes every block from the head line on; 1 when all were complete. */
    int run(char *line, int size)
    {
        if (!start_block(line))
            return 0;
        bool at_start = true;
        int n;
        while ((n = viz_read_raw_line(f_, line, size - 1)) > 0) {
            line[n] = 0;
            const bool whole = line[n - 1] == '\n';
            if (at_start && starts_with(line, kEndBlock)) {
                end_block();
            } else if (at_start && starts_with(line, kHead)) {
                if (unended())
                    return 0;
                if (!start_block(line))
                    return 0;
            } else {
                data(line, whole ? n - 1 : n, at_start);
            }
            at_start = whole;
        }
        for (size_t i = empties_.size(); i-- > 0;)
            delete_empty(empties_[i]);
        return unended() ? 0 : 1;
    }

private:
    bool unended() const { return headed_ || !bytes_.empty(); }

    /* "#VIZ_USER_DATA", the name and the type; a name with "~" is a class
    ** and its slot. */
    bool start_block(const char *line)
    {
        char keyword[sizeof kHead + 1] = "", name[VYRAPPDATA_KEY_SIZE] = "";
        int type = 0;
        const char *p = line;
        for (char *out : {keyword, name}) {
            const size_t room = out == keyword ? sizeof keyword : sizeof name;
            while (*p == ' ' || *p == '\t')
                p++;
            size_t k = 0;
            while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
                if (k + 1 >= room)
                    return false;
                out[k++] = *p++;
            }
            out[k] = 0;
        }
        if (std::strcmp(keyword, kHead) != 0 || !name[0] || std::sscanf(p, "%d", &type) != 1)
            return false;
        std::strcpy(name_, name);
        type_ = type;
        lines_ = 0;
        headed_ = true;
        return true;
    }

    /* A data line (or the further piece of a long one) of the value. */
    void data(const char *text, int n, bool new_line)
    {
        if (!headed_ && new_line)
            dbg_order_debug("unload_user_data", "Unheaded User Data");
        const bool number = type_ == VYRAPPDATA_INT || type_ == VYRAPPDATA_DOUBLE;
        if (number && !new_line)
            return; /* the rest of an overlong number line */
        if (number && lines_ > 0) {
            // Such a value is one number: further lines would corrupt it.
            dbg_order_debug("unload_user_data", "extra line of a single value skipped");
            return;
        }
        if (new_line && lines_ > 0) {
            if (type_ == VYRAPPDATA_WSTRING)
                append_wide(u"\n", 1);
            else if (type_ == VYRAPPDATA_BYTES)
                bytes_ += '\n';
        }
        const std::string line(text, size_t(n));
        switch (type_) {
        case VYRAPPDATA_INT: {
            int32_t v = 0;
            viz_scan_int(line.c_str(), &v);
            bytes_.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        case VYRAPPDATA_DOUBLE: {
            double v = 0;
            if (!viz_scan_exact_double(line.c_str(), &v))
                viz_scan_decimal_double(line.c_str(), &v);
            bytes_.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        case VYRAPPDATA_WSTRING: {
            std::vector<wchar16> wide(line.size() + 1);
            if (vyr_str_to_wstr(wide.data(), line.c_str()))
                append_wide(wide.data(), std::char_traits<char16_t>::length(wide.data()));
            break;
        }
        case VYRAPPDATA_BYTES: bytes_ += line; break;
        default:
            if (new_line)
                dbg_order_debug("unload_user_data", "Unknown user data type");
            return;
        }
        if (new_line)
            lines_++;
    }

    void append_wide(const char16_t *text, size_t n) { bytes_.append(reinterpret_cast<const char *>(text), 2 * n); }

    void end_block()
    {
        if (!headed_)
            return;
        if (!any_block_) {
            any_block_ = true;
            name_list_set_ud_present(list_, id_, 1);
        }
        if (const char *tilde = std::strchr(name_, '~'))
            store_slot(tilde);
        else
            store_plain();
        bytes_.clear();
        headed_ = false;
        lines_ = 0;
    }

    void store_slot(const char *tilde)
    {
        EmptySlot e{};
        std::memcpy(e.name, name_, size_t(tilde - name_));
        const char *slot = tilde + 1;
        vyrappdata_register_class(model_, e.name);
        int type = type_;
        if (bytes_.empty())
            type = VYRAPPDATA_BYTES;
        else if (type == VYRAPPDATA_WSTRING)
            append_wide(u"", 1);
        const void *value = bytes_.data();
        const int length = int(bytes_.size());
        e.number = -1;
        if (*slot >= '0' && *slot <= '9') {
            int32_t number = 0;
            viz_scan_int(slot, &number);
            vyrappdata_create_data(model_, e.name, "");
            vyrappdata_set_data_and_mark(model_, e.name, VAD_BY_ID, number, nullptr, type, length, value);
            e.number = number;
        } else {
            vyrappdata_create_data(model_, e.name, slot);
            vyrappdata_set_data_and_mark(model_, e.name, VAD_BY_NAME, -1, slot, type, length, value);
        }
        if (bytes_.empty()) {
            e.slot = slot_names_.emplace_back(slot).c_str();
            empties_.push_back(e);
        }
    }

    void store_plain()
    {
        auto *r = static_cast<vyrappdata_rec *>(getmem(sizeof(vyrappdata_rec)));
        std::strcpy(r->key, name_);
        r->slot_id = ++slot_;
        r->kind = type_;
        r->size = int32_t(bytes_.size());
        switch (bytes_.empty() ? 0 : type_) {
        case 0:
            r->kind = VYRAPPDATA_BYTES;
            empties_.push_back(EmptySlot{});
            std::strcpy(empties_.back().name, name_);
            break;
        case VYRAPPDATA_INT:
        case VYRAPPDATA_DOUBLE: std::memcpy(&r->value, bytes_.data(), std::min(bytes_.size(), sizeof(double))); break;
        case VYRAPPDATA_WSTRING: {
            const size_t units = bytes_.size() / 2;
            r->value.w = static_cast<char16_t *>(getmem((units + 1) * sizeof(char16_t)));
            std::memcpy(r->value.w, bytes_.data(), units * sizeof(char16_t));
            r->value.w[units] = 0;
            break;
        }
        case VYRAPPDATA_BYTES:
            r->value.bytes.count = int32_t(bytes_.size());
            r->value.bytes.data = getmem(bytes_.size());
            std::memcpy(r->value.bytes.data, bytes_.data(), bytes_.size());
            break;
        default: r->kind = VYRAPPDATA_BYTES; break;
        }
        if (!name_list_put_appdata(list_, id_, &r, 0))
            nl_free_userdata(r);
    }

    void delete_empty(const EmptySlot &e)
    {
        if (e.slot && e.number >= 0) {
            vyrappdata_delete_data(model_, e.name, VAD_BY_ID, e.number, nullptr);
            return;
        }
        if (e.slot) {
            vyrappdata_delete_data(model_, e.name, VAD_BY_NAME, -1, e.slot);
            return;
        }
        vyrappdata_rec key{};
        std::strcpy(key.key, e.name);
        vyrappdata_rec *k = &key;
        name_list_put_appdata(list_, id_, &k, 1);
    }

    VIZ_FILE *f_;
    int list_, id_;
    void *model_;
    char name_[VYRAPPDATA_KEY_SIZE] = "";
    int type_ = 0;
    int lines_ = 0;
    int slot_ = 0;
    bool headed_ = false;
    bool any_block_ = false;
    std::string bytes_;
    std::vector<EmptySlot> empties_;
    std::list<std::string> slot_names_; /* the names empties_ point to */
};

} // namespace

/* ---- writing ---- */

int load_user_data(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return 0;
    int list = -1;
    const int id = session_item(file, nullptr, &list);
    if (id < 0)
        return 0;
    vyrappdata_rec **records = name_list_get_appdata_list(list, id);
    if (file->compressing && viz_type_has_sections(file->viz_type)) {
        dbg_info("load_user_data", "UserData in compressed format is not supported for this type.");
        return 0;
    }
    return viz_write_ud_in_toc_format(file, records, list, id) == 0 ? 1 : 0;
}

int viz_write_ud_in_toc_format(VIZ_FILE *file, vyrappdata_rec **records, int list, int id)
{
    if (!viz_is_valid(file))
        return 99;
    if (file->body_format == VIZ_BODY_MEMORY_MAP || !viz_type_has_toc(file->viz_type))
        return 100;
    viz_flush(file);
    const int count = xar_count(&records);
    if (count > 0)
        viz_read_toc(file);
    std::vector<std::u16string> names(static_cast<size_t>(count));
    std::vector<const char16_t *> hints(static_cast<size_t>(count), nullptr);
    for (int i = 0; i < count; i++) {
        char16_t name[VIZ_TOC_NAME_SIZE];
        if (!usable(records[i]) || !viz_ud_section_name(records[i]->key, name)) {
            dbg_err_crash("viz_write_ud_in_toc_format", "Bad userdata %d", i);
            continue;
        }
        names[size_t(i)] = name;
        hints[size_t(i)] = names[size_t(i)].c_str();
    }
    if (count > 0)
        viz_location_tag_call(file, count, hints.data());
    int result = 0;
    for (int i = 0; i < count && result == 0; i++) {
        if (!hints[size_t(i)])
            continue;
        if (viz_insert_tagstruct(file, hints[size_t(i)], viz_user_data_dd_entry(), records[i], 0) != 0) {
            dbg_err_crash("viz_write_ud_in_toc_format", "Failed to write the User-Data !!!!");
            result = 100;
        }
    }
    if (result == 0 && !viz_ud_loaded_without_sections(list, id))
        result = deal_with_unloved_userdata(file, records, count, list, id) == 0 ? 0 : 100;
    return result;
}

int deal_with_unloved_userdata(VIZ_FILE *output, vyrappdata_rec **records, int count, int list, int id)
{
    void *model = get_name_list_ptr(list, id);
    if (!model)
        return 100;
    VIZ_FILE *origin = viz_open_origin_model(model);
    if (!origin)
        return 0;
    if (viz_get_version(origin) >= VIZ_TOC_VERSION && viz_has_toc_block(origin) && viz_read_toc(origin) == 0 &&
        viz_has_ud_sections(origin)) {
        const bool registered = rs_is_model_registered(model, nullptr) != 0;
        int n = 0;
        VIZ_TOC_ENTRY *entries = nullptr;
        viz_get_toc_entries(origin, &n, &entries);
        for (int i = 0; entries && i < n; i++) {
            const VIZ_TOC_ENTRY entry = entries[i];
            char name[VIZ_TOC_NAME_SIZE];
            if (!viz_is_ud_section_name(entry.name) || !narrow_ud_name(entry.name, name, sizeof name) ||
                session_holds(records, count, name) || (registered && !rs_has_slot_key(model, name)))
                continue;
            viz_read_toc(output);
            viz_copy_ud_section(origin, output, &entry);
            viz_flush(output);
            const int compressing = output->compressing;
            output->compressing = 0;
            viz_write_bytes(output, kEndLine, int(sizeof kEndLine - 1));
            output->compressing = compressing;
            viz_flush(output);
        }
        viz_ensure_end_marker(output);
    }
    viz_close_input(origin);
    return 0;
}

int viz_copy_ud_section(VIZ_FILE *source, VIZ_FILE *target, const VIZ_TOC_ENTRY *entry)
{
    if (!viz_is_valid(source) || !viz_is_valid(target) || !entry)
        return 92;
    // Bytes kept in an external or graphics file are not at the entry's
    // offset in this one.
    if (entry->flags & (VIZ_ENTRY_EXTERNAL | VIZ_ENTRY_GRAPHICS))
        return 100;
    const int compressing = target->compressing;
    target->compressing = 0;
    int result = 100;
    int64_t at = 0, back = 0, end = 0;
    if (viz_go_to_end_marker(target) == 0 && viz_tell(target, &at) && viz_tell(source, &back) && viz_seek_end(source) &&
        viz_tell(source, &end) && viz_seek(source, back)) {
        const int64_t start = int64_t(entry->offset) + viz_toc_base_offset(source);
        const int64_t offset = at - viz_toc_base_offset(target);
        VIZ_TOC_ENTRY copy = *entry;
        copy.offset = uint32_t(offset);
        if (end >= start + int64_t(entry->length) && offset >= 0 && offset <= int64_t(UINT32_MAX) &&
            viz_write_toc_entry(target, &copy, -1) == 0 && viz_seek(source, start) && viz_seek(target, at) &&
            viz_copy_bytes(source, target, entry->length) == 0 && !target->write_failed) {
            viz_seek_end(target);
            result = 0;
        }
    }
    target->compressing = compressing;
    return result;
}

int viz_mark_ud_loaded(VIZ_FILE *file, int list, int id)
{
    if (name_list_is_ud_loaded(list, id))
        return 1;
    name_list_set_ud_loaded(list, id, 1);
    if (!viz_has_ud_sections(file))
        return 0;
    name_list_set_ud_present(list, id, 1);
    return 1;
}

int viz_ud_loaded_without_sections(int list, int id)
{
    return name_list_is_ud_loaded(list, id) && !name_list_is_ud_present(list, id) ? 1 : 0;
}

/* ---- reading a trailer ---- */

int unload_user_data(char *name, VIZ_FILE *file, char *line, int size)
{
    if (!viz_is_valid(file) || !line || size < 2 || !starts_with(line, kHead))
        return 0;
    int list = -1;
    const int id = session_item(file, name, &list);
    if (id < 0)
        return 0;
    name_list_set_ud_loaded(list, id, 1);
    TrailerReader reader(file, list, id);
    return reader.run(line, size);
}

int viz_read_raw_line(VIZ_FILE *file, char *buffer, int size)
{
    if (!viz_is_valid(file) || !buffer || size <= 0)
        return -1;
    const int got = viz_read(file, buffer, size, 1);
    if (got <= 0)
        return got;
    const void *lf = std::memchr(buffer, '\n', size_t(got));
    const int take = lf ? int(static_cast<const char *>(lf) - buffer) + 1 : got;
    return viz_read(file, buffer, take, 0);
}

int viz_unload_trailing_user_data(VIZ_FILE *file)
{
    int64_t length = 0;
    if (!viz_is_valid(file) || !viz_seek_end(file) || !viz_tell(file, &length))
        return 0;
    // The last line, with or without its line feed.
    if (last_line(file, length) != kEndBlock)
        return 0;
    char line[kTrailerLine];
    if (!viz_find_user_data_trailer(file, line, int(sizeof line)))
        return 0;
    char name[kTrailerLine] = "";
    return unload_user_data(name, file, line, int(sizeof line));
}

int viz_find_user_data_trailer(VIZ_FILE *file, char *line, int size)
{
    int64_t length = 0;
    if (!viz_is_valid(file) || !line || size < 2 || !viz_seek_end(file) || !viz_tell(file, &length))
        return 0;
    line[0] = 0;
    const int64_t step = length / kTrailerSteps > 0 ? length / kTrailerSteps : 1;
    // Steps back from the end; the file's start is tried last, so a trailer
    // longer than the rest of the file is found too.
    for (int64_t from = length - step;; from -= step) {
        from = std::max<int64_t>(from, 0);
        if (!viz_seek(file, from))
            return 0;
        int n = 0;
        for (int64_t read = 0; read < step && (n = viz_read_raw_line(file, line, size - 1)) > 0; read += n) {
            line[n] = 0;
            if (starts_with(line, kEnd)) {
                n = viz_read_raw_line(file, line, size - 1);
                line[n > 0 ? n : 0] = 0;
                return n > 0 ? 1 : 0;
            }
            if (starts_with(line, kHead) || starts_with(line, kEndBlock))
                break;
        }
        if (from == 0)
            break;
    }
    line[0] = 0;
    return 0;
}
