// The mixed-integer engine's solution mapping: decision values to solver
// vectors and back over models closed through the solver (so that the
// engine's own preprocessing built the DFF and the node map), the decisions
// presolve fixed, the refusals of received solutions, the model's check of
// every decode, and interval decisions over hand-built DFFs.
#include "nonlinear/MinlpSolutionMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/TraceContext.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/dff/LightDff.h"
#include "presolve/Preprocessor.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"

namespace vorlan {
namespace minlp_solution_mapping_test {

using hand_built_dff::handBuiltDff;
using T = DffNodeType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

class TextHandler final : public TraceHandler {
public:
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
  std::string text;
};

std::uint32_t node(BModel& m, std::uint8_t op, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = m.createExpression(op);
  for (const std::uint32_t o : operands) m.addOperand(e, o);
  return e;
}

// A solver whose only engine is the mixed-integer one, over the real
// presolve.
class MinlpSolver {
public:
  MinlpSolver()
      : preprocessors_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Minlp, [](BCorvane& s) { return std::make_unique<MinlpEnvironment>(s); }) {
    solver.parameters().setInt("verbosity", 0);
  }

  BModel& model() { return solver.model(); }

  MinlpEnvironment& close() {
    solver.close();
    for (const std::unique_ptr<Environment>& environment : solver.environments()) {
      if (auto* minlp = dynamic_cast<MinlpEnvironment*>(environment.get())) return *minlp;
    }
    throw std::logic_error("no mixed-integer environment");
  }

private:
  ScopedPreprocessorFactory preprocessors_;
  ScopedEnvironmentFactory engine_;

public:
  BCorvane solver;
};

// b bool, k int in [-3, 7], x float in [-2.5, 4]; k + x >= 1, b + k <= 6;
// minimise k * x + b * k.
struct NumberModel {
  std::uint32_t b = 0;
  std::uint32_t k = 0;
  std::uint32_t x = 0;
  std::uint32_t objective = 0;
};

NumberModel buildNumberModel(BModel& m) {
  NumberModel n;
  n.b = m.createExpression(op::kBool);
  n.k = node(m, op::kInt, {m.intConstant(-3), m.intConstant(7)});
  n.x = node(m, op::kFloat, {m.doubleConstant(-2.5), m.doubleConstant(4)});
  m.addConstraint(node(m, op::kGeq, {node(m, op::kSum, {n.k, n.x}), m.intConstant(1)}));
  m.addConstraint(node(m, op::kLeq, {node(m, op::kSum, {n.b, n.k}), m.intConstant(6)}));
  n.objective = node(m, op::kSum, {node(m, op::kProd, {n.k, n.x}), node(m, op::kProd, {n.b, n.k})});
  m.addObjective(n.objective, ObjectiveDirection::Minimize);
  return n;
}

// Decision positions of b, k and x in buildNumberModel.
constexpr std::uint32_t kB = 0;
constexpr std::uint32_t kK = 1;
constexpr std::uint32_t kX = 2;

struct NumberValues {
  std::int64_t b;
  std::int64_t k;
  double x;
};

BDecisions decisionsOf(const BModel& m, const NumberValues& v) {
  BDecisions d(m);
  d.setIntChecked(kB, v.b);
  d.setIntChecked(kK, v.k);
  d.setDoubleChecked(kX, v.x);
  return d;
}

// The bounds the model gives `decisions`.
BPrimalBounds modelBounds(BModel& m, const BDecisions& decisions) {
  BSolution solution(m);
  solution.importDecisions(decisions);
  solution.computeInfeasibility();
  BPrimalBounds bounds(m);
  solution.fillObjectiveBounds(bounds, bounds.objectiveCount());
  return bounds;
}

std::uint32_t nodeOf(const MinlpEnvironment& env, std::uint32_t expression) {
  return expression < env.nodeMap().size() ? env.nodeMap()[expression] : kNoNode;
}

// The three decisions have variables of their own in the DFF.
void expectThreeVariables(const MinlpEnvironment& env, const NumberModel& n) {
  ASSERT_NE(env.dff(), nullptr);
  for (const std::uint32_t e : {n.b, n.k, n.x}) {
    const std::uint32_t v = nodeOf(env, e);
    ASSERT_LT(v, env.dff()->nbNodes) << "expression " << e;
    ASSERT_NE(env.dff()->variableOfNode[v], kDffNone) << "expression " << e;
  }
}

TEST(MinlpSolutionMappingTest, NumbersRoundTripThroughTheSolverVector) {
  const std::vector<NumberValues> cases = {{0, 2, 1.5}, {1, -3, 4.0}, {1, 5, -2.5}, {0, 6, -2.25}, {1, 0, 1.0}};
  for (const NumberValues& c : cases) {
    SCOPED_TRACE(testing::Message() << "b " << c.b << " k " << c.k << " x " << c.x);
    MinlpSolver s;
    const NumberModel n = buildNumberModel(s.model());
    MinlpEnvironment& env = s.close();
    expectThreeVariables(env, n);
    const MinlpDecisionLinks links;
    MinlpSolutionMapping mapping(mappingSourcesOf(env, links));

    const BDecisions incoming = decisionsOf(s.model(), c);
    const BPrimalBounds bounds = modelBounds(s.model(), incoming);
    ASSERT_EQ(bounds.infeasibility(), 0u);
    const ReceivedSolution received = mapping.receiveSolution(incoming, bounds);
    EXPECT_EQ(received.status, ReceivedSolutionStatus::Taken);
    EXPECT_EQ(received.message, "");
    ASSERT_NE(mapping.externalSolution(), nullptr);
    const std::vector<double>& x = *mapping.externalSolution();
    ASSERT_EQ(x.size(), env.dff()->nbNodes);
    EXPECT_EQ(x[nodeOf(env, n.b)], static_cast<double>(c.b));
    EXPECT_EQ(x[nodeOf(env, n.k)], static_cast<double>(c.k));
    EXPECT_EQ(x[nodeOf(env, n.x)], c.x);
    EXPECT_EQ(x[env.dff()->objectives[0]], bounds.getDouble(0));

    const CheckedDecode decoded = mapping.decodeSolution(x);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(decoded.decisions().intAt(kB), c.b);
    EXPECT_EQ(decoded.decisions().intAt(kK), c.k);
    EXPECT_EQ(decoded.decisions().doubleAt(kX), c.x);
    EXPECT_EQ(decoded.bounds().compare(bounds), 0);
    EXPECT_EQ(mapping.rejectedDecodes(), 0u);
  }
}

// Solver values near an integer decode to it; a float decision keeps its
// double.
TEST(MinlpSolutionMappingTest, IntegerDecisionsTakeTheNearestInteger) {
  MinlpSolver s;
  const NumberModel n = buildNumberModel(s.model());
  MinlpEnvironment& env = s.close();
  expectThreeVariables(env, n);
  const MinlpDecisionLinks links;
  MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
  std::vector<double> values(env.dff()->nbNodes, 0.0);
  values[nodeOf(env, n.b)] = 0.9999999;
  values[nodeOf(env, n.k)] = 2.9999997;
  values[nodeOf(env, n.x)] = 0.3;
  const CheckedDecode decoded = mapping.decodeSolution(values);
  ASSERT_TRUE(decoded.accepted());
  EXPECT_EQ(decoded.decisions().intAt(kB), 1);
  EXPECT_EQ(decoded.decisions().intAt(kK), 3);
  EXPECT_EQ(decoded.decisions().doubleAt(kX), 0.3);
  // The model's own objective: 3 * 0.3 + 1 * 3.
  EXPECT_DOUBLE_EQ(decoded.bounds().getDouble(0), 3.9);
}

TEST(MinlpSolutionMappingTest, ReceivedSolutionsAreRefusedWithTheirReason) {
  MinlpSolver s;
  const NumberModel n = buildNumberModel(s.model());
  MinlpEnvironment& env = s.close();
  expectThreeVariables(env, n);
  const LightDff& dff = *env.dff();
  const std::uint32_t kNode = nodeOf(env, n.k);
  const std::uint32_t xNode = nodeOf(env, n.x);
  // Presolve tightened k to b + k <= 6.
  ASSERT_EQ(dff.upper[kNode], 6.0);
  ASSERT_EQ(dff.lower[kNode], -3.0);

  struct Case {
    std::string name;
    NumberValues values;
    std::int64_t infeasibility;  // of the claimed bounds; -1: the model's own
    ReceivedSolutionStatus status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"claimed infeasible", {0, 2, 1.5}, 2, ReceivedSolutionStatus::IgnoredInfeasible,
       "Solution ignored: its bounds are infeasible"},
      {"no solution", {0, 2, 1.5}, BObjectiveBounds::kNoSolution, ReceivedSolutionStatus::IgnoredInfeasible,
       "Solution ignored: its bounds are infeasible"},
      {"missing float", {0, 2, kNaN}, -1, ReceivedSolutionStatus::DroppedMissingValue,
       "Solution dropped: variable node " + std::to_string(xNode) + " has no value"},
      {"outside the presolved bounds", {0, 7, -2.5}, -1, ReceivedSolutionStatus::DroppedOutOfBounds,
       "Solution dropped: variable node " + std::to_string(kNode) + " has value 7 outside [-3, 6]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MinlpDecisionLinks links;
    MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
    const BDecisions incoming = decisionsOf(s.model(), c.values);
    BPrimalBounds bounds = modelBounds(s.model(), incoming);
    // A claim of feasibility where the model says otherwise: the mapping
    // reads the claim only.
    bounds.setInfeasibility(c.infeasibility < 0 ? 0u : static_cast<std::uint32_t>(c.infeasibility));
    if (c.infeasibility < 0 && std::isnan(c.values.x)) bounds.setDouble(0, 0.0);
    const ReceivedSolution received = mapping.receiveSolution(incoming, bounds);
    EXPECT_EQ(received.status, c.status);
    EXPECT_EQ(received.message, c.message);
    EXPECT_EQ(mapping.externalSolution(), nullptr);
  }
}

// The first feasible solution is taken; later ones only when strictly
// better, a refused one leaving the held solution as it was.
TEST(MinlpSolutionMappingTest, OnlyStrictlyBetterSolutionsReplaceTheExternalOne) {
  MinlpSolver s;
  const NumberModel n = buildNumberModel(s.model());
  MinlpEnvironment& env = s.close();
  expectThreeVariables(env, n);
  const MinlpDecisionLinks links;
  MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
  struct Step {
    NumberValues values;  // objective k * x + b * k
    ReceivedSolutionStatus status;
    double heldK;
  };
  const std::vector<Step> steps = {
      {{0, 2, 1.5}, ReceivedSolutionStatus::Taken, 2},               // 3
      {{0, 2, 1.5}, ReceivedSolutionStatus::IgnoredNotBetter, 2},    // equal
      {{1, 5, -2.5}, ReceivedSolutionStatus::Taken, 5},              // -7.5
      {{0, 2, 1.5}, ReceivedSolutionStatus::IgnoredNotBetter, 5},    // 3
      {{0, 7, -2.25}, ReceivedSolutionStatus::DroppedOutOfBounds, 5}, // -15.75, k beyond 6
      {{1, -3, 4.0}, ReceivedSolutionStatus::Taken, -3},             // -15
      {{0, 6, -2.5}, ReceivedSolutionStatus::IgnoredNotBetter, -3},  // -15 exactly
      {{0, 2, kNaN}, ReceivedSolutionStatus::IgnoredNotBetter, -3},  // no objective value
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    const BDecisions incoming = decisionsOf(s.model(), step.values);
    BPrimalBounds bounds = modelBounds(s.model(), incoming);
    bounds.setInfeasibility(0);
    EXPECT_EQ(mapping.receiveSolution(incoming, bounds).status, step.status);
    ASSERT_NE(mapping.externalSolution(), nullptr);
    EXPECT_EQ((*mapping.externalSolution())[nodeOf(env, n.k)], step.heldK);
  }
}

TEST(MinlpSolutionMappingTest, ADecodeTheModelRejectsIsCountedTracedAndNeverHandedOut) {
  MinlpSolver s;
  const NumberModel n = buildNumberModel(s.model());
  MinlpEnvironment& env = s.close();
  expectThreeVariables(env, n);
  const MinlpDecisionLinks links;
  MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
  std::vector<double> values(env.dff()->nbNodes, 0.0);
  values[nodeOf(env, n.b)] = 0.0;
  values[nodeOf(env, n.k)] = -3.0;
  values[nodeOf(env, n.x)] = -2.5;  // k + x >= 1 violated

  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Minlp) = {1, &handler};
  ScopedTraceContext scope(&context);
  const CheckedDecode rejected = mapping.decodeSolution(values);
  EXPECT_FALSE(rejected.accepted());
  EXPECT_EQ(rejected.bounds().infeasibility(), 1u);
  EXPECT_EQ(mapping.rejectedDecodes(), 1u);
  EXPECT_EQ(handler.text, "<minlp> Decoded solution rejected by the model (1 infeas)\n");
  try {
    static_cast<void>(rejected.decisions());
    ADD_FAILURE() << "the decisions of a rejected decode were handed out";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "A rejected solution cannot be published");
  }
  BDecisions out(s.model());
  EXPECT_THROW(rejected.writeTo(out), std::logic_error);
  EXPECT_FALSE(out.isDefined(kK));

  // A feasible vector after it: accepted, neither counted nor traced.
  values[nodeOf(env, n.x)] = 4.0;
  const CheckedDecode accepted = mapping.decodeSolution(values);
  EXPECT_TRUE(accepted.accepted());
  accepted.writeTo(out);
  EXPECT_EQ(out.intAt(kK), -3);
  EXPECT_EQ(out.doubleAt(kX), 4.0);
  EXPECT_EQ(mapping.rejectedDecodes(), 1u);
  EXPECT_EQ(handler.text, "<minlp> Decoded solution rejected by the model (1 infeas)\n");
}

