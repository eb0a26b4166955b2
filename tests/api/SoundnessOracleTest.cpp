// The whole solve road against brute force: random small models over every
// scalar operator are closed, solved with an iteration limit, saved and
// loaded, and every status, bound, value and inconsistency core published on
// the way is checked against the library's own evaluator over every point of
// the decision space (SoundnessOracle.h). The seed and the number of models
// come from VORLAN_ORACLE_SEED and VORLAN_ORACLE_MODELS when set; the long
// run is the soundness_oracle program among the benchmarks. The spellings
// of time windows, tours and capacities the routing detector reads are
// drawn apart and checked against the enumeration of every plan (see the
// routing spellings below).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/CapacityForms.h"
#include "api/IntervalModels.h"
#include "api/RoutePlans.h"
#include "api/RouteSpellings.h"
#include "api/SoundnessOracle.h"
#include "api/TimeWindowForms.h"
#include "api/TimeWindowModels.h"
#include "api/TourForms.h"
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
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kMixedModels = 40;
#else
constexpr long long kMixedModels = 150;  // per search
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kIntervalModels = 40;
#else
constexpr long long kIntervalModels = 150;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kCvrpModels = 10;
#else
constexpr long long kCvrpModels = 40;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kBlackBoxModels = 4;
#else
constexpr long long kBlackBoxModels = 8;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr long long kPackingModels = 10;
#else
constexpr long long kPackingModels = 150;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr long long kFleetModels = 10;
constexpr long long kContinuousModels = 30;
constexpr int kConstructsScale = 1;  // of kIntervalModels, for the set-ups with states, windows and sequence bounds
#else
constexpr long long kFleetModels = 60;
constexpr long long kContinuousModels = 200;
constexpr int kConstructsScale = 3;
#endif
// The shares of the black-box draw are checked only over this many models.
constexpr long long kBlackBoxShapeModels = 8;
// The shares of the capacitated draw (feasible, detected, run, optimal) are
// checked only over this many models: ten say nothing about them.
constexpr long long kCvrpShapeModels = 40;
// Every capacity spelling of the interval family is drawn and read only
// over this many models: the sanitizer builds' 40 may miss one by chance.
constexpr long long kIntervalSpellingModels = 150;
// The shape of the mixed family's draw is checked only over this many
// models: fewer (the sanitizer builds' count) may fall short by chance.
constexpr long long kMixedDrawModels = 150;

struct SolveCase {
  const char* label;
  int nbThreads;
  std::int64_t iterationLimit;
  bool minlpAlone = false;  // the mixed-integer engine alone, its tree search's claims unmasked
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
  settings.minlpAlone = GetParam().minlpAlone;
  settings.folder = folder_.string();
  std::mt19937 seeds(seed + static_cast<std::uint32_t>(GetParam().nbThreads) + (GetParam().minlpAlone ? 7u : 0u));
  int failing = 0;
  // What the draw reaches: each verdict of the close and the solve, and
  // models with and without floats, with and without calls.
  int statuses[2][4] = {};
  int floats = 0;
  int calls = 0;
  int piecewise = 0;  // models with a conditional of the piecewise shape
  int directed = 0;   // models whose objective pulls a result towards its relation
  int propagating = 0;  // models whose search propagated rules
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    if (outcome.closeStatus >= 0) ++statuses[0][outcome.closeStatus];
    if (outcome.solveStatus >= 0) ++statuses[1][outcome.solveStatus];
    floats += outcome.hasFloats ? 1 : 0;
    calls += outcome.hasCalls ? 1 : 0;
    piecewise += outcome.hasPiecewiseShapes ? 1 : 0;
    directed += outcome.hasDirectedTerms ? 1 : 0;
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
  // A few percent of the models; the sanitizer build draws only 100.
  EXPECT_GT(piecewise, models / 100);
  EXPECT_LT(piecewise, models);
  EXPECT_GT(directed, models / 10);
  EXPECT_LT(directed, models);
  // Rules propagate in the local search, which the engine alone leaves out.
  if (!GetParam().minlpAlone) {
    EXPECT_GT(propagating, models / 20);
  }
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
// They are drawn without calls, collection queries, wide expressions,
// constraints of the rules' forms and conditionals of the piecewise shape,
// as they were found.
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
  settings.piecewise = false;
  settings.directedTerms = false;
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

// A continuous model that once refuted a claim: x0 in [1e-7, 0.5] equal to
// x1 in [-1, 0] holds at x0 = 1e-7, x1 = 0 within the tolerance of the
// double equality, yet the two decisions were merged into their empty
// common range and the close reported the model inconsistent.
TEST_F(KnownModelsTest, ContinuousModelsThatOnceRefutedAClaimStaySound) {
  soundness::Settings settings;
  settings.iterationLimit = 300;
  settings.folder = folder_.string();
  settings.continuous = true;
  settings.nlpAlone = true;
  settings.nlpPrimalSolver = 3;
  settings.directedTerms = false;
  for (const std::uint32_t seed : {3163933752u}) {
    const soundness::Outcome outcome = soundness::checkModel(seed, settings);
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    EXPECT_TRUE(outcome.failures.empty()) << "seed " << seed << ":\n" << outcome.text << text;
    EXPECT_NE(outcome.closeStatus, VN_SOLUTION_STATUS_INCONSISTENT) << outcome.text;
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
  settings.piecewise = false;  // drawn before such conditionals were
  settings.directedTerms = false;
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

// Models of the long run on which the mixed-integer tree search once
// claimed a false optimum: a node whose proven bound met a child cutoff
// lowered below the incumbent by the integral-objective rounding was
// closed as unable to improve, and nodes whose variables were all fixed
// were closed on a relaxation point the model's check rejected (a
// lexicographic objective, counts of unions and intersections, xor).
TEST_F(KnownModelsTest, ModelsTheMixedIntegerSearchOnceGotWrongStaySound) {
  for (const bool alone : {false, true}) {
    soundness::Settings settings;
    settings.nbThreads = 1;
    settings.iterationLimit = 100;
    settings.folder = folder_.string();
    settings.minlpAlone = alone;
    settings.directedTerms = false;
    for (const std::uint32_t seed : {1622999344u, 4053658874u, 2003987131u, 2715044243u, 2670843724u, 3459941094u}) {
      const soundness::Outcome outcome = soundness::checkModel(seed, settings);
      std::string text;
      for (const std::string& f : outcome.failures) text += "  " + f + "\n";
      EXPECT_TRUE(outcome.failures.empty()) << (alone ? "alone, " : "") << "seed " << seed << ":\n"
                                            << outcome.text << text;
    }
  }
  expectNoError();
}

// The set family: set decisions over 2 to 5 values with partition,
// disjoint and cover constraints, counts, memberships, sums and extrema of
// members or weights, unions, intersections, arrays of sets and finds,
// solved by two threads.
class SetFamilyTest : public ScratchFolderApiTest {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_F(SetFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels / 2);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 2000;
  settings.folder = folder_.string();
  settings.sets = true;
  std::mt19937 seeds(seed);
  int failing = 0;
  int feasible = 0;
  int statuses[4] = {};  // after the close
  int foundBySearch = 0;  // solved feasibly where the close was not
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    EXPECT_TRUE(outcome.hasSets) << "seed " << modelSeed;
    feasible += outcome.feasible ? 1 : 0;
    if (outcome.closeStatus >= 0) ++statuses[outcome.closeStatus];
    const auto isSolved = [](int status) {
      return status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
    };
    if (isSolved(outcome.solveStatus) && !isSolved(outcome.closeStatus)) ++foundBySearch;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kModels / 2) return;
  EXPECT_GT(feasible, models / 2);
  EXPECT_LT(feasible, models);
  EXPECT_GT(statuses[VN_SOLUTION_STATUS_INCONSISTENT], 0);
  EXPECT_GT(statuses[VN_SOLUTION_STATUS_FEASIBLE] + statuses[VN_SOLUTION_STATUS_OPTIMAL], 0);
  // The local search searches set models: it finds feasible points of a
  // good share of the models the close leaves infeasible.
  EXPECT_GT(foundBySearch, models / 10);
}

// The set family solved by the mixed-integer engine alone: its sets reach
// it linearized into element variables, so its claims on them stand
// unmasked by the other engines.
TEST_F(SetFamilyTest, TheMixedIntegerClaimsOnLinearizedSetsHoldAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels / 10);
  soundness::Settings settings;
  settings.iterationLimit = 2000;
  settings.folder = folder_.string();
  settings.minlpAlone = true;
  settings.sets = true;
  std::mt19937 seeds(seed ^ 0x27d4eb2fu);
  int failing = 0;
  int solved = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL
                  ? 1
                  : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  std::cout << "set models, mixed-integer engine alone: " << solved << " of " << models << " solved\n";
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kModels / 10) return;
  // The engine alone solves some of them: the linearization reaches it.
  EXPECT_GT(solved, 0);
}

// The list family: a permutation of 3 to 5 values, or one or two partial
// lists under count bounds, with items read at positions, index_of, sums of
// weights over the members and constant tables and matrices read at items,
// solved by two threads. Every sequence of distinct values is enumerated.
class ListFamilyTest : public ScratchFolderApiTest {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_F(ListFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels * 3 / 10);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 2000;
  settings.folder = folder_.string();
  settings.lists = true;
  std::mt19937 seeds(seed ^ 0x5bd1e995u);
  int failing = 0;
  int feasible = 0;
  int solved = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    EXPECT_TRUE(outcome.hasLists) << "seed " << modelSeed;
    feasible += outcome.feasible ? 1 : 0;
    solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL
                  ? 1
                  : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kModels * 3 / 10) return;
  EXPECT_GT(feasible, models / 3);
  EXPECT_LT(feasible, models);
  // The search finds feasible lists for most models that have one.
  EXPECT_GT(solved, feasible / 2);
}

// The route family: one or two routes over 2 to 5 customers and a travel
// matrix, with end times, lateness, home lateness, durations, loads and
// time lags in the shapes the route dimensions are detected from and in
// shapes they are not, solved by two threads. Every assignment of the
// customers to the routes, in every order, is enumerated.
class RouteFamilyTest : public ScratchFolderApiTest {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_F(RouteFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels * 3 / 10);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 2000;
  settings.folder = folder_.string();
  settings.routes = true;
  std::mt19937 seeds(seed ^ 0x1b873593u);
  int failing = 0;
  int feasible = 0;
  int solved = 0;
  int withLateness = 0;  // models whose lateness, home lateness or duration the search detected
  int withLoads = 0;     // models whose running load it detected
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    EXPECT_TRUE(outcome.hasLists) << "seed " << modelSeed;
    withLateness += outcome.nbLatenessElements > 0 ? 1 : 0;
    withLoads += outcome.nbWeightElements > 0 ? 1 : 0;
    feasible += outcome.feasible ? 1 : 0;
    solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL
                  ? 1
                  : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kModels * 3 / 10) return;
  EXPECT_GT(feasible, models / 3);
  EXPECT_LT(feasible, models);
  // The search finds feasible routes for most models that have them.
  EXPECT_GT(solved, feasible / 2);
  // Some models take the shapes the route dimensions are detected from.
  EXPECT_GT(withLateness, models / 30);
  EXPECT_GT(withLoads, models / 30);
}

// The list and route families solved by the mixed-integer engine alone:
// the lists that hold all their values reach it linearized into arcs and
// positions, so its claims on them stand unmasked by the other engines.
TEST_F(RouteFamilyTest, TheMixedIntegerClaimsOnLinearizedListsHoldAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kModels / 10);
  int failing = 0;
  int solved = 0;
  for (const bool routes : {false, true}) {
    soundness::Settings settings;
    settings.iterationLimit = 2000;
    settings.folder = folder_.string();
    settings.minlpAlone = true;
    settings.lists = !routes;
    settings.routes = routes;
    std::mt19937 seeds(seed ^ (routes ? 0x85ebca6bu : 0xc2b2ae35u));
    for (long long m = 0; m < models; ++m) {
      const std::uint32_t modelSeed = seeds();
      const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
      solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE ||
                        outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL
                    ? 1
                    : 0;
      if (outcome.failures.empty()) continue;
      if (++failing > kShownModels) continue;
      std::string text;
      for (const std::string& f : outcome.failures) text += "  " + f + "\n";
      ADD_FAILURE() << (routes ? "route" : "list") << " model " << m << " (seed " << modelSeed << "):\n"
                    << outcome.text << text;
    }
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << 2 * models;
  expectNoError();
  if (models < kModels / 10) return;
  // The engine alone solves some of them: the linearization reaches it.
  EXPECT_GT(solved, 0);
}

