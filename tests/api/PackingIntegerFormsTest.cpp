// Bin packing written with one integer decision per item, where[i] the
// value of item i's bin, solved through the C interface: each bin's load
// sum(w[i] * (where[i] == k)) <= Q (or with iif, the equality reversed,
// the weight second, the capacity first), bin use or(where[i] == k) over
// the items, values 0..K-1 or 1..K. Every spelling is solved by the
// routing engine alone and with the default engines like the canonical
// set spelling, against the enumerated optimum; the published where[] is
// checked against the capacities. Forms that are not one packing are
// declined, named in the report at "vrpVerbosity" 2, and still solved
// correctly by the other engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SetBinPackingModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace packing_integer_forms_test {

// A packing as the user's model states it, general enough for the
// declined forms: per bin value its weights and capacity, per bin value
// the items its use indicator tests, per item its range. The objective is
// the number of bin values whose use indicator holds.
struct Statement {
  std::vector<std::int64_t> lower;  // per item
  std::vector<std::int64_t> upper;
  std::int64_t firstValue = 0;                   // bin b stands for firstValue + b
  std::vector<std::vector<std::int64_t>> weights;  // per bin, per item
  std::vector<std::int64_t> capacities;            // per bin
  std::vector<std::vector<int>> tested;            // per bin, the items of its use

  int nbItems() const { return static_cast<int>(lower.size()); }
  int nbBins() const { return static_cast<int>(capacities.size()); }
  std::string toString() const {
    std::ostringstream out;
    out << nbBins() << " bins from " << firstValue << ", capacities";
    for (const std::int64_t c : capacities) out << " " << c;
    out << ", weights of bin 0";
    for (const std::int64_t w : weights[0]) out << " " << w;
    return out.str();
  }
};

// A packing of identical bins: every item in 0..K-1 (plus firstValue).
Statement packing(const std::vector<std::int64_t>& weights, std::int64_t capacity, int nbBins, std::int64_t firstValue) {
  Statement s;
  const int n = static_cast<int>(weights.size());
  s.firstValue = firstValue;
  s.lower.assign(n, firstValue);
  s.upper.assign(n, firstValue + nbBins - 1);
  s.weights.assign(nbBins, weights);
  s.capacities.assign(nbBins, capacity);
  std::vector<int> all(n);
  std::iota(all.begin(), all.end(), 0);
  s.tested.assign(nbBins, all);
  return s;
}

// The objective of `values` (one per item), or -1 when a capacity fails.
int evaluate(const Statement& s, const std::vector<std::int64_t>& values) {
  int used = 0;
  for (int b = 0; b < s.nbBins(); ++b) {
    const std::int64_t v = s.firstValue + b;
    std::int64_t load = 0;
    for (int i = 0; i < s.nbItems(); ++i) load += values[i] == v ? s.weights[b][i] : 0;
    if (load > s.capacities[b]) return -1;
    bool holds = false;
    for (const int i : s.tested[b]) holds = holds || values[i] == v;
    used += holds ? 1 : 0;
  }
  return used;
}

// The least objective over every assignment, -1 when none is feasible.
int enumeratedOptimum(const Statement& s) {
  std::vector<std::int64_t> values(s.lower);
  int best = -1;
  const std::function<void(int)> visit = [&](int i) {
    if (i == s.nbItems()) {
      const int value = evaluate(s, values);
      if (value >= 0 && (best < 0 || value < best)) best = value;
      return;
    }
    for (std::int64_t v = s.lower[i]; v <= s.upper[i]; ++v) {
      values[i] = v;
      visit(i + 1);
    }
  };
  visit(0);
  return best;
}

// The fewest bins of capacity `capacity` for `weights`: items by
// decreasing weight, each into an open bin it fits or a new one, pruned by
// the best count found.
int fewestBins(const std::vector<std::int64_t>& weights, std::int64_t capacity) {
  const int n = static_cast<int>(weights.size());
  std::vector<std::int64_t> sorted(weights);
  std::sort(sorted.rbegin(), sorted.rend());
  std::vector<std::int64_t> loads;
  int best = n + 1;
  const std::function<void(int)> place = [&](int k) {
    if (static_cast<int>(loads.size()) >= best) return;
    if (k == n) {
      best = static_cast<int>(loads.size());
      return;
    }
    for (std::size_t b = 0; b < loads.size(); ++b) {
      if (loads[b] + sorted[k] > capacity) continue;
      loads[b] += sorted[k];
      place(k + 1);
      loads[b] -= sorted[k];
    }
    loads.push_back(sorted[k]);
    place(k + 1);
    loads.pop_back();
  };
  place(0);
  return best;
}

// How a spelling writes the test, the load term, the capacity and the use.
struct Spelling {
  const char* name;
  std::int64_t firstValue;
  bool reversedTest;     // k == where[i]
  bool iif;              // iif(where[i] == k, w[i], 0)
  bool weightSecond;     // (where[i] == k) * w[i]
  bool capacityFirst;    // Q >= sum
  bool usesFirst;        // the ors made before the loads, not inside the objective
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.name; }

const std::vector<Spelling>& spellings() {
  static const std::vector<Spelling> table = {
      {"product from 0, uses apart", 0, false, false, false, false, true},
      {"product from 1, reversed test, uses inline", 1, true, false, false, false, false},
      {"iif from 0, uses inline", 0, false, true, false, false, false},
      {"iif from 1, reversed test, uses apart", 1, true, true, false, false, true},
      {"weight second, capacity first, from 0", 0, false, false, true, true, false},
  };
  return table;
}

struct Written {
  std::vector<int> where;
  int objective = -1;
};

// Writes `s` in spelling `spelling`; `capacityOf` gives the expression of
// bin b's capacity (a constant unless a test asks otherwise).
Written writeIntegerPacking(VnOptimizer* m, const Statement& s, const Spelling& spelling,
                            const std::function<int(int)>& capacityOf = {}) {
  Written w;
  const int n = s.nbItems();
  const int k = s.nbBins();
  for (int i = 0; i < n; ++i) {
    w.where.push_back(vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, s.lower[i]),
                                             vn_create_int_constant(m, s.upper[i])));
  }
  const auto test = [&](int i, int b) {
    const int value = vn_create_int_constant(m, s.firstValue + b);
    return spelling.reversedTest ? vn_create_expression_2(m, VN_OPERATOR_EQ, value, w.where[i])
                                 : vn_create_expression_2(m, VN_OPERATOR_EQ, w.where[i], value);
  };
  const auto use = [&](int b) {
    std::vector<int> tests;
    for (const int i : s.tested[b]) tests.push_back(test(i, b));
    return vn_create_expression_n(m, VN_OPERATOR_OR, tests.data(), static_cast<int>(tests.size()));
  };
  std::vector<int> used;
  if (spelling.usesFirst) {
    for (int b = 0; b < k; ++b) used.push_back(use(b));
  }
  for (int b = 0; b < k; ++b) {
    std::vector<int> terms;
    for (int i = 0; i < n; ++i) {
      const int weight = vn_create_int_constant(m, s.weights[b][i]);
      const int t = test(i, b);
      if (spelling.iif) {
        terms.push_back(vn_create_expression_3(m, VN_OPERATOR_IF, t, weight, vn_create_int_constant(m, 0)));
      } else {
        terms.push_back(spelling.weightSecond ? vn_create_expression_2(m, VN_OPERATOR_PROD, t, weight)
                                              : vn_create_expression_2(m, VN_OPERATOR_PROD, weight, t));
      }
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    const int capacity = capacityOf ? capacityOf(b) : vn_create_int_constant(m, s.capacities[b]);
    vn_add_constraint(m, spelling.capacityFirst ? vn_create_expression_2(m, VN_OPERATOR_GEQ, capacity, load)
                                                : vn_create_expression_2(m, VN_OPERATOR_LEQ, load, capacity));
  }
  if (!spelling.usesFirst) {
    for (int b = 0; b < k; ++b) used.push_back(use(b));
  }
  w.objective = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), k);
  vn_add_objective(m, w.objective, VN_OBJECTIVE_MINIMIZE);
  return w;
}

