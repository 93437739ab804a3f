/*
** The process language and its locale set-up (see vyrlang.h).
**
** Determination: VYR_LANG (a blank one is ignored with a warning), else
** LANG, else the user's default language identifier when the table knows
** it; a UTF-8 setting first drops to "C" and English; the setting is then
** looked up in the table, else by its POSIX language and territory, else it
** makes the generic language when the runtime takes it (or unsupported
** locales are allowed), else English. The runtime must accept a known
** setting too, else English.
*/
#include "coretools/vyrlang.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "platform/platlangid.h"

// Holds the process language code and finds it from environment settings through a growable table
// of locale names. The first lang_get_language call runs the determination unless
// lang_set_language came earlier. Name and code lookups build the table on demand, built-in rows
// first and locale file rows after them. Language changes go through lang_set_language, which
// keeps the preset and Japanese flags in step; the runtime locale is set separately beside it. The
// load and save checks compare a file's code with this language and may switch an English process
// to a multibyte one.
static_assert(sizeof(lang_row) == 72, "a locale-table row is 72 bytes");

extern "C" {
// Reading this does not trigger determination: it stays 0 until lang_set_language runs with code
// 1, even when the environment asks for Japanese.
int lang_is_japanese = 0;
}

namespace {

constexpr int kEnglish = 0;
constexpr int kJapanese = 1;
constexpr int kGenericMb = 6;
constexpr int kKorean = 8;
constexpr int kChineseTw = 9;
constexpr int kChineseCn = 10;
constexpr int kGenericSb = 11;
constexpr int kHebrew = 12;
// Sizes kCodePages and bounds the range checks of lang_code_page and codeOfPosixSetting. A new
// code needs this raised and a page added, as a missing initializer silently becomes 0.
constexpr int kLastCode = 20;
constexpr int kMachineType = 29; /* "i486_nt" */
constexpr int kCustomMax = 31;   /* longest custom setting value */

/* Windows code page of each code; 0 is the process code set. */
const int kCodePages[kLastCode + 1] = {
    0, 932, 0, 0, 1251, 0, 0, 0, 949, 950, 936, 0, 28598, 1253, 1254, 1250, 1250, 1250, 1250, 0, 1250,
};

struct Keyword {
    const char *keyword;
    int code;
};
/* The language keywords of locale files, compared exactly. */
const Keyword kKeywords[] = {
    {"ENGLISH", 0},     {"C", 0},           {"JAPANESE", 1},         {"FRENCH", 2},       {"GERMAN", 3},
    {"RUSSIAN", 4},     {"ITALIAN", 5},     {"SPANISH", 7},          {"GENERIC_LANG", 6}, {"KOREAN", 8},
    {"CHINESE_TW", 9},  {"CHINESE_CN", 10}, {"GENERIC_LANG_SB", 11}, {"HEBREW", 12},      {"GREEK", 13},
    {"TURKISH", 14},    {"CZECH", 15},      {"POLISH", 16},          {"HUNGARIAN", 17},   {"SLOVENIAN", 18},
    {"PORTUGUESE", 19}, {"SLOVAK", 20},     {"USASCII", 0},
};

// Order matters, because both lookups take the first match. The name "usascii" therefore gives 0,
// not the 6 or 11 of its later rows. Code 0 has the canonical name "C", since the "usascii" row
// before it has main 0.
struct BuiltinRow {
    const char *name;
    int code, main;
};
/* Named rows, then Windows language identifiers. */
const BuiltinRow kBuiltinRows[] = {
    {"usascii", 0, 0},     {"C", 0, 1},
    {"japanese", 1, 1},    {"french", 2, 1},
    {"german", 3, 1},      {"russian", 4, 1},
    {"italian", 5, 1},     {"spanish", 7, 1},
    {"usascii", 6, 1},     {"korean", 8, 1},
    {"chinese_tw", 9, 0},  {"chinese_cn", 10, 0},
    {"usascii", 11, 1},    {"hebrew", 12, 1},
    {"greek", 13, 1},      {"turkish", 14, 1},
    {"czech", 15, 1},      {"polish", 16, 1},
    {"hungarian", 17, 1},  {"slovenian", 18, 1},
    {"portuguese", 19, 1}, {"slovak", 20, 1},
    {"cht", 9, 1},         {"chinese-traditional", 9, 0},
    {"chs", 10, 1},        {"chinese-simplified", 10, 0},
    {"english", 0, 0},     {"0x0404", 9, 0},
    {"0x0804", 10, 0},     {"0x0c04", 10, 0},
    {"0x1004", 10, 0},     {"0x1404", 10, 0},
    {"0x040c", 2, 0},      {"0x080c", 2, 0},
    {"0x0c0c", 2, 0},      {"0x100c", 2, 0},
    {"0x140c", 2, 0},      {"0x180c", 2, 0},
    {"0x0407", 3, 0},      {"0x0c07", 3, 0},
    {"0x0807", 3, 0},      {"0x1007", 3, 0},
    {"0x1407", 3, 0},      {"0x040d", 12, 0},
    {"0x0410", 5, 0},      {"0x0810", 5, 0},
    {"0x0411", 1, 0},      {"0x0412", 8, 0},
    {"0x0812", 8, 0},      {"0x0419", 4, 0},
    {"0x040a", 7, 0},      {"0x080a", 7, 0},
    {"0x0c0a", 7, 0},      {"0x100a", 7, 0},
    {"0x140a", 7, 0},      {"0x180a", 7, 0},
    {"0x1c0a", 7, 0},      {"0x200a", 7, 0},
    {"0x240a", 7, 0},      {"0x280a", 7, 0},
    {"0x2c0a", 7, 0},      {"0x300a", 7, 0},
    {"0x340a", 7, 0},      {"0x380a", 7, 0},
    {"0x3c0a", 7, 0},      {"0x400a", 7, 0},
    {"0x440a", 7, 0},      {"0x480a", 7, 0},
    {"0x4c0a", 7, 0},      {"0x500a", 7, 0},
    {"0x540a", 7, 0},      {"0x0408", 13, 0},
    {"0x041f", 14, 0},     {"0x0405", 15, 0},
    {"0x0415", 16, 0},     {"0x040e", 17, 0},
    {"0x0424", 18, 0},     {"0x0416", 19, 0},
    {"0x0816", 19, 0},     {"0x041b", 20, 0},
    {"0x0c09", 0, 0},      {"0x2809", 0, 0},
    {"0x1009", 0, 0},      {"0x2409", 0, 0},
    {"0x4009", 0, 0},      {"0x1809", 0, 0},
    {"0x2009", 0, 0},      {"0x4409", 0, 0},
    {"0x1409", 0, 0},      {"0x3409", 0, 0},
    {"0x4809", 0, 0},      {"0x1c09", 0, 0},
    {"0x2c09", 0, 0},      {"0x0809", 0, 0},
    {"0x0409", 0, 0},      {"0x3009", 0, 0},
};

/* ---- state ---- */
int language = -1;
// Set by any lang_set_language call, and what stops lang_get_language from determining the locale.
// _locale_determined_ is set only when a determination has finished, so the two differ after a
// plain lang_set_language.
int preset_flag = 0;
int _locale_determined_ = 0;
int generic_mb_checked = 0;
int generic_mb = kGenericSb;

// The code last given to lang_set_file_language, directly or by lang_check_save; -1 until then.
int fileLanguage = -1;
int keepSession = 1;
int numericC = 1;
// While 1, lang_determine_locale ends in "C" and English whatever the setting. lang_force_c_locale
// leaves it at 1, so later determinations stay forced too.
int forceC = 0;
/* The locale settings last met that the system does not support, and the
** last UTF-8 one; made on first use, so start-up constructs nothing. */
std::string &unsupportedLocale()
{
    static std::string setting;
    return setting;
}
std::string &utf8Locale()
{
    static std::string setting;
    return setting;
}
// Separate flags let the getters return null for "none seen"; once set they stay set.
bool haveUnsupported = false, haveUtf8 = false;
int menuDirs = 1, helpDirs = 1, textDirs = 1;

// The xar calls take this pointer's address and may change it when the table grows, so row
// pointers must not be kept across an append.
lang_row *localeTable = nullptr; /* xar */
const char LOCALE_FILE[] = "vyr_i18n.res";
bool settingUp = false; /* the table's own set-up reads the file */
bool fileRead = false;
// Cached row count that the lookups loop over. It must be refreshed after rows are added or
// dropped; until lang_locale_init ends it is 0 and lookups find nothing.
int localeCount = 0;

/* Writes of the statics a thread may have declared MT-safe are reported,
** then done. */
void guardedWrite(int &var, const char *name, int value)
{
    if (thrMTSafeStaticsSet_Contains(name))
        dbg_err_crash("AbortIfInMTSafeSet", "The program uses static/global data (%s) in an unproper way", name);
    var = value;
}
// The variable's own name becomes the string looked up in the thread library's set, so renaming a
// guarded variable changes which entry it matches.
#define GUARDED_WRITE(var, value) guardedWrite(var, #var, value)

void putAssignment(const char *name, const char *value)
{
    std::string assignment = std::string(name) + "=" + value;
    qmo_putenv(assignment.c_str());
}

bool setRuntimeLocale(const char *name) { return qmoi18nSetRuntimeLocale(name) != 0; }

// Moves the runtime locale and the language code together. As it goes through lang_set_language,
// it also counts as a preset.
void dropToC()
{
    setRuntimeLocale("C");
    lang_set_language(kEnglish);
}

void ensureTable()
{
    if (!localeTable)
        lang_locale_init();
}

bool allBlank(const char *name)
{
    // Bytes are read as unsigned so that those above 127, as in Japanese text, count as visible.
    // An empty string passes as blank.
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p >= '!')
            return false;
    return true;
}

