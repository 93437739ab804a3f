/*
** Menu index and library list files (see pfamenufile.h).
*/
#include "fileaccess/pfamenufile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrtoken.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrglob.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfatextline.h"
#include "fileaccess/searchcomp.h"

namespace {

// TITLE_MAX leaves out the terminator. DIRECTORY_CHECK_ASK goes to pfa_put_full_name_literal where
// the text does not settle whether a path is a directory; otherwise 1 or 0 is passed.
enum { TEXT = 260, TITLE_MAX = 31, MENU_NAME_CUT = 66, KEY_FIELD = 81, DIRECTORY_CHECK_ASK = -1 };

// One setting for the whole process, read without a lock. It changes which index names
// open_index_file tries and whether dir_menu_index_allowed accepts directories under the
// commonspace.
int langMenuIndex = 0;

// Holds the line buffer across successive reads and releases it on every way out of the scope, an
// exception included.
struct Line {
    wchar16 *text = nullptr;
    ~Line() { xar_free(&text); }
};

/* The next line of the file, false at its end. */
bool readLine(pfa_file *file, Line &line, std::u16string *out)
{
    // Any nonzero code ends the reading, so a read error looks the same to the caller as the end
    // of the file.
    if (get_pfa_text_file_line(file, &line.text) != 0)
        return false;
    *out = line.text ? line.text : u"";
    while (!out->empty() && (out->back() == u'\r' || out->back() == u'\n'))
        out->pop_back();
    return true;
}

// The size counts the terminator and must be at least 1: with size 32, a text of 40 units keeps
// its first 31.
void copyCut(wchar16 *out, const std::u16string &text, int size)
{
    size_t n = std::min(text.size(), (size_t)size - 1);
    memcpy(out, text.data(), n * sizeof(wchar16));
    out[n] = 0;
}

// Blanks are removed before the cut, so a title shortened to 31 units may itself end in a blank.
std::u16string trimmedTitle(std::u16string text)
{
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    if (text.size() > TITLE_MAX)
        text.resize(TITLE_MAX);
    return text;
}

std::u16string wideOf(const char *text)
{
    VyrWideArg arg(text);
    return arg.Text() ? std::u16string(arg.Text()) : std::u16string();
}

// Four bytes are reserved for each unit plus the terminator, so 5 units get 21 bytes; the unused
// rest is cut off afterwards. A failed conversion returns an empty string, which callers cannot
// tell from empty text.
std::string narrowOf(const std::u16string &text)
{
    std::string out(text.size() * 4 + 1, '\0');
    if (vyr_wstr_to_str_buf(text.c_str(), out.data(), (int)out.size()) != 0)
        return std::string();
    out.resize(strlen(out.c_str()));
    return out;
}

/* A record of the directory, opened on name if it can be read. */
int openIn(pfa_file *dir, const std::string &name, pfa_file **out)
{
    pfa_file *record = nullptr;
    int r = pfa_alloc_vyr_file(&record);
    if (r != 0)
        return r;
    // The file is opened only once its name has been accepted. On success the caller owns the
    // record and must close and free it; on failure it is freed here and *out stays as it was.
    if ((r = pfa_put_full_name_literal(record, dir, name.c_str(), 0)) == 0 && (r = pfa_fopen(record, 1, "r")) == 0) {
        *out = record;
        return 0;
    }
    pfa_free_vyr_file(&record);
    return r;
}

pfa_file *dirRecord(const wchar16 *dir) { return dir ? pfa_from_dir_wname(dir) : nullptr; }

// Lent to fillCell for one scan. The row pointer is replaced for each line, and a non-null
// versions pointer only makes the version part of generated labels.
struct RowContext {
    pfa_file *dir;
    menu_cell *row;
    const int *versions;
    bool pdm;
};

// Column 0 adds the list entry and every column fills its cell. The scan recognises an accepted
// row by the list count having grown. The answer 0 lets the remaining columns follow.
int fillCell(menu_list *list, menu_column *column, int index, const wchar16 *text, void *data)
{
    RowContext *ctx = (RowContext *)data;
    if (index == 0) {
        std::u16string field = text;
        size_t mark = field.find(u'>');
        // The first '>' separates path from label: "a/bolt.prt>Bolt" gives "a/bolt.prt" and
        // "Bolt". Without one the whole field is the path.
        std::u16string path = field.substr(0, mark), label;
        if (mark != std::u16string::npos)
            label = field.substr(mark + 1);
        pfa_file *record = nullptr;
        if (pfa_alloc_vyr_file(&record) == 0) {
            int check = DIRECTORY_CHECK_ASK;
            // For a PDM location a trailing slash or backslash alone marks a directory; elsewhere
            // the question is left to the name call.
            if (ctx->pdm)
                check = !path.empty() && (path.back() == u'/' || path.back() == u'\\') ? 1 : 0;
            // A refused name does not lose the row: the entry is still added, without a record.
            // The test below relies on the freed pointer having become null.
            if (pfa_put_full_name_literal(record, ctx->dir, narrowOf(path).c_str(), check) != 0)
                pfa_free_vyr_file(&record);
        }
        // The label is the text after '>', else the file name taken from the record, else the path
        // as written.
        if (label.empty() && record) {
            char name[TEXT] = "";
            int mask = PFA_SEL_NAME | PFA_SEL_EXT | (ctx->versions ? PFA_SEL_VERSION : 0);
            pfa_get_file_name_mixed_case(record, mask, name, 0);
            label = wideOf(name);
        }
        if (label.empty())
            label = path;
        menu_list_add_entry(list, label.c_str(), nullptr, record, 1);
    }
    menu_cell &cell = ctx->row[index];
    wstr_slot_set(&cell.text, text);
    std::string narrow = narrowOf(text);
    // Parsing stops at the first character that is no digit, so "12abc" gives 12 and text without
    // a number gives 0.
    if (column->kind == MENU_COL_INT)
        cell.value = (int64_t)(int32_t)strtol(narrow.c_str(), nullptr, 10);
    else if (column->kind == MENU_COL_REAL) {
        // The cell holds the bits of the double, not a rounded integer, so a reader must copy them
        // back into a double instead of converting the value. Text that cannot be parsed leaves 0.
        double d = 0;
        sscanf(narrow.c_str(), "%lg", &d);
        memcpy(&cell.value, &d, sizeof d);
    } else
        cell.value = -1;
    // Only one column of a list carries this mark. The copied string passes to the icon array,
    // which is created here if it does not exist yet.
    if (column->icon_mark == MENU_COL_FILE_ICON) {
        char *copy = nullptr;
        str_slot_set(&copy, narrow.c_str());
        if (!list->icons)
            list->icons = (char **)xar_alloc(0, sizeof(char *), 16);
        xar_append(&list->icons, 1, &copy);
    }
    return 0;
}

/* Splits a line into its fields (quotes kept as the token reader reads
** them); false on a broken line. */
bool fields(const wchar16 *line, int max, std::vector<std::u16string> *out)
{
    out->clear();
    if (!line || !line[0])
        return true;
    const wchar16 *p = line;
    std::u16string buffer((size_t)max + 1, u'\0');
    while (p) {
        const wchar16 *before = p;
        int r = wstr_next_token(&p, u",", max + 1, buffer.data());
        // The cut field is kept so that later fields stay in their columns. The search restarts at
        // the position saved before the call, and without a further comma the line ends here.
        if (r == TOKEN_TOO_LONG) {
            out->push_back(buffer.c_str());
            /* Skip to the next delimiter. */
            p = vyr_wstrchr(before, u',');
            if (p)
                ++p;
            continue;
        }
        // The line counts as broken only if its very first token fails with something other than
        // TOKEN_BAD_ARGUMENT; later on, the fields already read are kept.
        if (r != 0)
            return !out->empty() || r == TOKEN_BAD_ARGUMENT;
        out->push_back(buffer.c_str());
        // In "a,b" the pointer stops on the comma after "a" and is moved to "b"; after "b" it
        // stands on the terminator and becomes null, which ends the loop.
        if (p && *p == u',')
            ++p;
        else if (p && !*p)
            p = nullptr;
    }
    return true;
}

} // namespace

