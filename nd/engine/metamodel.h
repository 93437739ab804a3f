/*
** The loaded model as a PDM object. A Metamodel reads and writes a model's
** header object (P_object) and its model record: it owns a copy of the
** record it was given, so the loaded model changes only when the caller
** copies get_metadata() back. For a family-table instance the copy's header
** is the instance's entry inside the generic's header. Without a record the
** object is abstract: its names answer, everything that needs model data
** throws PDMException.
**
** import() takes everything another PDMObject offers (PDM information, lock
** state, dependencies with their parameters, parameters, family-table
** instances) and absorbs a failure as one MDIMPEX warning, keeping what the
** steps before it changed.
**
** Texts handed out live in one static buffer per operation, overwritten by
** the next call of that operation on any Metamodel. One thread, under the
** engine's lock; so are the two process-wide switches:
** register_dependency_renames (a dependency added under a changed name also
** records the rename in the header's dependency database; the merge rewrite
** turns it off for its duration, since the merged file keeps the names it
** was given) and import_inaccessible_instances. Both are on at start.
*/
#pragma once

#include <string>

#include "coretools/ctwcfun/vyrwconv.h"
#include "nd/engine/pdmobject.h"
#include "platform/vyrexport.h"

struct P_object;
struct pmeta_model;

VYR_BEGIN_C

/* The previous value. */
int set_register_dependency_renames(int value);
int get_register_dependency_renames(void);

VYR_END_C

/* The text Metamodel::get_name answers for a model name and object type,
** into out (reused: every dependency of an import needs one). */
void metamodel_name_text(const std::u16string &name, int object_type, std::string &out);

/* The previous value. */
bool set_import_inaccessible_instances(bool value);
bool get_import_inaccessible_instances();

class Metamodel : public virtual ModifiablePDMObject {
public:
    /* From a full file name: directory, then instance<generic> or a plain
    ** name, extension and version (ignored). An extension that names no
    ** object type stays in the name (object type -6). */
    Metamodel(const wchar16 *full_name, pmeta_model *metadata);
    Metamodel(const wchar16 *name, const wchar16 *directory, int object_type, pmeta_model *metadata);
    /* old_name: an instance's name before a rename; a generic name makes the
    ** object an instance of that generic. */
    Metamodel(const wchar16 *name, const wchar16 *directory, int object_type, const wchar16 *old_name,
              const wchar16 *generic_name, pmeta_model *metadata);
    ~Metamodel() override;
    Metamodel(const Metamodel &) = delete;
    Metamodel &operator=(const Metamodel &) = delete;

    /* Binds a copy of source (null: abstract). */
    void set_metadata(pmeta_model *source);
    /* The object's own record, or null. */
    pmeta_model *get_metadata() const { return record; }
    bool has_model_data() const { return header != nullptr; }
    /* Re-binds the record the store finds, or loads, for this object's
    ** model; true when the object then has model data. */
    bool rebind();

    /* What the iterations read. */
    P_object *get_header() const { return header; }
    P_object *get_generic_header() const { return generic_header; }
    const std::u16string &get_wname() const { return name; }
    const std::u16string &get_wdirectory() const { return directory; }
    const std::u16string &get_wgeneric_name() const { return generic_name; }
    const std::u16string &get_wold_name() const { return old_name; }
    int get_object_type() const { return object_type; }
    /* What get_generic()->get_name() answers, without building the generic
    ** (which copies the record), for an object of exactly this class with a
    ** generic name; else null. In a static buffer, as get_name. */
    const char *known_generic_name();
    /* The header's dependency records carry per-component types. */
    bool has_new_dependency_form() const { return new_dependency_form; }

    /* PDMItem, AttributedObject, ModifiableAttributedObject */
    const char *get_name() override;
    AttributeIteration get_attributes() override;
    void delete_attributes(AttributedObject *unused) override;
    void reserved_attribute_op(void *) override {}
    void add_attribute(Attribute *attribute) override;

    /* PDMObject */
    InstanceIteration get_instances() override;
    DependencyIteration get_dependencies() override;
    void open_read() override;
    const char *get_revision() override;
    const char *get_version() override;
    const char *get_branch() override;
    const char *get_release_level() override;
    int get_last_read() override;
    bool is_modified() override;
    int get_vyre_revnum() override;
    const char *get_application() override { return "VYR_E"; }
    bool is_instance() override;
    PDMObject *get_generic() override;
    const char *get_old_inst_name() override;
    const char *get_application_name() override { return "VYRE"; }
    const char *get_directory() override;
    const char *get_path() override;
    const char *get_sub_type() override;
    Metamodel *as_metamodel() override { return this; }

    /* ModifiablePDMObject */
    void delete_dependencies(const char *unused) override;
    void reserved_dependency_op(void *) override {}
    void add_dependency(Dependency *dependency) override;
    void add_instance(PDMObject *instance) override;
    void delete_instances(PDMObject *unused) override;
    void reserved_instance_op(void *) override {}
    void set_revision(const char *value) override;
    void set_version(const char *value) override;
    void set_branch(const char *value) override;
    void set_release_level(const char *value) override;
    void set_modified(bool value) override;
    void set_last_read(int value) override;
    void open_write() override;

    /* False after a PDMException, which is written as an MDIMPEX warning;
    ** throws only when this object is abstract. */
    bool import(PDMObject *source);
    void import_pdm_info(PDMObject *source);
    void import_dependencies(PDMObject *source);
    /* owner: -1 for the model's parameters, else the component id. */
    void import_attributes(AttributedObject *source, int owner);
    void import_instances(PDMObject *source);
    void upd_parameter(Attribute *attribute, int owner);

private:
    void init(const wchar16 *full_name, pmeta_model *metadata);
    void init(const wchar16 *name_text, const wchar16 *directory_text, int type, const wchar16 *old_text,
              const wchar16 *generic_text, pmeta_model *metadata);
    /* After the abstract check of the operation (where), one of the four
    ** PDM texts (field 0 to 3) changes unless value is null. */
    void set_pdm_text(int where, int field, const char *value);

    P_object *header = nullptr;
    P_object *generic_header = nullptr;
    pmeta_model *record = nullptr;
    std::u16string name;
    std::u16string directory;
    int object_type = -6;
    std::u16string generic_name;
    std::u16string old_name;
    Metamodel *generic_cache = nullptr;
    bool new_dependency_form = false;
};
