// Record streams. A 256 MiB binary file read with pfa_read_file ("rb") in
// 4 KiB and 64 KiB requests against fread into the same buffer; 64 KiB
// blocks written with pfa_write_file against fwrite. 64 MiB of UTF-8 text
// (mixed scripts) read line by line with pfa_fgets, passed through, against
// glibc fgets; the same text stored as UTF-16LE read whole with pfa_fgets
// against ICU's ucnv_convert of the whole buffer to UTF-8 (no file reading);
// 64 KiB blocks of the text written with pfa_write_file into a UTF-16LE file
// against ucnv_convert of the block plus fwrite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unicode/ucnv.h>
#include <unistd.h>
#include <vector>

#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"

namespace {

// Times record stream reads and writes against stdio and ICU on files of fixed content. The first
// use of files() builds the inputs in a fresh temporary directory, and its destructor removes them
// at exit. The record benchmarks open a record on one of those paths, loop over it and close it;
// in the request, line and block loops both sides rewind at the end of the data, so the iteration
// count is not tied to the file size. Text throughput is counted in UTF-8 bytes on both sides,
// whichever encoding is on disk.
constexpr size_t BINARY_SIZE = size_t(256) << 20;
constexpr size_t TEXT_SIZE = size_t(64) << 20;
// Longer than any line of the generated text, the longest of which has 67 bytes, so one call can
// return a whole line with its newline and terminator.
constexpr int LINE = 1024;

struct Files {
    std::string dir, binary, text, text16, out;
    std::string utf8; /* the text in memory */
    Files()
    {
        // Runs before any record exists: the benchmarks name their path through files(), and that
        // argument is evaluated before openRecord() allocates.
        qmoRunLoadSequence();
        const char *tmp = getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench.XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and the paths below can only be built after it.
        if (!mkdtemp(dir.data()))
            abort();
        binary = dir + "/binary", text = dir + "/text", text16 = dir + "/text16", out = dir + "/out";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); i++)
            block[i] = (char)(i * 2654435761u >> 13);
        FILE *f = fopen(binary.c_str(), "wb");
        // The same 1 MiB block is written 256 times, which gives exactly BINARY_SIZE bytes. That
        // is a whole number of requests at either size: 65,536 of 4 KiB or 4,096 of 64 KiB.
        for (size_t n = 0; n < BINARY_SIZE; n += block.size())
            fwrite(block.data(), 1, block.size(), f);
        fclose(f);
        const char *lines[] = {"plain ascii text of a model file, with numbers 12345 and 6.789e+01\n",
                               "caf\xC3\xA9 na\xC3\xAFve \xC3\xA5ngstr\xC3\xB6m \xCE\xB1\xCE\xB2\xCE\xB3 line\n",
                               "\xE4\xB8\xAD\xE6\x96\x87\xE3\x81\xAE\xE8\xA1\x8C and \xF0\x9D\x84\x9E clef\n"};
        // The three lines take 67, 36 and 27 bytes, 130 per round, and between them hold UTF-8
        // characters of one to four bytes. Only whole lines are added, so the text ends with a
        // newline slightly past TEXT_SIZE, at 67,108,927 bytes.
        for (size_t i = 0; utf8.size() < TEXT_SIZE; i++)
            utf8 += lines[i % 3];
        f = fopen(text.c_str(), "wb");
        fwrite(utf8.data(), 1, utf8.size(), f);
        fclose(f);
        std::string u16 = toUtf16(utf8);
        f = fopen(text16.c_str(), "wb");
        // The byte order mark is written by hand because ICU's "UTF-16LE" converter does not emit
        // one.
        fwrite("\xFF\xFE", 1, 2, f);
        fwrite(u16.data(), 1, u16.size(), f);
        fclose(f);
    }
    ~Files()
    {
        // All four are tried, even if no write benchmark ran and "out" was never made, because
        // rmdir only removes an empty directory.
        for (const std::string *p : {&binary, &text, &text16, &out})
            unlink(p->c_str());
        rmdir(dir.c_str());
    }
    static std::string toUtf16(const std::string &s)
    {
        // Two output bytes per input byte is always enough: ASCII grows from 1 to 2, two- and
        // three-byte characters become 2, and four-byte ones stay at 4. The doubled size must also
        // fit the int32_t that ICU takes, which 128 MiB does.
        std::string out(s.size() * 2 + 16, '\0');
        UErrorCode e = U_ZERO_ERROR;
        int32_t n = ucnv_convert("UTF-16LE", "UTF-8", out.data(), (int32_t)out.size(), s.data(), (int32_t)s.size(), &e);
        // ucnv_convert returns a length in bytes, not in UTF-16 units, so the string is cut to
        // that many chars.
        out.resize((size_t)n);
        return out;
    }
};

