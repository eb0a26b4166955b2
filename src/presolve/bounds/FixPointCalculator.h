// The last bound calculator of a run: works off the queue of nodes the
// earlier calculators changed (and their parents), first in first out,
// applying the forward and the backward steps to each. Its own changes
// queue further nodes, so it runs until nothing changes any more or its
// credit is spent.
//
// The credit counts work, not nodes: a processed node costs its weighted
// size (1 + operands + coefficients), so wide sums use it up faster, and a
// node queued many times is paid for each time. The maximum is a multiple
// of the graph's weighted size, with a floor, which keeps the run linear
// in the model. Failability questions get the at-engine's credit only; the
// if-engine has none here.
//
// A node left unprocessed, whether for lack of credit or because a stop
// was requested, stays in the queue: the run then reports the fix point as
// not reached and tells the failability listeners that the inference is
// incomplete. Everything reached stays, and it is sound.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"
#include "presolve/propagation/FamilyInference.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {

class PDag;
class BoundsCalculatorState;

class FixPointCalculator final : public PAction<BoundsCalculatorState> {
public:
  // `dag` is not owned and must outlive the calculator.
  FixPointCalculator(PDag& dag, const FixPointCalculatorSettings& settings) noexcept
      : dag_(&dag), settings_(settings) {}

  // Consumes the state's queue. Trace on channel "pp" at level 4: the two
  // credits, then "Fix point reached (<credit left> credit remaining)" or
  // "Fix point not reached (<queued> nodes still in queue)"; nothing after
  // an inconsistent node.
  void run(BoundsCalculatorState& state) override;
  std::string name() const override { return "FixPointCalculator"; }

  const FixPointCalculatorSettings& settings() const noexcept { return settings_; }

private:
  PDag* dag_;
  FixPointCalculatorSettings settings_;
  SupersetFamilyCache cache_;  // kept across runs; valid while the graph keeps its structure
};

}  // namespace vorlan
