/*
 * Checks the rows that SimplePermutationReformulator adds to a graph for a permutation written as
 * arcs, positions and optional return arcs. Fixture::prepare creates the decisions and fills match
 * and vars; Fixture::run then applies the reformulator and reads back the nodes it appended as Row
 * records. Some tests compare those rows term by term or by number, so they depend on the creation
 * order. The last test instead checks their meaning, by evaluating them on enumerated permutations
 * and by solving them as a MIP. Index n in the arc matrix stands for the outside of the sequence:
 * arc (n, i) opens it with i and arc (i, n) closes it after i.
 */
#include "presolve/routing/SimplePermutationReformulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace simple_permutation_test {

using rewrite_test::Builder;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One created row read back from the graph.
struct Row {
  // The handle refers to the fixture's graph, so a Row must not outlive its Fixture.
  PNode node;
  std::vector<PNode> operands;
  std::vector<double> coefficients;
  // Either side may be infinite: a row with only an upper limit has lower equal to -kInf, and one
  // with only a lower limit has upper equal to kInf.
  double lower = 0;
  double upper = 0;
};

// Members are initialised in declaration order, so model has to stay above preprocessor and dag
// above builder, which are constructed from them.
struct Fixture {
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder builder{dag};
  PermutationMatch match;
  PermutationVariables vars;

  // The decisions of a permutation over n values, as the permutation
  // linearization prepares them.
  void prepare(std::uint32_t n, bool returnArcs) {
    // Overwrites n, the return-arc terms and the variables. A test that wants match and vars to
    // disagree must therefore edit them after this call.
    match.n = n;
    // The rows read only whether the permutation has a return-arc term.
    match.returnArcTerms.assign(returnArcs ? 1 : 0, PermutationTerm{});
    vars.arcs.assign(n + 1, std::vector<PNode>(n + 1));
    // Diagonal arcs exist but have upper bound 0. They can stand in the degree rows without ever
    // being chosen, and x[i][j] stays a full (n + 1) by (n + 1) matrix.
    for (std::uint32_t i = 0; i <= n; ++i)
      for (std::uint32_t j = 0; j <= n; ++j)
        vars.arcs[i][j] = builder.decision("x" + std::to_string(i) + "_" + std::to_string(j), kind::kBoolean, 0,
                                           i == j ? 0 : 1);
    vars.positions.clear();
    for (std::uint32_t i = 0; i < n; ++i)
      vars.positions.push_back(builder.decision("u" + std::to_string(i), kind::kFloat, 0, n == 0 ? 0 : n - 1.0));
    vars.returnArcs.clear();
    // Leaves vars.returnArcs empty, which later loops over its size rely on to skip the return
    // arcs.
    if (!returnArcs) return;
    vars.returnArcs.assign(n, std::vector<PNode>(n));
    // y[i][k] is 1 when i is last and k is first. No value can be both once n is at least 2, so
    // the diagonal is fixed to 0.
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t k = 0; k < n; ++k)
        vars.returnArcs[i][k] = builder.decision("y" + std::to_string(i) + "_" + std::to_string(k), kind::kBoolean,
                                                 0, i == k ? 0 : 1);
  }

  // Runs the reformulator and returns the rows it created, in creation order.
  std::vector<Row> run(std::vector<PNode>& deleted) {
    // Taken before the reformulator runs: nodes from this index on are treated as its rows.
    // Decisions and other expressions must exist by now, or they would be counted too.
    const std::uint32_t first = dag.nodeCount();
    SimplePermutationReformulator reformulator(preprocessor, dag);
    EXPECT_EQ(reformulator.name(), "SimplePermutationReformulator");
    reformulator.run(deleted, match, vars);
    std::vector<Row> rows;
    for (std::uint32_t i = first; i < dag.nodeCount(); ++i) {
      const PNode node{&dag, i};
      Row row{node, {}, {}, node.lower(), node.upper()};
      for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
        row.operands.push_back(node.operand(s));
        // A plain sum has implicit unit coefficients, so they are written out as 1.0 here and
        // callers can treat both row types alike.
        row.coefficients.push_back(node.type() == kind::kSum ? 1.0 : node.coefficient(s));
      }
      rows.push_back(row);
    }
    return rows;
  }
};

