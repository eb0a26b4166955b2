// Solves whose constraints the rules network of the local search takes, as a
// host sees them through libvorlan.so: ors, nands, xors and implications
// between booleans, sums of booleans against a constant, and linear
// relations between two or three integer decisions with a boolean or a
// constant-table parameter term. Each model gets its rule, the search
// reaches the optimum a brute force gives, and the set-up report and the
// rules and move statistics say what the rules did. The searches are
// bounded by iterations with the default seed, never by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_rules_solve_test {

using local_search_solve_support::intDecision;
using local_search_solve_support::LocalSearchSolveFixture;

using Values = std::vector<std::int64_t>;

// A decision: a boolean, or an integer in [lo, hi].
struct Domain {
  bool boolean;
  std::int64_t lo;
  std::int64_t hi;
};

constexpr Domain kBool{true, 0, 1};
Domain integer(std::int64_t lo, std::int64_t hi) { return {false, lo, hi}; }

// Builds the decisions of `domains` into `m`, in order.
std::vector<int> makeDecisions(VnOptimizer* m, const std::vector<Domain>& domains) {
  std::vector<int> decisions;
  for (const Domain& d : domains) {
    decisions.push_back(d.boolean ? vn_create_expression(m, VN_OPERATOR_BOOL) : intDecision(m, d.lo, d.hi));
  }
  return decisions;
}

// Expression helpers over one optimizer.
struct Builder {
  VnOptimizer* m;

  int constant(std::int64_t v) const { return vn_create_int_constant(m, v); }
  int times(std::int64_t k, int e) const { return vn_create_expression_2(m, VN_OPERATOR_PROD, constant(k), e); }
  int sum(std::vector<int> terms) const {
    return vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  }
  int apply(int op, int a, int b) const { return vn_create_expression_2(m, op, a, b); }
  int table(const Values& values, int index) const {
    const int array = vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
    return vn_create_expression_2(m, VN_OPERATOR_AT, array, index);
  }
  void require(int e) const { vn_add_constraint(m, e); }
};

// A small model: its decisions, how it is written through vn_*, and the
// same model evaluated at a point for the brute force.
struct RuleModel {
  std::vector<Domain> domains;
  // Adds the constraints over the decisions; returns the objective.
  std::function<int(const Builder&, const std::vector<int>&)> build;
  std::function<bool(const Values&)> holds;
  std::function<std::int64_t(const Values&)> objective;
  bool maximize;
};

// The best objective value over every point where the model holds.
std::int64_t bruteForceOptimum(const RuleModel& model) {
  Values point;
  for (const Domain& d : model.domains) point.push_back(d.lo);
  std::int64_t best = model.maximize ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max();
  for (;;) {
    if (model.holds(point)) {
      const std::int64_t f = model.objective(point);
      best = model.maximize ? std::max(best, f) : std::min(best, f);
    }
    std::size_t i = 0;
    for (; i < point.size() && point[i] == model.domains[i].hi; ++i) point[i] = model.domains[i].lo;
    if (i == point.size()) break;
    ++point[i];
  }
  return best;
}

// The decisions' values in a solution.
Values valuesOf(VnSolution* solution, const std::vector<int>& decisions) {
  Values values;
  for (const int d : decisions) values.push_back(vn_solution_int_value(solution, d));
  return values;
}

std::string pointText(const Values& values) {
  std::ostringstream os;
  for (std::size_t i = 0; i < values.size(); ++i) os << (i > 0 ? ", " : "") << values[i];
  return os.str();
}

// The number of lines of `log` equal to `line`.
int lineCount(const std::string& log, const std::string& line) {
  std::istringstream in(log);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
  return n;
}

class LocalSearchRulesSolveTest : public LocalSearchSolveFixture {
protected:
  // A search-only optimizer that writes the rules report and keeps the
  // move statistics.
  OptimizerPtr reportingSearch() {
    OptimizerPtr o = searchOnly();
    vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 2);
    vn_attrs_set_bool(vn_params(o.get()), "advancedStatsEnabled", true);
    return o;
  }
};

