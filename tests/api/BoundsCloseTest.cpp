// What vn_close proves about a model, as a host reads it through
// libvorlan.so: the objective bound of the best solution right after the
// close, the INCONSISTENT status of a model that propagation refutes, and the
// bound calculators' lines in the presolve trace with their switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bounds_close_test {

using Settings = std::vector<std::pair<const char*, int>>;

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The lines of the presolve trace in `text`, without their channel tag.
std::vector<std::string> linesOf(const std::string& text) {
  static const std::string kTag = "<pp...> ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (startsWith(line, kTag)) lines.push_back(line.substr(kTag.size()));
  }
  return lines;
}

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : linesOf(text)) {
    if (startsWith(line, prefix)) found.push_back(line);
  }
  return found;
}

class BoundsCloseTest : public ApiTest {
protected:
  // An optimizer with the log silenced but for the presolve trace at
  // `verbosity`, which goes to `log_`, and the given parameters.
  OptimizerPtr optimizer(int verbosity, const Settings& settings) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", verbosity);
    for (const auto& [name, value] : settings) vn_attrs_set_int(params, name, value);
    vn_set_log_writer(o.get(), appendToStringLog, &log_, 0);
    return o;
  }

  int intDecision(VnOptimizer* o, int lo, int hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  }

  // x, y int in [0, 10]; x + y >= 15; minimize x.
  void buildCoveringPair(VnOptimizer* o) {
    const int x = intDecision(o, 0, 10);
    const int y = intDecision(o, 0, 10);
    const int sum = vn_create_expression_2(o, VN_OPERATOR_SUM, x, y);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, sum, vn_create_int_constant(o, 15)));
    vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
  }

  // x int in [0, 10]; x >= 7; x <= 3; minimize x.
  void buildContradiction(VnOptimizer* o) {
    const int x = intDecision(o, 0, 10);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, x, vn_create_int_constant(o, 7)));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, x, vn_create_int_constant(o, 3)));
    vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
  }

  std::string log_;
};

// The given switches, after the temporal-network, optional-interval and
// logarithm members are switched off, so that a case names the members it
// switches on and the core members only.
Settings withOnlyRunnableMembers(Settings settings) {
  settings.insert(
      settings.begin(),
      {{"stnBoundsEnabled", 0}, {"optionalBoundsCalculatorEnabled", 0}, {"logFiniteBoundsTightenerEnabled", 0}});
  return settings;
}

struct BoundCase {
  const char* label;
  Settings settings;
  std::int64_t bound;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.label; }

class BoundsCloseBoundTest : public BoundsCloseTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundsCloseBoundTest, TheBoundAfterCloseReflectsPropagation) {
  const BoundCase& c = GetParam();
  OptimizerPtr o = optimizer(0, c.settings);
  buildCoveringPair(o.get());
  vn_close(o.get());
  expectNoError();
  VnSolution* best = vn_best_solution(o.get());
  EXPECT_EQ(vn_solution_int_objective_bound(best, 0), c.bound);
  EXPECT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INCONSISTENT);
  expectNoError();
}

// y <= 10 forces x >= 5; without the refining and inferring calculators only
// x's own domain bounds it.
INSTANTIATE_TEST_SUITE_P(
    Switches, BoundsCloseBoundTest,
    ::testing::Values(BoundCase{"calculators", {}, 5},
                      BoundCase{"noCalculators", {{"refineBoundsEnabled", 0}, {"inferBoundsEnabled", 0}}, 0}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.label); });

TEST_F(BoundsCloseTest, AContradictionIsProvenInconsistentByTheClose) {
  OptimizerPtr o = optimizer(1, {});
  buildContradiction(o.get());
  vn_close(o.get());
  expectNoError();
  EXPECT_EQ(vn_solution_status(vn_best_solution(o.get())), VN_SOLUTION_STATUS_INCONSISTENT);
  expectNoError();
  // The summary after the common preprocessing tells it.
  const std::vector<std::string> lines = linesOf(log_);
  const auto after = std::find(lines.begin(), lines.end(), "--- After preprocessing ---");
  const auto verdict = std::find_if(after, lines.end(),
                                    [](const std::string& line) { return startsWith(line, "Dag is inconsistent: "); });
  ASSERT_NE(verdict, lines.end()) << log_;
  EXPECT_EQ(*verdict, "Dag is inconsistent: true") << log_;
}

