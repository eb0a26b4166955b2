// Row sides that the model reads within its window, solved through the C
// interface from MPS and LP files, on 1 and 4 threads, at the defaults and
// with "ls" 0:
//  - RANGES of every kind and sign (E with R > 0 is [rhs, rhs + R], E with
//    R < 0 [rhs + R, rhs], L [rhs - |R|, rhs], G [rhs, rhs + |R|]) whose end,
//    computed in doubles, lands a few units in the last place past the one
//    value of an integer (or the optimum of a float) that the decimals of
//    the file reach exactly: -0.2 x in [2.2 - 2, 2.2] ends at
//    0.20000000000000018, past -0.2 * -1 = 0.2, which the model's window
//    (2e-6 relative) accepts;
//  - pairs of rows scaled by 1e6 to 1e14 that fix a float at the end of its
//    window and bound an integer through it: s y <= -3 s, -t x + t y <= -3 t
//    with y in [-3, 2] leave x = 0, y = -3;
//  - a random oracle over MPS models of a few integers in small boxes with
//    ranged rows whose ends land on a point's activity: every claim against
//    the exact enumeration of the box, each point read within the model's
//    window (the instance is printed on failure); VORLAN_RANGED_ROWS_MODELS
//    sets the count of models (300).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmpxx.h>
#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/ClaimLpModels.h"
#include "api/ClaimOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace ranged_row_window_solve_test {

using claims::exact;
using claims::LpModel;
using claims::Rational;
using claims::rationalText;

struct Setting {
  int threads;
  bool localSearch;
};
constexpr Setting kSettings[] = {{1, true}, {1, false}, {4, true}, {4, false}};

std::string settingText(const Setting& s) {
  return std::to_string(s.threads) + " thread(s), " + (s.localSearch ? "defaults" : "\"ls\" 0");
}

struct Outcome {
  int status = -1;
  double value = 0;
  double bound = 0;
};

Outcome solveFile(const std::filesystem::path& path, const Setting& setting) {
  OptimizerPtr o = solveModelFile(path.string(), setting.threads, kProofAllowance, setting.localSearch);
  Outcome out;
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  const int objective = vn_objective(o.get(), 0);
  const int type = vn_expr_type(o.get(), objective);
  if (type == VN_TYPE_INT || type == VN_TYPE_BOOL) {
    out.value = static_cast<double>(vn_solution_int_value(solution, objective));
    out.bound = static_cast<double>(vn_solution_int_objective_bound(solution, 0));
  } else {
    out.value = vn_solution_double_value(solution, objective);
    out.bound = vn_solution_double_objective_bound(solution, 0);
  }
  return out;
}

std::string number(double d) {
  std::ostringstream out;
  out.precision(17);
  out << d;
  return out.str();
}

// One ranged row a x over one column (minimised with cost c), written as
// MPS with its decimals as given.
struct RangedCase {
  const char* name;
  char sense;
  double a;
  double rhs;
  double range;
  double lower, upper;
  double cost;
  double optimum;  // of the integer column; the float column's is within its window
};

std::string rangedMps(const RangedCase& c, bool integer) {
  std::ostringstream mps;
  mps << "NAME ranged\nROWS\n N  obj\n " << c.sense << "  r\nCOLUMNS\n";
  if (integer) mps << "    MARKER  'MARKER'  'INTORG'\n";
  mps << "    x  obj  " << number(c.cost) << "\n    x  r  " << number(c.a) << "\n";
  if (integer) mps << "    MARKER  'MARKER'  'INTEND'\n";
  mps << "RHS\n    RHS  r  " << number(c.rhs) << "\nRANGES\n    RNG  r  " << number(c.range) << "\nBOUNDS\n LO BND x "
      << number(c.lower) << "\n UP BND x " << number(c.upper) << "\nENDATA\n";
  return mps.str();
}

