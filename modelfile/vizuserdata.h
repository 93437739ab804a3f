/*
** The session's application user data at the edges of a model file: the
** tail writer hands an output to "load_user_data", which writes the model's
** user-data records as "UD~" sections and carries over the sections of the
** model's origin file that the session never loaded; the line reader hands
** the trailer of an old file ("#VIZ_USER_DATA" blocks after the end line)
** to "unload_user_data". Both belong to the model's item in the session
** name list of the file's object type; a file whose model the session does
** not list has no user data to write or to take.
*/
#pragma once

#include "modelfile/viztoc.h"
#include "modelfile/vizversions.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when the user data were written, 0 on failure or when nothing applies. */
int load_user_data(VIZ_FILE *file);
/* line holds the trailer's first head line; name (260 units, may be empty)
** the model's name. 1 when every block was complete, else 0. */
int unload_user_data(char *name, VIZ_FILE *file, char *line, int size);

/* Writes records (an xar, may be null) of the item (list, id) as sections,
** then the origin's sections the session does not hold. 0, 99 for a bad
** handle, 100 when nothing may be written or a write failed. */
int viz_write_ud_in_toc_format(VIZ_FILE *file, vyrappdata_rec **records, int list, int id);
/* Copies every "UD~" section of the item's origin file whose value is not
** among the count records to the output. 0, or 100 when the item has no
** model. */
int deal_with_unloved_userdata(VIZ_FILE *output, vyrappdata_rec **records, int count, int list, int id);
/* Appends the bytes of the source's section entry at the target's end
** marker, with its entry. 0, 100 when the source is shorter than the entry
** claims (or keeps the section in another file) or a write fails, 92 for
** a bad argument. The target is left at its end, without end marker. */
int viz_copy_ud_section(VIZ_FILE *source, VIZ_FILE *target, const VIZ_TOC_ENTRY *entry);
/* 1 when the item was marked loaded already; else marks it, and gives 1
** when the file holds user-data sections (the item is marked present). */
int viz_mark_ud_loaded(VIZ_FILE *file, int list, int id);
/* 1 when the item's user data were loaded and its file holds none. */
int viz_ud_loaded_without_sections(int list, int id);
/* One line with its line feed, or size bytes of a longer one: the count
** consumed, 0 at the end, -1 on failure. Nothing is terminated. */
int viz_read_raw_line(VIZ_FILE *file, char *buffer, int size);
/* Reads the trailer of a file that ends with "#END_OF_USER_DATA" into the
** session: unload_user_data's result, 0 when there is none. */
int viz_unload_trailing_user_data(VIZ_FILE *file);
/* Searches back from the end for the end line before the trailer; 1 with
** the trailer's first head line in line (size bytes, terminated) and the
** handle after it, else 0. */
int viz_find_user_data_trailer(VIZ_FILE *file, char *line, int size);

VYR_END_C
