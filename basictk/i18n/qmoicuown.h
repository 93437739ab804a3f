/*
** Owners of ICU objects, over the platform layer's owner template (which
** cannot name ICU itself): each closes its object when it goes out of
** scope, so no early return leaks one.
*/
#pragma once

#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include "platform/platown.h"

using qmoConverterOwner = platOwner<UConverter *, ucnv_close>;
using qmoUSetOwner = platOwner<USet *, uset_close>;
using qmoCaseMapOwner = platOwner<UCaseMap *, ucasemap_close>;
