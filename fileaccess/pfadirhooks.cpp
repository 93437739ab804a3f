/*
 * Holds one table of eight callbacks and passes calls on to them. The installer claims the state
 * by moving it from 0 to 1, fills the table and publishes it with 2; the forwarders reach the
 * table through table(), which answers null before that. Nothing writes the table after
 * publication, so the forwarders read it without a lock.
 */
#include "fileaccess/pfadirhooks.h"

#include <atomic>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

using noHookConv = qmoReturnedConv<DIR_UI_NO_HOOK, DIR_UI_NO_HOOK>;

// An entry may be null: its forwarder then answers as if no table were installed.
struct Hooks {
    dir_ui_archive_fn archive;
    dir_ui_fn3 second;
    dir_ui_refresh_fn refresh;
    dir_ui_fn4 fourth;
    dir_ui_fn3 fifth;
    dir_ui_fn2 sixth;
    dir_ui_int_fn seventh;
    dir_ui_ptr_fn eighth;
};

Hooks hooks;
/* 0 free, 1 being written by the one installer, 2 published. */
std::atomic<int> state{0};

/* The table once published; null before. */
const Hooks *table() { return state.load(std::memory_order_acquire) == 2 ? &hooks : nullptr; }

} // namespace

extern "C" {

int set_dir_ui_hooks(dir_ui_archive_fn archive, dir_ui_fn3 second, dir_ui_refresh_fn refresh, dir_ui_fn4 fourth,
                     dir_ui_fn3 fifth, dir_ui_fn2 sixth, dir_ui_int_fn seventh, dir_ui_ptr_fn eighth)
try {
    int expected = 0;
    // Of several callers one alone gets from 0 to 1. A loser gets 0 at once, even while the winner
    // is still filling the table and dir_ui_hooks_set answers 0.
    if (!state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        return 0;
    hooks = Hooks{archive, second, refresh, fourth, fifth, sixth, seventh, eighth};
    // The release store pairs with the acquire load in table(): a thread that sees 2 also sees the
    // entries written above.
    state.store(2, std::memory_order_release);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int dir_ui_hooks_set(void)
try {
    return table() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int dir_ui_make_archive(pfa_file *model, pfa_file *archive)
try {
    const Hooks *h = table();
    return h && h->archive ? h->archive(model, archive) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

int dir_ui_hook2(void *a, void *b, void *c)
try {
    const Hooks *h = table();
    return h && h->second ? h->second(a, b, c) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

int dir_ui_refresh_dir(pfa_file *dir)
try {
    const Hooks *h = table();
    return h && h->refresh ? h->refresh(dir) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

int dir_ui_hook4(void *a, void *b, void *c, void *d)
try {
    const Hooks *h = table();
    return h && h->fourth ? h->fourth(a, b, c, d) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

int dir_ui_hook5(void *a, void *b, void *c)
try {
    const Hooks *h = table();
    return h && h->fifth ? h->fifth(a, b, c) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

int dir_ui_hook6(void *a, void *b)
try {
    const Hooks *h = table();
    return h && h->sixth ? h->sixth(a, b) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

int dir_ui_hook7(int a, int b)
try {
    const Hooks *h = table();
    return h && h->seventh ? h->seventh(a, b) : DIR_UI_NO_HOOK;
}
QMO_C_CATCH(noHookConv)

void *dir_ui_hook8(void *a)
try {
    const Hooks *h = table();
    return h && h->eighth ? h->eighth(a) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
