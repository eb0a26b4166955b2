/*
 * Keeps the settings of each solve phase in a checked attribute map and folds the enabled phases
 * into the solver's effective time and iteration limits. A host writes the attributes by name
 * through setInt and setLlong, which refuse bad values before the container is touched, and the
 * typed getters read the same names back. Both effective limits add up the enabled phases with a
 * sum that cannot overflow, then take the smaller of that sum and the solver's own parameter.
 */
#include "solver/local/BPhase.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr std::int32_t kNoTimeLimit = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kNoIterationLimit = std::numeric_limits<std::int64_t>::max();

constexpr const char* kTimeLimit = "timeLimit";
constexpr const char* kIterationLimit = "iterationLimit";
constexpr const char* kOptimizedObjective = "optimizedObjective";
constexpr const char* kEnabled = "enabled";

std::int32_t objectiveCount(const BSolver& solver) {
  return static_cast<std::int32_t>(solver.model().objectives().size());
}

// a + b for non-negative limits, held at `cap` instead of overflowing.
template <typename T>
T saturatingAdd(T a, T b, T cap) {
  // Comparing b with cap - a avoids forming a sum that could overflow. With cap = 2147483647, a =
  // 2147483647 and b = 5, cap - a is 0, so the result stays at cap and still reads as no limit.
  return b > cap - a ? cap : a + b;
}

}  // namespace

// In a model without objectives the optimized objective starts at 0 - 1 = -1, a value that
// checkOptimizedObjective refuses when a host sets it.
BPhaseParameters::BPhaseParameters(BSolver& owner) : BMapAttributes(&owner) {
  reserve(4);
  addInt(kTimeLimit, kNoTimeLimit);
  addLlong(kIterationLimit, kNoIterationLimit);
  // Fixed now: objectives added later do not move the default.
  addInt(kOptimizedObjective, objectiveCount(owner) - 1);
  addBool(kEnabled, true);
}

void BPhaseParameters::setInt(const std::string& name, std::int32_t value) {
  // Refusing negative values here keeps the precondition of saturatingAdd, which later sums these
  // limits; 0 is accepted.
  if (name == kTimeLimit && value < 0) throw ApiError(name + " must be positive.");
  if (name == kOptimizedObjective) checkOptimizedObjective(value);
  BMapAttributes::setInt(name, value);
}

void BPhaseParameters::setLlong(const std::string& name, std::int64_t value) {
  if (name == kIterationLimit && value < 0) throw ApiError(name + " must be positive.");
  BMapAttributes::setLlong(name, value);
}

void BPhaseParameters::checkOptimizedObjective(std::int32_t value) const {
  // The model may have gained or lost objectives since the phase was added:
  // the range is the one of this moment.
  const std::int32_t count = objectiveCount(*getOwner());
  // With 3 objectives, 0 to 2 return here, while 3 throws with "Only indices from 0 to 2 are
  // currently allowed."
  if (value >= 0 && value < count) return;
  std::string message = "Objective with index " + std::to_string(value) + " does not exist. ";
  if (count > 0) {
    message += "Only indices from 0 to " + std::to_string(count - 1) + " are currently allowed.";
  } else {
    message += "The collection is empty.";
  }
  throw ApiError(message);
}

std::int32_t BPhaseParameters::timeLimit() const { return getInt(kTimeLimit); }
std::int64_t BPhaseParameters::iterationLimit() const { return getLlong(kIterationLimit); }
std::int32_t BPhaseParameters::optimizedObjective() const { return getInt(kOptimizedObjective); }
bool BPhaseParameters::enabled() const { return getBool(kEnabled); }

// Building the parameters reads the owner's model for its objective count, so the solver must
// already have its model.
BPhase::BPhase(BSolver& owner, std::int32_t index)
    : owner_(&owner), index_(index), params_(std::make_unique<BPhaseParameters>(owner)) {}

BPhase::~BPhase() = default;

ConsoleLogger& BPhase::print(ConsoleLogger& logger) const {
  const BPhaseParameters& p = *params_;
  if (!p.enabled()) return logger.print("phase disabled");
  if (p.timeLimit() == kNoTimeLimit) {
    logger.print("no time limit");
  } else {
    logger.print("time limit = ").print(p.timeLimit()).print(" sec");
  }
  logger.print(", ");
  if (p.iterationLimit() == kNoIterationLimit) {
    logger.print("no iteration limit");
  } else {
    logger.print("iteration limit = ").print(p.iterationLimit());
  }
  return logger.print(", ").print("optimized objective = ").print(p.optimizedObjective());
}

std::string BPhase::toString() const {
  return plainText([this](ConsoleLogger& logger) { print(logger); });
}

// --- the solver's phase list ---

BPhase& BSolver::addPhase() {
  // The index is taken before the list grows, so the first phase gets 0. The list holds pointers,
  // so the returned reference stays valid when later phases make the vector reallocate.
  phases_.push_back(std::make_unique<BPhase>(*this, nbPhases()));
  return *phases_.back();
}

std::int32_t BSolver::nbEnabledPhases() const {
  std::int32_t count = 0;
  for (const auto& phase : phases_) count += phase->params().enabled() ? 1 : 0;
  return count;
}

std::int32_t BSolver::effectiveTimeLimit() const {
  const std::int32_t limit = parameters_->get(param::timeLimit);
  // Without this return the sum over no phase would be 0, and the minimum would replace the
  // solver's own limit with 0.
  if (nbEnabledPhases() == 0) return limit;
  std::int32_t sum = 0;
  for (const auto& phase : phases_) {
    // Phases of 10 and 20 seconds under a solver limit of 60 give 30. If one of them has no time
    // limit, the sum saturates and the solver's 60 applies.
    if (phase->params().enabled()) sum = saturatingAdd(sum, phase->params().timeLimit(), kNoTimeLimit);
  }
  return std::min(limit, sum);
}

std::int64_t BSolver::effectiveIterationLimit() const {
  const std::int64_t limit = parameters_->get(param::iterationLimit);
  if (nbEnabledPhases() == 0) return limit;
  std::int64_t sum = 0;
  for (const auto& phase : phases_) {
    if (phase->params().enabled()) sum = saturatingAdd(sum, phase->params().iterationLimit(), kNoIterationLimit);
  }
  return std::min(limit, sum);
}

}  // namespace vorlan
