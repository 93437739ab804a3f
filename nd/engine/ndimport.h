/*
** Edited or stored model ND into a loaded model: its header (P_object), its
** model record and its ND cache, from which the merge writer makes the new
** version of the model file.
**
** The model importers read the ND through an ND-backed PDM object and hand
** it to Metamodel::import over a copy of the model's record, then copy that
** record back. A full name that the file-name parser rejects makes the
** Metamodel throw PDMException; the importers let it through to their
** callers.
**
** Merge-state bits of the header's state_bits, changed only through the
** store's operations: 1 dependencies and 2 user symbols still to merge (set
** by the preparation unless 4 or 8 is set; a new instance header starts with
** both), 4 the core read the header without applying stored ND, 8 ND already
** imported into this header (the header import runs once per header).
**
** Model handles are the store's (void *). One thread, under the engine's
** lock.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"

struct P_object;

/* The importers: flag 0 for an instance also copies the record back (the
** model keeps its own header); a model's record is always copied back. J01,
** J03 and L01 cache the object as the model's (or the instance's) and drop the
** newer versions; L03 leaves the cache alone, keeps the model's revision
** label and release level and clears merge bits 1 and 2 of a model. False
** when the import fails (record and cache unchanged) or an instance name
** has no name part. */
bool ndmod_import_model_j03(void *model, xrchandle<ND_Model_J03> nd, const char *full_name, int flag);
bool ndmod_import_model_l01(void *model, xrchandle<ND_Model_L01> nd, const char *full_name, int flag);
bool ndmod_import_model_j01(void *model, xrchandle<ND_Model_J01> nd, const char *full_name, int flag);
bool ndmod_import_model_l03(void *model, xrchandle<ND_Model_L03> nd, const char *full_name, int flag);

/* Once per header (bit 8): revision number, version key, bounding box and
** the family-table instances; then, with header_only 0, the full L03 import
** with the user-symbol marks and the length factor. header: the model's when
** null. Bit 8 is set whatever the import gives; false without header or ND. */
bool ndmod_import_header_l03(xrchandle<ND_Model_L03> nd, void *model, P_object *header, const char *full_name,
                             int header_only);

/* The preparation step (the core's hook after reading a model's ND
** sections): bits 1 and 2 unless 4 or 8, then the header import of the
** cached L03_D, else L03_P. False when neither is cached. */
bool ndmod_merge_prepare(void *model, const char *full_name, int header_only);

/* The box, then the instance tree of the family table. */
void ndmod_import_family_table(xrchandle<ND_Model_L03> nd, P_object *header, void *model);
/* Every instance below parent, at any depth, becomes an instance header of
** header (one flat list); increments with dependencies or parameters go to
** the model's cache (when model is given), their boxes to the instance
** headers. */
void ndmod_import_instance_tree(P_object *header, void *model, xrchandle<ND_Instance_L03> parent);

/* True when the instance model already has its own L03, L01 or J03, or when
** the generic's L03_D and the instance's increments give it an L03. */
bool ndmod_instance_model_from_generic(void *generic, void *instance, const wchar16 *name);
/* The core's hook when it makes an instance model from a loaded generic:
** the ND hand-over, then, once the generic's header carries bit 8, the
** merge of dependency names and user symbols (their results or-ed). */
int ndmod_merge_instance(void *generic, void *instance, const wchar16 *name);

/* The filter of a wrapped instantiator chain: passes the links up to and
** including the one of the type of the model's newest cached ND. state: one
** int per chain, starting at 0 (null: only matching links pass). A model in
** its type's name list passes every link; an unknown one none. */
bool nd_stored_version_filter(const char *object_name, const char *type_name, int *state);

/* The first present of own L03, L03_D, L03_P, own L01, J03, J01; null when
** none (one new reference). */
xrchandle<xobject> ndmod_newest_cached_nd(void *model);
bool ndmod_has_cached_nd(void *model);

/* A dependency of the newest cached ND (L03_D, L03_P, L03, L01, J03, J01)
** stored under name that now points elsewhere; false when none is cached. */
bool ndmod_find_dependency_by_component(void *model, int component_id, int model_type, const wchar16 *name);

/* The ND cached under the instance name becomes the model's own; 0. */
int ndmod_promote_instance_nd(void *model, const wchar16 *instance_name);

/* For a full name instance<generic>.ext: the loaded generic's importer with
** flag 1 (the L03 form first caches the object under the instance name).
** False for a null object, a name without both parts or no loaded generic. */
bool ndmod_import_model_by_name(xrchandle<ND_Model_J03> nd, const char *full_name);
bool ndmod_import_model_by_name(xrchandle<ND_Model_L01> nd, const char *full_name);
bool ndmod_import_model_by_name(xrchandle<ND_Model_L03> nd, const char *full_name);
