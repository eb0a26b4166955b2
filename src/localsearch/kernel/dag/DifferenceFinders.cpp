/*
 * Turns a wish about the difference of two children into a wish about one of them, then hands it
 * to the context, whose finder calls that child's handler; deeper nodes may lead back here. The
 * bound tests settle the choice first, and the random state advances here only when neither test
 * holds. Both the tests and the closing finder read committed values, so an edit not yet committed
 * has no influence on the direction taken.
 */
#include "localsearch/kernel/dag/DifferenceFinders.h"

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

namespace {

constexpr double kFinderBoundTolerance = 1e-6;

bool isFloat(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueType[node] == KernelDag::kFloatType;
}

}  // namespace

bool drawRandomBit(std::uint32_t& randomState) noexcept {
  RandomGenerator rng(randomState);
  const bool bit = (rng.next() >> 31) != 0;
  randomState = rng.state();
  return bit;
}

bool isAtLowerBound(const Dag& dag, NodeIndex child) noexcept {
  const KernelDag& kernel = dag.kernel();
  // Bounds are compared for scalar children only; a collection child is never held back and can
  // still be asked.
  if (kernel.valueClass[child] != 0) return false;
  const double v = dag.value(child);
  const double lo = kernel.minBound[child];
  // Boolean and integer values are compared exactly; the tolerance is reserved for floats, which
  // may stop just short of the bound.
  return v <= lo || (isFloat(kernel, child) && approxEqual(v, lo, kFinderBoundTolerance));
}

bool isAtUpperBound(const Dag& dag, NodeIndex child) noexcept {
  const KernelDag& kernel = dag.kernel();
  if (kernel.valueClass[child] != 0) return false;
  const double v = dag.value(child);
  const double hi = kernel.maxBound[child];
  return v >= hi || (isFloat(kernel, child) && approxEqual(v, hi, kFinderBoundTolerance));
}

bool findDecreasingDifference(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  const NodeIndex c1 = dag.kernel().child(node, 0);
  const NodeIndex c2 = dag.kernel().child(node, 1);
  if (isAtUpperBound(dag, c2)) return dag.findDecreasingDecision(c1, decision, randomState);
  // With c1 = 0 in [0, 5] and c2 = 2 in [0, 5], c2 can still rise but c1 cannot fall, so c2 is
  // raised without a random draw.
  if (isAtLowerBound(dag, c1)) return dag.findIncreasingDecision(c2, decision, randomState);
  if (drawRandomBit(randomState)) return dag.findDecreasingDecision(c1, decision, randomState);
  return dag.findIncreasingDecision(c2, decision, randomState);
}

bool findIncreasingDifference(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  const NodeIndex c1 = dag.kernel().child(node, 0);
  const NodeIndex c2 = dag.kernel().child(node, 1);
  if (isAtUpperBound(dag, c1)) return dag.findDecreasingDecision(c2, decision, randomState);
  if (isAtLowerBound(dag, c2)) return dag.findIncreasingDecision(c1, decision, randomState);
  if (drawRandomBit(randomState)) return dag.findDecreasingDecision(c2, decision, randomState);
  return dag.findIncreasingDecision(c1, decision, randomState);
}

bool findClosingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  const double a = dag.value(dag.kernel().child(node, 0));
  const double b = dag.value(dag.kernel().child(node, 1));
  if (approxEqual(a, b, kFinderBoundTolerance)) return false;
  // With a = 3 and b = 7 the difference is -4 and has to rise towards 0, so c2 goes down or c1
  // goes up.
  if (b > a) return findIncreasingDifference(dag, randomState, decision, node);
  return findDecreasingDifference(dag, randomState, decision, node);
}

}  // namespace vorlan
