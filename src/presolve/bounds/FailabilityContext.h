// What the failability engines of the bound calculation share: the graph,
// the difference graph that proves array indices in range, and the
// listeners told when an engine stops before finishing.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/AtGraph.h"

namespace vorlan {

class PDag;
class PDagLevels;

// For every `if` node, the `if` nodes below it reached through operand
// paths that pass through no other `if`, in discovery order, each once.
// The if-engine walks these lists to bound how deep one check may nest.
struct IfDescendantLists {
  static constexpr std::uint32_t kNoList = 0xFFFFFFFF;

  IfDescendantLists() = default;
  // Builds both vectors in one pass over `levels` (operands before
  // parents); a node with a single operand that is not an `if` shares its
  // operand's list while building.
  IfDescendantLists(const PDag& dag, const PDagLevels& levels);

  // The list of the `if` node `node`, or null when it has none (not an
  // `if`, or made after the lists were built).
  const std::vector<std::uint32_t>* listOf(std::uint32_t node) const noexcept {
    return node < listIndex.size() && listIndex[node] != kNoList ? &lists[listIndex[node]] : nullptr;
  }

  std::vector<std::vector<std::uint32_t>> lists;  // node indices
  std::vector<std::uint32_t> listIndex;           // one per node: position in lists, or kNoList
};

// Told by a failability engine whose credit ran out, so that the owner
// knows the inference was left incomplete.
class FailabilityInferenceListener {
public:
  virtual ~FailabilityInferenceListener() = default;
  virtual void onInferenceIncomplete() = 0;

protected:
  FailabilityInferenceListener() = default;
  FailabilityInferenceListener(const FailabilityInferenceListener&) = default;
  FailabilityInferenceListener& operator=(const FailabilityInferenceListener&) = default;
};

class FailabilityContext {
public:
  // A context over `dag` (not owned; it must outlive the context) with an
  // empty, uncommitted AtGraph, no listener, and the if-descendant lists
  // of the graph as it stands (its structure must not change afterwards).
  explicit FailabilityContext(PDag& dag);
  FailabilityContext(const FailabilityContext&) = delete;
  FailabilityContext& operator=(const FailabilityContext&) = delete;

  // Fills the AtGraph with the difference relations that concern array
  // accesses and commits it, on every path. Called once, after
  // construction. Traces on channel "pp" (levels 4 and 7).
  void detectAtGraph();

  PDag& dag() const noexcept { return dag_; }
  AtGraph& atGraph() noexcept { return atGraph_; }
  const AtGraph& atGraph() const noexcept { return atGraph_; }
  const IfDescendantLists& ifDescendants() const noexcept { return ifDescendants_; }
  // Not owned; each must outlive the context.
  std::vector<FailabilityInferenceListener*>& failabilityListeners() noexcept { return listeners_; }

private:
  PDag& dag_;
  AtGraph atGraph_;
  IfDescendantLists ifDescendants_;
  std::vector<FailabilityInferenceListener*> listeners_;
};

}  // namespace vorlan
