// The schedule-generation simulation: each no-overlap resource runs a
// clock, and the resource furthest behind in time offers its best decision
// whose interval can start by its clock. Applying an interval moves the
// clocks of its resources to its end, so the dive builds the schedule
// roughly from left to right, resource by resource, as a list scheduler
// would. Only the resources an interval touches change their place in the
// Fibonacci heap; waiting decisions are scored only when they turn ready.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

// Simulates resources that advance in time and offer start decisions when their clocks allow.
// distribute() routes each released decision to the immediate stack or to the waiting heaps of its
// resources; Group::refresh() moves it from waiting to ready, and select() pops it. For a decision
// offered by a resource, notify() completes the step: it advances the clocks and releases the
// successors, whereas an immediate decision is already reported to the graph in select(). Once a
// group is in the queue, a change of its clock must be followed by queue.update() on its handle,
// or the heap order breaks.
bool SSelectorSimu::GroupLater::operator()(const Group* a, const Group* b) const noexcept {
  if (a->time != b->time) return a->time > b->time;
  if (a->randomKey != b->randomKey) return a->randomKey > b->randomKey;
  return a->index > b->index;
}

// Written as "greater" because the standard heap functions put the greatest element in front; the
// pair with the smallest value, then index, ends up there.
bool SSelectorSimu::ScoredLater::operator()(const Scored& a, const Scored& b) const noexcept {
  if (a.value != b.value) return a.value > b.value;
  return a.decision->index > b.decision->index;
}

bool SSelectorSimu::Group::refresh() {
  const std::int64_t t0 = time;
  const ScoredLater later;
  while (!ready.empty() && ready.front().decision->isDone()) {
    std::pop_heap(ready.begin(), ready.end(), later);
    ready.pop_back();
  }
  // With nothing ready the clock is lifted to its maximum, so the first waiting decision passes
  // the test below however late it starts. If nothing waits either, the resource stays idle at
  // kNoTime.
  if (ready.empty()) time = kNoTime;
  while (!waiting.empty()) {
    SDec* d = waiting.front().decision;
    const SIntervalVar* interval = d->intervalVar();
    std::int64_t key;
    if (interval->isAbsent()) {
      if (d->isDone()) {
        std::pop_heap(waiting.begin(), waiting.end(), later);
        waiting.pop_back();
        continue;
      }
      key = kMinusInfTime;
    } else {
      // Read anew from the interval, since its start minimum may have changed since the push; the
      // stored value only orders the heap.
      key = interval->domain.startMin;
    }
    if (key > time) break;
    // The score is taken once, on entering ready, and is not updated later.
    ready.push_back({d, evaluator->evaluate(*d)});
    std::push_heap(ready.begin(), ready.end(), later);
    std::pop_heap(waiting.begin(), waiting.end(), later);
    waiting.pop_back();
    // An idle resource jumps to the next possible start: clock 10, nothing ready and waiting
    // starts 15, 15, 20 give clock 15 with two decisions ready. Had one been ready at 10, all
    // three would keep waiting.
    time = std::max(t0, key);
  }
  return time != t0;
}

SSelectorSimu::SSelectorSimu(SModel& m, SEvaluatorPtr e) : model(&m), rng(&m.randomB), evaluator(std::move(e)) {
  groupsOfInterval.resize(m.intervalVars.size());
  for (SConstraint* c : m.disjoints) {
    const auto* disjoint = static_cast<const SDisjointCt*>(c);
    auto group = std::make_unique<Group>();
    // Also the position in handles, because init() pushes the groups in this same order.
    group->index = static_cast<std::uint32_t>(groups.size());
    group->evaluator = evaluator;
    for (SIntervalVar* interval : disjoint->intervals) {
      if (interval->isAbsent() || interval->intervalIndex == UINT32_MAX) continue;
      if (interval->intervalIndex >= groupsOfInterval.size()) groupsOfInterval.resize(interval->intervalIndex + 1);
      std::vector<Group*>& list = groupsOfInterval[interval->intervalIndex];
      // An interval listed twice in one resource still joins it once.
      if (list.empty() || list.back() != group.get()) list.push_back(group.get());
    }
    groups.push_back(std::move(group));
  }
}

const std::vector<SSelectorSimu::Group*>* SSelectorSimu::groupsOf(const SIntervalVar* interval) const {
  // An interval without an index carries UINT32_MAX and fails this range test too.
  if (interval == nullptr || interval->intervalIndex >= groupsOfInterval.size()) return nullptr;
  const std::vector<Group*>& list = groupsOfInterval[interval->intervalIndex];
  return list.empty() ? nullptr : &list;
}