// The capacitated routing shape of the route family: 2 or 3 lists tied by
// a partition of 3 to 6 customers, a capacity on the sum of integer demands
// of each list, the total route distance over a symmetric or asymmetric
// matrix minimised, with loose, tight and too small capacities. Two threads
// solve it: the local search beside the routing task, whose branch-cut-price
// tree publishes bounds, solutions and proofs of optimality. Every
// arrangement of the customers in the lists is enumerated; the solve must
// also publish, beside an OPTIMAL status, a bound equal to the value.
// Whether the tree ran is read from the routing engine's own trace: the
// line it writes when the tree starts, and the routing models the close
// reports. The statistics name the detected model but not a run, and an
// OPTIMAL status may come from elsewhere (the local search meeting the
// bound of the close), so neither shows that the engine ran.
class CvrpFamilyTest : public ScratchFolderApiTest {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_F(CvrpFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kCvrpModels);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 50000;  // the tree ends the solve first; the local search must not, even under load
  settings.timeLimit = 20;  // a guard only: each tree ends at once
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  settings.traceRouting = true;
  settings.optimalMeetsBound = true;
  std::mt19937 seeds(seed ^ 0xcc9e2d51u);
  int failing = 0;
  int feasible = 0;
  int optimal = 0;
  int detected = 0;  // models handed to the routing engine
  int ran = 0;       // models on which its tree started
  int failedTrees = 0;  // models on which it gave up on an error
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    EXPECT_TRUE(outcome.hasLists) << "seed " << modelSeed;
    feasible += outcome.feasible ? 1 : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    detected += outcome.routingModels > 0 ? 1 : 0;
    ran += outcome.branchCutPriceRuns > 0 ? 1 : 0;
    failedTrees += outcome.branchCutPriceErrors > 0 ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  EXPECT_EQ(failedTrees, 0) << "models whose tree stopped on an error, of " << models;
  expectNoError();
  if (models < kCvrpShapeModels) return;
  EXPECT_GT(feasible, models / 2);
  EXPECT_LT(feasible, models);
  // The routing engine takes most models and runs its tree on most: not on
  // those whose capacity bounds nothing (the tree wants a capacity), nor on
  // those the close proves inconsistent (a customer above the capacity).
  // Most feasible models end proven optimal. On a model the local search
  // closes at once (its first plan meets the close's bound) the solve may end
  // before the tree starts, so how many trees start depends on the threads'
  // timing: 26 to 31 of the 40 models on one machine over five runs.
  EXPECT_GT(detected, models * 3 / 4);
  EXPECT_GT(ran, models / 2);
  EXPECT_GT(optimal, feasible / 2);
}

// The same models with the arc-flow bounder chosen in place of the tree:
// every bound it publishes, and every optimum it claims, holds.
TEST_F(CvrpFamilyTest, TheArcBounderClaimsHoldAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kCvrpModels);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 20000;
  settings.timeLimit = 20;  // a guard only: the search's limit ends the solve
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  settings.traceRouting = true;
  settings.vrpBounderEngineChoice = 1;
  std::mt19937 seeds(seed ^ 0x85ebca6bu);
  int failing = 0;
  int detected = 0;
  int ran = 0;  // models on which the arc bounder reported a bound
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    detected += outcome.routingModels > 0 ? 1 : 0;
    ran += outcome.arcBounderRuns > 0 ? 1 : 0;
    EXPECT_EQ(outcome.branchCutPriceRuns, 0) << "seed " << modelSeed;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  std::cout << "arc bounder: " << ran << " of " << detected << " detected models, " << models << " drawn\n";
  if (models < kCvrpShapeModels) return;
  EXPECT_GT(ran, detected / 2);
}

// The same models bounded by the column elimination alone
// ("vrpBounderEngineChoice" 3): the relaxed route diagram, refined along the
// conflicting routes of each flow, publishes bounds that never exclude the
// brute-force optimum, and an OPTIMAL status comes with a bound meeting it.
TEST_F(CvrpFamilyTest, TheColumnEliminationClaimsHoldAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kCvrpModels);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 20000;
  settings.timeLimit = 20;  // a guard only
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  settings.traceRouting = true;
  settings.optimalMeetsBound = true;
  settings.vrpBounderEngineChoice = 3;
  settings.vrpVerbosity = 2;
  std::mt19937 seeds(seed ^ 0x7feb352du);
  int failing = 0;
  int detected = 0;
  int bounded = 0;  // models on which the column elimination traced a bound
  int optimal = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    detected += outcome.routingModels > 0 ? 1 : 0;
    bounded += outcome.columnEliminationBounds > 0 ? 1 : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    EXPECT_EQ(outcome.branchCutPriceRuns, 0) << "seed " << modelSeed;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  std::cout << "column elimination: bounds on " << bounded << " of " << detected << " detected models, " << optimal
            << " proven optimal, " << models << " drawn\n";
  if (models < kCvrpShapeModels) return;
  // Whether the column elimination traces a bound before another task ends
  // the solve depends on the machine's load: ask only that it takes part.
  EXPECT_GT(bounded, 0) << detected;
}

// The same shape with time windows (earliest starts, services, due times
// on the customers; Settings::timeWindows), bounded by the column
// elimination alone, whose diagram then tracks the time along each route:
// every claim holds against the brute force.
TEST_F(CvrpFamilyTest, TheColumnEliminationClaimsHoldUnderTimeWindows) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kCvrpModels);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 20000;
  settings.timeLimit = 20;  // a guard only
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  settings.timeWindows = true;
  settings.traceRouting = true;
  settings.optimalMeetsBound = true;
  settings.vrpBounderEngineChoice = 3;
  settings.vrpVerbosity = 2;
  std::mt19937 seeds(seed ^ 0x94d049bbu);
  int failing = 0;
  int feasible = 0;
  int detected = 0;
  int bounded = 0;
  int optimal = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    feasible += outcome.feasible ? 1 : 0;
    detected += outcome.routingModels > 0 ? 1 : 0;
    bounded += outcome.columnEliminationBounds > 0 ? 1 : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  std::cout << "column elimination under time windows: " << feasible << " feasible, bounds on " << bounded << " of "
            << detected << " detected models, " << optimal << " proven optimal, " << models << " drawn\n";
  if (models < kCvrpShapeModels) return;
  EXPECT_GT(feasible, models / 4);
  EXPECT_GT(detected, models / 2);
  EXPECT_GT(bounded, 0) << detected;  // takes part; how often depends on the load, as above
}

// A model of the long run on which the tree gave up: its greedy routes
// need three trucks of the two (the demand fills both exactly), so the tree
// waits for the local search's first solution; the solve announced its
// value before the solution itself reached the routing task, which handed
// the tree none when it asked, and the tree stopped on an error, proving
// nothing. It now ends proven optimal. (The local search gets iterations
// enough not to end the solve before the tree.)
TEST_F(CvrpFamilyTest, ATreeWaitingForTheFirstSolutionGetsItAndProvesTheOptimum) {
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 10000000;
  settings.timeLimit = 5;
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  settings.traceRouting = true;
  settings.optimalMeetsBound = true;
  const std::uint32_t seed = 3842360778u;
  const soundness::Outcome outcome = soundness::checkModel(seed, settings);
  std::string text;
  for (const std::string& f : outcome.failures) text += "  " + f + "\n";
  EXPECT_TRUE(outcome.failures.empty()) << outcome.text << text;
  ASSERT_EQ(outcome.optimum.size(), 1u) << outcome.text;
  EXPECT_EQ(outcome.optimum[0], 29) << outcome.text;
  EXPECT_EQ(outcome.branchCutPriceRuns, 1) << outcome.text;
  EXPECT_EQ(outcome.branchCutPriceErrors, 0) << outcome.text;
  EXPECT_EQ(outcome.solveStatus, VN_SOLUTION_STATUS_OPTIMAL) << outcome.text;
  expectNoError();
}

// Fleets of two trucks under a partition, with loads under per-truck
// capacities and depot legs (of their own now and then), solved by the
// mixed-integer engine alone: the routing linearization turns them into
// the arc formulation of alike or of distinct trucks, whose claims (status,
// bound, routes read back) stand unmasked by the other engines.
TEST_F(CvrpFamilyTest, TheFleetLinearizationClaimsHoldAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kFleetModels);
  soundness::Settings settings;
  settings.iterationLimit = 2000;
  settings.timeLimit = 20;  // a guard only
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  settings.fleets = true;
  settings.minlpAlone = true;
  settings.advancedStats = true;
  settings.optimalMeetsBound = true;
  std::mt19937 seeds(seed ^ 0x4cf5ad43u);
  int failing = 0;
  int feasible = 0;
  int optimal = 0;
  int homogeneous = 0;
  int heterogeneous = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    feasible += outcome.feasible ? 1 : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    homogeneous += outcome.homogeneousFleets > 0 ? 1 : 0;
    heterogeneous += outcome.heterogeneousFleets > 0 ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "fleet model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  std::cout << "fleets: " << homogeneous << " alike and " << heterogeneous << " distinct of " << models
            << " models, " << feasible << " feasible, " << optimal << " proven optimal\n";
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kFleetModels) return;
  // Both formulations are reached, and the engine proves optima on them.
  EXPECT_GT(homogeneous, 0);
  EXPECT_GT(heterogeneous, 0);
  EXPECT_GT(optimal, feasible / 2) << feasible;
}

// The shortcut of the brute force over lists tied by a partition (only the
// arrangements of the customers in the lists) finds the feasible points and
// the optimum that the whole product of the lists' sequences finds, on the
// models of the capacitated routing shape small enough for the product.
TEST_F(CvrpFamilyTest, ArrangementsOfTheCustomersHoldEveryFeasiblePoint) {
  soundness::Settings settings;
  settings.nbThreads = 1;
  settings.iterationLimit = 100;
  settings.folder = folder_.string();
  settings.routes = true;
  settings.cvrp = true;
  std::mt19937 seeds(kSeed);
  int compared = 0;
  int withOptimum = 0;
  for (int k = 0; k < 400 && compared < 6; ++k) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome shortcut = soundness::checkModel(modelSeed, settings);
    // 3 customers in 2 or 3 lists, 4 in 2: at most 65^2 sequences.
    if (shortcut.nbPoints > 120) continue;
    ++compared;
    soundness::Settings full = settings;
    full.fullEnumeration = true;
    const soundness::Outcome product = soundness::checkModel(modelSeed, full);
    EXPECT_GT(product.nbPoints, shortcut.nbPoints * 10) << shortcut.text;
    EXPECT_EQ(product.nbFeasiblePoints, shortcut.nbFeasiblePoints) << shortcut.text;
    EXPECT_EQ(product.optimum, shortcut.optimum) << shortcut.text;
    EXPECT_TRUE(shortcut.failures.empty()) << shortcut.text;
    EXPECT_TRUE(product.failures.empty()) << product.text;
    withOptimum += shortcut.optimum.empty() ? 0 : 1;
  }
  EXPECT_EQ(compared, 6);
  EXPECT_GT(withOptimum, 2);
  expectNoError();
}

// The packing family: random bin packings of 3 to 7 items in 2 to 4 bins
// (SoundnessOracle.h, Settings::packing), with bin types, item counts,
// conflicts, bin orders, opening costs and load tables, solved with the
// local search beside the routing task under each bounder choice
// (automatic, column elimination, critical multiplier) and by one thread.
// Every status, bound and value is checked against the assignments of the
// items to the bins; an OPTIMAL status comes with its bound.
struct PackingSetUp {
  const char* label;
  int nbThreads;
  int vrpBounderEngineChoice;  // negative: the default
};

void PrintTo(const PackingSetUp& c, std::ostream* os) { *os << c.label; }

class PackingFamilyTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<PackingSetUp> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_P(PackingFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const PackingSetUp& setUp = GetParam();
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kPackingModels);
  soundness::Settings settings;
  settings.nbThreads = setUp.nbThreads;
  settings.iterationLimit = 5000;
  settings.timeLimit = 10;  // a guard only
  settings.folder = folder_.string();
  settings.packing = true;
  settings.traceRouting = true;
  settings.vrpVerbosity = 3;
  settings.advancedStats = true;
  settings.optimalMeetsBound = true;
  settings.vrpBounderEngineChoice = setUp.vrpBounderEngineChoice;
  // The same models under every set-up.
  std::mt19937 seeds(seed ^ 0x3c6ef372u);
  int failing = 0;
  int feasible = 0;
  int optimal = 0;
  int detected = 0;       // models the close handed over as packing models
  int eliminations = 0;   // models on which the column elimination traced a bound
  int multipliers = 0;    // models on which the critical-multiplier bounder ran
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    EXPECT_TRUE(outcome.hasSets) << "seed " << modelSeed;
    feasible += outcome.feasible ? 1 : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    detected += outcome.packingModel ? 1 : 0;
    eliminations += outcome.columnEliminationBounds > 0 ? 1 : 0;
    multipliers += outcome.criticalMultiplierRuns > 0 ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << setUp.label << " model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  std::cout << setUp.label << ": " << feasible << " of " << models << " feasible, " << optimal << " proven optimal, "
            << detected << " packing models, column elimination bounds on " << eliminations
            << ", critical multiplier on " << multipliers << "\n";
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kPackingModels) return;
  EXPECT_GT(feasible, models / 3);
  EXPECT_LT(feasible, models);
  EXPECT_GT(optimal, feasible / 3) << feasible;
  if (setUp.nbThreads > 1) {
    EXPECT_GT(detected, models / 3);
  }
  // Each bounder chosen runs: the column elimination on packing models, the
  // critical multiplier on those with bin orders (how many bounds come in
  // before another task ends a solve depends on the machine's load).
  if (setUp.vrpBounderEngineChoice == 3) {
    EXPECT_GT(eliminations, 0) << detected;
  }
  if (setUp.vrpBounderEngineChoice == 4) {
    EXPECT_GT(multipliers, 0) << detected;
  }
}

// Random bin packings written with one integer decision per item
// (SoundnessOracle.h, Settings::integerPacking), some of them broken so
// that the detector must decline them, solved with the local search beside
// the routing task: every claim holds against the enumeration of where[],
// and the intact ones whose capacities bind are solved as packing models.
class IntegerPackingFamilyTest : public ScratchFolderApiTest {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_F(IntegerPackingFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kPackingModels / 3);
  soundness::Settings settings;
  settings.nbThreads = 2;
  settings.iterationLimit = 5000;
  settings.timeLimit = 10;  // a guard only
  settings.folder = folder_.string();
  settings.integerPacking = true;
  settings.traceRouting = true;
  settings.vrpVerbosity = 3;
  settings.advancedStats = true;
  settings.optimalMeetsBound = true;
  std::mt19937 seeds(seed ^ 0x5be0cd19u);
  int failing = 0;
  int feasible = 0;
  int detected = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    feasible += outcome.feasible ? 1 : 0;
    detected += outcome.packingModel ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "integer packing model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  std::cout << "integer packings: " << feasible << " of " << models << " feasible, " << detected
            << " packing models\n";
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kPackingModels / 3) return;
  EXPECT_GT(feasible, models / 3);
  // Infeasible, broken and unbinding draws are no packing models.
  EXPECT_GT(detected, models / 3);
}

INSTANTIATE_TEST_SUITE_P(Bounders, PackingFamilyTest,
                         ::testing::Values(PackingSetUp{"automatic", 2, 0},
                                           PackingSetUp{"columnElimination", 2, 3},
                                           PackingSetUp{"criticalMultiplier", 2, 4},
                                           PackingSetUp{"oneThread", 1, -1}),
                         [](const ::testing::TestParamInfo<PackingSetUp>& info) {
                           return std::string(info.param.label);
                         });

// A model written by hand through the writer the set family uses.
class HandModel : public soundness::ModelRecord {
public:
  using Write = std::function<void(HandModel&, soundness::SetTermWriter&)>;
  HandModel(VnOptimizer* o, const Write& write) : o_(o) {
    soundness::SetTermWriter w(o, terms_);
    write(*this, w);
  }
  int set(soundness::SetTermWriter& w, int universe) { return addSet(w, universe); }
  // An integer decision over [lo, hi], read by the terms.
  int integer(soundness::SetTermWriter& w, int lo, int hi) {
    const std::string name = "x" + std::to_string(decisions_.size());
    soundness::Decision d{vn_create_expression_2(o_, VN_OPERATOR_INT, vn_create_int_constant(o_, lo),
                                                 vn_create_int_constant(o_, hi)),
                          soundness::Kind::Int,
                          {}};
    for (int v = lo; v <= hi; ++v) d.points.push_back(v);
    decisions_.push_back(d);
    names_.push_back(name);
    text_ << name << " = int(" << lo << ", " << hi << ")\n";
    return w.scalar(d.expr, name, true);
  }
  void constrain(int t) { constrainTerm(o_, t); }
  void objective(int t, bool maximize) { objectiveTerm(o_, t, maximize); }
  // Makes the oracle read term t as another operator than the one written.
  void misread(int t, soundness::TermOp op, int code) {
    terms_[static_cast<std::size_t>(t)].op = op;
    terms_[static_cast<std::size_t>(t)].code = code;
  }

private:
  VnOptimizer* o_;
};

// A hand-made set model and what enumerating it by hand gives: the points,
// the feasible ones, and the objective values of the best.
struct SetModelCase {
  const char* label;
  HandModel::Write write;
  long long nbPoints;
  long long nbFeasiblePoints;
  std::vector<long double> optimum;
};

void PrintTo(const SetModelCase& c, std::ostream* os) { *os << c.label; }

using soundness::SetTermWriter;

const SetModelCase kSetModels[] = {
    // s1 is s0's complement; s0 holds at most two of three values.
    {"weights of a partitioned set under a size limit",
     [](HandModel& m, SetTermWriter& w) {
       const int s0 = m.set(w, 3);
       const int s1 = m.set(w, 3);
       m.constrain(w.coverage(VN_OPERATOR_PARTITION, {s0, s1}, false));
       m.constrain(w.compare(VN_OPERATOR_LEQ, "leq", w.count(s0), w.constant(2)));
       m.objective(w.weightedFold(VN_OPERATOR_SUM, s0, {4, 1, 3}, false, "v"), true);
     },
     64, 7, {7}},
    // Each value in one set at least: 7 choices per value; the cheapest
    // puts both in s0.
    {"a cover of three sets at least cost",
     [](HandModel& m, SetTermWriter& w) {
       const int s0 = m.set(w, 2);
       const int s1 = m.set(w, 2);
       const int s2 = m.set(w, 2);
       m.constrain(w.coverage(VN_OPERATOR_COVER, {s0, s1, s2}, true));
       m.objective(w.linear({{1, w.count(s0)}, {2, w.count(s1)}, {3, w.count(s2)}}), false);
     },
     64, 49, {2}},
    {"three disjoint non-empty sets over two values",
     [](HandModel& m, SetTermWriter& w) {
       std::vector<int> sets;
       for (int k = 0; k < 3; ++k) sets.push_back(m.set(w, 2));
       m.constrain(w.coverage(VN_OPERATOR_DISJOINT, sets, false));
       for (const int s : sets) m.constrain(w.compare(VN_OPERATOR_GEQ, "geq", w.count(s), w.constant(1)));
       m.objective(w.count(w.unionOf(sets[0], sets[1])), true);
     },
     64, 0, {}},
    // Sets of two values or more holding x: 7 for each x.
    {"a set holding an integer decision",
     [](HandModel& m, SetTermWriter& w) {
       const int x = m.integer(w, 1, 3);
       const int s0 = m.set(w, 4);
       m.constrain(w.contains(s0, x));
       m.constrain(w.compare(VN_OPERATOR_GEQ, "geq", w.count(s0), w.constant(2)));
       m.objective(w.fold(VN_OPERATOR_SUM, s0), false);
     },
     48, 21, {1}},
    // 2 in s1 but not in s0: 4 choices each; x = 2 reads past the array,
    // leaving the objective undefined.
    {"find and an index over an array of sets",
     [](HandModel& m, SetTermWriter& w) {
       const int x = m.integer(w, 0, 2);
       const int s0 = m.set(w, 3);
       const int s1 = m.set(w, 3);
       m.constrain(w.compare(VN_OPERATOR_EQ, "eq", w.find({s0, s1}, w.constant(2)), w.constant(1)));
       m.objective(w.count(w.at({s0, s1}, x)), true);
     },
     192, 32, {3}},
    // The empty set has no minimum; among the sets whose minimum is 5, {2}
    // is the smallest.
    {"the minimum of weights, then the size",
     [](HandModel& m, SetTermWriter& w) {
       const int s0 = m.set(w, 3);
       m.objective(w.weightedFold(VN_OPERATOR_MIN, s0, {2, -1, 5}, false, "v"), true);
       m.objective(w.count(s0), false);
     },
     8, 7, {5, 1}},
    // Double weights less one per member: {2} gives 2.75 - 1.
    {"double weights less the size",
     [](HandModel& m, SetTermWriter& w) {
       const int s0 = m.set(w, 3);
       const int t = w.weightedFold(VN_OPERATOR_SUM, s0, {0.5, -1.5, 2.75}, true, "v");
       m.objective(w.linear({{1, t}, {-1, w.count(s0)}}), true);
     },
     8, 8, {1.75}},
    // Members outside the universe are never held.
    {"an intersection and a value outside the universe",
     [](HandModel& m, SetTermWriter& w) {
       const int s0 = m.set(w, 3);
       const int s1 = m.set(w, 2);
       m.constrain(w.negation(w.contains(s0, w.constant(3))));
       m.constrain(w.compare(VN_OPERATOR_EQ, "eq", w.count(w.intersection(s0, s1)), w.constant(2)));
       m.objective(w.fold(VN_OPERATOR_MAX, w.unionOf(s0, s1)), false);
     },
     32, 2, {1}},
};

class SetModelTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SetModelCase> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

