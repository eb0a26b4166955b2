// The mixed-integer engine through libvorlan.so at close: the members of
// its group "Linearization" and the graph each leaves, the models whose
// decisions the group leaves (an interval that may be absent) refused with
// their reason, the set, list and interval models it linearizes (intervals
// of fixed and of free lengths) taken by its task and solved, and set
// models past the set limits refused before any member runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_linearization_close_test {

enum class Decisions { Integer, Set, List, Interval, OptionalInterval };

const char* nameOf(Decisions d) {
  switch (d) {
    case Decisions::Integer:
      return "integer";
    case Decisions::Set:
      return "set";
    case Decisions::List:
      return "list";
    case Decisions::Interval:
      return "interval";
    case Decisions::OptionalInterval:
      return "optional interval";
  }
  return "?";
}

// Integer: a 0-1 knapsack of three items (weights 2, 3, 2, values 3, 2, 4,
// capacity 4). Set and list: the largest collection over 5 values with at
// most 3 of them. Interval: the earliest interval in [0, 10) at least 4
// long. Optional interval: see its case.
void buildModel(VnOptimizer* o, Decisions d) {
  const auto c = [o](long long v) { return vn_create_int_constant(o, v); };
  switch (d) {
    case Decisions::Integer: {
      const long long weights[] = {2, 3, 2};
      const long long values[] = {3, 2, 4};
      const int weight = vn_create_expression(o, VN_OPERATOR_SUM);
      const int value = vn_create_expression(o, VN_OPERATOR_SUM);
      for (int i = 0; i < 3; ++i) {
        const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
        vn_expr_add_operand(o, weight, vn_create_expression_2(o, VN_OPERATOR_PROD, c(weights[i]), x));
        vn_expr_add_operand(o, value, vn_create_expression_2(o, VN_OPERATOR_PROD, c(values[i]), x));
      }
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, c(4)));
      vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
      break;
    }
    case Decisions::Set:
    case Decisions::List: {
      const int collection = vn_create_expression_1(o, d == Decisions::Set ? VN_OPERATOR_SET : VN_OPERATOR_LIST, c(5));
      const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, collection);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, c(3)));
      vn_add_objective(o, count, VN_OBJECTIVE_MAXIMIZE);
      break;
    }
    case Decisions::OptionalInterval: {
      // Absent or at least 4 long, its presence maximised.
      const int interval = vn_create_expression_2(o, VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(10));
      const int present = vn_create_expression_1(o, VN_OPERATOR_PRESENCE, interval);
      const int length = vn_create_expression_1(o, VN_OPERATOR_LENGTH, interval);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, length,
                                                  vn_create_expression_2(o, VN_OPERATOR_PROD, c(4), present)));
      vn_add_objective(o, present, VN_OBJECTIVE_MAXIMIZE);
      break;
    }
    case Decisions::Interval: {
      const int interval = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, c(0), c(10));
      vn_add_constraint(
          o, vn_create_expression_2(o, VN_OPERATOR_LEQ, c(4), vn_create_expression_1(o, VN_OPERATOR_LENGTH, interval)));
      vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_START, interval), VN_OBJECTIVE_MINIMIZE);
      break;
    }
  }
}

// The lines of the "minlp" channel (tag removed) written while the model
// is closed and solved with only the mixed-integer engine enabled, at
// level `minlp`.
std::vector<std::string> minlpLines(Decisions d, int minlp = 1) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::string log;
  vn_set_log_writer(o, &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  // The scheduling engine would take the interval models and may prove
  // them before the mixed-integer task starts.
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_int(params, "minlp", minlp);
  buildModel(o, d);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<minlp> ", 0) == 0) lines.push_back(line.substr(8));
  }
  return lines;
}

class MinlpLinearizationCloseTest : public ApiTest {};

