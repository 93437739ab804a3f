/*
** Tracker reports, dumps and the leak, stacks and named trackers (see
** vyrleaks.h).
*/
#include "coretools/vyrleaks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebugmem.h"
#include "coretools/vyrexitfn.h"
#include "coretools/vyrstackprint.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"

namespace {

// Walks the record table of a stack tracker and writes it as text, either record by record or
// merged by identical call stack. The dump functions all end in ct_stack_tracker_dump_file, which
// picks the file name, opens it and hands the table to one of the two listers, with a callback
// that prints the line above each stack. On top of that sit the active leak tracker, one stacks
// tracker held in the statics here, and a map of named trackers; the last two can register exit
// functions that dump them. Recording must come before dumping, and the statics have no lock.
StackTracker *stacksTracker;
// Gates ct_stacks_record only; ct_stacks_note turns it on by itself.
int stacksSwitch;
char *stacksDumpName; // the first name given, a heap copy
// Set when the first named tracker enters the map and never cleared, so one exit function serves
// all of them.
bool namedExitRegistered;

const char kStacksDumpName[] = "tbq_StacksDump";

// The bucket array holds list heads, not records, so each walk starts at next. Records arrive in
// bucket order, which says nothing about their age; callers that need an order must sort.
template <class F> void forEachRecord(const StackRecordTable *table, F f)
{
    if (!table || !table->buckets)
        return;
    for (int i = 0; i < STACK_RECORD_BUCKETS; i++)
        for (const StackRecord *r = table->buckets[i].next; r; r = r->next)
            f(r);
}

// Lets a map treat equal stacks as one key. It needs non-null stacks: a null side gives -1 both
// ways round, which would break the map's ordering.
struct StackOrder {
    bool operator()(const uintptr_t *a, const uintptr_t *b) const { return ct_stack_compare(a, b) < 0; }
};

/* The memory debugging's application tracker: a block of STACK_FRAMES
** frames per tracked block, from the tracker's own manager. */
void debugmemCapture(intptr_t *data, memmgr_rec *tracker_mgr, void *, memmgr_rec *)
{
    StackTrace_AllocHook((void **)data, tracker_mgr);
}

void debugmemRelease(intptr_t data)
{
    // relmem takes the address of a pointer, so it gets this local one; the caller's slot is not
    // changed.
    void *block = (void *)data;
    relmem(&block);
}

/* The summary is a runtime stream; the stack prints through a file-access
** record lent to it for the call, which leaves the stream open. */
void debugmemPrint(FILE *out, intptr_t data)
{
    if (!data || !out)
        return;
    pfa_file *record = pfa_from_file_stream(out);
    if (!record)
        return;
    ct_stack_print((const uintptr_t *)data, "! ", record);
    pfa_discouraged_rel_from_file(&record);
}

/* The summary sorts with this: a block without a stack (its capture block
** could not be had) must order consistently, which the stack comparison's
** -1 for a null side does not. */
int debugmemCompare(intptr_t a, intptr_t b)
{
    // Two missing stacks compare equal (0 - 0), a missing one against a real one gives -1, and the
    // reverse gives 1. Blocks without a stack therefore sort first and form one group.
    if (!a || !b)
        return (a != 0) - (b != 0);
    return ct_stack_compare((const uintptr_t *)a, (const uintptr_t *)b);
}

/* Registered once however often the tracker is made again. */
void registerExitDump(vyr_exit_fn fn)
{
    // Removing before adding leaves a single registration, even after the tracker was deleted and
    // made again.
    vyr_remove_exit_function(fn);
    vyr_add_exit_function(fn);
}

} // namespace

int ct_stack_compare(const uintptr_t *a, const uintptr_t *b)
try {
    if (!a || !b)
        return -1;
    // Both stacks must end in a zero word, which is what stops the loop. With {5, 9, 0} against
    // {5, 0} the first words match, then 9 against 0 gives 1, so a stack that is a prefix of
    // another sorts before it.
    for (;; a++, b++) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        // The words are equal here, so a zero means both stacks end together; stepping on would
        // read past them.
        if (!*a)
            return 0;
    }
}
QMO_C_CATCH(qmoNullConv)

