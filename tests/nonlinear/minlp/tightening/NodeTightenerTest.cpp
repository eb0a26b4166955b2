// Node tightening of the mixed-integer search: the cutoff from the
// incumbent (integral rounding only for a proven integral objective), the
// branching bounds, the acceptance of relaxation results (closing only on
// a proof), and the duality-based tightening; with brute-force oracles on
// small random models: the tightening after a branching keeps every
// feasible integer point of the child box, and the duality-based
// tightening from a solved LP keeps every feasible point whose objective
// is at most the cutoff.
#include "nonlinear/minlp/tightening/NodeTightener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../SmallModelEnumeration.h"
#include "../heuristics/HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/minlp/search/BbNode.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/tightening/SBBTStructure.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/models/IpmDualModel.h"
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan::node_tightener_test {

namespace enumeration = small_model_enumeration;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The incumbent the model tracks, and the lower bounds it is told.
class Incumbent final : public FactoredModel::DualCallback {
public:
  double objectiveCutoff() override { return value; }
  void onObjectiveLowerBound(double bound) override { bounds.push_back(bound); }

  double value = kInf;
  std::vector<double> bounds;
};

// A model of integer (or float) variables with a linear objective, its
// incumbent and a tightener without solver.
struct SmallModel {
  NlpParameters parameters;
  FactoredModel model{parameters};
  Incumbent incumbent;
  MinlpStatistics statistics;
  std::optional<NodeTightener> tightener;

  // Variable k gets [0, 10] and objective coefficient coefficients[k]; it is
  // an integer unless listed in `floats`.
  SmallModel(const std::vector<double>& coefficients, double constant, const std::vector<std::uint64_t>& floats = {}) {
    QuadraticExpression f;
    f.constant = constant;
    for (std::uint64_t k = 0; k < coefficients.size(); ++k) {
      const bool isFloat = std::find(floats.begin(), floats.end(), k) != floats.end();
      if (isFloat) {
        model.addFloatVariable(0, 10);
      } else {
        model.addIntVariable(0, 10);
      }
      if (coefficients[k] != 0.0) f.linearTerms.push_back({k, coefficients[k]});
    }
    model.objective.assign(f);
    model.finalize();
    model.dualCallbacks.push_back(&incumbent);
    BbContext context;
    context.model = &model;
    context.parameters = &parameters;
    context.statistics = &statistics;
    tightener.emplace(context);
  }

  BbNode node(BranchKind kind) {
    BbNode n(model.domain, 0, 0);
    n.decision.kind = kind;
    return n;
  }
};

TEST(NodeTightenerTest, ContextWithoutModelIsRejected) {
  EXPECT_THROW(NodeTightener{BbContext{}}, std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Cutoff

TEST(NodeTightenerTest, CutoffRoundsOnlyProvenIntegralObjectives) {
  struct Case {
    std::string name;
    std::vector<double> coefficients;
    double constant;
    std::vector<std::uint64_t> floats;
    double incumbent;
    BranchKind kind;
    double expected;
  };
  const double beyond = 6e15;  // above 2^52 - 1: not every integer there is a double
  const std::vector<Case> cases = {
      {"integral child", {2, 3}, 1, {}, 17.0000004, BranchKind::Variable, 16},
      {"integral root", {2, 3}, 1, {}, 17.0000004, BranchKind::Unbranched, 17},
      {"integral child just below", {2, 3}, 1, {}, 16.9999995, BranchKind::Variable, 16},
      {"integral child of a fractional incumbent", {2, 3}, 1, {}, 16.5, BranchKind::Variable, 16},
      {"integral root of a fractional incumbent", {2, 3}, 1, {}, 16.5, BranchKind::Unbranched, 16},
      {"integral zero", {2, 3}, 0, {}, 0.0, BranchKind::Variable, -1},
      {"beyond 2^52", {2, 3}, 0, {}, beyond, BranchKind::Variable, beyond},
      {"coefficient 0.5", {0.5, 3}, 0, {}, 17.0000004, BranchKind::Variable, 17.0000004},
      {"fractional constant", {2, 3}, 0.5, {}, 17.0000004, BranchKind::Variable, 17.0000004},
      {"continuous variable", {2, 3}, 0, {1}, 17.0000004, BranchKind::Variable, 17.0000004},
      {"no objective term", {0, 0}, 3, {}, 17.0000004, BranchKind::Variable, 17.0000004},
      {"no incumbent", {2, 3}, 0, {}, kInf, BranchKind::Variable, kInf},
  };
  for (const Case& c : cases) {
    SmallModel s(c.coefficients, c.constant, c.floats);
    s.incumbent.value = c.incumbent;
    BbNode node = s.node(c.kind);
    const double lower = s.tightener->applyCutoff(node);
    EXPECT_EQ(node.upperBound, c.expected) << c.name;
    EXPECT_TRUE(node.open) << c.name;
    EXPECT_EQ(lower, node.lowerBound) << c.name;
  }
}

TEST(NodeTightenerTest, CutoffBelowTheNodeBoundClosesIt) {
  SmallModel s({2, 3}, 0);
  s.incumbent.value = 17.0000004;
  BbNode node = s.node(BranchKind::Variable);
  node.lowerBound = 16.5;
  EXPECT_EQ(s.tightener->applyCutoff(node), 16.0);
  EXPECT_FALSE(node.open);

  // The same node at a bound of exactly 16 stays open.
  BbNode same = s.node(BranchKind::Variable);
  same.lowerBound = 16.0;
  s.tightener->applyCutoff(same);
  EXPECT_TRUE(same.open);
}

// ---------------------------------------------------------------------------
// Branching bounds

TEST(NodeTightenerTest, BranchingBoundsOfOneVariable) {
  struct Case {
    std::string name;
    bool isFloat;
    double value;
    std::int32_t direction;
    double lower;
    double upper;
    bool abandons;
  };
  const std::vector<Case> cases = {
      {"integer down", false, 3.5, -1, 0, 3, false},
      {"integer up", false, 3.5, +1, 4, 10, false},
      {"integer down at an integer", false, 3.0, -1, 0, 3, false},
      {"integer up at an integer", false, 3.0, +1, 3, 10, false},
      {"float down", true, 3.5, -1, 0, 3.5, false},
      {"float up", true, 3.5, +1, 3.5, 10, false},
      // Ends within 1e-9 relative collapse to the simplest value between;
      // the rest of the box is left unsearched, and its bound with it.
      {"float down nearly fixed at 0", true, 2e-16, -1, 0, 0, true},
      {"float up nearly fixed", true, 10 - 5e-9, +1, 10, 10, true},
      {"float up not nearly fixed", true, 10 - 5e-8, +1, 10 - 5e-8, 10, false},
      {"no direction", false, 3.5, 0, 0, 10, false},
  };
  for (const Case& c : cases) {
    SmallModel s({1, 1}, 0, c.isFloat ? std::vector<std::uint64_t>{0} : std::vector<std::uint64_t>{});
    s.parameters.dbbtLevel = 0;
    BbNode node = s.node(BranchKind::Variable);
    node.decision.index = 0;
    node.decision.value = c.value;
    node.direction = c.direction;
    s.model.domain.objectiveLowerBound = -7.0;
    s.tightener->tightenAfterBranching(node);
    EXPECT_EQ(s.tightener->abandonedBound(), c.abandons ? -7.0 : std::numeric_limits<double>::infinity()) << c.name;
    EXPECT_TRUE(s.model.domain.consistent) << c.name;
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.lower) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[0], c.upper) << c.name;
    EXPECT_EQ(s.model.domain.lowerBounds[1], 0.0) << c.name;
    EXPECT_EQ(s.model.domain.upperBounds[1], 10.0) << c.name;
  }
}

TEST(NodeTightenerTest, BranchingPropagatesAndCountsAnEmptiedNode) {
  // x0 + x1 >= 12 over [0, 10]^2: the down branch x0 <= 1 leaves no room.
  SmallModel s({1, 1}, 0);
  s.parameters.dbbtLevel = 0;
  s.model.addLinearIneq2(-1, 0, -1, 1, 12);
  s.model.finalize();
  BbNode node = s.node(BranchKind::Variable);
  node.decision.index = 0;
  node.decision.value = 1.5;
  node.direction = -1;
  s.tightener->tightenAfterBranching(node);
  EXPECT_FALSE(s.model.domain.consistent);
  EXPECT_EQ(s.statistics.bb.infeasFbbt, 1);

  // A branch beyond the box (x0 <= -1 over [0, 10]) empties it; it is not
  // settled on a single value.
  for (const double value : {-0.5, 10.5}) {
    SmallModel e({1, 1}, 0);
    e.parameters.dbbtLevel = 0;
    BbNode beyond = e.node(BranchKind::Variable);
    beyond.decision.index = 0;
    beyond.decision.value = value;
    beyond.direction = value < 0 ? -1 : +1;
    e.tightener->tightenAfterBranching(beyond);
    EXPECT_FALSE(e.model.domain.consistent) << value;
    EXPECT_EQ(e.statistics.bb.infeasFbbt, 1) << value;
  }

  // The up branch x0 >= 2 propagates x1 >= 2.
  SmallModel t({1, 1}, 0);
  t.parameters.dbbtLevel = 0;
  t.model.addLinearIneq2(-1, 0, -1, 1, 12);
  t.model.finalize();
  BbNode up = t.node(BranchKind::Variable);
  up.decision.index = 0;
  up.decision.value = 1.5;
  up.direction = +1;
  t.tightener->tightenAfterBranching(up);
  ASSERT_TRUE(t.model.domain.consistent);
  EXPECT_EQ(t.model.domain.lowerBounds[0], 2.0);
  EXPECT_EQ(t.model.domain.lowerBounds[1], 2.0);
  EXPECT_EQ(t.statistics.bb.infeasFbbt, 0);
}

TEST(NodeTightenerTest, BranchingIgnoresAStaleIntegralObjectiveFlag) {
  // min 0.5 x0 + x1 with the model's flag claiming an integral objective;
  // incumbent 6.9. On the branch x1 >= 6 the point (1, 6) of value 6.5
  // improves on it: the objective bound must not be floored to 6.
  SmallModel s({0.5, 1}, 0);
  s.parameters.dbbtLevel = 0;
  s.model.integralObjective = true;
  s.incumbent.value = 6.9;
  BbNode node = s.node(BranchKind::Variable);
  node.decision.index = 1;
  node.decision.value = 5.5;
  node.direction = +1;
  s.tightener->tightenAfterBranching(node);
  ASSERT_TRUE(s.model.domain.consistent);
  EXPECT_EQ(s.model.domain.lowerBounds[1], 6.0);
  EXPECT_EQ(s.model.domain.upperBounds[0], 1.0);
  EXPECT_TRUE(s.model.integralObjective);  // the flag itself is left alone

  // With an objective that is integral the floor applies: 2 x0 + x1 <= 6.
  SmallModel t({2, 1}, 0);
  t.parameters.dbbtLevel = 0;
  t.model.integralObjective = true;
  t.incumbent.value = 6.9;
  BbNode up = t.node(BranchKind::Variable);
  up.decision.index = 1;
  up.decision.value = 5.5;
  up.direction = +1;
  t.tightener->tightenAfterBranching(up);
  ASSERT_TRUE(t.model.domain.consistent);
  EXPECT_EQ(t.model.domain.upperBounds[0], 0.0);
}

TEST(NodeTightenerTest, RelationBranchingFixesOneFactorOfAComplementarity) {
  for (const std::int32_t direction : {-1, +1}) {
    SmallModel s({1, 1}, 0);
    s.parameters.dbbtLevel = 0;
    s.model.addProductRelation(0, 1, 0.0);
    s.model.finalize();
    BbNode node = s.node(BranchKind::Relation);
    node.decision.index = 0;
    node.direction = direction;
    s.tightener->tightenAfterBranching(node);
    ASSERT_TRUE(s.model.domain.consistent) << direction;
    // Down: the second factor is 0; up: the first one.
    const std::uint64_t fixed = direction < 0 ? 1 : 0;
    EXPECT_EQ(s.model.domain.upperBounds[fixed], 0.0) << direction;
    EXPECT_EQ(s.model.domain.upperBounds[1 - fixed], 10.0) << direction;
  }
}

// ---------------------------------------------------------------------------
// Relaxation results

SolverSolution resultOf(std::uint16_t status, double dualBound, std::vector<double> point) {
  SolverSolution solution;
  solution.status = status;
  solution.dualBound = dualBound;
  solution.values = std::move(point);
  return solution;
}

TEST(NodeTightenerTest, RelaxationResults) {
  struct Case {
    std::string name;
    std::vector<double> coefficients;  // of x0, x1
    double cutoff;                     // the node's objective upper bound
    std::uint16_t status;
    double dualBound;
    bool open;
    double lower;  // the node's objective lower bound afterwards
    std::int64_t fails;
    std::int64_t infeasible;
    std::int64_t suboptimal;
  };
  const std::vector<Case> cases = {
      {"integral bound rounded up", {2, 3}, kInf, kSolverStatusOptimal, 12.2, true, 13, 0, 0, 0},
      {"coefficient 0.5 not rounded", {0.5, 3}, kInf, kSolverStatusOptimal, 12.2, true, 12.2, 0, 0, 0},
      {"rounded bound above the cutoff", {2, 3}, 12.5, kSolverStatusOptimal, 12.2, false, -kInf, 0, 0, 1},
      {"unrounded bound below the cutoff", {0.5, 3}, 12.5, kSolverStatusOptimal, 12.2, true, 12.2, 0, 0, 0},
      {"bound within the gap limit", {0.5, 3}, 12.2, kSolverStatusOptimal, 12.2005, true, 12.2, 0, 0, 0},
      {"feasible with a bound", {0.5, 3}, kInf, kSolverStatusFeasible, 5.5, true, 5.5, 0, 0, 0},
      {"optimal without a proven bound", {0.5, 3}, 12.5, kSolverStatusOptimal, -kInf, true, -kInf, 0, 0, 0},
      {"failed solve", {0.5, 3}, 12.5, kSolverStatusFail, 30.0, true, -kInf, 1, 0, 0},
      {"infeasible without proof", {0.5, 3}, 12.5, kSolverStatusInconsistent, -kInf, true, -kInf, 1, 0, 0},
      {"infeasible with a finite bound only", {0.5, 3}, 12.5, kSolverStatusInconsistent, 40.0, true, -kInf, 1, 0,
       0},
      {"proven infeasible", {0.5, 3}, 12.5, kSolverStatusInconsistent, kInf, false, -kInf, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SmallModel s(c.coefficients, 0);
    s.model.domain.objectiveUpperBound = c.cutoff;
    BbNode node = s.node(BranchKind::Variable);
    s.tightener->acceptRelaxationResult(node, resultOf(c.status, c.dualBound, {1.0, 2.0}));
    EXPECT_EQ(s.model.domain.consistent, c.open) << c.name;
    if (c.open) {
      EXPECT_EQ(s.model.domain.objectiveLowerBound, c.lower) << c.name;
    }
    EXPECT_EQ(s.model.domain.objectiveUpperBound, c.cutoff) << c.name;
    EXPECT_EQ(s.statistics.bb.solverfails, c.fails) << c.name;
    EXPECT_EQ(s.statistics.bb.infeasSolver, c.infeasible) << c.name;
    EXPECT_EQ(s.statistics.bb.subopt, c.suboptimal) << c.name;
    // A child never reports a global bound.
    EXPECT_TRUE(s.incumbent.bounds.empty()) << c.name;
  }
}

TEST(NodeTightenerTest, FailedSolveKeepsTheParentBoundAndRecord) {
  SmallModel s({2, 3}, 0);
  s.model.domain.objectiveLowerBound = 7.0;
  s.model.domain.objectiveUpperBound = 20.0;
  BbNode node = s.node(BranchKind::Variable);
  node.relax.point = {4.0, 4.0};
  s.tightener->acceptRelaxationResult(node, resultOf(kSolverStatusFail, 19.0, {1.0, 2.0}));
  EXPECT_TRUE(s.model.domain.consistent);
  EXPECT_EQ(s.model.domain.objectiveLowerBound, 7.0);
  EXPECT_EQ(node.relax.status, kSolverStatusFail);
  EXPECT_EQ(node.relax.point, (std::vector<double>{4.0, 4.0}));
  EXPECT_EQ(s.statistics.bb.solverfails, 1);
}

// The objective's range over the node's box bounds the node whatever the
// relaxation gave: a box whose least objective value lies past the cutoff
// by more than the gap limit closes, a failed or unproven solve included.
// Far out along a free variable the relaxation of a product is empty and
// the LP/MIP library fails; such boxes closed on nothing else.
TEST(NodeTightenerTest, AnObjectiveRangePastTheCutoffClosesTheNode) {
  struct Case {
    std::string name;
    double lower0;  // x0's lower bound (the objective is 2 x0 + 3 x1 + 1)
    double cutoff;
    std::uint16_t status;
    double dualBound;
    bool open;
    std::int64_t fails;
    std::int64_t suboptimal;
  };
  // x0 in [lower0, 10], x1 in [1, 10]: the least value is 2 lower0 + 4.
  const std::vector<Case> cases = {
      {"failed solve, range past the cutoff", 5, 12.5, kSolverStatusFail, -kInf, false, 0, 1},
      {"optimal without a bound, range past the cutoff", 5, 12.5, kSolverStatusOptimal, -kInf, false, 0, 1},
      {"feasible with a weak bound, range past the cutoff", 5, 12.5, kSolverStatusFeasible, 3.0, false, 0, 1},
      {"infeasible without proof, range past the cutoff", 5, 12.5, kSolverStatusInconsistent, 40.0, false, 0, 1},
      {"range at the cutoff within the gap limit", 4.25, 12.4995, kSolverStatusFail, -kInf, true, 1, 0},
      {"range below the cutoff, failed solve", 4, 12.5, kSolverStatusFail, -kInf, true, 1, 0},
      {"range below the cutoff, weak bound", 4, 12.5, kSolverStatusOptimal, 3.0, true, 0, 0},
      {"no cutoff", 5, kInf, kSolverStatusFail, -kInf, true, 1, 0},
  };
  for (const Case& c : cases) {
    SmallModel s({2, 3}, 1, {0, 1});
    s.model.domain.lowerBounds[0] = c.lower0;
    s.model.domain.lowerBounds[1] = 1;
    s.model.domain.objectiveUpperBound = c.cutoff;
    BbNode node = s.node(BranchKind::Variable);
    node.relax.point = {c.lower0, 1.0};
    s.tightener->acceptRelaxationResult(node, resultOf(c.status, c.dualBound, {c.lower0, 1.0}));
    EXPECT_EQ(s.model.domain.consistent, c.open) << c.name;
    EXPECT_EQ(s.statistics.bb.solverfails, c.fails) << c.name;
    EXPECT_EQ(s.statistics.bb.subopt, c.suboptimal) << c.name;
    EXPECT_EQ(s.model.domain.objectiveUpperBound, c.cutoff) << c.name;
    EXPECT_TRUE(s.incumbent.bounds.empty()) << c.name;
  }
}

// A root whose range lies past the cutoff holds nothing better than the
// incumbent: its bound is the cutoff.
TEST(NodeTightenerTest, ARootClosedByItsObjectiveRangeNotifiesTheCutoff) {
  SmallModel s({2, 3}, 1, {0, 1});
  s.model.domain.lowerBounds[0] = 5;
  s.model.domain.lowerBounds[1] = 1;
  s.model.domain.objectiveUpperBound = 12.5;
  BbNode root = s.node(BranchKind::Unbranched);
  root.relax.point.assign(2, 0.0);
  s.tightener->acceptRelaxationResult(root, resultOf(kSolverStatusFail, -kInf, {5.0, 1.0}));
  EXPECT_FALSE(s.model.domain.consistent);
  ASSERT_EQ(s.incumbent.bounds.size(), 1u);
  EXPECT_EQ(s.incumbent.bounds[0], 12.5);
}

TEST(NodeTightenerTest, RootResultNotifiesTheProvenBound) {
  SmallModel s({2, 3}, 0);
  BbNode root = s.node(BranchKind::Unbranched);
  root.relax.point.assign(2, 0.0);
  s.tightener->acceptRelaxationResult(root, resultOf(kSolverStatusOptimal, 12.2, {1.0, 2.0}));
  ASSERT_EQ(s.incumbent.bounds.size(), 1u);
  EXPECT_EQ(s.incumbent.bounds[0], 13.0);
  EXPECT_EQ(root.relax.relaxationValue, 13.0);
  EXPECT_EQ(root.relax.objective, 8.0);  // 2 * 1 + 3 * 2 at the point
  EXPECT_EQ(root.relax.point, (std::vector<double>{1.0, 2.0}));
}

TEST(NodeTightenerTest, RelaxationPointsReachTheHandlerOnlyFromUsableSolves) {
  // The knapsack DFF (b0, b1, b2, y) presolved to (b0, b1, y) with b2 = 0;
  // the relaxation point (1 - 1e-7, 1e-7, 2.2) is cleaned to the feasible
  // (1, 0, 2) before it is handed over.
  struct Case {
    std::string name;
    std::uint16_t status;
    double dualBound;
    std::int32_t feasAcceptLevel;
    std::uint64_t evaluated;
  };
  const std::vector<Case> cases = {
      {"optimal", kSolverStatusOptimal, -6.0, 1, 1},
      {"feasible, not accepted", kSolverStatusFeasible, -6.0, 1, 0},
      {"feasible, accepted", kSolverStatusFeasible, -6.0, 2, 1},
      {"failed", kSolverStatusFail, -kInf, 2, 0},
      {"proven infeasible", kSolverStatusInconsistent, kInf, 2, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<LightDff> dff = heuristic_test_support::knapsackDff();
    DffSolution point(*dff);
    NlpParameters parameters;
    parameters.feasAcceptLevel = c.feasAcceptLevel;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(0.0, 3.0);
    QuadraticExpression objective;
    objective.linearTerms = {{0, -3.0}, {1, -2.0}, {2, -1.0}};
    model.objective.assign(objective);
    model.finalize();
    PostsolveStack postsolve;
    postsolve.push(std::make_unique<VariablesFixer>(std::vector<std::uint64_t>{2}, std::vector<double>{0.0}));
    postsolve.push(std::make_unique<VariablesReorderer>(std::vector<std::uint64_t>{0, 1, 3}, false, 4, 3));
    DffObjectiveContext objectiveContext;
    objectiveContext.dff = dff.get();
    objectiveContext.objectiveIndex = 0;
    objectiveContext.objectiveNode = dff->objectives[0];
    MinlpStatistics statistics;
    SolutionHandler handler(model, objectiveContext, point, postsolve, statistics);
    BbContext context;
    context.model = &model;
    context.parameters = &parameters;
    context.statistics = &statistics;
    context.handler = &handler;
    NodeTightener tightener(context);
    BbNode node(model.domain, 0, 0);
    node.decision.kind = BranchKind::Variable;
    node.relax.l0 = 99;
    tightener.acceptRelaxationResult(node, resultOf(c.status, c.dualBound, {1.0 - 1e-7, 1e-7, 2.2}));
    EXPECT_EQ(handler.nbEvaluated, c.evaluated) << c.name;
    if (c.evaluated != 0) {
      EXPECT_EQ(handler.nbPublished, 1u) << c.name;
      EXPECT_EQ(node.relax.l0, 0u) << c.name;
      EXPECT_EQ(node.relax.linf, 0.0) << c.name;
    } else {
      EXPECT_EQ(node.relax.l0, 99u) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Duality-based tightening

// A model, a relaxation of it, the dual model `Dual` over the relaxation
// and its solver `Solver`; the tightener wired to that solver.
template <class Dual, class Solver>
struct TighteningInstance {
  NlpParameters parameters;
  FactoredModel model{parameters};
  Incumbent incumbent;
  MinlpStatistics statistics;
  std::optional<ConvexRelaxation> relaxation;
  std::optional<Dual> dual;
  std::optional<Solver> solver;
  std::optional<NodeTightener> tightener;

  // The relaxation (linear, or with the quadratic rows) and the dual model
  // over it; call after the model is built and finalized.
  void relax(bool linear) {
    model.dualCallbacks.push_back(&incumbent);
    relaxation.emplace(model, parameters, linear);
    relaxation->build();
    relaxation->updateForBounds();
    dual.emplace(parameters, *relaxation);
  }

  // The tightener over the solver; call once the solver is made.
  void wireTightener() {
    BbContext context;
    context.model = &model;
    context.relaxation = &*relaxation;
    context.solver = &*solver;
    context.parameters = &parameters;
    context.statistics = &statistics;
    tightener.emplace(context);
  }

  SolverSolution solve() {
    SolverSolution solution(static_cast<std::uint64_t>(dual->nbVariables()),
                            static_cast<std::uint64_t>(dual->nbEqualities()),
                            static_cast<std::uint64_t>(dual->nbInequalities()), false, false);
    SolverRunStatistics run;
    solver->solve(solution, &run);
    return solution;
  }
};

// A model, its linear relaxation and the LP over it; the tightener wired to
// the LP's solver.
struct LpInstance : TighteningInstance<LPDualModel, LPSolver> {
  // Call after the model is built and finalized.
  void wire() {
    relax(true);
    solver.emplace(&*dual, &parameters, 0, 0);
    wireTightener();
  }
};

TEST(NodeTightenerTest, BoundMultiplierLimitsTheRiseByTheGap) {
  // min 5 x + 90, x in [0, 10]; multiplier 5 on the lower bound: L = 90.
  LpInstance s;
  s.model.addFloatVariable(0, 10);
  QuadraticExpression f;
  f.constant = 90;
  f.linearTerms = {{0, 5.0}};
  s.model.objective.assign(f);
  s.model.finalize();
  s.wire();
  s.incumbent.value = 100;
  SolverSolution solution = resultOf(kSolverStatusOptimal, 90.0, {0.0});
  solution.objective = 90.0;
  solution.inequalityDuals = {5.0, 0.0};
  BbNode node(s.model.domain, 0, 0);
  node.decision.kind = BranchKind::Variable;
  s.tightener->runSbbt(node, solution);
  ASSERT_TRUE(s.model.domain.consistent);
  EXPECT_NEAR(s.tightener->sbbt()->gap, 10.0, 1e-12);
  EXPECT_LE(s.model.domain.upperBounds[0], 2.0 + 1e-12);
  EXPECT_GE(s.model.domain.upperBounds[0], 2.0);
  EXPECT_EQ(s.model.domain.lowerBounds[0], 0.0);
  EXPECT_EQ(s.statistics.errors.kktstatio, 0.0);
}

TEST(NodeTightenerTest, BoundWithinTheSquaredGapLimitClosesWithoutTightening) {
  LpInstance s;
  s.model.addFloatVariable(0, 10);
  QuadraticExpression f;
  f.constant = 90;
  f.linearTerms = {{0, 5.0}};
  s.model.objective.assign(f);
  s.model.finalize();
  s.wire();
  s.incumbent.value = 100;
  // 1e-9 relative below the cutoff: within gapLimit^2 = 1e-8.
  SolverSolution solution = resultOf(kSolverStatusOptimal, 100.0 - 1e-7, {0.0});
  solution.inequalityDuals = {5.0, 0.0};
  BbNode node(s.model.domain, 0, 0);
  node.decision.kind = BranchKind::Variable;
  s.tightener->runSbbt(node, solution);
  EXPECT_FALSE(s.model.domain.consistent);
  EXPECT_EQ(s.model.domain.upperBounds[0], 10.0);
  EXPECT_EQ(s.statistics.bb.infeasFbbt, 1);

  // 1e-6 relative below it is not.
  LpInstance t;
  t.model.addFloatVariable(0, 10);
  t.model.objective.assign(f);
  t.model.finalize();
  t.wire();
  t.incumbent.value = 100;
  SolverSolution open = resultOf(kSolverStatusOptimal, 100.0 - 1e-4, {0.0});
  open.inequalityDuals = {5.0, 0.0};
  t.tightener->runSbbt(node, open);
  EXPECT_TRUE(t.model.domain.consistent);
}

TEST(NodeTightenerTest, UnreadableMultipliersAreNotUsed) {
  LpInstance s;
  s.model.addFloatVariable(0, 10);
  QuadraticExpression f;
  f.constant = 90;
  f.linearTerms = {{0, 5.0}};
  s.model.objective.assign(f);
  s.model.finalize();
  s.wire();
  s.incumbent.value = 100;
  BbNode node(s.model.domain, 0, 0);
  node.decision.kind = BranchKind::Variable;
  // No bound multipliers (the layout of a solver that hands back none).
  SolverSolution none = resultOf(kSolverStatusOptimal, 90.0, {0.0});
  s.tightener->runSbbt(node, none);
  EXPECT_EQ(s.model.domain.upperBounds[0], 10.0);
  EXPECT_FALSE(s.tightener->sbbt()->canRead(none, nullptr));
  // A failed solve: its multipliers are not read.
  SolverSolution failed = resultOf(kSolverStatusFail, -kInf, {0.0});
  failed.inequalityDuals = {5.0, 0.0};
  s.tightener->runSbbt(node, failed);
  EXPECT_EQ(s.model.domain.upperBounds[0], 10.0);
  EXPECT_TRUE(s.model.domain.consistent);
}

// A model, its convex relaxation with the quadratic rows and the interior
// point over it, as the quadratic configuration wires them.
struct IpmInstance : TighteningInstance<IpmDualModel, NLPIpmSolver> {
  void wire() {
    relax(false);
    solver.emplace(&*dual, IpmParams::forDualBounding(*dual, parameters));
    wireTightener();
  }
};

// Random convex quadratics over [-3, 3]^2 with two linear rows, solved by
// the interior point over the relaxation: the duality-based tightening
// reads its multipliers and never cuts off a feasible grid point whose
// value is within the incumbent, taken a little above the grid's best.
TEST(NodeTightenerTest, InteriorPointMultipliersTightenWithoutCuttingOffGoodPoints) {
  std::mt19937_64 rng(20270105);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int tightenedTrials = 0;
  for (int trial = 0; trial < 30; ++trial) {
    IpmInstance s;
    s.model.addFloatVariable(-3, 3);
    s.model.addFloatVariable(-3, 3);
    const double a0 = 0.5 + 1.5 * u(rng), a1 = 0.5 + 1.5 * u(rng);
    const double c = (2.0 * u(rng) - 1.0) * std::sqrt(a0 * a1);
    const double b0 = 8.0 * u(rng) - 4.0, b1 = 8.0 * u(rng) - 4.0;
    QuadraticExpression f;
    f.constant = 1.0;
    f.linearTerms = {{0, b0}, {1, b1}};
    f.quadraticTerms = {{0, 0, a0}, {0, 1, c}, {1, 1, a1}};
    s.model.objective.assign(f);
    struct Row {
      double p, q, r;  // p x0 + q x1 + r <= 0
    };
    std::vector<Row> rows;
    for (int k = 0; k < 2; ++k) {
      const double p = 2.0 * u(rng) - 1.0, q = 2.0 * u(rng) - 1.0;
      const double x0 = 4.0 * u(rng) - 2.0, x1 = 4.0 * u(rng) - 2.0;
      rows.push_back({p, q, -(p * x0 + q * x1) - 0.5 * u(rng)});
      s.model.addLinearIneq2(p, 0, q, 1, rows.back().r);
    }
    s.model.finalize();
    s.wire();
    const auto value = [&](double x0, double x1) {
      return 1.0 + b0 * x0 + b1 * x1 + a0 * x0 * x0 + c * x0 * x1 + a1 * x1 * x1;
    };
    const auto feasible = [&](double x0, double x1) {
      for (const Row& r : rows) {
        if (r.p * x0 + r.q * x1 + r.r > 0.0) return false;
      }
      return true;
    };
    constexpr int kSteps = 240;
    double best = kInf;
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        const double x0 = -3.0 + 6.0 * i / kSteps, x1 = -3.0 + 6.0 * j / kSteps;
        if (feasible(x0, x1)) best = std::min(best, value(x0, x1));
      }
    }
    ASSERT_TRUE(std::isfinite(best));
    const double cutoff = best + 0.05 + 0.5 * (trial % 3);
    s.incumbent.value = cutoff;
    SolverSolution solution = s.solve();
    ASSERT_EQ(solution.status, kSolverStatusOptimal) << "trial " << trial;
    BbNode node(s.model.domain, 0, 0);
    node.decision.kind = BranchKind::Unbranched;
    s.tightener->runSbbt(node, solution);
    std::ostringstream instance;
    instance << "trial " << trial << ": " << a0 << " x0^2 + " << c << " x0x1 + " << a1 << " x1^2 + " << b0
             << " x0 + " << b1 << " x1 + 1, rows";
    for (const Row& r : rows) instance << " (" << r.p << ", " << r.q << ", " << r.r << ")";
    instance << ", cutoff " << cutoff;
    SCOPED_TRACE(instance.str());
    EXPECT_TRUE(s.tightener->sbbt()->canRead(solution, nullptr)) << s.tightener->sbbt()->lastSkipReason;
    EXPECT_TRUE(std::isfinite(s.tightener->sbbt()->gap));
    ASSERT_TRUE(s.model.domain.consistent);
    const std::vector<double>& lo = s.model.domain.lowerBounds;
    const std::vector<double>& hi = s.model.domain.upperBounds;
    if (lo[0] > -3.0 || lo[1] > -3.0 || hi[0] < 3.0 || hi[1] < 3.0) ++tightenedTrials;
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        const double x0 = -3.0 + 6.0 * i / kSteps, x1 = -3.0 + 6.0 * j / kSteps;
        if (!feasible(x0, x1) || value(x0, x1) > cutoff) continue;
        ASSERT_TRUE(lo[0] <= x0 && x0 <= hi[0] && lo[1] <= x1 && x1 <= hi[1])
            << "(" << x0 << ", " << x1 << ") of value " << value(x0, x1) << " cut off by [" << lo[0] << ", "
            << hi[0] << "] x [" << lo[1] << ", " << hi[1] << "]";
      }
    }
  }
  EXPECT_GE(tightenedTrials, 10);
}

TEST(NodeTightenerTest, MultipliersOffStationarityStillGiveAValidBound) {
  // min x0 + x1 over [0, 10]^2 with x0 + x1 >= 4 (row -x0 - x1 + 4 <= 0).
  // Honest multipliers: row 1, no bound multipliers; L = 4. A solver that
  // also claimed a lower-bound multiplier 1 on x0 would pretend L = 4 with
  // x0 <= gap; the residual -1 on x0 takes its box minimum -10 instead.
  LpInstance s;
  s.model.addFloatVariable(0, 10);
  s.model.addFloatVariable(0, 10);
  s.model.addLinearIneq2(-1, 0, -1, 1, 4);
  QuadraticExpression f;
  f.linearTerms = {{0, 1.0}, {1, 1.0}};
  s.model.objective.assign(f);
  s.model.finalize();
  s.wire();
  SolverSolution solution = resultOf(kSolverStatusOptimal, 4.0, {2.0, 2.0});
  solution.objective = 4.0;
  solution.inequalityDuals = {1.0, 1.0, 0.0, 0.0, 0.0};
  const double bound = s.tightener->sbbt()->computeLagrangianBound(solution);
  EXPECT_NEAR(bound, -6.0, 1e-12);
  EXPECT_EQ(s.tightener->sbbt()->maxStationarity, 1.0);
  solution.inequalityDuals = {1.0, 0.0, 0.0, 0.0, 0.0};
  EXPECT_NEAR(s.tightener->sbbt()->computeLagrangianBound(solution), 4.0, 1e-12);
}

TEST(NodeTightenerTest, TwoVariableRowKeepsItsRangeFromTheGap) {
  // x0 - x1 <= 0 with multiplier 2 and gap 4: x0 - x1 >= -2, so over
  // x0 in [0, 10], x1 in [5, 10] x0 >= 3.
  LpInstance s;
  s.model.addFloatVariable(0, 10);
  s.model.addFloatVariable(5, 10);
  s.model.finalize();
  s.wire();
  SBBTStructure& sbbt = *s.tightener->sbbt();
  sbbt.tightenTwoVariableRow(1.0, 0, -1.0, 1, 0.0, 2.0, 4.0);
  EXPECT_EQ(sbbt.relax2Visited, 1u);
  EXPECT_EQ(sbbt.relax2Active, 1u);
  EXPECT_NEAR(s.model.domain.lowerBounds[0], 3.0, 1e-12);
  EXPECT_LE(s.model.domain.lowerBounds[0], 3.0);
  // x1 <= x0 + 2 <= 12: nothing.
  EXPECT_EQ(s.model.domain.upperBounds[1], 10.0);
  // An empty row is not visited; a row without multiplier is visited only.
  sbbt.tightenTwoVariableRow(0.0, 0, 0.0, 1, 0.0, 2.0, 4.0);
  sbbt.tightenTwoVariableRow(1.0, 0, -1.0, 1, 0.0, 0.0, 4.0);
  EXPECT_EQ(sbbt.relax2Visited, 2u);
  EXPECT_EQ(sbbt.relax2Active, 1u);
}

// The disc x0^2 + x1^2 - 4 <= 0 over the box [lo0, hi0] x [lo1, hi1], the
// tightener wired to the interior point over its relaxation.
struct DiscInstance : IpmInstance {
  DiscInstance(double lo0, double hi0, double lo1, double hi1) {
    model.addFloatVariable(lo0, hi0);
    model.addFloatVariable(lo1, hi1);
    QuadraticExpression disc;
    disc.constant = -4.0;
    disc.quadraticTerms = {{0, 0, 1.0}, {1, 1, 1.0}};
    model.addQuadraticIneq(disc, false);
    model.finalize();
    wire();
    model.prepareQuadraticFunctions();
  }
};

TEST(NodeTightenerTest, QuadraticInequalityKeepsItsRangeFromTheGap) {
  // With multiplier lambda and gap g the disc keeps x0^2 + x1^2 - 4 within
  // [-g / lambda, 0]: every variable is tightened from the other's range.
  struct Case {
    std::string name;
    double box[4];  // lo0, hi0, lo1, hi1
    double lambda, g;
    double expected[4];
  };
  const double r2 = std::sqrt(2.0);
  const std::vector<Case> cases = {
      // x0^2 in [3 - 1, 4 - 0]: x0 >= sqrt 2; x1^2 in [3 - 4, 4 - 2]: x1 keeps its range.
      {"ring lifts x0", {0, 2, 0, 1}, 2.0, 2.0, {r2, 2, 0, 1}},
      // x0^2 in [3 - 1, 4 - 0.25]: both ends move.
      {"ring and disc", {0, 2, 0.5, 1}, 2.0, 2.0, {r2, std::sqrt(3.75), 0.5, 1}},
      {"ring on the negative side", {-2, 0, 0, 1}, 2.0, 2.0, {-2, -r2, 0, 1}},
      // x0^2 in [2 - 1, 4]: a weaker multiplier leaves a wider ring.
      {"weaker multiplier", {0, 2, 0, 1}, 1.0, 2.0, {1, 2, 0, 1}},
      // The ring's hole lies inside the range of x0: no interval excludes it.
      {"hole inside the range", {-2, 2, 0, 1}, 2.0, 2.0, {-2, 2, 0, 1}},
      // The activity [3.125, 3.92] - 4 lies within [-1, 0] already.
      {"activity within the range", {1.25, 1.4, 1.25, 1.4}, 2.0, 2.0, {1.25, 1.4, 1.25, 1.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscInstance s(c.box[0], c.box[1], c.box[2], c.box[3]);
    SBBTStructure& sbbt = *s.tightener->sbbt();
    std::uint64_t changes = 0;
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      changes = sbbt.tightenQuadraticInequality(s.model.quadraticIneqs[0], c.lambda, c.g);
    }
    ASSERT_TRUE(s.model.domain.consistent);
    const FactoredDomain& d = s.model.domain;
    const double got[4] = {d.lowerBounds[0], d.upperBounds[0], d.lowerBounds[1], d.upperBounds[1]};
    std::uint64_t moved = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(got[k], c.expected[k], 1e-9) << "end " << k;
      // Rounded outward: never past the exact bound.
      if (k % 2 == 0) {
        EXPECT_LE(got[k], c.expected[k]) << "end " << k;
      } else {
        EXPECT_GE(got[k], c.expected[k]) << "end " << k;
      }
      if (got[k] != c.box[k]) ++moved;
    }
    EXPECT_EQ(changes, (got[0] != c.box[0] || got[1] != c.box[1] ? 1u : 0u) +
                           (got[2] != c.box[2] || got[3] != c.box[3] ? 1u : 0u));
    EXPECT_EQ(changes != 0, moved != 0);
    EXPECT_EQ(sbbt.lastQuadraticTightened, changes);
    EXPECT_EQ(sbbt.lastQuadraticActive, 1u);
  }
}

TEST(NodeTightenerTest, QuadraticInequalityWithoutPositiveMultiplierTightensNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double lambda : {0.0, -0.0, -2.0, nan, -kInf}) {
    SCOPED_TRACE(lambda);
    // With multiplier 2 and gap 2 this box gives x0 >= sqrt 2.
    DiscInstance s(0, 2, 0, 1);
    SBBTStructure& sbbt = *s.tightener->sbbt();
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    EXPECT_EQ(sbbt.tightenQuadraticInequality(s.model.quadraticIneqs[0], lambda, 2.0), 0u);
    EXPECT_EQ(s.model.domain.lowerBounds[0], 0.0);
    EXPECT_EQ(s.model.domain.upperBounds[0], 2.0);
    EXPECT_EQ(s.model.domain.upperBounds[1], 1.0);
    EXPECT_EQ(sbbt.lastQuadraticActive, 0u);
  }
}

TEST(NodeTightenerTest, QuadraticInequalityMultiplierIsReadAfterTheRelationRows) {
  // min -x0 - x1 + y2 + y3 + x4 + x5 with x0^2 + x1^2 <= 2, y2 = x2^3,
  // y3 = exp(x3) and x4 x5 = 2: the disc's multiplier is 1 / 2 at
  // (1, 1), while the unary, power and product rows that come before it
  // in the interior point's rows take multipliers of their own.
  IpmInstance s;
  for (int k = 0; k < 2; ++k) s.model.addFloatVariable(0, 3);
  const std::uint64_t x2 = s.model.addFloatVariable(0.5, 2), y2 = s.model.addFloatVariable(-10, 10);
  const std::uint64_t x3 = s.model.addFloatVariable(0.5, 2), y3 = s.model.addFloatVariable(-10, 10);
  const std::uint64_t x4 = s.model.addFloatVariable(1, 2), x5 = s.model.addFloatVariable(1, 2);
  s.model.addOddPowerRelation(y2, x2, 1);
  s.model.addUnaryRelation(y3, x3, UnaryKind::Exp);
  s.model.addProductRelation(x4, x5, 2.0);
  QuadraticExpression disc;
  disc.constant = -2.0;
  disc.quadraticTerms = {{0, 0, 1.0}, {1, 1, 1.0}};
  s.model.addQuadraticIneq(disc, false);
  QuadraticExpression f;
  f.linearTerms = {{0, -1.0}, {1, -1.0}, {y2, 1.0}, {y3, 1.0}, {x4, 1.0}, {x5, 1.0}};
  s.model.objective.assign(f);
  s.model.finalize();
  s.wire();
  ASSERT_FALSE(s.relaxation->oddPowerOver.empty());
  ASSERT_FALSE(s.relaxation->productRelaxations.empty());
  ASSERT_FALSE(s.model.unaryRelations.empty());
  SolverSolution solution = s.solve();
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  SBBTStructure& sbbt = *s.tightener->sbbt();
  ASSERT_TRUE(std::isfinite(sbbt.computeLagrangianBound(solution))) << sbbt.lastSkipReason;
  EXPECT_NEAR(solution.values[0], 1.0, 1e-4);
  EXPECT_NEAR(sbbt.quadraticInequalityMultiplier(solution, 0), 0.5, 1e-3);
  EXPECT_EQ(sbbt.quadraticInequalityMultiplier(solution, 1), 0.0);  // no second row
}

// ---------------------------------------------------------------------------
// Oracles

// The feasible points of the model in its current box.
std::vector<std::vector<double>> feasibleNow(FactoredModel& model) {
  return enumeration::feasiblePoints(model, model.domain.lowerBounds, model.domain.upperBounds);
}

bool inBox(const FactoredDomain& domain, const std::vector<double>& x) {
  for (std::size_t v = 0; v < x.size(); ++v) {
    if (x[v] < domain.lowerBounds[v] - 1e-9 || x[v] > domain.upperBounds[v] + 1e-9) return false;
  }
  return true;
}

TEST(NodeTightenerTest, OracleBranchingKeepsEveryFeasiblePointOfTheChild) {
  std::mt19937 rng(20261231);
  enumeration::Shape shape;
  shape.maxVariables = 4;
  shape.maxLinearRows = 3;
  shape.quadraticRows = true;
  shape.relations = true;
  shape.objective = true;
  int checked = 0;
  for (int instance = 0; instance < 300; ++instance) {
    // The same instance plain, with dual fixing, and with probing.
    for (int variant = 0; variant < 3; ++variant) {
      const std::int32_t dbbt = variant == 1 ? 2 : 0;
      std::mt19937 copy = rng;
      NlpParameters parameters;
      parameters.dbbtLevel = dbbt;
      parameters.abbtLevel = variant == 2 ? 5 : 3;
      FactoredModel model(parameters);
      const std::string text = enumeration::generate(copy, shape, model);
      model.resetSearchStructures();
      if (variant == 2) rng = copy;
      const std::uint64_t n = model.nbVariables;
      std::mt19937 pickRng(static_cast<std::uint32_t>(instance));
      const std::uint64_t v = std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pickRng);
      const double l = model.domain.lowerBounds[v];
      const double u = model.domain.upperBounds[v];
      const double value = l + (u - l) * std::uniform_real_distribution<double>(0.0, 1.0)(pickRng);
      const std::int32_t direction = std::uniform_int_distribution<int>(0, 1)(pickRng) == 0 ? -1 : 1;
      // The child box, and its feasible points before the tightening.
      std::vector<double> lower = model.domain.lowerBounds;
      std::vector<double> upper = model.domain.upperBounds;
      if (direction < 0) {
        upper[v] = std::floor(value);
      } else {
        lower[v] = std::ceil(value);
      }
      const auto before = enumeration::feasiblePoints(model, lower, upper);
      const double best = enumeration::bestValue(model, before);

      MinlpStatistics statistics;
      BbContext context;
      context.model = &model;
      context.parameters = &parameters;
      context.statistics = &statistics;
      NodeTightener tightener(context);
      BbNode node(model.domain, 0, 0);
      node.decision.kind = BranchKind::Variable;
      node.decision.index = v;
      node.decision.value = value;
      node.direction = direction;
      tightener.tightenAfterBranching(node);
      const std::string where = text + "branch x" + std::to_string(v) + (direction < 0 ? " <= " : " >= ") +
                                std::to_string(value) + " dbbtLevel " + std::to_string(dbbt) +
                                " abbtLevel " + std::to_string(parameters.abbtLevel) + "\nbox" +
                                enumeration::boxText(model.domain);
      if (!model.domain.consistent) {
        EXPECT_TRUE(before.empty()) << where;
        continue;
      }
      for (std::size_t v2 = 0; v2 < n; ++v2) {
        ASSERT_GE(model.domain.lowerBounds[v2], lower[v2] - 1e-9) << where;
        ASSERT_LE(model.domain.upperBounds[v2], upper[v2] + 1e-9) << where;
      }
      if (dbbt == 0) {
        // Propagation and probing keep every feasible point of the child.
        for (const auto& x : before) EXPECT_TRUE(inBox(model.domain, x)) << where << "\nlost " << enumeration::pointText(x);
      } else {
        // Dual fixing keeps an optimal one.
        const auto after = feasibleNow(model);
        EXPECT_EQ(enumeration::bestValue(model, after), best) << where;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

// The branching oracle at integers far from 0: each variable's small box
// [o + l, o + u] sits at an offset o up to 2^48 in magnitude, the rows are
// drawn over the unshifted values and carried to the shifted ones (their
// constants exact in doubles), so that a relative width of 1e-9 spans whole
// units of most boxes. A child box whose ends are two integers holds both:
// x3 in [-3037000497, -3037000496] was once fixed at -3037000496, and a
// remainder of a product reading x3 lost its optimum 6 at the other end.
TEST(NodeTightenerTest, OracleBranchingFarFromZeroKeepsEveryIntegerOfTheChild) {
  std::mt19937 rng(20270104);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto offset = [&]() -> double {
    const double sign = pick(0, 1) == 0 ? -1.0 : 1.0;
    switch (pick(0, 4)) {
      case 0: return 0.0;
      case 1: return sign * static_cast<double>(std::uniform_int_distribution<std::int64_t>(1000000000, 4000000000)(rng));
      case 2: return sign * 3037000495.0;
      case 3: return sign * static_cast<double>(std::uniform_int_distribution<std::int64_t>(100000000000, 1000000000000)(rng));
      default: return sign * static_cast<double>(std::uniform_int_distribution<std::int64_t>(1LL << 40, 1LL << 48)(rng));
    }
  };
  int checked = 0;
  int farPairs = 0;
  for (int instance = 0; instance < 400; ++instance) {
    const int n = pick(2, 4);
    std::vector<double> offsets(static_cast<std::size_t>(n));
    std::vector<double> lows(static_cast<std::size_t>(n));
    std::vector<double> highs(static_cast<std::size_t>(n));
    std::ostringstream text;
    for (int v = 0; v < n; ++v) {
      offsets[v] = offset();
      lows[v] = offsets[v] + pick(-3, 0);
      highs[v] = offsets[v] + pick(1, 3);
      text << std::setprecision(17) << "x" << v << " in [" << lows[v] << ", " << highs[v] << "]\n";
    }
    struct Row {
      LinearExpression e;
      bool equality;
    };
    std::vector<Row> rows;
    for (int r = 0, count = pick(1, 3); r < count; ++r) {
      Row row;
      row.equality = pick(0, 3) == 0;
      double constant = pick(-4, 4);
      std::vector<bool> used(static_cast<std::size_t>(n), false);
      for (int k = 0, terms = pick(1, 3); k < terms; ++k) {
        const int v = pick(0, n - 1);
        if (used[v]) continue;
        used[v] = true;
        int a = 0;
        while (a == 0) a = pick(-3, 3);
        row.e.terms.push_back({static_cast<std::uint64_t>(v), static_cast<double>(a)});
        constant -= a * offsets[v];  // exact: below 2^52 in magnitude
      }
      row.e.constant = constant;
      text << (row.equality ? "eq: " : "ineq: ") << constant;
      for (const auto& t : row.e.terms) text << " + " << t.coefficient << " x" << t.variable;
      text << (row.equality ? " == 0\n" : " <= 0\n");
      rows.push_back(row);
    }
    QuadraticExpression objective;
    for (int v = 0; v < n; ++v) {
      if (pick(0, 2) != 0) objective.linearTerms.push_back({static_cast<std::uint64_t>(v), static_cast<double>(pick(-3, 3))});
    }
    const int v = pick(0, n - 1);
    // A branching value inside the box: fractional, or an integer read one
    // unit in the last place off, as a relaxation point far from 0 gives.
    const double l = lows[v];
    const double u = highs[v];
    const double whole = l + pick(0, static_cast<int>(u - l) - 1);
    const int kind = pick(0, 2);
    const double value = kind == 0   ? whole + 0.5
                         : kind == 1 ? std::nextafter(whole + 1.0, l)
                                     : std::nextafter(whole, u);
    const std::int32_t direction = pick(0, 1) == 0 ? -1 : 1;
    for (int variant = 0; variant < 3; ++variant) {
      NlpParameters parameters;
      parameters.dbbtLevel = variant == 1 ? 2 : 0;
      parameters.abbtLevel = variant == 2 ? 5 : 3;
      FactoredModel model(parameters);
      for (int k = 0; k < n; ++k) model.addIntVariable(lows[k], highs[k]);
      for (const Row& row : rows) {
        if (row.equality) {
          model.addLinearEq(row.e);
        } else {
          model.addLinearIneq(row.e);
        }
      }
      model.objective.assign(objective);
      model.finalize();
      model.resetSearchStructures();
      std::vector<double> lower = model.domain.lowerBounds;
      std::vector<double> upper = model.domain.upperBounds;
      if (direction < 0) {
        upper[v] = std::floor(value);
      } else {
        lower[v] = std::ceil(value);
      }
      if (upper[v] - lower[v] == 1.0 && std::fabs(lower[v]) >= 1e9) ++farPairs;
      const auto before = enumeration::feasiblePoints(model, lower, upper);
      const double best = enumeration::bestValue(model, before);

      MinlpStatistics statistics;
      BbContext context;
      context.model = &model;
      context.parameters = &parameters;
      context.statistics = &statistics;
      NodeTightener tightener(context);
      BbNode node(model.domain, 0, 0);
      node.decision.kind = BranchKind::Variable;
      node.decision.index = static_cast<std::uint64_t>(v);
      node.decision.value = value;
      node.direction = direction;
      tightener.tightenAfterBranching(node);
      std::ostringstream where;
      where << std::setprecision(17) << "instance " << instance << "\n"
            << text.str() << "branch x" << v << (direction < 0 ? " <= " : " >= ") << value << " dbbtLevel "
            << parameters.dbbtLevel << " abbtLevel " << parameters.abbtLevel << "\nbox";
      for (int k = 0; k < n; ++k) {
        where << " x" << k << " [" << model.domain.lowerBounds[k] << ", " << model.domain.upperBounds[k] << "]";
      }
      if (!model.domain.consistent) {
        EXPECT_TRUE(before.empty()) << where.str();
        continue;
      }
      for (int k = 0; k < n; ++k) {
        ASSERT_GE(model.domain.lowerBounds[k], lower[k]) << where.str();
        ASSERT_LE(model.domain.upperBounds[k], upper[k]) << where.str();
      }
      if (parameters.dbbtLevel == 0) {
        // Propagation and probing keep every feasible point of the child,
        // whole numbers compared exactly.
        for (const auto& x : before) {
          bool inside = true;
          for (int k = 0; k < n; ++k) {
            inside = inside && x[k] >= model.domain.lowerBounds[k] && x[k] <= model.domain.upperBounds[k];
          }
          if (inside) continue;
          std::ostringstream lost;
          lost << std::setprecision(17) << "\nlost (";
          for (int k = 0; k < n; ++k) lost << (k ? ", " : "") << x[k];
          ADD_FAILURE() << where.str() << lost.str() << ")";
          break;
        }
      } else {
        // Dual fixing keeps an optimal one.
        EXPECT_EQ(enumeration::bestValue(model, feasibleNow(model)), best) << where.str();
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 400);
  // The draw reaches the children that hold two integers far from 0.
  EXPECT_GT(farPairs, 50);
}

TEST(NodeTightenerTest, OracleDualityTighteningKeepsEveryPointBelowTheCutoff) {
  std::mt19937 rng(777);
  enumeration::Shape shape;
  shape.maxVariables = 4;
  shape.maxLinearRows = 3;
  shape.relations = true;
  shape.objective = true;
  int tightened = 0;
  int checked = 0;
  for (int instance = 0; instance < 2000; ++instance) {
    LpInstance s;
    const std::string text = enumeration::generate(rng, shape, s.model);
    if (s.model.objective.nbQuadratic != 0) continue;
    s.wire();
    const std::vector<double> lower = s.model.domain.lowerBounds;
    const std::vector<double> upper = s.model.domain.upperBounds;
    const auto points = feasibleNow(s.model);
    SolverSolution solution = s.solve();
    if (solution.status != kSolverStatusOptimal || !std::isfinite(solution.dualBound)) continue;
    // A cutoff somewhat above the LP bound, so that there is a gap to use.
    const double extra = std::uniform_int_distribution<int>(0, 4)(rng);
    s.incumbent.value = solution.dualBound + extra;
    // Every other instance gets its multipliers scrambled, as a stale or
    // inexact solve would leave them: the bound they give must hold all
    // the same.
    const bool scrambled = instance % 2 == 1;
    if (scrambled) {
      std::uniform_real_distribution<double> factor(0.0, 2.0);
      for (double& y : solution.inequalityDuals) y = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? factor(rng) : y * factor(rng);
      for (double& y : solution.equalityDuals) y *= factor(rng);
    }
    BbNode node(s.model.domain, 0, 0);
    node.decision.kind = BranchKind::Variable;
    s.tightener->runSbbt(node, solution);
    const std::string where = text + "cutoff " + std::to_string(s.incumbent.value) +
                              (scrambled ? " scrambled multipliers" : "") + "\nbox" +
                              enumeration::boxText(s.model.domain);
    bool changed = !s.model.domain.consistent;
    for (std::size_t v = 0; v < lower.size(); ++v) {
      changed = changed || s.model.domain.lowerBounds[v] != lower[v] || s.model.domain.upperBounds[v] != upper[v];
    }
    if (changed) ++tightened;
    for (const auto& x : points) {
      if (enumeration::objectiveValue(s.model, x) > s.incumbent.value) continue;
      // A point at the cutoff within gapLimit^2 may go with a closed node.
      if (!s.model.domain.consistent) {
        EXPECT_GE(enumeration::objectiveValue(s.model, x),
                  s.incumbent.value - 1e-8 * std::max(1.0, std::fabs(s.incumbent.value)))
            << where << "\nlost " << enumeration::pointText(x);
        continue;
      }
      EXPECT_TRUE(inBox(s.model.domain, x)) << where << "\nlost " << enumeration::pointText(x);
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(tightened, 10);
}

// Random convex QCQPs over [-3, 3]^2: a linear objective with a small
// convex part, two ellipses (x - c)'A(x - c) <= r and sometimes a linear
// row, solved by the interior point over the relaxation. The duality-based
// tightening, its quadratic rows included, never cuts off a feasible grid
// point whose value is within the incumbent. The oracle is shown to catch
// a wrong range: the quadratic rows tightened once more with a quarter of
// the gap (a range [-g / (4 lambda), 0], too narrow) cut off good points.
struct Ellipse {
  double a0, c, a1, x0, x1, r;  // a0 (u0)^2 + c u0 u1 + a1 (u1)^2 - r, u = x - (x0, x1)
  double at(double p0, double p1) const {
    const double u0 = p0 - x0, u1 = p1 - x1;
    return a0 * u0 * u0 + c * u0 * u1 + a1 * u1 * u1 - r;
  }
};

TEST(NodeTightenerTest, OracleQuadraticRowsKeepEveryPointBelowTheCutoff) {
  std::mt19937_64 rng(20270102);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int quadraticTightened = 0;
  int plantedCaught = 0;
  int checked = 0;
  constexpr int kSteps = 240;
  const auto coordinate = [](int i) { return -3.0 + 6.0 * i / kSteps; };
  for (int trial = 0; trial < 200; ++trial) {
    IpmInstance s;
    s.model.addFloatVariable(-3, 3);
    s.model.addFloatVariable(-3, 3);
    const double b0 = 4.0 * u(rng) - 2.0, b1 = 4.0 * u(rng) - 2.0;
    const double w = 0.2 * u(rng);
    QuadraticExpression f;
    f.linearTerms = {{0, b0}, {1, b1}};
    if (w > 0.1) f.quadraticTerms = {{0, 0, w}, {1, 1, w}};
    s.model.objective.assign(f);
    std::vector<Ellipse> ellipses;
    for (int k = 0; k < 2; ++k) {
      Ellipse e;
      e.a0 = 0.5 + u(rng);
      e.a1 = 0.5 + u(rng);
      e.c = (2.0 * u(rng) - 1.0) * std::sqrt(e.a0 * e.a1);
      e.x0 = 2.0 * u(rng) - 1.0;
      e.x1 = 2.0 * u(rng) - 1.0;
      e.r = 1.0 + 2.0 * u(rng);
      ellipses.push_back(e);
      QuadraticExpression q;
      q.constant = e.a0 * e.x0 * e.x0 + e.c * e.x0 * e.x1 + e.a1 * e.x1 * e.x1 - e.r;
      q.linearTerms = {{0, -2.0 * e.a0 * e.x0 - e.c * e.x1}, {1, -2.0 * e.a1 * e.x1 - e.c * e.x0}};
      q.quadraticTerms = {{0, 0, e.a0}, {0, 1, e.c}, {1, 1, e.a1}};
      s.model.addQuadraticIneq(q, false);
    }
    const bool withRow = trial % 2 == 1;
    const double p = 2.0 * u(rng) - 1.0, q = 2.0 * u(rng) - 1.0, rowConstant = -0.5 * u(rng);
    if (withRow) s.model.addLinearIneq2(p, 0, q, 1, rowConstant);
    s.model.finalize();
    s.wire();
    const auto value = [&](double x0, double x1) {
      return b0 * x0 + b1 * x1 + (w > 0.1 ? w * (x0 * x0 + x1 * x1) : 0.0);
    };
    const auto feasible = [&](double x0, double x1) {
      for (const Ellipse& e : ellipses) {
        if (e.at(x0, x1) > 0.0) return false;
      }
      return !withRow || p * x0 + q * x1 + rowConstant <= 0.0;
    };
    double best = kInf;
    double argmin[2] = {0.0, 0.0};
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        const double x0 = coordinate(i), x1 = coordinate(j);
        if (feasible(x0, x1) && value(x0, x1) < best) {
          best = value(x0, x1);
          argmin[0] = x0;
          argmin[1] = x1;
        }
      }
    }
    if (!std::isfinite(best)) continue;  // the two ellipses do not meet on the grid
    const double cutoff = best + 0.005 * (1 + 4 * (trial % 3));
    s.incumbent.value = cutoff;
    // The root's propagation as the search runs it, so that the rows' own
    // tightening is done before the multipliers are used; then, but for
    // every fourth trial, one or two branchings near the best point, each
    // propagated.
    BbNode node(s.model.domain, 0, 0);
    node.decision.kind = BranchKind::Unbranched;
    s.tightener->tightenAfterBranching(node);
    ASSERT_TRUE(s.model.domain.consistent);
    std::string branch = "root";
    const int branchings = trial % 4 == 0 ? 0 : trial % 4 == 1 ? 1 : 2;
    for (int b = 0; b < branchings && s.model.domain.consistent; ++b) {
      const std::uint64_t v = static_cast<std::uint64_t>((trial + b) % 2);
      node.decision.kind = BranchKind::Variable;
      node.decision.index = v;
      node.decision.value = argmin[v] + 0.6 * u(rng) - 0.3;
      node.direction = u(rng) < 0.5 ? -1 : 1;
      branch += ", x" + std::to_string(v) + (node.direction < 0 ? " <= " : " >= ") +
                std::to_string(node.decision.value);
      s.tightener->tightenAfterBranching(node);
    }
    if (!s.model.domain.consistent) continue;
    s.relaxation->updateForBounds();
    s.dual->refreshBounds();
    // The node's box: its good points must stay.
    const std::vector<double> nodeLower = s.model.domain.lowerBounds;
    const std::vector<double> nodeUpper = s.model.domain.upperBounds;
    std::ostringstream instance;
    instance << "trial " << trial << ": min " << b0 << " x0 + " << b1 << " x1 + " << (w > 0.1 ? w : 0.0)
             << " |x|^2, ellipses";
    for (const Ellipse& e : ellipses) {
      instance << " (" << e.a0 << ", " << e.c << ", " << e.a1 << ", centre " << e.x0 << ", " << e.x1 << ", r "
               << e.r << ")";
    }
    if (withRow) instance << ", row " << p << " x0 + " << q << " x1 + " << rowConstant << " <= 0";
    instance << ", cutoff " << cutoff << ", " << branch;
    SCOPED_TRACE(instance.str());
    SolverSolution solution = s.solve();
    if (solution.status != kSolverStatusOptimal) continue;
    s.tightener->runSbbt(node, solution);
    SBBTStructure& sbbt = *s.tightener->sbbt();
    ASSERT_TRUE(sbbt.canRead(solution, nullptr)) << sbbt.lastSkipReason;
    // The first good grid point of the node that the box lost, if any; a
    // closed node loses them all but for those within gapLimit^2 of the
    // cutoff.
    const auto cut = [&]() -> std::string {
      const FactoredDomain& d = s.model.domain;
      const std::vector<double>& lo = d.lowerBounds;
      const std::vector<double>& hi = d.upperBounds;
      const double closedBelow = cutoff - 1e-8 * std::max(1.0, std::fabs(cutoff));
      for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
          const double x0 = coordinate(i), x1 = coordinate(j);
          if (!feasible(x0, x1) || value(x0, x1) > cutoff) continue;
          if (x0 < nodeLower[0] || x0 > nodeUpper[0] || x1 < nodeLower[1] || x1 > nodeUpper[1]) continue;
          if (!d.consistent && value(x0, x1) >= closedBelow) continue;
          if (d.consistent && lo[0] <= x0 && x0 <= hi[0] && lo[1] <= x1 && x1 <= hi[1]) continue;
          std::ostringstream out;
          out << "(" << x0 << ", " << x1 << ") of value " << value(x0, x1) << " cut off by [" << lo[0] << ", "
              << hi[0] << "] x [" << lo[1] << ", " << hi[1] << "]" << (d.consistent ? "" : ", node closed");
          return out.str();
        }
      }
      return "";
    };
    const std::string lost = cut();
    ASSERT_EQ(lost, "");
    ++checked;
    if (!s.model.domain.consistent) continue;
    if (sbbt.lastQuadraticTightened > 0) ++quadraticTightened;
    // The planted error: the same rows with a quarter of the gap.
    const double g = sbbt.gap;
    std::uint64_t planted = 0;
    {
      s.model.prepareQuadraticFunctions();
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      for (std::size_t k = 0; k < s.model.quadraticIneqs.size(); ++k) {
        planted += sbbt.tightenQuadraticInequality(s.model.quadraticIneqs[k],
                                                   sbbt.quadraticInequalityMultiplier(solution, k), 0.25 * g);
      }
    }
    if (planted > 0 && s.model.domain.consistent && !cut().empty()) ++plantedCaught;
  }
  // Of 200 trials, 122 nodes checked, 14 of them tightened by the quadratic
  // rows and 19 caught with the planted error.
  EXPECT_GE(checked, 100);
  EXPECT_GE(quadraticTightened, 8);
  EXPECT_GE(plantedCaught, 8);
}

}  // namespace vorlan::node_tightener_test
