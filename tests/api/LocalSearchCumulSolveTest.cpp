// Resource capacities over time solved by the local search alone ("minlp",
// "vrp" and "scheduling" 0), as a host writes them through libvorlan.so:
//   and(range(0, H), t => sum(h_i * contains(T_i, t)) <= C)
// and its other spellings (the capacity first, strict, with a constant on
// the load's side, read from a table of the time, the slack times 2, 3,
// 1/2 or -2, the load doubled under one more than twice the capacity, the
// pulse written as iif(contains(T, t), h, 0) or as the
// pair start(T) <= t < end(T), or as two steps (start(T) <= t) - (end(T) <=
// t), or summed over a range of task indices). The presolve makes constant
// arrays of such a capacity, which the search reads in place: the search
// runs, and where the load is a sum of pulses the cumul rule keeps the
// capacity after each move (the report of rules and the statistics name
// it); where it is a cumul of integer times or of steps, the verbose log
// names that cumul as what stopped the rule's reading. Each schedule is checked three ways:
// its status, the model's own value of the capacity constraint, and the
// load recomputed here at every time; the makespan is the one an
// enumeration of the starts gives.
//
// Larger models, a 30-task project with four resources and a 10x5
// flexible job-shop whose machines run two operations at once, reach a
// schedule the test's own check accepts under a generous time limit. Jobs
// that run within a calendar or an efficiency profile (compact arrays that
// window folds read) reach the makespan an enumeration of their orders
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CumulModels.h"
#include "api/IntensityProfileSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_cumul_solve_test {

namespace cm = cumul_models;
using local_search_solve_support::LocalSearchModelFixture;

using Values = std::vector<std::int64_t>;

// How the load and the capacity are written.
enum class Spelling {
  Contains,
  CapacityFirst,
  Strict,
  Offset,
  Table,
  BoundsPair,
  Steps,
  TwoSums,
  RangeSum,
  // A row of a table of machines by times plus a constant: load <
  // cap[m][t] + 1, cap[m][t] + 1 > load, load < 1 + cap[m][t], load + 1 <=
  // cap[m][t] + 1 and cap[m][t] + 3 >= load + 3.
  TableStrictOffset,
  TableOffsetFirst,
  TableConstantFirst,
  TableOffsetBothSides,
  TableOffsetMirrored,
  // The slack times a constant: 2 * (cap[t] - load) >= 0 from a table,
  // and against the constant capacity 2 * (C - load) >= 0,
  // 0 <= 3 * (C - load), 0.5 * (C - load) >= 0 (a float comparison),
  // -2 * (load - C) >= 0, 2 * (C - the iif load) >= 0 (each pulse
  // iif(contains(T, t), h, 0)), and 2 * load < 2 * C + 1.
  TableSlackDoubled,
  SlackDoubled,
  SlackTripledFirst,
  SlackHalved,
  SlackNegatedDoubled,
  SlackDoubledIif,
  DoubledStrict,
};

bool readsTable(Spelling s) {
  return s == Spelling::Table || (s >= Spelling::TableStrictOffset && s <= Spelling::TableSlackDoubled);
}

struct CumulCase {
  const char* label;
  Spelling spelling;
  // The cumul rule takes the constraint: its load is a sum of pulses of
  // interval decisions. The pair of bounds reaches the search as a cumul of
  // integer start and end times, the steps as a cumul of steps; the search
  // keeps those through the model's own evaluation alone, and the verbose
  // log names the cumul that stopped the rule's reading (`stop`, its kind).
  // A load summed over a range of task indices reaches the search unrolled,
  // one capacity constraint per time, which the search keeps in the same
  // way.
  bool rule;
  const char* stop = nullptr;
};

void PrintTo(const CumulCase& c, std::ostream* os) { *os << c.label; }

// Tasks of fixed lengths and heights within [0, horizon] on one resource
// whose capacity at time t is capacity[t].
struct Instance {
  Values lengths;
  Values heights;
  Values capacity;  // one per time of [0, horizon)
  std::int64_t horizon = 0;
};

std::ostream& operator<<(std::ostream& os, const Instance& p) {
  os << "horizon " << p.horizon << "\ntasks (length, height):";
  for (std::size_t i = 0; i < p.lengths.size(); ++i) os << " (" << p.lengths[i] << ", " << p.heights[i] << ")";
  os << "\ncapacity:";
  for (const std::int64_t c : p.capacity) os << ' ' << c;
  return os;
}

