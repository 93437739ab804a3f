/*
 * Fills the method rows of three location types, each between a setup call that opens the type's
 * row and one with 0 that closes it. A row that will not open is skipped. Stdio and UNC borrow
 * from the file system's row, so that one has to be filled first.
 */
#include "fileaccess/pfafsreg.h"

#include "fileaccess/pfafsaccess.h"
#include "fileaccess/pfafsdir.h"
#include "fileaccess/pfafsname.h"
#include "fileaccess/pfafsstream.h"
#include "fileaccess/pfaloc.h"

/* The rows open and close here; the location modules register their methods
** between. */

void pfafs_register(void)
{
    if (pfa_loc_register_setup(PfaStdFilesystem)) {
        pfafs_register_names();
        pfafs_register_streams();
        pfafs_register_dirs();
        pfafs_register_access();
        pfa_loc_register_setup(0);
    }
    pfastdio_register();
}

void pfastdio_register(void)
{
    static const int fromFilesystem[] = {PFAM_PfaFgetc, PFAM_PfaReadFile,       PFAM_PfaFgets,    PFAM_PfaWriteFile,
                                         PFAM_PfaFputs, PFAM_PfaCopyThruCookie, PFAM_PfaFlushFile};
    if (!pfa_loc_register_setup(PfaStdio))
        return;
    for (int method : fromFilesystem)
        pfa_loc_inherit_method(PfaStdio, PfaStdFilesystem, method);
    pfastdio_register_methods();
    pfa_loc_register_setup(0);
}

void pfaunc_register(void)
{
    if (!pfa_loc_register_setup(PfaUNC))
        return;
    // Inheriting comes first, so that the four calls below replace inherited entries with UNC's
    // own.
    pfa_loc_inherit_all_methods(PfaUNC, PfaStdFilesystem);
    pfaunc_register_names();
    pfaunc_register_streams();
    pfaunc_register_dirs();
    pfaunc_register_access();
    pfa_loc_register_setup(0);
}