// k in [0, 9] with k == 4 and y in [2.5, 2.5] are fixed by presolve (their
// nodes leave the graph); z + w >= 1 keeps a model to search.
TEST(MinlpSolutionMappingTest, DecisionsPresolveFixedAreFilledFromItsRecords) {
  MinlpSolver s;
  BModel& m = s.model();
  const std::uint32_t k = node(m, op::kInt, {m.intConstant(0), m.intConstant(9)});
  const std::uint32_t y = node(m, op::kFloat, {m.doubleConstant(2.5), m.doubleConstant(2.5)});
  const std::uint32_t z = node(m, op::kFloat, {m.doubleConstant(0), m.doubleConstant(3)});
  const std::uint32_t w = node(m, op::kInt, {m.intConstant(0), m.intConstant(5)});
  m.addConstraint(node(m, op::kEq, {k, m.intConstant(4)}));
  m.addConstraint(node(m, op::kGeq, {node(m, op::kSum, {z, w}), m.intConstant(1)}));
  m.addObjective(node(m, op::kSum, {node(m, op::kProd, {z, w}), node(m, op::kProd, {k, y}), z}),
                 ObjectiveDirection::Minimize);
  MinlpEnvironment& env = s.close();
  ASSERT_NE(env.dff(), nullptr);
  std::vector<std::uint32_t> fixedOrdinals;
  for (const FixedScalarValue& f : env.fixedScalarValues()) fixedOrdinals.push_back(f.ordinal);
  EXPECT_EQ(fixedOrdinals, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(nodeOf(env, k), kNoNode);
  EXPECT_EQ(nodeOf(env, y), kNoNode);

  const MinlpDecisionLinks links;
  MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
  BDecisions fixedOnly(m);
  mapping.applyFixedDecisions(fixedOnly);
  EXPECT_TRUE(fixedOnly.isDefined(0));
  EXPECT_TRUE(fixedOnly.isDefined(1));
  EXPECT_FALSE(fixedOnly.isDefined(2));
  EXPECT_FALSE(fixedOnly.isDefined(3));
  EXPECT_EQ(fixedOnly.intAt(0), 4);
  EXPECT_EQ(fixedOnly.doubleAt(1), 2.5);

  std::vector<double> values(env.dff()->nbNodes, kNaN);
  ASSERT_LT(nodeOf(env, z), values.size());
  ASSERT_LT(nodeOf(env, w), values.size());
  values[nodeOf(env, z)] = 0.0;
  values[nodeOf(env, w)] = 1.0;
  const CheckedDecode decoded = mapping.decodeSolution(values);
  ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
  EXPECT_EQ(decoded.decisions().intAt(0), 4);
  EXPECT_EQ(decoded.decisions().doubleAt(1), 2.5);
  EXPECT_EQ(decoded.decisions().doubleAt(2), 0.0);
  EXPECT_EQ(decoded.decisions().intAt(3), 1);
  EXPECT_DOUBLE_EQ(decoded.bounds().getDouble(0), 10.0);
}

// Random small models (fixed seed): for every decision with a variable of
// the DFF, the value of a received assignment comes back from the decode of
// the vector; a decision presolve fixed comes back as its record. Whether
// the assignment is taken at all is decided independently: it is dropped
// exactly when a variable's value lies outside the DFF's bounds.
struct RandomDecision {
  std::uint8_t op;  // kBool, kInt or kFloat
  std::int64_t lo;
  std::int64_t hi;
  std::uint32_t expression = 0;
};

std::string describe(const std::vector<RandomDecision>& ds, const std::vector<std::int64_t>& coefs,
                     std::int64_t rhs) {
  std::ostringstream out;
  for (std::size_t i = 0; i < ds.size(); ++i) {
    out << (ds[i].op == op::kBool ? "bool" : ds[i].op == op::kInt ? "int" : "float") << "[" << ds[i].lo << ", "
        << ds[i].hi << "] ";
  }
  out << "coefs";
  for (const std::int64_t c : coefs) out << " " << c;
  out << " rhs " << rhs;
  return out.str();
}

TEST(MinlpSolutionMappingTest, RandomModelsRoundTripEveryDecisionWithAVariable) {
  std::mt19937 random(20261220u);
  const auto uniform = [&random](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  int taken = 0;
  int compared = 0;
  for (int instance = 0; instance < 30; ++instance) {
    MinlpSolver s;
    BModel& m = s.model();
    std::vector<RandomDecision> ds(static_cast<std::size_t>(uniform(2, 6)));
    std::vector<std::int64_t> coefs;
    for (RandomDecision& d : ds) {
      const std::int64_t kind = uniform(0, 2);
      d.op = kind == 0 ? op::kBool : kind == 1 ? op::kInt : op::kFloat;
      d.lo = kind == 0 ? 0 : uniform(-5, 0);
      d.hi = kind == 0 ? 1 : d.lo + uniform(1, 6);
      if (d.op == op::kBool) d.expression = m.createExpression(op::kBool);
      if (d.op == op::kInt) d.expression = node(m, op::kInt, {m.intConstant(d.lo), m.intConstant(d.hi)});
      if (d.op == op::kFloat) {
        d.expression = node(m, op::kFloat, {m.doubleConstant(static_cast<double>(d.lo)),
                                           m.doubleConstant(static_cast<double>(d.hi))});
      }
      coefs.push_back(uniform(-3, 3));
    }
    // sum coefs * d <= rhs, rhs between the least and the most the box
    // allows.
    const std::uint32_t sum = m.createExpression(op::kSum);
    std::int64_t least = 0;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < ds.size(); ++i) {
      m.addOperand(sum, node(m, op::kProd, {m.intConstant(coefs[i]), ds[i].expression}));
      least += coefs[i] * (coefs[i] > 0 ? ds[i].lo : ds[i].hi);
      most += coefs[i] * (coefs[i] > 0 ? ds[i].hi : ds[i].lo);
    }
    const std::int64_t rhs = uniform(least, most);
    m.addConstraint(node(m, op::kLeq, {sum, m.intConstant(rhs)}));
    const std::uint32_t objective = m.createExpression(op::kSum);
    for (std::size_t i = 0; i + 1 < ds.size(); ++i) {
      m.addOperand(objective, node(m, op::kProd, {ds[i].expression, ds[i + 1].expression}));
    }
    m.addObjective(objective, ObjectiveDirection::Minimize);
    const std::string text = describe(ds, coefs, rhs);
    SCOPED_TRACE(text);
    MinlpEnvironment& env = s.close();
    if (env.dff() == nullptr || env.dff()->hasLiftedNodes != 0) continue;
    const LightDff& dff = *env.dff();
    std::vector<bool> fixed(ds.size(), false);
    for (const FixedScalarValue& f : env.fixedScalarValues()) fixed[f.ordinal] = true;

    for (int trial = 0; trial < 6; ++trial) {
      BDecisions incoming(m);
      for (std::uint32_t i = 0; i < ds.size(); ++i) {
        if (ds[i].op == op::kFloat) {
          incoming.setDoubleChecked(i, static_cast<double>(uniform(4 * ds[i].lo, 4 * ds[i].hi)) / 4.0);
        } else {
          incoming.setIntChecked(i, uniform(ds[i].lo, ds[i].hi));
        }
      }
      const BPrimalBounds bounds = modelBounds(m, incoming);
      if (bounds.infeasibility() != 0) continue;
      bool outside = false;
      for (std::uint32_t i = 0; i < ds.size(); ++i) {
        const std::uint32_t v = nodeOf(env, ds[i].expression);
        if (v >= dff.nbNodes || dff.variableOfNode[v] == kDffNone) continue;
        const double x = incoming.decisionValueAsDouble(i);
        outside = outside || x < dff.lower[v] || x > dff.upper[v];
      }
      const MinlpDecisionLinks links;
      MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
      const ReceivedSolution received = mapping.receiveSolution(incoming, bounds);
      SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << received.message);
      if (outside) {
        EXPECT_EQ(received.status, ReceivedSolutionStatus::DroppedOutOfBounds);
        continue;
      }
      ASSERT_EQ(received.status, ReceivedSolutionStatus::Taken);
      ++taken;
      // The solver's vector holds every node's value: the received one
      // evaluated, as the solver would.
      std::vector<double> values = *mapping.externalSolution();
      const CheckedDecode decoded = mapping.decodeSolution(values);
      // Presolve's fixings may differ from the assignment: the model may
      // reject the decode, whose decisions are then not handed out.
      if (!decoded.accepted()) continue;
      const BDecisions& out = decoded.decisions();
      for (std::uint32_t i = 0; i < ds.size(); ++i) {
        const std::uint32_t v = nodeOf(env, ds[i].expression);
        if (fixed[i]) {
          BDecisions record(m);
          mapping.applyFixedDecisions(record);
          EXPECT_EQ(out.decisionValueAsDouble(i), record.decisionValueAsDouble(i)) << "decision " << i;
        } else if (v < dff.nbNodes && dff.variableOfNode[v] != kDffNone) {
          EXPECT_EQ(out.decisionValueAsDouble(i), incoming.decisionValueAsDouble(i)) << "decision " << i;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(taken, 40);
  EXPECT_GT(compared, 100);
}

// Fixed records of every kind into a buffer: numbers brought within their
// decision's bounds, a removed list emptied, a fixed interval stored.
TEST(MinlpSolutionMappingTest, FixedRecordsOfEveryKindFillTheBuffer) {
  BModel m;
  m.createExpression(op::kBool);
  node(m, op::kInt, {m.intConstant(-5), m.intConstant(5)});
  node(m, op::kFloat, {m.doubleConstant(0), m.doubleConstant(1)});
  const std::uint32_t list = node(m, op::kList, {m.intConstant(4)});
  node(m, op::kInterval, {m.intConstant(0), m.intConstant(20)});
  node(m, op::kFloat, {m.doubleConstant(0), m.doubleConstant(1)});
  m.addObjective(node(m, op::kCount, {list}), ObjectiveDirection::Minimize);
  m.close();

  const std::vector<FixedScalarValue> scalars = {FixedScalarValue::ofInt(0, 1), FixedScalarValue::ofInt(1, 9),
                                                 FixedScalarValue::ofDouble(2, 0.75)};
  const std::vector<std::uint32_t> removed = {3};
  const std::vector<FixedIntervalValue> intervals = {{4, 6, 11}};
  BDecisions buffer(m);
  buffer.collectionAt(3).add(2);
  applyFixedDecisions(m, scalars, removed, intervals, buffer);
  EXPECT_EQ(buffer.intAt(0), 1);
  EXPECT_EQ(buffer.intAt(1), 5);
  EXPECT_EQ(buffer.doubleAt(2), 0.75);
  EXPECT_EQ(buffer.collectionAt(3).count(), 0u);
  EXPECT_EQ(buffer.intervalAt(4), (IntervalPair{6, 11}));
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(buffer.isDefined(i)) << "decision " << i;
  EXPECT_FALSE(buffer.isDefined(5));
}

// An interval decision t in [0, 20] and a float f in [0, 10] minimised,
// over a DFF written by hand: node 0 and 1 the start and end variables of
// t, node 2 the variable of f (the objective), node 3 a lifted variable in
// [2, 5].
struct IntervalModel {
  BModel model;
  std::uint32_t t = 0;
  std::uint32_t f = 0;
  LightDff dff = handBuiltDff(
      {{T::Float, 0, 20}, {T::Float, 0, 20}, {T::Float, 0, 10}, {T::Float, 2, 5, {}, {}, false, 0, false, true}}, {},
      {{2}});
  std::vector<std::uint32_t> nodeMap;
  std::vector<FixedScalarValue> scalars;
  std::vector<std::uint32_t> removed;
  std::vector<FixedIntervalValue> intervals;
  MinlpDecisionLinks links;

  IntervalModel() {
    t = node(model, op::kInterval, {model.intConstant(0), model.intConstant(20)});
    f = node(model, op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    model.addConstraint(node(model, op::kGeq, {node(model, op::kLength, {t}), model.intConstant(2)}));
    model.addObjective(f, ObjectiveDirection::Minimize);
    model.close();
    nodeMap.assign(model.expressionCount(), kNoNode);
    nodeMap[f] = 2;
    links.intervalVariables[t] = {0, 1};
  }

  MinlpMappingSources sources() {
    MinlpMappingSources s;
    s.model = &model;
    s.dff = &dff;
    s.nodeMap = &nodeMap;
    s.fixedScalarValues = &scalars;
    s.removedCollections = &removed;
    s.fixedIntervalValues = &intervals;
    s.links = &links;
    return s;
  }
};

BDecisions intervalDecisions(const BModel& m, IntervalPair t, double f) {
  BDecisions d(m);
  d.setIntervalChecked(0, t);
  d.setDoubleChecked(1, f);
  return d;
}

TEST(MinlpSolutionMappingTest, IntervalsRoundTripThroughTheirStartAndEndVariables) {
  IntervalModel im;
  MinlpSolutionMapping mapping(im.sources());
  const BDecisions incoming = intervalDecisions(im.model, {3, 8}, 4.5);
  const BPrimalBounds bounds = modelBounds(im.model, incoming);
  ASSERT_EQ(bounds.infeasibility(), 0u);
  ASSERT_EQ(mapping.receiveSolution(incoming, bounds).status, ReceivedSolutionStatus::Taken);
  ASSERT_NE(mapping.externalSolution(), nullptr);
  // The lifted variable takes its bound nearest to 0.
  EXPECT_EQ(*mapping.externalSolution(), (std::vector<double>{3.0, 8.0, 4.5, 2.0}));

  struct Case {
    std::vector<double> values;
    IntervalPair t;
    double f;
  };
  const std::vector<Case> cases = {
      {{3.0, 8.0, 4.5, 2.0}, {3, 8}, 4.5},
      // Integral within the solver's tolerance only.
      {{2.9999999, 8.0000001, 1.25, 2.0}, {3, 8}, 1.25},
      {{11.0000004, 12.9999996, 0.0, 2.0}, {11, 13}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.values[0] << " end " << c.values[1]);
    const CheckedDecode decoded = mapping.decodeSolution(c.values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(decoded.decisions().intervalAt(0), c.t);
    EXPECT_EQ(decoded.decisions().doubleAt(1), c.f);
  }
  // Too short an interval: the model's check rejects it.
  EXPECT_FALSE(mapping.decodeSolution({5.0, 6.0, 1.0, 2.0}).accepted());
  EXPECT_EQ(mapping.rejectedDecodes(), 1u);
}

// A lifted variable has no decision: a received solution gives it the
// value of its bounds nearest to 0 (NaN when a bound is NaN).
TEST(MinlpSolutionMappingTest, ALiftedVariableTakesItsBoundNearestToZero) {
  struct Case {
    double lo;
    double up;
    double expected;
  };
  const std::vector<Case> cases = {{2, 5, 2}, {-4, -1, -1}, {-2, 3, 0}, {0, 0, 0}, {kNaN, 3, kNaN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.lo << ", " << c.up << "]");
    IntervalModel im;
    im.dff.lower[3] = c.lo;
    im.dff.upper[3] = c.up;
    MinlpSolutionMapping mapping(im.sources());
    const BDecisions incoming = intervalDecisions(im.model, {1, 4}, 2.0);
    ASSERT_EQ(mapping.receiveSolution(incoming, modelBounds(im.model, incoming)).status,
              ReceivedSolutionStatus::Taken);
    const double held = (*mapping.externalSolution())[3];
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(held)) << held;
    } else {
      EXPECT_EQ(held, c.expected);
    }
  }
}

// An interval decision whose range went to two bound variables is also
// exported with the values presolve held for it: its variables decide it;
// without them the exported values stand.
TEST(MinlpSolutionMappingTest, AnExportedIntervalWithVariablesIsReadFromThem) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "start and end variables" : "no variables");
    IntervalModel im;
    im.intervals.push_back(FixedIntervalValue{0, 0, 2});
    if (!linked) im.links.intervalVariables.clear();
    MinlpSolutionMapping mapping(im.sources());
    const CheckedDecode decoded = mapping.decodeSolution({4.0, 9.0, 1.0, 2.0});
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(decoded.decisions().intervalAt(0), linked ? (IntervalPair{4, 9}) : (IntervalPair{0, 2}));
  }
}

TEST(MinlpSolutionMappingTest, AnIntervalWithoutVariablesKeepsTheBaseValue) {
  IntervalModel im;
  im.links.intervalVariables.clear();
  MinlpSolutionMapping mapping(im.sources());
  const BDecisions base = intervalDecisions(im.model, {4, 9}, 0.0);
  const CheckedDecode decoded = mapping.decodeSolution({1.0, 2.0, 3.0, 2.0}, base);
  ASSERT_TRUE(decoded.accepted());
  EXPECT_EQ(decoded.decisions().intervalAt(0), (IntervalPair{4, 9}));
  EXPECT_EQ(decoded.decisions().doubleAt(1), 3.0);
}

TEST(MinlpSolutionMappingTest, ReceivedIntervalsAreRefusedLikeNumbers) {
  struct Case {
    std::string name;
    IntervalPair t;
    bool liftedObjective;
    ReceivedSolutionStatus status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"end beyond the presolved bounds", {3, 18}, false, ReceivedSolutionStatus::DroppedOutOfBounds,
       "Solution dropped: variable node 1 has value 18 outside [0, 15]"},
      {"within the presolved bounds", {3, 15}, false, ReceivedSolutionStatus::Taken, ""},
      {"lifted nodes under the objective", {3, 8}, true, ReceivedSolutionStatus::IgnoredLiftedObjective,
       "Solution ignored: the first objective has lifted nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalModel im;
    // Presolve may have tightened the end variable below the model's
    // domain.
    im.dff.upper[1] = 15;
    if (c.liftedObjective) {
      im.dff.hasLiftedNodes = 1;
      im.dff.liftedNodesByObjective[0] = 1;
    }
    MinlpSolutionMapping mapping(im.sources());
    const BDecisions incoming = intervalDecisions(im.model, c.t, 1.0);
    const BPrimalBounds bounds = modelBounds(im.model, incoming);
    ASSERT_EQ(bounds.infeasibility(), 0u);
    const ReceivedSolution r = mapping.receiveSolution(incoming, bounds);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(mapping.externalSolution() != nullptr, c.status == ReceivedSolutionStatus::Taken);
  }
}

// A collection or interval decision whose incoming value is of another
// kind is a programming error: the variant access fails.
TEST(MinlpSolutionMappingTest, AnIncomingValueOfTheWrongKindFailsTheVariantAccess) {
  IntervalModel im;
  MinlpSolutionMapping mapping(im.sources());
  BModel other;
  node(other, op::kFloat, {other.doubleConstant(0), other.doubleConstant(1)});
  node(other, op::kFloat, {other.doubleConstant(0), other.doubleConstant(10)});
  other.addObjective(1, ObjectiveDirection::Minimize);
  other.close();
  const BDecisions wrong(other);
  BPrimalBounds bounds(im.model);
  bounds.setInfeasibility(0);
  EXPECT_THROW(static_cast<void>(mapping.receiveSolution(wrong, bounds)), std::bad_variant_access);
}

// A set decision S over 5 elements with at most 3 of them, a list L over 5
// and a float f in [0, 10] minimised, over a DFF written by hand: nodes
// 0 .. 4 the boolean element variables of S, node 5 the variable of f.
struct SetModel {
  BModel model;
  std::uint32_t s = 0;
  std::uint32_t l = 0;
  std::uint32_t f = 0;
  LightDff dff = handBuiltDff({{T::Int, 0, 1, {}, {}, true},
                               {T::Int, 0, 1, {}, {}, true},
                               {T::Int, 0, 1, {}, {}, true},
                               {T::Int, 0, 1, {}, {}, true},
                               {T::Int, 0, 1, {}, {}, true},
                               {T::Float, 0, 10}},
                              {}, {{5}});
  std::vector<std::uint32_t> nodeMap;
  std::vector<FixedScalarValue> scalars;
  std::vector<std::uint32_t> removed;
  std::vector<FixedIntervalValue> intervals;
  MinlpDecisionLinks links;
  LinearizationNodeTable elementVariables;
  LinearizationNodeTable fixedElements;

  SetModel() {
    s = node(model, op::kSet, {model.intConstant(5)});
    l = node(model, op::kList, {model.intConstant(5)});
    f = node(model, op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    model.addConstraint(node(model, op::kLeq, {node(model, op::kCount, {s}), model.intConstant(3)}));
    model.addObjective(f, ObjectiveDirection::Minimize);
    model.close();
    nodeMap.assign(model.expressionCount(), kNoNode);
    nodeMap[f] = 5;
    elementVariables[s] = {0, 1, 2, 3, 4};
  }

  MinlpMappingSources sources() {
    MinlpMappingSources m;
    m.model = &model;
    m.dff = &dff;
    m.nodeMap = &nodeMap;
    m.fixedScalarValues = &scalars;
    m.removedCollections = &removed;
    m.fixedIntervalValues = &intervals;
    m.links = &links;
    m.setElementVariables = &elementVariables;
    m.fixedCollectionElements = &fixedElements;
    return m;
  }
};

// Decision positions in SetModel.
constexpr std::uint32_t kS = 0;
constexpr std::uint32_t kL = 1;
constexpr std::uint32_t kF = 2;

std::vector<std::int64_t> valuesOf(const BCollection& c) {
  std::vector<std::int64_t> v;
  for (std::uint32_t i = 0; i < c.count(); ++i) v.push_back(c.get(i));
  return v;
}

std::vector<std::int64_t> sortedValuesOf(const BCollection& c) {
  std::vector<std::int64_t> v = valuesOf(c);
  std::sort(v.begin(), v.end());
  return v;
}

std::string printed(const std::vector<double>& values) {
  std::ostringstream os;
  for (const double x : values) os << x << ' ';
  return os.str();
}

TEST(MinlpSolutionMappingTest, CollectionsDecodeFromElementVariablesAndFixedElements) {
  struct Case {
    std::string name;
    LinearizationNodeTable::mapped_type sVariables;  // empty: S has no entry
    LinearizationNodeTable::mapped_type sFixed;      // empty: no entry
    LinearizationNodeTable::mapped_type lFixed;
    std::vector<double> values;
    std::vector<std::int64_t> s;  // sorted
    std::vector<std::int64_t> l;  // in order
  };
  const std::vector<Case> cases = {
      // 0.5 is not selected; the last element has no variable, whatever
      // node 4 holds.
      {"selected variables", {0, 1, 2, 3, kNoNode}, {}, {}, {0.9, 0.2, 0.5, 1.0, 1.0, 0.0}, {0, 3}, {}},
      {"nothing selected", {0, 1, 2, 3, 4}, {}, {}, {0.0, 0.5, 0.1, 0.0, 0.0, 0.0}, {}, {}},
      {"fixed elements in stored order", {}, {3, 1}, {4, 0, 2}, {1.0, 1.0, 1.0, 1.0, 1.0, 0.0}, {1, 3}, {4, 0, 2}},
      // Elements the set certainly holds have no variable; both count.
      {"fixed and selected", {kNoNode, 1, kNoNode, 3, 4}, {2, 0}, {}, {0.0, 0.7, 0.0, 0.0, 0.2, 0.0}, {0, 1, 2}, {}},
      {"a fixed element also selected", {0, 1, 2, 3, 4}, {1}, {}, {0.0, 1.0, 0.0, 1.0, 0.0, 0.0}, {1, 3}, {}},
      {"no entry", {}, {}, {}, {1.0, 1.0, 1.0, 1.0, 1.0, 0.0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel sm;
    sm.elementVariables.clear();
    if (!c.sVariables.empty()) sm.elementVariables[sm.s] = c.sVariables;
    if (!c.sFixed.empty()) sm.fixedElements[sm.s] = c.sFixed;
    if (!c.lFixed.empty()) sm.fixedElements[sm.l] = c.lFixed;
    MinlpSolutionMapping mapping(sm.sources());
    const CheckedDecode decoded = mapping.decodeSolution(c.values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString() << " for " << printed(c.values);
    EXPECT_EQ(sortedValuesOf(decoded.decisions().collectionAt(kS)), c.s) << printed(c.values);
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kL)), c.l);
    EXPECT_EQ(decoded.decisions().doubleAt(kF), c.values[5]);
  }
}

// The list L of SetModel linearized as one tour over its 5 values: arc
// variable (i, j) at position 6 + 6i + j of the solver vector, node 5
// closing the tour. The list is the walk from the closing node.
TEST(MinlpSolutionMappingTest, AListDecodesFromTheArcsOfItsTour) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;
    LinearizationNodeTable::mapped_type lFixed;
    std::vector<std::int64_t> l;
  };
  const std::vector<Case> cases = {
      {"a tour", {{5, 2}, {2, 0}, {0, 4}, {4, 1}, {1, 3}, {3, 5}}, {}, {2, 0, 4, 1, 3}},
      {"the tour in another order", {{1, 3}, {3, 5}, {5, 2}, {4, 1}, {2, 0}, {0, 4}}, {}, {2, 0, 4, 1, 3}},
      {"a walk that returns to a value stops there", {{5, 1}, {1, 2}, {2, 1}}, {}, {1, 2}},
      {"a walk without the next arc stops there", {{5, 3}, {3, 0}}, {}, {3, 0}},
      {"no arc leaves the closing node", {{0, 1}, {1, 5}}, {}, {}},
      {"fixed elements come first", {{5, 2}, {2, 5}}, {4, 0, 2}, {4, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel sm;
    LinearizationLinkTable arcs;
    for (std::uint32_t i = 0; i <= 5; ++i)
      for (std::uint32_t j = 0; j <= 5; ++j) arcs[sm.l].push_back({sm.l, {i, j, 6 + 6 * i + j}});
    if (!c.lFixed.empty()) sm.fixedElements[sm.l] = c.lFixed;
    MinlpMappingSources sources = sm.sources();
    sources.cycleArcs = &arcs;
    std::vector<double> values(6 + 36, 0.0);
    values[5] = 1.5;
    // 0.5 does not select an arc.
    values[6 + 6 * 5 + 0] = 0.5;
    for (const auto& [i, j] : c.selected) values[6 + 6 * i + j] = 1.0;
    MinlpSolutionMapping mapping(sources);
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kL)), c.l);
    EXPECT_TRUE(valuesOf(decoded.decisions().collectionAt(kS)).empty());
  }
}

