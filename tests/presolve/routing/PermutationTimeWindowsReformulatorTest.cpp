#include "presolve/routing/PermutationTimeWindowsReformulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"
#include "presolve/routing/PermutationIncrementalCapacityReformulator.h"
#include "presolve/routing/SimplePermutationReformulator.h"

namespace vorlan {
namespace permutation_time_windows_test {

using rewrite_test::Builder;
using rewrite_test::describe;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One created row read back from the graph.
struct Row {
  PNode node;
  std::vector<PNode> operands;
  std::vector<double> coefficients;
  double lower = 0;
  double upper = 0;
};

Row readRow(PNode node) {
  Row row{node, {}, {}, node.lower(), node.upper()};
  for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
    row.operands.push_back(node.operand(s));
    row.coefficients.push_back(node.type() == kind::kScalarSum ? node.coefficient(s) : 1.0);
  }
  return row;
}

std::string name(const std::string& prefix, std::uint32_t a) { return prefix + std::to_string(a); }
std::string name(const std::string& prefix, std::uint32_t a, std::uint32_t b) {
  return prefix + std::to_string(a) + "_" + std::to_string(b);
}

struct Fixture {
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder builder{dag};
  PermutationMatch match;
  PermutationVariables vars;
  std::uint32_t n = 0;

  // The arcs and positions of a permutation over n values, as the
  // permutation linearization prepares them.
  void prepare(std::uint32_t values) {
    n = values;
    match.n = n;
    vars.arcs.assign(n + 1, std::vector<PNode>(n + 1));
    for (std::uint32_t i = 0; i <= n; ++i)
      for (std::uint32_t j = 0; j <= n; ++j)
        vars.arcs[i][j] = builder.decision(name("x", i, j), kind::kBoolean, 0, i == j ? 0 : 1);
    for (std::uint32_t i = 0; i < n; ++i)
      vars.positions.push_back(builder.decision(name("p", i), kind::kFloat, 0, n - 1.0));
  }

  // The start times of a record: t_i in [e_i, L_i], and t_n in
  // [H, max(H, L_n)] with a return.
  void addTimeVariables(const TimeWindowRecord& w) {
    std::vector<PNode> t;
    for (std::uint32_t i = 0; i < n; ++i) {
      const double lo = w.earliest[i];
      const double hi = w.latest[i];
      t.push_back(builder.decision(name("t", i), kind::kFloat, hi < lo ? 1 : lo, hi < lo ? -1 : hi));
    }
    if (w.hasReturn) t.push_back(builder.decision(name("t", n), kind::kFloat, w.depotDue,
                                                  std::max(w.depotDue, w.latest[n])));
    vars.timeVariables[w.id] = t;
  }

  // The loads of a record, without bounds.
  void addLoadVariables(const CapacityRecord& c) {
    std::vector<PNode> u;
    for (std::uint32_t i = 0; i < n; ++i) u.push_back(builder.decision(name("u", i), kind::kFloat, -kInf, kInf));
    vars.loadVariables[c.id] = u;
  }

  // The matched lateness of value i as the model wrote it (a stand-in for
  // the list read): max(0, z_i + s_i - D_i).
  PNode latenessOf(const std::string& label, double constant) {
    const PNode z = builder.decision(label, kind::kFloat, 0, 100);
    const PNode end = builder.op(kind::kSum, subvalue::kFloat, {z}, constant, {});
    const PNode lateness = builder.op(kind::kMax, subvalue::kFloat, {end}, 0, {});
    // Their bounds and failability follow from the operands.
    dag.setRestrictionMarks(end.index, 0);
    dag.setRestrictionMarks(lateness.index, 0);
    return lateness;
  }

  // The return lateness as the rules match it, guarded by the list being
  // used: if(used, max(0, z + c), 0).
  PNode guardedLateness(const std::string& label, double constant) {
    const PNode used = builder.boolean(label + " used");
    const PNode guarded = builder.op(kind::kIf, subvalue::kFloat, {used, latenessOf(label, constant),
                                                                    builder.constant(0)});
    dag.setRestrictionMarks(guarded.index, 0);
    return guarded;
  }

  // The nodes created by `step`, in creation order.
  template <class Step>
  std::vector<PNode> created(Step step) {
    const std::uint32_t first = dag.nodeCount();
    step();
    std::vector<PNode> nodes;
    for (std::uint32_t i = first; i < dag.nodeCount(); ++i) nodes.push_back(PNode{&dag, i});
    return nodes;
  }

  std::vector<PNode> runTimeWindows(std::vector<PNode>& out) {
    return created([&] {
      PermutationTimeWindowsReformulator reformulator(preprocessor, dag);
      EXPECT_EQ(reformulator.name(), "PermutationTimeWindowsReformulator");
      reformulator.run(out, match, vars);
    });
  }

  std::vector<PNode> runCapacities(std::vector<PNode>& out) {
    return created([&] {
      PermutationIncrementalCapacityReformulator reformulator(preprocessor, dag);
      EXPECT_EQ(reformulator.name(), "PermutationIncrementalCapacityReformulator");
      reformulator.run(out, match, vars);
    });
  }

  std::vector<PNode> runSimple() {
    return created([&] {
      SimplePermutationReformulator reformulator(preprocessor, dag);
      std::vector<PNode> out;
      reformulator.run(out, match, vars);
    });
  }

