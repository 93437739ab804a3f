/*
** Reports over the allocation stack tracker (qmostacktrack.h): the listing of
** a tracker's records into a dump file, one entry per record or grouped by
** identical call stacks, the report lines, and the three users of the
** tracker: the leak tracker (the active tracker with its recording and
** release switches), the stacks tracker that dumps itself when the process
** exits, and the named trackers, which all dump themselves at exit.
**
** A debugging aid: nothing here runs unless a host switches it on. Dump files
** are "<prefix>_<n>" in text mode, numbered per tracker from 0 ("LEAKS" when
** there is no prefix). None of it is guarded: it belongs to one thread.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmostacktrack.h"
#include "platform/vyrexport.h"

struct pfa_file;

/* One report line: (file, key, text or null, sequence or count). */
typedef void (*ct_report_line_fn)(pfa_file *file, intptr_t key, const char *text, int number);

VYR_BEGIN_C

/* Two captured stacks word by word: the sign of the first difference, 0 when
** equal; -1 when either is null. */
VYR_EXPORT int ct_stack_compare(const uintptr_t *a, const uintptr_t *b);
/* "\n\nThere are %d entries\n", then the records oldest first: a report line
** and the stack each. */
VYR_EXPORT void ct_stack_table_list(const StackRecordTable *table, pfa_file *file, ct_report_line_fn line);
/* "There are %d different entries. Total is %d .\n", then per distinct stack
** a report line with its count, the stack and a blank line. */
VYR_EXPORT void ct_stack_table_list_grouped(const StackRecordTable *table, pfa_file *file, ct_report_line_fn line);
/* Lists the tracker into its next dump file ("at" when appending, else "wt");
** a file that cannot be opened is skipped, its number used up. */
VYR_EXPORT void ct_stack_tracker_dump_file(StackTracker *tracker, const char *prefix, ct_report_line_fn line,
                                           int grouped, int append);
VYR_EXPORT void ct_stack_tracker_dump(StackTracker *tracker, const char *prefix, ct_report_line_fn line);
VYR_EXPORT void ct_stack_tracker_dump_append(StackTracker *tracker, const char *prefix, ct_report_line_fn line);
VYR_EXPORT void ct_stack_tracker_dump_grouped(StackTracker *tracker, const char *prefix, ct_report_line_fn line);
VYR_EXPORT void ct_stack_tracker_dump_grouped_append(StackTracker *tracker, const char *prefix, ct_report_line_fn line);

/* The report lines. */
VYR_EXPORT void ct_leak_print_block(pfa_file *file, intptr_t key, const char *text, int sequence);
VYR_EXPORT void ct_leak_print_allocation_group(pfa_file *file, intptr_t key, const char *text, int count);
VYR_EXPORT void ct_leak_print_stack_group(pfa_file *file, intptr_t key, const char *text, int count);
VYR_EXPORT void ct_leak_print_numbered(pfa_file *file, intptr_t key, const char *text, int sequence);
VYR_EXPORT void ct_leak_print_leak_group(pfa_file *file, intptr_t key, const char *text, int count);

/* The leak tracker (StackTracker_Active; released by StackTracker_ReleaseActive):
** 1 when recorded, 0 while its recording switch is off. */
VYR_EXPORT int ct_leak_record(intptr_t key);
VYR_EXPORT void ct_leak_dump(const char *prefix);
VYR_EXPORT void ct_leak_dump_grouped(const char *prefix);

/* The stacks tracker: off deletes it; on makes it, registering its exit dump
** when asked. */
VYR_EXPORT void ct_stacks_switch(int on, int register_exit_dump);
/* Makes the tracker when absent (with its exit dump), switches it on, keeps
** the first dump name given, and records the text. */
VYR_EXPORT void ct_stacks_note(const char *text, const char *dump_name);
VYR_EXPORT void ct_stacks_record(const char *text);
VYR_EXPORT void ct_stacks_dump(const char *prefix);
VYR_EXPORT void ct_stacks_dump_at_exit(int type);

/* Records on the tracker named name, made (and entered in the named-tracker
** map) when absent; released by StackTracker_ReleaseNamed. */
VYR_EXPORT void ct_named_tracker_record(const char *name, intptr_t key, const char *text);
/* Every named tracker: "<name>_<n>" numbered, then "<name>_unique_<n>" grouped. */
VYR_EXPORT void ct_named_trackers_dump_at_exit(int type);

/* Registers the stack capture as an application tracker of the memory
** debugging (vyrdebugmem.h): each tracked block gets its allocation stack,
** blocks are grouped by identical stacks, and the summary prints each
** group's stack with the prefix "! ". 1 when registered, 0 when refused. */
VYR_EXPORT int ct_debugmem_stack_tracker_init(void);

VYR_END_C
