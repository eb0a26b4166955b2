// Choosing at least k of n optional tasks on one machine, all done by a
// horizon, at least cost, solved by the local search alone. The choice is
// written on the presences themselves, or on a boolean per task tied to its
// presence by presence(task) == chosen (either way round, the count written
// with >=, <= or >). Under the tie, neither a presence
// flip nor a boolean flip is feasible alone: the search reaches the least
// cost only when each carries the other along, and a move that swaps two
// presences keeps the count. A boolean tied to the absence, in each
// spelling of the negation, is one presence rule per task. The optimum is
// found by enumerating subsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "core/SanitizerSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_presence_swap_solve_test {

using local_search_solve_support::appendToLog;

struct Instance {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> costs;
  std::int64_t horizon;
  std::int64_t atLeast;
};

std::string describe(const Instance& inst) {
  std::ostringstream os;
  os << "horizon " << inst.horizon << ", at least " << inst.atLeast << ", (length, cost):";
  for (std::size_t i = 0; i < inst.lengths.size(); ++i) os << " (" << inst.lengths[i] << ", " << inst.costs[i] << ")";
  return os.str();
}

// The least cost over the subsets of at least `atLeast` tasks whose lengths
// fit in the horizon (one machine: they fit exactly when their sum does).
std::int64_t enumeratedOptimum(const Instance& inst) {
  const auto n = static_cast<std::uint32_t>(inst.lengths.size());
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::uint32_t s = 0; s < (1U << n); ++s) {
    std::int64_t length = 0;
    std::int64_t cost = 0;
    std::int64_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if ((s >> i & 1U) == 0) continue;
      length += inst.lengths[i];
      cost += inst.costs[i];
      ++count;
    }
    if (count >= inst.atLeast && length <= inst.horizon && cost < best) best = cost;
  }
  return best;
}

// Where the choice is written: on the presences; on booleans tied by
// presence(task) == chosen and counted as sum(chosen) >= k; tied by chosen
// == presence(task) and counted as k <= sum(chosen); counted strictly,
// sum(chosen) > k - 1.
// Or on booleans skip[i] tied to the absence, the count and the cost on
// 1 - skip[i]: !presence(task) == skip, skip == !presence(task),
// presence(task) != skip, presence(task) == !skip, presence(task) == 1 -
// skip, iif(presence(task), 0, 1) == skip, !(presence(task) == skip).
enum class Choice {
  OnPresences,
  OnBooleans,
  OnBooleansSwapped,
  OnBooleansStrict,
  SkipNotPresence,
  SkipNotPresenceSwapped,
  SkipNotEqual,
  SkipNegated,
  SkipOneMinus,
  SkipIif,
  SkipNotOfEqual,
};

bool onSkips(Choice c) { return c >= Choice::SkipNotPresence; }

const char* labelOf(Choice c) {
  switch (c) {
    case Choice::OnPresences: return "presences";
    case Choice::OnBooleans: return "booleans";
    case Choice::OnBooleansSwapped: return "booleans, swapped";
    case Choice::OnBooleansStrict: return "booleans, strict count";
    case Choice::SkipNotPresence: return "!presence == skip";
    case Choice::SkipNotPresenceSwapped: return "skip == !presence";
    case Choice::SkipNotEqual: return "presence != skip";
    case Choice::SkipNegated: return "presence == !skip";
    case Choice::SkipOneMinus: return "presence == 1 - skip";
    case Choice::SkipIif: return "iif(presence, 0, 1) == skip";
    case Choice::SkipNotOfEqual: return "!(presence == skip)";
  }
  return "";
}

// The tie of `presence` and `skip` in the spelling of `c`.
int skipTie(VnOptimizer* m, Choice c, int presence, int skip) {
  const auto op1 = [m](VnOperator o, int x) { return vn_create_expression_1(m, o, x); };
  const auto op2 = [m](VnOperator o, int x, int y) { return vn_create_expression_2(m, o, x, y); };
  const int one = vn_create_int_constant(m, 1);
  switch (c) {
    case Choice::SkipNotPresence: return op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_NOT, presence), skip);
    case Choice::SkipNotPresenceSwapped: return op2(VN_OPERATOR_EQ, skip, op1(VN_OPERATOR_NOT, presence));
    case Choice::SkipNotEqual: return op2(VN_OPERATOR_NEQ, presence, skip);
    case Choice::SkipNegated: return op2(VN_OPERATOR_EQ, presence, op1(VN_OPERATOR_NOT, skip));
    case Choice::SkipOneMinus: return op2(VN_OPERATOR_EQ, presence, op2(VN_OPERATOR_SUB, one, skip));
    case Choice::SkipIif:
      return op2(VN_OPERATOR_EQ, vn_create_expression_3(m, VN_OPERATOR_IF, presence, vn_create_int_constant(m, 0), one),
                 skip);
    default: return op1(VN_OPERATOR_NOT, op2(VN_OPERATOR_EQ, presence, skip));
  }
}

