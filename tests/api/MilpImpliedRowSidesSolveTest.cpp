// Inequality rows of both signs over integer columns reach the LP/MIP
// library with the lower side their columns' bounds imply, and keep exactly
// their points.
//
// - A lot sizing read from an LP file, solved by the mixed-integer engine
//   alone with its root model written out ("exportDualLP"): each variable
//   upper bound x - M y <= 0 (x in [0, U], y binary) is a ranged row of
//   width M, its least activity -M; the capacity rows, of one sign, stay
//   one-sided.
// - Random small integer programs of variable upper bounds, balances of
//   both signs (integer and float weights, negative bounds) and capacities,
//   against an enumeration of every integer point: the solve ends OPTIMAL
//   at the optimum and its bound never passes it. Sixteen draws are
//   committed; VORLAN_IMPLIED_SIDES_MODELS runs any count.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_implied_row_sides_solve_test {

// The rows of an MPS file: their sense, coefficients by column, the ranges.
struct MpsRows {
  std::map<std::string, char> sense;
  std::map<std::string, std::map<std::string, double>> coefficients;
  std::map<std::string, double> ranges;
};

MpsRows readMps(const std::filesystem::path& path) {
  MpsRows rows;
  std::ifstream in(path);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    if (line[0] != ' ') {
      words >> section;
      continue;
    }
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (section == "ROWS" && w.size() == 2) {
      rows.sense[w[1]] = w[0][0];
    } else if (section == "COLUMNS" && w.size() >= 3 && w[1] != "'MARKER'") {
      for (std::size_t k = 1; k + 1 < w.size(); k += 2) rows.coefficients[w[k]][w[0]] = std::stod(w[k + 1]);
    } else if (section == "RANGES" && w.size() >= 3) {
      for (std::size_t k = 1; k + 1 < w.size(); k += 2) rows.ranges[w[k]] = std::stod(w[k + 1]);
    }
  }
  return rows;
}

// Items x periods: production x (at most U), stock s, setup y; demand met
// from production and stock, x <= M y, the items' production per period at
// most M.
std::string lotSizingLp(int items, int periods, int m, int seed) {
  std::mt19937 rng(static_cast<std::uint32_t>(seed));
  std::uniform_int_distribution<int> demand(0, 12);
  const int n = items * periods;
  const auto x = [&](int i, int t) { return "x" + std::to_string(i * periods + t); };
  const auto s = [&](int i, int t) { return "s" + std::to_string(i * periods + t); };
  const auto y = [&](int i, int t) { return "y" + std::to_string(i * periods + t); };
  std::ostringstream lp;
  lp << "Minimize\n obj:";
  for (int i = 0; i < items; ++i) {
    for (int t = 0; t < periods; ++t) {
      lp << " + " << (40 + 7 * i) << " " << y(i, t) << " + " << (1 + i) << " " << s(i, t);
    }
  }
  lp << "\nSubject To\n";
  int row = 0;
  for (int i = 0; i < items; ++i) {
    for (int t = 0; t < periods; ++t) {
      lp << " c" << row++ << ": + 1 " << x(i, t) << " - 1 " << s(i, t);
      if (t > 0) lp << " + 1 " << s(i, t - 1);
      lp << " = " << demand(rng) << "\n";
      lp << " c" << row++ << ": + 1 " << x(i, t) << " - " << m << " " << y(i, t) << " <= 0\n";
    }
  }
  for (int t = 0; t < periods; ++t) {
    lp << " c" << row++ << ":";
    for (int i = 0; i < items; ++i) lp << " + 1 " << x(i, t);
    lp << " <= " << m << "\n";
  }
  lp << "Bounds\n";
  for (int k = 0; k < n; ++k) lp << " 0 <= x" << k << " <= " << 3 * m << "\n 0 <= s" << k << " <= " << 3 * m << "\n";
  for (int k = 0; k < n; ++k) lp << " 0 <= y" << k << " <= 1\n";
  lp << "General\n";
  for (int k = 0; k < n; ++k) lp << " x" << k << " s" << k << " y" << k << "\n";
  lp << "End\n";
  return lp.str();
}

class MilpImpliedRowSides : public ScratchFolderApiTest {};