// The list L of SetModel linearized with one presence literal per value
// (value v at position 6 + v) and one order literal per pair a < b (at
// 11 + 5a + b, selected when a precedes b): the selected values sorted by
// their number of predecessors among the selected ones.
TEST(MinlpSolutionMappingTest, AListDecodesFromItsPresenceAndOrderLiterals) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> present;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> before;  // a < b with a first
    std::vector<std::int64_t> l;
  };
  const std::vector<Case> cases = {
      // 1 before 3 and 4, 4 before 3: counts 1:0, 4:1, 3:2.
      {"three values", {1, 3, 4}, {{1, 3}, {1, 4}}, {1, 4, 3}},
      {"the reverse order", {0, 1, 2}, {}, {2, 1, 0}},
      {"one value needs no order", {2}, {}, {2}},
      {"none", {}, {{0, 1}}, {}},
      // A pair with an absent value counts for nobody.
      {"an absent value's literals", {0, 2}, {{0, 1}, {1, 2}}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel sm;
    LinearizationLinkTable positions, orders;
    for (std::uint32_t v = 0; v < 5; ++v) positions[sm.l].push_back({sm.l, {v, 6 + v}});
    for (std::uint32_t a = 0; a < 5; ++a)
      for (std::uint32_t b = a + 1; b < 5; ++b) orders[sm.l].push_back({sm.l, {a, b, 11 + 5 * a + b}});
    MinlpMappingSources sources = sm.sources();
    sources.permutationPositions = &positions;
    sources.permutationOrderArcs = &orders;
    std::vector<double> values(11 + 25, 0.0);
    values[5] = 1.5;
    for (const std::uint32_t v : c.present) values[6 + v] = 1.0;
    for (const auto& [a, b] : c.before) values[11 + 5 * a + b] = 1.0;
    MinlpSolutionMapping mapping(sources);
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kL)), c.l);
  }
}

