/*
** Entries of a folder's menu file, one at a time, into a list-entry record.
**
** Menu-file format (narrow text, lines of at most 260 characters): a line
** starting with '%' is a comment, skipped before each entry; an entry is
** three lines: the name with an optional label word, the description, and
** a second description used when the language-specific help switch is on
** and the line is neither blank nor starts with '#'. In names and labels
** '#' stands for a blank.
**
** A record is cleared by menu_entry_init, which also frees the arrays of its
** sub-record: a record must start zeroed (as statics and `= {}` do).
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct pfa_file;

enum { MENU_ENTRY_NAME = 40, MENU_ENTRY_DESCRIPTION = 80 };
enum { MENU_FORM_INLINE = 0, MENU_FORM_POINTER = 1 };

/* One list entry. In the pointer form the storage of the three texts holds
** three pointers to them instead. */
struct menu_entry {
    wchar16 name[MENU_ENTRY_NAME]; /* the key, upper-cased */
    wchar16 label[MENU_ENTRY_NAME];
    wchar16 description[MENU_ENTRY_DESCRIPTION];
    void *arrays[2]; /* xar arrays of the folder listing */
    char listing[2][32];
    int32_t value1;
    int32_t value2;
    int16_t form;
    int16_t short1;
    int16_t short2;
    int16_t short3;
    int32_t value3;
    int32_t value4;
    int16_t short4;
};

VYR_BEGIN_C

/* The next entry into one static record (overwritten by the next call), or
** null at the end of the file or on a read error. */
struct menu_entry *menu_entry_read(struct pfa_file *file);
/* 1 when a character follows the comments (it is pushed back), 0 at the
** end. */
int menu_skip_comments(struct pfa_file *file);
/* 1 on success; 0 when line 1 or 2 cannot be read or line 1 holds no word. */
int menu_entry_parse(struct menu_entry *entry, struct pfa_file *file);
void menu_entry_init(struct menu_entry *entry, int form);

VYR_EXPORT const wchar16 *menu_entry_name(const struct menu_entry *entry);
/* The label, or the name when the label is empty. */
VYR_EXPORT const wchar16 *menu_entry_label(const struct menu_entry *entry);
const wchar16 *menu_entry_display(const struct menu_entry *entry);
VYR_EXPORT const wchar16 *menu_entry_description(const struct menu_entry *entry);

/* Text helpers over one line. */
void menu_line_cut(wchar16 *text);
void menu_hash_to_blank(wchar16 *text);
void menu_blank_controls(wchar16 *text);
int menu_line_is_empty(const wchar16 *text);

VYR_END_C
