/*
** Random relation trees evaluated by us and by a Python reference written
** from the relation tables alone, which reads the trees and the model's
** parameters from the document our serializer writes.
*/
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndreltest.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

using namespace ndreltest;

// Draws relation trees from one generator, so a seed fixes the sequence of draws. C++ leaves the
// order in which call arguments are evaluated open, so which operand gets which draw is up to the
// compiler; the comparison is unaffected, because the reference reads the trees as written.
class TreeMaker {
public:
    explicit TreeMaker(uint32_t seed) : rng_(seed) {}

    Rel tree(int depth)
    {
        // A spent depth picks from 0 to 2 and so ends in a literal (two in three) or a reference;
        // otherwise 8 and 9 fall to the ordering case. Operands are made with depth - 1, which
        // bounds the recursion: the operands of tree(1) are leaves.
        switch (depth <= 0 ? pick(3) : pick(10)) {
        case 0:
        case 1: return lit(literal());
        case 2: return makeReference(names[pick(std::size(names))]);
        // The remainder keeps the sign, so unary codes run from -2 to 2: 7 % 3 is 1, and the
        // smallest int32_t gives -2.
        case 3: return makeUnaryOperation(codes[pick(std::size(codes))] % 3, operand(depth));
        case 4:
        case 5: return makeBinaryOperation(codes[pick(std::size(codes))], operand(depth), operand(depth));
        case 6:
        case 7: return makeSwitch(operand(depth), operand(depth), operand(depth));
        default: return ordering();
        }
    }

    static constexpr const char *names[] = {"PE", "PE2", "PJ", "PI", "PB", "PS", "PR", "PT", "PU", "PN", "PX", "PW"};
    // Codes 1 to 4 stand twice and come up twice as often as the others.
    static constexpr int32_t codes[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, -1, (int32_t)0x80000000};

private:
    size_t pick(size_t n) { return rng_() % n; }

    /* An enumerated parameter ordered against a value that may be in its
    ** list, on either side. */
    Rel ordering()
    {
        static const char *const enumerated[] = {"PE", "PE2", "PX", "PB", "PN", "PR"};
        // No enumeration of the model lists 'other', so ordering it against PE finds no position.
        static const char *const levels[] = {"low", "mid", "high", "other"};
        Rel p = makeReference(enumerated[pick(std::size(enumerated))]);
        Rel v;
        switch (pick(4)) {
        case 0: v = lit(vIcon(pick(2) ? "a" : "z")); break;
        case 1: v = lit(vBool((unsigned char)pick(2))); break;
        default: v = makeLiteral(xstring(levels[pick(std::size(levels))])); break;
        }
        // Only less and greater are drawn, because equality takes no notice of an enumeration.
        const int32_t code = pick(2) ? ND_REL_LESS : ND_REL_GREATER;
        return pick(2) ? makeBinaryOperation(code, p, v) : makeBinaryOperation(code, v, p);
    }

    // About one operand in 25 is a null relation, so incomplete trees are covered too.
    Rel operand(int depth) { return pick(25) == 0 ? Rel() : tree(depth - 1); }

    Val literal()
    {
        // The large values make sums overflow: 2147483000 + 2147483000 wraps to -1296. INT_MIN,
        // the unset number that is written as a null element, is not among them.
        static const int32_t ints[] = {0, 1, -1, 2, 3, INT_MAX, INT_MIN + 1, 2147483000};
        static const double reals[] = {0.0, -3.0, 1.5, -2.25, 1e300, 0.1, std::nan(""), INFINITY};
        // Null and empty are different strings here, and the two-byte \xc3\xa9 sorts after z only
        // if bytes compare as unsigned.
        static const char *const strings[] = {nullptr,    "",    "a",   "B",    "ab",    "abc",  "z",
                                              "\xc3\xa9", "low", "mid", "high", "other", "10:00"};
        static const unsigned char bytes[] = {0, 1, 0x80};
        const char *s = strings[pick(std::size(strings))];
        switch (pick(12)) {
        case 0:
        case 1: return vBool(bytes[pick(std::size(bytes))]);
        case 2:
        case 3: return vInt(ints[pick(std::size(ints))]);
        case 4: return vReal(reals[pick(std::size(reals))]);
        case 5:
        case 6: return vStr(s);
        case 7: return vTime(s);
        case 8: return vIcon(pick(4) ? s : nullptr);
        case 9: return vLink(pick(4) ? s : nullptr);
        case 10: return vUser(pick(4) ? s : nullptr);
        default: return pick(2) ? vUnset() : Val(new ND_Value_L03_i());
        }
    }

