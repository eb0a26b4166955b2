// The whole solve road against brute force: random small models over every
// scalar operator are closed, solved with an iteration limit, saved and
// loaded, and every status, bound, value and inconsistency core published on
// the way is checked against the library's own evaluator over every point of
// the decision space (SoundnessOracle.h). The seed and the number of models
// come from VORLAN_ORACLE_SEED and VORLAN_ORACLE_MODELS when set; the long
// run is the soundness_oracle program among the benchmarks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>

#include "api/ApiTestSupport.h"
#include "api/SoundnessOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace soundness_oracle_test {

constexpr std::uint32_t kSeed = 20270311;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build evaluates many times slower.
constexpr long long kModels = 100;
#else
constexpr long long kModels = 1000;
#endif
constexpr int kShownModels = 3;  // failing models printed in full

struct SolveCase {
  const char* label;
  int nbThreads;
  std::int64_t iterationLimit;
};

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.label; }

class SoundnessOracleTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SolveCase> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_P(SoundnessOracleTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels);
  soundness::Settings settings;
  settings.nbThreads = GetParam().nbThreads;
  settings.iterationLimit = GetParam().iterationLimit;
  settings.folder = folder_.string();
  std::mt19937 seeds(seed + static_cast<std::uint32_t>(GetParam().nbThreads));
  int failing = 0;
  // What the draw reaches: each verdict of the close and the solve, and
  // models with and without floats, with and without calls.
  int statuses[2][4] = {};
  int floats = 0;
  int calls = 0;
  int propagating = 0;  // models whose search propagated rules
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    if (outcome.closeStatus >= 0) ++statuses[0][outcome.closeStatus];
    if (outcome.solveStatus >= 0) ++statuses[1][outcome.solveStatus];
    floats += outcome.hasFloats ? 1 : 0;
    calls += outcome.hasCalls ? 1 : 0;
    propagating += outcome.nbPropagatedRules > 0 ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kModels) return;
  EXPECT_GT(statuses[0][VN_SOLUTION_STATUS_INCONSISTENT], 0);
  EXPECT_GT(statuses[0][VN_SOLUTION_STATUS_FEASIBLE] + statuses[0][VN_SOLUTION_STATUS_INFEASIBLE], 0);
  EXPECT_GT(statuses[1][VN_SOLUTION_STATUS_INFEASIBLE], 0);
  EXPECT_GT(statuses[1][VN_SOLUTION_STATUS_FEASIBLE], 0);
  EXPECT_GT(statuses[1][VN_SOLUTION_STATUS_OPTIMAL], 0);
  EXPECT_GT(floats, 0);
  EXPECT_LT(floats, models);
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, models);
  EXPECT_GT(propagating, models / 20);
}

// Models of the long run that once refuted a claim: a minimum or maximum
// whose operand may have no value (a division or remainder by a decision
// that can be 0) kept that operand's failure only until a simplifier
// dropped it as never the extremum; a float decision merged into an integer
// twin could not be loaded into the search; an integer product folded to
// 0 became -0.0, which a division then read as -inf; an integer infinity
// folded into a float product became the double infinity instead of 2^63;
// an objective that is never defined, whose definedness only its
// requirement gave, became a constant whose value the solution claimed;
// a sum whose folded constants were -intinf and +intinf was taken as never
// failing, so its empty range made the model inconsistent even where an iif
// never evaluated it.
// They are drawn without calls, collection queries, wide expressions and
// constraints of the rules' forms, as they were found.
class KnownModelsTest : public ScratchFolderApiTest {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_F(KnownModelsTest, ModelsThatOnceRefutedAClaimStaySound) {
  soundness::Settings settings;
  settings.nbThreads = 1;
  settings.iterationLimit = 2000;
  settings.folder = folder_.string();
  settings.calls = false;
  settings.collections = false;
  settings.wide = false;
  settings.rules = false;
  for (const std::uint32_t seed :
       {56800148u, 3500697695u, 2664809575u, 4126791732u, 290240687u, 604182156u, 3512778087u, 2695535725u,
        3848882671u, 916118673u}) {
    const soundness::Outcome outcome = soundness::checkModel(seed, settings);
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    EXPECT_TRUE(outcome.failures.empty()) << "seed " << seed << ":\n" << outcome.text << text;
  }
  expectNoError();
}

// Models of the long run on which the mixed-integer engine, run alone so
// that its claims reach the solution whatever the other engines find,
// once published a refuted claim or failed the solve: a cell of an array
// that may fail restricted its index even where the array read another
// cell; a logarithm, a division or a negative power reaching an infinite
// value at 0 had those points cut off; a coefficient the LP/MIP library
// refuses raised its error from the solve; an integer compared with a
// threshold a hair off an integer (x != 1e-7) was read without the
// comparison tolerance.
TEST_F(KnownModelsTest, ModelsTheMixedIntegerEngineOnceGotWrongStaySound) {
  soundness::Settings settings;
  settings.nbThreads = 1;
  settings.iterationLimit = 300;
  settings.folder = folder_.string();
  settings.minlpAlone = true;
  for (const std::uint32_t seed : {2864650028u, 1866441138u, 281795396u, 3874102023u, 3860958189u, 4019724549u,
                                   2291050033u, 4227673779u, 3800030227u, 1634325894u, 1080477442u, 134963626u,
                                   1180982177u, 1295139750u, 3801091053u, 153861571u, 1269298375u}) {
    const soundness::Outcome outcome = soundness::checkModel(seed, settings);
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    EXPECT_TRUE(outcome.failures.empty()) << "seed " << seed << ":\n" << outcome.text << text;
  }
  expectNoError();
}

// One search thread with a very short search, and two threads with a
// longer one.
INSTANTIATE_TEST_SUITE_P(Searches, SoundnessOracleTest,
                         ::testing::Values(SolveCase{"oneThread", 1, 100}, SolveCase{"twoThreads", 2, 2000}),
                         [](const ::testing::TestParamInfo<SolveCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace vorlan::test