// The collections S and L of SetModel read as two routes of one fleet of
// 5 customers: the same arcs filed under both, arc variable (i, j) at
// position 6 + 6i + j, node 5 the depot. In decision order, each takes the
// last selected arc out of the depot that no earlier one took and follows
// the selected arcs from there.
TEST(MinlpSolutionMappingTest, TheListsOfAFleetDecodeAsItsRoutes) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;
    std::vector<std::int64_t> s, l;
  };
  const std::vector<Case> cases = {
      {"two routes: the first decision takes the later start", {{5, 2}, {2, 0}, {0, 5}, {5, 4}, {4, 1}, {1, 3}, {3, 5}},
       {4, 1, 3}, {2, 0}},
      {"one route, the other list empty", {{5, 3}, {3, 1}, {1, 5}}, {3, 1}, {}},
      {"no arc out of the depot", {{0, 1}, {1, 5}}, {}, {}},
      {"a route ends at a customer without successor", {{5, 0}, {0, 2}}, {0, 2}, {}},
      {"a route that meets a customer twice stops there", {{5, 1}, {1, 2}, {2, 1}}, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel sm;
    sm.elementVariables.clear();
    LinearizationLinkTable arcs;
    for (const std::uint32_t list : {sm.s, sm.l}) {
      for (std::uint32_t i = 0; i <= 5; ++i)
        for (std::uint32_t j = 0; j <= 5; ++j) arcs[list].push_back({list, {i, j, 6 + 6 * i + j}});
    }
    MinlpMappingSources sources = sm.sources();
    sources.routingArcs = &arcs;
    std::vector<double> values(6 + 36, 0.0);
    values[5] = 1.5;
    // 0.5 does not select an arc.
    values[6 + 6 * 5 + 3] = 0.5;
    for (const auto& [i, j] : c.selected) values[6 + 6 * i + j] = 1.0;
    MinlpSolutionMapping mapping(sources);
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kS)), c.s);
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kL)), c.l);
  }
}

