/*
 * Holds registered callbacks in one growable array and pending actions in another that is used as
 * a ring. An action names its type by index, and types are not removed here, so a queued or saved
 * number stays valid; the type must be registered before an action is added. Running asks the
 * listeners, takes the front action off and calls its perform callback, while discarding goes
 * through the discard callback. Setting the queue aside copies it out in order, and restoring
 * inserts it again at the front. head, queued and the ring's count together define the queue and
 * must change in step.
 */
#include "coretools/vyractionq.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnotify.h"

namespace {

struct aq_type {
    aq_perform_fn perform;
    aq_discard_fn discard;
    char *name;
};

const char kApplication[] = "action_queue";

aq_type *types = nullptr;  /* xar; a type's number is its index */
aq_action *ring = nullptr; /* xar; its count is the capacity */
int head = 0;
int queued = 0;
int appKey = -1;

int capacity() { return xar_count(&ring); }
// The ring must exist, or the modulo divides by zero. With capacity 256 and head 250, position 10
// lies at index 260 % 256 = 4.
aq_action &at(int position) { return ring[(head + position) % capacity()]; }
bool validType(int type) { return type >= 0 && type < xar_count(&types); }

void ensureApplication()
{
    // A negative key means not yet registered, so a failed attempt is repeated on the next call.
    if (appKey < 0)
        appKey = vyr_notification_add_application(kApplication);
}

void ensureRing()
{
    if (!ring) {
        ring = (aq_action *)xar_alloc(AQ_FIRST_CAPACITY, sizeof(aq_action), 1);
        // Type -1 marks an empty place, since validType rejects it.
        for (int i = 0; i < AQ_FIRST_CAPACITY; i++)
            ring[i] = {-1, 0};
        head = 0;
    }
}

/* Opens 16 empty places at ring index `at`; the head moves with them when
** it lies at or after that index. */
void grow(int index)
{
    aq_action empty[AQ_GROWTH];
    for (aq_action &a : empty)
        a = {-1, 0};
    xar_insert(&ring, index, AQ_GROWTH, empty);
    // With 256 actions and head 5, opening places 5 to 20 moves the front action to 21; the
    // position after the last action is then (21 + 256) % 272 = 5, the first new place.
    if (head >= index)
        head += AQ_GROWTH;
}

void discardAction(const aq_action &a)
{
    if (validType(a.type) && types[a.type].discard)
        types[a.type].discard(a.type, a.data);
}

/* Removes the front action from the ring. */
aq_action popFront()
{
    // The caller makes sure that the queue is not empty.
    aq_action a = at(0);
    at(0) = {-1, 0};
    head = (head + 1) % capacity();
    queued--;
    return a;
}

} // namespace

