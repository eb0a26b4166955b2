// Soundness of the search over two families of set models, checked against
// enumeration on small random instances solved through the C interface:
// - precedence packing: blocks of given weights put into periods (sets
//   under a partition, or a disjoint family where a block may stay out,
//   either one with a last uncosted "never" set of no capacity), each period
//   within its capacity, precedences find(F, a) <= find(F, b) (acyclic, or
//   with a cycle forcing equal periods), minimising the period index times
//   the weight or a cost per block and period;
// - clustering: points on a line or in the plane split into sets of fixed
//   or bounded sizes (a partition; now and then sizes too large for the
//   points), minimising the distances between points of a same set, written
//   as pair sums over a distance table, as weighted same-collection terms
//   eq(find(F, i), find(F, j)), or as pair sums over the coordinate arrays.
// Each instance is solved on one and two threads with the local search on
// and a fixed iteration budget. Whatever the search returns must hold: a
// returned solution is feasible (rechecked here) with the objective
// recomputed here, never below the optimum; an optimal status has the
// optimum; a proof of infeasibility only for a model without a solution;
// the bound never above the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace collection_moves_oracle_test {

using local_search_solve_support::appendToLog;
using local_search_solve_support::LocalSearchSolveFixture;

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// ---------------------------------------------------------------------------
// Shared helpers.

int lambdaOver(VnOptimizer* o, const std::vector<std::int64_t>& values) {
  const int table = vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
  const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  return vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item, vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
}

int intConstant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

std::string listText(const std::vector<std::int64_t>& v) {
  std::ostringstream os;
  os << "{";
  for (std::size_t k = 0; k < v.size(); ++k) os << (k ? ", " : "") << v[k];
  os << "}";
  return os.str();
}

// What a solve answered.
struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INFEASIBLE;
  std::int64_t objective = 0;
  std::int64_t bound = 0;
  // The values of each set of the family, when the solution is feasible.
  std::vector<std::vector<int>> sets;
  std::string log;
};

// The claims of `out` against the enumerated optimum (kNone: no solution).
// `recomputed` is the objective the test computes from the sets, kNone when
// the sets break a constraint of the model.
void checkClaims(const Outcome& out, std::int64_t optimum, std::int64_t recomputed) {
  const bool returned = out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL;
  if (optimum == kNone) {
    EXPECT_FALSE(returned) << "a solution to a model without one\n" << out.log;
    return;
  }
  EXPECT_NE(out.status, VN_SOLUTION_STATUS_INCONSISTENT) << "a model with a solution proved infeasible\n" << out.log;
  if (returned) {
    ASSERT_NE(recomputed, kNone) << "the returned solution breaks the model\n" << out.log;
    EXPECT_EQ(out.objective, recomputed) << out.log;
    EXPECT_GE(out.objective, optimum) << out.log;
  }
  // Proven, or the solution's value: never above the optimum either way.
  EXPECT_LE(out.bound, optimum) << "the bound exceeds the optimum\n" << out.log;
  if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(out.objective, optimum) << out.log;
  }
}

// The values each set of a family starts from; empty: no initial solution.
using Start = std::vector<std::vector<std::int64_t>>;

std::string startText(const Start& start) {
  std::string text = "start";
  for (const auto& values : start) text += " " + listText(values);
  return text;
}

// Closes and solves `o` (from `start` when given), reading the family
// `sets` and the objective.
Outcome solveModel(VnOptimizer* o, const std::vector<int>& sets, int objective, const Start& start, std::string& log) {
  Outcome out;
  vn_close(o);
  if (!start.empty()) {
    VnSolution* initial = vn_best_solution(o);
    for (std::size_t t = 0; t < start.size(); ++t) {
      for (const std::int64_t v : start[t]) vn_solution_collection_add(initial, sets[t], v);
    }
    expectNoError();
  }
  vn_solve(o);
  expectNoError();
  VnSolution* solution = vn_best_solution(o);
  out.status = vn_solution_status(solution);
  out.bound = vn_solution_int_objective_bound(solution, 0);
  if (out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) {
    out.objective = vn_solution_int_value(solution, objective);
    for (const int set : sets) {
      VnCollection* values = vn_solution_collection_value(solution, set);
      std::vector<int> held;
      for (int k = 0; k < vn_collection_count(values); ++k) held.push_back(static_cast<int>(vn_collection_get(values, k)));
      out.sets.push_back(std::move(held));
    }
  }
  expectNoError();
  out.log = log;
  return out;
}

// Threads, and whether the local search runs alone.
const std::vector<std::pair<int, bool>> kConfigurations{{1, true}, {2, true}, {1, false}, {2, false}};

class CollectionMovesOracleTest : public LocalSearchSolveFixture {
protected:
  // The local search on, `threads` threads, a fixed iteration budget, the
  // mixed-integer engine on or off (then every answer is the search's);
  // the time limit only guards against a run that would not stop.
  OptimizerPtr optimizer(int threads, bool searchOnly) {
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "ls", 1);
    vn_attrs_set_int(params, "vrp", 0);
    if (searchOnly) vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "lsVerbosity", 2);
    vn_attrs_set_llong(params, "iterationLimit", 3000);
    vn_attrs_set_int(params, "timeLimit", 20);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }
};

// ---------------------------------------------------------------------------
// Precedence packing.

enum class PackingKind { kPartition, kPartitionNever, kDisjoint, kDisjointNever };

bool hasNeverSet(PackingKind kind) { return kind == PackingKind::kPartitionNever || kind == PackingKind::kDisjointNever; }
bool isDisjoint(PackingKind kind) { return kind == PackingKind::kDisjoint || kind == PackingKind::kDisjointNever; }
enum class PackingCost { kIndexTimesWeight, kCostArrays };

struct PackingInstance {
  PackingKind kind = PackingKind::kPartition;
  PackingCost cost = PackingCost::kIndexTimesWeight;
  int sets = 0;  // the family's sets, the "never" set included
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> capacities;         // per set; kNone: no limit
  std::vector<std::vector<std::int64_t>> costs;  // per set and block; empty row: set not costed
  std::vector<std::pair<int, int>> precedences;  // find(F, a) <= find(F, b)
  bool cyclic = false;

  int blocks() const { return static_cast<int>(weights.size()); }

  std::string text() const {
    std::ostringstream os;
    os << "kind " << static_cast<int>(kind) << " cost " << static_cast<int>(cost) << " sets " << sets
       << (cyclic ? " cyclic" : " acyclic") << "\nweights " << listText(weights) << "\ncapacities ";
    for (const std::int64_t c : capacities) os << (c == kNone ? std::string("none") : std::to_string(c)) << " ";
    os << "\ncosts";
    for (const auto& row : costs) os << " " << listText(row);
    os << "\nprecedences";
    for (const auto& [a, b] : precedences) os << " " << a << "<=" << b;
    return os.str();
  }
};

PackingInstance randomPacking(std::mt19937& draw, PackingKind kind, bool cyclic) {
  const auto uniform = [&draw](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(draw); };
  PackingInstance inst;
  inst.kind = kind;
  inst.cyclic = cyclic;
  const int n = uniform(4, 7);
  const int periods = uniform(2, 4);
  inst.sets = hasNeverSet(kind) ? periods + 1 : periods;
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    inst.weights.push_back(uniform(1, 5));
    total += inst.weights.back();
  }
  // Capacities about the even share, sometimes too tight for every block.
  for (int t = 0; t < periods; ++t) inst.capacities.push_back(total / periods + uniform(0, 4));
  if (hasNeverSet(kind)) inst.capacities.push_back(kNone);
  // Period index times weight only on a plain partition: elsewhere leaving
  // every block out would cost nothing.
  inst.cost = kind == PackingKind::kPartition && uniform(0, 1) == 0 ? PackingCost::kIndexTimesWeight : PackingCost::kCostArrays;
  for (int t = 0; t < inst.sets; ++t) {
    std::vector<std::int64_t> row;
    if (hasNeverSet(kind) && t == periods) {
      inst.costs.push_back(row);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (inst.cost == PackingCost::kIndexTimesWeight) {
        row.push_back((t + 1) * inst.weights[static_cast<std::size_t>(i)]);
      } else {
        // Mostly gains, smaller in later periods.
        row.push_back(uniform(-9, 3) + 2 * t);
      }
    }
    inst.costs.push_back(row);
  }
  // Acyclic precedences follow a random order of the blocks.
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), draw);
  const int m = uniform(n - 2, n + 1);
  for (int k = 0; k < m; ++k) {
    int p = uniform(0, n - 2);
    int q = uniform(p + 1, n - 1);
    inst.precedences.emplace_back(order[static_cast<std::size_t>(p)], order[static_cast<std::size_t>(q)]);
  }
  if (cyclic) {
    // A path back from the last to the first block of a precedence closes
    // a cycle: its blocks share a period.
    const auto [a, b] = inst.precedences[static_cast<std::size_t>(uniform(0, m - 1))];
    inst.precedences.emplace_back(b, a);
  }
  return inst;
}

// The objective of a placement (set per block, -1 outside the family),
// kNone when it breaks a capacity or a precedence.
std::int64_t packingCost(const PackingInstance& inst, const std::vector<int>& at) {
  std::vector<std::int64_t> load(static_cast<std::size_t>(inst.sets), 0);
  std::int64_t cost = 0;
  for (int i = 0; i < inst.blocks(); ++i) {
    const int t = at[static_cast<std::size_t>(i)];
    if (t < 0) continue;
    load[static_cast<std::size_t>(t)] += inst.weights[static_cast<std::size_t>(i)];
    const auto& row = inst.costs[static_cast<std::size_t>(t)];
    if (!row.empty()) cost += row[static_cast<std::size_t>(i)];
  }
  for (int t = 0; t < inst.sets; ++t) {
    const std::int64_t cap = inst.capacities[static_cast<std::size_t>(t)];
    if (cap != kNone && load[static_cast<std::size_t>(t)] > cap) return kNone;
  }
  for (const auto& [a, b] : inst.precedences)
    if (at[static_cast<std::size_t>(a)] > at[static_cast<std::size_t>(b)]) return kNone;
  return cost;
}

std::int64_t enumeratePacking(const PackingInstance& inst) {
  const int n = inst.blocks();
  const int first = isDisjoint(inst.kind) ? -1 : 0;
  std::vector<int> at(static_cast<std::size_t>(n), first);
  std::int64_t best = kNone;
  const std::function<void(int)> place = [&](int i) {
    if (i == n) {
      best = std::min(best, packingCost(inst, at));
      return;
    }
    for (int t = first; t < inst.sets; ++t) {
      at[static_cast<std::size_t>(i)] = t;
      place(i + 1);
    }
  };
  place(0);
  return best;
}

struct WrittenModel {
  std::vector<int> sets;
  int objective = -1;
};

WrittenModel writePacking(VnOptimizer* o, const PackingInstance& inst) {
  const int n = inst.blocks();
  WrittenModel w;
  const int weight = lambdaOver(o, inst.weights);
  std::vector<int> terms;
  for (int t = 0; t < inst.sets; ++t) {
    const int set = vn_create_expression_1(o, VN_OPERATOR_SET, intConstant(o, n));
    w.sets.push_back(set);
    const std::int64_t cap = inst.capacities[static_cast<std::size_t>(t)];
    if (cap != kNone) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, set, weight),
                                                  intConstant(o, cap)));
    }
    const auto& row = inst.costs[static_cast<std::size_t>(t)];
    if (!row.empty()) terms.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, set, lambdaOver(o, row)));
  }
  const VnOperator tie = isDisjoint(inst.kind) ? VN_OPERATOR_DISJOINT : VN_OPERATOR_PARTITION;
  vn_add_constraint(o, vn_create_expression_n(o, tie, w.sets.data(), inst.sets));
  const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, w.sets.data(), inst.sets);
  for (const auto& [a, b] : inst.precedences) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_FIND, family, intConstant(o, a)),
                                                vn_create_expression_2(o, VN_OPERATOR_FIND, family, intConstant(o, b))));
  }
  w.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, w.objective, VN_OBJECTIVE_MINIMIZE);
  return w;
}

// The placement read from the solution's sets (-1 outside the family), or
// nothing when a block lies in two sets or a partition misses one.
std::int64_t recomputePacking(const PackingInstance& inst, const Outcome& out) {
  std::vector<int> at(static_cast<std::size_t>(inst.blocks()), -1);
  for (int t = 0; t < inst.sets; ++t) {
    for (const int b : out.sets[static_cast<std::size_t>(t)]) {
      if (b < 0 || b >= inst.blocks() || at[static_cast<std::size_t>(b)] != -1) return kNone;
      at[static_cast<std::size_t>(b)] = t;
    }
  }
  if (!isDisjoint(inst.kind) && std::count(at.begin(), at.end(), -1) > 0) return kNone;
  return packingCost(inst, at);
}

