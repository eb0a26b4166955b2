// Pure LPs of LP files whose optimal vertex has values such as 1/3 (integer
// coefficients, sides in quarters; free, lower-bounded, upper-bounded, fixed
// and boxed columns), solved through the C interface on 1 and 4 threads, at
// the defaults and with "ls" 0:
//  - lpcolumns_76 of the ordinary models' bench (18 columns, 13 rows) ends
//    OPTIMAL at CBC's optimum 31.15169778, where the bound the rows' windows
//    leave (2e-6 times each row's dual and side: 31.14776) is 1.3e-4 short
//    of it: the exact rows' bound proves the vertex once the rows hold the
//    exact point of its basis next to it;
//  - the LP file of seed 1057202 of the claims oracle, whose rows have no
//    point while its vertex meets them within 1e-9: the vertex is never
//    OPTIMAL;
//  - an oracle over random LPs of that family (8 to 20 columns, 3 to 14
//    rows) against their exact optimum (a rational simplex, GMP's C++
//    classes): every OPTIMAL within the gap limit of it, every bound at or
//    below it, and a published point where one exists; the instance is
//    printed on failure. VORLAN_LP_EXACT_ROWS_MODELS sets the count (240),
//    VORLAN_LP_EXACT_ROWS_SECONDS each solve's limit (the proof allowance).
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
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_exact_rows_point_solve_test {

using Rational = mpq_class;

struct Setting {
  int threads;
  bool localSearch;
};
constexpr Setting kSettings[] = {{1, true}, {1, false}, {4, true}, {4, false}};

std::string settingText(const Setting& s) {
  return std::to_string(s.threads) + " thread(s), " + (s.localSearch ? "defaults" : "\"ls\" 0");
}

using Outcome = FileSolveOutcome;

Outcome solveFile(const std::filesystem::path& path, const Setting& setting, int seconds = kProofAllowance) {
  return solveModelFileOutcome(path.string(), setting.threads, setting.localSearch, seconds);
}

// The gap limit of the solves (the default).
constexpr double kGapLimit = 1e-4;

const char* const kLpColumns76 = R"(Minimize
 obj: - 5 x0 + 31 x2 - 4 x3 + 16 x4 + 5 x6 + 21 x7 + 29 x8 - 7 x9
   - 31 x10 - 10 x11 - 36 x12 + 1 x13 + 38 x14 + 28 x15 + 50 x16 - 7 x17
Subject To
 r0: - 4 x7 + 5 x12 - 4 x14 <= 24.75
 r1: - 1 x1 + 4 x2 + 4 x7 - 1 x13 + 4 x14 - 1 x16 = -18
 r2: + 3 x4 + 1 x5 + 5 x8 - 5 x10 + 1 x11 + 1 x12 + 4 x14 + 3 x16
   >= -119.75
 r3: + 2 x1 - 3 x3 - 3 x5 + 5 x6 + 5 x7 - 2 x8 - 5 x9 - 1 x11
   - 4 x14 + 2 x16 - 2 x17 >= 100.75
 r4: - 5 x1 - 3 x4 - 1 x5 + 5 x7 - 3 x8 - 2 x11 + 3 x14 - 2 x15
   + 1 x16 = -52.5
 r5: + 4 x3 - 2 x4 + 1 x6 - 4 x8 + 4 x9 + 5 x13 - 4 x14 - 4 x15
   >= -32
 r6: - 3 x0 - 2 x1 + 2 x2 - 4 x4 + 4 x5 + 2 x7 + 3 x8 + 2 x9
   - 1 x10 - 2 x11 - 2 x12 - 3 x13 + 5 x14 + 5 x16 >= -15.5
 r7: - 5 x0 + 5 x1 - 3 x3 + 3 x5 + 5 x7 - 3 x8 + 4 x11 - 1 x12
   - 1 x13 + 1 x15 = 62.5
 r8: + 3 x1 - 1 x3 - 1 x10 >= -40.5
 r9: - 5 x1 + 1 x3 - 3 x4 - 2 x5 - 1 x9 - 5 x12 + 3 x14 + 5 x15
   + 5 x16 = -27.5
 r10: + 2 x2 - 3 x3 + 4 x4 + 1 x5 - 1 x6 - 1 x9 - 3 x10 - 1 x11
   - 2 x13 + 3 x14 + 4 x16 >= 42.5
 r11: + 3 x0 - 1 x3 - 3 x5 + 4 x6 - 5 x7 - 4 x9 + 1 x11 + 2 x12
   - 2 x13 + 3 x14 <= -133
 r12: + 1 x0 - 4 x1 - 2 x2 - 1 x3 + 2 x10 - 4 x13 - 4 x15 <= 42.5
)";

