/*
 * Runs one graph operation at a time on small hand-built graphs, mostly from tables of cases that
 * get a new PDag each. Builder functions wire nodes made by `add` into the shape under test and
 * hand back the nodes to query. Queries are checked by their result; conversions and appends by
 * the state of the changed node, such as coefficients, constant and parent counts. The cleaner
 * tests check both the return value and the exact order of the collected indices. Many tests
 * finish with checkInvariants(), so that a right answer over an inconsistent graph does not pass
 * unnoticed.
 */
#include "presolve/graph/RoutingGraphOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace routing_graph_operations_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A node of `type` over `operands` that cannot fail.
PNode add(PDag& dag, NodeKind type, std::vector<PNode> operands = {}, SubValueType s = subvalue::kInt) {
  const PNode n = dag.addNode(type, s);
  n.addOperands(operands);
  // The failable flag alone keeps a seed out of the cleaner's output, so it is cleared here and
  // set again only by the case that tests it.
  n.setFailable(false);
  return n;
}

// Copied into a vector so that a whole coefficient list can be compared at once, its length
// included.
std::vector<double> coefficientsOf(PNode n) { return {n.coefficients().begin(), n.coefficients().end()}; }

// Keeps the order of the nodes and any repeats, so a comparison of two results also checks order
// and duplicates.
std::vector<std::uint32_t> indicesOf(const std::vector<PNode>& nodes) {
  std::vector<std::uint32_t> out;
  for (const PNode n : nodes) out.push_back(n.index);
  return out;
}

TEST(RoutingGraphOperationsTest, CoefficientOfAddsTheWeightsOfEverySlot) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  const PNode z = add(dag, kind::kInteger);
  // x fills two slots of 2x + 3y + 4x, so its coefficient is 2 + 4 = 6, while the absent z gives
  // 0. The plain sum has no stored weights and counts 1 per slot, hence 2 for x. A maximum is not
  // linear in its operands and gives 0 even for an operand it holds.
  const PNode weighted = add(dag, kind::kScalarSum, {x, y, x});
  // Coefficients match operands by position, so one is added per slot, in operand order.
  for (const double c : {2.0, 3.0, 4.0}) weighted.addCoefficient(c);
  const PNode plain = add(dag, kind::kSum, {x, x, y});
  const PNode extremum = add(dag, kind::kMax, {x, x});
  struct Case {
    PNode sum, operand;
    double expected;
  };
  const Case cases[] = {
      {weighted, x, 6}, {weighted, y, 3}, {weighted, z, 0}, {plain, x, 2},
      {plain, y, 1},    {plain, z, 0},    {extremum, x, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum.toString() + " for " + c.operand.refText());
    EXPECT_EQ(coefficientOf(c.sum, c.operand), c.expected);
  }
}

TEST(RoutingGraphOperationsTest, SignAndZero) {
  struct Case {
    double x, sign;
  };
  // Tiny and infinite values keep a full sign of 1 or -1, both zeros give 0, and NaN falls on the
  // negative side with -1.
  const Case cases[] = {{2.5, 1},   {kInf, 1},  {1e-300, 1},  {0.0, 0},
                        {-0.0, 0},  {-3, -1},   {-kInf, -1},  {std::nan(""), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x));
    const auto [s, zero] = signAndZero(c.x);
    EXPECT_EQ(s, c.sign);
    // The second result has to be zero even for infinity and NaN. Computing it as x * 0 would give
    // NaN there, which compares unequal to 0.0.
    EXPECT_EQ(zero, 0.0);
  }
}

// The graphs of the overestimate checks: each builds one and returns the
// node to check.
struct OverestimateCase {
  std::string name;
  // Builds only into the graph passed in, since the returned node is used with that graph in the
  // test loop.
  std::function<PNode(PDag&)> build;
  // The expected answer: true when raising the node can only hurt the objective or press against
  // an upper bound, false when it could help or when the direction is not fixed.
  bool safe;
};

// t in max(0, t - 5), the maximum summed with a decision y into an
// objective of the given direction.
PNode hingeInObjective(PDag& dag, std::int32_t direction) {
  // Raising t never lowers max(0, t - 5): t = 4 gives 0 and t = 7 gives 2. So a larger t makes a
  // minimised total worse or leaves it as it is, and can improve a maximised one.
  const PNode t = add(dag, kind::kFloat, {}, subvalue::kFloat);
  const PNode y = add(dag, kind::kFloat, {}, subvalue::kFloat);
  const PNode shifted = add(dag, kind::kSum, {t}, subvalue::kFloat);
  // A sum keeps its constant term as the node's value, so this one-operand sum stands for t - 5.
  dag.setValue(shifted.index, -5);
  const PNode hinge = add(dag, kind::kMax, {dag.addFloatConstant(0), shifted}, subvalue::kFloat);
  const PNode total = add(dag, kind::kSum, {hinge, y}, subvalue::kFloat);
  // Direction 0 minimises and 1 maximises, as the case names below state.
  dag.addObjective(total, direction);
  return t;
}