TEST_F(CollectionMovesOracleTest, PrecedencePackingAgreesWithEnumeration) {
  std::mt19937 draw(4711u);
  int runs = 0;
  int detected = 0;
  int costsDetected = 0;
  int reached = 0;
  int withoutSolution = 0;
  int proved = 0;
  int provedInfeasible = 0;
  int dummy = 0;
  for (const PackingKind kind :
       {PackingKind::kPartition, PackingKind::kPartitionNever, PackingKind::kDisjoint, PackingKind::kDisjointNever}) {
    for (const bool cyclic : {false, true}) {
      for (int run = 0; run < 8; ++run) {
        const PackingInstance inst = randomPacking(draw, kind, cyclic);
        // Every other draw starts from random periods (any set, or none in
        // a disjoint family), precedences and capacities left to the search.
        Start start;
        if (run % 2 == 1) {
          start.resize(static_cast<std::size_t>(inst.sets));
          const int first = isDisjoint(kind) ? -1 : 0;
          for (int b = 0; b < inst.blocks(); ++b) {
            const int t = std::uniform_int_distribution<int>(first, inst.sets - 1)(draw);
            if (t >= 0) start[static_cast<std::size_t>(t)].push_back(b);
          }
        }
        SCOPED_TRACE(inst.text() + "\n" + startText(start));
        const std::int64_t optimum = enumeratePacking(inst);
        for (const auto& [threads, searchOnly] : kConfigurations) {
          SCOPED_TRACE(std::to_string(threads) + (searchOnly ? " threads, search only" : " threads, every engine"));
          OptimizerPtr o = optimizer(threads, searchOnly);
          const WrittenModel w = writePacking(o.get(), inst);
          const Outcome out = solveModel(o.get(), w.sets, w.objective, start, log_);
          const bool returned = out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL;
          checkClaims(out, optimum, returned ? recomputePacking(inst, out) : kNone);
          ++runs;
          if (out.log.find("- family 0: ") != std::string::npos) ++detected;
          if (out.log.find("- allocation costs detected for family") != std::string::npos) ++costsDetected;
          if (returned && out.objective == optimum) ++reached;
          if (optimum == kNone) ++withoutSolution;
          if (out.status == VN_SOLUTION_STATUS_OPTIMAL) ++proved;
          if (out.status == VN_SOLUTION_STATUS_INCONSISTENT) ++provedInfeasible;
          if (out.log.find("* dummy set: yes") != std::string::npos) ++dummy;
        }
      }
    }
  }
  // The draws exercise the precedence-packing search: its families are
  // detected, with their allocation costs, and a dummy set on the
  // partitions with a "never" set.
  EXPECT_GT(detected, 0);
  EXPECT_GT(costsDetected, 0);
  EXPECT_GT(dummy, 0);
  RecordProperty("runs", runs);
  RecordProperty("detected", detected);
  RecordProperty("costsDetected", costsDetected);
  RecordProperty("reached", reached);
  std::cout << "precedence packing: " << runs << " runs, family detected on " << detected << ", costs on " << costsDetected
            << ", optimum reached on " << reached << ", " << withoutSolution << " without solution, optimal claimed on "
            << proved << ", infeasibility proved on " << provedInfeasible << ", dummy set on " << dummy << std::endl;
}

// ---------------------------------------------------------------------------
// Clustering.

enum class ClusterSizes { kFixed, kBounded, kTooLarge };
enum class ClusterForm { kPairSumTable, kSameCollectionTerms, kPairSumCoordinates };

struct ClusterInstance {
  ClusterSizes sizes = ClusterSizes::kFixed;
  ClusterForm form = ClusterForm::kPairSumTable;
  int sets = 0;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::vector<std::int64_t> x;
  std::vector<std::int64_t> y;  // empty on a line

  int points() const { return static_cast<int>(x.size()); }

  std::int64_t distance(int i, int j) const {
    std::int64_t d = std::llabs(x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)]);
    if (!y.empty()) d += std::llabs(y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(j)]);
    return d;
  }

  std::string text() const {
    std::ostringstream os;
    os << "form " << static_cast<int>(form) << " sets " << sets << " sizes " << lo << ".." << hi << "\nx " << listText(x)
       << "\ny " << listText(y);
    return os.str();
  }
};