// Each end lands past a * x at the optimum in doubles, not in decimals:
// 2.2 - 2 = 0.20000000000000018 > 0.2, 2.2 - 0.1 = 2.1000000000000001 >
// -0.7 * -3 = 2.0999999999999996, -2.6 + 3.3 = 0.69999999999999973 < 0.7.
const RangedCase kRangedCases[] = {
    {"E, R < 0: [rhs + R, rhs]", 'E', -0.2, 2.2, -2, -1, 0, 2, -2},
    {"L, R > 0: [rhs - R, rhs]", 'L', -0.7, 2.2, 0.1, -4, 0, 1, -3},
    {"L, R < 0: [rhs + R, rhs]", 'L', -0.7, 2.2, -0.1, -4, 0, 1, -3},
    {"G, R > 0: [rhs, rhs + R]", 'G', -0.7, -2.6, 3.3, -1, 3, 1, -1},
    {"G, R < 0: [rhs, rhs - R]", 'G', -0.7, -2.6, -3.3, -1, 3, 1, -1},
    {"E, R > 0: [rhs, rhs + R]", 'E', -0.7, -2.6, 3.3, -1, 3, 1, -1},
};

class RangedRowWindowSolve : public ScratchFolderApiTest {};

TEST_F(RangedRowWindowSolve, ARangesEndPastAnIntegerByItsRoundingKeepsThatIntegerFeasible) {
  for (const RangedCase& c : kRangedCases) {
    const std::filesystem::path path = writeFile("ranged.mps", rangedMps(c, true));
    for (const Setting& s : kSettings) {
      const Outcome out = solveFile(path, s);
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << c.name << ", " << settingText(s);
      EXPECT_EQ(out.value, c.optimum) << c.name << ", " << settingText(s);
      EXPECT_EQ(out.bound, c.optimum) << c.name << ", " << settingText(s);
    }
  }
}

// The float column maximised towards the same end (the cost negated): the
// optimum is -cost * x at the end, within the window of the row there.
TEST_F(RangedRowWindowSolve, ARangesEndReachesAFloatWithinItsWindow) {
  for (const RangedCase& c : kRangedCases) {
    RangedCase flipped = c;
    flipped.cost = -c.cost;
    // The float's optimum: the far end of the row's interval over x.
    const double lowEnd = c.sense == 'G' || (c.sense == 'E' && c.range > 0) ? c.rhs : c.rhs - std::fabs(c.range);
    const double highEnd = c.sense == 'L' || (c.sense == 'E' && c.range < 0) ? c.rhs : c.rhs + std::fabs(c.range);
    double x = c.cost > 0 ? std::max(lowEnd / c.a, highEnd / c.a) : std::min(lowEnd / c.a, highEnd / c.a);
    x = std::clamp(x, c.lower, c.upper);
    const double optimum = flipped.cost * x;
    const std::filesystem::path path = writeFile("ranged.mps", rangedMps(flipped, false));
    for (const Setting& s : kSettings) {
      const Outcome out = solveFile(path, s);
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << c.name << ", " << settingText(s);
      EXPECT_NEAR(out.value, optimum, 2e-5 * std::max(1.0, std::fabs(optimum))) << c.name << ", " << settingText(s);
      EXPECT_LE(out.bound, out.value) << c.name << ", " << settingText(s);
      EXPECT_NEAR(out.bound, optimum, 2e-5 * std::max(1.0, std::fabs(optimum))) << c.name << ", " << settingText(s);
    }
  }
}

// A RANGES entry of a free row bounds nothing: the row stays dropped.
TEST_F(RangedRowWindowSolve, ARangeOfAFreeRowBoundsNothing) {
  const std::filesystem::path path = writeFile("free.mps",
                                               "NAME free\nROWS\n N  obj\n N  free\n L  r\nCOLUMNS\n"
                                               "    MARKER  'MARKER'  'INTORG'\n    x  obj  1\n    x  free  1\n"
                                               "    x  r  -0.7\n    MARKER  'MARKER'  'INTEND'\nRHS\n"
                                               "    RHS  r  2.2\n    RHS  free  5\nRANGES\n    RNG  r  0.1\n"
                                               "    RNG  free  3\nBOUNDS\n LO BND x -4\n UP BND x 0\nENDATA\n");
  for (const Setting& s : kSettings) {
    const Outcome out = solveFile(path, s);
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << settingText(s);
    EXPECT_EQ(out.value, -3) << settingText(s);
    EXPECT_EQ(out.bound, -3) << settingText(s);
  }
}

