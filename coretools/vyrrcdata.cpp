/*
 * Turns a list of files into one text script of hexadecimal words. ct_rcdata_write fills a work
 * record with two large buffers and passes it to ct_rcdata_run, which opens the output and takes
 * the inputs in turn, settling path and name before ct_rcdata_append formats the block. The
 * buffers are shared by all inputs, so one block is written out before the next is read. An input
 * that cannot be used is skipped and the run goes on.
 */
#include "coretools/vyrrcdata.h"

#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfastreamio.h"

namespace {

/* Reads until count bytes arrived or the file ends. */
int readUpTo(pfa_file *in, char *buffer, int count)
{
    int total = 0;
    while (total < count) {
        int got = 0;
        // A failed read ends the loop as the end of the file does; the bytes already read still
        // count.
        if (pfa_read_file(in, count - total, &got, buffer + total) != 0 || got <= 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

extern "C" {

pfa_file *ct_open_file(const char *path, const char *mode)
{
    pfa_file *f = path ? pfa_fopen_by_name_ver(path, mode, 0) : nullptr;
    if (!f)
        trace_printf("Cannot open file %s\n", path ? path : "");
    return f;
}

int ct_file_base_name(const char *path, char *name)
{
    pfa_file *record = path ? pfa_from_name(path) : nullptr;
    if (!record || !name) {
        pfa_dispose(&record);
        return 1;
    }
    // pfa_get_base_name answers 0 for success, the reverse of this function's result.
    int ok = pfa_get_base_name(record, name) == 0;
    if (!ok)
        trace_printf("Error: Cannot define file name from %s\n", path);
    pfa_dispose(&record);
    return ok ? 1 : 0;
}

void ct_rcdata_append(ct_rcdata *work, pfa_file *out, pfa_file *in, const char *name)
{
    // At most 999,999 bytes pass the size check, padded to 1,000,000: 500,000 words of 13
    // characters take 6,500,000 of the 7,000,000 bytes.
    char *buf = work->out_buffer;
    /* The header takes the whole name: the buffer is far larger than any. */
    int at = snprintf(buf, CT_RCDATA_OUT_BUFFER, "%s  RCDATA\r\n{\r\n", name);
    // Unsigned, so that a byte from 0x80 up shifts to an index of 8 to 15 and not to a negative
    // one.
    unsigned char *data = (unsigned char *)work->read_buffer;
    int read = readUpTo(in, work->read_buffer, CT_RCDATA_READ_BUFFER);
    int n = read;
    if (n % 2) {
        vyr_printf("WARNING - file %s size is odd.\n", name);
        data[n++] = 0; /* an odd count is below the buffer's size: the pad byte fits */
    }
    // A full buffer may be the whole file or just its start, so both are refused before any
    // output.
    if (read == CT_RCDATA_READ_BUFFER) {
        vyr_printf("Attention - File %s is too big. The file will not be added! \n", name);
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < n; i += 2) {
        /* "    0x%02X%02X,\r\n": the second byte of the pair first. */
        memcpy(buf + at, "    0x", 6);
        at += 6;
        // Bytes 12 34 in the file come out as 0x3412; a last lone byte 03, padded with 0, as
        // 0x0003.
        buf[at++] = hex[data[i + 1] >> 4];
        buf[at++] = hex[data[i + 1] & 15];
        buf[at++] = hex[data[i] >> 4];
        buf[at++] = hex[data[i] & 15];
        memcpy(buf + at, ",\r\n", 3);
        at += 3;
    }
    // Seven bytes include the literal's NUL, which ends the string for pfa_fputs.
    memcpy(buf + at, "}  \r\n ", 7);
    pfa_fputs(out, buf);
}

int ct_rcdata_run(ct_rcdata *work)
{
    pfa_file *out = pfa_fopen_by_name_ver(work->output, "wb", 0);
    if (!out) {
        vyr_printf("Cannot open file %s\n", work->output);
        return pfa_dispose(&out);
    }
    char name[CT_RCDATA_NAME];
    for (int i = 0; i < xar_count(&work->inputs); i++) {
        const char *input = work->inputs[i];
        char *mapped = nullptr;
        const char *path = input;
        if (work->mapper) {
            mapped = work->mapper(input);
            if (!mapped)
                continue;
            path = mapped;
        }
        pfa_file *in = pfa_fopen_by_name_ver(path, "rb", 0);
        if (!in)
            vyr_printf("Cannot open file %s\n", path);
        if (in) {
            // Emptied first: an empty name afterwards means that neither the namer nor the base
            // name supplied one.
            name[0] = 0;
            if (work->namer)
                work->namer(input, name);
            name[CT_RCDATA_NAME - 1] = 0;
            // The default name comes from the input, not from the mapped path that is actually
            // read.
            if (!name[0] && !ct_file_base_name(input, name))
                name[0] = 0;
            if (name[0]) {
                ct_rcdata_append(work, out, in, name);
                // Closed before the mapped file is deleted; the record itself lives until
                // pfa_dispose below.
                pfa_close(in);
                if (mapped)
                    pfa_delete_file(in, 0);
            }
        }
        pfa_dispose(&in);
        // Released last, because path may point into this block.
        rlsmem(mapped);
    }
    return pfa_dispose(&out);
}

int ct_rcdata_write(char **inputs, const char *output, ct_rcdata_mapper_fn mapper, ct_rcdata_namer_fn namer)
{
    ct_rcdata work;
    work.inputs = inputs;
    work.output = vyr_strdup(output ? output : "");
    work.mapper = mapper;
    work.namer = namer;
    work.out_buffer = (char *)getmem(CT_RCDATA_OUT_BUFFER);
    work.read_buffer = (char *)getmem(CT_RCDATA_READ_BUFFER);
    int result = ct_rcdata_run(&work);
    rlsmem(work.out_buffer);
    rlsmem(work.read_buffer);
    rlsmem(work.output);
    return result;
}

} // extern "C"

ctOpenFile::ctOpenFile(const char *path, const char *mode)
    : m_file(path ? pfa_fopen_by_name_ver(path, mode, 0) : nullptr)
{
    if (!m_file)
        vyr_printf("Cannot open file %s\n", path ? path : "");
}

ctOpenFile::~ctOpenFile() { pfa_dispose(&m_file); }
