/*
** What the copies' list operations share, over an editable sequence
** xtcseq_m<Seq, W> whose elements are handed out as wrappers W of the ND
** interface D: appending, the visit that replaces elements, retargeting by
** a table of model descriptors, and the wrappers' guard for absent lists.
*/
#pragma once

#include <cstdint>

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
** the element's place, wrapped. True when some element was replaced. */
template <class D, class Seq, class W, class V> bool ndvisiteach(const xrchandle<xtcseq_m<Seq, W>> &list, V &visitor)
{
    bool replaced = false;
    int32_t n = ndlengthof(list);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<D> given(list->get(i).get());
        xrchandle<D> result = visitor.visit(given);
        if (result.get() != given.get()) {
            xrchandle<W> wrapper;
            if (!result.isNull())
                wrapper = new W(result);
            list->set(i, wrapper);
            replaced = true;
        }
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
