// The three plain acceptance strategies of the search loop. Consulted in
// the order feasibility, previous objectives, (restarts,) current
// objective, they make the acceptance rule of the local search:
// - a change that breaks the feasibility of a feasible state is
//   infeasible; while the state is infeasible the violation measure alone
//   decides (better improves, equal is accepted, worse is rejected);
// - once feasible, the objectives before the target one must not get
//   worse (a gain on one of them is an improvement);
// - the target objective must not get worse: a significant gain improves,
//   an equal value (within the float tolerance) is accepted, and a
//   worsening is left to the strategies after these (annealing).
// Every failed evaluation is answered "infeasible". They all answer a
// priority change the standard way.
#pragma once

#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class Dag;
class Heuristic;

// Judges the violation measure against the reference one; leaves feasible
// states that stay feasible to the objectives.
class FeasibilityStrategy final : public AttemptDecidingStrategy {
public:
  explicit FeasibilityStrategy(Dag& dag) : dag_(dag) {}

protected:
  bool decide(AttemptKind kind, MoveOutcome& outcome) override;

private:
  Dag& dag_;
};

// Guards the objectives before the heuristic's target objective, in
// priority order: the first that gets worse rejects, the first that gets
// significantly better improves; all equal (or none before the target)
// leaves the case unhandled.
class PreviousObjectivesStrategy final : public AttemptDecidingStrategy {
public:
  PreviousObjectivesStrategy(Heuristic& heuristic, Dag& dag) : heuristic_(heuristic), dag_(dag) {}

protected:
  bool decide(AttemptKind kind, MoveOutcome& outcome) override;

private:
  Heuristic& heuristic_;
  Dag& dag_;
};

// Judges the target objective: unhandled when it gets strictly worse,
// "improvement" on a significant gain, "accepted" otherwise.
class CurrentObjectiveStrategy final : public AttemptDecidingStrategy {
public:
  CurrentObjectiveStrategy(Heuristic& heuristic, Dag& dag) : heuristic_(heuristic), dag_(dag) {}

protected:
  bool decide(AttemptKind kind, MoveOutcome& outcome) override;

private:
  Heuristic& heuristic_;
  Dag& dag_;
};

}  // namespace vorlan
