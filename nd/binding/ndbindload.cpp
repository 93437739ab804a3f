/*
** The ND bindings' load row: every module's field-name constants and
** registration in the generated order, before the descriptors are forced;
** at unload the constants go back to the null string in reverse order,
** while the serializer's maps and the reference-count mutex stay.
*/
#include "basictk/rtlcore/qmoloadseq.h"
#include "nd/binding/ndbind.h"

namespace {

void ndbindload() { ndbindall(ndbindtable, ndbindcount); }
void ndbindexit() { ndbindunload(ndbindtable, ndbindcount); }

} // namespace

QMO_LOAD_ROW(ndLoadRowBindings, QMO_LOAD_ND_BINDINGS, ndbindload, ndbindexit);
