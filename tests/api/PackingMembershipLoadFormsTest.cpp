// Bin packing whose loads are written over every item with its membership
// in the bin, solved through the C interface by the routing and packing
// engine alone and with the default engines, against the canonical
// spelling, the load as sum(bin, i => w[i]): sum[i](w[i] * contains(bin,
// i)), the factors swapped, iif(contains(bin, i), w[i], 0), the capacity
// first, a strict bound one above the capacity, a constant added on both
// sides, and, the bins being a partition, find(bins, i) == k (either way
// round) or iif(find(bins, i) != k, 0, w[i]) for contains(bins[k], i);
// and the slack of the load, C - load >= 0, 0 <= C - load (also of the iif
// load), -load >= -C and load - C <= 0, each of them times a constant (2,
// 3, 1/2, -2), the load doubled against twice the capacity (also strictly,
// against one more), and the weights halved under half of one more than
// the capacity, strictly. Each is read as the weighted load
// it is and gives the canonical status, value and bound, the optimum of a
// brute force. A slack with another term than the memberships is no load
// the detector reads: the structure is declined, the report naming it,
// and the solve stays sound.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/RoutingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace packing_membership_load_forms_test {

using routing_solve_support::Result;

enum class Load {
  OverTheBin,          // sum(bin, i => w[i]) <= C, the canonical form
  TimesContains,       // sum[i](w[i] * contains(bin, i)) <= C
  ContainsTimes,       // sum[i](contains(bin, i) * w[i]) <= C
  IifContains,         // sum[i](iif(contains(bin, i), w[i], 0)) <= C
  CapacityFirst,       // C >= sum[i](w[i] * contains(bin, i))
  StrictlyBelow,       // sum[i](w[i] * contains(bin, i)) < C + 1
  WithConstant,        // sum[i](w[i] * contains(bin, i)) + 7 <= C + 7
  TimesFindEq,         // sum[i](w[i] * (find(bins, i) == k)) <= C
  BinEqFind,           // sum[i]((k == find(bins, i)) * w[i]) <= C
  IifFindNeq,          // sum[i](iif(find(bins, i) != k, 0, w[i])) <= C
  SlackAtLeastZero,    // C - sum[i](w[i] * contains(bin, i)) >= 0
  ZeroAtMostSlack,     // 0 <= C - sum[i](w[i] * contains(bin, i))
  IifSlack,            // C - sum[i](iif(contains(bin, i), w[i], 0)) >= 0
  NegatedAtLeast,      // -sum[i](w[i] * contains(bin, i)) >= -C
  DifferenceAtMostZero,  // sum[i](w[i] * contains(bin, i)) - C <= 0
  SlackLessCount,      // C - the load - count(bin) >= 0: not read
  SlackLessDecision,   // C - the load - x >= 0, x in [0, 3]: not read
  DoubledSlack,        // 2 * (C - the load) >= 0
  TripledSlack,        // 0 <= 3 * (C - the load)
  HalvedSlack,         // 0.5 * (C - the load) >= 0, a float comparison
  NegatedDoubled,      // -2 * (the load - C) >= 0
  DoubledSides,        // 2 * the load <= 2 * C
  DoubledIifSlack,     // 2 * (C - the iif load) >= 0
  DoubledStrict,       // 2 * the load < 2 * C + 1
  HalfWeightsStrict,   // sum[i](0.5 * w[i] * contains(bin, i)) < (C + 1) / 2, a float comparison
};

const char* text(Load l) {
  static const char* names[] = {"sum(bin, i => w[i])",       "w[i] * contains(bin, i)",  "contains(bin, i) * w[i]",
                                "iif(contains(bin, i), w[i], 0)", "C >= the load",      "the load < C + 1",
                                "the load + 7 <= C + 7",     "w[i] * (find(bins, i) == k)", "(k == find(bins, i)) * w[i]",
                                "iif(find(bins, i) != k, 0, w[i])", "C - the load >= 0", "0 <= C - the load",
                                "C - the iif load >= 0",       "-the load >= -C",         "the load - C <= 0",
                                "C - the load - count(bin) >= 0", "C - the load - x >= 0",
                                "2 * (C - the load) >= 0",   "0 <= 3 * (C - the load)", "0.5 * (C - the load) >= 0",
                                "-2 * (the load - C) >= 0",  "2 * the load <= 2 * C",  "2 * (C - the iif load) >= 0",
                                "2 * the load < 2 * C + 1",  "sum(0.5 * w[i] * contains) < (C + 1) / 2"};
  return names[int(l)];
}

