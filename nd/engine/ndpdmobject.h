/*
** PDM objects over ND: the read side of the PDM layer for model ND of the
** versions J01, J03 and L01, for family-table instances, for the ND
** dependencies and for the ND parameters, with the iterators that hand
** them out. A metamodel imports a model's edited ND through them.
**
** The objects only read the ND they were built over, holding one reference
** of each ND piece they walk. Missing parts give empty texts, -1 and empty
** iterations; nothing here throws. Each get_instances, get_dependencies and
** get_attributes call hands out an iteration of its own from the first
** item. Every item an iteration hands out is new and belongs to its
** consumer. One thread, under the engine's lock.
*/
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmobject.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndpobject_j01.h"

class ndpdmobject;

/* The application every ND-backed object names. */
inline constexpr const char *NDPDM_APPLICATION = "VYR_E";
/* Lock texts: an instance known only by name, and a J01 model whose family
** table lacks an instance's model. */
inline constexpr const char *NDPDM_LOCK_INACCESSIBLE = "LOCK_INACC_INST";
inline constexpr const char *NDPDM_LOCK_UNFETCHED = "LOCK_UNFETCHED_INST";

/* Makes the iterator of one of an object's iterations afresh. */
template <class Item> using ndpdm_iterator_source = std::function<PDMIterator<Item> *()>;

/* A model, or a family-table instance, described by its ND. */
class ndpdmobject : public virtual PDMObject {
public:
    /* Models: names and PDM texts from the descriptor and parameters,
    ** dependencies of the filtered set, parameters last to first, and the
    ** family table's instances depth first from its top. */
    explicit ndpdmobject(xrchandle<ND_Model_J03> model);
    explicit ndpdmobject(xrchandle<ND_Model_L01> model);
    explicit ndpdmobject(xrchandle<ND_Model_J01> model);
    /* A J01 instance relationship of generic: read from its model when it
    ** carries one, else known by name only. */
    ndpdmobject(xrchandle<ND_GenericInstanceRelationship_J01> relationship, PDMObject *generic);
    /* A J03 family-table instance of generic, known by name only. */
    ndpdmobject(xrchandle<ND_Instance_J03> element, PDMObject *generic);
    /* The child of a dependency: names only. */
    explicit ndpdmobject(xrchandle<ND_ModelDescriptor_J03> descriptor);
    explicit ndpdmobject(xrchandle<ND_ModelDescriptor_J01> descriptor);
    ~ndpdmobject() override = default;
    ndpdmobject(const ndpdmobject &) = delete;
    ndpdmobject &operator=(const ndpdmobject &) = delete;

    const char *get_name() override { return name.c_str(); }
    AttributeIteration get_attributes() override;
    InstanceIteration get_instances() override;
    DependencyIteration get_dependencies() override;
    void open_read() override {}
    const char *get_revision() override { return revision.c_str(); }
    const char *get_version() override { return version.c_str(); }
    const char *get_branch() override { return branch.c_str(); }
    const char *get_release_level() override { return release_level.c_str(); }
    int get_last_read() override { return -1; }
    bool is_modified() override { return modified != 0; }
    int get_vyre_revnum() override { return -1; }
    const char *get_application() override { return application.c_str(); }
    bool is_instance() override { return instance; }
    /* The generic of an instance; the object itself otherwise. */
    PDMObject *get_generic() override { return generic ? generic : this; }
    const char *get_old_inst_name() override { return old_inst_name.c_str(); }
    const char *get_application_name() override { return ""; }
    const char *get_directory() override { return nullptr; }
    const char *get_path() override { return name.c_str(); }
    const char *get_generic_name() override { return generic_name.c_str(); }
    const char *get_sub_type() override { return ""; }
    /* Its own state; when that is empty, the generic's. */
    const char *get_lock_state() override;

private:
    friend void nd_pdm_names_from_descriptor(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J03> descriptor);
    friend void nd_pdm_names_from_descriptor(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J01> descriptor);
    friend void nd_pdm_read_j01_info(ndpdmobject &object, xrchandle<ND_Model_J01> model);
    friend void nd_pdm_read_instance_info(ndpdmobject &object,
                                          xrchandle<ND_GenericInstanceRelationship_J01> relationship,
                                          PDMObject *generic);
    friend void nd_pdm_read_info_from_params(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J03> descriptor,
                                             xrchandle<ND_ParamArray> parameters);

