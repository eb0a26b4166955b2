// The soundness oracle over the tables of SoundnessTableModels.h: rounded
// expressions near an integer, one integer and one float under a
// comparison, and float rows whose optimum the model's tolerance moves.
// Each model is solved with the default engines and with the local search
// off ("ls" 0); every published status, value and bound must
// hold against the brute force under the model's own evaluation, and with
// the local search off the remaining engines must prove the optimum
// themselves, so that a bound withdrawn elsewhere cannot hide a wrong proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SoundnessOracle.h"
#include "api/SoundnessTableModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace soundness_tables_test {

constexpr int kShownModels = 3;  // failing models printed in full
// The gap limit of the solves, widened by the rounding of the check.
constexpr long double kGap = 1e-4L * (1 + 1e-9L);

struct SolveMode {
  const char* label;
  bool localSearch;
};

void PrintTo(const SolveMode& m, std::ostream* os) { *os << m.label; }

soundness::Settings settingsOf(const SolveMode& mode, const std::string& folder) {
  soundness::Settings settings;
  settings.folder = folder;
  settings.nbThreads = 1;
  settings.iterationLimit = 300;
  settings.localSearch = mode.localSearch;
  settings.timeLimit = 10;  // a guard only: each solve of these models ends by proof
  return settings;
}

// The failures of one model, with what the local search being off adds:
// once the remaining engines hold a solution, their own bound proves the
// brute-force optimum (within the gap limit; a float objective may do
// better than its grid by the comparison tolerance), and an OPTIMAL status
// stands at that optimum.
std::vector<std::string> failuresOf(const soundness::Outcome& outcome, bool localSearch) {
  std::vector<std::string> failures = outcome.failures;
  if (localSearch || !outcome.feasible || outcome.optimum.size() != 1 || outcome.returned.size() != 1) {
    return failures;
  }
  const long double optimum = outcome.optimum[0];
  const long double scale = std::max(1.0L, std::fabs(optimum));
  const bool solved =
      outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL;
  if (solved && std::fabs(outcome.bounds[0] - optimum) > kGap * scale) {
    failures.push_back("without the local search the bound " +
                       soundness::numberText(static_cast<double>(outcome.bounds[0])) +
                       " does not prove the optimum " + soundness::numberText(static_cast<double>(optimum)));
  }
  if (outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL && std::fabs(outcome.returned[0] - optimum) > kGap * scale) {
    failures.push_back("without the local search the solve proves " +
                       soundness::numberText(static_cast<double>(outcome.returned[0])) + " where the optimum is " +
                       soundness::numberText(static_cast<double>(optimum)));
  }
  return failures;
}

// Runs every case of a table in one mode; returns the number of models
// refuting a claim and prints the first few.
template <class Case>
int checkTable(const std::vector<Case>& cases, const SolveMode& mode,
               const std::function<std::unique_ptr<soundness::ModelRecord>(VnOptimizer*, const Case&)>& write,
               const std::string& folder, int* nbOptimal) {
  const soundness::Settings settings = settingsOf(mode, folder);
  int failing = 0;
  for (const Case& c : cases) {
    const soundness::Outcome outcome =
        soundness::SoundnessCheck([&](VnOptimizer* o) { return write(o, c); }, settings).run();
    *nbOptimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    const std::vector<std::string> failures = failuresOf(outcome, mode.localSearch);
    if (failures.empty()) continue;
    if (++failing > kShownModels) continue;
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    ADD_FAILURE() << soundness::toString(c) << " (" << mode.label << "):\n" << outcome.text << text;
  }
  return failing;
}

class SoundnessTablesTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SolveMode> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_P(SoundnessTablesTest, RoundingNearAnIntegerHoldsAgainstBruteForce) {
  const std::vector<soundness::RoundingCase> cases = soundness::roundingCases();
  int optimal = 0;
  const int failing = checkTable<soundness::RoundingCase>(cases, GetParam(), soundness::writeRoundingModel,
                                                          folder_.string(), &optimal);
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << cases.size();
  // Every model of the table is feasible and tiny: the solve proves nearly
  // all of them, with or without the local search.
  EXPECT_GE(optimal, static_cast<int>(cases.size()) * 95 / 100);
  expectNoError();
}