struct Instance {
  std::vector<std::int64_t> weights;
  std::int64_t capacity = 0;
  int nbBins = 0;

  int n() const { return static_cast<int>(weights.size()); }
  std::string toString() const {
    std::ostringstream out;
    out << "capacity " << capacity << ", " << nbBins << " bins, weights";
    for (const std::int64_t w : weights) out << " " << w;
    return out.str();
  }
};

Instance randomInstance(std::uint32_t seed, int n) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> weight(15, 60);
  Instance p;
  for (int i = 0; i < n; ++i) p.weights.push_back(weight(random));
  p.capacity = 100;
  p.nbBins = n;
  return p;
}

// The fewest bins over every subset of the items: f(S) = 1 + min f(S \ T)
// over the subsets T of S that hold S's lowest item and fit in a bin.
int bruteForceBins(const Instance& p) {
  const int n = p.n();
  const std::size_t full = std::size_t{1} << n;
  std::vector<std::int64_t> load(full, 0);
  for (std::size_t s = 1; s < full; ++s) {
    const int low = std::countr_zero(s);
    load[s] = load[s & (s - 1)] + p.weights[static_cast<std::size_t>(low)];
  }
  std::vector<int> best(full, n + 1);
  best[0] = 0;
  for (std::size_t s = 1; s < full; ++s) {
    const std::size_t low = s & (~s + 1);
    const std::size_t rest = s & ~low;
    for (std::size_t t = rest;; t = (t - 1) & rest) {
      const std::size_t bin = t | low;
      if (load[bin] <= p.capacity && best[s & ~bin] + 1 < best[s]) best[s] = best[s & ~bin] + 1;
      if (t == 0) break;
    }
  }
  return best[full - 1];
}

