// Builders loaded from an existing DFF: the whole copy, the sub-DFF below
// some nodes, and the projection and relaxation DFFs made from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace derived_dff_builders_test {

using T = DffNodeType;
using Nodes = std::vector<std::uint64_t>;
// Stands for an open bound, and as -kInf also for the constant of a Max node, where it can never
// win against an operand.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Operands and coefficients carry no node handle, so they go to the node added last; addNode has
// to come first. Nested calls still work, because arguments are evaluated before the body runs: in
// add(c, T::Leq, 1, 1, {s, cte(c, 4)}) the constant is complete, with the smaller index, before
// the Leq node is added.
std::uint64_t add(LightDFFCreatorImpl& c, T type, double lo, double hi, Nodes ops = {}, std::vector<double> cs = {},
                  bool integer = false) {
  const NodeHandle h = c.addNode(type, lo, hi, integer, 0, false, false);
  c.addOperands(ops);
  c.addCoefs(cs);
  return h.index;
}

// A constant keeps its value in its single coefficient, and both bounds are pinned to that value.
std::uint64_t cte(LightDFFCreatorImpl& c, double v) { return add(c, T::Cte, v, v, {}, {v}); }

// An empty string means that no invariant is broken, so a failure prints the violation itself next
// to the caller's label.
void expectSound(const LightDff& dff, const std::string& what) {
  EXPECT_EQ(dff.invariantViolation(), "") << what;
}

// The node values at a point given by one value per variable.
std::vector<double> valuesAt(const LightDff& dff, const std::vector<double>& point) {
  // Entry j of the point belongs to dff.variables[j], not to node j: in smallDff the second entry
  // goes to node 2. The point must not be longer than the variable list. The result is indexed by
  // node.
  DffSolution solution(dff);
  for (std::size_t j = 0; j < point.size(); ++j) solution.values[dff.variables[j]] = point[j];
  const NlpParameters params;
  DffEvaluator evaluator(params, solution);
  evaluator.evaluate();
  return solution.values;
}

// Comparing with == would accept 0.0 against -0.0 and reject NaN against NaN. Here the two zeros
// differ and any two NaNs match, whatever their payload.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// A DFF with every kind of column: an Int, arrays, an external function,
// an empty sum (normalised to a constant), a constraint, two objectives.
std::unique_ptr<LightDff> richDff() {
  // Indices follow the order of the add calls: x 0, n 1, ints 2, floats 3, ext 4, and so on. The
  // copy test uses 2, 3 and 4 literally, so a node inserted before them breaks its lookups.
  LightDFFCreator c;
  const auto x = add(c, T::Float, 0, 2);
  const auto n = add(c, T::Int, 0, 3, {}, {}, true);
  const auto ints = add(c, T::CompA, 0, 7, {}, {}, true);
  const std::vector<std::int64_t> intValues = {3, 3, 7, 1};
  // The side tables are keyed by node index, so an entry can be stored only once its node has been
  // added.
  c.integerArrays.emplace(ints, DffIntegerArray::fromValues(intValues));
  const auto floats = add(c, T::CompA, 0, 1);
  const std::vector<double> floatValues = {0.5, 1};
  c.floatArrays.emplace(floats, DffFloatArray::fromValues(floatValues));
  const auto ext = add(c, T::Ext, -kInf, kInf);
  c.externalFunctions.emplace(ext, ExternalFunctionEntry{[](const std::vector<double>& a) { return a[0] * 2; },
                                                         [](const std::vector<double>&, std::vector<double>& g) {
                                                           g = {2};
                                                         }});
  const auto at = add(c, T::At, 0, 7, {ints, n}, {}, true);
  const auto at2 = add(c, T::At, 0, 1, {floats, x});
  const auto call = add(c, T::ExtCall, -kInf, kInf, {ext, x});
  const auto empty = add(c, T::Sum, -kInf, kInf, {}, {4});
  // An SSum takes one coefficient more than it has operands, here five for four; a plain Sum takes
  // just one, as in the empty sum above.
  const auto sum = add(c, T::SSum, -kInf, kInf, {at, at2, call, empty}, {1, 2, 3, 1, 0});
  c.addConstraint(add(c, T::Leq, 1, 1, {x, n}));
  // The two objectives get opposite directions, so a copy that mixes up or drops the direction
  // flags is noticed.
  c.addObjective(sum, true);
  c.addObjective(add(c, T::Exp, 0, kInf, {x}), false);
  return c.create(3, 0);
}