// The brute force over the subsets finds what enumerating by hand finds,
// and at every point the oracle's own values of the set operators agree
// with the library's (a disagreement is a failure of the check).
TEST_P(SetModelTest, BruteForceFindsTheHandMadeOptimum) {
  const SetModelCase& c = GetParam();
  soundness::Settings settings;
  settings.iterationLimit = 1000;
  settings.folder = folder_.string();
  const soundness::Outcome outcome =
      soundness::SoundnessCheck([&](VnOptimizer* o) { return std::make_unique<HandModel>(o, c.write); }, settings)
          .run();
  std::string failures;
  for (const std::string& f : outcome.failures) failures += "  " + f + "\n";
  EXPECT_TRUE(outcome.failures.empty()) << outcome.text << failures;
  EXPECT_TRUE(outcome.hasSets);
  EXPECT_EQ(outcome.nbPoints, c.nbPoints);
  EXPECT_EQ(outcome.nbFeasiblePoints, c.nbFeasiblePoints);
  EXPECT_EQ(outcome.optimum, c.optimum) << "at " << outcome.optimumText;
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(HandMade, SetModelTest, ::testing::ValuesIn(kSetModels));

// A count the oracle reads as a sum of members disagrees with the library
// first at s0 = {0}: the disagreement is a failure naming the point.
TEST_F(SetModelTest, DisagreementWithTheLibraryIsReported) {
  soundness::Settings settings;
  settings.folder = folder_.string();
  const HandModel::Write write = [](HandModel& m, SetTermWriter& w) {
    const int c = w.count(m.set(w, 3));
    m.misread(c, soundness::TermOp::Fold, VN_OPERATOR_SUM);
    m.objective(c, true);
  };
  const soundness::Outcome outcome =
      soundness::SoundnessCheck([&](VnOptimizer* o) { return std::make_unique<HandModel>(o, write); }, settings).run();
  ASSERT_EQ(outcome.failures.size(), 3u) << outcome.text;
  EXPECT_EQ(outcome.failures[0], "at s0 = {0} the reference reads count(s0) as 1 where the oracle gets 0");
  expectNoError();
}

// The oracle's own value of each set operator at one point, worked out by
// hand.
TEST(SetTermEvaluationTest, OwnValuesFollowTheOperators) {
  using soundness::Term;
  using soundness::TermOp;
  // s0 = {0, 2} over 3, s1 = {2} over 3, the scalar 2.
  std::vector<Term> terms = {
      {TermOp::Set, 0, true, false, {}, {3}, 0, 0, "s0"},
      {TermOp::Set, 1, true, false, {}, {3}, 0, 1, "s1"},
      {TermOp::Scalar, 2, false, true, {}, {}, 0, -1, "x"},
      {TermOp::Count, 3, false, true, {0}, {}, 0, -1, ""},
      {TermOp::Fold, 4, false, true, {0}, {}, VN_OPERATOR_SUM, -1, ""},
      {TermOp::Fold, 5, false, true, {0}, {7, 1, -4}, VN_OPERATOR_MIN, -1, ""},
      {TermOp::At, 6, true, false, {2, 0, 1}, {}, 0, -1, ""},
      {TermOp::Find, 7, false, true, {2, 0, 1}, {}, 0, -1, ""},
      {TermOp::Coverage, 8, false, true, {0, 1}, {3}, VN_OPERATOR_DISJOINT, -1, ""},
      {TermOp::Coverage, 9, false, true, {0, 1}, {3}, VN_OPERATOR_COVER, -1, ""},
      {TermOp::Union, 10, true, false, {0, 1}, {}, 0, -1, ""},
      {TermOp::Intersection, 11, true, false, {0, 1}, {}, 0, -1, ""},
      {TermOp::Contains, 12, false, true, {1, 2}, {}, 0, -1, ""},
      {TermOp::Count, 13, false, true, {6}, {}, 0, -1, ""},
      {TermOp::Compare, 14, false, true, {13, 3}, {}, VN_OPERATOR_EQ, -1, ""},
      {TermOp::Compare, 15, false, true, {3, 2}, {}, VN_OPERATOR_LT, -1, ""},
      {TermOp::Compare, 16, false, true, {3, 2}, {}, VN_OPERATOR_GEQ, -1, ""},
      {TermOp::Linear, 17, false, true, {3, 4}, {2, -1}, 0, -1, ""},
      {TermOp::Not, 18, false, true, {12}, {}, 0, -1, ""},
      {TermOp::Fold, 19, false, true, {6}, {}, VN_OPERATOR_SUM, -1, ""},
      {TermOp::Fold, 20, false, true, {11}, {}, VN_OPERATOR_MAX, -1, ""},
  };
  const std::vector<soundness::TermValue> values =
      soundness::evaluateTerms(terms, {0b101u, 0b100u}, [](const Term&) { return soundness::definedNumber(2); });
  struct Expected {
    bool defined;
    long double number;
    std::uint32_t mask;
  };
  // at(array(s0, s1), 2) is out of range: it, its count and the
  // comparison of that count are undefined. 2 is in both sets (not
  // disjoint), 1 in none (no cover).
  const Expected expected[] = {
      {true, 0, 0b101}, {true, 0, 0b100}, {true, 2, 0},     {true, 2, 0},  {true, 2, 0},  {true, -4, 0},
      {false, 0, 0},    {true, 0, 0},     {true, 0, 0},     {true, 0, 0},  {true, 0, 0b101}, {true, 0, 0b100},
      {true, 1, 0},     {false, 0, 0},    {false, 0, 0},    {true, 0, 0},  {true, 1, 0},  {true, 2, 0},
      {true, 0, 0},     {false, 0, 0},    {true, 2, 0}};
  ASSERT_EQ(values.size(), std::size(expected));
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].defined, expected[i].defined) << "term " << i;
    EXPECT_EQ(values[i].number, expected[i].number) << "term " << i;
    EXPECT_EQ(values[i].mask, expected[i].mask) << "term " << i;
  }
}

