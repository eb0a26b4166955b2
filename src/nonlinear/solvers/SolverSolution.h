// The result record of one solver run on a solver-facing model: the point,
// optional statuses and duals, row values, the objective value, primal and
// dual bounds, a status code, an iteration count and run counters. Each
// writer gives the fields it fills their meaning; this record fixes their
// place, type and initial state.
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

// The number of run counter words.
inline constexpr std::size_t kSolverCounterWords = 14;

struct SolverSolutionFlags {
  bool withStatus = false;  // keep the variable and row status bytes
  bool withDuals = false;   // keep the equality and inequality duals
};

struct SolverSolution {
  // Zero counts, nothing sized.
  SolverSolution() = default;

  // `values` gets nbVariables zeros; with both flags the variable and row
  // statuses (5 each) and nbEqualities + nbInequalities row values;
  // with withDuals the equality and inequality duals (zeros).
  SolverSolution(std::uint64_t nbVariables, std::uint64_t nbEqualities, std::uint64_t nbInequalities,
                 bool withDuals, bool withStatus)
      : values(nbVariables, 0.0) {
    if (withDuals && withStatus) {
      variableStatus.assign(nbVariables, kSolverDefaultBasisStatus);
      rowValues.assign(nbEqualities + nbInequalities, 0.0);
      rowStatus.assign(nbEqualities + nbInequalities, kSolverDefaultBasisStatus);
    }
    if (withDuals) {
      equalityDuals.assign(nbEqualities, 0.0);
      inequalityDuals.assign(nbInequalities, 0.0);
    }
  }

  // The interior-point wrappers' layout: values for n variables and
  // mE + mI rows always; statuses and duals when the flags ask for them,
  // the inequality duals followed by one (lower, upper) pair of bound
  // multipliers per variable.
  SolverSolution(std::int32_t nbVariables, std::int32_t nbEqualities, std::int32_t nbInequalities,
                 SolverSolutionFlags flags)
      : values(static_cast<std::size_t>(nbVariables), 0.0),
        rowValues(static_cast<std::size_t>(nbEqualities) + static_cast<std::size_t>(nbInequalities), 0.0) {
    if (flags.withStatus) {
      variableStatus.assign(values.size(), kSolverDefaultBasisStatus);
      rowStatus.assign(rowValues.size(), kSolverDefaultBasisStatus);
    }
    if (flags.withDuals) {
      equalityDuals.assign(static_cast<std::size_t>(nbEqualities), 0.0);
      inequalityDuals.assign(static_cast<std::size_t>(nbInequalities) + 2 * values.size(), 0.0);
    }
  }

  std::vector<double> values;  // one per variable: the point
  std::vector<std::uint8_t> variableStatus;
  std::vector<double> rowValues;  // equalities, then inequalities
  std::vector<double> rowAuxiliary;
  std::vector<std::uint8_t> rowStatus;
  std::vector<std::uint8_t> rowFlags;
  double objective = std::numeric_limits<double>::infinity();
  double primalBound = std::numeric_limits<double>::infinity();
  double dualBound = -std::numeric_limits<double>::infinity();
  std::vector<double> equalityDuals;
  std::vector<double> inequalityDuals;
  std::vector<double> extraValues;
  std::uint16_t status = kSolverStatusFail;
  std::int64_t iterations = 0;
  // Run statistics, counts or doubles by word; words 0 and 1 are reset to
  // 0 by a run.
  std::int64_t counters[kSolverCounterWords] = {};
};

}  // namespace vorlan
