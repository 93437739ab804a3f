/*
** The serializer's load rows, in the order they run at library load, and
** their exit rows in reverse; one call each for the test executables and
** benchmarks until the library's load sequence runs them.
*/
#pragma once

#include "platform/vyrexport.h"

/* The serializer's load rows in their order, and their exits in reverse (the
** shared library runs them from the load sequence), for test executables and
** benchmarks that set the core up themselves; after jix_objmodel_load. */
VYR_EXPORT void jix_soap_load();
VYR_EXPORT void jix_soap_exit();
