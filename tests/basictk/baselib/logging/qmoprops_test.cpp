/*
** Typed property sets over the property map: the typed operations, their
** statuses, the text of single values (against Python), the iterator.
*/
#include "basictk/baselib/logging/qmopropmap.h"
#include "tests/basictk/baselib/logging/qmoprops_testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/vyrtestpy.h"

namespace {

// Gives the field's value text, or "status N" when GetValueOf fails, so one column of the table
// can expect either. In the rows, 43 comes from a missing name, 39 from a group and 35 from the
// empty name.
std::string ValueText(qmoProperties *set, const char *name)
{
    // If GetValueOf answered E_OK without writing, "<unset>" would show up in the comparison.
    qmoString text("<unset>");
    QmoErrorT st = set->GetValueOf(name, &text);
    if (st != E_OK)
        return "status " + std::to_string(st);
    return text.c_str();
}

struct EdgeRow {
    const char *what;
    std::function<QmoErrorT(qmoPropertyMap *)> run; /* the last operation's status is checked */
    QmoErrorT status;
    const char *field;    /* then the field's value text ... */
    const char *expected; /* ... "status N" when it has none */
};

TEST(PropertySet, EdgeCasesTable)
{
    // Three rules run through the rows. Adding a name that exists with the same type answers
    // E_ALREADY_EXISTS but still stores the new value, while setting it answers E_OK. A CreateAs
    // call that fails leaves no field behind, hence "status 43". An operation that is refused on
    // an existing field leaves its old value in place.
    const EdgeRow rows[] = {
        {"add twice keeps the type and the value",
         [](qmoPropertyMap *m) {
             EXPECT_EQ(m->AddInt("n", 5), E_OK);
             return m->AddInt("n", 5);
         },
         E_ALREADY_EXISTS, "n", "5"},
        {"add of another type changes nothing",
         [](qmoPropertyMap *m) {
             m->AddInt("n", 5);
             // The types must match for the value to be replaced: the field stays an Int with 5
             // and does not become 1.0.
             return m->AddDouble("n", 1.0);
         },
         E_TYPE_MISMATCH, "n", "5"},
        {"add of the same type replaces the value",
         [](qmoPropertyMap *m) {
             m->AddString("s", "a");
             // A null text counts as the empty string here, whereas the set and create calls in
             // the rows below refuse null with E_INVALID_ARG.
             return m->AddString("s", nullptr);
         },
         E_ALREADY_EXISTS, "s", ""},
        {"create from a text that is no number", [](qmoPropertyMap *m) { return m->CreateAsInt("n", "x7"); },
         E_PARSE_INT, "n", "status 43"},
        {"create from blanks, a number and junk", [](qmoPropertyMap *m) { return m->CreateAsInt("n", " 7z"); }, E_OK,
         "n", "7"},
        {"create from a null text", [](qmoPropertyMap *m) { return m->CreateAsLong("n", nullptr); }, E_INVALID_ARG, "n",
         "status 43"},
        {"create a Long beyond 32 bits", [](qmoPropertyMap *m) { return m->CreateAsLong("n", "-5000000000"); }, E_OK,
         "n", "-5000000000"},
        {"create a Bool from a word", [](qmoPropertyMap *m) { return m->CreateAsBool("b", "no"); }, E_OK, "b", "f"},
        {"create a Char keeps a blank", [](qmoPropertyMap *m) { return m->CreateAsChar("c", " x"); }, E_OK, "c", " "},
        {"create a Char from nothing", [](qmoPropertyMap *m) { return m->CreateAsChar("c", ""); }, E_PARSE_CHAR, "c",
         "status 43"},
        {"create a Double", [](qmoPropertyMap *m) { return m->CreateAsDouble("d", "0.5"); }, E_OK, "d",
         "5.00000000000000000e-01"},
        {"create a Double from junk", [](qmoPropertyMap *m) { return m->CreateAsDouble("d", "x"); }, E_PARSE_DOUBLE,
         "d", "status 43"},
        {"create a Pointer from junk", [](qmoPropertyMap *m) { return m->CreateAsPointer("p", "zz"); }, E_PARSE_POINTER,
         "p", "status 43"},
        {"set a new field makes a String", [](qmoPropertyMap *m) { return m->SetValueOf("new", "abc"); }, E_OK, "new",
         "abc"},
        {"set an Int from junk keeps the old number",
         [](qmoPropertyMap *m) {
             m->AddInt("n", 9);
             // The text must parse before anything is stored, so 9 survives.
             return m->SetValueOf("n", "abc");
         },
         E_PARSE_INT, "n", "9"},
        {"set an existing Int answers 0",
         [](qmoPropertyMap *m) {
             m->AddInt("n", 9);
             return m->SetValueOf("n", "-12");
         },
         E_OK, "n", "-12"},
        {"set with a null text changes nothing",
         [](qmoPropertyMap *m) {
             m->AddInt("n", 9);
             return m->SetValueOf("n", nullptr);
         },
         E_INVALID_ARG, "n", "9"},
        {"set a nested group",
         [](qmoPropertyMap *m) {
             m->CreateNestedGroup("g", nullptr);
             return m->SetValueOf("g", "1");
         },
         E_WRONG_TYPE, "g", "status 39"},
        {"Bool accepts yes",
         [](qmoPropertyMap *m) {
             // The field starts with the opposite value, so "t" can only come from the call.
             m->AddBool("b", false);
             return m->SetValueOf("b", "yes");
         },
         E_OK, "b", "t"},
        {"Bool accepts True",
         [](qmoPropertyMap *m) {
             m->AddBool("b", false);
             return m->SetValueOf("b", "True");
         },
         E_OK, "b", "t"},
        {"Bool accepts f",
         [](qmoPropertyMap *m) {
             m->AddBool("b", true);
             return m->SetValueOf("b", "f");
         },
         E_OK, "b", "f"},
        {"Bool accepts NO",
         [](qmoPropertyMap *m) {
             m->AddBool("b", true);
             return m->SetValueOf("b", "NO");
         },
         E_OK, "b", "f"},
        {"Bool refuses a leading blank",
         [](qmoPropertyMap *m) {
             m->AddBool("b", true);
             // Bool words must match from the first character, unlike integers, where " 7z" is
             // read as 7.
             return m->SetValueOf("b", " yes");
         },
         E_PARSE_BOOL, "b", "t"},
        {"Bool refuses 1",
         [](qmoPropertyMap *m) {
             // Starts as false, so a "1" taken for true would show as "t".
             m->AddBool("b", false);
             return m->SetValueOf("b", "1");
         },
         E_PARSE_BOOL, "b", "f"},
        {"a Char holding NUL reads as the empty text", [](qmoPropertyMap *m) { return m->AddChar("c", '\0'); }, E_OK,
         "c", ""},
        {"name and value split at delimiter runs",
         [](qmoPropertyMap *m) { return m->SetNameValue("  mode   fast and safe  ", " "); }, E_OK, "mode",
         "fast and safe"},
        {"a name alone gives the empty value", [](qmoPropertyMap *m) { return m->SetNameValue("\tmode\t", " \t"); },
         E_OK, "mode", ""},
        {"an empty name-value text", [](qmoPropertyMap *m) { return m->SetNameValue("", " "); }, E_INVALID_ARG, "x",
         "status 43"},
        {"remove a missing name", [](qmoPropertyMap *m) { return m->Remove("x"); }, E_NOT_FOUND, "x", "status 43"},
        {"remove an existing name",
         [](qmoPropertyMap *m) {
             m->AddString("x", "v");
             // Once removed, the name answers like one that was never added.
             return m->Remove("x");
         },
         E_OK, "x", "status 43"},
        {"mark a missing name", [](qmoPropertyMap *m) { return m->MarkTransient("x"); }, E_NOT_FOUND, "x", "status 43"},
        {"get a String into no string",
         [](qmoPropertyMap *m) {
             m->AddString("s", "v");
             return m->GetStringValueOf("s", nullptr);
         },
         E_INVALID_ARG, "s", "v"},
        {"typed get of another type",
         [](qmoPropertyMap *m) {
             int32_t i = 0;
             m->AddString("s", "v");
             // The typed getters do not convert: a String is not parsed as an Int, whatever its
             // text.
             return m->GetIntValueOf("s", &i);
         },
         E_TYPE_MISMATCH, "s", "v"},
        {"typed set of a missing name", [](qmoPropertyMap *m) { return m->SetDoubleValueOf("d", 1.0); }, E_NOT_FOUND,
         "d", "status 43"},
        {"typed set of the type",
         [](qmoPropertyMap *m) {
             m->AddLong("l", 1);
             // The lowest 64-bit value shows that nothing on the way narrows a Long to 32 bits.
             return m->SetLongValueOf("l", INT64_MIN);
         },
         E_OK, "l", "-9223372036854775808"},
        {"an empty name", [](qmoPropertyMap *m) { return m->AddInt("", 1); }, E_INVALID_ARG, "", "status 35"},
        {"a null name", [](qmoPropertyMap *m) { return m->SetValueOf(nullptr, "1"); }, E_INVALID_ARG, "x", "status 43"},
        {"value text of a group", [](qmoPropertyMap *m) { return m->CreateNestedGroup("g", nullptr) ? 0 : 1; }, E_OK,
         "g", "status 39"},
        {"group text into a new group", [](qmoPropertyMap *m) { return m->AddToNestedGroup("g", "level  3", " "); },
         E_OK, "g", "status 39"},
    };
    for (const EdgeRow &row : rows) {
        SCOPED_TRACE(row.what);
        // A new map for each row, so no row sees another's fields.
        MapRef map;
        EXPECT_EQ(row.run(map.map), row.status);
        // Also read after a failed operation, to show what the failure left in the map.
        EXPECT_EQ(ValueText(map.map, row.field), row.expected);
    }
}

TEST(PropertySet, NestedGroupsAndFlags)
{
    MapRef map;
    QmoErrorT st = E_OK;
    qmoProperties *g = map->CreateNestedGroup("g", &st);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(st, E_OK);
    // Asking for an existing group gives back the same object. The status tells the caller that it
    // was not created just now, and that status is then the failed one passed to the next call.
    EXPECT_EQ(map->CreateNestedGroup("g", &st), g);
    EXPECT_EQ(st, E_ALREADY_EXISTS);
    /* A failed chain does nothing. */
    EXPECT_EQ(map->CreateNestedGroup("h", &st), nullptr);
    EXPECT_FALSE(map->Contains("h"));

    EXPECT_EQ(map->AddToNestedGroup("g", "level 3", " "), E_OK);
    // The group "h" does not exist yet and is made on demand. The text is split at the first run
    // of delimiters only: name "k", value "v w".
    EXPECT_EQ(map->AddToNestedGroup("h", "k v w", " "), E_OK);
    EXPECT_EQ(ValueText(g, "level"), "3");
    EXPECT_EQ(ValueText(map->GetNestedGroup("h", nullptr), "k"), "v w");
    EXPECT_TRUE(map->IsNestedGroup("g"));
    EXPECT_FALSE(map->IsProperty("g"));

    map->AddInt("x", 1);
    st = E_OK;
    EXPECT_EQ(map->GetNestedGroup("x", &st), nullptr);
    EXPECT_EQ(st, E_TYPE_MISMATCH);
    // The reset matters: with E_TYPE_MISMATCH still in st, the create below would return null with
    // that same status without looking at "x".
    st = E_OK;
    EXPECT_EQ(map->CreateNestedGroup("x", &st), nullptr);
    EXPECT_EQ(st, E_TYPE_MISMATCH);
    EXPECT_EQ(map->AddToNestedGroup("x", "a b", " "), E_TYPE_MISMATCH);
    // The failed calls have not turned "x" into a group.
    EXPECT_TRUE(map->IsProperty("x"));

    QmoTypeT type = QMO_TYPE_UNDEFINED;
    EXPECT_EQ(map->GetTypeOf("x", &type), E_OK);
    EXPECT_EQ(type, QMO_TYPE_INT);
    EXPECT_EQ(map->GetTypeOf("x", nullptr), E_INVALID_ARG);
    EXPECT_EQ(map->GetTypeOf("y", &type), E_NOT_FOUND);

    EXPECT_EQ(map->MarkProtected("x"), E_OK);
    // The flags belong to the field, so a group can carry them like a value.
    EXPECT_EQ(map->MarkTransient("g"), E_OK);
    EXPECT_EQ(map->ClearTransient("g"), E_OK);
    EXPECT_EQ(map->Remove("g"), E_OK);
    // "h" and "x" are left.
    EXPECT_EQ(map->Count(), 2u);
}

/* A set whose new fields are groups and which knows only names starting
** with "k": the hooks SetValueOf consults. */
class KeyedMap : public qmoPropertyMap {
public:
    // Reads the first character unchecked, so the name must not be null.
    bool IsAwareOf(const char *name) override { return name[0] == 'k'; }

private:
    // SetValueOf asks for this type when the name is new; AddInt brings its own type and does not
    // need it.
    QmoTypeT DoGetNewFieldType(const char *) override { return QMO_TYPE_GROUP; }
};

TEST(PropertySet, AwarenessAndNewFieldType)
{
    // MapRef makes a plain qmoPropertyMap, so the reference to this subclass is counted by hand.
    KeyedMap *map = new KeyedMap;
    map->AddRef();
    // The awareness hook refuses "x" whichever way the field would be made.
    EXPECT_EQ(map->SetValueOf("x", "1"), E_UNSUPPORTED);
    EXPECT_EQ(map->AddInt("x", 1), E_UNSUPPORTED);
    // The name is accepted, but the new field would be a group, which takes no text; the check
    // below shows that no empty group is left behind.
    EXPECT_EQ(map->SetValueOf("k", "1"), E_WRONG_TYPE);
    EXPECT_FALSE(map->Contains("k"));
    EXPECT_EQ(map->AddInt("k", 1), E_OK);
    // The field now exists as an Int, so its own type decides how "2" is read and the hook's group
    // type plays no part.
    EXPECT_EQ(map->SetValueOf("k", "2"), E_OK);
    map->Release();
}

TEST(PropertySet, CopiesAreDeepAndSkipTransient)
{
    MapRef map;
    map->AddString("s", "text");
    map->AddInt("t", 1);
    map->MarkTransient("t");
    map->AddInt("p", 2);
    // Protected, unlike Transient, does not keep a field out of a copy: "p" is expected in the
    // clone with its value.
    map->MarkProtected("p");
    qmoProperties *g = map->CreateNestedGroup("g", nullptr);
    g->AddString("inner", "v");
    // A Transient field one level down, to show that the rule is applied inside groups too.
    g->AddInt("gone", 3);
    g->MarkTransient("gone");

    qmoProperties *copy = map->Clone();
    ASSERT_NE(copy, nullptr);
    copy->AddRef();
    EXPECT_FALSE(copy->Contains("t"));
    EXPECT_EQ(ValueText(copy, "p"), "2");
    qmoProperties *cg = copy->GetNestedGroup("g", nullptr);
    ASSERT_NE(cg, nullptr);
    // The copy has a group object of its own; a shared one would let the change to "inner" below
    // reach the clone.
    EXPECT_NE(cg, g);
    EXPECT_FALSE(cg->Contains("gone"));
    /* Changing the original leaves the copy alone. */
    map->SetStringValueOf("s", "changed");
    g->SetStringValueOf("inner", "changed");
    EXPECT_EQ(ValueText(copy, "s"), "text");
    EXPECT_EQ(ValueText(cg, "inner"), "v");
    qmoObject *object = copy->CloneObject();
    ASSERT_NE(object, nullptr);
    object->Release();
    copy->Release();

    qmoPropertyMap::MapPropField field("f", QMO_TYPE_STRING);
    field.value.s = new qmoString("x");
    qmoPropertyMap::MapPropField other("o");
    // Made with a name only; the assignment must bring the type along with the value.
    other = field;
    // Equal pointers would mean that the two fields share one string. The assignment has to make a
    // second string with the same text.
    ASSERT_NE(other.value.s, field.value.s);
    EXPECT_STREQ(other.value.s->c_str(), "x");
    EXPECT_EQ(other.type, QMO_TYPE_STRING);
}

TEST(PropertySet, IteratorVisitsInByteOrder)
{
    MapRef map;
    map->AddInt("a", 1);
    map->AddString("B", "b");
    map->AddDouble("c", 2.5);
    map->CreateNestedGroup("_g", nullptr);
    qmoPropIter *it = map->CreateIter();
    ASSERT_NE(it, nullptr);
    it->AddRef();
    std::vector<std::string> names;
    for (it->_Reset(); !it->_IsDone(); it->_Next())
        names.push_back(it->GetName());
    // Plain byte values decide, not the alphabet: 'B' is 0x42, '_' 0x5f, 'a' 0x61 and 'c' 0x63.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_g", "a", "c"}));

    // Back to the first field, "B". Each _Next below moves on by one, so the order of the
    // following steps must stay as it is.
    it->_Reset();
    qmoString text;
    EXPECT_EQ(it->GetString(&text), E_OK);
    EXPECT_STREQ(text.c_str(), "b");
    int32_t i;
    EXPECT_EQ(it->GetInt(&i), E_TYPE_MISMATCH);
    EXPECT_EQ(it->GetString(nullptr), E_INVALID_ARG);
    // Null is refused as a place to read into but accepted as a value to set, where it means the
    // empty string.
    EXPECT_EQ(it->SetString(nullptr), E_OK);
    EXPECT_EQ(ValueText(map.map, "B"), "");
    it->_Next();
    EXPECT_TRUE(it->IsNestedGroup());
    EXPECT_EQ(it->GetValue(&text), E_WRONG_TYPE);
    it->_Next();
    // The text is parsed by the type of the current field, here the Int "a".
    EXPECT_EQ(it->SetValue("41"), E_OK);
    EXPECT_EQ(it->GetInt(&i), E_OK);
    EXPECT_EQ(i, 41);
    EXPECT_EQ(it->SetInt(42), E_OK);
    // No conversion from Double to Int, even for a whole number.
    EXPECT_EQ(it->SetDouble(1.0), E_TYPE_MISMATCH);
    // Removing does not move the iterator on to "c": the _Next after it is still needed and lands
    // exactly there.
    it->_RemoveCurrent();
    EXPECT_FALSE(map->Contains("a"));
    it->_Next();
    EXPECT_EQ(it->GetTypeOf(), QMO_TYPE_DOUBLE);
    it->_Next();
    EXPECT_TRUE(it->_IsDone());
    // Past the end there is no current field, so the name is null.
    EXPECT_EQ(it->GetName(), nullptr);
    it->Release();
}

std::string Formatted(double d)
{
    qmoString s;
    EXPECT_TRUE(qmoProperties::FormatDouble(&s, d));
    return s.c_str();
}

TEST(PropertyValues, DoublesMatchPythonAndReadBackExactly)
{
    // A fixed seed gives the same bit patterns on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261215);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.5,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // The 12 chosen values are filled up to 100000 with random bit patterns. Taking bits rather
    // than numbers spreads the values over all exponents, including the one for infinities and
    // NaNs.
    while (values.size() < 100000) {
        uint64_t bits = rng();
        // Every fourth value has its 11 exponent bits cleared; sign and fraction stay. Purely
        // random bits would do this only about once in 2048 values.
        if (values.size() % 4 == 0)
            bits &= 0x800fffffffffffffULL; /* subnormal */
        double d;
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
    }
    std::vector<std::string> inputs;
    // Python gets each double as the decimal number of its 64 bits, so no second conversion of
    // doubles to text can blur the comparison. Its script packs and unpacks in the same byte order
    // and thus gets the same double.
    for (double d : values) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        inputs.push_back(std::to_string(bits));
    }
    std::vector<std::string> expected = testPythonLines("import struct,sys\n"
                                                        "for line in open(sys.argv[1]):\n"
                                                        "    x = struct.unpack('<d', struct.pack('<Q', int(line)))[0]\n"
                                                        "    print('%.17e' % x)\n",
                                                        inputs);
    // The loop below indexes both vectors with i, so unequal lengths must end the test here.
    ASSERT_EQ(expected.size(), values.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < values.size(); i++) {
        std::string text = Formatted(values[i]);
        double back = 0.0;
        bool parsed = qmoProperties::ParseDouble(&back, text.c_str());
        // A NaN only has to come back as some NaN, since the text does not carry its payload.
        // Everything else is compared by bytes, because == would let 0.0 pass for -0.0.
        bool same = std::isnan(values[i]) ? std::isnan(back) : std::memcmp(&back, &values[i], sizeof back) == 0;
        if (text != expected[i] || !parsed || !same) {
            // The first five mismatches are printed, the rest only counted, so that a general
            // fault does not flood the output.
            if (++mismatches <= 5) {
                ADD_FAILURE() << inputs[i] << ": " << text << " / python " << expected[i] << " / read back " << parsed;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(PropertyValues, IntegersAtTheLimitsAgainstPython)
{
    // Each limit of both widths and its neighbour just outside, then blanks with a plus sign and
    // leading zeros. The last text has far more digits than a Long needs, yet its value fits: the
    // value must decide, not the length.
    const std::vector<std::string> texts = {"2147483647",
                                            "-2147483648",
                                            "2147483648",
                                            "-2147483649",
                                            "9223372036854775807",
                                            "-9223372036854775808",
                                            "9223372036854775808",
                                            "-9223372036854775809",
                                            "  +0007",
                                            "-00000000000000000000000009223372036854775808"};
    // Python's integers have no upper limit, so it also prints the values beyond 64 bits exactly,
    // without blanks, plus signs or leading zeros.
    std::vector<std::string> python = testPythonLines("import sys\n"
                                                      "for line in open(sys.argv[1]):\n"
                                                      "    print(int(line))\n",
                                                      texts);
    ASSERT_EQ(python.size(), texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE(texts[i]);
        long long exact = 0;
        bool fitsLong = true;
        try {
            exact = std::stoll(python[i]);
        } catch (const std::out_of_range &) {
            // std::stoll throws for a number beyond 64 bits, which is how the test learns that
            // ParseLong must refuse it.
            fitsLong = false;
        }
        // 2147483648, for example, fits a Long but is one above INT32_MAX, so ParseInt must return
        // false and ParseLong true.
        bool fitsInt = fitsLong && exact >= INT32_MIN && exact <= INT32_MAX;
        int32_t i32 = 0;
        int64_t i64 = 0;
        EXPECT_EQ(qmoProperties::ParseInt(&i32, texts[i].c_str()), fitsInt);
        EXPECT_EQ(qmoProperties::ParseLong(&i64, texts[i].c_str()), fitsLong);
        if (fitsInt) {
            EXPECT_EQ(i32, exact);
        }
        if (fitsLong) {
            EXPECT_EQ(i64, exact);
            qmoString back;
            EXPECT_TRUE(qmoProperties::FormatLong(&back, i64));
            // Compared with Python's form and not with the input: "  +0007" has to come back as
            // "7".
            EXPECT_EQ(std::string(back.c_str()), python[i]);
        }
    }
}

TEST(PropertyValues, PointersReadBackWithinTheBuild)
{
    int anchor = 0;
    // An ordinary address, null and the pointer with all bits set, the two ends of the range.
    for (void *p : {static_cast<void *>(&anchor), static_cast<void *>(nullptr),
                    reinterpret_cast<void *>(~static_cast<uintptr_t>(0))}) {
        qmoString text;
        ASSERT_TRUE(qmoProperties::FormatPointer(&text, p));
        // Starts as a value that is none of the three, so a parse that returns true without
        // writing fails the comparison.
        void *back = &anchor + 1;
        EXPECT_TRUE(qmoProperties::ParsePointer(&back, text.c_str())) << text.c_str();
        EXPECT_EQ(back, p) << text.c_str();
    }
}

} // namespace