/* The code of a setting by its POSIX language and territory, through the
** character-set subsystem's language table; -1 when it has none. */
int codeOfPosixSetting(const char *setting)
{
    // Drops the character set and modifier: "ja_JP.eucJP" becomes "ja_JP" and "de_AT@euro" becomes
    // "de_AT".
    std::string posix(setting, strcspn(setting, ".@"));
    if (posix == "C" || posix == "POSIX")
        posix = "en_US";
    int index = qmoLangFromPosixLocale(posix.c_str());
    if (index < 0) {
        // Falls back to the language alone when the full name is unknown, so a "de_XX" is tried as
        // "de". Without an underscore the whole text is the language.
        std::string lang = posix.substr(0, posix.find('_'));
        /* Chinese needs its territory to tell the two scripts apart. */
        if (lang != "zh" && !lang.empty())
            index = qmoLangFromISO639Code(lang.c_str());
    }
    if (index < 0)
        return -1;
    int code = qmoLangToVyrLang(index);
    // The result indexes kCodePages and goes into the language, so a code outside 0 to 20 is
    // treated as no match.
    return code >= 0 && code <= kLastCode ? code : -1;
}

// Fills the caller's string and returns its text. The first row with code 0 is "usascii", giving
// "USASCII"; an empty table gives "".
const char *defaultNameUpper(std::string &out)
{
    const lang_row *row = nullptr;
    for (int i = 0; i < localeCount && !row; i++)
        if (localeTable[i].code == kEnglish)
            row = &localeTable[i];
    out = row ? row->name : "";
    for (char &c : out)
        c = (char)toupper((unsigned char)c);
    return out.c_str();
}

