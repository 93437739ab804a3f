/*
** This executable's load: the rows of the libraries it links, run by its
** own constructor, as the shared library's constructor runs them.
*/
#include "basictk/rtlcore/qmoloadseq.h"

__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }
