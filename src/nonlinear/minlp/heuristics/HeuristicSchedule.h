// When and in which order the primal heuristics run, and the statistics
// each one writes.
//
// The heuristics run at three places, all only while
// "minlpPrimalHeuristics" is not 0: in the solve configurations before the
// branch and bound, at the root of the branch and bound, and in the tree
// every "bbPrimalHeuristicsFreq" processed nodes when
// "minlpPrimalHeuristics" is above 1. The functions below decide from
// their inputs which heuristics a place runs, in order; each listed
// heuristic still runs only when its own isEnabled() answers true.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class LightDff;
struct MinlpStatistics;
struct NlpParameters;

enum class HeuristicKind : std::uint8_t {
  ZeroPropagation,
  RoundPropagation,
  BasicDiving,
  UnderCover,
  UnderCoverDff,
  ZeroObjectiveDff,
  SubDffNlp,
  FeasibilityPump,
  FactoredNlp,
};

// The name a heuristic traces: "ZeroPropagation", ..., "SubNlp" for
// SubDffNlp.
const char* heuristicName(HeuristicKind kind) noexcept;
// Whether the heuristic reports the factored point it ends with (true) or
// hands its DFF points to the callbacks itself (false).
bool reportsFactoredSolution(HeuristicKind kind) noexcept;
// The statistic of the best value the heuristic found.
double* bestValueStatistic(MinlpStatistics& statistics, HeuristicKind kind) noexcept;
// The time accumulator of the heuristic's runs; null for ZeroObjectiveDff.
std::int64_t* timeStatistic(MinlpStatistics& statistics, HeuristicKind kind) noexcept;

// Before the branch and bound of a configuration: ZeroObjectiveDff while no
// objective value is known, then ZeroPropagation when the domain is
// consistent; each starts from the variables' lower bounds.
std::vector<HeuristicKind> configurationHeuristics(const NlpParameters& parameters, bool objectiveValueKnown,
                                                   bool domainConsistent);

// Whether the feasibility pump applies: the selected objective is the
// model's first and the DFF has integer variables, but not only those.
bool feasibilityPumpApplies(const LightDff& dff, std::uint32_t objectiveIndex) noexcept;

// At the root, from the root relaxation's solution, when the domain is
// consistent and no stop is requested.
std::vector<HeuristicKind> rootHeuristics(const NlpParameters& parameters, bool domainConsistent,
                                          bool stopRequested, bool pumpApplies);
// Whether the relaxation solver's dual-solver callback stays registered
// while this root heuristic runs (from BasicDiving on).
bool rootRunKeepsDualSolverCallback(HeuristicKind kind) noexcept;

// In the tree, after `processedNodes` nodes ("minlp.bb.nodes"), from the
// node's relaxation solution.
std::vector<HeuristicKind> treeHeuristics(const NlpParameters& parameters, bool domainConsistent,
                                          std::int64_t processedNodes);

}  // namespace vorlan
