/*
** The logging configuration (see qmologconfig.h): the key table, the file
** configuration's lines in both directions, the search for the file and the
** application of the configurations to the manager.
**
** Applying holds the configuration lock (the area lock) and, inside it, the
** logger, tie and format locks; the setters it calls take those again,
** which the recursive locks allow, and never the area lock.
*/
#include "basictk/baselib/logging/qmologconfig.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/baselib/srcstream/qmofilestream.h"

// The type in a row decides how SetValueOf parses and stores the value and how GetValueOf writes
// it back. The applying code names the keys again as literals, so a key added only here is
// accepted and kept but changes nothing.
const qmoLogConfigKey qmoLogConfigKeys[16] = {
    {"log_dir_path", QMO_TYPE_STRING}, {"log_base_name", QMO_TYPE_STRING}, {"time_format", QMO_TYPE_STRING},
    {"date_format", QMO_TYPE_STRING},  {"columns", QMO_TYPE_STRING},       {"columns_sep", QMO_TYPE_STRING},
    {"tm_comp_sep", QMO_TYPE_CHAR},    {"verbose_level", QMO_TYPE_INT},    {"time_precision", QMO_TYPE_INT},
    {"use_local_time", QMO_TYPE_BOOL}, {"report_areas", QMO_TYPE_BOOL},    {"suppress_mute_loggers", QMO_TYPE_BOOL},
    {"enable", QMO_TYPE_GROUP},        {"disable", QMO_TYPE_GROUP},        {"tie", QMO_TYPE_GROUP},
    {"untie", QMO_TYPE_GROUP},
};

namespace {

constexpr const char *kBlanks = " \t";
constexpr const char *kWordSeparators = " \t\n";

// The match is exact and case-sensitive. *type is written only on a match, so callers must test
// the answer before they read it.
bool keyType(const char *name, QmoTypeT *type)
{
    if (!name)
        return false;
    for (const qmoLogConfigKey &row : qmoLogConfigKeys)
        if (std::strcmp(row.key, name) == 0) {
            *type = row.type;
            return true;
        }
    return false;
}

bool isGroupKey(const char *name)
{
    QmoTypeT type;
    return keyType(name, &type) && type == QMO_TYPE_GROUP;
}

/* Words of text separated by any of separators, in order. */
template <class F> void forEachWord(const char *text, const char *separators, F f)
{
    const char *p = text;
    for (;;) {
        // Skipping separators first means leading, doubled and trailing ones produce no empty
        // words; a zero length can then only mean the end of the text. With blanks, "  a  b "
        // calls f with "a" and "b".
        p += std::strspn(p, separators);
        size_t n = std::strcspn(p, separators);
        if (n == 0)
            return;
        f(std::string(p, n));
        p += n;
    }
}

std::string firstWord(const char *text, const char *separators)
{
    const char *p = text + std::strspn(text, separators);
    return std::string(p, std::strcspn(p, separators));
}

/* A file's modification time; the seconds wrap in 32 bits, which only
** matters for equality. */
qmoTimeval modTimeOf(const struct stat &st)
{
    // Nanoseconds are cut to whole microseconds. The stored time and the time it is compared with
    // both come through here, so the rounding is the same on both sides.
    return qmoTimeval((int32_t)(uint32_t)st.st_mtim.tv_sec, (int32_t)(st.st_mtim.tv_nsec / 1000));
}

/* A line as the reader takes it: the comment dropped, level words turned
** into their numbers. False when nothing is left. */
bool prepareLine(std::string &line)
{
    // The cut is made at the first "//" wherever it stands in the line, quoted text included.
    size_t comment = line.find("//");
    if (comment != std::string::npos)
        line.erase(comment);
    if (line.empty())
        return false;
    static const struct {
        const char *word;
        const char *number;
    } levels[] = {{"DISABLED", "-1"}, {"WARNING", "1"}, {"ERROR", "0"}, {"INFO", "2"}, {"DEBUG", "3"}, {"TRACE", "4"}};
    // Words are replaced wherever they occur, in upper case only: "enable net DEBUG" becomes
    // "enable net 3", the form leadingLevel reads later. The search goes on behind the number just
    // written, so each replacement moves forward.
    for (const auto &level : levels) {
        size_t at = 0, n = std::strlen(level.word);
        while ((at = line.find(level.word, at)) != std::string::npos) {
            line.replace(at, n, level.number);
            at += std::strlen(level.number);
        }
    }
    return !line.empty();
}

/* The next line of in, without its line feed, into line; 0, 67 when it is
** longer than the bound (the rest is skipped), 42 when it holds a NUL.
** *end is set at the end of the input. */
QmoErrorT nextLine(std::streambuf *in, std::string &line, bool *end)
{
    typedef std::streambuf::traits_type traits;
    line.clear();
    QmoErrorT status = E_OK;
    for (;;) {
        traits::int_type c = in->sbumpc();
        // A last line without a line feed is still delivered: its text is in line and its status
        // is returned together with *end, so the caller must handle the line before it tests *end.
        if (traits::eq_int_type(c, traits::eof())) {
            *end = true;
            return status;
        }
        char ch = traits::to_char_type(c);
        if (ch == '\n')
            return status;
        // After an error the rest of the line is consumed and dropped, so the next call starts at
        // a true line beginning and not in the middle of the refused line.
        if (status != E_OK)
            continue;
        if (ch == '\0')
            status = E_INVALID_DATA;
        else if (line.size() >= QMO_LOG_CONFIG_MAX_LINE)
            status = E_LIMIT_REACHED;
        else
            line += ch;
    }
}

} // namespace

