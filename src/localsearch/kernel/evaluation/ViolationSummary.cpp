/*
 * Totals the violated constraints of a state, as counts and amounts, and ranks two such totals. A
 * summary is built from committed violations one node at a time, then moved to the tentative state
 * by adding each node's difference between the two sides. The classification functions decide
 * which of the totals a node enters, and both ways of filling use them, so the totals stay
 * consistent. Comparison runs through the totals in a fixed order of importance, with a mode that
 * swaps the last two groups.
 */
#include "localsearch/kernel/evaluation/ViolationSummary.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "core/NumericConstants.h"
#include "localsearch/kernel/collections/Cumulators.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

int sign(std::int64_t x) noexcept { return (x > 0) - (x < 0); }

// Fewer is better.
int compareCounts(std::int32_t a, std::int32_t b) noexcept {
  // Counts 2 and 5 give 5 - 2 = 3, hence 1: a is better. Widening b first keeps the subtraction
  // from overflowing.
  return sign(static_cast<std::int64_t>(b) - a);
}

// Smaller is better; NaN ranks equal to everything here.
int compareAmounts(double a, double b) noexcept {
  if (a < b) return 1;
  if (b < a) return -1;
  return 0;
}

bool isFeasible(const ViolationSummary& s) noexcept {
  // Widened because both counts are the int32 maximum in worst(), where a 32-bit sum would
  // overflow.
  return static_cast<std::int64_t>(s.violatedCount) + s.violatedConstraints <= 0;
}

// The amount tests: a feasible state beats an infeasible one whatever the
// amounts; among infeasible ones a number beats NaN, then smaller wins.
int compareAmountsOfStates(const ViolationSummary& a, const ViolationSummary& b, double x, double y) noexcept {
  const bool fa = isFeasible(a);
  const bool fb = isFeasible(b);
  if (fa != fb) return fa ? 1 : -1;
  // Two feasible states tie here, so leftover amounts cannot separate them.
  if (fa) return 0;
  const bool nx = std::isnan(x);
  const bool ny = std::isnan(y);
  if (nx != ny) return nx ? -1 : 1;
  return compareAmounts(x, y);
}

}  // namespace

bool isCompensatedSumUnstable(const ExactSum& sum) noexcept {
  return isCompensationUnstable(sum.value(), sum.compensation(), sum.errorMagnitude());
}

bool isConstraintNode(const KernelDag& kernel, NodeIndex node) noexcept {
  // Each array is checked for size first, so a node beyond its end simply does not qualify through
  // it.
  return (node < kernel.constraintIndex.size() && kernel.constraintIndex[node] >= 0) ||
         (node < kernel.changedBits.size() && kernel.changedBits[node] != 0) ||
         (node < kernel.keepMark.size() && kernel.keepMark[node] != 0) || kernel.isCheckedObjective(node);
}

bool countsAsInfeasibility(const KernelDag& kernel, NodeIndex node) noexcept {
  // Narrower than isConstraintNode: a node that qualifies there only by changedBits or keepMark
  // raises violatedCount but not violatedConstraints. The node must lie within constraintIndex,
  // which is read without a size test.
  return kernel.constraintIndex[node] >= 0 || kernel.isCheckedObjective(node);
}

bool isPartitionLike(const KernelDag& kernel, NodeIndex node) noexcept {
  const std::uint8_t k = kernel.kind[node];
  return k == kind::kPartition || k == kind::kDisjoint || k == kind::kCover;
}

bool isEqualityLike(const KernelDag& kernel, NodeIndex node) noexcept {
  switch (kernel.kind[node]) {
    case kind::kEq: case kind::kDoubleEq: case kind::kList: case kind::kSet: case kind::kContains:
    case kind::kFamilyContains:
      return true;
    // An and with lower bound 1 must be true, which forces every operand to 1; an or with upper
    // bound 0 forces every operand to 0. Both fix their operands as an equality does.
    case kind::kAnd: return kernel.minBound[node] == 1;
    case kind::kOr: return kernel.maxBound[node] == 0;
    default: return false;
  }
}

ViolationSummary ViolationSummary::worst() noexcept {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  ViolationSummary s;
  // The maximum counts lose at the first count compared against a state with fewer violations
  // there.
  s.violatedConstraints = s.violatedCount = s.violatedAtLevelZero = kMax;
  s.violatedPartitionLike = s.violatedEqualityLike = kMax;
  s.intViolation = s.partitionViolation = s.equalityIntViolation = kInf;
  s.doubleViolation.add(kInf);
  s.equalityDoubleViolation.add(kInf);
  return s;
}

