// The comparison family of the soundness oracle (SoundnessComparisonModels.h)
// through the C interface: small models of integers and booleans whose
// constraints and objectives compare sums, products, abs, dist, min, max
// and iif of them under integer and binary-fraction weights, combined by
// and, or, not and a double not, every claim held against the exact
// rational optimum.
//
// The regression table holds the models whose optimum a solve once cut
// off (one written by hand, the others drawn by their seed), each solved
// by the mixed-integer engine alone and at the defaults on 1 and 4
// threads, and by the engine alone without the normal form: it must end
// OPTIMAL at the exact optimum, with every claim holding. The random table
// draws a modest range of seeds in the same engine sets; the long runs
// over many more seeds are the bench program comparison_soundness.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SoundnessComparisonModels.h"
#include "api/SoundnessOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace comparison_soundness_test {

using soundness::CompareOp;
using soundness::ComparisonModel;

struct EngineSet {
  const char* label;
  int nbThreads;
  bool localSearch;
  bool normalForm = true;
};

void PrintTo(const EngineSet& e, std::ostream* os) { *os << e.label; }

const EngineSet kEngineSets[] = {
    {"ls0OneThread", 1, false},
    {"defaultsOneThread", 1, true},
    {"ls0FourThreads", 4, false},
    {"defaultsFourThreads", 4, true},
    {"ls0OneThreadWithoutNormalForm", 1, false, false},
};

soundness::Settings settingsOf(const EngineSet& e, const std::string& folder) {
  soundness::Settings settings;
  settings.folder = folder;
  settings.nbThreads = e.nbThreads;
  settings.localSearch = e.localSearch;
  settings.normalForm = e.normalForm;
  settings.iterationLimit = 300;
  // A guard only: each of these models is proven in milliseconds on a
  // quiet machine.
  settings.timeLimit = 30;
  return settings;
}

// maximize 2 x2 + abs(x1 + x0 - 3) + 2 (x0 + x1) subject to
// (-3 > 1.5 b - abs(x1 - x0) - 3 abs(x2 - x1)) || !!(x2 < 1 - 3 x0):
// x0 = 1, x1 = 2, x2 = 3, b = 0 meets the first disjunct (-3 > -4) and
// gives 12.
std::unique_ptr<ComparisonModel> strictAbsOrInteger() {
  auto m = std::make_unique<ComparisonModel>();
  const int x0 = m->decision(-1, 2);
  const int x1 = m->decision(-2, 2);
  const int x2 = m->decision(-2, 3);
  const int b = m->boolean();
  const int d10 = m->binary(CompareOp::Sub, x1, x0);
  const int d21 = m->binary(CompareOp::Sub, x2, x1);
  const int weighted = m->sum({b, m->unary(CompareOp::Abs, d10), m->unary(CompareOp::Abs, d21)}, {1.5, -1, -3});
  const int strict = m->binary(CompareOp::Gt, m->constant(-3), weighted);
  const int below = m->binary(CompareOp::Lt, x2, m->sum({m->constant(1), x0}, {1, -3}));
  m->constrainNode(m->binary(CompareOp::Or, strict, m->unary(CompareOp::NotNot, below)));
  const int shifted = m->sum({x1, x0, m->constant(-3)}, {1, 1, 1});
  m->objectiveNode(m->sum({x2, m->unary(CompareOp::Abs, shifted), x0, x1}, {2, 1, 2, 2}), true);
  return m;
}

std::function<std::unique_ptr<ComparisonModel>()> drawn(std::uint32_t seed) {
  return [seed] { return soundness::ComparisonModelDraw(seed).draw(); };
}

struct RegressionCase {
  const char* label;
  std::function<std::unique_ptr<ComparisonModel>()> build;
  double optimum;
};

void PrintTo(const RegressionCase& c, std::ostream* os) { *os << c.label; }

// The models of the family whose optimum a solve cut off, with the cause:
//  - a comparison of binary fractions of integers (1.5 b - abs(...) > -3)
//    linearised over a continuous argument whose two sides met within the
//    comparison tolerance: a binary inside the MIP library's integrality
//    tolerance crossed that gap through a big-M row, and the library
//    proved the node holding the optimum infeasible (the model and
//    seeds 14958, 46237, 74895);
//  - a square's inverse that dropped the negative root which its argument
//    touched within rounding noise (0.625 x^2 translated to (x + 0.8)^2),
//    emptying the box of the optimum in the objective probing (seed 43675);
//  - a comparison of a continuous variable rewritten over an integer by a
//    substitution with a scale other than 1, whose threshold lost the
//    integers inside its tolerance band (x == 1.5e-6 with x = -0.5 z
//    accepted z = 0 no more) (seed 56982).
const RegressionCase kRegressions[] = {
    {"StrictAbsWithAFloatWeightOrAnIntegerComparison", strictAbsOrInteger, 12},
    {"Seed14958", drawn(14958), 4},
    {"Seed43675", drawn(43675), -0.375},
    {"Seed46237", drawn(46237), 5.25},
    {"Seed56982", drawn(56982), -0.5},
    {"Seed74895", drawn(74895), 11.5},
};

class ComparisonSoundnessTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<EngineSet> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_P(ComparisonSoundnessTest, EveryRegressionModelIsProvenAtItsExactOptimum) {
  soundness::Settings settings = settingsOf(GetParam(), folder_.string());
  // The local search runs until the proof ends the solve.
  settings.iterationLimit = std::numeric_limits<std::int64_t>::max();
  for (const RegressionCase& c : kRegressions) {
    const soundness::ComparisonRun run = soundness::checkComparisonModel(c.build, settings);
    ASSERT_TRUE(run.exact.feasible) << c.label;
    ASSERT_EQ(run.exact.value.toDouble(), c.optimum) << c.label;
    std::string failures;
    for (const std::string& f : run.outcome.failures) failures += "  " + f + "\n";
    EXPECT_TRUE(run.outcome.failures.empty()) << c.label << ":\n" << run.outcome.text << failures;
    EXPECT_EQ(run.outcome.solveStatus, VN_SOLUTION_STATUS_OPTIMAL) << c.label << ":\n" << run.outcome.text;
    ASSERT_EQ(run.outcome.returned.size(), 1u) << c.label;
    EXPECT_EQ(run.outcome.returned[0], c.optimum) << c.label << ":\n" << run.outcome.text;
  }
  expectNoError();
}

TEST_P(ComparisonSoundnessTest, EveryClaimOnRandomComparisonModelsHoldsAgainstTheExactOptimum) {
  const soundness::Settings settings = settingsOf(GetParam(), folder_.string());
  int feasible = 0;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    const soundness::ComparisonRun run = soundness::checkComparisonSeed(seed, settings);
    feasible += run.exact.feasible ? 1 : 0;
    std::string failures;
    for (const std::string& f : run.outcome.failures) failures += "  " + f + "\n";
    EXPECT_TRUE(run.outcome.failures.empty()) << "seed " << seed << ":\n" << run.outcome.text << failures;
  }
  // The draw holds feasible models and infeasible ones.
  EXPECT_GT(feasible, 50);
  EXPECT_LT(feasible, 150);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Engines, ComparisonSoundnessTest, ::testing::ValuesIn(kEngineSets),
                         [](const ::testing::TestParamInfo<EngineSet>& info) { return std::string(info.param.label); });

}  // namespace comparison_soundness_test
}  // namespace vorlan::test