// The mixed family: fixed-charge flows and transports, facilities and free
// floats of at most 8 booleans and any number of floats, solved with one
// thread and with two (one search task then re-optimises the floats of its
// moves by an LP), against the exact optimum of an LP per boolean vector.
class MixedFamilyTest : public ApiTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(MixedFamilyTest, EveryPublishedClaimHoldsAgainstTheExactOptimum) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kMixedModels);
  soundness::Settings settings;
  settings.nbThreads = GetParam().nbThreads;
  settings.iterationLimit = GetParam().iterationLimit;
  settings.mixed = true;
  // A short search may miss the feasible points of a few models; the long
  // run counts each miss as a failure.
  settings.missesFail = false;
  std::mt19937 seeds(seed ^ 0x68e31da4u);
  int failing = 0;
  int feasible = 0;
  int solved = 0;    // FEASIBLE or OPTIMAL
  int optimal = 0;
  int switched = 0;  // models with two booleans or more
  int searched = 0;  // models the local search made moves on
  int repairing = 0;  // models whose first search task re-optimises floats by an LP
  std::string missed;  // the seeds of the feasible models solved INFEASIBLE
  int nbMissed = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    feasible += outcome.feasible ? 1 : 0;
    solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL
                  ? 1
                  : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    switched += outcome.nbPoints >= 4 ? 1 : 0;
    searched += outcome.nbLsMoves > 0 ? 1 : 0;
    repairing += outcome.floatsRepairPossible ? 1 : 0;
    if (outcome.missedFeasible) {
      ++nbMissed;
      missed += " " + std::to_string(modelSeed);
    }
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  EXPECT_LE(nbMissed, std::max<long long>(1, models / 50)) << "feasible models solved INFEASIBLE, seeds" << missed;
  expectNoError();
  if (models < kMixedDrawModels) return;
  // The draw reaches feasible and infeasible models, most with several
  // booleans, and the solve proves some optima.
  EXPECT_GT(feasible, models / 2);
  EXPECT_LT(feasible, models);
  EXPECT_GT(switched, models / 2);
  EXPECT_GT(solved, feasible / 2);
  EXPECT_GT(optimal, 0);
  // The local search takes these models, and with two threads its first
  // task repairs the floats.
  EXPECT_GT(searched, 0);
  if (GetParam().nbThreads >= 2) {
    EXPECT_GT(repairing, models / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, MixedFamilyTest,
                         ::testing::Values(SolveCase{"oneThread", 1, 300}, SolveCase{"twoThreads", 2, 2000}),
                         [](const ::testing::TestParamInfo<SolveCase>& info) {
                           return std::string(info.param.label);
                         });

// The interval family: 2 to 5 interval decisions (some optional, fixed or
// variable lengths) over short horizons, with release dates, deadlines,
// precedences with delays, pairs kept apart, sums and maxima of ends and
// presences, and capacities over time written as lambdas over a time
// range, and in two models in five the shapes the scheduling condenser
// gathers (optional members synchronised with a master or under a hull,
// tasks spread over machine sets, hulls over a set, implications between
// presences) with overlaps, containments, interval equalities, the
// connectives, conditionals and weighted presence sums (IntervalModels.h),
// every claim checked against the brute force over every assignment of the
// intervals and sets. Two set-ups: the scheduling
// engine beside the local search (three threads, four for every other
// model, the last one running the complete search), with capacities in
// one model in three, which the engine posts on its cumul functions; and
// the local search alone (the scheduling engine off, two threads), whose
// windows must then satisfy the model by themselves and whose OPTIMAL must
// come from a proof. The local search does not run on the constant arrays
// the capacities' lambdas bring (it warns and keeps the starting values,
// claiming nothing), so its set-up draws no capacities: its shares of
// searched and moved models measure its search.
// A last set-up draws calendar models (IntervalModels.h, drawCalendar):
// tasks under a calendar or an efficiency profile over their spans, energy
// limits per bucket, and items coupled to two resource intervals through
// a partition of two sets and find, run by the scheduling engine beside
// the local search; the trace tells how many the engine took and whether
// it lifted a node. Beside the claims, every scheduling task's engine model
// must hold the bucket energies and couplings the first one holds.
// A set-up of its own gives four models in five float constraints over the
// intervals' attributes (square roots, squares, absolute values, piecewise
// prices, exponentials, logarithms, cosines, sines, tangents, fractional
// powers, quotients and conditionals; IntervalModels.h, drawFloats), drawn from a stream
// of their own after the rest of the model, run by the scheduling engine
// beside the local search.
// Another gives most models collections and constraints over element
// reads of constant arrays, memberships in constant arrays and in the
// collections, find, index_of and sums, minima and maxima of constants
// over a collection (IntervalModels.h, drawElements), from a stream of
// their own after the floats, run by the scheduling engine beside the
// local search.
struct IntervalSetUp {
  const char* label;
  bool scheduling;
  int capacityPercent;  // the share of models given capacities over time
  int shapesPercent;    // the share given the condensed shapes (alternatives, hulls, machines, implications)
  // The share given states, windows and list sequence bounds, and what the
  // seeds of such a set-up are salted with (0: those of the set-ups
  // without them).
  int constructsPercent = 0;
  std::uint32_t salt = 0;
  int scale = 1;  // the models drawn, in kIntervalModels
  // The share drawn as disjunctive models (machine lists, weighted
  // completions or tardiness), and the "schedulingCompleteSearch" of the
  // models run with the complete search (every one when it is not 3).
  int disjunctivePercent = 0;
  int completeSearch = 3;
  // The share drawn as calendar models (tasks under calendars and
  // efficiency profiles, energy limits per bucket, items coupled to
  // resources through a partition).
  int calendarPercent = 0;
  // The share given float constraints (square roots, squares, absolute
  // values, piecewise prices, scaled reads, their sums, minima and maxima).
  int floatPercent = 0;
  // The share given element reads, memberships and collection aggregates.
  int elementPercent = 0;
};

void PrintTo(const IntervalSetUp& c, std::ostream* os) { *os << c.label; }

void appendIntervalLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

class IntervalFamilyTest : public ApiTest, public ::testing::WithParamInterface<IntervalSetUp> {};

TEST_P(IntervalFamilyTest, EveryPublishedClaimHoldsAgainstBruteForce) {
  namespace im = interval_models;
  const IntervalSetUp& setUp = GetParam();
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long drawn = kIntervalModels * setUp.scale;
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", drawn);
  std::mt19937 seeds(seed ^ (setUp.scheduling ? 0x2545f491u : 0x9e3779b9u) ^ setUp.salt);
  int failing = 0;
  int feasible = 0;
  int solved = 0;
  int scheduled = 0;         // models the scheduling tasks searched
  int completeSearched = 0;  // models a complete-search task searched
  int searched = 0;          // models a local-search task searched
  int moved = 0;             // models the local search made moves in
  int withCapacities = 0;    // models drawn with capacities over time
  int cumulsPosted = 0;      // of those, models the engine posted cumul functions for
  // Per capacity spelling (as written, slack, strict slack, negated, pulse
  // differences, negated pulses, the looser near-miss), the models drawn
  // with it and those the engine posted cumul functions for.
  std::vector<int> spelledCapacities(im::kCapacitySpellings, 0);
  std::vector<int> spelledCumuls(im::kCapacitySpellings, 0);
  int shaped = 0;              // models drawn with a condensed shape
  int alternativesPosted = 0;  // of those, models the engine posted alternatives for
  int implicationsPosted = 0;  // of those, models with implications in the engine's logical network
  int constructed = 0;         // models drawn with states, windows or sequence bounds
  int statesPosted = 0;        // of those, models the engine posted state constraints for
  int constructsOpen = 0;      // of those, models the scheduling tasks searched
  int disjunctive = 0;         // models drawn disjunctive
  int disjunctiveFeasible = 0;
  int disjunctiveOptimal = 0;  // of those, models whose solve ended OPTIMAL
  int eliminated = 0;          // of those, models the column elimination search took
  int calendars = 0;           // models drawn as calendar models
  int calendarsFeasible = 0;
  int calendarsOptimal = 0;    // of those, models whose solve ended OPTIMAL
  int calendarsScheduled = 0;  // of those, models the scheduling tasks searched
  int calendarsDetected = 0;   // of those, models the scheduling engine took
  int calendarsLifted = 0;     // of those, models with a node lifted out of the engine
  int coupled = 0;             // of those, models with items coupled to resources
  int couplingsPosted = 0;     // of those, models the engine posted couplings for
  int floated = 0;             // models drawn with float constraints
  int floatedFeasible = 0;
  int floatedDetected = 0;     // of those, models the scheduling engine took
  int floatedLifted = 0;       // of those, models with a node lifted out of the engine
  int floatedScheduled = 0;    // of those, models the scheduling tasks searched
  int elemented = 0;           // models drawn with element reads, memberships and aggregates
  int elementedFeasible = 0;
  int elementedOptimal = 0;    // of those, models whose solve ended OPTIMAL
  int elementedDetected = 0;   // of those, models the scheduling engine took
  int elementedLifted = 0;     // of those, models with a node lifted out of the engine
  int elementedScheduled = 0;  // of those, models the scheduling tasks searched
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t modelSeed = seeds();
    const im::Model model = im::RandomModel(modelSeed, setUp.capacityPercent, setUp.shapesPercent,
                                            setUp.constructsPercent, setUp.disjunctivePercent, setUp.calendarPercent,
                                            setUp.floatPercent, setUp.elementPercent)
                                .draw();
    const im::Optimum optimum = im::bruteForce(model);
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    // Every other model runs a third scheduling task with the complete
    // search, whose proofs the claims check too; the local search takes a
    // thread of its own.
    const bool complete = setUp.scheduling && (setUp.completeSearch != 3 || k % 2 == 1);
    vn_attrs_set_int(params, "nbThreads", !setUp.scheduling ? 2 : complete ? 4 : 3);
    if (complete) vn_attrs_set_int(params, "schedulingCompleteSearch", setUp.completeSearch);
    // The disjunctive set-ups read from the trace whether the column
    // elimination took the model.
    std::string log;
    if (setUp.disjunctivePercent > 0) {
      vn_attrs_set_int(params, "schedulingVerbosity", 4);
      vn_set_log_writer(o.get(), appendIntervalLog, &log, 0);
    }
    // The calendar set-ups read from the trace whether a node was lifted
    // (level 2 names every lifted node).
    if (setUp.calendarPercent > 0 || setUp.floatPercent > 0 || setUp.elementPercent > 0) {
      vn_attrs_set_int(params, "schedulingVerbosity", 2);
      vn_set_log_writer(o.get(), appendIntervalLog, &log, 0);
    }
    vn_attrs_set_int(params, "scheduling", setUp.scheduling ? 1 : 0);
    vn_attrs_set_llong(params, "iterationLimit", 2000);
    vn_attrs_set_int(params, "timeLimit", 10);
    const im::Built built = im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    std::vector<std::string> failures = im::checkClaims(o.get(), model, built, optimum);
    feasible += optimum.feasible ? 1 : 0;
    const VnSolutionStatus status = vn_solution_status(vn_best_solution(o.get()));
    solved += status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    VnAttributes* stats = vn_stats(o.get());
    scheduled += vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations") ? 1 : 0;
    completeSearched += vn_attrs_is_defined(stats, "scheduling2.solver.nbIterations") ? 1 : 0;
    const bool lsTask = vn_attrs_is_defined(stats, "ls0.heuristic.nbMoves");
    searched += lsTask ? 1 : 0;
    moved += lsTask && vn_attrs_get_llong(stats, "ls0.heuristic.nbMoves") > 0 ? 1 : 0;
    if (std::any_of(model.constraints.begin(), model.constraints.end(),
                    [](const im::ExprPtr& c) { return c->kind == im::Kind::Capacity; })) {
      ++withCapacities;
      const int posted = vn_attrs_is_defined(stats, "scheduling0.model.cumuls") &&
                                 vn_attrs_get_llong(stats, "scheduling0.model.cumuls") > 0
                             ? 1
                             : 0;
      cumulsPosted += posted;
      for (const im::ExprPtr& c : model.constraints) {
        if (c->kind != im::Kind::Capacity) continue;
        ++spelledCapacities[static_cast<std::size_t>(c->spelling)];
        spelledCumuls[static_cast<std::size_t>(c->spelling)] += posted;
      }
    }
    if (model.shaped) {
      ++shaped;
      const auto statistic = [&](const char* name) {
        const std::string key = std::string("scheduling0.model.") + name;
        return vn_attrs_is_defined(stats, key.c_str()) ? vn_attrs_get_llong(stats, key.c_str()) : 0;
      };
      alternativesPosted += statistic("alternatives") + statistic("variableAlternatives") > 0 ? 1 : 0;
      implicationsPosted += statistic("logNetImply") + statistic("logNetEquiv") > 0 ? 1 : 0;
    }
    if (model.disjunctive) {
      ++disjunctive;
      eliminated += log.find("Column elimination: Disjunctive scheduling problem detected") != std::string::npos ? 1 : 0;
      disjunctiveOptimal += status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
      disjunctiveFeasible += optimum.feasible ? 1 : 0;
    }
    if (model.calendar) {
      ++calendars;
      coupled += model.coupled ? 1 : 0;
      const char* const couplings = "scheduling0.model.couplings";
      couplingsPosted += model.coupled && vn_attrs_is_defined(stats, couplings) && vn_attrs_get_llong(stats, couplings) > 0
                             ? 1
                             : 0;
      calendarsFeasible += optimum.feasible ? 1 : 0;
      calendarsOptimal += status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
      calendarsScheduled += vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations") ? 1 : 0;
      calendarsDetected += log.find("Scheduling model detected") != std::string::npos ? 1 : 0;
      calendarsLifted += log.find("Lifting node") != std::string::npos ? 1 : 0;
      // Every scheduling task searches a translation of the same model:
      // the engine structures of each task's model are those of the first,
      // and no copy is dropped for lifting what the first did not.
      if (log.find("Task model dropped") != std::string::npos) failures.push_back("a task model was dropped:\n" + log);
      for (const char* structure : {"buckets", "couplings"}) {
        const std::string first = std::string("scheduling0.model.") + structure;
        if (!vn_attrs_is_defined(stats, first.c_str())) continue;
        for (int task = 1; task < 4; ++task) {
          const std::string key = "scheduling" + std::to_string(task) + ".model." + structure;
          if (!vn_attrs_is_defined(stats, key.c_str())) continue;
          const long long a = vn_attrs_get_llong(stats, first.c_str());
          const long long b = vn_attrs_get_llong(stats, key.c_str());
          if (a != b) failures.push_back(key + " " + std::to_string(b) + ", " + first + " " + std::to_string(a));
        }
      }
    }
    if (model.elements) {
      ++elemented;
      elementedFeasible += optimum.feasible ? 1 : 0;
      elementedOptimal += status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
      elementedDetected += log.find("Scheduling model detected") != std::string::npos ? 1 : 0;
      elementedLifted += log.find("Lifting node") != std::string::npos ? 1 : 0;
      elementedScheduled += vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations") ? 1 : 0;
    }
    if (model.floated) {
      ++floated;
      floatedFeasible += optimum.feasible ? 1 : 0;
      floatedDetected += log.find("Scheduling model detected") != std::string::npos ? 1 : 0;
      floatedLifted += log.find("Lifting node") != std::string::npos ? 1 : 0;
      floatedScheduled += vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations") ? 1 : 0;
    }
    if (model.constructed) {
      ++constructed;
      const char* const key = "scheduling0.model.states";
      statesPosted += vn_attrs_is_defined(stats, key) && vn_attrs_get_llong(stats, key) > 0 ? 1 : 0;
      constructsOpen += vn_attrs_is_defined(stats, "scheduling0.solver.nbIterations") ? 1 : 0;
    }
    expectNoError();
    if (failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    ADD_FAILURE() << setUp.label << " model " << k << " (seed " << modelSeed << "):\n" << im::toString(model) << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  if (setUp.disjunctivePercent > 0) {
    std::cout << setUp.label << ": " << disjunctive << " of " << models << " models disjunctive, "
              << disjunctiveFeasible << " feasible, " << disjunctiveOptimal << " proven optimal, " << eliminated
              << " taken by the column elimination\n";
    if (models < drawn) return;
    // The column elimination takes a good share of the disjunctive models
    // (not those the close decides), and the complete search proves most
    // of their optima.
    EXPECT_GT(disjunctive, models / 2);
    EXPECT_GT(eliminated, disjunctive / 4);
    EXPECT_GT(disjunctiveFeasible, disjunctive / 2);
    EXPECT_GT(disjunctiveOptimal, disjunctiveFeasible / 2) << disjunctiveFeasible;
    return;
  }
  if (setUp.elementPercent > 0) {
    std::cout << setUp.label << ": " << elemented << " of " << models
              << " models with element reads, memberships and collection aggregates, " << elementedFeasible
              << " feasible, " << elementedOptimal << " proven optimal, " << elementedDetected
              << " taken by the scheduling engine, " << elementedScheduled << " searched by its tasks, "
              << elementedLifted << " with a lifted node\n";
    if (models < drawn) return;
    // The draw reaches feasible and infeasible models, and the engine
    // takes a good share of them.
    EXPECT_GT(elemented, models / 2);
    EXPECT_GT(elementedFeasible, elemented / 4);
    EXPECT_LT(elementedFeasible, elemented);
    EXPECT_GT(elementedDetected, elemented / 3);
    return;
  }
  if (setUp.floatPercent > 0) {
    std::cout << setUp.label << ": " << floated << " of " << models << " models with float constraints, "
              << floatedFeasible << " feasible, " << floatedDetected << " taken by the scheduling engine, "
              << floatedScheduled << " searched by its tasks, " << floatedLifted << " with a lifted node\n";
    if (models < drawn) return;
    // The draw reaches feasible and infeasible float models, and the
    // engine takes them with their float expressions.
    EXPECT_GT(floated, models / 2);
    EXPECT_GT(floatedFeasible, floated / 4);
    EXPECT_LT(floatedFeasible, floated);
    EXPECT_GT(floatedDetected, floated / 3);
    EXPECT_GT(floatedScheduled, floated / 4);
    EXPECT_EQ(floatedLifted, 0);
    return;
  }
  if (setUp.calendarPercent > 0) {
    std::cout << setUp.label << ": " << calendars << " of " << models << " models with calendars (" << coupled
              << " with coupled items, " << couplingsPosted << " of them with couplings), " << calendarsFeasible
              << " feasible, " << calendarsOptimal << " proven optimal, " << calendarsDetected
              << " taken by the scheduling engine, " << calendarsScheduled << " searched by its tasks, "
              << calendarsLifted << " with a lifted node\n";
    if (models < drawn) return;
    // The draw reaches feasible and infeasible calendar models; the
    // scheduling tasks search most of those the close leaves open, and
    // the solve proves a good share of their optima.
    EXPECT_GT(calendars, models / 2);
    EXPECT_GT(coupled, calendars / 5);
    // The coupled items reach the engine as couplings in a good share of
    // those models (a close may decide the others).
    EXPECT_GT(couplingsPosted, coupled / 4) << coupled;
    EXPECT_GT(calendarsFeasible, calendars / 4);
    EXPECT_LT(calendarsFeasible, calendars);
    EXPECT_GT(calendarsDetected, calendars / 2);
    EXPECT_GT(calendarsScheduled, calendars / 3);
    EXPECT_GT(calendarsOptimal, calendarsFeasible / 3) << calendarsFeasible;
    return;
  }
  if (setUp.constructsPercent > 0) {
    std::cout << setUp.label << ": " << constructed << " of " << models << " models with states, windows or sequence bounds, "
              << constructsOpen << " searched by the scheduling tasks, " << statesPosted << " with state constraints\n";
  }
  if (models < drawn) return;
  // The draw reaches feasible and infeasible models; the search tasks
  // search most of them (the close proves the others inconsistent or fixes
  // their intervals) and the solve finds most feasible ones. States,
  // windows and sequence bounds leave fewer models feasible.
  EXPECT_GT(feasible, setUp.constructsPercent > 0 ? models * 2 / 5 : models / 2);
  EXPECT_LT(feasible, models);
  EXPECT_GT(solved, feasible / 2);
  if (setUp.scheduling) {
    EXPECT_GT(scheduled, models / 2);
    EXPECT_GT(completeSearched, models / 4);
    // The capacities reach the engine as cumul functions in most of the
    // models the close does not decide.
    EXPECT_GT(withCapacities, models / 5);
    EXPECT_GT(cumulsPosted, withCapacities / 3) << withCapacities;
    // Every spelling is drawn, and read as a cumul function in some of its
    // models: the slacks, negations and differences like the form as
    // written, the near-miss with its own looser bound.
    for (int k = 0; k < im::kCapacitySpellings && models >= kIntervalSpellingModels; ++k) {
      EXPECT_GT(spelledCapacities[static_cast<std::size_t>(k)], 0) << "spelling " << k;
      EXPECT_GT(spelledCumuls[static_cast<std::size_t>(k)], 0)
          << "spelling " << k << " drawn " << spelledCapacities[static_cast<std::size_t>(k)];
    }
    // The shapes reach the engine as alternatives and as implications
    // between presences in some of the models the close leaves open.
    EXPECT_GT(shaped, models / 4);
    EXPECT_GT(alternativesPosted, shaped / 10) << shaped;
    EXPECT_GT(implicationsPosted, shaped / 10) << shaped;
    if (setUp.constructsPercent > 0) {
      // The states, windows and sequence bounds reach the engine: the
      // states as state constraints in some of the models.
      EXPECT_GT(constructed, models / 3);
      EXPECT_GT(constructsOpen, constructed / 2) << constructed;
      EXPECT_GT(statesPosted, 0) << constructed;
    }
  } else {
    // A search that meets the objective's bound at its first solution
    // stops before any move.
    EXPECT_EQ(scheduled, 0);
    EXPECT_GT(searched, models / 2);
    EXPECT_GT(moved, models / 4) << searched;
  }
}

INSTANTIATE_TEST_SUITE_P(SetUps, IntervalFamilyTest,
                         ::testing::Values(IntervalSetUp{"withScheduling", true, 33, 40},
                                           IntervalSetUp{"localSearchAlone", false, 0, 40},
                                           IntervalSetUp{"constructsWithScheduling", true, 33, 40, 70, 0x632be5abu,
                                                         kConstructsScale},
                                           IntervalSetUp{"constructsLocalSearchAlone", false, 0, 40, 70, 0x632be5abu,
                                                         kConstructsScale},
                                           IntervalSetUp{"disjunctiveColumnEliminationBeside", true, 0, 0, 0,
                                                         0x7a3f1c5du, kConstructsScale, 80, 2},
                                           IntervalSetUp{"disjunctiveColumnEliminationAlone", true, 0, 0, 0,
                                                         0x7a3f1c5du, kConstructsScale, 80, 4},
                                           IntervalSetUp{"calendarsWithScheduling", true, 0, 0, 0, 0x3c6ef372u, 1, 0, 3,
                                                         85},
                                           IntervalSetUp{"floatsWithScheduling", true, 0, 20, 0, 0x1b873593u, 1, 0, 3, 0,
                                                         80},
                                           IntervalSetUp{"elementsWithScheduling", true, 0, 20, 0, 0x0b4f3a7du, 1, 0, 3, 0,
                                                         0, 80}),
                         [](const ::testing::TestParamInfo<IntervalSetUp>& info) {
                           return std::string(info.param.label);
                         });

// The continuous models: every decision of the default family a float,
// solved with the continuous local solver forced ("nlpPrimalSolver": 3 the
// SLEQP solver, 1 the augmented Lagrangian), alone or beside the other
// engines. A local solver finds local optima: it publishes solutions, and
// an OPTIMAL status must come with a bound meeting the value (a proof from
// elsewhere: the close, or another engine), never from the local optimum
// alone. Every claim is checked against the grid of each model.
struct ContinuousSetUp {
  const char* label;
  int nlpPrimalSolver;
  bool nlpAlone;
};

void PrintTo(const ContinuousSetUp& c, std::ostream* os) { *os << c.label; }

class ContinuousFamilyTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<ContinuousSetUp> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_P(ContinuousFamilyTest, EveryPublishedClaimHoldsAgainstTheGrid) {
  const ContinuousSetUp& setUp = GetParam();
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kContinuousModels);
  soundness::Settings settings;
  settings.nbThreads = setUp.nlpAlone ? 1 : 2;
  settings.iterationLimit = 300;
  settings.timeLimit = 10;  // a guard only
  settings.folder = folder_.string();
  settings.continuous = true;
  settings.nlpAlone = setUp.nlpAlone;
  settings.nlpPrimalSolver = setUp.nlpPrimalSolver;
  settings.optimalMeetsBound = true;
  settings.optimalMeetsBoundWithFloats = true;
  settings.directedTerms = false;  // terms for the mixed-integer presolve
  std::mt19937 seeds(seed ^ 0x7feb352du ^ static_cast<std::uint32_t>(setUp.nlpPrimalSolver));
  int failing = 0;
  int solved = 0;
  int optimal = 0;
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    EXPECT_TRUE(outcome.hasFloats) << "seed " << modelSeed;
    solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL
                  ? 1
                  : 0;
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << setUp.label << " model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  std::cout << setUp.label << ": " << solved << " of " << models << " solved, " << optimal << " optimal\n";
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kContinuousModels) return;
  EXPECT_GT(solved, models / 3);
}

