// Finds comparisons of an expression with a constant that a boolean
// indicator switches off, required to hold through a gate node:
//   or(b, x <= c), if(b, 1, x <= c)   (the comparison may fail when b is 1)
//   if(b, x <= c, 1)                   (the comparison may fail when b is 0)
// and rewrites each gate in place into one linear comparison whose
// right-hand side moves with b between c and the end of x's range on the
// relaxed side (a big-M form, M read from x's range):
//   or(b, x <= 5), x in [0, 9]   becomes   x <= 5 + 4b.
// The comparison kinds are leq, geq, lt, gt (integer x), double_leq and
// double_geq (float x), with the constant on either side. A gate is
// required when it is a constraint, or when it is fixed to 1 and cannot
// fail.
//
// The range of x is the one its operands give by themselves
// (IntrinsicBounds), never one narrowed by a requirement above. A gate is
// left as it was when x may fail (the if does not evaluate the branch it
// does not take, the linear form does), when that range is unbounded on
// the relaxed side, when the constant is infinite, NaN or, for an integer
// comparison, fractional, when M - c does not fit 64 bits or a double
// exactly (beyond 2^53), or, for a float comparison, when M - c is not
// exact in doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

// One gate found by a run.
struct IndicatorMatch {
  PNode gate;                   // the or or if node rewritten
  PNode indicator;              // the boolean b
  std::uint8_t releaseValue;    // the value of b that releases the comparison
  NodeKind comparisonKind;      // read with x on the left
  PNode expression;             // x
  PNode constant;               // the constant node c
};

class IndicatorFinder final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit IndicatorFinder(PDag& dag) noexcept : dag_(&dag) {}

  // Finds every gate in index order first, then rewrites them in that
  // order, under rounding toward minus infinity.
  void run() override;
  std::string name() const override { return "IndicatorFinder"; }

  // The gates the last run found, rewritten or left alone.
  const std::vector<IndicatorMatch>& matches() const noexcept { return matches_; }

private:
  void find(PNode gate);
  // Whether `node` is a comparison with a constant on one side; fills the
  // expression, the constant and the kind read with x on the left.
  bool readComparison(PNode node, IndicatorMatch& match) const;
  void rewriteInteger(const IndicatorMatch& match);
  void rewriteFloat(const IndicatorMatch& match);

  PDag* dag_;
  IntrinsicBounds intrinsic_;
  std::vector<IndicatorMatch> matches_;
};

}  // namespace vorlan
