/*
** The property tests' map: one reference held for the test's lifetime.
*/
#pragma once

#include "basictk/baselib/logging/qmopropmap.h"

struct MapRef {
    MapRef() : map(new qmoPropertyMap) { map->AddRef(); }
    ~MapRef() { map->Release(); }
    qmoPropertyMap *operator->() const { return map; }
    qmoPropertyMap *map;
};
