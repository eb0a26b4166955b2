// The bound calculator that moves bounds from comparisons onto the start,
// end or length of an interval that may be absent.
//
// A comparison between an attribute T (start, end or length) of an interval
// A and a scalar X usually cannot narrow A's domain: when A may be absent,
// T has no value to compare, and the comparison only holds through an `if`
// on A's presence. But an asserted `if`(presence(A), C, c) (or its mirror
// `if`(not(presence(A)), c, C)) says that C holds whenever A is present, and
// an absent interval's attributes do not matter, so the bound C puts on T
// may be written into A's domain for the present case. One pattern walk
// over the graph finds these shapes; a comparison not guarded this way is
// left to the other calculators.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class BoundsCalculatorState;
class PDag;

class OptionalBoundsCalculator final : public PAction<BoundsCalculatorState> {
public:
  // `dag` is not owned and must outlive the calculator.
  explicit OptionalBoundsCalculator(PDag& dag) noexcept : dag_(&dag) {}

  // Narrows, for every asserted `if` of the shape above, the start, end or
  // length range of A's interval domain to the integers the comparison
  // allows against X's current bounds (strict comparisons step by one,
  // fractional bounds round inward). A range that comes out empty leaves A
  // absent-only; the calculator detects no inconsistency itself. Changes
  // are queued in `state`.
  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "OptionalBoundsCalculator"; }

private:
  PDag* dag_;
};

}  // namespace vorlan