ClusterInstance randomCluster(std::mt19937& draw, ClusterForm form) {
  const auto uniform = [&draw](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(draw); };
  ClusterInstance inst;
  inst.form = form;
  inst.sets = uniform(2, 3);
  const int n = uniform(4, 8);
  const bool plane = uniform(0, 1) == 1;
  for (int i = 0; i < n; ++i) {
    inst.x.push_back(uniform(0, 20));
    if (plane) inst.y.push_back(uniform(0, 20));
  }
  inst.sizes = n % inst.sets == 0 && uniform(0, 1) == 0 ? ClusterSizes::kFixed : ClusterSizes::kBounded;
  // Now and then sizes whose least sum exceeds the points: no solution.
  if (uniform(0, 7) == 0) inst.sizes = ClusterSizes::kTooLarge;
  if (inst.sizes == ClusterSizes::kFixed) {
    inst.lo = inst.hi = n / inst.sets;
  } else if (inst.sizes == ClusterSizes::kTooLarge) {
    inst.lo = n / inst.sets + 1;
    inst.hi = inst.lo + uniform(0, 1);
  } else {
    inst.lo = std::max(1, n / inst.sets - 1);
    inst.hi = (n + inst.sets - 1) / inst.sets + uniform(0, 1);
  }
  return inst;
}

// The objective of an assignment (set per point), kNone when a size is
// broken. The pair sums count each unordered pair twice, the
// same-collection terms once.
std::int64_t clusterCost(const ClusterInstance& inst, const std::vector<int>& at) {
  std::vector<std::int64_t> size(static_cast<std::size_t>(inst.sets), 0);
  for (const int t : at) ++size[static_cast<std::size_t>(t)];
  for (const std::int64_t s : size)
    if (s < inst.lo || s > inst.hi) return kNone;
  std::int64_t cost = 0;
  for (int i = 0; i < inst.points(); ++i)
    for (int j = i + 1; j < inst.points(); ++j)
      if (at[static_cast<std::size_t>(i)] == at[static_cast<std::size_t>(j)]) cost += inst.distance(i, j);
  return inst.form == ClusterForm::kSameCollectionTerms ? cost : 2 * cost;
}

std::int64_t enumerateCluster(const ClusterInstance& inst) {
  const int n = inst.points();
  std::vector<int> at(static_cast<std::size_t>(n), 0);
  std::int64_t best = kNone;
  const std::function<void(int)> place = [&](int i) {
    if (i == n) {
      best = std::min(best, clusterCost(inst, at));
      return;
    }
    for (int t = 0; t < inst.sets; ++t) {
      at[static_cast<std::size_t>(i)] = t;
      place(i + 1);
    }
  };
  place(0);
  return best;
}

WrittenModel writeCluster(VnOptimizer* o, const ClusterInstance& inst) {
  const int n = inst.points();
  WrittenModel w;
  for (int t = 0; t < inst.sets; ++t) {
    const int set = vn_create_expression_1(o, VN_OPERATOR_SET, intConstant(o, n));
    w.sets.push_back(set);
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, set);
    if (inst.lo == inst.hi) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, count, intConstant(o, inst.lo)));
    } else {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, count, intConstant(o, inst.lo)));
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, intConstant(o, inst.hi)));
    }
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, w.sets.data(), inst.sets));
  std::vector<int> terms;
  if (inst.form == ClusterForm::kSameCollectionTerms) {
    const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, w.sets.data(), inst.sets);
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        const int same = vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_2(o, VN_OPERATOR_FIND, family, intConstant(o, i)),
                                                vn_create_expression_2(o, VN_OPERATOR_FIND, family, intConstant(o, j)));
        terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, intConstant(o, inst.distance(i, j)), same));
      }
    }
  } else {
    int table = -1;
    int xs = -1;
    int ys = -1;
    if (inst.form == ClusterForm::kPairSumTable) {
      std::vector<int> rows;
      for (int i = 0; i < n; ++i) {
        std::vector<std::int64_t> row;
        for (int j = 0; j < n; ++j) row.push_back(inst.distance(i, j));
        rows.push_back(vn_create_int_const_array(o, row.data(), n));
      }
      table = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
    } else {
      xs = vn_create_int_const_array(o, inst.x.data(), n);
      if (!inst.y.empty()) ys = vn_create_int_const_array(o, inst.y.data(), n);
    }
    for (const int set : w.sets) {
      const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int j = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      int body = -1;
      if (table >= 0) {
        body = vn_create_expression_3(o, VN_OPERATOR_AT, table, i, j);
      } else {
        const auto gap = [o, i, j](int coordinates) {
          return vn_create_expression_1(o, VN_OPERATOR_ABS,
                                        vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_AT, coordinates, i),
                                                               vn_create_expression_2(o, VN_OPERATOR_AT, coordinates, j)));
        };
        body = gap(xs);
        if (ys >= 0) body = vn_create_expression_2(o, VN_OPERATOR_SUM, body, gap(ys));
      }
      const int inner = vn_create_expression_2(o, VN_OPERATOR_SUM, set, vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, j, body));
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, set, vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, inner)));
    }
  }
  w.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, w.objective, VN_OBJECTIVE_MINIMIZE);
  return w;
}

