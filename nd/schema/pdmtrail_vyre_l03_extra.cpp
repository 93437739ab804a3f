/*
** The system's own trail record built from its fields.
*/
#include "nd/gen/pdmtrail_vyre_l03.h"

// The base builder takes the first four arguments and makes the application object from the code;
// just the user name, comment, action and stored flag are kept here.
ND_PDMTRecord_VyrE_L03_i::ND_PDMTRecord_VyrE_L03_i(int32_t application, int32_t ApplicationInstanceId, int32_t Time,
                                                   xstring RevString, xstring UserName, xstring Comment, int32_t Action,
                                                   unsigned char StoredInKLX)
    : ND_PDMTRecord_L03_i(application, ApplicationInstanceId, Time, RevString), UserName(UserName), Comment(Comment),
      Action(Action), StoredInKLX(StoredInKLX)
{
}
