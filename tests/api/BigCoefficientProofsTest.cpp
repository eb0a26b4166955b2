// Integer models whose coefficients of 1e6 and more stand beside integer
// terms of small steps: within the LP/MIP library's own integrality
// tolerance such a coefficient moves its row by whole steps of the others,
// and the library's search then takes a tolerance under them. Six
// families, drawn at random with a fixed seed and built through the C
// interface, each solved with 1 and 4 threads, with the default engines and
// with the local search off, and held against its exact optimum:
//  - knapsacks of 10 to 14 booleans, weights and values from 1 to 1e9,
//    against the enumeration of every subset;
//  - bottleneck assignments of 3 to 5 jobs, costs from 1e5 to 1e7: every
//    job on one machine, the largest machine load minimised, each machine
//    taking one job (against every permutation) or any number of them
//    (against every assignment);
//  - minimize max(a x, b y) under x + y >= k, x and y integers of [0, 60]
//    and a, b from 1e6 to 1e7, spelled with max, with
//    abs (twice the largest: a x + b y + abs(a x - b y)) and with iif,
//    against every point; and the same over integers of [0, 100] to [0, 1000] at
//    magnitudes of 1e8 to 2e9 (max, iif of a strict comparison, t >=
//    abs(a x), t >= abs(b y), and twice the largest with abs), where the
//    relations' rows between integers are exact; and iif over the
//    comparison a x >= b y, written either way round, over integers of
//    [0, 60] and [0, 100], a and b from 3e6 to 9e6;
//  - iif(b0 && b1, x2, x3) - x4 and b0 (x2 - x3) + x4, maximised and
//    minimised, x2 and x3 near +-m (m from 1e3 to 4.3e9) or near 0, against
//    every point; and min(a x, b y) - y + c and iif(c, a x, b y) - x over
//    [0, 10], a and b from 1e7 to 4e7, whose claims are held sound (a
//    proof is not asked: the library's search refuses them);
//  - minimize a x under a x >= l, a from 1e6 to 1e7 and l of 1 to 3;
//  - one or two rows of a coefficient from 1e6 to 1e9 beside coefficients
//    of a few units over integers of small ranges, against every point.
// Each solve ends OPTIMAL (but those of the small terms), its point holds
// the model, its value is the point's, within the default gap limit (1e-4)
// of the optimum on its side, and its bound on the other side. (A gap limit of 0 is out of reach at
// these magnitudes: a bound is published with room for the model's
// relative windows, some 1e-6 of the value.)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace big_coefficient_proofs_test {

struct SolveRun {
  int threads;
  bool localSearch;
};

constexpr SolveRun kRuns[] = {{1, true}, {1, false}, {4, true}, {4, false}};

// Closes the model and solves it with the run's threads and engines, within
// `seconds`.
void closeAndSolve(VnOptimizer* o, const SolveRun& run, int seconds) {
  if (!run.localSearch) vn_attrs_set_int(vn_params(o), "ls", 0);
  vn_close(o);
  solveQuietly(o, run.threads, seconds);
}

std::int64_t logUniform(std::mt19937_64& random, double from, double to) {
  std::uniform_real_distribution<double> exponent(std::log10(from), std::log10(to));
  return std::max<std::int64_t>(1, std::llround(std::pow(10.0, exponent(random))));
}

// Solves the model `build` writes (it returns the objective, minimised or
// maximised as `maximize` says) and checks the solution against `optimum`;
// `valueAt` gives the model's objective at the solution's point, from the
// decisions' values, or nothing where the point breaks the model.
template <class Build, class ValueAt>
void solveAndCheck(const std::string& instance, std::int64_t optimum, bool maximize, const Build& build,
                   const ValueAt& valueAt) {
  constexpr double kDefaultGap = 1e-4;
  for (const SolveRun& run : kRuns) {
    SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch << ", optimum "
                                      << optimum << ", " << instance);
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    std::vector<int> decisions;
    const int objective = build(o, decisions);
    closeAndSolve(o, run, kProofAllowance);
    VnSolution* s = vn_best_solution(o);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
    std::vector<std::int64_t> values;
    for (const int x : decisions) values.push_back(vn_solution_int_value(s, x));
    const std::optional<std::int64_t> reached = valueAt(values);
    ASSERT_TRUE(reached.has_value()) << "the published point breaks the model";
    EXPECT_EQ(vn_solution_int_value(s, objective), *reached);
    const std::int64_t bound = vn_solution_int_objective_bound(s, 0);
    const double slack = kDefaultGap * static_cast<double>(std::llabs(optimum));
    if (maximize) {
      EXPECT_LE(*reached, optimum);
      EXPECT_GE(bound, optimum);
      EXPECT_GE(static_cast<double>(*reached), static_cast<double>(optimum) - slack);
    } else {
      EXPECT_GE(*reached, optimum);
      EXPECT_LE(bound, optimum);
      EXPECT_LE(static_cast<double>(*reached), static_cast<double>(optimum) + slack);
    }
  }
}

// --- Knapsacks.

struct Knapsack {
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> values;
  std::int64_t capacity = 0;

  std::string text() const {
    std::ostringstream out;
    out << "capacity " << capacity << "; weights:";
    for (const std::int64_t w : weights) out << " " << w;
    out << "; values:";
    for (const std::int64_t v : values) out << " " << v;
    return out.str();
  }

  std::optional<std::int64_t> valueAt(const std::vector<std::int64_t>& x) const {
    std::int64_t weight = 0;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] != 0 && x[i] != 1) return std::nullopt;
      weight += x[i] * weights[i];
      value += x[i] * values[i];
    }
    if (weight > capacity) return std::nullopt;
    return value;
  }

  std::int64_t optimum() const {
    const std::size_t n = weights.size();
    std::int64_t best = 0;
    std::vector<std::int64_t> x(n);
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      for (std::size_t i = 0; i < n; ++i) x[i] = (mask >> i) & 1u;
      if (const std::optional<std::int64_t> v = valueAt(x)) best = std::max(best, *v);
    }
    return best;
  }
};

Knapsack drawKnapsack(std::mt19937_64& random) {
  Knapsack k;
  const int items = std::uniform_int_distribution<int>(10, 14)(random);
  std::int64_t total = 0;
  for (int i = 0; i < items; ++i) {
    k.weights.push_back(logUniform(random, 1.0, 1e9));
    k.values.push_back(logUniform(random, 1.0, 1e9));
    total += k.weights.back();
  }
  // The heaviest item always among them, so that a weight near 1e9 stands
  // beside the small ones.
  k.weights[0] = std::uniform_int_distribution<std::int64_t>(500000000, 1000000000)(random);
  total += k.weights[0];
  k.capacity = static_cast<std::int64_t>(std::uniform_real_distribution<double>(0.3, 0.7)(random) *
                                         static_cast<double>(total));
  return k;
}

TEST(BigCoefficientProofsTest, KnapsacksOfWeightsToABillionAreProvenAgainstTheEnumeratedOptimum) {
  std::mt19937_64 random(20270104);
  for (int instance = 0; instance < 10; ++instance) {
    const Knapsack k = drawKnapsack(random);
    solveAndCheck(
        "knapsack " + std::to_string(instance) + ": " + k.text(), k.optimum(), true,
        [&](VnOptimizer* o, std::vector<int>& decisions) {
          std::vector<int> weighted;
          std::vector<int> valued;
          for (std::size_t i = 0; i < k.weights.size(); ++i) {
            decisions.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
            weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD,
                                                      vn_create_int_constant(o, k.weights[i]), decisions.back()));
            valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k.values[i]),
                                                    decisions.back()));
          }
          const int n = static_cast<int>(decisions.size());
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ,
                                                      vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), n),
                                                      vn_create_int_constant(o, k.capacity)));
          const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), n);
          vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
          return value;
        },
        [&](const std::vector<std::int64_t>& x) { return k.valueAt(x); });
  }
}

// --- Bottleneck assignments.

struct Bottleneck {
  int jobs = 0;
  int machines = 0;
  // Whether each machine takes exactly one job (jobs == machines).
  bool permutation = false;
  std::vector<std::vector<std::int64_t>> costs;  // [job][machine]

  std::string text() const {
    std::ostringstream out;
    out << jobs << " jobs on " << machines << " machines" << (permutation ? ", one each" : "") << "; costs:";
    for (const auto& row : costs) {
      out << " {";
      for (const std::int64_t c : row) out << " " << c;
      out << " }";
    }
    return out.str();
  }

  // The largest load of the assignment machine[job].
  std::int64_t largestLoad(const std::vector<int>& machine) const {
    std::vector<std::int64_t> load(static_cast<std::size_t>(machines), 0);
    for (int i = 0; i < jobs; ++i) load[static_cast<std::size_t>(machine[i])] += costs[i][machine[i]];
    return *std::max_element(load.begin(), load.end());
  }