TEST(DerivedDffBuildersTest, TheWholeCopyCreatesTheSameGraph) {
  const auto dff = richDff();
  ASSERT_NE(dff, nullptr);
  LightDFFCreator copy(*dff);
  for (int round = 0; round < 2; ++round) {  // the builder creates again
    // These are the arguments richDff creates with, so derived columns such as the order and the
    // convexity status can be compared directly. A create that used up or changed the builder
    // would show in the second round.
    const auto again = copy.create(3, 0);
    ASSERT_NE(again, nullptr);
    expectSound(*again, "whole copy");
    EXPECT_EQ(again->nbNodes, dff->nbNodes);
    EXPECT_EQ(again->types, dff->types);
    EXPECT_EQ(again->lower, dff->lower);
    EXPECT_EQ(again->upper, dff->upper);
    EXPECT_EQ(again->operandStart, dff->operandStart);
    EXPECT_EQ(again->operands, dff->operands);
    EXPECT_EQ(again->coefStart, dff->coefStart);
    EXPECT_EQ(again->coefs, dff->coefs);
    EXPECT_EQ(again->isInteger, dff->isInteger);
    EXPECT_EQ(again->constraints, dff->constraints);
    EXPECT_EQ(again->objectives, dff->objectives);
    EXPECT_EQ(again->minimizeObjective, dff->minimizeObjective);
    EXPECT_EQ(again->order, dff->order);
    EXPECT_EQ(again->parents, dff->parents);
    EXPECT_EQ(again->variables, dff->variables);
    // Three nodes carry the integer bit (n, the array and the At node), but only the variable n is
    // counted.
    EXPECT_EQ(again->nbIntegers, 1u);
    EXPECT_EQ(again->convexityStatus, dff->convexityStatus);
    // The side tables must be copied too: entry 2 of {3, 3, 7, 1} is 7, entry 0 of {0.5, 1} is
    // 0.5, and the external function doubles 1.5 to 3.
    EXPECT_EQ(again->integerArray(2).valueAt(2), 7);
    EXPECT_EQ(again->floatArray(3).valueAt(0), 0.5);
    EXPECT_EQ(again->externalFunction(4).value({1.5}), 3);
    const std::vector<double> point = {1.5, 2};
    const auto a = valuesAt(*dff, point);
    const auto b = valuesAt(*again, point);
    for (std::uint64_t i = 0; i < dff->nbNodes; ++i) EXPECT_TRUE(sameBits(a[i], b[i])) << "node " << i;
  }
}

// A random DFF over three floats and an integer: arithmetic and function
// nodes on random earlier nodes, some Leq nodes declared as constraints,
// the last node the objective.
std::unique_ptr<LightDff> randomDff(std::mt19937_64& random, std::ostringstream& text) {
  // Every pass of the loop below adds exactly one node, so i is also the index of the node being
  // added. A case that added two would break this, and with it the choice of the objective.
  LightDFFCreator c;
  const std::uint64_t vars = 4;
  for (std::uint64_t j = 0; j < 3; ++j) add(c, T::Float, 0.25, 3);
  add(c, T::Int, 0, 4, {}, {}, true);
  // The total is between 6 and 20 nodes: the four variables and 2 to 16 others.
  const std::uint64_t n = vars + 2 + random() % 15;
  std::uniform_real_distribution<double> coef(-2, 2);
  text << "nodes:";
  for (std::uint64_t i = vars; i < n; ++i) {
    // Drawing below i yields only nodes that already exist, which keeps the graph acyclic. The
    // same node may be drawn twice, so repeated operands occur.
    const auto pick = [&] { return random() % i; };
    const int kind = static_cast<int>(random() % 9);
    text << " " << i << ":" << kind;
    switch (kind) {
      case 0: add(c, T::Sum, -kInf, kInf, {pick(), pick()}, {coef(random)}); break;
      case 1:
        add(c, T::SSum, -kInf, kInf, {pick(), pick(), pick()}, {coef(random), coef(random), coef(random), 1});
        break;
      case 2: add(c, T::Prod, -kInf, kInf, {pick(), pick()}, {coef(random)}); break;
      case 3: add(c, T::Exp, 0, kInf, {pick()}); break;
      case 4: add(c, T::Sin, -1, 1, {pick()}); break;
      case 5: add(c, T::Div, -kInf, kInf, {pick(), pick()}); break;
      case 6: add(c, T::Max, -kInf, kInf, {pick(), pick()}, {-kInf}); break;
      case 7: cte(c, coef(random)); break;
      default: {
        const auto leq = add(c, T::Leq, 1, 1, {pick(), pick()});
        // About half of the Leq nodes stay undeclared, so a sub-DFF that took its constraints from
        // the node types instead of the constraint list would fail.
        if (random() % 2 == 0) c.addConstraint(leq);
      }
    }
  }
  c.addObjective(n - 1, true);
  return c.create(3, 0);
}