std::string toString(const Values& starts) {
  std::ostringstream out;
  out << "starts";
  for (const std::int64_t s : starts) out << ' ' << s;
  return out.str();
}

// The first time the load passes the capacity, or the first task outside
// the horizon (as -1 - task); the horizon when the schedule holds.
std::int64_t firstBreak(const Instance& p, const Values& starts) {
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] < 0 || starts[i] + p.lengths[i] > p.horizon) return -1 - static_cast<std::int64_t>(i);
  }
  for (std::int64_t t = 0; t < p.horizon; ++t) {
    std::int64_t load = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (starts[i] <= t && t < starts[i] + p.lengths[i]) load += p.heights[i];
    }
    if (load > p.capacity[static_cast<std::size_t>(t)]) return t;
  }
  return p.horizon;
}

// The least makespan by depth-first search over the starts of the tasks
// in order, cut at the capacity and at the best makespan so far.
struct Enumeration {
  const Instance& p;
  Values load;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();

  explicit Enumeration(const Instance& instance)
      : p(instance), load(static_cast<std::size_t>(instance.horizon), 0) {}

  bool fits(std::size_t i, std::int64_t s) const {
    for (std::int64_t t = s; t < s + p.lengths[i]; ++t) {
      if (load[static_cast<std::size_t>(t)] + p.heights[i] > p.capacity[static_cast<std::size_t>(t)]) return false;
    }
    return true;
  }

  void add(std::size_t i, std::int64_t s, std::int64_t sign) {
    for (std::int64_t t = s; t < s + p.lengths[i]; ++t) load[static_cast<std::size_t>(t)] += sign * p.heights[i];
  }

  void search(std::size_t i, std::int64_t makespan) {
    if (i == p.lengths.size()) {
      best = std::min(best, makespan);
      return;
    }
    for (std::int64_t s = 0; s + p.lengths[i] <= p.horizon; ++s) {
      const std::int64_t end = std::max(makespan, s + p.lengths[i]);
      if (end >= best) break;
      if (!fits(i, s)) continue;
      add(i, s, 1);
      search(i + 1, end);
      add(i, s, -1);
    }
  }
};

std::int64_t optimumByEnumeration(const Instance& p) {
  Enumeration e(p);
  e.search(0, 0);
  return e.best;
}

// Five tasks on a resource of capacity 3 whose capacity dips to 2 over
// [4, 7) for the table spelling (a constant capacity for the others).
Instance caseInstance(const CumulCase& c) {
  Instance p;
  p.lengths = {3, 2, 4, 2, 3};
  p.heights = {2, 1, 2, 2, 1};
  p.horizon = 16;
  p.capacity.assign(static_cast<std::size_t>(p.horizon), 3);
  if (readsTable(c.spelling)) {
    for (std::size_t t = 4; t < 7; ++t) p.capacity[t] = 2;
  }
  return p;
}

// Builds the models of the tests and solves them with the search alone.
class CumulModelFixture : public LocalSearchModelFixture {
protected:
  // The search alone on one thread with a fixed seed, bounded by
  // iterations; the time limit only guards against a hang.
  OptimizerPtr searchAlone(std::int64_t iterations) {
    OptimizerPtr o = searchWithoutScheduling(2, 3, iterations, 60);
    m_ = o.get();
    return o;
  }

