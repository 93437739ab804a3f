/*
** Metamodel: the PDM object over a model record and its header.
*/
#include "nd/engine/metamodel.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>

#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/depdb.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetafind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "modelfile/vizsubtype.h"
#include "nd/engine/metadep.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmexcept.h"

namespace {

int g_register_dependency_renames = 1;
bool g_import_inaccessible_instances = true;

/* The operations that check for model data first, and the signature texts
** their exceptions carry. Callers and logs match these texts (the one of
** import_dependencies lacks its closing parenthesis). */
enum Where {
    W_SET_MODIFIED,
    W_GET_LAST_READ,
    W_SET_LAST_READ,
    W_GET_VYRE_REVNUM,
    W_DELETE_ATTRIBUTES,
    W_DELETE_DEPENDENCIES,
    W_DELETE_INSTANCES,
    W_GET_REVISION,
    W_SET_VERSION,
    W_SET_REVISION,
    W_GET_BRANCH,
    W_SET_BRANCH,
    W_GET_RELEASE_LEVEL,
    W_SET_RELEASE_LEVEL,
    W_IS_MODIFIED,
    W_UPD_PARAMETER,
    W_IMPORT_PDM_INFO,
    W_ADD_ATTRIBUTE,
    W_IMPORT_ATTRIBUTES,
    W_IMPORT_DEPENDENCIES,
    W_IMPORT_INSTANCES,
    W_ADD_DEPENDENCY,
    W_IMPORT,
    W_ADD_INSTANCE,
    W_COUNT
};

constexpr const char *k_where[W_COUNT] = {
    "Metamodel::set_modified (bool)",
    "Metamodel::get_last_read()",
    "Metamodel::set_last_read (int)",
    "Metamodel::get_vyre_revnum ()",
    "Metamodel::delete_attributes (AttributedObject*)",
    "Metamodel::delete_dependencies (const char*)",
    "Metamodel::delete_instances (PDMObject*)",
    "Metamodel::get_revision ()",
    "Metamodel::set_version (const char*)",
    "Metamodel::set_revision (const char*)",
    "Metamodel::get_branch ()",
    "Metamodel::set_branch (const char*)",
    "Metamodel::get_release_level ()",
    "Metamodel::set_release_level (const char*)",
    "Metamodel::is_modified ()",
    "Metamodel::upd_parameter (int, Attribute)",
    "Metamodel::import_pdm_info (PDMObject*)",
    "Metamodel::add_attribute (Attribute*)",
    "Metamodel::import_attributes (AttributedObject*)",
    "Metamodel::import_dependencies (PDMObject*",
    "Metamodel::import_instances (PDMObject*)",
    "Metamodel::add_dependency (Dependency*)",
    "Metamodel::import (PDMObject*)",
    "Metamodel::add_instance (PDMObject*)",
};

constexpr const char *k_init_where =
    "Metamodel::init (const wchar_t*,  const wchar_t*, int, const wchar_t*, const wchar_t*, const wchar_t, "
    "Vyr_Metadata)";
constexpr const char *k_init_full_where = "Metamodel::init (const wchar_t*, Vyr_Metadata)";
constexpr const char *k_get_generic_where = "Metamodel::get_generic()";
constexpr const char *k_old_inst_where = "Metamodel::get_old_inst_name()";
constexpr const char *k_add_instance_where = "Metamodel::add_instance()";

/* The access and lock code the model record keeps for a source's lock state
** (exact byte comparison); any other text, null or empty: access 1, code 0. */
struct LockState {
    const char *text;
    int access;
    int lock;
};

constexpr LockState k_lock_states[] = {
    {"LOCK_READ_ONLY_MODEL", 3, 1},           {"LOCK_BY_OTHERS", 3, 2},      {"LOCK_NOT_AUTHORIZED_TO_MODIFY", 3, 3},
    {"LOCK_MODIFY_WITH_WARNING_MODEL", 2, 4}, {"LOCK_UNFETCHED_INST", 3, 5},
};
constexpr LockState k_unlocked = {nullptr, 1, 0};
constexpr const char *k_inaccessible_instance = "LOCK_INACC_INST";

const LockState &lock_state_of(const char *text)
{
    if (text)
        for (const LockState &row : k_lock_states)
            if (std::strcmp(row.text, text) == 0)
                return row;
    return k_unlocked;
}

/* Dependency types import leaves out, and the one that adds a record per
** occurrence. */
constexpr int k_skipped_dependency_bits = 0x2000120;
constexpr int k_per_occurrence_type = 0x80000;
/* Header state bits: dependencies still to merge; PDM parameter changes
** allowed. */
constexpr int32_t k_state_dependencies_pending = 0x1;
constexpr int32_t k_state_pdm_changes_allowed = 0x2;
/* is_modified reads these modification flags; set_modified writes 2. */
constexpr int k_modified_mask = 6;
constexpr int k_modified_flag = 2;
constexpr int k_no_object_type = -6;

std::u16string wide(const char *text) { return pdm_widen(text); }

std::string narrow(const wchar16 *text) { return pdm_narrow(text); }

std::string narrow_or_null(const wchar16 *text) { return text ? narrow(text) : std::string("<NULL>"); }

/* The core's printf into a string of any length. */
std::string format(const char *spec, ...)
{
    va_list args;
    va_start(args, spec);
    const char *text = vyr_vsprintf_stream(nullptr, -1, spec, args);
    va_end(args);
    return text ? std::string(text) : std::string();
}

const char *keep(std::string &buffer, std::string text)
{
    buffer = std::move(text);
    return buffer.c_str();
}

std::u16string lower(const std::u16string &text)
{
    std::u16string out(text.size() + 1, u'\0');
    vyr_wstr_tolower(text.c_str(), out.data());
    out.resize(text.size());
    return out;
}

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

const char *extension_of(int type)
{
    const char *ext = obj_type_get_ext(type);
    return ext ? ext : "";
}

const wchar16 *or_null(const std::u16string &text) { return text.empty() ? nullptr : text.c_str(); }

/* A child's object type when the extension of its name names it back; 0
** otherwise. */
int named_type(int type)
{
    const char *ext = type > 0 ? obj_type_get_ext(type) : nullptr;
    return ext && obj_type_from_ext(ext) == type ? type : 0;
}

/* The object type of a dependency's child name without parsing it again,
** when the child is a metamodel whose own name (name, '.', the extension
** of its type) is that text; 0 otherwise. */
int known_type_of(PDMObject *child, const char *child_name)
{
    Metamodel *model = child ? child->as_metamodel() : nullptr;
    if (!model || !child_name)
        return 0;
    const int type = named_type(model->get_object_type());
    if (!type)
        return 0;
    const char *own = model->get_name();
    return own && std::strcmp(own, child_name) == 0 ? type : 0;
}

/* d when it is exactly a MetaDependency (a refinement may answer its child
** otherwise), else null. The complete object is found from the vtable: a
** cross cast through the virtual bases costs more than the walk saves. */
MetaDependency *exact_meta_dependency(Dependency *d)
{
    if (typeid(*d) != typeid(MetaDependency))
        return nullptr;
    return static_cast<MetaDependency *>(dynamic_cast<void *>(d));
}

/* A name the file-name parser gives back unchanged as the name field of
** "name.ext" for any known extension: short, ASCII letters, digits, '_' and
** '-' (no structure character, no version bar, nothing a location claims). */
bool is_plain_name_field(std::u16string_view text)
{
    constexpr size_t k_plain_max = 31;
    if (text.empty() || text.size() > k_plain_max)
        return false;
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'-';
    });
}

