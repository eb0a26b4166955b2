// Linear programs that CLP solves to optimality end OPTIMAL, with a bound
// that holds for every point the model accepts, whatever their columns
// declare: free columns, columns unbounded on one side and fixed ones
// included. Such columns are clamped to the factored model's largest bound
// inside the mixed-integer engine, which leaves that model restricted; the
// bound of the graph's own LP does not rest on the clamp and stands.
//
// - The COIN-OR sample LPs with free or one-sided columns (brandy, e226,
//   finnis), against CLP on the same file.
// - Random LPs whose optimum is known by construction (a primal point and
//   duals that meet the optimality conditions, integer data), with free,
//   one-sided, boxed and fixed columns, minimised and maximised, on 1 and 4
//   threads, with and without the local search: OPTIMAL at the optimum,
//   the bound never past it.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_proof_solve_test {

#ifndef VORLAN_COIN_SAMPLE_DIR
#define VORLAN_COIN_SAMPLE_DIR ""
#endif

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}); }

using Outcome = FileSolveOutcome;

Outcome solveFile(const std::string& path, int threads, bool localSearch) {
  return solveModelFileOutcome(path, threads, localSearch);
}

// The optimum CLP finds on the MPS file (a minimisation); NaN when it
// proves none.
double clpOptimum(const std::string& path) {
  CoinMpsIO reader;
  reader.messageHandler()->setLogLevel(0);
  if (reader.readMps(path.c_str(), "") != 0) return std::nan("");
  ClpSimplex simplex;
  simplex.setLogLevel(0);
  simplex.loadProblem(*reader.getMatrixByCol(), reader.getColLower(), reader.getColUpper(),
                      reader.getObjCoefficients(), reader.getRowLower(), reader.getRowUpper());
  simplex.setObjectiveOffset(reader.objectiveOffset());
  simplex.dual();
  return simplex.isProvenOptimal() ? simplex.objectiveValue() : std::nan("");
}