  // The tasks of `p`, each of its fixed length in [0, horizon].
  void addTasks(const Instance& p) {
    for (const std::int64_t length : p.lengths) {
      const int task = op2(VN_OPERATOR_INTERVAL, constant(0), constant(p.horizon));
      vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, task), constant(length)));
      tasks_.push_back(task);
    }
  }

  // h * [task covers t] in the spelling of `c`.
  int pulse(const CumulCase& c, int task, std::int64_t height, int t) {
    int covers = op2(VN_OPERATOR_CONTAINS, task, t);
    if (c.spelling == Spelling::BoundsPair) {
      covers = op2(VN_OPERATOR_AND, op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_START, task), t),
                   op2(VN_OPERATOR_GT, op1(VN_OPERATOR_END, task), t));
    }
    if (c.spelling == Spelling::SlackDoubledIif) {
      return vn_create_expression_3(m_, VN_OPERATOR_IF, covers, constant(height), constant(0));
    }
    if (height == 1) return covers;
    return op2(VN_OPERATOR_PROD, constant(height), covers);
  }

  // The capacity constraint of `p` in the spelling of `c`.
  int capacityConstraint(const CumulCase& c, const Instance& p) {
    const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const std::int64_t capacity = p.capacity.front();
    std::vector<int> terms;
    int load = -1;
    if (c.spelling == Spelling::Steps) {
      for (std::size_t i = 0; i < tasks_.size(); ++i) {
        const std::int64_t h = p.heights[i];
        terms.push_back(op2(VN_OPERATOR_PROD, constant(h), op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_START, tasks_[i]), t)));
        terms.push_back(op2(VN_OPERATOR_PROD, constant(-h), op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_END, tasks_[i]), t)));
      }
      load = opN(VN_OPERATOR_SUM, terms);
    } else if (c.spelling == Spelling::RangeSum) {
      // sum(range(0, n), i => H[i] * contains(T[i], t)).
      std::vector<int> heights;
      for (const std::int64_t h : p.heights) heights.push_back(constant(h));
      const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
      const int term = op2(VN_OPERATOR_PROD, op2(VN_OPERATOR_AT, opN(VN_OPERATOR_ARRAY, heights), i),
                           op2(VN_OPERATOR_CONTAINS, op2(VN_OPERATOR_AT, opN(VN_OPERATOR_ARRAY, tasks_), i), t));
      load = op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, constant(0), constant(static_cast<std::int64_t>(tasks_.size()))),
                 op2(VN_OPERATOR_LAMBDA_FUNCTION, i, term));
    } else if (c.spelling == Spelling::TwoSums) {
      std::vector<int> second;
      for (std::size_t i = 0; i < tasks_.size(); ++i) {
        (i % 2 == 0 ? terms : second).push_back(pulse(c, tasks_[i], p.heights[i], t));
      }
      load = op2(VN_OPERATOR_SUM, opN(VN_OPERATOR_SUM, terms), opN(VN_OPERATOR_SUM, second));
    } else {
      for (std::size_t i = 0; i < tasks_.size(); ++i) terms.push_back(pulse(c, tasks_[i], p.heights[i], t));
      load = opN(VN_OPERATOR_SUM, terms);
    }
    int body = -1;
    switch (c.spelling) {
      case Spelling::CapacityFirst: body = op2(VN_OPERATOR_GEQ, constant(capacity), load); break;
      case Spelling::Strict: body = op2(VN_OPERATOR_LT, load, constant(capacity + 1)); break;
      case Spelling::Offset:
        body = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, load, constant(2)), constant(capacity + 2));
        break;
      case Spelling::Table: {
        std::vector<int> entries;
        for (const std::int64_t v : p.capacity) entries.push_back(constant(v));
        body = op2(VN_OPERATOR_LEQ, load, op2(VN_OPERATOR_AT, opN(VN_OPERATOR_ARRAY, entries), t));
        break;
      }
      case Spelling::TableStrictOffset:
        body = op2(VN_OPERATOR_LT, load, op2(VN_OPERATOR_SUM, machineRow(p, t), constant(1)));
        break;
      case Spelling::TableOffsetFirst:
        body = op2(VN_OPERATOR_GT, op2(VN_OPERATOR_SUM, machineRow(p, t), constant(1)), load);
        break;
      case Spelling::TableConstantFirst:
        body = op2(VN_OPERATOR_LT, load, op2(VN_OPERATOR_SUM, constant(1), machineRow(p, t)));
        break;
      case Spelling::TableOffsetBothSides:
        body = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, load, constant(1)),
                   op2(VN_OPERATOR_SUM, machineRow(p, t), constant(1)));
        break;
      case Spelling::TableOffsetMirrored:
        body = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUM, machineRow(p, t), constant(3)),
                   op2(VN_OPERATOR_SUM, load, constant(3)));
        break;
      case Spelling::TableSlackDoubled:
        body = op2(VN_OPERATOR_GEQ, scaled(2, op2(VN_OPERATOR_SUB, machineRow(p, t), load)), constant(0));
        break;
      case Spelling::SlackDoubled:
      case Spelling::SlackDoubledIif:
        body = op2(VN_OPERATOR_GEQ, scaled(2, op2(VN_OPERATOR_SUB, constant(capacity), load)), constant(0));
        break;
      case Spelling::SlackTripledFirst:
        body = op2(VN_OPERATOR_LEQ, constant(0), scaled(3, op2(VN_OPERATOR_SUB, constant(capacity), load)));
        break;
      case Spelling::SlackHalved:
        body = op2(VN_OPERATOR_GEQ,
                   op2(VN_OPERATOR_PROD, vn_create_double_constant(m_, 0.5), op2(VN_OPERATOR_SUB, constant(capacity), load)),
                   constant(0));
        break;
      case Spelling::SlackNegatedDoubled:
        body = op2(VN_OPERATOR_GEQ, scaled(-2, op2(VN_OPERATOR_SUB, load, constant(capacity))), constant(0));
        break;
      case Spelling::DoubledStrict:
        body = op2(VN_OPERATOR_LT, scaled(2, load), constant(2 * capacity + 1));
        break;
      default: body = op2(VN_OPERATOR_LEQ, load, constant(capacity)); break;
    }
    return op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(0), constant(p.horizon)),
               op2(VN_OPERATOR_LAMBDA_FUNCTION, t, body));
  }

  int scaled(std::int64_t factor, int x) { return op2(VN_OPERATOR_PROD, constant(factor), x); }

  // cap[1][t] of a table of two machines by the times of [0, horizon),
  // whose row 1 is the capacity of `p` and row 0 a larger one.
  int machineRow(const Instance& p, int t) {
    std::vector<int> rows;
    for (std::int64_t m = 0; m < 2; ++m) {
      std::vector<int> entries;
      for (const std::int64_t v : p.capacity) entries.push_back(constant(m == 0 ? v + 2 : v));
      rows.push_back(opN(VN_OPERATOR_ARRAY, entries));
    }
    return op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, opN(VN_OPERATOR_ARRAY, rows), constant(1)), t);
  }

  int minimizeMakespan() {
    std::vector<int> ends;
    for (const int task : tasks_) ends.push_back(op1(VN_OPERATOR_END, task));
    const int makespan = opN(VN_OPERATOR_MAX, ends);
    vn_add_objective(m_, makespan, VN_OBJECTIVE_MINIMIZE);
    return makespan;
  }

  Values starts(VnSolution* solution) const {
    Values out;
    for (const int task : tasks_) out.push_back(vn_solution_interval_value(solution, task).start);
    return out;
  }

  // Closes, sets the objective's threshold and solves: the search must
  // run ("does not handle" never logged) and return a schedule.
  VnSolution* solveToThreshold(std::int64_t threshold) {
    vn_close(m_);
    vn_set_int_objective_threshold(m_, 0, threshold);
    vn_solve(m_);
    expectNoError();
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    EXPECT_GT(vn_attrs_get_llong(vn_stats(m_), "nbIterations"), 0) << log_;
    VnSolution* solution = vn_best_solution(m_);
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status << "\n" << log_;
    return solution;
  }

  std::int64_t statistic(const std::string& name) {
    VnAttributes* stats = vn_stats(m_);
    return vn_attrs_is_defined(stats, name.c_str()) ? vn_attrs_get_int(stats, name.c_str()) : -1;
  }

  std::vector<int> tasks_;
};

