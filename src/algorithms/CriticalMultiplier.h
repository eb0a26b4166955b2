#pragma once
// Critical multipliers: an upper bound and a fractional schedule for the
// multi-period block selection problem of a CPIT::Instance.
//
// One resource r is kept with the precedences, the others are dropped. For a
// multiplier lambda >= 0 the maximum closure C(lambda) weighs block i by its
// signed value s(i) minus lambda * w_r(i); larger multipliers give nested,
// smaller closures. For every period t a bisection on lambda brackets_ the
// cumulative capacity X_t of r up to t between two closures, and the convex
// combination of the two that consumes exactly X_t is taken as the blocks
// mined by the end of t (the critical multiplier method of Chicoisne,
// Espinoza, Goycoolea, Moreno and Rubio, "A new algorithm for the open-pit
// mine production scheduling problem", Operations Research 60(3), 2012).
// With non-increasing non-negative discounts its discounted value bounds the
// single-resource relaxation, and so the instance, from above.
//
// Every maximum closure is a minimum cut, found by the network simplex on a
// circulation whose only negative cost is the return arc sink -> source. Only
// the blocks between two neighbouring known closures enter the cut network
// of a bisection step; closures found for one period are reused by the next.

#include "algorithms/CpitInstance.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlan::CMA {

// Packed bits, bit i in word i / 32 at position i % 32; bits past size() in
// the last word stay clear, so equal sets compare equal word by word.
class BitSet {
 public:
  BitSet() = default;
  explicit BitSet(uint32_t size) : words_((size + 31) / 32, 0u), size_(size) {}

  uint32_t size() const { return size_; }
  bool test(uint32_t i) const { return (words_[i / 32] >> (i % 32)) & 1u; }
  void set(uint32_t i) { words_[i / 32] |= 1u << (i % 32); }
  void reset(uint32_t i) { words_[i / 32] &= ~(1u << (i % 32)); }
  uint32_t count() const;
  const std::vector<uint32_t>& words() const { return words_; }
  bool operator==(const BitSet&) const = default;

 private:
  std::vector<uint32_t> words_;
  uint32_t size_ = 0;
};

// The caller's hooks; never owned by the algorithm, called on its thread.
class CmaCallback {
 public:
  virtual ~CmaCallback() = default;
  // Consulted before every pivot of a closure step; true ends the step (and
  // with it the pit or the resource run) unsuccessfully.
  virtual bool shouldStop() = 0;
  // Once, when the pit is found: minus its discounted signed value.
  virtual void newBound(double value) = 0;
  // Once, right after newBound: the pit, one bit per block.
  virtual void newSolution(const BitSet& bits) = 0;
};

// A closure and its consumption of the resource being scanned.
struct ClosureSolution {
  BitSet bits;
  double usage = 0;
};

// Multipliers [lo, hi] for which closure `solution` (an index into the scan's
// solutions_) is optimal.
struct MultiplierInterval {
  double lo = 0;
  double hi = 0;
  uint64_t solution = 0;
};

// The closures around the cumulative capacity of one period: A's closure uses
// at least `capacity`, B's at most; A and B are the same interval when one
// closure fits within 1e-6 or the capacity does not bind.
struct PeriodBracket {
  MultiplierInterval A;
  MultiplierInterval B;
  double capacity = 0;
};

// A closure step: with `active` false, lambda = 0 over all blocks; otherwise
// the closure at `multiplier` for `resource` between intervals_ position - 1
// and position.
struct ClosureRequest {
  double multiplier = 0;
  uint32_t resource = 0;
  uint64_t position = 0;
  bool active = false;
};

// Use: construct; computePit (alone when the instance has no resource); then
// any number of runResource, each followed by objectiveValue and, as needed,
// expectedPeriods. One thread at a time.
class CriticalMultiplierAlgorithm {
 public:
  // Copies the view record (not the data, which the caller keeps alive and
  // unchanged). Throws std::invalid_argument when the instance has no period,
  // its precedence lists do not cover every block or name a block index out
  // of range, its capacities have not one entry per period and resource, or
  // a discount or capacity is NaN, or a value or weight is not finite.
  explicit CriticalMultiplierAlgorithm(const CPIT::Instance& instance);
  ~CriticalMultiplierAlgorithm();
  CriticalMultiplierAlgorithm(const CriticalMultiplierAlgorithm&) = delete;
  CriticalMultiplierAlgorithm& operator=(const CriticalMultiplierAlgorithm&) = delete;

