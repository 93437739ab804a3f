/*
** ND graphs on the serializer's limits: an operand that reaches itself fails
** the write, an instance chain nested past the reader's depth limit fails the
** read; the pooled serializer that failed serves the next document.
*/
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "nd/gen/nds11nall.h"
#include "tests/nd/ndbindtest.h"

namespace {

using ndbindtest::failureOf;
using ndbindtest::Pooled;

using ndbindtest::obj;

TEST(NdBindLimits, AnOperandThatReachesItselfFailsTheWrite)
{
    Pooled s;
    xrchandle<ND_RelOperand_L03_i> operand(ND_RelOperand_L03_i::factory(0));
    xrchandle<ND_SR_UnOperation_L03_i> negation(ND_SR_UnOperation_L03_i::factory(0));
    xrchandle<ND_StructRelation_L03_i> relation(ND_StructRelation_L03_i::factory(0));
    negation->setOperation(1);
    negation->setOperand(xrchandle<ND_RelOperand_L03>(operand.get()));
    relation->setUnOper(xrchandle<ND_SR_UnOperation_L03>(negation.get()));
    operand->setRelation(xrchandle<ND_StructRelation_L03>(relation.get()));
    EXPECT_EQ(failureOf([&] { s.write(obj(operand.get())); }), "SOAP Error: Cyclic object graph: an object of JIX type "
                                                               "nd_value_restr_l03::RelOperand_L03 contains "
                                                               "itself.");

    /* Unlinked, the same serializer writes the graph and reads it back. */
    negation->setOperand(xrchandle<ND_RelOperand_L03>(ND_RelOperand_L03_i::factory(0)));
    std::string doc = s.write(obj(operand.get()));
    EXPECT_NE(doc.find("<Operation>1</Operation>"), std::string::npos) << doc;
    xany back = s.read(doc);
    xrchandle<ND_StructRelation_L03> r = ND_RelOperand_L03::narrow(back.toObject())->getRelation();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getDiscr(), 3);
    ASSERT_TRUE(r->getUnOper());
    EXPECT_EQ(r->getUnOper()->getOperation(), 1);
}

/* An instance whose model's family table has an instance ... levels deep;
** each level nests three elements. */
xany instanceChain(int levels)
{
    xrchandle<ND_Instance_L03_i> top(ND_Instance_L03_i::factory(0));
    ND_Instance_L03_i *at = top.get();
    for (int i = 1; i < levels; i++) {
        xrchandle<ND_Instance_L03_i> next(ND_Instance_L03_i::factory(0));
        xrchandle<ND_FamilyTable_L03_i> table(ND_FamilyTable_L03_i::factory(0));
        table->setTopParent(xrchandle<ND_Instance_L03>(next.get()));
        xrchandle<ND_Model_L03_i> model(ND_Model_L03_i::factory(0));
        model->setFamTable(xrchandle<ND_FamilyTable_L03>(table.get()));
        at->setModelIncr(xrchandle<ND_Model_L03>(model.get()));
        at = next.get();
    }
    return obj(top.get());
}

/* The depth of the instance chain in a document: its ModelIncr elements
** that hold a model, + 1. */
int levelsIn(const std::string &doc)
{
    int n = 1;
    const std::string open = "<ModelIncr ";
    for (size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at + 1))
        n += doc.compare(at + open.size(), 8, "xsi:null") != 0;
    return n;
}

TEST(NdBindLimits, AnInstanceChainPastTheDepthLimitFailsTheRead)
{
    Pooled s;
    /* The envelope, the body and the top element come first. */
    const int fits = (JIX_XML_MAX_DEPTH - 3) / 3 + 1;
    std::string deepest = s.write(instanceChain(fits));
    ASSERT_EQ(levelsIn(deepest), fits);
    xany back = s.read(deepest);
    EXPECT_EQ(levelsIn(s.write(back)), fits);

    std::string tooDeep = s.write(instanceChain(fits + 1));
    std::string message = failureOf([&] { s.read(tooDeep); });
    EXPECT_NE(message.find("XML elements nested deeper than 1000 levels"), std::string::npos) << message;
    /* The same serializer reads the next document. */
    EXPECT_EQ(levelsIn(s.write(s.read(s.write(instanceChain(2))))), 2);
}

} // namespace