// The same fleet with distinct trucks: each list also has an assignment
// variable per customer (position 42 + 5t + c, S the truck t = 0, L the
// truck 1) and takes the route through the customers its truck serves,
// whatever the decision order.
TEST(MinlpSolutionMappingTest, TheListsOfDistinctTrucksDecodeByTheirAssignments) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;
    std::vector<std::uint32_t> servedByS, servedByL;
    std::vector<std::int64_t> s, l;
  };
  const std::vector<Case> cases = {
      {"two routes, the first decision on the earlier start", {{5, 2}, {2, 0}, {0, 5}, {5, 4}, {4, 1}, {1, 3}, {3, 5}},
       {0, 2}, {1, 3, 4}, {2, 0}, {4, 1, 3}},
      {"the first truck unused", {{5, 3}, {3, 1}, {1, 5}}, {}, {1, 3}, {}, {3, 1}},
      {"the second truck unused", {{5, 3}, {3, 1}, {1, 5}}, {1, 3}, {}, {3, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel sm;
    sm.elementVariables.clear();
    LinearizationLinkTable arcs, assignments;
    std::uint32_t truck = 0;
    for (const std::uint32_t list : {sm.s, sm.l}) {
      for (std::uint32_t i = 0; i <= 5; ++i)
        for (std::uint32_t j = 0; j <= 5; ++j) arcs[list].push_back({list, {i, j, 6 + 6 * i + j}});
      for (std::uint32_t customer = 0; customer < 5; ++customer) {
        assignments[list].push_back({list, {customer, 42 + 5 * truck + customer}});
      }
      ++truck;
    }
    MinlpMappingSources sources = sm.sources();
    sources.routingArcs = &arcs;
    sources.vehicleAssignment = &assignments;
    std::vector<double> values(42 + 10, 0.0);
    values[5] = 1.5;
    for (const auto& [i, j] : c.selected) values[6 + 6 * i + j] = 1.0;
    for (const std::uint32_t customer : c.servedByS) values[42 + customer] = 1.0;
    for (const std::uint32_t customer : c.servedByL) values[47 + customer] = 1.0;
    MinlpSolutionMapping mapping(sources);
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kS)), c.s);
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(kL)), c.l);
  }
}

