/*
** Builders of L03 relation trees.
*/
#include "nd/schema/ndrelbuilders.h"

#include "nd/gen/nd_parameter_l03.h"

namespace {

// Builds relation trees bottom up. The basic builders start from an empty node and set a single
// case on it: a literal, a reference, a unary or binary operation, or a switch. Operands are
// wrapped on the way in, while the relations inside them stay shared, so changing a node later
// shows in every tree that holds it. The remaining builders only combine these basic ones.
xrchandle<ND_StructRelation_L03> newNode() { return xrchandle<ND_StructRelation_L03>(new ND_StructRelation_L03_i()); }

/* A literal node over a new value whose simple value fill sets one case. */
template <class F> xrchandle<ND_StructRelation_L03> literalOf(F fill)
{
    // The handle owns the simple value throughout; fill only borrows the raw pointer for the call
    // and must not keep it.
    xrchandle<ND_SimpleValue_L03> simple(new ND_SimpleValue_L03_i());
    fill(simple.get());
    xrchandle<ND_Value_L03> value(new ND_Value_L03_i());
    value->setValue(simple);
    xrchandle<ND_StructRelation_L03> node = newNode();
    node->setLiteral(value);
    return node;
}

xrchandle<ND_RelOperand_L03> operandOf(xrchandle<ND_StructRelation_L03> relation)
{
    // Each use gets its own operand object around the shared relation. A null relation still gives
    // an operand, one that holds null.
    return xrchandle<ND_RelOperand_L03>(new ND_RelOperand_L03_i(relation));
}

} // namespace

xrchandle<ND_StructRelation_L03> makeLiteral(xstring value)
{
    // The cast takes the narrow form, so the literal is a new string made from that text alone,
    // without any wide form the argument holds.
    return literalOf([&](ND_SimpleValue_L03 *s) { s->setString(xstring(static_cast<const char *>(value))); });
}

xrchandle<ND_StructRelation_L03> makeLiteral(int32_t value)
{
    return literalOf([&](ND_SimpleValue_L03 *s) { s->setInteger(value); });
}

xrchandle<ND_StructRelation_L03> makeLiteral(unsigned char value)
{
    return literalOf([&](ND_SimpleValue_L03 *s) { s->setBool(value); });
}

xrchandle<ND_StructRelation_L03> makeReference(xstring name)
{
    xrchandle<ND_StructRelation_L03> node = newNode();
    node->setReference(xstring(static_cast<const char *>(name)));
    return node;
}

xrchandle<ND_StructRelation_L03> makeUnaryOperation(int32_t code, xrchandle<ND_StructRelation_L03> operand)
{
    xrchandle<ND_StructRelation_L03> node = newNode();
    node->setUnOper(xrchandle<ND_SR_UnOperation_L03>(new ND_SR_UnOperation_L03_i(code, operandOf(operand))));
    return node;
}

xrchandle<ND_StructRelation_L03> makeBinaryOperation(int32_t code, xrchandle<ND_StructRelation_L03> operand1,
                                                     xrchandle<ND_StructRelation_L03> operand2)
{
    // Operand order is kept, which matters for codes such as ND_REL_LESS: operand1 is the left
    // side.
    xrchandle<ND_StructRelation_L03> node = newNode();
    node->setBinOper(xrchandle<ND_SR_BinOperation_L03>(
        new ND_SR_BinOperation_L03_i(code, operandOf(operand1), operandOf(operand2))));
    return node;
}

xrchandle<ND_StructRelation_L03> makeSwitch(xrchandle<ND_StructRelation_L03> discriminator,
                                            xrchandle<ND_StructRelation_L03> variant1,
                                            xrchandle<ND_StructRelation_L03> variant2)
{
    xrchandle<ND_StructRelation_L03> node = newNode();
    node->setSwitch(xrchandle<ND_SR_Switch_L03>(
        new ND_SR_Switch_L03_i(operandOf(discriminator), operandOf(variant1), operandOf(variant2))));
    return node;
}

xrchandle<ND_StructRelation_L03> makeSum(xrchandle<ND_StructRelation_L03> a, xrchandle<ND_StructRelation_L03> b)
{
    return makeBinaryOperation(ND_REL_ADD, a, b);
}

xrchandle<ND_StructRelation_L03> makeLess(xrchandle<ND_StructRelation_L03> a, xrchandle<ND_StructRelation_L03> b)
{
    return makeBinaryOperation(ND_REL_LESS, a, b);
}

xrchandle<ND_StructRelation_L03> makeConditionalRelation(xstring name, int32_t code, unsigned char flag,
                                                         xrchandle<ND_StructRelation_L03> a,
                                                         xrchandle<ND_StructRelation_L03> b)
{
    xrchandle<ND_StructRelation_L03> reference = makeReference(name);
    // flag must stay an unsigned char here: that type selects the Bool literal, while an int32_t
    // would build an Integer one.
    xrchandle<ND_StructRelation_L03> literal = makeLiteral(flag);
    xrchandle<ND_StructRelation_L03> defined = makeUnaryOperation(ND_REL_DEFINED, reference);
    xrchandle<ND_StructRelation_L03> compared = makeBinaryOperation(code, reference, literal);
    xrchandle<ND_StructRelation_L03> chosen = makeSwitch(compared, a, b);
    // The test for a value goes outermost, so a parameter without one leads straight to b and the
    // comparison does not decide. b therefore hangs in both switches, as one shared node under two
    // operands.
    return makeSwitch(defined, chosen, b);
}

int32_t makeReleaseStatusDefinition()
{
    xrchandle<ND_StructRelation_L03> level = makeReference("KVB_RELEASE_LEVEL");
    xrchandle<ND_StructRelation_L03> released = makeLiteral(xstring("Released"));
    xrchandle<ND_StructRelation_L03> notReleased = makeLiteral(xstring("Not released"));
    // The leading space is needed because the sum adds no separator: "Not released" and " to
    // customers" give "Not released to customers".
    xrchandle<ND_StructRelation_L03> toCustomers = makeLiteral(xstring(" to customers"));
    xrchandle<ND_StructRelation_L03> before = makeLess(level, released);
    // The comparison is strict, so a level equal to "Released" is not before it and takes the
    // second variant. The released node serves both as the bound compared with and as that
    // variant's text.
    xrchandle<ND_StructRelation_L03> status = makeSwitch(before, notReleased, released);
    xrchandle<ND_StructRelation_L03> text = makeSum(status, toCustomers);

    xrchandle<ND_ValueRestriction_L03> restriction(new ND_ValueRestriction_L03_i());
    restriction->setRelation(text);
    // The last reference goes with the handle: the whole definition and its
    // relation are deleted on return.
    xrchandle<ND_ParameterDef_L03> definition(
        new ND_ParameterDef_L03_i(xstring("RELEASE_STATUS"), xstring("RELEASE_STATUS"), xrchandle<ND_ParamLabel_L03>(),
                                  4, xrchandle<ND_Value_L03>(), restriction, xrchandle<ND_ParameAccessTbl>(),
                                  xrchandle<ND_Application_J03>(), 6, 0, xrchandle<ND_QuantType_K01>(), xstring()));
    definition.release();
    return 0;
}
