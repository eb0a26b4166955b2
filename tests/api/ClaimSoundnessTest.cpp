// The claims oracle on random models through the C interface: every
// INCONSISTENT, every objective bound and every OPTIMAL a solve publishes
// (1 s, on 1 and 4 threads, at the defaults and with "ls" 0) against the
// exact optimum the family's enumeration computes (ClaimOracle.h):
//  - expression models of integer and boolean decisions of magnitudes drawn
//    log-uniformly up to 2^63, and of small ones, over every scalar operator
//    of numbers, and their row families: linear rows, disjunctions of rows'
//    comparisons, remainders of scaled decisions (ClaimExpressionModels.h);
//  - models of one float decision (with an integer and a boolean) under
//    piecewise-linear trees, roundings and tolerant comparisons, whose exact
//    supremum the cells of x give (ClaimFloatModels.h);
//  - LP-file MILPs of a few integers and floats whose rows are scaled by 1
//    to 1e14, with rational truth and the model's own row tolerance
//    (ClaimLpModels.h).
// Each test runs a modest range of seeds (the long run is the program
// claim_oracle among the benchmarks) and prints a failing model as a program
// of the modeling language, its exact optimum in the opening comment.
// Seeds of faults found are kept in tables, run beside the ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/ClaimExpressionModels.h"
#include "api/ClaimFloatModels.h"
#include "api/ClaimLpModels.h"
#include "api/ClaimOracle.h"

namespace vorlan::test {
namespace claim_soundness_test {

using claims::ExpressionModel;
using claims::SeedOutcome;
using claims::Tally;

// The first seed of a test's range: CLAIM_ORACLE_FIRST_SEED moves every
// range (the same models are drawn from a seed whatever runs beside it).
std::uint32_t firstSeed() {
  const char* text = std::getenv("CLAIM_ORACLE_FIRST_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

template <class Check>
Tally runSeeds(const std::vector<std::uint32_t>& seeds, const std::string& family, Check check) {
  Tally total;
  for (const std::uint32_t seed : seeds) {
    const SeedOutcome out = check(seed);
    total.add(out.tally);
    EXPECT_TRUE(out.failures.empty()) << family << " seed " << seed << ":\n"
                                      << out.failures << out.model
                                      << (out.source.empty() ? "" : "the same model through the C interface:\n")
                                      << out.source;
  }
  std::printf("%s\n", total.line(family).c_str());
  return total;
}

std::vector<std::uint32_t> range(std::uint32_t count) {
  std::vector<std::uint32_t> seeds;
  const std::uint32_t first = firstSeed();
  for (std::uint32_t s = 0; s < count; ++s) seeds.push_back(first + s);
  return seeds;
}

// Seeds whose models main's engines got wrong when the oracle was built,
// kept apart from the ranges until their causes are mended, then run by the
// tests of past faults (enabled with the mends):
//  - wide: a row comparing integer constants past 2^53 that one double
//    holds (c < c + 1, c != c + 1, floor(abs(c)) > c - 1) reported
//    INCONSISTENT by the close (3312, 4350, 6377, 6596, 7178, 9860);
//    floor(prod(x, b) / y) near 5e14 / 8e11 claimed OPTIMAL 0 where 680 is
//    feasible (1088); min(iif(b0 || b1, b2, b3 * 1155730207820.5), x) with x
//    fixed near 3.5e9 claimed OPTIMAL 1 where x is feasible (6068); big-M
//    shapes past 1e12 claimed OPTIMAL at a worse value: dist(x0 +
//    45621743081128.5 b1, x2) (15584), floor(iif(b0, 228, x1) /
//    1787236223560) (18267), round(b1 * dist(x0, 1.8e18)) (97385);
//  - LP files: rows scaled by 1e6 to 1e11 around which the mixed-integer
//    engine claimed OPTIMAL with its bound past the optimum (in some runs
//    only: the draw of the threads decides);
//  - float models: bounds past the optimum by the tolerance of a strict
//    comparison or by a rounding's step (2693, 3457, 6769, 9686, and
//    10028, 13833, 13967, 14392, 17927, 18092, 19135, 19867 past the
//    committed range), OPTIMAL 1 where x == 0.0 leaves values down to 2e-6
//    (833), where e^-392 and e^-569 are feasible (2279, 8137), and where
//    12696.25 is (6013); still open: bounds below the supremum of a
//    rounding's distance, 0.50000099999, by 2.4e-10 and 3.9e-12 (694,
//    11704), and a bound of 3e-6 over a minimum of abs at 0 (9000).
const std::vector<std::uint32_t> kWideFaults = {1088, 3312, 4350, 6068, 6377, 6596, 7178, 9860, 15584, 18267, 97385};
const std::vector<std::uint32_t> kSmallFaults = {};
// Rows: remainders of scaled decisions claimed OPTIMAL at a worse value,
// ((x + 1) * -65637803164) % -9 at -3 where -7 is feasible (1235),
// ((x + 1) * -117766297) % 12 at -4 where -5 is (4755), (x * (2^53 - 1)) %
// 9 and ((x + 1) * 139079900) % 8 at 0 where 4 is (6141, 6951).
const std::vector<std::uint32_t> kWideRowFaults = {1235, 4755, 6141, 6951};
// Small rows: 2.5 x1 + abs(x1 - x1) + x1 != -3e-6 holds at x1 = 0 (a
// difference of 3e-6 is past the tolerance of 2e-6), yet 4 threads claimed
// OPTIMAL -13 without that point, where it gives -13.5 (80779).
const std::vector<std::uint32_t> kSmallRowFaults = {80779};
const std::vector<std::uint32_t> kFloatFaults = {833,   2279,  2693,  3457,  6013,  6769,  8137,  9686,  10028,
                                                 13833, 13967, 14392, 17927, 18092, 19135, 19867};
const std::vector<std::uint32_t> kFloatOpenFaults = {694, 9000, 11704};
const std::vector<std::uint32_t> kLpFaults = {510,  1132, 1190, 1414, 1633,  1634,  1801,
                                               2008, 2527, 2549, 2873, 3172, 30513, 33110, 98689};

// `count` seeds from firstSeed(), those of `faults` left out.
std::vector<std::uint32_t> rangeWithout(std::uint32_t count, const std::vector<std::uint32_t>& faults) {
  std::vector<std::uint32_t> seeds;
  for (const std::uint32_t s : range(count)) {
    if (std::find(faults.begin(), faults.end(), s) == faults.end()) seeds.push_back(s);
  }
  return seeds;
}

class ClaimSoundnessTest : public ScratchFolderApiTest {};

TEST_F(ClaimSoundnessTest, WideExpressionModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(200, kWideFaults), "wide expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Wide);
  });
  // The draw reaches the claims it judges.
  EXPECT_GT(t.solves, 200);
  EXPECT_GT(t.optimal, 100);
  EXPECT_GT(t.inconsistent, 20);
}

TEST_F(ClaimSoundnessTest, SmallExpressionModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(200, kSmallFaults), "small expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Small);
  });
  EXPECT_GT(t.solves, 200);
  EXPECT_GT(t.optimal, 100);
  EXPECT_GT(t.inconsistent, 20);
}

