/*
** qmoDestroyList. See qmodstrlist.h.
*/
#include "basictk/baselib/baselibsrc/qmodstrlist.h"

#include "basictk/rtlcore/qmohooks.h"

// An intrusive list: construction pushes a member on the front of its group, and DestroyAll pops
// from the front, marking each member so that its destructor lets the delete through.
qmoDestroyList::qmoDestroyList(qmoDestroyList *&group) : m_next(group) { group = this; }

qmoDestroyList::~qmoDestroyList()
{
    if (m_next != this)
        qmoAbort("Attempt to delete group destroyable object explicitly", "basictk/baselib/baselibsrc/qmodstrlist", 30);
}

void qmoDestroyList::DestroyAll(qmoDestroyList *&group)
{
    while (group) {
        qmoDestroyList *member = group;
        // The group moves on before the delete, so a member constructed by that destructor goes in
        // front and is destroyed by this loop too.
        group = member->m_next;
        member->m_next = member;
        delete member;
    }
}