// Needs both sides of the node, so it has to run before the commit replaces the committed one, and
// once per node, since a second call would add the same difference again.
void ViolationSummary::update(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  if (!isConstraintNode(kernel, node)) return;
  const Node& handler = dag.handler(node);
  const bool committed = handler.isViolatedCommitted(dag, node);
  const bool tentative = handler.isViolatedTentative(dag, node);
  if (!committed && !tentative) return;
  const bool partitionLike = isPartitionLike(kernel, node);
  const bool equalityLike = isEqualityLike(kernel, node);
  const double d = handler.intViolation(dag, node);
  const double e = handler.intTentativeViolation(dag, node);
  if (d != e) {
    // A violation going from 3 to 5 adds 2; a repaired one going from 3 to 0 takes 3 away.
    intViolation += e - d;
    if (partitionLike) partitionViolation += e - d;
    if (equalityLike) equalityIntViolation += e - d;
  }
  const double f = handler.doubleViolation(dag, node);
  const double g = handler.doubleTentativeViolation(dag, node);
  if (f != g) {
    // Added as two terms, because g - f would be rounded before it reached the compensated sum.
    doubleViolation.add(g);
    doubleViolation.add(-f);
    if (equalityLike) {
      equalityDoubleViolation.add(g);
      equalityDoubleViolation.add(-f);
    }
  }
  // A constraint violated on both sides may change its amounts above but leaves the counts alone.
  if (committed != tentative) {
    const std::int32_t diff = tentative ? 1 : -1;
    violatedCount += diff;
    if (kernel.priority[node] == 0) violatedAtLevelZero += diff;
    if (countsAsInfeasibility(kernel, node)) violatedConstraints += diff;
    if (partitionLike) violatedPartitionLike += diff;
    if (equalityLike) violatedEqualityLike += diff;
  }
}

void ViolationSummary::recompute(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  // Rebuilds the two compensated sums from nothing, which drops the error gathered by many
  // updates. Counts and integer amounts are left as they are. It visits every node and reads the
  // tentative side.
  doubleViolation = ExactSum();
  equalityDoubleViolation = ExactSum();
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (!isConstraintNode(kernel, node)) continue;
    const Node& handler = dag.handler(node);
    if (!handler.isViolatedTentative(dag, node)) continue;
    const double g = handler.doubleTentativeViolation(dag, node);
    doubleViolation.add(g);
    if (isEqualityLike(kernel, node)) equalityDoubleViolation.add(g);
  }
}

void ViolationSummary::addCommitted(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const Node& handler = dag.handler(node);
  const double amount = handler.intViolation(dag, node);
  const double doubleAmount = handler.doubleViolation(dag, node);
  // Counted without a test: the caller must pass a node whose committed state is violated, and
  // each such node once.
  ++violatedCount;
  if (kernel.priority[node] == 0) ++violatedAtLevelZero;
  if (countsAsInfeasibility(kernel, node)) ++violatedConstraints;
  if (isPartitionLike(kernel, node)) {
    ++violatedPartitionLike;
    partitionViolation += amount;
  }
  if (isEqualityLike(kernel, node)) {
    ++violatedEqualityLike;
    equalityIntViolation += amount;
    equalityDoubleViolation.add(doubleAmount);
  }
  intViolation += amount;
  doubleViolation.add(doubleAmount);
}

int ViolationSummary::compare(const ViolationSummary& a, const ViolationSummary& b, std::int32_t mode) noexcept {
  // Each test runs only while all earlier ones tie, so one violated partition-like constraint
  // fewer outweighs any amount.
  int r = compareCounts(a.violatedPartitionLike, b.violatedPartitionLike);
  if (r == 0) r = compareAmounts(a.partitionViolation, b.partitionViolation);
  if (r == 0) r = compareCounts(a.violatedEqualityLike, b.violatedEqualityLike);
  if (r == 0) r = compareAmounts(a.equalityIntViolation, b.equalityIntViolation);
  if (r == 0) r = compareAmounts(a.equalityDoubleViolation.value(), b.equalityDoubleViolation.value());
  // Past this return the equality-like counts of a and b are equal, so looking at a alone covers
  // both.
  if (r != 0) return r;
  // States with violated equality-like constraints are not ranked further.
  if (a.violatedEqualityLike > 0) return 0;
  const auto counts = [&] {
    const int c = compareCounts(a.violatedConstraints, b.violatedConstraints);
    return c != 0 ? c : compareCounts(a.violatedCount, b.violatedCount);
  };
  const auto amounts = [&] {
    const int c = compareAmountsOfStates(a, b, a.intViolation, b.intViolation);
    return c != 0 ? c : compareAmountsOfStates(a, b, a.doubleViolation.value(), b.doubleViolation.value());
  };
  // Say a has 1 violated constraint of amount 10 and b has 3 with total 4, none equality-like.
  // Mode 1 looks at counts first and returns 1; any other mode looks at amounts first and returns
  // -1.
  if (mode == 1) {
    r = counts();
    return r != 0 ? r : amounts();
  }
  r = amounts();
  return r != 0 ? r : counts();
}

std::string ViolationSummary::toString() const {
  std::ostringstream os;
  // The order is that of the comparison in mode 1; violatedAtLevelZero is not printed.
  os << "(" << violatedPartitionLike << ", " << partitionViolation << ", " << violatedEqualityLike << ", "
     << equalityIntViolation << ", " << equalityDoubleViolation.value() << ", " << violatedConstraints << ", "
     << violatedCount << ", " << intViolation << ", " << doubleViolation.value() << ")";
  return os.str();
}

std::string formatStateSummary(const ViolationSummary& summary) {
  // Prints violatedCount, which also includes nodes that countsAsInfeasibility rejects.
  return "(infeas = " + std::to_string(summary.violatedCount) + ")";
}

}  // namespace vorlan
