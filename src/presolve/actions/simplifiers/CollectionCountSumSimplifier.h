// The collection count-sum simplifier: in a model with one partition of
// at least three collections over n values, the counts of the collections
// add up to n, so a sum holding the counts of all the collections but one,
// r, equals n - count(r) plus its other terms. The rewrite shortens such
// sums in place (sum and scalar_sum, the counts of a scalar_sum sharing
// one coefficient c, which then weighs n and -count(r)).
//
// The partition must be the only one of its kind among the constraints and
// its collections must share one universe size n (read from their data
// sets, not from bounds, which collection nodes need not have). The new
// count(r) takes the bounds its operand gives it.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class CollectionCountSumSimplifier final : public PAction<void> {
public:
  explicit CollectionCountSumSimplifier(PDag& dag) : dag_(dag) {}

  void run() override;
  std::string name() const override { return "CollectionCountSumSimplifier"; }

private:
  // The collections of the only partition of three or more collections
  // among the constraints; false when there is none, or more than one.
  bool findMembers();
  // Rewrites s when it holds the counts of all members but one.
  void analyse(PNode s);

  PDag& dag_;                  // not owned
  std::vector<PNode> members_;  // the partitioned collections, in order
  std::int64_t universe_ = 0;   // the number of values they partition
};

}  // namespace vorlan