struct MemberCase {
  const char* label;
  Settings settings;
  std::vector<std::string> executed;  // the members run, in order
  std::vector<std::string> skipped;   // the members planned without an implementation, in order
};

void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.label; }

class BoundsCloseMemberTest : public BoundsCloseTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(BoundsCloseMemberTest, TheTraceListsTheMembersThatRunInOrder) {
  const MemberCase& c = GetParam();
  OptimizerPtr o = optimizer(2, withOnlyRunnableMembers(c.settings));
  buildCoveringPair(o.get());
  vn_close(o.get());
  expectNoError();
  ASSERT_NE(log_.find("Run common preprocessing"), std::string::npos) << log_;
  EXPECT_EQ(linesStartingWith(log_, "--- Executing BoundsCalculator/"), c.executed) << log_;
  EXPECT_EQ(linesStartingWith(log_, "--- Skipping BoundsCalculator/"), c.skipped) << log_;
}

const std::string kRefine = "--- Executing BoundsCalculator/RefineBoundsCalculator ---";
const std::string kInfer = "--- Executing BoundsCalculator/InferBoundsCalculator ---";
const std::string kRefineFailable = "--- Executing BoundsCalculator/RefineFailableCalculator ---";
const std::string kFixPoint = "--- Executing BoundsCalculator/FixPointCalculator ---";
const std::string kStn = "--- Executing BoundsCalculator/StnCalculator ---";
const std::string kOptional = "--- Executing BoundsCalculator/OptionalBoundsCalculator ---";
const std::string kLogFinite = "--- Executing BoundsCalculator/LogFiniteBoundsTightener ---";

// The fix point needs both refinement and inference; with neither the
// group is not planned at all. Every member has an implementation: none is
// traced as skipped.
INSTANTIATE_TEST_SUITE_P(
    Switches, BoundsCloseMemberTest,
    ::testing::Values(
        MemberCase{"all", {}, {kRefine, kInfer, kRefineFailable, kFixPoint}, {}},
        MemberCase{
            "withUnbuiltMembers",
            {{"stnBoundsEnabled", 1}, {"optionalBoundsCalculatorEnabled", 1}, {"logFiniteBoundsTightenerEnabled", 1}},
            {kRefine, kInfer, kRefineFailable, kStn, kOptional, kLogFinite, kFixPoint},
            {}},
        MemberCase{"fixPointWithoutInference",
                   {{"fixPointEnabled", 1}, {"inferBoundsEnabled", 0}},
                   {kRefine, kRefineFailable},
                   {}},
        MemberCase{"noFixPoint", {{"fixPointEnabled", 0}}, {kRefine, kInfer, kRefineFailable}, {}},
        MemberCase{"inferenceOnly", {{"refineBoundsEnabled", 0}}, {kInfer}, {}},
        MemberCase{"none",
                   {{"refineBoundsEnabled", 0},
                    {"inferBoundsEnabled", 0},
                    {"stnBoundsEnabled", 1},
                    {"optionalBoundsCalculatorEnabled", 1},
                    {"logFiniteBoundsTightenerEnabled", 1}},
                   {},
                   {}}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return std::string(info.param.label); });

TEST_F(BoundsCloseTest, VerbosityFourReportsTheCreditsAndTheFixPoint) {
  OptimizerPtr o = optimizer(4, {});
  buildCoveringPair(o.get());
  vn_close(o.get());
  expectNoError();
  for (const char* prefix : {"AtFailableEngine max credit = ", "Fix point reached ("}) {
    EXPECT_FALSE(linesStartingWith(log_, prefix).empty()) << "no line \"" << prefix << "...\" in\n" << log_;
  }
  EXPECT_TRUE(linesStartingWith(log_, "Fix point not reached (").empty()) << log_;
}

TEST_F(BoundsCloseTest, VerbosityThreeKeepsTheFixPointQuiet) {
  OptimizerPtr o = optimizer(3, {});
  buildCoveringPair(o.get());
  vn_close(o.get());
  expectNoError();
  EXPECT_TRUE(linesStartingWith(log_, "Fix point reached (").empty()) << log_;
  EXPECT_FALSE(linesStartingWith(log_, kFixPoint).empty()) << log_;
}