// One constraint of a form the rules network recognises, the rule type it
// gets, and the model around it.
struct RuleCase {
  const char* label;
  const char* ruleType;
  RuleModel model;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchRuleCaseTest : public LocalSearchRulesSolveTest,
                                public ::testing::WithParamInterface<RuleCase> {};

// Each model gets exactly its one rule, which fires during the search, and
// the search ends at the brute-force optimum.
TEST_P(LocalSearchRuleCaseTest, TheRelationGetsItsRuleAndTheSearchReachesTheOptimum) {
  const RuleCase& c = GetParam();
  OptimizerPtr o = reportingSearch();
  const Builder b{o.get()};
  const std::vector<int> decisions = makeDecisions(o.get(), c.model.domains);
  const int objective = c.model.build(b, decisions);
  vn_add_objective(o.get(), objective, c.model.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o.get());
  const Values found = valuesOf(solution, decisions);
  EXPECT_TRUE(c.model.holds(found)) << pointText(found) << "\n" << log_;
  EXPECT_EQ(vn_solution_int_value(solution, objective), c.model.objective(found)) << pointText(found);
  EXPECT_EQ(c.model.objective(found), bruteForceOptimum(c.model)) << pointText(found) << "\n" << log_;

  EXPECT_EQ(lineCount(log_, "<ls...> [RulesNetworkFixedFields]"), 1) << log_;
  EXPECT_EQ(lineCount(log_, "<ls...> - Nb rules detected = 1"), 1) << log_;
  EXPECT_EQ(lineCount(log_, std::string("<ls...>   * ") + c.ruleType + " = 1"), 1) << log_;
  VnAttributes* statistics = vn_stats(o.get());
  EXPECT_EQ(vn_attrs_get_int(statistics, "ls0.rules.nbRules"), 1);
  EXPECT_EQ(vn_attrs_get_int(statistics, (std::string("ls0.rules.") + c.ruleType).c_str()), 1);
  EXPECT_GT(vn_attrs_get_llong(statistics, "ls0.rules.totalNbPropagatedRules"), 0);
  expectNoError();
}

// x + y >= 1, x + y <= 1, xor(x, y), x + y == 1 and x <= y over booleans,
// with objectives that pull against them.
RuleModel twoBooleans(std::function<int(const Builder&, int, int)> relation,
                      std::function<bool(std::int64_t, std::int64_t)> holds, std::int64_t wx, std::int64_t wy,
                      bool maximize) {
  return {{kBool, kBool},
          [=](const Builder& b, const std::vector<int>& d) {
            b.require(relation(b, d[0], d[1]));
            return b.sum({b.times(wx, d[0]), b.times(wy, d[1])});
          },
          [=](const Values& v) { return holds(v[0], v[1]); },
          [=](const Values& v) { return wx * v[0] + wy * v[1]; },
          maximize};
}

std::vector<RuleCase> ruleCases() {
  std::vector<RuleCase> cases;
  cases.push_back({"orAsASum", "rule_or",
                   twoBooleans([](const Builder& b, int x, int y) {
                     return b.apply(VN_OPERATOR_GEQ, b.sum({x, y}), b.constant(1));
                   }, [](std::int64_t x, std::int64_t y) { return x + y >= 1; }, 2, 3, false)});
  cases.push_back({"orOperator", "rule_or",
                   twoBooleans([](const Builder& b, int x, int y) { return b.apply(VN_OPERATOR_OR, x, y); },
                               [](std::int64_t x, std::int64_t y) { return x + y >= 1; }, 3, 2, false)});
  cases.push_back({"nand", "rule_nand",
                   twoBooleans([](const Builder& b, int x, int y) {
                     return b.apply(VN_OPERATOR_LEQ, b.sum({x, y}), b.constant(1));
                   }, [](std::int64_t x, std::int64_t y) { return x + y <= 1; }, 2, 3, true)});
  cases.push_back({"xorOperator", "rule_xor",
                   twoBooleans([](const Builder& b, int x, int y) { return b.apply(VN_OPERATOR_XOR, x, y); },
                               [](std::int64_t x, std::int64_t y) { return x != y; }, 3, 2, true)});
  cases.push_back({"xorAsASum", "rule_xor",
                   twoBooleans([](const Builder& b, int x, int y) {
                     return b.apply(VN_OPERATOR_EQ, b.sum({x, y}), b.constant(1));
                   }, [](std::int64_t x, std::int64_t y) { return x + y == 1; }, 2, 3, false)});
  cases.push_back({"implication", "rule_bool_leq",
                   twoBooleans([](const Builder& b, int x, int y) { return b.apply(VN_OPERATOR_LEQ, x, y); },
                               [](std::int64_t x, std::int64_t y) { return x <= y; }, 3, -2, true)});
  // 2 x1 + x2 + x3 + x4 >= 3 over booleans, the cheapest cover sought.
  cases.push_back({"weightedBooleanSum", "rule_sum",
                   {{kBool, kBool, kBool, kBool},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_GEQ, b.sum({b.times(2, d[0]), d[1], d[2], d[3]}), b.constant(3)));
                      return b.sum({b.times(5, d[0]), b.times(2, d[1]), b.times(3, d[2]), b.times(2, d[3])});
                    },
                    [](const Values& v) { return 2 * v[0] + v[1] + v[2] + v[3] >= 3; },
                    [](const Values& v) { return 5 * v[0] + 2 * v[1] + 3 * v[2] + 2 * v[3]; }, false}});
  // x1 + x2 + x3 >= 2 over booleans: a plain sum of three decisions, which
  // the three-term linear rule takes.
  cases.push_back({"threeBooleansAtLeastTwo", "rule_ter_int",
                   {{kBool, kBool, kBool},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_GEQ, b.sum({d[0], d[1], d[2]}), b.constant(2)));
                      return b.sum({d[0], b.times(2, d[1]), b.times(3, d[2])});
                    },
                    [](const Values& v) { return v[0] + v[1] + v[2] >= 2; },
                    [](const Values& v) { return v[0] + 2 * v[1] + 3 * v[2]; }, false}});
  // 2x <= y over integers in [0, 10], maximize 3x - y.
  cases.push_back({"twoIntegers", "rule_leq_int",
                   {{integer(0, 10), integer(0, 10)},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_LEQ, b.times(2, d[0]), d[1]));
                      return b.sum({b.times(3, d[0]), b.times(-1, d[1])});
                    },
                    [](const Values& v) { return 2 * v[0] <= v[1]; },
                    [](const Values& v) { return 3 * v[0] - v[1]; }, true}});
  // x - 2y + 2b <= 1, b a boolean parameter term.
  cases.push_back({"twoIntegersAndABoolean", "rule_leq_int",
                   {{integer(0, 5), integer(0, 5), kBool},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_LEQ, b.sum({d[0], b.times(-2, d[1]), b.times(2, d[2])}),
                                        b.constant(1)));
                      return b.sum({b.times(2, d[0]), b.times(3, d[2]), b.times(-3, d[1])});
                    },
                    [](const Values& v) { return v[0] - 2 * v[1] + 2 * v[2] <= 1; },
                    [](const Values& v) { return 2 * v[0] + 3 * v[2] - 3 * v[1]; }, true}});
  // x - y + [4, 1, 7][i] <= 2, the table read at an integer decision i.
  cases.push_back({"twoIntegersAndATable", "rule_leq_int",
                   {{integer(0, 6), integer(0, 6), integer(0, 2)},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_LEQ, b.sum({d[0], b.times(-1, d[1]), b.table({4, 1, 7}, d[2])}),
                                        b.constant(2)));
                      return b.sum({b.times(3, d[0]), b.times(-2, d[1]), d[2]});
                    },
                    [](const Values& v) {
                      static constexpr std::int64_t kTable[] = {4, 1, 7};
                      return v[0] - v[1] + kTable[v[2]] <= 2;
                    },
                    [](const Values& v) { return 3 * v[0] - 2 * v[1] + v[2]; }, true}});
  // x + y + z <= 10 over integers in [0, 10], maximize x + 2y + 3z.
  cases.push_back({"threeIntegers", "rule_ter_int",
                   {{integer(0, 10), integer(0, 10), integer(0, 10)},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_LEQ, b.sum({d[0], d[1], d[2]}), b.constant(10)));
                      return b.sum({d[0], b.times(2, d[1]), b.times(3, d[2])});
                    },
                    [](const Values& v) { return v[0] + v[1] + v[2] <= 10; },
                    [](const Values& v) { return v[0] + 2 * v[1] + 3 * v[2]; }, true}});
  // x + 2y - z + 3b <= 4, b a boolean parameter term.
  cases.push_back({"threeIntegersAndABoolean", "rule_ter_int",
                   {{integer(0, 5), integer(0, 5), integer(0, 5), kBool},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_LEQ,
                                        b.sum({d[0], b.times(2, d[1]), b.times(-1, d[2]), b.times(3, d[3])}),
                                        b.constant(4)));
                      return b.sum({d[0], d[1], b.times(-1, d[2]), b.times(4, d[3])});
                    },
                    [](const Values& v) { return v[0] + 2 * v[1] - v[2] + 3 * v[3] <= 4; },
                    [](const Values& v) { return v[0] + v[1] - v[2] + 4 * v[3]; }, true}});
  // x + y - z + [3, 0, 2][i] <= 3.
  cases.push_back({"threeIntegersAndATable", "rule_ter_int",
                   {{integer(0, 5), integer(0, 5), integer(0, 5), integer(0, 2)},
                    [](const Builder& b, const std::vector<int>& d) {
                      b.require(b.apply(VN_OPERATOR_LEQ,
                                        b.sum({d[0], d[1], b.times(-1, d[2]), b.table({3, 0, 2}, d[3])}),
                                        b.constant(3)));
                      return b.sum({b.times(2, d[0]), d[1], b.times(-1, d[2]), b.times(2, d[3])});
                    },
                    [](const Values& v) {
                      static constexpr std::int64_t kTable[] = {3, 0, 2};
                      return v[0] + v[1] - v[2] + kTable[v[3]] <= 3;
                    },
                    [](const Values& v) { return 2 * v[0] + v[1] - v[2] + 2 * v[3]; }, true}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Relations, LocalSearchRuleCaseTest, ::testing::ValuesIn(ruleCases()),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.label); });

