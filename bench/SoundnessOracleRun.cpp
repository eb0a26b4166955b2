// The long run of the soundness oracle of the solve road (the generator and
// the checks of tests/api/SoundnessOracle.h): any number of random models,
// each failing one printed with what it refutes, then the counts.
//
//   soundness_oracle [--sets|--lists|--routes|--mixed|--blackbox|--tables] [models [seed [nbThreads [iterationLimit]]]]
//   soundness_oracle [--sets|--lists|--routes|--mixed|--blackbox] --model modelSeed [nbThreads [iterationLimit]]
//
// Defaults: 100000 models, seed 1, one thread, 300 iterations. The second
// form checks the one model a failing run printed with its seed. With
// --sets the models are those of the set family (set decisions and the
// operators over them), with --lists those of the list family (list
// decisions, permutations among them, and the operators reading them), with
// --routes those of the route family (routes over a travel matrix, with
// service times, lateness, durations, loads and time lags), with --mixed
// those of the mixed family (fixed-charge flows, facilities and free floats
// of booleans and floats, against the optimum of an LP per boolean vector;
// with two threads or more one search task re-optimises the floats of its
// moves by an LP), with --blackbox those of the black-box family (small
// integer decisions fed to one surrogate-enabled host function, against
// the host's own values at every point), with --tables those of the
// tables of SoundnessTableModels.h drawn at random (ceil, floor and round
// of rounded shapes over constants within a few tolerances of an integer or
// a half, one integer and one float under a comparison with a drawn
// constant, and one time in five a float row whose optimum the model's
// tolerance moves), every other one solved with the local search off. The exit
// status is 1 when some model failed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "api/SoundnessOracle.h"
#include "api/SoundnessTableModels.h"

namespace soundness_oracle_run {

long long argument(int argc, char** argv, int position, long long fallback) {
  if (position >= argc) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(argv[position], &end, 10);
  if (*end != '\0' || value < 0) {
    std::fprintf(stderr, "Argument %d must be a non-negative integer: %s\n", position, argv[position]);
    std::exit(2);
  }
  return value;
}

namespace soundness = vorlan::test::soundness;

// One model of the tables drawn from `seed`, checked; every other seed
// solves without the local search.
soundness::Outcome checkTableModel(std::uint32_t seed, soundness::Settings settings) {
  std::mt19937 random(seed);
  const auto draw = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  settings.localSearch = draw(0, 1) == 0;
  settings.timeLimit = 10;
  soundness::ModelWriter writer;
  std::string label;
  const int table = draw(0, 4);
  const bool floatRow = table == 4;
  const soundness::FloatRowCase floatRowCase{static_cast<soundness::FloatRowShape>(draw(0, 7))};
  if (floatRow) {
    label = soundness::toString(floatRowCase);
    writer = [floatRowCase](VnOptimizer* o) { return soundness::writeFloatRowModel(o, floatRowCase); };
  } else if (table % 2 == 0) {
    static constexpr double kBases[] = {-1, -0.5, 0, 0.5, 1, 2, 3};
    static constexpr double kOffsets[] = {0,    1e-7, -1e-7, 5e-7, -5e-7, 9e-7, -9e-7,
                                          1.1e-6, -1.1e-6, 2e-6, -2e-6, 1e-3, -1e-3, 0.25};
    soundness::RoundingCase c{};
    c.op = draw(0, 2) == 0 ? VN_OPERATOR_CEIL : draw(0, 1) == 0 ? VN_OPERATOR_FLOOR : VN_OPERATOR_ROUND;
    c.shape = static_cast<soundness::RoundedShape>(draw(0, 3));
    c.c = kBases[draw(0, 6)] + kOffsets[draw(0, 13)];
    c.maximize = draw(0, 1) == 0;
    label = soundness::toString(c);
    writer = [c](VnOptimizer* o) { return soundness::writeRoundingModel(o, c); };
  } else {
    static constexpr int kComparisons[] = {VN_OPERATOR_EQ, VN_OPERATOR_LEQ, VN_OPERATOR_GEQ};
    soundness::MixedOperandCase c{};
    c.op = static_cast<soundness::MixedOp>(draw(0, 7));
    c.comparison = kComparisons[draw(0, 2)];
    c.k = draw(-1, 2);
    c.objectiveOnN = draw(0, 1) == 0;
    c.maximize = draw(0, 1) == 0;
    label = soundness::toString(c);
    writer = [c](VnOptimizer* o) { return soundness::writeMixedOperandModel(o, c); };
  }
  soundness::Outcome outcome = soundness::SoundnessCheck(writer, settings, seed).run();
  if (floatRow && outcome.bounds.size() == 1) {
    // The grid never meets the points just past the row: the bound is also
    // held against the optimum the model's tolerance reaches.
    const double tolerant = soundness::floatRowOptimum(floatRowCase).tolerant;
    const long double bound = outcome.bounds[0];
    const long double rounding = 1e-13L * std::max(1.0, std::fabs(tolerant));
    if (soundness::maximizes(floatRowCase) ? bound < tolerant - rounding : bound > tolerant + rounding) {
      outcome.failures.push_back("objective 0 bound " + soundness::numberText(static_cast<double>(bound)) +
                                 " excludes the feasible value " + soundness::numberText(tolerant) +
                                 " that the model's tolerance accepts");
    }
  }
  outcome.text = label + (settings.localSearch ? "" : " (ls 0)") + "\n" + outcome.text;
  return outcome;
}

}  // namespace soundness_oracle_run

