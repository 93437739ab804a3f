/*
** The serializer's one-time set-up: the shared prefix record the writer and
** the library-name resolution use, and the seed of the random generator
** that names multipart parts.
*/
#pragma once

#include "platform/vyrexport.h"

class jixXMLNsBasicRecord;
class thrMutex;

/* The serializer's load-time mutexes: made by a load row, freed by its exit. */
VYR_EXPORT void jix_soap_mutex_make(thrMutex *&mutex);
VYR_EXPORT void jix_soap_mutex_free(thrMutex *&mutex);

VYR_EXPORT void jix_soap_init();
/* "SOAP-ENV", "SOAP-ENC", "xsd", "xsi"; runs jix_soap_init. */
VYR_EXPORT jixXMLNsBasicRecord *jixXMLSharedNsRecord();

/* Load and exit rows (after the namespace table): jix_soap_init's mutex. */
VYR_EXPORT void jix_soap_init_load();
VYR_EXPORT void jix_soap_init_exit();
