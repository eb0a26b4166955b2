/*
 * Checks the step that turns a presolved graph into the kernel: its columns, constraints,
 * objectives, priority levels, propagator switches and former decisions must follow from the graph
 * and the parameters. Most tests start from one small model, converted to a graph on construction;
 * some alter that graph, then build the kernel and read it through node indices translated from
 * the model's expressions. Building takes the graph's columns and leaves it without nodes.
 * Whatever is to be compared must therefore be copied first, and a second build needs a new model.
 */
#include "localsearch/KernelDagFromGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/search/HeuristicFixture.h"
#include "model/ModelTestSupport.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace kernel_dag_from_graph_test {

using testing_kernel::ConvertedModel;
using Indices = std::vector<NodeIndex>;

// x, y integers [0, 10], f float [0, 1];
// s = x + y + 2, s <= 20; w = 3x - 2y, w >= f; minimize s, maximize f.
struct SmallModel {
  // Conversion gives eight nodes: x, y, f, the sum s, the constant 20, the scalar sum w and the
  // two comparisons. The literal 2 becomes the constant of s, and the factors 3 and -2 the
  // coefficients of w, so neither they nor the two products have nodes of their own.
  SmallModel() {
    x = m.intDecision(0, 10);
    y = m.intDecision(0, 10);
    f = m.floatDecision(0, 1);
    s = m.node(op::kSum, {x, y, m.integer(2)});
    leq = m.node(op::kLeq, {s, m.integer(20)});
    w = m.node(op::kSum, {m.node(op::kProd, {m.integer(3), x}), m.node(op::kProd, {m.integer(-2), y})});
    geq = m.node(op::kGeq, {w, f});
    m.model.addConstraint(leq);
    m.model.addConstraint(geq);
    m.model.addObjective(s, ObjectiveDirection::Minimize);
    m.model.addObjective(f, ObjectiveDirection::Maximize);
    converted = std::make_unique<ConvertedModel>(m.model);
  }
  // Translates an expression index of the model, such as s, into the index of the node that stands
  // for it. The two numberings are separate, so kernel columns must be read with the result and
  // not with the raw member.
  NodeIndex node(std::uint32_t e) const { return converted->nodeOf[e]; }

  ModelBuilder m;
  std::uint32_t x, y, f, s, leq, w, geq;
  // Declared after m and therefore destroyed before it. The pointer stays empty until the
  // constructor body has filled m.
  std::unique_ptr<ConvertedModel> converted;
};

std::string statistics(const KernelDag& kernel) {
  std::ostringstream os;
  kernel.printStatistics(os);
  return os.str();
}

// Sorts a copy of the row, so that two rows with the same children in another order compare equal.
// A child that occurs twice is kept twice, so a lost duplicate still shows.
Indices sorted(std::span<const std::uint32_t> row) {
  Indices v(row.begin(), row.end());
  std::sort(v.begin(), v.end());
  return v;
}

// The (child, coefficient) pairs of a row with one coefficient per child,
// by child index; else the coefficients alone, in order, with no child.
using Terms = std::vector<std::pair<NodeIndex, double>>;
Terms termsOf(std::span<const std::uint32_t> children, std::span<const double> coefficients) {
  Terms terms;
  const bool paired = children.size() == coefficients.size();
  // Children {5, 2} with coefficients {3, -2} give (5, 3) and (2, -2), sorted to (2, -2), (5, 3),
  // so each coefficient stays with its child. A row without coefficients gives no terms, whatever
  // its children.
  for (std::size_t i = 0; i < coefficients.size(); ++i) terms.emplace_back(paired ? children[i] : 0, coefficients[i]);
  if (paired) std::sort(terms.begin(), terms.end());
  return terms;
}

