// The bound calculator that clears failable flags it can prove unnecessary.
//
// One bottom-up sweep over the levels of the graph: for each node the local
// failability rule, the array domain's failing-element record, the
// refinement under the run's budget, the at-engine for array accesses and
// the if-engine for `if` nodes. The engines share one budget for the whole
// sweep, proportional to the weighted size of the graph, so the sweep stays
// near-linear on large models; once it is spent the remaining flags stay as
// they are. Flags are only cleared on proof, so a stop, an inconsistent
// node or an exhausted budget leaves a sound graph.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {

class BoundsCalculatorState;
class PDag;

class RefineFailableCalculator final : public PAction<BoundsCalculatorState> {
public:
  // `dag` is not owned and must outlive the calculator. The if credit is
  // ifEngineCreditMultiplier times the weighted size of the graph, the at
  // credit atEngineCreditMultiplier times that size capped at
  // atEngineMaxCredit (both compared as unsigned); one if-question
  // explores at most maxNbFailableSubIfs nested `if` nodes.
  RefineFailableCalculator(PDag& dag, const RefineFailableCalculatorSettings& settings) noexcept
      : dag_(&dag), settings_(settings) {}

  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "RefineFailableCalculator"; }

  const RefineFailableCalculatorSettings& settings() const noexcept { return settings_; }

private:
  PDag* dag_;
  RefineFailableCalculatorSettings settings_;
};

}  // namespace vorlan
