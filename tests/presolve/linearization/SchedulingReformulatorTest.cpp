// The scheduling reformulator over detection records written by hand: the
// refusals (literal count, unhandled structures, a time hull that is not
// finite), the rows of single candidates, absent elements, transition
// terms and empty sequences, and an oracle that solves the rows of random
// one- and two-machine sequencing models with the MIP facade against the
// brute-force optimum over every assignment and start time.
#include "presolve/linearization/SchedulingReformulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingDetectionContext.h"

namespace vorlan {
namespace scheduling_reformulator_test {

using rewrite_test::Builder;
// Marks a missing bound in rows and columns. The solver helpers compare against it to choose the
// kind of bound.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One machine list per sequence; the tasks' starts are integer decisions.
struct Instance {
  // Tasks are numbered 0 to n - 1, and that number indexes the three vectors below as well as the
  // rows and columns of a transition matrix.
  int n = 0;
  int machines = 1;
  // Release and deadline both bound the start, not the end: a task with deadline 5 and duration 2
  // may end at 7.
  std::vector<std::int64_t> release, deadline, duration;
  // transitions[m][i][j]; empty when machine m has none.
  std::vector<std::vector<std::vector<std::int64_t>>> transitions;
  // Added between neighbours on each machine, including one without a transition matrix.
  std::int64_t gap = 0;

  // The time needed between the end of i and the start of j on machine m. With gap 1 and a matrix
  // entry of 2 it is 3, without a matrix it is 1. The outer vector needs an entry per machine,
  // even an empty one.
  std::int64_t transition(int m, int i, int j) const {
    return gap + (transitions[std::size_t(m)].empty() ? 0 : transitions[std::size_t(m)][std::size_t(i)][std::size_t(j)]);
  }
  // Goes into the trace of the random trials, so a failing model can be rebuilt by hand.
  std::string text() const {
    std::ostringstream os;
    os << "n " << n << " machines " << machines << " gap " << gap << "\n";
    for (int k = 0; k < n; ++k)
      os << " task " << k << " start in [" << release[std::size_t(k)] << ", " << deadline[std::size_t(k)] << "] duration "
         << duration[std::size_t(k)] << "\n";
    for (int m = 0; m < machines; ++m) {
      os << " machine " << m << " transitions";
      for (const auto& row : transitions[std::size_t(m)]) {
        os << " [";
        for (const std::int64_t t : row) os << " " << t;
        os << " ]";
      }
      os << "\n";
    }
    return os.str();
  }
};

// Members are initialised in the order they are declared: the preprocessor is built from model and
// the builder from dag, so these must come first. The tests reformulate this dag, not the graph
// the preprocessor holds.
struct Graph {
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder b{dag};
  std::vector<PNode> starts;
  std::vector<PNode> lists;
  PNode family;
  std::unique_ptr<SchedulingDetectionContext> context;