// The empty string, or what the published where[] breaks.
std::string checkWhere(const Statement& s, VnSolution* solution, const Written& w) {
  std::vector<std::int64_t> values;
  std::ostringstream problems;
  for (int i = 0; i < s.nbItems(); ++i) {
    const std::int64_t v = vn_solution_int_value(solution, w.where[i]);
    if (v < s.lower[i] || v > s.upper[i]) problems << "item " << i << " in " << v << "; ";
    values.push_back(v);
  }
  const int value = evaluate(s, values);
  if (value < 0) problems << "a capacity is exceeded; ";
  if (value != vn_solution_int_value(solution, w.objective)) problems << "the objective reads " << value << "; ";
  return problems.str();
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct Result {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t value = -1;
  std::int64_t bound = -1;
  std::int64_t nbItemsStat = -1;
  std::string log;
  std::string check;
};

class PackingIntegerFormsTest : public ApiTest {
protected:
  // The routing engine alone, or every engine at its default.
  OptimizerPtr optimizer(Result& r, bool routingAlone, int timeLimit) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    if (routingAlone) {
      for (const char* engine : {"ls", "minlp", "nlp", "scheduling", "bb"}) vn_attrs_set_int(params, engine, 0);
    }
    vn_attrs_set_int(params, "vrpVerbosity", 2);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_attrs_set_int(params, "seed", 7);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    timeLimit *= 4;
#endif
    vn_attrs_set_int(params, "timeLimit", timeLimit);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    vn_set_log_writer(o.get(), appendToLog, &r.log, 0);
    return o;
  }

  void solve(VnOptimizer* o, int objective, Result& r) {
    vn_close(o);
    vn_solve(o);
    expectNoError();
    VnSolution* solution = vn_best_solution(o);
    r.status = vn_solution_status(solution);
    r.value = vn_solution_int_value(solution, objective);
    r.bound = vn_solution_int_objective_bound(solution, 0);
    VnAttributes* stats = vn_stats(o);
    if (vn_attrs_is_defined(stats, "packingNbItems")) r.nbItemsStat = vn_attrs_get_llong(stats, "packingNbItems");
  }

  Result solveInteger(const Statement& s, const Spelling& spelling, bool routingAlone, int timeLimit,
                      const std::function<int(VnOptimizer*, int)>& capacityOf = {}) {
    Result r;
    OptimizerPtr o = optimizer(r, routingAlone, timeLimit);
    VnOptimizer* m = o.get();
    std::function<int(int)> capacity;
    if (capacityOf) capacity = [&](int b) { return capacityOf(m, b); };
    const Written w = writeIntegerPacking(m, s, spelling, capacity);
    solve(m, w.objective, r);
    if (r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) {
      r.check = checkWhere(s, vn_best_solution(m), w);
    }
    return r;
  }

  Result solveSets(const Statement& s, bool routingAlone, int timeLimit) {
    Result r;
    OptimizerPtr o = optimizer(r, routingAlone, timeLimit);
    VnOptimizer* m = o.get();
    set_bin_packing_models::writeSetBinPacking(m, s.weights[0], s.capacities);
    solve(m, vn_objective(m, 0), r);
    return r;
  }
};

// Items of weights 2 to 9 in bins of capacity 10 to 15, as many bins as
// first-fit decreasing fills and one more.
std::vector<std::int64_t> randomWeights(std::mt19937& rng, int n) {
  std::uniform_int_distribution<std::int64_t> weight(2, 9);
  std::vector<std::int64_t> weights;
  for (int i = 0; i < n; ++i) weights.push_back(weight(rng));
  return weights;
}

int firstFitBins(std::vector<std::int64_t> weights, std::int64_t capacity) {
  std::sort(weights.rbegin(), weights.rend());
  std::vector<std::int64_t> loads;
  for (const std::int64_t w : weights) {
    auto it = std::find_if(loads.begin(), loads.end(), [&](std::int64_t l) { return l + w <= capacity; });
    if (it == loads.end()) {
      loads.push_back(w);
    } else {
      *it += w;
    }
  }
  return static_cast<int>(loads.size());
}

