/*
 * Evaluates a lambda body by editing its nodes in place and undoing the edits. The constructor
 * ranks the nodes and then saves them in that ranking. Each evaluation narrows the arguments,
 * sweeps the levels upward so that changes reach the result, copies the result's range and
 * restores the saved state. Calling the narrowing or the sweep alone leaves the graph changed
 * until a restore.
 */
#include "presolve/functions/FunctionBodyEvaluator.h"

#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace {

std::vector<PNode> argumentsOf(PNode function) {
  std::vector<PNode> arguments;
  const std::uint32_t count = function.operandCount();
  // The last operand is the body's result, so it is left out; writing j + 1 < count keeps the
  // unsigned arithmetic from wrapping when there are no operands.
  for (std::uint32_t j = 0; j + 1 < count; ++j) arguments.push_back(function.operand(j));
  return arguments;
}

// Stores v as the failable flag of a flagged node when it differs; never
// sets a cleared flag.
void lowerFailable(PNode node, bool v) {
  if (node.isFailable() && !v) node.setFailable(false);
}

}  // namespace

FunctionBodyEvaluator::FunctionBodyEvaluator(PNode function)
    : function_(function), dag_(function.dag), ranker_(*function.dag, function, argumentsOf(function)) {
  // The trail saves the ranked nodes, so the ranking has to exist first.
  ranker_.rank();
  trail_.saveRanked(ranker_);
}

void FunctionBodyEvaluator::setArguments(const std::vector<ArgumentRange>& ranges) {
  // Arguments beyond the end of ranges keep their present bounds; more ranges than arguments would
  // reach the body operand.
  for (std::size_t j = 0; j < ranges.size(); ++j) {
    const PNode argument = function_.operand(static_cast<std::uint32_t>(j));
    DoubleInterval r{ranges[j].lo, ranges[j].hi};
    // For an integer argument, [0.5, 2.5] becomes [1, 2].
    if (argument.subValueType() != subvalue::kFloat) r = toFloatInterval(toIntInterval(r));
    argument.setBounds(intersectDoubleIntervals(r, argument.getBounds()));
    if (!ranges[j].failable) lowerFailable(argument, false);
  }
}

void FunctionBodyEvaluator::propagate(FailabilityInferenceContext* credit) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  const std::vector<std::uint32_t>& order = ranker_.order();
  const std::vector<std::uint32_t>& levelStart = ranker_.levelStart();
  for (std::uint32_t level = 0; level < ranker_.levelCount(); ++level) {
    for (std::uint32_t k = levelStart[level]; k < levelStart[level + 1]; ++k) {
      const PNode x = dag_->node(order[k]);
      x.refreshFloatBounds();
      if (PDomain* domain = x.domain()) propagateDomainBounds(x, *domain);
      x.intersectBoundsTyped(x.inferFloatRange());
      // Inference runs only while the flag is still set, because its answer can do no more than
      // clear it.
      if (x.isFailable()) lowerFailable(x, x.inferFailability());
      if (PDomain* domain = x.domain()) fillCollectionDomain(x, *domain);
      if (x.type() == kind::kIf && x.isFailable()) {
        // Without a credit the answer is true, which leaves the flag as it was.
        lowerFailable(x, credit == nullptr || IfFailableEngine::isFailable(*credit, x));
      }
      if (x.isFailable() && credit != nullptr && credit->inference != nullptr) {
        AtFailableEngine(credit->inference->atGraph(), *credit).refineAt(x);
      }
      x.refreshFailability(credit);
    }
  }
}

BodyRange FunctionBodyEvaluator::evaluate(const std::vector<ArgumentRange>& ranges,
                                          FailabilityInferenceContext* credit) {
  setArguments(ranges);
  propagate(credit);
  const PNode result = function_.operand(function_.operandCount() - 1);
  // Bounds and flag are copied before the restore, which would otherwise overwrite them.
  const DoubleInterval bounds = result.getBounds();
  const bool failable = result.isFailable();
  trail_.restore();
  return {bounds.lo, bounds.hi, failable};
}

}  // namespace vorlan
