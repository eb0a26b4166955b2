// The shared view, the branch views and the model queries of the scheduling
// decision diagram.

#include "scheduling/colelim/SchedulingDDBranchView.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "scheduling/colelim/SchedulingObjective.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

namespace branch_view_detail {

// The three sentinels take the top value and the two lowest values of the 64-bit range, so the
// finite values lie strictly between the two infinities and plus infinity is the exact negative of
// minus infinity.
constexpr std::int64_t kPlusInf = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMinusInf = kUndefined + 1;

// Undefined does not count as infinite, so add tests for it before it calls this.
bool isInfinite(std::int64_t a) { return a == kPlusInf || a == kMinusInf; }

// Extended sums: undefined stays undefined, opposite infinities are
// undefined, an infinity wins, overflow saturates to the infinity.
std::int64_t add(std::int64_t a, std::int64_t b) {
  if (a == kUndefined || b == kUndefined) return kUndefined;
  if (isInfinite(a) && isInfinite(b)) return a == b ? a : kUndefined;
  if (isInfinite(a)) return a;
  if (isInfinite(b)) return b;
  std::int64_t sum = 0;
  // Two finite numbers can only overflow when they have the same sign, so the sign of a alone
  // tells which infinity the sum went past.
  if (__builtin_add_overflow(a, b, &sum)) return a > 0 ? kPlusInf : kMinusInf;
  // A sum can land exactly on the lowest 64-bit value without overflowing; left alone it would be
  // read as undefined, so it becomes minus infinity.
  if (sum == kUndefined) return kMinusInf;
  return sum;
}

// Undefined is handled first because its negative does not fit in 64 bits; the infinities swap,
// and a finite value can be negated without overflow.
std::int64_t negate(std::int64_t a) {
  if (a == kUndefined) return kUndefined;
  if (a == kPlusInf) return kMinusInf;
  if (a == kMinusInf) return kPlusInf;
  return -a;
}

// Subtracting an infinity from itself gives undefined, because add then sees opposite infinities.
// Undefined is the lowest 64-bit value, so as an upper bound in a comparison it rejects nearly
// everything.
std::int64_t subtract(std::int64_t a, std::int64_t b) { return add(a, negate(b)); }

SListVar* sequenceOf(const SchedulingContext& context, std::size_t resource) {
  return context.problem->resources.at(resource).constraint->list;
}

// The sequence list numbers its elements by position on the resource, not by job index, so a job
// must be translated here before it is passed to a list method.
std::uint32_t elementOf(const SchedulingContext& context, std::size_t resource, std::size_t job) {
  return context.problem->positionOfJob(resource, job);
}

// Records a conflict by making the model's conflict pointer non-null, with the absent integer as
// the marker. A conflict that is already set is kept.
void markConflict(const SchedulingContext& context) {
  SModel& model = *context.model;
  if (model.conflict == nullptr) model.conflict = model.absentInteger;
}

}  // namespace branch_view_detail

// --- model queries ----------------------------------------------------------------

bool isAbsent(const SchedulingContext& context, std::size_t job, std::size_t resource) {
  return context.problem->resources.at(resource).member(job)->isAbsent();
}

std::int64_t startMin(const SchedulingContext& context, std::size_t job, std::size_t resource) {
  return context.problem->resources.at(resource).member(job)->domain.startMin;
}

std::int64_t endMax(const SchedulingContext& context, std::size_t job, std::size_t resource) {
  return context.problem->resources.at(resource).member(job)->domain.endMax;
}

std::int64_t lengthMin(const SchedulingContext& context, std::size_t job, std::size_t resource) {
  return context.problem->resources.at(resource).member(job)->domain.lengthMin;
}

std::uint32_t rankedCount(const SchedulingContext& context, std::size_t resource) {
  return branch_view_detail::sequenceOf(context, resource)->domain.headSize();
}

