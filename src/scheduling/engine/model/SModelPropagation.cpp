// The propagation queue and fix-point of the engine model.
//
// Variables whose domains changed wait in a first-in first-out queue and
// notify their listeners when they reach its head; strong propagators wait
// in five priority buckets and run one at a time, highest bucket first, only
// when no variable waits. There is no trail: save and restore copy whole
// states.
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan {

void SVar::enqueue() {
  if (hasFlag(sflag::kQueued)) return;
  model->queue.push_back(this);
  setFlag(sflag::kQueued);
  if (!model->isSuspended() && !model->isPropagating()) model->propagate();
}

void SVar::callListeners(const SListenerList& list) {
  model->propagationSteps += list.size();
  // By index: a listener may subscribe further listeners to this list.
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->call();
}

bool SVar::propagateLazyListeners() {
  SModel& m = *model;
  if (isFixed() || hasFlag(sflag::kLazyRunning) || m.lazyDepth >= SModel::kMaxLazyDepth) return false;
  // Leaves the depth and the flag as they were on every way out, an
  // exception from a listener or a periodic callback included.
  struct LazyFrame {
    SVar& var;
    SModel& m;
    LazyFrame(SVar& v, SModel& owner) : var(v), m(owner) {
      ++m.lazyDepth;
      var.setFlag(sflag::kLazyRunning);
    }
    ~LazyFrame() {
      var.clearFlag(sflag::kLazyRunning);
      if (m.lazyDepth > 0) --m.lazyDepth;
    }
    LazyFrame(const LazyFrame&) = delete;
    LazyFrame& operator=(const LazyFrame&) = delete;
  } frame(*this, m);
  m.tick();
  pullNetworkBounds();
  const SListenerList& list = lazyListeners();
  const SListener* last = nullptr;
  bool changed = false;
  bool made = true;
  while (made) {
    made = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      SListener* listener = list[i];
      if (listener == last) break;
      if (listener->call()) {
        made = true;
        last = listener;
      }
      if (m.conflict != nullptr) return false;
    }
    changed = changed || made;
  }
  return changed;
}

void SModel::scheduleDelayed(SConstraint* constraint) {
  if (constraint->hasFlag(sflag::kQueued)) return;
  const int bucket = constraint->priorityBucket();
  if (bucket > topBucket) topBucket = bucket;
  buckets[static_cast<std::size_t>(bucket)].push_back(constraint);
  constraint->setFlag(sflag::kQueued);
  if (!isSuspended() && !isPropagating()) propagate();
}

void SModel::propagate() {
  setFlag(kPropagating);
  try {
    for (;;) {
      while (conflict == nullptr && !queue.empty()) {
        ++propagationSteps;
        ++tickCount;
        if (tickCount % kPeriodicTicks == 0) runPeriodicCallbacks();
        if (stopRequested != 0) {
          conflict = stopConflict;
          clearQueues();
          break;
        }
        SVar* var = queue.front();
        queue.pop_front();
        if (!popObservers.empty()) {
          poppedVar = var;
          for (const auto& observer : popObservers) observer();
          poppedVar = nullptr;
        }
        var->clearFlag(sflag::kQueued);
        var->setFlag(sflag::kNotifying);
        var->notify();
        var->clearFlag(sflag::kNotifying);
        var->commitSelfUpdates();
      }
      if (topBucket < 0 || conflict != nullptr) break;
      ++propagationSteps;
      // Delayed propagations (edge finding, timetables) are the costly
      // steps and may follow one another without queueing a variable: they
      // count as ticks and answer a stop too.
      ++tickCount;
      if (tickCount % kPeriodicTicks == 0) runPeriodicCallbacks();
      if (stopRequested != 0) {
        conflict = stopConflict;
        clearQueues();
        break;
      }
      auto& bucket = buckets[static_cast<std::size_t>(topBucket)];
      SConstraint* constraint = bucket.front();
      bucket.pop_front();
      while (topBucket >= 0 && buckets[static_cast<std::size_t>(topBucket)].empty()) --topBucket;
      constraint->clearFlag(sflag::kQueued);
      constraint->delayedPropagation();
    }
  } catch (...) {
    // Whatever was thrown (an interruption, a listener's error), the model
    // must stay restorable: no entry may keep its queued flag, and the
    // object that was notifying is no longer.
    clearQueues();
    for (const auto* list : {&objects, &staticObjects}) {
      for (const auto& object : *list) {
        if (object->category() == SCategory::Variable) object->clearFlag(sflag::kNotifying | sflag::kLazyRunning);
      }
    }
    poppedVar = nullptr;
    lazyDepth = 0;
    clearFlag(kPropagating);
    throw;
  }
  clearFlag(kPropagating);
  for (const auto& observer : fixpointObservers) observer();
}

void SModel::tick() {
  ++tickCount;
  if (tickCount % kPeriodicTicks != 0) return;
  runPeriodicCallbacks();
  if (stopRequested != 0) {
    conflict = stopConflict;
    clearQueues();
  }
}

void SModel::addPeriodicCallback(std::function<void()> callback) { periodicCallbacks.push_back(std::move(callback)); }

void SModel::runPeriodicCallbacks() {
  for (const auto& callback : periodicCallbacks) callback();
}

void SModel::clearQueues() noexcept {
  for (SVar* var : queue) var->clearFlag(sflag::kQueued);
  queue.clear();
  for (int b = topBucket; b >= 0; --b) {
    auto& bucket = buckets[static_cast<std::size_t>(b)];
    for (SConstraint* constraint : bucket) constraint->clearFlag(sflag::kQueued);
    bucket.clear();
  }
  topBucket = -1;
}

void SModel::saveAll() {
  if (stopRequested != 0) return;
  for (const auto& object : objects) object->save();
  if (conflict != nullptr) rootFlags = static_cast<std::uint8_t>(rootFlags | kRootInconsistent);
}

bool SModel::propagateFromScratch(bool saveAsRoot) {
  if ((rootFlags & kRootInconsistent) != 0) return false;
  setFlag(kPropagatingFromScratch);
  conflict = nullptr;
  lazyDepth = 0;
  clearQueues();
  clearFlag(kSearchBit6);
  try {
    setFlag(kSuspended);
    for (const auto& object : objects) object->restore();
    clearFlag(kSuspended);
    propagate();
    SObjectiveCut& cut = *objectiveCut;
    if (isLazyMode()) {
      cut.applyCut(true);
    } else {
      const bool wasStrict = cut.strict != 0;
      if (cut.pending != 0) {
        cut.strict = 0;
        cut.applyCut(false);
        if (saveAsRoot) saveAll();
      }
      if (wasStrict) {
        cut.strict = 1;
        cut.applyCut(false);
      }
    }
  } catch (...) {
    // The next propagation from scratch starts again from the saved state;
    // nothing may be left waiting or suspended in between.
    clearQueues();
    clearFlag(kSuspended);
    clearFlag(kPropagatingFromScratch);
    throw;
  }
  clearFlag(kPropagatingFromScratch);
  // A propagation that failed (or was stopped) leaves the model
  // inconsistent even when its root is not.
  return (rootFlags & kRootInconsistent) == 0 && conflict == nullptr;
}

}  // namespace vorlan