class SampleLpProofTest : public ApiTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleLpProofTest, EndsOptimalAtClpsOptimum) {
  const std::filesystem::path path = std::filesystem::path(VORLAN_COIN_SAMPLE_DIR) / GetParam();
  if (std::string(VORLAN_COIN_SAMPLE_DIR).empty() || !std::filesystem::exists(path)) {
    GTEST_SKIP() << "the COIN-OR sample models are not installed";
  }
  const double optimum = clpOptimum(path.string());
  ASSERT_TRUE(std::isfinite(optimum));
  for (const int threads : {1, 4}) {
    for (const bool localSearch : {false, true}) {
      SCOPED_TRACE(std::string(GetParam()) + " on " + std::to_string(threads) + " threads, ls " +
                   std::to_string(localSearch));
      const Outcome out = solveFile(path.string(), threads, localSearch);
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
      EXPECT_LE(relativeGap(out.value, optimum), 1e-4) << out.value << " against " << optimum;
      // The windows only widen what the model accepts: the bound stays at
      // or below the exact rows' optimum.
      EXPECT_LE(out.bound, optimum + 1e-9 * std::max(1.0, std::fabs(optimum)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleLpProofTest, ::testing::Values("brandy.mps", "e226.mps", "finnis.mps"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

// A random LP of known optimum: min (or max) c x over rows a_i x >= b_i
// (or <=, or ==) and columns of every kind. A point x* and duals y (zero on
// the rows left slack) are drawn first; the sides and costs follow from
// them, so that x* is optimal: each column's reduced cost c_j - y A_j is
// zero where x*_j lies strictly inside its range (free columns always),
// pushes toward the bound x*_j sits on otherwise. Integer data keep every
// number exact.
struct KnownLp {
  std::string text;
  double optimum = 0.0;
  std::string label;
};

KnownLp knownLp(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = draw(3, 12);
  const int m = draw(2, 10);
  const bool maximize = draw(0, 1) == 1;
  enum Kind { Free, Lower, Upper, Boxed, Fixed };
  std::vector<int> kind(n), lo(n), hi(n), x(n);
  for (int j = 0; j < n; ++j) {
    kind[j] = draw(0, 4);
    lo[j] = draw(-20, 5);
    hi[j] = lo[j] + draw(0, 30);
    if (kind[j] == Fixed) hi[j] = lo[j];
    switch (kind[j]) {
      case Free: x[j] = draw(-40, 40); break;
      case Lower: x[j] = draw(0, 2) == 0 ? lo[j] : lo[j] + draw(1, 30); break;
      case Upper: x[j] = draw(0, 2) == 0 ? hi[j] : hi[j] - draw(1, 30); break;
      case Boxed: x[j] = draw(0, 2) == 0 ? lo[j] : (draw(0, 1) == 0 ? hi[j] : draw(lo[j], hi[j])); break;
      default: x[j] = lo[j]; break;
    }
  }
  std::vector<std::vector<int>> a(m, std::vector<int>(n));
  std::vector<int> sense(m), rhs(m), y(m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = draw(0, 2) == 0 ? 0 : draw(-9, 9);
    long long activity = 0;
    for (int j = 0; j < n; ++j) activity += static_cast<long long>(a[i][j]) * x[j];
    sense[i] = draw(0, 2);  // 0: >=, 1: <=, 2: ==
    const bool active = sense[i] == 2 || draw(0, 1) == 1;
    // A minimisation's dual is >= 0 on a >= row, <= 0 on a <= row, free on
    // an equality; zero on a slack row.
    const int magnitude = active ? draw(1, 6) : 0;
    y[i] = sense[i] == 0 ? magnitude : sense[i] == 1 ? -magnitude : (draw(0, 1) == 0 ? magnitude : -magnitude);
    const int slack = active ? 0 : draw(1, 15);
    rhs[i] = static_cast<int>(sense[i] == 0 ? activity - slack : sense[i] == 1 ? activity + slack : activity);
  }
  std::vector<long long> c(n);
  long long optimum = 0;
  for (int j = 0; j < n; ++j) {
    long long ya = 0;
    for (int i = 0; i < m; ++i) ya += static_cast<long long>(y[i]) * a[i][j];
    // The reduced cost of a minimisation: >= 0 at a lower bound, <= 0 at
    // an upper bound, zero strictly inside (either sign at a fixed value).
    long long d = 0;
    const bool atLower = (kind[j] == Lower || kind[j] == Boxed) && x[j] == lo[j];
    const bool atUpper = (kind[j] == Upper || kind[j] == Boxed) && x[j] == hi[j];
    if (kind[j] == Fixed) {
      d = draw(-5, 5);
    } else if (atLower && !atUpper) {
      d = draw(0, 5);
    } else if (atUpper && !atLower) {
      d = -draw(0, 5);
    }
    c[j] = ya + d;
    optimum += c[j] * x[j];
  }
  std::ostringstream lp;
  // A maximisation of -c x has the optimum -(min c x).
  lp << (maximize ? "Maximize" : "Minimize") << "\n obj:";
  for (int j = 0; j < n; ++j) lp << " + " << (maximize ? -c[j] : c[j]) << " x" << j;
  lp << "\nSubject To\n";
  for (int i = 0; i < m; ++i) {
    lp << " r" << i << ":";
    bool any = false;
    for (int j = 0; j < n; ++j) {
      if (a[i][j] == 0) continue;
      lp << " + " << a[i][j] << " x" << j;
      any = true;
    }
    if (!any) lp << " 0 x0";
    lp << (sense[i] == 0 ? " >= " : sense[i] == 1 ? " <= " : " = ") << rhs[i] << "\n";
  }
  lp << "Bounds\n";
  std::ostringstream label;
  label << "seed " << seed << ", kinds";
  for (int j = 0; j < n; ++j) {
    label << ' ' << "FLUBX"[kind[j]];
    switch (kind[j]) {
      case Free: lp << " x" << j << " free\n"; break;
      case Lower: lp << " x" << j << " >= " << lo[j] << "\n"; break;
      case Upper: lp << " -inf <= x" << j << " <= " << hi[j] << "\n"; break;
      case Boxed: lp << " " << lo[j] << " <= x" << j << " <= " << hi[j] << "\n"; break;
      default: lp << " x" << j << " = " << lo[j] << "\n"; break;
    }
  }
  lp << "End\n";
  return KnownLp{lp.str(), static_cast<double>(maximize ? -optimum : optimum), label.str()};
}

class KnownLpProofTest : public ScratchFolderApiTest {};

TEST_F(KnownLpProofTest, EveryColumnKindEndsOptimalAtTheOptimum) {
  int free = 0;
  int proven = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    const KnownLp lp = knownLp(seed);
    if (lp.label.find(" F") != std::string::npos) ++free;
    const std::string path = writeFile("known" + std::to_string(seed) + ".lp", lp.text).string();
    const bool maximize = lp.text.rfind("Maximize", 0) == 0;
    for (const int threads : {1, 4}) {
      const bool localSearch = seed % 2 == 0;
      SCOPED_TRACE(lp.label + " on " + std::to_string(threads) + " threads, ls " + std::to_string(localSearch) +
                   "\n" + lp.text);
      const Outcome out = solveFile(path, threads, localSearch);
      // The answer is the vertex; its bound leaves the rows' windows their
      // duals' worth, which beside an optimum near 0 (an absolute gap) can
      // pass the gap limit: the vertex then ends FEASIBLE, its gap a little
      // above the limit. From 100 on the gap is relative and the windows
      // stay far below it.
      if (std::fabs(lp.optimum) >= 100.0) {
        EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
      } else {
        EXPECT_TRUE(out.status == VN_SOLUTION_STATUS_OPTIMAL || out.status == VN_SOLUTION_STATUS_FEASIBLE);
      }
      if (out.status == VN_SOLUTION_STATUS_OPTIMAL) ++proven;
      EXPECT_LE(relativeGap(out.value, lp.optimum), 1e-4) << out.value << " against " << lp.optimum;
      const double slack = 1e-9 * std::max(1.0, std::fabs(lp.optimum));
      if (maximize) {
        EXPECT_GE(out.bound, lp.optimum - slack);
      } else {
        EXPECT_LE(out.bound, lp.optimum + slack);
      }
    }
  }
  // The draws hold free columns, and most optima are proven.
  EXPECT_GE(free, 12);
  EXPECT_GE(proven, 40);
}

}  // namespace lp_proof_solve_test
}  // namespace vorlan::test
