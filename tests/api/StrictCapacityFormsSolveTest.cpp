// Bin packing over float weights under a strict capacity, solved through
// the C interface by the packing engine alone and by the default engines
// with and without the local search, on 1 and 4 threads, in the spellings
// load < 100.0, 100.0 > load, the iif(contains(bin, i), w[i], 0) load <
// 100, load - 99 < 1, 4 * (load - 99) < 4, 4 * load < 400 and
// sum(bin, i => w[i]) < 100. The
// model's check of a float a < b holds only when the sides differ by more
// than 2e-6 max(1, |a|, |b|): under load < 100 a load of 49.9999 + 50
// fails (4 bins), under load - 99 < 1 the window is read at the difference
// and it fits (3 bins); 4 * load < 400 reads it at four times the load,
// where it fails as under load < 100. The optimum is a brute force over
// every assignment under that same check; the runs prove it, and no run's
// bound passes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/RoutingSolveSupport.h"
#include "core/NumericHelpers.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace strict_capacity_forms_solve_test {

using routing_solve_support::Result;

enum class Form {
  LoadBelow,         // load < C, C a double
  CapacityAbove,     // C > load
  IifBelow,          // sum[i](iif(contains(bin, i), w[i], 0)) < C, C an integer
  DifferenceBelow,   // load - (C - 1) < 1
  TimesDifference,   // 4 * (load - (C - 1)) < 4
  TimesBoth,         // 4 * load < 4 * C, 4 * C an integer
  SetSum,            // sum(bin, i => w[i]) < C, C an integer
};

const Form kForms[] = {Form::LoadBelow,       Form::CapacityAbove, Form::IifBelow, Form::DifferenceBelow,
                       Form::TimesDifference, Form::TimesBoth,     Form::SetSum};

const char* text(Form f) {
  static const char* names[] = {"load < C", "C > load", "iif(contains(bin, i), w[i], 0) < C",
                                "load - (C - 1) < 1", "4 * (load - (C - 1)) < 4", "4 * load < 4 * C",
                                "sum(bin, i => w[i]) < C"};
  return names[int(f)];
}

// The model's a < b on doubles.
bool modelLess(double a, double b) { return a < b && !approxEqual(a, b, 1e-6); }

// The bin's check as the model evaluates it, the load summed in item order
// (a set's items are visited in increasing order).
bool binAccepted(Form f, double load, double capacity) {
  switch (f) {
    case Form::LoadBelow:
    case Form::IifBelow:
    case Form::SetSum: return modelLess(load, capacity);
    case Form::CapacityAbove: return modelLess(load, capacity);  // C > load: the same sides
    case Form::DifferenceBelow: return modelLess(load - (capacity - 1), 1.0);
    case Form::TimesDifference: return modelLess(4 * (load - (capacity - 1)), 4.0);
    case Form::TimesBoth: return modelLess(4 * load, 4 * capacity);
  }
  return false;
}

// The fewest bins over every assignment of the items (restricted growth:
// item i goes to a bin already opened or to the next one).
int bruteForceBins(Form f, const std::vector<double>& weights, double capacity) {
  const int n = static_cast<int>(weights.size());
  std::vector<int> bin(static_cast<std::size_t>(n), 0);
  int best = n + 1;
  const auto recurse = [&](auto&& self, int i, int opened) -> void {
    if (opened >= best) return;
    if (i == n) {
      for (int b = 0; b < opened; ++b) {
        double load = 0;
        for (int j = 0; j < n; ++j) {
          if (bin[static_cast<std::size_t>(j)] == b) load += weights[static_cast<std::size_t>(j)];
        }
        if (!binAccepted(f, load, capacity)) return;
      }
      best = opened;
      return;
    }
    for (int b = 0; b <= opened && b < n; ++b) {
      bin[static_cast<std::size_t>(i)] = b;
      self(self, i + 1, std::max(opened, b + 1));
    }
  };
  recurse(recurse, 0, 0);
  return best;
}

// The packing engine alone, every engine at its default, or every engine
// but the local search.
enum class Engines { PackingAlone, Defaults, NoLocalSearch };

const char* text(Engines e) {
  static const char* names[] = {"packing engine alone", "default engines", "default engines, ls 0"};
  return names[int(e)];
}

