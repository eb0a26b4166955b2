/*
 * Splits a search node whose flow is not yet a schedule into a decision and its complement, with
 * the engine model judging consistency. A branch call first turns the flow's paths into
 * occurrences, then tries the rules in turn until one returns true. The rules share the occurrence
 * tables, filled once per call and then only read, and one engine model, which dives and new
 * children change. That is why each rule starts by applying the node again. A node stores only its
 * parent and one decision, so its domains are recomputed by replaying its chain from the root.
 */
#include "scheduling/colelim/FlowBranchingTree.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

SchedulingFlowBranchingConstraintTree::SchedulingFlowBranchingConstraintTree(
    const SchedulingProblem& problem, const SchedulingContext& context,
    SchedulingDecisionDiagramBranchViewHelper& viewHelper)
    : problem_(&problem), context_(&context), viewHelper_(&viewHelper) {
  // The root has to be element 0: appendChild takes the current size as the next index, so
  // children are numbered from 1.
  nodes_.emplace_back(*this, 0u, viewHelper, SchedulingBranchDecision{});
}

// Lexicographic, with the key interval's start minimum first: (5, 7, 15, 2) comes before (5, 9,
// 12, 0) because 7 < 9 decides before end and resource are looked at.
bool SchedulingFlowBranchingConstraintTree::Key::operator<(const Key& other) const {
  return std::tie(keyStartMin, start, end, resource) <
         std::tie(other.keyStartMin, other.start, other.end, other.resource);
}

// Reads the start minimum from the current domains, so the key of one occurrence can change as a
// dive propagates. Keys are comparable only when taken in the same model state.
SchedulingFlowBranchingConstraintTree::Key SchedulingFlowBranchingConstraintTree::keyOf(const JobOccurrence& o) const {
  const SIntervalVar* key = problem_->jobs.at(static_cast<std::size_t>(o.job)).keyInterval;
  return Key{key->domain.startMin, o.start, o.end, o.resource};
}

template <class Eligible>
std::optional<std::size_t> SchedulingFlowBranchingConstraintTree::smallestSplitJob(Eligible eligible) const {
  std::optional<std::size_t> chosen;
  Key chosenKey{};
  for (std::size_t j = 0; j < occurrencesOfJob_.size(); ++j) {
    const OccurrenceSet& set = occurrencesOfJob_[j];
    // A job with a single occurrence has nothing to split, and the size test also lets the
    // predicates read a second element without checking.
    if (set.size() < 2 || !eligible(set)) continue;
    const Key k = keyOf(*set.begin());
    if (!chosen || k < chosenKey) {
      chosen = j;
      chosenKey = k;
    }
  }
  return chosen;
}

bool SchedulingFlowBranchingConstraintTree::inConflict() const { return context_->model->conflict != nullptr; }

// Tests the best paths against the domains as they stand now, so collectOccurrences must have run
// for this flow, and the answer can change after each dive step.
std::optional<std::uint32_t> SchedulingFlowBranchingConstraintTree::violatedJob() const {
  return findViolatedJob(*context_, bestPathOfResource_);
}

// The meaning of value depends on the type: a resource index for present and absent, a time for
// the four bounds, a predecessor job for the two sequence types. The time bounds act on the job's
// key interval, the presence decisions on its member of one resource.
void SchedulingFlowBranchingConstraintTree::applyDecision(const SchedulingBranchDecision& d) {
  const std::size_t job = static_cast<std::size_t>(d.job);
  SIntervalVar* key = problem_->jobs.at(job).keyInterval;
  switch (d.type) {
    case kBranchPresent:
      problem_->resources.at(static_cast<std::size_t>(d.value)).member(job)->setPresent();
      break;
    case kBranchAbsent:
      problem_->resources.at(static_cast<std::size_t>(d.value)).member(job)->setAbsent();
      break;
    case kBranchStartMax:
      key->setStartMax(d.value);
      break;
    case kBranchStartMin:
      key->setStartMin(d.value);
      break;
    case kBranchEndMax:
      key->setEndMax(d.value);
      break;
    case kBranchEndMin:
      key->setEndMin(d.value);
      break;
    case kBranchRequireAfter:
      requireSequence(*context_, static_cast<std::size_t>(d.resource), job, d.value);
      break;
    case kBranchForbidAfter:
      forbidSequence(*context_, static_cast<std::size_t>(d.resource), job, d.value);
      break;
    default:
      return;
  }
  if (!inConflict()) context_->model->propagate();
}

