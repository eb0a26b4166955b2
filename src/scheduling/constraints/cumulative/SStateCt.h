// The state constraint: a resource in one state at a time. Each entry pairs
// an interval with an integer state variable, the state the resource is in
// while the interval runs. Two present intervals whose states differ never
// overlap; with a transition matrix M over the state values, an interval
// in state s that precedes one in state t ends at least M[s][t] before the
// other starts. Intervals in the same state overlap freely, with no
// transition between them. With a calendar (a step function of
// non-negative values, 0 outside its domain), the transition is counted as
// work of the calendar instead of plain time: an interval in state s
// precedes one in state t when it ends no later than the other starts and
// the calendar accumulates at least M[s][t] between the two.
//
// Propagation is pairwise: when an entry changes, every active partner
// that cannot share its state is examined; an order that cannot hold
// forces the other one (bounds on both sides), and two entries that can be
// sequenced in neither order lose the state values that would separate
// them. A bound deduced for an optional entry from a partner is written
// only when the entry's presence brings the partner's with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantFunction;
class SConstantMatrix;
class SIntegerVar;
class SIntervalVar;

class SStateCt final : public SConstraint {
 public:
  struct Entry {
    SIntervalVar* interval = nullptr;
    SIntegerVar* state = nullptr;
  };

  // Keeps the pairs whose interval and state are both not absent, in
  // order. The matrix (or null) is indexed by state values; the calendar
  // (or null) measures its transitions. Throws SError when the calendar
  // has a negative value.
  SStateCt(SModel& owner, const std::vector<SIntervalVar*>& intervals, const std::vector<SIntegerVar*>& states,
           SConstantMatrix* matrix, SConstantFunction* calendar = nullptr);

  int classCode() const override { return 27; }
  // "c<id>"; verbose: the padding, then "state([<interval>:<state>, ...]"
  // and ", <matrix>" when there is one, ", <calendar>" when there is one,
  // then ")".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // -1 inactive (interval or state absent), 1 certain (both present), 0
  // otherwise.
  int status(std::uint32_t e) const;
  // Whether entries i and j may be in one state: with every state fixed,
  // whether the two values are equal; otherwise unless both intervals and
  // both states are present and the state ranges do not meet.
  bool canShareState(std::uint32_t i, std::uint32_t j) const;
  // The smallest, respectively largest, transition from a possible state
  // of x to a possible state of y (0 without a matrix).
  std::int64_t minTransition(std::uint32_t x, std::uint32_t y) const;
  std::int64_t maxTransition(std::uint32_t x, std::uint32_t y) const;
  // The earliest time at which a transition of d that begins at t is over:
  // t + d, or with a calendar the first time by which d units of it have
  // accumulated from t (t when d <= 0, +oo when never).
  std::int64_t after(std::int64_t t, std::int64_t d) const noexcept;
  // The latest time at which a transition of d ending at t may begin: the
  // mirror image (-oo when none).
  std::int64_t before(std::int64_t t, std::int64_t d) const noexcept;
  // Whether a bound on entry x deduced from entry y may be written: y is
  // certain, or active with x's interval presence bringing y's interval
  // and state; and x's interval presence brings x's state.
  bool presenceBinds(std::uint32_t x, std::uint32_t y) const;
  // Whether x's state may be narrowed because of y: both certain, or x's
  // state presence brings x's interval, y's interval and y's state.
  bool presenceForces(std::uint32_t x, std::uint32_t y) const;

  // Entry e against every active partner.
  void propagateEntry(std::uint32_t e);
  // The listeners' reactions.
  void onChange(std::uint32_t e);
  void push(std::uint32_t e);
  // Lazy mode: the start minimum past the latest end of the fixed
  // intervals in other states (plus their transitions), the state fixed to
  // the value that starts earliest (the smallest on ties).
  bool pull(std::uint32_t e);

  std::vector<Entry> entries;
  SConstantMatrix* matrix;
  SConstantFunction* calendar;
  std::int64_t stateLo = 1;
  std::int64_t stateHi = 0;
  bool allStatesFixed = true;

 private:
  // The state values of entry e (its range, clipped to the matrix), at
  // most kMaxListedValues of them; false when there are more.
  bool listValues(std::uint32_t e, std::vector<std::int64_t>& out) const;
  std::int64_t entryAt(std::int64_t from, std::int64_t to, bool forMax) const;
  void filterStates(std::uint32_t i, std::uint32_t j);
  bool removeValues(std::uint32_t x, const std::vector<std::int64_t>& values);
  void orderPair(std::uint32_t i, std::uint32_t j);

  static constexpr std::size_t kMaxListedValues = 256;
  std::vector<std::int64_t> valuesA_;
  std::vector<std::int64_t> valuesB_;
};

}  // namespace vorlan