/* VYR_LANG, LANG, or the canonical name of the user's default language;
** false without any. */
bool localeSetting(std::string &setting)
{
    const char *vyrLang = getenv("VYR_LANG");
    if (vyrLang && lang_code_of_name(vyrLang) == -2) {
        vyr_printf("WANRNING: VYR_LANG=%s is an invalid setting.\n", vyrLang);
        vyrLang = nullptr;
    }
    if (vyrLang) {
        // Copied before the environment is written, because a later environment change may
        // invalidate the pointer getenv returned. LANG is then made to agree with VYR_LANG.
        setting = vyrLang;
        putAssignment("LANG", setting.c_str());
        return true;
    }
    if (const char *lang = getenv("LANG")) {
        setting = lang;
        return true;
    }
    char id[16];
    // Four hex digits after "0x" match the form of the identifier rows: 0x0411 gives "0x0411",
    // code 1 and the name "japanese"; 0x0c04 gives code 10 and "chs".
    snprintf(id, sizeof id, "0x%.4x", (unsigned)GetUserDefaultLangID());
    int code = lang_code_of_name(id);
    if (code < 0)
        return false;
    setting = lang_name_of_code(code);
    putAssignment("LANG", setting.c_str());
    return true;
}

void rememberUnsupported(const std::string &setting)
{
    unsupportedLocale() = setting;
    haveUnsupported = true;
}