TEST(KernelDagFromGraphTest, StatisticsOfASmallModel) {
  // The 8 operands are two each for s, w and the two comparisons. maxRank is 2 because the
  // comparisons stand above sums, which stand above leaves. The priority line has one count more
  // than there are objectives, and all 8 nodes fall under the first.
  SmallModel t;
  const std::unique_ptr<KernelDag> kernel = t.converted->kernel();
  EXPECT_EQ(statistics(*kernel),
            "Kernel dag statistics:\n"
            "  nodes = 8\n"
            "  variables = 3\n"
            "  constraints = 2\n"
            "  objectives = 2\n"
            "  maxRank = 2\n"
            "  nbOperands = 8\n"
            "  integer = 2\n"
            "  float = 1\n"
            "  constant = 1\n"
            "  leq = 1\n"
            "  scalar_sum = 1\n"
            "  sum = 1\n"
            "  double_geq = 1\n"
            "\n"
            "Nodes by priority: 8, 0, 0\n");
}

TEST(KernelDagFromGraphTest, AnEmptyGraphGivesAnEmptyKernel) {
  PDag graph;
  // With no objective there is no priority level, so the priority line is left with a single
  // count, 0, in spite of the 8 passed here.
  const std::unique_ptr<KernelDag> kernel = std::make_unique<KernelDag>(takeKernelColumns(graph, 8));
  EXPECT_EQ(kernel->nbNodes, 0u);
  EXPECT_EQ(statistics(*kernel),
            "Kernel dag statistics:\n"
            "  nodes = 0\n"
            "  variables = 0\n"
            "  constraints = 0\n"
            "  objectives = 0\n"
            "  maxRank = 0\n"
            "  nbOperands = 0\n"
            "\n"
            "Nodes by priority: 0\n");
}

// Every column the kernel takes over holds what the graph held, node by
// node; the graph is left without nodes.
TEST(KernelDagFromGraphTest, TheGraphColumnsAreCarriedOver) {
  SmallModel t;
  PDag& g = t.converted->graph();
  // Marks set by hand give the comparison two values known in advance; both are read back by node
  // at the end of the test.
  g.setKeepMarks(t.node(t.s), 3);
  g.setFailableFlag(t.node(t.w), true);
  const std::uint32_t n = g.nodeCount();
  std::vector<std::uint8_t> kinds, types, flags, marks, keeps;
  std::vector<double> lower, upper, values;
  std::vector<Indices> operands;
  std::vector<Terms> terms;
  // The columns are copied while the graph still holds them. Rows are copied in sorted form, so
  // the order within a row is not part of the check.
  for (std::uint32_t i = 0; i < n; ++i) {
    kinds.push_back(g.type(i));
    types.push_back(g.subValueType(i));
    flags.push_back(g.flags(i));
    marks.push_back(g.restrictionMarks(i));
    keeps.push_back(g.keepMarks(i));
    lower.push_back(g.lower(i));
    upper.push_back(g.upper(i));
    values.push_back(g.value(i));
    operands.push_back(sorted(g.operands(i).view()));
    terms.push_back(termsOf(g.operands(i).view(), g.coefficients(i).view()));
  }
  const Indices constraints = g.constraints();
  const Indices objectives = g.objectives();
  const std::vector<std::int32_t> directions = g.objectiveDirections();

  const std::unique_ptr<KernelDag> k = t.converted->kernel();
  EXPECT_EQ(g.nodeCount(), 0u);
  EXPECT_TRUE(g.constraints().empty());
  EXPECT_NO_THROW(g.checkInvariants());
  ASSERT_EQ(k->nbNodes, n);
  for (NodeIndex i = 0; i < n; ++i) {
    SCOPED_TRACE("node " + std::to_string(i) + ": " + k->describeNode(i));
    EXPECT_EQ(k->kind[i], kinds[i]);
    EXPECT_EQ(k->valueType[i], types[i]);
    // Bounds are compared by their 64 bits and not with ==, which would take -0.0 for 0.0 and
    // would reject a NaN even with identical bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(k->minBound[i]), std::bit_cast<std::uint64_t>(lower[i]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(k->maxBound[i]), std::bit_cast<std::uint64_t>(upper[i]));
    EXPECT_EQ(k->isFailable(i), (flags[i] & 0x04) != 0);
    EXPECT_EQ(k->changedBits[i], marks[i]);
    EXPECT_EQ(k->keepMark[i], keeps[i]);
    EXPECT_EQ(sorted(k->childrenOf(i)), operands[i]);
    EXPECT_EQ(termsOf(k->childrenOf(i), k->coefficientsOf(i)), terms[i]);
    // The stored value is compared only for constants, where it is the value itself, and for the
    // two sum kinds, where it is the constant term, such as 2 for s.
    if (kinds[i] == kind::kConstant || kinds[i] == kind::kSum || kinds[i] == kind::kScalarSum) {
      EXPECT_EQ(k->extraAsDouble(i), values[i]);
    }
  }
  EXPECT_TRUE(k->isFailable(t.node(t.w)));
  EXPECT_FALSE(k->isFailable(k->child(t.node(t.leq), 1)));  // the constant 20
  EXPECT_EQ(k->keepMark[t.node(t.s)], 3);
  EXPECT_EQ(k->constraints, constraints);
  EXPECT_EQ(k->objectives, objectives);
  EXPECT_EQ(k->objectiveDirections, directions);
}

