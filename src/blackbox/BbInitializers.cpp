/*
 * Produces candidate points in two ways: by drawing each decision from a range, or by maximizing
 * distance to the evaluated points in an inner solve. The random path depends on ranges that
 * prepare computes once and nextPoint reads on each call, and it writes its values into the
 * scratch solution owned by the problem. The inner-solve path keeps nothing between calls and
 * builds its model afresh each time. Both return coordinates in decision order with a status from
 * BbProblem::pointStatus.
 */
#include "blackbox/BbInitializers.h"

#include <cstdint>
#include <string>
#include <utility>

#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// Norm of the distance the local initializer maximizes: squared Euclidean.
constexpr std::uint32_t kLsDistanceNorm = 2;

// Reads a bound expression of an integer decision. A bound stored as a double goes through the
// saturating conversion, since a plain cast is undefined for values outside the 64-bit range.
std::int64_t boundAsInteger(const BModel& model, std::uint32_t bound) {
  return model.type(bound) == ExprType::Double ? toInt64Saturated(model.doubleValue(bound)) : model.intValue(bound);
}

}  // namespace

BbInitializer::BbInitializer(BbProblem& problem, std::string name) : problem(&problem), name(std::move(name)) {}

BbInitializer::~BbInitializer() = default;

RandomInitializer::RandomInitializer(BbProblem& problem, std::uint32_t* generatorState)
    : BbInitializer(problem, "Random"), generatorState(generatorState) {}

void RandomInitializer::prepare() {
  const BModel& copy = problem->modelCopy();
  const std::vector<std::uint32_t>& decisions = copy.decisions();
  // The reversed pair 1, -1 marks a decision without a range yet. The second loop fills just the
  // entries still carrying it, so argument bounds take precedence over those in the model.
  decisionBounds.assign(decisions.size(), {1.0, -1.0});
  if (const BbFunction* function = problem->function()) {
    for (std::uint32_t i = 0; i < function->argumentLower.size(); ++i) {
      const double lo = function->argumentLower[i];
      const double hi = function->argumentUpper[i];
      // An argument range of 5 to 3 is stored as the marker, so that decision falls back to its
      // model bounds below. A single-value range such as 4 to 4 is not reversed and is kept.
      decisionBounds[problem->decisionPosition(i)] = hi < lo ? std::pair{1.0, -1.0} : std::pair{lo, hi};
    }
  }
  for (std::size_t p = 0; p < decisions.size(); ++p) {
    std::pair<double, double>& bounds = decisionBounds[p];
    if (!(bounds.second < bounds.first)) continue;
    const std::uint32_t e = decisions[p];
    const std::uint8_t code = copy.op(e);
    if (code == op::kBool) {
      bounds = {0.0, 1.0};
    } else if ((code == op::kFloat || code == op::kInt) && copy.operandCount(e) >= 2) {
      const std::uint32_t lo = copy.operandAt(e, 0);
      const std::uint32_t hi = copy.operandAt(e, 1);
      if (code == op::kFloat) {
        bounds = {copy.constantAsDouble(lo), copy.constantAsDouble(hi)};
      } else {
        bounds = {static_cast<double>(boundAsInteger(copy, lo)), static_cast<double>(boundAsInteger(copy, hi))};
      }
    }
    if (bounds.first > bounds.second) bounds = {1.0, -1.0};
  }
}

// Needs prepare to have run for the same decisions: the checked access to decisionBounds throws
// when an entry is missing. An infeasible draw is returned with its status, not retried.
SolutionPoint RandomInitializer::nextPoint() {
  const BModel& copy = problem->modelCopy();
  const std::vector<std::uint32_t>& decisions = copy.decisions();
  BSolution& solution = problem->solution();
  solution.clear();
  for (std::size_t p = 0; p < decisions.size(); ++p) {
    const std::uint32_t e = decisions[p];
    const std::pair<double, double>& bounds = decisionBounds.at(p);
    const std::uint8_t code = copy.op(e);
    if (code == op::kFloat) {
      solution.setDoubleChecked(e, bbDrawFloat(*generatorState, bounds.first, bounds.second));
    } else if (code == op::kInt || code == op::kBool) {
      solution.setIntChecked(e, bbDrawInteger(*generatorState, toInt64Saturated(bounds.first),
                                              toInt64Saturated(bounds.second)));
    } else {
      continue;
    }
    solution.setAssigned(e, true);
  }
  SolutionPoint point;
  point.coordinates.reserve(decisions.size());
  // Covers every decision, including kinds the loop above skipped, so coordinate p always belongs
  // to decision p.
  for (std::uint32_t e : decisions) point.coordinates.push_back(solution.doubleValue(e));
  point.status = BbProblem::pointStatus(solution);
  return point;
}

LsInitializer::LsInitializer(BbProblem& problem, const BParameters& parameters)
    : BbInitializer(problem, "LS"), parameters(&parameters) {}

SolutionPoint LsInitializer::nextPoint() {
  BbInnerSolve inner(*problem, nullptr);
  BModel& model = inner.model();
  // Added before the loop below so that distance is the first objective.
  addMaxMinDistanceObjective(model, *problem, kLsDistanceNorm);
  const BbFunction* function = problem->function();
  const std::vector<std::uint32_t>& objectives = problem->objectives();
  for (std::uint32_t i = 0; i < objectives.size(); ++i) {
    // Objectives with a slot are return values of the function and are left out. With slots {0,
    // kBbNone}, just the second objective follows the distance.
    if (function != nullptr && function->objectiveSlot.at(i) != kBbNone) continue;
    const bool minimize = function != nullptr
                              ? function->minimizeObjective.at(i) == 1
                              : problem->modelCopy().objectiveDirection(i) == ObjectiveDirection::Minimize;
    model.addObjective(objectives[i], minimize ? ObjectiveDirection::Minimize : ObjectiveDirection::Maximize);
  }
  // Must come after the objectives, because the engine choice can depend on their number: two
  // objectives can select a different setup than the distance alone.
  inner.configure(*parameters);
  return inner.solve();
}

}  // namespace vorlan