/* ---- the group ---- */

qmoProperties *qmoLogLevel2Config::OnCreateNestedGroup(const char *, QmoErrorT *status)
{
    // Groups are one level deep: a group inside the file configuration refuses to hold groups of
    // its own.
    SetStatus(status, E_UNSUPPORTED);
    return nullptr;
}

qmoProperties *qmoLogLevel2Config::DoClone() const { return new (std::nothrow) qmoLogLevel2Config(*this); }

/* ---- the file configuration ---- */

qmoLogFileConfig::qmoLogFileConfig(const qmoLogFileConfig &other)
    : qmoObject(), qmoLogConfig(other), m_path(other.m_path), m_modTime(other.m_modTime)
{
}

qmoProperties *qmoLogFileConfig::DoClone() const { return new (std::nothrow) qmoLogFileConfig(*this); }

bool qmoLogFileConfig::IsAwareOf(const char *name)
{
    QmoTypeT type;
    return keyType(name, &type);
}

QmoErrorT qmoLogFileConfig::GetTypeOf(const char *name, QmoTypeT *type)
{
    if (!name || !*name || !type)
        return E_INVALID_ARG;
    return keyType(name, type) ? E_OK : E_UNSUPPORTED;
}

qmoProperties *qmoLogFileConfig::OnCreateNestedGroup(const char *name, QmoErrorT *status)
{
    // Only the four group keys of the table may become groups; a scalar key or an unknown name is
    // refused before anything is allocated.
    if (!isGroupKey(name)) {
        SetStatus(status, E_UNSUPPORTED);
        return nullptr;
    }
    qmoLogLevel2Config *group = new (std::nothrow) qmoLogLevel2Config;
    if (!group)
        SetStatus(status, E_NO_MEMORY);
    return group;
}

QmoErrorT qmoLogFileConfig::Cancel(const char *group, const char *opposite, const char *value)
{
    // Only the first word names the entry; the rest of the value plays no part in the look-up in
    // the opposite group.
    std::string entry = firstWord(value, kWordSeparators);
    if (entry.empty())
        return E_INVALID_ARG;
    QmoErrorT status = E_OK;
    qmoProperties *other = GetNestedGroup(opposite, &status);
    // Within one configuration a cancelling line takes back an earlier entry and leaves no trace:
    // "enable net 3" and then "disable net" leave neither. With nothing to take back, the entry is
    // recorded in the cancelling group, where applyGroups uses it against older configurations.
    if (other && other->Contains(entry.c_str()))
        return other->Remove(entry.c_str());
    return AddToNestedGroup(group, value, kBlanks);
}

