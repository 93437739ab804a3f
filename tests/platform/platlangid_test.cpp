/*
** The user's default language identifier from the locale environment.
*/
#include "platform/platlangid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Saves the two locale variables and puts them back on destruction, including when an assertion
// leaves the test early. The had flags keep an unset variable apart from one set to an empty
// string.
struct SavedLocaleEnv {
    SavedLocaleEnv()
    {
        for (int i = 0; i < 2; i++)
            if (const char *v = getenv(kNames[i]))
                saved[i] = v, had[i] = true;
    }
    ~SavedLocaleEnv()
    {
        for (int i = 0; i < 2; i++)
            had[i] ? setenv(kNames[i], saved[i].c_str(), 1) : unsetenv(kNames[i]);
    }
    static constexpr const char *kNames[2] = {"LC_ALL", "LC_CTYPE"};
    std::string saved[2];
    bool had[2] = {false, false};
};

TEST(UserDefaultLangId, LanguageOfLcAllElseLcCtype)
{
    SavedLocaleEnv keep;
    // A null entry means unset. An empty LC_ALL falls through to LC_CTYPE, so "" with "he_IL"
    // gives 0x040d, while a filled one wins, so "sk_SK" beats "ko_KR". "jap" gets the 0x0409
    // fallback, which shows that a language is not matched by its first letters.
    struct Case {
        const char *lcAll, *lcCtype;
        unsigned id;
    } cases[] = {
        {nullptr, nullptr, 0x0409},       {"", "", 0x0409},           {"ja_JP.UTF-8", nullptr, 0x0411},
        {"fr_CA", nullptr, 0x040c},       {"de", nullptr, 0x0407},    {"es_MX.UTF-8@x", nullptr, 0x040a},
        {"zh_TW.UTF-8", nullptr, 0x0404}, {"zh_HK", nullptr, 0x0404}, {"zh_CN.GB2312", nullptr, 0x0804},
        {"zh", nullptr, 0x0804},          {"C", nullptr, 0x0409},     {"xx_XX", nullptr, 0x0409},
        {"jap", nullptr, 0x0409},         {nullptr, "ko_KR", 0x0412}, {"", "he_IL", 0x040d},
        {"sk_SK", "ko_KR", 0x041b},       {"pt_BR", nullptr, 0x0416}, {"sl_SI", nullptr, 0x0424},
    };
    for (const Case &c : cases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lcCtype ? setenv("LC_CTYPE", c.lcCtype, 1) : unsetenv("LC_CTYPE");
        EXPECT_EQ(GetUserDefaultLangID(), c.id) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-");
    }
}

} // namespace
