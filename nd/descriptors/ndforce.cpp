/*
** The ND load row. See ndforce.h.
*/
#include "nd/descriptors/ndforce.h"

#include <cstdio>
#include <exception>

#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixstd/services/jixexcept.h"

namespace {

void report(const char *module, const char *what)
{
    fprintf(stderr, "vyrend: the ND descriptors of module %s were not built: %s\n", module, what);
}

} // namespace

int32_t ndforceall(const ndforcerow *rows, int32_t count)
{
    int32_t failed = 0;
    for (int32_t i = 0; i < count; i++) {
        try {
            rows[i].force();
        } catch (xthrowable *e) {
            failed++;
            jixXException *x = jixXException::tryNarrow(xobjectof(e));
            xstring text = x ? x->getDescription() : xstring();
            report(rows[i].module, text.IsNull() ? "an exception of the object library" : (const char *)text);
            xrcrelease(xobjectof(e));
        } catch (const std::exception &e) {
            failed++;
            report(rows[i].module, e.what());
        } catch (...) {
            failed++;
            report(rows[i].module, "an unknown exception");
        }
    }
    return failed;
}

void ndforcedescriptors() { ndforceall(ndforcetable, ndforcecount); }

QMO_LOAD_ROW(ndLoadRowDescriptors, QMO_LOAD_ND_DESCRIPTORS, ndforcedescriptors, nullptr);