QmoErrorT qmoLogFileConfig::SetValueOf(const char *name, const char *text)
{
    if (!name || !*name)
        return E_INVALID_ARG;
    QmoTypeT type;
    if (!keyType(name, &type))
        return E_UNSUPPORTED;
    if (!text)
        return E_INVALID_ARG;
    std::string value;
    // Quotes of both kinds are dropped wherever they stand, so "app" with or without quotes stores
    // the same value, and a value made of quotes alone ends as E_EMPTY_STRING.
    for (const char *p = text; *p; p++)
        if (*p != '"' && *p != '\'')
            value += *p;
    if (value.empty())
        return E_EMPTY_STRING;
    const char *v = value.c_str();
    QmoErrorT status;
    switch (type) {
    case QMO_TYPE_INT: status = CreateAsInt(name, v); break;
    case QMO_TYPE_BOOL: status = CreateAsBool(name, v); break;
    case QMO_TYPE_CHAR: status = CreateAsChar(name, v); break;
    case QMO_TYPE_STRING: status = AddString(name, v); break;
    // What is left are the group keys. "disable" and "untie" go through Cancel because they may
    // undo an entry; "enable" and "tie" are simply added, even when the cancelling group already
    // holds the same name.
    default:
        if (std::strcmp(name, "disable") == 0)
            status = Cancel("disable", "enable", v);
        else if (std::strcmp(name, "untie") == 0)
            status = Cancel("untie", "tie", v);
        else
            status = AddToNestedGroup(name, v, kBlanks);
        break;
    }
    // E_ALREADY_EXISTS is turned into success, so it never reaches the caller as a failure.
    return status == E_ALREADY_EXISTS ? E_OK : status;
}

QmoErrorT qmoLogFileConfig::GetValueOf(const char *name, qmoString *text)
{
    if (!name || !*name || !text)
        return E_INVALID_ARG;
    QmoTypeT type;
    // The two keys that have no effect are refused like unknown ones, with the name and a blank as
    // text. SaveFile therefore leaves them out of the file.
    if (!keyType(name, &type) || std::strcmp(name, "report_areas") == 0 ||
        std::strcmp(name, "suppress_mute_loggers") == 0) {
        *text = name;
        *text += ' ';
        return E_UNSUPPORTED;
    }
    text->MakeEmpty();
    QmoErrorT status = E_OK;
    // The result has the form the reader accepts: a verbose_level of 2 gives "verbose_level 2", a
    // log_base_name of app gives the name in double quotes after the key, and a true flag gives
    // "YES".
    std::string line = std::string(name) + ' ';
    switch (type) {
    case QMO_TYPE_STRING: {
        qmoString value;
        if ((status = GetStringValueOf(name, &value)) == E_OK)
            line.append("\"").append(value.c_str() ? value.c_str() : "").append("\"");
        break;
    }
    case QMO_TYPE_CHAR: {
        char value;
        if ((status = GetCharValueOf(name, &value)) == E_OK)
            line.append("'").append(1, value).append("'");
        break;
    }
    case QMO_TYPE_INT: {
        int32_t value;
        if ((status = GetIntValueOf(name, &value)) == E_OK)
            line += std::to_string(value);
        break;
    }
    case QMO_TYPE_BOOL: {
        bool value;
        if ((status = GetBoolValueOf(name, &value)) == E_OK)
            line += value ? "YES" : "NO";
        break;
    }
    default: {
        qmoProperties *group = GetNestedGroup(name, &status);
        if (!group)
            return status != E_OK ? status : E_NOT_FOUND;
        // The key prefix is dropped because every entry writes its own line with the key in front,
        // such as "enable net 3". Each of these lines ends in a line feed, to which SaveFile adds
        // one more; prepareLine drops the resulting empty line on reading. An empty group gives an
        // empty text and E_OK.
        line.clear();
        qmoPropIter *it = group->CreateIter();
        if (!it)
            return E_NO_MEMORY;
        it->AddRef();
        for (it->_Reset(); !it->_IsDone(); it->_Next()) {
            qmoString value("");
            it->GetValue(&value);
            line.append(name).append(" ").append(it->GetName()).append(" ");
            line.append(value.c_str() ? value.c_str() : "").append("\n");
        }
        it->Release();
        break;
    }
    }
    // *text was emptied before the switch and is filled only on success, so a failed look-up
    // leaves it empty and not half written.
    if (status != E_OK)
        return status;
    *text = line.c_str();
    return E_OK;
}

