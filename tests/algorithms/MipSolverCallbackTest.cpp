// Callbacks of a running solve: ticks and interruption, dual bounds,
// incumbents, log lines, progress counters and solution injection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_callback_test {

// An LP that takes a few dozen simplex iterations.
void buildLp(MipSolver& solver) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::int32_t columns = 60;
  addColumns(solver, std::vector<double>(columns, 0.0), std::vector<double>(columns, 10.0),
             std::vector<double>(columns, -1.0));
  for (std::int32_t i = 0; i < 40; ++i) {
    std::vector<std::int32_t> index;
    std::vector<double> value;
    for (std::int32_t j = 0; j < columns; ++j) {
      if (unit(rng) < 0.3) {
        index.push_back(j);
        value.push_back(0.5 + unit(rng));
      }
    }
    addRow(solver, index, value, BoundKind::Upper, -kInf, 1.0 + 5.0 * unit(rng));
  }
}

// Market split over 30 binaries: a MIP that runs for seconds unless stopped.
void buildHardMip(MipSolver& solver) { buildMarketSplit(solver, 4, 30, 7); }

// Records every call in order and stops the solve at the given tick.
class Recorder : public MipSolverCallbackTick,
                 public MipSolverCallbackNewDualBound,
                 public MipSolverCallbackNewSolution,
                 public MipSolverCallbackInfo {
public:
  explicit Recorder(MipSolver* expected, std::int64_t stopAtTick = -1)
      : expected_(expected), stopAtTick_(stopAtTick) {}

  void tick(MipSolver* solver, std::int32_t where) override {
    EXPECT_EQ(expected_, solver);
    EXPECT_EQ(kWhereTick, where);
    events.push_back('t');
    if (++ticks == stopAtTick_) solver->interrupt();
  }
  void newDualBound(MipSolver* solver, std::int32_t where, double bound) override {
    EXPECT_EQ(expected_, solver);
    EXPECT_EQ(kWhereMip, where);
    events.push_back('b');
    bounds.push_back(bound);
  }
  void newSolution(MipSolver* solver, std::int32_t where, double objective, const double* values) override {
    EXPECT_EQ(expected_, solver);
    EXPECT_EQ(kWhereMip, where);
    events.push_back('s');
    double computed = solver->getObjectiveOffset();
    for (std::int32_t j = 0; j < solver->variableCount(); ++j) {
      computed += solver->getObjectiveCoefficient(j) * values[j];
    }
    EXPECT_NEAR(computed, objective, 1e-9);
    incumbents.push_back(objective);
  }
  void info(MipSolver* solver, const MipSolverCounters* progress) override {
    EXPECT_EQ(expected_, solver);
    events.push_back('i');
    EXPECT_GE(progress->maxSimplexIterations, last.maxSimplexIterations);
    EXPECT_GE(progress->maxNodes, last.maxNodes);
    EXPECT_GE(progress->maxLpIterations, last.maxLpIterations);
    last = *progress;
  }

  std::string events;
  std::int64_t ticks = 0;
  std::vector<double> bounds;
  std::vector<double> incumbents;
  MipSolverCounters last;

private:
  MipSolver* expected_;
  std::int64_t stopAtTick_;
};

TEST(MipSolverCallbackTest, LpTickStopsTheRunAtThatCheck) {
  MipSolver solver;
  buildLp(solver);
  Recorder recorder(&solver, 3);
  solver.addCallback(&recorder);
  EXPECT_EQ(32, optimizeCode(solver));
  EXPECT_EQ(3, recorder.ticks);
  // Every simplex check ticks, then reports its iteration count ("ti"); the
  // clock may tick on its own between checks when an iteration takes long
  // (a loaded machine), so the order is checked, not a fixed sequence. The
  // run ends at the third tick: after it at most that check's report.
  const std::string& events = recorder.events;
  EXPECT_EQ(std::string::npos, events.find_first_not_of("ti")) << events;
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (events[k] == 'i') {
      EXPECT_TRUE(k > 0 && events[k - 1] == 't') << events;
    }
  }
  const std::size_t third = events.find('t', events.find('t', events.find('t') + 1) + 1);
  ASSERT_NE(std::string::npos, third) << events;
  EXPECT_LE(events.size() - third - 1, 1u) << events;
  const auto checks = static_cast<std::int32_t>(std::count(events.begin(), events.end(), 'i'));
  EXPECT_GE(checks, 1) << events;
  EXPECT_EQ(checks, recorder.last.maxSimplexIterations) << events;
  EXPECT_EQ(0, recorder.last.maxNodes);
  // The flag is cleared when the next run starts.
  solver.removeCallback(&recorder);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
}

