/*
 * Holds the process-wide switches of the model file layer, with the banner text, the traced handle
 * and a few queries on handles. Each switch is an atomic that is read without a lock, and its
 * setter returns the previous value so that a caller can restore it. Some setters and all banner
 * access also take the layer mutex, which is skipped while the process runs a single thread.
 * Handle queries test validity first and answer null or 0 for a bad handle, except the XML test,
 * which checks for null alone.
 */
#include "modelfile/vizswitch.h"

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizddstate.h"
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int kContinueRunMode = 2677878;

// Initialized at compile time, so the switches hold their defaults even when another file's static
// initializer asks for them.
constinit std::atomic<int> g_compress_tags{1};
constinit std::atomic<int> g_binary_tags{1};
constinit std::atomic<int> g_body_format{0};
constinit std::atomic<int> g_unicode{-1};
constinit std::atomic<int> g_figure{0};
constinit std::atomic<int> g_posefig{1};
constinit std::atomic<int> g_configure{0};
constinit std::atomic<int> g_pdm_subtype{0};
constinit std::atomic<int> g_header_language{-2};
constinit std::atomic<int> g_continue{0};
constinit std::atomic<int> g_distinguish_ug{0};
constinit std::atomic<int> g_write_error{0};
constinit std::atomic<VIZ_FILE *> g_traced{nullptr};

// Read and written under LayerLock only, because a text of this size can't be swapped atomically.
constinit char g_banner[VIZ_BANNER_SIZE] = "Vyr/Vyre Neutral Data Library - Copyright (c) Vyre. All rights reserved.";

// The layer mutex, taken only while more than one thread runs.
thrMutex *layer_mutex()
{
    // The static is initialized once even if several threads arrive together; the library guard
    // covers the creation of the mutex itself.
    static thrMutex *m = [] {
        thrLibraryGuard_Lock();
        thrMutex *made = thrMutex_New();
        thrLibraryGuard_Unlock();
        return made;
    }();
    return m;
}

// Remembers the mutex it took, so the destructor releases exactly what was locked even if the
// process turns multithreaded or back in between.
struct LayerLock {
    thrMutex *m = nullptr;
    LayerLock()
    {
        if (thrIsMultiThreaded()) {
            m = layer_mutex();
            thrMutex_Lock(m);
        }
    }
    ~LayerLock()
    {
        if (m)
            thrMutex_Unlock(m);
    }
};

int swap_value(std::atomic<int> &slot, int value) { return slot.exchange(value); }

// The exchange is atomic by itself; the lock additionally makes the change wait for whoever holds
// the layer mutex, such as a banner being written.
int swap_guarded(std::atomic<int> &slot, int value)
{
    LayerLock lock;
    return slot.exchange(value);
}

} // namespace