class LocalSearchCumulSolveTest : public CumulModelFixture, public ::testing::WithParamInterface<CumulCase> {};

// The five tasks of length 3 in [0, 30] on a resource of capacity 2: three
// rounds of two tasks, makespan 9.
TEST_F(LocalSearchCumulSolveTest, FiveTasksOnACapacityOfTwoReachTheirOptimum) {
  OptimizerPtr o = searchAlone(100000);
  Instance p;
  p.lengths.assign(5, 3);
  p.heights.assign(5, 1);
  p.horizon = 30;
  p.capacity.assign(30, 2);
  addTasks(p);
  const int capacity = capacityConstraint(CumulCase{"contains", Spelling::Contains, true}, p);
  vn_add_constraint(m_, capacity);
  const int makespan = minimizeMakespan();
  VnSolution* solution = solve(m_);

  EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), 1) << log_;
  const Values s = starts(solution);
  EXPECT_EQ(firstBreak(p, s), p.horizon) << p << "\n" << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, capacity), 1) << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, makespan), 9) << toString(s);
}

TEST_P(LocalSearchCumulSolveTest, EachSpellingOfTheCapacityIsKeptBySearchAlone) {
  const CumulCase& c = GetParam();
  OptimizerPtr o = searchAlone(100000);
  const Instance p = caseInstance(c);
  addTasks(p);
  const int capacity = capacityConstraint(c, p);
  vn_add_constraint(m_, capacity);
  const int makespan = minimizeMakespan();
  VnSolution* solution = solve(m_);

  EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), c.rule ? 1 : 0) << log_;
  const std::size_t line = log_.find("<ls...> No cumul rule from cumulative node ");
  if (c.stop == nullptr) {
    EXPECT_EQ(line, std::string::npos) << log_;
  } else {
    ASSERT_NE(line, std::string::npos) << log_;
    const std::string text = log_.substr(line, log_.find('\n', line) - line);
    EXPECT_NE(text.find(std::string(" (") + c.stop + ") is no sum of pulses of interval decisions"), std::string::npos)
        << text;
  }
  const Values s = starts(solution);
  EXPECT_EQ(firstBreak(p, s), p.horizon) << p << "\n" << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, capacity), 1) << p << "\n" << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, makespan), optimumByEnumeration(p)) << p << "\n" << toString(s);
}