// The result counts from 0 at the start of the head block: if the head block starts at 4 and the
// job sits at list position 6, the answer is 2.
std::optional<std::uint32_t> rankedPosition(const SchedulingContext& context, std::size_t resource, std::size_t job) {
  const SListDomain& list = branch_view_detail::sequenceOf(context, resource)->domain;
  const std::uint32_t e = branch_view_detail::elementOf(context, resource, job);
  if (!list.isRanked(e)) return std::nullopt;
  return list.position(e) - list.blocks.blockStart(SListDomain::kHead);
}

// Nothing is returned: a contradiction shows up in the state of the model, so a caller has to look
// there after posting the decision.
void requireSequence(const SchedulingContext& context, std::size_t resource, std::size_t job, std::int64_t prev) {
  SListVar* list = branch_view_detail::sequenceOf(context, resource);
  const std::uint32_t e = branch_view_detail::elementOf(context, resource, job);
  if (prev >= 0) {
    list->requireOrder(branch_view_detail::elementOf(context, resource, static_cast<std::size_t>(prev)), e);
    return;
  }
  // With an empty head the first place is still open, so appending the element ranks it at
  // position 0.
  if (list->domain.headSize() == 0) {
    list->appendHead(e);
    return;
  }
  // Some job already holds the first place, so there is nothing left to post: the requirement
  // either holds already or contradicts the model.
  const std::optional<std::uint32_t> position = rankedPosition(context, resource, job);
  if (!position || *position != 0) branch_view_detail::markConflict(context);
}

void forbidSequence(const SchedulingContext& context, std::size_t resource, std::size_t job, std::int64_t prev) {
  SListVar* list = branch_view_detail::sequenceOf(context, resource);
  const std::uint32_t e = branch_view_detail::elementOf(context, resource, job);
  if (prev >= 0) {
    list->forbidSuccessor(e, branch_view_detail::elementOf(context, resource, static_cast<std::size_t>(prev)));
    return;
  }
  // While nothing is ranked, the candidates are the elements that may take the first place, so
  // dropping this one from them is enough to keep it from being first.
  if (list->domain.headSize() == 0) {
    list->removeCandidate(e);
    return;
  }
  // Once the head is not empty the first place is settled, so only this very job at position 0
  // contradicts the decision; a job ranked later or not ranked already satisfies it.
  const std::optional<std::uint32_t> position = rankedPosition(context, resource, job);
  if (position && *position == 0) branch_view_detail::markConflict(context);
}

std::optional<std::uint32_t> findViolatedJob(const SchedulingContext& context,
                                             const std::vector<std::vector<JobOccurrence>>& lists) {
  for (const std::vector<JobOccurrence>& list : lists) {
    for (const JobOccurrence& o : list) {
      const auto job = static_cast<std::size_t>(o.job);
      const auto resource = static_cast<std::size_t>(o.resource);
      // The comparisons are strict, so touching a bound is allowed: with a start minimum of 10 and
      // an end maximum of 50, an occurrence from 10 to 50 passes and one from 9 to 50 is reported.
      if (isAbsent(context, job, resource) || o.start < startMin(context, job, resource) ||
          o.end > endMax(context, job, resource)) {
        return static_cast<std::uint32_t>(o.job);
      }
    }
  }
  return std::nullopt;
}

// --- the shared view ----------------------------------------------------------------

SchedulingDecisionDiagramBranchViewHelper::SchedulingDecisionDiagramBranchViewHelper(
    const SchedulingProblem& problem, const SchedulingContext& context, SchedulingDecisionDiagram& diagram,
    SchedulingDynamicProgram& program, bool dumpEnabled)
    : SchedulingDiagramView(&diagram),
      dumpEnabled(dumpEnabled),
      arcCosts(diagram.graph(), 0.0),
      arcCapacities(diagram.graph(), 0),
      emptyInfo_(problem.nbJobs()),
      problem_(&problem),
      context_(&context),
      diagram_(&diagram),
      program_(&program) {}

// The value is meaningful only while the arc's capacity is not 0: evaluating a branch node skips
// the unusable arcs, which keep whatever cost they had before.
double SchedulingDecisionDiagramBranchViewHelper::cost(int32_t arc) const { return arcCosts[graph().arcFromId(arc)]; }

