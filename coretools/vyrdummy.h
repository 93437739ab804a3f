/*
** Placeholders for graphics and interaction functions a headless core does
** not have. Each says "DUMMY - <name>" on the trace output while the run
** mode is not 0 and does nothing else. The two id placeholders stand for
** the user and group id of a process on a system without them; each speaks
** at most once per process.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

VYR_EXPORT void get_key_buffer(void);
VYR_EXPORT void x11_encode_true_color(void);
VYR_EXPORT void x11_decode_true_color(void);
VYR_EXPORT void x_create_cmap_graphics(void);
VYR_EXPORT void x_create_gc_graphics(void);
VYR_EXPORT void x_create_visual_graphics(void);
VYR_EXPORT void x_has_input_device(void);
VYR_EXPORT void x_pseudocolor_mapsize(void);
VYR_EXPORT void max_pseudocolor_map_size(void);
VYR_EXPORT void x_setup_color_map(void);
VYR_EXPORT void x_setup_gc(void);
VYR_EXPORT int is_bad_japanese_server(void);
VYR_EXPORT int putxyres(void);
VYR_EXPORT int vyr_set_input_devices_allowed(void);
VYR_EXPORT int set_get_display_func(void);
VYR_EXPORT int set_init_active_area_func(void);

/* 0; "DUMMY - getpid" once, on the first call, when the run mode is then
** not 0. */
VYR_EXPORT int vyr_dummy_user_id(void);
VYR_EXPORT int vyr_dummy_group_id(void);

VYR_END_C