// An LP file's ranged row, -a <= expr <= b, reads the same way.
TEST_F(RangedRowWindowSolve, AnLpRangedRowsEndPastAnIntegerKeepsThatIntegerFeasible) {
  const std::filesystem::path path = writeFile("ranged.lp",
                                               "Minimize\n obj: 2 x0\nSubject To\n r1: x0 >= -1\n"
                                               " r2: 0.20000000000000018 <= - 0.2 x0 <= 2.2\n"
                                               "Bounds\n -2 <= x0 <= 0\nGeneral\n x0\nEnd\n");
  for (const Setting& s : kSettings) {
    const Outcome out = solveFile(path, s);
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << settingText(s);
    EXPECT_EQ(out.value, -2) << settingText(s);
    EXPECT_EQ(out.bound, -2) << settingText(s);
  }
}

// s y <= k s fixes y at k within its window, -t x + t y <= k t then reads
// x >= 0: minimising x - y gives -k at x = 0, y = k (y may take the window
// above k, 2e-6 |k| at most, which the value allows).
TEST_F(RangedRowWindowSolve, PairsOfScaledRowsKeepTheOptimumTheirWindowsMeetAt) {
  for (int e1 = 6; e1 <= 14; ++e1) {
    for (int e2 = 6; e2 <= 14; ++e2) {
      for (const int k : {-3, 2}) {
        const double s1 = std::pow(10.0, e1);
        const double s2 = std::pow(10.0, e2);
        std::ostringstream lp;
        lp << "Minimize\n obj: 1 x0 - 1 y0\nSubject To\n r0: " << number(s1) << " y0 <= " << number(k * s1)
           << "\n r1: - " << number(s2) << " x0 + " << number(s2) << " y0 <= " << number(k * s2)
           << "\nBounds\n -1 <= x0 <= 1\n " << k << " <= y0 <= " << k + 5 << "\nGeneral\n x0\nEnd\n";
        const std::filesystem::path path = writeFile("pair.lp", lp.str());
        const double optimum = -k;
        const Setting& s = kSettings[static_cast<std::size_t>(e1 + e2 + k + 3) % 4];
        const Outcome out = solveFile(path, s);
        const std::string what = "1e" + std::to_string(e1) + ", 1e" + std::to_string(e2) + ", k " +
                                 std::to_string(k) + ", " + settingText(s) + ":\n" + lp.str();
        EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << what;
        EXPECT_NEAR(out.value, optimum, 1e-5 * std::abs(k)) << what;
        EXPECT_LE(out.bound, optimum) << what;
        EXPECT_GE(out.bound, optimum - 1e-5 * std::abs(k)) << what;
      }
    }
  }
}

// The pair 1e8 y0 <= -3e8, -1e7 x0 + 1e7 y0 <= -3e7 on every setting.
TEST_F(RangedRowWindowSolve, ThePairScaledBy1e8And1e7IsOptimalAt3OnEverySetting) {
  const std::filesystem::path path = writeFile("pair.lp",
                                               "Minimize\n obj: 1 x0 - 1 y0\nSubject To\n"
                                               " r0: 100000000 y0 <= -300000000\n"
                                               " r1: - 10000000 x0 + 10000000 y0 <= -30000000\n"
                                               "Bounds\n -1 <= x0 <= 1\n -3 <= y0 <= 2\nGeneral\n x0\nEnd\n");
  for (const Setting& s : kSettings) {
    const Outcome out = solveFile(path, s);
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << settingText(s);
    EXPECT_NEAR(out.value, 3, 1e-5) << settingText(s);
    EXPECT_LE(out.bound, 3) << settingText(s);
  }
}

// --- the oracle ---

// A few integers in small boxes, one to three ranged or one-sided rows of
// coefficients in tenths. A ranged row's end is drawn onto the activity of
// a point of the box in decimals (rhs = activity + |R| for a lower end), so
// that in doubles it lands on it or a few units in the last place beside.
struct RangedModel {
  struct Row {
    char sense = 'L';
    std::vector<int> tenths;  // coefficients, in tenths
    int rhsTenths = 0;
    std::optional<int> rangeTenths;
    double lo = -INFINITY, hi = INFINITY;  // as the reader computes them
  };
  int n = 0;
  std::vector<int> lower, upper, cost;
  std::vector<Row> rows;

