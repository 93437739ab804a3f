/*
** Processes. See qmoprocess.h.
*/
#include "basictk/baselib/baselibsrc/qmoprocess.h"

/* Made on first use, so the library's start-up holds no constructor of it. */
qmoProcess::DefaultStream &qmoProcess::GetDefaultStream()
{
    static DefaultStream defaultStream;
    return defaultStream;
}