TEST_P(SoundnessTablesTest, OneIntegerAndOneFloatUnderAComparisonHoldAgainstBruteForce) {
  const std::vector<soundness::MixedOperandCase> cases = soundness::mixedOperandCases();
  int optimal = 0;
  const int failing =
      checkTable<soundness::MixedOperandCase>(cases, GetParam(), soundness::writeMixedOperandModel, folder_.string(), &optimal);
  EXPECT_EQ(failing, 0) << "models refuting a claim, of " << cases.size();
  // Some models are infeasible (dist(n, x) == 0 has points, prod(n, x) == 1
  // too, but abs(n - x) <= 0 with n off x's range has not): most are proven.
  EXPECT_GE(optimal, static_cast<int>(cases.size()) * 3 / 4);
  expectNoError();
}

// What the float-row table adds to the brute force, whose grid never meets
// the points just past a row: the bound never lies inside the optimum
// under the model's tolerance, the status is never a verdict of
// infeasibility on these feasible models, a returned value lies between
// the exact optimum (less the gap limit) and the tolerant one, and without
// the local search the bound of a solved model proves the tolerant optimum
// within the gap limit (the brute force's optimum on its grid can be
// farther: x + 1000 <= 1001.5 accepts x up to 1.502).
std::vector<std::string> floatRowFailures(const soundness::FloatRowCase& c, const soundness::Outcome& outcome,
                                          bool localSearch) {
  std::vector<std::string> failures;
  const soundness::FloatRowOptimum optimum = soundness::floatRowOptimum(c);
  const bool maximize = soundness::maximizes(c);
  const long double tolerant = optimum.tolerant;
  const long double rounding = 1e-13L * std::max(1.0L, std::fabs(tolerant));
  const long double gap = kGap * std::max(1.0L, std::fabs(tolerant));
  if (outcome.solveStatus != VN_SOLUTION_STATUS_FEASIBLE && outcome.solveStatus != VN_SOLUTION_STATUS_OPTIMAL) {
    failures.push_back("status " + std::to_string(outcome.solveStatus) + " on a feasible model");
  }
  if (outcome.bounds.size() != 1 || outcome.returned.size() != 1) return failures;
  const long double bound = outcome.bounds[0];
  const long double value = outcome.returned[0];
  const auto text = [](long double v) { return soundness::numberText(static_cast<double>(v)); };
  if (maximize ? bound < tolerant - rounding : bound > tolerant + rounding) {
    failures.push_back("the bound " + text(bound) + " lies inside the tolerant optimum " + text(tolerant));
  }
  const bool solved =
      outcome.solveStatus == VN_SOLUTION_STATUS_FEASIBLE || outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL;
  if (solved && (maximize ? value > tolerant + rounding : value < tolerant - rounding)) {
    failures.push_back("the value " + text(value) + " lies beyond the tolerant optimum " + text(tolerant));
  }
  if (outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL &&
      (maximize ? value < optimum.exact - gap : value > optimum.exact + gap)) {
    failures.push_back("OPTIMAL at " + text(value) + " where the optimum is " + text(optimum.exact));
  }
  // Without the local search, once a solution is held the bound proves the
  // optimum within the gap limit: the tolerance window may move it, nothing
  // more.
  if (!localSearch && solved && std::fabs(bound - tolerant) > gap) {
    failures.push_back("the bound " + text(bound) + " does not prove the tolerant optimum " + text(tolerant));
  }
  return failures;
}

TEST_P(SoundnessTablesTest, FloatRowsKeepEveryPointTheModelAccepts) {
  const soundness::Settings settings = settingsOf(GetParam(), folder_.string());
  int optimal = 0;
  for (const soundness::FloatRowCase& c : soundness::floatRowCases()) {
    const soundness::Outcome outcome = soundness::SoundnessCheck(
        [&](VnOptimizer* o) { return soundness::writeFloatRowModel(o, c); }, settings).run();
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    std::vector<std::string> failures = outcome.failures;
    for (const std::string& f : floatRowFailures(c, outcome, GetParam().localSearch)) failures.push_back(f);
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    EXPECT_TRUE(failures.empty()) << soundness::toString(c) << " (" << GetParam().label << "):\n"
                                  << outcome.text << text;
  }
  // Tiny linear models: without the local search every solve ends by
  // proof. With it, a point it finds just past a row may withdraw another
  // engine's bound of the exact rows and leave the solve FEASIBLE.
  const int cases = static_cast<int>(soundness::floatRowCases().size());
  EXPECT_GE(optimal, GetParam().localSearch ? cases / 2 : cases);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Engines, SoundnessTablesTest,
                         ::testing::Values(SolveMode{"defaults", true}, SolveMode{"withoutLocalSearch", false}),
                         [](const ::testing::TestParamInfo<SolveMode>& info) { return std::string(info.param.label); });

}  // namespace soundness_tables_test
}  // namespace vorlan::test