// An LP of the family: min c x over rows of integer coefficients (>=, <= or
// =, sides in quarters) and columns free, bounded below, above, fixed or
// boxed (bounds in quarters). The costs are combinations of the rows and the
// bounds' duals, so that most LPs have an optimum.
struct Lp {
  enum Kind { kFree, kLower, kUpper, kFixed, kBoxed };
  struct Row {
    std::vector<long> a;
    int sense = 0;  // 0 >=, 1 <=, 2 =
    Rational side;
  };
  std::vector<int> kind;
  std::vector<Rational> lower, upper;
  std::vector<long> cost;
  std::vector<Row> rows;

  explicit Lp(std::uint32_t seed) {
    std::mt19937 random(seed * 2654435761u + 7);
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int n = pick(8, 20);
    const int m = pick(3, 14);
    kind.resize(n);
    lower.resize(n);
    upper.resize(n);
    cost.assign(n, 0);
    std::vector<Rational> point(n);
    for (int j = 0; j < n; ++j) {
      kind[j] = pick(0, 4);
      point[j] = Rational(pick(-80, 80), 4);
      lower[j] = point[j] - pick(0, 20);
      upper[j] = point[j] + pick(0, 20);
      if (kind[j] == kFixed) lower[j] = upper[j] = point[j];
    }
    for (int i = 0; i < m; ++i) {
      Row row;
      row.a.assign(n, 0);
      row.sense = pick(0, 2);
      const int y = row.sense == 0 ? pick(0, 4) : row.sense == 1 ? -pick(0, 4) : pick(-4, 4);
      Rational activity = 0;
      bool any = false;
      for (int j = 0; j < n; ++j) {
        if (pick(0, 1) == 0) continue;
        row.a[j] = pick(-5, 5);
        activity += row.a[j] * point[j];
        cost[j] += y * row.a[j];
        any = any || row.a[j] != 0;
      }
      if (!any) {
        row.a[0] = 1;
        activity += point[0];
        cost[0] += y;
      }
      // A quarter of slack, or none, on one side of the point.
      const Rational slack = row.sense == 2 ? Rational(0) : Rational(pick(0, 20), 4);
      row.side = row.sense == 0 ? Rational(activity - slack) : Rational(activity + slack);
      rows.push_back(row);
    }
    for (int j = 0; j < n; ++j) {
      if (kind[j] == kLower) cost[j] += pick(0, 3);
      if (kind[j] == kUpper) cost[j] -= pick(0, 3);
      if (kind[j] == kFixed || kind[j] == kBoxed) cost[j] += pick(-3, 3);
    }
  }

  static std::string text(const Rational& q) {
    std::ostringstream out;
    out.precision(17);
    out << q.get_d();
    return out.str();
  }

  std::string file() const {
    const std::size_t n = kind.size();
    const auto terms = [](const std::vector<long>& a) {
      std::ostringstream out;
      bool any = false;
      for (std::size_t j = 0; j < a.size(); ++j) {
        if (a[j] == 0) continue;
        out << (a[j] < 0 ? " - " : " + ") << std::labs(a[j]) << " x" << j;
        any = true;
      }
      if (!any) out << " 0 x0";
      return out.str();
    };
    std::ostringstream lp;
    lp << "Minimize\n obj:" << terms(cost) << "\nSubject To\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      lp << " r" << i << ":" << terms(r.a) << (r.sense == 0 ? " >= " : r.sense == 1 ? " <= " : " = ")
         << text(r.side) << "\n";
    }
    lp << "Bounds\n";
    for (std::size_t j = 0; j < n; ++j) {
      const std::string name = "x" + std::to_string(j);
      switch (kind[j]) {
        case kFree: lp << " " << name << " free\n"; break;
        case kLower: lp << " " << name << " >= " << text(lower[j]) << "\n"; break;
        case kUpper: lp << " -inf <= " << name << " <= " << text(upper[j]) << "\n"; break;
        case kFixed: lp << " " << name << " = " << text(lower[j]) << "\n"; break;
        default: lp << " " << text(lower[j]) << " <= " << name << " <= " << text(upper[j]) << "\n"; break;
      }
    }
    lp << "End\n";
    return lp.str();
  }
};

