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
** Everything here is inline so that the model-file layer below can derive
** its section reader from the instantiator without linking this library.
*/
#pragma once

#include "basictk/rtlcore/qmocontainer.h"

class xobject;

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
        if (!instantiated) {
            object = instantiator ? instantiator->call(target_name) : nullptr;
            instantiated = true;
        }
        return object != nullptr;
    }
    /* True only when the object was made and the propagator took it. */
    virtual bool propagate(const char *target_name)
    {
        if (!instantiate(target_name))
            return false;
        return propagator && propagator->call(object, target_name);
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

/* Pairs a caller's objects with registered ones. The engine owns the
** concrete registries; callers below it see only these operations. */
class ndregistry {
public:
    /* Empties out, then appends the head of every registered propagator
    ** chain whose model key matches key and whose kind bits share a bit with
    ** mask, in order of registration. */
    virtual bool propagators_for(int key, int mask, qmoXArray<ndpropagator *> &out) = 0;
    /* Empties out, then appends one buffer for each non-null instantiator
    ** that pairs with a registered propagator chain under mask. The caller
    ** owns the buffers and deletes them once run. */
    virtual bool buffers_for_merge(qmoXArray<ndinstantiator *> &instantiators, int mask,
                                   qmoXArray<ndbuffer *> &out) = 0;

protected:
    ndregistry() = default;
    ~ndregistry() = default;
};
