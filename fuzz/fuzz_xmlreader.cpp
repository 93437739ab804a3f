// The XML reader: arbitrary bytes read as a document into objects through a
// pooled serializer, and whatever was read written back. Every refusal must
// arrive as a jixXSerialization; nothing may crash, hang or leak. Each
// refusal prints its message: run with -close_fd_mask=2.
#include <cstdint>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "platform/platcodeset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        platCodeSetSelect("C.UTF-8");
        bool ok = qmoRtlCoreSetup() == E_OK;
        jix_objmodel_load();
        jix_soap_load();
        return ok;
    }();
    if (!ready)
        return 0;
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    try {
        qmoMemStream in(new std::stringbuf(std::string((const char *)data, size)), nullptr);
        xany value = s->deserialize(in, nullptr);
        qmoMemStream out;
        if (out.Open())
            s->serialize(out, value);
    } catch (xthrowable *e) {
        if (!jixXSerialization::tryNarrow(e))
            __builtin_trap();
        xrcrelease(e);
    }
    s->release();
    return 0;
}