  std::optional<std::int64_t> valueAt(const std::vector<std::int64_t>& x) const {
    std::vector<int> machine(static_cast<std::size_t>(jobs), -1);
    std::vector<int> taken(static_cast<std::size_t>(machines), 0);
    for (int i = 0; i < jobs; ++i) {
      for (int j = 0; j < machines; ++j) {
        const std::int64_t v = x[static_cast<std::size_t>(i * machines + j)];
        if (v != 0 && v != 1) return std::nullopt;
        if (v == 1) {
          if (machine[i] != -1) return std::nullopt;
          machine[i] = j;
          ++taken[j];
        }
      }
      if (machine[i] == -1) return std::nullopt;
    }
    if (permutation && std::any_of(taken.begin(), taken.end(), [](int t) { return t != 1; })) return std::nullopt;
    return largestLoad(machine);
  }

  std::int64_t optimum() const {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    std::vector<int> machine(static_cast<std::size_t>(jobs), 0);
    if (permutation) {
      std::iota(machine.begin(), machine.end(), 0);
      do {
        best = std::min(best, largestLoad(machine));
      } while (std::next_permutation(machine.begin(), machine.end()));
      return best;
    }
    while (true) {
      best = std::min(best, largestLoad(machine));
      int i = 0;
      while (i < jobs && ++machine[i] == machines) machine[i++] = 0;
      if (i == jobs) return best;
    }
  }
};

Bottleneck drawBottleneck(std::mt19937_64& random, bool permutation) {
  Bottleneck b;
  b.permutation = permutation;
  b.jobs = std::uniform_int_distribution<int>(3, 5)(random);
  b.machines = permutation ? b.jobs : std::uniform_int_distribution<int>(2, 4)(random);
  // Costs in thousands, as the assignment that showed it, or to the unit.
  const bool thousands = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  for (int i = 0; i < b.jobs; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 0; j < b.machines; ++j) {
      const std::int64_t c = logUniform(random, 1e5, 1e7);
      row.push_back(thousands ? c / 1000 * 1000 : c);
    }
    b.costs.push_back(row);
  }
  return b;
}

TEST(BigCoefficientProofsTest, BottleneckAssignmentsOfCostsToTenMillionAreProvenAgainstTheBruteForceOptimum) {
  std::mt19937_64 random(20270105);
  for (int instance = 0; instance < 9; ++instance) {
    const Bottleneck b = drawBottleneck(random, instance % 2 == 0);
    solveAndCheck(
        "assignment " + std::to_string(instance) + ": " + b.text(), b.optimum(), false,
        [&](VnOptimizer* o, std::vector<int>& x) {
          for (int i = 0; i < b.jobs * b.machines; ++i) x.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
          const auto at = [&](int i, int j) { return x[static_cast<std::size_t>(i * b.machines + j)]; };
          const int one = vn_create_int_constant(o, 1);
          for (int i = 0; i < b.jobs; ++i) {
            std::vector<int> row;
            for (int j = 0; j < b.machines; ++j) row.push_back(at(i, j));
            vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ,
                                                        vn_create_expression_n(o, VN_OPERATOR_SUM, row.data(),
                                                                               b.machines),
                                                        one));
          }
          std::vector<int> loads;
          for (int j = 0; j < b.machines; ++j) {
            std::vector<int> column;
            std::vector<int> terms;
            for (int i = 0; i < b.jobs; ++i) {
              column.push_back(at(i, j));
              terms.push_back(
                  vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, b.costs[i][j]), at(i, j)));
            }
            if (b.permutation) {
              vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ,
                                                          vn_create_expression_n(o, VN_OPERATOR_SUM, column.data(),
                                                                                 b.jobs),
                                                          one));
            }
            loads.push_back(vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), b.jobs));
          }
          const int f = vn_create_expression_n(o, VN_OPERATOR_MAX, loads.data(), b.machines);
          vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
          return f;
        },
        [&](const std::vector<std::int64_t>& x) { return b.valueAt(x); });
  }
}

// --- The largest of two big multiples.

enum class Spelling { Max, Abs, Iif };

const char* name(Spelling s) {
  switch (s) {
    case Spelling::Max:
      return "max(a x, b y)";
    case Spelling::Abs:
      return "a x + b y + abs(a x - b y), twice the largest";
    case Spelling::Iif:
      return "iif(a x >= b y, a x, b y)";
  }
  return "";
}

// Integers x, y of [0, top] under x + y >= k, in `d`, and the multiples
// a x and b y the spellings compare.
std::pair<int, int> twoMultiples(VnOptimizer* o, std::vector<int>& d, std::int64_t top, std::int64_t k, std::int64_t a,
                                 std::int64_t b) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, top));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, top));
  d = {x, y};
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, x, y),
                                              vn_create_int_constant(o, k)));
  return {vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, a), x),
          vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, b), y)};
}

TEST(BigCoefficientProofsTest, TheLargestOfTwoBigMultiplesIsProvenInEverySpelling) {
  std::mt19937_64 random(20270106);
  for (int instance = 0; instance < 9; ++instance) {
    const Spelling spelling = static_cast<Spelling>(instance % 3);
    // The iif's product of its comparison's binary and the difference of
    // the multiples reaches 2.3e8 beside big-Ms that lower the library's
    // integrality tolerance to 2.3e-9, under what doubles resolve of it
    // (2.5e-8): an implied integer, which the library receives as a
    // continuous column and tests for integrality nowhere.
    const std::int64_t kTop = 60;
    const std::int64_t a = logUniform(random, 1e6, 1e7);
    const std::int64_t b = logUniform(random, 1e6, 1e7);
    const std::int64_t k = std::uniform_int_distribution<std::int64_t>(1, 2 * kTop - 2)(random);
    const std::int64_t times = spelling == Spelling::Abs ? 2 : 1;
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < 0 || v[0] > kTop || v[1] < 0 || v[1] > kTop || v[0] + v[1] < k) return std::nullopt;
      return times * std::max(a * v[0], b * v[1]);
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x = 0; x <= kTop; ++x) {
      for (std::int64_t y = 0; y <= kTop; ++y) {
        if (const std::optional<std::int64_t> v = valueAt({x, y})) optimum = std::min(optimum, *v);
      }
    }
    std::ostringstream text;
    text << "minimize " << name(spelling) << ", a = " << a << ", b = " << b << ", x + y >= " << k
         << ", x, y in [0, " << kTop << "]";
    solveAndCheck(text.str(), optimum, false,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    const auto [ax, by] = twoMultiples(o, d, kTop, k, a, b);
                    int f = -1;
                    switch (spelling) {
                      case Spelling::Max:
                        f = vn_create_expression_2(o, VN_OPERATOR_MAX, ax, by);
                        break;
                      case Spelling::Abs: {
                        const int gap = vn_create_expression_1(
                            o, VN_OPERATOR_ABS, vn_create_expression_2(o, VN_OPERATOR_SUB, ax, by));
                        f = vn_create_expression_3(o, VN_OPERATOR_SUM, ax, by, gap);
                        break;
                      }
                      case Spelling::Iif:
                        f = vn_create_expression_3(o, VN_OPERATOR_IF,
                                                   vn_create_expression_2(o, VN_OPERATOR_GEQ, ax, by), ax, by);
                        break;
                    }
                    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
                    return f;
                  },
                  valueAt);
  }
}

// The same at magnitudes of 1e8 to 2e9: the relations' rows between
// integers (z beside each operand by +-1, big-Ms and McCormick rows of
// integral bounds) are computed exactly at every integral point, whatever
// the rounding of their magnitudes, and a value the objective presses
// against such rows (the epigraph of a max or an abs) is rounded with the
// operands. max(a x, b y) over [0, 200] (a, b up to 1e7) or [0, 1000] (a, b
// up to 1e6); iif(a x > b y, a x, b y), the strict comparison of integers,
// over [0, 100] (a, b up to 3e6); minimize t over t >= abs(a x) and t >=
// abs(b y), t an integer; and twice the largest as a x + b y + abs(a x - b
// y), over [0, 100] (a, b up to 1e7: the abs over an argument of both
// signs, whose own-search secant has a fractional slope, left the model
// without a bound from 1.5e8 on).
TEST(BigCoefficientProofsTest, TheLargestOfTwoMultiplesOfHundredsOfMillionsIsProvenOverIntegers) {
  std::mt19937_64 random(20270108);
  for (int instance = 0; instance < 8; ++instance) {
    const int spelling = instance % 4;  // 0 max, 1 iif, 2 t >= abs, 3 twice the largest with abs
    const bool wide = spelling == 0 && instance % 8 == 4;
    const std::int64_t kTop = wide ? 1000 : spelling == 0 ? 200 : 100;
    const double top = wide ? 1e6 : spelling == 1 || spelling == 2 ? 3e6 : 1e7;
    const std::int64_t a = logUniform(random, top / 3.0, top);
    const std::int64_t b = logUniform(random, top / 3.0, top);
    const std::int64_t k = std::uniform_int_distribution<std::int64_t>(1, 2 * kTop - 2)(random);
    const std::int64_t times = spelling == 3 ? 2 : 1;
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < 0 || v[0] > kTop || v[1] < 0 || v[1] > kTop || v[0] + v[1] < k) return std::nullopt;
      return times * std::max(a * v[0], b * v[1]);
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x = 0; x <= kTop; ++x) {
      for (std::int64_t y = 0; y <= kTop; ++y) {
        if (const std::optional<std::int64_t> v = valueAt({x, y})) optimum = std::min(optimum, *v);
      }
    }
    std::ostringstream text;
    static constexpr const char* kNames[] = {"max(a x, b y)", "iif(a x > b y, a x, b y)",
                                             "t >= abs(a x), t >= abs(b y)", "a x + b y + abs(a x - b y)"};
    text << "minimize " << kNames[spelling] << ", a = " << a << ", b = " << b << ", x + y >= " << k
         << ", x, y in [0, " << kTop << "]";
    solveAndCheck(text.str(), optimum, false,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    const auto [ax, by] = twoMultiples(o, d, kTop, k, a, b);
                    int f = -1;
                    if (spelling == 0) {
                      f = vn_create_expression_2(o, VN_OPERATOR_MAX, ax, by);
                    } else if (spelling == 1) {
                      f = vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_GT, ax, by),
                                                 ax, by);
                    } else if (spelling == 2) {
                      f = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                                 vn_create_int_constant(o, std::max(a, b) * kTop));
                      for (const int v : {ax, by}) {
                        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, f,
                                                                    vn_create_expression_1(o, VN_OPERATOR_ABS, v)));
                      }
                    } else {
                      const int gap =
                          vn_create_expression_1(o, VN_OPERATOR_ABS, vn_create_expression_2(o, VN_OPERATOR_SUB, ax, by));
                      f = vn_create_expression_3(o, VN_OPERATOR_SUM, ax, by, gap);
                    }
                    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
                    return f;
                  },
                  valueAt);
  }
}

