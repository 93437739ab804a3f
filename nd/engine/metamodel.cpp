#include "nd/engine/metamodel.h"

namespace {

int g_register_dependency_renames = 1;

} // namespace

int set_register_dependency_renames(int value)
{
    const int previous = g_register_dependency_renames;
    g_register_dependency_renames = value;
    return previous;
}

int get_register_dependency_renames(void) { return g_register_dependency_renames; }
