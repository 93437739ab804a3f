/*
** Menu-file entries (see vyrmenuentry.h).
*/
#include "coretools/vyrmenuentry.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrwideio.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfastreamio.h"

namespace {

// Each cut is one less than its field's size, 39 for the name and label and 79 for the
// description, so copyCut has room for the terminator.
enum {
    LINE = STR_LEN + 1, /* a line of 260 characters and its terminator */
    WORD_CUT = MENU_ENTRY_NAME - 1,
    DESCRIPTION_CUT = MENU_ENTRY_DESCRIPTION - 1,
    JAPANESE = 1,
    SOURCE_PREFIX_MODE = 43,
    PSEUDO_TRANSLATION_MODE = 744,
};

menu_entry current;

bool lineEnd(wchar16 c) { return c == u'\n'; }
// The terminator is kept out of the blanks here, so loops that skip blanks stop at the end of the
// text.
bool space(wchar16 c) { return c && qmo_iswspace(c); }

/* Copies at most cut characters and terminates. */
void copyCut(wchar16 *dst, const wchar16 *src, int cut)
{
    // dst must hold cut + 1 units, since the terminator goes in after up to cut characters.
    int n = 0;
    for (; n < cut && src[n]; n++)
        dst[n] = src[n];
    dst[n] = 0;
}

/* The next word of text at *p into word (LINE units); false when none. */
bool nextWord(const wchar16 **p, wchar16 *word)
{
    // *p moves only when a word is found; a call that returns false leaves it where it was.
    const wchar16 *s = *p;
    while (space(*s))
        s++;
    if (!*s)
        return false;
    int n = 0;
    while (*s && !space(*s) && n < LINE - 1)
        word[n++] = *s++;
    word[n] = 0;
    *p = s;
    return true;
}

bool readLine(pfa_file *file, wchar16 *line) { return pfa_fgetws(line, LINE, file) != nullptr; }

/* The pointer form keeps the texts' addresses in their inline storage. */
const wchar16 *field(const menu_entry *entry, int index, const wchar16 *inlineText)
{
    // The pointers lie one after another from the start of name, in the order name, label,
    // description, so with 8-byte pointers index 2 is read from bytes 16 to 23. memcpy reads them
    // without treating character storage as a pointer object.
    if (entry->form != MENU_FORM_POINTER)
        return inlineText;
    const wchar16 *p = nullptr;
    memcpy(&p, (const char *)entry->name + (size_t)index * sizeof p, sizeof p);
    return p;
}

void pseudoTranslate(wchar16 *text, int cut)
{
    // The transformed text goes to a buffer of its own first and is then cut to the field, so a
    // result longer than the original cannot overrun text.
    wchar16 out[LINE];
    msg_test_transform(out, text, LINE);
    copyCut(text, out, cut);
}

} // namespace

