// The strategies of a local-search task with default parameters and no
// floats repair, in consultation order: amplify, filter, feasibility
// restart, feasibility, previous objectives, restart, current objective,
// annealing. Registers them in the heuristic, which must not outlive them.
#pragma once

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/search/AcceptanceStrategies.h"
#include "localsearch/search/AmplifyStrategy.h"
#include "localsearch/search/AnnealingStrategy.h"
#include "localsearch/search/FilterStrategy.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/RestartStrategies.h"

namespace vorlan::testing_search {

struct DefaultStrategies {
  static constexpr std::int32_t kRestartingLevel = 3;
  static constexpr std::int32_t kAnnealingLevel = 1;
  static constexpr std::int32_t kFilteringPeriod = 1000;

  explicit DefaultStrategies(Heuristic& heuristic)
      : amplify(heuristic, heuristic.dag()),
        filter(heuristic, heuristic.pool(), kFilteringPeriod, true),
        feasRestart(heuristic.dag()),
        feasibility(heuristic.dag()),
        previousObjectives(heuristic, heuristic.dag()),
        restart(heuristic, heuristic.dag()),
        currentObjective(heuristic, heuristic.dag()),
        annealing(heuristic) {
    for (HeuristicStrategy* s : std::initializer_list<HeuristicStrategy*>{
             &amplify, &filter, &feasRestart, &feasibility, &previousObjectives, &restart, &currentObjective,
             &annealing}) {
      heuristic.addStrategy(s);
    }
    annealing.setWindowSize(kAnnealingLevel + 1);
    restart.setRatio(10 * kRestartingLevel);
    restart.setMinIterationsBetweenRestarts(100000);
    restart.setRestartingSize(20);
    feasRestart.setRatio(10 * kRestartingLevel);
  }

  AmplifyStrategy amplify;
  FilterStrategy filter;
  FeasRestartStrategy feasRestart;
  FeasibilityStrategy feasibility;
  PreviousObjectivesStrategy previousObjectives;
  RestartStrategy restart;
  CurrentObjectiveStrategy currentObjective;
  AnnealingStrategy annealing;
};

}  // namespace vorlan::testing_search
