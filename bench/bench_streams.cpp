// The file stream writing 2 KiB pieces against glibc's fwrite of the same
// bytes (translated to CR LF beforehand for text mode), open to close.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "platform/platcrt_files.h"

namespace {

// Runs before main, so the load sequence is through before any benchmark opens a stream.
__attribute__((constructor)) void loadRows() { qmoRunLoadSequence(); }

const size_t kTotal = 8 << 20;
// Divides kTotal evenly: the untranslated text goes out in 4,096 full pieces per pass.
const size_t kPiece = 2048;

/* Lines of 1 to 120 characters, as XML output has them. */
const std::string &text()
{
    static std::string t = [] {
        std::string s;
        unsigned r = 12345;
        while (s.size() < kTotal) {
            r = r * 1103515245 + 12345;
            // Length and letter come from different bits of the generator's state. The fixed seed
            // gives the same text on every run.
            s.append(1 + (r >> 16) % 120, (char)('a' + (r >> 8) % 26));
            s += '\n';
        }
        // The last line can overshoot by up to 120 bytes. Cutting it keeps the size exact, though
        // the text may then end without a newline.
        s.resize(kTotal);
        return s;
    }();
    return t;
}

// Puts a CR before each LF, so "ab\n" grows from 3 bytes to 4 and the whole exceeds kTotal by one
// byte per line. Built once, while the caller's arguments are evaluated and thus before timing.
const std::string &translated()
{
    static std::string t = [] {
        std::string s;
        for (char c : text()) {
            if (c == '\n')
                s += '\r';
            s += c;
        }
        return s;
    }();
    return t;
}

// The process id keeps two runs at the same time from writing to each other's file.
std::string path(const char *name) { return platTempDir() + "/" + name + std::to_string(getpid()); }

void writeStream(benchmark::State &state, qmoIOSerializer *ser, const char *name)
{
    const std::string p = path(name);
    const std::string &data = text();
    for (auto _ : state) {
        qmoFileStream s;
        if (!s.OpenForWrite(p.c_str(), ser)) {
            state.SkipWithError("cannot open");
            // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
            break;
        }
        for (size_t i = 0; i < data.size(); i += kPiece)
            s.Write(data.data() + i, (unsigned)std::min(kPiece, data.size() - i));
        s.Close();
    }
    unlink(p.c_str());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

void writeStdio(benchmark::State &state, const std::string &data, const char *name)
{
    const std::string p = path(name);
    for (auto _ : state) {
        FILE *f = fopen(p.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot open");
            break;
        }
        // The translated text need not be a multiple of kPiece, so min shortens its last piece.
        for (size_t i = 0; i < data.size(); i += kPiece)
            fwrite(data.data() + i, 1, std::min(kPiece, data.size() - i), f);
        fclose(f);
    }
    unlink(p.c_str());
    // Counts the untranslated size even when data is the longer translated text, so that both text
    // benchmarks give their rate over the same 8 MiB.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

} // namespace

static void BM_qmoFileStream_Text(benchmark::State &state)
{
    writeStream(state, qmoAsciiSerializer::GetInstance(), "bench_fs_text");
}
BENCHMARK(BM_qmoFileStream_Text)->Unit(benchmark::kMillisecond);

static void BM_Fwrite_TranslatedText(benchmark::State &state) { writeStdio(state, translated(), "bench_fw_text"); }
BENCHMARK(BM_Fwrite_TranslatedText)->Unit(benchmark::kMillisecond);

static void BM_qmoFileStream_Binary(benchmark::State &state)
{
    writeStream(state, qmoBinarySerializer::GetInstance(), "bench_fs_bin");
}
BENCHMARK(BM_qmoFileStream_Binary)->Unit(benchmark::kMillisecond);

static void BM_Fwrite_Binary(benchmark::State &state) { writeStdio(state, text(), "bench_fw_bin"); }
BENCHMARK(BM_Fwrite_Binary)->Unit(benchmark::kMillisecond);
