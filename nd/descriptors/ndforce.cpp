/*
** The ND load row. See ndforce.h.
*/
#include "nd/descriptors/ndforce.h"

#include <cstdio>
#include <exception>

#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixstd/services/jixexcept.h"

bool ndloadstep(const char *module, const char *kind, const char *done, void (*step)(const void *), const void *arg)
{
    const char *what = nullptr;
    xstring text;
    try {
        step(arg);
        return true;
    } catch (xthrowable *e) {
        jixXException *x = jixXException::tryNarrow(xobjectof(e));
        text = x ? x->getDescription() : xstring();
        what = text.IsNull() ? "an exception of the object library" : (const char *)text;
        xrcrelease(xobjectof(e));
    } catch (const std::exception &e) {
        fprintf(stderr, "vyrend: the ND %s of module %s were not %s: %s\n", kind, module, done, e.what());
        return false;
    } catch (...) {
        what = "an unknown exception";
    }
    fprintf(stderr, "vyrend: the ND %s of module %s were not %s: %s\n", kind, module, done, what);
    return false;
}

int32_t ndforceall(const ndforcerow *rows, int32_t count)
{
    int32_t failed = 0;
    for (int32_t i = 0; i < count; i++)
        if (!ndloadstep(
                rows[i].module, "descriptors", "built",
                [](const void *row) { static_cast<const ndforcerow *>(row)->force(); }, &rows[i]))
            failed++;
    return failed;
}

void ndforcedescriptors() { ndforceall(ndforcetable, ndforcecount); }

QMO_LOAD_ROW(ndLoadRowDescriptors, QMO_LOAD_ND_DESCRIPTORS, ndforcedescriptors, nullptr);
