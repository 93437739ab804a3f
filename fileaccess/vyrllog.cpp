/*
** The call-trace logger. See vyrllog.h.
**
** Lines go through the file layer (opened "w", version choice 2: a new
** version for writing) and the core's printf engine; a return that does not
** match the name stack is reported through the core's serious-error
** reporter and written all the same. The stack holds the names of the
** written entries at depths 0 to 99, one slot per depth.
*/
#include "fileaccess/vyrllog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"

namespace {

const int kMaxDepth = 100;
const int kNameSize = 260;

struct LlogState {
    pfa_file *file = nullptr;
    int open = 0;
    char name[kNameSize] = "";
    int32_t depth = 0;
    char *names[kMaxDepth] = {};
    int top = -1;
};

LlogState &st()
{
    static LlogState s;
    return s;
}

/* "llog:|" and one "...|" per level. */
void writeIndent(int32_t depth)
{
    pfa_fprintf(st().file, "llog:|");
    for (int32_t i = 0; i < depth; i++)
        pfa_fprintf(st().file, "...|");
}

bool writes(int32_t depth) { return st().open && depth <= kMaxDepth; }

/* One line at the current depth: the indent, the name (in nameFormat) when
** given, the formatted message when given, the line end; flushed at once. */
void writeLine(const char *nameFormat, const char *name, const char *format, va_list *args)
{
    LlogState &s = st();
    writeIndent(s.depth);
    if (name)
        pfa_fprintf(s.file, nameFormat, name);
    if (format)
        pfa_vfprintf(s.file, format, *args);
    pfa_fprintf(s.file, "\n");
    llog_flush();
}

} // namespace

int llog_open(const char *name)
try {
    LlogState &s = st();
    if (s.open || !name || !getenv("VYR_LLOG"))
        return 0;
    pfa_file *file = pfa_fopen_by_name_ver(name, "w", 2);
    if (!file)
        return 0;
    s.file = file;
    strncpy(s.name, name, kNameSize - 1);
    s.name[kNameSize - 1] = 0;
    /* Names left from an earlier session are released, not dropped. */
    while (llog_pop_name(nullptr, 0))
        ;
    s.open = 1;
    s.depth = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_flush(void)
try {
    if (st().file)
        pfa_flush_file(st().file);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_close(void)
try {
    LlogState &s = st();
    if (s.file)
        pfa_dispose(&s.file);
    s.file = nullptr;
    s.open = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_is_open(void)
try {
    return st().open;
}
QMO_C_CATCH(qmoNullConv)

int llog_enter(const char *function)
try {
    LlogState &s = st();
    if (writes(s.depth)) {
        llog_push_name(function);
        writeLine("%s", function ? function : "", nullptr, nullptr);
    }
    s.depth++;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_message(const char *format, ...)
try {
    LlogState &s = st();
    if (writes(s.depth)) {
        va_list args;
        va_start(args, format);
        writeLine(nullptr, nullptr, format, &args);
        va_end(args);
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_return(const char *function, const char *format, ...)
try {
    LlogState &s = st();
    s.depth--;
    if (!writes(s.depth))
        return 1;
    const char *name = function ? function : "";
    /* The entry at depth 100 found the stack full: checking its return
    ** against the name below would report every later return falsely. */
    if (s.depth < kMaxDepth) {
        if (s.top < 0 || strcmp(s.names[s.top], name) != 0)
            dbg_err_crash("llog_return", "function name does not match stack");
        llog_pop_name(nullptr, 0);
    }
    va_list args;
    va_start(args, format);
    writeLine("%s ", name, format, &args);
    va_end(args);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_push_name(const char *name)
try {
    LlogState &s = st();
    if (s.top >= kMaxDepth - 1 || !name || !*name)
        return 0;
    size_t n = strlen(name) + 1;
    char *copy = (char *)getmem(n);
    if (!copy)
        return 0;
    memcpy(copy, name, n);
    s.names[++s.top] = copy;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int llog_pop_name(char *buffer, int capacity)
try {
    LlogState &s = st();
    if (s.top < 0)
        return 0;
    char *name = s.names[s.top];
    s.names[s.top--] = nullptr;
    if (buffer && capacity > 0) {
        strncpy(buffer, name, (size_t)capacity - 1);
        buffer[capacity - 1] = 0;
    }
    rlsmem(name);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void llog_reset_names(void)
try {
    st().top = -1;
}
QMO_C_CATCH_VOID(qmoNullConv)
