// Bin packing over float weights under a strict capacity, solved through
// the C interface by the packing engine alone and by the default engines,
// on 1 and 4 threads, in the spellings load < 100.0, 100.0 > load, the
// iif(contains(bin, i), w[i], 0) load < 100, load - 99 < 1 and
// 4 * (load - 99) < 4. The model's check of a float a < b holds only when
// the sides differ by more than 2e-6 max(1, |a|, |b|): under load < 100 a
// load of 49.9999 + 50 fails (4 bins), under load - 99 < 1 the window is
// read at the difference and it fits (3 bins). The optimum is a brute
// force over every assignment under that same check; the packing engine
// alone proves it, and no run's bound passes it.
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
};

const char* text(Form f) {
  static const char* names[] = {"load < C", "C > load", "iif(contains(bin, i), w[i], 0) < C",
                                "load - (C - 1) < 1", "4 * (load - (C - 1)) < 4"};
  return names[int(f)];
}

// The model's a < b on doubles.
bool modelLess(double a, double b) { return a < b && !approxEqual(a, b, 1e-6); }

// The bin's check as the model evaluates it, the load summed in item order.
bool binAccepted(Form f, double load, double capacity) {
  switch (f) {
    case Form::LoadBelow:
    case Form::IifBelow: return modelLess(load, capacity);
    case Form::CapacityAbove: return modelLess(load, capacity);  // C > load: the same sides
    case Form::DifferenceBelow: return modelLess(load - (capacity - 1), 1.0);
    case Form::TimesDifference: return modelLess(4 * (load - (capacity - 1)), 4.0);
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

Result solve(Form f, const std::vector<double>& weights, double capacity, bool alone, int threads) {
  Result r;
  OptimizerPtr o = alone ? routing_solve_support::routingAlone(r, 1, 60) : createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  if (!alone) {
    vn_attrs_set_int(params, "timeLimit", 10);
    vn_set_log_writer(m, routing_solve_support::appendToLog, &r.log, 0);
  }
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
    for (int i = 0; i < n; ++i) {
      const int w = op2(VN_OPERATOR_AT, table, integer(i));
      const int in = op2(VN_OPERATOR_CONTAINS, bins[static_cast<std::size_t>(b)], integer(i));
      terms.push_back(f == Form::IifBelow ? vn_create_expression_3(m, VN_OPERATOR_IF, in, w, integer(0))
                                          : op2(VN_OPERATOR_PROD, w, in));
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    const auto c = static_cast<std::int64_t>(capacity);
    int bound = -1;
    switch (f) {
      case Form::LoadBelow: bound = op2(VN_OPERATOR_LT, load, real(capacity)); break;
      case Form::CapacityAbove: bound = op2(VN_OPERATOR_GT, real(capacity), load); break;
      case Form::IifBelow: bound = op2(VN_OPERATOR_LT, load, integer(c)); break;
      case Form::DifferenceBelow: bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_SUB, load, integer(c - 1)), integer(1)); break;
      case Form::TimesDifference:
        bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_PROD, integer(4), op2(VN_OPERATOR_SUB, load, integer(c - 1))),
                    integer(4));
        break;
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
// only. (4 * load < 4 * C, whose window is read at four times the load,
// is not among the spellings read here.)
TEST_F(StrictCapacityFormsSolveTest, EverySpellingReachesTheOptimumOfTheModelsCheck) {
  const std::vector<double> weights{49.9999, 50.0, 49.99995, 50.00003, 30.0, 19.99992};
  const double capacity = 100;
  for (const Form f : {Form::LoadBelow, Form::CapacityAbove, Form::IifBelow, Form::DifferenceBelow,
                       Form::TimesDifference}) {
    const int optimum = bruteForceBins(f, weights, capacity);
    SCOPED_TRACE(std::string(text(f)) + ", C = 100, optimum " + std::to_string(optimum));
    for (const bool alone : {true, false}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::string(alone ? "packing engine alone" : "default engines") + ", " + std::to_string(threads) +
                     " threads");
        const Result r = solve(f, weights, capacity, alone, threads);
        EXPECT_LE(r.bound, optimum) << r.log;
        if (!alone) {
          // The default engines may end without a solution on 1 or 4
          // threads (the best one published breaks the partition, bound
          // 3); what they publish stays sound.
          if (r.status == VN_SOLUTION_STATUS_FEASIBLE || r.status == VN_SOLUTION_STATUS_OPTIMAL) {
            EXPECT_GE(r.value, optimum) << r.log;
          }
          continue;
        }
        ASSERT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
        EXPECT_EQ(r.value, optimum) << r.log;
        EXPECT_EQ(r.bound, optimum) << r.log;
      }
    }
  }
}

// The same spellings over weights drawn wider, a few of them a window
// short of the capacity's complement, fixed seeds: no run's bound passes
// the brute force under the model's check, and no published value beats
// it, with the packing engine alone and with the defaults. (Not every run
// ends proven: C = 1000, weights 500.003632 499.997828 200 300 499.996376
// 360 under load - 999 < 1, optimum 3, ends without a solution by the
// packing engine alone on 4 threads.)
TEST_F(StrictCapacityFormsSolveTest, DrawnWeightsNearTheWindowKeepEveryClaimSound) {
  for (const unsigned seed : {3u, 4u}) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&state]() {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    const double capacity = seed == 3 ? 100 : 1000;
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
    for (const Form f : {Form::LoadBelow, Form::CapacityAbove, Form::IifBelow, Form::DifferenceBelow,
                         Form::TimesDifference}) {
      const int optimum = bruteForceBins(f, weights, capacity);
      SCOPED_TRACE(std::string(text(f)) + ", optimum " + std::to_string(optimum));
      for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "packing engine alone" : "default engines");
        const Result r = solve(f, weights, capacity, alone, 4);
        EXPECT_LE(r.bound, optimum) << r.log;
        if (r.status == VN_SOLUTION_STATUS_FEASIBLE || r.status == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_GE(r.value, optimum) << r.log;
        }
        if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_EQ(r.value, optimum) << r.log;
        }
      }
    }
  }
}

}  // namespace strict_capacity_forms_solve_test
}  // namespace vorlan::test