  static double tenths(int t) { return std::strtod(decimal(t).c_str(), nullptr); }

  explicit RangedModel(std::uint32_t seed) {
    std::mt19937 rng(seed * 2654435761u + 7);
    const auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    n = uniform(1, 3);
    std::vector<int> point(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      lower.push_back(uniform(-3, 0));
      upper.push_back(lower.back() + uniform(0, 3));
      cost.push_back(uniform(-3, 3));
      point[static_cast<std::size_t>(j)] = uniform(lower.back(), upper.back());
    }
    const int m = uniform(1, 3);
    for (int i = 0; i < m; ++i) {
      Row row;
      row.sense = "ELG"[uniform(0, 2)];
      int activity = 0;
      for (int j = 0; j < n; ++j) {
        const int t = uniform(0, 3) == 0 ? 0 : uniform(-25, 25);
        row.tenths.push_back(t);
        activity += t * point[static_cast<std::size_t>(j)];
      }
      const int magnitude = uniform(1, 40);
      const bool ranged = uniform(0, 4) != 0;
      const bool negative = uniform(0, 1) == 1;
      if (ranged) row.rangeTenths = negative ? -magnitude : magnitude;
      // Which end the point's activity lands on.
      const bool lowEnd = row.sense == 'L' || (row.sense == 'E' && negative);
      if (!ranged) {
        row.rhsTenths = activity + (row.sense == 'L' ? uniform(0, 3) : row.sense == 'G' ? -uniform(0, 3) : 0);
      } else {
        row.rhsTenths = lowEnd ? activity + magnitude : activity - magnitude;
      }
      const double rhs = tenths(row.rhsTenths);
      const double r = ranged ? tenths(*row.rangeTenths) : 0.0;
      if (!ranged || r == 0.0) {
        if (row.sense != 'G') row.hi = rhs;
        if (row.sense != 'L') row.lo = rhs;
      } else if (row.sense == 'G') {
        row.lo = rhs;
        row.hi = rhs + std::fabs(r);
      } else if (row.sense == 'L') {
        row.lo = rhs - std::fabs(r);
        row.hi = rhs;
      } else if (r > 0) {
        row.lo = rhs;
        row.hi = rhs + r;
      } else {
        row.lo = rhs + r;
        row.hi = rhs;
      }
      rows.push_back(row);
    }
  }

  static std::string decimal(int t) {
    const std::string sign = t < 0 ? "-" : "";
    const int a = std::abs(t);
    return sign + std::to_string(a / 10) + "." + std::to_string(a % 10);
  }

