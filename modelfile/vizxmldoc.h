/*
** The XML cursor of the structure codec: a handle in the XML form reads and
** writes no lines but moves a cursor through a document the host holds, one
** element per field. The codec reaches the document only through eight host
** functions bound by name; each is looked up once, on first use, and one
** that is not bound then stays absent for the process. Beside them, the
** registry of data-dictionary tables that may be top-level XML documents.
**
** The host fills the codec's buffers: every hook that writes text is given
** the buffer's size and the codec terminates the buffer after it, and an
** array element the host hands over is stored only when its index lies
** inside the array the codec holds.
**
** The document as the codec sees it: one element per line of the classic
** text form, at the depth of that line's level (a top-level record's
** element at depth 0, its fields at depth 1, an array's elements and a
** nested record's fields one deeper). Writing, an element passed with mark
** 1 opens a node that takes the elements after it until it is popped; the
** values of a value array are that array's "entry" elements (mark 8). The
** move hook looks for the next element at depth handle->xml_depth: with
** the first flag the first child of the element the cursor stands on (one
** level up), else the element after the last one it stood on at that depth,
** whatever lies deeper. So a reader that ends a record early, or skips a
** field it does not know, finds its next field all the same.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

/* Marks passed with an element. */
enum : int32_t {
    VIZ_XML_NESTED = 1,   /* the element opens a nested record */
    VIZ_XML_NON_NULL = 2, /* a record pointer that is not null */
    VIZ_XML_DIMS = 4,     /* the value is a dimension text */
    VIZ_XML_ATTRIBUTE_MARK = 8,
    VIZ_XML_NOT_BOUND = 4, /* the status of a hook that is absent */
    VIZ_XML_NO_CONTEXT = 100,
};

/* What the array visitor gets for each element: (context, element text,
** element index); 0 when stored. */
typedef int (*xmldoc_visitor_fn)(void *context, const char *text, int index);

/* The hooks as the host binds them. */
typedef void (*xmldoc_node_fn)(VIZ_FILE *handle);
typedef int (*xmldoc_add_fn)(VIZ_FILE *handle, const char *name, const char *value, int marks);
typedef int (*xmldoc_move_fn)(VIZ_FILE *handle, int first);
typedef int (*xmldoc_text_fn)(VIZ_FILE *handle, char *buffer, int size);
typedef int (*xmldoc_visit_fn)(VIZ_FILE *handle, xmldoc_visitor_fn visitor, void *context, int zero);

VYR_BEGIN_C

void xmldoc_pop_active_node(VIZ_FILE *handle);
void xmldoc_reset_act_attr_idx(VIZ_FILE *handle);
/* The hook's status, or 4; mark 8 is added for an entry with
** VIZ_XML_ATTRIBUTE. */
int xmldoc_add_ent_and_value(VIZ_FILE *handle, const char *name, const char *value, int marks, VIZ_DD_ENTRY *entry);
int xmldoc_add_array_entry(VIZ_FILE *handle, const char *value);
/* 0 on a next element at the expected depth, 4 when there is none (or the
** hook is absent), other values are errors. */
int xmldoc_move_to_next_node(VIZ_FILE *handle, int first);
/* Texts into buffer of size bytes (emptied first); the hook's status or 4. */
int xmldoc_get_cur_element_name(VIZ_FILE *handle, char *buffer, int size);
int xmldoc_get_cur_element_value(VIZ_FILE *handle, char *buffer, int size);
/* Moves on and, on 0, fetches the element's value; the move's status. */
int xmldoc_next_value(VIZ_FILE *handle, char *buffer, int size, int first);
/* 1 with up to four dimensions in dims when the current element carries an
** array-length attribute holding "[n]" groups, else 0. */
int xmldoc_get_active_arrlen_attr(VIZ_FILE *handle, int32_t *dims);
/* Reads the array field entry of record (dims as the text walks give them)
** from the current element's array elements; the number visited. Elements
** come in index order, each once: one out of order, given again or outside
** the array is not stored and ends the read with 26. */
int xmldoc_visit_array_nodes(VIZ_FILE *handle, VIZ_DD_ENTRY *entry, const int32_t *dims, int level, void *record);

/* The codec's field line in the XML form: moves to the next element at
** depth level (first: the first child of the element the cursor stands on)
** and puts "name value" into line (size bytes); 0, or the move's status,
** which ends the record: 4 when there is none, any other is also kept as
** the handle's error status, as is a value hook's error. A name that no
** field can have (blanks, too long) comes back empty. The element a list's
** look-ahead left (xmldoc_hold) is taken instead of moving when it lies at
** the same depth. */
int xmldoc_field_line(VIZ_FILE *handle, char *line, int size, int level, int first);
/* Leaves the element the last move (with that status) reached at depth
** level for the next xmldoc_field_line there. */
void xmldoc_hold(VIZ_FILE *handle, int level, int status);

/* 0, or 4 for a name the registry does not hold; registering a name twice
** is a programming error that ends the process. */
int xml_ddt_register_entry(const char *name, VIZ_DD_ENTRY *table);
/* Non-zero when table may be read (reading) or written as a top-level
** document of handle; a failed check ends the process. Applies only to a
** handle in the XML form at level 0. */
int check_if_xml_ddt_entry_registered(VIZ_FILE *handle, VIZ_DD_ENTRY *table, int level, int reading);

VYR_END_C

/* Tests only: the hooks are looked up again on their next use, and the
** registry's tables are cleared. */
void xmldoc_forget_hooks(void);
void xml_ddt_clear_registry(void);
