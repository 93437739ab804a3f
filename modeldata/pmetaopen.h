/*
** Opening a model file for reading into a loaded model. The open runs two
** callbacks of the model-file layer: before the header is read the file's
** location may attach the ND it keeps apart for the model; after it, the
** model's P_object is read (from the P_OBJECT section, or from the model
** ND sections and "DEPDB_DATA" of a file without one) and the model's ND is
** pushed into it through the ND registry. The caller closes the file with
** viz_close_input; the model record and its P_object stay loaded.
**
** The digit-1-only switch is process-wide and unguarded (initially 1):
** whoever changes it restores it.
*/
#pragma once

#include "modeldata/dbmsop.h"
#include "modeldata/depdb.h"
#include "modeldata/pobject.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

/* ND kinds of the registry. */
enum : int {
    PMETA_ND_SIMPLIFIED = 0x1,
    PMETA_ND_CHAIN = 0x2,
    PMETA_ND_SYSPARAMS = 0x4,
    PMETA_ND_PDM_TRAIL = 0x8,
    PMETA_ND_MODEL_D = 0x40000,
    PMETA_ND_MODEL_P = 0x100000,
    PMETA_ND_LOW = 0xffff,
    PMETA_ND_MODEL = PMETA_ND_MODEL_D | PMETA_ND_MODEL_P,
};

/* A file at or below this version carries no P_object read here. */
enum : int { PMETA_OLDEST_P_OBJ_VERSION = 102 };

VYR_BEGIN_C

/* The open file or null. model_slot (may be null): an empty slot gets a new
** record before the file is read, which stays in the slot (the caller's to
** release) even when the open fails. Without a slot a record lives only for
** the open, and p_obj_out (may be null) then receives a reference of the
** caller's own (free_p_obj); with one it receives the record's P_object. */
VIZ_FILE *viz_open_input_pmeta(const char16_t *path, int expected_type, int *language_out, void *model_slot,
                               P_object **p_obj_out, int *subclass_out, DbmsOp_Info *dbmsop);
/* 1 always. */
int viz_pmeta_pre_open(VIZ_FILE *file);
/* 0 always. */
int viz_read_propagate_pobj(VIZ_FILE *file, int32_t revver, int32_t version, void *model_slot);
/* 1 when the P_OBJECT section was read, or for a file without one when the
** model ND sections were loaded into the slot's P_object. */
int viz_read_p_obj_nd(VIZ_FILE *file, P_object **slot, int keep);
/* 1 when ND sections of the kinds were found and propagated into model. */
int viz_load_model_nd(VIZ_FILE *file, void *model, int kinds);
/* Reads "DEPDB_DATA" into *slot; the section reader's status. */
int viz_read_depdb(VIZ_FILE *file, pmeta_dep_data **slot);
int viz_is_session_model_file(VIZ_FILE *file);
/* 0 and the parts of the record's instance ND (pointing into it), or 2 when
** the record holds none. Any out may be null. */
int pmeta_get_instance_nd(VIZ_FILE *file, int *count, void ***nd, const char16_t **generic, const char16_t **instance,
                          int *type, const char **name, int kinds);
/* The narrow file name of the instance (may be null: the generic alone) of
** generic, with the type's extension, into out (PFA_NAME_SIZE bytes). 0. */
int pmeta_inst_nd_name(const char16_t *generic, const char16_t *instance, int type, char *out);
/* The previous value. */
int pmeta_set_nd1_only(int value);
int pmeta_get_nd1_only(void);

VYR_END_C
