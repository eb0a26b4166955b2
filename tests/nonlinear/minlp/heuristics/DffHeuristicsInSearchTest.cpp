// UnderCoverDff and SubDffNlp inside the root and tree runs of a MINLP
// configuration (presolved model, the branch and bound's own relaxation and
// solver), on random small MINLPs with a fixed seed: every point the
// solution handler publishes passes the instance's own check, and the two
// heuristics take part (their best values are set on many instances).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "../ConfigurationTestSupport.h"
#include "NlpHeuristicTestSupport.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/search/BbSearch.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/configurations/Configurations.h"

namespace vorlan::dff_heuristics_in_search_test {

using configuration_test_support::Bench;
using configuration_test_support::buildLinearConfiguration;
using configuration_test_support::BuiltConfiguration;
using configuration_test_support::Recorder;
using configuration_test_support::searchInSlices;
using nlp_heuristic_test_support::MixedInstance;
using nlp_heuristic_test_support::PublishedPoints;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kCheckTolerance = 1e-5;

// Binaries, integers (when `integers`) and floats, products in the
// objective and in one row.
MixedInstance randomInstance(std::mt19937& rng, bool integers) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  MixedInstance instance;
  for (int k = pick(2, 3); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Binary);
  if (integers) instance.kinds.push_back(MixedInstance::Kind::Integer);
  for (int k = pick(1, 2); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Float);
  nlp_heuristic_test_support::addRandomCostsAndRows(rng, instance);
  return instance;
}

struct Outcome {
  bool ran = false;
  std::vector<std::vector<double>> points;
  MinlpStatistics::Primal primal;
};

Outcome solve(const MixedInstance& instance) {
  Outcome outcome;
  Bench bench(instance.dff(), [&](NlpParameters& p) {
    p.dualStrategy = 3;
    p.minlpPrimalHeuristics = 2;
    p.bbPrimalHeuristicsFreq = 3;
    p.minlpSubDffNlp = true;
  });
  const BuiltConfiguration built = buildLinearConfiguration(bench);
  if (built.configuration == nullptr) return outcome;
  MinlpConfiguration* configuration = built.configuration.get();
  const Recorder& recorder = *built.recorder;
  SolutionHandler* handler = configuration->solutionHandler();
  if (configuration->factoredModel() == nullptr || handler == nullptr || !recorder.stops.empty()) return outcome;
  PublishedPoints points(*handler);
  configuration->solve();
  outcome.ran = true;
  searchInSlices(*configuration, recorder);
  outcome.points = points.points;
  outcome.primal = bench.run->minlp.statistics.primal;
  return outcome;
}

TEST(DffHeuristicsInSearchTest, EveryPublishedPointPassesTheInstanceCheck) {
  std::mt19937 rng(42113);
  int solved = 0;
  int underCoverSuccesses = 0;
  int subNlpSuccesses = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const MixedInstance instance = randomInstance(rng, trial % 2 == 0);
    SCOPED_TRACE(instance.describe());
    const Outcome outcome = solve(instance);
    if (!outcome.ran) continue;
    ++solved;
    for (const std::vector<double>& p : outcome.points) EXPECT_LE(instance.violation(p), kCheckTolerance);
    underCoverSuccesses += outcome.primal.underCoverDff < kInf ? 1 : 0;
    subNlpSuccesses += outcome.primal.subDffNlp < kInf ? 1 : 0;
  }
  EXPECT_GT(solved, 20);
  EXPECT_GT(underCoverSuccesses, 5);
  EXPECT_GT(subNlpSuccesses, 5);
}

}  // namespace vorlan::dff_heuristics_in_search_test
