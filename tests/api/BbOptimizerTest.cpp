// The black-box optimizer run on small models with a host function that
// records every argument vector it is called with: the evaluation budget
// (imported points not counted against it), no point evaluated twice, the
// record against the best recorded call, the lines the run writes on the
// "bb" trace channel, and the run's ends (budget, too few initial points, no
// new point, a stop, an error of the host function). Here because the inner
// solves need every registered engine; the inner solvers get tiny budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbOptimizer.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/BbTestModel.h"
#include "blackbox/surrogates/SurrogateConstraints.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/TraceContext.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_optimizer_test {

using bb_test::BbTestModel;
using bb_test::HostKind;

// Collects what the "bb" channel delivers, with the line tags removed.
class TraceCapture final : public TraceHandler {
public:
  explicit TraceCapture(std::int32_t verbosity) {
    context_.channel(TraceChannel::Bb).verbosity = verbosity;
    context_.channel(TraceChannel::Bb).handler = this;
  }
  void write(const char* text, std::int32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_.append(text, static_cast<std::size_t>(length));
  }
  TraceContext* context() { return &context_; }
  // The delivered lines without their 8-character tag.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    std::istringstream in(raw_);
    std::string line;
    while (std::getline(in, line)) out.push_back(line.size() >= 8 && line[0] == '<' ? line.substr(8) : line);
    return out;
  }
  int count(const std::string& line) {
    int n = 0;
    for (const std::string& l : lines()) n += l == line ? 1 : 0;
    return n;
  }
  int countPrefix(const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

private:
  std::mutex mutex_;
  std::string raw_;
  TraceContext context_;
};

// A model over one host function whose every call is recorded.
struct RecordedModel {
  explicit RecordedModel(std::function<double(const std::vector<double>&)> value) : t(HostKind::Real) {
    registerEngines();
    t.host.real = [this, value](const BArguments& a) {
      std::vector<double> x;
      for (std::uint32_t i = 0; i < a.count(); ++i) x.push_back(a.getDouble(i));
      calls.push_back(x);
      return value(x);
    };
    t.settings().setBool("surrogateEnabled", true);
    BParameters& p = t.solver.parameters();
    p.setInt("timeLimit", 2);
    p.setInt("bbDefaultInnerSolverTimeLimit", 1);
    p.setInt("seed", 7);
  }
  void evaluationLimit(std::int32_t n) { t.settings().setInt("evaluationLimit", n); }
  // Inner solves by the NLP engine alone with a few interior-point
  // iterations (float arguments).
  void quickFloatInnerSolves() {
    t.solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", 3);
    t.solver.parameters().setInt("bbMaxIterForReproducibleSolver", 30);
  }
  // Inner solves by the local search alone with a small iteration budget
  // (integer arguments).
  void quickIntegerInnerSolves() {
    t.solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", 2);
    t.solver.parameters().setInt("bbMaxIterForReproducibleSolver", 300);
  }
  BbOptimizer& optimizer() {
    if (!opt) opt = std::make_unique<BbOptimizer>(t.model(), t.solver.parameters());
    return *opt;
  }
  // The import of an already evaluated user point: checked, registered and
  // counted as imported, so that it consumes no budget.
  BbFunctionEvaluationResult importAsEvaluationPoint(const FunctionPoint& point) {
    BbFunction& f = optimizer().function();
    f.checkImportedPoint(point);
    f.importedCount += 1;
    return static_cast<BbFunctionEvaluationResult>(f.lastInvalid);
  }