// `acrossBins`: with contains(bin 0, 0) + contains(bin 1, 0) <= 1 as well,
// a sum over two bins that is no load.
// `timeLimit`: far above what a read load needs; the forms not read,
// which may not be proven, get a short one.
Result solve(const Instance& p, Load form, bool alone, int verbosity = 1, bool acrossBins = false,
             int timeLimit = 60) {
  Result r;
  OptimizerPtr o = alone ? routing_solve_support::routingAlone(r, verbosity, timeLimit) : createOptimizer();
  VnOptimizer* m = o.get();
  if (!alone) {
    VnAttributes* params = vn_params(m);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", timeLimit);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_set_log_writer(m, routing_solve_support::appendToLog, &r.log, 0);
  }
  const int n = p.n();
  const auto constant = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const auto op2 = [m](VnOperator code, int a, int b) { return vn_create_expression_2(m, code, a, b); };
  const int table = vn_create_int_const_array(m, p.weights.data(), n);
  std::vector<int> bins, used;
  for (int b = 0; b < p.nbBins; ++b) bins.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, constant(n)));
  const int all = vn_create_expression_n(m, VN_OPERATOR_ARRAY, bins.data(), p.nbBins);
  for (int b = 0; b < p.nbBins; ++b) {
    int load = -1;
    if (form == Load::OverTheBin) {
      const int v = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      load = op2(VN_OPERATOR_SUM, bins[b], op2(VN_OPERATOR_LAMBDA_FUNCTION, v, op2(VN_OPERATOR_AT, table, v)));
    } else {
      std::vector<int> terms;
      for (int i = 0; i < n; ++i) {
        const int w = op2(VN_OPERATOR_AT, table, constant(i));
        const int in = op2(VN_OPERATOR_CONTAINS, bins[b], constant(i));
        const int where = op2(VN_OPERATOR_FIND, all, constant(i));
        switch (form) {
          case Load::ContainsTimes: terms.push_back(op2(VN_OPERATOR_PROD, in, w)); break;
          case Load::IifContains:
          case Load::IifSlack:
          case Load::DoubledIifSlack:
            terms.push_back(vn_create_expression_3(m, VN_OPERATOR_IF, in, w, constant(0)));
            break;
          case Load::TimesFindEq: terms.push_back(op2(VN_OPERATOR_PROD, w, op2(VN_OPERATOR_EQ, where, constant(b)))); break;
          case Load::BinEqFind: terms.push_back(op2(VN_OPERATOR_PROD, op2(VN_OPERATOR_EQ, constant(b), where), w)); break;
          case Load::IifFindNeq:
            terms.push_back(vn_create_expression_3(m, VN_OPERATOR_IF, op2(VN_OPERATOR_NEQ, where, constant(b)), constant(0), w));
            break;
          case Load::HalfWeightsStrict:
            terms.push_back(vn_create_expression_3(m, VN_OPERATOR_PROD, vn_create_double_constant(m, 0.5), w, in));
            break;
          default: terms.push_back(op2(VN_OPERATOR_PROD, w, in)); break;
        }
      }
      load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    }
    int bound = -1;
    const auto slack = [&]() { return op2(VN_OPERATOR_SUB, constant(p.capacity), load); };
    switch (form) {
      case Load::SlackAtLeastZero:
      case Load::IifSlack: bound = op2(VN_OPERATOR_GEQ, slack(), constant(0)); break;
      case Load::ZeroAtMostSlack: bound = op2(VN_OPERATOR_LEQ, constant(0), slack()); break;
      case Load::NegatedAtLeast:
        bound = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUB, constant(0), load), constant(-p.capacity));
        break;
      case Load::DifferenceAtMostZero:
        bound = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUB, load, constant(p.capacity)), constant(0));
        break;
      case Load::SlackLessCount:
        bound = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUB, slack(), vn_create_expression_1(m, VN_OPERATOR_COUNT, bins[b])),
                    constant(0));
        break;
      case Load::SlackLessDecision: {
        const int x = op2(VN_OPERATOR_INT, constant(0), constant(3));
        bound = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUB, slack(), x), constant(0));
        break;
      }
      case Load::DoubledSlack:
      case Load::DoubledIifSlack: bound = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_PROD, constant(2), slack()), constant(0)); break;
      case Load::TripledSlack: bound = op2(VN_OPERATOR_LEQ, constant(0), op2(VN_OPERATOR_PROD, constant(3), slack())); break;
      case Load::HalvedSlack:
        bound = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_PROD, vn_create_double_constant(m, 0.5), slack()), constant(0));
        break;
      case Load::NegatedDoubled:
        bound = op2(VN_OPERATOR_GEQ,
                    op2(VN_OPERATOR_PROD, constant(-2), op2(VN_OPERATOR_SUB, load, constant(p.capacity))), constant(0));
        break;
      case Load::DoubledSides:
        bound = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_PROD, constant(2), load), constant(2 * p.capacity));
        break;
      case Load::DoubledStrict:
        bound = op2(VN_OPERATOR_LT, op2(VN_OPERATOR_PROD, constant(2), load), constant(2 * p.capacity + 1));
        break;
      case Load::HalfWeightsStrict:
        bound = op2(VN_OPERATOR_LT, load, vn_create_double_constant(m, static_cast<double>(p.capacity + 1) / 2));
        break;
      case Load::CapacityFirst: bound = op2(VN_OPERATOR_GEQ, constant(p.capacity), load); break;
      case Load::StrictlyBelow: bound = op2(VN_OPERATOR_LT, load, constant(p.capacity + 1)); break;
      case Load::WithConstant:
        bound = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, load, constant(7)), constant(p.capacity + 7));
        break;
      default: bound = op2(VN_OPERATOR_LEQ, load, constant(p.capacity)); break;
    }
    vn_add_constraint(m, bound);
    used.push_back(op2(VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, bins[b]), constant(0)));
  }
  if (acrossBins) {
    const int first = op2(VN_OPERATOR_CONTAINS, bins[0], constant(0));
    const int second = op2(VN_OPERATOR_CONTAINS, bins[1], constant(0));
    vn_add_constraint(m, op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, first, second), constant(1)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), p.nbBins));
  const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), p.nbBins);
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  routing_solve_support::solveInto(m, objective, r);
  return r;
}

// The report line of the weights and the capacity as the model states them.
std::string capacityLine(const Instance& p) {
  return "weights [" + std::to_string(p.weights[0]) + ", " + std::to_string(p.weights[1]) + ", " +
         std::to_string(p.weights[2]) + ", ...] | capacity: " + std::to_string(p.capacity);
}

class PackingMembershipLoadFormsTest : public ApiTest {};

