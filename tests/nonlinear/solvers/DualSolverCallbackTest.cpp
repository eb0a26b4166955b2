/*
 * Tests the callback that ties a dual bounding solver to the search that owns it. One object sits
 * in four of the solver's lists: ticks carry the owner's stop inward, log lines go out to the
 * owner's trace, and factored points and solution requests go to an optional checker. The solver
 * here never computes anything, so the tests raise each event themselves, through the solver's
 * lists or directly on the callback. A null checker turns off the last two paths and leaves
 * stopping and logging at work.
 */
#include "nonlinear/solvers/DualSolverCallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/FactoredPointChecker.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace dual_solver_callback_test {

// Serves both as a missing bound and as an undefined coordinate.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the bounds matter here.
class BoxModel final : public AbstractModel {
public:
  // The number of variables is taken from the lower bounds alone, so both vectors should have the
  // same length.
  BoxModel(std::vector<double> lower, std::vector<double> upper) : lower_(std::move(lower)), upper_(std::move(upper)) {}
  bool isDff() const override { return false; }
  bool isFactored() const override { return true; }
  std::int64_t size() const override { return 0; }
  std::int32_t nbVariables() const override { return static_cast<std::int32_t>(lower_.size()); }
  std::int32_t nbEqualities() const override { return 0; }
  std::int32_t nbInequalities() const override { return 0; }
  std::int64_t constraintSize() const override { return 0; }
  bool isExact() const override { return false; }
  bool isRelaxation() const override { return true; }
  bool isConvex() const override { return true; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return lower_; }
  const std::vector<double>& upperBounds() const override { return upper_; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }

private:
  std::vector<double> lower_;
  std::vector<double> upper_;
};

class IdleSolver final : public AbstractSolver {
public:
  // The model has to reach the base class: DualSolverCallback is given a solver and no model, so
  // the bounds it clamps to come through the solver.
  explicit IdleSolver(AbstractModel* model) : AbstractSolver(model, nullptr) {}
  void solve(SolverSolution&, SolverRunStatistics*) override {}
  void solveFrom(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  void resolve(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  std::string name() const override { return "Idle"; }
};

// The dual bounding object of the search: stoppable and traced.
class SearchOwner final : public Stoppable, public Traceable {};

class RecordingChecker final : public FactoredPointChecker {
public:
  // Stores a copy of each point, so later points cannot change the ones already recorded.
  void tryPoint(const std::vector<double>& point) override { points.push_back(point); }
  std::vector<std::vector<double>> points;
};

class Provider final : public AbstractSolverSolutionRequestCallback {
public:
  Provider(std::string name, std::vector<std::string>& journal, bool fills)
      : name_(std::move(name)), journal_(journal), fills_(fills) {}
  void onSolutionRequest(double value, SolutionRequest& request) override {
    // The entry is written before the request is filled, so "provided" in it means that an earlier
    // provider had already answered.
    journal_.push_back(name_ + " " + std::to_string(static_cast<int>(value)) + (request.provided ? " provided" : ""));
    if (fills_) {
      request.values.assign(2, 1.0);
      request.provided = true;
    }
  }

private:
  std::string name_;
  std::vector<std::string>& journal_;
  bool fills_;
};

class Lines final : public Traceable::Callback {
public:
  Lines(Traceable* owner, std::vector<std::string>& journal) : Traceable::Callback(owner), journal_(journal) {}
  void trace(const std::string& text) override { journal_.push_back("string " + text); }
  void trace(const char* text) override { journal_.push_back(std::string("chars ") + text); }

private:
  std::vector<std::string>& journal_;
};

// NaN compares unequal to itself, so the == of std::vector would reject two points that both hold
// NaN at the same place. Here such entries match. The size check comes first because the loop
// indexes both vectors by the length of `a`.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
  }
  return true;
}

