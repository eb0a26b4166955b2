// The parameters of a linear rule: quantities the rule reads but never
// moves (boolean decisions, elements of constant arrays selected by a
// decision), weighted and added to the rule's right-hand side.
//
// Detection builds a block when parameters remain after its walk over the
// relation and hands it to the rule it creates, which owns it. The block's
// value is computed afresh at each evaluation, from tentative values, and
// is NaN whenever a parameter is undefined: an index out of range at any
// level of an "at", an index operand of an unexpected kind, or an undefined
// decision. Rules treat a NaN right-hand side as a failed propagation.
//
// Parameters that are general sub-expressions (`general` set) would be the
// outputs of a compiled function over `leaves`; such functions are not
// built for rules yet, so detection refuses those relations and a general
// block reads as undefined.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class RulesNetwork;

struct RuleParameterBlock {
  // The sum over i of coefficients[i] times the value of parameters[i];
  // 0 without parameters, NaN when some parameter is undefined or the
  // block is general. `coefficients` and `parameters` have one length.
  double value(const Dag& dag) const noexcept;
  double value(const RulesNetwork& network) const noexcept;

  bool general = false;
  std::uint32_t subDagFunctionId = ~std::uint32_t{0};
  std::vector<double> coefficients;   // one per parameter, already on the right-hand side's sign
  std::vector<NodeIndex> parameters;  // in order of discovery
  std::vector<NodeIndex> leaves;      // the leaves of general parameters
};

std::unique_ptr<RuleParameterBlock> makeRuleParameterBlock(bool general, const std::vector<double>& coefficients,
                                                           const std::vector<NodeIndex>& parameters,
                                                           const std::vector<NodeIndex>& leaves);

// The tentative value of an "at" node whose operand 0 is a constant array
// (or an array of constant arrays, nested), operand 1 the index (a boolean
// or integer decision) and further operands constants selecting inside the
// nested arrays. NaN for an undefined, negative or out-of-range index at
// any level, or an operand of another kind.
double evaluateSimpleAt(const Dag& dag, NodeIndex node) noexcept;

}  // namespace vorlan
