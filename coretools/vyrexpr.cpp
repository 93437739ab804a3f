/*
** Expression evaluator (see vyrexpr.h).
**
** Parsing is the classic operator-precedence conversion: operands go to
** the output as they are read, operators wait on a stack until an operator
** of lower precedence (or a closing parenthesis) moves them out. A '-' is
** unary where the parser expects an operand: at the start, after an
** operator, "(" or ",". Every literal is a real number; booleans come from
** comparisons and the constants, strings from literals and "itos".
*/
#include "coretools/vyrexpr.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"

// Evaluates a text expression in two passes and also tells whether a text is a plain integer or
// real number. Parser turns the text into a vector of postfix tokens, and evaluate runs through
// them with a stack of values, handing each operator and its operands to apply. Values carry their
// kind (real, integer, boolean or string), which decides what an operator may do with them.
// Parsing marks unary minus signs in the caller's text, so that buffer must be writable. Errors
// travel up as codes, and the first one ends the work.
static_assert(sizeof(expr_value) == 176 && offsetof(expr_value, real) == 8, "the value record's layout");

namespace {

// An absolute tolerance, the same for large and small numbers: values closer than this count as
// equal.
constexpr double kTolerance = 1e-9;
// Bounds the natural logarithm of a power's magnitude and the argument of the hyperbolic
// functions, so results stay far inside the range of a double.
constexpr double kDomainLimit = 85;
constexpr int kNumberMax = 499;
constexpr int kExponentMin = -31, kExponentMax = 32;
constexpr int kNameMax = 32;

// Shares one number space with the function codes below, since both kinds sit on the same operator
// stack and in the same token field; a new code must differ from all of them. The negative ones
// mark tokens that are not operators.
enum Op {
    OP_OPERAND = -1,
    OP_END = -2,
    OP_ADD = 0,
    OP_SUB = 1,
    OP_MUL = 2,
    OP_DIV = 3,
    OP_POW = 4,
    OP_OPEN = 5,
    OP_NEG = 7,
    OP_LT = 109,
    OP_GT = 110,
    OP_LE = 111,
    OP_GE = 112,
    OP_EQ = 113,
    OP_NE = 114,
    OP_AND = 115,
    OP_OR = 116,
    OP_NOT = 117,
};

enum Fn {
    FN_SIN = 9,
    FN_COS = 10,
    FN_TAN = 11,
    FN_ASIN = 12,
    FN_ACOS = 13,
    FN_ATAN = 14,
    FN_SINH = 15,
    FN_COSH = 16,
    FN_TANH = 17,
    FN_SQRT = 18,
    FN_LOG = 19,
    FN_LN = 20,
    FN_EXP = 21,
    FN_ABS = 22,
    FN_TRUE = 32,
    FN_FALSE = 33,
    FN_PI = 34,
    FN_ITOS = 35,
    FN_ATAN2 = 48,
    FN_MIN = 49,
    FN_MAX = 50,
    FN_IF = 51,
};

struct Function {
    const char *name;
    int code;
    // Whether "(" must follow the name; false for the constants.
    bool needsOpen;
};

/* Searched in this order, so "atan2" is found before "atan". */
constexpr Function kFunctions[] = {
    {"itos", FN_ITOS, true},  {"sin", FN_SIN, true},      {"cos", FN_COS, true},     {"tan", FN_TAN, true},
    {"asin", FN_ASIN, true},  {"acos", FN_ACOS, true},    {"atan2", FN_ATAN2, true}, {"atan", FN_ATAN, true},
    {"sinh", FN_SINH, true},  {"cosh", FN_COSH, true},    {"tanh", FN_TANH, true},   {"sqrt", FN_SQRT, true},
    {"log", FN_LOG, true},    {"ln", FN_LN, true},        {"exp", FN_EXP, true},     {"abs", FN_ABS, true},
    {"true", FN_TRUE, false}, {"false", FN_FALSE, false}, {"pi", FN_PI, false},      {"min", FN_MIN, true},
    {"max", FN_MAX, true},    {"if", FN_IF, true},
};

bool isFunction(int code)
{
    for (const Function &f : kFunctions)
        if (f.code == code)
            return true;
    return false;
}

/* Precedence group, 0 the highest; -1 for what is no operator. */
int group(int code)
{
    switch (code) {
    case OP_NEG:
    case OP_NOT: return 1;
    case OP_POW: return 2;
    case OP_MUL:
    case OP_DIV: return 3;
    case OP_ADD:
    case OP_SUB: return 4;
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE: return 5;
    case OP_EQ:
    case OP_NE: return 6;
    // Both share one group and so apply left to right: a | b & c means (a | b) & c.
    case OP_AND:
    case OP_OR: return 7;
    // An opening parenthesis gets -1 as well, which is how evaluate rejects one that was never
    // closed.
    default: return isFunction(code) ? 0 : -1;
    }
}

/* Groups whose equal members apply right to left. */
bool rightToLeft(int g) { return g == 0 || g == 1; }

// Tells whether the operator on top of the stack must go to the output before the incoming one is
// pushed.
bool applyTopFirst(int top, int incoming)
{
    // An open parenthesis stays until its closing one, and an incoming one cannot complete
    // anything before it.
    if (top == OP_OPEN || incoming == OP_OPEN)
        return false;
    // A power binds tighter than the minus before it, against the group order: -2^2 is -4, where
    // the groups alone would give 4.
    if (top == OP_NEG && incoming == OP_POW)
        return false;
    int gt = group(top), gn = group(incoming);
    if (gt != gn)
        return gt < gn;
    // Equal groups apply left to right, so 8-3-2 is 3 and 2^3^2 is 64; functions and unary
    // operators wait for what follows them.
    return !rightToLeft(gt);
}

// A backslash counts as a blank between tokens.
bool blank(wchar16 c) { return c == u' ' || c == u'\t' || c == u'\\'; }
bool digit(wchar16 c) { return c >= u'0' && c <= u'9'; }
bool letter(wchar16 c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The value has meaning only when op is OP_OPERAND; otherwise op is an operator or function code,
// or OP_END.
struct Token {
    expr_value value;
    int32_t op;
};
static_assert(sizeof(Token) == 184, "the token record's layout");

expr_value realValue(double d)
{
    expr_value v;
    memset(&v, 0, sizeof v);
    v.kind = EXPR_REAL;
    v.real = d;
    return v;
}

expr_value boolValue(bool b)
{
    expr_value v;
    memset(&v, 0, sizeof v);
    v.kind = EXPR_BOOLEAN;
    v.flag = b ? 1 : 0;
    return v;
}

// The zeroed record supplies the terminator, so only n characters are copied. The caller must keep
// n within EXPR_STRING_MAX.
expr_value stringValue(const wchar16 *s, int n)
{
    expr_value v;
    memset(&v, 0, sizeof v);
    v.kind = EXPR_STRING;
    memcpy(v.string, s, (size_t)n * sizeof(wchar16));
    return v;
}

// Reads the text once from left to right. Operands go straight to the output while operators and
// functions wait in ops_; for 1+2*3 the output is 1 2 3 * +. It checks little of the grammar
// itself: a missing or surplus operand shows only in evaluate.
class Parser {
public:
    explicit Parser(wchar16 *text) : p_(text) {}

    int run(std::vector<Token> *out)
    {
        out_ = out;
        skipBlanks();
        // A leading '-' has no left operand, so it is rewritten as '!', the mark token() reads as
        // unary minus. A leading '+' is dropped, and an operator that needs a left operand is an
        // error.
        switch (*p_) {
        case u'-': *p_ = u'!'; break;
        case u'+': p_++; break;
        case u'(': break;
        case u'*':
        case u',':
        case u'/':
        case u'^': return EXPR_SYNTAX;
        default: break;
        }
        // A line end closes the expression just as the terminator does.
        while (*p_ && *p_ != u'\n') {
            int r = token();
            if (r != EXPR_OK)
                return r;
            skipBlanks();
        }
        // What still waits goes out from the top down. An unclosed "(" goes out with it and makes
        // evaluate fail.
        while (!ops_.empty()) {
            emitOp(ops_.back());
            ops_.pop_back();
        }
        Token end;
        memset(&end, 0, sizeof end);
        end.op = OP_END;
        out_->push_back(end);
        return EXPR_OK;
    }

private:
    void skipBlanks()
    {
        while (blank(*p_))
            p_++;
    }

    void emitOp(int code)
    {
        Token t;
        memset(&t, 0, sizeof t);
        t.op = code;
        out_->push_back(t);
    }

    void emitValue(const expr_value &v)
    {
        Token t;
        t.value = v;
        t.op = OP_OPERAND;
        out_->push_back(t);
    }

    /* What may follow an operator: a unary '-' is marked, a binary
    ** operator other than '-' is an error. */
    int checkAfter(wchar16 *after)
    {
        while (blank(*after))
            after++;
        // In 3*-2 the '-' after '*' becomes '!', so the next token is a negation and the result is
        // -6. A missing operand, as in (3+), passes here and is caught when evaluate finds too few
        // values.
        switch (*after) {
        case u'-': *after = u'!'; return EXPR_OK;
        case u'*':
        case u'+':
        case u',':
        case u'/':
        case u'^': return EXPR_SYNTAX;
        default: return EXPR_OK;
        }
    }

    void moveWhileFirst(int code)
    {
        // For 1*2+3 the waiting '*' goes out when '+' arrives; for 1+2*3 the '+' stays below the
        // '*'.
        while (!ops_.empty() && applyTopFirst(ops_.back(), code)) {
            emitOp(ops_.back());
            ops_.pop_back();
        }
    }

    /* The operator of length chars at p_. */
    int pushOp(int code, int length)
    {
        // The cursor moves first, so the check looks at what follows the whole operator. An
        // opening parenthesis takes this way too, which makes a '-' right after it unary and a '*'
        // there an error.
        p_ += length;
        if (checkAfter(p_) != EXPR_OK)
            return EXPR_SYNTAX;
        moveWhileFirst(code);
        ops_.push_back(code);
        return EXPR_OK;
    }

    /* Moves operators out until "(" is on top; false when there is none. */
    bool moveToOpen()
    {
        // The "(" itself stays on the stack: a comma still needs it for the next argument, and the
        // closing parenthesis pops it itself.
        while (!ops_.empty() && ops_.back() != OP_OPEN) {
            emitOp(ops_.back());
            ops_.pop_back();
        }
        return !ops_.empty();
    }

    int token()
    {
        // Reading one character ahead stays inside the text, because run() calls this only while
        // the current character is not the terminator.
        wchar16 c = *p_, next = p_[1];
        switch (c) {
        case u'!':
            if (next == u'=')
                return pushOp(OP_NE, 2);
            *p_ = u'-';
            // The '-' is put back into the caller's text before the negation is pushed.
            return pushOp(OP_NEG, 1);
        case u'"': return stringLiteral();
        case u'&': return pushOp(OP_AND, 1);
        case u'(': return pushOp(OP_OPEN, 1);
        case u'*': return pushOp(OP_MUL, 1);
        case u'+': return pushOp(OP_ADD, 1);
        case u'-': return pushOp(OP_SUB, 1);
        case u'/': return pushOp(OP_DIV, 1);
        case u'^': return pushOp(OP_POW, 1);
        case u'|': return pushOp(OP_OR, 1);
        case u'<': return next == u'=' ? pushOp(OP_LE, 2) : next == u'>' ? pushOp(OP_NE, 2) : pushOp(OP_LT, 1);
        // Equality takes two signs, and a single '=' is an error. The reversed spellings =< and =>
        // are accepted as well.
        case u'=':
            if (next == u'=')
                return pushOp(OP_EQ, 2);
            if (next == u'<')
                return pushOp(OP_LE, 2);
            if (next == u'>')
                return pushOp(OP_GE, 2);
            return EXPR_SYNTAX;
        case u'>': return next == u'=' ? pushOp(OP_GE, 2) : pushOp(OP_GT, 1);
        case u'~': return next == u'=' ? pushOp(OP_NE, 2) : pushOp(OP_NOT, 1);
        case u')':
            p_++;
            if (!moveToOpen())
                return EXPR_SYNTAX;
            // Drops the "(". A function below it stays on the stack until a later operator, comma,
            // parenthesis or the end moves it out, by which time its arguments are in the output.
            ops_.pop_back();
            return EXPR_OK;
        case u',':
            p_++;
            // Finishes the argument before the comma: in min(4-1,2) the '-' goes out here. A comma
            // outside any parenthesis is an error.
            if (checkAfter(p_) != EXPR_OK || !moveToOpen())
                return EXPR_SYNTAX;
            return EXPR_OK;
        default: break;
        }
        if (digit(c) || c == u'.')
            return number();
        return name();
    }

    int stringLiteral()
    {
        const wchar16 *start = ++p_;
        // There are no escapes, so a literal cannot contain a quote or run past the line end.
        while (*p_ && *p_ != u'"' && *p_ != u'\n')
            p_++;
        if (*p_ != u'"' || p_ - start > EXPR_STRING_MAX)
            return EXPR_SYNTAX;
        emitValue(stringValue(start, (int)(p_ - start)));
        p_++;
        return EXPR_OK;
    }

    int number()
    {
        wchar16 *start = p_;
        while (digit(*p_))
            p_++;
        if (*p_ == u'.') {
            p_++;
            while (digit(*p_))
                p_++;
        }
        if (*p_ == u'e' || *p_ == u'E') {
            p_++;
            int sign = 1;
            if (*p_ == u'+' || *p_ == u'-')
                sign = *p_++ == u'-' ? -1 : 1;
            if (!digit(*p_))
                return EXPR_SYNTAX;
            int exponent = 0;
            for (; digit(*p_); p_++)
                if (exponent <= kExponentMax + 1)
                    exponent = exponent * 10 + (*p_ - u'0');
            exponent *= sign;
            if (exponent < kExponentMin || exponent > kExponentMax)
                return EXPR_SYNTAX;
        }
        int length = (int)(p_ - start);
        // The length limit leaves room for the terminator in text.
        if (length > kNumberMax)
            return EXPR_SYNTAX;
        wchar16 text[kNumberMax + 1];
        // The conversion needs the number as a text of its own, because the rest of the expression
        // follows it in the buffer.
        memcpy(text, start, (size_t)length * sizeof(wchar16));
        text[length] = 0;
        double d = 0;
        int i = 0;
        if (vyr_wsscanf(text, "%lf", &d) == 1)
            emitValue(realValue(d));
        else if (vyr_wsscanf(text, "%d", &i) == 1)
            emitValue(realValue(i));
        else
            return EXPR_SYNTAX;
        return EXPR_OK;
    }

    int name()
    {
        wchar16 c = *p_;
        if (!(letter(c) || c == u'_') || c == u'd' || c == u'D')
            return EXPR_SYNTAX;
        const wchar16 *start = p_;
        while (letter(*p_) || digit(*p_) || *p_ == u'_')
            p_++;
        int length = (int)(p_ - start);
        // Keeps the name and its terminator within lower.
        if (length >= kNameMax)
            return EXPR_SYNTAX;
        wchar16 lower[kNameMax];
        vyr_wstrn_tolower(start, lower, length + 1);
        lower[length] = 0;
        for (const Function &f : kFunctions) {
            // Lengths are compared first, so only whole names match and atan is not taken for the
            // start of atan2.
            size_t n = strlen(f.name);
            if ((int)n != length)
                continue;
            bool same = true;
            for (size_t k = 0; k < n && same; k++)
                same = lower[k] == (wchar16)f.name[k];
            if (!same)
                continue;
            if (f.needsOpen) {
                // Only looks ahead; the parenthesis itself is the next token.
                const wchar16 *after = p_;
                while (blank(*after))
                    after++;
                if (*after != u'(')
                    return EXPR_SYNTAX;
            }
            // Functions are in the highest group, so nothing moves out here. Constants wait on the
            // stack like functions: 2*pi becomes 2 pi *, and pi is given its value by apply.
            moveWhileFirst(f.code);
            ops_.push_back(f.code);
            return EXPR_OK;
        }
        return EXPR_SYNTAX;
    }

    // The next character to read, within the caller's own buffer.
    wchar16 *p_;
    std::vector<Token> *out_ = nullptr;
    // Waiting operator and function codes, with the top at the back.
    std::vector<int> ops_;
};

bool numeric(const expr_value &v) { return v.kind == EXPR_REAL || v.kind == EXPR_INTEGER; }
double numberOf(const expr_value &v) { return v.kind == EXPR_REAL ? v.real : (double)v.integer; }
bool near(double x, double y) { return std::fabs(x - y) < kTolerance; }
// One degree in radians: atan(1) is pi/4, and divided by 45 that is pi/180.
double radians() { return std::atan(1.0) / 45; }

int power(double x, double y, double *out)
{
    if (std::fabs(x) < kTolerance) {
        // Zero to the power of zero has no value.
        if (std::fabs(y) < kTolerance)
            return EXPR_DOMAIN;
        *out = 0;
        return EXPR_OK;
    }
    // The product is the size of the result's natural logarithm. For 10^37 it is about 85.2, over
    // the limit and an error, while 10^-37 counts as 0; 10^36, at about 82.9, is computed.
    if (std::fabs(std::log(std::fabs(x))) * std::fabs(y) > kDomainLimit) {
        *out = 0;
        bool vanishes = (std::fabs(x) < 1 && y > 0) || (std::fabs(x) > 1 && y < 0);
        return vanishes ? EXPR_OK : EXPR_DOMAIN;
    }
    if (x > 0) {
        *out = std::pow(x, y);
        return EXPR_OK;
    }
    // A negative base needs a whole exponent, within 1e-4. The power is taken of the positive
    // base, and an odd exponent brings back the sign: (-2)^3 is -8, and (-8)^0.5 is an error.
    double n = std::round(y);
    if (std::fabs(y - n) > 1e-4)
        return EXPR_DOMAIN;
    double magnitude = std::pow(-x, y);
    *out = std::fmod(n, 2.0) == 0 ? magnitude : -magnitude;
    return EXPR_OK;
}

/* "itos": the rounded magnitude in decimal with the sign; a value whose
** digits would not fit a 64-bit integer is outside the domain. */
int itos(double x, expr_value *out)
{
    // Adding a half before the cut rounds halves away from zero: 2.5 gives "3" and -2.5 gives
    // "-3". The sign is left out when the digits are 0, so -0.4 gives "0".
    double magnitude = std::fabs(x) + 0.5;
    // Written as a negated test so that NaN is refused too; the cast below needs a value that
    // fits.
    if (!(magnitude < 9.2e18))
        return EXPR_DOMAIN;
    long long n = (long long)magnitude;
    char text[32];
    snprintf(text, sizeof text, "%s%lld", x < 0 && n != 0 ? "-" : "", n);
    wchar16 wide[32];
    int length = (int)strlen(text);
    for (int i = 0; i <= length; i++)
        wide[i] = (wchar16)text[i];
    *out = stringValue(wide, length);
    return EXPR_OK;
}

int arity(int code)
{
    switch (code) {
    case OP_NEG:
    case OP_NOT: return 1;
    case FN_TRUE:
    case FN_FALSE:
    case FN_PI: return 0;
    case FN_ATAN2:
    case FN_MIN:
    case FN_MAX: return 2;
    case FN_IF: return 3;
    // Functions not named above take one operand, the remaining operators two.
    default: return isFunction(code) ? 1 : 2;
    }
}

int unaryReal(int code, double x, double *out)
{
    // Angles are in degrees on both sides: sin(30) is 0.5 and asin(1) is 90.
    double r = radians();
    switch (code) {
    case OP_NEG: *out = -x; return EXPR_OK;
    case FN_SIN: *out = std::sin(x * r); return EXPR_OK;
    case FN_COS: *out = std::cos(x * r); return EXPR_OK;
    case FN_TAN: {
        // The tangent has poles at 90 degrees plus multiples of 180. Shifting by 90 puts them at
        // remainder 0, and an angle just below a pole gives a remainder near 180; fabs covers
        // negative angles.
        double m = std::fmod(x + 90, 180.0);
        if (near(m, 0) || near(std::fabs(m), 180))
            return EXPR_DOMAIN;
        *out = std::tan(x * r);
        return EXPR_OK;
    }
    case FN_ASIN:
    case FN_ACOS:
        if (x < -1 || x > 1)
            return EXPR_DOMAIN;
        *out = (code == FN_ASIN ? std::asin(x) : std::acos(x)) / r;
        return EXPR_OK;
    case FN_ATAN: *out = std::atan(x) / r; return EXPR_OK;
    case FN_SINH:
    case FN_COSH:
    case FN_TANH:
        if (std::fabs(x) > kDomainLimit)
            return EXPR_DOMAIN;
        *out = code == FN_SINH ? std::sinh(x) : code == FN_COSH ? std::cosh(x) : std::tanh(x);
        return EXPR_OK;
    case FN_SQRT:
        if (x < 0)
            return EXPR_DOMAIN;
        *out = std::sqrt(x);
        return EXPR_OK;
    case FN_LOG:
    case FN_LN:
        if (x <= 0)
            return EXPR_DOMAIN;
        *out = code == FN_LOG ? std::log10(x) : std::log(x);
        return EXPR_OK;
    case FN_EXP:
        if (std::fabs(x) > 1 && std::fabs(std::log(std::fabs(x))) > kDomainLimit)
            return EXPR_DOMAIN;
        *out = std::exp(x);
        return EXPR_OK;
    case FN_ABS: *out = std::fabs(x); return EXPR_OK;
    default: return EXPR_SYNTAX;
    }
}

int binaryReal(int code, double x, double y, expr_value *out)
{
    double d = 0;
    switch (code) {
    case OP_ADD: d = x + y; break;
    case OP_SUB: d = x - y; break;
    case OP_MUL: d = x * y; break;
    case OP_DIV:
        if (y == 0)
            return EXPR_DOMAIN;
        d = x / y;
        break;
    case OP_POW: {
        int r = power(x, y, &d);
        if (r != EXPR_OK)
            return r;
        break;
    }
    // Near values count as equal in all six comparisons, so x < y is false when the two differ by
    // only 1e-10, and x <= y is then true whichever is larger.
    case OP_LT: *out = boolValue(x < y && !near(x, y)); return EXPR_OK;
    case OP_GT: *out = boolValue(x > y && !near(x, y)); return EXPR_OK;
    case OP_LE: *out = boolValue(x < y || near(x, y)); return EXPR_OK;
    case OP_GE: *out = boolValue(x > y || near(x, y)); return EXPR_OK;
    case OP_EQ: *out = boolValue(near(x, y)); return EXPR_OK;
    case OP_NE: *out = boolValue(!near(x, y)); return EXPR_OK;
    // The first argument is the ordinate: atan2(1,0) is 90 degrees. When both are near zero the
    // result is 0.
    case FN_ATAN2: d = near(x, 0) && near(y, 0) ? 0 : std::atan2(x, y) * 180 / 3.141592653589793; break;
    case FN_MIN: d = near(x, y) ? x : x < y ? x : y; break;
    case FN_MAX: d = near(x, y) ? x : x > y ? x : y; break;
    // The logical operators end here when given numbers.
    default: return EXPR_DOMAIN;
    }
    *out = realValue(d);
    return EXPR_OK;
}

/* One operator over its operands (left first); the result in *out. */
int apply(int code, const expr_value *args, expr_value *out)
{
    switch (code) {
    case FN_TRUE: *out = boolValue(true); return EXPR_OK;
    case FN_FALSE: *out = boolValue(false); return EXPR_OK;
    case FN_PI: *out = realValue(std::atan(1.0) * 4); return EXPR_OK;
    // Both branches are already computed when the choice is made, so if(true,1,1/0) fails on the
    // division. The branches may be of different kinds.
    case FN_IF:
        if (args[0].kind != EXPR_BOOLEAN)
            return EXPR_DOMAIN;
        *out = args[0].flag ? args[1] : args[2];
        return EXPR_OK;
    case FN_ITOS: return numeric(args[0]) ? itos(numberOf(args[0]), out) : EXPR_DOMAIN;
    case OP_NOT:
        if (args[0].kind != EXPR_BOOLEAN)
            return EXPR_DOMAIN;
        *out = boolValue(!args[0].flag);
        return EXPR_OK;
    default: break;
    }
    if (arity(code) == 1) {
        if (!numeric(args[0]))
            return EXPR_DOMAIN;
        double d = 0;
        int r = unaryReal(code, numberOf(args[0]), &d);
        if (r == EXPR_OK)
            *out = realValue(d);
        return r;
    }
    // From here on there are two operands, and both must be of the same kind, except that reals
    // and integers mix; a string plus a number is a domain error.
    const expr_value &x = args[0], &y = args[1];
    if (numeric(x) && numeric(y))
        return binaryReal(code, numberOf(x), numberOf(y), out);
    if (x.kind == EXPR_STRING && y.kind == EXPR_STRING) {
        if (code == OP_EQ || code == OP_NE) {
            bool same = vyr_wstrcmp(x.string, y.string) == 0;
            *out = boolValue(code == OP_EQ ? same : !same);
            return EXPR_OK;
        }
        if (code == OP_ADD) {
            int a = vyr_wstrlen(x.string), b = vyr_wstrlen(y.string);
            // Only as much of y is copied as fits after x; a joined text over the limit is cut and
            // reported as a domain error.
            int take = a + b > EXPR_STRING_MAX ? EXPR_STRING_MAX - a : b;
            *out = x;
            memcpy(out->string + a, y.string, (size_t)take * sizeof(wchar16));
            out->string[a + take] = 0;
            return a + b > EXPR_STRING_MAX ? EXPR_DOMAIN : EXPR_OK;
        }
        return EXPR_DOMAIN;
    }
    if (x.kind == EXPR_BOOLEAN && y.kind == EXPR_BOOLEAN) {
        switch (code) {
        case OP_EQ: *out = boolValue(x.flag == y.flag); return EXPR_OK;
        case OP_NE: *out = boolValue(x.flag != y.flag); return EXPR_OK;
        case OP_AND: *out = boolValue(x.flag == 1 && y.flag == 1); return EXPR_OK;
        case OP_OR: *out = boolValue(x.flag == 1 || y.flag == 1); return EXPR_OK;
        default: return EXPR_DOMAIN;
        }
    }
    return EXPR_DOMAIN;
}

int evaluate(const std::vector<Token> &postfix, expr_value *result)
{
    std::vector<expr_value> stack;
    for (const Token &t : postfix) {
        if (t.op == OP_OPERAND) {
            stack.push_back(t.value);
            continue;
        }
        if (t.op == OP_END)
            break;
        if (group(t.op) < 0)
            return EXPR_SYNTAX;
        int n = arity(t.op);
        // Catches operators that lack an operand, as in 3+ or true && true, where the second '&'
        // forces out the first too early.
        if ((int)stack.size() < n)
            return EXPR_SYNTAX;
        expr_value args[3];
        // Copies the top n values with the deepest first, so args[0] is the left operand: for 7-2
        // it is 7.
        for (int i = 0; i < n; i++)
            args[i] = stack[stack.size() - (size_t)n + (size_t)i];
        stack.resize(stack.size() - (size_t)n);
        expr_value out;
        int r = apply(t.op, args, &out);
        if (r != EXPR_OK)
            return r;
        stack.push_back(out);
    }
    // An empty expression leaves no value and 1 2 leaves two; both are errors.
    if (stack.size() != 1)
        return EXPR_SYNTAX;
    *result = stack.front();
    return EXPR_OK;
}

expr_evaluator_fn evaluatorHook;

bool space(wchar16 c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

/* A sign as the runtime's wide-to-multibyte conversion sees it. */
bool sign(wchar16 c)
{
    char bytes[16] = {};
    // The text that follows the sign is not looked at here, and a character that converts to more
    // than one byte is no sign.
    return qmo_wctomb(bytes, c) == 1 && (bytes[0] == '-' || bytes[0] == '+');
}

/* After leading white space and an optional sign; null for null. */
const wchar16 *numberStart(const wchar16 *s)
{
    if (!s)
        return nullptr;
    while (space(*s))
        s++;
    // Skips one sign at most. The callers test the next character at once, so "- 5" and "+-5" are
    // refused.
    return sign(*s) ? s + 1 : s;
}

int onlySpaceLeft(const wchar16 *s)
{
    while (space(*s))
        s++;
    return *s == 0;
}

} // namespace

extern "C" {

int expr_parse_and_eval(wchar16 *expression, expr_value *result)
{
    if (!expression || !result)
        return EXPR_SYNTAX;
    std::vector<Token> postfix;
    int r = Parser(expression).run(&postfix);
    if (r != EXPR_OK)
        return r;
    // The result is written only on success; after an error the caller's record is as it was.
    return evaluate(postfix, result);
}

int expr_default_evaluator(wchar16 *expression, double *result)
{
    expr_value value;
    memset(&value, 0, sizeof value);
    int r = expr_parse_and_eval(expression, &value);
    if (r != EXPR_OK)
        return r;
    if (value.kind == EXPR_INTEGER)
        value.real = value.integer;
    else if (value.kind != EXPR_REAL)
        return EXPR_SYNTAX;
    // A null result is allowed; expr_check relies on it to test an expression without wanting its
    // value.
    if (result)
        *result = value.real;
    return EXPR_OK;
}

int expr_evaluate(wchar16 *expression, double *result)
{
    if (!evaluatorHook)
        evaluatorHook = expr_default_evaluator;
    // Turns the code round: 1 means success here, whatever the error was.
    return evaluatorHook(expression, result) == EXPR_OK ? 1 : 0;
}

// The expression is evaluated in full, so one that is well formed but has no value, such as 1/0,
// fails too.
int expr_check(wchar16 *expression) { return expr_evaluate(expression, nullptr); }

int is_integer_string(const wchar16 *s)
{
    s = numberStart(s);
    // At least one digit is required, so an empty text or a lone sign is no integer. The size of
    // the number is not checked.
    if (!s || !digit(*s))
        return 0;
    while (digit(*s))
        s++;
    return onlySpaceLeft(s);
}

int is_real_string(const wchar16 *s)
{
    s = numberStart(s);
    if (!s || (!digit(*s) && *s != u'.'))
        return 0;
    while (digit(*s))
        s++;
    if (*s == u'.') {
        s++;
        // Digits are required after the point but not before it: ".5" is accepted and "5." is not,
        // unlike in number().
        if (!digit(*s))
            return 0;
        while (digit(*s))
            s++;
    }
    if (*s == u'e' || *s == u'E') {
        s++;
        if (*s == u'+' || *s == u'-')
            s++;
        if (!digit(*s))
            return 0;
        int exponent = 0;
        for (int k = 0; k < 3 && digit(s[k]); k++)
            exponent = exponent * 10 + (s[k] - u'0');
        if (exponent > 38)
            return 0;
        // The loop above only peeked at the digits, so all of them are skipped here before the
        // rest is checked for white space.
        while (digit(*s))
            s++;
    }
    return onlySpaceLeft(s);
}

} // extern "C"
