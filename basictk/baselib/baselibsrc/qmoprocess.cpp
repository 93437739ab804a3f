/*
** Processes. See qmoprocess.h.
*/
#include "basictk/baselib/baselibsrc/qmoprocess.h"

namespace {
/* Constant-initialised: usable before and after every static constructor. */
qmoProcess::DefaultStream defaultStream;
} // namespace

qmoProcess::DefaultStream &qmoProcess::GetDefaultStream() { return defaultStream; }