/* The file code as the session sees it, and the shared half of the checks. */
int checkFileLanguage(int &fileCode, const char *warning)
{
    int session = lang_get_language();
    if (!lang_code_is_known(fileCode))
        fileCode = session;
    if (fileCode == session)
        return 0;
    // Two different non-English languages only bring the warning; the session is left alone.
    if (session != kEnglish && fileCode != kEnglish) {
        trace_printf("%s", warning);
        return 0;
    }
    // Only an English session changes. For file code 1 the runtime is moved to "japanese"; if it
    // refuses, runtime and language are both put back to "C" and English.
    if (session == kEnglish && lang_is_multibyte(fileCode)) {
        int switched = lang_switch_to(fileCode);
        if (!switched)
            lang_reset_c();
        return switched;
    }
    // Reached for an English file in another session, or a single-byte file such as French in an
    // English one; neither changes the language.
    return 0;
}

int setSwitch(int &var, int value)
{
    int old = var;
    var = value;
    return old;
}

} // namespace

extern "C" {

/* ---- the language ---- */

int lang_get_language(void)
{
    // Tests the preset flag, not the determined one, so a language set explicitly is never
    // overwritten by a first read.
    if (!preset_flag)
        lang_determine_locale();
    return language;
}

int lang_get_language_if_determined(void) { return _locale_determined_ ? language : -1; }

int lang_set_language(int code)
{
    // The previous code is -1 on the first call, since this does not determine the locale first.
    int old = language;
    GUARDED_WRITE(preset_flag, 1);
    GUARDED_WRITE(language, code);
    GUARDED_WRITE(lang_is_japanese, code == kJapanese ? 1 : 0);
    return old;
}

int lang_is_multibyte(int code)
{
    return code == kJapanese || code == kGenericMb || code == kKorean || code == kChineseTw || code == kChineseCn;
}

int lang_is_generic(int code) { return code == kGenericMb || code == kGenericSb; }

int lang_is_hebrew(int code) { return code == kHebrew; }

int lang_code_page(int code)
{
    if (code == -1)
        code = lang_get_language();
    return code >= 0 && code <= kLastCode ? kCodePages[code] : 0;
}

int lang_is_hebrew_byte(int byte, int mode)
{
    if (mode == 1 && lang_get_language() != kHebrew)
        return 0;
    // These are the 27 letters alef to tav in ISO 8859-8, matching 1488 to 1514 in UTF-16 at an
    // offset of 1264. The byte must be passed unsigned: a sign-extended 224 arrives as -32 and
    // fails.
    return byte >= 224 && byte <= 250;
}

int lang_is_hebrew_char(wchar16 c) { return c >= 1488 && c <= 1514; }

// Compares the double-byte code of the Korean code page, not the UTF-16 ideographic space 0x3000.
int lang_is_wide_blank(wchar16 c, int code) { return code == kKorean && c == 0xA1A1; }

/* ---- the locale table ---- */

void lang_locale_init(void)
{
    if (localeTable) {
        vyr_printf("lang_locale_init: The locale table is already initialized!\n");
        return;
    }
    localeTable = (lang_row *)xar_alloc(0, sizeof(lang_row), 16);
    if (!localeTable) {
        dbg_order_debug("lang_locale_init:", "Mem alloc failed for locale_table!");
        return;
    }
    for (const BuiltinRow &b : kBuiltinRows) {
        lang_row row = {};
        snprintf(row.name, sizeof row.name, "%s", b.name);
        row.code = b.code;
        row.main = b.main;
        if (!xar_append(&localeTable, 1, &row))
            break;
    }
    // Silences the message for a locale file that cannot be opened: here the file is optional and
    // the built-in rows are enough. Passing append as 1 keeps those rows.
    settingUp = true;
    langLoadExtTbl(LOCALE_FILE, 1);
    settingUp = false;
    // Counted again here because langLoadExtTbl returns before its own count when the file does
    // not open.
    localeCount = xar_count(&localeTable);
}

namespace {

/* The locale file's section markers and its line limit. */
enum { LOCALE_LINE = 260 };

int keywordCode(const char *word)
{
    for (const Keyword &k : kKeywords)
        if (strcmp(k.keyword, word) == 0)
            return k.code;
    return -1;
}

/* Lines up to the one holding the marker; false at the end, on a read
** error, or (with stop_at_brackets) at a line holding "[" or "]". */
bool skipTo(pfa_file *f, const char *marker, bool stopAtBrackets)
{
    char line[LOCALE_LINE];
    while (pfa_fgets(f, LOCALE_LINE, nullptr, line) == 0) {
        // Lines starting with "!" are comments, passed over even when they contain the marker.
        if (line[0] == '!')
            continue;
        if (strstr(line, marker))
            return true;
        // Keeps the search for "{WINDOWS}" inside the [LOCALE] section. Other brace groups are
        // passed over, as only square brackets end it.
        if (stopAtBrackets && strpbrk(line, "[]"))
            return false;
    }
    return false;
}

// Appends one row for each "KEYWORD locale" line up to the next bracket or brace. A line "JAPANESE
// ja_JP.SJIS" adds the name "ja_JP.SJIS" with code 1; further words are ignored.
void readRows(pfa_file *f, const char *path)
{
    if (!skipTo(f, "[LOCALE]", false) || !skipTo(f, "{WINDOWS}", true))
        return;
    char line[LOCALE_LINE];
    while (pfa_fgets(f, LOCALE_LINE, nullptr, line) == 0) {
        if (line[0] == '!')
            continue;
        if (strpbrk(line, "[]{}"))
            return;
        line[strcspn(line, "\r\n")] = 0;
        char *save = nullptr;
        char *keyword = strtok_r(line, " \t", &save);
        char *locale = keyword ? strtok_r(nullptr, " \t", &save) : nullptr;
        // Skips empty lines and those with a keyword but no locale.
        if (!locale)
            continue;
        int code = keywordCode(keyword);
        if (code < 0) {
            vyr_printf("Unrecognized language \"%s\" in %s.\n", keyword, path);
            continue;
        }
        // The zeroed main flag means a file row never becomes a code's canonical name. Appended
        // after the built-in rows, it also cannot override a name they already hold.
        lang_row row = {};
        snprintf(row.name, sizeof row.name, "%s", locale);
        row.code = code;
        xar_append(&localeTable, 1, &row);
    }
}

} // namespace

int langLoadExtTbl(const char *path, int append)
{
    if (!path)
        return 100;
    pfa_file *f = pfa_fopen_by_name(path, "r");
    // Only a bare file name gets the second try, under the "text" directory of VYR_DIRECTORY; a
    // path with a slash is taken as given.
    if (!f && !strpbrk(path, "/\\")) {
        const char *dir = getenv("VYR_DIRECTORY");
        if (!dir)
            return -1;
        std::string alt = std::string(dir) + '\\' + "text" + '\\' + path;
        f = pfa_fopen_by_name(alt.c_str(), "r");
    }
    if (!f) {
        if (!settingUp)
            vyr_printf("\nlangLoadExtTbl: File \"%s\" could not be opened.\n", path);
        return -1;
    }
    if (!localeTable)
        lang_locale_init();
    if (!append && localeTable)
        xar_resize(&localeTable, 0);
    /* The file's rows are read once per process. */
    if (!fileRead && localeTable) {
        readRows(f, path);
        fileRead = true;
    }
    localeCount = xar_count(&localeTable);
    pfa_dispose(&f);
    return 0;
}

int lang_code_of_name(const char *name)
{
    ensureTable();
    if (!name)
        return -1;
    if (allBlank(name))
        return -2;
    // Names compare without regard to case and the first match wins, so "JAPANESE" finds
    // "japanese".
    for (int i = 0; i < localeCount; i++)
        if (qmo_strcasecmp(localeTable[i].name, name) == 0)
            return localeTable[i].code;
    return -1;
}

// The row lives in the growable table: use or copy it before anything loads more rows. The same
// holds for the text lang_name_of_code returns.
const struct lang_row *lang_row_of_code(int code)
{
    ensureTable();
    for (int i = 0; i < localeCount; i++)
        if (localeTable[i].code == code && localeTable[i].main)
            return &localeTable[i];
    return nullptr;
}

const char *lang_name_of_code(int code)
{
    const lang_row *row = lang_row_of_code(code);
    return row ? row->name : "";
}

int lang_code_is_known(int code) { return lang_row_of_code(code) ? 1 : 0; }

/* ---- determination ---- */

int lang_determine_locale(void)
{
    // Sets the preset flag before any other work, so a lang_get_language call made meanwhile
    // returns English instead of starting a second determination.
    lang_set_language(kEnglish);
    ensureTable();
    std::string defaultName;
    defaultNameUpper(defaultName);

    int result = 0;
    std::string setting;
    if (!localeSetting(setting)) {
        if (!run_mode_is_off())
            vyr_printf("\nWARNING: LANG environment is not set. Using default (%s).\n", defaultName.c_str());
    } else {
        std::string upper = setting;
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        // Matches ".UTF" in any case, as in "en_US.utf8". The setting is remembered, then still
        // looked up below, so its language can replace the English set here.
        if (upper.find(".UTF") != std::string::npos) {
            utf8Locale() = setting;
            haveUtf8 = true;
            dropToC();
        }
        int code = lang_code_of_name(setting.c_str());
        if (code == -1)
            code = codeOfPosixSetting(setting.c_str());
        result = code;
        // Presence of the variable decides; its value is not read.
        bool allowUnsupported = getenv("ALLOW_UNSUPPORTED_LOCALE") != nullptr;
        // A blank LANG gives -2 here; a blank VYR_LANG was already set aside by localeSetting.
        if (code == -2 || forceC) {
            dropToC();
        } else if (code == -1) {
            // The runtime is asked first, so it still gets the setting when unsupported locales
            // are allowed. An accepted unknown setting becomes code 6 or 11.
            if (setRuntimeLocale(setting.c_str()) || allowUnsupported) {
                lang_set_language(lang_generic_mb());
            } else {
                rememberUnsupported(setting);
                dropToC();
            }
        } else {
            lang_set_language(code);
            if (!setRuntimeLocale(setting.c_str()) && !allowUnsupported) {
                rememberUnsupported(setting);
                dropToC();
            }
        }
    }
    /* The numeric category is state only: nothing here formats through it. */
    GUARDED_WRITE(_locale_determined_, 1);
    return result;
}

int lang_set_locale_by_code(int code)
{
    const lang_row *row = lang_row_of_code(code);
    if (!row)
        return -1;
    // Copies the name, as the row points into the table. Both variables are then set: VYR_LANG
    // would otherwise outrank LANG. Code 9 sets both to "cht".
    std::string name = row->name;
    putAssignment("VYR_LANG", name.c_str());
    putAssignment("LANG", name.c_str());
    return lang_determine_locale();
}

int lang_force_c_locale(void)
{
    // VYR_LANG must be set too, or its old value would win in the determination below.
    putAssignment("LANG", "C");
    putAssignment("LC_ALL", "C");
    putAssignment("VYR_LANG", "C");
    dropToC();
    forceC = 0;
    numericC = 1;
    // Runs with forceC at 0, so "C" goes through the normal lookup and returns 0; the force is
    // raised only for later calls.
    int result = lang_determine_locale();
    forceC = 1;
    return result;
}

int lang_set_numeric_c(int on) { return setSwitch(numericC, on ? 1 : 0); }

int lang_get_numeric_c(void) { return numericC; }

// The pointer goes stale when another unsupported setting is remembered; copy the text to keep it.
// The UTF-8 getter works the same way.
const char *lang_get_unsupported_locale(void) { return haveUnsupported ? unsupportedLocale().c_str() : nullptr; }

const char *lang_get_utf8_locale(void) { return haveUtf8 ? utf8Locale().c_str() : nullptr; }

/* ---- file languages ---- */

int lang_set_file_language(int code) { return setSwitch(fileLanguage, code); }

int lang_get_file_language(void) { return fileLanguage; }

int lang_set_keep_session(int keep) { return setSwitch(keepSession, keep); }

int lang_get_keep_session(void) { return keepSession; }

int lang_check_load(int file_code)
{
    return checkFileLanguage(file_code, "Warning:: Loading a non-english file into another non-english session\n"
                                        "Data integrity is not guaranteed\n");
}

int lang_check_save(int file_code)
{
    int result = checkFileLanguage(file_code, "Warning:: A non-english file is saved under a non-english session\n"
                                              "Data integrity is not guaranteed\n");
    // Read again because the check above may have switched the language. An English session that
    // switched to Japanese for file code 1 now equals it, and 1 is recorded.
    int session = lang_get_language();
    // An English file in a French session is recorded as French. A German one (3) becomes 2 while
    // keepSession is on and stays 3 when it is off. An English session leaves the file's code
    // alone.
    if (file_code != session && session != kEnglish && (file_code == kEnglish || keepSession))
        file_code = session;
    lang_set_file_language(file_code);
    return result;
}

int lang_switch_to(int code)
{
    const char *runtime = nullptr;
    switch (code) {
    case kJapanese: runtime = "japanese"; break;
    case kKorean: runtime = "korean"; break;
    case kChineseTw: runtime = "cht"; break;
    case kChineseCn: runtime = "chs"; break;
    // Succeeds without touching the runtime or the language, so an English session stays at code
    // 0.
    case kGenericMb: return 1;
    default: return 0;
    }
    /* A runtime that refuses the locale leaves the language: no switch. */
    if (!setRuntimeLocale(runtime))
        return 0;
    lang_set_language(code);
    return 1;
}

void lang_reset_c(void) { dropToC(); }

/* ---- generic language and language directories ---- */

int lang_custom_text_dir(char *dst)
{
    if (!dst || !lang_is_generic(lang_get_language()))
        return 0;
    const char *dir = getenv("CUSTOM_LOCALE_TEXT_DIR");
    size_t n = dir ? strlen(dir) : 0;
    // A value over 31 characters is refused, not cut, so the copy with its terminator fits the
    // caller's 32 bytes.
    if (n < 1 || n > kCustomMax)
        return 0;
    memcpy(dst, dir, n + 1);
    return 1;
}

int lang_generic_mb(void)
{
    // The first call fixes the answer for the process; later changes to the variable are not seen.
    // Unset or anything but "true", in any case, gives 11.
    if (!generic_mb_checked) {
        const char *value = getenv("CUSTOM_LOCALE_IS_MULTIBYTE");
        size_t n = value ? strlen(value) : 0;
        bool mb = n >= 1 && n <= kCustomMax && qmo_strcasecmp(value, "true") == 0;
        GUARDED_WRITE(generic_mb, mb ? kGenericMb : kGenericSb);
        GUARDED_WRITE(generic_mb_checked, 1);
    }
    return generic_mb;
}

int set_lang_menu_dirs(int on) { return setSwitch(menuDirs, on); }

int get_lang_menu_dirs(void) { return menuDirs; }

int set_lang_help_dirs(int on) { return setSwitch(helpDirs, on); }

int get_lang_help_dirs(void) { return helpDirs; }

int set_lang_text_dirs(int on) { return setSwitch(textDirs, on); }

int get_lang_text_dirs(void) { return textDirs; }

int vyr_machine_type(void) { return kMachineType; }

} // extern "C"
