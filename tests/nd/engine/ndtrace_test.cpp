/*
** ND traces and buffer timing. Logging's mode is fixed per process at its
** first use and the tracer slots are written once, so each mode runs in a
** child of its own: without QVL_LOG_ACTIVATE nothing is attached or
** written; with it, only the scopes whose areas admit level 0 at set-up are
** traced, and the buffer hooks write their timing scopes.
*/
#include "nd/engine/ndtrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jix/jixstd/services/jixtraverse.h"
#include "nd/gen/ndmodel_l03.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* A %s argument that would fault if it were ever formatted. */
const char *const kUnreadable = (const char *)16;

class Inst : public ndinstantiator {
public:
    explicit Inst(xobject *made) : made_(made) {}
    const char *type_name() override { return "test::Made"; }
    xobject *call(const char *) override { return made_; }
    void release(xobject **slot) override { *slot = nullptr; }

private:
    xobject *made_;
};

class Prop : public ndpropagator {
public:
    explicit Prop(bool takes) : takes_(takes) {}
    const char *type_name() override { return "test::Taker"; }
    bool call(xobject *, const char *) override { return takes_; }

private:
    bool takes_;
};

xobject *some_object() { return reinterpret_cast<xobject *>(static_cast<uintptr_t>(0x1000)); }

/* Hook results follow the buffers' own, whatever the logging. */
void expectHookResults()
{
    struct Case {
        bool made, takes;
        int instantiated, propagated;
    } cases[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, true, 0, 0}};
    for (const Case &c : cases) {
        Inst inst(c.made ? some_object() : nullptr);
        Prop prop(c.takes);
        ndbuffer buffer(&inst, &prop);
        EXPECT_EQ(ndbuffer_instantiate(&buffer), c.instantiated);
        EXPECT_EQ(ndbuffer_propagate(&buffer, "box.prt"), c.propagated);
    }
    EXPECT_EQ(ndbuffer_instantiate(nullptr), 0);
    EXPECT_EQ(ndbuffer_propagate(nullptr, "box.prt"), 0);
}

} // namespace

TEST(NdTrace, ScopesAndModesRunInChildren)
{
    EXPECT_STREQ(nd_trace_scope_name(ND_TRACE_CALLX), "ndxtypedinst_cb::callX");
    EXPECT_STREQ(nd_trace_scope_name(ND_TRACE_PROPCALL), "ndxtypedprop_cb::call");
    EXPECT_STREQ(nd_trace_scope_name(ND_TRACE_BUFFER), "ndbuffer");
    EXPECT_EQ(nd_trace_scope_name(ND_TRACE_SCOPES), nullptr);
    VyrTestDir dir;
    testExpectChildrenPass("NdTraceInactiveChild", "env -u QVL_LOG_ACTIVATE QVL_LOG_STATISTICS=1");
    testExpectChildrenPass("NdTraceActiveChild",
                           "QVL_LOG_ACTIVATE=t QVL_LOG_STATISTICS=1 QVL_LOG_DIR='" + dir.path() + "'");
}

TEST(NdTraceInactiveChild, NothingIsAttachedOrWritten)
{
    for (int i = 0; i < ND_TRACE_SCOPES; i++) {
        nd_trace_scope_id which = (nd_trace_scope_id)i;
        ASSERT_NE(nd_trace_scope(which), nullptr);
        EXPECT_EQ(nd_trace_object(which)->area(), nullptr);
        nd_trace_object(which)->write(ERROR, "%s", kUnreadable); /* nothing formatted */
        nd_trace_object(which)->dump(ERROR, some_object());      /* nothing printed */
    }
    nd_attach_tracers();
    for (int i = 0; i < ND_TRACE_SCOPES; i++)
        EXPECT_EQ(nd_trace_slot((nd_trace_scope_id)i), nullptr);
    expectHookResults();
}

/* Logging on, the "vyre" logger current and tied to trace files in a
** folder of the case's own. */
class NdTraceActiveChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qmoLogInactive);
        ASSERT_EQ(qmoLogTieFile("*", nullptr, dir.path().c_str(), "trace"), E_OK);
    }
    std::vector<std::string> Lines() { return logTestLines(dir / "trace.1"); }
    /* Whether a record line ends in the text. */
    static bool Has(const std::vector<std::string> &lines, const std::string &text)
    {
        for (const std::string &l : lines)
            if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

    ctEventLog log;
    VyrTestDir dir;
};

TEST_F(NdTraceActiveChild, OnlyScopesEnabledAtSetUpAreTracedAndBuffersAreTimed)
{
    qmoLogSetAreaLevel(nd_trace_scope(ND_TRACE_CALLX)->Area(), DEBUG);
    qmoLogSetAreaLevel(nd_trace_scope(ND_TRACE_BUFFER)->Area(), INFO);
    nd_attach_tracers();
    EXPECT_EQ(nd_trace_slot(ND_TRACE_CALLX), nd_trace_object(ND_TRACE_CALLX));
    EXPECT_EQ(nd_trace_slot(ND_TRACE_PROPCALL), nullptr);
    EXPECT_EQ(nd_trace_slot(ND_TRACE_BUFFER), nd_trace_object(ND_TRACE_BUFFER));

    /* Enabled later: stays untraced. */
    qmoLogSetAreaLevel(nd_trace_scope(ND_TRACE_PROPCALL)->Area(), TRACE);
    nd_attach_tracers();
    EXPECT_EQ(nd_trace_slot(ND_TRACE_PROPCALL), nullptr);

    static ctEventLogger *const timing = ct_event_logger_new("ndbuffer_instantiate", nullptr); /* kept */
    qmoLogSetAreaLevel(timing->Area(), INFO);
    expectHookResults();

    nd_tracer *callx = nd_trace_object(ND_TRACE_CALLX);
    callx->write(INFO, "ndtype = %s, objname = %s", "ndmodel_l03::Model_L03", "box.prt");
    callx->write(TRACE, "%s", "not admitted");
    callx->dump(DEBUG, nullptr);
    callx->dump(TRACE, some_object()); /* not admitted: never printed */
    xrchandle<ND_Model_L03_i> model(ND_Model_L03_i::factory(0));
    callx->dump(DEBUG, (xobject *)model.get());

    std::vector<std::string> lines = Lines();
    EXPECT_TRUE(Has(lines, "instantiate test::Made {"));
    EXPECT_TRUE(Has(lines, "propagate test::Taker to box.prt {"));
    EXPECT_TRUE(Has(lines, "status = 1 }"));
    EXPECT_TRUE(Has(lines, "status = 0 }"));
    EXPECT_TRUE(Has(lines, "started {"));
    EXPECT_TRUE(Has(lines, " mks,  finished }")) << "timed: statistics are on";
    EXPECT_TRUE(Has(lines, "ndtype = ndmodel_l03::Model_L03, objname = box.prt"));
    EXPECT_FALSE(Has(lines, "not admitted"));
    EXPECT_TRUE(Has(lines, "data = <null>"));
    std::string text = logTestText(dir / "trace.1");
    std::stringbuf own;
    xprint(xany((xobject *)model.get()), &own, 2);
    EXPECT_NE(text.find("data = " + own.str().substr(0, own.str().find('\n'))), std::string::npos) << text;
}
