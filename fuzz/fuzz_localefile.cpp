// A locale file of any bytes. Its rows are read at most once per process,
// so each input is read in a child of its own: the child ends normally with
// every locale name of the file's section answering a code, else the input
// is a failure. The first byte chooses appending to or replacing the table.
// (The child's coverage does not reach the fuzzer: this target mutates
// blindly around its corpus.)
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "coretools/vyrlang.h"
#include "fuzz/fuzz_scratch.h"

namespace {

// The child's checks: names the table holds are terminated, and the
// second word of each line read answers a code (a known keyword's) or -1.
void readInChild(const std::string &path, int append, const std::string &text)
{
    if (langLoadExtTbl(path.c_str(), append) != 0)
        _exit(3);
    for (int code = -2; code < 300; code++)
        if (const lang_row *row = lang_row_of_code(code))
            if (memchr(row->name, 0, sizeof row->name) == nullptr)
                _exit(4);
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? text.size() : end + 1;
        if (lang_code_of_name(line.c_str()) < -2)
            _exit(5);
    }
    _exit(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = fuzz_scratch_dir("fuzz_localefile") + "/vyr_i18n.res";
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (!fuzz_write_file(path, text))
        return 0;
    pid_t child = fork();
    if (child < 0)
        return 0;
    if (child == 0)
        readInChild(path, data[0] & 1, text);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        abort();
    return 0;
}