// Does not build on the current domains: it restarts from the saved root state, so whatever a dive
// or another node left in the model is discarded. The price is a replay of the whole chain on each
// call.
bool SchedulingFlowBranchingConstraintTree::applyNode(std::uint32_t node) {
  SModel& model = *context_->model;
  model.propagateFromScratch(true);
  std::vector<std::uint32_t> chain;
  for (std::uint32_t i = node;;) {
    chain.push_back(i);
    const SchedulingBranchDecision& d = nodes_.at(i).decision;
    if (!d.hasParent) break;
    i = static_cast<std::uint32_t>(d.parent);
  }
  // The chain was collected from the node upwards, so it is walked backwards: for node 5 with
  // parent 2 and root 0, the order is 0, 2, 5. The replay stops at the first conflict, as later
  // decisions cannot repair it.
  for (auto it = chain.rbegin(); it != chain.rend() && !inConflict(); ++it) {
    const SchedulingBranchDecision& d = nodes_.at(*it).decision;
    if (d.active) applyDecision(d);
  }
  return !inConflict();
}

void SchedulingFlowBranchingConstraintTree::appendChild(std::uint32_t parent, SchedulingBranchDecision decision,
                                                        const AddChild& addChild) {
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  decision.active = true;
  decision.parent = static_cast<std::int32_t>(parent);
  decision.hasParent = true;
  // The child is stored before it is tested because applyNode finds it by index. An inconsistent
  // child therefore keeps its slot and is just not reported, so indexes stay equal to positions.
  nodes_.emplace_back(*this, index, *viewHelper_, decision);
  // Leaves the model in the child's state, so a caller must apply its own node again before
  // reading domains.
  if (applyNode(index)) addChild(index);
}

void SchedulingFlowBranchingConstraintTree::branchOnResource(std::uint32_t node, std::int32_t job,
                                                             std::int32_t resource, const AddChild& addChild) {
  appendChild(node, SchedulingBranchDecision{kBranchPresent, job, resource, 0}, addChild);
  appendChild(node, SchedulingBranchDecision{kBranchAbsent, job, resource, 0}, addChild);
}

// Times are integers, so v - 1 and v split without gap or overlap: v = 10 gives start <= 9 and
// start >= 10. branchOnEnd does the same with ends.
void SchedulingFlowBranchingConstraintTree::branchOnStart(std::uint32_t node, std::int32_t job, std::int64_t v,
                                                          const AddChild& addChild) {
  appendChild(node, SchedulingBranchDecision{kBranchStartMax, job, v - 1, 0}, addChild);
  appendChild(node, SchedulingBranchDecision{kBranchStartMin, job, v, 0}, addChild);
}

void SchedulingFlowBranchingConstraintTree::branchOnEnd(std::uint32_t node, std::int32_t job, std::int64_t v,
                                                        const AddChild& addChild) {
  appendChild(node, SchedulingBranchDecision{kBranchEndMax, job, v - 1, 0}, addChild);
  appendChild(node, SchedulingBranchDecision{kBranchEndMin, job, v, 0}, addChild);
}

