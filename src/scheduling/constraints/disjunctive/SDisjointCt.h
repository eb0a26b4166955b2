// The two concrete disjunctive constraints of the engine.
//
// SDisjointCt keeps every pair of present intervals apart, with transition
// times, using the rules of SDisjointBaseCt; in lazy mode it can record the
// fixed intervals on a set of free time ranges instead of ranking them in
// its list, and the model may give it the global propagators (not-first /
// not-last and edge finding) within its budgets.
//
// SDisjointGroupCt gives each interval a group number: present intervals of
// different groups never overlap, while two present intervals of one group
// either do not overlap or are identical (same start, end and length) and
// then use the resource together as one batch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"

namespace vorlan {

class SPropagator;

// The free parts of a time line as closed ranges [lo, hi] that may touch
// taken parts at their ends. Taking [s, e] (s < e) out succeeds only when it
// lies inside one free range; what remains of that range is [lo, s] and
// [e, hi]. An empty range or a zero-length point occupies no time and is
// always accepted.
class SDisjointFreeRanges {
 public:
  static constexpr std::int64_t kLow = INT64_MIN + 1;
  static constexpr std::int64_t kHigh = INT64_MAX;

  // One free range [kLow, kHigh].
  void reset();
  // Takes [lo, hi] out; false (nothing changed) when it does not lie inside
  // one free range.
  bool take(std::int64_t lo, std::int64_t hi);
  // Whether a unit of time starting at t is free.
  bool isFree(std::int64_t t) const;
  // The earliest start at or after s of a task of at least the given length
  // that ends at or after e inside one free range, with that range's end;
  // (kHigh, kHigh) when no free range can hold it.
  std::pair<std::int64_t, std::int64_t> earliestFit(std::int64_t s, std::int64_t e, std::int64_t length) const;
  std::size_t rangeCount() const noexcept { return free_.size(); }

  // Set when every interval the ranges serve has a positive length.
  bool positiveLength = false;

 private:
  // lo -> hi of each free range.
  std::map<std::int64_t, std::int64_t> free_;
};

class SDisjointCt : public SDisjointBaseCt {
 public:
  SDisjointCt(SModel& owner, std::vector<SIntervalVar*> intervals, SConstantMatrix* matrix,
              SConstantFunction* intensity, SListVar* list);

  int classCode() const override { return 24; }
  // Leaves timeline mode when there is a matrix or the list has another
  // order user.
  void finishConstruction() override;
  void restore() override;
  // "c<id>", verbose: "c<id> disjoint([...], matrix, intensity, list)".
  std::string print(bool verbose) const override;
  void push(SIntervalVar* interval, std::uint32_t i) override;
  // Timeline mode: the start minimum moves to the earliest free range that
  // holds the interval (and a present interval whose start is fixed ends
  // within that range); list mode as in the base.
  bool pull(SIntervalVar* interval, std::uint32_t i) override;
  void wakePropagators() override;

  // Normal mode: the active set rebuilt from every interval and sorted.
  void rebuild();
  // Creates a global propagator bound to the constraint (its own copy of
  // the intervals), appends it to globalPropagators and returns it.
  SPropagator* addNFNLPropagator();
  SPropagator* addEFPropagator();
  // The budget cost of a propagator over n intervals: n ln n rounded up (0
  // for n <= 1).
  static std::int64_t propagatorCost(std::size_t n) noexcept;
  // Gives the constraints, smallest first, their propagators while the cost
  // stays below the remaining budgets (which are lowered by what is spent).
  // Each new propagator runs at once when the model is closed and runRoot.
  static void setUpGlobalPropagators(std::vector<SDisjointCt*> constraints, std::int64_t& nfnlBudget,
                                     std::int64_t& efBudget, bool runNow);

  SDisjointFreeRanges fixedRanges;
  std::uint8_t timelineMode = 1;
  std::vector<SPropagator*> globalPropagators;
};

class SDisjointGroupCt : public SDisjointBaseCt {
 public:
  SDisjointGroupCt(SModel& owner, std::vector<SIntervalVar*> intervals, SConstantArray<long long>* groups,
                   SConstantMatrix* matrix, SConstantFunction* intensity, SListVar* list);

  int classCode() const override { return 25; }
  void restore() override;
  // "c<id>", verbose: "c<id> disjoint_group([i:index:group, ...], ...)".
  std::string print(bool verbose) const override;
  void push(SIntervalVar* interval, std::uint32_t i) override;
  bool pull(SIntervalVar* interval, std::uint32_t i) override;
  // Batches are not overlaps: no length sum or energy check.
  void checkEnergy() override {}
  bool detectNext() override;
  // The rules of the sequence, where two intervals that may form one batch
  // are never pushed apart (SDisjointGroupRules.cpp).
  void propagatePairs(std::uint32_t x, std::int64_t previousStartMax, std::int64_t previousEndMin) override;
  void pruneCandidatesBehindFirst() override;
  void pruneCandidate(std::uint32_t i) override;
  void boundCandidates() override;
  void shortestPathBound(std::uint32_t last, std::uint32_t c) override;
  void rankNewHead(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) override;
  void rankNewHeadLazy(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) override;
  void propagateListNext() override;
  void propagateListNextLazy() override { propagateListNext(); }
  void propagateListUnranked() override;
  void propagateRange(SIntervalVar* interval, std::uint32_t i) override;
  // Ranks the unranked intervals once every interval is fixed; a pair that
  // may form one batch is no violation.
  void checkAllFixed() override;

  // The group number of interval i (0 without groups).
  long long groupOf(std::uint32_t i) const;
  // Same group and domains that can still be equal.
  bool mayBeIdentical(std::uint32_t a, std::uint32_t b) const;
  // a (kNone for none) may come right before b.
  bool mayPrecede(std::uint32_t a, std::uint32_t b) const;
  // What a before b in the sequence implies: order, identity or "before or
  // identical"; true on change.
  bool orderOrIdentical(std::uint32_t a, std::uint32_t b, bool effective);
  // Whether c can be shown to come next (with its batch, appended to the
  // list's head).
  bool forcesNext(std::uint32_t c, bool identicalMode);

  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The head predecessor and successor of ranked element i (kNone where
  // there is none).
  std::pair<std::uint32_t, std::uint32_t> headNeighbours(std::uint32_t i) const;

  std::vector<SIntervalVar*> representatives;
  std::int64_t lastEnd = INT64_MIN + 1;
  std::uint32_t lastFixed = kNone;
};

}  // namespace vorlan
