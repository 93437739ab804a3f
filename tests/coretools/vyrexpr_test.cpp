/*
** The expression evaluator: values and error codes of a table of
** expressions (the precedence rules, the functions in degrees and their
** domains, malformed text), Python's math module as the reference for
** generated expressions, the marks left in the text, and the number tests.
*/
#include "coretools/vyrexpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/coretools/ctwcfun/coretools_testutil.h"
#include "tests/support/vyrtestcmd.h"

namespace {

// Widens byte by byte, which is correct for the ASCII text used here.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* The default evaluator's code and value. */
int eval(const std::string &text, double *value)
{
    // The evaluator writes marks into its text while it works, so it gets a writable copy and the
    // caller's string stays as it was.
    std::u16string buffer = wide(text);
    return expr_default_evaluator(buffer.data(), value);
}

TEST(Expressions, ValuesOfTheTable)
{
    // Powers group from the left, so 2^3^2 is (2^3)^2 = 64, and they bind tighter than a leading
    // minus, so -2^2 is -4. Comparison has a tolerance: 1 == 1.0000000001 holds. itos rounds,
    // taking -2.5 to -3. A line end closes the expression, so the text after it is not read.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"2^3^2", 64},
        {"-2^2", -4},
        {"2^-1", 0.5},
        {"2--3", 5},
        {"+4", 4},
        {"1e-31*1e31", 1},
        {".5", 0.5},
        {"5.", 5},
        {"sin(90)", 1},
        {"SIN(90)", 1},
        {"cos(180)", -1},
        {"atan2(1, 1)", 45},
        {"atan2(0, 0)", 0},
        {"asin(1)", 90},
        {"atan(1)", 45},
        {"min(2, 2.0000000001)", 2},
        {"max(2.0000000001, 2)", 2.0000000001},
        {"max(1, 3)", 3},
        {"min(-1, 3)", -1},
        {"0^-1", 0},
        {"(-2)^3", -8},
        {"(-2)^2", 4},
        {"0.5^200", 0},
        {"2^-200", 0},
        {"if(1<2, 10, 20)", 10},
        {"if(1>2, 10, 20)", 20},
        {"if(1 == 1.0000000001, 1, 2)", 1},
        {"if(itos(3) == \"3\", 5, 6)", 5},
        {"if(itos(-2.5) == \"-3\", 5, 6)", 5},
        {"if(\"ab\" + \"c\" == \"abc\", 1, 2)", 1},
        {"if(true & ~false, 1, 2)", 1},
        {"if(false | false, 1, 2)", 2},
        {"if(true != false, 1, 2)", 1},
        {"if(1 <> 2, 1, 2)", 1},
        {"if(1 =< 1, 1, 2)", 1},
        {"if(2 => 3, 1, 2)", 2},
        {"if(1 ~= 1, 1, 2)", 2},
        {"pi", 3.141592653589793},
        {"-pi", -3.141592653589793},
        {"sqrt(16)+abs(-2)", 6},
        {"log(1000)", 3},
        {"ln(exp(2))", 2},
        {"  1 \\ + \t 2", 3},
        {"-(3)", -3},
        {"2*(-3)", -6},
        {"min(1, -2)", -2},
        {"1+2\n+ garbage after the line end", 3},
        {"((((((((((1))))))))))", 1},
    };
    for (const Case &c : cases) {
        // A start value that no row expects, so a call that returns 0 without storing a result
        // still fails.
        double v = -12345;
        ASSERT_EQ(eval(c.text, &v), 0) << c.text;
        // The tolerance is tight enough to tell 2.0000000001 from 2, which differ by 1e-10, as the
        // min and max rows need. 0.5^200 is about 6e-61 and passes as 0.
        EXPECT_NEAR(v, c.value, 1e-12) << c.text;
    }
}