INSTANTIATE_TEST_SUITE_P(Solvers, ContinuousFamilyTest,
                         ::testing::Values(ContinuousSetUp{"sleqpAlone", 3, true},
                                           ContinuousSetUp{"sleqpBesideTheOthers", 3, false},
                                           ContinuousSetUp{"augmentedLagrangianAlone", 1, true}),
                         [](const ::testing::TestParamInfo<ContinuousSetUp>& info) {
                           return std::string(info.param.label);
                         });

// A mixed model written by hand and its optimum worked out by hand.
struct MixedModelCase {
  const char* label;
  std::function<void(soundness::MixedModel&)> write;
  long long nbFeasibleVectors;  // of the 2^booleans
  double optimum;               // NaN: none feasible
};

void PrintTo(const MixedModelCase& c, std::ostream* os) { *os << c.label; }

const MixedModelCase kHandMixedModels[] = {
    // Both switches on: f1 = 6, f2 = 4 costs 12 + 12 + 10 + 4 = 38; one of
    // them alone costs 42, none 50.
    {"floats switched by two booleans",
     [](soundness::MixedModel& m) {
       const std::size_t f1 = m.addFloat(0, 10);
       const std::size_t f2 = m.addFloat(0, 10);
       const std::size_t f3 = m.addFloat(0, 10);
       const std::size_t b1 = m.addBoolean();
       const std::size_t b2 = m.addBoolean();
       m.relation(VN_OPERATOR_EQ, {{f1, 1}, {f2, 1}, {f3, 1}}, {}, 10);
       m.relation(VN_OPERATOR_LEQ, {{f1, 1}}, {{b1, 6}}, 0);
       m.relation(VN_OPERATOR_LEQ, {{f2, 1}}, {{b2, 6}}, 0);
       m.minimize({{f1, 2}, {f2, 3}, {f3, 5}, {b1, 10}, {b2, 4}});
     },
     4, 38},
    // Two facilities of capacity 2.5 and 4 for a demand of 5.5 must both
    // open: 3 + 2 + 2.5 * 1 + 3 * 2 = 13.5 (the cheaper one full).
    {"two facilities a demand needs both of",
     [](soundness::MixedModel& m) {
       const std::size_t x0 = m.addFloat(0, 2.5);
       const std::size_t x1 = m.addFloat(0, 4);
       const std::size_t y0 = m.addBoolean();
       const std::size_t y1 = m.addBoolean();
       m.relation(VN_OPERATOR_LEQ, {{x0, 1}}, {{y0, 2.5}}, 0);
       m.relation(VN_OPERATOR_LEQ, {{x1, 1}, {y1, -4}}, {}, 0);
       m.relation(VN_OPERATOR_GEQ, {{x0, 1}, {x1, 1}}, {}, 5.5);
       m.minimize({{y0, 3}, {y1, 2}, {x0, 1}, {x1, 2}});
     },
     1, 13.5},
    // An arc of capacity 1.5 cannot carry a flow of 2.
    {"a flow above the arc's capacity",
     [](soundness::MixedModel& m) {
       const std::size_t x = m.addFloat(0, 1.5);
       const std::size_t b = m.addBoolean();
       m.relation(VN_OPERATOR_LEQ, {{x, 1}}, {{b, 1.5}}, 0);
       m.relation(VN_OPERATOR_EQ, {{x, 1}}, {}, 2);
       m.minimize({{x, 1}, {b, 1}});
     },
     0, std::numeric_limits<double>::quiet_NaN()},
    // f1 + 2 f2 <= 7.5 and f3 >= f1 - 1 over [0, 4]: past 1, each unit of
    // f1 costs half a unit of f2 and a unit of f3, so the most of f1 + f2
    // less f3 takes f1 = 1, f2 = 3.25, f3 = 0.
    {"free float sums and comparisons",
     [](soundness::MixedModel& m) {
       const std::size_t f1 = m.addFloat(0, 4);
       const std::size_t f2 = m.addFloat(0, 4);
       const std::size_t f3 = m.addFloat(0, 4);
       m.relation(VN_OPERATOR_LEQ, {{f1, 1}, {f2, 2}}, {}, 7.5);
       m.relation(VN_OPERATOR_GEQ, {{f3, 1}}, {{f1, 1}}, -1);
       m.minimize({{f1, -1}, {f2, -1}, {f3, 1}});
     },
     1, -4.25},
    // At most one of two arcs (each with a least flow of 1 when open) for a
    // flow of 2 over both of capacity 1.5: infeasible with one, so none.
    {"a cardinality limit the flow cannot live with",
     [](soundness::MixedModel& m) {
       const std::size_t x0 = m.addFloat(0, 1.5);
       const std::size_t x1 = m.addFloat(0, 1.5);
       const std::size_t b0 = m.addBoolean();
       const std::size_t b1 = m.addBoolean();
       m.relation(VN_OPERATOR_LEQ, {{x0, 1}}, {{b0, 1.5}}, 0);
       m.relation(VN_OPERATOR_GEQ, {{x0, 1}}, {{b0, 1}}, 0);
       m.relation(VN_OPERATOR_LEQ, {{x1, 1}}, {{b1, 1.5}}, 0);
       m.relation(VN_OPERATOR_GEQ, {{x1, 1}}, {{b1, 1}}, 0);
       m.relation(VN_OPERATOR_EQ, {{x0, 1}, {x1, 1}}, {}, 2);
       m.relation(VN_OPERATOR_LEQ, {{b0, 1}, {b1, 1}}, {}, 1);
       m.minimize({{x0, 1}, {x1, 1}, {b0, 2}, {b1, 2}});
     },
     0, std::numeric_limits<double>::quiet_NaN()},
};

class MixedModelTest : public ApiTest, public ::testing::WithParamInterface<MixedModelCase> {};

