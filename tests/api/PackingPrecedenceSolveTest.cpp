// Packings in bin order solved through the C interface, written as users
// write them: one set per bin over the items, tied by a partition, each
// bin's load a sum of one weight lambda bounded by the capacity, a profit
// for each item worth more the earlier its bin (a cost per item and bin,
// the last bin earning nothing), and items kept in bins no earlier than
// others' (find(bins, a) >= find(bins, b)). With "vrpBounderEngineChoice"
// 4 the routing and packing engine bounds them by the critical multiplier:
// every bound read during and after the solve is at most the brute-force
// optimum, every packing read back meets every constraint, and the bounds
// come close enough to prove some optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace packing_precedence_solve_test {

struct OrderedPacking {
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> profits;
  std::int64_t capacity = 0;
  // Per costed bin, in bin order, the factor of the profits; one more bin
  // after them earns nothing.
  std::vector<std::int64_t> factors;
  std::vector<std::pair<int, int>> precedences;  // (later, earlier)

  int nbItems() const { return static_cast<int>(weights.size()); }
  int nbBins() const { return static_cast<int>(factors.size()) + 1; }
  // Item i in bin b costs this much.
  std::int64_t cost(int i, int b) const {
    return b < static_cast<int>(factors.size()) ? -profits[i] * factors[b] : 0;
  }
  std::string toString() const {
    std::ostringstream out;
    out << "capacity " << capacity << ", weights";
    for (const std::int64_t w : weights) out << " " << w;
    out << ", profits";
    for (const std::int64_t p : profits) out << " " << p;
    out << ", factors";
    for (const std::int64_t f : factors) out << " " << f;
    out << ", precedences";
    for (const auto& [a, b] : precedences) out << " " << a << ">=" << b;
    return out.str();
  }
};

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// The least cost over every assignment of the items to the bins.
std::int64_t bruteForce(const OrderedPacking& p) {
  const int n = p.nbItems();
  std::vector<int> binOf(static_cast<std::size_t>(n), 0);
  std::vector<std::int64_t> load(static_cast<std::size_t>(p.nbBins()), 0);
  std::int64_t best = kNone;
  const std::function<void(int, std::int64_t)> place = [&](int i, std::int64_t cost) {
    if (i == n) {
      for (const auto& [later, earlier] : p.precedences)
        if (binOf[later] < binOf[earlier]) return;
      best = std::min(best, cost);
      return;
    }
    for (int b = 0; b < p.nbBins(); ++b) {
      if (load[b] + p.weights[i] > p.capacity) continue;
      load[b] += p.weights[i];
      binOf[i] = b;
      place(i + 1, cost + p.cost(i, b));
      load[b] -= p.weights[i];
    }
  };
  place(0, 0);
  return best;
}

// Five to seven items of weights 1 to 6 and profits 1 to 9 in three or
// four bins of capacity 6 to 10, the profit factors halving from bin to
// bin, two or three precedences between distinct items.
OrderedPacking randomOrderedPacking(std::mt19937& rng) {
  std::uniform_int_distribution<int> nbItems(5, 7), weight(1, 6), profit(1, 9), capacity(6, 10), nbCosted(2, 3),
      nbPrecedences(2, 3);
  OrderedPacking p;
  p.weights.resize(static_cast<std::size_t>(nbItems(rng)));
  for (std::int64_t& w : p.weights) w = weight(rng);
  p.profits.resize(p.weights.size());
  for (std::int64_t& v : p.profits) v = profit(rng);
  p.capacity = capacity(rng);
  std::int64_t factor = 4;
  for (int b = nbCosted(rng); b > 0; --b, factor /= 2) p.factors.push_back(factor);
  std::uniform_int_distribution<int> item(0, p.nbItems() - 1);
  for (int k = nbPrecedences(rng); k > 0;) {
    const int a = item(rng), b = item(rng);
    if (a == b) continue;
    p.precedences.emplace_back(a, b);
    --k;
  }
  return p;
}

struct Written {
  std::vector<int> bins;
  int total = -1;
};

Written writeOrderedPacking(VnOptimizer* o, const OrderedPacking& p) {
  const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const auto lambdaOver = [o](const std::vector<std::int64_t>& values) {
    const int table = vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
    const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item, vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
  };
  Written w;
  const int weight = lambdaOver(p.weights);
  std::vector<int> costs;
  for (int b = 0; b < p.nbBins(); ++b) {
    const int bin = vn_create_expression_1(o, VN_OPERATOR_SET, constant(p.nbItems()));
    w.bins.push_back(bin);
    const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, bin, weight);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, constant(p.capacity)));
    if (b + 1 == p.nbBins()) continue;
    std::vector<std::int64_t> row;
    for (int i = 0; i < p.nbItems(); ++i) row.push_back(p.cost(i, b));
    costs.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, bin, lambdaOver(row)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, w.bins.data(), static_cast<int>(w.bins.size())));
  const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, w.bins.data(), static_cast<int>(w.bins.size()));
  for (const auto& [later, earlier] : p.precedences) {
    const int fl = vn_create_expression_2(o, VN_OPERATOR_FIND, family, constant(later));
    const int fe = vn_create_expression_2(o, VN_OPERATOR_FIND, family, constant(earlier));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, fl, fe));
  }
  w.total = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size()));
  vn_add_objective(o, w.total, VN_OBJECTIVE_MINIMIZE);
  return w;
}