  std::string text(PNode node) const { return describe(node, builder.names); }
};

// The weighted-sum rows among `nodes`.
std::vector<Row> rowsOf(const std::vector<PNode>& nodes) {
  std::vector<Row> rows;
  for (const PNode node : nodes)
    if (node.type() == kind::kScalarSum) rows.push_back(readRow(node));
  return rows;
}

// The rows whose first two operands are a and b.
std::vector<Row> rowsStartingWith(const std::vector<Row>& rows, PNode a, PNode b) {
  std::vector<Row> found;
  for (const Row& row : rows)
    if (row.operands.size() >= 2 && row.operands[0] == a && row.operands[1] == b) found.push_back(row);
  return found;
}

bool usesOperand(const Row& row, PNode v) {
  return std::find(row.operands.begin(), row.operands.end(), v) != row.operands.end();
}

// A record over n values with zero data, to be filled by a test.
TimeWindowRecord emptyRecord(std::uint32_t n, std::uint32_t id) {
  TimeWindowRecord w;
  w.id = id;
  w.earliest.assign(n, 0);
  w.due.assign(n, 0);
  w.service.assign(n, 0);
  w.travel.assign(n, std::vector<double>(n, 0));
  w.fromDepot.assign(n, 0);
  w.toDepot.assign(n, 0);
  w.latest.assign(n + 1, 0);
  return w;
}

// The pair row of i = 0, j = 1 in its four forms.
TEST(PermutationTimeWindowsReformulator, PairRows) {
  struct Case {
    std::string what;
    double e0, s0, l0, e1, s1, l1, d01, d10;
    bool fixed;
    std::vector<double> coefficients;  // empty: no row
    double upper;
  };
  const std::vector<Case> cases = {
      // 10 + 2 + 5 > 16.
      {"the earliest arrival is after the latest start", 10, 2, 20, 0, 1, 16, 5, 3, true, {}, 0},
      // 17 >= 10 + 2 + 5.
      {"the row could never bind", 0, 2, 10, 17, 1, 30, 5, 3, false, {}, 0},
      // M = 10 - 3 = 7, c2 = min(3, -9) + 7 = -2.
      {"c2 not positive", 0, 1, 10, 3, 1, 20, 2, 8, false, {1, -1, 10}, 7},
      // M = 7, c2 = min(3, -5) + 7 = 2.
      {"c2 positive", 0, 1, 10, 3, 1, 20, 2, 4, false, {1, -1, 10, 2}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.prepare(2);
    TimeWindowRecord w = emptyRecord(2, 5);
    w.earliest = {c.e0, c.e1};
    w.service = {c.s0, c.s1};
    w.latest = {c.l0, c.l1, 0};
    w.travel = {{0, c.d01}, {c.d10, 0}};
    f.match.timeWindows = {w};
    f.addTimeVariables(w);
    std::vector<PNode> out;
    const std::vector<Row> rows = rowsOf(f.runTimeWindows(out));
    const auto& t = f.vars.timeVariables.at(5);
    const auto& x = f.vars.arcs;
    EXPECT_EQ(x[0][1].lower(), 0);
    EXPECT_EQ(x[0][1].upper(), c.fixed ? 0 : 1);
    const std::vector<Row> pair = rowsStartingWith(rows, t[0], t[1]);
    if (c.coefficients.empty()) {
      EXPECT_TRUE(pair.empty());
      continue;
    }
    ASSERT_EQ(pair.size(), 1u);
    std::vector<PNode> operands{t[0], t[1], x[0][1]};
    if (c.coefficients.size() == 4) operands.push_back(x[1][0]);
    EXPECT_EQ(pair[0].operands, operands);
    EXPECT_EQ(pair[0].coefficients, c.coefficients);
    EXPECT_EQ(pair[0].lower, -kInf);
    EXPECT_EQ(pair[0].upper, c.upper);
    EXPECT_FALSE(pair[0].node.isFailable());
    EXPECT_EQ(pair[0].node.subValueType(), subvalue::kFloat);
  }
}

// The start-time row of every value holds all n + 1 arcs into it, with a
// zero coefficient too; the return row ties the value to the return time.
TEST(PermutationTimeWindowsReformulator, StartAndReturnRows) {
  Fixture f;
  f.prepare(3);
  TimeWindowRecord w = emptyRecord(3, 1);
  w.hasReturn = true;
  w.depotStart = 4;
  w.earliest = {0, 10, 30};
  w.service = {2, 3, 1};
  w.travel = {{0, 5, 6}, {4, 0, 2}, {1, 8, 0}};
  w.fromDepot = {3, 2, 9};
  w.toDepot = {7, 0, 5};
  w.depotDue = 20;
  w.latest = {100, 100, 100, 120};
  f.match.timeWindows = {w};
  f.addTimeVariables(w);
  std::vector<PNode> out;
  const std::vector<Row> rows = rowsOf(f.runTimeWindows(out));
  const auto& t = f.vars.timeVariables.at(1);
  const auto& x = f.vars.arcs;
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    std::vector<PNode> operands{t[i]};
    std::vector<double> coefficients{-1};
    for (std::uint32_t k = 0; k < 3; ++k) {
      if (k == i) continue;
      operands.push_back(x[k][i]);
      coefficients.push_back(std::max(0.0, w.earliest[k] - w.earliest[i] + w.travel[k][i] + w.service[k]));
    }
    operands.push_back(x[3][i]);
    coefficients.push_back(std::max(0.0, w.depotStart - w.earliest[i] + w.fromDepot[i]));
    std::vector<Row> start;
    for (const Row& row : rows)
      if (row.operands == operands) start.push_back(row);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].operands.size(), 4u);
    EXPECT_EQ(start[0].coefficients, coefficients);
    EXPECT_EQ(start[0].upper, -w.earliest[i]);
    const std::vector<Row> back = rowsStartingWith(rows, t[i], t[3]);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].operands, (std::vector<PNode>{t[i], t[3], x[i][3]}));
    EXPECT_EQ(back[0].coefficients, (std::vector<double>{1, -1, w.toDepot[i]}));
    EXPECT_EQ(back[0].lower, -kInf);
    EXPECT_EQ(back[0].upper, -w.service[i]);
  }
  // Every pair can bind here: 6 pair rows, 3 return rows, 3 start rows (the
  // one of value 2 with two zero coefficients).
  EXPECT_EQ(rows.size(), 12u);
}

