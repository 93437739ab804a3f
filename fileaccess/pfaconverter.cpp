/*
 * Builds a character converter for an encoding and disposes of a half-made one when creation
 * fails, so callers get a ready converter or null.
 */
#include "fileaccess/pfaconverter.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfastreamio.h"

extern "C" {

qmoUConverter *pfa_make_converter(int encoding, unsigned int substitution)
try {
    qmoUConverter *conv = nullptr;
    if (qmoUConv_Create(&conv, EncodingT(pfa_normalize_encoding(encoding)), substitution) != 0) {
        if (conv)
            qmoUConv_Dispose(&conv);
        return nullptr;
    }
    return conv;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
