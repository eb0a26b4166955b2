// Soundness of the mixed-integer engine on sequencing models: small random
// models of tasks ordered on one machine (a list holding every task) or two
// (a partition of the tasks over two lists), each task ending, plus the
// machine's transition time, before the next one of its list starts, with
// releases, deadlines and facts on the lists the common presolve folds into
// their domains (a forbidden position, a forbidden value, a fixed first or
// last element, a succession). Each model is solved by the MINLP task alone
// and every claim it makes (OPTIMAL, INCONSISTENT, the objective bound, the
// lists and starts it returns) is checked against an enumeration of every
// assignment and order, whose left-justified schedule is optimal for both
// objectives (the makespan and the weighted completion time grow with the
// starts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_linearization_oracle_test {

// Compares a solver's answers with a brute-force reference on small sequencing instances. An
// Instance, handwritten or random, goes to build(), which states it through the C interface, and
// to enumerate(), which computes its true optimum; checkClaims() runs both and compares them. The
// constraints therefore exist twice, as solver expressions in build() and as plain C++ in
// feasible() and factHolds(), and the two must keep the same meaning. Printing an Instance
// supplies the trace of a failing check.
enum class FactKind { ForbiddenPosition, ForbiddenValue, AbsentByIndex, FixedFirst, FixedLast, Succession };

// One extra constraint on a list. Aggregate initialisers depend on the field order kind, machine,
// value, position, next; fields that a kind doesn't read may hold any number.
struct Fact {
  FactKind kind;
  int machine;
  int value;     // the task (the predecessor of a succession)
  int position;  // ForbiddenPosition only
  int next;      // Succession only: the task right after `value`
};

// Vectors are indexed by task, and `transition` by machine, then preceding task, then following
// task. `transition` needs one entry per machine even when there are no transition times, because
// an empty inner matrix is what stands for none.
struct Instance {
  int nbTasks = 3;
  int nbMachines = 1;
  std::int64_t horizon = 20;  // starts in [release, horizon]
  std::vector<std::int64_t> duration, release, deadline, weight;
  std::vector<std::vector<std::vector<std::int64_t>>> transition;  // per machine; empty: none
  std::vector<Fact> facts;
  bool makespan = true;
};

// Declared in the namespace of Instance so that testing::Message finds it by argument-dependent
// lookup when a trace streams an instance.
std::ostream& operator<<(std::ostream& os, const Instance& in) {
  os << in.nbTasks << " tasks on " << in.nbMachines << " machine(s), horizon " << in.horizon << ", minimise "
     << (in.makespan ? "makespan" : "weighted completion") << "\n";
  for (int k = 0; k < in.nbTasks; ++k) {
    const auto u = std::size_t(k);
    os << " task " << k << ": d " << in.duration[u] << " release " << in.release[u] << " deadline "
       << in.deadline[u] << " weight " << in.weight[u] << "\n";
  }
  for (int m = 0; m < in.nbMachines; ++m) {
    if (in.transition[std::size_t(m)].empty()) continue;
    os << " machine " << m << " transitions:";
    for (const auto& row : in.transition[std::size_t(m)]) {
      os << " [";
      for (const std::int64_t t : row) os << " " << t;
      os << " ]";
    }
    os << "\n";
  }
  for (const Fact& f : in.facts) {
    os << " L" << f.machine << ": ";
    switch (f.kind) {
      case FactKind::ForbiddenPosition: os << "at(L, " << f.position << ") != " << f.value; break;
      case FactKind::ForbiddenValue: os << "contains(L, " << f.value << ") == false"; break;
      case FactKind::AbsentByIndex: os << "index_of(L, " << f.value << ") == -1"; break;
      case FactKind::FixedFirst: os << "at(L, 0) == " << f.value; break;
      case FactKind::FixedLast: os << "at(L, count(L) - 1) == " << f.value; break;
      case FactKind::Succession:
        os << "or(!contains(L, " << f.value << "), !contains(L, " << f.next << "), index_of(L, " << f.next
           << ") == index_of(L, " << f.value << ") + 1)";
        break;
    }
    os << "\n";
  }
  return os;
}