// iif over a comparison of the two multiples that is not strict, written
// either way round (iif(a x >= b y, a x, b y) and iif(b y <= a x, a x, b
// y)), over integers of [0, 60] and [0, 100], a and b from 3e6 to 9e6 (values
// to 9e8, the difference within the linearization's big-M limit of 1e9):
// the comparison's argument, the difference of the multiples, and
// the product of its binary and b y - a x are integers the presolve finds
// implied, which the library receives as continuous columns; their reach
// past what the lowered integrality tolerance resolves asks nothing of them.
TEST(BigCoefficientProofsTest, AnIifOverAComparisonOfTwoBigMultiplesIsProven) {
  std::mt19937_64 random(20270110);
  for (int instance = 0; instance < 6; ++instance) {
    const bool reversed = instance % 2 == 1;
    const std::int64_t kTop = instance < 3 ? 60 : 100;
    const std::int64_t a = logUniform(random, 3e6, 9e6);
    const std::int64_t b = logUniform(random, 3e6, 9e6);
    const std::int64_t k = std::uniform_int_distribution<std::int64_t>(kTop / 2, 2 * kTop - 2)(random);
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < 0 || v[0] > kTop || v[1] < 0 || v[1] > kTop || v[0] + v[1] < k) return std::nullopt;
      return std::max(a * v[0], b * v[1]);
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x = 0; x <= kTop; ++x) {
      for (std::int64_t y = 0; y <= kTop; ++y) {
        if (const std::optional<std::int64_t> v = valueAt({x, y})) optimum = std::min(optimum, *v);
      }
    }
    std::ostringstream text;
    text << "minimize " << (reversed ? "iif(b y <= a x, a x, b y)" : "iif(a x >= b y, a x, b y)") << ", a = " << a
         << ", b = " << b << ", x + y >= " << k << ", x, y in [0, " << kTop << "]";
    solveAndCheck(text.str(), optimum, false,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    const auto [ax, by] = twoMultiples(o, d, kTop, k, a, b);
                    const int comparison = reversed ? vn_create_expression_2(o, VN_OPERATOR_LEQ, by, ax)
                                                    : vn_create_expression_2(o, VN_OPERATOR_GEQ, ax, by);
                    const int f = vn_create_expression_3(o, VN_OPERATOR_IF, comparison, ax, by);
                    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
                    return f;
                  },
                  valueAt);
  }
}

// A binary's choice between integers near m, from 1e3 to 4.3e9, beside a
// small term: iif(b0 && b1, x2, x3) - x4 and b0 (x2 - x3) + x4, maximised
// and minimised, x2 and x3 in ranges of a few units at +-m (or one near 0),
// against every point. The product of the binary and x2 - x3, both
// integers the presolve finds implied, goes to the library as continuous
// columns: at m = 3037000496 (the first instance, the claims oracle's
// wide-products seed 131286) the library's simplex bought 6 units of the
// product with the binary 1.98e-9 past its bound, closed the node at the
// point rounded back and proved the optimum 3 below itself.
TEST(BigCoefficientProofsTest, ABinaryChoiceBetweenIntegersNearBillionsKeepsItsProof) {
  std::mt19937_64 random(20270111);
  for (int instance = 0; instance < 12; ++instance) {
    const bool iif = instance % 2 == 0;
    const bool maximize = instance % 4 < 2;
    const int small = instance % 3;  // 0: x2 near 0, 1: x3 near 0, 2: both near +-m
    // Past the linearization's big-M limit of 1e9 the product stays a
    // relation for the library; below it the presolve writes its rows.
    const std::int64_t m = instance < 6 ? logUniform(random, 1e9, 4.3e9) : logUniform(random, 1e3, 1e9);
    const auto draw = [&](std::int64_t lo, std::int64_t hi) {
      return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    const auto near = [&](bool zero) { return zero ? draw(-3, 3) : (draw(0, 1) == 0 ? -m : m) + draw(-5, 5); };
    std::int64_t low2 = near(small == 0);
    std::int64_t low3 = near(small == 1);
    std::int64_t width2 = draw(0, 4);
    std::int64_t width3 = draw(0, 4);
    if (instance == 0) {
      // The claims oracle's wide-products seed 131286.
      low2 = -1;
      width2 = 3;
      low3 = -3037000500;
      width3 = 3;
    }
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < 0 || v[0] > 1 || v[1] < 0 || v[1] > 1 || v[2] < low2 || v[2] > low2 + width2 || v[3] < low3 ||
          v[3] > low3 + width3 || v[4] < -6 || v[4] > -3) {
        return std::nullopt;
      }
      if (iif) return (v[0] == 1 && v[1] == 1 ? v[2] : v[3]) - v[4];
      return v[0] * (v[2] - v[3]) + v[4];
    };
    std::optional<std::int64_t> optimum;
    for (std::int64_t b0 = 0; b0 <= 1; ++b0) {
      for (std::int64_t b1 = 0; b1 <= 1; ++b1) {
        for (std::int64_t x2 = low2; x2 <= low2 + width2; ++x2) {
          for (std::int64_t x3 = low3; x3 <= low3 + width3; ++x3) {
            for (std::int64_t x4 = -6; x4 <= -3; ++x4) {
              const std::int64_t v = *valueAt({b0, b1, x2, x3, x4});
              if (!optimum || (maximize ? v > *optimum : v < *optimum)) optimum = v;
            }
          }
        }
      }
    }
    std::ostringstream text;
    text << (maximize ? "maximize " : "minimize ") << (iif ? "iif(b0 && b1, x2, x3) - x4" : "b0 (x2 - x3) + x4")
         << ", x2 in [" << low2 << ", " << low2 + width2 << "], x3 in [" << low3 << ", " << low3 + width3
         << "], x4 in [-6, -3]";
    solveAndCheck(text.str(), *optimum, maximize,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    const auto integer = [&](std::int64_t lo, std::int64_t hi) {
                      return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo),
                                                    vn_create_int_constant(o, hi));
                    };
                    d = {vn_create_expression(o, VN_OPERATOR_BOOL), vn_create_expression(o, VN_OPERATOR_BOOL),
                         integer(low2, low2 + width2), integer(low3, low3 + width3), integer(-6, -3)};
                    int f = -1;
                    if (iif) {
                      const int both = vn_create_expression_2(o, VN_OPERATOR_AND, d[0], d[1]);
                      f = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_3(o, VN_OPERATOR_IF, both, d[2], d[3]),
                                                 d[4]);
                    } else {
                      const int product =
                          vn_create_expression_2(o, VN_OPERATOR_PROD, d[0], vn_create_expression_2(o, VN_OPERATOR_SUB, d[2], d[3]));
                      f = vn_create_expression_2(o, VN_OPERATOR_SUM, product, d[4]);
                    }
                    vn_add_objective(o, f, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
                    return f;
                  },
                  valueAt);
  }
}

