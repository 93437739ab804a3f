/*
** Tolerance compare of text files. See vyrtolcmp.h.
**
** Lines are read whole, however long, so a long line is never split into
** two data lines. The report file is opened for appending around each write:
** what it holds is the same as when one comparison kept it open.
*/
#include "coretools/vyrtolcmp.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrglob.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"

namespace {

const char kReportFile[] = "dbgfile.dat";
const char kBanner[] = "\n\n\n      ***** Tolerance Compare File *****\n";
const char kSummaryRule[] = "\n\n\n      **********************************\n";
// Takes a line number and two texts. compareLines passes the two tokens; the unordered comparison
// passes a side marker and the whole line.
const char kTokenDiffer[] = "\nLine: %d    Differ: %s   %s";
// The size of one read, not a limit on lines: RawLine joins the pieces.
enum { LINE_BUFFER = 300 };
// Magnitudes up to this count as zero where they would serve as a scale.
constexpr double kTiny = 1e-9;
constexpr double kPi = 3.14159265358979323846;

/* Whether the report of the running comparison has its banner. */
thread_local bool t_bannerDone = false;

// Passed by reference through the readers, because a tolerance line met while reading changes the
// values for the lines after it.
struct Tolerances {
    double abs;
    double rel;
};

struct Token {
    // Exponents are rewritten to one form here, so this can differ from the spelling in the line.
    // Quote the line from start when the original is wanted.
    std::string text;
    int blanks; /* separators skipped before it */
    int kind;
    size_t start; /* offset in the line */
};

// Commas and parentheses count as blanks, so "(1,2)" and "1 2" give the same tokens.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) { return isDigit(c) || c == '.'; }
bool isSign(char c) { return c == '+' || c == '-'; }
// 'd' and 'D' are the exponent letters of Fortran's double precision output; strtod does not know
// them, so tokenize writes 'e' in their place.
bool isExponent(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int classify(const std::string &s)
{
    if (s.empty())
        return TOLCMP_EMPTY;
    if (s == "*")
        return TOLCMP_WILDCARD;
    int digits = 0, letters = 0, signs = 0, points = 0, others = 0;
    bool badSign = false, exponentSign = false, digitSeen = false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (isDigit(c)) {
            digits++;
            digitSeen = true;
        } else if (isLetter(c)) {
            letters++;
        } else if (isSign(c)) {
            signs++;
            // A sign is accepted at the start or right after an exponent letter that follows a
            // digit. Anywhere else it makes the token a word.
            if (i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E') && i > 1 && digitSeen)
                exponentSign = true;
            else if (i > 0)
                badSign = true;
        } else if (c == '.') {
            points++;
        } else {
            others++;
        }
    }
    if (digits == 0 || letters > 1 || others > 0 || badSign || signs >= 3 || points > 2)
        return TOLCMP_WORD;
    // The one letter allowed is that of an exponent, known by the sign after it. tokenize always
    // writes that sign, so "1e5" arrives as "1e+5" and is a real, while "A1" is a word.
    if (letters == 1)
        return exponentSign ? TOLCMP_REAL : TOLCMP_WORD;
    return points > 0 ? TOLCMP_REAL : TOLCMP_INTEGER;
}

std::vector<Token> tokenize(const char *line)
{
    std::vector<Token> tokens;
    const char *p = line;
    for (;;) {
        int blanks = 0;
        while (*p && isSeparator(*p)) {
            blanks++;
            p++;
        }
        // Separators at the end of the line belong to no token, so their number is never compared.
        if (!*p)
            break;
        Token t{std::string(), blanks, TOLCMP_EMPTY, (size_t)(p - line)};
        // mantissa holds while the token is only a leading sign, digits and points, and digit once
        // a digit was seen. Both are needed for an exponent, so the 'e' of "abe5" stays a letter.
        bool mantissa = true, digit = false;
        while (*p && !isSeparator(*p)) {
            const char c = *p;
            /* A sign between two number characters starts the next number. */
            if (isSign(c) && !t.text.empty() && isNumberChar(t.text.back()) && isNumberChar(p[1]))
                break;
            if (isExponent(c) && mantissa && digit) {
                const char *q = p + 1;
                char sign = '+';
                // The sign is taken only with a digit behind it. When no digits follow the letter,
                // p has not moved and the letter is added below as an ordinary character.
                if (isSign(*q) && isDigit(q[1]))
                    sign = *q++;
                if (isDigit(*q)) {
                    // "2D5", "2e5" and "2E+5" all become "2e+5", so they are equal as texts and
                    // classify alike. Exponent digits keep their leading zeros.
                    t.text += 'e';
                    t.text += sign;
                    while (isDigit(*q))
                        t.text += *q++;
                    p = q;
                    break; /* the exponent's digits end the token */
                }
            }
            t.text += c;
            if (isDigit(c))
                digit = true;
            else if (!(c == '.' || (isSign(c) && t.text.size() == 1)))
                mantissa = false;
            p++;
        }
        t.kind = classify(t.text);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

/* Separators and exactly one "&". */
bool isContinuation(const char *line)
{
    // A line of separators alone has no ampersand and is not a continuation. compareLines takes a
    // continuation line as equal to whatever stands opposite.
    int ampersands = 0;
    for (const char *p = line; *p; p++) {
        if (*p == '&')
            ampersands++;
        else if (!isSeparator(*p))
            return false;
    }
    return ampersands == 1;
}

std::string withoutLineEnd(const char *text)
{
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Meant for tokens classified as numbers: strtod stops at the first character it cannot use and
// gives 0 when there is none it can.
double numberOf(const std::string &text) { return strtod(text.c_str(), nullptr); }

/* ---- report ---- */

void reportWrite(const char *file1, const char *file2, const char *format, ...) __attribute__((format(printf, 3, 4)));

void reportWrite(const char *file1, const char *file2, const char *format, ...)
{
    // Opened and closed for one entry. If the open fails the entry is dropped silently, and the
    // result of the comparison does not depend on it.
    pfa_file *report = pfa_fopen_by_name_ver(kReportFile, "a", 0);
    if (!report)
        return;
    // Marked only after a successful open, so a banner missed by a failed open is written with the
    // next entry.
    if (!t_bannerDone) {
        t_bannerDone = true;
        pfa_fputs(report, kBanner);
        pfa_fprintf(report, "\n  File_1: %s     File_2: %s\n", file1 ? file1 : "", file2 ? file2 : "");
    }
    va_list args;
    va_start(args, format);
    pfa_vfprintf(report, format, args);
    va_end(args);
    pfa_close(report);
    pfa_free_vyr_file(&report);
}

void reportWholeLines(int lineNumber, const char *line1, const char *line2, const char *file1, const char *file2)
{
    reportWrite(file1, file2, "\nLine: %d Differ: \n  %s\n             VS \n  %s\n", lineNumber,
                withoutLineEnd(line1).c_str(), withoutLineEnd(line2).c_str());
}

void startComparison(const char *file1, const char *file2)
{
    // The flag is per thread and reset only here. tolcmp_lines does not pass through this
    // function, so its entries go under the banner already written on that thread, or write one if
    // there is none.
    t_bannerDone = false;
    trace_printf("\n");
    trace_printf("   File_1 is: %s\n", file1);
    trace_printf("   File_2 is: %s\n", file2);
}

void summary(const char *file1, const char *file2, int count1, int count2, bool linesDiffered, int diffLines)
{
    // Files that agree leave no summary in either the report or the trace.
    if (count1 == count2 && !linesDiffered)
        return;
    pfa_file *report = pfa_fopen_by_name_ver(kReportFile, "a", 0);
    // Needed when only the line counts differ: no entry was written before, so the banner is still
    // due.
    if (report && !t_bannerDone) {
        t_bannerDone = true;
        pfa_fputs(report, kBanner);
        pfa_fprintf(report, "\n     File_1: %s     File_2: %s\n", file1, file2);
    }
    if (report)
        pfa_fputs(report, kSummaryRule);
    if (count1 != count2) {
        const char counts[] = "     File_1 : %d    File_2 = %d\n";
        if (report) {
            pfa_fputs(report, "     !!! Line Counts Are Different !!!\n");
            pfa_fprintf(report, counts, count1, count2);
        }
        // The trace gets the same lines even when the report could not be opened.
        trace_printf("     !!! Line Counts Are Different !!!\n");
        trace_printf(counts, count1, count2);
    }
    if (linesDiffered) {
        if (report)
            pfa_fprintf(report, "     Total num of diff lines: %d\n", diffLines);
        trace_printf("     Total num of diff lines: %d\n", diffLines);
    }
    if (report) {
        pfa_close(report);
        pfa_free_vyr_file(&report);
    }
}

/* ---- tolerance lines ---- */

bool parseTolerance(const std::string &word, double &value)
{
    if (word.empty())
        return false;
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // spoil the test. The whole word must be used up: "1e-3x" is refused.
    errno = 0;
    value = strtod(word.c_str(), &end);
    /* A tolerance that is not a finite non-negative number would make every
    ** comparison pass or fail: the line is invalid. */
    return *end == 0 && errno == 0 && std::isfinite(value) && value >= 0;
}

/* The words after "<<"; false leaves the tolerances as they were. */
bool applyToleranceLine(const char *text, Tolerances &tol)
{
    // Names and values are gathered apart and paired by position, so "ABS_EPS = 0.01 REL_EPS =
    // 1e-4" and "ABS_EPS REL_EPS 0.01 1e-4" mean the same.
    std::vector<int> names; /* 0 absolute, 1 relative */
    std::vector<double> values;
    std::string word;
    for (const char *p = text;; p++) {
        // The terminator is handled as one more separator, so the last word is processed before
        // the loop ends.
        const bool end = *p == 0;
        if (end || *p == ' ' || *p == '\t' || *p == '=' || *p == '\n' || *p == '\r') {
            if (!word.empty()) {
                double v;
                // Only these spellings are names. Another one, such as "Abs_Eps", is tried as a
                // number, fails and makes the line invalid. "!!" is passed over.
                if (word == "ABS_EPS" || word == "abs_eps")
                    names.push_back(0);
                else if (word == "REL_EPS" || word == "rel_eps" || word == "mp_eps")
                    names.push_back(1);
                else if (word != "!!" && parseTolerance(word, v))
                    values.push_back(v);
                else if (word != "!!")
                    return false;
                word.clear();
            }
            if (end)
                break;
        } else {
            word += *p;
        }
    }
    // Two names must be different ones. The tolerances are written only after this check, so a bad
    // line never changes just one of them.
    const bool both = names.size() == 2 && names[0] != names[1] && values.size() == 2;
    const bool one = names.size() == 1 && values.size() == 1;
    if (!both && !one)
        return false;
    for (size_t i = 0; i < names.size(); i++)
        (names[i] == 0 ? tol.abs : tol.rel) = values[i];
    return true;
}

/* ---- reading ---- */

enum LineKind { DATA_LINE, SKIPPED_LINE, TOLERANCE_LINE };

LineKind kindOfLine(const char *line, const char **rest)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    *rest = p;
    // Must come before the test below, which would skip any line with a leading '<'. An empty line
    // ends the test at p[0], so p[1] is not read beyond the terminator.
    if (p[0] == '<' && p[1] == '<')
        return TOLERANCE_LINE;
    // Blank lines, lines starting with '!' or a single '<', and lines whose second character is
    // '<' take no part: they are neither compared nor counted.
    if (p[0] == '!' || p[0] == 0 || p[0] == '\n' || p[0] == '\r' || p[0] == '<' || p[1] == '<')
        return SKIPPED_LINE;
    return DATA_LINE;
}

// Reads one file from top to bottom and owns its record. All the comparisons read through it, so
// line numbers in the report count data lines, not lines of the file.
class DataLines {
public:
    explicit DataLines(const char *name) : m_file(name ? pfa_fopen_by_name(name, "r") : nullptr) {}
    ~DataLines()
    {
        if (m_file) {
            pfa_close(m_file);
            pfa_free_vyr_file(&m_file);
        }
    }
    // A copy would close and free the same record a second time.
    DataLines(const DataLines &) = delete;
    DataLines &operator=(const DataLines &) = delete;

    // To be asked before reading: Next returns false for a file that did not open just as for an
    // empty one.
    bool IsOpen() const { return m_file != nullptr; }

    /* The next data line; tolerance lines met on the way are applied. */
    bool Next(std::string &line, Tolerances &tol)
    {
        while (RawLine(line)) {
            const char *rest;
            LineKind kind = kindOfLine(line.c_str(), &rest);
            // rest points into line and is used before the next read replaces it. The result is
            // ignored, so an invalid tolerance line is simply passed over.
            if (kind == TOLERANCE_LINE)
                applyToleranceLine(rest + 2, tol);
            else if (kind == DATA_LINE)
                return true;
        }
        return false;
    }

    // Consumes the file. Tolerance lines on the way are still applied to tol.
    int CountRest(Tolerances &tol)
    {
        std::string line;
        int n = 0;
        while (Next(line, tol))
            n++;
        return n;
    }

private:
    bool RawLine(std::string &line)
    {
        line.clear();
        if (!m_file || m_ended)
            return false;
        char buffer[LINE_BUFFER];
        for (;;) {
            int got = 0;
            // A line longer than the buffer comes in pieces, which are appended until one ends in
            // a newline.
            int status = pfa_fgets(m_file, LINE_BUFFER, &got, buffer);
            if (got > 0)
                line.append(buffer, (size_t)got);
            if (status != 0 || got <= 0) {
                // Remembered so that the file is not read again after its end or an error. A last
                // line without a newline is still returned once, and the next call returns false.
                m_ended = true;
                return !line.empty();
            }
            if (line.back() == '\n')
                return true;
        }
    }

    pfa_file *m_file;
    bool m_ended = false;
};

/* ---- comparisons ---- */

int compareNumbers(const char *text1, const char *text2, int class2, double absTol, double relTol)
{
    if (strcmp(text1, text2) == 0)
        return 0;
    double x = strtod(text1, nullptr);
    // class2 describes only text2, so an integer must be passed second; tokensDiffer swaps its
    // arguments for that.
    double y = class2 == TOLCMP_REAL ? strtod(text2, nullptr) : (double)strtoll(text2, nullptr, 10);
    double d = fabs(x - y), m = fmax(fabs(x), fabs(y));
    /* Equal values never differ, whatever the tolerances (a zero absolute
    ** tolerance would otherwise part "1.0" from "1.00"). */
    if (d == 0)
        return 0;
    // Both tolerances must hold, but the relative one is dropped when neither value exceeds
    // absTol. With 0.01 and 0.001, 100 and 100.005 are equal; 1 and 1.005 differ, since 0.005 is
    // more than 0.001005.
    return d >= absTol || (m > absTol && d > relTol * m) ? 1 : 0;
}

bool isNumeric(int kind) { return kind == TOLCMP_INTEGER || kind == TOLCMP_REAL; }

bool tokensDiffer(const Token &a, const Token &b, int numeric, double absTol, double relTol)
{
    // "*" stands for exactly one token of any kind. It does not stand for a missing one: the token
    // counts of the lines are still compared.
    if (a.kind == TOLCMP_WILDCARD || b.kind == TOLCMP_WILDCARD)
        return false;
    /* The numeric switch lets an integer meet a real; a word never meets a
    ** number. */
    if (a.kind != b.kind && !(numeric && isNumeric(a.kind) && isNumeric(b.kind)))
        return true;
    // Swapped so that the integer is the second text; the distance is the same either way round.
    if (a.kind == TOLCMP_INTEGER && b.kind == TOLCMP_REAL)
        return compareNumbers(b.text.c_str(), a.text.c_str(), TOLCMP_INTEGER, absTol, relTol) != 0;
    if (a.kind == TOLCMP_REAL)
        return compareNumbers(a.text.c_str(), b.text.c_str(), b.kind, absTol, relTol) != 0;
    if (a.kind == TOLCMP_INTEGER) {
        if (a.text == b.text)
            return false;
        // Reached with different spellings of two integers, so "007" and "7" are still equal.
        double x = numberOf(a.text), y = numberOf(b.text);
        if (x == 0 && y == 0)
            return false;
        // Integers are compared exactly unless numeric is set and absTol is above 1. With
        // tolerances 2 and 0.1, 100 and 101 are equal, while 100 and 103 differ by more than 2.
        if (numeric && absTol > 1) {
            double d = fabs(x - y);
            return d > absTol || d > relTol * fmax(fabs(x), fabs(y));
        }
        return x != y;
    }
    // Only words are left. When just one has a wildcard it is the pattern for the other; when both
    // or neither have one, they must be the same text.
    const bool wildA = vyr_has_wildcard(a.text.c_str()) != 0, wildB = vyr_has_wildcard(b.text.c_str()) != 0;
    if (wildA != wildB)
        return wildA ? !vyr_glob_match(a.text.c_str(), b.text.c_str(), 0)
                     : !vyr_glob_match(b.text.c_str(), a.text.c_str(), 0);
    return a.text != b.text;
}

int compareLines(const char *line1, const char *line2, int lineNumber, int blanks, int numeric, double absTol,
                 double relTol, bool report, const char *file1, const char *file2)
{
    if (isContinuation(line1) || isContinuation(line2))
        return 0;
    std::vector<Token> t1 = tokenize(line1), t2 = tokenize(line2);
    const size_t common = t1.size() < t2.size() ? t1.size() : t2.size();
    // Stops at the first difference, so a line gives at most one entry and adds at most 1 to the
    // caller's count.
    for (size_t i = 0; i < common; i++) {
        const Token &a = t1[i], &b = t2[i];
        // Spacing is compared only while reporting. lineInFile turns the report off, so its
        // searches ignore the number of blanks.
        if (blanks && report && a.blanks != b.blanks) {
            std::string x = " " + std::to_string(a.blanks) + " blanks ",
                        y = " " + std::to_string(b.blanks) + " blanks ";
            reportWrite(file1, file2, kTokenDiffer, lineNumber, x.c_str(), y.c_str());
            return 1;
        }
        if (tokensDiffer(a, b, numeric, absTol, relTol)) {
            if (report)
                reportWrite(file1, file2, kTokenDiffer, lineNumber, a.text.c_str(), b.text.c_str());
            return 1;
        }
    }
    if (t1.size() == t2.size())
        return 0;
    if (report) {
        const bool first = t1.size() > t2.size();
        // Quoted from the line itself, starting at the first token without a partner: "1 2 3"
        // against "1 2" reports "3", with a blank for the shorter side.
        std::string rest = withoutLineEnd((first ? line1 : line2) + (first ? t1 : t2)[common].start);
        reportWrite(file1, file2, kTokenDiffer, lineNumber, first ? rest.c_str() : " ", first ? " " : rest.c_str());
    }
    return 1;
}

int lineInFile(const char *file, const char *line, int blanks, int numeric, double absTol, double relTol)
{
    // Opened afresh on each call, so the search starts at the top and finds a match wherever it
    // stands.
    DataLines lines(file);
    if (!lines.IsOpen())
        return TOLCMP_CANT_OPEN;
    // Starts from the caller's tolerances; tolerance lines of the searched file change only this
    // copy.
    Tolerances tol{absTol, relTol};
    std::string candidate;
    while (lines.Next(candidate, tol))
        if (compareLines(line, candidate.c_str(), 0, blanks, numeric, tol.abs, tol.rel, false, nullptr, nullptr) == 0)
            return TOLCMP_SAME;
    return TOLCMP_DIFFER;
}

/* ---- the fixed report layout ---- */

std::vector<double> numbersOf(const char *line)
{
    std::vector<double> out;
    // Words and wildcards are dropped, so labels around the numbers do not count when a line has
    // any number.
    for (const Token &t : tokenize(line))
        if (isNumeric(t.kind))
            out.push_back(numberOf(t.text));
    return out;
}

bool numbersDiffer(double a, double b, double tol)
{
    double d = fabs(a - b);
    // Near zero the tolerance is absolute, otherwise relative to the larger value. With 1e-5, 0
    // and 5e-6 are equal, and so are 1000 and 1000.005, where up to about 0.01 is allowed.
    if (fmin(fabs(a), fabs(b)) <= tol)
        return d > tol;
    return d > tol * fmax(fabs(a), fabs(b));
}

struct Matrix {
    double a[3][3];
    // Set for each row as its line is read; a matrix is compared only when all three are true in
    // both files.
    bool rowRead[3];
};

/* Rows of both files' matrices that differ, each reported. */
int compareMatrices(const Matrix &m1, const Matrix &m2, int firstLine, double tol, const char *file1, const char *file2)
{
    int differing = 0;
    for (int p = 0; p < 3; p++) {
        bool differ = false;
        for (int q = 0; q < 3; q++) {
            // An entry is judged against the diagonal entries of its row and column: with 4 and 9
            // there the scale is 6, so a tolerance of 1e-5 allows 6e-5. A scale near zero in
            // either file makes the tolerance absolute.
            double s1 = sqrt(fabs(m1.a[p][p] * m1.a[q][q])), s2 = sqrt(fabs(m2.a[p][p] * m2.a[q][q]));
            double d = fabs(m1.a[p][q] - m2.a[p][q]);
            differ |= fmin(s1, s2) <= kTiny ? d > tol : d > tol * fmax(s1, s2);
        }
        if (differ) {
            // Counted by row, not by entry, so a matrix adds at most 3, in step with the other
            // lines of the layout.
            differing++;
            reportWrite(file1, file2, "\nLine: %d Differ: \n\t\t  %e  %e  %e\n             VS \n\t\t  %e  %e  %e\n",
                        firstLine + p, m1.a[p][0], m1.a[p][1], m1.a[p][2], m2.a[p][0], m2.a[p][1], m2.a[p][2]);
        }
    }
    return differing;
}

/* Every line of the layout but the matrices. */
bool specialLineDiffers(int n, const std::string &line1, const std::string &line2, double tol, double &scale)
{
    std::vector<double> x = numbersOf(line1.c_str()), y = numbersOf(line2.c_str());
    if (x.size() != y.size())
        return true;
    // Without numbers the lines must agree as texts, spacing included; only line ends are ignored.
    if (x.empty())
        return withoutLineEnd(line1.c_str()) != withoutLineEnd(line2.c_str());
    double t = tol;
    if (n == 2) {
        double magnitude = fabs(x[0]);
        scale = magnitude <= kTiny ? tol : cbrt(magnitude);
    } else if (n == 7) {
        t = tol * scale;
    } else if (n >= 22 && n <= 24) {
        t = fmax(tol, 2e-5);
    } else if (n == 26) {
        // Converts the tolerance from radians to degrees, with a floor: 1e-5 gives about 0.00057,
        // so 0.002 applies, while 1e-4 gives about 0.0057 and is used.
        t = fmax(tol * 180 / kPi, 0.002);
    }
    for (size_t i = 0; i < x.size(); i++)
        if (numbersDiffer(x[i], y[i], t))
            return true;
    return false;
}

bool readRow(const std::string &line, double *row)
{
    std::vector<double> v = numbersOf(line.c_str());
    // The row is written only when the line has exactly three numbers; otherwise the old values
    // stay, and rowRead keeps them from being compared.
    if (v.size() != 3)
        return false;
    for (int i = 0; i < 3; i++)
        row[i] = v[(size_t)i];
    return true;
}

/* The end of a pairwise comparison: the data lines left in the longer
** file, the summary and the result. */
int finishPairwise(DataLines &lines1, DataLines &lines2, bool more1, bool more2, int paired, int differing,
                   Tolerances &tol, const char *file1, const char *file2)
{
    // The 1 is the line already read that found no partner. With 5 and 3 data lines, 3 were
    // paired, the fourth is in hand and one is left to count: 3 + 1 + 1.
    int count1 = paired + (more1 ? 1 + lines1.CountRest(tol) : 0);
    int count2 = paired + (more2 ? 1 + lines2.CountRest(tol) : 0);
    summary(file1, file2, count1, count2, differing > 0, differing);
    return differing > 0 || count1 != count2 ? TOLCMP_DIFFER : TOLCMP_SAME;
}

} // namespace

extern "C" {

int tolcmp_numbers(const char *text1, const char *text2, int class2, double abs_tol, double rel_tol)
try {
    // Two nulls are equal; a null never equals a text.
    if (!text1 || !text2)
        return text1 == text2 ? 0 : 1;
    return compareNumbers(text1, text2, class2, abs_tol, rel_tol);
}
QMO_C_CATCH(qmoNullConv)

int tolcmp_lines(const char *line1, const char *line2, int line_number, int blanks, int numeric, double abs_tol,
                 double rel_tol, int report, const char *file1, const char *file2)
try {
    // A null line is compared as an empty one, which has no tokens.
    return compareLines(line1 ? line1 : "", line2 ? line2 : "", line_number, blanks, numeric, abs_tol, rel_tol,
                        report != 0, file1, file2);
}
QMO_C_CATCH(qmoNullConv)

int tolcmp_line_in_file(const char *file, const char *line, int blanks, int numeric, double abs_tol, double rel_tol)
try {
    return lineInFile(file, line ? line : "", blanks, numeric, abs_tol, rel_tol);
}
QMO_C_CATCH(qmoNullConv)

int tolcmp_files(const char *file1, const char *file2, int blanks, int numeric, double abs_tol, double rel_tol)
try {
    DataLines lines1(file1), lines2(file2);
    if (!lines1.IsOpen() || !lines2.IsOpen())
        return TOLCMP_CANT_OPEN;
    startComparison(file1, file2);
    /* A tolerance line in either file holds for both from there on. */
    Tolerances tol{abs_tol, rel_tol};
    std::string a, b;
    // Both files are read ahead before a pair is compared, so a tolerance line just before line n
    // of either file already holds for pair n.
    bool more1 = lines1.Next(a, tol), more2 = lines2.Next(b, tol);
    int n = 0, differing = 0;
    while (more1 && more2) {
        n++;
        differing += compareLines(a.c_str(), b.c_str(), n, blanks, numeric, tol.abs, tol.rel, true, file1, file2);
        more1 = lines1.Next(a, tol);
        more2 = lines2.Next(b, tol);
    }
    return finishPairwise(lines1, lines2, more1, more2, n, differing, tol, file1, file2);
}
QMO_C_CATCH(qmoNullConv)

int tolcmp_files_unordered(const char *file1, const char *file2, int blanks, int numeric, double abs_tol,
                           double rel_tol)
try {
    {
        // Only tests that both files open, so a failure returns before anything is traced or
        // reported. The braces close both again before the passes below open them.
        DataLines probe1(file1), probe2(file2);
        if (!probe1.IsOpen() || !probe2.IsOpen())
            return TOLCMP_CANT_OPEN;
    }
    startComparison(file1, file2);
    int counts[2] = {0, 0}, missing = 0;
    const char *names[2] = {file1, file2};
    const char *markers[2] = {"<", ">"};
    // The first pass looks for lines of file1 in file2 and marks the missing with "<", the second
    // goes the other way with ">". The other file is read again for every line, so the time grows
    // with the product of the lengths.
    for (int side = 0; side < 2; side++) {
        DataLines lines(names[side]);
        Tolerances tol{abs_tol, rel_tol};
        std::string line;
        while (lines.Next(line, tol)) {
            counts[side]++;
            // A found line is not used up, so several lines may match the same one. Repeated lines
            // therefore show only through the line counts.
            int found = lineInFile(names[1 - side], line.c_str(), blanks, numeric, tol.abs, tol.rel);
            if (found == TOLCMP_CANT_OPEN)
                return TOLCMP_CANT_OPEN;
            if (found != TOLCMP_SAME) {
                missing++;
                reportWrite(file1, file2, kTokenDiffer, counts[side], markers[side],
                            withoutLineEnd(line.c_str()).c_str());
            }
        }
    }
    // A changed line is missing from both sides and so was counted twice; an odd count is rounded
    // down. The result below uses the full count, so a single missing line still makes the files
    // differ.
    summary(file1, file2, counts[0], counts[1], missing > 0, missing / 2);
    return missing > 0 || counts[0] != counts[1] ? TOLCMP_DIFFER : TOLCMP_SAME;
}
QMO_C_CATCH(qmoNullConv)

int tolcmp_files_special(const char *file1, const char *file2)
try {
    DataLines lines1(file1), lines2(file2);
    if (!lines1.IsOpen() || !lines2.IsOpen())
        return TOLCMP_CANT_OPEN;
    startComparison(file1, file2);
    /* The relative name of a tolerance line sets the one in use; the
    ** absolute one is kept and never read. */
    Tolerances tol{1e-6, 1e-5};
    double scale = 1;
    // Used for both matrices of the layout in turn; the second overwrites the rows and flags of
    // the first.
    Matrix m1{}, m2{};
    std::string a, b;
    bool more1 = lines1.Next(a, tol), more2 = lines2.Next(b, tol);
    int n = 0, differing = 0;
    while (more1 && more2) {
        n++;
        const int firstRow = n >= 10 && n <= 12 ? 10 : n >= 16 && n <= 18 ? 16 : 0;
        if (firstRow) {
            const int r = n - firstRow;
            m1.rowRead[r] = readRow(a, m1.a[r]);
            m2.rowRead[r] = readRow(b, m2.a[r]);
            if (!m1.rowRead[r] || !m2.rowRead[r]) {
                /* Not a matrix row: reported as it stands. */
                differing++;
                reportWholeLines(n, a.c_str(), b.c_str(), file1, file2);
            }
            // Waits for the third row, because an entry is scaled by diagonal entries from other
            // rows. A matrix with an unreadable row, or cut off by the end of a file, is not
            // compared by values.
            if (r == 2 && m1.rowRead[0] && m1.rowRead[1] && m1.rowRead[2] && m2.rowRead[0] && m2.rowRead[1] &&
                m2.rowRead[2])
                differing += compareMatrices(m1, m2, firstRow, tol.rel, file1, file2);
        } else if (specialLineDiffers(n, a, b, tol.rel, scale)) {
            differing++;
            reportWholeLines(n, a.c_str(), b.c_str(), file1, file2);
        }
        more1 = lines1.Next(a, tol);
        more2 = lines2.Next(b, tol);
    }
    return finishPairwise(lines1, lines2, more1, more2, n, differing, tol, file1, file2);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
