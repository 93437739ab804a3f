/*
 * Checks the matrix printers against text made independently of them: Python's % operator for
 * doubles, literal strings for integers, and snprintf for the matrix.dat and stdout variants.
 * printedVia hands a printer a fresh record, disposes of it and returns the bytes, which escaped
 * turns into one line to compare with Python's. The last two tests change process-wide state, the
 * working directory or stdout, so they run in a child and pass their findings back as a string or
 * through a file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "numerics/nummatprint.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

/* The file layer's text mode writes a byte-order mark and carriage returns
** of its own; the print-out is what remains. */
std::string plain(const std::string &text)
{
    std::string out;
    for (char c : text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text)
        if (c != '\r')
            out += c;
    return out;
}

/* glibc's rendering of one row. */
std::string row(const std::vector<double> &v)
{
    std::string out;
    for (size_t j = 0; j < v.size(); j++) {
        char buf[64];
        // Nine is a minimum width: 1 becomes eight spaces and a 1, while a longer number such as
        // -1.79769e+308 takes its 13 characters, well within buf.
        snprintf(buf, sizeof buf, "%9g", v[j]);
        out += buf + std::string(j + 1 < v.size() ? "   " : "\n");
    }
    return out;
}

/* What print writes into a fresh binary file record. */
template <class Print> std::string printedVia(Print print)
{
    VyrTestDir dir;
    const std::string path = dir / "out.txt";
    pfa_file *f = pfa_fopen_by_name_ver(path.c_str(), "wb", 0);
    if (!f)
        return "no record";
    print(f);
    // The record is disposed of before the file is read back; dir still exists then, since locals
    // are destroyed only after the return value is built.
    pfa_dispose(&f);
    return VyrTestDir::read(path);
}

/* Each case: rows, columns, the format index (0 the default), entries. */
TEST(MatrixPrint, MatchesPythonFormatting)
{
    // The script's list must keep the same order, as a case's index selects from both; the nullptr
    // stands opposite '%9g'.
    const char *formats[] = {nullptr, "%.3f", "%12.5e", ""};
    const std::vector<std::vector<double>> cases = {
        {1, 2, 0, 1, 2.5},
        {0, 3, 0},
        {2, 3, 0, 1e-5, -3.25, 123456789, 0, 1e300, -7.5},
        {3, 1, 1, 1.0 / 3, -2, 1e6},
        {2, 2, 2, 6.02214076e23, -1.5e-30, 7, 0.1},
        {1, 1, 3, 42},
    };
    // Python escapes the newlines too, so each case stays one output line and a matrix of no rows
    // gives an empty one.
    const std::string script =
        std::string(numtest::pythonPrelude()) +
        "formats = ['%9g', '%.3f', '%12.5e', '%9g']\n"
        "for row in rows():\n"
        "    r, c, f = int(row[0]), int(row[1]), formats[int(row[2])]\n"
        "    m = row[3:]\n"
        "    out = ''.join('   '.join(f % m[i*c + j] for j in range(c)) + '\\n' for i in range(r))\n"
        "    print(out.replace('\\n', '\\\\n'))\n";
    std::vector<std::string> want = numtest::pythonOver(script, cases);
    ASSERT_EQ(want.size(), cases.size());
    for (size_t n = 0; n < cases.size(); n++) {
        const auto &row = cases[n];
        std::vector<double> m(row.begin() + 3, row.end());
        std::string got =
            printedVia([&](pfa_file *f) { print_matrix(f, m.data(), (int)row[0], (int)row[1], formats[(int)row[2]]); });
        EXPECT_EQ(escaped(got), want[n]) << "case " << n;
    }
}

TEST(MatrixPrint, IntMatrix)
{
    const int m[] = {1, -20, 300, 0, 7, -2147483647 - 1};
    EXPECT_EQ(printedVia([&](pfa_file *f) { print_int_matrix(f, m, 2, 3, nullptr); }),
              "1   -20   300\n0   7   -2147483648\n");
    EXPECT_EQ(printedVia([&](pfa_file *f) { print_int_matrix(f, m, 3, 2, "%4d"); }),
              "   1    -20\n 300      0\n   7   -2147483648\n");
}

/* In a child working in a scratch directory: "matrix.dat" is replaced as a
** whole, a link of that name included, and the linked file stays. */
TEST(MatrixPrint, FileReplacesMatrixDat)
{
    const double m[] = {1, 2.5, -3, 4};
    std::string got = coretest::inChild([&] {
        VyrTestDir dir;
        VyrTestCwd cwd(dir.path());
        std::string out;
        print_matrix_file(m, 1, 2);
        out += plain(VyrTestDir::read("matrix.dat")) + "|";
        print_matrix_file(m, 2, 2);
        out += plain(VyrTestDir::read("matrix.dat")) + "|";
        VyrTestDir::write(dir / "other.txt", "keep me");
        // symlink fails on a name that exists, so the file from the previous print has to go
        // first.
        unlink("matrix.dat");
        if (symlink((dir / "other.txt").c_str(), "matrix.dat") != 0)
            return std::string("no link");
        print_matrix_file(m, 1, 1);
        struct stat st;
        // lstat looks at the name itself; stat would follow a link and report other.txt as
        // regular.
        out += lstat("matrix.dat", &st) == 0 && S_ISREG(st.st_mode) ? "regular|" : "not regular|";
        out += plain(VyrTestDir::read("matrix.dat")) + "|" + VyrTestDir::read(dir / "other.txt") + "|";
        // rmdir succeeds only on an empty directory, so a leftover file would turn the final 0
        // into 1.
        unlink("matrix.dat");
        unlink((dir / "other.txt").c_str());
        /* Nothing but the print-out is left behind. */
        out += std::to_string(rmdir(dir.path().c_str()) == 0 ? 0 : 1);
        // dir and cwd are destroyed after this point, so the path is put back for them.
        mkdir(dir.path().c_str(), 0700);
        return out;
    });
    EXPECT_EQ(got, row({1, 2.5}) + "|" + row({1, 2.5}) + row({-3, 4}) + "|regular|" + row({1}) + "|keep me|0");
}

TEST(MatrixPrint, StdoutReadBackFromTheChild)
{
    VyrTestDir dir;
    const std::string path = dir / "stdout.txt";
    std::string got = coretest::inChild([&] {
        FILE *f = freopen(path.c_str(), "w", stdout);
        if (!f)
            return std::string("no stdout");
        const double m[] = {0.5, 1e10};
        print_matrix_stdout(m, 2, 1);
        // The file layer is flushed before the C stream, so that bytes it hands to stdout are
        // written out as well.
        pfa_flush_file(pfa_stdout());
        fflush(stdout);
        return std::string();
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(plain(VyrTestDir::read(path)), row({0.5}) + row({1e10}));
}

} // namespace