std::int64_t recomputeCluster(const ClusterInstance& inst, const Outcome& out) {
  std::vector<int> at(static_cast<std::size_t>(inst.points()), -1);
  for (int t = 0; t < inst.sets; ++t) {
    for (const int p : out.sets[static_cast<std::size_t>(t)]) {
      if (p < 0 || p >= inst.points() || at[static_cast<std::size_t>(p)] != -1) return kNone;
      at[static_cast<std::size_t>(p)] = t;
    }
  }
  if (std::count(at.begin(), at.end(), -1) > 0) return kNone;
  return clusterCost(inst, at);
}

TEST_F(CollectionMovesOracleTest, ClusteringAgreesWithEnumeration) {
  std::mt19937 draw(1618u);
  int runs = 0;
  int matrixRuns = 0;
  int detected = 0;
  int reached = 0;
  int withoutSolution = 0;
  for (const ClusterForm form : {ClusterForm::kPairSumTable, ClusterForm::kSameCollectionTerms, ClusterForm::kPairSumCoordinates}) {
    for (int run = 0; run < 12; ++run) {
      const ClusterInstance inst = randomCluster(draw, form);
      // Every other draw starts from the points dealt at random round the
      // sets (sizes within one of each other), so that the moves, not the
      // initializer, have to find the clusters.
      Start start;
      if (run % 2 == 1) {
        std::vector<std::int64_t> order(static_cast<std::size_t>(inst.points()));
        for (int p = 0; p < inst.points(); ++p) order[static_cast<std::size_t>(p)] = p;
        std::shuffle(order.begin(), order.end(), draw);
        start.resize(static_cast<std::size_t>(inst.sets));
        for (std::size_t k = 0; k < order.size(); ++k) start[k % start.size()].push_back(order[k]);
      }
      SCOPED_TRACE(inst.text() + "\n" + startText(start));
      const std::int64_t optimum = enumerateCluster(inst);
      for (const auto& [threads, searchOnly] : kConfigurations) {
        SCOPED_TRACE(std::to_string(threads) + (searchOnly ? " threads, search only" : " threads, every engine"));
        OptimizerPtr o = optimizer(threads, searchOnly);
        const WrittenModel w = writeCluster(o.get(), inst);
        const Outcome out = solveModel(o.get(), w.sets, w.objective, start, log_);
        const bool returned = out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL;
        checkClaims(out, optimum, returned ? recomputeCluster(inst, out) : kNone);
        ++runs;
        const bool found = out.log.find("--- Distance matrix clustering ---") != std::string::npos;
        if (form != ClusterForm::kPairSumCoordinates) {
          ++matrixRuns;
          if (found) ++detected;
        }
        if (returned && out.objective == optimum) ++reached;
        if (optimum == kNone) ++withoutSolution;
      }
    }
  }
  // The table and same-collection forms exercise the clustering search.
  EXPECT_GT(detected, 0);
  RecordProperty("runs", runs);
  RecordProperty("detected", detected);
  RecordProperty("reached", reached);
  std::cout << "clustering: " << runs << " runs, matrix detected on " << detected << " of " << matrixRuns
            << ", optimum reached on " << reached << ", " << withoutSolution << " without solution" << std::endl;
}

}  // namespace collection_moves_oracle_test
}  // namespace vorlan::test
