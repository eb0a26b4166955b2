// Global propagators of a cumulative resource: the pulses of a positive
// interval cumul function under a fixed capacity.
//
// Both take the heights (the minimum of each height variable, 0 for an
// absent one) and the capacity once, when they are built, and reason on an
// interval snapshot of the function's intervals: a run loads it, makes one
// pass, mirrors the time axis, makes the same pass on the mirrored times
// (which narrows the other end of every interval), mirrors back and writes
// the narrowed entries back.
//  - SCumulNFNLPropagator: the not-first rule on starts (not-last on ends),
//    O(n^2 log n) per pass (Schutt and Wolf, "A New O(n^2 log n)
//    Not-First/Not-Last Pruning Algorithm for Cumulative Resource
//    Constraints", CP 2010); present intervals only.
//  - SCumulEFPropagator: edge finding, detection with a theta-lambda tree
//    then one update computation per distinct height, O(k n log n) per pass
//    (Vilim, "Edge Finding Filtering Algorithm for Discrete Cumulative
//    Resources in O(kn log n)", CP 2009); optional intervals are pushed too
//    and made absent when they no longer fit.
// Later changes of the height variables or of the capacity do not reach
// them. They keep nothing between runs, so save and restore are empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/engine/variables/SIntervalSnapshot.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;
class SThetaLambdaTree;

// ceil(a / b) in the value space: undefined when a or b is undefined or
// both are infinite; an infinite a keeps its sign over b > 0 and flips it
// over b < 0; a finite a over an infinite b gives 0; b = 0 gives plus
// infinity for a > 0, minus infinity for a < 0 and undefined for a = 0.
std::int64_t sCeilDivide(std::int64_t a, std::int64_t b) noexcept;

class SCumulPropagator : public SPropagator {
 public:
  // heights[i] is the height of intervals[i] (same length, at least one).
  SCumulPropagator(SModel& model, std::vector<SIntervalVar*> intervals, const std::vector<SIntegerVar*>& heights,
                   std::int64_t capacity, SConstraint* owner);

  bool isDynamic() const override { return true; }
  // h(i) * duration(i), saturating.
  std::int64_t energy(std::uint32_t i) const noexcept;
  // Stores task i's interval as the model's conflict and drops the pending
  // bounds of the current pass.
  void recordConflict(std::uint32_t i) noexcept;

  std::vector<SIntervalVar*> intervals;
  // Frozen at construction: 0 for an absent height, else its minimum.
  std::vector<std::int64_t> heights;
  std::int64_t capacity;
  SIntervalSnapshot snapshot;
};

// Not-first on starts, not-last on ends (bucket 2).
class SCumulNFNLPropagator : public SCumulPropagator {
 public:
  using SCumulPropagator::SCumulPropagator;

  bool isDynamic() const override { return false; }
  int priorityBucket() const override { return 2; }
  // "NFNL<id>", followed when verbose by "(" + the owner's short print + ")".
  std::string print(bool verbose) const override;
  void delayedPropagation() override;
  // One not-first pass over the snapshot as it stands (real or mirrored).
  void notFirstPass();

 private:
  std::vector<std::uint32_t> byLct_;
};

// Edge finding (bucket 1).
class SCumulEFPropagator : public SCumulPropagator {
 public:
  SCumulEFPropagator(SModel& model, std::vector<SIntervalVar*> intervals, const std::vector<SIntegerVar*>& heights,
                     std::int64_t capacity, SConstraint* owner);
  ~SCumulEFPropagator() override;

  bool isDynamic() const override { return false; }
  int priorityBucket() const override { return 1; }
  // "EF<id>", followed when verbose by "(" + the owner's short print + ")".
  std::string print(bool verbose) const override;
  void delayedPropagation() override;
  // One edge-finding pass over the snapshot as it stands.
  void edgeFindingPass();
  // Fills, for every task t of the pass's list (in its order), the entry c
  // of t's update table with the best start bound that height c gets from
  // the subsets of the tasks up to t.
  void computeUpdates(std::int64_t c);

  std::unique_ptr<SThetaLambdaTree> tree;

 private:
  // lct when the task is present or absent, plus infinity when optional.
  std::int64_t lctPrime(std::uint32_t i) const noexcept;
  // Puts task i into lambda with its energy.
  void insertGray(std::uint32_t i) noexcept;

  std::vector<std::uint32_t> list_;
  std::vector<std::unordered_map<std::int64_t, std::int64_t>> updates_;
};

}  // namespace vorlan
