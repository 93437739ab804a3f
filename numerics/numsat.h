/*
** The conversion of a rounded double to int shared by the rounding helpers:
** a NaN or a value beyond int's range has no defined conversion.
*/
#pragma once

#include <climits>

/* NaN gives 0, values beyond int saturate, others truncate. */
inline int num_saturating_int(double x)
{
    if (x != x)
        return 0;
    if (x >= 2147483648.0)
        return INT_MAX;
    if (x <= -2147483649.0)
        return INT_MIN;
    return (int)x;
}
