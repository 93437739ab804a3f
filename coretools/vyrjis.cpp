/*
** JIS and Shift_JIS pairs (see vyrjis.h). The toolkit owns the arithmetic.
*/
#include "coretools/vyrjis.h"

#include "basictk/i18n/qmojis.h"

extern "C" {

void jis_to_sjis(unsigned char *b1, unsigned char *b2) { qmoJisToShiftJis(b1, b2); }

void sjis_to_jis(unsigned char *b1, unsigned char *b2) { qmoShiftJisToJis(b1, b2); }

} // extern "C"
