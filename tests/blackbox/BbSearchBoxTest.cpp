// The search box: its random draws against a hand-computed run of the 32-bit
// generator, its reset and reduction around the best feasible point, how it
// rewrites the bounds of an inner model's argument decisions, and its random
// points in function and solution space.
#include "blackbox/BbSearchBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSmallModel.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace bb_search_box_test {

using bb_small_model::SmallModel;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The state that steps to 2^32 - 1, whose float draw has u rounded to 1.
constexpr std::uint32_t kSeedBeforeLargestState = 653637408u;

// x float [0, 8], k int [0, 1], b bool, z int [0, 100], the call on them the
// objective.
struct BoxModel {
  BoxModel() {
    x = m.floatVar(0, 8);
    k = m.intVar(0, 1);
    b = m.boolVar();
    z = m.intVar(0, 100);
    m.close(m.call({x, k, b, z}));
    problem = std::make_unique<BbProblem>(m.model);
  }
  BbFunction& function() { return *problem->function(); }
  // Stores `coordinates` as a valid point (any value) and makes it the best.
  void setBest(const std::vector<double>& coordinates) {
    function().validPoints.push_back(std::make_unique<FunctionPoint>(coordinates, std::vector<double>{1.0}));
    function().bestIndex = static_cast<std::uint32_t>(function().validPoints.size() - 1);
  }

  SmallModel m;
  std::uint32_t x = 0, k = 0, b = 0, z = 0;
  std::unique_ptr<BbProblem> problem;
};

// --- draws ---

