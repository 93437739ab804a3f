/*
** The shared library's one constructor: it runs the load sequence, the rows
** of every library linked into it, in their order. Test executables link the
** libraries without this one and run the sequence from their own set-up.
*/
#include "basictk/rtlcore/qmoloadseq.h"

__attribute__((constructor)) static void vyrLibraryLoad() { qmoRunLoadSequence(); }