// The return value tells only whether the file could be opened; trouble with single lines goes to
// *lines. A refused line does not stop the reading: the good lines around it are kept, and the
// last failure is the one reported.
bool qmoLogFileConfig::ReadLines(const char *path, QmoErrorT *lines)
{
    qmoFileStream in;
    if (!in.OpenForRead(path))
        return false;
    // Clearing waits until the file is open, so a file that cannot be opened leaves the old values
    // in place. Reload relies on this when it answers E_NO_CHANGE.
    Clear();
    QmoErrorT result = E_OK;
    std::string line;
    bool end = false;
    while (!end) {
        QmoErrorT status = nextLine(in.GetInputBuffer(), line, &end);
        if (status == E_OK) {
            if (!prepareLine(line))
                continue;
            status = SetNameValue(line.c_str(), kBlanks);
        }
        if (status != E_OK)
            result = status;
    }
    in.Close();
    *lines = result;
    return true;
}

// The file is examined before it is read. A change made during the reading thus leaves an older
// time in m_modTime, and IsModified notices it afterwards.
QmoErrorT qmoLogFileConfig::LoadFile(const char *path)
{
    if (!path)
        return E_INVALID_ARG;
    if (!*path)
        return E_NOT_FOUND;
    qmoString file = qmoFSEntry(path).GetPath();
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        return errno == EACCES ? E_NOT_ACCESSIBLE : E_NOT_FOUND;
    if (!S_ISREG(st.st_mode))
        return E_NOT_FILE;
    QmoErrorT status;
    if (!ReadLines(file.c_str(), &status))
        return E_NOT_ACCESSIBLE;
    // Path and time are kept even when some lines were refused, so that a corrected file can be
    // noticed and read again by IsModified and Reload.
    m_path = file;
    m_modTime = modTimeOf(st);
    return status;
}

// The status can report a failure although a file was written: an entry that GetValueOf refuses is
// skipped, the others are written, and the last refusal is returned.
QmoErrorT qmoLogFileConfig::SaveFile(const char *path)
{
    if (!path || !*path)
        return E_INVALID_ARG;
    qmoFileStream out;
    if (!out.OpenForWrite(qmoFSEntry(path).GetPath().c_str()))
        return E_NOT_ACCESSIBLE;
    QmoErrorT result = E_OK;
    qmoPropIter *it = CreateIter();
    if (!it)
        return E_NO_MEMORY;
    it->AddRef();
    for (it->_Reset(); !it->_IsDone(); it->_Next()) {
        qmoString text;
        QmoErrorT status = GetValueOf(it->GetName(), &text);
        if (status != E_OK) {
            /* A line that reads back refused is not written. */
            result = status;
            continue;
        }
        out << text << '\n';
    }
    it->Release();
    // The stream state is taken before closing, and Close comes first in the test so that the file
    // is closed even when an earlier write had failed.
    bool written = out.GetState() == 0;
    if (!out.Close() || !written)
        return E_IO_FAILURE;
    return result;
}

// A file that has vanished or can no longer be read counts as modified, which leaves the decision
// to Reload. A configuration without a path was not loaded from a file and never counts as
// modified.
bool qmoLogFileConfig::IsModified()
{
    if (m_path.GetLength() == 0)
        return false;
    struct stat st;
    if (stat(m_path.c_str(), &st) != 0 || access(m_path.c_str(), R_OK) != 0)
        return true;
    // The test is for difference and not for a later time, so putting an older file back is
    // noticed too.
    return modTimeOf(st) != m_modTime;
}

QmoErrorT qmoLogFileConfig::Reload()
{
    if (m_path.GetLength() == 0)
        return E_NO_CHANGE;
    struct stat st;
    // A vanished file empties the configuration, and that is a change (E_OK). When there was
    // nothing to empty the answer is E_NO_CHANGE. m_modTime stays as it was in both cases.
    if (stat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (Count() == 0)
            return E_NO_CHANGE;
        Clear();
        return E_OK;
    }
    QmoErrorT status;
    if (!ReadLines(m_path.c_str(), &status))
        return E_NO_CHANGE;
    /* What was read is the file as it is now. */
    m_modTime = modTimeOf(st);
    return status;
}

/* ---- applying ---- */

