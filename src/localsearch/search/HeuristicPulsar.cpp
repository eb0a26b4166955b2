#include "localsearch/search/HeuristicPulsar.h"

#include <algorithm>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/search/Heuristic.h"

namespace vorlan {

namespace {

template <class T>
void eraseFirst(std::vector<T*>& listeners, T* listener) {
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

}  // namespace

HeuristicPulsar::HeuristicPulsar(Heuristic& heuristic) : heuristic_(heuristic) {
  heuristic_.dag().addCommitListener(this);
  heuristic_.dag().priorityListeners().push_back(this);
}

HeuristicPulsar::~HeuristicPulsar() {
  eraseFirst<CommitListener>(heuristic_.dag().commitEngine().commitListeners(), this);
  eraseFirst<ChangedPriorityListener>(heuristic_.dag().priorityListeners(), this);
}

void HeuristicPulsar::pulse() {
  interrupted_ = false;
  heuristic_.tick();
  if (heuristic_.isStopRequested() || interrupted_) throw InterruptedException();
}

}  // namespace vorlan
