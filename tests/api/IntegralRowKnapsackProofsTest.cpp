// Knapsacks whose least weight stands far above the unit of their rows:
// weights drawn log-uniformly from tens, thousands or 1e8 up to 4e7, 1e9
// or 2.1e9,
// one or two capacity rows, values from 1 to the largest weight (drawn
// alone or within 20% of the first row's weight). Such a row steps by whole
// units, while its coefficients alone would bring it to the LP/MIP library
// scaled by 2^-25 to 2^-30, held there to 3 to 100 of its units: the claims
// gate then left every such knapsack without a proof. Each is written as an
// LP file and built through the C interface with integer constants, solved
// with 1 and 4 threads, with the default engines and with the local search
// off, and held against its exact optimum, found by enumerating every
// subset of its 12 to 16 items in 64-bit integers: the solve ends OPTIMAL,
// its point holds every row exactly, its value is the point's and within
// the default gap limit (1e-4) of the optimum below it, and its bound is
// the optimum or above.
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/MultiRowKnapsack.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integral_row_knapsack_proofs_test {

struct SolveRun {
  int threads;
  bool localSearch;
};

constexpr SolveRun kRuns[] = {{1, true}, {1, false}, {4, true}, {4, false}};

using Knapsack = MultiRowKnapsack;

struct Family {
  const char* name;
  double least;    // the weights' lower end
  double largest;  // and their upper end
  int rows;
};

constexpr Family kFamilies[] = {
    {"weights from 30 to 4e7, one row", 30, 4e7, 1},
    {"weights from 30 to 4e7, two rows", 30, 4e7, 2},
    {"weights from 600 to 1e9, one row", 600, 1e9, 1},
    {"weights from 600 to 1e9, two rows", 600, 1e9, 2},
    {"weights from 1e4 to 2e9, two rows", 1e4, 2e9, 2},
    // Weights past 2^30 that no capacity fixes, which the presolve scales
    // by 2^-30 unless the row is one of integers.
    {"weights from 1e8 to 2.1e9, one row", 1e8, 2.1e9, 1},
};

std::int64_t logUniform(std::mt19937_64& random, double from, double to) {
  std::uniform_real_distribution<double> exponent(std::log10(from), std::log10(to));
  return std::max<std::int64_t>(1, std::llround(std::pow(10.0, exponent(random))));
}

Knapsack drawKnapsack(std::mt19937_64& random, const Family& family) {
  Knapsack k;
  const int items = std::uniform_int_distribution<int>(12, 16)(random);
  std::uniform_real_distribution<double> share(0.2, 0.6);
  for (int r = 0; r < family.rows; ++r) {
    std::vector<std::int64_t> row;
    std::int64_t total = 0;
    for (int i = 0; i < items; ++i) {
      row.push_back(logUniform(random, family.least, family.largest));
      total += row.back();
    }
    k.weights.push_back(row);
    k.capacities.push_back(static_cast<std::int64_t>(share(random) * static_cast<double>(total)));
  }
  const bool correlated = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  std::uniform_int_distribution<int> percent(80, 120);
  for (int i = 0; i < items; ++i) {
    const auto w = static_cast<double>(k.weights[0][static_cast<std::size_t>(i)]);
    k.values.push_back(correlated ? std::llround(w * percent(random) / 100.0) + 1
                                  : logUniform(random, 1.0, family.largest));
  }
  return k;
}

// What a solve published: its status, its point's decisions, the value
// the solve gives it and its bound.
struct Published {
  int status = -1;
  std::vector<std::int64_t> point;
  double value = 0.0;
  double bound = 0.0;
};

// The value of `expr` in `s`, read as its type asks: an LP file's binaries
// are booleans, its objective a double.
double valueOf(VnOptimizer* o, VnSolution* s, int expr) {
  return vn_expr_type(o, expr) == VN_TYPE_DOUBLE ? vn_solution_double_value(s, expr)
                                                 : static_cast<double>(vn_solution_int_value(s, expr));
}

// A decision's value as the integer it holds (one that is not an integer
// is kept as -1, which no row accepts).
std::int64_t integerOf(double v) { return v == std::floor(v) ? static_cast<std::int64_t>(v) : -1; }

void solveQuietlyAs(VnOptimizer* o, const SolveRun& run) {
  VnAttributes* p = vn_params(o);
  if (!run.localSearch) vn_attrs_set_int(p, "ls", 0);
  solveQuietly(o, run.threads, kProofAllowance);
}

Published solveThroughTheInterface(const Knapsack& k, const SolveRun& run) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::vector<int> decisions;
  for (std::size_t i = 0; i < k.values.size(); ++i) decisions.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
  const auto weighted = [&](const std::vector<std::int64_t>& coefficients) {
    std::vector<int> terms;
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
      terms.push_back(
          vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficients[i]), decisions[i]));
    }
    return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  };
  for (std::size_t r = 0; r < k.weights.size(); ++r) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weighted(k.weights[r]),
                                                vn_create_int_constant(o, k.capacities[r])));
  }
  const int value = weighted(k.values);
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  vn_close(o);
  solveQuietlyAs(o, run);
  Published out;
  VnSolution* s = vn_best_solution(o);
  if (s == nullptr) return out;
  out.status = vn_solution_status(s);
  for (const int x : decisions) out.point.push_back(vn_solution_int_value(s, x));
  out.value = static_cast<double>(vn_solution_int_value(s, value));
  out.bound = static_cast<double>(vn_solution_int_objective_bound(s, 0));
  return out;
}

