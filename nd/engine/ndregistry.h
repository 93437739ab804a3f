/*
** The engine's two exchange registries and the model-key match they share.
**
** nd_main_registry holds the engine's registered chains and is what the
** extraction and merge drivers pair against; nd_env_registry stays empty
** and is the file core's current registry at all other times. Both are
** built by their load rows (main first) and destroyed at unload, deleting
** every registered chain; between those they are never null. Used under the
** process-wide API lock only.
*/
#pragma once

#include "nd/engine/ndexchange.h"

/* Model keys besides the file layer's object types. */
enum : int {
    ND_KEY_ANY_MODEL = -9, /* every supported model type */
    ND_KEY_ANY = -1,       /* anything */
};

/* In this order: a requested -1 matches; a requested -9 only a registered
** -9; a registered -9 any requested model type that has a name list; a
** registered -1 anything; otherwise equal keys. */
int nd_key_match(int registered, int requested);

extern ndregistry *nd_main_registry;
extern ndregistry *nd_env_registry;

/* Load and unload rows of the two registries. A load row that runs again
** keeps the registry it made. */
void nd_main_registry_load(void);
void nd_main_registry_unload(void);
void nd_env_registry_load(void);
void nd_env_registry_unload(void);
