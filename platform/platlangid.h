/*
** The user's default Windows language identifier, read from the locale
** environment: the language (and for Chinese the territory) of LC_ALL, else
** of LC_CTYPE. A language the core has no language for, or no setting at all,
** gives US English.
*/
#pragma once

#include <cstdint>

/* The primary identifier of a language ("ja" 0x0411, "fr" 0x040c ...). */
uint16_t GetUserDefaultLangID(void);