using namespace soundness_oracle_run;

int main(int argc, char** argv) {
  const bool sets = argc > 1 && std::string(argv[1]) == "--sets";
  const bool lists = argc > 1 && std::string(argv[1]) == "--lists";
  const bool routes = argc > 1 && std::string(argv[1]) == "--routes";
  const bool mixed = argc > 1 && std::string(argv[1]) == "--mixed";
  const bool blackBox = argc > 1 && std::string(argv[1]) == "--blackbox";
  const bool tables = argc > 1 && std::string(argv[1]) == "--tables";
  if (sets || lists || routes || mixed || blackBox || tables) {
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  const bool single = argc > 1 && std::string(argv[1]) == "--model";
  const long long models = single ? 1 : argument(argc, argv, 1, 100000);
  const auto seed = static_cast<std::uint32_t>(argument(argc, argv, 2, 1));
  soundness::Settings settings;
  settings.nbThreads = static_cast<int>(argument(argc, argv, 3, 1));
  settings.iterationLimit = argument(argc, argv, 4, 300);
  settings.sets = sets;
  settings.lists = lists;
  settings.routes = routes;
  settings.mixed = mixed;
  settings.blackBox = blackBox;
  std::string folder = (soundness::scratchRoot() / "vorlan-soundness-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  settings.folder = folder;

  const auto start = std::chrono::steady_clock::now();
  std::mt19937 seeds(seed);
  long long failing = 0;
  long long floats = 0;
  long long calls = 0;
  long long feasible = 0;
  long long ruleShaped = 0;
  long long withRules = 0;
  long long propagating = 0;
  long long points = 0;
  long long withLateness = 0;
  long long withWeights = 0;
  long long withSubDags = 0;
  long long searched = 0;
  long long repairing = 0;
  long long missed = 0;
  long long hostCalls = 0;
  long long published = 0;
  long long falseOptimal = 0;       // OPTIMAL away from the optimum, or at a violating point
  long long falseInconsistent = 0;  // INCONSISTENT with a feasible point
  long long invalidBounds = 0;      // bounds excluding a feasible value
  long long violated = 0;           // FEASIBLE at a violating point
  long long closeStatuses[4] = {};
  long long solveStatuses[4] = {};
  for (long long m = 0; m < models; ++m) {
    const std::uint32_t modelSeed = single ? seed : seeds();
    const soundness::Outcome outcome =
        tables ? checkTableModel(modelSeed, settings) : soundness::checkModel(modelSeed, settings);
    if (single && outcome.failures.empty()) std::printf("%s", outcome.text.c_str());
    if (outcome.closeStatus >= 0 && outcome.closeStatus < 4) ++closeStatuses[outcome.closeStatus];
    if (outcome.solveStatus >= 0 && outcome.solveStatus < 4) ++solveStatuses[outcome.solveStatus];
    floats += outcome.hasFloats ? 1 : 0;
    calls += outcome.hasCalls ? 1 : 0;
    feasible += outcome.feasible ? 1 : 0;
    ruleShaped += outcome.nbRuleConstraints > 0 ? 1 : 0;
    withRules += outcome.nbRules > 0 ? 1 : 0;
    propagating += outcome.nbPropagatedRules > 0 ? 1 : 0;
    points += outcome.nbPoints;
    withLateness += outcome.nbLatenessElements > 0 ? 1 : 0;
    withWeights += outcome.nbWeightElements > 0 ? 1 : 0;
    withSubDags += outcome.nbSubDagElements > 0 ? 1 : 0;
    searched += outcome.nbLsMoves > 0 ? 1 : 0;
    repairing += outcome.floatsRepairPossible ? 1 : 0;
    missed += outcome.missedFeasible ? 1 : 0;
    hostCalls += outcome.hostCalls;
    published += outcome.published > 0 ? 1 : 0;
    for (const std::string& f : outcome.failures) {
      falseOptimal += f.find("OPTIMAL, yet") != std::string::npos ? 1 : 0;
      falseInconsistent += f.find("INCONSISTENT, yet") != std::string::npos ? 1 : 0;
      invalidBounds += f.find(" excludes the feasible value") != std::string::npos ? 1 : 0;
      violated += f.find("FEASIBLE, yet") != std::string::npos && f.find("OPTIMAL") == std::string::npos ? 1 : 0;
    }
    if (outcome.failures.empty()) continue;
    ++failing;
    std::printf("=== model %lld (seed %u)\n%s", m, modelSeed, outcome.text.c_str());
    for (const std::string& f : outcome.failures) std::printf("  ! %s\n", f.c_str());
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld models (%lld with floats, %lld with calls, %lld with a feasible point) in %.1f s, %lld failing\n",
              models, floats, calls, feasible, seconds, failing);
  std::printf("%.2f ms per model; false OPTIMAL %lld, false INCONSISTENT %lld, invalid bounds %lld, violated "
              "solutions %lld\n",
              models > 0 ? 1000 * seconds / static_cast<double>(models) : 0.0, falseOptimal, falseInconsistent,
              invalidBounds, violated);
  std::printf("%s enumerated: %lld\n", mixed ? "boolean vectors" : "points", points);
  std::printf("rules: %lld models with constraints of the rules' forms, %lld with rules detected, %lld with rules "
              "propagated\n",
              ruleShaped, withRules, propagating);
  std::printf("route dimensions: %lld models with lateness elements, %lld with load elements, %lld with sub-DAG "
              "elements\n",
              withLateness, withWeights, withSubDags);
  if (blackBox) {
    std::printf("black box: %lld host calls, %lld models with a solution seen during the solve\n", hostCalls,
                published);
  }
  if (mixed) {
    std::printf("local search: %lld models searched, %lld with the floats repair possible\n", searched, repairing);
    std::printf("feasible models solved INFEASIBLE: %lld\n", missed);
  }
  std::printf("close: %lld inconsistent, %lld infeasible, %lld feasible, %lld optimal\n", closeStatuses[0],
              closeStatuses[1], closeStatuses[2], closeStatuses[3]);
  std::printf("solve: %lld inconsistent, %lld infeasible, %lld feasible, %lld optimal\n", solveStatuses[0],
              solveStatuses[1], solveStatuses[2], solveStatuses[3]);
  return failing > 0 ? 1 : 0;
}
