#include "blackbox/BbInnerSolverSetup.h"

#include <cstdint>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BAttributes.h"

namespace vorlan {

namespace {

// Node budget of the MINLP tree on a small integer model, and the fallback
// budgets of the reproducible choices when no iteration count was given.
constexpr std::int32_t kSmallTreeNodeLimit = 10;
constexpr std::int32_t kReproducibleNodeLimit = 10;
constexpr std::int64_t kReproducibleIterationLimit = 5000;
// Iterations of the local search and NLP on a constrained or
// multi-objective model.
constexpr std::int64_t kConstrainedIterationLimit = 25000;

// Reproducible runs: one fixed engine with a fixed budget `b` (0: the
// default budget) instead of a time-limited choice.
void configureReproducible(BAttributes& inner, std::int32_t choice, std::int32_t b) {
  switch (choice) {
    case 1:  // MINLP tree only
      inner.setInt("ls", 0);
      inner.setInt("nlp", 0);
      inner.setInt("abbtLevel", 0);
      inner.setInt("nodeLimit", b == 0 ? kReproducibleNodeLimit : b);
      break;
    case 2:  // local search only
      inner.setInt("nlp", 0);
      inner.setInt("minlp", 0);
      inner.setLlong("iterationLimit", b == 0 ? kReproducibleIterationLimit : std::int64_t{b});
      break;
    case 3:  // NLP only, one start, interior-point primal solver
      inner.setInt("ls", 0);
      inner.setInt("minlp", 0);
      inner.setBool("nlpMultistart", false);
      inner.setInt("nlpPrimalSolver", 2);
      if (b > 0) inner.setInt("ipmPrimalMaxIter", b);
      break;
    default:
      break;
  }
}

// Time-limited runs: the engines that suit the inner model's shape.
void configureByShape(BAttributes& inner, const BAttributes& outer, const BModel& model) {
  inner.setInt("timeLimit", outer.getInt("bbDefaultInnerSolverTimeLimit"));
  const auto decisions = static_cast<std::uint32_t>(model.decisions().size());
  // Compared unsigned: a negative threshold is never reached, so the choice
  // then always comes from the model's other traits.
  if (decisions >= static_cast<std::uint32_t>(outer.getInt("bbMaxNlpDecisions"))) return;
  if (!model.constraints().empty() || model.objectives().size() != 1) {
    inner.setInt("minlp", 0);
    inner.setBool("nlpMultistart", false);
    inner.setLlong("iterationLimit", kConstrainedIterationLimit);
    return;
  }
  inner.setInt("ls", 0);
  if (model.operatorCount(op::kInt) > 0 || model.operatorCount(op::kBool) > 0) {
    inner.setInt("nlp", 0);
    inner.setInt("abbtLevel", 0);
    inner.setInt("minlpPrimalHeuristics", 0);
    inner.setInt("nodeLimit", kSmallTreeNodeLimit);
  } else {
    inner.setInt("minlp", 0);
    inner.setBool("nlpMultistart", false);
  }
}

}  // namespace

void applyBaseSetup(BAttributes& inner, const BAttributes* outer) {
  inner.setInt("verbosity", 0);
  inner.setInt("vrp", 0);
  inner.setInt("scheduling", 0);
  inner.setInt("bb", 0);
  if (outer == nullptr) return;
  inner.setBool("finalCheckEnabled", outer->getBool("internalFinalCheckEnabled"));
  inner.setInt("timeLimit", outer->getInt("timeLimit"));
  inner.setInt("bbInnerSolverChoiceForReproducibility", outer->getInt("bbInnerSolverChoiceForReproducibility"));
  inner.setInt("bbMaxIterForReproducibleSolver", outer->getInt("bbMaxIterForReproducibleSolver"));
}

void configureInner(BAttributes& inner, const BAttributes& outer, const BModel& innerModel) {
  applyBaseSetup(inner, &outer);
  const std::int32_t b = inner.getInt("bbMaxIterForReproducibleSolver");
  const std::int32_t choice = inner.getInt("bbInnerSolverChoiceForReproducibility");
  if (choice != 0) {
    configureReproducible(inner, choice, b);
  } else {
    configureByShape(inner, outer, innerModel);
  }
}

}  // namespace vorlan