// min(a x, b y) - y + c and iif(c, a x, b y) - x under x + y >= k, x and
// y integers of [0, 10], c a boolean, a and b from 1e7 to 4e7, minimised:
// the small term prices a unit of the multiple under the library's dual
// tolerance, which its unscaled simplex then leaves at its bound (both
// ended OPTIMAL at 0 where the optimum is -10). Every claim holds: the
// bound on its side of the enumerated optimum, OPTIMAL only within the gap
// limit of it, the point the model's.
TEST(BigCoefficientProofsTest, ASmallTermBesideMultiplesOfTensOfMillionsKeepsItsClaimsSound) {
  std::mt19937_64 random(20270112);
  for (int instance = 0; instance < 8; ++instance) {
    const bool iif = instance % 2 == 1;
    std::int64_t a = logUniform(random, 1e7, 4e7);
    std::int64_t b = logUniform(random, 1e7, 4e7);
    std::int64_t k = std::uniform_int_distribution<std::int64_t>(1, 18)(random);
    // The two models that showed it first.
    if (instance == 0) std::tie(a, b, k) = std::make_tuple(10707170, 16305229, 8);
    if (instance == 1) std::tie(a, b, k) = std::make_tuple(39501732, 16752518, 10);
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < 0 || v[0] > 10 || v[1] < 0 || v[1] > 10 || v[2] < 0 || v[2] > 1 || v[0] + v[1] < k) {
        return std::nullopt;
      }
      if (iif) return (v[2] == 1 ? a * v[0] : b * v[1]) - v[0];
      return std::min(a * v[0], b * v[1]) - v[1] + v[2];
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x = 0; x <= 10; ++x) {
      for (std::int64_t y = 0; y <= 10; ++y) {
        for (std::int64_t c = 0; c <= 1; ++c) {
          if (const std::optional<std::int64_t> v = valueAt({x, y, c})) optimum = std::min(optimum, *v);
        }
      }
    }
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch << ", optimum "
                                        << optimum << ", minimize " << (iif ? "iif(c, a x, b y) - x" : "min(a x, b y) - y + c")
                                        << ", a = " << a << ", b = " << b << ", x + y >= " << k);
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      const auto integer = [&](std::int64_t hi) {
        return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, hi));
      };
      const std::vector<int> d = {integer(10), integer(10), vn_create_expression(o, VN_OPERATOR_BOOL)};
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, d[0], d[1]),
                                                  vn_create_int_constant(o, k)));
      const int ax = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, a), d[0]);
      const int by = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, b), d[1]);
      const int f = iif ? vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_3(o, VN_OPERATOR_IF, d[2], ax, by), d[0])
                        : vn_create_expression_2(o, VN_OPERATOR_SUM,
                                                 vn_create_expression_2(o, VN_OPERATOR_SUB,
                                                                        vn_create_expression_2(o, VN_OPERATOR_MIN, ax, by), d[1]),
                                                 d[2]);
      vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
      closeAndSolve(o, run, 2);
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      EXPECT_LE(vn_solution_int_objective_bound(s, 0), optimum);
      const int status = vn_solution_status(s);
      if (status != VN_SOLUTION_STATUS_OPTIMAL && status != VN_SOLUTION_STATUS_FEASIBLE) continue;
      std::vector<std::int64_t> values;
      for (const int x : d) values.push_back(vn_solution_int_value(s, x));
      const std::optional<std::int64_t> reached = valueAt(values);
      ASSERT_TRUE(reached.has_value()) << "the published point breaks the model";
      EXPECT_EQ(vn_solution_int_value(s, f), *reached);
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_LE(static_cast<double>(*reached - optimum), 1e-4 * std::max<double>(1.0, std::llabs(optimum)));
      }
    }
  }
}

// minimize t = a x under t >= l, x an integer of [0, 10], l below a: the
// relaxation's x = l / a lies within 1e-6 of 0 for a of 1e6 and more, and
// a search that took it for 0 and left the slip to t (a float the equality
// makes integral, which a check of the rounded point solves again) would
// end at t = 0, which breaks t >= l (CBC's own command line answers 0 on
// the LP file of this model). The optimum is a.
TEST(BigCoefficientProofsTest, ASlipOntoAFloatTheEqualityMakesIntegralCutsNoPointOff) {
  std::mt19937_64 random(20270107);
  for (int instance = 0; instance < 6; ++instance) {
    const std::int64_t a = logUniform(random, 1e6, 1e7);
    const std::int64_t l = std::uniform_int_distribution<std::int64_t>(1, 3)(random);
    std::ostringstream text;
    text << "minimize t = " << a << " x under t >= " << l << ", x in [0, 10]";
    solveAndCheck(text.str(), a, false,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                                         vn_create_int_constant(o, 10));
                    d = {x};
                    const int t = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, a), x);
                    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, t, vn_create_int_constant(o, l)));
                    vn_add_objective(o, t, VN_OBJECTIVE_MINIMIZE);
                    return t;
                  },
                  [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
                    if (v[0] < 0 || v[0] > 10 || a * v[0] < l) return std::nullopt;
                    return a * v[0];
                  });
  }
}

// --- Rows of a big coefficient beside small steps.

// c_r . x (==, <= or >=) d_r over integers of small ranges, one coefficient
// of each row from 1e6 to 1e9 and the others of a few units (or the big one
// over 7), its constant from a point of the ranges, moved by a unit at
// times; minimize o . x.
struct BigRows {
  std::vector<std::int64_t> lower, upper;
  struct Row {
    std::vector<std::int64_t> coefficients;
    int op = 0;  // 0 ==, 1 <=, 2 >=
    std::int64_t constant = 0;
  };
  std::vector<Row> rows;
  std::vector<std::int64_t> objective;

  std::string text() const {
    static constexpr const char* kOps[] = {"==", "<=", ">="};
    std::ostringstream out;
    for (std::size_t i = 0; i < lower.size(); ++i) out << "x" << i << " in [" << lower[i] << ", " << upper[i] << "]; ";
    for (const Row& r : rows) {
      for (std::size_t i = 0; i < r.coefficients.size(); ++i) out << (i ? " + " : "") << r.coefficients[i] << " x" << i;
      out << " " << kOps[r.op] << " " << r.constant << "; ";
    }
    out << "minimize";
    for (std::size_t i = 0; i < objective.size(); ++i) out << " " << objective[i] << " x" << i;
    return out.str();
  }

  std::optional<std::int64_t> valueAt(const std::vector<std::int64_t>& x) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] < lower[i] || x[i] > upper[i]) return std::nullopt;
    }
    for (const Row& r : rows) {
      std::int64_t a = 0;
      for (std::size_t i = 0; i < x.size(); ++i) a += r.coefficients[i] * x[i];
      if ((r.op == 0 && a != r.constant) || (r.op == 1 && a > r.constant) || (r.op == 2 && a < r.constant)) {
        return std::nullopt;
      }
    }
    std::int64_t v = 0;
    for (std::size_t i = 0; i < x.size(); ++i) v += objective[i] * x[i];
    return v;
  }

  std::optional<std::int64_t> optimum() const {
    std::optional<std::int64_t> best;
    std::vector<std::int64_t> x(lower);
    while (true) {
      if (const std::optional<std::int64_t> v = valueAt(x)) best = best ? std::min(*best, *v) : *v;
      std::size_t i = 0;
      while (i < x.size() && ++x[i] > upper[i]) x[i] = lower[i], ++i;
      if (i == x.size()) return best;
    }
  }
};

// Writes the model's decisions (into x), rows and objective, minimised;
// returns the objective.
int buildBigRows(VnOptimizer* o, const BigRows& m, std::vector<int>& x) {
  for (std::size_t i = 0; i < m.lower.size(); ++i) {
    x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, m.lower[i]),
                                       vn_create_int_constant(o, m.upper[i])));
  }
  const auto weighted = [&](const std::vector<std::int64_t>& coefficients) {
    std::vector<int> terms;
    for (std::size_t i = 0; i < x.size(); ++i) {
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficients[i]), x[i]));
    }
    return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  };
  static constexpr int kOps[] = {VN_OPERATOR_EQ, VN_OPERATOR_LEQ, VN_OPERATOR_GEQ};
  for (const BigRows::Row& r : m.rows) {
    vn_add_constraint(o, vn_create_expression_2(o, kOps[r.op], weighted(r.coefficients),
                                                vn_create_int_constant(o, r.constant)));
  }
  const int f = weighted(m.objective);
  vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
  return f;
}

BigRows drawBigRows(std::mt19937_64& random) {
  BigRows m;
  const int n = std::uniform_int_distribution<int>(3, 4)(random);
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<std::int64_t>(from, to)(random); };
  for (int i = 0; i < n; ++i) {
    m.lower.push_back(pick(-3, 0));
    m.upper.push_back(pick(1, 4));
    m.objective.push_back(pick(-9, 9));
  }
  const int rows = static_cast<int>(pick(1, 2));
  for (int r = 0; r < rows; ++r) {
    BigRows::Row row;
    const std::int64_t big = logUniform(random, 1e6, 1e9);
    const std::int64_t small[] = {1, 2, 3, 5, 7, -1, -2, -3, big / 7};
    const int at = static_cast<int>(pick(0, n - 1));
    for (int i = 0; i < n; ++i) row.coefficients.push_back(i == at ? big : small[pick(0, 8)]);
    std::int64_t activity = 0;
    for (int i = 0; i < n; ++i) activity += row.coefficients[i] * pick(static_cast<int>(m.lower[i]), static_cast<int>(m.upper[i]));
    row.constant = activity + pick(-1, 1) * pick(0, 1);
    row.op = static_cast<int>(pick(0, 2));
    m.rows.push_back(row);
  }
  return m;
}

