/*
** Records of the metadata store written through their tables and read
** back, in the text forms, over scratch model-file handles.
*/
#pragma once

#include <string>

#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/viztext_testutil.h"

namespace mdtest {

/* The text of record written through table at level 0. */
inline std::string write_text(VIZ_DD_ENTRY *table, void *record, int body)
{
    VizTestHandle out;
    VIZ_FILE *f = out.write(1474, body);
    EXPECT_GE(viz_writestruct(f, 0, table, record, nullptr), 0);
    return out.written();
}

/* Reads text (its record line, then the fields) into *out, a new record of
** a pointer table; the read's result, -1 without a record line. */
template <class T> int read_text(const std::string &text, int body, VIZ_DD_ENTRY *table, T **out)
{
    VizTestHandle in;
    VIZ_FILE *g = in.read(text, 1474, body);
    char line[VIZ_LINE_SIZE];
    *out = nullptr;
    if (viz_read_first_level(g) != 1 || !viz_get_level_line(g, line, 0))
        return -1;
    return viz_readstruct(g, 1, table, out);
}

} // namespace mdtest