extern "C" {

int aq_register_action_type(const char *name, aq_perform_fn perform, aq_discard_fn discard)
try {
    ensureApplication();
    if (xar_count(&types) >= xar_max_count_get(sizeof(aq_type)))
        return -1;
    aq_type t = {perform, discard, vyr_strdup(name ? name : "")};
    if (!xar_alloc_or_append(&types, 1, sizeof t, 4, &t))
        return -1;
    return xar_count(&types) - 1;
}
QMO_C_CATCH(qmoCrtConv)

aq_perform_fn aq_set_perform(int type, aq_perform_fn perform)
try {
    if (!validType(type))
        return nullptr;
    aq_perform_fn old = types[type].perform;
    types[type].perform = perform;
    return old;
}
QMO_C_CATCH(qmoNullConv)

int aq_enqueue_action(int type, intptr_t data)
try {
    const char *me = "aq_enqueue_action";
    if (!validType(type)) {
        dbg_err_crash(me, "Invalid action type, %d", type);
        return 0;
    }
    ensureRing();
    // In a full ring this index equals head. After grow it names an empty place right behind the
    // last action, so it is not computed again.
    int index = (head + queued) % capacity();
    if (queued == capacity()) {
        dbg_err_crash(me, "Too many actions (%d) on queue!!", queued);
        grow(index);
    }
    ring[index] = {type, data};
    queued++;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_insert_action(int type, intptr_t data)
try {
    if (!validType(type)) {
        dbg_err_crash("aq_enqueue_action", "Invalid action type, %d", type);
        return 0;
    }
    ensureRing();
    if (queued == capacity()) {
        dbg_err_crash("aq_insert_action", "Too many actions (%d) on queue!!", queued);
        grow(head);
    }
    // Growing at head leaves the new places just before the front action, so the step back lands
    // on an empty one. In an empty queue the place at head is itself free and no step is needed.
    if (queued > 0)
        head = head == 0 ? capacity() - 1 : head - 1;
    ring[head] = {type, data};
    queued++;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_peek(int *type, intptr_t *data)
try {
    if (queued == 0)
        return 0;
    if (type)
        *type = at(0).type;
    if (data)
        *data = at(0).data;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_notify_listeners(int event)
try {
    // Without a key no listener was added through aq_add_listener, so nothing vetoes.
    if (appKey < 0)
        return 1;
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(appKey, event, &pos);
    vyr_notify_fn fn;
    void *data;
    // The first listener that returns 0 ends the walk; those after it are not asked.
    while (vyr_notifications_get_next(appKey, event, &pos, &fn, nullptr, &data))
        if (fn && !((aq_listener_fn)fn)((intptr_t)data))
            return 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_run_next(void)
try {
    if (queued == 0 || !aq_notify_listeners(AQ_EVENT_RUN))
        return 0;
    /* Off the queue before it runs: perform may queue further actions. */
    aq_action a = popFront();
    // A result of 0 may come from an empty queue, a veto, a missing callback or perform itself, so
    // it does not tell whether an action was taken off.
    aq_perform_fn perform = validType(a.type) ? types[a.type].perform : nullptr;
    return perform ? perform(a.type, a.data) : 0;
}
QMO_C_CATCH(qmoNullConv)

int aq_discard_next(void)
try {
    if (queued == 0)
        return 0;
    discardAction(at(0));
    popFront();
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_count(void)
try {
    return queued;
}
QMO_C_CATCH(qmoNullConv)

int aq_front_type(void)
try {
    return queued ? at(0).type : -1;
}
QMO_C_CATCH(qmoCrtConv)

int aq_has_type(int type)
try {
    for (int i = 0; i < queued; i++)
        if (at(i).type == type)
            return 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int aq_take_all(aq_action **saved)
try {
    if (!saved)
        return 0;
    // A null result counts as failure only when there were actions to copy.
    aq_action *all = (aq_action *)xar_alloc(queued, sizeof(aq_action), 1);
    if (!all && queued)
        return 0; /* left as it was */
    for (int i = 0; i < queued; i++)
        all[i] = at(i);
    // The actions now belong to the saved array, so no discard callback runs; the ring keeps the
    // capacity it has grown to.
    for (int i = 0; i < capacity(); i++)
        ring[i] = {-1, 0};
    head = 0;
    queued = 0;
    *saved = all;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_restore_queue(aq_action **saved)
try {
    const char *me = "aq_restore_queue";
    if (!saved)
        return 0;
    ensureRing();
    int n = xar_count(saved);
    // Restoring does not grow the ring. On refusal the saved array stays with the caller, who can
    // try again or discard it.
    if (n + queued > capacity()) {
        dbg_err_crash(me, "Not enough space to add restore actions!!");
        return 0;
    }
    if (queued)
        dbg_info(me, "Warning! queue is not empty, restored actions will be added at the start.");
    // Each insertion goes to the front, so walking backwards keeps the order: A, B, C restored
    // before a queued D give A, B, C, D.
    for (int i = n - 1; i >= 0; i--)
        aq_insert_action((*saved)[i].type, (*saved)[i].data);
    xar_free(saved);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_discard_saved(aq_action **saved)
try {
    if (!saved)
        return 0;
    for (int i = 0; i < xar_count(saved); i++)
        discardAction((*saved)[i]);
    xar_free(saved);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_filter(aq_filter_fn decide, void *user)
try {
    if (!decide)
        return 0;
    int last = 0;
    for (int i = 0; i < queued && last != AQ_FILTER_STOP;) {
        // A copy, because closing the gap overwrites this place.
        aq_action a = at(i);
        last = decide(a.type, a.data, user);
        // The action that brought the stop answer is kept. After a discard i stays put, since the
        // next action has moved into its position.
        if (last != AQ_FILTER_DISCARD) {
            i++;
            continue;
        }
        discardAction(a);
        for (int k = i; k + 1 < queued; k++)
            at(k) = at(k + 1);
        at(queued - 1) = {-1, 0};
        queued--;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int aq_add_listener(aq_listener_fn fn, intptr_t data)
try {
    ensureApplication();
    if (appKey < 0)
        return -1;
    return vyr_notification_add(appKey, AQ_EVENT_RUN, (vyr_notify_fn)fn, (void *)data, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

void aq_remove_listener(int id)
try {
    if (appKey >= 0)
        vyr_notification_remove_id(appKey, AQ_EVENT_RUN, id);
}
QMO_C_CATCH_VOID(qmoNullConv)

void aq_print(void)
try {
    for (int i = 0; i < queued; i++) {
        int type = at(i).type;
        vyr_printf("%d: %s\n", i, validType(type) ? types[type].name : "");
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