TEST_F(PackingIntegerFormsTest, EverySpellingSolvesLikeTheSetSpellingAtTheEnumeratedOptimum) {
  std::mt19937 rng(20270102);
  std::uniform_int_distribution<int> size(8, 14);
  std::uniform_int_distribution<std::int64_t> capacities(10, 15);
  // Instances whose optimum the volume bound ceil(total / capacity) misses.
  int aboveVolume = 0;
  for (int instance = 0; instance < 6; ++instance) {
    const int n = size(rng);
    const std::vector<std::int64_t> weights = randomWeights(rng, n);
    const std::int64_t capacity = capacities(rng);
    const int k = firstFitBins(weights, capacity) + 1;
    const Statement sets = packing(weights, capacity, k, 0);
    const int optimum = fewestBins(weights, capacity);
    const std::int64_t total = std::accumulate(weights.begin(), weights.end(), std::int64_t{0});
    if (optimum > (total + capacity - 1) / capacity) ++aboveVolume;
    SCOPED_TRACE(testing::Message() << "instance " << instance << ": " << n << " items, " << sets.toString()
                                    << ", optimum " << optimum);
    ASSERT_GT(optimum, 0);
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(alone ? "routing engine alone" : "default engines");
      const Result canonical = solveSets(sets, alone, 30);
      ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
      ASSERT_EQ(canonical.value, optimum);
      ASSERT_EQ(canonical.bound, optimum);
      for (const Spelling& spelling : spellings()) {
        SCOPED_TRACE(spelling.name);
        const Statement s = packing(weights, capacity, k, spelling.firstValue);
        const Result r = solveInteger(s, spelling, alone, 30);
        EXPECT_NE(r.log.find(std::to_string(n) + " items using at most " + std::to_string(k) + " bin(s)"),
                  std::string::npos)
            << "no packing model detected\n"
            << r.log;
        EXPECT_EQ(r.nbItemsStat, n);
        EXPECT_EQ(r.status, canonical.status);
        EXPECT_EQ(r.value, canonical.value);
        EXPECT_EQ(r.bound, canonical.bound);
        EXPECT_EQ(r.check, "");
        EXPECT_EQ(r.log.find("the integer assignment is declined"), std::string::npos) << r.log;
      }
    }
  }
  EXPECT_GE(aboveVolume, 1) << "the instances are too easy to show a bound";
}

// Two bins: the decisions of values 0 and 1 are booleans to the presolve,
// each tested by itself; a bin that holds at most one item is used by that
// item's test alone.
TEST_F(PackingIntegerFormsTest, TwoBinsAndBinsOfOneItemAreReadToo) {
  const std::vector<std::int64_t> weights{3, 7, 4, 6, 2};
  for (const Spelling& spelling : spellings()) {
    SCOPED_TRACE(spelling.name);
    const Statement s = packing(weights, 12, 2, spelling.firstValue);
    const Result r = solveInteger(s, spelling, true, 30);
    EXPECT_NE(r.log.find("5 items using at most 2 bin(s)"), std::string::npos) << r.log;
    EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(r.bound, 2);
    EXPECT_EQ(r.check, "");
  }
  // Bin 0 of capacity 3 holds only item 0 (the presolve takes it out of
  // every other item's range, and its use is then one test).
  Statement s = packing({3, 7, 4, 6, 5, 8}, 12, 4, 0);
  s.capacities[0] = 3;
  const Result r = solveInteger(s, spellings()[0], true, 30);
  SCOPED_TRACE(r.log);
  EXPECT_NE(r.log.find("6 items using at most 4 bin(s)"), std::string::npos);
  EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_EQ(r.value, enumeratedOptimum(s));
  EXPECT_EQ(r.bound, enumeratedOptimum(s));
  EXPECT_EQ(r.check, "");
}

// A bin whose load weighs every item twice under twice the capacity is
// the same dimension: one capacity constraint, the enumerated optimum.
TEST_F(PackingIntegerFormsTest, ABinWeighingItsItemsByAFactorIsTheSameDimension) {
  std::mt19937 rng(808);
  for (int instance = 0; instance < 3; ++instance) {
    Statement s = packing(randomWeights(rng, 7), 13, 4, instance % 2);
    for (std::int64_t& w : s.weights[2]) w *= 2;
    s.capacities[2] *= 2;
    const int optimum = enumeratedOptimum(s);
    SCOPED_TRACE(testing::Message() << "instance " << instance << ": " << s.toString() << ", optimum " << optimum);
    const Result r = solveInteger(s, spellings()[instance % 2 == 0 ? 0 : 3], true, 30);
    SCOPED_TRACE(r.log);
    EXPECT_NE(r.log.find("capacity constraints detected: 1"), std::string::npos);
    EXPECT_NE(r.log.find("7 items using at most 4 bin(s)"), std::string::npos);
    EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(r.value, optimum);
    EXPECT_EQ(r.bound, optimum);
    EXPECT_EQ(r.check, "");
  }
}

// Forms that are not one packing: the report names what stopped the
// detector, no packing model is built, and the other engines' solution
// passes the model's own check at a value the enumeration allows.
struct Declined {
  const char* name;
  std::function<void(Statement&)> change;
  const char* reported;
  bool capacityByDecision;
};

void PrintTo(const Declined& d, std::ostream* os) { *os << d.name; }

