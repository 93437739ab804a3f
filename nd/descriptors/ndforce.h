/*
** Forcing of the ND descriptors at load: one row of the load sequence runs
** each module's forcing function in the generated forcing order. A module
** whose forcing raises is reported on standard error and the next module
** runs; nothing is thrown into the host that loads the library.
*/
#pragma once

#include <cstdint>

struct ndforcerow {
    const char *module;
    void (*force)();
};

/* The generated table, in the forcing order of the schema source. */
extern const ndforcerow ndforcetable[];
extern const int32_t ndforcecount;

/* Runs one load step of a module; an exception it raises is reported on
** standard error ("vyrend: the ND <kind> of module <module> were not <done>:
** <text>") and answered false, so that no load step throws into the host. */
bool ndloadstep(const char *module, const char *kind, const char *done, void (*step)(const void *), const void *arg);

/* Runs the rows of the table; the number of modules that failed. */
int32_t ndforceall(const ndforcerow *rows, int32_t count);

/* The load row's function: every module of the generated table. */
void ndforcedescriptors();
