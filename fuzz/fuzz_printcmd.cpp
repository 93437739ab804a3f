// Print commands of any text: the prepared form of a print-manager command
// stays inside its buffer and keeps the "!printer! %s" shape; a host
// command comes back as the caller's own text. Print-manager commands, as
// given and prepared with a file name, are then carried out (this system
// has no printer, so they fail cleanly); host commands are never run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "fileaccess/pfaprintcmd.h"
#include "fuzz/fuzz_scratch.h"

namespace {

const char kKeyword[] = "WINDOWS_PRINT_MANAGER";

bool printManager(const char *command) { return strncasecmp(command, kKeyword, sizeof kKeyword - 1) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string command(reinterpret_cast<const char *>(data), size);
    command = command.c_str();
    std::string given = command;
    const char *out = nullptr;
    int r = print_command_format(command.data(), &out);
    if (r != (out != nullptr))
        abort();
    if (!printManager(given.c_str())) {
        if (r != 1 || out != command.data() || strlen(out) != given.size())
            abort();
        return 0;
    }
    if (print_command_run(given.c_str()) != 0)
        abort();
    if (!out)
        return 0;
    const size_t n = strlen(out);
    if (n >= PRINT_COMMAND_SIZE || strncmp(out, kKeyword, sizeof kKeyword - 1) != 0 ||
        strncmp(out + sizeof kKeyword - 1, " !", 2) != 0 || n < sizeof kKeyword + 5 || strcmp(out + n - 4, "! %s") != 0)
        abort();
    static const std::string file = fuzz_scratch_dir("fuzz_printcmd") + "/page.txt";
    static const bool written = fuzz_write_file(file, std::string("page\n"));
    // The file name goes where the final "%s" stands; the printer's name
    // may hold percent signs of its own.
    const std::string ready = std::string(out, n - 2) + file;
    if (!written || print_command_run(ready.c_str()) != 0)
        abort();
    return 0;
}