// Each model ends OPTIMAL at its optimum, or proven inconsistent where no
// point holds it. The fixed first one was proven optimal at -4 (its
// optimum -11 at (1, 1, 2, 3)) while CLP held the row 352349263 x3 + ...,
// brought to 672 x3 beside 1.9e-6 x1, to the primal tolerance of its own
// scaled copy.
TEST(BigCoefficientProofsTest, RowsOfABigCoefficientBesideSmallStepsAreProvenAgainstEnumeration) {
  std::vector<BigRows> models;
  BigRows fixed;
  fixed.lower = {-2, -3, -2, -1};
  fixed.upper = {1, 3, 2, 3};
  fixed.rows = {{{3, -1, -3, 352349263}, 2, 704698525}, {{-2, 144142822, 1, -3}, 1, 144142821}};
  fixed.objective = {-7, -5, -7, 5};
  models.push_back(fixed);
  std::mt19937_64 random(20270108);
  for (int instance = 0; instance < 12; ++instance) models.push_back(drawBigRows(random));
  for (std::size_t instance = 0; instance < models.size(); ++instance) {
    const BigRows& m = models[instance];
    const std::optional<std::int64_t> optimum = m.optimum();
    const auto build = [&](VnOptimizer* o, std::vector<int>& x) { return buildBigRows(o, m, x); };
    const std::string text = "model " + std::to_string(instance) + ": " + m.text();
    if (optimum) {
      solveAndCheck(text, *optimum, false, build, [&](const std::vector<std::int64_t>& x) { return m.valueAt(x); });
      continue;
    }
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch
                                        << ", no point holds it, " << text);
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      std::vector<int> x;
      build(o, x);
      closeAndSolve(o, run, kProofAllowance);
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_INCONSISTENT);
    }
  }
}

// One row of two opposed big coefficients, a (x_j - x_i) with a from 1e6
// to 1e9, beside terms of a few units, over integers of small ranges: a
// column a branch bounds is left off its bound within the primal
// tolerance. The fixed first one, -x0 - 44560523 x1 + 44560523 x2 ==
// 44560520 minimising x0 (3 at x1 = 0, x2 = 1), was proven infeasible: the
// root took x1 = 4.5e-8 with x0 = 1, the branch x1 <= 0 left it there, and
// the node was closed when the rounded point missed the row (the claims
// oracle's price-chains seed 1451121); at a of 7e8 and more others were.
// Every claim holds: no INCONSISTENT where a point holds, the bound on its
// side of the enumerated optimum, OPTIMAL only within the gap limit of it;
// the fixed ones are proven. 3 x0 - P x1 + P x2 == 0 minimising x0 + x1 -
// 2 x2 (-4 at x1 = x2 = 4) prices a unit of the term the row defines at
// about 2 / P, under the library's dual tolerance 1e-7 at P = 16508317,
// and had no claim: its dual tolerance is lowered under the price, down
// to 1e-8 (P up to 2e7). (Past that some get no claim.)
BigRows drawOpposedBigRows(std::mt19937_64& random) {
  BigRows m;
  const int n = std::uniform_int_distribution<int>(3, 4)(random);
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<std::int64_t>(from, to)(random); };
  for (int i = 0; i < n; ++i) {
    m.lower.push_back(pick(-2, 1));
    m.upper.push_back(m.lower.back() + pick(1, 5));
    m.objective.push_back(pick(-9, 9));
  }
  BigRows::Row row;
  const std::int64_t big = logUniform(random, 1e6, 1e9);
  const int at = static_cast<int>(pick(0, n - 1));
  const int opposed = static_cast<int>((at + pick(1, n - 1)) % n);
  const std::int64_t small[] = {1, 2, 3, 5, 7, -1, -2, -3};
  for (int i = 0; i < n; ++i) row.coefficients.push_back(i == at ? big : i == opposed ? -big : small[pick(0, 7)]);
  std::int64_t activity = 0;
  for (int i = 0; i < n; ++i) {
    activity += row.coefficients[i] * pick(static_cast<int>(m.lower[i]), static_cast<int>(m.upper[i]));
  }
  row.constant = activity + pick(-1, 1) * pick(0, 1);
  row.op = static_cast<int>(pick(0, 2));
  m.rows.push_back(row);
  return m;
}

TEST(BigCoefficientProofsTest, RowsOfTwoOpposedBigCoefficientsBesideSmallStepsKeepTheirClaimsSound) {
  constexpr double kDefaultGap = 1e-4;
  std::vector<BigRows> models;
  BigRows fixed;
  fixed.lower = {1, 0, 1};
  fixed.upper = {5, 4, 5};
  fixed.rows = {{{-1, -44560523, 44560523}, 0, 44560520}};
  fixed.objective = {1, 0, 0};
  models.push_back(fixed);
  for (const std::int64_t p : {2000000, 5000000, 16508317, 19000000}) {
    BigRows priced;
    priced.lower = {0, 0, 0};
    priced.upper = {5, 4, 4};
    priced.rows = {{{3, -p, p}, 0, 0}};
    priced.objective = {1, 1, -2};
    models.push_back(priced);
  }
  const std::size_t proven = models.size();
  std::mt19937_64 random(20270104);
  for (int instance = 0; instance < 40; ++instance) models.push_back(drawOpposedBigRows(random));
  for (std::size_t instance = 0; instance < models.size(); ++instance) {
    const BigRows& m = models[instance];
    const std::optional<std::int64_t> optimum = m.optimum();
    const bool proofAsked = instance < proven;
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch << ", optimum "
                                        << (optimum ? std::to_string(*optimum) : "none") << ", model " << instance
                                        << ": " << m.text());
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      std::vector<int> x;
      const int f = buildBigRows(o, m, x);
      closeAndSolve(o, run, proofAsked ? kProofAllowance : 2);
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      const int status = vn_solution_status(s);
      if (proofAsked) {
        EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL);
      }
      if (!optimum) {
        EXPECT_TRUE(status != VN_SOLUTION_STATUS_OPTIMAL && status != VN_SOLUTION_STATUS_FEASIBLE);
        continue;
      }
      EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << "a point holds the model";
      EXPECT_LE(vn_solution_int_objective_bound(s, 0), *optimum);
      if (status != VN_SOLUTION_STATUS_OPTIMAL && status != VN_SOLUTION_STATUS_FEASIBLE) continue;
      std::vector<std::int64_t> values;
      for (const int v : x) values.push_back(vn_solution_int_value(s, v));
      const std::optional<std::int64_t> reached = m.valueAt(values);
      ASSERT_TRUE(reached.has_value()) << "the published point breaks the model";
      EXPECT_EQ(vn_solution_int_value(s, f), *reached);
      EXPECT_GE(*reached, *optimum);
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_LE(static_cast<double>(*reached),
                  static_cast<double>(*optimum) + kDefaultGap * static_cast<double>(std::llabs(*optimum)));
      }
    }
  }
}

// maximize dist(iif(b, sum(n, x, b, c), x), floor(prod(3.25, 0))) with x a
// float of [-3.625, -2.75], n an integer of [0, 0] and c a constant shift
// from 1e5 to 9e8: b = 1 and x = -2.75 give c - 1.75, b = 0 no more than
// 3.625 (the box's ends are the only candidates, the objective convex in x
// on each side of b). The presolve's probing of s = n + b + c, an integer
// of two values, once tied the iif's product y = b s to it by the row y =
// (c + 1)(s - c), whose terms of about 2 c^2 cancel down to y's c: CLP,
// handed it, held y off its other rows by 8e-6 and proved b = 1
// infeasible, and the solve ended OPTIMAL at 3.625 with the bound 3.625 at
// c = 3149091.
TEST(BigCoefficientProofsTest, AnIifOfABigConstantShiftBesideASmallFloatIsProven) {
  constexpr double kDefaultGap = 1e-4;
  constexpr double kLow = -3.625;
  constexpr double kHigh = -2.75;
  const double shifts[] = {1e5, 3149091.0, 4e7, 9e8};
  for (const double c : shifts) {
    const double optimum = std::max({std::fabs(kLow), std::fabs(kHigh), c + 1.0 + kHigh, std::fabs(c + 1.0 + kLow)});
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch << ", optimum "
                                        << optimum << ", maximize dist(iif(b, sum(n, x, b, " << c
                                        << "), x), floor(prod(3.25, 0))), x in [" << kLow << ", " << kHigh
                                        << "], n in [0, 0]");
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, kLow),
                                           vn_create_double_constant(o, kHigh));
      const int n = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                           vn_create_int_constant(o, 0));
      const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
      int terms[] = {n, x, b, vn_create_int_constant(o, static_cast<std::int64_t>(c))};
      const int shifted = vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 4);
      const int zero = vn_create_expression_1(
          o, VN_OPERATOR_FLOOR,
          vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, 3.25),
                                 vn_create_double_constant(o, 0.0)));
      const int f = vn_create_expression_2(o, VN_OPERATOR_DIST,
                                           vn_create_expression_3(o, VN_OPERATOR_IF, b, shifted, x), zero);
      vn_add_objective(o, f, VN_OBJECTIVE_MAXIMIZE);
      closeAndSolve(o, run, kProofAllowance);
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
      const double xv = vn_solution_double_value(s, x);
      const std::int64_t bv = vn_solution_int_value(s, b);
      ASSERT_GE(xv, kLow);
      ASSERT_LE(xv, kHigh);
      ASSERT_TRUE(bv == 0 || bv == 1);
      const double reached = std::fabs(bv == 1 ? c + 1.0 + xv : xv);
      const double value = vn_solution_double_value(s, f);
      EXPECT_NEAR(value, reached, 1e-9 * std::max(1.0, reached)) << "x = " << xv << ", b = " << bv;
      EXPECT_GE(value, optimum - kDefaultGap * optimum) << "x = " << xv << ", b = " << bv;
      EXPECT_LE(value, optimum * (1.0 + 1e-12));
      EXPECT_GE(vn_solution_double_objective_bound(s, 0), optimum);
    }
  }
}