TEST(MinlpSolutionMappingTest, ADecodedSetIsJudgedByTheModel) {
  SetModel sm;
  MinlpSolutionMapping mapping(sm.sources());
  // Four elements break count(S) <= 3.
  const CheckedDecode decoded = mapping.decodeSolution({1.0, 1.0, 0.0, 1.0, 1.0, 2.0});
  EXPECT_FALSE(decoded.accepted());
  EXPECT_EQ(mapping.rejectedDecodes(), 1u);
}

TEST(MinlpSolutionMappingTest, AnIncomingSetSetsItsElementVariables) {
  struct Case {
    std::vector<std::int64_t> s;
    LinearizationNodeTable::mapped_type variables;
    ReceivedSolutionStatus status;
    std::vector<double> x;  // nodes 0 .. 4 when taken
  };
  const std::vector<Case> cases = {
      {{1, 3}, {0, 1, 2, 3, 4}, ReceivedSolutionStatus::Taken, {0, 1, 0, 1, 0}},
      {{3, 1}, {4, 3, 2, 1, 0}, ReceivedSolutionStatus::Taken, {0, 1, 0, 1, 0}},
      {{}, {0, 1, 2, 3, 4}, ReceivedSolutionStatus::Taken, {0, 0, 0, 0, 0}},
      {{0, 2, 4}, {0, 1, 2, 3, 4}, ReceivedSolutionStatus::Taken, {1, 0, 1, 0, 1}},
      // A variable that no element stands for keeps no value.
      {{1, 3}, {0, 1, 2, 3, kNoNode}, ReceivedSolutionStatus::DroppedMissingValue, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set of " << c.s.size() << " elements, variable of element 4 "
                                    << c.variables[4]);
    SetModel sm;
    sm.elementVariables[sm.s] = c.variables;
    MinlpSolutionMapping mapping(sm.sources());
    BDecisions incoming(sm.model);
    for (const std::int64_t e : c.s) incoming.collectionAt(kS).add(e);
    incoming.setDoubleChecked(kF, 4.5);
    const BPrimalBounds bounds = modelBounds(sm.model, incoming);
    ASSERT_EQ(bounds.infeasibility(), 0u);
    const ReceivedSolution r = mapping.receiveSolution(incoming, bounds);
    ASSERT_EQ(r.status, c.status) << r.message;
    if (c.status != ReceivedSolutionStatus::Taken) continue;
    std::vector<double> x = c.x;
    x.push_back(4.5);
    EXPECT_EQ(*mapping.externalSolution(), x);
  }
}

