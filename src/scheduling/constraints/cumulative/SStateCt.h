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
// Propagation is pairwise, over the partners a change can concern: the
// active entries are kept in four index arrays sorted by start min, start
// max, end min and end max, and when an entry's end min grows (or its start
// max shrinks) only the partners whose keys fall in the window swept by the
// change, widened by the largest transitions, are examined. An order that
// cannot hold forces the other one (bounds on both sides), and two entries
// that can be sequenced in neither order lose the state values that would
// separate them, value by value for enumerated states. A bound deduced for
// an optional entry from a partner is written only when the entry's
// presence brings the partner's with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantFunction;
class SConstantMatrix;
class SIntegerEnumVar;
class SIntegerVar;
class SIntervalVar;

class SStateCt final : public SConstraint {
 public:
  struct Entry {
    SIntervalVar* interval = nullptr;
    SIntegerVar* state = nullptr;
    // The state as an enumerated variable, when it is one.
    SIntegerEnumVar* enumState = nullptr;

    // False when both intervals and both states are present and the two
    // state domains have no common value.
    bool mayShareState(const Entry& other) const;
    // Narrows the state to the other entry's values: the bitsets'
    // intersection when both are enumerated, else the other's range.
    bool restrictStateTo(const Entry& other) const;
    // Removes the listed values (increasing) from the state: one by one on
    // an enumerated state, by moving the range's ends otherwise.
    bool removeValues(const std::vector<std::int64_t>& values) const;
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
  bool isDynamic() const override { return true; }
  // Rebuilds the sorted index arrays from the restored domains.
  void restore() override;

  // -1 inactive (interval or state absent), 1 certain (both present), 0
  // otherwise.
  int status(std::uint32_t e) const;
  // Whether entries i and j may be in one state: with every state fixed,
  // whether the two values are equal; otherwise Entry::mayShareState.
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

  // Entry e against the partners its change concerns: the window of start
  // maxima and start minima swept by the end min's growth from oldEndMin,
  // and the window of end minima and end maxima swept by the start max's
  // decrease from oldStartMax (every partner with the infinities).
  void propagateEntry(std::uint32_t e, std::int64_t oldStartMax, std::int64_t oldEndMin);
  // The earliest time a successor of x may start when x ends at t, and the
  // latest time a predecessor of x may end when x starts at t, over the
  // largest transitions of x's possible states (t without a matrix).
  std::int64_t reachOut(std::int64_t t, std::uint32_t x) const;
  std::int64_t reachIn(std::int64_t t, std::uint32_t x) const;
  // The listeners' reactions.
  void onIntervalPresence(std::uint32_t e);
  void onIntervalRange(std::uint32_t e);
  void onStatePresence(std::uint32_t e);
  void onStateDomain(std::uint32_t e);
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
  // The state values of entry e (its values, clipped to the matrix), at
  // most kMaxListedValues of them; false when there are more.
  bool listValues(std::uint32_t e, std::vector<std::int64_t>& out) const;
  std::int64_t entryAt(std::int64_t from, std::int64_t to, bool forMax) const;
  // The largest transition out of (into) any possible state of x, at least
  // 0 unless every state is fixed; +oo when unknown.
  std::int64_t largestOut(std::uint32_t x) const;
  std::int64_t largestIn(std::uint32_t x) const;
  void filterStates(std::uint32_t i, std::uint32_t j);
  // Both intervals and states not absent, and the two entries can be
  // sequenced in neither order.
  bool cannotBeSequenced(std::uint32_t i, std::uint32_t j) const;
  // The visit of partner j by entry i: the state filter, then the orders.
  bool visitable(std::uint32_t i, std::uint32_t j);
  // Rebuilds the keys and the index arrays from the domains.
  void rebuild();
  void refreshKeys(std::uint32_t e);
  void deactivate(std::uint32_t e);

  static constexpr std::size_t kMaxListedValues = 256;
  static constexpr std::int32_t kMaxSummarisedStates = 4096;
  std::vector<std::int64_t> valuesA_;
  std::vector<std::int64_t> valuesB_;
  mutable std::vector<std::int64_t> transitionA_;
  mutable std::vector<std::int64_t> transitionB_;
  // Per matrix row (column), the largest off-diagonal entry; +oo for an
  // undefined entry. Empty when the matrix is too large to summarise.
  std::vector<std::int64_t> rowMax_;
  std::vector<std::int64_t> colMax_;
  // The largest off-diagonal entry (at least 0), +oo when unknown.
  std::int64_t largestEntry_ = INT64_MAX;
  // Per entry: the keys (the infinities for an inactive entry), whether it
  // is in the index arrays, and the arrays themselves over activeCount_
  // active entries; scratch holds a window of partners.
  std::vector<std::int64_t> startMin_, startMax_, endMin_, endMax_;
  std::vector<std::uint8_t> active_;
  std::vector<std::uint32_t> byStartMin_, byStartMax_, byEndMin_, byEndMax_;
  std::vector<std::uint32_t> scratch_;
  std::uint32_t activeCount_ = 0;
};

}  // namespace vorlan