namespace {

/* The newest configuration holding a value of the key's type. */
template <class T, class Get> bool newestValue(const char *key, T *value, Get get)
{
    qmoXArray<qmoLogConfig *> &configs = *qmoLogG.configs;
    // New configurations are added at the end of the list, so the walk runs backwards. The
    // decrement inside the test keeps the unsigned index valid: with three entries the body sees
    // 2, 1, 0, and with none it is not entered.
    for (uint32_t i = configs.GetSize(); i-- > 0;)
        if ((configs[i]->*get)(key, value) == E_OK)
            return true;
    return false;
}

// A string whose c_str() is null counts as not set, so callers can pass the pointer on without a
// test.
bool newestString(const char *key, qmoString *value)
{
    return newestValue(key, value, &qmoProperties::GetStringValueOf) && value->c_str();
}

int columnBits(const char *text)
{
    static const struct {
        const char *name;
        int bit;
    } names[] = {{"DATE", QMO_LOG_COL_DATE},       {"TIME", QMO_LOG_COL_TIME}, {"TZ", QMO_LOG_COL_TZ},
                 {"MSGTYPE", QMO_LOG_COL_MSGTYPE}, {"PID", QMO_LOG_COL_PID},   {"TID", QMO_LOG_COL_TID},
                 {"LOGID", QMO_LOG_COL_LOGID},     {"AREA", QMO_LOG_COL_AREA}, {"MESSAGE", QMO_LOG_COL_MESSAGE}};
    int bits = 0;
    // Names match in any case and unknown words are ignored: "date TIME foo" gives 0x1 | 0x2 =
    // 0x3. A text without a known name gives 0.
    forEachWord(text, kWordSeparators, [&](const std::string &word) {
        for (const auto &n : names)
            if (strcasecmp(word.c_str(), n.name) == 0)
                bits |= n.bit;
    });
    return bits;
}

/* The scalar keys, each decided by the newest configuration holding it. */
void applyScalars()
{
    // Apart from columns and verbose_level, a value is passed on only when it differs from the one
    // in force. Statuses of the setters are dropped, so a log directory that is refused does not
    // stop the remaining keys.
    qmoLogState &g = qmoLogG;
    qmoString text;
    if (newestString("log_dir_path", &text) && text != *g.logDir)
        qmoLogSetLogDir(text.c_str());
    // An empty base name is ignored because pointRootTie builds the file name from it.
    if (newestString("log_base_name", &text) && text.GetLength() > 0 && text != *g.baseName)
        *g.baseName = text;
    if (newestString("time_format", &text) && text.GetLength() > 0 && text != g.format->timeFormat)
        qmoLogSetTimeFormat(text.c_str());
    if (newestString("date_format", &text) && text.GetLength() > 0 && text != g.format->dateFormat)
        qmoLogSetDateFormat(text.c_str());
    if (newestString("columns", &text))
        g.format->columns = columnBits(text.c_str());
    if (newestString("columns_sep", &text) && text != g.format->columnSep)
        qmoLogSetColumnSeparator(text.c_str());

    char c;
    if (newestValue("tm_comp_sep", &c, &qmoProperties::GetCharValueOf) && c != g.format->timeCompSep) {
        qmoLogSetTimeCompSep(c);
        g.format->Refresh(qmoLogNowSeconds());
    }
    int32_t n;
    if (newestValue("verbose_level", &n, &qmoProperties::GetIntValueOf))
        qmoLogSetVerboseLevel(n);
    if (newestValue("time_precision", &n, &qmoProperties::GetIntValueOf)) {
        // The value is clamped before it is compared, so 9 becomes 3 and causes no call when three
        // digits are already in force.
        n = n < 0 ? 0 : n > 3 ? 3 : n;
        if (n != g.subSecondDigits)
            qmoLogSetTimePrecision(n);
    }
    bool b;
    if (newestValue("use_local_time", &b, &qmoProperties::GetBoolValueOf) && b != g.format->useLocalTime)
        qmoLogSetUseLocalTime(b);
    /* report_areas and suppress_mute_loggers are kept and change nothing. */
}

/* The names of a group's entries with their texts, in name order. */
template <class F> void forEachEntry(qmoLogConfig *config, const char *group, F f)
{
    // A group the configuration does not hold counts as one without entries, so callers need not
    // ask for it first.
    QmoErrorT status = E_OK;
    qmoProperties *set = config->GetNestedGroup(group, &status);
    if (!set)
        return;
    qmoPropIter *it = set->CreateIter();
    if (!it)
        return;
    it->AddRef();
    for (it->_Reset(); !it->_IsDone(); it->_Next()) {
        qmoString text("");
        it->GetValue(&text);
        f(qmoString(it->GetName()), text);
    }
    it->Release();
}

/* The level a text starts with, clamped to DISABLED..TRACE; false when it
** starts with no decimal integer. */
bool leadingLevel(const char *text, LogLevelT *level)
{
    const char *p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    int v = 0;
    // Digits are added only while v is below 100, so v never exceeds 999 and a long number cannot
    // overflow: "12345" stops at 123 and is clamped to 4. Text after the digits is ignored, and
    // "-7" ends as -1.
    for (; *p >= '0' && *p <= '9'; p++)
        if (v < 100)
            v = v * 10 + (*p - '0');
    if (negative)
        v = -v;
    *level = (LogLevelT)(v < DISABLED ? DISABLED : v > TRACE ? TRACE : v);
    return true;
}

/* A tie key as the manager's ties spell it: include, and "/" exclude when
** there is one. */
qmoString tieKey(const qmoLogTie *tie)
{
    qmoString key = tie->include;
    if (tie->exclude.GetLength() > 0) {
        key += '/';
        key += tie->exclude;
    }
    return key;
}

void pointRootTie()
{
    // The name is read at call time, so a base name of "app" ties all loggers to "app.log". A
    // changed base name takes effect only when this runs again.
    qmoString file = *qmoLogG.baseName;
    file += ".log";
    qmoLogTieFile("*", "", "", file.c_str());
}

void applyGroups()
{
    qmoLogState &g = qmoLogG;
    qmoLogNameMap<LogLevelT> levels;
    qmoLogNameMap<qmoString> ties;
    qmoXArray<qmoLogConfig *> &configs = *g.configs;
    // Configurations are merged from oldest to newest, each working on what the older ones left.
    // Inside one, cancellations run before additions, so they only strike older entries: when the
    // first says "enable net 3" and the second "disable net", net is gone; when the second holds
    // both, its own enable stands.
    for (uint32_t i = 0; i < configs.GetSize(); i++) {
        qmoLogConfig *config = configs[i];
        forEachEntry(config, "disable", [&](const qmoString &name, const qmoString &) { levels.Remove(name); });
        forEachEntry(config, "enable", [&](const qmoString &name, const qmoString &text) {
            LogLevelT level;
            // An enable entry whose text does not start with a number is passed over, which leaves
            // a level from an older configuration in place.
            if (leadingLevel(text.c_str(), &level))
                levels.Insert(name, level);
        });
        forEachEntry(config, "untie", [&](const qmoString &name, const qmoString &) { ties.Remove(name); });
        forEachEntry(config, "tie", [&](const qmoString &name, const qmoString &text) { ties.Insert(name, text); });
    }

    for (uint32_t i = 0; i < ties.GetSize(); i++) {
        /* include "/" exclude, anything after a second "/" ignored */
        const char *key = ties.GetKeyByIndex(i).c_str() ? ties.GetKeyByIndex(i).c_str() : "";
        const char *slash = std::strchr(key, '/');
        std::string include = slash ? std::string(key, (size_t)(slash - key)) : std::string(key);
        std::string exclude = slash ? std::string(slash + 1, std::strcspn(slash + 1, "/")) : std::string();
        qmoFSEntry file(ties.GetByIndex(i));
        qmoLogTieFile(include.c_str(), exclude.c_str(), file.GetParent().c_str(), file.GetName().c_str());
    }
    /* Ties made earlier that no configuration names any more go; the
    ** patterns are copied first, as untying changes the list. */
    std::vector<std::pair<qmoString, qmoString>> stale;
    // The walk starts at 1, so the first tie of the list is never collected for removal.
    for (uint32_t i = 1; i < g.ties->GetSize(); i++) {
        const qmoLogTie *tie = (*g.ties)[i];
        if (!ties.ContainsKey(tieKey(tie)))
            stale.emplace_back(tie->include, tie->exclude);
    }
    for (const auto &patterns : stale)
        qmoLogUntie(patterns.first.c_str(), patterns.second.c_str());

    *g.areaLevels = levels;
    for (uint32_t i = 0; i < g.areas->GetSize(); i++) {
        qmoLogArea *area = g.areas->GetByIndex(i);
        if (area->name.GetLength() == 0)
            continue;
        // DISABLED is the starting value, so an area missing from the merged levels is switched
        // off, even when its level had been set by other means before. The area with the empty
        // name was skipped above and keeps its level.
        LogLevelT level = DISABLED;
        levels.Lookup(area->name, level);
        if (area->configured != level)
            qmoLogSetAreaLevel(area, level);
    }
}

} // namespace