// The mixed-integer environment hands its own link tables to the mapping;
// a plain DFF environment has none.
TEST(MinlpSolutionMappingTest, TheEnvironmentsSetTablesReachTheMapping) {
  MinlpSolver s;
  buildNumberModel(s.model());
  const MinlpEnvironment& env = s.close();
  const MinlpDecisionLinks links;
  const MinlpMappingSources minlp = mappingSourcesOf(env, links);
  EXPECT_EQ(minlp.setElementVariables, &env.elementNodes());
  EXPECT_EQ(minlp.fixedCollectionElements, &env.stateLinks());
  EXPECT_EQ(minlp.cycleArcs, &env.permutationLinks());
  EXPECT_EQ(minlp.routingArcs, &env.routingLinks());
  EXPECT_EQ(minlp.vehicleAssignment, &env.vehicleAssignmentLinks());
  EXPECT_EQ(minlp.links, &links);
  const MinlpMappingSources plain = mappingSourcesOf(static_cast<const DffEnvironment&>(env), links);
  EXPECT_EQ(plain.setElementVariables, nullptr);
  EXPECT_EQ(plain.fixedCollectionElements, nullptr);
}

// Every subset of the universe goes through the solver vector and back
// unchanged.
TEST(MinlpSolutionMappingTest, EverySetRoundTripsThroughItsElementVariables) {
  for (std::uint32_t mask = 0; mask < 32; ++mask) {
    std::vector<std::int64_t> set;
    for (std::int64_t e = 0; e < 5; ++e) {
      if ((mask >> e) & 1u) set.push_back(e);
    }
    SetModel sm;
    MinlpSolutionMapping mapping(sm.sources());
    BDecisions incoming(sm.model);
    for (const std::int64_t e : set) incoming.collectionAt(kS).add(e);
    incoming.setDoubleChecked(kF, 1.0);
    const BPrimalBounds bounds = modelBounds(sm.model, incoming);
    const bool feasible = set.size() <= 3;
    ASSERT_EQ(bounds.infeasibility() == 0, feasible) << "mask " << mask;
    if (!feasible) continue;
    ASSERT_EQ(mapping.receiveSolution(incoming, bounds).status, ReceivedSolutionStatus::Taken) << "mask " << mask;
    const CheckedDecode decoded = mapping.decodeSolution(*mapping.externalSolution());
    ASSERT_TRUE(decoded.accepted()) << "mask " << mask;
    EXPECT_EQ(sortedValuesOf(decoded.decisions().collectionAt(kS)), set) << "mask " << mask;
  }
}


// A list L over 10 values holding at least one, and a float f in [0, 10]
// minimised, over a
// DFF written by hand: nodes 0 .. 9 the presence literals of the values,
// node 10 the variable of f, node 11 + 10a + b the order literal of a
// before b (a < b).
std::vector<hand_built_dff::HandNode> sequenceNodes() {
  std::vector<hand_built_dff::HandNode> nodes;
  for (int v = 0; v < 10; ++v) nodes.push_back({T::Int, 0, 1, {}, {}, true});
  nodes.push_back({T::Float, 0, 10});
  for (int k = 0; k < 100; ++k) nodes.push_back({T::Int, 0, 1, {}, {}, true});
  return nodes;
}

struct SequenceModel {
  BModel model;
  std::uint32_t l = 0;
  std::uint32_t f = 0;
  LightDff dff = handBuiltDff(sequenceNodes(), {}, {{10}});
  std::vector<std::uint32_t> nodeMap;
  std::vector<FixedScalarValue> scalars;
  std::vector<std::uint32_t> removed;
  std::vector<FixedIntervalValue> intervals;
  MinlpDecisionLinks links;
  LinearizationLinkTable positions;
  LinearizationLinkTable orders;

  SequenceModel() {
    l = node(model, op::kList, {model.intConstant(10)});
    f = node(model, op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    model.addConstraint(node(model, op::kGeq, {node(model, op::kCount, {l}), model.intConstant(1)}));
    model.addObjective(f, ObjectiveDirection::Minimize);
    model.close();
    nodeMap.assign(model.expressionCount(), kNoNode);
    nodeMap[f] = 10;
    for (std::uint32_t v = 0; v < 10; ++v) positions[l].push_back({l, {v, v}});
  }

  static std::uint32_t orderVariable(std::uint32_t a, std::uint32_t b) { return 11 + 10 * a + b; }

  MinlpMappingSources sources() {
    MinlpMappingSources m;
    m.model = &model;
    m.dff = &dff;
    m.nodeMap = &nodeMap;
    m.fixedScalarValues = &scalars;
    m.removedCollections = &removed;
    m.fixedIntervalValues = &intervals;
    m.links = &links;
    m.permutationPositions = &positions;
    m.permutationOrderArcs = &orders;
    return m;
  }
};

// A list read from presence and order literals: the selected values by
// their counts of predecessors, ties in increasing value order. A list of
// several selected values needs its order entry (the environment files one
// for every such list); one value needs none.
TEST(MinlpSolutionMappingTest, AListOfPresenceAndOrderLiteralsIsSortedByItsPredecessors) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> present;
    bool orderEntry;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;  // pairs with an order literal
    std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;  // among them, the selected ones
    std::vector<std::int64_t> l;
  };
  const std::vector<Case> cases = {
      // 4 before 7 and 4 before 9 selected, 7 before 9 not: counts 4:0,
      // 9:1, 7:2.
      {"4 before 7 and 9, 9 before 7", {4, 7, 9}, true, {{4, 7}, {4, 9}, {7, 9}}, {{4, 7}, {4, 9}}, {4, 9, 7}},
      {"every order literal selected", {4, 7, 9}, true, {{4, 7}, {4, 9}, {7, 9}}, {{4, 7}, {4, 9}, {7, 9}}, {4, 7, 9}},
      {"no order literal selected", {4, 7, 9}, true, {{4, 7}, {4, 9}, {7, 9}}, {}, {9, 7, 4}},
      // No record: every count is 0 and the values keep increasing order.
      {"an empty order entry", {9, 4, 7}, true, {}, {}, {4, 7, 9}},
      // A record with an absent end counts for nobody.
      {"a record with an absent value", {4, 7, 9}, true, {{4, 7}, {4, 9}, {7, 9}, {2, 4}}, {{4, 7}, {4, 9}}, {4, 9, 7}},
      {"a single value without order entry", {7}, false, {}, {}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceModel sm;
    if (c.orderEntry) sm.orders[sm.l];
    for (const auto& [a, b] : c.records) sm.orders[sm.l].push_back({sm.l, {a, b, SequenceModel::orderVariable(a, b)}});
    std::vector<double> values(sm.dff.nbNodes, 0.0);
    values[10] = 2.5;
    for (const std::uint32_t v : c.present) values[v] = 1.0;
    for (const auto& [a, b] : c.selected) values[SequenceModel::orderVariable(a, b)] = 1.0;
    MinlpSolutionMapping mapping(sm.sources());
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    EXPECT_EQ(valuesOf(decoded.decisions().collectionAt(0)), c.l);
  }
  // Several selected values and no order entry: the map's key error.
  SequenceModel sm;
  std::vector<double> values(sm.dff.nbNodes, 0.0);
  for (const std::uint32_t v : {4u, 7u, 9u}) values[v] = 1.0;
  MinlpSolutionMapping mapping(sm.sources());
  try {
    static_cast<void>(mapping.decodeSolution(values));
    ADD_FAILURE() << "no error without an order entry";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
  }
}