  // The graph of the instance and its detection record: one list per
  // machine in a family under partition, each list's no-overlap
  // constraint standing as a bound on its count.
  explicit Graph(const Instance& in, bool withPartition = true) {
    for (int k = 0; k < in.n; ++k) {
      starts.push_back(b.integer("s" + std::to_string(k), double(in.release[std::size_t(k)]),
                                 double(in.deadline[std::size_t(k)])));
    }
    for (int m = 0; m < in.machines; ++m) {
      const PNode l = rewrite_test::namedList(b, "L" + std::to_string(m), in.n);
      l.setFailable(false);
      lists.push_back(l);
    }
    // The lists share one family, over which the partition puts each task on exactly one machine.
    // Without the partition a task may stay off all lists, which some tests need to see absent
    // elements.
    family = addCollectionFamily(dag, in.n);
    family.addOperands(lists);
    if (withPartition) dag.addConstraint(b.op(kind::kPartition, subvalue::kBool, {family}));
    context = std::make_unique<SchedulingDetectionContext>(dag, 100);
    collectFamilies(*context);
    std::vector<int> tasks;
    // The empty second handle means that no decision stands for the task's end. A later test fills
    // it in to provoke a refusal.
    for (int k = 0; k < in.n; ++k) tasks.push_back(context->addTask(starts[std::size_t(k)], PNode{}));
    for (int m = 0; m < in.machines; ++m) {
      const PNode l = lists[std::size_t(m)];
      // A list over n values cannot hold more than n of them, so this bound cuts nothing off. It
      // gives the sequence structure a root constraint in the graph.
      const PNode root = b.op(kind::kLeq, subvalue::kBool, {b.op(kind::kCount, subvalue::kInt, {l}), b.constant(in.n)});
      dag.addConstraint(root);
      const int c = context->findOrAddCollection(l, kSequenceCollection, m);
      CollectionGroup& group = context->groups[context->collections[std::size_t(c)].group];
      // Bindings belong to the group, not to the list. They are added just when the group has none
      // yet, so a further list in the same group reuses them.
      if (group.bindings.empty()) {
        // Task k is bound to list value k. The tests rely on this when they use the value of an
        // element or pair record directly as a task number.
        for (int k = 0; k < in.n; ++k) group.bindings.push_back(context->findOrAddBinding(int(context->collections[std::size_t(c)].group), tasks[std::size_t(k)], k));
      }
      SequenceStructure s;
      s.collection = std::uint32_t(c);
      s.gap = in.gap;
      s.root = root;
      for (int k = 0; k < in.n; ++k) {
        SequenceEntry e{group.bindings[std::size_t(k)], in.duration[std::size_t(k)], {}};
        // Row k holds the times from task k to each other task. The gap stays out of it, since the
        // structure carries that separately.
        if (!in.transitions[std::size_t(m)].empty()) e.transitions = in.transitions[std::size_t(m)][std::size_t(k)];
        s.entries.push_back(e);
      }
      context->sequenceStructures.push_back(s);
    }
    // Comes after the last node is added. A test that adds further nodes to the graph has to call
    // it again.
    settleMarks();
  }
  // The marks the preprocessing leaves on the nodes.
  void settleMarks() { NaturallyDefinedCalculator(dag).run(); }
};

// A linear form over node indices.
struct Linear {
  // The form is this constant plus each weight times its decision.
  double constant = 0;
  std::map<std::uint32_t, double> weights;
  // Cleared on meeting an operator that is neither a sum nor a scalar sum. The other fields then
  // hold just a part of the form, so callers have to test this first.
  bool linear = true;
};

// Adds w times x to the form, going down through nested sums and multiplying the factors on the
// way. A scalar sum with constant 3 and coefficient 2 on a decision, added with w = -1,
// contributes -3 and a weight of -2.
void addLinear(PNode x, double w, Linear& out) {
  const NodeKind k = x.type();
  if (k == kind::kConstant) {
    out.constant += w * x.value();
  } else if (rewrite_test::isDecisionKind(k)) {
    // Accumulates, so a decision reached along several paths, or on both sides of a comparison,
    // ends up with one net weight.
    out.weights[x.index] += w;
  } else if (k == kind::kScalarSum) {
    out.constant += w * x.value();
    for (std::uint32_t s = 0; s < x.operandCount(); ++s) addLinear(x.operand(s), w * x.coefficient(s), out);
  } else if (k == kind::kSum) {
    out.constant += w * x.value();
    for (std::uint32_t s = 0; s < x.operandCount(); ++s) addLinear(x.operand(s), w, out);
  } else {
    out.linear = false;
  }
}

// A row lower <= form <= upper.
struct Row {
  Linear form;
  double lower = -kInf, upper = kInf;
  std::string text;
};

// The rows the graph holds: its comparison constraints and its parentless
// sums with bounds. Any other parentless operator is reported.
std::vector<Row> rowsOf(PDag& dag, std::vector<std::string>& others) {
  std::vector<Row> rows;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode x = dag.node(i);
    const NodeKind k = x.type();
    // A node with a parent is already covered by the row of its topmost ancestor, and a bare
    // decision or constant states no row.
    if (rewrite_test::isDecisionKind(k) || k == kind::kConstant || x.parentCount() != 0) continue;
    Row row;
    row.text = x.toString();
    // A comparison of a and b becomes the form a - b against 0: an upper bound of 0 for <=, a
    // lower bound of 0 for >=, and both for an equality.
    if (x.isConstraint() && (k == kind::kLeq || k == kind::kGeq || k == kind::kEq) && x.operandCount() == 2) {
      addLinear(x.operand(0), 1, row.form);
      addLinear(x.operand(1), -1, row.form);
      if (k != kind::kGeq) row.upper = 0;
      if (k != kind::kLeq) row.lower = 0;
    } else if ((k == kind::kScalarSum || k == kind::kSum) && !x.isConstraint()) {
      // A sum standing alone is a row through its own bounds, with no comparison node around it.
      addLinear(x, 1, row.form);
      row.lower = x.lower();
      row.upper = x.upper();
    } else {
      others.push_back(row.text);
      continue;
    }
    // A row that is not linear cannot go to the MIP. It is reported instead of dropped, because
    // losing it silently would relax the model.
    if (!row.form.linear) {
      others.push_back(row.text);
      continue;
    }
    rows.push_back(row);
  }
  return rows;
}

// A decision missing from the point makes at() throw, so a gap in the mapping of a schedule is not
// mistaken for the value 0.
double activity(const Linear& form, const std::unordered_map<std::uint32_t, double>& point) {
  double a = form.constant;
  for (const auto& [i, w] : form.weights) a += w * point.at(i);
  return a;
}

// The MIP facade over the rows, the decisions' bounds and integrality,
// minimising z >= s_k + d_k; nullopt when infeasible.
struct MipAnswer {
  bool feasible = false;
  // Meaningful only when feasible is true.
  double objective = 0;
};
MipAnswer solveMakespan(PDag& dag, const std::vector<Row>& rows, const Graph& g, const Instance& in) {
  mipsolver::MipSolver mip;
  // Maps graph nodes to solver columns. They are created on first use, so a decision that occurs
  // in no row and is no task start gets no column.
  std::unordered_map<std::uint32_t, std::int32_t> column;
  std::int32_t columns = 0;
  const auto newColumn = [&](double lower, double upper, bool integral) {
    const std::int32_t j = columns++;
    mip.addVariables(1);
    const bool hasLower = lower > -kInf, hasUpper = upper < kInf;
    // Equal bounds are tested first, as they would otherwise count as a range.
    mip.setVariableKind(j, lower == upper          ? mipsolver::BoundKind::Fixed
                           : hasLower && hasUpper ? mipsolver::BoundKind::Ranged
                           : hasLower             ? mipsolver::BoundKind::Lower
                           : hasUpper             ? mipsolver::BoundKind::Upper
                                                  : mipsolver::BoundKind::Free);
    if (hasLower) mip.setVariableLower(j, lower);
    if (hasUpper) mip.setVariableUpper(j, upper);
    if (integral) mip.setVariableIntegrality(j, mipsolver::Integrality::Integer);
    return j;
  };
  const auto columnOf = [&](std::uint32_t i) {
    const auto it = column.find(i);
    if (it != column.end()) return it->second;
    const PNode x = dag.node(i);
    // Each decision that is not a float becomes an integer column.
    const std::int32_t j = newColumn(x.lower(), x.upper(), x.subValueType() != subvalue::kFloat);
    column.emplace(i, j);
    return j;
  };
  const auto addRow = [&](const std::map<std::int32_t, double>& entries, double lower, double upper) {
    std::vector<std::int32_t> cols;
    std::vector<double> coefficients;
    for (const auto& [j, w] : entries) {
      cols.push_back(j);
      coefficients.push_back(w);
    }
    // Infinite sides are not handed over. They are passed as 0, and the bound kind tells which
    // sides hold.
    const bool hasLower = lower > -kInf, hasUpper = upper < kInf;
    const mipsolver::BoundKind bound =
        hasLower && hasUpper ? (lower == upper ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Ranged)
        : hasLower           ? mipsolver::BoundKind::Lower
                             : mipsolver::BoundKind::Upper;
    mip.addConstraint(std::int32_t(cols.size()), cols.data(), coefficients.data(), bound, hasLower ? lower : 0,
                      hasUpper ? upper : 0);
  };
  for (const Row& row : rows) {
    std::map<std::int32_t, double> entries;
    for (const auto& [i, w] : row.form.weights) entries[columnOf(i)] += w;
    // The constant moves to the bounds: a form x + 3 <= 0 becomes x <= -3.
    addRow(entries, row.lower - row.form.constant, row.upper - row.form.constant);
  }
  const std::int32_t z = newColumn(-kInf, kInf, false);
  mip.setObjectiveCoefficient(z, 1);
  for (int k = 0; k < in.n; ++k) {
    // The row z - s_k >= d_k puts z at or above each task's end, so the least z is the makespan.
    addRow({{z, 1.0}, {columnOf(g.starts[std::size_t(k)].index), -1.0}}, double(in.duration[std::size_t(k)]), kInf);
  }
  mip.Optimize();
  MipAnswer answer;
  // Infeasibility is a legitimate answer that the caller compares with the enumeration. Any status
  // other than optimal after this point is a test failure.
  if (mip.getStatus() == mipsolver::SolveStatus::Infeasible) return answer;
  EXPECT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
  answer.feasible = true;
  answer.objective = mip.getObjectiveValue();
  return answer;
}

// Every schedule of the instance: an assignment of each task to a machine
// and a start in its window, feasible when on every machine each task ends,
// plus the transition, before the next one starts.
template <class Visit>
void eachFeasibleSchedule(const Instance& in, const Visit& visit) {
  // Both buffers are overwritten as the recursion goes on, so a visitor has to copy what it wants
  // to keep.
  std::vector<int> machine(std::size_t(in.n), 0);
  std::vector<std::int64_t> start(std::size_t(in.n), 0);
  const auto feasible = [&] {
    for (int m = 0; m < in.machines; ++m) {
      std::vector<int> on;
      for (int k = 0; k < in.n; ++k)
        if (machine[std::size_t(k)] == m) on.push_back(k);
      std::sort(on.begin(), on.end(), [&](int a, int b) { return start[std::size_t(a)] < start[std::size_t(b)]; });
      // Comparing neighbours in start order is enough, since the generated durations are positive
      // and the transition times obey the triangle inequality. Two tasks with the same start fail
      // in either order, because the first one ends later than it starts.
      for (std::size_t p = 0; p + 1 < on.size(); ++p) {
        const int a = on[p], c = on[p + 1];
        // With start 0, duration 2 and transition 1, the next task may start at 3 but not at 2.
        if (start[std::size_t(a)] + in.duration[std::size_t(a)] + in.transition(m, a, c) > start[std::size_t(c)]) return false;
      }
    }
    return true;
  };
  // The lambda receives itself as an argument because it cannot name itself. It tries each start
  // up to and including the deadline, and tests feasibility once all starts are set.
  const auto starts = [&](const auto& self, int k) -> void {
    if (k == in.n) {
      if (feasible()) visit(machine, start);
      return;
    }
    for (std::int64_t s = in.release[std::size_t(k)]; s <= in.deadline[std::size_t(k)]; ++s) {
      start[std::size_t(k)] = s;
      self(self, k + 1);
    }
  };
  // Outer recursion over the machines. Nothing is pruned, so four tasks with six starts each on
  // two machines mean 16 * 1296 = 20736 schedules, which is why the instances stay small.
  const auto assign = [&](const auto& self, int k) -> void {
    if (k == in.n) {
      starts(starts, 0);
      return;
    }
    for (int m = 0; m < in.machines; ++m) {
      machine[std::size_t(k)] = m;
      self(self, k + 1);
    }
  };
  assign(assign, 0);
}

Instance randomInstance(std::mt19937& rng) {
  // Draws from lo to hi, both included. The plain remainder of the generator's output gives the
  // same instances on each platform, which standard distributions do not promise.
  const auto pick = [&rng](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  Instance in;
  in.n = pick(2, 4);
  in.machines = pick(1, 2);
  in.gap = pick(0, 3) == 0 ? 1 : 0;
  for (int k = 0; k < in.n; ++k) {
    in.release.push_back(pick(0, 4));
    // Windows hold one to six starts. Tight ones make some models infeasible, so that outcome is
    // compared too.
    in.deadline.push_back(in.release.back() + pick(0, 5));
    in.duration.push_back(pick(1, 3));
  }
  for (int m = 0; m < in.machines; ++m) {
    // Added before the skip below, so a machine without transitions still has its empty entry for
    // transition() to index.
    in.transitions.emplace_back();
    if (pick(0, 2) == 0) continue;
    // Distances between points on a line, scaled per machine: the triangle
    // inequality holds.
    std::vector<int> at;
    for (int k = 0; k < in.n; ++k) at.push_back(pick(0, 3));
    for (int i = 0; i < in.n; ++i) {
      in.transitions.back().emplace_back();
      // Points 3 and 1 on machine 1 are 2 apart and give a time of 4. The triangle inequality
      // matters twice: the enumeration checks neighbours alone, and the reformulator refuses
      // matrices that break it.
      for (int j = 0; j < in.n; ++j) in.transitions.back().back().push_back(std::int64_t(m + 1) * std::abs(at[std::size_t(i)] - at[std::size_t(j)]));
    }
  }
  return in;
}

// The random models through the reformulation: the MIP optimum over the
// rows equals the brute-force optimal makespan (both infeasible together),
// and every feasible schedule, mapped to literals and times, satisfies
// every row and every bound of the decisions.
TEST(SchedulingReformulatorTest, OracleAgainstBruteForce) {
  std::mt19937 rng(112);
  int feasibleModels = 0, twoMachines = 0, withTransitions = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Instance in = randomInstance(rng);
    SCOPED_TRACE(in.text());
    twoMachines += in.machines == 2;
    for (const auto& t : in.transitions) withTransitions += !t.empty();

    Graph g(in);
    LinearizationState state(g.dag);
    // The literal limit is out of reach here: four tasks on two machines need 2 * 4 * 5 / 2 = 20.
    SchedulingReformulator r(g.preprocessor, g.dag, 100000, 500000);
    ASSERT_TRUE(r.reformulate(state, *g.context));
    // No list is left.
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) EXPECT_NE(g.dag.type(i), kind::kList);
    std::vector<std::string> others;
    const std::vector<Row> rows = rowsOf(g.dag, others);
    // The streamed message is evaluated only if the check fails, and then the vector has a first
    // entry.
    EXPECT_TRUE(others.empty()) << others.front();

    // Keeps this largest value if no schedule is feasible, which is how the infeasible case is
    // recognised below.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    std::size_t checked = 0;
    eachFeasibleSchedule(in, [&](const std::vector<int>& machine, const std::vector<std::int64_t>& start) {
      std::int64_t makespan = 0;
      for (int k = 0; k < in.n; ++k) makespan = std::max(makespan, start[std::size_t(k)] + in.duration[std::size_t(k)]);
      // Updated before the sampling below, so the optimum still covers all feasible schedules.
      best = std::min(best, makespan);
      // Mapping every schedule is costly: every third one.
      if (checked++ % 3 != 0) return;
      std::unordered_map<std::uint32_t, double> point;
      for (int k = 0; k < in.n; ++k) point[g.starts[std::size_t(k)].index] = double(start[std::size_t(k)]);
      for (const auto& e : r.elementRecords()) {
        // The group of a record is compared with the machine number and its value with the task
        // number, as the graph was built with these matching.
        const bool present = machine[std::size_t(e.value)] == int(e.group);
        const std::int64_t s = start[std::size_t(e.value)];
        // An absent element has presence, start and end all at 0, in line with the rule that an
        // absent start can be nothing else.
        point[e.presence.index] = present;
        point[e.startVariable.index] = present ? double(s) : 0.0;
        point[e.end.index] = present ? double(s + in.duration[std::size_t(e.value)]) : 0.0;
      }
      for (const auto& p : r.pairRecords()) {
        const bool first = machine[std::size_t(p.firstValue)] == int(p.group);
        const bool second = machine[std::size_t(p.secondValue)] == int(p.group);
        // With both tasks present the order literal says whether the first starts earlier. With
        // the second alone it must be 1, since its end less the absent first's start 0 has to be
        // covered by M. With the first alone it must be 0, as its end plus M would exceed M. With
        // neither present both values fit, and 0 is taken.
        const bool before = first && second ? start[std::size_t(p.firstValue)] < start[std::size_t(p.secondValue)]
                                            : (second && !first);
        point[p.order.index] = before;
      }
      for (const Row& row : rows) {
        const double a = activity(row.form, point);
        // Inside the lambda a failed assertion leaves this visit alone, and the enumeration goes
        // on.
        ASSERT_TRUE(a >= row.lower - 1e-9 && a <= row.upper + 1e-9) << row.text << " at " << a;
      }
      // Rows alone would miss a schedule cut off by a decision's own bounds, so these are checked
      // as well.
      for (const auto& [i, v] : point) {
        const PNode x = g.dag.node(i);
        ASSERT_TRUE(v >= x.lower() - 1e-9 && v <= x.upper() + 1e-9) << x.toString() << " at " << v;
      }
    });
    const MipAnswer answer = solveMakespan(g.dag, rows, g, in);
    if (best == std::numeric_limits<std::int64_t>::max()) {
      // The rows must not admit a solution where the enumeration found none, which would show that
      // they are too loose.
      EXPECT_FALSE(answer.feasible);
      continue;
    }
    ++feasibleModels;
    ASSERT_TRUE(answer.feasible);
    EXPECT_NEAR(answer.objective, double(best), 1e-6);
  }
  // The draws cover each kind of model.
  EXPECT_GT(feasibleModels, 30);
  EXPECT_GT(twoMachines, 15);
  EXPECT_GT(withTransitions, 15);
}