int SchedulingDecisionDiagramBranchViewHelper::capacity(int32_t arc) const {
  return arcCapacities[graph().arcFromId(arc)];
}

const SchedulingDecisionDiagramBranchViewHelper::Graph::ArcMap<int>&
SchedulingDecisionDiagramBranchViewHelper::capacityMap() const {
  return arcCapacities;
}

int SchedulingDecisionDiagramBranchViewHelper::compile() {
  // Status 0 stands for not compiled yet. Any other result is kept and returned again, including
  // one that is not a success.
  if (this->status == 0) this->status = SchedulingDiagramView::compile();
  return this->status;
}

const SchedulingNodeInfo& SchedulingDecisionDiagramBranchViewHelper::info(int32_t node) const {
  // Refinement can create nodes whose ids lie beyond the array filled by the last filtering; these
  // get the empty attributes instead of an out-of-range read. The sign is tested before the cast
  // to an unsigned index.
  if (node < 0 || static_cast<std::size_t>(node) >= nodeInfos.size()) return emptyInfo_;
  return nodeInfos[static_cast<std::size_t>(node)];
}

bool SchedulingDecisionDiagramBranchViewHelper::notifyAndCheckStop() {
  // The listeners run before the flag is read, so a stop requested during the tick is seen by this
  // same call.
  notifyListeners();
  return stopRequested();
}

// Judges one arc on its own, from the current domains and the attributes stored in the diagram,
// not those in nodeInfos. It therefore does not depend on which other arcs are usable and can run
// before filter in any arc order.
int SchedulingDecisionDiagramBranchViewHelper::admissible(int32_t arc) {
  const SchedulingDecisionDiagram& d = *diagram_;
  const int32_t u = d.source(arc);
  const int32_t v = d.target(arc);
  // These arcs place no job, so the state and domain tests below do not apply to them.
  if (u == d.root() || v == d.terminal()) return d.capacity(arc);
  const SchedulingState& s = d.state(u);
  const auto r = static_cast<std::size_t>(s.resource);
  // The number of jobs already on the path is also the 0-based place in the sequence that a job on
  // this arc would take.
  const auto c = static_cast<std::uint32_t>(s.nbJobs);
  const SchedulingLabel label = d.label(arc);
  // A node whose last job is now absent on the resource cannot be part of a path, so its out-arcs
  // are shut as well as the job arcs leading into it.
  if (s.type == kSchedulingJobState && isAbsent(*context_, static_cast<std::size_t>(s.lastJob), r)) return 0;
  // Closing early would leave ranked jobs out: with three ranked jobs, a node holding two cannot
  // close, while one holding three can.
  if (label.type == kSchedulingCloseLabel) return c < rankedCount(*context_, r) ? 0 : d.capacity(arc);
  if (label.type != kSchedulingJobLabel) return d.capacity(arc);

  const auto j = static_cast<std::size_t>(label.index);
  const SchedulingResource& resource = problem_->resources.at(r);
  const SListDomain& list = resource.constraint->list->domain;
  const std::uint32_t h = list.headSize();
  const std::uint32_t e = problem_->positionOfJob(r, j);
  // Inside the ranked head the place is already decided: with jobs 5 and 2 ranked in that order,
  // the arc for the second place (c = 1) must carry job 2.
  if (c < h) {
    const std::uint32_t ranked = list.elementAt(list.blocks.blockStart(SListDomain::kHead) + c);
    if (static_cast<std::size_t>(resource.jobOfPosition.at(ranked)) != j) return 0;
  }
  // The place right after the head is open only to elements outside the rest group; further along,
  // that group is allowed again. From the end of the head onwards, a ranked job is refused because
  // it already has its place.
  if (c == h && list.isInRest(e)) return 0;
  if (c >= h && list.isRanked(e)) return 0;

  if (isAbsent(*context_, j, r)) return 0;
  const SchedulingNodeInfo& U = d.nodeInfo(u);
  const SchedulingNodeInfo& V = d.nodeInfo(v);
  const std::int64_t lo = startMin(*context_, j, r);
  const std::int64_t end = endMax(*context_, j, r);
  // The latest start is the tighter of the target's and the member's end limits, less the minimum
  // length. With lo 10, member end 30, target latest end 25 and length 8, it is 17 and the arc
  // passes this part; with a target latest end of 17 it is 9 and the arc is refused.
  const std::int64_t hi = std::min(V.latestEnd, end);
  const std::int64_t earliest = std::max(program_->earliestEnd(s, U, label, lo), V.earliestEnd);
  const std::int64_t lastStart = branch_view_detail::subtract(hi, lengthMin(*context_, j, r));
  return lo <= lastStart && earliest <= end ? 1 : 0;
}