std::string describe(const Row& row) { return row.node.toString(); }

// The value every decision takes for permutation `order` (order[t] is the
// value at position t).
std::unordered_map<std::uint32_t, double> pointOf(const Fixture& f, const std::vector<std::uint32_t>& order) {
  // For n = 3 and order {2, 0, 1}, the ones are x[3][2], x[2][0], x[0][1] and x[1][3], the
  // positions are u2 = 0, u0 = 1 and u1 = 2, and with return arcs y[1][2] is 1 as well.
  const auto n = static_cast<std::uint32_t>(f.match.n);
  std::unordered_map<std::uint32_t, double> point;
  // Every decision gets an entry, zeros included, because the oracle reads the map with at(),
  // which throws on a missing key.
  for (const auto& line : f.vars.arcs)
    for (const PNode a : line) point[a.index] = 0;
  for (const auto& line : f.vars.returnArcs)
    for (const PNode a : line) point[a.index] = 0;
  // An empty order has no front() or back() to read.
  if (n == 0) return point;
  point[f.vars.arcs[n][order.front()].index] = 1;
  point[f.vars.arcs[order.back()][n].index] = 1;
  // Written as t + 1 < n rather than t < n - 1, which would wrap around for an unsigned n of 0.
  for (std::uint32_t t = 0; t + 1 < n; ++t) point[f.vars.arcs[order[t]][order[t + 1]].index] = 1;
  for (std::uint32_t t = 0; t < n; ++t) point[f.vars.positions[order[t]].index] = t;
  // With n = 1 the last and first value coincide, and y[0][0] is fixed to 0, so it must not be
  // set.
  if (!f.match.returnArcTerms.empty() && n >= 2) point[f.vars.returnArcs[order.back()][order.front()].index] = 1;
  return point;
}

