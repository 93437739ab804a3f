/*
** The logging configuration: property maps over a fixed vocabulary of
** sixteen keys, read from text files of "key value" lines, and the entry
** points that find such a file, load it and apply the configurations to the
** logging manager.
**
** A file is outside input. Lines are read up to a bound (longer ones are
** refused whole); a bad line never stops the reading, and the status of the
** last bad line is the load result. Level words (ERROR, DEBUG ...) anywhere
** in a line become their numbers before the line is split.
**
** The manager keeps every configuration applied, oldest first, for the life
** of the process: applying one re-applies them all, the newest deciding each
** scalar key and the groups accumulating in order. A file is loaded and
** applied at most once per process (the configuration-loaded flag).
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmopropmap.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* The longest line a configuration file may hold, line feed excluded. */
enum { QMO_LOG_CONFIG_MAX_LINE = 4096 };

/* One key of the vocabulary and the type of its value. */
struct qmoLogConfigKey {
    const char *key;
    QmoTypeT type;
};
/* The sixteen keys in the configuration's order: the twelve scalar keys
** first, then the groups "enable", "disable", "tie" and "untie". */
extern const qmoLogConfigKey qmoLogConfigKeys[16];

/* A configuration: a property map that can tell whether its source changed
** and read it again. */
class VYR_EXPORT qmoLogConfig : public qmoPropertyMap {
public:
    virtual bool IsModified() = 0;
    virtual QmoErrorT Reload() = 0;

protected:
    qmoLogConfig() = default;
    qmoLogConfig(const qmoLogConfig &other) : qmoObject(), qmoPropertyMap(other) {}
};

/* The entries of one group key: String fields, no nested groups (34). */
class VYR_EXPORT qmoLogLevel2Config : public qmoPropertyMap {
public:
    qmoLogLevel2Config() = default;
    qmoLogLevel2Config(const qmoLogLevel2Config &other) : qmoObject(), qmoPropertyMap(other) {}

protected:
    qmoProperties *OnCreateNestedGroup(const char *name, QmoErrorT *status) override;

private:
    qmoProperties *DoClone() const override;
};

/* The configuration read from a file. */
class VYR_EXPORT qmoLogFileConfig : public qmoLogConfig {
public:
    qmoLogFileConfig() = default;
    qmoLogFileConfig(const qmoLogFileConfig &other);

    /* True for the sixteen keys only. */
    bool IsAwareOf(const char *name) override;
    /* The key's type from the table, whether or not a value is held; 35 for
    ** an empty name or a null type, 34 for a name outside the table. */
    QmoErrorT GetTypeOf(const char *name, QmoTypeT *type) override;
    /* The configuration line of a key: String values in double quotes, the
    ** Char in single quotes, Bool as YES or NO, a group as one line feed
    ** ended line per entry. 34 (text "key ") for report_areas,
    ** suppress_mute_loggers and names outside the table; 43 without a
    ** value. */
    QmoErrorT GetValueOf(const char *name, qmoString *text) override;
    /* One configuration line: quotes removed (439 when nothing is left),
    ** the value stored by the key's type; disable and untie cancel an entry
    ** of the opposite group. A replaced value is not an error. */
    QmoErrorT SetValueOf(const char *name, const char *text) override;

    /* Clears the configuration and reads the file. 35 null path, 43 no such
    ** entry, 256 not a file, 192 cannot be read; else the status of the last
    ** refused line (67 too long, 42 holds a NUL byte, or the line's own). */
    QmoErrorT LoadFile(const char *path);
    /* Writes the line of every field in name order; a field without a line
    ** (34) is left out, its status kept. 35, 192 when the file cannot be
    ** opened, 225 when writing fails, else the last non-zero field status. */
    QmoErrorT SaveFile(const char *path);
    /* False without a loaded file and while the file has the modification
    ** time it was read with; true when it changed, went or cannot be read. */
    bool IsModified() override;
    /* Reads the recorded file again (161 without one or when it cannot be
    ** opened); a file that went empties the configuration (161 when it was
    ** already empty). */
    QmoErrorT Reload() override;

    const qmoString &GetPath() const { return m_path; }
    const qmoTimeval &GetModTime() const { return m_modTime; }

protected:
    qmoProperties *OnCreateNestedGroup(const char *name, QmoErrorT *status) override;

private:
    qmoProperties *DoClone() const override;
    /* Clears the configuration and reads the file's lines into it; false
    ** (nothing changed) when it cannot be opened, else *lines gets the
    ** status of the last refused line. */
    bool ReadLines(const char *path, QmoErrorT *lines);
    /* disable and untie: the entry named by the value's first word. */
    QmoErrorT Cancel(const char *group, const char *opposite, const char *value);

    qmoString m_path;
    qmoTimeval m_modTime;
};

/* Applies a configuration of the caller's, read again first when its
** source changed; 35 for a null one. */
VYR_EXPORT qmoLogManager *qmoLogUseConfig(qmoLogConfig *config, QmoErrorT *status);
/* The file qmoLogFindAndLoadConfig would load for name and directory: 0
** and its path; 43 none; 193 when only files others could have written
** were there. */
QmoErrorT qmoLogFindConfigFile(const char *name, const char *directory, qmoString *path);
/* Appends config (with a reference) to the applied configurations and
** applies them all; under the configuration lock. 0. */
QmoErrorT qmoLogApplyConfigs(qmoLogConfig *config);