// A capacity given by an integer decision, and a least load (a limit from
// below), are no capacities the cumul rule keeps: the verbose log names the
// capacity operand that stopped its reading, and the search alone still
// keeps the constraint, as the model's own evaluation and the load
// recomputed here say.
TEST_F(LocalSearchCumulSolveTest, ACapacityDecisionOrALeastLoadNamesWhatStoppedTheRule) {
  struct Case {
    const char* label;
    bool leastLoad;
    const char* why;
  };
  const Case cases[] = {{"capacity decision", false, " is a capacity given by an expression, no constant or table"},
                        {"least load", true, " is no limit from above"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log_.clear();
    tasks_.clear();
    OptimizerPtr o = searchAlone(20000);
    const Instance p = caseInstance(CumulCase{"contains", Spelling::Contains, true});
    addTasks(p);
    const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      terms.push_back(pulse(CumulCase{"contains", Spelling::Contains, true}, tasks_[i], p.heights[i], t));
    }
    const int load = opN(VN_OPERATOR_SUM, terms);
    const int capacity = op2(VN_OPERATOR_INT, constant(2), constant(3));
    // At least one task runs at every time of [0, 10).
    constexpr std::int64_t kLeastEnd = 10;
    const int body = c.leastLoad ? op2(VN_OPERATOR_GEQ, load, constant(1)) : op2(VN_OPERATOR_LEQ, load, capacity);
    const int range = op2(VN_OPERATOR_RANGE, constant(0), constant(c.leastLoad ? kLeastEnd : p.horizon));
    const int constraint = op2(VN_OPERATOR_AND, range, op2(VN_OPERATOR_LAMBDA_FUNCTION, t, body));
    vn_add_constraint(m_, constraint);
    minimizeMakespan();
    VnSolution* solution = solve(m_);

    EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), 0) << log_;
    const std::size_t line = log_.find("<ls...> No cumul rule from cumulative node ");
    ASSERT_NE(line, std::string::npos) << log_;
    const std::string text = log_.substr(line, log_.find('\n', line) - line);
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
    const Values s = starts(solution);
    EXPECT_EQ(vn_solution_int_value(solution, constraint), 1) << toString(s);
    const std::int64_t limit = c.leastLoad ? p.capacity.front() : vn_solution_int_value(solution, capacity);
    for (std::int64_t time = 0; time < p.horizon; ++time) {
      std::int64_t used = 0;
      for (std::size_t i = 0; i < s.size(); ++i) used += s[i] <= time && time < s[i] + p.lengths[i] ? p.heights[i] : 0;
      if (c.leastLoad) {
        if (time < kLeastEnd) {
          EXPECT_GE(used, 1) << "at " << time << ", " << toString(s);
        }
      } else {
        EXPECT_LE(used, limit) << "at " << time << ", " << toString(s);
      }
    }
  }
}

