/*
 * Small kernel models are built row by row and given an evaluation context, then used to check how
 * dimensions price a route. Rows collects the nodes, contextOf turns the finished kernel into an
 * initialised Dag, and commitList and commitScalar set the solution that later evaluations are
 * compared with. A route is passed to a dimension as plain content, so candidates can be priced
 * without changing the committed list. Results are triples of cost, violated constraints and
 * undefined values. LoadModel, ExtraModel and WeightModel each build one route for the function
 * outputs, the search over an extra decision and the weight tables respectively.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan::subdag_weight_dimensions_test {

using E = DimensionElementFixedFields;
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A kernel model written node by node: each call appends one row and
// returns its index. Lists range over 0 .. n - 1; constraints hold at 1.
class Rows {
public:
  // The index is the number of rows so far, so a child must be added before its parent. Each call
  // also appends one constant value and one empty structure, which keeps these columns aligned
  // with the rows.
  NodeIndex add(NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {}, double constant = 0,
                std::vector<double> coefficients = {}, double lo = -kInf, double hi = kInf, bool constraint = false) {
    const auto i = static_cast<NodeIndex>(b_.kinds.size());
    // A constraint holds at 1.
    if (constraint) lo = hi = 1;
    testing_engine::ModelRow row{k, type, lo, hi, std::move(children), std::move(coefficients), constant, constraint};
    testing_engine::appendRowColumns(b_, i, row);
    b_.constantValues.push_back(constant);
    b_.structures.emplace_back();
    return i;
  }
  NodeIndex list(std::uint32_t n) {
    const NodeIndex l = add(kind::kList, kInt, {}, 0, {}, 0, 0);
    auto s = std::make_unique<NodeListStructure>();
    s->node = l;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    // Replaces the empty structure that add has just appended, so no other row may be added
    // between the two.
    b_.structures.back() = std::move(s);
    return l;
  }
  // 0 and 1 are typed as booleans, any other value as an integer, and both bounds equal the value.
  NodeIndex constant(double v) { return add(kind::kConstant, v == 0 || v == 1 ? kBool : kInt, {}, v, {}, v, v); }
  NodeIndex constArray(const std::vector<double>& values) { return add(kind::kConstArray, kInt, {}, 0, values); }
  NodeIndex at(NodeIndex array, NodeIndex index) { return add(kind::kAt, kInt, {array, index}); }
  NodeIndex argument() { return add(kind::kFunArg, kInt); }
  // fun_array(range(first, count(list)), i => body(i)) summed.
  template <class Body>
  NodeIndex arraySum(NodeIndex list, double first, Body body) {
    // `first` sets where the positions start. With 1 and a list of three items, i takes 1 and 2,
    // so a body may read the item at i - 1; with 0 it takes 0, 1 and 2.
    const NodeIndex from = constant(first);
    const NodeIndex count = add(kind::kCount, kInt, {list});
    const NodeIndex range = add(kind::kRange, kInt, {from, count});
    const NodeIndex i = argument();
    const NodeIndex result = body(i);
    // Outside a call the body reads an unbound argument: undefined.
    for (NodeIndex n = i; n <= result; ++n) failable(n);
    const NodeIndex lambda = add(kind::kFunction, kInt, {i, result});
    const NodeIndex array = add(kind::kFunArray, kInt, {range, lambda});
    return add(kind::kAggregateSum, kInt, {array});
  }
  // Only noted here, since the set in the builder is sized by the final number of rows, which is
  // known in build.
  void failable(NodeIndex node) { failable_.push_back(node); }
  void objective(NodeIndex node) { objectives_.push_back(node); }

  // Can be called once: the builder is moved into the kernel. The order of the objective calls
  // gives the priority levels, the first one being level 1.
  std::unique_ptr<KernelDag> build() {
    b_.objectives = objectives_;
    b_.objectiveDirections.assign(objectives_.size(), 0);
    b_.nbPriorities = static_cast<std::uint32_t>(objectives_.size());
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    for (const NodeIndex n : failable_) b_.failable.set(n);
    return std::make_unique<KernelDag>(std::move(b_));
  }

private:
  KernelDagBuilder b_;
  std::vector<NodeIndex> objectives_;
  std::vector<NodeIndex> failable_;
};

// Fills a handler slot with the test's own handler; false for the factory's.
using CustomHandlers = std::function<bool(Dag&, NodeIndex)>;

// A context with the factory's handlers, compiled bodies and an initialised
// engine, optimizing the last priority level.
std::unique_ptr<Dag> contextOf(const KernelDag& kernel, const CustomHandlers& custom = {}) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    // The custom function is asked first for each node. Returning true says the slot is filled,
    // and the factory then leaves it alone.
    if (custom && custom(*dag, node)) continue;
    createNode(*dag, node);
  }
  // Comes after the loop because a handler writes its own step into the compiled function, as
  // ExtraProbe does, so each slot must be filled by then.
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  // The last level makes the outputs of all objectives count. Tests that need fewer levels lower
  // it themselves.
  dag->setOptimizedPriority(kernel.nbPriorities);
  return dag;
}

// Makes `elements` the list's content, evaluates and commits.
void commitList(Dag& dag, NodeIndex list, const std::vector<std::int64_t>& elements) {
  // The length is set before the elements, so nothing of a longer earlier content stays behind:
  // going from 0, 1, 2, 3 to 1, 3 has to drop two positions.
  dag.truncateList(list, static_cast<std::uint32_t>(elements.size()));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    dag.setListElement(list, static_cast<std::uint32_t>(i), static_cast<double>(elements[i]));
  }
  dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
  // Without the commit the new values would be current only, and outputs checked against the
  // committed solution would still be compared with the old one.
  dag.commit();
}

void commitScalar(Dag& dag, NodeIndex node, double x) {
  dag.setScalarValue(node, x);
  dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
  dag.commit();
}

// The order of both arguments matters. Parameters are bound in the order given, and the roots must
// line up with the outputs and labels used in an OutputCheck.
std::unique_ptr<SubDagFunctionDefinition> definitionOf(const KernelDag& k, std::vector<NodeIndex> parameters,
                                                       std::vector<NodeIndex> roots) {
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameters(parameters);
  for (const NodeIndex r : roots) builder.addRoot(r);
  return builder.makeDefinition();
}

// --- A loaded route -----------------------------------------------------------
//
// A list over four items weighing 3, 4, 5 and 2; load = the sum of the
// weights of the route; fits: load <= 10 (a constraint); ratio: load / 10
// read as a float, 0.0999 load (a constraint: holds only at exactly 1);
// withExtra = load + x for a decision x in [0, 10] (objective); first: the
// weight of the first item (undefined on an empty route).
struct LoadModel {
  explicit LoadModel(double ratioFactor = 0.1) {
    list = r.list(4);
    weights = r.constArray({3, 4, 5, 2});
    x = r.add(kind::kInteger, kInt, {}, 0, {}, 0, 10);
    load = r.arraySum(list, 0, [&](NodeIndex i) { return r.at(weights, r.at(list, i)); });
    const NodeIndex capacity = r.constant(10);
    fits = r.add(kind::kLeq, kBool, {load, capacity}, 0, {}, 0, 1, true);
    // The factor decides how close the sum gets to 1 at a load of 10: 0.1 gives 1, while 0.0999
    // gives 0.999.
    ratio = r.add(kind::kScalarSum, kFloat, {load}, 0, {ratioFactor}, -kInf, kInf, true);
    withExtra = r.add(kind::kSum, kInt, {load, x});
    const NodeIndex zero = r.constant(0);
    first = r.at(weights, r.at(list, zero));
    r.failable(first);
    // Joins withExtra and first into the single objective, so both belong to level 1 and count as
    // cost. It can fail because first can.
    const NodeIndex total = r.add(kind::kSum, kInt, {withExtra, first});
    r.failable(total);
    r.objective(total);
    kernel = r.build();
    dag = contextOf(*kernel);
  }
  // The list comes first and x second, matching the content and the extra value handed to
  // evaluateOutputs.
  UnrootedSubDagFixedFields unrooted(std::vector<NodeIndex> roots, bool withExtraParameter = true) const {
    std::vector<NodeIndex> parameters{list};
    if (withExtraParameter) parameters.push_back(x);
    return UnrootedSubDagFixedFields(*kernel, definitionOf(*kernel, parameters, std::move(roots)));
  }

  Rows r;
  NodeIndex list, weights, x, load, fits, ratio, withExtra, first;
  // The context refers to the kernel, so it is declared after it and destroyed before it.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// Each root adds to one part of the result. For the overloaded route the load is 12: fits fails,
// ratio is 1.2 and fails too, withExtra gives 13 and first 3, so the triple is 16, 2, 0. On the
// empty route first is undefined; it adds 1 to the last part and nothing to the cost.
TEST(SubDagWeightDimensionsTest, OutputsCountViolatedConstraintsUndefinedValuesAndCost) {
  struct Case {
    const char* name;
    double ratioFactor;
    std::vector<std::int64_t> content;
    double x;
    DimensionValue expected;
  };
  // Items 0, 2, 3 weigh 10 in all; 0, 1, 2 weigh 12.
  const Case cases[] = {
      {"light route", 0.1, {0, 1}, 4, {7 + 4 + 3, 1, 0}},
      {"exactly one", 0.1, {0, 2, 3}, 4, {10 + 4 + 3, 0, 0}},
      {"0.999 is no 1", 0.0999, {0, 2, 3}, 0, {10 + 3, 1, 0}},
      {"overloaded", 0.1, {0, 1, 2}, 1, {12 + 1 + 3, 2, 0}},
      {"empty route", 0.1, {}, 2, {0 + 2, 1, 1}},
      {"heavy first", 0.1, {2}, 0, {5 + 5, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadModel m(c.ratioFactor);
    const UnrootedSubDagFixedFields u = m.unrooted({m.fits, m.ratio, m.withExtra, m.first});
    // The content is never set on the list of the context; the function runs on the values passed
    // here.
    EXPECT_EQ(u.evaluateOutputs(*m.dag, c.content, c.x), c.expected);
  }
}

// A label below the threshold, 1 here, marks an output that must not exceed its committed value;
// one at the threshold is simply added to the cost. For the route 0, 1, 2 the checked withExtra is
// 12 against 7: it counts as one violation and its 12 is not added, so only the 3 of first
// remains. An equal value passes.
TEST(SubDagWeightDimensionsTest, CheckedOutputsMayNotGetWorseThanCommitted) {
  LoadModel m;
  commitList(*m.dag, m.list, {0, 1});  // load 7, committed withExtra 7
  // The order shows in the first case: first is evaluated before the check fails, so its cost is
  // already in the result.
  const std::vector<NodeIndex> outputs{m.first, m.withExtra};
  struct Case {
    const char* name;
    std::vector<std::int32_t> labels;
    std::vector<std::int64_t> content;
    DimensionValue expected;
  };
  const Case cases[] = {
      // withExtra checked: 12 > 7 stops with the cost of first only.
      {"worse checked output", {1, 0}, {0, 1, 2}, {3, 1, 0}},
      {"equal checked output", {1, 0}, {1, 0}, {4 + 7, 0, 0}},
      {"better checked output", {1, 0}, {3}, {2 + 2, 0, 0}},
      // Label at the threshold: the output is what the search minimises.
      {"unchecked output", {1, 1}, {0, 1, 2}, {3 + 12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UnrootedSubDagFixedFields u = m.unrooted(outputs);
    const UnrootedSubDagFixedFields::OutputCheck check{&outputs, &c.labels, 1};
    EXPECT_EQ(u.evaluateOutputs(*m.dag, c.content, 0, &check), c.expected);
  }
}

// Outputs above the optimized level are skipped; a node shared with a
// skipped output that comes first is still computed for the later one.
TEST(SubDagWeightDimensionsTest, OutputsAboveTheOptimizedLevelAreSkipped) {
  Rows r;
  const NodeIndex list = r.list(4);
  const NodeIndex weights = r.constArray({3, 4, 5, 2});
  const NodeIndex load = r.arraySum(list, 0, [&](NodeIndex i) { return r.at(weights, r.at(list, i)); });
  const NodeIndex one = r.constant(1);
  const NodeIndex second = r.add(kind::kSum, kInt, {load, one});   // objective 1
  const NodeIndex doubled = r.add(kind::kScalarSum, kInt, {load}, 0, {2});  // objective 0
  r.objective(doubled);
  r.objective(second);
  const std::unique_ptr<KernelDag> kernel = r.build();
  ASSERT_EQ(kernel->priority[doubled], 1u);
  ASSERT_EQ(kernel->priority[second], 2u);
  // The roots are given in the reverse order of their levels, so the root that gets skipped at
  // level 1 is the one whose share holds the load.
  std::unique_ptr<Dag> dag = contextOf(*kernel);
  // The load is collected in the share of the first root.
  const UnrootedSubDagFixedFields u(*kernel, definitionOf(*kernel, {list}, {second, doubled}));
  const std::vector<std::int64_t> heavy{0, 1, 2};
  const std::vector<std::int64_t> light{3};
  dag->setOptimizedPriority(2);
  // At level 2 both roots count: 12 + 1 and 2 * 12.
  EXPECT_EQ(u.evaluateOutputs(*dag, heavy, 0), (DimensionValue{13 + 24, 0, 0}));
  dag->setOptimizedPriority(1);
  // The light route follows the heavy one on purpose. If skipping the first root also skipped the
  // load, the 12 of the previous run would still be there and the result would be 24 instead of 4.
  EXPECT_EQ(u.evaluateOutputs(*dag, light, 0), (DimensionValue{4, 0, 0}));
  EXPECT_EQ(u.evaluateOutputs(*dag, heavy, 0), (DimensionValue{24, 0, 0}));
  dag->setOptimizedPriority(0);
  // At level 0 both objectives lie above the optimized level, so nothing is added at all.
  EXPECT_EQ(u.evaluateOutputs(*dag, heavy, 0), (DimensionValue{}));
}

// What counts is two reads of the list at different positions that each depend on the lambda's
// argument alone. A position given by a decision does not qualify, and reading the same position
// twice is still one position.
TEST(SubDagWeightDimensionsTest, TwoPureListReadsOnlyForReadsAtTwoPositionsOfTheArgument) {
  struct Case {
    const char* name;
    // Builds the body of the lambda over position i, reading list L.
    std::function<NodeIndex(Rows&, NodeIndex list, NodeIndex weights, NodeIndex y, NodeIndex i)> body;
    bool expected;
  };
  const Case cases[] = {
      {"L[i] alone", [](Rows& r, NodeIndex l, NodeIndex w, NodeIndex, NodeIndex i) { return r.at(w, r.at(l, i)); },
       false},
      {"L[i - 1] and L[i]",
       [](Rows& r, NodeIndex l, NodeIndex, NodeIndex, NodeIndex i) {
         // The constant of the sum is -1, so this is i - 1.
         const NodeIndex previous = r.add(kind::kSum, kInt, {i}, -1);
         return r.add(kind::kSum, kInt, {r.at(l, previous), r.at(l, i)});
       },
       true},
      {"L[i] and L[y] for a decision y",
       [](Rows& r, NodeIndex l, NodeIndex, NodeIndex y, NodeIndex i) {
         return r.add(kind::kSum, kInt, {r.at(l, y), r.at(l, i)});
       },
       false},
      {"L[i] read twice",
       [](Rows& r, NodeIndex l, NodeIndex w, NodeIndex, NodeIndex i) {
         return r.add(kind::kSum, kInt, {r.at(w, r.at(l, i)), r.at(l, i)});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    const NodeIndex list = r.list(4);
    const NodeIndex weights = r.constArray({3, 4, 5, 2});
    const NodeIndex y = r.add(kind::kInteger, kInt, {}, 0, {}, 0, 3);
    // Positions start at 1, which keeps i - 1 within the list for each i.
    const NodeIndex sum = r.arraySum(list, 1, [&](NodeIndex i) { return c.body(r, list, weights, y, i); });
    r.objective(sum);
    const std::unique_ptr<KernelDag> kernel = r.build();
    const UnrootedSubDagFixedFields u(*kernel, definitionOf(*kernel, {list}, {sum}));
    SubDagFunctionBuilderFromParams builder(*kernel);
    EXPECT_EQ(u.hasTwoPureListReads(builder), c.expected);
  }
}

// --- Sub-DAG dimensions -----------------------------------------------------

// The values the extra parameter took, one per evaluation of the output
// that reads it through a probe.
std::vector<double> probedValues;

// probe(x) = x; each run of its step inside a compiled function logs x.
class ExtraProbe final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  // The order of registration fixes the slots of the step: the child becomes slot 0 and the node
  // itself slot 1. Swapping the two calls would make step read its own output.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override {
    compiler.beginStep(node, step);
    compiler.registerNode(kernel.child(node, 0));
    compiler.registerScalarOutput(node);
  }
  // The ordinary evaluation of the graph passes x on without logging it. An entry in probedValues
  // therefore proves that the compiled function ran.
  double computeTValue(Dag& dag, NodeIndex node) override { return dag.tValue(dag.kernel().child(node, 0)); }

private:
  static void step(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
    probedValues.push_back(slots[0].scalar());
    slots[1].scalarCell() = slots[0].scalar();
  }
};

// A route over four items weighing 3, 4, 5 and 2 (load T) with a decision x
// in [lb, ub]: fits: x + T <= T + room (a constraint); cost: max(a - x, 0)
// + T (the objective, minimised). The cost reads x through a probe.
struct ExtraModel {
  // `load` must be the load of `content`. The bound is then load + room, so on that route fits
  // reduces to x <= room.
  ExtraModel(double lb, double ub, double room, double a, const std::vector<std::int64_t>& content, double cur,
             std::int64_t load) {
    list = r.list(4);
    const NodeIndex weights = r.constArray({3, 4, 5, 2});
    x = r.add(kind::kInteger, kInt, {}, 0, {}, lb, ub);
    // Added as a sum with x as its only child; the custom handler given to contextOf below takes
    // over this row.
    probe = r.add(kind::kSum, kFloat, {x});
    const NodeIndex total = r.arraySum(list, 0, [&](NodeIndex i) { return r.at(weights, r.at(list, i)); });
    const NodeIndex sum = r.add(kind::kSum, kFloat, {x, total});
    const NodeIndex bound = r.constant(static_cast<double>(load) + room);
    fits = r.add(kind::kDoubleLeq, kBool, {sum, bound}, 0, {}, 0, 1, true);
    // a - x, written with the constant a and the coefficient -1. With a = 5 and x = 2 the gap is
    // 3; from x = 5 on, the maximum with 0 makes it 0.
    const NodeIndex gap = r.add(kind::kScalarSum, kFloat, {probe}, a, {-1});
    const NodeIndex zero = r.constant(0);
    const NodeIndex shortfall = r.add(kind::kMax, kFloat, {gap, zero});
    cost = r.add(kind::kSum, kFloat, {shortfall, total});
    r.objective(cost);
    kernel = r.build();
    dag = contextOf(*kernel, [this](Dag& d, NodeIndex n) {
      if (n != probe) return false;
      d.emplaceHandler<ExtraProbe>(n);
      return true;
    });
    // The committed route and decision are the state the search starts from.
    commitList(*dag, list, content);
    commitScalar(*dag, x, cur);
    unrooted = std::make_unique<UnrootedSubDagFixedFields>(*kernel, definitionOf(*kernel, {list, x}, {fits, cost}));
    // Filled in by hand, in the same order as the roots above: fits has label 0 and is a
    // constraint, cost has label 1, which equals the threshold, and is minimised.
    dimension.outputs = {fits, cost};
    dimension.outputLabels = {0, 1};
    dimension.labelThreshold = 1;
    dimension.extraVariable = x;
    // A plain pointer: the model owns the function, and since it is declared before the dimension
    // it outlives it.
    dimension.unrootedFunction = unrooted.get();
  }
  // Prices any value of x without changing the decision, under the dimension's own labels. The
  // scan uses it as its reference.
  DimensionValue at(const std::vector<std::int64_t>& content, double value) const {
    const UnrootedSubDagFixedFields::OutputCheck check{&dimension.outputs, &dimension.outputLabels,
                                                       dimension.labelThreshold};
    return unrooted->evaluateOutputs(*dag, content, value, &check);
  }

  Rows r;
  NodeIndex list, x, probe, fits, cost;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<UnrootedSubDagFixedFields> unrooted;
  SubDagDimensionFixedFields dimension;
  RoutingDimensions registry;
};

// A seed whose first draw in [0, 2) is `draw`.
std::uint32_t seedDrawing(std::uint32_t draw) {
  for (std::uint32_t seed = 1;; ++seed) {
    RandomGenerator g(seed);
    if (g.below(2) == draw) return seed;
  }
}

TEST(SubDagWeightDimensionsTest, SubDagDimensionEvaluatesWithTheExtraDecisionsValue) {
  ExtraModel m(0, 16, 10, 5, {0, 1}, 3, 7);
  // max(5 - 3, 0) + 7; the route {2} weighs 5.
  EXPECT_EQ(m.dimension.evaluate(*m.dag, m.list, std::vector<std::int64_t>{0, 1}, m.registry),
            (DimensionValue{9, 0, 0}));
  // The route need not belong to a list: with no list given, the content alone is priced, still
  // with x = 3 from the context. The result is max(5 - 3, 0) + 5 = 7.
  EXPECT_EQ(m.dimension.evaluate(*m.dag, E::kAbsent, std::vector<std::int64_t>{2}, m.registry),
            (DimensionValue{7, 0, 0}));
  // The current values of the outputs, without running the function.
  EXPECT_EQ(m.dimension.evaluateCurrent(*m.dag, m.list, m.registry), (DimensionValue{9, 0, 0}));
  // Evaluated but not committed, so the next call shows that current values are read. At x = 16,
  // fits compares 23 with 17 and fails, and the cost drops to 0 + 7.
  m.dag->setScalarValue(m.x, 16);
  m.dag->evaluateUpToLevel(EvaluationRequest{1, false});
  probedValues.clear();
  EXPECT_EQ(m.dimension.evaluateCurrent(*m.dag, m.list, m.registry), (DimensionValue{7, 1, 0}));
  EXPECT_TRUE(probedValues.empty());
  // At level 0 the cost is left out while the violated constraint still counts.
  m.dag->setOptimizedPriority(0);
  EXPECT_EQ(m.dimension.evaluateCurrent(*m.dag, m.list, m.registry), (DimensionValue{0, 1, 0}));
}

TEST(SubDagWeightDimensionsTest, WithoutExtraDecisionOrOnAnOddDrawNothingIsSearched) {
  // At x = 2 the cost is 3 + 7 and at x = 5 it would be 7. A better value exists, so the false
  // results below cannot come from a lack of improvement.
  ExtraModel m(0, 16, 100, 5, {0, 1}, 2, 7);
  probedValues.clear();
  m.dimension.extraVariable = E::kAbsent;
  RandomGenerator untouched(seedDrawing(0));
  const std::uint32_t before = untouched.state();
  EXPECT_FALSE(m.dimension.adjustExtraVariables(*m.dag, untouched, m.list, m.registry));
  // Without an extra decision the call returns before drawing, so the generator's state is
  // untouched.
  EXPECT_EQ(untouched.state(), before);
  m.dimension.extraVariable = m.x;
  RandomGenerator odd(seedDrawing(1));
  EXPECT_FALSE(m.dimension.adjustExtraVariables(*m.dag, odd, m.list, m.registry));
  EXPECT_TRUE(probedValues.empty());
  EXPECT_EQ(m.dag->tValue(m.x), 2);
}

// With an infinite upper bound there is no interval to halve. The even draw rules out the other
// reason for returning false.
TEST(SubDagWeightDimensionsTest, UnboundedExtraDecisionIsNotSearched) {
  ExtraModel m(0, kInf, 100, 5, {0, 1}, 2, 7);
  probedValues.clear();
  RandomGenerator even(seedDrawing(0));
  EXPECT_FALSE(m.dimension.adjustExtraVariables(*m.dag, even, m.list, m.registry));
  EXPECT_TRUE(probedValues.empty());
  EXPECT_EQ(m.dag->tValue(m.x), 2);
}

// The probes come in a fixed order: lower bound, current value, upper bound, then the midpoints.
// An upper bound that holds leads straight to the narrowing; otherwise a first bisection finds the
// largest value that holds.
TEST(SubDagWeightDimensionsTest, ExtraDecisionSearchEvaluatesTheBoundsThenBisects) {
  struct Case {
    const char* name;
    double room;  // x may reach `room` without violating fits
    double a;     // the cost stops falling at x = a
    double cur;
    std::vector<double> probed;
    bool changed;
    double result;
  };
  const Case cases[] = {
      // F(ub) holds: no first bisection, the narrowing looks for a.
      {"upper bound holds", 100, 5, 2, {0, 2, 16, 8, 4, 6, 5, 4.5, 4.75, 4.875, 4.9375}, true, 5},
      {"current as good", 100, 5, 7, {0, 7, 16, 8, 4, 6, 5, 4.5, 4.75, 4.875, 4.9375}, false, 7},
      // F(ub) violates: the largest value that holds, then the narrowing.
      {"upper bound violates",
       12,
       14,
       2,
       {0, 2, 16, 8, 12, 14, 13, 12.5, 12.25, 12.125, 12.0625, 6, 9, 10.5, 11.25, 11.625, 11.8125, 11.90625},
       true,
       12},
      {"lower bound violates", -1, 5, 2, {0, 2, 16}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtraModel m(0, 16, c.room, c.a, {0, 1}, c.cur, 7);
    probedValues.clear();
    RandomGenerator even(seedDrawing(0));
    EXPECT_EQ(m.dimension.adjustExtraVariables(*m.dag, even, m.list, m.registry), c.changed);
    EXPECT_EQ(probedValues, c.probed);
    EXPECT_EQ(m.dag->tValue(m.x), c.result);
  }
}

// Oracle: the value the search sets is as good as the best of a scan of
// every integer value of the extra decision, and it changes the decision
// exactly when the scan finds better than the current value.
TEST(SubDagWeightDimensionsTest, ExtraDecisionSearchMatchesAScanOfItsValues) {
  std::mt19937 rng(4105);
  // Both ends are included: draw(0, 4) gives one of five values, and `lo` may be negative.
  const auto draw = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  const std::int64_t weight[] = {3, 4, 5, 2};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::int64_t> content{0, 1, 2, 3};
    std::shuffle(content.begin(), content.end(), rng);
    // Cutting a shuffled list gives any number of items from none to four, without duplicates.
    content.resize(static_cast<std::size_t>(draw(0, 4)));
    std::int64_t load = 0;
    for (const std::int64_t e : content) load += weight[e];
    const double lb = draw(0, 4);
    const double ub = lb + 16;
    // room and a may lie up to 3 outside the interval on either side. The trials can thus include
    // a lower bound that fails, an upper bound that holds, and costs that are flat or still
    // falling over the whole interval.
    const double room = draw(static_cast<int>(lb) - 3, static_cast<int>(ub) + 3);
    const double a = draw(static_cast<int>(lb) - 3, static_cast<int>(ub) + 3);
    const double cur = draw(static_cast<int>(lb), static_cast<int>(ub));
    std::ostringstream instance;
    instance << "trial " << trial << ": route of " << content.size() << " items, load " << load << ", x in [" << lb
             << ", " << ub << "], room " << room << ", a " << a << ", current " << cur;
    SCOPED_TRACE(instance.str());
    ExtraModel m(lb, ub, room, a, content, cur, load);

    // Integer values are enough for the scan. room and a are integers, the cost falls by 1 per
    // unit up to a and is flat after it, and fits holds up to room, so the best value is reached
    // at an integer.
    DimensionValue best = m.at(content, lb);
    for (double x = lb + 1; x <= ub; ++x) {
      const DimensionValue r = m.at(content, x);
      // Fewer violations win first, then fewer undefined values, and the cost decides only when
      // both are equal.
      if (r.violations < best.violations ||
          (r.violations == best.violations && (r.undefined < best.undefined ||
                                               (r.undefined == best.undefined && r.cost < best.cost)))) {
        best = r;
      }
    }
    const DimensionValue atLb = m.at(content, lb);
    const DimensionValue atCur = m.at(content, cur);
    const bool better = best.violations < atCur.violations ||
                        (best.violations == atCur.violations && best.cost < atCur.cost);

    RandomGenerator even(seedDrawing(0));
    const bool changed = m.dimension.adjustExtraVariables(*m.dag, even, m.list, m.registry);
    const double result = m.dag->tValue(m.x);
    EXPECT_GE(result, lb);
    EXPECT_LE(result, ub);
    // When the lower bound itself violates, the search sets it and reports a change, even if the
    // current value was already the lower bound.
    if (atLb.violations > 0) {
      EXPECT_TRUE(changed);
      EXPECT_EQ(result, lb);
    } else if (better) {
      EXPECT_TRUE(changed);
      // Compares the values, not the decisions: beyond a the cost is flat, so several x can be
      // equally good.
      EXPECT_EQ(m.at(content, result), best) << "set to " << result;
    } else {
      EXPECT_FALSE(changed);
      EXPECT_EQ(result, cur);
    }
  }
}

// --- Pick-up and delivery weights ---------------------------------------------

// A route over four items; load = the sum over the route of weights[e]
// (3, 4, 5, 2) through e => weights[e]; fits: load <= 10, a constraint.
// Two more weight expressions: the same values from another array, and
// others.
struct WeightModel {
  WeightModel() {
    // Here the lambda runs over the items themselves, not over positions as in arraySum, so its
    // argument indexes the weights directly.
    list = r.list(4);
    const NodeIndex weights = r.constArray({3, 4, 5, 2});
    const NodeIndex same = r.constArray({3, 4, 5, 2});
    const NodeIndex other = r.constArray({1, 1, 2, 2});
    const NodeIndex load = weighed(weights, parameter, root);
    // The sums of these two are not used further; only their argument and weight nodes are needed,
    // to describe other dimensions on the same list.
    weighed(same, sameParameter, sameRoot);
    weighed(other, otherParameter, otherRoot);
    const NodeIndex capacity = r.constant(10);
    fits = r.add(kind::kLeq, kBool, {load, capacity}, 0, {}, 0, 1, true);
    r.objective(load);
    kernel = r.build();
    dag = contextOf(*kernel);
    registry = std::make_unique<RoutingDimensions>(*kernel);
  }
  // sum over the route of array[e]; e and array[e] are returned.
  NodeIndex weighed(NodeIndex array, NodeIndex& e, NodeIndex& weight) {
    e = r.argument();
    weight = r.at(array, e);
    // The argument has no value outside a call, so both it and the weight read through it can
    // fail.
    r.failable(e);
    r.failable(weight);
    const NodeIndex lambda = r.add(kind::kFunction, kInt, {e, weight});
    const NodeIndex each = r.add(kind::kFunArray, kInt, {list, lambda});
    return r.add(kind::kAggregateSum, kInt, {each});
  }
  PickUpAndDeliveryWeightFixedFields* dimension(NodeIndex e, NodeIndex weight) {
    auto d = std::make_unique<PickUpAndDeliveryWeightFixedFields>();
    d->weighedList = list;
    d->weightParameter = e;
    d->weightRoot = weight;
    // Matches the constant that fits compares the load with in the constructor.
    d->capacity = 10;
    // The registry takes ownership, so from here on the pointer it returns is the one to use.
    auto* registered = static_cast<PickUpAndDeliveryWeightFixedFields*>(registry->addOrMerge(std::move(d)));
    registry->attach(list, *registered);
    return registered;
  }

  Rows r;
  NodeIndex list, parameter, root, sameParameter, sameRoot, otherParameter, otherRoot, fits;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<RoutingDimensions> registry;
};

TEST(SubDagWeightDimensionsTest, WeightDimensionsWithEqualValuesShareOneTable) {
  WeightModel m;
  PickUpAndDeliveryWeightFixedFields* first = m.dimension(m.parameter, m.root);
  PickUpAndDeliveryWeightFixedFields* same = m.dimension(m.sameParameter, m.sameRoot);
  PickUpAndDeliveryWeightFixedFields* other = m.dimension(m.otherParameter, m.otherRoot);
  // The two elements name different nodes and stay separate. The shared table must therefore come
  // from equal values, not from merged dimensions.
  ASSERT_NE(first, same);
  m.registry->buildWeightTables(*m.dag);
  ASSERT_NE(first->weightTable, nullptr);
  EXPECT_EQ(*first->weightTable, (std::vector<double>{3, 4, 5, 2}));
  EXPECT_EQ(same->weightTable, first->weightTable);
  ASSERT_NE(other->weightTable, nullptr);
  EXPECT_EQ(*other->weightTable, (std::vector<double>{1, 1, 2, 2}));
  // Three dimensions, two distinct sets of values.
  EXPECT_EQ(m.registry->weightTables().size(), 2u);
  // Building again finds the tables already held.
  m.registry->buildWeightTables(*m.dag);
  EXPECT_EQ(same->weightTable, first->weightTable);
  EXPECT_EQ(m.registry->weightTables().size(), 2u);
}

TEST(SubDagWeightDimensionsTest, WeightDimensionComparesTheRouteLoadWithTheCapacity) {
  WeightModel m;
  PickUpAndDeliveryWeightFixedFields* d = m.dimension(m.parameter, m.root);
  // Must come before any evaluation, which reads the weight of each item from the table.
  m.registry->buildWeightTables(*m.dag);
  struct Case {
    const char* name;
    std::vector<std::int64_t> committed;
    std::vector<std::int64_t> content;
    DimensionValue expected;
  };
  // The cost is the load above the capacity, 12 - 10 = 2 in the first case, and each overload is
  // one violation. A load equal to the capacity gives neither. The committed route matters as
  // well: in the last case the committed load is 3, fits holds, and the content weighing 12 costs
  // nothing.
  const Case cases[] = {
      {"12 against 10", {0, 1, 2}, {0, 1, 2}, {2, 1, 0}},
      {"10 against 10", {0, 1, 2}, {0, 2, 3}, {0, 0, 0}},
      {"14 against 10", {0, 1, 2}, {0, 1, 2, 3}, {4, 1, 0}},
      {"empty route", {0, 1, 2}, {}, {0, 0, 0}},
      // No violated constraint: the loads hold.
      {"feasible solution", {0}, {0, 1, 2}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Committed anew for each case, since the outcome depends on whether the committed solution
    // violates a constraint.
    commitList(*m.dag, m.list, c.committed);
    EXPECT_EQ(d->evaluate(*m.dag, E::kAbsent, c.content, *m.registry), c.expected);
  }
  commitList(*m.dag, m.list, {0, 1, 2, 3});
  EXPECT_EQ(d->evaluateCurrent(*m.dag, m.list, *m.registry), (DimensionValue{4, 1, 0}));
  // Items 1 and 3 weigh 6, below the capacity, so the result goes back to all zeros after the
  // overloaded route.
  commitList(*m.dag, m.list, {1, 3});
  EXPECT_EQ(d->evaluateCurrent(*m.dag, m.list, *m.registry), (DimensionValue{}));
}

}  // namespace vorlan::subdag_weight_dimensions_test
