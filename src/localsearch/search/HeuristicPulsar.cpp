/*
 * Ticks the search loop for a running modifier and turns a stop request, or a commit or level
 * change noticed during that tick, into an exception.
 */
#include "localsearch/search/HeuristicPulsar.h"

#include <algorithm>
#include <vector>

#include "core/EraseFirst.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/search/Heuristic.h"

namespace vorlan {

HeuristicPulsar::HeuristicPulsar(Heuristic& heuristic) : heuristic_(heuristic) {
  heuristic_.dag().addCommitListener(this);
  heuristic_.dag().priorityListeners().push_back(this);
}

HeuristicPulsar::~HeuristicPulsar() {
  eraseFirst<CommitListener>(heuristic_.dag().commitEngine().commitListeners(), this);
  eraseFirst<ChangedPriorityListener>(heuristic_.dag().priorityListeners(), this);
}

void HeuristicPulsar::pulse() {
  // Cleared first because commits outside a pulse set the flag too.
  interrupted_ = false;
  heuristic_.tick();
  if (heuristic_.isStopRequested() || interrupted_) throw InterruptedException();
}

}  // namespace vorlan
