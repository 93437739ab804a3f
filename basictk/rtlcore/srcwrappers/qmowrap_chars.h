/*
** Types and default implementations of the character, collation and
** conversion slots.
*/
#pragma once

#include <strings.h>