// The exact optimum is the one worked out by hand, and every claim of the
// solve holds against it, with one thread and with two.
TEST_P(MixedModelTest, ExactOptimumIsTheHandMadeOneAndTheSolveAgrees) {
  const MixedModelCase& c = GetParam();
  for (const int threads : {1, 2}) {
    soundness::Settings settings;
    settings.nbThreads = threads;
    settings.iterationLimit = 2000;
    const auto write = [&](VnOptimizer* o) {
      auto model = std::make_unique<soundness::MixedModel>(o);
      c.write(*model);
      return model;
    };
    const soundness::Outcome outcome = soundness::MixedCheck(write, settings).run();
    std::string failures;
    for (const std::string& f : outcome.failures) failures += "  " + f + "\n";
    EXPECT_TRUE(outcome.failures.empty()) << threads << " threads:\n" << outcome.text << failures;
    EXPECT_EQ(outcome.nbFeasiblePoints, c.nbFeasibleVectors) << outcome.text;
    EXPECT_EQ(outcome.feasible, !std::isnan(c.optimum));
    if (!std::isnan(c.optimum)) {
      ASSERT_EQ(outcome.optimum.size(), 1u);
      EXPECT_NEAR(static_cast<double>(outcome.optimum[0]), c.optimum, 1e-7) << "at " << outcome.optimumText;
      EXPECT_TRUE(outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE ||
                  outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL)
          << threads << " threads:\n" << outcome.text;
    } else {
      EXPECT_NE(outcome.solveStatus, VN_SOLUTION_STATUS_FEASIBLE);
      EXPECT_NE(outcome.solveStatus, VN_SOLUTION_STATUS_OPTIMAL);
    }
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(HandMade, MixedModelTest, ::testing::ValuesIn(kHandMixedModels));

// The black-box family: 2 or 3 small integer decisions fed to one
// surrogate-enabled host function (scalar, or an array whose second value
// a constraint bounds), sometimes with linear constraints on the decisions;
// every solution published during the solve and the final one are checked
// against the host's own values at every point.
class BlackBoxFamilyTest : public ApiTest {};

TEST_F(BlackBoxFamilyTest, EveryPublishedSolutionSatisfiesTheModelAtTheHostsValues) {
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed));
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kBlackBoxModels);
  soundness::Settings settings;
  settings.blackBox = true;
  settings.timeLimit = 20;  // a guard only: the evaluation limit ends each solve
  std::mt19937 seeds(seed ^ 0x5bd1e995u);
  int failing = 0;
  int feasible = 0;
  int solved = 0;  // FEASIBLE at the end
  int constrained = 0;  // models whose host's second value is constrained
  int published = 0;  // models whose callbacks saw a solution
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = seeds();
    const soundness::Outcome outcome = soundness::checkModel(modelSeed, settings);
    feasible += outcome.feasible ? 1 : 0;
    solved += outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE ? 1 : 0;
    constrained += outcome.text.find("constraint g") != std::string::npos ? 1 : 0;
    published += outcome.published > 0 ? 1 : 0;
    // A model with two feasible points or more gets evaluations: the engine
    // has a budget of one at least beside the initial solution.
    if (outcome.nbFeasiblePoints > 1) {
      EXPECT_GT(outcome.hostCalls, 1) << "seed " << modelSeed << ":\n" << outcome.text;
    }
    if (outcome.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << m << " (seed " << modelSeed << "):\n" << outcome.text << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  expectNoError();
  if (models < kBlackBoxShapeModels) return;
  // The draw reaches feasible and infeasible models and constrained hosts,
  // and most feasible models end with a solution seen during the solve.
  EXPECT_GT(feasible, models / 2);
  EXPECT_LT(feasible, models);
  EXPECT_GT(constrained, 0);
  EXPECT_GT(solved, feasible / 2);
  EXPECT_GT(published, feasible / 2);
}

// ---- The routing spellings ----

// The spellings the routing detector reads beside its canonical ones, each
// drawn on tiny random instances: time windows in every form of
// TimeWindowForms.h (lateness per route or summed, forced by == 0 or <= 0,
// as max(0, end - due), max(end - due, 0), iif(end > due, end - due, 0) or
// a count of late visits, or an and over the positions of end <= due; the
// return deadline or none, service times or none, the departure read from
// the leg array or from the depot's row of the matrix; the return's
// lateness forced per route, summed over the routes or in the sum of the
// visits' lateness over the routes; now and then each leg read backwards,
// which the detector declines), on 4 to 7 customers and 2 vehicles or
// 4 to 6 and 3, the horizon, a due time or every window sometimes cut; the
// tour's length with its closing leg either way round or a modulo successor
// (TourForms.h), on 4 to 7 customers, a symmetric or skewed matrix; a
// capacity written over every customer (CapacityForms.h), on 4 to 7
// customers and 2 or 3 trucks, the capacity loose, tight or too small,
// bounded as load <= C or through its slack, now and then less the route's
// count (no load the detector reads); and the visit limits and depot
// matrices of RouteSpellings.h, on 4 to 6 customers and 2 or 3 trucks: the
// limit in any of its forms, loose, tight or one every route must fill,
// now and then on the first route only or reached exactly by it, the
// distances in leg arrays or in a depot matrix read directly or through an
// index array, now and then one that is no shift (declined).
// They are solved with the default engines (their search long enough to
// plan every feasible model, or cut short) and with the routing engine
// alone, on one and two threads, an iteration limit ending the search and
// a generous time limit as a guard. Every claim is checked against the
// enumeration of every plan (RoutePlans.h): a published plan is recomputed
// by this test from the instance (each customer once, its windows, its
// return, its load, its distance) and carries the objective the solve
// reports, an OPTIMAL one is the optimum within the gap limit, no bound
// exceeds the optimum, and neither INCONSISTENT nor INFEASIBLE is said of
// a model some plan satisfies (but INFEASIBLE after a short search, or by
// the routing engine alone on a form its detector declines: it solved a
// relaxation).
enum class RoutingSpelling { TimeWindows, Tour, Capacity, Limits };
// The default engines with a search long enough to plan every feasible
// model or cut short (100 iterations: the solve may end before a plan,
// and what it claimed by then must hold), or the routing engine alone.
enum class RoutingEngines { Default, DefaultShortSearch, RoutingAlone };

struct RoutingSpellingCase {
  RoutingSpelling family;
  RoutingEngines engines;
  int threads;
};

std::string caseName(const RoutingSpellingCase& c) {
  static const char* families[] = {"TimeWindows", "Tour", "Capacity", "Limits"};
  static const char* engines[] = {"_DefaultEngines_", "_DefaultEnginesShortSearch_", "_RoutingAlone_"};
  return std::string(families[int(c.family)]) + engines[int(c.engines)] + std::to_string(c.threads) + "Threads";
}

void PrintTo(const RoutingSpellingCase& c, std::ostream* os) { *os << caseName(c); }

// One drawn model: its family, the instance and the form it is written in.
struct RoutingSpellingModel {
  RoutingSpelling family = RoutingSpelling::TimeWindows;
  // Time windows: the instance as the model reads it (without service
  // times when the form writes none).
  time_window_models::TimeWindowInstance windows;
  time_window_forms::Form windowForm;
  tour_forms::Matrix matrix;
  tour_forms::Form tourForm = tour_forms::Form::kCanonical;
  capacity_forms::Cvrp cvrp;
  capacity_forms::Load load = capacity_forms::Load::OverVisits;
  capacity_forms::Bound bound = capacity_forms::Bound::AtMost;
  route_spellings::Instance spelled;
  route_spellings::Limit limit = route_spellings::Limit::None;
  route_spellings::Legs legs = route_spellings::Legs::Arrays;

  // Whether the routing detector declines the form or reads less than the
  // model states (the routing engine alone then solves a relaxation, or
  // nothing).
  bool declined() const {
    switch (family) {
      case RoutingSpelling::TimeWindows: return windowForm.reversedTravel;
      case RoutingSpelling::Tour: return false;
      case RoutingSpelling::Capacity: return bound == capacity_forms::Bound::SlackLessCount;
      case RoutingSpelling::Limits:
        return legs == route_spellings::Legs::NodeArrayNotShift || spelled.limitedRoutes >= 0 || spelled.exactRoutes > 0;
    }
    return false;
  }

  int customers() const {
    switch (family) {
      case RoutingSpelling::TimeWindows: return windows.size();
      case RoutingSpelling::Tour: return static_cast<int>(matrix.size());
      case RoutingSpelling::Capacity: return cvrp.n;
      case RoutingSpelling::Limits: return spelled.cvrp.n;
    }
    return 0;
  }
  int vehicles() const {
    switch (family) {
      case RoutingSpelling::TimeWindows: return windows.vehicles;
      case RoutingSpelling::Tour: return 1;
      case RoutingSpelling::Capacity: return cvrp.trucks;
      case RoutingSpelling::Limits: return spelled.cvrp.trucks;
    }
    return 0;
  }

  std::string text() const {
    std::ostringstream out;
    switch (family) {
      case RoutingSpelling::TimeWindows:
        out << "time windows, " << windowForm.text() << "\n" << windows.text();
        out << "depot legs";
        for (const std::int64_t d : windows.depotLegs) out << " " << d;
        break;
      case RoutingSpelling::Tour:
        out << "tour, " << tour_forms::text(tourForm) << "\ndistances";
        for (const auto& row : matrix) {
          out << "\n ";
          for (const std::int64_t d : row) out << " " << d;
        }
        break;
      case RoutingSpelling::Capacity:
        out << "capacity, " << capacity_forms::text(load) << ", " << capacity_forms::text(bound) << "\n" << cvrp.toString();
        break;
      case RoutingSpelling::Limits:
        out << "limits, " << route_spellings::text(limit) << ", " << route_spellings::text(legs) << "\n"
            << spelled.toString();
        break;
    }
    return out.str();
  }

  // What the model states of `routes` (one per vehicle, the customers'
  // numbers in order, each customer once): its objective, or -1 when it
  // breaks a constraint.
  std::int64_t objectiveOf(const std::vector<std::vector<int>>& routes) const {
    switch (family) {
      case RoutingSpelling::TimeWindows: return time_window_models::planDistance(windows, routes, windowForm.returnDeadline);
      case RoutingSpelling::Tour:
        if (routes.size() != 1 || static_cast<int>(routes[0].size()) != customers()) return -1;
        return tour_forms::tourLength(matrix, routes[0], tourForm == tour_forms::Form::kReversed);
      case RoutingSpelling::Capacity: return capacity_forms::planDistance(cvrp, routes, capacity_forms::perVisitOf(bound));
      case RoutingSpelling::Limits: return route_spellings::planDistance(spelled, routes);
    }
    return -1;
  }
};

class RoutingSpellingDraw {
public:
  explicit RoutingSpellingDraw(std::uint32_t seed) : random_(seed) {}

  RoutingSpellingModel model(RoutingSpelling family) {
    RoutingSpellingModel m;
    m.family = family;
    switch (family) {
      case RoutingSpelling::TimeWindows: windows(m); break;
      case RoutingSpelling::Tour: tour(m); break;
      case RoutingSpelling::Capacity: capacity(m); break;
      case RoutingSpelling::Limits: limits(m); break;
    }
    return m;
  }

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  // The windows are drawn around a plan that meets them; the horizon is
  // then sometimes lowered and a due time sometimes cut, which may leave
  // no plan.
  void windows(RoutingSpellingModel& m) {
    using namespace time_window_forms;
    const int vehicles = pick(2, 3);
    TimeWindowInstance t = time_window_models::randomInstance(random_(), pick(4, vehicles == 2 ? 7 : 6), vehicles);
    if (chance(40)) t.horizon -= pick(0, static_cast<int>(t.horizon / 2));
    if (chance(30)) {
      const int c = pick(0, t.size() - 1);
      t.due[c] -= pick(0, 40);
    }
    if (chance(20)) {
      // Every window narrowed: fewer plans meet them, sometimes none.
      for (int c = 0; c < t.size(); ++c) {
        t.earliest[c] += pick(0, 15);
        t.due[c] -= pick(0, 15);
      }
    }
    Form& f = m.windowForm;
    f.scope = chance(50) ? Scope::PerRoute : Scope::AllRoutes;
    f.forcing = static_cast<Forcing>(pick(0, 2));
    f.lateness = static_cast<Lateness>(pick(0, 3));
    f.departure = chance(50) ? Departure::LegArray : Departure::MatrixRow;
    f.service = chance(60);
    f.returnDeadline = chance(60);
    f.returnForm = static_cast<ReturnForm>(pick(0, 2));
    // Now and then each leg read backwards: the same model on these
    // symmetric travel times, which the detector declines.
    f.reversedTravel = chance(10);
    m.windows = f.service ? t : withoutService(t);
  }

  void tour(RoutingSpellingModel& m) {
    const int n = pick(4, 7);
    const std::int64_t skew = chance(50) ? 0 : pick(10, 40);
    m.matrix = tour_forms::randomMatrix(random_(), n, skew);
    m.tourForm = static_cast<tour_forms::Form>(pick(0, 3));
  }

  // The capacity of randomCvrp (about one truck to spare), or tight (the
  // total demand shared out), or one below that (no plan when the demands
  // share out evenly).
  void capacity(RoutingSpellingModel& m) {
    const int trucks = pick(2, 3);
    capacity_forms::Cvrp c = capacity_forms::randomCvrp(random_(), pick(4, 7), trucks);
    const std::int64_t total = std::accumulate(c.demands.begin(), c.demands.end(), std::int64_t{0});
    const std::int64_t largest = *std::max_element(c.demands.begin(), c.demands.end());
    const int shape = chance(50) ? 0 : chance(60) ? 1 : 2;
    if (shape > 0) c.capacity = std::max(largest, (total + trucks - 1) / trucks - (shape == 2 ? 1 : 0));
    m.cvrp = c;
    m.load = static_cast<capacity_forms::Load>(pick(0, 2));
    // Load <= C, one of its slacks, now and then the slack less the count.
    m.bound = chance(10) ? capacity_forms::Bound::SlackLessCount
                         : chance(40) ? capacity_forms::Bound::AtMost : static_cast<capacity_forms::Bound>(pick(1, 4));
  }