// The list of the list model is only counted: the common presolve makes it
// a set, which the linearization takes like the set model's. The interval
// must be at least 4 long: its ends' own bounds do not order them, but the
// restriction on its length that the converter leaves beside them does, so
// its accessors become integer arithmetic and the model is taken.
TEST_F(MinlpLinearizationCloseTest, ModelsOfEachDecisionKindAreTakenByTheTask) {
  struct Case {
    Decisions decisions;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> admitted = {"Convexity status of DFF : convex",
                                             "Convexity status of DFF assuming fixed integers: convex"};
  const std::vector<Case> cases = {
      {Decisions::Integer, admitted},
      {Decisions::Set, admitted},
      {Decisions::List, admitted},
      {Decisions::Interval, admitted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.decisions));
    std::vector<std::string> lines = minlpLines(c.decisions);
    // The admitted model is then searched by the engine's task, whose
    // solve lines follow.
    if (c.lines == admitted && lines.size() > c.lines.size()) {
      EXPECT_EQ(lines[c.lines.size()], "Starting solve of objective 0");
      lines.resize(c.lines.size());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// An interval that may be absent fails the pre-check: nothing is written.
// At "minlp" 2 the pre-check passes without looking at the model, and the
// linearization leaves the interval, which the converter does not turn
// into a range; the interval that is always present is taken either way.
TEST_F(MinlpLinearizationCloseTest, AnOptionalIntervalFailsThePreCheckUnlessForced) {
  EXPECT_EQ(minlpLines(Decisions::OptionalInterval), std::vector<std::string>{});
  EXPECT_EQ(minlpLines(Decisions::OptionalInterval, 2), std::vector<std::string>{" aborted due to linearization fail"});
  const std::vector<std::string> forced = minlpLines(Decisions::Interval, 2);
  EXPECT_TRUE(std::find(forced.begin(), forced.end(), " aborted due to linearization fail") == forced.end());
  EXPECT_TRUE(std::find(forced.begin(), forced.end(), "Starting solve of objective 0") != forced.end());
}

// An optimizer on which only the mixed-integer engine searches, its log
// into `log`.
OptimizerPtr minlpOnly(std::string& log, int preprocessingVerbosity) {
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "preprocessingVerbosity", preprocessingVerbosity);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 20);
  return o;
}

// minlpOnly's optimizer, or with `alone` false one on which the default
// engines search beside it (local search, nonlinear, routing and
// scheduling), on the default number of threads.
OptimizerPtr minlpAloneOrWithOthers(std::string& log, bool alone) {
  OptimizerPtr o = minlpOnly(log, 0);
  if (alone) return o;
  VnAttributes* params = vn_params(o.get());
  for (const char* engine : {"ls", "nlp", "vrp", "scheduling"}) vn_attrs_set_int(params, engine, 1);
  vn_attrs_set_int(params, "nbThreads", 0);
  return o;
}

std::vector<std::string> taggedLines(const std::string& log, const std::string& tag) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
  }
  return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tour model: a list of n values holding all of them, the legs along
// it and the arc closing it from cost[i][j] = (3 i + 5 j) mod 7 + 1,
// minimised. Returns the list.
int tour(VnOptimizer* o, int n) {
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, c(n));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list), c(n)));
  std::vector<int> rows;
  for (int i = 0; i < n; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 0; j < n; ++j) row.push_back((3 * i + 5 * j) % 7 + 1);
    rows.push_back(vn_create_int_const_array(o, row.data(), n));
  }
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  const auto element = [&](int index) { return vn_create_expression_2(o, VN_OPERATOR_AT, list, index); };
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int step = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(i),
                                          element(vn_create_expression_2(o, VN_OPERATOR_SUM, i, c(1))));
  const int legs = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, c(0), c(n - 1)),
                                          vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, step));
  const int closing = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(c(n - 1)), element(c(0)));
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, legs, closing), VN_OBJECTIVE_MINIMIZE);
  return list;
}

// Two sets over 4 values, disjoint, each of at most 2 values, the number
// of values they hold maximised (4).
void twoSets(VnOptimizer* o) {
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int a = vn_create_expression_1(o, VN_OPERATOR_SET, c(4));
  const int b = vn_create_expression_1(o, VN_OPERATOR_SET, c(4));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_DISJOINT, a, b));
  const int ca = vn_create_expression_1(o, VN_OPERATOR_COUNT, a);
  const int cb = vn_create_expression_1(o, VN_OPERATOR_COUNT, b);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, ca, c(2)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, cb, c(2)));
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, ca, cb), VN_OBJECTIVE_MAXIMIZE);
}

