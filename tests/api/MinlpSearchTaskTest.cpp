// The mixed-integer task on closed models: run on the test's thread with a
// stand-in for the solve's synchronizer (solutions of another task reach
// the solver as outside solutions, received bounds move the solver's
// bounds), its decoded publications judged by the model and its parameters.
#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/MinlpSearchTask.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/MinlpSolver.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/Environment.h"
#include "solver/messaging/MessageBus.h"
#include "solver/messaging/MessageClient.h"
#include "solver/actions/SolutionAction.h"

namespace vorlan {
namespace minlp_search_task_test {

MinlpEnvironment& minlpEnvironmentOf(BCorvane& solver) {
  for (const std::unique_ptr<Environment>& owned : solver.environments()) {
    if (auto* e = dynamic_cast<MinlpEnvironment*>(owned.get())) return *e;
  }
  throw std::logic_error("no mixed-integer environment");
}

// What the "minlp" channel writes, line by line without the tag.
class MinlpLines final : public TraceHandler {
public:
  MinlpLines() { context_.channel(TraceChannel::Minlp) = {2, this}; }
  void write(const char* data, std::int32_t length) override { text_.append(data, static_cast<std::size_t>(length)); }
  TraceContext* context() { return &context_; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }

private:
  TraceContext context_;
  std::string text_;
};

// Hands out one fixed solution, as the synchronizer hands out the best
// solution of the solve, and counts what the task publishes.
class FixedSolutionSource final : public SolutionActionCallback {
public:
  FixedSolutionSource(const BDecisions& decisions, const BPrimalBounds& bounds)
      : decisions_(decisions), bounds_(bounds) {}
  void solutionPublished(SolutionSlot&) override { ++published; }
  void fetchBest(SolutionSlot& slot) override {
    std::lock_guard lock(slot.mutex);
    slot.decisions() = decisions_;
    slot.bounds = bounds_;
    ++fetched;
  }
  int published = 0;
  int fetched = 0;

private:
  BDecisions decisions_;
  BPrimalBounds bounds_;
};

// maximise 5a + 4b + 3c subject to 2a + 3b + c <= 4 over booleans: the
// optimum is 8 (a, c); b and c give 7; a and b violate the capacity.
class ClosedKnapsackTest : public ::testing::Test {
protected:
  void SetUp() override {
    optimizer_.reset(apiCheckedCreateOptimizer());
    registerEngines();
    solver_ = &dynamic_cast<BCorvane&>(*optimizer_);
    BModel& m = solver_->model();
    const std::vector<std::int64_t> weights{2, 3, 1};
    const std::vector<std::int64_t> values{5, 4, 3};
    const std::uint32_t weight = m.createExpression(op::kSum);
    const std::uint32_t value = m.createExpression(op::kSum);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      const std::uint32_t x = m.createExpression(op::kBool);
      x_.push_back(x);
      const std::uint32_t w = m.createExpression(op::kProd);
      m.addOperand(w, m.intConstant(weights[i]));
      m.addOperand(w, x);
      m.addOperand(weight, w);
      const std::uint32_t v = m.createExpression(op::kProd);
      m.addOperand(v, m.intConstant(values[i]));
      m.addOperand(v, x);
      m.addOperand(value, v);
    }
    const std::uint32_t leq = m.createExpression(op::kLeq);
    m.addOperand(leq, weight);
    m.addOperand(leq, m.intConstant(4));
    m.addConstraint(leq);
    m.addObjective(value, ObjectiveDirection::Maximize);
  }

  void close() {
    solver_->close();
    ASSERT_NE(minlpEnvironmentOf(*solver_).dff(), nullptr);
  }

  MinlpEnvironment& environment() { return minlpEnvironmentOf(*solver_); }

  // A DFF vector with the three decisions at `chosen`.
  std::vector<double> vectorOf(const std::vector<int>& chosen) {
    MinlpEnvironment& e = environment();
    std::vector<double> values(e.dff()->nbNodes, 0.0);
    for (std::size_t i = 0; i < x_.size(); ++i) values[e.nodeMap()[x_[i]]] = chosen[i];
    return values;
  }

