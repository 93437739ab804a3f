/*
 * Answers the compressor choice from one static variable, initially zero.
 */
#include "fileaccess/pfazlib.h"

namespace {

int g_zlib = 0;

} // namespace

int pfa_zlib_switch(void) { return g_zlib; }