struct Built {
  int cost = -1;
  std::vector<int> tasks;
};

Built build(VnOptimizer* m, const Instance& inst, Choice choice) {
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  Built b;
  std::vector<int> chosen;
  std::vector<int> costTerms;
  const std::size_t n = inst.lengths.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int task = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(inst.horizon));
    const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, task);
    vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                                vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                                       vn_create_expression_1(m, VN_OPERATOR_LENGTH, task),
                                                                       c(inst.lengths[i])),
                                                c(1)));
    int pick = presence;
    if (onSkips(choice)) {
      const int skip = vn_create_expression(m, VN_OPERATOR_BOOL);
      vn_add_constraint(m, skipTie(m, choice, presence, skip));
      pick = vn_create_expression_2(m, VN_OPERATOR_SUB, c(1), skip);
    } else if (choice != Choice::OnPresences) {
      pick = vn_create_expression(m, VN_OPERATOR_BOOL);
      vn_add_constraint(m, choice == Choice::OnBooleansSwapped ? vn_create_expression_2(m, VN_OPERATOR_EQ, pick, presence)
                                                               : vn_create_expression_2(m, VN_OPERATOR_EQ, presence, pick));
    }
    chosen.push_back(pick);
    costTerms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, c(inst.costs[i]), pick));
    b.tasks.push_back(task);
  }
  const auto end = [m](int t) { return vn_create_expression_1(m, VN_OPERATOR_END, t); };
  const auto start = [m](int t) { return vn_create_expression_1(m, VN_OPERATOR_START, t); };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const int a = b.tasks[i];
      const int d = b.tasks[j];
      const int both = vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_1(m, VN_OPERATOR_PRESENCE, a),
                                              vn_create_expression_1(m, VN_OPERATOR_PRESENCE, d));
      const int apart = vn_create_expression_2(m, VN_OPERATOR_OR,
                                               vn_create_expression_2(m, VN_OPERATOR_LEQ, end(a), start(d)),
                                               vn_create_expression_2(m, VN_OPERATOR_LEQ, end(d), start(a)));
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, both, apart, c(1)));
    }
  }
  const int count = vn_create_expression_n(m, VN_OPERATOR_SUM, chosen.data(), static_cast<int>(n));
  if (choice == Choice::OnBooleansSwapped) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, c(inst.atLeast), count));
  } else if (choice == Choice::OnBooleansStrict) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GT, count, c(inst.atLeast - 1)));
  } else {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, count, c(inst.atLeast)));
  }
  b.cost = vn_create_expression_n(m, VN_OPERATOR_SUM, costTerms.data(), static_cast<int>(n));
  vn_add_objective(m, b.cost, VN_OBJECTIVE_MINIMIZE);
  return b;
}

