/*
 * Checks the functions that recompute, from the decisions alone, the combinatorial constraints,
 * the bound nodes and the coefficient sources of a kernel. Small fixed models pin the roots, the
 * reverse indexes and the violation rule, and a randomized test uses the Dag's own evaluation as
 * the reference. Each random trial classifies a kernel, registers random bounds and sources,
 * compiles the three functions once and then repeats a cycle of change, function evaluation, Dag
 * evaluation, and commit or rollback. The functions have to run before the Dag evaluates, since
 * otherwise the test could not show that they need nothing but the decision values.
 */
#include "localsearch/floatsrepair/FloatsRepairSubDagFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/FloatsRepairClassification.h"
#include "localsearch/floatsrepair/FloatsRepairModels.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace floats_repair_sub_dag_functions_test {

using namespace testing_floatsrepair;
using Function = FloatsRepairSubDagFunctions::Function;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs both passes in the constructor, classify first and collectDecisions second, so a test can
// pass the classification on as soon as the object exists.
struct Classified {
  explicit Classified(const KernelDag& k) {
    classification.classify(k);
    classification.collectDecisions(k);
  }
  FloatsRepairClassification classification;
};

// Keeps the order of the aggregate, which matters because the tests compare this list element by
// element with the parameters of a definition.
std::vector<NodeIndex> decisionsOf(const KernelDag& kernel) {
  std::vector<NodeIndex> out;
  const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
  for (std::uint32_t i = 0; i < decisions.count(); ++i) out.push_back(decisions.at(i));
  return out;
}

// 0 b1, 1 b2, 2 i, 3 x, 4 b1 + i, 5 const 3, 6 (b1 + i <= 3) constraint,
// 7 x + b2, 8 (x + b2 <= 3) constraint, 9 i * b2, 10 (i * b2 >= 1)
// constraint, 11 objective x + i.
std::vector<ModelRow> mixedRows() {
  // A row's position is its node index and the child lists refer to those indexes: {0, 2} in row 4
  // is b1 + i. Inserting a row therefore shifts the children, the objective index 11 and the
  // indexes expected by the tests below. The trailing true marks a row as a constraint.
  return {{kind::kBoolean, kBool, 0, 1},
          {kind::kBoolean, kBool, 0, 1},
          {kind::kInteger, kInt, 0, 5},
          {kind::kFloat, kFloat, 0, 10},
          {kind::kSum, kInt, -kInf, kInf, {0, 2}},
          {kind::kConstant, kInt, 3, 3, {}, {}, 3},
          {kind::kLeq, kBool, 1, 1, {4, 5}, {}, 0, true},
          {kind::kSum, kFloat, -kInf, kInf, {3, 1}},
          {kind::kDoubleLeq, kBool, 1, 1, {7, 5}, {}, 0, true},
          {kind::kProduct, kInt, -kInf, kInf, {2, 1}},
          {kind::kGeq, kBool, 1, 1, {9, 5}, {}, 0, true},
          {kind::kSum, kFloat, -kInf, kInf, {3, 2}}};
}

