/*
** The property map's tagged text form: reading a table of texts, the round
** trip of every type through several OPEN/CLOSE pairs, large maps.
*/
#include "basictk/baselib/logging/qmopropmap.h"
#include "tests/basictk/baselib/logging/qmoprops_testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

/* Every field as "name:type=value" in name order, groups in braces. */
std::string Dump(qmoProperties *set)
{
    std::string out;
    qmoPropIter *it = set->CreateIter();
    // The iterator is held by this reference from here to the Release after the loop.
    it->AddRef();
    for (it->_Reset(); !it->_IsDone(); it->_Next()) {
        out.append(it->GetName()).append(":").append(std::to_string(it->GetTypeOf())).append("=");
        if (it->IsNestedGroup()) {
            // A group has no value text of its own, so it is fetched by name and dumped by a
            // recursive call; its fields then stand between the braces.
            out.append("{").append(Dump(set->GetNestedGroup(it->GetName(), nullptr))).append("}");
        } else {
            // The status of GetValue is not looked at: a field for which it writes nothing prints
            // as empty, like "a:-3=;" in the table below.
            qmoString text("");
            it->GetValue(&text);
            out += text.c_str();
        }
        // A Protected field ends in "!;", so two maps that differ only in that flag give different
        // dumps.
        out += it->GetCurField()->IsProtected() ? "!;" : ";";
    }
    it->Release();
    return out;
}

// One text to read, the status FromString must answer, and the Dump of the map afterwards. The
// rows with a parse status expect an empty dump, since fields read before the error do not stay
// either.
struct ReadRow {
    const char *text;
    QmoErrorT status;
    const char *dump;
};

TEST(PropertyMapText, ReadTable)
{
    std::string deep;
    for (int i = 0; i < 65; i++)
        deep += "<a:g>";
    const std::string deepOk = std::string(64, '\0');
    // The numbers in the dumps are type codes: 14 Int, 16 Long, 19 Double, 21 Bool, 25 Char, 30
    // String, -2 a group, -3 an unknown type letter. Inside a group the tags use \x05 and \x06 in
    // place of the outer pair. Those literals are split because a hex escape takes in every hex
    // digit after it: "\x05a" would be the single character 0x5a.
    const ReadRow rows[] = {
        {"", E_OK, ""},
        {"plain text", E_OK, ""},
        {"<n:i>3</n><s:s>ab</s>", E_OK, "n:14=3;s:30=ab;"},
        {"junk <n:i>3</n> between <m:l>-4</m> after", E_OK, "m:16=-4;n:14=3;"},
        {"<a:i>x</a>", E_PARSE_INT, ""},
        {"<b:i>1</b><a:i>x</a>", E_PARSE_INT, ""},
        {"<a:i>1</b>", E_PARSE_ERROR, ""},
        {"<a:i>1", E_PARSE_ERROR, ""},
        {"<a:i>1</a", E_PARSE_ERROR, ""},
        {"</a>", E_PARSE_ERROR, ""},
        {"<>x</>", E_PARSE_ERROR, ""},
        {"<a:i>1</a><a:i>2</a>", E_OK, "a:14=2;"},
        {"<a:s>x</a><a:i>2</a>", E_OK, "a:14=2;"},
        {"<a:q>zz</a>", E_OK, "a:-3=;"},
        {"<s:s>x>y</s>", E_OK, "s:30=x>y;"},
        {"<s:s>a<b</s>", E_PARSE_ERROR, ""},
        {"<s:s>a<b:x>c</b>d</s>", E_OK, "s:30=a<b:x>c</b>d;"},
        {"<s:s></s>", E_OK, "s:30=;"},
        {"<c:c></c>", E_PARSE_CHAR, ""},
        {"<b:b>yes</b><f:f>-0.25</f><c:c> </c>", E_OK, "b:21=t;c:25= ;f:19=-2.50000000000000000e-01;"},
        {"<b:b>1</b>", E_PARSE_BOOL, ""},
        {"<l:l>9223372036854775808</l>", E_PARSE_LONG, ""},
        {"<f:f>x</f>", E_PARSE_DOUBLE, ""},
        {"<p:p>q</p>", E_PARSE_POINTER, ""},
        {"<g:g>\x05"
         "a:i\x06"
         "1\x05/a\x06</g>",
         E_OK, "g:-2={a:14=1;};"},
        {"<g:g>\x05"
         "a:i\x06"
         "x\x05/a\x06</g>",
         E_PARSE_INT, ""},
        {"<g:g>\x05"
         "a:i\x06"
         "1\x05/b\x06</g>",
         E_PARSE_ERROR, ""},
        {deep.c_str(), E_PARSE_ERROR, ""},
    };
    for (const ReadRow &row : rows) {
        SCOPED_TRACE(row.text);
        MapRef map;
        // A field from before the read. No row expects it in the dump, so FromString must empty
        // the map first, even for the empty text and for texts that fail.
        map->AddInt("old", 1);
        EXPECT_EQ(map->FromString(row.text, '<', '>'), row.status);
        EXPECT_EQ(Dump(map.map), row.dump);
    }
    MapRef map;
    map->AddInt("old", 1);
    // A null text is refused before the map is emptied, so "old" is still there and the count
    // stays 1.
    EXPECT_EQ(map->FromString(nullptr, '<', '>'), E_INVALID_ARG);
    EXPECT_EQ(map->Count(), 1u);
}

