// apply in five steps: choose the source list (a non-empty linked list),
// its distance and one value in its free zone; check that the family the
// move works in is not violated already (a relocation cannot repair a
// missing or duplicated value, and the gain test would be meaningless);
// remove the value and its group mates, summing the distance saved; choose
// the target list (the source, or the list of a close neighbour); insert
// every value at its cheapest accepted position.
#include "localsearch/moves/list/ListOnePointMoves.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/EraseFirst.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/values/OccurrenceTrackerScope.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_one_point_moves {

constexpr double kTolerance = 1e-6;
constexpr double kDimensionFactor = 1.3;

const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

}  // namespace list_one_point_moves


// ---------------------------------------------------------------------------
// MoveListOnePoint::BestInsertion

MoveListOnePoint::BestInsertion::BestInsertion(MoveListOnePoint& owner, NodeIndex target,
                                               std::int32_t computationLimit)
    : ListBestInsertion(*owner.structure_, target, 1, kNoLevelLimit, true),
      owner_(&owner),
      singleElement_(owner.picker_->picked.size() == 1 && owner.memberCount() == 1),
      computationLimit_(computationLimit),
      load_(owner.structure_->dag(), nullptr) {
  // A list whose dimensions already cost something may trade some distance
  // for a better dimension cost.
  factor_ = std::fabs(dimensionCost(target)) <= list_one_point_moves::kTolerance
                ? 1.0
                : list_one_point_moves::kDimensionFactor;
  // The load is checked against one of the target list's pick-up and
  // delivery dimensions, drawn when there are several; one without a
  // weight table checks nothing.
  const std::vector<const PickUpAndDeliveryWeightFixedFields*> weights =
      structure().routing().dimensions().weightDimensionsOfList(target);
  if (!weights.empty()) {
    const std::uint32_t k =
        weights.size() > 1 ? structure().random().below(static_cast<std::uint32_t>(weights.size())) : 0;
    const PickUpAndDeliveryWeightFixedFields* dimension = weights[k];
    if (dimension->weightTable != nullptr) {
      load_ = CumulativeListWeights(structure().dag(), dimension);
      load_.build(target);
    }
  }
}

double MoveListOnePoint::BestInsertion::threshold() {
  threshold_ = owner_->removalGain_ * factor_;
  return threshold_;
}

void MoveListOnePoint::BestInsertion::prepare(std::uint32_t /*value*/) { threshold(); }

std::uint32_t MoveListOnePoint::BestInsertion::listSize(NodeIndex list) const {
  return list_one_point_moves::listNode(structure().dag(), list).tentativeLength();
}

bool MoveListOnePoint::BestInsertion::groupOrderAllows(NodeIndex list, std::uint32_t position,
                                                       std::uint32_t value) const {
  const ValueGroup* group = owner_->group_;
  if (group == nullptr || !group->ordered) return true;
  const std::int32_t index = owner_->memberIndex(value);
  const NodeListVar& node = list_one_point_moves::listNode(structure().dag(), list);
  for (std::int32_t k = 0; k < insertionCount_; ++k) {
    const std::uint32_t other = owner_->order_[static_cast<std::size_t>(k)];
    const std::int64_t q = node.tentativePositionOf(owner_->member(other));
    if (q < 0) continue;
    // A later member goes after the placed one, an earlier one at or
    // before its position (pushing it right).
    if (index > static_cast<std::int32_t>(other) ? std::int64_t{position} <= q : std::int64_t{position} > q) {
      return false;
    }
  }
  return true;
}

bool MoveListOnePoint::BestInsertion::loadAllows(NodeIndex list, std::uint32_t position, std::uint32_t value) const {
  if (load_.weightFunction() == nullptr) return true;
  const std::vector<double>& weights = *load_.weightFunction()->weightTable;
  const double w = weights[value];
  // A delivery is accepted up to the position after the first overloaded
  // one, where it still lowers the load.
  if (w < 0) {
    return load_.firstOverflow() == CumulativeListWeights::kNoOverflow ||
           static_cast<std::int64_t>(position) <= load_.firstOverflow() + 1;
  }
  if (loadBefore(position) + w > load_.capacity()) return false;
  // The load stays until the last delivery of the value's group in the
  // list; a delivery not yet in the list accepts at once.
  const NodeListVar& node = list_one_point_moves::listNode(structure().dag(), list);
  std::uint32_t end = listSize(list);
  const ValueGroup* group = structure().fixedFields().valueGroupOf(value, list);
  if (group != nullptr) {
    std::int64_t last = -1;
    bool anyDelivery = false;
    for (std::uint32_t mate : group->values) {
      if (weights[mate] >= 0) continue;
      const std::int64_t q = node.tentativePositionOf(mate);
      if (q < 0) return true;
      anyDelivery = true;
      last = std::max(last, q);
    }
    if (anyDelivery) end = static_cast<std::uint32_t>(last);
  }
  const auto totals = static_cast<std::uint32_t>(load_.prefixWeights().size());
  for (std::uint32_t p = position; p <= end && p <= totals; ++p) {
    if (loadBefore(p) + w > load_.capacity()) return false;
  }
  return true;
}

bool MoveListOnePoint::BestInsertion::isInsertionAllowed(NodeIndex list, std::uint32_t position,
                                                         std::uint32_t value) {
  if (singleElement_) {
    // Back at its own place the move would change nothing.
    const std::int32_t index = owner_->memberIndex(value);
    if (index >= 0 && owner_->previousPositions_[static_cast<std::size_t>(index)] ==
                          static_cast<std::int32_t>(position)) {
      return false;
    }
  }
  return groupOrderAllows(list, position, value) && loadAllows(list, position, value);
}

bool MoveListOnePoint::BestInsertion::acceptInsertion(NodeIndex /*list*/, std::uint32_t /*position*/,
                                                      std::uint32_t /*value*/, double cost) {
  return cost <= threshold_ || approxEqual(cost, threshold_, list_one_point_moves::kTolerance);
}

bool MoveListOnePoint::BestInsertion::onBestCandidate(NodeIndex /*list*/, std::uint32_t /*position*/,
                                                      std::uint32_t /*value*/, double cost) {
  // First improvement on the last value: a strict gain is enough.
  const bool last = insertionCount_ + 1 == static_cast<std::int32_t>(owner_->order_.size());
  if (!last) return true;
  const double left = owner_->removalGain_;
  return !(cost < left && !approxEqual(cost, left, list_one_point_moves::kTolerance));
}

void MoveListOnePoint::BestInsertion::onInserted(NodeIndex list, std::uint32_t position, std::uint32_t value,
                                                 double cost) {
  if (load_.weightFunction() != nullptr) load_.insert(list, position, value);
  owner_->removalGain_ -= cost;
  ++insertionCount_;
}

bool MoveListOnePoint::BestInsertion::shouldStop(NodeIndex list) {
  const std::int64_t spent = std::int64_t{listSize(list)} * dimensionEvaluationCount() + evaluationCount();
  return spent >= computationLimit_;
}

// ---------------------------------------------------------------------------
// MoveListOnePoint

MoveListOnePoint::MoveListOnePoint(std::string name, int weight, ListMoveStructure& structure,
                                   OccurrenceTracker& tracker, const ListIntervalConstraint& segment,
                                   std::int32_t alternative, std::int32_t computationLimit, std::int32_t interList)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      tracker_(&tracker),
      picker_(&structure.context().picker()),
      segment_(segment),
      alternative_(alternative),
      computationLimit_(computationLimit),
      interList_(interList) {
  name_ = std::move(name);
}

bool MoveListOnePoint::isApplicable(const Dag& dag, const RoutingStructure& routing, bool alternative) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t level = dag.optimizedPriority();
  if (kernel.aggregate(KernelAggregate::CollectionConstraints).countAt(level) == 0) return false;
  if (kernel.category(KernelCategory::ListDecisions).countAt(level) == 0) return false;
  if (routing.distances().distances().empty()) return false;
  // The alternative forms draw their replacements from exclusion gauges,
  // which no detection finds yet.
  return !alternative;
}

std::uint32_t MoveListOnePoint::memberCount() const noexcept {
  return group_ != nullptr ? static_cast<std::uint32_t>(group_->values.size()) : 1;
}

std::uint32_t MoveListOnePoint::member(std::uint32_t index) const noexcept {
  return group_ != nullptr ? group_->values[index] : static_cast<std::uint32_t>(singleValue_);
}

