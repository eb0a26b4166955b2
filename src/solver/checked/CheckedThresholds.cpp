/*
 * Each operation passes the optimizer through readableModel or writableModel, sends the position
 * through checkObjective, and then reads or writes the threshold on the model. That order is
 * needed because the objective list used to judge the position is reached through the optimizer.
 * Nothing is stored here, since the thresholds belong to the model.
 */
#include "solver/checked/CheckedThresholds.h"

#include <cmath>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr TypeMask kDoubleOnly = maskOf(ExprType::Double);

// The index check and the type rule for the objective at `position`.
std::uint32_t checkObjective(const BModel& model, std::int32_t position, TypeMask accepted) {
  // This has to run before the cast and the subscript below, which take the position as a valid
  // index.
  checkIndex("Objective", position, static_cast<std::uint32_t>(model.objectives().size()));
  const auto p = static_cast<std::uint32_t>(position);
  const ExprType type = model.type(model.objectives()[p]);
  if (!inMask(accepted, type)) {
    throw BuilderError("Cannot use this method. Expression of type " + typeListText(maskOf(type)) + " but " +
                       typeListText(accepted) + " was expected.");
  }
  return p;
}

const BModel& readableModel(const BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkPausedOrStopped(*optimizer);
  return optimizer->model();
}

// Stricter than readableModel: a paused optimizer can have its thresholds read but not changed.
BModel& writableModel(BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkStopped(*optimizer);
  return optimizer->model();
}

}  // namespace

std::int64_t apiCheckedIntObjectiveThreshold(const BSolver* optimizer, std::int32_t position) {
  const BModel& model = readableModel(optimizer);
  return model.intObjectiveThreshold(checkObjective(model, position, masks::kIntegral));
}

double apiCheckedDoubleObjectiveThreshold(const BSolver* optimizer, std::int32_t position) {
  const BModel& model = readableModel(optimizer);
  return model.doubleObjectiveThreshold(checkObjective(model, position, kDoubleOnly));
}

void apiCheckedSetIntObjectiveThreshold(BSolver* optimizer, std::int32_t position, std::int64_t value) {
  BModel& model = writableModel(optimizer);
  model.setIntObjectiveThreshold(checkObjective(model, position, masks::kIntegral), value);
}

void apiCheckedSetDoubleObjectiveThreshold(BSolver* optimizer, std::int32_t position, double value) {
  BModel& model = writableModel(optimizer);
  const std::uint32_t p = checkObjective(model, position, kDoubleOnly);
  // Tested after checkObjective, so NaN aimed at an integer objective is reported as a wrong type,
  // not as NaN.
  if (std::isnan(value)) throw BuilderError("Cannot use NaN (Not a Number) as objective bound.");
  model.setDoubleObjectiveThreshold(p, value);
}

}  // namespace vorlan
