/*
** The J01 model's descriptor cycle built from a cold cache: asking first for
** the family-table relationship builds the whole module, and the relationship's
** Instance closes the cycle on the very Model_J01 descriptor published. Runs in
** a child of this executable before the load rows (VYR_ND_COLD set).
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nd/gen/ndpobject_j01.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestcmd.h"

namespace {

const char *const kModule[] = {"Model_J01",
                               "ModelDescriptor_J01",
                               "ParamValue_J01",
                               "Parameter_J01",
                               "ParameterDict",
                               "ModelParameters_J01",
                               "Dependency_J01",
                               "DependencySet",
                               "ModelDependencies_J01",
                               "GenericInstanceRelationship_J01",
                               "InstanceRelationshipSet",
                               "ModelFamilyTable_J01"};

xrtti *registered(const char *type) { return xrtti::lookup((std::string("ndpobject_j01::") + type).c_str()); }

TEST(NdPobjectColdChild, TheRelationshipFirstBuildsTheModuleAndClosesOnTheModel)
{
    if (!getenv("VYR_ND_COLD"))
        GTEST_SKIP() << "runs in a child of NdPobjectCold";
    jix_objmodel_load();
    for (const char *type : kModule)
        ASSERT_EQ(registered(type), nullptr) << type;

    xrttistruct *rel = ND_GenericInstanceRelationship_J01::rtti();
    for (const char *type : kModule)
        EXPECT_NE(registered(type), nullptr) << type;
    ASSERT_EQ(rel->attrCount(), 3);
    xrttistruct *model = ND_Model_J01::rtti();
    EXPECT_EQ(rel->attrAt(2)->type(), static_cast<xrtti *>(model));
    EXPECT_EQ(registered("Model_J01"), static_cast<xrtti *>(model));
    // The model built on the way is complete: its family table leads back here.
    ASSERT_EQ(model->attrCount(), 5);
    xrttistruct *table = xrttistruct::narrow(model->attrAt(3)->type());
    xrttisequence *rels = xrttisequence::narrow(table->attrAt(0)->type());
    EXPECT_EQ(rels->elemType(), static_cast<xrtti *>(rel));
    EXPECT_EQ(ND_Dependency_J01::rtti()->attrCount(), 18);
}

TEST(NdPobjectCold, RunsInAChildBeforeTheLoadRows) { ndtest::expectColdChildrenPass("NdPobjectColdChild"); }

} // namespace
