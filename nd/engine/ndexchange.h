/*
** The two sides of an ND exchange. An instantiator makes an ND object of one
** named type for a target; a propagator pushes such an object somewhere.
** Neither knows the other: a registry pairs them by type name into buffers,
** and a buffer runs one instantiation and one propagation.
**
** Instantiators and propagators come in chains that list versions of one
** thing, oldest first; a chain owns its links, so deleting the head deletes
** the chain. Only the head of a chain is registered or passed around.
**
** A registry keeps the engine's chains, each under a model key and a set of
** kind bits, and pairs a caller's chain with a registered one at the deepest
** link both reach in step with equal type names: a caller's J01 -> J03
** against J01 -> J03 -> L01 -> L03 runs the J03 links.
**
** Everything here is inline so that the model-file layer below can derive
** its section reader from the instantiator, and read through a registry and
** its buffers, without linking this library. The registries themselves and
** the key match live in ndregistry.h.
*/
#pragma once

#include <cstring>

#include "basictk/rtlcore/qmocontainer.h"

class xobject;

/* A line tracer of one exchange scope. The engine attaches one to a slot
** below only when the scope's log area is enabled, so with logging off a
** traced operation costs one null test. */
class nd_tracer_base {
public:
    virtual ~nd_tracer_base() = default;
    virtual void write(int level, const char *format, ...) __attribute__((format(printf, 3, 4))) = 0;
    /* The object's print, or "data = <null>". */
    virtual void dump(int level, xobject *object) = 0;
};

/* The attachment slots of the three traced scopes: the typed instantiators'
** call, the typed propagators' call and the buffers. Written once, when the
** ND environment is set up; null: not traced. */
inline nd_tracer_base *nd_trace_callx = nullptr;
inline nd_tracer_base *nd_trace_propcall = nullptr;
inline nd_tracer_base *nd_trace_buffer = nullptr;

class ndinstantiator {
public:
    ndinstantiator() = default;
    ndinstantiator(const ndinstantiator &) = delete;
    ndinstantiator &operator=(const ndinstantiator &) = delete;
    virtual ~ndinstantiator() { delete next; }
    /* Makes the object and hands it to the ND object store instead of
    ** returning it; false when this instantiator cannot. */
    virtual bool instantiate_to_store(void *key, const char *target_name)
    {
        (void)key;
        (void)target_name;
        return false;
    }
    virtual const char *type_name() = 0;
    /* The object for the target; null when it cannot be made. */
    virtual xobject *call(const char *target_name) = 0;
    /* Gives back an object that call returned and nulls the slot. */
    virtual void release(xobject **slot) = 0;

    /* Puts link at the end of the chain; the head. */
    ndinstantiator *append(ndinstantiator *link)
    {
        ndinstantiator *p = this;
        while (p->next)
            p = p->next;
        p->next = link;
        return this;
    }

    ndinstantiator *next = nullptr;
};

class ndpropagator {
public:
    ndpropagator() = default;
    ndpropagator(const ndpropagator &) = delete;
    ndpropagator &operator=(const ndpropagator &) = delete;
    virtual ~ndpropagator() { delete next; }
    /* Reads an object back from the ND object store; null when it cannot. */
    virtual xobject *fetch(void *key)
    {
        (void)key;
        return nullptr;
    }
    /* Gives back an object that fetch returned. */
    virtual void release(xobject **slot) { (void)slot; }
    /* Writes an object into the ND object store. */
    virtual bool store(xobject *object, void *key)
    {
        (void)object;
        (void)key;
        return false;
    }
    virtual const char *type_name() = 0;
    /* Pushes the object into the target. */
    virtual bool call(xobject *object, const char *target_name) = 0;

    ndpropagator *append(ndpropagator *link)
    {
        ndpropagator *p = this;
        while (p->next)
            p = p->next;
        p->next = link;
        return this;
    }

    ndpropagator *next = nullptr;
};

