/*
** The PDM state rank parameter definition over the relation-tree builders.
*/
#include "nd/engine/ndstaterank.h"

#include <cstdint>

#include "nd/engine/ndneutral.h"
#include "nd/schema/ndrelbuilders.h"

namespace {

constexpr const char *kRankName = "QVL_PDM_STATE_HEUR_RANK";
constexpr int32_t kRankClass = 0x13, kComputedBit = 0x10;

typedef xrchandle<ND_StructRelation_L03> relation;

/* when's result when the named parameter has a value and compares by code
** with the literal, otherwise's when it has none or the comparison fails. */
relation rule(const char *name, int32_t code, int32_t literal, relation when, relation otherwise)
{
    relation parameter = makeReference(xstring(name));
    relation holds = makeBinaryOperation(code, parameter, makeLiteral(literal));
    return makeSwitch(makeUnaryOperation(ND_REL_DEFINED, parameter), makeSwitch(holds, when, otherwise), otherwise);
}

/* The integers of a rule: the comparison, then a rank; or the comparison,
** then an operation on the rank so far with its operand; or the comparison
** alone, which keeps the rank so far where it holds and gives none where
** it fails. */
relation rule(const char *name, int32_t code, int32_t literal, int32_t rank, relation over)
{
    return rule(name, code, literal, makeLiteral(rank), over);
}

relation rule(const char *name, int32_t code, int32_t literal, int32_t operation, int32_t operand, relation over)
{
    return rule(name, code, literal, makeBinaryOperation(operation, over, makeLiteral(operand)), over);
}

relation rule(const char *name, int32_t code, int32_t literal, relation over)
{
    return rule(name, code, literal, over, relation());
}

bool hasComputedDefinition(const xrchandle<ND_ParamDefArr_L03> &definitions)
{
    for (int32_t i = 0; i < definitions->length(); i++) {
        xrchandle<ND_ParameterDef_L03> d = definitions->get(i);
        if (!d.isNull() && (d->get_Class() & kComputedBit))
            return true;
    }
    return false;
}

} // namespace

bool nd_set_global_param_defs_with_rank(const xrchandle<ND_GlobalParamDefSet_L03> &definitions)
{
    nd_store_global_param_defs(definitions);
    if (definitions.isNull())
        return true;
    xrchandle<ND_ParamDefArr_L03> list = definitions->getParamDefs();
    if (list.isNull()) {
        // Only a set of our own can take a sequence.
        auto *own = dynamic_cast<ND_GlobalParamDefSet_L03_i *>(definitions.get());
        if (!own)
            return true;
        list = new ND_ParamDefArr_L03();
        own->setParamDefs(list);
    }
    if (!hasComputedDefinition(list))
        list->append(nd_make_state_rank_param_def());
    return true;
}

xrchandle<ND_ParameterDef_L03> nd_make_state_rank_param_def()
{
    return new ND_ParameterDef_L03_i(xstring(kRankName), xstring(kRankName), nullptr, 2, nullptr,
                                     nd_make_state_rank_restriction(), nullptr, nullptr, kRankClass, 0, nullptr,
                                     xstring());
}

xrchandle<ND_ValueRestriction_L03> nd_make_state_rank_restriction()
{
    relation rank = makeReference(xstring("QVL_PDM_IMPORTANCE_RANK"));
    rank = rule("PDM_TEAM_MODIFIED", ND_REL_EQUAL, 1, 4, rank);
    rank = rule("PDM_OUT_OF_DATE", ND_REL_EQUAL, 1, 3, rank);
    rank = rule("PDM_OUT_OF_DATE", ND_REL_EQUAL, 1, ND_REL_ADD, 2, rank);
    rank = rule("QVL_MODIFIED_IN_SESSION", ND_REL_EQUAL, 1, rank);
    xrchandle<ND_ValueRestriction_L03_i> restriction(new ND_ValueRestriction_L03_i());
    restriction->setRelation(rank);
    return restriction.get();
}