TEST_F(PackingIntegerFormsTest, FormsThatAreNoPackingAreDeclinedAndNamed) {
  const std::vector<Declined> table = {
      {"weights that differ between bins",
       [](Statement& s) {
         std::swap(s.weights[1][0], s.weights[1][1]);
         s.weights[1][2] += 1;
       },
       "(the weights differ between bins): the integer assignment is declined", false},
      {"a capacity given by a decision", [](Statement&) {}, "is not a constant: the integer assignment is declined",
       true},
      {"a use that misses an item", [](Statement& s) { s.tested[1].pop_back(); },
       "does not test every item: the integer assignment is declined", false},
      {"a negative weight", [](Statement& s) {
         for (std::vector<std::int64_t>& w : s.weights) w[3] = -2;
       },
       "is negative: the integer assignment is declined", false},
      {"an item whose range is not the bins'", [](Statement& s) { s.upper[0] += 1; },
       "is not within the bins' values 0 to 2: the integer assignment is declined", false},
  };
  std::mt19937 rng(4471);
  {
    // Uses priced per bin, 2 * used[0] + used[1] + ..., are no count of
    // used bins.
    SCOPED_TRACE("uses priced per bin");
    std::mt19937 priced(99);
    const Statement s = packing(randomWeights(priced, 7), 14, 4, 0);
    Result r;
    OptimizerPtr o = optimizer(r, false, 10);
    VnOptimizer* m = o.get();
    Written w = writeIntegerPacking(m, s, spellings()[0]);
    vn_remove_objective(m, 0);
    std::vector<int> uses;
    for (int b = 0; b < s.nbBins(); ++b) {
      std::vector<int> tests;
      for (int i = 0; i < s.nbItems(); ++i) {
        tests.push_back(vn_create_expression_2(m, VN_OPERATOR_EQ, w.where[i], vn_create_int_constant(m, b)));
      }
      const int use = vn_create_expression_n(m, VN_OPERATOR_OR, tests.data(), s.nbItems());
      uses.push_back(b == 0 ? vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 2), use) : use);
    }
    w.objective = vn_create_expression_n(m, VN_OPERATOR_SUM, uses.data(), s.nbBins());
    vn_add_objective(m, w.objective, VN_OBJECTIVE_MINIMIZE);
    solve(m, w.objective, r);
    EXPECT_NE(r.log.find("Packing: no sum counts the uses of every bin of the 7 items' integers: the integer "
                         "assignment is declined"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("items using at most"), std::string::npos) << r.log;
    // The enumerated optimum of the priced uses.
    int best = -1;
    std::vector<std::int64_t> values(s.lower);
    const std::function<void(int)> visit = [&](int i) {
      if (i == s.nbItems()) {
        if (evaluate(s, values) < 0) return;
        int cost = 0;
        for (int b = 0; b < s.nbBins(); ++b) {
          if (std::find(values.begin(), values.end(), b) != values.end()) cost += b == 0 ? 2 : 1;
        }
        if (best < 0 || cost < best) best = cost;
        return;
      }
      for (std::int64_t v = s.lower[i]; v <= s.upper[i]; ++v) {
        values[i] = v;
        visit(i + 1);
      }
    };
    visit(0);
    ASSERT_GE(best, 0);
    ASSERT_TRUE(r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) << r.log;
    EXPECT_GE(r.value, best);
    EXPECT_LE(r.bound, best);
    if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(r.value, best);
    }
  }
  for (const Declined& d : table) {
    SCOPED_TRACE(d.name);
    const std::vector<std::int64_t> weights = randomWeights(rng, 7);
    Statement s = packing(weights, 14, 3, 0);
    d.change(s);
    const int optimum = enumeratedOptimum(s);
    SCOPED_TRACE(testing::Message() << s.toString() << ", optimum " << optimum);
    // A capacity decision in [capacity - 4, capacity] reads as its largest
    // value in the enumeration.
    std::function<int(VnOptimizer*, int)> capacityOf;
    if (d.capacityByDecision) {
      capacityOf = [&s](VnOptimizer* m, int b) {
        const int c = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, s.capacities[b] - 4),
                                             vn_create_int_constant(m, s.capacities[b]));
        return c;
      };
    }
    const Result r = solveInteger(s, spellings()[0], false, 10, capacityOf);
    EXPECT_NE(r.log.find(d.reported), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("items using at most"), std::string::npos) << r.log;
    EXPECT_EQ(r.nbItemsStat, -1);
    ASSERT_TRUE(r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) << r.log;
    EXPECT_EQ(r.check, "");
    EXPECT_GE(r.value, optimum);
    EXPECT_LE(r.bound, optimum);
    if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(r.value, optimum);
    }
  }
}

}  // namespace packing_integer_forms_test
}  // namespace vorlan::test
