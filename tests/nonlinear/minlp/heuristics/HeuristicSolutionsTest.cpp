// The primal heuristics inside the root and tree runs of the MINLP
// configurations, on random small MINLPs (binaries, integers and floats,
// products in the objective and in a row) with a fixed seed:
//   - every point the solution handler publishes while the heuristics run
//     passes the instance's own check (bounds, integrality, every row);
//   - with the heuristics on, the first feasible solution comes at no later
//     node than with them off;
//   - at trace level 3 the root run names each heuristic that ran and its
//     outcome, and no built heuristic is traced as skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../ConfigurationTestSupport.h"
#include "NlpHeuristicTestSupport.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/search/BbSearch.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/configurations/Configurations.h"

namespace vorlan::heuristic_solutions_test {

using configuration_test_support::Bench;
using configuration_test_support::buildLinearConfiguration;
using configuration_test_support::BuiltConfiguration;
using configuration_test_support::Recorder;
using configuration_test_support::searchInSlices;
using configuration_test_support::runStages;
using heuristic_test_support::TraceLines;
using nlp_heuristic_test_support::MixedInstance;
constexpr double kInf = std::numeric_limits<double>::infinity();
// The instance check is the model's own: a row a <= b of doubles holds
// within 2e-6 relative to max(1, |a|, |b|) (the check below divides by
// max(1, |rhs|) only, which is no looser); bounds and integrality exactly,
// as the handler clamps and rounds what it publishes.
constexpr double kCheckTolerance = 2e-6;

// With `absoluteRow`, one more row a.x + |x_p| <= rhs over a variable
// whose bounds change sign: its factored model has an absolute-value
// relation that UnderCover must cover.
MixedInstance randomInstance(std::mt19937& rng, bool absoluteRow = false) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  MixedInstance instance;
  for (int k = pick(2, 4); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Binary);
  for (int k = pick(1, 2); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Integer);
  for (int k = pick(1, 2); k > 0; --k) instance.kinds.push_back(MixedInstance::Kind::Float);
  nlp_heuristic_test_support::addRandomCostsAndRows(rng, instance, 3, -1);
  const int n = static_cast<int>(instance.size());
  if (absoluteRow) {
    MixedInstance::Row absolute;
    for (int i = 0; i < n; ++i) absolute.a.push_back(pick(-1, 1));
    absolute.rhs = pick(1, 4);
    absolute.absolute = true;
    absolute.p = n - 1;  // a float of [-3, 3]
    instance.rows.push_back(absolute);
  }
  return instance;
}

// Every published point with the node count when it came.
class PointRecorder final : public SolutionHandler::Callback {
public:
  PointRecorder(SolutionHandler& handler, MinlpStatistics& statistics)
      : handler_(&handler), statistics_(&statistics) {
    handler.addCallback(this);
  }
  ~PointRecorder() override { handler_->removeCallback(this); }
  // An infinite best value: every published point is reported.
  double bestValue() override { return kInf; }
  bool hasPrimal() override { return false; }
  void bestObjectiveValues(std::vector<double>& values) override { values.clear(); }
  void onNewIncumbent() override {
    const LightDff& dff = *handler_->dff;
    std::vector<double> point;
    for (const std::uint64_t node : dff.variables) point.push_back(handler_->solution->values[node]);
    points.push_back(point);
    nodes.push_back(statistics_->bb.nodes);
  }

  std::vector<std::vector<double>> points;
  std::vector<std::int64_t> nodes;

private:
  SolutionHandler* handler_;
  MinlpStatistics* statistics_;
};

struct Outcome {
  bool ran = false;
  std::vector<std::vector<double>> points;
  std::int64_t firstNode = -1;  // the node count at the first published point; -1: none
  MinlpStatistics::Primal primal;
  std::vector<std::string> trace;
};

Outcome solve(const MixedInstance& instance, bool heuristics, bool search, int traceLevel = 0) {
  Outcome outcome;
  Bench bench(instance.dff(), [&](NlpParameters& p) {
    p.dualStrategy = 3;
    p.minlpPrimalHeuristics = heuristics ? 2 : 0;
    p.bbPrimalHeuristicsFreq = 3;
  });
  const BuiltConfiguration built = buildLinearConfiguration(bench);
  if (built.configuration == nullptr) return outcome;
  MinlpConfiguration* configuration = built.configuration.get();
  const Recorder& recorder = *built.recorder;
  FactoredModel* searched = configuration->factoredModel();
  if (searched == nullptr) return outcome;
  searched->setTraceLevel(traceLevel);
  TraceLines trace(*searched);
  SolutionHandler* handler = configuration->solutionHandler();
  if (handler == nullptr || !recorder.stops.empty()) return outcome;
  PointRecorder points(*handler, bench.run->minlp.statistics);
  configuration->solve();
  outcome.ran = true;
  if (search) searchInSlices(*configuration, recorder);
  outcome.points = points.points;
  if (!points.nodes.empty()) outcome.firstNode = points.nodes.front();
  outcome.primal = bench.run->minlp.statistics.primal;
  outcome.trace = trace.lines;
  return outcome;
}