TEST(FloatsRepairSubDagFunctionsTest, RootsAndReverseIndexesOfAMixedModel) {
  const KernelDag kernel = kernelOf(mixedRows(), 11);
  const Classified c(kernel);
  BinaryCoefficientsContainer binary(kernel);
  // Node 9 is registered before node 1 on purpose: the sources are expected in registration order,
  // {9, 1}, and not sorted by node.
  binary.add(9, 0, 0, 1);
  binary.add(1, 0, 1, 1);
  const std::vector<std::int32_t> bounds = {2, 4, 9};
  const FloatsRepairSubDagFunctions f(nullptr, kernel, c.classification, bounds, binary);

  ASSERT_TRUE(f.isBuilt());
  // The float constraint is left out.
  EXPECT_EQ(f.combinatorialConstraints, (std::vector<std::int32_t>{6, 10}));
  EXPECT_EQ(f.boundNodes, bounds);
  EXPECT_EQ(f.coefficientSources, (std::vector<std::int32_t>{9, 1}));
  // Indexed by the numeric value of Function: constraints, then bound values, then coefficient
  // sources. The random test relies on the same numbering when it reads outputs[0] as the
  // constraints.
  const std::vector<std::vector<NodeIndex>> roots = {{6, 10}, {2, 4, 9}, {9, 1}};
  for (std::size_t i = 0; i < FloatsRepairSubDagFunctions::kNbFunctions; ++i) {
    const SubDagFunctionDefinition* d = f.definition(static_cast<Function>(i));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->parameters, decisionsOf(kernel)) << "function " << i;
    EXPECT_EQ(d->roots, roots[i]) << "function " << i;
    EXPECT_EQ(f.outputCount(static_cast<Function>(i)), roots[i].size());
  }
  // Maps a node to its position in the bound list, with -1 for a node that is not bound. With
  // bounds {2, 4, 9}, node 4 gets output 1.
  std::vector<std::int32_t> expectedOutput(kernel.nbNodes, -1);
  expectedOutput[2] = 0;
  expectedOutput[4] = 1;
  expectedOutput[9] = 2;
  EXPECT_EQ(f.boundOutputOfNode, expectedOutput);
  ASSERT_EQ(f.boundNodesOfDecision.size(), kernel.nbNodes);
  // The reverse index lists, for a decision, the bound nodes it can change. b1 reaches only b1 + i
  // (node 4) and b2 only i * b2 (node 9). The integer is itself a bound node, so its list starts
  // with its own index 2. The float reaches none of them.
  EXPECT_EQ(f.boundNodesOfDecision[0], (std::vector<std::int32_t>{4}));
  EXPECT_EQ(f.boundNodesOfDecision[1], (std::vector<std::int32_t>{9}));
  EXPECT_EQ(f.boundNodesOfDecision[2], (std::vector<std::int32_t>{2, 4, 9}));
  EXPECT_TRUE(f.boundNodesOfDecision[3].empty());
}

TEST(FloatsRepairSubDagFunctionsTest, WithoutBoundNodesTheBoundFunctionIsEmpty) {
  const KernelDag kernel = kernelOf(mixedRows(), 11);
  const Classified c(kernel);
  const BinaryCoefficientsContainer binary(kernel);
  const FloatsRepairSubDagFunctions f(nullptr, kernel, c.classification, {}, binary);
  EXPECT_EQ(f.outputCount(Function::BoundValues), 0u);
  EXPECT_EQ(f.outputCount(Function::CoefficientSources), 0u);
  EXPECT_EQ(f.boundOutputOfNode, std::vector<std::int32_t>(kernel.nbNodes, -1));
  Dag dag(kernel, nullptr, DagSettings{});
  // Starts with one stale value so that the check below proves that evaluateAll resizes the vector
  // to the number of outputs, even when that number is zero.
  std::vector<double> values = {1.0};
  f.evaluateAll(dag, Function::BoundValues, values);
  EXPECT_TRUE(values.empty());
}

// Built without a classification, the object holds no definition. The queries must still answer
// for each function index, with null or zero, so a caller can ask before it checks isBuilt.
TEST(FloatsRepairSubDagFunctionsTest, TheEmptyRecordHasNoFunction) {
  const KernelDag kernel = kernelOf(mixedRows(), 11);
  const FloatsRepairSubDagFunctions f(nullptr, kernel);
  EXPECT_FALSE(f.isBuilt());
  Dag dag(kernel, nullptr, DagSettings{});
  for (std::size_t i = 0; i < FloatsRepairSubDagFunctions::kNbFunctions; ++i) {
    EXPECT_EQ(f.definition(static_cast<Function>(i)), nullptr);
    EXPECT_EQ(f.compile(dag, static_cast<Function>(i)), nullptr);
    EXPECT_EQ(f.outputCount(static_cast<Function>(i)), 0u);
  }
}

