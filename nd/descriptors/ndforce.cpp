/*
** The ND load row. See ndforce.h.
*/
#include "nd/descriptors/ndforce.h"

#include <cstdio>
#include <exception>
#include <string>

#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixstd/services/jixexcept.h"

bool ndloadstep(const char *module, const char *kind, const char *done, void (*step)(const void *), const void *arg)
{
    std::string what;
    try {
        step(arg);
        return true;
    } catch (xthrowable *e) {
        // A thrown object that is no jixXException narrows to null here and, like one with a null
        // description, gets the generic wording.
        jixXException *x = jixXException::tryNarrow(xobjectof(e));
        xstring text = x ? x->getDescription() : xstring();
        what = text.IsNull() ? "an exception of the object library" : (const char *)text;
        // Caught by pointer, so leaving the handler frees nothing; the reference is dropped only
        // after the text is copied into what.
        xrcrelease(xobjectof(e));
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
        what = "an unknown exception";
    }
    fprintf(stderr, "vyrend: the ND %s of module %s were not %s: %s\n", kind, module, done, what.c_str());
    return false;
}

int32_t ndforceall(const ndforcerow *rows, int32_t count)
{
    int32_t failed = 0;
    // The lambda captures nothing, so it converts to the plain step pointer and gets its row
    // through arg.
    for (int32_t i = 0; i < count; i++)
        if (!ndloadstep(
                rows[i].module, "descriptors", "built",
                [](const void *row) { static_cast<const ndforcerow *>(row)->force(); }, &rows[i]))
            failed++;
    return failed;
}

// The failure count is dropped, so a failed module shows only on standard error.
void ndforcedescriptors() { ndforceall(ndforcetable, ndforcecount); }

// The null exit function means this row undoes nothing at unload.
QMO_LOAD_ROW(ndLoadRowDescriptors, QMO_LOAD_ND_DESCRIPTORS, ndforcedescriptors, nullptr);