/* The name field and object type of a file name from one parse, as
** base_name and dependency_name_object_type give them; parsed false (both
** empty) when the name is empty or does not parse. The field is kept in
** place: every dependency of an import passes through here. */
struct file_fields {
    file_fields() { base[0] = 0; }
    file_fields &operator=(const file_fields &other)
    {
        parsed = other.parsed;
        vyr_wstrcpy(base, other.base);
        type = other.type;
        return *this;
    }
    bool parsed = false;
    wchar16 base[MDL_NAME_BUF]; /* read only up to its terminator */
    int type = 0;
};

/* "name.ext" with a plain name and the extension of a known object type:
** nothing in it is a structure character, a version or a location, so the
** parser would give back the name and the extension as they are. */
bool plain_file_name(std::u16string_view file_name, file_fields &out)
{
    const size_t dot = file_name.find(u'.');
    if (dot == std::u16string_view::npos || dot + 1 >= file_name.size())
        return false;
    const std::u16string_view base = file_name.substr(0, dot);
    const std::u16string_view ext = file_name.substr(dot + 1);
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!is_plain_name_field(base) || !letter(ext[0]) ||
        !std::all_of(ext.begin(), ext.end(), [&](char16_t c) { return letter(c) || (c >= u'0' && c <= u'9'); }))
        return false;
    wchar16 ext_text[MDL_NAME_BUF]; /* the caller's name fits the buffer */
    ext.copy(ext_text, ext.size());
    ext_text[ext.size()] = 0;
    const int type = obj_type_from_wext(ext_text);
    if (type <= 0)
        return false;
    out.parsed = true;
    base.copy(out.base, base.size());
    out.base[base.size()] = 0;
    out.type = type;
    return true;
}

