/*
** ND handed to a model file's location: instantiator chains, named after
** the file, that make a model ND on request, over small sources (a model
** with only a descriptor of a given type, a model holding one dependency on
** another file) and over the authoring-application record.
**
** Each chain offers its model ND under the names the model-file writer
** looks for: J03, J03W, L01, L01W. The model chains and their sources are
** process-wide, built on first use and kept until the process ends; the
** authoring-application chain and record belong to the call. Each call runs
** under one lock held until the location has taken the ND, so calls from
** several threads take turns over the sources and the file layer's shared
** state. The chain is attached to the file record and detached at once:
** the location takes the ND from it while it is attached. The wrapper that
** names the chain is the caller's again after the detach and is freed
** before returning.
*/
#pragma once

#include <string>

#include "fileaccess/pfafile.h"
#include "nd/engine/ndvchain.h"
#include "nd/gen/ndauthapp_l01.h"

/* A J03 source whose model holds one dependency on the file a path names. */
class nd_single_dependency_source : public nd_j03_source {
public:
    nd_single_dependency_source() : nd_j03_source(xstring()) {}
    ND_Model_J03 *make(const char *file_name) override;

    std::string path;
    int type = -1; /* the object type of the file depended on */
    int dep_type = 0;
};

/* The authoring-application record of the instantiator: texts the caller
** keeps alive while the instantiator runs. */
struct nd_authapp_record {
    const char *name;
    const char *version;
};

/* A new model ND for the file name: descriptor Name the name part, Type the
** extension, RevNum -1; Verified; its Dependencies one set holding the
** dependency on path. Null when the file name or the path does not parse.
** Not yet referenced: the caller takes it. */
ND_Model_J03 *nd_single_dependency_model_j03(const char *file_name, const char *path, int type, int dep_type);

/* Builds the source chain in *slot when empty, wraps it under the file's
** name and extension, attaches the wrapper as the file's neutral data and
** detaches it again: the detach's answer, or the name's error. A location
** that takes no neutral data leaves the file as it was (0). */
int nd_attach_source_chain(pfa_file *file, nd_j03_source *source, ndinstantiator **slot);
/* A model with only a descriptor of that type. */
int nd_attach_descriptor_model(pfa_file *file, const char *type);
/* A model with one dependency on the file at path. */
int nd_attach_dependency_model(pfa_file *file, const char *path, int type, int dep_type);
/* The authoring-application ND with that name and version (null texts give
** null strings). */
int nd_attach_authapp(pfa_file *file, const char *name, const char *version);

/* A new authoring-application object from the record (data); the object
** name is not used. Null without a record. Not yet referenced. */
ND_AuthApp_L01 *nd_make_authapp(const char *object_name, void *record);
