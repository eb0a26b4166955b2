// Common windows: a model may give every element of a collection a window
// [start(e), end(e)] through two functions of the element alone and ask
// the windows of the elements in the collection to share a stretch of a
// given length:
//
//   min over e in c of end(e) - max over e in c of start(e) >= m
//
// m is the collection's min overlap (negative values allow gaps). The
// detection on the presolve graph (detectOverlapConstraints) hands over
// one OverlapConstraint per such constraint; OverlapFixedFields groups
// them by their pair of start and end functions into OverlapGroup: the
// start and end of every possible element as fixed tables and, per member
// collection, its min overlap and the nodes computing its largest start
// (the fun_max node) and its smallest end (the fun_min node).
//
// The packing checkers of the collection moves read it to refuse an
// addition that would shrink the common window below the min overlap.
//
// Built once before the search and read-only afterwards; groupsByCollection
// only points into groups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;

// One overlap constraint found on the presolve graph (node indices of the
// graph, which the kernel model keeps).
struct OverlapConstraint {
  std::int32_t collection = 0;     // the list or set decision
  std::int32_t startFunction = 0;  // the function under the maximum
  std::int32_t endFunction = 0;    // the function under the minimum
  std::int32_t maxNode = 0;        // max over the collection of start
  std::int32_t minNode = 0;        // min over the collection of end
  double minOverlap = 0;           // 0 when no bound could be derived
};

class OverlapGroup {
public:
  // The last four lists are parallel, over the group's collections
  // (increasing, without repetition); `positions` is the number of
  // collection decisions of the kernel model.
  OverlapGroup(std::int32_t id, const KernelDag* dag, std::vector<double> startValues, std::vector<double> endValues,
               std::vector<NodeIndex> collections, const std::vector<double>& minOverlaps,
               const std::vector<NodeIndex>& maxNodes, const std::vector<NodeIndex>& minNodes);

  // The part of the report for this group (it starts with a line break).
  std::string report(bool verbose) const;

  std::int32_t id = 0;
  const KernelDag* dag = nullptr;
  std::vector<double> startValues;  // by element 0 .. N - 1
  std::vector<double> endValues;    // by element 0 .. N - 1
  std::vector<NodeIndex> collections;
  std::vector<double> minOverlapByCollection;      // by collection position; -inf off the group
  std::vector<std::int64_t> maxNodeByCollection;  // by collection position; -1 off the group
  std::vector<std::int64_t> minNodeByCollection;  // by collection position; -1 off the group
};

class OverlapFixedFields {
public:
  // Groups the records by their (start function, end function) pair; a
  // pair whose functions depend on a decision gives no group. Within a
  // pair the largest min overlap of each collection is kept. The start and
  // end tables are evaluated through the context once per group. Writes
  // the report on the "ls" trace from verbosity 2 (the histograms from 5).
  void build(Dag& dag, const std::vector<OverlapConstraint>& records);
  // The number of groups of the collection (0 when nothing was built).
  int groupCountOf(NodeIndex collection) const noexcept;
  // The groups of the collection, in creation order (empty when none).
  const std::vector<const OverlapGroup*>& groupsOf(NodeIndex collection) const noexcept;
  std::string report(bool verbose) const;

  const KernelDag* dag = nullptr;
  std::vector<std::unique_ptr<OverlapGroup>> groups;  // a group's id is its index here
  std::vector<std::vector<const OverlapGroup*>> groupsByCollection;  // by collection position
};

}  // namespace vorlan