void fields_of(const std::u16string &file_name, file_fields &out)
{
    out.parsed = false;
    out.base[0] = 0;
    out.type = 0;
    if (file_name.empty() || file_name.size() >= MDL_NAME_BUF || plain_file_name(file_name, out))
        return;
    wchar16 ext[MDL_NAME_BUF];
    if (parse_filename_buffer(file_name.c_str(), nullptr, out.base, ext, nullptr) != 0) {
        out.base[0] = 0;
        return;
    }
    out.parsed = true;
    out.type = obj_type_from_wext(ext);
}

/* The name field of a file name (no directory, extension or version),
** empty when it does not parse. */
std::u16string base_name(const char *file_name)
{
    file_fields fields;
    fields_of(wide(file_name), fields);
    return fields.parsed ? std::u16string(fields.base) : std::u16string();
}

/* What the store's composition is given for a file name: its name field
** when that is plain (the composition would find the same field in it),
** else the file name for the store to parse. */
const wchar16 *composition_text(const std::u16string &file_name, const file_fields &fields)
{
    return fields.parsed && is_plain_name_field(fields.base) ? fields.base : file_name.c_str();
}

/* A plain name lower-cased into fields, as the parser takes it out of
** "name.ext"; false when it is not plain. */
bool plain_lowered(const std::u16string &name, file_fields &out)
{
    if (!is_plain_name_field(name))
        return false;
    size_t n = 0;
    for (char16_t c : name)
        out.base[n++] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    out.base[n] = 0;
    out.parsed = true;
    return true;
}

/* The fields of a walk dependency's child and generic as the parser would
** find them in the texts the dependency answers ("name.ext", lower-cased)
** and the child's object type, when the names are plain and the type's
** extension, letters and digits, names it back; else 0 and nothing known. */
int plain_meta_fields(const MetaDependency &d, file_fields &child, file_fields &generic)
{
    const int type = named_type(d.get_object_type());
    if (!type)
        return 0;
    const char *ext = obj_type_get_ext(type);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(ext[0]) ||
        !std::all_of(ext, ext + std::strlen(ext), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); }))
        return 0;
    if (!plain_lowered(d.get_child_base_name(), child)) {
        child = file_fields();
        return 0;
    }
    if (!d.get_child_generic().empty() && !plain_lowered(d.get_child_generic(), generic)) {
        child = generic = file_fields();
        return 0;
    }
    child.type = type;
    if (generic.parsed)
        generic.type = type;
    return type;
}

void require(const void *argument, const char *where, const char *what)
{
    if (!argument)
        throw PDMException(where, (std::string(what) + " passed in is NULL").c_str());
}

} // namespace

int set_register_dependency_renames(int value)
{
    const int previous = g_register_dependency_renames;
    g_register_dependency_renames = value;
    return previous;
}

int get_register_dependency_renames(void) { return g_register_dependency_renames; }

bool set_import_inaccessible_instances(bool value)
{
    const bool previous = g_import_inaccessible_instances;
    g_import_inaccessible_instances = value;
    return previous;
}

bool get_import_inaccessible_instances() { return g_import_inaccessible_instances; }

/* ---- construction and binding ---- */

Metamodel::Metamodel(const wchar16 *full_name, pmeta_model *metadata) { init(full_name, metadata); }

Metamodel::Metamodel(const wchar16 *name_text, const wchar16 *directory_text, int type, pmeta_model *metadata)
{
    init(name_text, directory_text, type, nullptr, nullptr, metadata);
}

Metamodel::Metamodel(const wchar16 *name_text, const wchar16 *directory_text, int type, const wchar16 *old_text,
                     const wchar16 *generic_text, pmeta_model *metadata)
{
    init(name_text, directory_text, type, old_text, generic_text, metadata);
}

Metamodel::~Metamodel()
{
    delete generic_cache;
    pmeta_model_release(&record);
}

