/*
** The process language of the core and its locale set-up.
**
** One small language code decides the legacy narrow encoding, the Windows
** code page of conversions, the case rules and the language the model files
** record. It is determined on first use from VYR_LANG, LANG or the user's
** default language, through the locale table (built-in rows mapping locale
** names to codes); a setting the table does not hold is looked up by its
** POSIX language and territory before the generic languages are used. The
** runtime locale is the toolkit's process code set. All state is
** process-wide and unlocked: determination belongs before threads use the
** core; writes of the guarded statics (the language, its preset and
** determined flags, the generic decision) report when they were declared
** MT-safe in the thread library's set.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* Language codes: 0 English, 1 Japanese, 2 French, 3 German, 4 Russian,
** 5 Italian, 6 generic multibyte, 7 Spanish, 8 Korean, 9 Traditional and
** 10 Simplified Chinese, 11 generic single-byte, 12 Hebrew, 13 Greek,
** 14 Turkish, 15 Czech, 16 Polish, 17 Hungarian, 18 Slovenian,
** 19 Portuguese, 20 Slovak. */

/* Bytes of a locale-table name, terminator included. */
#define LANG_NAME_SIZE 64

/* One row of the locale table; a code's canonical name is its first row
** with the main flag set. */
struct lang_row {
    char name[LANG_NAME_SIZE];
    int32_t code;
    int32_t main;
};

VYR_BEGIN_C

/* 1 while the language is Japanese. */
extern int lang_is_japanese;

/* ---- the language ---- */
int lang_get_language(void);
/* -1 while the locale was not determined. */
int lang_get_language_if_determined(void);
/* Returns the previous code. */
int lang_set_language(int code);
int lang_is_multibyte(int code);
int lang_is_generic(int code);
int lang_is_hebrew(int code);
/* 0 is the process code set; -1 asks for the current language. */
int lang_code_page(int code);
/* 224 to 250; with mode 1 only while the language is Hebrew. */
int lang_is_hebrew_byte(int byte, int mode);
int lang_is_hebrew_char(wchar16 c);
int lang_is_wide_blank(wchar16 c, int code);

/* ---- the locale table ---- */
void lang_locale_init(void);
/* Appends (or, without append, replaces the table with) the rows of a locale
** file's [LOCALE] {WINDOWS} section, read once per process: 0, 100 for a
** null path, -1 when the file cannot be opened. */
int langLoadExtTbl(const char *path, int append);
/* -1 for null or an unknown name, -2 for blanks and control characters only. */
int lang_code_of_name(const char *name);
/* The canonical row of the code, or null. */
const struct lang_row *lang_row_of_code(int code);
/* Empty when the code has no canonical name. */
const char *lang_name_of_code(int code);
int lang_code_is_known(int code);

/* ---- determination ---- */
/* The code the setting gave (-1, -2 included); 0 without a setting. */
int lang_determine_locale(void);
/* -1 for a code without a canonical name. */
int lang_set_locale_by_code(int code);
int lang_force_c_locale(void);
/* Each setter returns the previous value. */
int lang_set_numeric_c(int on);
int lang_get_numeric_c(void);
/* The last unsupported and UTF-8 settings seen; null when none. */
const char *lang_get_unsupported_locale(void);
const char *lang_get_utf8_locale(void);

/* ---- file languages ---- */
int lang_set_file_language(int code);
int lang_get_file_language(void);
int lang_set_keep_session(int keep);
int lang_get_keep_session(void);
int lang_check_load(int file_code);
int lang_check_save(int file_code);
/* 1 for the multibyte codes 1, 6, 8, 9, 10 (6 changes nothing); else 0. */
int lang_switch_to(int code);
void lang_reset_c(void);

/* ---- generic language and language directories ---- */
/* 1 and dst (32 bytes) filled when the language is generic and
** CUSTOM_LOCALE_TEXT_DIR holds 1 to 31 characters. */
int lang_custom_text_dir(char *dst);
/* 6 or 11, decided once from CUSTOM_LOCALE_IS_MULTIBYTE. */
int lang_generic_mb(void);
int set_lang_menu_dirs(int on);
int get_lang_menu_dirs(void);
int set_lang_help_dirs(int on);
int get_lang_help_dirs(void);
int set_lang_text_dirs(int on);
int get_lang_text_dirs(void);
/* This build's machine-type code. */
int vyr_machine_type(void);

VYR_END_C