// n = 1: the start-time row of the only value, and the return row with a
// return; a record without a return has no return time, no return row and
// leaves the return lateness as it is.
TEST(PermutationTimeWindowsReformulator, OneValueAndNoReturn) {
  for (const bool withReturn : {false, true}) {
    SCOPED_TRACE(withReturn ? "with return" : "without return");
    Fixture f;
    f.prepare(1);
    TimeWindowRecord w = emptyRecord(1, 2);
    w.hasReturn = withReturn;
    w.hasLatenessSum = true;
    w.earliest = {5};
    w.due = {9};
    w.service = {1};
    w.fromDepot = {7};
    w.toDepot = {3};
    w.depotDue = 15;
    w.latest = {30, 34};
    w.latenessSum = f.builder.op(kind::kSum, subvalue::kFloat, {f.latenessOf("z", -8)}, 0, {});
    w.returnLateness = f.latenessOf("zr", -15);
    const std::string returnText = f.text(w.returnLateness);
    f.match.timeWindows = {w};
    f.addTimeVariables(w);
    std::vector<PNode> out;
    const std::vector<Row> rows = rowsOf(f.runTimeWindows(out));
    const auto& t = f.vars.timeVariables.at(2);
    const auto& x = f.vars.arcs;
    ASSERT_EQ(rows.size(), withReturn ? 2u : 1u);
    const Row& start = rows.back();
    EXPECT_EQ(start.operands, (std::vector<PNode>{t[0], x[1][0]}));
    EXPECT_EQ(start.coefficients, (std::vector<double>{-1, 2}));  // 0 - 5 + 7
    EXPECT_EQ(start.upper, -5);
    if (withReturn) {
      EXPECT_EQ(rows[0].operands, (std::vector<PNode>{t[0], t[1], x[0][1]}));
      EXPECT_EQ(rows[0].coefficients, (std::vector<double>{1, -1, 3}));
      EXPECT_EQ(rows[0].upper, -1);
      EXPECT_EQ(f.text(w.returnLateness), "max[0](sum[-15](t1))");
    } else {
      EXPECT_EQ(f.text(w.returnLateness), returnText);
      for (const Row& row : rows) EXPECT_FALSE(usesOperand(row, x[0][1]));
    }
    EXPECT_EQ(f.text(w.latenessSum), "sum[0](max[0](sum[-8](t0)))");
  }
}

// The lateness sum keeps its node and its parents and becomes the sum of
// the lateness of the visits; the return lateness keeps its operator and
// gets the return offset. The former operands go unless another
// expression still reads them.
TEST(PermutationTimeWindowsReformulator, LatenessRewrites) {
  Fixture f;
  f.prepare(2);
  TimeWindowRecord w = emptyRecord(2, 3);
  w.hasReturn = true;
  w.hasLatenessSum = true;
  w.due = {10, 12};
  w.service = {2, 3};
  w.depotDue = 40;
  w.latest = {50, 50, 60};
  const PNode late0 = f.latenessOf("z0", -8);
  const PNode late1 = f.latenessOf("z1", -9);
  w.latenessSum = f.builder.op(kind::kSum, subvalue::kFloat, {late0, late1}, 0, {});
  const PNode total = f.builder.op(kind::kSum, subvalue::kFloat, {w.latenessSum, late1}, 0, {});
  f.dag.addObjective(total, 0);
  w.returnLateness = f.latenessOf("zr", -40);
  const PNode returnEnd = w.returnLateness.operand(0);
  f.dag.addObjective(w.returnLateness, 0);
  const std::uint32_t sumIndex = w.latenessSum.index;
  f.match.timeWindows = {w};
  f.addTimeVariables(w);
  std::vector<PNode> out;
  f.runTimeWindows(out);
  EXPECT_EQ(w.latenessSum.index, sumIndex);
  EXPECT_EQ(w.latenessSum.subValueType(), subvalue::kFloat);
  EXPECT_EQ(f.text(w.latenessSum), "sum[0](max[0](sum[-8](t0)), max[0](sum[-9](t1)))");
  EXPECT_EQ(f.text(total), "sum[0](sum[0](max[0](sum[-8](t0)), max[0](sum[-9](t1))), max[0](sum[-9](z1)))");
  EXPECT_EQ(f.text(w.returnLateness), "max[0](sum[-40](t2))");
  // The lateness of value 0 and the return end go with what they read; the
  // lateness of value 1 is still read by the objective.
  const auto has = [&out](PNode v) { return std::find(out.begin(), out.end(), v) != out.end(); };
  EXPECT_TRUE(has(late0));
  EXPECT_TRUE(has(late0.operand(0)));
  EXPECT_TRUE(has(returnEnd));
  EXPECT_FALSE(has(late1));
  EXPECT_FALSE(has(w.latenessSum));
  // The new nodes have bounds from the start times: t0 in [0, 50].
  const PNode visit0 = w.latenessSum.operand(0);
  EXPECT_EQ(visit0.lower(), 0);
  EXPECT_EQ(visit0.upper(), 42);
  EXPECT_EQ(visit0.operand(0).lower(), -8);
  EXPECT_FALSE(visit0.isFailable());
  EXPECT_EQ(w.returnLateness.operand(0).lower(), 0);
  EXPECT_EQ(w.returnLateness.operand(0).upper(), 20);
}

// A lateness sum and a return lateness of one node: the node is reset
// once, to the lateness of every visit plus the return offset, and its
// value at a schedule is the total lateness of that schedule.
// The return lateness written as max(0, ...) keeps its operator and its
// constant; the guarded form the rules match becomes the return offset
// itself, with no constant. A lateness sum keeps its own constant.
TEST(PermutationTimeWindowsReformulator, ReturnLatenessForms) {
  for (const bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "guarded" : "max");
    Fixture f;
    f.prepare(1);
    TimeWindowRecord w = emptyRecord(1, 6);
    w.hasReturn = true;
    w.hasLatenessSum = true;
    w.due = {4};
    w.depotDue = 15;
    w.latest = {30, 34};
    w.latenessSum = f.builder.op(kind::kSum, subvalue::kFloat, {f.latenessOf("z", -4)}, 3, {});
    w.returnLateness = guarded ? f.guardedLateness("zr", -15) : f.latenessOf("zr", -15);
    f.dag.addObjective(w.returnLateness, 0);
    f.match.timeWindows = {w};
    f.addTimeVariables(w);
    std::vector<PNode> out;
    f.runTimeWindows(out);
    EXPECT_EQ(f.text(w.latenessSum), "sum[3](max[0](sum[-4](t0)))");
    EXPECT_EQ(f.text(w.returnLateness), guarded ? "sum[0](sum[-15](t1))" : "max[0](sum[-15](t1))");
    EXPECT_EQ(w.returnLateness.lower(), 0);
    EXPECT_EQ(w.returnLateness.upper(), 19);
    EXPECT_TRUE(w.returnLateness.isObjective());
    // The former operands of the guarded form go, but for the decision.
    EXPECT_EQ(out.size(), guarded ? 2u + 2u + 1u : 2u + 1u);
  }
}

