/*
** The model ND builders.
*/
#include "nd/engine/ndbuild.h"
