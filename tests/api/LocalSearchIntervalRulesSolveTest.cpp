// Interval models whose constraints the rules network of the local search
// takes, as a host sees them through libvorlan.so with every other engine
// off ("minlp", "vrp" and "scheduling" 0): precedences end(a) + d <=
// start(b) (rule_interval_leq), release dates, deadlines and length bounds
// read from integer decisions (rule_start, rule_end, rule_length) and pairs
// kept apart by an `or` of two precedences (rule_choice). Each model gets
// its rules, listed in the report of rules at "lsVerbosity" 2 and in the
// statistics, and the search alone reaches the optimum a brute force over
// every assignment of the windows and integers gives. The searches are
// bounded by iterations with a fixed seed, never by time.
//
// A release date, deadline or length bound that is a constant reaches the
// search as a bound of the interval's domain, not as a rule, hence the
// integer decisions.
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
#include "api/IntervalModels.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_interval_rules_solve_test {

namespace im = interval_models;
using local_search_solve_support::intDecision;
using local_search_solve_support::LocalSearchSolveFixture;
using local_search_solve_support::reportedCount;

using Values = std::vector<std::int64_t>;

// A relation between the intervals and the integer decisions: how it is
// written through vn_* and whether it holds at a point.
struct Relation {
  std::string text;
  std::function<int(VnOptimizer*, const std::vector<int>& intervals, const std::vector<int>& integers)> build;
  std::function<bool(const std::vector<im::Value>&, const Values&)> holds;
};

// Interval decisions with their own constraints (`intervals`), integer
// decisions in [lo, hi], relations between both, and the objective: the
// intervals' objective plus the weighted integers, minimised.
struct Model {
  im::Model intervals;
  std::vector<std::pair<std::int64_t, std::int64_t>> integers;
  std::vector<Relation> relations;
  Values weights;  // one per integer
};

std::string toString(const Model& m) {
  std::ostringstream os;
  os << im::toString(m.intervals);
  for (std::size_t j = 0; j < m.integers.size(); ++j) {
    os << "x" << j << " integer in [" << m.integers[j].first << ", " << m.integers[j].second << "], weight "
       << m.weights[j] << " in the objective\n";
  }
  for (const Relation& r : m.relations) os << "constraint " << r.text << "\n";
  return os.str();
}

std::string toString(const std::vector<im::Value>& windows, const Values& integers) {
  std::ostringstream os;
  os << im::toString(windows);
  for (std::size_t j = 0; j < integers.size(); ++j) os << ", x" << j << " = " << integers[j];
  return os.str();
}

// The largest interval position `e` reads, -1 for none.
int lastInterval(const im::Expr& e) {
  int last = -1;
  switch (e.kind) {
    case im::Kind::Start:
    case im::Kind::End:
    case im::Kind::Length:
    case im::Kind::Presence:
      last = static_cast<int>(e.index);
      break;
    case im::Kind::Capacity:
      for (const im::Usage& u : e.usages) last = std::max(last, u.interval);
      break;
    default:
      break;
  }
  for (const im::ExprPtr& o : e.operands) last = std::max(last, lastInterval(*o));
  return last;
}

std::int64_t objectiveOf(const Model& m, const std::vector<im::Value>& windows, const Values& integers) {
  std::int64_t f = im::evaluate(*m.intervals.objective, windows);
  if (f == im::kUndefined) return f;
  for (std::size_t j = 0; j < integers.size(); ++j) f += m.weights[j] * integers[j];
  return f;
}

bool holds(const Model& m, const std::vector<im::Value>& windows, const Values& integers) {
  if (!im::isFeasible(m.intervals, windows)) return false;
  for (const Relation& r : m.relations) {
    if (!r.holds(windows, integers)) return false;
  }
  return true;
}