  // No two recorded calls within 1e-6 in every coordinate.
  ::testing::AssertionResult noDuplicateCall() const {
    for (std::size_t i = 0; i < calls.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (isSamePoint(Point(calls[i]), Point(calls[j])))
          return ::testing::AssertionFailure()
                 << "calls " << j << " and " << i << " at " << Point(calls[i]).toString();
    return ::testing::AssertionSuccess();
  }

  BbTestModel t;
  std::vector<std::vector<double>> calls;
  std::unique_ptr<BbOptimizer> opt;
};

double sphere(const std::vector<double>& x) {
  return (x[0] - 0.3) * (x[0] - 0.3) + (x[1] + 0.2) * (x[1] + 0.2);
}

// x, y in [-2, 2], minimize the host's value.
void buildSphere(RecordedModel& m) {
  BbTestModel& t = m.t;
  const int x = t.floatDecision(-2, 2);
  const int y = t.floatDecision(-2, 2);
  t.close(t.makeCall({x, y}));
}

TEST(BbOptimizerTest, SpendsTheBudgetWithoutEvaluatingAPointTwice) {
  RecordedModel m(sphere);
  m.evaluationLimit(13);
  m.quickFloatInnerSolves();
  buildSphere(m);
  TraceCapture capture(3);
  ScopedTraceContext scope(capture.context());
  BbOptimizer& o = m.optimizer();
  EXPECT_EQ(o.function().evaluationBudget, 12u);
  EXPECT_EQ(o.initialPointsNeeded(), 3u);  // the RBF surrogates of two arguments
  o.run();

  EXPECT_LE(m.calls.size(), 12u);
  EXPECT_EQ(m.calls.size(), o.function().evaluatedCount());
  EXPECT_TRUE(m.noDuplicateCall());
  // The record is the best call.
  ASSERT_EQ(o.record().violationCount, 0);
  double best = std::numeric_limits<double>::infinity();
  for (const auto& c : m.calls) best = std::min(best, sphere(c));
  ASSERT_EQ(o.record().objectiveValues.size(), 1u);
  EXPECT_EQ(o.record().objectiveValues[0], best);
  EXPECT_EQ(sphere(o.record().point.coordinates), best);
  // Three initialization lines, then one mode line per main-loop iteration.
  EXPECT_EQ(capture.count("Initialization: Random"), 3);
  const int modeLines = capture.countPrefix("Optimization: (") + capture.countPrefix("Diversification (") +
                        capture.count("Constrained Optimization");
  EXPECT_EQ(modeLines, static_cast<int>(o.iteration()));
  EXPECT_GE(capture.count("Try OPTIMIZE..."), 1);
  EXPECT_GE(capture.countPrefix("Trying to find a new candidate optimizing ("), 1);
  EXPECT_EQ(capture.count("Constrained Optimization"), 0);
  EXPECT_EQ(capture.count("Try LOCAL_DIVERSIFY..."), 0);  // a float argument: no local diversifier
  EXPECT_EQ(capture.count("Stop asked (no new point found)"), 0);
}

TEST(BbOptimizerTest, ImportedPointsConsumeNoBudgetAndAreNeverReevaluated) {
  RecordedModel m(sphere);
  m.evaluationLimit(8);
  m.quickFloatInnerSolves();
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  const std::vector<FunctionPoint> imported = {FunctionPoint({1.0, 1.0}, {sphere({1.0, 1.0})}),
                                               FunctionPoint({-1.0, 0.5}, {sphere({-1.0, 0.5})}),
                                               FunctionPoint({0.25, -0.25}, {sphere({0.25, -0.25})})};
  for (const FunctionPoint& p : imported)
    o.importPoint(p, [&m](const FunctionPoint& fp) { return m.importAsEvaluationPoint(fp); });
  // Imported again within 1e-6: nothing happens.
  o.importPoint(FunctionPoint({1.0 + 1e-7, 1.0}, {0.0}), [&m](const FunctionPoint& fp) {
    ADD_FAILURE() << "an already evaluated point was imported";
    return m.importAsEvaluationPoint(fp);
  });
  EXPECT_EQ(o.function().importedCount, 3u);
  EXPECT_EQ(o.record().violationCount, 0);
  EXPECT_EQ(o.record().objectiveValues[0], sphere({0.25, -0.25}));
  o.run();

  EXPECT_LE(m.calls.size(), 7u);
  EXPECT_LE(o.function().evaluatedCount(), 7u + 3u);
  EXPECT_TRUE(m.noDuplicateCall());
  for (const auto& c : m.calls)
    for (const FunctionPoint& p : imported) EXPECT_FALSE(isSamePoint(Point(c), p)) << Point(c).toString();
  for (const auto& c : m.calls) EXPECT_GE(sphere(c), o.record().objectiveValues[0] - 0.0) << "record not the best";
}

TEST(BbOptimizerTest, AnEvaluationLimitOfOneStopsAtOnce) {
  RecordedModel m(sphere);
  m.evaluationLimit(1);
  buildSphere(m);
  TraceCapture capture(1);
  ScopedTraceContext scope(capture.context());
  BbOptimizer& o = m.optimizer();
  o.run();
  EXPECT_TRUE(m.calls.empty());
  EXPECT_TRUE(o.stopped());
  EXPECT_EQ(o.iteration(), 0u);
  EXPECT_EQ(o.record().violationCount, -1);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Resolution stopped (evaluation limit reached)"}));
}

TEST(BbOptimizerTest, TooSmallADomainForTheInitialPointsStops) {
  // One integer argument in [0, 2] and only the kNN surrogates, which need
  // four points: three exist.
  RecordedModel m([](const std::vector<double>& x) { return x[0]; });
  m.evaluationLimit(30);
  m.quickIntegerInnerSolves();
  for (const char* name : {"bbRbfGaussianSurrogate", "bbRbfCubicSurrogate", "bbRbfMultiquadricSurrogate",
                           "bbRbfThinPlateSurrogate"})
    m.t.solver.parameters().setBool(name, false);
  BbTestModel& t = m.t;
  t.close(t.makeCall({t.intDecision(0, 2)}));
  TraceCapture capture(1);
  ScopedTraceContext scope(capture.context());
  BbOptimizer& o = m.optimizer();
  EXPECT_EQ(o.initialPointsNeeded(), 4u);
  o.run();
  EXPECT_EQ(m.calls.size(), 3u);
  EXPECT_TRUE(m.noDuplicateCall());
  EXPECT_TRUE(o.stopped());
  EXPECT_EQ(o.iteration(), 0u);
  EXPECT_EQ(capture.count("Resolution stopped (not enough initial points found)"), 1);
  EXPECT_EQ(capture.count("Resolution stopped (evaluation limit reached)"), 0);
  // The best of the three is recorded all the same.
  EXPECT_EQ(o.record().violationCount, 0);
  EXPECT_EQ(o.record().objectiveValues, (std::vector<double>{0.0}));
}

TEST(BbOptimizerTest, ADomainEvaluatedEverywhereEndsWithNoNewPoint) {
  // Five integer points and a budget of twenty: once all five are
  // evaluated, every try of the next iteration proposes a known point.
  RecordedModel m([](const std::vector<double>& x) { return (x[0] - 3) * (x[0] - 3); });
  m.evaluationLimit(21);
  m.quickIntegerInnerSolves();
  BbTestModel& t = m.t;
  t.close(t.makeCall({t.intDecision(0, 4)}));
  TraceCapture capture(3);
  ScopedTraceContext scope(capture.context());
  BbOptimizer& o = m.optimizer();
  EXPECT_NE(o.localDiversifier(), o.globalDiversifier());
  o.run();
  EXPECT_EQ(m.calls.size(), 5u);
  EXPECT_TRUE(m.noDuplicateCall());
  EXPECT_TRUE(o.stopped());
  EXPECT_EQ(capture.count("Stop asked (no new point found)"), 1);
  EXPECT_EQ(o.iterationManager().mode, BbMode::STOP);
  // The last iteration: its first try, the local one, then 49 random ones.
  EXPECT_GE(capture.count("Try RANDOM_DIVERSIFY..."), 49);
  EXPECT_GE(capture.count("Try LOCAL_DIVERSIFY..."), 1);
  EXPECT_EQ(o.record().objectiveValues, (std::vector<double>{0.0}));
  EXPECT_EQ(o.record().point.coordinates, (std::vector<double>{3.0}));
}

TEST(BbOptimizerTest, AConstantFunctionStillEnds) {
  // Every surrogate is flat: the proposals must still advance the tries
  // and the run must end (by budget or for want of new points).
  RecordedModel m([](const std::vector<double>&) { return 1.0; });
  m.evaluationLimit(10);
  m.quickFloatInnerSolves();
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  o.run();
  EXPECT_LE(m.calls.size(), 9u);
  EXPECT_TRUE(m.noDuplicateCall());
  EXPECT_EQ(o.record().violationCount, 0);
  EXPECT_EQ(o.record().objectiveValues, (std::vector<double>{1.0}));
}

TEST(BbOptimizerTest, AStopFromAnIterationCallbackEndsTheRunAfterThatIteration) {
  RecordedModel m(sphere);
  m.evaluationLimit(1000);
  m.quickFloatInnerSolves();
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  std::vector<std::uint32_t> seen;
  o.addIterationCallback([&o, &seen] {
    seen.push_back(o.iteration());
    if (o.iteration() == 2) o.stop();
  });
  o.run();
  EXPECT_TRUE(o.stopped());
  EXPECT_EQ(o.iteration(), 2u);
  // Once at the start, once per initialization attempt (three points), once
  // per iteration.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back(), 2u);
  EXPECT_LE(m.calls.size(), 3u + 2u);
  EXPECT_TRUE(m.noDuplicateCall());
}

TEST(BbOptimizerTest, AStopFromAnotherThreadEndsTheRun) {
  RecordedModel m(sphere);
  m.evaluationLimit(100000);
  m.quickFloatInnerSolves();
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  std::atomic<std::uint32_t> iterations{0};
  o.addIterationCallback([&o, &iterations] { iterations.store(o.iteration()); });
  std::thread stopper([&o, &iterations] {
    while (iterations.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    o.stop();
  });
  o.run();
  stopper.join();
  EXPECT_TRUE(o.stopped());
  EXPECT_GE(o.iteration(), 3u);
  EXPECT_LT(m.calls.size(), 99999u);
  EXPECT_TRUE(m.noDuplicateCall());
}

TEST(BbOptimizerTest, AStopBeforeTheRunEvaluatesNothing) {
  RecordedModel m(sphere);
  m.evaluationLimit(50);
  buildSphere(m);
  TraceCapture capture(1);
  ScopedTraceContext scope(capture.context());
  BbOptimizer& o = m.optimizer();
  o.stop();
  o.run();
  EXPECT_TRUE(m.calls.empty());
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Resolution stopped (not enough initial points found)"}));
}

struct FailureCase {
  const char* label;
  bool nan;  // NaN with "nanable" false, else a host exception
};

TEST(BbOptimizerTest, AnErrorOfTheHostKeepsTheStoresAndTheRecord) {
  for (const FailureCase c : {FailureCase{"host throws", false}, FailureCase{"NaN not allowed", true}}) {
    SCOPED_TRACE(c.label);
    int calls = 0;
    RecordedModel m([&calls, c](const std::vector<double>& x) {
      if (++calls == 6) {
        if (c.nan) return std::numeric_limits<double>::quiet_NaN();
        throw std::runtime_error("host failure");
      }
      return sphere(x);
    });
    m.evaluationLimit(50);
    m.quickFloatInnerSolves();
    m.t.settings().setBool("nanable", false);
    buildSphere(m);
    BbOptimizer& o = m.optimizer();
    if (c.nan) {
      try {
        o.run();
        ADD_FAILURE() << "no error";
      } catch (const BbError& e) {
        EXPECT_STREQ(e.what(), "External function returned NaN when it wasn't allowed.");
      }
    } else {
      EXPECT_THROW(o.run(), std::runtime_error);
    }
    ASSERT_EQ(m.calls.size(), 6u);
    // The five evaluations before the failing one are all kept.
    EXPECT_EQ(o.function().validPoints.size(), 5u);
    EXPECT_TRUE(o.function().invalidPoints.empty());
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(o.function().validPoints[i]->coordinates, m.calls[i]);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < 5; ++i) best = std::min(best, sphere(m.calls[i]));
    EXPECT_EQ(o.record().violationCount, 0);
    EXPECT_EQ(o.record().objectiveValues, (std::vector<double>{best}));
    EXPECT_EQ(sphere(o.record().point.coordinates), best);
  }
}

TEST(BbOptimizerTest, TheIterationLogWritesTheTextThePointAndTheNewSolution) {
  RecordedModel m(sphere);
  m.evaluationLimit(10);
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  const auto import = [&m](const FunctionPoint& fp) { return m.importAsEvaluationPoint(fp); };
  {
    TraceCapture capture(2);
    ScopedTraceContext scope(capture.context());
    o.importPoint(FunctionPoint({1.0, 0.5}, {0.98}), import);
    o.logIteration("Evaluated point");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Evaluated point", "  Point: (1, 0.5)",
                                                         "  returnValues: (0.98)", "New solution registered",
                                                         "  Solution point: (1, 0.5)",
                                                         "  Solution value: (0.980000)", "  Nb violations: 0"}));
  }
  {
    // A worse point registers no new solution; verbosity 1 shows nothing
    // but new solutions.
    TraceCapture capture(1);
    ScopedTraceContext scope(capture.context());
    o.importPoint(FunctionPoint({-1.0, -1.0}, {2.33}), import);
    o.logIteration("Evaluated point");
    EXPECT_TRUE(capture.lines().empty());
    o.importPoint(FunctionPoint({0.5, 0.0}, {0.08}), import);
    o.logIteration("Evaluated point");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"New solution registered", "  Solution point: (0.5, 0)",
                                                         "  Solution value: (0.080000)", "  Nb violations: 0"}));
  }
  {
    TraceCapture capture(0);
    ScopedTraceContext scope(capture.context());
    o.importPoint(FunctionPoint({0.3, -0.2}, {0.0}), import);
    o.logIteration("Evaluated point");
    EXPECT_TRUE(capture.lines().empty());
  }
  EXPECT_EQ(o.record().objectiveValues, (std::vector<double>{0.0}));
  EXPECT_TRUE(m.calls.empty());
}