TEST(MipSolverCallbackTest, MipTickStopsTheSearch) {
  MipSolver solver;
  buildHardMip(solver);
  Recorder recorder(&solver, 20);
  solver.addCallback(&recorder);
  EXPECT_EQ(32, optimizeCode(solver));
  EXPECT_EQ(20, recorder.ticks);
  EXPECT_TRUE(solver.getStatus() == SolveStatus::Feasible || solver.getStatus() == SolveStatus::NoResult);
  solver.removeCallback(&recorder);
}

// The first check reports the bound; later ones only when it moved; the
// bound never passes the optimum and the incumbents strictly improve.
TEST(MipSolverCallbackTest, MipReportsBoundsAndImprovingIncumbents) {
  for (bool maximize : {true, false}) {
    MipSolver solver;
    buildSmallMip(solver);
    solver.setObjectiveOffset(1.0);
    if (!maximize) {
      solver.setMaximize(false);
      for (std::int32_t j = 0; j < 4; ++j)
        solver.setObjectiveCoefficient(j, -solver.getObjectiveCoefficient(j));
    }
    Recorder recorder(&solver);
    solver.addCallback(&recorder);
    ASSERT_EQ(0, optimizeCode(solver));
    const double optimum = maximize ? 14.25 : -12.25;
    EXPECT_NEAR(optimum, solver.getObjectiveValue(), 1e-9);
    ASSERT_FALSE(recorder.bounds.empty());
    // The first check (the first counters, "i") reports the bound right
    // after its ticks; ticks between checks come alone.
    const std::size_t firstCheck = recorder.events.find('i');
    ASSERT_NE(std::string::npos, firstCheck);
    ASSERT_GE(firstCheck, 2u) << recorder.events;
    EXPECT_EQ("tbi", recorder.events.substr(firstCheck - 2, 3)) << recorder.events;
    for (std::size_t k = 0; k < recorder.bounds.size(); ++k) {
      if (k > 0) {
        EXPECT_NE(recorder.bounds[k - 1], recorder.bounds[k]);
      }
      EXPECT_TRUE(maximize ? recorder.bounds[k] >= optimum - 1e-6 : recorder.bounds[k] <= optimum + 1e-6);
    }
    ASSERT_FALSE(recorder.incumbents.empty());
    for (std::size_t k = 1; k < recorder.incumbents.size(); ++k) {
      EXPECT_TRUE(maximize ? recorder.incumbents[k] > recorder.incumbents[k - 1]
                           : recorder.incumbents[k] < recorder.incumbents[k - 1]);
    }
    EXPECT_NEAR(optimum, recorder.incumbents.back(), 1e-9);
    solver.removeCallback(&recorder);
  }
}

class TickInfo : public MipSolverCallbackTick, public MipSolverCallbackInfo {
public:
  void tick(MipSolver*, std::int32_t) override { events.push_back('t'); }
  void info(MipSolver*, const MipSolverCounters*) override { events.push_back('i'); }
  std::string events;
};

TEST(MipSolverCallbackTest, RegistrationByKind) {
  MipSolver solver;
  buildLp(solver);
  TickInfo both;
  solver.addCallback(&both);
  solver.addCallback(&both);
  ASSERT_EQ(0, optimizeCode(solver));
  ASSERT_GE(both.events.size(), 4u);
  // Twice per check, ticks first: a check reads "ttii". The clock's ticks
  // between checks (every few milliseconds, more of them on a loaded
  // machine) add "tt" pairs of their own, so every run of one event has an
  // even length and the first check comes after at least one pair.
  EXPECT_NE(both.events.find("ttii"), std::string::npos) << both.events;
  EXPECT_EQ(both.events.front(), 't') << both.events;
  for (std::size_t at = 0; at < both.events.size();) {
    const std::size_t next = both.events.find_first_not_of(both.events[at], at);
    const std::size_t run = (next == std::string::npos ? both.events.size() : next) - at;
    EXPECT_EQ(run % 2, 0u) << both.events;
    at += run;
  }
  EXPECT_TRUE(solver.removeCallback(&both));
  EXPECT_FALSE(solver.removeCallback(&both));
  both.events.clear();
  solver.clearSolution();
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_TRUE(both.events.empty());
  TickInfo never;
  EXPECT_FALSE(solver.removeCallback(&never));
  solver.addCallback(nullptr);
  EXPECT_FALSE(solver.removeCallback(nullptr));
}