TEST(PropertyMapText, SixtyFourOpenTagsAreAccepted)
{
    /* 63 same-level tags inside one element pair up; a 65th pending is refused. */
    std::string text = "<s:s>";
    for (int i = 0; i < 63; i++)
        text += "<t:x>";
    for (int i = 0; i < 63; i++)
        text += "</t>";
    text += "</s>";
    MapRef map;
    EXPECT_EQ(map->FromString(text.c_str(), '<', '>'), E_OK);
    // The inner tags are only paired up; they stay part of the value of "s" and make no fields.
    EXPECT_EQ(map->Count(), 1u);
    // Position 5 is just behind "<s:s>" and size - 4 just before "</s>", so the extra pair goes
    // inside the element and makes 65 tags pending at the deepest point.
    text.insert(5, "<t:x>");
    text.insert(text.size() - 4, "</t>");
    EXPECT_EQ(map->FromString(text.c_str(), '<', '>'), E_PARSE_ERROR);
    // The "s" from the successful read above is gone as well.
    EXPECT_EQ(map->Count(), 0u);
}

void FillEveryType(qmoProperties *set)
{
    set->AddChar("c", 'q');
    set->AddInt("i", INT32_MIN);
    set->AddLong("l", INT64_MAX);
    set->AddDouble("d", 0.1);
    // The negative subnormal nearest to zero: a formatter or parser that loses precision or the
    // sign turns it into some other value.
    set->AddDouble("tiny", -4.9406564584124654e-324);
    set->AddBool("b", true);
    set->AddString("s", "a string");
    set->AddString("empty", "");
    // Each set stores its own address, so the three levels hold different pointers.
    set->AddPointer("p", set);
    set->AddInt("t", 7);
    set->MarkTransient("t");
    set->MarkProtected("s");
}

TEST(PropertyMapText, RoundTripOfEveryTypeAndNestedGroups)
{
    MapRef map;
    FillEveryType(map.map);
    qmoProperties *g = map->CreateNestedGroup("g", nullptr);
    FillEveryType(g);
    FillEveryType(g->CreateNestedGroup("inner", nullptr));
    /* What a reader gets back: no Transient field, Protected not written. */
    qmoProperties *expected = map->Clone();
    expected->AddRef();
    expected->ClearProtected("s");
    expected->GetNestedGroup("g", nullptr)->ClearProtected("s");
    expected->GetNestedGroup("g", nullptr)->GetNestedGroup("inner", nullptr)->ClearProtected("s");
    // Dump descends into groups, so this one search covers all three levels.
    EXPECT_EQ(Dump(expected).find("t:14"), std::string::npos);

    const char pairs[][2] = {{'<', '>'}, {'[', ']'}, {'{', '}'}, {'\x01', '\x02'}, {'(', ')'}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair[0]);
        qmoString text;
        ASSERT_EQ(map->ToString(&text, pair[0], pair[1]), E_OK);
        EXPECT_EQ(std::string(text.c_str()).find("<t:i>"), std::string::npos);
        MapRef back;
        ASSERT_EQ(back->FromString(text.c_str(), pair[0], pair[1]), E_OK);
        EXPECT_EQ(Dump(back.map), Dump(expected));
        double tiny = 0;
        EXPECT_EQ(back->GetDoubleValueOf("tiny", &tiny), E_OK);
        // Neither a flush to zero nor a lost sign passes.
        EXPECT_TRUE(std::signbit(tiny) && tiny != 0);
    }
    expected->Release();
}

TEST(PropertyMapText, ExactTextAndEmptyMap)
{
    MapRef map;
    // The old content must be replaced: an empty map gives "", not "x".
    qmoString text("x");
    EXPECT_EQ(map->ToString(&text, '<', '>'), E_OK);
    EXPECT_STREQ(text.c_str(), "");
    map->AddInt("n", 3);
    map->AddString("s", "ab");
    map->CreateNestedGroup("g", nullptr)->AddBool("b", false);
    // This read drops the three fields added above; the group and "s" are added again below. "u"
    // has no place in the expected text, so a field of such a type is not written out.
    map->FromString("<n:i>3</n><u:z>v</u>", '<', '>');
    map->CreateNestedGroup("g", nullptr)->AddBool("b", false);
    map->AddString("s", "ab");
    EXPECT_EQ(map->ToString(&text, '<', '>'), E_OK);
    EXPECT_STREQ(text.c_str(), "<g:g>\x05"
                               "b:b\x06"
                               "f\x05/b\x06</g><n:i>3</n><s:s>ab</s>");
    EXPECT_EQ(map->ToString(nullptr, '<', '>'), E_INVALID_ARG);
}

TEST(PropertyMapText, LargeMapsCrossTheBufferChain)
{
    MapRef map;
    std::string big(10000, 'v');
    // Even numbers become Doubles, odd ones Strings of three times their number: 3 characters for
    // f1, 5997 for f1999, about three million in all.
    for (int i = 0; i < 2000; i++) {
        std::string name = std::to_string(i).insert(0, 1, 'f');
        if (i % 2)
            map->AddString(name.c_str(), big.substr(0, (size_t)i * 3).c_str());
        else
            map->AddDouble(name.c_str(), i / 7.0);
    }
    qmoString text;
    ASSERT_EQ(map->ToString(&text, '<', '>'), E_OK);
    MapRef back;
    ASSERT_EQ(back->FromString(text.c_str(), '<', '>'), E_OK);
    EXPECT_EQ(Dump(back.map), Dump(map.map));
    qmoString again;
    ASSERT_EQ(back->ToString(&again, '<', '>'), E_OK);
    // Writing the map that was read back gives the same text again, byte for byte.
    EXPECT_STREQ(again.c_str(), text.c_str());
}

} // namespace
