/*
** Stack capture and frame naming. See platbacktrace.h.
*/
#include "platform/platbacktrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

// Turns fatal signals, return addresses and program counters into Win32-style records and readable
// names. Signal translation fills zeroed records from the signal's code and the saved registers;
// the program counter it stores is what platBacktraceCapture matches to trim the handler's own
// frames. platFrameName asks dladdr first and, when that yields no symbol name, searches a table
// that readElfFunctions builds from the object's file and elfFunctionAt caches under a mutex. The
// filter store, the pointer formatter and the thread list stand alone.
void platExceptionFromSignal(int sig, const siginfo_t *info, const void *ucontext, EXCEPTION_RECORD *record,
                             CONTEXT *context)
{
    int code = info ? info->si_code : 0;
    DWORD ex = 0;
    switch (sig) {
    case SIGSEGV: ex = EXCEPTION_ACCESS_VIOLATION; break;
    case SIGBUS: ex = code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR; break;
    case SIGILL:
        ex = code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGTRAP: ex = code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT; break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: ex = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: ex = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: ex = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: ex = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: ex = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: ex = EXCEPTION_FLT_INEXACT_RESULT; break;
        case FPE_FLTSUB: ex = EXCEPTION_ARRAY_BOUNDS_EXCEEDED; break;
        default: ex = EXCEPTION_FLT_INVALID_OPERATION; break;
        }
        break;
    default: break;
    }
    if (record) {
        memset(record, 0, sizeof *record);
        record->ExceptionCode = ex;
        record->ExceptionAddress = info ? info->si_addr : nullptr;
        if (ex == EXCEPTION_ACCESS_VIOLATION && info) {
            record->NumberParameters = 2;
            record->ExceptionInformation[1] = (ULONG_PTR)info->si_addr;
        }
    }
    if (context) {
        memset(context, 0, sizeof *context);
#if defined(__x86_64__)
        if (ucontext) {
            const mcontext_t &m = ((const ucontext_t *)ucontext)->uc_mcontext;
            context->Pc = (uintptr_t)m.gregs[REG_RIP];
            context->Sp = (uintptr_t)m.gregs[REG_RSP];
            context->Fp = (uintptr_t)m.gregs[REG_RBP];
        }
#elif defined(__aarch64__)
        if (ucontext) {
            const mcontext_t &m = ((const ucontext_t *)ucontext)->uc_mcontext;
            context->Pc = (uintptr_t)m.pc;
            context->Sp = (uintptr_t)m.sp;
            context->Fp = (uintptr_t)m.regs[29];
        }
#else
        (void)ucontext;
#endif
    }
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    static LPTOP_LEVEL_EXCEPTION_FILTER stored;
    // One atomic step stores the new filter and fetches the old one, so when two threads set
    // filters at once, one of them receives the other's and neither is lost.
    return __atomic_exchange_n(&stored, filter, __ATOMIC_ACQ_REL);
}

int platBacktraceCapture(void **frames, int max, const CONTEXT *context)
{
    if (!frames || max <= 0)
        return 0;
    // The walk begins in this function, so the handler's frames use up part of max before
    // trimming: with max 32 and the interrupted instruction at index 5, at most 27 frames remain.
    int n = backtrace(frames, max);
    if (!context || !context->Pc)
        return n;
    /* Start at the interrupted instruction: drop what lies above it. */
    for (int i = 0; i < n; i++)
        if ((uintptr_t)frames[i] == context->Pc) {
            // The two ranges may overlap, hence memmove. With n = 10 and a match at i = 3, frames
            // 3..9 move to 0..6 and 7 is returned; the entries past the returned count are stale.
            memmove(frames, frames + i, (size_t)(n - i) * sizeof *frames);
            return n - i;
        }
    // No frame equals the program counter, so the whole walk is returned, the handler's frames
    // included.
    return n;
}