void ct_stack_table_list(const StackRecordTable *table, pfa_file *file, ct_report_line_fn line)
try {
    if (!table)
        return;
    pfa_fprintf(file, "\n\nThere are %d entries\n", table->live);
    std::vector<const StackRecord *> records;
    forEachRecord(table, [&](const StackRecord *r) {
        // Takes no more records than the total just printed, so the heading and the listing cannot
        // disagree upwards.
        if ((int)records.size() < table->live)
            records.push_back(r);
    });
    // Sorting by sequence turns bucket order back into the order of recording.
    std::stable_sort(records.begin(), records.end(),
                     [](const StackRecord *x, const StackRecord *y) { return x->sequence < y->sequence; });
    for (const StackRecord *r : records) {
        if (line)
            line(file, r->id, r->label, r->sequence);
        ct_stack_print(r->frames, "", file);
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_table_list_grouped(const StackRecordTable *table, pfa_file *file, ct_report_line_fn line)
try {
    if (!table)
        return;
    // The keys are the records' own frame pointers, not copies, so the table must stay unchanged
    // until the listing is done. Each value holds the first record met with that stack and a
    // count. Stacks A, B, A give two groups and a total of 3, with a count of 2 for A.
    std::map<const uintptr_t *, std::pair<const StackRecord *, int>, StackOrder> groups;
    forEachRecord(table, [&](const StackRecord *r) {
        auto it = groups.find(r->frames);
        if (it == groups.end())
            groups.emplace(r->frames, std::make_pair(r, 1));
        else
            it->second.second++;
    });
    pfa_fprintf(file, "There are %d different entries. Total is %d .\n", (int)groups.size(), table->live);
    for (const auto &g : groups) {
        // The id and label come from the first record met in bucket order. Other records of the
        // group may carry different ones, which are not printed.
        const StackRecord *first = g.second.first;
        if (line)
            line(file, first->id, first->label, g.second.second);
        ct_stack_print(first->frames, "", file);
        pfa_fprintf(file, "\n");
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_tracker_dump_file(StackTracker *tracker, const char *prefix, ct_report_line_fn line, int grouped,
                                int append)
try {
    if (!tracker)
        return;
    // The counter moves before the file is opened. Without a prefix the first dump is LEAKS_0 and
    // the next LEAKS_1, whatever their kind. Appending also takes a new number, so it extends a
    // file of that number that already exists, not this tracker's previous dump.
    qmoString name = qmoString::Format("%s_%d", prefix ? prefix : "LEAKS", (int)tracker->dumps++);
    pfa_file *file = pfa_fopen_by_name_ver(name.c_str(), append ? "at" : "wt", 0);
    if (!file)
        return;
    if (grouped)
        ct_stack_table_list_grouped(tracker->table, file, line);
    else
        ct_stack_table_list(tracker->table, file, line);
    pfa_dispose(&file);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_tracker_dump(StackTracker *tracker, const char *prefix, ct_report_line_fn line)
try {
    // The last two arguments are grouped and append; the four wrappers differ only in these. A
    // null tracker is dealt with in the callee.
    ct_stack_tracker_dump_file(tracker, prefix, line, 0, 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_tracker_dump_append(StackTracker *tracker, const char *prefix, ct_report_line_fn line)
try {
    ct_stack_tracker_dump_file(tracker, prefix, line, 0, 1);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_tracker_dump_grouped(StackTracker *tracker, const char *prefix, ct_report_line_fn line)
try {
    ct_stack_tracker_dump_file(tracker, prefix, line, 1, 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_tracker_dump_grouped_append(StackTracker *tracker, const char *prefix, ct_report_line_fn line)
try {
    ct_stack_tracker_dump_file(tracker, prefix, line, 1, 1);
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- report lines ---- */

void ct_leak_print_block(pfa_file *file, intptr_t key, const char *text, int sequence)
try {
    // The key is the address of the block itself, which is how its size can be looked up when
    // printing. It must therefore still be allocated at the time of the dump; a zero key prints 0
    // bytes.
    pfa_fprintf(file, "\nMemoryLeak:   [%d] - %s \n", sequence, text ? text : "");
    // The address as the platform's %p writes it: sixteen upper-case digits.
    pfa_fprintf(file, "[0x%016llX] %d bytes\n", (unsigned long long)(uintptr_t)key,
                key ? (int)getmem_area_size((void *)key) : 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_leak_print_allocation_group(pfa_file *file, intptr_t, const char *text, int count)
try {
    // In the grouped callbacks the number is the size of the group, not a sequence, and the key is
    // ignored because it belongs to just one of the blocks.
    pfa_fprintf(file, "\nAllocation: Found [%d] times - %s \n", count, text ? text : "");
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_leak_print_stack_group(pfa_file *file, intptr_t, const char *text, int count)
try {
    pfa_fprintf(file, "Stack Record : %s - Found [%d] times \n", text ? text : "tbq_StackRecord", count);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_leak_print_numbered(pfa_file *file, intptr_t, const char *text, int sequence)
try {
    pfa_fprintf(file, "\nLeak #%d: %s \n", sequence, text ? text : "");
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_leak_print_leak_group(pfa_file *file, intptr_t, const char *, int count)
try {
    pfa_fprintf(file, "\nLeak: Leak occurred %d times :\n", count);
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- the leak tracker ---- */

int ct_leak_record(intptr_t key)
try {
    if (!StackTracker_RecordSwitch || !StackTracker_Active)
        return 0;
    StackTracker_Active->Record(key, nullptr);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void ct_leak_dump(const char *prefix)
try {
    // No check for an active tracker is needed: the dump returns on null without opening a file.
    ct_stack_tracker_dump(StackTracker_Active, prefix, ct_leak_print_block);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_leak_dump_grouped(const char *prefix)
try {
    ct_stack_tracker_dump_grouped(StackTracker_Active, prefix, ct_leak_print_allocation_group);
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- the stacks tracker ---- */

void ct_stacks_switch(int on, int register_exit_dump)
try {
    if (!on) {
        // The records go with the tracker and nothing is written, so dump first if they are
        // wanted. An exit dump registered earlier stays registered, but finds no tracker and does
        // nothing.
        delete stacksTracker;
        stacksTracker = nullptr;
    } else if (!stacksTracker) {
        // Reached only without a tracker. Switching on again keeps the existing records and
        // ignores register_exit_dump.
        stacksTracker = StackTracker_New();
        if (stacksTracker && register_exit_dump)
            registerExitDump(ct_stacks_dump_at_exit);
    }
    // Stored even if no tracker could be made, which is why ct_stacks_record tests both.
    stacksSwitch = on;
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stacks_note(const char *text, const char *dump_name)
try {
    if (!stacksTracker)
        ct_stacks_switch(1, 1);
    stacksSwitch = 1;
    // The name is needed at process exit, when the caller's string may be gone, hence the copy.
    // Later names are ignored.
    if (dump_name && !stacksDumpName)
        stacksDumpName = strdup(dump_name);
    if (stacksTracker)
        stacksTracker->Record(0, text);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stacks_record(const char *text)
try {
    if (stacksSwitch && stacksTracker)
        stacksTracker->Record(0, text);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stacks_dump(const char *prefix)
try {
    if (stacksTracker)
        ct_stack_tracker_dump_grouped(stacksTracker, prefix ? prefix : kStacksDumpName, ct_leak_print_stack_group);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stacks_dump_at_exit(int)
try {
    // With no name noted this passes null, and ct_stacks_dump falls back to its default prefix.
    ct_stacks_dump(stacksDumpName);
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- named trackers ---- */

void ct_named_tracker_record(const char *name, intptr_t key, const char *text)
try {
    NamedTrackerMap *map = StackTracker_NamedTrackers();
    if (!map || !name)
        return;
    qmoString key_name(name);
    StackTracker *tracker = nullptr;
    if (!map->Lookup(key_name, tracker) || !tracker) {
        tracker = StackTracker_New();
        if (!tracker)
            return;
        // The map did not take the tracker, so it is still owned here and has to be deleted.
        if (!map->Insert(key_name, tracker)) {
            delete tracker;
            return;
        }
        if (!namedExitRegistered) {
            namedExitRegistered = true;
            vyr_add_exit_function(ct_named_trackers_dump_at_exit);
        }
    }
    tracker->Record(key, text);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_named_trackers_dump_at_exit(int)
try {
    NamedTrackerMap *map = StackTracker_NamedTrackers();
    if (!map)
        return;
    for (uint32_t i = 0; i < map->GetCount(); i++) {
        auto *pair = (NamedTrackerPair *)map->ElementAt(i);
        const char *name = pair->key.c_str() ? pair->key.c_str() : "";
        // Both dumps draw on the same counter of the tracker. For a tracker named "net" that was
        // not dumped before, this one writes net_0 and the grouped one net_unique_1.
        ct_stack_tracker_dump(pair->value, name, ct_leak_print_numbered);
        qmoString unique(name, "_unique");
        ct_stack_tracker_dump_grouped(pair->value, unique.c_str(), ct_leak_print_leak_group);
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

int ct_debugmem_stack_tracker_init(void)
try {
    // Stack tracing is set up before the registration, since the capture callback may run as soon
    // as it is known to the memory debugging.
    StackTrace_InitOnce();
    // A separate manager for the captured stacks; it is passed along with the callbacks and comes
    // back to debugmemCapture as tracker_mgr.
    memmgr_rec *mgr = alloc_memmgr(0, (DWORD)-1);
    if (!mgr)
        return 0;
    return debugmem_add_app_tracker(debugmemCapture, debugmemRelease, debugmemPrint, debugmemCompare, mgr);
}
QMO_C_CATCH(qmoNullConv)