  // The decisions at `chosen` with the model's own bounds.
  std::pair<BDecisions, BPrimalBounds> solutionOf(const std::vector<int>& chosen) {
    BModel& m = solver_->model();
    BDecisions decisions(m);
    for (std::uint32_t i = 0; i < x_.size(); ++i) decisions.setIntClamped(i, chosen[i]);
    BSolution check(m);
    check.importDecisions(decisions);
    check.computeInfeasibility();
    BPrimalBounds bounds(m);
    check.fillObjectiveBounds(bounds, bounds.objectiveCount());
    return {decisions, bounds};
  }

  std::unique_ptr<BSolver> optimizer_;
  BCorvane* solver_ = nullptr;
  std::vector<std::uint32_t> x_;
};

// Another task's solution, announced on the bus and handed out by the
// synchronizer, becomes the solver's outside best value and the task's
// external solution; the task asks for it once it knows feasible bounds.
TEST_F(ClosedKnapsackTest, AnotherTasksSolutionReachesTheSolverAsAnOutsideSolution) {
  close();
  MinlpSearchTask task(environment());
  const auto [decisions, bounds] = solutionOf({0, 1, 1});
  ASSERT_EQ(bounds.infeasibility(), 0u);
  FixedSolutionSource source(decisions, bounds);
  task.solutionCallbacks().push_back(&source);
  MessageClient announcer(solver_->messageBus());
  announcer.broadcast(TypedMessage<BPrimalBounds>(bounds));

  task.run();
  EXPECT_GE(task.externalRequestCount(), 1);
  EXPECT_GE(source.fetched, 1);
  ASSERT_NE(task.externalSolution(), nullptr);
  const LightDff& dff = *environment().dff();
  EXPECT_EQ((*task.externalSolution())[environment().nodeMap()[x_[1]]], 1.0);
  EXPECT_EQ((*task.externalSolution())[dff.objectives[0]], 7.0);
  ASSERT_NE(task.solver(), nullptr);
  EXPECT_EQ(task.solver()->externalBestObjectives()[0], 7.0);
  // The solver's bound of a maximised objective never falls below a known
  // solution's value.
  EXPECT_GE(task.solver()->objectiveDualBounds()[0], 7.0);
}

// Without "minlpUseExternalSolutions" no solution is asked for; the user's
// initial solution is still kept and reported.
TEST_F(ClosedKnapsackTest, WithoutExternalSolutionsNothingIsAskedButTheInitialSolutionIsKept) {
  solver_->parameters().setBool("minlpUseExternalSolutions", false);
  close();
  MinlpSearchTask task(environment());
  EXPECT_FALSE(task.useExternalSolutions());
  BSolution initial(solver_->model());
  initial.setIntChecked(x_[0], 1);
  initial.setIntChecked(x_[1], 0);
  initial.setIntChecked(x_[2], 1);
  task.receiveInitialSolution(initial);
  ASSERT_NE(task.externalSolution(), nullptr);
  const auto [decisions, bounds] = solutionOf({0, 1, 1});
  FixedSolutionSource source(decisions, bounds);
  task.solutionCallbacks().push_back(&source);
  MessageClient announcer(solver_->messageBus());
  announcer.broadcast(TypedMessage<BPrimalBounds>(bounds));

  task.run();
  EXPECT_EQ(task.externalRequestCount(), 0);
  EXPECT_EQ(source.fetched, 0);
  ASSERT_NE(task.context(), nullptr);
  EXPECT_EQ(task.context()->statistics.solinit.builderFeas, 1);
  EXPECT_EQ(task.context()->statistics.solinit.builderVal, 8.0);
  EXPECT_EQ(task.statistics().getLlong("minlp.solinit.builderFeas"), 1);
}

// A decoded vector the model rejects is counted and traced, and never
// published; an accepted one is published with the model's bounds.
TEST_F(ClosedKnapsackTest, ADecodedSolutionIsPublishedOnlyWhenTheModelAcceptsIt) {
  close();
  MinlpSearchTask task(environment());
  FixedSolutionSource synchronizer(BDecisions(solver_->model()), BPrimalBounds(solver_->model()));
  task.solutionCallbacks().push_back(&synchronizer);
  MinlpLines log;
  {
    ScopedTraceContext scope(log.context());
    EXPECT_FALSE(task.publishValues(vectorOf({1, 1, 0})));  // weight 5 > 4
  }
  EXPECT_EQ(task.rejectedDecodes(), 1u);
  EXPECT_EQ(synchronizer.published, 0);
  EXPECT_EQ(task.ownPrimal().infeasibility(), BObjectiveBounds::kNoSolution);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("Decoded solution rejected by the model (", 0), 0u) << log.lines()[0];

  // The solver's value of the objective node is not what is published:
  // the model's own evaluation is.
  std::vector<double> accepted = vectorOf({1, 0, 1});
  accepted[environment().dff()->objectives[0]] = 1000.0;
  EXPECT_TRUE(task.publishValues(accepted));
  EXPECT_EQ(synchronizer.published, 1);
  EXPECT_EQ(task.rejectedDecodes(), 1u);
  EXPECT_EQ(task.ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(task.ownPrimal().intCell(0), 8);
  EXPECT_EQ(task.outbox().decisions().intAt(0), 1);
  EXPECT_EQ(task.outbox().decisions().intAt(1), 0);
  EXPECT_EQ(task.outbox().decisions().intAt(2), 1);
  // Not better than what was published: nothing more.
  EXPECT_FALSE(task.publishValues(vectorOf({1, 0, 1})));
  EXPECT_EQ(synchronizer.published, 1);
}

// Dual bounds from the bus raise the solver's bound of the maximised
// objective downwards, never below the best known value; worse ones change
// nothing.
TEST_F(ClosedKnapsackTest, ReceivedDualBoundsNeverPassTheBestKnownValue) {
  close();
  MinlpSearchTask task(environment());
  // Stopped before it starts, the run creates the solver but searches
  // nothing: the solver holds no solution of its own and its bound is the
  // model's.
  task.stop();
  task.run();
  MinlpSolver& solver = *task.solver();
  const double initial = solver.objectiveDualBounds()[0];
  ASSERT_GE(initial, 9.0);
  MessageClient other(solver_->messageBus());
  BDualBounds dual(solver_->model());
  dual.setInfeasibility(0);

  dual.setInt(0, 9);
  other.broadcast(TypedMessage<BDualBounds>(dual));
  task.processMessages();
  EXPECT_EQ(solver.objectiveDualBounds()[0], std::min(initial, 9.0));

  const auto [decisions, bounds] = solutionOf({0, 1, 1});
  other.broadcast(TypedMessage<BPrimalBounds>(bounds));
  task.processMessages();
  EXPECT_EQ(solver.externalBestObjectives()[0], 7.0);

  // A claimed bound of 6 would pass the known 7: the bound stops at 7.
  dual.setInt(0, 6);
  other.broadcast(TypedMessage<BDualBounds>(dual));
  task.processMessages();
  EXPECT_EQ(solver.objectiveDualBounds()[0], 7.0);

  // An inconsistency mark is not taken.
  dual.setInfeasibility(1);
  dual.setInt(0, 0);
  other.broadcast(TypedMessage<BDualBounds>(dual));
  task.processMessages();
  EXPECT_EQ(solver.objectiveDualBounds()[0], 7.0);
}

// One objective: no fast-bound solve, whatever "minlpFastBounds" says; the
// published dual bounds are the solver's.
TEST_F(ClosedKnapsackTest, OneObjectiveRunsNoFastBoundSolve) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast);
    solver_->parameters().setBool("minlpFastBounds", fast);
    if (solver_->model().closed() == false) close();
    MinlpSearchTask task(environment());
    task.run();
    EXPECT_TRUE(task.fastSolvedObjectives().empty());
    ASSERT_NE(task.solver(), nullptr);
    EXPECT_EQ(task.solvedObjectives(), std::vector<std::uint32_t>{0});
    const double bound = task.solver()->objectiveDualBounds()[0];
    ASSERT_TRUE(std::isfinite(bound));
    EXPECT_EQ(task.publishedDualBounds().intCell(0), static_cast<std::int64_t>(std::floor(bound + 1e-6)));
    EXPECT_TRUE(task.statistics().isDefined("minlp.dff.nvar"));
  }
}