// Every case above in one model, each over decisions of its own, the
// objective their sum (each maximised term as it is, each minimised one
// negated).
struct Combined {
  std::vector<std::vector<int>> decisions;  // per case
  int objective = -1;
};

Combined buildAllCases(VnOptimizer* m, const std::vector<RuleCase>& cases) {
  const Builder b{m};
  Combined combined;
  std::vector<int> terms;
  for (const RuleCase& c : cases) {
    combined.decisions.push_back(makeDecisions(m, c.model.domains));
    const int f = c.model.build(b, combined.decisions.back());
    terms.push_back(c.model.maximize ? f : b.times(-1, f));
  }
  combined.objective = b.sum(terms);
  vn_add_objective(m, combined.objective, VN_OBJECTIVE_MAXIMIZE);
  return combined;
}

// The lines of `log` from the one equal to `first`, `count` of them.
std::vector<std::string> linesFrom(const std::string& log, const std::string& first, std::size_t count) {
  std::istringstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l) && lines.size() < count;) {
    if (!lines.empty() || l == first) lines.push_back(l);
  }
  return lines;
}

// The report lists the count of rules and one line per present type, in
// the order of the type names; the statistics give the same counts, and
// the search reaches the sum of the cases' optima.
TEST_F(LocalSearchRulesSolveTest, TheReportCountsTheRulesOfEveryType) {
  const std::vector<RuleCase> cases = ruleCases();
  OptimizerPtr o = reportingSearch();
  const Combined combined = buildAllCases(o.get(), cases);
  VnSolution* solution = solve(o.get());
  const std::vector<std::string> expected = {
      "<ls...> [RulesNetworkFixedFields]", "<ls...> - Nb rules detected = 14", "<ls...>   * rule_bool_leq = 1",
      "<ls...>   * rule_leq_int = 3",        "<ls...>   * rule_nand = 1",          "<ls...>   * rule_or = 2",
      "<ls...>   * rule_sum = 1",            "<ls...>   * rule_ter_int = 4",       "<ls...>   * rule_xor = 2",
      "<ls...> "};
  EXPECT_EQ(linesFrom(log_, expected.front(), expected.size()), expected) << log_;
  VnAttributes* statistics = vn_stats(o.get());
  EXPECT_EQ(vn_attrs_get_int(statistics, "ls0.rules.nbRules"), 14);
  for (const auto& [type, count] : {std::pair<const char*, int>{"rule_bool_leq", 1}, {"rule_leq_int", 3},
                                    {"rule_nand", 1}, {"rule_or", 2}, {"rule_sum", 1}, {"rule_ter_int", 4},
                                    {"rule_xor", 2}, {"rule_leq_double", 0}, {"rule_ter_double", 0}}) {
    EXPECT_EQ(vn_attrs_get_int(statistics, (std::string("ls0.rules.") + type).c_str()), count) << type;
  }
  EXPECT_GT(vn_attrs_get_llong(statistics, "ls0.rules.totalNbPropagatedRules"), 0);
  std::int64_t optimum = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const RuleModel& model = cases[k].model;
    const Values found = valuesOf(solution, combined.decisions[k]);
    EXPECT_TRUE(model.holds(found)) << cases[k].label << ": " << pointText(found);
    optimum += (model.maximize ? 1 : -1) * bruteForceOptimum(model);
  }
  EXPECT_EQ(vn_solution_int_value(solution, combined.objective), optimum) << log_;
  expectNoError();
}