// The least objective over every assignment: for each value of the
// integers, the intervals placed one after the other over every window of
// their domains (present or, when optional, absent), each interval
// constraint checked as soon as its last interval is placed, the relations
// and the objective at the end. max() when none is feasible.
class BruteForce {
public:
  explicit BruteForce(const Model& m) : m_(m), byLast_(std::max<std::size_t>(m.intervals.intervals.size(), 1)) {
    for (const im::ExprPtr& c : m.intervals.constraints) {
      const int last = lastInterval(*c);
      byLast_[static_cast<std::size_t>(std::max(last, 0))].push_back(c.get());
    }
  }

  std::int64_t optimum() {
    integers_.assign(m_.integers.size(), 0);
    windows_.assign(m_.intervals.intervals.size(), im::Value{});
    overIntegers(0);
    return best_;
  }

private:
  void overIntegers(std::size_t j) {
    if (j == integers_.size()) {
      place(0);
      return;
    }
    for (std::int64_t v = m_.integers[j].first; v <= m_.integers[j].second; ++v) {
      integers_[j] = v;
      overIntegers(j + 1);
    }
  }

  void place(std::size_t i) {
    if (i == windows_.size()) {
      if (!holds(m_, windows_, integers_)) return;
      const std::int64_t f = objectiveOf(m_, windows_, integers_);
      if (f != im::kUndefined) best_ = std::min(best_, f);
      return;
    }
    const im::IntervalDecision& d = m_.intervals.intervals[i];
    const auto tryWindow = [&](im::Value v) {
      windows_[i] = v;
      for (const im::Expr* c : byLast_[i]) {
        if (im::evaluate(*c, windows_) != 1) return;
      }
      place(i + 1);
    };
    if (d.optional) tryWindow(im::Value{0, -1});
    for (std::int64_t s = d.lo; s <= d.hi; ++s) {
      for (std::int64_t e = s; e <= d.hi; ++e) tryWindow(im::Value{s, e});
    }
  }

  const Model& m_;
  std::vector<std::vector<const im::Expr*>> byLast_;
  Values integers_;
  std::vector<im::Value> windows_;
  std::int64_t best_ = std::numeric_limits<std::int64_t>::max();
};

class LocalSearchIntervalRulesSolveTest : public LocalSearchSolveFixture {
protected:
  // The local search alone on one thread, the scheduling engine off too,
  // writing the report of rules.
  OptimizerPtr intervalSearch(std::int64_t iterations) { return searchWithoutScheduling(2, 5, iterations, 60); }

  // Builds and solves `model`: the report and the statistics count at
  // least one rule of each of `rules`, the search moved, and the best
  // solution satisfies the model and reaches `optimum`.
  void solveAndCheck(const Model& model, std::int64_t optimum, const std::vector<const char*>& rules,
                     std::int64_t iterations) {
    SCOPED_TRACE(toString(model));
    OptimizerPtr o = intervalSearch(iterations);
    VnOptimizer* m = o.get();
    im::Model own = model.intervals;
    own.objective = nullptr;
    const im::Built built = im::build(m, own);
    std::vector<int> integers;
    for (const auto& [lo, hi] : model.integers) integers.push_back(intDecision(m, lo, hi));
    for (const Relation& r : model.relations) vn_add_constraint(m, r.build(m, built.intervals, integers));
    std::vector<int> terms{im::build(m, *model.intervals.objective, built.intervals)};
    for (std::size_t j = 0; j < integers.size(); ++j) {
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, model.weights[j]),
                                             integers[j]));
    }
    const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    runSearch(m);
    EXPECT_EQ(log_.find("Local search does not apply"), std::string::npos) << log_;
    VnAttributes* statistics = vn_stats(m);
    for (const char* rule : rules) {
      EXPECT_GT(reportedCount(log_, rule), 0) << rule << "\n" << log_;
      EXPECT_EQ(vn_attrs_get_int(statistics, (std::string("ls0.rules.") + rule).c_str()), reportedCount(log_, rule))
          << rule;
    }
    EXPECT_GT(vn_attrs_get_llong(statistics, "ls0.heuristic.nbMoves"), 0) << log_;
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status << "\n"
                                                                                              << log_;
    const std::vector<im::Value> windows = im::read(solution, built);
    Values values;
    for (const int x : integers) values.push_back(vn_solution_int_value(solution, x));
    EXPECT_TRUE(holds(model, windows, values)) << toString(windows, values);
    EXPECT_EQ(vn_solution_int_value(solution, objective), objectiveOf(model, windows, values))
        << toString(windows, values);
    EXPECT_EQ(objectiveOf(model, windows, values), optimum) << toString(windows, values) << "\n" << log_;
    expectNoError();
  }
};