    std::mt19937 rng_;
};

TEST(NdRelationDifferential, RandomTreesAgreeWithThePythonReference)
{
    xrchandle<ND_ParamDefArr_L03> defs(ND_ParamDefArr_L03::create());
    xrchandle<ND_ValueDict_L03> first(ND_ValueDict_L03::create()), second(ND_ValueDict_L03::create());
    xrchandle<ND_ParamArray> params(ND_ParamArray::create());
    xrchandle<ND_EnumRestriction_L03> levels = enumeration({vStr("low"), vStr("mid"), vStr("high")});
    defs->append(definition("PE", levels));
    // By index mid is at 1, high at 2 and the second mid at 3. The first match has to count, or
    // mid would rank above high.
    defs->append(definition("PE2", enumeration({nullptr, vStr("mid"), vStr("high"), vStr("mid")})));
    defs->append(definition("PB", enumeration({vBool(1), vBool(0)})));
    defs->append(definition("PR", enumeration({vReal(1.5)})));
    defs->append(definition("PN", nullptr, true));
    defs->append(definition("PX", enumeration({vIcon("a"), vUser("a"), vIcon("z"), vUser("B")})));
    first->set("PE", vStr("mid"));
    first->set("PI", vInt(5));
    first->set("PS", vStr("ab"));
    first->set("PX", vIcon("z"));
    second->set("PE2", vStr("high"));
    // PI and PS each have a value in two places, so the order in which the sources are searched
    // shows in the results.
    second->set("PI", vInt(9));
    second->set("PB", vBool(0));
    second->set("PR", vReal(1.5));
    second->set("PW", vUser("B"));
    xrchandle<ND_SimpleValue_J03> three(new ND_SimpleValue_J03_i()), ten(new ND_SimpleValue_J03_i());
    three->setInteger(3);
    ten->setTimeString("10:00");
    params->append(parameterJ03("PJ", three));
    params->append(parameterJ03("PT", ten));
    params->append(parameterJ03("PS", ten));

    xrchandle<xanysequence> doc(xanysequence_new());
    // The model's four objects lead the document in this order and the trees follow, so tree i is
    // entry i + 4.
    for (xobject *o : {xobjectof(defs.get()), xobjectof(first.get()), xobjectof(second.get()), xobjectof(params.get())})
        doc->append(xany(o));
    TreeMaker maker(20261215);
    std::vector<Rel> trees;
    for (int i = 0; i < 400; i++) {
        // Depths cycle through 1 to 5, which makes 80 trees of each.
        trees.push_back(maker.tree(1 + i % 5));
        doc->append(xany(xobjectof(trees.back().get())));
    }
    VyrTestDir dir;
    const std::string path = dir / "trees.xml";
    {
        std::string text = ndbindtest::write(xany(xobjectof(doc.get())));
        ASSERT_FALSE(text.empty());
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fwrite(text.data(), 1, text.size(), f);
        // Closing writes out the buffer; the command below could otherwise read a cut document.
        fclose(f);
    }
    // Standard error joins the output, so a Python traceback shows up in the failure message as
    // the line that did not match.
    std::istringstream lines(
        testCommandOutput("python3 " VYR_FIXTURE_DIR "/../nd/nd_relation_ref.py " + path + " 2>&1"));
    RelationResolver resolver(defs, first, second, params);
    int nonNull = 0;
    // Line i of the output answers tree i. A missing line stops the test, because the later trees
    // would have no answer either.
    for (size_t i = 0; i < trees.size(); i++) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected)) << "the reference stopped at tree " << i;
        std::string ours = describe(trees[i]->evaluate(resolver));
        EXPECT_EQ(ours, expected) << "tree " << i << "\n" << ndbindtest::describe(xany(xobjectof(trees[i].get())));
        nonNull += ours != "null";
    }
    // The trees reach results, not only the null of a mismatch.
    EXPECT_GT(nonNull, 100);
}

} // namespace