class LocalSearchPresenceSwapSolveTest : public ApiTest {
protected:
  // Solves the instance by the local search alone on one thread, stopping
  // at `target`; returns the best cost found (-1 without a feasible one).
  std::int64_t solve(const Instance& inst, Choice choice, int seed, std::int64_t target, int* presenceRules = nullptr) {
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    for (const char* engine : {"minlp", "nlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "seed", seed);
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_attrs_set_llong(params, "iterationLimit", 20000000);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_set_log_writer(m, appendToLog, &log_, 0);
    const Built b = build(m, inst, choice);
    vn_close(m);
    vn_set_int_objective_threshold(m, 0, target);
    vn_solve(m);
    expectNoError();
    if (presenceRules != nullptr) {
      VnAttributes* stats = vn_stats(m);
      *presenceRules = vn_attrs_is_defined(stats, "ls0.rules.rule_presence_bool")
                           ? vn_attrs_get_int(stats, "ls0.rules.rule_presence_bool")
                           : 0;
    }
    VnSolution* best = vn_best_solution(m);
    if (vn_solution_status(best) < VN_SOLUTION_STATUS_FEASIBLE) return -1;
    return vn_solution_int_value(best, b.cost);
  }

  std::string log_;
};

const Instance kSixTasks{{6, 5, 5, 4, 3, 2}, {2, 3, 4, 5, 5, 8}, 12, 3};

TEST_F(LocalSearchPresenceSwapSolveTest, TheSearchAloneReachesTheLeastCostOnEverySpelling) {
  ASSERT_EQ(enumeratedOptimum(kSixTasks), 13);
  for (const Choice choice :
       {Choice::OnPresences, Choice::OnBooleans, Choice::OnBooleansSwapped, Choice::OnBooleansStrict}) {
    // The sanitized builds search many times slower: one seed there.
    for (int seed = kUnderAddressSanitizer ? 1 : 0; seed < (kUnderAddressSanitizer ? 2 : 3); ++seed) {
      EXPECT_EQ(solve(kSixTasks, choice, seed, 13), 13) << "seed " << seed << ", " << labelOf(choice) << "\n" << log_;
    }
  }
}

// Every spelling of a boolean tied to the absence is one presence rule per
// task, and the search alone reaches the least cost (one seed a spelling,
// the seeds taken in turn).
TEST_F(LocalSearchPresenceSwapSolveTest, EachSpellingOfATieToTheAbsenceIsAPresenceRule) {
  int seed = 0;
  for (const Choice choice : {Choice::SkipNotPresence, Choice::SkipNotPresenceSwapped, Choice::SkipNotEqual,
                              Choice::SkipNegated, Choice::SkipOneMinus, Choice::SkipIif, Choice::SkipNotOfEqual}) {
    int rules = -1;
    EXPECT_EQ(solve(kSixTasks, choice, seed, 13, &rules), 13) << "seed " << seed << ", " << labelOf(choice) << "\n"
                                                               << log_;
    EXPECT_EQ(rules, static_cast<int>(kSixTasks.lengths.size())) << labelOf(choice);
    seed = (seed + 1) % 3;
  }
}

// A presence tied to a test of an integer, presence(task) == (x >= 2), is
// no tie a presence rule reads: the verbose log names the test beside the
// presence, and the search alone keeps the tie.
TEST_F(LocalSearchPresenceSwapSolveTest, ATieToAnExpressionNamesTheOperandBesideThePresence) {
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  for (const char* engine : {"minlp", "nlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  vn_set_log_writer(m, appendToLog, &log_, 0);
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const int task = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(10));
  const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, task);
  const int x = vn_create_expression_2(m, VN_OPERATOR_INT, c(0), c(4));
  const int test = vn_create_expression_2(m, VN_OPERATOR_GEQ, x, c(2));
  const int tie = vn_create_expression_2(m, VN_OPERATOR_EQ, presence, test);
  vn_add_constraint(m, tie);
  vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                              vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                                     vn_create_expression_1(m, VN_OPERATOR_LENGTH, task), c(3)),
                                              c(1)));
  // The cost falls with x and rises with the task: at best x = 1, the task
  // absent (3); x = 4 with the task present (5) is a local optimum a search
  // without the rule may keep.
  const int cost = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_PROD, c(5), presence),
                                          vn_create_expression_2(m, VN_OPERATOR_SUB, c(4), x));
  vn_add_objective(m, cost, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();

  const std::size_t line = log_.find("<ls...> No presence rule from node ");
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(": its operand node "), std::string::npos) << text;
  EXPECT_NE(text.find(" (geq) is no boolean decision, membership in a collection, count of presences or presence of a "
                      "hull"),
            std::string::npos)
      << text;
  VnSolution* best = vn_best_solution(m);
  ASSERT_GE(vn_solution_status(best), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  EXPECT_EQ(vn_solution_int_value(best, tie), 1);
  const std::int64_t xv = vn_solution_int_value(best, x);
  const std::int64_t present = vn_solution_int_value(best, presence);
  EXPECT_EQ(present, xv >= 2 ? 1 : 0) << "x = " << xv;
  EXPECT_EQ(vn_solution_int_value(best, cost), 5 * present + 4 - xv) << "x = " << xv;
  EXPECT_GE(vn_solution_int_value(best, cost), 3) << log_;
}

TEST_F(LocalSearchPresenceSwapSolveTest, TheSearchAloneReachesTheEnumeratedOptimumOnRandomInstances) {
  std::mt19937 random(20270102);
  int checked = 0;
  for (int round = 0; round < 5; ++round) {
    Instance inst;
    const int n = 5 + static_cast<int>(random() % 3);
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
      // The cheaper a task, the longer it tends to be: the cheapest tasks
      // do not fit together.
      inst.lengths.push_back(2 + static_cast<std::int64_t>(random() % 6));
      inst.costs.push_back(10 - inst.lengths.back() + static_cast<std::int64_t>(random() % 3));
      total += inst.lengths.back();
    }
    inst.atLeast = 2 + static_cast<std::int64_t>(random() % 2);
    inst.horizon = total / 2;
    const std::int64_t optimum = enumeratedOptimum(inst);
    if (optimum == std::numeric_limits<std::int64_t>::max()) continue;
    for (const Choice choice : {Choice::OnPresences, Choice::OnBooleans}) {
      EXPECT_EQ(solve(inst, choice, round, optimum), optimum) << describe(inst) << ", " << labelOf(choice) << "\n" << log_;
    }
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

}  // namespace local_search_presence_swap_solve_test
}  // namespace vorlan::test