// ---- The enumeration ----

std::int64_t transitionOf(const Instance& in, int m, int a, int b) {
  // Row a is the task that ends and column b the one that follows, the same orientation as the
  // matrix lookup in build(). The outer index is read before the empty test, so a missing machine
  // entry would be out of range.
  const auto& t = in.transition[std::size_t(m)];
  return t.empty() ? 0 : t[std::size_t(a)][std::size_t(b)];
}

// The reference meaning of each fact, evaluated on concrete lists. Both the enumeration and the
// check of returned solutions depend on it, so a change to a fact in build() needs the same change
// here.
bool factHolds(const Fact& f, const std::vector<std::vector<int>>& lists) {
  const std::vector<int>& l = lists[std::size_t(f.machine)];
  const auto pos = [&l](int v) {
    const auto it = std::find(l.begin(), l.end(), v);
    return it == l.end() ? -1 : int(it - l.begin());
  };
  switch (f.kind) {
    case FactKind::ForbiddenPosition:
      // A list too short to have the position satisfies the fact; the size test also keeps the
      // subscript in range.
      return int(l.size()) <= f.position || l[std::size_t(f.position)] != f.value;
    // The two kinds mean the same thing and differ only in the expression build() posts, so they
    // share one test.
    case FactKind::ForbiddenValue:
    case FactKind::AbsentByIndex: return pos(f.value) == -1;
    // An empty list fails a fixed first or last element: the fact also forces the machine to
    // receive at least that task.
    case FactKind::FixedFirst: return !l.empty() && l.front() == f.value;
    case FactKind::FixedLast: return !l.empty() && l.back() == f.value;
    case FactKind::Succession: {
      const int a = pos(f.value), b = pos(f.next);
      // The succession binds only when both tasks are on this list. With list [2, 0, 1], value 2
      // and next 0 the positions are 0 and 1, so it holds; with next 1 the position is 2 and it
      // fails.
      return a == -1 || b == -1 || b == a + 1;
    }
  }
  return false;
}

// Computes the objective from the starts alone, independently of the solver's own value. Zero is a
// neutral start for the maximum too, since ends are not negative in these instances.
std::int64_t objectiveOf(const Instance& in, const std::vector<std::int64_t>& start) {
  std::int64_t value = 0;
  for (int k = 0; k < in.nbTasks; ++k) {
    const std::int64_t end = start[std::size_t(k)] + in.duration[std::size_t(k)];
    value = in.makespan ? std::max(value, end) : value + in.weight[std::size_t(k)] * end;
  }
  return value;
}

// Whether the lists and starts satisfy every constraint of the model.
bool feasible(const Instance& in, const std::vector<std::vector<int>>& lists, const std::vector<std::int64_t>& start) {
  // Counts how often each task occurs over all lists. Requiring exactly one covers both forms
  // posted by build(), the full count on one machine and the partition on two.
  std::vector<int> seen(std::size_t(in.nbTasks), 0);
  for (const auto& l : lists)
    for (const int v : l) {
      // The range test comes before the increment because returned lists may hold any value, and
      // the later lookups use these values as indices.
      if (v < 0 || v >= in.nbTasks) return false;
      ++seen[std::size_t(v)];
    }
  if (std::any_of(seen.begin(), seen.end(), [](int c) { return c != 1; })) return false;
  for (int k = 0; k < in.nbTasks; ++k) {
    const auto u = std::size_t(k);
    if (start[u] < in.release[u] || start[u] > in.horizon) return false;
    if (start[u] + in.duration[u] > in.deadline[u]) return false;
  }
  for (int m = 0; m < in.nbMachines; ++m) {
    const std::vector<int>& l = lists[std::size_t(m)];
    // Writing i + 1 < size rather than i < size - 1 matters for an empty list, where the unsigned
    // subtraction would wrap round.
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
      const int a = l[i], b = l[i + 1];
      // Checking neighbours is enough: the chain of inequalities orders the whole list.
      if (start[std::size_t(a)] + in.duration[std::size_t(a)] + transitionOf(in, m, a, b) > start[std::size_t(b)])
        return false;
    }
  }
  return std::all_of(in.facts.begin(), in.facts.end(), [&lists](const Fact& f) { return factHolds(f, lists); });
}