TEST(BbOptimizerTest, TheLogShowsTheLastInvalidPointAfterAnInvalidImport) {
  RecordedModel m(sphere);
  m.evaluationLimit(10);
  m.t.settings().setBool("nanable", true);
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  TraceCapture capture(2);
  ScopedTraceContext scope(capture.context());
  o.importPoint(FunctionPoint({1.0, 0.5}, {0.98}), [&m](const FunctionPoint& fp) { return m.importAsEvaluationPoint(fp); });
  o.importPoint(FunctionPoint({0.0, 0.0}, {std::numeric_limits<double>::quiet_NaN()}),
                [&m](const FunctionPoint& fp) { return m.importAsEvaluationPoint(fp); });
  EXPECT_EQ(o.function().invalidPoints.size(), 1u);
  o.logIteration("Evaluated point");
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Evaluated point");
  EXPECT_EQ(lines[1], "  Point: (0, 0)");
  EXPECT_EQ(lines[2], "  returnValues: (nan)");
}

TEST(BbOptimizerTest, ConstructionReadsTheParameters) {
  struct Case {
    std::int32_t tries;
    std::uint32_t expected;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{-3, 1}, Case{4, 4}}) {
    RecordedModel m(sphere);
    m.evaluationLimit(101);
    m.t.solver.parameters().setInt("bbMaxSurrogatesOptimizationTries", c.tries);
    m.t.solver.parameters().setInt("bbDiversificationPeriod", 0);
    buildSphere(m);
    BbOptimizer& o = m.optimizer();
    EXPECT_EQ(o.maxSurrogateTries(), c.expected) << c.tries;
    const BbIterationManager& im = o.iterationManager();
    EXPECT_TRUE(im.objectiveOnFunction);
    EXPECT_FALSE(im.localDiversifierAvailable);
    EXPECT_EQ(im.diversificationPeriod, 1u);  // 0 is read as 1
    EXPECT_EQ(im.reductionPeriod, 72u);       // trunc((100 - 3) * 0.75)
    EXPECT_EQ(o.record().violationCount, -1);
  }
}