// minimize the distance from T to a choice between a small term (a boolean
// or an integer of [-3, 3]) and a far constant F of 1e9 to 1e12 (halves
// and eighths too), T of -20 to 20 in halves, spelled as dist with the
// choice on either side, as abs of a difference, and with the conjunction
// or its negated disjunction, against every point. The distance's
// difference e, defined by an equality whose other terms are F times the
// choice's boolean and the small term's 1, was scaled by 2^31 to F's
// magnitude beside that 1: the library then held it in units of 2^-31,
// where its primal tolerance spans 214 of the model's, and at F = 4.125e9,
// T = 9.5 it proved the optimum 9.5 where 8.5 is (the claims oracle's
// wide-products seed 1161315 the same at F = 3037000496). Every claim
// holds: the bound on its side of the enumerated optimum, OPTIMAL only
// within the gap limit of it, the point the model's; the model that showed
// it is proven. (Most of the others get no claim: the rows of the
// distance's relation are judged at F, where their rounding passes the
// library's primal tolerance.)
TEST(BigCoefficientProofsTest, ADistanceToAChoiceBesideAFarConstantKeepsItsClaimsSound) {
  constexpr double kDefaultGap = 1e-4;
  std::mt19937_64 random(20270104);
  for (int instance = 0; instance < 10; ++instance) {
    const int spelling = instance % 4;  // 0: dist(iif, T), 1: dist(T, iif), 2: abs(iif - T), 3: iif of the disjunction
    const bool integerTerm = instance % 3 == 2;
    const double fractions[] = {0.0, 0.5, 0.125};
    double far = static_cast<double>(logUniform(random, 1e9, 1e12)) +
                 fractions[std::uniform_int_distribution<int>(0, 2)(random)];
    if (std::uniform_int_distribution<int>(0, 1)(random) == 1) far = -far;
    double target = 0.5 * std::uniform_int_distribution<int>(-40, 40)(random);
    if (instance == 0) {
      far = 4.125e9;
      target = 9.5;
    }
    // The choice's value: the small term where both booleans are set.
    const auto valueAt = [&](std::int64_t b0, std::int64_t b1, std::int64_t term) {
      return std::fabs((b0 == 1 && b1 == 1 ? static_cast<double>(term) : far) - target);
    };
    double optimum = std::numeric_limits<double>::infinity();
    for (std::int64_t b0 = 0; b0 <= 1; ++b0) {
      for (std::int64_t b1 = 0; b1 <= 1; ++b1) {
        for (std::int64_t t = integerTerm ? -3 : 0; t <= (integerTerm ? 3 : 1); ++t) {
          optimum = std::min(optimum, valueAt(b0, b1, t));
        }
      }
    }
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << std::setprecision(17) << "threads " << run.threads << ", ls "
                                        << run.localSearch << ", optimum " << optimum << ", spelling " << spelling
                                        << ", F = " << far << ", T = " << target << ", the small term "
                                        << (integerTerm ? "an integer of [-3, 3]" : "a boolean"));
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      const int b0 = vn_create_expression(o, VN_OPERATOR_BOOL);
      const int b1 = vn_create_expression(o, VN_OPERATOR_BOOL);
      const int term = integerTerm ? vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, -3),
                                                            vn_create_int_constant(o, 3))
                                   : vn_create_expression(o, VN_OPERATOR_BOOL);
      const int farConstant = vn_create_double_constant(o, far);
      const int choice =
          spelling == 3
              ? vn_create_expression_3(o, VN_OPERATOR_IF,
                                       vn_create_expression_2(o, VN_OPERATOR_OR, vn_create_expression_1(o, VN_OPERATOR_NOT, b0),
                                                              vn_create_expression_1(o, VN_OPERATOR_NOT, b1)),
                                       farConstant, term)
              : vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_AND, b0, b1), term,
                                       farConstant);
      const int t = vn_create_double_constant(o, target);
      int f = -1;
      if (spelling == 1) {
        f = vn_create_expression_2(o, VN_OPERATOR_DIST, t, choice);
      } else if (spelling == 2) {
        f = vn_create_expression_1(o, VN_OPERATOR_ABS, vn_create_expression_2(o, VN_OPERATOR_SUB, choice, t));
      } else {
        f = vn_create_expression_2(o, VN_OPERATOR_DIST, choice, t);
      }
      vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
      const bool proofAsked = instance == 0;
      closeAndSolve(o, run, proofAsked ? kProofAllowance : 2);
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      EXPECT_LE(vn_solution_double_objective_bound(s, 0), optimum);
      const int status = vn_solution_status(s);
      if (proofAsked) {
        EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL);
      }
      if (status != VN_SOLUTION_STATUS_OPTIMAL && status != VN_SOLUTION_STATUS_FEASIBLE) continue;
      const std::int64_t v0 = vn_solution_int_value(s, b0);
      const std::int64_t v1 = vn_solution_int_value(s, b1);
      const std::int64_t vt = vn_solution_int_value(s, term);
      const double reached = valueAt(v0, v1, vt);
      const double value = vn_solution_double_value(s, f);
      EXPECT_EQ(value, reached) << "b0 = " << v0 << ", b1 = " << v1 << ", term = " << vt;
      EXPECT_GE(reached, optimum);
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_LE(reached, optimum + kDefaultGap * std::max(1.0, optimum)) << "b0 = " << v0 << ", b1 = " << v1;
      }
    }
  }
}

// --- Products of booleans beside huge constants.

// Solves the model `build` writes (its objective maximised) once per run
// and holds every claim against the enumerated `optimum`: the bound on its
// side, the published point the model's with the value read at it,
// OPTIMAL only at the optimum (the values are small integers, within the
// gap limit of nothing else), and a proof where `proofAsked`. The
// objective is read as a float where `floatObjective`.
template <class Build, class ValueAt>
void solveAndCheckClaims(const std::string& instance, std::int64_t optimum, bool floatObjective, bool proofAsked,
                         const Build& build, const ValueAt& valueAt) {
  for (const SolveRun& run : kRuns) {
    SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch << ", optimum "
                                      << optimum << ", " << instance);
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    std::vector<int> decisions;
    const int objective = build(o, decisions);
    vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
    closeAndSolve(o, run, proofAsked ? kProofAllowance : 2);
    VnSolution* s = vn_best_solution(o);
    ASSERT_NE(s, nullptr);
    const double bound = floatObjective ? vn_solution_double_objective_bound(s, 0)
                                        : static_cast<double>(vn_solution_int_objective_bound(s, 0));
    EXPECT_GE(bound, static_cast<double>(optimum));
    const int status = vn_solution_status(s);
    if (proofAsked) {
      EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL);
    }
    if (status != VN_SOLUTION_STATUS_OPTIMAL && status != VN_SOLUTION_STATUS_FEASIBLE) continue;
    std::vector<std::int64_t> values;
    for (const int x : decisions) values.push_back(vn_solution_int_value(s, x));
    const std::optional<std::int64_t> reached = valueAt(values);
    ASSERT_TRUE(reached.has_value()) << "the published point breaks the model";
    const double value = floatObjective ? vn_solution_double_value(s, objective)
                                        : static_cast<double>(vn_solution_int_value(s, objective));
    EXPECT_EQ(value, static_cast<double>(*reached));
    EXPECT_LE(*reached, optimum);
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(*reached, optimum);
    }
  }
}