extern "C" {

int set_lang_menu_index(int on)
try {
    // The old value is returned so that a caller can change the setting for a while and put it
    // back.
    int previous = langMenuIndex;
    langMenuIndex = on;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int lang_menu_index(void)
try {
    return langMenuIndex;
}
QMO_C_CATCH(qmoNullConv)

menu_entry *menu_file_next_entry(pfa_file *file)
try {
    return menu_entry_read(file);
}
QMO_C_CATCH(qmoNullConv)

int open_index_file(pfa_file **out, pfa_file *dir, int list)
try {
    if (!out || !pfaValid(dir))
        return PFA_E_NOT_VALID;
    *out = nullptr;
    const char *ext = list ? ".lst" : ".mnu";
    char base[TEXT] = "";
    pfa_get_base_name(dir, base);
    std::vector<std::string> names;
    // The order is the preference, as the first name that opens wins. For directory "bolts" and
    // language "German", a list tries bolts-german.lst, bolts.lst, index.lst; an ordinary menu
    // tries index.mnu, then bolts.mnu.
    if (list || (langMenuIndex && pfa_is_pdm_location(dir))) {
        std::string lang = sc_language_name();
        if (!lang.empty() && base[0]) {
            std::string lower = lang;
            // The cast is needed because tolower is undefined for negative values, which a plain
            // char may hold.
            for (char &c : lower)
                c = (char)tolower((unsigned char)c);
            names.push_back(std::string(base) + "-" + lower + ext);
        }
        if (base[0])
            names.push_back(std::string(base) + ext);
        names.push_back(std::string("index") + ext);
    } else {
        names.push_back("index.mnu");
        if (base[0])
            names.push_back(std::string(base) + ".mnu");
    }
    int r = PFA_E_NOT_FOUND;
    for (const std::string &name : names)
        if ((r = openIn(dir, name, out)) == 0)
            return 0;
    // This is the code of the last name tried; failures of earlier names are not reported.
    return r;
}
QMO_C_CATCH(pfaConv)

int open_menu_index(pfa_file **out, pfa_file *dir, wchar16 *title)
try {
    int r = open_index_file(out, dir, 0);
    if (r != 0)
        return r;
    // The first entry is the title. Reading it leaves the file at the first real item, which is
    // where scan_menu_folder continues.
    menu_entry *first = menu_file_next_entry(*out);
    if (!first) {
        pfa_close(*out);
        pfa_free_vyr_file(out);
        return PFA_E_NOT_FOUND;
    }
    // The title buffer must hold TITLE_MAX + 1 = 32 units.
    if (title)
        copyCut(title, first->name, TITLE_MAX + 1);
    return 0;
}
QMO_C_CATCH(pfaConv)

int dir_has_menu_index(const wchar16 *dir, wchar16 *title)
try {
    pfa_file *d = dirRecord(dir);
    if (!d)
        return 0;
    pfa_file *file = nullptr;
    int ok = open_menu_index(&file, d, title) == 0 ? 1 : 0;
    // Only a successful open leaves a file to close; for an index without entries open_menu_index
    // has already closed and freed it.
    if (file) {
        pfa_close(file);
        pfa_free_vyr_file(&file);
    }
    pfa_free_vyr_file(&d);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int dir_menu_index_allowed(const wchar16 *dir)
try {
    if (!dir)
        return 0;
    const wchar16 *common = search_component_get(u"PDM_COMMONSPACE");
    // Unless the language setting is on, a directory whose path begins with the commonspace path
    // is refused before any file is opened.
    if (!langMenuIndex && common && common[0] && vyr_wstrncmp(dir, common, vyr_wstrlen(common)) == 0)
        return 0;
    return dir_has_menu_index(dir, nullptr);
}
QMO_C_CATCH(qmoNullConv)

int name_matches_patterns(const wchar16 *name, const wchar16 *patterns)
try {
    // Tested before the name, so an empty pattern list accepts even a null name.
    if (!patterns || !patterns[0])
        return 1;
    if (!name)
        return 0;
    std::u16string list = patterns;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(u',', from);
        std::u16string one = list.substr(from, comma == std::u16string::npos ? std::u16string::npos : comma - from);
        // Empty parts are skipped, so "*.prt,,*.asm" acts as two patterns and a lone comma matches
        // nothing. Only the pattern is put in upper case; the name goes to the matcher as it
        // stands.
        if (!one.empty()) {
            std::u16string upper(one.size() + 1, u'\0');
            vyr_wstr_toupper(one.c_str(), upper.data());
            if (vyr_wglob_match(upper.c_str(), name, 0))
                return 1;
        }
        if (comma == std::u16string::npos)
            break;
        from = comma + 1;
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int menu_entry_matches_files(pfa_file * /*dir*/, menu_entry *entry, vyr_dirent **listing, int count)
try {
    if (!entry)
        return 0;
    // Without a listing there is nothing to check against and every entry stays. scan_menu_folder
    // passes null for PDM locations and when nothing was listed.
    if (!listing)
        return 1;
    std::u16string name = entry->name;
    for (int i = 0; i < count; ++i) {
        if (!listing[i])
            continue;
        std::string found(listing[i]->name, listing[i]->length);
        std::u16string wide = wideOf(found.c_str());
        std::u16string upper(wide.size() + 1, u'\0');
        vyr_wstr_toupper(wide.c_str(), upper.data());
        // The extra unit was room for the terminator; it must go, or the whole-name comparison
        // below would fail on length.
        upper.resize(wide.size());
        // A directory entry must match the whole name and then takes over its spelling from the
        // disk: "/PARTS" against "parts" becomes "/parts". This changes the caller's entry, whose
        // label is built afterwards.
        if (!name.empty() && name[0] == u'/') {
            if (name.compare(1, std::u16string::npos, upper) == 0) {
                copyCut(entry->name, u"/" + wide, MENU_ENTRY_NAME);
                return 1;
            }
        } else if (upper.compare(0, name.size(), name) == 0) {
            // A file entry needs to match only the beginning, so "BOLT" accepts "bolt.prt.3".
            return 1;
        }
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int scan_menu_folder(menu_browser *browser, void *, void *, void *, menu_list *list, void *, vyr_dirent_order_fn order,
                     const wchar16 *pattern, int flag)
try {
    if (!list)
        return 0;
    /* What a previous page left is released, not dropped. */
    free_menu_list(list);
    // Done before the browser is checked, so that a refused call leaves an empty list and not one
    // with released contents.
    init_menu_list(list, nullptr, nullptr, nullptr, 0, 1);
    if (!browser || !pfaValid(browser->dir))
        return 0;
    pfa_file *dir = browser->dir;
    pfa_file *file = nullptr;
    wchar16 title[MENU_TITLE_SIZE] = {0};
    // On success the file stays open for the entry loop below. Without an index the list can
    // contain only the UP entry.
    if (open_menu_index(&file, dir, title) == 0) {
        std::u16string t = title;
        if (t.size() > MENU_TITLE_CUT)
            t.resize(MENU_TITLE_CUT);
        t += u' ';
        copyCut(list->title, t, MENU_TITLE_SIZE);
    }
    vyr_dirent **listing = nullptr;
    int listed = 0;
    if (!pfa_is_pdm_location(dir)) {
        char full[TEXT] = "";
        pfa_get_full_name(dir, full);
        std::u16string wdir = wideOf(full);
        int versionFilter = -1;
        (void)flag;
        listed = list_dir_entries(wdir.c_str(), &listing, (vyr_dirent_filter_fn)browser->name_filter, order,
                                  (void *)pattern, &versionFilter);
        // The callback's return value replaces the number of listed files, so it can shorten the
        // listing; a negative number counts as none.
        if (browser->list_callback)
            listed = browser->list_callback(browser, list, listed);
        if (listed < 0)
            listed = 0;
        if (listed == 0)
            listing = nullptr;
    }
    list->details = (menu_detail *)xar_alloc(0, sizeof(menu_detail), 16);
    // Details run parallel to the entries by position, so exactly one must be appended for each
    // entry added, the UP entry included. Null text appends an empty detail.
    auto addDetail = [&](const wchar16 *text) {
        menu_detail d = {0};
        if (text)
            copyCut(d, text, MENU_DETAIL_SIZE);
        xar_append(&list->details, 1, d);
    };
    char rootName[TEXT] = "", dirName[TEXT] = "";
    if (browser->root)
        pfa_get_full_name(browser->root, rootName);
    pfa_get_full_name(dir, dirName);
    // With no root its name stays empty and differs from any real directory name, so UP is
    // offered. If the parent cannot be determined, the entry is still added, with a null record.
    if (browser->up || strcmp(rootName, dirName) != 0) {
        pfa_file *parent = nullptr;
        if (pfa_alloc_vyr_file(&parent) == 0 && pfa_get_parent_dir(dir, parent) != 0)
            pfa_free_vyr_file(&parent);
        menu_list_add_special(list, u"UP..", menu_up_label(), parent, 1);
        addDetail(menu_up_label());
    }
    // Marks where the index entries begin; the label loop below must leave the UP entry's label
    // alone.
    const int specials = list->count;
    while (file) {
        menu_entry *entry = menu_file_next_entry(file);
        if (!entry)
            break;
        if (!menu_entry_matches_files(dir, entry, listing, listed))
            continue;
        std::u16string label = menu_entry_label(entry);
        // The leading slash only marks a directory and is removed before the label is cut and used
        // as a name: "/bolts" becomes directory "bolts".
        bool isDir = !label.empty() && (label[0] == u'\\' || label[0] == u'/');
        if (isDir)
            label.erase(0, 1);
        if (label.size() > MENU_NAME_CUT)
            label.resize(MENU_NAME_CUT);
        pfa_file *record = nullptr;
        if (pfa_alloc_vyr_file(&record) == 0) {
            int check = listing ? DIRECTORY_CHECK_ASK : isDir ? 1 : 0;
            if (pfa_put_full_name_literal(record, dir, narrowOf(label).c_str(), check) != 0)
                pfa_free_vyr_file(&record);
        }
        int at = list->count;
        menu_list_add_entry(list, label.c_str(), nullptr, record, 1);
        // The per-entry arrays are written only if the list really took the entry; otherwise the
        // index would point past its end and the details would shift.
        if (list->count > at) {
            list->types[at] = isDir ? PFA_TYPE_DIR : record ? pfa_get_obj_type(record) : MENU_TYPE_NONE;
            list->subclasses[at] = MENU_SUBCLASS_NONE;
            addDetail(menu_entry_description(entry));
        }
    }
    if (file) {
        pfa_close(file);
        pfa_free_vyr_file(&file);
    }
    menu_list_terminate(list);
    addDetail(nullptr);
    // Labels share the name strings instead of copying them.
    for (int i = specials; i < list->count; ++i)
        list->labels[i] = list->names[i];
    // The row pointers are taken only after the last append, since growing the details array may
    // move it and leave earlier pointers dangling.
    if (list->count > 0) {
        list->detail_rows = (void **)xar_alloc(list->count + 1, sizeof(void *), 16);
        for (int i = 0; list->detail_rows && i < list->count; ++i)
            list->detail_rows[i] = list->details[i];
    }
    return list->count;
}
QMO_C_CATCH(qmoNullConv)

int process_vyrlib_l01_row_columns(menu_list *list, menu_column *columns, const wchar16 *line, menu_cell_fn cell,
                                   void *context)
try {
    if (!list || !columns || !cell)
        return 0;
    std::vector<std::u16string> parts;
    fields(line, TEXT - 1, &parts);
    int n = (int)parts.size();
    // The columns array has only list->columns elements, so surplus fields are dropped: 6 fields
    // for 4 columns lose the last two. A short line simply leaves the later cells untouched.
    if (n > list->columns) {
        dbg_order_debug("process_vyrlib_l01_row_columns", "too many columns");
        n = list->columns;
    }
    for (int i = 0; i < n; ++i)
        if (int r = cell(list, &columns[i], i, parts[(size_t)i].c_str(), context))
            return r;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int scan_vyrlib_l01_folder(menu_browser *browser, void *, void *, void *, menu_list *list, void *, void *, void *,
                           const int *versions)
try {
    if (!list)
        return 0;
    free_menu_list(list);
    init_menu_list(list, nullptr, nullptr, nullptr, 0, 0);
    if (!browser || !pfaValid(browser->dir))
        return 0;
    pfa_file *file = nullptr;
    if (open_index_file(&file, browser->dir, 1) != 0 || !file)
        return 0;
    Line line;
    std::u16string text[4];
    // The header is four lines: title, column keys, column titles, column types. After the first
    // failed read the others are not attempted, and an incomplete header gives an empty list.
    bool complete = true;
    for (std::u16string &t : text)
        complete = complete && readLine(file, line, &t);
    if (!complete) {
        pfa_close(file);
        pfa_free_vyr_file(&file);
        return 0;
    }
    copyCut(list->title, trimmedTitle(text[0]), MENU_TITLE_SIZE);
    std::vector<std::u16string> keys, titles, types;
    fields(text[1].c_str(), KEY_FIELD, &keys);
    fields(text[2].c_str(), TEXT - 1, &titles);
    fields(text[3].c_str(), TEXT - 1, &types);
    int n = (int)keys.size();
    auto *columns = (menu_column *)getmem(sizeof(menu_column) * (size_t)(n > 0 ? n : 1));
    // Zeroed so that the slot setters find null pointers and not random ones to replace.
    memset(columns, 0, sizeof(menu_column) * (size_t)(n > 0 ? n : 1));
    bool fileIcon = false;
    for (int i = 0; i < n; ++i) {
        menu_column &c = columns[i];
        str_slot_set(&c.key, narrowOf(keys[(size_t)i]).c_str());
        // A column without a title of its own shows its key.
        wstr_slot_set(&c.title, i < (int)titles.size() ? titles[(size_t)i].c_str() : keys[(size_t)i].c_str());
        c.kind = MENU_COL_TEXT;
        c.icon_mark = MENU_COL_MARK;
        std::u16string type = i < (int)types.size() ? types[(size_t)i] : u"";
        if (i == 0) {
            if (type != u"path")
                dbg_order_debug("scan_vyrlib_l01_folder", "first column must have type path");
            continue;
        }
        // The type may carry a unit: "float>metric" gives a real column in metric units. An
        // unknown unit counts as none.
        size_t gt = type.find(u'>');
        if (gt != std::u16string::npos) {
            std::u16string unit = type.substr(gt + 1);
            c.unit = unit == u"metric" ? MENU_UNIT_METRIC : unit == u"british" ? MENU_UNIT_BRITISH : MENU_UNIT_NONE;
            type.resize(gt);
        }
        if (type == u"float")
            c.kind = MENU_COL_REAL;
        else if (type == u"int")
            c.kind = MENU_COL_INT;
        else if (type == u"icon")
            c.kind = MENU_COL_ICON;
        else if (type == u"glyph")
            c.kind = MENU_COL_GLYPH;
        else if (type == u"fileicon") {
            c.kind = MENU_COL_ICON;
            // Only the first such column feeds the icon array, which has no room for a second path
            // per row; later ones remain plain icon columns.
            if (!fileIcon) {
                c.icon_mark = MENU_COL_FILE_ICON;
                fileIcon = true;
            }
        }
    }
    // Must be set before rows are read, because process_vyrlib_l01_row_columns limits each row to
    // this count.
    list->columns = n;
    list->detail_rows = (void **)xar_alloc(0, sizeof(void *), 16);
    if (fileIcon)
        list->icons = (char **)xar_alloc(0, sizeof(char *), 16);
    RowContext ctx = {browser->dir, nullptr, versions, pfa_is_pdm_location(browser->dir) != 0};
    std::u16string row;
    while (n > 0 && readLine(file, line, &row)) {
        if (row.empty())
            continue;
        ctx.row = (menu_cell *)getmem(sizeof(menu_cell) * (size_t)n);
        // Cells that a short line never reaches thus keep a null text and value 0, and can be
        // released like the others.
        memset(ctx.row, 0, sizeof(menu_cell) * (size_t)n);
        int before = list->count;
        process_vyrlib_l01_row_columns(list, columns, row.c_str(), fillCell, &ctx);
        // An accepted row passes to detail_rows, at the same index as its entry. Otherwise nobody
        // else holds it, so its texts are released first and then the row.
        if (list->count > before) {
            xar_append(&list->detail_rows, 1, &ctx.row);
        } else {
            for (int i = 0; i < n; ++i)
                rlsmem(ctx.row[i].text);
            rlsmem(ctx.row);
        }
    }
    pfa_close(file);
    pfa_free_vyr_file(&file);
    menu_list_terminate(list);
    for (int i = 0; i < list->count; ++i)
        list->labels[i] = list->names[i];
    // The column array goes in behind the rows: with 3 entries, detail_rows[3] holds the columns.
    // It must therefore be appended last, and list->count tells where it is.
    xar_append(&list->detail_rows, 1, &columns);
    return list->count;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
