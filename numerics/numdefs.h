/*
** The numerics' status codes and their fixed tolerances. Every routine of the
** library returns these codes and compares with these constants; they are
** part of its behaviour, so each keeps its exact literal.
*/
#pragma once

/* Results of the numerics (int, 0 for success). */
enum num_status {
    NUM_OK = 0,
    NUM_SINGULAR_SYSTEM = 1,   /* a singular linear system */
    NUM_TOO_SHORT = 3,         /* a vector too short to normalise, or a singular matrix */
    NUM_EMPTY = 4,             /* an empty list, no interval, a singular 3x3 construction */
    NUM_NO_UNIQUE = 10,        /* no unique solution */
    NUM_BAD_REQUEST = 13,      /* a bad mode or control request */
    NUM_PARALLEL = 18,         /* parallel or degenerate lines and planes */
    NUM_FEW_ROWS = 24,         /* fewer rows than columns */
    NUM_MISMATCH = 25,         /* configurations that do not match */
    NUM_BAD_INPUT = 26,        /* bad or degenerate input */
    NUM_ZERO_PIVOT = 30,       /* a zero pivot, no sign change, an undeterminable case */
    NUM_ITERATION_LIMIT = 33,  /* the iteration limit reached */
    NUM_NO_INTERSECTION = 41,  /* no intersection, or intervals that do not abut */
    NUM_UNDETERMINED_DIR = 77, /* an undetermined direction */
    NUM_NO_REAL_ROOTS = 99,
    NUM_EMPTY_RESULT = 100,    /* an empty intersection, too few equations, a failed triangulation */
    NUM_NOT_ROTATION = 145,    /* not a proper rotation */
    NUM_DEGENERATE_PARAM = 153 /* a degenerate parametrisation */
};

/* Lengths and coordinate differences below this are zero (compared with <). */
inline constexpr double NUM_LENGTH_FLOOR = 1e-9;
/* The same for squared lengths. */
inline constexpr double NUM_SQ_LENGTH_FLOOR = 1e-18;
/* Arc-cosine and arc-sine arguments this far beyond +-1 snap to it. */
inline constexpr double NUM_TRIG_SNAP = 1e-13;
/* Cosine bounds of the parallel and perpendicular tests. */
inline constexpr double NUM_COS_PARALLEL = 0.996;
inline constexpr double NUM_COS_PARALLEL_FINE = 0.99999902;
inline constexpr double NUM_COS_PERP = 0.0014;
inline constexpr double NUM_COS_PERP_WIDE = 0.0894725602045;
/* Squared cross-product bound of unit vectors taken as parallel. */
inline constexpr double NUM_SQ_CROSS_PARALLEL = 1.96e-6;
/* Sine below which two vectors give no unit normal. */
inline constexpr double NUM_SINE_NORMAL_FLOOR = 1e-4;
/* Components below this make an angle undefined. */
inline constexpr double NUM_ANGLE_ZERO = 1e-20;
/* The largest double below 1e9: the cap of ratios and the empty box bound. */
inline constexpr double NUM_HUGE = 999999999.9999999;
inline constexpr double NUM_PI = 3.141592653589793;
/* Relative and tiny bounds of the equality of two doubles. */
inline constexpr double NUM_REL_EQUAL = 1e-12;
inline constexpr double NUM_TINY = 1e-30;
/* Angle-unit factors, each the nearest double to its ratio. */
inline constexpr double NUM_DEG_TO_RAD = 0.017453292519943295;
inline constexpr double NUM_RAD_TO_DEG = 57.29577951308232;
inline constexpr double NUM_GRAD_TO_RAD = 0.015707963267948967;
inline constexpr double NUM_RAD_TO_GRAD = 63.66197723675813;