/* One instantiation cached for one propagation. The buffer borrows both
** sides; its object is the instantiator's until reset. */
class ndbuffer {
public:
    ndbuffer(ndinstantiator *i, ndpropagator *p) : instantiator(i), propagator(p) {}
    ndbuffer(const ndbuffer &) = delete;
    ndbuffer &operator=(const ndbuffer &) = delete;

    /* The instantiator is called once until reset; a null result is cached
    ** as well. */
    virtual bool instantiate(const char *target_name)
    {
        nd_tracer_base *trace = nd_trace_buffer;
        if (trace)
            trace->write(2, "instantiate %s {", instantiator ? instantiator->type_name() : "<null>");
        if (!instantiated) {
            object = instantiator ? instantiator->call(target_name) : nullptr;
            instantiated = true;
        }
        const bool ok = object != nullptr;
        if (trace)
            trace->write(2, "status = %d }", ok ? 1 : 0);
        return ok;
    }
    /* True only when the object was made and the propagator took it. */
    virtual bool propagate(const char *target_name)
    {
        nd_tracer_base *trace = nd_trace_buffer;
        if (trace)
            trace->write(2, "propagate %s to %s {", propagator ? propagator->type_name() : "<null>",
                         target_name ? target_name : "<null>");
        const bool ok = instantiate(target_name) && propagator && propagator->call(object, target_name);
        if (trace)
            trace->write(2, "status = %d }", ok ? 1 : 0);
        return ok;
    }
    virtual ~ndbuffer() { reset(); }

    /* Each further target gets an object of its own. */
    void reset()
    {
        if (object && instantiator)
            instantiator->release(&object);
        object = nullptr;
        instantiated = false;
    }

    bool instantiated = false;
    xobject *object = nullptr;
    ndinstantiator *instantiator;
    ndpropagator *propagator;
};

/* (registered key, requested key) -> nonzero when they match. */
typedef int (*nd_key_match_fn)(int registered, int requested);

/* The deepest links of two chains reached in step with equal type names;
** false (and nothing set) when the heads differ already. A missing type
** name compares as the empty one. */
inline bool nd_pair_chains(ndinstantiator *i, ndpropagator *p, ndinstantiator **pi, ndpropagator **pp)
{
    bool paired = false;
    for (; i && p; i = i->next, p = p->next) {
        const char *a = i->type_name(), *b = p->type_name();
        if (std::strcmp(a ? a : "", b ? b : "") != 0)
            break;
        *pi = i;
        *pp = p;
        paired = true;
    }
    return paired;
}

/* The registered chains of one side, in insertion order, each under a model
** key and kind bits; E is the class of the entries, P the partner class
** they pair with. The registry owns the chains once added. */
template <class E, class P> class ndintregistry {
public:
    struct entry {
        int key;
        int kinds;
        E *object;
    };

    explicit ndintregistry(nd_key_match_fn match) : match(match) {}
    ndintregistry(const ndintregistry &) = delete;
    ndintregistry &operator=(const ndintregistry &) = delete;
    ~ndintregistry() { clear(); }

    /* False, the chain left to the caller, only when the array cannot grow. */
    bool add(int key, int kinds, E *object)
    {
        entry *e = new entry{key, kinds, object};
        if (entries.Add(e))
            return true;
        delete e;
        return false;
    }
    /* Empties out, then appends the chain of every entry whose key matches
    ** (any key without a match function) and whose kinds share a bit with
    ** mask. */
    void select(int key, int mask, qmoXArray<E *> &out) const
    {
        out.Clear();
        for (uint32_t n = 0; n < entries.GetSize(); n++) {
            entry *e = entries[n];
            if ((!match || match(e->key, key)) && (e->kinds & mask))
                out.Add(e->object);
        }
    }
    /* The first entry under mask whose chain pairs with partner; the two
    ** links the pair runs on. */
    bool first_pair(P *partner, int mask, ndinstantiator **pi, ndpropagator **pp) const
    {
        for (uint32_t n = 0; n < entries.GetSize(); n++) {
            entry *e = entries[n];
            if (!(e->kinds & mask))
                continue;
            if (pair(e->object, partner, pi, pp))
                return true;
        }
        return false;
    }
    /* Deletes every entry and its chain. */
    void clear()
    {
        for (uint32_t n = 0; n < entries.GetSize(); n++) {
            delete entries[n]->object;
            delete entries[n];
        }
        entries.Clear();
    }

    qmoXArray<entry *> entries;
    nd_key_match_fn match;

private:
    static bool pair(ndinstantiator *i, ndpropagator *p, ndinstantiator **pi, ndpropagator **pp)
    {
        return nd_pair_chains(i, p, pi, pp);
    }
    static bool pair(ndpropagator *p, ndinstantiator *i, ndinstantiator **pi, ndpropagator **pp)
    {
        return nd_pair_chains(i, p, pi, pp);
    }
};

