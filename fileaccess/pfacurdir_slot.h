/*
** The variable that holds the current-directory record, for the code that
** makes and replaces it.
*/
#pragma once

#include "fileaccess/pfafile.h"

pfa_file **pfa_cur_dir_slot(void);

class thrMutex;
/* The layer mutex: null while one thread runs. */
thrMutex *pfa_layer_lock(void);