TEST(BbOptimizerTest, OneSurrogateAttemptPerOptimizeTryWithATriesParameterOfZeroOrOne) {
  // Five integer points: once they are all evaluated, every surrogate
  // attempt proposes a known point, so an OPTIMIZE try makes all the
  // attempts it may.
  struct Case {
    std::int32_t tries;
    int attempts;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
    RecordedModel m([](const std::vector<double>& x) { return (x[0] - 1) * (x[0] - 1); });
    m.evaluationLimit(30);
    m.quickIntegerInnerSolves();
    m.t.solver.parameters().setInt("bbMaxSurrogatesOptimizationTries", c.tries);
    m.t.solver.parameters().setInt("bbDiversificationPeriod", 1000);
    BbTestModel& t = m.t;
    t.close(t.makeCall({t.intDecision(0, 4)}));
    TraceCapture capture(3);
    ScopedTraceContext scope(capture.context());
    m.optimizer().run();
    EXPECT_EQ(m.calls.size(), 5u);
    // The attempts between a "Try OPTIMIZE..." and the next try line.
    int maxAttempts = 0;
    int attempts = -1;
    for (const std::string& l : capture.lines()) {
      if (l == "Try OPTIMIZE...") {
        attempts = 0;
      } else if (l.rfind("Try ", 0) == 0) {
        attempts = -1;
      } else if (attempts >= 0 && l.rfind("Trying to find a new candidate optimizing ", 0) == 0) {
        maxAttempts = std::max(maxAttempts, ++attempts);
      }
    }
    EXPECT_EQ(maxAttempts, c.attempts) << c.tries;
  }
}