TEST_F(PackingMembershipLoadFormsTest, EveryLoadFormIsTheWeightedLoadWithTheCanonicalResult) {
  for (const std::uint32_t seed : {11u, 12u}) {
    const Instance p = randomInstance(seed, 10);
    SCOPED_TRACE(p.toString());
    const int optimum = bruteForceBins(p);
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(alone ? "packing engine alone" : "default engines");
      const Result canonical = solve(p, Load::OverTheBin, alone);
      ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
      ASSERT_EQ(canonical.value, optimum) << canonical.log;
      for (const Load form : {Load::TimesContains, Load::ContainsTimes, Load::IifContains, Load::CapacityFirst,
                              Load::StrictlyBelow, Load::WithConstant, Load::TimesFindEq, Load::BinEqFind,
                              Load::IifFindNeq, Load::SlackAtLeastZero, Load::ZeroAtMostSlack, Load::IifSlack,
                              Load::NegatedAtLeast, Load::DifferenceAtMostZero, Load::DoubledSlack,
                              Load::TripledSlack, Load::HalvedSlack, Load::NegatedDoubled, Load::DoubledSides,
                              Load::DoubledIifSlack, Load::DoubledStrict, Load::HalfWeightsStrict}) {
        SCOPED_TRACE(text(form));
        const Result r = solve(p, form, alone);
        EXPECT_NE(r.log.find(capacityLine(p)), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("weights [1, 1, 1"), std::string::npos) << r.log;
        EXPECT_EQ(r.status, canonical.status) << r.log;
        EXPECT_EQ(r.value, canonical.value) << r.log;
        EXPECT_EQ(r.bound, canonical.bound) << r.log;
      }
    }
  }
}

// Float weights under a strict bound: on a lattice (50.5 is 101 / 2) the
// bound is tightened exactly to the largest load below it and the optimum
// is proven by the packing engine alone and by the default engines. Off a
// lattice (50.3) the comparison stays strict: the packing engine, whose
// loads meet a float capacity within a relative 1e-6, may not prove it,
// but no run claims what the model does not state (two items weigh 100.6
// and do not fit under load < 100.6). Six items, at most two a bin where
// the bound lets two weigh less.
TEST_F(PackingMembershipLoadFormsTest, AStrictBoundOverFloatWeightsKeepsItsStrictness) {
  struct StrictCase {
    const char* what;
    double weight;
    double shift;  // the load - shift < bound
    double bound;
    bool strict;
    int optimum;
    bool proven;  // by the packing engine alone
  };
  const StrictCase cases[] = {
      {"50.5 each, load - 100 < 1", 50.5, 100, 1, true, 6, true},
      {"50.5 each, load < 101", 50.5, 0, 101, true, 6, true},
      {"50.5 each, load < 101.5", 50.5, 0, 101.5, true, 3, true},
      {"50.5 each, load <= 101", 50.5, 0, 101, false, 3, true},
      {"50.3 each, load < 100.6 (no lattice: two weigh 100.6)", 50.3, 0, 100.6, true, 6, false},
      {"50.3 each, load <= 100.6", 50.3, 0, 100.6, false, 3, true},
  };
  for (const StrictCase& c : cases) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (alone ? ", packing engine alone" : ", default engines"));
      Result r;
      OptimizerPtr o = alone ? routing_solve_support::routingAlone(r, 1, 60) : createOptimizer();
      VnOptimizer* m = o.get();
      if (!alone) {
        vn_attrs_set_int(vn_params(m), "timeLimit", 60);
        vn_attrs_set_int(vn_params(m), "nbThreads", 2);
        vn_set_log_writer(m, routing_solve_support::appendToLog, &r.log, 0);
      }
      constexpr int n = 6;
      const std::vector<double> weights(n, c.weight);
      const int table = vn_create_double_const_array(m, weights.data(), n);
      std::vector<int> bins, used;
      for (int b = 0; b < n; ++b) bins.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, n)));
      for (int b = 0; b < n; ++b) {
        std::vector<int> terms;
        for (int i = 0; i < n; ++i) {
          const int w = vn_create_expression_2(m, VN_OPERATOR_AT, table, vn_create_int_constant(m, i));
          terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, w,
                                                 vn_create_expression_2(m, VN_OPERATOR_CONTAINS, bins[b],
                                                                        vn_create_int_constant(m, i))));
        }
        int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
        if (c.shift != 0) load = vn_create_expression_2(m, VN_OPERATOR_SUB, load, vn_create_double_constant(m, c.shift));
        vn_add_constraint(m, vn_create_expression_2(m, c.strict ? VN_OPERATOR_LT : VN_OPERATOR_LEQ, load,
                                                    vn_create_double_constant(m, c.bound)));
        used.push_back(vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, bins[b]),
                                              vn_create_int_constant(m, 0)));
      }
      vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), n));
      const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), n);
      vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
      routing_solve_support::solveInto(m, objective, r);
      EXPECT_LE(r.bound, c.optimum) << r.log;
      EXPECT_NE(r.status, VN_SOLUTION_STATUS_INCONSISTENT) << r.log;
      if (r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) {
        EXPECT_GE(r.value, c.optimum) << r.log;
      }
      if (c.proven || !alone) {
        // The default engines find one item a bin whatever the engine proves.
        EXPECT_EQ(r.value, c.optimum) << r.log;
      }
      if (c.proven) {
        EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
        EXPECT_EQ(r.bound, c.optimum) << r.log;
      }
    }
  }
}