TEST(PermutationTimeWindowsReformulator, SharedRootRewrittenOnce) {
  Fixture f;
  f.prepare(2);
  TimeWindowRecord w = emptyRecord(2, 4);
  w.hasReturn = true;
  w.hasLatenessSum = true;
  w.sharedRoot = true;
  w.due = {10, 12};
  w.service = {2, 3};
  w.depotDue = 40;
  w.latest = {50, 50, 60};
  const PNode root = f.builder.op(kind::kSum, subvalue::kFloat,
                                  {f.latenessOf("z0", -8), f.latenessOf("z1", -9), f.latenessOf("zr", -40)}, 0, {});
  f.dag.addObjective(root, 0);
  w.latenessSum = root;
  w.returnLateness = root;
  f.match.timeWindows = {w};
  f.addTimeVariables(w);
  std::vector<PNode> out;
  f.runTimeWindows(out);
  EXPECT_EQ(f.text(root), "sum[0](max[0](sum[-8](t0)), max[0](sum[-9](t1)), sum[-40](t2))");
  EXPECT_EQ(out.size(), 3u * 2u);  // the three former terms and their ends
  // t0 = 9, t1 = 15, t2 = 45: lateness 1 + 6 + 5.
  std::vector<double> point(f.builder.names.size(), 0);
  const auto& t = f.vars.timeVariables.at(4);
  point[t[0].modelIndex()] = 9;
  point[t[1].modelIndex()] = 15;
  point[t[2].modelIndex()] = 45;
  EXPECT_EQ(rewrite_test::evaluate(root, point), 12);
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The in-place reset of the lateness sum is traced on "pp" from level 7.
TEST(PermutationTimeWindowsReformulator, LatenessResetTracedFromLevelSeven) {
  for (const std::int32_t verbosity : {6, 7}) {
    SCOPED_TRACE("level " + std::to_string(verbosity));
    Fixture f;
    f.prepare(1);
    TimeWindowRecord w = emptyRecord(1, 0);
    w.hasLatenessSum = true;
    w.due = {4};
    w.latest = {10, 0};
    w.latenessSum = f.builder.op(kind::kSum, subvalue::kFloat, {f.latenessOf("z", -4)}, 0, {});
    const std::string before = w.latenessSum.toString();
    f.match.timeWindows = {w};
    f.addTimeVariables(w);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    std::vector<PNode> out;
    {
      ScopedTraceContext installed(&context);
      f.runTimeWindows(out);
    }
    if (verbosity < 7) {
      EXPECT_EQ(handler.text, "");
      continue;
    }
    EXPECT_EQ(handler.text, "<pp...> Resetting " + before + "\n<pp...>        to " + w.latenessSum.toString() + "\n");
  }
}

TEST(PermutationTimeWindowsReformulator, MissingStartTimesThrow) {
  Fixture f;
  f.prepare(2);
  f.match.timeWindows = {emptyRecord(2, 9)};
  std::vector<PNode> out;
  PermutationTimeWindowsReformulator reformulator(f.preprocessor, f.dag);
  EXPECT_THROW(reformulator.run(out, f.match, f.vars), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Loads

CapacityRecord loadRecord(std::uint32_t id, std::vector<double> demand, double lower, double upper) {
  CapacityRecord c;
  c.id = id;
  c.demand = std::move(demand);
  c.lowerLimit = lower;
  c.upperLimit = upper;
  return c;
}

// Bounds of the loads and the end rows: a value whose own demand lies
// outside [LB_j, UB_j] cannot be first, one for which the total lies
// outside cannot be last.
TEST(PermutationIncrementalCapacityReformulator, BoundsAndEnds) {
  Fixture f;
  f.prepare(3);
  const CapacityRecord c = loadRecord(7, {4, -1, 7}, -2, 6);
  // LB_j = max(-2, -2 + d_j) = (2, -2, 5); UB_j = min(6, 6 + d_j) = (6, 5, 6); S = 10.
  f.match.capacities = {c};
  f.addLoadVariables(c);
  std::vector<PNode> out;
  const std::vector<Row> rows = rowsOf(f.runCapacities(out));
  const auto& u = f.vars.loadVariables.at(7);
  const auto& x = f.vars.arcs;
  const std::vector<std::pair<double, double>> bounds = {{2, 6}, {-2, 5}, {5, 6}};
  for (std::uint32_t j = 0; j < 3; ++j) {
    SCOPED_TRACE("value " + std::to_string(j));
    EXPECT_EQ(u[j].lower(), bounds[j].first);
    EXPECT_EQ(u[j].upper(), bounds[j].second);
    // d_2 = 7 > UB_2: value 2 cannot be first; S = 10 fits no value: none last.
    EXPECT_EQ(x[3][j].upper(), j == 2 ? 0 : 1);
    EXPECT_EQ(x[j][3].upper(), 0);
  }
  std::vector<Row> first;
  for (const Row& row : rows)
    if (row.operands.size() == 2) first.push_back(row);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].operands, (std::vector<PNode>{u[0], x[3][0]}));
  EXPECT_EQ(first[0].coefficients, (std::vector<double>{1, 2 - 4}));
  EXPECT_EQ(first[0].lower, 2);
  EXPECT_EQ(first[0].upper, kInf);
  EXPECT_EQ(first[1].coefficients, (std::vector<double>{1, 6 - 4}));
  EXPECT_EQ(first[1].lower, -kInf);
  EXPECT_EQ(first[1].upper, 6);
  EXPECT_EQ(first[2].operands, (std::vector<PNode>{u[1], x[3][1]}));
  EXPECT_EQ(first[2].coefficients, (std::vector<double>{1, -2 + 1}));
  EXPECT_EQ(first[3].coefficients, (std::vector<double>{1, 5 + 1}));
}

// The pair rows: fixed arcs, the three- and four-operand forms.
TEST(PermutationIncrementalCapacityReformulator, PairRows) {
  Fixture f;
  f.prepare(4);
  // Limits [0, 10], d = (6, 4, 7, -3): LB = (6, 4, 7, 0), UB = (10, 10, 10, 7).
  const CapacityRecord c = loadRecord(1, {6, 4, 7, -3}, 0, 10);
  f.match.capacities = {c};
  f.addLoadVariables(c);
  std::vector<PNode> out;
  const std::vector<Row> rows = rowsOf(f.runCapacities(out));
  const auto& u = f.vars.loadVariables.at(1);
  const auto& x = f.vars.arcs;
  // 0 -> 2: LB_0 + d_2 = 13 > UB_2 = 10, fixed; 2 -> 0 likewise.
  EXPECT_EQ(x[0][2].upper(), 0);
  EXPECT_EQ(x[2][0].upper(), 0);
  EXPECT_TRUE(rowsStartingWith(rows, u[0], u[2]).empty());
  EXPECT_TRUE(rowsStartingWith(rows, u[2], u[0]).empty());
  struct Pair {
    std::uint32_t j, k;
    std::vector<double> coefficients;
    double upper;
  };
  // M = UB_j - LB_k; M + d_k on x[j][k]; M - d_j on x[k][j] when positive.
  for (const Pair& p : {Pair{0, 3, {1, -1, 7, 4}, 10}, Pair{3, 0, {1, -1, 7, 4}, 1}, Pair{0, 1, {1, -1, 10}, 6},
                        Pair{1, 0, {1, -1, 10}, 4}}) {
    SCOPED_TRACE(std::to_string(p.j) + " -> " + std::to_string(p.k));
    const std::vector<Row> pair = rowsStartingWith(rows, u[p.j], u[p.k]);
    ASSERT_EQ(pair.size(), 1u);
    std::vector<PNode> operands{u[p.j], u[p.k], x[p.j][p.k]};
    if (p.coefficients.size() == 4) operands.push_back(x[p.k][p.j]);
    EXPECT_EQ(pair[0].operands, operands);
    EXPECT_EQ(pair[0].coefficients, p.coefficients);
    EXPECT_EQ(pair[0].lower, -kInf);
    EXPECT_EQ(pair[0].upper, p.upper);
  }
}

// A pickup of 5 paired with a later delivery of -3: the detection counts
// them as +2 and 0 and raises the lower limit to 0, so that the delivery
// can no longer be first while the pickup can; unpaired, the least load
// -3 lets either go first.
TEST(PermutationIncrementalCapacityReformulator, PairedPickupRaisesTheLowerLimit) {
  for (const bool paired : {true, false}) {
    SCOPED_TRACE(paired ? "paired" : "unpaired");
    Fixture f;
    const PNode list = rewrite_test::namedList(f.builder, "L", 2);
    const PNode demands = addConstArray(f.dag, subvalue::kInt, std::vector<double>{5, -3});
    const PNode constraint = f.builder.boolean("load ok");
    std::vector<PermutationListMatch> lists = {{list, f.builder.boolean("count"), PNode{}}};
    std::vector<CustomerPairMatch> precedences;
    if (paired) precedences.push_back({f.builder.boolean("before"), list, 0, 1});
    std::vector<IncrementalCapacityMatch> capacities = {
        {constraint, list, demands, f.builder.constant(8), 8, -kInf}};
    PermutationRuleMatches matches;
    matches.lists = lists;
    matches.precedences = precedences;
    matches.capacities = capacities;
    std::map<std::uint32_t, PermutationMatch> permutations;
    PermutationDetection(matches, permutations).buildMatches();
    ASSERT_EQ(permutations.size(), 1u);
    f.prepare(2);
    f.match.capacities = permutations.at(0).capacities;
    ASSERT_EQ(f.match.capacities.size(), 1u);
    EXPECT_EQ(f.match.capacities[0].lowerLimit, paired ? 0 : -3);
    f.addLoadVariables(f.match.capacities[0]);
    std::vector<PNode> out;
    f.runCapacities(out);
    const auto& x = f.vars.arcs;
    const auto& u = f.vars.loadVariables.at(demands.index);
    EXPECT_EQ(x[2][0].upper(), 1);
    EXPECT_EQ(x[2][1].upper(), paired ? 0 : 1);
    EXPECT_EQ(u[1].lower(), paired ? 0 : -3);
    EXPECT_EQ(u[1].upper(), 5);
  }
}

// Two records of one demand node share its loads: both add their rows on
// them. A record over no value adds nothing but still offers its
// constraint for removal; a constraint another expression reads stays.
TEST(PermutationIncrementalCapacityReformulator, SharedRecordsAndRemoval) {
  {
    Fixture f;
    f.prepare(2);
    const CapacityRecord a = loadRecord(3, {1, 2}, 0, 5);
    const CapacityRecord b = loadRecord(3, {1, 2}, 0, 4);
    f.match.capacities = {a, b};
    f.addLoadVariables(a);
    std::vector<PNode> out;
    const std::vector<Row> rows = rowsOf(f.runCapacities(out));
    const auto& u = f.vars.loadVariables.at(3);
    EXPECT_EQ(u[1].upper(), 4);
    // Each record: 2 pair rows and, for each value, 2 first and 2 last rows.
    EXPECT_EQ(rows.size(), 20u);
    for (const Row& row : rows) EXPECT_TRUE(usesOperand(row, u[0]) || usesOperand(row, u[1]));
  }
  for (const bool readElsewhere : {false, true}) {
    SCOPED_TRACE(readElsewhere ? "read elsewhere" : "read nowhere else");
    Fixture f;
    f.prepare(0);
    const PNode z = f.builder.integer("z", 0, 9);
    const PNode constraint = f.builder.op(kind::kSum, subvalue::kInt, {z}, 0, {});
    f.dag.setRestrictionMarks(constraint.index, 0);
    if (readElsewhere) f.dag.addObjective(f.builder.op(kind::kSum, subvalue::kInt, {constraint, z}, 0, {}), 0);
    CapacityRecord c = loadRecord(4, {}, 0, 5);
    c.constraintNodes = {constraint};
    f.match.capacities = {c};
    f.addLoadVariables(c);
    std::vector<PNode> out;
    EXPECT_TRUE(rowsOf(f.runCapacities(out)).empty());
    EXPECT_EQ(std::find(out.begin(), out.end(), constraint) != out.end(), !readElsewhere);
  }
}

// Without a bound of its own on one side, the loads are bounded on that
// side by the reachable loads, so that the rows stay finite.
TEST(PermutationIncrementalCapacityReformulator, InfiniteLimitsGiveFiniteRows) {
  Fixture f;
  f.prepare(3);
  const CapacityRecord c = loadRecord(2, {3, -2, 4}, -kInf, kInf);
  f.match.capacities = {c};
  f.addLoadVariables(c);
  std::vector<PNode> out;
  const std::vector<Row> rows = rowsOf(f.runCapacities(out));
  const auto& u = f.vars.loadVariables.at(2);
  // The loads lie in [-2, 7]: LB = (1, -2, 2), UB = (7, 5, 7).
  EXPECT_EQ(u[0].lower(), 1);
  EXPECT_EQ(u[1].lower(), -2);
  EXPECT_EQ(u[1].upper(), 5);
  EXPECT_EQ(u[2].upper(), 7);
  EXPECT_FALSE(rows.empty());
  for (const Row& row : rows)
    for (const double a : row.coefficients) EXPECT_TRUE(std::isfinite(a)) << f.text(row.node);
}

// ---------------------------------------------------------------------------
// Oracles

// The MIP over a set of rows; the lateness nodes enter the objective
// through one epigraph column per max (the objective grows with each).
struct Mip {
  mipsolver::MipSolver solver;
  std::unordered_map<std::uint32_t, std::int32_t> column;

  std::int32_t addColumn(double lo, double hi, bool integral, double cost) {
    const std::int32_t j = columns++;
    solver.addVariables(1);
    const bool hasLo = lo > -kInf;
    const bool hasHi = hi < kInf;
    solver.setVariableKind(j, hasLo && hasHi ? (lo == hi ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Ranged)
                              : hasLo        ? mipsolver::BoundKind::Lower
                              : hasHi        ? mipsolver::BoundKind::Upper
                                             : mipsolver::BoundKind::Free);
    solver.setVariableLower(j, hasLo ? lo : 0);
    solver.setVariableUpper(j, hasHi ? hi : 0);
    if (integral) solver.setVariableIntegrality(j, mipsolver::Integrality::Integer);
    solver.setObjectiveCoefficient(j, cost);
    return j;
  }
  void addDecision(PNode v, double cost = 0) {
    column[v.index] = addColumn(v.lower(), v.upper(), v.type() == kind::kBoolean, cost);
  }
  void addRow(std::vector<std::int32_t> cols, std::vector<double> values, double lo, double hi) {
    const bool hasLo = lo > -kInf;
    const bool hasHi = hi < kInf;
    const mipsolver::BoundKind k = hasLo && hasHi ? (lo == hi ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Ranged)
                                   : hasLo        ? mipsolver::BoundKind::Lower
                                                  : mipsolver::BoundKind::Upper;
    solver.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), values.data(), k, hasLo ? lo : 0,
                         hasHi ? hi : 0);
  }
  void addRow(const Row& row) {
    std::vector<std::int32_t> cols;
    for (const PNode o : row.operands) cols.push_back(column.at(o.index));
    addRow(cols, row.coefficients, row.lower, row.upper);
  }
  // The node as a linear form over the columns (constant first).
  double linearize(PNode node, std::unordered_map<std::int32_t, double>& form, double weight) {
    if (column.count(node.index) != 0) {
      form[column.at(node.index)] += weight;
      return 0;
    }
    switch (node.type()) {
      case kind::kSum:
      case kind::kScalarSum: {
        double constant = weight * node.value();
        for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
          const double a = node.type() == kind::kScalarSum ? node.coefficient(s) : 1.0;
          constant += linearize(node.operand(s), form, weight * a);
        }
        return constant;
      }
      case kind::kMax: {
        const std::int32_t y = addColumn(node.value(), kInf, false, 0);
        for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
          std::unordered_map<std::int32_t, double> inner;
          const double constant = linearize(node.operand(s), inner, 1.0);
          std::vector<std::int32_t> cols{y};
          std::vector<double> values{1};
          for (const auto& [c, a] : inner) {
            cols.push_back(c);
            values.push_back(-a);
          }
          addRow(cols, values, constant, kInf);
        }
        form[y] += weight;
        return 0;
      }
      default:
        ADD_FAILURE() << "no linear form for kind " << node.type();
        return 0;
    }
  }
  // Adds the node to the objective; returns the objective's constant.
  double minimize(PNode node) {
    std::unordered_map<std::int32_t, double> form;
    const double constant = linearize(node, form, 1.0);
    for (const auto& [c, a] : form) solver.setObjectiveCoefficient(c, solver.getObjectiveCoefficient(c) + a);
    return constant;
  }
  std::int32_t columns = 0;
};