// Takes the resource before the job, the reverse of branchOnResource. Both are 32-bit integers, so
// the compiler does not catch a swap.
void SchedulingFlowBranchingConstraintTree::branchOnSequence(std::uint32_t node, std::int32_t resource,
                                                             std::int32_t job, std::int64_t prev,
                                                             const AddChild& addChild) {
  appendChild(node, SchedulingBranchDecision{kBranchRequireAfter, job, prev, resource}, addChild);
  appendChild(node, SchedulingBranchDecision{kBranchForbidAfter, job, prev, resource}, addChild);
}

// The order matters, since later rules rely on earlier ones having failed. A rule that returns
// true without adding a child closes the node.
bool SchedulingFlowBranchingConstraintTree::branch(std::uint32_t node, const Flow& flow, const AddChild& addChild) {
  collectOccurrences(node, flow);
  return branchBySequenceDive(node, addChild) || branchOnPredecessor(node, addChild) ||
         branchOnAssignment(node, addChild) || branchByTimeDive(node, addChild) || branchOnTime(node, addChild);
}

void SchedulingFlowBranchingConstraintTree::collectOccurrences(std::uint32_t node, const Flow& flow) {
  // Ranks, absences and lengths below are read from the model, so it must hold this node's domains
  // first.
  applyNode(node);
  occurrencesOfJob_.assign(problem_->nbJobs(), OccurrenceSet{});
  bestPathOfResource_.assign(problem_->nbResources(), std::vector<JobOccurrence>{});
  std::vector<JobOccurrence> list;
  for (const auto& path : flow.paths) {
    if (path.size() < 2) continue;
    const std::vector<std::int64_t> times = viewHelper_->completionTimes(path);
    const std::int32_t r = path.front().label.index;
    const auto resource = static_cast<std::size_t>(r);
    // A negative index becomes a huge unsigned value in the cast, so the range test rejects it
    // too.
    if (path.front().label.type != kSchedulingOpenLabel || resource >= problem_->nbResources()) continue;
    list.clear();
    std::int64_t prev = -1;
    bool stillRanked = true;
    for (std::size_t i = 1; i < path.size(); ++i) {
      const SchedulingLabel label = path[i].label;
      // Skipped labels leave prev unchanged, so a predecessor is the previous job on the path, or
      // -1 for the first.
      if (!label.isJob()) continue;
      const auto job = static_cast<std::size_t>(label.index);
      bool firstUnranked = false;
      // Only the first unranked job of a path gets the flag; later ones stay unflagged even when
      // they are unranked too. The sequence dive uses the flag to extend the ranked prefix by one
      // job.
      if (stillRanked && !rankedPosition(*context_, resource, job)) {
        firstUnranked = true;
        stillRanked = false;
      }
      // The start is derived backwards from the completion time: time 17 with minimum length 5
      // gives [12, 17]. A job absent on this resource counts as length 0 and starts and ends at
      // 17.
      const std::int64_t length = isAbsent(*context_, job, resource) ? 0 : lengthMin(*context_, job, resource);
      const std::int64_t time = times[i];
      const JobOccurrence o{label.index, r, prev, time - length, time, firstUnranked};
      occurrencesOfJob_[job].insert(o);
      list.push_back(o);
      prev = label.index;
    }
    if (list.empty()) continue;
    std::vector<JobOccurrence>& best = bestPathOfResource_[resource];
    if (list.size() > best.size() || (!best.empty() && list.back().end < best.back().end)) best = list;
  }
}

