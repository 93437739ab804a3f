/*
** The copy of a J01 parameter value is the implementation class's own.
*/
#pragma once

#include "nd/schema/ndpobject_j01_mi.h"