class Lines : public MipSolverLoggingCallback {
public:
  void logMessage(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

TEST(MipSolverCallbackTest, LogLinesReachLoggingCallbacksWhileOutputIsOn) {
  for (bool mip : {false, true}) {
    MipSolver solver;
    if (mip) {
      buildSmallMip(solver);
    } else {
      buildSmallLp(solver, true);
    }
    Lines lines;
    solver.addCallback(&lines);
    ASSERT_EQ(0, optimizeCode(solver));
    EXPECT_TRUE(lines.lines.empty());  // output is off by default
    solver.setIntParameter(kParamLogging, 1);
    solver.clearSolution();
    ASSERT_EQ(0, optimizeCode(solver));
    ASSERT_FALSE(lines.lines.empty());
    const std::string prefix = mip ? "Cbc0001I Search completed" : "Clp0000I Optimal";
    EXPECT_TRUE(std::any_of(lines.lines.begin(), lines.lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    solver.removeCallback(&lines);
  }
}

// The interior-point choices run the simplex and say so in the log.
TEST(MipSolverCallbackTest, UnavailableSolverChoiceIsLogged) {
  for (const char* method : {"ipm", "ipx", "hipo", "pdlp"}) {
    MipSolver solver;
    buildSmallLp(solver, true);
    Lines lines;
    solver.addCallback(&lines);
    solver.setIntParameter(kParamLogging, 1);
    solver.setStringOption("solver", method);
    // CLP's factorisation reports its size on the standard output.
    ::testing::internal::CaptureStdout();
    const std::int32_t code = optimizeCode(solver);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, code) << method;
    EXPECT_DOUBLE_EQ(11.0, solver.getObjectiveValue()) << method;
    // A vertex with its basis: one basic entry per row.
    std::int32_t basic = 0;
    for (std::int32_t i = 0; i < 2; ++i) basic += solver.getConstraintBasisStatus(i) == BasisStatus::Basic;
    for (std::int32_t j = 0; j < 2; ++j) basic += solver.getVariableBasisStatus(j) == BasisStatus::Basic;
    EXPECT_EQ(2, basic) << method;
    ASSERT_FALSE(lines.lines.empty()) << method;
    EXPECT_NE(std::string::npos, lines.lines.front().find(std::string("solver \"") + method +
                                                          "\" is not available; using the simplex method"))
        << lines.lines.front();
    solver.removeCallback(&lines);
  }
}

// Offers a fixed sequence of vectors at every request.
class Offer : public MipSolverSolutionAddCallback, public MipSolverCallbackNewSolution {
public:
  void addSolution(MipSolver* solver, std::int32_t where, double objective, SolutionAdder* adder) override {
    EXPECT_EQ(kWhereMip, where);
    if (requests++ == 0) {
      EXPECT_EQ(-kInf, objective);  // a maximisation without incumbent
    }
    for (const std::vector<double>& vector : vectors) {
      adder->add(static_cast<std::int32_t>(vector.size()), vector.data());
    }
    (void)solver;
  }
  void newSolution(MipSolver*, std::int32_t, double objective, const double*) override {
    incumbents.push_back(objective);
  }
  std::vector<std::vector<double>> vectors;
  int requests = 0;
  std::vector<double> incumbents;
};

TEST(MipSolverCallbackTest, InjectedSolutionIsAccepted) {
  MipSolver solver;
  buildSmallMip(solver);
  // No heuristics and no branching: only the offered solution can be found.
  solver.setIntParameter(kParamHeuristics, 0);
  solver.setIntParameter(kParamNodeLimit, 0);
  Offer offer;
  // The second add of an event replaces the first (an infeasible vector).
  offer.vectors = {{9.0, 9.0, 9.0, 0.0}, {2.0, 0.0, 1.0, 0.5}};
  solver.addCallback(&offer);
  const std::int32_t code = optimizeCode(solver);
  EXPECT_TRUE(code == 0 || code == 38) << code;
  EXPECT_GT(offer.requests, 0);
  ASSERT_TRUE(solver.hasObjectiveValue());
  EXPECT_NEAR(13.25, solver.getObjectiveValue(), 1e-9);
  ASSERT_FALSE(offer.incumbents.empty());
  EXPECT_NEAR(13.25, offer.incumbents.front(), 1e-9);
  solver.removeCallback(&offer);

  // Without the offer nothing is found.
  solver.clearModel();
  buildSmallMip(solver);
  EXPECT_EQ(38, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
}

// Offers its point only once the search is past `afterNodes` nodes, as a
// solution another search finds late.
class LateOffer : public MipSolverSolutionAddCallback, public MipSolverCallbackInfo, public MipSolverCallbackNewSolution {
public:
  LateOffer(std::vector<double> point, std::int64_t afterNodes) : point_(std::move(point)), afterNodes_(afterNodes) {}
  void addSolution(MipSolver*, std::int32_t, double, SolutionAdder* adder) override {
    ++requests;
    if (nodes_ < afterNodes_ || offeredAtNode >= 0) return;
    offeredAtNode = nodes_;
    adder->add(static_cast<std::int32_t>(point_.size()), point_.data());
  }
  void info(MipSolver*, const MipSolverCounters* progress) override { nodes_ = progress->maxNodes; }
  void newSolution(MipSolver*, std::int32_t, double objective, const double*) override {
    incumbents.push_back(objective);
  }
  int requests = 0;
  std::int64_t offeredAtNode = -1;
  std::vector<double> incumbents;

private:
  std::vector<double> point_;
  std::int64_t afterNodes_;
  std::int64_t nodes_ = 0;
};

// Requests go on in the tree, not only at the root: a solution that turns
// up after the root becomes the incumbent, and here ends the search, since
// it meets the bound.
TEST(MipSolverCallbackTest, SolutionOfferedDeepInTheTreeBecomesTheIncumbent) {
  MipSolver solver;
  const std::vector<double> point = buildPlantedMarketSplit(solver, 4, 30, 11);
  solver.setIntParameter(kParamHeuristics, 0);
  solver.setIntParameter(kParamNodeLimit, 20000);
  LateOffer offer(point, 30);
  solver.addCallback(&offer);
  optimizeCode(solver);
  solver.removeCallback(&offer);
  ASSERT_GE(offer.offeredAtNode, 30) << "requests: " << offer.requests;
  ASSERT_FALSE(offer.incumbents.empty());
  EXPECT_NEAR(0.0, offer.incumbents.back(), 1e-9);
  ASSERT_TRUE(solver.hasObjectiveValue());
  EXPECT_NEAR(0.0, solver.getObjectiveValue(), 1e-9);
}

class Throwing : public MipSolverCallbackTick {
public:
  void tick(MipSolver*, std::int32_t) override {
    if (++ticks == 2) throw std::runtime_error("stop here");
  }
  int ticks = 0;
};

TEST(MipSolverCallbackTest, CallbackExceptionLeavesOptimize) {
  for (int threads : {0, 1, 4}) {
    MipSolver solver;
    if (threads == 0) {
      buildLp(solver);
    } else {
      buildHardMip(solver);
      solver.setIntParameter(kParamThreads, threads);
    }
    Throwing throwing;
    solver.addCallback(&throwing);
    EXPECT_THROW(solver.Optimize(), std::runtime_error) << threads;
    EXPECT_EQ(2, throwing.ticks);
    // The facade stays usable.
    solver.removeCallback(&throwing);
    solver.setIntParameter(kParamNodeLimit, 5);
    const std::int32_t code = optimizeCode(solver);
    EXPECT_TRUE(code == 0 || code == 38) << code;
  }
}

// Another thread asks the running solve to stop, after the first tick told
// it that the solve is under way.
class FirstTick : public MipSolverCallbackTick {
public:
  void tick(MipSolver*, std::int32_t) override {
    std::lock_guard lock(mutex);
    started = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
};

TEST(MipSolverCallbackTest, InterruptFromAnotherThread) {
  MipSolver solver;
  buildHardMip(solver);
  FirstTick first;
  solver.addCallback(&first);
  std::thread stopper([&] {
    std::unique_lock lock(first.mutex);
    first.changed.wait(lock, [&] { return first.started; });
    solver.interrupt();
  });
  const std::int32_t code = optimizeCode(solver);
  stopper.join();
  EXPECT_EQ(32, code);
  solver.removeCallback(&first);
}

// With CBC's worker threads the solution callbacks still come one at a
// time, and the ticks only on the thread that called Optimize.
class Exclusive : public MipSolverCallbackTick, public MipSolverCallbackNewSolution {
public:
  void tick(MipSolver* solver, std::int32_t) override {
    if (std::this_thread::get_id() != caller_) otherThread = true;
    if (++ticks == kStopTick) solver->interrupt();
  }
  void newSolution(MipSolver*, std::int32_t, double, const double*) override {
    if (inside.exchange(true)) overlapped = true;
    ++solutions;
    inside.store(false);
  }
  static constexpr int kStopTick = 20;
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> otherThread{false};
  std::atomic<int> ticks{0};
  int solutions = 0;

private:
  const std::thread::id caller_ = std::this_thread::get_id();
};

TEST(MipSolverCallbackTest, ThreadedSearchSerialisesCallbacks) {
  MipSolver solver;
  buildHardMip(solver);
  solver.setIntParameter(kParamThreads, 4);
  Exclusive exclusive;
  solver.addCallback(&exclusive);
  EXPECT_EQ(32, optimizeCode(solver));
  EXPECT_FALSE(exclusive.overlapped.load());
  EXPECT_FALSE(exclusive.otherThread.load());
  EXPECT_GE(exclusive.ticks.load(), Exclusive::kStopTick);
  EXPECT_GT(exclusive.solutions, 0);
  solver.removeCallback(&exclusive);
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
