#include "fileaccess/searchswitch.h"

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

/* Changed flag, then components 0 to 14: the object directory, workspace,
** common space, current directory and project directory searched by default. */
int switches[SEARCH_SWITCHES] = {0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

} // namespace

extern "C" {

int search_switch_set(int component, int value)
try {
    return search_switch_copy_set(switches, component, value);
}
QMO_C_CATCH(qmoNullConv)

int search_switch_get(int component)
try {
    return component < 0 || component >= SEARCH_COMPONENTS ? 0 : switches[component + 1];
}
QMO_C_CATCH(qmoNullConv)

int *search_switches(void)
try {
    return switches;
}
QMO_C_CATCH(qmoNullConv)

int search_switch_copy_set(int *array, int component, int value)
try {
    if (!array || component < 0 || component >= SEARCH_COMPONENTS)
        return 0;
    int previous = array[component + 1];
    if (previous != value)
        array[0] = 1;
    array[component + 1] = value;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
