// The simulation search: constructive dives by the schedule-generation
// simulation, ranking the ready decisions by a weighted sum of the latest
// start and the shortest length. The first dives walk a fixed table of
// weight pairs covering the signs and the dominance of either rule; later
// dives drift the last pair that led to a solution by a small random step,
// a cheap local walk in the space of the two weights.
#include "scheduling/search/SSearchSimu.h"

#include <algorithm>

#include "core/RandomGenerator.h"
#include "scheduling/engine/SModel.h"

namespace vorlan::scheduling {

namespace {

constexpr double kSimuWeightDrift = 0.1;

// A draw of the generator mapped to [0, 1): the state after advancing,
// scaled to [0, 2^31 - 1) and divided by 2^31 - 1.
double simuUnitDraw(RandomGenerator& rng) {
  const std::uint64_t scaled = (static_cast<std::uint64_t>(rng.next()) * 2147483647ULL) >> 32;
  return static_cast<double>(scaled) / 2147483647.0;
}

}  // namespace

SSearchSimu::SSearchSimu(const SSearchArgs& args, std::uint64_t iterations) : SSearch(args) {
  executor = createExecutor(*model);
  dive.model = model;
  dive.search = this;
  remaining = static_cast<std::int64_t>(std::min<std::uint64_t>(iterations, INT64_MAX));
  weightTable = {{1, 1},    {-1, -1},   {-1, 1},   {1, -1},    {0.1, 1},    {1, 0.1},
                 {-0.1, 1}, {-1, 0.1},  {0.1, -1}, {1, -0.1},  {-0.1, -1},  {-1, -0.1}};
  weights = weightTable.front();
  bestWeights = weightTable.front();
  SEvaluatorPtr sum = makeEvaluatorScalarSum(&weights, {makeEvaluatorStartMax(), makeEvaluatorLengthMin()});
  weightedSelector = createSimuSelector(*model, std::move(sum));
}

bool SSearchSimu::run() {
  if (runCount <= weightTable.size()) {
    weights = weightTable[runCount == 0 ? 0 : runCount - 1];
  } else {
    weights = bestWeights;
    for (double& weight : weights) {
      const double step = simuUnitDraw(*rng) * 2.0 * kSimuWeightDrift - kSimuWeightDrift;
      weight += std::clamp(step, -kSimuWeightDrift, kSimuWeightDrift);
    }
  }
  const SDiveResult result = runDive(dive, *weightedSelector, *executor, solutionStore, true);
  noteDiveResult(*this, result);
  // The weights of the last dive that reached a solution, better or not.
  if (result == SDiveResult::improved || result == SDiveResult::equivalent) bestWeights = weights;
  return remaining-- != 0;
}

}  // namespace vorlan::scheduling