const std::vector<std::string> kMembers = {"OrphanTaggedRangeReformulator", "SchedulingReformulator",
                                           "RoutingReformulator", "SetReformulator", "ExprLinksReporter"};

std::string executing(const std::string& member) { return "--- Executing Linearization/" + member + " ---"; }

// At preprocessing verbosity 2 the group announces its five members in
// order, each line followed by the summary of the graph it leaves; at 3
// the summary counts the kinds: no set node is left after the set member
// on the set model, no list node after the routing member on the tour.
TEST_F(MinlpLinearizationCloseTest, TheGroupTracesEachMemberWithTheGraphItLeaves) {
  struct Case {
    const char* name;
    void (*build)(VnOptimizer*);
    std::string member;  // after which the kind is gone
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"two sets", [](VnOptimizer* o) { twoSets(o); }, "SetReformulator", "set"},
      {"tour of 5", [](VnOptimizer* o) { tour(o, 5); }, "RoutingReformulator", "list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int verbosity : {1, 2, 3}) {
      SCOPED_TRACE(verbosity);
      std::string log;
      OptimizerPtr owner = minlpOnly(log, verbosity);
      c.build(owner.get());
      vn_close(owner.get());
      expectNoError();
      const std::vector<std::string> pp = presolveLines(log);
      const std::vector<std::string> own = {std::find(pp.begin(), pp.end(), "Run MINLP preprocessing"), pp.end()};
      ASSERT_FALSE(own.empty()) << log;
      // The member lines in order, each with the next non-empty line.
      std::vector<std::string> announced;
      std::vector<std::string> following;
      for (std::size_t k = 0; k < own.size(); ++k) {
        if (own[k].rfind("--- Executing Linearization/", 0) != 0) continue;
        announced.push_back(own[k]);
        std::size_t next = k + 1;
        while (next < own.size() && own[next].empty()) ++next;
        following.push_back(next < own.size() ? own[next] : "");
      }
      std::vector<std::string> expected;
      if (verbosity >= 2) {
        for (const std::string& member : kMembers) expected.push_back(executing(member));
      }
      EXPECT_EQ(announced, expected) << log;
      for (const std::string& line : following) {
        EXPECT_NE(line.find(" nodes, "), std::string::npos) << line;
        EXPECT_NE(line.find(" operands"), std::string::npos) << line;
      }
      if (verbosity >= 3) {
        // The kind is there before the group and gone after the member.
        const std::map<std::string, long> before = countsAfter(own, "--- Executing Linearization/" + kMembers[0] + " ---");
        EXPECT_EQ(before.count(c.kind), 1u) << log;
        const std::map<std::string, long> after = countsAfter(own, executing(c.member));
        EXPECT_FALSE(after.empty()) << log;
        EXPECT_EQ(after.count(c.kind), 0u) << log;
      }
      EXPECT_FALSE(holds(taggedLines(log, "<minlp> "), " aborted due to linearization fail")) << log;
    }
  }
}

// A set model within the set limits is taken by the engine and solved; the
// same model past "maxSetReformulationNbSet" fails the pre-check before any
// member of the group runs: no member line, no line of the engine, no
// search of its own.
TEST_F(MinlpLinearizationCloseTest, SetModelsPastTheSetLimitAreRefusedBeforeTheGroupRuns) {
  for (const int limit : {2, 1}) {
    SCOPED_TRACE(limit);
    std::string log;
    OptimizerPtr owner = minlpOnly(log, 2);
    VnOptimizer* o = owner.get();
    vn_attrs_set_int(vn_params(o), "maxSetReformulationNbSet", limit);
    twoSets(o);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> pp = presolveLines(log);
    const std::vector<std::string> minlp = taggedLines(log, "<minlp> ");
    const bool within = limit == 2;
    EXPECT_EQ(holds(pp, "Run MINLP preprocessing"), within) << log;
    for (const std::string& member : kMembers) EXPECT_EQ(holds(pp, executing(member)), within) << member;
    if (within) {
      EXPECT_TRUE(holds(minlp, "Starting solve of objective 0")) << log;
      EXPECT_FALSE(holds(minlp, " aborted due to linearization fail")) << log;
      VnSolution* solution = vn_best_solution(o);
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
    } else {
      EXPECT_TRUE(minlp.empty()) << log;
    }
  }
}