// The exact optimum of min c x, A x (sense) b, x >= 0 and free columns
// written out, by a two-phase simplex in rationals under Bland's rule.
struct Exact {
  enum Verdict { kOptimal, kInfeasible, kUnbounded } verdict = kInfeasible;
  Rational value;
};

Exact solveExactly(const Lp& lp) {
  // Each column as nonnegative parts: x = l + p (p <= u - l as a row when
  // boxed), x = u - p, x = p - q, or a constant when fixed.
  const std::size_t n = lp.kind.size();
  struct Part {
    std::size_t column;
    int sign;
  };
  std::vector<Part> parts;
  std::vector<Rational> offset(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    switch (lp.kind[j]) {
      case Lp::kFree:
        parts.push_back({j, 1});
        parts.push_back({j, -1});
        break;
      case Lp::kLower:
      case Lp::kBoxed:
        offset[j] = lp.lower[j];
        parts.push_back({j, 1});
        break;
      case Lp::kUpper:
        offset[j] = lp.upper[j];
        parts.push_back({j, -1});
        break;
      default:
        offset[j] = lp.lower[j];
        break;
    }
  }
  struct Constraint {
    std::vector<Rational> a;  // over the parts
    int sense;                // 0 >=, 1 <=, 2 =
    Rational side;
  };
  std::vector<Constraint> cons;
  const std::size_t p = parts.size();
  for (const Lp::Row& r : lp.rows) {
    Constraint c{std::vector<Rational>(p, 0), r.sense, r.side};
    for (std::size_t j = 0; j < n; ++j) c.side -= r.a[j] * offset[j];
    for (std::size_t k = 0; k < p; ++k) c.a[k] = r.a[parts[k].column] * parts[k].sign;
    cons.push_back(c);
  }
  for (std::size_t k = 0; k < p; ++k) {
    const std::size_t j = parts[k].column;
    if (lp.kind[j] != Lp::kBoxed) continue;
    Constraint c{std::vector<Rational>(p, 0), 1, lp.upper[j] - lp.lower[j]};
    c.a[k] = 1;
    cons.push_back(c);
  }
  Rational constant = 0;
  std::vector<Rational> cost(p, 0);
  for (std::size_t j = 0; j < n; ++j) constant += lp.cost[j] * offset[j];
  for (std::size_t k = 0; k < p; ++k) cost[k] = lp.cost[parts[k].column] * parts[k].sign;
  // Sides made nonnegative; a slack for each inequality, an artificial for
  // each row (a <= row's slack stands for it).
  const std::size_t m = cons.size();
  for (Constraint& c : cons) {
    if (c.side < 0) {
      for (Rational& v : c.a) v = -v;
      c.side = -c.side;
      if (c.sense != 2) c.sense = 1 - c.sense;
    }
  }
  std::size_t slacks = 0;
  for (const Constraint& c : cons) slacks += c.sense != 2 ? 1 : 0;
  const std::size_t artificialStart = p + slacks;
  const std::size_t width = artificialStart + m;
  std::vector<std::vector<Rational>> t(m, std::vector<Rational>(width + 1, 0));
  std::vector<std::size_t> basis(m);
  std::size_t s = p;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < p; ++k) t[i][k] = cons[i].a[k];
    t[i][width] = cons[i].side;
    if (cons[i].sense != 2) t[i][s] = cons[i].sense == 1 ? 1 : -1;
    if (cons[i].sense == 1) {
      basis[i] = s;
    } else {
      t[i][artificialStart + i] = 1;
      basis[i] = artificialStart + i;
    }
    if (cons[i].sense != 2) ++s;
  }
  // One phase: minimise `objective` over the columns below `limit`;
  // false when unbounded.
  const auto run = [&](const std::vector<Rational>& objective, std::size_t limit) {
    for (;;) {
      std::vector<Rational> reduced(objective.begin(), objective.end());
      reduced.resize(width, 0);
      for (std::size_t i = 0; i < m; ++i) {
        const Rational cb = basis[i] < objective.size() ? objective[basis[i]] : Rational(0);
        if (cb == 0) continue;
        for (std::size_t k = 0; k < width; ++k) reduced[k] -= cb * t[i][k];
      }
      std::size_t entering = width;
      for (std::size_t k = 0; k < limit; ++k) {
        if (reduced[k] < 0) {
          entering = k;
          break;
        }
      }
      if (entering == width) return true;
      std::size_t leaving = m;
      Rational best;
      for (std::size_t i = 0; i < m; ++i) {
        if (t[i][entering] <= 0) continue;
        const Rational ratio = t[i][width] / t[i][entering];
        if (leaving == m || ratio < best || (ratio == best && basis[i] < basis[leaving])) {
          leaving = i;
          best = ratio;
        }
      }
      if (leaving == m) return false;
      const Rational pivot = t[leaving][entering];
      for (Rational& v : t[leaving]) v /= pivot;
      for (std::size_t i = 0; i < m; ++i) {
        if (i == leaving || t[i][entering] == 0) continue;
        const Rational f = t[i][entering];
        for (std::size_t k = 0; k <= width; ++k) t[i][k] -= f * t[leaving][k];
      }
      basis[leaving] = entering;
    }
  };
  std::vector<Rational> phaseOne(width, 0);
  for (std::size_t i = 0; i < m; ++i) phaseOne[artificialStart + i] = 1;
  run(phaseOne, width);
  Rational infeasibility = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (basis[i] >= artificialStart) infeasibility += t[i][width];
  }
  Exact out;
  if (infeasibility != 0) return out;
  // The artificials left in the basis (at 0) are pivoted out, or their
  // rows, redundant, cleared.
  for (std::size_t i = 0; i < m; ++i) {
    if (basis[i] < artificialStart) continue;
    std::size_t k = 0;
    while (k < artificialStart && t[i][k] == 0) ++k;
    if (k == artificialStart) {
      std::fill(t[i].begin(), t[i].end(), Rational(0));
      continue;
    }
    const Rational pivot = t[i][k];
    for (Rational& v : t[i]) v /= pivot;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == i || t[r][k] == 0) continue;
      const Rational f = t[r][k];
      for (std::size_t q = 0; q <= width; ++q) t[r][q] -= f * t[i][q];
    }
    basis[i] = k;
  }
  if (!run(cost, artificialStart)) {
    out.verdict = Exact::kUnbounded;
    return out;
  }
  out.verdict = Exact::kOptimal;
  out.value = constant;
  for (std::size_t i = 0; i < m; ++i) {
    if (basis[i] < p) out.value += cost[basis[i]] * t[i][width];
  }
  return out;
}