namespace {

/* The function symbols of one object's full symbol table (.symtab), which
** also names the functions its dynamic table leaves out (static, hidden);
** empty for a stripped object. Values are as the file holds them. */
struct ElfFunction {
    uint64_t value;
    uint64_t size;
    std::string name;
};
// Stays empty when the object's file cannot be opened, mapped or recognised. byValue must be
// sorted by value, since elfFunctionAt searches it by bisection.
struct ElfFunctions {
    bool absolute = false; /* an executable not built position-independent */
    std::vector<ElfFunction> byValue;
};

// Subtracts instead of adding so that nothing wraps: an offset of 2^64 - 8 with size 16 would sum
// to 8 and seem to fit. The first test keeps fileSize - offset from going below zero.
bool inFile(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

/* Every offset and size read from the file is checked against it. */
void readElfFunctions(const char *path, ElfFunctions &out)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    void *map = MAP_FAILED;
    // A file shorter than an ELF header is never mapped, which lets the header fields below be
    // read without further checks.
    if (fstat(fd, &st) == 0 && st.st_size >= (off_t)sizeof(Elf64_Ehdr))
        map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives its descriptor, so one close here serves both success and failure.
    close(fd);
    if (map == MAP_FAILED)
        return;
    const auto *base = (const unsigned char *)map;
    uint64_t fileSize = (uint64_t)st.st_size;
    const auto *eh = (const Elf64_Ehdr *)base;
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
        eh->e_shentsize == sizeof(Elf64_Shdr) &&
        inFile(eh->e_shoff, (uint64_t)eh->e_shnum * sizeof(Elf64_Shdr), fileSize)) {
        out.absolute = eh->e_type == ET_EXEC;
        const auto *sh = (const Elf64_Shdr *)(base + eh->e_shoff);
        for (unsigned i = 0; i < eh->e_shnum; i++) {
            // sh_link is the index of the symbol table's string section and is checked before it
            // is used as one. A section that fails a test is skipped and the remaining ones are
            // still read.
            if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum || sh[i].sh_entsize != sizeof(Elf64_Sym) ||
                !inFile(sh[i].sh_offset, sh[i].sh_size, fileSize))
                continue;
            const Elf64_Shdr &strings = sh[sh[i].sh_link];
            if (!inFile(strings.sh_offset, strings.sh_size, fileSize))
                continue;
            const char *names = (const char *)base + strings.sh_offset;
            const auto *sym = (const Elf64_Sym *)(base + sh[i].sh_offset);
            for (uint64_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); k++) {
                // Undefined symbols have no code in this object, and a function of size zero could
                // never satisfy the covering test in elfFunctionAt.
                if (ELF64_ST_TYPE(sym[k].st_info) != STT_FUNC || sym[k].st_shndx == SHN_UNDEF || !sym[k].st_size ||
                    sym[k].st_name >= strings.sh_size)
                    continue;
                const char *name = names + sym[k].st_name;
                size_t length = strnlen(name, strings.sh_size - sym[k].st_name);
                // A length equal to the remaining room means no NUL was found before the section's
                // end. With sh_size 100 and st_name 90, a length of 10 is rejected and 9 is
                // accepted.
                if (length && length < strings.sh_size - sym[k].st_name)
                    out.byValue.push_back({sym[k].st_value, sym[k].st_size, std::string(name, length)});
            }
        }
        std::sort(out.byValue.begin(), out.byValue.end(),
                  [](const ElfFunction &a, const ElfFunction &b) { return a.value < b.value; });
    }
    // The names were copied into strings, so nothing in out points into the mapping any more.
    munmap(map, (size_t)st.st_size);
}