TEST(Expressions, ErrorsOfMalformedAndOutOfDomainText)
{
    // Eighty characters is the limit for a string value. A literal of 81 is malformed text, code
    // 11, while joining one more character to a literal of 80 fails during evaluation with code
    // 92.
    std::string long80(80, 'x'), long81(81, 'x');
    // Code 11 stands for text that does not parse, and also for a well-formed result that is no
    // number, such as 1<2 or itos(12.6). Code 92 covers domain errors, overflow and operands of
    // the wrong kind, such as 1 + "a".
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {"", 11},
        {"   ", 11},
        {"(1+2", 11},
        {"1+2)", 11},
        {"min(1)", 11},
        {"min(1, 2, 3)", 11},
        {"1e33", 11},
        {"1e-32", 11},
        {"1e", 11},
        {"1 = 2", 11},
        {"1<2", 11},
        {"itos(12.6)", 11},
        {"\"abc\"", 11},
        {"sin 30", 11},
        {"d1+1", 11},
        {"x+1", 11},
        {"1 2", 11},
        {"*2", 11},
        {"/2", 11},
        {"2*/3", 11},
        {"2+*3", 11},
        {"1,2", 11},
        {".", 11},
        {"\"unterminated", 11},
        {"\"" + long81 + "\" == \"\"", 11},
        {"@", 11},
        {std::string(500, '1'), 11},
        {std::string(32, 'a') + "(1)", 11},
        {"tan(90)", 92},
        {"tan(-90)", 92},
        {"tan(270)", 92},
        {"1/0", 92},
        {"0^0", 92},
        {"(-8)^(1/3)", 92},
        {"2^100000", 92},
        {"0.5^-1000", 92},
        {"asin(2)", 92},
        {"acos(-1.5)", 92},
        {"sqrt(-1)", 92},
        {"log(0)", 92},
        {"ln(-1)", 92},
        {"sinh(86)", 92},
        {"exp(1e30*1e7)", 92},
        {"if(1, 10, 20)", 92},
        {"1 + \"a\"", 92},
        {"-\"a\"", 92},
        {"true + 1", 92},
        {"true < false", 92},
        {"~1", 92},
        {"if(\"" + long80 + "\" + \"y\" == \"\", 1, 2)", 92},
        {"itos(1e18*100)", 92},
    };
    for (const Case &c : cases) {
        double v = -12345;
        EXPECT_EQ(eval(c.text, &v), c.code) << c.text;
        // A failed evaluation must leave the caller's value untouched.
        EXPECT_EQ(v, -12345) << c.text;
    }
    // The literal of exactly 80 characters is accepted, and the value pointer may be null.
    EXPECT_EQ(eval("if(\"" + long80 + "\" == \"\", 1, 2)", nullptr), 0);
    /* Deep nesting costs no stack: the parser does not recurse. */
    std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    double v = 0;
    EXPECT_EQ(eval(deep, &v), 0);
    EXPECT_EQ(v, 1);
    // An even number of minus signs cancels in pairs, so 100000 of them leave 1.
    EXPECT_EQ(eval(std::string(100000, '-') + "1", &v), 0);
    EXPECT_EQ(v, 1);
}

TEST(Expressions, EntryPointsAndMarksInTheText)
{
    std::u16string text = u"2*-3";
    double v = 0;
    // This entry point returns 1 for success and 0 for failure, the reverse of the code 0 that the
    // default evaluator gives for success.
    EXPECT_EQ(expr_evaluate(text.data(), &v), 1);
    EXPECT_EQ(v, -6);
    EXPECT_EQ(text, u"2*-3") << "the unary minus is marked and written back";
    text = u"!4";
    // The writing back also turns a '!' that the caller put in the text into '-', so the text is
    // changed here. The value pointer may be null.
    EXPECT_EQ(expr_evaluate(text.data(), nullptr), 1);
    EXPECT_EQ(text, u"-4") << "a lone '!' comes back as '-'";
    text = u"2*-";
    EXPECT_EQ(expr_evaluate(text.data(), &v), 0);
    text = u"(2 -1) @ 3 - -4";
    EXPECT_EQ(expr_check(text.data()), 0);
    EXPECT_EQ(text, u"(2 -1) @ 3 - -4") << "stopped before the marks";
    text = u"1-3";
    EXPECT_EQ(expr_check(text.data()), 1);
    expr_value value;
    text = u"1<2";
    // Here a boolean or a string is a valid result, told apart by kind, where the default
    // evaluator answers the same texts with 11.
    EXPECT_EQ(expr_parse_and_eval(text.data(), &value), 0);
    EXPECT_EQ(value.kind, EXPR_BOOLEAN);
    EXPECT_EQ(value.flag, 1);
    text = u"itos(12.6)";
    EXPECT_EQ(expr_parse_and_eval(text.data(), &value), 0);
    EXPECT_EQ(value.kind, EXPR_STRING);
    EXPECT_EQ(std::u16string(value.string), u"13");
    EXPECT_EQ(expr_parse_and_eval(nullptr, &value), 11);
}

