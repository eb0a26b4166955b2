// Resolves the accessors of intervals whose two ends are nodes of the graph.
//
// An interval built from two integer expressions is range(a, b), the
// half-open [a, b); an element of an array of such intervals is read with
// at_interval(A, i...). Over such an interval X the accessors become plain
// integer arithmetic:
//
//   start(X) -> a                end(X) -> b
//   length(X) -> b - a           (folded when b is a sum over a)
//   contains(X, x) -> and(leq(a, x), gt(b, x))     (in place)
//   before(X, Y) -> leq(end of X, start of Y)      (in place)
//
// and over at_interval(A, i...) the ends are read as at(S, i...) from the
// array S of the elements' starts (ends, lengths), built once per array.
//
// An interval qualifies only when the graph without it keeps it present
// and unable to fail: no node below a or b can fail, and a <= b follows
// from the operands' own bounds or from a restriction of the graph that
// stays when the interval goes, a parentless scalar_sum k*b - k*a whose own
// lower bound is at least 0 (the interval converter leaves one beside every
// interval decision of free length). The interval's domain or failable
// flag is not trusted, since a requirement above may have narrowed it, and
// the rewrite (start(X) -> a drops b) would then remove that very
// requirement.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/actions/PAction.h"
#include "presolve/graph/NodeReplacement.h"

namespace vorlan {

class PDag;

class RangeParentsSimplifier final : public PAction<void> {
public:
  explicit RangeParentsSimplifier(PDag& dag) : dag_(dag) {}

  // One pass over the nodes present at its start; the start, end and
  // length nodes are replaced together at the end of the pass.
  void run() override;
  std::string name() const override { return "RangeParentsSimplifier"; }

private:
  enum Part : std::uint8_t { kStartPart = 0, kEndPart = 1, kLengthPart = 2 };

  // The start, end or length node of X, or the empty handle when X does
  // not qualify. May add nodes.
  PNode partOf(PNode x, Part part);
  bool isResolvable(PNode x);
  bool rangeQualifies(PNode range);
  // Whether a restriction of the graph keeps b - a >= 0: a scalar_sum
  // k*b - k*a + c (k > 0) without parents whose own lower bound is at
  // least c. The interval converter leaves one beside every interval
  // decision of free length.
  bool orderedByRestriction(PNode a, PNode b);
  // The array of the parts of the elements of the interval_array A,
  // built once per part and array.
  PNode partArrayOf(PNode array, Part part);
  // The length node of range(a, b).
  PNode rangeLength(PNode range);
  void simplifyContains(PNode contains);
  void simplifyBefore(PNode before);
  // Whether no node of u's sub-graph can fail, judged by kinds and the
  // decisions' flags only.
  bool surelyDefined(PNode u);

  PDag& dag_;  // not owned
  // By node index, during a run: the part arrays built for an
  // interval_array (empty handle: not built yet).
  std::array<std::vector<PNode>, 3> caches_;
  // By node index, during a run: 0 unknown, 1 yes, 2 no.
  std::vector<std::uint8_t> resolvable_;
  std::vector<std::uint8_t> defined_;
  IntrinsicBounds intrinsic_;
  BatchReplacerUtils replacer_;
};

}  // namespace vorlan