extern "C" {

void menu_entry_init(menu_entry *entry, int form)
{
    if (!entry)
        return;
    // The arrays go first because the memset below wipes the only pointers to them.
    for (void *&array : entry->arrays)
        xar_free(&array);
    memset(entry, 0, sizeof *entry);
    entry->form = (int16_t)form;
    entry->short2 = 1;
    entry->short3 = -1;
    entry->short4 = 32;
}

int menu_skip_comments(pfa_file *file)
{
    // '%' counts only as the first character of a line: the inner loop eats the rest of the
    // comment, so the next turn again starts at a line's beginning.
    for (;;) {
        int c = pfa_fgetc(file);
        if (c < 0)
            return 0;
        if (c != '%') {
            pfa_ungetc(c, file);
            return 1;
        }
        while ((c = pfa_fgetc(file)) >= 0 && c != '\n') {
        }
        if (c < 0)
            return 0;
    }
}

int menu_entry_parse(menu_entry *entry, pfa_file *file)
{
    if (!entry || !file)
        return 0;
    // Clearing comes before the first read, so a failed parse leaves an empty record and not the
    // previous entry's texts.
    menu_entry_init(entry, MENU_FORM_INLINE);
    wchar16 line[LINE], first[LINE] = {}, second[LINE] = {};
    if (!readLine(file, line))
        return 0;
    // Other white space becomes a plain blank before the line is split; the newline stays.
    if (lang_get_language() == JAPANESE)
        menu_blank_controls(line);
    const wchar16 *p = line;
    if (!nextWord(&p, first))
        return 0;
    bool two = nextWord(&p, second);
    wchar16 description[LINE];
    if (!readLine(file, description))
        return 0;
    // Both buffers began zeroed, so second is an empty text when the line has one word. Longer
    // words are cut to 39 characters.
    first[WORD_CUT] = 0;
    second[WORD_CUT] = 0;

    // '#' is replaced only after the split, so "Big#Bolt" is still one word: it gives the label
    // "Big Bolt" and the key "BIG BOLT".
    menu_hash_to_blank(first);
    copyCut(entry->label, first, WORD_CUT);
    wchar16 upper[LINE];
    vyr_wstr_toupper(first, upper);
    copyCut(entry->name, upper, WORD_CUT);
    int menuSwitch = get_lang_menu_dirs();
    // With the line "Bolt Schraube" the label becomes "Schraube", or "Bolt (Schraube)" when the
    // switch is 2. The key comes from the first word in each case.
    if (two && menuSwitch) {
        menu_hash_to_blank(second);
        copyCut(entry->label, second, WORD_CUT);
        if (menuSwitch == 2) {
            wchar16 both[2 * LINE + 4];
            vyr_swprintf(both, "%ws (%ws)", first, second);
            copyCut(entry->label, both, WORD_CUT);
        }
    }
    menu_line_cut(description);
    copyCut(entry->description, description, DESCRIPTION_CUT);

    wchar16 third[LINE];
    // The read stands first in the condition so that the third line is consumed even when the help
    // switch is off; otherwise the next entry would begin on it. A missing third line does not
    // fail the entry.
    if (readLine(file, third) && !menu_line_is_empty(third) && get_lang_help_dirs()) {
        menu_line_cut(third);
        copyCut(entry->description, third, DESCRIPTION_CUT);
    }

    int mode = get_run_mode();
    // A description "Gear" from a file with the base name "parts" becomes "parts.mnu_Gear", again
    // cut to 79 characters.
    if (mode == SOURCE_PREFIX_MODE) {
        char base[STR_LEN] = "";
        pfa_get_base_name(file, base);
        wchar16 prefixed[STR_LEN * 2 + MENU_ENTRY_DESCRIPTION + 8];
        vyr_swprintf(prefixed, "%s.mnu_%ws", base, entry->description);
        copyCut(entry->description, prefixed, DESCRIPTION_CUT);
    } else if (mode == PSEUDO_TRANSLATION_MODE) {
        // Only the shown texts are transformed; the name stays as it is, as it is the key.
        pseudoTranslate(entry->description, DESCRIPTION_CUT);
        pseudoTranslate(entry->label, WORD_CUT);
    }
    return 1;
}

menu_entry *menu_entry_read(pfa_file *file)
{
    // Comments are skipped only here, ahead of an entry. A '%' line among an entry's three lines
    // is taken as text.
    if (!file || !menu_skip_comments(file))
        return nullptr;
    return menu_entry_parse(&current, file) ? &current : nullptr;
}

const wchar16 *menu_entry_name(const menu_entry *entry)
try {
    return entry ? field(entry, 0, entry->name) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *menu_entry_label(const menu_entry *entry)
try {
    if (!entry)
        return nullptr;
    // In the pointer form the label's address can be null, so it is tested before its first
    // character.
    const wchar16 *label = field(entry, 1, entry->label);
    return label && label[0] ? label : field(entry, 0, entry->name);
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *menu_entry_display(const menu_entry *entry) { return menu_entry_label(entry); }

const wchar16 *menu_entry_description(const menu_entry *entry)
try {
    return entry ? field(entry, 2, entry->description) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

void menu_line_cut(wchar16 *text)
{
    for (; text && *text; text++)
        if (lineEnd(*text)) {
            *text = 0;
            return;
        }
}

void menu_hash_to_blank(wchar16 *text)
{
    for (; text && *text; text++)
        if (*text == u'#')
            *text = u' ';
}

void menu_blank_controls(wchar16 *text)
{
    for (; text && *text; text++)
        if (!lineEnd(*text) && space(*text))
            *text = u' ';
}

int menu_line_is_empty(const wchar16 *text)
{
    if (!text)
        return 1;
    // Only a '#' in the first position marks the line as empty; " #x" counts as text.
    if (*text == u'#')
        return 1;
    for (; *text; text++)
        if (!space(*text))
            return 0;
    return 1;
}

} // extern "C"