TEST(BbOptimizerTest, WithoutObjectiveOnTheFunctionTheRecordSatisfiesTheConstraint) {
  // Minimize x + y over [0, 1]^2 subject to f(x, y) = x * y >= 0.1.
  RecordedModel m([](const std::vector<double>& x) { return x[0] * x[1]; });
  m.evaluationLimit(10);
  m.quickFloatInnerSolves();
  BbTestModel& t = m.t;
  const int x = t.floatDecision(0, 1);
  const int y = t.floatDecision(0, 1);
  const int call = t.makeCall({x, y});
  apiCheckedAddConstraint(&t.solver, t.node(op::kGeq, {call, apiCheckedCreateDoubleConstant(&t.solver, 0.1)}));
  t.close(t.node(op::kSum, {x, y}));
  TraceCapture capture(2);
  ScopedTraceContext scope(capture.context());
  BbOptimizer& o = m.optimizer();
  EXPECT_FALSE(o.iterationManager().objectiveOnFunction);
  o.run();
  EXPECT_TRUE(m.noDuplicateCall());
  EXPECT_LE(m.calls.size(), 9u);
  EXPECT_EQ(capture.countPrefix("Optimization: "), 0);
  ASSERT_GT(o.iteration(), 0u);
  EXPECT_GE(capture.count("Constrained Optimization") + capture.count("Diversification (random)"), 1);
  // About two thirds of the square is feasible: some call lands there.
  ASSERT_EQ(o.record().violationCount, 0);
  const std::vector<double>& p = o.record().point.coordinates;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_GE(p[0] * p[1], 0.1 - 1e-6);
  EXPECT_NEAR(o.record().objectiveValues[0], p[0] + p[1], 1e-9);
  // The best of the feasible calls.
  for (const auto& c : m.calls) {
    if (c[0] * c[1] >= 0.1) {
      EXPECT_GE(c[0] + c[1], o.record().objectiveValues[0] - 1e-9);
    }
  }
}

