// The tolerance compare over two files cut from any bytes (at the first
// 0xFF; the first byte chooses the switches and tolerances). Every
// comparison answers same, differ or cannot open; a file is the same as
// itself line by line, as a set of lines, and each of its lines on its own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "coretools/vyrtolcmp.h"
#include "fileaccess/pfacurdir.h"
#include "fuzz/fuzz_scratch.h"

namespace {

bool answer(int r) { return r == TOLCMP_SAME || r == TOLCMP_DIFFER; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int blanks = data[0] & 1, numeric = (data[0] >> 1) & 1;
    const double tolerances[] = {0, 1e-6, 1e-3, 2.5};
    const double abs = tolerances[(data[0] >> 2) & 3], rel = tolerances[(data[0] >> 4) & 3];
    FuzzInDir in(fuzz_scratch_dir("fuzz_tolcmp")); // the report "dbgfile.dat" goes there
    pfa_set_cur_dir_record(nullptr);
    const std::string all(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t cut = all.find('\xFF');
    const std::string one = all.substr(0, cut), two = cut == std::string::npos ? "" : all.substr(cut + 1);
    if (!fuzz_write_file("a.txt", one) || !fuzz_write_file("b.txt", two))
        return 0;
    if (!answer(tolcmp_files("a.txt", "b.txt", blanks, numeric, abs, rel)) ||
        !answer(tolcmp_files_unordered("a.txt", "b.txt", blanks, numeric, abs, rel)) ||
        !answer(tolcmp_files_special("a.txt", "b.txt")))
        abort();
    if (tolcmp_files("a.txt", "a.txt", blanks, numeric, abs, rel) != TOLCMP_SAME ||
        tolcmp_files_unordered("a.txt", "a.txt", blanks, numeric, abs, rel) != TOLCMP_SAME)
        abort();
    size_t from = 0;
    for (int n = 0; n < 16 && from < one.size(); n++) {
        size_t end = one.find('\n', from);
        const std::string line = one.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? one.size() : end + 1;
        if (tolcmp_lines(line.c_str(), line.c_str(), n, blanks, numeric, abs, rel, 1, "a.txt", "a.txt") != 0)
            abort();
        if (!answer(tolcmp_lines(line.c_str(), two.c_str(), n, blanks, numeric, abs, rel, 1, "a.txt", "b.txt")) ||
            !answer(tolcmp_line_in_file("b.txt", line.c_str(), blanks, numeric, abs, rel)))
            abort();
    }
    if (tolcmp_line_in_file("missing.txt", "x", 0, 0, 0, 0) != TOLCMP_CANT_OPEN)
        abort();
    unlink("dbgfile.dat");
    return 0;
}