// The activity of every row at a point (by model index) lies within the
// row's bounds.
void expectRowsHold(const Fixture& f, const std::vector<Row>& rows, const std::vector<double>& point) {
  for (const Row& row : rows) {
    double activity = 0;
    for (std::size_t s = 0; s < row.operands.size(); ++s)
      activity += row.coefficients[s] * point.at(row.operands[s].modelIndex());
    EXPECT_TRUE(activity >= row.lower - 1e-7 && activity <= row.upper + 1e-7)
        << f.text(row.node) << " in [" << row.lower << ", " << row.upper << "] at " << activity;
  }
}

// The arcs and positions of a permutation (order[t] the value at t).
std::vector<double> arcPoint(const Fixture& f, const std::vector<std::uint32_t>& order) {
  const std::uint32_t n = f.n;
  std::vector<double> point(f.builder.names.size(), 0);
  point[f.vars.arcs[n][order.front()].modelIndex()] = 1;
  point[f.vars.arcs[order.back()][n].modelIndex()] = 1;
  for (std::uint32_t t = 0; t + 1 < n; ++t) point[f.vars.arcs[order[t]][order[t + 1]].modelIndex()] = 1;
  for (std::uint32_t t = 0; t < n; ++t) point[f.vars.positions[order[t]].modelIndex()] = t;
  return point;
}