QmoErrorT qmoLogApplyConfigs(qmoLogConfig *config)
{
    qmoLogState &g = qmoLogG;
    // The list takes its own reference, so the configuration outlives the caller's Release; later
    // calls read it again, because all configurations are merged anew each time.
    config->AddRef();
    g.configs->Add(config);
    thrMutexGuard loggerGuard(g.loggerLock);
    thrMutexGuard tieGuard(g.tieLock);
    thrMutexGuard formatGuard(g.formatLock);
    // The order matters: the scalar keys may change the log directory and the base name, which the
    // root tie uses, and the ties of the groups are made after the root tie.
    applyScalars();
    pointRootTie();
    applyGroups();
    return E_OK;
}

/* ---- finding and loading ---- */

namespace {

void setStatus(QmoErrorT *status, QmoErrorT value)
{
    if (status)
        *status = value;
}

/* The first step of the configuration's entry points: the hook, then the
** manager to answer at once (the dummy one while logging is off or the
** status holds an error, the current one once a configuration is loaded),
** or null to go on. */
qmoLogManager *configEntry(const QmoErrorT *status)
{
    // The hook has to run before the flag is read, since the logging mode is settled on first use.
    qmoLogEntryHook();
    if (qmoLogInactive || (status && *status != E_OK))
        return qmoLogG.dummyManager;
    // This acquire load pairs with the release store in applyAndMark: a thread that sees the flag
    // set also sees the applied configuration, without taking the lock.
    if (__atomic_load_n(&qmoLogG.configLoaded, __ATOMIC_ACQUIRE))
        return qmoLogG.current;
    return nullptr;
}

/* 0 a file the search may take; 43 none there, or not a readable file; 193
** one that someone else than its owner, the user or root, could have
** written (a file planted there would redirect the logs). */
QmoErrorT checkCandidate(const qmoString &path)
{
    struct stat st;
    // stat follows links, so kind, mode and owner are those of the target. Readability is tested
    // first: an unreadable file is reported as not found, whoever may write it.
    if (path.GetLength() == 0 || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        access(path.c_str(), R_OK) != 0)
        return E_NOT_FOUND;
    // A file of mode 0644 owned by the user passes; the same file with mode 0664 is refused
    // because its group may write it.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != geteuid() && st.st_uid != 0))
        return E_ACCESS_DENIED;
    return E_OK;
}

/* The home directory: HOME, else HOMEDRIVE and HOMEPATH joined; empty when
** neither is set or the value is too long. */
qmoString homeDirectory()
{
    qmoString home, drive, path;
    // A HOME of 256 characters or more gives the empty answer at once; the drive and path pair is
    // tried only when HOME is unset or empty.
    if (qmoGetEnv("HOME", home) && home.GetLength() > 0)
        return home.GetLength() < 256 ? home : qmoString("");
    if (qmoGetEnv("HOMEDRIVE", drive) && qmoGetEnv("HOMEPATH", path) && drive.GetLength() < 4 &&
        path.GetLength() < 256) {
        drive += path;
        return drive;
    }
    return qmoString("");
}

/* The places of a relative name, in search order. */
int searchPlaces(const char *directory, qmoString places[3])
{
    int n = 0;
    qmoFSEntry current;
    // The current directory fills the first place in any case, with "." when its path cannot be
    // had. The other two steps add at most one place each, which is why three elements are enough.
    places[n++] = current.SetToCurrentDir() ? current.GetPath() : qmoString(".");
    qmoString home = homeDirectory();
    if (home.GetLength() > 0)
        places[n++] = home;
    qmoString root;
    // A directory given by the caller replaces the one from VYR_DIRECTORY; that one is not tried
    // afterwards, even when the given directory holds no file.
    if (directory && *directory) {
        places[n++] = directory;
    } else if (qmoGetEnv("VYR_DIRECTORY", root) && root.GetLength() > 0) {
        qmoFSEntry text(root);
        text.Append("text");
        places[n++] = text.GetPath();
    }
    return n;
}

/* Applies config under the configuration lock; the flag on success. */
QmoErrorT applyAndMark(qmoLogConfig *config)
{
    // The flag is set while the lock is still held and only after everything has been applied, so
    // it never announces a half-applied configuration.
    thrMutexGuard guard(qmoLogG.areaLock);
    QmoErrorT status = qmoLogApplyConfigs(config);
    if (status == E_OK)
        __atomic_store_n(&qmoLogG.configLoaded, true, __ATOMIC_RELEASE);
    return status;
}

} // namespace

