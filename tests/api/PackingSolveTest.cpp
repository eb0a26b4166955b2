// Bin-packing models solved through the C interface, written as users
// write them: one set per bin over the items, tied by a partition, each
// bin's load a sum of one weight lambda bounded by the capacity, the number
// of non-empty bins minimised; some models also keep conflicting items
// apart (their bins found with find differ) or limit the distinct colours
// of a bin. The local search finds packings, the routing and packing
// engine proves their bound: on generated instances of up to ten items the
// solve ends optimal at the brute-force optimum, and the packing model's
// report and statistics show what was detected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace packing_solve_test {

// One instance, shared by the generator, the brute force, the model writer and the checker. An
// item is its index in weights, and conflicts and colors use that same index. When colors is
// filled it needs one entry per item; when it is empty, maxColors is not read.
struct BinPacking {
  std::vector<std::int64_t> weights;
  std::int64_t capacity = 0;
  // The most bins a packing may use, not the expected count. The model creates this many sets and
  // leaves the surplus empty.
  std::int64_t nbBins = 0;
  std::vector<std::pair<int, int>> conflicts;  // items that may not share a bin
  std::vector<std::int64_t> colors;            // empty: no colour limit
  std::int64_t maxColors = 0;

  int nbItems() const { return static_cast<int>(weights.size()); }
  std::string toString() const {
    std::ostringstream out;
    out << "capacity " << capacity << ", " << nbBins << " bins, weights";
    for (const std::int64_t w : weights) out << " " << w;
    if (!conflicts.empty()) {
      out << ", conflicts";
      for (const auto& [a, b] : conflicts) out << " " << a << "-" << b;
    }
    if (!colors.empty()) {
      out << ", colours";
      for (const std::int64_t c : colors) out << " " << c;
      out << " (at most " << maxColors << " per bin)";
    }
    return out.str();
  }
};

// The fewest bins: items by decreasing weight, each into an open bin it
// fits or a new one, pruned by the best count found.
int bruteForceBins(const BinPacking& p) {
  const int n = p.nbItems();
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Heavy items go first because they fit in the fewest bins, so the search branches little near
  // its root. The order of equal weights changes the path taken but not the count returned.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return p.weights[a] > p.weights[b]; });
  std::vector<std::vector<char>> conflict(n, std::vector<char>(n, 0));
  for (const auto& [a, b] : p.conflicts) conflict[a][b] = conflict[b][a] = 1;
  std::vector<std::vector<int>> bins;
  std::vector<std::int64_t> loads;
  // One more than any packing needs, so that a packing with one bin per item still counts as an
  // improvement. The value n + 1 comes back when nothing fits within nbBins.
  int best = n + 1;
  // bins and loads run in parallel, so loads[b] must be the weight of what bins[b] holds. The
  // colour count starts from the new item's own colour: with maxColors 2, a bin holding colours 0
  // and 1 takes another item of colour 1 but refuses one of colour 2.
  const auto fits = [&](std::size_t b, int item) {
    if (loads[b] + p.weights[item] > p.capacity) return false;
    for (const int other : bins[b])
      if (conflict[item][other] != 0) return false;
    if (!p.colors.empty()) {
      std::vector<std::int64_t> seen{p.colors[item]};
      for (const int other : bins[b])
        if (std::find(seen.begin(), seen.end(), p.colors[other]) == seen.end()) seen.push_back(p.colors[other]);
      if (static_cast<std::int64_t>(seen.size()) > p.maxColors) return false;
    }
    return true;
  };
  const std::function<void(int)> place = [&](int k) {
    // The number of open bins never falls deeper in the search, so a branch already at the best
    // count cannot beat it. This cut also means that a complete packing reached below is strictly
    // better, and best can be assigned without a comparison.
    if (static_cast<int>(bins.size()) >= best) return;
    if (k == n) {
      best = static_cast<int>(bins.size());
      return;
    }
    const int item = order[k];
    // Bins are reached by index because the recursive call may open a bin and reallocate both
    // vectors. Each call undoes its own pushes before returning, so the size is the same again
    // when the loop continues.
    for (std::size_t b = 0; b < bins.size(); ++b) {
      if (!fits(b, item)) continue;
      bins[b].push_back(item);
      loads[b] += p.weights[item];
      place(k + 1);
      loads[b] -= p.weights[item];
      bins[b].pop_back();
    }
    // Empty bins are interchangeable, so opening just one new bin covers them all and avoids
    // counting the same packing under several numberings. The item enters without a call to fits,
    // which relies on every item being allowed in a bin by itself.
    if (static_cast<std::int64_t>(bins.size()) < p.nbBins) {
      bins.push_back({item});
      loads.push_back(p.weights[item]);
      place(k + 1);
      bins.pop_back();
      loads.pop_back();
    }
  };
  place(0);
  return best;
}

