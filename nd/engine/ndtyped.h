/*
** Typed instantiators and propagators: an instantiator that makes an object
** of one ND interface class T by calling a plain function, and a propagator
** that checks an object really is a T before handing it to a plain
** function. They add the type check, the default type name, one reference
** per object handed out, and the traces; they hold no ND data.
**
** The type name is the one given at construction, or T's descriptor name
** when none (or an empty one) was given; the registry pairs by it, so an
** instantiator named "ndmodel_j03::Model_J03W" pairs only with propagators
** of that name.
**
** Store keys go to the installed ND object store; without one, fetch gives
** null and the stores false. Exceptions of the callbacks pass through.
*/
#pragma once

#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "nd/engine/ndexchange.h"
#include "nd/engine/ndstore.h"

namespace ndtyped_detail {

/* The object part of a made or received object; the undefined marker counts
** as no object. */
template <class T> inline xobject *object_part(T *p)
{
    xobject *o = xobjectof(p);
    return o == XOBJECT_UNDEFINED ? nullptr : o;
}

inline void release_slot(xobject **slot)
{
    if (!slot || !*slot)
        return;
    xrcrelease(*slot);
    *slot = nullptr;
}

template <class T> inline const char *type_name_of(const xstring &name)
{
    if (name.IsNull() || name.IsEmpty())
        return T::rtti()->nameText();
    return static_cast<const char *>(name);
}

inline const char *shown(const char *text) { return text ? text : "<null>"; }

} // namespace ndtyped_detail

template <class T> class ndxtypedinst_cb : public ndinstantiator {
public:
    /* A new T for the target, or null when it makes nothing. */
    typedef T *(*callback_fn)(const char *target_name);

    /* A null name: T's descriptor name. */
    ndxtypedinst_cb(callback_fn callback, const char *type_name)
        : callback(callback), name(type_name ? xstring(type_name) : xstring())
    {
    }
    ~ndxtypedinst_cb() override = default;

    /* The object made, written through the store; released in every case. */
    bool instantiate_to_store(void *key, const char *target_name) override
    {
        xobject *o = callX(target_name);
        const bool ok = o && nd_store_write(key, o);
        release(&o);
        return ok;
    }
    const char *type_name() override { return ndtyped_detail::type_name_of<T>(name); }
    xobject *call(const char *target_name) override { return callX(target_name); }
    /* Drops the reference that call took. */
    void release(xobject **slot) override { ndtyped_detail::release_slot(slot); }
    /* Subclasses pass data of their own to their function here. */
    virtual T *invoke(const char *target_name) { return callback ? callback(target_name) : nullptr; }
    /* Nothing: release already releases. */
    virtual void release_object(T *object) { (void)object; }

    /* The object with one reference for the caller, or null. */
    xobject *callX(const char *target_name)
    {
        nd_tracer_base *trace = nd_trace_callx;
        if (trace)
            trace->write(2, "ndtype = %s, objname = %s", type_name(), ndtyped_detail::shown(target_name));
        xobject *o = ndtyped_detail::object_part(invoke(target_name));
        if (o)
            xrcattach(o);
        if (trace)
            trace->dump(3, o);
        return o;
    }

    callback_fn callback;
    xstring name;
};

template <class T> class ndxtypedprop_cb : public ndpropagator {
public:
    typedef bool (*callback_fn)(T *object, const char *target_name);

    ndxtypedprop_cb(callback_fn callback, const char *type_name)
        : callback(callback), name(type_name ? xstring(type_name) : xstring())
    {
    }
    ~ndxtypedprop_cb() override = default;

    /* The key's object through the store, with one reference for the
    ** caller; its type is checked only when it is propagated. */
    xobject *fetch(void *key) override
    {
        xrchandle<xobject> read = nd_store_read(key);
        xobject *o = read.get();
        if (o)
            xrcattach(o);
        return o;
    }
    void release(xobject **slot) override { ndtyped_detail::release_slot(slot); }
    bool store(xobject *object, void *key) override { return object && nd_store_write(key, object); }
    const char *type_name() override { return ndtyped_detail::type_name_of<T>(name); }
    /* An object that is not a T gives false without a callback. */
    bool call(xobject *object, const char *target_name) override
    {
        nd_tracer_base *trace = nd_trace_propcall;
        xobject *o = ndtyped_detail::object_part(object);
        if (trace) {
            trace->write(2, "ndtype = %s, objname = %s", type_name(), ndtyped_detail::shown(target_name));
            trace->dump(3, o);
        }
        T *typed = o ? static_cast<T *>(o->xcast(T::rtti())) : nullptr;
        const bool ok = typed && invoke(typed, target_name);
        if (trace)
            trace->write(2, "status = %d", ok ? 1 : 0);
        return ok;
    }
    virtual bool invoke(T *object, const char *target_name) { return callback ? callback(object, target_name) : false; }

    callback_fn callback;
    xstring name;
};
