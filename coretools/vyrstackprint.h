/*
** Stack traces of the core: a captured stack (StackTrace_Capture, a list of
** return addresses ended by 0) turned into text, the names of the current
** callers, and the caller-chain note.
**
** Two routes name an address. The default one asks the loaded objects'
** dynamic symbol tables (dladdr): a frame prints as its symbol and offset,
** or unnamed; there is no source-line information. When the environment
** variable STACK_TRACE_SYMBOL_FILE_ENV is set, names come from plain-text
** symbol-table files instead, one per loaded object, found by bisection and
** cached per address. A symbol-table file is "$TMPDIR/sym_tbl_<pid>_dll_<object
** file name>" (TMPDIR else /tmp); its lines are sorted by a leading decimal
** address relative to the object's load base (absolute for "a.out"), the
** name beginning at the line's eighth character. Nothing writes these files
** for the host; they are read, never run.
**
** The symbol tables live for the process and are used from one thread.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmostacktrack.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

struct pfa_file;

enum { CT_SYMBOL_WINDOW = 200, CT_CALL_CHAIN_NAMES = 30 };

VYR_BEGIN_C

/* Prints the stack to the record by the route in force: one line per
** address; nothing when stacks cannot be made. The default route skips the
** capture's own entry. */
VYR_EXPORT void ct_stack_print(const uintptr_t *stack, const char *prefix, pfa_file *record);
/* One frame by the default route: "<prefix><symbol> + 0x<offset>\n" or
** "<prefix>UnNamed : 0x<address>\n" (nothing written for a null record);
** *name, when given, receives a vyr_strdup copy of the symbol or null. */
VYR_EXPORT void ct_stack_print_frame(uintptr_t address, const char *prefix, pfa_file *record, char **name);
/* The symbol-table route of ct_stack_print: "%s[%02d] %016lx %s \n" for each
** address that has a name, from the first word. */
VYR_EXPORT void ct_stack_print_from_tables(const uintptr_t *stack, const char *prefix, pfa_file *record);
/* 1 and a vyr_strdup copy of the address's symbol name, else 0 (and null). */
VYR_EXPORT int ct_stack_symbol_name(uintptr_t address, char **name);
/* The address's name, or with address 0 the name of the frame at depth
** (0 the capture itself; a negative depth counts as 0). 1 when found; *name
** gets the copy or null. */
VYR_EXPORT int ct_stack_caller_name(uintptr_t address, int depth, char **name);
/* The names of up to count callers of the caller (at most 65) into names
** (vyr_strdup copies); the number of frames visited. A frame without a name
** leaves null by the default route, and its slot untouched by the other. */
VYR_EXPORT int ct_stack_caller_names(int count, char **names);
/* The current stack to the shared standard-error record. */
VYR_EXPORT void ct_stack_print_here(void);
/* The value of STACK_TRACE_SYMBOL_FILE_ENV, null when unset. */
VYR_EXPORT const char *ct_stack_symbol_file_env(void);
/* The process-wide symbol tables (the loaded objects, listed on first use);
** null when they cannot be made. */
VYR_EXPORT ModuleSymbolList *ct_symbol_tables(void);
/* 1 and a vyr_strdup copy of the address's name from the symbol tables. */
VYR_EXPORT int ct_symbol_tables_name(uintptr_t address, char **name);
/* Opens a symbol-table file for reading; 1 with the open record and its size,
** else "ERROR : Cannot open %s \n" on the trace output and 0. */
VYR_EXPORT int ct_symbol_file_open(const char *path, pfa_file **record, int64_t *size);
/* The name of the last line whose number is not above value, found by
** bisection in windows of CT_SYMBOL_WINDOW bytes read into buffer (which
** holds one more byte): a pointer into buffer, or null. */
VYR_EXPORT char *ct_symbol_file_find(pfa_file *record, int64_t size, int64_t value, char *buffer);
/* "<label>: <caller> ; <caller> ; ..." on the trace output, also handed to
** ct_strict_playback_note. */
VYR_EXPORT void ct_print_call_chain(const char *label);
/* With the host's trail functions bound ("trl_input_line_number",
** "get_trl_input_file_name"): "STRICT_PLAYBACK: <trail> <line> <first>
** <second>\n" on the trace output. */
VYR_EXPORT void ct_strict_playback_note(const char *first, const char *second);

VYR_END_C

/* The symbol-table file of an object (its file name; null or empty: the
** executable's "Main" file). */
VYR_EXPORT qmoString ct_symbol_file_path(const char *module);
/* The address's name from the tables into text (emptied first); true when
** it is not empty. */
VYR_EXPORT bool ct_symbol_tables_lookup(ModuleSymbolList *tables, uintptr_t address, qmoString &text);
