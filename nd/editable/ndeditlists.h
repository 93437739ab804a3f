/*
** What the copies' list operations share, over an editable sequence
** xtcseq_m<Seq, W> whose elements are handed out as wrappers W of the ND
** interface D: appending, the visit that replaces elements, retargeting by
** a table of model descriptors, the wrappers' guard for absent lists, and
** the parameter and component-parameter edits by name.
*/
#pragma once

#include <cstdint>
#include <cstdio>

#include "jix/jixstd/services/xnamedcont.h"
#include "nd/editable/xtcseq_m.h"
#include "nd/gen/ndmoddeps_j03.h"

template <class L> inline int32_t ndlengthof(const xrchandle<L> &list) { return list.isNull() ? 0 : list->length(); }

/* A wrapper's operation on its copy, when there is a list or set to change;
** over an absent one it answers false and copies nothing. */
template <class W, class F> bool ndonpresent(W *wrapper, F operation)
{
    if (wrapper->current().isNull())
        return false;
    return operation(wrapper->modifiable().get());
}

/* Appends a new wrapper around the element, starting the sequence on first
** use; a null element is carried as a null element. */
template <class W, class Seq, class D>
void ndappendwrapped(xrchandle<xtcseq_m<Seq, W>> &list, const xrchandle<D> &element)
{
    if (list.isNull())
        list = new xtcseq_m<Seq, W>(xrchandle<Seq>());
    xrchandle<W> wrapper;
    if (!element.isNull())
        wrapper = new W(element);
    list->append(wrapper);
}

/* Each element once, in order, to the visitor (a null one as a null handle);
** an answer that is another object (identity decides, not equality) takes
** the element's place, unwrapped until it is next read through the list.
** True when some element was replaced.
**
** An element without a wrapper yet is lent one; when the visitor neither
** keeps that wrapper (its count decides) nor changes through it, the list
** stays as it was and the wrapper serves the next element. A wrapper kept,
** or changed and given back, takes the element's place as get would. */
template <class D, class Seq, class W, class V> bool ndvisiteach(const xrchandle<xtcseq_m<Seq, W>> &list, V &visitor)
{
    bool replaced = false;
    int32_t n = ndlengthof(list);
    xrchandle<W> spare;
    for (int32_t i = 0; i < n; i++) {
        W *lent = nullptr;
        xrchandle<D> given(list->wrapperat(i));
        if (given.isNull()) {
            xrchandle<D> element = list->view->get(i);
            if (!element.isNull()) {
                if (spare.isNull())
                    spare = new W(element);
                else
                    spare->repoint(element);
                lent = spare.get();
                given = lent;
            }
        }
        xrchandle<D> result = visitor.visit(given);
        bool same = result.get() == given.get();
        if (!same) {
            list->putunwrapped(i, result);
            replaced = true;
        }
        result.release();
        given.release();
        if (!lent)
            continue;
        bool held = xrcgetcount(xobjectof(lent)) > 1 || !lent->modified.isNull();
        if (held && same)
            list->set(i, spare);
        if (held)
            spare.release();
    }
    return replaced;
}

/* Points each dependency whose target's name, else its library name, is a
** key of the table at the model found there, when that model's Type equals
** the target's (compared in the target's width). A null element or one
** without target is left alone; a null target name raises jixXNull as a
** table key. */
template <class Seq, class W, class T> void ndretargeteach(const xrchandle<xtcseq_m<Seq, W>> &list, T *table)
{
    auto find = [table](const xstring &key) {
        xrchandle<ND_ModelDescriptor_J03> found;
        if (!table->lookup(static_cast<const char *>(key), &found))
            found = xrchandle<ND_ModelDescriptor_J03>();
        return found;
    };
    int32_t n = table ? ndlengthof(list) : 0;
    for (int32_t i = 0; i < n; i++) {
        xrchandle<W> element = list->get(i);
        xrchandle<ND_ModelDescriptor_J03> target = element.isNull() ? nullptr : element->getToModelDescriptor();
        if (target.isNull())
            continue;
        xstring type = target->getType();
        xrchandle<ND_ModelDescriptor_J03> found = find(target->getName());
        if (!found.isNull() && type == found->getType()) {
            element->retarget(found->getName(), found->getLibraryName());
            continue;
        }
        xstring library = target->getLibraryName();
        if (library.IsNull())
            continue;
        found = find(library);
        if (!found.isNull() && type == found->getType()) {
            xstring newLibrary = found->getLibraryName();
            element->retarget(target->getName(), newLibrary.IsNull() ? found->getName() : newLibrary);
        }
    }
}