// Each start lies in [0, 20] and the durations repeat 2, 3, 4. A test then changes just the fields
// it is about.
Instance uniformInstance(int n, int machines) {
  Instance in;
  in.n = n;
  in.machines = machines;
  for (int k = 0; k < n; ++k) {
    in.release.push_back(0);
    in.deadline.push_back(20);
    in.duration.push_back(2 + k % 3);
  }
  // One empty matrix per machine, so tests can assign transitions[0] directly.
  in.transitions.assign(std::size_t(machines), {});
  return in;
}

// The literal count d(d + 1) / 2 per sequence against the limit, and the
// structures the reformulation does not handle: every refusal leaves the
// graph as it was.
TEST(SchedulingReformulatorTest, SizeLimitAndUnhandledStructuresDecline) {
  struct Case {
    std::string name;
    int n, machines;
    // Compared with the sum over all sequences and inclusive: four tasks need 4 * 5 / 2 = 10
    // literals, so 10 passes and 9 does not, while two such sequences pass at 20.
    std::int32_t limit;
    // 1: a capacity structure, 2: a constant array, 3 to 5: transition
    // rows, 6: an end decision.
    int extra;
    bool reformulated;
  };
  const std::vector<Case> cases = {
      {"three sequences over 300 values", 300, 3, 100000, 0, false},
      {"count equal to the limit", 4, 1, 10, 0, true},
      {"count one above the limit", 4, 1, 9, 0, false},
      {"two sequences at the limit", 4, 2, 20, 0, true},
      {"a capacity structure", 3, 1, 100000, 1, false},
      {"a constant array", 3, 1, 100000, 2, false},
      {"a negative transition time", 3, 1, 100000, 3, false},
      {"a transition that breaks the triangle inequality", 3, 1, 100000, 4, false},
      {"the same pair exempt by succession facts", 3, 1, 100000, 5, true},
      {"an element of non-zero length whose end is a decision", 3, 1, 100000, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in = uniformInstance(c.n, c.machines);
    if (c.extra == 3) in.transitions[0] = {{0, -1, 0}, {0, 0, 0}, {0, 0, 0}};
    // From 0 to 2 the direct time is 5, but through 1 the transition times add up to 1 + 1 = 2.
    // Rows over pairs would demand 5 between 0 and 2 even with 1 in between.
    if (c.extra == 4 || c.extra == 5) in.transitions[0] = {{0, 1, 5}, {1, 0, 1}, {5, 1, 0}};
    Graph g(in);
    if (c.extra == 5) {
      // 2 never directly follows 0, nor 0 follows 2.
      const auto b = [&](int v) { return std::uint32_t(g.context->groups[0].bindings[std::size_t(v)]); };
      // The matrix is symmetric and breaks the inequality in both directions, so each direction
      // needs its own fact.
      g.context->successionConditions.push_back({PNode{}, 0, 0, b(0), 2, b(2), kMustNotFollow});
      g.context->successionConditions.push_back({PNode{}, 0, 2, b(2), 0, b(0), kMustNotFollow});
    }
    // Task 1 has duration 3, so its element has a non-zero length together with an end that is a
    // decision.
    if (c.extra == 6) g.context->tasks[1].end = g.b.integer("e1", 0, 30);
    if (c.n == 300) {
      // Three sequences of 300 * 301 / 2 = 45150 literals each, above the limit of 100000.
      EXPECT_EQ(g.context->literalCount(), 135450u);
    }
    // A default-built structure is enough, as its mere presence has to cause the refusal.
    if (c.extra == 1) g.context->cumulativeStructures.emplace_back();
    if (c.extra == 2) g.context->constArrays.emplace_back();
    // Counted after the case's own additions, so a difference can come from the reformulation
    // alone.
    const std::uint32_t nodes = g.dag.nodeCount();
    LinearizationState state(g.dag);
    SchedulingReformulator r(g.preprocessor, g.dag, c.limit, 500000);
    EXPECT_EQ(r.reformulate(state, *g.context), c.reformulated);
    if (!c.reformulated) {
      EXPECT_EQ(g.dag.nodeCount(), nodes);
      EXPECT_TRUE(r.elementRecords().empty());
      EXPECT_TRUE(g.lists.front().type() == kind::kList);
    } else {
      // One element per task and machine and one pair per unordered pair and machine. Four tasks
      // on two machines give 8 + 12 = 20, the same number the limit is compared with.
      EXPECT_EQ(r.elementRecords().size(), std::size_t(c.n * c.machines));
      EXPECT_EQ(r.pairRecords().size(), std::size_t(c.n * (c.n - 1) / 2 * c.machines));
    }
  }
}

// A start without finite bounds makes the big-M infinite: the
// reformulation stops before creating anything.
TEST(SchedulingReformulatorTest, AnInfiniteHorizonDeclinesBeforeAnyVariable) {
  struct Case {
    double lo, hi;
  };
  // One case lacks the upper bound and the other the lower, as either is enough to make the hull
  // infinite.
  for (const Case c : {Case{0, kInf}, Case{-kInf, 5}}) {
    Instance in = uniformInstance(3, 1);
    Graph g(in);
    // The other two starts stay finite, so a single open start must suffice. The hull sees this
    // change although the detection record was built before it.
    g.starts[1].setBounds({c.lo, c.hi});
    EXPECT_TRUE(SchedulingReformulator::timeHull(*g.context).isEmpty());
    const std::uint32_t nodes = g.dag.nodeCount();
    LinearizationState state(g.dag);
    SchedulingReformulator r(g.preprocessor, g.dag, 100000, 500000);
    EXPECT_FALSE(r.reformulate(state, *g.context));
    EXPECT_EQ(g.dag.nodeCount(), nodes);
    // Not even the shared constants may exist after the refusal.
    EXPECT_TRUE(r.falseConstant().isEmpty());
  }
  // Finite: the hull covers 0, the starts and the ends; M adds the largest
  // transition time.
  Instance in = uniformInstance(3, 1);
  // With durations 2, 3 and 4 the latest ends are 9 + 2 = 11, 7 + 3 = 10 and 8 + 4 = 12. The
  // earliest start is 1, but the hull reaches down to 0, the start of an absent element.
  in.release = {3, 1, 2};
  in.deadline = {9, 7, 8};
  in.transitions[0] = {{0, 2, 3}, {2, 0, 1}, {3, 1, 0}};
  Graph g(in);
  EXPECT_EQ(SchedulingReformulator::timeHull(*g.context), (Int64Interval{0, 12}));
  EXPECT_EQ(SchedulingReformulator::largestTransition(*g.context), 3);
  LinearizationState state(g.dag);
  SchedulingReformulator r(g.preprocessor, g.dag, 100000, 500000);
  EXPECT_TRUE(r.reformulate(state, *g.context));
  // The hull's upper end 12 plus the largest transition time 3.
  EXPECT_EQ(r.bigM(), 15);
}

// The pair rows of one pair: f' - t - M x (+ T' c) <= 0 and
// f - t' + M x (+ T c) <= M, the c term only for a positive time.
TEST(SchedulingReformulatorTest, ATransitionTimeOfZeroAddsNoPresenceTerm) {
  struct Case {
    std::int64_t forward, backward;
    // A row has three terms at least: an end, a start and the order literal. The row for the
    // second task before the first gains a fourth from a positive backward time, the other row
    // from a positive forward time.
    std::uint32_t beforeTerms, afterTerms;
  };
  for (const Case c : {Case{0, 0, 3, 3}, Case{2, 0, 3, 4}, Case{0, 3, 4, 3}, Case{1, 1, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << c.forward << " " << c.backward);
    Instance in = uniformInstance(2, 1);
    in.transitions[0] = {{0, c.forward}, {c.backward, 0}};
    Graph g(in, false);
    LinearizationState state(g.dag);
    SchedulingReformulator r(g.preprocessor, g.dag, 100000, 500000);
    ASSERT_TRUE(r.reformulate(state, *g.context));
    ASSERT_EQ(r.pairRecords().size(), 1u);
    const PNode x = r.pairRecords()[0].order;
    std::vector<std::uint32_t> terms;
    std::vector<double> uppers;
    // The pair's rows are found through the order literal they share: they are the scalar sums
    // above it that have no parent themselves.
    for (const PNode parent : x.parents()) {
      if (parent.type() != kind::kScalarSum || parent.parentCount() != 0) continue;
      terms.push_back(parent.operandCount());
      uppers.push_back(parent.upper());
    }
    // Both rows must be present before they are indexed. The order of the parents is not relied
    // on, so the upper bounds tell the rows apart.
    ASSERT_EQ(terms.size(), 2u);
    // The "second before first" row is bounded by 0, the other by M.
    const bool firstIsBefore = uppers[0] == 0;
    EXPECT_EQ(firstIsBefore ? terms[0] : terms[1], c.beforeTerms);
    EXPECT_EQ(firstIsBefore ? terms[1] : terms[0], c.afterTerms);
    EXPECT_EQ(firstIsBefore ? uppers[1] : uppers[0], double(r.bigM()));
  }
}

// An absent element's start variable can only be 0; a present one ranges
// over its task's window.
TEST(SchedulingReformulatorTest, AnAbsentElementStartsAtZero) {
  Instance in = uniformInstance(1, 1);
  in.release = {4};
  in.deadline = {9};
  // Built without the partition, which would force the task onto the only machine and make the
  // case b = 0 infeasible.
  Graph g(in, false);
  LinearizationState state(g.dag);
  SchedulingReformulator r(g.preprocessor, g.dag, 100000, 500000);
  ASSERT_TRUE(r.reformulate(state, *g.context));
  EXPECT_TRUE(r.pairRecords().empty());
  ASSERT_EQ(r.elementRecords().size(), 1u);
  const auto e = r.elementRecords()[0];
  // The presence literal must also be linked in the state, here to list value 0.
  EXPECT_EQ(state.schedulingData().literalOf(e.presence.index).value, 0);

  // The rows with b fixed to 0 leave t only 0; with b = 1, t ranges over
  // the start's window.
  std::vector<std::string> others;
  std::vector<Row> rows = rowsOf(g.dag, others);
  // Each tuple gives the fixed presence and the least and greatest start expected under it.
  for (const auto& [presence, lowest, highest] : {std::tuple{0.0, 0.0, 0.0}, std::tuple{1.0, 4.0, 9.0}}) {
    const double b = presence, lo = lowest, hi = highest;
    // The solver minimises, so sense -1 finds the greatest t through the least -t. With t = 9 the
    // objective is -9, and multiplying by the sense again gives 9.
    for (const double sense : {1.0, -1.0}) {
      mipsolver::MipSolver mip;
      std::unordered_map<std::uint32_t, std::int32_t> column;
      const auto columnOf = [&](std::uint32_t i) {
        const auto it = column.find(i);
        if (it != column.end()) return it->second;
        // The map's size before the insertion is the next free column. This holds as long as
        // variables are added nowhere else in this model.
        const std::int32_t j = std::int32_t(column.size());
        mip.addVariables(1);
        const PNode x = g.dag.node(i);
        double lower = x.lower(), upper = x.upper();
        // Fixes the presence through its column bounds and leaves the graph unchanged, so the same
        // rows serve both cases.
        if (i == e.presence.index) lower = upper = b;
        mip.setVariableKind(j, mipsolver::BoundKind::Ranged);
        // A ranged column needs finite bounds. The cut at 1e6 lies far outside the window from 4
        // to 9, so it cannot decide the result.
        mip.setVariableLower(j, std::max(lower, -1e6));
        mip.setVariableUpper(j, std::min(upper, 1e6));
        mip.setVariableIntegrality(j, mipsolver::Integrality::Integer);
        column.emplace(i, j);
        return j;
      };
      for (const Row& row : rows) {
        std::vector<std::int32_t> cols;
        std::vector<double> w;
        for (const auto& [i, c] : row.form.weights) {
          cols.push_back(columnOf(i));
          w.push_back(c);
        }
        const double lower = std::max(row.lower - row.form.constant, -1e9);
        const double upper = std::min(row.upper - row.form.constant, 1e9);
        mip.addConstraint(std::int32_t(cols.size()), cols.data(), w.data(), mipsolver::BoundKind::Ranged, lower, upper);
      }
      columnOf(e.presence.index);
      mip.setObjectiveCoefficient(columnOf(e.startVariable.index), sense);
      mip.Optimize();
      ASSERT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
      EXPECT_NEAR(sense * mip.getObjectiveValue(), sense > 0 ? lo : hi, 1e-9) << "b = " << b;
    }
  }
}

// The position of the value of a single candidate becomes if(b, 0, -1);
// an empty sequence answers the false constant, -1 and no element.
TEST(SchedulingReformulatorTest, PositionsOfSingleCandidatesAndEmptySequences) {
  Instance in = uniformInstance(1, 1);
  Graph g(in, false);
  const PNode position = g.b.op(kind::kIndexOf, subvalue::kInt, {g.lists[0], g.b.constant(0)});
  const PNode bound = g.b.integer("p", -1, 5);
  // The equality keeps the position in use, so the reformulation has to put its replacement where
  // this constraint reads it.
  g.dag.addConstraint(g.b.op(kind::kEq, subvalue::kBool, {position, bound}));
  // A list that can only be empty.
  const PNode idle = rewrite_test::namedList(g.b, "E", 1);
  // Node indices shift during the reformulation, so the list is remembered by its model index and
  // looked up again afterwards.
  const std::uint32_t idleName = idle.modelIndex();
  g.context->idleCollections.push_back(g.context->findOrAddCollection(idle, kIdleCollection, 0));
  // The constructor settled the marks before these nodes existed.
  g.settleMarks();
  LinearizationState state(g.dag);
  SchedulingReformulator r(g.preprocessor, g.dag, 100000, 500000);
  ASSERT_TRUE(r.reformulate(state, *g.context));
  ASSERT_EQ(r.elementRecords().size(), 1u);
  EXPECT_TRUE(r.pairRecords().empty());
  // The index_of node is gone; the equality reads the if.
  std::uint32_t ifs = 0;
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
    EXPECT_NE(g.dag.type(i), kind::kIndexOf);
    const PNode x = g.dag.node(i);
    if (x.type() != kind::kIf) continue;
    ++ifs;
    ASSERT_EQ(x.operandCount(), 3u);
    EXPECT_EQ(x.operand(0), r.elementRecords()[0].presence);
    // A sole candidate that is present sits at position 0, so the constant for false serves as
    // that position too.
    EXPECT_EQ(x.operand(1), r.falseConstant());
    EXPECT_EQ(x.operand(2), r.minusOneConstant());
    EXPECT_EQ(x.operand(1).value(), 0);
    EXPECT_EQ(x.operand(2).value(), -1);
  }
  EXPECT_EQ(ifs, 1u);
  std::int32_t idleIndex = -1;
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
    // The idle list keeps its node, unlike a reformulated one. Its type is compared as well as its
    // model index.
    if (g.dag.modelIndex(i) == idleName && g.dag.type(i) == kind::kList) idleIndex = std::int32_t(i);
  }
  ASSERT_GE(idleIndex, 0);
  EXPECT_EQ(r.containsLiteral(idleIndex, 0), r.falseConstant());
  EXPECT_EQ(r.indexOfNode(idleIndex, 0), r.minusOneConstant());
  EXPECT_EQ(r.nbElements(idleIndex), 0u);
  // The idle list answers the queries above without having been rewritten into literals.
  EXPECT_FALSE(r.isReformulated(idleIndex));
}

}  // namespace scheduling_reformulator_test
}  // namespace vorlan
