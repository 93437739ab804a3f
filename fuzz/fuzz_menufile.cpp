// Menu index and library list files of any bytes in a folder with a few
// files. The first byte chooses the reader (the menu index page, the library
// list page, the entries one at a time, the page titles) and the language
// switches; the rest is the file. Pages hold terminated texts within their
// fields, no more entries than the file has lines, and nothing leaks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrmenuentry.h"
#include "fileaccess/listfile.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfamenufile.h"
#include "fileaccess/pfamenulist.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"

namespace {

using U16 = std::u16string;

// The folder the pages describe: two files and a subfolder.
const std::string &folder()
{
    static const std::string lib = [] {
        std::string d = fuzz_scratch_dir("fuzz_menufile") + "/lib";
        if (mkdir(d.c_str(), 0700) != 0 || mkdir((d + "/sub").c_str(), 0700) != 0 ||
            !fuzz_write_file(d + "/box.prt", "x") || !fuzz_write_file(d + "/gearbox.asm", "x"))
            abort();
        return d;
    }();
    return lib;
}

U16 wide(const std::string &s)
{
    U16 w(s.size() + 1, u'\0');
    vyr_str_to_wstr(w.data(), s.c_str());
    return U16(w.c_str());
}

void checkField(const wchar16 *text, size_t capacity)
{
    if (!text)
        return;
    size_t n = 0;
    while (n < capacity && text[n])
        n++;
    if (n == capacity)
        abort();
}

void checkPage(const menu_list &list, size_t lines, int specials)
{
    if (list.count < 0 || (size_t)list.count > lines + specials)
        abort();
    checkField(list.title, MENU_TITLE_SIZE);
    for (int i = 0; i < list.count; i++) {
        if (!list.names || !list.names[i] || !list.labels || !list.labels[i])
            abort();
        vyr_wstrlen(list.names[i]);
        vyr_wstrlen(list.labels[i]);
        if (list.details)
            checkField(list.details[i], MENU_DETAIL_SIZE);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int reader = data[0] & 3;
    set_lang_menu_dirs((data[0] >> 2) % 3);
    set_lang_help_dirs((data[0] >> 4) & 1);
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    // NUL bytes end a piece of the line reading too (and every unit of a
    // UTF-16 file holds one or more).
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n' || c == '\r' || c == 0;
    const std::string &lib = folder();
    const char *leaf = reader == 1 ? "/index.lst" : "/index.mnu";
    if (!fuzz_write_file(lib + leaf, text))
        return 0;
    pfa_file *dir = nullptr;
    if (pfa_alloc_vyr_file(&dir) != 0 || pfa_put_full_name(dir, (lib + "/").c_str()) != 0)
        abort();
    menu_browser browser = {};
    browser.root = dir;
    browser.dir = dir;
    menu_list list = {};
    switch (reader) {
    case 0:
        scan_menu_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, 0);
        checkPage(list, lines, 1);
        break;
    case 1: {
        const int versions[] = {1, 2, 3};
        scan_vyrlib_l01_folder(&browser, nullptr, nullptr, nullptr, &list, nullptr, nullptr, nullptr, versions);
        checkPage(list, lines, 0);
        break;
    }
    case 2: {
        pfa_file *file = pfa_fopen_by_name((lib + leaf).c_str(), "r");
        if (!file)
            abort();
        size_t entries = 0;
        while (menu_entry *e = menu_file_next_entry(file)) {
            if (++entries > lines)
                abort();
            checkField(e->name, MENU_ENTRY_NAME);
            checkField(e->label, MENU_ENTRY_NAME);
            checkField(e->description, MENU_ENTRY_DESCRIPTION);
            vyr_wstrlen(menu_entry_label(e));
        }
        pfa_close(file);
        pfa_free_vyr_file(&file);
        break;
    }
    default: {
        wchar16 title[MENU_TITLE_SIZE];
        U16 wlib = wide(lib + "/");
        if (dir_has_menu_index(wlib.c_str(), title))
            checkField(title, MENU_TITLE_SIZE);
        fuzz_write_file(lib + "/index.lst", text);
        wchar16 listTitle[LIST_TITLE_SIZE];
        if (dir_list_title(wlib.c_str(), listTitle))
            checkField(listTitle, LIST_TITLE_SIZE);
        unlink((lib + "/index.lst").c_str());
        break;
    }
    }
    free_menu_list(&list);
    pfa_free_vyr_file(&dir);
    unlink((lib + leaf).c_str());
    return 0;
}