  // The maximum closure with no resource (the pit); reports it through
  // newBound and newSolution on first success and is cached afterwards.
  // False when the closure step was stopped or failed.
  bool computePit(CmaCallback& callback);

  // Scans the resource at `position` of the resource order (position < K;
  // std::out_of_range otherwise when K > 0). True when every period found its
  // bracket; with K = 0, true once the pit is known.
  bool runResource(CmaCallback& callback, uint32_t position);

  // Discounted signed value of the fractional schedule of the last successful
  // scan. std::logic_error when no resource has been scanned.
  double objectiveValue() const;

  // Per block, from E(i) = the sum over periods of its taken fraction:
  // E(i) - (T + 1) when mode is 1, (T + 1) - E(i) otherwise (a block taken
  // fully from period t on gets t + 1, one never taken T + 1).
  // std::logic_error when no resource has been scanned.
  std::vector<double> expectedPeriods(int mode) const;

  // Resource indices by increasing first period whose cumulative capacity
  // exceeds the pit's consumption (ties by index). std::logic_error before
  // computePit has succeeded.
  std::vector<uint32_t> resourceOrder() const;

 private:
  struct Network;  // the cut network (LEMON graph and arc maps)

  uint32_t blockCount() const { return static_cast<uint32_t>(instance_.values->size()); }
  uint32_t periodCount() const { return static_cast<uint32_t>(instance_.discounts->size()); }
  uint32_t resourceCount() const { return static_cast<uint32_t>(instance_.resources->size()); }
  double signedValue(uint32_t block) const;
  double weight(uint32_t resource, uint32_t block) const;
  double resourceUsage(const BitSet& bits, uint32_t resource) const;
  double usage(const MultiplierInterval& interval) const { return solutions_[interval.solution].usage; }

  std::optional<BitSet> solveClosure(const ClosureRequest& request, CmaCallback& callback);
  void markFreeBlocks(const ClosureRequest& request);
  void buildCutNetwork(const ClosureRequest& request);
  void clearNetwork();
  bool scanResource(uint32_t resource, CmaCallback& callback);
  std::optional<PeriodBracket> findBracket(uint32_t period, double capacity, uint32_t resource, CmaCallback& callback);
  std::optional<std::pair<MultiplierInterval, MultiplierInterval>> refineMultiplier(
      double capacity, MultiplierInterval lower, MultiplierInterval upper, uint32_t resource, CmaCallback& callback);
  // Closure step at multiplier e in the gap before intervals_[i]: extends a
  // neighbour with the same closure or inserts a new interval {e, e}.
  std::optional<MultiplierInterval> closureAt(double e, uint32_t resource, std::size_t i, CmaCallback& callback);
  std::vector<double> takenFractions(const PeriodBracket& bracket) const;
  void requireScan() const;

  BitSet outsidePit_;   // blocks outside the pit, fixed once the pit is known
  BitSet fixedBlocks_;  // closure step: blocks whose side is known
  bool pitComputed_ = false;
  BitSet closureBits_;  // closure step: blocks known to be in
  CPIT::Instance instance_;
  std::unique_ptr<Network> network_;  // empty between closure steps
  std::vector<int32_t> nodeOfBlock_;  // N + 2: node of each free block, then source and sink
  std::vector<int32_t> arcList_;      // arcs of the current closure step, in creation order
  std::vector<PeriodBracket> brackets_;      // one per period of the last scan
  std::vector<ClosureSolution> solutions_;   // closures found in the last scan
  std::vector<MultiplierInterval> intervals_;  // disjoint, increasing, closures nested decreasing
  bool scanned_ = false;  // the last runResource scanned a resource successfully
};

}  // namespace vorlan::CMA
