/*
** Runtime streams with Windows semantics over plain glibc FILEs: the
** Windows mode strings of the stream opens, Windows text mode, and wide
** stream text in 16-bit units.
**
** Text mode. A stream opened with 't', or with neither 't' nor 'b', is a
** text stream: writes turn every "\n" into "\r\n", reads turn "\r\n" into
** "\n" (a CR not followed by LF stays), so files hold the bytes the same
** code writes on Windows. The FILE stays plain: fileno is the real
** descriptor and positions (ftell, fseek, fgetpos) are raw file offsets.
** A CR that ends one read is resolved by peeking at the next byte, so a
** CR LF pair split across two reads still reads as one "\n". Pipes from
** platPopen, temporary files and streams opened elsewhere (the standard
** streams among them) are binary: bytes pass through.
**
** Wide stream text. Binary streams carry each 16-bit unit as two bytes,
** low byte first. Text streams carry the characters in the process code
** page, UTF-8, with the same "\n" translation; a surrogate pair is one
** four-byte sequence, its two halves meeting across calls through a small
** per-stream carry that seeks drop.
**
** Invariant: the registry holds an entry for every text stream and every
** pipe this module opened and not yet closed; opens of binary streams erase
** any stale entry left at the same address. Each operation takes the
** stream's own lock first and the registry's lock inside it, never the
** other way round.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* The end-of-file value of the 16-bit wide stream functions. */
#define PLAT_WEOF ((uint16_t)0xFFFF)

/* Share modes of platFsopen. */
enum {
    PLAT_SH_DENYRW = 0x10,
    PLAT_SH_DENYWR = 0x20,
    PLAT_SH_DENYRD = 0x30,
    PLAT_SH_DENYNO = 0x40,
    PLAT_SH_SECURE = 0x80
};

/* Opening and closing. Modes follow the Windows grammar: r, w or a, then
** any of '+', 't' or 'b', 'x' (with w), 'N' (not inherited), and the hints
** 'c', 'n', 'S', 'R', 'T', each at most once. Anything else, a "ccs="
** encoding and 'D' included, fails with EINVAL and opens nothing. Wide
** names and modes are UTF-16; a name that is not valid UTF-16 fails with
** EILSEQ. */
FILE *platFopen(const char *path, const char *mode);
FILE *platWfopen(const char16_t *path, const char16_t *mode);
/* Share modes are checked (EINVAL for others) but not enforced: Linux has no
** mandatory sharing. */
FILE *platFsopen(const char *path, const char *mode, int share);
FILE *platWfsopen(const char16_t *path, const char16_t *mode, int share);
/* A bad argument leaves the stream open and untouched; a failed reopen
** closes it and releases the FILE. */
FILE *platFreopen(const char *path, const char *mode, FILE *stream);
FILE *platWfreopen(const char16_t *path, const char16_t *mode, FILE *stream);
FILE *platFdopen(int fd, const char *mode);
FILE *platWfdopen(int fd, const char16_t *mode);
/* The command runs under /bin/sh; mode "r" or "w" with an optional 't' or
** 'b'. The pipe is always binary: its other end is a Linux program. */
FILE *platPopen(const char *command, const char *mode);
FILE *platWpopen(const char16_t *command, const char16_t *mode);
/* The command's wait status (exit code in bits 8-15), or -1 with EBADF for
** a stream platPopen did not open (that stream stays open). */
int platPclose(FILE *stream);
/* A binary read-write file in TMP, else TMPDIR, else /tmp, with no name:
** created exclusively and gone when closed. */
FILE *platTmpfile();
int platFclose(FILE *stream);

/* Whether the stream is one of the text streams of this module. */
bool platStreamIsText(FILE *stream);

/* Stream input and output, translated for text streams. Results and errors
** as the runtime's functions of the same names. */
size_t platStreamRead(void *buffer, size_t size, size_t count, FILE *stream);
size_t platStreamWrite(const void *buffer, size_t size, size_t count, FILE *stream);
int platStreamGetc(FILE *stream);
int platStreamPutc(int c, FILE *stream);
char *platStreamGets(char *buffer, int count, FILE *stream);
/* 0 on success, EOF on failure. */
int platStreamPuts(const char *text, FILE *stream);

/* Positioning on raw offsets; each drops the stream's wide carry. */
int platStreamSeek(FILE *stream, long offset, int origin);
int platStreamSetpos(FILE *stream, const fpos_t *pos);
void platStreamRewind(FILE *stream);

/* Wide stream text (see above). A character that cannot be read or written
** in the stream's encoding gives PLAT_WEOF with EILSEQ. */
uint16_t platStreamGetwc(FILE *stream);
uint16_t platStreamPutwc(char16_t c, FILE *stream);
uint16_t platStreamUngetwc(uint16_t c, FILE *stream);
char16_t *platStreamGetws(char16_t *buffer, int count, FILE *stream);
/* 0 on success, EOF (not PLAT_WEOF, which reads as success) on failure. */
int platStreamPutws(const char16_t *text, FILE *stream);