TEST(SimplePermutationReformulator, RowsOfThreeValuesWithReturnArcs) {
  Fixture f;
  f.prepare(3, true);
  std::vector<PNode> deleted;
  const std::vector<Row> rows = f.run(deleted);
  // 2 (n + 1) degree rows, n (n - 1) pair rows, 2 n closing rows, 2 n return-arc rows.
  ASSERT_EQ(rows.size(), 8u + 6u + 6u + 6u);
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    EXPECT_EQ(row.node.parentCount(), 0u);
    EXPECT_FALSE(row.node.isFailable());
  }
  const auto& x = f.vars.arcs;
  const auto& u = f.vars.positions;
  // Degree rows: out_i then in_i, the diagonal included.
  for (std::uint32_t i = 0; i <= 3; ++i) {
    // Index i = 3 is the outside node; its two rows are numbers 6 and 7, which is why the pair
    // rows start at 8.
    const Row& out = rows[2 * i];
    const Row& in = rows[2 * i + 1];
    EXPECT_EQ(out.node.type(), kind::kSum);
    EXPECT_EQ(out.operands, (std::vector<PNode>{x[i][0], x[i][1], x[i][2], x[i][3]}));
    EXPECT_EQ(in.operands, (std::vector<PNode>{x[0][i], x[1][i], x[2][i], x[3][i]}));
    EXPECT_EQ(out.lower, 1);
    EXPECT_EQ(out.upper, 1);
    EXPECT_EQ(in.lower, 1);
    EXPECT_EQ(in.upper, 1);
  }
  // Per j: the pairs with k != j, then the two closing rows.
  std::size_t r = 8;
  for (std::uint32_t j = 0; j < 3; ++j) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      if (k == j) continue;
      const Row& pair = rows[r++];
      SCOPED_TRACE(describe(pair));
      EXPECT_EQ(pair.node.type(), kind::kScalarSum);
      EXPECT_EQ(pair.node.subValueType(), subvalue::kFloat);
      EXPECT_EQ(pair.operands, (std::vector<PNode>{u[k], u[j], x[j][k], x[k][j]}));
      // The row reads u[j] - u[k] + 3 x[j][k] + x[k][j] <= 2. With arc (j, k) used, u[k] is at
      // least u[j] + 1; with the reverse arc used, u[j] is at most u[k] + 1; with neither, the
      // limit 2 is just the widest gap between positions 0 and 2. A loop 0, 1, 0 would need u0 -
      // u1 <= -2 and u1 - u0 <= -2 at once, so it is cut off.
      EXPECT_EQ(pair.coefficients, (std::vector<double>{-1, 1, 3, 1}));
      EXPECT_EQ(pair.lower, -kInf);
      EXPECT_EQ(pair.upper, 2);
    }
    const Row& first = rows[r++];
    // u[j] + x[3][j] - x[j][3] >= 1 gives u[j] >= 0 for the first value, >= 1 for a middle one and
    // >= 2 for the last.
    EXPECT_EQ(first.operands, (std::vector<PNode>{u[j], x[3][j], x[j][3]}));
    EXPECT_EQ(first.coefficients, (std::vector<double>{1, 1, -1}));
    EXPECT_EQ(first.lower, 1);
    EXPECT_EQ(first.upper, kInf);
    const Row& last = rows[r++];
    // The same expression bounded above gives u[j] <= 0 for the first value, <= 1 in the middle
    // and <= 2 for the last. Together the two rows pin each position when n = 3.
    EXPECT_EQ(last.operands, (std::vector<PNode>{u[j], x[3][j], x[j][3]}));
    EXPECT_EQ(last.coefficients, (std::vector<double>{1, 1, -1}));
    EXPECT_EQ(last.lower, -kInf);
    EXPECT_EQ(last.upper, 1);
  }
  const auto& y = f.vars.returnArcs;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Row& leaves = rows[r++];
    const Row& enters = rows[r++];
    // The closing arc of i equals the sum of the return arcs leaving i, and the opening arc of i
    // equals the sum of those entering it. The diagonal y[i][i] is left out.
    std::vector<PNode> out{x[i][3]};
    std::vector<PNode> in{x[3][i]};
    for (std::uint32_t k = 0; k < 3; ++k)
      if (k != i) {
        out.push_back(y[i][k]);
        in.push_back(y[k][i]);
      }
    EXPECT_EQ(leaves.operands, out);
    EXPECT_EQ(enters.operands, in);
    EXPECT_EQ(leaves.coefficients, (std::vector<double>{-1, 1, 1}));
    EXPECT_EQ(enters.coefficients, (std::vector<double>{-1, 1, 1}));
    EXPECT_EQ(leaves.lower, 0);
    EXPECT_EQ(leaves.upper, 0);
    EXPECT_EQ(enters.lower, 0);
    EXPECT_EQ(enters.upper, 0);
  }
  // No declaration node was given: nothing to delete, and the arcs gained
  // their parents.
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(x[0][1].parentCount(), 2u + 2u);  // two degree rows, pair rows (0,1) and (1,0)
}

// The small sizes: the row counts and, for n = 1, the closing rows.
TEST(SimplePermutationReformulator, SmallSizes) {
  struct Case {
    std::uint32_t n;
    bool returnArcs;
    std::size_t rows;
  };
  // Row totals are spelled out per group: degree rows, then pair rows, closing rows and return-arc
  // rows. For n = 4 that is 2 * 5 + 4 * 3 + 2 * 4. For n = 0 only the two degree rows of the
  // outside node remain, even with a return-arc term.
  for (const Case c : {Case{0, true, 2}, Case{1, false, 4 + 2}, Case{1, true, 4 + 2 + 2}, Case{2, false, 6 + 2 + 4},
                       Case{4, false, 10 + 12 + 8}}) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + (c.returnArcs ? " with return arcs" : ""));
    Fixture f;
    f.prepare(c.n, c.returnArcs);
    std::vector<PNode> deleted;
    const std::vector<Row> rows = f.run(deleted);
    ASSERT_EQ(rows.size(), c.rows);
    if (c.n == 0) {
      for (const Row& row : rows) EXPECT_EQ(row.operands, std::vector<PNode>{f.vars.arcs[0][0]});
    }
    if (c.n == 1) {
      const auto& x = f.vars.arcs;
      // With a single value both closing arcs belong to it. At u = 0 and both arcs 1, row 4 gives
      // 2 >= 1 and row 5 gives -2 <= -1.
      EXPECT_EQ(rows[4].operands, (std::vector<PNode>{f.vars.positions[0], x[1][0], x[0][1]}));
      EXPECT_EQ(rows[4].coefficients, (std::vector<double>{1, 1, 1}));
      EXPECT_EQ(rows[4].lower, 1);
      EXPECT_EQ(rows[5].coefficients, (std::vector<double>{1, -1, -1}));
      EXPECT_EQ(rows[5].upper, -1);
    }
    // The pair rows are scalar sums as well, but of float type, so the subtype is needed to tell
    // them from an integer row that has no place without return arcs.
    if (!c.returnArcs) {
      for (const Row& row : rows)
        EXPECT_FALSE(row.node.type() == kind::kScalarSum && row.node.subValueType() == subvalue::kInt)
            << describe(row);
    }
  }
}

