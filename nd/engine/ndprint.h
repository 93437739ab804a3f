/*
** Text prints of the ND objects the engine builds for saving ("save") or
** receives and reads ("read"), into the folder VYRE_PRINT_ND names, for
** diagnosing extraction and merge problems. The variable is read once per
** process; without it every call returns 0 at once.
**
** A print is named <name part>.<extension>.<module>, plus ".<n>" from the
** second print of its direction on (one counter per direction, shared by
** every model and type): the name part is the instance of an
** instance<generic> model name, else the model name less its extension; the
** module is the object's type name up to its first ':'.
**
** Names come from model files, so each part loses '/', '\\', NUL and
** control characters, and a part that would read "." or ".." becomes "_":
** a print never lands outside its folder. Prints are created without
** following a symbolic link and written in Windows text mode.
**
** One thread: the interface's caller, under the API lock.
*/
#pragma once

#include <string>

class xobject;

enum { ND_PRINT_SAVE = 0, ND_PRINT_READ = 1 };

/* One dump folder with its two counters. */
class nd_print_folder {
public:
    /* A null or empty root: dumping off (an empty one would put the folders
    ** at the file-system root). Otherwise root/read and root/save are made
    ** with every missing parent. */
    explicit nd_print_folder(const char *root);

    /* 1 when a print was attempted (whether or not its file could be
    ** written), 0 when dumping is off or the object is null. */
    int print(xobject *object, const char *model_name, int direction);

    bool on() const { return m_on; }
    /* The file name a print of that model and type would get as the n-th of
    ** its direction. */
    static std::string file_name(const char *model_name, const char *type_name, int n);

private:
    bool m_on;
    std::string m_read, m_save;
    int m_counts[2] = {0, 0};
};

/* Hook 11: through the process's folder, made from VYRE_PRINT_ND at the
** first call. Direction 1 is "read", 0 "save". */
int nd_debug_print(xobject *object, const char *model_name, int direction);

/* Four blanks per level of depth on standard output, for nested debug
** dumps; nothing for a depth below 1. */
void nd_debug_indent(int depth);