// A load that is no sum of pulses, the pulses plus a decision of their
// own, gets no cumul rule: the verbose log names the comparison that
// reads the pulses, and the search alone still keeps the constraint.
TEST_F(LocalSearchCumulSolveTest, ALoadWithAnotherTermNamesItsComparison) {
  OptimizerPtr o = searchAlone(20000);
  const Instance p = caseInstance(CumulCase{"contains", Spelling::Contains, true});
  addTasks(p);
  const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
  std::vector<int> terms;
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    terms.push_back(pulse(CumulCase{"contains", Spelling::Contains, true}, tasks_[i], p.heights[i], t));
  }
  const int x = op2(VN_OPERATOR_INT, constant(0), constant(1));
  terms.push_back(x);
  const int body = op2(VN_OPERATOR_LEQ, opN(VN_OPERATOR_SUM, terms), constant(p.capacity.front()));
  const int constraint = op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(0), constant(p.horizon)),
                             op2(VN_OPERATOR_LAMBDA_FUNCTION, t, body));
  vn_add_constraint(m_, constraint);
  minimizeMakespan();
  VnSolution* solution = solve(m_);

  EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), 0) << log_;
  const std::size_t line = log_.find("<ls...> No cumul rule from constraint node ");
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(": its comparison node "), std::string::npos) << text;
  EXPECT_NE(text.find(" (leq) reads pulses of intervals at the time in no load against a capacity"), std::string::npos)
      << text;
  const Values s = starts(solution);
  EXPECT_EQ(vn_solution_int_value(solution, constraint), 1) << toString(s);
  const std::int64_t extra = vn_solution_int_value(solution, x);
  for (std::int64_t time = 0; time < p.horizon; ++time) {
    std::int64_t used = extra;
    for (std::size_t i = 0; i < s.size(); ++i) used += s[i] <= time && time < s[i] + p.lengths[i] ? p.heights[i] : 0;
    EXPECT_LE(used, p.capacity.front()) << "at " << time << ", " << toString(s);
  }
}

// A capacity that reads the time through anything but a table entry plus a
// constant (a scaled entry, an entry plus a decision) is no capacity the
// cumul rule keeps: the verbose log names that capacity, and the search
// alone still keeps the constraint.
TEST_F(LocalSearchCumulSolveTest, ACapacityReadThroughAnExpressionOfTheTimeIsNamedInTheLog) {
  struct Case {
    const char* label;
    bool scaled;
  };
  for (const Case c : {Case{"scaled entry", true}, Case{"entry plus a decision", false}}) {
    SCOPED_TRACE(c.label);
    log_.clear();
    tasks_.clear();
    OptimizerPtr o = searchAlone(20000);
    const CumulCase spelling{"tableStrictOffset", Spelling::TableStrictOffset, true};
    const Instance p = caseInstance(spelling);
    addTasks(p);
    const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    for (std::size_t i = 0; i < tasks_.size(); ++i) terms.push_back(pulse(spelling, tasks_[i], p.heights[i], t));
    const int load = opN(VN_OPERATOR_SUM, terms);
    const int extra = op2(VN_OPERATOR_INT, constant(0), constant(1));
    const int capacity = c.scaled ? op2(VN_OPERATOR_PROD, constant(2), machineRow(p, t))
                                  : op2(VN_OPERATOR_SUM, machineRow(p, t), extra);
    const int constraint = op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(0), constant(p.horizon)),
                               op2(VN_OPERATOR_LAMBDA_FUNCTION, t, op2(VN_OPERATOR_LT, load, capacity)));
    vn_add_constraint(m_, constraint);
    minimizeMakespan();
    VnSolution* solution = solve(m_);

    EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), 0) << log_;
    const std::size_t line = log_.find("<ls...> No cumul rule from constraint node ");
    ASSERT_NE(line, std::string::npos) << log_;
    const std::string text = log_.substr(line, log_.find('\n', line) - line);
    EXPECT_NE(text.find(") reads the time through an expression, no constant, table entry or table entry plus a constant"),
              std::string::npos)
        << text;
    EXPECT_EQ(vn_solution_int_value(solution, constraint), 1) << toString(starts(solution));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalSearchCumulSolveTest,
    ::testing::Values(CumulCase{"contains", Spelling::Contains, true},
                      CumulCase{"capacityFirst", Spelling::CapacityFirst, true},
                      CumulCase{"strict", Spelling::Strict, true}, CumulCase{"offset", Spelling::Offset, true},
                      CumulCase{"capacityTable", Spelling::Table, true},
                      CumulCase{"boundsPair", Spelling::BoundsPair, false, "int_cumul"},
                      CumulCase{"steps", Spelling::Steps, false, "step_cumul"}, CumulCase{"twoSums", Spelling::TwoSums, true},
                      CumulCase{"rangeSum", Spelling::RangeSum, false},
                      CumulCase{"tableStrictOffset", Spelling::TableStrictOffset, true},
                      CumulCase{"tableOffsetFirst", Spelling::TableOffsetFirst, true},
                      CumulCase{"tableConstantFirst", Spelling::TableConstantFirst, true},
                      CumulCase{"tableOffsetBothSides", Spelling::TableOffsetBothSides, true},
                      CumulCase{"tableOffsetMirrored", Spelling::TableOffsetMirrored, true},
                      CumulCase{"tableSlackDoubled", Spelling::TableSlackDoubled, true},
                      CumulCase{"slackDoubled", Spelling::SlackDoubled, true},
                      CumulCase{"slackTripledFirst", Spelling::SlackTripledFirst, true},
                      CumulCase{"slackHalved", Spelling::SlackHalved, true},
                      CumulCase{"slackNegatedDoubled", Spelling::SlackNegatedDoubled, true},
                      CumulCase{"slackDoubledIif", Spelling::SlackDoubledIif, true},
                      CumulCase{"doubledStrict", Spelling::DoubledStrict, true}),
    [](const ::testing::TestParamInfo<CumulCase>& info) { return std::string(info.param.label); });


