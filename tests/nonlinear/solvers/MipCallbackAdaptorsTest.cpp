/*
 * Drives the adaptors that connect the mipsolver facade's callbacks to an AbstractSolver's
 * callback lists, and checks the text of the search tree report. Bench sets up a facade with three
 * columns and an idle solver with two Recorders. The tests call an adaptor's entry point directly,
 * as the facade would, and read the effect from one journal that both Recorders write to, so
 * content and order are checked together. The report tests fill a SearchTreeStatistics by hand and
 * compare the printed lines.
 */
#include "nonlinear/solvers/MipCallbackAdaptors.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {
namespace mip_callback_adaptors_test {

// A solver that never runs: the adaptors only use its lists.
class IdleSolver final : public AbstractSolver {
public:
  // There is no model behind it, which is enough because solve, solveFrom and resolve do nothing.
  explicit IdleSolver(const NlpParameters* params) : AbstractSolver(nullptr, params) {}
  void solve(SolverSolution&, SolverRunStatistics*) override {}
  void solveFrom(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  void resolve(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  std::string name() const override { return "idle"; }
};

// Records every call, with the recorder's tag, into a shared journal.
class Recorder final : public AbstractSolverTickCallback,
                       public AbstractSolverNewDualBoundCallback,
                       public AbstractSolverFactoredSolutionCallback,
                       public AbstractSolverLoggingCallback,
                       public AbstractSolverSolutionRequestCallback {
public:
  // The journal is borrowed and must outlive the recorder. Sharing it between recorders makes the
  // order of their calls visible.
  Recorder(std::string tag, std::vector<std::string>* journal) : tag_(std::move(tag)), journal_(journal) {}

  void onTick() override {
    journal_->push_back(tag_ + " tick");
    // stopTarget has to be set before stopOnTick is, since the pointer is used without a check.
    if (stopOnTick) stopTarget->requestStop();
  }
  void onNewDualBound(double bound) override {
    std::ostringstream s;
    s << tag_ << " bound " << bound;
    journal_->push_back(s.str());
  }
  void onFactoredSolution(std::int32_t count, const double* values) override {
    std::ostringstream s;
    s << tag_ << " solution " << count << ":";
    for (std::int32_t i = 0; i < count; ++i) s << " " << values[i];
    journal_->push_back(s.str());
  }
  void log(const std::string& line) override { journal_->push_back(tag_ + " log " + line); }
  void log(const char* line) override { journal_->push_back(tag_ + " log " + line); }
  void onSolutionRequest(double value, SolutionRequest& request) override {
    std::ostringstream s;
    // Written before the request is filled, so the entry shows the state this recorder received
    // and not the one it leaves behind.
    s << tag_ << " request " << value << (request.provided ? " provided" : " open");
    journal_->push_back(s.str());
    // An empty offer leaves the request as it was, including a solution that an earlier callback
    // put there.
    if (!offer.empty()) {
      request.values = offer;
      request.provided = true;
    }
  }

  bool stopOnTick = false;
  AbstractSolver* stopTarget = nullptr;
  std::vector<double> offer;

private:
  std::string tag_;
  std::vector<std::string>* journal_;
};

class RecordingAdder final : public mipsolver::MipSolverSolutionAddCallback::SolutionAdder {
public:
  void add(std::int32_t count, const double values[]) override {
    ++calls;
    // Copies the values so that the test can compare them after the adaptor has returned.
    received.assign(values, values + count);
  }
  int calls = 0;
  std::vector<double> received;
};

// The recorders are registered as a and then b, which fixes the order of journal entries that the
// tests expect. The members are declared so that params exists before the solver and the journal
// before the recorders that point to them.
struct Bench {
  Bench() : solver(&params), first("a", &journal), second("b", &journal) {
    facade.addVariables(3);
    solver.addCallback(&first);
    solver.addCallback(&second);
  }
  NlpParameters params;
  mipsolver::MipSolver facade;
  IdleSolver solver;
  std::vector<std::string> journal;
  Recorder first;
  Recorder second;
};

TEST(MipCallbackAdaptors, NewSolutionsReachEveryFactoredCallbackWithTheColumnCount) {
  Bench s;
  MipPrimalCallback primal(&s.facade, &s.solver);
  const double values[] = {1.5, -2, 3};
  // The call passes no length, so the 3 in the journal has to come from the facade's columns. The
  // objective 7.0 is not handed on.
  primal.newSolution(&s.facade, mipsolver::kWhereMip, 7.0, values);
  EXPECT_EQ(s.journal, (std::vector<std::string>{"a solution 3: 1.5 -2 3", "b solution 3: 1.5 -2 3"}));
}

TEST(MipCallbackAdaptors, DualBoundsPassOnlyWhileReported) {
  Bench s;
  {
    // The block ends this adaptor's life before the reporting one is created, so the two are not
    // registered at the same time.
    MipDualCallback off(&s.facade, &s.solver, false);
    off.newDualBound(&s.facade, mipsolver::kWhereMip, 4.0);
  }
  EXPECT_TRUE(s.journal.empty());
  MipDualCallback on(&s.facade, &s.solver, true);
  on.newDualBound(&s.facade, mipsolver::kWhereMip, 4.5);
  EXPECT_EQ(s.journal, (std::vector<std::string>{"a bound 4.5", "b bound 4.5"}));
}

TEST(MipCallbackAdaptors, LogLinesGoToTheSolversLog) {
  Bench s;
  MipLoggingCallback logging(&s.facade, &s.solver);
  logging.logMessage("Cbc0012I Integer solution");
  EXPECT_EQ(s.journal, (std::vector<std::string>{"a log Cbc0012I Integer solution", "b log Cbc0012I Integer solution"}));
}

TEST(MipCallbackAdaptors, TicksPollTheSolverAndAStopRequestSticks) {
  Bench s;
  MipStopCallback stop(&s.facade, &s.solver);
  stop.tick(&s.facade, mipsolver::kWhereTick);
  // A single tick of the facade reaches both recorders in the order of their registration.
  EXPECT_EQ(s.journal, (std::vector<std::string>{"a tick", "b tick"}));
  EXPECT_FALSE(s.solver.stopRequested());
  // The request comes from the second recorder, so the adaptor must go through the whole list. The
  // flag is read from the solver after the tick has returned, which shows that it persists.
  s.second.stopOnTick = true;
  s.second.stopTarget = &s.solver;
  stop.tick(&s.facade, mipsolver::kWhereTick);
  EXPECT_TRUE(s.solver.stopRequested());
}

TEST(MipCallbackAdaptors, SolutionRequestsHandOnlyProvidedSolutions) {
  Bench s;
  MipSolutionRequestCallback request(&s.facade, &s.solver);
  RecordingAdder adder;
  // Both callbacks are asked but neither offers anything, so the adder must not be called with an
  // empty solution.
  request.addSolution(&s.facade, mipsolver::kWhereMip, 12.0, &adder);
  EXPECT_EQ(adder.calls, 0);
  EXPECT_EQ(s.journal, (std::vector<std::string>{"a request 12 open", "b request 12 open"}));
  s.journal.clear();
  s.first.offer = {1, 0, 1};
  request.addSolution(&s.facade, mipsolver::kWhereMip, 9.0, &adder);
  // The second callback sees the request the first one filled.
  EXPECT_EQ(s.journal, (std::vector<std::string>{"a request 9 open", "b request 9 provided"}));
  // One call, although two callbacks saw the request: the adaptor hands over the result once the
  // list has been gone through.
  EXPECT_EQ(adder.calls, 1);
  EXPECT_EQ(adder.received, (std::vector<double>{1, 0, 1}));
}

TEST(MipCallbackAdaptors, WithoutSolverNothingHappens) {
  Bench s;
  // Each adaptor accepts a null solver and its entry point then returns without effect. The
  // journal stays empty although the recorders are still registered with the bench's own solver,
  // and the adder is not called.
  MipStopCallback stop(&s.facade, nullptr);
  MipDualCallback dual(&s.facade, nullptr, true);
  MipPrimalCallback primal(&s.facade, nullptr);
  MipLoggingCallback logging(&s.facade, nullptr);
  MipSolutionRequestCallback request(&s.facade, nullptr);
  const double values[] = {1, 2, 3};
  RecordingAdder adder;
  stop.tick(&s.facade, mipsolver::kWhereTick);
  dual.newDualBound(&s.facade, mipsolver::kWhereMip, 1.0);
  primal.newSolution(&s.facade, mipsolver::kWhereMip, 1.0, values);
  logging.logMessage("line");
  request.addSolution(&s.facade, mipsolver::kWhereMip, 1.0, &adder);
  EXPECT_TRUE(s.journal.empty());
  EXPECT_EQ(adder.calls, 0);
}

TEST(MipCallbackAdaptors, AdaptorsRegisterWhileTheyLive) {
  Bench s;
  auto stop = std::make_unique<MipStopCallback>(&s.facade, &s.solver);
  // Registered: removing succeeds once, then the adaptor is registered again.
  EXPECT_TRUE(s.facade.removeCallback(stop.get()));
  EXPECT_FALSE(s.facade.removeCallback(stop.get()));
  // Restores the registration taken away by the checks above; otherwise the destructor would have
  // nothing to unregister and the run below would prove nothing.
  s.facade.addCallback(stop.get());
  // The destructor unregisters: a run after it calls nothing destroyed.
  stop.reset();
  // Bench already added columns 0 to 2, so the new one has index 3. With bounds 0 and 1 and no
  // rows, the model has an optimum and gives a real run in which a leftover pointer to the adaptor
  // could be called.
  s.facade.addVariables(1);
  s.facade.setObjectiveCoefficient(3, 1.0);
  s.facade.setVariableKind(3, mipsolver::BoundKind::Ranged);
  s.facade.setVariableLower(3, 0.0);
  s.facade.setVariableUpper(3, 1.0);
  s.facade.Optimize();
  EXPECT_EQ(s.facade.getStatus(), mipsolver::SolveStatus::Optimal);
}

// Fixed counters with the number of branchings as the one variable. The cut figures are chosen so
// that the average is not whole: 9 / 2 = 4.5.
SearchTreeStatistics statistics(std::uint64_t branchings) {
  SearchTreeStatistics s;
  s.branchings = branchings;
  s.depth = 4;
  s.relaxationsSolved = 11;
  s.feasibleNodes = 2;
  s.maxConsecutiveBranchings = 3;
  s.activeCutsSum = 9;
  s.activeCutsSamples = 2;
  return s;
}

TEST(SearchTreeReport, PrintsTheCountersLineByLine) {
  // The tree size is computed, not stored: a branching adds two nodes to the root, so 3 branchings
  // give 2 * 3 + 1 = 7. The flag chooses between Linear and Nonlinear in the first line, and
  // counters left at zero print no line of their own.
  EXPECT_EQ(searchTreeReport(statistics(3), true, "OPT"),
            "Linear branch and bound terminated\n"
            "Status : OPT\n"
            "Search tree statistics :\n"
            "  -> tree size : 7\n"
            "  -> tree depth : 4\n"
            "  -> relaxation solved : 11\n"
            "  -> feasible nodes : 2\n"
            "  -> max consec br : 3\n"
            "Active cuts : 4.5\n");
}

TEST(SearchTreeReport, OptionalLinesAppearWithTheirCounts) {
  SearchTreeStatistics s = statistics(0);
  // Nonzero counts bring in two further lines. The total of inconsistent nodes is the sum of its
  // four parts, suboptimal ones included: 2 + 3 + 4 + 1 = 10. Without branchings the tree is the
  // root alone, hence size 1.
  s.defaultBranchings = 5;
  s.inconsistentByFbbt = 2;
  s.inconsistentBySolver = 3;
  s.inconsistentByBrancher = 1;
  s.suboptimalNodes = 4;
  EXPECT_EQ(searchTreeReport(s, false, solverStatusName(2)),
            "Nonlinear branch and bound terminated\n"
            "Status : XXXXXXXXXXX\n"
            "Search tree statistics :\n"
            "  -> tree size : 1\n"
            "  -> tree depth : 4\n"
            "  -> relaxation solved : 11\n"
            "  -> feasible nodes : 2\n"
            "  -> max consec br : 3\n"
            "  -> default branchings : 5\n"
            "  -> inconsistent nodes : 10 (2 by fbbt, 3 by solver, 4 suboptimal, 1 by brancher)\n"
            "Active cuts : 4.5\n");
}

TEST(SearchTreeReport, NoSamplesPrintTheStreamsNonFiniteRatio) {
  // With zero samples, a sum of 0 gives not-a-number and a sum of 6 gives infinity, so both kinds
  // of non-finite result are covered.
  for (const std::int64_t sum : {0, 6}) {
    SearchTreeStatistics s = statistics(1);
    s.activeCutsSum = sum;
    s.activeCutsSamples = 0;
    std::ostringstream ratio;
    // The expected text is produced by a stream as well, because the spelling of such values,
    // including a sign on not-a-number, depends on the platform.
    ratio << static_cast<double>(sum) / 0.0;
    const std::string report = searchTreeReport(s, true, "STOP");
    EXPECT_NE(report.find("Active cuts : " + ratio.str() + "\n"), std::string::npos) << report;
    // The optional counters are zero here, so their lines must be missing altogether and not
    // printed with a 0.
    EXPECT_EQ(report.find("inconsistent"), std::string::npos);
    EXPECT_EQ(report.find("default branchings"), std::string::npos);
  }
}

}  // namespace mip_callback_adaptors_test
}  // namespace vorlan