// Expects arcCapacities to be set for the current branch node already: both passes only turn
// capacities to 0 and never reopen an arc.
int SchedulingDecisionDiagramBranchViewHelper::filter() {
  const SchedulingDecisionDiagram& d = *diagram_;
  const Graph& g = graph();
  // Refinement adds and removes nodes, so the order is taken afresh; adjustMakespanCosts later
  // walks this same list.
  order = d.topologicalOrder();
  const std::size_t slots = static_cast<std::size_t>(g.maxNodeId() + 1);
  if (nodeInfos.size() < slots) nodeInfos.resize(slots, SchedulingNodeInfo(problem_->nbJobs()));
  // The attributes still hold values from the branch node evaluated before, so each node is reset
  // from its state before the passes accumulate into it.
  for (const int32_t node : order) initNodeInfo(d.state(node), nodeInfos[static_cast<std::size_t>(node)]);
  if (notifyAndCheckStop()) return kStopped;

  const SchedulingDynamicProgram& program = *program_;
  const auto release = [&](const SchedulingState& s, SchedulingLabel label) {
    return label.type == kSchedulingJobLabel
               ? startMin(*context_, static_cast<std::size_t>(label.index), static_cast<std::size_t>(s.resource))
               : kSchedulingTimeMin;
  };
  // In topological order a node's usable in-arcs have all been merged before its out-arcs are
  // tested, so U is complete here. An arc that fails passes nothing on to its target.
  forEachArcInOrder(order, true, [&](int32_t arc) {
    const Graph::Arc a = g.arcFromId(arc);
    if (arcCapacities[a] == 0) return false;
    notifyListeners();
    const int32_t u = g.id(g.source(a));
    const int32_t v = g.id(g.target(a));
    const SchedulingState& su = d.state(u);
    const SchedulingLabel label = d.label(arc);
    SchedulingNodeInfo& U = nodeInfos[static_cast<std::size_t>(u)];
    if (!program.admitDown(su, U, label)) {
      arcCapacities[a] = 0;
    } else {
      program.propagateDown(su, U, label, release(su, label), d.state(v), nodeInfos[static_cast<std::size_t>(v)]);
    }
    // Answering false keeps the loop going over the node's other arcs; true would skip the rest of
    // them.
    return false;
  });
  if (notifyAndCheckStop()) return kStopped;
  // The reverse order completes the bottom-up part of V before the in-arcs of v are tested. This
  // pass must come second, since admit also uses the top-down values. Those are not recomputed
  // when an arc is closed here, so they may stay looser than the remaining arcs allow.
  forEachArcInOrder(order, false, [&](int32_t arc) {
    const Graph::Arc a = g.arcFromId(arc);
    if (arcCapacities[a] == 0) return false;
    notifyListeners();
    const int32_t u = g.id(g.source(a));
    const int32_t v = g.id(g.target(a));
    const SchedulingState& su = d.state(u);
    const SchedulingState& sv = d.state(v);
    const SchedulingLabel label = d.label(arc);
    SchedulingNodeInfo& U = nodeInfos[static_cast<std::size_t>(u)];
    const SchedulingNodeInfo& V = nodeInfos[static_cast<std::size_t>(v)];
    // The value passed upwards concerns the job that ends at the source node, so the limit comes
    // from that job and not from the one on the arc. A source without a last job has no limit.
    const std::int64_t deadline =
        su.type == kSchedulingJobState
            ? endMax(*context_, static_cast<std::size_t>(su.lastJob), static_cast<std::size_t>(su.resource))
            : kSchedulingTimeMax;
    if (!program.admit(sv, V, label, release(sv, label), su, U)) {
      arcCapacities[a] = 0;
    } else {
      program.propagateUp(sv, V, label, deadline, su, U);
    }
    return false;
  });
  return kEvaluated;
}

