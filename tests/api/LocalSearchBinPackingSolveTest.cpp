// Bin packing solved by the local search through libvorlan.so: items of
// fixed integer weights partitioned into set decisions (the bins), every
// bin's weight sum(bin, i => weights[i]) within the capacity through one
// weight function shared by all the bins, the number of non-empty bins
// minimised. A watcher called every few thousand iterations checks each
// best solution the search reports (every item in exactly one bin, every
// load within the capacity, the objective equal to the non-empty bins
// recounted) and stops the solve once the weight lower bound
// ceil(total weight / capacity) is met, since no packing can do better.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_bin_packing_solve_test {

struct BinPackingInstance {
  std::vector<std::int64_t> weights;
  std::int64_t capacity = 0;
  int bins = 0;

  std::int64_t total() const {
    std::int64_t t = 0;
    for (const std::int64_t w : weights) t += w;
    return t;
  }
  // No packing uses fewer bins than the total weight over the capacity.
  std::int64_t weightBound() const { return (total() + capacity - 1) / capacity; }
  std::string describe() const {
    std::ostringstream text;
    text << weights.size() << " items into " << bins << " bins of capacity " << capacity << ", weights";
    for (const std::int64_t w : weights) text << ' ' << w;
    return text.str();
  }
};

// The bins used by first fit over the weights in decreasing order: a
// reference the search should match or beat.
int firstFitDecreasing(const BinPackingInstance& t) {
  std::vector<std::int64_t> sorted = t.weights;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  std::vector<std::int64_t> loads;
  for (const std::int64_t w : sorted) {
    auto bin = std::find_if(loads.begin(), loads.end(), [&](std::int64_t l) { return l + w <= t.capacity; });
    if (bin == loads.end()) {
      loads.push_back(w);
    } else {
      *bin += w;
    }
  }
  return static_cast<int>(loads.size());
}

// The model's expressions: the bins and the objective.
struct BinPackingModel {
  std::vector<int> bins;
  int binsUsed = -1;
};

// The bins under a partition of the items; one lambda i => weights[i] is
// the weight function of every bin's sum.
BinPackingModel buildModel(VnOptimizer* o, const BinPackingInstance& t) {
  const int n = static_cast<int>(t.weights.size());
  BinPackingModel m;
  for (int b = 0; b < t.bins; ++b) {
    m.bins.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, m.bins.data(), t.bins));
  const int table = vn_create_int_const_array(o, t.weights.data(), n);
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int weightOf =
      vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, vn_create_expression_2(o, VN_OPERATOR_AT, table, i));
  const int capacity = vn_create_int_constant(o, t.capacity);
  const int zero = vn_create_int_constant(o, 0);
  std::vector<int> used;
  for (const int bin : m.bins) {
    const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, bin, weightOf);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, capacity));
    used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, bin), zero));
  }
  m.binsUsed = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), t.bins);
  vn_add_objective(o, m.binsUsed, VN_OBJECTIVE_MINIMIZE);
  return m;
}

// What a solution's values say: the first fault found (empty when none)
// and the non-empty bins recounted from the sets.
struct Packing {
  std::string fault;
  int nonEmpty = 0;
};

Packing readPacking(VnSolution* solution, const BinPackingInstance& t, const BinPackingModel& m) {
  const std::size_t n = t.weights.size();
  std::vector<int> owner(n, -1);
  Packing p;
  for (std::size_t b = 0; b < m.bins.size(); ++b) {
    VnCollection* c = vn_solution_collection_value(solution, m.bins[b]);
    if (c == nullptr) {
      p.fault = "bin " + std::to_string(b) + " has no value";
      return p;
    }
    std::int64_t load = 0;
    for (int k = 0; k < vn_collection_count(c); ++k) {
      const std::int64_t v = vn_collection_get(c, k);
      if (v < 0 || v >= static_cast<std::int64_t>(n)) {
        p.fault = "bin " + std::to_string(b) + " holds " + std::to_string(v) + ", not an item";
        return p;
      }
      int& o = owner[static_cast<std::size_t>(v)];
      if (o != -1) {
        p.fault = "item " + std::to_string(v) + " in bins " + std::to_string(o) + " and " + std::to_string(b);
        return p;
      }
      o = static_cast<int>(b);
      load += t.weights[static_cast<std::size_t>(v)];
    }
    if (load > t.capacity) {
      p.fault = "bin " + std::to_string(b) + " loaded " + std::to_string(load);
      return p;
    }
    if (vn_collection_count(c) > 0) ++p.nonEmpty;
  }
  for (std::size_t v = 0; v < n; ++v) {
    if (owner[v] == -1) {
      p.fault = "item " + std::to_string(v) + " in no bin";
      return p;
    }
  }
  const std::int64_t objective = vn_solution_int_value(solution, m.binsUsed);
  if (objective != p.nonEmpty) {
    p.fault = "objective " + std::to_string(objective) + " for " + std::to_string(p.nonEmpty) + " non-empty bins";
  }
  return p;
}

