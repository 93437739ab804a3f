/*
** Wide characters and wide lines through byte sources: stdio streams,
** file-access records and the console. Unicode mode reads and writes UTF-8;
** legacy mode the encoding of the process language (EUC-JP for Japanese).
*/
#pragma once

#include <cstdio>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct pfa_file;

VYR_BEGIN_C

/* One character, or -1 at the end of input or when the bytes do not
** convert. */
int vyr_pfa_fgetwc(struct pfa_file *pfa);
/* The same over a stream; only the multibyte languages convert in legacy
** mode. */
int vyr_fgetwc(FILE *stream);
wchar16 fget_unicode_wc_pfa(struct pfa_file *pfa);
wchar16 put_unicode_wc_pfa(wchar16 c, struct pfa_file *pfa);

/* Reads into dst (size characters, terminator included) until a new line,
** the end of the file or no room; dst, or null when the file ends before
** any text, on a read error (reported) or when a line does not convert. */
wchar16 *pfa_fgetws(wchar16 *dst, int size, struct pfa_file *pfa);
/* 0; pieces that do not convert are reported and skipped. */
int pfa_fputws(const wchar16 *s, struct pfa_file *pfa);

enum { VYR_CONSOLE_LINE = 260 };
/* A line of at most VYR_CONSOLE_LINE - 1 characters from standard input with
** echo off (buf holds VYR_CONSOLE_LINE); null when standard input is no
** console or its mode cannot be changed. */
wchar16 *vyr_read_console_line_noecho(wchar16 *buf);

VYR_END_C