class LpExactRowsPointSolve : public ScratchFolderApiTest {};

TEST_F(LpExactRowsPointSolve, LpColumns76IsOptimalAtCbcsOptimumOnEverySetting) {
  // The bench's file with its bounds, in the family's form.
  const std::string text = std::string(kLpColumns76) + R"(Bounds
 -inf <= x0 <= -6.75
 x1 >= -30.25
 -5.5 <= x2 <= 32.5
 x3 free
 x4 = 14.75
 5.25 <= x5 <= 30.25
 x6 = -6.25
 -18.25 <= x7 <= 14.75
 x8 >= -2.5
 -28.25 <= x9 <= -0.25
 x10 = 14
 -inf <= x11 <= -8
 -inf <= x12 <= -10.25
 x13 >= -14.25
 -30.5 <= x14 <= -10.5
 -inf <= x15 <= -2.25
 -5.5 <= x16 <= 16.5
 -13.25 <= x17 <= 5.75
End
)";
  const std::filesystem::path path = writeFile("lpcolumns_76.lp", text);
  for (const Setting& s : kSettings) {
    const Outcome out = solveFile(path, s);
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << settingText(s);
    EXPECT_NEAR(out.value, 31.15169778, 1e-7) << settingText(s);
    EXPECT_LE(out.bound, 31.15169778) << settingText(s);
  }
}