/* The name and start of the function holding pc in the object at path
** loaded at base; false when its symbol table has none. */
bool elfFunctionAt(const char *path, uintptr_t base, uintptr_t pc, std::string &name, uintptr_t &start)
{
    static std::mutex lock;
    // Held by pointer and never deleted, so a frame can still be named while static objects are
    // being destroyed at exit.
    static auto *tables = new std::map<std::string, ElfFunctions>; /* for the process */
    std::lock_guard<std::mutex> hold(lock);
    auto it = tables->find(path);
    if (it == tables->end()) {
        // The entry is made before the file is read, so an unreadable object keeps an empty table
        // and is not tried again. The lock is held during the read; a second thread waits and then
        // finds the finished table.
        it = tables->emplace(path, ElfFunctions()).first;
        readElfFunctions(path, it->second);
    }
    const ElfFunctions &t = it->second;
    // A position-independent object holds offsets from its load base, a fixed-address executable
    // holds run-time addresses. With base 0x7F0000000000 and pc 0x7F0000001234 the value looked up
    // is 0x1234.
    uint64_t value = t.absolute ? pc : pc - base;
    // Finds the first function that starts beyond value; the candidates are those before it,
    // walked backwards.
    auto after = std::upper_bound(t.byValue.begin(), t.byValue.end(), value,
                                  [](uint64_t v, const ElfFunction &f) { return v < f.value; });
    // Functions may nest (aliases, parts): the nearest start that covers pc.
    for (auto f = after; f != t.byValue.begin();) {
        --f;
        // Every candidate starts at or below value, so only its end needs testing. For value
        // 0x150, an inner function at 0x120 of size 0x10 ends too early, and the outer one at
        // 0x100 of size 0x80 is taken.
        if (value < f->value + f->size) {
            name = f->name;
            start = t.absolute ? (uintptr_t)f->value : base + (uintptr_t)f->value;
            return true;
        }
        // Gives up after 65 candidates, so an address in a gap between functions does not scan the
        // whole table.
        if (after - f > 64)
            break;
    }
    return false;
}

/* The main program's own file: its name in the link map may be relative
** or empty. */
const char *objectPath(const Dl_info &dl)
{
    // AT_PHDR is the address of the main program's own headers in memory, so dladdr on it yields
    // that program's load base. Worked out once; if it fails, mainBase is null and the link map's
    // name is used.
    static const void *mainBase = [] {
        Dl_info self;
        const void *phdr = (const void *)getauxval(AT_PHDR);
        return phdr && dladdr(phdr, &self) ? self.dli_fbase : nullptr;
    }();
    return dl.dli_fbase == mainBase ? "/proc/self/exe" : dl.dli_fname;
}

void putSymbol(platFrameInfo *info, const char *name, uintptr_t start)
{
    info->hasSymbol = true;
    info->symbolAddress = start;
    int status = -1;
    // Demangling fails for a plain C name, which is then stored as it is. The result comes from
    // malloc and is released below, where a null is harmless; a name too long for the field is
    // cut.
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    snprintf(info->symbol, sizeof info->symbol, "%s", status == 0 && plain ? plain : name);
    free(plain);
}

} // namespace

void platFrameName(const void *pc, platFrameInfo *info)
{
    // Cleared first, so a null pc or an address outside every loaded object leaves both flags
    // false and the strings empty.
    memset(info, 0, sizeof *info);
    Dl_info dl;
    if (!pc || dladdr(pc, &dl) == 0)
        return;
    if (dl.dli_fname) {
        info->hasModule = true;
        const char *base = strrchr(dl.dli_fname, '/');
        snprintf(info->module, sizeof info->module, "%s", base ? base + 1 : dl.dli_fname);
        snprintf(info->image, sizeof info->image, "%s", dl.dli_fname);
        info->moduleBase = (uintptr_t)dl.dli_fbase;
    }
    if (dl.dli_sname && *dl.dli_sname) {
        putSymbol(info, dl.dli_sname, (uintptr_t)dl.dli_saddr);
        return;
    }
    std::string name;
    uintptr_t start = 0;
    // Reached when dladdr knows the object but has no symbol name for pc. If the file's table has
    // none either, the module fields stay filled and hasSymbol stays false.
    const char *path = objectPath(dl);
    if (path && *path && elfFunctionAt(path, (uintptr_t)dl.dli_fbase, (uintptr_t)pc, name, start))
        putSymbol(info, name.c_str(), start);
}

// Sixteen digits and the NUL fill the 17 bytes exactly: 0x7F12 gives 0000000000007F12.
void platFormatPointer(char out[17], const void *p) { snprintf(out, 17, "%016llX", (unsigned long long)(uintptr_t)p); }

bool platListThreads(std::vector<DWORD> &tids)
{
    tids.clear();
    DIR *d = opendir("/proc/self/task");
    if (!d)
        return false;
    while (struct dirent *e = readdir(d)) {
        char *end;
        unsigned long v = strtoul(e->d_name, &end, 10);
        // Skips the "." and ".." entries. The leading-digit test also refuses a sign or blank,
        // which strtoul would accept.
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && *end == '\0')
            tids.push_back((DWORD)v);
    }
    closedir(d);
    return true;
}