Files &files()
{
    // Built on first use, so the cost of writing the inputs falls outside the timed loops, which
    // all come after a first call.
    static Files f;
    return f;
}

// Name and encoding are set on the record before it is opened. A failed open aborts the run, so
// callers get an open record and need no check; they hand it back through closeRecord().
pfa_file *openRecord(const std::string &path, int encoding, const char *mode)
{
    pfa_file *r = nullptr;
    pfa_alloc_vyr_file(&r);
    pfa_put_full_name(r, path.c_str());
    r->encoding = encoding;
    if (pfa_fopen(r, 0, mode) != 0)
        abort();
    return r;
}

// Closes the stream before freeing the record. The pointer is passed by value, so the caller's
// copy is not cleared and must not be used again.
void closeRecord(pfa_file *r)
{
    pfa_close(r);
    pfa_free_vyr_file(&r);
}

void BM_PfaReadFile(benchmark::State &state)
{
    int size = (int)state.range(0);
    pfa_file *r = openRecord(files().binary, ENC_T_UNKNOWN, "rb");
    std::vector<char> buf((size_t)size);
    for (auto _ : state) {
        int got = 0;
        // A non-zero result is taken as the end of the file, and the next iteration starts again
        // from the beginning.
        if (pfa_read_file(r, size, &got, buf.data()) != 0)
            pfa_rewind_file(r);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
    closeRecord(r);
}

void BM_Fread(benchmark::State &state)
{
    size_t size = (size_t)state.range(0);
    FILE *f = fopen(files().binary.c_str(), "rb");
    std::vector<char> buf(size);
    for (auto _ : state) {
        if (fread(buf.data(), 1, size, f) == 0)
            rewind(f);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
    fclose(f);
}

constexpr int WRITE_BLOCK = 64 << 10;

void BM_PfaWriteFile(benchmark::State &state)
{
    pfa_file *r = openRecord(files().out, ENC_T_UNKNOWN, "wb");
    std::vector<char> block(WRITE_BLOCK, 'x');
    size_t written = 0;
    for (auto _ : state) {
        pfa_write_file(r, WRITE_BLOCK, block.data());
        // Going back to the start after 256 MiB, or 4,096 blocks, keeps the output file from
        // growing with the iteration count.
        if ((written += WRITE_BLOCK) >= BINARY_SIZE) {
            written = 0;
            pfa_rewind_file(r);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * WRITE_BLOCK);
    closeRecord(r);
}

void BM_Fwrite(benchmark::State &state)
{
    FILE *f = fopen(files().out.c_str(), "wb");
    std::vector<char> block(WRITE_BLOCK, 'x');
    size_t written = 0;
    for (auto _ : state) {
        fwrite(block.data(), 1, WRITE_BLOCK, f);
        if ((written += WRITE_BLOCK) >= BINARY_SIZE) {
            written = 0;
            rewind(f);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * WRITE_BLOCK);
    fclose(f);
}

/* One line per iteration; the text again from the start at its end. */
void BM_PfaFgetsUtf8(benchmark::State &state)
{
    pfa_file *r = openRecord(files().text, ENCODING_UTF8, "rb");
    char line[LINE];
    int64_t bytes = 0;
    for (auto _ : state) {
        int got = 0;
        if (pfa_fgets(r, LINE, &got, line) != 0)
            pfa_rewind_file(r);
        // got starts at 0 in each iteration and is added as reported, so the total follows the
        // lines actually read rather than a fixed size per call.
        bytes += got;
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(bytes);
    closeRecord(r);
}

void BM_FgetsUtf8(benchmark::State &state)
{
    FILE *f = fopen(files().text.c_str(), "rb");
    char line[LINE];
    int64_t bytes = 0;
    for (auto _ : state) {
        if (!fgets(line, LINE, f))
            rewind(f);
        bytes += (int64_t)strlen(line);
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(bytes);
    fclose(f);
}

/* The whole UTF-16LE file per iteration. */
void BM_PfaFgetsUtf16Whole(benchmark::State &state)
{
    char line[LINE];
    for (auto _ : state) {
        pfa_file *r = openRecord(files().text16, ENC_T_UNKNOWN, "rb");
        // Set after the open here, whereas the UTF-8 benchmark passes its encoding to
        // openRecord().
        pfa_put_encode(r, ENCODING_UTF16LE);
        int got = 0;
        int64_t total = 0;
        while (pfa_fgets(r, LINE, &got, line) == 0)
            total += got;
        // The lines must add up to the original UTF-8 length exactly, which also means that the
        // byte order mark must not be counted as text.
        if (total != (int64_t)files().utf8.size())
            state.SkipWithError("wrong length");
        closeRecord(r);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)files().utf8.size());
}

void BM_IcuConvertUtf16Whole(benchmark::State &state)
{
    // Static because the library may call a benchmark function several times while it settles the
    // iteration count; the 64 MiB conversion is then done once.
    static const std::string u16 = Files::toUtf16(files().utf8);
    std::string out(files().utf8.size() + 16, '\0');
    for (auto _ : state) {
        UErrorCode e = U_ZERO_ERROR;
        int32_t n =
            ucnv_convert("UTF-8", "UTF-16LE", out.data(), (int32_t)out.size(), u16.data(), (int32_t)u16.size(), &e);
        if ((size_t)n != files().utf8.size())
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)files().utf8.size());
}

/* Blocks cut at a line end, so both sides convert whole characters. */
std::vector<std::pair<size_t, size_t>> textBlocks()
{
    std::vector<std::pair<size_t, size_t>> blocks;
    const std::string &t = files().utf8;
    for (size_t at = 0; at + WRITE_BLOCK < t.size();) {
        // The search starts at the last byte that fits, so a block never exceeds 64 KiB. With 130
        // bytes per round of lines, 504 rounds make 65,520 bytes and the next line no longer fits,
        // so the first block is 0 to 65,520. Progress depends on each line being shorter than a
        // block: otherwise end would equal at.
        size_t end = t.rfind('\n', at + WRITE_BLOCK - 1) + 1;
        blocks.push_back({at, end - at});
        at = end;
    }
    // The loop stops once a full block no longer fits before the end, so the last 16,447 bytes of
    // the text are left out and 1,024 blocks remain.
    return blocks;
}

void BM_PfaWriteFileUtf16(benchmark::State &state)
{
    static const auto blocks = textBlocks();
    pfa_file *r = openRecord(files().out, ENCODING_UTF16LE, "wb");
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        auto [at, n] = blocks[i];
        // The length passed is that of the UTF-8 input; the record's encoding is UTF-16LE, so the
        // size on disk differs from n.
        pfa_write_file(r, (int)n, files().utf8.data() + at);
        bytes += (int64_t)n;
        if (++i == blocks.size()) {
            i = 0;
            pfa_rewind_file(r);
        }
    }
    state.SetBytesProcessed(bytes);
    closeRecord(r);
}

void BM_IcuConvertFwriteUtf16(benchmark::State &state)
{
    static const auto blocks = textBlocks();
    FILE *f = fopen(files().out.c_str(), "wb");
    // Sized for the largest block with the same two-for-one bound as toUtf16(), and allocated once
    // so that the loop does not time it.
    std::string out(WRITE_BLOCK * 2 + 16, '\0');
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        auto [at, n] = blocks[i];
        UErrorCode e = U_ZERO_ERROR;
        int32_t m = ucnv_convert("UTF-16LE", "UTF-8", out.data(), (int32_t)out.size(), files().utf8.data() + at,
                                 (int32_t)n, &e);
        fwrite(out.data(), 1, (size_t)m, f);
        bytes += (int64_t)n;
        if (++i == blocks.size()) {
            i = 0;
            // Rewinding together with the block index makes each pass overwrite the same output,
            // as on the record side.
            rewind(f);
        }
    }
    state.SetBytesProcessed(bytes);
    fclose(f);
}

} // namespace

// The arguments are request sizes in bytes, read back through state.range(0); both sides get the
// same pair.
BENCHMARK(BM_PfaReadFile)->Arg(4 << 10)->Arg(64 << 10);
BENCHMARK(BM_Fread)->Arg(4 << 10)->Arg(64 << 10);
BENCHMARK(BM_PfaWriteFile);
BENCHMARK(BM_Fwrite);
BENCHMARK(BM_PfaFgetsUtf8);
BENCHMARK(BM_FgetsUtf8);
BENCHMARK(BM_PfaFgetsUtf16Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuConvertUtf16Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PfaWriteFileUtf16);
BENCHMARK(BM_IcuConvertFwriteUtf16);