void Metamodel::init(const wchar16 *full_name, pmeta_model *metadata)
{
    wchar16 dir[MDL_NAME_BUF], inst[MDL_NAME_BUF], generic[MDL_NAME_BUF], ext[MDL_NAME_BUF], version[MDL_NAME_BUF];
    if (!full_name || vyr_wstrlen(full_name) >= MDL_NAME_BUF ||
        generic_parse_filename_buffer(full_name, dir, inst, generic, ext, version) != 0)
        throw PDMException(k_init_full_where, ("Invalid full_name " + narrow_or_null(full_name)).c_str());
    const bool instance = inst[0] != 0;
    std::u16string model_name = instance ? inst : generic;
    int type = k_no_object_type;
    if (ext[0]) {
        type = obj_type_from_wext(ext);
        if (type < 1) {
            wchar16 joined[2 * MDL_NAME_BUF + 2];
            vyr_swprintf(joined, "%ws.%ws", model_name.c_str(), ext);
            model_name = joined;
            type = k_no_object_type;
        }
    }
    init(model_name.c_str(), dir, type, nullptr, instance ? generic : nullptr, metadata);
}

void Metamodel::init(const wchar16 *name_text, const wchar16 *directory_text, int type, const wchar16 *old_text,
                     const wchar16 *generic_text, pmeta_model *metadata)
{
    if (!name_text || !name_text[0])
        throw PDMException(k_init_where, "name is NULL");
    header = nullptr;
    generic_header = nullptr;
    pmeta_model_release(&record);
    name = name_text;
    directory = directory_text ? directory_text : u"";
    generic_name = generic_text ? generic_text : u"";
    old_name = old_text ? old_text : u"";
    object_type = type;
    delete generic_cache;
    generic_cache = nullptr;
    new_dependency_form = false;
    set_metadata(metadata);
}

void Metamodel::set_metadata(pmeta_model *source)
{
    /* Held across the release: the source may be this object's own record. */
    pmeta_model *held = pmeta_model_add_ref(source);
    pmeta_model_release(&record);
    header = nullptr;
    generic_header = nullptr;
    new_dependency_form = false;
    if (!held)
        return;
    record = pmeta_model_alloc(1);
    const wchar16 *selecting = nullptr;
    int mode = PMETA_COPY_ALL;
    if (is_instance()) {
        generic_header = pmeta_get_p_obj(held);
        /* The entry under its former name; once the store has renamed it
        ** (an import does, before it binds), under its name. */
        selecting = name.c_str();
        if (!old_name.empty() && pmeta_find_inst_p_obj(generic_header, old_name.c_str()))
            selecting = old_name.c_str();
        mode = PMETA_COPY_PDM;
    }
    pmeta_model_copy(held, record, selecting, mode);
    header = pmeta_get_p_obj(record);
    new_dependency_form = header && p_obj_comp_ids_consistent(header);
    pmeta_model_release(&held);
}

bool Metamodel::rebind()
{
    /* The same identity without data, then the record of the model (the
    ** generic's for an instance) that the store knows or loads. */
    const std::u16string model = is_instance() ? generic_name : name;
    const std::u16string own = name, dir = directory, old = old_name, generic = generic_name;
    init(own.c_str(), or_null(dir), object_type, or_null(old), or_null(generic), nullptr);
    void *found = pmeta_find_or_load_model(model.c_str(), object_type, or_null(directory));
    pmeta_model *bound = pmeta_model_resolve(found);
    if (bound)
        set_metadata(bound);
    return header != nullptr;
}

/* ---- names and iterations ---- */

AttributeIteration Metamodel::get_attributes()
{
    return header ? meta_attribute_iteration(header, record, -1) : AttributeIteration();
}

InstanceIteration Metamodel::get_instances()
{
    return header ? meta_instance_iteration(header, record, name.c_str(), directory.c_str(), object_type)
                  : InstanceIteration();
}

DependencyIteration Metamodel::get_dependencies()
{
    return header ? meta_dependency_iteration(header, this, new_dependency_form) : DependencyIteration();
}

void metamodel_name_text(const std::u16string &name, int object_type, std::string &out)
{
    /* An ASCII name is its own narrow form, lowered A-Z to a-z: the core's
    ** printf would only copy it, and every dependency of an import asks for
    ** its child's name. Built in place, with one copy out. */
    if (object_type != k_no_object_type && name.size() < MDL_NAME_BUF) {
        const auto low = [](unsigned c) { return char(c - 'A' < 26u ? c + ('a' - 'A') : c); };
        char text[2 * MDL_NAME_BUF + 2];
        size_t n = 0;
        bool ascii = true;
        for (char16_t c : name) {
            ascii = ascii && c != 0 && c < 0x80;
            text[n++] = low(c);
        }
        if (ascii) {
            text[n++] = '.';
            for (const char *ext = extension_of(object_type); *ext && n < sizeof text; ext++)
                text[n++] = low((unsigned char)*ext);
            out.assign(text, n);
            return;
        }
    }
    const std::u16string low = lower(name);
    if (object_type == k_no_object_type)
        out = narrow(low.c_str());
    else
        out = format("%ws.%s", low.c_str(), lower(extension_of(object_type)).c_str());
}

