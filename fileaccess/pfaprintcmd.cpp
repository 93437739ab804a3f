/*
** Print commands (see pfaprintcmd.h).
*/
#include "fileaccess/pfaprintcmd.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrprinter.h"
#include "coretools/vyrspawn.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"

namespace {

// Prepares and runs print commands of two kinds, told apart by a leading keyword in any case. For
// a keyword command, print_command_format builds a template with the printer between two "!" and a
// "%s" for the file; print_command_run expects that text with the file name filled in, and copies
// the file to the printer itself. Other commands go to Dcl_com. The template lives in one static
// buffer that a later format call overwrites.
const char KEYWORD[] = "WINDOWS_PRINT_MANAGER";
enum { KEYWORD_LEN = sizeof KEYWORD - 1, COPY_BLOCK = 4096 };

char g_prepared[PRINT_COMMAND_SIZE];

bool isPrintManager(const char *command) { return strncasecmp(command, KEYWORD, KEYWORD_LEN) == 0; }

/* Copies the open file to the open printer; false when the printer took
** less than it was given. */
bool copyToPrinter(pfa_file *file, vyr_printer *printer)
{
    char block[COPY_BLOCK];
    for (;;) {
        int got = 0;
        int r = pfa_read_file(file, COPY_BLOCK, &got, block);
        if (got > 0 && WIN32_write_printer(printer, block, got) < got)
            return false;
        // Tested after the write, so data delivered together with an end or error status is still
        // printed.
        if (r != PFA_E_NO_ERROR || got <= 0)
            return true;
    }
}

} // namespace

int print_command_format(char *command, const char **out)
try {
    if (!command || !out)
        return 0;
    *out = nullptr;
    if (!isPrintManager(command)) {
        // Changes the caller's own text, which must be writable, and looks at the first percent
        // sign only.
        if (char *percent = strchr(command, '%'); percent && (percent[1] == 's' || percent[1] == 'S'))
            percent[1] = 's';
        *out = command;
        return 1;
    }
    std::string upper(command);
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    // Skips the one character behind the keyword; a bare keyword leaves the printer empty and so
    // selects the default.
    size_t i = upper.size() > KEYWORD_LEN ? KEYWORD_LEN + 1 : upper.size();
    while (i < upper.size() && (upper[i] == ' ' || upper[i] == '\t'))
        ++i;
    std::string printer = upper.substr(i);
    if (printer.empty() || printer.compare(0, 7, "DEFAULT") == 0) {
        vyr_printer_name def;
        if (!default_printer_name(&def) || !def.name[0])
            return 0;
        printer = def.name;
    }
    int n = snprintf(g_prepared, sizeof g_prepared, "%s %c%s%c %%s", KEYWORD, '!', printer.c_str(), '!');
    if (n < 0 || n >= (int)sizeof g_prepared)
        return 0;
    *out = g_prepared;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int print_command_run(const char *command)
try {
    if (!command)
        return 0;
    if (!isPrintManager(command)) {
        Dcl_com(command);
        return 1;
    }
    // Guarantees that the search below starts inside the text, at worst on its terminator.
    if (strlen(command) < KEYWORD_LEN + 1)
        return 0;
    const char *open = strchr(command + KEYWORD_LEN + 1, '!');
    if (!open)
        return 0;
    const char *close = strchr(open + 1, '!');
    if (!close || !close[1])
        return 0;
    std::string printer(open + 1, close);
    // Skips the closing mark and the blank the template puts after it.
    const char *name = close + 2;
    vyr_printer device{};
    if (!WIN32_open_printer(printer.c_str(), name, &device))
        return 0;
    pfa_file *file = pfa_from_name(name);
    if (!file || pfa_fopen(file, 0, "rb") != PFA_E_NO_ERROR) {
        pfa_free_vyr_file(&file);
        WIN32_close_printer(&device);
        return 0;
    }
    copyToPrinter(file, &device);
    pfa_close(file);
    pfa_free_vyr_file(&file);
    return WIN32_close_printer(&device);
}
QMO_C_CATCH(qmoCrtConv)
