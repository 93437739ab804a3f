/*
** The generator against its input: after load, every descriptor of the
** generated modules equals the generator's model dump (nd_model.json), the
** registry holds no other type of those modules, and every base, attribute
** and element type is the very descriptor published under its name.
*/
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/nd/nd_shape.h"
#include "tests/support/vyrtestcmd.h"

#if !defined(VYR_ND_MODEL_DUMP) || !defined(VYR_ND_MODEL_SHAPES)
#error "VYR_ND_MODEL_DUMP names the generator's nd_model.json, VYR_ND_MODEL_SHAPES nd_model_shapes.py"
#endif

namespace {

/* registry name -> shape, as nd_model_shapes.py reads them from the dump. */
std::map<std::string, std::string> dumpShapes()
{
    std::istringstream lines(testCommandOutput("python3 '" VYR_ND_MODEL_SHAPES "' '" VYR_ND_MODEL_DUMP "'"));
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

std::string moduleOf(const std::string &name) { return name.substr(0, name.find("::")); }

/* Each referenced descriptor must be the one the registry holds under its name. */
void expectPublished(xrtti *ref, const std::string &what)
{
    ASSERT_NE(ref, nullptr) << what;
    EXPECT_EQ(xrtti::lookup(ref->nameText()), ref) << what << " " << ref->nameText();
}

TEST(NdModelDump, EveryDescriptorEqualsTheModelDump)
{
    const std::map<std::string, std::string> dump = dumpShapes();
    ASSERT_FALSE(dump.empty()) << "python3 or " VYR_ND_MODEL_DUMP " unavailable";
    std::set<std::string> modules;
    for (const auto &[name, shape] : dump) {
        SCOPED_TRACE(name);
        modules.insert(moduleOf(name));
        xrtti *t = xrtti::lookup(name.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ndShape(t), shape);
        xrttiobject *o = xrttiobject::tryNarrow(t);
        ASSERT_NE(o, nullptr);
        for (int32_t i = 0; i < o->baseCount(); ++i)
            expectPublished(o->baseAt(i), "base");
        if (xrttistruct *st = xrttistruct::tryNarrow(t))
            for (int32_t i = 0; i < st->attrCount(); ++i)
                expectPublished(st->attrAt(i)->type(), st->attrAt(i)->nameText());
        if (xrttiunion *u = xrttiunion::tryNarrow(t))
            for (int32_t i = 0; i < u->caseCount(); ++i)
                expectPublished(u->caseAt(i)->type(), u->caseAt(i)->nameText());
        if (xrttisequence *q = xrttisequence::tryNarrow(t))
            expectPublished(q->elemType(), "element");
        if (xrttidictionary *d = xrttidictionary::tryNarrow(t))
            expectPublished(d->valueType(), "value");
    }
    // Nothing else of these modules is registered.
    for (int i = 0; i < xrtti::registryCount(); ++i) {
        const std::string name = xrtti::registryAt(i)->nameText();
        if (name.find("::") != std::string::npos && modules.count(moduleOf(name))) {
            EXPECT_EQ(dump.count(name), 1u) << name << " is registered but not in the dump";
        }
    }
}

} // namespace
