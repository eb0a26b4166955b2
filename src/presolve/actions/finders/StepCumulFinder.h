// The step cumul finder: sums over t of terms h * [x <= t] or h * [t <= x]
// (strict forms read as x + 1 <= t and t <= x - 1), x an integer position
// that does not depend on t, written as explicit terms or as a fun_sum over
// a list or set whose positions are read from an integer array or from the
// starts or ends of an interval array. Built into one step_cumul node.
//
// Capture slots of its patterns:
//   0 t                         6 the comparison of t with the position
//   1 the fun_sum collection    7 a height expression
//   2 the item argument         9 the term of one item
//   3 an integer position      10 the fun_sum
//   4 an interval (its lookup) 11 the whole recognised sum
//   5 the start or end read from the interval
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/actions/finders/CumulFinder.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class StepCumulFinder final : public CumulFinder {
public:
  explicit StepCumulFinder(PDag& dag) : CumulFinder(dag) {}

  bool run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient, PNode& out,
           double& constant) override;

  // An integer sum or scalar_sum of terms C, product(C), product(C, h),
  // C a leq, lt, geq or gt of an integer position and t (slot 11).
  static PAndPattern explicitStepSumPattern(const PAndPattern& t);
  // An integer fun_sum over a list or set of the term C, product(C),
  // product(C, h) or if(C, h, 0), alone or as the only operand of a sum or
  // scalar_sum (slot 11).
  static PAndPattern aggregateStepSumPattern(const PAndPattern& t);

  const std::vector<PNode>& positions() const noexcept { return positions_; }
  const std::vector<std::uint8_t>& codes() const noexcept { return codes_; }
  const std::vector<bool>& marks() const noexcept { return marks_; }
  const std::vector<double>& offsets() const noexcept { return offsets_; }

private:
  bool decodeExplicitSum(PNode sum, PNode t);
  bool decodeAggregate(const PMatcherContext& captures, PNode t);
  // The mark and offset of one comparison of t with a position.
  void appendStep(PNode comparison, PNode t);

  std::vector<PNode> positions_;
  std::vector<std::uint8_t> codes_;
  std::vector<bool> marks_;
  std::vector<double> offsets_;
};

}  // namespace vorlan