TEST_F(ClosedKnapsackTest, TheConstructorReadsItsParameters) {
  solver_->parameters().setDouble("gapLimit", 0.01);
  solver_->parameters().setBool("advancedStatsEnabled", true);
  close();
  MinlpSearchTask task(environment());
  EXPECT_EQ(task.gapLimit(), 0.01);
  EXPECT_TRUE(task.useExternalSolutions());
  EXPECT_FALSE(task.stopRequested());
  EXPECT_EQ(task.statistics().getLlong("minlp.reformulation.routing.nbHeterogeneousPb"), 0);
  EXPECT_EQ(task.statistics().getLlong("minlp.reformulation.routing.nbHomogeneousPb"), 0);
  EXPECT_EQ(task.statistics().getLlong("minlp.reformulation.routing.nbPermutationPb"), 0);
  // One objective: no history.
  ASSERT_EQ(task.fastBoundHistory().size(), 1u);
  EXPECT_TRUE(task.fastBoundHistory()[0].empty());
  task.stop();
  EXPECT_TRUE(task.stopRequested());
  task.run();  // stopped before it started: no objective is searched to its end
  EXPECT_EQ(task.solver()->status(), kObjectiveStatusTime);

  solver_->parameters().setBool("advancedStatsEnabled", false);
  MinlpSearchTask plain(environment());
  EXPECT_FALSE(plain.statistics().isDefined("minlp.reformulation.routing.nbPermutationPb"));
}

// Three objectives: the history holds j values for objective j.
TEST(MinlpSearchTaskHistoryTest, TheHistoryHoldsOneValuePerEarlierObjective) {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  BModel& m = solver.model();
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t x = m.createExpression(op::kInt);
    m.addOperand(x, m.intConstant(0));
    m.addOperand(x, m.intConstant(5 + i));
    m.addObjective(x, ObjectiveDirection::Minimize);
  }
  solver.close();
  MinlpEnvironment& environment = minlpEnvironmentOf(solver);
  ASSERT_NE(environment.dff(), nullptr);
  MinlpSearchTask task(environment);
  ASSERT_EQ(task.fastBoundHistory().size(), 3u);
  for (std::size_t j = 0; j < 3; ++j) {
    ASSERT_EQ(task.fastBoundHistory()[j].size(), j);
    for (const double x : task.fastBoundHistory()[j]) EXPECT_TRUE(std::isnan(x));
  }
}

// Three integers in [0, 3] and, unless `allInteger`, three floats in [0, 4]
// under two rows of random coefficients, with a random linear objective,
// maximised.
void buildRandomLinearModel(BModel& m, std::mt19937& random, bool allInteger) {
  std::uniform_int_distribution<int> coefficient(-3, 5);
  std::vector<std::uint32_t> x;
  for (int j = 0; j < 6; ++j) {
    const bool integer = j < 3 || allInteger;
    const std::uint32_t v = m.createExpression(integer ? op::kInt : op::kFloat);
    m.addOperand(v, integer ? m.intConstant(0) : m.doubleConstant(0.0));
    m.addOperand(v, integer ? m.intConstant(3) : m.doubleConstant(4.0));
    x.push_back(v);
  }
  const auto linear = [&] {
    const std::uint32_t sum = m.createExpression(op::kSum);
    for (const std::uint32_t v : x) {
      const std::uint32_t term = m.createExpression(op::kProd);
      m.addOperand(term, m.intConstant(coefficient(random)));
      m.addOperand(term, v);
      m.addOperand(sum, term);
    }
    return sum;
  };
  for (int row = 0; row < 2; ++row) {
    const std::uint32_t leq = m.createExpression(op::kLeq);
    m.addOperand(leq, linear());
    m.addOperand(leq, m.intConstant(8 + 3 * row));
    m.addConstraint(leq);
  }
  m.addObjective(linear(), ObjectiveDirection::Maximize);
}

// The exact rows' vertex with the integers fixed one column at a time
// through the single setters: the reference the batch must reproduce.
std::optional<std::vector<double>> columnByColumnVertex(const LightDff& dff, const NlpParameters& parameters,
                                                        const std::vector<double>& values) {
  DffSolution point(dff);
  const std::unique_ptr<MIPDffModel> model = makeMIPDffModel(point, parameters);
  if (!model) return std::nullopt;
  mipsolver::MipSolver facade;
  model->build(facade);
  const auto n = static_cast<std::int32_t>(dff.nbVariables);
  for (std::int32_t j = 0; j < n; ++j) {
    const std::uint64_t node = dff.variables[static_cast<std::size_t>(j)];
    if (!dff.isInteger[node]) continue;
    const double fixed = std::round(values[node]);
    facade.setVariableIntegrality(j, mipsolver::Integrality::Continuous);
    facade.setVariableKind(j, mipsolver::BoundKind::Fixed);
    facade.setVariableLower(j, fixed);
    facade.setVariableUpper(j, fixed);
  }
  facade.setDoubleParameter(mipsolver::kParamTimeLimit, secondsToDeadline(parameters));
  try {
    facade.Optimize();
  } catch (const mipsolver::MipSolverException&) {
    return std::nullopt;
  }
  if (facade.getStatus() != mipsolver::SolveStatus::Optimal) return std::nullopt;
  std::vector<double> moved = values;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::size_t jj = static_cast<std::size_t>(j);
    const std::uint64_t node = dff.variables[jj];
    moved[node] = std::min(std::max(facade.getVariableValue(j), dff.lower[node]), dff.upper[node]);
  }
  return moved;
}

// The integers of random points fixed in one batch give the vertex of the
// column-by-column fixing, value for value; without floats the vertex is
// the rounded point itself, which the model's check then judges (the LP,
// when its rows refuse the point, gave none).
TEST(MinlpExactVertexTest, TheBatchGivesTheVertexOfTheColumnByColumnFixing) {
  int compared = 0;
  for (const bool allInteger : {false, true}) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (allInteger ? ", integers only" : ", mixed"));
      std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
      registerEngines();
      auto& solver = dynamic_cast<BCorvane&>(*optimizer);
      std::mt19937 random(seed);
      buildRandomLinearModel(solver.model(), random, allInteger);
      solver.close();
      MinlpEnvironment& environment = minlpEnvironmentOf(solver);
      ASSERT_NE(environment.dff(), nullptr);
      const LightDff& dff = *environment.dff();
      MinlpSearchTask task(environment);
      task.run();
      ASSERT_NE(task.context(), nullptr);
      for (int draw = 0; draw < 6; ++draw) {
        std::vector<double> values(dff.nbNodes, 0.0);
        std::ostringstream point;
        for (const std::uint64_t node : dff.variables) {
          const double lower = std::max(dff.lower[node], -5.0);
          const double upper = std::min(dff.upper[node], 5.0);
          const double u = std::uniform_real_distribution<double>(lower, upper)(random);
          // Integers a little off their integer, as the engine leaves them.
          values[node] = dff.isInteger[node] ? std::round(u) + 1e-7 : u;
          point << values[node] << ' ';
        }
        SCOPED_TRACE(point.str());
        const std::optional<std::vector<double>> expected =
            columnByColumnVertex(dff, task.context()->parameters, values);
        const std::optional<std::vector<double>> vertex = task.exactVertexOf(values);
        if (expected) {
          ASSERT_TRUE(vertex.has_value());
          EXPECT_EQ(*vertex, *expected);
          ++compared;
        } else if (allInteger) {
          ASSERT_TRUE(vertex.has_value());
          for (const std::uint64_t node : dff.variables) EXPECT_EQ((*vertex)[node], std::round(values[node]));
        } else {
          EXPECT_FALSE(vertex.has_value());
        }
      }
    }
  }
  EXPECT_GE(compared, 10);
}

// The polish at the end of the solve once the solve is stopped. The moment
// of the stop is the task's: a sleep after it makes the polish's allowance
// certainly spent whatever the machine's load.
constexpr auto kPastThePolishAllowance = std::chrono::milliseconds(400);

std::int64_t polishCount(MinlpSearchTask& task, const char* name) {
  return task.statistics().getLlong(std::string("minlp.polish.") + name);
}

// A knapsack of 2,500 booleans and 2,500 items taken in a fraction: too
// large for the polish to run past its allowance after the stop.
void buildLargeMixedKnapsack(BModel& m) {
  std::mt19937 random(20270105);
  std::uniform_int_distribution<int> draw(1, 50);
  const std::uint32_t weight = m.createExpression(op::kSum);
  const std::uint32_t value = m.createExpression(op::kSum);
  std::int64_t total = 0;
  for (int i = 0; i < 5000; ++i) {
    const bool boolean = i < 2500;
    const std::uint32_t x = m.createExpression(boolean ? op::kBool : op::kFloat);
    if (!boolean) {
      m.addOperand(x, m.doubleConstant(0.0));
      m.addOperand(x, m.doubleConstant(1.0));
    }
    const std::int64_t w = draw(random);
    total += w;
    const std::uint32_t weighted = m.createExpression(op::kProd);
    m.addOperand(weighted, m.intConstant(w));
    m.addOperand(weighted, x);
    m.addOperand(weight, weighted);
    const std::uint32_t valued = m.createExpression(op::kProd);
    m.addOperand(valued, m.intConstant(draw(random)));
    m.addOperand(valued, x);
    m.addOperand(value, valued);
  }
  const std::uint32_t leq = m.createExpression(op::kLeq);
  m.addOperand(leq, weight);
  m.addOperand(leq, m.intConstant(total / 2));
  m.addConstraint(leq);
  m.addObjective(value, ObjectiveDirection::Maximize);
}

// Stopped and past its allowance, the polish of a large model is cut off
// before it checks anything: the answer (another engine's, held by the
// synchronizer) stays as it is, nothing is fetched or published.
TEST(MinlpPolishTest, OnALargeModelThePolishIsCutOffOnceItsAllowanceAfterTheStopIsSpent) {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  buildLargeMixedKnapsack(solver.model());
  solver.close();
  MinlpEnvironment& environment = minlpEnvironmentOf(solver);
  ASSERT_NE(environment.dff(), nullptr);
  ASSERT_GT(environment.dff()->nbNodes, 4096u);
  BModel& m = solver.model();
  BDecisions nothing(m);
  BSolution check(m);
  check.importDecisions(nothing);
  check.computeInfeasibility();
  BPrimalBounds bounds(m);
  check.fillObjectiveBounds(bounds, bounds.objectiveCount());
  ASSERT_EQ(bounds.infeasibility(), 0u);
  FixedSolutionSource source(nothing, bounds);
  MinlpSearchTask task(environment);
  task.solutionCallbacks().push_back(&source);
  MessageClient announcer(solver.messageBus());
  announcer.broadcast(TypedMessage<BPrimalBounds>(bounds));
  task.stop();
  std::this_thread::sleep_for(kPastThePolishAllowance);
  task.run();
  EXPECT_EQ(polishCount(task, "runs"), 1);
  EXPECT_EQ(polishCount(task, "cutOff"), 1);
  EXPECT_EQ(polishCount(task, "published"), 0);
  EXPECT_EQ(polishCount(task, "checks"), 0);
  EXPECT_EQ(source.fetched, 0);
  EXPECT_EQ(source.published, 0);
}

// maximise c x + 3c b - 5.5c subject to x + 2b <= 4.5, x a float in
// [0, 10], b a boolean: the optimum is 0 at b = 1, x = 2.5. Another engine
// holds x = 2.500008, which the model's tolerance accepts (the row misses
// by 8e-6 of its 9e-6 window) and which looks better by 8e-6 c.
class EdgeAnswerTest : public ::testing::Test {
protected:
  void build(double c) {
    optimizer_.reset(apiCheckedCreateOptimizer());
    registerEngines();
    solver_ = &dynamic_cast<BCorvane&>(*optimizer_);
    BModel& m = solver_->model();
    x_ = m.createExpression(op::kFloat);
    m.addOperand(x_, m.doubleConstant(0.0));
    m.addOperand(x_, m.doubleConstant(10.0));
    const std::uint32_t b = m.createExpression(op::kBool);
    const std::uint32_t twice = m.createExpression(op::kProd);
    m.addOperand(twice, m.intConstant(2));
    m.addOperand(twice, b);
    const std::uint32_t load = m.createExpression(op::kSum);
    m.addOperand(load, x_);
    m.addOperand(load, twice);
    const std::uint32_t leq = m.createExpression(op::kLeq);
    m.addOperand(leq, load);
    m.addOperand(leq, m.doubleConstant(4.5));
    m.addConstraint(leq);
    const std::uint32_t scaled = m.createExpression(op::kProd);
    m.addOperand(scaled, m.doubleConstant(c));
    m.addOperand(scaled, x_);
    const std::uint32_t thrice = m.createExpression(op::kProd);
    m.addOperand(thrice, m.doubleConstant(3.0 * c));
    m.addOperand(thrice, b);
    const std::uint32_t objective = m.createExpression(op::kSum);
    m.addOperand(objective, scaled);
    m.addOperand(objective, thrice);
    m.addOperand(objective, m.doubleConstant(-5.5 * c));
    m.addObjective(objective, ObjectiveDirection::Maximize);
  }

  // The edge answer with the model's own bounds.
  std::pair<BDecisions, BPrimalBounds> edgeAnswer() {
    BModel& m = solver_->model();
    BDecisions decisions(m);
    decisions.setDoubleClamped(0, 2.500008);
    decisions.setIntClamped(1, 1);
    BSolution check(m);
    check.importDecisions(decisions);
    check.computeInfeasibility();
    BPrimalBounds bounds(m);
    check.fillObjectiveBounds(bounds, bounds.objectiveCount());
    return {decisions, bounds};
  }

  std::unique_ptr<BSolver> optimizer_;
  BCorvane* solver_ = nullptr;
  std::uint32_t x_ = 0;
};

// The answer is replaced by the vertex of its integers (x = 2.5), published
// as exact with the answer for its reach, after a stop as well, checked by
// the model once: with c = 10 and a gap limit of 1e-6 the answer gains 8e-5
// over the vertex, beyond the exact window and the gap, but within what
// the row's window lets a point reach (its dual 10 times the window). A
// small model is polished whatever the stop.
TEST_F(EdgeAnswerTest, TheVertexOfItsIntegersReplacesAnAnswerOnTheRowsWindowAfterAStopToo) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped long before" : "not stopped");
    build(10.0);
    solver_->parameters().setDouble("gapLimit", 1e-6);
    solver_->close();
    MinlpEnvironment& environment = minlpEnvironmentOf(*solver_);
    ASSERT_NE(environment.dff(), nullptr);
    const auto [decisions, bounds] = edgeAnswer();
    ASSERT_EQ(bounds.infeasibility(), 0u);
    ASSERT_NEAR(bounds.getDouble(0), 8e-5, 1e-9);
    FixedSolutionSource source(decisions, bounds);
    MinlpSearchTask task(environment);
    task.solutionCallbacks().push_back(&source);
    MessageClient announcer(solver_->messageBus());
    announcer.broadcast(TypedMessage<BPrimalBounds>(bounds));
    if (stopped) {
      // Stopped before it starts, the task holds no point of its own: the
      // polish starts from the held answer.
      task.stop();
      std::this_thread::sleep_for(kPastThePolishAllowance);
    }
    task.run();
    EXPECT_EQ(polishCount(task, "runs"), 1);
    EXPECT_EQ(polishCount(task, "published"), 1);
    EXPECT_EQ(polishCount(task, "cutOff"), 0);
    if (stopped) {
      EXPECT_EQ(polishCount(task, "checks"), 1);
    }
    EXPECT_LE(polishCount(task, "checks"), 2);
    std::lock_guard lock(task.outbox().mutex);
    EXPECT_TRUE(task.outbox().exact);
    EXPECT_EQ(task.outbox().decisions().doubleAt(0), 2.5);
    EXPECT_EQ(task.outbox().decisions().intAt(1), 1);
    EXPECT_NEAR(task.outbox().bounds.getDouble(0), 0.0, 1e-12);
    ASSERT_TRUE(task.outbox().reach.has_value());
    // The reach is at least the answer: a point no better than it is the
    // same optimum seen through the tolerances.
    EXPECT_GE(task.outbox().reach->getDouble(0), bounds.getDouble(0));
  }
}

}  // namespace minlp_search_task_test
}  // namespace vorlan
