/*
** The engine's spine below the exported interface: the registration of
** the engine's typed instantiators and propagators in the main registry,
** the extraction driver (open the model, pair the caller's propagators
** with the registered makers, run every pair for the model and each of its
** family-table instances), the merge driver (pair the caller's
** instantiators with the registered importers and run them inside the
** merge rewrite), and the per-kind callbacks the registered objects call.
**
** A target name is a model's name and extension joined by a dot, or an
** instance name followed by the generic's name between "<" and ">", a dot
** and the extension. Makers take the narrow target name and return an ND
** object that the model's ND cache keeps (the typed instantiator takes the
** caller's reference), or null; importers take the object and the target
** name and return whether it was taken.
**
** During a driver run nd_main_registry is the core's current registry;
** before and after, the one that was current before. Registry, ND target,
** alias and the open flow's stored-ND flag are restored on every path. No
** exception leaves a callback or a buffer run: it is noted (ORDER_DEBUG)
** and counts as that target's failure.
**
** Everything runs on the caller's thread under the API lock.
*/
#pragma once

#include <string>

#include "basictk/rtlcore/qmocontainer.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "nd/engine/ndexchange.h"
#include "nd/gen/nd_simprep_j03.h"
#include "nd/gen/nd_simprep_l01.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndmodel_l03_d.h"
#include "nd/gen/ndmodel_l03_p.h"
#include "nd/gen/ndpobject_j01.h"
#include "nd/gen/pdmtrail_l03.h"

struct pfa_file;

/* The merge name buffer, terminator included. */
enum : int { VYRE_MERGE_NAME_SIZE = 80 };

/* The open flow's stored-ND flag 0 for the scope. */
class nd1_only_scope {
public:
    nd1_only_scope();
    ~nd1_only_scope();
    nd1_only_scope(const nd1_only_scope &) = delete;
    nd1_only_scope &operator=(const nd1_only_scope &) = delete;

private:
    int m_previous;
};

/* Set by the first registration; false at load. */
extern bool nd_registered;

/* Once per process (a driver calls it while nd_registered is false): binds
** the core's host functions and the PDM-object functions, adds the twenty
** typed objects to nd_main_registry in table order, sets nd_registered and
** sets up the ND environment. */
void vyre_nd_registry_init(void);

/* 0 success, 1 not a supported model file or the model did not load, 2 the
** registry produced no buffers. */
int vyre_nd_extract_file(const char *path, int count, ndpropagator **propagators);

/* 0 success, 1 not a supported model file, 2 the merge failed (no new
** version is left). name_buffer (VYRE_MERGE_NAME_SIZE bytes) names the
** output on entry when not empty, and receives the merged file's name with
** extension and version; a name that does not fit fails the merge. */
int vyre_nd_merge_file(const char *path, int count, ndinstantiator **instantiators, char *name_buffer);

/* The merge callback's context: the input's file record and category, and
** the caller's instantiators. */
struct vyre_merge_context {
    pfa_file *input = nullptr;
    int category = 0;
    qmoXArray<ndinstantiator *> instantiators;
};
/* The merge rewrite's callback: the input's stored ND into the model's cache,
** then the supplied ND over it. 0 success, 2 when the input does not open
** again, the registry yields nothing, nothing supplied is asked for by the
** model or its instances, or what was supplied leaves the model without the
** model ND it had. */
int vyre_file_merge_nd_cb(void *model, void *context);

/* Runs the buffer for the model and then for each family-table instance in
** header order; the model's own result. The record is left as it was
** (instances are named on copies of it). made (may be null) is set when some target's
** instantiation gave an object. */
bool nd_run_buffer_with_instances(pfa_file *record, ndbuffer *buffer, void *model, const wchar16 *model_name,
                                  bool *made = nullptr);

/* The model's length-to-SI factor (1 when it has none) into factor (may
** be null); true when it lies above 1e-9 and outside [0.999999999,
** 1.000000001]. */
bool nd_length_factor(void *model, double *factor);

/* ---- the per-kind callbacks of the registration ---- */

ND_Model_J01 *vyre_make_model_j01(const char *target);
ND_Model_J03 *vyre_make_model_j03(const char *target);
ND_Model_L01 *vyre_make_model_l01(const char *target);
ND_Model_L03 *vyre_make_model_l03(const char *target);
ND_Model_L03_D *vyre_make_model_l03_d(const char *target);
ND_Model_L03_P *vyre_make_model_l03_p(const char *target);
ND_PDMTrail_L03 *vyre_make_trail(const char *target);
/* Null always: the simplified representations are not made here. */
ND_SimpRep_J03 *vyre_make_simprep_j03(const char *target);
ND_SimpRepArray_L01 *vyre_make_simprep_array_l01(const char *target);

bool vyre_import_model_j01(ND_Model_J01 *object, const char *target);
bool vyre_import_model_j03(ND_Model_J03 *object, const char *target);
bool vyre_import_model_l01(ND_Model_L01 *object, const char *target);
bool vyre_import_model_l03(ND_Model_L03 *object, const char *target);
bool vyre_import_sysparams(ND_SystemParameters_J03 *object, const char *target);
bool vyre_import_trail(ND_PDMTrail_L03 *object, const char *target);

/* The L03 model ND for the target, with the length-to-SI parameter
** (length_factor) or scaled to SI (not), keeping the instance increments
** when asked; model and instance (may be null) receive what the target
** located. A new object with one reference, or null. */
xrchandle<ND_Model_L03> vyre_make_l03_for_target(const char *target, bool length_factor, bool keep_increments,
                                                 void **model, std::string *instance);