    /* A J03 or L01 model: its iterations, then its names and PDM texts. */
    template <class Model>
    void read_j03_form(xrchandle<Model> model, ndpdm_iterator_source<Dependency> dependency_items);
    /* The three iterations of a J03 or L01 model, and of a J01 one; owner
    ** this object. */
    void set_j03_iterations(ndpdm_iterator_source<Dependency> dependency_items, xrchandle<ND_ParamArray> parameters,
                            xrchandle<ND_FamilyTable_J03> table);
    void set_j01_iterations(xrchandle<ND_Model_J01> model);

    std::string name;
    std::string old_inst_name;
    std::string generic_name;
    std::string revision;
    std::string version;
    std::string branch;
    std::string release_level;
    std::string application;
    int modified = 0;
    bool instance = false;
    std::string lock_state;
    PDMObject *generic = nullptr;
    /* Unset: the empty iteration. */
    ndpdm_iterator_source<PDMObject> instances;
    ndpdm_iterator_source<Dependency> dependencies;
    ndpdm_iterator_source<Attribute> attributes;
};

/* A dependency of a model ND on another model. */
class ndpdmdependency : public virtual Dependency {
public:
    /* parent: the object that depends (not owned). */
    ndpdmdependency(xrchandle<ND_Dependency_J03> dependency, PDMObject *parent);
    ndpdmdependency(xrchandle<ND_Dependency_L01> dependency, PDMObject *parent);
    ndpdmdependency(xrchandle<ND_Dependency_J01> dependency, PDMObject *parent);
    ~ndpdmdependency() override;
    ndpdmdependency(const ndpdmdependency &) = delete;
    ndpdmdependency &operator=(const ndpdmdependency &) = delete;

    /* The component's name. */
    const char *get_name() override { return component_name.c_str(); }
    AttributeIteration get_attributes() override;
    PDMObject *get_parent() override { return parent; }
    PDMObject *get_child() override { return child; }
    const char *get_application() override { return child->get_application(); }
    /* The name as stored: name<library>.type. */
    const char *get_file_name() override { return file_name.c_str(); }
    int get_type() override { return type; }
    int get_count() override { return count; }
    int get_id() override { return id; }
    const char *get_reason() override { return reason.c_str(); }
    /* False for a type that is not above 0. */
    bool has_type_8000() override { return nd_dep_type_has_0x8000(type); }
    bool has_type_20a0000() override { return nd_dep_type_has_0x20a0000(type); }
    bool has_type_20() override { return nd_dep_type_has_0x20(type); }
    bool has_type_200000() override { return nd_dep_type_has_0x200000(type); }

private:
    /* What the J03 and L01 dependencies share. */
    template <class Dep> void read_j03_form(Dep *dependency);

    PDMObject *parent;
    ndpdmobject *child = nullptr;
    std::string file_name;
    int type = -1;
    int count = -1;
    int id = -1;
    std::string component_name;
    std::string reason;
    ndpdm_iterator_source<Attribute> attributes;
};

/* A parameter of a model ND or of a dependency. */
class ndpdmattribute : public virtual Attribute {
public:
    /* Named by the database name when it has one; needs permission when
    ** the database name and the model's name differ ignoring case. */
    explicit ndpdmattribute(xrchandle<ND_Parameter_J03> parameter);
    explicit ndpdmattribute(xrchandle<ND_Parameter_J01> parameter);
    /* For a walk that has read the definition and its name already. */
    ndpdmattribute(ND_Parameter_J03 *parameter, ND_ParameterDef_J03 *definition, const xstring &own_name);
    ~ndpdmattribute() override = default;
    ndpdmattribute(const ndpdmattribute &) = delete;
    ndpdmattribute &operator=(const ndpdmattribute &) = delete;

