// The bound calculator that keeps the bounds of logarithm nodes inside the
// range a double logarithm can take.
//
// The log of a double is never below log of the smallest positive normal
// double (about -708.40) unless its argument is zero or subnormal, and never
// above log of the largest double (about 709.78) unless its argument is
// infinite. A finite bound beyond these ends says nothing the search can
// use and makes the arithmetic of later rules harder, so a finite lower
// bound is raised to the first end and a finite upper bound lowered to the
// second, both rounded outward. An infinite bound is left alone: it stands
// for a zero or infinite argument, which the graph may still allow.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class BoundsCalculatorState;
class PDag;

class LogFiniteBoundsTightener final : public PAction<BoundsCalculatorState> {
public:
  // `dag` is not owned and must outlive the calculator.
  explicit LogFiniteBoundsTightener(PDag& dag) noexcept : dag_(&dag) {}

  // Two walks over the `double_log` nodes with non-empty bounds, under
  // rounding toward minus infinity (restored on return): the first raises
  // every finite lower bound, the second, after it, lowers every finite
  // upper bound. A node whose bounds come out empty is left so for the
  // preprocessor's checks. Changes are queued in `state`.
  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "LogFiniteBoundsTightener"; }

private:
  PDag* dag_;
};

}  // namespace vorlan