extern "C" {

int viz_set_compress_tags(int v) { return swap_guarded(g_compress_tags, v); }
int viz_compress_tags(void) { return g_compress_tags.load(); }
int viz_set_binary_tags(int v) { return swap_guarded(g_binary_tags, v); }
int viz_binary_tags(void) { return g_binary_tags.load(); }
int viz_set_body_format_switch(int v) { return swap_guarded(g_body_format, v); }
int viz_body_format_switch(void) { return g_body_format.load(); }
int viz_set_unicode_decision(int v) { return swap_value(g_unicode, v); }
int viz_unicode_decision(void) { return g_unicode.load(); }
int viz_set_figure_subtype(int v) { return swap_value(g_figure, v); }
int viz_figure_subtype(void) { return g_figure.load(); }
int viz_set_posefig_subtype(int v) { return swap_value(g_posefig, v); }
int viz_posefig_subtype(void) { return g_posefig.load(); }
int viz_set_configure_subtype(int v) { return swap_value(g_configure, v); }
int viz_configure_subtype(void) { return g_configure.load(); }
int viz_set_pdm_subtype_from_file(int v) { return swap_value(g_pdm_subtype, v); }
int viz_pdm_subtype_from_file(void) { return g_pdm_subtype.load(); }
int viz_set_header_language(int v) { return swap_value(g_header_language, v); }
int viz_header_language(void) { return g_header_language.load(); }
int viz_set_continue_on_corruption(int v) { return swap_guarded(g_continue, v); }
// Either source is enough, so setting the switch to 0 has no effect while the run mode is active.
int viz_continue_on_corruption(void) { return g_continue.load() || run_mode_is_active(kContinueRunMode); }

int set_distinguish_UG_types(int v)
{
    // Any other value is reported and then counted as on: 5 is stored as 1.
    if (v != 0 && v != 1) {
        dbg_order_debug("set_distinguish_UG_types", "non-Boolean");
        v = 1;
    }
    return swap_value(g_distinguish_ug, v);
}

int viz_distinguish_UG_types(void) { return g_distinguish_ug.load(); }

// The flag is shared by all files and stays set until viz_clear_write_error is called.
void viz_set_write_error(void) { g_write_error.store(1); }
void viz_clear_write_error(void) { g_write_error.store(0); }
int viz_write_error(void) { return g_write_error.load(); }

int viz_set_banner_text(const char *text)
{
    LayerLock lock;
    // Cuts the text to VIZ_BANNER_SIZE - 1 bytes to leave room for the terminator; null makes the
    // banner empty.
    const size_t n = text ? strnlen(text, VIZ_BANNER_SIZE - 1) : 0;
    std::memcpy(g_banner, text ? text : "", n);
    g_banner[n] = 0;
    return 0;
}

void viz_get_banner_text(char *out)
{
    LayerLock lock;
    // Copies the whole buffer whatever the text's length, so out must hold VIZ_BANNER_SIZE bytes.
    std::memcpy(out, g_banner, VIZ_BANNER_SIZE);
}

int viz_write_banner(VIZ_FILE *file)
{
    LayerLock lock;
    // The lock is held for the whole write, so the text can't change halfway through the comment.
    return viz_comment(file, g_banner);
}

int viz_set_traced_handle(VIZ_FILE *file)
{
    g_traced.store(file);
    return 1;
}

VIZ_FILE *viz_traced_handle(void) { return g_traced.load(); }

memmgr_rec *viz_get_memory_manager(const VIZ_FILE *f) { return viz_is_valid(f) ? f->memmgr : nullptr; }
int viz_is_graphics_file(const VIZ_FILE *f) { return viz_is_valid(f) ? f->is_graphics : 0; }
int viz_get_transcoding(const VIZ_FILE *f) { return viz_is_valid(f) ? f->tc_needed : 0; }
int viz_is_versioned_text(const VIZ_FILE *f) { return viz_is_valid(f) && !viz_is_memory_map(f) && f->version >= 958; }
int viz_is_instance_type(int model_type) { return model_type == 50 || model_type == 51; }
int viz_body_is_xml(const VIZ_FILE *f) { return f && f->body_format == VIZ_BODY_XML; }

void viz_print_trace(void)
{
    const VIZ_FILE *f = g_traced.load();
    if (!viz_is_valid(f))
        return;
    constexpr int kMaxIndent = 32;
    static const char blanks[kMaxIndent + 1] = "                                ";
    // Limits the walk to the names the stack can hold, even if the reported depth is greater.
    const int depth = std::min(viz_read_stack_depth(f), int(VIZ_READ_STACK_DEPTH));
    for (int i = 0; i < depth; ++i)
        trace_printf("%s%s\n", blanks + kMaxIndent - std::min(i, kMaxIndent), viz_read_stack_name(f, i));
}

int viz_generation_changed(int value, int *pair)
{
    if (value == 0 || !pair)
        return 0;
    // Read once, so the sum compared is also the sum stored.
    const int sum = viz_generation_sum();
    const bool changed = pair[0] != value || pair[1] != sum;
    // Stores the new state at once, so a change is reported a single time: with pair {5, 10},
    // value 5 and sum 11 the call gives 1, and an identical call after it gives 0. A value of 0
    // returns earlier and leaves the pair alone.
    pair[0] = value;
    pair[1] = sum;
    return changed ? 1 : 0;
}

} // extern "C"
