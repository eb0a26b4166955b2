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

#include "localsearch/kernel/KernelDag.h"
#include "localsearch/moves/Initializer.h"

namespace vorlan {

class RandomGenerator;

// The node categories of the kernel model the presence initializer works
// on, each ascending by node.
struct PresenceStructure {
  // Interval decisions whose descriptor lets them be absent (optional, or
  // no descriptor at all).
  std::vector<NodeIndex> optionalIntervals;
  // Sum nodes whose operands are all presence nodes over interval
  // decisions, at least two of them presences of optional intervals.
  std::vector<NodeIndex> presenceSums;

  static PresenceStructure of(const KernelDag& kernel);
};

class InitPresence final : public Initializer {
public:
  // `dag`, `structure` and `rng` must outlive the initializer.
  InitPresence(std::string name, Dag* dag, const PresenceStructure& structure, RandomGenerator& rng)
      : Initializer(std::move(name), dag), structure_(&structure), rng_(&rng) {}

  // One pass over the presence sums in category order: need = lower bound
  // minus constant term; a sum with need <= 0, need > its operand count or
  // at least need present operands is left alone; otherwise
  // min(trunc(need) - present, absent) distinct absent operand positions
  // are drawn (RandomGenerator::sampleDistinct) and their intervals made
  // present, starts and ends kept, each marked modified. True when the
  // commit engine's list of modified decisions is not empty afterwards.
  bool apply(HeuristicPulsar* pulsar) override;
  // May run on top of a solution the user gave.
  bool acceptsInitialSolution() const override { return true; }

private:
  const PresenceStructure* structure_;
  RandomGenerator* rng_;
  std::vector<std::uint32_t> absent_;  // scratch: absent operand positions
  std::vector<std::uint32_t> drawn_;   // scratch: drawn indices into absent_
};

}  // namespace vorlan