// The model's expressions, read through the nodes that stand for them.
TEST(KernelDagFromGraphTest, TheModelIsReadThroughItsNodes) {
  SmallModel t;
  const std::unique_ptr<KernelDag> k = t.converted->kernel();
  const NodeIndex x = t.node(t.x), y = t.node(t.y), f = t.node(t.f), s = t.node(t.s), w = t.node(t.w);
  EXPECT_EQ(k->describeNode(x), "integer [bounds: 0, 10]");
  EXPECT_EQ(k->describeNode(f), "float [bounds: 0, 1]");
  EXPECT_EQ(k->describeNode(t.node(t.leq)), "Constraint:leq [bounds: 1, 1]");
  EXPECT_EQ(k->describeNode(t.node(t.geq)), "Constraint:double_geq [bounds: 1, 1]");
  EXPECT_EQ(k->kind[s], kind::kSum);
  EXPECT_EQ(Indices(k->childrenOf(s).begin(), k->childrenOf(s).end()), (Indices{std::min(x, y), std::max(x, y)}));
  EXPECT_EQ(k->extraAsDouble(s), 2.0);
  ASSERT_EQ(k->kind[w], kind::kScalarSum);
  ASSERT_EQ(k->nbChildren(w), 2u);
  const std::span<const double> row = k->coefficientsOf(w);
  // The coefficient is looked up by child, since w may hold x and y in either order: if child 0 is
  // x, row[0] must be 3, otherwise row[1].
  EXPECT_EQ(k->child(w, 0) == x ? row[0] : row[1], 3.0);
  EXPECT_EQ(k->child(w, 0) == y ? row[0] : row[1], -2.0);
  EXPECT_EQ(k->constraints, (Indices{t.node(t.leq), t.node(t.geq)}));
  EXPECT_EQ(k->objectives, (Indices{s, f}));
  // 0 stands for minimize and 1 for maximize, in the order the objectives were added.
  EXPECT_EQ(k->objectiveDirections, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(k->nbPriorities, 2u);
  EXPECT_TRUE(k->formerDecisions.empty());
}

// Scalar nodes flagged as decisions turned into expressions become the
// former decisions; a flagged collection does not.
TEST(KernelDagFromGraphTest, FlaggedScalarNodesBecomeFormerDecisions) {
  SmallModel t;
  PDag& g = t.converted->graph();
  // w is flagged before s, yet the former decisions are expected in ascending node index and not
  // in the order of flagging.
  g.setFlag(t.node(t.w), PNodeFlag::Tagged);
  g.setFlag(t.node(t.s), PNodeFlag::Tagged);
  const PNode list = g.addNode(kind::kList, subvalue::kInt);
  g.setFlag(list.index, PNodeFlag::Tagged);
  const std::unique_ptr<KernelDag> k = t.converted->kernel();
  EXPECT_EQ(k->formerDecisions, (Indices{std::min(t.node(t.s), t.node(t.w)), std::max(t.node(t.s), t.node(t.w))}));
  EXPECT_TRUE(k->isFormerDecision(t.node(t.s)));
  EXPECT_FALSE(k->isFormerDecision(list.index));
  EXPECT_EQ(k->priority[t.node(t.w)], 0u);
}

// The number of priority levels is the smaller of the parameter and the
// number of objectives (two here).
TEST(KernelDagFromGraphTest, PriorityLevelsFollowTheParameter) {
  // With two objectives, 8 is cut to 2 and 1 stays 1, while 0 or a negative parameter gives no
  // level at all.
  const struct {
    std::int32_t maxPriority;
    std::uint32_t levels;
  } cases[] = {{8, 2}, {2, 2}, {1, 1}, {0, 0}, {-1, 0}, {-7, 0}};
  // Each case needs a fresh model, as a build empties the graph it is given.
  for (const auto& c : cases) {
    SmallModel t;
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setInt("maxPriority", c.maxPriority);
    const std::unique_ptr<KernelDag> k = buildKernelDag(t.converted->graph(), parameters);
    EXPECT_EQ(k->nbPriorities, c.levels) << "maxPriority " << c.maxPriority;
    EXPECT_EQ(k->nbNodesByPriority.size(), c.levels + 1) << "maxPriority " << c.maxPriority;
  }
}

// The priority cap under the default "maxPriority" (8), for models of
// several objectives converted by the preprocessor; its graph is emptied.
TEST(KernelDagFromGraphTest, ThePriorityCapIsAtMostEightByDefault) {
  // With 12 objectives only 8 levels are made, yet the kernel still lists all 12; with 3, the
  // number of objectives decides.
  const struct {
    std::uint32_t objectives;
    std::uint32_t cap;
  } cases[] = {{12, 8}, {8, 8}, {3, 3}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.objectives) + " objectives");
    ModelBuilder m;
    for (std::uint32_t i = 0; i < c.objectives; ++i) {
      m.model.addObjective(m.intDecision(0, 10), ObjectiveDirection::Minimize);
    }
    ConvertedModel converted(m.model);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    const std::unique_ptr<KernelDag> k = buildKernelDag(converted.preprocessor->pdag(), parameters);
    EXPECT_EQ(k->nbPriorities, c.cap);
    EXPECT_EQ(k->objectives.size(), c.objectives);
    EXPECT_EQ(converted.preprocessor->pdag().nodeCount(), 0u);
    EXPECT_TRUE(converted.preprocessor->graphEmpty());
  }
}

