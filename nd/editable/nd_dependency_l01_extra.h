/*
** Editing operations of the L01 dependency wrapper.
*/
#pragma once

#include "jix/jixstd/strlibsrc/xstring.h"

/* Copies the dependency and points the copy at another model. */
#define ND_Dependency_L01_m_EXTRA void retarget(xstring name, xstring libraryName);
#define ND_Dependency_L01_mi_EXTRA
