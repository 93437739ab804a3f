/*
** Trail variables: the edge cases, and substitution against Python's
** re.sub over ${name} keeping undefined references, on random lines and
** variables up to and past the line limit.
*/
#include "coretools/vyrtrail.h"

#include "tests/coretools/ctmemmgr/ctmemmgr_testutil.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using U = std::u16string;

class TrailVariables : public coretest::ReportTest {};

// Substitution works in place and can lengthen the line, so the buffer has at least TRL_LINE_SIZE
// elements, and more when the input itself is longer. The copied length includes the terminator.
U substituted(const U &line, int number = 1)
{
    std::vector<wchar16> buf(std::max<size_t>(TRL_LINE_SIZE, line.size() + 1));
    std::char_traits<char16_t>::copy(buf.data(), line.c_str(), line.size() + 1);
    trl_substitute_variables(buf.data(), number);
    return buf.data();
}

TEST_F(TrailVariables, DefinitionFindingAndSubstitution)
{
    EXPECT_EQ(TRL_DONE, trl_parse_variable_line(nullptr, u"dir /tmp/a"));
    EXPECT_EQ(U(u"open /tmp/a/x"), substituted(u"open ${dir}/x"));
    EXPECT_EQ(U(u"open ${nosuch}/x"), substituted(u"open ${nosuch}/x"));
    // An empty name, a dollar without braces and an unclosed brace are left as they stand.
    EXPECT_EQ(U(u"a ${} b /tmp/a $dir ${dir"), substituted(u"a ${} b ${dir} $dir ${dir"));

    EXPECT_EQ(TRL_DONE, trl_parse_variable_line(nullptr, u"dir /tmp/b"));
    const wchar16 *value = nullptr;
    int index = -1;
    EXPECT_EQ(TRL_FOUND, trl_find_variable(u"dir", &value, &index));
    EXPECT_EQ(U(u"/tmp/b"), U(value));
    // Setting an existing name replaces its value and answers TRL_FOUND, whereas parsing a line
    // that redefines one answers TRL_DONE.
    EXPECT_EQ(TRL_FOUND, trl_set_variable(u"dir", u"/tmp/c"));

    EXPECT_EQ(TRL_EMPTY_LINE, trl_parse_variable_line(nullptr, u""));
    EXPECT_EQ(TRL_INVALID, trl_parse_variable_line(nullptr, u"na}me value"));
    // Names may have 30 characters and not 31.
    EXPECT_EQ(TRL_INVALID, trl_parse_variable_line(nullptr, (U(31, u'n') + u" v").c_str()));
    EXPECT_EQ(TRL_DONE, trl_parse_variable_line(nullptr, (U(30, u'n') + u" v").c_str()));
    EXPECT_EQ(TRL_INVALID, trl_set_variable(u"v", U(251, u'x').c_str()));
    EXPECT_EQ(TRL_INVALID, trl_set_variable(nullptr, u"x"));
    // A name with no value is a valid definition and stores an empty string.
    EXPECT_EQ(TRL_DONE, trl_parse_variable_line(nullptr, u"bare"));
    EXPECT_EQ(TRL_FOUND, trl_find_variable(u"bare", &value, nullptr));
    EXPECT_EQ(U(), U(value));

    /* The table is the process's: other tests may have added names. */
    int bare = -1, dir = -1;
    trl_find_variable(u"bare", nullptr, &bare);
    trl_find_variable(u"dir", nullptr, &dir);
    // For a missing name the index is where it would be inserted in the sorted table: "bard" would
    // take the place of "bare", and "dirz" would follow "dir". A test that defines a name between
    // either pair would upset these checks.
    EXPECT_EQ(TRL_NOT_FOUND, trl_find_variable(u"bard", nullptr, &index));
    EXPECT_EQ(bare, index);
    EXPECT_EQ(TRL_NOT_FOUND, trl_find_variable(u"dirz", nullptr, &index));
    EXPECT_EQ(dir + 1, index);

    wchar16 **list = trl_list_variables();
    int n = xar_count(&list);
    // Guards both lookups below, since "bare" sorts before "dir".
    ASSERT_GT(n, dir);
    EXPECT_EQ(U(u"bare "), U(list[bare]));
    EXPECT_EQ(U(u"dir /tmp/c"), U(list[dir]));
    list = trl_list_variables(); /* the previous listing goes */
    EXPECT_EQ(n, xar_count(&list));
}

