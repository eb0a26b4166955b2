// The object through which long modifiers keep the search loop's task alive
// and let it interrupt them.
//
// A modifier calls pulse() at points where it may stop. The pulse ticks the
// loop (its callbacks may load a received solution or stop the search) and
// throws InterruptedException when a stop is requested or when the context
// changed under the modifier meanwhile: a commit, or a change of the
// optimized priority, both observed through the context's listener lists.
// The loop always catches the exception and rolls back what is pending.
#pragma once

#include <cstdint>
#include <exception>

#include "localsearch/kernel/evaluation/ChangedPriorityListener.h"
#include "localsearch/kernel/evaluation/CommitListener.h"

namespace vorlan {

class Heuristic;

class HeuristicPulsar final : public CommitListener, public ChangedPriorityListener {
public:
  class InterruptedException : public std::exception {};

  // Registers in the commit and priority listeners of the heuristic's
  // context, which must outlive the pulsar.
  explicit HeuristicPulsar(Heuristic& heuristic);
  // Erases the first occurrence of itself from both lists.
  ~HeuristicPulsar() override;
  HeuristicPulsar(const HeuristicPulsar&) = delete;
  HeuristicPulsar& operator=(const HeuristicPulsar&) = delete;

  void beforeCommit(Dag&) override {}
  void afterCommit(Dag&) override { interrupted_ = true; }
  void priorityChanged(std::uint32_t) override { interrupted_ = true; }

  // Ticks the heuristic; throws InterruptedException when a stop is
  // requested or when the tick committed into the context or changed its
  // optimized priority.
  void pulse();

private:
  Heuristic& heuristic_;
  bool interrupted_ = false;
};

}  // namespace vorlan