QmoErrorT qmoLogFindConfigFile(const char *name, const char *directory, qmoString *found)
{
    qmoFSEntry given(name);
    struct stat st;
    // An absolute path that exists is final: when it is refused, no other place is searched. lstat
    // makes a dangling link count as existing. An absolute path that does not exist falls through
    // to the search.
    if (given.IsAbsolute() && lstat(given.c_str(), &st) == 0) {
        QmoErrorT status = checkCandidate(given.GetPath());
        if (status == E_OK)
            *found = given.GetPath();
        return status;
    }
    // Only the last part of the name is searched for, so "conf/my.cfg" is looked up as "my.cfg" in
    // each place.
    qmoString file = given.GetName();
    if (file.GetLength() == 0)
        return E_NOT_FOUND;
    qmoString places[3];
    int n = searchPlaces(directory, places);
    QmoErrorT result = E_NOT_FOUND;
    for (int i = 0; i < n; i++) {
        qmoFSEntry candidate(qmoFSEntry(places[i]), file.c_str());
        QmoErrorT status = checkCandidate(candidate.GetPath());
        if (status == E_OK) {
            *found = candidate.GetPath();
            return E_OK;
        }
        // A refused file does not end the search; it is remembered and reported only when no later
        // place has an acceptable one.
        if (status == E_ACCESS_DENIED)
            result = status;
    }
    return result;
}