// An optional interval a in [0, 100) and x int in [0, 10] with the
// constraint if(presence(a), start(a) < x, true): the comparison holds
// whenever a is present, so a starts at 9 at the latest. The objective
// if(presence(a), start(a), 0) is maximized; its bound after the close
// shows a's start range: 100 when only a's own domain bounds it.
class BoundsCloseOptionalTest : public BoundsCloseTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundsCloseOptionalTest, APresenceGuardedComparisonBoundsTheOptionalIntervalAfterClose) {
  const BoundCase& c = GetParam();
  OptimizerPtr o = optimizer(0, c.settings);
  VnOptimizer* m = o.get();
  const int a = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, vn_create_int_constant(m, 0),
                                       vn_create_int_constant(m, 100));
  const int x = intDecision(m, 0, 10);
  const int present = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, a);
  const int before = vn_create_expression_2(m, VN_OPERATOR_LT, vn_create_expression_1(m, VN_OPERATOR_START, a), x);
  vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, present, before, vn_create_int_constant(m, 1)));
  const int start = vn_create_expression_1(m, VN_OPERATOR_START, a);
  vn_add_objective(m, vn_create_expression_3(m, VN_OPERATOR_IF, present, start, vn_create_int_constant(m, 0)),
                   VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  expectNoError();
  VnSolution* best = vn_best_solution(m);
  EXPECT_EQ(vn_solution_int_objective_bound(best, 0), c.bound) << log_;
  EXPECT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INCONSISTENT);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, BoundsCloseOptionalTest,
    ::testing::Values(BoundCase{"calculator", {}, 9},
                      BoundCase{"noCalculator", {{"optionalBoundsCalculatorEnabled", 0}}, 100}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.label); });

// x float in [0, 10] with log(x) >= -1000; minimize x. A double logarithm
// of a positive normal argument is never below log of the smallest normal
// double (about -708.40), so the tightened lower end of log(x) pushes x up
// to about that double, 2.2250738585072014e-308; without the tightener
// exp(-1000) underflows and x keeps 0. The starting x = 0 violates the
// constraint, so the bound read is the proved one.
TEST_F(BoundsCloseTest, TheLogarithmLowerEndIsRaisedToWhatADoubleLogarithmTakes) {
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  for (const int enabled : {1, 0}) {
    SCOPED_TRACE(enabled);
    OptimizerPtr o = optimizer(0, {{"logFiniteBoundsTightenerEnabled", enabled}});
    VnOptimizer* m = o.get();
    const int x = vn_create_expression_2(m, VN_OPERATOR_FLOAT, vn_create_double_constant(m, 0),
                                         vn_create_double_constant(m, 10));
    const int log = vn_create_expression_1(m, VN_OPERATOR_LOG, x);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, log, vn_create_double_constant(m, -1000)));
    vn_add_objective(m, x, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    const double bound = vn_solution_double_objective_bound(vn_best_solution(m), 0);
    expectNoError();
    if (enabled == 1) {
      EXPECT_LE(bound, kMinNormal);  // rounded outward
      EXPECT_GE(bound, kMinNormal * (1 - 1e-12));
    } else {
      EXPECT_EQ(bound, 0.0);
    }
  }
}

// A drawn constant of a few digits that no power of two is: its reciprocal
// and its products with others round.
double drawnConstant(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> digits(101, 9999);
  std::uniform_int_distribution<int> exponent(-3, 3);
  const double sign = rng() % 2 == 0 ? 1.0 : -1.0;
  return sign * digits(rng) * std::pow(10.0, exponent(rng) - 2);
}

