// The list setifier: turns list decisions whose order nothing observes
// into set decisions, which are cheaper to search and to linearize.
//
// Lists are decided in groups: a group is a connected component of the
// list, collection_family and at_list nodes (two are connected when one is
// an operand of the other), so a family is never half converted. A group is
// converted when
//  - every list and at_list in it is read only by collection families and
//    by operators that look at which values the collection holds (count,
//    contains, the fun_ and aggregate reductions, distinct, union, ...), but
//    not by list_adj_sum, which adds consecutive elements, nor by a sort
//    with a key, whose ties keep the order they are read in; and whose
//    domain records no position (unless the list is always empty);
//  - every family in it is read only by partition, disjoint, cover,
//    family_contains, find and at_list.
// Each list of the group then becomes a set over the same number of values
// and each at_list an at_set; what the list's domain knew about its count
// and its values is kept.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class ListSetifier final : public PAction<void> {
public:
  explicit ListSetifier(PDag& dag) : dag_(dag) {}

  void run() override;
  std::string name() const override { return "ListSetifier"; }

private:
  PDag& dag_;  // not owned
};

}  // namespace vorlan