TEST(BbOptimizerTest, TheBoxShrinksOnceAroundTheBestPointAtIterationR) {
  RecordedModel m(sphere);
  m.evaluationLimit(13);  // B = 12, N = 3: R = trunc(9 * 0.75) = 6
  m.quickFloatInnerSolves();
  buildSphere(m);
  BbOptimizer& o = m.optimizer();
  EXPECT_EQ(o.iterationManager().reductionPeriod, 6u);
  // After each main-loop iteration: the iteration count and whether the box
  // is shrunk, with its ranges.
  std::vector<std::pair<std::uint32_t, bool>> seen;
  std::vector<double> lower, upper, best;
  o.addIterationCallback([&] {
    seen.emplace_back(o.iteration(), o.searchBox().reduced);
    if (o.searchBox().reduced && lower.empty()) {
      lower = o.searchBox().lower;
      upper = o.searchBox().upper;
    }
  });
  // The best point when the box is shrunk: the one registered before
  // iteration 6, whose callback is the one reporting iteration 6.
  o.addIterationCallback([&] {
    if (o.iteration() == 6 && o.function().bestIndex != kBbNone)
      best = o.function().validPoints[o.function().bestIndex]->coordinates;
  });
  o.run();
  ASSERT_GE(o.iteration(), 7u);
  ASSERT_EQ(best.size(), 2u);
  for (const auto& [iteration, reduced] : seen) EXPECT_EQ(reduced, iteration >= 7) << iteration;
  ASSERT_EQ(lower.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // A quarter of the width 4, centred on the best point, clipped to [-2, 2].
    EXPECT_DOUBLE_EQ(lower[i], std::max(-2.0, best[i] - 0.5)) << i;
    EXPECT_DOUBLE_EQ(upper[i], std::min(2.0, best[i] + 0.5)) << i;
  }
  EXPECT_TRUE(m.noDuplicateCall());
}

