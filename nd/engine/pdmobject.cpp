/*
** The default operations of the PDM interfaces.
*/
#include "nd/engine/pdmobject.h"

#include <cstring>
#include <string>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"

namespace {

/* Names the parser's 260-unit fields cannot hold count as unparsable. */
bool fits(const std::u16string &name) { return name.size() < PFA_NAME_SIZE; }

} // namespace

/* Unbounded by the converters' sizing rule: one unit per byte, four bytes
** per unit, and the terminator. */
std::u16string pdm_widen(const char *text)
{
    if (!text || !*text)
        return {};
    std::u16string wide(std::strlen(text) + 1, u'\0');
    if (!vyr_str_to_wstr(wide.data(), text))
        return {};
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

std::string pdm_narrow(const wchar16 *text)
{
    if (!text || !*text)
        return {};
    std::string out(std::char_traits<char16_t>::length(text) * 4 + 1, '\0');
    if (!vyr_wstr_to_str(out.data(), text))
        return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

const char *PDMObject::get_generic_name()
{
    if (!is_instance())
        return "";
    PDMObject *generic = get_generic();
    return generic ? generic->get_name() : "";
}

const char *PDMObject::get_file_name()
{
    static std::string buffer;
    if (!is_instance()) {
        const char *name = get_name();
        if (!name)
            return nullptr;
        buffer = name;
        return buffer.c_str();
    }
    // Copied before the generic is asked: both names may share one buffer.
    const std::u16string wide_own = pdm_widen(get_name());
    const std::u16string wide_generic = pdm_widen(get_generic_name());

    wchar16 instance[PFA_NAME_SIZE] = {};
    wchar16 unused[PFA_NAME_SIZE];
    wchar16 generic[PFA_NAME_SIZE] = {};
    wchar16 ext[PFA_NAME_SIZE] = {};
    if (fits(wide_own))
        model_name_of_path(wide_own.c_str(), instance);
    if (fits(wide_generic))
        generic_parse_filename_buffer(wide_generic.c_str(), nullptr, unused, generic, ext, nullptr);
    int type = -1;
    if (ext[0]) {
        type = obj_type_from_wext(ext);
        if (type < 0)
            type = -1;
    }
    wchar16 composed[PFA_NAME_SIZE] = {};
    build_inst_file_name(instance, generic, type, composed);
    wchar16 lower[PFA_NAME_SIZE] = {};
    vyr_wstr_tolower(composed, lower);
    buffer = pdm_narrow(lower);
    return buffer.c_str();
}

const char *Dependency::get_child_name()
{
    PDMObject *child = get_child();
    return child ? child->get_name() : nullptr;
}
