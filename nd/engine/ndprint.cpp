/*
 * Writes a text rendering of an object to a numbered file in one of two folders, and does nothing
 * unless a root folder is configured. nd_debug_print hands each call to a single process-wide
 * nd_print_folder, whose print takes the next number of its direction, asks file_name for a name
 * and renders the object. file_name splits the model name with the file layer's parser, or by hand
 * where that fails, and cleans each part before joining them. Exceptions and failed opens stay
 * inside print, so a diagnostic does not disturb the caller.
 */
#include "nd/engine/ndprint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "fileaccess/pfafname.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "nd/engine/nddebuglog.h"
#include "platform/platutf.h"

namespace {

/* A part of a print's name as it may stand in a directory. */
std::string safe_part(const std::string &part)
{
    std::string out;
    for (unsigned char c : part)
        if (c != '/' && c != '\\' && c >= 0x20 && c != 0x7F)
            out += (char)c;
    // The test comes after the filter, because removing characters can create these names: "/.."
    // becomes ".." and then "_".
    return out == "." || out == ".." ? "_" : out;
}

std::string narrow(const char16_t *text)
{
    std::string out;
    platUtf16ToUtf8(text, platU16Len(text), out);
    return out;
}

/* Name part and extension of a model name: instance<generic>.ext gives the
** instance, name.ext the name. */
void split_model_name(const char *model_name, std::string &name, std::string &ext)
{
    std::u16string wide;
    wchar16 location[260], instance[260], generic[260], extension[260], version[260];
    if (platUtf8ToUtf16(model_name, strlen(model_name), wide) &&
        generic_parse_filename_buffer(wide.c_str(), location, instance, generic, extension, version) == 0) {
        name = narrow(instance[0] ? instance : generic);
        ext = narrow(extension);
        return;
    }
    /* Beyond the parser (too long, not UTF-8): the last path element split
    ** at its last dot. */
    std::string base(model_name);
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    // Without a dot, npos makes the first substr take the whole element and the extension is
    // empty; "dir/a.b.prt" gives "a.b" and "prt".
    size_t dot = base.rfind('.');
    name = base.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

} // namespace

nd_print_folder::nd_print_folder(const char *root) : m_on(root != nullptr && *root)
{
    if (!m_on)
        return;
    std::string base(root);
    if (!base.empty() && base.back() != '/')
        base += '/';
    m_read = base + "read";
    m_save = base + "save";
    std::error_code ignored;
    std::filesystem::create_directories(m_read, ignored);
    std::filesystem::create_directories(m_save, ignored);
}

std::string nd_print_folder::file_name(const char *model_name, const char *type_name, int n)
{
    std::string name, ext;
    split_model_name(model_name ? model_name : "", name, ext);
    std::string module(type_name ? type_name : "");
    module = module.substr(0, module.find(':'));
    std::string file = safe_part(name);
    file.append(1, '.').append(safe_part(ext)).append(1, '.').append(safe_part(module));
    if (n > 1)
        file.append(1, '.').append(std::to_string(n));
    return file;
}

int nd_print_folder::print(xobject *object, const char *model_name, int direction)
{
    if (!m_on || !object)
        return 0;
    const bool read = direction != ND_PRINT_SAVE;
    // The number is taken before anything can fail, so a print that is not written leaves a gap in
    // the sequence.
    const int n = ++m_counts[read ? 1 : 0];
    try {
        xrttiobject *type = object->xgettype();
        std::string path = (read ? m_read : m_save) + "/" + file_name(model_name, type ? type->nameText() : "", n);
        std::stringbuf print;
        xprint(xany(object), &print, 2);
        std::string text = print.str();
        text += '\n';
        // The whole text is built before the file is opened, so an exception while rendering
        // cannot truncate an existing print or leave a descriptor open.
        std::string out = nd_text_mode(text);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return 1;
        nd_write_all(fd, out.data(), out.size());
        ::close(fd);
    } catch (...) {
    }
    return 1;
}

int nd_debug_print(xobject *object, const char *model_name, int direction)
{
    // Allocated and never deleted, so calls late in process exit still find a live object.
    static nd_print_folder *const folder = new nd_print_folder(getenv("VYRE_PRINT_ND"));
    return folder->print(object, model_name, direction);
}

void nd_debug_indent(int depth)
{
    for (int i = 0; i < depth; i++)
        std::fputs("    ", stdout);
}