TEST_F(MilpImpliedRowSides, VariableUpperBoundsReachTheLibraryRangedByTheirBigM) {
  constexpr int kBigM = 30;
  const std::filesystem::path lp = writeFile("lot.lp", lotSizingLp(3, 5, kBigM, 11));
  OptimizerPtr o = createOptimizer();
  VnAttributes* parameters = vn_params(o.get());
  vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
  vn_load_environment(o.get(), lp.string().c_str());
  expectNoError();
  vn_attrs_set_int(parameters, "ls", 0);
  vn_attrs_set_bool(parameters, "exportDualLP", true);
  vn_attrs_set_string(parameters, "logFile", file("solve.log").c_str());
  solveQuietly(o.get(), 1, kProofAllowance);
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);

  const std::filesystem::path root = folder_ / "0_0_root.mps";
  ASSERT_TRUE(std::filesystem::exists(root)) << "no root model written";
  const MpsRows rows = readMps(root);
  int bounds = 0;
  int capacities = 0;
  for (const auto& [name, sense] : rows.sense) {
    if (sense == 'N' || sense == 'E') continue;
    const auto found = rows.coefficients.find(name);
    if (found == rows.coefficients.end()) continue;
    std::vector<double> a;
    for (const auto& [column, value] : found->second) a.push_back(value);
    std::sort(a.begin(), a.end());
    const bool upperBound = a.size() == 2 && a[0] == -kBigM && a[1] == 1.0;
    const bool capacity = std::all_of(a.begin(), a.end(), [](double v) { return v == 1.0; });
    const auto range = rows.ranges.find(name);
    if (upperBound) {
      ++bounds;
      ASSERT_NE(range, rows.ranges.end()) << name << " (x - " << kBigM << " y <= 0) went one-sided";
      EXPECT_EQ(std::fabs(range->second), kBigM) << name;
    } else if (capacity) {
      ++capacities;
      EXPECT_EQ(range, rows.ranges.end()) << name << ", a row of one sign, went ranged";
    }
  }
  EXPECT_GT(bounds, 0) << "no variable upper bound reached the library";
  EXPECT_GT(capacities, 0) << "no capacity row reached the library";
}

// A random small integer program: every column integer, in a small box.
struct SmallProgram {
  int n = 0;
  std::vector<int> low;
  std::vector<int> high;
  std::vector<double> cost;
  struct Row {
    std::vector<double> a;
    char sense;  // 'L', 'G' or 'E'
    double rhs;
  };
  std::vector<Row> rows;

  std::string lp() const {
    std::ostringstream out;
    out.precision(17);
    out << "Minimize\n obj:";
    for (int j = 0; j < n; ++j) out << (cost[j] < 0 ? " - " : " + ") << std::fabs(cost[j]) << " x" << j;
    out << "\nSubject To\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out << " c" << r << ":";
      for (int j = 0; j < n; ++j) {
        const double a = rows[r].a[j];
        if (a != 0.0) out << (a < 0 ? " - " : " + ") << std::fabs(a) << " x" << j;
      }
      out << (rows[r].sense == 'L' ? " <= " : rows[r].sense == 'G' ? " >= " : " = ") << rows[r].rhs << "\n";
    }
    out << "Bounds\n";
    for (int j = 0; j < n; ++j) out << " " << low[j] << " <= x" << j << " <= " << high[j] << "\n";
    out << "General\n";
    for (int j = 0; j < n; ++j) out << " x" << j;
    out << "\nEnd\n";
    return out.str();
  }

  // The least cost over the integer points that meet every row exactly
  // (+infinity when none does).
  double optimum() const {
    std::vector<int> x(low);
    double best = std::numeric_limits<double>::infinity();
    while (true) {
      bool feasible = true;
      for (const Row& r : rows) {
        double activity = 0.0;
        for (int j = 0; j < n; ++j) activity += r.a[j] * x[j];
        const double slack = 1e-9 * std::max(1.0, std::fabs(r.rhs));
        if ((r.sense == 'L' && activity > r.rhs + slack) || (r.sense == 'G' && activity < r.rhs - slack) ||
            (r.sense == 'E' && std::fabs(activity - r.rhs) > slack)) {
          feasible = false;
          break;
        }
      }
      if (feasible) {
        double value = 0.0;
        for (int j = 0; j < n; ++j) value += cost[j] * x[j];
        best = std::min(best, value);
      }
      int j = 0;
      while (j < n && x[j] == high[j]) {
        x[j] = low[j];
        ++j;
      }
      if (j == n) return best;
      ++x[j];
    }
  }
};

