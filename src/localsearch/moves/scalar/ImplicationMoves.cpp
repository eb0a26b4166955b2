/*
 * Picks super groups, has an implication engine assert them on the tentative solution, and answers
 * whether a decision changed. Each apply first resets the candidate picker, then chooses either
 * one random group or the groups met in one picked collection. The occurrence tracker joins the
 * dag's collection listeners before the runner starts, so it is registered during every edit. The
 * runner enforces the groups and their direct graph neighbours, then finalizes; it stops at the
 * first refusal and leaves what was already changed in place.
 */
#include "localsearch/moves/scalar/ImplicationMoves.h"

#include <algorithm>
#include <utility>

#include "core/EraseFirst.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroupContext.h"
#include "localsearch/collections/groups/SuperGroupImplications.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan {

namespace implication_detail {

// Keeps the tracker in the context's collection listeners for one apply.
class TrackerScope {
public:
  // A null tracker makes both ends of the scope do nothing.
  TrackerScope(Dag& dag, OccurrenceTracker* tracker) : dag_(&dag), tracker_(tracker) {
    if (tracker_ != nullptr) {
      dag_->collectionListeners().push_back(tracker_);
      // The same tracker object is registered again at every apply, so it is reset on each entry.
      tracker_->reset();
    }
  }
  ~TrackerScope() {
    if (tracker_ != nullptr) eraseFirst<CollectionModificationListener>(dag_->collectionListeners(), tracker_);
  }
  // A copy would erase the tracker a second time when destroyed, so the scope cannot be copied.
  TrackerScope(const TrackerScope&) = delete;
  TrackerScope& operator=(const TrackerScope&) = delete;

private:
  Dag* dag_;
  OccurrenceTracker* tracker_;
};

// A record without super groups counts as 0, so callers can test one number before they use the
// pointer.
std::uint32_t superGroupCount(const CollectionVarFixedFields& fields) {
  return fields.superGroups() == nullptr ? 0 : fields.superGroups()->superGroupCount();
}

// The reset of every collection move, with the targeting draw.
void startPicks(CollectionVarMoveStructure& structure, std::uint32_t targetingRate) {
  CollectionCandidatePicker& picker = structure.picker();
  picker.reset();
  // The draw lies in 0 to 99: a rate of 30 targets on 0 to 29, and a rate of 100 on every draw. A
  // rate of 0 stops at the first test and uses up no random number.
  picker.targeted = targetingRate > 0 && structure.random().below(100) < targetingRate;
}

}  // namespace implication_detail

// ---------------------------------------------------------------------------
// ImplicationRunner

ImplicationRunner::ImplicationRunner(CollectionVarMoveStructure& structure) : structure_(&structure) {}
// Defined here because the header only forward-declares SuperGroupImplications, and unique_ptr
// needs the complete type to delete it.
ImplicationRunner::~ImplicationRunner() = default;

bool ImplicationRunner::run(const std::vector<const SuperGroup*>& groups, std::uint32_t target) {
  const SuperGroupFixedFields* superGroups = structure_->fixedFields().superGroups();
  if (superGroups == nullptr || groups.empty()) return false;
  SuperGroupContext& context = structure_->superGroupCheck();
  // The context builds its placement on its first query.
  (void)context.superGroupState(*groups.front());
  // The engine is kept between runs, so the reset below is what separates one run from the next.
  if (engine_ == nullptr) engine_ = std::make_unique<SuperGroupImplications>(*superGroups, context);
  // A group already in the target state schedules nothing and so implies
  // nothing by itself: the groups it implies are asserted in turn (its
  // successors when made present, its predecessors when made absent).
  engine_->reset();
  const SuperGroupGraph& graph = superGroups->graph();
  for (const SuperGroup* group : groups) {
    // A group can be enforced more than once, as a listed group and as a neighbour of another. The
    // target is the same each time, so these calls do not contradict each other.
    if (!engine_->enforce(*group, target)) return false;
    // With an edge from A to B, asserting A present also enforces B present, and asserting B
    // absent also enforces A absent. The group's index serves as its node number in the graph.
    const std::vector<std::uint32_t>& next = target == SuperGroupImplications::kPresent
                                                 ? graph.successors(group->index)
                                                 : graph.predecessors(group->index);
    for (const std::uint32_t t : next) {
      if (!engine_->enforce(graph.node(t), target)) return false;
    }
  }
  // Comes after the last enforce, so the engine has received every target of the run before it
  // finishes.
  if (!engine_->finalize()) return false;
  // Asserting what already holds is no move.
  return !structure_->dag().commitEngine().modifiedDecisions().empty();
}

