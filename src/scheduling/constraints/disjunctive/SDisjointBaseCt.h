// The common base of the disjunctive constraints of the engine.
//
// A disjunctive constraint says that a set of optional intervals share a
// resource that serves one interval at a time: present intervals do not
// overlap, and between two intervals that follow each other a transition
// time from a constant matrix (indexed by interval position) may be
// required, optionally measured over a step function read as an intensity.
// The order in which the present intervals use the resource is a list
// variable over the positions 0 .. n-1: an interval is present exactly when
// its position is in the list.
//
// The base keeps the active set (intervals neither absent nor ranked) in
// four index arrays sorted by start min, start max, end min and end max,
// reads the transition arithmetic (raw or shortest-path closed matrix,
// through the intensity function), attaches the listeners and holds the
// propagation rules of the sequence: the pairwise rule over bound windows,
// detection of the next interval, candidate pruning and bounding, the
// consequences of a newly ranked head, the energy check and the lazy-mode
// checks. The rules a batching subclass changes are virtual.
//
// Every sum of bounds and transition times saturates at the engine's
// infinities, so an interval with an unbounded side takes part with that
// bound and never with a wrapped one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantFunction;
class SConstantMatrix;
class SIntervalVar;
class SListVar;
struct SIntervalDomain;
template <class T>
class SConstantArray;

class SDisjointBaseCt : public SConstraint {
 public:
  // The sentinels of an interval outside the active set.
  static constexpr std::int64_t kOutsideMin = INT64_MIN + 1;
  static constexpr std::int64_t kOutsideMax = INT64_MAX;

  // Without a list, creates one over the intervals' positions (registered
  // in the model, not user-visible). The list counts the constraint as a
  // user of its contents and of its order.
  SDisjointBaseCt(SModel& owner, std::vector<SIntervalVar*> intervals, SConstantMatrix* matrix,
                  SConstantFunction* intensity, SListVar* list);
  ~SDisjointBaseCt() override;

  // --- framework ---------------------------------------------------------------