TEST(Expressions, GeneratedExpressionsAgainstPython)
{
    // A fixed seed repeats the same sequence of random numbers in each run, so a failure can be
    // reproduced.
    std::mt19937 rng(113);
    const char *unary[] = {"sin", "cos", "tan", "atan", "abs", "sqrt", "exp", "ln", "log", "asin"};
    const char *binary[] = {"+", "-", "*", "/", "^"};
    std::vector<std::string> exprs;
    for (int i = 0; i < 400; i++) {
        // Numbers run from 0.0 to 9.99. The fraction is not padded, so a drawn 5 gives ".5" and
        // not ".05"; both sides read the same text, so this does no harm.
        auto num = [&] { return std::to_string(rng() % 10) + "." + std::to_string(rng() % 100); };
        std::string e = num();
        // Adds one to four operators, each with a plain number or a function call on its right.
        for (int k = 0, n = 1 + (int)(rng() % 4); k < n; k++) {
            std::string op = binary[rng() % 5];
            std::string rhs = rng() % 2 ? std::string(unary[rng() % 10]) + "(" + num() + ")" : num();
            /* A chain of ^ is left to right here and right to left in
            ** Python: such a left side is always parenthesised. */
            e = op == "^" || rng() % 2 ? "(" + e + ")" + op + rhs : e + op + rhs;
        }
        exprs.push_back(e);
    }
    // Python gets the same texts with ^ replaced by **, and functions that convert to and from
    // degrees. A negative base with a fractional exponent gives a complex number there, which is
    // printed as an error. One line comes back for each expression.
    std::vector<std::string> results = coretest::pythonScript(
        "import math, sys\n"
        "d = math.pi / 180\n"
        "env = {'sin': lambda x: math.sin(x * d), 'cos': lambda x: math.cos(x * d),\n"
        "       'tan': lambda x: math.tan(x * d), 'atan': lambda x: math.atan(x) / d,\n"
        "       'asin': lambda x: math.asin(x) / d, 'abs': abs, 'sqrt': math.sqrt, 'exp': math.exp,\n"
        "       'ln': math.log, 'log': math.log10}\n"
        "for line in open(sys.argv[1]):\n"
        "  try:\n"
        "    v = eval(line.strip().replace('^', '**'), env)\n"
        "    print('error' if isinstance(v, complex) else repr(float(v)))\n"
        "  except Exception:\n"
        "    print('error')\n",
        exprs);
    // Results are matched to expressions by index, so a missing line would shift all that follow
    // it.
    ASSERT_EQ(results.size(), exprs.size()) << "python3 is needed as the reference";
    int compared = 0;
    for (size_t i = 0; i < exprs.size(); i++) {
        double v = 0;
        int code = eval(exprs[i], &v);
        /* Python fails where 0 ^ -y is 0 here; other failures are
        ** domain errors here too, which the table checks. */
        if (results[i] == "error")
            continue;
        double ref = std::stod(results[i]);
        /* Domain rules of our own (the 85 limits, tangents near 90) and
        ** values Python would overflow on are not compared. */
        if (code == 92 || !std::isfinite(ref) || std::fabs(ref) > 1e30)
            continue;
        ASSERT_EQ(code, 0) << exprs[i];
        // The tolerance grows with the result: 1e-9 for values up to 1, and 1e-3 for a result of a
        // million.
        EXPECT_NEAR(v, ref, 1e-9 * std::max(1.0, std::fabs(ref))) << exprs[i];
        compared++;
    }
    // Skipped expressions do not fail, so this makes sure that more than 250 of the 400 were
    // really compared.
    EXPECT_GT(compared, 250);
}

TEST(NumberStrings, IntegersAndReals)
{
    // The exponent of a real may go up to 38, with leading zeros allowed: 1e038 passes while 1e39
    // and 1e0390 do not. "1." is refused here, although the evaluator reads "5." as 5. U+2212 is
    // the typographic minus and does not count as a sign.
    struct Case {
        const char16_t *text;
        int integer, real;
    } cases[] = {
        {u" -42 ", 1, 1},
        {u"4 2", 0, 0},
        {u"+7", 1, 1},
        {u"", 0, 0},
        {u"-", 0, 0},
        {u"1.5e38", 0, 1},
        {u"1e39", 0, 0},
        {u"1e038", 0, 1},
        {u"1e0390", 0, 0},
        {u"1.", 0, 0},
        {u".5", 0, 1},
        {u"-.5e-3", 0, 1},
        {u"1e", 0, 0},
        {u"1.5x", 0, 0},
        {u"\u2212"
         u"1",
         0, 0},
        {u"12\t", 1, 1},
        {u"e5", 0, 0},
        {u"1e+38 ", 0, 1},
    };
    for (const Case &c : cases) {
        // The text is UTF-16, so a failing row is named by the number of its first unit.
        EXPECT_EQ(is_integer_string(c.text), c.integer) << (int)c.text[0];
        EXPECT_EQ(is_real_string(c.text), c.real) << (int)c.text[0];
    }
    EXPECT_EQ(is_integer_string(nullptr), 0);
    EXPECT_EQ(is_real_string(nullptr), 0);
}

} // namespace