// Five intervals in [0, 22] of lengths 1 to 6 whose lengths sum to at
// least 12, chained by end(i) + 2 <= start(i + 1); the last end minimised.
// The domains' bounds only give 5 + 8: the search must stretch the
// lengths to the total and pack the chain to the left.
Model lengthBudgetChain() {
  Model m;
  std::vector<im::ExprPtr> lengths;
  for (int k = 0; k < 5; ++k) {
    m.intervals.intervals.push_back({0, 22, false});
    m.intervals.constraints.push_back(im::leq(im::constant(1), im::length(k)));
    m.intervals.constraints.push_back(im::leq(im::length(k), im::constant(6)));
    if (k > 0) {
      m.intervals.constraints.push_back(im::leq(im::sum({im::end(k - 1), im::constant(2)}), im::start(k)));
    }
    lengths.push_back(im::length(k));
  }
  m.intervals.constraints.push_back(im::leq(im::constant(12), im::sum(lengths)));
  m.intervals.objective = im::end(4);
  return m;
}

TEST_F(LocalSearchIntervalRulesSolveTest, AChainOfFivePrecedencesReachesItsLeastEnd) {
  const Model model = lengthBudgetChain();
  // By hand: the lengths' total, then the four gaps.
  const std::int64_t optimum = 12 + 4 * 2;
  ASSERT_EQ(BruteForce(model).optimum(), optimum);
  solveAndCheck(model, optimum, {"rule_interval_leq"}, 20000);
  EXPECT_EQ(reportedCount(log_, "rule_interval_leq"), 4) << log_;
}

// E(interval) >= c + k * x (geq) or E(interval) <= c + k * x, E the start,
// end or length, x an integer decision.
Relation bound(im::Kind kind, int interval, bool geq, std::int64_t c, std::int64_t k, int integer) {
  static const char* const kNames[] = {"start", "end", "length"};
  const int which = kind == im::Kind::Start ? 0 : kind == im::Kind::End ? 1 : 2;
  std::ostringstream text;
  text << kNames[which] << "(i" << interval << ") " << (geq ? ">=" : "<=") << " " << c << " + " << k << " * x"
       << integer;
  return {text.str(),
          [=](VnOptimizer* o, const std::vector<int>& intervals, const std::vector<int>& integers) {
            static constexpr int kOperators[] = {VN_OPERATOR_START, VN_OPERATOR_END, VN_OPERATOR_LENGTH};
            const int e = vn_create_expression_1(o, kOperators[which], intervals[static_cast<std::size_t>(interval)]);
            const int terms[] = {vn_create_int_constant(o, c),
                                 vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k),
                                                        integers[static_cast<std::size_t>(integer)])};
            const int rhs = vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 2);
            return vn_create_expression_2(o, geq ? VN_OPERATOR_GEQ : VN_OPERATOR_LEQ, e, rhs);
          },
          [=](const std::vector<im::Value>& windows, const Values& integers) {
            const im::Value& v = windows[static_cast<std::size_t>(interval)];
            const std::int64_t e = which == 0 ? v.start : which == 1 ? v.end : v.end - v.start;
            const std::int64_t r = c + k * integers[static_cast<std::size_t>(integer)];
            return geq ? e >= r : e <= r;
          }};
}

