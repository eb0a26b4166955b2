// The search for an inconsistency core by propagation alone.
//
// Every constraint is relaxed, then constraints (and objectives, whose
// evaluation may fail) are switched back on and the bounds propagated until
// some node admits no value although it cannot fail. A first propagation
// with everything switched on (the fast detection) decides whether
// propagation can prove the model inconsistent at all; the core extraction
// then shrinks the candidates deletion-and-group style: it switches them on
// a group at a time until propagation fails, keeps only the group as the
// next candidates, and proves a candidate necessary (a "sure" cause) when
// switching it on alone, after the candidates switched on before it, makes
// propagation fail. Large groups are halved, small ones tried one by one.
//
// Propagation is only ever narrowing, so a round can be undone cheaply:
// every node changed since the last snapshot is recorded (the search's own
// listener hears every bound, failability and domain change), and
// restoreSnapshot puts exactly those nodes back. Each propagation has a
// credit proportional to the graph's weighted size; running out of it is
// not a failure, the round is then taken as consistent.
//
// A relaxed constraint loses its constraint flag while it is switched off,
// so the pattern-based engines run from the propagation (the temporal
// network) assert only the constraints that are switched on; the flags are
// put back when the search ends.
//
// The progress fields of InconsistencyCalculator are the search's step and
// cause counts (-1 causes until the fast detection has run).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/Stopwatch.h"
#include "presolve/PNode.h"
#include "presolve/domains/PDomain.h"
#include "presolve/propagation/FamilyInference.h"
#include "solver/local/InconsistencyCalculator.h"

namespace vorlan {

class BModel;
class PDag;

// A set of node indices kept as the prefix of a permutation of all
// indices: membership, insertion and emptying in constant time.
//
// Invariants: `members_` is a permutation of 0..size-1; `position_` is its
// inverse; the members are members_[0..count_).
class IndexedNodeSet {
public:
  // Sized to n indices, empty.
  void reset(std::uint32_t n);
  bool contains(std::uint32_t i) const noexcept { return position_[i] < count_; }
  void add(std::uint32_t i) noexcept;
  void addAll() noexcept { count_ = static_cast<std::uint32_t>(members_.size()); }
  void clear() noexcept { count_ = 0; }
  std::uint32_t size() const noexcept { return count_; }
  std::span<const std::uint32_t> members() const noexcept { return {members_.data(), count_}; }

private:
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> position_;
  std::uint32_t count_ = 0;
};

// Contract: the graph and the result vector outlive the search; the graph
// is the search's alone while it runs (it is left with every constraint
// relaxed to [0, 1] and is meant to be discarded). `run` may be called once
// per graph.
//
// Invariants (between the steps of `run`): the graph holds the last
// snapshot plus the effect of the candidates switched on since; `changed_`
// holds every node modified since that snapshot; nodeState_[i] is
// kCandidate for the members of candidates_ (and uninvolved nodes), kOn for
// switchedOn_, kDropped for dropped_, kSure for sure_.
class InconsistencySearch : public InconsistencyCalculator {
public:
  // Measures the elapsed time from now with `clock` (the steady clock when
  // empty); no cause known yet.
  InconsistencySearch(PDag& dag, std::vector<PNode>& result, TimeSource clock = {});
  ~InconsistencySearch() override;
  InconsistencySearch(const InconsistencySearch&) = delete;
  InconsistencySearch& operator=(const InconsistencySearch&) = delete;

  // The search. The result vector receives the core in the order the
  // causes were proven (after a stop: the set reached, not irreducible); it
  // is empty when propagation cannot prove the model inconsistent.
  void run() override;
  // Any thread: the search ends at its next step with the set it holds. A
  // request made before `run` counts.
  void stop() override { stopRequested_.store(true, std::memory_order_relaxed); }
  // The display monitor prints the progress line itself.
  void display() override {}

  bool stopRequested() const noexcept { return stopRequested_.load(std::memory_order_relaxed); }
  std::uint64_t propagationCredit() const noexcept { return propagationCredit_; }
  std::uint64_t stnTrigger() const noexcept { return stnTrigger_; }
  // The temporal network was built once (bit 0 of the flags) and had no
  // node (bit 1).
  bool networkTried() const noexcept { return (flags_ & kNetworkTried) != 0; }
  bool networkUseless() const noexcept { return (flags_ & kNetworkUseless) != 0; }

private:
  enum NodeState : std::uint8_t { kCandidate = 0, kOn = 1, kDropped = 2, kSure = 3 };
  static constexpr std::uint8_t kNetworkTried = 0x01;
  static constexpr std::uint8_t kNetworkUseless = 0x02;
  static constexpr std::uint8_t kOptimistic = 0x04;