// Each switch comes from its own parameter; the others keep their
// defaults (on).
TEST(KernelDagFromGraphTest, PropagatorSettingsFollowTheirParameters) {
  {
    SmallModel t;
    BParameters parameters(nullptr);
    parameters.registerParameters();
    EXPECT_EQ(buildKernelDag(t.converted->graph(), parameters)->propagatorSettings, PropagatorSettings{});
  }
  SmallModel t;
  BParameters parameters(nullptr);
  parameters.registerParameters();
  parameters.setBool("setVarPropagatorEnabled", false);
  PropagatorSettings expected;
  expected.setVar = false;
  EXPECT_EQ(buildKernelDag(t.converted->graph(), parameters)->propagatorSettings, expected);

  // The two arrays run in parallel: names[i] must switch off fields[i]. An entry added to or moved
  // in one needs the same change in the other, since the loop takes its length from names alone.
  const char* names[] = {"setVarPropagatorEnabled",
                         "listVarPropagatorEnabled",
                         "collectionContainsConstantPropagationEnabled",
                         "collectionCountPropagationEnabled",
                         "collectionIntersectionConstArrayPropagationEnabled",
                         "listIndexOfConstantPropagationEnabled",
                         "listAtConstantPropagationEnabled",
                         "intervalPropagatorEnabled",
                         "intervalContainsConstantPropagationEnabled",
                         "intervalIntersectionConstantRangePropagationEnabled",
                         "collectionFamilyPropagatorEnabled",
                         "collectionFamilyFindConstantPropagationEnabled",
                         "eqPropagatorEnabled"};
  bool PropagatorSettings::*fields[] = {&PropagatorSettings::setVar,
                                        &PropagatorSettings::listVar,
                                        &PropagatorSettings::collectionContainsConstant,
                                        &PropagatorSettings::collectionCount,
                                        &PropagatorSettings::collectionIntersectionConstArray,
                                        &PropagatorSettings::listIndexOfConstant,
                                        &PropagatorSettings::listAtConstant,
                                        &PropagatorSettings::interval,
                                        &PropagatorSettings::intervalContainsConstant,
                                        &PropagatorSettings::intervalIntersectionConstantRange,
                                        &PropagatorSettings::collectionFamily,
                                        &PropagatorSettings::collectionFamilyFindConstant,
                                        &PropagatorSettings::eq};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    BParameters one(nullptr);
    one.registerParameters();
    one.setBool(names[i], false);
    PropagatorSettings want;
    // One field is cleared from the defaults and the whole struct is compared, so a parameter that
    // moved the wrong switch, or a second one as well, would fail.
    want.*fields[i] = false;
    EXPECT_EQ(readPropagatorSettings(one), want) << names[i];
  }
}

