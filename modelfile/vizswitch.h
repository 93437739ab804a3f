/*
** Process-wide switches of the model-file layer, the record banner text,
** the write-error flag and a few small handle queries.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int32_t { VIZ_BANNER_SIZE = 256 };

VYR_BEGIN_C

/* Each setter stores the value and gives the old one. */
int viz_set_compress_tags(int value);
int viz_compress_tags(void);
int viz_set_binary_tags(int value);
int viz_binary_tags(void);
int viz_set_body_format_switch(int value);
int viz_body_format_switch(void);
int viz_set_unicode_decision(int value);
int viz_unicode_decision(void);
int viz_set_figure_subtype(int value);
int viz_figure_subtype(void);
int viz_set_posefig_subtype(int value);
int viz_posefig_subtype(void);
int viz_set_configure_subtype(int value);
int viz_configure_subtype(void);
int viz_set_pdm_subtype_from_file(int value);
int viz_pdm_subtype_from_file(void);
int viz_set_header_language(int value);
int viz_header_language(void);
int viz_set_continue_on_corruption(int value);
/* Also true while the run mode 2677878 is active. */
int viz_continue_on_corruption(void);
/* A value other than 0 and 1 is taken as 1. */
int set_distinguish_UG_types(int value);
int viz_distinguish_UG_types(void);

void viz_set_write_error(void);
void viz_clear_write_error(void);
int viz_write_error(void);

/* At most 255 characters are kept; 0. */
int viz_set_banner_text(const char *text);
/* Copies the banner text into out (VIZ_BANNER_SIZE bytes). */
void viz_get_banner_text(char *out);
/* The banner as a comment line; the comment writer's result. */
int viz_write_banner(VIZ_FILE *file);

int viz_set_traced_handle(VIZ_FILE *file);
VIZ_FILE *viz_traced_handle(void);

memmgr_rec *viz_get_memory_manager(const VIZ_FILE *file);
int viz_is_graphics_file(const VIZ_FILE *file);
int viz_get_transcoding(const VIZ_FILE *file);
int viz_is_versioned_text(const VIZ_FILE *file);
int viz_is_instance_type(int model_type);
int viz_body_is_xml(const VIZ_FILE *file);

/* Prints the traced handle's table names being read, one a line, line i
** indented by min(i, 32) blanks, at most 128 lines. */
void viz_print_trace(void);
/* 0 for a value of 0 or no pair; else stores (value, sum of the codec's
** generations) in pair and gives 1 when that differs from what it held. */
int viz_generation_changed(int value, int *pair);

VYR_END_C