// The nodes a sub-DFF of `given` keeps, by a depth-first closure over the
// operands of the given nodes and the variables.
std::vector<bool> closure(const LightDff& dff, const Nodes& given) {
  // Computed here independently of the builder, as the reference for what it should keep. The
  // variables are roots as well, so they stay even when no given node uses them.
  std::vector<bool> kept(dff.nbNodes, false);
  std::vector<std::uint64_t> stack(given);
  stack.insert(stack.end(), dff.variables.begin(), dff.variables.end());
  while (!stack.empty()) {
    const std::uint64_t node = stack.back();
    stack.pop_back();
    // A node can be on the stack several times, through shared operands or duplicates in the given
    // list; it is expanded only once.
    if (kept[node]) continue;
    kept[node] = true;
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) stack.push_back(dff.operand(node, k));
  }
  return kept;
}

// Sub-DFFs of random node sets with the variables fixed to a random point:
// exactly the closure is kept, renumbered in index order, with its
// constraints in order, and every kept node evaluates bit for bit to its
// value in the full DFF at that point.
TEST(DerivedDffBuildersTest, SubDffsWithFixedVariablesEvaluateAsTheFullDff) {
  std::mt19937_64 random(3817);
  std::uniform_real_distribution<double> value(0.25, 3);
  for (int round = 0; round < 300; ++round) {
    std::ostringstream text;
    const auto dff = randomDff(random, text);
    ASSERT_NE(dff, nullptr) << text.str();
    Nodes given;
    // Zero to three nodes, possibly with duplicates; zero leaves just the variables.
    const std::uint64_t count = random() % 4;
    for (std::uint64_t k = 0; k < count; ++k) given.push_back(random() % dff->nbNodes);
    text << " given:";
    for (std::uint64_t g : given) text << " " << g;
    std::vector<double> point;
    for (std::uint64_t j = 0; j < dff->nbVariables; ++j) {
      // Variable 3 is the integer with bounds 0 to 4, so it gets a whole number from that range;
      // the others are drawn within their bounds 0.25 to 3.
      point.push_back(j == 3 ? static_cast<double>(random() % 5) : value(random));
    }

    LightDFFCreator sub(*dff, given);
    const std::vector<bool> kept = closure(*dff, given);
    // Maps old to new indices, with kDffNone for dropped nodes. If nodes 0 to 3, 6 and 8 are kept,
    // 6 becomes 4 and 8 becomes 5. The relative order survives, so operands still precede their
    // users.
    Nodes renumbered(dff->nbNodes, kDffNone);
    std::uint64_t next = 0;
    for (std::uint64_t i = 0; i < dff->nbNodes; ++i) {
      if (kept[i]) renumbered[i] = next++;
    }
    ASSERT_EQ(sub.nodeCount(), next) << text.str();
    // Objectives are not taken over, even if their node is kept, so one is declared below before
    // create.
    EXPECT_TRUE(sub.objectives.empty());
    Nodes expectedConstraints;
    for (std::uint64_t c : dff->constraints) {
      if (kept[c]) expectedConstraints.push_back(renumbered[c]);
    }
    EXPECT_EQ(sub.constraints, expectedConstraints) << text.str();
    for (std::uint64_t j = 0; j < dff->nbVariables; ++j) {
      const std::uint64_t v = renumbered[dff->variables[j]];
      // Fixing works through equal bounds in the builder, under the new indices. The nodes keep
      // their types and still count as variables, as checked after creation.
      sub.lower[v] = point[j];
      sub.upper[v] = point[j];
    }
    // given[0] is always in the closure, so its new index is valid. Without given nodes the
    // objective is node 0, the first variable.
    sub.addObjective(given.empty() ? 0 : renumbered[given[0]], true);
    const auto part = sub.create(3, 0);
    ASSERT_NE(part, nullptr) << text.str();
    expectSound(*part, text.str());
    ASSERT_EQ(part->nbVariables, dff->nbVariables);
    for (std::uint64_t j = 0; j < dff->nbVariables; ++j) {
      EXPECT_EQ(part->variables[j], renumbered[dff->variables[j]]) << text.str();
      EXPECT_EQ(part->types[part->variables[j]], dff->types[dff->variables[j]]) << text.str();
    }
    const auto full = valuesAt(*dff, point);
    // The same point serves both graphs because the variables were just shown to have the same
    // order.
    const auto mine = valuesAt(*part, point);
    for (std::uint64_t i = 0; i < dff->nbNodes; ++i) {
      if (!kept[i]) continue;
      EXPECT_EQ(part->types[renumbered[i]], dff->types[i]) << text.str();
      EXPECT_TRUE(sameBits(mine[renumbered[i]], full[i]))
          << text.str() << " node " << i << ": " << mine[renumbered[i]] << " vs " << full[i];
    }
  }
}