// maximize min(c, b0 b1 K) for K from 2^31 to 2^62, c of 1 to 5, the
// product spelled as nested and flat products and as an iif of the
// conjunction: the product of the booleans reaches the library as a column
// of its own, K times it as an integer. The library's simplex took that
// column 3.3e-10 past its rows at b0 = b1 = 0 (within the primal
// tolerance), which K turned into the whole of c; the point, integral, did
// not survive the check of the rounded point, the root was closed there and
// the solve ended OPTIMAL at 0 (min(floor(5 / 4), b1 b0 3037000500), the
// optimum 1 at b0 = b1 = 1). Every claim holds; the model that showed it
// and one at 2^31 are proven.
TEST(BigCoefficientProofsTest, AProductOfBooleansWithAConstantFrom2To31To2To62KeepsItsClaimsSound) {
  std::mt19937_64 random(20270104);
  constexpr double k2To31 = 2147483648.0;
  for (int instance = 0; instance < 9; ++instance) {
    std::int64_t k = logUniform(random, k2To31, 4.6e18);
    std::int64_t c = std::uniform_int_distribution<std::int64_t>(1, 5)(random);
    const int spelling = instance % 3;  // 0: prod(prod(b1, b0), K), 1: prod(K, b0, b1), 2: iif(b0 && b1, K, 0)
    if (instance == 0) std::tie(k, c) = std::make_tuple(std::int64_t{3037000500}, std::int64_t{1});
    if (instance == 1) std::tie(k, c) = std::make_tuple(static_cast<std::int64_t>(k2To31), std::int64_t{3});
    const std::int64_t optimum = std::min(c, k);
    std::ostringstream text;
    const char* spelled[] = {"prod(prod(b1, b0), K)", "prod(K, b0, b1)", "iif(b0 && b1, K, 0)"};
    text << "maximize min(" << c << ", " << spelled[spelling] << "), K = " << k;
    solveAndCheckClaims(
        text.str(), optimum, false, instance < 2,
        [&](VnOptimizer* o, std::vector<int>& d) {
          d = {vn_create_expression(o, VN_OPERATOR_BOOL), vn_create_expression(o, VN_OPERATOR_BOOL)};
          const int big = vn_create_int_constant(o, k);
          int product = -1;
          if (spelling == 0) {
            product = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_expression_2(o, VN_OPERATOR_PROD, d[1], d[0]), big);
          } else if (spelling == 1) {
            int factors[] = {big, d[0], d[1]};
            product = vn_create_expression_n(o, VN_OPERATOR_PROD, factors, 3);
          } else {
            product = vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_AND, d[0], d[1]), big,
                                             vn_create_int_constant(o, 0));
          }
          return vn_create_expression_2(o, VN_OPERATOR_MIN, vn_create_int_constant(o, c), product);
        },
        [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
          if (v[0] < 0 || v[0] > 1 || v[1] < 0 || v[1] > 1) return std::nullopt;
          return v[0] == 1 && v[1] == 1 ? std::min(c, k) : std::min<std::int64_t>(c, 0);
        });
  }
}

// maximize max(iif(b0 && b1, -K b2, b3), R(p / x)) for K from 1e8 to 4e9,
// x an integer of [-L - 1, -L], L from 1e9 to 4e9, p of [-9, 9] but 0, R
// round, floor or ceil, the product's constant an integer or a float. The
// model reads a rounding within its tolerance of 1e-6 of an integer: the
// quotient, under 1e-8, rounds to 0 every way. The max's choice row passes
// its selector's price to the iif's value, a column of range K, through
// the big-M as 1 / K: under the library's dual tolerance of its unscaled
// simplex, the root LP ended at -1.3e-9 with that value at its bound, a
// unit from the optimum, and the solve ended OPTIMAL at 0 (K = 759250124,
// round(-5 / x), L = 3e9, the optimum 1 at b3 = 1). Every claim holds; the
// model that showed it is proven.
TEST(BigCoefficientProofsTest, AChoiceBesideTheRoundingOfATinyQuotientKeepsItsClaimsSound) {
  std::mt19937_64 random(20270105);
  for (int instance = 0; instance < 9; ++instance) {
    std::int64_t k = logUniform(random, 1e8, 4e9);
    std::int64_t l = logUniform(random, 1e9, 4e9);
    std::int64_t p = std::uniform_int_distribution<std::int64_t>(1, 9)(random);
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0) p = -p;
    const int rounding = instance % 3;  // 0: round, 1: floor, 2: ceil
    const bool floatConstant = instance % 2 == 0;
    if (instance == 0) std::tie(k, l, p) = std::make_tuple(std::int64_t{759250124}, std::int64_t{3000000000}, std::int64_t{-5});
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      for (int i = 0; i < 4; ++i) {
        if (v[i] < 0 || v[i] > 1) return std::nullopt;
      }
      if (v[4] < -l - 1 || v[4] > -l) return std::nullopt;
      const std::int64_t choice = v[0] == 1 && v[1] == 1 ? -k * v[2] : v[3];
      return std::max<std::int64_t>(choice, 0);
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::min();
    for (int b = 0; b < 16; ++b) {
      for (std::int64_t x = -l - 1; x <= -l; ++x) {
        optimum = std::max(optimum, *valueAt({b & 1, (b >> 1) & 1, (b >> 2) & 1, (b >> 3) & 1, x}));
      }
    }
    const char* rounded[] = {"round", "floor", "ceil"};
    std::ostringstream text;
    text << "maximize max(iif(b0 && b1, -" << k << (floatConstant ? ".0" : "") << " b2, b3), " << rounded[rounding]
         << "(" << p << " / x)), x in [" << -l - 1 << ", " << -l << "]";
    solveAndCheckClaims(
        text.str(), optimum, floatConstant, instance == 0,
        [&](VnOptimizer* o, std::vector<int>& d) {
          d.clear();
          for (int i = 0; i < 4; ++i) d.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
          d.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, -l - 1),
                                             vn_create_int_constant(o, -l)));
          const int big = floatConstant ? vn_create_double_constant(o, static_cast<double>(-k)) : vn_create_int_constant(o, -k);
          const int choice = vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_AND, d[0], d[1]),
                                                    vn_create_expression_2(o, VN_OPERATOR_PROD, big, d[2]), d[3]);
          const int operators[] = {VN_OPERATOR_ROUND, VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL};
          const int quotient = vn_create_expression_2(o, VN_OPERATOR_DIV, vn_create_int_constant(o, p), d[4]);
          return vn_create_expression_2(o, VN_OPERATOR_MAX, choice, vn_create_expression_1(o, operators[rounding], quotient));
        },
        valueAt);
  }
}

