/*
** The ND tests run after the load sequence, as a host sees the library; the
** cold-cache cases run in a child of this executable that skips it.
*/
#include <gtest/gtest.h>

#include <cstdlib>

#include "basictk/rtlcore/qmoloadseq.h"

__attribute__((constructor)) static void loadRows()
{
    if (!getenv("VYR_ND_COLD"))
        qmoRunLoadSequence();
}