TEST(BbOptimizerTest, WithoutAFeasiblePointTheBoxStaysAndTheRecordIsTheLeastViolatingPoint) {
  // x * y >= 2 cannot hold on [0, 1]^2; minimize x + y.
  RecordedModel m([](const std::vector<double>& x) { return x[0] * x[1]; });
  m.evaluationLimit(13);
  m.quickFloatInnerSolves();
  BbTestModel& t = m.t;
  const int x = t.floatDecision(0, 1);
  const int y = t.floatDecision(0, 1);
  apiCheckedAddConstraint(&t.solver,
                          t.node(op::kGeq, {t.makeCall({x, y}), apiCheckedCreateDoubleConstant(&t.solver, 2.0)}));
  t.close(t.node(op::kSum, {x, y}));
  BbOptimizer& o = m.optimizer();
  o.run();
  EXPECT_TRUE(m.noDuplicateCall());
  ASSERT_FALSE(m.calls.empty());
  EXPECT_EQ(o.function().bestIndex, kBbNone);
  // The rule is spent without shrinking.
  ASSERT_GE(o.iteration(), 7u);
  EXPECT_TRUE(o.iterationManager().reduced);
  EXPECT_FALSE(o.searchBox().reduced);
  ASSERT_EQ(o.record().violationCount, 1);
  const std::vector<double>& p = o.record().point.coordinates;
  ASSERT_EQ(p.size(), 2u);
  double largest = 0;
  for (const auto& c : m.calls) largest = std::max(largest, c[0] * c[1]);
  EXPECT_GE(p[0] * p[1], largest - 1e-6);
  EXPECT_NEAR(o.record().objectiveValues[0], p[0] + p[1], 1e-12);
}

TEST(BbOptimizerTest, TheSameSeedEvaluatesTheSamePointsInTheSameOrder) {
  std::vector<std::vector<double>> first;
  for (int run = 0; run < 2; ++run) {
    RecordedModel m(sphere);
    m.evaluationLimit(10);
    m.quickFloatInnerSolves();
    buildSphere(m);
    m.optimizer().run();
    if (run == 0) {
      first = m.calls;
    } else {
      EXPECT_EQ(m.calls, first);
    }
  }
  EXPECT_EQ(first.size(), 9u);
}

TEST(BbOptimizerTest, TheMarginHalvesAfterAStreakOfSatisfiedEvaluationsAndDoublesBackAfterViolatedOnes) {
  RecordedModel m(sphere);
  m.t.solver.parameters().setBool("bbUseConstraintsMargin", true);
  BbTestModel& t = m.t;
  const int x = t.floatDecision(-2, 2);
  const int y = t.floatDecision(-2, 2);
  apiCheckedAddConstraint(&t.solver,
                          t.node(op::kLeq, {t.makeCall({x, y}), apiCheckedCreateDoubleConstant(&t.solver, 1.0)}));
  t.close(t.node(op::kSum, {x, y}));
  BbOptimizer& o = m.optimizer();
  SurrogateConstraints& c = o.surrogates().constraints();
  ASSERT_DOUBLE_EQ(c.initialMargin, 0.004);  // a thousandth of the width 4
  ASSERT_EQ(c.period, 3);                     // ceil(2 sqrt(2))
  struct Step {
    std::uint32_t invalid, violated;
    double margin;
    std::uint32_t satisfied, violatedStreak;
  };
  const Step steps[] = {
      {0, 0, 0.004, 1, 0}, {0, 0, 0.004, 2, 0}, {0, 0, 0.002, 0, 0},  // three satisfied: halved
      {1, 1, 0.002, 0, 0},                                             // an invalid evaluation: nothing
      {0, 1, 0.002, 0, 1}, {0, 0, 0.002, 1, 0},                        // a satisfied one breaks the streak
      {0, 1, 0.002, 0, 1}, {0, 1, 0.002, 0, 2}, {0, 1, 0.004, 0, 0},  // three violated: doubled
      {0, 1, 0.004, 0, 1}, {0, 1, 0.004, 0, 2}, {0, 1, 0.004, 0, 0},  // capped at the initial margin
      {0, 0, 0.004, 1, 0}, {0, 0, 0.004, 2, 0}, {0, 0, 0.002, 0, 0},
      {0, 0, 0.002, 1, 0}, {0, 0, 0.002, 2, 0}, {0, 0, 0.001, 0, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    o.function().lastInvalid = s.invalid;
    o.function().lastViolated = s.violated;
    o.adaptMargin();
    EXPECT_DOUBLE_EQ(c.margin, s.margin) << "step " << i;
    EXPECT_EQ(c.satisfiedStreak, s.satisfied) << "step " << i;
    EXPECT_EQ(c.violatedStreak, s.violatedStreak) << "step " << i;
    ++i;
  }
}

}  // namespace bb_optimizer_test
}  // namespace vorlan
