// The simulation search: constructive dives by the schedule-generation
// simulation, ranking the ready decisions by a weighted sum of the latest
// start and the shortest length. The first dives walk a fixed table of
// weight pairs covering the signs and the dominance of either rule; later
// dives drift the last pair that led to a solution by a small random step,
// a cheap local walk in the space of the two weights.
#include "scheduling/search/strategies/SSearchSimu.h"

#include <algorithm>

#include "core/RandomGenerator.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

namespace {

constexpr double kSimuWeightDrift = 0.1;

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
    // One draw per weight, first then second.
    for (double& weight : weights) weight += rng->uniform(-kSimuWeightDrift, kSimuWeightDrift);
  }
  const SDiveResult result = runDive(dive, *weightedSelector, *executor, solutionStore, true);
  noteDiveResult(*this, result);
  // The weights of the last dive that reached a solution, better or not.
  if (result == SDiveResult::improved || result == SDiveResult::equivalent) bestWeights = weights;
  return remaining-- != 0;
}

}  // namespace vorlan::scheduling
