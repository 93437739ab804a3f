/*
** ND sections: one neutral-data object of the model per section, named
** "ND:<digit>:<short class name>", its body a raw section of a nine-byte
** length line ("%8X\n") and the object as the toolkit's binary serializer
** wrote it into a memory stream.
**
** Writing asks an ND source (an instantiator) to store its object into the
** stream; reading wraps each found section in a viz_nd_instantiator, which
** the registry pairs with its targets (propagators) and which reads the
** object through the target when called. Chains list schema versions
** oldest first: the newest version present in the file wins and the older
** links become file-less links in front of it.
**
** The switches, the ND tag flag and the array of viz_load_nd_list are
** process-wide and unguarded: ND is read and written on one thread.
*/
#pragma once

#include "basictk/rtlcore/qmocontainer.h"
#include "modelfile/vizfile.h"
#include "nd/engine/ndexchange.h"

class qmoMemStream;

enum : int {
    VIZ_ND_SHORT_NAME_MAX = 29, /* class names are cut to their last 29 characters */
    VIZ_ND_HEADER_SIZE = 9,     /* "%8X\n" */
    VIZ_ND_FILE_TYPE = 62,      /* the external ND file's data type */
    VIZ_ND_OPEN_ANY = 29,       /* its data type when opened for input */
};

/* A source over one ND section of an open file, or a file-less chain link
** in front of the newest version found. */
class viz_nd_instantiator : public ndinstantiator {
public:
    /* With the external ND file switch on, the object is read at once and
    ** the file dropped. */
    viz_nd_instantiator(ndpropagator *target, VIZ_FILE *file, const char16_t *name);
    ~viz_nd_instantiator() override = default;
    const char *type_name() override;
    /* The object, read from the section through the target; null for a
    ** file-less link or when the section does not read. */
    xobject *call(const char *target_name) override;
    void release(xobject **slot) override;

    ndpropagator *target() const { return target_; }
    VIZ_FILE *file() const { return file_; }
    const char16_t *name() const { return name_; }

private:
    ndpropagator *target_;
    VIZ_FILE *file_;
    char16_t name_[36];
    xobject *preloaded_ = nullptr;
};

/* The class name after the last "::", cut to its last 29 characters (with
** a report); a pointer into type_name. */
const char *short_nd_name(const char *type_name);
/* The section name for the digit and the class of type_name into out (36
** units). */
void viz_nd_tag_name(int digit, const char *type_name, char16_t *out);

/* 0, or the section write's error; nothing is written when the source
** stores nothing. */
int viz_write_nd_tag(VIZ_FILE *file, ndinstantiator *source, int digit);
/* Writes the stream's bytes after their length line as one raw section. */
int viz_write_nd_payload(qmoMemStream *stream, VIZ_FILE *file, const char16_t *name);
/* One section per source: the chain's last link, or its L01 link while the
** store-P_OBJECT switch is on. The last status. */
int viz_store_nd(VIZ_FILE *file, int count, ndinstantiator **sources, int new_file, int digit);
/* The model's ND as the engine offers it for the file's object type and
** name: digit 0 when the model is in its session name list, else 1. The
** sources are deleted afterwards. viz_store_nd's status, 100 without a
** file record or name. */
int viz_store_model_nd(VIZ_FILE *file, int kinds, int new_file);

/* 0 and a new stream over the payload, positioned at its start (the caller
** releases it); 100 for a missing, short or malformed section. */
int viz_read_nd_tag(VIZ_FILE *file, const char16_t *name, qmoMemStream **out);

/* 1 when the section of target (or of a newer link of its chain) is in the
** file; *out (when given) receives its source. */
int viz_nd_find_tag(VIZ_FILE *file, ndpropagator *target, int digit1_only, ndinstantiator **out);
/* Sources for the targets whose sections exist, appended to out (null
** entries in test-only mode, which stops at the first found). 0, or 100 for
** a file too new. */
int viz_load_nd(VIZ_FILE *file, int test_only, int count, ndpropagator **targets, int digit1_only,
                qmoXArray<ndinstantiator *> &out);
/* viz_load_nd over the current registry's targets of the kinds for the
** file's object type, into one process-wide array valid until the next
** call. */
int viz_load_nd_list(VIZ_FILE *file, int kinds, int digit1_only, int *count, ndinstantiator ***sources);
/* 1 when name is an ND section name whose class a registered target of the
** kinds (or a link of its chain) serves. */
int is_nd_tag_name(const char16_t *name, int kinds);
int viz_has_nd_tags(VIZ_FILE *file, int kinds);
/* Reads the file's ND for the registry's targets and propagates it into
** model_name (the file's name when null). 0, or 100 when a step fails or
** any buffer does not propagate. */
int viz_read_prop_neutral_data(VIZ_FILE *file, ndregistry *registry, int kinds, int digit1_only,
                               const char *model_name);
int viz_read_prop_nd_all(VIZ_FILE *file, int kinds, const char *model_name);

/* The external ND file beside the model file: for input, or for output
** (an existing one opened for editing when allowed, else a new one) made
** ready for appended sections. Null when it cannot be opened. */
VIZ_FILE *viz_open_external_nd(VIZ_FILE *file, int output, int allow_existing);

/* The switches; each setter gives the previous value. */
int viz_nd_set_external(int value);
int viz_nd_get_external(void);
int viz_nd_set_l01w(int value);
int viz_nd_get_l01w(void);
/* The tag flags of an ND section write: 1, or 2 while the external switch
** is on. */
int viz_nd_tag_flag(void);
