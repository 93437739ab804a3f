/*
** The PDM object layer's interfaces: a source describes a model (revision
** information, lock state, parameters, dependencies, family-table
** instances) through the read interfaces; a target that can change its
** model implements the modifiable ones as well.
**
** Every interface is an abstract class without data that refines its bases
** virtually, so an object implementing several holds one copy of each. The
** virtual operations are declared in their fixed slot order, the same for
** every family of implementations; the reserved slots are kept for that
** order and no implementation gives them behaviour.
**
** Texts handed out belong to the object or to a static buffer of the
** implementation, valid until the next call of the same kind: callers copy
** what they keep. Failures are thrown as PDMException only. One thread.
*/
#pragma once

#include <string>
#include <utility>

#include "coretools/ctwcfun/vyrwconv.h"

class NeutralSymval;
class Metamodel;
class PDMItem;
class Attribute;
class PDMObject;
class Dependency;

/* Owned conversions for the implementations; null and failures give "". */
std::string pdm_narrow(const wchar16 *text);
std::u16string pdm_widen(const char *text);

/*
** The producer behind an iteration: each next() hands out a new object
** owned by the caller, or null at the end; it never throws. The use count
** is shared by the wrappers holding the iterator (plain integer: one
** thread).
*/
template <class Item> class PDMIterator {
public:
    PDMIterator() = default;
    PDMIterator(const PDMIterator &) = delete;
    PDMIterator &operator=(const PDMIterator &) = delete;

    virtual Item *next() = 0;
    virtual ~PDMIterator() = default;

    int use_count = 0;
};

/* The iterator over nothing. */
template <class Item> class PDMEmptyIterator : public PDMIterator<Item> {
public:
    Item *next() override { return nullptr; }
};

/*
** An iteration by value over items of one type. It owns the item it last
** handed out (current) and one fetched ahead by peek (pending): advancing
** deletes the previous item, reset and destruction delete the last one.
** Copies share the iterator; the items stay with the wrapper that fetched
** them, so a copy taken after a step cannot delete them a second time.
*/
template <class Item> class PDMIteration {
public:
    /* Over nothing. */
    PDMIteration() : iterator_(new PDMEmptyIterator<Item>) { iterator_->use_count = 1; }
    /* Takes the new iterator with count 1; null is the empty iteration. */
    explicit PDMIteration(PDMIterator<Item> *iterator) : iterator_(iterator ? iterator : new PDMEmptyIterator<Item>)
    {
        iterator_->use_count = 1;
    }
    PDMIteration(const PDMIteration &other) : iterator_(other.iterator_)
    {
        if (iterator_)
            ++iterator_->use_count;
    }
    PDMIteration(PDMIteration &&other) noexcept
        : iterator_(std::exchange(other.iterator_, nullptr)), current_(std::exchange(other.current_, nullptr)),
          pending_(std::exchange(other.pending_, nullptr))
    {
    }
    PDMIteration &operator=(const PDMIteration &other)
    {
        if (this != &other) {
            PDMIterator<Item> *shared = other.iterator_;
            if (shared)
                ++shared->use_count;
            reset();
            iterator_ = shared;
        }
        return *this;
    }
    PDMIteration &operator=(PDMIteration &&other) noexcept
    {
        if (this != &other) {
            reset();
            iterator_ = std::exchange(other.iterator_, nullptr);
            current_ = std::exchange(other.current_, nullptr);
            pending_ = std::exchange(other.pending_, nullptr);
        }
        return *this;
    }

    /* Deletes the current item, then the pending one when it is another
    ** object, drops the iterator reference (deleting the iterator at 0) and
    ** clears all three. */
    virtual void reset()
    {
        Item *current = std::exchange(current_, nullptr);
        Item *pending = std::exchange(pending_, nullptr);
        delete current;
        if (pending != current)
            delete pending;
        PDMIterator<Item> *iterator = std::exchange(iterator_, nullptr);
        if (iterator && --iterator->use_count <= 0)
            delete iterator;
    }
    virtual ~PDMIteration() { reset(); }

    /* The next item, valid until the next step or the reset; null at the
    ** end (the previous item is deleted then too). */
    Item *next()
    {
        Item *item = pending_ ? std::exchange(pending_, nullptr) : fetch();
        delete std::exchange(current_, item);
        return item;
    }
    /* The item the next step will hand out, fetched ahead and kept; null at
    ** the end. The current item stays valid. */
    Item *peek()
    {
        if (!pending_)
            pending_ = fetch();
        return pending_;
    }
    /* The item the last step handed out. */
    Item *current() const { return current_; }

private:
    Item *fetch() { return iterator_ ? iterator_->next() : nullptr; }

    PDMIterator<Item> *iterator_ = nullptr;
    Item *current_ = nullptr;
    Item *pending_ = nullptr;
};

using InstanceIteration = PDMIteration<PDMObject>;
using DependencyIteration = PDMIteration<Dependency>;
using AttributeIteration = PDMIteration<Attribute>;

/* The root of every interface. */
class PDMItem {
public:
    /* May be null. */
    virtual const char *get_name() = 0;
    virtual ~PDMItem() = default;
};

class AttributedObject : public virtual PDMItem {
public:
    virtual AttributeIteration get_attributes() = 0;
};

