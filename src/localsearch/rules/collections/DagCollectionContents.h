// The contents of the collection decisions of one Dag, read from the views
// their handlers keep: the committed value and the tentative value of the
// move under evaluation. The rules network reads them to attach the rules
// that follow the members of a list or a set (interval chains over a
// sequence, cumulative rules over memberships).
//
// A node without a view of numbers (not a collection, or a collection of
// another element type) holds nothing. The Dag must outlive the object.
#pragma once

#include <cstdint>
#include <functional>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/collections/CollectionContents.h"

namespace vorlan {

class Dag;

class DagCollectionContents final : public CollectionContents {
public:
  explicit DagCollectionContents(const Dag& dag) noexcept : dag_(&dag) {}

  bool committedContains(NodeIndex collection, std::int64_t element) const override;
  bool tentativeContains(NodeIndex collection, std::int64_t element) const override;
  // The tentative elements in the view's order (a list's order for a list),
  // each converted to a 64-bit integer with saturation.
  void forEachTentative(NodeIndex collection, const std::function<void(std::int64_t)>& f) const override;

private:
  const Dag* dag_;
};

}  // namespace vorlan
