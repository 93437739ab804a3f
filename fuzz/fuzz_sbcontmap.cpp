// The sandbox's content-map reader over any bytes: it ends with a verdict,
// and every entry it keeps has a path from one complete line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/sandbox/qmosbcontmap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = tmpfile();
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    rewind(f);
    qmoSbContentMap map;
    int line = 0;
    qmoSbMapRead r = qmoSbReadContentMap(f, map, &line);
    fclose(f);
    if (r != QMO_SB_MAP_OK && line < 1)
        abort();
    if (map.entries.size() > size)
        abort();
    return 0;
}
