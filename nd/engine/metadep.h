/*
** The read-side collections of a metamodel: its family-table instances,
** its dependencies and its parameters, each as an iteration of the PDM
** interfaces over the model's header object.
**
** A dependency record of the header turns into one or more MetaDependency
** objects, one per component that holds it and one per remaining kind of
** the record (see the two expansions below); a parameter into one
** MetaAttribute. Every object handed out belongs to the iteration's
** consumer; one thread.
*/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "nd/engine/pdmobject.h"

struct P_object;
struct pmeta_model;

/* One dependency over a record of a header. */
class MetaDependency : public virtual ModifiableDependency {
public:
    /* Throws PDMException for a null parent. Null texts count as empty;
    ** the child name and its generic are reduced to their base names. */
    MetaDependency(P_object *header, const wchar16 *component_name, int type, int object_type, int id, int count,
                   const wchar16 *reason, const wchar16 *child_name, const wchar16 *child_generic,
                   const wchar16 *old_file_name, Metamodel *parent);
    ~MetaDependency() override;
    MetaDependency(const MetaDependency &) = delete;
    MetaDependency &operator=(const MetaDependency &) = delete;

    const char *get_name() override;
    AttributeIteration get_attributes() override;
    void delete_attributes(AttributedObject *) override {}
    void reserved_attribute_op(void *) override {}
    void add_attribute(Attribute *) override {}

    PDMObject *get_parent() override;
    /* An abstract metamodel of the child, built on the first call. */
    PDMObject *get_child() override;
    const char *get_application() override { return "VYR_E"; }
    const char *get_file_name() override;
    int get_type() override { return type; }
    int get_count() override { return count; }
    int get_id() override { return id; }
    const char *get_reason() override { return reason.c_str(); }
    bool has_type_8000() override { return has_bits(0x8000); }
    bool has_type_20a0000() override { return has_bits(0x20a0000); }
    bool has_type_20() override { return has_bits(0x20); }
    bool has_type_200000() override { return has_bits(0x200000); }

    void reserved_op_1(void *) override {}
    void reserved_op_2(void *) override {}
    void reserved_op_3(void *) override {}
    void reserved_op_4(void *) override {}
    void reserved_op_5(void *) override {}
    /* Both throw "Not implemented". */
    void set_parent(const PDMObject &) override;
    void set_child(const PDMObject &) override;
    void reserved_op_6(void *) override {}

    /* The names get_child() answers (its get_name, and get_generic_name
    ** when it is an instance, else empty), without building it; false when
    ** no child can be built (it has no name). */
    bool child_texts(std::string &name_text, std::string &generic_text) const;

    /* Base names of the model depended on and of its generic. */
    const std::u16string &get_child_base_name() const { return child_name; }
    const std::u16string &get_child_generic() const { return child_generic; }
    int get_object_type() const { return object_type; }

private:
    /* -1 is no kind at all; any other value is tested bit by bit. */
    bool has_bits(int bits) const { return type != -1 && (type & bits) != 0; }

    std::string component_name;
    P_object *header;
    int object_type;
    int type;
    int count;
    int id;
    Metamodel *parent;
    Metamodel *child_cache = nullptr;
    std::u16string child_name;
    std::u16string child_generic;
    std::string old_file_name;
    std::string reason;
};

/* One parameter of a header. */
class MetaAttribute : public virtual ModifiableAttributeEx {
public:
    /* value: the parameter's stored value for the type code (the neutral
    ** value's own checks and truncation apply). */
    MetaAttribute(const wchar16 *name, int type_code, const void *value, bool restricted);
    ~MetaAttribute() override;
    MetaAttribute(const MetaAttribute &) = delete;
    MetaAttribute &operator=(const MetaAttribute &) = delete;

    const char *get_name() override { return name.c_str(); }
    NeutralSymval *get_value() override { return value; }
    bool reserved_query_a() override { return true; }
    bool reserved_query_b() override { return true; }
    bool is_restricted() override { return restricted; }
    bool needs_permission() override { return false; }
    bool reserved_set(void *) override { return false; }
    void reserved_update(void *) override {}

private:
    NeutralSymval *value;
    std::string name;
    bool restricted;
};

/* What one dependency record expands to: component id (-1: none), type
** and occurrence count of each dependency, in order. */
struct MetaDepEntry {
    int id;
    int type;
    int count;
    bool operator==(const MetaDepEntry &) const = default;
};

/* Records whose component data carries a type per component. */
std::vector<MetaDepEntry> meta_expand_new_form(int type, int count, const int32_t *ids, const int32_t *types,
                                               int components);
/* Records with a plain list of component ids, one occurrence each. */
std::vector<MetaDepEntry> meta_expand_old_form(int type, int count, const int32_t *ids, int components);

/* The iterations of a metamodel with a header. The instances: a new
** metamodel per visible entry, bound to the record. The parameters of one
** owner index with type codes 50 to 53, then, with a record, its common
** name as "QVL_COMMON_NAME". The dependencies: an instance's generic first,
** then the header's records expanded in the form new_form selects. */
InstanceIteration meta_instance_iteration(P_object *header, pmeta_model *record, const wchar16 *model_name,
                                          const wchar16 *directory, int object_type);
AttributeIteration meta_attribute_iteration(P_object *header, pmeta_model *record, int owner_index);
DependencyIteration meta_dependency_iteration(P_object *header, Metamodel *owner, bool new_form);