// Each element N of the first task's move pool has
// "ls0.moves.movesPool.N.nbAttempted" and its nine siblings; the outcomes
// of an element add up to its attempts, and the attempts of all elements
// to the task's moves.
TEST_F(LocalSearchRulesSolveTest, EveryPoolElementCountsItsAttempts) {
  OptimizerPtr o = reportingSearch();
  buildAllCases(o.get(), ruleCases());
  solve(o.get());
  VnAttributes* statistics = vn_stats(o.get());
  const std::string prefix = "ls0.moves.movesPool.";
  const std::string attempted = ".nbAttempted";
  std::vector<std::string> elements;
  for (const std::string& name : attributeNames(statistics)) {
    if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + attempted.size() &&
        name.compare(name.size() - attempted.size(), attempted.size(), attempted) == 0) {
      elements.push_back(name.substr(prefix.size(), name.size() - prefix.size() - attempted.size()));
    }
  }
  ASSERT_FALSE(elements.empty());
  std::int64_t attempts = 0;
  for (const std::string& element : elements) {
    const std::string key = prefix + element + ".";
    for (const char* sibling : {"nbAccepted", "nbRejected", "nbImprovements", "nbInfeasibles",
                                "lastAttemptedImproved", "lastAttemptedAccepted", "nbPoints", "utilRate", "score"}) {
      EXPECT_TRUE(vn_attrs_is_defined(statistics, (key + sibling).c_str())) << key + sibling;
    }
    const auto read = [&](const char* name) { return vn_attrs_get_llong(statistics, (key + name).c_str()); };
    const std::int64_t n = read("nbAttempted");
    EXPECT_EQ(read("nbAccepted") + read("nbRejected") + read("nbInfeasibles"), n) << element;
    EXPECT_LE(read("nbImprovements"), read("nbAccepted")) << element;
    EXPECT_LE(read("lastAttemptedAccepted"), n) << element;
    attempts += n;
  }
  EXPECT_EQ(attempts, vn_attrs_get_llong(statistics, "ls0.heuristic.nbMoves"));
  EXPECT_EQ(attempts, vn_attrs_get_llong(statistics, "nbMoves"));
  expectNoError();
}