// Return-arc terms need their variables: the rows are refused without them.
TEST(SimplePermutationReformulator, ReturnArcTermsWithoutVariablesRefused) {
  Fixture f;
  f.prepare(3, false);
  // Set after prepare, which has just emptied the terms and the return-arc variables.
  f.match.returnArcTerms.assign(1, PermutationTerm{});
  std::vector<PNode> deleted;
  SimplePermutationReformulator reformulator(f.preprocessor, f.dag);
  EXPECT_THROW(reformulator.run(deleted, f.match, f.vars), std::invalid_argument);
}

// The count node, its restriction carried by the rows, goes unless another
// expression still reads it.
TEST(SimplePermutationReformulator, CountDeclarationCollected) {
  for (const bool usedElsewhere : {false, true}) {
    SCOPED_TRACE(usedElsewhere ? "count read elsewhere" : "count read nowhere else");
    Fixture f;
    const PNode list = rewrite_test::namedList(f.builder, "L", 3);
    const PNode count = f.builder.op(kind::kCount, subvalue::kInt, {list});
    count.setBounds({3, 3});
    // The rows now carry the restriction the fixed count stated.
    count.setFailable(false);
    if (usedElsewhere) {
      // The sum is kept as an objective and has the count as operand, so the count still has a
      // reader when the rows are built.
      const PNode user = f.builder.op(kind::kSum, subvalue::kInt, {count, f.builder.integer("z", 0, 5)});
      f.dag.addObjective(user, 1);
    }
    f.prepare(3, false);
    f.match.countNode = count;
    std::vector<PNode> deleted;
    f.run(deleted);
    const bool collected = std::find(deleted.begin(), deleted.end(), count) != deleted.end();
    EXPECT_EQ(collected, !usedElsewhere);
    if (usedElsewhere) {
      EXPECT_TRUE(deleted.empty());
    }
  }
}