// Detection runs on the graph before the kernel takes its columns; without
// a precedence-packing family the search is announced and found empty, and
// the allocation costs are not looked for; only from "ls" trace level 2.
TEST(KernelDagFromGraphTest, ConstructionDetectsThenBuilds) {
  const struct {
    std::int32_t verbosity;
    const char* text;
  } cases[] = {{1, ""},
               {2, "<ls...> --- Detecting precedence packing relation ---\n"
                   "<ls...> No precedence packing families detected\n"}};
  for (const auto& c : cases) {
    SmallModel t;
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setInt("rulesSize", 6);
    parameters.setInt("maxPriority", 1);
    testing_search::LsTrace trace(c.verbosity);
    const KernelConstruction built = constructKernel(t.converted->graph(), parameters);
    EXPECT_EQ(trace.text(), c.text) << "verbosity " << c.verbosity;
    ASSERT_NE(built.rulesParameters, nullptr);
    // Both parameters set above come back: rulesSize as 6, and maxPriority as a single level
    // despite two objectives. The node count is still that of the small model, so detection has
    // added none.
    EXPECT_EQ(built.rulesParameters->rulesSize, 6);
    EXPECT_TRUE(built.detection.rules.rules.empty());
    ASSERT_NE(built.kernel, nullptr);
    EXPECT_EQ(built.kernel->nbNodes, 8u);
    EXPECT_EQ(built.kernel->nbPriorities, 1u);
    EXPECT_EQ(t.converted->graph().nodeCount(), 0u);
  }
}

TEST(KernelDagFromGraphTest, ADuplicateConstraintFailsTheBuild) {
  SmallModel t;
  PDag& g = t.converted->graph();
  // The list is changed directly, so the same node stands in it twice when the build starts.
  g.mutableConstraints().push_back(g.constraints().front());
  try {
    (void)t.converted->kernel();
    // Reached only if the build did not throw; without it the test would then pass silently.
    ADD_FAILURE() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "This node is already a constraint.");
  }
  // A failed build leaves the graph empty too, so the same graph cannot be built again.
  EXPECT_EQ(g.nodeCount(), 0u);
}

}  // namespace
}  // namespace vorlan