Result solve(Form f, const std::vector<double>& weights, double capacity, Engines engines, int threads) {
  Result r;
  const bool alone = engines == Engines::PackingAlone;
  OptimizerPtr o = alone ? routing_solve_support::routingAlone(r, 1, 60) : createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  if (!alone) {
    vn_attrs_set_int(params, "timeLimit", 60);
    vn_set_log_writer(m, routing_solve_support::appendToLog, &r.log, 0);
  }
  if (engines == Engines::NoLocalSearch) vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  const int n = static_cast<int>(weights.size());
  const auto integer = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const auto real = [m](double v) { return vn_create_double_constant(m, v); };
  const auto op2 = [m](VnOperator code, int a, int b) { return vn_create_expression_2(m, code, a, b); };
  const int table = vn_create_double_const_array(m, weights.data(), n);
  std::vector<int> bins, used;
  for (int b = 0; b < n; ++b) bins.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, integer(n)));
  for (int b = 0; b < n; ++b) {
    std::vector<int> terms;
    for (int i = 0; i < n && f != Form::SetSum; ++i) {
      const int w = op2(VN_OPERATOR_AT, table, integer(i));
      const int in = op2(VN_OPERATOR_CONTAINS, bins[static_cast<std::size_t>(b)], integer(i));
      terms.push_back(f == Form::IifBelow ? vn_create_expression_3(m, VN_OPERATOR_IF, in, w, integer(0))
                                          : op2(VN_OPERATOR_PROD, w, in));
    }
    int load = -1;
    if (f == Form::SetSum) {
      const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      const int weight = op2(VN_OPERATOR_LAMBDA_FUNCTION, i, op2(VN_OPERATOR_AT, table, i));
      load = op2(VN_OPERATOR_SUM, bins[static_cast<std::size_t>(b)], weight);
    } else {
      load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    }
    const auto c = static_cast<std::int64_t>(capacity);
    int bound = -1;
    switch (f) {
      case Form::LoadBelow: bound = op2(VN_OPERATOR_LT, load, real(capacity)); break;
      case Form::CapacityAbove: bound = op2(VN_OPERATOR_GT, real(capacity), load); break;
      case Form::IifBelow:
      case Form::SetSum: bound = op2(VN_OPERATOR_LT, load, integer(c)); break;
      case Form::DifferenceBelow: bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_SUB, load, integer(c - 1)), integer(1)); break;
      case Form::TimesDifference:
        bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_PROD, integer(4), op2(VN_OPERATOR_SUB, load, integer(c - 1))),
                    integer(4));
        break;
      case Form::TimesBoth: bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_PROD, integer(4), load), integer(4 * c)); break;
    }
    vn_add_constraint(m, bound);
    used.push_back(op2(VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, bins[static_cast<std::size_t>(b)]),
                       integer(0)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), n));
  const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), n);
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  routing_solve_support::solveInto(m, objective, r);
  return r;
}

class StrictCapacityFormsSolveTest : public ApiTest {};

// Weights a window short of each other's complement to 100: 49.9999 + 50
// and 49.9999 + 49.99995 fail load < 100 and fit load - 99 < 1; 50 +
// 50.00003 fails both; 30 + 50 + 19.99992 (99.99992) fits the difference
// only. Every spelling, by the packing engine alone and by the default
// engines with and without the local search, on 1 and 4 threads, ends
// OPTIMAL at the brute force of the model's check.
TEST_F(StrictCapacityFormsSolveTest, EverySpellingReachesTheOptimumOfTheModelsCheck) {
  const std::vector<double> weights{49.9999, 50.0, 49.99995, 50.00003, 30.0, 19.99992};
  const double capacity = 100;
  for (const Form f : kForms) {
    const int optimum = bruteForceBins(f, weights, capacity);
    SCOPED_TRACE(std::string(text(f)) + ", C = 100, optimum " + std::to_string(optimum));
    for (const Engines e : {Engines::PackingAlone, Engines::Defaults, Engines::NoLocalSearch}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::string(text(e)) + ", " + std::to_string(threads) + " threads");
        const Result r = solve(f, weights, capacity, e, threads);
        EXPECT_LE(r.bound, optimum) << r.log;
        ASSERT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
        EXPECT_EQ(r.value, optimum) << r.log;
        EXPECT_EQ(r.bound, optimum) << r.log;
      }
    }
  }
}

// The same spellings over weights drawn wider, a few of them a window
// short of the capacity's complement, fixed seeds, capacities 100 and
// 1000: the default engines, with and without the local search, on 1 and
// 4 threads, and the packing engine alone, end OPTIMAL at the brute force
// under the model's check, and no run's bound passes it. C = 1000,
// weights 500.003632 499.997828 200 300 499.996376 360 under
// load - 999 < 1 (seed 6), optimum 3, ended without a solution by the
// packing engine alone: the difference reads its window at 1, 2e-6 below
// 999.999998, and the engine took loads within a relative 1e-6 of that
// edge, 500.003632 + 499.996376 among them, so that the model refused its
// packings and only its bound 3 stood.
TEST_F(StrictCapacityFormsSolveTest, DrawnWeightsNearTheWindowReachTheOptimumOfTheModelsCheck) {
  for (const unsigned seed : {3u, 4u, 5u, 6u}) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&state]() {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    const double capacity = seed % 2 == 1 ? 100 : 1000;
    const double window = 2e-6 * capacity;
    std::vector<double> weights;
    for (int i = 0; i < 6; ++i) {
      const double half = capacity / 2;
      // Around half the capacity, off by up to two windows either way, or
      // a smaller weight.
      const double off = (static_cast<double>(next() % 2001) / 1000.0 - 1.0) * 2 * window;
      weights.push_back(next() % 3 == 0 ? capacity * static_cast<double>(10 + next() % 30) / 100 : half + off);
    }
    std::ostringstream instance;
    instance.precision(17);
    instance << "C = " << capacity << ", weights";
    for (const double w : weights) instance << " " << w;
    SCOPED_TRACE(instance.str());
    for (const Form f : kForms) {
      const int optimum = bruteForceBins(f, weights, capacity);
      SCOPED_TRACE(std::string(text(f)) + ", optimum " + std::to_string(optimum));
      for (const Engines e : {Engines::PackingAlone, Engines::Defaults, Engines::NoLocalSearch}) {
        for (const int threads : {1, 4}) {
          SCOPED_TRACE(std::string(text(e)) + ", " + std::to_string(threads) + " threads");
          const Result r = solve(f, weights, capacity, e, threads);
          EXPECT_LE(r.bound, optimum) << r.log;
          if (r.status == VN_SOLUTION_STATUS_FEASIBLE || r.status == VN_SOLUTION_STATUS_OPTIMAL) {
            EXPECT_GE(r.value, optimum) << r.log;
          }
          ASSERT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
          EXPECT_EQ(r.value, optimum) << r.log;
          EXPECT_EQ(r.bound, optimum) << r.log;
        }
      }
    }
  }
}

}  // namespace strict_capacity_forms_solve_test
}  // namespace vorlan::test
