// Keeps an occurrence tracker among the Dag's collection listeners while a
// move runs, on every way out (an error or an interruption included): the
// scope resets the tracker, registers it, and erases it when it closes. A
// null tracker makes the scope do nothing.
#pragma once

#include "core/EraseFirst.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

class OccurrenceTrackerScope {
public:
  OccurrenceTrackerScope(Dag& dag, OccurrenceTracker* tracker) : dag_(&dag), tracker_(tracker) {
    if (tracker_ == nullptr) return;
    tracker_->reset();
    dag_->collectionListeners().push_back(tracker_);
  }
  ~OccurrenceTrackerScope() {
    if (tracker_ != nullptr) eraseFirst<CollectionModificationListener>(dag_->collectionListeners(), tracker_);
  }
  OccurrenceTrackerScope(const OccurrenceTrackerScope&) = delete;
  OccurrenceTrackerScope& operator=(const OccurrenceTrackerScope&) = delete;

private:
  Dag* dag_;
  OccurrenceTracker* tracker_;
};

}  // namespace vorlan