qmoLogManager *qmoLogFindAndLoadConfig(const char *name, const char *directory, QmoErrorT *status)
{
    qmoLogState &g = qmoLogG;
    if (qmoLogManager *done = configEntry(status))
        return done;
    if (!name || !*name)
        name = g.configName->c_str();

    qmoString path;
    QmoErrorT found = qmoLogFindConfigFile(name, directory, &path);
    // Not finding a file is normal and leaves *status untouched; only a refused file is reported.
    // The loaded flag stays unset, so the next call searches again.
    if (found != E_OK) {
        pointRootTie();
        if (found == E_ACCESS_DENIED)
            setStatus(status, found);
        return g.current;
    }
    qmoLogFileConfig *config = new (std::nothrow) qmoLogFileConfig;
    if (!config) {
        setStatus(status, E_NO_MEMORY);
        return g.current;
    }
    config->AddRef();
    QmoErrorT result = config->LoadFile(path.c_str());
    // A single refused line makes LoadFile fail, and then nothing of the file is applied. The
    // Release below drops the only reference in that case; after a successful apply the list of
    // configurations still holds one.
    if (result == E_OK)
        result = applyAndMark(config);
    config->Release();
    setStatus(status, result);
    return g.current;
}

qmoLogManager *qmoLogLoadDefaultConfig(QmoErrorT *status) { return qmoLogFindAndLoadConfig(nullptr, nullptr, status); }

qmoLogManager *qmoLogLoadConfig(const char *name, QmoErrorT *status)
{
    return qmoLogFindAndLoadConfig(name, nullptr, status);
}

qmoLogManager *qmoLogUseConfig(qmoLogConfig *config, QmoErrorT *status)
{
    qmoLogState &g = qmoLogG;
    // Once a configuration has been loaded, the one passed in is not looked at and the current
    // manager is returned.
    if (qmoLogManager *done = configEntry(status))
        return done;
    if (!config) {
        setStatus(status, E_INVALID_ARG);
        return g.dummyManager;
    }
    // The values are refreshed from the file before they are applied. When the reload does not
    // succeed the caller gets the dummy manager, unlike in qmoLogFindAndLoadConfig, which returns
    // the current one after a failed load.
    if (config->IsModified()) {
        QmoErrorT reloaded = config->Reload();
        if (reloaded != E_OK) {
            setStatus(status, reloaded);
            return g.dummyManager;
        }
    }
    setStatus(status, applyAndMark(config));
    return g.current;
}
