// One member step per composite step: parked members come back first, the
// sequence is walked in order (parking members that are not ready yet and
// dropping canceled ones), and only once it is empty does the learner pick
// a pool member, rewarded by its gain per unit of the model's total work.
// Improvements of one member are told to all the others.
#include "scheduling/search/SSearchComposite.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"

namespace vorlan::scheduling {

namespace {

void traceCompositeMember(const SSearch& member, const char* what) {
  if (auto* os = trace(TraceChannel::Scheduling, 4)) *os << member.logLine(true, false) << what << std::endl;
}

}  // namespace

SSearchComposite::SSearchComposite(const SSearchArgs& args, SSearchMaster* owner)
    : SSearch(args), learner(args.rng, {}, 0.03, 0.01, 1e-12, 1e-9, 5) {
  master = owner;
  setStatus(kQuiet);
}

SSearchComposite::~SSearchComposite() {
  // The learner holds nothing of the members; the members go pool first,
  // then the parked ones, then the sequence.
  for (auto& member : pool) member.reset();
  for (auto& member : delayed) member.reset();
  for (auto& member : sequence) member.reset();
}

void SSearchComposite::enqueue(std::unique_ptr<SSearch> search) {
  search->master = master;
  sequence.push_back(std::move(search));
}

void SSearchComposite::addToPool(std::unique_ptr<SSearch> search) {
  search->master = master;
  learner.add(static_cast<unsigned>(pool.size()));
  pool.push_back(std::move(search));
}

void SSearchComposite::broadcast(bool solution, bool boundsFlag, const SSearch* except) {
  auto tell = [&](SSearch& member) {
    if (&member == except) return;
    if (solution) member.setStatus(kSolutionElsewhere | kHasSolution);
    if (boundsFlag) member.setStatus(kBoundsElsewhere);
  };
  for (auto& member : delayed) tell(*member);
  for (auto& member : sequence) tell(*member);
  for (auto& member : pool) tell(*member);
}

bool SSearchComposite::run() {
  if (hasStatus(kSolutionElsewhere | kBoundsElsewhere)) {
    broadcast(hasStatus(kSolutionElsewhere), hasStatus(kBoundsElsewhere), nullptr);
  }
  for (auto it = delayed.begin(); it != delayed.end();) {
    if ((*it)->isDelayed()) {
      ++it;
      continue;
    }
    traceCompositeMember(**it, " reactivated");
    sequence.push_front(std::move(*it));
    it = delayed.erase(it);
  }
  SSearch* member = nullptr;
  while (!sequence.empty()) {
    SSearch& front = *sequence.front();
    if (front.runCount == 0 && front.isDelayed()) {
      traceCompositeMember(front, " delayed");
      delayed.push_front(std::move(sequence.front()));
      sequence.pop_front();
    } else if (front.isCanceled()) {
      traceCompositeMember(front, " canceled");
      sequence.pop_front();
    } else {
      member = &front;
      break;
    }
  }
  // The pool position of a member the learner chose.
  unsigned position = 0;
  if (member == nullptr) {
    if (pool.empty()) return false;
    position = learner.choose();
    member = pool[position].get();
  }
  if (member->runCount == 0) traceCompositeMember(*member, " started");
  const bool more = member->execute();
  gain = member->gain;
  // work still holds the propagation counter at the start of this run.
  const double reward = member->gain / std::max(1e-6, static_cast<double>(work) / 10000.0);
  setStatus(member->status & kRunBits);
  if (hasStatus(kImprovedSolution | kImprovedBounds)) {
    broadcast(hasStatus(kImprovedSolution), hasStatus(kImprovedBounds), member);
  }
  if (more) {
    if (sequence.empty()) learner.reward(reward);
  } else {
    traceCompositeMember(*member, " exhausted");
    if (!sequence.empty()) {
      sequence.pop_front();
    } else {
      learner.reward(0.0);
      learner.remove(position);
      if (learner.empty()) return false;
    }
  }
  learner.clearPending();
  return true;
}

}  // namespace vorlan::scheduling
