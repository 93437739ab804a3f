/*
** The editable collections a modified copy holds for a schema sequence or
** dictionary whose elements have wrappers: they hand elements out as their
** wrappers and always present the current content as a genuine schema
** collection (`view`), which is what getters and the serializer see.
**
** Sequence invariants: `view` is the wrapper's own sequence, never the
** source's; once `wrappers` exists it is as long as `view`, and element i of
** `wrappers` is null (view i is an element not wrapped yet: the source's, or
** one put in unwrapped) or a wrapper W (view i is W). `wrappers` is made on demand: current, length, remove and
** clear never make it. Changes go to `wrappers` first, then to `view`, so an
** index error leaves both as they were; removals go to `view` first.
**
** Dictionary: `wrappers` wraps every entry at once when first needed; `view`
** changes only through set and setValueAt. Once `wrappers` exists, positions
** are its buckets: setValueAt and removeAt map a position to its key there and
** act on that key in `view`, whose bucket order may differ. Entries are
** copied under every key a bucket holds, the empty key included.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"

template <class Seq, class Elem_m> class xtcseq_m : public xtaisequence<xrchandle<Elem_m>> {
public:
    typedef xrchandle<Elem_m> handle;
    typedef typename Seq::ndvalue ndhandle;
    typedef xtcsequence<handle> wrapperseq;

    explicit xtcseq_m(xrchandle<Seq> source) : view(new Seq())
    {
        if (source.isNull())
            return;
        int32_t n = source->length();
        for (int32_t i = 0; i < n; i++)
            view->append(source->get(i));
    }
    ~xtcseq_m() override
    {
        wrappers.release();
        view.release();
    }

    xrchandle<Seq> current() { return view; }

    int32_t length() override { return view->length(); }
    handle get(int32_t i) override
    {
        xrchandle<wrapperseq> w = ensureWrappers();
        if (w->get(i).isNull()) {
            ndhandle element = view->get(i);
            if (!element.isNull()) {
                handle made(new Elem_m(element));
                w->set(i, made);
                view->set(i, asnd(made));
            }
        }
        return w->get(i);
    }
    void set(int32_t i, handle element) override
    {
        ensureWrappers()->set(i, element);
        view->set(i, asnd(element));
    }
    void append(handle element) override
    {
        ensureWrappers()->append(element);
        view->append(asnd(element));
    }
    void add(handle element) override
    {
        handle copy(element);
        append(copy);
    }
    void insert(int32_t i, handle element) override
    {
        ensureWrappers()->insert(i, element);
        view->insert(i, asnd(element));
    }
    void insertAll(int32_t i, xtaisequence<handle> *other) override
    {
        xrchandle<wrapperseq> w = ensureWrappers();
        if (!other)
            return;
        int32_t n = other->length();
        for (int32_t k = 0; k < n; k++) {
            handle element = other->get(k);
            w->insert(i + k, element);
            view->insert(i + k, asnd(element));
        }
    }
    void remove(int32_t from, int32_t to) override
    {
        view->remove(from, to);
        if (!wrappers.isNull())
            wrappers->remove(from, to);
    }
    void clear() override
    {
        view->clear();
        if (!wrappers.isNull())
            wrappers->clear();
    }

    /* Element i's wrapper when it has one; makes none. */
    Elem_m *wrapperat(int32_t i) { return wrappers.isNull() ? nullptr : wrappers->get(i).get(); }
    /* Element i becomes the object itself, wrapped again when next read. */
    void putunwrapped(int32_t i, const ndhandle &element)
    {
        if (!wrappers.isNull())
            wrappers->set(i, handle());
        view->set(i, element);
    }

    xrchandle<wrapperseq> ensureWrappers()
    {
        if (wrappers.isNull()) {
            xrchandle<wrapperseq> made(new wrapperseq());
            int32_t n = view->length();
            for (int32_t i = 0; i < n; i++)
                made->append(handle());
            wrappers = made;
        }
        return wrappers;
    }

    xrchandle<Seq> view;
    xrchandle<wrapperseq> wrappers;

private:
    static ndhandle asnd(const handle &w) { return ndhandle(w.get()); }
};

template <class Dict, class Elem, class Elem_m> class xtcdict_m : public xtaidictionary<xrchandle<Elem_m>> {
public:
    typedef xrchandle<Elem_m> handle;
    typedef xrchandle<Elem> ndhandle;
    typedef xtcdictionary<handle> wrapperdict;

    explicit xtcdict_m(xrchandle<Dict> source) : view(new Dict())
    {
        if (source.isNull())
            return;
        int32_t n = source->slotCount();
        for (int32_t i = 0; i < n; i++) {
            xstring key;
            ndhandle value;
            if (source->getKeyAt(i, &key) && source->getValueAt(i, &value))
                view->set(static_cast<const char *>(key), value);
        }
    }
    ~xtcdict_m() override
    {
        wrappers.release();
        view.release();
    }

    xrchandle<Dict> current() { return view; }

    /* Positions are the wrappers side's once it exists: the by-position
    ** operations work on its buckets. */
    int32_t slotCount() override { return wrappers.isNull() ? view->slotCount() : wrappers->slotCount(); }
    bool lookup(const char *key, handle *out) override { return ensureWrappers()->lookup(key, out); }
    void set(const char *key, handle value) override
    {
        ensureWrappers()->set(key, value);
        view->set(key, ndhandle(value.get()));
    }
    bool getKeyAt(int32_t i, xstring *out) override { return ensureWrappers()->getKeyAt(i, out); }
    bool getValueAt(int32_t i, handle *out) override { return ensureWrappers()->getValueAt(i, out); }
    bool setValueAt(int32_t i, handle value) override
    {
        xrchandle<wrapperdict> w = ensureWrappers();
        xstring key;
        if (!keyAt(w, i, &key))
            return false;
        w->setValueAt(i, value);
        view->set(static_cast<const char *>(key), ndhandle(value.get()));
        return true;
    }
    bool remove(const char *key) override
    {
        if (!key)
            return false;
        bool removed = view->remove(key);
        if (!wrappers.isNull())
            removed = wrappers->remove(key) || removed;
        return removed;
    }
    bool removeAt(int32_t i) override
    {
        if (wrappers.isNull())
            return view->removeAt(i);
        xstring key;
        if (!keyAt(wrappers, i, &key))
            return false;
        view->remove(static_cast<const char *>(key));
        return wrappers->removeAt(i);
    }
    void clear() override
    {
        view->clear();
        if (!wrappers.isNull())
            wrappers->clear();
    }

    xrchandle<wrapperdict> ensureWrappers()
    {
        if (wrappers.isNull()) {
            xrchandle<wrapperdict> made(new wrapperdict());
            int32_t n = view->slotCount();
            for (int32_t i = 0; i < n; i++) {
                xstring key;
                ndhandle value;
                if (view->getKeyAt(i, &key) && view->getValueAt(i, &value))
                    made->set(static_cast<const char *>(key), handle(new Elem_m(value)));
            }
            wrappers = made;
        }
        return wrappers;
    }

    xrchandle<Dict> view;
    xrchandle<wrapperdict> wrappers;

private:
    /* The key of bucket i of the wrappers side; the index errors are that
    ** table's, raised before anything changes. */
    static bool keyAt(const xrchandle<wrapperdict> &w, int32_t i, xstring *key)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        if (i >= w->slotCount())
            jix_raise_dict_index(w.get(), i);
        return w->getKeyAt(i, key);
    }
};
