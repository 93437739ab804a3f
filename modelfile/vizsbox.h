/*
** The feature reference record ("FeatRefData" section, files from version
** 1062 on) that a handle carries from its input to its output, and the
** "strongbox" listeners that see it after it is read (event 0) and may fill
** or change it before it is written (event 1). Nothing in this library
** registers a listener, so the record is only carried through.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "modelfile/vizformat.h"
#include <cstdint>

enum : int32_t {
    VIZ_FEATREF_TAG_SIZE = 36,    /* 35 characters and the terminator */
    VIZ_FEATREF_MODIFIED = -1062, /* "stud" value: the data may have been modified */
    VIZ_SBOX_AFTER_READ = 0,
    VIZ_SBOX_BEFORE_WRITE = 1,
};

struct viz_featref_member {
    char16_t tag[VIZ_FEATREF_TAG_SIZE];
    int32_t memb[4];
};

/* Kept in the handle's featref field, from the handle's memory manager. */
struct viz_featref {
    int32_t spin;
    int32_t rnum;
    int32_t stud;
    viz_featref_member *members; /* xar */
};

/* A listener: (its data, its second data, the handle, the event); non-zero
** answers "something happened". */
typedef int (*viz_strongbox_fn)(void *data, void *data2, VIZ_FILE *file, int event);

VYR_BEGIN_C

/* Reads the section into the handle after the TOC: 1 when the file may be
** used (also without the section), 0 on a read failure. */
int viz_read_featref(VIZ_FILE *file);
/* Writes the record as the section; the writer's result, or 0 when nothing
** is written. */
int viz_write_sbox(VIZ_FILE *file);
/* 1 when copied or when from has no record; 0 when to already holds one,
** for a bad handle, or out of memory. */
int viz_copy_featref(const VIZ_FILE *from, VIZ_FILE *to);
/* Frees the handle's record; 1 when there was one. */
int viz_free_featref(VIZ_FILE *file);

/* Calls every listener of event; 1 when any answered non-zero. */
int viz_notify_strongbox(VIZ_FILE *file, int event);
/* The notification key of "strongbox", registered on first use; -1 when it
** cannot be registered. */
int viz_strongbox_app(void);
/* Id of the new listener, or -1. */
int viz_strongbox_add(int event, viz_strongbox_fn fn, void *data, void *data2);
void viz_strongbox_remove(int event, viz_strongbox_fn fn);
void viz_strongbox_remove_id(int event, int id);

VYR_END_C