// x0, c, x1, x0 + c <= x1 (constraint), exp(x1), x0 * exp(x1) (objective).
std::unique_ptr<LightDff> smallDff() {
  // Node indices, used literally by the tests below: x0 0, the constant 1, x1 2, the sum 3, the
  // constraint 4, exp 5, the product 6.
  LightDFFCreator c;
  const auto x0 = add(c, T::Float, 0, 1);
  const auto k = cte(c, 0.5);
  const auto x1 = add(c, T::Float, -1, 1);
  const auto shifted = add(c, T::Sum, -kInf, kInf, {x0, k}, {0});
  c.addConstraint(add(c, T::Leq, 1, 1, {shifted, x1}));
  const auto e = add(c, T::Exp, 0, kInf, {x1});
  c.addObjective(add(c, T::Prod, -kInf, kInf, {x0, e}, {1}), true);
  return c.create(3, 0);
}

TEST(DerivedDffBuildersTest, TheSubDffOfNoNodeHoldsJustTheVariables) {
  const auto dff = smallDff();
  LightDFFCreator sub(*dff, {});
  // x1 moves from index 2 to 1, since the constant between the variables is dropped; its bounds
  // must move with it.
  ASSERT_EQ(sub.nodeCount(), 2u);
  EXPECT_EQ(sub.types, (std::vector<std::uint16_t>{dffCode(T::Float), dffCode(T::Float)}));
  EXPECT_EQ(sub.lower, (std::vector<double>{0, -1}));
  EXPECT_EQ(sub.upper, (std::vector<double>{1, 1}));
  EXPECT_TRUE(sub.constraints.empty());
  EXPECT_TRUE(sub.objectives.empty());
  // The refusal leaves the builder usable: the next create succeeds once an objective is declared.
  EXPECT_EQ(sub.create(3, 0), nullptr);  // no objective yet
  sub.addObjective(1, false);
  const auto part = sub.create(3, 0);
  ASSERT_NE(part, nullptr);
  expectSound(*part, "no node");
  EXPECT_EQ(part->variables, (Nodes{0, 1}));
}

TEST(DerivedDffBuildersTest, TheSubDffOfAConstraintHoldsItAndWhatItUses) {
  const auto dff = smallDff();
  LightDFFCreator sub(*dff, {4});
  // x0, c, x1, the sum, the constraint; exp and the product are left out.
  ASSERT_EQ(sub.nodeCount(), 5u);
  EXPECT_EQ(sub.types, (std::vector<std::uint16_t>{dffCode(T::Float), dffCode(T::Cte), dffCode(T::Float),
                                                   dffCode(T::Sum), dffCode(T::Leq)}));
  EXPECT_EQ(sub.constraints, Nodes{4});
  // Operands lie flat in node order: 0 and 1 belong to the sum, 3 and 2 to the constraint. Indices
  // are unchanged because only the last two nodes were dropped.
  EXPECT_EQ(sub.operands, (Nodes{0, 1, 3, 2}));
  // The objective alone (x0, x1, exp, product): the constraint, the sum and
  // the constant are left out.
  LightDFFCreator top(*dff, {6});
  EXPECT_EQ(top.nodeCount(), 4u);
  EXPECT_TRUE(top.constraints.empty());
}

