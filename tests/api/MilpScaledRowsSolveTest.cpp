// Mixed-integer programs read from LP files whose rows carry coefficients
// of 1e12 and 1e13: every claim holds against a brute force over the
// integers with the floats' plane enumerated at each (the vertices of the
// rows divided back by their scale; the scaled numbers are exact, so both
// hold one model). Two integers and two floats under three rows, ranged or
// equalities, around a point that satisfies them; maximised, with and
// without the local search, on one and two threads. A solve may end
// FEASIBLE, never INCONSISTENT; its bound never passes the optimum and an
// OPTIMAL value is the optimum. (The CBC command line is no oracle here:
// its preprocessing misses the optimum of some of these models.)
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/ClaimLpModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_scaled_rows_solve_test {

constexpr int kIntegers = 2;
constexpr int kColumns = 4;  // x0, x1 integers, y0, y1 floats
constexpr int kRows = 3;

constexpr double kIntegerLow = -1;
constexpr double kIntegerHigh = 3;
constexpr double kFloatLow = -3;
constexpr double kFloatHigh = 6;

struct Row {
  double a[kColumns];
  double lo;
  double hi;
  double scale = 1;
};

struct ScaledModel {
  std::string text;  // the rows times their scale, ranged as "hi >= e >= lo"
  double cost[kColumns];
  std::vector<Row> rows;  // as drawn, unscaled
};

std::string columnName(int j) { return j < kIntegers ? "x" + std::to_string(j) : "y" + std::to_string(j - kIntegers); }

// Coefficients in halves from -3 to 3, a third of them 0; the point's
// integers in [-1, 2], its floats in eighths of [-2, 4]; each row's sides a
// few eighths from the point's activity, or both at it; the scale 1e12,
// 1e13 or (for one row in three) 1.
ScaledModel randomScaledModel(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> half(-6, 6);
  std::uniform_int_distribution<int> present(0, 2);
  std::uniform_int_distribution<int> integer(-1, 2);
  std::uniform_int_distribution<int> eighth(-16, 32);
  std::uniform_int_distribution<int> width(0, 12);
  std::uniform_int_distribution<int> scaleChoice(0, 2);
  std::uniform_int_distribution<int> cost(-4, 4);
  double point[kColumns];
  for (int j = 0; j < kColumns; ++j) point[j] = j < kIntegers ? integer(random) : eighth(random) / 8.0;
  ScaledModel m;
  std::ostringstream scaled;
  scaled.precision(17);
  scaled << "Maximize\n obj:";
  for (int j = 0; j < kColumns; ++j) {
    m.cost[j] = cost(random) / 2.0;
    scaled << " + " << m.cost[j] << " " << columnName(j);
  }
  scaled << "\nSubject To\n";
  for (int i = 0; i < kRows; ++i) {
    Row row{};
    double* a = row.a;
    bool any = false;
    for (int j = 0; j < kColumns; ++j) {
      a[j] = present(random) == 0 ? 0.0 : half(random) / 2.0;
      any = any || a[j] != 0.0;
    }
    if (!any) a[i % kColumns] = 1.5;
    double activity = 0;
    for (int j = 0; j < kColumns; ++j) activity += a[j] * point[j];
    const bool equality = width(random) < 3;
    const double lo = equality ? activity : activity - width(random) / 8.0;
    const double hi = equality ? activity : activity + width(random) / 8.0;
    const int choice = scaleChoice(random);
    const double scale = choice == 0 ? 1.0 : choice == 1 ? 1e12 : 1e13;
    std::ostringstream terms;
    terms.precision(17);
    for (int j = 0; j < kColumns; ++j) {
      if (a[j] != 0.0) terms << " + " << a[j] * scale << " " << columnName(j);
    }
    if (equality) {
      scaled << " r" << i << ":" << terms.str() << " = " << lo * scale << "\n";
    } else {
      scaled << " r" << i << ": " << hi * scale << " >=" << terms.str() << " >= " << lo * scale << "\n";
    }
    row.lo = lo;
    row.hi = hi;
    row.scale = scale;
    m.rows.push_back(row);
  }
  scaled << "Bounds\n";
  for (int j = 0; j < kColumns; ++j) {
    scaled << " " << (j < kIntegers ? kIntegerLow : kFloatLow) << " <= " << columnName(j)
           << " <= " << (j < kIntegers ? kIntegerHigh : kFloatHigh) << "\n";
  }
  scaled << "General\n";
  for (int j = 0; j < kIntegers; ++j) scaled << " " << columnName(j) << "\n";
  scaled << "End\n";
  m.text = scaled.str();
  return m;
}

// The optimum: at each pair of integers, the best vertex of the floats'
// polygon, every vertex being where two of its sides (rows or bounds)
// meet. The numbers are eighths and halves: the vertices are exact up to
// the rounding of one 2x2 solve.
double bruteForceOptimum(const ScaledModel& m) {
  constexpr double kSlack = 1e-9;
  double best = -std::numeric_limits<double>::infinity();
  for (double x0 = kIntegerLow; x0 <= kIntegerHigh; ++x0) {
    for (double x1 = kIntegerLow; x1 <= kIntegerHigh; ++x1) {
      // p y0 + q y1 <= r.
      std::vector<std::array<double, 3>> sides;
      for (const Row& row : m.rows) {
        const double rest = row.a[0] * x0 + row.a[1] * x1;
        sides.push_back({row.a[2], row.a[3], row.hi - rest});
        sides.push_back({-row.a[2], -row.a[3], rest - row.lo});
      }
      sides.push_back({1, 0, kFloatHigh});
      sides.push_back({-1, 0, -kFloatLow});
      sides.push_back({0, 1, kFloatHigh});
      sides.push_back({0, -1, -kFloatLow});
      for (std::size_t i = 0; i < sides.size(); ++i) {
        for (std::size_t k = i + 1; k < sides.size(); ++k) {
          const auto& [p1, q1, r1] = sides[i];
          const auto& [p2, q2, r2] = sides[k];
          const double det = p1 * q2 - p2 * q1;
          if (det == 0.0) continue;
          const double y0 = (r1 * q2 - r2 * q1) / det;
          const double y1 = (p1 * r2 - p2 * r1) / det;
          bool feasible = true;
          for (const auto& [p, q, r] : sides) feasible = feasible && p * y0 + q * y1 <= r + kSlack;
          if (!feasible) continue;
          best = std::max(best, m.cost[0] * x0 + m.cost[1] * x1 + m.cost[2] * y0 + m.cost[3] * y1);
        }
      }
    }
  }
  return best;
}

// The model with each row's sides moved out to the last activity the
// model's comparison accepts on the scaled row (|a - side| <= 2e-6 max(1,
// |a|, |side|)), divided back by the row's scale: the optimum of this
// model bounds what a point within the rows' tolerance may reach.
ScaledModel relaxedModel(const ScaledModel& m) {
  ScaledModel relaxed = m;
  for (Row& row : relaxed.rows) {
    row.lo = claims::Rational(claims::LpModel::relaxedLow(row.lo * row.scale) / row.scale).get_d();
    row.hi = claims::Rational(claims::LpModel::relaxedHigh(row.hi * row.scale) / row.scale).get_d();
  }
  return relaxed;
}

struct Claim {
  int status = -1;
  double value = std::nan("");
  double bound = std::nan("");
};

class MilpScaledRowsSolveTest : public ScratchFolderApiTest {
protected:
  static Claim solve(const std::filesystem::path& model, int threads, bool localSearch) {
    const OptimizerPtr o = solveModelFile(model.string(), threads, 10, localSearch);
    Claim claim;
    VnSolution* solution = vn_best_solution(o.get());
    if (solution == nullptr) return claim;
    claim.status = vn_solution_status(solution);
    claim.value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    claim.bound = vn_solution_double_objective_bound(solution, 0);
    return claim;
  }
};

TEST_F(MilpScaledRowsSolveTest, EveryClaimHoldsAgainstTheBruteForceOnTheUnscaledRows) {
  int optimal = 0;
  int unsolved = 0;
  for (unsigned seed = 0; seed < 48; ++seed) {
    const ScaledModel m = randomScaledModel(20270102u + seed);
    const std::filesystem::path scaled = writeFile("scaled.lp", m.text);
    const double optimum = bruteForceOptimum(m);
    ASSERT_TRUE(std::isfinite(optimum)) << m.text;
    const double relaxedOptimum = bruteForceOptimum(relaxedModel(m));
    // A bound holds the exact optimum, up to the rounding of the brute
    // force's vertices (no tolerance window: the rows' tolerance widens what
    // a point may reach, never what a bound may exclude).
    const double slack = 1e-9 * std::max(1.0, std::fabs(optimum));
    const double gap = 1e-4 * std::max(1.0, std::fabs(optimum));
    for (const bool localSearch : {false, true}) {
      for (const int threads : {1, 2}) {
        const Claim claim = solve(scaled, threads, localSearch);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << (localSearch ? ", defaults, " : ", \"ls\" 0, ")
                                          << threads << " thread(s)\n"
                                          << m.text << "optimum " << optimum << "\nstatus "
                                          << claim.status << ", value " << claim.value << ", bound "
                                          << claim.bound);
        // No solution found is no claim; a proof of infeasibility is a
        // wrong one.
        ASSERT_NE(claim.status, VN_SOLUTION_STATUS_INCONSISTENT);
        EXPECT_GE(claim.bound, optimum - slack);
        if (claim.status == VN_SOLUTION_STATUS_INFEASIBLE) {
          ++unsolved;
          continue;
        }
        // A point at the edge of the rows' tolerance windows may beat the
        // exact optimum by what the windows allow: the optimum of the model
        // with the windows' edges as sides (up to the rounding of the
        // brute force's vertices).
        EXPECT_LE(claim.value, relaxedOptimum + 1e-9 * std::max(1.0, std::fabs(relaxedOptimum)))
            << "relaxed optimum " << relaxedOptimum;
        if (claim.status == VN_SOLUTION_STATUS_OPTIMAL) {
          ++optimal;
          EXPECT_GE(claim.value, optimum - gap);
        }
      }
    }
  }
  // Not every solve need prove its optimum, nor find a point (a row of
  // coefficients past 1e11 that the presolve could not scale leaves the
  // mixed-integer engine without a proof), but most do.
  EXPECT_GT(optimal, unsolved);
  std::cout << optimal << " proven, " << unsolved << " without a point\n";
}

}  // namespace milp_scaled_rows_solve_test
}  // namespace vorlan::test
