/*
** The sample maker: what it describes comes back out of an extraction (the
** counts of a sized model, the audit dates as trail times), and the
** hand-written model ND agrees with the maker's own.
**
** The merge registers the engine once per process, so each case runs in a
** forked child and reports back a transcript.
*/
#include "tools/vyrsample/vyrsample.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrend.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/pdmtrail_l03.h"
#include "platform/platoleaut.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

class VyrSampleRun : public mdtest::BoundHooksTest {
protected:
    VyrTestDir dir;
};

std::string bytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* The extraction's code and the number of documents it named. */
std::string extract(const std::string &model, const std::string &folder)
{
    mkdir(folder.c_str(), 0700);
    SAFEARRAY *names = nullptr, *paths = nullptr;
    const int code =
        VyreFileExtractND(vyretest_wide(model).c_str(), vyretest_wide(folder).c_str(), &names, &paths, false);
    LONG lo = 0, hi = -1;
    if (names)
        SafeArrayGetUBound(names, 1, &hi), SafeArrayGetLBound(names, 1, &lo);
    SafeArrayDestroy(names);
    SafeArrayDestroy(paths);
    return std::to_string(code) + " " + std::to_string(hi - lo + 1);
}

/* Counts of the model document: dependencies, parameters, instances of its
** family table, trail records with their times. */
std::string counts(const std::string &file)
{
    const xany top = deserialize_idl_from_xml(file.c_str());
    xanysequence *s = top.kind() == xany::Object ? xanysequence::tryNarrow(top.toObject()) : nullptr;
    ND_Model_J03 *m = s && s->length() > 0 ? ND_Model_J03::narrowOrNull(s->get(0).toObject()) : nullptr;
    if (!m)
        return "<no model>";
    std::ostringstream out;
    auto deps = m->getDependencies();
    out << "deps " << (deps.isNull() || deps->getDependencies().isNull() ? -1 : deps->getDependencies()->length());
    auto params = m->getParameters();
    out << " params " << (params.isNull() || params->getParameters().isNull() ? -1 : params->getParameters()->length());
    auto table = m->getFamTable();
    auto children = table.isNull() || table->getTopParent().isNull() ? nullptr : table->getTopParent()->getChildren();
    out << " instances " << (children.isNull() ? -1 : children->length());
    ND_PDMTrail_L03 *t = s->length() > 1 ? ND_PDMTrail_L03::narrowOrNull(s->get(1).toObject()) : nullptr;
    if (t && !t->getRecords().isNull())
        for (int32_t i = 0; i < t->getRecords()->length(); i++)
            out << " " << t->getRecords()->get(i)->getTime();
    return out.str();
}

/* The trail's times: the client's check-ins as given, then the audit
** entries' dates in seconds as glibc counts them. */
std::string trail_times(const VyrSampleModel &model)
{
    std::string out;
    for (const VyrSampleCheckIn &c : model.check_ins)
        out += " " + std::to_string(c.time);
    for (const VyrSampleAudit &a : model.audit) {
        struct tm t {};
        t.tm_year = a.year - 1900;
        t.tm_mon = a.month - 1;
        t.tm_mday = a.day;
        t.tm_hour = a.hour;
        t.tm_min = a.minute;
        t.tm_sec = a.second;
        out += " " + std::to_string(timegm(&t));
    }
    return out;
}

TEST_F(VyrSampleRun, SizedModelComesBackWithItsCounts)
{
    const VyrSampleModel model = vyrsample_sized(300, 40, 3);
    const std::string out = coretest::inChild([&] {
        std::string first, second, error;
        if (!vyrsample_make(model, dir.path(), "", &first, &second, &error))
            return "make: " + error;
        const std::string extracted = extract(second, dir / "out");
        return second.substr(dir.path().size()) + "; extract " + extracted + "; " + counts(dir / "out/bracket.prt.xml");
    });
    EXPECT_EQ(out, "/bracket.prt.2; extract 0 4; deps 300 params 40 instances 3" + trail_times(model));
}

TEST_F(VyrSampleRun, HandWrittenModelNdAgreesWithTheDescription)
{
    // The same extraction whether the sample's hand-written file or the
    // maker's own XML for the same description is merged.
    const std::string out = coretest::inChild([&] {
        const VyrSampleModel model = vyrsample_bracket();
        std::string text;
        for (const char *sub : {"hand", "made"}) {
            const std::string folder = dir / sub;
            mkdir(folder.c_str(), 0700);
            const std::string xml = std::string(sub) == "hand" ? VYRSAMPLE_XML : "";
            std::string first, second, error;
            if (!vyrsample_make(model, folder, xml, &first, &second, &error))
                return std::string(sub) + ": " + error;
            text += std::string(sub) + " " + extract(second, folder + "/out") + "; ";
        }
        for (const char *doc : {"bracket.prt.xml", "bracket_s.bracket.prt.xml", "bracket_l.bracket.prt.xml"})
            text += bytes(dir / "hand/out/" + doc) == bytes(dir / "made/out/" + doc) ? "same " : "differs ";
        text += counts(dir / "hand/out/bracket.prt.xml");
        return text;
    });
    EXPECT_EQ(out, "hand 0 3; made 0 3; same same same deps 2 params 4 instances 2" + trail_times(vyrsample_bracket()));
}

TEST_F(VyrSampleRun, RefusesWhatItCannotWrite)
{
    VyrSampleModel model = vyrsample_bracket();
    const struct {
        const char *what;
        std::string folder;
        std::string file;
    } cases[] = {
        {"missing folder", dir / "none", "bracket.prt"},
        {"path in the name", dir.path(), "sub/bracket.prt"},
        {"bad UTF-8", dir.path(), "br\xff.prt"},
        {"a version there", dir / "old", "bracket.prt"},
    };
    mkdir((dir / "old").c_str(), 0700);
    VyrTestDir::write(dir / "old/bracket.prt.7", "x");
    for (const auto &c : cases) {
        model.file = c.file;
        std::string path, error;
        EXPECT_FALSE(vyrsample_write_model(model, c.folder, &path, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    EXPECT_EQ(VyrTestDir::list(dir.path()), std::vector<std::string>{"old"});
    EXPECT_EQ(VyrTestDir::list(dir / "old"), std::vector<std::string>{"bracket.prt.7"});
}

} // namespace