// maximize b subject to b == i, b boolean and i an integer in [0, 3]: the
// search raises both together.
TEST_F(LocalSearchRulesSolveTest, ABooleanEqualToAnIntegerReachesOne) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  const int b = vn_create_expression(m, VN_OPERATOR_BOOL);
  const int i = intDecision(m, 0, 3);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, b, i));
  vn_add_objective(m, b, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(m);
  EXPECT_EQ(vn_solution_int_value(solution, b), 1) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, i), 1) << log_;
}

// Production with setups: quantities x_i in [0, u_i], setup booleans y_i,
// x_i <= u_i * y_i, two demand rows, and a cost of c_i per unit plus f_i per
// setup, minimised. All at 0 the demand is not met: the search leaves its
// start and ends at the brute-force optimum.
TEST_F(LocalSearchRulesSolveTest, ASetupModelLeavesItsStartAndReachesTheOptimum) {
  constexpr int kProducts = 4;
  static constexpr std::int64_t kUpper[kProducts] = {4, 3, 5, 2};
  static constexpr std::int64_t kUnitCost[kProducts] = {2, 3, 1, 4};
  static constexpr std::int64_t kSetupCost[kProducts] = {6, 2, 9, 1};
  // Demand rows: sum of a_ri x_i >= d_r.
  static constexpr std::int64_t kDemand[2][kProducts] = {{1, 1, 0, 2}, {0, 1, 2, 1}};
  static constexpr std::int64_t kNeeded[2] = {5, 6};
  RuleModel model;
  for (int i = 0; i < kProducts; ++i) model.domains.push_back(integer(0, kUpper[i]));
  for (int i = 0; i < kProducts; ++i) model.domains.push_back(kBool);
  model.build = [](const Builder& b, const std::vector<int>& d) {
    std::vector<int> cost;
    for (int i = 0; i < kProducts; ++i) {
      b.require(b.apply(VN_OPERATOR_LEQ, d[i], b.times(kUpper[i], d[kProducts + i])));
      cost.push_back(b.times(kUnitCost[i], d[i]));
      cost.push_back(b.times(kSetupCost[i], d[kProducts + i]));
    }
    for (int r = 0; r < 2; ++r) {
      std::vector<int> terms;
      for (int i = 0; i < kProducts; ++i) {
        if (kDemand[r][i] != 0) terms.push_back(b.times(kDemand[r][i], d[i]));
      }
      b.require(b.apply(VN_OPERATOR_GEQ, b.sum(terms), b.constant(kNeeded[r])));
    }
    return b.sum(cost);
  };
  model.holds = [](const Values& v) {
    for (int i = 0; i < kProducts; ++i) {
      if (v[i] > kUpper[i] * v[kProducts + i]) return false;
    }
    for (int r = 0; r < 2; ++r) {
      std::int64_t served = 0;
      for (int i = 0; i < kProducts; ++i) served += kDemand[r][i] * v[i];
      if (served < kNeeded[r]) return false;
    }
    return true;
  };
  model.objective = [](const Values& v) {
    std::int64_t cost = 0;
    for (int i = 0; i < kProducts; ++i) cost += kUnitCost[i] * v[i] + kSetupCost[i] * v[kProducts + i];
    return cost;
  };
  model.maximize = false;
  ASSERT_FALSE(model.holds(Values(2 * kProducts, 0)));

  OptimizerPtr o = reportingSearch();
  const Builder b{o.get()};
  const std::vector<int> decisions = makeDecisions(o.get(), model.domains);
  const int objective = model.build(b, decisions);
  vn_add_objective(o.get(), objective, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o.get());
  const Values found = valuesOf(solution, decisions);
  EXPECT_TRUE(model.holds(found)) << pointText(found) << "\n" << log_;
  EXPECT_EQ(vn_solution_int_value(solution, objective), bruteForceOptimum(model)) << pointText(found) << "\n"
                                                                                     << log_;
  EXPECT_GT(vn_attrs_get_int(vn_stats(o.get()), "ls0.rules.rule_leq_int"), 0) << log_;
  EXPECT_GT(vn_attrs_get_llong(vn_stats(o.get()), "ls0.rules.totalNbPropagatedRules"), 0);
}

}  // namespace local_search_rules_solve_test
}  // namespace vorlan::test