std::int32_t MoveListOnePoint::memberIndex(std::uint32_t value) const noexcept {
  for (std::uint32_t i = 0; i < memberCount(); ++i) {
    if (member(i) == value) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool MoveListOnePoint::holds(NodeIndex list, std::uint32_t value) const {
  return list_one_point_moves::listNode(structure_->dag(), list).tentativePositionOf(value) >= 0;
}

std::int64_t MoveListOnePoint::listHolding(std::uint32_t value) const {
  if (familyHandler_ == nullptr || value >= familyHandler_->domainSize()) return -1;
  const std::int32_t owner = familyHandler_->ownerOf(value);
  if (owner < 0) return -1;
  const KernelDag& kernel = structure_->dag().kernel();
  const NodeIndex holder = kernel.childrenOf(static_cast<NodeIndex>(family_))[static_cast<std::size_t>(owner)];
  // A family may mix lists and sets: only a list that holds the value now
  // counts.
  if (!structure_->fixedFields().isList(holder) || !holds(holder, value)) return -1;
  return holder;
}

void MoveListOnePoint::activate(NodeIndex list) {
  std::vector<NodeIndex>& picked = picker_->picked;
  if (std::find(picked.begin(), picked.end(), list) == picked.end()) picker_->activate(list);
}

bool MoveListOnePoint::apply(HeuristicPulsar* pulsar) {
  group_ = nullptr;
  singleValue_ = kGroupInUse;
  family_ = -1;
  familyHandler_ = nullptr;
  distance_ = nullptr;
  candidates_ = nullptr;
  removalGain_ = 0.0;
  inserted_.clear();

  // The source: a non-empty list of the linked list slot.
  CollectionCandidatePicker& picker = *picker_;
  picker.reset();
  picker.linkage = 1;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  source_ = picker.picked.front();
  target_ = source_;

  RandomGenerator& rng = structure_->context().random();
  distance_ = structure_->routing().distances().pickElementForList(rng, source_);
  if (distance_ == nullptr) return false;
  candidates_ = distance_->candidateLists();
  if (candidates_ == nullptr) return false;

  if (!pickElement()) return false;

  // Only super-group implications read the tracker.
  const bool tracked = structure_->fixedFields().nbSuperGroups() > 0;
  OccurrenceTrackerScope scope(structure_->dag(), tracked ? tracker_ : nullptr);

  family_ = picker.pickLinkingFamily(source_);
  if (family_ < 0) return false;
  familyHandler_ = &static_cast<NodeCollectionFamily&>(structure_->dag().handler(static_cast<NodeIndex>(family_)));
  if (familyViolated()) return false;

  removeElements();
  if (!pickTargetList()) return false;
  if (!reinsertElements(pulsar)) return false;
  return interList_ == 0 || structure_->context().superGroupCheck().propagate();
}

bool MoveListOnePoint::pickElement() {
  const std::optional<ListSegment> segment = structure_->picker().pickSegment(
      source_, segment_.request(), ListPositionPicker::kNoValue, 1, 1);
  if (!segment || segment->length == 0) return false;
  const NodeListVar& node = list_one_point_moves::listNode(structure_->dag(), source_);
  const auto value = static_cast<std::uint32_t>(node.tentativeElementAt(segment->start));
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  // The trimmed segment: a value the source list must keep cannot start an
  // inter-list block (a value that cuts an ordered group cannot either, but
  // no group is detected yet).
  if (interList_ != 0 && !fields.valueAllowed(value, source_)) return false;
  group_ = fields.valueGroupOf(value, source_);
  singleValue_ = group_ != nullptr ? kGroupInUse : std::int64_t{value};
  const std::uint32_t n = memberCount();
  order_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
  previousPositions_.assign(n, -1);
  return true;
}

bool MoveListOnePoint::familyViolated() const {
  const NodeCollectionFamily& f = *familyHandler_;
  if (f.hasPartitionParent() && (f.committedUncovered() > 0 || f.committedOverCovered() > 0)) return true;
  if (f.hasDisjointParent() && f.committedOverCovered() > 0) return true;
  return f.hasCoverParent() && f.committedUncovered() > 0;
}

void MoveListOnePoint::removeElements() {
  Dag& dag = structure_->dag();
  for (std::uint32_t i = 0; i < memberCount(); ++i) {
    const std::uint32_t v = member(i);
    std::int64_t list = holds(source_, v) ? std::int64_t{source_} : listHolding(v);
    if (list < 0) continue;
    const auto l = static_cast<NodeIndex>(list);
    activate(l);
    const NodeListVar& node = list_one_point_moves::listNode(dag, l);
    const auto p = static_cast<std::uint32_t>(node.tentativePositionOf(v));
    const std::int64_t prev = p > 0 ? static_cast<std::int64_t>(node.tentativeElementAt(p - 1)) : kRouteEnd;
    const std::int64_t next =
        p + 1 < node.tentativeLength() ? static_cast<std::int64_t>(node.tentativeElementAt(p + 1)) : kRouteEnd;
    removalGain_ += distance_->distance(dag, prev, v) + distance_->distance(dag, v, next) -
                    distance_->distance(dag, prev, next);
    structure_->editor().removeSegment(l, p, 1);
    previousPositions_[i] = static_cast<std::int32_t>(p);
  }
}

bool MoveListOnePoint::fitsTargetList(NodeIndex list) const {
  CollectionPackingChecker checker;
  checker.reset(structure_->context(), list);
  for (std::uint32_t i = 0; i < memberCount(); ++i) {
    const std::uint32_t v = member(i);
    if (holds(list, v)) continue;
    if (checker.isFull()) return false;
    checker.add(v);
  }
  return true;
}

bool MoveListOnePoint::pickTargetList() {
  RandomGenerator& rng = structure_->context().random();
  rng.shuffle(order_);
  if (interList_ == 0) {
    target_ = source_;
    return true;
  }
  const std::uint32_t first = member(order_[0]);
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const auto& mapped = structure_->routing().distances().listDistances();
  for (std::uint32_t tries = 0; tries < kTargetTries; ++tries) {
    const std::int64_t neighbor = candidates_->randomOutNeighbor(rng, first);
    if (neighbor < 0) continue;
    const std::int64_t found = listHolding(static_cast<std::uint32_t>(neighbor));
    if (found < 0 || found == source_) continue;
    const auto list = static_cast<NodeIndex>(found);
    if (mapped.find(list) == mapped.end()) continue;
    if (!fields.valueNotForced(first, list)) continue;
    if (familyHandler_->hasCoverParent()) {
      bool holdsMember = false;
      for (std::uint32_t i = 0; i < memberCount() && !holdsMember; ++i) holdsMember = holds(list, member(i));
      if (holdsMember) {
        ++tries;
        continue;
      }
    }
    if (!fitsTargetList(list)) continue;
    activate(list);
    target_ = list;
    return true;
  }
  return false;
}

std::uint32_t MoveListOnePoint::pickAlternative(std::uint32_t value, NodeIndex /*target*/) {
  // The replacement would be drawn among the absent values of an exclusion
  // gauge holding the value; no gauge is detected, so the value stays.
  return value;
}

bool MoveListOnePoint::reinsertElements(HeuristicPulsar* pulsar) {
  toInsert_.clear();
  for (const std::uint32_t index : order_) {
    const std::uint32_t b = member(index);
    std::uint32_t moved = b;
    if (alternative_ != 0) {
      const std::uint32_t c = pickAlternative(b, target_);
      if (c != b) {
        const std::int64_t holder = listHolding(c);
        if (holder >= 0) {
          // b takes c's place and c goes to the target instead.
          const auto l = static_cast<NodeIndex>(holder);
          const NodeListVar& node = list_one_point_moves::listNode(structure_->dag(), l);
          const auto q = static_cast<std::uint32_t>(node.tentativePositionOf(c));
          structure_->editor().insertValue(l, q, b);
          structure_->editor().removeSegment(l, q + 1, 1);
          activate(l);
        }
        moved = c;
      }
    }
    toInsert_.push_back(moved);
  }

  BestInsertion insertion(*this, target_, computationLimit_);
  for (const std::uint32_t v : toInsert_) {
    BestInsertionState state(insertion, pulsar);
    insertion.threshold();
    if (!insertion.evaluate(v, state)) return false;
    inserted_.push_back(v);
  }
  return true;
}

std::unique_ptr<MoveListOnePoint> buildMoveListOnePoint(std::string name, int weight, ListMoveStructure& structure,
                                                        OccurrenceTracker& tracker,
                                                        const ListIntervalConstraint& segment,
                                                        std::int32_t alternative, std::int32_t computationLimit,
                                                        std::int32_t interList) {
  return std::make_unique<MoveListOnePoint>(std::move(name), weight, structure, tracker, segment, alternative,
                                            computationLimit, interList);
}

}  // namespace vorlan
