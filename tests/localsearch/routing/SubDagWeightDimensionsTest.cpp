#include <gtest/gtest.h>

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
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeFactory.h"
#include "localsearch/kernel/NodeStructures.h"
#include "localsearch/kernel/SubDagEvaluationContext.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/SubDagFunctionBuilder.h"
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
// returns its index. Lists range over 0 .. n - 1.
class Rows {
public:
  NodeIndex add(NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {}, double constant = 0,
                std::vector<double> coefficients = {}, double lo = -kInf, double hi = kInf, bool constraint = false) {
    const auto i = static_cast<NodeIndex>(b_.kinds.size());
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
    b_.structures.back() = std::move(s);
    return l;
  }
  NodeIndex constant(double v) { return add(kind::kConstant, v == 0 || v == 1 ? kBool : kInt, {}, v, {}, v, v); }
  NodeIndex constArray(const std::vector<double>& values) { return add(kind::kConstArray, kInt, {}, 0, values); }
  NodeIndex at(NodeIndex array, NodeIndex index) { return add(kind::kAt, kInt, {array, index}); }
  NodeIndex argument() { return add(kind::kFunArg, kInt); }
  // fun_array(range(first, count(list)), i => body(i)) summed.
  template <class Body>
  NodeIndex arraySum(NodeIndex list, double first, Body body) {
    const NodeIndex from = constant(first);
    const NodeIndex count = add(kind::kCount, kInt, {list});
    const NodeIndex range = add(kind::kRange, kInt, {from, count});
    const NodeIndex i = argument();
    const NodeIndex lambda = add(kind::kFunction, kInt, {i, body(i)});
    const NodeIndex array = add(kind::kFunArray, kInt, {range, lambda});
    return add(kind::kAggregateSum, kInt, {array});
  }
  void failable(NodeIndex node) { failable_.push_back(node); }
  void objective(NodeIndex node) { objectives_.push_back(node); }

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
    if (custom && custom(*dag, node)) continue;
    createNode(*dag, node);
  }
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  dag->setOptimizedPriority(kernel.nbPriorities);
  return dag;
}

// Makes `elements` the list's content, evaluates and commits.
void commitList(Dag& dag, NodeIndex list, const std::vector<std::int64_t>& elements) {
  dag.truncateList(list, static_cast<std::uint32_t>(elements.size()));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    dag.setListElement(list, static_cast<std::uint32_t>(i), static_cast<double>(elements[i]));
  }
  dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
  dag.commit();
}

void commitScalar(Dag& dag, NodeIndex node, double x) {
  dag.setScalarValue(node, x);
  dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
  dag.commit();
}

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
    ratio = r.add(kind::kScalarSum, kFloat, {load}, 0, {ratioFactor}, -kInf, kInf, true);
    withExtra = r.add(kind::kSum, kInt, {load, x});
    const NodeIndex zero = r.constant(0);
    first = r.at(weights, r.at(list, zero));
    r.failable(first);
    const NodeIndex total = r.add(kind::kSum, kInt, {withExtra, first});
    r.failable(total);
    r.objective(total);
    kernel = r.build();
    dag = contextOf(*kernel);
  }
  UnrootedSubDagFixedFields unrooted(std::vector<NodeIndex> roots, bool withExtraParameter = true) const {
    std::vector<NodeIndex> parameters{list};
    if (withExtraParameter) parameters.push_back(x);
    return UnrootedSubDagFixedFields(*kernel, definitionOf(*kernel, parameters, std::move(roots)));
  }

  Rows r;
  NodeIndex list, weights, x, load, fits, ratio, withExtra, first;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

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
    EXPECT_EQ(u.evaluateOutputs(*m.dag, c.content, c.x), c.expected);
  }
}

TEST(SubDagWeightDimensionsTest, CheckedOutputsMayNotGetWorseThanCommitted) {
  LoadModel m;
  commitList(*m.dag, m.list, {0, 1});  // load 7, committed withExtra 7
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
  std::unique_ptr<Dag> dag = contextOf(*kernel);
  // The load is collected in the share of the first root.
  const UnrootedSubDagFixedFields u(*kernel, definitionOf(*kernel, {list}, {second, doubled}));
  const std::vector<std::int64_t> heavy{0, 1, 2};
  const std::vector<std::int64_t> light{3};
  dag->setOptimizedPriority(2);
  EXPECT_EQ(u.evaluateOutputs(*dag, heavy, 0), (DimensionValue{13 + 24, 0, 0}));
  dag->setOptimizedPriority(1);
  EXPECT_EQ(u.evaluateOutputs(*dag, light, 0), (DimensionValue{4, 0, 0}));
  EXPECT_EQ(u.evaluateOutputs(*dag, heavy, 0), (DimensionValue{24, 0, 0}));
  dag->setOptimizedPriority(0);
  EXPECT_EQ(u.evaluateOutputs(*dag, heavy, 0), (DimensionValue{}));
}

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
    const NodeIndex sum = r.arraySum(list, 1, [&](NodeIndex i) { return c.body(r, list, weights, y, i); });
    r.objective(sum);
    const std::unique_ptr<KernelDag> kernel = r.build();
    const UnrootedSubDagFixedFields u(*kernel, definitionOf(*kernel, {list}, {sum}));
    SubDagFunctionBuilderFromParams builder(*kernel);
    EXPECT_EQ(u.hasTwoPureListReads(builder), c.expected);
  }
}

}  // namespace vorlan::subdag_weight_dimensions_test