// Intervals whose ranges the accessors no longer read: the orphan member
// gives each its two bound nodes, the task solves the linearized model,
// and each interval comes back from its bounds. Case 1: an interval of
// length 4 starting at 3 or later, its end minimised, and a second one of
// length 1 nothing else reads. Case 2: an interval of length 3 ending
// before one of length 5 starts, the end of the second minimised.
TEST_F(MinlpLinearizationCloseTest, IntervalsReadBackFromTheirBoundsAreSolved) {
  struct Case {
    int variant;
    long long optimum;
    VnInterval first;
    long long secondLength;  // the second is only checked by its length
    long long secondStart;   // -1: any start
  };
  const std::vector<Case> cases = {{0, 7, {3, 7}, 1, -1}, {1, 8, {0, 3}, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    std::string log;
    OptimizerPtr owner = minlpOnly(log, 0);
    VnOptimizer* o = owner.get();
    const auto k = [o](long long v) { return vn_create_int_constant(o, v); };
    const auto part = [o](VnOperator op, int interval) { return vn_create_expression_1(o, op, interval); };
    const auto rel = [o](VnOperator op, int x, int y) { vn_add_constraint(o, vn_create_expression_2(o, op, x, y)); };
    const int a = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, k(0), k(20));
    const int b = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, k(0), k(20));
    int objective = 0;
    if (c.variant == 0) {
      rel(VN_OPERATOR_EQ, part(VN_OPERATOR_LENGTH, a), k(4));
      rel(VN_OPERATOR_GEQ, part(VN_OPERATOR_START, a), k(3));
      rel(VN_OPERATOR_EQ, part(VN_OPERATOR_LENGTH, b), k(1));
      objective = part(VN_OPERATOR_END, a);
    } else {
      rel(VN_OPERATOR_EQ, part(VN_OPERATOR_LENGTH, a), k(3));
      rel(VN_OPERATOR_EQ, part(VN_OPERATOR_LENGTH, b), k(5));
      rel(VN_OPERATOR_LEQ, part(VN_OPERATOR_END, a), part(VN_OPERATOR_START, b));
      objective = part(VN_OPERATOR_END, b);
    }
    vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> minlp = taggedLines(log, "<minlp> ");
    EXPECT_FALSE(holds(minlp, " aborted due to linearization fail")) << log;
    EXPECT_TRUE(holds(minlp, "Starting solve of objective 0")) << log;
    VnSolution* solution = vn_best_solution(o);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
    EXPECT_EQ(vn_solution_int_value(solution, objective), c.optimum);
    const VnInterval first = vn_solution_interval_value(solution, a);
    const VnInterval second = vn_solution_interval_value(solution, b);
    EXPECT_EQ(first.start, c.first.start);
    EXPECT_EQ(first.end, c.first.end);
    EXPECT_EQ(second.end - second.start, c.secondLength);
    if (c.secondStart >= 0) {
      EXPECT_EQ(second.start, c.secondStart);
    }
    EXPECT_GE(second.start, 0);
    EXPECT_LE(second.end, 20);
  }
}

// Random small interval models of fixed lengths: up to 3 intervals in
// [0, 12) of lengths 1 to 3, each starting at its release date (0 to 2) or
// later, some pairs ordered (the first ends before the second starts), the
// latest end or the sum of the ends minimised. Every one is feasible. The
// engine takes each, alone and beside the other engines (whose solutions
// it receives as intervals), and the value equals the enumerated optimum
// over all start times; the intervals returned keep the lengths, the
// release dates and the orders.
struct IntervalInstance {
  int n = 0;
  std::vector<long long> length, release;
  std::vector<std::pair<int, int>> before;  // (i, j): i ends before j starts
  bool makespan = true;

  std::string text() const {
    std::ostringstream os;
    os << n << " intervals, " << (makespan ? "latest end" : "sum of ends");
    for (int i = 0; i < n; ++i) os << "\n  " << i << ": length " << length[i] << ", release " << release[i];
    for (const auto& [i, j] : before) os << "\n  " << i << " before " << j;
    return os.str();
  }