// A sub-DFF keeps the groups of its lifted nodes; with fewer objectives
// declared than a group names, creation fails instead of counting the node
// in a group that does not exist.
TEST(DerivedDffBuildersTest, ALiftedNodeOfAMissingObjectiveGroupFailsTheCreation) {
  LightDFFCreator c;
  const auto x = add(c, T::Float, 0, 1);
  // Calls addNode directly because add always passes group 0; this lifted node belongs to group 2,
  // so two objectives are needed.
  const auto lift = c.addNode(T::Lift, -kInf, kInf, false, 2, false, true).index;
  c.addObjective(x, true);
  c.addObjective(add(c, T::Sum, -kInf, kInf, {x, lift}, {0}), true);
  const auto dff = c.create(3, 0);
  ASSERT_NE(dff, nullptr);
  LightDFFCreator sub(*dff, {lift});
  sub.addObjective(0, true);
  EXPECT_EQ(sub.create(3, 0), nullptr);
  sub.addObjective(0, false);
  const auto both = sub.create(3, 0);
  ASSERT_NE(both, nullptr);
  expectSound(*both, "two objectives");
  // Group 2 is counted at position 2, so the list has one entry more than there are objectives.
  EXPECT_EQ(both->liftedNodesByObjective, (Nodes{0, 0, 1}));
  LightDFFCreator projected(*dff);
  // The copy has both objectives, but a projection replaces them with a single one, which leaves
  // group 2 without its objective.
  EXPECT_EQ(projected.createProjection({0.5}, {x}), nullptr);
}

TEST(DerivedDffBuildersTest, ANodeOutsideTheDffIsRefused) {
  const auto dff = smallDff();
  try {
    // Node 2 exists and 7 is the first index past the end, so the message has to name the second
    // entry.
    LightDFFCreator sub(*dff, {2, 7});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Node 7 is not a node of the DFF (7 nodes).");
  }
}

TEST(DerivedDffBuildersTest, AProjectionMinimisesTheSquaredDistanceToItsTargets) {
  LightDFFCreator c;
  const auto x = add(c, T::Float, -5, 5);
  const auto n = add(c, T::Int, 0, 3, {}, {}, true);
  const auto s = add(c, T::Sum, -kInf, kInf, {x, n}, {0});
  c.addConstraint(add(c, T::Leq, 1, 1, {s, cte(c, 4)}));
  c.addObjective(add(c, T::Exp, 0, kInf, {x}), false);
  const auto dff = c.create(0, 0);
  ASSERT_NE(dff, nullptr);
  EXPECT_EQ(dff->nbIntegers, 1u);
  const std::uint64_t before = dff->nbNodes;

  LightDFFCreator builder(*dff);
  // The target -2 lies outside the bounds 0 to 3 of n and is accepted: a target need not be
  // feasible.
  const auto projection = builder.createProjection({1.5, -2}, {x, n});
  ASSERT_NE(projection, nullptr);
  expectSound(*projection, "projection");
  // Three nodes per target and two shared ones, 2 * 3 + 2 = 8. They are appended, so the existing
  // indices, including those of the constraints, stay valid.
  EXPECT_EQ(projection->nbNodes, before + 8);
  EXPECT_EQ(projection->objectives, Nodes{before + 7});
  EXPECT_EQ(projection->minimizeObjective, std::vector<bool>{true});
  EXPECT_EQ(projection->constraints, dff->constraints);
  EXPECT_EQ(projection->types[n], dffCode(T::Float));
  EXPECT_FALSE(projection->isInteger[n]);
  EXPECT_EQ(projection->nbIntegers, 0u);
  EXPECT_EQ(projection->nbFloats, 2u);
  // The relaxation clears the integer bit of the constant exponent 2 too, so
  // the squares of unbounded differences are not proven convex.
  EXPECT_EQ(projection->convexityStatus, 1u);
  EXPECT_EQ(projection->types[before], dffCode(T::Cte));
  EXPECT_EQ(projection->coef(before, 0), 2);
  // The expected distances are 2.25 + 4 = 6.25, then 0 at the target itself, then 20.25 + 20.25 =
  // 40.5. The fractional 2.5 is allowed since n is now a Float.
  for (const auto& point : std::vector<std::vector<double>>{{0, 0}, {1.5, -2}, {-3, 2.5}}) {
    const auto values = valuesAt(*projection, point);
    const double expected = (point[0] - 1.5) * (point[0] - 1.5) + (point[1] + 2) * (point[1] + 2);
    EXPECT_DOUBLE_EQ(values[before + 7], expected);
  }
  // The builder stays usable: a second relaxation gives the same graph.
  const auto again = builder.createRelaxation();
  ASSERT_NE(again, nullptr);
  // createProjection extends the builder itself, so the relaxation still contains the appended
  // nodes and adds none of its own.
  EXPECT_EQ(again->types, projection->types);
  EXPECT_EQ(again->operands, projection->operands);
}

