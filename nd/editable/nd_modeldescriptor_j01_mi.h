/*
** The copy of a J01 model descriptor is the implementation class's own.
*/
#pragma once

#include "nd/schema/ndpobject_j01_mi.h"