// The optimum over every assignment of the tasks to the machines and every
// order on each; nullopt when the model has no solution.
std::optional<std::int64_t> enumerate(const Instance& in) {
  // Stays empty until some order passes feasible(), so an instance without a solution is told
  // apart from one whose optimum is zero.
  std::optional<std::int64_t> best;
  const int n = in.nbTasks;
  int assignments = 1;
  // Gives nbMachines to the power n codes, one per assignment: two machines and three tasks make
  // 8.
  for (int k = 0; k < n; ++k) assignments *= in.nbMachines;
  for (int code = 0; code < assignments; ++code) {
    std::vector<std::vector<int>> lists(std::size_t(in.nbMachines));
    // Reads the code as digits in base nbMachines, digit k being the machine of task k. With two
    // machines and three tasks, code 5 gives digits 1, 0, 1, hence lists {1} and {0, 2}.
    for (int k = 0, c = code; k < n; ++k, c /= in.nbMachines) lists[std::size_t(c % in.nbMachines)].push_back(k);
    // Every combination of orders: permute the first list, and within it the second.
    std::sort(lists[0].begin(), lists[0].end());
    // next_permutation visits every order only when it starts from the sorted one. The do-while
    // form runs the body once for an empty list, so assignments that leave a machine idle are
    // still evaluated. Only the first two lists are permuted, so the enumeration is complete for
    // at most two machines.
    do {
      std::vector<int> second = in.nbMachines > 1 ? lists[1] : std::vector<int>{};
      std::sort(second.begin(), second.end());
      do {
        // Copies the current order of the first list; the second is then replaced by its own
        // permutation, which restarts from sorted order for each order of the first.
        std::vector<std::vector<int>> orders = lists;
        if (in.nbMachines > 1) orders[1] = second;
        std::vector<std::int64_t> start(std::size_t(n), 0);
        for (int m = 0; m < in.nbMachines; ++m) {
          const std::vector<int>& l = orders[std::size_t(m)];
          for (std::size_t i = 0; i < l.size(); ++i) {
            const auto u = std::size_t(l[i]);
            // Each task starts at its release or as soon as its predecessor and the transition
            // allow, whichever is later. Going through the list in order guarantees that start[p]
            // is final when it is read.
            start[u] = in.release[u];
            if (i > 0) {
              const auto p = std::size_t(l[i - 1]);
              start[u] = std::max(start[u], start[p] + in.duration[p] + transitionOf(in, m, l[i - 1], l[i]));
            }
          }
        }
        // These starts are the earliest possible for the order, so if one breaks the horizon or a
        // deadline, no other schedule with the same order can meet it.
        if (feasible(in, orders, start)) {
          const std::int64_t value = objectiveOf(in, start);
          if (!best || value < *best) best = value;
        }
      } while (std::next_permutation(second.begin(), second.end()));
    } while (std::next_permutation(lists[0].begin(), lists[0].end()));
  }
  return best;
}

// ---- The model through the C interface ----

struct Model {
  // Expression handles belonging to the optimizer passed to build(): `starts` by task, `lists` by
  // machine. checkClaims() uses them to read values back from the solution.
  std::vector<int> starts;
  std::vector<int> lists;
  int objective = -1;
};

