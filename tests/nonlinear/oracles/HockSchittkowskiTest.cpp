// The Hock-Schittkowski problems against the collection's own figures (the
// sizes, the objective at the starting point, the optimum at x*), and the
// Ipopt oracle over a light DFF against the collection's optima.
#include "nonlinear/oracles/HockSchittkowski.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/oracles/IpoptDffOracle.h"
#include "../dff/DffTestBuilder.h"

namespace vorlan {
namespace hock_schittkowski_test {

using hock_schittkowski::HsProblem;
using hock_schittkowski::makeProblem;
using hock_schittkowski::maxViolationAt;
using hock_schittkowski::objectiveAt;
using ipopt_dff_oracle::IpoptDffStatus;
using ipopt_dff_oracle::solveWithIpopt;

// The collection's sizes and objective at the starting point.
struct Figures {
  // The name also selects the problem to build, so it must match the library's spelling.
  const char* name;
  std::uint64_t n;
  std::uint64_t equalities;
  // Counts graph rows, so a two-sided row counts twice: HS118 has 12 * 2 + 5 = 29.
  std::uint64_t inequalities;
  // Worked out from the statement at the starting point. HS044 starts at the origin and has no
  // constant term, which gives 0.
  double startObjective;
};

// Kept in the same order as problemNames, which the first test requires.
const std::vector<Figures>& figures() {
  static const std::vector<Figures> table = {
      {"HS071", 4, 1, 1, 16.0},
      {"HS035", 3, 0, 1, 2.25},
      {"HS038", 4, 0, 0, 19192.0},
      {"HS044", 4, 0, 6, 0.0},
      {"HS076", 4, 0, 3, -1.25},
      {"HS100", 7, 0, 4, 714.0},
      {"HS106", 8, 0, 6, 15000.0},
      {"HS118", 15, 0, 29, 942.71625},
  };
  return table;
}

double relativeError(double value, double reference) {
  // Relative for references above 1 in size and absolute below. For the optimum 0 of HS038 the
  // divisor is 1, so there is no division by zero.
  return std::abs(value - reference) / std::max(1.0, std::abs(reference));
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  out.precision(10);
  // Ten digits are enough to compare a failing point with the collection's seven or eight.
  for (std::size_t j = 0; j < x.size(); ++j) out << (j ? ", " : "(") << x[j];
  out << ")";
  return out.str();
}

TEST(HockSchittkowski, TheTableHoldsTheEightProblemsInOrder) {
  std::vector<std::string> names;
  for (const Figures& f : figures()) names.emplace_back(f.name);
  // Compares whole vectors, so a missing, additional or reordered problem fails here.
  EXPECT_EQ(hock_schittkowski::problemNames(), names);
}

TEST(HockSchittkowski, ProblemsHaveTheCollectionsSizesAndStartingObjective) {
  for (const Figures& f : figures()) {
    SCOPED_TRACE(f.name);
    const HsProblem p = makeProblem(f.name);
    EXPECT_EQ(p.name, f.name);
    // Assertions rather than expectations, because the lines below dereference both pointers.
    ASSERT_NE(p.dff, nullptr);
    ASSERT_NE(p.solution, nullptr);
    // The solution must refer to the very graph that the problem owns, not to an equal one.
    EXPECT_EQ(p.solution->dff, p.dff.get());
    EXPECT_EQ(p.dff->nbVariables, f.n);
    // As many floats as variables means that no variable is integer or Boolean.
    EXPECT_EQ(p.dff->nbFloats, f.n);
    EXPECT_EQ(p.dff->nbEqualities, f.equalities);
    EXPECT_EQ(p.dff->nbInequalities, f.inequalities);
    EXPECT_EQ(p.dff->nbConstraints, f.equalities + f.inequalities);
    ASSERT_EQ(p.dff->nbObjectives, 1u);
    EXPECT_TRUE(p.dff->minimizeObjective[0]);
    ASSERT_EQ(p.start.size(), f.n);
    // The tolerance grows with the value: about 1.9e-8 for HS038's 19192, but 1e-12 for HS044's 0.
    EXPECT_NEAR(objectiveAt(*p.dff, p.start), f.startObjective, 1e-12 * std::max(1.0, std::abs(f.startObjective)));
  }
}

TEST(HockSchittkowski, TheKnownOptimumIsReachedAtTheKnownPoint) {
  for (const std::string& name : hock_schittkowski::problemNames()) {
    SCOPED_TRACE(name);
    const HsProblem p = makeProblem(name);
    ASSERT_EQ(p.optimalPoint.size(), p.dff->nbVariables);
    // Each problem brings its own tolerance, since its x* is known to a different number of
    // digits. For HS038 and HS044 it is 0, so the value must match exactly.
    EXPECT_LE(relativeError(objectiveAt(*p.dff, p.optimalPoint), p.optimum), p.objectiveTolerance)
        << "f(x*) = " << objectiveAt(*p.dff, p.optimalPoint);
    EXPECT_LE(maxViolationAt(*p.dff, p.optimalPoint), p.feasibilityTolerance);
  }
}

TEST(HockSchittkowski, ViolationsCountRowsOfEachSenseAndTheBounds) {
  const HsProblem hs071 = makeProblem("HS071");
  // At (1, 2, 2, 4) x1 x2 x3 x4 = 16 and the squares sum to 25; at
  // (1, 1, 2, 5) the product is 10 and the squares 31; at (1, 5, 5, 1) the
  // product is 25 and the squares 52.
  EXPECT_DOUBLE_EQ(maxViolationAt(*hs071.dff, std::vector<double>{1.0, 2.0, 2.0, 4.0}), 15.0);
  // Here the inequality decides: the product is 15 short and the squares only 9.
  EXPECT_DOUBLE_EQ(maxViolationAt(*hs071.dff, std::vector<double>{1.0, 1.0, 2.0, 5.0}), 15.0);
  // The product row is met exactly, and the squares exceed 40 by 12, so the equation also counts
  // from above.
  EXPECT_DOUBLE_EQ(maxViolationAt(*hs071.dff, std::vector<double>{1.0, 5.0, 5.0, 1.0}), 12.0);
  // HS038 has only the bounds -10 <= x <= 10.
  const HsProblem hs038 = makeProblem("HS038");
  // 12 is 2 above its upper bound and -13 is 3 below its lower one; the result is the larger
  // excess, not the sum.
  EXPECT_DOUBLE_EQ(maxViolationAt(*hs038.dff, std::vector<double>{12.0, 1.0, 1.0, -13.0}), 3.0);
  // Points on a bound are feasible.
  EXPECT_DOUBLE_EQ(maxViolationAt(*hs038.dff, std::vector<double>{10.0, -10.0, 1.0, 1.0}), 0.0);
  const HsProblem hs118 = makeProblem("HS118");
  // A ramp row above its upper side: x4 - x1 + 7 = 20 > 13.
  std::vector<double> x = hs118.optimalPoint;
  // Raises the first variable of periods 1 to 4 from x*. If x[6] stayed at 1, its ramp would be 1
  // - 21 + 7 = -13, and that violation of 13 would hide the 7 under test. The larger values only
  // add to the demand rows.
  x[3] = 21.0;
  x[6] = 21.0;  // keeps the next ramp row within its sides
  x[9] = 21.0;
  x[12] = 21.0;
  EXPECT_DOUBLE_EQ(maxViolationAt(*hs118.dff, x), 7.0);
}

TEST(HockSchittkowski, RefusesUnknownNamesAndPointsOfTheWrongSize) {
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared word for word.
  try {
    (void)makeProblem("HS999");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "There is no Hock-Schittkowski problem named \"HS999\" here.");
  }
  const HsProblem p = makeProblem("HS035");
  try {
    (void)objectiveAt(*p.dff, std::vector<double>{1.0});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A point of this problem has 3 values, not 1.");
  }
}

TEST(IpoptDffOracle, ReachesEachKnownOptimumFromTheCollectionsStart) {
  for (const std::string& name : hock_schittkowski::problemNames()) {
    SCOPED_TRACE(name);
    const HsProblem p = makeProblem(name);
    const auto r = solveWithIpopt(*p.dff, p.start);
    // Stops this test on any other status, since the values checked below would mean nothing; the
    // detail says how the solve ended.
    ASSERT_EQ(r.status, IpoptDffStatus::Optimal) << r.detail;
    EXPECT_GT(r.iterations, 0);
    EXPECT_LE(relativeError(r.objective, p.optimum), 1e-6) << "f = " << r.objective << " at " << pointText(r.x);
    // The reported objective must agree with an independent evaluation of the graph at the
    // returned point, up to a few units in the last place.
    EXPECT_DOUBLE_EQ(r.objective, objectiveAt(*p.dff, r.x));
    EXPECT_LE(maxViolationAt(*p.dff, r.x), 1e-8) << pointText(r.x);
    ASSERT_EQ(r.x.size(), p.optimalPoint.size());
    for (std::size_t j = 0; j < r.x.size(); ++j) {
      // Looser than the check on the objective, which is flat near a minimum. For x3 = 5109.9707
      // of HS106 it allows about 0.5.
      EXPECT_NEAR(r.x[j], p.optimalPoint[j], 1e-4 * std::max(1.0, std::abs(p.optimalPoint[j]))) << "x" << j + 1;
    }
  }
}

TEST(IpoptDffOracle, TheMonotoneBarrierEndsHs044AtItsOtherLocalMinimum) {
  const HsProblem p = makeProblem("HS044");
  ipopt_dff_oracle::IpoptDffOptions options;
  // The only change from the run above, which reaches -15 from the same start. The bilinear
  // objective is not convex, so a local solver may end in either minimum.
  options.adaptiveBarrier = false;
  const auto r = solveWithIpopt(*p.dff, p.start, options);
  ASSERT_EQ(r.status, IpoptDffStatus::Optimal) << r.detail;
  EXPECT_NEAR(r.objective, -13.0, 1e-8);
  // 3 - 4 - 3 * 4 = -13, with the second and fourth rows active (12 - 12 and 8 - 8).
  const std::vector<double> local = {3.0, 0.0, 4.0, 0.0};
  ASSERT_EQ(r.x.size(), local.size());
  for (std::size_t j = 0; j < local.size(); ++j) EXPECT_NEAR(r.x[j], local[j], 1e-8) << "x" << j + 1;
  // Small integers are computed exactly, so the point can be checked without tolerance.
  EXPECT_EQ(maxViolationAt(*p.dff, local), 0.0);
  EXPECT_EQ(objectiveAt(*p.dff, local), -13.0);
}

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using N = DffNodeType;

TEST(IpoptDffOracle, ReportsTheObjectiveInTheGraphsOwnSense) {
  // max 3 - (x - 1)^2 - (y + 2)^2 over x, y in [-5, 5]: 3 at (1, -2).
  DffTestBuilder b;
  const auto x = b.floatVar(-5, 5);
  const auto y = b.floatVar(-5, 5);
  const auto dx = b.add(N::SSum, {x}, {1.0, -1.0});
  const auto dy = b.add(N::SSum, {y}, {1.0, 2.0});
  const auto two = b.constant(2.0);
  // The weights -1 and -1 turn the squares into a concave function and 3 is its constant, so f is
  // 3 where both shifted variables are 0.
  const auto f = b.add(N::SSum, {b.add(N::Pow, {dx, two}), b.add(N::Pow, {dy, two})}, {-1.0, -1.0, 3.0});
  // false marks the objective as maximised. The oracle must report 3 and not the -3 of an
  // equivalent minimisation.
  b.objective(f, false);
  const auto dff = b.build();
  const auto r = solveWithIpopt(*dff, std::vector<double>{4.0, 4.0});
  ASSERT_EQ(r.status, IpoptDffStatus::Optimal) << r.detail;
  EXPECT_NEAR(r.objective, 3.0, 1e-10);
  ASSERT_EQ(r.x.size(), 2u);
  EXPECT_NEAR(r.x[0], 1.0, 1e-8);
  EXPECT_NEAR(r.x[1], -2.0, 1e-8);
}

TEST(IpoptDffOracle, TellsInfeasibleAndUnboundedProblems) {
  {
    // x^2 + y^2 <= 1 with x + y = 3.
    DffTestBuilder b;
    const auto x = b.floatVar();
    const auto y = b.floatVar();
    const auto two = b.constant(2.0);
    // The single constant of a Sum node is the added term; unlike SSum it takes no weights.
    const auto disc = b.add(N::Sum, {b.add(N::Pow, {x, two}), b.add(N::Pow, {y, two})}, {0.0});
    const auto le = b.add(N::Leq, {disc, b.constant(1.0)});
    // On the unit disc x + y is at most the square root of 2, about 1.41, so it cannot reach 3 and
    // no feasible point exists.
    const auto eq = b.add(N::Eq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(3.0)});
    b.constraint(eq);
    b.constraint(le);
    b.objective(b.add(N::Sum, {x, y}, {0.0}), true);
    const auto dff = b.build();
    const auto r = solveWithIpopt(*dff, std::vector<double>{0.0, 0.0});
    EXPECT_EQ(r.status, IpoptDffStatus::Infeasible) << r.detail;
  }
  {
    // min -x over x >= 0.
    DffTestBuilder b;
    const auto x = b.floatVar(0.0, kInf);
    // -x falls without limit as x grows, and there is neither a row nor an upper bound to stop it.
    b.objective(b.add(N::SSum, {x}, {-1.0, 0.0}), true);
    const auto dff = b.build();
    const auto r = solveWithIpopt(*dff, std::vector<double>{1.0});
    EXPECT_EQ(r.status, IpoptDffStatus::Unbounded) << r.detail;
  }
}

TEST(IpoptDffOracle, RefusesAStartOfTheWrongSize) {
  const HsProblem p = makeProblem("HS071");
  // A wrong size is a caller's error and is thrown, not returned as a status.
  try {
    (void)solveWithIpopt(*p.dff, std::vector<double>{1.0, 2.0});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The starting point has 2 values; the graph has 4 variables.");
  }
}

}  // namespace hock_schittkowski_test
}  // namespace vorlan
