// The base of the per-node structure descriptors of the kernel model.
//
// Most kernel nodes need nothing beyond their kind, bounds, children and
// constants. A few kinds carry more, worked out once from what the presolve
// learned about the node (its data set and domain) so that the presolve
// graph is not needed during the search; NodeStructures.h holds the
// classes.
//
// The kernel model owns one descriptor per node (null for kinds without
// one). Once its columns are final it numbers its list, set and interval
// decisions 0, 1, 2 ... in node order (setDecisionSlot), then binds every
// descriptor to itself (bind). Descriptors are read-only afterwards.
#pragma once

#include <cstdint>

namespace vorlan {

class KernelDag;

class NodeStructure {
public:
  NodeStructure() = default;
  NodeStructure(const NodeStructure&) = delete;
  NodeStructure& operator=(const NodeStructure&) = delete;
  virtual ~NodeStructure();

  // The decision's number among the list, set and interval decisions of
  // the model; ignored, and -1, for the other descriptors.
  virtual void setDecisionSlot(std::int32_t) {}
  virtual std::int32_t decisionSlot() const { return -1; }
  // Completes the descriptor once the model is final (parents, objectives,
  // constant rows exist). Nothing by default.
  virtual void bind(const KernelDag&) {}
  // A hash of the content (never of the decision slot).
  virtual std::uint64_t hash() const = 0;
};

}  // namespace vorlan
