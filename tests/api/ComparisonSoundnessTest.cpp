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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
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

// The model reads a strict comparison of doubles a < b as a < b and not
// |a - b| <= 2e-6 max(1, |a|, |b|), in doubles.
bool modelLess(double a, double b) {
  if (!(a < b)) return false;
  return !(std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}) <= 2e-6);
}

// One spelling of "x below K" and its reading by the model at x (and y).
struct StrictSpelling {
  const char* label;
  bool withY;
  bool (*reads)(double x, double y, double k);
  int (*write)(VnOptimizer* o, int x, int y, double k);
};

int number(VnOptimizer* o, double v) { return vn_create_double_constant(o, v); }

const StrictSpelling kStrictSpellings[] = {
    {"x < K", false, [](double x, double, double k) { return modelLess(x, k); },
     [](VnOptimizer* o, int x, int, double k) { return vn_create_expression_2(o, VN_OPERATOR_LT, x, number(o, k)); }},
    {"K > x", false, [](double x, double, double k) { return modelLess(x, k); },
     [](VnOptimizer* o, int x, int, double k) { return vn_create_expression_2(o, VN_OPERATOR_GT, number(o, k), x); }},
    {"2 x < 2 K", false, [](double x, double, double k) { return modelLess(2 * x, 2 * k); },
     [](VnOptimizer* o, int x, int, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_LT, vn_create_expression_2(o, VN_OPERATOR_PROD, number(o, 2), x),
                                     number(o, 2 * k));
     }},
    {"1 + x < 1 + K", false, [](double x, double, double k) { return modelLess(1 + x, 1 + k); },
     [](VnOptimizer* o, int x, int, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_LT, vn_create_expression_2(o, VN_OPERATOR_SUM, number(o, 1), x),
                                     number(o, 1 + k));
     }},
    {"x - K < 0", false, [](double x, double, double k) { return modelLess(x - k, 0); },
     [](VnOptimizer* o, int x, int, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_LT, vn_create_expression_2(o, VN_OPERATOR_SUB, x, number(o, k)),
                                     number(o, 0));
     }},
    {"x + y < K + y", true, [](double x, double y, double k) { return modelLess(x + y, y + k); },
     [](VnOptimizer* o, int x, int y, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_LT, vn_create_expression_2(o, VN_OPERATOR_SUM, x, y),
                                     vn_create_expression_2(o, VN_OPERATOR_SUM, y, number(o, k)));
     }},
};

// The least double in (lo, hi] at which `holds` turns true, holds false at
// lo and true at hi (monotone between).
template <class Holds>
double firstHolding(Holds holds, double lo, double hi) {
  while (std::nextafter(lo, hi) < hi) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    (holds(mid) ? hi : lo) = mid;
  }
  return hi;
}

// The least double x in [lo, hi] the spelling reads as not below K at y.
double leastNotBelow(const StrictSpelling& s, double y, double k, double lo, double hi) {
  return firstHolding([&](double x) { return !s.reads(x, y, k); }, lo, hi);
}