// Posts the constraints that feasible() tests and the objective that objectiveOf() computes, and
// leaves closing the model to the caller.
Model build(VnOptimizer* o, const Instance& in) {
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int n = in.nbTasks;
  Model model;
  for (int k = 0; k < n; ++k)
    model.starts.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, c(in.release[std::size_t(k)]), c(in.horizon)));
  // The starts are gathered in an array so that they can be indexed by an expression: the task at
  // a position is itself a decision.
  const int s = vn_create_expression_n(o, VN_OPERATOR_ARRAY, model.starts.data(), n);
  const int d = vn_create_int_const_array(o, in.duration.data(), n);
  for (int m = 0; m < in.nbMachines; ++m) model.lists.push_back(vn_create_expression_1(o, VN_OPERATOR_LIST, c(n)));
  if (in.nbMachines == 1) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, model.lists[0]), c(n)));
  } else {
    vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, model.lists.data(), in.nbMachines));
  }
  for (int m = 0; m < in.nbMachines; ++m) {
    const int list = model.lists[std::size_t(m)];
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, list);
    // A single argument is used in `here` and `next` and bound by the lambda below, so one
    // expression describes every consecutive pair of this list.
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int here = vn_create_expression_2(o, VN_OPERATOR_AT, list, i);
    const int next = vn_create_expression_2(o, VN_OPERATOR_AT, list, vn_create_expression_2(o, VN_OPERATOR_SUM, i, c(1)));
    int end = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_AT, s, here),
                                     vn_create_expression_2(o, VN_OPERATOR_AT, d, here));
    const auto& t = in.transition[std::size_t(m)];
    if (!t.empty()) {
      std::vector<int> rows;
      for (const auto& row : t) rows.push_back(vn_create_int_const_array(o, row.data(), int(row.size())));
      const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), int(rows.size()));
      end = vn_create_expression_2(o, VN_OPERATOR_SUM, end, vn_create_expression_3(o, VN_OPERATOR_AT, matrix, here, next));
    }
    const int precedes = vn_create_expression_2(o, VN_OPERATOR_LEQ, end, vn_create_expression_2(o, VN_OPERATOR_AT, s, next));
    // The limit is count - 1 because the body also reads position i + 1. feasible() visits the
    // matching pairs, i = 0, 1, 2 for a list of four tasks.
    const int positions =
        vn_create_expression_2(o, VN_OPERATOR_RANGE, c(0), vn_create_expression_2(o, VN_OPERATOR_SUB, count, c(1)));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_AND, positions,
                                                vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, precedes)));
  }
  std::vector<int> ends;
  for (int k = 0; k < n; ++k) {
    const auto u = std::size_t(k);
    // A start of at most the horizon already implies an end of at most horizon + duration, so a
    // looser deadline adds nothing. With horizon 20 and duration 2, a deadline of 22 posts no
    // constraint and 21 does.
    if (in.deadline[u] < in.horizon + in.duration[u])
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ,
                                                  vn_create_expression_2(o, VN_OPERATOR_SUM, model.starts[u], c(in.duration[u])),
                                                  c(in.deadline[u])));
    const int e = vn_create_expression_2(o, VN_OPERATOR_SUM, model.starts[u], c(in.duration[u]));
    ends.push_back(in.makespan ? e : vn_create_expression_2(o, VN_OPERATOR_PROD, c(in.weight[u]), e));
  }
  for (const Fact& f : in.facts) {
    const int list = model.lists[std::size_t(f.machine)];
    const auto contains = [&](int v) { return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, list, c(v)); };
    const auto indexOf = [&](int v) { return vn_create_expression_2(o, VN_OPERATOR_INDEXOF, list, c(v)); };
    // Each kind must assign this before it is posted below; a new FactKind needs a case here, in
    // factHolds() and in the printer.
    int constraint = -1;
    switch (f.kind) {
      case FactKind::ForbiddenPosition:
        // Only with a list of every task, whose position is always defined.
        constraint = vn_create_expression_2(o, VN_OPERATOR_NEQ,
                                            vn_create_expression_2(o, VN_OPERATOR_AT, list, c(f.position)), c(f.value));
        break;
      case FactKind::ForbiddenValue:
        constraint = vn_create_expression_2(o, VN_OPERATOR_EQ, contains(f.value), c(0));
        break;
      case FactKind::AbsentByIndex:
        constraint = vn_create_expression_2(o, VN_OPERATOR_EQ, indexOf(f.value), c(-1));
        break;
      case FactKind::FixedFirst:
        constraint = vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_2(o, VN_OPERATOR_AT, list, c(0)), c(f.value));
        break;
      case FactKind::FixedLast: {
        const int last = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_1(o, VN_OPERATOR_COUNT, list), c(1));
        constraint = vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_2(o, VN_OPERATOR_AT, list, last), c(f.value));
        break;
      }
      // The two negated memberships are needed because an absent task has index -1. Without them,
      // a missing `value` would force `next` to index -1 + 1 = 0, that is, to the front of the
      // list.
      case FactKind::Succession: {
        const int follows = vn_create_expression_2(o, VN_OPERATOR_EQ, indexOf(f.next),
                                                   vn_create_expression_2(o, VN_OPERATOR_SUM, indexOf(f.value), c(1)));
        const int operands[] = {vn_create_expression_1(o, VN_OPERATOR_NOT, contains(f.value)),
                                vn_create_expression_1(o, VN_OPERATOR_NOT, contains(f.next)), follows};
        constraint = vn_create_expression_n(o, VN_OPERATOR_OR, operands, 3);
        break;
      }
    }
    vn_add_constraint(o, constraint);
  }
  model.objective = in.makespan ? vn_create_expression_n(o, VN_OPERATOR_MAX, ends.data(), n)
                                : vn_create_expression_n(o, VN_OPERATOR_SUM, ends.data(), n);
  vn_add_objective(o, model.objective, VN_OBJECTIVE_MINIMIZE);
  return model;
}

