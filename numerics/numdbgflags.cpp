/*
** The debug-flag table: an xar of entries grown to cover the flag asked for.
** vyr_printf formats to the full length, so any name gives a whole line.
*/
#include "numerics/numdbgflags.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrrunmode.h"

namespace {

struct DebugFlag {
    int value;  /* -1: not read yet */
    char *name; /* owned copy; null until named */
};

DebugFlag *g_flags = nullptr;

enum { kGrowth = 8 };

/* The entry of flag n, the table grown when needed; null for a negative n
** or a table that cannot grow. */
DebugFlag *entry(int n)
{
    if (n < 0)
        return nullptr;
    int count = xar_count(&g_flags);
    if (n >= count) {
        if ((int64_t)n + 1 > xar_max_count_get((int)sizeof(DebugFlag)))
            return nullptr;
        xar_alloc_or_extend(&g_flags, n + 1 - count, (int)sizeof(DebugFlag), kGrowth);
        if (xar_count(&g_flags) != n + 1)
            return nullptr;
        for (int i = count; i <= n; i++) {
            g_flags[i].value = -1;
            g_flags[i].name = nullptr;
        }
    }
    return &g_flags[n];
}

char *copyText(const char *text)
{
    size_t len = strlen(text) + 1;
    char *copy = (char *)getmem_null(len);
    if (copy)
        memcpy(copy, text, len);
    return copy;
}

const char *shown(const char *name) { return name ? name : "(null)"; }

} // namespace

int get_debug_flag(int n, const char *name)
{
    if (run_mode_is_off())
        return 0;
    DebugFlag *e = entry(n);
    if (!e)
        return 0;
    if (!e->name && name)
        e->name = copyText(name);
    if (e->value == -1) {
        char var[32]; /* "DEBUG_FLAG_" and any int */
        qmo_snprintf(var, sizeof var, "DEBUG_FLAG_%d", n);
        const char *text = qmo_getenv(var);
        if (!text && e->name)
            text = qmo_getenv(e->name);
        e->value = text ? atoi(text) : 0;
        vyr_printf("get_debug_flag: %s: %d  (%s)\n", var, e->value, shown(name));
    }
    return e->value;
}

int set_debug_flag(int n, int value)
{
    DebugFlag *e = entry(n);
    if (!e)
        return -1;
    int previous = e->value;
    e->value = value;
    vyr_printf("set_debug_flag: flag_number:%d, (%s), prev_val:%d, val:%d\n", n, shown(e->name), previous, value);
    return previous;
}

int toggle_debug_flag(int n) { return set_debug_flag(n, !get_debug_flag(n, "")); }

int list_debug_flags(void)
{
    vyr_printf("*** Used debug_flags: ***\n");
    int count = xar_count(&g_flags);
    for (int i = 0; i < count; i++)
        if (g_flags[i].name)
            vyr_printf("#%3d, (%s), val:%d\n", i, g_flags[i].name, g_flags[i].value);
    return 0;
}

int free_debug_flags(void)
{
    int count = xar_count(&g_flags);
    for (int i = 0; i < count; i++)
        if (g_flags[i].name)
            rlsmem(g_flags[i].name);
    xar_free(&g_flags);
    return 0;
}
