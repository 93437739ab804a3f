// A thread's recorded event files over any bytes (split into ".events" and
// ".args" by the first byte): the reader ends with a verdict, and no item
// read leaves its record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/sandbox/qmosbcontroller.h"

namespace {

// Set once at startup and reused: each input overwrites the same t.events and t.args here.
std::string dir;

bool put(const std::string &path, const uint8_t *data, size_t size)
{
    // Mode "wb" truncates, so nothing of a longer earlier input stays behind the new bytes.
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(data, 1, size, f);
    return fclose(f) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    char templ[] = "/tmp/fuzz_sbevents.XXXXXX";
    // mkdtemp writes the final name into templ itself, so templ must be a writable array; dir
    // keeps a copy because templ ends with this function.
    if (!mkdtemp(templ))
        abort();
    dir = templ;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The split never exceeds size - 1, so the length left for ".args" can't wrap below zero. With
    // size 5, a first byte of 2 gives two bytes to each file; a first byte of 200 gives all four
    // to ".events".
    size_t split = data[0] < size ? data[0] : size - 1;
    if (!put(dir + "/t.events", data + 1, split) || !put(dir + "/t.args", data + 1 + split, size - 1 - split))
        return 0;
    qmoSbRecordReader reader;
    if (!reader.Open(dir + "/t.events", dir + "/t.args"))
        return 0;
    qmoSbRecordHeader h;
    int records = 0;
    while (reader.ReadHeader(h) == qmoSbRecordReader::OK) {
        int32_t length = 0;
        if (reader.ReadLength(&length) != qmoSbRecordReader::OK)
            break;
        // More records than input bytes would mean that the reader hands out records without
        // consuming anything.
        if (++records > (int)size)
            abort();
        qmoSbItems items(&reader.Args(), length);
        std::string text;
        int32_t v = 0;
        for (int i = 0; items.Ok(); i++) {
            int64_t before = items.Left();
            bool ok = i % 2 ? items.GetText(&text) : items.GetInt(&v);
            // Each successful read must shrink what is left without taking it below zero. This
            // also keeps the loop finite, as its only exit is Ok() turning false.
            if (ok && (items.Left() < 0 || items.Left() >= before))
                abort();
        }
    }
    reader.Close();
    return 0;
}