const char *Metamodel::get_name()
{
    static std::string buffer;
    metamodel_name_text(name, object_type, buffer);
    return buffer.c_str();
}

const char *Metamodel::known_generic_name()
{
    if (typeid(*this) != typeid(Metamodel) || generic_name.empty())
        return nullptr;
    static std::string buffer;
    metamodel_name_text(generic_name, object_type, buffer);
    return buffer.c_str();
}

bool Metamodel::is_instance() { return !generic_name.empty() || generic_header != nullptr; }

PDMObject *Metamodel::get_generic()
{
    if (!is_instance()) {
        const std::string text = std::string("Sorry, but I'm not an instance (") + pdm_text(get_name()) + ")";
        throw PDMException(k_get_generic_where, text.c_str());
    }
    if (!generic_cache) {
        try {
            generic_cache = new Metamodel(generic_name.c_str(), directory.c_str(), object_type, record);
        } catch (const PDMException &) {
            throw PDMException(k_get_generic_where, "Failed to get generic");
        }
    }
    return generic_cache;
}

const char *Metamodel::get_old_inst_name()
{
    static std::string buffer;
    if (!is_instance()) {
        const std::string text = std::string("Sorry, but I'm not an instance (") + pdm_text(get_name()) + ")";
        throw PDMException(k_old_inst_where, text.c_str());
    }
    if (old_name.empty())
        return nullptr;
    std::string text = narrow(old_name.c_str());
    if (object_type != k_no_object_type)
        text += std::string(".") + extension_of(object_type);
    return keep(buffer, lower(narrow(lower(wide(text.c_str())).c_str())));
}

const char *Metamodel::get_directory()
{
    static std::string buffer;
    return keep(buffer, narrow(directory.c_str()));
}

const char *Metamodel::get_path()
{
    static std::string buffer;
    std::string path = get_directory();
    path += pdm_text(get_name());
    return keep(buffer, std::move(path));
}

const char *Metamodel::get_sub_type()
{
    int index = -1;
    if (record)
        pmeta_get_sub_class(record, &index);
    if (index < 0 || index > 28)
        return "";
    const char *text = viz_subtype_name(index);
    return text ? text : "";
}

/* ---- PDM information ---- */

namespace {

enum PdmField { F_REVISION, F_VERSION, F_BRANCH, F_RELEASE_LEVEL };

/* The record's text of one field into the operation's buffer, null when the
** record has none. */
const char *pdm_field(pmeta_model *record, P_object *header, int field, std::string &buffer)
{
    const char16_t *texts[4] = {};
    if (!pmeta_get_rev_info_strings(record, header, &texts[0], &texts[1], &texts[2], &texts[3], nullptr) ||
        !texts[field])
        return nullptr;
    return keep(buffer, narrow(texts[field]));
}

} // namespace

const char *Metamodel::get_revision()
{
    static std::string buffer;
    check_abstract(*this, k_where[W_GET_REVISION]);
    return pdm_field(record, header, F_REVISION, buffer);
}

const char *Metamodel::get_version()
{
    static std::string buffer;
    /* The one reader without an abstract check: an abstract object has no
    ** record, so it answers null. */
    return pdm_field(record, header, F_VERSION, buffer);
}

const char *Metamodel::get_branch()
{
    static std::string buffer;
    check_abstract(*this, k_where[W_GET_BRANCH]);
    return pdm_field(record, header, F_BRANCH, buffer);
}

const char *Metamodel::get_release_level()
{
    static std::string buffer;
    check_abstract(*this, k_where[W_GET_RELEASE_LEVEL]);
    return pdm_field(record, header, F_RELEASE_LEVEL, buffer);
}

int Metamodel::get_last_read()
{
    check_abstract(*this, k_where[W_GET_LAST_READ]);
    int value = -1;
    if (!get_p_obj_wsp_version(header, &value))
        return -1;
    return value;
}