// The log writer is given the address of `log`, so the string must outlive the returned optimizer.
OptimizerPtr minlpOnly(std::string& log) {
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  // The other engines are switched off so that a solution or bound can be attributed to the one
  // under test.
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "bb", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "minlp", 1);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 20);
  return o;
}

// The claims the MINLP task makes about the instance, checked against the
// enumeration. Returns whether the task made a claim (a solution or a proof
// that none exists).
bool checkClaims(const Instance& in) {
  // Declared before the optimizer so that it is destroyed after it. The checks below are EXPECT
  // macros, since the fatal ASSERT ones can't be used in a function returning bool.
  std::string log;
  OptimizerPtr owner = minlpOnly(log);
  VnOptimizer* o = owner.get();
  const Model model = build(o, in);
  vn_close(o);
  expectNoError();
  vn_solve(o);
  expectNoError();
  const std::optional<std::int64_t> optimum = enumerate(in);
  // The message is built here, after the solve, so it contains the log written up to this point.
  SCOPED_TRACE(testing::Message() << "optimum " << (optimum ? std::to_string(*optimum) : "none") << "\nlog:\n" << log);
  VnSolution* solution = vn_best_solution(o);
  if (solution == nullptr) return false;
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
    EXPECT_FALSE(optimum.has_value()) << "claimed inconsistent";
    return true;
  }
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) {
    // No feasible solution found: the bound it proves still holds.
    if (optimum) {
      // When minimising, a valid bound lies at or below the optimum. Without an optimum there is
      // nothing to compare with, and in both cases the model counts as unclaimed.
      EXPECT_LE(vn_solution_int_objective_bound(solution, 0), *optimum) << "bound above the optimum";
    }
    return false;
  }
  std::vector<std::vector<int>> lists;
  for (const int list : model.lists) {
    VnCollection* collection = vn_solution_collection_value(solution, list);
    std::vector<int> values;
    // A null collection is read as an empty list; any task missing as a result is caught by
    // feasible().
    if (collection != nullptr)
      for (int k = 0; k < vn_collection_count(collection); ++k) values.push_back(int(vn_collection_get(collection, k)));
    lists.push_back(values);
  }
  std::vector<std::int64_t> start;
  for (const int s : model.starts) start.push_back(vn_solution_int_value(solution, s));
  std::ostringstream shown;
  for (const auto& l : lists) {
    shown << "[";
    for (const int v : l) shown << " " << v;
    shown << " ] ";
  }
  shown << "starts";
  for (const std::int64_t v : start) shown << " " << v;
  SCOPED_TRACE(testing::Message() << "returned " << shown.str());
  EXPECT_TRUE(feasible(in, lists, start)) << "returned solution violates the model";
  const std::int64_t value = vn_solution_int_value(solution, model.objective);
  // Compares the solver's objective expression with a recomputation from its starts, which catches
  // a value inconsistent with the schedule even when the schedule is feasible.
  EXPECT_EQ(value, objectiveOf(in, start)) << "objective value disagrees with the returned starts";
  EXPECT_TRUE(optimum.has_value()) << "solution returned for a model without one";
  // EXPECT_TRUE doesn't stop the function, so this return prevents the dereferences below from
  // reading an empty optional.
  if (!optimum) return true;
  EXPECT_GE(value, *optimum);
  EXPECT_LE(vn_solution_int_objective_bound(solution, 0), *optimum) << "bound above the optimum";
  // Equality is required only with a proof of optimality; a merely feasible solution may be worse
  // than the optimum.
  if (status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(value, *optimum) << "claimed optimal";
  }
  return true;
}

