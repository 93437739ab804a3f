#include "fileaccess/pfafname.h"

#include <string>

#include "coretools/vyrcase.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaobjtype.h"

namespace {

const char16_t STRUCTURE_CHARS[] = u".@;/[]\\$<>~!():";

std::u16string text(const wchar16 *s) { return s ? std::u16string(s) : std::u16string(); }

int deliver(const std::u16string &composed, wchar16 *out)
{
    if (composed.size() >= PFA_NAME_SIZE) {
        out[0] = 0;
        return FNAME_TOO_LONG;
    }
    composed.copy(out, composed.size());
    out[composed.size()] = 0;
    return FNAME_OK;
}

std::u16string instanceForm(const std::u16string &instance, const std::u16string &generic)
{
    if (instance.empty())
        return generic;
    if (generic.empty() || generic == instance)
        return instance;
    return std::u16string(instance).append(u"<").append(generic).append(u">");
}

} // namespace

extern "C" {

int name_needs_parsing(const wchar16 *name)
try {
    if (!name)
        return 0;
    for (; *name; name++)
        for (const char16_t *c = STRUCTURE_CHARS; *c; c++)
            if (*name == *c)
                return 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int build_inst_name(const wchar16 *instance, const wchar16 *generic, wchar16 *out)
try {
    return compose_model_file_name(nullptr, instance, generic, nullptr, nullptr, out);
}
QMO_C_CATCH(pfaCallConv)

int build_inst_file_name(const wchar16 *instance, const wchar16 *generic, int type, wchar16 *out)
try {
    std::u16string ext;
    if (type != -1) {
        char lower[OBJ_TYPE_TEXT_MAX];
        vyr_str_tolower(obj_type_get_ext(type), lower);
        for (const char *p = lower; *p; p++)
            ext.push_back((char16_t)(unsigned char)*p);
    }
    return compose_model_file_name(nullptr, instance, generic, ext.c_str(), nullptr, out);
}
QMO_C_CATCH(pfaCallConv)

int compose_model_file_name(const wchar16 *dir, const wchar16 *instance, const wchar16 *generic, const wchar16 *ext,
                            const wchar16 *version, wchar16 *out)
try {
    if (!out)
        return FNAME_NO_ARG;
    std::u16string composed = text(dir);
    if (!composed.empty() && composed.back() != u'/' && composed.back() != u'\\')
        composed += u'/';
    composed += instanceForm(text(instance), text(generic));
    if (ext && *ext)
        composed.append(u".").append(ext);
    if (version && *version)
        composed.append(u".").append(version);
    return deliver(composed, out);
}
QMO_C_CATCH(pfaCallConv)

int has_family_name(const wchar16 *name)
try {
    std::u16string s = text(name);
    size_t slash = s.find_last_of(u"/\\");
    size_t open = s.find(u'<', slash == std::u16string::npos ? 0 : slash + 1);
    return open != std::u16string::npos && s.find(u'>', open) != std::u16string::npos ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int split_at_last_dot(const wchar16 *textIn, wchar16 *head, wchar16 *tail)
try {
    if (!textIn)
        return FNAME_NO_ARG;
    std::u16string s = textIn;
    size_t dot = s.rfind(u'.');
    std::u16string h = dot == std::u16string::npos ? s : s.substr(0, dot);
    std::u16string t = dot == std::u16string::npos ? std::u16string() : s.substr(dot + 1);
    if (head)
        deliver(h, head);
    if (tail)
        deliver(t, tail);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

} // extern "C"