class IntegralRowKnapsackProofsTest : public ScratchFolderApiTest {
protected:
  Published solveFromTheFile(const Knapsack& k, const SolveRun& run) const {
    const std::filesystem::path path = writeFile("knapsack.lp", k.lp());
    OptimizerPtr optimizer = solveModelFile(path.string(), run.threads, kProofAllowance, run.localSearch);
    VnOptimizer* o = optimizer.get();
    Published out;
    VnSolution* s = vn_best_solution(o);
    if (s == nullptr) return out;
    out.status = vn_solution_status(s);
    for (std::size_t i = 0; i < k.values.size(); ++i) {
      const int x = vn_expression_with_name(o, ("x" + std::to_string(i)).c_str());
      out.point.push_back(integerOf(valueOf(o, s, x)));
    }
    out.value = valueOf(o, s, vn_objective(o, 0));
    out.bound = vn_solution_double_objective_bound(s, 0);
    return out;
  }
};

TEST_F(IntegralRowKnapsackProofsTest, KnapsacksOfWeightsFarAboveTheirUnitAreProvenAgainstTheEnumeratedOptimum) {
  constexpr double kDefaultGap = 1e-4;
  std::mt19937_64 random(20270104);
  for (const Family& family : kFamilies) {
    for (int instance = 0; instance < 3; ++instance) {
      const Knapsack k = drawKnapsack(random, family);
      const std::int64_t optimum = k.optimum();
      const auto opt = static_cast<double>(optimum);
      for (const bool fromFile : {true, false}) {
        for (const SolveRun& run : kRuns) {
          SCOPED_TRACE(::testing::Message() << family.name << ", instance " << instance
                                            << (fromFile ? ", LP file" : ", C interface") << ", threads "
                                            << run.threads << ", ls " << run.localSearch << ", optimum " << optimum
                                            << ", " << k.text());
          const Published p = fromFile ? solveFromTheFile(k, run) : solveThroughTheInterface(k, run);
          EXPECT_EQ(p.status, VN_SOLUTION_STATUS_OPTIMAL);
          ASSERT_EQ(p.point.size(), k.values.size());
          const std::optional<std::int64_t> reached = k.valueAt(p.point);
          ASSERT_TRUE(reached.has_value()) << "the published point breaks the model";
          EXPECT_EQ(p.value, static_cast<double>(*reached));
          EXPECT_LE(*reached, optimum);
          EXPECT_GE(static_cast<double>(*reached), opt - kDefaultGap * opt);
          EXPECT_GE(p.bound, opt);
        }
      }
    }
  }
}

}  // namespace integral_row_knapsack_proofs_test
}  // namespace vorlan::test
