// A node propagator for tests: it takes over the parents a mask names,
// records every propagation range it is asked for and answers as told.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/propagation/NodePropagator.h"

namespace vorlan::testing_propagator {

class TestPropagator final : public NodePropagator {
public:
  // Takes the parents at the indices k of the node's parent list for which
  // taken[k] is set (missing entries: not taken).
  TestPropagator(const KernelDag& kernel, NodeIndex node, std::vector<bool> taken)
      : NodePropagator(node), kernel_(kernel), taken_(std::move(taken)) {
    init(kernel, PropagatorSettings{});
  }

  // When set, markAffectedParents marks and tells the taken parents of the
  // range itself, and asks for a later pass while a taken parent lies above
  // it.
  bool marksTaken = false;
  bool changed = true;
  // The extra answer of the i-th markAffectedParents call (false past the
  // end).
  std::vector<bool> moreAnswers;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;

  bool acceptParent(const KernelDag&, const PropagatorSettings&, std::uint32_t k, std::uint32_t) override {
    return isTaken(k);
  }
  bool hasChanges(const Dag&) const override { return changed; }
  bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t from, std::uint32_t to) override {
    const std::size_t call = calls.size();
    calls.emplace_back(from, to);
    bool more = call < moreAnswers.size() && moreAnswers[call];
    if (!marksTaken) return more;
    const std::uint32_t start = kernel_.parentStart[node()];
    for (std::uint32_t k = 0; k < kernel_.nbParents(node()); ++k) {
      if (!isTaken(k)) continue;
      const NodeIndex parent = kernel_.parents[start + k];
      const std::uint32_t level = kernel_.priority[parent];
      if (level > to) {
        more = true;
      } else if (level >= from) {
        engine.markModified(dag, parent);
        dag.handler(parent).childModified(dag, parent, kernel_.parentPosition[start + k], node());
      }
    }
    return more;
  }

private:
  bool isTaken(std::uint32_t k) const { return k < taken_.size() && taken_[k]; }

  const KernelDag& kernel_;
  std::vector<bool> taken_;
};

}  // namespace vorlan::testing_propagator