TEST(DualSolverCallbackTest, PointsAreClampedIntoTheModelBoundsAndNaNStays) {
  // The fifth variable has a NaN lower bound. The first point has only four entries and so never
  // meets it; the second has five.
  BoxModel model({0, 0, 0, 0, kNaN}, {1, 1, 1, 1, 1});
  IdleSolver solver(&model);
  SearchOwner owner;
  RecordingChecker checker;
  DualSolverCallback callback(&owner, &solver, &checker);
  const double x[] = {-0.5, 0.5, 2.0, kNaN};
  // The constructor has already listed the callback, so the point can be sent the way a solver
  // would send it. Clamping to [0, 1] turns -0.5 into 0 and 2.0 into 1, and leaves 0.5 and NaN as
  // they are.
  solver.factoredSolutionCallbacks().front()->onFactoredSolution(4, x);
  ASSERT_EQ(checker.points.size(), 1u);
  EXPECT_TRUE(sameValues(checker.points[0], {0.0, 0.5, 1.0, kNaN}));
  const double y[] = {0.25, 0.25, 0.25, 0.25, 0.25};  // a NaN bound makes the entry NaN
  callback.onFactoredSolution(5, y);
  EXPECT_TRUE(sameValues(checker.points[1], {0.25, 0.25, 0.25, 0.25, kNaN}));
  // Without a target nothing is tried.
  DualSolverCallback idle(&owner, &solver, nullptr);
  idle.onFactoredSolution(4, x);
  EXPECT_TRUE(idle.clampedPoint().empty());
  EXPECT_EQ(checker.points.size(), 2u);
}

TEST(DualSolverCallbackTest, TheSearchStopReachesTheSolver) {
  BoxModel model({0}, {1});
  IdleSolver solver(&model);
  SearchOwner owner;
  bool stop = false;
  // The flag is captured by reference, so setting it later changes the answer at the next poll
  // without registering anything again.
  StopCallback<void> caller(&owner, [&stop] { return stop; });
  DualSolverCallback callback(&owner, &solver, nullptr);
  EXPECT_EQ(solver.tickCallbacks().size(), 1u);
  EXPECT_EQ(solver.loggingCallbacks().size(), 1u);
  EXPECT_EQ(solver.solutionRequestCallbacks().size(), 1u);
  EXPECT_EQ(solver.factoredSolutionCallbacks().size(), 1u);
  // The poll travels from the solver's tick to the owner and on to the predicate. It works
  // although the checker is null.
  EXPECT_FALSE(solver.shouldStop());
  stop = true;
  EXPECT_TRUE(solver.shouldStop());
}

TEST(DualSolverCallbackTest, LinesAreTracedOnlyWhenTheOwnerTraces) {
  BoxModel model({0}, {1});
  IdleSolver solver(&model);
  SearchOwner owner;
  std::vector<std::string> journal;
  Lines lines(&owner, journal);
  {
    DualSolverCallback callback(&owner, &solver, nullptr);
    // At the owner's default trace level the line is dropped for good: raising the level
    // afterwards does not bring it back.
    solver.log("silent");
    owner.setTraceLevel(1);
    solver.log("heard");
    static_cast<AbstractSolverLoggingCallback&>(callback).log(std::string("also heard"));
  }
  EXPECT_TRUE(solver.loggingCallbacks().empty());
  solver.log("after");
  // Both lines are traced as strings, even "heard", which was logged as a character array. The
  // line logged after the scope is absent because the callback has left the solver's list.
  EXPECT_EQ(journal, (std::vector<std::string>{"string heard", "string also heard"}));
}

TEST(DualSolverCallbackTest, RequestsGoToEveryProviderOfTheTargetInOrder) {
  BoxModel model({0, 0}, {1, 1});
  IdleSolver solver(&model);
  SearchOwner owner;
  RecordingChecker checker;
  std::vector<std::string> journal;
  // The first provider fills the request and the second does not. Both are registered with the
  // checker, not with the solver, and the callback finds them there.
  Provider first("first", journal, true);
  Provider second("second", journal, false);
  checker.addSolutionProvider(&first);
  checker.addSolutionProvider(&second);
  DualSolverCallback callback(&owner, &solver, &checker);
  SolutionRequest request;
  solver.solutionRequestCallbacks().front()->onSolutionRequest(7.0, request);
  // A filled request does not end the round: the second provider is still asked and sees the same
  // request, already marked as provided. Its values stay those of the first, 1 and 1.
  EXPECT_EQ(journal, (std::vector<std::string>{"first 7", "second 7 provided"}));
  EXPECT_TRUE(request.provided);
  EXPECT_EQ(request.values, (std::vector<double>{1.0, 1.0}));
  // With no checker there are no providers to ask, so the request comes back unfilled and the
  // journal stays at two entries.
  DualSolverCallback idle(&owner, &solver, nullptr);
  SolutionRequest untouched;
  idle.onSolutionRequest(1.0, untouched);
  EXPECT_FALSE(untouched.provided);
  EXPECT_EQ(journal.size(), 2u);
}

}  // namespace dual_solver_callback_test
}  // namespace vorlan
