/*
** Matrix print-outs through file-access records.
*/
#include "numerics/nummatprint.h"

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasyscall.h"
#include "fileaccess/pfatempname.h"
#include "platform/platfile.h"

namespace {

template <class T> void printEntries(pfa_file *f, const T *m, int r, int c, const char *fmt)
{
    for (long i = 0; i < r; i++)
        for (long j = 0; j < c; j++) {
            pfa_fprintf(f, fmt, m[i * c + j]);
            pfa_fprintf(f, j + 1 < c ? "   " : "\n");
        }
}

const char *orDefault(const char *fmt, const char *fallback) { return fmt && *fmt ? fmt : fallback; }

/* A new file beside the target, created exclusively, so nothing of that
** name existed before (a link planted there is never written through). */
pfa_file *openFreshBeside(char *name)
{
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        if (!make_temp_name(".", "matrix", ".dat", name))
            return nullptr;
        if (pfa_file *f = pfa_fopen_by_name(name, "wx"))
            return f;
    }
    return nullptr;
}

} // namespace

void print_matrix(pfa_file *f, const double *m, int r, int c, const char *fmt)
{
    printEntries(f, m, r, c, orDefault(fmt, "%9g"));
}

void print_int_matrix(pfa_file *f, const int *m, int r, int c, const char *fmt)
{
    printEntries(f, m, r, c, orDefault(fmt, "%d"));
}

void print_matrix_stdout(const double *m, int r, int c) { print_matrix(pfa_stdout(), m, r, c, nullptr); }

void print_matrix_file(const double *m, int r, int c)
{
    char drawn[PFA_NAME_SIZE], written[PFA_NAME_SIZE];
    pfa_file *f = openFreshBeside(drawn);
    if (!f)
        return;
    if (pfa_get_full_name(f, written) != 0) {
        pfa_dispose(&f);
        return;
    }
    print_matrix(f, m, r, c, nullptr);
    /* Readers of "matrix.dat" see the old print-out or the whole new one. */
    if (pfa_dispose(&f) != 0 || !pfa_announce_MoveFileExA(written, "matrix.dat", MOVEFILE_REPLACE_EXISTING))
        pfa_announce_unlink(written);
}
