/*
 * Swaps scalar nodes whose bounds have closed to one value for constants, collecting the pairs in
 * one scan and replacing them together afterwards.
 */
#include "presolve/actions/ConstantSimplifier.h"

#include <cstdint>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// Whether the node holds one known value that its parents may read as a
// constant.
bool isFixedReplaceable(PNode node) {
  if (node.type() == kind::kConstant) return false;
  if (nodeValueTypeOf(node.type()) != NodeValueType::Scalar) return false;
  if (!(node.lower() == node.upper())) return false;  // empty, NaN or a range
  if (node.isFailable()) return false;
  // A node without parents that is not the objective has no reader, so replacing it would gain
  // nothing.
  return node.parentCount() > 0 || node.isObjective();
}

}  // namespace

void ConstantSimplifier::run() {
  PDag& dag = *dag_;
  replacer_.attach(dag);
  // Detaches the replacer on every way out of run, exceptions included.
  struct Detach {
    BatchReplacerUtils& replacer;
    ~Detach() { replacer.detach(); }
  } detach{replacer_};
  // Count taken before the loop adds constants, so the scan covers only nodes present at the
  // start.
  const std::uint32_t n = dag.nodeCount();
  bool recorded = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag.node(i);
    if (!isFixedReplaceable(node)) continue;
    const double v = node.lower();
    const PNode constant = node.subValueType() == subvalue::kFloat ? dag.addFloatConstant(v)
                                                                    : dag.addIntConstant(toInt64Saturated(v));
    replacer_.record(node, constant);
    recorded = true;
  }
  if (recorded) replacer_.replaceBatch(kReplaceOnly);
}

}  // namespace vorlan