enum class Extra { None, Conflicts, Colors };

// Five to ten items of weights 1 to 12 in bins of capacity 15 to 20, one
// bin per item; conflicts between a few random pairs, or three colours with
// at most two per bin.
BinPacking randomBinPacking(std::mt19937& rng, Extra extra) {
  // The heaviest item, 12, is below the smallest capacity, 15, so each item fits alone. With one
  // bin per item a packing therefore exists, whatever conflicts or colours are added.
  std::uniform_int_distribution<int> nbItems(5, 10), weight(1, 12), capacity(15, 20);
  BinPacking p;
  p.weights.resize(static_cast<std::size_t>(nbItems(rng)));
  for (std::int64_t& w : p.weights) w = weight(rng);
  p.capacity = capacity(rng);
  p.nbBins = p.nbItems();
  std::uniform_int_distribution<int> item(0, p.nbItems() - 1);
  if (extra == Extra::Conflicts) {
    std::uniform_int_distribution<int> nbPairs(2, 5);
    for (int k = nbPairs(rng); k > 0; --k) {
      // A draw of the same item twice, or of a pair already kept, still uses up its turn. The
      // instance can thus end with fewer conflicts than nbPairs gave, possibly none.
      const int a = item(rng), b = item(rng);
      if (a == b) continue;
      // Smaller index first, so that draws of 3 and 1 and of 1 and 3 are recognised as the same
      // conflict.
      const auto pair = std::make_pair(std::min(a, b), std::max(a, b));
      if (std::find(p.conflicts.begin(), p.conflicts.end(), pair) == p.conflicts.end()) p.conflicts.push_back(pair);
    }
  }
  if (extra == Extra::Colors) {
    std::uniform_int_distribution<int> color(0, 2);
    p.colors.resize(p.weights.size());
    for (std::int64_t& c : p.colors) c = color(rng);
    p.maxColors = 2;
  }
  return p;
}

// Handles of the expressions to read back after the solve. bins[b] is the set of bin b, in
// creation order, and nbUsed is the objective.
struct Written {
  std::vector<int> bins;
  int nbUsed = -1;
};

Written writeBinPacking(VnOptimizer* o, const BinPacking& p) {
  const auto constant = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  // Builds the function from an item to values[item], as a lookup in a constant array. Each call
  // creates its own argument expression, so the weight and colour lambdas stay independent.
  const auto lambdaOver = [o](const std::vector<std::int64_t>& values) {
    const int table = vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
    const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item, vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
  };
  Written w;
  const int weight = lambdaOver(p.weights);
  // The value -1 marks an instance without colours, and the loop below then writes no colour
  // constraint.
  const int color = p.colors.empty() ? -1 : lambdaOver(p.colors);
  std::vector<int> used;
  for (std::int64_t b = 0; b < p.nbBins; ++b) {
    const int bin = vn_create_expression_1(o, VN_OPERATOR_SET, constant(p.nbItems()));
    w.bins.push_back(bin);
    const int load = vn_create_expression_2(o, VN_OPERATOR_SUM, bin, weight);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, load, constant(p.capacity)));
    if (color >= 0) {
      const int distinct = vn_create_expression_2(o, VN_OPERATOR_DISTINCT, bin, color);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, distinct),
                                                  constant(p.maxColors)));
    }
    // The comparison is worth 1 for a bin that holds something and 0 otherwise, so the sum of
    // these terms counts the non-empty bins: five bins of which two are empty give 3.
    used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, bin), constant(0)));
  }
  // Puts each item in exactly one bin. Without it, leaving every set empty would cost 0, and find
  // would not name a single bin for an item.
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, w.bins.data(), static_cast<int>(w.bins.size())));
  if (!p.conflicts.empty()) {
    // The array lists the sets in bin order, so find returns the index of the bin holding the
    // item, and two different indices mean two different bins.
    const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, w.bins.data(), static_cast<int>(w.bins.size()));
    for (const auto& [a, b] : p.conflicts) {
      const int fa = vn_create_expression_2(o, VN_OPERATOR_FIND, family, constant(a));
      const int fb = vn_create_expression_2(o, VN_OPERATOR_FIND, family, constant(b));
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, fa, fb));
    }
  }
  w.nbUsed = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), static_cast<int>(used.size()));
  vn_add_objective(o, w.nbUsed, VN_OBJECTIVE_MINIMIZE);
  return w;
}

