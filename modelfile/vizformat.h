/*
** The model file format's version thresholds and tag-control words, each
** under one name. Internal to modelfile.
*/
#pragma once

#include <cstdint>

enum : int32_t {
    VIZ_TOC_VERSION = 956,               /* first version with a table of contents */
    VIZ_BANNER_VERSION = 960,            /* banner offset in the first line; section offsets relative to it */
    VIZ_FEATREF_VERSION = 1062,          /* first version that may hold the feature-reference section */
    VIZ_TOC_FORMAT0_LAST_VERSION = 1250, /* TOC format 0 up to here */
    VIZ_TOC_FORMAT1_LAST_VERSION = 1413, /* TOC format 1 up to here, 2 after */
    VIZ_FIELD_CHECK_VERSION = 1416,      /* later versions check the global fields */
    VIZ_GRAPHICS_READ_VERSION = 1459,    /* later versions may have a graphics file to read */
    VIZ_GRAPHICS_WRITE_VERSION = 1462,   /* later versions are written with a graphics file */
    VIZ_CURRENT_VERSION = 1474,          /* the version this library writes */
};

/* Words of the tag control: asked with VIZ_TAG_ASK_GRAPHICS, answered with these. */
enum : int32_t {
    VIZ_TAG_CONTROL_EXTERNAL = 64,  /* the tag lives in a file of its own */
    VIZ_TAG_CONTROL_GRAPHICS = 128, /* the tag lives in the secondary graphics file */
};
