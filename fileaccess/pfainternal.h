/*
** What the file-access layer's own sources share: the exception barrier's
** answers, the validity test and the field arithmetic of the records.
*/
#pragma once

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfafile.h"

/* PFA_E_OUT_OF_MEMORY when memory ran out, PFA_E_ERROR otherwise. */
using pfaConv = qmoReturnedConv<PFA_E_OUT_OF_MEMORY, PFA_E_ERROR>;
/* The dispatchers answer -1, as for a method that is missing. */
using pfaCallConv = qmoReturnedConv<-1, -1>;

/* The run mode that switches the layer's trace on. */
enum { PFA_TRACE_MODE = 9998 };

inline bool pfaValid(const pfa_file *f) { return f && f->magic == PFA_MAGIC; }
inline const char *pfaFieldText(const pfa_file *f, int field) { return f->name + f->spans[field][0]; }
inline int pfaFieldLen(const pfa_file *f, int field) { return f->spans[field][1] - f->spans[field][0]; }
/* Replaces a field's text (length checked by the caller) and moves the later
** fields; clears PFA_FL_VERSION_FOUND. */
void pfaReplaceField(pfa_file *f, int field, const char *text, int length);
/* Bit t set while location type t has a PfaFree method, kept by the
** registry: a release skips the dispatcher for the other types. */
extern uint32_t pfaFreeMethodTypes;
/* The version a listed entry names after base ("" 0, ".n" n): its number,
** with *caseBlind telling whether the base matched only ignoring case; -1
** when the entry is not a version of base. */
int pfaEntryVersion(const char *name, const char *base, size_t length, bool *caseBlind);
/* Sorts records as pfautl_comp_all_versions orders them, keeping the first
** of records it finds equal (the order a tree built by inserting them one by
** one gives), on keys made once per record: a sort touches the keys, not the
** scattered records. Answers the number kept; the dropped records follow
** them in records. */
int pfaSortVersionsKeepFirst(pfa_file **records, int count);
