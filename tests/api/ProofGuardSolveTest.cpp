// Wrong proofs against the solve's solutions: an engine registered by the
// test in the place of the mixed-integer engine publishes bounds that a
// known solution beats, or claims the model inconsistent while a feasible
// solution is known. The solve must withdraw the claim with one warning
// naming the engine, go on, and end with a valid bound and without a false
// optimum; a sound proof is kept.
//
// The model: x integer in [0, 100], x >= 3, x minimised; its optimum is 3.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/Environment.h"
#include "solver/tasks/SolverTask.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace proof_guard_solve_test {

constexpr std::int64_t kOptimum = 3;

enum class StepKind { Solution, Bound, Inconsistency };

// One thing the engine publishes, in order.
struct Step {
  StepKind kind;
  std::int64_t value = 0;  // x for a solution, the lower bound for a bound
};

struct GuardCase {
  const char* label;
  std::int64_t initialX;  // the host's starting value of x; -1: none given
  std::vector<Step> steps;
  bool wrongProof;               // the script publishes a claim a solution beats
  SolutionStatus status;         // at the end of the solve
  std::int64_t bestX;            // the value of x at the end
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.label; }

// The test's engine: a task that plays the case's script once and ends.
class ScriptedProofTask final : public SolverTask {
public:
  ScriptedProofTask(BCorvane& solver, const std::vector<Step>& steps)
      : SolverTask(solver, solver.messageBus()), model_(solver.model()), steps_(steps) {}

  void run() override {
    for (const Step& step : steps_) {
      if (step.kind == StepKind::Solution) {
        found_ = step.value;
        BPrimalBounds bounds(model_);
        bounds.setInfeasibility(0);
        bounds.setInt(0, step.value);
        setOwnPrimal(bounds);
        publishSolution();
      } else {
        BDualBounds bounds(model_);
        bounds.setInt(0, step.value);
        bounds.setInfeasibility(step.kind == StepKind::Inconsistency ? 1 : 0);
        publishBounds(bounds);
      }
    }
  }
  void stop() override {}
  void receiveInitialSolution(BSolution&) override {}
  void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
  void publishSolution() override {
    if (found_ < 0) return;
    publishCandidate(ownPrimal(), [this](BDecisions& decisions) { decisions.setIntClamped(0, found_); });
  }

private:
  const BModel& model_;
  std::vector<Step> steps_;
  std::int64_t found_ = -1;
};

class ScriptedProofEnvironment final : public Environment {
public:
  ScriptedProofEnvironment(BCorvane& solver, const std::vector<Step>& steps) : solver_(solver), steps_(steps) {}

  void preprocess(ModelPreprocessor&, ActionProgress&) override {}
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress&, std::uint32_t,
                   std::uint32_t) override {
    tasks.push_back(std::make_unique<ScriptedProofTask>(solver_, steps_));
  }
  void report() override {}
  std::uint32_t reservedTasks() const override { return 1; }
  bool isApplicable() const override { return true; }
  void dualBounds(BDualBounds& bounds) const override {
    bounds.resetToInfinity();
    bounds.setInfeasibility(0);
  }

private:
  BCorvane& solver_;
  std::vector<Step> steps_;
};

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

class ProofGuardSolveTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ProofGuardSolveTest, AContradictedProofIsWithdrawnAndTheSolveStaysSound) {
  const GuardCase& c = GetParam();
  registerEngines();
  const std::vector<Step> steps = c.steps;
  ScopedEnvironmentFactory engine(Engine::Minlp, [steps](BCorvane& solver) {
    return std::make_unique<ScriptedProofEnvironment>(solver, steps);
  });
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  RecordingWriter log;
  solver.setLogWriter(&RecordingWriter::write, &log, 0);
  solver.parameters().setInt("ls", 0);
  solver.parameters().setInt("scheduling", 0);
  solver.parameters().setInt("nbThreads", 2);
  solver.parameters().setInt("timeLimit", 20);
  BModel& model = solver.model();
  const std::uint32_t x = model.createExpression(op::kInt);
  model.addOperand(x, model.intConstant(0));
  model.addOperand(x, model.intConstant(100));
  const std::uint32_t atLeast = model.createExpression(op::kGeq);
  model.addOperand(atLeast, x);
  model.addOperand(atLeast, model.intConstant(kOptimum));
  model.addConstraint(atLeast);
  model.addObjective(x, ObjectiveDirection::Minimize);
  solver.close();
  ASSERT_NE(solver.solution(), nullptr);
  if (c.initialX >= 0) solver.solution()->setIntChecked(x, c.initialX);

  solver.solve();

  BSolution& solution = *solver.solution();
  const std::string text = log.joined();
  EXPECT_EQ(static_cast<int>(solution.comparator().status(solver.parameters().get(param::gapLimit))),
            static_cast<int>(c.status))
      << text;
  EXPECT_EQ(solution.intValue(x), c.bestX) << text;
  // Valid: no solution of the model is below the bound.
  EXPECT_EQ(solution.dualBounds().infeasibility(), 0u) << text;
  EXPECT_LE(solution.dualBounds().intCell(0), kOptimum) << text;
  EXPECT_EQ(occurrences(text, "the bounds are withdrawn"), c.wrongProof ? 1u : 0u) << text;
  if (c.wrongProof) {
    EXPECT_EQ(occurrences(text, "The ScriptedProofTask task proved bounds"), 1u) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProofGuardSolveTest,
    ::testing::Values(
        // The host's solution beats the claim from the start.
        GuardCase{"boundAboveTheInitialSolution", 5, {{StepKind::Bound, 7}}, true, SolutionStatus::Feasible, 5},
        // The claim comes first; the solution that beats it withdraws it.
        GuardCase{"boundBeforeABetterSolution", -1, {{StepKind::Bound, 7}, {StepKind::Solution, 4}}, true,
                  SolutionStatus::Feasible, 4},
        // The engine's own solution beats its own claim.
        GuardCase{"boundAboveTheEnginesSolution", -1, {{StepKind::Solution, 4}, {StepKind::Bound, 6}}, true,
                  SolutionStatus::Feasible, 4},
        // Inconsistent while a feasible solution is known.
        GuardCase{"inconsistencyWithAFeasibleSolution", 5, {{StepKind::Inconsistency, 0}}, true,
                  SolutionStatus::Feasible, 5},
        // A sound proof closes the gap as before.
        GuardCase{"soundProofIsKept", -1, {{StepKind::Solution, 3}, {StepKind::Bound, 3}}, false,
                  SolutionStatus::Optimal, 3}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.label); });

}  // namespace proof_guard_solve_test
}  // namespace vorlan
