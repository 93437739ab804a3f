/*
** Evaluation of structural relations against a resolver over a small model,
** the relation builders, and what evaluation does with the objects it meets
** and makes. Arithmetic, string order and NaN rows take their expected
** answers from Python.
*/
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndreltest.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestcmd.h"

namespace {

using namespace ndreltest;

/* The model every row evaluates against: three parameters restricted to
** ('low', 'mid', 'high') whose values come from each of the three sources,
** enumerations with null, unset, Real, Link and duplicate entries, one
** whose Enum case holds no list, and plain values. */
struct Model {
    // These are the sources a resolver searches. They are public so that a test can add its own
    // values and definitions before it evaluates.
    xrchandle<ND_ParamDefArr_L03> definitions{ND_ParamDefArr_L03::create()};
    xrchandle<ND_ValueDict_L03> values{ND_ValueDict_L03::create()};
    xrchandle<ND_ValueDict_L03> moreValues{ND_ValueDict_L03::create()};
    xrchandle<ND_ParamArray> parameters{ND_ParamArray::create()};

    Model()
    {
        // One enumeration object serves all three names. Its order differs from text order: PMID <
        // 'high' is true by position (1 < 2) but false by text, since m follows h, so the row
        // shows which rule was used.
        xrchandle<ND_EnumRestriction_L03> levels = enumeration({vStr("low"), vStr("mid"), vStr("high")});
        for (const char *name : {"PMID", "PLOW", "POTHER"})
            definitions->append(definition(name, levels));
        // Definitions after this null entry are found only if the search steps over it.
        definitions->append(nullptr);
        // By index the first x is at 4, y at 5 and the second x at 6. PDUP < 'y' is therefore
        // true, and would turn false if the last match were taken.
        definitions->append(definition("PDUP", enumeration({nullptr, value([](ND_SimpleValue_L03 *) {}), vReal(1.5),
                                                            vLink("u"), vStr("x"), vStr("y"), vStr("x")})));
        {
            // This value has no simple value object at all, as opposed to an unset one. It stands
            // at 0, so the search has to pass it to reach a at 1 and b at 2.
            Val noSimple(new ND_Value_L03_i());
            definitions->append(definition("PHOLE", enumeration({noSimple, vStr("a"), vStr("b")})));
        }
        // The Enum case is set but its list is null. 'a' < PNULLENUM then gives null and does not
        // fall back to text order, which would have said true for 'a' < 'b'.
        definitions->append(definition("PNULLENUM", nullptr, true));
        // Entries of kind Real and Link never match a value, so ordering against this parameter or
        // the next gives null even though both operands are listed.
        definitions->append(definition("PREAL", enumeration({vReal(1.5), vReal(2.5)})));
        definitions->append(definition("PLINK", enumeration({vLink("u"), vLink("v")})));
        // The middle entry has a null handle and must be passed to reach i2. The User list after
        // it runs against text order, so only positions can give the expected answer there.
        definitions->append(definition("PICON", enumeration({vIcon("i1"), vIcon(nullptr), vIcon("i2")})));
        definitions->append(definition("PUSER", enumeration({vUser("b@x"), vUser("a@x")})));
        // Shadowed: the first definition of a name wins.
        definitions->append(definition("PMID"));

        values->set("PMID", vStr("mid"));
        values->set("I5", vInt(5));
        values->set("I0", vInt(0));
        // SHADOW is also set to 2 in moreValues; a reference gives 1 because values is searched
        // first. HOLLOW is null here, which counts as absent, so its reference goes on to the 3 in
        // moreValues.
        values->set("SHADOW", vInt(1));
        values->set("HOLLOW", nullptr);
        values->set("PDUPX", vStr("x"));
        values->set("PDUP", vStr("x"));
        values->set("PHOLE", vStr("b"));
        values->set("PNULLENUM", vStr("b"));
        values->set("PREAL", vReal(1.5));
        values->set("PLINK", vLink("u"));
        values->set("PICON", vIcon("i2"));
        values->set("PUSER", vUser("a@x"));
        moreValues->set("PLOW", vStr("low"));
        moreValues->set("SHADOW", vInt(2));
        moreValues->set("HOLLOW", vInt(3));
        moreValues->set("B1", vBool(1));
        xrchandle<ND_SimpleValue_J03> other(new ND_SimpleValue_J03_i());
        other->setString("other");
        parameters->append(parameterJ03("POTHER", other));
        // A name that no source holds, such as NOPE, has to get past this null entry before it is
        // given up.
        parameters->append(nullptr);
    }
    RelationResolver resolver() { return RelationResolver(definitions, values, moreValues, parameters); }
};

/* A resolver that counts its look-ups. */
class CountingResolver : public RelationResolver {
public:
    explicit CountingResolver(Model &m) : RelationResolver(m.definitions, m.values, m.moreValues, m.parameters) {}
    xrchandle<ND_Value_L03> valueOf(const xstring &name) override
    {
        // The name is noted before the look-up, so names without a value are recorded as well.
        looked.push_back(static_cast<const char *>(name));
        return RelationResolver::valueOf(name);
    }
    // Names stand in the order they were asked for, repeats kept. The list is not cleared between
    // evaluations, so it grows for as long as the resolver is used.
    std::vector<std::string> looked;
};

/* Python's answers to the expressions, one line each, in order. */
std::vector<std::string> python(const std::vector<std::string> &expressions)
{
    // All expressions go into one script, so Python starts once. Each has to print exactly one
    // line, because answers are matched to expressions by position alone. The imports serve the
    // wrapping and NaN rows.
    std::string program = "import ctypes, math\n";
    for (const std::string &e : expressions)
        program += "print(" + e + ")\n";
    VyrTestDir dir;
    const std::string path = dir / "exprs.py";
    FILE *f = fopen(path.c_str(), "w");
    // An empty list fails the size check in the caller, so no separate error is needed.
    if (!f)
        return {};
    fputs(program.c_str(), f);
    // Closing writes out the buffer before python3 opens the script.
    fclose(f);
    // An expression that raises ends the output early, and the smaller number of lines is what
    // tells the caller.
    std::istringstream lines(testCommandOutput("python3 " + path));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

struct Row {
    const char *what;
    // A function and not a finished tree, so each tree is built only when its row is evaluated and
    // released straight after.
    std::function<Rel()> tree;
    /* The expected line, or a Python expression giving it after prefix. */
    std::string expected;
    // When this is not empty, expected is Python source. For INT_MAX + 1 Python answers
    // -2147483648, and the line compared is 'Integer -2147483648'.
    std::string prefix = "";
};

/* The Python expression of a byte order between two strings' UTF-8 forms. */
std::string bytesOrder(const char *a, const char *op, const char *b)
{
    // Hex carries any byte through the script without quoting or encoding trouble, and int() turns
    // True into the 1 that a Bool line shows. For B < a the text is int(bytes.fromhex('42') <
    // bytes.fromhex('61')), which prints 1.
    return std::string("int(bytes.fromhex('") + hexOf(a) + "') " + op + " bytes.fromhex('" + hexOf(b) + "'))";
}

std::vector<Row> rows()
{
    // NaN is unequal to everything, itself included, and neither less nor greater. Its comparison
    // rows still expect Bool 0 and not null, because the kinds agree and so there is a result.
    const double nan = std::nan("");
    auto strLess = [](const char *a, const char *b) {
        // The inner function is called after rows() has returned, so it copies a and b. The
        // pointers stay good because the rows pass string literals.
        return Row{"string less", [=] { return makeLess(makeLiteral(xstring(a)), makeLiteral(xstring(b))); },
                   bytesOrder(a, "<", b), "Bool "};
    };
    auto strGreater = [](const char *a, const char *b) {
        // Equal strings are tried here as well as in strLess, since both less and greater must be
        // false for them.
        return Row{"string greater",
                   [=] { return bin(ND_REL_GREATER, makeLiteral(xstring(a)), makeLiteral(xstring(b))); },
                   bytesOrder(a, ">", b), "Bool "};
    };
    // An expected line names the kind, then the content; a bare null means no result. Kinds have
    // to agree and the code has to be known: Integer 3 = Real 3.0 is null, not true. Bool bytes
    // are unsigned and a nonzero one is true, so 0x80 + 0xff gives Integer 128 + 255 = 383, and a
    // switch on 0x80 takes the first variant. A null string sorts before the empty one, and of the
    // two only the null one counts as false.
    return {
        // Unary: defined and not.
        {"defined over an unknown parameter", [] { return un(ND_REL_DEFINED, ref("NOPE")); }, "Bool 0"},
        {"not over an unknown parameter", [] { return un(ND_REL_NOT, ref("NOPE")); }, "null"},
        {"defined over a known one", [] { return un(ND_REL_DEFINED, ref("I5")); }, "Bool 1"},
        {"defined over an unset simple value", [] { return un(ND_REL_DEFINED, lit(vUnset())); }, "Bool 0"},
        {"defined over a value without simple value", [] { return un(ND_REL_DEFINED, lit(Val(new ND_Value_L03_i()))); },
         "Bool 0"},
        {"not Integer 5", [] { return un(ND_REL_NOT, ref("I5")); }, "Bool 0"},
        {"not Integer 0", [] { return un(ND_REL_NOT, ref("I0")); }, "Bool 1"},
        {"not Real", [] { return un(ND_REL_NOT, lit(vReal(0.0))); }, "null"},
        {"not the empty string", [] { return un(ND_REL_NOT, makeLiteral(xstring(""))); }, "Bool 0"},
        {"not the null string", [] { return un(ND_REL_NOT, makeLiteral(xstring())); }, "Bool 1"},
        {"not a time string", [] { return un(ND_REL_NOT, lit(vTime("10:00"))); }, "null"},
        {"not Bool 0", [] { return un(ND_REL_NOT, makeLiteral((unsigned char)0)); }, "Bool 1"},
        {"not Bool 1", [] { return un(ND_REL_NOT, makeLiteral((unsigned char)1)); }, "Bool 0"},
        {"not the unset bool byte", [] { return un(ND_REL_NOT, makeLiteral((unsigned char)0x80)); }, "Bool 0"},
        {"unary code 2", [] { return un(2, makeLiteral(0)); }, "null"},
        {"unary unset code", [] { return un((int32_t)0x80000000, makeLiteral(0)); }, "null"},
        // Add.
        {"Bool 1 + Bool 1", [] { return makeSum(makeLiteral((unsigned char)1), makeLiteral((unsigned char)1)); },
         "Integer 2"},
        {"bool bytes add unsigned",
         [] { return makeSum(makeLiteral((unsigned char)0x80), makeLiteral((unsigned char)0xff)); }, "Integer 383"},
        {"INT_MAX + 1 wraps", [] { return makeSum(makeLiteral(INT_MAX), makeLiteral(1)); },
         "ctypes.c_int32(2147483647 + 1).value", "Integer "},
        {"INT_MIN + -1 wraps", [] { return makeSum(makeLiteral(INT_MIN), makeLiteral(-1)); },
         "ctypes.c_int32(-2147483648 + -1).value", "Integer "},
        {"Real add", [] { return makeSum(lit(vReal(0.5)), lit(vReal(0.25))); }, "Real " + realOf(0.75)},
        {"time strings concatenate to a String", [] { return makeSum(lit(vTime("10:00")), lit(vTime("Z"))); },
         str("10:00Z")},
        {"string add", [] { return makeSum(makeLiteral(xstring("ab")), makeLiteral(xstring("c"))); }, str("abc")},
        {"null + null string", [] { return makeSum(makeLiteral(xstring()), makeLiteral(xstring())); }, "String null"},
        {"null + 'a'", [] { return makeSum(makeLiteral(xstring()), makeLiteral(xstring("a"))); }, str("a")},
        {"Icon add", [] { return makeSum(lit(vIcon("i")), lit(vIcon("j"))); }, "Icon null"},
        {"Link add", [] { return makeSum(lit(vLink("u")), lit(vLink("v"))); }, "Link null"},
        {"User add", [] { return makeSum(lit(vUser("a")), lit(vUser("b"))); }, "User null"},
        // Kinds must agree; no conversion.
        {"Integer 3 = Real 3.0", [] { return bin(ND_REL_EQUAL, makeLiteral(3), lit(vReal(3.0))); }, "null"},
        {"String = TimeString", [] { return bin(ND_REL_EQUAL, makeLiteral(xstring("a")), lit(vTime("a"))); }, "null"},
        {"unset = unset", [] { return bin(ND_REL_EQUAL, lit(vUnset()), lit(vUnset())); }, "null"},
        {"code 7 over integers", [] { return bin(7, makeLiteral(1), makeLiteral(2)); }, "null"},
        {"code 0 over integers", [] { return bin(0, makeLiteral(1), makeLiteral(2)); }, "null"},
        {"unset code over integers", [] { return bin((int32_t)0x80000000, makeLiteral(1), makeLiteral(2)); }, "null"},
        // Integer, Bool and Real tables.
        {"Integer less, signed", [] { return makeLess(makeLiteral(-1), makeLiteral(1)); }, "Bool 1"},
        {"Integer greater", [] { return bin(ND_REL_GREATER, makeLiteral(-1), makeLiteral(1)); }, "Bool 0"},
        {"Integer equal", [] { return bin(ND_REL_EQUAL, makeLiteral(4), makeLiteral(4)); }, "Bool 1"},
        {"Integer or", [] { return bin(ND_REL_OR, makeLiteral(0), makeLiteral(-3)); }, "Bool 1"},
        {"Integer and", [] { return bin(ND_REL_AND, makeLiteral(0), makeLiteral(-3)); }, "Bool 0"},
        {"Bool less, unsigned bytes",
         [] { return makeLess(makeLiteral((unsigned char)1), makeLiteral((unsigned char)0x80)); }, "Bool 1"},
        {"Bool and", [] { return bin(ND_REL_AND, makeLiteral((unsigned char)1), makeLiteral((unsigned char)0x80)); },
         "Bool 1"},
        {"Bool or", [] { return bin(ND_REL_OR, makeLiteral((unsigned char)0), makeLiteral((unsigned char)0)); },
         "Bool 0"},
        {"Real equal exact", [] { return bin(ND_REL_EQUAL, lit(vReal(0.1 + 0.2)), lit(vReal(0.3))); }, "Bool 0"},
        {"Real -0 = +0", [] { return bin(ND_REL_EQUAL, lit(vReal(-0.0)), lit(vReal(0.0))); }, "Bool 1"},
        {"Real and", [] { return bin(ND_REL_AND, lit(vReal(2.0)), lit(vReal(-0.0))); }, "Bool 0"},
        {"NaN = NaN", [=] { return bin(ND_REL_EQUAL, lit(vReal(nan)), lit(vReal(nan))); }, "int(math.nan == math.nan)",
         "Bool "},
        {"NaN < 1", [=] { return makeLess(lit(vReal(nan)), lit(vReal(1.0))); }, "int(math.nan < 1.0)", "Bool "},
        {"1 > NaN", [=] { return bin(ND_REL_GREATER, lit(vReal(1.0)), lit(vReal(nan))); }, "int(1.0 > math.nan)",
         "Bool "},
        {"NaN + 1", [=] { return makeSum(lit(vReal(nan)), lit(vReal(1.0))); },
         "'nan' if math.isnan(math.nan + 1.0) else 'number'", "Real "},
        // String order and logic.
        strLess("B", "a"),
        strLess("ab", "abc"),
        strLess("abc", "ab"),
        strLess("z", "\xc3\xa9"),
        strLess("a", "a"),
        strGreater("a", "B"),
        strGreater("a", "a"),
        strGreater("\xc3\xa9", "z"),
        {"null < ''", [] { return makeLess(makeLiteral(xstring()), makeLiteral(xstring(""))); }, "Bool 1"},
        {"'' < null", [] { return makeLess(makeLiteral(xstring("")), makeLiteral(xstring())); }, "Bool 0"},
        {"null < null", [] { return makeLess(makeLiteral(xstring()), makeLiteral(xstring())); }, "Bool 0"},
        {"null > null", [] { return bin(ND_REL_GREATER, makeLiteral(xstring()), makeLiteral(xstring())); }, "Bool 0"},
        {"'' > null", [] { return bin(ND_REL_GREATER, makeLiteral(xstring("")), makeLiteral(xstring())); }, "Bool 1"},
        {"null = ''", [] { return bin(ND_REL_EQUAL, makeLiteral(xstring()), makeLiteral(xstring(""))); }, "Bool 0"},
        {"null = null", [] { return bin(ND_REL_EQUAL, makeLiteral(xstring()), makeLiteral(xstring())); }, "Bool 1"},
        {"'' or null", [] { return bin(ND_REL_OR, makeLiteral(xstring("")), makeLiteral(xstring())); }, "Bool 1"},
        {"'' and null", [] { return bin(ND_REL_AND, makeLiteral(xstring("")), makeLiteral(xstring())); }, "Bool 0"},
        {"time strings order", [] { return makeLess(lit(vTime("09:00")), lit(vTime("10:00"))); }, "Bool 1"},
        // Handle kinds.
        {"Icon equal by Name", [] { return bin(ND_REL_EQUAL, lit(vIcon("i", "one")), lit(vIcon("i", "two"))); },
         "Bool 1"},
        {"Link equal by URL", [] { return bin(ND_REL_EQUAL, lit(vLink("u")), lit(vLink("v"))); }, "Bool 0"},
        {"User equal by Email", [] { return bin(ND_REL_EQUAL, lit(vUser("e", "A")), lit(vUser("e", "B"))); }, "Bool 1"},
        {"Icon less", [] { return makeLess(lit(vIcon("a")), lit(vIcon("b"))); }, "Bool 0"},
        {"User greater", [] { return bin(ND_REL_GREATER, lit(vUser("b")), lit(vUser("a"))); }, "Bool 0"},
        {"null Icon under equality", [] { return bin(ND_REL_EQUAL, lit(vIcon(nullptr)), lit(vIcon("i"))); }, "null"},
        {"null Link under equality", [] { return bin(ND_REL_EQUAL, lit(vLink("u")), lit(vLink(nullptr))); }, "null"},
        {"null User under equality", [] { return bin(ND_REL_EQUAL, lit(vUser(nullptr)), lit(vUser(nullptr))); },
         "null"},
        {"Link or with a null handle", [] { return bin(ND_REL_OR, lit(vLink(nullptr)), lit(vLink("u"))); }, "Bool 1"},
        {"Link and with a null handle", [] { return bin(ND_REL_AND, lit(vLink(nullptr)), lit(vLink("u"))); }, "Bool 0"},
        // Enumerations order by position.
        {"P='mid' less 'high'", [] { return makeLess(ref("PMID"), makeLiteral(xstring("high"))); }, "Bool 1"},
        {"P='other' less 'high'", [] { return makeLess(ref("POTHER"), makeLiteral(xstring("high"))); }, "null"},
        {"'mid' greater P='low' (through Operand2)",
         [] { return bin(ND_REL_GREATER, makeLiteral(xstring("mid")), ref("PLOW")); }, "Bool 1"},
        {"'high' greater P='low'", [] { return bin(ND_REL_GREATER, makeLiteral(xstring("high")), ref("PLOW")); },
         "Bool 1"},
        {"equality ignores the enumeration", [] { return bin(ND_REL_EQUAL, ref("PMID"), makeLiteral(xstring("mid"))); },
         "Bool 1"},
        {"the first duplicate's position", [] { return makeLess(ref("PDUP"), makeLiteral(xstring("y"))); }, "Bool 1"},
        {"null and unset entries skipped", [] { return bin(ND_REL_GREATER, ref("PHOLE"), makeLiteral(xstring("a"))); },
         "Bool 1"},
        {"an Enum case without list", [] { return makeLess(makeLiteral(xstring("a")), ref("PNULLENUM")); }, "null"},
        {"a reference without definition orders by value", [] { return makeLess(ref("SHADOW"), makeLiteral(0)); },
         "Bool 0"},
        {"Real entries never match", [] { return makeLess(ref("PREAL"), lit(vReal(2.5))); }, "null"},
        {"Link entries never match", [] { return makeLess(ref("PLINK"), lit(vLink("v"))); }, "null"},
        {"Icon entries match by Name, null handles skipped", [] { return makeLess(lit(vIcon("i1")), ref("PICON")); },
         "Bool 1"},
        {"User entries match by Email", [] { return makeLess(lit(vUser("b@x")), ref("PUSER")); }, "Bool 1"},
        // References.
        {"first dictionary first", [] { return ref("SHADOW"); }, "Integer 1"},
        {"a null entry is passed over", [] { return ref("HOLLOW"); }, "Integer 3"},
        {"second dictionary", [] { return ref("B1"); }, "Bool 1"},
        {"J03 parameter", [] { return ref("POTHER"); }, str("other")},
        {"a null name", [] { return makeReference(xstring()); }, "null"},
        // Switch.
        {"switch on Integer 1", [] { return makeSwitch(makeLiteral(1), makeLiteral(10), makeLiteral(20)); }, "null"},
        {"switch on Bool 1", [] { return makeSwitch(makeLiteral((unsigned char)1), makeLiteral(10), makeLiteral(20)); },
         "Integer 10"},
        {"switch on the unset byte",
         [] { return makeSwitch(makeLiteral((unsigned char)0x80), makeLiteral(10), makeLiteral(20)); }, "Integer 10"},
        {"switch on nothing", [] { return makeSwitch(ref("NOPE"), makeLiteral(10), makeLiteral(20)); }, "null"},
        // Incomplete trees.
        {"null operand", [] { return un(ND_REL_DEFINED, nullptr); }, "Bool 0"},
        {"null operands of a binary node", [] { return makeSum(nullptr, makeLiteral(1)); }, "null"},
        {"null discriminator", [] { return makeSwitch(nullptr, makeLiteral(1), makeLiteral(2)); }, "null"},
        {"null chosen variant", [] { return makeSwitch(makeLiteral((unsigned char)0), makeLiteral(1), nullptr); },
         "null"},
        {"operand object missing",
         [] {
             // Put together by hand because makeUnaryOperation wraps even a null operand in an
             // operand object; here that object itself is absent. Defined treats both alike and
             // gives Bool 0.
             Rel r(new ND_StructRelation_L03_i());
             r->setUnOper(new ND_SR_UnOperation_L03_i(ND_REL_DEFINED, nullptr));
             return r;
         },
         "Bool 0"},
        {"operation object missing",
         [] {
             // The binary case is chosen with no operation object behind it, so evaluation has to
             // check for the object before it reads a code or operands from it.
             Rel r(new ND_StructRelation_L03_i());
             r->setBinOper(nullptr);
             return r;
         },
         "null"},
        {"literal without value", [] { return lit(nullptr); }, "null"},
        {"unset root", [] { return Rel(new ND_StructRelation_L03_i()); }, "null"},
        {"unknown root case",
         [] {
             // The builders make cases 1 to 5, so evaluation has no rule for 6. The handle takes
             // ownership at once, and the plain pointer is used only to reach rawSetDiscr.
             ND_StructRelation_L03_i *r = new ND_StructRelation_L03_i();
             Rel held(r);
             r->rawSetDiscr(6);
             return held;
         },
         "null"},
    };
}

TEST(NdRelation, EvaluatesTheTableAgainstTheModel)
{
    // Both passes use this one table: the first gathers the expressions and the second reads the
    // answers. They match only because both walk it in the same order with the same test on
    // prefix.
    std::vector<Row> table = rows();
    std::vector<std::string> expressions;
    for (const Row &row : table)
        if (!row.prefix.empty())
            expressions.push_back(row.expected);
    std::vector<std::string> answers = python(expressions);
    // This also guards the indexing below, as answers[next] is within range only if there is a
    // line for every expression.
    ASSERT_EQ(answers.size(), expressions.size()) << "python3 did not answer";
    Model model;
    RelationResolver resolver = model.resolver();
    // It moves on only for rows with a prefix, so it counts expressions and not rows.
    size_t next = 0;
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        std::string expected = row.prefix.empty() ? row.expected : row.prefix + answers[next++];
        // One resolver and one model serve all rows, so each row relies on the earlier ones having
        // left the model unchanged.
        EXPECT_EQ(describe(row.tree()->evaluate(resolver)), expected);
    }
}

TEST(NdRelation, ASwitchEvaluatesOnlyTheChosenVariant)
{
    Model model;
    // The discriminator is a literal and asks for nothing, so the one recorded name can only come
    // from the chosen variant. 0x80 is nonzero and chooses the first.
    const struct {
        unsigned char flag;
        const char *looked;
        const char *result;
    } cases[] = {{0, "SECOND", "Integer 2"}, {1, "FIRST", "Integer 1"}, {0x80, "FIRST", "Integer 1"}};
    model.values->set("FIRST", vInt(1));
    model.values->set("SECOND", vInt(2));
    for (const auto &c : cases) {
        SCOPED_TRACE((int)c.flag);
        // A new resolver for each flag, so that looked starts empty.
        CountingResolver resolver(model);
        Rel s = makeSwitch(makeLiteral(c.flag), ref("FIRST"), ref("SECOND"));
        EXPECT_EQ(describe(s->evaluate(resolver)), c.result);
        EXPECT_EQ(resolver.looked, std::vector<std::string>{c.looked});
    }
    // A binary node evaluates both operands, first to second, whatever the kinds.
    CountingResolver resolver(model);
    // Integer 1 and Real 1.0 do not add, yet FIRST is still asked for. This resolver is kept for
    // three evaluations, and the names pile up in it for the check at the end.
    EXPECT_EQ(describe(makeSum(ref("FIRST"), lit(vReal(1)))->evaluate(resolver)), "null");
    EXPECT_EQ(describe(makeSum(lit(vReal(1)), ref("SECOND"))->evaluate(resolver)), "null");
    // A first operand without a value does not stop the second: SECOND is looked up after NOPE
    // although the sum is already bound to be null.
    EXPECT_EQ(describe(makeSum(ref("NOPE"), ref("SECOND"))->evaluate(resolver)), "null");
    EXPECT_EQ(resolver.looked, (std::vector<std::string>{"FIRST", "SECOND", "NOPE", "SECOND"}));
}

TEST(NdRelation, LiteralsAndReferencesAreSharedResultsFresh)
{
    Model model;
    RelationResolver resolver = model.resolver();
    Val v = vInt(7);
    Rel literal = lit(v);
    // Taken after lit(), so that the tree's hold on v is part of the baseline.
    const int32_t before = ndtest::count(v.get());
    {
        Val out = literal->evaluate(resolver);
        // A literal evaluates to its own value object, not to a copy. Whoever receives the result
        // must treat it as read-only, because changing it would change the tree.
        EXPECT_EQ(out.get(), v.get());
        EXPECT_EQ(ndtest::count(v.get()), before + 1);
    }
    EXPECT_EQ(ndtest::count(v.get()), before);

    Val held;
    ASSERT_TRUE(model.values->lookup("I5", &held));
    Val out = ref("I5")->evaluate(resolver);
    // The same goes for a reference, which returns the object stored in the dictionary; changing
    // that would change the model.
    EXPECT_EQ(out.get(), held.get());

    // A computed result is a new value with a new simple value; the inputs
    // keep their counts.
    Val sum = makeSum(literal, literal)->evaluate(resolver);
    ASSERT_TRUE(sum);
    EXPECT_NE(sum.get(), v.get());
    EXPECT_NE(sum->getValue().get(), v->getValue().get());
    // Only sum holds the new value. Its simple value counts 2: one hold by the value and one by
    // the handle that getValue() returns for the length of the statement.
    EXPECT_EQ(ndtest::count(sum.get()), 1);
    EXPECT_EQ(ndtest::count(sum->getValue().get()), 2);
    // A computed value has the same epsilon as one from makeLiteral, and no unit.
    EXPECT_EQ(sum->getDoubleEpsilon(), 1e126);
    EXPECT_FALSE(sum->getunit());
    EXPECT_EQ(ndtest::count(v.get()), before);
}

TEST(NdRelation, TheHelpersBuildAsTheResultsSteps)
{
    // These helpers take bare operands of one kind, so the agreement of kinds is settled before
    // they are called and what is left to decide is the code.
    EXPECT_EQ(describe(applyIntegerOperation(ND_REL_ADD, 2, 3)), "Integer 5");
    EXPECT_EQ(describe(applyBoolOperation(ND_REL_EQUAL, 0x80, 0x80)), "Bool 1");
    // Code 9 is no known operation, so the result is null although both operands are good.
    EXPECT_EQ(describe(applyRealOperation(9, 1, 1)), "null");
    EXPECT_EQ(describe(applyStringOperation(ND_REL_GREATER, "b", "a")), "Bool 1");
    EXPECT_EQ(describe(applyIconOperation(ND_REL_OR, nullptr, nullptr)), "Bool 0");
    EXPECT_EQ(describe(applyLinkOperation(ND_REL_AND, nullptr, nullptr)), "Bool 0");
    // Adding handles gives a value of the right kind with a null handle, which is a different
    // outcome from no value at all.
    EXPECT_EQ(describe(applyUserOperation(ND_REL_ADD, nullptr, nullptr)), "User null");

    xrchandle<ND_SimpleValue_L03> s(new ND_SimpleValue_L03_i());
    const int32_t before = ndtest::count(s.get());
    // The same object is turned from String to Real in place: its case number goes from 4 to 3,
    // and neither call leaves a hold on it behind.
    setCaseString(s, xstring("t"));
    EXPECT_EQ(s->getDiscr(), 4);
    EXPECT_EQ(s->getString(), "t");
    setCaseReal(s, 2.5);
    EXPECT_EQ(s->getDiscr(), 3);
    EXPECT_EQ(ndtest::count(s.get()), before);

    // The answer -1 stands for no position, whether the list is null, the value is null or nothing
    // matches, so a caller need not check for null first.
    EXPECT_EQ(enumerationPosition(nullptr, s), -1);
    xrchandle<ND_EnumRestriction_L03> list = enumeration({vStr("a"), vStr("b"), vStr("a")});
    EXPECT_EQ(enumerationPosition(list, nullptr), -1);
    // The text a stands at 0 and at 2, and the first one counts.
    EXPECT_EQ(enumerationPosition(list, vStr("a")->getValue()), 0);
    EXPECT_EQ(enumerationPosition(list, vStr("b")->getValue()), 1);
    // The kind must match as well as the text: a time string a is not the String a.
    EXPECT_EQ(enumerationPosition(list, vTime("a")->getValue()), -1);

    Model model;
    RelationResolver resolver = model.resolver();
    // Filled beforehand, so that a call returning false can be seen to leave it as it was.
    xrchandle<ND_EnumRestriction_L03> found = list;
    // A literal that happens to spell a parameter's name has no enumeration, since it is not a
    // reference. I5 is a reference with a value, but no definition goes with it.
    EXPECT_FALSE(findOperandEnumeration(makeLiteral(xstring("PMID")), resolver, found));
    EXPECT_FALSE(findOperandEnumeration(ref("I5"), resolver, found));
    EXPECT_FALSE(findOperandEnumeration(nullptr, resolver, found));
    EXPECT_EQ(found.get(), list.get());
    EXPECT_TRUE(findOperandEnumeration(ref("PMID"), resolver, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->length(), 3);
    // True with a null list is a separate outcome from false. The first makes an ordering null, as
    // for PNULLENUM; the second lets the values be ordered directly, as for SHADOW. A caller must
    // therefore test the return value and not only found.
    EXPECT_TRUE(findOperandEnumeration(ref("PNULLENUM"), resolver, found));
    EXPECT_FALSE(found);
}

TEST(NdRelation, BuildersMakeOneCaseEach)
{
    // A null string still makes a String literal, case 4 of the simple value, so it takes part in
    // string operations where an unset value would give null.
    Rel s = makeLiteral(xstring());
    ASSERT_EQ(s->getDiscr(), 1);
    EXPECT_EQ(s->getLiteral()->getValue()->getDiscr(), 4);
    EXPECT_TRUE(s->getLiteral()->getValue()->getString().IsNull());
    EXPECT_EQ(s->getLiteral()->getDoubleEpsilon(), 1e126);
    // The argument's type picks the kind: an int becomes an Integer and an unsigned char a Bool.
    // Calls that want a Bool therefore need the cast, as a bare 1 would make an Integer.
    EXPECT_EQ(makeLiteral(-4)->getLiteral()->getValue()->getInteger(), -4);
    EXPECT_EQ(makeLiteral((unsigned char)0x80)->getLiteral()->getValue()->getBool(), 0x80);
    Rel r = makeReference("P");
    EXPECT_EQ(r->getDiscr(), 2);
    EXPECT_EQ(r->getReference(), "P");

    // Any code and null operands are stored as given.
    Rel u = makeUnaryOperation(99, nullptr);
    ASSERT_EQ(u->getDiscr(), 3);
    EXPECT_EQ(u->getUnOper()->getOperation(), 99);
    // A null operand is still wrapped: the operand object exists and only its relation is null.
    ASSERT_TRUE(u->getUnOper()->getOperand());
    EXPECT_FALSE(u->getUnOper()->getOperand()->getRelation());

    Rel a = makeLiteral(1), b = makeLiteral(2), c = makeLiteral(3);
    Rel bo = makeBinaryOperation((int32_t)0x80000000, a, b);
    ASSERT_EQ(bo->getDiscr(), 4);
    EXPECT_EQ(bo->getBinOper()->getOperation(), (int32_t)0x80000000);
    // Builders link the nodes they are given and do not copy them, so a later change to a would
    // show in each tree that uses it.
    EXPECT_EQ(bo->getBinOper()->getOperand1()->getRelation().get(), a.get());
    EXPECT_EQ(bo->getBinOper()->getOperand2()->getRelation().get(), b.get());
    Rel sw = makeSwitch(a, b, c);
    ASSERT_EQ(sw->getDiscr(), 5);
    EXPECT_EQ(sw->getSwitch()->getDiscriminator()->getRelation().get(), a.get());
    EXPECT_EQ(sw->getSwitch()->getVariant1()->getRelation().get(), b.get());
    EXPECT_EQ(sw->getSwitch()->getVariant2()->getRelation().get(), c.get());
    EXPECT_EQ(makeSum(a, b)->getBinOper()->getOperation(), ND_REL_ADD);
    EXPECT_EQ(makeLess(a, b)->getBinOper()->getOperation(), ND_REL_LESS);

    // Each new object has its one holder; a shared node one per use.
    const int32_t before = ndtest::count(a.get());
    // The trees bo and sw already hold a, hence the test of a difference and not of a total: the
    // two operands add 2.
    Rel twice = makeSum(a, a);
    EXPECT_EQ(ndtest::count(a.get()), before + 2);
    EXPECT_EQ(ndtest::count(twice.get()), 1);
    // The handle from getBinOper() ends with this statement. The plain pointer stays good because
    // twice owns the operation, whose count is then back to 1.
    ND_SR_BinOperation_L03 *op = twice->getBinOper().get();
    EXPECT_EQ(ndtest::count(op), 1);
    EXPECT_EQ(ndtest::count(op->getOperand1().get()), 2); // with the getter's handle
    // One hold is the literal node's own, the other is the getter's handle.
    EXPECT_EQ(ndtest::count(makeLiteral(5)->getLiteral().get()), 2);
    Model model;
    RelationResolver resolver = model.resolver();
    EXPECT_EQ(describe(twice->evaluate(resolver)), "Integer 2");
    // Releasing the root takes the operation and both operands with it, which gives back their two
    // holds on a.
    twice.release();
    EXPECT_EQ(ndtest::count(a.get()), before);
}

TEST(NdRelation, TheConditionalRelationAsATruthTable)
{
    Model model;
    model.values->set("YES", vBool(1));
    model.values->set("NO", vBool(0));
    model.values->set("ONE", vInt(1));
    // The relation gives 20 if the name has no value; otherwise it compares the value with the
    // flag and gives 10 when that holds, 20 when not. NO is 0 and 0 < 1 holds, so the last row
    // gives 10. ONE is an Integer against a Bool, and code 9 is unknown: both comparisons are
    // null, and a switch on null gives null, not 20.
    const struct {
        const char *name;
        int32_t code;
        unsigned char flag;
        const char *result;
    } cases[] = {
        {"ABSENT", ND_REL_EQUAL, 1, "Integer 20"},
        {"YES", ND_REL_EQUAL, 1, "Integer 10"},
        {"YES", ND_REL_EQUAL, 0, "Integer 20"},
        {"NO", ND_REL_EQUAL, 0, "Integer 10"},
        {"NO", ND_REL_EQUAL, 1, "Integer 20"},
        {"ONE", ND_REL_EQUAL, 1, "null"},
        {"YES", 9, 1, "null"},
        {"NO", ND_REL_LESS, 1, "Integer 10"},
    };
    RelationResolver resolver = model.resolver();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code) + " " + std::to_string(c.flag));
        Rel a = makeLiteral(10), b = makeLiteral(20);
        Rel t = makeConditionalRelation(c.name, c.code, c.flag, a, b);
        EXPECT_EQ(describe(t->evaluate(resolver)), c.result);
        // The reference node is shared by the test and the comparison.
        ND_SR_Switch_L03 *outer = t->getSwitch().get();
        // Plain pointers are enough here, because t holds the whole tree until the end of the loop
        // body.
        ND_StructRelation_L03 *defined = outer->getDiscriminator()->getRelation().get();
        ND_StructRelation_L03 *compared =
            outer->getVariant1()->getRelation()->getSwitch()->getDiscriminator()->getRelation().get();
        EXPECT_EQ(defined->getUnOper()->getOperand()->getRelation().get(),
                  compared->getBinOper()->getOperand1()->getRelation().get());
        // The answer for an absent name is b itself, not a copy.
        EXPECT_EQ(outer->getVariant2()->getRelation().get(), b.get());
    }
}

