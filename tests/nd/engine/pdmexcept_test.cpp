/*
 * Checks the PDM exception type and the helpers that throw, report and print it. The exception
 * tests follow its two texts through copying, assignment and the death of the source object. The
 * abstract check runs against a small stand-alone item that counts how often its name is asked
 * for. The reporting tests capture the core output and compare it as one string, so the order of
 * the calls matters, and a fatal message is tried in a child process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include "nd/engine/pdmexcept.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

std::string text(const char *s) { return s ? s : "<null>"; }

TEST(PdmException, KeepsPrivateCopiesOfItsTexts)
{
    char where[] = "Metamodel::import (PDMObject*)";
    char message[] = "import failed";
    // The optional lets the test destroy the original at a chosen moment. Both source arrays are
    // then overwritten and the original is reset, so a copy that merely shared a pointer would
    // show an X or read freed memory.
    std::optional<PDMException> first(std::in_place, where, message);
    where[0] = message[0] = 'X';
    PDMException copy(*first);
    first.reset();
    EXPECT_EQ(text(copy.get_where()), "Metamodel::import (PDMObject*)");
    EXPECT_EQ(text(copy.get_message()), "import failed");

    PDMException assigned(nullptr, "other");
    assigned = copy;
    EXPECT_EQ(text(assigned.get_where()), "Metamodel::import (PDMObject*)");
    assigned = assigned;
    EXPECT_EQ(text(assigned.get_message()), "import failed");

    // Null texts must stay null through a copy; they are not turned into empty strings or a
    // placeholder.
    const PDMException nulls(nullptr, nullptr);
    const PDMException nulls_copy(nulls);
    EXPECT_EQ(nulls_copy.get_where(), nullptr);
    EXPECT_EQ(nulls_copy.get_message(), nullptr);
}

TEST(PdmException, IsThrownByValueAndCaughtByReference)
{
    try {
        throw PDMException("w", "m");
    } catch (const PDMException &e) {
        EXPECT_EQ(text(e.get_where()), "w");
        EXPECT_EQ(text(e.get_message()), "m");
        return;
    }
    FAIL();
}

struct Item {
    bool data;
    const char *name;
    // Mutable because get_name() is const yet has to count its calls.
    mutable int name_calls = 0;
    bool has_model_data() const { return data; }
    const char *get_name() const
    {
        ++name_calls;
        return name;
    }
};

TEST(PdmCheckAbstract, ThrowsWithTheNameOnlyWithoutModelData)
{
    const struct {
        Item item;
        const char *message; /* null: no throw */
    } cases[] = {
        {{true, "bolt.prt"}, nullptr},
        {{false, "bolt.prt"}, "bolt.prt: I'm abstract"},
        {{false, nullptr}, "<NULL>: I'm abstract"},
        /* A name is data, never a format. */
        {{false, "%s%n%ws.prt"}, "%s%n%ws.prt: I'm abstract"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.item.name));
        if (!c.message) {
            EXPECT_NO_THROW(check_abstract(c.item, "Metamodel::get_revision ()"));
            // With model data present the name is not even fetched, so the passing case costs no
            // name lookup.
            EXPECT_EQ(c.item.name_calls, 0);
            continue;
        }
        try {
            check_abstract(c.item, "Metamodel::get_revision ()");
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "no throw";
        } catch (const PDMException &e) {
            EXPECT_EQ(text(e.get_where()), "Metamodel::get_revision ()");
            EXPECT_EQ(text(e.get_message()), c.message);
        }
    }
}

TEST(PdmReport, WritesOneWarningLineOnTheCoreOutput)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    report_pdm_exception(PDMException("Metamodel::add_instance()", "import failed"));
    report_pdm_exception(PDMException(nullptr, "name is NULL"));
    report_pdm_exception(PDMException("w", nullptr));
    report_pdm_exception(PDMException("%s%n", "100%d"));
    print_mdimpex("plain", false);
    print_mdimpex(nullptr, false);
    // A null place or message prints as empty text around the " : " separator, while
    // print_mdimpex() given null prints <NULL>. Percent signs come out unchanged in both
    // positions.
    EXPECT_EQ(capture.take(), "MDIMPEX WARNING: Metamodel::add_instance() : import failed\n"
                              "MDIMPEX WARNING:  : name is NULL\n"
                              "MDIMPEX WARNING: w : \n"
                              "MDIMPEX WARNING: %s%n : 100%d\n"
                              "MDIMPEX WARNING: plain\n"
                              "MDIMPEX WARNING: <NULL>\n");
}

TEST(PdmReportDeathTest, AnErrorEndsTheProcess)
{
    // The statement runs in a child process whose standard output is sent to standard error, the
    // stream a death test reads. The empty pattern matches whatever was written, so only the
    // abnormal end is checked.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            print_mdimpex("broken", true);
        },
        "");
}

TEST(PdmText, NullReadsNull)
{
    EXPECT_STREQ(pdm_text(nullptr), "<NULL>");
    EXPECT_STREQ(pdm_text("a"), "a");
    EXPECT_STREQ(pdm_wtext(nullptr), "<NULL>");
    // U+00E4 becomes the two UTF-8 bytes C3 A4, so the wide text is converted and not cut to one
    // byte per character.
    EXPECT_STREQ(pdm_wtext(u"B\u00e4r"), "B\xc3\xa4r");
}

} // namespace