TEST(BbSearchBoxTest, FloatDrawsFollowTheGenerator) {
  struct Case {
    std::uint32_t seed;
    double lo, hi;
    double expected;
    std::uint32_t stateAfter;
  };
  // u = 0.2360679656267166 from state 1013904223 (seed 0), u =
  // 0.020402684807777405 from state 87628868 (seed 12345), u = 1 from state
  // 2^32 - 1.
  const Case cases[] = {
      {0, 0.0, 8.0, 1.888543725013733, 1013904223u},
      {0, -2.0, 3.0, -0.8196601718664169, 1013904223u},
      {12345, 0.0, 8.0, 0.16322147846221924, 87628868u},
      // A single value still takes a step.
      {0, 5.0, 5.0, 5.0, 1013904223u},
      // -0.3 - 1 * (-0.3 - 0.1) is 0.10000000000000003: kept on the bound.
      {kSeedBeforeLargestState, -0.3, 0.1, 0.1, 0xFFFFFFFFu},
      // An empty range is not clamped: 1 - u * 2.
      {kSeedBeforeLargestState, 1.0, -1.0, -1.0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::uint32_t state = c.seed;
    EXPECT_EQ(bbDrawFloat(state, c.lo, c.hi), c.expected) << "seed " << c.seed << " [" << c.lo << ", " << c.hi << "]";
    EXPECT_EQ(state, c.stateAfter) << "seed " << c.seed;
  }
}

TEST(BbSearchBoxTest, IntegerDrawsFollowTheGenerator) {
  struct Case {
    std::uint32_t seed;
    std::int64_t lo, hi;
    std::int64_t expected;
    std::uint32_t stateAfter;
  };
  const std::int64_t twoPow32 = std::int64_t{1} << 32;
  const Case cases[] = {
      // (7 * 1013904223) >> 32 = 1; (7 * 87628868) >> 32 = 0.
      {0, -3, 3, -2, 1013904223u},
      {12345, -3, 3, -3, 87628868u},
      // (2 * (2^32 - 1)) >> 32 = 1.
      {kSeedBeforeLargestState, 10, twoPow32 + 11, 11, 0xFFFFFFFFu},
      // No step: a single value, an inverted range, widths 2^32 and 2^32 + 1
      // (0 and 1 modulo 2^32).
      {5, 2, 2, 2, 5u},
      {5, 4, 2, 4, 5u},
      {5, 0, twoPow32 - 1, 0, 5u},
      {5, 0, twoPow32, 0, 5u},
  };
  for (const Case& c : cases) {
    std::uint32_t state = c.seed;
    EXPECT_EQ(bbDrawInteger(state, c.lo, c.hi), c.expected) << "seed " << c.seed << " [" << c.lo << ", " << c.hi << "]";
    EXPECT_EQ(state, c.stateAfter) << "seed " << c.seed;
  }
}

// --- reset and reduce ---

TEST(BbSearchBoxTest, ResetTakesTheArgumentBounds) {
  BoxModel t;
  std::uint32_t state = 1;
  BbSearchBox box(*t.problem, &state);
  EXPECT_EQ(box.lower, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(box.upper, (std::vector<double>{8, 1, 1, 100}));
  EXPECT_FALSE(box.reduced);

  // Unordered argument bounds read as the empty pair; a reset clears the
  // reduction.
  t.function().argumentLower[0] = 5;
  t.function().argumentUpper[0] = 4;
  box.reduced = true;
  box.reset();
  EXPECT_EQ(box.lower, (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(box.upper, (std::vector<double>{-1, 1, 1, 100}));
  EXPECT_FALSE(box.reduced);
  EXPECT_EQ(state, 1u);
}

TEST(BbSearchBoxTest, ReduceShrinksAroundTheBestPoint) {
  struct Case {
    std::string label;
    std::vector<double> best;
    std::vector<double> lower, upper;
  };
  // Factor 0.25: half widths 1 (x), 0.125 (k, b: kept), 12.5 (z).
  const Case cases[] = {
      {"inside", {7, 1, 0, 50}, {6, 0, 0, 37.5}, {8, 1, 1, 62.5}},
      {"clipped", {0.5, 0, 1, 95}, {0, 0, 0, 82.5}, {1.5, 1, 1, 100}},
  };
  for (const Case& c : cases) {
    BoxModel t;
    std::uint32_t state = 1;
    BbSearchBox box(*t.problem, &state);
    t.setBest(c.best);
    box.reduce(0.25);
    EXPECT_TRUE(box.reduced);
    EXPECT_EQ(box.lower, c.lower) << c.label;
    EXPECT_EQ(box.upper, c.upper) << c.label;
  }

  // A second reduction works on the current widths: x [6, 8] becomes
  // [6.75, 7.25]; z (width 25, half width 3.125) [46.875, 53.125].
  BoxModel t;
  std::uint32_t state = 1;
  BbSearchBox box(*t.problem, &state);
  t.setBest({7, 1, 0, 50});
  box.reduce(0.25);
  box.reduce(0.25);
  EXPECT_EQ(box.lower, (std::vector<double>{6.75, 0, 0, 46.875}));
  EXPECT_EQ(box.upper, (std::vector<double>{7.25, 1, 1, 53.125}));
}

TEST(BbSearchBoxTest, ReduceNeedsABestPoint) {
  BoxModel t;
  std::uint32_t state = 1;
  BbSearchBox box(*t.problem, &state);
  try {
    box.reduce(0.25);
    ADD_FAILURE() << "no error";
  } catch (const VorlanError& error) {
    EXPECT_EQ(std::string(error.what()), "The search box cannot be reduced without a best feasible point.");
  }
  EXPECT_FALSE(box.reduced);
}

// --- applyTo ---

// The two bound operands of decision e as (kind, value) text.
std::string boundsText(const BModel& model, std::uint32_t e) {
  std::string text;
  for (std::uint32_t j = 0; j < model.operandCount(e); ++j) {
    const std::uint32_t o = model.operandAt(e, j);
    if (!text.empty()) text += " ";
    if (model.op(o) != op::kConst) {
      text += "expr";
    } else if (model.type(o) == ExprType::Double) {
      text += "d" + pointNumberText(model.doubleValue(o));
    } else {
      text += "i" + std::to_string(model.intValue(o));
    }
  }
  return text;
}

TEST(BbSearchBoxTest, ApplyToRewritesTheArgumentBounds) {
  struct Case {
    std::string label;
    std::vector<double> lower, upper;
    std::string x, k, z;
  };
  const std::string bigPlus = std::to_string(kIntPlusInfinity);
  const std::string bigMinus = std::to_string(-kIntPlusInfinity);
  const Case cases[] = {
      {"ranges", {2.5, 0.25, 0, 1.5}, {3.5, 0.75, 1, 4.0000001}, "d2.5 d3.5", "i1 i-1", "i2 i4"},
      {"empty and infinite", {3, 0, 0, -kInf}, {2, 1, 1, kInf}, "d1 d-1", "i0 i1", "i" + bigMinus + " i" + bigPlus},
      {"integral within tolerance", {0, 0.0000001, 0, 6.9999999}, {8, 0.9999999, 1, 7.0000001}, "d0 d8", "i0 i1",
       "i7 i7"},
  };
  for (const Case& c : cases) {
    BoxModel t;
    std::uint32_t state = 1;
    BbSearchBox box(*t.problem, &state);
    BModel inner(t.problem->modelCopy());
    inner.reopen();
    box.lower = c.lower;
    box.upper = c.upper;
    // Not reduced: nothing changes.
    box.applyTo(inner);
    EXPECT_EQ(boundsText(inner, t.x), "d0 d8") << c.label;
    EXPECT_EQ(boundsText(inner, t.k), "i0 i1") << c.label;
    EXPECT_EQ(boundsText(inner, t.z), "i0 i100") << c.label;

    box.reduced = true;
    box.applyTo(inner);
    EXPECT_EQ(boundsText(inner, t.x), c.x) << c.label;
    EXPECT_EQ(boundsText(inner, t.k), c.k) << c.label;
    EXPECT_EQ(boundsText(inner, t.z), c.z) << c.label;
    // The boolean decision has no bound operands and keeps none.
    EXPECT_EQ(inner.operandCount(t.b), 0u) << c.label;
    EXPECT_EQ(inner.op(t.b), op::kBool) << c.label;
    // The problem's own copy is untouched.
    EXPECT_EQ(boundsText(t.problem->modelCopy(), t.x), "d0 d8") << c.label;
    EXPECT_EQ(state, 1u);
  }
}

// --- random points ---

TEST(BbSearchBoxTest, RandomFunctionPointDrawsEachArgumentInTheBox) {
  BoxModel t;
  std::uint32_t state = 12345;
  BbSearchBox box(*t.problem, &state);
  // x [0, 8] from state 87628868; k [2, 2] without a step; b [0, 1] from
  // state 71072467: (2 * 71072467) >> 32 = 0; z [-3, 3] from 2332836374:
  // (7 * 2332836374) >> 32 = 3.
  box.lower = {0, 2, 0, -3};
  box.upper = {8, 2, 1, 3};
  const FunctionPoint p = box.randomFunctionPoint();
  EXPECT_EQ(p.coordinates, (std::vector<double>{0.16322147846221924, 2, 0, 0}));
  EXPECT_TRUE(p.returnValues.empty());
  EXPECT_EQ(state, 2332836374u);

  // Only integer ranges of one value: no step at all; an empty integer range
  // gives 1, fractional bounds are truncated.
  state = 12345;
  box.lower = {1, 2, 1, 2.9};
  box.upper = {-1, 2, 1, 2.2};
  const FunctionPoint q = box.randomFunctionPoint();
  ASSERT_EQ(q.coordinates.size(), 4u);
  EXPECT_EQ(state, 87628868u);  // the float draw of the empty x
  EXPECT_EQ(q.coordinates[1], 2.0);
  EXPECT_EQ(q.coordinates[2], 1.0);
  EXPECT_EQ(q.coordinates[3], 2.0);
  box.lower[0] = 4;
  box.upper[0] = 4;
  box.lower[2] = 1;
  box.upper[2] = -1;
  const FunctionPoint r = box.randomFunctionPoint();
  EXPECT_EQ(r.coordinates, (std::vector<double>{4, 2, 1, 2}));
}

TEST(BbSearchBoxTest, RandomSolutionPointGivesUpAfterFiftyDuplicates) {
  BoxModel t;
  std::uint32_t state = 777;
  BbSearchBox box(*t.problem, &state);
  // One point only; x's float draw is the only step of a draw.
  box.lower = {1, 0, 1, 3};
  box.upper = {1, 0, 1, 3};
  t.setBest({1, 0, 1, 3});
  const SolutionPoint p = box.randomSolutionPoint();
  EXPECT_EQ(p.status, kPointNotAssessed);
  EXPECT_TRUE(p.coordinates.empty());
  // 777 after 50 steps.
  EXPECT_EQ(state, 2764197203u);
}

TEST(BbSearchBoxTest, RandomSolutionPointStopsAtTheFirstFeasibleNewPoint) {
  BoxModel t;
  std::uint32_t state = 777;
  BbSearchBox box(*t.problem, &state);
  box.lower = {1, 0, 1, 3};
  box.upper = {1, 0, 1, 3};
  const SolutionPoint p = box.randomSolutionPoint();
  EXPECT_EQ(p.status, kPointFeasible);
  // Decision order of the copy: x, k, b, z.
  EXPECT_EQ(p.coordinates, (std::vector<double>{1, 0, 1, 3}));
  EXPECT_EQ(state, 777u * 1664525u + 1013904223u);
}

}  // namespace bb_search_box_test
}  // namespace vorlan