// The cost of the packing read back, or kNone when it breaks a constraint.
std::int64_t packingCost(const OrderedPacking& p, VnSolution* solution, const Written& w) {
  std::vector<int> binOf(static_cast<std::size_t>(p.nbItems()), -1);
  std::int64_t cost = 0;
  for (int b = 0; b < p.nbBins(); ++b) {
    VnCollection* items = vn_solution_collection_value(solution, w.bins[b]);
    std::int64_t load = 0;
    for (int k = 0; k < vn_collection_count(items); ++k) {
      const auto i = static_cast<int>(vn_collection_get(items, k));
      if (binOf[i] >= 0) return kNone;
      binOf[i] = b;
      load += p.weights[i];
      cost += p.cost(i, b);
    }
    if (load > p.capacity) return kNone;
  }
  for (const int b : binOf)
    if (b < 0) return kNone;
  for (const auto& [later, earlier] : p.precedences)
    if (binOf[later] < binOf[earlier]) return kNone;
  return cost;
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  auto* log = static_cast<std::pair<std::mutex, std::string>*>(data);
  std::lock_guard<std::mutex> lock(log->first);
  log->second.append(text, static_cast<std::size_t>(length));
}

// The objective's bound, read whenever the solve displays its progress,
// ends a phase or ends.
struct BoundReadings {
  std::mutex mutex;
  std::vector<std::int64_t> bounds;
};

void readBound(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  const std::int64_t bound = vn_solution_int_objective_bound(vn_best_solution(o), 0);
  if (vn_check_last_error(nullptr)) return;
  std::lock_guard<std::mutex> lock(readings->mutex);
  readings->bounds.push_back(bound);
}

class PackingPrecedenceSolveTest : public ApiTest {};

TEST_F(PackingPrecedenceSolveTest, TheCriticalMultiplierBoundsOrderedPackingsBelowTheirOptimum) {
  std::mt19937 rng(20270102);
  int solved = 0;
  int aboveEveryCheapestBin = 0;
  int proven = 0;
  for (int k = 0; k < 40 && solved < 8; ++k) {
    const OrderedPacking p = randomOrderedPacking(rng);
    const std::int64_t optimum = bruteForce(p);
    if (optimum == kNone) continue;
    ++solved;
    SCOPED_TRACE(testing::Message() << "instance " << k << ": " << p.toString() << ", optimum " << optimum);
    std::pair<std::mutex, std::string> log;
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    for (const char* engine : {"minlp", "nlp", "scheduling", "bb"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_int(params, "ls", 1);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "vrpVerbosity", 3);
    vn_attrs_set_int(params, "vrpBounderEngineChoice", 4);
    vn_attrs_set_int(params, "nbThreads", 2);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    vn_attrs_set_int(params, "timeLimit", 8);
#else
    vn_attrs_set_int(params, "timeLimit", 2);
#endif
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    BoundReadings readings;
    vn_add_callback(o.get(), VN_CALLBACK_DISPLAY, readBound, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_PHASE_ENDED, readBound, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, readBound, &readings);
    const Written w = writeOrderedPacking(o.get(), p);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    SCOPED_TRACE(log.second);
    ASSERT_NE(log.second.find("CriticalMultiplier algorithm is launched with " + std::to_string(p.nbItems()) +
                              " blocks"),
              std::string::npos)
        << "no critical-multiplier engine";
    VnSolution* solution = vn_best_solution(o.get());
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    EXPECT_LE(bound, optimum);
    for (const std::int64_t b : readings.bounds) EXPECT_LE(b, optimum);
    const VnSolutionStatus status = vn_solution_status(solution);
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      const std::int64_t cost = packingCost(p, solution, w);
      EXPECT_NE(cost, kNone);
      EXPECT_EQ(vn_solution_int_value(solution, w.total), cost);
      EXPECT_GE(cost, optimum);
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(cost, optimum);
        ++proven;
      }
    }
    // Every item in its most profitable bin: what neither capacities nor
    // precedences limit.
    std::int64_t cheapest = 0;
    for (int i = 0; i < p.nbItems(); ++i) cheapest += p.cost(i, 0);
    if (bound > cheapest) ++aboveEveryCheapestBin;
    expectNoError();
  }
  EXPECT_GE(solved, 6);
  // The capacities bind: the engine's bound shows them, and closes the gap
  // on some instances (a bound of its own or the search's packing).
  EXPECT_GE(aboveEveryCheapestBin, 6);
  EXPECT_GE(proven, 1);
}

}  // namespace packing_precedence_solve_test
}  // namespace vorlan::test