// ---- Instances ----

Instance randomInstance(std::mt19937& rng) {
  // All draws share one generator, so adding, removing or reordering a draw changes every instance
  // that follows.
  const auto draw = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance in;
  in.nbTasks = draw(2, 4);
  in.nbMachines = draw(1, 2);
  // The smallest horizon, 6, exceeds the largest release, 5, so each start domain [release,
  // horizon] is non-empty.
  in.horizon = draw(6, 14);
  in.makespan = draw(0, 1) == 0;
  for (int k = 0; k < in.nbTasks; ++k) {
    in.duration.push_back(draw(1, 4));
    in.release.push_back(draw(0, 2) == 0 ? draw(1, 5) : 0);
    in.weight.push_back(draw(1, 3));
    const std::int64_t free = in.horizon + in.duration.back();
    // About one task in three gets a deadline leaving 0 to 8 units of slack after its earliest
    // end, capped at the value the horizon implies. With horizon 8, release 2 and duration 3, it
    // is drawn from 5 to 13 and capped at 11. Any task alone can therefore meet its deadline.
    in.deadline.push_back(draw(0, 2) == 0 ? std::min<std::int64_t>(free, in.release.back() + in.duration.back() + draw(0, 8))
                                         : free);
  }
  // Transition times as distances between points on a line: the triangle
  // inequality holds.
  in.transition.resize(std::size_t(in.nbMachines));
  for (int m = 0; m < in.nbMachines; ++m) {
    if (draw(0, 1) == 0) continue;
    std::vector<std::int64_t> point;
    for (int k = 0; k < in.nbTasks; ++k) point.push_back(draw(0, 3));
    auto& t = in.transition[std::size_t(m)];
    t.assign(std::size_t(in.nbTasks), std::vector<std::int64_t>(std::size_t(in.nbTasks), 0));
    for (int a = 0; a < in.nbTasks; ++a)
      for (int b = 0; b < in.nbTasks; ++b)
        t[std::size_t(a)][std::size_t(b)] = std::abs(point[std::size_t(a)] - point[std::size_t(b)]);
  }
  const int nbFacts = draw(1, 3);
  for (int f = 0; f < nbFacts; ++f) {
    Fact fact{};
    fact.machine = draw(0, in.nbMachines - 1);
    fact.value = draw(0, in.nbTasks - 1);
    // Ends because there are at least two tasks. A task following itself would need an index equal
    // to itself plus one.
    do fact.next = draw(0, in.nbTasks - 1);
    while (fact.next == fact.value);
    fact.position = draw(0, in.nbTasks - 1);
    // A position is read only on a list of every task; removals only
    // where another list can take the task.
    const int kinds = in.nbMachines == 1 ? 4 : 5;
    switch (draw(0, kinds - 1)) {
      case 0: fact.kind = FactKind::FixedFirst; break;
      case 1: fact.kind = FactKind::FixedLast; break;
      case 2: fact.kind = FactKind::Succession; break;
      case 3: fact.kind = in.nbMachines == 1 ? FactKind::ForbiddenPosition : FactKind::ForbiddenValue; break;
      default: fact.kind = FactKind::AbsentByIndex; break;
    }
    // Facts are drawn independently and may contradict each other, such as two different first
    // tasks on one list, which yields instances without a solution.
    in.facts.push_back(fact);
  }
  return in;
}

