/*
 * Keeps four process-wide counters and, for each file handle, a stack of names allocated on first
 * use. The counters are atomics shared by all threads, while a stack hangs off its handle's
 * read_stack field and is changed without a lock. A push that gives 1 needs one matching pop; a
 * push that gives 0 must not be popped, or it would end an outer read.
 */
#include "modelfile/vizddstate.h"

#include <atomic>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/vizswitch.h"

namespace {

// Atomic increments stand for the module lock: a walk on another thread
// never sees a generation handed out twice.
constinit std::atomic<uint32_t> g_generations[VIZ_GEN_KINDS] = {};

// depth may run past VIZ_READ_STACK_DEPTH, so test it before using it to index names.
struct ReadStack {
    int32_t depth;
    char names[VIZ_READ_STACK_DEPTH][VIZ_READ_NAME_LEN + 1];
};

ReadStack *stack_of(const VIZ_FILE *file)
{
    return viz_is_valid(file) ? static_cast<ReadStack *>(file->read_stack) : nullptr;
}

bool known_kind(int kind) { return kind >= 0 && kind < VIZ_GEN_KINDS; }

} // namespace

extern "C" {

int viz_next_generation(int kind)
{
    if (!known_kind(kind))
        return -1;
    // fetch_add gives the value before the increment, hence the + 1: the first call for a kind
    // gives 1.
    return int(g_generations[kind].fetch_add(1, std::memory_order_relaxed) + 1);
}

int viz_generation(int kind)
{
    return known_kind(kind) ? int(g_generations[kind].load(std::memory_order_relaxed)) : -1;
}

int viz_generation_sum(void)
{
    uint32_t sum = 0;
    for (const auto &g : g_generations)
        sum += g.load(std::memory_order_relaxed);
    return int(sum);
}

int viz_read_stack_push(VIZ_FILE *file, const char *name)
{
    if (!viz_is_valid(file) || !run_mode_is_active(VIZ_READ_TRACE_MODE))
        return 0;
    ReadStack *s = stack_of(file);
    if (!s) {
        s = static_cast<ReadStack *>(memmgr_getmem_null(file->memmgr, sizeof(ReadStack)));
        if (!s)
            return 0;
        s->depth = 0;
        file->read_stack = s;
    }
    if (s->depth < VIZ_READ_STACK_DEPTH) {
        char *slot = s->names[s->depth];
        const size_t n = name ? strnlen(name, VIZ_READ_NAME_LEN) : 0;
        std::memcpy(slot, name ? name : "", n);
        slot[n] = '\0';
    }
    // Counted even when no slot was left for the name, so that pops still pair with pushes.
    ++s->depth;
    return 1;
}

void viz_read_stack_pop(VIZ_FILE *file)
{
    if (ReadStack *s = stack_of(file); s && s->depth > 0)
        --s->depth;
}

int viz_read_stack_depth(const VIZ_FILE *file)
{
    const ReadStack *s = stack_of(file);
    return s ? s->depth : 0;
}

const char *viz_read_stack_name(const VIZ_FILE *file, int index)
{
    const ReadStack *s = stack_of(file);
    if (!s || index < 0 || index >= s->depth || index >= VIZ_READ_STACK_DEPTH)
        return nullptr;
    return s->names[index];
}

void viz_release_read_trace(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return;
    // Cleared before the stack goes, so tracing no longer points at this handle.
    if (viz_traced_handle() == file)
        viz_set_traced_handle(nullptr);
    if (file->read_stack) {
        rlsmem(file->read_stack);
        file->read_stack = nullptr;
    }
}

} // extern "C"