// An optimizer of the engine set, silent, with a limit that is a guard only.
OptimizerPtr optimizerFor(const EngineSet& engines) {
  OptimizerPtr holder(vn_create_optimizer());
  VnAttributes* params = vn_params(holder.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", engines.nbThreads);
  vn_attrs_set_int(params, "timeLimit", 30);
  if (!engines.localSearch) vn_attrs_set_int(params, "ls", 0);
  if (!engines.normalForm) vn_attrs_set_int(params, "normalFormEnabled", 0);
  return holder;
}

// Closes and solves `o`, no error expected; its best solution.
VnSolution* closeAndSolve(VnOptimizer* o) {
  vn_close(o);
  vn_solve(o);
  expectNoError();
  return vn_best_solution(o);
}

bool holdsAPoint(VnSolution* solution) {
  const int status = vn_solution_status(solution);
  return status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE;
}

// minimize iif(x below K, 3 K, x) over x in [0.99 K, 1.01 K] (y in [0, 1]):
// the optimum is the least x the model reads as not below K, inside the
// model's window 2e-6 max(1, |a|, |b|) of its operands' magnitudes (twice
// K's at y = 1 for x + y < K + y, 1 for x - K < 0). Every claim must hold
// it, in every spelling and at magnitudes past 1.
TEST_P(ComparisonSoundnessTest, AStrictComparisonOfFloatsKeepsTheModelsWindowInEverySpelling) {
  const EngineSet& engines = GetParam();
  for (const StrictSpelling& spelling : kStrictSpellings) {
    for (const double k : {2.0, 100.0, 30517.578125, 1300000.0}) {
      SCOPED_TRACE(std::string(spelling.label) + ", K " + std::to_string(k));
      const double lo = 0.99 * k;
      const double hi = 1.01 * k;
      double optimum = leastNotBelow(spelling, 0, k, lo, hi);
      if (spelling.withY) optimum = std::min(optimum, leastNotBelow(spelling, 1, k, lo, hi));
      OptimizerPtr holder = optimizerFor(engines);
      VnOptimizer* o = holder.get();
      const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, number(o, lo), number(o, hi));
      const int y = spelling.withY ? vn_create_expression_2(o, VN_OPERATOR_FLOAT, number(o, 0), number(o, 1)) : -1;
      const int f = vn_create_expression_3(o, VN_OPERATOR_IF, spelling.write(o, x, y, k), number(o, 3 * k), x);
      vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
      VnSolution* solution = closeAndSolve(o);
      ASSERT_TRUE(holdsAPoint(solution)) << vn_solution_status(solution);
      // The sides' own rounding (fl(x + 1) reaches the window's edge from
      // a double below it) moves the edge by the 1e-12 the readings may
      // part by.
      const double bound = vn_solution_double_objective_bound(solution, 0);
      EXPECT_LE(bound, optimum + 1e-12 * std::max(1.0, optimum))
          << std::setprecision(17) << "bound " << bound << ", optimum " << optimum;
      // The value is the model's own at a point it accepts.
      EXPECT_GE(vn_solution_double_value(solution, f), optimum);
    }
  }
}

// The model reads a != b over doubles as not |a - b| <= 2e-6 max(1, |a|,
// |b|).
bool modelApart(double a, double b) {
  return a != b && !(std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}) <= 2e-6);
}

struct ApartSpelling {
  const char* label;
  bool difference;  // the model's window is that of a difference near 0
  bool (*reads)(double x, double k);
  int (*write)(VnOptimizer* o, int x, double k);
};

const ApartSpelling kApartSpellings[] = {
    {"x != K", false, [](double x, double k) { return modelApart(x, k); },
     [](VnOptimizer* o, int x, double k) { return vn_create_expression_2(o, VN_OPERATOR_NEQ, x, number(o, k)); }},
    {"2 x != 2 K", false, [](double x, double k) { return modelApart(2 * x, 2 * k); },
     [](VnOptimizer* o, int x, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_NEQ, vn_create_expression_2(o, VN_OPERATOR_PROD, number(o, 2), x),
                                     number(o, 2 * k));
     }},
    {"1 + x != 1 + K", false, [](double x, double k) { return modelApart(1 + x, 1 + k); },
     [](VnOptimizer* o, int x, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_NEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, number(o, 1), x),
                                     number(o, 1 + k));
     }},
    {"x - K != 0", true, [](double x, double k) { return modelApart(x - k, 0); },
     [](VnOptimizer* o, int x, double k) {
       return vn_create_expression_2(o, VN_OPERATOR_NEQ, vn_create_expression_2(o, VN_OPERATOR_SUB, x, number(o, k)),
                                     number(o, 0));
     }},
};

// minimize x subject to x kept apart from K, x in [K - w / 2, K + 3 w] (w
// the model's window at K): the optimum is the least x past the window.
// The two sides of != that the presolve splits the constraint into must
// read the window as the model does: the engine alone proves the optimum
// in every spelling, at magnitudes past 1.
TEST_P(ComparisonSoundnessTest, AFloatKeptApartFromAConstantIsSolvedPastTheModelsWindow) {
  const EngineSet& engines = GetParam();
  for (const ApartSpelling& spelling : kApartSpellings) {
    for (const double k : {2.0, 100.0, 30517.578125, 1300000.0}) {
      SCOPED_TRACE(std::string(spelling.label) + ", K " + std::to_string(k));
      const double w = 2e-6 * (spelling.difference ? 1.0 : std::max(1.0, k));
      const double lo = k - w / 2;
      const double hi = k + 3 * w;
      const double optimum = firstHolding([&](double x) { return spelling.reads(x, k); }, lo, hi);
      OptimizerPtr holder = optimizerFor(engines);
      VnOptimizer* o = holder.get();
      const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, number(o, lo), number(o, hi));
      vn_add_constraint(o, spelling.write(o, x, k));
      vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
      VnSolution* solution = closeAndSolve(o);
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      const double value = vn_solution_double_value(solution, x);
      const double bound = vn_solution_double_objective_bound(solution, 0);
      EXPECT_TRUE(spelling.reads(value, k)) << std::setprecision(17) << "value " << value;
      EXPECT_LE(bound, optimum + 1e-12 * std::max(1.0, optimum))
          << std::setprecision(17) << "bound " << bound << ", optimum " << optimum;
      EXPECT_LE(value - optimum, 1e-4 * std::max(1.0, optimum)) << std::setprecision(17) << "value " << value;
    }
  }
}

