// Rewrites arithmetic and comparisons over the start, end and length of
// intervals into the interval operators of the graph.
//
//   f·start(x) + k0, with the length (or the end) of x fixed so that the
//     constant cancels, becomes f·end(x) (or -f·length(x)); likewise for
//     end and length;
//   a sum of several accessors of one interval is folded with the identity
//     end = start + length into the combination whose coefficients have the
//     smallest absolute sum;
//   start(x) >= end(y) (under any affine spelling) becomes before(y, x);
//   start(x) <= t and t < end(x) becomes contains(x, t); start(x) <=
//     start(y) and end(y) <= end(x) becomes interval_contains(x, y);
//     start(x) <= a and b <= end(x) becomes interval_contains(x, range(a,
//     b)) when a <= b always holds; a <= start(y) and end(y) <= b becomes
//     interval_contains(range(a, b), y);
//   range(start(x), end(x)) becomes x.
//
// Accessors of a void interval have no value, so each rewrite keeps an
// accessor of every interval it read, or reads an interval that is never
// void. Facts read from an interval's domain (a fixed length, presence)
// are trusted only for interval decisions, whose domains hold in every
// solution: a fact that a requirement above narrowed into another node's
// domain could be the one the rewrite removes.
//
// Four phases, each recording the matches of its rules on the graph as the
// previous phase left it and then rewriting them rule by rule; nodes the
// rewrites leave unused are removed at the end.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class IntervalOperatorSimplifier final : public PAction<void> {
public:
  explicit IntervalOperatorSimplifier(PDag& dag) : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "IntervalOperatorSimplifier"; }

private:
  void runSingleAccessorSums();
  void runAccessorSums();
  void runComparisons();
  void runRangeContainments();

  PDag* dag_;                   // not owned
  std::vector<PNode> orphans_;  // detached by a rewrite; emptied by run()
};

}  // namespace vorlan
