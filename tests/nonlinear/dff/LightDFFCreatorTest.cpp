/*
 * Checks what a creator makes of a graph given node by node: which modes accept it, which flags
 * and columns it derives, and what normalising, pruning and replacing nodes by constants leave
 * behind. The tests share one path: addNode returns the index of a node, addOperands and addCoefs
 * fill that latest node, objectives and constraints name nodes by index, and create(mode, prune)
 * returns a finished record or null. The random tests keep their own copy of the graph, recompute
 * the expected result from its plain definition and print the instance on failure.
 */
#include "nonlinear/dff/LightDFFCreator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {
namespace light_dff_creator_test {

using T = DffNodeType;
using Nodes = std::vector<std::uint64_t>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Appends nodes in one call each: type, bounds, operands, constants.
struct Builder {
  // addOperands and addCoefs belong to the node added last, so nothing may be added in between.
  // Nested calls such as b.add(T::Sum, ..., {b.var()}, {1}) keep to this, because arguments are
  // evaluated before the outer body runs: the variable is complete and has the lower index.
  std::uint64_t add(T type, double lo, double hi, Nodes ops = {}, std::vector<double> cs = {}, bool integer = false,
                    bool lifted = false, std::uint32_t group = 0) {
    const NodeHandle h = creator.addNode(type, lo, hi, integer, group, false, lifted);
    creator.addOperands(ops);
    creator.addCoefs(cs);
    return h.index;
  }
  std::uint64_t var(double lo = 0, double hi = 1) { return add(T::Float, lo, hi); }
  // The value is given three times, as both bounds and as the coefficient that holds it.
  std::uint64_t cte(double v) { return add(T::Cte, v, v, {}, {v}); }
  std::uint64_t boolean() { return add(T::Int, 0, 1, {}, {}, true); }

  LightDFFCreator creator;
};

// Which of the modes 0, 1, 2 and 3 create a DFF.
std::string modesPassed(LightDFFCreator& c) {
  std::string passed;
  for (int mode = 0; mode < 4; ++mode) passed += c.create(mode, 0) != nullptr ? '1' : '0';
  return passed;
}

TEST(LightDFFCreatorTest, ModesAdmitWhatTheirTestsAllow) {
  struct Case {
    const char* label;
    std::function<void(Builder&)> build;
    const char* passed;  // modes 0 1 2 3
  };
  // Mode 3 accepts each of these graphs, so the last character is 1 throughout; the first row, a
  // plain x + 1, passes everywhere and is the base the others depart from.
  const Case cases[] = {
      {"x + 1", [](Builder& b) { b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {b.var()}, {1}), true); }, "1111"},
      {"a boolean decision",
       [](Builder& b) { b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {b.var(), b.boolean()}, {0}), true); },
       "1011"},
      {"an exponent that is a sum",
       [](Builder& b) {
         const std::uint64_t x = b.var();
         // The exponent x + 1 is the value of an operator node, neither a constant nor a variable.
         const std::uint64_t e = b.add(T::Sum, -kInf, kInf, {x}, {1});
         b.creator.addObjective(b.add(T::Pow, -kInf, kInf, {x, e}), true);
       },
       "0001"},
      {"a NaN exponent",
       [](Builder& b) { b.creator.addObjective(b.add(T::Pow, -kInf, kInf, {b.var(), b.cte(NAN)}), true); }, "0001"},
      {"division by a constant 0",
       [](Builder& b) { b.creator.addObjective(b.add(T::Div, -kInf, kInf, {b.var(), b.cte(0)}), true); }, "0111"},
      {"a min", [](Builder& b) { b.creator.addObjective(b.add(T::Min, -kInf, kInf, {b.var()}, {3}), true); }, "1101"},
      {"an if",
       [](Builder& b) {
         // The boolean condition alone already costs mode 1, as the second row shows; the If is
         // what costs mode 2.
         b.creator.addObjective(b.add(T::If, -kInf, kInf, {b.boolean(), b.var(), b.var()}), true);
       },
       "1001"},
      {"a NaN sum constant",
       [](Builder& b) { b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {b.var()}, {NAN}), true); }, "0001"},
      {"an infinite scalar-sum constant",
       [](Builder& b) { b.creator.addObjective(b.add(T::SSum, -kInf, kInf, {b.var()}, {2, kInf}), true); }, "0001"},
      {"an objective above 1e32",
       [](Builder& b) { b.creator.addObjective(b.add(T::Sum, 2e32, kInf, {b.var()}, {0}), true); }, "0011"},
      {"crossed bounds", [](Builder& b) { b.creator.addObjective(b.add(T::Sum, 1, -1, {b.var()}, {0}), true); },
       "0001"},
      {"a huge integer decision",
       [](Builder& b) {
         // The boolean row loses mode 1 only, so it is the size of these bounds that also costs
         // mode 0.
         b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {b.add(T::Int, 2e15, 3e15, {}, {}, true)}, {0}), true);
       },
       "0011"},
      {"two objectives",
       [](Builder& b) {
         const std::uint64_t x = b.var();
         b.creator.addObjective(x, true);
         b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {x}, {1}), false);
       },
       "1001"},
      {"a lifted node under the objective",
       [](Builder& b) {
         // Bounds 0 and 5 are finite. The next row has an infinite upper bound and group 0, and
         // there mode 0 is lost too.
         const std::uint64_t l = b.add(T::Float, 0, 5, {}, {}, false, true, 1);
         b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {l}, {0}), true);
       },
       "1001"},
      {"an unbounded lifted node under the objective",
       [](Builder& b) {
         const std::uint64_t l = b.add(T::Float, 0, kInf, {}, {}, false, true, 0);
         b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {l}, {0}), true);
       },
       "0001"},
      {"an external call stops the scan before a later integer",
       [](Builder& b) {
         // The first operand of ExtCall is the Ext node, the second its argument. i must be added
         // after the call: an integer would cost mode 1, but the scan has ended by then, so mode 1
         // still passes.
         const std::uint64_t f = b.add(T::Ext, -kInf, kInf);
         const std::uint64_t x = b.var();
         const std::uint64_t call = b.add(T::ExtCall, -kInf, kInf, {f, x});
         const std::uint64_t i = b.add(T::Int, 0, 4, {}, {}, true);
         b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {call, i}, {0}), true);
       },
       "0101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Builder b;
    c.build(b);
    EXPECT_EQ(modesPassed(b.creator), c.passed);
  }
}