// A load with a negative weight is no capacity: the report names it and
// the structure is declined, rather than a packing model that states none
// of what the load limits.
TEST_F(PackingMembershipLoadFormsTest, ALoadNotReadDeclinesTheStructure) {
  Instance p = randomInstance(13, 6);
  p.weights[2] = -5;
  const Result r = solve(p, Load::TimesContains, true, 2);
  EXPECT_NE(r.log.find("is not read as a bin's weighted load: the weight -5 of item 2 is negative"), std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("is not read: the structure is declined"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("capacity:"), std::string::npos) << r.log;
}

// A slack with another term than the memberships, a count of the bin or a
// decision of its own, is no weighted load: the report names it, the
// structure is declined, and what the solve publishes holds against the
// brute force (the count adds one to every weight; the decision may be 0).
TEST_F(PackingMembershipLoadFormsTest, ASlackWithAnotherTermIsNotReadAndStaysSound) {
  const Instance p = randomInstance(15, 8);
  SCOPED_TRACE(p.toString());
  for (const Load form : {Load::SlackLessCount, Load::SlackLessDecision}) {
    SCOPED_TRACE(text(form));
    Instance heavier = p;
    if (form == Load::SlackLessCount) {
      for (std::int64_t& w : heavier.weights) w += 1;
    }
    const int optimum = bruteForceBins(heavier);
    const Result declined = solve(p, form, true, 2);
    EXPECT_NE(declined.log.find("is not read: the structure is declined"), std::string::npos) << declined.log;
    EXPECT_EQ(declined.log.find("capacity:"), std::string::npos) << declined.log;
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(alone ? "packing engine alone" : "default engines");
      const Result r = solve(p, form, alone, 1, false, 2);
      EXPECT_LE(r.bound, optimum) << r.log;
      if (r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) {
        EXPECT_GE(r.value, optimum) << r.log;
      }
      if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(r.value, optimum) << r.log;
      }
    }
  }
}

// A sum of memberships in two bins is no load: it declines nothing, and
// the loads beside it prove the optimum.
TEST_F(PackingMembershipLoadFormsTest, ASumAcrossBinsIsNoLoadAndDeclinesNothing) {
  const Instance p = randomInstance(14, 8);
  SCOPED_TRACE(p.toString());
  const Result r = solve(p, Load::TimesContains, true, 2, true);
  EXPECT_EQ(r.log.find("the structure is declined"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(capacityLine(p)), std::string::npos) << r.log;
  EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
  EXPECT_EQ(r.value, bruteForceBins(p)) << r.log;
}

// Bins tied only by disjoint may leave an item out: find(bins, i) == k
// is then no load the detector reads (the structure is declined and the
// report names the test), and nothing proves a bound the model does not
// state.
TEST_F(PackingMembershipLoadFormsTest, FindIsNotReadWithoutAPartition) {
  Result r;
  OptimizerPtr o = routing_solve_support::routingAlone(r, 2, 10);
  VnOptimizer* m = o.get();
  const std::vector<std::int64_t> weights{50, 50, 50, 50};
  const int table = vn_create_int_const_array(m, weights.data(), 4);
  std::vector<int> bins, placed;
  for (int b = 0; b < 3; ++b) bins.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, 4)));
  const int all = vn_create_expression_n(m, VN_OPERATOR_ARRAY, bins.data(), 3);
  for (int b = 0; b < 3; ++b) {
    std::vector<int> terms;
    for (int i = 0; i < 4; ++i) {
      const int here = vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_2(m, VN_OPERATOR_FIND, all, vn_create_int_constant(m, i)),
                                              vn_create_int_constant(m, b));
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD,
                                             vn_create_expression_2(m, VN_OPERATOR_AT, table, vn_create_int_constant(m, i)), here));
    }
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), 4),
                                                vn_create_int_constant(m, 100)));
    placed.push_back(vn_create_expression_1(m, VN_OPERATOR_COUNT, bins[b]));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_DISJOINT, bins.data(), 3));
  // Maximise the items placed: at most the four, in two bins.
  const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, placed.data(), 3);
  vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(r.log.find("capacity: 100"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Packing: the bins are read by"), std::string::npos) << r.log;
}

}  // namespace packing_membership_load_forms_test
}  // namespace vorlan::test