double SchedulingDecisionDiagramBranchViewHelper::jobArcCost(const SchedulingState& s, const SchedulingNodeInfo& S,
                                                            SchedulingLabel label, const SchedulingNodeInfo& T) const {
  namespace bv = branch_view_detail;
  const auto r = static_cast<std::size_t>(s.resource);
  const auto j = static_cast<std::size_t>(label.index);
  const SIntervalVar* member = problem_->resources.at(r).member(j);
  // The completion used for the cost is the largest of three lower bounds: what the dynamic
  // program reaches from S, the start of the target's window and the member's own end minimum.
  std::int64_t completion = program_->earliestEnd(s, S, label, member->domain.startMin);
  completion = std::max(completion, T.earliestEnd);
  completion = std::max(completion, member->domain.endMin);
  // The previous job is taken to end as late as its window allows, which makes the busy time as
  // small as possible. After an opened state, time counts from 0.
  const std::int64_t previous = s.type == kSchedulingOpenedState ? 0 : S.latestEnd;
  const std::int64_t gap =
      s.type == kSchedulingJobState
          ? bv::add(problem_->setupTime(r, static_cast<std::size_t>(s.lastJob), j), member->domain.lengthMin)
          : kSchedulingTimeMin;
  // The busy time is at least setup plus minimum length. With completion 40, previous latest end
  // 33, setup 2 and length 8, the difference is 7 but the floor is 10, so 10 is charged.
  const std::int64_t busy = std::max(bv::subtract(completion, previous), gap);
  return schedulingJobCost(*problem_, r, j, completion, busy);
}

// Needs the order and attributes left by filter and the plain arc costs already in place, because
// it raises those costs where they stand.
void SchedulingDecisionDiagramBranchViewHelper::adjustMakespanCosts() {
  if (!problem_->isMakespan && !problem_->resourceTermsOnly) return;
  const SchedulingDecisionDiagram& d = *diagram_;
  const Graph& g = graph();
  pathValues.assign(static_cast<std::size_t>(g.maxNodeId() + 1), 0.0);
  // A NaN candidate replaces the current value on purpose: every comparison with NaN is false, so
  // a plain maximum would silently drop it.
  const auto atLeast = [](double& current, double candidate) {
    if (std::isnan(candidate) || candidate > current) current = candidate;
  };
  for (const int32_t a : order) {
    if (!d.isLiveNode(a)) continue;
    notifyListeners();
    const Graph::Node node = g.nodeFromId(a);
    const SchedulingState& s = d.state(a);
    double& value = pathValues[static_cast<std::size_t>(a)];
    if (s.type == kSchedulingJobState) {
      const double weight = problem_->resources.at(static_cast<std::size_t>(s.resource)).completionWeight;
      // A zero weight bypasses the product, since zero times an infinite completion would give
      // NaN.
      const double x =
          weight == 0.0
              ? 0.0
              : saturateSchedulingCost(schedulingTimeToDouble(info(a).earliestEnd) * weight);
      for (Graph::InArcIt e(g, node); e != lemon::INVALID; ++e) {
        if (arcCapacities[e] == 0) continue;
        double cost = arcCosts[e];
        // The source comes earlier in the order, so its path value is final. With source value 12,
        // arc cost 3 and x 20, the cost rises to 8 and the path reaches 20; with x 14 only 2 would
        // be needed and the cost stays 3.
        atLeast(cost, x - pathValues[static_cast<std::size_t>(g.id(g.source(e)))]);
        arcCosts[e] = saturateSchedulingCost(cost);
      }
      // The sources pushed their values using the costs from before the raise, so the node's own
      // value is lifted to x here to match the raised arcs, before it is pushed further.
      atLeast(value, x);
    }
    for (Graph::OutArcIt e(g, node); e != lemon::INVALID; ++e) {
      if (arcCapacities[e] == 0) continue;
      atLeast(pathValues[static_cast<std::size_t>(g.id(g.target(e)))], value + arcCosts[e]);
    }
  }
}