/* Extraction pairs a caller's propagators with the registered
** instantiators, merge a caller's instantiators with the registered
** propagators. Nothing checks for duplicates; a missing pair shows only as
** a missing buffer. Used under the process-wide API lock only. */
class ndregistry {
public:
    explicit ndregistry(nd_key_match_fn match = nullptr) : instantiators(match), propagators(match) {}
    ndregistry(const ndregistry &) = delete;
    ndregistry &operator=(const ndregistry &) = delete;
    /* Deletes every entry and every registered chain. */
    ~ndregistry() = default;

    virtual bool add_instantiator(int key, int kinds, ndinstantiator *instantiator)
    {
        return instantiators.add(key, kinds, instantiator);
    }
    virtual bool add_propagator(int key, int kinds, ndpropagator *propagator)
    {
        return propagators.add(key, kinds, propagator);
    }
    /* Empties out, then appends the head of every registered propagator
    ** chain whose model key matches key and whose kind bits share a bit with
    ** mask, in order of registration. */
    virtual bool propagators_for(int key, int mask, qmoXArray<ndpropagator *> &out)
    {
        propagators.select(key, mask, out);
        return true;
    }
    virtual bool instantiators_for(int key, int mask, qmoXArray<ndinstantiator *> &out)
    {
        instantiators.select(key, mask, out);
        return true;
    }
    /* Empties out, then appends one buffer for each non-null instantiator
    ** that pairs with a registered propagator chain under mask (the first
    ** such chain). The caller owns the buffers and deletes them once run;
    ** they do not line up with the given array by index. */
    virtual bool buffers_for_merge(qmoXArray<ndinstantiator *> &instantiators_in, int mask, qmoXArray<ndbuffer *> &out)
    {
        out.Clear();
        for (uint32_t n = 0; n < instantiators_in.GetSize(); n++)
            add_buffer(propagators, instantiators_in[n], mask, out);
        return true;
    }
    /* The same for a caller's propagators against the registered
    ** instantiators. */
    virtual bool buffers_for_extract(qmoXArray<ndpropagator *> &propagators_in, int mask, qmoXArray<ndbuffer *> &out)
    {
        out.Clear();
        for (uint32_t n = 0; n < propagators_in.GetSize(); n++)
            add_buffer(instantiators, propagators_in[n], mask, out);
        return true;
    }
    /* Whether some registered propagator chain under mask pairs with the
    ** instantiator; no buffer is made. */
    virtual bool can_propagate(ndinstantiator *instantiator, int mask)
    {
        ndinstantiator *i = nullptr;
        ndpropagator *p = nullptr;
        return instantiator && propagators.first_pair(instantiator, mask, &i, &p);
    }

    ndintregistry<ndinstantiator, ndpropagator> instantiators;
    ndintregistry<ndpropagator, ndinstantiator> propagators;

private:
    template <class R, class C> static void add_buffer(R &registered, C *caller, int mask, qmoXArray<ndbuffer *> &out)
    {
        ndinstantiator *i = nullptr;
        ndpropagator *p = nullptr;
        if (!caller || !registered.first_pair(caller, mask, &i, &p))
            return;
        ndbuffer *b = new ndbuffer(i, p);
        if (!out.Add(b))
            delete b;
    }
};