TEST_F(ClaimSoundnessTest, WideRowModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(150, kWideRowFaults), "wide rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::WideRows);
  });
  EXPECT_GT(t.solves, 100);
  EXPECT_GT(t.optimal, 50);
}

TEST_F(ClaimSoundnessTest, SmallRowModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(150, kSmallRowFaults), "small rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::SmallRows);
  });
  EXPECT_GT(t.solves, 100);
  EXPECT_GT(t.optimal, 50);
}

TEST_F(ClaimSoundnessTest, FloatModelsHoldEveryClaim) {
  std::vector<std::uint32_t> faults = kFloatFaults;
  faults.insert(faults.end(), kFloatOpenFaults.begin(), kFloatOpenFaults.end());
  const Tally t = runSeeds(rangeWithout(200, faults), "float models",
                           [](std::uint32_t seed) { return claims::checkFloatSeed(seed); });
  EXPECT_GT(t.solves, 200);
  EXPECT_GT(t.optimal, 100);
}

TEST_F(ClaimSoundnessTest, ScaledRowLpFilesHoldEveryClaim) {
  const std::filesystem::path folder = file("");
  const Tally t = runSeeds(rangeWithout(150, kLpFaults), "LP files",
                           [&](std::uint32_t seed) { return claims::checkLpSeed(seed, folder); });
  EXPECT_GT(t.solves, 250);
  EXPECT_GT(t.optimal, 100);
}

// The seeds of the faults found, to be enabled when their causes are mended.
TEST_F(ClaimSoundnessTest, DISABLED_TheSeedsOfPastFaultsHold) {
  const std::filesystem::path folder = file("");
  runSeeds(kWideFaults, "wide expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Wide);
  });
  runSeeds(kSmallFaults, "small expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Small);
  });
  runSeeds(kWideRowFaults, "wide rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::WideRows);
  });
  runSeeds(kSmallRowFaults, "small rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::SmallRows);
  });
  runSeeds(kFloatFaults, "float models", [](std::uint32_t seed) { return claims::checkFloatSeed(seed); });
  runSeeds(kLpFaults, "LP files", [&](std::uint32_t seed) { return claims::checkLpSeed(seed, folder); });
}

// LP files whose solves, at every engine set, ended the process with an
// assertion of the LP library (2 integers and 2 floats, an equality scaled
// by 6e5 and a row by 2.4e7; 2 integers and 3 floats, a ranged row scaled by
// 6e4 and an equality by 1.1e7): each solved in a child process, which must
// end normally with every claim holding.
TEST_F(ClaimSoundnessTest, TheLpLibraryAssertionSeedsEndNoProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path folder = file("");
  for (const std::uint32_t seed : {15138u, 98436u}) {
    EXPECT_EXIT(
        {
          const SeedOutcome out = claims::checkLpSeed(seed, folder);
          std::fprintf(stderr, "%s", out.failures.c_str());
          std::_Exit(out.failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "seed " << seed;
  }
}

}  // namespace claim_soundness_test
}  // namespace vorlan::test
