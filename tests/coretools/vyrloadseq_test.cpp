/*
** This executable's load: the rows of the libraries it links, run by its own
** constructor as the shared library's constructor runs them (the character
** sets' row among them sets the running mode the conversions read).
*/
#include "basictk/rtlcore/qmoloadseq.h"

__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }
