// The solution handler: points of a presolved model mapped back through the
// postsolve stack, evaluated on the DFF, published only when the DFF
// accepts them (a rejected point is counted and traced), the listeners'
// comparisons, the error maxima, and an oracle over random presolved
// models: every published point satisfies the DFF.
#include "nonlinear/minlp/heuristics/SolutionHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../factored/RandomLinearQuadraticDff.h"
#include "HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/model/ViolationStatistics.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan::solution_handler_test {

using heuristic_test_support::kInf;
using heuristic_test_support::RecordingListener;
using heuristic_test_support::TraceLines;

// The knapsack DFF (b0, b1, b2, y) and a presolved model of it in which b2
// was fixed to 0 and removed: variables (b0, b1, y), objective
// -3 b0 - 2 b1 - y + offset.
struct Presolved {
  // The body adds the variables first, because the objective refers to them by position (0 is b0,
  // 1 is b1, 2 is y), and finalizes the model after the objective is assigned. A nonzero offset
  // makes the factored objective differ from that of the DFF by a known amount.
  explicit Presolved(double offset = 0.0) : dff(heuristic_test_support::knapsackDff()), point(*dff) {
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(0.0, 3.0);
    QuadraticExpression objective;
    objective.constant = offset;
    objective.linearTerms = {{0, -3.0}, {1, -2.0}, {2, -1.0}};
    model.objective.assign(objective);
    model.finalize();
    // The records are pushed in the order of the reductions and undone from the last to the first.
    // The point (1, 0, 1) is first spread over positions 0, 1 and 3 of four, then position 2
    // receives its fixed 0, which gives (1, 0, 0, 1). Swapping the two pushes would apply the
    // fixing in the wrong index space.
    postsolve.push(std::make_unique<VariablesFixer>(std::vector<std::uint64_t>{2}, std::vector<double>{0.0}));
    postsolve.push(std::make_unique<VariablesReorderer>(std::vector<std::uint64_t>{0, 1, 3}, false, 4, 3));
    context.dff = dff.get();
    context.objectiveIndex = 0;
    context.objectiveNode = dff->objectives[0];
  }
  SolutionHandler& handler() {
    // The handler is built on first use, so a test can still adjust the parameters or the context
    // before its first call. Later calls return the same object, and its counters accumulate over
    // a test.
    if (!handler_) handler_ = std::make_unique<SolutionHandler>(model, context, point, postsolve, statistics);
    return *handler_;
  }

  // The order of the members matters: point is constructed from dff, and model from parameters, so
  // each source has to be declared before its user.
  std::unique_ptr<LightDff> dff;
  DffSolution point;
  NlpParameters parameters;
  FactoredModel model{parameters};
  PostsolveStack postsolve;
  DffObjectiveContext context;
  MinlpStatistics statistics;

private:
  // Declared last and so destroyed first, while the model, the point and the other objects it was
  // built from still exist.
  std::unique_ptr<SolutionHandler> handler_;
};

// A dual callback with a fixed cutoff.
class FixedCutoff final : public FactoredModel::DualCallback {
public:
  explicit FixedCutoff(double cutoff) : cutoff(cutoff) {}
  double objectiveCutoff() override { return cutoff; }
  void onObjectiveLowerBound(double) override {}
  double cutoff;
};

TEST(SolutionHandlerTest, MapsThroughThePostsolveStackAndFitsTheNodes) {
  Presolved p;
  EXPECT_EQ(p.handler().mapToDffVariables({1.0, 0.0, 1.0}), (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
  // Presolved integers are rounded, then clamped into the DFF bounds.
  EXPECT_EQ(p.handler().mapToDffVariables({0.9999996, 0.2, 7.0}), (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
  // Values outside the bounds are pulled to the nearest one, -4 and -1 both to 0, and the tie 0.5
  // rounds up to 1.
  EXPECT_EQ(p.handler().mapToDffVariables({-4.0, 0.5, -1.0}), (std::vector<double>{0.0, 1.0, 0.0, 0.0}));
}

struct PointCase {
  const char* name;
  // In the order of the presolved model: b0, b1, y.
  std::vector<double> x;
  bool published;
  double dffObjective;
  std::uint64_t violations;
  bool notified;  // by a listener whose best value is -5
};

TEST(SolutionHandlerTest, PublishesOnlyWhatTheDffAccepts) {
  Presolved p;
  p.model.setTraceLevel(2);
  TraceLines trace(p.model);
  // The best value -5 lies between the objectives of the table, so that some accepted points
  // improve on it and others do not.
  RecordingListener listener(p.point, -5.0);
  p.handler().addCallback(&listener);
  // The cutoff differs on purpose from the objective -6 of the only point that is notified. The
  // bound checked at the end can then only have come from the dual callback.
  FixedCutoff cutoff(-5.5);
  p.model.dualCallbacks.push_back(&cutoff);
  // The objective is -3 b0 - 2 b1 - y. The second point has b0 + b1 = 2 > 1 and the last has y +
  // b0 = 1 < 2, so each breaks one row. In the third, y = 7 is clamped to 3 and the value becomes
  // -3 - 3 = -6, better than -5. The fourth gives exactly -5: it is published, but an equal value
  // does not notify the listener.
  const PointCase cases[] = {
      {"feasible, worse than the listener", {1.0, 0.0, 1.0}, true, -4.0, 0, false},
      {"packing row violated", {1.0, 1.0, 1.0}, false, -6.0, 1, false},
      {"rounded and clamped, better", {0.9999996, 0.0, 7.0}, true, -6.0, 0, true},
      {"equal to the listener", {1.0, 0.0, 2.0}, true, -5.0, 0, false},
      {"covering row violated", {0.0, 0.0, 1.0}, false, -1.0, 1, false},
  };
  // One handler serves the whole table, so the expected counts are running totals over the cases
  // seen so far.
  std::uint64_t published = 0;
  std::uint64_t rejected = 0;
  std::size_t notified = 0;
  for (const PointCase& c : cases) {
    double objective = 0.0;
    ViolationStatistics statistics;
    // The value 99 is one no case expects, so a count that the handler failed to write would show
    // up. The same holds for the DFF violations below.
    statistics.nbViolations = 99;
    double dffObjective = 0.0;
    std::uint64_t violations = 99;
    p.handler().handleFactoredSolution(c.x, &objective, &statistics, &dffObjective, &violations);
    published += c.published ? 1 : 0;
    rejected += c.published ? 0 : 1;
    notified += c.notified ? 1 : 0;
    // The objective is reported for rejected points as well, such as -6 for the violated packing
    // row.
    EXPECT_EQ(dffObjective, c.dffObjective) << c.name;
    EXPECT_EQ(violations, c.violations) << c.name;
    EXPECT_EQ(statistics.nbViolations, 0u) << c.name;  // the presolved model has no rows
    EXPECT_EQ(p.handler().nbPublished, published) << c.name;
    EXPECT_EQ(p.handler().nbRejected, rejected) << c.name;
    // The feasible count follows publication and not notification: it also grows for points that
    // do not improve on the listener.
    EXPECT_EQ(p.statistics.bb.feasible, static_cast<std::int64_t>(published)) << c.name;
    EXPECT_EQ(listener.received.size(), notified) << c.name;
  }
  EXPECT_EQ(p.handler().nbEvaluated, 5u);
  ASSERT_EQ(listener.received.size(), 1u);
  EXPECT_EQ(listener.received[0], (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
  // The notification lowered the objective cutoff to the dual callbacks'.
  EXPECT_EQ(p.model.domain.objectiveUpperBound, -5.5);
  // Only the two rejections leave a line. Both miss their row by 1: the packing sum is 2 against
  // at most 1, the covering sum 1 against at least 2.
  const std::vector<std::string> expected = {"Solution rejected by the model check : 1 violations, max 1\n",
                                             "Solution rejected by the model check : 1 violations, max 1\n"};
  EXPECT_EQ(trace.lines, expected);
  // The cutoff object is declared after p and so destroyed before it. Clearing the list keeps the
  // model from holding a pointer to a dead object.
  p.model.dualCallbacks.clear();
}

// A rejected point better than the incumbent goes to the repair (the LP of
// its integers, here a table) and is published when the repaired point has
// no violation; a worse one is not offered, and a failed or still violating
// repair leaves the rejection.
TEST(SolutionHandlerTest, RejectedPointsThatWouldImproveAreRepaired) {
  struct RepairCase {
    const char* name;
    std::vector<double> x;  // presolved (b0, b1, y)
    // An empty optional stands for a repair that fails. The case that must not be offered still
    // carries a valid point, so a wrong call to the repair would lead to a visible publication.
    std::optional<std::vector<double>> repaired;  // DFF variables (b0, b1, b2, y)
    bool offered;
    bool published;
  };
  const RepairCase cases[] = {
      {"packing row violated, repaired", {1.0, 1.0, 1.0}, std::vector<double>{1.0, 0.0, 0.0, 3.0}, true, true},
      {"covering row violated, worse than the incumbent", {0.0, 0.0, 1.0}, std::vector<double>{1.0, 0.0, 0.0, 3.0},
       false, false},
      {"no repair found", {1.0, 1.0, 1.0}, std::nullopt, true, false},
      {"the repair still violates a row", {1.0, 1.0, 1.0}, std::vector<double>{1.0, 1.0, 0.0, 3.0}, true, false},
  };
  for (const RepairCase& c : cases) {
    // A fresh setup per case lets the counters be compared with plain 0 or 1.
    Presolved p;
    p.model.setTraceLevel(2);
    TraceLines trace(p.model);
    // The incumbent is -5. The point (1, 1, 1) has objective -6 and would improve on it; (0, 0, 1)
    // has -1 and would not, so it is rejected without a repair attempt.
    RecordingListener listener(p.point, -5.0);
    p.handler().addCallback(&listener);
    int offered = 0;
    // The handler is given the address of this function object, which therefore has to exist as a
    // named variable for as long as points are handled. Passing the lambda itself would not match
    // the pointer type.
    const std::function<std::optional<std::vector<double>>(const std::vector<double>&)> repair =
        [&](const std::vector<double>& values) -> std::optional<std::vector<double>> {
      ++offered;
      if (!c.repaired) return std::nullopt;
      // The vector is indexed by DFF node, not by variable position, hence the step through
      // dff->variables. Only the variable nodes are overwritten; the other nodes keep the values
      // of the rejected point.
      std::vector<double> moved = values;
      for (std::size_t i = 0; i < p.dff->variables.size(); ++i) moved[p.dff->variables[i]] = (*c.repaired)[i];
      return moved;
    };
    p.handler().repair = &repair;
    std::uint64_t violations = 99;
    p.handler().handleFactoredSolution(c.x, nullptr, nullptr, nullptr, &violations);
    EXPECT_EQ(offered, c.offered ? 1 : 0) << c.name;
    // A failed repair reports the point as it came.
    EXPECT_EQ(violations, c.published ? 0u : 1u) << c.name;
    EXPECT_EQ(p.handler().nbPublished, c.published ? 1u : 0u) << c.name;
    // A repaired point counts both as published and as repaired, and not as rejected.
    EXPECT_EQ(p.handler().nbRepaired, c.published ? 1u : 0u) << c.name;
    EXPECT_EQ(p.handler().nbRejected, c.published ? 0u : 1u) << c.name;
    if (c.published) {
      ASSERT_EQ(listener.received.size(), 1u) << c.name;
      EXPECT_EQ(listener.received[0], *c.repaired) << c.name;
      // The line gives the violation of the point before its repair, and it takes the place of the
      // rejection line.
      EXPECT_EQ(trace.lines, (std::vector<std::string>{"Solution repaired by the LP of its integers : 1 violations, max 1\n"}))
          << c.name;
    } else {
      EXPECT_TRUE(listener.received.empty()) << c.name;
    }
  }
}

TEST(SolutionHandlerTest, RejectionIsQuietBelowTraceLevelTwo) {
  Presolved p;
  p.model.setTraceLevel(1);
  TraceLines trace(p.model);
  p.handler().handleFactoredSolution({1.0, 1.0, 1.0}, nullptr, nullptr, nullptr, nullptr);
  // The trace level silences the message only; the rejection is still counted.
  EXPECT_EQ(p.handler().nbRejected, 1u);
  EXPECT_TRUE(trace.lines.empty());
}

TEST(SolutionHandlerTest, FactoredObjectiveAndErrorMaxima) {
  Presolved p(0.5);
  double objective = 0.0;
  p.handler().handleFactoredSolution({1.0, 0.0, 1.0}, &objective, nullptr, nullptr, nullptr);
  // The factored objective includes the offset: -3 - 1 + 0.5 = -3.5, while the DFF itself gives
  // -4.
  EXPECT_EQ(objective, -3.5);
  // |-4 - (-3.5)| / 4.
  EXPECT_EQ(p.statistics.errors.reinjObj, 0.125);
  EXPECT_EQ(p.statistics.errors.reinjMax, 0.0);
  EXPECT_EQ(p.statistics.errors.reinjNb, 0.0);
  // A point the DFF rejects while the factored model accepts it raises the
  // violation maxima.
  p.handler().handleFactoredSolution({1.0, 1.0, 1.0}, nullptr, nullptr, nullptr, nullptr);
  // The packing sum 2 exceeds its limit 1 by 1, in a single row, so both the largest violation and
  // the number of violations become 1.
  EXPECT_EQ(p.statistics.errors.reinjMax, 1.0);
  EXPECT_EQ(p.statistics.errors.reinjNb, 1.0);
  EXPECT_EQ(p.statistics.errors.reinjWeird, 0.0);
  // The second point has -6 in the DFF and -5.5 in the factored model, an error of 0.5 / 6, about
  // 0.083. That is below 0.125, so the maximum stays.
  EXPECT_EQ(p.statistics.errors.reinjObj, 0.125);
}

TEST(SolutionHandlerTest, NoErrorMaximaWithoutAnExactReformulation) {
  Presolved p(0.5);
  // Set before the first call of handler(). The two points are those that raise the maxima in the
  // test above, here in the opposite order.
  p.context.nbRelaxedNodes = 1;
  p.handler().handleFactoredSolution({1.0, 1.0, 1.0}, nullptr, nullptr, nullptr, nullptr);
  p.handler().handleFactoredSolution({1.0, 0.0, 1.0}, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p.statistics.errors.reinjObj, 0.0);
  EXPECT_EQ(p.statistics.errors.reinjMax, 0.0);
  EXPECT_EQ(p.statistics.errors.reinjNb, 0.0);
  // Only the error records are held back; the feasible point is published as usual.
  EXPECT_EQ(p.handler().nbPublished, 1u);
}

TEST(SolutionHandlerTest, DffSolutionsAreFittedThenChecked) {
  Presolved p;
  RecordingListener listener(p.point, kInf);
  p.handler().addCallback(&listener);
  double dffObjective = 0.0;
  std::uint64_t violations = 99;
  // These values are in DFF order, b0, b1, b2, y, and skip the postsolve stack. Rounding takes 0.4
  // to 0 and 3.7 to 4, which the bound of y cuts to 3, so the objective is -3 - 3 = -6.
  p.handler().handleDffSolution({1.0, 0.0, 0.4, 3.7}, &dffObjective, &violations);
  EXPECT_EQ(dffObjective, -6.0);
  EXPECT_EQ(violations, 0u);
  p.handler().handleDffSolution({1.0, 1.0, 0.0, 3.0}, &dffObjective, &violations);
  EXPECT_EQ(violations, 1u);
  ASSERT_EQ(listener.received.size(), 1u);
  EXPECT_EQ(listener.received[0], (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
  EXPECT_EQ(p.handler().nbRejected, 1u);
}

TEST(SolutionHandlerTest, FastModeComparesObjectiveVectors) {
  Presolved p;
  p.parameters.fastBoundsMode = true;
  RecordingListener listener(p.point, -100.0);  // its value is not read in fast mode
  // The first point has objective -4 and loses against -5; the second has -6 and wins. If the
  // value -100 were compared instead, neither point would be notified.
  listener.bestObjectives = {-5.0};
  p.handler().addCallback(&listener);
  p.handler().handleFactoredSolution({1.0, 0.0, 1.0}, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(listener.received.empty());
  p.handler().handleFactoredSolution({1.0, 0.0, 3.0}, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(listener.received.size(), 1u);
}

// Objective 0 minimises b0 + b1, objective 1 maximises y.
std::unique_ptr<LightDff> twoObjectiveDff() {
  heuristic_test_support::DffTestBuilder b;
  const auto b0 = b.intVar(0, 1);
  const auto b1 = b.intVar(0, 1);
  const auto y = b.intVar(0, 9);
  b.objective(b.add(heuristic_test_support::N::Sum, {b0, b1}, {0}), true);
  // The last argument gives the direction: false makes this objective a maximisation, true above a
  // minimisation.
  b.objective(b.add(heuristic_test_support::N::Sum, {y}, {0}), false);
  return b.build();
}

struct LexCase {
  const char* name;
  std::uint32_t objectiveIndex;
  std::vector<double> values;  // of objectives 0 and 1
  std::vector<double> best;
  bool better;
};

TEST(SolutionHandlerTest, LexicographicComparison) {
  const std::unique_ptr<LightDff> dff = twoObjectiveDff();
  // Objectives are first compared in order with a tolerance, each in its own direction. In the
  // third row 1 and 1 + 1e-7 tie, and the second objective decides: 5 is worse than 9 when
  // maximised. If all tie, a second pass compares exactly, so 1 beats 1 + 1e-7 when the second
  // values are equal. Objectives before the selected one are not looked at.
  const LexCase cases[] = {
      {"first objective smaller", 0, {1.0, 5.0}, {2.0, 0.0}, true},
      {"first objective larger", 0, {2.0, 5.0}, {1.0, 9.0}, false},
      {"tie on the first, maximised second smaller", 0, {1.0, 5.0}, {1.0 + 1e-7, 9.0}, false},
      {"tie on the first, maximised second larger", 0, {1.0, 9.0}, {1.0, 5.0}, true},
      {"all within tolerance, exact first decides", 0, {1.0, 5.0}, {1.0 + 1e-7, 5.0}, true},
      {"all within tolerance, exact first is worse", 0, {1.0 + 1e-7, 5.0 + 1e-6}, {1.0, 5.0}, false},
      {"all within tolerance, exact second decides", 0, {1.0, 5.0 + 1e-6}, {1.0, 5.0}, true},
      {"identical", 0, {1.0, 5.0}, {1.0, 5.0}, false},
      {"nothing to beat", 0, {1.0, 5.0}, {}, true},
      {"second objective selected, earlier ignored", 1, {9.0, 5.0}, {0.0, 5.0 + 1e-6}, false},
      {"second objective selected, larger wins", 1, {9.0, 6.0}, {0.0, 5.0}, true},
  };
  for (const LexCase& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    DffSolution point(*dff);
    PostsolveStack postsolve;
    MinlpStatistics statistics;
    DffObjectiveContext context;
    context.dff = dff.get();
    context.objectiveIndex = c.objectiveIndex;
    context.objectiveNode = dff->objectives[c.objectiveIndex];
    SolutionHandler handler(model, context, point, postsolve, statistics);
    // No evaluation takes place: the two objective nodes are filled by hand and the rest stay at
    // 0. The values therefore need not be reachable by any assignment, for instance 5 + 1e-6 for a
    // sum over an integer.
    std::vector<double> nodes(dff->nbNodes, 0.0);
    nodes[dff->objectives[0]] = c.values[0];
    nodes[dff->objectives[1]] = c.values[1];
    EXPECT_EQ(handler.isLexicographicallyBetter(nodes, c.best), c.better) << c.name;
  }
}

// --- Oracle over random presolved models ------------------------------------

namespace rlq = random_linear_quadratic_dff;

// Totals over the seeds, so that the test can check at the end that the random instances exercised
// both outcomes.
struct OracleTally {
  std::uint64_t published = 0;
  std::uint64_t rejected = 0;
  std::uint64_t instances = 0;
  std::uint64_t records = 0;  // postsolve records of the presolved instances
};

// Whether the DFF accepts the variable values `x`, checked node by node on
// a fresh evaluation: every constraint node at 1, every Int variable
// integral and within its bounds, the objective defined.
bool dffAccepts(const LightDff& dff, const std::vector<double>& x, const NlpParameters& parameters) {
  // A separate solution object and evaluator keep this check independent of the handler, whose own
  // point holds the state of its last evaluation.
  DffSolution point(dff);
  DffEvaluator evaluator(parameters, point);
  for (std::size_t i = 0; i < x.size(); ++i) point.values[dff.variables[i]] = x[i];
  evaluator.evaluate();
  for (const std::uint64_t c : dff.constraints) {
    if (point.values[c] != 1.0) return false;
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::uint64_t node = dff.variables[i];
    // Written as a negated conjunction so that NaN, for which both comparisons are false, is
    // refused. The bounds are checked for continuous variables as well; only the next test is
    // limited to integers.
    if (!(x[i] >= dff.lower[node] && x[i] <= dff.upper[node])) return false;
    if (dff.isInteger[node] && x[i] != std::floor(x[i])) return false;
  }
  return std::isfinite(point.values[dff.objectives[0]]);
}

void checkPresolvedInstance(std::uint64_t seed, OracleTally& tally) {
  const std::size_t count = rlq::constraintCount(seed);
  const rlq::Instance instance = rlq::makeInstance(seed, std::vector<bool>(count, true));
  const LightDff& dff = *instance.dff;
  // The description goes into the failure messages, so that a failing instance can be identified
  // from the output.
  const std::string described = rlq::describe(seed, std::vector<bool>(count, true), dff);
  MinlpContext minlp;
  DffObjectiveContext context;
  context.dff = &dff;
  context.objectiveIndex = 0;
  context.objectiveNode = instance.objectiveNode;
  context.objectiveBounds.assign(1, 0.0);
  std::unique_ptr<FactoredModel> model = buildFactoredModel(context, minlp, [] { return false; });
  ASSERT_NE(model, nullptr) << described;
  // The presolver changes the model in place. The copy has to be taken before it runs, because DFF
  // points are completed on the unreduced model further down.
  const std::unique_ptr<FactoredModel> original = model->clone([] { return false; });
  ASSERT_NE(original, nullptr) << described;
  PostsolveStack postsolve;
  PresolvePlan plan;
  RandomGenerator random(static_cast<std::uint32_t>(seed));
  {
    Presolver presolver(*model, plan, postsolve, random, minlp.statistics);
    presolver.selectMainSequence();
    presolver.run();
  }
  // Presolve has shown that this instance has no solution, so there is no box to draw points from.
  // It is not counted, which is why the test asks for fewer instances than it has seeds.
  if (!model->domain.consistent) return;
  ++tally.instances;
  tally.records += postsolve.size();
  DffSolution point(dff);
  SolutionHandler handler(*model, context, point, postsolve, minlp.statistics);
  RecordingListener listener(point, kInf);
  handler.addCallback(&listener);
  // Derived from the seed alone, so the points of an instance do not depend on which seeds ran
  // before it.
  std::mt19937_64 rng(seed * 104729 + 17);
  const FactoredDomain& domain = model->domain;
  for (int p = 0; p < 40; ++p) {
    std::vector<double> x(model->nbVariables, 0.0);
    if (p % 2 == 0) {
      // A DFF point carried into the presolved model, when its auxiliary
      // values follow from it.
      const std::vector<double> y = rlq::randomPoint(dff, rng);
      // NaN marks the auxiliary values as unknown. The DFF variables occupy the front of the
      // vector, and completeSolution has to derive the rest; if it cannot, the point is skipped.
      std::vector<double> full(original->nbVariables, std::numeric_limits<double>::quiet_NaN());
      std::copy(y.begin(), y.end(), full.begin());
      if (!PostsolveStack::completeSolution(*original, full)) continue;
      // The same vector is reduced in place from the original variables to the presolved ones. A
      // failed mapping or a different length skips the point, so fewer than 40 points may be
      // handled per instance.
      if (!postsolve.pushForward(*model, full, false) || full.size() != model->nbVariables) continue;
      x = full;
    } else {
      // A point of the presolved box, integers whole, floats on quarters.
      for (std::uint64_t v = 0; v < model->nbVariables; ++v) {
        // Infinite bounds are cut at -8 and 8 to give a finite range. For a box from 10 to 12 this
        // yields lo = 10 and hi = 8, and the maximum in the next statement collapses the range to
        // 10, since the distribution requires ordered ends.
        const double lo = std::max(domain.lowerBounds[v], -8.0);
        const double hi = std::min(domain.upperBounds[v], 8.0);
        std::uniform_real_distribution<double> draw(lo, std::max(lo, hi));
        const double r = draw(rng);
        // For example 1.3 becomes round(5.2) / 4 = 1.25. Quarters are exact in binary.
        x[v] = domain.integer[v] ? std::round(r) : std::round(4.0 * r) / 4.0;
      }
    }
    const std::size_t before = listener.received.size();
    std::uint64_t violations = 0;
    handler.handleFactoredSolution(x, nullptr, nullptr, nullptr, &violations);
    // The listener's best value is infinite, so an accepted point has to reach it exactly once,
    // and a rejected one not at all.
    EXPECT_EQ(listener.received.size() - before, violations == 0 ? 1u : 0u) << described;
  }
  // The oracle proper: what the listener received is evaluated again from the variable values
  // alone, without the handler's verdict.
  for (const std::vector<double>& y : listener.received) {
    std::ostringstream text;
    for (const double v : y) text << " " << v;
    EXPECT_TRUE(dffAccepts(dff, y, minlp.parameters)) << "published point" << text.str() << " of\n" << described;
  }
  EXPECT_EQ(handler.nbPublished, listener.received.size()) << described;
  tally.published += handler.nbPublished;
  tally.rejected += handler.nbRejected;
}

TEST(SolutionHandlerTest, OraclePublishedPointsSatisfyTheDff) {
  OracleTally tally;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    checkPresolvedInstance(seed, tally);
    // A failed ASSERT only leaves checkPresolvedInstance, not this test, so the loop has to look
    // for it and stop.
    if (HasFatalFailure()) return;
  }
  // Both outcomes occur.
  EXPECT_GE(tally.instances, 30u);
  // Without these lower limits the oracle could pass because nothing was published, or because
  // nothing was ever refused.
  EXPECT_GE(tally.published, 50u);
  EXPECT_GE(tally.rejected, 50u);
  // On average at least one postsolve record per instance, so the points really do pass through
  // the mapping.
  EXPECT_GE(tally.records, tally.instances);
  std::cout << "instances " << tally.instances << ", published " << tally.published << ", rejected "
            << tally.rejected << ", postsolve records " << tally.records << "\n";
}

}  // namespace vorlan::solution_handler_test

namespace vorlan::solution_handler_test {

TEST(SolutionHandlerTest, PointsOfOtherLengths) {
  Presolved p;
  RecordingListener listener(p.point, kInf);
  p.handler().addCallback(&listener);
  // Extra columns of a relaxation are ignored.
  p.handler().tryPoint({1.0, 0.0, 3.0, 42.0, -7.0});
  // The presolved model has three variables, so only 1, 0 and 3 are read, and the mapping inserts
  // b2 = 0 as usual.
  ASSERT_EQ(listener.received.size(), 1u);
  EXPECT_EQ(listener.received[0], (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
  // A point without a value for y is undefined there: rejected.
  std::uint64_t violations = 0;
  p.handler().handleFactoredSolution({1.0, 0.0}, nullptr, nullptr, nullptr, &violations);
  // The test asks for at least one violation and does not fix the number.
  EXPECT_GT(violations, 0u);
  EXPECT_EQ(p.handler().nbRejected, 1u);
  EXPECT_EQ(listener.received.size(), 1u);
}

}  // namespace vorlan::solution_handler_test
