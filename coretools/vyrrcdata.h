/*
** The resource-script writer: turns data files into one resource script in
** which each file is a raw-data block of 16-bit words (each pair of bytes
** read little-endian; an odd file gets a 0 byte), so the data can be
** compiled into a resource library. Callers may read each input from
** another file (deleted again afterwards) and choose each resource's name;
** by default a resource is named after its file's base name. Every line
** ends with CR LF whatever the platform: the script's bytes are the format.
*/
#pragma once

#include "platform/vyrexport.h"

struct pfa_file;

enum {
    CT_RCDATA_OUT_BUFFER = 7000000,
    CT_RCDATA_READ_BUFFER = 1000000, /* a file this long or longer is left out */
    CT_RCDATA_NAME = 260
};

/* The path to read instead of the input (a getmem block the writer frees),
** or null to skip the input. */
typedef char *(*ct_rcdata_mapper_fn)(const char *input);
/* Writes the resource name of the input into a buffer of CT_RCDATA_NAME bytes. */
typedef void (*ct_rcdata_namer_fn)(const char *input, char *name);

struct ct_rcdata {
    char **inputs; /* xar of narrow paths */
    char *output;
    ct_rcdata_mapper_fn mapper;
    ct_rcdata_namer_fn namer;
    char *out_buffer;
    char *read_buffer;
};

VYR_BEGIN_C

/* `inputs`: an xar of narrow paths. The result of releasing the output. */
int ct_rcdata_write(char **inputs, const char *output, ct_rcdata_mapper_fn mapper, ct_rcdata_namer_fn namer);
int ct_rcdata_run(ct_rcdata *work);
void ct_rcdata_append(ct_rcdata *work, pfa_file *out, pfa_file *in, const char *name);
/* 1 when the base name is in the buffer, or when there is no buffer or no
** record could be made (the buffer untouched); 0 when the name cannot be found. */
int ct_file_base_name(const char *path, char *name);
/* The open record, or null after "Cannot open file %s\n" on the trace output. */
pfa_file *ct_open_file(const char *path, const char *mode);

VYR_END_C

/* Opens at construction and releases the record at destruction. */
class ctOpenFile {
public:
    ctOpenFile(const char *path, const char *mode);
    ~ctOpenFile();
    pfa_file *file() const { return m_file; }
    explicit operator bool() const { return m_file != nullptr; }

private:
    pfa_file *m_file;
    ctOpenFile(const ctOpenFile &) = delete;
    ctOpenFile &operator=(const ctOpenFile &) = delete;
};
