/*
** User default language identifier (see platlangid.h).
*/
#include "platform/platlangid.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Reduces the first non-empty locale setting to its language code and looks that up in a table of
// Windows identifiers, with Chinese decided apart by its territory. Whatever matches nothing ends
// as US English.
constexpr uint16_t kUsEnglish = 0x0409;

struct LangId {
    const char *language; /* ISO 639 code */
    uint16_t id;
};

const LangId kLangIds[] = {
    {"en", 0x0409}, {"ja", 0x0411}, {"fr", 0x040c}, {"de", 0x0407}, {"ru", 0x0419}, {"it", 0x0410},
    {"es", 0x040a}, {"ko", 0x0412}, {"he", 0x040d}, {"el", 0x0408}, {"tr", 0x041f}, {"cs", 0x0405},
    {"pl", 0x0415}, {"hu", 0x040e}, {"sl", 0x0424}, {"pt", 0x0416}, {"sk", 0x041b},
};

/* Chinese is two languages: traditional script where the territory uses it. */
uint16_t chineseId(const char *territory)
{
    for (const char *t : {"TW", "HK", "MO"})
        if (strncmp(territory, t, 2) == 0)
            return 0x0404;
    return 0x0804;
}

const char *localeSetting()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE"}) {
        const char *value = getenv(name);
        // A variable set to an empty text counts as unset, so the next one is tried.
        if (value && *value)
            return value;
    }
    return nullptr;
}

} // namespace

uint16_t GetUserDefaultLangID(void)
{
    const char *setting = localeSetting();
    if (!setting)
        return kUsEnglish;
    // "ja_JP.UTF-8" gives n = 2 and matches "ja"; "C" gives n = 1, which equals no table length,
    // and falls through to US English.
    size_t n = strcspn(setting, "_.@");
    if (n == 2 && strncmp(setting, "zh", 2) == 0)
        return chineseId(setting[2] == '_' ? setting + 3 : "");
    for (const LangId &l : kLangIds)
        if (n == strlen(l.language) && strncmp(setting, l.language, n) == 0)
            return l.id;
    return kUsEnglish;
}