// Three tasks of durations (2, 3, 4) with starts in [0, 20] on one machine,
// the makespan minimised (optimum 9), under each fact alone.
std::vector<Instance> threeTaskRows() {
  Instance base;
  base.nbTasks = 3;
  base.nbMachines = 1;
  base.horizon = 20;
  base.duration = {2, 3, 4};
  base.release = {0, 0, 0};
  // Each deadline equals horizon plus duration, so build() posts none of them.
  base.deadline = {22, 23, 24};
  base.weight = {1, 1, 1};
  base.transition.resize(1);
  std::vector<Instance> rows{base};
  const std::vector<Fact> facts = {
      {FactKind::ForbiddenPosition, 0, 2, 0, 0}, {FactKind::FixedFirst, 0, 1, 0, 0},
      {FactKind::FixedLast, 0, 0, 0, 0},         {FactKind::Succession, 0, 2, 0, 0},
  };
  for (const Fact& f : facts) {
    Instance row = base;
    row.facts = {f};
    rows.push_back(row);
  }
  // Releases and transitions that make the order matter.
  Instance timed = base;
  // The best order is now 1, 2, 0: task 1 runs 0 to 3, task 2 runs 4 to 8 and task 0 runs 9 to 11,
  // a makespan of 11. Fixing task 0 first, as the next row does, raises it to 15 with order 0, 2,
  // 1.
  timed.release = {4, 0, 1};
  timed.transition = {{{0, 2, 1}, {2, 0, 1}, {1, 1, 0}}};
  rows.push_back(timed);
  timed.facts = {{FactKind::FixedFirst, 0, 0, 0, 0}};
  rows.push_back(timed);
  timed.makespan = false;
  timed.weight = {3, 1, 2};
  // Replaces the previous fact but keeps the releases and transitions. Task 0 must directly follow
  // task 1 and task 2 can't be last, which leaves only the order 2, 1, 0, with ends 5, 9 and 13
  // and a cost of 3*13 + 1*9 + 2*5 = 58.
  timed.facts = {{FactKind::Succession, 0, 1, 0, 0}, {FactKind::ForbiddenPosition, 0, 2, 2, 0}};
  rows.push_back(timed);
  return rows;
}

class SchedulingLinearizationOracleTest : public ApiTest {};

TEST_F(SchedulingLinearizationOracleTest, ThreeTaskRows) {
  int claims = 0;
  for (const Instance& in : threeTaskRows()) {
    SCOPED_TRACE(testing::Message() << in);
    if (checkClaims(in)) ++claims;
  }
  EXPECT_GT(claims, 0);
}

TEST_F(SchedulingLinearizationOracleTest, RandomModelsAgainstEnumeration) {
  // The seed fixes the generator's sequence, but uniform_int_distribution is
  // implementation-defined, so another standard library may produce other models.
  std::mt19937 rng(20270101);
  int claims = 0;
  // The final check asks for claims on at least a third of these, 20 of 60; proofs of
  // inconsistency count as well as solutions.
  const int nbModels = 60;
  for (int r = 0; r < nbModels; ++r) {
    const Instance in = randomInstance(rng);
    SCOPED_TRACE(testing::Message() << "model " << r << ": " << in);
    if (checkClaims(in)) ++claims;
  }
  // The oracle judges nothing when the task gives up on every model.
  EXPECT_GE(claims, nbModels / 3);
}

}  // namespace scheduling_linearization_oracle_test
}  // namespace vorlan::test
