/*
** Attached data of a handle and the "viz_ops" application.
*/
#include "modelfile/vizattach.h"

#include "basictk/rtlcore/memmgr.h"

namespace {

constexpr char kApp[] = "viz_ops";

int g_key = -1;

// Runs when the registry drops a listener. The word holds the block viz_listener_add allocated,
// and clearing it leaves nothing to free twice.
void release_listener_data(void **word)
{
    if (*word)
        rlsmem(*word);
    *word = nullptr;
}

// The handle keeps the list untyped; the core's calls want its own type.
attached_pair *list_of(const VIZ_FILE *file) { return static_cast<attached_pair *>(file->attached); }

} // namespace

int viz_listener_app(int *key, const char *name)
{
    // A negative key counts as unregistered, so a failed registration is tried again at the next
    // call.
    if (*key < 0)
        *key = vyr_notification_add_application(name);
    return *key;
}

int viz_listener_add(int key, int event, vyr_notify_fn fn, void *data, void *data2)
{
    if (key < 0 || !fn)
        return -1;
    auto *block = static_cast<viz_listener_data *>(getmem_null(sizeof(viz_listener_data)));
    if (!block)
        return -1;
    block->data = data;
    block->data2 = data2;
    // Once added, the block belongs to the registry, which frees it through release_listener_data;
    // on a negative id it is still ours to free.
    const int id = vyr_notification_add(key, event, fn, block, release_listener_data);
    if (id < 0)
        rlsmem(block);
    return id;
}

void **viz_attached_data_slot(VIZ_FILE *file, int kind, int create)
{
    if (!file)
        return nullptr;
    // The core takes the address of the list head and may change it, so a local copy is passed and
    // written back afterwards.
    attached_pair *list = list_of(file);
    void **slot = attached_data_slot(&list, kind, create);
    file->attached = list;
    return slot;
}

void viz_attached_data_remove(VIZ_FILE *file, int kind)
{
    if (!file)
        return;
    attached_pair *list = list_of(file);
    attached_data_remove(&list, kind);
    file->attached = list;
}

void viz_take_attached_data(VIZ_FILE *file, attached_pair **out)
{
    if (!file)
        return;
    // Without an out pointer nobody would own the list, so it is freed through its kinds instead.
    if (out)
        *out = list_of(file);
    else {
        attached_pair *list = list_of(file);
        attached_data_free_all(&list);
    }
    file->attached = nullptr;
}

int viz_set_attached_data(VIZ_FILE *file, attached_pair *list)
{
    if (!file)
        return 0;
    // The old list is freed first, so the new one must not be the list already installed.
    attached_pair *old = list_of(file);
    attached_data_free_all(&old);
    file->attached = list;
    return 0;
}

int viz_ops_application(void) { return viz_listener_app(&g_key, kApp); }

int viz_ops_add(int event, viz_ops_fn fn, void *data, void *data2)
{
    // The registry stores one generic function type; viz_ops_notify casts fn back to viz_ops_fn
    // before the call.
    return viz_listener_add(viz_ops_application(), event, reinterpret_cast<vyr_notify_fn>(fn), data, data2);
}

int viz_ops_remove(int event, viz_ops_fn fn)
{
    const int key = viz_ops_application();
    if (key >= 0)
        vyr_notification_remove(key, event, reinterpret_cast<vyr_notify_fn>(fn));
    return 0;
}

int viz_ops_remove_id(int event, int id)
{
    const int key = viz_ops_application();
    if (key >= 0)
        vyr_notification_remove_id(key, event, id);
    return 0;
}

int viz_ops_notify(VIZ_FILE *file, int event, const char16_t *name, void **value)
{
    // Raising an event does not register the application: while g_key is negative, no listener can
    // have come in through viz_ops_add.
    if (g_key < 0)
        return 0;
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(g_key, event, &pos);
    vyr_notify_fn fn = nullptr;
    int id = -1;
    void *word = nullptr;
    while (vyr_notifications_get_next(g_key, event, &pos, &fn, &id, &word)) {
        if (!fn)
            continue;
        const auto *d = static_cast<const viz_listener_data *>(word);
        const int answer =
            reinterpret_cast<viz_ops_fn>(fn)(d ? d->data : nullptr, event, file, name, value, d ? d->data2 : nullptr);
        if (answer)
            return answer;
    }
    return 0;
}