bool Metamodel::is_modified()
{
    check_abstract(*this, k_where[W_IS_MODIFIED]);
    int flags = 0;
    pmeta_get_rev_info_strings(record, header, nullptr, nullptr, nullptr, nullptr, &flags);
    return (flags & k_modified_mask) != 0;
}

int Metamodel::get_vyre_revnum()
{
    check_abstract(*this, k_where[W_GET_VYRE_REVNUM]);
    return get_p_obj_revnum(header);
}

namespace {

/* The record's four PDM texts and its modification flags; empty and 0 when
** it has none. */
struct PdmTexts {
    std::u16string text[4];
    int flags = 0;
};

PdmTexts pdm_texts(pmeta_model *record, P_object *header)
{
    PdmTexts out;
    const char16_t *texts[4] = {};
    if (pmeta_get_rev_info_strings(record, header, &texts[0], &texts[1], &texts[2], &texts[3], &out.flags))
        for (int i = 0; i < 4; i++)
            if (texts[i])
                out.text[i] = texts[i];
    return out;
}

void set_pdm_texts(pmeta_model *record, P_object *header, const PdmTexts &texts, int flags)
{
    pmeta_set_rev_info_parts(record, header, texts.text[F_REVISION].c_str(), texts.text[F_VERSION].c_str(),
                             texts.text[F_BRANCH].c_str(), texts.text[F_RELEASE_LEVEL].c_str(), flags);
}

} // namespace

void Metamodel::set_pdm_text(int where, int field, const char *value)
{
    check_abstract(*this, k_where[where]);
    if (!value)
        return;
    /* One text changes; the other three and the modification flags stay. */
    PdmTexts texts = pdm_texts(record, header);
    texts.text[field] = wide(value);
    set_pdm_texts(record, header, texts, texts.flags);
}

void Metamodel::set_revision(const char *value) { set_pdm_text(W_SET_REVISION, F_REVISION, value); }

void Metamodel::set_version(const char *value) { set_pdm_text(W_SET_VERSION, F_VERSION, value); }

void Metamodel::set_branch(const char *value) { set_pdm_text(W_SET_BRANCH, F_BRANCH, value); }

void Metamodel::set_release_level(const char *value) { set_pdm_text(W_SET_RELEASE_LEVEL, F_RELEASE_LEVEL, value); }

void Metamodel::set_modified(bool value)
{
    check_abstract(*this, k_where[W_SET_MODIFIED]);
    set_pdm_texts(record, header, pdm_texts(record, header), value ? k_modified_flag : 0);
}

void Metamodel::set_last_read(int value)
{
    check_abstract(*this, k_where[W_SET_LAST_READ]);
    set_p_obj_wsp_version(header, value, 0);
}

void Metamodel::open_read() { throw PDMException("Metamodel::open_read()", "Not implemented yet"); }

void Metamodel::open_write() { throw PDMException("Metamodel::open_write()", "Not implemented yet"); }

/* ---- clearing before an import ---- */

void Metamodel::delete_attributes(AttributedObject *)
{
    check_abstract(*this, k_where[W_DELETE_ATTRIBUTES]);
    p_obj_remove_no_access_params(header);
}

void Metamodel::delete_dependencies(const char *)
{
    check_abstract(*this, k_where[W_DELETE_DEPENDENCIES]);
    p_obj_clear_dep_kind_bits(header);
}

void Metamodel::delete_instances(PDMObject *)
{
    check_abstract(*this, k_where[W_DELETE_INSTANCES]);
    p_obj_sync_fetched_instances(header, 0);
}

/* ---- import ---- */

bool Metamodel::import(PDMObject *source)
{
    check_abstract(*this, k_where[W_IMPORT]);
    try {
        require(source, k_where[W_IMPORT], "source");
        delete_dependencies(nullptr);
        delete_instances(nullptr);
        import_pdm_info(source);
        import_dependencies(source);
        import_attributes(source, -1);
        import_instances(source);
        p_obj_sync_fetched_instances(header, 1);
        return true;
    } catch (const PDMException &e) {
        report_pdm_exception(e);
        return false;
    }
}