// --- the branch views ----------------------------------------------------------------

SchedulingDecisionDiagramBranchView::SchedulingDecisionDiagramBranchView(
    SchedulingBranchNodes& tree, std::uint32_t branchIndex, SchedulingDecisionDiagramBranchViewHelper& sharedView,
    SchedulingBranchDecision decision)
    : SchedulingDiagramView(&sharedView),
      decision(decision),
      tree_(&tree),
      branchIndex_(branchIndex),
      sharedView_(&sharedView) {}

SchedulingDecisionDiagramBranchView::SchedulingDecisionDiagramBranchView(
    SchedulingDecisionDiagramBranchView&& other) noexcept
    : SchedulingDiagramView(other.sharedView_),
      decision(other.decision),
      tree_(other.tree_),
      branchIndex_(other.branchIndex_),
      sharedView_(other.sharedView_) {
  // Status, listeners and stop flag are not set by the base constructor call above, so they are
  // carried over by hand. An atomic can be neither copied nor moved, hence the load and store of
  // the flag.
  this->status = other.status;
  this->listeners = std::move(other.listeners);
  stopRequested_.store(other.stopRequested(), std::memory_order_relaxed);
}

int SchedulingDecisionDiagramBranchView::compile() {
  SchedulingDecisionDiagramBranchViewHelper& shared = *sharedView_;
  shared.context().model->propagateFromScratch(true);
  const int compiled = shared.compile();
  if (compiled != kEvaluated) return compiled;
  // A conflict returns before the shared arc maps are touched, so they still describe the node
  // evaluated earlier, and the evaluation is not counted.
  if (!tree_->applyNode(branchIndex_)) return kConflict;
  ++shared.evaluationCount;
  const lemon::ListDigraph& g = shared.graph();
  // Every arc is judged anew, including those closed for an earlier branch node; filter can only
  // close arcs, so this is where they become usable again.
  for (lemon::ListDigraph::ArcIt a(g); a != lemon::INVALID; ++a) shared.arcCapacities[a] = shared.admissible(g.id(a));
  if (shared.notifyAndCheckStop()) return kStopped;
  const int filtered = shared.filter();
  if (filtered != kEvaluated) return filtered;
  const SchedulingDecisionDiagram& d = shared.diagram();
  // Costs depend on the windows at both ends of an arc, which are final only after both passes of
  // filter, so they are computed in a loop of their own.
  for (lemon::ListDigraph::ArcIt a(g); a != lemon::INVALID; ++a) {
    if (shared.arcCapacities[a] == 0) continue;
    const int32_t arc = g.id(a);
    const SchedulingLabel label = d.label(arc);
    if (label.type != kSchedulingJobLabel) {
      shared.arcCosts[a] = 0.0;
      continue;
    }
    const int32_t u = g.id(g.source(a));
    const int32_t v = g.id(g.target(a));
    shared.arcCosts[a] = shared.jobArcCost(d.state(u), shared.nodeInfos[static_cast<std::size_t>(u)], label,
                                           shared.nodeInfos[static_cast<std::size_t>(v)]);
  }
  if (shared.notifyAndCheckStop()) return kStopped;
  // Comes last because it builds path values from the finished costs of all usable arcs.
  shared.adjustMakespanCosts();
  return kEvaluated;
}

bool SchedulingDecisionDiagramBranchView::refine(std::vector<Path>& paths) {
  if (!sharedView_->refine(paths)) return false;
  // Clearing the status only marks the view; the work is done when it is next compiled. Without a
  // split the stored status stays valid and is left alone.
  this->status = 0;
  return true;
}

}  // namespace vorlan::scheduling