// The search alone until it reaches a schedule: the horizon as the
// objective's threshold ends the solve at the first schedule, and the
// time limit (generous: the search needs far less) bounds a search that
// finds none.
TEST_F(LocalSearchCumulSolveTest, AThirtyTaskProjectReachesASchedule) {
  OptimizerPtr o = searchAlone(std::numeric_limits<std::int64_t>::max());
  vn_attrs_set_int(vn_params(m_), "timeLimit", 120);
  const cm::Project p = cm::randomProject(11);
  const int makespan = cm::buildProject(m_, p, tasks_);
  VnSolution* solution = solveToThreshold(p.horizon);

  EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), 4) << log_;
  const Values s = starts(solution);
  EXPECT_EQ(cm::projectBreak(p, s), "") << p << "\n" << toString(s);
  EXPECT_LE(vn_solution_int_value(solution, makespan), p.horizon) << p << "\n" << toString(s);
}

TEST_F(LocalSearchCumulSolveTest, AFlexibleJobShopWithMachinesOfCapacityTwoReachesASchedule) {
  OptimizerPtr o = searchAlone(std::numeric_limits<std::int64_t>::max());
  vn_attrs_set_int(vn_params(m_), "timeLimit", 120);
  const cm::FlexibleShop f = cm::randomShop(5);
  const cm::ShopModel model = cm::buildShop(m_, f);
  VnSolution* solution = solveToThreshold(f.horizon);

  EXPECT_EQ(statistic("ls0.rules.rule_interval_cumul"), static_cast<std::int64_t>(f.machines)) << log_;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  std::ostringstream schedule;
  for (const int operation : model.operations) {
    const VnInterval v = vn_solution_interval_value(solution, operation);
    spans.emplace_back(v.start, v.end);
    schedule << " [" << v.start << ", " << v.end << ")";
  }
  std::vector<std::vector<std::size_t>> onMachine(f.machines);
  for (std::size_t k = 0; k < f.machines; ++k) {
    VnCollection* set = vn_solution_collection_value(solution, model.machines[k]);
    for (int j = 0; j < vn_collection_count(set); ++j) onMachine[k].push_back(static_cast<std::size_t>(vn_collection_get(set, j)));
  }
  EXPECT_EQ(cm::shopBreak(f, spans, onMachine), "") << f << "\n" << schedule.str();
  EXPECT_LE(vn_solution_int_value(solution, model.makespan), f.horizon) << f << "\n" << schedule.str();
}

