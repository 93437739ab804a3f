/*
 * Checks the whole-file compress and uncompress calls against the system's compress tools in both
 * directions: a stream made here must be readable by uncompress, and one made by compress must be
 * readable here. Record owns the pfa record that each call needs, and sample supplies the input.
 * Missing, null and damaged sources must give their own error codes.
 */
#include "modelfile/vizpfacompress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fileaccess/pfafile.h"
#include "fileaccess/pfaparse.h"
#include "tests/modelfile/lzw_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using Bytes = std::string;

// A failed ASSERT leaves just this helper, not the calling test, which then runs on with the file
// missing.
void put(const std::string &name, const Bytes &b) { ASSERT_TRUE(VyrTestDir::write(name, b)); }

struct Record {
    pfa_file *f = nullptr;
    explicit Record(const std::string &name)
    {
        EXPECT_EQ(pfa_alloc_vyr_file(&f), 0);
        EXPECT_EQ(pfa_put_full_name(f, name.c_str()), 0);
    }
    ~Record() { pfa_free_vyr_file(&f); }
};

// A fixed seed makes each run use the same bytes. About two thirds of the pieces are repetitive
// lines, the others single arbitrary bytes; the final cut makes the length exactly n.
Bytes sample(size_t n)
{
    std::mt19937 g(3);
    Bytes b;
    while (b.size() < n)
        b += (g() % 3 ? "#LEVEL 2 feature " + std::to_string(g() % 1000) + "\n" : std::string(1, char(g())));
    b.resize(n);
    return b;
}

TEST(PfaCompressFile, AgreesWithCompressUtilities)
{
    if (access("/usr/bin/compress", X_OK) != 0)
        GTEST_SKIP() << "compress is the test reference";
    VyrTestDir s;
    for (size_t n : {size_t(1), size_t(5000), size_t(900000)}) {
        SCOPED_TRACE(n);
        const Bytes input = sample(n);
        put((s / "in"), input);
        {
            Record src((s / "in")), dst((s / "ours.Z"));
            ASSERT_EQ(pfa_compress_file(src.f, dst.f), 0);
        }
        EXPECT_TRUE(toolOutput("uncompress -c '" + (s / "ours.Z") + "'") == input);

        // Their stream, alone and behind plain bytes.
        const Bytes theirs = toolOutput("compress -c -b16 '" + (s / "in") + "'");
        put((s / "theirs.Z"), theirs);
        // Bytes in front of the stream must be passed through unchanged, and decoding starts where
        // the stream begins.
        put((s / "headed"), "#Vyr/ plain header\n" + theirs);
        struct Case {
            const char *source;
            int64_t length;
            Bytes expected;
        };
        const Case cases[] = {
            {"theirs.Z", int64_t(theirs.size()), input},
            {"theirs.Z", -1, input},
            {"headed", -1, "#Vyr/ plain header\n" + input},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.source);
            {
                Record src((s / c.source)), dst((s / "out"));
                ASSERT_EQ(pfa_uncompress_file(src.f, dst.f, c.length), 0);
            }
            EXPECT_TRUE(VyrTestDir::read(s / "out") == c.expected);
        }
    }
}

TEST(PfaCompressFile, RefusesBadSources)
{
    VyrTestDir s;
    Record missing(s / "missing"), dst(s / "out");
    EXPECT_EQ(pfa_compress_file(missing.f, dst.f), PFA_E_NOT_FOUND);
    EXPECT_EQ(pfa_uncompress_file(missing.f, dst.f, -1), PFA_E_NOT_FOUND);
    EXPECT_EQ(pfa_compress_file(nullptr, dst.f), PFA_E_NOT_VALID);
    // The stream header is valid, but the first code has all its bits set and so names a table
    // entry not yet defined.
    put((s / "bad.Z"), Bytes("\x1f\x9d\x10\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12));
    Record bad((s / "bad.Z"));
    EXPECT_EQ(pfa_uncompress_file(bad.f, dst.f, -1), PFA_E_ERROR);
}

} // namespace