// The rows of the permutation in the graph: the parentless sums created.
std::vector<Row> graphRows(const std::vector<PNode>& created) {
  std::vector<Row> rows;
  for (const PNode node : created)
    if ((node.type() == kind::kSum || node.type() == kind::kScalarSum) && node.parentCount() == 0)
      rows.push_back(readRow(node));
  return rows;
}

// Random time windows: the MIP optimum of the lateness over the rows
// equals the least lateness over all permutations, each served as early
// as it can be; every permutation with its schedule satisfies every row,
// and the rewritten lateness nodes give its lateness.
TEST(PermutationTimeWindowsReformulator, OracleAgainstBruteForce) {
  std::mt19937 rng(20261231);
  const auto draw = [&rng](int lo, int hi) { return double(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  for (int trial = 0; trial < 60; ++trial) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(trial % 4);
    TimeWindowRecord w = emptyRecord(n, 11);
    const int parts = 1 + static_cast<int>(draw(0, 2));  // 1 visits, 2 return, 3 both
    w.hasLatenessSum = (parts & 1) != 0;
    w.hasReturn = (parts & 2) != 0;
    w.sharedRoot = parts == 3 && draw(0, 1) == 1;
    w.latenessFixedZero = w.hasLatenessSum && draw(0, 5) == 0;
    w.returnLatenessFixedZero = w.hasReturn && draw(0, 5) == 0;
    w.depotStart = w.hasReturn ? 0 : draw(0, 5);
    for (std::uint32_t i = 0; i < n; ++i) {
      w.earliest[i] = draw(0, 30);
      w.due[i] = w.earliest[i] + draw(0, 40);
      w.service[i] = draw(0, 5);
      w.fromDepot[i] = draw(0, 15);
      w.toDepot[i] = draw(0, 15);
      for (std::uint32_t j = 0; j < n; ++j) w.travel[i][j] = i == j ? 0 : draw(0, 15);
    }
    w.depotDue = draw(20, 90);
    w.latest = permutationLatestStarts(w, n);
    std::ostringstream instance;
    instance << "trial " << trial << ", n = " << n << (w.hasLatenessSum ? ", visits" : "")
             << (w.latenessFixedZero ? " (fixed 0)" : "") << (w.hasReturn ? ", return" : "")
             << (w.returnLatenessFixedZero ? " (fixed 0)" : "") << (w.sharedRoot ? ", one node" : "")
             << "\nstart " << w.depotStart << ", due at depot " << w.depotDue << "\n";
    for (std::uint32_t i = 0; i < n; ++i) {
      instance << "value " << i << ": earliest " << w.earliest[i] << " due " << w.due[i] << " service "
               << w.service[i] << " from depot " << w.fromDepot[i] << " to depot " << w.toDepot[i] << " latest "
               << w.latest[i] << " travel";
      for (const double v : w.travel[i]) instance << ' ' << v;
      instance << "\n";
    }
    SCOPED_TRACE(instance.str());

    Fixture f;
    f.prepare(n);
    std::vector<PNode> visits;
    for (std::uint32_t i = 0; i < n; ++i)
      visits.push_back(f.latenessOf(name("z", i), w.service[i] - w.due[i]));
    const PNode returned = w.sharedRoot || draw(0, 1) == 0 ? f.latenessOf("zr", -w.depotDue)
                                                           : f.guardedLateness("zr", -w.depotDue);
    if (w.sharedRoot) {
      visits.push_back(returned);
      w.latenessSum = w.returnLateness = f.builder.op(kind::kSum, subvalue::kFloat, visits, 0, {});
    } else {
      if (w.hasLatenessSum) w.latenessSum = f.builder.op(kind::kSum, subvalue::kFloat, visits, 0, {});
      if (w.hasReturn) w.returnLateness = returned;
    }
    f.match.timeWindows = {w};
    f.addTimeVariables(w);
    std::vector<PNode> created = f.runSimple();
    std::vector<PNode> out;
    const std::vector<PNode> mine = f.runTimeWindows(out);
    created.insert(created.end(), mine.begin(), mine.end());
    const std::vector<Row> rows = graphRows(created);
    const std::vector<PNode>& t = f.vars.timeVariables.at(11);

    // Brute force, each value served as early as it can be.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    double best = kInf;
    do {
      std::vector<double> start(n);
      double at = w.depotStart;
      for (std::uint32_t p = 0; p < n; ++p) {
        const std::uint32_t v = order[p];
        const double arrival = p == 0 ? w.depotStart + w.fromDepot[v]
                                      : at + w.service[order[p - 1]] + w.travel[order[p - 1]][v];
        at = start[v] = std::max(w.earliest[v], arrival);
      }
      const double back = at + w.service[order.back()] + w.toDepot[order.back()];
      double visitLateness = 0;
      for (std::uint32_t v = 0; v < n; ++v) visitLateness += std::max(0.0, start[v] + w.service[v] - w.due[v]);
      const double returnLateness = std::max(0.0, back - w.depotDue);
      if (w.latenessFixedZero && visitLateness > 0) continue;
      if (w.returnLatenessFixedZero && returnLateness > 0) continue;
      const double total = (w.hasLatenessSum ? visitLateness : 0) + (w.hasReturn ? returnLateness : 0);
      best = std::min(best, total);

      std::vector<double> point = arcPoint(f, order);
      for (std::uint32_t v = 0; v < n; ++v) {
        point[t[v].modelIndex()] = start[v];
        EXPECT_TRUE(start[v] >= t[v].lower() && start[v] <= t[v].upper()) << "start of " << v;
      }
      if (w.hasReturn) point[t[n].modelIndex()] = std::max(w.depotDue, back);
      expectRowsHold(f, rows, point);
      if (w.sharedRoot) {
        EXPECT_NEAR(rewrite_test::evaluate(w.latenessSum, point), total, 1e-9);
      } else {
        if (w.hasLatenessSum) {
          EXPECT_NEAR(rewrite_test::evaluate(w.latenessSum, point), visitLateness, 1e-9);
        }
        if (w.hasReturn) {
          EXPECT_NEAR(rewrite_test::evaluate(w.returnLateness, point), returnLateness, 1e-9);
        }
      }
    } while (std::next_permutation(order.begin(), order.end()));

    // The MIP over the rows.
    Mip mip;
    for (const auto& line : f.vars.arcs)
      for (const PNode a : line) mip.addDecision(a);
    for (const PNode p : f.vars.positions) mip.addDecision(p);
    for (const PNode v : t) mip.addDecision(v);
    for (const Row& row : rows) mip.addRow(row);
    double offset = 0;
    if (w.hasLatenessSum) offset += mip.minimize(w.latenessSum);
    if (w.hasReturn && !w.sharedRoot) offset += mip.minimize(w.returnLateness);
    mip.solver.Optimize();
    if (best == kInf) {
      EXPECT_EQ(mip.solver.getStatus(), mipsolver::SolveStatus::Infeasible);
      continue;
    }
    ASSERT_EQ(mip.solver.getStatus(), mipsolver::SolveStatus::Optimal);
    EXPECT_NEAR(mip.solver.getObjectiveValue() + offset, best, 1e-6);
  }
}

// Random demands and limits: the MIP's least arc cost over the rows equals
// the least cost over the permutations whose running load stays within
// the limits; each of those, with its loads, satisfies every row, and each
// of the others admits no loads at all.
TEST(PermutationIncrementalCapacityReformulator, OracleAgainstBruteForce) {
  std::mt19937 rng(1231);
  const auto draw = [&rng](int lo, int hi) { return double(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  for (int trial = 0; trial < 60; ++trial) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(trial % 4);
    std::vector<double> demand(n);
    for (double& d : demand) d = draw(-6, 6);
    const double lower = draw(0, 4) == 0 ? -kInf : draw(-8, 0);
    const double upper = draw(0, 4) == 0 ? kInf : draw(0, 12);
    std::vector<std::vector<double>> cost(n + 1, std::vector<double>(n + 1));
    for (auto& line : cost)
      for (double& c : line) c = draw(0, 20);
    std::ostringstream instance;
    instance << "trial " << trial << ", n = " << n << ", limits [" << lower << ", " << upper << "], demands";
    for (const double d : demand) instance << ' ' << d;
    instance << "\narc costs:";
    for (const auto& line : cost) {
      for (const double c : line) instance << ' ' << c;
      instance << " /";
    }
    SCOPED_TRACE(instance.str());

    Fixture f;
    f.prepare(n);
    const CapacityRecord c = loadRecord(6, demand, lower, upper);
    f.match.capacities = {c};
    f.addLoadVariables(c);
    std::vector<PNode> created = f.runSimple();
    std::vector<PNode> out;
    const std::vector<PNode> mine = f.runCapacities(out);
    created.insert(created.end(), mine.begin(), mine.end());
    const std::vector<Row> rows = graphRows(created);
    const std::vector<PNode>& u = f.vars.loadVariables.at(6);

    const auto buildMip = [&](Mip& mip) {
      for (std::uint32_t i = 0; i <= n; ++i)
        for (std::uint32_t j = 0; j <= n; ++j) mip.addDecision(f.vars.arcs[i][j], cost[i][j]);
      for (const PNode p : f.vars.positions) mip.addDecision(p);
      for (const PNode v : u) mip.addDecision(v);
      for (const Row& row : rows) mip.addRow(row);
    };

    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    double best = kInf;
    do {
      std::vector<double> load(n);
      double running = 0;
      bool within = true;
      for (const std::uint32_t v : order) {
        running += demand[v];
        load[v] = running;
        within = within && running >= lower && running <= upper;
      }
      std::vector<double> point = arcPoint(f, order);
      if (within) {
        double total = cost[n][order.front()] + cost[order.back()][n];
        for (std::uint32_t p = 0; p + 1 < n; ++p) total += cost[order[p]][order[p + 1]];
        best = std::min(best, total);
        for (std::uint32_t v = 0; v < n; ++v) {
          point[u[v].modelIndex()] = load[v];
          EXPECT_TRUE(load[v] >= u[v].lower() && load[v] <= u[v].upper()) << "load after " << v;
        }
        expectRowsHold(f, rows, point);
      }
      if (n > 4) continue;
      // The arcs of the permutation fixed: loads exist only within limits.
      Mip fixed;
      buildMip(fixed);
      for (std::uint32_t i = 0; i <= n; ++i)
        for (std::uint32_t j = 0; j <= n; ++j) {
          const double a = point[f.vars.arcs[i][j].modelIndex()];
          const std::int32_t col = fixed.column.at(f.vars.arcs[i][j].index);
          if (a < f.vars.arcs[i][j].lower() || a > f.vars.arcs[i][j].upper()) {
            fixed.addRow({col}, {1.0}, a, a);  // a fixed arc of the order: infeasible
          } else {
            fixed.solver.setVariableKind(col, mipsolver::BoundKind::Fixed);
            fixed.solver.setVariableLower(col, a);
            fixed.solver.setVariableUpper(col, a);
          }
        }
      fixed.solver.Optimize();
      std::ostringstream text;
      for (const std::uint32_t v : order) text << ' ' << v;
      EXPECT_EQ(fixed.solver.getStatus(),
                within ? mipsolver::SolveStatus::Optimal : mipsolver::SolveStatus::Infeasible)
          << "order" << text.str();
    } while (std::next_permutation(order.begin(), order.end()));

    Mip mip;
    buildMip(mip);
    mip.solver.Optimize();
    if (best == kInf) {
      EXPECT_EQ(mip.solver.getStatus(), mipsolver::SolveStatus::Infeasible);
      continue;
    }
    ASSERT_EQ(mip.solver.getStatus(), mipsolver::SolveStatus::Optimal);
    EXPECT_NEAR(mip.solver.getObjectiveValue(), best, 1e-6);
  }
}

}  // namespace permutation_time_windows_test
}  // namespace vorlan