void SSelectorSimu::init() {
  current = nullptr;
  SDecGraph* graph = model->decGraph;
  if (graph != nullptr && evaluator) evaluator->init(*graph);
  for (const auto& group : groups) {
    group->time = kNoTime;
    group->ready.clear();
    group->waiting.clear();
    // Drawn before the group enters the queue, because the key is part of the heap order.
    group->randomKey = static_cast<double>(rng->below(2147483647u)) / 2147483647.0;
  }
  immediate.clear();
  queue.clear();
  handles.clear();
  for (const auto& group : groups) handles.push_back(queue.push(group.get()));
  if (graph != nullptr) {
    scratch_.clear();
    graph->collectInitial(scratch_);
    // Needs the handles filled above, since waking a resource updates its place in the queue.
    distribute(scratch_);
    scratch_.clear();
  }
  for (const auto& group : groups) {
    if (group->refresh()) queue.update(handles[group->index]);
  }
}

void SSelectorSimu::distribute(const std::vector<SDec*>& decisions) {
  for (SDec* d : decisions) {
    // Comes first, because the presence and start minimum read below decide the route.
    d->refresh(*model);
    const std::vector<Group*>* list = nullptr;
    if (d->isStart() && !d->intervalVar()->isAbsent()) list = groupsOf(d->intervalVar());
    if (list == nullptr) {
      immediate.push_back(d);
      continue;
    }
    const double key = static_cast<double>(d->intervalVar()->domain.startMin);
    for (Group* group : *list) {
      // The decision waits on every resource of its interval at once. The first to offer it wins,
      // and the others discard their copy once it is done.
      group->waiting.push_back({d, key});
      std::push_heap(group->waiting.begin(), group->waiting.end(), ScoredLater());
      if (group->time == kNoTime) {
        // Wakes an idle resource. From here refresh() yields max(minus infinity, 30) = 30 for a
        // start at 30; from kNoTime the maximum would stay kNoTime.
        group->time = kMinusInfTime;
        queue.update(handles[group->index]);
      }
    }
  }
}

void SSelectorSimu::markTaken(SDec* decision) {
  SDecGraph* graph = model->decGraph;
  if (graph == nullptr) return;
  scratch_.clear();
  graph->markTaken(scratch_, decision);
  distribute(scratch_);
  scratch_.clear();
}

SDec* SSelectorSimu::select() {
  // A decision already settled (its node was pushed again by notify) is
  // never handed out twice.
  while (!immediate.empty()) {
    SDec* d = immediate.back();
    immediate.pop_back();
    if (d->isDone()) continue;
    markTaken(d);
    return d;
  }
  while (!queue.empty()) {
    Group* g = queue.top();
    if (g->refresh()) {
      // The clock moved, so another resource may now be earlier; look at the top again before
      // offering anything.
      queue.update(handles[g->index]);
      continue;
    }
    // The top has the earliest clock, so if it is idle, every resource is.
    if (g->time == kNoTime) return nullptr;
    const ScoredLater later;
    while (!g->ready.empty()) {
      SDec* d = g->ready.front().decision;
      std::pop_heap(g->ready.begin(), g->ready.end(), later);
      g->ready.pop_back();
      if (!d->isDone()) {
        // Remembered so that notify() can tell this decision from an immediate one, which was
        // marked as taken when handed out.
        current = d;
        return d;
      }
    }
  }
  return nullptr;
}

void SSelectorSimu::notify(SDec* d) {
  if (d != current) {
    current = nullptr;
    return;
  }
  const SIntervalVar* interval = d->intervalVar();
  if (!interval->isAbsent()) {
    const std::int64_t end = interval->domain.endMin;
    if (const std::vector<Group*>* list = groupsOf(interval)) {
      for (Group* group : *list) {
        // Clocks only move forward here: with an end at 12, a clock at 10 becomes 12 while one at
        // 14 stays. An idle resource stays idle.
        if (group->time < end) {
          group->time = end;
          queue.update(handles[group->index]);
        }
      }
    }
  }
  if (d->node != nullptr) {
    // The node's other open decisions are pushed before markTaken(), so immediate decisions
    // released by this one lie above them and go first.
    for (SDec* other : d->node->decisions) {
      if (other != d && !other->isDone()) immediate.push_back(other);
    }
  }
  markTaken(d);
  current = nullptr;
}

std::string SSelectorSimu::toString() const {
  return "simu{ " + (evaluator ? evaluator->toString() : std::string()) + " }";
}

std::unique_ptr<SSelector> createSimuSelector(SModel& model, SEvaluatorPtr evaluator) {
  return std::make_unique<SSelectorSimu>(model, std::move(evaluator));
}

}  // namespace vorlan::scheduling