// A calendar or an efficiency profile over the span of each job: the job
// runs while the calendar is open, and(T, t => C[t]); while the profile is
// at least 2, min(T, t => E[t]) >= 2; or where the profile's work over the
// job reaches an amount, sum(T, t => E[t]) >= w. The presolve reads the
// profile as a compact array over the job's window, which the search
// reads in place.
using intensity_profile_support::ProfileForm;

struct ProfileCase {
  const char* label;
  ProfileForm form;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.label; }

// Four jobs of lengths 1 to 3 released at 0 to 5 on one machine (an `or`
// of the two precedences per pair) over [0, 24).
struct ProfileInstance : intensity_profile_support::ProfileJobs {
  std::string text() const {
    std::ostringstream out;
    out << "profile";
    for (const std::int64_t v : profile) out << ' ' << v;
    for (std::size_t j = 0; j < lengths.size(); ++j) {
      out << "; job " << j << ": length " << lengths[j] << ", release " << releases[j] << ", work " << work[j];
    }
    return out.str();
  }
};

ProfileInstance randomProfileInstance(ProfileForm form, unsigned seed) {
  std::mt19937 draw(seed);
  ProfileInstance p;
  intensity_profile_support::drawProfileJobs(draw, form, p);
  return p;
}

class LocalSearchProfileSolveTest : public CumulModelFixture,
                                    public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(LocalSearchProfileSolveTest, JobsWithinTheirProfilesReachTheEnumeratedMakespan) {
  const ProfileCase& c = GetParam();
  // The first instance of the seed's sequence that has a schedule.
  ProfileInstance p;
  for (unsigned seed = 1; seed < 100; ++seed) {
    p = randomProfileInstance(c.form, seed);
    if (intensity_profile_support::leastMakespan(p) > 0) break;
  }
  const std::int64_t optimum = intensity_profile_support::leastMakespan(p);
  ASSERT_GT(optimum, 0) << p.text();
  OptimizerPtr o = searchAlone(100000);
  const int profile = vn_create_int_const_array(m_, p.profile.data(), static_cast<int>(p.profile.size()));
  for (std::size_t j = 0; j < p.lengths.size(); ++j) {
    const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(ProfileInstance::kHorizon));
    tasks_.push_back(job);
    vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, job), constant(p.lengths[j])));
    vn_add_constraint(m_, op2(VN_OPERATOR_LEQ, constant(p.releases[j]), op1(VN_OPERATOR_START, job)));
    const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int f = op2(VN_OPERATOR_LAMBDA_FUNCTION, t, op2(VN_OPERATOR_AT, profile, t));
    switch (c.form) {
      case ProfileForm::OpenCalendar: vn_add_constraint(m_, op2(VN_OPERATOR_AND, job, f)); break;
      case ProfileForm::EfficiencyAtLeastTwo:
        vn_add_constraint(m_, op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_MIN, job, f), constant(2)));
        break;
      case ProfileForm::WorkAtLeast:
        vn_add_constraint(m_, op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_SUM, job, f), constant(p.work[j])));
        break;
    }
  }
  for (std::size_t a = 0; a < tasks_.size(); ++a) {
    for (std::size_t b = a + 1; b < tasks_.size(); ++b) {
      vn_add_constraint(m_, op2(VN_OPERATOR_OR,
                                op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_END, tasks_[a]), op1(VN_OPERATOR_START, tasks_[b])),
                                op2(VN_OPERATOR_LEQ, op1(VN_OPERATOR_END, tasks_[b]), op1(VN_OPERATOR_START, tasks_[a]))));
    }
  }
  const int makespan = minimizeMakespan();
  VnSolution* solution = solve(m_);

  const Values s = starts(solution);
  for (std::size_t j = 0; j < s.size(); ++j) EXPECT_TRUE(p.fits(j, s[j])) << p.text() << "\n" << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum) << p.text() << "\n" << toString(s);
}

INSTANTIATE_TEST_SUITE_P(Profiles, LocalSearchProfileSolveTest,
                         ::testing::Values(ProfileCase{"openCalendar", ProfileForm::OpenCalendar},
                                           ProfileCase{"efficiencyAtLeastTwo", ProfileForm::EfficiencyAtLeastTwo},
                                           ProfileCase{"workAtLeast", ProfileForm::WorkAtLeast}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_cumul_solve_test
}  // namespace vorlan::test