// v in 6 / v under an objective, v = w + 0 within `range` as its operand
// implies (a decision's own bounds are information of its own).
PNode quotientInObjective(PDag& dag, DoubleInterval range, std::int32_t direction) {
  const PNode w = add(dag, kind::kFloat, {}, subvalue::kFloat);
  w.setBounds(range);
  const PNode v = add(dag, kind::kSum, {w}, subvalue::kFloat);
  v.setBounds(range);
  // With a fixed sign of v, 6 / v falls as v grows: from 6 to 2 over [1, 3] and from -2 to -6 over
  // [-3, -1]. A larger v thus hurts a maximised quotient and helps a minimised one. Across zero
  // this breaks down, as -1 gives -6 but 3 gives 2, so neither direction can be relied on.
  const PNode quotient = add(dag, kind::kDoubleDivide, {dag.addFloatConstant(6), v}, subvalue::kFloat);
  dag.addObjective(quotient, direction);
  return v;
}

// t summed with weight w into an objective of the given direction.
PNode weightedInObjective(PDag& dag, double w, std::int32_t direction) {
  const PNode t = add(dag, kind::kFloat, {}, subvalue::kFloat);
  const PNode total = add(dag, kind::kScalarSum, {t}, subvalue::kFloat);
  // With w = -2, raising t by 1 lowers the total by 2. The negative weight reverses the direction,
  // so the maximised case is the one expected to hold.
  total.addCoefficient(w);
  dag.addObjective(total, direction);
  return t;
}

// t in a sum s = t + y that carries bounds of its own.
PNode boundedSum(PDag& dag, DoubleInterval own) {
  const PNode t = add(dag, kind::kFloat, {}, subvalue::kFloat);
  const PNode y = add(dag, kind::kFloat, {}, subvalue::kFloat);
  y.setBounds({0, 10});
  const PNode s = add(dag, kind::kSum, {t, y}, subvalue::kFloat);
  // The sum has no objective above it, so its bounds alone decide. An upper bound of 12 is only
  // harder to meet with a larger t, whereas a lower bound of 3 could be met thanks to an
  // overestimate.
  s.setBounds(own);
  return t;
}

TEST(RoutingGraphOperationsTest, IsOverestimateSafe) {
  const OverestimateCase cases[] = {
      {"hinge under a minimised sum", [](PDag& d) { return hingeInObjective(d, 0); }, true},
      {"hinge under a maximised sum", [](PDag& d) { return hingeInObjective(d, 1); }, false},
      {"under abs",
       [](PDag& d) {
         const PNode t = add(d, kind::kFloat, {}, subvalue::kFloat);
         // abs falls for negative t and rises for positive t, so raising t has no single effect on
         // the objective.
         d.addObjective(add(d, kind::kAbs, {t}, subvalue::kFloat), 0);
         return t;
       },
       false},
      {"negative quotient minimised", [](PDag& d) { return quotientInObjective(d, {-3, -1}, 0); }, false},
      {"positive quotient maximised", [](PDag& d) { return quotientInObjective(d, {1, 3}, 1); }, true},
      {"denominator range holding zero", [](PDag& d) { return quotientInObjective(d, {-1, 3}, 1); }, false},
      {"negative weight maximised", [](PDag& d) { return weightedInObjective(d, -2, 1); }, true},
      {"negative weight minimised", [](PDag& d) { return weightedInObjective(d, -2, 0); }, false},
      {"sum with an upper bound of its own", [](PDag& d) { return boundedSum(d, {-kInf, 12}); }, true},
      {"sum with a lower bound of its own", [](PDag& d) { return boundedSum(d, {3, kInf}); }, false},
      {"the same node reached both ways",
       [](PDag& d) {
         const PNode t = add(d, kind::kFloat, {}, subvalue::kFloat);
         const PNode minus = add(d, kind::kScalarSum, {t}, subvalue::kFloat);
         minus.addCoefficient(-1);
         // t is reached directly with weight 1 and through `minus` with weight -1. The two paths
         // push in opposite directions, so a visit that stops at the first path would answer
         // wrongly.
         d.addObjective(add(d, kind::kSum, {t, minus}, subvalue::kFloat), 0);
         return t;
       },
       false},
      {"a node with no parent", [](PDag& d) { return add(d, kind::kFloat, {}, subvalue::kFloat); }, true},
      {"a decision with a lower bound of its own",
       [](PDag& d) {
         const PNode t = add(d, kind::kFloat, {}, subvalue::kFloat);
         // No parent is involved here: the node's own lower bound is a requirement that a larger
         // value could satisfy by mistake. The upper bound in the next case works the other way.
         t.setBounds({0, kInf});
         return t;
       },
       false},
      {"a decision with an upper bound of its own",
       [](PDag& d) {
         const PNode t = add(d, kind::kFloat, {}, subvalue::kFloat);
         t.setBounds({-kInf, 4});
         return t;
       },
       true},
  };
  for (const OverestimateCase& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode node = c.build(dag);
    EXPECT_EQ(isOverestimateSafe(node), c.safe);
    // The query is expected to leave the graph consistent, whatever its answer.
    dag.checkInvariants();
  }
}

