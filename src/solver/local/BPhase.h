// Phases of a solve: consecutive stages that each optimize one objective
// under their own time and iteration limits and can be switched off. A host
// adds phases to a solver and sets their attributes; the solve runs the
// enabled ones in creation order and reports them in its header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "solver/attributes/BMapAttributes.h"

namespace vorlan {

class BSolver;
class ConsoleLogger;

// The four attributes of one phase, registered in this order and not marked
// as set:
//   "timeLimit"           int, seconds; 2147483647: no time limit
//   "iterationLimit"      llong; 9223372036854775807: no iteration limit
//   "optimizedObjective"  int; the model's objective count at creation - 1
//   "enabled"             bool; true
//
// The integer and long setters refuse, with ApiError and nothing stored, a
// negative "timeLimit" or "iterationLimit" ("<name> must be positive.") and
// an "optimizedObjective" outside [0, objectives of the owner's model at the
// time of the call). Every other name and value goes to the container.
//
// Invariant: the owner solver outlives the parameters.
class BPhaseParameters : public BMapAttributes {
public:
  explicit BPhaseParameters(BSolver& owner);

  void setInt(const std::string& name, std::int32_t value) override;
  void setLlong(const std::string& name, std::int64_t value) override;

  std::int32_t timeLimit() const;
  std::int64_t iterationLimit() const;
  std::int32_t optimizedObjective() const;
  bool enabled() const;

  // Throws ApiError "Objective with index <value> does not exist. ..." when
  // `value` is no objective position of the owner's model at this moment.
  void checkOptimizedObjective(std::int32_t value) const;
};

// The handle a host holds for one phase of a solver.
//
// Invariants: index_ is the phase's position in the owner's list, fixed at
// creation; params_ is never null; the owner outlives the phase (it owns it).
class BPhase {
public:
  BPhase(BSolver& owner, std::int32_t index);
  ~BPhase();
  BPhase(const BPhase&) = delete;
  BPhase& operator=(const BPhase&) = delete;

  BSolver& owner() const noexcept { return *owner_; }
  std::int32_t index() const noexcept { return index_; }
  BPhaseParameters& params() noexcept { return *params_; }
  const BPhaseParameters& params() const noexcept { return *params_; }

  // Writes the one-line description with the logger's print, without an
  // end of line: "phase disabled" for a disabled phase, otherwise the time
  // limit ("no time limit" or "time limit = <t> sec"), ", ", the iteration
  // limit ("no iteration limit" or "iteration limit = <i>"), ", " and
  // "optimized objective = <o>". Returns the logger.
  ConsoleLogger& print(ConsoleLogger& logger) const;
  // The same description as a string.
  std::string toString() const;

private:
  BSolver* owner_;
  std::int32_t index_;
  std::unique_ptr<BPhaseParameters> params_;
};

}  // namespace vorlan
