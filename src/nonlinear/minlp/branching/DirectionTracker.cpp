/*
 * Runs the worklist of variables: push and pop keep the queued bits in step with the queue, so no
 * variable waits in it twice.
 */
#include "nonlinear/minlp/branching/DirectionTracker.h"

#include "nonlinear/factored/model/FactoredModel.h"

namespace vorlan {

DirectionTracker::DirectionTracker(FactoredModel& model) : model_(&model) {}

void DirectionTracker::reset() {
  codes.assign(model_->nbVariables, kNoLock);
  queued.assign(model_->nbVariables, false);
  queue.clear();
}

void DirectionTracker::push(std::uint64_t v) {
  // With 3 entries, v = 5 grows both vectors to 6 and keeps the existing codes.
  if (v >= queued.size()) {
    queued.resize(v + 1, false);
    codes.resize(v + 1, kNoLock);
  }
  if (queued[v]) return;
  queued[v] = true;
  queue.push_back(v);
}

std::uint64_t DirectionTracker::pop() {
  const std::uint64_t v = queue.front();
  queue.pop_front();
  // Lets a later code change queue v again.
  queued[v] = false;
  return v;
}

}  // namespace vorlan