TEST(DerivedDffBuildersTest, AProjectionOfASubDffAndMismatchedTargets) {
  const auto dff = smallDff();
  LightDFFCreator sub(*dff, {4});
  // First two nodes for one target, then a node index beyond the five in the builder.
  EXPECT_EQ(sub.createProjection({1}, {0, 2}), nullptr);
  EXPECT_EQ(sub.createProjection({1}, {9}), nullptr);
  EXPECT_EQ(sub.nodeCount(), 5u);  // refused before any change
  // Node indices are those of the sub-DFF. It has no objective of its own; the projection supplies
  // it.
  const auto projection = sub.createProjection({0.25}, {2});
  ASSERT_NE(projection, nullptr);
  expectSound(*projection, "projection of a sub-DFF");
  EXPECT_EQ(projection->nbNodes, 5u + 5u);
  EXPECT_EQ(projection->constraints, Nodes{4});
  // With x1 = 1 and the target 0.25 the distance is 0.75 squared, 0.5625, at node 9, the last of
  // ten.
  EXPECT_DOUBLE_EQ(valuesAt(*projection, {0, 1})[9], 0.75 * 0.75);
}

TEST(DerivedDffBuildersTest, RelaxationsRefuseLogicalAndNonSmoothModels) {
  // created tells whether createRelaxation is expected to return a DFF; Exp is the control case,
  // which shows that the rest of the model can be relaxed.
  struct Case {
    const char* label;
    T type;
    bool created;
  };
  const Case cases[] = {
      {"Xor", T::Xor, false}, {"Or", T::Or, false}, {"And", T::And, false},   {"Not", T::Not, false},
      {"Mod", T::Mod, false}, {"Min", T::Min, false}, {"Floor", T::Floor, false}, {"Exp", T::Exp, true},
  };
  for (const Case& k : cases) {
    LightDFFCreator c;
    const auto x = add(c, T::Float, 1, 2);
    const auto b = add(c, T::Int, 0, 1, {}, {}, true);
    const bool twoOperands = k.type == T::Xor || k.type == T::Or || k.type == T::And || k.type == T::Min ||
                             k.type == T::Mod;
    // Xor and Min need an extra constant among their coefficients, the other types here take none.
    // A malformed node could make creation fail for a reason other than its type.
    const bool constantTerm = k.type == T::Xor || k.type == T::Min;
    const auto node = add(c, k.type, -kInf, kInf, twoOperands ? Nodes{x, b} : Nodes{x},
                          constantTerm ? std::vector<double>{0} : std::vector<double>{});
    c.addObjective(add(c, T::Sum, -kInf, kInf, {node, b}, {0}), true);
    const auto relaxed = c.createRelaxation();
    EXPECT_EQ(relaxed != nullptr, k.created) << k.label;
    // A null result therefore does not mean an unchanged builder: the integer variable is already
    // lost.
    EXPECT_EQ(c.types[b], dffCode(T::Float)) << k.label;  // relaxed before the refusal
    if (relaxed) {
      expectSound(*relaxed, k.label);
      EXPECT_EQ(relaxed->nbIntegers, 0u);
    }
  }
}

// A constant array keeps its integer bit: it names the map that holds it.
TEST(DerivedDffBuildersTest, ARelaxationKeepsConstantArraysReadable) {
  LightDFFCreator c;
  const auto x = add(c, T::Float, 0, 1);
  const auto ints = add(c, T::CompA, 0, 7, {}, {}, true);
  const std::vector<std::int64_t> values = {3, 7};
  c.integerArrays.emplace(ints, DffIntegerArray::fromValues(values));
  c.addObjective(add(c, T::Exp, 0, kInf, {x}), true);
  const auto relaxed = c.createRelaxation();
  ASSERT_NE(relaxed, nullptr);
  expectSound(*relaxed, "constant array");
  // Integer variables lose this bit in a relaxation, and so does the constant exponent of a
  // projection, so the array is an exception that has to be preserved.
  EXPECT_TRUE(relaxed->isInteger[ints]);
  EXPECT_EQ(relaxed->integerArray(ints).valueAt(1), 7);
}

}  // namespace derived_dff_builders_test
}  // namespace vorlan
