/*
** The stamped build values behind their "$#" markers. A stamping tool finds
** a marker in the binary and overwrites the text after it, up to the end of
** the field; tests write them the same way.
*/
#pragma once

#include "platform/vyrexport.h"

/* Bytes of one stamp field, marker included. */
#define VYR_STAMP_SIZE 32
/* The marker "$#" digit "#" before each value. */
#define VYR_STAMP_TEXT_OFFSET 4

VYR_BEGIN_C

extern char vyr_datecode_stamp[VYR_STAMP_SIZE];
extern char vyr_buildcode_stamp[VYR_STAMP_SIZE];
extern char vyr_versiontext_stamp[VYR_STAMP_SIZE];

VYR_END_C