class ModifiableAttributedObject : public virtual PDMItem, public virtual AttributedObject {
public:
    virtual void delete_attributes(AttributedObject *source) = 0;
    virtual void reserved_attribute_op(void *unused) = 0;
    virtual void add_attribute(Attribute *attribute) = 0;
};

/* A parameter; the name is the parameter name. */
class Attribute : public virtual PDMItem {
public:
    /* Owned by the attribute; type codes 50 to 53. */
    virtual NeutralSymval *get_value() = 0;
    /* Both answer true in every implementation. */
    virtual bool reserved_query_a() = 0;
    virtual bool reserved_query_b() = 0;
    /* True stores the parameter with kind 3 instead of 1. */
    virtual bool is_restricted() { return false; }
    /* True writes it only into a header that allows PDM changes. */
    virtual bool needs_permission() { return false; }
};

class ModifiableAttribute : public virtual PDMItem, public virtual Attribute {
public:
    virtual bool reserved_set(void *unused) = 0;
};

class ModifiableAttributeEx : public virtual PDMItem, public virtual Attribute, public virtual ModifiableAttribute {
public:
    virtual void reserved_update(void *unused) = 0;
};

/* A model or a family-table instance. */
class PDMObject : public virtual PDMItem, public virtual AttributedObject {
public:
    virtual InstanceIteration get_instances() = 0;
    virtual DependencyIteration get_dependencies() = 0;
    virtual void open_read() = 0;
    virtual const char *get_revision() = 0;
    virtual const char *get_version() = 0;
    virtual const char *get_branch() = 0;
    virtual const char *get_release_level() = 0;
    /* The stamp of the last read from the PDM system (workspace version). */
    virtual int get_last_read() = 0;
    virtual bool is_modified() = 0;
    virtual int get_vyre_revnum() { return -1; }
    /* The application that owns the data. */
    virtual const char *get_application() = 0;
    virtual bool is_instance() = 0;
    /* The generic model of an instance. */
    virtual PDMObject *get_generic() = 0;
    /* The instance's name before a rename. */
    virtual const char *get_old_inst_name() = 0;
    virtual const char *get_application_name() = 0;
    virtual const char *get_directory() = 0;
    virtual const char *get_path() = 0;
    /* "" for a model, else the generic's get_name(). */
    virtual const char *get_generic_name();
    /* A model's get_name(); an instance's lower-cased instance form
    ** name<generic>.ext. In a process-wide buffer the next call overwrites. */
    virtual const char *get_file_name();
    virtual const char *get_sub_type() { return ""; }
    /* A lock text of the metamodel's table, or "". */
    virtual const char *get_lock_state() { return ""; }
    virtual void *reserved_lookup(int /*unused*/) { return nullptr; }
    virtual Metamodel *as_metamodel() { return nullptr; }
};

class ModifiablePDMObject : public virtual PDMItem,
                            public virtual AttributedObject,
                            public virtual PDMObject,
                            public virtual ModifiableAttributedObject {
public:
    virtual void delete_dependencies(const char *unused) = 0;
    virtual void reserved_dependency_op(void *unused) = 0;
    virtual void add_dependency(Dependency *dependency) = 0;
    virtual void add_instance(PDMObject *instance) = 0;
    virtual void delete_instances(PDMObject *unused) = 0;
    virtual void reserved_instance_op(void *unused) = 0;
    virtual void set_revision(const char *value) = 0;
    virtual void set_version(const char *value) = 0;
    virtual void set_branch(const char *value) = 0;
    virtual void set_release_level(const char *value) = 0;
    virtual void set_modified(bool value) = 0;
    virtual void set_last_read(int value) = 0;
    virtual void open_write() = 0;
};

/*
** One dependency of a model on another. Its attributes are the dependency's
** parameters; get_name is the name of the component holding it, or null.
*/
class Dependency : public virtual PDMItem, public virtual AttributedObject {
public:
    /* The model that depends. */
    virtual PDMObject *get_parent() = 0;
    /* The model depended on. */
    virtual PDMObject *get_child() = 0;
    virtual const char *get_application() = 0;
    /* get_name() of get_child(). */
    virtual const char *get_child_name();
    /* The child's full file name before its name last changed; null when
    ** there is none. */
    virtual const char *get_file_name() = 0;
    /* The dependency type bits, or a negative code. */
    virtual int get_type() = 0;
    virtual int get_count() = 0;
    /* The component id, -1 when none. */
    virtual int get_id() = 0;
    virtual const char *get_reason() = 0;
    virtual bool has_type_8000() = 0;
    virtual bool has_type_20a0000() = 0;
    virtual bool has_type_20() = 0;
    virtual bool has_type_200000() = 0;
};

class ModifiableDependency : public virtual PDMItem,
                             public virtual AttributedObject,
                             public virtual Dependency,
                             public virtual ModifiableAttributedObject {
public:
    virtual void reserved_op_1(void *unused) = 0;
    virtual void reserved_op_2(void *unused) = 0;
    virtual void reserved_op_3(void *unused) = 0;
    virtual void reserved_op_4(void *unused) = 0;
    virtual void reserved_op_5(void *unused) = 0;
    virtual void set_parent(const PDMObject &parent) = 0;
    virtual void set_child(const PDMObject &child) = 0;
    virtual void reserved_op_6(void *unused) = 0;
};
