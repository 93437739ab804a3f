/*
** The session's application user data at the edges of a model file: the
** tail writer hands an output to "load_user_data", the line reader hands
** the trailer of an old file ("#VIZ_USER_DATA" blocks after the end line)
** to "unload_user_data". Both belong to the model's item in the session
** name list of the file's object type; a file whose model the session does
** not list has no user data to write or to take.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when the user data were written, 0 on failure or when nothing applies. */
int load_user_data(VIZ_FILE *file);
/* line holds the trailer's first head line; name (260 units, may be empty)
** the model's name. 1 when every block was complete, else 0. */
int unload_user_data(char *name, VIZ_FILE *file, char *line, int size);

VYR_END_C
