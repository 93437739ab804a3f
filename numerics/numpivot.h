/*
** The partial-pivoting search the eliminations share.
*/
#pragma once

#include <cmath>

/* The first of the rows from .. count-1 with the largest |row[r][col]|, its
** magnitude in *magnitude. A NaN met first stays: no number compares
** larger, so the caller's tolerance test rejects it. */
inline int num_pivot_row(double *const *row, int from, int count, int col, double *magnitude)
{
    int j = from;
    double best = std::fabs(row[from][col]);
    for (int r = from + 1; r < count; r++)
        if (std::fabs(row[r][col]) > best) {
            best = std::fabs(row[r][col]);
            j = r;
        }
    *magnitude = best;
    return j;
}
