/*
** Builders of L03 relation trees: each makes one new relation node, given
** exactly one case, with the objects that case needs, and returns the one
** handle that holds it. Relation handles passed in are shared by the new
** node, so a subtree may serve several trees; codes and null handles are
** stored unchecked.
*/
#pragma once

#include <concepts>
#include <cstdint>

#include "nd/gen/nd_value_restr_l03.h"

/* A literal node: a new value of the String, Integer or Bool case. */
xrchandle<ND_StructRelation_L03> makeLiteral(xstring value);
xrchandle<ND_StructRelation_L03> makeLiteral(int32_t value);
xrchandle<ND_StructRelation_L03> makeLiteral(unsigned char value);
/* A C++ bool would choose the integer literal. */
template <class T>
requires std::same_as<T, bool> xrchandle<ND_StructRelation_L03> makeLiteral(T value)
= delete;
xrchandle<ND_StructRelation_L03> makeReference(xstring name);
xrchandle<ND_StructRelation_L03> makeUnaryOperation(int32_t code, xrchandle<ND_StructRelation_L03> operand);
xrchandle<ND_StructRelation_L03> makeBinaryOperation(int32_t code, xrchandle<ND_StructRelation_L03> operand1,
                                                     xrchandle<ND_StructRelation_L03> operand2);
xrchandle<ND_StructRelation_L03> makeSwitch(xrchandle<ND_StructRelation_L03> discriminator,
                                            xrchandle<ND_StructRelation_L03> variant1,
                                            xrchandle<ND_StructRelation_L03> variant2);
xrchandle<ND_StructRelation_L03> makeSum(xrchandle<ND_StructRelation_L03> a, xrchandle<ND_StructRelation_L03> b);
xrchandle<ND_StructRelation_L03> makeLess(xrchandle<ND_StructRelation_L03> a, xrchandle<ND_StructRelation_L03> b);

/* a's result when the named parameter has a value and (parameter code flag)
** holds, b's when it has no value or the comparison is false, nothing when
** the comparison has no result. One reference node serves both tests. */
xrchandle<ND_StructRelation_L03> makeConditionalRelation(xstring name, int32_t code, unsigned char flag,
                                                         xrchandle<ND_StructRelation_L03> a,
                                                         xrchandle<ND_StructRelation_L03> b);

/* Builds the release-status parameter definition, whose value is 'Not
** released to customers' while KVB_RELEASE_LEVEL comes before "Released"
** and 'Released to customers' after; releases it again and returns 0. */
int32_t makeReleaseStatusDefinition();