  // The visit limit loose (one visit to spare per route), tight (the
  // customers shared out, rounded up) or absent; a limit that is tight on
  // customers the trucks share out evenly is one every route must fill.
  void limits(RoutingSpellingModel& m) {
    using namespace route_spellings;
    const int trucks = pick(2, 3);
    const int n = pick(4, 6);
    const int shape = pick(0, 2);
    const std::int64_t tight = (n + trucks - 1) / trucks;
    Instance instance = randomInstance(random_(), n, trucks, shape == 0 ? 0 : shape == 1 ? tight : tight + 1);
    m.limit = Limit::None;
    if (instance.maxVisits > 0) {
      m.limit = static_cast<Limit>(pick(1, 6));
      if (m.limit == Limit::CountEq) instance.exactRoutes = trucks;
      if (chance(15)) instance.limitedRoutes = 1;
      if (chance(15) && (m.limit == Limit::LambdaOne || m.limit == Limit::CountLeq)) instance.exactRoutes = 1;
    }
    static constexpr Legs kLegs[] = {Legs::Arrays,         Legs::DepotFirst,     Legs::DepotFirstSplit,
                                     Legs::DepotLast,      Legs::NodeArrayFirst, Legs::NodeArrayLast};
    m.legs = chance(10) ? Legs::NodeArrayNotShift : kLegs[pick(0, 5)];
    m.spelled = instance;
  }

  std::mt19937 random_;
};

// The routes a solution holds, as customer numbers in visiting order.
std::vector<std::vector<int>> routesOf(VnSolution* solution, const std::vector<int>& lists) {
  std::vector<std::vector<int>> routes;
  for (const int list : lists) {
    VnCollection* visits = vn_solution_collection_value(solution, list);
    std::vector<int> order;
    for (int p = 0; p < vn_collection_count(visits); ++p) order.push_back(static_cast<int>(vn_collection_get(visits, p)));
    routes.push_back(std::move(order));
  }
  return routes;
}

std::string routesText(const std::vector<std::vector<int>>& routes) {
  std::string text;
  for (std::size_t v = 0; v < routes.size(); ++v) {
    text += v == 0 ? "[" : " [";
    for (std::size_t k = 0; k < routes[v].size(); ++k) text += (k == 0 ? "" : " ") + std::to_string(routes[v][k]);
    text += "]";
  }
  return text;
}

// Whether `routes` hold every customer once.
bool eachCustomerOnce(const std::vector<std::vector<int>>& routes, int customers) {
  std::vector<int> seen(static_cast<std::size_t>(customers), 0);
  for (const auto& route : routes) {
    for (const int c : route) {
      if (c < 0 || c >= customers || seen[static_cast<std::size_t>(c)]++ > 0) return false;
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](int k) { return k == 1; });
}

struct RoutingSolved {
  std::vector<std::string> failures;
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  bool planned = false;  // a plan was published
  bool unplanned = false;  // none was, where the solve may end without one
};

// Solves the model with `engines` on `threads` threads and checks every
// claim against `optimum`.
RoutingSolved solveRoutingSpelling(const RoutingSpellingModel& m, const route_plans::BestPlan& optimum,
                                   RoutingEngines engines, int threads) {
  RoutingSolved out;
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", 3);
  vn_attrs_set_int(params, "timeLimit", 60);
  vn_attrs_set_llong(params, "iterationLimit", engines == RoutingEngines::DefaultShortSearch ? 100 : 20000);
  if (engines == RoutingEngines::RoutingAlone) {
    for (const char* other : {"ls", "minlp", "nlp", "bb", "scheduling"}) vn_attrs_set_int(params, other, 0);
  }
  CInterfaceWriter w{o.get()};
  std::vector<int> lists;
  int objective = -1;
  switch (m.family) {
    case RoutingSpelling::TimeWindows: {
      const time_window_models::TimeWindowModel model = time_window_forms::writeTimeWindowForm(w, m.windows, m.windowForm);
      lists = model.routes;
      objective = model.distance;
      break;
    }
    case RoutingSpelling::Tour: {
      const tour_forms::TourModel model = tour_forms::writeTour(w, m.matrix, m.tourForm);
      lists = {model.tour};
      objective = model.length;
      break;
    }
    case RoutingSpelling::Capacity: {
      const capacity_forms::CapacityModel model = capacity_forms::writeCapacityForm(w, m.cvrp, m.load, m.bound);
      lists = model.routes;
      objective = model.total;
      break;
    }
    case RoutingSpelling::Limits: {
      objective = route_spellings::writeModel(w, m.spelled, m.limit, m.legs, &lists);
      break;
    }
  }
  const std::string optimumText = optimum.feasible
                                      ? std::to_string(optimum.value) + " at " + routesText(optimum.routes)
                                      : std::string("none feasible");
  // What the close claims: no inconsistency of a feasible model, no bound
  // above the optimum.
  vn_close(o.get());
  const TakenError closing = takeLastError();
  if (closing.pending) {
    out.failures.push_back("the close failed: " + closing.message + " (" + closing.function + ")");
    return out;
  }
  if (optimum.feasible) {
    VnSolution* closed = vn_best_solution(o.get());
    if (vn_solution_status(closed) == VN_SOLUTION_STATUS_INCONSISTENT) {
      out.failures.push_back("the close says inconsistent, but the enumeration finds " + optimumText);
    } else if (vn_solution_int_objective_bound(closed, 0) > optimum.value) {
      out.failures.push_back("the close's objective bound " + std::to_string(vn_solution_int_objective_bound(closed, 0)) +
                             " is above the optimum " + optimumText);
    }
  }
  vn_solve(o.get());
  const TakenError error = takeLastError();
  if (error.pending) {
    out.failures.push_back("the solve failed: " + error.message + " (" + error.function + ")");
    return out;
  }
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  if (out.status == VN_SOLUTION_STATUS_INCONSISTENT) {
    if (optimum.feasible) out.failures.push_back("said inconsistent, but the enumeration finds " + optimumText);
    return out;
  }
  if (optimum.feasible) {
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    if (bound > optimum.value) {
      out.failures.push_back("objective bound " + std::to_string(bound) + " above the optimum " + optimumText);
    }
  }
  const auto accepted = [&](const std::vector<std::vector<int>>& routes) {
    return eachCustomerOnce(routes, m.customers()) && m.objectiveOf(routes) >= 0;
  };
  if (out.status == VN_SOLUTION_STATUS_INFEASIBLE) {
    // What the routing engine alone solves of a form its detector declines
    // is a relaxation, and a short search may end before a plan: either
    // may end without one.
    const bool mayMiss = engines == RoutingEngines::DefaultShortSearch ||
                         (engines == RoutingEngines::RoutingAlone && m.declined());
    if (optimum.feasible && !mayMiss) {
      out.failures.push_back("said infeasible, but the enumeration finds " + optimumText);
    }
    out.unplanned = optimum.feasible && mayMiss;
    // A point the solve never set reads as an error; only a plan read
    // whole is judged.
    const std::vector<std::vector<int>> routes = routesOf(solution, lists);
    if (!takeLastError().pending && accepted(routes)) {
      out.failures.push_back("said infeasible at a plan the model accepts: " + routesText(routes));
    }
    return out;
  }
  out.planned = true;
  const std::vector<std::vector<int>> routes = routesOf(solution, lists);
  const std::string at = " at " + routesText(routes);
  const char* status = out.status == VN_SOLUTION_STATUS_OPTIMAL ? "optimal" : "feasible";
  if (!eachCustomerOnce(routes, m.customers())) {
    out.failures.push_back(std::string(status) + " but the routes do not hold every customer once" + at);
    return out;
  }
  const std::int64_t own = m.objectiveOf(routes);
  if (own < 0) {
    out.failures.push_back(std::string(status) + " but the model refuses the plan" + at);
    return out;
  }
  if (!optimum.feasible) {
    out.failures.push_back("a plan is claimed, but the enumeration finds none feasible" + at);
    return out;
  }
  const std::int64_t claimed = vn_solution_int_value(solution, objective);
  if (claimed != own) {
    out.failures.push_back("objective claimed " + std::to_string(claimed) + ", evaluated " + std::to_string(own) + at);
  }
  if (own < optimum.value) {
    out.failures.push_back("objective " + std::to_string(own) + " below the optimum " + optimumText + at);
  }
  // OPTIMAL promises the value within the gap limit of the optimum.
  const double gapLimit = vn_attrs_get_double(vn_params(o.get()), "gapLimit") * (1 + 1e-9);
  const double gap = static_cast<double>(own - optimum.value) / std::max<double>(1.0, static_cast<double>(own));
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL && gap > gapLimit) {
    out.failures.push_back("said optimal with " + std::to_string(own) + ", the optimum is " + optimumText + at);
  }
  expectNoError();
  return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr long long kRoutingSpellingModels = 5;
#else
constexpr long long kRoutingSpellingModels = 60;  // per case
#endif

class RoutingSpellingsFamilyTest : public ApiTest, public ::testing::WithParamInterface<RoutingSpellingCase> {};

TEST_P(RoutingSpellingsFamilyTest, EveryClaimHoldsAgainstTheEnumeration) {
  const RoutingSpellingCase& c = GetParam();
  const auto seed = static_cast<std::uint32_t>(soundness::environmentCount("VORLAN_ORACLE_SEED", kSeed)) +
                    static_cast<std::uint32_t>(c.family) * 7919u;
  const long long models = soundness::environmentCount("VORLAN_ORACLE_MODELS", kRoutingSpellingModels);
  std::mt19937 seeds(seed);
  int failing = 0;
  int feasible = 0;
  int planned = 0;
  int optimal = 0;
  for (long long k = 0; k < models; ++k) {
    const std::uint32_t modelSeed = seeds();
    const RoutingSpellingModel m = RoutingSpellingDraw(modelSeed).model(c.family);
    const route_plans::BestPlan optimum = route_plans::bestPlan(
        m.customers(), m.vehicles(), [&](const std::vector<std::vector<int>>& routes) { return m.objectiveOf(routes); });
    const RoutingSolved s = solveRoutingSpelling(m, optimum, c.engines, c.threads);
    feasible += optimum.feasible ? 1 : 0;
    planned += s.planned || s.unplanned ? 1 : 0;
    optimal += s.status == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    if (s.failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : s.failures) text += "  " + f + "\n";
    ADD_FAILURE() << "model " << k << " (seed " << modelSeed << "): " << m.text() << "\n" << text;
  }
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << models;
  if (models < kRoutingSpellingModels) return;
  // The draw reaches feasible models, every one gets a plan (but where the
  // routing engine alone solved a relaxation), and some end proven optimal.
  EXPECT_GT(feasible, models / 2);
  EXPECT_EQ(planned, feasible);
  if (c.engines != RoutingEngines::DefaultShortSearch) {
    EXPECT_GT(optimal, 0);
  }
}

std::vector<RoutingSpellingCase> routingSpellingCases() {
  std::vector<RoutingSpellingCase> all;
  for (const RoutingSpelling f :
       {RoutingSpelling::TimeWindows, RoutingSpelling::Tour, RoutingSpelling::Capacity, RoutingSpelling::Limits}) {
    for (const RoutingEngines e :
         {RoutingEngines::Default, RoutingEngines::DefaultShortSearch, RoutingEngines::RoutingAlone}) {
      for (const int threads : {1, 2}) all.push_back({f, e, threads});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Spellings, RoutingSpellingsFamilyTest, ::testing::ValuesIn(routingSpellingCases()),
                         [](const ::testing::TestParamInfo<RoutingSpellingCase>& info) {
                           return caseName(info.param);
                         });

// One search thread with a very short search, two threads with a longer
// one, and the mixed-integer engine alone, whose tree search then decides
// every claim.
INSTANTIATE_TEST_SUITE_P(Searches, SoundnessOracleTest,
                         ::testing::Values(SolveCase{"oneThread", 1, 100}, SolveCase{"twoThreads", 2, 2000},
                                           SolveCase{"minlpAlone", 1, 100, true}),
                         [](const ::testing::TestParamInfo<SolveCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace vorlan::test