TEST_F(LpExactRowsPointSolve, RowsWithoutAPointMetWithinTheirWindowsProveNothing) {
  // Seed 1057202 of the claims oracle's LP files: the integers fixed by
  // their bounds, the rows have no point, while the vertex 1.9375 meets
  // them within 1e-9; the windows' optimum is 1.93728, 1.14e-4 below it.
  // The vertex is never OPTIMAL (a point the windows accept within the gap
  // limit of their optimum may be: the local search finds 1.93737). A
  // wrong claim is wrong whenever it comes: each solve is short.
  const std::string text = R"(Minimize
 obj: - 0.5 x0 + 1.5 x1 - 1.5 x2 - 3 y0 - 2.5 y1
Subject To
 r0: + 500000000000 x1 + 2500000000000 x2 + 1000000000000 y0 >= 6375000000000
 r1: - 100663296 x1 - 201326592 x2 + 33554432 y0 + 67108864 y1 = -734003200
 r2: - 32.79911695974176 x0 - 98.397350879225286 x1 + 49.198675439612643 x2 - 16.39955847987088 y1 = 207.04442580836985
 r3: -9.6159606130087738 <= + 1.8462644376976844 x0 - 1.8462644376976844 x1 - 1.8462644376976844 x2 + 0.61542147923256152 y0 <= -7.6158408055029492
Bounds
 -1 <= x0 <= -1
 -1 <= x1 <= 0
 1 <= x2 <= 3
 -0.625 <= y0 <= 3.375
 -2.125 <= y1 <= -1.625
General
 x0
 x1
 x2
End
)";
  const std::filesystem::path path = writeFile("claims-1057202.lp", text);
  for (const Setting& s : kSettings) {
    const Outcome out = solveFile(path, s, 2);
    if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_LE(out.value, 1.9372784372801541 + kGapLimit * 1.9372784372801541)
          << settingText(s) << ", bound " << out.bound;
    }
    EXPECT_LE(out.bound, 1.9373) << settingText(s);
  }
}

TEST_F(LpExactRowsPointSolve, RandomLpsKeepEveryClaimAgainstTheExactOptimum) {
  const char* count = std::getenv("VORLAN_LP_EXACT_ROWS_MODELS");
  const std::uint32_t kSeeds = count != nullptr ? static_cast<std::uint32_t>(std::strtoul(count, nullptr, 10)) : 240;
  // VORLAN_LP_EXACT_ROWS_SECONDS limits each solve (to count the proofs of
  // a build that leaves some LPs unproven).
  const char* seconds = std::getenv("VORLAN_LP_EXACT_ROWS_SECONDS");
  const int limit = seconds != nullptr ? std::max(1, std::atoi(seconds)) : kProofAllowance;
  int optimal = 0;
  int proven = 0;
  int provenOnOneThread = 0;
  int optimalOnOneThread = 0;
  for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
    const Lp lp(seed);
    const Exact truth = solveExactly(lp);
    const std::string text = lp.file();
    const std::filesystem::path path = writeFile("oracle.lp", text);
    const Setting& s = kSettings[seed % 4];
    const Outcome out = solveFile(path, s, limit);
    const std::string what = "seed " + std::to_string(seed) + ", " + settingText(s) + ", exact optimum " +
                             (truth.verdict == Exact::kOptimal    ? truth.value.get_str()
                              : truth.verdict == Exact::kUnbounded ? std::string("unbounded")
                                                                  : std::string("none (infeasible)")) +
                             ":\n" + text;
    // An LP without an exact optimum may still have points the windows
    // accept: its claims are the claims oracle's.
    if (truth.verdict != Exact::kOptimal) continue;
    ++optimal;
    if (s.threads == 1) ++optimalOnOneThread;
    EXPECT_TRUE(out.status == VN_SOLUTION_STATUS_OPTIMAL || out.status == VN_SOLUTION_STATUS_FEASIBLE) << what;
    if (out.status != VN_SOLUTION_STATUS_OPTIMAL && out.status != VN_SOLUTION_STATUS_FEASIBLE) continue;
    // The bound at or below the exact optimum, to the last bit.
    if (std::isfinite(out.bound)) {
      EXPECT_LE(Rational(out.bound), truth.value) << "bound " << out.bound << "; " << what;
    } else {
      EXPECT_LT(out.bound, 0.0) << what;
    }
    if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      ++proven;
      if (s.threads == 1) ++provenOnOneThread;
      const Rational scale = std::max({Rational(1), Rational(abs(truth.value)), Rational(std::fabs(out.value))});
      const Rational gap = abs(Rational(out.value) - truth.value);
      EXPECT_LE(gap, Rational(kGapLimit) * scale) << "value " << out.value << "; " << what;
    }
  }
  std::printf("[ tally    ] %u models, %d with an optimum, %d proven (on one thread %d of %d)\n", kSeeds, optimal,
              proven, provenOnOneThread, optimalOnOneThread);
}

}  // namespace lp_exact_rows_point_solve_test
}  // namespace vorlan::test