TEST_F(TrailVariables, EnvironmentExpandedAtDefinition)
{
    setenv("TRAIL_TEST_HOME", "/home/u", 1);
    unsetenv("TRAIL_TEST_UNSET");
    EXPECT_EQ(TRL_DONE, trl_parse_variable_line(nullptr, u"work $TRAIL_TEST_HOME/work"));
    setenv("TRAIL_TEST_HOME", "/elsewhere", 1);
    EXPECT_EQ(U(u"cd /home/u/work"), substituted(u"cd ${work}"));
    // An unset variable expands to nothing, a dollar with no name behind it disappears, and the
    // full stop ends the last name.
    wchar16 text[64] = u"[$TRAIL_TEST_UNSET]$-$TRAIL_TEST_HOME.";
    EXPECT_EQ(0, trl_expand_env(text, 64));
    EXPECT_EQ(U(u"[]-/elsewhere."), U(text));
    wchar16 small[20] = u"$TRAIL_TEST_HOME";
    // "/elsewhere" has 10 characters and needs an eleventh element for the terminator, so a size
    // of 10 is refused and the text is left unchanged.
    EXPECT_EQ(TRL_INVALID, trl_expand_env(small, 10));
    EXPECT_EQ(U(u"$TRAIL_TEST_HOME"), U(small));
    setenv("TRAIL_TEST_LONG", std::string(251, 'x').c_str(), 1);
    // The length limit applies to the expanded value: the reference is short, but it stands for
    // 251 characters.
    EXPECT_EQ(TRL_INVALID, trl_set_variable(u"longish", u"$TRAIL_TEST_LONG"));
}

// Substitution is all or nothing. The first line becomes 2 + 200 + 1 + 56 = 259 characters and
// fits; one more makes 260, and the line keeps its reference unexpanded.
TEST_F(TrailVariables, OverflowIsReportedAndTheLineStays)
{
    trl_set_variable(u"big", U(200, u'b').c_str());
    U line = u"x ${big} " + U(56, u'y'); /* 259 once substituted */
    EXPECT_EQ(U(u"x ") + U(200, u'b') + u" " + U(56, u'y'), substituted(line));
    U over = line + u"z";
    EXPECT_EQ(over, substituted(over, 42));
    EXPECT_TRUE(
        reported("trl_substitute_variables:  overflow in line 42, '" + std::string(over.begin(), over.end()) + "'"));
}

TEST(TrailSubstitution, AgainstPythonReSub)
{
    std::mt19937 rng(13);
    // The first three get values; "none" must stay undefined in the whole process, and the empty
    // name produces "${}".
    const char *names[] = {"a", "bb", "c_1", "none", ""};
    std::string defs;
    for (int i = 0; i < 3; ++i) {
        std::string value(rng() % 90, "vw$"[rng() % 3]);
        U n(names[i], names[i] + strlen(names[i])), v(value.begin(), value.end());
        ASSERT_LE(trl_set_variable(n.c_str(), v.c_str()), TRL_FOUND);
        const wchar16 *stored;
        // Python is given the stored value, not the generated one, because setting a variable
        // expands dollars and may change a value made of them.
        trl_find_variable(n.c_str(), &stored, nullptr);
        defs += std::string(names[i]) + "=" + std::string(stored, stored + std::char_traits<char16_t>::length(stored)) +
                ";";
    }
    std::vector<std::string> inputs, ours;
    for (int i = 0; i < 500; ++i) {
        std::string line;
        // The bound is drawn anew on each pass, which favours short lines. The longest is 248 + 19
        // = 267 characters, past the limit even before substitution.
        while (line.size() < (size_t)(rng() % 250)) {
            int pick = (int)(rng() % 6);
            if (pick < 5)
                line += std::string("${") + names[pick] + "}";
            else
                line += std::string(rng() % 20, "xy${}"[rng() % 5]);
        }
        U wide(line.begin(), line.end());
        U out = substituted(wide);
        inputs.push_back(line);
        ours.push_back(std::string(out.begin(), out.end()));
    }
    // The definitions can be pasted into a quoted Python string and split at ; and = because names
    // and values contain none of these characters. The last line of the script mirrors the
    // overflow rule: a result of 260 or more characters gives back the input.
    std::string script = "import sys, re\nd = dict(p.split('=', 1) for p in '" + defs + R"('.split(';') if p)
for line in open(sys.argv[1]):
    line = line.rstrip('\n')
    out = re.sub(r'\$\{([^}]*)\}', lambda m: d.get(m.group(1), m.group(0)) if m.group(1) else m.group(0), line)
    print(out if out != line and len(out) < 260 else line)
)";
    coretest::expectPythonAgrees(script, inputs, ours);
}

} // namespace
