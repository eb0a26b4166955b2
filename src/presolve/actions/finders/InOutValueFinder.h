// The in/out value finder: turns constraints that test every element of a
// list or set decision against constant data into facts of the
// collection's domain, values surely out and values surely in, and removes
// the constraints those facts express completely.
//
// A list or set ranges over the values 0 .. n - 1 of its universe. The
// constraints recognised, each stated for every element x of the collection
// (fun_and over the collection, or over the positions of a list), or for no
// element (a negated fun_or), in their usual equivalent forms:
//  - a table entry t[x], read from a const_array or compact_array: the
//    values whose entry says otherwise are out;
//  - membership contains(S, x) in a constant array S;
//  - a comparison t[x] op c with a constant;
//  - a bound on the sum of t[x] over the elements (fun_sum compared with a
//    constant): values whose weight alone breaks the bound are out, values
//    whose absence breaks it are in; the comparison goes when it can no
//    longer be broken;
//  - count(S ∩ K) = count(K) (K a subset of S) and count(K ∪ S) = count(K)
//    (S a subset of K).
// The constraint must be one, or a non-failable node fixed to true. Each
// kind of constraint is matched on the graph as it is, the facts are
// recorded, and the constraints found are removed at the end of the run,
// with the nodes below them that nothing else uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

// Every value of 0 .. n - 1 missing from the ascending list `sorted`: first
// the values below its first entry, then those above its last entry, then
// the gaps between consecutive entries, each run ascending. An empty list
// gives 0 .. n - 1.
std::vector<std::int64_t> complementInRange(std::span<const std::int64_t> sorted, std::int64_t n);

class InOutValueFinder final : public PAction<void> {
public:
  explicit InOutValueFinder(PDag& dag) : dag_(dag) {}
  InOutValueFinder(const InOutValueFinder&) = delete;
  InOutValueFinder& operator=(const InOutValueFinder&) = delete;

  // The six passes, then the removal of the constraints they settled.
  void run() override;
  std::string name() const override { return "InOutValueFinder"; }

private:
  // One sum bound found by the sum pass.
  struct SumBoundRecord {
    PNode collection;
    PNode element;
    PNode table;
    double bound = 0;
    bool strict = false;  // a strict comparison over a table of doubles
    PNode comparison;
  };
  // How a sum is bounded.
  enum class SumBoundMode : std::uint8_t { AtLeast = 0, AtMost = 1, Exactly = 2 };

  struct SumBoundItem {
    PNode collection;
    double bound = 0;
    bool strict = false;
    PNode comparison;
  };

  void findTableFilters();
  void findConstantSetFilters();
  void findTableComparisons();
  void findSumBounds();
  void findIntersectionSubsets();
  void findUnionSupersets();
  void removeScheduled();

  void applyTableComparison(PNode collection, PNode element, PNode table, PNode comparison, PNode constant,
                            PNode root, bool noElement);
  void applySumBoundGroups(std::vector<SumBoundRecord>& records, SumBoundMode mode);
  void applySumBounds(PNode table, PNode element, std::vector<SumBoundItem>& items, SumBoundMode mode);

  // The root, then each operand of it that is a fun_and or fun_or.
  void scheduleRemoval(PNode root);

  PDag& dag_;  // not owned
  std::vector<PNode> toRemove_;
};

}  // namespace vorlan