TEST(LightDFFCreatorTest, OneObjectiveDffsGetTheirStructureFlags) {
  struct Case {
    const char* label;
    std::function<void(Builder&)> build;
    // An LP is linear without integers, and the linear rows count as mip too: x + 2i loses lp
    // alone, max(x, y) keeps mip alone.
    std::uint8_t lp, linear, mip;
    // Status 0 comes with the affine rows and the max of two variables, 1 with a product of
    // variables. The second field is the status once the integers are held at a value.
    std::uint32_t convexity, convexityFixedIntegers;
  };
  // x, y in [0, 1]; x <= y as a constraint where asked.
  const auto withConstraint = [](Builder& b, std::uint64_t x, std::uint64_t y) {
    // Bounds [1, 1] on the Leq state that the comparison has to hold.
    b.creator.addConstraint(b.add(T::Leq, 1, 1, {x, y}));
  };
  const Case cases[] = {
      {"x + 2y, x <= y",
       [&](Builder& b) {
         const std::uint64_t x = b.var();
         const std::uint64_t y = b.var();
         withConstraint(b, x, y);
         b.creator.addObjective(b.add(T::SSum, -kInf, kInf, {x, y}, {1, 2, 0}), true);
       },
       1, 1, 1, 0, 0},
      {"x + 2i, x <= i for an integer i",
       [&](Builder& b) {
         const std::uint64_t x = b.var();
         const std::uint64_t i = b.add(T::Int, 0, 3, {}, {}, true);
         withConstraint(b, x, i);
         b.creator.addObjective(b.add(T::SSum, -kInf, kInf, {x, i}, {1, 2, 0}), true);
       },
       0, 1, 1, 0, 0},
      {"max(x, y)",
       [&](Builder& b) { b.creator.addObjective(b.add(T::Max, -kInf, kInf, {b.var(), b.var()}, {-kInf}), true); },
       0, 0, 1, 0, 0},
      {"x y", [&](Builder& b) { b.creator.addObjective(b.add(T::Prod, -kInf, kInf, {b.var(), b.var()}, {1}), true); },
       0, 0, 0, 1, 1},
      {"x i for an integer i in [1, 3]: affine once i is fixed",
       [&](Builder& b) {
         // With i held at 2 the product is 2x, so the second status is 0 while the first, with i
         // free, is 1.
         const std::uint64_t i = b.add(T::Int, 1, 3, {}, {}, true);
         b.creator.addObjective(b.add(T::Prod, -kInf, kInf, {b.var(), i}, {1}), true);
       },
       0, 0, 0, 1, 0},
      {"x + y twice",
       [&](Builder& b) {
         // x + y is linear, yet with two objectives the flags stay 0: they are worked out for one
         // objective only.
         const std::uint64_t s = b.add(T::Sum, -kInf, kInf, {b.var(), b.var()}, {0});
         b.creator.addObjective(s, true);
         b.creator.addObjective(s, false);
       },
       0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Builder b;
    c.build(b);
    // Mode 3 accepted each graph of the previous test, so the rows here are not turned away by a
    // mode's tests.
    const std::unique_ptr<LightDff> dff = b.creator.create(3, 1);
    ASSERT_NE(dff, nullptr);
    EXPECT_EQ(dff->isLp, c.lp);
    EXPECT_EQ(dff->isLinear, c.linear);
    EXPECT_EQ(dff->isMipRepresentable, c.mip);
    EXPECT_EQ(dff->convexityStatus, c.convexity);
    EXPECT_EQ(dff->convexityStatusFixedIntegers, c.convexityFixedIntegers);
  }
}

TEST(LightDFFCreatorTest, NothingIsCreatedWithoutANodeOrAnObjective) {
  Builder empty;
  Builder noObjective;
  // This builder has nodes but no root, the other has neither.
  noObjective.add(T::Sum, -kInf, kInf, {noObjective.var()}, {0});
  for (int mode = 0; mode < 4; ++mode) {
    for (int prune = 0; prune < 2; ++prune) {
      EXPECT_EQ(empty.creator.create(mode, prune), nullptr);
      EXPECT_EQ(noObjective.creator.create(mode, prune), nullptr);
    }
  }
}

// x (0), sqrt(x) (1), x + sqrt(x) (2) minimised, the constraint x <= 3 (3,
// 4), and an Int [0, 1] (5) and Int [0, 2] (6) in a maximised second
// objective y = 5 + 6 (7).
TEST(LightDFFCreatorTest, TheDerivedColumnsFollowTheGraph) {
  Builder b;
  const std::uint64_t x = b.var(0, 9);
  const std::uint64_t s = b.add(T::Sqrt, 0, 3, {x});
  const std::uint64_t sum = b.add(T::Sum, 0, 12, {x, s}, {0});
  const std::uint64_t three = b.cte(3);
  const std::uint64_t leq = b.add(T::Leq, 1, 1, {x, three});
  const std::uint64_t i = b.add(T::Int, 0, 1, {}, {}, true);
  const std::uint64_t j = b.add(T::Int, 0, 2, {}, {}, true);
  // The last argument puts y into group 2; the finished column must keep it for this operator
  // node.
  const std::uint64_t y = b.add(T::Sum, 0, 3, {i, j}, {0}, true, false, 2);
  b.creator.addConstraint(leq);
  b.creator.addObjective(sum, true);
  b.creator.addObjective(y, false);
  // The same node again as a third objective, with the other direction. objectiveOfNode must keep
  // its first position, 0, while nbObjectives and minimizeObjective count three entries.
  b.creator.addObjective(sum, false);
  const std::unique_ptr<LightDff> dff = b.creator.create(3, 0);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->nbNodes, 8u);
  // A rank is one above the highest operand rank: sum reads x (0) and s (1) and gets 2.
  EXPECT_EQ(dff->rankOfNode, (Nodes{0, 1, 2, 0, 1, 0, 0, 1}));
  EXPECT_EQ(dff->nbRanks, 3u);
  EXPECT_EQ(dff->rankSize, (Nodes{4, 3, 1}));
  // Running sums of the sizes 4, 3 and 1.
  EXPECT_EQ(dff->rankStart, (Nodes{0, 4, 7}));
  // Rank 0 holds x, three, i and j, rank 1 holds s, leq and y, and rank 2 holds sum; the index
  // ascends within a rank.
  EXPECT_EQ(dff->order, (Nodes{x, three, i, j, s, leq, y, sum}));
  // x is read by s, sum and leq, hence 3; being an objective or a constraint adds no parent.
  EXPECT_EQ(dff->parentCount, (Nodes{3, 1, 0, 1, 0, 1, 1, 0}));
  // A node without parents still has a start, here that of the node after it; y, the last node,
  // starts at 7, the end of the list.
  EXPECT_EQ(dff->parentStart, (Nodes{0, 3, 4, 4, 5, 5, 6, 7}));
  EXPECT_EQ(dff->parents, (Nodes{s, sum, leq, sum, leq, y, y}));
  EXPECT_EQ(dff->variables, (Nodes{x, i, j}));
  EXPECT_EQ(dff->variableOfNode, (Nodes{0, kDffNone, kDffNone, kDffNone, kDffNone, 1, 2, kDffNone}));
  EXPECT_EQ(dff->nbVariables, 3u);
  EXPECT_EQ(dff->nbFloats, 1u);
  EXPECT_EQ(dff->nbIntegers, 2u);
  EXPECT_EQ(dff->nbBools, 1u);
  EXPECT_EQ(dff->nbObjectives, 3u);
  EXPECT_EQ(dff->objectiveOfNode, (Nodes{kDffNone, kDffNone, 0, kDffNone, kDffNone, kDffNone, kDffNone, 1}));
  EXPECT_EQ(dff->minimizeObjective, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(dff->constraints, Nodes{leq});
  EXPECT_EQ(dff->nbConstraints, 1u);
  EXPECT_EQ(dff->inequalities, Nodes{leq});
  EXPECT_EQ(dff->nbInequalities, 1u);
  EXPECT_EQ(dff->nbEqualities, 0u);
  EXPECT_TRUE(dff->isConstraint[leq]);
  EXPECT_EQ(dff->objectiveGroup, (Nodes{0, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(dff->liftedNodesByObjective, (Nodes{0, 0, 0, 0}));
  EXPECT_EQ(dff->hasLiftedNodes, 0);
  EXPECT_EQ(dff->hasPwModXor, 0);
}

TEST(LightDFFCreatorTest, LiftedNodesAreCountedByGroup) {
  Builder b;
  const std::uint64_t l0 = b.add(T::Float, 0, 1, {}, {}, false, true, 0);
  const std::uint64_t l2 = b.add(T::Int, 0, 1, {}, {}, true, true, 2);
  const std::uint64_t m = b.add(T::Mod, 0, 1, {l0, l2});
  b.creator.addObjective(m, true);
  // With two objectives the groups run from 0 to 2, so group 2 of l2 is the last entry counted.
  b.creator.addObjective(l2, true);
  const std::unique_ptr<LightDff> dff = b.creator.create(3, 1);
  ASSERT_NE(dff, nullptr);
  // Variables belong to group 0 once numbered; the count is taken before.
  EXPECT_EQ(dff->liftedNodesByObjective, (Nodes{1, 0, 1}));
  EXPECT_EQ(dff->hasLiftedNodes, 1);
  EXPECT_EQ(dff->hasPwModXor, 1);
  EXPECT_EQ(dff->objectiveGroup, (Nodes{0, 0, 0}));
}

TEST(LightDFFCreatorTest, NormalisationTurnsEmptyOperatorsIntoConstantsAndDropsConstantConstraints) {
  Builder b;
  const std::uint64_t x = b.var();
  const std::uint64_t four = b.add(T::Sum, 4, 4, {}, {4});
  const std::uint64_t scaled = b.add(T::SSum, -2, -2, {}, {-2});
  // An array operator with no elements has no value: it is expected to become a NaN constant.
  const std::uint64_t empty = b.add(T::OneDArr, 1, -1);
  const std::uint64_t one = b.cte(1);
  const std::uint64_t eq = b.add(T::Eq, 1, 1, {x, four});
  const std::uint64_t i = b.add(T::Int, 1, 1, {}, {}, true);
  const std::uint64_t top = b.add(T::Sum, -kInf, kInf, {x, four, scaled, empty}, {0});
  // Two of the three constraints cannot vary: a Cte of 1 and an Int whose bounds are both 1. They
  // hold at any point, so they are expected to be dropped; eq depends on x and stays.
  b.creator.addConstraint(one);
  b.creator.addConstraint(eq);
  b.creator.addConstraint(i);
  b.creator.addObjective(top, true);
  // prune is 0, so the changes below come from normalisation alone.
  const std::unique_ptr<LightDff> dff = b.creator.create(3, 0);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->invariantViolation(), "");
  EXPECT_EQ(dff->nodeType(four), dffCode(T::Cte));
  EXPECT_EQ(dff->coef(four, 0), 4);
  EXPECT_EQ(dff->lower[four], 4);
  EXPECT_EQ(dff->nodeType(scaled), dffCode(T::Cte));
  EXPECT_EQ(dff->coef(scaled, 0), -2);
  EXPECT_EQ(dff->nodeType(empty), dffCode(T::Cte));
  ASSERT_EQ(dff->nbCoefs(empty), 1u);
  // NaN compares unequal to itself, hence isnan here and for the bound.
  EXPECT_TRUE(std::isnan(dff->coef(empty, 0)));
  EXPECT_TRUE(std::isnan(dff->lower[empty]));
  EXPECT_EQ(dff->constraints, Nodes{eq});
  EXPECT_EQ(dff->nbConstraints, 1u);
  EXPECT_FALSE(dff->isConstraint[one]);
  EXPECT_FALSE(dff->isConstraint[i]);
  EXPECT_TRUE(dff->isConstraint[eq]);
  EXPECT_EQ(dff->equalities, Nodes{eq});
}

TEST(LightDFFCreatorTest, PruningReplacesUnreachedNodesByConstantsOfTheSameIndex) {
  for (bool singleShot : {false, true}) {
    SCOPED_TRACE(singleShot ? "single shot" : "reusable");
    // Both classes are used through LightDFFCreatorImpl, so one body runs on either.
    std::unique_ptr<LightDFFCreatorImpl> creator;
    if (singleShot) {
      creator = std::make_unique<SingleShotLightDFFCreator>();
    } else {
      creator = std::make_unique<LightDFFCreator>();
    }
    LightDFFCreatorImpl& c = *creator;
    const auto add = [&c](T type, double lo, double hi, Nodes ops, std::vector<double> cs) {
      // Nodes are added failable, which lets the test see the flag cleared on a pruned node and
      // kept on top.
      const std::uint64_t n = c.addNode(type, lo, hi, false, 0, true, false).index;
      c.addOperands(ops);
      c.addCoefs(cs);
      return n;
    };
    const std::uint64_t x = add(T::Float, 0, 2, {}, {});
    const std::uint64_t unusedCte = add(T::Cte, 2.5, 2.5, {}, {2.5});
    // Nothing reads this Exp, though it reads x: pruning must cut its link to x as well.
    const std::uint64_t unusedExp = add(T::Exp, 1, 8, {x}, {});
    const std::uint64_t y = add(T::Float, -1, 1, {}, {});
    const std::uint64_t top = add(T::SSum, -kInf, kInf, {x, y}, {2, 3, 1});
    c.addObjective(top, false);
    const std::unique_ptr<LightDff> dff = c.create(3, 1);
    ASSERT_NE(dff, nullptr);
    EXPECT_EQ(dff->invariantViolation(), "");
    // Still five: pruned nodes are replaced, not removed, so the indices taken above remain valid.
    EXPECT_EQ(dff->nbNodes, 5u);
    // Codes in node order: 0 for the two Floats, 2 for constants, 4 for the SSum. The Exp at index
    // 2 has become a constant.
    EXPECT_EQ(dff->types, (std::vector<std::uint16_t>{0, 2, 2, 0, 4}));
    EXPECT_EQ(dff->coef(unusedCte, 0), 2.5);
    EXPECT_EQ(dff->lower[unusedCte], 2.5);
    // An unused Cte keeps its value; this unused operator gets 0 with both bounds 0 and is marked
    // integer.
    EXPECT_EQ(dff->coef(unusedExp, 0), 0);
    EXPECT_EQ(dff->lower[unusedExp], 0);
    EXPECT_EQ(dff->upper[unusedExp], 0);
    EXPECT_TRUE(dff->isIntegerNode(unusedExp));
    EXPECT_FALSE(dff->isFailable[unusedExp]);
    EXPECT_TRUE(dff->isFailable[top]);
    EXPECT_EQ(dff->nbOperands(unusedExp), 0u);
    // Only top is left; before pruning the Exp was a second parent.
    EXPECT_EQ(dff->parentCount[x], 1u);
    EXPECT_EQ(dff->variables, (Nodes{x, y}));
    EXPECT_EQ(dff->coef(top, 2), 1);
    EXPECT_EQ(dff->minimizeObjective, std::vector<bool>{false});
    // The pruning path only reads the builder: it creates again.
    EXPECT_NE(c.create(3, 1), nullptr);
  }
}

TEST(LightDFFCreatorTest, ASingleShotCreatorCreatesOnceAndTheOtherAgain) {
  const auto fill = [](LightDFFCreatorImpl& c) {
    const std::uint64_t x = c.addNode(T::Float, 0, 1, false, 0, false, false).index;
    c.addNode(T::Sum, -kInf, kInf, false, 0, false, false);
    c.addOperand(x);
    c.addCoef(1);
    // 1 is the index of the Sum, the second node added.
    c.addObjective(1, true);
  };
  SingleShotLightDFFCreator once;
  fill(once);
  ASSERT_NE(once.create(0, 0), nullptr);
  // The first create() took the nodes along, so the second finds an empty builder and returns
  // null, as with any graph without nodes.
  EXPECT_EQ(once.nodeCount(), 0u);
  EXPECT_EQ(once.create(0, 0), nullptr);
  LightDFFCreator again;
  fill(again);
  // Two records from one builder are compared column by column: the first create() must leave
  // nothing changed behind.
  const std::unique_ptr<LightDff> first = again.create(0, 0);
  const std::unique_ptr<LightDff> second = again.create(0, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->types, second->types);
  EXPECT_EQ(first->operands, second->operands);
  EXPECT_EQ(first->order, second->order);
}

TEST(LightDFFCreatorTest, ArraysAndExternalFunctionsReachTheDff) {
  Builder b;
  const std::uint64_t ints = b.add(T::CompA, 0, 7, {}, {}, true);
  const std::vector<std::int64_t> intValues = {3, 3, 7};
  // Array contents are stored beside the graph, keyed by the index of their CompA node, so index
  // and map entry must agree.
  b.creator.integerArrays.emplace(ints, DffIntegerArray::fromValues(intValues));
  const std::uint64_t floats = b.add(T::CompA, 0, 1);
  const std::vector<double> floatValues = {0.5, 1};
  b.creator.floatArrays.emplace(floats, DffFloatArray::fromValues(floatValues));
  const std::uint64_t ext = b.add(T::Ext, -kInf, kInf);
  // The value is twice the first argument; the gradient callback writes the matching derivative,
  // 2, into g.
  b.creator.externalFunctions.emplace(
      ext, ExternalFunctionEntry{[](const std::vector<double>& a) { return a[0] * 2; },
                                 [](const std::vector<double>&, std::vector<double>& g) { g = {2}; }});
  const std::uint64_t x = b.var(0, 2);
  // The array node is the first operand of At and the position the second.
  const std::uint64_t at = b.add(T::At, 0, 7, {ints, x}, {}, true);
  const std::uint64_t at2 = b.add(T::At, 0, 1, {floats, x});
  const std::uint64_t call = b.add(T::ExtCall, -kInf, kInf, {ext, x});
  b.cte(9);  // unreached: pruning copies the builder
  b.creator.addObjective(b.add(T::Sum, -kInf, kInf, {at, at2, call}, {0}), true);
  // Plain and pruned creation take different paths, and both must carry the arrays and functions
  // over.
  for (int prune = 0; prune < 2; ++prune) {
    const std::unique_ptr<LightDff> dff = b.creator.create(3, prune);
    ASSERT_NE(dff, nullptr);
    // Positions count from 0, so 2 is the third value of {3, 3, 7}.
    EXPECT_EQ(dff->integerArray(ints).valueAt(2), 7);
    EXPECT_EQ(dff->floatArray(floats).valueAt(0), 0.5);
    EXPECT_EQ(dff->externalFunction(ext).value({1.5}), 3);
    std::vector<double> g;
    dff->externalFunction(ext).gradient({1.5}, g);
    EXPECT_EQ(g, std::vector<double>{2});
  }
}

// Random builders of Exp, Sum and Cte nodes over a few Floats, one random
// objective and maybe a constraint: with pruning, exactly the nodes that no
// root, decision or lifted node reaches (found by a naive closure) become
// constants, and every other node keeps its type and operands.
TEST(LightDFFCreatorTest, PruningKeepsExactlyTheReachedNodes) {
  // The engine's output is fixed by the standard and numbers are drawn with %, so a round yields
  // the same graph with any library.
  std::mt19937_64 random(5910);
  for (int round = 0; round < 300; ++round) {
    Builder b;
    const std::uint64_t n = 2 + random() % 25;
    std::vector<Nodes> ops(n);
    std::vector<T> types(n);
    std::vector<bool> lifted(n, false);
    std::ostringstream instance;
    for (std::uint64_t i = 0; i < n; ++i) {
      // Node 0 is a Float: the operand draw random() % i needs i to be at least 1.
      const int pick = i == 0 ? 0 : static_cast<int>(random() % 5);
      if (pick == 0) {
        types[i] = T::Float;
        lifted[i] = random() % 4 == 0;
        b.add(T::Float, 0, 1, {}, {}, false, lifted[i]);
      } else if (pick == 1) {
        types[i] = T::Cte;
        // The value equals the index, so the check of an unreached constant below knows what to
        // expect.
        b.cte(static_cast<double>(i));
      } else {
        types[i] = pick == 2 ? T::Exp : T::Sum;
        const std::uint64_t k = types[i] == T::Exp ? 1 : 1 + random() % 3;
        for (std::uint64_t j = 0; j < k; ++j) ops[i].push_back(random() % i);
        b.add(types[i], -kInf, kInf, ops[i], types[i] == T::Sum ? std::vector<double>{0} : std::vector<double>{});
      }
      instance << i << ": " << nodeTypeName(dffCode(types[i])) << (lifted[i] ? " lifted" : "");
      for (std::uint64_t o : ops[i]) instance << " " << o;
      instance << "\n";
    }
    Nodes roots = {random() % n};
    b.creator.addObjective(roots[0], true);
    if (random() % 2 == 0) {
      roots.push_back(random() % n);
      b.creator.addConstraint(roots.back());
      instance << "constraint " << roots.back() << "\n";
    }
    instance << "objective " << roots[0] << "\n";
    std::vector<bool> reached(n, false);
    for (std::uint64_t i = 0; i < n; ++i) {
      // Floats count as reached even when nothing reads them, because decisions survive pruning.
      if (types[i] == T::Float || lifted[i]) roots.push_back(i);
    }
    // Repeats until a pass marks nothing new. Marks are never taken back, so it ends after at most
    // n + 1 passes.
    for (bool grew = true; grew;) {
      grew = false;
      for (std::uint64_t r : roots) {
        if (!reached[r]) reached[r] = grew = true;
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        if (!reached[i]) continue;
        for (std::uint64_t o : ops[i]) {
          if (!reached[o]) reached[o] = grew = true;
        }
      }
    }
    const std::unique_ptr<LightDff> dff = b.creator.create(3, 1);
    ASSERT_NE(dff, nullptr) << instance.str();
    ASSERT_EQ(dff->invariantViolation(), "") << instance.str();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (reached[i]) {
        EXPECT_EQ(dff->nodeType(i), dffCode(types[i])) << "node " << i << "\n" << instance.str();
        EXPECT_EQ(dff->nbOperands(i), ops[i].size()) << "node " << i << "\n" << instance.str();
      } else {
        EXPECT_EQ(dff->nodeType(i), dffCode(T::Cte)) << "node " << i << "\n" << instance.str();
        // An unreached Cte keeps its value i; an Exp or Sum becomes 0.
        EXPECT_EQ(dff->coef(i, 0), types[i] == T::Cte ? static_cast<double>(i) : 0) << instance.str();
        EXPECT_EQ(dff->nbOperands(i), 0u) << instance.str();
      }
    }
  }
}

// Random acyclic builders: the parents, ranks and order agree with their
// definitions computed naively.
TEST(LightDFFCreatorTest, RandomGraphsKeepTheInvariants) {
  std::mt19937_64 random(20261219);
  for (int round = 0; round < 200; ++round) {
    Builder b;
    const std::uint64_t n = 1 + random() % 30;
    std::vector<Nodes> ops(n);
    std::ostringstream instance;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i == 0 || random() % 3 == 0) {
        b.var();
        instance << i << ": Float\n";
        continue;
      }
      const std::uint64_t k = 1 + random() % 3;
      for (std::uint64_t j = 0; j < k; ++j) ops[i].push_back(random() % i);
      b.add(T::Sum, -kInf, kInf, ops[i], {0});
      instance << i << ": Sum";
      for (std::uint64_t o : ops[i]) instance << " " << o;
      instance << "\n";
    }
    // The last node is the objective, and prune is 0 below, so nodes it does not reach stay in the
    // graph and in the columns checked.
    b.creator.addObjective(n - 1, true);
    const std::unique_ptr<LightDff> dff = b.creator.create(3, 0);
    ASSERT_NE(dff, nullptr) << instance.str();
    EXPECT_EQ(dff->invariantViolation(), "") << instance.str();
    std::vector<std::uint64_t> rank(n, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
      // Operands have smaller indices, so their ranks are final when read.
      for (std::uint64_t o : ops[i]) rank[i] = std::max(rank[i], rank[o] + 1);
    }
    EXPECT_EQ(dff->rankOfNode, rank) << instance.str();
    Nodes expectedOrder;
    for (std::uint64_t r = 0; r < dff->nbRanks; ++r) {
      for (std::uint64_t i = 0; i < n; ++i) {
        if (rank[i] == r) expectedOrder.push_back(i);
      }
    }
    EXPECT_EQ(dff->order, expectedOrder) << instance.str();
    for (std::uint64_t v = 0; v < n; ++v) {
      Nodes expectedParents;
      for (std::uint64_t p = 0; p < n; ++p) {
        // A node read twice by the same p is expected twice in its parents.
        for (std::uint64_t o : ops[p]) {
          if (o == v) expectedParents.push_back(p);
        }
      }
      const Nodes parents(
          dff->parents.begin() + static_cast<std::ptrdiff_t>(dff->parentStart[v]),
          dff->parents.begin() + static_cast<std::ptrdiff_t>(dff->parentStart[v] + dff->parentCount[v]));
      EXPECT_EQ(parents, expectedParents) << "node " << v << "\n" << instance.str();
    }
  }
}

