// The run's interrupt on real inner solves: a stop from another thread
// ends the inner solve under way (or one about to start) long before its
// own limit, the inner solves of the optimizer's problem run on the run's
// threads within the time left, and a stop ends the least-squares fits of
// a surrogate set instead of letting each run its own seconds. Here
// because the inner solves need every registered engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/RandomGenerator.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_interrupt_solve_test {

using Clock = std::chrono::steady_clock;

// What a hang would cost, against what the tests allow: the inner limits
// are far beyond the allowances, which are far beyond a prompt stop.
constexpr std::int32_t kLongInnerLimit = 60;
constexpr auto kStopAllowance = std::chrono::seconds(10);

std::uint32_t node(BModel& model, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = model.createExpression(code);
  for (std::uint32_t o : operands) model.addOperand(e, o);
  return e;
}

// A model no engine proves optimal: 60 integers in [0, 100] maximizing
// sum_i (37 x_i + 11 x_{i+1}) mod 101, so the local search runs to its
// limit.
void writeEndlessModel(BModel& model) {
  std::vector<std::uint32_t> x;
  for (int i = 0; i < 60; ++i) x.push_back(node(model, op::kInt, {model.intConstant(0), model.intConstant(100)}));
  const std::uint32_t total = model.createExpression(op::kSum);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const std::uint32_t a = node(model, op::kProd, {model.intConstant(37), x[i]});
    const std::uint32_t b = node(model, op::kProd, {model.intConstant(11), x[i + 1]});
    model.addOperand(total, node(model, op::kMod, {node(model, op::kSum, {a, b}), model.intConstant(101)}));
  }
  model.addObjective(total, ObjectiveDirection::Maximize);
}

struct StopCase {
  const char* name;
  int delayMs;  // -1: the stop comes before the solve starts
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.name; }

class BbInterruptStopTest : public ::testing::TestWithParam<StopCase> {
protected:
  void SetUp() override { registerEngines(); }
};

// The inner solve has a minute to run; the stop ends it within the
// allowance, with its solution readable.
TEST_P(BbInterruptStopTest, EndsTheInnerSolveLongBeforeItsLimit) {
  const StopCase& c = GetParam();
  BCorvane inner;
  writeEndlessModel(inner.model());
  inner.parameters().setInt("verbosity", 0);
  inner.parameters().setInt("timeLimit", kLongInnerLimit);
  inner.parameters().setInt("nbThreads", 2);
  inner.close();
  BbInterrupt interrupt;
  if (c.delayMs < 0) interrupt.stop();
  Clock::time_point stoppedAt = Clock::now();
  std::thread stopper([&] {
    if (c.delayMs < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    stoppedAt = Clock::now();
    interrupt.stop();
  });
  const Clock::time_point started = Clock::now();
  interrupt.solve(inner);
  const Clock::time_point ended = Clock::now();
  stopper.join();
  EXPECT_LT(ended - std::max(started, stoppedAt), kStopAllowance);
  ASSERT_NE(inner.solution(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Moments, BbInterruptStopTest,
                         ::testing::Values(StopCase{"BeforeTheSolve", -1}, StopCase{"EarlyInTheSolve", 50},
                                           StopCase{"WellIntoTheSolve", 600}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

double countedSum(BSolver*, const BArguments* args, void*) {
  double total = 0;
  for (std::uint32_t i = 0; i < args->count(); ++i) total += args->getDouble(i);
  return total;
}

// x, y float in [0, 10], the arguments of one surrogate-enabled call,
// which is minimized.
struct PlaneProblem {
  PlaneProblem() {
    registerEngines();
    const std::uint32_t x = node(model, op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    const std::uint32_t y = node(model, op::kFloat, {model.doubleConstant(0), model.doubleConstant(10)});
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = model.createDoubleExternalFunction(nullptr, countedSum, nullptr, std::move(settings));
    model.addObjective(node(model, op::kCall, {f, x, y}), ObjectiveDirection::Minimize);
    model.close();
    problem = std::make_unique<BbProblem>(model);
  }
  BModel model;
  std::unique_ptr<BbProblem> problem;
};

// The inner configuration asks for 10 s and every core; the run has two
// threads and a deadline 2.5 s away: the inner solve runs on two threads
// within 2 s.
TEST(BbInterruptSolveTest, InnerSolvesTakeTheRunsThreadsAndTheTimeLeft) {
  PlaneProblem plane;
  BCorvane outer;
  outer.parameters().setInt("bbDefaultInnerSolverTimeLimit", 10);
  outer.parameters().setInt("nbThreads", 2);
  plane.problem->interrupt().setThreads(outer.parameters().getInt("nbThreads"));
  plane.problem->interrupt().setDeadline(Clock::now() + std::chrono::milliseconds(2500));
  BbInnerSolve inner(*plane.problem, nullptr);
  const std::vector<std::uint32_t>& arguments = plane.problem->argumentExpressions();
  ASSERT_EQ(arguments.size(), 2u);
  inner.model().addObjective(node(inner.model(), op::kSum, {arguments[0], arguments[1]}),
                             ObjectiveDirection::Minimize);
  inner.configure(outer.parameters());
  ASSERT_EQ(inner.parameters().getInt("timeLimit"), 10);
  ASSERT_EQ(inner.parameters().getInt("nbThreads"), 0);
  (void)inner.solve();
  EXPECT_EQ(inner.parameters().getInt("nbThreads"), 2);
  EXPECT_LE(inner.parameters().getInt("timeLimit"), 2);
}

// n points in [0, 10]^2, the last a copy of the first with another value:
// the kernel block is singular, so every fit and every leave-one-out
// prediction of the radial surrogates is a least-squares inner solve of up
// to five seconds.
struct DuplicatePoints {
  explicit DuplicatePoints(std::uint32_t n) {
    RandomGenerator random(17);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      const double x = random.uniform(0.0, 10.0);
      const double y = random.uniform(0.0, 10.0);
      add({x, y}, x + y);
    }
    add(owned.front()->coordinates, owned.front()->returnValues[0] + 3.0);
  }
  void add(std::vector<double> x, double value) {
    owned.push_back(std::make_unique<FunctionPoint>(std::move(x), std::vector<double>{value}));
    view.push_back(owned.back().get());
  }
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;
};

// Four radial surrogates over duplicate points, stopped from another thread
// 300 ms into their fits: without the stop reaching the inner solves this
// would last a minute or more.
TEST(BbInterruptSolveTest, StopEndsTheLeastSquaresFitsOfASurrogateSet) {
  PlaneProblem plane;
  BCorvane outer;
  outer.parameters().setInt("nbThreads", 2);
  outer.parameters().setBool("bbWeightedKnnSurrogate", false);
  outer.parameters().setBool("bbMeanKnnSurrogate", false);
  RandomGenerator generator(5);
  std::unique_ptr<SurrogateSet> set = createSurrogateSet(*plane.problem, outer.parameters(), generator, 0);
  ASSERT_EQ(set->members.size(), 4u);
  const DuplicatePoints points(30);
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stoppedAt = Clock::now();
    plane.problem->interrupt().stop();
  });
  set->fitAndRank(points.view);
  const Clock::time_point ended = Clock::now();
  stopper.join();
  ASSERT_GT(ended, stoppedAt) << "the fits ended before the stop: nothing was stopped";
  EXPECT_LT(ended - stoppedAt, kStopAllowance);
  // Once stopped, a new fit builds no inner model at all.
  const Clock::time_point again = Clock::now();
  set->fitAndRank(points.view);
  EXPECT_TRUE(set->ranking.empty());
  EXPECT_LT(Clock::now() - again, kStopAllowance);
}

}  // namespace bb_interrupt_solve_test
}  // namespace vorlan