TEST(RoutingGraphOperationsTest, ConvertToFloatScalarSumWeighsAPlainSumByOne) {
  struct Case {
    NodeKind type;
    std::vector<double> coefficients;
    std::vector<double> expected;
  };
  // A plain sum carries no coefficients and must receive one 1 per operand, while a scalar sum
  // keeps the weights it already has, negative ones included.
  const Case cases[] = {
      {kind::kSum, {}, {1, 1, 1}},
      {kind::kScalarSum, {2, -3, 5}, {2, -3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    PDag dag;
    const PNode x = add(dag, kind::kInteger);
    const PNode y = add(dag, kind::kInteger);
    const PNode z = add(dag, kind::kInteger);
    const PNode s = add(dag, c.type, {x, y, z});
    for (const double w : c.coefficients) s.addCoefficient(w);
    // A constant term that has to survive the change of type.
    dag.setValue(s.index, 7);
    convertToFloatScalarSum(s, c.type);
    EXPECT_EQ(s.type(), kind::kScalarSum);
    EXPECT_EQ(s.subValueType(), subvalue::kFloat);
    EXPECT_EQ(indicesOf({s.operand(0), s.operand(1), s.operand(2)}), indicesOf({x, y, z}));
    EXPECT_EQ(s.operandCount(), 3u);
    EXPECT_EQ(coefficientsOf(s), c.expected);
    EXPECT_EQ(s.value(), 7);
    // Still one parent link from x to the sum: the conversion must not register the operands a
    // second time.
    EXPECT_EQ(x.parentCount(), 1u);
    dag.checkInvariants();
  }
}

TEST(RoutingGraphOperationsTest, ConvertToFloatKeepsOperandsCoefficientsAndBoundsOfItsOwn) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  x.setBounds({0, 4});
  y.setBounds({0, 4});
  const PNode s = add(dag, kind::kScalarSum, {x, y});
  s.addCoefficient(2);
  s.addCoefficient(3);
  s.setBounds({1, 6});  // tighter than the [0, 20] of the operands
  // Sets both marks by hand, so that the check after the conversion covers the marks as well as
  // the two bound values.
  dag.setRestrictionMarks(s.index, kMarkLower | kMarkUpper);
  convertToFloat(s, kind::kScalarSum);
  EXPECT_EQ(s.type(), kind::kScalarSum);
  EXPECT_EQ(s.subValueType(), subvalue::kFloat);
  EXPECT_EQ(s.operandCount(), 2u);
  EXPECT_EQ(coefficientsOf(s), (std::vector<double>{2, 3}));
  EXPECT_EQ(s.lower(), 1);
  EXPECT_EQ(s.upper(), 6);
  // Masked to these two marks, so the test makes no claim about other restriction marks.
  EXPECT_EQ(s.restrictionMarks() & (kMarkLower | kMarkUpper), kMarkLower | kMarkUpper);
  dag.checkInvariants();
}

TEST(RoutingGraphOperationsTest, AppendOperandsGrowsOnlySums) {
  struct Case {
    NodeKind type;
    std::uint32_t operands;
    std::vector<double> coefficients;
  };
  // y and x are appended to a node that already holds x. In the scalar sum the new slots get
  // weight 1, so {4} becomes {4, 1, 1}. The plain sum grows without coefficients, and the maximum
  // must stay at its single operand.
  const Case cases[] = {
      {kind::kScalarSum, 3, {4, 1, 1}},
      {kind::kSum, 3, {}},
      {kind::kMax, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    PDag dag;
    const PNode x = add(dag, kind::kInteger);
    const PNode y = add(dag, kind::kInteger);
    const PNode s = add(dag, c.type, {x});
    if (c.type == kind::kScalarSum) s.addCoefficient(4);
    const PNode more[] = {y, x};
    appendOperands(s, more);
    EXPECT_EQ(s.operandCount(), c.operands);
    EXPECT_EQ(coefficientsOf(s), c.coefficients);
    // Parent links are counted per slot, not per distinct parent: x sits in two slots of a grown
    // sum and so counts 2.
    EXPECT_EQ(x.parentCount(), c.operands == 3 ? 2u : 1u);
    dag.checkInvariants();
  }
}

TEST(RoutingGraphOperationsTest, CollectParentsNamesEachParentOnce) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode p = add(dag, kind::kSum, {x, x});
  const PNode q = add(dag, kind::kAbs, {x});
  const PNodeHandleSet parents = collectParents(x);
  // x fills both slots of p, yet p appears once in the set, unlike in parentCount().
  EXPECT_EQ(parents, (PNodeHandleSet{p, q}));
  EXPECT_TRUE(collectParents(q).empty());
}

// The graphs of the range collection: each builds one, returns the seeds
// and the indices expected in the output.
struct RangeCase {
  std::string name;
  // Fills its second argument with the expected indices in output order. Cases in which nothing
  // may be collected leave it empty.
  std::function<std::vector<PNode>(PDag&, std::vector<std::uint32_t>&)> build;
  // The expected return value: false as soon as a seed has to stay. An operand that stays does not
  // count against it, and neither does an empty range.
  bool complete;
};

TEST(RoutingGraphOperationsTest, CollectFromRange) {
  const RangeCase cases[] = {
      {"empty range", [](PDag& d, std::vector<std::uint32_t>&) {
         // This node has no parent, yet it is not collected, because the walk starts only from the
         // seeds.
         add(d, kind::kInteger);
         return std::vector<PNode>{};
       },
       true},
      {"constraint on [1, 1]",
       [](PDag& d, std::vector<std::uint32_t>& out) {
         const PNode x = add(d, kind::kInteger);
         const PNode c = add(d, kind::kLeq, {x, d.addIntConstant(3)}, subvalue::kBool);
         d.addConstraint(c);
         // The constant goes with it; the decision carries its bounds.
         out = {c.index, c.operand(1).index};
         return std::vector<PNode>{c};
       },
       true},
      {"constraint on [0, 1]",
       [](PDag& d, std::vector<std::uint32_t>&) {
         const PNode x = add(d, kind::kInteger);
         const PNode c = add(d, kind::kLeq, {x, d.addIntConstant(3)}, subvalue::kBool);
         d.addConstraint(c);
         // Comes after addConstraint so that the cleaner sees this range. The constraint is then
         // not fixed at 1, so dropping it would lose a requirement.
         c.setBounds({0, 1});
         return std::vector<PNode>{c};
       },
       false},
      {"seed listed twice",
       [](PDag& d, std::vector<std::uint32_t>& out) {
         const PNode s = add(d, kind::kAbs, {add(d, kind::kInteger)});
         out = {s.index};
         return std::vector<PNode>{s, s};
       },
       true},
      {"operand used twice goes after both uses",
       [](PDag& d, std::vector<std::uint32_t>& out) {
         const PNode x = add(d, kind::kAbs, {add(d, kind::kInteger)});
         // Clears the restriction marks, since a marked operand would be kept and the case would
         // no longer test the double use.
         d.setRestrictionMarks(x.index, 0);
         const PNode p = add(d, kind::kSum, {x, x});
         // Parent before operand, and x only once: it becomes free only after both slots of p are
         // accounted for.
         out = {p.index, x.index};
         return std::vector<PNode>{p};
       },
       true},
      {"operand with another parent stays",
       [](PDag& d, std::vector<std::uint32_t>& out) {
         const PNode x = add(d, kind::kAbs, {add(d, kind::kInteger)});
         d.setRestrictionMarks(x.index, 0);
         const PNode p = add(d, kind::kSum, {x, x});
         // This second parent is not a seed, so x is still in use after p goes.
         add(d, kind::kAbs, {x});
         out = {p.index};
         return std::vector<PNode>{p};
       },
       true},
      {"operand with a keep mark stays",
       [](PDag& d, std::vector<std::uint32_t>& out) {
         const PNode x = add(d, kind::kAbs, {add(d, kind::kInteger)});
         d.setRestrictionMarks(x.index, 0);
         // With the restriction marks cleared above, the keep mark is the only thing that holds x
         // back.
         d.setKeepMarks(x.index, kMarkUpper);
         const PNode p = add(d, kind::kSum, {x});
         out = {p.index};
         return std::vector<PNode>{p};
       },
       true},
      {"failable seed stays",
       [](PDag& d, std::vector<std::uint32_t>& out) {
         const PNode s = add(d, kind::kAbs, {add(d, kind::kInteger)});
         const PNode f = add(d, kind::kAbs, {add(d, kind::kInteger)});
         f.setFailable(true);
         out = {s.index};
         // The refused seed comes first, which shows that the walk goes on to s after a refusal.
         return std::vector<PNode>{f, s};
       },
       false},
      {"objective and parent of a seed stay",
       [](PDag& d, std::vector<std::uint32_t>&) {
         const PNode o = add(d, kind::kAbs, {add(d, kind::kInteger)});
         d.addObjective(o, 0);
         const PNode child = add(d, kind::kInteger);
         add(d, kind::kAbs, {child});
         // Two reasons to refuse: o is an objective, and child still has a parent outside the
         // seeds.
         return std::vector<PNode>{o, child};
       },
       false},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    std::vector<std::uint32_t> expected;
    const std::vector<PNode> seeds = c.build(dag, expected);
    const std::uint32_t before = dag.nodeCount();
    PDagCleaner cleaner;
    EXPECT_EQ(cleaner.collectFromRange(dag, seeds.data(), seeds.data() + seeds.size()), c.complete);
    EXPECT_EQ(indicesOf(cleaner.output()), expected);
    // Collecting only lists the nodes; the graph keeps its full node count.
    EXPECT_EQ(dag.nodeCount(), before);
    dag.checkInvariants();
  }
}

// A candidate of collectUnused is judged as its operands are: a bound mark
// keeps it, where collectFromRange takes a seed regardless. collectFromSet
// takes an operand outside the set only when it can be dropped.
TEST(RoutingGraphOperationsTest, CollectUnusedAndFromSet) {
  {
    PDag dag;
    const PNode x = add(dag, kind::kAbs, {add(dag, kind::kInteger)});
    dag.setRestrictionMarks(x.index, kMarkLower);
    PDagCleaner cleaner;
    const std::vector<PNode> seeds{x};
    EXPECT_FALSE(cleaner.collectUnused(dag, seeds));
    EXPECT_TRUE(cleaner.output().empty());
    // The same node and the same mark, now taken because it is a seed of the range.
    EXPECT_TRUE(cleaner.collectFromRange(dag, seeds.data(), seeds.data() + 1));
    EXPECT_EQ(indicesOf(cleaner.output()), std::vector<std::uint32_t>({x.index}));
  }
  for (const bool keepDecision : {false, true}) {
    SCOPED_TRACE(keepDecision ? "kept decision" : "free decision");
    PDag dag;
    const PNode v = add(dag, kind::kInteger);
    const PNode x = add(dag, kind::kAbs, {v});
    dag.setRestrictionMarks(x.index, 0);
    const PNode p = add(dag, kind::kSum, {x});
    // p is a candidate and is judged by its own marks too, so they must be cleared for it to be
    // collected.
    dag.setRestrictionMarks(p.index, 0);
    if (keepDecision) dag.setKeepMarks(v.index, kMarkUpper);
    PDagCleaner cleaner;
    const std::vector<PNode> seeds{p};
    // The decision's bound marks keep it under collectUnused.
    EXPECT_TRUE(cleaner.collectUnused(dag, seeds));
    EXPECT_EQ(indicesOf(cleaner.output()), std::vector<std::uint32_t>({p.index, x.index}));
    EXPECT_TRUE(cleaner.collectFromSet(dag, seeds));
    // v still has its bound marks, and collectFromSet takes it despite them once x is going. Only
    // the keep mark on v stops that. The output also starts afresh, without the p and x of the
    // previous call.
    const std::vector<std::uint32_t> expected =
        keepDecision ? std::vector<std::uint32_t>{p.index, x.index} : std::vector<std::uint32_t>{p.index, x.index, v.index};
    EXPECT_EQ(indicesOf(cleaner.output()), expected);
    dag.checkInvariants();
  }
}

}  // namespace routing_graph_operations_test
}  // namespace vorlan
