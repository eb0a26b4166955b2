/*
 * Decides which primal heuristics run at each stage of the mixed-integer search and in what order,
 * and maps a heuristic kind to its trace name and its statistics fields. The three list builders
 * depend on their arguments alone, keep no state, and return an empty list when their stage has
 * nothing to run. The switches over the kind have to grow with the enumeration: a kind they don't
 * name gets the empty name, false or a null pointer.
 */
#include "nonlinear/minlp/heuristics/HeuristicSchedule.h"

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"

namespace vorlan {

const char* heuristicName(HeuristicKind kind) noexcept {
  switch (kind) {
    case HeuristicKind::ZeroPropagation: return "ZeroPropagation";
    case HeuristicKind::RoundPropagation: return "RoundPropagation";
    case HeuristicKind::BasicDiving: return "BasicDiving";
    case HeuristicKind::UnderCover: return "UnderCover";
    case HeuristicKind::UnderCoverDff: return "UnderCoverDff";
    case HeuristicKind::ZeroObjectiveDff: return "ZeroObjectiveDff";
    case HeuristicKind::SubDffNlp: return "SubNlp";
    case HeuristicKind::FeasibilityPump: return "FeasibilityPump";
    case HeuristicKind::FactoredNlp: return "FactoredNlp";
  }
  return "";
}

bool reportsFactoredSolution(HeuristicKind kind) noexcept {
  switch (kind) {
    case HeuristicKind::ZeroPropagation:
    case HeuristicKind::RoundPropagation:
    case HeuristicKind::BasicDiving:
    case HeuristicKind::UnderCover:
    case HeuristicKind::FactoredNlp:
      return true;
    default:
      return false;
  }
}

// The pointer leads into the caller's record, so writes through it change that record and it must
// not outlive it.
double* bestValueStatistic(MinlpStatistics& statistics, HeuristicKind kind) noexcept {
  MinlpStatistics::Primal& p = statistics.primal;
  switch (kind) {
    case HeuristicKind::ZeroPropagation: return &p.zeroPropag;
    case HeuristicKind::RoundPropagation: return &p.roundPropag;
    case HeuristicKind::BasicDiving: return &p.diving;
    case HeuristicKind::UnderCover: return &p.underCover;
    case HeuristicKind::UnderCoverDff: return &p.underCoverDff;
    case HeuristicKind::ZeroObjectiveDff: return &p.zeroObjDff;
    case HeuristicKind::SubDffNlp: return &p.subDffNlp;
    case HeuristicKind::FeasibilityPump: return &p.feasPump;
    case HeuristicKind::FactoredNlp: return &p.factoredNlp;
  }
  return nullptr;
}

std::int64_t* timeStatistic(MinlpStatistics& statistics, HeuristicKind kind) noexcept {
  MinlpStatistics::Time& t = statistics.time;
  switch (kind) {
    case HeuristicKind::ZeroPropagation: return &t.zeropropag;
    case HeuristicKind::RoundPropagation: return &t.roundpropag;
    case HeuristicKind::BasicDiving: return &t.basicdiving;
    case HeuristicKind::UnderCover: return &t.undercover;
    case HeuristicKind::UnderCoverDff: return &t.undercoverdff;
    // A caller has to test for null before it builds a ScopedTimer, which takes its accumulator by
    // reference.
    case HeuristicKind::ZeroObjectiveDff: return nullptr;
    case HeuristicKind::SubDffNlp: return &t.subdffnlp;
    case HeuristicKind::FeasibilityPump: return &t.feaspump;
    case HeuristicKind::FactoredNlp: return &t.factorednlp;
  }
  return nullptr;
}

std::vector<HeuristicKind> configurationHeuristics(const NlpParameters& parameters, bool objectiveValueKnown,
                                                   bool domainConsistent) {
  std::vector<HeuristicKind> kinds;
  if (parameters.minlpPrimalHeuristics == 0) return kinds;
  // The two tests are independent, so the list can hold both kinds, one or none.
  if (!objectiveValueKnown) kinds.push_back(HeuristicKind::ZeroObjectiveDff);
  if (domainConsistent) kinds.push_back(HeuristicKind::ZeroPropagation);
  return kinds;
}

bool feasibilityPumpApplies(const LightDff& dff, std::uint32_t objectiveIndex) noexcept {
  // With 10 variables the pump applies for 1 to 9 integers; with 0 or 10 it does not.
  return objectiveIndex == 0 && dff.nbIntegers > 0 && dff.nbIntegers < dff.nbVariables;
}

std::vector<HeuristicKind> rootHeuristics(const NlpParameters& parameters, bool domainConsistent,
                                          bool stopRequested, bool pumpApplies) {
  if (parameters.minlpPrimalHeuristics == 0 || !domainConsistent || stopRequested) return {};
  std::vector<HeuristicKind> kinds{HeuristicKind::RoundPropagation, HeuristicKind::BasicDiving,
                                   HeuristicKind::UnderCover,       HeuristicKind::UnderCoverDff,
                                   HeuristicKind::SubDffNlp,        HeuristicKind::FactoredNlp};
  // The pump goes last, after the six kinds that do not depend on pumpApplies.
  if (pumpApplies) kinds.push_back(HeuristicKind::FeasibilityPump);
  return kinds;
}

bool rootRunKeepsDualSolverCallback(HeuristicKind kind) noexcept {
  // Written as an exclusion, so a kind added to the enumeration keeps the callback unless it is
  // named here.
  return kind != HeuristicKind::RoundPropagation && kind != HeuristicKind::ZeroPropagation &&
         kind != HeuristicKind::ZeroObjectiveDff;
}

std::vector<HeuristicKind> treeHeuristics(const NlpParameters& parameters, bool domainConsistent,
                                          std::int64_t processedNodes) {
  const std::int64_t frequency = parameters.bbPrimalHeuristicsFreq;
  // The frequency test also keeps a zero divisor out of the modulo below. A minlpPrimalHeuristics
  // of 1 stops here, although the root still runs its list at that setting.
  if (parameters.minlpPrimalHeuristics <= 1 || !domainConsistent || frequency <= 0) return {};
  // Selects the last node of each block of `frequency` nodes: with 10 the heuristics run at counts
  // 9, 19 and 29, and with 1 at every count.
  if (processedNodes % frequency != frequency - 1) return {};
  return {HeuristicKind::RoundPropagation, HeuristicKind::BasicDiving, HeuristicKind::UnderCover,
          HeuristicKind::SubDffNlp};
}

}  // namespace vorlan