/* The release-status relation, as the definition builder composes it. */
Rel releaseStatus()
{
    // One node has two uses, as the bound of the comparison and as the second variant, so the text
    // shown is also the text compared with.
    Rel released = makeLiteral(xstring("Released"));
    // For In work the comparison is true, the switch gives Not released, and the sum makes Not
    // released to customers. A null comparison passes up through the switch and the sum, so the
    // whole result is then null.
    return makeSum(makeSwitch(makeLess(makeReference("KVB_RELEASE_LEVEL"), released),
                              makeLiteral(xstring("Not released")), released),
                   makeLiteral(xstring(" to customers")));
}

TEST(NdRelation, TheReleaseStatusFollowsTheReleaseLevel)
{
    const std::string before = str("Not released to customers"), after = str("Released to customers");
    // Without an enumeration text decides: Obsolete comes before Released since O < R, and
    // Reviewed after it since v > l. With one, position decides: Obsolete at 2 is past Released at
    // 1, so its answer turns over. Unlisted has no position, and a null level leaves the parameter
    // without a value; both end in null.
    const struct {
        const char *level;
        bool enumerated;
        std::string result;
    } cases[] = {
        {"In work", false, before},  {"Released", false, after}, {"Reviewed", false, after},
        {"Obsolete", false, before}, {"In work", true, before},  {"Released", true, after},
        {"Obsolete", true, after},   {"Unlisted", true, "null"}, {nullptr, false, "null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level ? c.level : "(none)") + (c.enumerated ? " enumerated" : ""));
        // A fresh model for each case, since the inserted definition and the value would otherwise
        // carry over to the next.
        Model model;
        if (c.enumerated)
            model.definitions->insert(
                0, definition("KVB_RELEASE_LEVEL", enumeration({vStr("In work"), vStr("Released"), vStr("Obsolete")})));
        if (c.level)
            model.values->set("KVB_RELEASE_LEVEL", vStr(c.level));
        RelationResolver resolver = model.resolver();
        EXPECT_EQ(describe(releaseStatus()->evaluate(resolver)), c.result);
    }
    // Built, released and gone: LeakSanitizer holds it to that.
    EXPECT_EQ(makeReleaseStatusDefinition(), 0);
}

TEST(NdRelation, AWrittenTreeReadsBackToTheSameResult)
{
    Model model;
    model.values->set("KVB_RELEASE_LEVEL", vStr("In work"));
    model.values->set("YES", vBool(1));
    RelationResolver resolver = model.resolver();
    // Between them the trees use all five node cases. The second chooses its sum, which wraps to
    // -2147483648. The third finds NOPE undefined and takes its second variant, where one of the
    // time strings is null.
    const Rel trees[] = {
        releaseStatus(),
        makeConditionalRelation("YES", ND_REL_EQUAL, 1, makeSum(makeLiteral(INT_MAX), makeLiteral(1)), makeLiteral(0)),
        makeSwitch(un(ND_REL_DEFINED, ref("NOPE")), makeLiteral(1),
                   bin(ND_REL_OR, lit(vTime("t")), lit(vTime(nullptr)))),
    };
    for (const Rel &tree : trees) {
        xany back = ndbindtest::read(ndbindtest::write(ndbindtest::obj(tree.get())));
        Rel read(ND_StructRelation_L03::narrow(back.toObject()));
        ASSERT_TRUE(read);
        // A different object shows that the tree was rebuilt from the document, so equal results
        // come from what was written and read.
        EXPECT_NE(read.get(), tree.get());
        // Results are compared, not structure, and both trees use the same resolver, so the trees
        // alone could cause a difference.
        EXPECT_EQ(describe(read->evaluate(resolver)), describe(tree->evaluate(resolver)));
    }
    // INT_MAX + 1 is the unset number in a set case: written as a null
    // element, it reads back as the same number under the same case.
    Val wrapped = makeSum(makeLiteral(INT_MAX), makeLiteral(1))->evaluate(resolver);
    xany back = ndbindtest::read(ndbindtest::write(ndbindtest::obj(wrapped.get())));
    EXPECT_EQ(describe(Val(ND_Value_L03::narrow(back.toObject()))), "Integer -2147483648");
}

/* A chain of not-operations over a literal, levels deep. */
Rel negations(int levels)
{
    // Each not turns the truth value over, so the result depends on whether levels is odd: 0 gives
    // Bool 1, 1 gives Bool 0 and 2 gives Bool 1.
    Rel r = makeLiteral((unsigned char)1);
    for (int i = 0; i < levels; i++)
        r = un(ND_REL_NOT, r);
    return r;
}

TEST(NdRelation, TheDeepestChainTheReaderAdmitsEvaluates)
{
    // The root relation lies below the envelope and the body; each level
    // nests three elements (operation, operand, relation), and the literal
    // three more (value, simple value, its case).
    const int levels = (JIX_XML_MAX_DEPTH - 6) / 3;
    // Were the limit 100, levels would be 94 / 3 = 31 and the document 6 + 31 * 3 = 99 elements
    // deep. The division rounds down, so at most two elements are left over, and one more level,
    // which needs three, must go past the limit.
    std::string doc = ndbindtest::write(ndbindtest::obj(negations(levels).get()));
    xany back = ndbindtest::read(doc);
    Rel read(ND_StructRelation_L03::narrow(back.toObject()));
    ASSERT_TRUE(read);
    Model model;
    RelationResolver resolver = model.resolver();
    // The parity of levels gives the answer, so a level lost or added on the way through the
    // document would turn it over.
    EXPECT_EQ(describe(read->evaluate(resolver)), levels % 2 ? "Bool 0" : "Bool 1");
    // In the same example one more level makes 102 elements, and reading has to fail. The reader's
    // limit is thus what bounds the depth of a tree that comes from a document.
    EXPECT_NE(ndbindtest::readFailure(ndbindtest::write(ndbindtest::obj(negations(levels + 1).get()))), "(no failure)");
}

} // namespace