TEST(HeuristicSolutionsTest, EveryPublishedPointPassesTheInstanceCheck) {
  std::mt19937 rng(2024);
  int solved = 0;
  int heuristicSuccesses = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    const Outcome outcome = solve(instance, true, true);
    if (!outcome.ran) continue;
    ++solved;
    for (const std::vector<double>& p : outcome.points) {
      EXPECT_LE(instance.violation(p), kCheckTolerance) << instance.describe();
    }
    const MinlpStatistics::Primal& s = outcome.primal;
    for (const double v : {s.roundPropag, s.diving}) heuristicSuccesses += v < kInf ? 1 : 0;
  }
  EXPECT_GT(solved, 20);
  // The heuristics took part: their best values were set on many instances.
  EXPECT_GT(heuristicSuccesses, 10);
}

// UnderCover covers the absolute values, dives over the cover and solves
// the rest as a MIP: its points pass the check like every other.
TEST(HeuristicSolutionsTest, UnderCoverPointsOnModelsWithAbsoluteValuesPassTheInstanceCheck) {
  std::mt19937 rng(31);
  int solved = 0;
  int underCoverSuccesses = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const MixedInstance instance = randomInstance(rng, true);
    const Outcome outcome = solve(instance, true, true);
    if (!outcome.ran) continue;
    ++solved;
    for (const std::vector<double>& p : outcome.points) {
      EXPECT_LE(instance.violation(p), kCheckTolerance) << instance.describe();
    }
    underCoverSuccesses += outcome.primal.underCover < kInf ? 1 : 0;
  }
  EXPECT_GT(solved, 20);
  std::printf("[ FIGURE   ] UnderCover found a point on %d of %d models\n", underCoverSuccesses, solved);
  EXPECT_GT(underCoverSuccesses, 0);
}

// The node count is the branch and bound's ("minlp.bb.nodes") when the
// handler publishes: 0 for a point of the root run. Per instance, with the
// heuristics the first point comes at no later node; over the set, the sum
// of the first nodes is no larger either. Both runs search the same
// configuration of the same instance and differ only in
// "minlpPrimalHeuristics".
TEST(HeuristicSolutionsTest, FirstFeasibleSolutionComesNoLaterWithTheHeuristics) {
  std::mt19937 rng(77);
  int compared = 0;
  int earlier = 0;
  std::int64_t sumOn = 0;
  std::int64_t sumOff = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    SCOPED_TRACE(instance.describe());
    const Outcome off = solve(instance, false, true);
    const Outcome on = solve(instance, true, true);
    if (!off.ran || !on.ran || off.firstNode < 0) continue;
    ++compared;
    ASSERT_GE(on.firstNode, 0);
    EXPECT_LE(on.firstNode, off.firstNode);
    sumOn += on.firstNode;
    sumOff += off.firstNode;
    earlier += on.firstNode < off.firstNode ? 1 : 0;
  }
  EXPECT_GT(compared, 10);
  EXPECT_LE(sumOn, sumOff);
  // Not a tie everywhere: on some models of the set the heuristics give
  // the first point at an earlier node.
  EXPECT_GT(earlier, 0);
  std::printf("[ FIGURE   ] first feasible node, summed over %d models: %lld with the heuristics, %lld without; "
              "earlier on %d\n",
              compared, static_cast<long long>(sumOn), static_cast<long long>(sumOff), earlier);
}

TEST(HeuristicSolutionsTest, RootTraceNamesEachHeuristicThatRanWithItsOutcome) {
  std::mt19937 rng(5);
  int traced = 0;
  for (int trial = 0; trial < 10; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    const Outcome outcome = solve(instance, true, false, 3);
    if (!outcome.ran) continue;
    std::vector<std::string> heuristicLines;
    for (const std::string& line : outcome.trace) {
      if (line.rfind("Root heuristic ", 0) == 0) heuristicLines.push_back(line);
      EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
    }
    if (heuristicLines.empty()) continue;  // the root relaxation settled the model
    ++traced;
    // The pump runs on these models too: they have integers and floats.
    for (const char* name : {"RoundPropagation", "BasicDiving", "UnderCover", "FeasibilityPump"}) {
      const std::string prefix = std::string("Root heuristic ") + name + " : ";
      const auto line = std::find_if(heuristicLines.begin(), heuristicLines.end(),
                                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
      ASSERT_NE(line, heuristicLines.end()) << name << "\n" << instance.describe();
      const std::string outcomeText = line->substr(prefix.size());
      EXPECT_TRUE(outcomeText.rfind("success, value ", 0) == 0 || outcomeText.rfind("fail", 0) == 0 ||
                  outcomeText == "disabled\n")
          << *line;
    }
  }
  EXPECT_GT(traced, 3);
}

// Every heuristic of the root schedule is built: at trace level 7, where a
// heuristic this library lacked would be traced as skipped, none is.
TEST(HeuristicSolutionsTest, NoRootHeuristicIsTracedAsSkipped) {
  std::mt19937 rng(6);
  int traced = 0;
  for (int trial = 0; trial < 6; ++trial) {
    const MixedInstance instance = randomInstance(rng);
    const Outcome outcome = solve(instance, true, false, 7);
    if (!outcome.ran) continue;
    bool ran = false;
    for (const std::string& line : outcome.trace) {
      if (line.rfind("Root heuristic ", 0) != 0) continue;
      ran = true;
      EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
    }
    traced += ran ? 1 : 0;
  }
  EXPECT_GT(traced, 2);
}

}  // namespace vorlan::heuristic_solutions_test
