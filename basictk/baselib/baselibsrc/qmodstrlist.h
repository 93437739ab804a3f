/*
** qmoDestroyList: members of a group destroyed together.
**
** A group is a pointer to its first member, owned by whoever destroys the
** group; a member links itself in front at construction. While the group
** destroys a member, the member's link points to itself: any other delete
** of a member stops the process, since it would leave the group pointing
** at freed memory.
*/
#pragma once

#include "platform/vyrexport.h"

class VYR_EXPORT qmoDestroyList {
public:
    explicit qmoDestroyList(qmoDestroyList *&group);
    virtual ~qmoDestroyList();

    /* Deletes every member, most recently constructed first; the group ends
    ** empty. */
    static void DestroyAll(qmoDestroyList *&group);

private:
    qmoDestroyList *m_next;
};