void Metamodel::import_pdm_info(PDMObject *source)
{
    check_abstract(*this, k_where[W_IMPORT_PDM_INFO]);
    require(source, k_where[W_IMPORT_PDM_INFO], "source");
    const std::u16string branch = wide(source->get_branch());
    const std::u16string revision = wide(source->get_revision());
    const std::u16string release_level = wide(source->get_release_level());
    const std::u16string version = wide(source->get_version());
    const int modified = source->is_modified() ? 1 : 0;
    const int last_read = source->get_last_read();
    set_p_obj_wsp_version(header, last_read, 0);
    const LockState &lock = lock_state_of(source->get_lock_state());
    pmeta_set_lock_info(record, lock.access, lock.lock);
    pmeta_set_rev_info_parts(record, header, revision.c_str(), version.c_str(), branch.c_str(), release_level.c_str(),
                             modified);
}

void Metamodel::import_dependencies(PDMObject *source)
{
    check_abstract(*this, k_where[W_IMPORT_DEPENDENCIES]);
    require(source, k_where[W_IMPORT_DEPENDENCIES], "source");
    ModifiablePDMObject &target = *this;
    DependencyIteration dependencies = source->get_dependencies();
    bool any = false;
    while (Dependency *d = dependencies.next()) {
        target.add_dependency(d);
        any = true;
    }
    if (any)
        p_obj_state_clear(header, k_state_dependencies_pending);
}

void Metamodel::add_dependency(Dependency *d)
{
    check_abstract(*this, k_where[W_ADD_DEPENDENCY]);
    require(d, k_where[W_ADD_DEPENDENCY], "dependency");
    /* The walk's own dependencies answer their child's names without
    ** building the child, and plain ones their fields without the parser;
    ** any other asks the child. */
    MetaDependency *meta = exact_meta_dependency(d);
    file_fields child_fields, former_fields, generic_fields;
    int type_of_child = meta ? plain_meta_fields(*meta, child_fields, generic_fields) : 0;
    const bool known = type_of_child != 0;
    std::string child_copy, generic_text;
    const bool from_fields = !known && meta && meta->child_texts(child_copy, generic_text);
    const char *child_text = nullptr;
    if (!known) {
        child_text = from_fields ? child_copy.c_str() : d->get_child_name();
        if (!from_fields && child_text) {
            child_copy = child_text;
            child_text = child_copy.c_str();
        }
    }
    /* Empty when the fields are known. */
    const std::u16string child_name = wide(child_text);
    const std::u16string file_name = wide(d->get_file_name());
    const std::u16string reason = wide(d->get_reason());
    const int type = d->get_type();
    const int id = d->get_id();
    const int count = d->get_count() < 1 ? 1 : d->get_count();
    if (type > 0 && (type & k_skipped_dependency_bits))
        return;

    std::u16string generic;
    if (from_fields) {
        generic = wide(generic_text.c_str());
        type_of_child = named_type(meta->get_object_type());
    } else if (!known) {
        try {
            PDMObject *child = d->get_child();
            if (child && child->is_instance())
                generic = wide(child->get_generic_name());
            type_of_child = known_type_of(child, child_text);
        } catch (const PDMException &e) {
            report_pdm_exception(e);
            if (!file_name.empty() && file_name.size() < MDL_NAME_BUF && has_family_name(file_name.c_str())) {
                wchar16 canonical[MDL_NAME_BUF];
                canonical_file_name(file_name.c_str(), canonical);
                generic = canonical;
            }
        }
    }

    /* Each name is parsed once here; the store's composition gets the plain
    ** fields, which it takes as they are. */
    if (!known)
        fields_of(child_name, child_fields);
    /* In the composition's order, which stops at the first name that does
    ** not parse (so each failure is reported once, as it would report it).
    ** Known fields are parsed already. */
    const auto parses = [](const std::u16string &name, const file_fields &fields) {
        return name.empty() || fields.parsed;
    };
    bool parsed = parses(child_name, child_fields);
    if (parsed) {
        if (!known && file_name == child_name)
            former_fields = child_fields;
        else
            fields_of(file_name, former_fields);
        parsed = parses(file_name, former_fields);
    }
    if (parsed && !known) {
        fields_of(generic, generic_fields);
        parsed = parses(generic, generic_fields);
    }
    /* Known fields are plain. */
    const wchar16 *child_text_of = known ? child_fields.base : composition_text(child_name, child_fields);
    const wchar16 *generic_text_of = !known                  ? composition_text(generic, generic_fields)
                                     : generic_fields.parsed ? generic_fields.base
                                                             : u"";
    const wchar16 *composed =
        parsed ? make_dep_model_name(child_text_of, composition_text(file_name, former_fields), generic_text_of)
               : nullptr;
    if (!composed) {
        const std::string text =
            std::string("Failed to construct rename name when adding dep to '") + pdm_text(get_name()) + "'\n";
        throw PDMException(k_where[W_ADD_DEPENDENCY], text.c_str());
    }
    /* The store's result lives in its buffer until the next composition. */
    wchar16 stored[2 * MDL_NAME_BUF + 2];
    vyr_wstrcpy(stored, composed);

    if (type_of_child == 0)
        type_of_child = child_fields.type;
    if (g_register_dependency_renames) {
        if (former_fields.base[0]) {
            wchar16 renamed[MDL_NAME_BUF];
            if (build_inst_name(child_fields.base, generic_fields.base, renamed) == FNAME_OK)
                pmeta_rename_in_dep_db(header, former_fields.base, renamed, extension_of(type_of_child));
        }
    }

    /* A walk's dependency without a component has no parameters. */
    const bool no_attributes = meta && id == -1;
    const wchar16 *why = reason.c_str();
    if (type == k_per_occurrence_type) {
        for (int i = 0; i < count; i++) {
            const int component = p_obj_import_dependency(header, stored, type_of_child, why, id, type);
            if (!no_attributes)
                import_attributes(d, component);
        }
        return;
    }
    p_obj_import_dependency(header, stored, type_of_child, why, id, type);
    if (!no_attributes)
        import_attributes(d, id);
}