// Occurrences of the job that fit their member's domain are passed over. Nothing is added to the
// tree unless true is returned.
bool SchedulingFlowBranchingConstraintTree::branchOnViolation(std::uint32_t node, std::uint32_t job,
                                                              const AddChild& addChild) {
  // The first occurrence of the job on the best paths that breaks its
  // member's domain, in the order in which the violation was found.
  for (const std::vector<JobOccurrence>& path : bestPathOfResource_) {
    for (const JobOccurrence& o : path) {
      if (o.job != static_cast<std::int32_t>(job)) continue;
      const auto r = static_cast<std::size_t>(o.resource);
      if (isAbsent(*context_, job, r)) {
        branchOnResource(node, o.job, o.resource, addChild);
        return true;
      }
      const std::int64_t lo = startMin(*context_, job, r);
      if (o.start < lo) {
        branchOnStart(node, o.job, lo, addChild);
        return true;
      }
      // The end maximum itself is still allowed, hence the + 1: with hi = 20 and an occurrence
      // ending at 23, the children are end <= 20 and end >= 21.
      const std::int64_t hi = endMax(*context_, job, r);
      if (hi < o.end) {
        branchOnEnd(node, o.job, hi + 1, addChild);
        return true;
      }
    }
  }
  return false;
}

bool SchedulingFlowBranchingConstraintTree::branchBySequenceDive(std::uint32_t node, const AddChild& addChild) {
  // The node's own decisions conflict, so it is closed by reporting success without children.
  if (!applyNode(node)) return true;
  if (const auto job = violatedJob()) {
    if (branchOnViolation(node, *job, addChild)) return true;
    if (!applyNode(node)) return true;
  }
  std::vector<JobOccurrence> candidates;
  for (const std::vector<JobOccurrence>& path : bestPathOfResource_) {
    for (const JobOccurrence& o : path) {
      if (o.firstUnranked) {
        candidates.push_back(o);
        break;
      }
    }
  }
  while (!candidates.empty()) {
    std::size_t best = 0;
    Key bestKey = keyOf(candidates[0]);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const Key k = keyOf(candidates[i]);
      if (k < bestKey) {
        best = i;
        bestKey = k;
      }
    }
    // Copied, not referenced, because the next two lines overwrite its slot and shrink the vector.
    const JobOccurrence o = candidates[best];
    candidates[best] = candidates.back();
    candidates.pop_back();
    requireSequence(*context_, static_cast<std::size_t>(o.resource), static_cast<std::size_t>(o.job), o.prevJob);
    if (!inConflict()) context_->model->propagate();
    if (inConflict() || violatedJob()) {
      // The children hang from the node, not from the dive: appendChild replays the chain, so
      // sequences assumed in earlier steps do not reach them. The refused sequence is only the
      // choice of where to split, and both sides are still tested.
      branchOnSequence(node, o.resource, o.job, o.prevJob, addChild);
      return true;
    }
  }
  return false;
}

bool SchedulingFlowBranchingConstraintTree::branchOnPredecessor(std::uint32_t node, const AddChild& addChild) {
  // The preceding dive has ranked jobs tentatively; without this, ranked would report those as
  // ranked at the node.
  applyNode(node);
  const auto ranked = [this](const JobOccurrence& o) {
    return o.prevJob >= 0 &&
           rankedPosition(*context_, static_cast<std::size_t>(o.resource), static_cast<std::size_t>(o.prevJob))
               .has_value();
  };
  const std::optional<std::size_t> chosen = smallestSplitJob([&ranked](const OccurrenceSet& set) {
    // Only the two earliest occurrences are compared. They must differ in predecessor or resource,
    // and at least one predecessor must be a ranked job; a first place (-1) does not count as
    // ranked.
    const JobOccurrence& f = *set.begin();
    const JobOccurrence& s = *std::next(set.begin());
    return !(f.prevJob == s.prevJob && f.resource == s.resource) && (ranked(f) || ranked(s));
  });
  if (!chosen) return false;
  const OccurrenceSet& set = occurrencesOfJob_[*chosen];
  const JobOccurrence& f = *set.begin();
  const JobOccurrence& s = *std::next(set.begin());
  const JobOccurrence& o = ranked(f) ? f : s;
  branchOnSequence(node, o.resource, o.job, o.prevJob, addChild);
  return true;
}

