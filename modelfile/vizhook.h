/*
** Host functions the model-file layer looks up by name.
*/
#pragma once

#include "coretools/vyrbind.h"

/* The function bound under name, or null while the name is unbound or bound
** back to nothing (the lookup then answers with the unbound stub). */
template <class Fn> Fn viz_host_hook(const char *name)
{
    const vyr_func_ptr fn = vyr_call(name);
    return fn == vyr_get_unbound_stub() ? nullptr : reinterpret_cast<Fn>(fn);
}
