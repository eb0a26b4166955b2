// The evaluation context of one local search over a kernel model: the
// handler of every node, allocated from the context's arena, and every
// scalar node's value pair.
//
// This holds what the node handlers reach: the model, the handlers, the
// value pairs and the set of nodes modified in the current move.
//
// Invariants: handlers_.size() == values_.size() == model node count; a
// non-null handler lives in arena_ and is destroyed (never freed one by one)
// with the context.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/SizeClassArena.h"
#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class Node;

// The committed value of a node and the tentative value of the move being
// evaluated, side by side.
struct ValuePair {
  double value = 0;
  double tValue = 0;
};
static_assert(sizeof(ValuePair) == 16);

class Dag {
public:
  explicit Dag(const KernelDag& kernel);
  ~Dag();
  Dag(const Dag&) = delete;
  Dag& operator=(const Dag&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }

  // Builds the handler of `node` in the arena (replacing none: the slot must
  // be empty) and returns it.
  template <class Handler, class... Args>
  Handler& emplaceHandler(NodeIndex node, Args&&... args) {
    auto* handler = new (arena_) Handler(std::forward<Args>(args)...);
    handlers_[node] = handler;
    return *handler;
  }
  Node& handler(NodeIndex node) const noexcept { return *handlers_[node]; }

  ValuePair& values(NodeIndex node) noexcept { return values_[node]; }
  const ValuePair& values(NodeIndex node) const noexcept { return values_[node]; }
  double value(NodeIndex node) const noexcept { return values_[node].value; }
  double tValue(NodeIndex node) const noexcept { return values_[node].tValue; }

  // The dirty set: nodes modified or scheduled in the current move.
  bool isDirty(NodeIndex node) const noexcept { return dirty_.test(node); }
  void markDirty(NodeIndex node) noexcept { dirty_.set(node); }
  void clearDirty() noexcept;

  // Ask the node's handler for a decision whose change would move the
  // node's value up, down or anywhere. False when the handler finds none,
  // when the decision found is a float decision (never reported), or when
  // more than kMaxFinderDepth finder calls are already nested.
  bool findIncreasingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  bool findDecreasingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  bool findChangingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  // Descends through a random child: downward when the direction draw says
  // so or when the child sits at its upper bound, else upward. False for a
  // node without children.
  bool findDecisionViaRandomChild(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  static constexpr std::uint32_t kMaxFinderDepth = 500;
  // The number of finder calls in progress; 0 outside any search.
  std::uint32_t finderDepth() const noexcept { return finderDepth_; }

private:
  const KernelDag* kernel_;
  SizeClassArena arena_;
  std::vector<Node*> handlers_;
  std::vector<ValuePair> values_;
  KernelBitset dirty_;
  std::uint32_t finderDepth_ = 0;
};

}  // namespace vorlan
