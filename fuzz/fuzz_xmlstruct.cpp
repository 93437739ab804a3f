// Any bytes as a host's XML document (the test host's text form,
// tests/modelfile/vizxmlhost_testutil.h) read as a structure in the codec's
// XML form over a table that holds every value type and array kind. A
// record that reads is written, read back and written again: the two
// documents must be equal. What the reads allocated is released through
// the table, so the leak checker sees every block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modelfile/vizstruct.h"
#include "modelfile/vizxmldoc.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/vizxmlhost_testutil.h"

namespace {

VizDdTables &tables()
{
    static VizDdTables t;
    return t;
}

std::string write_doc(VizTestAll *record)
{
    VizXmlHandle h;
    viz_writestruct(h.f, 0, &tables().all, record, nullptr);
    if (!h.doc.open.empty() || h.doc.stray_pops)
        abort(); /* every node the write opened it closed */
    return viz_xml_text(h.doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        viz_xml_host_bind();
        return xml_ddt_register_entry("test_entry", &tables().all) == 0;
    }();
    if (!ready)
        abort();
    VizXmlHandle in;
    if (!viz_xml_parse(std::string(reinterpret_cast<const char *>(data), size), in.doc))
        return 0;
    VizTestAll *first = nullptr;
    if (in.read(&tables().all, &first) == 0 && first) {
        const std::string once = write_doc(first);
        VizXmlHandle again;
        VizTestAll *second = nullptr;
        if (!viz_xml_parse(once, again.doc) || again.read(&tables().all, &second) != 0) {
            fprintf(stderr, "our own document does not read:\n%s", once.c_str());
            abort();
        }
        const std::string twice = write_doc(second);
        if (twice != once) {
            fprintf(stderr, "written:\n%s\nread and written again:\n%s", once.c_str(), twice.c_str());
            abort();
        }
        viz_test_free_all(second);
    }
    viz_test_free_all(first);
    return 0;
}