// Columns 0..k-1 are binaries y, k..n-1 general integers x (some with
// negative lower bounds); rows: x_i <= M y_i, a balance of both signs with
// integer or float weights, a capacity over the x, a covering row.
SmallProgram drawProgram(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 1000000);
  const auto between = [&](int a, int b) { return a + pick(rng) % (b - a + 1); };
  SmallProgram p;
  const int k = between(1, 2);
  const int g = between(2, 3);
  p.n = k + g;
  for (int j = 0; j < k; ++j) {
    p.low.push_back(0);
    p.high.push_back(1);
  }
  for (int j = 0; j < g; ++j) {
    const int lo = between(0, 3) == 0 ? -between(1, 3) : 0;
    p.low.push_back(lo);
    p.high.push_back(lo + between(2, 5));
  }
  const double floats[] = {0.5, 1.5, 0.3, 2.25, 0.7};
  for (int j = 0; j < p.n; ++j) p.cost.push_back(j < k ? between(3, 20) : between(-4, 6));
  for (int j = 0; j < k; ++j) {
    SmallProgram::Row r{std::vector<double>(p.n, 0.0), 'L', 0.0};
    r.a[k + j % g] = 1.0;
    r.a[j] = -between(1, std::max(1, p.high[k + j % g] + 1));
    p.rows.push_back(r);
  }
  {
    SmallProgram::Row r{std::vector<double>(p.n, 0.0), between(0, 1) == 0 ? 'L' : 'G', 0.0};
    for (int j = k; j < p.n; ++j) {
      const int w = between(1, 4);
      r.a[j] = (j % 2 == 0 ? 1.0 : -1.0) * (between(0, 2) == 0 ? floats[pick(rng) % 5] * w : w);
    }
    r.rhs = between(-3, 3);
    p.rows.push_back(r);
  }
  {
    SmallProgram::Row r{std::vector<double>(p.n, 0.0), 'L', static_cast<double>(between(3, 9))};
    for (int j = k; j < p.n; ++j) r.a[j] = between(1, 3);
    p.rows.push_back(r);
  }
  {
    SmallProgram::Row r{std::vector<double>(p.n, 0.0), 'G', static_cast<double>(between(1, 4))};
    for (int j = k; j < p.n; ++j) r.a[j] = 1.0;
    r.a[0] = -between(0, 2);
    p.rows.push_back(r);
  }
  return p;
}

TEST_F(MilpImpliedRowSides, RandomProgramsOfBothSignsReachTheEnumeratedOptimum) {
  // VORLAN_IMPLIED_SIDES_MODELS runs any count of draws.
  const char* count = std::getenv("VORLAN_IMPLIED_SIDES_MODELS");
  const int kModels = count != nullptr ? std::max(1, std::atoi(count)) : 16;
  constexpr double kGapLimit = 1e-4;
  std::mt19937 rng(20270102);
  int proven = 0;
  int ranged = 0;  // models whose library rows held an implied side
  for (int m = 0; m < kModels; ++m) {
    const SmallProgram p = drawProgram(rng);
    const double truth = p.optimum();
    if (!std::isfinite(truth)) continue;
    const std::string text = p.lp();
    SCOPED_TRACE("model " + std::to_string(m) + ", optimum " + std::to_string(truth) + ":\n" + text);
    const std::string name = "p" + std::to_string(m);
    const std::filesystem::path path = writeFile(name + ".lp", text);
    const std::filesystem::path dumps = folder_ / name;
    std::filesystem::create_directory(dumps);
    OptimizerPtr o = createOptimizer();
    VnAttributes* parameters = vn_params(o.get());
    vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
    vn_load_environment(o.get(), path.string().c_str());
    expectNoError();
    vn_attrs_set_int(parameters, "ls", 0);
    vn_attrs_set_bool(parameters, "exportDualLP", true);
    vn_attrs_set_string(parameters, "logFile", (dumps / "solve.log").string().c_str());
    solveQuietly(o.get(), 1, kProofAllowance);
    for (const auto& entry : std::filesystem::directory_iterator(dumps)) {
      if (entry.path().extension() == ".mps" && !readMps(entry.path()).ranges.empty()) {
        ++ranged;
        break;
      }
    }
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_NE(solution, nullptr);
    const int status = vn_solution_status(solution);
    const double value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    const double bound = vn_solution_double_objective_bound(solution, 0);
    EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_LE(bound, truth + 1e-6 * std::max(1.0, std::fabs(truth))) << "the bound passes the optimum";
    EXPECT_GE(value, truth - 1e-6 * std::max(1.0, std::fabs(truth))) << "a value better than the optimum";
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_LE(value - truth, kGapLimit * std::max(1.0, std::fabs(truth)) + 1e-6) << "OPTIMAL away from the optimum";
      ++proven;
    }
  }
  EXPECT_GT(proven, kModels / 2) << "too few draws were feasible";
  EXPECT_GT(ranged, kModels / 4) << "too few draws reached the library with a ranged row";
  std::cout << "[ tally    ] " << proven << " proven, " << ranged << " with ranged rows, of " << kModels << "\n";
}

}  // namespace milp_implied_row_sides_solve_test
}  // namespace vorlan::test
