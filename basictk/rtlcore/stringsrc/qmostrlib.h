/*
** Plain functions on NUL-terminated narrow and wide texts: strict number
** parsing, words, search and wildcard matching, substitution, case mapping,
** tokens, packing texts into message buffers, and duplication or
** conversion into memory from operator new (freed with delete[]).
**
** Narrow functions that care about characters go through the wrapped
** multibyte functions, so they follow the process code set; wide texts are
** 16-bit UTF-16 units and are handled unit by unit. Integer results follow
** the 32-bit Windows long: values outside int32 never parse. A message
** buffer is never read past its remaining bytes. Misuse that the callers
** cannot recover from goes through qmoAbort.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* ---- Parsing: true only when the whole text is one number in range; the
** caller's errno is kept; out is written only on success. ---- */
VYR_EXPORT bool qmoStrParseInt(const char *text, int *out);
VYR_EXPORT bool qmoWcsParseInt(const char16_t *text, int *out);
VYR_EXPORT bool qmoStrParseDouble(const char *text, double *out);
VYR_EXPORT bool qmoWcsParseDouble(const char16_t *text, double *out);
/* 0 for null or empty text (and for text that cannot be converted). */
VYR_EXPORT int qmoWcsAtoi(const char16_t *text);
VYR_EXPORT int qmoWcsAtol(const char16_t *text);
VYR_EXPORT double qmoWcsAtof(const char16_t *text);

/* Units of a wide text before its NUL, a word at a time. */
VYR_EXPORT size_t qmoWcsLen(const char16_t *text);

/* ---- Words: each character of separators separates; runs count as one;
** there are no empty words. ---- */
VYR_EXPORT int qmoStrCountWords(const char *text, const char *separators);
VYR_EXPORT int qmoWcsCountWords(const char16_t *text, const char16_t *separators);
/* Word index (0-based); a missing word stops the process. */
VYR_EXPORT void qmoStrGetWord(const char *text, int index, const char *separators, const char **start,
                              const char **end);
VYR_EXPORT void qmoWcsGetWord(const char16_t *text, int index, const char16_t *separators, const char16_t **start,
                              const char16_t **end);
/* The first word at or after text, cut at limit (null: no limit). */
VYR_EXPORT bool qmoStrNextWord(const char *text, const char *limit, const char *separators, const char **start,
                               const char **end);
VYR_EXPORT bool qmoWcsNextWord(const char16_t *text, const char16_t *limit, const char16_t *separators,
                               const char16_t **start, const char16_t **end);

/* ---- Search, matching, substitution ---- */
/* Character (narrow) or unit (wide) position of the first occurrence; -1. */
VYR_EXPORT int qmoStrPos(const char *text, const char *pattern);
VYR_EXPORT int qmoWcsPos(const char16_t *text, const char16_t *pattern);
/* Wildcards ? * [set] \x; a pattern character equal to the text's is taken
** literally before its wildcard meaning is considered. */
VYR_EXPORT bool qmoStrMatch(const char *text, const char *pattern);
VYR_EXPORT bool qmoWcsMatch(const char16_t *text, const char16_t *pattern);
/* Only * and ?, byte- or unit-wise. */
VYR_EXPORT bool qmoStrMatchSimple(const char *text, const char *pattern);
VYR_EXPORT bool qmoWcsMatchSimple(const char16_t *text, const char16_t *pattern);
/* Non-overlapping occurrences from the first-th (1-based) on, at most max
** (-1: no limit); the byte (unit) offset of the first counted one goes to
** firstOffset. An empty pattern has no occurrences. */
VYR_EXPORT int qmoStrCountOccurrences(const char *text, const char *pattern, int first, int max, int *firstOffset);
VYR_EXPORT int qmoWcsCountOccurrences(const char16_t *text, const char16_t *pattern, int first, int max,
                                      int *firstOffset);
/* Writes source into target with count occurrences of from (from the
** first-th on) replaced by to; returns the number replaced. target may be
** source only when to is not longer than from. */
VYR_EXPORT int qmoStrSubstitute(char *target, const char *source, const char *from, const char *to, int first,
                                int count);
VYR_EXPORT int qmoWcsSubstitute(char16_t *target, const char16_t *source, const char16_t *from, const char16_t *to,
                                int first, int count);

/* ---- Case, replacement, tokens ---- */
VYR_EXPORT char *qmoStrLowerInPlace(char *text);
VYR_EXPORT char *qmoStrUpperInPlace(char *text);
VYR_EXPORT char16_t *qmoWcsLowerInPlace(char16_t *text);
VYR_EXPORT char16_t *qmoWcsUpperInPlace(char16_t *text);
VYR_EXPORT bool qmoStrReplaceChar(char *text, char from, char to);
VYR_EXPORT bool qmoWcsReplaceChar(char16_t *text, char16_t from, char16_t to);
/* Re-entrant tokenizer; the narrow form is byte-wise. */
VYR_EXPORT char *qmoStrTok(char *text, const char *delimiters, char **cursor);
VYR_EXPORT char16_t *qmoWcsTok(char16_t *text, const char16_t *delimiters, char16_t **cursor);

/* ---- Message buffers ---- */
VYR_EXPORT bool qmoStrPack(char **cursor, unsigned *remaining, const char *text);
/* Fails, changing nothing, unless a NUL lies within the remaining bytes. */
VYR_EXPORT bool qmoStrUnpack(char **cursor, unsigned *remaining, const char **text);
VYR_EXPORT int qmoStrSkip(char **cursor);

/* ---- New memory (operator new; null on null input or failure) ---- */
VYR_EXPORT char *qmoStrNewDup(const char *text);
VYR_EXPORT char16_t *qmoWcsNewDup(const char16_t *text);
VYR_EXPORT char *qmoWcsNewMbs(const char16_t *text);
VYR_EXPORT char16_t *qmoMbsNewWcs(const char *text);

VYR_END_C

/* Start of every character of a multibyte text, plus its end: entry i is
** character i, entry Count() the terminating NUL. Up to 256 characters the
** table lives in the object itself. */
class VYR_EXPORT qmoMbsCharIndex {
public:
    explicit qmoMbsCharIndex(const char *text);
    ~qmoMbsCharIndex();
    qmoMbsCharIndex(const qmoMbsCharIndex &) = delete;
    qmoMbsCharIndex &operator=(const qmoMbsCharIndex &) = delete;

    int Count() const { return count; }
    const char *operator[](int i) const { return table[i]; }

private:
    enum { INLINE_ENTRIES = 257 };
    const char **table;
    int count;
    const char *inlineTable[INLINE_ENTRIES];
};

/* The order of names: -1, 0 or 1, equal pointers equal and null first; the
** texts' bytes unsigned over at most max bytes, or with caseBlind as
** qmo_strncasecmp orders them. */
int qmoStrOrder(const char *a, const char *b, bool caseBlind, size_t max);