TEST(FloatsRepairSubDagFunctionsTest, ConstraintViolationFromAnOutputValue) {
  // 0 i, 1 const 3, 2 (i <= 3) constraint, 3 i + i within [-1, 4]
  // constraint, 4 objective.
  const std::vector<ModelRow> rows = {{kind::kInteger, kInt, 0, 5},
                                      {kind::kConstant, kInt, 3, 3, {}, {}, 3},
                                      {kind::kLeq, kBool, 1, 1, {0, 1}, {}, 0, true},
                                      {kind::kSum, kInt, -1, 4, {0, 0}, {}, 0, true},
                                      {kind::kFloat, kFloat, 0, 1}};
  const KernelDag kernel = kernelOf(rows, 4);
  const Classified c(kernel);
  const BinaryCoefficientsContainer binary(kernel);
  const FloatsRepairSubDagFunctions f(nullptr, kernel, c.classification, {}, binary);
  ASSERT_EQ(f.combinatorialConstraints, (std::vector<std::int32_t>{2, 3}));
  struct Case {
    std::uint32_t output;
    double value;
    bool violated;
  };
  // Output 0 is a comparison, whose row has the range [1, 1], so the value 0 violates it. Output 1
  // is a sum constrained to [-1, 4], where 0 and both ends are allowed and 5 is not. An undefined
  // value violates either kind.
  const Case cases[] = {{0, 1, false}, {0, 0, true}, {0, kNaN, true}, {1, 4, false},
                        {1, -1, false}, {1, 5, true}, {1, 0, false}, {1, kNaN, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(f.violatesConstraint(k.output, k.value), k.violated) << "output " << k.output << " value " << k.value;
  }
}

// --- Oracle: the functions against the Dag's own evaluation.

bool sameValue(double a, double b) {
  // NaN never compares equal to itself, so two undefined results are matched explicitly, and an
  // undefined result against a number is a mismatch. Otherwise the tolerance is relative for large
  // values and absolute below 1: 1e-9 near 0.5, but 1e-6 near 1000.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// Random bound nodes and binary sources among the nodes that depend on no
// float (decisions included), as the LP model would pick them.
struct Registration {
  std::vector<std::int32_t> bounds;
  std::vector<NodeIndex> sources;
};

Registration randomRegistration(RandomGenerator& random, const KernelDag& kernel,
                                const FloatsRepairClassification& classification) {
  Registration r;
  std::set<std::int32_t> bounds;
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    if (classification.isFloatDependent(n) || kernel.valueClass[n] != 0 || kernel.kind[n] == kind::kConstant) continue;
    // Two independent draws, so a node can be a bound, a source, both or neither. The set hands
    // the bounds over in ascending node order without duplicates.
    if (random.below(2) == 1) bounds.insert(static_cast<std::int32_t>(n));
    if (random.below(2) == 1) r.sources.push_back(n);
  }
  r.bounds.assign(bounds.begin(), bounds.end());
  // Registration order differs from node order.
  for (std::size_t i = r.sources.size(); i > 1; --i) std::swap(r.sources[i - 1], r.sources[random.below(static_cast<std::uint32_t>(i))]);
  return r;
}

// One random change of 1 to 3 decisions.
void randomChange(RandomGenerator& random, Dag& dag, const RandomMixedModel& m) {
  for (std::uint32_t k = 1 + random.below(3); k > 0; --k) {
    switch (random.below(5)) {
      case 0: {
        const NodeIndex b = m.booleans[random.below(static_cast<std::uint32_t>(m.booleans.size()))];
        // Reads the tentative value, so two flips of the same boolean within one move cancel out.
        dag.setScalarValue(b, 1.0 - dag.tValue(b));
        break;
      }
      case 1: {
        const NodeIndex i = m.integers[random.below(static_cast<std::uint32_t>(m.integers.size()))];
        // Gives -3 to 5. The double literal makes the subtraction happen in floating point; below
        // returns an unsigned number, which would wrap around under a negative offset.
        dag.setScalarValue(i, -3.0 + random.below(9));
        break;
      }
      case 2: {
        const NodeIndex x = m.floats[random.below(static_cast<std::uint32_t>(m.floats.size()))];
        dag.setScalarValue(x, random.below(1001) / 100.0);
        break;
      }
      case 3:
        if (m.hasSet()) dag.flipSetElement(m.set, random.below(4));
        break;
      default: {
        if (!m.hasInterval()) break;
        const double start = random.below(6);
        // The start is 0 to 5, the length 1 to 3, and the interval is present in two draws out of
        // three. The cell from intervalDefault, not the raw draw, is what gets written, so its
        // start and end are taken from there.
        const IntervalCell c = dag.intervalDefault(m.interval, start, start + 1 + random.below(3), random.below(3) > 0);
        dag.setIntervalValue(m.interval, c.start, c.end, c.present);
        break;
      }
    }
  }
}

std::string decisionValues(const Dag& dag, const std::vector<NodeIndex>& decisions) {
  std::ostringstream text;
  for (NodeIndex d : decisions) {
    // Sets and intervals have no single number to print, so the failure text leaves them out.
    if (dag.kernel().kind[d] == kind::kSet || dag.kernel().kind[d] == kind::kInterval) continue;
    text << "n" << d << "=" << dag.tValue(d) << " ";
  }
  return text.str();
}

TEST(FloatsRepairSubDagFunctionsTest, OutputsEqualTheDagEvaluationOnRandomMixedModels) {
  // Models and moves draw from separate seeded generators, so drawing more or fewer moves does not
  // alter which models are built.
  MixedModelGenerator generator(72162);
  RandomGenerator random(4242);
  std::uint32_t checkedOutputs = 0;
  std::uint32_t violatedSeen = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const RandomMixedModel m = generator.next();
    const std::string text = describeRows(m.rows);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + text);
    const KernelDag kernel = kernelOf(m.rows, m.objective);
    const Classified c(kernel);
    const Registration r = randomRegistration(random, kernel, c.classification);
    BinaryCoefficientsContainer binary(kernel);
    for (std::size_t q = 0; q < r.sources.size(); ++q) binary.add(r.sources[q], static_cast<std::int32_t>(q), 0, 1.0);
    binary.finalize(c.classification);
    const FloatsRepairSubDagFunctions f(nullptr, kernel, c.classification, r.bounds, binary);
    std::unique_ptr<Dag> context;
    // The assertion macro wraps its statement in a block of its own, so the Dag is held by a
    // pointer declared outside it.
    ASSERT_NO_THROW(context = std::make_unique<Dag>(kernel, nullptr, DagSettings{}));
    Dag& dag = *context;
    CompiledSubDagFunction* compiled[3];
    for (std::size_t i = 0; i < 3; ++i) {
      // Compiled once per trial and reused for all 30 steps, which also checks that no result of
      // an earlier step leaks into a later one.
      compiled[i] = f.compile(dag, static_cast<Function>(i));
      ASSERT_NE(compiled[i], nullptr);
    }
    const std::vector<NodeIndex> decisions = decisionsOf(kernel);
    std::vector<double> outputs[3];
    for (int step = 0; step < 30; ++step) {
      randomChange(random, dag, m);
      // Before the Dag evaluates: only the decisions hold the move.
      for (std::size_t i = 0; i < 3; ++i) FloatsRepairSubDagFunctions::evaluateOutputs(*compiled[i], outputs[i]);
      dag.evaluateUpToLevel({kernel.nbPriorities, false});
      for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<NodeIndex>& roots = f.definition(static_cast<Function>(i))->roots;
        ASSERT_EQ(outputs[i].size(), roots.size());
        for (std::size_t k = 0; k < roots.size(); ++k) {
          ASSERT_TRUE(sameValue(outputs[i][k], dag.tValue(roots[k])))
              << "function " << i << " output " << k << " (node " << roots[k] << "): " << outputs[i][k]
              << " against the Dag's " << dag.tValue(roots[k]) << "\nstep " << step << ": "
              << decisionValues(dag, decisions);
          ++checkedOutputs;
        }
      }
      for (std::size_t k = 0; k < f.combinatorialConstraints.size(); ++k) {
        // Output k of function 0 belongs to combinatorialConstraints[k], so one index serves both
        // the node and its value.
        const auto node = static_cast<NodeIndex>(f.combinatorialConstraints[k]);
        const bool violated = f.violatesConstraint(static_cast<std::uint32_t>(k), outputs[0][k]);
        ASSERT_EQ(violated, dag.isViolatedNow(node)) << "constraint n" << node << " step " << step;
        violatedSeen += violated ? 1 : 0;
      }
      if (random.below(2) == 1) {
        dag.commit();
      } else {
        dag.rollback();
        // Back at the committed values, which the functions read again.
        for (std::size_t i = 0; i < 3; ++i) {
          std::vector<double> again;
          // Goes through evaluateAll instead of the compiled pointers, and compares with the
          // committed value, since the move has just been undone.
          f.evaluateAll(dag, static_cast<Function>(i), again);
          const std::vector<NodeIndex>& roots = f.definition(static_cast<Function>(i))->roots;
          for (std::size_t k = 0; k < roots.size(); ++k) {
            ASSERT_TRUE(sameValue(again[k], dag.value(roots[k])))
                << "after a rollback, function " << i << " output " << k << " (node " << roots[k] << ")";
          }
        }
      }
    }
  }
  // The instances exercise the functions: many outputs, some violations.
  EXPECT_GT(checkedOutputs, 10000u);
  // Both minimums keep the test from passing on instances that check next to nothing. A new seed
  // or an extra draw changes the counts, so they need another look after such a change.
  EXPECT_GT(violatedSeen, 100u);
}

}  // namespace floats_repair_sub_dag_functions_test
}  // namespace vorlan