// A choice over a comparison of two big multiples beside a small term, in
// the claims oracle's price-chains spellings, against every point:
//  - minimize -x0 - k iif(a x2 OP b x3, -m x0, m x3), OP one of !=, ==,
//    >= and <, x0 in [0, 2], x2 in [0, 4], x3 a boolean, a and b from 1e6
//    to 3e8, m from 1e5 to 1e7 and k from 1e2 to 1e5: the relaxation ends
//    some 1e10 below any point, where the optimum a unit or two from the
//    first one found is cut off by a cutoff increment taken from the
//    relaxation's objective (OPTIMAL 0 where -2 is: price-chains seed
//    1600015, the first instance);
//  - maximize iif(a x1 == b b4, c x1, min(-d x3, e x1)) + x3 under 2 x1 +
//    x0 <= 10 and x0 + x3 <= 4, x0 in [-2, 3], x1 in [0, 4], x3 in [0, 3],
//    the comparison also spelled != with the branches swapped and the min
//    as an iif, a, b, d and e from 1e6 to 5e7 and c from 1e5 to 1e6: with
//    the library's integrality tolerance lowered, its unscaled simplex took
//    the root's LP after CBC's cuts for infeasible, a basis of copies near
//    1.4e7 computed 8.4e-7 off a row, while the scaled solve's answer met
//    every tolerance (FEASIBLE 2, the optimum 3: price-chains seed 1510636,
//    the first instance).
// Each solve ends OPTIMAL within the gap limit of the optimum, its bound
// on the other side.
TEST(BigCoefficientProofsTest, AChoiceOverAComparisonOfTwoBigMultiplesBesideASmallTermIsProven) {
  std::mt19937_64 random(20270105);
  enum Comparison { kNotEqual, kEqual, kAtLeast, kBelow };
  const char* comparisonText[] = {"!=", "==", ">=", "<"};
  const int comparisonOperator[] = {VN_OPERATOR_NEQ, VN_OPERATOR_EQ, VN_OPERATOR_GEQ, VN_OPERATOR_LT};
  const auto holds = [](int comparison, std::int64_t left, std::int64_t right) {
    switch (comparison) {
      case kNotEqual:
        return left != right;
      case kEqual:
        return left == right;
      case kAtLeast:
        return left >= right;
      default:
        return left < right;
    }
  };
  const auto integer = [](VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  };
  const auto times = [](VnOptimizer* o, std::int64_t c, int x) {
    return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, c), x);
  };
  for (int instance = 0; instance < 8; ++instance) {
    const int comparison = instance % 4;
    std::int64_t a = logUniform(random, 1e6, 1e8);
    std::int64_t b = logUniform(random, 1e6, 1e8);
    std::int64_t m = logUniform(random, 1e5, 1e7);
    std::int64_t k = logUniform(random, 1e2, 1e5);
    if (instance == 0) std::tie(a, b, m, k) = std::make_tuple(1844103, 262521693, 1549400, 68187);
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < 0 || v[0] > 2 || v[1] < 0 || v[1] > 4 || v[2] < 0 || v[2] > 1) return std::nullopt;
      return -v[0] - k * (holds(comparison, a * v[1], b * v[2]) ? -m * v[0] : m * v[2]);
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x0 = 0; x0 <= 2; ++x0) {
      for (std::int64_t x2 = 0; x2 <= 4; ++x2) {
        for (std::int64_t x3 = 0; x3 <= 1; ++x3) optimum = std::min(optimum, *valueAt({x0, x2, x3}));
      }
    }
    std::ostringstream text;
    text << "minimize -x0 - " << k << " iif(" << a << " x2 " << comparisonText[comparison] << " " << b << " x3, -" << m
         << " x0, " << m << " x3)";
    solveAndCheck(text.str(), optimum, false,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    d = {integer(o, 0, 2), integer(o, 0, 4), vn_create_expression(o, VN_OPERATOR_BOOL)};
                    const int condition =
                        vn_create_expression_2(o, comparisonOperator[comparison], times(o, a, d[1]), times(o, b, d[2]));
                    const int choice = vn_create_expression_3(o, VN_OPERATOR_IF, condition, times(o, -m, d[0]), times(o, m, d[2]));
                    const int f = vn_create_expression_2(o, VN_OPERATOR_SUB,
                                                         vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_int_constant(o, 0), d[0]),
                                                         times(o, k, choice));
                    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
                    return f;
                  },
                  valueAt);
  }
  for (int instance = 0; instance < 8; ++instance) {
    const bool notEqual = instance % 2 == 1;
    const bool minAsIif = instance % 4 >= 2;
    std::int64_t a = logUniform(random, 1e6, 5e7);
    std::int64_t b = logUniform(random, 1e6, 5e7);
    std::int64_t c = logUniform(random, 1e5, 1e6);
    std::int64_t dd = logUniform(random, 1e6, 8e6);
    std::int64_t e = logUniform(random, 1e6, 5e7);
    if (instance == 0) std::tie(a, b, c, dd, e) = std::make_tuple(5639350, 13785118, 307720, 6231221, 37805821);
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < -2 || v[0] > 3 || v[1] < 0 || v[1] > 4 || v[2] < 0 || v[2] > 3 || v[3] < 0 || v[3] > 1 ||
          2 * v[1] + v[0] > 10 || v[0] + v[2] > 4) {
        return std::nullopt;
      }
      return (a * v[1] == b * v[3] ? c * v[1] : std::min(-dd * v[2], e * v[1])) + v[2];
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t x0 = -2; x0 <= 3; ++x0) {
      for (std::int64_t x1 = 0; x1 <= 4; ++x1) {
        for (std::int64_t x3 = 0; x3 <= 3; ++x3) {
          for (std::int64_t b4 = 0; b4 <= 1; ++b4) {
            if (const std::optional<std::int64_t> v = valueAt({x0, x1, x3, b4})) optimum = std::max(optimum, *v);
          }
        }
      }
    }
    std::ostringstream text;
    const std::string least = minAsIif ? "iif(-d x3 <= e x1, -d x3, e x1)" : "min(-d x3, e x1)";
    text << "maximize " << (notEqual ? "iif(a x1 != b b4, " + least + ", c x1)" : "iif(a x1 == b b4, c x1, " + least + ")")
         << " + x3, a = " << a << ", b = " << b << ", c = " << c << ", d = " << dd << ", e = " << e;
    solveAndCheck(text.str(), optimum, true,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    d = {integer(o, -2, 3), integer(o, 0, 4), integer(o, 0, 3), vn_create_expression(o, VN_OPERATOR_BOOL)};
                    const int twice = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_SUM, d[1], d[0]), d[1]);
                    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, twice, vn_create_int_constant(o, 10)));
                    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, d[0], d[2]),
                                                                vn_create_int_constant(o, 4)));
                    const int left = times(o, -dd, d[2]);
                    const int right = times(o, e, d[1]);
                    const int smaller = minAsIif ? vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_LEQ, left, right), left, right)
                                                 : vn_create_expression_2(o, VN_OPERATOR_MIN, left, right);
                    const int ax = times(o, a, d[1]);
                    const int bb = times(o, b, d[3]);
                    const int cx = times(o, c, d[1]);
                    const int choice = notEqual ? vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_NEQ, ax, bb), smaller, cx)
                                                : vn_create_expression_3(o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_EQ, ax, bb), cx, smaller);
                    const int f = vn_create_expression_2(o, VN_OPERATOR_SUM, choice, d[2]);
                    vn_add_objective(o, f, VN_OBJECTIVE_MAXIMIZE);
                    return f;
                  },
                  valueAt);
  }
}

// minimize -3 x2 + iif(b4, -p x1, iif(-q x1 >= r x2, -s x2, t x3)) under
// x3 + x0 >= -1 and u x3 >= u + 1, x0 in [-1, 1], x1 in [0, 10], x2 in
// [0, 2], x3 in [0, 5], the comparison also spelled r x2 <= -q x1, p, q
// and s from 1e5 to 1e6, r from 1e7 to 1e8, t from 1e7 to 2e8 and u from
// 1e6 to 1e7, against every point. The library's integrality tolerance
// lowered (its LPs unscaled), CBC's two-step MIR cut took the choice's
// binary to 1 off a big-M row over copies scaled by 2^-19, cutting off the
// optimum at b4 = 1 for OPTIMAL 0 (price-chains seed 1405288, the first
// instance). Each solve ends OPTIMAL within the gap limit of the optimum,
// its bound on the other side.
TEST(BigCoefficientProofsTest, ANestedChoiceOverABigComparisonIsProvenBesideASmallTerm) {
  std::mt19937_64 random(20270106);
  const auto integer = [](VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  };
  const auto times = [](VnOptimizer* o, std::int64_t c, int x) {
    return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, c), x);
  };
  for (int instance = 0; instance < 8; ++instance) {
    const bool reversed = instance % 2 == 1;
    std::int64_t p = logUniform(random, 1e5, 1e6);
    std::int64_t q = logUniform(random, 1e5, 1e6);
    std::int64_t r = logUniform(random, 1e7, 1e8);
    std::int64_t sv = logUniform(random, 1e5, 1e6);
    std::int64_t t = logUniform(random, 1e7, 2e8);
    std::int64_t u = logUniform(random, 1e6, 1e7);
    if (instance == 0) std::tie(p, q, r, sv, t, u) = std::make_tuple(215138, 524886, 42503556, 107569, 103497911, 1469389);
    // x0, x1, x2, x3, b4.
    const auto valueAt = [&](const std::vector<std::int64_t>& v) -> std::optional<std::int64_t> {
      if (v[0] < -1 || v[0] > 1 || v[1] < 0 || v[1] > 10 || v[2] < 0 || v[2] > 2 || v[3] < 0 || v[3] > 5 || v[4] < 0 ||
          v[4] > 1 || v[3] + v[0] < -1 || u * v[3] < u + 1) {
        return std::nullopt;
      }
      return -3 * v[2] + (v[4] == 1 ? -p * v[1] : (-q * v[1] >= r * v[2] ? -sv * v[2] : t * v[3]));
    };
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x0 = -1; x0 <= 1; ++x0) {
      for (std::int64_t x1 = 0; x1 <= 10; ++x1) {
        for (std::int64_t x2 = 0; x2 <= 2; ++x2) {
          for (std::int64_t x3 = 0; x3 <= 5; ++x3) {
            for (std::int64_t b4 = 0; b4 <= 1; ++b4) {
              if (const std::optional<std::int64_t> v = valueAt({x0, x1, x2, x3, b4})) optimum = std::min(optimum, *v);
            }
          }
        }
      }
    }
    std::ostringstream text;
    text << "minimize -3 x2 + iif(b4, -" << p << " x1, iif("
         << (reversed ? std::to_string(r) + " x2 <= -" + std::to_string(q) + " x1"
                      : "-" + std::to_string(q) + " x1 >= " + std::to_string(r) + " x2")
         << ", -" << sv << " x2, " << t << " x3)), " << u << " x3 >= " << u + 1;
    solveAndCheck(text.str(), optimum, false,
                  [&](VnOptimizer* o, std::vector<int>& d) {
                    d = {integer(o, -1, 1), integer(o, 0, 10), integer(o, 0, 2), integer(o, 0, 5),
                         vn_create_expression(o, VN_OPERATOR_BOOL)};
                    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, d[3], d[0]),
                                                                vn_create_int_constant(o, -1)));
                    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, times(o, u, d[3]), vn_create_int_constant(o, u + 1)));
                    const int left = times(o, -q, d[1]);
                    const int right = times(o, r, d[2]);
                    const int condition = reversed ? vn_create_expression_2(o, VN_OPERATOR_LEQ, right, left)
                                                   : vn_create_expression_2(o, VN_OPERATOR_GEQ, left, right);
                    const int inner = vn_create_expression_3(o, VN_OPERATOR_IF, condition, times(o, -sv, d[2]), times(o, t, d[3]));
                    const int choice = vn_create_expression_3(o, VN_OPERATOR_IF, d[4], times(o, -p, d[1]), inner);
                    const int f = vn_create_expression_2(o, VN_OPERATOR_SUM, times(o, -3, d[2]), choice);
                    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
                    return f;
                  },
                  valueAt);
  }
}

}  // namespace big_coefficient_proofs_test
}  // namespace vorlan::test