  bool feasible(const std::vector<long long>& start) const {
    for (int i = 0; i < n; ++i) {
      if (start[i] < release[i] || start[i] + length[i] > 12) return false;
    }
    for (const auto& [i, j] : before) {
      if (start[i] + length[i] > start[j]) return false;
    }
    return true;
  }

  long long cost(const std::vector<long long>& start) const {
    long long c = 0;
    for (int i = 0; i < n; ++i) c = makespan ? std::max(c, start[i] + length[i]) : c + start[i] + length[i];
    return c;
  }

  long long bruteForceOptimum() const {
    long long best = -1;
    std::vector<long long> start(n, 0);
    for (;;) {
      if (feasible(start) && (best < 0 || cost(start) < best)) best = cost(start);
      int k = 0;
      while (k < n && ++start[k] == 12) start[k++] = 0;
      if (k == n) break;
    }
    return best;
  }
};

TEST_F(MinlpLinearizationCloseTest, RandomIntervalModelsReachTheEnumeratedOptimum) {
  std::mt19937 random(1423);
  for (int round = 0; round < 16; ++round) {
    const bool alone = round % 2 == 0;
    IntervalInstance x;
    x.n = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < x.n; ++i) {
      x.length.push_back(1 + static_cast<long long>(random() % 3));
      x.release.push_back(static_cast<long long>(random() % 3));
    }
    for (int i = 0; i < x.n; ++i) {
      for (int j = i + 1; j < x.n; ++j) {
        if (random() % 2 == 0) x.before.emplace_back(i, j);
      }
    }
    x.makespan = random() % 2 == 0;
    SCOPED_TRACE(x.text());
    SCOPED_TRACE(alone ? "mixed-integer engine alone" : "default engines");
    const long long optimum = x.bruteForceOptimum();
    ASSERT_GE(optimum, 0);
    std::string log;
    OptimizerPtr owner = minlpAloneOrWithOthers(log, alone);
    VnOptimizer* o = owner.get();
    const auto k = [o](long long v) { return vn_create_int_constant(o, v); };
    const auto part = [o](VnOperator op, int interval) { return vn_create_expression_1(o, op, interval); };
    const auto rel = [o](VnOperator op, int a, int b) { vn_add_constraint(o, vn_create_expression_2(o, op, a, b)); };
    std::vector<int> intervals;
    const int total = vn_create_expression(o, x.makespan ? VN_OPERATOR_MAX : VN_OPERATOR_SUM);
    for (int i = 0; i < x.n; ++i) {
      const int v = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, k(0), k(12));
      intervals.push_back(v);
      rel(VN_OPERATOR_EQ, part(VN_OPERATOR_LENGTH, v), k(x.length[i]));
      rel(VN_OPERATOR_GEQ, part(VN_OPERATOR_START, v), k(x.release[i]));
      vn_expr_add_operand(o, total, part(VN_OPERATOR_END, v));
    }
    for (const auto& [i, j] : x.before) {
      rel(VN_OPERATOR_LEQ, part(VN_OPERATOR_END, intervals[i]), part(VN_OPERATOR_START, intervals[j]));
    }
    vn_add_objective(o, total, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> minlp = taggedLines(log, "<minlp> ");
    EXPECT_FALSE(holds(minlp, " aborted due to linearization fail")) << log;
    VnSolution* solution = vn_best_solution(o);
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
    EXPECT_EQ(vn_solution_int_value(solution, total), optimum) << log;
    std::vector<long long> start;
    for (int i = 0; i < x.n; ++i) {
      const VnInterval value = vn_solution_interval_value(solution, intervals[i]);
      EXPECT_EQ(value.end - value.start, x.length[i]) << i;
      start.push_back(value.start);
    }
    EXPECT_TRUE(x.feasible(start));
    EXPECT_EQ(x.cost(start), optimum);
  }
}

