/*
** The table of contents of a model file: one entry per section (name,
** place, lengths, flags, checksums), kept in fixed-size blocks of 81-byte
** text lines after the record banner and chained through a last line that
** names the next block.
**
** Stored offsets are relative to the banner from file version 960 on.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "modelfile/vizformat.h"
#include "platform/vyrexport.h"
#include <cstddef>
#include <cstdint>

enum : int32_t {
    VIZ_TOC_NAME_SIZE = 36, /* 35 characters and the terminator */
    VIZ_TOC_LINE = 81,      /* 80 characters and the newline */
    VIZ_TOC_PREFIX_SIZE = 84,
    VIZ_TOC_MAGIC = 17,
};

struct VIZ_TOC_ENTRY {
    char16_t name[VIZ_TOC_NAME_SIZE];
    uint32_t offset;
    uint32_t length;
    uint32_t data_length;
    int32_t count;
    int32_t version;
    uint32_t flags;
    int32_t ratio;
    uint32_t sum1;
    uint32_t sum2;
};

struct VIZ_TOC_BLOCK {
    int64_t start;
    char prefix[VIZ_TOC_PREFIX_SIZE];
    int32_t prefix_length;
    int32_t header_length;
    int32_t line_length;
    int32_t lines;
};

struct VIZ_TOC {
    VIZ_TOC_ENTRY *entries; /* xar */
    VIZ_TOC_BLOCK *blocks;  /* xar */
    int64_t first_entry_offset;
    int32_t block_count;
    int32_t format;
    int32_t portion;
    int32_t bad;    /* the last read found a damaged table */
    int32_t loaded; /* the entries are in memory */
    void *index;    /* name look-up, rebuilt when the entries change */
};

/* What a stored section offset of the file is relative to. */
inline int64_t viz_toc_base_offset(const VIZ_FILE *f)
{
    return f->version >= VIZ_BANNER_VERSION ? f->banner_offset : 0;
}

VYR_BEGIN_C

/* TOC format of a file version: 0 up to 1250, 1 up to 1413, else 2. */
int viz_toc_format_for_version(int version);
/* Lines of a new first block for the handle's model type. */
int viz_initial_toc_lines(const VIZ_FILE *file);
/* Whether the flags of an entry are well formed. */
int viz_toc_flags_valid(uint32_t flags);

int viz_init_toc_struct(VIZ_FILE *file);
int viz_free_toc_struct(VIZ_FILE *file);
int viz_copy_toc_struct(VIZ_FILE *from, VIZ_FILE *to);

int go_to_viz_banner_low(VIZ_FILE *file, char *line_out, int keep_position);
int go_to_viz_banner(VIZ_FILE *file);
int go_to_viz_banner_line(VIZ_FILE *file, char *line);
int viz_locate_toc(VIZ_FILE *file);
int go_from_toc_start_to_entry(VIZ_FILE *file, int block_index);
int go_to_first_entry_with_update(VIZ_FILE *file);
int viz_read_toc(VIZ_FILE *file);
int viz_get_toc(VIZ_FILE *file, VIZ_TOC **out);
int viz_get_toc_entries(VIZ_FILE *file, int *count_out, VIZ_TOC_ENTRY **entries_out);
VIZ_TOC_ENTRY *viz_find_toc_entry(VIZ_FILE *file, const char16_t *name);
/* The index of the entry with the greatest offset (the first of equals)
** among those in the model file's data: graphics 1 the graphics file's
** entries only, 0 the others, -1 both; entries in files of their own never.
** -1 when none. Kept up as entries are appended. */
int viz_toc_last_data_entry(VIZ_TOC *toc, int graphics);
int viz_has_tagstruct(VIZ_FILE *file, const char16_t *name);
/* An xar of 36-character name slots (so 35-character names list whole). */
int viz_list_tag_names(VIZ_FILE *file, int *count_out, char16_t (**names_out)[VIZ_TOC_NAME_SIZE]);
int viz_read_toc_has_entries(VIZ_FILE *file);
int viz_go_past_toc(VIZ_FILE *file);
int viz_has_toc_block(VIZ_FILE *file);

int viz_write_initial_toc(VIZ_FILE *file);
int viz_write_toc_entry(VIZ_FILE *file, const VIZ_TOC_ENTRY *entry, int index);
int viz_write_toc_to_disk(VIZ_FILE *file, int no_fill, int grow_to_fit);
int add_toc_blocks(VIZ_FILE *file, int first, int end, int grow_to_fit);
void set_toc_consts(VIZ_FILE *file, int block_index, int64_t start, int64_t end, int lines);
/* The entry line (an empty one for a null entry) into out (at least 168
** bytes); written too when write. The line's length, -1 when the entry
** does not fit a line (92 is then the status). */
int viz_format_toc_line(VIZ_FILE *file, char *out, int block_index, const VIZ_TOC_ENTRY *entry, int write);
int viz_hdr_update_toc_offset(VIZ_FILE *file, int find_banner);
/* Old-form files (absolute offsets): moves the offsets of to's entries by
** the distance its first entry line moved against from's. 0 or 100. */
int viz_update_file_offsets(VIZ_FILE *from, VIZ_FILE *to);
/* A section name as UTF-8 into out (room bytes); 0 when it does not fit. */
int viz_name_to_utf8(const char16_t *name, char *out, size_t room);
/* 1 when a section name equals the ASCII text, or another name. */
int viz_name_is_ascii(const char16_t *name, const char *ascii);
int viz_same_name(const char16_t *a, const char16_t *b);

VYR_END_C
