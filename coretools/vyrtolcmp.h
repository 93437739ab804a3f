/*
** Tolerance compare of text files for regression runs: a file a run made
** against its reference, numbers allowed to differ within an absolute and a
** relative tolerance. Line by line, as sets of lines, or line by line with
** the rules of one fixed report layout. Differences go to "dbgfile.dat" in
** the current directory (appended to), a summary to the trace output.
**
** Data lines: comment ("!"), empty and "<" lines are skipped; a "<<" line
** sets the tolerances for the lines after it ("<< ABS_EPS = 1e-4 REL_EPS =
** 1e-3"). A line holding one "&" and separators only continues the line
** before and equals any line. Tokens are split at blanks, tabs, commas and
** parentheses and between numbers joined by a sign ("1.0-2.0"); Fortran
** exponents read as "e" with a sign ("3.5D2" is "3.5e+2").
**
** The report's banner state belongs to the calling thread.
*/
#pragma once

#include "platform/vyrexport.h"

/* Results of the file comparisons and token classes. */
enum {
    TOLCMP_SAME = 0,
    TOLCMP_DIFFER = 1,
    TOLCMP_CANT_OPEN = 9,
    TOLCMP_EMPTY = 0,
    TOLCMP_INTEGER = 1,
    TOLCMP_REAL = 2,
    TOLCMP_WORD = 3,
    TOLCMP_WILDCARD = 4,
};

VYR_BEGIN_C

/* Data lines pairwise. blanks: separator counts must agree (reported);
** numeric: integers and reals compare as numbers. */
VYR_EXPORT int tolcmp_files(const char *file1, const char *file2, int blanks, int numeric, double abs_tol,
                            double rel_tol);
/* Every data line of each file must occur somewhere in the other. */
VYR_EXPORT int tolcmp_files_unordered(const char *file1, const char *file2, int blanks, int numeric, double abs_tol,
                                      double rel_tol);
/* Data lines pairwise with the rules of the fixed report layout (matrices
** on lines 10-12 and 16-18, scaled tolerances on lines 7, 22-24 and 26). */
VYR_EXPORT int tolcmp_files_special(const char *file1, const char *file2);
/* 0 equal, 1 different; with report set the first difference goes to the
** report under line_number (file names for its banner, may be null). */
VYR_EXPORT int tolcmp_lines(const char *line1, const char *line2, int line_number, int blanks, int numeric,
                            double abs_tol, double rel_tol, int report, const char *file1, const char *file2);
/* 0 equal within the tolerances, 1 different; text2 read as a real when
** class2 is TOLCMP_REAL, else as an integer. */
VYR_EXPORT int tolcmp_numbers(const char *text1, const char *text2, int class2, double abs_tol, double rel_tol);
/* 0 when a data line of the file matches line, 1 when none, 9 when the
** file cannot be opened. */
VYR_EXPORT int tolcmp_line_in_file(const char *file, const char *line, int blanks, int numeric, double abs_tol,
                                   double rel_tol);

VYR_END_C
