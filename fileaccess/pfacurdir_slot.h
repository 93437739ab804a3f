/*
** The variable that holds the current-directory record, for the code that
** makes and replaces it.
*/
#pragma once

#include "fileaccess/pfafile.h"

pfa_file **pfa_cur_dir_slot(void);