// minimize min(iif(b, b, x), x) subject to 3x - (x + b) != -7.25, x in
// [-3.625, -1.25] (float-edges seed 106): x = -3.625 needs b = 1. Split
// into its two sides, the != once read true again about -7.25 (each side
// tolerant itself), so that the library's optimum lay inside the model's
// window, b = 0, and the engine alone ended FEASIBLE at -3.256.
TEST_P(ComparisonSoundnessTest, AKeptApartSumIsProvenWhereItsSidesReadTheModelsWindow) {
  OptimizerPtr holder = optimizerFor(GetParam());
  VnOptimizer* o = holder.get();
  const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, number(o, -3.625), number(o, -1.25));
  const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
  const int triple[] = {x, x, x};
  const int side = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_n(o, VN_OPERATOR_SUM, triple, 3),
                                          vn_create_expression_2(o, VN_OPERATOR_SUM, x, b));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, side, number(o, -7.25)));
  const int f = vn_create_expression_2(o, VN_OPERATOR_MIN, vn_create_expression_3(o, VN_OPERATOR_IF, b, b, x), x);
  vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* solution = vn_best_solution(o);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_NEAR(vn_solution_double_value(solution, f), -3.625, 1e-4);
  EXPECT_LE(vn_solution_double_objective_bound(solution, 0), -3.625);
}

// minimize (maximize) x subject to K - x != c, x in [-2.25, -0.375], c
// put so that the model's window about c ends inside the box, above the
// difference (below it): the objective reads at magnitude 1 where the
// window ends at magnitude K, whose two sides differ by 2e-6 of its
// width. No claim may cut the model's own edge by more than the doubles
// leave undecided at K (float seed 159893: K = 1191499, the bound cut the
// optimum -0.9334965 by 4.8e-6, the width of the window's far side read
// for its near one).
TEST_P(ComparisonSoundnessTest, AFarDifferenceKeptApartBoundsAUnitObjectiveAtTheModelsEdge) {
  const EngineSet& engines = GetParam();
  const double lo = -2.25, hi = -0.375, middle = -1.3125;
  for (const double k : {1191499.0, -1191499.0, 25000000.0, -25000000.0, 3e8, -3e8}) {
    for (const bool maximize : {false, true}) {
      // The window's edge on the difference's side at K - middle: c above
      // it when minimizing (the difference as large as the window lets
      // it be), below it when maximizing.
      const double edge = k - middle;
      double c = edge;
      for (int i = 0; i < 3; ++i) c = edge + (maximize ? -1 : 1) * 2e-6 * std::max(std::fabs(c), std::fabs(edge));
      SCOPED_TRACE(std::string(maximize ? "maximize" : "minimize") + ", K " + std::to_string(k) + ", c " +
                   std::to_string(c));
      const auto apart = [&](double x) { return modelApart(k - x, c); };
      // The least x apart when minimizing, the largest when maximizing.
      const double optimum = maximize ? -firstHolding([&](double y) { return apart(-y); }, -hi, -lo)
                                      : firstHolding(apart, lo, hi);
      ASSERT_TRUE(apart(optimum) && optimum > lo && optimum < hi) << optimum;
      OptimizerPtr holder = optimizerFor(engines);
      VnOptimizer* o = holder.get();
      const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, number(o, lo), number(o, hi));
      const int difference = vn_create_expression_2(o, VN_OPERATOR_SUB, number(o, k), x);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, difference, number(o, c)));
      vn_add_objective(o, x, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
      VnSolution* solution = closeAndSolve(o);
      ASSERT_TRUE(holdsAPoint(solution)) << vn_solution_status(solution);
      // What the doubles leave undecided of the difference at K.
      const double undecided = 4 * (std::nextafter(std::fabs(k), 1e300) - std::fabs(k));
      const double bound = vn_solution_double_objective_bound(solution, 0);
      const double value = vn_solution_double_value(solution, x);
      EXPECT_TRUE(apart(value)) << std::setprecision(17) << "value " << value;
      if (maximize) {
        EXPECT_GE(bound, optimum - undecided) << std::setprecision(17) << "bound " << bound << ", optimum " << optimum;
        EXPECT_LE(value, optimum + undecided) << std::setprecision(17) << "value " << value;
      } else {
        EXPECT_LE(bound, optimum + undecided) << std::setprecision(17) << "bound " << bound << ", optimum " << optimum;
        EXPECT_GE(value, optimum - undecided) << std::setprecision(17) << "value " << value;
      }
    }
  }
}

