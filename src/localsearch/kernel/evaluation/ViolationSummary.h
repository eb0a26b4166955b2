// How infeasible a state of an evaluation context is: counts and amounts
// of the violated constraint nodes, kept for the committed and for the
// tentative state by the commit engine and saved in every solution layer.
//
// A constraint node here is a checked node of the kernel model (its
// presolve change bits or its keep mark are set). Integer amounts come
// from boolean and integer scalar nodes, double amounts from the others;
// a node is violated when one of its amounts is positive.
//
// Counts and plain sums are kept by differences, one node at a time. The
// two double sums are compensated (ExactSum) and recomputed from all nodes
// only when their accumulated error could change the rounded value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/ExactSum.h"

namespace vorlan {

class Dag;

// True when the sum is NaN or infinite, or when its accumulated rounding
// error could move its rounded value.
bool isCompensatedSumUnstable(const ExactSum& sum) noexcept;

// The kernel model's checked nodes: the ones the engine tests for violation
// (checked objectives included).
bool isConstraintNode(const KernelDag& kernel, NodeIndex node) noexcept;
// The nodes whose violation counts in the infeasibility of a solution: the
// listed constraints and the checked objectives (an objective without a
// value).
bool countsAsInfeasibility(const KernelDag& kernel, NodeIndex node) noexcept;
// Kinds partition, disjoint, cover.
bool isPartitionLike(const KernelDag& kernel, NodeIndex node) noexcept;
// Kinds eq, double_eq, list, set, contains, family_contains; and with lower
// bound 1; or with upper bound 0.
bool isEqualityLike(const KernelDag& kernel, NodeIndex node) noexcept;

struct ViolationSummary {
  std::int32_t violatedConstraints = 0;  // violated listed constraints and undefined checked objectives
  std::int32_t violatedCount = 0;        // violated constraint nodes
  std::int32_t violatedAtLevelZero = 0;
  std::int32_t violatedPartitionLike = 0;
  std::int32_t violatedEqualityLike = 0;
  double intViolation = 0;
  ExactSum doubleViolation;
  double partitionViolation = 0;
  double equalityIntViolation = 0;
  ExactSum equalityDoubleViolation;

  // The worst state: every count INT32_MAX, every amount +infinity.
  static ViolationSummary worst() noexcept;

  // Accounts for the change of `node` between its committed and its
  // tentative state; nodes that are no constraint are ignored.
  void update(const Dag& dag, NodeIndex node);
  // Rebuilds both compensated sums from the tentative amounts of every
  // violated constraint node; counts and plain sums are left alone.
  void recompute(const Dag& dag);
  bool hasUnstableSums() const noexcept {
    return isCompensatedSumUnstable(doubleViolation) || isCompensatedSumUnstable(equalityDoubleViolation);
  }
  // Adds one violated node of the committed state (initial build).
  void addCommitted(const Dag& dag, NodeIndex node);

  // Positive when a is better than b, negative when worse, 0 when the two
  // rank equal. Mode 1 ranks the counts of violated constraints before the
  // amounts, any other mode after them.
  static int compare(const ViolationSummary& a, const ViolationSummary& b, std::int32_t mode) noexcept;

  // "(partitionLike, partitionViolation, equalityLike, equalityInt,
  // equalityDouble, constraints, count, int, double)".
  std::string toString() const;
};

// "(infeas = <violatedCount>)".
std::string formatStateSummary(const ViolationSummary& summary);

// A saved state: its violation summary and the values of the objectives.
// A new snapshot holds the worst state.
struct StateSnapshot {
  explicit StateSnapshot(const KernelDag& kernel)
      : kernel(&kernel), summary(ViolationSummary::worst()), objectiveValues(kernel.objectives.size(), 0.0) {}

  const KernelDag* kernel;
  ViolationSummary summary;
  std::vector<double> objectiveValues;
};

}  // namespace vorlan
