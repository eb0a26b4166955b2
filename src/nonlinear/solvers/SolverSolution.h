// The result record of one solver run on a solver-facing model: values and
// statuses of variables, rows and cuts, duals, objective, bounds and status.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {

// Outcome codes of a run (the names are solverStatusName's).
inline constexpr std::uint16_t kSolverStatusFail = 0;
inline constexpr std::uint16_t kSolverStatusOptimal = 1;
inline constexpr std::uint16_t kSolverStatusFeasible = 2;  // a point without a proof of optimality
inline constexpr std::uint16_t kSolverStatusInconsistent = 3;
inline constexpr std::uint16_t kSolverStatusStopped = 4;
inline constexpr std::uint16_t kSolverStatusPresolveFailure = 5;

// The status byte handed to the LP/MIP library when nothing better is known.
inline constexpr std::uint8_t kSolverDefaultBasisStatus = 5;

struct SolverSolutionFlags {
  bool withStatus = false;  // keep the variable and row status bytes
  bool withDuals = false;   // keep the equality and inequality duals
};

struct SolverSolution {
  // Values are sized for n variables and mE + mI rows; statuses and duals
  // only when the flags ask for them. The inequality duals carry, after the
  // mI row duals, one (lower, upper) pair of bound multipliers per variable.
  SolverSolution(std::int32_t nbVariables, std::int32_t nbEqualities, std::int32_t nbInequalities,
                 SolverSolutionFlags flags)
      : flags(flags), variableValues(static_cast<std::size_t>(nbVariables), 0.0),
        rowValues(static_cast<std::size_t>(nbEqualities) + static_cast<std::size_t>(nbInequalities), 0.0) {
    if (flags.withStatus) {
      variableStatus.assign(variableValues.size(), kSolverDefaultBasisStatus);
      rowStatus.assign(rowValues.size(), kSolverDefaultBasisStatus);
    }
    if (flags.withDuals) {
      equalityDuals.assign(static_cast<std::size_t>(nbEqualities), 0.0);
      inequalityDuals.assign(static_cast<std::size_t>(nbInequalities) + 2 * variableValues.size(), 0.0);
    }
  }

  SolverSolutionFlags flags;
  std::vector<double> variableValues;
  std::vector<std::uint8_t> variableStatus;
  std::vector<double> rowValues;  // equalities, then inequalities
  std::vector<std::uint8_t> rowStatus;
  std::vector<double> cutValues;
  std::vector<std::uint8_t> cutStatus;
  std::vector<double> equalityDuals;
  std::vector<double> inequalityDuals;
  std::vector<double> cutDuals;
  double objective = std::numeric_limits<double>::infinity();
  double primalBound = std::numeric_limits<double>::infinity();
  double dualBound = -std::numeric_limits<double>::infinity();
  std::uint16_t status = kSolverStatusFail;
  std::int64_t iterations = 0;
  std::int64_t runCounters[2] = {0, 0};  // reset to 0 by a run
};

}  // namespace vorlan