  bool registersLast() const override { return true; }
  bool isResourcePropagator() const override { return false; }
  bool isDynamic() const override { return true; }
  void save() override {}
  int initialOrder() const override { return 4; }
  int priorityBucket() const override { return 0; }
  // Allocates the per-interval state and subscribes the listeners.
  void attach() override;
  // Rebuild, matrix decision, the ranked head made present and propagated,
  // then the pass over the unranked intervals.
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }
  // The pass over the unranked intervals that ends the first propagation.
  virtual void propagateUnranked();

  // --- closing -------------------------------------------------------------------

  // Whether the raw transitions, with the intervals' root length minima
  // between them, can never make a non-adjacent transition exceed the
  // chain through the intervals in between.
  bool triangleInequalityHolds() const;
  // Chooses between the raw matrix and its closure.
  void decideEffectiveMatrix();
  // Records the list among the sequence memberships of every interval not
  // absent, when the search must know about it.
  void registerSequenceMembership();

  // --- transition arithmetic -------------------------------------------------------

  // The raw transition from a to b (0 without matrix).
  std::int64_t rawTransition(std::uint32_t a, std::uint32_t b) const noexcept;
  // The transition between intervals that need not be adjacent.
  std::int64_t effectiveTransition(std::uint32_t a, std::uint32_t b) const noexcept;
  std::int64_t transition(std::uint32_t a, std::uint32_t b, bool effective) const noexcept {
    return effective ? effectiveTransition(a, b) : rawTransition(a, b);
  }
  // The one-sided ranges of a's class (0 without matrix).
  std::int64_t outMin(std::uint32_t a) const noexcept;
  std::int64_t outMax(std::uint32_t a) const noexcept;
  std::int64_t inMin(std::uint32_t a) const noexcept;
  std::int64_t inMax(std::uint32_t a) const noexcept;
  // t + w, or the earliest time by which w units of the intensity have
  // accumulated from t (t when w <= 0, +oo when never).
  std::int64_t advance(std::int64_t t, std::int64_t w) const noexcept;
  // t - w, or the latest time from which w units accumulate up to t (t when
  // w <= 0, -oo when none).
  std::int64_t retreat(std::int64_t t, std::int64_t w) const noexcept;
  // advance / retreat by the transition from a to b; t without matrix.
  std::int64_t after(std::int64_t t, std::uint32_t a, std::uint32_t b, bool effective) const noexcept;
  std::int64_t before(std::int64_t t, std::uint32_t a, std::uint32_t b, bool effective) const noexcept;
  // The one-sided forms; plusOutMin keeps -oo and minusInMin keeps +oo.
  std::int64_t plusOutMin(std::int64_t t, std::uint32_t a) const noexcept;
  std::int64_t plusOutMax(std::int64_t t, std::uint32_t a) const noexcept;
  std::int64_t minusInMax(std::int64_t t, std::uint32_t a) const noexcept;
  std::int64_t minusInMin(std::int64_t t, std::uint32_t a) const noexcept;
  // Neither a before b nor b before a fits the current bounds.
  bool cannotBeOrdered(std::uint32_t a, std::uint32_t b, bool effective) const noexcept;

  // --- active set --------------------------------------------------------------------

  // Empties the active set, takes every interval into it and sorts the
  // index arrays; presentLengthSum becomes the present intervals' length
  // minima.
  void rebuildActive();
  void removeFromActive(std::uint32_t i);
  bool isActive(std::uint32_t i) const noexcept { return startMin[i] != kOutsideMin; }
  // Copies the variable's bounds into the stored ones and repositions i in
  // each index array whose key changed.
  void refreshStored(std::uint32_t i);

  // --- rules ---------------------------------------------------------------------------

  virtual void propagatePairs(std::uint32_t x, std::int64_t previousStartMax, std::int64_t previousEndMin);
  virtual bool detectNext();
  bool rankZeroLengthFirst();
  virtual void pruneCandidatesBehindFirst();
  virtual void pruneCandidate(std::uint32_t i);
  virtual void boundCandidates();
  virtual void shortestPathBound(std::uint32_t last, std::uint32_t c);
  virtual void rankNewHead(const std::vector<std::uint32_t>& ranked, std::uint32_t previous);
  virtual void rankNewHeadLazy(const std::vector<std::uint32_t>& ranked, std::uint32_t previous);
  virtual void checkEnergy();
  virtual void checkAllFixed();
  // Queues the global propagators of the constraint (none here).
  virtual void wakePropagators() {}

  // --- listener callbacks --------------------------------------------------------------

  virtual void propagateListHead();
  virtual void propagateListHeadLazy();
  virtual void propagateListNext();
  virtual void propagateListNextLazy();
  void propagateListPresence();
  void propagateListPresenceLazy();
  virtual void propagateListUnranked();
  virtual void propagatePres(SIntervalVar* interval, std::uint32_t i);
  virtual void propagateRange(SIntervalVar* interval, std::uint32_t i);
  virtual void push(SIntervalVar* interval, std::uint32_t i);
  virtual bool pull(SIntervalVar* interval, std::uint32_t i);

  // --- reads of the variables ----------------------------------------------------------

  // The interval's domain as the constraint sees it: the model's scratch
  // domain while the interval's own listeners run.
  const SIntervalDomain& domainOf(std::uint32_t i) const noexcept;
  std::int64_t smin(std::uint32_t i) const noexcept;
  std::int64_t smax(std::uint32_t i) const noexcept;
  std::int64_t emin(std::uint32_t i) const noexcept;
  std::int64_t emax(std::uint32_t i) const noexcept;
  std::int64_t lmin(std::uint32_t i) const noexcept;
  // Whether the presence of a implies the presence of b.
  bool presenceImplies(std::uint32_t a, std::uint32_t b) const;
  // o may be pushed by x: x present, or o not present and o implies x.
  bool mayBePushedBy(std::uint32_t o, std::uint32_t x) const;
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(intervals.size()); }

  // --- members -----------------------------------------------------------------------------

  std::vector<SIntervalVar*> intervals;
  std::uint32_t activeCount = 0;
  // The per-interval state, allocated by attach.
  std::vector<std::int64_t> presence;
  std::vector<std::int64_t> startMin;
  std::vector<std::int64_t> startMax;
  std::vector<std::int64_t> endMin;
  std::vector<std::int64_t> endMax;
  std::vector<std::uint32_t> byStartMin;
  std::vector<std::uint32_t> byStartMax;
  std::vector<std::uint32_t> byEndMin;
  std::vector<std::uint32_t> byEndMax;
  std::vector<std::uint32_t> scratch;
  SConstantMatrix* matrix = nullptr;
  SConstantFunction* intensity = nullptr;
  SListVar* list = nullptr;
  // Whether the constraint created its list (such a list is not printed).
  bool ownsList = false;
  std::uint8_t useEffectiveMatrix = 0;
  std::uint8_t zeroLengthInSharedList = 0;
  // Enables rankZeroLengthFirst; set by the unranked pass.
  std::uint8_t zeroLengthFirst = 0;
  // Whether the energy check and the length sum take part (cleared by a
  // subclass whose intervals may share the resource).
  std::uint8_t energyEnabled = 1;
  // The length minima of the present intervals of the active set.
  std::int64_t presentLengthSum = 0;
  SConstantArray<long long>* groups = nullptr;

 protected:
  // Takes interval i into the active set (unsorted); its presence is read.
  void takeIntoActive(std::uint32_t i);
  void sortActive();
  // The key of interval i in index array k (0 start min .. 3 end max).
  std::int64_t keyOf(int k, std::uint32_t i) const noexcept;
  std::vector<std::uint32_t>& indexArray(int k) noexcept;
  // Moves i to its place in array k after its key changed from oldKey.
  void reposition(int k, std::uint32_t i, std::int64_t oldKey);
  // The first position of array k whose key is >= v.
  std::uint32_t lowerBound(int k, std::int64_t v) const noexcept;
  // Walks back from ranked element e setting end maxima; first uses the
  // given successor start max.
  void walkHeadBackward(std::uint32_t e);
  // Walks forward from ranked element e setting start minima; true when it
  // reached the end of the head changing every step.
  bool walkHeadForward(std::uint32_t e);
  // Chain walks from i, raw transitions, while something changes.
  void walkChainBackward(std::uint32_t i);
  void walkChainForward(std::uint32_t i);
  // Tightens a's end max and b's start min for b right after a.
  bool orderAdjacent(std::uint32_t a, std::uint32_t b);
};

}  // namespace vorlan