// ---------------------------------------------------------------------------
// MoveSingleImplication

MoveSingleImplication::MoveSingleImplication(int weight, std::uint32_t targetingRate,
                                             CollectionVarMoveStructure& structure, OccurrenceTracker& tracker)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      tracker_(&tracker),
      runner_(structure) {
  name_ = "MoveSingleImplication";
}

bool MoveSingleImplication::isApplicable(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  const bool collections = kernel.category(KernelCategory::SetDecisions).count() > 0 ||
                           kernel.category(KernelCategory::ListDecisions).count() > 0;
  return collections && implication_detail::superGroupCount(fields) > 0;
}

bool MoveSingleImplication::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  implication_detail::startPicks(structure, targetingRate_);
  const std::uint32_t n = implication_detail::superGroupCount(structure.fixedFields());
  if (n == 0) return false;
  const implication_detail::TrackerScope listening(structure.dag(), tracker_);
  // With a single super group the index is 0 and no random number is drawn.
  const SuperGroup& group = structure.fixedFields().superGroups()->superGroup(n == 1 ? 0 : structure.random().below(n));
  const std::uint32_t state = structure.superGroupCheck().superGroupState(group);
  // State 0 asserts present, state 2 takes the fair draw, and any other state leaves this false
  // and asserts absent. Asserting a state that already holds can still change decisions, because
  // the runner also enforces the neighbours.
  bool present = state == 0;
  if (state == 2) present = random().below(2) == 0;
  chosen_.assign(1, &group);
  return runner_.run(chosen_, present ? SuperGroupImplications::kPresent : SuperGroupImplications::kAbsent);
}

// ---------------------------------------------------------------------------
// MoveFullImplication

MoveFullImplication::MoveFullImplication(std::string name, int weight, std::uint32_t targetingRate,
                                         CollectionVarMoveStructure& structure, OccurrenceTracker& tracker)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      tracker_(&tracker),
      runner_(structure) {
  name_ = std::move(name);
}

bool MoveFullImplication::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  implication_detail::startPicks(structure, targetingRate_);
  const SuperGroupFixedFields* groups = structure.fixedFields().superGroups();
  // Tested after startPicks, so a non-zero targeting rate has already used up its draw when this
  // returns.
  if (groups == nullptr || groups->superGroupCount() == 0) return false;
  if (!pickCollection()) return false;
  const NodeIndex collection = structure.picker().picked.front();
  superGroups_.clear();
  // The groups are gathered before the run, since the run may edit the collection whose members
  // are being walked here.
  forEachCollectionMember(structure.dag(), collection, [&](std::uint32_t v) {
    const std::uint32_t count = groups->superGroupCount(v, collection);
    for (std::uint32_t i = 0; i < count; ++i) {
      const SuperGroup* g = &groups->superGroupAt(v, collection, i);
      // Several members can lead to the same group: if values 4 and 7 both belong to it, it is met
      // twice and kept once. Groups are compared by address, with a linear search over those
      // already kept.
      if (std::find(superGroups_.begin(), superGroups_.end(), g) == superGroups_.end()) superGroups_.push_back(g);
    }
  });
  if (superGroups_.empty()) return false;
  const implication_detail::TrackerScope listening(structure.dag(), tracker_);
  return runner_.run(superGroups_, SuperGroupImplications::kPresent);
}

bool MoveSetFullImplication::isApplicable(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  return kernel.category(KernelCategory::SetDecisions).count() > 0 && implication_detail::superGroupCount(fields) > 0;
}

bool MoveSetFullImplication::pickCollection() {
  CollectionCandidatePicker& picker = structure().picker();
  // These settings must follow the picker's reset, which apply does in startPicks before it calls
  // this hook. The query below makes the pick that apply then reads from the front of the picked
  // list.
  picker.linkage = 0;
  picker.sizeKind = 0;
  return picker.hasCandidate();
}

bool MoveListFullImplication::isApplicable(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  return kernel.category(KernelCategory::ListDecisions).count() > 0 && implication_detail::superGroupCount(fields) > 0;
}

bool MoveListFullImplication::pickCollection() {
  CollectionCandidatePicker& picker = structure().picker();
  picker.linkage = 0;
  picker.sizeKind = 0;
  // The settings match those of the set version; only the picker query differs.
  return picker.hasCandidateInGroup();
}

}  // namespace vorlan