// Random acyclic DFFs copied into a builder, some of their nodes (integers,
// comparisons, sums) replaced by constants and rows over the old nodes
// appended, as the repair of a rejected point fixes a graph's integers and
// comparisons: the created DFF keeps its invariants, the kept nodes their
// operands and constants, the replaced ones a single constant and no
// operand. Clearing a node's operand count alone left its links in the
// list, which the parents count: the xor of twelve comparisons of an
// integer wrote past the order.
TEST(LightDFFCreatorTest, NodesReplacedByConstantsLeaveAConsistentGraph) {
  std::mt19937_64 random(20270104);
  for (int round = 0; round < 300; ++round) {
    Builder b;
    const std::uint64_t n = 2 + random() % 30;
    std::vector<Nodes> ops(n);
    std::vector<T> types(n);
    // Remembered for the Sum nodes, whose constant must survive the replacement of their
    // neighbours.
    std::vector<double> firstCoef(n, 0.0);
    std::ostringstream instance;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t draw = random() % 4;
      if (i == 0 || draw == 0) {
        types[i] = random() % 2 == 0 ? T::Float : T::Int;
        b.add(types[i], -3, 3, {}, {}, types[i] == T::Int);
        instance << i << ": " << (types[i] == T::Int ? "Int" : "Float") << "\n";
        continue;
      }
      if (draw == 1) {
        types[i] = random() % 2 == 0 ? T::Leq : T::Gt;
        ops[i] = {random() % i, random() % i};
        b.add(types[i], 0, 1, ops[i], {}, true);
      } else {
        types[i] = T::Sum;
        const std::uint64_t k = 1 + random() % 3;
        for (std::uint64_t j = 0; j < k; ++j) ops[i].push_back(random() % i);
        firstCoef[i] = static_cast<double>(random() % 5);
        b.add(T::Sum, -kInf, kInf, ops[i], {firstCoef[i]});
      }
      instance << i << ": " << (types[i] == T::Sum ? "Sum" : types[i] == T::Leq ? "Leq" : "Gt");
      for (std::uint64_t o : ops[i]) instance << " " << o;
      instance << "\n";
    }
    b.creator.addObjective(n - 1, true);
    // No pruning, so the record has the n nodes under their old indices, and types and ops still
    // describe it.
    const std::unique_ptr<LightDff> original = b.creator.create(3, 0);
    ASSERT_NE(original, nullptr) << instance.str();
    // The copy takes the objective over too; without one create() would return null.
    LightDFFCreator copy(*original);
    std::vector<std::pair<std::uint64_t, double>> fixes;
    std::vector<bool> fixed(n, false);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (random() % 3 != 0) continue;
      fixed[i] = true;
      // Values from -3 to 3, the bounds of the variables.
      fixes.emplace_back(i, static_cast<double>(random() % 7) - 3.0);
      instance << "fixed " << i << " at " << fixes.back().second << "\n";
    }
    // Passed as one list. A replaced node may be an operand of a kept node or of another replaced
    // one.
    ASSERT_TRUE(copy.replaceByConstants(fixes)) << instance.str();
    // A row per fixed node that had operands, over those operands.
    std::vector<Nodes> rowOperands;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!fixed[i] || ops[i].empty()) continue;
      // Rows get the indices n, n + 1 and so on. Their operands may include replaced nodes, and
      // there may be one or three of them; only the graph is checked here, no value is computed.
      const std::uint64_t row = copy.addNode(T::Leq, 1, 1, false, 0, false, false).index;
      copy.addOperands(ops[i]);
      copy.addConstraint(row);
      rowOperands.push_back(ops[i]);
    }
    const std::unique_ptr<LightDff> dff = copy.create(3, 0);
    ASSERT_NE(dff, nullptr) << instance.str();
    ASSERT_EQ(dff->invariantViolation(), "") << instance.str();
    ASSERT_EQ(dff->nbNodes, n + rowOperands.size()) << instance.str();
    for (const auto& [node, value] : fixes) {
      EXPECT_EQ(dff->nodeType(node), dffCode(T::Cte)) << "node " << node << "\n" << instance.str();
      EXPECT_EQ(dff->nbOperands(node), 0u) << "node " << node << "\n" << instance.str();
      ASSERT_EQ(dff->nbCoefs(node), 1u) << "node " << node << "\n" << instance.str();
      EXPECT_EQ(dff->coef(node, 0), value) << "node " << node << "\n" << instance.str();
      EXPECT_EQ(dff->lower[node], value) << "node " << node << "\n" << instance.str();
      EXPECT_EQ(dff->upper[node], value) << "node " << node << "\n" << instance.str();
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (fixed[i]) continue;
      EXPECT_EQ(dff->nodeType(i), dffCode(types[i])) << "node " << i << "\n" << instance.str();
      // Compared entry by entry: a kept node must still point to the same indices, whether or not
      // those nodes were replaced.
      const Nodes operands(dff->operands.begin() + static_cast<std::ptrdiff_t>(dff->operandStart[i]),
                           dff->operands.begin() + static_cast<std::ptrdiff_t>(dff->operandStart[i] +
                                                                               dff->operandCount[i]));
      EXPECT_EQ(operands, ops[i]) << "node " << i << "\n" << instance.str();
      if (types[i] == T::Sum) {
        EXPECT_EQ(dff->coef(i, 0), firstCoef[i]) << "node " << i << "\n" << instance.str();
      }
    }
    for (std::size_t r = 0; r < rowOperands.size(); ++r) {
      // rowOperands was filled in the order the rows were added, so row r is node n + r.
      const std::uint64_t row = n + r;
      EXPECT_TRUE(dff->isConstraint[row]) << "row " << row << "\n" << instance.str();
      const Nodes operands(dff->operands.begin() + static_cast<std::ptrdiff_t>(dff->operandStart[row]),
                           dff->operands.begin() + static_cast<std::ptrdiff_t>(dff->operandStart[row] +
                                                                               dff->operandCount[row]));
      EXPECT_EQ(operands, rowOperands[r]) << "row " << row << "\n" << instance.str();
    }
  }
}

// A node past the builder's: nothing is replaced, and the builder creates
// the same graph as before.
TEST(LightDFFCreatorTest, AReplacementPastTheNodesLeavesTheBuilderUnchanged) {
  Builder b;
  const std::uint64_t x = b.var();
  const std::uint64_t k = b.add(T::Int, 0, 4, {}, {}, true);
  const std::uint64_t sum = b.add(T::Sum, -kInf, kInf, {x, k}, {1});
  b.creator.addObjective(sum, true);
  // The nodes are 0 to 2, so sum + 1 = 3 is the first index past them. The valid pair comes first:
  // the list must be checked before k is changed.
  EXPECT_FALSE(b.creator.replaceByConstants({{k, 2.0}, {sum + 1, 0.0}}));
  const std::unique_ptr<LightDff> dff = b.creator.create(3, 0);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->invariantViolation(), "");
  EXPECT_EQ(dff->nodeType(k), dffCode(T::Int));
  EXPECT_EQ(dff->nbOperands(sum), 2u);
  // x and k: had k been replaced, one variable would be left.
  EXPECT_EQ(dff->nbVariables, 2u);
}

}  // namespace light_dff_creator_test
}  // namespace vorlan
