/*
** The core's evaluator of arithmetic and logical expressions written as
** 16-bit wide strings: numbers, quoted strings, + - * / ^, comparisons,
** & | and logical not, parentheses, unary minus, and a fixed table of
** functions and constants (trigonometry in degrees). The text goes to
** postfix order through an operator stack and is evaluated on a value
** stack; neither recurses, so the depth of nesting is bounded only by the
** text's length. The expression text is written while it is parsed: a '-'
** read as unary minus is marked '!' and written back when it is read.
**
** Result codes: 0 success, 11 syntax error or a result of the wrong kind at
** the top, 92 an operand of the wrong kind or outside an operation's domain.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum {
    EXPR_OK = 0,
    EXPR_SYNTAX = 11,
    EXPR_DOMAIN = 92,
    EXPR_STRING_MAX = 80,
};

/* Value kinds. */
enum { EXPR_REAL = 50, EXPR_STRING = 51, EXPR_INTEGER = 52, EXPR_BOOLEAN = 53 };

/* One value: the kind, then its payload from byte 8. */
struct expr_value {
    int32_t kind;
    union {
        double real;
        wchar16 string[EXPR_STRING_MAX + 1];
        int32_t integer;
        int16_t flag;
    };
};

typedef int (*expr_evaluator_fn)(wchar16 *expression, double *result);

VYR_BEGIN_C

/* 1 with *result (may be null) set when the expression is valid and yields
** a number, else 0. */
int expr_evaluate(wchar16 *expression, double *result);
int expr_check(wchar16 *expression);
/* The built-in evaluator: 0, the evaluation's code, or 11 when the result
** is not a number. */
int expr_default_evaluator(wchar16 *expression, double *result);
/* 0, 11 or 92; *result holds the value on success. */
int expr_parse_and_eval(wchar16 *expression, struct expr_value *result);

int is_integer_string(const wchar16 *s);
int is_real_string(const wchar16 *s);

VYR_END_C