// A list L over 5 values that must hold all of them, over the DFF of
// SetModel widened to the arc variables: arc (i, j) at 6 + 6i + j, node 5
// the depot or closing node. Arcs that do not form paths (a cycle that
// misses the depot, a fractional vector) decode to a walk that stops at
// the value it meets again; the model rejects the short list, and the
// decode is counted and traced, never handed out.
TEST(MinlpSolutionMappingTest, ArcsThatDoNotFormPathsDecodeToARejectedSolution) {
  enum class Rule { Tour, Route };
  struct Case {
    std::string name;
    Rule rule;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;
    double value;  // of each selected arc
    std::vector<std::int64_t> l;
  };
  const std::vector<Case> cases = {
      {"a tour and a cycle without the closing node", Rule::Tour, {{5, 0}, {0, 1}, {1, 5}, {2, 3}, {3, 4}, {4, 2}}, 1.0,
       {0, 1}},
      {"a tour into a cycle without the closing node", Rule::Tour, {{5, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 1}}, 1.0,
       {0, 1, 2, 3}},
      {"only a cycle without the closing node", Rule::Tour, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, 1.0, {}},
      {"a route into a cycle without the depot", Rule::Route, {{5, 3}, {3, 4}, {4, 0}, {0, 3}}, 1.0, {3, 4, 0}},
      {"only a cycle without the depot", Rule::Route, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, 1.0, {}},
      // Two arcs out of each value at 0.6: the later one in arc order wins.
      {"a fractional vector", Rule::Route, {{5, 1}, {5, 2}, {1, 2}, {1, 0}, {2, 1}, {2, 3}}, 0.6, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModel sm;
    BModel model;
    const std::uint32_t s = node(model, op::kSet, {model.intConstant(5)});
    const std::uint32_t l = node(model, op::kList, {model.intConstant(5)});
    const std::uint32_t f = node(model, op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    model.addConstraint(node(model, op::kEq, {node(model, op::kCount, {l}), model.intConstant(5)}));
    model.addObjective(f, ObjectiveDirection::Minimize);
    model.close();
    ASSERT_EQ(l, sm.l);
    ASSERT_EQ(s, sm.s);
    sm.elementVariables.clear();
    LinearizationLinkTable arcs;
    for (std::uint32_t i = 0; i <= 5; ++i)
      for (std::uint32_t j = 0; j <= 5; ++j)
        if (i != j) arcs[l].push_back({l, {i, j, 6 + 6 * i + j}});
    MinlpMappingSources sources = sm.sources();
    sources.model = &model;
    (c.rule == Rule::Tour ? sources.cycleArcs : sources.routingArcs) = &arcs;
    std::vector<double> values(6 + 36, 0.0);
    values[5] = 1.5;
    for (const auto& [i, j] : c.selected) values[6 + 6 * i + j] = c.value;
    MinlpSolutionMapping mapping(sources);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Minlp) = {1, &handler};
    ScopedTraceContext scope(&context);
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_FALSE(decoded.accepted());
    EXPECT_EQ(mapping.rejectedDecodes(), 1u);
    EXPECT_EQ(handler.text, "<minlp> Decoded solution rejected by the model (1 infeas)\n");
    BDecisions out(model);
    EXPECT_THROW(decoded.writeTo(out), std::logic_error);
    // The walk itself, read through the same rule on a model without the
    // constraint.
    SetModel free;
    MinlpMappingSources freeSources = free.sources();
    (c.rule == Rule::Tour ? freeSources.cycleArcs : freeSources.routingArcs) = &arcs;
    free.elementVariables.clear();
    MinlpSolutionMapping freeMapping(freeSources);
    const CheckedDecode walk = freeMapping.decodeSolution(values);
    ASSERT_TRUE(walk.accepted());
    EXPECT_EQ(valuesOf(walk.decisions().collectionAt(kL)), c.l);
  }
}


// n tasks with integer starts in [0, 20] and durations 2, 3, 4, ... on one
// machine: a list L holding every task, each task ending before the next
// one of L starts; the makespan minimised.
struct SequencingModel {
  std::uint32_t list = 0;
  std::vector<std::uint32_t> starts;
};

SequencingModel buildSequencingModel(BModel& m, std::uint32_t n) {
  SequencingModel s;
  std::vector<std::int64_t> durations;
  for (std::uint32_t k = 0; k < n; ++k) durations.push_back(2 + k);
  const std::uint32_t array = m.createExpression(op::kArray);
  for (std::uint32_t k = 0; k < n; ++k) {
    s.starts.push_back(node(m, op::kInt, {m.intConstant(0), m.intConstant(20)}));
    m.addOperand(array, s.starts.back());
  }
  const std::uint32_t d = m.createIntConstArray(durations.data(), n);
  s.list = node(m, op::kList, {m.intConstant(n)});
  const std::uint32_t count = node(m, op::kCount, {s.list});
  m.addConstraint(node(m, op::kEq, {count, m.intConstant(n)}));
  const std::uint32_t i = m.createExpression(op::kArgument);
  const std::uint32_t here = node(m, op::kAt, {s.list, i});
  const std::uint32_t next = node(m, op::kAt, {s.list, node(m, op::kSum, {i, m.intConstant(1)})});
  const std::uint32_t end = node(m, op::kSum, {node(m, op::kAt, {array, here}), node(m, op::kAt, {d, here})});
  const std::uint32_t precedes = node(m, op::kLeq, {end, node(m, op::kAt, {array, next})});
  const std::uint32_t positions = node(m, op::kRange, {m.intConstant(0), node(m, op::kSub, {count, m.intConstant(1)})});
  m.addConstraint(node(m, op::kAnd, {positions, node(m, op::kLambdaFunction, {i, precedes})}));
  const std::uint32_t makespan = m.createExpression(op::kMax);
  for (std::uint32_t k = 0; k < n; ++k) {
    m.addOperand(makespan, node(m, op::kSum, {s.starts[k], m.intConstant(durations[k])}));
  }
  m.addObjective(makespan, ObjectiveDirection::Minimize);
  return s;
}

// A sequenced list of one task and one of three, linearized by the
// engine's own preprocessing: the environment files an order entry for
// every list read from presence literals, and a vector that places the
// tasks in the order 2, 0, 1 back to back (or the lone task at 0) decodes
// to that list without error and is accepted by the model.
TEST(MinlpSolutionMappingTest, SequencedListsOfOneAndThreeTasksDecodeWithoutError) {
  for (const std::uint32_t n : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << n << " tasks");
    MinlpSolver s;
    const SequencingModel model = buildSequencingModel(s.model(), n);
    MinlpEnvironment& env = s.close();
    ASSERT_NE(env.dff(), nullptr);
    const MinlpDecisionLinks links;
    MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
    const std::vector<std::int64_t> order = n == 1 ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{2, 0, 1};
    std::vector<double> values(env.dff()->nbNodes, 0.0);
    const auto positions = env.collectionDecisionLinks().find(model.list);
    if (n > 1) {
      ASSERT_NE(positions, env.collectionDecisionLinks().end()) << "the list was not sequenced";
    }
    if (positions != env.collectionDecisionLinks().end()) {
      EXPECT_TRUE(env.schedulingRecords().contains(model.list));
      for (const LinearizationLinkEntry& entry : positions->second) values[entry.nodes[1]] = 1.0;
      const auto orders = env.schedulingRecords().find(model.list);
      if (orders != env.schedulingRecords().end()) {
        for (const LinearizationLinkEntry& record : orders->second) {
          const auto before = std::find(order.begin(), order.end(), record.nodes[0]);
          const auto after = std::find(order.begin(), order.end(), record.nodes[1]);
          values[record.nodes[2]] = before < after ? 1.0 : 0.0;
        }
      }
    } else {
      // A single task the linearization did not sequence: its value is
      // fixed or held by the state's links.
      EXPECT_FALSE(env.schedulingRecords().contains(model.list));
    }
    std::int64_t t = 0;
    for (const std::int64_t task : order) {
      const std::uint32_t v = nodeOf(env, model.starts[static_cast<std::size_t>(task)]);
      if (v < values.size()) values[v] = static_cast<double>(t);
      t += 2 + task;
    }
    const CheckedDecode decoded = mapping.decodeSolution(values);
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    const BDecisions& decisions = decoded.decisions();
    const std::uint32_t listPosition = n;  // the starts come first
    EXPECT_EQ(valuesOf(decisions.collectionAt(listPosition)), order);
  }
}

}  // namespace minlp_solution_mapping_test
}  // namespace vorlan
