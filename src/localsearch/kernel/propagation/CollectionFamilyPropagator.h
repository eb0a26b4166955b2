// The propagator of a collection family searched by many find(F, e) nodes
// with a constant element e.
//
// find(F, e) is the position of the first member holding e, so a move
// changes it only when it changes the owner of e. The family lists the
// values whose owner the move changed; the propagator keeps a table from
// each element of [0, n) to its find parent and marks, for each listed
// value, that parent: one lookup per changed value. Elements outside the
// domain, a second find of the same element and finds of a non-constant
// element stay generic parents.
//
// Invariant once set up: findTable() has n entries, each -1 or a find
// parent of the family whose constant element is the entry's index.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/propagation/NodePropagator.h"

namespace vorlan {

class CollectionFamilyPropagator final : public NodePropagator {
public:
  CollectionFamilyPropagator(std::uint32_t node, std::uint32_t domainSize)
      : NodePropagator(node), domainSize_(domainSize), find_(domainSize, -1) {}

  std::uint32_t domainSize() const noexcept { return domainSize_; }
  const std::vector<std::int32_t>& findTable() const noexcept { return find_; }

  // Under its switch, the first find(F, e) parent of each constant e of
  // [0, n).
  bool acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                    std::uint32_t parent) override;
  bool hasChanges(const Dag&) const override { return true; }
  // The find parent of every value whose owner the move changed.
  bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) override;

private:
  std::uint32_t domainSize_;
  std::vector<std::int32_t> find_;
};

}  // namespace vorlan