/* Each element of a plain sequence (none when it is null), in order. */
template <class S, class F> void ndeachof(const xrchandle<S> &sequence, F operation)
{
    int32_t n = ndlengthof(sequence);
    for (int32_t i = 0; i < n; i++)
        operation(sequence->get(i));
}

/* A parameter's name: its definition's VyrEName; null without a definition. */
template <class P> xstring ndparametername(P *parameter)
{
    auto definition = parameter->getDefinition();
    return definition.isNull() ? xstring() : definition->getVyrEName();
}

/* Removes the first parameter of that name (compared exactly, in the width
** the parameter's name carries); a null element, a parameter without
** definition and a null name match nothing. True when one was removed. */
template <class Seq, class W> bool ndremovenamed(const xrchandle<xtcseq_m<Seq, W>> &list, const xstring &name)
{
    if (name.IsNull())
        return false;
    int32_t n = ndlengthof(list);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<W> parameter = list->get(i);
        if (parameter.isNull())
            continue;
        xstring own = ndparametername(parameter.get());
        if (!own.IsNull() && own == name) {
            list->remove(i, i + 1);
            return true;
        }
    }
    return false;
}

/* Each parameter whose name is a key of the table gets the value found
** through assign; true when some name was a key. A null table holds none. */
template <class Seq, class W, class Table, class Assign>
bool ndassignnamed(const xrchandle<xtcseq_m<Seq, W>> &list, Table *table, Assign assign)
{
    bool assigned = false;
    int32_t n = table ? ndlengthof(list) : 0;
    for (int32_t i = 0; i < n; i++) {
        xrchandle<W> parameter = list->get(i);
        if (parameter.isNull() || parameter->getDefinition().isNull())
            continue;
        typename Table::ndvalue found;
        if (table->lookup(static_cast<const char *>(ndparametername(parameter.get())), &found)) {
            assign(parameter.get(), found);
            assigned = true;
        }
    }
    return assigned;
}

/* A table of the one entry: the narrow form of name to value. */
template <class Table, class Value> xrchandle<Table> ndtableof(const xstring &name, const Value &value)
{
    xrchandle<Table> table(new Table());
    table->set(static_cast<const char *>(name), value);
    return table;
}

/* Each dependency with a component, with its component key ("%d" of the
** Id), to visit; true when some visit found its key. */
template <class Seq, class W, class Visit> bool ndeachcomponent(const xrchandle<xtcseq_m<Seq, W>> &list, Visit visit)
{
    bool found = false;
    int32_t n = ndlengthof(list);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<W> element = list->get(i);
        if (element.isNull())
            continue;
        xrchandle<ND_Component_J03> component = element->getComponent();
        if (component.isNull())
            continue;
        char id[16];
        snprintf(id, sizeof id, "%d", component->getId());
        if (visit(element.get(), id))
            found = true;
    }
    return found;
}

/* For each dependency with a component whose key is in the table, the
** dependency's wrapper takes out the parameter named there (copying the
** dependency). True when some key was found, whatever was removed. */
template <class Seq, class W>
bool ndremovecomponentparameters(const xrchandle<xtcseq_m<Seq, W>> &list, xstringdictionary *table)
{
    return table && ndeachcomponent(list, [table](W *element, const char *id) {
               xstring name;
               if (!table->lookup(id, &name))
                   return false;
               element->removeParameter(name);
               return true;
           });
}

/* For each dependency with a component whose key is in the table, the
** dependency's wrapper receives the parameter found there (a wrapper of its
** own around the one object). True when some key was found, whatever the
** addition gave. */
template <class Seq, class W, class P>
bool ndaddcomponentparameters(const xrchandle<xtcseq_m<Seq, W>> &list, xtcdictionary<xrchandle<P>> *table)
{
    return table && ndeachcomponent(list, [table](W *element, const char *id) {
               xrchandle<P> parameter;
               if (!table->lookup(id, &parameter))
                   return false;
               element->addParameter(parameter);
               return true;
           });
}

/* A model copy's operation that hands the edit to the sub-wrapper holding the
** attribute, and (second form) the model wrapper's, which copies the model
** first, also when nothing else changes. Over no model nothing is copied. */
#define ND_MODEL_COPY_FORWARD(model, holder, operation, params, args)                                                  \
    bool model##_mi::operation params { return !holder.isNull() && holder->operation args; }

#define ND_MODEL_FORWARD(model, holder, operation, params, args)                                                       \
    ND_MODEL_COPY_FORWARD(model, holder, operation, params, args)                                                      \
    bool model##_m::operation params                                                                                   \
    {                                                                                                                  \
        xrchandle<model##_mi> copy = modifiable();                                                                     \
        return !copy.isNull() && copy->operation args;                                                                 \
    }
