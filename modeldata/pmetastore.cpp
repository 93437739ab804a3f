/*
 * Keeps one process-wide switch whose setter returns the old value for restoring.
 */
#include "modeldata/pmetastore.h"

namespace {

int g_store_p_obj = 0;

} // namespace

int pmeta_get_store_p_obj(void) { return g_store_p_obj; }

int pmeta_set_store_p_obj(int value)
{
    const int previous = g_store_p_obj;
    g_store_p_obj = value;
    return previous;
}
