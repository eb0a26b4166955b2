#include "presolve/actions/simplifiers/ConstantSimplifier.h"

#include <cstdint>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/actions/bounds/FixedByOperands.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// Whether the node holds one known value that its parents may read as a
// constant. A parent's reference may go: the node stays, with the bounds
// and definedness its requirements gave it, for the engines to check. An
// objective's role moves to the constant, and the value a solution claims
// for it with it: only when its own operands fix it, so that the model
// computes that value at every point.
bool isFixedReplaceable(PNode node, FixedByOperands& fixedByOperands) {
  if (node.type() == kind::kConstant) return false;
  if (nodeValueTypeOf(node.type()) != NodeValueType::Scalar) return false;
  if (!(node.lower() == node.upper())) return false;  // empty, NaN or a range
  if (node.isFailable()) return false;
  if (node.isObjective()) return fixedByOperands.isFixed(node);
  return node.parentCount() > 0;
}

}  // namespace

void ConstantSimplifier::run() {
  PDag& dag = *dag_;
  replacer_.attach(dag);
  struct Detach {
    BatchReplacerUtils& replacer;
    ~Detach() { replacer.detach(); }
  } detach{replacer_};
  const std::uint32_t n = dag.nodeCount();
  FixedByOperands fixedByOperands;
  fixedByOperands.reset(dag);
  bool recorded = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag.node(i);
    if (!isFixedReplaceable(node, fixedByOperands)) continue;
    const double v = node.lower();
    const PNode constant = node.subValueType() == subvalue::kFloat ? dag.addFloatConstant(v)
                                                                    : dag.addIntConstant(toInt64Saturated(v));
    replacer_.record(node, constant);
    recorded = true;
  }
  if (recorded) replacer_.replaceBatch(kReplaceOnly);
}

}  // namespace vorlan