// The empty string, or what the packing read back breaks.
std::string checkPacking(const BinPacking& p, VnSolution* solution, const Written& w) {
  // Loads, colours and counts are recomputed from the instance data, not read from the model's
  // expressions, so a wrong evaluation in the solver cannot hide a broken packing. A count of 0
  // means an item left out, and 2 an item packed twice.
  std::vector<int> seen(static_cast<std::size_t>(p.nbItems()), 0);
  std::vector<int> binOf(static_cast<std::size_t>(p.nbItems()), -1);
  std::ostringstream problems;
  for (std::size_t b = 0; b < w.bins.size(); ++b) {
    VnCollection* items = vn_solution_collection_value(solution, w.bins[b]);
    std::int64_t load = 0;
    std::vector<std::int64_t> colors;
    for (int k = 0; k < vn_collection_count(items); ++k) {
      const auto i = static_cast<int>(vn_collection_get(items, k));
      ++seen[i];
      binOf[i] = static_cast<int>(b);
      load += p.weights[i];
      if (!p.colors.empty() && std::find(colors.begin(), colors.end(), p.colors[i]) == colors.end())
        colors.push_back(p.colors[i]);
    }
    if (load > p.capacity) problems << "bin " << b << " holds " << load << "; ";
    if (!p.colors.empty() && static_cast<std::int64_t>(colors.size()) > p.maxColors)
      problems << "bin " << b << " holds " << colors.size() << " colours; ";
  }
  for (int i = 0; i < p.nbItems(); ++i)
    if (seen[i] != 1) problems << "item " << i << " packed " << seen[i] << " times; ";
  for (const auto& [a, b] : p.conflicts)
    if (binOf[a] == binOf[b]) problems << "items " << a << " and " << b << " share bin " << binOf[a] << "; ";
  return problems.str();
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

bool logHolds(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

class PackingSolveTest : public ApiTest {
protected:
  // The local search finds the packings, the routing and packing engine
  // bounds them; no other engine could prove a bound.
  OptimizerPtr searchAndPacking(std::string& log, int seconds) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    // These engines are switched off so that a proven optimum can be credited to the packing
    // engine.
    for (const char* engine : {"minlp", "nlp", "scheduling", "bb"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_int(params, "ls", 1);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "nbThreads", 2);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    // Sanitized builds run much slower, so a limit of 20 seconds becomes 80.
    seconds *= 4;
#endif
    vn_attrs_set_int(params, "timeLimit", seconds);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    // The writer receives a pointer to the caller's string, which must outlive the optimizer. The
    // tests declare log before the optimizer, so it is destroyed after it.
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    return o;
  }

  void solveToTheOptimum(Extra extra, std::uint32_t seed, int nbInstances) {
    std::mt19937 rng(seed);
    // Instances whose optimum the volume bound ceil(total / capacity) misses.
    int aboveVolume = 0;
    for (int k = 0; k < nbInstances; ++k) {
      const BinPacking p = randomBinPacking(rng, extra);
      const int optimum = bruteForceBins(p);
      const std::int64_t total = std::accumulate(p.weights.begin(), p.weights.end(), std::int64_t{0});
      // Integer division rounded up: a total of 31 with capacity 15 gives (31 + 14) / 15 = 3, so
      // an optimum of 4 would be counted here.
      if (optimum > (total + p.capacity - 1) / p.capacity) ++aboveVolume;
      SCOPED_TRACE(testing::Message() << "instance " << k << ": " << p.toString() << ", optimum " << optimum);
      std::string log;
      OptimizerPtr o = searchAndPacking(log, 20);
      const Written w = writeBinPacking(o.get(), p);
      // The model has to be complete before it is closed, and closed before it is solved.
      vn_close(o.get());
      vn_solve(o.get());
      expectNoError();
      SCOPED_TRACE(log);
      ASSERT_TRUE(logHolds(log, std::to_string(p.nbItems()) + " items using at most " + std::to_string(p.nbBins) +
                                    " bin(s)"))
          << "no packing model detected";
      VnSolution* solution = vn_best_solution(o.get());
      // The bound never passes the optimum, and the solve proves it.
      const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
      // Checked apart from the equality below to tell two failures apart: a bound above the
      // optimum is invalid, while one below it is merely not tight enough, for instance when time
      // runs out.
      EXPECT_LE(bound, optimum);
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      EXPECT_EQ(bound, optimum);
      EXPECT_EQ(vn_solution_int_value(solution, w.nbUsed), optimum);
      EXPECT_EQ(checkPacking(p, solution, w), "");
      expectNoError();
    }
    // The count depends on the seed and number of instances, so changing either, or the ranges in
    // randomBinPacking, can make this fail with the solver unchanged.
    EXPECT_GE(aboveVolume, 3) << "the instances are too easy to show a bound";
  }
};

TEST_F(PackingSolveTest, BinPackingEndsOptimalAtTheBruteForceOptimum) { solveToTheOptimum(Extra::None, 20270101, 16); }

TEST_F(PackingSolveTest, BinPackingWithConflictsEndsOptimalAtTheBruteForceOptimum) {
  solveToTheOptimum(Extra::Conflicts, 4517, 12);
}

TEST_F(PackingSolveTest, BinPackingWithColourLimitsEndsOptimalAtTheBruteForceOptimum) {
  solveToTheOptimum(Extra::Colors, 7741, 12);
}

// The packing engine alone: the packings it finds reach the user's model
// and the last one is optimal.
TEST_F(PackingSolveTest, ThePackingEngineAlonePublishesCheckedOptimalPackings) {
  std::mt19937 rng(90211);
  for (int k = 0; k < 6; ++k) {
    // The remainder cycles through the three kinds, so six instances give two of each.
    const BinPacking p = randomBinPacking(rng, k % 3 == 0 ? Extra::None : (k % 3 == 1 ? Extra::Conflicts : Extra::Colors));
    const int optimum = bruteForceBins(p);
    SCOPED_TRACE(testing::Message() << "instance " << k << ": " << p.toString() << ", optimum " << optimum);
    std::string log;
    OptimizerPtr o = searchAndPacking(log, 20);
    // Overrides what searchAndPacking set. With the local search off, a packing read back has to
    // come from the packing engine.
    vn_attrs_set_int(vn_params(o.get()), "ls", 0);
    vn_attrs_set_int(vn_params(o.get()), "nbThreads", 1);
    const Written w = writeBinPacking(o.get(), p);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    SCOPED_TRACE(log);
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum);
    EXPECT_EQ(vn_solution_int_value(solution, w.nbUsed), optimum);
    EXPECT_EQ(checkPacking(p, solution, w), "");
  }
}

// With "advancedStatsEnabled" the packing statistics describe the first
// packing model; without it none is registered.
TEST_F(PackingSolveTest, StatisticsDescribeThePackingModel) {
  // The weights total 29, so capacity 10 needs at least three bins, and three suffice: {7, 3}, {5,
  // 5} and {4, 3, 2} can each be filled with two colours. Five bins are offered, so the expected
  // packingNbBins of 5 is the number available, not the number used.
  BinPacking p;
  p.weights = {7, 5, 5, 4, 3, 3, 2};
  p.capacity = 10;
  p.nbBins = 5;
  p.colors = {0, 1, 2, 0, 1, 2, 0};
  p.maxColors = 2;
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    std::string log;
    OptimizerPtr o = searchAndPacking(log, 10);
    // searchAndPacking has already turned the statistics on, so this line is what makes the second
    // pass run without them.
    vn_attrs_set_bool(vn_params(o.get()), "advancedStatsEnabled", enabled);
    writeBinPacking(o.get(), p);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnAttributes* stats = vn_stats(o.get());
    if (!enabled) {
      for (const char* name : {"packingNbBins", "packingNbItems", "packingNbCapacityConstraints",
                               "packingNbColorConstraints", "packingNbBinsPriority"}) {
        EXPECT_FALSE(vn_attrs_is_defined(stats, name)) << name;
      }
      continue;
    }
    ASSERT_TRUE(vn_attrs_is_defined(stats, "packingNbBins")) << log;
    EXPECT_EQ(vn_attrs_get_llong(stats, "packingNbBins"), 5);
    EXPECT_EQ(vn_attrs_get_llong(stats, "packingNbItems"), 7);
    // The model writes one capacity inequality per bin, five in all, but they share one weight
    // lambda and one limit and are reported as a single constraint. The colour limits are counted
    // the same way.
    EXPECT_EQ(vn_attrs_get_llong(stats, "packingNbCapacityConstraints"), 1);
    EXPECT_EQ(vn_attrs_get_llong(stats, "packingNbColorConstraints"), 1);
    EXPECT_TRUE(vn_attrs_get_bool(stats, "packingNbBinsPriority"));
    EXPECT_FALSE(vn_attrs_is_defined(stats, "vrpNbCustomers"));
    expectNoError();
  }
}

}  // namespace packing_solve_test
}  // namespace vorlan::test
