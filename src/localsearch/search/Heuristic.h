// The search loop of a local search, in its least form: it draws pool
// elements, runs each as a move on the evaluation context, judges the
// tentative state against the committed one and hands the outcome to the
// move, which commits or rolls back.
//
// Judging (judge): the change is evaluated at the constraint level, in
// feasibility mode while the committed state violates nothing, so that a
// feasible search never accepts a violated state; a better violation
// summary improves, a worse one rejects; while infeasible an equal summary
// is accepted. From a feasible state the objectives are then compared one
// by one, each evaluated up to its own level, as far as the optimized
// priority level reaches: the first one that got worse rejects, the first
// one significantly better improves, and all equal accepts.
//
// Reproducibility: every draw of the loop and of its moves comes from the
// heuristic's generator; the loop draws one entry of the draw list per
// attempt, and nothing when the list holds a single entry.
#pragma once

#include <cstdint>

#include "core/RandomGenerator.h"
#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/Pool.h"

namespace vorlan {

class Dag;

class Heuristic {
public:
  // `dag`, a search context, must outlive the heuristic; the generator
  // starts from `seed`.
  Heuristic(Dag& dag, std::uint32_t seed);
  Heuristic(const Heuristic&) = delete;
  Heuristic& operator=(const Heuristic&) = delete;

  Dag& dag() const noexcept { return dag_; }
  // The elements the loop draws from. Moves built for this heuristic draw
  // from random().
  Pool& pool() noexcept { return pool_; }
  RandomGenerator& random() noexcept { return random_; }
  // Attempts made over every run.
  std::uint64_t iterations() const noexcept { return iterations_; }

  // Starts a period for every pool element, then makes attempts until the
  // draw list is empty (no element, or none with a rate) or
  // `maxIterations` attempts are made; returns the attempts made. At the
  // end writes the "Move stats" table on the "ls" channel at level 4.
  std::uint64_t run(std::uint64_t maxIterations);

  // The outcome of the tentative state against the committed one (the
  // current solution layer's snapshot); leaves the engine dirty.
  MoveOutcome judge();

  // Sets the context's optimized priority level. When it changes, the
  // priority listeners are told, the line "Change optimized priority to
  // <level> (dag is feasible|infeasible)" is written on the "ls" channel at
  // level 2 and every pool element starts a new period.
  void setOptimizedPriority(std::uint32_t level);

private:
  // One attempt with a drawn element. Throws KernelError for an element
  // that is not a move.
  void attempt();

  Dag& dag_;
  RandomGenerator random_;
  Pool pool_;
  std::uint64_t iterations_ = 0;
};

}  // namespace vorlan