// Random small interval models of free lengths: up to 3 intervals in
// [0, 9), interval k between lo_k (0 to 2) and hi_k (up to 3 more) long and
// starting at its release date (0 to 2) or later, some pairs ordered (the
// first ends before the second starts), maybe a least total length; the
// objective adds weighted lengths, starts and ends (weights -2 to 2) and
// maybe the latest end, minimised or maximised. The converter gives each
// interval an end of its own beside the restriction on its length, which
// orders the ends, so that the accessors become integer arithmetic and the
// engine takes the model: alone and beside the other engines, the solve is
// optimal at the value enumerated over all (start, end) pairs, no decoded
// solution is rejected by the model's check, and the intervals returned
// keep every constraint and give that value.
struct FreeLengthInstance {
  static constexpr long long kHorizon = 9;
  int n = 0;
  std::vector<long long> lo, hi, release, wl, ws, we;
  std::vector<std::pair<int, int>> before;
  long long leastTotal = 0;  // 0: no bound on the total length
  bool latestEnd = false;
  bool maximize = false;

  static FreeLengthInstance draw(std::mt19937& random) {
    const auto pick = [&](long long a, long long b) {
      return a + static_cast<long long>(random() % static_cast<unsigned>(b - a + 1));
    };
    FreeLengthInstance x;
    x.n = static_cast<int>(pick(1, 3));
    for (int i = 0; i < x.n; ++i) {
      x.lo.push_back(pick(0, 2));
      x.hi.push_back(x.lo.back() + pick(0, 3));
      x.release.push_back(pick(0, 2));
      x.wl.push_back(pick(-2, 2));
      x.ws.push_back(pick(-2, 2));
      x.we.push_back(pick(-2, 2));
    }
    for (int i = 0; i < x.n; ++i) {
      for (int j = i + 1; j < x.n; ++j) {
        if (pick(0, 2) == 0) x.before.emplace_back(i, j);
      }
    }
    x.leastTotal = pick(0, 1) == 1 ? pick(2, 6) : 0;
    x.latestEnd = pick(0, 2) == 0;
    x.maximize = pick(0, 1) == 1;
    return x;
  }

  std::string text() const {
    std::ostringstream os;
    os << n << " intervals in [0, " << kHorizon << ")" << (maximize ? ", maximise" : ", minimise");
    if (latestEnd) os << " the latest end +";
    for (int i = 0; i < n; ++i) {
      os << " " << wl[i] << " length(" << i << ") + " << ws[i] << " start(" << i << ") + " << we[i] << " end(" << i
         << ")";
    }
    for (int i = 0; i < n; ++i) {
      os << "\n  " << i << ": length in [" << lo[i] << ", " << hi[i] << "], release " << release[i];
    }
    for (const auto& [i, j] : before) os << "\n  " << i << " before " << j;
    if (leastTotal > 0) os << "\n  total length at least " << leastTotal;
    return os.str();
  }

  bool feasible(const std::vector<VnInterval>& t) const {
    long long total = 0;
    for (int i = 0; i < n; ++i) {
      const long long length = t[i].end - t[i].start;
      if (t[i].start < release[i] || t[i].end > kHorizon || length < lo[i] || length > hi[i]) return false;
      total += length;
    }
    for (const auto& [i, j] : before) {
      if (t[i].end > t[j].start) return false;
    }
    return total >= leastTotal;
  }

  long long cost(const std::vector<VnInterval>& t) const {
    long long c = 0;
    long long last = 0;
    for (int i = 0; i < n; ++i) {
      c += wl[i] * (t[i].end - t[i].start) + ws[i] * t[i].start + we[i] * t[i].end;
      last = std::max<long long>(last, t[i].end);
    }
    return latestEnd ? c + last : c;
  }

  // Over every interval [s, e) with 0 <= s <= e <= the horizon; none when
  // no choice is feasible.
  std::optional<long long> bruteForceOptimum() const {
    std::optional<long long> best;
    std::vector<VnInterval> t(static_cast<std::size_t>(n), VnInterval{0, 0});
    for (;;) {
      if (feasible(t)) {
        const long long c = cost(t);
        if (!best || (maximize ? c > *best : c < *best)) best = c;
      }
      int k = 0;
      for (; k < n; ++k) {
        if (t[k].end < kHorizon) {
          ++t[k].end;
          break;
        }
        if (t[k].start < kHorizon) {
          ++t[k].start;
          t[k].end = t[k].start;
          break;
        }
        t[k] = VnInterval{0, 0};
      }
      if (k == n) break;
    }
    return best;
  }
};