struct IntegerThresholdSpelling {
  const char* label;
  bool (*holds)(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t k);
  int (*write)(VnOptimizer* o, int x, int y, int z, int k);
};

int distance(VnOptimizer* o, int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_DIST, a, b); }

std::int64_t nestedDistance(std::int64_t x, std::int64_t y, std::int64_t z) { return std::llabs(z - std::llabs(x - y)); }

const IntegerThresholdSpelling kIntegerThresholdSpellings[] = {
    {"dist(z, dist(x, y)) != K",
     [](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t k) { return nestedDistance(x, y, z) != k; },
     [](VnOptimizer* o, int x, int y, int z, int k) {
       return vn_create_expression_2(o, VN_OPERATOR_NEQ, distance(o, z, distance(o, x, y)), k);
     }},
    {"!(dist(z, dist(x, y)) == K)",
     [](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t k) { return nestedDistance(x, y, z) != k; },
     [](VnOptimizer* o, int x, int y, int z, int k) {
       const int equal = vn_create_expression_2(o, VN_OPERATOR_EQ, distance(o, z, distance(o, x, y)), k);
       return vn_create_expression_1(o, VN_OPERATOR_NOT, equal);
     }},
    {"dist(z, dist(x, y)) == K",
     [](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t k) { return nestedDistance(x, y, z) == k; },
     [](VnOptimizer* o, int x, int y, int z, int k) {
       return vn_create_expression_2(o, VN_OPERATOR_EQ, distance(o, z, distance(o, x, y)), k);
     }},
    {"K < dist(z, dist(x, y))",
     [](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t k) { return k < nestedDistance(x, y, z); },
     [](VnOptimizer* o, int x, int y, int z, int k) {
       return vn_create_expression_2(o, VN_OPERATOR_LT, k, distance(o, z, distance(o, x, y)));
     }},
};

// minimize 4 x + y subject to a comparison of dist(z, dist(x, y)), which
// takes 30286477 to 30286481 over the box, with an integer K among those:
// the model compares integers exactly, so that values one unit from K,
// inside the window 2e-6 K that a float comparison would keep, are told
// apart from it. The presolve once read the distance as a float within its
// band of 60 and called dist(z, dist(x, y)) != 30286478 inconsistent. Every
// claim holds against the enumerated box.
TEST_P(ComparisonSoundnessTest, AnIntegerExpressionIsComparedExactlyWithAnIntegerThreshold) {
  const EngineSet& engines = GetParam();
  constexpr std::int64_t kX = 13723, kY = -30273051, kZ = 295;
  for (const IntegerThresholdSpelling& spelling : kIntegerThresholdSpellings) {
    for (std::int64_t k = 30286477; k <= 30286480; ++k) {
      SCOPED_TRACE(std::string(spelling.label) + ", K " + std::to_string(k));
      std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
      for (std::int64_t x = kX; x <= kX + 2; ++x) {
        for (std::int64_t y = kY; y <= kY + 1; ++y) {
          for (std::int64_t z = kZ; z <= kZ + 1; ++z) {
            if (spelling.holds(x, y, z, k)) optimum = std::min(optimum, 4 * x + y);
          }
        }
      }
      ASSERT_NE(optimum, std::numeric_limits<std::int64_t>::max());
      OptimizerPtr holder = optimizerFor(engines);
      VnOptimizer* o = holder.get();
      const auto integer = [o](std::int64_t lo, std::int64_t hi) {
        return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
      };
      const int x = integer(kX, kX + 2);
      const int y = integer(kY, kY + 1);
      const int z = integer(kZ, kZ + 1);
      vn_add_constraint(o, spelling.write(o, x, y, z, vn_create_int_constant(o, k)));
      const int objective = vn_create_expression_2(
          o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 4), x), y);
      vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
      VnSolution* solution = closeAndSolve(o);
      ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      const std::int64_t value = vn_solution_int_value(solution, objective);
      EXPECT_TRUE(spelling.holds(vn_solution_int_value(solution, x), vn_solution_int_value(solution, y),
                                 vn_solution_int_value(solution, z), k));
      EXPECT_GE(value, optimum);
      EXPECT_LE(static_cast<double>(value - optimum), 1e-4 * std::fabs(static_cast<double>(optimum)));
      EXPECT_LE(vn_solution_int_objective_bound(solution, 0), optimum);
    }
  }
}

