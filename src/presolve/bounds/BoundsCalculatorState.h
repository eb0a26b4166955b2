// What the bound calculators of one run of their group share, and the
// per-node steps they are built from.
//
// The calculators tighten bounds, domains and failable flags without
// changing the structure of the graph. One sweep in each direction rarely
// reaches a fix point, so every change made while a calculator runs is
// recorded (the changed node and its parents go into a FIFO work queue,
// each node at most once at a time) and a later calculator works the queue
// off. The state lives for one run of the group: the levels it holds are
// those of the graph when the run started, and changes made between runs
// are not recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/propagation/FamilyInference.h"

namespace vorlan {

class PDag;
class Preprocessor;
class BoundsCalculatorState;

// Sets the preprocessor's "failability inference incomplete" mark when an
// engine gives up. Registered in the state's listener list for the state's
// lifetime; any number of notices leave the mark set.
class BoundsCalculatorFailabilityListener final : public FailabilityInferenceListener {
public:
  BoundsCalculatorFailabilityListener(BoundsCalculatorState& state, Preprocessor& owner);
  BoundsCalculatorFailabilityListener(const BoundsCalculatorFailabilityListener&) = delete;
  BoundsCalculatorFailabilityListener& operator=(const BoundsCalculatorFailabilityListener&) = delete;
  // Leaves the state's listener list.
  ~BoundsCalculatorFailabilityListener() override;

  void onInferenceIncomplete() override;

private:
  BoundsCalculatorState& state_;
  Preprocessor& owner_;
};

class BoundsCalculatorState {
public:
  // Computes the levels of the owner's graph, sizes the in-queue bits to
  // its node count, detects the difference graph of its array accesses and
  // registers the failability listener.
  explicit BoundsCalculatorState(Preprocessor& owner);
  BoundsCalculatorState(const BoundsCalculatorState&) = delete;
  BoundsCalculatorState& operator=(const BoundsCalculatorState&) = delete;
  ~BoundsCalculatorState();

  PDag& dag() const noexcept { return *dag_; }
  Preprocessor& owner() const noexcept { return *owner_; }
  const PDagLevels& levels() const noexcept { return levels_; }
  FailabilityContext& inference() noexcept { return inference_; }

  // True once the solver was asked to stop: a calculator then ends its
  // pass between two nodes, keeping what it reached (always sound).
  bool stopRequested() const noexcept;

  // Appends n unless it is queued already (the bits grow with the graph).
  void push(std::uint32_t n);
  bool inQueue(std::uint32_t n) const noexcept { return n < inQueue_.size() && inQueue_[n]; }
  // Precondition: the queue is not empty. Removes the front node and
  // clears its bit.
  std::uint32_t pop();
  bool queueEmpty() const noexcept { return queue_.empty(); }
  std::size_t queueSize() const noexcept { return queue_.size(); }
  // Empties the queue and sizes the cleared bits to the node count.
  void clearQueue();

private:
  PDag* dag_;
  Preprocessor* owner_;
  PDagLevels levels_;
  std::deque<std::uint32_t> queue_;
  std::vector<bool> inQueue_;  // bit n set exactly while n is in queue_
  FailabilityContext inference_;
  BoundsCalculatorFailabilityListener failabilityListener_;  // after inference_: leaves its list first
};

// Queues every node whose bounds, failable flag or domain change, with its
// parents, while it exists: it joins the graph's DomainListeners and the
// listeners of every domain manager at construction and leaves both at
// destruction.
class BoundsCalculatorListener final : public DomainListener, public PDomainListener {
public:
  explicit BoundsCalculatorListener(BoundsCalculatorState& state);
  BoundsCalculatorListener(const BoundsCalculatorListener&) = delete;
  BoundsCalculatorListener& operator=(const BoundsCalculatorListener&) = delete;
  ~BoundsCalculatorListener() override;

  void onBoundsChanged(PNode node) override { record(node); }
  void onFailabilityChanged(PNode node) override { record(node); }
  void onDomainChanged(PNode node) override { record(node); }

private:
  void record(PNode node);

  BoundsCalculatorState& state_;
};

// The per-node steps. Callers hold the rounding mode toward -inf.
//
// Forward refresh: the node's bounds are intersected with what its
// operands allow, its own domain is tightened from them, a failable node
// whose kind and operands say it cannot fail loses the flag, and the
// element failability of its array domain is recorded.
void forwardRefresh(PNode n);
// Backward push: the failable flag from the node's kind (when
// `failabilityByKind`), the operands narrowed from the node's bounds, and
// the consequences of an enforced family_contains.
void backwardPush(PNode n, SupersetFamilyCache& cache, bool failabilityByKind);
// The node admits no value although it cannot fail: a pass ends there.
bool stopTest(PNode n);

}  // namespace vorlan
