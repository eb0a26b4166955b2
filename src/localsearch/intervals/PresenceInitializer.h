// InitPresence: gives a first solution a chance to meet the lower bounds of
// sums of presences over optional interval decisions. For every such sum
// whose lower bound asks for more present intervals than the tentative
// solution has, it makes just enough randomly chosen absent intervals
// present, their windows unchanged. The search loop evaluates the result
// and commits or rolls it back through the initializer's outcome.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/repair/Initializer.h"

namespace vorlan {

class RandomGenerator;

class InitPresence final : public Initializer {
public:
  // presenceSums: the sums of presences over optional intervals (the
  // alternatives of IntervalMoveFixedFields), each operand a presence node.
  // `dag`, the category and `rng` must outlive the initializer.
  InitPresence(std::string name, Dag* dag, const Category& presenceSums, RandomGenerator& rng)
      : Initializer(std::move(name), dag), presenceSums_(&presenceSums), rng_(&rng) {}

  // One pass over the presence sums in category order at the top level:
  // need = lower bound minus constant term; a sum with need <= 0, need
  // above its operand count or at least need present operands is left
  // alone; otherwise min(trunc(need) - present, absent) distinct absent
  // operand positions are drawn (RandomGenerator::sampleDistinct) and their
  // intervals made present, starts and ends kept, each marked modified. An
  // operand whose interval is no decision, or must stay absent, is never
  // drawn. True when the commit engine's list of modified decisions is not
  // empty afterwards.
  bool apply(HeuristicPulsar* pulsar) override;
  // May run on top of a solution the user gave.
  bool acceptsInitialSolution() const override { return true; }

private:
  const Category* presenceSums_;
  RandomGenerator* rng_;
  std::vector<std::uint32_t> absent_;  // scratch: absent operand positions
  std::vector<std::uint32_t> drawn_;   // scratch: drawn indices into absent_
};

}  // namespace vorlan