    const char *get_name() override { return name.c_str(); }
    NeutralSymval *get_value() override { return &value; }
    bool reserved_query_a() override { return true; }
    bool reserved_query_b() override { return true; }
    bool is_restricted() override { return restricted; }
    bool needs_permission() override { return permission; }

private:
    void name_from(ND_ParameterDef_J03 *definition, const xstring &own_name);

    std::string name;
    bool restricted = false;
    bool permission = false;
    NeutralSymval value;
};

/*
** Walks a list of ND sequences front to back, element by element, and
** makes one PDM object per element for the owner; null and empty sequences
** are skipped. After the last element it starts over and answers null.
*/
template <class Seq, class Item> class ndpdm_sequence_iterator : public PDMIterator<Item> {
public:
    using element = typename Seq::ndvalue;
    using maker = Item *(*)(const element &, PDMObject *owner);

    ndpdm_sequence_iterator(maker make, PDMObject *owner) : make(make), owner(owner) {}

    void add_sequence(xrchandle<Seq> sequence)
    {
        if (sequences.size() == sequences.capacity())
            sequences.reserve(sequences.size() + 4);
        sequences.push_back(sequence);
    }

    Item *next() override
    {
        for (; current < sequences.size(); current++, position = 0) {
            Seq *sequence = sequences[current];
            if (sequence && position < sequence->length())
                return make(sequence->get(position++), owner);
        }
        current = 0;
        position = 0;
        return nullptr;
    }

private:
    maker make;
    int32_t position = 0;
    std::vector<xrchandle<Seq>> sequences;
    size_t current = 0;
    PDMObject *owner;
};

/* The J03 parameters of one sequence from the last to the first, leaving
** out null ones and the names the PDM keeps for itself; after the first it
** starts over and answers null. */
class ndpdm_parameter_iterator : public PDMIterator<Attribute> {
public:
    explicit ndpdm_parameter_iterator(xrchandle<ND_ParamArray> parameters);
    Attribute *next() override;

private:
    xrchandle<ND_ParamArray> parameters;
    int32_t remaining;
};

/* The same over the entries of a J01 parameter dictionary. */
class ndpdm_j01_parameter_iterator : public PDMIterator<Attribute> {
public:
    explicit ndpdm_j01_parameter_iterator(xrchandle<ND_ParameterDict> parameters);
    Attribute *next() override;

private:
    xrchandle<ND_ParameterDict> parameters;
    int32_t remaining;
};

/* name = Name (null as empty) "." Type unless Type is null; an instance
** with generic_name = LibraryName "." Type when LibraryName is not empty;
** the application is NDPDM_APPLICATION. */
void nd_pdm_names_from_descriptor(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J03> descriptor);
void nd_pdm_names_from_descriptor(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J01> descriptor);
/* Names from the descriptor, the PDM texts and the modified flag from the
** parameter dictionary, the lock state from "VYRI_LOCK" or, with
** nd_j01_instances_by_name() at 0, from instances lacking their model. */
void nd_pdm_read_j01_info(ndpdmobject &object, xrchandle<ND_Model_J01> model);
/* From the relationship's model when it has one; else named by the
** instance name and the generic's extension, inaccessible. */
void nd_pdm_read_instance_info(ndpdmobject &object, xrchandle<ND_GenericInstanceRelationship_J01> relationship,
                               PDMObject *generic);
/* Names from the descriptor; the PDM texts from String parameters and the
** modified flag from a Bool one, each compared by its exact name. */
void nd_pdm_read_info_from_params(ndpdmobject &object, xrchandle<ND_ModelDescriptor_J03> descriptor,
                                  xrchandle<ND_ParamArray> parameters);

/* The neutral form of a J03 value: Bool 53, Integer 52, Real 50, String
** and TimeString 51; anything else, a null text and a missing value 58.
** One process-wide value, replaced by the next call; never null. */
NeutralSymval *nd_simple_value_j03_to_neutral(ND_Value_J03 *value);