bool SchedulingFlowBranchingConstraintTree::branchOnAssignment(std::uint32_t node, const AddChild& addChild) {
  applyNode(node);
  const std::optional<std::size_t> chosen = smallestSplitJob([](const OccurrenceSet& set) {
    const std::int32_t r = set.begin()->resource;
    return std::any_of(set.begin(), set.end(), [r](const JobOccurrence& o) { return o.resource != r; });
  });
  if (!chosen) return false;
  // A job seen on resource 0 at [3, 8] and on resource 2 at [4, 9] is split into present on 0 and
  // absent on 0.
  const JobOccurrence& f = *occurrencesOfJob_[*chosen].begin();
  branchOnResource(node, f.job, f.resource, addChild);
  return true;
}

// Merges the best paths with one cursor per resource, taking the smallest key at each step. Keys
// are recomputed each time because propagation moves the start minimums.
bool SchedulingFlowBranchingConstraintTree::branchByTimeDive(std::uint32_t node, const AddChild& addChild) {
  if (!applyNode(node)) return true;
  if (const auto job = violatedJob()) {
    if (branchOnViolation(node, *job, addChild)) return true;
    if (!applyNode(node)) return true;
  }
  struct Cursor {
    std::size_t resource;
    std::size_t position;
  };
  std::vector<Cursor> cursors;
  for (std::size_t r = 0; r < bestPathOfResource_.size(); ++r) {
    if (!bestPathOfResource_[r].empty()) cursors.push_back(Cursor{r, 0});
  }
  while (!cursors.empty()) {
    std::size_t best = 0;
    Key bestKey = keyOf(bestPathOfResource_[cursors[0].resource][cursors[0].position]);
    for (std::size_t i = 1; i < cursors.size(); ++i) {
      const Key k = keyOf(bestPathOfResource_[cursors[i].resource][cursors[i].position]);
      if (k < bestKey) {
        best = i;
        bestKey = k;
      }
    }
    // The copy is needed because the cursor is advanced, and possibly erased, before the
    // occurrence is used.
    const JobOccurrence o = bestPathOfResource_[cursors[best].resource][cursors[best].position];
    if (++cursors[best].position >= bestPathOfResource_[cursors[best].resource].size()) {
      cursors.erase(cursors.begin() + static_cast<std::ptrdiff_t>(best));
    }
    const auto job = static_cast<std::size_t>(o.job);
    // End and presence are imposed and propagated separately, so that an objection can be tied to
    // one of them and the branching made on that one.
    problem_->jobs.at(job).keyInterval->setEndMin(o.end);
    if (!inConflict()) context_->model->propagate();
    if (inConflict() || violatedJob()) {
      branchOnEnd(node, o.job, o.end, addChild);
      return true;
    }
    problem_->resources.at(static_cast<std::size_t>(o.resource)).member(job)->setPresent();
    if (!inConflict()) context_->model->propagate();
    if (inConflict() || violatedJob()) {
      branchOnResource(node, o.job, o.resource, addChild);
      return true;
    }
  }
  return false;
}

bool SchedulingFlowBranchingConstraintTree::branchOnTime(std::uint32_t node, const AddChild& addChild) {
  applyNode(node);
  const std::optional<std::size_t> chosen = smallestSplitJob([](const OccurrenceSet&) { return true; });
  if (!chosen) return false;
  const OccurrenceSet& set = occurrencesOfJob_[*chosen];
  const JobOccurrence& f = *set.begin();
  const JobOccurrence& s = *std::next(set.begin());
  // Occurrences are sorted by start, so s starts later when the starts differ: starts 4 and 9 give
  // start <= 8 and start >= 9. With equal starts the ends differ, because branchOnAssignment has
  // already handled jobs spread over resources: ends 7 and 9 give end <= 8 and end >= 9.
  if (f.start != s.start) {
    branchOnStart(node, f.job, s.start, addChild);
  } else {
    branchOnEnd(node, f.job, std::max(f.end, s.end), addChild);
  }
  return true;
}

}  // namespace vorlan::scheduling