// Random permutation models: the MIP optimum over the rows equals the
// brute-force optimum over all permutations, and every permutation mapped
// to arcs, positions and return arcs satisfies every row.
TEST(SimplePermutationReformulator, OracleAgainstBruteForce) {
  std::mt19937 rng(20261231);
  for (int trial = 0; trial < 40; ++trial) {
    // Size and return arcs both follow from trial: n = 3 and 5 run with return arcs, n = 2 and 4
    // without.
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(trial % 4);
    const bool returnArcs = trial % 2 == 1;
    std::uniform_int_distribution<int> weight(0, 20);
    std::vector<std::vector<double>> c(n + 1, std::vector<double>(n + 1));
    std::vector<std::vector<double>> back(n, std::vector<double>(n));
    std::ostringstream instance;
    // The weights go into the trace because the standard fixes the output of mt19937 but not that
    // of uniform_int_distribution, so the seed alone does not identify an instance on every
    // standard library.
    instance << "n = " << n << (returnArcs ? ", return arcs" : "") << "\narcs:";
    for (auto& line : c) {
      for (double& v : line) instance << ' ' << (v = weight(rng));
      instance << " /";
    }
    instance << "\nreturn:";
    for (auto& line : back) {
      for (double& v : line) instance << ' ' << (v = returnArcs ? weight(rng) : 0);
      instance << " /";
    }
    SCOPED_TRACE(instance.str());

    Fixture f;
    f.prepare(n, returnArcs);
    std::vector<PNode> deleted;
    const std::vector<Row> rows = f.run(deleted);

    // The brute-force optimum, and every permutation against every row.
    std::vector<std::uint32_t> order(n);
    // next_permutation visits all orders only when it starts from the sorted one; n = 5 gives 120.
    std::iota(order.begin(), order.end(), 0u);
    double best = kInf;
    do {
      double cost = c[n][order.front()] + c[order.back()][n];
      for (std::uint32_t t = 0; t + 1 < n; ++t) cost += c[order[t]][order[t + 1]];
      if (returnArcs) cost += back[order.back()][order.front()];
      best = std::min(best, cost);
      const auto point = pointOf(f, order);
      // Satisfying every row here shows the rows cut off no permutation, so the MIP optimum cannot
      // exceed best. The final comparison covers the other direction: no cheaper point, such as
      // one with separate loops, may remain.
      for (const Row& row : rows) {
        double activity = 0;
        for (std::size_t s = 0; s < row.operands.size(); ++s)
          activity += row.coefficients[s] * point.at(row.operands[s].index);
        EXPECT_TRUE(activity >= row.lower - 1e-9 && activity <= row.upper + 1e-9) << describe(row);
      }
    } while (std::next_permutation(order.begin(), order.end()));

    // The MIP over the rows alone.
    mipsolver::MipSolver mip;
    std::unordered_map<std::uint32_t, std::int32_t> column;
    auto addColumn = [&](PNode v, bool integral, double cost) {
      // The size is read before the insertion, so columns are numbered 0, 1, 2 and so on in the
      // order they are added.
      const auto j = static_cast<std::int32_t>(column.size());
      column[v.index] = j;
      mip.addVariables(1);
      mip.setVariableKind(j, v.lower() == v.upper() ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Ranged);
      mip.setVariableLower(j, v.lower());
      mip.setVariableUpper(j, v.upper());
      if (integral) mip.setVariableIntegrality(j, mipsolver::Integrality::Integer);
      mip.setObjectiveCoefficient(j, cost);
    };
    for (std::uint32_t i = 0; i <= n; ++i)
      for (std::uint32_t j = 0; j <= n; ++j) addColumn(f.vars.arcs[i][j], true, c[i][j]);
    // Positions stay continuous and cost nothing; they influence the optimum only through the
    // rows.
    for (const PNode p : f.vars.positions) addColumn(p, false, 0);
    for (std::uint32_t i = 0; i < f.vars.returnArcs.size(); ++i)
      for (std::uint32_t k = 0; k < n; ++k) addColumn(f.vars.returnArcs[i][k], true, back[i][k]);
    for (const Row& row : rows) {
      std::vector<std::int32_t> cols;
      // at() throws if a row uses a node that was not registered as a column, so a stray operand
      // fails the test instead of being dropped.
      for (const PNode o : row.operands) cols.push_back(column.at(o.index));
      const bool hasLower = row.lower > -kInf;
      const bool hasUpper = row.upper < kInf;
      // An infinite side is expressed by the kind and passed as 0 below. A pair row with bounds
      // -kInf and 2 becomes Upper with 0 and 2, and a degree row with 1 and 1 becomes Fixed.
      const mipsolver::BoundKind kind = hasLower && hasUpper ? (row.lower == row.upper ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Ranged)
                             : hasLower           ? mipsolver::BoundKind::Lower
                                                  : mipsolver::BoundKind::Upper;
      mip.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), row.coefficients.data(), kind,
                        hasLower ? row.lower : 0, hasUpper ? row.upper : 0);
    }
    mip.Optimize();
    // Ends the test on any other status, so the objective is only compared when an optimum exists.
    ASSERT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
    EXPECT_NEAR(mip.getObjectiveValue(), best, 1e-6);
  }
}

}  // namespace simple_permutation_test
}  // namespace vorlan