  // Hears every change of the graph while the search runs.
  class Listener final : public DomainListener, public PDomainListener {
  public:
    explicit Listener(InconsistencySearch& search) noexcept : search_(search) {}
    void onBoundsChanged(PNode node) override { search_.onNodeChanged(node); }
    void onFailabilityChanged(PNode node) override { search_.onNodeChanged(node); }
    void onDomainChanged(PNode node) override { search_.onNodeChanged(node); }

  private:
    InconsistencySearch& search_;
  };
  class Registration;

  // Which member of a pair a sure cause was proven with: the next rounds
  // switch on first the candidates that share that member (same kind, same
  // operand at the same side, through the same `not`).
  struct Guide {
    bool on = false;
    bool throughNot = false;
    NodeKind kind = 0;
    std::uint32_t side = 0;
    PNode operand;
  };

  // --- State, propagation and fast detection (InconsistencySearch.cpp) ---
  void reset();
  void collectCandidates();
  // Relaxes every constraint to [0, 1]; the first one found empty, or the
  // empty handle.
  PNode relax();
  void onNodeChanged(PNode n);
  void push(std::uint32_t n);
  // Queues the `function` nodes above p, transitively.
  void pushFunctionAncestors(PNode p);
  void clearQueue();
  void activateSubDags();
  // Switches the nodes on: a constraint gets its flag back and its bounds
  // intersected with [1, 1]; every sub-DAG becomes active.
  void activateNodes(std::span<const std::uint32_t> nodes);
  void switchOnConstraint(PNode c);
  // One budgeted propagation of the queue; ends at the first failure.
  void propagateToFixPoint();
  void runTemporalNetwork();
  void takeSnapshot();
  void restoreSnapshot();
  // True when propagation with everything switched on finds no failure.
  bool detectFastConsistency();
  // Gives the monitors a chance to run (and a stop to arrive).
  void progress() { yield(); }
  void countStep() { setStepCount(stepCount() + 1); }
  // Puts back the constraint flag of every constraint.
  void restoreConstraintFlags();

  // --- Core extraction (InconsistencyCore.cpp) ---
  void computeIis();
  std::int64_t findNextSure();
  std::int64_t activateCandidates(std::size_t k);
  void recordSure(std::int64_t pos);
  void setGuide(PNode cause);
  bool matchesGuide(std::uint32_t h) const;
  void rebuildCandidates();
  // Ends a search that was stopped or ran out of candidates: the sure
  // causes and the candidates left form the answer.
  void settleWithCurrentSet();
  std::uint32_t draw() noexcept;
  std::uint32_t drawBelow(std::size_t n) noexcept;

  PDag* dag_;
  std::vector<PNode>* result_;
  std::uint64_t stnTrigger_;
  std::uint64_t propagationCredit_;
  std::uint8_t flags_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::uint32_t rngState_ = 0;
  // Set when a round had to switch candidates on and none was left.
  bool exhausted_ = false;

  std::vector<std::uint8_t> nodeState_;
  std::vector<bool> isConstraint_;  // the constraint flag when the search started
  std::vector<std::uint32_t> candidates_, sure_, switchedOn_, dropped_, failures_;
  std::vector<std::uint32_t> activationStack_;
  IndexedNodeSet changed_;
  IndexedNodeSet active_;
  std::deque<std::uint32_t> queue_;
  std::vector<bool> inQueue_;  // bit n set exactly while n is in queue_
  std::vector<bool> savedFailable_;
  std::vector<bool> savedConstraint_;
  std::vector<double> savedLower_, savedUpper_;
  std::vector<std::unique_ptr<PDomain>> savedDomains_;
  Guide guide_;
  SupersetFamilyCache familyCache_;
  Listener listener_{*this};
};

// Converts the whole `model` (closed) into a fresh presolve graph owned by
// the search; after run(), `core` holds the model expression indices of the
// causes found, in the search's order (nodes with no model expression
// skipped). Conversion errors propagate.
std::unique_ptr<InconsistencyCalculator> createInconsistencySearch(BModel& model, std::vector<std::int32_t>& core);

}  // namespace vorlan