// Called on the solve's thread every few thousand iterations: checks the
// best solution when it is feasible and stops the solve at the weight
// bound.
struct Watcher {
  const BinPackingInstance* instance = nullptr;
  const BinPackingModel* model = nullptr;
  std::mutex mutex;
  int checked = 0;
  int best = -1;  // bins of the last feasible best solution seen
  std::vector<std::string> faults;
  bool stopped = false;
};

void watch(VnOptimizer* o, VnCallbackType, void* data) {
  Watcher& w = *static_cast<Watcher*>(data);
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return;
  const Packing p = readPacking(solution, *w.instance, *w.model);
  std::lock_guard<std::mutex> lock(w.mutex);
  ++w.checked;
  if (!p.fault.empty()) {
    w.faults.push_back(p.fault);
    return;
  }
  w.best = p.nonEmpty;
  if (p.nonEmpty <= w.instance->weightBound() && !w.stopped) {
    w.stopped = true;
    vn_stop(o);
  }
}

class LocalSearchBinPackingSolveTest : public local_search_solve_support::LocalSearchSolveFixture {
protected:
  // Solves `t` for at most `seconds` under the watcher; the bins of the
  // final best solution, after checking it like the watcher does.
  int solveWatched(const BinPackingInstance& t, int seconds, Watcher& watcher) {
    OptimizerPtr owner = searchOnly();
    VnOptimizer* o = owner.get();
    vn_attrs_set_llong(vn_params(o), "iterationLimit", 1000000000LL);
    vn_attrs_set_int(vn_params(o), "timeLimit", seconds);
    const BinPackingModel m = buildModel(o, t);
    watcher.instance = &t;
    watcher.model = &m;
    VnCallbackOptions ticks{};
    ticks.iterationBetweenTicks = 2000;
    vn_add_callback_2(o, VN_CALLBACK_ITERATION_TICKED, watch, &ticks, &watcher);
    VnSolution* solution = solve(o);
    const Packing p = readPacking(solution, t, m);
    EXPECT_EQ(p.fault, "") << t.describe();
    for (const std::string& fault : watcher.faults) ADD_FAILURE() << "during the search: " << fault;
    expectNoError();
    return p.nonEmpty;
  }
};

// 12 items of total weight 424 into 6 bins of capacity 100: 5 bins at
// least, and 5 suffice (50 + 48, 48 + 47, 47 + 44, 40 + 33 + 25 and
// 18 + 14 + 10 is one way).
TEST_F(LocalSearchBinPackingSolveTest, TwelveItemsFillFiveBins) {
  BinPackingInstance t;
  t.weights = {25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  t.capacity = 100;
  t.bins = 6;
  ASSERT_EQ(t.weightBound(), 5);
  Watcher watcher;
  EXPECT_EQ(solveWatched(t, 5, watcher), 5) << t.describe() << '\n' << log_;
}

// 500 items of weights drawn in [20, 100] into bins of capacity 150,
// 20 % more bins offered than the weight bound: the search ends within 2
// bins of that bound (200; first fit decreasing uses 203). Dealt round
// robin within the capacities, some heavy items fit in no bin; the first
// solution must still put them into one, or the partition stays violated
// for the whole solve.
TEST_F(LocalSearchBinPackingSolveTest, FiveHundredItemsComeWithinTwoBinsOfTheWeightBound) {
  BinPackingInstance t;
  std::mt19937 random(20260712);
  std::uniform_int_distribution<int> weight(20, 100);
  for (int k = 0; k < 500; ++k) t.weights.push_back(weight(random));
  t.capacity = 150;
  const std::int64_t bound = t.weightBound();
  t.bins = static_cast<int>(bound + bound / 5);
  const int reference = firstFitDecreasing(t);
  Watcher watcher;
  const int used = solveWatched(t, 30, watcher);
  EXPECT_LE(used, bound + 2) << "weight bound " << bound << ", first fit decreasing " << reference << ", "
                             << t.describe();
  EXPECT_GT(watcher.checked, 0) << log_;
  std::printf("weight bound %lld, first fit decreasing %d, search %d bins\n", static_cast<long long>(bound),
              reference, used);
}

// At "lsVerbosity" 2 the set-up reports the bins' sums as one integer
// weight function over the partition's six bins, each bin in that one
// function.
TEST_F(LocalSearchBinPackingSolveTest, VerboseLogReportsOneSharedWeightFunction) {
  BinPackingInstance t;
  t.weights = {25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  t.capacity = 100;
  t.bins = 6;
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 100);
  vn_attrs_set_int(vn_params(o), "lsVerbosity", 2);
  buildModel(o, t);
  runSearch(o);
  const std::size_t at = log_.find("[intCollectionPackingWeightFunctions]\n");
  ASSERT_NE(at, std::string::npos) << log_;
  const std::string report = log_.substr(at);
  for (const char* line : {"- Nb intCollectionPackingWeightFunctions detected: 1\n",
                           "- Nb collections per weight function: [ 6 ]\n",
                           "- Nb weight function per collection: [ 1 ]\n",
                           "- Nb floatCollectionPackingWeightFunctions detected: 0\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << '\n' << log_;
  }
}

}  // namespace local_search_bin_packing_solve_test
}  // namespace vorlan::test