  std::string mps() const {
    std::ostringstream out;
    out << "NAME oracle\nROWS\n N  obj\n";
    for (std::size_t i = 0; i < rows.size(); ++i) out << " " << rows[i].sense << "  r" << i << "\n";
    out << "COLUMNS\n    MARKER  'MARKER'  'INTORG'\n";
    for (int j = 0; j < n; ++j) {
      out << "    x" << j << "  obj  " << cost[static_cast<std::size_t>(j)] << "\n";
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const int t = rows[i].tenths[static_cast<std::size_t>(j)];
        if (t != 0) out << "    x" << j << "  r" << i << "  " << decimal(t) << "\n";
      }
    }
    out << "    MARKER  'MARKER'  'INTEND'\nRHS\n";
    for (std::size_t i = 0; i < rows.size(); ++i) out << "    RHS  r" << i << "  " << decimal(rows[i].rhsTenths) << "\n";
    out << "RANGES\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].rangeTenths) out << "    RNG  r" << i << "  " << decimal(*rows[i].rangeTenths) << "\n";
    }
    out << "BOUNDS\n";
    for (int j = 0; j < n; ++j) {
      out << " LO BND x" << j << " " << lower[static_cast<std::size_t>(j)] << "\n UP BND x" << j << " "
          << upper[static_cast<std::size_t>(j)] << "\n";
    }
    out << "ENDATA\n";
    return out.str();
  }

  // How the model reads the point: 1 accepted for certain, 0 rejected for
  // certain, -1 within the rounding of its double sums of a window's edge.
  // Without `window`, the sides as the doubles hold them, exactly.
  int reading(const std::vector<int>& x, bool window = true) const {
    int result = 1;
    for (const Row& row : rows) {
      Rational activity = 0;
      Rational magnitude = 0;
      for (int j = 0; j < n; ++j) {
        const double a = std::strtod(decimal(row.tenths[static_cast<std::size_t>(j)]).c_str(), nullptr);
        const Rational term = exact(a) * x[static_cast<std::size_t>(j)];
        activity += term;
        magnitude += abs(term);
      }
      const Rational rounding = magnitude * Rational(4 * (n + 1), 1) / Rational(mpz_class(1) << 53);
      if (std::isfinite(row.lo)) {
        const Rational low = window ? LpModel::relaxedLow(row.lo) : exact(row.lo);
        if (activity + rounding < low) return 0;
        if (activity - rounding < low) result = -1;
      }
      if (std::isfinite(row.hi)) {
        const Rational high = window ? LpModel::relaxedHigh(row.hi) : exact(row.hi);
        if (activity - rounding > high) return 0;
        if (activity + rounding > high) result = -1;
      }
    }
    return result;
  }

  // The least objective over the points accepted for certain, and over the
  // points that may be accepted.
  void optima(std::optional<long>& certain, std::optional<long>& possible, std::optional<long>& sides) const {
    std::vector<int> x(lower.begin(), lower.end());
    for (;;) {
      const int r = reading(x);
      long value = 0;
      for (int j = 0; j < n; ++j) value += static_cast<long>(cost[static_cast<std::size_t>(j)]) * x[static_cast<std::size_t>(j)];
      if (r == 1 && (!certain || value < *certain)) certain = value;
      if (r != 0 && (!possible || value < *possible)) possible = value;
      if (reading(x, false) == 1 && (!sides || value < *sides)) sides = value;
      int j = 0;
      for (; j < n; ++j) {
        if (++x[static_cast<std::size_t>(j)] <= upper[static_cast<std::size_t>(j)]) break;
        x[static_cast<std::size_t>(j)] = lower[static_cast<std::size_t>(j)];
      }
      if (j == n) break;
    }
  }
};

TEST_F(RangedRowWindowSolve, RandomRangedRowsKeepEveryClaimAgainstTheEnumeration) {
  // VORLAN_RANGED_ROWS_MODELS runs another count of models.
  const char* count = std::getenv("VORLAN_RANGED_ROWS_MODELS");
  const std::uint32_t kSeeds = count != nullptr ? static_cast<std::uint32_t>(std::strtoul(count, nullptr, 10)) : 300;
  int feasible = 0;
  int windowOnly = 0;
  for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
    const RangedModel model(seed);
    const std::string text = model.mps();
    std::optional<long> certain;
    std::optional<long> possible;
    std::optional<long> sides;
    model.optima(certain, possible, sides);
    const std::filesystem::path path = writeFile("oracle.mps", text);
    const Setting& s = kSettings[seed % 4];
    const Outcome out = solveFile(path, s);
    const std::string what = "seed " + std::to_string(seed) + ", " + settingText(s) + ", optimum " +
                             (certain ? std::to_string(*certain) : "none") + " (with the points at a window's edge " +
                             (possible ? std::to_string(*possible) : "none") + "):\n" + text;
    if (certain) {
      EXPECT_NE(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << what;
      if (out.status != VN_SOLUTION_STATUS_INCONSISTENT) {
        EXPECT_LE(out.bound, *certain) << what;
      }
      if (certain == possible) {
        EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << what;
        EXPECT_EQ(out.value, *certain) << what;
      }
    }
    if (out.status == VN_SOLUTION_STATUS_OPTIMAL || out.status == VN_SOLUTION_STATUS_FEASIBLE) {
      ASSERT_TRUE(possible.has_value()) << "a point where none is feasible; " << what;
      EXPECT_GE(out.value, *possible) << what;
    }
    if (certain) ++feasible;
    // The optimum holds only within a window: the sides as the doubles
    // hold them reject it, or every point.
    if (certain && (!sides || *sides > *certain)) ++windowOnly;
  }
  std::printf("[ tally    ] %u models, %d feasible, %d at an optimum only the window holds\n", kSeeds, feasible,
              windowOnly);
}

}  // namespace ranged_row_window_solve_test
}  // namespace vorlan::test