struct FarBranchOperator {
  const char* label;
  int op;
  bool (*holds)(std::int64_t a, std::int64_t b);
};

const FarBranchOperator kFarBranchOperators[] = {
    {"<", VN_OPERATOR_LT, [](std::int64_t a, std::int64_t b) { return a < b; }},
    {"<=", VN_OPERATOR_LEQ, [](std::int64_t a, std::int64_t b) { return a <= b; }},
    {">", VN_OPERATOR_GT, [](std::int64_t a, std::int64_t b) { return a > b; }},
    {">=", VN_OPERATOR_GEQ, [](std::int64_t a, std::int64_t b) { return a >= b; }},
    {"==", VN_OPERATOR_EQ, [](std::int64_t a, std::int64_t b) { return a == b; }},
    {"!=", VN_OPERATOR_NEQ, [](std::int64_t a, std::int64_t b) { return a != b; }},
};

// minimize or maximize the truth of iif(b, A, B) op K (or K op iif(b, A,
// B)) over a boolean b, A small and B far from it, K one unit from A or at
// it: the extraction reads the comparison as one of b against -k / c,
// where c = A - B, and a threshold of 4294967292 / 4294967294 lay within
// the band at 1 of b <= 1: iif(b0, -2, -4294967296) < -3 was read true at
// b0 = 1 and minimized at 1 for 0. Integers compare exactly, whatever the
// magnitude of the far branch; every claim holds against both values of b.
TEST_P(ComparisonSoundnessTest, AComparisonOfAFarBranchWithAnIntegerIsReadExactly) {
  const EngineSet& engines = GetParam();
  constexpr std::int64_t kA = -2;
  const std::int64_t farBranches[] = {-4294967296LL, 3000000001LL, -1099511627776LL};
  int side = 0;
  for (const FarBranchOperator& op : kFarBranchOperators) {
    for (const std::int64_t far : farBranches) {
      for (std::int64_t k = kA - 1; k <= kA + 1; ++k) {
        for (const bool maximize : {false, true}) {
          const bool constantFirst = (side++ % 2) == 1;
          SCOPED_TRACE(std::string(constantFirst ? "K " : "iif(b, A, B) ") + op.label +
                       (constantFirst ? " iif(b, A, B)" : " K") + ", A " + std::to_string(kA) + ", B " +
                       std::to_string(far) + ", K " + std::to_string(k) + (maximize ? ", maximized" : ", minimized"));
          int optimum = maximize ? 0 : 1;
          for (const std::int64_t value : {kA, far}) {
            const int truth = (constantFirst ? op.holds(k, value) : op.holds(value, k)) ? 1 : 0;
            optimum = maximize ? std::max(optimum, truth) : std::min(optimum, truth);
          }
          OptimizerPtr holder = optimizerFor(engines);
          VnOptimizer* o = holder.get();
          const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
          const int branch =
              vn_create_expression_3(o, VN_OPERATOR_IF, b, vn_create_int_constant(o, kA), vn_create_int_constant(o, far));
          const int threshold = vn_create_int_constant(o, k);
          const int truth = constantFirst ? vn_create_expression_2(o, op.op, threshold, branch)
                                          : vn_create_expression_2(o, op.op, branch, threshold);
          vn_add_objective(o, truth, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
          VnSolution* solution = closeAndSolve(o);
          ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
          EXPECT_EQ(vn_solution_int_value(solution, truth), optimum);
          const std::int64_t at = vn_solution_int_value(solution, b) != 0 ? kA : far;
          EXPECT_EQ((constantFirst ? op.holds(k, at) : op.holds(at, k)) ? 1 : 0, optimum);
          const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
          if (maximize) {
            EXPECT_GE(bound, optimum);
          } else {
            EXPECT_LE(bound, optimum);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ComparisonSoundnessTest, ::testing::ValuesIn(kEngineSets),
                         [](const ::testing::TestParamInfo<EngineSet>& info) { return std::string(info.param.label); });

}  // namespace comparison_soundness_test
}  // namespace vorlan::test
