/*
 * Sets up a routing candidate from one list or a family node, and recounts its elements once the
 * list closes into a tour.
 */
#include "routing/detect/VrpCandidate.h"

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

bool DistanceTerms::hasTerms() const {
  for (const NodeOrderedMap<TermEntry>& m : maps) {
    if (!m.empty()) return true;
  }
  return false;
}

VrpCandidate::VrpCandidate(PNode node, std::uint32_t disjoint) {
  if (node.type() == kind::kList) {
    lists.insert(node);
    nbElements = collectionDomainSize(node);
    status = kSingleList;
  } else {
    family = node;
    for (const PNode list : node.operands()) lists.insert(list);
    nbElements = lists.empty() ? 0 : collectionDomainSize(lists.front());
    // A family with one distinct list is treated as a single route, though its family node stays
    // set.
    status = lists.size() == 1 ? kSingleList : kFamily;
  }
  disjointMode = disjoint;
}

void VrpCandidate::markClosedTour() {
  status = kClosedTour;
  const std::uint32_t size = lists.empty() ? 0 : collectionDomainSize(lists.front());
  // A domain of 10 values leaves 9 customers; testing for 0 keeps the unsigned subtraction from
  // wrapping.
  nbElements = size == 0 ? 0 : size - 1;
}

}  // namespace vorlan