// Intervals in [0, horizon], of the given lengths where a length is
// above 0 and free otherwise.
im::Model intervalsOf(const std::vector<std::int64_t>& lengths, std::int64_t horizon) {
  im::Model m;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    m.intervals.push_back({0, horizon, false});
    if (lengths[i] > 0) m.constraints.push_back(im::eq(im::length(static_cast<int>(i)), im::constant(lengths[i])));
  }
  return m;
}

struct RuleCase {
  const char* label;
  const char* rule;
  std::function<Model()> model;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchIntervalRuleCaseTest : public LocalSearchIntervalRulesSolveTest,
                                        public ::testing::WithParamInterface<RuleCase> {};

TEST_P(LocalSearchIntervalRuleCaseTest, TheRelationGetsItsRuleAndTheSearchReachesTheOptimum) {
  const RuleCase& c = GetParam();
  const Model model = c.model();
  solveAndCheck(model, BruteForce(model).optimum(), {c.rule}, 20000);
}

std::vector<RuleCase> ruleCases() {
  std::vector<RuleCase> cases;
  // A of length 3 before B of length 2 in [0, 12]; A released at x in
  // [0, 6], each unit of x worth 2: A starts at x = 6.
  cases.push_back({"releaseDateFromADecision", "rule_start", [] {
                     Model m;
                     m.intervals = intervalsOf({3, 2}, 12);
                     m.intervals.constraints.push_back(im::leq(im::end(0), im::start(1)));
                     m.intervals.objective = im::end(1);
                     m.integers = {{0, 6}};
                     m.weights = {-2};
                     m.relations = {bound(im::Kind::Start, 0, true, 0, 1, 0)};
                     return m;
                   }});
  // A of length 4 and B of length 3 in [0, 14] kept apart, B due by x in
  // [3, 12], each unit of x costing 2 beside the latest end: B first, due
  // at 3.
  cases.push_back({"deadlineFromADecision", "rule_end", [] {
                     Model m;
                     m.intervals = intervalsOf({4, 3}, 14);
                     m.intervals.constraints.push_back(
                         im::anyOf({im::leq(im::end(0), im::start(1)), im::leq(im::end(1), im::start(0))}));
                     m.intervals.objective = im::max({im::end(0), im::end(1)});
                     m.integers = {{3, 12}};
                     m.weights = {2};
                     m.relations = {bound(im::Kind::End, 1, false, 0, 1, 0)};
                     return m;
                   }});
  // A then B a unit later in [0, 12], lengths free: length(A) >= x and
  // length(B) >= 6 - x for x in [1, 5]; the sum of the ends minimised.
  cases.push_back({"lengthBoundsFromADecision", "rule_length", [] {
                     Model m;
                     m.intervals = intervalsOf({0, 0}, 12);
                     m.intervals.constraints.push_back(im::leq(im::sum({im::end(0), im::constant(1)}), im::start(1)));
                     m.intervals.objective = im::sum({im::end(0), im::end(1)});
                     m.integers = {{1, 5}};
                     m.weights = {0};
                     m.relations = {bound(im::Kind::Length, 0, true, 0, 1, 0),
                                    bound(im::Kind::Length, 1, true, 6, -1, 0)};
                     return m;
                   }});
  // Three intervals of lengths 2, 3 and 1 in [0, 10], each pair kept apart
  // by or(end(a) <= start(b), end(b) <= start(a)); the sum of the ends
  // minimised: the shortest first.
  cases.push_back({"pairsApart", "rule_choice", [] {
                     Model m;
                     m.intervals = intervalsOf({2, 3, 1}, 10);
                     for (int a = 0; a < 3; ++a) {
                       for (int b = a + 1; b < 3; ++b) {
                         m.intervals.constraints.push_back(im::anyOf(
                             {im::leq(im::end(a), im::start(b)), im::leq(im::end(b), im::start(a))}));
                       }
                     }
                     m.intervals.objective = im::sum({im::end(0), im::end(1), im::end(2)});
                     return m;
                   }});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Relations, LocalSearchIntervalRuleCaseTest, ::testing::ValuesIn(ruleCases()),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_interval_rules_solve_test
}  // namespace vorlan::test