void Metamodel::import_attributes(AttributedObject *source, int owner)
{
    check_abstract(*this, k_where[W_IMPORT_ATTRIBUTES]);
    require(source, k_where[W_IMPORT_ATTRIBUTES], "source");
    AttributeIteration attributes = source->get_attributes();
    while (Attribute *a = attributes.next())
        upd_parameter(a, owner);
}

void Metamodel::add_attribute(Attribute *attribute)
{
    check_abstract(*this, k_where[W_ADD_ATTRIBUTE]);
    upd_parameter(attribute, -1);
}

void Metamodel::upd_parameter(Attribute *a, int owner)
{
    check_abstract(*this, k_where[W_UPD_PARAMETER]);
    require(a, k_where[W_UPD_PARAMETER], "attribute");
    const std::u16string parameter = wide(a->get_name());
    /* The attribute's own value, read in place: the store copies what it
    ** keeps. */
    const NeutralSymval *given = a->get_value();
    const NeutralSymval none(NEUTRAL_NONE, nullptr);
    const NeutralSymval &value = given ? *given : none;
    if (generic_header && p_obj_find_param(generic_header, parameter.c_str()) < 0)
        return;
    if (!p_obj_state_test(header, k_state_pdm_changes_allowed) && a->needs_permission())
        return;
    /* The store reads a bool as a 16-bit value. */
    const int16_t flag = value.kind == NEUTRAL_BOOL && value.value.boolean ? 1 : 0;
    const void *data = nullptr;
    switch (value.kind) {
    case NEUTRAL_REAL: data = &value.value.real; break;
    case NEUTRAL_TEXT: data = value.value.text; break;
    case NEUTRAL_INT: data = &value.value.integer; break;
    case NEUTRAL_BOOL: data = &flag; break;
    default: break;
    }
    p_obj_add_parameter_low(header, parameter.c_str(), owner, value.kind, data, a->is_restricted() ? 3 : 1);
}

void Metamodel::import_instances(PDMObject *source)
{
    check_abstract(*this, k_where[W_IMPORT_INSTANCES]);
    require(source, k_where[W_IMPORT_INSTANCES], "source");
    InstanceIteration instances = source->get_instances();
    while (PDMObject *i = instances.next()) {
        if (!g_import_inaccessible_instances) {
            const char *lock = i->get_lock_state();
            if (lock && std::strcmp(lock, k_inaccessible_instance) == 0)
                continue;
        }
        add_instance(i);
    }
}

void Metamodel::add_instance(PDMObject *i)
{
    check_abstract(*this, k_where[W_ADD_INSTANCE]);
    if (!i)
        throw PDMException(k_add_instance_where, "inst passed in is NULL");
    const std::u16string old = base_name(i->get_old_inst_name());
    const std::u16string instance = base_name(i->get_name());
    Metamodel *model = i->as_metamodel();
    const char *known = model ? model->known_generic_name() : nullptr;
    const std::u16string generic = base_name(known ? known : i->get_generic_name());
    p_obj_import_instance(header, or_null(old), instance.c_str());
    Metamodel nested(instance.c_str(), nullptr, object_type, or_null(old), or_null(generic), record);
    if (!nested.import(i))
        throw PDMException(k_add_instance_where, "import failed");
}
