// The tuning of one scheduling task: the search and propagation parameters
// of the solver, read once when the task is built, clamped into the ranges
// the engine can use, and handed on to the task's search master and to its
// engine model.
//
// The record is a plain copy: a parameter changed after the task was built
// does not reach it. Reading never fails on a value (every value of the
// parameter's type is clamped into a usable one); it throws ApiError only
// when the parameters are not registered.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "scheduling/search/SSearchMaster.h"

namespace vorlan {

class BParameters;
class SModel;

namespace scheduling {

// The role of a task in the portfolio of the environment's tasks.
enum class SchedulingSearchMode : std::uint32_t {
  BASE_SEARCH = 0,      // the general portfolio, with the random evaluation
  LNS_SEARCH = 1,       // the portfolio with the large-neighbourhood search
  COMPLETE_SEARCH = 2,  // the complete search; always exchanges solutions
};

// Invariants once read: every count and budget whose clamp is "at least 0"
// is non-negative, every one whose clamp is "at least 1" is positive, and
// both probabilities lie in [0, 1]. The defaults are the registry defaults.
struct SchedulingTaskParameters {
  std::int32_t verbosity = 0;
  bool stopOnInconsistency = true;
  std::int64_t iterationLimit = std::numeric_limits<std::int64_t>::max();  // at least 0
  bool useExternalSolutions = false;
  std::int64_t runsBetweenExternalRequests = 1000;  // at least 1
  std::int64_t initialSolutionIterations = 500;     // at least 0
  std::int64_t simuIterations = 20;                 // at least 0
  std::int64_t randomEvalIterations = 1500;         // at least 0
  bool skipBounds = false;
  std::int64_t relaxBackpropagationBudget = 500000000;
  bool skipSearchFromRelax = false;
  bool skipLazyPropagation = false;
  bool skipObjectiveLandscapes = false;
  bool skipLS = false;
  std::int64_t rootNonOverlapBudget = 1000;  // at least 0
  bool skipLNS = false;
  bool forceLNS = false;
  // At least 0; 0 means no complete-search task, any positive value switches
  // it on (see completeSearchVariant for what the master receives).
  std::int32_t completeSearch = 1;
  std::int64_t runsBetweenExternalRequestsCompleteSearch = 100;  // at least 1
  std::int64_t nrjLPMaxAbsentValue = 1000000;
  std::int32_t nrjLPMaxCliqueNodes = 1000;  // at least 0
  std::string dumpDir;                      // empty: no dump
  std::int64_t shavingBudget = 25000000;    // at least 0
  std::int64_t disjointNFNLBudget = 100000;       // at least 0
  std::int64_t disjointEFBudget = 100000;         // at least 0
  std::int64_t cumulNFNLBudget = 100000;          // at least 0
  std::int64_t cumulEFBudget = 100000;            // at least 0
  std::int64_t reservoirBalanceBudget = 100000;   // at least 0
  std::int64_t initLengthPropBudget = 50000000;   // at least 0
  std::int64_t precNetPathLimit = 0;              // at least 0
  std::int32_t maxSizeTriangleIneqCheck = 1000;   // at least 0
  std::int32_t disjointSPPropagationLimit = 500;  // at least 0
  bool handleTriangularInequality = true;
  bool useAllMoves = false;
  double probaHigherMoveSize = 0.1;         // in [0, 1]
  double probaDiversifyEquivalent = 0.9;    // in [0, 1]
  std::int64_t maxUnsuccessfulLazyMoves = 100;  // at least 1
  std::int64_t colElimMaxNbArcs = 2000000;      // at least 1
  bool colElimDumpDD = false;

  // The current values of the scheduling parameters, clamped. The root
  // non-overlap budget is read right after the triangle-inequality switch,
  // every other field in declaration order.
  static SchedulingTaskParameters read(const BParameters& parameters);

  // The configuration of the search master of task `taskIndex` in `mode`.
  SSearchSettings searchSettings(std::uint32_t taskIndex, SchedulingSearchMode mode) const;

  // Writes the propagation settings into the engine model: the precedence
  // path limit, the initial length propagation budget, the triangle-
  // inequality switch and size limit, the root non-overlap budget, the five
  // propagation work budgets and the disjunctive SP propagation limit. The
  // model's other settings (its seeds among them) are left as they are.
  void applyTo(SModel& model) const;

  // Whether a task in `mode` exchanges solutions with the other tasks:
  // complete-search tasks always do, the others when asked to.
  bool exchangesSolutions(SchedulingSearchMode mode) const noexcept {
    return mode == SchedulingSearchMode::COMPLETE_SEARCH || useExternalSolutions;
  }
  // The number of search steps between two solution exchanges in `mode`.
  std::int64_t runsBetweenExchanges(SchedulingSearchMode mode) const noexcept {
    return mode == SchedulingSearchMode::COMPLETE_SEARCH ? runsBetweenExternalRequestsCompleteSearch
                                                         : runsBetweenExternalRequests;
  }

  friend bool operator==(const SchedulingTaskParameters&, const SchedulingTaskParameters&) = default;
};

// The clamps of the record: max(v, 0), max(v, 1), and a probability that
// keeps v inside (0, 1), gives 1 for v >= 1 or NaN and 0 otherwise.
constexpr std::int64_t clampAtLeastZero(std::int64_t v) noexcept { return v < 0 ? 0 : v; }
constexpr std::int64_t clampAtLeastOne(std::int64_t v) noexcept { return v < 1 ? 1 : v; }
double clampProbability(double v) noexcept;

// The complete-search variant the master builds for a value of the
// complete-search parameter: 0 for none (0 or less), 1 to 4 as given, and
// the first variant for any larger value.
constexpr std::uint32_t completeSearchVariant(std::int32_t value) noexcept {
  if (value <= 0) return 0;
  if (value > 4) return 1;
  return static_cast<std::uint32_t>(value);
}

}  // namespace scheduling
}  // namespace vorlan