TEST_F(MinlpLinearizationCloseTest, RandomIntervalModelsOfFreeLengthsReachTheEnumeratedOptimum) {
  std::mt19937 random(20270105);
  int models = 0;
  int searched = 0;  // solves of the engine alone that reached its task
  for (int round = 0; round < 50 && models < 20; ++round) {
    const FreeLengthInstance x = FreeLengthInstance::draw(random);
    const std::optional<long long> optimum = x.bruteForceOptimum();
    if (!optimum) continue;
    ++models;
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(x.text());
      SCOPED_TRACE(alone ? "mixed-integer engine alone" : "default engines");
      std::string log;
      OptimizerPtr owner = minlpAloneOrWithOthers(log, alone);
      VnOptimizer* o = owner.get();
      const auto k = [o](long long v) { return vn_create_int_constant(o, v); };
      const auto part = [o](VnOperator op, int interval) { return vn_create_expression_1(o, op, interval); };
      const auto rel = [o](VnOperator op, int a, int b) { vn_add_constraint(o, vn_create_expression_2(o, op, a, b)); };
      const auto scaled = [o, &k](long long w, int e) { return vn_create_expression_2(o, VN_OPERATOR_PROD, k(w), e); };
      std::vector<int> intervals;
      const int objective = vn_create_expression(o, VN_OPERATOR_SUM);
      const int latest = vn_create_expression(o, VN_OPERATOR_MAX);
      const int total = vn_create_expression(o, VN_OPERATOR_SUM);
      for (int i = 0; i < x.n; ++i) {
        const int v = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, k(0), k(FreeLengthInstance::kHorizon));
        intervals.push_back(v);
        rel(VN_OPERATOR_GEQ, part(VN_OPERATOR_LENGTH, v), k(x.lo[i]));
        rel(VN_OPERATOR_LEQ, part(VN_OPERATOR_LENGTH, v), k(x.hi[i]));
        rel(VN_OPERATOR_GEQ, part(VN_OPERATOR_START, v), k(x.release[i]));
        vn_expr_add_operand(o, objective, scaled(x.wl[i], part(VN_OPERATOR_LENGTH, v)));
        vn_expr_add_operand(o, objective, scaled(x.ws[i], part(VN_OPERATOR_START, v)));
        vn_expr_add_operand(o, objective, scaled(x.we[i], part(VN_OPERATOR_END, v)));
        vn_expr_add_operand(o, latest, part(VN_OPERATOR_END, v));
        vn_expr_add_operand(o, total, part(VN_OPERATOR_LENGTH, v));
      }
      for (const auto& [i, j] : x.before) {
        rel(VN_OPERATOR_LEQ, part(VN_OPERATOR_END, intervals[i]), part(VN_OPERATOR_START, intervals[j]));
      }
      if (x.leastTotal > 0) rel(VN_OPERATOR_GEQ, total, k(x.leastTotal));
      if (x.latestEnd) vn_expr_add_operand(o, objective, latest);
      vn_add_objective(o, objective, x.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
      vn_close(o);
      vn_solve(o);
      expectNoError();
      const std::vector<std::string> minlp = taggedLines(log, "<minlp> ");
      EXPECT_FALSE(holds(minlp, " aborted due to linearization fail")) << log;
      if (alone && holds(minlp, "Starting solve of objective 0")) ++searched;
      for (const std::string& line : minlp) {
        EXPECT_NE(line.rfind("Decoded solution rejected by the model", 0), 0u) << log;
      }
      VnSolution* solution = vn_best_solution(o);
      ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
      EXPECT_EQ(vn_solution_int_value(solution, objective), *optimum) << log;
      std::vector<VnInterval> values;
      for (int i = 0; i < x.n; ++i) values.push_back(vn_solution_interval_value(solution, intervals[i]));
      std::ostringstream returned;
      for (const VnInterval& t : values) returned << " [" << t.start << ", " << t.end << ")";
      EXPECT_TRUE(x.feasible(values)) << returned.str();
      EXPECT_EQ(x.cost(values), *optimum) << returned.str();
    }
  }
  EXPECT_EQ(models, 20);
  // The common presolve settles a model of one fixed interval before any
  // task; the others reach the mixed-integer task.
  EXPECT_GE(searched, 18) << searched;
}

}  // namespace minlp_linearization_close_test
}  // namespace vorlan::test