// The close folds constant factors, divisors and added constants into one
// coefficient and one constant of a sum (b + x / c1 / c2 becomes b + k x),
// and the folded form rounds otherwise than the model's own steps. Its
// bound must hold the model's values, as the model computes them, at every
// point: an oracle of random constants and spellings, each point evaluated
// in the model's order. The starting point breaks a constraint, so the
// bound read is the proved one.
TEST_F(BoundsCloseTest, TheBoundAfterCloseHoldsTheModelsOwnRoundingOfFoldedConstants) {
  std::mt19937_64 rng(20270103);
  int checked = 0;
  for (int draw = 0; draw < 400; ++draw) {
    const double c1 = drawnConstant(rng);
    const double c2 = drawnConstant(rng);
    const double k = drawnConstant(rng) * 1000;
    const auto lo = static_cast<std::int64_t>(std::pow(10.0, std::uniform_real_distribution<double>(0, 9)(rng)));
    const int spelling = draw % 5;
    const bool maximize = (draw / 5) % 2 == 0;
    // The objective of spelling s at x and b, in the model's order.
    const auto value = [&](double x, double b) {
      switch (spelling) {
        case 0: return b + x / c1 / c2;
        case 1: return b + x * c1 * c2;
        case 2: return x / c1 * c2 + b;
        case 3: return x / c1 + k + b;
        default: return (b + k) + (x * c1 + k) / c2;
      }
    };
    OptimizerPtr o = optimizer(0, {});
    VnOptimizer* m = o.get();
    const int b = vn_create_expression(m, VN_OPERATOR_BOOL);
    const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, lo),
                                         vn_create_int_constant(m, lo + 1));
    const int y = vn_create_expression(m, VN_OPERATOR_BOOL);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, y, vn_create_int_constant(m, 1)));
    const auto num = [m](double v) { return vn_create_double_constant(m, v); };
    const auto op = [m](int code, int a, int c) { return vn_create_expression_2(m, code, a, c); };
    int f = 0;
    switch (spelling) {
      case 0: f = op(VN_OPERATOR_SUM, b, op(VN_OPERATOR_DIV, op(VN_OPERATOR_DIV, x, num(c1)), num(c2))); break;
      case 1: f = op(VN_OPERATOR_SUM, b, op(VN_OPERATOR_PROD, op(VN_OPERATOR_PROD, x, num(c1)), num(c2))); break;
      case 2: f = op(VN_OPERATOR_SUM, op(VN_OPERATOR_PROD, op(VN_OPERATOR_DIV, x, num(c1)), num(c2)), b); break;
      case 3: f = op(VN_OPERATOR_SUM, op(VN_OPERATOR_SUM, op(VN_OPERATOR_DIV, x, num(c1)), num(k)), b); break;
      default: {
        const int inner = op(VN_OPERATOR_SUM, op(VN_OPERATOR_PROD, x, num(c1)), num(k));
        f = op(VN_OPERATOR_SUM, op(VN_OPERATOR_SUM, b, num(k)), op(VN_OPERATOR_DIV, inner, num(c2)));
      }
    }
    vn_add_objective(m, f, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    VnSolution* best = vn_best_solution(m);
    ASSERT_NE(vn_solution_status(best), VN_SOLUTION_STATUS_INCONSISTENT);
    double optimum = value(static_cast<double>(lo), 0);
    for (const double xv : {static_cast<double>(lo), static_cast<double>(lo + 1)}) {
      for (const double bv : {0.0, 1.0}) optimum = maximize ? std::max(optimum, value(xv, bv)) : std::min(optimum, value(xv, bv));
    }
    const double bound = vn_solution_double_objective_bound(best, 0);
    expectNoError();
    if (maximize) {
      EXPECT_GE(bound, optimum) << "spelling " << spelling << ", x in [" << lo << ", " << lo + 1 << "], c1 " << c1
                                << ", c2 " << c2 << ", k " << k << ": the bound " << bound << " excludes the optimum";
    } else {
      EXPECT_LE(bound, optimum) << "spelling " << spelling << ", x in [" << lo << ", " << lo + 1 << "], c1 " << c1
                                << ", c2 " << c2 << ", k " << k << ": the bound " << bound << " excludes the optimum";
    }
    // The allowance is a few roundings of the terms, not a loss of the bound.
    const double terms = std::fabs(value(static_cast<double>(lo + 1), 1)) + std::fabs(value(static_cast<double>(lo), 0)) +
                         2 * std::fabs(k) * (1 + 1 / std::fabs(c2)) + 1;
    EXPECT_LE(std::fabs(bound - optimum), 1e-12 * terms) << "spelling " << spelling << ", bound " << bound;
    ++checked;
  }
  EXPECT_EQ(checked, 400);
}

}  // namespace
}  // namespace vorlan::test
