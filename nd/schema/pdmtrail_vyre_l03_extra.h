/*
** Further members of the system's own trail record: built from the
** application's name code, the common fields and its own four.
*/
#pragma once

#define ND_PDMTRecord_VyrE_L03_EXTRA
#define ND_PDMTRecord_VyrE_L03_i_EXTRA                                                                                 \
    ND_PDMTRecord_VyrE_L03_i(int32_t application, int32_t ApplicationInstanceId, int32_t Time, xstring RevString,      \
                             xstring UserName, xstring Comment, int32_t Action, unsigned char StoredInKLX);
